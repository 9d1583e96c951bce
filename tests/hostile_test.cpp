// Hostile input: damaged raster streams, PPDs, raster files, masks, colour
// profiles and printer replies. Each must end the job with the exit status
// the job frame gives it and, where the job fails, a line CUPS shows the
// user; never a crash or a hang.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/FilterRunner.h"
#include "support/JobHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::FilterJob;
using fixtures::FilterResult;
using fixtures::InProcessJob;
using fixtures::InProcessResult;
using fixtures::JobHarness;
using fixtures::RawPage;
using fixtures::TempDir;

// The summary of one full-colour card on model 170. It is expected where a failure comes after the
// first card, or where a job prints despite a bad colour profile.
const char kOneCard[] = "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort OutCard";

// The complete stream of these pages, as libcups writes it.
Bytes Stream(const std::vector<fixtures::RasterPage>& pages) {
    // Writes the pages through the fixture's raster writer into a temporary file and reads them
    // back as bytes. This way the damaged streams below start from a stream written the same way
    // as a real one.
    TempDir tmp;
    EXPECT_TRUE(fixtures::WriteRaster(tmp.file("r.ras"), pages));
    std::string s = fixtures::ReadFile(tmp.file("r.ras"));
    return Bytes(s.begin(), s.end());
}

// A 64 x 48 page, small enough that header edits rather than pixel volume decide each case. The
// error messages below show it at 24 bits per pixel, so 192 bytes per line.
fixtures::RasterPage SmallPage(bool duplex = false) {
    fixtures::RasterPage p;
    p.width = 64;
    p.height = 48;
    p.duplex = duplex;
    return p;
}

// A one-page stream whose header `edit` changes.
Bytes EditedHeader(const std::function<void(cups_page_header2_t&)>& edit) {
    // The header is edited after RawPageFor filled it in, so fields that edit leaves alone, such
    // as cupsBytesPerLine, keep their old values. That mismatch is what several cases test.
    RawPage page = fixtures::RawPageFor(SmallPage());
    edit(page.header);
    return fixtures::RawRasterStream({page});
}

// a is taken by value, so callers can pass temporaries and get the joined bytes back without
// changing their own.
Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first `n` bytes of a raw page (header and pixels), without a sync word.
Bytes PageBytes(const RawPage& page, size_t n) {
    // The raw stream starts with a 4-byte sync word. It is dropped here so the bytes can follow
    // another stream's pages. An n beyond the page's size returns the whole page.
    Bytes all = fixtures::RawRasterStream({page});
    all.erase(all.begin(), all.begin() + 4);
    all.resize(std::min(n, all.size()));
    return all;
}

// ---------------------------------------------------------------- the binary

