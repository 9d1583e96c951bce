/*
 * Reads Windows bitmap and PNG data into a BmpPicture and writes pictures back out as uncompressed
 * bitmap files. BmpFile::Decode runs ParseHeader, which checks every header field and the image
 * size limit before anything is allocated, then ReadPalette for depths up to 8 bits, then the
 * run-length or the uncompressed decoder. Both decoders store rows bottom line first at
 * xImage::BytePerLine pitch, keeping palette indexes and widening 16- and 32-bit pixels to 24-bit.
 * DecodePng has libpng produce the same layout, gray or BGR, and Encode and Write emit a bottom-up
 * BI_RGB file; kMaxExpansion caps compressed input.
 */
#include "Image/BmpFile.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Image/ximage_internal.h"
#include "Log/log4z.h"

// Label passed with each debug log message of this file.
static const char kLabel[] = "Image/ximage";

namespace {

// Compression codes read from the info header; ParseHeader refuses any other code.
const uint32_t kBiRgb = 0;
const uint32_t kBiRle8 = 1;
const uint32_t kBiRle4 = 2;
const uint32_t kBiBitfields = 3;
const uint32_t kBiAlphaBitfields = 6;

// A 12-byte core header has 16-bit sides, a 40-byte info header signed 32-bit ones; longer headers
// are read through their first 40 bytes.
const size_t kFileHeaderBytes = 14;
const uint32_t kCoreHeaderBytes = 12;
const uint32_t kInfoHeaderBytes = 40;

// A compressed picture may not unpack to more than this many bytes per byte of
// file (deflate's own ceiling is about 1032), with a floor for small files, so
// a few bytes claiming a huge picture cannot make us allocate it.
const uint64_t kMaxExpansion = 1032;
// With the floor, a 100-byte file may still unpack to 16 MiB, and a 1 MiB file to at most 1032
// MiB.
const uint64_t kMinCompressedBudget = 16u * 1024u * 1024u;

// Little-endian reads at p; the caller must ensure the bytes exist.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Little-endian writes into a vector already sized to hold them.
void Put16(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    v[at] = static_cast<unsigned char>(x);
    v[at + 1] = static_cast<unsigned char>(x >> 8);
}
void Put32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (8 * i));
}

// RowBytes is what a row's pixels need, FilePitch the same rounded up to 4 bytes as rows lie in
// the file. Width 10 at 4 bits gives 5 and 8, and at 24 bits 30 and 32.
uint64_t RowBytes(uint64_t width, unsigned bpp) { return (width * bpp + 7) / 8; }
uint64_t FilePitch(uint64_t width, unsigned bpp) { return (width * bpp + 31) / 32 * 4; }

// One channel of a BI_BITFIELDS pixel, scaled to 8 bits.
struct Field {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint64_t max = 0;

    // shift is the position of the mask's lowest set bit and max the mask shifted down by it, so
    // 0x03E0 gives shift 5 and max 31. A zero mask leaves max 0, and Get then returns 0.
    explicit Field(uint32_t m) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1u) == 0) ++shift;
        max = mask >> shift;
    }
    unsigned char Get(uint32_t px) const {
        if (max == 0) return 0;
        uint64_t v = (px & mask) >> shift;
        // Scales to 0..255 rounding to nearest: value 16 of a 5-bit channel gives (16 * 255 + 15)
        // / 31 = 132.
        return static_cast<unsigned char>((v * 255 + max / 2) / max);
    }
};

// The facts of a bitmap header, checked before anything is allocated.
struct Header {
    uint64_t width = 0;
    uint64_t height = 0;
    // Set from a negative info-header height; height then holds its magnitude.
    bool topDown = false;
    unsigned bpp = 0;
    uint32_t compression = kBiRgb;
    uint32_t colorsUsed = 0;
    bool core = false;
    uint32_t headerBytes = 0;
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    size_t tableStart = 0;          // first byte after header and masks
    uint32_t dataOffset = 0;
};

