// Bitmap files: round trips, the header and pixel formats we read, the row
// order, bad files, and the PNG fallback of Load.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Image/BmpFile.h"
#include "Image/ximage.h"
#include "support/Fixtures.h"
#include "support/ImageTestUtil.h"

using imgtest::Coord;
using imgtest::Fill;
using imgtest::PixelDiff;
using imgtest::Px;

namespace {

// A hand-made bitmap file.
struct BmpSpec {
    // Build writes this value at offset 14 exactly as given. 12 selects the short header layout
    // with 2-byte sizes and 3-byte palette entries. 40 makes the masks grow the file after the
    // header. Any other size (108 and 124 here) writes the masks at offset 54, inside the header.
    uint32_t headerBytes = 40;
    // For a 12-byte header only the low 2 bytes of width and height are written.
    int32_t width = 4;
    // A negative height gives a top-down file whose first stored row is the top line; the
    // row-order test stores -4 this way.
    int32_t height = 4;
    uint16_t bpp = 8;
    // Written at offset 30 only for headers other than the 12-byte one.
    uint32_t compression = 0;
    // Written at offset 46; 0 leaves the palette length to the palette vector alone.
    uint32_t colorsUsed = 0;
    std::vector<uint32_t> masks;  // after a 40-byte header, else inside it
    std::vector<std::array<uint8_t, 4>> palette;
    // Appended verbatim, so the caller must supply any row padding; 4-byte-wide 8-bit rows need
    // none.
    std::vector<uint8_t> pixels;
    // A value of 0 or more is written as given, so it can point inside the header, inside the
    // palette or past the end.
    int64_t offset = -1;  // -1: right after the palette
};

// Writes v low byte first, growing s with zero bytes when the field reaches past the end. Bytes
// beyond `bytes` are dropped: Put(s, 18, 0x12345, 2) stores 45 23.
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Lays out the 14-byte file header, the info header, the masks, the palette and the pixels in that
// order. The offset at 10 is written once the palette is in place, and the size at 2 is written
// last. For Gray4x4 that gives an offset of 14 + 40 + 1024 = 1078 and a size of 1094.
std::string Build(const BmpSpec& b) {
    std::string s(14 + b.headerBytes, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put(s, 14, b.headerBytes, 4);
    if (b.headerBytes == 12) {
        Put(s, 18, static_cast<uint32_t>(b.width), 2);
        Put(s, 20, static_cast<uint32_t>(b.height), 2);
        Put(s, 22, 1, 2);
        Put(s, 24, b.bpp, 2);
    } else {
        Put(s, 18, static_cast<uint32_t>(b.width), 4);
        Put(s, 22, static_cast<uint32_t>(b.height), 4);
        Put(s, 26, 1, 2);
        Put(s, 28, b.bpp, 2);
        Put(s, 30, b.compression, 4);
        Put(s, 46, b.colorsUsed, 4);
        // Both branches give 54. For a 40-byte header that position is the end of the string, so
        // the masks lengthen the file and the palette follows them; for larger headers they
        // overwrite bytes already reserved inside the header.
        size_t at = b.headerBytes == 40 ? s.size() : 54;
        for (size_t i = 0; i < b.masks.size(); ++i) Put(s, at + 4 * i, b.masks[i], 4);
    }
    for (const auto& e : b.palette) {
        s.push_back(static_cast<char>(e[0]));
        s.push_back(static_cast<char>(e[1]));
        s.push_back(static_cast<char>(e[2]));
        // Entries under the 12-byte header are 3 bytes each, so their fourth byte is skipped.
        if (b.headerBytes != 12) s.push_back(static_cast<char>(e[3]));
    }
    // Taking s.size() at this point makes the default offset land just after the palette, before
    // any pixel is appended.
    Put(s, 10, b.offset >= 0 ? static_cast<uint32_t>(b.offset) : static_cast<uint32_t>(s.size()), 4);
    s.append(b.pixels.begin(), b.pixels.end());
    // Written after the pixels so the size field counts the whole file.
    Put(s, 2, static_cast<uint32_t>(s.size()), 4);
    return s;
}

// Entry i gets i * (255 / (n - 1)) in all three colour bytes, using integer division. For n = 256
// the step is 1 (0..255); for n = 16 it is 17 (0, 17, ..., 255). Callers pass 16 or 256.
std::vector<std::array<uint8_t, 4>> GrayRamp(unsigned n) {
    std::vector<std::array<uint8_t, 4>> p;
    for (unsigned i = 0; i < n; ++i) {
        uint8_t v = static_cast<uint8_t>(i * (255 / (n - 1)));
        p.push_back({v, v, v, 0});
    }
    return p;
}

// A valid 4 x 4, 8-bit, bottom-up file whose pixel (x, y) is x + 10 * y.
BmpSpec Gray4x4() {
    BmpSpec b;
    b.palette = GrayRamp(256);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) b.pixels.push_back(static_cast<uint8_t>(Coord(x, y, 0)));
    return b;
}

// Every call writes to the same file name in dir, so each load overwrites the previous test file.
// A failed write returns false without calling Load.
bool LoadBytes(const fixtures::TempDir& dir, const std::string& bytes, xImage& img) {
    const std::string path = dir.file("t.bmp");
    if (!fixtures::WriteFile(path, bytes)) return false;
    return img.Load(path.c_str(), CXIMAGE_FORMAT_BMP);
}

// ---- round trips ----

class RoundTripTest : public ::testing::TestWithParam<unsigned> {};

// Saves a 13 x 7 image at each depth and checks the saved file's size and first stored row before
// loading it back. Thirteen pixels per row do not fill a multiple of 4 bytes at any tested depth,
// so row padding is exercised.
TEST_P(RoundTripTest, SaveThenLoadGivesTheSamePixelsPaletteAndRowOrder) {
    const unsigned bpp = GetParam();
    fixtures::TempDir dir;
    xImage img;
    Fill(img, 13, 7, bpp, Coord);
    // Each palette entry gets a different pattern, so a palette written out of order or shifted
    // would not match after loading.
    if (bpp < 24)
        for (unsigned i = 0; i < img.GetNumColors(); ++i)
            img.GetPalette()[i] = tagXRGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(3 * i),
                                              static_cast<uint8_t>(255 - i), 0};
    const std::string path = dir.file("rt.bmp");
    ASSERT_TRUE(img.Save(path.c_str(), CXIMAGE_FORMAT_BMP, -1));
    const std::string bytes = fixtures::ReadFile(path);
    // The palette holds 2^bpp entries of 4 bytes below 24 bits and none at 24. At 4 bits that is
    // 14 + 40 + 64 + GetDataSize().
    ASSERT_EQ(bytes.size(), 14 + 40 + 4 * (bpp < 24 ? 1u << bpp : 0) + img.GetDataSize());
    // Row 0 is stored first, as the bottom line of a bottom-up file.
    const size_t offset = bytes.size() - img.GetDataSize();
    // Only the first GetPitch() bytes are compared, which is enough to show that row 0 comes
    // first.
    EXPECT_EQ(0, std::memcmp(bytes.data() + offset, img.GetBits(), img.GetPitch()));

