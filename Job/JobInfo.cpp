/*
 * Fills a JobInfo from an OptionSource. Each option goes through a table row that accepts one or
 * two value ranges, subtracts an offset from an accepted code, and stores the row's default
 * otherwise; an absent option's -1 therefore also gets the default. The resolution is set per
 * model family. The page-size methods turn either the current page header's resolution or the
 * hardware resolution into pixel counts. ConfigFolder and KValidMaskPath build file paths from the
 * printer code and the configuration root. Initialize clears the page header, so SetHeader has to
 * come after it.
 */
#include "Job/JobInfo.h"

#include <climits>
#include <cstdlib>

#include "Log/log4z.h"

namespace {

// Label passed to every LOGD call in this file.
const char kLog[] = "Job/JobInfo";

// A function-local static is built on first use, so SetDefaultConfigRoot works even when it is
// called during another file's static initialisation. Each JobInfo copies the value when it is
// constructed, so later changes reach only objects built afterwards.
std::string& DefaultRoot() {
    static std::string root = VORTAN_CONFIG_ROOT;
    return root;
}

// One option of the settings table: its accepted values (one or two ranges),
// its default, the offset subtracted before storing, and its log line.
struct OptionRow {
    // Option keyword passed to OptionSource::Code.
    const char* keyword;
    int lo, hi;
    // The rows use lo2 = 1, hi2 = 0 as the "none" pair, which makes the second clause of Accepts
    // false.
    int lo2, hi2;  // a second accepted range, or lo2 > hi2 for none
    // Stored whenever the code is outside every accepted range, including when the option is
    // absent (-1).
    int def;
    // Subtracted only from an accepted code, never from the default.
    int offset;
    // printf format handed straight to LOGD; it must take one or two ints, depending on logIdx.
    const char* log;
    bool logIdx;  // "idx:%d, name:%d" rather than "name :%d"
};

// For EraseValueB (0..32 or 224..255), 240 passes through the second range and 100 fails both
// ranges.
bool Accepts(const OptionRow& row, int v) {
    return (v >= row.lo && v <= row.hi) || (row.lo2 <= row.hi2 && v >= row.lo2 && v <= row.hi2);
}

}  // namespace

void JobInfo::SetDefaultConfigRoot(const std::string& root) { DefaultRoot() = root; }
const std::string& JobInfo::DefaultConfigRoot() { return DefaultRoot(); }

JobInfo::JobInfo() : m_configRoot(DefaultRoot()) {}

JobInfo::JobInfo(ppd_file_t* ppd, const char* jobId) : m_configRoot(DefaultRoot()) {
    Initialize(ppd, jobId);
}

// Returns -1 for a null PPD, and also for an option that has neither a marked nor a default
// choice.
int JobInfo::GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd) {
    if (!ppd) return -1;
    return PpdOptionSource(ppd).Code(keyword);
}

// Reads one option and stores it (or its default) through `store`; returns
// the value read so the caller can log it.
template <typename Store>
static int ReadOption(const OptionSource& options, const OptionRow& row, Store store) {
    int v = options.Code(row.keyword);
    // Brightness code 150 with offset 100 stores 50, and code 250 (out of range) stores the
    // default 0. The raw code is still returned, so the log shows what the source gave.
    store(Accepts(row, v) ? v - row.offset : row.def);
    return v;
}

void JobInfo::Initialize(ppd_file_t* ppd, const char* jobId) {
    Initialize(PpdOptionSource(ppd), jobId);
}

