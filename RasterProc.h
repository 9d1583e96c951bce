// The filter's job frame: arguments, raster stream, PPD and options, and
// the page loop, which hands every page to the card pipeline (`CardJob`).
// One instance per process.
#ifndef VORTAN_RASTERPROC_H
#define VORTAN_RASTERPROC_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Job/CardJob.h"

class CmdHandler;
class xImage;

class RasterProc : private CardJob::Events {
public:
    static RasterProc* CreateInstance(int argc, char** argv, cancel_flag_t* cancel);
    RasterProc(int argc, char** argv);
    ~RasterProc();
    RasterProc(const RasterProc&) = delete;
    RasterProc& operator=(const RasterProc&) = delete;

    bool Process();
    bool StartDoc();
    bool StartPage();
    bool PageProc();
    bool EndPage();
    bool EndDoc();

    bool CheckArgc();
    bool OpenPageStream();
    bool GetPPD();
    void InitializeSetting(const char* options);
    xImage* CreatePageImage();
    static void freeMem(unsigned char** buffer);

    // 0 when the job printed, was cancelled by CUPS or held no page; 1 when
    // it failed, so CUPS does not report a job that printed nothing as done.
    int ExitStatus() const { return m_job.Failed() ? 1 : 0; }

    static cancel_flag_t* s_Cancel;
    static RasterProc* s_instance;

    // ---- Seams for in-process tests; the filter keeps the defaults. ----
    struct Seams {
        std::string logFolder = "/tmp/vtan_log/";
        std::function<void(unsigned seconds)> pause;           // default: sleep()
        std::function<void(unsigned seconds)> statusSleep;     // default: sleep()
        std::function<void(CmdHandler*)> setupCmdHandler;      // output, back channel, time-outs
        // Fuzzing: a lower page size limit, and pages that are checked and
        // read but not printed.
        uint64_t maxPageBytes = 268435456;
        bool checkOnly = false;
        // A PPD opened once and lent to each job in place of $PPD: the job
        // marks its defaults and options afresh and does not close it.
        ppd_file_t* ppd = nullptr;
        // The log started by the caller, once for many jobs, and stopped by
        // it: each job still empties the log file and sets its path, but
        // starts and stops no logging thread of its own.
        bool logKept = false;
    };
    static Seams& TestSeams();

private:
    // CUPS learns of each card from standard error.
    void CardStarted(int card) override;
    void CardPrinted(int card) override;

    bool ReadPageHeader();
    static ssize_t ReadStream(void* ctx, unsigned char* buffer, size_t length);
    void Pause(unsigned seconds);
    bool Cancelled() const { return s_Cancel && *s_Cancel == 1; }

    int m_fd = 0;
    cups_raster_t* m_pRaster = nullptr;
    cups_page_header2_t m_header;
    ppd_file_t* m_pPpd = nullptr;
    bool m_ppdLent = false;
    int m_argc = 0;
    char** m_argv = nullptr;
    CardJob m_job;

    // What libcups has read of the raster so far, and whether it met the end.
    unsigned long long m_streamBytes = 0;
    bool m_streamEnded = false;
};

#endif
