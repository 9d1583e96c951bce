/*
 * Renders a PDF or PostScript job to a CUPS raster file with a separate Ghostscript process sized
 * to the model's card, then replays that raster through the driver's StartJob, StartPage,
 * WriteLine, EndPage and EndJob calls once per copy. RunGhostscript forks and polls the child so
 * that cancelling the job or the time limit can stop it. CountPages reads the finished raster once
 * to set the job's impressions before printing starts. The raster lives in a mkstemp file in
 * PAPPL's temp folder and is unlinked before RenderDocument returns. Failures set a
 * document-format reason unless the job was cancelled.
 */
#include "app/DocumentFilter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CardDriver.h"
#include "app/Models.h"

namespace app {

namespace {

// Ghostscript gets this long for a card document before it is stopped.
const int kRenderSeconds = 120;

// Owns one open raster file: the destructor closes the raster stream before the descriptor it
// reads from, so each early return in the readers releases both.
struct RasterFile {
    int fd = -1;
    cups_raster_t* raster = nullptr;
    ~RasterFile() {
        if (raster) cupsRasterClose(raster);
        if (fd >= 0) close(fd);
    }
};

// Runs Ghostscript without a shell, in its safe mode, and waits for it,
// stopping it when the job is cancelled or it runs too long.
bool RunGhostscript(pappl_job_t* job, const std::vector<std::string>& args) {
    // execvp wants a null-terminated array of char pointers; they point into args, which stays
    // alive until the call returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The child's standard streams go to /dev/null so Ghostscript's messages never reach the
        // service's own output.
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        // Reached only when exec fails; _exit skips atexit handlers and stdio buffers copied by
        // fork, and status 127 counts as failure below.
        _exit(127);
    }
    int status = 0;
    // Polls every 100 ms and counts tenths of a second, so the child is killed once tenth passes
    // 1200 (about 120 seconds) or as soon as the job is cancelled.
    for (int tenth = 0;; ++tenth) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        if (papplJobIsCanceled(job) || tenth > kRenderSeconds * 10) {
            if (!papplJobIsCanceled(job))
                papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript took longer than %d seconds",
                            kRenderSeconds);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        usleep(100000);
    }
    // Only a normal exit with status 0 is success; death by a signal is failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Pages of a rendered raster, so that the job shows its impressions from
// the start as it does for a raster document.
int CountPages(const char* path) {
    RasterFile file;
    file.fd = open(path, O_RDONLY | O_CLOEXEC);
    file.raster = file.fd >= 0 ? cupsRasterOpen(file.fd, CUPS_RASTER_READ) : nullptr;
    if (!file.raster) return 0;
    int pages = 0;
    cups_page_header2_t header;
    std::vector<unsigned char> line;
    // Each page's pixels must be read to reach the next header; a short read ends the count with
    // the pages finished so far, and a file that cannot be opened counts 0.
    while (cupsRasterReadHeader2(file.raster, &header)) {
        line.resize(header.cupsBytesPerLine);
        for (unsigned y = 0; y < header.cupsHeight; ++y)
            if (cupsRasterReadPixels(file.raster, line.data(), header.cupsBytesPerLine) == 0) return pages;
        ++pages;
    }
    return pages;
}

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void*) {
    const Model* model = PrinterModel(papplJobGetPrinter(job));
    const char* document = papplJobGetFilename(job);
    // A job cancelled before its document came has nothing to render.
    if (!model || !document) return false;
    // The third argument asks for colour, so FAMILY_SABLE models get options without it.
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, model->family != FAMILY_SABLE);
    if (!options) return false;
    // A resolution of 0 in the options falls back to the model's dpi on that axis.
    const int xdpi = options->printer_resolution[0] > 0 ? options->printer_resolution[0] : model->resolution;
    const int ydpi = options->printer_resolution[1] > 0 ? options->printer_resolution[1] : model->resolution;
    // The card canvas in whole pixels, given to Ghostscript in points.
    const int width = model->media.width * xdpi / 2540;
    const int height = model->media.length * ydpi / 2540;
    char points[64], resolution[64];
    snprintf(points, sizeof points, "%.4f", width * 72.0 / xdpi);
    const std::string widthPoints = points;
    snprintf(points, sizeof points, "%.4f", height * 72.0 / ydpi);
    const std::string heightPoints = points;
    snprintf(resolution, sizeof resolution, "-r%dx%d", xdpi, ydpi);

    char rasterPath[1024];
    // mkstemp replaces the six X's and creates the file with mode 0600; the descriptor is closed
    // at once because Ghostscript opens the path itself.
    snprintf(rasterPath, sizeof rasterPath, "%s/vortan-%d-XXXXXX", papplGetTempDir(), papplJobGetID(job));
    int tmp = mkstemp(rasterPath);
    if (tmp < 0) {
        papplJobDeletePrintOptions(options);
        return false;
    }
    close(tmp);
    // "--" makes Ghostscript take the next argument as the file to run even if it begins with a
    // dash; FIXEDMEDIA and the fit-page switches scale every page onto the card canvas.
    const std::vector<std::string> args = {
        "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=cups", "-dcupsColorSpace=1",
        "-dcupsBitsPerColor=8", resolution, "-dDEVICEWIDTHPOINTS=" + widthPoints,
        "-dDEVICEHEIGHTPOINTS=" + heightPoints, "-dFIXEDMEDIA", "-dPDFFitPage", "-dFitPage",
        std::string("-sOutputFile=") + rasterPath, "--", document};
    bool ok = RunGhostscript(job, args);
    // rendered keeps Ghostscript's outcome apart from ok, which from here on also tracks the
    // raster reads and the driver calls.
    const bool rendered = ok;
    if (!ok && !papplJobIsCanceled(job)) {
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplJobSetMessage(job, "The document could not be rendered");
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript could not render the document");
    }

    // Every copy reads the rendered pages again.
    const int copies = options->copies > 0 ? options->copies : 1;
    // Example: 2 rendered pages and 3 copies set 6 impressions.
    if (ok) papplJobSetImpressions(job, CountPages(rasterPath) * copies);
    bool started = false;
    for (int copy = 0; ok && copy < copies; ++copy) {
        RasterFile file;
        file.fd = open(rasterPath, O_RDONLY | O_CLOEXEC);
        file.raster = file.fd >= 0 ? cupsRasterOpen(file.fd, CUPS_RASTER_READ) : nullptr;
        if (!file.raster) {
            ok = false;
            break;
        }
        cups_page_header2_t header;
        unsigned page = 0;
        std::vector<unsigned char> line;
        while (ok && cupsRasterReadHeader2(file.raster, &header)) {
            // The driver's job is started at the first page header only, so an empty raster never
            // reaches StartJob; started also decides whether EndJob runs.
            if (!started) {
                if (!StartJob(job, options, device)) {
                    ok = false;
                    break;
                }
                started = true;
            }
            // StartPage and WriteLine read the page geometry from options->header, so it is set
            // before each page.
            options->header = header;
            if (!StartPage(job, options, device, page)) {
                ok = false;
                break;
            }
            line.assign(header.cupsBytesPerLine, 0);
            for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
                if (cupsRasterReadPixels(file.raster, line.data(), header.cupsBytesPerLine) == 0 ||
                    !WriteLine(job, options, device, y, line.data()))
                    ok = false;
            }
            // EndPage runs even after a failed line so the page is closed; ok stays true only if
            // both succeeded.
            ok = EndPage(job, options, device, page) && ok;
            if (ok) papplJobSetImpressionsCompleted(job, 1);
            ++page;
        }
    }
    if (started) ok = EndJob(job, options, device) && ok;
    // Ghostscript ends well on some documents that are not what they claim
    // to be, having rendered nothing.
    if (rendered && !started && !papplJobIsCanceled(job)) {
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplJobSetMessage(job, "The document could not be rendered");
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript rendered no pages");
        ok = false;
    }
    // Runs on every path after mkstemp succeeded.
    unlink(rasterPath);
    papplJobDeletePrintOptions(options);
    // A cancelled job stays cancelled rather than aborted.
    return ok || papplJobIsCanceled(job);
}

}  // namespace app
