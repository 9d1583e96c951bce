/*
 * Holds one image as a Store (size, depth, 4-byte-aligned rows, palette, optional alpha plane) and
 * implements building it, loading and saving bitmaps, read access, and the geometry and depth
 * changes. Most operations that reshape the image build a new Store through MakeStore and move it
 * into m_image only after the work succeeds, so a rejected call leaves the picture as it was; Load
 * and Create clear it first instead. Rows are always addressed through pitch, as rounded by
 * BytePerLine. Depths below 8 bits are read and written through GetIndex and SetIndex. The alpha
 * plane exists only for 32-bit raster input, and Rotate and FlipVertical move it together with the
 * pixels.
 */
#include "Image/ximage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image/BmpFile.h"
#include "Image/ximage_internal.h"
#include "Log/log4z.h"

static const char kLabel[] = "Image/ximage";

using ximage_detail::GetIndex;
using ximage_detail::SetIndex;

xImage::xImage() = default;
xImage::~xImage() = default;

// The source gets a fresh empty Store rather than keeping a moved-from vector under its old width,
// height and pitch, so its IsEmpty and getters agree afterwards.
xImage::xImage(xImage&& other) noexcept : m_image(std::move(other.m_image)) { other.m_image = Store(); }

xImage& xImage::operator=(xImage&& other) noexcept {
    if (this != &other) {
        m_image = std::move(other.m_image);
        other.m_image = Store();
    }
    return *this;
}

// Copies each caller row into its own 4-byte-aligned row. A 32-bit input splits into a 24-bit
// pixel block and a separate alpha plane of width bytes per row.
xImage::xImage(unsigned char* pixels, unsigned bytesPerLine, unsigned width, unsigned height,
               unsigned bitsPerPixel) {
    if (pixels == nullptr) return;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        return;
    // A line must hold its pixels; anything shorter would make the copy read
    // past the caller's buffer.
    uint64_t rowNeed = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
    if (bytesPerLine < rowNeed) return;
    Store img;
    if (!MakeStore(img, width, height, bitsPerPixel == 32 ? 24 : bitsPerPixel)) return;

    if (bitsPerPixel == 32) {
        img.alpha.resize(static_cast<size_t>(width) * height);
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* src = pixels + static_cast<size_t>(y) * bytesPerLine;
            unsigned char* dst = img.bits.data() + static_cast<size_t>(y) * img.pitch;
            unsigned char* a = img.alpha.data() + static_cast<size_t>(y) * width;
            for (unsigned x = 0; x < width; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                a[x] = src[3];
            }
        }
    } else {
        // The caller's rows and this store's rows may differ in length: width 3 at 8 bits gives
        // bytesPerLine 3 but pitch 4. Copying only the shorter length stays inside both buffers,
        // and the padding MakeStore zeroed stays zero.
        size_t n = std::min<size_t>(img.pitch, bytesPerLine);
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(img.bits.data() + static_cast<size_t>(y) * img.pitch,
                        pixels + static_cast<size_t>(y) * bytesPerLine, n);
    }
    m_image = std::move(img);
}

unsigned xImage::BytePerLine(unsigned width, unsigned bitsPerPixel) {
    // Rounds the row up to whole 32-bit words. Example: width 3 at 24 bits gives (72 + 31) / 8 =
    // 12 bytes; width 10 at 1 bit gives 41 / 8 = 5, masked down to 4.
    return ((width * bitsPerPixel + 31) / 8) & ~3u;
}

bool xImage::MakeStore(Store& out, unsigned width, unsigned height, unsigned bitsPerPixel) {
    // Resetting first means a failed call leaves out empty, which is what Create relies on.
    out = Store();
    // Rounds any depth up to one the class stores: 2 becomes 4, and 16 or 32 become 24.
    unsigned bpp = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24;
    if (!ximage_detail::SizeAllowed(width, height, bpp)) return false;
    out.width = width;
    out.height = height;
    out.bpp = static_cast<uint16_t>(bpp);
    out.pitch = BytePerLine(width, bpp);
    out.bits.assign(static_cast<size_t>(out.pitch) * height, 0);
    if (bpp < 24) {
        unsigned n = 1u << bpp;
        out.palette.resize(n);
        // The ramp spreads the entries evenly from 0 to 255. With 2 entries the step is 255, with
        // 16 it is 17 (entry 15 is 255), and with 256 it is 1.
        unsigned step = 255 / (n - 1);
        for (unsigned i = 0; i < n; ++i) {
            uint8_t v = static_cast<uint8_t>(i * step);
            out.palette[i] = tagXRGBQUAD{v, v, v, 0};
        }
    }
    return true;
}