struct HostileCase {
    const char* name;
    // setup changes the default job (one kPhoto page, 30-second limit) before it runs. It gets the
    // temporary directory so it can write damaged files there.
    std::function<void(FilterJob&, const TempDir&)> setup;
    int exitStatus;
    // Matched as a substring, so it may be only the start of the line.
    const char* error;    // expected on standard error
    const char* summary;  // the commands printed
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The bytes are moved in, so a large stream is not copied a second time.
void Raw(FilterJob& job, Bytes bytes) { job.rawRaster = std::move(bytes); }

const fixtures::RasterPage kPhoto = fixtures::PhotoPage(170);
// The size of one page header in bytes. A zero-filled block of this size reads as a complete
// header with every field zero.
const size_t kHeaderBytes = sizeof(cups_page_header2_t);

// Rows that fail before any card expect an empty summary. EndsInTheNextHeader fails on page 2
// after card 1 is printed, so it expects kOneCard. NoPages exits 0 yet its message still starts
// with "ERROR: ".
const HostileCase kHostile[] = {
    {"NoPages", [](FilterJob& j, const TempDir&) { Raw(j, fixtures::RawRasterStream({})); }, 0,
     "ERROR: No pages were found.", ""},
    {"NotARasterStream",
     [](FilterJob& j, const TempDir&) { Raw(j, Bytes{'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e'}); }, 1,
     "ERROR: Unable to read the raster stream", ""},
    {"TruncatedSyncWord", [](FilterJob& j, const TempDir&) { Raw(j, Bytes{'3', 'S'}); }, 1,
     "ERROR: Unable to read the raster stream", ""},
    {"TruncatedHeader",
     [](FilterJob& j, const TempDir&) {
         // 1000 bytes of a page, fewer than a whole header, so the stream ends inside page 1's
         // header.
         Raw(j, Append(fixtures::RawRasterStream({}), PageBytes(fixtures::RawPageFor(SmallPage()), 1000)));
     },
     1, "ERROR: Page 1: the raster stream is damaged, its page header cannot be read", ""},
    {"HeaderOfZeroes",
     [](FilterJob& j, const TempDir&) { Raw(j, Append(fixtures::RawRasterStream({}), Bytes(kHeaderBytes, 0))); }, 1,
     "ERROR: Page 1: the raster stream is damaged", ""},
    {"AbsurdSize",
     [](FilterJob& j, const TempDir&) {
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             // Both sides are 100000 pixels, with a matching 300000 bytes per line (100000 x 3),
             // so only the page size limit can reject it.
             h.cupsWidth = h.cupsHeight = 100000;
             h.cupsBytesPerLine = 300000;
         }));
     },
     1, "ERROR: Page 1: raster page of 100000 x 100000 pixels is too large", ""},
    {"HeightOverflowsTheBuffer",
     [](FilterJob& j, const TempDir&) {
         // A height of 4294967295 is the largest 32-bit value. Only the height changes, so rows
         // stay 192 bytes and the page is refused as too large.
         Raw(j, EditedHeader([](cups_page_header2_t& h) { h.cupsHeight = 0xFFFFFFFFu; }));
     },
     1, "ERROR: Page 1: raster page of 64 x 4294967295 pixels is too large", ""},
    {"RowSizeWrapsAround",
     [](FilterJob& j, const TempDir&) {
         // 0x40000001 pixels of 4 bytes: the row size wraps 32 bits to 4 bytes.
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             // 0x40000001 pixels x 4 bytes is 0x100000004, which is 4 in 32 bits. The 4 bytes per
             // line therefore look right unless the size is computed in 64 bits, where 4294967300
             // is expected, as the message shows.
             h.cupsWidth = 0x40000001u;
             h.cupsBitsPerPixel = 32;
             h.cupsColorSpace = CUPS_CSPACE_RGBA;
             h.cupsBytesPerLine = 4;
         }));
     },
     1, "ERROR: Page 1: 4 bytes per line do not match 1073741825 pixels of 32 bits (4294967300 expected)", ""},
    {"BytesPerLineOfAnotherWidth",
     [](FilterJob& j, const TempDir&) {
         // 1431655766 pixels x 3 bytes is 4294967298, which wraps to 2 in 32 bits. Either way it
         // does not match the 192 bytes per line left from the 64-pixel page.
         Raw(j, EditedHeader([](cups_page_header2_t& h) { h.cupsWidth = 0x55555556u; }));
     },
     1, "ERROR: Page 1: 192 bytes per line do not match 1431655766 pixels of 24 bits", ""},
    {"BitsPerPixel0",
     [](FilterJob& j, const TempDir&) { Raw(j, EditedHeader([](cups_page_header2_t& h) { h.cupsBitsPerPixel = 0; })); },
     1, "ERROR: Page 1: the raster stream is damaged", ""},
    {"BitsPerPixel2",
     [](FilterJob& j, const TempDir&) {
         // The bytes per line are consistent (64 x 2 / 8 = 16), so only the depth check rejects
         // it. The message lists the accepted depths.
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerPixel = 2;
             h.cupsBitsPerColor = 2;
             h.cupsColorSpace = CUPS_CSPACE_K;
             h.cupsBytesPerLine = 16;
         }));
     },
     1, "ERROR: Page 1: unsupported raster format, 2 bits per pixel (1, 4, 8, 24 or 32 expected)", ""},
    {"BitsPerPixel16",
     [](FilterJob& j, const TempDir&) {
         // 16-bit grey with a consistent 128 bytes per line (64 x 2), rejected as an unsupported
         // format.
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerPixel = 16;
             h.cupsBitsPerColor = 16;
             h.cupsColorSpace = CUPS_CSPACE_W;
             h.cupsBytesPerLine = 128;
         }));
     },
     1, "ERROR: Page 1: unsupported raster format, 16 bits per pixel", ""},
    {"BitsPerPixel48",
     [](FilterJob& j, const TempDir&) {
         // 48 bits per pixel with a consistent 384 bytes per line (64 x 6).
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerPixel = 48;
             h.cupsBitsPerColor = 16;
             h.cupsBytesPerLine = 384;
         }));
     },
     1, "ERROR: Page 1: unsupported raster format, 48 bits per pixel", ""},
    {"BitsPerPixel64",
     [](FilterJob& j, const TempDir&) {
         Raw(j, EditedHeader([](cups_page_header2_t& h) {
             // 64 bits per pixel with a consistent 512 bytes per line (64 x 8).
             h.cupsBitsPerPixel = 64;
             h.cupsBitsPerColor = 16;
             h.cupsColorSpace = CUPS_CSPACE_RGBA;
             h.cupsBytesPerLine = 512;
         }));
     },
     1, "ERROR: Page 1: unsupported raster format, 64 bits per pixel", ""},
    {"BytesPerLineTooSmall",
     [](FilterJob& j, const TempDir&) { Raw(j, EditedHeader([](cups_page_header2_t& h) { h.cupsBytesPerLine = 96; })); },
     1, "ERROR: Page 1: 96 bytes per line do not match 64 pixels of 24 bits (192 expected)", ""},
    {"AbsurdResolution",
     [](FilterJob& j, const TempDir&) {
         // 0x7FFFFFFF is the largest signed 32-bit value, used for both axes.
         Raw(j, EditedHeader([](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 0x7FFFFFFFu; }));
     },
     1, "ERROR: Page 1: unsupported resolution 2147483647 x 2147483647 dpi", ""},
    {"ResolutionBeyondAnyCanvas",
     [](FilterJob& j, const TempDir&) {
         // Far below the previous row's value, yet still refused, and reported with its number.
         Raw(j, EditedHeader([](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 30000000u; }));
     },
     1, "ERROR: Page 1: unsupported resolution 30000000 x 30000000 dpi", ""},
    {"EndsMidPage",
     [](FilterJob& j, const TempDir&) {
         // Halving the stream leaves the header whole and cuts the pixel rows, so the failure
         // comes from reading pixels.
         Bytes s = Stream({kPhoto});
         s.resize(s.size() / 2);
         Raw(j, s);
     },
     1, "ERROR: cupsRasterReadPixels error.", ""},
    {"EndsMidCard",
     [](FilterJob& j, const TempDir&) {
         // Duplex pages put both pages on one card. Cutting the last 1000 bytes breaks the back
         // page, and the empty summary shows that no half card is sent.
         j.ppd["DualSidePrinting"] = 1;
         fixtures::RasterPage p = kPhoto;
         p.duplex = true;
         Bytes s = Stream({p, p});
         s.resize(s.size() - 1000);  // in the back page's pixels
         Raw(j, s);
     },
     1, "ERROR: cupsRasterReadPixels error.", ""},
    {"EndsInTheNextHeader",
     [](FilterJob& j, const TempDir&) {
         // A complete first page, then 600 bytes of a second header: card 1 prints before page 2
         // fails.
         Raw(j, Append(Stream({kPhoto}), PageBytes(fixtures::RawPageFor(SmallPage()), 600)));
     },
     1, "ERROR: Page 2: the raster stream is damaged, its page header cannot be read", kOneCard},
    {"CorruptedPpd",
     [](FilterJob& j, const TempDir& tmp) {
         // A header line followed by control bytes and 0xFF, which the PPD cannot be opened with.
         fixtures::WriteFile(tmp.file("bad.ppd"), "*PPD-Adobe: \"4.3\"\n*OpenUI *Rbn: PickOne\n\x01\x02\xff *%%\n");
         j.ppdPath = tmp.file("bad.ppd");
     },
     1, "ERROR: The PPD file could not be opened.", ""},
    {"PpdCutBeforeTheModel",
     [](FilterJob& j, const TempDir& tmp) {
         // Cutting the text just before *cupsModelNumber leaves a PPD that opens but names no
         // model, so it reads as model 0.
         std::string text = fixtures::PpdText(fixtures::PpdSpec(170, {{"Rbn", 4}}));
         fixtures::WriteFile(tmp.file("cut.ppd"), text.substr(0, text.find("*cupsModelNumber")));
         j.ppdPath = tmp.file("cut.ppd");
     },
     1, "ERROR: Unsupported printer model 0 in the PPD", ""},
    {"MissingPpd", [](FilterJob& j, const TempDir& tmp) { j.ppdPath = tmp.file("none.ppd"); }, 1,
     "ERROR: The PPD file could not be opened.", ""},
    {"NoPpdVariable", [](FilterJob& j, const TempDir&) { j.ppdPath = ""; }, 1,
     "ERROR: The PPD file could not be opened.", ""},
    {"MissingRasterFile", [](FilterJob& j, const TempDir& tmp) { j.rasterPath = tmp.file("none.ras"); }, 1,
     "ERROR: Unable to open raster file", ""},
    {"RasterFileIsAFolder", [](FilterJob& j, const TempDir& tmp) { j.rasterPath = tmp.path(); }, 1,
     "ERROR: Unable to read the raster stream", ""},
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsWithTheJobFramesStatusAndAnErrorLine) {
    const HostileCase& c = GetParam();
    TempDir tmp;
    FilterJob job;
    job.pages = {kPhoto};
    // The time limit, timedOut and termSignal together check that damaged input neither hangs nor
    // crashes the binary.
    job.timeoutSeconds = 30;
    c.setup(job, tmp);
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_FALSE(r.run.timedOut);
    EXPECT_EQ(r.run.termSignal, 0);
    EXPECT_EQ(r.run.exitStatus, c.exitStatus) << r.run.err;
    EXPECT_NE(r.run.err.find(c.error), std::string::npos) << r.run.err;
    EXPECT_EQ(r.decodeError, "");
    EXPECT_EQ(r.summary, c.summary);
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- masks

// Bitmap file bytes: a 40-byte info header, then `table` and `pixels`;
// `offset` overrides the pixel data offset when not 0.
Bytes InfoBitmap(int32_t width, int32_t height, unsigned bpp, uint32_t colorsUsed, const Bytes& table,
                 const Bytes& pixels, uint32_t offset = 0) {
    // Sized once and filled in place: growing it with insert() trips a
    // false -Warray-bounds in GCC 12's optimised memcpy.
    Bytes b(54 + table.size() + pixels.size(), 0);
    // Writes v little-endian into n bytes at offset at, as bitmap headers store numbers.
    auto put = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // BMP layout: file size at 2, pixel data offset at 10, info header size at 14, width and
    // height at 18 and 22, planes at 26, bits per pixel at 28, colours used at 46. The 14-byte
    // file header plus the 40-byte info header make 54.
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(54 + table.size() + pixels.size()), 4);
    // A zero offset means right after the palette. A nonzero one is written as given, even past
    // the end of the file, as OffsetPastTheEnd uses.
    put(10, offset ? offset : static_cast<uint32_t>(54 + table.size()), 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, bpp, 2);
    put(46, colorsUsed, 4);
    // Fields not written, such as compression and resolution, stay zero from the constructor.
    std::copy(table.begin(), table.end(), b.begin() + 54);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54 + static_cast<std::ptrdiff_t>(table.size()));
    return b;
}

