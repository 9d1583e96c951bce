// Colour separation, black extraction, halftoning, gray and negative
// conversions and row packing of xImage.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Log/log4z.h"
#include "support/Fixtures.h"
#include "support/ImageTestUtil.h"

namespace {

using imgtest::Bytes;
using imgtest::MakeImage;
using imgtest::Uniform;

using Pixel = std::array<int, 3>;  // blue, green, red

// Reads the three bytes of pixel x in row y of a 24-bit image and returns them in their stored
// order, blue first; it assumes 3 bytes per pixel and does no range check.
Pixel PixelAt(const xImage& img, unsigned x, unsigned y) {
    const unsigned char* p = img.GetScanLine(static_cast<int>(y)) + 3 * x;
    return {p[0], p[1], p[2]};
}

// Reads a 1-bit pixel with the leftmost pixel in the top bit of each byte: x = 10 takes byte 1,
// shifted right by 7 - 2 = 5.
int Bit(const xImage& img, unsigned x, unsigned y) {
    return (img.GetScanLine(static_cast<int>(y))[x / 8] >> (7 - x % 8)) & 1;
}

// Replaces each palette entry by the gray 255 minus that entry's blue, so a gray ramp turns into a
// falling ramp in which byte 0 shows white and byte 255 shows black.
void InvertPalette(xImage& img) {
    tagXRGBQUAD* pal = img.GetPalette();
    const unsigned n = img.GetNumColors();
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t v = static_cast<uint8_t>(255 - pal[i].blue);
        pal[i] = {v, v, v, 0};
    }
}

// The two-level images of the system: 1 bit, entry 0 black, entry 1 white.
void ExpectSystemBits(const xImage& img, unsigned w, unsigned h) {
    EXPECT_EQ(img.GetBpp(), 1u);
    EXPECT_EQ(img.GetWidth(), w);
    EXPECT_EQ(img.GetHeight(), h);
    EXPECT_EQ(img.GetColorType(), 1);
    ASSERT_EQ(img.GetNumColors(), 2u);
    // Entry 1 must be white, so a set bit means a white pixel in every Bit check below.
    EXPECT_EQ(img.GetPalette()[1].red, 255);
}

// Sends the process-wide log4z logger 0 into a temporary directory as cp.log for the lifetime of
// the object, so a test must construct it before the call whose log line it reads.
class LogCapture {
public:
    LogCapture() {
        m_mgr->setLoggerPath(0, m_dir.path().c_str());
        m_mgr->setLoggerName(0, "cp");
        m_mgr->start();
    }
    ~LogCapture() { m_mgr->stop(); }
    std::string Text() {
        // The manager is stopped before the file is read; the destructor then stops it a second
        // time.
        m_mgr->stop();
        return fixtures::ReadFile(m_dir.file("cp.log"));
    }

private:
    // Taken from the shared singleton, so two captures alive at once would both repoint the same
    // logger.
    ILog4zManager* m_mgr = ILog4zManager::getInstance();
    fixtures::TempDir m_dir;
};

// ---- separation ----

TEST(ExtractYMCTest, InkIsTheComplementOfEachChannel) {
    // Pixel (2, 1) holds 10, 20, 30 in blue, green and red; every other pixel holds 40 * channel +
    // x, so (7, 2) holds 7, 47 and 87.
    auto page = MakeImage(8, 3, 24, [](unsigned x, unsigned y, unsigned c) {
        return static_cast<uint8_t>(x == 2 && y == 1 ? 10 + 10 * c : 40 * c + x);
    });
    const auto before = Bytes(*page);
    xImage yellow, magenta, cyan;
    ASSERT_TRUE(page->ExtractYMC(&yellow, &magenta, &cyan));
    for (xImage* panel : {&yellow, &magenta, &cyan}) {
        EXPECT_EQ(panel->GetBpp(), 8u);
        EXPECT_EQ(panel->GetWidth(), 8u);
        EXPECT_EQ(panel->GetHeight(), 3u);
        EXPECT_TRUE(panel->IsGrayPalette());
    }
    // Yellow is 255 minus blue, magenta 255 minus green and cyan 255 minus red: 255 - 10, 255 - 20
    // and 255 - 30 here.
    EXPECT_EQ(yellow.GetScanLine(1)[2], 245);
    EXPECT_EQ(magenta.GetScanLine(1)[2], 235);
    EXPECT_EQ(cyan.GetScanLine(1)[2], 225);
    EXPECT_EQ(yellow.GetScanLine(2)[7], 255 - 7);
    EXPECT_EQ(magenta.GetScanLine(2)[7], 255 - 47);
    EXPECT_EQ(cyan.GetScanLine(2)[7], 255 - 87);
    // The separation only reads the page; its bytes must not change.
    EXPECT_EQ(Bytes(*page), before);
}

// A null panel or an 8-bit page makes the call return false, and the panels it was given stay
// empty.
TEST(ExtractYMCTest, RefusesMissingPanelsAndGrayPages) {
    auto page = Uniform(4, 2, 24, 9);
    xImage a, b;
    EXPECT_FALSE(page->ExtractYMC(&a, &b, nullptr));
    EXPECT_TRUE(a.IsEmpty());
    auto gray = Uniform(4, 2, 8, 9);
    xImage c;
    EXPECT_FALSE(gray->ExtractYMC(&a, &b, &c));
    EXPECT_TRUE(a.IsEmpty());
}

