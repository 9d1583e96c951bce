// Settings of the fuzz targets' process: AddressSanitizer options built in
// (ASAN_OPTIONS still overrides them) and a hook on large allocations.
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// A single allocation above 64 MB fails (malloc returns null, as on a machine
// without that memory) instead of being made. libcups reserves a line buffer
// of the bytes a page header claims per line, up to 4 GB, before the filter
// can check the header; under AddressSanitizer each such buffer costs a
// shadow of an eighth of its size, written in full, which made one input
// take seconds and hundreds of megabytes. The fuzz build's own limits keep
// every buffer the filter makes far below 64 MB, so only such claims fail,
// and the code that handles a failed allocation is fuzzed with them.
//
// Freed blocks wait in a quarantine of 128 MB rather than 256 MB before
// reuse, so that every target stays within 512 MB: still more than one
// whole job frees, so a block used after it was freed is caught within the
// input that freed it.
//
// A target whose inputs free little (the raster target: checked pages only)
// gets a quarantine of 64 MB: at hundreds of jobs a second its memory crept
// towards 512 MB within a minute with 128.
#ifndef VORTAN_FUZZ_QUARANTINE_MB
#define VORTAN_FUZZ_QUARANTINE_MB "128"
#endif
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:quarantine_size_mb=" VORTAN_FUZZ_QUARANTINE_MB;
}

namespace {

// AddressSanitizer maps every block above 128 KB afresh and unmaps it when it
// leaves the quarantine, so each page, card and panel of a job is new memory:
// one page fault per 4 KB on first touch, which on a virtual machine costs
// more than writing the page and was the largest cost of a whole job. Blocks
// up to the fuzz build's image limit are faulted in by one call instead
// (kernels without it fault as before); larger ones, such as the line
// buffers libcups reserves and never touches, are left alone.
void Populate(const volatile void* block, size_t size) {
    if (size < (256u << 10) || size > (16u << 20)) return;
    const uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (end > start) syscall(SYS_madvise, start, end - start, MADV_POPULATE_WRITE);
#endif
}

void Freed(const volatile void*) {}

const int kInstalled = __sanitizer_install_malloc_and_free_hooks(Populate, Freed);

}  // namespace
