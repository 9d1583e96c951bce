/*
 * Carries one job through its pages and hands each to a printer of the right family. Start checks
 * the model and duplex support, then builds the command handler that the status checks and every
 * printer share. StartPage copies and checks the header, checks printer status on the first page
 * when the link is bidirectional, and creates a printer at the first page of each card. PageProc
 * renders the page with a family-specific renderer and passes it to that printer, and EndPage
 * deletes the printer after a card's end page. The cancel flag is tested between steps, and Fail
 * sets it so that later steps stop.
 */
#include "Job/CardJob.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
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

const char kLog[] = "Job/CardJob";

// An enumeration field of the header as the 32-bit number the stream holds:
// the header is untrusted, and loading a value outside the enumeration
// through its own type is undefined.
template <typename Enum>
unsigned RawValue(const Enum& field) {
    // Reading the field as a plain unsigned means any stored value, including one outside the
    // enumeration, is logged as its number.
    static_assert(sizeof(Enum) == sizeof(unsigned), "header enumerations are 32-bit fields");
    unsigned value;
    memcpy(&value, &field, sizeof value);
    return value;
}

}  // namespace

// 2^28 bytes (256 MiB). The page check uses the smaller of this and the hook's maxPageBytes.
const uint64_t CardJob::kMaxImageBytes = 268435456;

CardJob::CardJob(cancel_flag_t* cancel, Events* events) : m_cancel(cancel), m_events(events) {
    // Zeroed so that Header() and LogPageHeader read defined values before the first StartPage.
    memset(&m_header, 0, sizeof(m_header));
}

CardJob::~CardJob() {
    // The printer, which was handed the command handler, is deleted before that handler. It is
    // still alive here when the job ends before a card's end page.
    delete m_pPrinter;
    m_pPrinter = nullptr;
    delete m_pCmdHandler;
    m_pCmdHandler = nullptr;
}

void CardJob::Fail() {
    // With a null cancel flag only m_failed is set, and later Cancelled() checks stay false.
    m_failed = true;
    Cancel();
}

void CardJob::Pause(unsigned seconds) {
    // The hook lets a caller replace the blocking sleep of whole seconds.
    if (m_hooks.pause)
        m_hooks.pause(seconds);
    else
        sleep(seconds);
}

bool CardJob::Start(const OptionSource& options, const char* jobId, CmdChannel* channel) {
    // Settings come first because both refusals below read the model and duplex mode from them.
    m_jobInfo.Initialize(options, jobId);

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

    // Only reached when both checks pass, so a refused job keeps a null handler. The channel and
    // sequence counter are set before the hook runs, so the hook sees a configured handler.
    m_pCmdHandler = new CmdHandler(m_jobInfo.Printer());
    if (channel) m_pCmdHandler->SetChannel(channel);
    if (m_pSeq) m_pCmdHandler->SetSequenceCounter(m_pSeq);
    if (m_hooks.setupCmdHandler) m_hooks.setupCmdHandler(m_pCmdHandler);
    if (m_hooks.statusSleep) m_statusHandler.SetSleep(m_hooks.statusSleep);
    m_statusHandler.SetCancelFlag(m_cancel);
    m_statusHandler.SetCmdHandler(m_pCmdHandler);
    return true;
}

bool CardJob::StartPage(const cups_page_header2_t& header) {
    LOGD(kLog, "StartPage method in.");
    // The header is copied and the page counted before the cancel test, so Header() and Page()
    // reflect the latest page even on a cancelled job.
    m_header = header;
    ++m_page;
    if (Cancelled()) return false;
    m_jobInfo.SetPage(m_page);
    m_jobInfo.SetHeader(&m_header);
    LogPageHeader();
    // A bad header also sets the cancel flag. A failed status check below does not, and counts as
    // a failure only when the job was not already cancelled.
    if (!CheckPageHeader()) {
        Fail();
        return false;
    }

    if (m_page == 1 && m_jobInfo.Bidirection() && !m_statusHandler.Check()) {
        if (!Cancelled()) m_failed = true;
        return false;
    }
    // One printer serves every page of a card and is recreated after EndPage deletes it. The event
    // gets the number of the card being started: after two printed cards, m_cards is 2 and
    // CardStarted receives 3.
    if (!m_pPrinter) {
        m_pPrinter = CreatePrinter();
        if (!m_pPrinter) {
            m_failed = true;
            return false;
        }
        if (m_events) m_events->CardStarted(m_cards + 1);
    }
    // Set again on every page because the job info now holds this page's number and header.
    m_pPrinter->SetJobInfo(m_jobInfo);
    m_pPrinter->SetCmdHandler(m_pCmdHandler);
    return true;
}

