/*
 * Creates the on-disk inputs of a filter run. These are a unique temporary folder removed with its
 * contents, PPD text with one numeric PickOne option per default, and CUPS raster files. HeaderFor
 * turns a RasterPage into a page header. WriteRaster writes that header and the page's samples
 * through libcups, while RawPageFor and RawRasterStream build the same kind of stream byte by byte
 * so that headers libcups would reject can be fed in. ReadFile and WriteFile are binary whole-file
 * helpers.
 */
#include "support/Fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fixtures {

// mkdtemp rewrites the trailing XXXXXX in place, hence the writable null-terminated copy. An unset
// or empty TMPDIR falls back to /tmp, and on failure m_path stays empty.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vortan-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) m_path = buf.data();
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

std::string PpdText(const PpdSpec& spec) {
    std::ostringstream out;
    out << "*PPD-Adobe: \"4.3\"\n"
           "*FormatVersion: \"4.3\"\n"
           "*FileVersion: \"1.0\"\n"
           "*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n"
           "*PCFileName: \"VTEST.PPD\"\n"
           "*Manufacturer: \"VORTAN\"\n"
           "*Product: \"(VORTAN Test)\"\n"
           "*ModelName: \"VORTAN Test\"\n"
           "*ShortNickName: \"VORTAN Test\"\n"
           "*NickName: \"VORTAN Test\"\n"
           "*PSVersion: \"(3010.000) 0\"\n"
           "*LanguageLevel: \"3\"\n"
           "*ColorDevice: True\n"
           "*DefaultColorSpace: RGB\n"
           "*cupsVersion: 2.4\n"
        << "*cupsModelNumber: " << spec.model << "\n"
        << "*cupsFilter: \"application/vnd.cups-raster 0 rastertovortan\"\n";
    // Each default becomes a PickOne option with choices 0..maxChoice. For example, {"Rbn", 10}
    // with maxChoice 255 writes 256 choice lines and *DefaultRbn: 10. The default is not checked
    // against that range, and extra text follows all options.
    for (const auto& [keyword, def] : spec.defaults) {
        out << "*OpenUI *" << keyword << "/" << keyword << ": PickOne\n";
        out << "*Default" << keyword << ": " << def << "\n";
        for (int v = 0; v <= spec.maxChoice; ++v)
            out << "*" << keyword << " " << v << "/" << v << ": \"" << v << "\"\n";
        out << "*CloseUI: *" << keyword << "\n";
    }
    out << spec.extra;
    return out.str();
}

std::string WritePpd(const std::string& path, const PpdSpec& spec) {
    if (!WriteFile(path, PpdText(spec))) return "";
    return path;
}

// Fields not set here stay zero from memset. PageSize is in points: 656 pixels at 300 dpi gives
// 656*72/300 = 157 after integer division, and a dpi of 0 counts as 1 so nothing divides by zero.
cups_page_header2_t HeaderFor(const RasterPage& page) {
    cups_page_header2_t h;
    memset(&h, 0, sizeof(h));
    h.HWResolution[0] = page.xdpi;
    h.HWResolution[1] = page.ydpi;
    h.Duplex = page.duplex ? CUPS_TRUE : CUPS_FALSE;
    h.NumCopies = 1;
    h.cupsWidth = page.width;
    h.cupsHeight = page.height;
    h.PageSize[0] = page.width * 72 / (page.xdpi ? page.xdpi : 1);
    h.PageSize[1] = page.height * 72 / (page.ydpi ? page.ydpi : 1);
    h.cupsBitsPerPixel = page.bitsPerPixel;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    // Bits per pixel choose the colour space; any value other than 1, 4, 8 or 32 is written as
    // 8-bit RGB.
    switch (page.bitsPerPixel) {
    case 1:
        h.cupsBitsPerColor = 1;
        h.cupsColorSpace = CUPS_CSPACE_K;
        break;
    case 4:
        h.cupsBitsPerColor = 4;
        h.cupsColorSpace = CUPS_CSPACE_W;
        break;
    case 8:
        h.cupsBitsPerColor = 8;
        h.cupsColorSpace = CUPS_CSPACE_W;
        break;
    case 32:
        h.cupsBitsPerColor = 8;
        h.cupsColorSpace = CUPS_CSPACE_RGBA;
        break;
    default:
        h.cupsBitsPerColor = 8;
        h.cupsColorSpace = CUPS_CSPACE_RGB;
        break;
    }
    // Bytes per line round up; a 1-bit page 656 wide gives (656+7)/8 = 82.
    h.cupsBytesPerLine = (page.width * page.bitsPerPixel + 7) / 8;
    // Gives 3 colours for 24 bits, 4 for 32, and 1 for anything below 24.
    h.cupsNumColors = page.bitsPerPixel >= 24 ? page.bitsPerPixel / 8 : 1;
    strcpy(h.MediaClass, "");
    return h;
}

