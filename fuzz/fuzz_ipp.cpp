// libFuzzer target: a job's IPP attributes, the printer's defaults and its
// card settings through the printer application's mapping to the pipeline's
// option codes. Whatever comes in, the job is either refused with a reason
// or every option code it gets is one its option supports.
//
// Input layout:
//   byte 0      bits 0-2: model (modulo the model count); bit 3: two-sided;
//               bit 4: monochrome; bit 5: the rest is an IPP message
//               (job-attributes group: the job's, printer-attributes group:
//               the printer's), else the records below
//   records     byte k: bits 0-1 where the attribute goes (0, 1: the job,
//               2: the printer, as "<name>-default", 3: a card setting);
//               byte n: the name, one of the options of any model or a
//               standard attribute, or (n past their count, 255 for seeds)
//               a length-prefixed name spelt out in the input;
//               for an attribute: a value tag byte, a count byte (1..4),
//               then each value (4-byte integers, 1-byte booleans,
//               length-prefixed strings, ranges, resolutions, dates);
//               for a card setting: a 4-byte code
#include <cups/ipp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CardDriver.h"
#include "app/CardOptions.h"
#include "app/Models.h"

namespace {

using IppPtr = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    fprintf(stderr, "fuzz_ipp: %s: %s\n", what, detail.c_str());
    abort();
}

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        int out;
        memcpy(&out, &v, sizeof out);
        return out;
    }
    // A length byte (bit 7: a second byte follows, up to 32767), then the bytes.
    std::string String() {
        size_t len = Byte();
        if (len & 0x80) len = (len & 0x7f) << 8 | Byte();
        std::string s;
        while (s.size() < len && !AtEnd()) s += static_cast<char>(Byte());
        return s;
    }
    // The rest of the input, read through libcups' own IPP reader.
    ssize_t Read(ipp_uchar_t* buffer, size_t bytes) {
        const size_t n = m_pos < m_size ? std::min(bytes, m_size - m_pos) : 0;
        memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

ssize_t ReadIpp(void* context, ipp_uchar_t* buffer, size_t bytes) {
    return static_cast<Reader*>(context)->Read(buffer, bytes);
}

// Every name the mapping may look for, and some it must ignore.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (family_e f : {FAMILY_MARLO, FAMILY_SABLE, FAMILY_CORVO, FAMILY_TAMSIN})
            for (app::OptionScope scope : {app::kJobOption, app::kPrinterSetting})
                for (const app::CardOption* o : app::OptionsFor(f, scope)) all.push_back(o->ipp);
        for (const char* n : {"sides", "print-color-mode", "copies", "media", "media-col", "Rbn", "", "ribbon-type-supported"})
            all.push_back(n);
        return all;
    }();
    return names;
}

const ipp_tag_t kTags[] = {
    IPP_TAG_INTEGER,   IPP_TAG_BOOLEAN,    IPP_TAG_ENUM,     IPP_TAG_KEYWORD,      IPP_TAG_NAME,
    IPP_TAG_TEXT,      IPP_TAG_STRING,     IPP_TAG_RANGE,    IPP_TAG_RESOLUTION,   IPP_TAG_DATE,
    IPP_TAG_BEGIN_COLLECTION, IPP_TAG_NAMELANG, IPP_TAG_TEXTLANG, IPP_TAG_URI,     IPP_TAG_MIMETYPE,
    IPP_TAG_CHARSET,   IPP_TAG_LANGUAGE,   IPP_TAG_NOVALUE,  IPP_TAG_UNKNOWN,      IPP_TAG_DEFAULT,
    IPP_TAG_UNSUPPORTED_VALUE, IPP_TAG_NOTSETTABLE, IPP_TAG_DELETEATTR, IPP_TAG_ADMINDEFINE};

