// Ribbon objects: panel builds, panel orders, bands, compression and the
// overlay and erase passes, read back from the command stream they write.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Ribbon/RbnType.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKK.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"
#include "support/LogCapture.h"
#include "support/RibbonHarness.h"

using decoder::CommandKind;
using decoder::DecodedCommand;
using fixtures::Bgr;
using fixtures::MakePage;
using fixtures::RibbonHarness;

namespace {

// A YMCK ribbon whose panels a test fills directly.
class ProbeRibbon : public RbnYMCK {
public:
    using RbnYMCK::RbnYMCK;
    // Exposes the protected panel images so a test can fill them before sending and read them back
    // after extraction; each accessor returns a reference, so writes land in the ribbon's own
    // panels.
    xImage& Y() { return m_xImageY; }
    xImage& M() { return m_xImageM; }
    xImage& C() { return m_xImageC; }
    xImage& K() { return m_xImageK; }
    // Forwards to the protected ValidBand with the same three arguments and returns its rectangle
    // unchanged.
    tagXRECT Band(const xImage& image, bool blackIsBackground, bool halfPage) const {
        return ValidBand(image, blackIsBackground, halfPage);
    }
};

// Page pixels are Bgr triples; white and black are the two extremes that the extraction, overlay
// and erase tests rely on.
const Bgr kWhite{255, 255, 255};
const Bgr kBlack{0, 0, 0};
// Separates into yellow 205, magenta 155, cyan 105; not black by any threshold.
const Bgr kTone{50, 100, 150};

// Every pixel is kWhite, so the page separates to all-zero colour panels and yields no black dots.
std::unique_ptr<xImage> BlankPage(unsigned w, unsigned h) {
    return MakePage(w, h, [](unsigned, unsigned) { return kWhite; });
}

// 8-bit panel with every byte fn(x, y).
void FillPanel(xImage& panel, unsigned w, unsigned h,
               const std::function<uint8_t(unsigned, unsigned)>& fn) {
    // Create sizes the panel to w x h at 8 bits per pixel before the fill; bytes are then written
    // row by row through GetScanLine, so any row padding keeps whatever Create put there.
    panel.Create(w, h, 8);
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = panel.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) row[x] = fn(x, y);
    }
}

// A byte that tells which stored row it came from (never 0).
uint8_t RowByte(unsigned y) {
    // y % 250 stays in 0..249 and the +1 moves it to 1..250, so no row is ever all zero and any
    // 250 consecutive rows have distinct bytes; y = 0 gives 1, y = 249 gives 250 and y = 250 gives
    // 1 again.
    return static_cast<uint8_t>(y % 250 + 1);
}

// First mismatch between the decoded panel and `rows` stored rows of the
// panel from `start`, or "".
std::string BandDiff(const DecodedCommand& cmd, const xImage& panel, int start, int rows) {
    // Decoded pixels are tightly packed rows of width bytes, so the expected size is width times
    // rows; a size mismatch is reported before any row is read.
    const unsigned w = panel.GetWidth();
    if (cmd.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(rows))
        return "size " + std::to_string(cmd.pixels.size()) + ", expected " +
               std::to_string(static_cast<size_t>(w) * rows);
    // Band row r must equal stored row start + r byte for byte; the message names the first
    // failing row, so a wrong start shows up as a shifted row number.
    for (int r = 0; r < rows; ++r) {
        const unsigned char* src = panel.GetScanLine(start + r);
        // A null scan line means start + r is not a row of the panel; the test reports that
        // instead of reading through a null pointer.
        if (src == nullptr) return "row " + std::to_string(start + r) + " outside the panel";
        if (std::memcmp(src, cmd.pixels.data() + static_cast<size_t>(r) * w, w) != 0)
            return "band row " + std::to_string(r) + " differs from stored row " +
                   std::to_string(start + r);
    }
    // An empty string means every row matched, which callers check with EXPECT_EQ against "".
    return "";
}

// Returns pointers into cmds for every ColorData command in stream order; they stay valid only
// while cmds is left unchanged.
std::vector<const DecodedCommand*> Panels(const std::vector<DecodedCommand>& cmds) {
    return decoder::FindKind(cmds, CommandKind::ColorData);
}

// ======================================================== static helpers

TEST(RbnTypeIsWhite, NullEmptyZeroAndLastByte) {
    // A null pointer, an image never created and, below, a freshly created zero-filled panel all
    // count as white.
    EXPECT_TRUE(RbnType::IsWhite(nullptr));
    xImage empty;
    EXPECT_TRUE(RbnType::IsWhite(&empty));
    xImage panel;
    panel.Create(13, 7, 8);  // padded rows: the test covers pitch x height bytes
    EXPECT_TRUE(RbnType::IsWhite(&panel));
    // With padded rows the last byte of the pitch x height buffer lies in the padding of the final
    // row, yet setting it must make the panel non-white, so IsWhite scans the whole buffer.
    panel.GetBits()[panel.GetPitch() * panel.GetHeight() - 1] = 1;
    EXPECT_FALSE(RbnType::IsWhite(&panel));
}

TEST(RbnTypeCompress, ShrinksAndRoundTrips) {
    // lzo_init must succeed before any LZO call, both inside CompressPrintData and for the
    // decompression check below.
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    std::vector<unsigned char> src(20000);
    // i / 100 gives runs of 100 equal bytes (0 for 0..99, 1 for 100..199 and so on), input that
    // LZO shrinks well.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i / 100);
    unsigned char* dst = nullptr;
    unsigned long dstLen = 0;
    // On success CompressPrintData allocates the output and reports its length through the two
    // out-parameters; the caller owns dst, and this test releases it with std::free.
    ASSERT_TRUE(RbnType::CompressPrintData(src.data(), src.size(), &dst, &dstLen));
    ASSERT_NE(dst, nullptr);
    EXPECT_LT(dstLen, src.size());
    std::vector<unsigned char> back(src.size());
    lzo_uint backLen = back.size();
    // backLen enters as the buffer capacity and comes back as the decoded length, which must equal
    // the source size.
    EXPECT_EQ(lzo1x_decompress_safe(dst, dstLen, back.data(), &backLen, nullptr), LZO_E_OK);
    EXPECT_EQ(backLen, src.size());
    EXPECT_EQ(back, src);
    std::free(dst);
}