// Every field read here is overwritten whether or not its option exists. Calling Initialize again
// therefore fully re-reads the settings.
void JobInfo::Initialize(const OptionSource& options, const char* jobId) {
    LOGD(kLog, "jobinfo Initialize in, ppd: %p, jobId: %s", options.Handle(),
         jobId ? jobId : "(null)");
    // Drops any earlier page header, so PageResolution returns 300 until SetHeader is called
    // again.
    m_header = nullptr;
    // A null job id gives 0, and atoi also gives 0 for a non-numeric string.
    m_jobId = jobId ? atoi(jobId) : 0;
    LOGD(kLog, "Job id is:%d", m_jobId);

    // The idx column is the raw code minus the offset, and the ternary yields the same value when
    // the offset is 0. For an out-of-range code, idx and the stored default therefore differ.
    auto intRow = [&](const OptionRow& row, int* target) {
        int v = ReadOption(options, row, [&](int value) { *target = value; });
        if (row.logIdx)
            LOGD(kLog, row.log, row.offset ? v - row.offset : v, *target);
        else
            LOGD(kLog, row.log, *target);
    };
    // Any nonzero stored value becomes true, so a default of 1 (as for CMS) means "on" when the
    // option is absent.
    auto boolRow = [&](const OptionRow& row, bool* target) {
        int value = 0;
        int v = ReadOption(options, row, [&](int x) { value = x; });
        *target = value != 0;
        if (row.logIdx)
            LOGD(kLog, row.log, v, *target ? 1 : 0);
        else
            LOGD(kLog, row.log, *target ? 1 : 0);
    };
    const int none = 1, noneHi = 0;  // no second range

    // Codes 0..1 are stored as-is; absent means 0, which IsSimplex treats as simplex.
    intRow({"DualSidePrinting", 0, 1, none, noneHi, 0, 0, "Duplex idx:%d, duplex:%d", true}, &m_duplex);
    intRow({"Rotation", 0, 3, none, noneHi, 0, 0, "Rotation idx:%d, rotate:%d", true}, &m_rotate);

    // The raw model number is kept for IsKnownModel and InitResolution. m_printer falls back to
    // PRINTER_MARLO so that sizes and the config folder still resolve for an unknown model.
    m_ppdModel = options.ModelNumber();
    m_printer = IsKnownPrinter(m_ppdModel) ? static_cast<printer_e>(m_ppdModel) : PRINTER_MARLO;
    LOGD(kLog, "Printer idx:%d, printer:%d", m_ppdModel, static_cast<int>(m_printer));

    // Must follow the model assignment, because InitResolution switches on m_ppdModel. An unknown
    // model takes the default branch and leaves the resolution fields as they were.
    InitResolution(options);

    int rbn = 0;
    // Any code 0..43 is cast to rbn_type_e as-is. The default 4 is RBN_YMCKO.
    intRow({"Rbn", 0, 43, none, noneHi, 4, 0, "rbnType idx:%d, rbnType:%d", true}, &rbn);
    m_rbnType = static_cast<rbn_type_e>(rbn);

    boolRow({"SplitRibbon", 0, 1, none, noneHi, 0, 0, "split :%d,", false}, &m_split);
    intRow({"TwiceTrans", 0, 2, none, noneHi, 0, 0, "twiceTransfer :%d,", false}, &m_twiceTransfer);
    intRow({"BackTwiceTrans", 0, 2, none, noneHi, 0, 0, "twiceTransfer_back :%d,", false}, &m_twiceTransferBack);
    // Reads the same keyword as the rewritable card type below but with a narrower range. Code 3
    // stores 0 here and 3 in m_rwCardType.
    intRow({"CardType", 0, 1, none, noneHi, 0, 0, "cardType :%d", false}, &m_cardType);
    boolRow({"CompressData", 0, 1, none, noneHi, 0, 0, "compressData :%d", false}, &m_compressData);
    intRow({"Sharpening", 0, 10, none, noneHi, 0, 0, "sharpening :%d", false}, &m_sharpening);
    intRow({"BlackVaildR", 0, 25, none, noneHi, 0, 0, "blackvaildR :%d", false}, &m_blackvaildR);
    intRow({"BlackVaildG", 0, 25, none, noneHi, 0, 0, "blackvaildG :%d", false}, &m_blackvaildG);
    intRow({"BlackVaildB", 0, 25, none, noneHi, 0, 0, "blackvaildB :%d", false}, &m_blackvaildB);
    intRow({"BackBlackVaildR", 0, 25, none, noneHi, 0, 0, "BackblackvaildR :%d", false}, &m_backblackvaildR);
    intRow({"BackBlackVaildG", 0, 25, none, noneHi, 0, 0, "BackblackvaildG :%d", false}, &m_backblackvaildG);
    intRow({"BackBlackVaildB", 0, 25, none, noneHi, 0, 0, "BackblackvaildB :%d", false}, &m_backblackvaildB);
    // The only flag whose default is on: CMS stays enabled when the PPD lacks the option.
    boolRow({"CMS", 0, 1, none, noneHi, 1, 0, "CMS idx:%d, cms:%d", true}, &m_cms);
    boolRow({"Bidi", 0, 1, none, noneHi, 0, 0, "Bidirection idx:%d, bidi:%d", true}, &m_bidi);
    boolRow({"MonoPrint", 0, 1, none, noneHi, 0, 0, "Monochrome Print idx:%d, MonoPrint:%d", true}, &m_monoPrint);
    intRow({"CardType", 0, 5, none, noneHi, 0, 0, "Card Type idx:%d, rwCardType:%d", true}, &m_rwCardType);
    intRow({"CardInput", 0, 2, none, noneHi, 0, 0, "Card Input idx:%d, rwCardInput:%d", true}, &m_rwCardInput);
    intRow({"CardOutput", 0, 1, none, noneHi, 0, 0, "Card Output idx:%d, rwCardOutput:%d", true}, &m_rwCardOutput);
    // The temperature and speed rows default to the middle code 10 of their 0..20 range and store
    // codes unshifted.
    intRow({"PrintTemp", 0, 20, none, noneHi, 10, 0, "Printing Temperature idx:%d, rwPtrTemp:%d", true}, &m_rwPtrTemp);
    intRow({"Speed", 0, 20, none, noneHi, 10, 0, "Speed idx:%d, rwSpeed:%d", true}, &m_rwSpeed);
    intRow({"ErasingTemp", 0, 20, none, noneHi, 10, 0, "Erasing Temperature idx:%d, rwEraseTemp:%d", true}, &m_rwEraseTemp);
    intRow({"Halftone", 0, 2, none, noneHi, 0, 0, "RW halftone idx:%d, rwHalftone:%d", true}, &m_rwHalftone);
    intRow({"Erase", 0, 5, none, noneHi, 0, 0, "RW erasing front idx:%d, rwErasing:%d", true}, &m_rwErasing[FRONT]);
    intRow({"EraseBack", 0, 6, none, noneHi, 0, 0, "RW erasing back idx:%d, rwErasingR:%d", true}, &m_rwErasing[BACK]);
    intRow({"PrintArea", 0, 2, none, noneHi, 0, 0, "Tamsin PrintArea idx:%d, tamsinPrintArea:%d", true}, &m_tamsinPrintArea);
    intRow({"PrintAreaB", 0, 2, none, noneHi, 0, 0, "Tamsin PrintArea Back idx:%d, tamsinPrintAreaB:%d", true}, &m_tamsinPrintAreaB);
    // The four margin rows accept 0..30 and default to 2 when out of range.
    intRow({"MarginOfNonErasable", 0, 30, none, noneHi, 2, 0, "MarginOfNonErasable front idx:%d, tamsinMarginOfNonErasable:%d", true}, &m_tamsinMarginOfNonErasable[FRONT]);
    intRow({"MarginOfNonErasableB", 0, 30, none, noneHi, 2, 0, "MarginOfNonErasable back idx:%d, tamsinMarginOfNonErasable:%d", true}, &m_tamsinMarginOfNonErasable[BACK]);
    intRow({"MarginOfErasable", 0, 30, none, noneHi, 2, 0, "MarginOfErasable front idx:%d, tamsinMarginOfErasable:%d", true}, &m_tamsinMarginOfErasable[FRONT]);
    intRow({"MarginOfErasableB", 0, 30, none, noneHi, 2, 0, "MarginOfErasable back idx:%d, tamsinMarginOfErasable:%d", true}, &m_tamsinMarginOfErasable[BACK]);
    // The offsets log their raw value: only the colour adjustments show idx shifted.
    auto offsetRow = [&](const char* keyword, const char* log, int* target) {
        // Codes 0..60 are centred on 30: code 45 stores 15, code 10 stores -20, and absent stores
        // 0. The log shows the raw code, not the shifted one.
        OptionRow row{keyword, 0, 60, none, noneHi, 0, 30, log, true};
        int v = ReadOption(options, row, [&](int value) { *target = value; });
        LOGD(kLog, log, v, *target);
    };
    offsetRow("HorOffsetOfErasable", "HorOffsetOfErasable front idx:%d, tamsinHorOffsetOfErasable:%d", &m_tamsinHorOffsetOfErasable[FRONT]);
    offsetRow("HorOffsetOfErasableB", "HorOffsetOfErasable back idx:%d, tamsinHorOffsetOfErasable:%d", &m_tamsinHorOffsetOfErasable[BACK]);
    offsetRow("VerOffsetOfErasable", "VerOffsetOfErasable front idx:%d, tamsinVerOffsetOfErasable:%d", &m_tamsinVerOffsetOfErasable[FRONT]);
    offsetRow("VerOffsetOfErasableB", "VerOffsetOfErasable back idx:%d, tamsinVerOffsetOfErasable:%d", &m_tamsinVerOffsetOfErasable[BACK]);
    // Codes 0..200 are centred on 100: code 130 stores 30 and code 100 stores 0. NeedSetBrightness
    // and its siblings treat 0 as "no adjustment", and absence also gives 0.
    intRow({"BrightnessF", 0, 200, none, noneHi, 0, 100, "Front Brightness idx:%d, m_brightness:%d", true}, &m_brightness[FRONT]);
    intRow({"ContrastF", 0, 200, none, noneHi, 0, 100, "Front Contrast idx:%d, m_contrast:%d", true}, &m_contrast[FRONT]);
    intRow({"SaturateF", 0, 200, none, noneHi, 0, 100, "Front Saturate idx:%d, m_saturate:%d", true}, &m_saturate[FRONT]);
    intRow({"BrightnessB", 0, 200, none, noneHi, 0, 100, "Back Brightness idx:%d, m_brightness:%d", true}, &m_brightness[BACK]);
    intRow({"ContrastB", 0, 200, none, noneHi, 0, 100, "Back Contrast idx:%d, m_contrast:%d", true}, &m_contrast[BACK]);
    intRow({"SaturateB", 0, 200, none, noneHi, 0, 100, "Back Saturate idx:%d, m_saturate:%d", true}, &m_saturate[BACK]);
    intRow({"PrintType", 0, 2, none, noneHi, 0, 0, "Print Type idx:%d, m_eraseWritePrintType:%d", true}, &m_eraseWritePrintType);
    intRow({"EraseValueF", 0, 255, none, noneHi, 0, 0, "Erase Front value idx:%d, m_eraseValue:%d", true}, &m_eraseValue[FRONT]);
    // Back erase values accept two separate bands, 0..32 and 224..255; anything between them falls
    // to 0.
    intRow({"EraseValueB", 0, 32, 224, 255, 0, 0, "Erase back value idx:%d, m_eraseValue:%d", true}, &m_eraseValue[BACK]);
    intRow({"EraseWriteValueF", 0, 64, 192, 255, 0, 0, "Erase write front value idx:%d, m_eraseWriteValue:%d", true}, &m_eraseWriteValue[FRONT]);
    intRow({"EraseWriteValueB", 0, 64, 192, 255, 0, 0, "Erase write back value idx:%d, m_eraseWriteValue:%d", true}, &m_eraseWriteValue[BACK]);

    // Bare file names; KValidMaskPath joins them to the config folder and picks one by side.
    m_kValidMask = "kValid.bmp";
    m_kValidMaskR = "kValidR.bmp";
}

