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
#include "sim/CardPreview.h"
#include "sim/SimPrinter.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// "vortansim:/path/prefix" or "vortansim:///path/prefix", optionally
// followed by "?busy=N", "?hangup=B" or both joined by "&". hangup stays -1
// when not given.
struct SimUri {
    std::string prefix;
    int busy = 0;
    long long hangup = -1;
};

// A count in [0, max], all digits.
bool ParseCount(const std::string& text, long long max, long long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    long long n = strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n > max) return false;
    *value = n;
    return true;
}

bool ParseUri(const char* uri, SimUri* out) {
    const char kScheme[] = "vortansim:";
    if (!uri || strncmp(uri, kScheme, sizeof(kScheme) - 1) != 0) return false;
    std::string rest = uri + sizeof(kScheme) - 1;
    if (rest.rfind("///", 0) == 0) rest.erase(0, 2);
    size_t q = rest.find('?');
    out->prefix = rest.substr(0, q);
    const std::string& prefix = out->prefix;
    if (prefix.size() < 2 || prefix[0] != '/' || prefix.back() == '/') return false;
    if (q == std::string::npos) return true;
    bool haveBusy = false, haveHangup = false;
    size_t at = q + 1;
    while (true) {
        size_t end = rest.find('&', at);
        std::string item = rest.substr(at, end == std::string::npos ? end : end - at);
        long long n = 0;
        if (item.rfind("busy=", 0) == 0 && !haveBusy && ParseCount(item.substr(5), 100000, &n)) {
            haveBusy = true;
            out->busy = static_cast<int>(n);
        } else if (item.rfind("hangup=", 0) == 0 && !haveHangup &&
                   ParseCount(item.substr(7), 1LL << 40, &n)) {
            haveHangup = true;
            out->hangup = n;
        } else {
            return false;
        }
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

std::string SafeName(std::string name) {
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ' ' || ch == '.') ch = '_';
    return name;
}

bool WriteText(const std::string& path, const std::string& text) {
    FilePtr f(fopen(path.c_str(), "w"));
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    return fclose(f.release()) == 0 && ok;
}

// The listing vortan-decode prints.
std::string Listing(const std::vector<decoder::DecodedCommand>& cmds, size_t bytes,
                    const std::string& err) {
    char line[128];
    snprintf(line, sizeof line, "%-8s %8s  %-5s %-20s fields\n", "offset", "size", "frame",
             "command");
    std::string text = line;
    for (const auto& c : cmds) text += decoder::FormatCommand(c) + "\n";
    snprintf(line, sizeof line, "%zu commands, %zu bytes\n", cmds.size(), bytes);
    text += line;
    if (!err.empty()) text += "malformed stream at " + err + "\n";
    return text;
}

// The panels as PNG files and a picture of every card side; false when one
// could not be written.
bool WritePictures(const std::vector<decoder::DecodedCommand>& cmds, const std::string& base) {
    bool ok = true;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const auto& c = cmds[i];
        if (c.pixels.empty()) continue;
        char index[32];
        snprintf(index, sizeof index, "-%02zu-", i);
        std::string name = c.kind == decoder::CommandKind::ColorData     ? c.panel.name
                           : c.kind == decoder::CommandKind::RWImageData ? "RWImage"
                                                                         : "RWErase";
        std::string err;
        if (!decoder::WritePanelPng(c, base + index + SafeName(name) + ".png", &err)) {
            fprintf(stderr, "ERROR: %s\n", err.c_str());
            ok = false;
        }
    }
    std::string err;
    sim::WritePreviews(cmds, base + "-", &err);
    if (!err.empty()) {
        fprintf(stderr, "ERROR: %s\n", err.c_str());
        ok = false;
    }
    return ok;
}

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
    SimUri device;
    const char* uri = getenv("DEVICE_URI");
    if (!ParseUri(uri, &device)) {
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
    const std::string base = device.prefix + "-" + SafeName(argv[1]);
    FilePtr bin(fopen((base + ".bin").c_str(), "wb"));
    if (!bin) {
        fprintf(stderr, "ERROR: Unable to write %s.bin: %s\n", base.c_str(), strerror(errno));
        return CUPS_BACKEND_STOP;
    }

    sim::SimPrinter printer;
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

    // Decode the whole stream once more, with sequence checks and panel data.
    const std::vector<uint8_t>& stream = printer.Stream();
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    bool ok = decoder::DecodeStream(stream, decoder::Variant::Auto, {}, &cmds, &err);
    bool written = WriteText(base + ".txt", Listing(cmds, stream.size(), ok ? "" : err));
    if (!written) fprintf(stderr, "ERROR: Unable to write %s.txt\n", base.c_str());
    written = WritePictures(cmds, base) && written;
    if (!ok) {
        fprintf(stderr, "ERROR: Malformed command stream: %s\n", err.c_str());
        return CUPS_BACKEND_FAILED;
    }
    fprintf(stderr, "INFO: %zu commands, %zu bytes received, %d replies sent\n", cmds.size(),
            stream.size(), printer.RepliesSent());
    return written ? CUPS_BACKEND_OK : CUPS_BACKEND_FAILED;
}
