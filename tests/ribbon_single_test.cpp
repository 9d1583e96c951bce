// Single-panel ribbons (black, plastic and paper black, silver, white): the
// band of rows holding dots, on direct-to-card and retransfer models.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Ribbon/RbnK.h"
#include "Ribbon/RbnK2Plastic.h"
#include "Ribbon/RbnK3Paper.h"
#include "Ribbon/RbnS.h"
#include "Ribbon/RbnW.h"
#include "support/LogCapture.h"
#include "support/RibbonHarness.h"

using decoder::CommandKind;
using decoder::DecodedCommand;
using fixtures::Bgr;
using fixtures::MakePage;
using fixtures::RibbonHarness;

namespace {

using RbnPtr = std::unique_ptr<RbnType>;
using Factory = RbnPtr (*)(RibbonHarness&, std::unique_ptr<xImage>, int page);

template <class R>
RbnPtr Build(RibbonHarness& h, std::unique_ptr<xImage> page, int number) {
    return h.Build<R>(std::move(page), number);
}

const Bgr kWhite{255, 255, 255};
const Bgr kBlack{0, 0, 0};

// Dots in stored rows 100..299 only: the first and last of them solid, the
// rows between a pattern that tells the rows apart.
bool Dot(unsigned x, unsigned y) {
    if (y < 100 || y > 299) return false;
    return y == 100 || y == 299 || (x * 3 + y) % 5 == 0;
}

std::unique_ptr<xImage> DotPage(unsigned w, unsigned h) {
    return MakePage(w, h, [](unsigned x, unsigned y) { return Dot(x, y) ? kBlack : kWhite; });
}

enum class Part { One, SplitFirst, SplitSecond };

struct BandCase {
    const char* name;
    Factory make;
    int code;
    int model;
    Part part;
    const char* summary;
    const char* entryLog;
    int top;  // sent in the area and data commands
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name << " (code " << c.code << ", model " << c.model << ")";
}

// Dots in stored rows 100..299: 200 rows; on the direct-to-card models the
// top is counted from the other end: 1016 - 1 - 299 = 716.
const BandCase kBands[] = {
    {"K_170", Build<RbnK>, 10, 170, Part::One, "SetK D:Black", "Method PrintK in", 716},
    {"K2Plastic_170", Build<RbnK2Plastic>, 35, 170, Part::One, "SetK D:BlackPl",
     "Method PrintK2Plastic in", 716},
    {"K3Paper_172", Build<RbnK3Paper>, 36, 172, Part::One, "SetK D:BlackPa",
     "Method PrintK3Paper in", 716},
    {"S39_170", Build<RbnS>, 39, 170, Part::One, "SetK D:Silver", "Method PrintS in", 716},
    {"S40_174", Build<RbnS>, 40, 174, Part::One, "SetK D:Silver", "Method PrintS in", 716},
    {"W41_190", Build<RbnW>, 41, 190, Part::One, "SetK D:White", "Method PrintW in", 716},
    {"W42_SplitFront_170", Build<RbnW>, 42, 170, Part::SplitFirst, "SetK D:White",
     "Method PrintW in", 716},
    {"K_SplitBack_173", Build<RbnK>, 10, 173, Part::SplitSecond, "SetK D:Black", "Method PrintK in",
     716},
    // Retransfer: no area command, the top is the first row holding dots.
    {"K_180", Build<RbnK>, 10, 180, Part::One, "D:Black", "Method PrintK in", 100},
    {"S39_181", Build<RbnS>, 39, 181, Part::One, "D:Silver", "Method PrintS in", 100},
};

class SingleBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(SingleBand, SendsTheRowsHoldingDotsAcrossTheFullWidth) {
    const BandCase& c = GetParam();
    std::map<std::string, int> options{{"Rbn", c.code}};
    if (c.part != Part::One) {
        options["DualSidePrinting"] = 1;
        options["SplitRibbon"] = 1;
    }
    RibbonHarness h({c.model, options});
    const bool retransfer = c.model == 180 || c.model == 181;
    const unsigned w = retransfer ? 1324 : 656, ht = retransfer ? 2112 : 1016;
    fixtures::LogCapture log;
    RbnPtr rbn = c.make(h, DotPage(w, ht), c.part == Part::SplitSecond ? 2 : 1);
    EXPECT_TRUE(rbn->SideVaild());

