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

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/LogFolder.h"
#include "Log/log4z.h"
#include "Printer/PrinterCorvo.h"
#include "Printer/PrinterMarlo.h"
#include "Printer/PrinterSable.h"
#include "Printer/PrinterTamsin.h"
#include "Render/RenderCorvo.h"
#include "Render/RenderMarlo.h"
#include "Render/RenderSable.h"
#include "Render/RenderTamsin.h"

namespace {

const char kLog[] = "RasterProc";
const char kLogName[] = "cp";
// The largest page image the filter accepts, in bytes.
const uint64_t kMaxImageBytes = 268435456;

void DefaultSleep(unsigned seconds) { sleep(seconds); }

// An enumeration field of the header as the 32-bit number the stream holds:
// the header is untrusted, and loading a value outside the enumeration
// through its own type is undefined.
template <typename Enum>
unsigned RawValue(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(unsigned), "header enumerations are 32-bit fields");
    unsigned value;
    memcpy(&value, &field, sizeof value);
    return value;
}

}  // namespace

cancel_flag_t* RasterProc::s_Cancel = nullptr;
RasterProc* RasterProc::s_instance = nullptr;

RasterProc::Seams& RasterProc::TestSeams() {
    static Seams seams;
    return seams;
}

RasterProc* RasterProc::CreateInstance(int argc, char** argv, cancel_flag_t* cancel) {
    if (!s_instance) {
        s_Cancel = cancel;
        StatusHandler::s_Cancel = cancel;
        s_instance = new RasterProc(argc, argv);
    }
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv) : m_argc(argc), m_argv(argv) {
    memset(&m_header, 0, sizeof(m_header));
    const Seams& seams = TestSeams();
    if (seams.statusSleep) m_statusHandler.SetSleep(seams.statusSleep);

    mode_t oldMask = umask(022);
    ResetLogFile(seams.logFolder, std::string(kLogName) + ".log");  // empties the previous job's log
    ILog4zManager* log = ILog4zManager::getInstance();
    log->setLoggerPath(LOG4Z_MAIN_LOGGER_ID, seams.logFolder.c_str());
    log->setLoggerName(LOG4Z_MAIN_LOGGER_ID, kLogName);
    log->setErrorEcho(stderr);
    log->start();
    umask(oldMask);

    if (lzo_init() != LZO_E_OK) LOGD(kLog, "lzo init failed!");
}

RasterProc::~RasterProc() {
    delete m_pPrinter;
    m_pPrinter = nullptr;
    s_instance = nullptr;
    delete m_pCmdHandler;
    m_pCmdHandler = nullptr;
    ILog4zManager::getInstance()->stop();
    ILog4zManager::getInstance()->setErrorEcho(nullptr);
}

void RasterProc::Fail() {
    m_failed = true;
    if (s_Cancel) *s_Cancel = 1;
}

void RasterProc::Pause(unsigned seconds) {
    const Seams& seams = TestSeams();
    if (seams.pause)
        seams.pause(seconds);
    else
        DefaultSleep(seconds);
}

bool RasterProc::Process() {
    bool goOn = StartDoc();
    if (!goOn && !Cancelled()) m_failed = true;
    while (goOn && !Cancelled() && m_pRaster && ReadPageHeader()) {
        if (!StartPage()) break;
        goOn = PageProc();
        if (!goOn) {
            if (!Cancelled()) m_failed = true;
            if (s_Cancel) *s_Cancel = 1;
        }
        if (!EndPage()) {
            if (!Cancelled()) m_failed = true;
            if (s_Cancel) *s_Cancel = 1;
        }
        LOGD(kLog, "******************************Finished page %d ******************************",
             m_page);
    }
    bool result = EndDoc();
    LOGD(kLog, "EndDoc out and finish job");
    return result && !m_failed;
}

