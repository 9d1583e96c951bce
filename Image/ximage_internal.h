// Helpers shared by the xImage source files; not part of the public interface.
#ifndef VORTAN_IMAGE_XIMAGE_INTERNAL_H
#define VORTAN_IMAGE_XIMAGE_INTERNAL_H

#include <cstdint>

// The hottest loops get a second, AVX2 version that the loader picks on
// processors that have it. Each lane does exactly the arithmetic of the plain
// version (AVX2 alone brings no fused multiply-add), so results are the same.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define VORTAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VORTAN_VECTOR_CLONES
#endif

namespace ximage_detail {

// Largest pixel block an image may have, in bytes; the size test is made in
// single precision, as width * height * bits / 8.
constexpr float kMaxImageBytes = 268435456.0f;

// The limit in force: kMaxImageBytes, lowered only by the fuzz targets so
// that one input cannot ask for hundreds of megabytes.
inline float& ImageBytesLimit() {
    static float limit = kMaxImageBytes;
    return limit;
}

inline bool SizeAllowed(unsigned width, unsigned height, unsigned bitsPerPixel) {
    if (width == 0 || height == 0) return false;
    float bytes = static_cast<float>(width) * static_cast<float>(height) *
                  static_cast<float>(bitsPerPixel) / 8.0f;
    return bytes <= ImageBytesLimit();
}

// Palette index of pixel x in a row of 1, 4 or 8 bits per pixel. The leftmost
// pixel sits in the most significant bits of its byte.
inline unsigned GetIndex(const unsigned char* row, unsigned x, unsigned bpp) {
    switch (bpp) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default:
        return row[x];
    }
}

inline void SetIndex(unsigned char* row, unsigned x, unsigned bpp, unsigned index) {
    switch (bpp) {
    case 1: {
        unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
        if (index & 1u)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= static_cast<unsigned char>(~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<unsigned char>((row[x >> 1] & 0xF0u) | (index & 0x0Fu));
        else
            row[x >> 1] = static_cast<unsigned char>((row[x >> 1] & 0x0Fu) | ((index & 0x0Fu) << 4));
        break;
    default:
        row[x] = static_cast<unsigned char>(index);
        break;
    }
}

}  // namespace ximage_detail

#endif
