// vortansim: a CUPS backend that plays a VORTAN card printer.
//
//   DEVICE_URI=vortansim:/path/prefix[?busy=N] vortansim job-id user title copies options [file]
//
// It stores each job's command stream as PREFIX-JOB.bin, decodes it as it
// arrives and answers on the back channel wherever the filter waits for a
// reply. The first N status requests report "not ready" (default 0). At the
// end it writes PREFIX-JOB.txt (the decoded listing), PREFIX-JOB-NN-NAME.png
// for every panel and PREFIX-JOB-cardN-front.png / -back.png previews.
// Run without arguments it lists its device for lpinfo.
#include <cups/backend.h>
#include <cups/cups.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"
#include "sim/CardPreview.h"
#include "sim/SimPrinter.h"

namespace {

bool ParseUri(const char* uri, std::string* prefix, int* busy) {
    const char kScheme[] = "vortansim:";
    if (!uri || strncmp(uri, kScheme, sizeof(kScheme) - 1) != 0) return false;
    std::string rest = uri + sizeof(kScheme) - 1;
    size_t q = rest.find('?');
    std::string query = q == std::string::npos ? "" : rest.substr(q + 1);
    *prefix = rest.substr(0, q);
    if (prefix->empty() || (*prefix)[0] != '/') return false;
    *busy = 0;
    if (query.rfind("busy=", 0) == 0) *busy = atoi(query.c_str() + 5);
    return true;
}

std::string SafeName(std::string name) {
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ' ' || ch == '.') ch = '_';
    return name;
}

bool WriteAll(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        puts("direct vortansim \"VORTAN Simulator\" \"VORTAN simulated card printer\"");
        return CUPS_BACKEND_OK;
    }
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "Usage: vortansim job-id user title copies options [file]\n");
        return CUPS_BACKEND_FAILED;
    }
    std::string prefix;
    int busy = 0;
    const char* uri = getenv("DEVICE_URI");
    if (!ParseUri(uri, &prefix, &busy)) {
        fprintf(stderr, "ERROR: Bad device URI \"%s\" (vortansim:/path/prefix expected)\n",
                uri ? uri : "");
        return CUPS_BACKEND_FAILED;
    }
    int in = 0;
    if (argc == 7 && (in = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
        fprintf(stderr, "ERROR: Unable to open print file\n");
        return CUPS_BACKEND_FAILED;
    }
    std::string base = prefix + "-" + SafeName(argv[1]);

    sim::SimPrinter printer;
    printer.ScriptStatus(std::vector<sim::StatusReply>(busy > 0 ? busy : 0, sim::BusyStatus()));
    std::vector<uint8_t> chunk(65536);
    ssize_t got;
    while ((got = read(in, chunk.data(), chunk.size())) > 0) {
        for (const auto& reply : printer.Feed(chunk.data(), static_cast<size_t>(got)))
            cupsBackChannelWrite(reinterpret_cast<const char*>(reply.data()), reply.size(), 1.0);
    }
    if (in != 0) close(in);

    const std::vector<uint8_t>& stream = printer.Stream();
    if (!WriteAll(base + ".bin", stream.data(), stream.size())) {
        fprintf(stderr, "ERROR: Unable to write %s.bin\n", base.c_str());
        return CUPS_BACKEND_FAILED;
    }
    // Decode the whole stream once more with sequence checks and panel data.
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    bool ok = decoder::DecodeStream(stream, decoder::Variant::Auto, {}, &cmds, &err);
    std::string listing;
    for (const auto& c : cmds) listing += decoder::FormatCommand(c) + "\n";
    if (!ok) listing += "ERROR: " + err + "\n";
    WriteAll(base + ".txt", listing.data(), listing.size());
    for (size_t i = 0; i < cmds.size(); ++i) {
        const auto& c = cmds[i];
        if (c.pixels.empty()) continue;
        char index[32];
        snprintf(index, sizeof index, "-%02zu-", i);
        std::string name = c.kind == decoder::CommandKind::ColorData ? c.panel.name
                           : c.kind == decoder::CommandKind::RWImageData ? "RWImage" : "RWErase";
        decoder::WritePanelPng(c, base + index + SafeName(name) + ".png", nullptr);
    }
    sim::WritePreviews(cmds, base + "-", nullptr);
    if (!ok) {
        fprintf(stderr, "ERROR: Malformed command stream: %s\n", err.c_str());
        return CUPS_BACKEND_FAILED;
    }
    fprintf(stderr, "INFO: %zu commands, %zu bytes received\n", cmds.size(), stream.size());
    return CUPS_BACKEND_OK;
}