// ---- black extraction ----

enum class MaskKind { None, Normal, Inverted };

// One row of the black extraction table: the three thresholds in the order ExtractBlack takes
// them, the tested pixel, how the mask is stored and whether that pixel is expected to be taken as
// black.
struct BlackCase {
    const char* name;
    int red, green, blue;  // thresholds
    Pixel pixel;           // blue, green, red
    MaskKind mask;
    uint8_t maskByte;  // as stored
    bool dot;
};
void PrintTo(const BlackCase& c, std::ostream* os) {
    *os << c.name;
}

// At or below every threshold a pixel is taken; one channel above is enough to refuse it. The
// thresholds 30 and -1 act as out of range, where only 0, 0, 0 is taken, while 25 still applies.
// With a mask, the tested pixel is taken only where the mask shows black, whatever byte stores it.
const BlackCase kBlackCases[] = {
    {"AtThresholds", 25, 25, 25, {25, 25, 25}, MaskKind::None, 0, true},
    {"BlueOverThreshold", 25, 25, 25, {26, 0, 0}, MaskKind::None, 0, false},
    {"RedOverThreshold", 25, 25, 25, {0, 0, 26}, MaskKind::None, 0, false},
    {"OutOfRangeKeepsPureBlack", 30, 0, 0, {0, 0, 0}, MaskKind::None, 0, true},
    {"OutOfRangeDropsNearBlack", 30, 0, 0, {0, 0, 1}, MaskKind::None, 0, false},
    {"NegativeCountsAsOutOfRange", 25, 25, -1, {5, 5, 5}, MaskKind::None, 0, false},
    {"RedThresholdAppliesToRed", 25, 0, 0, {0, 0, 25}, MaskKind::None, 0, true},
    {"RedThresholdNotToBlue", 25, 0, 0, {25, 0, 0}, MaskKind::None, 0, false},
    {"GreenThresholdAppliesToGreen", 0, 10, 0, {0, 10, 0}, MaskKind::None, 0, true},
    {"MaskBlackAllows", 25, 25, 25, {3, 3, 3}, MaskKind::Normal, 0, true},
    {"MaskWhiteForbids", 25, 25, 25, {3, 3, 3}, MaskKind::Normal, 255, false},
    {"MaskAlmostBlackForbids", 25, 25, 25, {3, 3, 3}, MaskKind::Normal, 1, false},
    {"InvertedMask255Allows", 25, 25, 25, {3, 3, 3}, MaskKind::Inverted, 255, true},
    {"InvertedMask0Forbids", 25, 25, 25, {3, 3, 3}, MaskKind::Inverted, 0, false},
};

class ExtractBlackTest : public ::testing::TestWithParam<BlackCase> {};

