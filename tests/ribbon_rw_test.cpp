// Rewritable layers: the packed image to write and the erase area, their
// byte counts at 648 and 656 pixels, the erase masks and their fallbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnRW2.h"
#include "support/LogCapture.h"
#include "support/RibbonHarness.h"

using decoder::CommandKind;
using decoder::DecodedCommand;
using fixtures::Bgr;
using fixtures::MakePage;
using fixtures::RibbonHarness;

namespace {

const Bgr kWhite{255, 255, 255};
const Bgr kBlack{0, 0, 0};

// Bit (x, y) of rows packed at (width + 7) / 8 bytes, first pixel in bit 7.
bool Bit(const std::vector<unsigned char>& data, unsigned width, unsigned x, unsigned y) {
    const size_t row = (width + 7) / 8;
    return (data[y * row + x / 8] >> (7 - x % 8)) & 1;
}

// Number of set bits that differ from expected(x, y), and the first of them.
struct BitCheck {
    size_t wrong = 0;
    std::string first;
};

BitCheck CheckBits(const std::vector<unsigned char>& data, unsigned width, unsigned height,
                   const std::function<bool(unsigned, unsigned)>& expected) {
    BitCheck c;
    if (data.size() != (width + 7) / 8 * static_cast<size_t>(height)) {
        c.wrong = 1;
        c.first = "size " + std::to_string(data.size());
        return c;
    }
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if (Bit(data, width, x, y) != expected(x, y) && c.wrong++ == 0)
                c.first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                          (expected(x, y) ? "clear" : "set");
    return c;
}

// A 1-bit mask file (palette entry 0 black): black where black(x, y).
bool WriteMask1(RibbonHarness& h, const std::string& name, unsigned w, unsigned ht,
                const std::function<bool(unsigned, unsigned)>& black) {
    xImage mask;
    mask.Create(w, ht, 1);
    for (unsigned y = 0; y < ht; ++y) {
        unsigned char* row = mask.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x)
            if (!black(x, y)) row[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    }
    return h.WriteImage(name, mask);
}

// Dark rectangle x 10..49, y 20..29 on white.
Bgr Rect(unsigned x, unsigned y) {
    return x >= 10 && x < 50 && y >= 20 && y < 30 ? kBlack : kWhite;
}
bool InRect(unsigned x, unsigned y) {
    return x >= 10 && x < 50 && y >= 20 && y < 30;
}

// ---------------------------------------------------------------- model 171

// "Erase" 2 reads "erasing_ISO.bmp"; a 648 x 1016 page is packed as it is:
// 81 bytes a row, 82 296 bytes. The mask is flipped top to bottom and its
// black pixels become set erase bits.
TEST(Rewritable, WritesAndErasesAt648) {
    fixtures::LogCapture log;
    RibbonHarness h({171, {{"Erase", 2}, {"Halftone", 2}}});
    ASSERT_TRUE(
        WriteMask1(h, "erasing_ISO.bmp", 648, 1016, [](unsigned, unsigned y) { return y < 100; }));
    auto rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect));
    EXPECT_TRUE(log.Contains("EraseMask is " + h.ConfigFolder() + "erasing_ISO.bmp"));
    EXPECT_FALSE(log.Contains("Load EraseMask failed, Create: 1"));
    EXPECT_FALSE(rbn->SideVaild());
    EXPECT_EQ(rbn->EraseMask().GetBpp(), 1u);

    ASSERT_TRUE(rbn->SendOnePage());
    ASSERT_EQ(h.Summary(), "RWImageData RWEraseImageData");
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(cmds[0].payload.size(), 82296u);
    EXPECT_EQ(cmds[1].payload.size(), 82296u);
    EXPECT_EQ(rbn->ImageData(), cmds[0].payload);
    EXPECT_EQ(rbn->EraseData(), cmds[1].payload);

    const BitCheck image = CheckBits(rbn->ImageData(), 648, 1016, InRect);
    EXPECT_EQ(image.wrong, 0u) << "image " << image.first;
    const BitCheck erase =
        CheckBits(rbn->EraseData(), 648, 1016, [](unsigned, unsigned y) { return y >= 916; });
    EXPECT_EQ(erase.wrong, 0u) << "erase " << erase.first;
}