TEST(RbnTypeCompress, NoiseAndNullSourceGiveNoBuffer) {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    // A fixed seed keeps the noise identical on every run, so the outcome never depends on the
    // draw.
    std::mt19937 rng(7);
    std::vector<unsigned char> noise(5000);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    unsigned char* dst = nullptr;
    unsigned long dstLen = 0;
    // Input LZO cannot shrink makes CompressPrintData return false and leave dst null; a null
    // source gives the same result, so either way the caller has no buffer to free.
    EXPECT_FALSE(RbnType::CompressPrintData(noise.data(), noise.size(), &dst, &dstLen));
    EXPECT_EQ(dst, nullptr);
    EXPECT_FALSE(RbnType::CompressPrintData(nullptr, 100, &dst, &dstLen));
    EXPECT_EQ(dst, nullptr);
}

// ======================================================== band geometry of the senders

struct BandCase {
    const char* name;
    // Model number handed to the harness; it decides whether an area command is sent and how
    // stored rows map to the band.
    int model;
    bool black;  // PrintK(rect) rather than PrintYMC(rect)
    tagXRECT rect;
    // Expected command summary; the rows for models 180 and 181 have no SetYMC or SetK area
    // command.
    const char* summary;
    int startRow;  // stored row of the band's first row
};
// Gives gtest a readable parameter name in failure messages instead of a byte dump of the struct.
void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.name;
}

// For model 170 the expected start row counts from the bottom of the 1016-row panel: 1016 - 100 -
// 300 = 616, and for Black174 1016 - 0 - 1 = 1015; models 180 and 181 start at the rect's top, row
// 100.
const BandCase kBandCases[] = {
    {"Colour170", 170, false, {0, 100, 656, 300}, "SetYMC D:Yellow D:Magenta D:Cyan", 616},
    {"Colour180", 180, false, {0, 100, 656, 300}, "D:Yellow D:Magenta D:Cyan", 100},
    {"Colour181", 181, false, {0, 100, 656, 300}, "D:Yellow D:Magenta D:Cyan", 100},
    {"Black170", 170, true, {0, 100, 656, 300}, "SetK D:Black", 616},
    {"Black174", 174, true, {0, 0, 656, 1}, "SetK D:Black", 1015},
    {"Black181", 181, true, {0, 100, 656, 300}, "D:Black", 100},
};

class PanelBand : public ::testing::TestWithParam<BandCase> {};

