// Runs a command and records what it cost: user and system CPU time in
// microseconds and peak resident memory in KiB, from wait4's resource usage
// of that one child (sleeps cost no CPU, so the filter's pauses drop out).
//
// usage: vortan-cputime RESULT-FILE COMMAND [ARG...]
// Standard input and output pass through to the command. RESULT-FILE gets one
// line "user_us sys_us maxrss_kib exit_status"; the exit status is the
// command's (128 + signal when it was killed).
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
long long Micros(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vortan-cputime RESULT-FILE COMMAND [ARG...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    pid_t r;
    do {
        r = wait4(pid, &status, 0, &ru);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        perror("wait4");
        return 1;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    fprintf(out, "%lld %lld %ld %d\n", Micros(ru.ru_utime), Micros(ru.ru_stime), ru.ru_maxrss, code);
    return fclose(out) == 0 ? code : 1;
}