// For the Marlo and Tamsin families, only the second axis follows the PPD. Colour code 2 gives
// 300x600. Mono code 3 gives 300x900, which is reported as DPI_MODE_300 because only 600 and 1200
// are matched. The Corvo family is fixed at 600x600 with no DPI mode. The indexes stay -1 in the
// log when they are not read.
void JobInfo::InitResolution(const OptionSource& options) {
    int colorIdx = -1, monoIdx = -1;
    switch (FamilyOf(m_ppdModel)) {
    case FAMILY_MARLO:
    case FAMILY_TAMSIN:
        colorIdx = options.Code("ResolutionColor");
        monoIdx = options.Code("ResolutionMono");
        m_HWResColor[0] = m_HWResColor[1] = 300;
        if (colorIdx == 1 || colorIdx == 2) m_HWResColor[1] = 300 * colorIdx;
        m_HWResMono[0] = m_HWResMono[1] = 300;
        if (monoIdx >= 1 && monoIdx <= 4) m_HWResMono[1] = 300 * monoIdx;
        m_dpiModeColor = (m_HWResColor[1] == 600) ? DPI_MODE_600 : DPI_MODE_300;
        m_dpiModeMono = (m_HWResMono[1] == 1200) ? DPI_MODE_1200
                        : (m_HWResMono[1] == 600) ? DPI_MODE_600
                                                  : DPI_MODE_300;
        break;
    case FAMILY_CORVO:
        m_dpiModeColor = m_dpiModeMono = DPI_MODE_NONE;
        m_HWResColor[0] = m_HWResColor[1] = 600;
        m_HWResMono[0] = m_HWResMono[1] = 600;
        break;
    default:
        break;  // the rewritable model and unknown models use no resolution
    }
    LOGD(kLog, "dpiModeColor :%d, dpiModeMono: %d", static_cast<int>(m_dpiModeColor),
         static_cast<int>(m_dpiModeMono));
    LOGD(kLog, "ResolutionColor idx:%d, HWResColor[0]:%d, HWResColor[1]:%d", colorIdx,
         m_HWResColor[0], m_HWResColor[1]);
    LOGD(kLog, "ResolutionMono idx:%d, HWResMono[0]:%d, HWResMono[1]:%d", monoIdx, m_HWResMono[0],
         m_HWResMono[1]);
}

