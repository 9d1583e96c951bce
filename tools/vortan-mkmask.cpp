// vortan-mkmask: writes a mask bitmap for the filter from named card zones.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Image/CardMask.h"

namespace {

const char kUsage[] =
    "usage: vortan-mkmask [options] ZONE... -o FILE\n"
    "\n"
    "Writes a mask bitmap: black on the zones named, white elsewhere.\n"
    "Zones are measured on an ID-1 card (85.60 x 53.98 mm) drawn landscape, as\n"
    "the card standards draw it; the bitmap holds the card the way the filter\n"
    "holds an upright page, so it lands on the same pixels as a landscape page's\n"
    "zone.\n"
    "\n"
    "Zones:\n"
    "  whole        the whole card\n"
    "  none         nothing\n"
    "  iso-chip     ISO/IEC 7816-2 contacts (10.25-19.87 mm from the left,\n"
    "               19.23-28.55 mm from the top) plus the chip margin\n"
    "  afnor-chip   the older French chip position. Its exact place is not\n"
    "               confirmed yet: this is a conservative zone, the ISO columns\n"
    "               plus the margin, from 8 to 30 mm from the top (and the ISO\n"
    "               zone with its margin)\n"
    "  magstripe    ISO/IEC 7811 magnetic stripe: the card's length, from the\n"
    "               top edge to 16 mm\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   the bitmap to write\n"
    "  --rect X,Y,W,H      a rectangle in mm from the left and top edges (repeatable)\n"
    "  --margin MM         chip margin around the contacts (default 1.5)\n"
    "  --size WxH          656x1016 (300 dpi, default), 648x1016 (300 dpi, the\n"
    "                      rewritable model 171) or 1324x2112 (600 dpi)\n"
    "  --invert            white on the zones, black elsewhere\n"
    "  -h, --help          this text\n"
    "\n"
    "Example, overlay on all but the chip:\n"
    "  vortan-mkmask --invert iso-chip -o oValid.bmp\n";

// Prints the problem with its value, such as "vortan-mkmask: unknown option: --foo", then the full
// usage text. It returns 2 so callers can return its result directly.
int Usage(const char* problem, const char* value) {
    if (problem != nullptr)
        std::fprintf(stderr, "vortan-mkmask: %s%s%s\n", problem, value ? ": " : "",
                     value ? value : "");
    std::fputs(kUsage, stderr);
    return 2;
}

// The whole text must be a number from 0 to the card's height: "1.5mm" fails on the trailing text,
// and NaN fails the !(v >= 0.0) test.
bool ParseMargin(const char* text, double* margin) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= 0.0) || v > cardmask::kCardHeightMm) return false;
    *margin = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    std::vector<std::string> zones;
    std::vector<cardmask::MmRect> rects;
    double margin = cardmask::kDefaultChipMarginMm;
    // Without --size, the first canvas in Canvases() is used.
    cardmask::Canvas canvas = cardmask::Canvases().front();
    bool invert = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "-o" || arg == "--output" || arg == "--rect" ||
                                arg == "--margin" || arg == "--size";
        // Checked before the options are dispatched, so each argv[++i] below always exists; "-o"
        // given last is reported here.
        if (takesValue && i + 1 >= argc) return Usage("missing value after", argv[i]);
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            output = argv[++i];
        } else if (arg == "--rect") {
            cardmask::MmRect r;
            if (!cardmask::ParseRect(argv[++i], &r))
                return Usage("--rect wants X,Y,W,H in mm with W and H above 0, not", argv[i]);
            rects.push_back(r);
        } else if (arg == "--margin") {
            if (!ParseMargin(argv[++i], &margin))
                return Usage("--margin wants millimetres from 0 to 53.98, not", argv[i]);
        } else if (arg == "--size") {
            if (!cardmask::FindCanvas(argv[++i], &canvas))
                return Usage("--size wants 656x1016, 648x1016 or 1324x2112, not", argv[i]);
        } else if (arg == "--invert") {
            invert = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option", argv[i]);
        } else {
            // Only the names are kept here; they are turned into rectangles after parsing, once
            // the margin is known.
            zones.push_back(arg);
        }
    }
    if (output.empty()) return Usage("no output file (-o FILE)", nullptr);
    // At least one zone or --rect is needed; an empty mask is asked for with the zone "none".
    if (zones.empty() && rects.empty()) return Usage("no zone and no --rect given", nullptr);
    // The margin is read wherever it stands on the line, so zones are resolved last.
    for (const std::string& zone : zones)
        if (!cardmask::ZoneRects(zone, margin, &rects)) return Usage("unknown zone", zone.c_str());

    // The drawn mask goes straight to the file; errno from the failed write feeds the message.
    if (!cardmask::WriteMask(output.c_str(), cardmask::Draw(rects, canvas, invert), canvas)) {
        std::fprintf(stderr, "vortan-mkmask: cannot write %s: %s\n", output.c_str(),
                     std::strerror(errno));
        // A failed write returns 1, while argument errors returned 2 through Usage.
        return 1;
    }
    return 0;
}
