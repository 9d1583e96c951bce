// Special-panel ribbons (heat-seal, fluorescent, interval, silver, white):
// panel orders for colour, monochrome and split jobs, the panels their masks
// shape, and what happens when a mask is missing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Ribbon/RbnYMCFK.h"
#include "Ribbon/RbnYMCKH.h"
#include "Ribbon/RbnYMCKI.h"
#include "Ribbon/RbnYMCKS.h"
#include "Ribbon/RbnYMCKSI.h"
#include "Ribbon/RbnYMCS.h"
#include "Ribbon/RbnYMCSK.h"
#include "Ribbon/RbnYMCWK.h"
#include "support/LogCapture.h"
#include "support/RibbonHarness.h"

using decoder::CommandKind;
using decoder::DecodedCommand;
using fixtures::Bgr;
using fixtures::MakePage;
using fixtures::RibbonHarness;

namespace {

using RbnPtr = std::unique_ptr<RbnType>;
using Factory = RbnPtr (*)(RibbonHarness&, std::unique_ptr<xImage>, int page, bool build);

template <class R>
RbnPtr Create(RibbonHarness& h, std::unique_ptr<xImage> page, int number, bool build) {
    if (build) return h.Build<R>(std::move(page), number);
    return h.Make<R>(std::move(page), number);
}

const Bgr kWhite{255, 255, 255};
const Bgr kBlack{0, 0, 0};
// Separates into yellow 155, magenta 105, cyan 55; never black.
const Bgr kTone{100, 150, 200};

// Colour in the upper rows, a black bar below it, white elsewhere.
Bgr ColourAndBlack(unsigned x, unsigned y) {
    if (y < 400 && x < 300) return kTone;
    if (y >= 600 && y < 700) return kBlack;
    return kWhite;
}

// Counts bytes of a panel of width w by value inside / outside rect rows.
struct ByteCheck {
    size_t wrong = 0;
    std::string first;
};

// Every byte of an 8-bit panel against expected(x, y).
ByteCheck CheckPanel(const xImage& panel,
                     const std::function<uint8_t(unsigned, unsigned)>& expected) {
    ByteCheck c;
    for (unsigned y = 0; y < panel.GetHeight(); ++y) {
        const unsigned char* row = panel.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < panel.GetWidth(); ++x) {
            if (row[x] == expected(x, y)) continue;
            if (c.wrong++ == 0)
                c.first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                          ") = " + std::to_string(row[x]) + ", expected " +
                          std::to_string(expected(x, y));
        }
    }
    return c;
}

// The same for decoded panel pixels (one byte per pixel).
ByteCheck CheckPixels(const DecodedCommand& cmd,
                      const std::function<uint8_t(unsigned, unsigned)>& expected) {
    ByteCheck c;
    const unsigned w = cmd.panel.width, h = cmd.panel.height;
    if (cmd.pixels.size() != static_cast<size_t>(w) * h) {
        c.wrong = 1;
        c.first = "size " + std::to_string(cmd.pixels.size());
        return c;
    }
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const uint8_t v = cmd.pixels[static_cast<size_t>(y) * w + x];
            if (v == expected(x, y)) continue;
            if (c.wrong++ == 0)
                c.first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                          ") = " + std::to_string(v) + ", expected " +
                          std::to_string(expected(x, y));
        }
    return c;
}

// ---------------------------------------------------------------- panel orders

enum class Send { Colour, Mono, SplitFirst, SplitSecond };

const char* SendName(Send s) {
    switch (s) {
        case Send::Colour:
            return "Colour";
        case Send::Mono:
            return "Mono";
        case Send::SplitFirst:
            return "SplitFirst";
        case Send::SplitSecond:
            return "SplitSecond";
    }
    return "?";
}

struct OrderCase {
    const char* name;
    Factory make;
    int code;
    Send send;
    const char* expected;  // decoder::Summarize of what the side sent
    int printType;         // of every colour-data command
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name << " (code " << c.code << ", " << SendName(c.send) << ")";
}

#define YMC "SetYMC D:Yellow D:Magenta D:Cyan"
#define K "SetK D:Black"

