#include "sim/CardPreview.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace sim {

namespace {

using decoder::CommandKind;
using decoder::DecodedCommand;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Ink amount 0..255 of a panel at (x, y) of a width x height preview; the
// panel may have another size (black is often at a higher resolution).
uint8_t InkAt(const DecodedCommand& c, unsigned x, unsigned y, unsigned width, unsigned height) {
    const decoder::PanelFields& p = c.panel;
    if (c.pixels.empty() || p.width == 0 || p.height == 0) return 0;
    unsigned px = static_cast<unsigned>(static_cast<uint64_t>(x) * p.width / width);
    unsigned py = static_cast<unsigned>(static_cast<uint64_t>(y) * p.height / height);
    const uint8_t* row = c.pixels.data() + static_cast<size_t>(py) * p.rowBytes;
    if (p.bitsPerPixel == 1) return (row[px >> 3] & (0x80 >> (px & 7))) ? 255 : 0;
    return row[px];
}

void Compose(SidePreview& side, const std::vector<const DecodedCommand*>& panels) {
    // The colour panels set the size; without them, the first panel.
    const DecodedCommand* sizer = panels.front();
    for (const DecodedCommand* c : panels) {
        const std::string& n = c->panel.name;
        if (n == "Yellow" || n == "Magenta" || n == "Cyan") {
            sizer = c;
            break;
        }
    }
    unsigned w = sizer->panel.width, h = sizer->panel.height;
    side.width = w;
    side.height = h;
    side.rgb.assign(static_cast<size_t>(w) * h * 3, 255);
    for (const DecodedCommand* c : panels) {
        const std::string& n = c->panel.name;
        // Stored rows run from the card's bottom on most models; the preview
        // shows them as stored, which is how the printer lays them down.
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                uint8_t ink = InkAt(*c, x, y, w, h);
                if (!ink) continue;
                uint8_t* px = &side.rgb[(static_cast<size_t>(y) * w + x) * 3];
                auto sub = [&](int ch) { px[ch] = static_cast<uint8_t>(px[ch] * (255 - ink) / 255); };
                if (n == "Cyan") sub(0);
                else if (n == "Magenta") sub(1);
                else if (n == "Yellow") sub(2);
                else if (n == "OverCort" || n == "ErBitMap" || c->kind == CommandKind::RWEraseImageData)
                    continue;  // clear layers: nothing to see
                else
                    sub(0), sub(1), sub(2);  // black and every other dark layer
            }
        }
    }
}

}  // namespace

std::vector<SidePreview> BuildPreviews(const std::vector<DecodedCommand>& cmds) {
    std::vector<SidePreview> previews;
    int card = 0, side = 0;
    bool inCard = false;
    std::vector<const DecodedCommand*> panels;
    auto flush = [&]() {
        if (!panels.empty()) {
            SidePreview p;
            p.card = card;
            p.side = side;
            Compose(p, panels);
            previews.push_back(std::move(p));
        }
        panels.clear();
    };
    for (const DecodedCommand& c : cmds) {
        bool startsCard = c.kind == CommandKind::FeedCard ||
                          (!inCard && (c.kind == CommandKind::RWCardType ||
                                       c.kind == CommandKind::RWImageData ||
                                       c.kind == CommandKind::RWEraseImageData));
        if (startsCard && !inCard) {
            ++card;
            side = 0;
            inCard = true;
        }
        if (c.kind == CommandKind::ReverseCard && c.value == 0) {
            flush();
            side = 1 - side;
        } else if (c.kind == CommandKind::OutCard || c.kind == CommandKind::RWCardOut) {
            flush();
            inCard = false;
        } else if ((c.kind == CommandKind::ColorData || c.kind == CommandKind::RWImageData ||
                    c.kind == CommandKind::RWEraseImageData) && !c.pixels.empty()) {
            if (!inCard) {
                ++card;
                side = 0;
                inCard = true;
            }
            panels.push_back(&c);
        }
    }
    flush();
    return previews;
}

bool WriteRgbPng(const SidePreview& preview, const std::string& path, std::string* err) {
    auto fail = [&](const char* msg) {
        if (err) *err = path + ": " + msg;
        return false;
    };
    if (preview.width == 0 || preview.height == 0) return fail("empty preview");
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) return fail("cannot open for writing");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return fail("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail("libpng failed");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, preview.width, preview.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < preview.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&preview.rgb[static_cast<size_t>(y) * preview.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fflush(file.get()) == 0 || fail("write failed");
}

std::vector<std::string> WritePreviews(const std::vector<DecodedCommand>& cmds,
                                       const std::string& prefix, std::string* err) {
    std::vector<std::string> files;
    for (const SidePreview& p : BuildPreviews(cmds)) {
        std::string path = prefix + "card" + std::to_string(p.card) + (p.side ? "-back" : "-front") + ".png";
        if (WriteRgbPng(p, path, err)) files.push_back(path);
    }
    return files;
}

}  // namespace sim