// Checks run in order: signature, header size, sides, bit depth, the compression allowed at that
// depth, the size limit, colour masks, then the pixel data offset. Each failure logs its reason
// and returns false with h partly filled.
bool ParseHeader(const unsigned char* d, size_t size, Header& h) {
    if (size < kFileHeaderBytes + kCoreHeaderBytes || d[0] != 'B' || d[1] != 'M') {
        LOGD(kLabel, "bitmap: no 'BM' signature (%zu bytes)", size);
        return false;
    }
    h.dataOffset = U32(d + 10);
    h.headerBytes = U32(d + 14);
    // The header must be 12 bytes, or at least 40 and inside the file, so a 108-byte header needs
    // a file of at least 122 bytes.
    if (h.headerBytes != kCoreHeaderBytes &&
        (h.headerBytes < kInfoHeaderBytes || h.headerBytes > size - kFileHeaderBytes)) {
        LOGD(kLabel, "bitmap: header of %u bytes, 12 or 40 to %zu expected", h.headerBytes,
             size - kFileHeaderBytes);
        return false;
    }
    if (h.headerBytes == kCoreHeaderBytes) {
        h.core = true;
        h.width = U16(d + 18);
        h.height = U16(d + 20);
        h.bpp = U16(d + 24);
    } else {
        int32_t w = static_cast<int32_t>(U32(d + 18));
        int32_t ht = static_cast<int32_t>(U32(d + 22));
        // INT32_MIN is refused as it has no positive counterpart in int32_t.
        if (w <= 0 || ht == 0 || ht == INT32_MIN) {
            LOGD(kLabel, "bitmap: size %d x %d, a positive width and a non-zero height expected", w, ht);
            return false;
        }
        h.width = static_cast<uint64_t>(w);
        h.topDown = ht < 0;
        h.height = h.topDown ? static_cast<uint64_t>(-static_cast<int64_t>(ht)) : static_cast<uint64_t>(ht);
        h.bpp = U16(d + 28);
        h.compression = U32(d + 30);
        h.colorsUsed = U32(d + 46);
    }
    // Only core headers can reach here with a zero side.
    if (h.width == 0 || h.height == 0) {
        LOGD(kLabel, "bitmap: size %llu x %llu, non-zero sides expected",
             static_cast<unsigned long long>(h.width), static_cast<unsigned long long>(h.height));
        return false;
    }
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
        LOGD(kLabel, "bitmap: %u bits per pixel, 1, 4, 8, 16, 24 or 32 expected", h.bpp);
        return false;
    }
    const bool fields = h.compression == kBiBitfields || h.compression == kBiAlphaBitfields;
    // BI_RGB is allowed at every depth, RLE8 only at 8 bits, RLE4 only at 4, and bitfields only at
    // 16 or 32; a run-length picture must be bottom-up.
    const bool ok = h.compression == kBiRgb || (h.compression == kBiRle8 && h.bpp == 8) ||
                    (h.compression == kBiRle4 && h.bpp == 4) || (fields && (h.bpp == 16 || h.bpp == 32));
    if (!ok || (h.topDown && (h.compression == kBiRle8 || h.compression == kBiRle4))) {
        LOGD(kLabel, "bitmap: compression %u at %u bits%s is not readable", h.compression, h.bpp,
             h.topDown ? " top-down" : "");
        return false;
    }
    // Deeper pictures are stored as 24-bit, so the limit is checked at the depth they will be
    // stored at.
    const unsigned outBpp = h.bpp <= 8 ? h.bpp : 24;
    if (h.width > UINT32_MAX || h.height > UINT32_MAX ||
        !ximage_detail::SizeAllowed(static_cast<unsigned>(h.width), static_cast<unsigned>(h.height), outBpp)) {
        LOGD(kLabel, "bitmap: %llu x %llu at %u bits exceeds the image size limit",
             static_cast<unsigned long long>(h.width), static_cast<unsigned long long>(h.height), outBpp);
        return false;
    }

    h.tableStart = kFileHeaderBytes + h.headerBytes;
    // Default masks for BI_RGB pixels, 5-5-5 at 16 bits and 8-8-8 at 32; bitfield pictures replace
    // them below.
    if (h.bpp == 16) {
        h.masks[0] = 0x7C00;
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    } else if (h.bpp == 32) {
        h.masks[0] = 0x00FF0000;
        h.masks[1] = 0x0000FF00;
        h.masks[2] = 0x000000FF;
    }
    if (fields) {
        // The masks follow a plain info header; V4 and V5 headers hold them.
        size_t at = kFileHeaderBytes + kInfoHeaderBytes;
        // The alpha variant has a fourth mask, which only moves tableStart; just red, green and
        // blue are read.
        size_t count = h.compression == kBiAlphaBitfields ? 4 : 3;
        // When the header is too short to contain the masks they follow it, and the table starts
        // after them: a 40-byte header with BI_BITFIELDS gives tableStart 66.
        if (h.headerBytes < kInfoHeaderBytes + 4 * count) {
            if (at + 4 * count > size) {
                LOGD(kLabel, "bitmap: colour masks past the end of the file (%zu bytes)", size);
                return false;
            }
            h.tableStart = at + 4 * count;
        }
        for (int i = 0; i < 3; ++i) h.masks[i] = U32(d + at + 4 * i);
    }
    // Data must start past header, masks and table and inside the file, so the decoders see at
    // least one byte.
    if (h.dataOffset < h.tableStart || h.dataOffset >= size) {
        LOGD(kLabel, "bitmap: pixel data offset %u, %zu to %zu expected", h.dataOffset, h.tableStart, size - 1);
        return false;
    }
    return true;
}

