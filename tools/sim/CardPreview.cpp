/*
 * Turns a decoded command stream into one RGB picture per card side and writes each as a PNG.
 * BuildPreviews walks the commands once, keeping the current card and side, and collects every
 * image command with the area command before it. When the card turns over, leaves, or the stream
 * ends, flush hands that side's panels to Compose. Compose sizes a white canvas from the card
 * family and the finest panel resolution, then Paint scales each panel onto it and Apply mixes it
 * in by its layer. FamilyOfStream sets the card size and whether colour panel rows are read
 * bottom-up.
 */
#include "sim/CardPreview.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace sim {

namespace {

using decoder::CommandKind;
using decoder::DecodedCommand;

// Lets unique_ptr close the output file on every early return in WriteRgbPng.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// The standard card of each family at the resolution its colour panels
// are made at.
struct CardSize {
    unsigned width, height, dpi;
};

// Any family other than the two named gets the direct-to-card size.
CardSize CardSizeOf(CardFamily family) {
    switch (family) {
        case CardFamily::Retransfer:
            return {1324, 2112, 600};
        case CardFamily::Rewritable:
            return {648, 1016, 300};
        default:
            return {656, 1016, 300};
    }
}

// How a panel changes the look of the card.
enum class Layer { Cyan, Magenta, Yellow, Black, Silver, White, Clear };

// Rewritable image data always paints as black. Any other command kind, and any panel name not
// listed here, is left out of the picture.
Layer LayerOf(const DecodedCommand& c) {
    if (c.kind == CommandKind::RWImageData) return Layer::Black;
    if (c.kind != CommandKind::ColorData) return Layer::Clear;
    const std::string& n = c.panel.name;
    if (n == "Yellow") return Layer::Yellow;
    if (n == "Magenta") return Layer::Magenta;
    if (n == "Cyan") return Layer::Cyan;
    if (n == "Black" || n == "BlackPl" || n == "BlackPa" || n == "WrBitMap") return Layer::Black;
    if (n == "Silver") return Layer::Silver;
    if (n == "White") return Layer::White;
    // Overlay, heat seal, fluorescent ink (seen only under UV light),
    // interval and erase bitmaps leave nothing to see.
    return Layer::Clear;
}

// A panel and where its area command put it.
struct Placed {
    // Points into the command vector given to BuildPreviews, which must outlive every Placed.
    const DecodedCommand* cmd;
    unsigned dpi;   // from the area command; 0 without one
    unsigned left;  // first column, from the area command
};

// Example: mode 2 gives 600. Mode 3 or any unlisted mode gives 0, which Paint treats like a panel
// with no area command.
unsigned DpiOfMode(uint8_t mode) {
    // dpi_mode_e: 1 = 300, 2 = 600, 4 = 1200 dpi
    return mode == 1 || mode == 2 || mode == 4 ? 300u * mode : 0u;
}

// Multiplies by keep/255, rounded to nearest. Example: value 200, keep 128 gives (25600 + 127) /
// 255 = 100.
uint8_t Scale(uint8_t value, uint8_t keep) {
    return static_cast<uint8_t>((value * keep + 127) / 255);
}

// Moves value amount/255 of the way to target. The difference may be negative and the division
// truncates toward zero. Example: value 0, target 255, amount 128 gives 128.
uint8_t Towards(uint8_t value, uint8_t target, uint8_t amount) {
    return static_cast<uint8_t>(value + ((target - value) * amount) / 255);
}

// Lays one row of ink amounts onto a row of RGB pixels.
void Apply(Layer layer, const std::vector<uint8_t>& ink, uint8_t* rgb) {
    // ink holds one amount per pixel, and rgb must have room for 3 * n bytes from its start.
    const size_t n = ink.size();
    switch (layer) {
        case Layer::Cyan:
        case Layer::Magenta:
        case Layer::Yellow: {
            // Each subtractive ink takes away its complementary primary.
            const int ch = layer == Layer::Cyan ? 0 : layer == Layer::Magenta ? 1 : 2;
            for (size_t i = 0; i < n; ++i) rgb[i * 3 + ch] = Scale(rgb[i * 3 + ch], 255 - ink[i]);
            break;
        }
        // Black darkens all three channels by the same factor.
        case Layer::Black:
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    rgb[i * 3 + ch] = Scale(rgb[i * 3 + ch], 255 - ink[i]);
            break;
        case Layer::Silver: {
            static const uint8_t kSilver[3] = {192, 196, 204};
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    rgb[i * 3 + ch] = Towards(rgb[i * 3 + ch], kSilver[ch], ink[i]);
            break;
        }
        case Layer::White:
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    rgb[i * 3 + ch] = Towards(rgb[i * 3 + ch], 255, ink[i]);
            break;
        case Layer::Clear:
            break;
    }
}

// Maps a panel onto the side canvas by nearest neighbour, sampling its rows and columns at the
// scale between the panel's resolution and the canvas's. Rows may be read in reverse, and each row
// of ink is mixed in by the panel's layer.
void Paint(SidePreview& side, const Placed& placed, const CardSize& card, bool bottomUp) {
    const DecodedCommand& c = *placed.cmd;
    const decoder::PanelFields& f = c.panel;
    const Layer layer = LayerOf(c);
    if (layer == Layer::Clear || c.pixels.empty() || f.width == 0 || f.height == 0) return;
    // Skips a panel whose pixel data is shorter than rowBytes * height, so that every row read
    // below stays inside the buffer.
    if (c.pixels.size() < static_cast<size_t>(f.rowBytes) * f.height) return;

    // Example: a 300-dpi panel on a 600-dpi side gives scale 2, so each source pixel covers 2 x 2
    // canvas pixels.
    double scale = static_cast<double>(side.dpi) / (placed.dpi ? placed.dpi : card.dpi);
    // Panels sent without an area (the special panels) have one fixed size
    // on every model: they cover the card's width.
    if (!placed.dpi && f.width * scale > side.width)
        scale = static_cast<double>(side.width) / f.width;
    // Only the far edges are clipped to the canvas. A start beyond the canvas makes x0 >= x1 or y0
    // >= y1, and the check below returns.
    const unsigned x0 = static_cast<unsigned>(std::lround(placed.left * scale));
    const unsigned y0 = static_cast<unsigned>(std::lround(f.top * scale));
    const unsigned x1 =
        std::min<unsigned>(side.width, std::lround((placed.left + f.width) * scale));
    const unsigned y1 = std::min<unsigned>(side.height, std::lround((f.top + f.height) * scale));
    if (x0 >= x1 || y0 >= y1) return;

    // Maps each canvas column back to a source column, clamped to width - 1 against rounding. It
    // is built once because every row uses the same columns.
    std::vector<unsigned> column(x1 - x0);
    for (unsigned x = x0; x < x1; ++x)
        column[x - x0] = std::min<unsigned>(f.width - 1, static_cast<unsigned>((x - x0) / scale));
    std::vector<uint8_t> ink(column.size());
    for (unsigned y = y0; y < y1; ++y) {
        unsigned row = std::min<unsigned>(f.height - 1, static_cast<unsigned>((y - y0) / scale));
        // The band's first stored row is its lowest row on the card when the
        // printer lays the card down from its bottom edge.
        if (bottomUp) row = f.height - 1 - row;
        const uint8_t* src = c.pixels.data() + static_cast<size_t>(row) * f.rowBytes;
        // In 1-bit rows, each byte packs 8 pixels with the most significant bit first, and a set
        // bit is full ink. Any other depth is read as one byte per pixel.
        if (f.bitsPerPixel == 1) {
            for (size_t i = 0; i < column.size(); ++i)
                ink[i] = (src[column[i] >> 3] & (0x80 >> (column[i] & 7))) ? 255 : 0;
        } else {
            for (size_t i = 0; i < column.size(); ++i) ink[i] = src[column[i]];
        }
        // Writes row y of the canvas, starting at column x0.
        Apply(layer, ink, &side.rgb[(static_cast<size_t>(y) * side.width + x0) * 3]);
    }
}

// Rewritable bitmaps run from the card's top edge on every model; the
// direct-to-card colour panels from its bottom edge.
bool IsRewritable(const DecodedCommand& c) {
    // Every image kind except ColorData counts as rewritable, as do the two named bitmap panels.
    return c.kind != CommandKind::ColorData || c.panel.name == "WrBitMap" ||
           c.panel.name == "ErBitMap";
}

void Compose(SidePreview& side, const std::vector<Placed>& panels, CardFamily family) {
    const CardSize card = CardSizeOf(family);
    // The finest resolution on the side sets the preview's.
    unsigned dpi = card.dpi;
    // Example: a direct card of 656 x 1016 at 300 dpi with one 600-dpi panel gives a 1312 x 2032
    // canvas at 600 dpi.
    for (const Placed& p : panels) dpi = std::max(dpi, p.dpi);
    side.dpi = dpi;
    side.width = card.width * dpi / card.dpi;
    side.height = card.height * dpi / card.dpi;
    // Starts every pixel white, the bare card.
    side.rgb.assign(static_cast<size_t>(side.width) * side.height * 3, 255);
    for (const Placed& p : panels)
        Paint(side, p, card, family == CardFamily::Direct && !IsRewritable(*p.cmd));
}

bool IsImage(const DecodedCommand& c) {
    return c.kind == CommandKind::ColorData || c.kind == CommandKind::RWImageData ||
           c.kind == CommandKind::RWEraseImageData;
}

}  // namespace

