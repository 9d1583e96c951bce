// Writes the seed corpus of the fuzz targets:
//   make_corpus <folder>   ->  <folder>/filter, raster, bitmap, mask, decoder, ipp
// Small, valid inputs of every kind each target reads, so that the fuzzers
// start from the formats' structure instead of guessing it.
#include <cups/raster.h>
#include <lzo/lzo1x.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "FuzzTargets.h"
#include "Image/ximage.h"
#include "Image/ximage_internal.h"
#include "Status/StatusHandler.h"
#include "support/Fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::string g_root;

// Every seed lands under <root>/<target>/<name>. Missing folders are created first, and an
// existing file of the same name is truncated and overwritten. If the file cannot be opened, the
// error is printed under the seed's name and the whole run exits with status 1, so a later target
// is never written from a half-made corpus.
void Save(const std::string& target, const std::string& name, const Bytes& data) {
    const std::string dir = g_root + "/" + target;
    std::filesystem::create_directories(dir);
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    if (!f) {
        perror(name.c_str());
        exit(1);
    }
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Copies the text that fixtures::ReadFile returns into a byte vector, so each seed builder can
// append to or rewrite a file it has just produced.
Bytes ReadAll(const std::string& path) {
    std::string s = fixtures::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// ---- filter: small pages, every depth and family --------------------------

fixtures::RasterPage Page(unsigned w, unsigned h, unsigned bpp, unsigned dpi, bool duplex = false) {
    // The page's pixels come from the lambda below, whatever the depth or duplex setting chosen
    // here.
    fixtures::RasterPage p;
    p.width = w;
    p.height = h;
    p.bitsPerPixel = bpp;
    p.xdpi = p.ydpi = dpi;
    p.duplex = duplex;
    // The first two rows of every eight are black bars. Every other sample is a cheap mix of
    // position and channel: for x=1, y=2, c=0 it gives 37+22=59, and for c=1 it gives 139. This
    // gives the image code varied values without any stored picture.
    p.pixel = [](unsigned x, unsigned y, unsigned c) -> uint8_t {
        if (y % 8 < 2) return 0;  // black bars
        return static_cast<uint8_t>((x * 37 + y * 11 + c * 80) & 0xFF);
    };
    return p;
}

// In the default mode, fixtures::WriteRaster writes the page. In any other mode (compressed or
// PWG) the stream is built here from fixtures::HeaderFor, and each row byte is i*y truncated to 8
// bits. Row 0 is therefore all zero, and the pixel lambda of the page is not used.
Bytes Raster(const std::vector<fixtures::RasterPage>& pages, cups_mode_t mode = CUPS_RASTER_WRITE) {
    fixtures::TempDir tmp;
    const std::string path = tmp.file("r.ras");
    if (mode == CUPS_RASTER_WRITE) {
        fixtures::WriteRaster(path, pages);
    } else {
        FILE* f = fopen(path.c_str(), "wb");
        cups_raster_t* ras = cupsRasterOpen(fileno(f), mode);
        for (const auto& page : pages) {
            cups_page_header2_t h = fixtures::HeaderFor(page);
            cupsRasterWriteHeader2(ras, &h);
            std::vector<unsigned char> row(h.cupsBytesPerLine);
            for (unsigned y = 0; y < page.height; ++y) {
                for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>(i * y);
                cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine);
            }
        }
        // The raster stream is closed before the FILE that owns its descriptor, so its last data
        // reaches the file before fclose.
        cupsRasterClose(ras);
        fclose(f);
    }
    // The file is read back while tmp is still alive; the temporary folder goes away only when the
    // function returns.
    return ReadAll(path);
}

// Pairs a PPD keyword's index, as fuzz::OptionIndex reports it, with the chosen value; FilterInput
// takes a list of these pairs.
std::pair<int, int> Opt(const char* keyword, int value) { return {fuzz::OptionIndex(keyword), value}; }

Bytes StatusReply(bool ready) {
    // The reply is kReplyLen zero bytes with three fields filled in. The error code goes
    // big-endian into bytes 24..27 and the warning code into bytes 28..31. For i=0 the shift is
    // 24, so the top byte comes first.
    Bytes r(StatusHandler::kReplyLen, 0);
    const uint32_t error = StatusHandler::kNoError, warning = StatusHandler::kNoWarning;
    for (int i = 0; i < 4; ++i) {
        r[24 + i] = static_cast<uint8_t>(error >> (24 - 8 * i));
        r[28 + i] = static_cast<uint8_t>(warning >> (24 - 8 * i));
    }
    // Byte 39 is the only field that tells a ready reply from a not-ready one.
    r[39] = ready ? 8 : 0;
    return r;
}

// FilterInput takes, in order: the model index, whether the job is two-sided, a ribbon index, the
// option pairs, the raster bytes, and an optional list of printer replies. Each seed's file name
// records the model and ribbon it exercises.
void FilterSeeds() {
    // model indexes: 0 170, 1 171, 2 172, 3 173, 4 174, 5 180, 6 181, 7 190
    Save("filter", "marlo-ymcko-24bit", fuzz::FilterInput(0, false, 4, {}, Raster({Page(24, 32, 24, 300)})));
    Save("filter", "sable-1bit", fuzz::FilterInput(1, false, 4, {Opt("Erase", 5)}, Raster({Page(40, 24, 1, 300)})));
    Save("filter", "pindar-k-8bit-mono",
         fuzz::FilterInput(2, false, 10, {Opt("MonoPrint", 1), Opt("ResolutionMono", 4)},
                           Raster({Page(16, 20, 8, 300)})));
    Save("filter", "ostrel-ymcki-4bit", fuzz::FilterInput(3, false, 7, {}, Raster({Page(20, 20, 4, 300)})));
    Save("filter", "velin-ymcks-duplex",
         fuzz::FilterInput(4, true, 26, {Opt("Rotation", 3), Opt("Sharpening", 5)},
                           Raster({Page(24, 16, 24, 300, true), Page(24, 16, 24, 300, true)})));
    Save("filter", "brask-ymcko-8bit-compressed",
         fuzz::FilterInput(5, false, 4, {Opt("CompressData", 1), Opt("TwiceTrans", 2)},
                           Raster({Page(30, 40, 8, 600)})));
    // One side: the Corvo models print at 600 dpi, four times the work of a
    // 300 dpi card, and brask-ymcko-duplex covers their two-sided cards.
    Save("filter", "fennic-heron-32bit",
         fuzz::FilterInput(6, false, 5, {Opt("SplitRibbon", 1)}, Raster({Page(20, 28, 32, 600)})));
    Save("filter", "tamsin-duplex",
         fuzz::FilterInput(7, true, 4, {Opt("PrintArea", 1), Opt("EraseBack", 6)},
                           Raster({Page(24, 32, 24, 300, true), Page(24, 32, 24, 300, true)})));
    Save("filter", "marlo-v2-compressed-stream",
         fuzz::FilterInput(0, false, 32, {Opt("BrightnessF", 150), Opt("SaturateF", 20)},
                           Raster({Page(33, 17, 24, 300)}, CUPS_RASTER_WRITE_COMPRESSED)));
    Save("filter", "marlo-pwg-stream",
         fuzz::FilterInput(0, false, 0, {Opt("ResolutionColor", 2)},
                           Raster({Page(17, 33, 24, 300)}, CUPS_RASTER_WRITE_PWG)));
    // Enough replies for the whole card (the last two answer the wait for
    // its end), so that the seed prints.
    const std::vector<Bytes> replies = {StatusReply(false), StatusReply(true), Bytes(8, 0x06),
                                        Bytes(8, 0x06), Bytes(8, 0x06), Bytes(8, 0x06),
                                        Bytes(8, 0x06), Bytes(8, 0x06), Bytes(8, 0x06),
                                        Bytes(8, 0x06), StatusReply(true), Bytes(8, 0x06),
                                        StatusReply(true)};
    // This is the only seed given printer replies. The list order matches the order in which the
    // job reads them, so the job gets through the whole card.
    Save("filter", "marlo-bidi",
         fuzz::FilterInput(0, false, 4, {}, Raster({Page(24, 32, 24, 300)}), &replies));
    Save("filter", "marlo-landscape-ymcsk",
         fuzz::FilterInput(0, false, 25, {Opt("BlackVaildR", 20)}, Raster({Page(48, 30, 24, 300)})));
    // One small job for each ribbon class the seeds above do not reach.
    const struct {
        const char* name;
        int model, ribbon;
        bool duplex;
    } ribbons[] = {
        {"marlo-ymckk", 0, 1, false},       {"marlo-ymck-half", 0, 2, false},
        {"marlo-ymcfk-duplex", 0, 6, true}, {"velin-ymcko-half", 4, 13, false},
        {"marlo-ymcs", 0, 24, false},       {"marlo-ymcksi-duplex", 0, 28, true},
        {"pindar-k2-plastic", 2, 35, false}, {"pindar-k3-paper", 2, 36, false},
        {"marlo-s", 0, 39, false},          {"marlo-s2", 0, 40, false},
        {"marlo-w", 0, 41, false},          {"marlo-w2", 0, 42, false},
        {"fennic-heron-ymcko", 6, 4, false}, {"brask-ymcko-duplex", 5, 4, true},
    };
    for (const auto& r : ribbons) {
        // Model indexes 5 and 6 get 600 dpi, matching the Corvo note above; every other model gets
        // 300.
        const unsigned dpi = r.model == 5 || r.model == 6 ? 600 : 300;
        std::vector<fixtures::RasterPage> pages = {Page(20, 24, 24, dpi, r.duplex)};
        // A two-sided job gets a second page for its back side, so both sides are rendered.
        if (r.duplex) pages.push_back(Page(20, 24, 24, dpi, true));
        Save("filter", r.name, fuzz::FilterInput(r.model, r.duplex, r.ribbon, {}, Raster(pages)));
    }
}

// The raster and option target reads the same inputs as the whole job.
void RasterSeeds() {
    // Every seed is copied under the same name, so FilterSeeds must already have run; main keeps
    // that order.
    for (const auto& e : std::filesystem::directory_iterator(g_root + "/filter"))
        Save("raster", e.path().filename().string(), ReadAll(e.path().string()));
}

// The mask target: panel width - 1, height - 1 (below 128) and flags, then a bitmap.
void MaskSeeds() {
    // The prefix varies with the file's position in the folder. The width byte cycles through 15,
    // 31 and 47; the height byte cycles through 23, 31, 39 and 47, all below 128; the flags byte
    // cycles through 0..15. For n=5 the prefix is 47, 31, 5. Directory order is unspecified, so
    // which bitmap gets which prefix can change between runs. BitmapSeeds must run first.
    uint8_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(g_root + "/bitmap")) {
        Bytes b = {static_cast<uint8_t>(15 + 16 * (n % 3)), static_cast<uint8_t>(23 + 8 * (n % 4)),
                   static_cast<uint8_t>(n % 16)};
        const Bytes file = ReadAll(e.path().string());
        b.insert(b.end(), file.begin(), file.end());
        Save("mask", e.path().filename().string(), b);
        ++n;
    }
}