// Evenly spaced grey entries in BMP's blue, green, red, reserved order. 2 entries give 0 and 255,
// and 16 give steps of 17. Callers pass 2 or more, since entries - 1 is the divisor.
Bytes GrayTable(unsigned entries) {
    Bytes t;
    for (unsigned i = 0; i < entries; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
        t.insert(t.end(), {v, v, v, 0});
    }
    return t;
}

// Rows of `bpp`-bit palette indexes: black (0) on the left half, the
// highest index (white) on the right.
Bytes HalfBlack(unsigned width, unsigned height, unsigned bpp) {
    // Rows are padded to a multiple of 4 bytes: 37 pixels at 8 bits give 40 bytes, and 656 pixels
    // at 4 bits give 328.
    const unsigned pitch = (width * bpp + 31) / 32 * 4;
    Bytes p(static_cast<size_t>(pitch) * height, 0);
    // All index bits set: 255 at 8 bits, 15 at 4, 1 at 1, which is GrayTable's last and white
    // entry.
    const unsigned white = (1u << bpp) - 1;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = width / 2; x < width; ++x) {
            size_t bit = static_cast<size_t>(x) * bpp;
            uint8_t& byte = p[y * pitch + bit / 8];
            // Pixels are packed from the most significant bit. At 4 bits, x = 1 starts at bit 4,
            // so the shift is 8 - 4 - 4 = 0, the low nibble. With width 1, width / 2 is 0, so the
            // single pixel is white.
            byte |= static_cast<uint8_t>(white << (8 - bpp - bit % 8));
        }
    return p;
}