TEST_P(ExtractBlackTest, Colour) {
    const BlackCase& c = GetParam();
    // The tested pixel sits at (5, 2); every other pixel is a mid gray.
    auto page = MakeImage(8, 4, 24, [&](unsigned x, unsigned y, unsigned ch) {
        return static_cast<uint8_t>(x == 5 && y == 2 ? c.pixel[ch] : 128);
    });
    std::unique_ptr<xImage> mask;
    if (c.mask != MaskKind::None) {
        // The other mask pixels are stored as 77, which shows neither pure black nor pure white
        // with either palette.
        mask = MakeImage(8, 4, 8, [&](unsigned x, unsigned y, unsigned) {
            return static_cast<uint8_t>(x == 5 && y == 2 ? c.maskByte : 77);
        });
        if (c.mask == MaskKind::Inverted) InvertPalette(*mask);
    }
    xImage black;
    // The thresholds are passed red, green, blue, the reverse of the Pixel order.
    ASSERT_TRUE(page->ExtractBlack(mask.get(), &black, c.red, c.green, c.blue));
    ASSERT_EQ(black.GetBpp(), 8u);
    ASSERT_EQ(black.GetWidth(), 8u);
    ASSERT_EQ(black.GetHeight(), 4u);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            const bool here = x == 5 && y == 2;
            // The black panel is 255 only where a dot was taken and 0 everywhere else, including
            // all the mid-gray pixels.
            EXPECT_EQ(black.GetScanLine(static_cast<int>(y))[x], here && c.dot ? 255 : 0)
                << x << "," << y;
            const Pixel want =
                here ? (c.dot ? Pixel{255, 255, 255} : c.pixel) : Pixel{128, 128, 128};
            EXPECT_EQ(PixelAt(*page, x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractBlackTest, ::testing::ValuesIn(kBlackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null output, a mask one row taller than the page and a 24-bit mask are each refused before any
// work: the output stays empty and the page bytes are unchanged. A 1-bit page is refused by both
// the five-argument and the two-argument form.
TEST(ExtractBlackTest, UnfitArgumentsChangeNothing) {
    auto page = Uniform(8, 4, 24, 0);
    const auto before = Bytes(*page);
    auto wrongSize = Uniform(8, 5, 8, 0);
    auto wrongDepth = Uniform(8, 4, 24, 0);
    xImage black;
    EXPECT_FALSE(page->ExtractBlack(nullptr, nullptr, 25, 25, 25));
    EXPECT_FALSE(page->ExtractBlack(wrongSize.get(), &black, 25, 25, 25));
    EXPECT_FALSE(page->ExtractBlack(wrongDepth.get(), &black, 25, 25, 25));
    EXPECT_FALSE(page->ExtractBlack(wrongSize.get(), &black));
    EXPECT_TRUE(black.IsEmpty());
    EXPECT_EQ(Bytes(*page), before);
    xImage bits;
    bits.Create(8, 4, 1);
    EXPECT_FALSE(bits.ExtractBlack(nullptr, &black, 25, 25, 25));
    EXPECT_FALSE(bits.ExtractBlack(nullptr, &black));
    EXPECT_TRUE(black.IsEmpty());
}

// The page row holds gray x at column x, and the mask shows black in row 0 and white in row 1, so
// only x = 0 in row 0 is both pure black and allowed.
TEST(ExtractBlackTest, GrayPagesTakeOnlyPureBlack) {
    // Through the colour form, which hands 8-bit pages to the monochrome one.
    auto page =
        MakeImage(8, 2, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    auto mask = MakeImage(
        8, 2, 8, [](unsigned, unsigned y, unsigned) { return static_cast<uint8_t>(y ? 255 : 0); });
    xImage black;
    ASSERT_TRUE(page->ExtractBlack(mask.get(), &black, 25, 25, 25));
    EXPECT_EQ(black.GetScanLine(0)[0], 255);
    EXPECT_EQ(black.GetScanLine(0)[1], 0);
    EXPECT_EQ(black.GetScanLine(1)[0], 0);  // the mask forbids row 1
    EXPECT_EQ(page->GetScanLine(0)[0], 255);
    // Gray 1 is below every threshold of 25 but is not taken, since 8-bit pages take only 0.
    EXPECT_EQ(page->GetScanLine(0)[1], 1);
    EXPECT_EQ(page->GetScanLine(1)[0], 0);
}

TEST(ExtractBlackTest, MonochromeFormOnColourPages) {
    // Only pixel 1 has a nonzero byte, red 1, so with no thresholds given pixel 0 is the only one
    // taken.
    auto page = MakeImage(4, 1, 24, [](unsigned x, unsigned, unsigned c) {
        return static_cast<uint8_t>(x == 1 && c == 2 ? 1 : 0);
    });
    xImage black;
    ASSERT_TRUE(page->ExtractBlack(nullptr, &black));
    EXPECT_EQ(black.GetScanLine(0)[0], 255);
    EXPECT_EQ(black.GetScanLine(0)[1], 0);
    EXPECT_EQ(PixelAt(*page, 0, 0), (Pixel{255, 255, 255}));
    EXPECT_EQ(PixelAt(*page, 1, 0), (Pixel{0, 0, 1}));
}

// ---- error diffusion ----

TEST(DitherTest, FloydSteinbergOpeningPixels) {
    // Gray 128 is one below 129, the lowest level that turns white in the cases below, so the
    // first pixel is black and carries its whole value on as error.
    auto img = Uniform(8, 2, 8, 128);
    ASSERT_TRUE(img->Dither(0));
    ExpectSystemBits(*img, 8, 2);
    // (0,0) 128 is black (e 128); (1,0) reads 184, white (e -71); (2,0)
    // reads 97, black; (3,0) reads 170, white. (0,1) reads 168 then 155,
    // white; (1,1) reads 136, 114, 132, then 89 after (0,1): black.
    EXPECT_EQ(Bit(*img, 0, 0), 0);
    EXPECT_EQ(Bit(*img, 1, 0), 1);
    EXPECT_EQ(Bit(*img, 2, 0), 0);
    EXPECT_EQ(Bit(*img, 3, 0), 1);
    EXPECT_EQ(Bit(*img, 0, 1), 1);
    EXPECT_EQ(Bit(*img, 1, 1), 0);
}

// One row of gray input bytes and the bits expected for its first pixels after error diffusion.
struct ClampCase {
    const char* name;
    std::vector<uint8_t> row;
    std::vector<int> bits;
};
void PrintTo(const ClampCase& c, std::ostream* os) {
    *os << c.name;
}

const ClampCase kClampCases[] = {
    // 250 + 43 clamps to 255 (error 0), so 120 stays black; unclamped it
    // would pass 16 on and turn white.
    {"ClampsAtWhite", {100, 250, 120}, {0, 1, 0}},
    // 0 - 24 clamps to 0 (error 0), so 135 stays white.
    {"ClampsAtBlack", {200, 0, 135}, {1, 0, 1}},
    // -71 * 7 / 16 truncates to -31 (not -32): 128 - 31 = 97 < 129 either
    // way, but 160 - 31 = 129 is white where 128 would be black.
    {"TruncatesTowardZero", {128, 128, 160}, {0, 1, 1}},
};

class DitherClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(DitherClampTest, Row) {
    const ClampCase& c = GetParam();
    auto img = MakeImage(static_cast<unsigned>(c.row.size()), 1, 8,
                         [&](unsigned x, unsigned, unsigned) { return c.row[x]; });
    // Only the first bits.size() pixels are compared; the unused bits of the byte are not.
    ASSERT_TRUE(img->Dither(0));
    for (size_t x = 0; x < c.bits.size(); ++x)
        EXPECT_EQ(Bit(*img, static_cast<unsigned>(x), 0), c.bits[x]) << x;
}

INSTANTIATE_TEST_SUITE_P(Table, DitherClampTest, ::testing::ValuesIn(kClampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over 100 x 80 = 8000 pixels the share of white must stay within 0.02 of level / 255: level 100
// needs about 3137 white pixels, between roughly 2977 and 3297.
TEST(DitherTest, ErrorDiffusionKeepsTheMeanLevel) {
    for (uint8_t level : {30, 100, 200}) {
        auto img = Uniform(100, 80, 8, level);
        ASSERT_TRUE(img->Dither(0));
        int white = 0;
        for (unsigned y = 0; y < 80; ++y)
            for (unsigned x = 0; x < 100; ++x) white += Bit(*img, x, y);
        EXPECT_NEAR(white / 8000.0, level / 255.0, 0.02) << int(level);
    }
}

TEST(DitherTest, ColourPagesGoThroughGray) {
    // Blue 255 is gray 29: black. The unused bits of the last byte stay 0.
    auto img = MakeImage(12, 1, 24, [](unsigned x, unsigned, unsigned c) {
        return static_cast<uint8_t>(x < 6 ? (c == 0 ? 255 : 0) : 255);
    });
    ASSERT_TRUE(img->Dither(0));
    ExpectSystemBits(*img, 12, 1);
    // Six black pixels then six white ones give 0000 0011 in the first byte and 1111 in the top
    // half of the second: 0x03 and 0xF0.
    EXPECT_EQ(img->GetScanLine(0)[0], 0x03);
    EXPECT_EQ(img->GetScanLine(0)[1], 0xF0);
}

// ---- ordered 6 x 6 ----

const int kT6[6][6] = {
    {126, 168, 182, 112, 70, 56}, {154, 238, 196, 84, 0, 42}, {140, 224, 210, 98, 14, 28},
    {112, 70, 56, 126, 168, 182}, {84, 0, 42, 154, 238, 196}, {98, 14, 28, 140, 224, 210},
};

// 13 x 14 is not a multiple of 6, so the last column and the last two rows check that the matrix
// wraps. A pixel is white where its matrix entry is below the gray 100.
TEST(DitherTest, OrderedSixBySix) {
    auto img = Uniform(13, 14, 8, 100);
    ASSERT_TRUE(img->Dither(1));
    ExpectSystemBits(*img, 13, 14);
    for (unsigned y = 0; y < 14; ++y)
        for (unsigned x = 0; x < 13; ++x)
            EXPECT_EQ(Bit(*img, x, y), kT6[y % 6][x % 6] < 100 ? 1 : 0) << x << "," << y;
    for (unsigned cy = 0; cy < 12; cy += 6)
        for (unsigned cx = 0; cx < 12; cx += 6) {
            int white = 0;
            for (unsigned y = cy; y < cy + 6; ++y)
                for (unsigned x = cx; x < cx + 6; ++x) white += Bit(*img, x, y);
            // Each full 6 x 6 cell holds 16 entries below 100: 2, 3, 3, 2, 3 and 3 per row of kT6.
            EXPECT_EQ(white, 16) << "cell " << cx << "," << cy;
        }
}

TEST(DitherTest, ThresholdMethodAndOthers) {
    auto img = MakeImage(
        4, 1, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(127 + x); });
    ASSERT_TRUE(img->Dither(2));
    ExpectSystemBits(*img, 4, 1);
    EXPECT_EQ(img->GetScanLine(0)[0], 0x30);  // 127 and 128 black, 129 and 130 white

    // Method 5 is not one of 0, 1 and 2: the call still returns true but leaves the 8-bit bytes as
    // they were, and still logs the size line.
    auto other = Uniform(12, 3, 8, 90);
    const auto before = Bytes(*other);
    LogCapture log;
    EXPECT_TRUE(other->Dither(5));
    EXPECT_EQ(Bytes(*other), before);
    EXPECT_EQ(other->GetBpp(), 8u);
    // The logged size is pitch times height: 12 x 3 = 36 for this 8-bit image.
    EXPECT_NE(log.Text().find("Size of image after dither: 36, width: 12, height: 3, pitch: 12"),
              std::string::npos);
}

TEST(DitherTest, OneBitImagesStayAndTheLineIsWritten) {
    // A 1-bit image is left as it is by all three methods; the logged size is 4 x 3 = 12, since 12
    // one-bit pixels fill 2 bytes and the row is padded to 4.
    for (int method : {0, 1, 2}) {
        xImage img;
        img.Create(12, 3, 1);
        img.GetScanLine(1)[0] = 0x81;
        LogCapture log;
        EXPECT_TRUE(img.Dither(method));
        EXPECT_EQ(img.GetScanLine(1)[0], 0x81);
        EXPECT_NE(log.Text().find("Size of image after dither: 12, width: 12, height: 3, pitch: 4"),
                  std::string::npos);
    }
    xImage empty;
    // An empty image is not an error for Dither.
    EXPECT_TRUE(empty.Dither(0));
    EXPECT_TRUE(empty.IsEmpty());
}

// ---- ordered dither into bytes ----

// The matrix cell of every position, read back from OrderDitherByte by the
// smallest gray that turns it white.
std::vector<std::vector<int>> WhiteFrom(int matrix, unsigned w, unsigned h) {
    // 256 marks a pixel that no gray turns white.
    std::vector<std::vector<int>> from(h, std::vector<int>(w, 256));
    // Grays run from 255 down and each white result overwrites the entry, so the last value
    // written is the smallest gray that made that pixel white. It dithers 256 images per call.
    for (int v = 255; v >= 0; --v) {
        auto img = Uniform(w, h, 8, static_cast<uint8_t>(v));
        EXPECT_TRUE(img->OrderDitherByte(matrix));
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const int out = img->GetScanLine(static_cast<int>(y))[x];
                EXPECT_TRUE(out == 0 || out == 255);
                if (out == 255) from[y][x] = v;
            }
    }
    return from;
}

// Inverse of "v * D > 255 * max(m - o, 0)" over the matrix's values.
std::vector<std::vector<int>> CellsFrom(const std::vector<std::vector<int>>& from, int divisor,
                                        int offset, int maxValue) {
    // Each smallest-white gray v is turned back into the matrix value m whose bound floor(255 *
    // max(m - o, 0) / D) + 1, capped at 255, equals v. With D = 16 and o = 0, m = 1 gives 15 + 1 =
    // 16. When several m give the same v the largest wins, and -1 means none did.
    std::vector<std::vector<int>> cells = from;
    for (auto& row : cells)
        for (int& v : row) {
            int found = -1;
            for (int m = 1; m <= maxValue; ++m)
                if (std::min(255 * std::max(m - offset, 0) / divisor + 1, 255) == v) found = m;
            v = found;
        }
    return cells;
}

// Rotates right by places with wraparound; the double modulo keeps negative shifts in range, so
// {a, b, c} shifted by 1 gives {c, a, b}.
std::vector<int> Shifted(const std::vector<int>& row, int places) {
    const int n = static_cast<int>(row.size());
    std::vector<int> out(row.size());
    for (int c = 0; c < n; ++c) out[((c + places) % n + n) % n] = row[c];
    return out;
}

// Gray 16 passes only m = 1 (16 x 16 = 256 > 255, but 256 is not above 510), so each row has one
// white pixel per 15 columns.
TEST(OrderDitherByteTest, Matrix0Value16PrintsWhereTheCellIsOne) {
    auto img = Uniform(30, 30, 8, 16);
    ASSERT_TRUE(img->OrderDitherByte(0));
    EXPECT_EQ(img->GetBpp(), 8u);
    EXPECT_TRUE(img->IsGrayPalette());
    // A = (14, 7, 12, 1, ...): 1 sits at column 3 of row 0, four places
    // further right on every next row.
    for (unsigned y = 0; y < 30; ++y)
        for (unsigned x = 0; x < 30; ++x)
            EXPECT_EQ(img->GetScanLine(static_cast<int>(y))[x],
                      x % 15 == (4 * (y % 15) + 3) % 15 ? 255 : 0)
                << x << "," << y;
}

TEST(OrderDitherByteTest, Matrix0Rows) {
    // Sixteen rows cover the 15-row period and one wrapped row; each row is the one above rotated
    // right by 4.
    const auto cells = CellsFrom(WhiteFrom(0, 15, 16), 16, 0, 15);
    const std::vector<int> a = {14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3, 15, 8, 13, 2};
    EXPECT_EQ(cells[0], a);
    EXPECT_EQ(cells[1], (std::vector<int>{15, 8, 13, 2, 14, 7, 12, 1, 6, 5, 4, 10, 9, 11, 3}));
    for (int r = 1; r < 15; ++r) EXPECT_EQ(cells[r], Shifted(cells[r - 1], 4)) << r;
    EXPECT_EQ(cells[15], cells[0]);
}

TEST(OrderDitherByteTest, Matrix1) {
    // Value 0 prints nothing; value 1 prints where the cell is 1 (1 x 23 > 0).
    auto zero = Uniform(11, 22, 8, 0);
    ASSERT_TRUE(zero->OrderDitherByte(1));
    for (unsigned y = 0; y < 22; ++y)
        for (unsigned x = 0; x < 11; ++x) EXPECT_EQ(zero->GetScanLine(static_cast<int>(y))[x], 0);
    auto one = Uniform(11, 22, 8, 1);
    ASSERT_TRUE(one->OrderDitherByte(1));
    for (unsigned y = 0; y < 22; ++y)
        for (unsigned x = 0; x < 11; ++x) {
            // F has its 1 at index 4; E has none.
            const bool isOne = y % 2 == 1 && x == (4 + 3 * (y / 2)) % 11;
            EXPECT_EQ(one->GetScanLine(static_cast<int>(y))[x], isOne ? 255 : 0) << x << "," << y;
        }
    // Here D = 23 and o = 1, so m = 1 is white from gray 1 and m = 2 from 12. Rows alternate E and
    // F, each pair shifted 3 further right, for a period of 22 rows.
    const auto cells = CellsFrom(WhiteFrom(1, 11, 24), 23, 1, 22);
    const std::vector<int> e = {11, 15, 8, 10, 2, 18, 19, 4, 14, 22, 6};
    const std::vector<int> f = {12, 20, 7, 9, 1, 13, 17, 3, 16, 21, 5};
    for (int k = 0; k < 11; ++k) {
        EXPECT_EQ(cells[2 * k], Shifted(e, 3 * k)) << 2 * k;
        EXPECT_EQ(cells[2 * k + 1], Shifted(f, 3 * k)) << 2 * k + 1;
    }
    EXPECT_EQ(cells[22], cells[0]);
}

TEST(OrderDitherByteTest, Matrix2) {
    // D = 45 and o = 0 over 44 values: the four rows of g repeat shifted 3 further right every
    // four rows, and 46 rows check the wrap at 44.
    const auto cells = CellsFrom(WhiteFrom(2, 11, 46), 45, 0, 44);
    const std::vector<std::vector<int>> g = {
        {3, 8, 1, 21, 15, 34, 43, 38, 23, 30, 25},
        {7, 13, 9, 16, 10, 28, 39, 32, 29, 36, 31},
        {12, 18, 14, 11, 5, 22, 33, 26, 35, 41, 37},
        {17, 24, 19, 6, 2, 16, 27, 20, 40, 44, 42},
    };
    for (int r = 0; r < 44; ++r) EXPECT_EQ(cells[r], Shifted(g[r % 4], 3 * (r / 4))) << r;
    EXPECT_EQ(cells[44], cells[0]);
    EXPECT_EQ(cells[45], cells[1]);
}

TEST(OrderDitherByteTest, Matrix3RepeatsItsCell) {
    const int cell[10][10] = {
        {1, 6, 65, 169, 237, 254, 252, 188, 82, 21},
        {15, 25, 46, 138, 219, 247, 232, 209, 112, 42},
        {76, 51, 87, 132, 146, 180, 207, 165, 123, 108},
        {180, 149, 136, 94, 60, 75, 105, 121, 160, 199},
        {249, 225, 158, 65, 34, 15, 39, 100, 196, 226},
        {255, 253, 190, 84, 24, 5, 9, 69, 174, 242},
        {246, 235, 213, 116, 44, 19, 29, 49, 141, 215},
        {177, 205, 169, 126, 111, 79, 55, 89, 128, 143},
        {73, 104, 119, 163, 201, 184, 153, 133, 91, 56},
        {13, 37, 99, 193, 230, 251, 220, 154, 62, 31},
    };
    // D = 255, o = 0: white from m + 1, and 255 is always white.
    const auto from = WhiteFrom(3, 104, 103);
    for (unsigned y = 0; y < 103; ++y)
        for (unsigned x = 0; x < 104; ++x)
            ASSERT_EQ(from[y][x], std::min(cell[y % 10][x % 10] + 1, 255)) << x << "," << y;
}

TEST(OrderDitherByteTest, ExtremesAndColourInput) {
    for (int matrix = 0; matrix < 4; ++matrix) {
        auto white = Uniform(17, 9, 8, 255);
        auto black = Uniform(17, 9, 8, 0);
        ASSERT_TRUE(white->OrderDitherByte(matrix));
        ASSERT_TRUE(black->OrderDitherByte(matrix));
        for (unsigned y = 0; y < 9; ++y)
            for (unsigned x = 0; x < 17; ++x) {
                EXPECT_EQ(white->GetScanLine(static_cast<int>(y))[x], 255);
                EXPECT_EQ(black->GetScanLine(static_cast<int>(y))[x], 0);
            }
    }
    // Colour input is made gray first: white pixels print white.
    auto colour = Uniform(8, 2, 24, 255);
    ASSERT_TRUE(colour->OrderDitherByte(3));
    EXPECT_EQ(colour->GetBpp(), 8u);
    // A 24-bit page becomes 8-bit gray before the matrix is applied.
    EXPECT_EQ(colour->GetScanLine(1)[7], 255);
}

// An unknown matrix is refused before the gray conversion: the image keeps its depth and its
// bytes.
TEST(OrderDitherByteTest, UnknownMatrixChangesNothing) {
    auto img = Uniform(8, 2, 24, 40);
    const auto before = Bytes(*img);
    EXPECT_FALSE(img->OrderDitherByte(4));
    EXPECT_FALSE(img->OrderDitherByte(-1));
    EXPECT_EQ(img->GetBpp(), 24u);
    EXPECT_EQ(Bytes(*img), before);
}

// ---- thresholds ----

TEST(ThresholdTest, OneBitAboveTheLevelIsWhite) {
    // Grays 50 to 59: a pixel turns white only when strictly above 55, so 55 stays black and 56 is
    // the first white one.
    auto img = MakeImage(
        10, 2, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(50 + x); });
    ASSERT_TRUE(img->Thresdhold(55));
    ExpectSystemBits(*img, 10, 2);
    for (unsigned x = 0; x < 10; ++x) EXPECT_EQ(Bit(*img, x, 1), 50 + x > 55 ? 1 : 0) << x;
    // On an image that is already two-level the call returns true and leaves the bits, so pixel 6
    // (gray 56) is still white.
    EXPECT_TRUE(img->Thresdhold(55));  // already two-level: unchanged
    EXPECT_EQ(Bit(*img, 6, 0), 1);
    xImage empty;
    EXPECT_FALSE(empty.Thresdhold(55));
}

// The threshold reads the level a byte shows through the palette, not the stored byte: stored 0
// shows 255 and turns white.
TEST(ThresholdTest, MaskIsReadAsItShows) {
    // An inverted palette: byte 0 shows white.
    auto mask = MakeImage(8, 1, 8, [](unsigned x, unsigned, unsigned) {
        return static_cast<uint8_t>(x < 4 ? 0 : 255);
    });
    InvertPalette(*mask);
    ASSERT_TRUE(mask->Thresdhold(55));
    // Four white pixels then four black ones give 1111 0000.
    EXPECT_EQ(mask->GetScanLine(0)[0], 0xF0);
}

// All three channels equal 54 + x, so the gray equals the stored byte whatever the channel
// weights: 54 and 55 become 0, 56 and 57 become 255.
TEST(ThresholdTest, EightBitResult) {
    auto img = MakeImage(
        4, 1, 24, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(54 + x); });
    ASSERT_TRUE(img->Thresdhold8Bits(55));
    EXPECT_EQ(img->GetBpp(), 8u);
    const unsigned char* row = img->GetScanLine(0);
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2], row[3]}),
              (std::vector<int>{0, 0, 255, 255}));
    xImage empty;
    // Unlike Thresdhold, the 8-bit form returns true for an empty image.
    EXPECT_TRUE(empty.Thresdhold8Bits(55));
}

