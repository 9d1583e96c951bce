// Runs a command and records what it cost: user and system CPU time in
// microseconds and peak resident memory in KiB, from wait4's resource usage
// of that one child (sleeps cost no CPU, so the filter's pauses drop out).
//
// usage: vortan-cputime [--pages PAGES-FILE] RESULT-FILE COMMAND [ARG...]
// Standard input and output pass through to the command. RESULT-FILE gets one
// line "user_us sys_us maxrss_kib exit_status"; the exit status is the
// command's (128 + signal when it was killed).
//
// With --pages the command's standard error is read line by line (and passed
// on); at every "PAGE:" line, which the filter prints when a card is done,
// PAGES-FILE gets "card cpu_us": the command's user + system CPU so far, from
// /proc (clock-tick resolution, so it is meant for sums over many cards).
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {
long long Micros(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_usec; }

// User + system CPU of a running process so far, in microseconds; -1 when unknown.
long long ProcessCpu(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char buf[1024];
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // Fields after the command name, which is in brackets and may hold spaces.
    const char* p = strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<long long>((utime + stime) * 1000000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// Passes the child's standard error on and notes its CPU at every card.
void WatchPages(pid_t pid, int errFd, FILE* pages) {
    FILE* in = fdopen(errFd, "r");
    if (!in) return;
    char line[4096];
    while (fgets(line, sizeof line, in)) {
        if (strncmp(line, "PAGE:", 5) == 0) {
            const long long cpu = ProcessCpu(pid);
            fprintf(pages, "%d %lld\n", atoi(line + 5), cpu);
        }
        fputs(line, stderr);
    }
    fclose(in);
}
}  // namespace

int main(int argc, char** argv) {
    FILE* pages = nullptr;
    if (argc >= 3 && strcmp(argv[1], "--pages") == 0) {
        pages = fopen(argv[2], "w");
        if (!pages) {
            perror(argv[2]);
            return 1;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: vortan-cputime [--pages PAGES-FILE] RESULT-FILE COMMAND [ARG...]\n");
        return 2;
    }
    int errPipe[2] = {-1, -1};
    if (pages && pipe(errPipe) != 0) {
        perror("pipe");
        return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        if (pages) {
            dup2(errPipe[1], 2);
            close(errPipe[0]);
            close(errPipe[1]);
        }
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    if (pages) {
        close(errPipe[1]);
        WatchPages(pid, errPipe[0], pages);
        fclose(pages);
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
