/*
 * Checks how JobInfo reads PPD options and raster headers for each printer model. Each test writes
 * a PPD for the model into a temporary folder, opens it through CUPS, marks its defaults and then
 * any command-line options, and builds a JobInfo from it with a job-id string. Table-driven cases
 * cover single option getters, including out-of-range values and per-model resolutions. Other
 * tests cover per-page side, rotation, mask paths and the standard input size. Page-dependent
 * values come only after SetPage or SetHeader has been called, so every test calls one of them
 * before reading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Job/JobInfo.h"
#include "support/Fixtures.h"

namespace {

// Lets unique_ptr hand the PPD back to ppdClose, so early ASSERT returns in a test still release
// it.
struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// A failed open records a non-fatal failure and returns the null pointer, so the caller's
// ASSERT_TRUE stops the test. Defaults are marked before the command-line string, so the parsed
// options win over PPD defaults. Every call writes the same t.ppd, so loops that call it again
// replace the previous file.
PpdPtr OpenPpd(const fixtures::TempDir& tmp, const fixtures::PpdSpec& spec,
               const char* cmdline = nullptr) {
    std::string path = fixtures::WritePpd(tmp.file("t.ppd"), spec);
    PpdPtr ppd(ppdOpenFile(path.c_str()));
    EXPECT_NE(ppd, nullptr);
    if (!ppd) return ppd;
    ppdMarkDefaults(ppd.get());
    if (cmdline) {
        cups_option_t* options = nullptr;
        int n = cupsParseOptions(cmdline, 0, &options);
        cupsMarkOptions(ppd.get(), n, options);
        cupsFreeOptions(n, options);
    }
    return ppd;
}

// One table row. `options` gives each PPD option's default choice code, `get` reads one value from
// the JobInfo, and `name` also becomes the test name.
struct SettingCase {
    const char* name;
    int model;
    std::map<std::string, int> options;
    std::function<int(const JobInfo&)> get;
    int expected;
};

// Values outside an option's range fall back: Rbn 44 reads the default 4, Brightness 201 reads 0
// and Sharpening 11 reads 0. Brightness is the code minus 100, so 0 gives -100. EraseValueB keeps
// 32 and 224 but reads 33 and 223 as 0. HorOffset subtracts 30, so 0 gives -30 and 61 is out of
// range. Some rows pack two values into one, e.g. 600 * 10 + 2 = 6002. Model 999 falls back to
// 170, but it has no resolution and is flagged unknown.
const SettingCase kSettings[] = {
    {"DefaultDuplex", 170, {}, [](auto& j) { return j.IsDuplex(); }, 0},
    {"DefaultRibbon", 170, {}, [](auto& j) { return j.Ribbon(); }, 4},
    {"DefaultCms", 170, {}, [](auto& j) { return j.UsedCMS(); }, 1},
    {"DefaultBidi", 170, {}, [](auto& j) { return j.Bidirection(); }, 0},
    {"DefaultPrintTemp", 171, {}, [](auto& j) { return j.RWPrtTemp(); }, 10},
    {"DefaultSpeed", 171, {}, [](auto& j) { return j.RWSpeed(); }, 10},
    {"DefaultEraseTemp", 171, {}, [](auto& j) { return j.RWEraseTemp(); }, 10},
    {"DefaultMargin", 190, {}, [](auto& j) { return j.TamsinMarginOfErasable(); }, 2},
    {"DefaultMarginNon", 190, {}, [](auto& j) { return j.TamsinMarginOfNonErasable(); }, 2},
    {"DefaultSharpening", 170, {}, [](auto& j) { return j.SharpeningValue(); }, 0},
    {"Rbn43Stored", 170, {{"Rbn", 43}}, [](auto& j) { return j.Ribbon(); }, 43},
    {"Rbn44Default", 170, {{"Rbn", 44}}, [](auto& j) { return j.Ribbon(); }, 4},
    {"Brightness100IsZero", 170, {{"BrightnessF", 100}}, [](auto& j) { return j.BrightnessValue(); }, 0},
    {"Brightness0IsMinus100", 170, {{"BrightnessF", 0}}, [](auto& j) { return j.BrightnessValue(); }, -100},
    {"Brightness201Default", 170, {{"BrightnessF", 201}}, [](auto& j) { return j.BrightnessValue(); }, 0},
    {"Contrast200", 170, {{"ContrastF", 200}}, [](auto& j) { return j.ContrastValue(); }, 100},
    {"EraseValueB33", 170, {{"EraseValueB", 33}}, [](auto& j) { return j.EraseValue(1); }, 0},
    {"EraseValueB223", 170, {{"EraseValueB", 223}}, [](auto& j) { return j.EraseValue(1); }, 0},
    {"EraseValueB32", 170, {{"EraseValueB", 32}}, [](auto& j) { return j.EraseValue(1); }, 32},
    {"EraseValueB224", 170, {{"EraseValueB", 224}}, [](auto& j) { return j.EraseValue(1); }, 224},
    {"EraseWriteF65", 170, {{"EraseWriteValueF", 65}}, [](auto& j) { return j.EraseWriteValue(0); }, 0},
    {"EraseWriteF191", 170, {{"EraseWriteValueF", 191}}, [](auto& j) { return j.EraseWriteValue(0); }, 0},
    {"EraseWriteF64", 170, {{"EraseWriteValueF", 64}}, [](auto& j) { return j.EraseWriteValue(0); }, 64},
    {"EraseWriteF192", 170, {{"EraseWriteValueF", 192}}, [](auto& j) { return j.EraseWriteValue(0); }, 192},
    {"HorOffset0", 190, {{"HorOffsetOfErasable", 0}}, [](auto& j) { return j.TamsinHorOffsetOfErasable(); }, -30},
    {"HorOffset30", 190, {{"HorOffsetOfErasable", 30}}, [](auto& j) { return j.TamsinHorOffsetOfErasable(); }, 0},
    {"HorOffset61", 190, {{"HorOffsetOfErasable", 61}}, [](auto& j) { return j.TamsinHorOffsetOfErasable(); }, 0},
    {"VerOffset60", 190, {{"VerOffsetOfErasable", 60}}, [](auto& j) { return j.TamsinVerOffsetOfErasable(); }, 30},
    {"CardType3Retransfer", 180, {{"CardType", 3}}, [](auto& j) { return j.CardType(); }, 0},
    {"CardType3Rewritable", 180, {{"CardType", 3}}, [](auto& j) { return j.RWCardType(); }, 3},
    {"CardType1Both", 180, {{"CardType", 1}}, [](auto& j) { return j.CardType() * 10 + j.RWCardType(); }, 11},
    {"Sharpening10", 170, {{"Sharpening", 10}}, [](auto& j) { return j.SharpeningValue(); }, 10},
    {"Sharpening11", 170, {{"Sharpening", 11}}, [](auto& j) { return j.SharpeningValue(); }, 0},
    {"BlackVaild25", 170, {{"BlackVaildG", 25}}, [](auto& j) { return j.BlackGValue(); }, 25},
    {"BlackVaild26", 170, {{"BlackVaildG", 26}}, [](auto& j) { return j.BlackGValue(); }, 0},
    {"EraseBack6", 171, {{"EraseBack", 6}}, [](auto& j) { return j.RWErasing(); }, 0},  // front side
    {"Split", 170, {{"SplitRibbon", 1}}, [](auto& j) { return j.IsNeedSplit(); }, 1},
    {"Compress", 181, {{"CompressData", 1}}, [](auto& j) { return j.IsCompressData(); }, 1},
    {"UnknownModelFallsBack", 999, {}, [](auto& j) { return j.Printer(); }, 170},
    {"UnknownModelNoResolution", 999, {}, [](auto& j) { return j.ResColorX(); }, 0},
    {"UnknownModelFlagged", 999, {}, [](auto& j) { return j.IsKnownModel(); }, 0},
    {"KnownModelFlagged", 181, {}, [](auto& j) { return j.IsKnownModel(); }, 1},
    {"Marlo600Color", 170, {{"ResolutionColor", 2}}, [](auto& j) { return j.ResColorY() * 10 + j.DpiModeColor(); }, 6002},
    {"Marlo1200Mono", 172, {{"ResolutionMono", 4}}, [](auto& j) { return j.ResMonoY() * 10 + j.DpiModeMono(); }, 12004},
    {"Tamsin900Mono", 190, {{"ResolutionMono", 3}}, [](auto& j) { return j.ResMonoY() * 10 + j.DpiModeMono(); }, 9001},
    {"Tamsin900MonoHeight", 190, {{"ResolutionMono", 3}}, [](auto& j) { return j.OutputMonoHeight(); }, 3048},
    {"MarloColor3Ignored", 170, {{"ResolutionColor", 3}}, [](auto& j) { return j.ResColorY(); }, 300},
    {"CorvoResolution", 181, {{"ResolutionColor", 2}}, [](auto& j) { return j.ResColorY() * 10 + j.DpiModeColor(); }, 6000},
    {"SableNoResolution", 171, {}, [](auto& j) { return j.ResMonoX(); }, 0},
};

// gtest prints a parameter through PrintTo, so failures show the case name instead of raw bytes.
// The second line declares GeometryCase early, because that struct is only defined further down.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const struct GeometryCase& c, std::ostream* os);

class JobSettings : public ::testing::TestWithParam<SettingCase> {};

// SetPage(1) comes before the getter because side-dependent values such as brightness need a
// current page. The job-id string "17" must read back as the number 17.
TEST_P(JobSettings, ReadsOptionFromPpd) {
    const SettingCase& c = GetParam();
    fixtures::TempDir tmp;
    auto ppd = OpenPpd(tmp, {c.model, c.options});
    ASSERT_TRUE(ppd);
    JobInfo job(ppd.get(), "17");
    job.SetPage(1);
    EXPECT_EQ(c.get(job), c.expected);
    EXPECT_EQ(job.ID(), 17);
}

// The case name becomes the test name, so every row needs a unique name that is a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Table, JobSettings, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// Command-line options are marked after the PPD defaults and override them: Rbn goes from 4 to 10
// and Sharpening from 0 to 7.
TEST(JobInfo, CommandLineOptionsOverridePpdDefaults) {
    fixtures::TempDir tmp;
    auto ppd = OpenPpd(tmp, {170, {{"Rbn", 4}, {"Sharpening", 0}}}, "Rbn=10 Sharpening=7");
    ASSERT_TRUE(ppd);
    JobInfo job(ppd.get(), "1");
    EXPECT_EQ(job.Ribbon(), 10);
    EXPECT_EQ(job.SharpeningValue(), 7);
}

// The extra block adds an Rbn choice whose code is the text "abc". The marked choice sits at index
// 0, an absent option gives -1, and the ribbon code parses to 0.
TEST(JobInfo, NonNumericCodeReadsAsZero) {
    fixtures::TempDir tmp;
    fixtures::PpdSpec spec{170, {}};
    spec.extra =
        "*OpenUI *Rbn/Rbn: PickOne\n*DefaultRbn: Odd\n*Rbn Odd/Odd: \"abc\"\n*CloseUI: *Rbn\n";
    auto ppd = OpenPpd(tmp, spec);
    ASSERT_TRUE(ppd);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Rbn", ppd.get()), 0);
    EXPECT_EQ(JobInfo::GetOptionChoiceIndex("Missing", ppd.get()), -1);
    EXPECT_EQ(JobInfo(ppd.get(), "1").Ribbon(), 0);
}

// In a two-sided job, odd pages are fronts (side 0) and even pages are backs (side 1) that end the
// card. Each side takes its own brightness: 110 - 100 = 10 for fronts and 80 - 100 = -20 for
// backs. The K mask path switches to the R file on backs, under the configuration root.
TEST(JobInfo, SidesOfATwoSidedJob) {
    fixtures::TempDir tmp;
    auto ppd = OpenPpd(tmp, {170, {{"DualSidePrinting", 1}, {"BrightnessF", 110}, {"BrightnessB", 80}}});
    ASSERT_TRUE(ppd);
    JobInfo job(ppd.get(), "1");
    job.SetConfigRoot("/cfg/");
    struct Row { int page, side, cardEnd, brightness; std::string mask; };
    const Row rows[] = {{1, 0, 0, 10, "kValid.bmp"}, {2, 1, 1, -20, "kValidR.bmp"},
                        {3, 0, 0, 10, "kValid.bmp"}, {4, 1, 1, -20, "kValidR.bmp"},
                        {5, 0, 0, 10, "kValid.bmp"}};
    for (const Row& r : rows) {
        job.SetPage(r.page);
        EXPECT_EQ(job.Side(), r.side) << "page " << r.page;
        EXPECT_EQ(job.IsCardEndPage(), r.cardEnd != 0) << "page " << r.page;
        EXPECT_EQ(job.BrightnessValue(), r.brightness) << "page " << r.page;
        EXPECT_EQ(job.KValidMaskPath(), "/cfg/MarloDriver/Filter/" + r.mask);
    }
}

// The same tmp folder is reused, so each OpenPpd call rewrites t.ppd before the next JobInfo is
// built. In a one-sided job both pages use the third column.
TEST(JobInfo, NeedRotateBySide) {
    fixtures::TempDir tmp;
    // rotation value -> expected on (front, back) of a two-sided job and on a one-sided page
    const int expect[4][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (int duplex = 0; duplex < 2; ++duplex) {
            auto ppd = OpenPpd(tmp, {170, {{"Rotation", rotation}, {"DualSidePrinting", duplex}}});
            ASSERT_TRUE(ppd);
            JobInfo job(ppd.get(), "1");
            for (int page = 1; page <= 2; ++page) {
                job.SetPage(page);
                int want = duplex ? expect[rotation][page - 1] : expect[rotation][2];
                EXPECT_EQ(job.NeedRotate(), want != 0)
                    << "rotation " << rotation << " duplex " << duplex << " page " << page;
            }
        }
    }
}

// One geometry row: raster width, height and dpi in, then the expected standard width and height,
// where 0 means no standard size fits.
struct GeometryCase {
    const char* name;
    int model;
    unsigned width, height, xdpi, ydpi;
    int stdW, stdH;
};

// In the landscape row the expected sizes are 1312, the 600 dpi width, and 1016, the 300 dpi
// height, so the two dpi values are taken in swapped order. Corvo at 300 dpi and Marlo at 150 dpi
// have no standard size.
const GeometryCase kGeometry[] = {
    {"Marlo300", 170, 656, 1016, 300, 300, 656, 1016},
    {"Marlo600", 174, 1312, 2032, 600, 600, 1312, 2032},
    {"Sable300", 171, 648, 1016, 300, 300, 648, 1016},
    {"Corvo600", 180, 1324, 2112, 600, 600, 1324, 2112},
    {"Tamsin300", 190, 656, 1016, 300, 300, 656, 1016},
    {"LandscapeSwapsEntries", 170, 1016, 656, 300, 600, 1312, 1016},
    {"Corvo300IsZero", 181, 662, 1056, 300, 300, 0, 0},
    {"Marlo150IsZero", 170, 328, 508, 150, 150, 0, 0},
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

// The header is built from the page, and SetHeader alone sets the page geometry, so no SetPage
// call is needed.
TEST_P(Geometry, StandardSizeFollowsPageResolution) {
    const GeometryCase& c = GetParam();
    fixtures::TempDir tmp;
    auto ppd = OpenPpd(tmp, {c.model, {}});
    ASSERT_TRUE(ppd);
    JobInfo job(ppd.get(), "1");
    fixtures::RasterPage page;
    page.width = c.width;
    page.height = c.height;
    page.xdpi = c.xdpi;
    page.ydpi = c.ydpi;
    cups_page_header2_t h = fixtures::HeaderFor(page);
    job.SetHeader(&h);
    EXPECT_EQ(job.StdInputWidth(), c.stdW);
    EXPECT_EQ(job.StdInputHeight(), c.stdH);
}

INSTANTIATE_TEST_SUITE_P(Table, Geometry, ::testing::ValuesIn(kGeometry),
                         [](const auto& info) { return std::string(info.param.name); });

// The resolution choice scales only the panel height: Marlo colour 2 gives 2 * 1016 = 2032, mono 3
// gives 3048, and Tamsin mono 4 gives 4064. The 181 rows keep 1324 x 2112 whatever the choices
// are.
TEST(JobInfo, PanelSizesPerFamily) {
    fixtures::TempDir tmp;
    struct Row { int model, color, mono, cw, ch, mw, mh; };
    const Row rows[] = {{170, 1, 1, 656, 1016, 656, 1016}, {170, 2, 3, 656, 2032, 656, 3048},
                        {190, 1, 4, 656, 1016, 656, 4064}, {181, 2, 4, 1324, 2112, 1324, 2112}};
    for (const Row& r : rows) {
        auto ppd = OpenPpd(tmp, {r.model, {{"ResolutionColor", r.color}, {"ResolutionMono", r.mono}}});
        ASSERT_TRUE(ppd);
        JobInfo job(ppd.get(), "1");
        EXPECT_EQ(job.OutputColorWidth(), r.cw);
        EXPECT_EQ(job.OutputColorHeight(), r.ch);
        EXPECT_EQ(job.OutputMonoWidth(), r.mw);
        EXPECT_EQ(job.OutputMonoHeight(), r.mh);
        EXPECT_EQ(job.ConfigFolder().empty(), false);
    }
}

}  // namespace