TEST_P(PanelBand, AreaNamesAndStoredRows) {
    const BandCase& c = GetParam();
    // Both resolution options are 0, so every model sends at the resolution these expectations
    // assume, with dpiMode 1.
    RibbonHarness h({c.model, {{"ResolutionColor", 0}, {"ResolutionMono", 0}}});
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    // All four panels carry the same row-tagged bytes, so any decoded panel can be checked against
    // the yellow one below.
    for (xImage* p : {&rbn->Y(), &rbn->M(), &rbn->C(), &rbn->K()})
        FillPanel(*p, 656, 1016, [](unsigned, unsigned y) { return RowByte(y); });

    // PrintK and PrintYMC both take the band to send as a rect.
    ASSERT_TRUE(c.black ? rbn->PrintK(c.rect) : rbn->PrintYMC(c.rect));
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), c.summary);
    // The area command carries the rect's fields directly: left as x, top as y, right as width and
    // bottom as height, as the checks below expect.
    for (const DecodedCommand* area :
         decoder::FindKind(cmds, c.black ? CommandKind::SetK : CommandKind::SetYMC)) {
        EXPECT_EQ(area->area.x, c.rect.left);
        EXPECT_EQ(area->area.y, c.rect.top);
        EXPECT_EQ(area->area.width, c.rect.right);
        EXPECT_EQ(area->area.height, c.rect.bottom);
        EXPECT_EQ(area->area.dpiMode, 1);
    }
    for (const DecodedCommand* d : Panels(cmds)) {
        EXPECT_EQ(d->panel.width, c.rect.right) << d->panel.name;
        EXPECT_EQ(d->panel.height, c.rect.bottom) << d->panel.name;
        EXPECT_EQ(d->panel.top, c.rect.top) << d->panel.name;
        // Every panel header sent by this ribbon is expected to carry rbnType 4.
        EXPECT_EQ(d->panel.rbnType, 4) << d->panel.name;
        // BandDiff fails if the payload holds rows from the wrong stored position, which catches a
        // top-down versus bottom-up mix-up.
        EXPECT_EQ(BandDiff(*d, rbn->Y(), c.startRow, c.rect.bottom), "") << d->panel.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Senders, PanelBand, ::testing::ValuesIn(kBandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An out-of-range band must be refused with false before anything is written, leaving the output
// stream empty.
TEST(PanelBand, BandOutsideThePanelIsRefusedBeforeAnyCommand) {
    RibbonHarness h(170);
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    FillPanel(rbn->K(), 656, 1016, [](unsigned, unsigned y) { return RowByte(y); });
    FillPanel(rbn->Y(), 656, 1016, [](unsigned, unsigned y) { return RowByte(y); });
    // Top -5 starts above the panel; top 0 with 1017 rows ends one row past the 1016-row panel.
    EXPECT_FALSE(rbn->PrintK(tagXRECT{0, -5, 656, 100}));
    EXPECT_FALSE(rbn->PrintYMC(tagXRECT{0, 0, 656, 1017}));
    EXPECT_TRUE(h.Output().empty());
}

// ======================================================== white panels and failures

TEST(PrintYMC, WhitePanelsAreSkippedWithoutBreakingTheChain) {
    RibbonHarness h(170);
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    rbn->Y().Create(656, 1016, 8);  // all 0: white
    // x cast to uint8_t cycles 0..255 along each row, so these panels are non-white even though
    // column 0 is zero.
    FillPanel(rbn->M(), 656, 1016, [](unsigned x, unsigned) { return static_cast<uint8_t>(x); });
    FillPanel(rbn->C(), 656, 1016, [](unsigned x, unsigned) { return static_cast<uint8_t>(x); });
    // The white yellow panel is skipped, yet magenta and cyan still follow the single SetYMC area
    // command.
    ASSERT_TRUE(rbn->PrintYMC());
    EXPECT_EQ(h.Summary(), "SetYMC D:Magenta D:Cyan");
}

TEST(PrintYMC, ThreeWhitePanelsSendNothing) {
    fixtures::LogCapture log;
    RibbonHarness h(170);
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    // All three colour panels are created zero-filled, which IsWhite treats as white.
    for (xImage* p : {&rbn->Y(), &rbn->M(), &rbn->C()}) p->Create(656, 1016, 8);
    EXPECT_TRUE(rbn->PrintYMC());
    // K was never created, so PrintK has nothing to send and still returns true.
    EXPECT_TRUE(rbn->PrintK());  // never built
    EXPECT_TRUE(h.Output().empty());
    // With nothing to print on this side, SideVaild reports false.
    EXPECT_FALSE(rbn->SideVaild());
    // The log line records the white test of each panel, 1 meaning white.
    EXPECT_TRUE(log.Contains("isWhiteY: 1, isWhiteM: 1, isWhiteC: 1"));
}

TEST(PrintYMC, FailedYellowStopsMagentaAndCyan) {
    RibbonHarness h(170);
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    for (xImage* p : {&rbn->Y(), &rbn->M(), &rbn->C()})
        FillPanel(*p, 656, 1016, [](unsigned, unsigned y) { return RowByte(y); });
    // The predicate sees each written chunk; any chunk whose bytes contain "Yellow" is made to
    // fail.
    h.FailWhen([](const uint8_t* data, size_t len) {
        // Copying the bytes into a std::string lets find search raw binary data for the panel
        // name.
        const std::string piece(reinterpret_cast<const char*>(data), len);
        return piece.find("Yellow") != std::string::npos;
    });
    // Once the yellow write fails, PrintYMC returns false and neither magenta nor cyan follows, so
    // only the area command is left in the stream.
    EXPECT_FALSE(rbn->PrintYMC());
    EXPECT_EQ(h.Summary(), "SetYMC");
}

// ======================================================== compression per model

struct CompressCase {
    const char* name;
    int model;
    // Value of the CompressData option handed to the harness.
    int compressOption;
    bool noiseBlack;        // a black panel LZO cannot shrink
    bool colourCompressed;  // expected flag of the three colour panels
    bool blackCompressed;
};
void PrintTo(const CompressCase& c, std::ostream* os) {
    *os << c.name;
}

// Model 170 compresses only the black panel when the option is on, while models 180 and 181
// compress all four; a black panel that LZO cannot shrink is sent raw while the colour panels stay
// compressed.
const CompressCase kCompressCases[] = {
    {"Off170", 170, 0, false, false, false},     {"On170BlackOnly", 170, 1, false, false, true},
    {"Off181", 181, 0, false, false, false},     {"On181AllFour", 181, 1, false, true, true},
    {"On180AllFour", 180, 1, false, true, true}, {"On181NoiseGoesRaw", 181, 1, true, true, false},
};

class Compression : public ::testing::TestWithParam<CompressCase> {};

TEST_P(Compression, FlagsAndDecodedBytes) {
    const CompressCase& c = GetParam();
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    // lzo_init above comes first, since the senders use LZO when CompressData is 1.
    RibbonHarness h({c.model, {{"CompressData", c.compressOption}}});
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    for (xImage* p : {&rbn->Y(), &rbn->M(), &rbn->C(), &rbn->K()})
        FillPanel(*p, 656, 1016, [](unsigned x, unsigned y) {
            // y / 8 + (x / 64) * 16 repeats each value for 64 columns and 8 rows, so the panels
            // compress; x = 70, y = 17 gives 2 + 16 = 18.
            return static_cast<uint8_t>(y / 8 + (x / 64) * 16);
        });
    if (c.noiseBlack) {
        // A separate fixed seed keeps the noise panel reproducible.
        std::mt19937 rng(11);
        FillPanel(rbn->K(), 656, 1016,
                  [&rng](unsigned, unsigned) { return static_cast<uint8_t>(rng() | 1u); });
    }
    // The colour panels go out first and black last, in the order asserted below.
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    ASSERT_EQ(decoder::PanelNames(cmds),
              (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black"}));
    for (const DecodedCommand* d : Panels(cmds)) {
        const bool isBlack = d->panel.name == "Black";
        EXPECT_EQ(d->panel.compressed, isBlack ? c.blackCompressed : c.colourCompressed)
            << d->panel.name;
        if (d->panel.compressed) {
            // A compressed payload must be smaller than the raw 656 x 1016 panel, since
            // CompressPrintData reports failure on data it cannot shrink.
            EXPECT_LT(d->payload.size(), 656u * 1016u) << d->panel.name;
        }
        // Whole panels start at stored row 0 on every family.
        EXPECT_EQ(BandDiff(*d, isBlack ? rbn->K() : rbn->Y(), 0, 1016), "") << d->panel.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, Compression, ::testing::ValuesIn(kCompressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ======================================================== black extraction and its mask

struct KValidCase {
    const char* name;
    int model;
    // Job options for the harness, such as Rotation.
    std::map<std::string, int> options;
    unsigned maskW, maskH;                              // 0: no mask file
    std::function<bool(unsigned, unsigned)> maskBlack;  // in the file's own coordinates
    std::function<bool(unsigned, unsigned)> expectDot;  // over the 40 x 60 page
    // Whether the "Load kValid bitmap failed" line must appear in the log.
    bool missingLogged;
};
void PrintTo(const KValidCase& c, std::ostream* os) {
    *os << c.name;
}

// The mask is fitted to the 40 x 60 page. A 20 x 30 mask is scaled by two, so x < 5, y < 10 covers
// x < 10, y < 20. Models 180 and 181 flip it vertically, moving rows 0..19 to 40..59. Rotation 3
// turns it 180 degrees into the bottom-right corner. For the 60 x 40 landscape mask, h is 40, so
// old y < 10 becomes x 30..39 and old x < 20 becomes y < 20.
const KValidCase kKValidCases[] = {
    {"Portrait170",
     170,
     {},
     40,
     60,
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     false},
    // Landscape masks take a quarter turn: old (x, y) lands at (h - 1 - y, x).
    {"Landscape170",
     170,
     {},
     60,
     40,
     [](unsigned x, unsigned y) { return x < 20 && y < 10; },
     [](unsigned x, unsigned y) { return x >= 30 && y < 20; },
     false},
    {"HalfSize170",
     170,
     {},
     20,
     30,
     [](unsigned x, unsigned y) { return x < 5 && y < 10; },
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     false},
    {"Flipped180",
     180,
     {},
     40,
     60,
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     [](unsigned x, unsigned y) { return x < 10 && y >= 40; },
     false},
    {"Flipped181",
     181,
     {},
     40,
     60,
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     [](unsigned x, unsigned y) { return x < 10 && y >= 40; },
     false},
    {"Turned180WithRotation3",
     170,
     {{"Rotation", 3}},
     40,
     60,
     [](unsigned x, unsigned y) { return x < 10 && y < 20; },
     [](unsigned x, unsigned y) { return x >= 30 && y >= 40; },
     false},
    {"AllWhiteAllowsNone",
     170,
     {},
     40,
     60,
     [](unsigned, unsigned) { return false; },
     [](unsigned, unsigned) { return false; },
     false},
    {"MissingAllowsAll", 170, {}, 0, 0, nullptr, [](unsigned, unsigned) { return true; }, true},
};

class KValidMask : public ::testing::TestWithParam<KValidCase> {};

TEST_P(KValidMask, DecidesWhereBlackDotsMayBe) {
    const KValidCase& c = GetParam();
    fixtures::LogCapture log;
    RibbonHarness h({c.model, c.options});
    if (c.maskW) {
        // Only cases with a nonzero size get a mask file; MissingAllowsAll relies on its absence.
        ASSERT_TRUE(h.WriteMask("kValid.bmp", c.maskW, c.maskH, c.maskBlack, 24));
    }
    // Every page pixel is black, so any place left without a dot shows where the mask forbade one.
    auto rbn = h.Make<ProbeRibbon>(MakePage(40, 60, [](unsigned, unsigned) { return kBlack; }));
    // ExtractK is given the job's mask path even when no file exists there, which is how the
    // missing case is exercised.
    ASSERT_TRUE(rbn->ExtractK(h.Job().KValidMaskPath().c_str()));
    const xImage& k = rbn->K();
    ASSERT_EQ(k.GetWidth(), 40u);
    ASSERT_EQ(k.GetHeight(), 60u);
    for (unsigned y = 0; y < 60; ++y)
        for (unsigned x = 0; x < 40; ++x) {
            // 255 in the K panel marks a dot; any other value counts as no dot here.
            const bool dot = k.GetScanLine(static_cast<int>(y))[x] == 255;
            ASSERT_EQ(dot, c.expectDot(x, y)) << "(" << x << ", " << y << ")";
            // A dot leaves the page white, so no colour panel prints under it.
            const unsigned char* p = rbn->Page()->GetScanLine(static_cast<int>(y)) + 3 * x;
            // The first byte of a 3-byte Bgr pixel is blue: 255 where the black moved to K and the
            // page was whitened, 0 where it stayed black.
            ASSERT_EQ(p[0], dot ? 255 : 0) << "(" << x << ", " << y << ")";
        }
    // The failure line must appear exactly when no mask file was written.
    EXPECT_EQ(log.Contains("Load kValid bitmap failed"), c.missingLogged);
}

INSTANTIATE_TEST_SUITE_P(Fitting, KValidMask, ::testing::ValuesIn(kKValidCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KValidMask, BackPageUsesBackThresholdsAndBackMask) {
    // The back thresholds of 20 let the near-black value 10,10,10 count as black on the back page.
    RibbonHarness h({170,
                     {{"DualSidePrinting", 1},
                      {"BackBlackVaildR", 20},
                      {"BackBlackVaildG", 20},
                      {"BackBlackVaildB", 20}}});
    // The front mask would allow nothing; the back has none.
    ASSERT_TRUE(h.WriteMask("kValid.bmp", 40, 60, [](unsigned, unsigned) { return false; }));
    const Bgr nearBlack{10, 10, 10};
    // The trailing 1 and 2 select the front and back page of the harness job.
    auto front =
        h.Make<ProbeRibbon>(MakePage(40, 60, [&](unsigned, unsigned) { return nearBlack; }), 1);
    auto back =
        h.Make<ProbeRibbon>(MakePage(40, 60, [&](unsigned, unsigned) { return nearBlack; }), 2);
    // Each side reads its own job's mask path, so the back finds no mask and allows black
    // everywhere.
    ASSERT_TRUE(front->ExtractK(h.Job(1).KValidMaskPath().c_str()));
    ASSERT_TRUE(back->ExtractK(h.Job(2).KValidMaskPath().c_str()));
    EXPECT_TRUE(RbnType::IsWhite(&front->K()));
    // Checks one interior pixel, (20, 30), of the back's K panel.
    EXPECT_EQ(back->K().GetScanLine(30)[20], 255);
}

TEST(KToOutputSize, ShrinkingThresholdsAt55) {
    RibbonHarness h(170);  // mono output 656 x 1016
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    // 2 x 2 dots shrink to one dot; a faint smear becomes no dot at all.
    FillPanel(rbn->K(), 1312, 2032, [](unsigned x, unsigned y) {
        // This 4 x 4 block at x 200..203, y 400..403 maps to output x 100..101, y 200..201, so
        // (101, 201) must be a dot.
        if (x >= 200 && x < 204 && y >= 400 && y < 404) return uint8_t(255);
        // This block maps to output x 400..401; its value 40 is below the 55 threshold, so (401,
        // 201) must be 0.
        if (x >= 800 && x < 804 && y >= 400 && y < 404) return uint8_t(40);
        return uint8_t(0);
    });
    // KToOutputSize resizes K to the job's mono output size, here half the filled size in each
    // direction.
    ASSERT_TRUE(rbn->KToOutputSize());
    const xImage& k = rbn->K();
    ASSERT_EQ(k.GetWidth(), 656u);
    ASSERT_EQ(k.GetHeight(), 1016u);
    EXPECT_EQ(k.GetScanLine(201)[101], 255);
    EXPECT_EQ(k.GetScanLine(201)[401], 0);
    // After shrinking, every byte must be exactly 0 or 255, so the resize leaves no intermediate
    // values.
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned x = 0; x < 656; ++x) {
            const uint8_t v = k.GetScanLine(static_cast<int>(y))[x];
            ASSERT_TRUE(v == 0 || v == 255) << "(" << x << ", " << y << ") = " << int(v);
        }
}

TEST(KToOutputSize, StretchingKeepsValues) {
    // ResolutionMono 2 doubles the mono output height to 2032 rows while the width stays 656.
    RibbonHarness h({170, {{"ResolutionMono", 2}}});  // mono output 656 x 2032
    ASSERT_EQ(h.Job().OutputMonoHeight(), 2032);
    auto rbn = h.Make<ProbeRibbon>(BlankPage(656, 1016));
    FillPanel(rbn->K(), 656, 1016,
              [](unsigned x, unsigned y) { return uint8_t(x == 10 && y == 20 ? 100 : 0); });
    ASSERT_TRUE(rbn->KToOutputSize());
    ASSERT_EQ(rbn->K().GetHeight(), 2032u);
    // Source row 20 becomes output rows 40 and 41 with its original value 100, so stretching
    // copies values rather than thresholding them; row 42 comes from source row 21, which is 0.
    EXPECT_EQ(rbn->K().GetScanLine(40)[10], 100);
    EXPECT_EQ(rbn->K().GetScanLine(41)[10], 100);
    EXPECT_EQ(rbn->K().GetScanLine(42)[10], 0);
}

// ======================================================== YMCK family: builds and split ribbons

// White page with a toned band in rows 100..199 and a black block in rows
// 600..619, columns 100..199.
std::unique_ptr<xImage> TonedPageWithBlack() {
    // The toned rows give all three colour panels data, and the black block gives K data in rows
    // 600..619.
    return MakePage(656, 1016, [](unsigned x, unsigned y) {
        if (y >= 100 && y < 200) return kTone;
        if (y >= 600 && y < 620 && x >= 100 && x < 200) return kBlack;
        return kWhite;
    });
}

// Selects which YMCK-family class BuildOf constructs.
enum class Cls { YMCK, YMCKK, YMCKHalf, YMCKO };

// Returns the built ribbon through the base type so one test body can drive every class; pageNo
// picks the front or back page.
std::unique_ptr<RbnType> BuildOf(Cls cls, RibbonHarness& h, std::unique_ptr<xImage> page,
                                 int pageNo) {
    switch (cls) {
        case Cls::YMCK:
            return h.Build<RbnYMCK>(std::move(page), pageNo);
        case Cls::YMCKK:
            return h.Build<RbnYMCKK>(std::move(page), pageNo);
        case Cls::YMCKHalf:
            return h.Build<RbnYMCKHalf>(std::move(page), pageNo);
        case Cls::YMCKO:
            return h.Build<RbnYMCKO>(std::move(page), pageNo);
    }
    // Reached only for an enum value outside the four cases.
    return nullptr;
}

struct SplitCase {
    const char* name;
    Cls cls;
    const char* front;     // SendSplitFirstPart of the front object
    const char* back;      // SendSplitSecondPart of the back object
    bool frontKeepsBlack;  // the front's black dots stay off the colour panels
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

// Every class sends colour on the front, plus black for YMCKK and an overlay for YMCKO, and only
// black on the back; only YMCKK takes the front's black into K.
const SplitCase kSplitCases[] = {
    {"YMCK", Cls::YMCK, "SetYMC D:Yellow D:Magenta D:Cyan", "SetK D:Black", false},
    {"YMCKK", Cls::YMCKK, "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black", "SetK D:Black", true},
    {"YMCKHalf", Cls::YMCKHalf, "SetYMC D:Yellow D:Magenta D:Cyan", "SetK D:Black", false},
    {"YMCKO", Cls::YMCKO, "SetYMC D:Yellow D:Magenta D:Cyan SetO D:OverCort", "SetK D:Black",
     false},
};

class SplitRibbon : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRibbon, FrontAndBackShares) {
    const SplitCase& c = GetParam();
    // DualSidePrinting with SplitRibbon makes the front and back share one ribbon, which PrintType
    // reports as 1.
    RibbonHarness h({170, {{"DualSidePrinting", 1}, {"SplitRibbon", 1}}});
    auto front = BuildOf(c.cls, h, TonedPageWithBlack(), 1);
    auto back = BuildOf(c.cls, h, TonedPageWithBlack(), 2);
    EXPECT_EQ(front->PrintType(), 1);

    ASSERT_TRUE(front->SendSplitFirstPart());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), c.front);
    const DecodedCommand* y = decoder::FindPanel(cmds, "Yellow");
    ASSERT_NE(y, nullptr);
    // The black block sits in stored row 610, column 150 (the band covers
    // rows 100..619 of the page on the half ribbon: check the whole-page case).
    if (c.cls != Cls::YMCKHalf) {
        // With frontKeepsBlack the block is in K and the yellow byte there is 0; otherwise the
        // block separates into the colour panels and yellow reads 255.
        EXPECT_EQ(y->pixels[610u * 656u + 150u], c.frontKeepsBlack ? 0 : 255);
    }
    // Every front panel header carries print type 1 on a split ribbon.
    for (const DecodedCommand* d : Panels(cmds)) EXPECT_EQ(d->panel.printType, 1) << d->panel.name;

    // Clearing the stream makes the second decode see only the back's commands.
    h.ClearOutput();
    ASSERT_TRUE(back->SendSplitSecondPart());
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), c.back);
    const DecodedCommand* k = decoder::FindPanel(cmds, "Black");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->panel.printType, 1);
    EXPECT_EQ(k->pixels[610u * 656u + 150u], 255);  // the back's black, halftoned
    // The back sends only black, so its yellow panel stays white.
    EXPECT_TRUE(RbnType::IsWhite(&back->PanelY()));
}

INSTANTIATE_TEST_SUITE_P(Classes, SplitRibbon, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RbnYMCK, OneSidedSplitJobBuildsBlackAndKeepsPrintType1) {
    RibbonHarness h({170, {{"SplitRibbon", 1}}});
    // A one-sided job with SplitRibbon still sends black after the colour panels, with every panel
    // marked print type 1.
    auto rbn = h.Build<RbnYMCK>(TonedPageWithBlack());
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black");
    for (const DecodedCommand* d : Panels(cmds)) EXPECT_EQ(d->panel.printType, 1);
}

TEST(RbnYMCK, MonoPrintSendsBlackOnly) {
    // MonoPrint skips the colour panels, so even a toned page sends only the black area and panel.
    RibbonHarness h({170, {{"MonoPrint", 1}}});
    auto rbn = h.Build<RbnYMCK>(TonedPageWithBlack());
    ASSERT_TRUE(rbn->SendOnePage());
    EXPECT_EQ(h.Summary(), "SetK D:Black");
}

// ======================================================== half-length colour bands

struct HalfCase {
    const char* name;
    int model;
    bool overlayClass;     // RbnYMCKOHalf rather than RbnYMCKHalf
    unsigned from, to;     // stored rows of the page that hold colour
    int top, rows, start;  // expected band: top sent, rows sent, first stored row
};
void PrintTo(const HalfCase& c, std::ostream* os) {
    *os << c.name;
}

// For model 170 the sent top counts from the bottom: 1016 - 200 - 200 = 616. In the YMCKHalf 170
// cut case, rows 100..900 exceed half the page and the last 508 rows are kept: the start is 900 -
// 508 + 1 = 393 and the top is 1016 - 393 - 508 = 115. In the YMCKOHalf 180 cut case, the 1056
// rows kept start at the first coloured row, 100.
const HalfCase kHalfCases[] = {
    {"YMCKHalf170", 170, false, 200, 399, 616, 200, 200},
    {"YMCKHalf170CutToHalf", 170, false, 100, 900, 115, 508, 393},
    {"YMCKHalf180", 180, false, 200, 399, 200, 200, 200},
    {"YMCKOHalf170", 170, true, 600, 799, 216, 200, 600},
    {"YMCKOHalf181", 181, true, 600, 799, 600, 200, 600},
    {"YMCKOHalf180CutToHalf", 180, true, 100, 1500, 100, 1056, 100},
};

class HalfBand : public ::testing::TestWithParam<HalfCase> {};

TEST_P(HalfBand, SendsTheRowsThatHoldColour) {
    const HalfCase& c = GetParam();
    fixtures::LogCapture log;
    RibbonHarness h(c.model);
    // Models 180 and 181 use the larger 1324 x 2112 page and send no SetYMC area command.
    const bool corvo = c.model == 180 || c.model == 181;
    const unsigned w = corvo ? 1324 : 656, ht = corvo ? 2112 : 1016;
    // Both bounds are inclusive: rows from through to hold kTone, and every other row is white.
    auto page = MakePage(
        w, ht, [&](unsigned, unsigned y) { return y >= c.from && y <= c.to ? kTone : kWhite; });
    std::unique_ptr<RbnType> rbn;
    if (c.overlayClass)
        rbn = h.Build<RbnYMCKOHalf>(std::move(page));
    else
        rbn = h.Build<RbnYMCKHalf>(std::move(page));
    ASSERT_TRUE(rbn->PrintYMC());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds),
              corvo ? "D:Yellow D:Magenta D:Cyan" : "SetYMC D:Yellow D:Magenta D:Cyan");
    const DecodedCommand* y = decoder::FindPanel(cmds, "Yellow");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->panel.width, w);
    EXPECT_EQ(y->panel.top, c.top);
    EXPECT_EQ(y->panel.height, c.rows);
    // The decoded band must match the built yellow panel from the expected first stored row, and
    // every byte must be 205, the yellow value of kTone, so no white row is sent.
    EXPECT_EQ(BandDiff(*y, rbn->PanelY(), c.start, c.rows), "");
    // Every row sent carries the colour.
    for (size_t i = 0; i < y->pixels.size(); ++i)
        ASSERT_EQ(y->pixels[i], 205) << "byte " << i << " of the band";
    // The logged rect puts the width in right and the row count in bottom, matching the band that
    // was sent.
    const std::string line = "Rect left:0, right: " + std::to_string(w) +
                             ", top: " + std::to_string(c.top) +
                             ", bottom: " + std::to_string(c.rows);
    EXPECT_TRUE(log.Contains(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Families, HalfBand, ::testing::ValuesIn(kHalfCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HalfBand, PageWithoutColourSendsNothing) {
    RibbonHarness h(170);
    auto rbn = h.Build<RbnYMCKHalf>(BlankPage(656, 1016));
    // With no colour anywhere, PrintYMC still succeeds and writes nothing.
    EXPECT_TRUE(rbn->PrintYMC());
    EXPECT_TRUE(h.Output().empty());
}

// ======================================================== overlay ribbon

// The overlay mask: black in the block x 100..299, y 200..599.
bool OverlayBlock(unsigned x, unsigned y) {
    // Half-open bounds, so the block spans 200 columns by 400 rows.
    return x >= 100 && x < 300 && y >= 200 && y < 600;
}

struct OverlayCase {
    const char* name;
    int model;
    const char* summary;
    bool maskApplies;  // the page measures 656 x 1016 when the overlay is built
};
void PrintTo(const OverlayCase& c, std::ostream* os) {
    *os << c.name;
}

// Model 170 sends colour, black and overlay, each with its area command; model 180 sends no
// overlay; model 181 sends the overlay with a SetO area but no colour or black area commands.
const OverlayCase kOverlayCases[] = {
    {"Direct170", 170, "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort", true},
    {"Retransfer180NoOverlay", 180, "D:Yellow D:Magenta D:Cyan D:Black", false},
    {"Heron181OverlayWithArea", 181, "D:Yellow D:Magenta D:Cyan D:Black SetO D:OverCort", false},
};

class Overlay : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(Overlay, PanelOrderAndOverlayBytes) {
    const OverlayCase& c = GetParam();
    fixtures::LogCapture log;
    // PrintType 0 sends black in a single pass with no erase panels.
    RibbonHarness h({c.model, {{"PrintType", 0}}});
    // The mask matches the 656 x 1016 page of model 170; per maskApplies it shapes the overlay
    // only there, and elsewhere every overlay byte is 200.
    ASSERT_TRUE(h.WriteMask("oValid.bmp", 656, 1016, OverlayBlock));
    const bool corvo = c.model != 170;
    auto page = MakePage(corvo ? 1324 : 656, corvo ? 2112 : 1016, [](unsigned x, unsigned y) {
        // Tone in the first 100 rows and a black patch at rows 700..719, columns 0..49, give every
        // panel something to send.
        if (y < 100) return kTone;
        if (y >= 700 && y < 720 && x < 50) return kBlack;
        return kWhite;
    });
    auto rbn = h.Build<RbnYMCKO>(std::move(page));
    ASSERT_TRUE(rbn->SendOnePage());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), c.summary);
    EXPECT_FALSE(log.Contains("Method PrintK in"));  // the overlay ribbon's own black sender
    // With position 0, rfind only matches at the start, so no log message may begin with "Use
    // cms".
    for (const std::string& m : log.Messages()) EXPECT_EQ(m.rfind("Use cms", 0), std::string::npos);
    const DecodedCommand* o = decoder::FindPanel(cmds, "OverCort");
    // Model 180 sends no overlay panel, so nothing more is checked for it.
    if (c.model == 180) {
        EXPECT_EQ(o, nullptr);
        return;
    }
    ASSERT_NE(o, nullptr);
    const auto setO = decoder::FindKind(cmds, CommandKind::SetO);
    ASSERT_EQ(setO.size(), 1u);
    EXPECT_EQ(setO[0]->area.x, 0);
    EXPECT_EQ(setO[0]->area.y, 0);
    EXPECT_EQ(setO[0]->area.width, 656);
    EXPECT_EQ(setO[0]->area.height, 1016);
    EXPECT_EQ(setO[0]->area.dpiMode, 1);
    EXPECT_EQ(o->panel.width, 656);
    EXPECT_EQ(o->panel.height, 1016);
    EXPECT_EQ(o->panel.top, 0);
    // The overlay is expected to be sent raw here.
    EXPECT_FALSE(o->panel.compressed);
    ASSERT_EQ(o->pixels.size(), 656u * 1016u);
    // Samples every 7th row and 5th column, which keeps the check short while still landing on
    // both sides of the block.
    for (unsigned y = 0; y < 1016; y += 7)
        for (unsigned x = 0; x < 656; x += 5) {
            // Where the mask applies, an overlay byte is 200 inside the block and 0 outside; where
            // it does not, every byte is 200.
            const uint8_t expected = !c.maskApplies || OverlayBlock(x, y) ? 200 : 0;
            ASSERT_EQ(o->pixels[y * 656u + x], expected) << "(" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(Models, Overlay, ::testing::ValuesIn(kOverlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A page with tone in rows 0..49, black in rows 300..309 (inside the
// overlay mask's black top half) and rows 800..809 (in its white half).
std::unique_ptr<xImage> EraseWritePage() {
    return MakePage(656, 1016, [](unsigned, unsigned y) {
        if (y < 50) return kTone;
        if ((y >= 300 && y < 310) || (y >= 800 && y < 810)) return kBlack;
        return kWhite;
    });
}
// Marks rows 0..507 as black, the top half of the 1016-row card.
bool TopHalf(unsigned, unsigned y) {
    return y < 508;
}
bool FirstRows(unsigned, unsigned y) {
    // Marks rows 0..199 as black; the tests use it as the erase mask.
    return y < 200;
}

uint8_t PixelAt(const DecodedCommand& d, unsigned x, unsigned y) {
    // Pixels are row-major with panel.width bytes per row, so (x, y) sits at y * width + x.
    return d.pixels[static_cast<size_t>(y) * d.panel.width + x];
}

TEST(RbnYMCKO, PrintType1SplitsBlackAlongTheOverlayMask) {
    fixtures::LogCapture log;
    // PrintType 1 splits black into a normal pass and an erase-write pass; EraseWriteValueF sets
    // the erase-write value, and CompressData lets that pass be compressed.
    RibbonHarness h({170, {{"PrintType", 1}, {"EraseWriteValueF", 200}, {"CompressData", 1}}});
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    ASSERT_TRUE(h.WriteMask("oValid.bmp", 656, 1016, TopHalf));
    ASSERT_TRUE(h.WriteMask("eValid.bmp", 656, 1016, FirstRows));  // not used with type 1
    auto rbn = h.Build<RbnYMCKO>(EraseWritePage());
    ASSERT_TRUE(rbn->SendOnePage());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds),
              "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetK D:Black SetO D:OverCort");
    // The first Black panel is the normal pass; the second is the erase-write pass.
    const DecodedCommand* k = decoder::FindPanel(cmds, "Black", 0);
    const DecodedCommand* ew = decoder::FindPanel(cmds, "Black", 1);
    ASSERT_TRUE(k && ew);
    EXPECT_EQ(k->panel.eraseMode, 0);
    EXPECT_EQ(ew->panel.eraseMode, 2);
    EXPECT_EQ(ew->panel.eraseValue, 200);
    EXPECT_TRUE(ew->panel.compressed);
    // Black at row 305 lies under the overlay mask and prints in the normal pass; black at row 805
    // lies outside it and goes only to the erase-write pass.
    EXPECT_EQ(PixelAt(*k, 10, 305), 255);
    EXPECT_EQ(PixelAt(*k, 10, 805), 0);
    EXPECT_EQ(PixelAt(*ew, 10, 305), 0);
    EXPECT_EQ(PixelAt(*ew, 10, 805), 255);
    // Print type 1 has no erase pass, so the erase panel stays empty and the skip is logged.
    EXPECT_TRUE(rbn->PanelEraseK().IsEmpty());
    EXPECT_TRUE(log.Contains("m_xImageEraseK is empty or is white"));
}

TEST(RbnYMCKO, PrintType2FrontSendsEraseThenEraseWrite) {
    // PrintType 2 adds an erase pass, sent between the normal black and the erase-write black,
    // using EraseValueF 77.
    RibbonHarness h({170, {{"PrintType", 2}, {"EraseValueF", 77}, {"EraseWriteValueF", 200}}});
    ASSERT_TRUE(h.WriteMask("oValid.bmp", 656, 1016, TopHalf));
    ASSERT_TRUE(h.WriteMask("eValid.bmp", 656, 1016, FirstRows));
    auto rbn = h.Build<RbnYMCKO>(EraseWritePage());
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds),
              "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetK D:Black SetK D:Black SetO "
              "D:OverCort");
    const DecodedCommand* erase = decoder::FindPanel(cmds, "Black", 1);
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->panel.eraseMode, 1);
    EXPECT_EQ(erase->panel.eraseValue, 77);
    // The erase panel follows the eValid mask: row 199 is inside FirstRows and gets a dot, while
    // row 200 does not.
    EXPECT_EQ(PixelAt(*erase, 300, 199), 255);
    EXPECT_EQ(PixelAt(*erase, 300, 200), 0);
    // The third Black panel is the erase-write pass.
    EXPECT_EQ(decoder::FindPanel(cmds, "Black", 2)->panel.eraseMode, 2);
}

