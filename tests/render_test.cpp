// Page preparation: channel order, tone, upright turn, centring, 180-degree
// turn and the Marlo flip, checked on pixels that encode where they came from.
#include "Render/Render.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Render/RenderCorvo.h"
#include "Render/RenderMarlo.h"
#include "Render/RenderSable.h"
#include "Render/RenderTamsin.h"
#include "support/LogCapture.h"
#include "support/RibbonHarness.h"

using fixtures::RibbonHarness;

namespace {

// Raster pixels arrive red, green, blue. Each encodes its coordinates:
// red = x low byte, green = y low byte, blue = the high bits of both (below
// 0xA0 for pages up to 2560 rows), so no page pixel is white.
struct Src {
    int x, y;  // -1: the white canvas
};
uint8_t RasterR(unsigned x, unsigned) {
    return static_cast<uint8_t>(x & 0xFF);
}
uint8_t RasterG(unsigned, unsigned y) {
    return static_cast<uint8_t>(y & 0xFF);
}
uint8_t RasterB(unsigned x, unsigned y) {
    return static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4));
}

// The page as the page loop hands it over: raster bytes (red first) copied
// into the image as they are.
std::unique_ptr<xImage> RasterPage(unsigned w, unsigned h) {
    return fixtures::MakePage(w, h, [](unsigned x, unsigned y) {
        // MakePage writes b, g, r; the raster's first byte is red.
        return fixtures::Bgr{RasterR(x, y), RasterG(x, y), RasterB(x, y)};
    });
}

enum class Family { Marlo, Sable, Tamsin, Corvo };

std::unique_ptr<Render> RenderFor(Family f, const JobInfo& job) {
    switch (f) {
        case Family::Marlo:
            return std::make_unique<RenderMarlo>(job);
        case Family::Sable:
            return std::make_unique<RenderSable>(job);
        case Family::Tamsin:
            return std::make_unique<RenderTamsin>(job);
        case Family::Corvo:
            return std::make_unique<RenderCorvo>(job);
    }
    return nullptr;
}

struct GeometryCase {
    const char* name;
    int model;
    Family family;
    std::map<std::string, int> options;
    int page;
    unsigned w, h;                          // raster page
    unsigned outW, outH;                    // prepared page
    std::function<Src(int X, int Y)> from;  // which raster pixel lands at (X, Y)
    bool result;                            // RenderPage's result: turned by 180 degrees
};
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

const GeometryCase kGeometry[] = {
    // Upright: old (x, y) goes to (h - 1 - y, x); then flipped top to bottom.
    {"LandscapeUprightAndFlipped170",
     170,
     Family::Marlo,
     {},
     1,
     1016,
     656,
     656,
     1016,
     [](int X, int Y) {
         return Src{1015 - Y, 655 - X};
     },
     false},
    {"CentredOnWhite170",
     170,
     Family::Marlo,
     {},
     1,
     640,
     1000,
     656,
     1016,
     [](int X, int Y) {
         const int y = 1015 - Y - 8, x = X - 8;  // flip, then 8 white columns and rows
         return x >= 0 && x < 640 && y >= 0 && y < 1000 ? Src{x, y} : Src{-1, -1};
     },
     false},
    {"CutToStandard171",
     171,
     Family::Sable,
     {},
     1,
     660,
     1016,
     648,
     1016,
     [](int X, int Y) {
         return Src{X + 6, Y};
     },
     false},
    // Centred first (7 left, 7 top of 641 x 1001), then turned, then flipped.
    {"CentreThenTurnThenFlip170",
     170,
     Family::Marlo,
     {{"Rotation", 3}},
     1,
     641,
     1001,
     656,
     1016,
     [](int X, int Y) {
         const int x = 655 - X - 7, y = Y - 7;  // undo flip and turn: (655 - X, Y)
         return x >= 0 && x < 641 && y >= 0 && y < 1001 ? Src{x, y} : Src{-1, -1};
     },
     true},
    {"Rotation1TurnsFront",
     190,
     Family::Tamsin,
     {{"Rotation", 1}, {"DualSidePrinting", 1}},
     1,
     656,
     1016,
     656,
     1016,
     [](int X, int Y) {
         return Src{655 - X, 1015 - Y};
     },
     true},
    {"Rotation1LeavesBack",
     190,
     Family::Tamsin,
     {{"Rotation", 1}, {"DualSidePrinting", 1}},
     2,
     656,
     1016,
     656,
     1016,
     [](int X, int Y) {
         return Src{X, Y};
     },
     false},
    // 600 dpi: centred (12 left, 6 top of 1300 x 2100), then the back is turned.
    {"CentreThenTurnBack181",
     181,
     Family::Corvo,
     {{"Rotation", 2}, {"DualSidePrinting", 1}},
     2,
     1300,
     2100,
     1324,
     2112,
     [](int X, int Y) {
         const int x = 1323 - X - 12, y = 2111 - Y - 6;
         return x >= 0 && x < 1300 && y >= 0 && y < 2100 ? Src{x, y} : Src{-1, -1};
     },
     true},
};

class RenderGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(RenderGeometry, EveryPixelComesFromTheExpectedPlace) {
    const GeometryCase& c = GetParam();
    RibbonHarness h({c.model, c.options});
    const unsigned dpi = c.family == Family::Corvo ? 600 : 300;
    h.SetPageSize(c.w, c.h, dpi, dpi);
    auto render = RenderFor(c.family, h.Job(c.page));
    auto page = RasterPage(c.w, c.h);
    EXPECT_EQ(render->RenderPage(page.get()), c.result);
    ASSERT_EQ(page->GetWidth(), c.outW);
    ASSERT_EQ(page->GetHeight(), c.outH);
    ASSERT_EQ(page->GetBpp(), 24u);
    for (int Y = 0; Y < static_cast<int>(c.outH); ++Y) {
        const unsigned char* row = page->GetScanLine(Y);
        for (int X = 0; X < static_cast<int>(c.outW); ++X) {
            const Src s = c.from(X, Y);
            const unsigned char* p = row + 3 * X;
            // The image store keeps blue first: the red byte moves to the end.
            const unsigned want[3] = {s.x < 0 ? 255u : RasterB(s.x, s.y),
                                      s.x < 0 ? 255u : RasterG(s.x, s.y),
                                      s.x < 0 ? 255u : RasterR(s.x, s.y)};
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) {
                FAIL() << "(" << X << ", " << Y << ") holds " << int(p[0]) << "/" << int(p[1])
                       << "/" << int(p[2]) << ", expected raster pixel (" << s.x << ", " << s.y
                       << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RenderGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Render, NullImageIsRefused) {
    RibbonHarness h(170);
    for (Family f : {Family::Marlo, Family::Sable, Family::Tamsin, Family::Corvo})
        EXPECT_FALSE(RenderFor(f, h.Job())->RenderPage(nullptr));
}

TEST(Render, StandardSizeFollowsTheHeader) {
    fixtures::LogCapture log;
    RibbonHarness h(180);
    h.SetPageSize(1324, 2112, 600, 600);
    RenderCorvo corvo(h.Job());
    EXPECT_EQ(corvo.StdWidth(), 1324);
    EXPECT_EQ(corvo.StdHeight(), 2112);
    EXPECT_TRUE(log.Contains("std Width:1324, std Height:2112."));
}

// Tone is applied per side, before the page is turned upright; the turn,
// the re-format and the 180-degree turn follow in that order and the Marlo
// flip comes last.
TEST(Render, StepsLogInPipelineOrder) {
    fixtures::LogCapture log;
    RibbonHarness h({170,
                     {{"DualSidePrinting", 1},
                      {"BrightnessF", 150},
                      {"BrightnessB", 100},
                      {"ContrastF", 90},
                      {"SaturateF", 120},
                      {"Rotation", 3}}});
    h.SetPageSize(1000, 640);
    auto page = RasterPage(1000, 640);
    RenderMarlo(h.Job(1)).RenderPage(page.get());
    const std::vector<std::string> expected = {
        "std Width:656, std Height:1016.",
        "RenderMarlo render page",
        "Side: 0, page: 1, Brightness: 50",
        "Side: 0, page: 1, Contrast: -10",
        "Side: 0, page: 1, Saturate: 20",
        "Image width(1000) > height(640), need to rotate",
        "Not standard image width:640, height:1000.",
        "Side: 0, page: 1, Rotate 180 degree",
        "Printer is Marlo, need to filp vertical",
    };
    std::vector<std::string> got;
    for (const auto& line : log.Lines())
        if (line.source.rfind("Render", 0) == 0) got.push_back(line.message);
    EXPECT_EQ(got, expected);

    // The back page of the same job has no brightness of its own.
    log.Clear();
    auto back = RasterPage(1000, 640);
    RenderMarlo(h.Job(2)).RenderPage(back.get());
    for (const std::string& m : log.Messages())
        EXPECT_EQ(m.find("Brightness"), std::string::npos) << m;
    EXPECT_TRUE(log.Contains("Side: 1, page: 2, Rotate 180 degree"));
}

TEST(Render, BrightnessChangesThePixelsOfItsSideOnly) {
    RibbonHarness h({170, {{"DualSidePrinting", 1}, {"BrightnessF", 150}}});
    auto gray = [] {
        return fixtures::MakePage(656, 1016, [](unsigned, unsigned) {
            return fixtures::Bgr{100, 100, 100};
        });
    };
    auto front = gray(), back = gray();
    RenderMarlo(h.Job(1)).RenderPage(front.get());
    RenderMarlo(h.Job(2)).RenderPage(back.get());
    EXPECT_GT(front->GetScanLine(500)[300], 100);
    EXPECT_EQ(back->GetScanLine(500)[300], 100);
}

TEST(Render, TamsinRunsTheSablePipelineWithoutFlip) {
    fixtures::LogCapture log;
    RibbonHarness h(190);
    auto page = RasterPage(656, 1016);
    RenderTamsin(h.Job()).RenderPage(page.get());
    EXPECT_TRUE(log.Contains("RenderTamsin render page"));
    EXPECT_TRUE(log.Contains("RenderSable render page"));
    EXPECT_FALSE(log.Contains("Printer is Marlo, need to filp vertical"));
    EXPECT_EQ(page->GetScanLine(0)[2], RasterR(0, 0));  // row 0 stays row 0
    EXPECT_EQ(page->GetScanLine(3)[1], RasterG(0, 3));
}

}  // namespace