bool xImage::Create(unsigned width, unsigned height, unsigned bitsPerPixel) {
    // MakeStore's result is not passed on; a failed size leaves m_image empty, which IsEmpty
    // reports.
    MakeStore(m_image, width, height, bitsPerPixel);
    return true;
}

bool xImage::Destory() {
    m_image = Store();
    return true;
}

// ---- files ----

bool xImage::Load(const char* path, ENUM_CXIMAGE_FORMATS format) {
    // A failed load leaves an empty image, never the previous picture, so a
    // caller that goes on without testing the result cannot use stale pixels.
    m_image = Store();
    // A null path fails after the image has already been cleared.
    if (path == nullptr) return false;
    std::vector<unsigned char> data;
    if (!BmpFile::ReadWholeFile(path, data)) {
        LOGD(kLabel, "Load: cannot read %s", path);
        return false;
    }
    BmpPicture pic;
    // Whatever the format code, a bitmap is tried first and PNG after it.
    (void)format;
    // The PNG decoder runs only when the bitmap decoder rejects the data.
    bool ok = BmpFile::Decode(data.data(), data.size(), pic) ||
              BmpFile::DecodePng(data.data(), data.size(), pic);
    if (!ok) {
        LOGD(kLabel, "Load: %s is not a readable image", path);
        return false;
    }
    Store img;
    img.width = pic.width;
    img.height = pic.height;
    img.bpp = static_cast<uint16_t>(pic.bpp);
    // The pitch is recomputed with the same 4-byte rounding the rest of the class uses for rows.
    img.pitch = BytePerLine(pic.width, pic.bpp);
    img.bits = std::move(pic.bits);
    img.palette = std::move(pic.palette);
    m_image = std::move(img);
    return true;
}

namespace {
// Sets the process's file-creation mask for one write and puts it back.
class UmaskScope {
public:
    // A mask of -1 leaves the process umask untouched. Otherwise umask returns the previous mask,
    // which is kept for the destructor.
    explicit UmaskScope(int mask) : m_active(mask != -1) {
        if (m_active) m_old = ::umask(static_cast<mode_t>(mask));
    }
    ~UmaskScope() {
        if (m_active) ::umask(m_old);
    }
    // Copying is disabled so the old mask is restored exactly once.
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    bool m_active;
    mode_t m_old = 0;
};
}  // namespace

bool xImage::Save(const char* path, ENUM_CXIMAGE_FORMATS format, int fileMask) {
    if (path == nullptr || IsEmpty()) return false;
    // PNG and unknown codes are refused here, although Load can read PNG.
    if (format != CXIMAGE_FORMAT_BMP) {
        LOGD(kLabel, "Save: format %d is not written, only bitmaps (1)", static_cast<int>(format));
        return false;
    }
    // The view borrows pointers into m_image, so it is only used while this call runs and the
    // image is unchanged.
    BmpView view{m_image.width, m_image.height, m_image.bpp, m_image.pitch, m_image.bits.data(),
                 m_image.palette.data(), static_cast<unsigned>(m_image.palette.size())};
    // The scope ends when the function returns, after Write, so the mask covers the whole file
    // creation.
    UmaskScope scope(fileMask);
    return BmpFile::Write(path, view);
}

// ---- inspection ----

unsigned char* xImage::GetBits() { return m_image.bits.empty() ? nullptr : m_image.bits.data(); }
const unsigned char* xImage::GetBits() const {
    return m_image.bits.empty() ? nullptr : m_image.bits.data();
}

