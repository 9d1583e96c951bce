// Tone tables, saturation, the ICC transform, the Gaussian kernel and the
// unsharp mask of xImage.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "Log/log4z.h"
#include "support/Fixtures.h"
#include "support/ImageTestUtil.h"

namespace {

using imgtest::Bytes;
using imgtest::MakeImage;

using Pixel = std::array<int, 3>;  // blue, green, red

// Builds a test page from 64 random block levels, picked by x / 5, y / 3 and the channel, plus
// noise in -20..20 clamped to 0..255. This gives flat areas with sharp steps between them. The
// level table depends only on the seed.
std::unique_ptr<xImage> RandomImage(unsigned w, unsigned h, unsigned bpp, unsigned seed) {
    std::mt19937 rng(seed);
    // Smooth areas and sharp edges both: blocks of random level plus noise.
    std::vector<int> level(64);
    for (int& l : level) l = static_cast<int>(rng() % 256);
    return MakeImage(w, h, bpp, [&](unsigned x, unsigned y, unsigned c) {
        // Example: x = 12, y = 7, channel 1 picks level[(2 * 7 + 2 * 3 + 1) % 64] = level[21]. A
        // level of 250 with noise +20 gives 270, which is clamped to 255.
        int v = level[((x / 5) * 7 + (y / 3) * 3 + c) % 64] + static_cast<int>(rng() % 41) - 20;
        return static_cast<uint8_t>(std::min(255, std::max(0, v)));
    });
}

// Reads three bytes starting at byte 3 * x of row y, so it is only meaningful on 24-bit pages. The
// bytes come back in stored order, which the Pixel alias names blue, green, red.
Pixel PixelAt(const xImage& img, unsigned x, unsigned y) {
    const unsigned char* p = img.GetScanLine(static_cast<int>(y)) + 3 * x;
    return {p[0], p[1], p[2]};
}

// Log lines written while it lives, read back from its own folder.
class LogCapture {
public:
    // Points logger 0 of the shared log4z instance at this object's temporary folder under the
    // name "cp", then starts it. Every LogCapture therefore reconfigures the same process-wide
    // logger.
    LogCapture() {
        m_mgr->setLoggerPath(0, m_dir.path().c_str());
        m_mgr->setLoggerName(0, "cp");
        m_mgr->start();
    }
    ~LogCapture() { m_mgr->stop(); }
    // Stops the logger before reading cp.log, so the text holds every line written since
    // construction. The destructor stops the logger again.
    std::string Text() {
        m_mgr->stop();
        return fixtures::ReadFile(m_dir.file("cp.log"));
    }

private:
    // Declared before m_dir, so it is set first. The destructor body stops the logger before m_dir
    // itself is destroyed.
    ILog4zManager* m_mgr = ILog4zManager::getInstance();
    fixtures::TempDir m_dir;
};

// ---- brightness and contrast ----

struct ToneCase {
    const char* name;
    // Apply checks brightness first, so a case with both values non-zero runs AdjustBrightness
    // only.
    int brightness;                        // AdjustBrightness when not 0
    int contrast;                          // AdjustContrast when not 0
    // Each pair is checked at the pixel holding that input byte. Input values that are not listed
    // are not checked.
    std::vector<std::pair<int, int>> map;  // input byte -> expected byte
};
// Lets gtest print a case by its name instead of a byte dump.
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.name;
}

// The contrast rows fit 128 + (v - 128) * (1 + contrast / 100), clamped to 0..255. Contrast50
// sends 100 to 128 - 28 * 1.5 = 86, and ContrastMinus50 sends 255 to 128 + 127 * 0.5 = 191.5,
// listed as 192. Contrast100 doubles the distance from 128, so 65 becomes 2 and 64 becomes 0.
const ToneCase kToneCases[] = {
    {"Brightness20", 20, 0, {{0, 20}, {1, 21}, {128, 148}, {235, 255}, {240, 255}, {255, 255}}},
    {"BrightnessMinus100", -100, 0, {{0, 0}, {50, 0}, {100, 0}, {101, 1}, {255, 155}}},
    {"BrightnessMinus20", -20, 0, {{10, 0}, {20, 0}, {21, 1}, {255, 235}}},
    {"ContrastMinus100", 0, -100, {{0, 128}, {100, 128}, {200, 128}, {255, 128}}},
    {"Contrast100",
     0,
     100,
     {{0, 0}, {63, 0}, {64, 0}, {65, 2}, {100, 72}, {128, 128}, {191, 254}, {200, 255}}},
    {"Contrast50", 0, 50, {{0, 0}, {100, 86}, {128, 128}, {200, 236}, {255, 255}}},
    {"ContrastMinus50", 0, -50, {{0, 64}, {100, 114}, {255, 192}}},
};

class ToneTest : public ::testing::TestWithParam<ToneCase> {
protected:
    // Returns whatever the chosen adjustment returns; the tests assert it is true before checking
    // any byte.
    static bool Apply(xImage& img, const ToneCase& c) {
        return c.brightness ? img.AdjustBrightness(c.brightness) : img.AdjustContrast(c.contrast);
    }
};

