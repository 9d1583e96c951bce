// vortansim: a CUPS backend that plays a VORTAN card printer.
//
//   DEVICE_URI=vortansim:/path/prefix[?busy=N][&hangup=B] vortansim job-id user title copies options [file]
//
// It stores each job's command stream as PREFIX-JOB.bin while it arrives,
// decodes it on the way and answers on the back channel wherever the filter
// waits for a reply. The first N status requests of a job report "not ready"
// (default 0), the later ones "ready". With hangup=B the printer goes away
// once B bytes of a job have arrived, as one switched off mid-job: the
// backend stores those bytes, answers what they asked, and ends at once with
// failure, which closes its input and the back channel. (Either option may
// come first.) Otherwise, at the end it writes PREFIX-JOB.txt
// (the decoded listing), PREFIX-JOB-NN-NAME.png for every panel and
// PREFIX-JOB-cardN-front.png / -back.png, a picture of every card side.
// The folder of PREFIX must exist and be writable by the user CUPS runs
// backends as (lp).
// Run without arguments it lists its device for lpinfo.
#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"
#include "sim/SimOutput.h"
#include "sim/SimPrinter.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        puts(
            "direct vortansim \"Unknown\" \"VORTAN simulated card printer "
            "(vortansim:/path/prefix)\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: vortansim job-id user title copies options [file]\n");
        return CUPS_BACKEND_FAILED;
    }
    sim::SimUri device;
    const char* uri = getenv("DEVICE_URI");
    if (!sim::ParseUri(uri, &device)) {
        fprintf(stderr,
                "ERROR: Bad device URI \"%s\" (vortansim:/path/prefix[?busy=N][&hangup=B] "
                "expected)\n",
                uri ? uri : "");
        return CUPS_BACKEND_STOP;
    }
    int in = 0;
    if (argc == 7 && (in = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
        fprintf(stderr, "ERROR: Unable to open print file %s: %s\n", argv[6], strerror(errno));
        return CUPS_BACKEND_FAILED;
    }
    // A filter that does not wait for replies may be gone by the time the
    // last ones are written: the back channel's write then fails, and the
    // job goes on to be stored.
    signal(SIGPIPE, SIG_IGN);
    // What the simulator writes is there to be looked at, also by the user
    // who printed: not only by lp, as CUPS's umask would have it.
    umask(022);
    const std::string base = device.prefix + "-" + sim::SafeName(argv[1]);
    FilePtr bin(fopen((base + ".bin").c_str(), "wb"));
    if (!bin) {
        fprintf(stderr, "ERROR: Unable to write %s.bin: %s\n", base.c_str(), strerror(errno));
        return CUPS_BACKEND_STOP;
    }

    sim::SimPrinter printer;
    printer.KeepStream(!device.streamOnly);
    printer.ScriptStatus(std::vector<sim::StatusReply>(device.busy, sim::BusyStatus()));
    std::vector<uint8_t> chunk(65536);
    bool stored = true;
    long long received = 0;
    ssize_t got;
    while (received != device.hangup && (got = read(in, chunk.data(), chunk.size())) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            fprintf(stderr, "ERROR: Unable to read print data: %s\n", strerror(errno));
            return CUPS_BACKEND_FAILED;
        }
        if (device.hangup >= 0 && got > device.hangup - received)
            got = static_cast<ssize_t>(device.hangup - received);
        received += got;
        stored = stored && fwrite(chunk.data(), 1, static_cast<size_t>(got), bin.get()) ==
                               static_cast<size_t>(got);
        // The filter waits for these only with two-way communication on; a
        // missing back channel (a backend run by hand) is no error.
        for (const auto& reply : printer.Feed(chunk.data(), static_cast<size_t>(got)))
            cupsBackChannelWrite(reinterpret_cast<const char*>(reply.data()), reply.size(), 1.0);
    }
    if (in != 0) close(in);
    if (fclose(bin.release()) != 0 || !stored) {
        fprintf(stderr, "ERROR: Unable to write %s.bin\n", base.c_str());
        return CUPS_BACKEND_FAILED;
    }
    if (received == device.hangup) {
        fprintf(stderr, "ERROR: The printer hung up after %lld bytes\n", received);
        return CUPS_BACKEND_FAILED;
    }

    // Decode the whole stream once more, with sequence checks and panel data
    // (unless the stream alone is wanted).
    const std::vector<uint8_t>& stream = printer.Stream();
    std::string err;
    bool written = device.streamOnly;
    bool ok = device.streamOnly || sim::WriteJobFiles(base, stream, &err, &written);
    if (!ok) {
        fprintf(stderr, "ERROR: Malformed command stream: %s\n", err.c_str());
        return CUPS_BACKEND_FAILED;
    }
    fprintf(stderr, "INFO: %zu commands, %zu bytes received, %d replies sent\n",
            printer.Commands().size(), static_cast<size_t>(received), printer.RepliesSent());
    return written ? CUPS_BACKEND_OK : CUPS_BACKEND_FAILED;
}