unsigned char* xImage::GetScanLine(int row) {
    // Negative rows, rows at or past the height, and an empty image all give null.
    if (m_image.bits.empty() || row < 0 || static_cast<unsigned>(row) >= m_image.height) return nullptr;
    return m_image.bits.data() + static_cast<size_t>(row) * m_image.pitch;
}
const unsigned char* xImage::GetScanLine(int row) const {
    if (m_image.bits.empty() || row < 0 || static_cast<unsigned>(row) >= m_image.height) return nullptr;
    return m_image.bits.data() + static_cast<size_t>(row) * m_image.pitch;
}

unsigned xImage::GetWidth() const { return m_image.width; }
unsigned xImage::GetHeight() const { return m_image.height; }
unsigned xImage::GetPitch() const { return m_image.pitch; }
unsigned xImage::GetBpp() const { return m_image.bpp; }
// For stores built by MakeStore, this equals the size of the pixel block.
unsigned xImage::GetDataSize() const { return m_image.pitch * m_image.height; }
bool xImage::IsEmpty() const { return m_image.bits.empty(); }

int xImage::GetColorType() const {
    // Only 8-bit and 1-bit images read the palette; an empty image returns 3 before the palette is
    // touched.
    if (IsEmpty()) return 3;
    if (m_image.bpp == 24) return 2;
    if (m_image.bpp == 1 || m_image.bpp == 8) {
        const tagXRGBQUAD& e = m_image.palette[0];
        // A palette whose entry 0 is black, such as MakeStore's gray ramp, gives 1.
        return (e.blue == 0 && e.green == 0 && e.red == 0) ? 1 : 0;
    }
    return 3;
}

unsigned xImage::GetNumColors() const { return static_cast<unsigned>(m_image.palette.size()); }
tagXRGBQUAD* xImage::GetPalette() { return m_image.palette.empty() ? nullptr : m_image.palette.data(); }
const tagXRGBQUAD* xImage::GetPalette() const {
    return m_image.palette.empty() ? nullptr : m_image.palette.data();
}

void xImage::SetGrayPalette() {
    size_t n = m_image.palette.size();
    // Fewer than 2 entries (a 24-bit image has none) would make the step divide by zero, so
    // nothing changes.
    if (n < 2) return;
    unsigned step = 255 / static_cast<unsigned>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(i * step);
        m_image.palette[i] = tagXRGBQUAD{v, v, v, 0};
    }
}

bool xImage::IsGrayPalette() const {
    size_t n = m_image.palette.size();
    if (n < 2) return false;
    // Uses the same step as SetGrayPalette, so a palette it wrote always passes. A 24-bit image
    // returns false.
    unsigned step = 255 / static_cast<unsigned>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const tagXRGBQUAD& e = m_image.palette[i];
        unsigned v = static_cast<unsigned>(i) * step;
        if (e.blue != v || e.green != v || e.red != v) return false;
    }
    return true;
}

const unsigned char* xImage::GetAlpha() const {
    return m_image.alpha.empty() ? nullptr : m_image.alpha.data();
}

// ---- copies and columns ----

bool xImage::CopyTo(xImage* dst, bool copyPixels) const {
    if (dst == nullptr) return false;
    Store copy;
    // An empty source leaves dst empty. Otherwise dst gets the same size and depth with
    // MakeStore's gray ramp and zeroed pixels, and the pixel bytes are copied over only when
    // copyPixels is set.
    if (!IsEmpty() && MakeStore(copy, m_image.width, m_image.height, m_image.bpp) && copyPixels)
        copy.bits = m_image.bits;
    dst->m_image = std::move(copy);
    return true;
}

bool xImage::GetCol(unsigned char* buffer, unsigned column) const {
    // Only whole-byte depths (8 and 24) are supported. buffer must hold height × bytes-per-pixel
    // bytes; for example, a 24-bit column 5 starts at byte 15 of each row.
    if (buffer == nullptr || IsEmpty() || m_image.bpp < 8 || column >= m_image.width) return false;
    const unsigned b = m_image.bpp / 8;
    const unsigned char* src = m_image.bits.data() + static_cast<size_t>(column) * b;
    for (unsigned y = 0; y < m_image.height; ++y, src += m_image.pitch, buffer += b)
        std::memcpy(buffer, src, b);
    return true;
}