// An 8-bit picture has 256 entries, and each entry takes 3 bytes after a core header and 4
// otherwise. room counts the entries that fit between tableStart and dataOffset. The palette
// always gets all 1 << bpp entries, and those not in the file stay zero, so every index in the
// pixel data has an entry.
bool ReadPalette(const unsigned char* d, const Header& h, std::vector<tagXRGBQUAD>& palette) {
    const size_t entries = size_t{1} << h.bpp;
    const size_t entryBytes = h.core ? 3 : 4;
    const size_t room = (h.dataOffset - h.tableStart) / entryBytes;
    size_t n;
    if (h.colorsUsed != 0) {
        if (h.colorsUsed > entries || h.colorsUsed > room) {
            LOGD(kLabel, "bitmap: palette of %u entries, at most %zu expected before the pixels at %u",
                 h.colorsUsed, std::min(entries, room), h.dataOffset);
            return false;
        }
        n = h.colorsUsed;
    } else {
        // No count given: the full palette, or what lies before the pixels.
        n = std::min(entries, room);
        if (n == 0) {
            LOGD(kLabel, "bitmap: %u-bit picture without a palette", h.bpp);
            return false;
        }
    }
    palette.assign(entries, tagXRGBQUAD{0, 0, 0, 0});
    const unsigned char* p = d + h.tableStart;
    // Takes the first three bytes of each entry; the fourth byte of a 4-byte entry is dropped.
    for (size_t i = 0; i < n; ++i, p += entryBytes) palette[i] = tagXRGBQUAD{p[0], p[1], p[2], 0};
    return true;
}