// ---- row packing ----

TEST(ExtractValidBytesTest, PacksOneBitRowsWithoutAlignment) {
    // Twelve 1-bit pixels use 2 bytes per row inside a pitch of 4, so the default line length is 2
    // bytes.
    xImage img;
    img.Create(12, 3, 1);
    for (int y = 0; y < 3; ++y) {
        img.GetScanLine(y)[0] = static_cast<unsigned char>(0x10 + y);
        img.GetScanLine(y)[1] = 0xFF;  // the 4 bits past the last pixel are copied as they stand
        img.GetScanLine(y)[2] = 0xEE;  // alignment: never copied
    }
    std::vector<unsigned char> out(5, 9);
    // The output vector is replaced, not appended to: its five prefilled bytes are gone and it
    // holds 2 bytes for each of the 3 rows.
    ASSERT_TRUE(img.ExtractValidBytes(out, false, 0, 0));
    EXPECT_EQ(out, (std::vector<unsigned char>{0x10, 0xFF, 0x11, 0xFF, 0x12, 0xFF}));
    // With true each byte comes out inverted (0x10 becomes 0xEF), and the 2 limits the output to
    // the first two rows.
    ASSERT_TRUE(img.ExtractValidBytes(out, true, 0, 2));
    EXPECT_EQ(out, (std::vector<unsigned char>{0xEF, 0x00, 0xEE, 0x00}));
    // A line of 1 byte takes only the first byte of each row, and a row count of 10 is cut to the
    // 3 rows there are.
    ASSERT_TRUE(img.ExtractValidBytes(out, false, 1, 10));
    EXPECT_EQ(out, (std::vector<unsigned char>{0x10, 0x11, 0x12}));
}

