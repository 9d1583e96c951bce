#include "Image/PixelMemory.h"

#include <cstdint>
#include <mutex>
#include <new>

// Off Linux, and under AddressSanitizer (which must see every block), every
// block comes from operator new.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORTAN_PIXEL_PLAIN 1
#endif
#endif
#else
#define VORTAN_PIXEL_PLAIN 1
#endif

#ifndef VORTAN_PIXEL_PLAIN
#include <sys/mman.h>
#endif

namespace pixel_memory {

#ifdef VORTAN_PIXEL_PLAIN

void* Allocate(size_t bytes) { return ::operator new(bytes); }
void Release(void* p, size_t) noexcept { ::operator delete(p); }

#else

namespace {

constexpr size_t kHuge = 2u << 20;          // one transparent huge page
constexpr size_t kMapFrom = 256u << 10;     // smaller blocks come from operator new
constexpr size_t kKeepBlocks = 16;          // freed blocks kept for reuse ...
constexpr size_t kKeepBytes = 32u << 20;    // ... and their total size

inline size_t MapLength(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

// Freed mappings waiting for a block of the same length; the newest first.
class Keep {
public:
    void* Take(size_t len) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = m_count; i-- > 0;) {
            if (m_blocks[i].len != len) continue;
            void* p = m_blocks[i].p;
            m_bytes -= len;
            for (size_t j = i + 1; j < m_count; ++j) m_blocks[j - 1] = m_blocks[j];
            --m_count;
            return p;
        }
        return nullptr;
    }
    bool Put(void* p, size_t len) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_count == kKeepBlocks || m_bytes + len > kKeepBytes) return false;
        m_blocks[m_count++] = Block{p, len};
        m_bytes += len;
        return true;
    }

private:
    struct Block {
        void* p;
        size_t len;
    };
    std::mutex m_lock;
    Block m_blocks[kKeepBlocks] = {};
    size_t m_count = 0;
    size_t m_bytes = 0;
};

Keep& Kept() {
    static Keep* keep = new Keep;  // never destroyed: blocks may be freed during exit
    return *keep;
}

void* MapAligned(size_t len) {
    void* raw = mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + len + kHuge;
    if (end > aligned + len) munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
    void* p = reinterpret_cast<void*>(aligned);
    // Only a request: without huge pages the block still works, with 4 KiB pages.
    madvise(p, len, MADV_HUGEPAGE);
    return p;
}

}  // namespace

void* Allocate(size_t bytes) {
    if (bytes < kMapFrom) return ::operator new(bytes);
    const size_t len = MapLength(bytes);
    if (void* p = Kept().Take(len)) return p;
    void* p = MapAligned(len);
    if (!p) throw std::bad_alloc();
    return p;
}

void Release(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kMapFrom) {
        ::operator delete(p);
        return;
    }
    const size_t len = MapLength(bytes);
    if (!Kept().Put(p, len)) munmap(p, len);
}

#endif

}  // namespace pixel_memory
