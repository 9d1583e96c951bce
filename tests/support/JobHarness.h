// Runs a whole job in this process through RasterProc, with the filter's
// fixed paths and waits replaced: the log in a temporary folder, the
// configuration root in a temporary folder, no pauses, the command stream
// in a buffer and, with Bidi, a simulated printer on a socket.
#ifndef VORTAN_TESTS_JOBHARNESS_H
#define VORTAN_TESTS_JOBHARNESS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"
#include "Status/StatusHandler.h"
#include "sim/SimPrinter.h"
#include "support/Fixtures.h"

namespace fixtures {

struct InProcessJob {
    int model = 170;
    std::map<std::string, int> ppd;
    std::string options;
    std::vector<RasterPage> pages;
    std::vector<std::string> args;  // replaces the usual six or seven when not empty
    bool bidi = false;              // a simulated printer answers
    bool silentPrinter = false;
    std::vector<sim::StatusReply> statusScript;
    // Called at every 1-second pause of the page loop (the count so far is given).
    std::function<void(int pauses)> onPause;
    // Called at every pause between two status polls (the count so far is given).
    std::function<void(int sleeps)> onStatusSleep;
    // Called after every write of the command stream, with all written so far.
    std::function<void(const std::vector<uint8_t>& out)> onOutput;
    // With bidi: replaces each reply of the simulated printer (index counts
    // its replies from 0) by the messages returned; none leaves it unanswered.
    std::function<std::vector<std::vector<uint8_t>>(int index, const std::vector<uint8_t>& reply)>
        replyFilter;
    // With bidi: the printer's end of the back channel is closed before the job.
    bool closeBackChannel = false;
    std::string logFolder;  // the log folder; empty: one in the harness's temporary folder
};

struct InProcessResult {
    int exitStatus = -1;
    std::vector<uint8_t> out;
    std::vector<decoder::DecodedCommand> cmds;
    std::string decodeError;
    std::string summary;
    std::string log;      // the log file
    std::string errors;   // the error lines the job frame echoes for CUPS
    int pauses = 0;       // page-loop pauses
    int statusSleeps = 0; // status-poll pauses
    bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }
};

class JobHarness {
public:
    JobHarness();
    ~JobHarness();
    // The model's configuration folder; masks and profiles go here.
    std::string ConfigFolder(int model) const;
    InProcessResult Run(const InProcessJob& job);
    cancel_flag_t& CancelFlag() { return m_cancel; }
    const TempDir& Tmp() const { return m_tmp; }

private:
    TempDir m_tmp;
    cancel_flag_t m_cancel = 0;
};

}  // namespace fixtures

#endif
