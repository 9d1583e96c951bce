// The filter's image in memory: pages, panels and masks.
//
// One pixel block with 4-byte-aligned rows (row 0 first), a palette of 2, 16
// or 256 entries below 24 bits, and an alpha plane kept only for 32-bit raster
// input. 24-bit pixels are blue, green, red; 8-bit images with the gray ramp
// read 0 as black and 255 as white; 1-bit rows hold the leftmost pixel in the
// most significant bit.
#ifndef VORTAN_IMAGE_XIMAGE_H
#define VORTAN_IMAGE_XIMAGE_H

#include <cstdint>
#include <vector>

#include "Image/PixelMemory.h"

// Integer rectangle; right and bottom are inclusive where a caller says so.
struct tagXRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The normalised mask value under which a mask combination keeps a pixel.
enum mask_valid_t {
    MASK_VALID_BLACK = 0,
    MASK_VALID_WHITE = 255,
};

// One palette entry, in the byte order of bitmap files.
struct tagXRGBQUAD {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

// File format codes for Load and Save.
enum ENUM_CXIMAGE_FORMATS {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_PNG = 2,
};

// Interpolation method codes for Resample. The filter uses 6 (windowed sinc)
// and 7 (box, the nearest pixel); every other code samples the nearest pixel.
namespace CxImage {
enum InterpolationMethod {
    IM_NEAREST_NEIGHBOUR = 1,
    IM_LANCZOS = 6,
    IM_BOX = 7,
};
}  // namespace CxImage

class xImage {
public:
    xImage();
    // Copies raster rows (no flipping). Depths 1, 4, 8, 24 and 32 (32 gives a
    // 24-bit image plus the alpha plane). A null pointer, another depth or a
    // bytes-per-line value too small for one row of pixels leaves it empty.
    xImage(unsigned char* pixels, unsigned bytesPerLine, unsigned width, unsigned height,
           unsigned bitsPerPixel);
    ~xImage();

    // Only CopyTo copies; moving hands the pixel block over.
    xImage(const xImage&) = delete;
    xImage& operator=(const xImage&) = delete;
    xImage(xImage&& other) noexcept;
    xImage& operator=(xImage&& other) noexcept;

    // ---- buffer, files and geometry (ximage.cpp) ----

    // New zero-filled image (gray ramp below 24 bits). Always true; test
    // IsEmpty for a failed creation.
    bool Create(unsigned width, unsigned height, unsigned bitsPerPixel);
    bool Destory();

    bool Load(const char* path, ENUM_CXIMAGE_FORMATS format);
    // fileMask != -1 sets the process's umask for the duration of the write.
    bool Save(const char* path, ENUM_CXIMAGE_FORMATS format, int fileMask);

    unsigned char* GetBits();
    const unsigned char* GetBits() const;
    unsigned char* GetScanLine(int row);
    const unsigned char* GetScanLine(int row) const;

    unsigned GetWidth() const;
    unsigned GetHeight() const;
    unsigned GetPitch() const;
    unsigned GetEffWidth() const { return GetPitch(); }
    unsigned GetBpp() const;
    unsigned GetDataSize() const;
    // 0: 1/8-bit, entry 0 not black; 1: 1/8-bit, entry 0 black; 2: 24-bit;
    // 3: anything else (4-bit, empty).
    int GetColorType() const;
    bool IsEmpty() const;

    // Palette: 2, 16 or 256 entries below 24 bits, none at 24 bits.
    unsigned GetNumColors() const;
    tagXRGBQUAD* GetPalette();
    const tagXRGBQUAD* GetPalette() const;
    // Entry i = (i * (255 / (entries - 1))) in blue, green and red.
    void SetGrayPalette();
    // True when every entry equals the gray ramp SetGrayPalette gives.
    bool IsGrayPalette() const;

    // One byte per pixel, rows of `width` bytes; null unless built from
    // 32-bit raster rows.
    const unsigned char* GetAlpha() const;

    bool CopyTo(xImage* dst, bool copyPixels) const;
    bool GetCol(unsigned char* buffer, unsigned column) const;
    bool SetCol(const unsigned char* buffer, unsigned column);

    bool CenFormat(int width, int height);
    bool Rotate(double angle);
    bool FlipVertical();
    bool Resample(unsigned width, unsigned height, CxImage::InterpolationMethod method);
    bool Offset(int dx, int dy);
    bool ConvertRgbAndBgr();
    bool To24Bits();

    static unsigned BytePerLine(unsigned width, unsigned bitsPerPixel);
    tagXRECT GetValidRect(bool blackIsBackground) const;

