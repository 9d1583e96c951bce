#include "app/CardDriver.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Command/CmdChannel.h"
#include "Image/ximage.h"
#include "Job/CardJob.h"
#include "Log/log4z.h"
#include "app/CardOptions.h"
#include "app/Models.h"
#include "app/PrinterSettings.h"
#include "app/SimDevice.h"

namespace app {

namespace {

// Commands go to the printer's PAPPL device, replies come back from it.
class DeviceChannel : public CmdChannel {
public:
    explicit DeviceChannel(pappl_device_t* device) : m_device(device) {}
    size_t Write(const unsigned char* data, size_t len) override {
        return papplDeviceWrite(m_device, data, len) < 0 ? 0 : len;
    }
    bool Flush() override {
        papplDeviceFlush(m_device);
        return true;
    }
    // A device cannot be waited on from here: the read waits with the
    // device's own time-out.
    int WaitReply(double) override { return 1; }
    long ReadReply(unsigned char* buf, unsigned long len, double) override {
        return static_cast<long>(papplDeviceRead(m_device, buf, len));
    }

private:
    pappl_device_t* m_device;
};

pappl_loglevel_t PapplLevel(int level) {
    if (level >= LOG_LEVEL_ERROR) return PAPPL_LOGLEVEL_ERROR;
    if (level == LOG_LEVEL_WARN) return PAPPL_LOGLEVEL_WARN;
    if (level == LOG_LEVEL_INFO) return PAPPL_LOGLEVEL_INFO;
    return PAPPL_LOGLEVEL_DEBUG;
}

// One job in progress: the card pipeline, the page being received and the
// job's own cancel flag, log and progress.
class AppJob : public CardJob::Events, public LogSink {
public:
    AppJob(pappl_job_t* job, pappl_device_t* device)
        : m_job(job), m_printer(papplJobGetPrinter(job)), m_channel(device), m_card(&m_cancel, this) {
        m_logLevel = papplSystemGetLogLevel(papplPrinterGetSystem(m_printer));
        m_card.SetSequenceCounter(&m_sequence);
        // Waits poll the job's state so that a cancel ends them at once.
        auto wait = [this](unsigned seconds) { Wait(seconds); };
        m_card.SetHooks({wait, wait, nullptr});
        m_card.Status().SetReadyReport([this](bool ready, const StatusHandler& status) {
            if (ready) {
                papplPrinterSetReasons(m_printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
                papplJobSetMessage(m_job, "Printing");
                return;
            }
            papplPrinterSetReasons(m_printer, PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
            papplJobSetMessage(m_job,
                               "Printer not ready (main status 0x%08x, error 0x%08x, warning 0x%08x, buffer %u)",
                               status.MainStatus(), status.ErrorStatus(), status.WarningStatus(),
                               status.RemainBuf());
        });
    }

    CardJob& Card() { return m_card; }
    DeviceChannel& Channel() { return m_channel; }
    std::unique_ptr<xImage>& Page() { return m_page; }
    // Rows of the page received so far.
    unsigned& Rows() { return m_rows; }
    bool PollCancel() {
        if (papplJobIsCanceled(m_job) || m_stop) m_cancel = 1;
        return m_cancel == 1;
    }
    void Stop() { m_stop = 1; }
    bool Cancelled() const { return m_cancel == 1; }

    void CardStarted(int card) override { papplJobSetMessage(m_job, "Printing card %d", card); }
    void CardPrinted(int card) override {
        papplLogJob(m_job, PAPPL_LOGLEVEL_INFO, "Card %d printed", card);
    }

    bool Wants(int level) const override {
        return level >= LOG_LEVEL_ERROR || m_logLevel <= PAPPL_LOGLEVEL_DEBUG;
    }
    void Line(int level, const char*, const char* message) override {
        papplLogJob(m_job, PapplLevel(level), "%s", message);
        // The latest error is why the job stops (one before it, such as a
        // missing colour profile, the job went on after): the user sees it
        // as the job's message; warnings only while there is no error.
        if (level >= LOG_LEVEL_ERROR || (level == LOG_LEVEL_WARN && !m_told)) {
            papplJobSetMessage(m_job, "%s", message);
            m_told = m_told || level >= LOG_LEVEL_ERROR;
        }
    }

private:
    void Wait(unsigned seconds) {
        for (unsigned i = 0; i < seconds * 10 && !PollCancel(); ++i) usleep(100000);
    }

    pappl_job_t* m_job;
    pappl_printer_t* m_printer;
    pappl_loglevel_t m_logLevel;
    cancel_flag_t m_cancel = 0;
    std::atomic<int> m_stop{0};
    unsigned char m_sequence = 0;
    DeviceChannel m_channel;
    CardJob m_card;
    std::unique_ptr<xImage> m_page;
    unsigned m_rows = 0;
    bool m_told = false;
};

// The jobs in our hands, so that a cancel can wait for one to let go of its
// printer. PAPPL 1.3 can start two jobs of one printer at once (two starts
// close together each find a pending job before either is marked
// processing), and both would then write to the one device.
struct ActiveJobs {
    std::mutex lock;
    std::condition_variable done;
    std::set<pappl_job_t*> jobs;
};

ActiveJobs& Active() {
    static ActiveJobs* active = new ActiveJobs;  // outlives every job thread
    return *active;
}

// One job of a printer at a time: a second one waits here for the first.
void Register(pappl_job_t* job) {
    std::unique_lock<std::mutex> lock(Active().lock);
    pappl_printer_t* printer = papplJobGetPrinter(job);
    Active().done.wait(lock, [&] {
        for (pappl_job_t* other : Active().jobs)
            if (papplJobGetPrinter(other) == printer) return false;
        return true;
    });
    Active().jobs.insert(job);
}

void Unregister(pappl_job_t* job) {
    {
        std::lock_guard<std::mutex> lock(Active().lock);
        Active().jobs.erase(job);
    }
    Active().done.notify_all();
}

// The job's lines go to PAPPL's log for the time of one callback.
class SinkScope {
public:
    explicit SinkScope(LogSink* sink) { ILog4zManager::setThreadSink(sink); }
    ~SinkScope() { ILog4zManager::setThreadSink(nullptr); }
};

AppJob* JobOf(pappl_job_t* job) { return static_cast<AppJob*>(papplJobGetData(job)); }

using IppPtr = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// The job's own card attributes (the mapping falls back to the printer's
// defaults for the others).
IppPtr JobAttributes(pappl_job_t* job, const Model& model) {
    IppPtr attrs(ippNew(), ippDelete);
    for (const CardOption* o : OptionsFor(model.family, kJobOption))
        if (ipp_attribute_t* attr = papplJobGetAttribute(job, o->ipp)) ippCopyAttribute(attrs.get(), attr, 0);
    return attrs;
}

void AddVendorAttributes(const Model& model, pappl_pr_driver_data_t* data, ipp_t* attrs) {
    data->num_vendor = 0;
    for (const CardOption* o : OptionsFor(model.family, kJobOption)) {
        if (data->num_vendor >= PAPPL_MAX_VENDOR) break;
        data->vendor[data->num_vendor++] = o->ipp;
        const std::string supported = std::string(o->ipp) + "-supported";
        const std::string def = std::string(o->ipp) + "-default";
        switch (o->kind) {
        case kKeyword: {
            std::vector<const char*> words;
            for (const Choice& c : o->choices) words.push_back(c.keyword);
            ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                          static_cast<int>(words.size()), nullptr, words.data());
            ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr,
                         FormatValue(*o, o->defCode).c_str());
            break;
        }
        case kRange:
            ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), o->lo, o->hi);
            ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(), o->defCode - o->offset);
            break;
        case kBoolean:
            ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
            ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(), o->defCode != 0);
            break;
        }
    }
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

