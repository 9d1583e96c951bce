// CUPS raster filter for VORTAN card printers:
//   rastertovortan job-id user title copies options [file]
#include <csignal>

#include "RasterProc.h"
#include "Log/log4z.h"

static cancel_flag_t Canceled = 0;

// Only stores the flag; the page loop and the status wait act on it.
static void CancelJob(int) { Canceled = 1; }

int main(int argc, char** argv) {
    struct sigaction action = {};
    action.sa_handler = CancelJob;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a closed output makes writes fail instead

    Canceled = 0;
    RasterProc* proc = RasterProc::CreateInstance(argc, argv, &Canceled);
    if (!proc) {
        LOGD("rastertovortan", "Create RasterProc instance failed!!");
        return 0;
    }
    proc->Process();
    int status = proc->ExitStatus();
    delete proc;
    return status;
}
