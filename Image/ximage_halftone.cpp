// Colour separation into ink panels, black extraction, halftoning, gray and
// negative conversions, and packing rows for the rewritable-card commands.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Image/ximage.h"
#include "Log/log4z.h"

static const char kLabel[] = "Image/ximage";

namespace {

// A mask byte is read as the gray it shows: unless palette entry 0 is black
// the byte is inverted first.
uint8_t MaskXor(const xImage* mask) { return mask && mask->GetColorType() != 1 ? 255 : 0; }

bool MaskFits(const xImage* mask, const xImage& page) {
    return !mask || (mask->GetBpp() == 8 && mask->GetWidth() == page.GetWidth() &&
                     mask->GetHeight() == page.GetHeight());
}

inline int GrayOf(int blue, int green, int red) { return (117 * blue + 601 * green + 306 * red) >> 10; }

// A new 1-bit image (entry 0 black, entry 1 white) whose bit (x, y) is
// bit(x, row y of `gray`).
template <class BitOf>
bool PackBits(const xImage& gray, xImage& out, BitOf bitOf) {
    const unsigned w = gray.GetWidth(), h = gray.GetHeight();
    out.Create(w, h, 1);
    if (out.IsEmpty()) return false;
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* src = gray.GetScanLine(static_cast<int>(y));
        unsigned char* dst = out.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; x += 8) {
            unsigned byte = 0;
            const unsigned end = std::min(w, x + 8);
            for (unsigned i = x; i < end; ++i) byte |= bitOf(src[i], i, y) << (7 - (i - x));
            dst[x / 8] = static_cast<unsigned char>(byte);
        }
    }
    return true;
}

// Error diffusion in scan order, always left to right:
//
//              X    7/16
//     3/16   5/16   1/16
//
// Each share is truncated toward zero and the receiving pixel is clamped to
// 0..255 as soon as it is added, so the order of the additions matters and
// is kept: a pixel of the next row takes 1/16, 5/16 and 3/16 in that order.
//
// The error, and so every share, depends only on the pixel's gray value, so
// the shares come from a table. Rows are held as ints with one spare entry
// at each end, which lets the loop run without edge tests: shares pushed
// past an edge land in the spare entries and are dropped.
struct FsShares {
    int right, belowLeft, below, belowRight;
};

const std::array<FsShares, 256>& FsTable() {
    static const std::array<FsShares, 256> table = [] {
        std::array<FsShares, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const int e = v >= 129 ? v - 255 : v;
            t[v] = {e * 7 / 16, e * 3 / 16, e * 5 / 16, e / 16};
        }
        return t;
    }();
    return table;
}

class FloydSteinbergRow {
public:
    // cur: this row with the errors from above, cur[w] spare. nxt: the next
    // row's gray values from index 0, nxt[-1] and nxt[w] spare.
    FloydSteinbergRow(const int* cur, int* nxt) : m_cur(cur), m_nxt(nxt), m_q(nxt[0]), m_v(cur[0]) {}

    // Quantises pixel x and pushes its error on; returns the output bit.
    inline unsigned Step(int x, const std::array<FsShares, 256>& t) {
        const FsShares& s = t[static_cast<size_t>(m_v)];
        const unsigned bit = m_v >= 129 ? 1u : 0u;
        m_nxt[x - 1] = Clamp(m_p + s.belowLeft);
        m_p = Clamp(m_q + s.below);
        m_q = Clamp(m_nxt[x + 1] + s.belowRight);
        m_v = Clamp(m_cur[x + 1] + s.right);
        return bit;
    }
    int Pending() const { return m_p; }  // next-row pixel w - 1, complete

private:
    static inline int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
    const int* m_cur;
    int* m_nxt;
    int m_p = 0, m_q, m_v;
};

