#include "Image/ximage.h"

#include <algorithm>
#include <cstring>

#include "Log/log4z.h"

static const char kLabel[] = "Image/ximage";

// Largest pixel block an image may have, in bytes.
static const float kMaxImageBytes = 268435456.0f;

xImage::xImage() = default;
xImage::~xImage() = default;
xImage::xImage(xImage&& other) noexcept : m_image(std::move(other.m_image)) { other.m_image = Store(); }
xImage& xImage::operator=(xImage&& other) noexcept {
    if (this != &other) {
        m_image = std::move(other.m_image);
        other.m_image = Store();
    }
    return *this;
}

xImage::xImage(unsigned char* pixels, unsigned bytesPerLine, unsigned width, unsigned height,
               unsigned bitsPerPixel) {
    (void)pixels;
    (void)bytesPerLine;
    (void)width;
    (void)height;
    (void)bitsPerPixel;
}

unsigned xImage::BytePerLine(unsigned width, unsigned bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 8) & ~3u;
}

bool xImage::MakeStore(Store& out, unsigned width, unsigned height, unsigned bitsPerPixel) {
    out = Store();
    unsigned bpp = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24;
    if (width == 0 || height == 0) return false;
    float bytes = static_cast<float>(width) * static_cast<float>(height) * static_cast<float>(bpp) / 8.0f;
    if (bytes > kMaxImageBytes) return false;
    out.width = width;
    out.height = height;
    out.bpp = static_cast<uint16_t>(bpp);
    out.pitch = BytePerLine(width, bpp);
    out.bits.assign(static_cast<size_t>(out.pitch) * height, 0);
    if (bpp < 24) {
        unsigned n = 1u << bpp;
        out.palette.resize(n);
        unsigned step = 255 / (n - 1);
        for (unsigned i = 0; i < n; ++i) {
            uint8_t v = static_cast<uint8_t>(i * step);
            out.palette[i] = tagXRGBQUAD{v, v, v, 0};
        }
    }
    return true;
}

bool xImage::Create(unsigned width, unsigned height, unsigned bitsPerPixel) {
    MakeStore(m_image, width, height, bitsPerPixel);
    return true;
}

bool xImage::Destory() {
    m_image = Store();
    return true;
}

bool xImage::Load(const char*, ENUM_CXIMAGE_FORMATS) { return false; }
bool xImage::Save(const char*, ENUM_CXIMAGE_FORMATS, int) { return false; }

unsigned char* xImage::GetBits() { return m_image.bits.empty() ? nullptr : m_image.bits.data(); }
const unsigned char* xImage::GetBits() const { return m_image.bits.empty() ? nullptr : m_image.bits.data(); }
unsigned char* xImage::GetScanLine(int row) {
    if (m_image.bits.empty() || row < 0 || static_cast<unsigned>(row) >= m_image.height) return nullptr;
    return m_image.bits.data() + static_cast<size_t>(row) * m_image.pitch;
}
const unsigned char* xImage::GetScanLine(int row) const {
    return const_cast<xImage*>(this)->GetScanLine(row);
}
unsigned xImage::GetWidth() const { return m_image.width; }
unsigned xImage::GetHeight() const { return m_image.height; }
unsigned xImage::GetPitch() const { return m_image.pitch; }
unsigned xImage::GetBpp() const { return m_image.bpp; }
unsigned xImage::GetDataSize() const { return m_image.pitch * m_image.height; }
bool xImage::IsEmpty() const { return m_image.bits.empty(); }

int xImage::GetColorType() const {
    if (IsEmpty()) return 3;
    if (m_image.bpp == 24) return 2;
    if (m_image.bpp == 1 || m_image.bpp == 8) {
        const tagXRGBQUAD& e = m_image.palette[0];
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
    unsigned step = 255 / static_cast<unsigned>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const tagXRGBQUAD& e = m_image.palette[i];
        unsigned v = static_cast<unsigned>(i) * step;
        if (e.blue != v || e.green != v || e.red != v) return false;
    }
    return true;
}
const unsigned char* xImage::GetAlpha() const { return m_image.alpha.empty() ? nullptr : m_image.alpha.data(); }

bool xImage::CopyTo(xImage*, bool) const { return false; }
bool xImage::GetCol(unsigned char*, unsigned) const { return false; }
bool xImage::SetCol(const unsigned char*, unsigned) { return false; }
bool xImage::CenFormat(int, int) { return false; }
bool xImage::Rotate(double) { return false; }
bool xImage::FlipVertical() { return false; }
bool xImage::Resample(unsigned, unsigned, CxImage::InterpolationMethod) { return true; }
bool xImage::Offset(int, int) { return false; }
bool xImage::ConvertRgbAndBgr() {
    if (m_image.bpp < 24) return false;
    LOGD(kLabel, "ConvertRgbAndBgr height: %d, width: %d", m_image.height, m_image.width);
    return true;
}
bool xImage::To24Bits() { return false; }
tagXRECT xImage::GetValidRect(bool) const { return tagXRECT{0, 0, 0, 0}; }