bool xImage::SetCol(const unsigned char* buffer, unsigned column) {
    if (buffer == nullptr || IsEmpty() || m_image.bpp < 8 || column >= m_image.width) return false;
    const unsigned b = m_image.bpp / 8;
    unsigned char* dst = m_image.bits.data() + static_cast<size_t>(column) * b;
    for (unsigned y = 0; y < m_image.height; ++y, dst += m_image.pitch, buffer += b)
        std::memcpy(dst, buffer, b);
    return true;
}

// ---- geometry ----

bool xImage::CenFormat(int width, int height) {
    // Centres the picture on a white canvas of the given size, cropping equally from both sides
    // where the picture is larger.
    if (IsEmpty() || (m_image.bpp != 8 && m_image.bpp != 24)) return false;
    if (width <= 0 || height <= 0) return false;
    Store canvas;
    if (!MakeStore(canvas, static_cast<unsigned>(width), static_cast<unsigned>(height), m_image.bpp))
        return false;
    std::fill(canvas.bits.begin(), canvas.bits.end(), 0xFF);

    // Signed 64-bit values keep the differences below from wrapping when the canvas is smaller
    // than the picture.
    const int64_t W = width, H = height, w = m_image.width, h = m_image.height;
    const int64_t top = std::max<int64_t>(H - h, 0) / 2;
    const int64_t left = std::max<int64_t>(W - w, 0) / 2;
    const int64_t srcTop = std::max<int64_t>(h - H, 0) / 2;
    const int64_t srcLeft = std::max<int64_t>(w - W, 0) / 2;
    // Example: a 100 × 50 picture on an 80 × 60 canvas gives top 5, left 0, srcTop 0, srcLeft 10,
    // 50 rows and 80 pixels per row.
    const int64_t rows = std::min(H - top, h - srcTop);
    const size_t b = m_image.bpp / 8;
    const size_t n = static_cast<size_t>(std::min(W, w)) * b;
    for (int64_t k = 0; k < rows; ++k) {
        const unsigned char* src =
            m_image.bits.data() + static_cast<size_t>(srcTop + k) * m_image.pitch + srcLeft * b;
        unsigned char* dst = canvas.bits.data() + static_cast<size_t>(top + k) * canvas.pitch + left * b;
        std::memcpy(dst, src, n);
    }
    m_image = std::move(canvas);
    return true;
}

namespace {

// Moves every pixel of `src` to `dst` through `map(x, y) -> (dx, dy)`; depth
// decides how a pixel is read and written, outside the pixel loop.
template <class Map>
void MovePixels(const unsigned char* src, unsigned srcPitch, unsigned width, unsigned height,
                unsigned char* dst, unsigned dstPitch, unsigned bpp, Map map) {
    // At 8 bits and above, whole pixel bytes are copied. Below 8 bits, each pixel's index is
    // unpacked from the source row and packed into the target row.
    if (bpp >= 8) {
        const unsigned b = bpp / 8;
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = src + static_cast<size_t>(y) * srcPitch;
            for (unsigned x = 0; x < width; ++x) {
                unsigned dx, dy;
                map(x, y, dx, dy);
                std::memcpy(dst + static_cast<size_t>(dy) * dstPitch + static_cast<size_t>(dx) * b,
                            row + static_cast<size_t>(x) * b, b);
            }
        }
    } else {
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = src + static_cast<size_t>(y) * srcPitch;
            for (unsigned x = 0; x < width; ++x) {
                unsigned dx, dy;
                map(x, y, dx, dy);
                SetIndex(dst + static_cast<size_t>(dy) * dstPitch, dx, bpp, GetIndex(row, x, bpp));
            }
        }
    }
}

}  // namespace

