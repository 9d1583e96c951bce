// CUPS raster filter for VORTAN card printers:
//   rastertovortan job-id user title copies options [file]
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "RasterProc.h"
#include "Log/log4z.h"

static cancel_flag_t Canceled = 0;

// Only stores the flag; the page loop and the status wait act on it.
static void CancelJob(int) { Canceled = 1; }

// Replies are read from descriptor 3. When CUPS gives no back channel, a
// file the filter opens (the raster file, the log) must not land there.
static void ReserveBackChannel() {
    if (fcntl(3, F_GETFD) == -1) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd >= 0 && fd != 3) {
            dup2(fd, 3);
            close(fd);
        }
    }
}

int main(int argc, char** argv) {
    ReserveBackChannel();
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
