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
    std::string log;           // the log file
};

// Everything a job needs outside the process, made once: a temporary folder
// with the PPDs of the eight models, a configuration root with masks and
// profiles, and the log folder. While it lives the job frame's seams point
// there; the destructor puts them back.
class FilterSandbox {
public:
    FilterSandbox();
    ~FilterSandbox();
    FilterSandbox(const FilterSandbox&) = delete;
    FilterSandbox& operator=(const FilterSandbox&) = delete;

    // Runs one input through the whole filter. Aborts (a finding) when a
    // failed job says nothing on standard error, or when a job that
    // succeeded wrote a command stream that does not decode.
    FilterOutcome Run(const uint8_t* data, size_t size);
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

// The input as a bitmap file through xImage::Load; a picture that loads must
// survive a write and read back unchanged. True when it loaded.
bool RunBitmap(const uint8_t* data, size_t size);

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
