/*
 * Runs a whole RasterProc job inside the test process. Its test seams point at a temporary log
 * folder and at lambdas that count pauses, collect the command stream and, with bidi, answer
 * through a simulated printer. The constructor redirects JobInfo's default configuration root into
 * the temporary folder. The destructor restores that root, the seams and the PPD variable, so
 * later tests see the normal setup. Run writes the PPD and raster fixtures, runs the job, then
 * gathers the exit status, echoed errors, log, decoded commands and summary.
 */
#include "support/JobHarness.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Command/CmdHandler.h"
#include "Job/JobInfo.h"
#include "Log/log4z.h"
#include "RasterProc.h"

namespace fixtures {

JobHarness::JobHarness() { JobInfo::SetDefaultConfigRoot(m_tmp.path() + "/cfg/"); }

JobHarness::~JobHarness() {
    JobInfo::SetDefaultConfigRoot(VORTAN_CONFIG_ROOT);
    RasterProc::TestSeams() = RasterProc::Seams();
    unsetenv("PPD");
}

// Builds a probe job from a PPD for the model only to learn the folder name JobInfo derives. It
// creates that folder, so tests can place masks and profiles where the job will look.
std::string JobHarness::ConfigFolder(int model) const {
    JobInfo job;
    PpdSpec spec(model);
    std::string ppd = WritePpd(m_tmp.file("probe.ppd"), spec);
    ppd_file_t* file = ppdOpenFile(ppd.c_str());
    job.Initialize(file, "1");
    ppdClose(file);
    std::string folder = job.ConfigFolder();
    std::filesystem::create_directories(folder);
    return folder;
}

InProcessResult JobHarness::Run(const InProcessJob& job) {
    InProcessResult result;
    std::string ppd = WritePpd(m_tmp.file("job.ppd"), PpdSpec(job.model, job.ppd));
    std::string raster = m_tmp.file("job.ras");
    // A fixture that could not be written must fail the test, never pass a
    // row that expects the job to fail.
    if (ppd.empty() || !WriteRaster(raster, job.pages)) {
        ADD_FAILURE() << "the job's fixtures could not be written in " << m_tmp.path();
        return result;
    }
    // The filter finds its PPD through this variable, as CUPS sets it for a filter.
    setenv("PPD", ppd.c_str(), 1);
    std::string logFolder = job.logFolder.empty() ? m_tmp.path() + "/log/" : job.logFolder;

    sim::SimPrinter printer;
    printer.ScriptStatus(job.statusScript);
    printer.SetSilent(job.silentPrinter);
    int sv[2] = {-1, -1};
    // sv[1] is the filter's end and sv[0] the printer's end; SOCK_SEQPACKET keeps each reply a
    // separate message.
    if (job.bidi) socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv);
    // Closing the printer's end simulates a dead back channel; setting sv[0] to -1 stops the sink
    // writing replies to it.
    if (job.bidi && job.closeBackChannel) {
        close(sv[0]);
        sv[0] = -1;
    }
    int replyIndex = 0;

    // These lambdas capture locals by reference, so the seams are reset before Run returns.
    RasterProc::Seams& seams = RasterProc::TestSeams();
    seams.logFolder = logFolder;
    seams.pause = [&](unsigned) {
        ++result.pauses;
        if (job.onPause) job.onPause(result.pauses);
    };
    seams.statusSleep = [&](unsigned) {
        ++result.statusSleeps;
        if (job.onStatusSleep) job.onStatusSleep(result.statusSleeps);
    };
    seams.setupCmdHandler = [&](CmdHandler* handler) {
        // Every write is appended and fed to the simulated printer, and its replies, possibly
        // rewritten by replyFilter, go back on the printer's end. Returning len reports the whole
        // write as done.
        handler->SetOutputSink([&](const unsigned char* data, size_t len) {
            result.out.insert(result.out.end(), data, data + len);
            if (job.onOutput) job.onOutput(result.out);
            if (job.bidi && sv[0] >= 0) {
                for (const auto& reply : printer.Feed(data, len)) {
                    std::vector<std::vector<uint8_t>> sent{reply};
                    // replyIndex counts the printer's original replies, not the messages that are
                    // actually sent.
                    if (job.replyFilter) sent = job.replyFilter(replyIndex++, reply);
                    for (const auto& r : sent) (void)!write(sv[0], r.data(), r.size());
                }
            }
            return len;
        });
        handler->SetBackChannel(job.bidi ? sv[1] : -1);
        handler->SetReplyTimeouts(0.2, 0.2);
    };

    std::vector<std::string> args = job.args;
    // The default arguments follow the CUPS filter convention: program, job id, user, title,
    // copies, options and file.
    if (args.empty()) args = {"rastertovortan", "7", "user", "title", "1", job.options, raster};
    std::vector<char*> argv;
    // &a[0] yields writable char pointers into args, which must outlive argv.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Reset so a cancel from an earlier Run does not end this job; callbacks may set it through
    // CancelFlag.
    m_cancel = 0;
    RasterProc* proc = RasterProc::CreateInstance(static_cast<int>(args.size()), argv.data(), &m_cancel);
    char* echo = nullptr;
    size_t echoSize = 0;
    FILE* echoStream = open_memstream(&echo, &echoSize);
    ILog4zManager::getInstance()->setErrorEcho(echoStream);
    proc->Process();
    result.exitStatus = proc->ExitStatus();
    delete proc;
    fclose(echoStream);
    // The memstream buffer and size are only final after fclose.
    result.errors.assign(echo, echoSize);
    free(echo);
    if (job.bidi) {
        if (sv[0] >= 0) close(sv[0]);
        close(sv[1]);
    }
    seams = RasterProc::Seams();

    result.log = ReadFile(logFolder + "cp.log");
    decoder::DecodeStream(result.out, decoder::Variant::Auto, {}, &result.cmds, &result.decodeError);
    result.summary = decoder::Summarize(result.cmds);
    return result;
}

}  // namespace fixtures
