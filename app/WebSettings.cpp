/*
 * Serves each printer's "Card Settings" page. AddSettingsPage registers SettingsPage at the
 * printer's "cards" path and adds a link to it. On each request, SettingsPage finds the printer
 * from the request URI and checks the login. On a POST it validates the form and passes it to
 * ApplyForm, which stores the codes per printer ID in PrinterSettings. It then draws one Field row
 * per printer setting of the model, using the stored code or the option's default.
 */
#include "app/WebSettings.h"

#include <map>
#include <string>

#include "app/CardDriver.h"
#include "app/CardOptions.h"
#include "app/Models.h"
#include "app/PrinterSettings.h"

namespace app {

namespace {

// The form's values, checked as a whole: nothing is stored unless all are valid.
bool ApplyForm(pappl_printer_t* printer, const Model& model, int num, cups_option_t* form,
               std::string* message) {
    // Starts from the stored codes, so an option that comes back empty keeps its earlier value
    // instead of being reset.
    std::map<std::string, int> values = PrinterSettings::Instance().Get(papplPrinterGetID(printer));
    for (const CardOption* o : OptionsFor(model.family, kPrinterSetting)) {
        const char* text = cupsGetOption(o->ipp, num, form);
        // An unchecked checkbox is not sent at all.
        std::string value = text ? text : (o->kind == kBoolean ? "false" : "");
        // Only keyword or range options can be empty here: a missing checkbox has already become
        // "false".
        if (value.empty()) continue;
        int code;
        // A failed parse returns before Set, so the values parsed earlier in this loop are dropped
        // along with it.
        if (!ParseValue(*o, value, &code)) {
            *message = std::string("Unsupported value \"") + value + "\" for " + o->label + ".";
            return false;
        }
        values[o->ipp] = code;
    }
    // The whole map replaces this printer's entry in one call.
    if (!PrinterSettings::Instance().Set(papplPrinterGetID(printer), values)) {
        *message = "The settings could not be saved.";
        return false;
    }
    *message = "Changes saved.";
    return true;
}

void Field(pappl_client_t* client, const CardOption& o, int code) {
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s:</label></th><td>", o.ipp, o.label);
    switch (o.kind) {
    case kKeyword:
        papplClientHTMLPrintf(client, "<select name=\"%s\" id=\"%s\">", o.ipp, o.ipp);
        for (const Choice& c : o.choices)
            papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", c.keyword,
                                  c.code == code ? " selected" : "", c.label);
        papplClientHTMLPuts(client, "</select>");
        break;
    case kBoolean:
        papplClientHTMLPrintf(client, "<input type=\"checkbox\" name=\"%s\" id=\"%s\" value=\"true\"%s>",
                              o.ipp, o.ipp, code ? " checked" : "");
        break;
    case kRange:
        papplClientHTMLPrintf(client,
                              "<input type=\"number\" name=\"%s\" id=\"%s\" min=\"%d\" max=\"%d\" value=\"%d\">",
                              o.ipp, o.ipp, o.lo, o.lo2 <= o.hi2 ? o.hi2 : o.hi, code - o.offset);
        if (o.lo2 <= o.hi2) papplClientHTMLPrintf(client, " (%d-%d or %d-%d)", o.lo, o.hi, o.lo2, o.hi2);
        break;
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
}

// The printer whose page this is, found by its path ("/NAME/cards" belongs to
// "/ipp/print/NAME"): PAPPL keeps a page after its printer is deleted, and
// offers no safe moment to remove it.
pappl_printer_t* PagePrinter(pappl_client_t* client) {
    static const std::string kSuffix = "/cards";
    std::string path = papplClientGetURI(client);
    // The path must end in "/cards" and be longer than it. For example, "/c1/cards" becomes "/c1",
    // looked up as "/ipp/print/c1"; a bare "/cards" is rejected.
    if (path.size() <= kSuffix.size() || path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return nullptr;
    path.resize(path.size() - kSuffix.size());
    return papplSystemFindPrinter(papplClientGetSystem(client), ("/ipp/print" + path).c_str(), 0, nullptr);
}

bool SettingsPage(pappl_client_t* client, void*) {
    pappl_printer_t* printer = PagePrinter(client);
    // Returning false leaves the request unhandled when the printer or its model no longer exists.
    if (!printer) return false;
    const Model* model = PrinterModel(printer);
    if (!model) return false;
    // papplClientHTMLAuthorize has already answered the client when it refuses, so true marks the
    // request as handled.
    if (!papplClientHTMLAuthorize(client)) return true;

    std::string message;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t* form = nullptr;
        int num = papplClientGetForm(client, &form);
        // Checks the token that papplClientHTMLStartForm puts into the page's form, which turns
        // away posts made from other sites.
        if (!papplClientIsValidForm(client, num, form))
            message = "Invalid form data.";
        else
            ApplyForm(printer, *model, num, form, &message);
        // Freed on both paths, whether the form was valid or not.
        cupsFreeOptions(num, form);
    }

    papplClientHTMLPrinterHeader(client, printer, "Card Settings", 0, nullptr, nullptr);
    if (!message.empty()) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", message.c_str());
    papplClientHTMLPuts(client,
                        "<div class=\"row\"><div class=\"col-12\"><p>The installed printer and its cards. "
                        "The ribbon and the card design settings are on the Printing Defaults page.</p>\n");
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    // Read again after any save, so the page shows what was actually stored.
    const std::map<std::string, int> values = PrinterSettings::Instance().Get(papplPrinterGetID(printer));
    for (const CardOption* o : OptionsFor(model->family, kPrinterSetting)) {
        auto it = values.find(o->ipp);
        Field(client, *o, it == values.end() ? o->defCode : it->second);
    }
    papplClientHTMLPuts(client,
                        "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "</tbody></table></form></div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddSettingsPage(pappl_printer_t* printer) {
    char path[256];
    papplPrinterGetPath(printer, "cards", path, sizeof path);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", SettingsPage, nullptr);
    papplPrinterAddLink(printer, "Card Settings", path,
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_CONFIGURATION));
}

}  // namespace app