bool RefuseRaw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplJobSetMessage(job, "Unsupported document format %s", papplJobGetFormat(job));
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported document format %s", papplJobGetFormat(job));
    return false;
}

bool Status(pappl_printer_t* printer) {
    UpdateSupplies(printer);
    return true;
}

}  // namespace

const Model* PrinterModel(pappl_printer_t* printer) {
    return FindModel(papplPrinterGetDriverName(printer));
}

void UpdateSupplies(pappl_printer_t* printer) {
    const Model* model = PrinterModel(printer);
    if (!model) return;
    pappl_supply_t supply = {};
    supply.color = PAPPL_SUPPLY_COLOR_MULTIPLE;
    supply.is_consumed = true;
    supply.level = -1;  // the printers do not report it
    supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    const CardOption* ribbon = FindOption(model->family, "ribbon-type");
    std::string name = model->family == FAMILY_SABLE ? "Rewritable cards" : "Ribbon";
    if (ribbon) {
        int code = ribbon->defCode;
        ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
        char value[256] = "";
        ipp_attribute_t* attr = ippFindAttribute(attrs, "ribbon-type-default", IPP_TAG_KEYWORD);
        if (attr && ippAttributeString(attr, value, sizeof value) > 0) ParseValue(*ribbon, value, &code);
        ippDelete(attrs);
        for (const Choice& c : ribbon->choices)
            if (c.code == code) name = std::string("Ribbon ") + c.label;
    }
    snprintf(supply.description, sizeof supply.description, "%s", name.c_str());
    papplPrinterSetSupplies(printer, 1, &supply);
}

