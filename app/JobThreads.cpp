// One thread per job, oldest job first.
//
// PAPPL 1.3 starts the thread of a pending job from several places: a job
// that arrives, the end of the job before it, Resume-Printer. The job is
// marked processing only once that thread runs, so two of these close
// together start the same job twice. The second run then prints the card
// again, or aborts the job the first run completed, and adds the job to the
// printer's completed jobs a second time (a dangling entry once it is
// cleaned). It also picks the newest pending job, so a batch came out last
// card first. PAPPL takes the thread's entry point through its symbol table:
// this definition in the executable comes first. A thread started for a
// pending job runs the printer's oldest pending job with its document spooled
// that no other thread runs, through PAPPL's own entry; with none, it ends.
// (A page raster PAPPL streams from its client is pending without a file for
// a moment, until the client's thread runs it.)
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

struct Oldest {
    pappl_job_t* job = nullptr;
    int id = 0;
};

// Called with the printer locked for reading (PAPPL's order: printer, then job).
void ConsiderJob(pappl_job_t* job, void* data) {
    auto* oldest = static_cast<Oldest*>(data);
    const int id = papplJobGetID(job);
    if ((oldest->job && id >= oldest->id) || TheRunning().jobs.count(job) ||
        papplJobGetState(job) != IPP_JSTATE_PENDING || !papplJobGetFilename(job))
        return;
    oldest->job = job;
    oldest->id = id;
}

// The job this thread runs, or null.
pappl_job_t* Claim(pappl_job_t* started) {
    std::lock_guard<std::mutex> lock(TheRunning().lock);
    if (papplJobGetState(started) != IPP_JSTATE_PENDING) return nullptr;
    Oldest oldest;
    papplPrinterIterateActiveJobs(papplJobGetPrinter(started), ConsiderJob, &oldest, 1, 0);
    if (oldest.job) TheRunning().jobs.insert(oldest.job);
    return oldest.job;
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
    pappl_job_t* run = Claim(job);
    if (!run) {
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Started twice: the second start is dropped.");
        return nullptr;
    }
    if (run != job) papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Waits for the older job %d.", papplJobGetID(run));
    void* result = real(run);
    Release(run);
    return result;
}
