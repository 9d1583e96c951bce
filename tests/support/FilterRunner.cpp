/*
 * Runs the filter binary on a job described by FilterJob. RunFilter writes the PPD and raster into
 * the temporary folder, or takes the job's override bytes and paths, and builds CUPS-style
 * arguments and environment. For a bidirectional job it hands the filter one end of a packet
 * socket pair and feeds each new stretch of output to a simulated printer, writing its replies
 * back. Afterwards the captured output is decoded into commands and summarised. The page helpers
 * give each model family's standard size and sample pages.
 */
#include "support/FilterRunner.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "Job/JobDefs.h"

namespace fixtures {

// Any family other than FAMILY_CORVO and FAMILY_SABLE gets 656x1016 at 300 dpi.
void StandardSize(int model, unsigned* width, unsigned* height, unsigned* dpi) {
    switch (FamilyOf(model)) {
    case FAMILY_CORVO:
        *width = 1324, *height = 2112, *dpi = 600;
        break;
    case FAMILY_SABLE:
        *width = 648, *height = 1016, *dpi = 300;
        break;
    default:
        *width = 656, *height = 1016, *dpi = 300;
        break;
    }
}

RasterPage PhotoPage(int model, unsigned) {
    RasterPage page;
    StandardSize(model, &page.width, &page.height, &page.xdpi);
    page.ydpi = page.xdpi;
    unsigned w = page.width, h = page.height;
    // A colour gradient in the upper half, a black bar across the lower half.
    page.pixel = [w, h](unsigned x, unsigned y, unsigned c) -> uint8_t {
        if (y > h * 5 / 8 && y < h * 6 / 8 && x > w / 8 && x < w * 7 / 8) return 0;
        if (y < h / 2) {
            switch (c) {
            case 0: return static_cast<uint8_t>(255 * x / w);
            case 1: return static_cast<uint8_t>(255 * y / h);
            default: return 160;
            }
        }
        return 255;
    };
    return page;
}

// With no pixel function, WriteRaster leaves every row at its initial 0xff, so the page is white.
RasterPage BlankPage(int model) {
    RasterPage page;
    StandardSize(model, &page.width, &page.height, &page.xdpi);
    page.ydpi = page.xdpi;
    return page;
}

FilterResult RunFilter(const FilterJob& job, const TempDir& tmp) {
    FilterResult result;
    PpdSpec spec(job.model, job.ppd);
    std::string ppd = WritePpd(tmp.file("job.ppd"), spec);
    std::string raster = tmp.file("job.ras");
    // A fixture that could not be written must fail the test, never pass a
    // row that expects the job to fail.
    const bool written = job.rawRaster
                             ? WriteFile(raster, std::string(job.rawRaster->begin(), job.rawRaster->end()))
                             : WriteRaster(raster, job.pages);
    if (ppd.empty() || !written) {
        ADD_FAILURE() << "the job's fixtures could not be written in " << tmp.path();
        return result;
    }
    // The override changes only the path given to the filter; the fixture file was still written
    // and checked above.
    if (job.rasterPath) raster = *job.rasterPath;

    RunOptions run;
    // CUPS filter argument order is program, job id, user, title, copies and options, then the
    // optional file name.
    run.args = {VORTAN_FILTER_BIN, "42", "user", "title", "1", job.options};
    if (job.rasterAsFile)
        run.args.push_back(raster);
    else
        run.stdinFile = raster;
    // An empty override leaves the PPD variable unset, since the check below skips empty text.
    if (job.ppdPath) ppd = *job.ppdPath;
    if (!ppd.empty()) run.env["PPD"] = ppd;
    run.closeStdoutEarly = job.closeStdoutEarly;
    run.timeoutSeconds = job.timeoutSeconds;
    run.onError = job.onError;
    run.onTick = job.onTick;
    // The job's descriptor replaces the file only when the raster comes on standard input.
    run.stdinFd = job.rasterAsFile ? -1 : job.stdinFd;
    run.fileSizeLimit = job.fileSizeLimit;

    sim::SimPrinter printer;
    printer.ScriptStatus(job.statusScript);
    printer.SetSilent(job.silentPrinter);
    int sv[2] = {-1, -1};
    size_t fed = 0;
    int replyIndex = 0;
    if (job.bidi) {
        // One reply per message, as a printer's back channel delivers them.
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
        // The filter gets sv[1], and the test keeps sv[0] to write replies. When closeBackChannel
        // is set, sv[0] is closed at once and set to -1, which also stops all feeding below.
        run.backChannelFd = sv[1];
        if (job.closeBackChannel) {
            close(sv[0]);
            sv[0] = -1;
        }
    }
    // out holds all output so far, and fed marks how much the simulated printer has already seen,
    // so only new bytes are fed. replyFilter may turn each reply into zero or more messages, and
    // each is written as its own packet.
    run.onOutput = [&](pid_t pid, const std::vector<uint8_t>& out) {
        if (job.bidi && sv[0] >= 0) {
            for (const auto& reply : printer.Feed(out.data() + fed, out.size() - fed)) {
                std::vector<std::vector<uint8_t>> sent{reply};
                if (job.replyFilter) sent = job.replyFilter(replyIndex++, reply);
                for (const auto& r : sent) (void)!write(sv[0], r.data(), r.size());
            }
            fed = out.size();
        }
        if (job.onOutput) job.onOutput(pid, out);
    };
    result.run = Run(run);
    // Both ends are closed only after Run returns; the reply count comes from the simulated
    // printer.
    if (job.bidi) {
        if (sv[0] >= 0) close(sv[0]);
        close(sv[1]);
        result.replies = printer.RepliesSent();
    }

    // A failed decode always leaves decodeError non-empty, so a test can tell it from a complete
    // decode.
    if (!decoder::DecodeStream(result.run.out, decoder::Variant::Auto, {}, &result.cmds,
                               &result.decodeError))
        result.decodeError = result.decodeError.empty() ? "decode failed" : result.decodeError;
    result.summary = decoder::Summarize(result.cmds);
    return result;
}

}  // namespace fixtures
