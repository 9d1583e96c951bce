// Resampling. Every case of the operation is a weighted sum whose weight for
// source pixel (x, y) is a column weight times a row weight, so it runs as two
// 1-D passes with the weights of each output column and row computed once:
//
//   enlarging (both scales <= 1)   point sample at (sx, sy):
//                                  method 6  K(x - sx) * K(y - sy), 12 x 12 taps
//                                  method 7  the nearest pixel
//   shrinking (both scales > 1)    area of pixel square inside the footprint / A
//   mixed                          footprint cut into cells by the pixel squares,
//                                  each cell sampled at its centre, times its area / A
//
// Taps outside the picture are clamped to the edge pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Image/ximage.h"
#include "Image/ximage_internal.h"

namespace {

const float kPi = 3.1415927f;
const int kSincReach = 6;  // taps floor(s) - 5 ... floor(s) + 6

// Windowed sinc: sinc(t) * sinc(t / 6) on |t| <= 6, in single precision.
float SincKernel(float t) {
    if (t == 0.0f) return 1.0f;
    if (std::fabs(t) > static_cast<float>(kSincReach)) return 0.0f;
    float a = kPi * t;
    float b = a / 6.0f;
    return (std::sin(a) / a) * (std::sin(b) / b);
}

// Weights of one direction: output index d reads source indices
// start[d] ... start[d] + n - 1 with weights w[d * n + k].
struct Taps {
    int n = 0;
    std::vector<int> start;
    std::vector<float> w;
};

// Collects the (clamped) source taps of one output index.
class TapList {
public:
    explicit TapList(int srcLen) : m_srcLen(srcLen) {}
    void Clear() { m_items.clear(); }
    void Add(int index, float weight) {
        index = std::min(std::max(index, 0), m_srcLen - 1);
        m_items.push_back({index, weight});
    }
    // A point sample at s.
    void AddPoint(float s, bool sinc, float scale) {
        if (sinc) {
            int base = static_cast<int>(std::floor(s));
            for (int t = base - kSincReach + 1; t <= base + kSincReach; ++t)
                Add(t, scale * SincKernel(static_cast<float>(t) - s));
        } else {
            // The nearest pixel; an exact half goes to the lower index.
            Add(static_cast<int>(std::ceil(s - 0.5f)), scale);
        }
    }
    const std::vector<std::pair<int, float>>& Items() const { return m_items; }

private:
    int m_srcLen;
    std::vector<std::pair<int, float>> m_items;
};

enum class Mode { Point, Area, Cells };

Taps BuildTaps(unsigned srcLen, unsigned dstLen, float scale, Mode mode, bool sinc) {
    std::vector<std::vector<std::pair<int, float>>> lists(dstLen);
    TapList list(static_cast<int>(srcLen));
    const float half = scale / 2.0f;
    for (unsigned d = 0; d < dstLen; ++d) {
        list.Clear();
        const float s = (static_cast<float>(d) + 0.5f) * scale - 0.5f;
        if (mode == Mode::Point) {
            list.AddPoint(s, sinc, 1.0f);
        } else {
            // The footprint [lo, hi] against the pixel squares [x - 0.5, x + 0.5].
            const float lo = s - half, hi = s + half;
            const int first = static_cast<int>(std::floor(lo + 0.5f));
            const int last = static_cast<int>(std::ceil(hi - 0.5f));
            for (int x = first; x <= last; ++x) {
                const float l = std::max(static_cast<float>(x) - 0.5f, lo);
                const float r = std::min(static_cast<float>(x) + 0.5f, hi);
                const float width = r - l;
                if (!(width > 0.0f)) continue;
                if (mode == Mode::Area)
                    list.Add(x, width);
                else
                    list.AddPoint((l + r) * 0.5f, sinc, width);
            }
            if (list.Items().empty()) list.AddPoint(s, sinc, 1.0f);
        }
        lists[d] = list.Items();
    }

    // Lay every list out densely over one common tap count.
    Taps taps;
    int n = 1;
    for (const auto& l : lists) {
        int lo = l.front().first, hi = lo;
        for (const auto& it : l) {
            lo = std::min(lo, it.first);
            hi = std::max(hi, it.first);
        }
        n = std::max(n, hi - lo + 1);
    }
    n = std::min(n, static_cast<int>(srcLen));
    taps.n = n;
    taps.start.resize(dstLen);
    taps.w.assign(static_cast<size_t>(dstLen) * n, 0.0f);
    for (unsigned d = 0; d < dstLen; ++d) {
        int lo = lists[d].front().first;
        for (const auto& it : lists[d]) lo = std::min(lo, it.first);
        lo = std::min(lo, static_cast<int>(srcLen) - n);
        taps.start[d] = lo;
        float* w = &taps.w[static_cast<size_t>(d) * n];
        for (const auto& it : lists[d]) w[it.first - lo] += it.second;
    }
    return taps;
}

// Eight floats in one vector: two SSE (or NEON) registers, or one AVX2
// register in the clones; the compiler's vector extension keeps the code
// portable. Vectors go by reference: by value they would change the calling
// convention between the plain and the AVX2 clones.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
typedef unsigned char v32b __attribute__((vector_size(32)));
[[maybe_unused]] const v32b kLowBytes = {0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

inline v8f& Load8(v8f& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Divided by area unless it is 0, clamped to 0 ... 255 (a NaN to 0),
// truncated toward zero, into eight bytes.
inline void ToBytes8(const v8f& sum, float area, unsigned char* out) {
    v8f v = sum;
    if (area > 0.0f) v /= area;
    const v8f zero = {}, top = v8f{} + 255.0f;
    v = v > zero ? v : zero;
    v = v < top ? v : top;
    const v8i i = __builtin_convertvector(v, v8i);
#if defined(__clang__)
    // clang has no __builtin_shuffle; the fuzz build only needs the same bytes.
    for (int k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(i[k]);
#else
    const v32b bytes = __builtin_shuffle(reinterpret_cast<const v32b&>(i), kLowBytes);
    std::memcpy(out, &bytes, 8);
#endif
}

// Pass 1 works on blocks of R source rows laid out column by column, so that
// the R x C values of one source column are adjacent and every tap is one
// multiply-add of whole vectors across the block's rows.
template <int C>
struct RowBlock {
    static constexpr int R = C == 1 ? 16 : 8;
    static constexpr int L = R * C;  // floats per source column: 16 or 24, whole vectors
};

// Pass 1 for one block: output column d sums its taps over the block's
// columns (starting from 0, in tap order) and hands row r of the result to
// out[r] at d * C, for the first `rows` rows. L / 8 sums are kept over all
// taps; the two layouts are written out, as loops over the sums would keep
// them in memory.
VORTAN_VECTOR_CLONES
void FilterBlock3(const float* block, const int* start, const float* w, int nx, unsigned dstW, float* const* out,
                  int rows) {
    constexpr int L = RowBlock<3>::L;
    float sums[L];
    v8f v;
    for (unsigned d = 0; d < dstW; ++d) {
        const float* wd = w + static_cast<size_t>(d) * nx;
        const float* col = block + static_cast<size_t>(start[d]) * L;
        v8f a0 = {}, a1 = {}, a2 = {};
        for (int k = 0; k < nx; ++k, col += L) {
            a0 += wd[k] * Load8(v, col);
            a1 += wd[k] * Load8(v, col + 8);
            a2 += wd[k] * Load8(v, col + 16);
        }
        std::memcpy(sums, &a0, sizeof a0);
        std::memcpy(sums + 8, &a1, sizeof a1);
        std::memcpy(sums + 16, &a2, sizeof a2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 3; ++c) out[r][static_cast<size_t>(d) * 3 + c] = sums[r * 3 + c];
    }
}

VORTAN_VECTOR_CLONES
void FilterBlock1(const float* block, const int* start, const float* w, int nx, unsigned dstW, float* const* out,
                  int rows) {
    constexpr int L = RowBlock<1>::L;
    float sums[L];
    v8f v;
    for (unsigned d = 0; d < dstW; ++d) {
        const float* wd = w + static_cast<size_t>(d) * nx;
        const float* col = block + static_cast<size_t>(start[d]) * L;
        v8f a0 = {}, a1 = {};
        for (int k = 0; k < nx; ++k, col += L) {
            a0 += wd[k] * Load8(v, col);
            a1 += wd[k] * Load8(v, col + 8);
        }
        std::memcpy(sums, &a0, sizeof a0);
        std::memcpy(sums + 8, &a1, sizeof a1);
        for (int r = 0; r < rows; ++r) out[r][d] = sums[r];
    }
}

// Pass 2 for one output row: out[i] = bytes of (0 + w[0] * rows[0][i] + ...
// + w[n - 1] * rows[n - 1][i]) as ToBytes8 makes them, 32 values at a time
// kept over all taps, then eight, then one by one.
VORTAN_VECTOR_CLONES
void SumRowsToBytes(unsigned char* out, const float* const* rows, const float* w, int n, float area, size_t len) {
    size_t i = 0;
    v8f v;
    for (; i + 32 <= len; i += 32) {
        v8f a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int k = 0; k < n; ++k) {
            const float* r = rows[k] + i;
            a0 += w[k] * Load8(v, r);
            a1 += w[k] * Load8(v, r + 8);
            a2 += w[k] * Load8(v, r + 16);
            a3 += w[k] * Load8(v, r + 24);
        }
        ToBytes8(a0, area, out + i);
        ToBytes8(a1, area, out + i + 8);
        ToBytes8(a2, area, out + i + 16);
        ToBytes8(a3, area, out + i + 24);
    }
    for (; i + 8 <= len; i += 8) {
        v8f a = {};
        for (int k = 0; k < n; ++k) a += w[k] * Load8(v, rows[k] + i);
        ToBytes8(a, area, out + i);
    }
    for (; i < len; ++i) {
        float a = 0.0f;
        for (int k = 0; k < n; ++k) a += w[k] * rows[k][i];
        if (area > 0.0f) a /= area;
        out[i] = !(a > 0.0f) ? 0 : a >= 255.0f ? 255 : static_cast<unsigned char>(a);
    }
}

// Rows of C interleaved byte channels through the two passes. With a non-zero
// `area` every sum is divided by it. Each output sums its taps in the same
// order as a plain loop would; only the grouping into vectors differs.
//
// Output rows read windows of source rows that move down the picture, so the
// row-filtered source rows live in a ring of ny + R rows: a block of R rows is
// filtered when the next output row needs a row not yet filtered, and a row
// is overwritten only once no later output row reads it. Row y sits in slot
// y mod the ring size; which rows share a block does not change any value.
template <int C>
void Separable(const unsigned char* src, size_t srcPitch, unsigned srcW, unsigned srcH, const Taps& tx,
               const Taps& ty, float area, unsigned char* dst, size_t dstPitch, unsigned dstW, unsigned dstH) {
    typedef RowBlock<C> B;
    float lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<float>(i);

    // Source rows that any output row reads.
    int rowLo = static_cast<int>(srcH), rowHi = 0;
    for (unsigned d = 0; d < dstH; ++d) {
        rowLo = std::min(rowLo, ty.start[d]);
        rowHi = std::max(rowHi, ty.start[d] + ty.n);
    }
    const int ny = ty.n;
    bool moving = true;  // windows that never move back up can share a ring
    for (unsigned d = 1; d < dstH; ++d) moving = moving && ty.start[d] >= ty.start[d - 1];
    const int ringRows = moving ? std::min(rowHi - rowLo, ny + B::R) : rowHi - rowLo;
    const size_t outRow = static_cast<size_t>(dstW) * C;
    std::vector<float> ring(static_cast<size_t>(ringRows) * outRow);
    auto rowAt = [&](int y) { return &ring[static_cast<size_t>((y - rowLo) % ringRows) * outRow]; };

    // Pass 1: one block of source rows from y0, filtered along x.
    std::vector<float> block(static_cast<size_t>(srcW) * B::L);
    float* blockOut[B::R];
    auto filterBlock = [&](int y0) {
        const int rows = std::min(B::R, rowHi - y0);
        for (int r = 0; r < B::R; ++r) {
            // A short last block repeats its last row; those results are dropped.
            const unsigned char* s = src + static_cast<size_t>(y0 + std::min(r, rows - 1)) * srcPitch;
            float* col = block.data() + r * C;
            for (unsigned x = 0; x < srcW; ++x, col += B::L, s += C)
                for (int c = 0; c < C; ++c) col[c] = lut[s[c]];
        }
        for (int r = 0; r < rows; ++r) blockOut[r] = rowAt(y0 + r);
        if (C == 3)
            FilterBlock3(block.data(), tx.start.data(), tx.w.data(), tx.n, dstW, blockOut, rows);
        else
            FilterBlock1(block.data(), tx.start.data(), tx.w.data(), tx.n, dstW, blockOut, rows);
    };

    // Pass 2: every output row from its source rows along y.
    int filtered = rowLo;  // rows below this one have been through pass 1
    std::vector<const float*> rowsK(ny);
    for (unsigned d = 0; d < dstH; ++d) {
        const int need = ty.start[d] + ny;
        for (; filtered < need; filtered += B::R) filterBlock(filtered);
        for (int k = 0; k < ny; ++k) rowsK[k] = rowAt(ty.start[d] + k);
        SumRowsToBytes(dst + static_cast<size_t>(d) * dstPitch, rowsK.data(), &ty.w[static_cast<size_t>(d) * ny], ny,
                       area, outRow);
    }
}

// Index of the palette entry nearest to a colour: smallest sum of squared
// differences, the lowest index on a tie.
unsigned Nearest(const std::vector<tagXRGBQUAD>& pal, int b, int g, int r) {
    unsigned best = 0;
    int bestDist = INT32_MAX;
    for (unsigned i = 0; i < pal.size(); ++i) {
        int db = pal[i].blue - b, dg = pal[i].green - g, dr = pal[i].red - r;
        int dist = db * db + dg * dg + dr * dr;
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return best;
}

}  // namespace

bool xImage::Resample(unsigned width, unsigned height, CxImage::InterpolationMethod method) {
    if (IsEmpty() || width == 0 || height == 0) return true;
    if (width == m_image.width && height == m_image.height) return true;
    Store out;
    if (!MakeStore(out, width, height, m_image.bpp)) return true;
    out.palette = m_image.palette;

    const unsigned srcW = m_image.width, srcH = m_image.height;
    const float xs = static_cast<float>(srcW) / static_cast<float>(width);
    const float ys = static_cast<float>(srcH) / static_cast<float>(height);
    const bool sinc = method == CxImage::IM_LANCZOS;
    Mode mode = Mode::Point;
    if (xs > 1.0f && ys > 1.0f)
        mode = Mode::Area;
    else if (xs > 1.0f || ys > 1.0f)
        mode = Mode::Cells;
    const Taps tx = BuildTaps(srcW, width, xs, mode, sinc);
    const Taps ty = BuildTaps(srcH, height, ys, mode, sinc);
    const float area = mode == Mode::Point ? 0.0f : xs * ys;

    const unsigned bpp = m_image.bpp;
    if (mode == Mode::Point && !sinc && (bpp == 24 || (bpp == 8 && IsGrayPalette()))) {
        // One tap of weight 1: every output pixel is a copy of its nearest
        // pixel, and an output row whose source row is the one of the row
        // before is a copy of that row.
        const unsigned b = bpp / 8;
        const size_t rowBytes = static_cast<size_t>(width) * b;
        for (unsigned dy = 0; dy < height; ++dy) {
            unsigned char* d = out.bits.data() + static_cast<size_t>(dy) * out.pitch;
            if (dy > 0 && ty.start[dy] == ty.start[dy - 1]) {
                std::memcpy(d, d - out.pitch, rowBytes);
                continue;
            }
            const unsigned char* s = GetScanLine(ty.start[dy]);
            if (b == 1)
                for (unsigned dx = 0; dx < width; ++dx) d[dx] = s[tx.start[dx]];
            else
                for (unsigned dx = 0; dx < width; ++dx, d += 3) std::memcpy(d, s + static_cast<size_t>(tx.start[dx]) * 3, 3);
        }
        m_image = std::move(out);
        return true;
    }
    if (bpp == 24) {
        Separable<3>(m_image.bits.data(), m_image.pitch, srcW, srcH, tx, ty, area, out.bits.data(), out.pitch,
                     width, height);
        m_image = std::move(out);
        return true;
    }
    if (bpp == 8 && IsGrayPalette()) {
        Separable<1>(m_image.bits.data(), m_image.pitch, srcW, srcH, tx, ty, area, out.bits.data(), out.pitch,
                     width, height);
        m_image = std::move(out);
        return true;
    }

    // Other palette images are filtered on their palette colours, and each
    // result is mapped back to the nearest entry.
    const std::vector<tagXRGBQUAD>& pal = m_image.palette;
    bool gray = true;
    for (const tagXRGBQUAD& e : pal) gray = gray && e.blue == e.green && e.green == e.red;
    const int C = gray ? 1 : 3;
    const size_t srcRow = static_cast<size_t>(srcW) * C, dstRow = static_cast<size_t>(width) * C;
    std::vector<unsigned char> colours(srcRow * srcH), result(dstRow * height);
    for (unsigned y = 0; y < srcH; ++y) {
        const unsigned char* s = GetScanLine(static_cast<int>(y));
        unsigned char* c = &colours[y * srcRow];
        for (unsigned x = 0; x < srcW; ++x) {
            const tagXRGBQUAD& e = pal[ximage_detail::GetIndex(s, x, bpp)];
            if (gray) {
                c[x] = e.blue;
            } else {
                c[3 * x] = e.blue;
                c[3 * x + 1] = e.green;
                c[3 * x + 2] = e.red;
            }
        }
    }
    if (gray) {
        Separable<1>(colours.data(), srcRow, srcW, srcH, tx, ty, area, result.data(), dstRow, width, height);
        unsigned lut[256];
        for (int v = 0; v < 256; ++v) lut[v] = Nearest(pal, v, v, v);
        for (unsigned y = 0; y < height; ++y) {
            unsigned char* d = out.bits.data() + static_cast<size_t>(y) * out.pitch;
            const unsigned char* r = &result[y * dstRow];
            for (unsigned x = 0; x < width; ++x) ximage_detail::SetIndex(d, x, bpp, lut[r[x]]);
        }
    } else {
        Separable<3>(colours.data(), srcRow, srcW, srcH, tx, ty, area, result.data(), dstRow, width, height);
        std::unordered_map<uint32_t, unsigned> cache;
        for (unsigned y = 0; y < height; ++y) {
            unsigned char* d = out.bits.data() + static_cast<size_t>(y) * out.pitch;
            const unsigned char* r = &result[y * dstRow];
            for (unsigned x = 0; x < width; ++x) {
                const unsigned char* p = r + 3 * x;
                uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
                auto it = cache.find(key);
                if (it == cache.end()) it = cache.emplace(key, Nearest(pal, p[0], p[1], p[2])).first;
                ximage_detail::SetIndex(d, x, bpp, it->second);
            }
        }
    }
    m_image = std::move(out);
    return true;
}