// A page of another size is first resampled to 648 x 1016.
TEST(Rewritable, ResamplesOtherPageSizes) {
    RibbonHarness h({171, {{"Halftone", 2}}});
    auto rbn = h.Build<RbnRW>(
        MakePage(324, 508, [](unsigned x, unsigned) { return x < 162 ? kBlack : kWhite; }));
    EXPECT_EQ(rbn->RWWidth(), 648u);
    ASSERT_EQ(rbn->ImageData().size(), 82296u);
    EXPECT_TRUE(Bit(rbn->ImageData(), 648, 10, 500));
    EXPECT_FALSE(Bit(rbn->ImageData(), 648, 600, 500));
}

// A landscape mask is turned by -90 degrees (clockwise) to 648 x 1016 and,
// being the right size then, keeps its 1 bit; then it is flipped.
TEST(Rewritable, TurnsALandscapeMaskUpright) {
    RibbonHarness h({171, {{"Erase", 3}}});
    // Black in the file's top-left 10 x 10 corner.
    ASSERT_TRUE(WriteMask1(h, "erasing_AFNOR.bmp", 1016, 648,
                           [](unsigned x, unsigned y) { return x < 10 && y < 10; }));
    auto rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect));
    ASSERT_EQ(rbn->EraseMask().GetWidth(), 648u);
    ASSERT_EQ(rbn->EraseMask().GetHeight(), 1016u);
    EXPECT_EQ(rbn->EraseMask().GetBpp(), 1u);
    // Turned: columns 638..647, rows 0..9; flipped: rows 1006..1015.
    const BitCheck erase = CheckBits(rbn->EraseData(), 648, 1016,
                                     [](unsigned x, unsigned y) { return x >= 638 && y >= 1006; });
    EXPECT_EQ(erase.wrong, 0u) << erase.first;
}

// An 8-bit mask of the right size is brought to 1 bit as well, so the erase
// data keeps its 81-byte rows.
TEST(Rewritable, DeepMaskOfTheRightSizeIsPackedAtOneBit) {
    RibbonHarness h({171, {{"Erase", 5}}});
    ASSERT_TRUE(
        h.WriteMask("erasing_custom.bmp", 648, 1016, [](unsigned x, unsigned) { return x < 8; }));
    auto rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect));
    const BitCheck erase =
        CheckBits(rbn->EraseData(), 648, 1016, [](unsigned x, unsigned) { return x < 8; });
    EXPECT_EQ(erase.wrong, 0u) << erase.first;
}

// Without its mask RbnRW erases nothing.
TEST(Rewritable, MissingMaskErasesNothing) {
    fixtures::LogCapture log;
    RibbonHarness h({171, {{"EraseBack", 6}, {"DualSidePrinting", 1}}});
    auto rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect), 2);
    EXPECT_TRUE(log.Contains("EraseMask is " + h.ConfigFolder() + "erasing_custom_r.bmp"));
    EXPECT_TRUE(log.Contains("Load EraseMask failed, Create: 1"));
    ASSERT_EQ(rbn->EraseData().size(), 82296u);
    EXPECT_EQ(
        CheckBits(rbn->EraseData(), 648, 1016, [](unsigned, unsigned) { return false; }).wrong, 0u);
}

// A failed image command ends the side: nothing is offered after it, so the
// erase data never goes out.
struct FailCase {
    const char* name;
    int model;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class RewritableFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(RewritableFailure, FailedImageSendsNoEraseData) {
    RibbonHarness h({GetParam().model, {}});
    std::unique_ptr<RbnRW> rbn;
    if (GetParam().model == 190)
        rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
    else
        rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect));
    size_t offered = 0;
    h.Handler().SetOutputSink([&offered](const unsigned char*, size_t) -> size_t {
        ++offered;
        return 0;
    });
    EXPECT_FALSE(rbn->SendOnePage());
    EXPECT_EQ(offered, 1u);
}

const FailCase kFailures[] = {{"RW_171", 171}, {"RW2_190", 190}};
INSTANTIATE_TEST_SUITE_P(Models, RewritableFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailCase>& i) {
                             return std::string(i.param.name);
                         });

struct NameCase {
    int erasing;
    const char* file;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.erasing;
}

const NameCase kNames[] = {
    {0, "erasing_black.bmp"},
    {1, "erasing_white.bmp"},
    {2, "erasing_ISO.bmp"},
    {3, "erasing_AFNOR.bmp"},
    {4, "erasing_Magnetic.bmp"},
    {5, "erasing_custom.bmp"},
    {6, "erasing_custom_r.bmp"},
    {7, ""},
    {-1, ""},
};