TEST(ExtractValidBytesTest, LinesLongerThanTheRowAreNotReadPastIt) {
    xImage img;
    img.Create(12, 2, 1);  // pitch 4
    std::fill(img.GetBits(), img.GetBits() + img.GetDataSize(), 0x5A);
    std::vector<unsigned char> out;
    // Asking for 6 bytes a line from rows of pitch 4 gives the 4 stored bytes of each row followed
    // by 2 zero bytes, so nothing is read from the next row.
    ASSERT_TRUE(img.ExtractValidBytes(out, false, 6, 0));
    EXPECT_EQ(out, (std::vector<unsigned char>{0x5A, 0x5A, 0x5A, 0x5A, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A,
                                               0, 0}));
}

TEST(ExtractValidBytesTest, EightBitRowsAndEmptyImages) {
    auto img = MakeImage(
        5, 2, 8, [](unsigned x, unsigned y, unsigned) { return static_cast<uint8_t>(x + 10 * y); });
    std::vector<unsigned char> out;
    ASSERT_TRUE(img->ExtractValidBytes(out, false, 0, 0));
    // Five 8-bit pixels give 5 bytes a row; the alignment bytes after them are left out.
    EXPECT_EQ(out, (std::vector<unsigned char>{0, 1, 2, 3, 4, 10, 11, 12, 13, 14}));
    xImage empty;
    out.assign(3, 1);
    // An empty image returns true and clears the output.
    EXPECT_TRUE(empty.ExtractValidBytes(out, true, 0, 0));
    EXPECT_TRUE(out.empty());
}