// Green runs opposite to blue and red, so each channel's input value sits at a different pixel.
// Blue and green are read from row 1 and red from row 0, so both rows must be mapped.
TEST_P(ToneTest, MapsEveryColourByteOf24BitPages) {
    const ToneCase& c = GetParam();
    // Pixel x holds x in blue, 255 - x in green and x again in red.
    auto img = MakeImage(256, 2, 24, [](unsigned x, unsigned, unsigned ch) {
        return static_cast<uint8_t>(ch == 1 ? 255 - x : x);
    });
    ASSERT_TRUE(Apply(*img, c));
    for (auto [in, out] : c.map) {
        EXPECT_EQ(PixelAt(*img, static_cast<unsigned>(in), 1)[0], out) << "blue " << in;
        EXPECT_EQ(PixelAt(*img, static_cast<unsigned>(255 - in), 1)[1], out) << "green " << in;
        EXPECT_EQ(PixelAt(*img, static_cast<unsigned>(in), 0)[2], out) << "red " << in;
    }
}

// On an 8-bit page with a gray ramp, the pixel bytes themselves are mapped. The palette must still
// test as gray afterwards.
TEST_P(ToneTest, MapsGrayPixelBytesAndKeepsTheRamp) {
    const ToneCase& c = GetParam();
    auto img = MakeImage(256, 1, 8,
                         [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    ASSERT_TRUE(Apply(*img, c));
    for (auto [in, out] : c.map) {
        EXPECT_EQ(img->GetScanLine(0)[in], out) << "gray " << in;
    }
    EXPECT_TRUE(img->IsGrayPalette());
}

// Entry i holds 255 - i, so entry 255 - in is the one whose value is in. That entry must come out
// as the mapped value, while pixel bytes keep their index.
TEST_P(ToneTest, MapsTheColoursOfOtherPalettes) {
    const ToneCase& c = GetParam();
    // An inverted gray palette: the bytes stay, the entries are mapped.
    auto img = MakeImage(256, 1, 8,
                         [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    tagXRGBQUAD* pal = img->GetPalette();
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(255 - i);
        pal[i] = {v, v, v, 0};
    }
    ASSERT_TRUE(Apply(*img, c));
    for (auto [in, out] : c.map) {
        EXPECT_EQ(img->GetPalette()[255 - in].green, out) << "entry " << 255 - in;
        EXPECT_EQ(img->GetScanLine(0)[in], in);
    }
}

// The name generator uses the case name, giving test names such as
// Table/ToneTest.MapsGrayPixelBytesAndKeepsTheRamp/Contrast50.
INSTANTIATE_TEST_SUITE_P(Table, ToneTest, ::testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks all 256 inputs, not only the table's samples: every output must be min(255, x + 20).
TEST(ToneTest, BrightnessLeavesNoValueBelowItsOffset) {
    auto img = MakeImage(256, 1, 8,
                         [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    ASSERT_TRUE(img->AdjustBrightness(20));
    for (int x = 0; x < 256; ++x) EXPECT_EQ(img->GetScanLine(0)[x], std::min(255, x + 20));
}

// The 1-bit page's bits must stay as written. The expected 155 for entry 1 is 255 - 100, the same
// value BrightnessMinus100 gives for 255.
TEST(ToneTest, OneBitImagesKeepTheirBits) {
    xImage img;
    img.Create(16, 1, 1);
    img.GetScanLine(0)[0] = 0xA5;
    ASSERT_TRUE(img.AdjustBrightness(-100));
    EXPECT_EQ(img.GetScanLine(0)[0], 0xA5);
    EXPECT_EQ(img.GetPalette()[0].blue, 0);
    EXPECT_EQ(img.GetPalette()[1].blue, 155);
}

// A default-constructed xImage has no pixels, and both adjustments must return false on it.
TEST(ToneTest, EmptyImageIsRefused) {
    xImage img;
    EXPECT_FALSE(img.AdjustBrightness(10));
    EXPECT_FALSE(img.AdjustContrast(10));
}

// ---- saturation ----

struct SaturateCase {
    const char* name;
    int value;
    // Pixels are given in stored order, blue first, like PixelAt returns them.
    Pixel in, out;
};
void PrintTo(const SaturateCase& c, std::ostream* os) {
    *os << c.name;
}

// Minus100MakesGray and Minus50 both move toward the lightness (max + min) / 2. For {200, 100, 0}
// that is 100, and for {170, 150, 130} it is 150. Dark and ChannelOrderFree are the same colour
// with blue and red swapped, and so are their outputs. Pure grays stay put at both extremes.
const SaturateCase kSaturateCases[] = {
    {"Minus100MakesGray", -100, {200, 100, 0}, {100, 100, 100}},
    {"Plus100Dark", 100, {200, 100, 50}, {250, 83, 0}},
    {"Plus50SameAsPlus100", 50, {200, 100, 50}, {250, 83, 0}},
    {"Plus100ChannelOrderFree", 100, {50, 100, 200}, {0, 83, 250}},
    {"Plus100Light", 100, {250, 240, 200}, {255, 243, 195}},
    {"ZeroChangesNothing", 0, {200, 100, 50}, {200, 100, 50}},
    // s + S < 1: a = 1 / (1 - 0.2) - 1 = 0.25 around L255 = 150.
    {"Plus20Pale", 20, {170, 150, 130}, {175, 150, 125}},
    // s < 0: halfway to the lightness 150.
    {"Minus50", -50, {170, 150, 130}, {160, 150, 140}},
    {"GrayUntouchedPlus", 100, {77, 77, 77}, {77, 77, 77}},
    {"GrayUntouchedMinus", -100, {201, 201, 201}, {201, 201, 201}},
};

class SaturateTest : public ::testing::TestWithParam<SaturateCase> {};

// Fills a 5 x 3 page with the single colour c.in and checks every pixel after
// FreeImage_AdjustSaturate. It then checks the last pixel of a fresh page after AdjustSaturate, so
// both entry points must agree on every case.
TEST_P(SaturateTest, Pixel) {
    const SaturateCase& c = GetParam();
    auto img = MakeImage(
        5, 3, 24, [&](unsigned, unsigned, unsigned ch) { return static_cast<uint8_t>(c.in[ch]); });
    ASSERT_TRUE(img->FreeImage_AdjustSaturate(c.value));
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x) ASSERT_EQ(PixelAt(*img, x, y), c.out) << x << "," << y;
    auto again = MakeImage(
        5, 3, 24, [&](unsigned, unsigned, unsigned ch) { return static_cast<uint8_t>(c.in[ch]); });
    ASSERT_TRUE(again->AdjustSaturate(c.value));
    EXPECT_EQ(PixelAt(*again, 4, 2), c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, SaturateTest, ::testing::ValuesIn(kSaturateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An 8-bit page is refused and its bytes, palette indices included, must be left exactly as they
// were.
TEST(SaturateTest, OnlyColourImages) {
    xImage empty;
    EXPECT_FALSE(empty.AdjustSaturate(50));
    auto gray = MakeImage(
        4, 4, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x * 60); });
    auto before = Bytes(*gray);
    EXPECT_FALSE(gray->AdjustSaturate(50));
    EXPECT_EQ(Bytes(*gray), before);
}

// ---- Gaussian kernel, table and line blur ----

TEST(KernelTest, RadiusFiveGivesElevenWeights) {
    // The kernel arrives through the out-pointer and is owned here by unique_ptr<float[]>, which
    // releases it with delete[].
    float* raw = nullptr;
    const int n = xImage::gen_convolve_matrix(5.0f, &raw);
    std::unique_ptr<float[]> w(raw);
    ASSERT_EQ(n, 11);
    // The weights are symmetric about index 5 and sum to 1. The centre 0.14330 is only slightly
    // above its neighbours 0.14314.
    const float expected[11] = {0.02964f, 0.05346f, 0.08461f, 0.11749f, 0.14314f, 0.14330f,
                                0.14314f, 0.11749f, 0.08461f, 0.05346f, 0.02964f};
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(w[i], expected[i], 0.000005f) << i;
        EXPECT_EQ(w[i], w[n - 1 - i]) << i;
        sum += w[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_GT(w[5], w[4]);  // only just
}

TEST(KernelTest, LengthGrowsWithRadius) {
    // For these whole-number radii the length is 2 * |radius| + 1, so -1 gives 3 like 1 does.
    // Radius 0 gives a single weight of exactly 1.
    const std::pair<float, int> cases[] = {{0.0f, 1}, {1.0f, 3},  {-1.0f, 3},
                                           {2.0f, 5}, {5.0f, 11}, {10.0f, 21}};
    for (auto [radius, length] : cases) {
        float* raw = nullptr;
        EXPECT_EQ(xImage::gen_convolve_matrix(radius, &raw), length) << radius;
        std::unique_ptr<float[]> w(raw);
        if (length == 1) {
            EXPECT_EQ(w[0], 1.0f);
        }
    }
}

TEST(KernelTest, TableHoldsWeightTimesValue) {
    const float w[3] = {0.25f, 0.5f, 0.25f};
    // The table has 256 entries per weight; entry k * 256 + v holds w[k] * v. For example 0.25 *
    // 255 = 63.75 and 0.25 * 100 = 25.
    std::unique_ptr<float[]> t(xImage::gen_lookup_table(w, 3));
    EXPECT_EQ(t[0 * 256 + 255], 63.75f);
    EXPECT_EQ(t[1 * 256 + 3], 1.5f);
    EXPECT_EQ(t[2 * 256 + 0], 0.0f);
    EXPECT_EQ(t[2 * 256 + 100], 25.0f);
}

class BlurLineTest : public ::testing::Test {
protected:
    // Every BlurLineTest uses the radius-5 kernel, so n is 11 and the table has 11 * 256 entries.
    void SetUp() override {
        float* raw = nullptr;
        n = xImage::gen_convolve_matrix(5.0f, &raw);
        kernel.reset(raw);
        table.reset(xImage::gen_lookup_table(kernel.get(), n));
    }
    // Pre-fills the output with 0xEE so any byte blur_line leaves unwritten shows up. The pixel
    // count passed in is the buffer size divided by the bytes per pixel.
    std::vector<unsigned char> Blur(const std::vector<unsigned char>& src, int bytes) {
        std::vector<unsigned char> dst(src.size(), 0xEE);
        xImage::blur_line(table.get(), kernel.get(), n, src.data(), dst.data(),
                          static_cast<int>(src.size()) / bytes, bytes);
        return dst;
    }
    int n = 0;
    std::unique_ptr<float[]> kernel, table;
};

// A lone 255 at position 10 reaches output i only through tap 10 - i + 5. Output 5 takes it
// through tap 10 (w = 0.02964), and outputs 10 and 9 through taps 5 and 6. The interior result is
// the rounded sum of table entries with no division.
TEST_F(BlurLineTest, InteriorSumsTheTableWithoutDivision) {
    std::vector<unsigned char> row(21, 0);
    row[10] = 255;
    auto out = Blur(row, 1);
    // 255 * w[5] = 36.54, 255 * w[10] = 7.56, 255 * w[6] = 36.50.
    EXPECT_EQ(out[10], 37);
    EXPECT_EQ(out[9], 37);
    EXPECT_EQ(out[5], 8);
    EXPECT_EQ(out[15], 8);
    // Position 4's window runs from -1 to 9, so it goes through the edge handling, and 0 there
    // shows that handling does not reach position 10.
    EXPECT_EQ(out[4], 0);  // edge position: the impulse is out of its reach
}

// At edges each output is divided by the sum of the taps that fall inside the row. For out[0] that
// is 255 * 0.11749 / (0.14330 + 0.14314 + 0.11749) = 29.96 / 0.40393 = 74.2, giving 74.
TEST_F(BlurLineTest, EdgesAndShortRowsRenormalise) {
    // Three pixels: every position uses only the taps inside the row.
    auto out = Blur({0, 0, 255}, 1);
    EXPECT_EQ(out[0], 74);  // 255 w7 / (w5 + w6 + w7)
    EXPECT_EQ(out[1], 85);  // 255 w6 / (w4 + w5 + w6)
    EXPECT_EQ(out[2], 90);  // 255 w5 / (w3 + w4 + w5)
    // Uniform rows must come back unchanged through the edge path (7 pixels) and the interior path
    // (30 pixels), so both must round a weight sum of 1 back to the input.
    std::vector<unsigned char> uniform(7, 93);
    EXPECT_EQ(Blur(uniform, 1), uniform);
    std::vector<unsigned char> longUniform(30, 201);
    EXPECT_EQ(Blur(longUniform, 1), longUniform);
}

// With 3 bytes per pixel, each channel of the interleaved row must equal blurring that channel's
// 25 bytes as a separate one-byte row.
TEST_F(BlurLineTest, ChannelsAreBlurredApart) {
    std::mt19937 rng(7);
    std::vector<unsigned char> rgb(3 * 25);
    for (auto& b : rgb) b = static_cast<unsigned char>(rng());
    auto out = Blur(rgb, 3);
    for (int c = 0; c < 3; ++c) {
        std::vector<unsigned char> plane(25);
        for (int i = 0; i < 25; ++i) plane[i] = rgb[3 * i + c];
        auto blurred = Blur(plane, 1);
        for (int i = 0; i < 25; ++i) ASSERT_EQ(out[3 * i + c], blurred[i]) << i << "/" << c;
    }
}

// ---- GaussianBlur and UnsharpMask against the row-then-column procedure ----

// Rows blurred into a copy with blur_line, then every column of the copy
// blurred back into the image: the reference the fast blur must match.
std::vector<unsigned char> ReferenceBlur(const xImage& img, float radius) {
    float* raw = nullptr;
    const int n = xImage::gen_convolve_matrix(radius, &raw);
    std::unique_ptr<float[]> kernel(raw);
    std::unique_ptr<float[]> table(xImage::gen_lookup_table(kernel.get(), n));
    // The pitch can exceed w * b, so rows are addressed from y * pitch. Bytes past w * b in each
    // row are never read or written.
    const unsigned w = img.GetWidth(), h = img.GetHeight(), b = img.GetBpp() / 8,
                   pitch = img.GetPitch();
    // Both buffers start as the page's bytes, so alignment bytes in the result keep their original
    // values.
    std::vector<unsigned char> out = Bytes(img), copy = Bytes(img);
    // First pass: every row of the untouched page is blurred into copy.
    for (unsigned y = 0; y < h; ++y)
        xImage::blur_line(table.get(), kernel.get(), n, &out[y * pitch], &copy[y * pitch],
                          static_cast<int>(w), static_cast<int>(b));
    std::vector<unsigned char> col(h * b), blurred(h * b);
    // Second pass: each column of copy is gathered into one contiguous buffer with b bytes per
    // pixel, blurred with the same kernel, and written back into out.
    for (unsigned x = 0; x < w; ++x) {
        for (unsigned y = 0; y < h; ++y)
            for (unsigned c = 0; c < b; ++c) col[y * b + c] = copy[y * pitch + x * b + c];
        xImage::blur_line(table.get(), kernel.get(), n, col.data(), blurred.data(),
                          static_cast<int>(h), static_cast<int>(b));
        for (unsigned y = 0; y < h; ++y)
            for (unsigned c = 0; c < b; ++c) out[y * pitch + x * b + c] = blurred[y * b + c];
    }
    return out;
}

struct BlurCase {
    const char* name;
    unsigned width, height, bpp;
    float radius;
};
void PrintTo(const BlurCase& c, std::ostream* os) {
    *os << c.name;
}

// Widths 5 and 11 are no longer than the 11-tap kernel, and 1 x 1 has no interior at all. Rows of
// 37 * 3 = 111 and 61 bytes are not multiples of four, so they carry alignment bytes, as the
// width-5 page further down does.
const BlurCase kBlurCases[] = {
    {"OnePixel", 1, 1, 24, 5.0f},       {"ShorterThanKernel", 5, 3, 24, 5.0f},
    {"ExactlyKernel", 11, 11, 8, 5.0f}, {"NarrowTall", 12, 40, 24, 5.0f},
    {"PaddedRows24", 37, 23, 24, 5.0f}, {"PaddedRows8", 61, 30, 8, 5.0f},
    {"Gray", 64, 64, 8, 5.0f},          {"SmallRadius", 33, 17, 24, 1.0f},
    {"CardSlice", 656, 24, 24, 5.0f},
};

class BlurTest : public ::testing::TestWithParam<BlurCase> {};

// GaussianBlur must match the two-pass reference byte for byte over the whole buffer, so alignment
// bytes must stay as they were. The message turns the byte index into a row with i / pitch.
TEST_P(BlurTest, MatchesRowsThenColumns) {
    const BlurCase& c = GetParam();
    auto img = RandomImage(c.width, c.height, c.bpp, 11);
    auto expected = ReferenceBlur(*img, c.radius);
    ASSERT_TRUE(img->GaussianBlur(c.radius));
    auto got = Bytes(*img);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "byte " << i << " row " << i / img->GetPitch();
}

// The expected byte is o + d * amount in float, truncated by the int cast and clamped to 0..255.
// It applies only to pixel bytes where |d| reaches the threshold; any other byte must keep its
// original value. Example: o = 50, blur 38 gives d = 12 and 50 + 8.4 = 58.4, expected 58. With
// blur 39, d = 11 and the byte stays 50.
TEST_P(BlurTest, SharpensAgainstTheBlur) {
    const BlurCase& c = GetParam();
    auto img = RandomImage(c.width, c.height, c.bpp, 23);
    const auto original = Bytes(*img);
    const auto blurred = ReferenceBlur(*img, c.radius);
    const float amount = 0.7f;
    const int threshold = 12;
    ASSERT_TRUE(img->UnsharpMask(c.radius, amount, threshold));
    const auto got = Bytes(*img);
    const unsigned rowBytes = c.width * c.bpp / 8;
    for (size_t i = 0; i < got.size(); ++i) {
        const int o = original[i], d = o - blurred[i];
        int want = o;
        // i % pitch < rowBytes selects pixel bytes; alignment bytes at the end of each row are
        // always expected unchanged.
        if (i % img->GetPitch() < rowBytes && std::abs(d) >= threshold)
            want = std::min(255, std::max(0, static_cast<int>(static_cast<float>(d) * amount +
                                                              static_cast<float>(o))));
        ASSERT_EQ(got[i], want) << "byte " << i << " o " << o << " d " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlurTest, ::testing::ValuesIn(kBlurCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharpenTest, UniformImagesStayUnchanged) {
    // Each channel is flat at 90 + 40 * c, so a blur with weights summing to 1 must return it
    // unchanged. Sharpening then finds d = 0 everywhere, even with threshold 0. The 3 x 50 page is
    // narrower than the kernel, so only edge handling is used across each row.
    for (unsigned bpp : {8u, 24u})
        for (auto [w, h] : {std::pair<unsigned, unsigned>{7, 5}, {40, 30}, {3, 50}}) {
            auto img = MakeImage(w, h, bpp, [](unsigned, unsigned, unsigned c) {
                return static_cast<uint8_t>(90 + 40 * c);
            });
            const auto before = Bytes(*img);
            ASSERT_TRUE(img->GaussianBlur(5.0f));
            EXPECT_EQ(Bytes(*img), before) << "blur " << bpp << " " << w << "x" << h;
            ASSERT_TRUE(img->UnsharpMask(5.0f, 1.0f, 0));
            EXPECT_EQ(Bytes(*img), before) << "sharpen " << bpp << " " << w << "x" << h;
        }
}

// With amount 0 every selected byte becomes o + 0 = o, so nothing may change even with threshold
// 0.
TEST(SharpenTest, AmountZeroChangesNothing) {
    auto img = RandomImage(50, 20, 24, 3);
    const auto before = Bytes(*img);
    ASSERT_TRUE(img->UnsharpMask(5.0f, 0.0f, 0));
    EXPECT_EQ(Bytes(*img), before);
}

// The 11-tap kernel reaches 5 pixels each way. Pixel 0 only sees pixels 0..5, all 60, and pixel 39
// only sees 34..39, all 180, so both have d = 0. Pixels 19 and 20 straddle the step.
TEST(SharpenTest, EdgeGainsContrast) {
    // Left half 60, right half 180: beside the edge the dark side darkens
    // and the bright side brightens; far from it nothing moves.
    auto img = MakeImage(40, 8, 8, [](unsigned x, unsigned, unsigned) {
        return static_cast<uint8_t>(x < 20 ? 60 : 180);
    });
    ASSERT_TRUE(img->UnsharpMask(5.0f, 1.0f, 0));
    const unsigned char* row = img->GetScanLine(4);
    EXPECT_LT(row[19], 60);
    EXPECT_GT(row[20], 180);
    EXPECT_EQ(row[0], 60);
    EXPECT_EQ(row[39], 180);
}

// A 1-bit page is refused by both calls, and its bits must stay exactly as written.
TEST(SharpenTest, OnlyEightAndTwentyFourBits) {
    xImage empty;
    EXPECT_FALSE(empty.UnsharpMask(5.0f, 0.5f, 0));
    EXPECT_FALSE(empty.GaussianBlur(5.0f));
    xImage bits;
    bits.Create(16, 16, 1);
    bits.GetScanLine(3)[1] = 0x5A;
    EXPECT_FALSE(bits.UnsharpMask(5.0f, 0.5f, 0));
    EXPECT_FALSE(bits.GaussianBlur(5.0f));
    EXPECT_EQ(bits.GetScanLine(3)[1], 0x5A);
}

// ---- ICC transform ----

using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

// A matrix-shaper RGB profile with sRGB's primaries and white and a plain
// gamma per channel, so each output channel shows which input it came from.
ProfilePtr GammaProfile(double red, double green, double blue) {
    // Little CMS keeps its own copies of the tone curves in the profile, so the three curves can
    // be freed right after it is created.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {
        {0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* curves[3] = {cmsBuildGamma(nullptr, red), cmsBuildGamma(nullptr, green),
                               cmsBuildGamma(nullptr, blue)};
    ProfilePtr p(cmsCreateRGBProfile(&white, &primaries, curves), &cmsCloseProfile);
    cmsFreeToneCurveTriple(curves);
    return p;
}

// An output profile made of 17-point colour tables, as a printer's measured
// profile is: sRGB with every channel raised to the power 1.15 (darker mid-tones).
cmsInt32Number LabToDarkRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void* toRgb) {
    // Called once for each of the 17 * 17 * 17 grid nodes with a 16-bit Lab value. It converts the
    // value to 16-bit sRGB, then raises each channel's 0..1 value to the power 1.15. Returning
    // TRUE lets sampling continue.
    cmsDoTransform(toRgb, in, out, 1);
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<cmsUInt16Number>(65535.0 * std::pow(out[k] / 65535.0, 1.15));
    return TRUE;
}

// Builds a v4 RGB output profile whose only transform tag is BToA0. Its pipeline is identity
// curves, the sampled table, then identity curves. The Lab-to-sRGB transform is used only while
// the table is sampled and is deleted when the function returns.
ProfilePtr TableProfile() {
    ProfilePtr srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    ProfilePtr lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
    std::unique_ptr<void, decltype(&cmsDeleteTransform)> toRgb(
        cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0),
        &cmsDeleteTransform);
    ProfilePtr p(cmsCreateProfilePlaceholder(nullptr), &cmsCloseProfile);
    cmsSetProfileVersion(p.get(), 4.3);
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    cmsSetColorSpace(p.get(), cmsSigRgbData);
    cmsSetPCS(p.get(), cmsSigLabData);
    cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, LabToDarkRgb, toRgb.get(), 0);
    cmsPipelineInsertStage(b2a, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(b2a, cmsAT_END, clut);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // cmsWriteTag stores its own copy of the pipeline, which is why b2a is freed on the next line.
    cmsWriteTag(p.get(), cmsSigBToA0Tag, b2a);
    cmsPipelineFree(b2a);
    return p;
}

class ColorTransformTest : public ::testing::Test {
protected:
    // Writes four profiles into the temporary folder: plain sRGB, the gamma 1 / 2.2 / 3 matrix
    // profile, a Lab profile and the table profile. Each write must succeed before any test runs.
    void SetUp() override {
        srgb = dir.file("sRGB.icc");
        gamma = dir.file("cms.icc");
        lab = dir.file("lab.icc");
        ProfilePtr s(cmsCreate_sRGBProfile(), &cmsCloseProfile);
        ASSERT_TRUE(cmsSaveProfileToFile(s.get(), srgb.c_str()));
        ASSERT_TRUE(cmsSaveProfileToFile(GammaProfile(1.0, 2.2, 3.0).get(), gamma.c_str()));
        ProfilePtr l(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
        ASSERT_TRUE(cmsSaveProfileToFile(l.get(), lab.c_str()));
        table = dir.file("table.icc");
        ASSERT_TRUE(cmsSaveProfileToFile(TableProfile().get(), table.c_str()));
    }
    // Pixel 0 of every row is mid-gray 128. The other bytes follow (x * 50 + y * 10 + c * 20) %
    // 256; for example x = 3, y = 1, blue (c = 2) gives 200. The 5 * 3 = 15 pixel bytes leave byte
    // 15 of each 16-byte row for alignment.
    std::unique_ptr<xImage> Page() {
        // Width 5: each row carries one alignment byte, set to show it is cleared.
        auto img = MakeImage(5, 4, 24, [](unsigned x, unsigned y, unsigned c) {
            return static_cast<uint8_t>(x == 0 ? 128 : (x * 50 + y * 10 + c * 20) % 256);
        });
        for (unsigned y = 0; y < 4; ++y) img->GetScanLine(static_cast<int>(y))[15] = 0xAB;
        return img;
    }
    fixtures::TempDir dir;
    std::string srgb, gamma, lab, table;
};

TEST_F(ColorTransformTest, ConvertsBlueFirstPixelsRowByRow) {
    auto img = Page();
    // The gamma profile is the output, so each stored channel shows its own curve. PixelAt's first
    // value is blue, whose gamma of 3 turns 0.2159 linear into 0.6, which is 153.
    ASSERT_TRUE(img->ColorTransform(srgb.c_str(), gamma.c_str()));
    // sRGB 128 is 0.2159 linear: red (gamma 1) 55, green (2.2) 127, blue (3) 153.
    for (unsigned y = 0; y < 4; ++y) {
        const Pixel p = PixelAt(*img, 0, y);
        EXPECT_NEAR(p[0], 153, 2) << "blue, row " << y;
        EXPECT_NEAR(p[1], 127, 2) << "green, row " << y;
        EXPECT_NEAR(p[2], 55, 2) << "red, row " << y;
        // The transform must leave each row's alignment byte at 0, not the 0xAB that Page wrote
        // there.
        EXPECT_EQ(img->GetScanLine(static_cast<int>(y))[15], 0) << "alignment byte, row " << y;
    }
}

TEST_F(ColorTransformTest, ColourTableProfile) {
    // Mid-gray 128 leaves as 255 * (128 / 255)^1.15 = 115.5 in every channel;
    // white stays white; black lands near black (the perceptual intent of a
    // v4 table maps it to the reference medium's black, a few levels up).
    auto img = MakeImage(6, 3, 24, [](unsigned x, unsigned, unsigned) {
        // Columns 0-1 are mid-gray 128, columns 2-3 white and columns 4-5 black. One column of
        // each is checked.
        return static_cast<uint8_t>(x < 2 ? 128 : x < 4 ? 255 : 0);
    });
    ASSERT_TRUE(img->ColorTransform(srgb.c_str(), table.c_str()));
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(PixelAt(*img, 1, y)[c], 115, 2) << y << "/" << c;
            EXPECT_GE(PixelAt(*img, 2, y)[c], 253) << y << "/" << c;
            EXPECT_LE(PixelAt(*img, 5, y)[c], 10) << y << "/" << c;
        }
}

TEST_F(ColorTransformTest, SameProfileKeepsColours) {
    auto img = Page();
    const auto before = Bytes(*img);
    ASSERT_TRUE(img->ColorTransform(srgb.c_str(), srgb.c_str()));
    const auto after = Bytes(*img);
    // Rows are 16 bytes, so i % 16 == 15 is the alignment byte, which is skipped because the
    // transform clears it.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i % 16 != 15) {
            EXPECT_NEAR(after[i], before[i], 1) << i;
        }
    }
}

// A path that does not exist must return false and log the path in the message. It must also leave
// the page untouched, alignment bytes included.
TEST_F(ColorTransformTest, MissingInputProfileIsLoggedAndChangesNothing) {
    auto img = Page();
    const auto before = Bytes(*img);
    const std::string missing = dir.file("none.icc");
    LogCapture log;
    EXPECT_FALSE(img->ColorTransform(missing.c_str(), gamma.c_str()));
    EXPECT_NE(log.Text().find("OpenProfileFromFile " + missing + " failed"), std::string::npos);
    EXPECT_EQ(Bytes(*img), before);
}

TEST_F(ColorTransformTest, UnreadableOutputProfileIsLoggedWithItsPath) {
    const std::string junk = dir.file("junk.icc");
    // 300 bytes of 'x' make a file that exists but cannot be read as a profile, so failure has to
    // come from parsing rather than opening.
    ASSERT_TRUE(fixtures::WriteFile(junk, std::string(300, 'x')));
    auto img = Page();
    const auto before = Bytes(*img);
    LogCapture log;
    EXPECT_FALSE(img->ColorTransform(srgb.c_str(), junk.c_str()));
    EXPECT_NE(log.Text().find("OpenProfileFromFile " + junk + " failed"), std::string::npos);
    EXPECT_EQ(Bytes(*img), before);
}

// The Lab profile opens, but its colour space does not fit a 24-bit RGB page. The failure must
// therefore be reported at transform creation and leave the page unchanged.
TEST_F(ColorTransformTest, ProfileOfAnotherColourSpaceFailsTheTransform) {
    auto img = Page();
    const auto before = Bytes(*img);
    LogCapture log;
    EXPECT_FALSE(img->ColorTransform(srgb.c_str(), lab.c_str()));
    EXPECT_NE(log.Text().find("cmsCreateTransform failed"), std::string::npos);
    EXPECT_EQ(Bytes(*img), before);
}

// Transforms are kept from page to page; a profile file replaced or removed
// between two pages must be read again, never answered from what was kept.
TEST_F(ColorTransformTest, ProfileReplacedBetweenPagesIsReadAgain) {
    auto viaTable = Page();
    ASSERT_TRUE(viaTable->ColorTransform(srgb.c_str(), table.c_str()));
    auto viaGamma = Page();
    ASSERT_TRUE(viaGamma->ColorTransform(srgb.c_str(), gamma.c_str()));
    ASSERT_NE(Bytes(*viaGamma), Bytes(*viaTable));

    // Copies the table profile's bytes over the gamma file. The same output path must then give
    // exactly the table result from the first page.
    ASSERT_TRUE(fixtures::WriteFile(gamma, fixtures::ReadFile(table)));
    auto again = Page();
    ASSERT_TRUE(again->ColorTransform(srgb.c_str(), gamma.c_str()));
    EXPECT_EQ(Bytes(*again), Bytes(*viaTable));
}

TEST_F(ColorTransformTest, ProfileRemovedAfterAPageFailsTheNextOne) {
    auto first = Page();
    ASSERT_TRUE(first->ColorTransform(srgb.c_str(), gamma.c_str()));
    // The gamma profile was used successfully for the first page, so the failure logged next must
    // come from opening the file again.
    ASSERT_EQ(std::remove(gamma.c_str()), 0);
    auto second = Page();
    const auto before = Bytes(*second);
    LogCapture log;
    EXPECT_FALSE(second->ColorTransform(srgb.c_str(), gamma.c_str()));
    EXPECT_NE(log.Text().find("OpenProfileFromFile " + gamma + " failed"), std::string::npos);
    EXPECT_EQ(Bytes(*second), before);
}

// Colours met before are copied from memory instead of transformed again;
// every pixel must still be exactly what Little CMS makes of it, also when
// more colours than the memory holds compete for its places.
TEST_F(ColorTransformTest, RepeatedColoursMatchLittleCmsPixelForPixel) {
    // Page 1: 160 x 400 = 64000 distinct colours; page 2: a few flat colours
    // and stripes of page 1's colours in another order.
    auto distinct = [](unsigned x, unsigned y, unsigned c) {
        // With i = y * 160 + x running to 63999, blue is i's low byte and green its high byte.
        // Each pixel therefore has a distinct blue-green pair, and red adds a third varying value.
        const unsigned i = y * 160 + x;
        return static_cast<uint8_t>(c == 0 ? i & 0xFF : c == 1 ? (i >> 8) & 0xFF : (i * 7) & 0xFF);
    };
    // Every third row is one flat colour and the left 40 columns are another. The rest shows page
    // 1's colours mirrored in both directions.
    auto mixed = [&](unsigned x, unsigned y, unsigned c) {
        if (y % 3 == 0) return static_cast<uint8_t>(c == 0 ? 250 : c == 1 ? 240 : 10);
        if (x < 40) return static_cast<uint8_t>(c == 2 ? 255 : 30);
        return distinct(159 - x, 399 - y, c);
    };
    // The reference transform reads the same two files with TYPE_BGR_8 to match the blue-first
    // byte order. The profiles may be closed once it exists, because Little CMS transforms do not
    // need them afterwards.
    std::unique_ptr<void, decltype(&cmsDeleteTransform)> bare(nullptr, &cmsDeleteTransform);
    {
        ProfilePtr in(cmsOpenProfileFromFile(srgb.c_str(), "r"), &cmsCloseProfile);
        ProfilePtr out(cmsOpenProfileFromFile(table.c_str(), "r"), &cmsCloseProfile);
        bare.reset(cmsCreateTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    }
    ASSERT_NE(bare.get(), nullptr);
    for (int round = 0; round < 2; ++round) {
        auto page = round == 0 ? MakeImage(160, 400, 24, distinct) : MakeImage(160, 400, 24, mixed);
        xImage expect;
        page->CopyTo(&expect, true);
        // Rows of 160 * 3 = 480 bytes need no alignment bytes, so transforming only the pixels
        // still lets the whole buffers be compared.
        for (unsigned y = 0; y < 400; ++y)
            cmsDoTransform(bare.get(), page->GetScanLine(static_cast<int>(y)),
                           expect.GetScanLine(static_cast<int>(y)), 160);
        ASSERT_TRUE(page->ColorTransform(srgb.c_str(), table.c_str()));
        ASSERT_EQ(Bytes(*page), Bytes(expect)) << "page " << round + 1;
    }
}

// Null paths, an 8-bit page and an empty image are all refused. For the gray page no line
// containing "failed" may be logged.
TEST_F(ColorTransformTest, NullPathsAndGrayPagesAreRefusedQuietly) {
    auto img = Page();
    EXPECT_FALSE(img->ColorTransform(nullptr, gamma.c_str()));
    EXPECT_FALSE(img->ColorTransform(srgb.c_str(), nullptr));
    auto gray =
        MakeImage(8, 2, 8, [](unsigned x, unsigned, unsigned) { return static_cast<uint8_t>(x); });
    LogCapture log;
    EXPECT_FALSE(gray->ColorTransform(srgb.c_str(), gamma.c_str()));
    EXPECT_EQ(log.Text().find("failed"), std::string::npos);
    xImage empty;
    EXPECT_FALSE(empty.ColorTransform(srgb.c_str(), gamma.c_str()));
}

}  // namespace