    // ---- masks (ximage_mask.cpp) ----

    bool CombiMask(xImage* mask, mask_valid_t kept, int radius, unsigned char fill);
    bool EnlargeWhite(int radius, unsigned char value);
    static bool SetNeighborEmpty(unsigned char* buffer, int x, int y, int width, int height,
                                 int radius, int bytesPerPixel, unsigned char fill);
    static bool SetHDirectEmpty(unsigned char* buffer, int x, int y, int width, int height,
                                int radius, int bytesPerPixel, unsigned char fill);
    static bool NearPixel(const unsigned char* buffer, int x, int y, int width, int height,
                          unsigned char value);

    // ---- tone, colour, sharpening, separation, halftoning (ximage_color.cpp, ximage_halftone.cpp) ----
    // Tone: each builds a 256-entry table and maps every colour byte (or the
    // palette, and with the gray ramp the pixel bytes) through it.
    bool AdjustBrightness(int value);
    bool AdjustContrast(int value);
    // 24-bit only; -100 turns pixels into their gray lightness, +100 pushes
    // the channels apart. Gray pixels never change.
    bool AdjustSaturate(int value);
    bool FreeImage_AdjustSaturate(int value);
    // ICC transform (Little CMS, blue-first 8-bit RGB, perceptual) of a
    // 24-bit image from the input profile's space into the output profile's.
    bool ColorTransform(const char* inProfile, const char* outProfile);

    // Sharpening: every byte moves away from its Gaussian blur by amount,
    // where they differ by at least threshold. 8 and 24 bits.
    bool UnsharpMask(float radius, float amount, int threshold);
    // Separable Gaussian blur: rows first, then the columns of the result.
    bool GaussianBlur(float radius);
    // New normalised kernel in *kernel (release with delete[]); returns its
    // odd length.
    static int gen_convolve_matrix(float radius, float** kernel);
    // New table (release with delete[]) of length x 256 products kernel[k] * v.
    static float* gen_lookup_table(const float* kernel, int length);
    // Blurs `count` pixels of `bytes` interleaved channels from src into dst;
    // edge pixels use only the taps inside the line, renormalised.
    static void blur_line(const float* table, const float* kernel, int length,
                          const unsigned char* src, unsigned char* dst, int count, int bytes);

    // Separation of a 24-bit page into 8-bit ink panels (255 = full ink).
    bool ExtractYMC(xImage* yellow, xImage* magenta, xImage* cyan);
    // Black dots where blue, green and red are within the thresholds (0..25,
    // otherwise all 0) and the mask, read as displayed gray, is 0. Taken
    // pixels turn white in the page. Pages below 24 bits use the form below.
    bool ExtractBlack(const xImage* mask, xImage* black, int red, int green, int blue);
    // Black dots where every byte of the pixel is 0 and the mask allows it.
    bool ExtractBlack(const xImage* mask, xImage* black);

    // Two-level result, 1 bit per pixel, bit 1 white: 0 error diffusion,
    // 1 ordered 6 x 6, 2 threshold at 128; other methods change nothing.
    bool Dither(int method);
    // Ordered dither into 8-bit 0/255 with threshold matrix 0..3.
    bool OrderDitherByte(int matrix);
    // 1-bit: gray above level is white.
    bool Thresdhold(unsigned char level);
    // 8-bit: gray above level becomes 255, the rest 0.
    bool Thresdhold8Bits(unsigned char level);
    // Rows' first bytesPerLine bytes (0: the bytes holding the pixels) back
    // to back for `lines` rows (0 or too many: all), optionally inverted.
    bool ExtractValidBytes(std::vector<unsigned char>& out, bool invert, unsigned bytesPerLine,
                           unsigned lines) const;
    // 8-bit gray, (117 B + 601 G + 306 R) >> 10.
    bool ToGray();
    // Negative: colour bytes, gray-ramp pixel bytes, or else the palette.
    bool Invert();
    // ---- end of tone, colour, sharpening, separation, halftoning ----

private:
    // The image store: everything one image holds, replaced as a whole when
    // an operation rebuilds the image.
    struct Store {
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t bpp = 0;
        uint32_t pitch = 0;
        PixelBytes bits;                      // height * pitch
        std::vector<tagXRGBQUAD> palette;     // 2, 16, 256 or none
        std::vector<unsigned char> alpha;     // width * height or none
    };

    // Builds a zero-filled store; false when a side is 0 or the size limit is
    // exceeded. The palette is the gray ramp below 24 bits.
    static bool MakeStore(Store& out, unsigned width, unsigned height, unsigned bitsPerPixel);

    Store m_image;
};

#endif