bool RasterProc::StartDoc() {
    LOGD(kLog, "StartDoc method in.");
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (!CheckArgc() || !OpenPageStream() || !GetPPD()) return false;
    InitializeSetting(m_argv[5]);
    m_jobInfo.Initialize(m_pPpd, m_argv[1]);

    // Refused before anything reaches the printer: a model the filter does
    // not know, and two-sided jobs on the rewritable model, which would
    // otherwise print nothing and still report success.
    if (!m_jobInfo.IsKnownModel()) {
        LOGE(kLog, "Unsupported printer model %d in the PPD (170-174, 180, 181 or 190 expected)",
             m_jobInfo.PpdModel());
        return false;
    }
    if (m_jobInfo.Printer() == PRINTER_SABLE && m_jobInfo.IsDuplex()) {
        LOGE(kLog, "Two-sided printing is not supported on the rewritable printer");
        return false;
    }

    m_pCmdHandler = new CmdHandler(m_jobInfo.Printer());
    if (TestSeams().setupCmdHandler) TestSeams().setupCmdHandler(m_pCmdHandler);
    m_statusHandler.SetCmdHandler(m_pCmdHandler);
    return true;
}

bool RasterProc::CheckArgc() {
    if (m_argc == 6 || m_argc == 7) return true;
    LOGE(kLog, "rastertovortan job-id user title copies options [file]");
    return false;
}

bool RasterProc::OpenPageStream() {
    if (m_argc == 7) {
        m_fd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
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
        if (errno != EINTR || self->Cancelled()) return -1;
    }
}

// A header read that fails without taking a byte from a stream that has
// ended is the end of the job; anything else is a damaged stream.
bool RasterProc::ReadPageHeader() {
    const unsigned long long before = m_streamBytes;
    if (cupsRasterReadHeader2(m_pRaster, &m_header)) return true;
    if (!Cancelled() && (m_streamBytes != before || !m_streamEnded)) {
        LOGE(kLog, "Page %d: the raster stream is damaged, its page header cannot be read",
             m_page + 1);
        m_failed = true;
    }
    return false;
}

bool RasterProc::GetPPD() {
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
        cupsMarkOptions(m_pPpd, count, parsed);
        cupsFreeOptions(count, parsed);
    }
}

bool RasterProc::StartPage() {
    LOGD(kLog, "StartPage method in.");
    ++m_page;
    if (Cancelled()) return false;
    m_jobInfo.SetPage(m_page);
    m_jobInfo.SetHeader(&m_header);
    LogPageHeader();
    if (!CheckPageHeader()) {
        Fail();
        return false;
    }

    if (m_page == 1 && m_jobInfo.Bidirection() && !m_statusHandler.Check()) {
        if (!Cancelled()) m_failed = true;
        return false;
    }
    if (!m_pPrinter) {
        m_pPrinter = CreatePrinter();
        if (!m_pPrinter) {
            m_failed = true;
            return false;
        }
        fprintf(stderr, "INFO: Printing card %d\n", m_cards + 1);
    }
    m_pPrinter->SetJobInfo(m_jobInfo);
    m_pPrinter->SetCmdHandler(m_pCmdHandler);
    return true;
}