struct BackEraseCase {
    const char* name;
    bool eraseMask;         // "eValidR.bmp" present
    bool blackInWhiteArea;  // the page has black where the overlay mask is white
    const char* summary;
    const char* skippedLog;  // logged for a white pass, or ""
};
void PrintTo(const BackEraseCase& c, std::ostream* os) {
    *os << c.name;
}

// Without eValidR.bmp the erase pass is white and skipped; with no black outside the overlay mask,
// the erase-write pass is white and skipped.
const BackEraseCase kBackEraseCases[] = {
    {"BothPasses", true, true, "SetK D:Black SetK D:Black", ""},
    {"NoEraseMask", false, true, "SetK D:Black", "m_xImageEraseK is empty or is white"},
    {"NothingToRewrite", true, false, "SetK D:Black", "m_xImageEraseWriteK is empty or is white"},
};

class BackErase : public ::testing::TestWithParam<BackEraseCase> {};

TEST_P(BackErase, BackSideSendsOnlyTheErasePasses) {
    const BackEraseCase& c = GetParam();
    fixtures::LogCapture log;
    RibbonHarness h({170,
                     {{"DualSidePrinting", 1},
                      {"PrintType", 2},
                      {"EraseValueB", 240},
                      {"EraseWriteValueB", 210},
                      {"EraseValueF", 11},
                      {"EraseWriteValueF", 12}}});
    // The front's masks would cover everything; the back's are its own.
    ASSERT_TRUE(h.WriteMask("oValid.bmp", 656, 1016, [](unsigned, unsigned) { return true; }));
    ASSERT_TRUE(h.WriteMask("eValid.bmp", 656, 1016, [](unsigned, unsigned) { return true; }));
    ASSERT_TRUE(h.WriteMask("oValidR.bmp", 656, 1016, TopHalf));
    if (c.eraseMask) {
        ASSERT_TRUE(h.WriteMask("eValidR.bmp", 656, 1016, FirstRows));
    }
    // Tone and the black at rows 300..309 are on every case's page; the black at rows 800..809
    // appears only when blackInWhiteArea is set.
    auto page = MakePage(656, 1016, [&](unsigned, unsigned y) {
        if (y < 50) return kTone;
        if (y >= 300 && y < 310) return kBlack;
        if (c.blackInWhiteArea && y >= 800 && y < 810) return kBlack;
        return kWhite;
    });
    // Page 2 makes this the back side, which reads the R masks and the B values.
    auto rbn = h.Build<RbnYMCKO>(std::move(page), 2);
    ASSERT_TRUE(rbn->SendOnePage());

    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    // On the back only the erase passes are sent: no colour panels, no normal black and no
    // overlay.
    EXPECT_EQ(decoder::Summarize(cmds), c.summary);
    for (const DecodedCommand* d : Panels(cmds)) {
        // eraseMode 1 is the erase pass, checked against FirstRows: row 150 is inside it and row
        // 250 is not.
        if (d->panel.eraseMode == 1) {
            EXPECT_EQ(d->panel.eraseValue, 240);
            EXPECT_EQ(PixelAt(*d, 5, 150), 255);
            EXPECT_EQ(PixelAt(*d, 5, 250), 0);
        } else {
            // Any other panel must be the erase-write pass, which holds only black outside the
            // overlay mask: row 805 has a dot and row 305 does not.
            ASSERT_EQ(d->panel.eraseMode, 2);
            EXPECT_EQ(d->panel.eraseValue, 210);
            EXPECT_EQ(PixelAt(*d, 5, 805), 255);
            EXPECT_EQ(PixelAt(*d, 5, 305), 0);
        }
    }
    // An empty skippedLog means no pass is expected to be skipped.
    if (*c.skippedLog) {
        EXPECT_TRUE(log.Contains(c.skippedLog));
    }
}

