// Mask operations: combination with a mask, growing regions, and the
// diamond, run and neighbour building blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Image/ximage.h"
#include "support/ImageTestUtil.h"

using imgtest::Coord;
using imgtest::Fill;
using imgtest::PixelDiff;
using imgtest::Px;

namespace {

// Sets entry i to 255 - i whatever the palette held before, unlike the blue-based version used for
// the halftone tests.
void InvertPalette(xImage& img) {
    for (unsigned i = 0; i < img.GetNumColors(); ++i) {
        unsigned char v = static_cast<unsigned char>(255 - i);
        img.GetPalette()[i] = tagXRGBQUAD{v, v, v, 0};
    }
}

// A mask that shows `shown(x, y)` (0 black, 255 white), stored with the gray
// ramp or, inverted, with an inverted palette.
xImage MakeMask(unsigned w, unsigned h, bool invertedPalette,
                const std::function<unsigned(unsigned, unsigned)>& shown) {
    // With the inverted palette each byte is stored as 255 minus the wanted level, so the mask
    // shows the same picture either way.
    xImage m;
    Fill(m, w, h, 8, [&](unsigned x, unsigned y, unsigned) {
        return invertedPalette ? 255 - shown(x, y) : shown(x, y);
    });
    if (invertedPalette) InvertPalette(m);
    return m;
}

unsigned CountValue(const xImage& img, unsigned value) {
    unsigned n = 0;
    for (unsigned y = 0; y < img.GetHeight(); ++y)
        for (unsigned x = 0; x < img.GetWidth(); ++x) n += Px(img, x, y) == value;
    return n;
}

// ---- CombiMask ----

struct HalvesCase {
    // One case: how the mask is stored, which shown value is kept, and whether the black left half
    // of the mask is the part expected to survive.
    const char* name;
    bool invertedPalette;
    mask_valid_t kept;
    bool keepLeft;
};
void PrintTo(const HalvesCase& c, std::ostream* os) { *os << c.name; }

class CombiHalvesTest : public ::testing::TestWithParam<HalvesCase> {};

// The mask is black in its left half and white in its right half.
TEST_P(CombiHalvesTest, ClearsWhereTheMaskDoesNotShowTheKeptValue) {
    const HalvesCase& c = GetParam();
    xImage panel;
    // Every panel byte is written as 1 + Coord, so a cleared pixel reads 0 and a kept one reads 1
    // + Coord.
    Fill(panel, 12, 6, 8, [](unsigned x, unsigned y, unsigned) { return 1 + Coord(x, y, 0); });
    xImage mask = MakeMask(12, 6, c.invertedPalette, [](unsigned x, unsigned) { return x < 6 ? 0u : 255u; });
    // Radius 0 with fill 0 clears only the pixels whose mask does not show the kept value, with no
    // neighbours.
    ASSERT_TRUE(panel.CombiMask(&mask, c.kept, 0, 0));
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 12; ++x) {
            const bool kept = (x < 6) == c.keepLeft;
            ASSERT_EQ(Px(panel, x, y), kept ? 1 + Coord(x, y, 0) : 0u) << "(" << x << ", " << y << ")";
        }
}

