// Colour transforms kept for the whole process (see Image/ximage_color.cpp):
// how often a page found one already made, for the tests and the benchmark.
#ifndef VORTAN_IMAGE_TRANSFORMPOOL_H
#define VORTAN_IMAGE_TRANSFORMPOOL_H

#include <cstddef>
#include <cstdint>

// Transforms kept at most; the least recently used go first.
constexpr size_t kMaxKeptTransforms = 4;

struct TransformPoolCounts {
    uint64_t found = 0;  // pages that used a transform kept from an earlier page
    uint64_t made = 0;   // transforms built or loaded from the cache folder, then kept
    size_t idle = 0;     // transforms kept now and not in use
};

TransformPoolCounts TransformPoolUse();

#endif
