// Runs the built rastertovortan as CUPS does and decodes what it printed.
#ifndef VORTAN_TESTS_FILTERRUNNER_H
#define VORTAN_TESTS_FILTERRUNNER_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"
#include "sim/SimPrinter.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace fixtures {

struct FilterJob {
    int model = 170;
    std::map<std::string, int> ppd;  // option defaults written into the PPD
    std::string options;             // the options argument, e.g. "Rbn=10"
    std::vector<RasterPage> pages;
    bool rasterAsFile = true;        // 7 arguments; false: raster on standard input
    bool bidi = false;               // a simulated printer answers on descriptor 3
    std::vector<sim::StatusReply> statusScript;
    bool silentPrinter = false;
    bool closeStdoutEarly = false;
    double timeoutSeconds = 60;
    // Overrides for hostile runs: the raster file's bytes instead of `pages`;
    // the PPD variable instead of the PPD written (empty: no PPD variable);
    // the raster file argument instead of the file written.
    std::optional<std::vector<uint8_t>> rawRaster;
    std::optional<std::string> ppdPath;
    std::optional<std::string> rasterPath;
    bool closeBackChannel = false;  // with bidi: the printer's end closed at the start
    // With bidi: replaces each reply of the simulated printer (index counts
    // its replies from 0) by the messages returned; none leaves it unanswered.
    std::function<std::vector<std::vector<uint8_t>>(int index, const std::vector<uint8_t>& reply)>
        replyFilter;
    int stdinFd = -1;           // with rasterAsFile false: read this instead of the file
    long fileSizeLimit = -1;    // see RunOptions
    std::function<void(pid_t, double)> onTick;
    std::function<void(pid_t, const std::vector<uint8_t>&)> onOutput;
    std::function<void(pid_t, const std::string&)> onError;
};

struct FilterResult {
    RunResult run;
    std::vector<decoder::DecodedCommand> cmds;
    std::string decodeError;  // empty when the whole output decoded
    std::string summary;      // decoder::Summarize of cmds
    int replies = 0;          // replies the simulated printer sent
};

FilterResult RunFilter(const FilterJob& job, const TempDir& tmp);

// Full-size page of the model's family with colour and black in it.
RasterPage PhotoPage(int model, unsigned xdpi = 0);
RasterPage BlankPage(int model);
// Width and height of the family's standard page.
void StandardSize(int model, unsigned* width, unsigned* height, unsigned* dpi);

}  // namespace fixtures

#endif