bool xImage::Rotate(double angle) {
    if (IsEmpty()) return false;
    // fmod keeps the sign of angle, so -90 first gives -90, which the addition turns into 270.
    double turn = std::fmod(angle, 360.0);
    if (turn < 0) turn += 360.0;
    if (turn == 0.0) return true;
    // Only right angles are handled; any other angle returns false and changes nothing.
    if (turn != 90.0 && turn != 180.0 && turn != 270.0) return false;

    const unsigned w = m_image.width, h = m_image.height;
    // Quarter turns swap width and height.
    const bool quarter = turn != 180.0;
    Store out;
    if (!MakeStore(out, quarter ? h : w, quarter ? w : h, m_image.bpp)) return false;
    // MakeStore gave a gray ramp, so the original palette is copied over it.
    out.palette = m_image.palette;
    const bool hasAlpha = !m_image.alpha.empty();
    if (hasAlpha) out.alpha.resize(m_image.alpha.size());

    if (turn == 180.0) {
        auto map = [w, h](unsigned x, unsigned y, unsigned& dx, unsigned& dy) {
            dx = w - 1 - x;
            dy = h - 1 - y;
        };
        MovePixels(m_image.bits.data(), m_image.pitch, w, h, out.bits.data(), out.pitch, m_image.bpp, map);
        // The alpha plane has unpadded rows of w bytes, so it is moved as an 8-bit image whose
        // pitch is its width.
        if (hasAlpha) MovePixels(m_image.alpha.data(), w, w, h, out.alpha.data(), w, 8, map);
    } else if (turn == 270.0) {
        // Clockwise with row 0 on top: new (x, y) is old (y, h - 1 - x), so old
        // (x, y) lands at (h - 1 - y, x).
        auto map = [h](unsigned x, unsigned y, unsigned& dx, unsigned& dy) {
            dx = h - 1 - y;
            dy = x;
        };
        MovePixels(m_image.bits.data(), m_image.pitch, w, h, out.bits.data(), out.pitch, m_image.bpp, map);
        // After a quarter turn the alpha rows are h bytes long, matching the new width.
        if (hasAlpha) MovePixels(m_image.alpha.data(), w, w, h, out.alpha.data(), h, 8, map);
    } else {
        // The other way round: new (x, y) is old (w - 1 - y, x).
        auto map = [w](unsigned x, unsigned y, unsigned& dx, unsigned& dy) {
            // Example with w = 4: old (0, 0) lands at (0, 3), so the top-left corner goes to the
            // bottom-left.
            dx = y;
            dy = w - 1 - x;
        };
        MovePixels(m_image.bits.data(), m_image.pitch, w, h, out.bits.data(), out.pitch, m_image.bpp, map);
        if (hasAlpha) MovePixels(m_image.alpha.data(), w, w, h, out.alpha.data(), h, 8, map);
    }
    m_image = std::move(out);
    return true;
}

bool xImage::FlipVertical() {
    if (IsEmpty()) return false;
    const unsigned h = m_image.height;
    // Swaps rows from both ends toward the middle; an odd height leaves the middle row in place.
    for (unsigned y = 0; y < h / 2; ++y) {
        unsigned char* a = GetScanLine(static_cast<int>(y));
        unsigned char* b = GetScanLine(static_cast<int>(h - 1 - y));
        std::swap_ranges(a, a + m_image.pitch, b);
    }
    if (!m_image.alpha.empty()) {
        const size_t w = m_image.width;
        for (unsigned y = 0; y < h / 2; ++y) {
            unsigned char* a = m_image.alpha.data() + y * w;
            unsigned char* b = m_image.alpha.data() + (h - 1 - y) * w;
            std::swap_ranges(a, a + w, b);
        }
    }
    return true;
}