const OrderCase kOrders[] = {
    {"YMCKH_Colour", Create<RbnYMCKH>, 5, Send::Colour, YMC " " K " D:HeatSeal", 0},
    {"YMCKH_Mono", Create<RbnYMCKH>, 5, Send::Mono, K " D:HeatSeal", 0},
    {"YMCKH_SplitFirst", Create<RbnYMCKH>, 5, Send::SplitFirst, YMC, 1},
    {"YMCKH_SplitSecond", Create<RbnYMCKH>, 5, Send::SplitSecond, K " D:HeatSeal", 1},

    {"YMCFK_Colour", Create<RbnYMCFK>, 6, Send::Colour, YMC " D:Fluor " K, 0},
    {"YMCFK_Mono", Create<RbnYMCFK>, 6, Send::Mono, "D:Fluor " K, 0},
    {"YMCFK_SplitFirst", Create<RbnYMCFK>, 6, Send::SplitFirst, YMC " D:Fluor", 1},
    {"YMCFK_SplitSecond", Create<RbnYMCFK>, 6, Send::SplitSecond, K, 1},

    {"YMCKI_Colour", Create<RbnYMCKI>, 7, Send::Colour, YMC " " K " D:Interval", 0},
    {"YMCKI_Mono", Create<RbnYMCKI>, 7, Send::Mono, K " D:Interval", 0},
    {"YMCKI_SplitFirst", Create<RbnYMCKI>, 7, Send::SplitFirst, YMC, 1},
    {"YMCKI_SplitSecond", Create<RbnYMCKI>, 7, Send::SplitSecond, K " D:Interval", 1},

    {"YMCKSI_Colour", Create<RbnYMCKSI>, 28, Send::Colour, YMC " " K " D:Silver D:Interval", 0},
    {"YMCKSI_Mono", Create<RbnYMCKSI>, 28, Send::Mono, K " D:Silver D:Interval", 0},
    {"YMCKSI_SplitFirst", Create<RbnYMCKSI>, 28, Send::SplitFirst, YMC, 1},
    {"YMCKSI_SplitSecond", Create<RbnYMCKSI>, 28, Send::SplitSecond, K " D:Silver D:Interval", 1},

    {"YMCWK_Colour", Create<RbnYMCWK>, 32, Send::Colour, YMC " D:White " K, 0},
    {"YMCWK_Mono", Create<RbnYMCWK>, 32, Send::Mono, "D:White " K, 0},
    {"YMCWK_SplitFirst", Create<RbnYMCWK>, 32, Send::SplitFirst, YMC " D:White", 1},
    {"YMCWK_SplitSecond", Create<RbnYMCWK>, 32, Send::SplitSecond, K, 1},

    // No black panel at all, and the split changes neither the panels nor the print type.
    {"YMCS_Colour", Create<RbnYMCS>, 24, Send::Colour, YMC " D:Silver", 0},
    {"YMCS_Mono", Create<RbnYMCS>, 24, Send::Mono, YMC " D:Silver", 0},
    {"YMCS_SplitFirst", Create<RbnYMCS>, 24, Send::SplitFirst, YMC " D:Silver", 0},
    {"YMCS_SplitSecond", Create<RbnYMCS>, 24, Send::SplitSecond, YMC " D:Silver", 0},

    // "MonoPrint" drops the silver panel.
    {"YMCKS_Colour", Create<RbnYMCKS>, 26, Send::Colour, YMC " " K " D:Silver", 0},
    {"YMCKS_Mono", Create<RbnYMCKS>, 26, Send::Mono, K, 0},
    {"YMCKS_SplitFirst", Create<RbnYMCKS>, 26, Send::SplitFirst, YMC, 1},
    {"YMCKS_SplitSecond", Create<RbnYMCKS>, 26, Send::SplitSecond, K " D:Silver", 1},

    {"YMCSK_Colour", Create<RbnYMCSK>, 25, Send::Colour, YMC " D:Silver " K, 0},
    {"YMCSK_Mono", Create<RbnYMCSK>, 25, Send::Mono, K, 0},
    {"YMCSK_SplitFirst", Create<RbnYMCSK>, 25, Send::SplitFirst, YMC " D:Silver", 1},
    {"YMCSK_SplitSecond", Create<RbnYMCSK>, 25, Send::SplitSecond, K, 1},
};

