// AddressSanitizer settings built into the fuzz targets (ASAN_OPTIONS still
// overrides them).
//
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
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:quarantine_size_mb=128";
}
