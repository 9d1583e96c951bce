// The built filter run as CUPS runs it, its output decoded.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/FilterRunner.h"

namespace {

using fixtures::FilterJob;
using fixtures::FilterResult;
using fixtures::RasterPage;

// Builds one raster page per entry in kinds. 'P' gives the fixture photo page for the model and
// any other character a blank page. Every page gets the same duplex flag, so {'P', 'B'} with
// duplex true becomes the front and back of one card.
std::vector<RasterPage> Pages(int model, const std::vector<char>& kinds, bool duplex) {
    std::vector<RasterPage> pages;
    for (char k : kinds) {
        RasterPage p = k == 'P' ? fixtures::PhotoPage(model) : fixtures::BlankPage(model);
        p.duplex = duplex;
        pages.push_back(p);
    }
    return pages;
}

// One row of the job table: the model number and PPD integer settings written into the generated
// PPD, and the string passed as the CUPS options argument. It also holds the page kinds and the
// expected exit status and decoded command summary; the summary is empty when the job fails before
// printing.
struct JobCase {
    const char* name;
    int model;
    // Keys are PPD option names. The test reads DualSidePrinting here to decide whether the pages
    // are marked duplex.
    std::map<std::string, int> ppd;
    std::string options;
    std::vector<char> pages;  // 'P' photo page, 'B' blank page
    int exitStatus;
    std::string summary;
};

// Lets gtest name a case by its name field instead of dumping the struct's bytes.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

// The commands one inked side produces in the rows that do not change Rbn, reused in the expected
// summaries below. A blank page produces none of them, as MarloThreeCards shows with its bare
// "FeedCard OutCard" middle card.
const std::string kMarloSide = "SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort";
// The per-side sequence for the 180 and 181 rows. Those rows follow it with Transfer, and 181 adds
// an overlay layer before Transfer.
const std::string kCorvoSide = "D:Yellow D:Magenta D:Cyan D:Black";

// MarloThreeCards, without duplex, feeds and ejects one card per page. In MarloSplitYMCK the
// colour panels go on the front and black on the back. "Rbn=0" in the options overrides the PPD's
// Rbn of 4, as OptionsOverridePpd shows. Rbn 3 and 43 are refused with status 1 and print nothing.
// A blank duplex back is not turned, while a blank front still is.
const JobCase kJobs[] = {
    {"MarloOneSided", 170, {}, "", {'P'}, 0, "FeedCard " + kMarloSide + " OutCard"},
    {"MarloThreeCards", 172, {}, "", {'P', 'B', 'P'}, 0,
     "FeedCard " + kMarloSide + " OutCard FeedCard OutCard FeedCard " + kMarloSide + " OutCard"},
    {"MarloTwoSided", 170, {{"DualSidePrinting", 1}}, "", {'P', 'P'}, 0,
     "FeedCard " + kMarloSide + " ReverseCard " + kMarloSide + " OutCard"},
    {"MarloEmptyBackNotTurned", 173, {{"DualSidePrinting", 1}}, "", {'P', 'B'}, 0,
     "FeedCard " + kMarloSide + " OutCard"},
    {"MarloEmptyFront", 174, {{"DualSidePrinting", 1}}, "", {'B', 'P'}, 0,
     "FeedCard ReverseCard " + kMarloSide + " OutCard"},
    {"MarloSplitYMCK", 170, {{"DualSidePrinting", 1}, {"SplitRibbon", 1}, {"Rbn", 4}}, "Rbn=0", {'P', 'P'}, 0,
     "FeedCard SetYMC D:Yellow D:Magenta D:Cyan ReverseCard SetK D:Black OutCard"},
    {"MarloOddPageCount", 170, {{"DualSidePrinting", 1}}, "", {'P', 'P', 'P'}, 0,
     "FeedCard " + kMarloSide + " ReverseCard " + kMarloSide + " OutCard FeedCard " + kMarloSide + " OutCard"},
    {"MarloMonoK", 170, {{"Rbn", 4}}, "Rbn=10", {'P'}, 0, "FeedCard SetK D:Black OutCard"},
    {"OptionsOverridePpd", 170, {{"Rbn", 4}}, "Rbn=0", {'P'}, 0,
     "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black OutCard"},
    {"Ribbon3Fails", 170, {{"Rbn", 4}}, "Rbn=3", {'P'}, 1, ""},
    {"Ribbon43Fails", 170, {{"Rbn", 4}}, "Rbn=43", {'P'}, 1, ""},
    {"SableOneSided", 171, {}, "", {'P'}, 0,
     "RWCardType RWCardInput RWCardOutput RWPrintTemperature RWContrast RWPrintSpeed "
     "RWErasingTemperature RWSerialStart RWSetCardSurface RWImageData RWEraseImageData RWCardOut"},
    {"SableTwoSidedRefused", 171, {{"DualSidePrinting", 1}}, "", {'P', 'P'}, 1, ""},
    {"CorvoOneSided", 180, {}, "", {'P'}, 0,
     "FeedCard CardType " + kCorvoSide + " Transfer OutCard CardType"},
    {"CorvoBothSidesEmpty", 180, {{"DualSidePrinting", 1}}, "", {'B', 'B'}, 0,
     "FeedCard CardType OutCard CardType"},
    {"CorvoBlankBeforeFront", 180, {{"TwiceTrans", 1}}, "", {'P'}, 0,
     "FeedCard CardType Transfer ReverseCard " + kCorvoSide + " Transfer OutCard CardType"},
    {"CorvoBlankAfterFront", 180, {{"TwiceTrans", 2}}, "", {'P'}, 0,
     "FeedCard CardType " + kCorvoSide + " Transfer ReverseCard Transfer OutCard CardType"},
    {"CorvoBlankAfterBack", 180, {{"DualSidePrinting", 1}, {"BackTwiceTrans", 2}}, "", {'P', 'P'}, 0,
     "FeedCard CardType " + kCorvoSide + " Transfer ReverseCard " + kCorvoSide +
         " Transfer ReverseCard Transfer OutCard CardType"},
    {"CorvoBlankBeforeBack", 180, {{"DualSidePrinting", 1}, {"BackTwiceTrans", 1}}, "", {'P', 'P'}, 0,
     "FeedCard CardType " + kCorvoSide + " Transfer ReverseCard Transfer ReverseCard " + kCorvoSide +
         " Transfer OutCard CardType"},
    {"HeronOneSided", 181, {}, "", {'P'}, 0,
     "FeedCard CardType " + kCorvoSide + " SetO D:OverCort Transfer OutCard CardType"},
    // Without an erase mask the whole card is rewritable, so the colour layer is blank.
    {"TamsinBothLayersNoMask", 190, {}, "", {'P'}, 0,
     "FeedCard RWEnter RWCardType RWPrintTemperature RWContrast RWPrintSpeed "
     "RWErasingTemperature RWLeave D:WrBitMap D:ErBitMap OutCard"},
    {"TamsinRewritableOnly", 190, {{"PrintArea", 2}}, "", {'P'}, 0,
     "FeedCard RWEnter RWCardType RWPrintTemperature RWContrast RWPrintSpeed "
     "RWErasingTemperature RWLeave D:WrBitMap D:ErBitMap OutCard"},
    {"TamsinColourOnlyNoMask", 190, {{"PrintArea", 1}}, "", {'P'}, 0, "FeedCard OutCard"},
    {"TamsinFrontColourBackRewritable", 190, {{"DualSidePrinting", 1}, {"PrintArea", 1}, {"PrintAreaB", 2}},
     "", {'P', 'P'}, 0,
     "FeedCard ReverseCard RWEnter RWCardType RWPrintTemperature RWContrast "
     "RWPrintSpeed RWErasingTemperature RWLeave D:WrBitMap D:ErBitMap OutCard"},
};

// Empty fixture: each row of kJobs becomes its own test through INSTANTIATE_TEST_SUITE_P.
class FilterJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(FilterJobs, PrintsTheFamilySequence) {
    const JobCase& c = GetParam();
    fixtures::TempDir tmp;
    FilterJob job;
    job.model = c.model;
    job.ppd = c.ppd;
    job.options = c.options;
    // count() guards at(), which would throw for a row whose PPD lacks DualSidePrinting. Only the
    // value 1 marks the pages duplex, matching what the PPD tells the filter.
    bool duplex = c.ppd.count("DualSidePrinting") && c.ppd.at("DualSidePrinting") == 1;
    job.pages = Pages(c.model, c.pages, duplex);
    // Runs the built binary on the pages inside tmp and decodes what it wrote to standard output
    // into the space-separated command summary.
    FilterResult r = fixtures::RunFilter(job, tmp);
    // Standard error is attached so that a wrong exit status shows the filter's own messages.
    EXPECT_EQ(r.run.exitStatus, c.exitStatus) << r.run.err;
    // A decode error is never expected, even for failing rows, which expect an empty summary
    // rather than a broken stream.
    EXPECT_EQ(r.decodeError, "");
    EXPECT_EQ(r.summary, c.summary);
    // CUPS shows lines beginning "ERROR: " to the user, so every failing row must leave at least
    // one.
    if (c.exitStatus != 0) {
        EXPECT_NE(r.run.err.find("ERROR: "), std::string::npos) << r.run.err;
    }
}

// The generator names each test after its row, so the names in kJobs must stay unique and valid as
// test names.
INSTANTIATE_TEST_SUITE_P(Table, FilterJobs, ::testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of standard error CUPS acts on.
std::vector<std::string> CupsLines(const std::string& err) {
    // Splits err on newlines and keeps the lines starting with "INFO: " or "PAGE: ". rfind(prefix,
    // 0) matches only at position 0, so it is a prefix test. A final line without a newline is
    // kept too, because end then falls back to the string's size.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(at, end - at);
        if (line.rfind("INFO: ", 0) == 0 || line.rfind("PAGE: ", 0) == 0) lines.push_back(line);
        // After the last line at passes the size and the loop stops. An empty err yields no lines.
        at = end + 1;
    }
    return lines;
}

TEST(FilterMessages, CardsPagesAndWaitsReportedToCups) {
    fixtures::TempDir tmp;
    FilterJob job;
    job.model = 170;
    job.ppd = {{"Bidi", 1}, {"CMS", 0}};
    // With bidi the simulated printer answers status polls from statusScript in order.
    job.bidi = true;
    job.pages = Pages(170, {'P', 'P'}, false);
    // Before card 1 the printer is busy twice, after it in error once.
    const sim::StatusReply error = sim::MakeStatus(0x4D000001, 0x45000001, 0x57000000, 5);
    // The two busy replies and then ready are consumed before card 1, so the summary starts with
    // three GetStatus commands before FeedCard (checked below).
    job.statusScript = {sim::BusyStatus(), sim::BusyStatus(), sim::ReadyStatus(), error};
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    // A state is reported when it begins, not at every poll.
    const std::vector<std::string> expected = {
        "INFO: Printer not ready (main status 0x4d000101, error 0x45000000, warning 0x57000000, "
        "buffer 5)",
        "INFO: Printing card 1",
        "PAGE: 1 1",
        "INFO: Printer not ready (main status 0x4d000001, error 0x45000001, warning 0x57000000, "
        "buffer 5)",
        "INFO: Printing card 2",
        "PAGE: 2 1",
    };
    // Two busy polls give one "not ready" line. The error reply after card 1 gives a second one,
    // because its status differs. Card 2 still prints and the job exits 0.
    EXPECT_EQ(CupsLines(r.run.err), expected) << r.run.err;
    // Comparing rfind(x, 0) with 0 checks only that the summary begins with the three polls and
    // the feed. What follows is not pinned here.
    EXPECT_EQ(r.summary.rfind("GetStatus GetStatus GetStatus FeedCard", 0), 0u) << r.summary;
}

}  // namespace

