// Windows bitmap files, read and written without any imaging kit, plus the
// PNG fallback of xImage::Load (through libpng).
//
// Decoded pictures have the bitmap's own row order: row 0 is the picture's
// bottom line, also for files stored top line first. Rows are 4-byte aligned.
#ifndef VORTAN_IMAGE_BMPFILE_H
#define VORTAN_IMAGE_BMPFILE_H

#include <cstddef>
#include <vector>

#include "Image/ximage.h"

// A decoded picture: 1, 4 or 8 bits with 2^bits palette entries, or 24 bits
// (blue, green, red) without a palette.
struct BmpPicture {
    unsigned width = 0;
    unsigned height = 0;
    unsigned bpp = 0;
    PixelBytes bits;                    // height rows of xImage::BytePerLine(width, bpp)
    std::vector<tagXRGBQUAD> palette;
};

// Pixels to write: rows of `pitch` bytes, row 0 first.
struct BmpView {
    unsigned width;
    unsigned height;
    unsigned bpp;  // 1, 4, 8 or 24
    unsigned pitch;
    const unsigned char* bits;
    const tagXRGBQUAD* palette;
    unsigned paletteSize;
};

class BmpFile {
public:
    // Reads 1, 4, 8, 16, 24 and 32-bit files with the core, info, V4 and V5
    // headers, BI_RGB, BI_BITFIELDS, RLE8 and RLE4; 16 and 32 bits become 24.
    // False, after one debug line naming the problem, for anything malformed.
    static bool Decode(const unsigned char* data, size_t size, BmpPicture& out);
    // PNG to 24 bits (colour) or 8-bit gray; transparency is laid on white.
    static bool DecodePng(const unsigned char* data, size_t size, BmpPicture& out);
    // A bottom-up BITMAPINFOHEADER file of 1, 4, 8 or 24 bits.
    static bool Encode(const BmpView& view, std::vector<unsigned char>& out);
    static bool Write(const char* path, const BmpView& view);
    // Reads a whole file of at most kMaxFileBytes.
    static bool ReadWholeFile(const char* path, std::vector<unsigned char>& data);

    static const size_t kMaxFileBytes = 512u * 1024u * 1024u;
};

#endif
