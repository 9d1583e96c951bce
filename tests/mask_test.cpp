// Card-zone masks: where each zone lands at each bitmap size, that it lands
// where a landscape page's same zone lands in the filter, the vortan-mkmask
// command line, the erase masks the build installs, and the warning a job
// gives when a mask it needs is missing.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Image/BmpFile.h"
#include "Image/CardMask.h"
#include "Image/ximage.h"
#include "Render/Render.h"
#include "Ribbon/RbnRW2.h"
#include "support/FilterRunner.h"
#include "support/Fixtures.h"
#include "support/JobHarness.h"
#include "support/Process.h"
#include "support/RibbonHarness.h"

namespace {

using cardmask::Canvas;
using cardmask::PixelBox;
using fixtures::InProcessJob;
using fixtures::InProcessResult;
using fixtures::JobHarness;
using fixtures::RasterPage;

// Each Canvas is the upright bitmap's width and height in pixels, then its dots per inch: two 300
// dpi sizes and one 600 dpi size.
const Canvas k656{656, 1016, 300}, k648{648, 1016, 300}, k1324{1324, 2112, 600};

// Returns the millimetre rectangles for one zone. A name starting with "rect:" is parsed from the
// text after that prefix and takes no margin; any other name goes to ZoneRects with the margin. A
// parse failure is recorded as a test failure.
std::vector<cardmask::MmRect> Zone(const std::string& name, double margin = 1.5) {
    std::vector<cardmask::MmRect> rects;
    if (name.rfind("rect:", 0) == 0) {
        cardmask::MmRect r;
        EXPECT_TRUE(cardmask::ParseRect(name.substr(5), &r)) << name;
        rects.push_back(r);
    } else {
        EXPECT_TRUE(cardmask::ZoneRects(name, margin, &rects)) << name;
    }
    return rects;
}

// Boxes are half-open, so right minus left is the width. The long cast makes the product long:
// Stripe648, (0, 0)-(1016, 194), gives 197104.
long Area(const PixelBox& b) {
    return static_cast<long>(b.right - b.left) * (b.bottom - b.top);
}

// Prints a box as (left, top)-(right, bottom), so a mismatch shows both corners.
std::string Str(const PixelBox& b) {
    std::ostringstream os;
    os << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
    return os.str();
}

// --- Where each zone lands: the card centred on the bitmap, seen landscape.
struct ZoneCase {
    const char* name;
    Canvas canvas;
    const char* zone;
    double margin;
    // The box is given in the landscape view. x runs along the card's long side up to the canvas
    // height, and y runs across it up to the canvas width, as Whole656's (0, 0)-(1016, 656) shows.
    PixelBox expected;
};
void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << c.name;
}

// At 300 dpi the card (1011.0 x 637.6 pixels) sits 2.49 pixels from the
// bitmap's left and 9.22 (656 wide) or 5.22 (648 wide) from its top; at
// 600 dpi (2022.0 x 1275.1) 44.98 and 24.43.
const ZoneCase kZones[] = {
    {"IsoChip656", k656, "iso-chip", 1.5, {106, 219, 255, 364}},
    {"IsoChip648", k648, "iso-chip", 1.5, {106, 215, 255, 360}},
    {"IsoChip1324", k1324, "iso-chip", 1.5, {252, 443, 550, 734}},
    {"IsoChipNoMargin656", k656, "iso-chip", 0, {124, 236, 237, 346}},
    {"AfnorChip656", k656, "afnor-chip", 1.5, {106, 104, 255, 364}},
    {"AfnorChip648", k648, "afnor-chip", 1.5, {106, 100, 255, 360}},
    {"AfnorChip1324", k1324, "afnor-chip", 1.5, {252, 213, 550, 734}},
    // From the top edge: on to the bitmap's edge, over the card's border.
    {"Stripe656", k656, "magstripe", 1.5, {0, 0, 1016, 198}},
    {"Stripe648", k648, "magstripe", 1.5, {0, 0, 1016, 194}},
    {"Stripe1324", k1324, "magstripe", 1.5, {0, 0, 2112, 402}},
    {"Whole656", k656, "whole", 1.5, {0, 0, 1016, 656}},
    {"Whole1324", k1324, "whole", 1.5, {0, 0, 2112, 1324}},
    {"Rect656", k656, "rect:40,10,20,5", 1.5, {475, 127, 711, 186}},
    {"Rect1324", k1324, "rect:40,10,20,5", 1.5, {990, 261, 1462, 379}},
    // Partly off the card: clipped to the bitmap.
    {"RectOffCard648", k648, "rect:80,-3,10,6", 1.5, {947, 0, 1016, 41}},
};