namespace {

TEST(Filter, ReadsStandardInputWithSixArgumentsAndTheFileWithSeven) {
    // The same one-page job runs twice. With false the raster goes to standard input and the
    // filter gets six arguments; with true it is passed as a seventh argument naming a file. Both
    // must print the same single card.
    for (bool asFile : {false, true}) {
        fixtures::TempDir tmp;
        FilterJob job;
        job.pages = Pages(170, {'P'}, false);
        job.rasterAsFile = asFile;
        FilterResult r = fixtures::RunFilter(job, tmp);
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
        EXPECT_EQ(r.summary, "FeedCard " + kMarloSide + " OutCard") << "file: " << asFile;
        EXPECT_NE(r.run.err.find("PAGE: 1 1"), std::string::npos) << r.run.err;
    }
}

TEST(Filter, WrongArgumentCountsPrintNothingAndFail) {
    // 5 and 8 lie on either side of the accepted six or seven arguments. resize cuts the
    // eight-entry list, so 5 keeps the binary, job id, user, title and copies.
    for (size_t n : {5u, 8u}) {
        fixtures::TempDir tmp;
        fixtures::RunOptions run;
        run.args = {VORTAN_FILTER_BIN, "1", "user", "title", "1", "", "x", "y"};
        run.args.resize(n);
        // A valid PPD is supplied, so the failure can come only from the argument count.
        run.env["PPD"] = fixtures::WritePpd(tmp.file("p.ppd"), fixtures::PpdSpec(170));
        fixtures::RunResult r = fixtures::Run(run);
        EXPECT_EQ(r.exitStatus, 1) << n;
        // Nothing may reach standard output, which CUPS passes on to the printer.
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("ERROR: rastertovortan job-id user title copies options [file]"),
                  std::string::npos)
            << r.err;
    }
}

