/*
 * Holds one static table of card options, each with its PPD keyword, IPP name, scope, family mask
 * and accepted values, and converts between IPP text and the numeric codes the card pipeline
 * reads. OptionsFor and FindOption select table entries by family bit. ParseValue, FormatValue and
 * ValidCode translate a single value for keyword, boolean and range options. BuildOptions fills a
 * MapOptionSource with printer settings, then job options, then the standard two-sided and
 * monochrome flags. JobValues gathers the job's text values, preferring the job's own attribute
 * over the printer's default, and BuildJobOptions runs JobValues and then BuildOptions.
 */
#include "app/CardOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/Models.h"

namespace app {

namespace {

// One bit per family, at the position of its family_e value, so an option's families field can be
// tested with (1u << family).
constexpr unsigned M = 1u << FAMILY_MARLO;
constexpr unsigned S = 1u << FAMILY_SABLE;
constexpr unsigned C = 1u << FAMILY_CORVO;
constexpr unsigned T = 1u << FAMILY_TAMSIN;
// Every option either uses kAll or names its families explicitly, so adding a family means
// extending these masks.
constexpr unsigned kAll = M | S | C | T;
constexpr unsigned kPanel = M | C | T;  // printers with ribbons

// Fills the CardOption aggregate in declaration order; lo2 = 1 with hi2 = 0 leaves the second
// range empty, and the range fields are unused for keywords.
CardOption Keyword(const char* ppd, const char* ipp, const char* label, OptionScope scope,
                   unsigned families, std::vector<Choice> choices, int def) {
    return CardOption{ppd, ipp, label, scope, families, kKeyword, std::move(choices), 0, 0, 1, 0, 0, def};
}

// By default the second range is empty (lo2 1 > hi2 0). An IPP value v in [lo, hi] stores code v +
// offset, so brightness with offset 100 maps -100..100 to codes 0..200.
CardOption Range(const char* ppd, const char* ipp, const char* label, OptionScope scope,
                 unsigned families, int lo, int hi, int offset, int def, int lo2 = 1, int hi2 = 0) {
    return CardOption{ppd, ipp, label, scope, families, kRange, {}, lo, hi, lo2, hi2, offset, def};
}

// Booleans store 0 or 1, with lo and hi set to match; the second range is empty.
CardOption Boolean(const char* ppd, const char* ipp, const char* label, OptionScope scope,
                   unsigned families, int def) {
    return CardOption{ppd, ipp, label, scope, families, kBoolean, {}, 0, 1, 1, 0, 0, def};
}

// The erase-area choices shared by the front list and, extended, the back list.
const std::vector<Choice> kEraseFront = {
    {0, "black-mask", "Black mask"},   {1, "white-mask", "White mask"},
    {2, "iso-mask", "ISO mask"},       {3, "afnor-mask", "AFNOR mask"},
    {4, "magnetic-stripe-mask", "Magnetic stripe mask"}, {5, "custom-mask", "Custom mask"}};

// Returns a copy of the front choices with code 6 appended, so the back option offers codes 0 to 6
// and the front only 0 to 5.
std::vector<Choice> EraseBack() {
    std::vector<Choice> c = kEraseFront;
    c.push_back({6, "custom-back-mask", "Custom back mask"});
    return c;
}

// Layers and blank-transfer choice lists are each shared by a front and a back option.
const std::vector<Choice> kLayers = {{0, "colour-and-rewritable", "Colour and rewritable"},
                                     {1, "colour-only", "Colour only"},
                                     {2, "rewritable-only", "Rewritable only"}};
const std::vector<Choice> kBlankTransfer = {
    {0, "none", "None"}, {1, "before-image", "Before the image"}, {2, "after-image", "After the image"}};

// Built once, on the first call, as a function-local static, so the pointers returned by
// OptionsFor and FindOption remain valid for the rest of the program. The order of entries is the
// order of the web pages. Two entries share the PPD key "CardType", but their family masks (C
// versus S | T) do not overlap, so no family sees both. Ribbon codes are not contiguous, and
// ValidCode and FormatValue look each one up rather than indexing.
const std::vector<CardOption>& Table() {
    static const std::vector<CardOption> table = {
        // ---- job attributes: what a card design chooses
        Keyword("Rbn", "ribbon-type", "Ribbon", kJobOption, kPanel,
                {{0, "ymck", "YMCK"}, {1, "ymckk", "YMCKK"}, {2, "ymck-half", "YMCK half panel"},
                 {4, "ymcko", "YMCKO"}, {5, "ymckh", "YMCKH heat seal"},
                 {6, "ymcfk", "YMCFK fluorescent"}, {7, "ymcki", "YMCKI interval"},
                 {10, "k", "Monochrome K"}, {13, "ymcko-half", "YMCKO half panel"},
                 {24, "ymcs", "YMCS silver"}, {25, "ymcsk", "YMCSK silver"},
                 {26, "ymcks", "YMCKS silver"}, {28, "ymcksi", "YMCKSI silver and interval"},
                 {32, "ymcwk", "YMCWK white"}, {35, "k-plastic", "Monochrome K2 plastic"},
                 {36, "k-paper", "Monochrome K3 paper"}, {39, "silver-39", "Silver (39)"},
                 {40, "silver-40", "Silver (40)"}, {41, "white-41", "White (41)"},
                 {42, "white-42", "White (42)"}},
                4),
        Keyword("Rotation", "card-rotation", "Turn by 180 degrees", kJobOption, kAll,
                {{0, "none", "Off"}, {1, "front", "Front side"}, {2, "back", "Back side"},
                 {3, "both", "Both sides"}},
                0),
        Keyword("Halftone", "halftone", "Halftone", kJobOption, kAll,
                {{0, "error-diffusion", "Error diffusion"}, {1, "ordered-dither", "Ordered dither"},
                 {2, "threshold", "Threshold"}},
                0),
        Range("BrightnessF", "brightness-front", "Brightness (front)", kJobOption, kAll, -100, 100, 100, 100),
        Range("ContrastF", "contrast-front", "Contrast (front)", kJobOption, kAll, -100, 100, 100, 100),
        Range("SaturateF", "saturation-front", "Saturation (front)", kJobOption, kAll, -100, 100, 100, 100),
        Range("BrightnessB", "brightness-back", "Brightness (back)", kJobOption, kPanel, -100, 100, 100, 100),
        Range("ContrastB", "contrast-back", "Contrast (back)", kJobOption, kPanel, -100, 100, 100, 100),
        Range("SaturateB", "saturation-back", "Saturation (back)", kJobOption, kPanel, -100, 100, 100, 100),
        Range("Sharpening", "sharpening", "Sharpening", kJobOption, kPanel, 0, 10, 0, 0),
        Boolean("CMS", "colour-management", "Colour management", kJobOption, kPanel, 1),
        Boolean("SplitRibbon", "split-ribbon", "Split ribbon between sides", kJobOption, kPanel, 0),
        Keyword("ResolutionColor", "colour-resolution", "Colour resolution", kJobOption, M | T,
                {{1, "300x300dpi", "300 x 300 dpi"}, {2, "300x600dpi", "300 x 600 dpi"}}, 1),
        Keyword("ResolutionMono", "monochrome-resolution", "Monochrome resolution", kJobOption, M | T,
                {{1, "300x300dpi", "300 x 300 dpi"}, {2, "300x600dpi", "300 x 600 dpi"},
                 {3, "300x900dpi", "300 x 900 dpi"}, {4, "300x1200dpi", "300 x 1200 dpi"}},
                1),
        Keyword("Erase", "erase-area-front", "Erase area (front)", kJobOption, S | T, kEraseFront, 0),
        Keyword("EraseBack", "erase-area-back", "Erase area (back)", kJobOption, T, EraseBack(), 0),
        Keyword("PrintArea", "print-layers-front", "Layers (front)", kJobOption, T, kLayers, 0),
        Keyword("PrintAreaB", "print-layers-back", "Layers (back)", kJobOption, T, kLayers, 0),
        Keyword("TwiceTrans", "blank-transfer-front", "Blank transfer (front)", kJobOption, C, kBlankTransfer, 0),
        Keyword("BackTwiceTrans", "blank-transfer-back", "Blank transfer (back)", kJobOption, C, kBlankTransfer, 0),

        // ---- printer settings: what the installed printer and its cards need
        Boolean("Bidi", "two-way-communication", "Two-way communication", kPrinterSetting, kAll, 0),
        Boolean("CompressData", "compress-data", "Compress panel data", kPrinterSetting, kPanel, 0),
        Keyword("CardType", "card-type", "Card type", kPrinterSetting, C,
                {{0, "type-0", "Type 0"}, {1, "type-1", "Type 1"}}, 0),
        Keyword("CardType", "rewritable-card-type", "Rewritable card type", kPrinterSetting, S | T,
                {{0, "mblack", "mblack"}, {1, "mblue", "mblue"}, {2, "rblack", "rblack"},
                 {3, "custom1", "custom1"}, {4, "custom2", "custom2"}, {5, "custom3", "custom3"}},
                0),
        Keyword("CardInput", "card-input", "Card input", kPrinterSetting, S,
                {{0, "input-f", "Input F"}, {1, "input-m", "Input M"}, {2, "input-b", "Input B"}}, 0),
        Keyword("CardOutput", "card-output", "Card output", kPrinterSetting, S,
                {{0, "output-a", "Output a"}, {1, "output-m", "Output m"}}, 0),
        Range("PrintTemp", "printing-temperature", "Printing temperature", kPrinterSetting, S | T, 0, 20, 0, 10),
        Range("Speed", "printing-speed", "Printing speed", kPrinterSetting, S | T, 0, 20, 0, 10),
        Range("ErasingTemp", "erasing-temperature", "Erasing temperature", kPrinterSetting, S | T, 0, 20, 0, 10),
        Range("BlackVaildR", "black-threshold-red-front", "Black threshold red (front)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Range("BlackVaildG", "black-threshold-green-front", "Black threshold green (front)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Range("BlackVaildB", "black-threshold-blue-front", "Black threshold blue (front)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Range("BackBlackVaildR", "black-threshold-red-back", "Black threshold red (back)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Range("BackBlackVaildG", "black-threshold-green-back", "Black threshold green (back)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Range("BackBlackVaildB", "black-threshold-blue-back", "Black threshold blue (back)", kPrinterSetting, kPanel, 0, 25, 0, 0),
        Keyword("PrintType", "erase-passes", "Erase passes", kPrinterSetting, kPanel,
                {{0, "off", "Off"}, {1, "erase-write", "Erase-write"},
                 {2, "erase-and-erase-write", "Erase and erase-write"}},
                0),
        Range("EraseValueF", "erase-level-front", "Erase level (front)", kPrinterSetting, kPanel, 0, 255, 0, 0),
        Range("EraseValueB", "erase-level-back", "Erase level (back)", kPrinterSetting, kPanel, 0, 32, 0, 0, 224, 255),
        Range("EraseWriteValueF", "erase-write-level-front", "Erase-write level (front)", kPrinterSetting, kPanel, 0, 64, 0, 0, 192, 255),
        Range("EraseWriteValueB", "erase-write-level-back", "Erase-write level (back)", kPrinterSetting, kPanel, 0, 64, 0, 0, 192, 255),
        Range("MarginOfNonErasable", "margin-non-erasable-front", "Margin of non-erasable area (front)", kPrinterSetting, T, 0, 30, 0, 2),
        Range("MarginOfNonErasableB", "margin-non-erasable-back", "Margin of non-erasable area (back)", kPrinterSetting, T, 0, 30, 0, 2),
        Range("MarginOfErasable", "margin-erasable-front", "Margin of erasable area (front)", kPrinterSetting, T, 0, 30, 0, 2),
        Range("MarginOfErasableB", "margin-erasable-back", "Margin of erasable area (back)", kPrinterSetting, T, 0, 30, 0, 2),
        Range("HorOffsetOfErasable", "horizontal-offset-erasable-front", "Horizontal offset of erasable area (front)", kPrinterSetting, T, -30, 30, 30, 30),
        Range("HorOffsetOfErasableB", "horizontal-offset-erasable-back", "Horizontal offset of erasable area (back)", kPrinterSetting, T, -30, 30, 30, 30),
        Range("VerOffsetOfErasable", "vertical-offset-erasable-front", "Vertical offset of erasable area (front)", kPrinterSetting, T, -30, 30, 30, 30),
        Range("VerOffsetOfErasableB", "vertical-offset-erasable-back", "Vertical offset of erasable area (back)", kPrinterSetting, T, -30, 30, 30, 30),
    };
    return table;
}

// Accepts only a whole decimal int; on failure *value is left untouched.
bool ParseInt(const std::string& text, int* value) {
    // strtol on "" returns 0 with end at the first character, which would pass the *end test, so
    // an empty string is refused explicitly here.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // Refuses overflow reported through errno, any trailing text such as "3x" or "3 ", and values
    // that fit a long but not an int. Leading whitespace is still accepted by strtol.
    if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// A value as an error message shows it: a client's text goes to the job's
// message and the log, so it is cut short and control characters are masked.
std::string Shown(const std::string& text) {
    // Example: a 70-character value shows as its first 64 characters followed by "...". A text of
    // exactly 64 characters gets no suffix.
    const size_t kMax = 64;
    std::string shown;
    for (size_t i = 0; i < text.size() && i < kMax; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Control bytes and DEL become '?'; bytes of 0x80 and above pass unchanged.
        shown += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMax) shown += "...";
    return shown;
}

}  // namespace

// Returns pointers into the static table, filtered by scope and family bit and kept in table
// order.
std::vector<const CardOption*> OptionsFor(family_e family, OptionScope scope) {
    std::vector<const CardOption*> out;
    for (const CardOption& o : Table())
        if (o.scope == scope && (o.families & (1u << family))) out.push_back(&o);
    return out;
}

// A null name returns nullptr. The first entry with this IPP name whose mask includes the family
// wins.
const CardOption* FindOption(family_e family, const char* ipp) {
    if (!ipp) return nullptr;
    for (const CardOption& o : Table())
        if ((o.families & (1u << family)) && strcmp(o.ipp, ipp) == 0) return &o;
    return nullptr;
}

bool ParseValue(const CardOption& option, const std::string& text, int* code) {
    switch (option.kind) {
    // Keyword matching is exact and case-sensitive against the choice keywords, not the labels.
    case kKeyword:
        for (const Choice& c : option.choices)
            if (text == c.keyword) {
                *code = c.code;
                return true;
            }
        return false;
    case kBoolean:
        // Both true/false, as IPP gives them, and on/off are accepted; anything else is refused.
        if (text == "true" || text == "on") *code = 1;
        else if (text == "false" || text == "off") *code = 0;
        else return false;
        return true;
    case kRange: {
        int v;
        if (!ParseInt(text, &v)) return false;
        const bool inFirst = v >= option.lo && v <= option.hi;
        // A value in either range is accepted. Example: erase-level-back takes 0..32 or 224..255,
        // so 100 is refused.
        const bool inSecond = option.lo2 <= option.hi2 && v >= option.lo2 && v <= option.hi2;
        if (!inFirst && !inSecond) return false;
        *code = v + option.offset;
        return true;
    }
    }
    return false;
}

// The inverse of ParseValue, for showing a stored code as IPP text.
std::string FormatValue(const CardOption& option, int code) {
    switch (option.kind) {
    case kKeyword:
        for (const Choice& c : option.choices)
            if (c.code == code) return c.keyword;
        // A code that matches no choice is shown as the first choice's keyword, or as an empty
        // string for an option with no choices.
        return option.choices.empty() ? std::string() : option.choices.front().keyword;
    case kBoolean:
        return code ? "true" : "false";
    case kRange:
        // Computed in long long so that subtracting the offset cannot overflow int. Example:
        // brightness code 120 shows as "20".
        return std::to_string(static_cast<long long>(code) - option.offset);
    }
    return std::string();
}

// Checks a stored code rather than IPP text, so a range code is shifted back by offset before the
// range test.
bool ValidCode(const CardOption& option, int code) {
    switch (option.kind) {
    case kKeyword:
        for (const Choice& c : option.choices)
            if (c.code == code) return true;
        return false;
    case kBoolean:
        return code == 0 || code == 1;
    case kRange: {
        const long long v = static_cast<long long>(code) - option.offset;
        return (v >= option.lo && v <= option.hi) ||
               (option.lo2 <= option.hi2 && v >= option.lo2 && v <= option.hi2);
    }
    }
    return false;
}

// Resets out to the model's code first, so entries from any earlier use are gone. On false, out
// keeps the codes set before the failing option.
bool BuildOptions(const Model& model, const std::map<std::string, std::string>& jobValues,
                  const std::map<std::string, int>& printerSettings, const StandardJob& standard,
                  MapOptionSource* out, std::string* error) {
    *out = MapOptionSource(model.code);
    // Printer settings go in first. A missing setting takes the option's default code, and a
    // stored code outside the option's values refuses the whole job.
    for (const CardOption* o : OptionsFor(model.family, kPrinterSetting)) {
        auto it = printerSettings.find(o->ipp);
        // Settings are checked when stored; one read back from an edited
        // file may still be out of range.
        if (it != printerSettings.end() && !ValidCode(*o, it->second)) {
            *error = std::string("Unsupported card setting ") + std::to_string(it->second) + " for " + o->ipp;
            return false;
        }
        // Each option is set under its PPD keyword, so the pipeline reads it the same way it would
        // read a PPD choice.
        out->Set(o->ppd, it == printerSettings.end() ? o->defCode : it->second);
    }
    for (const CardOption* o : OptionsFor(model.family, kJobOption)) {
        // A job option with no value takes defCode. The text of a refused value is passed through
        // Shown before it goes into the error message.
        int code = o->defCode;
        auto it = jobValues.find(o->ipp);
        if (it != jobValues.end() && !ParseValue(*o, it->second, &code)) {
            *error = std::string("Unsupported value \"") + Shown(it->second) + "\" for " + o->ipp;
            return false;
        }
        out->Set(o->ppd, code);
    }
    // For the Sable family the two standard flags are never set, and a two-sided request is
    // refused instead of being ignored.
    if (model.family != FAMILY_SABLE) {
        out->Set("DualSidePrinting", standard.twoSided ? 1 : 0);
        out->Set("MonoPrint", standard.monochrome ? 1 : 0);
    } else if (standard.twoSided) {
        *error = "Two-sided printing is not supported on the rewritable printer";
        return false;
    }
    return true;
}

// Only options of kJobOption scope for the model's family are read. Options with no attribute on
// the job or the printer are left out, so BuildOptions falls back to their defaults.
std::map<std::string, std::string> JobValues(const Model& model, ipp_t* job, ipp_t* printer) {
    std::map<std::string, std::string> values;
    for (const CardOption* o : OptionsFor(model.family, kJobOption)) {
        // The job's own attribute wins; the printer's "<name>-default" is consulted only when the
        // job has none.
        ipp_attribute_t* attr = job ? ippFindAttribute(job, o->ipp, IPP_TAG_ZERO) : nullptr;
        if (!attr && printer)
            attr = ippFindAttribute(printer, (std::string(o->ipp) + "-default").c_str(), IPP_TAG_ZERO);
        if (!attr) continue;
        // Every value, comma-separated: more than one is not supported.
        std::vector<char> text(ippAttributeString(attr, nullptr, 0) + 1);
        ippAttributeString(attr, text.data(), text.size());
        // Several values arrive joined by commas. No keyword contains a comma and ParseInt refuses
        // trailing text, so BuildOptions refuses them.
        values[o->ipp] = std::string(text.data());
    }
    return values;
}

bool BuildJobOptions(const Model& model, ipp_t* job, ipp_t* printer,
                     const std::map<std::string, int>& printerSettings, const StandardJob& standard,
                     MapOptionSource* out, std::string* error) {
    // The job's values are collected before BuildOptions runs, so a bad value in either the
    // settings or the job fails the whole call.
    return BuildOptions(model, JobValues(model, job, printer), printerSettings, standard, out, error);
}

}  // namespace app