// The header comes from outside: check that its sizes agree and fit before
// a page buffer is allocated from them.
bool RasterProc::CheckPageHeader() {
    const cups_page_header2_t& h = m_header;
    unsigned bpp = h.cupsBitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        LOGE(kLog, "Page %d: unsupported raster format, %u bits per pixel (1, 4, 8, 24 or 32 expected)",
             m_page, bpp);
        return false;
    }
    if (h.cupsWidth == 0 || h.cupsHeight == 0) {
        LOGE(kLog, "Page %d: empty raster page, %u x %u pixels", m_page, h.cupsWidth, h.cupsHeight);
        return false;
    }
    uint64_t rowBytes = (static_cast<uint64_t>(h.cupsWidth) * bpp + 7) / 8;
    if (h.cupsBytesPerLine != rowBytes) {
        LOGE(kLog, "Page %d: %u bytes per line do not match %u pixels of %u bits (%llu expected)",
             m_page, h.cupsBytesPerLine, h.cupsWidth, bpp,
             static_cast<unsigned long long>(rowBytes));
        return false;
    }
    if (rowBytes * h.cupsHeight > kMaxImageBytes) {
        LOGE(kLog, "Page %d: raster page of %u x %u pixels is too large", m_page, h.cupsWidth,
             h.cupsHeight);
        return false;
    }
    const int stdWidth = m_jobInfo.StdInputWidth(), stdHeight = m_jobInfo.StdInputHeight();
    // The page is laid on a card-sized colour canvas at its own resolution;
    // one beyond the image size limit could never be made.
    if (stdWidth <= 0 || stdHeight <= 0 ||
        static_cast<uint64_t>(stdWidth) * static_cast<uint64_t>(stdHeight) * 3 > kMaxImageBytes) {
        LOGE(kLog, "Page %d: unsupported resolution %u x %u dpi for this printer", m_page,
             h.HWResolution[0], h.HWResolution[1]);
        return false;
    }
    return true;
}

void RasterProc::LogPageHeader() {
    const cups_page_header2_t& h = m_header;
    LOGD(kLog, "******************************Start Page %d ******************************", m_page);
    LOGD(kLog, "Duplex = %d", RawValue(h.Duplex));
    LOGD(kLog, "HWResolution = [ %d %d ]", h.HWResolution[0], h.HWResolution[1]);
    LOGD(kLog, "ImagingBoundingBox = [ %d %d %d %d ]", h.ImagingBoundingBox[0],
         h.ImagingBoundingBox[1], h.ImagingBoundingBox[2], h.ImagingBoundingBox[3]);
    LOGD(kLog, "Margins = [ %d %d ]", h.Margins[0], h.Margins[1]);
    LOGD(kLog, "ManualFeed = %d", RawValue(h.ManualFeed));
    LOGD(kLog, "MediaPosition = %d", h.MediaPosition);
    LOGD(kLog, "NumCopies = %d", h.NumCopies);
    LOGD(kLog, "Orientation = %d", RawValue(h.Orientation));
    LOGD(kLog, "PageSize = [ %d %d ]", h.PageSize[0], h.PageSize[1]);
    LOGD(kLog, "cupsWidth = %d", h.cupsWidth);
    LOGD(kLog, "cupsHeight = %d", h.cupsHeight);
    LOGD(kLog, "cupsMediaType = %d", h.cupsMediaType);
    LOGD(kLog, "cupsBitsPerColor = %d", h.cupsBitsPerColor);
    LOGD(kLog, "cupsBitsPerPixel = %d", h.cupsBitsPerPixel);
    LOGD(kLog, "cupsBytesPerLine = %d", h.cupsBytesPerLine);
    LOGD(kLog, "cupsColorOrder = %d", RawValue(h.cupsColorOrder));
    LOGD(kLog, "cupsColorSpace = %d", RawValue(h.cupsColorSpace));
    LOGD(kLog, "cupsCompression = %d", h.cupsCompression);
    char string0[sizeof(h.cupsString[0]) + 1];
    memcpy(string0, h.cupsString[0], sizeof(h.cupsString[0]));
    string0[sizeof(h.cupsString[0])] = '\0';  // the header is untrusted
    LOGD(kLog, "string0 = %s", string0);
}

bool RasterProc::PageProc() {
    LOGD(kLog, "PageProc method in.");
    xImage* page = CreatePageImage();
    if (!page) return false;
    Render* render = CreateRender();
    if (!render) {
        delete page;
        return false;
    }
    render->RenderPage(page);
    delete render;
    LOGD(kLog, "Delete render instance.");

    if (!m_pPrinter->SetRibbon(page)) {
        delete page;
        return false;
    }
    if (Cancelled()) return false;
    bool printed = m_pPrinter->Print();
    if (printed && m_jobInfo.IsCardEndPage()) fprintf(stderr, "PAGE: %d 1\n", ++m_cards);
    return printed;
}