class ZonePixels : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZonePixels, LandsOnTheExpectedPixels) {
    const ZoneCase& c = GetParam();
    const auto rects = Zone(c.zone, c.margin);
    ASSERT_EQ(rects.size(), 1u);
    const PixelBox got = cardmask::ToPixels(rects[0], c.canvas);
    EXPECT_EQ(Str(got), Str(c.expected));

    // The bitmap holds exactly that box, black, and white elsewhere.
    const auto pixels = cardmask::Draw(rects, c.canvas, false);
    // Draw returns one byte per pixel, 0 for black and 255 for white, and inverting swaps the two.
    // The box's area must therefore count as black in the first bitmap and as white in the second.
    ASSERT_EQ(pixels.size(), size_t{c.canvas.width} * c.canvas.height);
    long black = 0;
    for (unsigned char p : pixels) black += p == 0;
    EXPECT_EQ(black, Area(c.expected));
    const auto inverted = cardmask::Draw(rects, c.canvas, true);
    long white = 0;
    for (unsigned char p : inverted) white += p == 255;
    EXPECT_EQ(white, Area(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Mask, ZonePixels, ::testing::ValuesIn(kZones),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MaskZones, RefusesWhatIsNotAZone) {
    std::vector<cardmask::MmRect> rects;
    // A name outside the known set and a negative margin are refused. "none" is a valid zone that
    // yields no rectangles.
    EXPECT_FALSE(cardmask::ZoneRects("chip", 1.5, &rects));
    EXPECT_FALSE(cardmask::ZoneRects("iso-chip", -0.1, &rects));
    EXPECT_TRUE(cardmask::ZoneRects("none", 1.5, &rects));
    EXPECT_TRUE(rects.empty());
    cardmask::MmRect r;
    // A rectangle needs exactly four numbers with a size above zero. A zero or negative size,
    // trailing characters, a letter or nan are each refused.
    for (const char* bad :
         {"1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "a,2,3,4", "1,2,3,4x", "nan,1,2,3"})
        EXPECT_FALSE(cardmask::ParseRect(bad, &r)) << bad;
    Canvas c;
    // Sizes are named as the upright canvas's width by height, and the landscape spelling is
    // refused. A canvas that is found carries its resolution.
    EXPECT_FALSE(cardmask::FindCanvas("1016x656", &c));
    ASSERT_TRUE(cardmask::FindCanvas("1324x2112", &c));
    EXPECT_EQ(c.dpi, 600u);
}

// --- The written bitmap, read by the filter, covers the pixels a landscape
// page's zone covers once the filter has made the page upright.
struct LandCase {
    const char* name;
    int model;
    Canvas canvas;
    const char* zone;
};
void PrintTo(const LandCase& c, std::ostream* os) {
    *os << c.name;
}

const LandCase kLands[] = {
    {"IsoChip656", 170, k656, "iso-chip"},       {"IsoChip648", 171, k648, "iso-chip"},
    {"IsoChip1324", 180, k1324, "iso-chip"},     {"Stripe656", 190, k656, "magstripe"},
    {"Stripe1324", 181, k1324, "magstripe"},     {"Rect648", 171, k648, "rect:60,40,12,9"},
    {"Rect1324", 180, k1324, "rect:60,40,12,9"},
};

class MaskLands : public ::testing::TestWithParam<LandCase> {};

TEST_P(MaskLands, WhereALandscapePageHasTheZone) {
    const LandCase& c = GetParam();
    const auto rects = Zone(c.zone);
    // The one box is used twice: drawn upright into a mask file, and painted on a landscape page
    // that the renderer turns upright. The two results must then agree pixel for pixel.
    const PixelBox box = cardmask::ToPixels(rects[0], c.canvas);

    fixtures::TempDir tmp;
    const std::string path = tmp.file("mask.bmp");
    ASSERT_TRUE(
        cardmask::WriteMask(path.c_str(), cardmask::Draw(rects, c.canvas, false), c.canvas));
    xImage mask;
    bool loaded = false;
    ASSERT_TRUE(
        RbnRW2::LoadAndFormatMask(path, &mask, c.canvas.width, c.canvas.height, 0, 0, &loaded));
    // The call succeeding is not enough; loaded must also report that a mask was read.
    ASSERT_TRUE(loaded);

    // The same zone drawn on a landscape page, made upright by the filter.
    const unsigned lw = c.canvas.height, lh = c.canvas.width;
    fixtures::RibbonHarness h(c.model);
    h.SetPageSize(lw, lh, c.canvas.dpi, c.canvas.dpi);
    Render render(h.Job());
    // The renderer's standard width must be the canvas width, and after RenderPage both sides must
    // match the mask. Otherwise the comparison below would pair unrelated pixels.
    ASSERT_EQ(render.StdWidth(), static_cast<int>(c.canvas.width));
    auto page = fixtures::MakePage(lw, lh, [&](unsigned x, unsigned y) {
        const bool in = static_cast<int>(x) >= box.left && static_cast<int>(x) < box.right &&
                        static_cast<int>(y) >= box.top && static_cast<int>(y) < box.bottom;
        const uint8_t v = in ? 0 : 255;
        return fixtures::Bgr{v, v, v};
    });
    render.RenderPage(page.get());
    ASSERT_EQ(page->GetWidth(), mask.GetWidth());
    ASSERT_EQ(page->GetHeight(), mask.GetHeight());

    // Read through the mask's palette, as the mask operations read it.
    const bool blackIsZero = mask.GetColorType() == 1;
    long differ = 0, black = 0;
    for (unsigned y = 0; y < mask.GetHeight(); ++y) {
        const unsigned char* m = mask.GetBits() + static_cast<size_t>(y) * mask.GetPitch();
        const unsigned char* p = page->GetBits() + static_cast<size_t>(y) * page->GetPitch();
        for (unsigned x = 0; x < mask.GetWidth(); ++x) {
            const bool maskBlack = blackIsZero ? m[x] < 128 : m[x] >= 128;
            black += maskBlack;
            differ += maskBlack != (p[3 * x] < 128);
        }
    }
    EXPECT_EQ(black, Area(box));
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Mask, MaskLands, ::testing::ValuesIn(kLands),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The command line.
struct CliCase {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output file
    // exitStatus is 0 on success, 2 for command-line mistakes and 1 when the output cannot be
    // written. canvas and black are only checked when it is 0.
    int exitStatus;
    Canvas canvas;  // of the file written
    long black;     // its black pixels
};
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

const long k656Pixels = 656L * 1016;
// Black counts come from the zone boxes. The inverted ISO chip at 656 leaves all but 149 by 145 =
// 21605 pixels black, and the 600 dpi stripe is 2112 by 402 = 849024. In ChipAndRect, --margin 0
// given after -o still applies to the chip, making it 113 by 110. The rectangle takes no margin
// and stays 236 by 59 = 13924.
const CliCase kClis[] = {
    {"OverlayAllButChip", {"--invert", "iso-chip", "-o", "OUT"}, 0, k656, k656Pixels - 21605},
    {"StripeAt600", {"--size", "1324x2112", "magstripe", "--output", "OUT"}, 0, k1324, 849024},
    // The margin counts wherever it stands; rectangles add up.
    {"ChipAndRect",
     {"iso-chip", "--rect", "40,10,20,5", "-o", "OUT", "--margin", "0"},
     0,
     k656,
     113L * 110 + 13924},
    {"None648", {"--size", "648x1016", "none", "-o", "OUT"}, 0, k648, 0},
    {"WholeInverted", {"--invert", "whole", "-o", "OUT"}, 0, k656, 0},
    {"NoOutput", {"iso-chip"}, 2, {}, 0},
    {"NoZone", {"-o", "OUT"}, 2, {}, 0},
    {"UnknownZone", {"chip", "-o", "OUT"}, 2, {}, 0},
    {"UnknownOption", {"--flip", "whole", "-o", "OUT"}, 2, {}, 0},
    {"ShortRect", {"--rect", "1,2,3", "-o", "OUT"}, 2, {}, 0},
    {"EmptyRect", {"--rect", "1,2,0,3", "-o", "OUT"}, 2, {}, 0},
    {"OddSize", {"--size", "1016x656", "whole", "-o", "OUT"}, 2, {}, 0},
    {"NegativeMargin", {"--margin", "-1", "iso-chip", "-o", "OUT"}, 2, {}, 0},
    {"MissingValue", {"whole", "-o"}, 2, {}, 0},
    {"UnwritableFile", {"whole", "-o", "NODIR"}, 1, {}, 0},
};

class MkmaskCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(MkmaskCli, WritesWhatItIsAskedOrSaysWhy) {
    const CliCase& c = GetParam();
    fixtures::TempDir tmp;
    const std::string out = tmp.file("m.bmp");
    fixtures::RunOptions run;
    run.args = {VORTAN_MKMASK_BIN};
    for (const std::string& a : c.args)
        run.args.push_back(a == "OUT" ? out : a == "NODIR" ? tmp.file("no/such/m.bmp") : a);
    const fixtures::RunResult r = fixtures::Run(run);
    ASSERT_EQ(r.exitStatus, c.exitStatus) << r.err;
    // Standard output stays empty in every case. Every failure names the program at the start of
    // its message on standard error.
    EXPECT_TRUE(r.out.empty());
    if (c.exitStatus != 0) {
        EXPECT_NE(r.err.find("vortan-mkmask: "), std::string::npos) << r.err;
        return;
    }
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(BmpFile::ReadWholeFile(out.c_str(), bytes));
    BmpPicture pic;
    ASSERT_TRUE(BmpFile::Decode(bytes.data(), bytes.size(), pic));
    EXPECT_EQ(pic.width, c.canvas.width);
    EXPECT_EQ(pic.height, c.canvas.height);
    // The file must be a one-bit BMP whose palette entry 0 is black and entry 1 white, so a clear
    // bit is a black pixel.
    ASSERT_EQ(pic.bpp, 1u);
    ASSERT_EQ(pic.palette.size(), 2u);
    EXPECT_EQ(pic.palette[0].red, 0);
    EXPECT_EQ(pic.palette[1].red, 255);
    const size_t pitch = xImage::BytePerLine(pic.width, 1);
    long black = 0;
    for (unsigned y = 0; y < pic.height; ++y)
        for (unsigned x = 0; x < pic.width; ++x)
            black += ((pic.bits[y * pitch + x / 8] >> (7 - x % 8)) & 1) == 0;
    EXPECT_EQ(black, c.black);
}

INSTANTIATE_TEST_SUITE_P(Mask, MkmaskCli, ::testing::ValuesIn(kClis),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MkmaskHelp, NamesEveryZoneAndTheAfnorCaveat) {
    fixtures::RunOptions run;
    run.args = {VORTAN_MKMASK_BIN, "--help"};
    const fixtures::RunResult r = fixtures::Run(run);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string help(r.out.begin(), r.out.end());
    // The last entry matches the wrapped caveat with its line break and indentation, so changing
    // the help layout changes this test.
    for (const char* word : {"whole", "none", "iso-chip", "afnor-chip", "magstripe", "--rect",
                             "--invert", "--margin", "--size", "not\n               confirmed"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// --- Jobs with the erase masks the build installs.
const std::string kMasksDir = std::string(VORTAN_BUILD_DIR) + "/ppd/masks/";
// The erase masks are copied from the build's per-family folder into the job's configuration
// folder.
const char* const kEraseMasks[] = {"erasing_black.bmp", "erasing_white.bmp", "erasing_ISO.bmp",
                                   "erasing_AFNOR.bmp", "erasing_Magnetic.bmp"};

// A failed assertion here returns only from this helper; the calling test keeps running.
void InstallEraseMasks(const std::string& from, const std::string& folder) {
    for (const char* name : kEraseMasks) {
        const std::string data = fixtures::ReadFile(kMasksDir + from + "/" + name);
        ASSERT_FALSE(data.empty()) << "not built: " << kMasksDir << from << "/" << name;
        ASSERT_TRUE(fixtures::WriteFile(folder + name, data));
    }
}

long SetBits(const decoder::DecodedCommand& c) {
    long n = 0;
    for (uint8_t b : c.pixels) n += __builtin_popcount(b);
    return n;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each new search starts one past the last match, so overlapping matches are counted too.
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// A landscape page, black on the ISO chip zone (with its margin).
RasterPage ChipPage(const Canvas& canvas) {
    const PixelBox box = cardmask::ToPixels(Zone("iso-chip")[0], canvas);
    RasterPage page;
    page.width = canvas.height;
    page.height = canvas.width;
    // Every channel gets the same value: 0 inside the chip box and 255 elsewhere. The page is
    // landscape, so its width is the canvas height.
    page.pixel = [box](unsigned x, unsigned y, unsigned) -> uint8_t {
        const bool in = static_cast<int>(x) >= box.left && static_cast<int>(x) < box.right &&
                        static_cast<int>(y) >= box.top && static_cast<int>(y) < box.bottom;
        return in ? 0 : 255;
    };
    return page;
}

struct EraseCase {
    const char* name;
    int erase;
    long kept;  // pixels the erase area leaves alone
};
void PrintTo(const EraseCase& c, std::ostream* os) {
    *os << c.name;
}

// kept is each zone's box area at 648 wide: ISO 149 by 145 = 21605, AFNOR 149 by 260 = 38740,
// stripe 1016 by 194 = 197104. Choice 0 keeps nothing and choice 1 keeps every pixel.
const EraseCase kErases[] = {
    {"Black", 0, 0},     {"White", 1, 648L * 1016}, {"Iso", 2, 21605},
    {"Afnor", 3, 38740}, {"Magnetic", 4, 197104},
};

class InstalledEraseMask : public ::testing::TestWithParam<EraseCase> {};

TEST_P(InstalledEraseMask, ErasesWhatTheChoiceSays) {
    const EraseCase& c = GetParam();
    JobHarness h;
    InstallEraseMasks("Sable", h.ConfigFolder(171));
    InProcessJob job;
    job.model = 171;
    job.ppd["Erase"] = c.erase;
    job.pages = {ChipPage(k648)};
    const InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(r.Logged("Load EraseMask failed"));
    const decoder::DecodedCommand* image = nullptr;
    const decoder::DecodedCommand* erase = nullptr;
    for (const auto& cmd : r.cmds) {
        if (cmd.kind == decoder::CommandKind::RWImageData) image = &cmd;
        if (cmd.kind == decoder::CommandKind::RWEraseImageData) erase = &cmd;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_NE(erase, nullptr);
    // The erase data packs 648 pixels into 81 bytes per row, for 1016 rows. Each set bit is an
    // erased pixel, so the ISO choice gives 658368 - 21605 set bits.
    ASSERT_EQ(erase->pixels.size(), 81u * 1016u);
    EXPECT_EQ(SetBits(*erase), 648L * 1016 - c.kept);
    // The chip of the landscape page is exactly what the ISO mask keeps.
    ASSERT_EQ(SetBits(*image), 21605);
    // For the ISO choice the erase bytes must be the exact bitwise complement of the image bytes.
    // Each pixel is then either printed or erased, never both.
    if (c.erase == 2) {
        for (size_t i = 0; i < erase->pixels.size(); ++i)
            ASSERT_EQ(erase->pixels[i], static_cast<uint8_t>(~image->pixels[i])) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Mask, InstalledEraseMask, ::testing::ValuesIn(kErases),
                         [](const auto& info) { return std::string(info.param.name); });

// The combined model: the rewritable layer erases all but the chip, and the
// colour layer keeps to the chip at both colour resolutions.
struct TamsinCase {
    const char* name;
    int resolutionColor;
    unsigned rowScale;  // output rows per page row
};
void PrintTo(const TamsinCase& c, std::ostream* os) {
    *os << c.name;
}
const TamsinCase kTamsins[] = {{"Colour300", 1, 1}, {"Colour600", 2, 2}};

class TamsinIsoMask : public ::testing::TestWithParam<TamsinCase> {};

TEST_P(TamsinIsoMask, ColourStaysOnTheChipAtEveryResolution) {
    const TamsinCase& c = GetParam();
    JobHarness h;
    InstallEraseMasks("Tamsin", h.ConfigFolder(190));
    InProcessJob job;
    job.model = 190;
    // JobInfo reads an offset of 30 as 0, as the PPD settings test shows. Margins of 0 remove the
    // extra width from both layers.
    job.ppd = {{"Erase", 2},
               {"CMS", 0},
               {"ResolutionColor", c.resolutionColor},
               {"MarginOfErasable", 0},
               {"MarginOfNonErasable", 0},
               {"HorOffsetOfErasable", 30},
               {"VerOffsetOfErasable", 30}};
    RasterPage page;  // all red: magenta and yellow everywhere
    page.width = 1016;
    page.height = 656;
    page.pixel = [](unsigned, unsigned, unsigned ch) -> uint8_t { return ch == 0 ? 255 : 0; };
    job.pages = {page};
    const InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.errors, "");

    const decoder::DecodedCommand* erase = decoder::FindPanel(r.cmds, "ErBitMap");
    ASSERT_NE(erase, nullptr);
    // The rewritable layer erases every pixel of the 656 by 1016 bitmap except the 21605 of the
    // ISO chip.
    EXPECT_EQ(SetBits(*erase), 656L * 1016 - 21605);

    // The chip zone is 149 pixels along the card (rows) and 145 across.
    const decoder::DecodedCommand* magenta = decoder::FindPanel(r.cmds, "Magenta");
    ASSERT_NE(magenta, nullptr);
    // At colour choice 2 the panel has twice the rows, so every measure along the card scales by
    // rowScale.
    ASSERT_EQ(magenta->panel.height, 1016u * c.rowScale);
    long inked = 0;
    int top = magenta->panel.height, bottom = -1, left = magenta->panel.width, right = -1;
    for (int y = 0; y < magenta->panel.height; ++y)
        for (int x = 0; x < magenta->panel.width; ++x) {
            // A magenta byte of 128 or more is inked; the loop tracks the bounding box of the
            // inked bytes.
            if (magenta->pixels[static_cast<size_t>(y) * magenta->panel.rowBytes + x] < 128)
                continue;
            ++inked;
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    EXPECT_EQ(right - left + 1, 145);
    // At rowScale 2 the chip may shift by a row, hence the tolerance. The height must be 298 give
    // or take 1, and the inked count 43210 give or take 145, one row's width. At rowScale 1 both
    // must match exactly.
    EXPECT_NEAR(bottom - top + 1, 149.0 * c.rowScale, c.rowScale - 1);
    EXPECT_NEAR(inked, 21605.0 * c.rowScale, 145.0 * (c.rowScale - 1));
}

INSTANTIATE_TEST_SUITE_P(Mask, TamsinIsoMask, ::testing::ValuesIn(kTamsins),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A missing mask the options ask for: one WARNING line for CUPS.
struct WarnCase {
    const char* name;
    int model;
    std::map<std::string, int> ppd;
    std::vector<const char*> present;  // masks in the configuration folder
    int cards;
    std::string warning;  // "" when none is expected
};
void PrintTo(const WarnCase& c, std::ostream* os) {
    *os << c.name;
}

const WarnCase kWarns[] = {
    {"SableMaskPresent", 171, {{"Erase", 2}}, {"erasing_ISO.bmp"}, 1, ""},
    {"SableMaskMissing",
     171,
     {{"Erase", 2}},
     {},
     1,
     "erasing_ISO.bmp is missing or unreadable: the card is not erased"},
    {"SableTwoCardsOneWarning",
     171,
     {{"Erase", 4}},
     {"erasing_ISO.bmp"},
     2,
     "erasing_Magnetic.bmp is missing or unreadable: the card is not erased"},
    {"TamsinMaskMissing",
     190,
     {},
     {},
     1,
     "erasing_black.bmp is missing or unreadable: the whole card is taken as erasable"},
    {"TamsinMaskPresent", 190, {}, {"erasing_black.bmp"}, 1, ""},
    {"OverlayPlainMissingIsNoFault", 170, {{"Rbn", 4}}, {}, 1, ""},
    {"OverlayForEraseWriteMissing",
     170,
     {{"Rbn", 4}, {"PrintType", 1}},
     {},
     1,
     "oValid.bmp is missing or unreadable: the overlay covers the whole card"},
    {"EraseMaskMissing",
     170,
     {{"Rbn", 4}, {"PrintType", 2}},
     {"oValid.bmp"},
     1,
     "eValid.bmp is missing or unreadable: no erase pass is printed"},
    {"EraseMasksPresent", 170, {{"Rbn", 4}, {"PrintType", 2}}, {"oValid.bmp", "eValid.bmp"}, 1, ""},
    {"IntervalMissing",
     170,
     {{"Rbn", 7}},
     {},
     1,
     "iValid.bmp is missing or unreadable: there is no interval panel"},
    {"IntervalPresent", 170, {{"Rbn", 7}}, {"iValid.bmp"}, 1, ""},
};

class MaskWarning : public ::testing::TestWithParam<WarnCase> {};

TEST_P(MaskWarning, TellsCupsOnceAndLeavesTheLogAsItWas) {
    const WarnCase& c = GetParam();
    JobHarness h;
    const std::string folder = h.ConfigFolder(c.model);
    const bool sable = c.model == 171;
    for (const char* name : c.present) {
        xImage mask;
        // Each mask is made at the model's bitmap width by 1016: 648 for model 171 and 656 for the
        // others. The predicate selects x < 300.
        fixtures::MakeMask(mask, sable ? 648 : 656, 1016,
                           [](unsigned x, unsigned) { return x < 300; });
        ASSERT_TRUE(mask.Save((folder + name).c_str(), CXIMAGE_FORMAT_BMP, -1));
    }
    InProcessJob job;
    job.model = c.model;
    job.ppd = c.ppd;
    for (int i = 0; i < c.cards; ++i) job.pages.push_back(fixtures::PhotoPage(c.model));
    const InProcessResult r = h.Run(job);

    // One WARNING line is expected when a warning is named and none otherwise. Two cards still
    // give only one, as SableTwoCardsOneWarning shows.
    EXPECT_EQ(Count(r.errors, "WARNING:"), c.warning.empty() ? 0u : 1u) << r.errors;
    if (!c.warning.empty()) {
        const size_t at = r.errors.find("WARNING: ");
        ASSERT_NE(at, std::string::npos);
        // The first WARNING line runs to the next newline, or to the end if there is none. It must
        // name the configuration folder and contain the expected text.
        const std::string line = r.errors.substr(at, r.errors.find('\n', at) - at);
        EXPECT_NE(line.find(folder), std::string::npos) << line;
        EXPECT_NE(line.find(c.warning), std::string::npos) << line;
    }
    // The warning goes to the error stream only; the job's log must not contain it.
    EXPECT_EQ(r.log.find("WARNING"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Mask, MaskWarning, ::testing::ValuesIn(kWarns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