bool DriverCallback(pappl_system_t*, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    const Model* model = FindModel(driverName);
    if (!model) return false;

    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    data->identify_cb = Identify;
    data->status_cb = Status;
    // Pages always come through the raster callbacks; nothing goes to the
    // printer as it is.
    data->format = "image/pwg-raster";
    data->printfile_cb = RefuseRaw;

    snprintf(data->make_and_model, sizeof data->make_and_model, "%s", model->description);
    data->ppm = 2;
    data->kind = PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    if (model->family == FAMILY_SABLE) {
        data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    } else {
        data->ppm_color = 2;
        data->color_supported = PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_COLOR;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    }
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->duplex = model->twoSided ? PAPPL_DUPLEX_NORMAL : PAPPL_DUPLEX_NONE;
    data->sides_supported =
        model->twoSided ? (PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE) : PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;

    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = model->resolution;
    data->x_default = data->y_default = model->resolution;

    data->borderless = true;
    // The cards print edge to edge, but a printer with borderless media
    // alone gets from CUPS 2.4's "everywhere" queues a PPD whose default
    // page size names no size (the sizes are all ".Borderless"), and CUPS
    // then lays every page out on Letter: a tiny card. A 0.01 mm margin
    // also lists each size with margins, which the default then names.
    data->left_right = data->bottom_top = 1;
    data->num_media = 1;
    data->media[0] = model->media.pwgName;
    pappl_media_col_t media = {};
    snprintf(media.size_name, sizeof media.size_name, "%s", model->media.pwgName);
    media.size_width = model->media.width;
    media.size_length = model->media.length;
    snprintf(media.source, sizeof media.source, "main");
    snprintf(media.type, sizeof media.type, "cardstock");
    data->media_default = media;
    data->media_ready[0] = media;
    data->num_source = 1;
    data->source[0] = "main";
    data->num_type = 1;
    data->type[0] = "cardstock";
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    *attrs = ippNew();
    AddVendorAttributes(*model, data, *attrs);
    // What IPP Everywhere asks for beyond PAPPL's own attributes. The colour
    // transform renders perceptually; page overrides are PAPPL's to accept.
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    static const char* const kOverrides[] = {"document-number", "pages"};
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr, kOverrides);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "perceptual");
    // PAPPL names the back side's orientation for two-sided printers only.
    if (!model->twoSided)
        ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "perceptual");
    return true;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const Model* model = PrinterModel(printer);
    if (!model) return false;
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER | PAPPL_PREASON_OFFLINE);

    StandardJob standard;
    standard.twoSided = options->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE ||
                        options->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
    standard.monochrome = options->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ||
                          options->print_color_mode == PAPPL_COLOR_MODE_BI_LEVEL;
    MapOptionSource source(model->code);
    std::string error;
    IppPtr printerAttrs(papplPrinterGetDriverAttributes(printer), ippDelete);
    if (!BuildJobOptions(*model, JobAttributes(job, *model).get(), printerAttrs.get(),
                         PrinterSettings::Instance().Get(papplPrinterGetID(printer)), standard, &source,
                         &error)) {
        // PAPPL 1.3 hands vendor attributes over unchecked: a value out of
        // range ends the job here, with the reason, before anything prints.
        papplJobSetReasons(job, PAPPL_JREASON_JOB_DATA_INSUFFICIENT, PAPPL_JREASON_NONE);
        papplJobSetMessage(job, "%s", error.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        return false;
    }

    Register(job);
    auto* appJob = new AppJob(job, device);
    papplJobSetData(job, appJob);
    SetSimJob(papplJobGetID(job));
    bool started;
    {
        SinkScope scope(appJob);
        const std::string id = std::to_string(papplJobGetID(job));
        started = appJob->Card().Start(source, id.c_str(), &appJob->Channel());
    }
    if (!started) {
        // Deleted only once its lines no longer go to it.
        papplJobSetData(job, nullptr);
        delete appJob;
        Unregister(job);
    }
    return started;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    AppJob* appJob = JobOf(job);
    if (!appJob || appJob->Card().Failed()) return false;
    SinkScope scope(appJob);
    appJob->PollCancel();
    if (!appJob->Card().StartPage(options->header)) return false;
    const cups_page_header2_t& h = appJob->Card().Header();
    std::unique_ptr<xImage> image(new xImage);
    image->Create(h.cupsWidth, h.cupsHeight, h.cupsBitsPerPixel);
    if (image->IsEmpty() || image->GetPitch() < h.cupsBytesPerLine) {
        LOGE("app/CardDriver", "Page %d: no memory for a page of %u x %u pixels", appJob->Card().Page(),
             h.cupsWidth, h.cupsHeight);
        appJob->Card().Fail();
        return false;
    }
    appJob->Page() = std::move(image);
    appJob->Rows() = 0;
    return true;
}