    xImage back;
    ASSERT_TRUE(back.Load(path.c_str(), CXIMAGE_FORMAT_BMP));
    ASSERT_EQ(back.GetBpp(), bpp);
    EXPECT_EQ(PixelDiff(img, back), "");
    ASSERT_EQ(back.GetNumColors(), img.GetNumColors());
    // The green and red bytes of every entry must survive the round trip.
    for (unsigned i = 0; i < img.GetNumColors(); ++i) {
        EXPECT_EQ(back.GetPalette()[i].green, img.GetPalette()[i].green);
        EXPECT_EQ(back.GetPalette()[i].red, img.GetPalette()[i].red);
    }
}

// The name generator gives the test instances bpp1, bpp4, bpp8 and bpp24.
INSTANTIATE_TEST_SUITE_P(Bmp, RoundTripTest, ::testing::Values(1u, 4u, 8u, 24u),
                         [](const auto& info) { return "bpp" + std::to_string(info.param); });

TEST(BmpRows, TheBottomLineIsRowZeroForBothStorageOrders) {
    fixtures::TempDir dir;
    BmpSpec up = Gray4x4();
    xImage a;
    ASSERT_TRUE(LoadBytes(dir, Build(up), a));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) ASSERT_EQ(Px(a, x, y), Coord(x, y, 0));

    // The same picture stored top line first.
    BmpSpec down = up;
    // A negative height marks the same 4 x 4 picture as top-down.
    down.height = -4;
    down.pixels.clear();
    // Rows are written from y = 3 down to 0, so the top line comes first. Loading must still put y
    // = 0 at row 0, making b equal to a pixel for pixel.
    for (int y = 3; y >= 0; --y)
        for (unsigned x = 0; x < 4; ++x) down.pixels.push_back(static_cast<uint8_t>(Coord(x, y, 0)));
    xImage b;
    ASSERT_TRUE(LoadBytes(dir, Build(down), b));
    EXPECT_EQ(PixelDiff(a, b), "");
}

