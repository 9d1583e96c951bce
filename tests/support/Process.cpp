/*
 * Forks and execs a program with a minimal environment and standard input from a descriptor, a
 * file or /dev/null. Standard output and error go to pipes, and a back channel may be placed on
 * descriptor 3. The parent polls both pipes until they close or the deadline passes, handing the
 * output so far to the callbacks. It then reaps the child, records how it ended and fails the test
 * if standard error shows a sanitizer report.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace fixtures {

RunResult Run(const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2];
    // If a pipe cannot be made, the child never runs and the default result, with exitStatus -1,
    // is returned. O_CLOEXEC keeps the pipe ends out of the exec'd program except those duplicated
    // onto 1 and 2.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;

    // In the sanitizer build the programs run are sanitized too: a leak or
    // any other report in the child must fail the test even where the test
    // expects the job to fail, so the child reports with its own exit status
    // and the report is looked for below. Other builds ignore these.
    std::vector<std::string> envStrings = {
        "PATH=/usr/bin:/bin", "LANG=C", "ASAN_OPTIONS=detect_leaks=1:exitcode=86",
        "LSAN_OPTIONS=exitcode=86", "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86"};
    // Caller variables are appended after the defaults, so a key also set above appears twice.
    for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
    // argv and envp are built before fork, so the child only uses pointers into strings that stay
    // alive until execve.
    std::vector<char*> argv, envp;
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = options.stdinFd >= 0
                     ? options.stdinFd
                     : open(options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(), O_RDONLY);
        // Exit 126 (no stdin) and 127 (exec failed) separate harness failures from the program's
        // own statuses.
        if (in < 0) _exit(126);
        dup2(in, 0);
        if (options.fileSizeLimit >= 0) {
            rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails as on a full disk
        }
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (options.backChannelFd == 3)
            fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
        else if (options.backChannelFd >= 0)
            dup2(options.backChannelFd, 3);
        else
            close(3);
        // Ignored signals stay ignored across execve, so the default is restored; with
        // closeStdoutEarly the child then gets SIGPIPE on its first write.
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its write ends, so reads see end of file once the child closes its own.
    close(outPipe[1]);
    close(errPipe[1]);
    if (options.closeStdoutEarly) {
        close(outPipe[0]);
        outPipe[0] = -1;
    }

    // The deadline counts from just before fork, e.g. 60 seconds gives 60000 ms.
    auto deadline = start + std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000));
    bool outOpen = outPipe[0] >= 0, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen) {
        auto now = std::chrono::steady_clock::now();
        // A timeout kills the child and leaves the loop; the pipes are closed and the child reaped
        // below.
        if (now >= deadline) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        int outIdx = -1, errIdx = -1;
        if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
        int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        if (options.onTick)
            options.onTick(pid, std::chrono::duration<double>(now - start).count());
        // The wait is capped at 200 ms so onTick runs at least that often; a failed poll just
        // loops again.
        if (poll(fds, n, std::min(ms, 200)) < 0) continue;
        // Any event, including a hangup, triggers a read; a read of 0 or an error marks the pipe
        // closed.
        if (outIdx >= 0 && fds[outIdx].revents) {
            ssize_t got = read(outPipe[0], buf, sizeof(buf));
            if (got > 0) {
                result.out.insert(result.out.end(), buf, buf + got);
                if (options.onOutput) options.onOutput(pid, result.out);
            } else {
                outOpen = false;
            }
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            ssize_t got = read(errPipe[0], buf, sizeof(buf));
            if (got > 0) {
                result.err.append(buf, static_cast<size_t>(got));
                if (options.onError) options.onError(pid, result.err);
            } else {
                errOpen = false;
            }
        }
    }
    if (outPipe[0] >= 0) close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // exitStatus stays -1 when the child was ended by a signal.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    // Each marker found adds its own failure, so one report can fail the test twice.
    for (const char* report : {"Sanitizer", "runtime error:"})
        if (result.err.find(report) != std::string::npos)
            ADD_FAILURE() << options.args[0] << " reported a sanitizer finding:\n" << result.err;
    return result;
}

}  // namespace fixtures
