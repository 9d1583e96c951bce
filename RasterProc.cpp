/*
 * Runs the raster filter for one job. A single instance reads the command-line arguments, opens
 * the raster stream from the file argument or standard input, opens the PPD and marks the job
 * options. It then loops: read a page header, build the page image, and hand it to m_job through
 * StartPage, PageProc and EndPage. EndDoc finishes the job and releases the PPD, raster and file.
 * Failures mark the job failed unless it was cancelled, and error lines are echoed on standard
 * error for CUPS. The Seams hooks can replace sleeping, the PPD, log handling and page processing.
 */
#include "RasterProc.h"

#include <fcntl.h>
#include <lzo/lzoconf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/LogFolder.h"
#include "Log/log4z.h"

namespace {

const char kLog[] = "RasterProc";
const char kLogName[] = "cp";
void DefaultSleep(unsigned seconds) { sleep(seconds); }

}  // namespace

cancel_flag_t* RasterProc::s_Cancel = nullptr;
RasterProc* RasterProc::s_instance = nullptr;

// A single function-local Seams is shared by all callers. The constructor copies its hooks into
// m_job, so changes must come before CreateInstance.
RasterProc::Seams& RasterProc::TestSeams() {
    static Seams seams;
    return seams;
}

// Only the first call builds the instance; later calls return it and ignore their arguments,
// cancel included. The flag is stored before construction because the constructor passes s_Cancel
// to m_job.
RasterProc* RasterProc::CreateInstance(int argc, char** argv, cancel_flag_t* cancel) {
    if (!s_instance) {
        s_Cancel = cancel;
        StatusHandler::s_Cancel = cancel;
        s_instance = new RasterProc(argc, argv);
    }
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv)
    : m_argc(argc), m_argv(argv), m_job(s_Cancel, this) {
    memset(&m_header, 0, sizeof(m_header));
    const Seams& seams = TestSeams();
    m_job.SetHooks({seams.pause, seams.statusSleep, seams.setupCmdHandler, seams.maxPageBytes});

    // The 022 mask keeps the new log file from being writable by group or others. The old mask is
    // restored once logging is set up.
    mode_t oldMask = umask(022);
    ResetLogFile(seams.logFolder, std::string(kLogName) + ".log");  // empties the previous job's log
    ILog4zManager* log = ILog4zManager::getInstance();
    log->setLoggerPath(LOG4Z_MAIN_LOGGER_ID, seams.logFolder.c_str());
    log->setLoggerName(LOG4Z_MAIN_LOGGER_ID, kLogName);
    log->setErrorEcho(stderr);
    // When the seams keep the log, the start here and the stop in the destructor are both skipped.
    if (!seams.logKept) log->start();
    umask(oldMask);

    if (lzo_init() != LZO_E_OK) LOGD(kLog, "lzo init failed!");
}

RasterProc::~RasterProc() {
    s_instance = nullptr;
    if (!TestSeams().logKept) ILog4zManager::getInstance()->stop();
    ILog4zManager::getInstance()->setErrorEcho(nullptr);
}

// CUPS reads "INFO:" lines as status text and "PAGE: n 1" as one copy of page n printed.
void RasterProc::CardStarted(int card) { fprintf(stderr, "INFO: Printing card %d\n", card); }

void RasterProc::CardPrinted(int card) { fprintf(stderr, "PAGE: %d 1\n", card); }

void RasterProc::Pause(unsigned seconds) {
    const Seams& seams = TestSeams();
    if (seams.pause)
        seams.pause(seconds);
    else
        DefaultSleep(seconds);
}

