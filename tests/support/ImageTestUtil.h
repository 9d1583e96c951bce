// Small helpers for image tests: pictures built from a pixel function, pixel
// reads at any depth, and readable diffs of pixel rows.
#ifndef VORTAN_TESTS_IMAGETESTUTIL_H
#define VORTAN_TESTS_IMAGETESTUTIL_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Image/ximage.h"

namespace imgtest {

// An image of the given depth whose byte c of pixel (x, y) is fill(x, y, c).
inline std::unique_ptr<xImage> MakeImage(
    unsigned w, unsigned h, unsigned bpp,
    const std::function<uint8_t(unsigned, unsigned, unsigned)>& fill) {
    auto img = std::make_unique<xImage>();
    img->Create(w, h, bpp);
    const unsigned bytes = bpp / 8;
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = img->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < bytes; ++c) row[x * bytes + c] = fill(x, y, c);
    }
    return img;
}

inline std::unique_ptr<xImage> Uniform(unsigned w, unsigned h, unsigned bpp, uint8_t v) {
    return MakeImage(w, h, bpp, [v](unsigned, unsigned, unsigned) { return v; });
}

inline std::vector<unsigned char> Bytes(const xImage& img) {
    const unsigned char* p = img.GetBits();
    return p ? std::vector<unsigned char>(p, p + img.GetDataSize()) : std::vector<unsigned char>();
}

// Palette index (1, 4, 8 bits) or channel byte (24 bits) of pixel (x, y).
inline unsigned Px(const xImage& img, unsigned x, unsigned y, unsigned c = 0) {
    const unsigned char* row = img.GetScanLine(static_cast<int>(y));
    switch (img.GetBpp()) {
        case 1:
            return (row[x / 8] >> (7 - x % 8)) & 1u;
        case 4:
            return (x & 1) ? (row[x / 2] & 0x0Fu) : (row[x / 2] >> 4);
        case 8:
            return row[x];
        default:
            return row[3 * x + c];
    }
}

inline void SetPx(xImage& img, unsigned x, unsigned y, unsigned c, unsigned v) {
    unsigned char* row = img.GetScanLine(static_cast<int>(y));
    switch (img.GetBpp()) {
        case 1: {
            unsigned char bit = static_cast<unsigned char>(0x80u >> (x % 8));
            row[x / 8] =
                static_cast<unsigned char>((v & 1) ? (row[x / 8] | bit) : (row[x / 8] & ~bit));
            break;
        }
        case 4:
            row[x / 2] =
                static_cast<unsigned char>((x & 1) ? ((row[x / 2] & 0xF0) | (v & 0x0F))
                                                   : ((row[x / 2] & 0x0F) | ((v & 0x0F) << 4)));
            break;
        case 8:
            row[x] = static_cast<unsigned char>(v);
            break;
        default:
            row[3 * x + c] = static_cast<unsigned char>(v);
            break;
    }
}

// An image whose every pixel (and channel) is fn(x, y, c); below 24 bits the
// value is taken modulo the number of palette entries.
inline void Fill(xImage& img, unsigned w, unsigned h, unsigned bpp,
                 const std::function<unsigned(unsigned, unsigned, unsigned)>& fn) {
    img.Create(w, h, bpp);
    const unsigned channels = bpp == 24 ? 3 : 1;
    const unsigned mod = bpp >= 24 ? 256 : (1u << bpp);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) SetPx(img, x, y, c, fn(x, y, c) % mod);
}

// Value = x + 10 * y (and + 100 * channel), so a geometric operation shows which
// source pixel it took.
inline unsigned Coord(unsigned x, unsigned y, unsigned c) {
    return x + 10 * y + 100 * c;
}

// First difference between two images' pixels, or "" when they are equal.
inline std::string PixelDiff(const xImage& a, const xImage& b) {
    char buf[160];
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetBpp() != b.GetBpp()) {
        snprintf(buf, sizeof buf, "shape %ux%u@%u vs %ux%u@%u", a.GetWidth(), a.GetHeight(),
                 a.GetBpp(), b.GetWidth(), b.GetHeight(), b.GetBpp());
        return buf;
    }
    const unsigned channels = a.GetBpp() == 24 ? 3 : 1;
    for (unsigned y = 0; y < a.GetHeight(); ++y)
        for (unsigned x = 0; x < a.GetWidth(); ++x)
            for (unsigned c = 0; c < channels; ++c)
                if (Px(a, x, y, c) != Px(b, x, y, c)) {
                    snprintf(buf, sizeof buf, "pixel (%u, %u) channel %u: 0x%02x vs 0x%02x", x, y,
                             c, Px(a, x, y, c), Px(b, x, y, c));
                    return buf;
                }
    return "";
}

}  // namespace imgtest

#endif