// ---- bitmap: every header, depth and compression the reader takes ---------

void Put(Bytes& b, size_t at, uint32_t v, int bytes) {
    // Writes v little-endian in the given number of bytes, growing the buffer first if needed.
    // Put(b, 0, 0xF800, 4) writes 00 F8 00 00.
    if (b.size() < at + bytes) b.resize(at + bytes);
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap file with the given info header size (12, 40, 108 or 124).
Bytes Bmp(uint32_t headerBytes, int32_t width, int32_t height, unsigned bpp, uint32_t compression,
          const Bytes& table, const Bytes& pixels) {
    // The 14-byte file header is followed by the info header, then the colour table or masks, then
    // the pixels. The pixel offset counts all three leading parts: with a 40-byte header and a
    // 1024-byte table it is 1078.
    Bytes b(14 + headerBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    const uint32_t offset = 14 + headerBytes + static_cast<uint32_t>(table.size());
    Put(b, 2, offset + static_cast<uint32_t>(pixels.size()), 4);
    Put(b, 10, offset, 4);
    Put(b, 14, headerBytes, 4);
    // The 12-byte core header holds width and height in 16 bits and has no compression or
    // image-size fields. Only positive sizes are passed with it.
    if (headerBytes == 12) {
        Put(b, 18, static_cast<uint32_t>(width), 2);
        Put(b, 20, static_cast<uint32_t>(height), 2);
        Put(b, 22, 1, 2);
        Put(b, 24, bpp, 2);
    } else {
        Put(b, 18, static_cast<uint32_t>(width), 4);
        // A negative height is written as its two's complement; in a BMP this marks the rows as
        // stored top-down.
        Put(b, 22, static_cast<uint32_t>(height), 4);
        Put(b, 26, 1, 2);
        Put(b, 28, bpp, 2);
        Put(b, 30, compression, 4);
        Put(b, 34, static_cast<uint32_t>(pixels.size()), 4);
    }
    b.insert(b.end(), table.begin(), table.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Entries are spaced evenly from 0 to 255: with 16 entries, entry 1 is 17 and entry 15 is 255. The
// first three bytes of an entry carry the grey value and any fourth byte is 0. The core header
// uses 3-byte entries and the info headers use 4-byte entries.
Bytes GrayTable(unsigned entries, unsigned entryBytes) {
    Bytes t;
    for (unsigned i = 0; i < entries; ++i) {
        uint8_t v = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        for (unsigned k = 0; k < entryBytes; ++k) t.push_back(k < 3 ? v : 0);
    }
    return t;
}

Bytes Pixels(unsigned width, unsigned height, unsigned bpp) {
    // BMP rows are padded to a multiple of 4 bytes. A width of 7 at 24 bpp is 168 bits, which
    // rounds up to 6 words, or 24 bytes.
    const unsigned pitch = (width * bpp + 31) / 32 * 4;
    Bytes p(static_cast<size_t>(pitch) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 29 + 7);
    return p;
}

// The image is built with xImage and saved as a BMP, then read back. These seeds therefore use the
// exact layout that xImage's own writer produces.
Bytes SavedMask(unsigned w, unsigned h, unsigned bpp) {
    xImage img;
    img.Create(w, h, bpp);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = img.GetScanLine(static_cast<int>(y));
        // The fill runs over the whole pitch, padding bytes included, so every byte of each row is
        // set.
        for (unsigned x = 0; x < img.GetPitch(); ++x) row[x] = static_cast<unsigned char>(x ^ (y * 3));
    }
    fixtures::TempDir tmp;
    img.Save(tmp.file("m.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1);
    return ReadAll(tmp.file("m.bmp"));
}

Bytes Png(unsigned w, unsigned h, int colorType, int depth) {
    fixtures::TempDir tmp;
    const std::string path = tmp.file("p.png");
    FILE* f = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A palette image gets four colours, and a tRNS chunk giving alpha to the first two of them,
    // so the reader's transparency path is reached.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}};
        png_set_PLTE(png, info, pal, 4);
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGB         ? 3
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    // Packed row size, rounded up to whole bytes. For 3 pixels of 16-bit grey it is (3*1*16+7)/8 =
    // 6 bytes.
    const size_t rowBytes = (static_cast<size_t>(w) * channels * depth + 7) / 8;
    std::vector<png_byte> row(rowBytes);
    for (unsigned y = 0; y < h; ++y) {
        for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<png_byte>((i * 13 + y * 7) & 0xFF);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            for (auto& b : row) b &= depth == 8 ? 3 : 0x55;
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return ReadAll(path);
}

void BitmapSeeds() {
    Save("bitmap", "saved-1bit", SavedMask(13, 7, 1));
    Save("bitmap", "saved-4bit", SavedMask(9, 5, 4));
    Save("bitmap", "saved-8bit", SavedMask(11, 6, 8));
    Save("bitmap", "saved-24bit", SavedMask(5, 4, 24));
    Save("bitmap", "core-8bit", Bmp(12, 6, 3, 8, 0, GrayTable(256, 3), Pixels(6, 3, 8)));
    Save("bitmap", "info-topdown-24bit", Bmp(40, 7, -3, 24, 0, {}, Pixels(7, 3, 24)));
    Save("bitmap", "info-16bit", Bmp(40, 5, 3, 16, 0, {}, Pixels(5, 3, 16)));
    Save("bitmap", "info-32bit", Bmp(40, 4, 2, 32, 0, {}, Pixels(4, 2, 32)));
    Bytes masks565;
    Put(masks565, 0, 0xF800, 4);
    Put(masks565, 4, 0x07E0, 4);
    Put(masks565, 8, 0x001F, 4);
    // With compression 3 (bitfields), the three 16-bit colour masks sit right after the 40-byte
    // header, where a colour table would otherwise go.
    Save("bitmap", "bitfields-16bit", Bmp(40, 6, 2, 16, 3, masks565, Pixels(6, 2, 16)));
    Bytes v4(108 - 40, 0);
    Put(v4, 0, 0x00FF0000, 4);
    Put(v4, 4, 0x0000FF00, 4);
    Put(v4, 8, 0x000000FF, 4);
    Put(v4, 12, 0xFF000000, 4);
    Bytes v4File = Bmp(40, 3, 3, 32, 3, {}, Pixels(3, 3, 32));
    // Turn the info header into a V4 header holding the masks.
    v4File.insert(v4File.begin() + 54, v4.begin(), v4.end());
    Put(v4File, 10, 14 + 108, 4);
    Put(v4File, 14, 108, 4);
    Save("bitmap", "v4-bitfields-32bit", v4File);
    // RLE8: a run, an absolute run, a delta, end of line, end of picture.
    Bytes rle8 = {3, 1, 0, 3, 2, 3, 4, 0, 0, 2, 1, 1, 0, 0, 2, 9, 0, 1};
    Save("bitmap", "rle8", Bmp(40, 8, 4, 8, 1, GrayTable(256, 4), rle8));
    Bytes rle4 = {5, 0x1F, 0, 4, 0x23, 0x45, 0, 0, 3, 0x67, 0, 1};
    Save("bitmap", "rle4", Bmp(40, 6, 3, 4, 2, GrayTable(16, 4), rle4));
    Save("bitmap", "png-gray", Png(7, 5, PNG_COLOR_TYPE_GRAY, 8));
    Save("bitmap", "png-gray16", Png(3, 3, PNG_COLOR_TYPE_GRAY, 16));
    Save("bitmap", "png-rgb", Png(6, 4, PNG_COLOR_TYPE_RGB, 8));
    Save("bitmap", "png-rgba", Png(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    Save("bitmap", "png-gray-alpha", Png(5, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8));
    Save("bitmap", "png-palette", Png(9, 3, PNG_COLOR_TYPE_PALETTE, 8));
    Save("bitmap", "png-palette-2bit", Png(9, 3, PNG_COLOR_TYPE_PALETTE, 2));
}

// ---- decoder: commands of both protocol variants --------------------------

Bytes Commands(printer_e model, const std::function<void(CmdHandler&)>& send) {
    // The sink appends every chunk the handler writes and reports all of it as accepted, so out
    // holds exactly the bytes that send produced for this model.
    Bytes out;
    CmdHandler handler(model);
    handler.SetOutputSink([&](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return n;
    });
    handler.SetBackChannel(-1);
    handler.SetReplyTimeouts(0, 0);
    send(handler);
    return out;
}

Bytes Lzo(const Bytes& raw) {
    // lzo_init runs once, through a function-local static, however many times Lzo is called.
    static const bool init = lzo_init() == LZO_E_OK;
    (void)init;
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    // The output buffer allows room for input that does not compress. For the 128-byte panel it is
    // 128+8+67 = 203 bytes. len goes in as the buffer size and comes back as the compressed size,
    // which the buffer is then trimmed to.
    Bytes out(raw.size() + raw.size() / 16 + 67);
    lzo_uint len = out.size();
    lzo1x_1_compress(raw.data(), raw.size(), out.data(), &len, work.data());
    out.resize(len);
    return out;
}

void CardCommands(CmdHandler& h) {
    // The panel is 16x8 bytes: the first 64 are 0 and the rest are 255. Yellow is sent raw;
    // Magenta is sent as the same panel compressed, with the flag set to true.
    Bytes panel(16 * 8);
    for (size_t i = 0; i < panel.size(); ++i) panel[i] = static_cast<uint8_t>(i < 64 ? 0 : 255);
    const Bytes packed = Lzo(panel);
    h.wFeedCard(0);
    h.wCardType(1, 0);
    h.wSetYMC(0, 0, 16, 8, DPI_MODE_300);
    h.wColor("Yellow", 16, 8, 0, RBN_YMCKO, panel.data(), panel.size(), 0, 0, false, 0, 0);
    h.wColor("Magenta", 16, 8, 0, RBN_YMCKO, packed.data(), packed.size(), 0, 0, true, 0, 0);
    h.wSetK(0, 0, 16, 8, DPI_MODE_600);
    h.wColor("Black", 16, 8, 0, RBN_YMCKO, panel.data(), panel.size(), 1, 1, false, 2, 200);
    h.wSetO(0, 0, 16, 8, DPI_MODE_300);
    h.wReverseCard(1);
    h.wTransfer(2);
    h.wOutCard();
    unsigned char status[40];
    // GetStatus takes the buffer size in len, which may change on return.
    unsigned long len = sizeof status;
    h.GetStatus(status, len);
}

void RewritableCommands(CmdHandler& h) {
    const Bytes bitmap(1016, 0x5A);  // 8 pixels a row
    h.wRWEnter();
    h.wRWCardType(2);
    h.wRWCardInput(1);
    h.wRWCardOutput(0);
    h.wRWPrintTemperature(12);
    h.wRWContrast(3);
    h.wRWPrintSpeed(9);
    h.wRWErasingTemperature(15);
    h.wRWLeave();
    h.wRWSerialStart();
    h.wRWSetCardSurface();
    h.wRWImageData(bitmap.data(), static_cast<int>(bitmap.size()));
    h.wRWEraseImageData(bitmap.data(), static_cast<int>(bitmap.size()));
    h.wRWCardOut();
}

// The decoder target reads the variant byte and the flags byte before the command stream.
Bytes WithPrefix(uint8_t variant, uint8_t flags, const Bytes& stream) {
    Bytes b = {variant, flags};
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

void DecoderSeeds() {
    // byte 0: 0 base, 1 Heron, 2 auto; byte 1: 3 = 8-pixel bitmap rows, 4 = check sequence
    Save("decoder", "base-card", WithPrefix(0, 4, Commands(PRINTER_MARLO, CardCommands)));
    Save("decoder", "heron-card", WithPrefix(1, 4, Commands(PRINTER_FENNIC, CardCommands)));
    Save("decoder", "auto-retransfer", WithPrefix(2, 0, Commands(PRINTER_BRASK, CardCommands)));
    Save("decoder", "rewritable", WithPrefix(0, 3, Commands(PRINTER_SABLE, RewritableCommands)));
    // Both command sequences run through one handler, so the card commands and the rewritable
    // commands end up in a single stream.
    Save("decoder", "tamsin-both", WithPrefix(2, 3, Commands(PRINTER_TAMSIN, [](CmdHandler& h) {
                                                     CardCommands(h);
                                                     RewritableCommands(h);
                                                 })));
}

// ---- ipp: records as fuzz_ipp.cpp reads them, every name spelt out.
void IppName(Bytes& b, uint8_t where, const std::string& name) {
    // A name record is: the where byte, 255, a one-byte length, then the name. Names must stay
    // under 256 bytes, since a longer length would wrap in the cast.
    b.insert(b.end(), {where, 255, static_cast<uint8_t>(name.size())});
    b.insert(b.end(), name.begin(), name.end());
}
void IppInt(Bytes& b, int v) {
    // Big-endian, through unsigned, so negative values keep their bit pattern: -20 becomes FF FF
    // FF EC.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> shift));
}
// where: 0 the job, 2 the printer's default; tag: 3 keyword, 4 name
void IppString(Bytes& b, uint8_t where, const std::string& name, const std::string& value, uint8_t tag = 3) {
    IppName(b, where, name);
    // A string value is: the tag, 0, a one-byte length, then the text.
    b.insert(b.end(), {tag, 0, static_cast<uint8_t>(value.size())});
    b.insert(b.end(), value.begin(), value.end());
}
void IppInteger(Bytes& b, uint8_t where, const std::string& name, int v) {
    IppName(b, where, name);
    // An integer value is: 0, 0, then four big-endian bytes.
    b.insert(b.end(), {0, 0});
    IppInt(b, v);
}
void IppBoolean(Bytes& b, uint8_t where, const std::string& name, bool v) {
    IppName(b, where, name);
    b.insert(b.end(), {1, 0, static_cast<uint8_t>(v)});
}
void IppSetting(Bytes& b, const std::string& name, int code) {
    // A setting record uses where byte 3 and is followed directly by its four-byte code, with no
    // tag or length bytes.
    IppName(b, 3, name);
    IppInt(b, code);
}

// This is the write callback for ippWriteIO. It appends each chunk to the Bytes that context
// points to, and reports the whole chunk as written.
ssize_t AppendIpp(void* context, ipp_uchar_t* data, size_t bytes) {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), data, data + bytes);
    return static_cast<ssize_t>(bytes);
}

void IppSeeds() {
    // byte 0: model index (0 Marlo, 1 Sable, 5 Brask, 7 Tamsin) | 8 two-sided | 16 monochrome | 32 IPP message
    Save("ipp", "marlo-defaults", {0});
    Save("ipp", "sable-two-sided", {1 | 8});
    // Flag 8 added to model index 0: a two-sided Marlo job, followed by the records after it.
    Bytes marlo = {0 | 8};
    IppString(marlo, 0, "ribbon-type", "ymcko");
    IppInteger(marlo, 0, "sharpening", 3);
    IppInteger(marlo, 0, "brightness-front", -20);
    IppBoolean(marlo, 0, "colour-management", false);
    IppString(marlo, 2, "halftone", "ordered-dither");
    IppSetting(marlo, "erase-level-back", 230);
    Save("ipp", "marlo-job", marlo);
    // What CUPS sends for "-o ribbon-type=k -o sharpening=5": names.
    Bytes cups = {5 | 16};
    IppString(cups, 0, "ribbon-type", "k", 4);
    IppString(cups, 0, "sharpening", "5", 4);
    IppString(cups, 0, "blank-transfer-back", "after-image");
    Save("ipp", "brask-cups-names", cups);
    Bytes tamsin = {7};
    IppString(tamsin, 0, "print-layers-front", "rewritable-only");
    IppString(tamsin, 0, "erase-area-back", "custom-back-mask");
    IppSetting(tamsin, "horizontal-offset-erasable-front", 55);
    IppSetting(tamsin, "rewritable-card-type", 2);
    Save("ipp", "tamsin-job", tamsin);
    Bytes sable = {1};
    IppString(sable, 0, "erase-area-front", "white-mask");
    IppSetting(sable, "printing-speed", 12);
    IppSetting(sable, "card-input", 1);
    Save("ipp", "sable-job", sable);

    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/ipp/print/card");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "ribbon-type", nullptr, "ymcko");
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "contrast-back", 40);
    ippAddBoolean(request, IPP_TAG_JOB, "split-ribbon", 1);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "card-rotation-default", nullptr, "back");
    Bytes message = {0 | 32};
    // The request's state is set to idle so that ippWriteIO emits the message starting from its
    // header.
    ippSetState(request, IPP_STATE_IDLE);
    // The blocking write puts the whole encoded request after the leading flag byte 0|32.
    ippWriteIO(&message, AppendIpp, 1, nullptr, request);
    ippDelete(request);
    Save("ipp", "marlo-ipp-message", message);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_corpus <folder>\n");
        return 2;
    }
    // Seed order matters: RasterSeeds copies the filter folder and MaskSeeds reads the bitmap
    // folder, so both run only after those folders are written.
    g_root = argv[1];
    FilterSeeds();
    RasterSeeds();
    BitmapSeeds();
    MaskSeeds();
    DecoderSeeds();
    IppSeeds();
    return 0;
}