// A CardType command anywhere decides Retransfer at once. Otherwise the stream is Rewritable only
// when it has rewritable image data and no FeedCard. An empty stream is Direct.
CardFamily FamilyOfStream(const std::vector<DecodedCommand>& cmds) {
    bool feed = false, rwImage = false;
    for (const DecodedCommand& c : cmds) {
        if (c.kind == CommandKind::CardType) return CardFamily::Retransfer;
        feed = feed || c.kind == CommandKind::FeedCard;
        rwImage = rwImage || c.kind == CommandKind::RWImageData ||
                  c.kind == CommandKind::RWEraseImageData;
    }
    return !feed && rwImage ? CardFamily::Rewritable : CardFamily::Direct;
}

// Card numbers start at 1 because startCard increments before any preview is made.
std::vector<SidePreview> BuildPreviews(const std::vector<DecodedCommand>& cmds) {
    const CardFamily family = FamilyOfStream(cmds);
    std::vector<SidePreview> previews;
    int card = 0, side = 0;
    bool inCard = false;
    const DecodedCommand* area = nullptr;
    std::vector<Placed> panels;
    // A side with no panels makes no preview. The area is cleared so that it cannot size panels on
    // the next side.
    auto flush = [&]() {
        if (!panels.empty()) {
            SidePreview p;
            p.card = card;
            p.side = side;
            Compose(p, panels, family);
            previews.push_back(std::move(p));
        }
        panels.clear();
        area = nullptr;
    };
    auto startCard = [&]() {
        ++card;
        side = 0;
        inCard = true;
    };
    for (const DecodedCommand& c : cmds) {
        switch (c.kind) {
            case CommandKind::FeedCard:
                // A FeedCard inside an open card does nothing, so one card never counts twice.
                if (!inCard) startCard();
                break;
            case CommandKind::RWCardType:
                if (!inCard) startCard();  // the rewritable printer's card begins with its settings
                break;
            case CommandKind::SetYMC:
            case CommandKind::SetK:
            case CommandKind::SetO:
                // The pointer into cmds stays valid for the whole loop.
                area = &c;
                break;
            case CommandKind::ReverseCard:
                // Mode 0 turns the card over; the other modes belong to the
                // film transfers of blank sides.
                if (c.value == 0) {
                    // Flushing before the side flips keeps the collected panels on the side they
                    // were sent for.
                    flush();
                    side = 1 - side;
                }
                break;
            case CommandKind::OutCard:
            case CommandKind::RWCardOut:
                flush();
                inCard = false;
                break;
            default:
                if (!IsImage(c) || c.pixels.empty()) break;
                // An image sent before any feed opens a card of its own. The area is matched by
                // exact width and height and is kept afterwards, so several panels in a row can
                // share one area command. Otherwise the panel gets dpi 0 and left 0.
                if (!inCard) startCard();
                // An area command gives the size and resolution of the panels
                // that follow it.
                if (area && area->area.width == c.panel.width &&
                    area->area.height == c.panel.height)
                    panels.push_back({&c, DpiOfMode(area->area.dpiMode), area->area.x});
                else
                    panels.push_back({&c, 0, 0});
                break;
        }
    }
    // Catches a side still open when the stream ends without an out-card command.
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
    // On error, libpng jumps back here. The struct is destroyed here, and the file is closed by
    // unique_ptr.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail("libpng failed");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, preview.width, preview.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (preview.dpi) {
        // pHYs counts pixels per metre. Example: 300 dpi gives 300 / 0.0254 = 11811.
        const png_uint_32 ppm = static_cast<png_uint_32>(std::lround(preview.dpi / 0.0254));
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    // Each row is width * 3 bytes, with the top row first.
    for (unsigned y = 0; y < preview.height; ++y)
        png_write_row(
            png, const_cast<png_bytep>(&preview.rgb[static_cast<size_t>(y) * preview.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Checks the stream error before release, and a failed fclose also counts as a failed write.
    const bool written = !ferror(file.get());
    if (fclose(file.release()) != 0 || !written) return fail("write failed");
    return true;
}

// One failed file does not stop the others. err keeps only the last failure. Example: prefix
// "job-", card 2, side 1 gives "job-card2-back.png".
std::vector<std::string> WritePreviews(const std::vector<DecodedCommand>& cmds,
                                       const std::string& prefix, std::string* err) {
    std::vector<std::string> files;
    for (const SidePreview& p : BuildPreviews(cmds)) {
        std::string path =
            prefix + "card" + std::to_string(p.card) + (p.side ? "-back" : "-front") + ".png";
        if (WriteRgbPng(p, path, err)) files.push_back(path);
    }
    return files;
}

}  // namespace sim
