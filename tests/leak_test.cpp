// LeakSanitizer over whole jobs. In the sanitizer build the filter binary the
// process-level tests run is sanitized as well, and any report it makes
// (a leak included) fails the test that ran it; these jobs take the paths the
// other tables leave out: replies on the back channel in every family.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/FilterRunner.h"
#include "support/Process.h"

namespace {

using fixtures::FilterJob;
using fixtures::FilterResult;

#if defined(__SANITIZE_ADDRESS__)
fixtures::RunResult RunLeakProbe() {
    fixtures::RunOptions run;
    run.args = {VORTAN_LEAK_PROBE_BIN};
    return fixtures::Run(run);
}

TEST(Leaks, ALeakInAProgramATestRunsFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(RunLeakProbe(), "reported a sanitizer finding");
}
#endif

struct LeakJob {
    const char* name;
    int model;
    std::map<std::string, int> ppd;
    int pages;
    size_t cards;  // cards printed
};

void PrintTo(const LeakJob& j, std::ostream* os) { *os << j.name; }

const LeakJob kLeakJobs[] = {
    {"MarloTwoSidedOddPages", 170, {{"DualSidePrinting", 1}, {"Rbn", 26}}, 3, 2},
    {"SableRewritable", 171, {{"Erase", 2}}, 1, 1},
    {"CorvoCompressedTwoSided", 180, {{"DualSidePrinting", 1}, {"CompressData", 1}}, 2, 1},
    {"HeronSplitRibbon", 181, {{"DualSidePrinting", 1}, {"SplitRibbon", 1}}, 2, 1},
    {"TamsinBothLayers", 190, {{"DualSidePrinting", 1}}, 2, 1},
};

class LeakFree : public ::testing::TestWithParam<LeakJob> {};

TEST_P(LeakFree, BidiJobOfEveryFamily) {
    const LeakJob& j = GetParam();
    fixtures::TempDir tmp;
    FilterJob job;
    job.model = j.model;
    job.ppd = j.ppd;
    job.ppd["Bidi"] = 1;
    job.bidi = true;
    const bool duplex = j.ppd.count("DualSidePrinting") != 0;
    for (int i = 0; i < j.pages; ++i) {
        fixtures::RasterPage p = fixtures::PhotoPage(j.model);
        p.duplex = duplex;
        job.pages.push_back(p);
    }
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_EQ(r.decodeError, "");
    size_t cards = 0;  // "PAGE: n 1" for every card printed
    for (size_t pos = r.run.err.find("PAGE: "); pos != std::string::npos; pos = r.run.err.find("PAGE: ", pos + 1))
        ++cards;
    EXPECT_EQ(cards, j.cards) << r.summary;
}

INSTANTIATE_TEST_SUITE_P(Table, LeakFree, ::testing::ValuesIn(kLeakJobs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