const HalvesCase kHalvesCases[] = {
    {"keep_black_gray_ramp_mask", false, MASK_VALID_BLACK, true},
    {"keep_black_inverted_palette_mask", true, MASK_VALID_BLACK, true},
    {"keep_white_gray_ramp_mask", false, MASK_VALID_WHITE, false},
    {"keep_white_inverted_palette_mask", true, MASK_VALID_WHITE, false},
};
INSTANTIATE_TEST_SUITE_P(Mask, CombiHalvesTest, ::testing::ValuesIn(kHalvesCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DiamondCase {
    const char* name;
    unsigned x, y;
    int radius;
    unsigned whitened;
};
void PrintTo(const DiamondCase& c, std::ostream* os) { *os << c.name; }

class CombiDiamondTest : public ::testing::TestWithParam<DiamondCase> {};

TEST_P(CombiDiamondTest, WhitensTheDiamondAroundEachNonWhiteMaskPixel) {
    const DiamondCase& c = GetParam();
    xImage page;
    // Every byte of the 24-bit page is 7; the mask is white except for one black pixel, which is
    // dropped because white is kept.
    Fill(page, 24, 20, 24, [](unsigned, unsigned, unsigned) { return 7u; });
    xImage mask = MakeMask(24, 20, false, [&](unsigned x, unsigned y) { return x == c.x && y == c.y ? 0u : 255u; });
    ASSERT_TRUE(page.CombiMask(&mask, MASK_VALID_WHITE, c.radius, 255));
    unsigned whitened = 0;
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 24; ++x) {
            // The expected shape is the Manhattan diamond of radius max(radius, 0) clipped to the
            // page; a negative radius whitens the pixel alone.
            const bool in = std::abs(static_cast<int>(x) - static_cast<int>(c.x)) +
                                std::abs(static_cast<int>(y) - static_cast<int>(c.y)) <=
                            std::max(c.radius, 0);
            for (unsigned ch = 0; ch < 3; ++ch) ASSERT_EQ(Px(page, x, y, ch), in ? 255u : 7u);
            whitened += in;
        }
    EXPECT_EQ(whitened, c.whitened);
}

// Inside, radius 2 covers 1 + 4 + 8 = 13 pixels; at a corner only 6 fall on the page. From (12,
// 10) the farthest pixel is 22 steps away, so radius 30 covers all 24 x 20 = 480.
const DiamondCase kDiamondCases[] = {
    {"radius2_inside", 10, 10, 2, 13},
    {"radius2_corner", 0, 0, 2, 6},
    {"radius2_far_corner", 23, 19, 2, 6},
    {"radius0_pixel_only", 5, 5, 0, 1},
    {"negative_radius_pixel_only", 5, 5, -3, 1},
    {"radius30_clipped", 12, 10, 30, 480},
};
INSTANTIATE_TEST_SUITE_P(Mask, CombiDiamondTest, ::testing::ValuesIn(kDiamondCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Straightforward combination: every dropped pixel fills its whole diamond.
void RefCombi(xImage& img, const xImage& mask, unsigned kept, int r, unsigned char fill) {
    // Assumes 1 byte a pixel for 8-bit and 3 for 24-bit, and rows at least w * b bytes long.
    const int w = static_cast<int>(img.GetWidth()), h = static_cast<int>(img.GetHeight());
    // For the two palettes MakeMask builds, XOR with this value turns the stored byte into the
    // shown level, and a pixel is dropped when that level differs from kept.
    const unsigned flip = mask.GetColorType() == 1 ? 0 : 255;
    const int b = static_cast<int>(img.GetBpp() / 8);
    std::vector<std::pair<int, int>> drops;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((mask.GetScanLine(y)[x] ^ flip) != kept) drops.push_back({x, y});
    // Each dropped pixel fills every byte of every pixel within its clipped diamond, so
    // overlapping diamonds just fill twice.
    for (auto d : drops) {
        const int rr = std::max(r, 0);
        for (int y = d.second - rr; y <= d.second + rr; ++y)
            for (int x = d.first - rr; x <= d.first + rr; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h && std::abs(x - d.first) + std::abs(y - d.second) <= rr)
                    for (int c = 0; c < b; ++c) img.GetScanLine(y)[x * b + c] = fill;
    }
}

struct RandomMaskCase {
    const char* name;
    unsigned bpp;
    int radius;
    bool blobs;  // shapes with long edges, or scattered noise
    mask_valid_t kept;
};
void PrintTo(const RandomMaskCase& c, std::ostream* os) { *os << c.name; }

class CombiReferenceTest : public ::testing::TestWithParam<RandomMaskCase> {};

TEST_P(CombiReferenceTest, SameAsFillingEveryDiamond) {
    const RandomMaskCase& c = GetParam();
    // A fixed seed keeps the masks the same on every run.
    std::mt19937 rng(11);
    const unsigned w = 44, h = 36;
    std::vector<unsigned> noise(w * h);
    // About one pixel in nine is black in the noise mask.
    for (auto& n : noise) n = rng() % 9 == 0 ? 0 : 255;
    auto shown = [&](unsigned x, unsigned y) -> unsigned {
        if (!c.blobs) return noise[y * w + x];
        const bool box = x >= 8 && x < 30 && y >= 5 && y < 20;
        const bool disc = (x - 30) * (x - 30) + (y - 26) * (y - 26) < 50;
        // The blobs are a box, a disc and the whole of row 33, so the mask has long straight
        // edges, a round edge and a full-width line.
        return box || disc || y == 33 ? 0 : 255;
    };
    for (bool inverted : {false, true}) {
        xImage mask = MakeMask(w, h, inverted, shown);
        xImage img, ref;
        Fill(img, w, h, c.bpp, [](unsigned x, unsigned y, unsigned ch) { return 1 + (x + y + ch) % 200; });
        // The reference starts from a copy, and PixelDiff returning "" means both images hold the
        // same pixels.
        img.CopyTo(&ref, true);
        ASSERT_TRUE(img.CombiMask(&mask, c.kept, c.radius, 0xEE));
        RefCombi(ref, mask, c.kept, c.radius, 0xEE);
        ASSERT_EQ(PixelDiff(ref, img), "") << (inverted ? "inverted palette" : "gray ramp");
    }
}

const RandomMaskCase kRandomMaskCases[] = {
    {"blobs_r1_8bit", 8, 1, true, MASK_VALID_WHITE},
    {"blobs_r4_24bit", 24, 4, true, MASK_VALID_WHITE},
    {"blobs_r7_keep_black", 8, 7, true, MASK_VALID_BLACK},
    {"blobs_r30", 8, 30, true, MASK_VALID_WHITE},
    {"noise_r2", 8, 2, false, MASK_VALID_WHITE},
    {"noise_r3_keep_black_24bit", 24, 3, false, MASK_VALID_BLACK},
};
INSTANTIATE_TEST_SUITE_P(Mask, CombiReferenceTest, ::testing::ValuesIn(kRandomMaskCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random rectangles on odd sizes (rows with alignment bytes), thin strips and
// single pixels: every shape of region edge the fills take short cuts on.
TEST(MaskCombi, RandomRegionsOfAnySizeMatchTheReference) {
    // The sizes include single rows, single columns and a single pixel, and odd widths that leave
    // alignment bytes in 8-bit rows.
    const std::pair<unsigned, unsigned> sizes[] = {{37, 23}, {1, 9}, {9, 1}, {1, 1}, {2, 2}, {30, 17}};
    for (unsigned seed = 0; seed < 12; ++seed)
        for (auto size : sizes) {
            std::mt19937 rng(seed);
            const unsigned w = size.first, h = size.second;
            std::vector<unsigned> shown(w * h, 255);
            for (int k = 0; k < 4; ++k) {
                // Up to four black rectangles, each clipped to the image, with one extra black
                // pixel on every third seed.
                unsigned x0 = rng() % w, y0 = rng() % h, x1 = x0 + rng() % 12, y1 = y0 + rng() % 9;
                for (unsigned y = y0; y <= std::min(y1, h - 1); ++y)
                    for (unsigned x = x0; x <= std::min(x1, w - 1); ++x) shown[y * w + x] = 0;
            }
            if (seed % 3 == 0) shown[rng() % (w * h)] = 0;
            // Odd seeds store the mask with the inverted palette; every fourth seed uses a 24-bit
            // image and every fifth keeps black.
            xImage mask = MakeMask(w, h, seed % 2 == 1, [&](unsigned x, unsigned y) { return shown[y * w + x]; });
            for (int r : {0, 1, 2, 5}) {
                xImage img, ref;
                Fill(img, w, h, seed % 4 == 0 ? 24 : 8, [](unsigned x, unsigned y, unsigned c) { return 1 + x + y + c; });
                img.CopyTo(&ref, true);
                const mask_valid_t kept = seed % 5 == 0 ? MASK_VALID_BLACK : MASK_VALID_WHITE;
                ASSERT_TRUE(img.CombiMask(&mask, kept, r, 0xEE));
                RefCombi(ref, mask, kept, r, 0xEE);
                ASSERT_EQ(PixelDiff(ref, img), "") << "seed " << seed << " size " << w << "x" << h << " radius " << r;
            }
        }
}

// A null mask, a mask one row short, a 24-bit mask, an empty mask, a 1-bit image and an empty
// image are each refused, and the image keeps its bytes.
TEST(MaskCombi, RefusesMismatchedInputsAndLeavesTheImage) {
    xImage img;
    Fill(img, 8, 4, 8, Coord);
    xImage mask = MakeMask(8, 4, false, [](unsigned, unsigned) { return 0u; });
    xImage small = MakeMask(8, 3, false, [](unsigned, unsigned) { return 0u; });
    xImage deep;
    Fill(deep, 8, 4, 24, Coord);
    xImage bits;
    Fill(bits, 8, 4, 1, Coord);
    xImage empty;
    EXPECT_FALSE(img.CombiMask(nullptr, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(img.CombiMask(&small, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(img.CombiMask(&deep, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(img.CombiMask(&empty, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(bits.CombiMask(&mask, MASK_VALID_WHITE, 0, 0));
    EXPECT_FALSE(empty.CombiMask(&mask, MASK_VALID_WHITE, 0, 0));
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) ASSERT_EQ(Px(img, x, y), Coord(x, y, 0));
}

// ---- EnlargeWhite ----

TEST(MaskEnlarge, AWhiteThreeByThreeSquareGrowsByOne) {
    xImage m;
    Fill(m, 9, 9, 8, [](unsigned x, unsigned y, unsigned) { return x >= 3 && x < 6 && y >= 3 && y < 6 ? 255u : 0u; });
    // Radius 1 grows the 3 x 3 square into a 5 x 5 diamond-edged shape: 25 pixels less the four
    // corners, 21.
    ASSERT_TRUE(m.EnlargeWhite(1, 255));
    EXPECT_EQ(CountValue(m, 255), 21u);
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 9; ++x) {
            const bool square = x >= 2 && x <= 6 && y >= 2 && y <= 6;
            const bool corner = (x == 2 || x == 6) && (y == 2 || y == 6);
            ASSERT_EQ(Px(m, x, y), square && !corner ? 255u : 0u) << "(" << x << ", " << y << ")";
        }
}

// Every pixel is 0 or 255, and radius 0 must leave them all as they were.
TEST(MaskEnlarge, RadiusZeroChangesNothingInATwoValuedMask) {
    xImage m;
    Fill(m, 12, 8, 8, [](unsigned x, unsigned y, unsigned) { return (x * y) % 5 == 1 ? 255u : 0u; });
    xImage before;
    m.CopyTo(&before, true);
    ASSERT_TRUE(m.EnlargeWhite(0, 255));
    EXPECT_EQ(PixelDiff(before, m), "");
}

// Straightforward growth: test and fill pixel by pixel from a snapshot.
void RefEnlarge(xImage& img, int r, unsigned v) {
    // Neighbours are read from a snapshot, so pixels filled in this pass do not start more growth.
    // A pixel of value v that NearPixel finds beside another value fills its diamond of radius r
    // with v.
    const int w = static_cast<int>(img.GetWidth()), h = static_cast<int>(img.GetHeight());
    std::vector<unsigned char> snap(img.GetBits(), img.GetBits() + img.GetDataSize());
    // The buffer is treated as rows back to back, which matches the image here because 40-byte
    // rows carry no alignment bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (xImage::NearPixel(snap.data(), x, y, w, h, static_cast<unsigned char>(v)))
                xImage::SetNeighborEmpty(img.GetBits(), x, y, w, h, r, 1, static_cast<unsigned char>(v));
}

TEST(MaskEnlarge, GrowsBlackOrWhiteOnceByTheRadius) {
    std::mt19937 rng(5);
    for (unsigned v : {255u, 0u})
        for (int r : {1, 3, 12}) {
            xImage m, ref;
            Fill(m, 40, 32, 8, [&](unsigned x, unsigned y, unsigned) {
                if (x > 10 && x < 25 && y > 8 && y < 20) return 255u;
                // Random pixels draw from rng inside Fill, and about one in seventy of the rest is
                // 128, a level that neither value grows from.
                return rng() % 50 == 0 ? 255u : (rng() % 70 == 0 ? 128u : 0u);
            });
            m.CopyTo(&ref, true);
            ASSERT_TRUE(m.EnlargeWhite(r, static_cast<unsigned char>(v)));
            RefEnlarge(ref, r, v);
            ASSERT_EQ(PixelDiff(ref, m), "") << "value " << v << " radius " << r;
        }
}

TEST(MaskEnlarge, RandomRegionsOfAnySizeMatchTheReference) {
    const std::pair<unsigned, unsigned> sizes[] = {{37, 23}, {1, 9}, {9, 1}, {1, 1}, {3, 2}};
    for (unsigned seed = 0; seed < 12; ++seed)
        for (auto size : sizes) {
            std::mt19937 rng(seed);
            const unsigned w = size.first, h = size.second;
            std::vector<unsigned> px(w * h, 0);
            for (int k = 0; k < 3; ++k) {
                unsigned x0 = rng() % w, y0 = rng() % h, x1 = x0 + rng() % 10, y1 = y0 + rng() % 8;
                for (unsigned y = y0; y <= std::min(y1, h - 1); ++y)
                    for (unsigned x = x0; x <= std::min(x1, w - 1); ++x) px[y * w + x] = 255;
            }
            // One pixel is set to 100, which is neither grown value, and radii -1 and 0 are
            // included.
            px[rng() % (w * h)] = 100;
            for (unsigned v : {255u, 0u})
                for (int r : {-1, 0, 1, 4}) {
                    xImage m;
                    Fill(m, w, h, 8, [&](unsigned x, unsigned y, unsigned) { return px[y * w + x]; });
                    // The reference works on rows back to back.
                    std::vector<unsigned char> packed(w * h), snap;
                    for (unsigned i = 0; i < w * h; ++i) packed[i] = static_cast<unsigned char>(px[i]);
                    snap = packed;
                    for (unsigned y = 0; y < h; ++y)
                        for (unsigned x = 0; x < w; ++x)
                            if (xImage::NearPixel(snap.data(), x, y, w, h, static_cast<unsigned char>(v)))
                                xImage::SetNeighborEmpty(packed.data(), x, y, w, h, r, 1, static_cast<unsigned char>(v));
                    ASSERT_TRUE(m.EnlargeWhite(r, static_cast<unsigned char>(v)));
                    for (unsigned y = 0; y < h; ++y)
                        for (unsigned x = 0; x < w; ++x)
                            ASSERT_EQ(Px(m, x, y), packed[y * w + x])
                                << "seed " << seed << " size " << w << "x" << h << " value " << v << " radius " << r
                                << " at (" << x << ", " << y << ")";
                }
        }
}

// A 24-bit image and an empty image are both refused.
TEST(MaskEnlarge, OnlyEightBitImages) {
    xImage m;
    Fill(m, 8, 8, 24, Coord);
    EXPECT_FALSE(m.EnlargeWhite(1, 255));
    xImage empty;
    EXPECT_FALSE(empty.EnlargeWhite(1, 255));
}

// ---- building blocks ----

TEST(MaskBlocks, NearPixelClampsAtTheEdges) {
    // o = 0 for value 255.
    std::vector<unsigned char> buf(4 * 3, 255);
    EXPECT_FALSE(xImage::NearPixel(buf.data(), 0, 0, 4, 3, 255));  // compares with itself
    buf[1] = 0;                                                      // o at (1, 0)
    EXPECT_TRUE(xImage::NearPixel(buf.data(), 0, 0, 4, 3, 255));
    EXPECT_FALSE(xImage::NearPixel(buf.data(), 1, 0, 4, 3, 255));   // the pixel is o itself
    EXPECT_FALSE(xImage::NearPixel(buf.data(), 3, 2, 4, 3, 255));
    // A null buffer gives false.
    EXPECT_FALSE(xImage::NearPixel(nullptr, 0, 0, 4, 3, 255));
}

TEST(MaskBlocks, DiamondAndRunFillsClipToTheBuffer) {
    std::vector<unsigned char> buf(6 * 5 * 3, 0);
    // Radius 2 around the bottom-left corner of a 6 x 5 picture of 3-byte pixels reaches (0, 4),
    // (1, 4), (2, 4), (0, 3), (1, 3) and (0, 2): 6 pixels, each with every byte set.
    ASSERT_TRUE(xImage::SetNeighborEmpty(buf.data(), 0, 4, 6, 5, 2, 3, 9));
    unsigned filled = 0;
    for (size_t i = 0; i < buf.size(); i += 3) {
        filled += buf[i] == 9;
        ASSERT_EQ(buf[i], buf[i + 2]);
    }
    EXPECT_EQ(filled, 6u);

    std::vector<unsigned char> row(6 * 2, 0);
    // A run of radius 3 around x = 1 would span -2 to 4; clipped to the row it fills x 0 to 4 of
    // row 1.
    ASSERT_TRUE(xImage::SetHDirectEmpty(row.data(), 1, 1, 6, 2, 3, 1, 7));
    const std::vector<unsigned char> expect = {0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 0};
    EXPECT_EQ(row, expect);
    ASSERT_TRUE(xImage::SetHDirectEmpty(row.data(), 1, 2, 6, 2, 3, 1, 5));  // no row 2
    EXPECT_EQ(row, expect);
    // A radius larger than any picture fills all of it and no more.
    std::vector<unsigned char> all(5 * 4, 0);
    // A radius of INT32_MAX must still clip to the 5 x 4 picture and fill all 20 bytes.
    ASSERT_TRUE(xImage::SetNeighborEmpty(all.data(), 2, 1, 5, 4, INT32_MAX, 1, 3));
    EXPECT_EQ(all, std::vector<unsigned char>(5 * 4, 3));
    EXPECT_FALSE(xImage::SetHDirectEmpty(nullptr, 0, 0, 6, 2, 1, 1, 1));
    EXPECT_FALSE(xImage::SetNeighborEmpty(nullptr, 0, 0, 6, 2, 1, 1, 1));
}

}  // namespace
