// Every PPD option of a model, as the printer application offers it: either
// a job attribute (a PAPPL vendor attribute with -default and -supported)
// or a printer setting kept per printer and set on its web page. Both end as
// the option's numeric code, the value a PPD choice would carry, so the card
// pipeline reads them exactly as the filter reads the PPD.
#ifndef VORTAN_APP_CARDOPTIONS_H
#define VORTAN_APP_CARDOPTIONS_H

#include <cups/ipp.h>

#include <map>
#include <string>
#include <vector>

#include "Job/JobDefs.h"
#include "Job/OptionSource.h"

namespace app {

struct Model;

enum OptionScope { kJobOption, kPrinterSetting };
enum OptionKind { kKeyword, kRange, kBoolean };

struct Choice {
    int code;
    const char* keyword;
    const char* label;
};

struct CardOption {
    const char* ppd;    // the PPD keyword the pipeline reads
    const char* ipp;    // IPP attribute / setting name
    const char* label;  // shown on web pages
    OptionScope scope;
    unsigned families;  // bit (1 << family_e) for every family that has it
    OptionKind kind;
    std::vector<Choice> choices;  // kKeyword
    int lo, hi;                   // kRange: IPP values accepted ...
    int lo2, hi2;                 // ... and a second range (lo2 > hi2: none)
    int offset;                   // kRange: code = IPP value + offset
    int defCode;
};

// The options a family offers, in the order of the web pages.
std::vector<const CardOption*> OptionsFor(family_e family, OptionScope scope);
const CardOption* FindOption(family_e family, const char* ipp);

// An IPP value (as PAPPL and the web forms give it: a keyword, a decimal
// number, "true"/"false") to the option's code; false when not supported.
bool ParseValue(const CardOption& option, const std::string& text, int* code);
std::string FormatValue(const CardOption& option, int code);
// Whether `code` is one of the option's codes (a stored setting may not be).
bool ValidCode(const CardOption& option, int code);

// The standard IPP job attributes the pipeline reads.
struct StandardJob {
    bool twoSided = false;
    bool monochrome = false;
};

// The job's option codes: printer settings first, then job attributes (the
// vendor options PAPPL hands over, defaults included), then the standard
// attributes. A value that is not supported is refused: false, with the
// reason in `error`.
bool BuildOptions(const Model& model, const std::map<std::string, std::string>& jobValues,
                  const std::map<std::string, int>& printerSettings, const StandardJob& standard,
                  MapOptionSource* out, std::string* error);

// The job options' values as PAPPL hands vendor attributes to a driver: the
// job's attribute of the option's name, else the printer's "<name>-default",
// as text. Values are judged by their text, whatever their IPP type: CUPS
// sends options it does not know as names ("sharpening=3" arrives as the
// name "3"), and a value that is not supported is refused by BuildOptions.
std::map<std::string, std::string> JobValues(const Model& model, ipp_t* job, ipp_t* printer);

// What a job's start runs: JobValues, then BuildOptions.
bool BuildJobOptions(const Model& model, ipp_t* job, ipp_t* printer,
                     const std::map<std::string, int>& printerSettings, const StandardJob& standard,
                     MapOptionSource* out, std::string* error);

}  // namespace app

#endif