bool RasterProc::Process() {
    bool goOn = StartDoc();
    // A failed StartDoc that is not a cancel marks the job failed. EndDoc still runs to release
    // whatever was opened.
    if (!goOn && !Cancelled()) m_job.SetFailed();
    // The loop ends on failure, on cancel, without a raster, or when no further header can be
    // read.
    while (goOn && !Cancelled() && m_pRaster && ReadPageHeader()) {
        if (!StartPage()) break;
        goOn = PageProc();
        // A failed page cancels the rest of the job. SetFailed is skipped once cancelled, so a
        // user's cancel is not reported as a failure.
        if (!goOn) {
            if (!Cancelled()) m_job.SetFailed();
            m_job.Cancel();
        }
        if (!EndPage()) {
            if (!Cancelled()) m_job.SetFailed();
            m_job.Cancel();
        }
        LOGD(kLog, "******************************Finished page %d ******************************",
             m_job.Page());
    }
    bool result = EndDoc();
    LOGD(kLog, "EndDoc out and finish job");
    // True only when EndDoc succeeded and no step marked the job failed.
    return result && !m_job.Failed();
}

bool RasterProc::StartDoc() {
    LOGD(kLog, "StartDoc method in.");
    // Unbuffered, each echoed error or status line reaches CUPS at once.
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (!CheckArgc() || !OpenPageStream() || !GetPPD()) return false;
    // CUPS passes the options in argv[5] and the job id in argv[1].
    InitializeSetting(m_argv[5]);
    return m_job.Start(PpdOptionSource(m_pPpd), m_argv[1], nullptr);
}

bool RasterProc::CheckArgc() {
    // With the program name, the five CUPS arguments give 6, and the optional file makes 7.
    if (m_argc == 6 || m_argc == 7) return true;
    LOGE(kLog, "rastertovortan job-id user title copies options [file]");
    return false;
}

bool RasterProc::OpenPageStream() {
    if (m_argc == 7) {
        m_fd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            // The descriptor falls back to 0 so that EndDoc, which skips 0, closes nothing.
            m_fd = 0;
            LOGE(kLog, "ERROR: Unable to open raster file");
            Pause(1);
            return false;
        }
    } else {
        m_fd = 0;
    }
    m_pRaster = cupsRasterOpenIO(ReadStream, this, CUPS_RASTER_READ);
    if (!m_pRaster) {
        LOGD(kLog, "cupsRasterOpen failed.");
        // CUPS must learn why nothing printed (the error lines are echoed to it).
        if (!Cancelled()) LOGE(kLog, "Unable to read the raster stream");
        return false;
    }
    return true;
}

// libcups reads the raster through here, so that the page loop can tell the
// end of the stream from a page header libcups refused or that was cut off.
// SIGTERM interrupts a read that waits for more input.
ssize_t RasterProc::ReadStream(void* ctx, unsigned char* buffer, size_t length) {
    RasterProc* self = static_cast<RasterProc*>(ctx);
    for (;;) {
        ssize_t n = read(self->m_fd, buffer, length);
        if (n > 0) self->m_streamBytes += static_cast<unsigned long long>(n);
        if (n == 0) self->m_streamEnded = true;
        if (n >= 0) return n;
        // An interrupted read is retried unless the job was cancelled; then -1 ends the read.
        if (errno != EINTR || self->Cancelled()) return -1;
    }
}

// A header read that fails without taking a byte from a stream that has
// ended is the end of the job; anything else is a damaged stream.
bool RasterProc::ReadPageHeader() {
    const unsigned long long before = m_streamBytes;
    if (cupsRasterReadHeader2(m_pRaster, &m_header)) return true;
    // Example: the stream has ended and the failed read took no bytes, so this is a clean end. A
    // header cut off midway, or a refusal while input remains, marks the job failed.
    if (!Cancelled() && (m_streamBytes != before || !m_streamEnded)) {
        LOGE(kLog, "Page %d: the raster stream is damaged, its page header cannot be read",
             m_job.Page() + 1);
        m_job.SetFailed();
    }
    return false;
}