void FloydSteinberg(const xImage& gray, xImage& out) {
    const int w = static_cast<int>(gray.GetWidth()), h = static_cast<int>(gray.GetHeight());
    const auto& table = FsTable();
    std::vector<int> curBuf(static_cast<size_t>(w) + 2, 0), nxtBuf(static_cast<size_t>(w) + 2, 0);
    int* cur = curBuf.data() + 1;
    int* nxt = nxtBuf.data() + 1;
    const unsigned char* first = gray.GetScanLine(0);
    for (int x = 0; x < w; ++x) cur[x] = first[x];
    for (int y = 0; y < h; ++y) {
        // The last row pushes into a zero row that is never read.
        const unsigned char* below = y + 1 < h ? gray.GetScanLine(y + 1) : nullptr;
        for (int x = 0; x < w; ++x) nxt[x] = below ? below[x] : 0;
        nxt[w] = 0;
        cur[w] = 0;
        FloydSteinbergRow row(cur, nxt);
        unsigned char* dst = out.GetScanLine(y);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            unsigned byte = 0;
            for (int i = 0; i < 8; ++i) byte = (byte << 1) | row.Step(x + i, table);
            dst[x >> 3] = static_cast<unsigned char>(byte);
        }
        if (x < w) {
            unsigned byte = 0;
            for (int i = 0; x + i < w; ++i) byte |= row.Step(x + i, table) << (7 - i);
            dst[x >> 3] = static_cast<unsigned char>(byte);
        }
        nxt[w - 1] = row.Pending();
        std::swap(cur, nxt);
    }
}

// Ordered 6 x 6 threshold matrix, row index y mod 6, column index x mod 6.
const uint8_t kOrdered6[6][6] = {
    {126, 168, 182, 112, 70, 56}, {154, 238, 196, 84, 0, 42},   {140, 224, 210, 98, 14, 28},
    {112, 70, 56, 126, 168, 182}, {84, 0, 42, 154, 238, 196},   {98, 14, 28, 140, 224, 210},
};

// Threshold matrix of OrderDitherByte: cell (r, c) = cells[r * cols + c];
// a pixel v prints white when v * divisor > 255 * max(cell - offset, 0).
struct DitherMatrix {
    int rows = 0, cols = 0, divisor = 1, offset = 0;
    std::vector<uint8_t> cells;
};

inline int Mod(int a, int n) { return ((a % n) + n) % n; }

// Appends one matrix row: seq moved `shift` places to the right, wrapping.
void AppendRow(std::vector<uint8_t>& cells, const uint8_t* seq, int len, int shift) {
    for (int c = 0; c < len; ++c) cells.push_back(seq[Mod(c - shift, len)]);
}

// Rows are built from short sequences, each row shifted against the one a
// step before it, so the dots form a slanted screen.
DitherMatrix BuildMatrix(int number) {
    DitherMatrix mt;
    if (number == 0) {
        static const uint8_t a[15] = {14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2};
        mt = {15, 15, 16, 0, {}};
        for (int r = 0; r < 15; ++r) AppendRow(mt.cells, a, 15, 4 * r);
    } else if (number == 1) {
        static const uint8_t ef[2][11] = {
            {11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6},  // even rows
            {12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5},   // odd rows
        };
        mt = {22, 11, 23, 1, {}};
        for (int r = 0; r < 22; ++r) AppendRow(mt.cells, ef[r % 2], 11, 3 * (r / 2));
    } else if (number == 2) {
        static const uint8_t g[4][11] = {
            {3, 8, 1, 21, 15, 34, 43, 38, 23, 30, 25},
            {7, 13, 9, 16, 10, 28, 39, 32, 29, 36, 31},
            {12, 18, 14, 11, 5, 22, 33, 26, 35, 41, 37},
            {17, 24, 19, 6, 2, 16, 27, 20, 40, 44, 42},
        };
        mt = {44, 11, 45, 0, {}};
        for (int r = 0; r < 44; ++r) AppendRow(mt.cells, g[r % 4], 11, 3 * (r / 4));
    } else if (number == 3) {
        // A 10 x 10 clustered-dot cell repeated over 100 x 100.
        static const uint8_t cell[10][10] = {
            {1, 6, 65, 169, 237, 254, 252, 188, 82, 21},
            {15, 25, 46, 138, 219, 247, 232, 209, 112, 42},
            {76, 51, 87, 132, 146, 180, 207, 165, 123, 108},
            {180, 149, 136, 94, 60, 75, 105, 121, 160, 199},
            {249, 225, 158, 65, 34, 15, 39, 100, 196, 226},
            {255, 253, 190, 84, 24, 5, 9, 69, 174, 242},
            {246, 235, 213, 116, 44, 19, 29, 49, 141, 215},
            {177, 205, 169, 126, 111, 79, 55, 89, 128, 143},
            {73, 104, 119, 163, 201, 184, 153, 133, 91, 56},
            {13, 37, 99, 193, 230, 251, 220, 154, 62, 31},
        };
        mt = {100, 100, 255, 0, {}};
        for (int r = 0; r < 100; ++r)
            for (int c = 0; c < 100; ++c) mt.cells.push_back(cell[r % 10][c % 10]);
    }
    return mt;
}

