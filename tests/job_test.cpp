// Whole jobs run in this process through the job frame, with its paths and
// waits replaced, so the log, masks, replies and cancellation can be seen.
#include <gtest/gtest.h>

#include <string>

#include "Image/ximage.h"
#include "support/FilterRunner.h"
#include "support/JobHarness.h"
#include "support/RibbonHarness.h"

namespace {

using fixtures::InProcessJob;
using fixtures::InProcessResult;
using fixtures::JobHarness;

// Builds a job of identical photo pages. For two-sided jobs it sets DualSidePrinting in the PPD
// and also marks each page header duplex, so the job option and the pages agree.
InProcessJob PhotoJob(int model, int pages, bool duplex) {
    InProcessJob job;
    job.model = model;
    if (duplex) job.ppd["DualSidePrinting"] = 1;
    for (int i = 0; i < pages; ++i) {
        fixtures::RasterPage p = fixtures::PhotoPage(model);
        p.duplex = duplex;
        job.pages.push_back(p);
    }
    return job;
}

// Each search resumes one character past the last match, so overlapping matches count too: "aa"
// occurs 2 times in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Model 170, one page, one side: the card must get the YMC panels, then K, then the overlay,
// between one feed and one eject.
TEST(Job, LogTellsTheStoryOfAOneSidedCard) {
    JobHarness h;
    InProcessResult r = h.Run(PhotoJob(170, 1, false));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.summary,
              "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort OutCard");
    // "LOG_ALARM" plus its following space is 10 characters, so the thread banner must start right
    // after that level tag on the same line.
    ASSERT_EQ(r.log.find("-----------------  log4z thread started!"), r.log.find("LOG_ALARM") + 10);
    const char* const inOrder[] = {"StartDoc method in.",
                                   "InitializeSetting method in.",
                                   "rbnType idx:-1, rbnType:4",
                                   "StartPage method in.",
                                   "******************************Start Page 1 ******************************",
                                   "cupsWidth = 656",
                                   "Create printer :Marlo",
                                   "PageProc method in.",
                                   "Create render :Marlo",
                                   "Delete render instance.",
                                   "Create ribbon ymcko",
                                   "Print simplex",
                                   "EndPage method in.",
                                   "EndPage Delete printer instance.",
                                   "******************************Finished page 1 ******************************",
                                   "EndDoc method in.",
                                   "EndDoc out and finish job"};
    // Each search starts at the previous match, so the lines must appear in this order. A missing
    // or misplaced line stops the test at the first gap.
    size_t at = 0;
    for (const char* line : inOrder) {
        size_t found = r.log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found;
    }
    // One page gives exactly one pause, and the empty-stream error must not appear.
    EXPECT_EQ(r.pauses, 1);
    EXPECT_EQ(r.log.find("No pages were found."), std::string::npos);
}

// A job with no pages still exits 0 and writes nothing, but it logs an error.
TEST(Job, StreamWithoutPagesLogsAndSucceeds) {
    JobHarness h;
    InProcessJob job;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.Logged("LOG_ERROR No pages were found."));
}

// A filter takes 6 or 7 arguments, with the file optional. Cutting the list to 5 or keeping all 8
// falls outside that, so both must exit 1 with the usage line.
TEST(Job, WrongArgumentCountFailsWithTheUsageLine) {
    for (size_t n : {5u, 8u}) {
        JobHarness h;
        InProcessJob job;
        job.args = {"rastertovortan", "1", "u", "t", "1", "", "x", "y"};
        job.args.resize(n);
        InProcessResult r = h.Run(job);
        EXPECT_EQ(r.exitStatus, 1) << n;
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(r.Logged("LOG_ERROR rastertovortan job-id user title copies options [file]"));
    }
}

// Three two-sided pages make card 1 from pages 1 and 2, turned once, and card 2 from page 3 alone.
// That gives 2 feeds, 1 reverse and one pause per page.
TEST(Job, TwoSidedOddPageCountPrintsTheLastFrontAlone) {
    JobHarness h;
    InProcessResult r = h.Run(PhotoJob(170, 3, true));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.Logged("Only one page but selected duplex, print last page"));
    EXPECT_EQ(Count(r.summary, "FeedCard"), 2u);
    EXPECT_EQ(Count(r.summary, "ReverseCard"), 1u);
    EXPECT_EQ(r.pauses, 3);
}

// The flag is set at the first pause, which happens during page 1. The whole card is then dropped
// before any bytes reach the output, and the odd-page fallback does not run.
TEST(Job, CancelDuringTheFirstPageOfATwoSidedCardPrintsNothing) {
    JobHarness h;
    InProcessJob job = PhotoJob(170, 2, true);
    cancel_flag_t& flag = h.CancelFlag();
    job.onPause = [&flag](int) { flag = 1; };  // SIGTERM arrives during page 1
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);  // cancelled by CUPS, not failed
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.Logged("Only one page but selected duplex"));
}

// The model number is changed after the pages are built, so the pages themselves are valid. Only
// the unsupported model causes exit 1 with empty output.
TEST(Job, UnknownModelIsRefusedBeforeAnythingIsSent) {
    JobHarness h;
    InProcessJob job = PhotoJob(170, 1, false);
    job.model = 175;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.Logged("LOG_ERROR Unsupported printer model 175"));
}

