// The image buffer: layout, raster rows, creation, geometry and resampling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "support/Fixtures.h"
#include "support/ImageTestUtil.h"

using imgtest::Coord;
using imgtest::Fill;
using imgtest::PixelDiff;
using imgtest::Px;
using imgtest::SetPx;

namespace {

// ---- pitch and padding ----

struct PitchCase {
    const char* name;
    // Expected row length: width times bpp bits, rounded up to whole bytes and then to a multiple
    // of four; 5 pixels of 24 bits are 15 bytes, padded to 16.
    unsigned width, bpp;
    unsigned pitch;
};
// Printing only the case name keeps gtest messages short; gtest finds this overload by
// argument-dependent lookup in the same namespace as the struct.
void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchTest, RowsStartOnFourByteBoundaries) {
    const PitchCase& c = GetParam();
    // BytePerLine is checked as a static computation first, independent of any allocated image,
    // then against a real image of the same size.
    EXPECT_EQ(xImage::BytePerLine(c.width, c.bpp), c.pitch);
    xImage img;
    img.Create(c.width, 3, c.bpp);
    ASSERT_FALSE(img.IsEmpty());
    EXPECT_EQ(img.GetPitch(), c.pitch);
    EXPECT_EQ(img.GetDataSize(), c.pitch * 3);
    // Row 1 starts exactly one pitch after row 0, so row y begins y pitches into GetBits and the
    // data size is pitch times height.
    EXPECT_EQ(img.GetScanLine(1), img.GetBits() + c.pitch);
}

// More worked rows: 33 one-bit pixels need 5 bytes, padded to 8; 9 four-bit pixels are 36 bits,
// also 5 bytes and so 8; 1016 pixels of 3 bytes give 3048, already a multiple of four.
const PitchCase kPitchCases[] = {
    {"page_24bit_1016", 1016, 24, 3048},
    {"width5_24bit", 5, 24, 16},
    {"width5_8bit", 5, 8, 8},
    {"width4_8bit", 4, 8, 4},
    {"width12_1bit", 12, 1, 4},
    {"width33_1bit", 33, 1, 8},
    {"width9_4bit", 9, 4, 8},
};
// The name generator turns each case's name into the test suffix, so a failure points straight at
// its table row.
INSTANTIATE_TEST_SUITE_P(Image, PitchTest, ::testing::ValuesIn(kPitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- construction from raster rows ----

struct RasterCase {
    const char* name;
    // bytesPerLine is the stride of the caller's source rows, chosen independently of the pitch
    // the image picks for itself.
    unsigned width, height, bpp, bytesPerLine;
    // Whether the constructor is expected to refuse the input and leave the image empty.
    bool empty;
    unsigned pitch;  // of the result
};
void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }

class RasterRowsTest : public ::testing::TestWithParam<RasterCase> {};

// The source buffer is exactly height * bytesPerLine bytes, so the sanitizer
// build catches any read past it.
TEST_P(RasterRowsTest, CopiesEachRowWithinThePitchAndTheLine) {
    const RasterCase& c = GetParam();
    // The buffer is exactly height times bytesPerLine bytes, so reading a row past its source line
    // would go outside the allocation.
    std::unique_ptr<unsigned char[]> src(new unsigned char[static_cast<size_t>(c.height) * c.bytesPerLine]);
    // Each byte is 1 + column + 50 * row, at most 120 here, so rows differ from each other and
    // every copied byte is nonzero, unlike the zero padding.
    for (unsigned i = 0; i < c.height * c.bytesPerLine; ++i)
        src[i] = static_cast<unsigned char>(1 + i % c.bytesPerLine + 50 * (i / c.bytesPerLine));
    // Arguments are source rows, source stride, width, height and depth in bits.
    xImage img(src.get(), c.bytesPerLine, c.width, c.height, c.bpp);
    ASSERT_EQ(img.IsEmpty(), c.empty);
    if (c.empty) {
        EXPECT_EQ(img.GetWidth(), 0u);
        EXPECT_EQ(img.GetBits(), nullptr);
        return;
    }
    ASSERT_EQ(img.GetPitch(), c.pitch);
    // A 32-bit source is split: the first three bytes of each pixel go into a 24-bit plane, and
    // the fourth goes into a separate alpha plane indexed y * width + x, with no row padding.
    if (c.bpp == 32) {
        ASSERT_EQ(img.GetBpp(), 24u);
        ASSERT_NE(img.GetAlpha(), nullptr);
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const unsigned char* s = src.get() + y * c.bytesPerLine + 4 * x;
                EXPECT_EQ(img.GetScanLine(y)[3 * x], s[0]);
                EXPECT_EQ(img.GetScanLine(y)[3 * x + 1], s[1]);
                EXPECT_EQ(img.GetScanLine(y)[3 * x + 2], s[2]);
                EXPECT_EQ(img.GetAlpha()[y * c.width + x], s[3]);
            }
        return;
    }
    EXPECT_EQ(img.GetAlpha(), nullptr);
    // Only min(pitch, bytesPerLine) bytes per row come from the source. With 20-byte lines and
    // pitch 16, the last 4 are cut; with 15-byte lines, byte 15 stays zero.
    const unsigned copied = std::min(c.pitch, c.bytesPerLine);
    for (unsigned y = 0; y < c.height; ++y)
        for (unsigned i = 0; i < c.pitch; ++i) {
            unsigned expect = i < copied ? src[y * c.bytesPerLine + i] : 0;
            ASSERT_EQ(img.GetScanLine(y)[i], expect) << "row " << y << " byte " << i;
        }
}