const DitherMatrix* Matrix(int number) {
    static const std::array<DitherMatrix, 4> all = {BuildMatrix(0), BuildMatrix(1), BuildMatrix(2),
                                                    BuildMatrix(3)};
    return number >= 0 && number < 4 ? &all[static_cast<size_t>(number)] : nullptr;
}

// The smallest gray that prints white on a cell: v * D > 255 * max(m - o, 0),
// or 255, which is always white.
inline uint8_t WhiteFrom(const DitherMatrix& mt, int m) {
    const int t = 255 * std::max(m - mt.offset, 0);
    return static_cast<uint8_t>(std::min(t / mt.divisor + 1, 255));
}

bool IsIdentityPalette(const xImage& img) {
    const tagXRGBQUAD* pal = img.GetPalette();
    if (!pal) return false;
    for (unsigned i = 0; i < img.GetNumColors(); ++i)
        if (pal[i].blue != static_cast<int>(i) || pal[i].green != static_cast<int>(i) || pal[i].red != static_cast<int>(i)) return false;
    return true;
}

// Palette index of pixel x in a 1, 4 or 8-bit row.
inline unsigned IndexAt(const unsigned char* row, unsigned x, unsigned bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    return (row[x / 8] >> (7 - (x & 7))) & 1u;
}

}  // namespace

bool xImage::ExtractYMC(xImage* yellow, xImage* magenta, xImage* cyan) {
    if (!yellow || !magenta || !cyan || GetBpp() < 24) return false;
    const unsigned w = GetWidth(), h = GetHeight();
    for (xImage* panel : {yellow, magenta, cyan}) {
        panel->Create(w, h, 8);
        if (panel->IsEmpty()) return false;
    }
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* p = GetScanLine(static_cast<int>(y));
        unsigned char* yr = yellow->GetScanLine(static_cast<int>(y));
        unsigned char* mr = magenta->GetScanLine(static_cast<int>(y));
        unsigned char* cr = cyan->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) {
            yr[x] = static_cast<unsigned char>(255 - p[3 * x]);
            mr[x] = static_cast<unsigned char>(255 - p[3 * x + 1]);
            cr[x] = static_cast<unsigned char>(255 - p[3 * x + 2]);
        }
    }
    return true;
}

bool xImage::ExtractBlack(const xImage* mask, xImage* black, int red, int green, int blue) {
    if (!black || !MaskFits(mask, *this)) return false;
    if (GetBpp() < 24) return ExtractBlack(mask, black);
    const unsigned w = GetWidth(), h = GetHeight();
    black->Create(w, h, 8);
    if (black->IsEmpty()) return false;
    // Out-of-range thresholds fall back to pure black only.
    auto valid = [](int t) { return t >= 0 && t <= 25; };
    if (!valid(red) || !valid(green) || !valid(blue)) red = green = blue = 0;
    const uint8_t flip = MaskXor(mask);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* p = GetScanLine(static_cast<int>(y));
        unsigned char* k = black->GetScanLine(static_cast<int>(y));
        const unsigned char* m = mask ? mask->GetScanLine(static_cast<int>(y)) : nullptr;
        for (unsigned x = 0; x < w; ++x, p += 3) {
            const bool allowed = !m || (m[x] ^ flip) == 0;
            if (allowed && p[0] <= blue && p[1] <= green && p[2] <= red) {
                k[x] = 255;
                p[0] = p[1] = p[2] = 255;  // keeps the dot out of the colour panels
            }
        }
    }
    return true;
}

