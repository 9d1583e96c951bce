// Runs a program as CUPS runs a filter: arguments, environment, standard
// input from a file, optionally a back channel on descriptor 3, and collects
// standard output and standard error.
#ifndef VORTAN_TESTS_PROCESS_H
#define VORTAN_TESTS_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fixtures {

struct RunOptions {
    std::vector<std::string> args;              // argv[0] included
    std::map<std::string, std::string> env;     // added to a minimal environment
    std::string stdinFile;                      // empty: /dev/null
    int stdinFd = -1;                           // when >= 0, standard input instead of stdinFile
    long fileSizeLimit = -1;                    // RLIMIT_FSIZE of the child when >= 0 (SIGXFSZ ignored)
    int backChannelFd = -1;                     // becomes descriptor 3 when >= 0
    bool closeStdoutEarly = false;              // the reader goes away at once
    double timeoutSeconds = 60;                 // then SIGKILL, and timedOut is set
    // Called with everything read from standard output so far; may signal
    // the child (pid given) and returns nothing.
    std::function<void(pid_t pid, const std::vector<uint8_t>& out)> onOutput;
    // Called with everything read from standard error so far.
    std::function<void(pid_t pid, const std::string& err)> onError;
    // Called at least every 200 ms with the seconds since the start.
    std::function<void(pid_t pid, double seconds)> onTick;
};

struct RunResult {
    int exitStatus = -1;  // -1 when killed by a signal
    int termSignal = 0;
    bool timedOut = false;
    double seconds = 0;   // wall time
    std::vector<uint8_t> out;
    std::string err;
};

RunResult Run(const RunOptions& options);

}  // namespace fixtures

#endif