bool RasterProc::GetPPD() {
    if (TestSeams().ppd) {
        m_pPpd = TestSeams().ppd;
        // A lent PPD is not closed by EndDoc.
        m_ppdLent = true;
        return true;
    }
    const char* path = getenv("PPD");
    m_pPpd = path ? ppdOpenFile(path) : nullptr;
    if (!m_pPpd) {
        LOGE(kLog, "The PPD file could not be opened.");
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        LOGD(kLog, "%s on line %d.", ppdErrorString(status), line);
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(const char* options) {
    LOGD(kLog, "InitializeSetting method in.");
    ppdMarkDefaults(m_pPpd);
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    if (count > 0) {
        // Parsed options are marked over the PPD defaults and freed only when there were any.
        cupsMarkOptions(m_pPpd, count, parsed);
        cupsFreeOptions(count, parsed);
    }
}

bool RasterProc::StartPage() { return m_job.StartPage(m_header); }

bool RasterProc::PageProc() {
    LOGD(kLog, "PageProc method in.");
    if (TestSeams().checkOnly) {
        // Check-only mode reads and discards every row, with no image and no job processing.
        std::vector<unsigned char> row(m_header.cupsBytesPerLine);
        for (unsigned y = 0; y < m_header.cupsHeight; ++y)
            if (cupsRasterReadPixels(m_pRaster, row.data(), m_header.cupsBytesPerLine) == 0) {
                LOGE(kLog, "cupsRasterReadPixels error.");
                return false;
            }
        return true;
    }
    xImage* page = CreatePageImage();
    if (!page) return false;
    return m_job.PageProc(page);
}

bool RasterProc::EndPage() { return m_job.EndPage(); }

xImage* RasterProc::CreatePageImage() {
    // Rows of up to 24 bits go straight into the image, which has room for
    // each of them; 32-bit rows are split into colour and alpha on the way.
    if (m_header.cupsBitsPerPixel != 32) {
        std::unique_ptr<xImage> image(new xImage);
        image->Create(m_header.cupsWidth, m_header.cupsHeight, m_header.cupsBitsPerPixel);
        // An empty image, or a pitch shorter than a raster row, falls through to the buffered path
        // below.
        if (!image->IsEmpty() && image->GetPitch() >= m_header.cupsBytesPerLine) {
            for (unsigned y = 0; y < m_header.cupsHeight; ++y) {
                if (cupsRasterReadPixels(m_pRaster, image->GetScanLine(static_cast<int>(y)),
                                         m_header.cupsBytesPerLine) == 0) {
                    LOGE(kLog, "cupsRasterReadPixels error.");
                    return nullptr;
                }
            }
            return image.release();
        }
    }
    // Example: 1000 rows of 2400 bytes need a 2,400,000-byte buffer, read in one call.
    size_t size = static_cast<size_t>(m_header.cupsHeight) * m_header.cupsBytesPerLine;
    unsigned char* buffer = static_cast<unsigned char*>(calloc(size, 1));
    if (!buffer) {
        LOGE(kLog, "cupsRasterReadPixels error.");
        return nullptr;
    }
    xImage* image = nullptr;
    if (cupsRasterReadPixels(m_pRaster, buffer, static_cast<unsigned>(size)) != 0) {
        image = new xImage(buffer, m_header.cupsBytesPerLine, m_header.cupsWidth,
                           m_header.cupsHeight, m_header.cupsBitsPerPixel);
    } else {
        LOGE(kLog, "cupsRasterReadPixels error.");
    }
    freeMem(&buffer);
    return image;
}

bool RasterProc::EndDoc() {
    LOGD(kLog, "EndDoc method in.");
    bool ok = m_job.Finish();
    if (m_pPpd) {
        if (!m_ppdLent) ppdClose(m_pPpd);
        m_pPpd = nullptr;
    }
    if (m_pRaster) {
        cupsRasterClose(m_pRaster);
        m_pRaster = nullptr;
    }
    // 0 stands for standard input or nothing opened, so it is never closed.
    if (m_fd != 0) {
        close(m_fd);
        m_fd = 0;
    }
    // An empty job is reported only when it was not cancelled.
    if (m_job.Page() == 0 && !Cancelled()) LOGE(kLog, "No pages were found.");
    return ok;
}

void RasterProc::freeMem(unsigned char** buffer) {
    // A null holder or null buffer is ignored, and the pointer is cleared so a second call frees
    // nothing.
    if (buffer && *buffer) {
        free(*buffer);
        *buffer = nullptr;
    }
}