bool xImage::ExtractBlack(const xImage* mask, xImage* black) {
    if (!black || !MaskFits(mask, *this) || GetBpp() < 8) return false;
    const unsigned w = GetWidth(), h = GetHeight(), bytes = GetBpp() / 8;
    black->Create(w, h, 8);
    if (black->IsEmpty()) return false;
    const uint8_t flip = MaskXor(mask);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* p = GetScanLine(static_cast<int>(y));
        unsigned char* k = black->GetScanLine(static_cast<int>(y));
        const unsigned char* m = mask ? mask->GetScanLine(static_cast<int>(y)) : nullptr;
        for (unsigned x = 0; x < w; ++x, p += bytes) {
            if (m && (m[x] ^ flip) != 0) continue;
            bool isBlack = true;
            for (unsigned b = 0; b < bytes; ++b) isBlack = isBlack && p[b] == 0;
            if (!isBlack) continue;
            k[x] = 255;
            std::memset(p, 255, bytes);
        }
    }
    return true;
}

bool xImage::Dither(int method) {
    if (method == 2) {
        Thresdhold(128);
    } else if ((method == 0 || method == 1) && !IsEmpty() && GetBpp() != 1 && ToGray()) {
        xImage out;
        if (method == 0) {
            out.Create(GetWidth(), GetHeight(), 1);
            if (!out.IsEmpty()) FloydSteinberg(*this, out);
        } else {
            PackBits(*this, out, [](unsigned v, unsigned x, unsigned y) {
                return kOrdered6[y % 6][x % 6] < v ? 1u : 0u;
            });
        }
        if (!out.IsEmpty()) *this = std::move(out);
    }
    LOGD(kLabel, "Size of image after dither: %d, width: %d, height: %d, pitch: %d",
         static_cast<int>(GetPitch() * GetHeight()), static_cast<int>(GetWidth()),
         static_cast<int>(GetHeight()), static_cast<int>(GetPitch()));
    return true;
}

bool xImage::OrderDitherByte(int matrix) {
    const DitherMatrix* mt = Matrix(matrix);
    if (!mt || IsEmpty()) return false;
    if (GetBpp() != 8 && !ToGray()) return false;
    const unsigned w = GetWidth(), h = GetHeight();
    xImage out;
    out.Create(w, h, 8);
    if (out.IsEmpty()) return false;
    // One row of "white from" levels per matrix row, laid out over the width.
    std::vector<uint8_t> from(static_cast<size_t>(mt->rows) * w);
    for (int r = 0; r < mt->rows; ++r)
        for (unsigned x = 0; x < w; ++x)
            from[r * w + x] = WhiteFrom(*mt, mt->cells[r * mt->cols + static_cast<int>(x % mt->cols)]);
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* src = GetScanLine(static_cast<int>(y));
        unsigned char* dst = out.GetScanLine(static_cast<int>(y));
        const uint8_t* f = &from[(y % mt->rows) * w];
        for (unsigned x = 0; x < w; ++x) dst[x] = src[x] >= f[x] ? 255 : 0;
    }
    *this = std::move(out);
    return true;
}

bool xImage::Thresdhold(unsigned char level) {
    if (IsEmpty()) return false;
    if (GetBpp() == 1) return true;
    if (!ToGray()) return false;
    xImage out;
    if (!PackBits(*this, out, [level](unsigned v, unsigned, unsigned) { return v > level ? 1u : 0u; }))
        return false;
    *this = std::move(out);
    return true;
}