// Stops at the first failed header or row write and returns false. Once open succeeds, the raster
// and the descriptor are closed on every path.
bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = ras != nullptr;
    for (const RasterPage& page : pages) {
        if (!ok) break;
        cups_page_header2_t h = HeaderFor(page);
        ok = cupsRasterWriteHeader2(ras, &h) != 0;
        // Rows start white, so a page without a pixel function is all 0xff. The 1- and 4-bit rows
        // are cleared and rebuilt each line, while deeper rows overwrite every byte.
        std::vector<unsigned char> row(h.cupsBytesPerLine, 0xff);
        unsigned channels = page.bitsPerPixel >= 8 ? page.bitsPerPixel / 8 : 1;
        for (unsigned y = 0; ok && y < page.height; ++y) {
            if (page.pixel) {
                // Any non-zero sample sets a bit, with the most significant bit for the leftmost
                // pixel; for example, x=9 sets 0x40 in byte 1.
                if (page.bitsPerPixel == 1) {
                    std::fill(row.begin(), row.end(), 0);
                    for (unsigned x = 0; x < page.width; ++x)
                        if (page.pixel(x, y, 0)) row[x / 8] |= 0x80 >> (x % 8);
                } else if (page.bitsPerPixel == 4) {
                    // The sample's high nibble; the leftmost pixel in the high half.
                    std::fill(row.begin(), row.end(), 0);
                    for (unsigned x = 0; x < page.width; ++x)
                        row[x / 2] |= static_cast<unsigned char>((page.pixel(x, y, 0) >> 4) << (x % 2 ? 0 : 4));
                } else {
                    for (unsigned x = 0; x < page.width; ++x)
                        for (unsigned c = 0; c < channels; ++c)
                            row[x * channels + c] = page.pixel(x, y, c);
                }
            }
            ok = cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    return ok;
}

// The sync word goes in host byte order and each header as raw struct bytes. Pixel bytes are
// appended without checking them against the header, so a page may carry any length.
std::vector<uint8_t> RawRasterStream(const std::vector<RawPage>& pages) {
    static_assert(sizeof(cups_page_header2_t) == 1796, "libcups' page header is 1796 bytes");
    std::vector<uint8_t> out(4);
    const uint32_t sync = CUPS_RASTER_SYNC;
    memcpy(out.data(), &sync, 4);
    for (const RawPage& page : pages) {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(&page.header);
        out.insert(out.end(), h, h + sizeof page.header);
        out.insert(out.end(), page.pixels.begin(), page.pixels.end());
    }
    return out;
}

RawPage RawPageFor(const RasterPage& page) {
    RawPage raw;
    raw.header = HeaderFor(page);
    // The pixel bytes total bytes per line times height; a 24-bit page 656 wide gives 1968 bytes
    // per row times 1016 rows.
    raw.pixels.assign(static_cast<size_t>(raw.header.cupsBytesPerLine) * raw.header.cupsHeight, 0x80);
    return raw;
}

// A file that cannot be opened yields an empty string, as nothing is read.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The result is the stream's state after writing, so a file that could not be opened or written
// returns false.
bool WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

}  // namespace fixtures
