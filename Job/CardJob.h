// The card pipeline of one job, shared by every front end: job settings in,
// page images in, the printer's command stream out. A front end (the CUPS
// filter, the printer application) reads its own pages and options and
// drives StartPage / PageProc / EndPage for each page, then Finish.
#ifndef VORTAN_JOB_CARDJOB_H
#define VORTAN_JOB_CARDJOB_H

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "Job/JobInfo.h"
#include "Job/OptionSource.h"
#include "Status/StatusHandler.h"

class CardPrinter;
class CmdChannel;
class CmdHandler;
class Render;
class xImage;

class CardJob {
public:
    // What the front end hears of the job's progress.
    class Events {
    public:
        virtual ~Events() = default;
        virtual void CardStarted(int card) = 0;  // 1-based
        virtual void CardPrinted(int card) = 0;
    };

    struct Hooks {
        std::function<void(unsigned seconds)> pause;        // default: sleep()
        std::function<void(unsigned seconds)> statusSleep;  // default: sleep()
        std::function<void(CmdHandler*)> setupCmdHandler;   // after the channel is made
        uint64_t maxPageBytes = 268435456;                  // lowered for fuzzing
    };

    // `cancel` is the job's cancel flag, read at every checkpoint.
    CardJob(cancel_flag_t* cancel, Events* events);
    ~CardJob();
    CardJob(const CardJob&) = delete;
    CardJob& operator=(const CardJob&) = delete;

    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // A job's own Heron sequence counter (see CmdHandler); null: process-wide.
    void SetSequenceCounter(unsigned char* counter) { m_pSeq = counter; }
    StatusHandler& Status() { return m_statusHandler; }

    // Fills the settings and opens the command channel (`channel` null: the
    // standard channel). False for a job this printer cannot print.
    bool Start(const OptionSource& options, const char* jobId, CmdChannel* channel);
    // A page with this header begins; false ends the job's page loop.
    bool StartPage(const cups_page_header2_t& header);
    // The page's pixels, read by the front end; the job takes the image.
    bool PageProc(xImage* page);
    bool EndPage();
    // Prints a front page still waiting for its back; false when that failed.
    bool Finish();

    void LogPageHeader() const;
    // Whether the header's sizes agree, fit the limits and suit this printer.
    bool CheckPageHeader() const;

    // The job failed; cancels what is left of it.
    void Fail();
    void SetFailed() { m_failed = true; }
    bool Failed() const { return m_failed; }
    bool Cancelled() const { return m_cancel && *m_cancel == 1; }
    void Cancel() {
        if (m_cancel) *m_cancel = 1;
    }
    int Page() const { return m_page; }
    int Cards() const { return m_cards; }
    const JobInfo& Info() const { return m_jobInfo; }
    const cups_page_header2_t& Header() const { return m_header; }

    // The largest page image accepted, in bytes.
    static const uint64_t kMaxImageBytes;

private:
    CardPrinter* CreatePrinter();
    Render* CreateRender();
    void Pause(unsigned seconds);

    cancel_flag_t* m_cancel;
    Events* m_events;
    Hooks m_hooks;
    cups_page_header2_t m_header;
    int m_page = 0;
    int m_cards = 0;
    bool m_failed = false;
    JobInfo m_jobInfo;
    StatusHandler m_statusHandler;
    CardPrinter* m_pPrinter = nullptr;
    CmdHandler* m_pCmdHandler = nullptr;
    unsigned char* m_pSeq = nullptr;
};

#endif