class EraseMaskName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EraseMaskName, MapsThePatternToItsFile) {
    EXPECT_EQ(RbnRW::GetEraseMask(GetParam().erasing), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Patterns, EraseMaskName, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<NameCase>& i) {
                             return i.param.erasing < 0 ? std::string("Negative")
                                                        : "Value" + std::to_string(i.param.erasing);
                         });

// ---------------------------------------------------------------- model 190

// 656 pixels, 82 bytes a row, 83 312 bytes; sent as colour data with ribbon
// code 0 and print type 0 whatever the job's ribbon and split.
TEST(RewritableCombined, SendsBothImagesAsColourData) {
    RibbonHarness h(
        {190, {{"Rbn", 4}, {"SplitRibbon", 1}, {"Halftone", 2}, {"MarginOfErasable", 0}}});
    ASSERT_TRUE(
        h.WriteMask("erasing_black.bmp", 656, 1016, [](unsigned, unsigned y) { return y >= 500; }));
    auto rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
    ASSERT_TRUE(rbn->SendOnePage());
    ASSERT_EQ(h.Summary(), "D:WrBitMap D:ErBitMap");
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    for (const DecodedCommand& c : cmds) {
        EXPECT_EQ(c.panel.width, 656) << c.panel.name;
        EXPECT_EQ(c.panel.height, 1016) << c.panel.name;
        EXPECT_EQ(c.panel.top, 0) << c.panel.name;
        EXPECT_EQ(c.panel.rbnType, 0) << c.panel.name;
        EXPECT_EQ(c.panel.printType, 0) << c.panel.name;
        EXPECT_FALSE(c.panel.compressed) << c.panel.name;
        EXPECT_EQ(c.payload.size(), 83312u) << c.panel.name;
    }
    EXPECT_EQ(cmds[0].payload, rbn->ImageData());
    EXPECT_EQ(cmds[1].payload, rbn->EraseData());
    const BitCheck image = CheckBits(rbn->ImageData(), 656, 1016, InRect);
    EXPECT_EQ(image.wrong, 0u) << "image " << image.first;
    // Black in rows 500.. of the file, flipped to rows ..515.
    const BitCheck erase =
        CheckBits(rbn->EraseData(), 656, 1016, [](unsigned, unsigned y) { return y <= 515; });
    EXPECT_EQ(erase.wrong, 0u) << "erase " << erase.first;
}

// Without its mask RbnRW2 erases the whole image area.
TEST(RewritableCombined, MissingMaskErasesEverything) {
    fixtures::LogCapture log;
    RibbonHarness h({190, {{"Erase", 1}}});
    auto rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
    EXPECT_FALSE(log.Contains("Load EraseMask failed, Create: 1"));
    EXPECT_TRUE(log.Contains("Color type is 1"));
    EXPECT_EQ(CheckBits(rbn->EraseData(), 656, 1016, [](unsigned, unsigned) { return true; }).wrong,
              0u);
}

// The side's margin grows the white (kept) area of the erase mask.
struct MarginCase {
    const char* name;
    int margin;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
    *os << c.name;
}

class ErasableMargin : public ::testing::TestWithParam<MarginCase> {};

TEST_P(ErasableMargin, ShrinksTheErasedArea) {
    const int m = GetParam().margin;
    RibbonHarness h({190, {{"MarginOfErasable", m}}});
    // Black square columns 100..199, file rows 100..199 (stored rows 816..915 after the flip).
    ASSERT_TRUE(h.WriteMask("erasing_black.bmp", 656, 1016, [](unsigned x, unsigned y) {
        return x >= 100 && x < 200 && y >= 100 && y < 200;
    }));
    auto rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
    const unsigned lo = 100 + m, hi = 199 - m;
    const BitCheck erase = CheckBits(rbn->EraseData(), 656, 1016, [lo, hi](unsigned x, unsigned y) {
        const unsigned fy = 1015 - y;
        return x >= lo && x <= hi && fy >= lo && fy <= hi;
    });
    EXPECT_EQ(erase.wrong, 0u) << erase.first;
}

const MarginCase kMargins[] = {{"Zero", 0}, {"Three", 3}};
INSTANTIATE_TEST_SUITE_P(Margins, ErasableMargin, ::testing::ValuesIn(kMargins),
                         [](const ::testing::TestParamInfo<MarginCase>& i) {
                             return std::string(i.param.name);
                         });

// The offsets move the mask in the file's own orientation, before the quarter
// turn and the flip.
struct OffsetCase {
    const char* name;
    int horizontal, vertical;
    unsigned fileWidth, fileHeight;
    // Black in the file at columns 100..109, rows 200..209; where it lands.
    unsigned x0, y0;
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.name;
}

