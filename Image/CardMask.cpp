#include "Image/CardMask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Image/BmpFile.h"

namespace cardmask {

namespace {

// ISO/IEC 7816-2: contacts C1 to C8 from the left and the top edge.
constexpr double kChipLeftMm = 10.25, kChipRightMm = 19.87;
constexpr double kChipTopMm = 19.23, kChipBottomMm = 28.55;
// The older French position is higher on the card; until it is measured on a
// real card the zone covers 8 to 30 mm from the top (and the ISO position).
constexpr double kAfnorTopMm = 8.0, kAfnorBottomMm = 30.0;
// ISO/IEC 7811: the stripe runs the card's length, from the top edge.
constexpr double kStripeBottomMm = 16.0;

const double kMmPerInch = 25.4;

// First pixel whose centre lies at or after `edge`, clipped to [0, size].
int PixelEdge(double edge, int size) {
    const double px = std::ceil(edge - 0.5);
    return static_cast<int>(std::clamp(px, 0.0, static_cast<double>(size)));
}

// One axis: [from, to) mm to pixels; a card edge runs on to the bitmap's edge.
void Axis(double from, double to, double cardMm, int size, double dpi, int* first, int* end) {
    const double offset = (size - cardMm * dpi / kMmPerInch) / 2.0;
    *first = from <= 0.0 ? 0 : PixelEdge(offset + from * dpi / kMmPerInch, size);
    *end = to >= cardMm ? size : PixelEdge(offset + to * dpi / kMmPerInch, size);
}

MmRect Span(double left, double top, double right, double bottom) {
    return MmRect{left, top, right - left, bottom - top};
}

}  // namespace

const std::vector<Canvas>& Canvases() {
    static const std::vector<Canvas> kCanvases = {
        {656, 1016, 300}, {648, 1016, 300}, {1324, 2112, 600}};
    return kCanvases;
}

bool FindCanvas(const std::string& text, Canvas* canvas) {
    for (const Canvas& c : Canvases()) {
        if (text == std::to_string(c.width) + "x" + std::to_string(c.height)) {
            *canvas = c;
            return true;
        }
    }
    return false;
}

bool ZoneRects(const std::string& name, double chipMarginMm, std::vector<MmRect>* rects) {
    if (!(chipMarginMm >= 0.0)) return false;
    const double m = chipMarginMm;
    if (name == "whole") {
        rects->push_back(Span(0, 0, kCardWidthMm, kCardHeightMm));
    } else if (name == "none") {
    } else if (name == "iso-chip") {
        rects->push_back(
            Span(kChipLeftMm - m, kChipTopMm - m, kChipRightMm + m, kChipBottomMm + m));
    } else if (name == "afnor-chip") {
        rects->push_back(Span(kChipLeftMm - m, std::min(kAfnorTopMm, kChipTopMm - m),
                              kChipRightMm + m, std::max(kAfnorBottomMm, kChipBottomMm + m)));
    } else if (name == "magstripe") {
        rects->push_back(Span(0, 0, kCardWidthMm, kStripeBottomMm));
    } else {
        return false;
    }
    return true;
}

bool ParseRect(const std::string& text, MmRect* rect) {
    double v[4];
    char tail;
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    for (double d : v)
        if (!std::isfinite(d)) return false;
    if (!(v[2] > 0.0) || !(v[3] > 0.0)) return false;
    *rect = MmRect{v[0], v[1], v[2], v[3]};
    return true;
}

PixelBox ToPixels(const MmRect& rect, const Canvas& canvas) {
    // The landscape view: the bitmap's height runs along the card's length.
    PixelBox box{};
    Axis(rect.x, rect.x + rect.w, kCardWidthMm, static_cast<int>(canvas.height), canvas.dpi,
         &box.left, &box.right);
    Axis(rect.y, rect.y + rect.h, kCardHeightMm, static_cast<int>(canvas.width), canvas.dpi,
         &box.top, &box.bottom);
    return box;
}

std::vector<unsigned char> Draw(const std::vector<MmRect>& rects, const Canvas& canvas,
                                bool invert) {
    const unsigned char inside = invert ? 255 : 0, outside = invert ? 0 : 255;
    std::vector<unsigned char> pixels(static_cast<size_t>(canvas.width) * canvas.height, outside);
    for (const MmRect& rect : rects) {
        const PixelBox box = ToPixels(rect, canvas);
        // Landscape (u, v) is stored at column width-1-v of row height-1-u:
        // the quarter turn clockwise, seen through bottom-up rows.
        for (int u = box.left; u < box.right; ++u) {
            unsigned char* row =
                pixels.data() + static_cast<size_t>(canvas.height - 1 - u) * canvas.width;
            for (int v = box.top; v < box.bottom; ++v) row[canvas.width - 1 - v] = inside;
        }
    }
    return pixels;
}

bool WriteMask(const char* path, const std::vector<unsigned char>& pixels, const Canvas& canvas) {
    if (pixels.size() != static_cast<size_t>(canvas.width) * canvas.height) return false;
    const unsigned pitch = (canvas.width + 31) / 32 * 4;
    std::vector<unsigned char> bits(static_cast<size_t>(pitch) * canvas.height, 0);
    for (unsigned y = 0; y < canvas.height; ++y) {
        const unsigned char* src = pixels.data() + static_cast<size_t>(y) * canvas.width;
        unsigned char* dst = bits.data() + static_cast<size_t>(y) * pitch;
        // Palette entry 1 is white; the leftmost pixel is the high bit.
        for (unsigned x = 0; x < canvas.width; ++x)
            if (src[x] >= 128) dst[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    }
    const tagXRGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const BmpView view{canvas.width, canvas.height, 1, pitch, bits.data(), palette, 2};
    return BmpFile::Write(path, view);
}

}  // namespace cardmask