// Rotate code 1 turns front sides only, 2 back sides only, 3 every side, and anything else none.
// The answer follows Side(), so it changes with SetPage.
bool JobInfo::NeedRotate() const {
    switch (m_rotate) {
    case 1:
        return Side() == FRONT;
    case 2:
        return Side() == BACK;
    case 3:
        return true;
    default:
        return false;
    }
}

// With no header the answer is 300 dpi.
int JobInfo::PageResolution(bool forWidth) const {
    if (!m_header) return 300;
    bool landscape = m_header->cupsWidth > m_header->cupsHeight;
    // A landscape page is turned upright later, so its axes swap.
    int index = (forWidth == landscape) ? 1 : 0;
    return static_cast<int>(m_header->HWResolution[index]);
}

// The resolution may come from a page header: the product is taken in 64
// bits and capped, so an absurd resolution gives a size too large to use
// (which the job frame refuses) instead of overflowing.
static int Scaled(int res, int unit, int pixels) {
    // The integer division comes first: 600 dpi at unit 300 gives 2 x 656 = 1312, 450 dpi gives 1
    // x 656, and anything below the unit gives 0.
    const long long v = static_cast<long long>(res / unit) * pixels;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Switches on m_printer, not the raw model, so an unknown model is sized as a Marlo: 656 pixels
// per 300 dpi.
int JobInfo::WidthAt(int res) const {
    switch (FamilyOf(m_printer)) {
    case FAMILY_CORVO:
        return Scaled(res, 600, 1324);
    case FAMILY_SABLE:
        return Scaled(res, 300, 648);
    default:
        return Scaled(res, 300, 656);
    }
}

// Corvo cards are 2112 pixels per 600 dpi; every other family is 1016 per 300 dpi.
int JobInfo::HeightAt(int res) const {
    return FamilyOf(m_printer) == FAMILY_CORVO ? Scaled(res, 600, 2112) : Scaled(res, 300, 1016);
}

// Input sizes use the page header's resolution, while the Output sizes in the header use the
// hardware resolution.
int JobInfo::StdInputWidth() const { return WidthAt(PageResolution(true)); }
int JobInfo::StdInputHeight() const { return HeightAt(PageResolution(false)); }

// The root is concatenated without a separator, so it must end in one; for example, "/cfg/" gives
// "/cfg/MarloDriver/Filter/".
std::string JobInfo::ConfigFolder() const {
    const char* folder = nullptr;
    switch (m_printer) {
    case PRINTER_MARLO: folder = "MarloDriver"; break;
    case PRINTER_SABLE: folder = "SableDriver"; break;
    case PRINTER_PINDAR: folder = "PindarDriver"; break;
    case PRINTER_OSTREL: folder = "OstrelDriver"; break;
    case PRINTER_VELIN: folder = "VelinDriver"; break;
    case PRINTER_BRASK: folder = "BraskDriver"; break;
    case PRINTER_FENNIC: folder = "FennicDriver"; break;
    case PRINTER_TAMSIN: folder = "TamsinDriver"; break;
    }
    // Only a printer code outside the switch, such as the 0 of a default-constructed object, gives
    // an empty string.
    return folder ? m_configRoot + folder + "/Filter/" : std::string();
}

std::string JobInfo::KValidMaskPath() const {
    // With an empty folder, the result is the bare mask file name.
    return ConfigFolder() + (Side() == BACK ? m_kValidMaskR : m_kValidMask);
}