// Rows at 8 bits or less and at 24 bits are copied as they are. 32-bit pixels with the default
// masks drop their fourth byte, and all other 16- and 32-bit pixels are scaled through Field to
// 24-bit.
bool DecodeUncompressed(const unsigned char* d, size_t size, const Header& h, BmpPicture& out) {
    const uint64_t srcPitch = FilePitch(h.width, h.bpp);
    const uint64_t rowBytes = RowBytes(h.width, h.bpp);
    // The last row's padding may be missing; its pixels may not.
    const uint64_t need = (h.height - 1) * srcPitch + rowBytes;
    if (need > size - h.dataOffset) {
        LOGD(kLabel, "bitmap: %llu bytes of pixels expected at %u, %zu present",
             static_cast<unsigned long long>(need), h.dataOffset, size - h.dataOffset);
        return false;
    }
    // Output rows use xImage::BytePerLine's pitch, so each row is placed separately instead of
    // copying the file's block.
    const size_t pitch = xImage::BytePerLine(out.width, out.bpp);
    out.bits.assign(pitch * out.height, 0);
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    const bool plain32 = h.bpp == 32 && h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 &&
                         h.masks[2] == 0x000000FF;
    for (uint64_t i = 0; i < h.height; ++i) {
        const unsigned char* src = d + h.dataOffset + i * srcPitch;
        // Output row 0 is the bottom line, so a top-down file's first row lands in the last output
        // row.
        const uint64_t y = h.topDown ? h.height - 1 - i : i;
        unsigned char* dst = out.bits.data() + y * pitch;
        if (h.bpp <= 8 || h.bpp == 24) {
            std::memcpy(dst, src, rowBytes);
        } else if (plain32) {
            for (uint64_t x = 0; x < h.width; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        } else {
            const unsigned step = h.bpp / 8;
            for (uint64_t x = 0; x < h.width; ++x, src += step, dst += 3) {
                uint32_t px = h.bpp == 16 ? U16(src) : U32(src);
                // Output order is blue, green, red, matching the byte order of 24-bit bitmap
                // pixels.
                dst[0] = blue.Get(px);
                dst[1] = green.Get(px);
                dst[2] = red.Get(px);
            }
        }
    }
    return true;
}

// The size budget is checked before the allocation, because a few run-length bytes can claim the
// whole picture. Pixels never written keep index 0.
bool DecodeRle(const unsigned char* d, size_t size, const Header& h, BmpPicture& out) {
    const size_t pitch = xImage::BytePerLine(out.width, out.bpp);
    const uint64_t budget = std::max<uint64_t>(kMinCompressedBudget, kMaxExpansion * size);
    if (static_cast<uint64_t>(pitch) * out.height > budget) {
        LOGD(kLabel, "bitmap: %u x %u run-length picture from %zu bytes of file", out.width, out.height, size);
        return false;
    }
    out.bits.assign(pitch * out.height, 0);
    const bool four = h.compression == kBiRle4;
    const unsigned char* p = d + h.dataOffset;
    const unsigned char* end = d + size;
    uint64_t x = 0, y = 0;
    // Pixels past the right edge or above the top are dropped, but x still advances, so the next
    // end-of-line puts decoding back on track.
    auto put = [&](unsigned index) {
        if (x < out.width && y < out.height)
            ximage_detail::SetIndex(out.bits.data() + y * pitch, static_cast<unsigned>(x), out.bpp, index);
        ++x;
    };
    // Decoding ends at the end-of-picture escape, once y passes the last row, or when fewer than
    // two bytes remain; data that ends without the escape is accepted.
    while (end - p >= 2 && y < out.height) {
        const unsigned a = p[0], b = p[1];
        p += 2;
        if (a > 0) {
            // Encoded run: a pixels of b (RLE4: its two nibbles in turn).
            for (unsigned k = 0; k < a; ++k) put(four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
        } else if (b == 0) {
            // Escape 0 ends the line: the next pixel is at the start of the row above.
            x = 0;
            ++y;
        } else if (b == 1) {
            // Escape 1 ends the picture.
            break;
        } else if (b == 2) {
            // Escape 2 is a delta: the next two bytes move right by p[0] pixels and up by p[1]
            // rows.
            if (end - p < 2) {
                LOGD(kLabel, "bitmap: run-length delta cut off at the end of the file");
                return false;
            }
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            // Absolute run of b pixels, padded to a 16-bit boundary.
            size_t bytes = four ? (b + 1) / 2 : b;
            // Five RLE4 pixels take 3 bytes and three RLE8 pixels 3 bytes, and both round up to 4.
            bytes += bytes & 1;
            if (static_cast<size_t>(end - p) < bytes) {
                LOGD(kLabel, "bitmap: run-length literal of %zu bytes cut off at the end of the file", bytes);
                return false;
            }
            for (unsigned k = 0; k < b; ++k)
                put(four ? ((k & 1) ? (p[k / 2] & 0x0F) : (p[k / 2] >> 4)) : p[k]);
            p += bytes;
        }
    }
    return true;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// out is reset first and receives the picture only after every step succeeds, so a failure leaves
// it empty.
bool BmpFile::Decode(const unsigned char* data, size_t size, BmpPicture& out) {
    out = BmpPicture();
    if (data == nullptr) return false;
    Header h;
    if (!ParseHeader(data, size, h)) return false;
    BmpPicture pic;
    pic.width = static_cast<unsigned>(h.width);
    pic.height = static_cast<unsigned>(h.height);
    pic.bpp = h.bpp <= 8 ? h.bpp : 24;
    if (h.bpp <= 8 && !ReadPalette(data, h, pic.palette)) return false;
    const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
    if (!(rle ? DecodeRle(data, size, h, pic) : DecodeUncompressed(data, size, h, pic))) return false;
    out = std::move(pic);
    return true;
}

// The PNG is checked against the size limit and the same expansion budget as run-length bitmaps
// before the pixel buffer is allocated.
bool BmpFile::DecodePng(const unsigned char* data, size_t size, BmpPicture& out) {
    out = BmpPicture();
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) {
        LOGD(kLabel, "png: %s", img.message);
        png_image_free(&img);
        return false;
    }
    const bool colour = (img.format & PNG_FORMAT_FLAG_COLOR) != 0;
    BmpPicture pic;
    pic.width = img.width;
    pic.height = img.height;
    pic.bpp = colour ? 24 : 8;
    const uint64_t budget = std::max<uint64_t>(kMinCompressedBudget, kMaxExpansion * size);
    const size_t pitch = xImage::BytePerLine(pic.width, pic.bpp);
    if (!ximage_detail::SizeAllowed(pic.width, pic.height, pic.bpp) ||
        static_cast<uint64_t>(pitch) * pic.height > budget) {
        LOGD(kLabel, "png: %u x %u from %zu bytes of file is refused", pic.width, pic.height, size);
        png_image_free(&img);
        return false;
    }
    // Neither format has alpha, so libpng blends transparent pixels over the white background
    // given below.
    img.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    pic.bits.assign(pitch * pic.height, 0);
    const png_color white = {255, 255, 255};
    // A negative stride puts the bottom line first, as in a bitmap.
    if (!png_image_finish_read(&img, &white, pic.bits.data(), -static_cast<png_int_32>(pitch), nullptr)) {
        LOGD(kLabel, "png: %s", img.message);
        png_image_free(&img);
        return false;
    }
    // Gray output holds levels rather than indexes, so an identity gray palette makes index i show
    // as level i.
    if (!colour) {
        pic.palette.resize(256);
        for (unsigned i = 0; i < 256; ++i) {
            unsigned char v = static_cast<unsigned char>(i);
            pic.palette[i] = tagXRGBQUAD{v, v, v, 0};
        }
    }
    out = std::move(pic);
    return true;
}

// Only 1, 4, 8 and 24 bits are written. Row y of v.bits becomes row y of the file, bottom line
// first, and bytes past the file pitch are not copied. Palette entries beyond paletteSize, or all
// of them when there is no palette, stay zero.
bool BmpFile::Encode(const BmpView& v, std::vector<unsigned char>& out) {
    out.clear();
    if (v.bits == nullptr || v.width == 0 || v.height == 0 ||
        (v.bpp != 1 && v.bpp != 4 && v.bpp != 8 && v.bpp != 24))
        return false;
    const uint64_t pitch = FilePitch(v.width, v.bpp);
    if (v.pitch < pitch) return false;
    const size_t entries = v.bpp < 24 ? size_t{1} << v.bpp : 0;
    // An 8-bit picture puts its pixels at 14 + 40 + 1024 = 1078.
    const uint64_t offset = kFileHeaderBytes + kInfoHeaderBytes + 4 * entries;
    const uint64_t total = offset + pitch * v.height;
    // The file size field has 32 bits.
    if (total > UINT32_MAX) return false;
    out.assign(static_cast<size_t>(total), 0);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(total));
    Put32(out, 10, static_cast<uint32_t>(offset));
    Put32(out, 14, kInfoHeaderBytes);
    Put32(out, 18, v.width);
    Put32(out, 22, v.height);  // positive: bottom-up, row 0 first
    Put16(out, 26, 1);
    Put16(out, 28, v.bpp);
    Put32(out, 30, kBiRgb);
    Put32(out, 34, static_cast<uint32_t>(pitch * v.height));
    // The full table is always written, so an 8-bit picture says 256 colours and a 24-bit one 0.
    Put32(out, 46, static_cast<uint32_t>(entries));
    for (size_t i = 0; i < entries && v.palette != nullptr && i < v.paletteSize; ++i) {
        size_t at = kFileHeaderBytes + kInfoHeaderBytes + 4 * i;
        out[at] = v.palette[i].blue;
        out[at + 1] = v.palette[i].green;
        out[at + 2] = v.palette[i].red;
    }
    for (unsigned y = 0; y < v.height; ++y)
        std::memcpy(out.data() + offset + y * pitch, v.bits + static_cast<size_t>(y) * v.pitch,
                    static_cast<size_t>(pitch));
    return true;
}

// Buffered bytes may only fail to reach the file at close, so fclose's result counts as part of
// success.
bool BmpFile::Write(const char* path, const BmpView& view) {
    std::vector<unsigned char> bytes;
    if (path == nullptr || !Encode(view, bytes)) return false;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "wb"));
    if (!f) {
        LOGD(kLabel, "bitmap: cannot create %s", path);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    // release hands the FILE over, so the deleter does not close it a second time.
    ok = (std::fclose(f.release()) == 0) && ok;
    if (!ok) LOGD(kLabel, "bitmap: writing %s failed", path);
    return ok;
}

// Only regular files are read, and their size is checked against kMaxFileBytes before the buffer
// is sized. An empty file gives empty data and true.
bool BmpFile::ReadWholeFile(const char* path, std::vector<unsigned char>& data) {
    data.clear();
    if (path == nullptr) return false;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return false;
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        LOGD(kLabel, "%s: %lld bytes, at most %zu read", path, static_cast<long long>(st.st_size), kMaxFileBytes);
        return false;
    }
    data.resize(static_cast<size_t>(st.st_size));
    // A short read leaves data empty rather than partly filled.
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
        data.clear();
        return false;
    }
    return true;
}