// A bitmap body that mask readers either reject, logging complaint, or load.
struct MaskVariant {
    const char* name;
    std::function<Bytes()> file;
    const char* complaint;  // the reader's log line; empty when the file loads
};

// The first four are rejected: a size over the limit, a palette shorter than colorsUsed claims, a
// pixel offset past the end, and pixels cut to a third. The last three load: a 4-bit file, one
// whose size differs from the 656 x 1016 the others use, and a single pixel.
const MaskVariant kMaskVariants[] = {
    {"HugeDimensions", [] { return InfoBitmap(60000, 60000, 8, 0, GrayTable(256), Bytes(64, 0)); },
     "bitmap: 60000 x 60000 at 8 bits exceeds the image size limit"},
    {"TruncatedPalette", [] { return InfoBitmap(656, 1016, 8, 256, GrayTable(16), HalfBlack(656, 1016, 8)); },
     "bitmap: palette of 256 entries, at most 16 expected"},
    {"OffsetPastTheEnd", [] { return InfoBitmap(656, 1016, 8, 0, GrayTable(256), Bytes(4096, 0), 0x7FFFFFF0u); },
     "bitmap: pixel data offset 2147483632"},
    {"TruncatedPixels",
     [] {
         Bytes px = HalfBlack(656, 1016, 8);
         px.resize(px.size() / 3);
         return InfoBitmap(656, 1016, 8, 0, GrayTable(256), px);
     },
     "bytes of pixels expected"},
    {"FourBit", [] { return InfoBitmap(656, 1016, 4, 0, GrayTable(16), HalfBlack(656, 1016, 4)); }, ""},
    {"WrongSize", [] { return InfoBitmap(37, 19, 8, 0, GrayTable(256), HalfBlack(37, 19, 8)); }, ""},
    {"OnePixel", [] { return InfoBitmap(1, 1, 1, 0, GrayTable(2), HalfBlack(1, 1, 1)); }, ""},
};