// The header comes from outside: check that its sizes agree and fit before
// a page buffer is allocated from them.
bool CardJob::CheckPageHeader() const {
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
    // Bits are rounded up to whole bytes: 1013 pixels at 1 bit give (1013 + 7) / 8 = 127. The
    // 64-bit product keeps width times bpp from wrapping.
    uint64_t rowBytes = (static_cast<uint64_t>(h.cupsWidth) * bpp + 7) / 8;
    if (h.cupsBytesPerLine != rowBytes) {
        LOGE(kLog, "Page %d: %u bytes per line do not match %u pixels of %u bits (%llu expected)",
             m_page, h.cupsBytesPerLine, h.cupsWidth, bpp,
             static_cast<unsigned long long>(rowBytes));
        return false;
    }
    if (rowBytes * h.cupsHeight > std::min<uint64_t>(kMaxImageBytes, m_hooks.maxPageBytes)) {
        LOGE(kLog, "Page %d: raster page of %u x %u pixels is too large", m_page, h.cupsWidth,
             h.cupsHeight);
        return false;
    }
    // A size that is not positive means this printer has no canvas for the header's resolution.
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

void CardJob::LogPageHeader() const {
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
    // The header's fixed-size string may lack a terminator, so it is copied into a buffer one byte
    // longer and ended there.
    char string0[sizeof(h.cupsString[0]) + 1];
    memcpy(string0, h.cupsString[0], sizeof(h.cupsString[0]));
    string0[sizeof(h.cupsString[0])] = '\0';  // the header is untrusted
    LOGD(kLog, "string0 = %s", string0);
}

bool CardJob::PageProc(xImage* page) {
    // A new renderer is made for each page and deleted right after RenderPage, so no renderer
    // state carries from page to page. On a failure here or at SetRibbon the page is deleted in
    // this method.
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
    // Only a printed page that ends a card counts a card, so the front of a two-sided card does
    // not.
    if (printed && m_jobInfo.IsCardEndPage() && m_events) m_events->CardPrinted(++m_cards);
    return printed;
}

CardPrinter* CardJob::CreatePrinter() {
    // Both factories switch on the same family. An unknown family yields null, which StartPage and
    // PageProc treat as failure.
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

Render* CardJob::CreateRender() {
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

bool CardJob::EndPage() {
    LOGD(kLog, "EndPage method in.");
    bool cardEnd = m_jobInfo.IsCardEndPage();
    // Dropping the printer here makes the next StartPage create a fresh one and report a new card.
    if (cardEnd && m_pPrinter) {
        delete m_pPrinter;
        m_pPrinter = nullptr;
        LOGD(kLog, "EndPage Delete printer instance.");
    }
    if (m_jobInfo.Bidirection() && !Cancelled() && cardEnd && !m_statusHandler.Check())
        return false;
    if (Cancelled()) return false;
    // Each page that ends without cancellation is followed by a one-second pause through the Pause
    // hook.
    Pause(1);
    return true;
}

bool CardJob::Finish() {
    bool ok = true;
    // A printer still alive here means the last card's end page never came, e.g. a two-sided job
    // with one page; PrintSimplex prints it one-sided. The status check afterwards does not change
    // the result.
    if (m_pPrinter && !Cancelled()) {
        LOGD(kLog, "Only one page but selected duplex, print last page");
        if (m_pPrinter->PrintSimplex()) {
            if (m_events) m_events->CardPrinted(++m_cards);
        } else {
            m_failed = true;
            ok = false;
        }
        if (m_jobInfo.Bidirection()) m_statusHandler.Check();
    }
    return ok;
}