#undef YMC
#undef K

class PanelOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PanelOrder, SendsThePanelsInTheRibbonsOrder) {
    const OrderCase& c = GetParam();
    const bool split = c.send == Send::SplitFirst || c.send == Send::SplitSecond;
    std::map<std::string, int> options{{"Rbn", c.code}};
    if (c.send == Send::Mono) options["MonoPrint"] = 1;
    if (split) {
        options["DualSidePrinting"] = 1;
        options["SplitRibbon"] = 1;
    }
    RibbonHarness h({170, options});
    // The interval ribbons need their mask; it clears only rows that are white anyway.
    for (const char* name : {"iValid.bmp", "iValidR.bmp"})
        ASSERT_TRUE(h.WriteMask(name, 656, 1016, [](unsigned, unsigned y) { return y >= 900; }));

    const int page = c.send == Send::SplitSecond ? 2 : 1;
    RbnPtr rbn = c.make(h, MakePage(656, 1016, ColourAndBlack), page, true);
    bool ok = false;
    switch (c.send) {
        case Send::Colour:
        case Send::Mono:
            ok = rbn->SendOnePage();
            break;
        case Send::SplitFirst:
            ok = rbn->SendSplitFirstPart();
            break;
        case Send::SplitSecond:
            ok = rbn->SendSplitSecondPart();
            break;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(h.Summary(), c.expected);

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    for (const DecodedCommand& cmd : cmds) {
        if (cmd.kind != CommandKind::ColorData) continue;
        EXPECT_EQ(cmd.panel.printType, c.printType) << cmd.panel.name;
        EXPECT_EQ(cmd.panel.rbnType, c.code) << cmd.panel.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Ribbons, PanelOrder, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<OrderCase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------- special panels

// Special panels are the 600-dpi retransfer page whatever the model, sent
// whole at top 0 without an area command, even when all 0.
TEST(SpecialPanel, SentWholeWithoutAreaCommandOrWhiteTest) {
    RibbonHarness h({170, {{"Rbn", 5}}});
    // Black nowhere: the heat-seal panel is all 0 after the combination...
    // which needs a 1324 x 2112 page, so this one is built on a blank page of that size.
    ASSERT_TRUE(h.WriteMask("hValid.bmp", 1324, 2112, [](unsigned, unsigned) { return false; }));
    auto rbn = h.Make<RbnYMCKH>(MakePage(1324, 2112, [](unsigned, unsigned) { return kWhite; }));
    EXPECT_TRUE(rbn->CombiMask(nullptr));
    ASSERT_TRUE(rbn->PrintH());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(cmds.size(), 1u) << h.Summary();
    const DecodedCommand& d = cmds[0];
    EXPECT_EQ(d.panel.name, "HeatSeal");
    EXPECT_EQ(d.panel.width, 1324);
    EXPECT_EQ(d.panel.height, 2112);
    EXPECT_EQ(d.panel.top, 0);
    EXPECT_FALSE(d.panel.compressed);
    EXPECT_EQ(CheckPixels(d, [](unsigned, unsigned) { return 0; }).wrong, 0u);
}

// Model 180 flips every special-panel mask top to bottom; the back side reads
// its own mask. The panel holds the fill level where the mask is black.
struct MaskedCase {
    const char* name;
    int page;  // 1 front, 2 back of a two-sided job
};

void PrintTo(const MaskedCase& c, std::ostream* os) {
    *os << c.name;
}

class HeatSealMask : public ::testing::TestWithParam<MaskedCase> {};

TEST_P(HeatSealMask, LaysThePanelWhereTheSidesMaskIsBlack) {
    const MaskedCase& c = GetParam();
    RibbonHarness h({180, {{"Rbn", 5}, {"DualSidePrinting", 1}}});
    // Front: rows 100..299, columns 200..599. Back: rows 1000..1099, columns 0..99.
    ASSERT_TRUE(h.WriteMask("hValid.bmp", 1324, 2112, [](unsigned x, unsigned y) {
        return y >= 100 && y < 300 && x >= 200 && x < 600;
    }));
    ASSERT_TRUE(h.WriteMask("hValidR.bmp", 1324, 2112, [](unsigned x, unsigned y) {
        return y >= 1000 && y < 1100 && x < 100;
    }));
    auto rbn =
        h.Make<RbnYMCKH>(MakePage(1324, 2112, [](unsigned, unsigned) { return kWhite; }), c.page);
    EXPECT_TRUE(rbn->CombiMask(nullptr));
    ASSERT_TRUE(rbn->PrintH());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(h.Summary(), "D:HeatSeal");
    const bool back = c.page == 2;
    // Stored row y of the panel shows mask row 2111 - y.
    const ByteCheck check = CheckPixels(cmds[0], [back](unsigned x, unsigned y) -> uint8_t {
        const unsigned my = 2111 - y;
        const bool black = back ? (my >= 1000 && my < 1100 && x < 100)
                                : (my >= 100 && my < 300 && x >= 200 && x < 600);
        return black ? 255 : 0;
    });
    EXPECT_EQ(check.wrong, 0u) << check.first;
}

const MaskedCase kMaskedCases[] = {{"Front", 1}, {"Back", 2}};
INSTANTIATE_TEST_SUITE_P(Sides, HeatSealMask, ::testing::ValuesIn(kMaskedCases),
                         [](const ::testing::TestParamInfo<MaskedCase>& i) {
                             return std::string(i.param.name);
                         });

// On a 656 x 1016 page the mask is fitted to the page, the combination with
// the 1324 x 2112 panel is refused, and the panel prints its level everywhere.
TEST(SpecialPanel, MaskOfAnotherSizeThanThePanelLeavesItFull) {
    RibbonHarness h({170, {{"Rbn", 6}}});
    ASSERT_TRUE(h.WriteMask("fValid.bmp", 656, 1016, [](unsigned x, unsigned) { return x < 300; }));
    auto rbn = h.Make<RbnYMCFK>(MakePage(656, 1016, [](unsigned, unsigned) { return kWhite; }));
    EXPECT_FALSE(rbn->CombiMask(nullptr));
    ASSERT_TRUE(rbn->PrintF());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(h.Summary(), "D:Fluor");
    EXPECT_EQ(cmds[0].panel.width, 1324);
    const ByteCheck check = CheckPixels(cmds[0], [](unsigned, unsigned) { return 180; });
    EXPECT_EQ(check.wrong, 0u) << check.first;
}

// ---------------------------------------------------------------- missing masks

struct MissingCase {
    const char* name;
    Factory make;
    int code;
    const char* log;  // the debug line the class logs, or "" for none
    std::function<const xImage&(const RbnType&)> panel;
    int fill;  // every byte of the panel, or -1: the panel is not built
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

template <class R>
std::function<const xImage&(const RbnType&)> Panel(const xImage& (R::*get)() const) {
    return [get](const RbnType& r) -> const xImage& { return (dynamic_cast<const R&>(r).*get)(); };
}

const MissingCase kMissing[] = {
    {"HeatSeal", Create<RbnYMCKH>, 5, "RbnYMCKH Load hValid bitmap failed",
     Panel(&RbnYMCKH::PanelH), 255},
    {"Fluor", Create<RbnYMCFK>, 6, "RbnYMCFK Load fValid bitmap failed", Panel(&RbnYMCFK::PanelF),
     180},
    {"White", Create<RbnYMCWK>, 32, "RbnYMCWK Load wValid bitmap failed", Panel(&RbnYMCWK::PanelW),
     255},
    {"SilverYMCS", Create<RbnYMCS>, 24, "RbnYMCS Load sValid bitmap failed",
     Panel(&RbnYMCS::PanelS), 255},
    {"SilverYMCKS", Create<RbnYMCKS>, 26, "RbnYMCS Load sValid bitmap failed",
     Panel(&RbnYMCS::PanelS), 255},
    {"SilverYMCSK", Create<RbnYMCSK>, 25, "RbnYMCS Load sValid bitmap failed",
     Panel(&RbnYMCS::PanelS), 255},
    {"Interval", Create<RbnYMCKI>, 7, "RbnYMCKI Load iValid bitmap failed",
     Panel(&RbnYMCKI::PanelI), -1},
    // Neither mask: silver everywhere, no interval panel, nothing logged.
    {"SilverOfYMCKSI", Create<RbnYMCKSI>, 28, "", Panel(&RbnYMCKSI::PanelS), 255},
    {"IntervalOfYMCKSI", Create<RbnYMCKSI>, 28, "", Panel(&RbnYMCKI::PanelI), -1},
};

class MissingMask : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingMask, FallsBackAndLogs) {
    const MissingCase& c = GetParam();
    fixtures::LogCapture log;
    RibbonHarness h({170, {{"Rbn", c.code}}});
    RbnPtr rbn =
        c.make(h, MakePage(656, 1016, [](unsigned, unsigned) { return kWhite; }), 1, false);
    EXPECT_TRUE(rbn->CombiMask(nullptr));

    const xImage& panel = c.panel(*rbn);
    if (c.fill < 0) {
        EXPECT_TRUE(panel.IsEmpty());
    } else {
        ASSERT_EQ(panel.GetWidth(), 1324u);
        ASSERT_EQ(panel.GetHeight(), 2112u);
        const uint8_t fill = static_cast<uint8_t>(c.fill);
        const ByteCheck check = CheckPanel(panel, [fill](unsigned, unsigned) { return fill; });
        EXPECT_EQ(check.wrong, 0u) << check.first;
    }
    if (*c.log != '\0') {
        EXPECT_TRUE(log.Contains(c.log));
    } else {
        // None of the ribbon's own "Load ... bitmap" lines.
        for (const std::string& m : log.Messages())
            EXPECT_EQ(m.find("bitmap"), std::string::npos) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Ribbons, MissingMask, ::testing::ValuesIn(kMissing),
                         [](const ::testing::TestParamInfo<MissingCase>& i) {
                             return std::string(i.param.name);
                         });

// Without its mask the interval ribbon sends the colour and black panels and
// then fails on the interval panel it never built.
struct NoIntervalCase {
    const char* name;
    Factory make;
    int code;
    bool mono;
    const char* sent;
};

void PrintTo(const NoIntervalCase& c, std::ostream* os) {
    *os << c.name;
}

const NoIntervalCase kNoInterval[] = {
    {"YMCKI_Colour", Create<RbnYMCKI>, 7, false, "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black"},
    {"YMCKI_Mono", Create<RbnYMCKI>, 7, true, "SetK D:Black"},
    {"YMCKSI_Colour", Create<RbnYMCKSI>, 28, false,
     "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black D:Silver"},
};

class IntervalWithoutMask : public ::testing::TestWithParam<NoIntervalCase> {};

TEST_P(IntervalWithoutMask, FailsAtTheIntervalPanel) {
    const NoIntervalCase& c = GetParam();
    RibbonHarness h({170, {{"Rbn", c.code}, {"MonoPrint", c.mono ? 1 : 0}}});
    RbnPtr rbn = c.make(h, MakePage(656, 1016, ColourAndBlack), 1, true);
    EXPECT_FALSE(rbn->SendOnePage());
    EXPECT_EQ(h.Summary(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Ribbons, IntervalWithoutMask, ::testing::ValuesIn(kNoInterval),
                         [](const ::testing::TestParamInfo<NoIntervalCase>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------- interval masks

// Model 180: the interval mask is black in its upper half (the lower half of
// the stored rows after the flip). Nothing but the interval prints there.
TEST(IntervalMask, ClearsThePageAndShapesTheIntervalPanel) {
    RibbonHarness h({180, {{"Rbn", 7}}});
    ASSERT_TRUE(
        h.WriteMask("iValid.bmp", 1324, 2112, [](unsigned, unsigned y) { return y < 1056; }));
    // Colour everywhere, a black band in columns 0..99 across both halves.
    auto rbn = h.Build<RbnYMCKI>(
        MakePage(1324, 2112, [](unsigned x, unsigned) { return x < 100 ? kBlack : kTone; }));
    ASSERT_TRUE(rbn->SendOnePage());
    ASSERT_EQ(h.Summary(), "D:Yellow D:Magenta D:Cyan D:Black D:Interval");

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    const auto inInterval = [](unsigned y) { return y >= 1056; };
    const ByteCheck yellow = CheckPixels(cmds[0], [&](unsigned x, unsigned y) -> uint8_t {
        return inInterval(y) || x < 100 ? 0 : 155;
    });
    EXPECT_EQ(yellow.wrong, 0u) << "Yellow " << yellow.first;
    const ByteCheck black = CheckPixels(cmds[3], [&](unsigned x, unsigned y) -> uint8_t {
        return !inInterval(y) && x < 100 ? 255 : 0;
    });
    EXPECT_EQ(black.wrong, 0u) << "Black " << black.first;
    const ByteCheck interval = CheckPixels(
        cmds[4], [&](unsigned, unsigned y) -> uint8_t { return inInterval(y) ? 255 : 0; });
    EXPECT_EQ(interval.wrong, 0u) << "Interval " << interval.first;
}

// Without a silver mask the silver panel is full, then cut away wherever the
// interval mask is not white; the interval panel is its complement.
TEST(IntervalMask, RemovesSilverUnderTheInterval) {
    fixtures::LogCapture log;
    RibbonHarness h({180, {{"Rbn", 28}}});
    ASSERT_TRUE(
        h.WriteMask("iValid.bmp", 1324, 2112, [](unsigned x, unsigned) { return x >= 1000; }));
    auto rbn = h.Make<RbnYMCKSI>(MakePage(1324, 2112, [](unsigned, unsigned) { return kWhite; }));
    EXPECT_TRUE(rbn->CombiMask(nullptr));

    const ByteCheck silver = CheckPanel(
        rbn->PanelS(), [](unsigned x, unsigned) -> uint8_t { return x >= 1000 ? 0 : 255; });
    EXPECT_EQ(silver.wrong, 0u) << "Silver " << silver.first;
    const ByteCheck interval = CheckPanel(
        rbn->PanelI(), [](unsigned x, unsigned) -> uint8_t { return x >= 1000 ? 255 : 0; });
    EXPECT_EQ(interval.wrong, 0u) << "Interval " << interval.first;
    EXPECT_TRUE(log.Contains("RbnYMCKSI Load iValid bitmap succeeded!"));
    EXPECT_FALSE(log.Contains("RbnYMCKSI Load sValid bitmap succeeded!"));
}

// The silver mask shapes the silver panel; the interval mask then removes
// silver under the interval.
TEST(IntervalMask, SilverMaskAndIntervalMaskCombine) {
    fixtures::LogCapture log;
    RibbonHarness h({180, {{"Rbn", 28}}});
    ASSERT_TRUE(
        h.WriteMask("sValid.bmp", 1324, 2112, [](unsigned x, unsigned) { return x < 600; }));
    ASSERT_TRUE(
        h.WriteMask("iValid.bmp", 1324, 2112, [](unsigned x, unsigned) { return x >= 400; }));
    auto rbn = h.Make<RbnYMCKSI>(MakePage(1324, 2112, [](unsigned, unsigned) { return kWhite; }));
    EXPECT_TRUE(rbn->CombiMask(nullptr));
    const ByteCheck silver = CheckPanel(
        rbn->PanelS(), [](unsigned x, unsigned) -> uint8_t { return x < 400 ? 255 : 0; });
    EXPECT_EQ(silver.wrong, 0u) << "Silver " << silver.first;
    EXPECT_TRUE(log.Contains("RbnYMCKSI Load sValid bitmap succeeded!"));
}

// RbnYMCS builds no black and does not sharpen: black pixels of the page go
// into the colour panels as full ink.
TEST(SilverRibbon, PrintsBlackWithTheColourPanels) {
    RibbonHarness h({170, {{"Rbn", 24}, {"MonoPrint", 1}}});
    fixtures::LogCapture log;
    auto rbn = h.Build<RbnYMCS>(MakePage(656, 1016, ColourAndBlack));
    EXPECT_TRUE(rbn->PanelK().IsEmpty());
    ASSERT_EQ(rbn->PanelY().GetWidth(), 656u);
    EXPECT_EQ(rbn->PanelY().GetScanLine(650)[10], 255);
    EXPECT_EQ(rbn->PanelC().GetScanLine(10)[10], 55);
    EXPECT_TRUE(log.Contains("RbnYMCS CreateNormalPage in"));
}

}  // namespace