bool xImage::Thresdhold8Bits(unsigned char level) {
    if (IsEmpty()) return true;
    if (GetBpp() != 8 && !ToGray()) return true;
    for (unsigned y = 0; y < GetHeight(); ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < GetWidth(); ++x) row[x] = row[x] > level ? 255 : 0;
    }
    return true;
}

bool xImage::ExtractValidBytes(std::vector<unsigned char>& out, bool invert, unsigned bytesPerLine,
                               unsigned lines) const {
    const size_t perLine =
        bytesPerLine ? bytesPerLine : (static_cast<size_t>(GetWidth()) * GetBpp() + 7) / 8;
    const unsigned n = (lines == 0 || lines > GetHeight()) ? GetHeight() : lines;
    out.assign(perLine * n, 0);
    // A line longer than the row is not read past the row; the rest stays 0.
    const size_t take = std::min<size_t>(perLine, GetPitch());
    for (unsigned y = 0; y < n; ++y) {
        const unsigned char* row = GetScanLine(static_cast<int>(y));
        unsigned char* dst = out.data() + y * perLine;
        if (invert)
            for (size_t i = 0; i < take; ++i) dst[i] = static_cast<unsigned char>(255 - row[i]);
        else
            std::memcpy(dst, row, take);
    }
    return true;
}

bool xImage::ToGray() {
    if (IsEmpty()) return false;
    const unsigned w = GetWidth(), h = GetHeight(), bpp = GetBpp();
    if (bpp == 24) {
        xImage out;
        out.Create(w, h, 8);
        if (out.IsEmpty()) return false;
        for (unsigned y = 0; y < h; ++y) {
            const unsigned char* p = GetScanLine(static_cast<int>(y));
            unsigned char* g = out.GetScanLine(static_cast<int>(y));
            for (unsigned x = 0; x < w; ++x, p += 3) g[x] = static_cast<unsigned char>(GrayOf(p[0], p[1], p[2]));
        }
        *this = std::move(out);
        return true;
    }
    // Palette images: each index becomes the gray of its entry.
    std::array<uint8_t, 256> lut{};
    const tagXRGBQUAD* pal = GetPalette();
    for (unsigned i = 0; pal && i < GetNumColors() && i < 256; ++i)
        lut[i] = static_cast<uint8_t>(GrayOf(pal[i].blue, pal[i].green, pal[i].red));
    if (bpp == 8) {
        for (unsigned y = 0; y < h; ++y) {
            unsigned char* row = GetScanLine(static_cast<int>(y));
            for (unsigned x = 0; x < w; ++x) row[x] = lut[row[x]];
        }
        SetGrayPalette();
        return true;
    }
    xImage out;
    out.Create(w, h, 8);
    if (out.IsEmpty()) return false;
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* row = GetScanLine(static_cast<int>(y));
        unsigned char* g = out.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) g[x] = lut[IndexAt(row, x, bpp)];
    }
    *this = std::move(out);
    return true;
}

bool xImage::Invert() {
    if (IsEmpty()) return false;
    if (GetBpp() == 24 || IsIdentityPalette(*this)) {
        const size_t rowBytes = (static_cast<size_t>(GetWidth()) * GetBpp() + 7) / 8;
        for (unsigned y = 0; y < GetHeight(); ++y) {
            unsigned char* row = GetScanLine(static_cast<int>(y));
            for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(255 - row[i]);
        }
        return true;
    }
    // Other palettes show the negative through their colours.
    tagXRGBQUAD* pal = GetPalette();
    for (unsigned i = 0; pal && i < GetNumColors(); ++i) {
        pal[i].blue = static_cast<uint8_t>(255 - pal[i].blue);
        pal[i].green = static_cast<uint8_t>(255 - pal[i].green);
        pal[i].red = static_cast<uint8_t>(255 - pal[i].red);
    }
    return true;
}