const OffsetCase kOffsets[] = {
    // Portrait: moved, then flipped: rows 1015 - 209 .. 1015 - 200.
    {"None", 0, 0, 656, 1016, 100, 806},
    {"Right10", 10, 0, 656, 1016, 110, 806},
    {"Down5", 0, 5, 656, 1016, 100, 801},
    // Landscape 1016 x 656: file (x, y) turns to (655 - y, x), then row 1015 - x.
    // Moved right by 10: columns 110..119 -> rows 1015 - 119 .. 1015 - 110.
    {"LandscapeRight10", 10, 0, 1016, 656, 655 - 209, 1015 - 119},
};

class MaskOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(MaskOffset, MovesTheMaskBeforeTurningIt) {
    const OffsetCase& c = GetParam();
    RibbonHarness h({190, {}});
    ASSERT_TRUE(h.WriteMask("m.bmp", c.fileWidth, c.fileHeight, [](unsigned x, unsigned y) {
        return x >= 100 && x < 110 && y >= 200 && y < 210;
    }));
    xImage mask;
    ASSERT_TRUE(RbnRW2::LoadAndFormatMask(h.ConfigFolder() + "m.bmp", &mask, 656, 1016,
                                          c.horizontal, c.vertical));
    ASSERT_EQ(mask.GetWidth(), 656u);
    ASSERT_EQ(mask.GetHeight(), 1016u);
    ASSERT_EQ(mask.GetBpp(), 8u);
    size_t wrong = 0;
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned x = 0; x < 656; ++x) {
            const bool black = x >= c.x0 && x < c.x0 + 10 && y >= c.y0 && y < c.y0 + 10;
            if ((mask.GetScanLine(static_cast<int>(y))[x] == 0) != black) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MaskOffset, ::testing::ValuesIn(kOffsets),
                         [](const ::testing::TestParamInfo<OffsetCase>& i) {
                             return std::string(i.param.name);
                         });

// The job's option reaches the mask: "HorOffsetOfErasable" 40 is +10.
TEST(RewritableCombined, OffsetOptionMovesTheEraseArea) {
    RibbonHarness h({190, {{"HorOffsetOfErasable", 40}, {"MarginOfErasable", 0}}});
    ASSERT_TRUE(
        h.WriteMask("erasing_black.bmp", 656, 1016, [](unsigned x, unsigned) { return x < 50; }));
    auto rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
    // The columns the shift opens on the left come in white: nothing to erase there.
    const BitCheck erase = CheckBits(rbn->EraseData(), 656, 1016,
                                     [](unsigned x, unsigned) { return x >= 10 && x < 60; });
    EXPECT_EQ(erase.wrong, 0u) << erase.first;
}

TEST(RewritableCombined, LoadAndFormatMaskRefusesNoMask) {
    EXPECT_FALSE(RbnRW2::LoadAndFormatMask("/nonexistent.bmp", nullptr, 656, 1016, 0, 0));
}

// A missing file gives an all-black mask of the asked size.
TEST(RewritableCombined, LoadAndFormatMaskOfAMissingFileIsBlack) {
    xImage mask;
    ASSERT_TRUE(
        RbnRW2::LoadAndFormatMask("/nonexistent/erasing_black.bmp", &mask, 656, 1016, 5, 0));
    ASSERT_EQ(mask.GetWidth(), 656u);
    ASSERT_EQ(mask.GetHeight(), 1016u);
    EXPECT_EQ(mask.GetColorType(), 1);
    EXPECT_EQ(mask.GetScanLine(500)[300], 0);
}

// ---------------------------------------------------------------- both

// A split request sends nothing for either class.
TEST(RewritableSplit, SendsNothing) {
    {
        RibbonHarness h({171, {{"DualSidePrinting", 1}, {"SplitRibbon", 1}}});
        auto rbn = h.Build<RbnRW>(MakePage(648, 1016, Rect));
        EXPECT_TRUE(rbn->SendSplitFirstPart());
        EXPECT_TRUE(rbn->SendSplitSecondPart());
        EXPECT_TRUE(h.Output().empty());
    }
    {
        RibbonHarness h({190, {{"DualSidePrinting", 1}, {"SplitRibbon", 1}}});
        auto rbn = h.Build<RbnRW2>(MakePage(656, 1016, Rect));
        EXPECT_TRUE(rbn->SendSplitFirstPart());
        EXPECT_TRUE(rbn->SendSplitSecondPart());
        EXPECT_TRUE(h.Output().empty());
    }
}

}  // namespace
