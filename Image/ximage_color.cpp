// Tone, colour and sharpening of pages: brightness and contrast tables,
// saturation, the ICC transform and the unsharp mask with its Gaussian blur.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Image/TransformPool.h"
#include "Image/TransformStore.h"
#include "Image/ximage_internal.h"
#include "Log/log4z.h"

static const char kLabel[] = "Image/ximage";

namespace {

using ToneTable = std::array<uint8_t, 256>;

// Truncates toward zero and clamps to a byte; a NaN gives 0.
inline uint8_t ClampToByte(float v) {
    return v > 0.0f ? (v < 255.0f ? static_cast<uint8_t>(static_cast<int>(v)) : 255) : 0;
}
inline uint8_t ClampToByte(double v) {
    return v > 0.0 ? (v < 255.0 ? static_cast<uint8_t>(static_cast<int>(v)) : 255) : 0;
}

// T[i] = (i - 128) * k + (b + 128) + 0.5 with k = (100 + c) / 100, all in
// single precision, so contrast stretches around mid-gray.
ToneTable MakeToneTable(int brightness, int contrast) {
    const float k = static_cast<float>(100LL + contrast) / 100.0f;
    const float offset = static_cast<float>(brightness + 128LL);
    ToneTable t;
    for (int i = 0; i < 256; ++i) t[i] = ClampToByte(static_cast<float>(i - 128) * k + offset + 0.5f);
    return t;
}

bool ApplyTone(xImage& img, const ToneTable& t) {
    if (img.IsEmpty()) return false;
    const unsigned bpp = img.GetBpp();
    if (bpp == 24) {
        const size_t rowBytes = static_cast<size_t>(img.GetWidth()) * 3;
        for (unsigned y = 0; y < img.GetHeight(); ++y) {
            unsigned char* row = img.GetScanLine(static_cast<int>(y));
            for (size_t i = 0; i < rowBytes; ++i) row[i] = t[row[i]];
        }
        return true;
    }
    // A gray image keeps its ramp: the pixel values themselves take the
    // mapping, so later byte-level operations see the new tones.
    const bool grayBytes = bpp == 8 && img.IsGrayPalette();
    tagXRGBQUAD* pal = img.GetPalette();
    for (unsigned i = 0; pal && i < img.GetNumColors(); ++i) {
        pal[i].blue = t[pal[i].blue];
        pal[i].green = t[pal[i].green];
        pal[i].red = t[pal[i].red];
    }
    if (grayBytes) {
        for (unsigned y = 0; y < img.GetHeight(); ++y) {
            unsigned char* row = img.GetScanLine(static_cast<int>(y));
            for (unsigned x = 0; x < img.GetWidth(); ++x) row[x] = t[row[x]];
        }
        img.SetGrayPalette();
    }
    return true;
}

// Saturation of one pixel in the HSL sense; the three channels are treated
// alike, so the byte order does not matter.
inline void SaturatePixel(unsigned char* p, double s) {
    const int mx = std::max(p[0], std::max(p[1], p[2]));
    const int mn = std::min(p[0], std::min(p[1], p[2]));
    if (mx == mn) return;  // gray
    const double delta = (mx - mn) / 255.0;
    const double sum = (mx + mn) / 255.0;
    const double l = sum / 2.0;
    const double l255 = l * 255.0;
    if (s >= 0.0) {
        const double sat = l < 0.5 ? delta / sum : delta / (2.0 - sum);
        double a = s + sat >= 1.0 ? sat : 1.0 - s;
        a = 1.0 / a - 1.0;
        for (int c = 0; c < 3; ++c) p[c] = ClampToByte(p[c] + (p[c] - l255) * a);
    } else {
        for (int c = 0; c < 3; ++c) p[c] = ClampToByte(l255 + (p[c] - l255) * (1.0 + s));
    }
}

struct ProfileCloser {
    void operator()(void* h) const { cmsCloseProfile(h); }
};
struct TransformDeleter {
    void operator()(void* h) const { cmsDeleteTransform(h); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// The whole file, or false when it cannot be read as a plain file.
bool ReadProfileBytes(const char* path, std::vector<unsigned char>& data) {
    data.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), &std::fclose);
    if (!f) return false;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) data.insert(data.end(), chunk, chunk + n);
    return !std::ferror(f.get()) && !data.empty();
}