void AddAttribute(Reader& in, ipp_t* to, ipp_tag_t group, const std::string& name) {
    const ipp_tag_t tag = kTags[in.Byte() % (sizeof kTags / sizeof kTags[0])];
    const int count = 1 + in.Byte() % 4;
    const char* n = name.c_str();
    ipp_attribute_t* attr = nullptr;
    for (int i = 0; i < count; ++i) {
        switch (tag) {
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM: {
            const int v = in.Int();
            if (attr) ippSetInteger(to, &attr, i, v);
            else attr = ippAddInteger(to, group, tag, n, v);
            break;
        }
        case IPP_TAG_BOOLEAN: {
            const int v = in.Byte() & 1;
            if (attr) ippSetBoolean(to, &attr, i, v);
            else attr = ippAddBoolean(to, group, n, static_cast<char>(v));
            break;
        }
        case IPP_TAG_RANGE: {
            const int lo = in.Int(), hi = in.Int();
            if (attr) ippSetRange(to, &attr, i, lo, hi);
            else attr = ippAddRange(to, group, n, lo, hi);
            break;
        }
        case IPP_TAG_RESOLUTION: {
            const int x = in.Int(), y = in.Int();
            const ipp_res_t units = (in.Byte() & 1) ? IPP_RES_PER_INCH : IPP_RES_PER_CM;
            if (attr) ippSetResolution(to, &attr, i, units, x, y);
            else attr = ippAddResolution(to, group, n, units, x, y);
            break;
        }
        case IPP_TAG_DATE: {
            ipp_uchar_t date[11];
            for (ipp_uchar_t& b : date) b = in.Byte();
            if (attr) ippSetDate(to, &attr, i, date);
            else attr = ippAddDate(to, group, n, date);
            break;
        }
        case IPP_TAG_STRING: {
            const std::string v = in.String();
            if (attr) ippSetOctetString(to, &attr, i, v.data(), static_cast<int>(v.size()));
            else attr = ippAddOctetString(to, group, n, v.data(), static_cast<int>(v.size()));
            break;
        }
        case IPP_TAG_BEGIN_COLLECTION: {
            // A collection of one member named like the attribute.
            IppPtr member(ippNew(), ippDelete);
            ippAddString(member.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, n, nullptr, in.String().c_str());
            if (attr) ippSetCollection(to, &attr, i, member.get());
            else attr = ippAddCollection(to, group, n, member.get());
            break;
        }
        case IPP_TAG_NOVALUE:
        case IPP_TAG_UNKNOWN:
        case IPP_TAG_DEFAULT:
        case IPP_TAG_UNSUPPORTED_VALUE:
        case IPP_TAG_NOTSETTABLE:
        case IPP_TAG_DELETEATTR:
        case IPP_TAG_ADMINDEFINE:
            if (!attr) attr = ippAddOutOfBand(to, group, tag, n);
            return;
        default: {
            // Strings; the language of *WithLanguage values is the input's too.
            const std::string v = in.String();
            const bool lang = tag == IPP_TAG_NAMELANG || tag == IPP_TAG_TEXTLANG;
            const std::string language = lang ? in.String() : std::string();
            if (attr) ippSetString(to, &attr, i, v.c_str());
            else attr = ippAddString(to, group, tag, n, lang ? language.c_str() : nullptr, v.c_str());
            break;
        }
        }
    }
}

std::string Name(Reader& in) {
    const size_t index = in.Byte();
    const std::vector<std::string>& names = Names();
    return index < names.size() ? names[index] : in.String();
}

// Every model's printer attributes as the driver callback makes them: the
// defaults of every card attribute and what each supports. Made once.
std::map<const app::Model*, IppPtr>& DriverAttributes() {
    static std::map<const app::Model*, IppPtr> made;
    return made;
}

int IsDefault(void*, ipp_t*, ipp_attribute_t* attr) {
    const char* name = ippGetName(attr);
    const size_t len = name ? strlen(name) : 0;
    return len > 8 && strcmp(name + len - 8, "-default") == 0;
}

