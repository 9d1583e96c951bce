// The bodies of the fuzz targets, shared by the libFuzzer binaries in this
// folder and by the regression test that replays the inputs they found.
//
// Filter input layout (RunFilter):
//   byte 0       model, an index into the eight model codes
//   byte 1       bit 0: two-sided; bit 1: Bidi, the replies taken from the input
//   byte 2       ribbon code (modulo 44)
//   byte 3       n: option pairs that follow (modulo 16)
//   2 x n bytes  option keyword (see OptionIndex), value 0..255
//   with Bidi:   byte r: replies that follow (modulo 16), then r times a
//                length byte (modulo 64) and that many reply bytes
//   the rest     the raster stream, handed to the filter as its raster file
#ifndef VORTAN_FUZZ_FUZZTARGETS_H
#define VORTAN_FUZZ_FUZZTARGETS_H

#include <cups/ppd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

extern const int kModels[8];
// The option byte that names `keyword` in a filter input; -1 for none.
int OptionIndex(const char* keyword);

struct FilterOutcome {
    int exitStatus = -1;
    std::vector<uint8_t> out;  // the command stream
    std::string errors;        // what the job frame echoed to standard error
};

// Everything a job needs outside the process, made once: a temporary folder
// with the PPDs of the eight models (each opened once and lent to the jobs),
// a configuration root with masks and profiles, and the log folder. While it
// lives the job frame's seams point there; the destructor puts them back.
// Limits of the fuzz build, lower than the product's so that one input cannot
// ask for hundreds of megabytes: a raster page's bytes, and the pixel block of
// any image (the largest the job makes itself is the 600 dpi colour card,
// 1324 x 2112 x 3 bytes).
constexpr uint64_t kFuzzPageBytes = 2u << 20;
constexpr float kFuzzImageBytes = 12u << 20;
// Bitmap files alone (the bitmap and mask targets): 256 KB of pixels, a
// 512 x 512 grey picture. The largest mask a ribbon reads is 656 x 1016 x 24
// bits, but a reader takes the same steps for any size, and at 2 MB the
// blocks a few bytes of RLE can ask for took most of each input's time.
constexpr float kFuzzBitmapBytes = 256u << 10;
// Masks alone (the mask target): 64 KB of pixels. Fitting costs a filter
// step per source row and panel column, so a few bytes of RLE asking for a
// thin mask tens of thousands of rows tall took 50-100 ms an input at 256 KB;
// the fitting takes the same steps (shrink, enlarge, both, palette or grey)
// at any size.
constexpr float kFuzzMaskBytes = 64u << 10;

class FilterSandbox {
public:
    // checkOnly: each page's header is checked and its rows read, nothing
    // more (the raster and option target); the job's log lines are kept in
    // memory instead of the log file.
    explicit FilterSandbox(bool checkOnly = false);
    ~FilterSandbox();
    FilterSandbox(const FilterSandbox&) = delete;
    FilterSandbox& operator=(const FilterSandbox&) = delete;

    // Runs one input through the whole filter. Aborts (a finding) when a
    // failed job says nothing on standard error, or when a job that
    // succeeded wrote a command stream that does not decode. The outcome
    // lives until the next run, which reuses its buffers.
    const FilterOutcome& Run(const uint8_t* data, size_t size);
    const std::string& Folder() const { return m_folder; }

private:
    struct PpdClose {
        void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
    };
    std::string m_folder;
    bool m_checkOnly;
    float m_imageLimit;
    std::unique_ptr<ppd_file_t, PpdClose> m_ppds[8];
    FilterOutcome m_outcome;
};

// The input as a bitmap file through xImage::Load; a picture that loads must
// survive a write and read back unchanged. True when it loaded.
bool RunBitmap(const uint8_t* data, size_t size);

// Mask fitting as the ribbons do it: bytes 0 and 1 give the panel's width and
// height (1..128, modulo 128), byte 2 bit 0 a retransfer ribbon (mask
// flipped), bit 1 the fill of the panel, bits 2-3 the radius of the cut; the
// rest is the mask file. It is loaded, turned upright, fitted to the panel,
// made grey and combined with a filled panel. True when the mask loaded.
bool RunMask(const uint8_t* data, size_t size);

// Lowers the image size limit for the life of the object.
class ImageLimit {
public:
    explicit ImageLimit(float bytes);
    ~ImageLimit();
    ImageLimit(const ImageLimit&) = delete;
    ImageLimit& operator=(const ImageLimit&) = delete;

private:
    float m_previous;
};

// The input as a printer command stream through decoder::DecodeStream, in the
// variant byte 0 picks (modulo 3) with the options of byte 1; the commands
// decoded are then listed, summarised and written as JSON. Returns the
// decoder's error, empty when the whole stream decoded.
std::string RunDecoder(const uint8_t* data, size_t size);

// Builds a filter input from its parts (the seed generator and the tests).
std::vector<uint8_t> FilterInput(int modelIndex, bool duplex, int ribbon,
                                 const std::vector<std::pair<int, int>>& options,
                                 const std::vector<uint8_t>& raster,
                                 const std::vector<std::vector<uint8_t>>* replies = nullptr);

}  // namespace fuzz

#endif