// Building a transform into a colour-table printer profile costs more than
// transforming a whole 300-dpi page with it, and every page of a job uses the
// same two profiles: transforms made are kept (TransformPool below) with the
// bytes of the two files they were made from, and used again while both files
// hold those bytes.
//
// Pixels already transformed are remembered as well: an 8-bit transform maps
// each pixel on its own, always to the same result, and card pages repeat
// colours (backgrounds, logos, lettering), so a colour met again is copied
// instead of interpolated again. The memory is direct-mapped by a hash of the
// colour and starts empty with every new transform.
class ColourMemo {
public:
    ColourMemo() : m_keys(kSize, 0u), m_values(kSize, 0u) {}
    void Clear() { std::fill(m_keys.begin(), m_keys.end(), 0u); }

    // Blue-first 8-bit pixels of one row, in place.
    void TransformRow(cmsHTRANSFORM xf, unsigned char* row, unsigned width) {
        m_missAt.clear();
        m_missIn.clear();
        for (unsigned x = 0; x < width; ++x) {
            unsigned char* p = row + 3 * static_cast<size_t>(x);
            const uint32_t key = Key(p);
            const uint32_t slot = Slot(key);
            if (m_keys[slot] == key) {
                const uint32_t v = m_values[slot];
                p[0] = static_cast<unsigned char>(v);
                p[1] = static_cast<unsigned char>(v >> 8);
                p[2] = static_cast<unsigned char>(v >> 16);
            } else {
                m_missAt.push_back(x);
                m_missIn.insert(m_missIn.end(), p, p + 3);
            }
        }
        if (m_missAt.empty()) return;
        m_missOut.resize(m_missIn.size());
        cmsDoTransform(xf, m_missIn.data(), m_missOut.data(), static_cast<cmsUInt32Number>(m_missAt.size()));
        for (size_t i = 0; i < m_missAt.size(); ++i) {
            unsigned char* p = row + 3 * static_cast<size_t>(m_missAt[i]);
            const unsigned char* in = &m_missIn[3 * i];
            const unsigned char* out = &m_missOut[3 * i];
            const uint32_t key = Key(in);
            const uint32_t slot = Slot(key);
            m_keys[slot] = key;
            m_values[slot] = out[0] | (out[1] << 8) | (static_cast<uint32_t>(out[2]) << 16);
            p[0] = out[0];
            p[1] = out[1];
            p[2] = out[2];
        }
    }

private:
    static constexpr unsigned kBits = 15;  // 32768 colours
    static constexpr size_t kSize = size_t{1} << kBits;
    // The colour with a marker bit, so that no key is 0 (a free slot).
    static uint32_t Key(const unsigned char* p) {
        return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16) | (1u << 24);
    }
    static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBits); }

    std::vector<uint32_t> m_keys, m_values;
    std::vector<unsigned> m_missAt;
    std::vector<unsigned char> m_missIn, m_missOut;
};

// What a transform is built with besides the two profiles.
constexpr uint32_t kFormat = TYPE_BGR_8;
constexpr uint32_t kIntent = INTENT_PERCEPTUAL;
constexpr uint32_t kFlags = 0;

// A built transform with the bytes of the two files it was made from, and
// its colour memory.
struct KeptTransform {
    std::vector<unsigned char> in, out;
    TransformPtr xf;
    ColourMemo memo;
    // Between two matrix-shaper profiles Little CMS computes a pixel faster
    // than the memory finds it.
    bool useMemo = true;
};

// Built transforms kept for the whole process. The printer application runs
// every job on a thread of its own that ends with the job, so transforms kept
// per thread were built again for every job. A page takes a kept transform
// out of the pool and puts it back when done: a transform and its colour
// memory are only ever used by one page at a time, and two pages printed at
// once with the same profiles each get one (the second is built or loaded).
class TransformPool {
public:
    static TransformPool& Get() {
        // Never destroyed: job threads may still print while the process exits.
        static TransformPool* pool = new TransformPool;
        return *pool;
    }