// ---- gray and negative ----

struct GrayCase {
    const char* name;
    Pixel pixel;  // blue, green, red
    int gray;
};
void PrintTo(const GrayCase& c, std::ostream* os) {
    *os << c.name;
}

// The expected grays equal 0.114, 0.587 and 0.299 times each channel rounded down: 255 blue gives
// 29, and 10, 200, 100 gives 1.14 + 117.4 + 29.9 = 148.44, so 148.
const GrayCase kGrayCases[] = {
    {"Blue", {255, 0, 0}, 29},       {"Green", {0, 255, 0}, 149}, {"Red", {0, 0, 255}, 76},
    {"White", {255, 255, 255}, 255}, {"Black", {0, 0, 0}, 0},     {"Mixed", {10, 200, 100}, 148},
};

class ToGrayTest : public ::testing::TestWithParam<GrayCase> {};

TEST_P(ToGrayTest, ColourPixel) {
    const GrayCase& c = GetParam();
    auto img = MakeImage(5, 2, 24, [&](unsigned, unsigned, unsigned ch) {
        return static_cast<uint8_t>(c.pixel[ch]);
    });
    ASSERT_TRUE(img->ToGray());
    EXPECT_EQ(img->GetBpp(), 8u);
    // Five 8-bit pixels are padded to a pitch of 8.
    EXPECT_EQ(img->GetPitch(), 8u);
    EXPECT_TRUE(img->IsGrayPalette());
    EXPECT_EQ(img->GetScanLine(1)[4], c.gray);
}