INSTANTIATE_TEST_SUITE_P(PrintType2, BackErase, ::testing::ValuesIn(kBackEraseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RbnYMCKO, BackWithOnlyRewritableBlackIsNotValid) {
    RibbonHarness h({170, {{"DualSidePrinting", 1}, {"PrintType", 1}}});
    ASSERT_TRUE(h.WriteMask("oValidR.bmp", 656, 1016, TopHalf));
    auto page = MakePage(
        656, 1016, [](unsigned, unsigned y) { return y >= 800 && y < 810 ? kBlack : kWhite; });
    auto rbn = h.Build<RbnYMCKO>(std::move(page), 2);
    // The page's only black lies outside the back's overlay mask, so it all goes to the
    // erase-write panel; even with that panel non-white, SideVaild reports false.
    EXPECT_FALSE(rbn->SideVaild());
    EXPECT_FALSE(RbnType::IsWhite(&rbn->PanelEraseWriteK()));
}

TEST(RbnYMCKO, MonoSendsBlackTwiceThenOverlay) {
    RibbonHarness h({170, {{"MonoPrint", 1}, {"PrintType", 1}}});
    auto rbn = h.Build<RbnYMCKO>(EraseWritePage());
    // Mono with print type 1 sends two black passes and then the overlay, with no colour panels.
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds), "SetK D:Black SetK D:Black SetO D:OverCort");
    // Both black passes carry identical bytes.
    EXPECT_EQ(decoder::FindPanel(cmds, "Black", 0)->pixels,
              decoder::FindPanel(cmds, "Black", 1)->pixels);
}

