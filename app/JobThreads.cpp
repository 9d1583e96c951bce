// One thread per job.
//
// PAPPL 1.3 starts the thread of a pending job from several places: a job
// that arrives, the end of the job before it, Resume-Printer. The job is
// marked processing only once that thread runs, so two of these close
// together start the same job twice. The second run then prints the card
// again, or aborts the job the first run completed, and adds the job to the
// printer's completed jobs a second time (a dangling entry once it is
// cleaned). PAPPL takes the thread's entry point through its symbol table:
// this definition in the executable comes first, lets a job run only while it
// is pending with its document spooled and no other thread runs it, and
// hands it to PAPPL's own. (A page raster PAPPL streams from its client is
// pending without a file for a moment, until the client's thread runs it.)
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

using JobProcess = void* (*)(pappl_job_t*);

JobProcess Real() {
    static const JobProcess real = reinterpret_cast<JobProcess>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    return real;
}

struct Running {
    std::mutex lock;
    std::set<pappl_job_t*> jobs;
};

Running& TheRunning() {
    static Running* running = new Running;  // outlives every job thread
    return *running;
}

// Tests widen PAPPL's window between starting a job's thread and marking the
// job processing, so that a second start is certain instead of rare.
unsigned StartDelayMs() {
    static const unsigned delay = [] {
        const char* value = getenv("VORTAN_APP_JOB_START_DELAY_MS");
        return value ? static_cast<unsigned>(strtoul(value, nullptr, 10) % 60000) : 0u;
    }();
    return delay;
}

bool Claim(pappl_job_t* job) {
    std::lock_guard<std::mutex> lock(TheRunning().lock);
    if (TheRunning().jobs.count(job) || papplJobGetState(job) != IPP_JSTATE_PENDING || !papplJobGetFilename(job))
        return false;
    TheRunning().jobs.insert(job);
    return true;
}

void Release(pappl_job_t* job) {
    std::lock_guard<std::mutex> lock(TheRunning().lock);
    TheRunning().jobs.erase(job);
}

}  // namespace

extern "C" void* _papplJobProcess(pappl_job_t* job) {
    const JobProcess real = Real();
    if (!real) {
        fputs("vortan-printer-app: PAPPL's job thread is missing\n", stderr);
        abort();
    }
    if (const unsigned delay = StartDelayMs()) usleep(delay * 1000u);
    if (!Claim(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started twice: the second start is dropped.");
        return nullptr;
    }
    void* result = real(job);
    Release(job);
    return result;
}
