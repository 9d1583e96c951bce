// Memory for pixel blocks.
//
// A page or panel is a few MiB that is written in full right after it is
// allocated. Fresh memory costs one page fault per 4 KiB on first touch, and
// on virtual machines a fault costs more than writing the page, so large
// blocks are mapped 2 MiB-aligned with transparent huge pages requested (one
// fault per 2 MiB where the kernel grants them), and a few freed blocks are
// kept for the next page or panel of the same size. Small blocks come from
// operator new. Contents are unspecified until the container initialises them.
#ifndef VORTAN_IMAGE_PIXELMEMORY_H
#define VORTAN_IMAGE_PIXELMEMORY_H

#include <cstddef>
#include <vector>

namespace pixel_memory {

// Throws std::bad_alloc like operator new.
void* Allocate(size_t bytes);
void Release(void* p, size_t bytes) noexcept;

}  // namespace pixel_memory

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() noexcept = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(pixel_memory::Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { pixel_memory::Release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const PixelAllocator<U>&) const noexcept { return false; }
};

// Pixel bytes of an image; value-initialised (zero) like any vector.
// Under AddressSanitizer a plain vector: its fills and copies are one memset
// or memcpy, where a vector with its own allocator constructs byte by byte,
// each byte through the sanitizers' checks (a third of a fuzzed job's time).
#if defined(__SANITIZE_ADDRESS__)
#define VORTAN_PIXEL_BYTES_STD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORTAN_PIXEL_BYTES_STD 1
#endif
#endif
#ifdef VORTAN_PIXEL_BYTES_STD
using PixelBytes = std::vector<unsigned char>;
#else
using PixelBytes = std::vector<unsigned char, PixelAllocator<unsigned char>>;
#endif

#endif