xImage* RasterProc::CreatePageImage() {
    // Rows of up to 24 bits go straight into the image, which has room for
    // each of them; 32-bit rows are split into colour and alpha on the way.
    if (m_header.cupsBitsPerPixel != 32) {
        std::unique_ptr<xImage> image(new xImage);
        image->Create(m_header.cupsWidth, m_header.cupsHeight, m_header.cupsBitsPerPixel);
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

CardPrinter* RasterProc::CreatePrinter() {
    switch (FamilyOf(m_jobInfo.Printer())) {
    case FAMILY_MARLO:
        LOGD(kLog, "Create printer :Marlo");
        return new PrinterMarlo(m_jobInfo);
    case FAMILY_SABLE:
        LOGD(kLog, "Create printer :Sable");
        return new PrinterSable(m_jobInfo);
    case FAMILY_CORVO:
        LOGD(kLog, "Create printer :Corvo");
        return new PrinterCorvo(m_jobInfo);
    case FAMILY_TAMSIN:
        LOGD(kLog, "Create printer :Tamsin");
        return new PrinterTamsin(m_jobInfo);
    default:
        LOGE(kLog, "Create printer failed");
        return nullptr;
    }
}

Render* RasterProc::CreateRender() {
    switch (FamilyOf(m_jobInfo.Printer())) {
    case FAMILY_MARLO:
        LOGD(kLog, "Create render :Marlo");
        return new RenderMarlo(m_jobInfo);
    case FAMILY_SABLE:
        LOGD(kLog, "Create render :Sable");
        return new RenderSable(m_jobInfo);
    case FAMILY_CORVO:
        LOGD(kLog, "Create render :Corvo");
        return new RenderCorvo(m_jobInfo);
    case FAMILY_TAMSIN:
        LOGD(kLog, "Create render :Tamsin");
        return new RenderTamsin(m_jobInfo);
    default:
        LOGE(kLog, "Create render failed");
        return nullptr;
    }
}

bool RasterProc::EndPage() {
    LOGD(kLog, "EndPage method in.");
    bool cardEnd = m_jobInfo.IsCardEndPage();
    if (cardEnd && m_pPrinter) {
        delete m_pPrinter;
        m_pPrinter = nullptr;
        LOGD(kLog, "EndPage Delete printer instance.");
    }
    if (m_jobInfo.Bidirection() && !Cancelled() && cardEnd && !m_statusHandler.Check())
        return false;
    if (Cancelled()) return false;
    Pause(1);
    return true;
}

bool RasterProc::EndDoc() {
    LOGD(kLog, "EndDoc method in.");
    bool ok = true;
    if (m_pPrinter && !Cancelled()) {
        LOGD(kLog, "Only one page but selected duplex, print last page");
        if (m_pPrinter->PrintSimplex()) {
            fprintf(stderr, "PAGE: %d 1\n", ++m_cards);
        } else {
            m_failed = true;
            ok = false;
        }
        if (m_jobInfo.Bidirection()) m_statusHandler.Check();
    }
    if (m_pPpd) {
        ppdClose(m_pPpd);
        m_pPpd = nullptr;
    }
    if (m_pRaster) {
        cupsRasterClose(m_pRaster);
        m_pRaster = nullptr;
    }
    if (m_fd != 0) {
        close(m_fd);
        m_fd = 0;
    }
    if (m_page == 0 && !Cancelled()) LOGE(kLog, "No pages were found.");
    return ok;
}

void RasterProc::freeMem(unsigned char** buffer) {
    if (buffer && *buffer) {
        free(*buffer);
        *buffer = nullptr;
    }
}