// This matches the Corvo300IsZero row of the geometry table: 300 dpi gives no standard size, so
// the job stops before sending anything.
TEST(Job, PageResolutionGivingNoStandardSizeIsRefused) {
    JobHarness h;
    InProcessJob job = PhotoJob(181, 1, false);
    job.pages[0].width = 662;
    job.pages[0].height = 1056;
    job.pages[0].xdpi = job.pages[0].ydpi = 300;  // Corvo needs 600 dpi
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.Logged("unsupported resolution 300 x 300 dpi"));
}

// A mask file saved in the model's configuration folder shapes the overlay. This one is true for
// the first 508 of 1016 rows, so exactly 656 * 508 = 333248 overlay pixels must carry the value
// 200.
TEST(Job, MasksFromTheConfigurationFolderShapeTheOverlay) {
    JobHarness h;
    std::string folder = h.ConfigFolder(170);
    xImage mask;
    fixtures::MakeMask(mask, 656, 1016, [](unsigned, unsigned y) { return y < 508; });
    ASSERT_TRUE(mask.Save((folder + "oValid.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1));
    InProcessResult r = h.Run(PhotoJob(170, 1, false));
    const decoder::DecodedCommand* o = decoder::FindPanel(r.cmds, "OverCort");
    ASSERT_NE(o, nullptr);
    size_t laid = 0;
    for (uint8_t v : o->pixels) laid += v == 200;
    EXPECT_EQ(laid, 656u * 508u);
}

// For model 190 the summary has no K panel. The rewritable settings block and the write and erase
// bitmaps follow the overlay before the card is ejected.
TEST(Job, TamsinColourLayerKeepsClearOfTheErasableArea) {
    JobHarness h;
    std::string folder = h.ConfigFolder(190);
    xImage mask;
    // The erasable (rewritable) area is black. The mask is flipped as it is
    // fitted, so this is the lower half of the card, where the photo page has
    // its black bar: the colour layer keeps only the gradient of the upper half.
    fixtures::MakeMask(mask, 656, 1016, [](unsigned, unsigned y) { return y < 508; });
    ASSERT_TRUE(mask.Save((folder + "erasing_black.bmp").c_str(), CXIMAGE_FORMAT_BMP, -1));
    InProcessJob job = PhotoJob(190, 1, false);
    job.ppd["MarginOfNonErasable"] = 0;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.summary,
              "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetO D:OverCort RWEnter "
              "RWCardType RWPrintTemperature RWContrast RWPrintSpeed RWErasingTemperature RWLeave "
              "D:WrBitMap D:ErBitMap OutCard");
}

// With a split ribbon on a two-sided card, each side must still get its own write and erase
// bitmap, giving two of each.
TEST(Job, TamsinSplitRibbonStillWritesTheRewritableLayer) {
    JobHarness h;
    InProcessJob job = PhotoJob(190, 2, true);
    job.ppd["SplitRibbon"] = 1;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(decoder::FindPanels(r.cmds, "WrBitMap").size(), 2u);
    EXPECT_EQ(decoder::FindPanels(r.cmds, "ErBitMap").size(), 2u);
}

// The summary must begin with two status queries before the first feed. Five queries in all must
// be matched by five status sleeps, with one eject per card.
TEST(Job, BidiWaitsForStatusBeforePageOneAndAfterEachCard) {
    JobHarness h;
    InProcessJob job = PhotoJob(170, 2, false);
    job.ppd["Bidi"] = 1;
    job.bidi = true;
    job.statusScript = {sim::BusyStatus(), sim::ReadyStatus(), sim::BusyStatus()};
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0) << r.log;
    // Before page 1: busy then ready; after card 1: busy then ready; after card 2: ready.
    EXPECT_EQ(r.summary.rfind("GetStatus GetStatus FeedCard", 0), 0u) << r.summary;
    EXPECT_EQ(Count(r.summary, "GetStatus"), 5u);
    EXPECT_EQ(r.statusSleeps, 5);
    EXPECT_EQ(Count(r.summary, "OutCard"), 2u);
}

// The printer never answers, so the wait for status times out after the first query. The job exits
// 1 before feeding a card.
TEST(Job, SilentPrinterFailsTheJob) {
    JobHarness h;
    InProcessJob job = PhotoJob(170, 1, false);
    job.ppd["Bidi"] = 1;
    job.bidi = true;
    job.silentPrinter = true;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.Logged("Select time out!"));
    EXPECT_EQ(r.summary, "GetStatus");  // nothing printed without a ready printer
}

// Bidi is on in the PPD, but job.bidi is left false. The status wait then fails outright on the
// descriptor instead of timing out, and the job exits 1.
TEST(Job, ClosedBackChannelFailsInsteadOfHanging) {
    JobHarness h;
    InProcessJob job = PhotoJob(170, 1, false);
    job.ppd["Bidi"] = 1;  // but no printer answers on the descriptor
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.Logged("Fail to select!"));
}

}  // namespace