// A job that reads the named masks, between them every mask the ribbons read.
struct MaskReader {
    const char* name;
    int model;
    std::map<std::string, int> ppd;
    // File names written into the model's config folder, each filled with the variant's bytes.
    std::vector<const char*> masks;
    const char* last;     // the command that ends its card
    const char* missing;  // the error when the side cannot print without the mask; empty: it can
};

// Each row sets the PPD values that make its model read the listed masks. YMCKSI is the only row
// that cannot print its side without them, so it alone names an error.
const MaskReader kMaskReaders[] = {
    {"YMCKO", 170, {{"Rbn", 4}, {"DualSidePrinting", 1}, {"PrintType", 2}},
     {"kValid.bmp", "kValidR.bmp", "oValid.bmp", "oValidR.bmp", "eValid.bmp", "eValidR.bmp"}, "OutCard", ""},
    {"YMCFK", 170, {{"Rbn", 6}, {"DualSidePrinting", 1}}, {"fValid.bmp", "fValidR.bmp"}, "OutCard", ""},
    {"YMCKH", 170, {{"Rbn", 5}, {"DualSidePrinting", 1}}, {"hValid.bmp", "hValidR.bmp"}, "OutCard", ""},
    // The interval panel exists only where its mask does.
    {"YMCKSI", 170, {{"Rbn", 28}, {"DualSidePrinting", 1}},
     {"iValid.bmp", "iValidR.bmp", "sValid.bmp", "sValidR.bmp"}, "OutCard",
     "ERROR: No interval panel: "},
    {"YMCWK", 170, {{"Rbn", 32}, {"DualSidePrinting", 1}}, {"wValid.bmp", "wValidR.bmp"}, "OutCard", ""},
    {"RewritableBlack", 171, {{"Erase", 0}}, {"erasing_black.bmp"}, "RWCardOut", ""},
    {"RewritableWhite", 171, {{"Erase", 1}}, {"erasing_white.bmp"}, "RWCardOut", ""},
    {"RewritableISO", 171, {{"Erase", 2}}, {"erasing_ISO.bmp"}, "RWCardOut", ""},
    {"RewritableAFNOR", 171, {{"Erase", 3}}, {"erasing_AFNOR.bmp"}, "RWCardOut", ""},
    {"RewritableMagnetic", 171, {{"Erase", 4}}, {"erasing_Magnetic.bmp"}, "RWCardOut", ""},
    {"CombinedCustom", 190, {{"DualSidePrinting", 1}, {"Erase", 5}, {"EraseBack", 6}},
     {"erasing_custom.bmp", "erasing_custom_r.bmp"}, "OutCard", ""},
};