    // The idle transform made from these bytes, or null. The profiles' bytes
    // are the whole key: every other setting of the build is fixed above.
    std::unique_ptr<KeptTransform> Take(const std::vector<unsigned char>& in, const std::vector<unsigned char>& out) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if ((*it)->in == in && (*it)->out == out) {
                std::unique_ptr<KeptTransform> t = std::move(*it);
                m_idle.erase(it);
                ++m_counts.found;
                return t;
            }
        }
        return nullptr;
    }

    // Keeps t, most recently used first; the least recently used beyond the
    // bound are dropped.
    void Give(std::unique_ptr<KeptTransform> t, bool made) {
        std::vector<std::unique_ptr<KeptTransform>> dropped;
        std::lock_guard<std::mutex> lock(m_lock);
        if (made) ++m_counts.made;
        m_idle.insert(m_idle.begin(), std::move(t));
        while (m_idle.size() > kMaxKeptTransforms) {
            dropped.push_back(std::move(m_idle.back()));
            m_idle.pop_back();
        }
        m_counts.idle = m_idle.size();
    }

    TransformPoolCounts Counts() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_counts.idle = m_idle.size();
        return m_counts;
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<KeptTransform>> m_idle;
    TransformPoolCounts m_counts;
};

// A transform to use for one page: a kept one (handed back to the pool when
// the page is done), or one made from files that could not be read here, used
// once and not kept.
class PageTransform {
public:
    PageTransform() = default;
    explicit PageTransform(std::unique_ptr<KeptTransform> kept, bool made) : m_kept(std::move(kept)), m_made(made) {}
    explicit PageTransform(TransformPtr once) : m_once(std::move(once)) {}
    PageTransform(PageTransform&&) = default;
    ~PageTransform() {
        if (m_kept) TransformPool::Get().Give(std::move(m_kept), m_made);
    }

    cmsHTRANSFORM Xf() const { return m_kept ? m_kept->xf.get() : m_once.get(); }
    ColourMemo* Memo() const { return m_kept && m_kept->useMemo ? &m_kept->memo : nullptr; }

private:
    std::unique_ptr<KeptTransform> m_kept;
    bool m_made = false;
    TransformPtr m_once;
};

// The transform between two opened profiles, from the cache folder when it
// holds one for these exact bytes, else built (and kept there when it can be).
TransformPtr BuildOrLoad(cmsHPROFILE in, cmsHPROFILE out, const std::vector<unsigned char>& inBytes,
                         const std::vector<unsigned char>& outBytes, const std::string& cacheDir) {
    const transform_store::Key key{inBytes, outBytes, kFormat, kFormat, kIntent, kFlags};
    cmsHTRANSFORM kept = nullptr;
    const transform_store::Found found = transform_store::Load(cacheDir, key, kept);
    if (found == transform_store::Found::kTransform) return TransformPtr(kept);
    TransformPtr xf(cmsCreateTransform(in, key.inFormat, out, key.outFormat, key.intent, key.flags));
    if (xf && found == transform_store::Found::kNone) transform_store::Save(cacheDir, key, xf.get());
    return xf;
}

// The transform from inPath to outPath.
PageTransform FindTransform(const char* inPath, const char* outPath) {
    std::vector<unsigned char> inBytes, outBytes;
    const bool inRead = ReadProfileBytes(inPath, inBytes);
    const bool outRead = ReadProfileBytes(outPath, outBytes);
    if (inRead && outRead) {
        if (std::unique_ptr<KeptTransform> kept = TransformPool::Get().Take(inBytes, outBytes))
            return PageTransform(std::move(kept), false);
    }

    // Files that cannot be read here are left to Little CMS, which then
    // reports them as it always does.
    ProfilePtr in(inRead ? cmsOpenProfileFromMem(inBytes.data(), static_cast<cmsUInt32Number>(inBytes.size()))
                         : cmsOpenProfileFromFile(inPath, "r"));
    if (!in) {
        LOGE(kLabel, "OpenProfileFromFile %s failed", inPath);
        return PageTransform();
    }
    ProfilePtr out(outRead ? cmsOpenProfileFromMem(outBytes.data(), static_cast<cmsUInt32Number>(outBytes.size()))
                           : cmsOpenProfileFromFile(outPath, "r"));
    if (!out) {
        LOGE(kLabel, "OpenProfileFromFile %s failed", outPath);
        return PageTransform();
    }
    const bool matrixShapers = cmsIsMatrixShaper(in.get()) && cmsIsMatrixShaper(out.get());
    if (!inRead || !outRead) {
        TransformPtr once(cmsCreateTransform(in.get(), kFormat, out.get(), kFormat, kIntent, kFlags));
        if (!once) LOGE(kLabel, "cmsCreateTransform failed");
        return PageTransform(std::move(once));
    }
    // Between two matrix-shaper profiles the transform is quick to build and
    // is not kept in the cache folder.
    const std::string cacheDir = matrixShapers ? std::string() : transform_store::CacheDir();
    TransformPtr xf = BuildOrLoad(in.get(), out.get(), inBytes, outBytes, cacheDir);
    if (!xf) {
        LOGE(kLabel, "cmsCreateTransform failed");
        return PageTransform();
    }
    std::unique_ptr<KeptTransform> kept(new KeptTransform);
    kept->in = std::move(inBytes);
    kept->out = std::move(outBytes);
    kept->xf = std::move(xf);
    kept->useMemo = !matrixShapers;
    return PageTransform(std::move(kept), true);
}

}  // namespace

