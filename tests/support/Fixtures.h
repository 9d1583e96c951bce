// Fixtures made at run time: temporary folders, PPDs written as text and
// CUPS raster streams written through libcups' own raster writer.
#ifndef VORTAN_TESTS_FIXTURES_H
#define VORTAN_TESTS_FIXTURES_H

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

// A folder below $TMPDIR (or /tmp) removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Options of a PPD: keyword -> default code. Every option gets the choices
// 0..maxChoice (names equal to their code, as the driver's PPDs have them).
struct PpdSpec {
    PpdSpec(int m = 170, std::map<std::string, int> d = {}) : model(m), defaults(std::move(d)) {}
    int model = 170;
    std::map<std::string, int> defaults;
    int maxChoice = 255;
    // Raw text appended verbatim (for odd choices such as a non-numeric code).
    std::string extra;
};

std::string PpdText(const PpdSpec& spec);
// Returns the path, or an empty string when the file could not be written.
std::string WritePpd(const std::string& path, const PpdSpec& spec);

// One raster page. `pixel(x, y, channel)` gives each sample; the default is white.
struct RasterPage {
    unsigned width = 656;
    unsigned height = 1016;
    unsigned bitsPerPixel = 24;  // 1, 4, 8, 24 or 32 (the colour space follows)
    unsigned xdpi = 300, ydpi = 300;
    bool duplex = false;
    std::function<uint8_t(unsigned x, unsigned y, unsigned c)> pixel;
};

// Writes pages through cupsRasterOpen(CUPS_RASTER_WRITE); returns false on failure.
bool WriteRaster(const std::string& path, const std::vector<RasterPage>& pages);
// The raster header libcups would write for `page`.
cups_page_header2_t HeaderFor(const RasterPage& page);

// A raster stream written byte by byte, for headers libcups' writer refuses:
// the sync word of an uncompressed version 3 stream ("RaS3") in this
// machine's byte order, then per page the 1796-byte header and its bytes.
struct RawPage {
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;
};
std::vector<uint8_t> RawRasterStream(const std::vector<RawPage>& pages);
// The header of `page` with `pixels` of the right length (every byte 0x80).
RawPage RawPageFor(const RasterPage& page);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);

}  // namespace fixtures

#endif