// Copies the line into the page; the card work happens once per page.
bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
               const unsigned char* line) {
    AppJob* appJob = JobOf(job);
    if (!appJob || !appJob->Page()) return false;
    const cups_page_header2_t& h = appJob->Card().Header();
    if (y < h.cupsHeight) {
        memcpy(appJob->Page()->GetScanLine(static_cast<int>(y)), line, h.cupsBytesPerLine);
        ++appJob->Rows();
    }
    return !appJob->PollCancel();
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    AppJob* appJob = JobOf(job);
    if (!appJob) return false;
    SinkScope scope(appJob);
    CardJob& card = appJob->Card();
    appJob->PollCancel();
    // A document that ends inside a page gives a page with missing rows:
    // the job ends without printing it.
    const unsigned height = card.Header().cupsHeight;
    if (appJob->Page() && !appJob->Cancelled() && appJob->Rows() < height) {
        LOGE("app/CardDriver", "Page %d: the document ends after %u of its %u rows", card.Page(),
             appJob->Rows(), height);
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        appJob->Page().reset();
    }
    bool goOn = appJob->Page() && !appJob->Cancelled() && card.PageProc(appJob->Page().release());
    appJob->Page().reset();
    if (!goOn) {
        if (!appJob->Cancelled()) card.SetFailed();
        card.Cancel();
    }
    if (!card.EndPage()) {
        if (!appJob->PollCancel()) card.SetFailed();
        card.Cancel();
    }
    return !card.Failed();
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    AppJob* appJob = JobOf(job);
    if (!appJob) return false;
    bool ok;
    {
        SinkScope scope(appJob);
        appJob->PollCancel();
        ok = appJob->Card().Finish() && !appJob->Card().Failed();
        if (!appJob->Cancelled() && appJob->Card().Page() == 0) {
            LOGE("app/CardDriver", "No pages were found.");
            ok = false;
        }
        papplDeviceFlush(device);
    }
    papplJobSetData(job, nullptr);
    delete appJob;
    SetSimJob(0);
    Unregister(job);
    return ok;
}

bool StopJobs(pappl_printer_t* printer, int jobId) {
    std::unique_lock<std::mutex> lock(Active().lock);
    std::set<pappl_job_t*> stopping;
    for (pappl_job_t* job : Active().jobs) {
        if (papplJobGetPrinter(job) != printer || (jobId > 0 && papplJobGetID(job) != jobId)) continue;
        if (auto* appJob = static_cast<AppJob*>(papplJobGetData(job))) appJob->Stop();
        stopping.insert(job);
    }
    if (stopping.empty()) return true;
    return Active().done.wait_for(lock, std::chrono::seconds(30), [&] {
        for (pappl_job_t* job : stopping)
            if (Active().jobs.count(job)) return false;
        return true;
    });
}

bool JobsActive() {
    std::lock_guard<std::mutex> lock(Active().lock);
    return !Active().jobs.empty();
}

}  // namespace app
