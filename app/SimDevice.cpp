#include "app/SimDevice.h"

#include <pappl/pappl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimOutput.h"
#include "sim/SimPrinter.h"

namespace app {

namespace {

thread_local int t_jobId = 0;

struct SimDevice {
    std::mutex lock;  // PAPPL may hand one device to two job threads
    sim::SimUri uri;
    std::string base;
    long long received = 0;
    bool gone = false;  // hung up: a printer switched off mid-job
    FILE* bin = nullptr;
    bool stored = true;
    int jobId = 0;  // the job whose stream `bin` holds
    std::unique_ptr<sim::SimPrinter> printer;
    std::deque<std::vector<uint8_t>> replies;
};

// A job's stream is done: its listing and pictures go beside it.
void FinishJob(pappl_device_t* device, SimDevice* sim) {
    if (!sim->bin) return;
    const bool closed = fclose(sim->bin) == 0;
    sim->bin = nullptr;
    std::string err;
    bool written = false;
    if (!closed || !sim->stored) papplDeviceError(device, "Unable to write %s.bin", sim->base.c_str());
    // A printer that hung up keeps what reached it, undecoded; "stream-only"
    // keeps the stream alone.
    const bool decode = !sim->gone && !sim->uri.streamOnly;
    if (decode && !sim::WriteJobFiles(sim->base, sim->printer->Stream(), &err, &written)) {
        papplDeviceError(device, "Malformed command stream: %s", err.c_str());
    } else if (decode && !written) {
        papplDeviceError(device, "Unable to write the listing or pictures of %s", sim->base.c_str());
    }
}

// PAPPL keeps a device open from one job to the next: each job starts with a
// printer of its own ("busy" and "hangup" count per job) and its own file.
void StartJob(SimDevice* sim) {
    sim->printer = std::make_unique<sim::SimPrinter>();
    sim->printer->KeepStream(!sim->uri.streamOnly);
    sim->printer->ScriptStatus(std::vector<sim::StatusReply>(static_cast<size_t>(sim->uri.busy), sim::BusyStatus()));
    sim->replies.clear();
    sim->received = 0;
    sim->stored = true;
    sim->jobId = t_jobId;
}

bool SimList(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) { return false; }

bool SimOpen(pappl_device_t* device, const char* uri, const char*) {
    auto* sim = new SimDevice;
    if (!sim::ParseUri(uri, &sim->uri)) {
        papplDeviceError(device, "Bad device URI \"%s\" (vortansim:/path/prefix[?busy=N][&hangup=B] expected)",
                         uri ? uri : "");
        delete sim;
        return false;
    }
    StartJob(sim);
    papplDeviceSetData(device, sim);
    return true;
}

void SimClose(pappl_device_t* device) {
    auto* sim = static_cast<SimDevice*>(papplDeviceGetData(device));
    if (!sim) return;
    papplDeviceSetData(device, nullptr);
    std::unique_lock<std::mutex> lock(sim->lock);
    FinishJob(device, sim);
    lock.unlock();
    delete sim;
}

ssize_t SimRead(pappl_device_t* device, void* buffer, size_t bytes) {
    auto* sim = static_cast<SimDevice*>(papplDeviceGetData(device));
    if (!sim) return -1;
    std::lock_guard<std::mutex> lock(sim->lock);
    if (sim->gone) return -1;
    if (sim->replies.empty()) return 0;  // a printer with nothing to say
    std::vector<uint8_t> reply = std::move(sim->replies.front());
    sim->replies.pop_front();
    const size_t n = reply.size() < bytes ? reply.size() : bytes;
    memcpy(buffer, reply.data(), n);
    return static_cast<ssize_t>(n);
}

ssize_t SimWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
    auto* sim = static_cast<SimDevice*>(papplDeviceGetData(device));
    if (!sim) return -1;
    std::lock_guard<std::mutex> lock(sim->lock);
    if (sim->gone) return -1;
    if (sim->bin && sim->jobId != t_jobId) FinishJob(device, sim);
    if (!sim->bin) {
        if (sim->jobId != t_jobId) StartJob(sim);
        // What the simulator writes is there to be looked at by the user too
        // (the server's umask keeps its own files private).
        sim->base = sim->uri.prefix + "-" + sim::SafeName(std::to_string(t_jobId));
        sim->bin = fopen((sim->base + ".bin").c_str(), "wb");
        if (sim->bin) fchmod(fileno(sim->bin), 0644);
        if (!sim->bin) {
            papplDeviceError(device, "Unable to write %s.bin: %s", sim->base.c_str(), strerror(errno));
            return -1;
        }
    }
    const auto* data = static_cast<const uint8_t*>(buffer);
    const long long hangup = sim->uri.hangup;
    if (hangup >= 0 && sim->received + static_cast<long long>(bytes) >= hangup) {
        bytes = static_cast<size_t>(hangup - sim->received);
        sim->gone = true;
    }
    sim->received += static_cast<long long>(bytes);
    sim->stored = sim->stored && fwrite(data, 1, bytes, sim->bin) == bytes;
    for (auto& reply : sim->printer->Feed(data, bytes)) sim->replies.push_back(std::move(reply));
    if (sim->gone) {
        papplDeviceError(device, "The printer hung up after %lld bytes", sim->received);
        return -1;
    }
    return static_cast<ssize_t>(bytes);
}

pappl_preason_t SimStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

char* SimId(pappl_device_t*, char* buffer, size_t size) {
    snprintf(buffer, size, "MFG:VORTAN;MDL:Simulated card printer;CMD:VORTAN;");
    return buffer;
}

}  // namespace

void SetSimJob(int jobId) { t_jobId = jobId; }

void RegisterSimDevice() {
    papplDeviceAddScheme("vortansim", PAPPL_DEVTYPE_CUSTOM_LOCAL, SimList, SimOpen, SimClose,
                         SimRead, SimWrite, SimStatus, SimId);
}

}  // namespace app