// Every pixel stores index 7, so the result is the gray of palette entry 7 alone.
TEST_P(ToGrayTest, PaletteEntry) {
    const GrayCase& c = GetParam();
    auto img = Uniform(3, 1, 8, 7);
    img->GetPalette()[7] = {static_cast<uint8_t>(c.pixel[0]), static_cast<uint8_t>(c.pixel[1]),
                            static_cast<uint8_t>(c.pixel[2]), 0};
    ASSERT_TRUE(img->ToGray());
    EXPECT_EQ(img->GetScanLine(0)[2], c.gray);
    EXPECT_TRUE(img->IsGrayPalette());
}

INSTANTIATE_TEST_SUITE_P(Table, ToGrayTest, ::testing::ValuesIn(kGrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToGrayTest, PaletteDepths) {
    auto gray = MakeImage(256, 1, 8,
                          [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    const auto before = Bytes(*gray);
    ASSERT_TRUE(gray->ToGray());
    // An 8-bit image with the gray ramp is left untouched byte for byte.
    EXPECT_EQ(Bytes(*gray), before);

    auto inverted = MakeImage(
        4, 1, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x * 80); });
    InvertPalette(*inverted);
    ASSERT_TRUE(inverted->ToGray());
    EXPECT_EQ(inverted->GetColorType(), 1);
    // Stored 80 shows 255 - 80 = 175 through the inverted palette, and the converted byte holds
    // the shown level.
    EXPECT_EQ(inverted->GetScanLine(0)[1], 175);

    xImage bits;
    bits.Create(10, 2, 1);
    // 0x40 sets the second bit from the top, so pixel 1 is white and pixel 0 is black.
    bits.GetScanLine(1)[0] = 0x40;  // pixel 1 white
    ASSERT_TRUE(bits.ToGray());
    EXPECT_EQ(bits.GetBpp(), 8u);
    EXPECT_EQ(bits.GetScanLine(1)[0], 0);
    EXPECT_EQ(bits.GetScanLine(1)[1], 255);

    xImage nibbles;
    nibbles.Create(3, 1, 4);
    // The nibbles 2, F and 1 come out as 34, 255 and 17, that is 17 times each index.
    nibbles.GetScanLine(0)[0] = 0x2F;
    nibbles.GetScanLine(0)[1] = 0x10;
    ASSERT_TRUE(nibbles.ToGray());
    EXPECT_EQ(nibbles.GetScanLine(0)[0], 34);
    EXPECT_EQ(nibbles.GetScanLine(0)[1], 255);
    EXPECT_EQ(nibbles.GetScanLine(0)[2], 17);

    xImage empty;
    EXPECT_FALSE(empty.ToGray());
}

TEST(InvertTest, ColourAndGrayBytes) {
    auto colour = MakeImage(3, 2, 24, [](unsigned x, unsigned, unsigned c) {
        return static_cast<uint8_t>(x * 10 + c);
    });
    ASSERT_TRUE(colour->Invert());
    // Pixel (2, 1) held 20, 21, 22 and each byte becomes 255 minus itself.
    EXPECT_EQ(PixelAt(*colour, 2, 1), (Pixel{235, 234, 233}));
    auto gray = MakeImage(
        4, 1, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x * 50); });
    ASSERT_TRUE(gray->Invert());
    // Stored 150 becomes 105, and the palette stays a gray ramp.
    EXPECT_EQ(gray->GetScanLine(0)[3], 105);
    EXPECT_TRUE(gray->IsGrayPalette());
}

TEST(InvertTest, OtherPalettesInvertTheirColours) {
    xImage bits;
    bits.Create(8, 1, 1);
    bits.GetScanLine(0)[0] = 0x0F;
    ASSERT_TRUE(bits.Invert());
    // A 1-bit image keeps its bits and has its two palette entries swapped instead, so entry 0
    // becomes white.
    EXPECT_EQ(bits.GetScanLine(0)[0], 0x0F);
    EXPECT_EQ(bits.GetPalette()[0].red, 255);
    EXPECT_EQ(bits.GetPalette()[1].red, 0);
    EXPECT_EQ(bits.GetColorType(), 0);

    auto inverted = Uniform(4, 1, 8, 30);
    InvertPalette(*inverted);
    ASSERT_TRUE(inverted->Invert());
    // The stored byte 30 showed 225 through the inverted palette; after Invert it is still 30 but
    // read through a gray ramp, so it shows 30 = 255 - 225.
    EXPECT_EQ(inverted->GetScanLine(0)[0], 30);
    EXPECT_TRUE(inverted->IsGrayPalette());
    xImage empty;
    EXPECT_FALSE(empty.Invert());
}

}  // namespace