TEST(RbnYMCKO, MissingOverlayMaskCoversTheCardAndKeepsBlackWhole) {
    fixtures::LogCapture log;
    RibbonHarness h({170, {{"PrintType", 1}}});
    // No oValid.bmp is written, so loading the overlay mask fails.
    auto rbn = h.Build<RbnYMCKO>(EraseWritePage());
    ASSERT_TRUE(rbn->SendOnePage());
    std::vector<DecodedCommand> cmds;
    ASSERT_TRUE(h.Decode(&cmds));
    EXPECT_EQ(decoder::Summarize(cmds),
              "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort");
    EXPECT_TRUE(log.Contains("RbnYMCKO Load oValid bitmap failed"));
    EXPECT_TRUE(log.Contains("No valid o mask bmp"));
    EXPECT_TRUE(log.Contains("m_xImageEraseWriteK is empty or is white"));
    const DecodedCommand* k = decoder::FindPanel(cmds, "Black");
    // Without an overlay mask, all black stays in the normal pass at rows 305 and 805 alike, and
    // no erase-write pass is sent.
    EXPECT_EQ(PixelAt(*k, 10, 305), 255);
    EXPECT_EQ(PixelAt(*k, 10, 805), 255);
    const DecodedCommand* o = decoder::FindPanel(cmds, "OverCort");
    ASSERT_NE(o, nullptr);
    // All 656 x 1016 overlay bytes are 200, so the overlay covers the whole card.
    EXPECT_EQ(std::count(o->pixels.begin(), o->pixels.end(), 200),
              static_cast<std::ptrdiff_t>(656 * 1016));
}

TEST(RbnYMCKO, FailedOverlayAreaEndsTheSide) {
    RibbonHarness h(170);
    auto rbn = h.Build<RbnYMCKO>(EraseWritePage());
    // 0x1B 'K': the overlay area command.
    h.FailWhen([](const uint8_t* data, size_t len) {
        // Only a 32-byte write starting with these two bytes fails, so the colour and black panels
        // before it go through.
        return len == 32 && data[0] == 0x1B && data[1] == 'K';
    });
    // The failed area command makes SendOnePage return false and stops the side, so the stream
    // ends with the black panel.
    EXPECT_FALSE(rbn->SendOnePage());
    EXPECT_EQ(h.Summary(), "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black");
}

}  // namespace
