// The PPDs the build compiles from ppd/vortan.drv, read the way the filter
// reads them: defaults marked, then the job's options marked by CUPS.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "Job/JobInfo.h"

namespace {

// Deleter that hands the PPD to ppdClose when a PpdPtr is destroyed. unique_ptr never calls it for
// a null pointer.
struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// Built PPDs sit in the build folder's ppd directory, one per ModelCase file name part.
std::string PpdPath(const std::string& model) {
    return std::string(VORTAN_BUILD_DIR) + "/ppd/vortan-" + model + ".ppd";
}

// Opens a built PPD and marks its defaults, then `options` as a command line.
PpdPtr OpenMarked(const std::string& model, const char* options) {
    PpdPtr ppd(ppdOpenFile(PpdPath(model).c_str()));
    EXPECT_NE(ppd, nullptr) << PpdPath(model) << ": " << ppdErrorString(ppdLastError(nullptr));
    // A missing or unreadable file records a failure and returns null; callers assert on the
    // result.
    if (!ppd) return ppd;
    // Defaults are marked first so the parsed options, marked afterwards, replace them. An empty
    // option string parses to no options and leaves only the defaults marked.
    ppdMarkDefaults(ppd.get());
    cups_option_t* parsed = nullptr;
    int n = cupsParseOptions(options, 0, &parsed);
    cupsMarkOptions(ppd.get(), n, parsed);
    cupsFreeOptions(n, parsed);
    return ppd;
}

// --- Every offered choice is a value the filter takes ----------------------

// What the filter accepts per keyword, and the choice that stores its default.
struct Accepted {
    int lo, hi;
    // Both ranges are inclusive, and {1, 0} makes the second one empty. EraseValueB, for example,
    // accepts 0 to 32 and 224 to 255, so 100 fails and 224 passes.
    int lo2, hi2;  // a second range, or lo2 > hi2
    // Both the PPD's default choice and JobInfo must read this value when nothing else is marked.
    int defaultCode;
};

// Every option a PPD offers, other than the CUPS ones, must have an entry here, or the choices
// test fails.
const std::map<std::string, Accepted> kAccepted = {
    {"DualSidePrinting", {0, 1, 1, 0, 0}},
    {"Rotation", {0, 3, 1, 0, 0}},
    {"ResolutionColor", {1, 2, 1, 0, 1}},
    {"ResolutionMono", {1, 4, 1, 0, 1}},
    {"Rbn", {0, 43, 1, 0, 4}},
    {"SplitRibbon", {0, 1, 1, 0, 0}},
    {"TwiceTrans", {0, 2, 1, 0, 0}},
    {"BackTwiceTrans", {0, 2, 1, 0, 0}},
    {"CardType", {0, 5, 1, 0, 0}},
    {"CompressData", {0, 1, 1, 0, 0}},
    {"Sharpening", {0, 10, 1, 0, 0}},
    {"BlackVaildR", {0, 25, 1, 0, 0}},
    {"BlackVaildG", {0, 25, 1, 0, 0}},
    {"BlackVaildB", {0, 25, 1, 0, 0}},
    {"BackBlackVaildR", {0, 25, 1, 0, 0}},
    {"BackBlackVaildG", {0, 25, 1, 0, 0}},
    {"BackBlackVaildB", {0, 25, 1, 0, 0}},
    {"CMS", {0, 1, 1, 0, 1}},
    {"Bidi", {0, 1, 1, 0, 0}},
    {"MonoPrint", {0, 1, 1, 0, 0}},
    {"CardInput", {0, 2, 1, 0, 0}},
    {"CardOutput", {0, 1, 1, 0, 0}},
    {"PrintTemp", {0, 20, 1, 0, 10}},
    {"Speed", {0, 20, 1, 0, 10}},
    {"ErasingTemp", {0, 20, 1, 0, 10}},
    {"Halftone", {0, 2, 1, 0, 0}},
    {"Erase", {0, 5, 1, 0, 0}},
    {"EraseBack", {0, 6, 1, 0, 0}},
    {"PrintArea", {0, 2, 1, 0, 0}},
    {"PrintAreaB", {0, 2, 1, 0, 0}},
    {"MarginOfNonErasable", {0, 30, 1, 0, 2}},
    {"MarginOfNonErasableB", {0, 30, 1, 0, 2}},
    {"MarginOfErasable", {0, 30, 1, 0, 2}},
    {"MarginOfErasableB", {0, 30, 1, 0, 2}},
    {"HorOffsetOfErasable", {0, 60, 1, 0, 30}},
    {"HorOffsetOfErasableB", {0, 60, 1, 0, 30}},
    {"VerOffsetOfErasable", {0, 60, 1, 0, 30}},
    {"VerOffsetOfErasableB", {0, 60, 1, 0, 30}},
    {"BrightnessF", {0, 200, 1, 0, 100}},
    {"ContrastF", {0, 200, 1, 0, 100}},
    {"SaturateF", {0, 200, 1, 0, 100}},
    {"BrightnessB", {0, 200, 1, 0, 100}},
    {"ContrastB", {0, 200, 1, 0, 100}},
    {"SaturateB", {0, 200, 1, 0, 100}},
    {"PrintType", {0, 2, 1, 0, 0}},
    {"EraseValueF", {0, 255, 1, 0, 0}},
    {"EraseValueB", {0, 32, 224, 255, 0}},
    {"EraseWriteValueF", {0, 64, 192, 255, 0}},
    {"EraseWriteValueB", {0, 64, 192, 255, 0}},
};

// Ribbon codes with a ribbon class; the others would fail the job.
const std::set<int> kRibbonCodes = {0,  1,  2,  4,  5,  6,  7,  10, 13, 24,
                                    25, 26, 28, 32, 35, 36, 39, 40, 41, 42};

// Options CUPS itself drives; their choices are PostScript, not codes.
const std::set<std::string> kCupsOptions = {"PageSize", "PageRegion", "ColorModel", "Resolution"};

struct ModelCase {
    const char* name;  // file name part
    int model;
    int cardTypeMax;  // the retransfer card type is 0..1; 2..5 would read as 0
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

// cardTypeMax is 1 only for models 180 and 181, the two whose canvas is 600 dpi.
const ModelCase kModels[] = {
    {"marlo", 170, 5}, {"sable", 171, 5}, {"pindar", 172, 5}, {"ostrel", 173, 5},
    {"velin", 174, 5}, {"brask", 180, 1}, {"fennic", 181, 1}, {"tamsin", 190, 5},
};

bool IsDecimal(const char* s) {
    // True only for a non-null, non-empty string of ASCII digits: "12" passes, while "", "-1" and
    // "1a" fail.
    return s && *s && std::all_of(s, s + strlen(s), [](char c) {
               return isdigit(static_cast<unsigned char>(c));
           });
}

class PpdChoices : public ::testing::TestWithParam<ModelCase> {};

TEST_P(PpdChoices, EveryChoiceIsItsCodeAndAccepted) {
    const ModelCase& m = GetParam();
    PpdPtr ppd = OpenMarked(m.name, "");
    ASSERT_NE(ppd, nullptr);
    // The model number in the PPD must be the code the filter uses for that model.
    EXPECT_EQ(ppd->model_number, m.model);

    int checked = 0;
    for (ppd_option_t* o = ppdFirstOption(ppd.get()); o; o = ppdNextOption(ppd.get())) {
        // The four CUPS-driven options are skipped; any other keyword without a table entry fails.
        if (kCupsOptions.count(o->keyword)) continue;
        auto it = kAccepted.find(o->keyword);
        ASSERT_NE(it, kAccepted.end()) << "option the filter does not read: " << o->keyword;
        const Accepted& a = it->second;
        // CardType's upper bound comes from the model, 5 or 1; every other keyword uses hi from
        // the table.
        int hi = std::string(o->keyword) == "CardType" ? m.cardTypeMax : a.hi;
        for (int i = 0; i < o->num_choices; ++i) {
            const ppd_choice_t& c = o->choices[i];
            SCOPED_TRACE(std::string(o->keyword) + " " + c.choice);
            // `-o Keyword=<code>` marks by name, the filter reads the code.
            EXPECT_STREQ(c.choice, c.code);
            // atoi would quietly turn other text into a number, so the code must be all digits
            // first.
            ASSERT_TRUE(IsDecimal(c.code));
            int v = atoi(c.code);
            EXPECT_TRUE((v >= a.lo && v <= hi) || (v >= a.lo2 && v <= a.hi2));
            if (std::string(o->keyword) == "Rbn") {
                // Rbn's range alone would admit codes with no ribbon class, such as 3, so the set
                // is checked too.
                EXPECT_TRUE(kRibbonCodes.count(v));
            }
        }
        // With only defaults marked, both the PPD's default choice and the index JobInfo finds
        // must equal the table's default.
        EXPECT_EQ(atoi(o->defchoice), a.defaultCode) << o->keyword;
        EXPECT_EQ(JobInfo::GetOptionChoiceIndex(o->keyword, ppd.get()), a.defaultCode)
            << o->keyword;
        ++checked;
    }
    // Makes sure the loop actually checked options and did not pass on a nearly empty PPD.
    EXPECT_GT(checked, 5);
}

INSTANTIATE_TEST_SUITE_P(Models, PpdChoices, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What JobInfo makes of defaults and command-line options ---------------

struct SettingCase {
    const char* name;
    const char* model;
    int page;  // even pages of a two-sided job are backs
    const char* options;
    // get reads one value, or packs two into one integer so that a single expected number checks
    // both.
    std::function<int(const JobInfo&)> get;
    int expected;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name << " (" << c.model << ", page " << c.page << ", \"" << c.options << "\")";
}

// Packed results read as follows: 3001 is 300 times 10 plus mode 1, 12004 is 1200 with mode 4, and
// 6000600 is 600 times 10000 plus 600. Brightness and contrast are read relative to 100, so 150
// gives 50 and 0 gives -100. The erasable offsets are read relative to 30, so 0 gives -30 and 60
// gives 30. 2224 is print type 2 times 1000 plus back erase value 224, and 135 is mono flag 1
// times 100 plus ribbon 35.
const SettingCase kSettings[] = {
    // Direct-to-card colour family.
    {"MarloModel", "marlo", 1, "", [](auto& j) { return j.Printer(); }, 170},
    {"PindarModel", "pindar", 1, "", [](auto& j) { return j.Printer(); }, 172},
    {"OstrelModel", "ostrel", 1, "", [](auto& j) { return j.Printer(); }, 173},
    {"VelinModel", "velin", 1, "", [](auto& j) { return j.Printer(); }, 174},
    {"MarloRibbonDefault", "marlo", 1, "", [](auto& j) { return j.Ribbon(); }, 4},
    {"MarloRibbonK", "marlo", 1, "Rbn=10", [](auto& j) { return j.Ribbon(); }, 10},
    {"VelinRibbonHalfOverlay", "velin", 1, "Rbn=13", [](auto& j) { return j.Ribbon(); }, 13},
    {"MarloResolutionDefault", "marlo", 1, "",
     [](auto& j) { return j.ResColorY() * 10 + j.DpiModeColor(); }, 3001},
    {"MarloColour600", "marlo", 1, "ResolutionColor=2",
     [](auto& j) { return j.ResColorY() * 10 + j.DpiModeColor(); }, 6002},
    {"MarloMono1200", "marlo", 1, "ResolutionMono=4",
     [](auto& j) { return j.ResMonoY() * 10 + j.DpiModeMono(); }, 12004},
    {"MarloCmsDefault", "marlo", 1, "", [](auto& j) { return j.UsedCMS(); }, 1},
    {"MarloCmsOff", "marlo", 1, "CMS=0", [](auto& j) { return j.UsedCMS(); }, 0},
    {"MarloSimplexDefault", "marlo", 1, "", [](auto& j) { return j.IsDuplex(); }, 0},
    {"MarloBrightnessFront", "marlo", 1, "BrightnessF=150",
     [](auto& j) { return j.BrightnessValue(); }, 50},
    {"MarloContrastBack", "marlo", 2, "DualSidePrinting=1 ContrastB=0",
     [](auto& j) { return j.ContrastValue(); }, -100},
    {"MarloEraseLevelBack", "marlo", 1, "PrintType=2 EraseValueB=224",
     [](auto& j) { return j.EraseWritePrintType() * 1000 + j.EraseValue(1); }, 2224},
    {"MarloBidi", "marlo", 1, "Bidi=1", [](auto& j) { return j.Bidirection(); }, 1},
    // Rewritable model.
    {"SableModel", "sable", 1, "", [](auto& j) { return j.Printer(); }, 171},
    {"SableNoResolution", "sable", 1, "", [](auto& j) { return j.ResColorX(); }, 0},
    {"SableCardType", "sable", 1, "CardType=3", [](auto& j) { return j.RWCardType(); }, 3},
    {"SableCardInput", "sable", 1, "CardInput=2", [](auto& j) { return j.RWCardInput(); }, 2},
    {"SableCardOutput", "sable", 1, "CardOutput=1", [](auto& j) { return j.RWCardOutput(); }, 1},
    {"SableTemperatureDefault", "sable", 1, "", [](auto& j) { return j.RWPrtTemp(); }, 10},
    {"SableTemperature", "sable", 1, "PrintTemp=20", [](auto& j) { return j.RWPrtTemp(); }, 20},
    {"SableErase", "sable", 1, "Erase=4", [](auto& j) { return j.RWErasing(); }, 4},
    {"SableHalftone", "sable", 1, "Halftone=2", [](auto& j) { return j.Halftone(); }, 2},
    // Two-sided jobs print nothing on this model, so it offers no such option.
    {"SableStaysOneSided", "sable", 1, "DualSidePrinting=1", [](auto& j) { return j.IsDuplex(); },
     0},
    // Retransfer family.
    {"BraskModel", "brask", 1, "", [](auto& j) { return j.Printer(); }, 180},
    {"FennicModel", "fennic", 1, "", [](auto& j) { return j.Printer(); }, 181},
    {"BraskResolution", "brask", 1, "",
     [](auto& j) { return j.ResColorX() * 10000 + j.ResMonoY(); }, 6000600},
    {"BraskCardType", "brask", 1, "CardType=1", [](auto& j) { return j.CardType(); }, 1},
    {"BraskBlankBefore", "brask", 1, "TwiceTrans=1", [](auto& j) { return j.TwiceTransfer(); }, 1},
    {"BraskBlankAfterBack", "brask", 1, "BackTwiceTrans=2",
     [](auto& j) { return j.BackTwiceTransfer(); }, 2},
    {"BraskSplit", "brask", 1, "SplitRibbon=1", [](auto& j) { return j.IsNeedSplit(); }, 1},
    {"FennicMonoPlastic", "fennic", 1, "MonoPrint=1 Rbn=35",
     [](auto& j) { return j.IsMonoPrint() * 100 + j.Ribbon(); }, 135},
    {"FennicCompress", "fennic", 1, "CompressData=1", [](auto& j) { return j.IsCompressData(); },
     1},
    {"FennicSharpening", "fennic", 1, "Sharpening=10", [](auto& j) { return j.SharpeningValue(); },
     10},
    {"FennicBackThreshold", "fennic", 1, "BackBlackVaildB=25",
     [](auto& j) { return j.BackBlackBValue(); }, 25},
    // Combined model.
    {"TamsinModel", "tamsin", 1, "", [](auto& j) { return j.Printer(); }, 190},
    {"TamsinMarginDefault", "tamsin", 1, "", [](auto& j) { return j.TamsinMarginOfErasable(); }, 2},
    {"TamsinOffsetDefault", "tamsin", 1, "", [](auto& j) { return j.TamsinHorOffsetOfErasable(); },
     0},
    {"TamsinOffsetLeftmost", "tamsin", 1, "HorOffsetOfErasable=0",
     [](auto& j) { return j.TamsinHorOffsetOfErasable(); }, -30},
    {"TamsinOffsetBack", "tamsin", 2, "DualSidePrinting=1 VerOffsetOfErasableB=60",
     [](auto& j) { return j.TamsinVerOffsetOfErasable(); }, 30},
    {"TamsinRewritableOnly", "tamsin", 1, "PrintArea=2",
     [](auto& j) { return j.TamsinPrintArea(); }, 2},
    {"TamsinEraseBackCustom", "tamsin", 2, "DualSidePrinting=1 EraseBack=6",
     [](auto& j) { return j.RWErasing(); }, 6},
    {"TamsinMono900", "tamsin", 1, "ResolutionMono=3",
     [](auto& j) { return j.ResMonoY() * 10 + j.DpiModeMono(); }, 9001},
    {"TamsinCardType", "tamsin", 1, "CardType=5", [](auto& j) { return j.RWCardType(); }, 5},
    {"TamsinSpeed", "tamsin", 1, "Speed=0", [](auto& j) { return j.RWSpeed(); }, 0},
};

class PpdSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(PpdSettings, JobInfoReadsTheMarkedChoice) {
    const SettingCase& c = GetParam();
    PpdPtr ppd = OpenMarked(c.model, c.options);
    ASSERT_NE(ppd, nullptr);
    JobInfo info(ppd.get(), "7");
    // The page is set before reading, because in a two-sided job page 2 makes JobInfo read the
    // back-side options.
    info.SetPage(c.page);
    EXPECT_EQ(c.get(info), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Models, PpdSettings, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The pages CUPS renders for each page size -----------------------------

struct PageCase {
    const char* name;
    const char* model;
    const char* pageSize;
    unsigned width, height;  // pixels of the raster page
    unsigned dpi;
    bool isCanvas;  // the family's standard canvas, upright or landscape
};

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name << " (" << c.pageSize << ")";
}

// CR80 pages are a little smaller than the canvas, for example 638 by 1011 at 300 dpi, so they
// skip the standard-size check.
const PageCase kPages[] = {
    {"MarloCanvas", "marlo", "Card", 656, 1016, 300, true},
    {"MarloCanvasLandscape", "marlo", "CardLandscape", 1016, 656, 300, true},
    {"MarloCR80", "marlo", "CR80", 638, 1011, 300, false},
    {"SableCanvas", "sable", "Card", 648, 1016, 300, true},
    {"BraskCanvas", "brask", "Card", 1324, 2112, 600, true},
    {"FennicCanvasLandscape", "fennic", "CardLandscape", 2112, 1324, 600, true},
    {"FennicCR80", "fennic", "CR80", 1275, 2022, 600, false},
    {"TamsinCanvas", "tamsin", "Card", 656, 1016, 300, true},
};

class PpdPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(PpdPages, RasterHeaderIsChunkyRgbWithoutMargins) {
    const PageCase& c = GetParam();
    // Only the page size comes from the command line; all other options keep their defaults.
    std::string options = std::string("PageSize=") + c.pageSize;
    PpdPtr ppd = OpenMarked(c.model, options.c_str());
    ASSERT_NE(ppd, nullptr);
    cups_page_header2_t h;
    // cupsRasterInterpretPPD builds the page header from the marked options and returns 0 on
    // success. On failure, cupsRasterErrorString gives the reason.
    ASSERT_EQ(cupsRasterInterpretPPD(&h, ppd.get(), 0, nullptr, nullptr), 0)
        << cupsRasterErrorString();

    EXPECT_EQ(h.cupsWidth, c.width);
    EXPECT_EQ(h.cupsHeight, c.height);
    EXPECT_EQ(h.HWResolution[0], c.dpi);
    EXPECT_EQ(h.HWResolution[1], c.dpi);
    // Each page must be 8-bit chunky RGB, three bytes per pixel. The imaging box must cover the
    // whole page, so no margin is cut.
    EXPECT_EQ(h.cupsBitsPerPixel, 24u);
    EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_RGB);
    EXPECT_EQ(h.cupsColorOrder, CUPS_ORDER_CHUNKED);
    EXPECT_EQ(h.ImagingBoundingBox[0], 0u);
    EXPECT_EQ(h.ImagingBoundingBox[1], 0u);
    EXPECT_EQ(h.ImagingBoundingBox[2], h.PageSize[0]);
    EXPECT_EQ(h.ImagingBoundingBox[3], h.PageSize[1]);

    if (c.isCanvas) {
        // Turned upright, the page is exactly the filter's standard size.
        JobInfo info(ppd.get(), "7");
        info.SetPage(1);
        // With the header set, JobInfo's standard input size is the page turned upright, with the
        // narrower side as width. CardLandscape at 1016 by 656 therefore reads as 656 by 1016.
        info.SetHeader(&h);
        EXPECT_EQ(static_cast<unsigned>(info.StdInputWidth()), std::min(c.width, c.height));
        EXPECT_EQ(static_cast<unsigned>(info.StdInputHeight()), std::max(c.width, c.height));
    }
}

INSTANTIATE_TEST_SUITE_P(Models, PpdPages, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