// ---- formats ----

struct FormatCase {
    const char* name;
    BmpSpec spec;
    unsigned width, height, bpp;
    // Expected bytes of rows 0, 1, ... (without alignment bytes).
    std::vector<std::vector<uint8_t>> rows;
    // Compared with GetColorType() after the load; the cases use 0, 1, 2 and 3.
    int colorType;
};
// gtest uses this to print a case by its name instead of dumping raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Builds a BmpSpec from positional arguments; colorsUsed defaults to 0. The offset keeps its -1
// default, so pixels always follow the palette.
BmpSpec Spec(uint32_t header, int32_t w, int32_t h, uint16_t bpp, uint32_t comp, std::vector<uint32_t> masks,
             std::vector<std::array<uint8_t, 4>> pal, std::vector<uint8_t> px, uint32_t used = 0) {
    BmpSpec b;
    b.headerBytes = header;
    b.width = w;
    b.height = h;
    b.bpp = bpp;
    b.compression = comp;
    b.masks = std::move(masks);
    b.palette = std::move(pal);
    b.pixels = std::move(px);
    b.colorsUsed = used;
    return b;
}

const std::vector<FormatCase>& FormatCases() {
    // Most cases trace a single value. In bgra32_to_24 the fourth byte is dropped, so 1 2 3 99
    // becomes 1 2 3. With the swapped masks, 10 20 30 comes out as 30 20 10. Stored rows are
    // padded to 4 bytes, so the 16-bit cases carry two extra zero bytes and v4_rgb24_padded one
    // per row. short_palette_8bit gives three entries with colorsUsed 3. In rle8_delta the delta
    // skips to column 2 of row 1, and every skipped pixel reads as 0.
    static const std::vector<FormatCase> cases = {
        {"bgra32_to_24", Spec(40, 2, 1, 32, 0, {}, {}, {1, 2, 3, 99, 4, 5, 6, 98}), 2, 1, 24, {{1, 2, 3, 4, 5, 6}}, 2},
        {"bitfields32_swapped_masks",
         Spec(40, 2, 1, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, {}, {10, 20, 30, 0, 40, 50, 60, 0}), 2, 1, 24,
         {{30, 20, 10, 60, 50, 40}}, 2},
        {"rgb16_555",
         Spec(40, 3, 1, 16, 0, {}, {}, {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x00, 0, 0}), 3, 1, 24,
         {{0, 0, 255, 0, 255, 0, 132, 0, 0}}, 2},
        {"bitfields16_565",
         Spec(40, 3, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}), 3, 1,
         24, {{0, 0, 255, 0, 255, 0, 255, 0, 0}}, 2},
        {"v5_bitfields32",
         Spec(124, 1, 2, 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000}, {}, {0, 7, 8, 9, 0, 1, 2, 3}), 1, 2, 24,
         {{9, 8, 7}, {3, 2, 1}}, 2},
        {"v4_rgb24_padded", Spec(108, 1, 2, 24, 0, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 1, 2, 24, {{1, 2, 3}, {4, 5, 6}},
         2},
        {"core_header_8bit", Spec(12, 2, 1, 8, 0, {}, GrayRamp(256), {7, 200, 0, 0}), 2, 1, 8, {{7, 200}}, 1},
        {"short_palette_8bit",
         Spec(40, 3, 1, 8, 0, {}, {{255, 255, 255, 0}, {0, 0, 0, 0}, {9, 9, 9, 0}}, {0, 2, 1, 0}, 3), 3, 1, 8,
         {{0, 2, 1}}, 0},
        {"palette_4bit", Spec(40, 3, 1, 4, 0, {}, GrayRamp(16), {0x1F, 0x70, 0, 0}), 3, 1, 4, {{0x1F, 0x70}}, 3},
        {"inverted_1bit", Spec(40, 9, 1, 1, 0, {}, {{255, 255, 255, 0}, {0, 0, 0, 0}}, {0xA5, 0x80, 0, 0}), 9, 1, 1,
         {{0xA5, 0x80}}, 0},
        // Run of three 5s, end of line; literal 1 2 3 (padded), end of picture.
        {"rle8", Spec(40, 4, 2, 8, 1, {}, GrayRamp(256), {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}), 4, 2, 8,
         {{5, 5, 5, 0}, {1, 2, 3, 0}}, 1},
        // Delta of (1, 1) then a run of two 9s.
        {"rle8_delta", Spec(40, 4, 2, 8, 1, {}, GrayRamp(256), {1, 4, 0, 2, 1, 1, 2, 9, 0, 1}), 4, 2, 8,
         {{4, 0, 0, 0}, {0, 0, 9, 9}}, 1},
        // Run of four from 0x12, end of line; literal 3 4 5, end of picture.
        {"rle4", Spec(40, 5, 2, 4, 2, {}, GrayRamp(16), {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1}), 5, 2, 4,
         {{0x12, 0x12, 0x00}, {0x34, 0x50, 0x00}}, 3},
    };
    // The vector is static, so it is built once. Later tests index into it (7 and 10) and check
    // the name first, so reordering the list fails loudly instead of testing the wrong case.
    return cases;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, DecodesToTheExpectedDepthAndBytes) {
    const FormatCase& c = GetParam();
    fixtures::TempDir dir;
    xImage img;
    ASSERT_TRUE(LoadBytes(dir, Build(c.spec), img));
    ASSERT_EQ(img.GetWidth(), c.width);
    ASSERT_EQ(img.GetHeight(), c.height);
    ASSERT_EQ(img.GetBpp(), c.bpp);
    EXPECT_EQ(img.GetColorType(), c.colorType);
    for (unsigned y = 0; y < c.height; ++y) {
        // Only the expected number of bytes is read from each scan line, so alignment bytes at the
        // end of a row are not compared.
        std::vector<uint8_t> row(img.GetScanLine(y), img.GetScanLine(y) + c.rows[y].size());
        EXPECT_EQ(row, c.rows[y]) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, FormatTest, ::testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With colorsUsed 3 the file holds three palette entries, but the loaded image still has 256.
// Entry 2 keeps the stored 9, and entries 3 to 255 must come out zero.
TEST(BmpFormats, AShortPaletteLeavesTheMissingEntriesBlack) {
    fixtures::TempDir dir;
    xImage img;
    const FormatCase& c = FormatCases()[7];
    ASSERT_STREQ(c.name, "short_palette_8bit");
    ASSERT_TRUE(LoadBytes(dir, Build(c.spec), img));
    ASSERT_EQ(img.GetNumColors(), 256u);
    EXPECT_EQ(img.GetPalette()[2].red, 9);
    EXPECT_EQ(img.GetPalette()[3].red, 0);
    EXPECT_EQ(img.GetPalette()[255].blue, 0);
}

// ---- bad files ----

struct BadCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Starts from the valid Gray4x4 file and changes one thing, so each bad case differs from a
// loadable file in a single field.
BmpSpec With(std::function<void(BmpSpec&)> change) {
    BmpSpec b = Gray4x4();
    change(b);
    return b;
}

// Builds the file and drops its last `drop` bytes. drop must not exceed the built size.
std::string Truncated(BmpSpec b, size_t drop) {
    std::string s = Build(b);
    s.resize(s.size() - drop);
    return s;
}

// Overwrites 4 bytes after Build has finished, so a field can contradict the layout Build used;
// the header-size cases rely on this.
std::string Patched(BmpSpec b, size_t at, uint32_t v) {
    std::string s = Build(b);
    Put(s, at, v, 4);
    return s;
}

// Built once. truncated_inside_palette drops 16 + 512 bytes, which removes the 16 pixel bytes and
// half of the 1024-byte palette. truncated_inside_header keeps only 30 bytes, which ends inside
// the 40-byte info header. offset_at_end points at byte 1094, the file's own size, so no pixel
// bytes follow the offset.
const std::vector<BadCase>& BadCases() {
    static const std::vector<BadCase> cases = {
        {"empty_file", ""},
        {"signature_only", "BM"},
        {"text_file", "this is not a picture at all, just some words"},
        {"truncated_last_pixel", Truncated(Gray4x4(), 1)},
        {"truncated_half_the_pixels", Truncated(Gray4x4(), 8)},
        {"truncated_inside_palette", Truncated(Gray4x4(), 16 + 512)},
        {"truncated_inside_header", Build(Gray4x4()).substr(0, 30)},
        {"zero_width", Build(With([](BmpSpec& b) { b.width = 0; }))},
        {"zero_height", Build(With([](BmpSpec& b) { b.height = 0; }))},
        {"negative_width", Build(With([](BmpSpec& b) { b.width = -4; }))},
        {"most_negative_height", Build(With([](BmpSpec& b) { b.height = INT32_MIN; }))},
        {"absurd_size", Build(With([](BmpSpec& b) { b.width = b.height = 100000; }))},
        {"size_within_limit_but_no_pixels", Build(With([](BmpSpec& b) { b.width = b.height = 16000; }))},
        {"overflowing_row", Build(With([](BmpSpec& b) {
             // At 32 bits a row would need 4 * 0x7FFFFFFF bytes, which is more than 32 bits can
             // hold.
             b.width = 0x7FFFFFFF;
             b.height = 1;
             b.bpp = 32;
             // Dropping the palette keeps this file shaped like a real 32-bit one, so only the
             // width is out of range.
             b.palette.clear();
         }))},
        {"overflowing_area", Build(With([](BmpSpec& b) { b.width = b.height = 0x40000000; }))},
        {"offset_past_end", Build(With([](BmpSpec& b) { b.offset = 100000; }))},
        {"offset_at_end", Build(With([](BmpSpec& b) { b.offset = 14 + 40 + 1024 + 16; }))},
        {"offset_inside_header", Build(With([](BmpSpec& b) { b.offset = 20; }))},
        {"offset_inside_palette_with_count", Build(With([](BmpSpec& b) {
             b.colorsUsed = 256;
             // Points 64 bytes into a palette that colorsUsed says holds 1024 bytes.
             b.offset = 14 + 40 + 64;
         }))},
        {"palette_count_above_depth", Build(With([](BmpSpec& b) { b.colorsUsed = 300; }))},
        {"palette_count_huge", Build(With([](BmpSpec& b) { b.colorsUsed = 0xFFFFFFF0u; }))},
        {"no_room_for_any_palette", Build(With([](BmpSpec& b) { b.palette.clear(); }))},
        {"header_size_huge", Patched(Gray4x4(), 14, 0xFFFFFFFFu)},
        {"header_size_odd", Patched(Gray4x4(), 14, 20)},
        {"depth_7", Build(With([](BmpSpec& b) { b.bpp = 7; }))},
        {"depth_0", Build(With([](BmpSpec& b) { b.bpp = 0; }))},
        {"compression_jpeg", Build(With([](BmpSpec& b) { b.compression = 4; }))},
        {"compression_unknown", Build(With([](BmpSpec& b) { b.compression = 99; }))},
        {"rle8_on_24_bits", Build(With([](BmpSpec& b) {
             b.bpp = 24;
             b.compression = 1;
             // The palette is cleared so the only mismatch is RLE8 compression on a 24-bit
             // picture.
             b.palette.clear();
         }))},
        {"rle8_top_down", Build(With([](BmpSpec& b) {
             b.compression = 1;
             // A run-length file stored top line first.
             b.height = -4;
         }))},
        {"rle8_literal_past_end", Build(With([](BmpSpec& b) {
             b.compression = 1;
             // Literal escape 0 with a count of 40: only three bytes follow, and a 4-pixel row
             // could not take 40 anyway.
             b.pixels = {0, 40, 1, 2, 3};
         }))},
        {"rle8_delta_past_end", Build(With([](BmpSpec& b) {
             b.compression = 1;
             // Delta escape 0, 2 with only one of its two offset bytes present.
             b.pixels = {0, 2, 1};
         }))},
        {"rle8_huge_picture_from_few_bytes", Build(With([](BmpSpec& b) {
             b.compression = 1;
             b.width = b.height = 16000;
             // The data is just the end-of-picture escape 0, 1 for a 16000 x 16000 picture.
             b.pixels = {0, 1};
         }))},
        {"bitfields_on_8_bits", Build(With([](BmpSpec& b) { b.compression = 3; }))},
        {"bitfield_masks_past_end", Build(Spec(40, 1, 1, 16, 3, {0xF800}, {}, {}))},
    };
    return cases;
}

class BadFileTest : public ::testing::TestWithParam<BadCase> {};

// The image is filled first, so the test shows that a failed Load empties an image that held a
// picture, not just that an empty one stays empty.
TEST_P(BadFileTest, LoadRefusesAndLeavesAnEmptyImage) {
    fixtures::TempDir dir;
    xImage img;
    Fill(img, 3, 3, 8, Coord);
    EXPECT_FALSE(LoadBytes(dir, GetParam().bytes, img));
    EXPECT_TRUE(img.IsEmpty());
}

// Each instance is named after its BadCase.
INSTANTIATE_TEST_SUITE_P(Bmp, BadFileTest, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Decodes from a buffer of exactly the file's size, so the sanitizer build
// catches any read past the end.
bool DecodeExact(const std::string& bytes) {
    // The copy has exactly the file's length, so reading one byte past it is a heap overflow that
    // the sanitizer reports. An empty file is passed as nullptr with size 0.
    std::vector<unsigned char> exact(bytes.begin(), bytes.end());
    BmpPicture pic;
    return BmpFile::Decode(exact.empty() ? nullptr : exact.data(), exact.size(), pic);
}

TEST(BmpBad, EveryShortenedFileIsRefused) {
    // 4 pixels x 3 bytes gives 12-byte rows with no padding, 36 bytes in all.
    BmpSpec rgb = Spec(40, 4, 3, 24, 0, {}, {}, std::vector<uint8_t>(36, 0x40));
    for (const std::string& full : {Build(Gray4x4()), Build(rgb)}) {
        // Every prefix, from 0 bytes up to one byte short, must be refused, whether it ends in the
        // header, the palette or the pixels.
        for (size_t n = 0; n < full.size(); ++n)
            ASSERT_FALSE(DecodeExact(full.substr(0, n))) << "first " << n << " of " << full.size();
        // The complete file must decode, which shows the prefixes fail only because they are
        // short.
        EXPECT_TRUE(DecodeExact(full));
    }
}

TEST(BmpBad, ShortenedRunLengthFilesNeverReadPastTheEnd) {
    const FormatCase& c = FormatCases()[10];
    ASSERT_STREQ(c.name, "rle8");
    const std::string full = Build(c.spec);
    // Either result is allowed for a prefix; this loop exists for the sanitizer build, which fails
    // on any read past the end.
    for (size_t n = 0; n < full.size(); ++n) DecodeExact(full.substr(0, n));  // either result
    // Cut inside the literal run: refused.
    EXPECT_FALSE(DecodeExact(full.substr(0, full.size() - 4)));
}

TEST(BmpBad, MissingFilesAndNullPaths) {
    fixtures::TempDir dir;
    xImage img;
    EXPECT_FALSE(img.Load(dir.file("absent.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    // dir.path() names a directory, which exists but is not a readable bitmap file.
    EXPECT_FALSE(img.Load(dir.path().c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(img.Load(nullptr, CXIMAGE_FORMAT_BMP));
}

TEST(BmpSave, OnlyBitmapsAreWritten) {
    fixtures::TempDir dir;
    xImage img;
    Fill(img, 4, 4, 24, Coord);
    // Save refuses any format other than BMP, even for a valid 24-bit image.
    EXPECT_FALSE(img.Save(dir.file("x.png").c_str(), CXIMAGE_FORMAT_PNG, -1));
}

// ---- PNG ----

std::string EncodePng(uint32_t format, unsigned w, unsigned h, const std::vector<uint8_t>& topDownPixels) {
    // Uses libpng's simplified write API. The struct must start zeroed with only these fields set.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = format;
    png_alloc_size_t size = 0;
    // A null buffer asks libpng for the needed size in `size`. Row stride 0 means tightly packed
    // rows in the order given, top line first. On failure this returns "", and the callers assert
    // the result is not empty.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, topDownPixels.data(), 0, nullptr)) return "";
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, &out[0], &size, 0, topDownPixels.data(), 0, nullptr)) return "";
    // The second call may report fewer bytes than the first estimate, so the string is trimmed to
    // the written length.
    out.resize(size);
    return out;
}

TEST(BmpPng, ColourPngLoadsAsTwentyFourBitsWithTheBottomLineFirst) {
    fixtures::TempDir dir;
    // 2 x 2, top line first: red, green / blue, white.
    const std::string png = EncodePng(PNG_FORMAT_RGB, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    ASSERT_FALSE(png.empty());
    xImage img;
    ASSERT_TRUE(LoadBytes(dir, png, img));
    ASSERT_EQ(img.GetBpp(), 24u);
    // Loaded rows are stored blue byte first, and row 0 is the PNG's bottom line. Blue therefore
    // reads 255 0 0, and white reads 255 255 255.
    const std::vector<uint8_t> row0(img.GetScanLine(0), img.GetScanLine(0) + 6);
    const std::vector<uint8_t> row1(img.GetScanLine(1), img.GetScanLine(1) + 6);
    EXPECT_EQ(row0, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));  // blue, white (blue first)
    EXPECT_EQ(row1, (std::vector<uint8_t>{0, 0, 255, 0, 255, 0}));      // red, green
}

TEST(BmpPng, GrayPngLoadsAsEightBitGrayAndTransparencyTurnsWhite) {
    fixtures::TempDir dir;
    // Gray + alpha, one line: opaque 10, fully transparent 0.
    const std::string png = EncodePng(PNG_FORMAT_GA, 2, 1, {10, 255, 0, 0});
    ASSERT_FALSE(png.empty());
    xImage img;
    ASSERT_TRUE(LoadBytes(dir, png, img));
    ASSERT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.GetColorType(), 1);
    EXPECT_EQ(Px(img, 0, 0), 10u);
    // The second pixel has gray 0 and alpha 0 and must load as 255.
    EXPECT_EQ(Px(img, 1, 0), 255u);
}

TEST(BmpPng, AShortenedPngIsRefused) {
    fixtures::TempDir dir;
    std::string png = EncodePng(PNG_FORMAT_RGB, 2, 2, std::vector<uint8_t>(12, 7));
    ASSERT_GT(png.size(), 20u);
    xImage img;
    // Dropping the last 20 bytes cuts into the end of the PNG stream; Load must fail rather than
    // return a partial picture.
    EXPECT_FALSE(LoadBytes(dir, png.substr(0, png.size() - 20), img));
}

}  // namespace