TEST(Filter, EmptyInputIsNotARasterStream) {
    fixtures::TempDir tmp;
    // A zero-byte file has no sync word, so it is not a stream at all. Unlike
    // StreamWithoutPagesSucceeds, it fails with status 1.
    fixtures::WriteFile(tmp.file("empty.ras"), "");
    fixtures::RunOptions run;
    run.args = {VORTAN_FILTER_BIN, "1", "user", "title", "1", "", tmp.file("empty.ras")};
    run.env["PPD"] = fixtures::WritePpd(tmp.file("p.ppd"), fixtures::PpdSpec(170));
    fixtures::RunResult r = fixtures::Run(run);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
}

TEST(Filter, StreamWithoutPagesSucceeds) {
    fixtures::TempDir tmp;
    FilterJob job;  // no pages: the stream holds only its sync word
    FilterResult r = fixtures::RunFilter(job, tmp);
    // A stream with no pages is a finished job: exit 0, no bytes for the printer, and the message
    // on standard error.
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_TRUE(r.run.out.empty());
    EXPECT_NE(r.run.err.find("No pages were found."), std::string::npos) << r.run.err;
}

TEST(Filter, BidiAnswersOnDescriptorThreeAndWaitsForReady) {
    fixtures::TempDir tmp;
    FilterJob job;
    // Duplex with the back channel: the two pages form the front and back of one card.
    job.ppd = {{"Bidi", 1}, {"DualSidePrinting", 1}};
    job.pages = Pages(180, {'P', 'P'}, true);
    job.model = 180;
    job.bidi = true;
    // Busy, then ready. The filter keeps polling until the printer is ready, so two GetStatus
    // commands come before FeedCard.
    job.statusScript = {sim::BusyStatus(), sim::ReadyStatus()};
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_EQ(r.decodeError, "");
    // Two status polls before page 1 (busy, ready), one after the card;
    // none between the two pages of the card.
    EXPECT_EQ(r.summary, "GetStatus GetStatus FeedCard CardType " + kCorvoSide +
                             " Transfer ReverseCard " + kCorvoSide +
                             " Transfer OutCard CardType GetStatus");
    // Every decoded command got an answer from the simulated printer, so the reply count matches
    // the command count.
    EXPECT_EQ(r.replies, static_cast<int>(r.cmds.size()));  // every command here awaits a reply
}

}  // namespace