using MaskParam = std::tuple<MaskVariant, MaskReader>;

class HostileMask : public ::testing::TestWithParam<MaskParam> {};

// CMS is forced to 0 so no colour profile is read. A reader whose PPD has DualSidePrinting at any
// value gets two duplex photo pages, one card; otherwise it gets one page.
InProcessJob MaskJob(const MaskReader& reader) {
    InProcessJob job;
    job.model = reader.model;
    job.ppd = reader.ppd;
    job.ppd["CMS"] = 0;
    const bool duplex = reader.ppd.count("DualSidePrinting") != 0;
    for (int i = 0; i < (duplex ? 2 : 1); ++i) {
        fixtures::RasterPage p = fixtures::PhotoPage(reader.model);
        p.duplex = duplex;
        job.pages.push_back(p);
    }
    return job;
}

// The reader's job with none of its masks in the folder, run once per reader.
const InProcessResult& WithoutMasks(const MaskReader& reader) {
    // Cached by reader name for the whole test process, so each reader's run without masks happens
    // once for all seven variants. The returned reference stays valid because map entries do not
    // move when others are added.
    static std::map<std::string, InProcessResult> done;
    auto it = done.find(reader.name);
    if (it == done.end()) {
        JobHarness h;
        h.ConfigFolder(reader.model);
        it = done.emplace(reader.name, h.Run(MaskJob(reader))).first;
    }
    return it->second;
}

TEST_P(HostileMask, PrintsTheCardAsWithoutAReadableMask) {
    const MaskVariant& variant = std::get<0>(GetParam());
    const MaskReader& reader = std::get<1>(GetParam());
    JobHarness h;
    const std::string folder = h.ConfigFolder(reader.model);
    // One file body is written under every mask name the reader uses, so all its masks are bad or
    // all load.
    const Bytes file = variant.file();
    for (const char* mask : reader.masks)
        ASSERT_TRUE(fixtures::WriteFile(folder + mask, std::string(file.begin(), file.end())));

    InProcessResult r = h.Run(MaskJob(reader));
    const InProcessResult& none = WithoutMasks(reader);
    EXPECT_EQ(r.decodeError, "");
    // An empty complaint marks a variant that loads.
    const bool unreadable = *variant.complaint != '\0';
    if (unreadable) {
        EXPECT_TRUE(r.Logged(variant.complaint)) << variant.complaint;
        for (const char* mask : reader.masks)
            EXPECT_TRUE(r.Logged(std::string(mask) + " is not a readable image")) << mask;
        // Exactly the job without the masks: same result, same bytes.
        EXPECT_EQ(r.exitStatus, none.exitStatus) << r.errors;
        // Compared with == rather than EXPECT_EQ, so a mismatch prints the two summaries instead
        // of raw bytes.
        EXPECT_TRUE(r.out == none.out) << r.summary << "\n" << none.summary;
    } else {
        EXPECT_FALSE(r.Logged("is not a readable image")) << r.log;
    }
    // Only YMCKSI has a missing message, and it fails with that error when its masks are
    // unreadable. Every other pair goes on to the success checks.
    if (unreadable && *reader.missing) {
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.errors.find(reader.missing), std::string::npos) << r.errors;
        return;
    }
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors.find("ERROR: "), std::string::npos) << r.errors;
    const std::string last = reader.last;
    // The assertion guards substr, which would throw if the summary were shorter than last.
    ASSERT_GE(r.summary.size(), last.size()) << r.summary;
    EXPECT_EQ(r.summary.substr(r.summary.size() - last.size()), last) << r.summary;
}