// Rejected rows: 5 pixels of 24 bits need 15 bytes but lines hold 12; 17 one-bit pixels need 3
// bytes but lines hold 2. Depths 16 and 2 and zero width are refused outright.
const RasterCase kRasterCases[] = {
    {"rows_equal_pitch", 4, 3, 8, 4, false, 4},
    {"rows_longer_than_pitch_are_cut", 5, 3, 24, 20, false, 16},
    {"rows_shorter_than_pitch_end_in_zeros", 5, 3, 24, 15, false, 16},
    {"one_bit_rows", 12, 2, 1, 2, false, 4},
    {"four_bit_rows", 3, 2, 4, 2, false, 4},
    {"32bit_to_24_plus_alpha", 3, 2, 32, 12, false, 12},
    {"32bit_padded_lines", 3, 2, 32, 16, false, 12},
    {"line_shorter_than_pixels_24", 5, 3, 24, 12, true, 0},
    {"line_shorter_than_pixels_32", 5, 3, 32, 16, true, 0},
    {"line_shorter_than_pixels_1", 17, 2, 1, 2, true, 0},
    {"depth_16_unsupported", 4, 2, 16, 8, true, 0},
    {"depth_2_unsupported", 4, 2, 2, 4, true, 0},
    {"zero_width", 0, 2, 8, 4, true, 0},
};
INSTANTIATE_TEST_SUITE_P(Image, RasterRowsTest, ::testing::ValuesIn(kRasterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRaster, NullPixelsLeaveTheImageEmpty) {
    // A null pixel pointer with otherwise valid sizes leaves the image empty, which reports colour
    // type 3 like the other empty results in this file.
    xImage img(nullptr, 12, 4, 4, 24);
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_EQ(img.GetColorType(), 3);
}

TEST(ImageRaster, BelowTwentyFourBitsCarriesTheGrayRamp) {
    std::vector<unsigned char> src(16, 0x55);
    // An 8-bit image built from rows is given a 256-entry gray ramp palette, reported as colour
    // type 1.
    xImage img(src.data(), 4, 4, 4, 8);
    ASSERT_EQ(img.GetNumColors(), 256u);
    EXPECT_TRUE(img.IsGrayPalette());
    EXPECT_EQ(img.GetColorType(), 1);
}

// ---- creation, palette and colour type ----

struct CreateCase {
    const char* name;
    unsigned width, height, bpp;
    unsigned gotBpp;  // 0: empty
    // Expected GetColorType value: the 1-bit and 8-bit gray ramps expect 1, 24-bit images expect 2
    // and empty results expect 3; the inverted-palette test below shows 0.
    int colorType;
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateTest, RaisesTheDepthAndZeroFills) {
    const CreateCase& c = GetParam();
    xImage img;
    // A 9x9 image already exists, so each case also checks that Create discards it, even when the
    // new size is refused.
    img.Create(9, 9, 24);  // a previous picture is released
    // Create returns true even for rows that end empty, so emptiness is checked through the
    // getters, not the return value.
    EXPECT_TRUE(img.Create(c.width, c.height, c.bpp));
    EXPECT_EQ(img.GetColorType(), c.colorType);
    if (c.gotBpp == 0) {
        EXPECT_TRUE(img.IsEmpty());
        EXPECT_EQ(img.GetWidth(), 0u);
        EXPECT_EQ(img.GetHeight(), 0u);
        EXPECT_EQ(img.GetPitch(), 0u);
        EXPECT_EQ(img.GetBpp(), 0u);
        EXPECT_EQ(img.GetDataSize(), 0u);
        EXPECT_EQ(img.GetScanLine(0), nullptr);
        return;
    }
    ASSERT_EQ(img.GetBpp(), c.gotBpp);
    for (unsigned i = 0; i < img.GetDataSize(); ++i) ASSERT_EQ(img.GetBits()[i], 0);
    if (c.gotBpp < 24) {
        // Entries in the palette: 2, 16 or 256 for depths 1, 4 and 8.
        const unsigned n = 1u << c.gotBpp;
        ASSERT_EQ(img.GetNumColors(), n);
        for (unsigned i = 0; i < n; ++i) {
            // The integer step 255 / (n - 1) is 255 for 1 bit, 17 for 4 bits and 1 for 8 bits, so
            // in each of these three ramps the last entry is 255.
            const unsigned v = i * (255 / (n - 1));
            EXPECT_EQ(img.GetPalette()[i].blue, v);
            EXPECT_EQ(img.GetPalette()[i].green, v);
            EXPECT_EQ(img.GetPalette()[i].red, v);
        }
    } else {
        EXPECT_EQ(img.GetPalette(), nullptr);
    }
}

// Requested depths round up to a supported one: 0 and 1 give 1, 2 gives 4, 5 gives 8, 9 and 32
// give 24. The last two rows are over the size the image accepts.
const CreateCase kCreateCases[] = {
    {"bpp0_gives_1", 8, 2, 0, 1, 1},
    {"bpp1", 8, 2, 1, 1, 1},
    {"bpp2_gives_4", 8, 2, 2, 4, 3},
    {"bpp5_gives_8", 8, 2, 5, 8, 1},
    {"bpp9_gives_24", 8, 2, 9, 24, 2},
    {"bpp32_gives_24", 8, 2, 32, 24, 2},
    {"zero_width", 0, 2, 8, 0, 3},
    {"zero_height", 8, 0, 8, 0, 3},
    {"over_size_limit", 16385, 16384, 8, 0, 3},
    {"over_size_limit_24", 65536, 2000, 24, 0, 3},
};
INSTANTIATE_TEST_SUITE_P(Image, CreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageBasics, InvertedPaletteReportsColourTypeZero) {
    xImage img;
    img.Create(4, 4, 8);
    for (unsigned i = 0; i < 256; ++i) {
        unsigned char v = static_cast<unsigned char>(255 - i);
        // Entry i holds gray 255 - i, a descending ramp, which gives colour type 0.
        img.GetPalette()[i] = tagXRGBQUAD{v, v, v, 0};
    }
    EXPECT_EQ(img.GetColorType(), 0);
    EXPECT_FALSE(img.IsGrayPalette());
    // SetGrayPalette writes the ascending ramp back, and the type returns to 1.
    img.SetGrayPalette();
    EXPECT_EQ(img.GetColorType(), 1);
}

TEST(ImageBasics, ScanLinesStopAtTheHeight) {
    xImage img;
    img.Create(5, 3, 8);
    EXPECT_EQ(img.GetScanLine(0), img.GetBits());
    // Width 5 at 8 bits has pitch 8, so row 2 begins 16 bytes in.
    EXPECT_EQ(img.GetScanLine(2), img.GetBits() + 16);
    // Row indices outside 0 to height - 1, including negative ones, give null rather than a
    // pointer.
    EXPECT_EQ(img.GetScanLine(3), nullptr);
    EXPECT_EQ(img.GetScanLine(-1), nullptr);
}

TEST(ImageBasics, OperationsOnAnEmptyImage) {
    xImage img;
    // On an empty image the geometry and conversion calls report false, and GetCol reads nothing.
    EXPECT_FALSE(img.Rotate(180));
    EXPECT_FALSE(img.FlipVertical());
    EXPECT_FALSE(img.Offset(1, 1));
    EXPECT_FALSE(img.CenFormat(8, 8));
    EXPECT_FALSE(img.ConvertRgbAndBgr());
    EXPECT_FALSE(img.To24Bits());
    unsigned char buf[4];
    EXPECT_FALSE(img.GetCol(buf, 0));
    // Resample and CopyTo report success on an empty image. The copy empties the 3x3 destination
    // rather than keeping its old pixels.
    EXPECT_TRUE(img.Resample(4, 4, CxImage::IM_BOX));
    EXPECT_TRUE(img.IsEmpty());
    xImage copy;
    copy.Create(3, 3, 8);
    EXPECT_TRUE(img.CopyTo(&copy, true));
    EXPECT_TRUE(copy.IsEmpty());
    // The valid rect of an empty image is all zeros, unlike the (width - 1, height - 1, 0, 0)
    // result of a blank non-empty image.
    tagXRECT r = img.GetValidRect(true);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    // Destory, spelled as declared, succeeds even when nothing is held.
    EXPECT_TRUE(img.Destory());
}

TEST(ImageBasics, MovingHandsThePixelsOver) {
    xImage a;
    Fill(a, 4, 2, 8, Coord);
    const unsigned char* bits = a.GetBits();
    // The move constructor takes over the same pixel block, with an identical pointer, and leaves
    // the source empty.
    xImage b(std::move(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(b.GetBits(), bits);
    xImage c;
    // Move assignment hands over the same block as well, and the pixel values stay readable
    // through it.
    c = std::move(b);
    EXPECT_EQ(c.GetBits(), bits);
    EXPECT_EQ(Px(c, 3, 1), 13u);
}

// Large pixel blocks are kept after use and handed to the next image of the
// same size: a new image must still start zero-filled, whatever its block held.
TEST(ImageBasics, NewImagesAreZeroFilledAfterLargeOnesWereFreed) {
    // For 8 and 24 bits, three images of the same size are filled with 0xA5 and freed. A recycled
    // block that is not cleared would then show nonzero bytes.
    for (unsigned bpp : {8u, 24u}) {
        for (int round = 0; round < 3; ++round) {
            xImage used;
            used.Create(1000, 700, bpp);
            ASSERT_FALSE(used.IsEmpty());
            std::memset(used.GetBits(), 0xA5, used.GetDataSize());
        }
        xImage fresh;
        fresh.Create(1000, 700, bpp);
        ASSERT_FALSE(fresh.IsEmpty());
        const unsigned char* bits = fresh.GetBits();
        size_t nonZero = 0;
        // Counting nonzero bytes, over 700,000 at 8 bits or 2,100,000 at 24 bits, gives one
        // failure line instead of one per byte.
        for (size_t i = 0; i < fresh.GetDataSize(); ++i) nonZero += bits[i] != 0;
        EXPECT_EQ(nonZero, 0u) << bpp << " bits";
    }
}

// ---- copies and columns ----

TEST(ImageCopy, CopyOfAnInvertedPaletteImageKeepsTheBytesUnderTheGrayRamp) {
    xImage src;
    Fill(src, 6, 3, 8, Coord);
    for (unsigned i = 0; i < 256; ++i) {
        unsigned char v = static_cast<unsigned char>(255 - i);
        // The source gets the descending ramp, so its colour type is 0 before the copy.
        src.GetPalette()[i] = tagXRGBQUAD{v, v, v, 0};
    }
    ASSERT_EQ(src.GetColorType(), 0);
    xImage dst;
    ASSERT_TRUE(src.CopyTo(&dst, true));
    EXPECT_EQ(PixelDiff(src, dst), "");
    // The copy carries a gray ramp with colour type 1 instead of the inverted palette, while the
    // index bytes match exactly, so the same bytes now show the opposite grays.
    EXPECT_EQ(dst.GetColorType(), 1);
    EXPECT_TRUE(dst.IsGrayPalette());
    EXPECT_EQ(0, std::memcmp(src.GetBits(), dst.GetBits(), src.GetDataSize()));
}

TEST(ImageCopy, WithoutPixelsTheCopyIsZeroFilled) {
    xImage src;
    Fill(src, 5, 2, 24, Coord);
    xImage dst;
    // With false, CopyTo allocates the same width and depth but leaves every byte zero; a null
    // destination makes it return false.
    ASSERT_TRUE(src.CopyTo(&dst, false));
    ASSERT_EQ(dst.GetWidth(), 5u);
    ASSERT_EQ(dst.GetBpp(), 24u);
    for (unsigned i = 0; i < dst.GetDataSize(); ++i) ASSERT_EQ(dst.GetBits()[i], 0);
    EXPECT_FALSE(src.CopyTo(nullptr, true));
}

TEST(ImageColumns, ColumnsRoundTripThroughTheBuffer) {
    xImage img;
    Fill(img, 5, 4, 24, Coord);
    // One column of 4 rows at 3 bytes per pixel, packed with no padding, so byte 3 * y + c is
    // channel c of row y.
    std::vector<unsigned char> col(4 * 3);
    ASSERT_TRUE(img.GetCol(col.data(), 2));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(col[3 * y + c], Coord(2, y, c));
    // Column 2's bytes are written into column 4 and read back through channel 1 of each row.
    ASSERT_TRUE(img.SetCol(col.data(), 4));
    for (unsigned y = 0; y < 4; ++y) EXPECT_EQ(Px(img, 4, y, 1), Coord(2, y, 1));
    // x = 5 equals the width and is refused, as are a null buffer and a 1-bit image, even for
    // column 0.
    EXPECT_FALSE(img.GetCol(col.data(), 5));
    EXPECT_FALSE(img.SetCol(nullptr, 0));
    xImage bits;
    bits.Create(8, 4, 1);
    EXPECT_FALSE(bits.GetCol(col.data(), 0));
}

// ---- CenFormat ----

struct CenCase {
    const char* name;
    unsigned bpp;
    int canvasW, canvasH;
    // top and left give where the kept block lands on the canvas, srcTop and srcLeft where it
    // starts in the source, and rows and cols give its size.
    int top, left, srcTop, srcLeft, rows, cols;
};
void PrintTo(const CenCase& c, std::ostream* os) { *os << c.name; }

class CenFormatTest : public ::testing::TestWithParam<CenCase> {};

TEST_P(CenFormatTest, CentresOnAWhiteCanvas) {
    const CenCase& c = GetParam();
    xImage img;
    Fill(img, 5, 5, c.bpp, Coord);
    // CenFormat replaces the image with a canvas of the given size and puts the source in the
    // middle, cropping along any axis where the canvas is smaller.
    ASSERT_TRUE(img.CenFormat(c.canvasW, c.canvasH));
    ASSERT_EQ(img.GetWidth(), static_cast<unsigned>(c.canvasW));
    ASSERT_EQ(img.GetHeight(), static_cast<unsigned>(c.canvasH));
    const unsigned channels = c.bpp == 24 ? 3 : 1;
    for (int y = 0; y < c.canvasH; ++y)
        for (int x = 0; x < c.canvasW; ++x)
            for (unsigned ch = 0; ch < channels; ++ch) {
                const bool inside = y >= c.top && y < c.top + c.rows && x >= c.left && x < c.left + c.cols;
                // Everything outside the kept block is expected to be 255 in every channel, for
                // 8-bit and 24-bit alike.
                unsigned expect = inside ? Coord(x - c.left + c.srcLeft, y - c.top + c.srcTop, ch) : 255;
                ASSERT_EQ(Px(img, x, y, ch), expect) << "(" << x << ", " << y << ")";
            }
}

// Margins put the smaller half first: 8 - 5 = 3 spare gives 1 before and 2 after, and a crop of 2
// out of 5 starts at (5 - 2) / 2 = 1. The 8x2 case pads the width and crops the height at once.
const CenCase kCenCases[] = {
    // One white column left, two right; one white row before, two after.
    {"5x5_onto_8x8", 8, 8, 8, 1, 1, 0, 0, 5, 5},
    {"5x5_onto_8x8_24bit", 24, 8, 8, 1, 1, 0, 0, 5, 5},
    // Keeps source columns 1 and 2 of source rows 1 and 2.
    {"5x5_onto_2x2", 8, 2, 2, 0, 0, 1, 1, 2, 2},
    {"5x5_onto_8x2", 24, 8, 2, 0, 1, 1, 0, 2, 5},
};
INSTANTIATE_TEST_SUITE_P(Image, CenFormatTest, ::testing::ValuesIn(kCenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCenFormat, RefusesOtherDepthsAndImpossibleCanvases) {
    xImage bits;
    Fill(bits, 5, 5, 1, Coord);
    // 1-bit images, zero or negative sizes and a 70000x70000 canvas are refused. The image keeps
    // its 5x5 size and its pixels after these failures.
    EXPECT_FALSE(bits.CenFormat(8, 8));
    xImage img;
    Fill(img, 5, 5, 8, Coord);
    EXPECT_FALSE(img.CenFormat(0, 8));
    EXPECT_FALSE(img.CenFormat(-4, 8));
    EXPECT_FALSE(img.CenFormat(70000, 70000));
    EXPECT_EQ(img.GetWidth(), 5u);
    EXPECT_EQ(Px(img, 4, 4), Coord(4, 4, 0));
}

// ---- turns and flips ----

class TurnTest : public ::testing::TestWithParam<unsigned> {};

// Rows (a, b, c) and (d, e, f).
TEST_P(TurnTest, QuarterTurnOfTheThreeByTwoImage) {
    const unsigned bpp = GetParam();
    // The modulus keeps values inside the depth: 2 at 1 bit, 16 at 4 bits, 256 otherwise; the 7 *
    // c term makes the channels of one pixel differ.
    const unsigned mod = bpp == 24 ? 256 : (1u << bpp);
    auto v = [mod](unsigned x, unsigned y, unsigned c) { return (1 + x + 3 * y + 7 * c) % mod; };
    xImage img;
    Fill(img, 3, 2, bpp, v);
    // With -90, new pixel (x, y) is old pixel (y, 1 - x), so the 3x2 image becomes 2x3 and its
    // columns are the old rows, read bottom row first.
    ASSERT_TRUE(img.Rotate(-90));
    ASSERT_EQ(img.GetWidth(), 2u);
    ASSERT_EQ(img.GetHeight(), 3u);
    const unsigned channels = bpp == 24 ? 3 : 1;
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned y = 0; y < 3; ++y) {
            EXPECT_EQ(Px(img, 0, y, c), v(y, 1, c)) << "row " << y;  // d, e, f
            EXPECT_EQ(Px(img, 1, y, c), v(y, 0, c)) << "row " << y;  // a, b, c
        }
}

TEST_P(TurnTest, HalfTurnOfTheThreeByTwoImage) {
    const unsigned bpp = GetParam();
    const unsigned mod = bpp == 24 ? 256 : (1u << bpp);
    auto v = [mod](unsigned x, unsigned y, unsigned c) { return (1 + x + 3 * y + 7 * c) % mod; };
    xImage img;
    Fill(img, 3, 2, bpp, v);
    // A half turn keeps the size; new pixel (x, y) is old pixel (2 - x, 1 - y).
    ASSERT_TRUE(img.Rotate(180));
    ASSERT_EQ(img.GetWidth(), 3u);
    const unsigned channels = bpp == 24 ? 3 : 1;
    for (unsigned c = 0; c < channels; ++c)
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(Px(img, x, y, c), v(2 - x, 1 - y, c));
}

TEST_P(TurnTest, FourQuarterTurnsAndTwoFlipsGiveBackTheOriginal) {
    const unsigned bpp = GetParam();
    xImage orig, img;
    // Odd sizes of 13 by 7 make rows end partway through a byte at 1 and 4 bits, in both
    // orientations.
    Fill(orig, 13, 7, bpp, Coord);
    Fill(img, 13, 7, bpp, Coord);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(img.Rotate(-90));
        if (i == 0) {
            // New pixel (x, y) is old pixel (y, H - 1 - x).
            for (unsigned y = 0; y < 13; ++y)
                for (unsigned x = 0; x < 7; ++x) ASSERT_EQ(Px(img, x, y), Px(orig, y, 6 - x));
        }
    }
    EXPECT_EQ(PixelDiff(orig, img), "");
    // A turn of 90 then -90, and two half turns, must each cancel out.
    ASSERT_TRUE(img.Rotate(90));
    ASSERT_TRUE(img.Rotate(-90));
    ASSERT_TRUE(img.Rotate(180));
    ASSERT_TRUE(img.Rotate(180));
    EXPECT_EQ(PixelDiff(orig, img), "");
    // FlipVertical mirrors the rows: new row y is old row 6 - y, checked on column 3.
    ASSERT_TRUE(img.FlipVertical());
    for (unsigned y = 0; y < 7; ++y) ASSERT_EQ(Px(img, 3, y), Px(orig, 3, 6 - y));
    ASSERT_TRUE(img.FlipVertical());
    EXPECT_EQ(PixelDiff(orig, img), "");
}

INSTANTIATE_TEST_SUITE_P(Image, TurnTest, ::testing::Values(1u, 4u, 8u, 24u),
                         [](const auto& info) { return "bpp" + std::to_string(info.param); });

TEST(ImageTurn, OtherAnglesAreRefused) {
    xImage img;
    Fill(img, 3, 2, 8, Coord);
    EXPECT_FALSE(img.Rotate(45));
    EXPECT_EQ(img.GetWidth(), 3u);
    // 360 is accepted and changes nothing, while 45 is refused and leaves the size as it was.
    EXPECT_TRUE(img.Rotate(360));
    EXPECT_EQ(Px(img, 2, 1), Coord(2, 1, 0));
}

TEST(ImageTurn, TheAlphaPlaneTurnsAndFlipsAlong) {
    // 3 x 2 pixels of 32 bits; alpha = 10 * (x + 3 * y).
    std::vector<unsigned char> src(3 * 2 * 4);
    for (unsigned i = 0; i < 6; ++i) {
        // Pixel i = x + 3 * y has byte 0 equal to i and alpha equal to 10 * i; the other colour
        // bytes stay zero.
        src[4 * i] = static_cast<unsigned char>(i);
        src[4 * i + 3] = static_cast<unsigned char>(10 * i);
    }
    // Stride 12 is 3 pixels of 4 bytes each.
    xImage img(src.data(), 12, 3, 2, 32);
    ASSERT_TRUE(img.Rotate(-90));
    // New (x, y) is old (y, 1 - x): new row 0 is (old (0, 1), old (0, 0)).
    ASSERT_NE(img.GetAlpha(), nullptr);
    EXPECT_EQ(img.GetAlpha()[0], 30);
    EXPECT_EQ(img.GetAlpha()[1], 0);
    EXPECT_EQ(img.GetScanLine(0)[0], 3);
    ASSERT_TRUE(img.FlipVertical());
    EXPECT_EQ(img.GetAlpha()[0], 50);  // new row 0 was row 2: (old (2, 1), old (2, 0))
}

// ---- Offset, ConvertRgbAndBgr, To24Bits, GetValidRect ----

TEST(ImageOffset, ShiftRightTwoAndUpOne) {
    xImage img;
    Fill(img, 6, 4, 8, Coord);
    ASSERT_TRUE(img.Offset(2, -1));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 6; ++x) {
            // At 8 bits the vacated area is filled with 255: the two left columns and, after the
            // move up by one, the bottom row.
            unsigned expect = (x < 2 || y == 3) ? 255 : Coord(x - 2, y + 1, 0);
            ASSERT_EQ(Px(img, x, y), expect) << "(" << x << ", " << y << ")";
        }
}

TEST(ImageOffset, TwentyFourBitsMoveWholePixelsAndFillBlack) {
    xImage img;
    Fill(img, 5, 3, 24, Coord);
    // A move of one left and two down at 24 bits vacates the last column and the top two rows,
    // which are filled with 0 in every channel.
    ASSERT_TRUE(img.Offset(-1, 2));
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            for (unsigned c = 0; c < 3; ++c) {
                unsigned expect = (x == 4 || y < 2) ? 0 : Coord(x + 1, y - 2, c);
                ASSERT_EQ(Px(img, x, y, c), expect);
            }
    xImage bits;
    Fill(bits, 8, 2, 1, Coord);
    // 1-bit images are refused.
    EXPECT_FALSE(bits.Offset(1, 0));
}

TEST(ImageOffset, ShiftsBeyondTheImageLeaveOnlyTheFill) {
    xImage img;
    Fill(img, 4, 4, 8, Coord);
    // A shift of 10 is wider than the 4-pixel image, so only the fill value remains, in every byte
    // including the padding.
    ASSERT_TRUE(img.Offset(10, 0));
    for (unsigned i = 0; i < img.GetDataSize(); ++i) ASSERT_EQ(img.GetBits()[i], 255);
}

TEST(ImageChannels, RedAndBlueSwapWithinTheWidth) {
    xImage img;
    Fill(img, 5, 2, 24, Coord);
    // 5 pixels of 3 bytes end at byte 14, so byte 15 is row padding, marked here to show the swap
    // leaves it alone.
    img.GetScanLine(0)[15] = 0x77;  // alignment byte
    // Channels 0 and 2 of each pixel trade places and channel 1 stays; 8-bit images are refused.
    ASSERT_TRUE(img.ConvertRgbAndBgr());
    for (unsigned x = 0; x < 5; ++x) {
        EXPECT_EQ(Px(img, x, 1, 0), Coord(x, 1, 2));
        EXPECT_EQ(Px(img, x, 1, 1), Coord(x, 1, 1));
        EXPECT_EQ(Px(img, x, 1, 2), Coord(x, 1, 0));
    }
    EXPECT_EQ(img.GetScanLine(0)[15], 0x77);
    xImage gray;
    Fill(gray, 4, 2, 8, Coord);
    EXPECT_FALSE(gray.ConvertRgbAndBgr());
}

TEST(ImageChannels, To24BitsTakesThePaletteColours) {
    xImage img;
    // At 4 bits the pixel value is a palette index, here x + 3 * y, so indices 0 to 5.
    Fill(img, 3, 2, 4, [](unsigned x, unsigned y, unsigned) { return x + 3 * y; });
    // Only entry 5 is replaced, and only pixel (2, 1) uses it.
    img.GetPalette()[5] = tagXRGBQUAD{1, 2, 3, 0};
    ASSERT_TRUE(img.To24Bits());
    ASSERT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(Px(img, 0, 0, 0), 0u);
    // Pixel (1, 0) has index 1, which the default 4-bit ramp maps to gray 17 in every channel.
    EXPECT_EQ(Px(img, 1, 0, 2), 17u);
    EXPECT_EQ(Px(img, 2, 1, 0), 1u);
    // Pixel (2, 1), index 5, takes the replaced entry: channel 0 becomes 1 and channel 2 becomes
    // 3.
    EXPECT_EQ(Px(img, 2, 1, 2), 3u);
    xImage bits;
    Fill(bits, 2, 1, 1, [](unsigned x, unsigned, unsigned) { return x; });
    ASSERT_TRUE(bits.To24Bits());
    EXPECT_EQ(Px(bits, 0, 0, 1), 0u);
    // The 1-bit ramp maps index 0 to 0 and index 1 to 255. Converting an image that is already
    // 24-bit still returns true.
    EXPECT_EQ(Px(bits, 1, 0, 1), 255u);
    EXPECT_TRUE(bits.To24Bits());
}

struct RectCase {
    const char* name;
    unsigned bpp;
    bool blackIsBackground;
    // Pixel coordinates (x, y) set to a value other than the background.
    std::vector<std::pair<unsigned, unsigned>> marks;
    // Expected bounds, inclusive: left, top, right, bottom of the marked pixels.
    tagXRECT expect;
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class ValidRectTest : public ::testing::TestWithParam<RectCase> {};

TEST_P(ValidRectTest, BoundsThePixelsThatDifferFromTheBackground) {
    const RectCase& c = GetParam();
    const unsigned bg = c.blackIsBackground ? 0 : 255;
    xImage img;
    Fill(img, 40, 30, c.bpp, [bg](unsigned, unsigned, unsigned) { return bg; });
    // The mark is bg ^ 1, so 254 on white or 1 on black; a difference of one must already count.
    // At 24 bits only channel 2 is changed.
    for (auto m : c.marks) SetPx(img, m.first, m.second, c.bpp == 24 ? 2 : 0, bg ^ 1);
    tagXRECT r = img.GetValidRect(c.blackIsBackground);
    EXPECT_EQ(r.left, c.expect.left);
    EXPECT_EQ(r.top, c.expect.top);
    EXPECT_EQ(r.right, c.expect.right);
    EXPECT_EQ(r.bottom, c.expect.bottom);
}

// When nothing differs, the rect is (width - 1, height - 1, 0, 0), with left past right. A 1-bit
// image gives the same even with a mark.
const RectCase kRectCases[] = {
    {"all_white_page", 24, false, {}, {39, 29, 0, 0}},
    {"single_pixel_page", 24, false, {{10, 20}}, {10, 20, 10, 20}},
    {"single_pixel_panel", 8, true, {{10, 20}}, {10, 20, 10, 20}},
    {"spread_panel", 8, true, {{3, 25}, {38, 2}, {20, 29}}, {3, 2, 38, 29}},
    {"corners_page", 24, false, {{0, 0}, {39, 29}}, {0, 0, 39, 29}},
    {"one_bit_has_no_valid_pixel", 1, true, {{5, 5}}, {39, 29, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Image, ValidRectTest, ::testing::ValuesIn(kRectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- resampling ----

const float kPi = 3.1415927f;

// A windowed sinc with six lobes, sinc(t) times sinc(t / 6). It is 1 at t = 0 and 0 for |t| beyond
// 6.
float RefKernel(float t) {
    if (t == 0.0f) return 1.0f;
    if (std::fabs(t) > 6.0f) return 0.0f;
    float a = kPi * t;
    return (std::sin(a) / a) * (std::sin(a / 6.0f) / (a / 6.0f));
}

// Straightforward resampling, pixel by pixel and tap by tap, on 8-bit gray
// or 24-bit images.
class RefResampler {
public:
    // Method 6 selects sinc taps, and any other method uses nearest-neighbour sampling. m_src is
    // held by reference, so the source must stay unchanged until Run has finished.
    RefResampler(const xImage& src, int method) : m_src(src), m_sinc(method == 6) {
        m_w = static_cast<int>(src.GetWidth());
        m_h = static_cast<int>(src.GetHeight());
        m_c = src.GetBpp() == 24 ? 3 : 1;
    }

    std::vector<unsigned char> Run(unsigned W, unsigned H) const {
        std::vector<unsigned char> out(static_cast<size_t>(W) * H * m_c);
        // xs and ys are source pixels per target pixel; above 1 shrinks that axis, at or below 1
        // enlarges it.
        const float xs = static_cast<float>(m_w) / W, ys = static_cast<float>(m_h) / H;
        for (unsigned dy = 0; dy < H; ++dy)
            for (unsigned dx = 0; dx < W; ++dx) {
                // Pixel centres are aligned: source pixel centres sit on integers. With 4 to 2 (xs
                // = 2), target 0 maps to 0.5, midway between source pixels 0 and 1.
                const float sx = (dx + 0.5f) * xs - 0.5f, sy = (dy + 0.5f) * ys - 0.5f;
                float acc[3] = {0, 0, 0};
                // When neither axis shrinks, each target pixel is a single interpolated sample at
                // (sx, sy).
                if (xs <= 1 && ys <= 1) {
                    Interp(sx, sy, acc, 1.0f);
                } else {
                    // Otherwise the target covers a footprint xs by ys centred on (sx, sy), and
                    // each source pixel x owns the cell from x - 0.5 to x + 0.5.
                    const bool area = xs > 1 && ys > 1;
                    // The loops run over the integer pixels whose cells can touch the footprint;
                    // pieces with no positive overlap are skipped.
                    for (int y = static_cast<int>(std::floor(sy - ys / 2 + 0.5f));
                         y <= static_cast<int>(std::ceil(sy + ys / 2 - 0.5f)); ++y) {
                        float t = std::max(y - 0.5f, sy - ys / 2), b = std::min(y + 0.5f, sy + ys / 2);
                        if (!(b - t > 0)) continue;
                        for (int x = static_cast<int>(std::floor(sx - xs / 2 + 0.5f));
                             x <= static_cast<int>(std::ceil(sx + xs / 2 - 0.5f)); ++x) {
                            float l = std::max(x - 0.5f, sx - xs / 2), r = std::min(x + 0.5f, sx + xs / 2);
                            if (!(r - l > 0)) continue;
                            // If both axes shrink, each overlapping pixel's value is weighted by
                            // its overlap area. If only one shrinks, the other side of the
                            // footprint is narrower than a pixel, so each piece is interpolated at
                            // its centre and weighted by its area.
                            if (area) {
                                for (int c = 0; c < m_c; ++c) acc[c] += (r - l) * (b - t) * Value(x, y, c);
                            } else {
                                Interp((l + r) / 2, (t + b) / 2, acc, (r - l) * (b - t));
                            }
                        }
                    }
                    // The overlaps sum to the footprint area, so dividing by xs * ys makes a
                    // weighted mean. With xs = ys = 2, four whole pixels each weigh 1 and the sum
                    // is divided by 4.
                    for (int c = 0; c < m_c; ++c) acc[c] /= xs * ys;
                }
                for (int c = 0; c < m_c; ++c) {
                    float v = acc[c];
                    // Values are clamped to 0..255 and then truncated toward zero, so 127.9
                    // becomes 127.
                    out[(static_cast<size_t>(dy) * W + dx) * m_c + c] =
                        static_cast<unsigned char>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v));
                }
            }
        return out;
    }

private:
    float Value(int x, int y, int c) const {
        // Coordinates outside the image are clamped to the nearest edge pixel, so border pixels
        // are repeated.
        x = std::min(std::max(x, 0), m_w - 1);
        y = std::min(std::max(y, 0), m_h - 1);
        return static_cast<float>(m_src.GetScanLine(y)[x * m_c + c]);
    }
    void Interp(float sx, float sy, float* acc, float scale) const {
        if (!m_sinc) {
            // ceil(sx - 0.5) picks the nearest pixel and rounds halves down: 1.5 gives 1, 1.6
            // gives 2.
            int x = static_cast<int>(std::ceil(sx - 0.5f)), y = static_cast<int>(std::ceil(sy - 0.5f));
            for (int c = 0; c < m_c; ++c) acc[c] += scale * Value(x, y, c);
            return;
        }
        const int bx = static_cast<int>(std::floor(sx)), by = static_cast<int>(std::floor(sy));
        // Twelve taps per axis, from floor - 5 to floor + 6. The weights are not renormalised, so
        // their sum enters the result as it is.
        for (int y = by - 5; y <= by + 6; ++y)
            for (int x = bx - 5; x <= bx + 6; ++x) {
                const float w = RefKernel(x - sx) * RefKernel(y - sy);
                for (int c = 0; c < m_c; ++c) acc[c] += scale * w * Value(x, y, c);
            }
    }

    const xImage& m_src;
    bool m_sinc;
    int m_w = 0, m_h = 0, m_c = 1;
};

struct ResampleCase {
    const char* name;
    // Source depth, source width and height, then target width and height.
    unsigned bpp, w, h, W, H;
    // 6 for the sinc rows and 7 for the box rows, cast to CxImage::InterpolationMethod when
    // calling Resample.
    int method;
};
void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }

class ResampleReferenceTest : public ::testing::TestWithParam<ResampleCase> {};

// Photo-like content: smooth gradients, a sharp edge and noise, so the sinc's
// overshoot reaches the clamps.
TEST_P(ResampleReferenceTest, MatchesTheStraightforwardSumWithinOne) {
    const ResampleCase& c = GetParam();
    // A fixed seed makes the noise, and with it the expected result, the same on every run.
    std::mt19937 rng(7);
    std::vector<unsigned> noise(c.w * c.h * 3);
    for (auto& n : noise) n = rng() % 40;
    xImage img;
    Fill(img, c.w, c.h, c.bpp, [&](unsigned x, unsigned y, unsigned ch) {
        // Gradients in x and y, with the channels offset by 60, before the noise is added.
        unsigned base = (x * 255 / c.w + y * 97 / c.h + 60 * ch) % 216;
        // The upper-right block is pure channel 1, a sharp edge against the gradient.
        if (x > c.w / 2 && y < c.h / 3) base = ch == 1 ? 255 : 0;
        return base + noise[(y * c.w + x) * 3 + ch];
    });
    // The expected result is computed before Resample because the reference reads img through a
    // reference.
    const std::vector<unsigned char> expect = RefResampler(img, c.method).Run(c.W, c.H);
    ASSERT_TRUE(img.Resample(c.W, c.H, static_cast<CxImage::InterpolationMethod>(c.method)));
    ASSERT_EQ(img.GetWidth(), c.W);
    ASSERT_EQ(img.GetHeight(), c.H);
    ASSERT_EQ(img.GetBpp(), c.bpp);
    const unsigned channels = c.bpp == 24 ? 3 : 1;
    int worst = 0;
    for (unsigned y = 0; y < c.H; ++y)
        for (unsigned x = 0; x < c.W; ++x)
            for (unsigned ch = 0; ch < channels; ++ch) {
                int got = static_cast<int>(Px(img, x, y, ch));
                int want = expect[(y * c.W + x) * channels + ch];
                // A tolerance of 1 allows float sums taken in a different order to truncate to
                // neighbouring values.
                ASSERT_LE(std::abs(got - want), 1)
                    << "pixel (" << x << ", " << y << ") channel " << ch << ": " << got << " vs " << want;
                worst = std::max(worst, std::abs(got - want));
            }
    // The largest difference seen is stored as a test property in gtest's output.
    RecordProperty("worst", worst);
}

const ResampleCase kResampleCases[] = {
    {"sinc_double_height_24", 24, 23, 17, 23, 34, 6},
    {"sinc_grow_both_24", 24, 19, 13, 41, 29, 6},
    {"sinc_grow_gray", 8, 21, 15, 32, 40, 6},
    {"sinc_shrink_both_24", 24, 40, 36, 17, 15, 6},
    {"sinc_shrink_width_only_24", 24, 40, 16, 17, 21, 6},
    {"sinc_shrink_height_only_gray", 8, 16, 40, 25, 13, 6},
    {"box_grow_24", 24, 13, 9, 30, 20, 7},
    {"box_shrink_both_gray", 8, 40, 30, 13, 11, 7},
    {"box_shrink_width_only_24", 24, 33, 12, 10, 19, 7},
    // Taller than the window of filtered rows kept at once, so every kept
    // row is replaced several times on the way down.
    {"sinc_double_height_tall_24", 24, 9, 75, 9, 150, 6},
    {"sinc_grow_tall_gray", 8, 6, 83, 11, 131, 6},
    {"sinc_shrink_tall_24", 24, 10, 97, 7, 29, 6},
    {"sinc_shrink_height_only_tall_gray", 8, 5, 101, 9, 38, 6},
};
INSTANTIATE_TEST_SUITE_P(Image, ResampleReferenceTest, ::testing::ValuesIn(kResampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageResample, SameSizeChangesNothing) {
    xImage img;
    Fill(img, 7, 5, 24, Coord);
    const unsigned char* bits = img.GetBits();
    // At the same size no new block is taken: the pointer and the pixels stay as they were.
    EXPECT_TRUE(img.Resample(7, 5, CxImage::IM_LANCZOS));
    EXPECT_EQ(img.GetBits(), bits);
    EXPECT_EQ(Px(img, 6, 4, 2), Coord(6, 4, 2));
}

TEST(ImageResample, QuarterSizeAveragesEveryFourByFourBlock) {
    xImage img;
    // The x * y term keeps the 4x4 blocks from being shifted copies of one another.
    Fill(img, 16, 8, 8, [](unsigned x, unsigned y, unsigned) { return (x * 37 + y * 11 + x * y) % 256; });
    xImage orig;
    // An untouched copy is kept to sum the source blocks after img has been resampled.
    img.CopyTo(&orig, true);
    ASSERT_TRUE(img.Resample(4, 2, CxImage::IM_LANCZOS));
    for (unsigned by = 0; by < 2; ++by)
        for (unsigned bx = 0; bx < 4; ++bx) {
            unsigned sum = 0;
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 4; ++x) sum += Px(orig, 4 * bx + x, 4 * by + y);
            // 16x8 to 4x2 is an exact reduction by 4, so each output is the truncated mean of one
            // 4x4 block, sum / 16.
            EXPECT_EQ(Px(img, bx, by), sum / 16) << "block (" << bx << ", " << by << ")";
        }
}

TEST(ImageResample, BoxDoublingRepeatsEveryPixelTwice) {
    xImage img;
    Fill(img, 5, 3, 24, Coord);
    ASSERT_TRUE(img.Resample(10, 6, CxImage::IM_BOX));
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 10; ++x)
            for (unsigned c = 0; c < 3; ++c) ASSERT_EQ(Px(img, x, y, c), Coord(x / 2, y / 2, c));
}

TEST(ImageResample, OneBitAveragesSplitAtHalfGray) {
    // 2 x 2 blocks with 0, 1, 2, 3 and 4 white pixels.
    xImage img;
    Fill(img, 10, 2, 1, [](unsigned x, unsigned y, unsigned) {
        // block = x / 2 is the block's number of white pixels; i numbers its four pixels, and the
        // first block ones are set.
        unsigned block = x / 2, i = (x % 2) + 2 * y;
        return i < block ? 1u : 0u;
    });
    // 10x2 to 5x1 maps each 2x2 block to one pixel, and the result stays at 1 bit.
    ASSERT_TRUE(img.Resample(5, 1, CxImage::IM_BOX));
    ASSERT_EQ(img.GetBpp(), 1u);
    // Gray 0, 63, 127 turn black; 191 and 255 white.
    EXPECT_EQ(Px(img, 0, 0), 0u);
    EXPECT_EQ(Px(img, 1, 0), 0u);
    EXPECT_EQ(Px(img, 2, 0), 0u);
    EXPECT_EQ(Px(img, 3, 0), 1u);
    EXPECT_EQ(Px(img, 4, 0), 1u);
}

TEST(ImageResample, PaletteImagesAverageTheColoursAndTakeTheNearestEntry) {
    // Entry 0 black, 1 white, 2 mid-gray: black and white average to gray 127,
    // which is entry 2, not index (0 + 1) / 2.
    xImage img;
    Fill(img, 2, 1, 8, [](unsigned x, unsigned, unsigned) { return x; });
    // Every entry is black except entry 1, which is white, and entry 2, which is gray 128.
    for (unsigned i = 0; i < 256; ++i) img.GetPalette()[i] = tagXRGBQUAD{0, 0, 0, 0};
    img.GetPalette()[1] = tagXRGBQUAD{255, 255, 255, 0};
    img.GetPalette()[2] = tagXRGBQUAD{128, 128, 128, 0};
    ASSERT_TRUE(img.Resample(1, 1, CxImage::IM_BOX));
    EXPECT_EQ(Px(img, 0, 0), 2u);
    // The chosen entry itself is left as it was.
    EXPECT_EQ(img.GetPalette()[2].red, 128);
}

TEST(ImageResample, ZeroOrOversizedTargetsLeaveTheImage) {
    xImage img;
    Fill(img, 7, 5, 8, Coord);
    // A zero dimension and an oversized target both return true but leave the 7x5 image and its
    // pixels unchanged.
    EXPECT_TRUE(img.Resample(0, 5, CxImage::IM_BOX));
    EXPECT_TRUE(img.Resample(70000, 70000, CxImage::IM_BOX));
    EXPECT_EQ(img.GetWidth(), 7u);
    EXPECT_EQ(Px(img, 3, 3), Coord(3, 3, 0));
}

// ---- files ----

TEST(ImageSave, TheFileCreationMaskHoldsOnlyForTheWrite) {
    fixtures::TempDir dir;
    xImage img;
    Fill(img, 4, 4, 8, Coord);
    // A known process mask, 022, is set, and the old one is kept so it can be restored.
    const mode_t before = ::umask(022);
    // The last argument is the file creation mask used only while Save writes.
    ASSERT_TRUE(img.Save(dir.file("m.bmp").c_str(), CXIMAGE_FORMAT_BMP, 077));
    // Restoring returns 022, which shows Save put the process mask back after writing.
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, 022u);
    struct stat st;
    ASSERT_EQ(stat(dir.file("m.bmp").c_str(), &st), 0);
    // 0600, owner read and write only, matches the 077 mask clearing all group and other bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // -1 as the mask argument is accepted as well.
    ASSERT_TRUE(img.Save(dir.file("n.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1));
}

TEST(ImageSave, FailsWhereTheFileCannotBeWritten) {
    fixtures::TempDir dir;
    xImage img;
    Fill(img, 4, 4, 8, Coord);
    // A path inside a missing directory, a null path and an empty image each make Save return
    // false.
    EXPECT_FALSE(img.Save(dir.file("no/such/dir.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1));
    EXPECT_FALSE(img.Save(nullptr, CXIMAGE_FORMAT_BMP, -1));
    xImage empty;
    EXPECT_FALSE(empty.Save(dir.file("e.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1));
}

}  // namespace
