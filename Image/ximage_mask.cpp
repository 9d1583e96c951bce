// Mask operations. A diamond of radius r around (x, y) is every pixel at
// city-block distance <= r; it is filled one row span at a time:
//
//          r=2:      . . X . .
//                    . X X X .
//                    X X C X X
//                    . X X X .
//                    . . X . .
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Image/ximage.h"

namespace {

// Fills the union of the diamonds around the centres (xa, y) ... (xb, y) of a
// run on one row, or with `rowOnly` just the union's part on row y. Either is
// one span per row.
struct Filler {
    unsigned char* bits;
    size_t pitch;
    int width, height, r, bytes;
    unsigned char fill;

    // Positions are 64-bit so that any radius a caller passes clips cleanly.
    void Span(long long yy, long long x0, long long x1) const {
        x0 = std::max(x0, 0LL);
        x1 = std::min(x1, static_cast<long long>(width) - 1);
        if (x0 <= x1)
            std::memset(bits + static_cast<size_t>(yy) * pitch + static_cast<size_t>(x0) * bytes, fill,
                        static_cast<size_t>(x1 - x0 + 1) * bytes);
    }
    void Run(int y, int xa, int xb, bool rowOnly) const {
        if (r < 0) return;
        const long long rr = r;
        if (rowOnly) {
            if (y >= 0 && y < height) Span(y, xa - rr, xb + rr);
            return;
        }
        const long long y0 = std::max(y - rr, 0LL), y1 = std::min(y + rr, static_cast<long long>(height) - 1);
        for (long long yy = y0; yy <= y1; ++yy) {
            const long long reach = rr - std::llabs(yy - y);
            Span(yy, xa - reach, xb + reach);
        }
    }
};

// How much of a centre's diamond still has to be drawn, given which centres
// surround it (a diamond is covered by its neighbours' diamonds):
//  - both vertical neighbours are centres too: only its own row, because the
//    rows above and below are covered by the ends of the vertical run;
//  - otherwise: the whole diamond.
// Consecutive centres of one kind on a row are drawn together as one run.
class RunCollector {
public:
    explicit RunCollector(const Filler& f) : m_f(f) {}
    void Add(int y, int x, bool rowOnly) {
        if (m_open && (x != m_end + 1 || rowOnly != m_rowOnly || y != m_y)) Flush();
        if (!m_open) {
            m_open = true;
            m_y = y;
            m_start = x;
            m_rowOnly = rowOnly;
        }
        m_end = x;
    }
    void Flush() {
        if (m_open) m_f.Run(m_y, m_start, m_end, m_rowOnly);
        m_open = false;
    }

private:
    const Filler& m_f;
    bool m_open = false;
    bool m_rowOnly = false;
    int m_y = 0, m_start = 0, m_end = 0;
};

}  // namespace

bool xImage::SetNeighborEmpty(unsigned char* buffer, int x, int y, int width, int height, int radius,
                              int bytesPerPixel, unsigned char fill) {
    if (buffer == nullptr) return false;
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return true;
    const Filler filler{buffer, static_cast<size_t>(width) * bytesPerPixel, width, height, radius, bytesPerPixel,
                        fill};
    filler.Run(y, x, x, false);
    return true;
}

bool xImage::SetHDirectEmpty(unsigned char* buffer, int x, int y, int width, int height, int radius,
                             int bytesPerPixel, unsigned char fill) {
    if (buffer == nullptr) return false;
    // A row outside the picture has nothing to fill; writing it would land
    // outside the caller's buffer.
    if (y < 0 || y >= height || bytesPerPixel <= 0) return true;
    const long long x0 = std::max(0LL, static_cast<long long>(x) - radius);
    const long long x1 = std::min(static_cast<long long>(width), static_cast<long long>(x) + radius + 1);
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
    const Filler filler{GetBits(), pitch, w, h, radius, b, fill};
    RunCollector runs(filler);
    auto dropped = [flip, keep](const unsigned char* m, int x) {
        return static_cast<unsigned char>(m[x] ^ flip) != keep;
    };

    // Every dropped pixel is filled; with a radius, so is every pixel within
    // the radius of one (city-block distance). Only dropped pixels at the
    // edge of their region add anything beyond themselves: a pixel whose four
    // neighbours are all dropped lies inside the spans of its row's run ends.
    for (int y = 0; y < h; ++y) {
        const unsigned char* m = mask->GetScanLine(y);
        const unsigned char* up = y > 0 ? mask->GetScanLine(y - 1) : nullptr;
        const unsigned char* down = y < h - 1 ? mask->GetScanLine(y + 1) : nullptr;
        for (int x = 0; x < w;) {
            if (!dropped(m, x)) {
                ++x;
                continue;
            }
            int xe = x;
            while (xe < w && dropped(m, xe)) ++xe;
            filler.Span(y, x, xe - 1);
            if (radius > 0) {
                for (int xx = x; xx < xe; ++xx) {
                    const bool vertical = up && down && dropped(up, xx) && dropped(down, xx);
                    if (vertical && xx > x && xx < xe - 1) continue;
                    runs.Add(y, xx, vertical);
                }
                runs.Flush();
            }
            x = xe;
        }
    }
    return true;
}

bool xImage::EnlargeWhite(int radius, unsigned char value) {
    if (IsEmpty() || GetBpp() != 8) return false;
    const int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    // Every test reads the picture as it was, so regions grow by the radius
    // once and the fills never feed further fills.
    std::vector<unsigned char> snap(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&snap[static_cast<size_t>(y) * w], GetScanLine(y), w);
    const unsigned char other = static_cast<unsigned char>(255 - value);
    const Filler filler{GetBits(), GetPitch(), w, h, radius, 1, value};
    RunCollector runs(filler);

    // Centres are the pixels NearPixel picks: not `other`, with an `other`
    // among the four neighbours (clamped at the edges). Flags of rows y - 1,
    // y and y + 1 are kept, 0 outside the picture.
    std::vector<unsigned char> flags[3] = {std::vector<unsigned char>(w, 0), std::vector<unsigned char>(w, 0),
                                           std::vector<unsigned char>(w, 0)};
    auto centres = [&](int y, std::vector<unsigned char>& out) {
        if (y >= h) {
            std::fill(out.begin(), out.end(), 0);
            return;
        }
        const unsigned char* row = &snap[static_cast<size_t>(y) * w];
        const unsigned char* up = &snap[static_cast<size_t>(std::max(y - 1, 0)) * w];
        const unsigned char* down = &snap[static_cast<size_t>(std::min(y + 1, h - 1)) * w];
        for (int x = 0; x < w; ++x)
            out[x] = row[x] != other && (up[x] == other || down[x] == other || row[std::max(x - 1, 0)] == other ||
                                         row[std::min(x + 1, w - 1)] == other);
    };
    centres(0, flags[1]);
    for (int y = 0; y < h; ++y) {
        centres(y + 1, flags[2]);
        for (int x = 0; x < w; ++x)
            if (flags[1][x]) runs.Add(y, x, flags[0][x] && flags[2][x]);
        runs.Flush();
        std::swap(flags[0], flags[1]);
        std::swap(flags[1], flags[2]);
    }
    return true;
}