// Whether the code is one the option offers: its value as IPP shows it reads
// back to the same code.
bool Supported(const app::CardOption& o, int code) {
    int back = 0;
    return app::ParseValue(o, app::FormatValue(o, code), &back) && back == code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int count = 0;
    const app::Model* models = app::Models(&count);
    for (int i = 0; i < count; ++i) {
        pappl_pr_driver_data_t data;
        memset(&data, 0, sizeof data);
        ipp_t* attrs = nullptr;
        if (!app::DriverCallback(nullptr, models[i].driver, "", "", &data, &attrs, nullptr) || !attrs)
            Finding("driver callback", models[i].driver);
        DriverAttributes().emplace(&models[i], IppPtr(attrs, ippDelete));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t head = in.Byte();
    int count = 0;
    const app::Model* models = app::Models(&count);
    const app::Model& model = models[(head & 7) % count];
    app::StandardJob standard;
    standard.twoSided = head & 0x08;
    standard.monochrome = head & 0x10;

    IppPtr job(ippNew(), ippDelete);
    IppPtr printer(ippNew(), ippDelete);
    // The mapping reads the printer's defaults alone.
    ippCopyAttributes(printer.get(), DriverAttributes().at(&model).get(), 0, IsDefault, nullptr);
    std::map<std::string, int> settings;
    // Set by the input, which may make a refusal right; a job without any is
    // never refused.
    bool anything = standard.twoSided && model.family == FAMILY_SABLE;
    if (head & 0x20) {
        IppPtr message(ippNew(), ippDelete);
        ippReadIO(&in, ReadIpp, 1, nullptr, message.get());
        for (ipp_attribute_t* a = ippFirstAttribute(message.get()); a; a = ippNextAttribute(message.get())) {
            if (ippGetGroupTag(a) == IPP_TAG_JOB) ippCopyAttribute(job.get(), a, 0);
            else if (ippGetGroupTag(a) == IPP_TAG_PRINTER) ippCopyAttribute(printer.get(), a, 0);
        }
        anything = true;
    }
    while (!in.AtEnd()) {
        const uint8_t k = in.Byte();
        const std::string name = Name(in);
        anything = true;
        switch (k & 3) {
        case 2: {
            // The printer's default replaces the driver's, as a Set-Printer-Attributes does.
            const std::string def = name + "-default";
            if (ipp_attribute_t* old = ippFindAttribute(printer.get(), def.c_str(), IPP_TAG_ZERO))
                ippDeleteAttribute(printer.get(), old);
            AddAttribute(in, printer.get(), IPP_TAG_PRINTER, def);
            break;
        }
        case 3:
            settings[name] = in.Int();
            break;
        default:
            AddAttribute(in, job.get(), IPP_TAG_JOB, name);
        }
    }

    MapOptionSource out;
    std::string error;
    const bool ok = app::BuildJobOptions(model, job.get(), printer.get(), settings, standard, &out, &error);
    // FUZZ_IPP_SHOW=1 tells what became of each input (to check the seeds).
    static const bool show = getenv("FUZZ_IPP_SHOW") != nullptr;
    if (show) fprintf(stderr, "%s: %s\n", model.driver, ok ? "accepted" : error.c_str());
    if (!ok) {
        if (error.empty()) Finding("refused without a reason", model.driver);
        if (!anything) Finding("a job without attributes refused", error);
        return 0;
    }
    if (!error.empty()) Finding("accepted with an error", error);
    if (out.ModelNumber() != model.code) Finding("model number", std::to_string(out.ModelNumber()));
    if (standard.twoSided && model.family == FAMILY_SABLE) Finding("two-sided accepted", model.driver);
    // Every option of the model has a supported code, and nothing else is set
    // but the standard two.
    size_t expected = 0;
    for (app::OptionScope scope : {app::kJobOption, app::kPrinterSetting}) {
        for (const app::CardOption* o : app::OptionsFor(model.family, scope)) {
            ++expected;
            const int code = out.Code(o->ppd);
            if (!Supported(*o, code)) Finding("unsupported code", std::string(o->ipp) + " " + std::to_string(code));
        }
    }
    if (model.family != FAMILY_SABLE) {
        expected += 2;
        if (out.Code("DualSidePrinting") != (standard.twoSided ? 1 : 0) ||
            out.Code("MonoPrint") != (standard.monochrome ? 1 : 0))
            Finding("standard attributes", model.driver);
    }
    if (out.Codes().size() != expected) Finding("option count", std::to_string(out.Codes().size()));
    // A job attribute of the model's own wins over the printer's default.
    for (const app::CardOption* o : app::OptionsFor(model.family, app::kJobOption)) {
        ipp_attribute_t* attr = ippFindAttribute(job.get(), o->ipp, IPP_TAG_ZERO);
        if (!attr) continue;
        char text[256];
        int code = -1;
        if (ippGetCount(attr) != 1 || ippAttributeString(attr, text, sizeof text) >= sizeof text - 1 ||
            !app::ParseValue(*o, text, &code) || code != out.Code(o->ppd))
            Finding("job attribute not taken", o->ipp);
    }
    return 0;
}