    bool ok = false;
    switch (c.part) {
        case Part::One:
            ok = rbn->SendOnePage();
            break;
        case Part::SplitFirst:
            ok = rbn->SendSplitFirstPart();
            break;
        case Part::SplitSecond:
            ok = rbn->SendSplitSecondPart();
            break;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(h.Summary(), c.summary);
    EXPECT_TRUE(log.Contains(c.entryLog));

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    const DecodedCommand& data = cmds.back();
    if (!retransfer) {
        const decoder::AreaFields& a = cmds[0].area;
        EXPECT_EQ(a.x, 0);
        EXPECT_EQ(a.y, c.top);
        EXPECT_EQ(a.width, w);
        EXPECT_EQ(a.height, 200);
        EXPECT_EQ(a.dpiMode, 1);
    }
    EXPECT_EQ(data.panel.width, w);
    EXPECT_EQ(data.panel.height, 200);
    EXPECT_EQ(data.panel.top, c.top);
    EXPECT_EQ(data.panel.rbnType, c.code);
    EXPECT_EQ(data.panel.printType, 0);  // also with a split ribbon
    EXPECT_FALSE(data.panel.compressed);
    ASSERT_EQ(data.pixels.size(), static_cast<size_t>(w) * 200);
    // Band row r is stored row 100 + r on every model.
    size_t wrong = 0;
    std::string first;
    for (unsigned r = 0; r < 200; ++r)
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t expected = Dot(x, 100 + r) ? 255 : 0;
            if (data.pixels[static_cast<size_t>(r) * w + x] != expected && wrong++ == 0)
                first = "band row " + std::to_string(r) + " column " + std::to_string(x);
        }
    EXPECT_EQ(wrong, 0u) << first;
}

INSTANTIATE_TEST_SUITE_P(Ribbons, SingleBand, ::testing::ValuesIn(kBands),
                         [](const ::testing::TestParamInfo<BandCase>& i) {
                             return std::string(i.param.name);
                         });

// "CompressData" compresses the black ribbon's band when that is shorter;
// the other single panels always go out raw.
struct CompressCase {
    const char* name;
    Factory make;
    int code;
    bool compressed;
};

void PrintTo(const CompressCase& c, std::ostream* os) {
    *os << c.name;
}

const CompressCase kCompress[] = {
    {"Black", Build<RbnK>, 10, true},          {"BlackPl", Build<RbnK2Plastic>, 35, false},
    {"BlackPa", Build<RbnK3Paper>, 36, false}, {"Silver", Build<RbnS>, 39, false},
    {"White", Build<RbnW>, 41, false},
};

class SingleCompress : public ::testing::TestWithParam<CompressCase> {};

TEST_P(SingleCompress, OnlyTheBlackRibbonCompresses) {
    const CompressCase& c = GetParam();
    RibbonHarness h({170, {{"Rbn", c.code}, {"CompressData", 1}}});
    RbnPtr rbn = c.make(h, DotPage(656, 1016), 1);
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(cmds.size(), 2u) << h.Summary();
    const DecodedCommand& data = cmds[1];
    EXPECT_EQ(data.panel.name, c.name);
    EXPECT_EQ(data.panel.compressed, c.compressed);
    if (c.compressed)
        EXPECT_LT(data.payload.size(), 656u * 200);
    else
        EXPECT_EQ(data.payload.size(), 656u * 200);
    // Decompressed or not, the printer sees the same band.
    ASSERT_EQ(data.pixels.size(), 656u * 200);
    EXPECT_EQ(data.pixels[0], 255);
    EXPECT_EQ(data.pixels[656u * 199 + 655], 255);
}

INSTANTIATE_TEST_SUITE_P(Ribbons, SingleCompress, ::testing::ValuesIn(kCompress),
                         [](const ::testing::TestParamInfo<CompressCase>& i) {
                             return std::string(i.param.name);
                         });

// A single dot in stored row 0 sends one row; on a direct-to-card model its
// top is the last row counted from the other end.
TEST(SingleBandEdges, OneDotInTheFirstRowSendsOneRow) {
    RibbonHarness h({170, {{"Rbn", 39}}});
    auto rbn = h.Build<RbnS>(MakePage(
        656, 1016, [](unsigned x, unsigned y) { return x == 40 && y == 0 ? kBlack : kWhite; }));
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(h.Summary(), "SetK D:Silver");
    EXPECT_EQ(cmds[0].area.y, 1015);
    EXPECT_EQ(cmds[0].area.height, 1);
    EXPECT_EQ(cmds[1].panel.top, 1015);
    EXPECT_EQ(cmds[1].panel.height, 1);
    ASSERT_EQ(cmds[1].pixels.size(), 656u);
    EXPECT_EQ(cmds[1].pixels[40], 255);
    EXPECT_EQ(cmds[1].pixels[41], 0);
}

// A blank page sends nothing and succeeds; the side is not valid.
TEST(SingleBandEdges, BlankPageSendsNothing) {
    RibbonHarness h({170, {{"Rbn", 41}}});
    auto rbn = h.Build<RbnW>(MakePage(656, 1016, [](unsigned, unsigned) { return kWhite; }));
    EXPECT_FALSE(rbn->SideVaild());
    EXPECT_TRUE(rbn->SendOnePage());
    EXPECT_TRUE(rbn->SendSplitFirstPart());
    EXPECT_TRUE(h.Output().empty());
}

// The page is always built in monochrome: a colour page is resampled to the
// mono size, halftoned and printed as dots, whatever "MonoPrint" and the
// black thresholds say; no colour panel is built.
TEST(SingleBandEdges, ColourPageIsHalftonedToDots) {
    RibbonHarness h({170,
                     {{"Rbn", 10},
                      {"MonoPrint", 0},
                      {"BlackVaildR", 25},
                      {"BlackVaildG", 25},
                      {"BlackVaildB", 25},
                      {"ResolutionMono", 2}}});
    // Half-size page of a mid red.
    auto rbn = h.Build<RbnK>(MakePage(328, 508, [](unsigned, unsigned) { return Bgr{0, 0, 200}; }));
    EXPECT_TRUE(rbn->PanelY().IsEmpty());
    const xImage& k = rbn->PanelK();
    ASSERT_EQ(k.GetWidth(), 656u);
    ASSERT_EQ(k.GetHeight(), 2032u);
    size_t dots = 0;
    for (unsigned y = 0; y < k.GetHeight(); ++y)
        for (unsigned x = 0; x < k.GetWidth(); ++x)
            dots += k.GetScanLine(static_cast<int>(y))[x] == 255;
    const size_t all = static_cast<size_t>(656) * 2032;
    // Gray 59 of 255: roughly three dots in four.
    EXPECT_GT(dots, all / 2);
    EXPECT_LT(dots, all);
}

// A refused area command ends the side: the data is not even offered.
TEST(SingleBandEdges, FailedAreaCommandSendsNoData) {
    RibbonHarness h({170, {{"Rbn", 35}}});
    auto rbn = h.Build<RbnK2Plastic>(DotPage(656, 1016));
    size_t offered = 0;
    h.Handler().SetOutputSink([&offered](const unsigned char*, size_t) -> size_t {
        ++offered;
        return 0;
    });
    EXPECT_FALSE(rbn->SendOnePage());
    EXPECT_EQ(offered, 1u);
}

}  // namespace