void PrintTo(const MaskParam& p, std::ostream* os) {
    *os << std::get<0>(p).name << "_" << std::get<1>(p).name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileMask,
                         ::testing::Combine(::testing::ValuesIn(kMaskVariants), ::testing::ValuesIn(kMaskReaders)),
                         [](const auto& info) {
                             // Names such as TruncatedPalette_YMCKO: one test per variant and
                             // reader pair.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---------------------------------------------------------------- colour profiles

Bytes SrgbProfile() {
    // The profile is saved twice: first with a null buffer to learn its size, then into a buffer
    // of that size.
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes b(size);
    cmsSaveProfileToMem(p, b.data(), &size);
    cmsCloseProfile(p);
    return b;
}

Bytes GrayProfile() {
    // A valid grey profile. Used as the output profile it opens, but, as the GrayOutputProfile row
    // expects, the transform from sRGB cannot be created.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes b(size);
    cmsSaveProfileToMem(p, b.data(), &size);
    cmsCloseProfile(p);
    return b;
}

struct ProfileCase {
    const char* name;
    std::function<Bytes()> input;   // sRGB.icc
    std::function<Bytes()> output;  // cms.icc
    const char* error;  // the error line starts with this and names the profile at fault
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// The input profile is 300 bytes of 0xA5. The output profiles are an empty file, the first 200
// bytes of a valid sRGB profile, a profile with a huge tag count, and a grey profile.
const ProfileCase kProfiles[] = {
    {"GarbageInputProfile", [] { return Bytes(300, 0xA5); }, SrgbProfile, "OpenProfileFromFile"},
    {"EmptyOutputProfile", SrgbProfile, [] { return Bytes(); }, "OpenProfileFromFile"},
    {"TruncatedOutputProfile",
     [] { return SrgbProfile(); },
     [] {
         Bytes b = SrgbProfile();
         b.resize(200);
         return b;
     },
     "ERROR: OpenProfileFromFile "},
    {"TagTableBeyondTheEnd",
     SrgbProfile,
     [] {
         // The ICC tag count is a big-endian 32-bit number at byte 128. Setting its two high bytes
         // to 0x7F claims over two billion tags, far beyond the file.
         Bytes b = SrgbProfile();
         b[128] = b[129] = 0x7F;  // tag count
         return b;
     },
     "ERROR: OpenProfileFromFile "},
    {"GrayOutputProfile", SrgbProfile, GrayProfile, "cmsCreateTransform failed"},
};

class HostileProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(HostileProfile, PrintsWithoutTheTransformAndSaysWhy) {
    const ProfileCase& c = GetParam();
    JobHarness h;
    const std::string folder = h.ConfigFolder(170);
    const Bytes in = c.input(), out = c.output();
    fixtures::WriteFile(folder + "sRGB.icc", std::string(in.begin(), in.end()));
    fixtures::WriteFile(folder + "cms.icc", std::string(out.begin(), out.end()));
    InProcessJob job;
    // CMS 1 makes the job use sRGB.icc and cms.icc from the config folder.
    job.ppd["CMS"] = 1;
    job.pages = {fixtures::PhotoPage(170)};
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    // A bad profile never fails the job: the card prints exactly as kOneCard, with exit status 0.
    EXPECT_EQ(r.summary, kOneCard);
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    // The profile at fault is named: the input one, or the output one.
    const bool input = c.input().size() != SrgbProfile().size() || c.input() != SrgbProfile();
    if (r.errors.find("OpenProfileFromFile") != std::string::npos) {
        EXPECT_NE(r.errors.find(input ? "sRGB.icc failed" : "cms.icc failed"), std::string::npos)
            << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- printer replies

struct ReplyCase {
    const char* name;
    // Replaces the simulated printer's reply number `index`.
    std::function<std::vector<Bytes>(int index, const Bytes& reply)> filter;
    bool closed;
    int exitStatus;
    const char* error;  // expected among the error lines; empty: no error line at all
    const char* summary;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Status replies are the 40-byte ones. The rows use this to damage only the command replies.
bool IsStatus(const Bytes& reply) { return reply.size() == 40; }

// One card, with a status poll before it and one after it.
const char kBidiCard[] =
    "GetStatus FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort OutCard GetStatus";

// Reply numbers count every answer: 0 answers GetStatus, 1 FeedCard, 2 SetYMC and 3 D:Yellow. So
// ReplyTooLate stops after D:Yellow. A 3-byte status followed by silence times out after a second
// poll. Three garbage statuses then silence give four polls. With the back channel closed, only
// the first poll is sent.
const ReplyCase kReplies[] = {
    // Command replies are not interpreted: any bytes will do.
    {"GarbageCommandReplies",
     [](int, const Bytes& r) { return IsStatus(r) ? std::vector<Bytes>{r} : std::vector<Bytes>{Bytes(8, 0xEE)}; },
     false, 0, "", kBidiCard},
    {"OversizedCommandReplies",
     [](int, const Bytes& r) { return IsStatus(r) ? std::vector<Bytes>{r} : std::vector<Bytes>{Bytes(4000, 0x55)}; },
     false, 0, "", kBidiCard},
    {"EmptyCommandReply",
     [](int, const Bytes& r) { return IsStatus(r) ? std::vector<Bytes>{r} : std::vector<Bytes>{Bytes()}; }, false, 1,
     "ERROR: Unable to read the printer's reply", "GetStatus FeedCard"},
    {"ShortStatusThenSilence",
     [](int index, const Bytes& r) {
         return index == 0 ? std::vector<Bytes>{Bytes(r.begin(), r.begin() + 3)} : std::vector<Bytes>{};
     },
     false, 1, "ERROR: The printer did not answer within 0.2 seconds", "GetStatus GetStatus"},
    {"GarbageStatusThenSilence",
     [](int index, const Bytes&) { return index < 3 ? std::vector<Bytes>{Bytes(40, 0xC3)} : std::vector<Bytes>{}; },
     false, 1, "ERROR: The printer did not answer", "GetStatus GetStatus GetStatus GetStatus"},
    {"ReplyTooLate",
     [](int index, const Bytes& r) { return index == 3 ? std::vector<Bytes>{} : std::vector<Bytes>{r}; }, false, 1,
     "ERROR: The printer did not answer", "GetStatus FeedCard SetYMC D:Yellow"},
    {"ClosedBackChannel", nullptr, true, 1, "ERROR: Unable to read the printer's reply", "GetStatus"},
};

class HostileReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HostileReplies, EndTheJobWithoutHanging) {
    const ReplyCase& c = GetParam();
    JobHarness h;
    InProcessJob job;
    job.ppd["Bidi"] = 1;
    job.ppd["CMS"] = 0;
    job.bidi = true;
    job.pages = {fixtures::PhotoPage(170)};
    // May be null, as in ClosedBackChannel, where the channel is closed instead.
    job.replyFilter = c.filter;
    job.closeBackChannel = c.closed;
    InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.log;
    EXPECT_EQ(r.summary, c.summary);
    // An empty error means the job must leave no "ERROR: " line at all.
    if (*c.error) {
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
    } else {
        EXPECT_EQ(r.errors.find("ERROR: "), std::string::npos) << r.errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileReplies, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// The binary with a real back channel on descriptor 3 whose printer is gone.
TEST(HostileBackChannel, ClosedDescriptorFailsAtOnce) {
    TempDir tmp;
    FilterJob job;
    job.ppd["Bidi"] = 1;
    job.bidi = true;
    job.closeBackChannel = true;
    job.pages = {kPhoto};
    job.timeoutSeconds = 30;
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.err;
    // Well inside the 30-second limit, which shows the binary fails on the closed descriptor
    // rather than waiting for a reply.
    EXPECT_LT(r.run.seconds, 10);
    EXPECT_NE(r.run.err.find("ERROR: "), std::string::npos) << r.run.err;
    // Only the first status poll is sent before the job ends.
    EXPECT_EQ(r.summary, "GetStatus");
}

}  // namespace