TransformPoolCounts TransformPoolUse() { return TransformPool::Get().Counts(); }

namespace {

// ---- separable blur ----
//
// The blur runs rows first, then columns of the row-blurred image, each pass
// rounding to bytes as a blurred copy of the image would. Both passes work on
// whole rows of floats so the compiler turns their inner loops into vector
// code: the row pass convolves the row's bytes with taps `bytes` apart (each
// channel on its own), the column pass sums n row-blurred rows kept in a ring.
// Output row y is produced once rows up to y + m have been row-blurred, so it
// can be written back into the image without disturbing rows still to read.
//
// Interior sums add w[k] * v in tap order, which is bit for bit what adding
// lookup-table entries gives; the edges use the table and the renormalised rule.

constexpr size_t kBlock = 16;  // inner loops run over whole blocks of this many floats

inline size_t RoundUpBlock(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// Eight floats or ints in one vector: two SSE registers, or one AVX2
// register in the clones below.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
typedef unsigned char v32b __attribute__((vector_size(32)));
[[maybe_unused]] const v32b kLowBytes = {0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Vectors go by reference: passed by value they would change the calling
// convention between the plain and the AVX2 clones.
inline v8f& Load8(v8f& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
    return v;
}
// sum + 0.5 truncated, at most 255, into eight bytes (sums are never negative).
inline void Round8(const v8f& sum, unsigned char* out) {
    v8i i = __builtin_convertvector(sum + 0.5f, v8i);
    i = i < 255 ? i : 255;
#if defined(__clang__)
    // clang has no __builtin_shuffle; the fuzz build only needs the same bytes.
    for (int k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(i[k]);
#else
    // The low byte of each int, gathered by one byte shuffle.
    const v32b bytes = __builtin_shuffle(reinterpret_cast<const v32b&>(i), kLowBytes);
    std::memcpy(out, &bytes, 8);
#endif
}

// out[i] = w[0] * rows[0][i] + w[1] * rows[1][i] + ... + w[n - 1] * rows[n - 1][i],
// added in tap order, divided by div unless div is 0, rounded by Round8;
// len is a multiple of kBlock. Four sums of eight are kept over all taps.
VORTAN_VECTOR_CLONES
void ConvolveToBytes(unsigned char* __restrict out, const float* const* rows, const float* w, int n, float div,
                     size_t len) {
    size_t i = 0;
    v8f v;
    for (; i + 32 <= len; i += 32) {
        // Written out: loops over the four would keep them in memory.
        const float* r = rows[0] + i;
        v8f a0 = w[0] * Load8(v, r), a1 = w[0] * Load8(v, r + 8);
        v8f a2 = w[0] * Load8(v, r + 16), a3 = w[0] * Load8(v, r + 24);
        for (int k = 1; k < n; ++k) {
            r = rows[k] + i;
            a0 += w[k] * Load8(v, r);
            a1 += w[k] * Load8(v, r + 8);
            a2 += w[k] * Load8(v, r + 16);
            a3 += w[k] * Load8(v, r + 24);
        }
        if (div != 0.0f) {
            a0 /= div;
            a1 /= div;
            a2 /= div;
            a3 /= div;
        }
        Round8(a0, out + i);
        Round8(a1, out + i + 8);
        Round8(a2, out + i + 16);
        Round8(a3, out + i + 24);
    }
    for (; i < len; i += 8) {
        v8f a = w[0] * Load8(v, rows[0] + i);
        for (int k = 1; k < n; ++k) a += w[k] * Load8(v, rows[k] + i);
        if (div != 0.0f) a /= div;
        Round8(a, out + i);
    }
}

// len a multiple of kBlock.
VORTAN_VECTOR_CLONES
void BytesToFloats(float* __restrict dst, const unsigned char* __restrict src, size_t len) {
    for (size_t i = 0; i < len; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j) dst[i + j] = static_cast<float>(src[i + j]);
}

// o moves away from its blur g by amount where they differ by at least
// threshold: d * amount + o in single precision, truncated, clamped.
inline unsigned char SharpenByte(int o, int g, float amount, int threshold) {
    const int d = o - g;
    const int ad = d < 0 ? -d : d;
    // max(0, v) first, so a NaN becomes 0; written as selects to vectorise.
    const float v = std::min(255.0f, std::max(0.0f, static_cast<float>(d) * amount + static_cast<float>(o)));
    return static_cast<unsigned char>(ad >= threshold ? static_cast<int>(v) : o);
}
VORTAN_VECTOR_CLONES
void SharpenRow(unsigned char* __restrict row, const unsigned char* __restrict blurred, float amount, int threshold,
                size_t len) {
    const size_t whole = len / kBlock * kBlock;
    for (size_t i = 0; i < whole; i += kBlock)
        for (size_t j = 0; j < kBlock; ++j)
            row[i + j] = SharpenByte(row[i + j], blurred[i + j], amount, threshold);
    for (size_t i = whole; i < len; ++i) row[i] = SharpenByte(row[i], blurred[i], amount, threshold);
}

// One edge byte of blur_line: only taps inside 0 .. count - 1 count, and the
// result is divided by the sum of their weights.
inline unsigned char BlurEdgeByte(const float* table, const float* kernel, int n,
                                  const unsigned char* src, int r, int count, int bytes, int b) {
    const int m = n / 2;
    float sum = 0.0f;
    float wsum = 0.0f;
    for (int k = 0; k < n; ++k) {
        const int p = r + k - m;
        if (p < 0 || p >= count) continue;
        sum += table[k * 256 + src[p * bytes + b]];
        wsum += kernel[k];
    }
    return ClampToByte(sum / wsum + 0.5f);
}

class SeparableBlur {
public:
    SeparableBlur(const float* kernel, const float* table, int n, unsigned width, unsigned height,
                  int bytes)
        : m_w(kernel), m_table(table), m_n(n), m_m(n / 2), m_width(static_cast<int>(width)),
          m_height(static_cast<int>(height)), m_bytes(bytes),
          m_rowBytes(static_cast<size_t>(width) * bytes), m_padded(RoundUpBlock(m_rowBytes)),
          m_ring(static_cast<size_t>(n) * m_padded, 0.0f), m_src(m_padded + n * bytes + kBlock, 0.0f),
          m_taps(n), m_edgeW(n), m_rowOut(m_padded + static_cast<size_t>(n) * bytes + kBlock, 0),
          m_out(m_padded, 0) {}

    // Blurs img and hands every output row to sink(y, blurred bytes) in
    // order; the sink may overwrite image row y.
    template <class Sink>
    void Run(xImage& img, Sink&& sink) {
        for (int j = 0; j < m_height; ++j) {
            BlurRow(img.GetScanLine(j), Ring(j));
            if (j >= m_m) EmitRow(j - m_m, sink);
        }
        for (int y = std::max(0, m_height - m_m); y < m_height; ++y) EmitRow(y, sink);
    }

private:
    float* Ring(int row) { return m_ring.data() + static_cast<size_t>(row % m_n) * m_padded; }

    // Row pass: row-blurred bytes of one image row, stored as floats.
    void BlurRow(const unsigned char* row, float* dst) {
        const int n = m_n, m = m_m, b = m_bytes;
        const bool hasInterior = m_width >= n;
        if (hasInterior) {
            std::memcpy(m_rowOut.data(), row, m_rowBytes);
            BytesToFloats(m_src.data(), m_rowOut.data(), m_padded);
            // Interior byte i (from m * b) takes taps at i + (k - m) * b.
            const size_t len = RoundUpBlock(static_cast<size_t>(m_width - 2 * m) * b);
            for (int k = 0; k < n; ++k) m_taps[k] = m_src.data() + static_cast<size_t>(k) * b;
            ConvolveToBytes(m_rowOut.data() + static_cast<size_t>(m) * b, m_taps.data(), m_w, n, 0.0f, len);
        }
        // Edges, or the whole row when it is shorter than the kernel.
        const int lead = hasInterior ? m : m_width;
        for (int r = 0; r < lead; ++r)
            for (int c = 0; c < b; ++c) m_rowOut[r * b + c] = BlurEdgeByte(m_table, m_w, n, row, r, m_width, b, c);
        if (hasInterior)
            for (int r = m_width - m; r < m_width; ++r)
                for (int c = 0; c < b; ++c)
                    m_rowOut[r * b + c] = BlurEdgeByte(m_table, m_w, n, row, r, m_width, b, c);
        BytesToFloats(dst, m_rowOut.data(), m_padded);
    }

    // Column pass for output row y from the ring.
    template <class Sink>
    void EmitRow(int y, Sink& sink) {
        const int n = m_n, m = m_m;
        if (m_height >= n && y >= m && y < m_height - m) {
            for (int k = 0; k < n; ++k) m_taps[k] = Ring(y + k - m);
            ConvolveToBytes(m_out.data(), m_taps.data(), m_w, n, 0.0f, m_padded);
        } else {
            // Only the rows inside the image, renormalised by their weights.
            float wsum = 0.0f;
            int count = 0;
            for (int k = 0; k < n; ++k) {
                const int p = y + k - m;
                if (p < 0 || p >= m_height) continue;
                m_taps[count] = Ring(p);
                m_edgeW[count] = m_w[k];
                ++count;
                wsum += m_w[k];
            }
            ConvolveToBytes(m_out.data(), m_taps.data(), m_edgeW.data(), count, wsum, m_padded);
        }
        sink(y, m_out.data());
    }

    const float* m_w;
    const float* m_table;
    const int m_n, m_m, m_width, m_height, m_bytes;
    const size_t m_rowBytes, m_padded;
    std::vector<float> m_ring;           // n row-blurred rows, slot = row % n
    std::vector<float> m_src;            // the current row as floats, with slack for the taps
    std::vector<const float*> m_taps;    // the rows one output row sums
    std::vector<float> m_edgeW;          // their weights at the image's edges
    std::vector<unsigned char> m_rowOut; // row-pass result of one row
    std::vector<unsigned char> m_out;    // column-pass result of one row
};

bool CanBlur(const xImage& img) { return !img.IsEmpty() && (img.GetBpp() == 24 || img.GetBpp() == 8); }

// Builds the kernel and table, blurs and hands the output rows to sink.
template <class Sink>
void RunBlur(xImage& img, float radius, Sink&& sink) {
    float* rawKernel = nullptr;
    const int n = xImage::gen_convolve_matrix(radius, &rawKernel);
    std::unique_ptr<float[]> kernel(rawKernel);
    LOGD(kLabel, "After gen_convolve_matrix");
    std::unique_ptr<float[]> table(xImage::gen_lookup_table(kernel.get(), n));
    LOGD(kLabel, "After gen_lookup_table");
    {
        SeparableBlur blur(kernel.get(), table.get(), n, img.GetWidth(), img.GetHeight(),
                           static_cast<int>(img.GetBpp() / 8));
        blur.Run(img, sink);
        LOGD(kLabel, "After height blur_line");
        LOGD(kLabel, "After GetWidth blur_line");
    }
    kernel.reset();
    table.reset();
    LOGD(kLabel, "After free");
}

}  // namespace

bool xImage::AdjustBrightness(int value) { return ApplyTone(*this, MakeToneTable(value, 0)); }

bool xImage::AdjustContrast(int value) { return ApplyTone(*this, MakeToneTable(0, value)); }

bool xImage::AdjustSaturate(int value) { return FreeImage_AdjustSaturate(value); }

bool xImage::FreeImage_AdjustSaturate(int value) {
    if (IsEmpty() || GetBpp() != 24) return false;
    const double s = value / 100.0;
    for (unsigned y = 0; y < GetHeight(); ++y) {
        unsigned char* p = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < GetWidth(); ++x, p += 3) SaturatePixel(p, s);
    }
    return true;
}

bool xImage::ColorTransform(const char* inProfile, const char* outProfile) {
    if (!inProfile || !outProfile || IsEmpty() || GetBpp() != 24) return false;
    const PageTransform t = FindTransform(inProfile, outProfile);
    if (!t.Xf()) return false;
    // Rows are padded, so each row is transformed on its own, in place (the
    // input and output formats are the same); the bytes after the last pixel
    // end up 0.
    const size_t rowBytes = static_cast<size_t>(GetWidth()) * 3;
    for (unsigned y = 0; y < GetHeight(); ++y) {
        unsigned char* row = GetScanLine(static_cast<int>(y));
        if (ColourMemo* memo = t.Memo())
            memo->TransformRow(t.Xf(), row, GetWidth());
        else
            cmsDoTransform(t.Xf(), row, row, GetWidth());
        std::memset(row + rowBytes, 0, GetPitch() - rowBytes);
    }
    return true;
}

bool xImage::UnsharpMask(float radius, float amount, int threshold) {
    if (!CanBlur(*this)) return false;
    LOGD(kLabel, "Before GaussianBlur");
    // The blurred row y is compared with row y as soon as it is ready, which
    // gives the same bytes as blurring a full copy first.
    const size_t rowBytes = static_cast<size_t>(GetWidth()) * (GetBpp() / 8);
    RunBlur(*this, radius, [&](int y, const unsigned char* blurred) {
        unsigned char* row = GetScanLine(y);
        SharpenRow(row, blurred, amount, threshold, rowBytes);
    });
    LOGD(kLabel, "After GaussianBlur");
    return true;
}

bool xImage::GaussianBlur(float radius) {
    if (!CanBlur(*this)) return false;
    const size_t rowBytes = static_cast<size_t>(GetWidth()) * (GetBpp() / 8);
    RunBlur(*this, radius,
            [&](int y, const unsigned char* blurred) { std::memcpy(GetScanLine(y), blurred, rowBytes); });
    return true;
}

int xImage::gen_convolve_matrix(float radius, float** kernel) {
    const float sigma = std::fabs(radius * 0.5f) + 0.25f;
    const float reach = 2.0f * sigma;
    const float q = sigma * reach;  // 2 sigma^2
    int n = 2 * static_cast<int>(std::ceil(static_cast<double>(reach - 0.5f))) + 1;
    if (n < 1) n = 1;
    const int m = n / 2;
    float* w = new float[n];
    // Each weight averages the Gaussian over 50 samples of its unit interval.
    for (int i = m + 1; i < n; ++i) {
        const float base = static_cast<float>(i - m) - 0.5f;
        float sum = 0.0f;
        for (int j = 1; j <= 50; ++j) {
            const double t = static_cast<double>(base) + 0.02 * j;
            if (t <= reach) sum += static_cast<float>(std::exp(-t * t / q));
        }
        w[i] = sum / 50.0f;
    }
    for (int i = 0; i < m; ++i) w[i] = w[n - 1 - i];
    // The centre is sampled over 0.5 .. 1.5 like its neighbours.
    float centre = 0.0f;
    for (int j = 0; j <= 50; ++j) {
        const double t = 0.5 + 0.02 * j;
        centre += static_cast<float>(std::exp(-t * t / q));
    }
    w[m] = centre / 51.0f;
    float total = 0.0f;
    for (int i = 0; i < n; ++i) total += w[i];
    for (int i = 0; i < n; ++i) w[i] /= total;
    *kernel = w;
    return n;
}

float* xImage::gen_lookup_table(const float* kernel, int length) {
    float* table = new float[static_cast<size_t>(length) * 256];
    for (int k = 0; k < length; ++k)
        for (int v = 0; v < 256; ++v) table[k * 256 + v] = kernel[k] * static_cast<float>(v);
    return table;
}

void xImage::blur_line(const float* table, const float* kernel, int length, const unsigned char* src,
                       unsigned char* dst, int count, int bytes) {
    const int n = length, m = n / 2;
    for (int r = 0; r < count; ++r) {
        const bool interior = count >= n && r >= m && r < count - m;
        for (int b = 0; b < bytes; ++b) {
            if (!interior) {
                dst[r * bytes + b] = BlurEdgeByte(table, kernel, n, src, r, count, bytes, b);
                continue;
            }
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) sum += table[k * 256 + src[(r + k - m) * bytes + b]];
            dst[r * bytes + b] = ClampToByte(sum + 0.5f);
        }
    }
}
