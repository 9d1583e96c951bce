// Faults around the job: SIGTERM at every stage of a job, a reader that
// closes standard output, and a log folder that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/FilterRunner.h"
#include "support/JobHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::FilterJob;
using fixtures::FilterResult;
using fixtures::TempDir;

const char kOneCard[] = "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black SetO D:OverCort OutCard";

fixtures::RasterPage Photo(bool duplex = false) {
    fixtures::RasterPage p = fixtures::PhotoPage(170);
    p.duplex = duplex;
    return p;
}

// Standard input on a pipe: `bytes` are written, then the pipe stays open
// (a slow upstream filter) until the object goes.
class SlowUpstream {
public:
    explicit SlowUpstream(Bytes bytes) : m_bytes(std::move(bytes)) {
        EXPECT_EQ(pipe2(m_fd, O_CLOEXEC), 0);
        m_writer = std::thread([this] {
            size_t done = 0;
            while (done < m_bytes.size()) {
                ssize_t n = write(m_fd[1], m_bytes.data() + done, m_bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            m_written = true;
        });
    }
    ~SlowUpstream() {
        close(m_fd[1]);  // ends the writer should the reader be gone early
        m_writer.join();
        close(m_fd[0]);
    }
    int ReadEnd() const { return m_fd[0]; }
    bool AllWritten() const { return m_written; }

private:
    Bytes m_bytes;
    int m_fd[2] = {-1, -1};
    std::thread m_writer;
    std::atomic<bool> m_written{false};
};

// Sends SIGTERM once `when` holds and records the moment.
struct Terminator {
    double sentAt = -1;
    double now = 0;
    void Tick(pid_t pid, double seconds, bool when) {
        now = seconds;
        if (sentAt < 0 && when) {
            kill(pid, SIGTERM);
            sentAt = seconds;
        }
    }
};

// What every stage must show after SIGTERM: a prompt, clean, successful end.
void ExpectCancelled(const FilterResult& r, const Terminator& t) {
    ASSERT_GE(t.sentAt, 0) << "SIGTERM was never sent";
    EXPECT_FALSE(r.run.timedOut);
    EXPECT_EQ(r.run.termSignal, 0);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_LT(r.run.seconds - t.sentAt, 1.5) << "the filter went on for too long after SIGTERM";
    EXPECT_EQ(r.decodeError, "");  // no command cut in half
}

TEST(Cancel, BeforeTheStreamStarts) {
    TempDir tmp;
    SlowUpstream upstream(Bytes{});
    Terminator t;
    FilterJob job;
    job.rasterAsFile = false;
    job.stdinFd = upstream.ReadEnd();
    job.timeoutSeconds = 20;
    job.onTick = [&](pid_t pid, double s) { t.Tick(pid, s, s > 0.5); };
    FilterResult r = fixtures::RunFilter(job, tmp);
    ExpectCancelled(r, t);
    EXPECT_TRUE(r.run.out.empty());
    EXPECT_EQ(r.run.err.find("ERROR: Unable to read the raster stream"), std::string::npos) << r.run.err;
}

TEST(Cancel, BeforeTheFirstPageWhileTheStreamIsSlow) {
    TempDir tmp;
    SlowUpstream upstream(Bytes{'3', 'S', 'a', 'R'});  // the sync word, then nothing
    Terminator t;
    FilterJob job;
    job.rasterAsFile = false;
    job.stdinFd = upstream.ReadEnd();
    job.timeoutSeconds = 20;
    job.onTick = [&](pid_t pid, double s) { t.Tick(pid, s, s > 0.5); };
    FilterResult r = fixtures::RunFilter(job, tmp);
    ExpectCancelled(r, t);
    EXPECT_TRUE(r.run.out.empty());
}

// The cancel flag raised in process at an exact point of the job, through
// the page loop's output, pause and status-poll hooks: what SIGTERM sets.
struct CancelCase {
    const char* name;
    bool duplex, bidi;
    std::vector<sim::StatusReply> statusScript;
    // Raises the flag at its point; given the harness's flag.
    std::function<void(fixtures::InProcessJob&, cancel_flag_t&)> arm;
    const char* summary;  // what reached the printer
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

const CancelCase kCancelCases[] = {
    // While card 1 is on its way: it ends whole, card 2 never starts.
    {"MidPage", false, false, {},
     [](fixtures::InProcessJob& job, cancel_flag_t& flag) {
         job.onOutput = [&flag](const Bytes& out) {
             if (out.size() > 100000) flag = 1;  // inside the first panel's data
         };
     },
     kOneCard},
    // In the pause after the front page: half a card is never printed.
    {"BetweenTheTwoPagesOfACard", true, false, {},
     [](fixtures::InProcessJob& job, cancel_flag_t& flag) {
         job.onPause = [&flag](int pauses) {
             if (pauses == 1) flag = 1;
         };
     },
     ""},
    // In the second pause of a status wait: no card is fed.
    {"InsideAStatusWait", false, true, std::vector<sim::StatusReply>(30, sim::BusyStatus()),
     [](fixtures::InProcessJob& job, cancel_flag_t& flag) {
         job.onStatusSleep = [&flag](int sleeps) {
             if (sleeps == 2) flag = 1;
         };
     },
     "GetStatus GetStatus"},
};

class CancelAt : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelAt, EndsCleanlyWithWhatWasSentWhole) {
    const CancelCase& c = GetParam();
    fixtures::JobHarness h;
    fixtures::InProcessJob job;
    job.ppd["CMS"] = 0;
    if (c.duplex) job.ppd["DualSidePrinting"] = 1;
    if (c.bidi) job.ppd["Bidi"] = 1;
    job.bidi = c.bidi;
    job.statusScript = c.statusScript;
    job.pages = {Photo(c.duplex), Photo(c.duplex)};
    c.arm(job, h.CancelFlag());
    fixtures::InProcessResult r = h.Run(job);
    EXPECT_EQ(h.CancelFlag(), 1) << "the cancel point was never reached";
    EXPECT_EQ(r.exitStatus, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.decodeError, "");  // no command cut in half
    EXPECT_EQ(r.summary, c.summary);
}

INSTANTIATE_TEST_SUITE_P(Table, CancelAt, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a real SIGTERM interrupts the wait for a reply (and the stream reads
// above), so these stay with the binary and a signal.
TEST(Cancel, InsideAReplyWait) {
    TempDir tmp;
    Terminator t;
    FilterJob job;
    job.ppd["Bidi"] = 1;
    job.bidi = true;
    job.pages = {Photo()};
    job.timeoutSeconds = 40;
    // The status says ready; the reply to the card feed never comes.
    job.replyFilter = [](int index, const Bytes& reply) {
        return index == 0 ? std::vector<Bytes>{reply} : std::vector<Bytes>{};
    };
    std::string summary;
    job.onOutput = [&](pid_t, const Bytes& out) {
        std::vector<decoder::DecodedCommand> cmds;
        std::string e;
        decoder::DecodeStream(out, decoder::Variant::Auto, {}, &cmds, &e);
        summary = decoder::Summarize(cmds);
    };
    double fedAt = -1;
    job.onTick = [&](pid_t pid, double s) {
        if (fedAt < 0 && summary.find("FeedCard") != std::string::npos) fedAt = s;
        t.Tick(pid, s, fedAt >= 0 && s > fedAt + 0.3);
    };
    FilterResult r = fixtures::RunFilter(job, tmp);
    ExpectCancelled(r, t);
    EXPECT_EQ(r.summary, "GetStatus FeedCard");
}

TEST(Output, ReaderGoneFailsTheJobWithoutHanging) {
    for (bool bidi : {false, true}) {
        TempDir tmp;
        FilterJob job;
        job.ppd["CMS"] = 0;
        if (bidi) job.ppd["Bidi"] = 1;
        job.bidi = bidi;
        job.pages = {Photo(), Photo()};
        job.closeStdoutEarly = true;
        job.timeoutSeconds = 30;
        FilterResult r = fixtures::RunFilter(job, tmp);
        EXPECT_FALSE(r.run.timedOut) << bidi;
        EXPECT_EQ(r.run.termSignal, 0) << bidi;
        EXPECT_EQ(r.run.exitStatus, 1) << bidi << r.run.err;
        EXPECT_NE(r.run.err.find("ERROR: "), std::string::npos) << bidi << r.run.err;
        EXPECT_LT(r.run.seconds, 10) << bidi;
        EXPECT_EQ(r.run.err.find("PAGE: "), std::string::npos) << bidi << r.run.err;
    }
}

// ---------------------------------------------------------------- the log folder

// Every write to a file fails as on a full disk.
TEST(LogFolder, FullDiskDoesNotStopPrinting) {
    TempDir tmp;
    FilterJob job;
    job.ppd["CMS"] = 0;
    job.pages = {Photo()};
    job.fileSizeLimit = 0;
    FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
    EXPECT_EQ(r.summary, kOneCard);
}

// A folder nothing can be created in, whoever runs the test: made read-only
// with its mode, or, where that does not bind (root), a folder of a
// read-only or synthetic file system.
std::string UnwritableFolder(const TempDir& tmp) {
    std::string ro = tmp.path() + "/ro/";
    std::filesystem::create_directories(ro);
    chmod(ro.c_str(), 0555);
    for (const std::string& folder : {ro, std::string("/sys/"), std::string("/proc/")}) {
        int fd = open((folder + "cp.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return folder;
        close(fd);
        unlink((folder + "cp.log").c_str());
    }
    return std::string();
}

struct LogFolderCase {
    const char* name;
    // Makes the log folder in tmp and returns its path (with the final slash).
    std::function<std::string(const TempDir& tmp)> make;
    bool logWritten;  // whether the log still ends up in the folder
};

void PrintTo(const LogFolderCase& c, std::ostream* os) { *os << c.name; }

const LogFolderCase kLogFolders[] = {
    {"ReadOnly", UnwritableFolder, false},
    {"UnderAFile",
     [](const TempDir& tmp) {
         fixtures::WriteFile(tmp.file("file"), "x");
         return tmp.file("file") + "/log/";
     },
     false},
    {"SymbolicLinkToAFolder",
     [](const TempDir& tmp) {
         std::filesystem::create_directories(tmp.file("real"));
         if (symlink(tmp.file("real").c_str(), tmp.file("link").c_str()) != 0) return std::string();
         return tmp.file("link") + "/";
     },
     true},
    {"DanglingSymbolicLink",
     [](const TempDir& tmp) {
         if (symlink(tmp.file("nowhere").c_str(), tmp.file("link").c_str()) != 0) return std::string();
         return tmp.file("link") + "/";
     },
     false},
    {"LogFileIsALinkToAnotherFile",
     [](const TempDir& tmp) {
         std::filesystem::create_directories(tmp.file("log"));
         fixtures::WriteFile(tmp.file("victim"), "keep me");
         if (symlink(tmp.file("victim").c_str(), tmp.file("log/cp.log").c_str()) != 0) return std::string();
         return tmp.file("log") + "/";
     },
     false},
};

class LogFolder : public ::testing::TestWithParam<LogFolderCase> {};

TEST_P(LogFolder, DoesNotStopPrinting) {
    const LogFolderCase& c = GetParam();
    fixtures::JobHarness h;
    TempDir tmp;
    fixtures::InProcessJob job;
    job.logFolder = c.make(tmp);
    ASSERT_FALSE(job.logFolder.empty()) << "the fixture of this case could not be made on this machine";
    job.ppd["CMS"] = 0;
    job.pages = {Photo()};
    fixtures::InProcessResult r = h.Run(job);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.summary, kOneCard);
    EXPECT_EQ(r.log.find("EndDoc out and finish job") != std::string::npos, c.logWritten) << r.log.size();
    if (std::filesystem::exists(tmp.file("victim"))) {
        EXPECT_EQ(fixtures::ReadFile(tmp.file("victim")), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LogFolder, ::testing::ValuesIn(kLogFolders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
