// Mask operations. A diamond of radius r around (x, y) is every pixel at
// city-block distance <= r; it is filled one row span at a time:
//
//          r=2:      . . X . .
//                    . X X X .
//                    X X C X X
//                    . X X X .
//                    . . X . .
#include <algorithm>
#include <cstring>
#include <vector>

#include "Image/ximage.h"

namespace {

// Fills the diamond of radius r around (x, y), clipped to the picture, in a
// picture of `pitch` bytes per row and `bytes` bytes per pixel.
void FillDiamond(unsigned char* bits, size_t pitch, int x, int y, int width, int height, int r, int bytes,
                 unsigned char fill) {
    if (r < 0) return;
    const int y0 = std::max(y - r, 0), y1 = std::min(y + r, height - 1);
    for (int yy = y0; yy <= y1; ++yy) {
        const int reach = r - std::abs(yy - y);
        const int x0 = std::max(x - reach, 0), x1 = std::min(x + reach, width - 1);
        if (x0 > x1) continue;
        std::memset(bits + static_cast<size_t>(yy) * pitch + static_cast<size_t>(x0) * bytes, fill,
                    static_cast<size_t>(x1 - x0 + 1) * bytes);
    }
}

}  // namespace

bool xImage::SetNeighborEmpty(unsigned char* buffer, int x, int y, int width, int height, int radius,
                              int bytesPerPixel, unsigned char fill) {
    if (buffer == nullptr) return false;
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return true;
    FillDiamond(buffer, static_cast<size_t>(width) * bytesPerPixel, x, y, width, height, radius, bytesPerPixel,
                fill);
    return true;
}

bool xImage::SetHDirectEmpty(unsigned char* buffer, int x, int y, int width, int height, int radius,
                             int bytesPerPixel, unsigned char fill) {
    if (buffer == nullptr) return false;
    // A row outside the picture has nothing to fill; writing it would land
    // outside the caller's buffer.
    if (y < 0 || y >= height || bytesPerPixel <= 0) return true;
    const int x0 = std::max(0, x - radius), x1 = std::min(width, x + radius + 1);
    if (x0 < x1)
        std::memset(buffer + (static_cast<size_t>(y) * width + x0) * bytesPerPixel, fill,
                    static_cast<size_t>(x1 - x0) * bytesPerPixel);
    return true;
}

bool xImage::NearPixel(const unsigned char* buffer, int x, int y, int width, int height, unsigned char value) {
    if (buffer == nullptr || x < 0 || y < 0 || x >= width || y >= height) return false;
    const unsigned char other = static_cast<unsigned char>(255 - value);
    auto at = [&](int xx, int yy) { return buffer[static_cast<size_t>(yy) * width + xx]; };
    if (at(x, y) == other) return false;
    return at(x, std::max(y - 1, 0)) == other || at(x, std::min(y + 1, height - 1)) == other ||
           at(std::max(x - 1, 0), y) == other || at(std::min(x + 1, width - 1), y) == other;
}

bool xImage::CombiMask(xImage* mask, mask_valid_t kept, int radius, unsigned char fill) {
    if (mask == nullptr || IsEmpty() || GetBpp() < 8 || mask->IsEmpty() || mask->GetBpp() != 8 ||
        mask->GetWidth() != GetWidth() || mask->GetHeight() != GetHeight())
        return false;
    const int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    const int b = static_cast<int>(GetBpp() / 8);
    const size_t pitch = GetPitch();
    // The mask byte is read as the gray level it shows.
    const unsigned char flip = mask->GetColorType() == 1 ? 0x00 : 0xFF;
    const unsigned char keep = static_cast<unsigned char>(static_cast<unsigned>(kept) & 0xFFu);
    unsigned char* bits = GetBits();
    auto drop = [&](int x, int y) {
        return static_cast<unsigned char>(mask->GetScanLine(y)[x] ^ flip) != keep;
    };

    for (int y = 0; y < h; ++y) {
        const unsigned char* m = mask->GetScanLine(y);
        unsigned char* row = bits + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < w; ++x) {
            if (static_cast<unsigned char>(m[x] ^ flip) == keep) continue;
            std::memset(row + static_cast<size_t>(x) * b, fill, static_cast<size_t>(b));
            if (radius <= 0) continue;
            // A dropped pixel whose four neighbours are all dropped adds nothing
            // to the neighbours' diamonds: every point of its diamond lies one
            // step closer to one of them. Only edge pixels need their diamond.
            const bool inner = (y == 0 || drop(x, y - 1)) && (y == h - 1 || drop(x, y + 1)) &&
                               (x == 0 || drop(x - 1, y)) && (x == w - 1 || drop(x + 1, y)) &&
                               (w > 1 || h > 1);
            if (!inner) FillDiamond(bits, pitch, x, y, w, h, radius, b, fill);
        }
    }
    return true;
}

bool xImage::EnlargeWhite(int radius, unsigned char value) {
    if (IsEmpty() || GetBpp() != 8) return false;
    const int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    const size_t pitch = GetPitch();
    // Every test reads the picture as it was, so regions grow by the radius
    // once and the fills never feed further fills.
    const std::vector<unsigned char> snap(GetBits(), GetBits() + GetDataSize());
    const unsigned char other = static_cast<unsigned char>(255 - value);
    unsigned char* bits = GetBits();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = snap.data() + static_cast<size_t>(y) * pitch;
        const unsigned char* up = snap.data() + static_cast<size_t>(std::max(y - 1, 0)) * pitch;
        const unsigned char* down = snap.data() + static_cast<size_t>(std::min(y + 1, h - 1)) * pitch;
        for (int x = 0; x < w; ++x) {
            if (row[x] == other) continue;
            if (up[x] == other || down[x] == other || row[std::max(x - 1, 0)] == other ||
                row[std::min(x + 1, w - 1)] == other)
                FillDiamond(bits, pitch, x, y, w, h, radius, 1, value);
        }
    }
    return true;
}