bool xImage::Offset(int dx, int dy) {
    if (IsEmpty() || (m_image.bpp != 8 && m_image.bpp != 24)) return false;
    // Vacated pixels become white (0xFF) when palette entry 0 is black, as with the gray ramp. For
    // 24-bit images and other palettes they become 0.
    PixelBytes bits(m_image.bits.size(), GetColorType() == 1 ? 0xFF : 0x00);
    const int64_t w = m_image.width, h = m_image.height;
    const size_t b = m_image.bpp / 8;
    // These are the destination columns that receive source pixels. Example: width 10 and dx 3
    // give columns 3 to 9 taken from 0 to 6; dx -3 gives columns 0 to 6 taken from 3 to 9.
    const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(w, w + dx);
    const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(h, h + dy);
    // A shift of at least the width in either direction copies nothing, so the whole image becomes
    // background.
    if (x0 < x1) {
        for (int64_t y = y0; y < y1; ++y) {
            const unsigned char* src = m_image.bits.data() + static_cast<size_t>(y - dy) * m_image.pitch;
            unsigned char* dst = bits.data() + static_cast<size_t>(y) * m_image.pitch;
            std::memcpy(dst + x0 * b, src + (x0 - dx) * b, static_cast<size_t>(x1 - x0) * b);
        }
    }
    m_image.bits = std::move(bits);
    return true;
}

bool xImage::ConvertRgbAndBgr() {
    // Only 24-bit stores pass this test. Swapping bytes 0 and 2 twice restores the original, so
    // one call serves both directions.
    if (IsEmpty() || m_image.bpp < 24) return false;
    LOGD(kLabel, "ConvertRgbAndBgr height: %d, width: %d", static_cast<int>(m_image.height),
         static_cast<int>(m_image.width));
    for (unsigned y = 0; y < m_image.height; ++y) {
        unsigned char* p = GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < m_image.width; ++x, p += 3) std::swap(p[0], p[2]);
    }
    return true;
}

bool xImage::To24Bits() {
    if (IsEmpty()) return false;
    if (m_image.bpp == 24) return true;
    Store out;
    if (!MakeStore(out, m_image.width, m_image.height, 24)) return false;
    const unsigned bpp = m_image.bpp;
    const unsigned n = static_cast<unsigned>(m_image.palette.size());
    for (unsigned y = 0; y < m_image.height; ++y) {
        const unsigned char* src = GetScanLine(static_cast<int>(y));
        unsigned char* dst = out.bits.data() + static_cast<size_t>(y) * out.pitch;
        for (unsigned x = 0; x < m_image.width; ++x, dst += 3) {
            unsigned i = GetIndex(src, x, bpp);
            // An index past the palette's end becomes black instead of reading outside the
            // palette.
            tagXRGBQUAD c = i < n ? m_image.palette[i] : tagXRGBQUAD{0, 0, 0, 0};
            dst[0] = c.blue;
            dst[1] = c.green;
            dst[2] = c.red;
        }
    }
    m_image = std::move(out);
    return true;
}

tagXRECT xImage::GetValidRect(bool blackIsBackground) const {
    if (IsEmpty()) return tagXRECT{0, 0, 0, 0};
    const int32_t w = static_cast<int32_t>(m_image.width), h = static_cast<int32_t>(m_image.height);
    // The bounds start inverted so the first content pixel sets all four sides. With no content,
    // the result stays {w - 1, h - 1, 0, 0}.
    tagXRECT r{w - 1, h - 1, 0, 0};
    const unsigned b = m_image.bpp / 8;
    // Depths below 8 bits are not scanned and return the inverted starting bounds.
    if (b == 0) return r;
    const unsigned char bg = blackIsBackground ? 0x00 : 0xFF;
    const size_t rowBytes = static_cast<size_t>(w) * b;
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char* row = GetScanLine(y);
        // A pixel is valid when any of its bytes differs from the background,
        // so the first and last differing bytes give the row's extent.
        size_t first = 0;
        while (first < rowBytes && row[first] == bg) ++first;
        // Rows that are entirely background do not move any bound.
        if (first == rowBytes) continue;
        // The backward search needs no lower limit: row[first] differs from the background, so the
        // search stops at first at the latest.
        size_t last = rowBytes - 1;
        while (row[last] == bg) --last;
        // Dividing byte offsets by the bytes per pixel gives columns; for example, byte 7 of a
        // 24-bit row is pixel 2. Padding bytes past rowBytes are never examined.
        r.left = std::min<int32_t>(r.left, static_cast<int32_t>(first / b));
        r.right = std::max<int32_t>(r.right, static_cast<int32_t>(last / b));
        r.top = std::min(r.top, y);
        r.bottom = std::max(r.bottom, y);
    }
    return r;
}
