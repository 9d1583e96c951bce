/*
 * Tests the shared log manager from ILog4zManager::getInstance and the helpers that prepare the
 * shared log folder. The LogTest fixture points logger 0 at a folder under the name cp and starts
 * the manager. Each test then logs through LOGD and LOGE, stops the manager and reads cp.log back
 * as CR LF lines. The manager is one shared instance, so its path, name and echo stream carry over
 * between tests; any test that sets an echo stream clears it again.
 */
#include <grp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Log/LogFolder.h"
#include "Log/log4z.h"
#include "support/Fixtures.h"

namespace {

// Splits text at each CR LF and drops the terminators. A tail without CR LF is not returned and
// fails the check: "a\r\nb" yields {"a"}, with start 3 against size 4. Empty text yields no lines
// and passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, pos;
    while ((pos = text.find("\r\n", start)) != std::string::npos) {
        lines.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

// Each test gets its own temporary folder, but mgr is the one shared manager. TearDown stops it
// even in tests that already stopped it.
class LogTest : public ::testing::Test {
protected:
    void Start(const std::string& dir) {
        mgr->setLoggerPath(0, dir.c_str());
        mgr->setLoggerName(0, "cp");
        mgr->start();
    }
    void TearDown() override { mgr->stop(); }
    ILog4zManager* mgr = ILog4zManager::getInstance();
    fixtures::TempDir tmp;
};

TEST_F(LogTest, StartLinesThenLinesInLayout) {
    std::string dir = tmp.path() + "/a/b/";  // missing folders are created
    LOGD("Command/CmdHandler", "Get status");  // before start: dropped
    Start(dir);
    LOGD("Command/CmdHandler", "Get status");
    LOGE("Job/RasterProc", "value %d", 42);
    mgr->stop();
    LOGD("Command/CmdHandler", "after stop");

    // Four lines are expected: the two the manager writes on starting, then the two messages
    // logged while it runs. The messages logged before start and after stop must not appear.
    auto lines = Lines(fixtures::ReadFile(dir + "cp.log"));
    ASSERT_EQ(lines.size(), 4u);
    // Every line begins with a date, a time with at least three fractional digits and a bracketed
    // number of four or more digits.
    const std::string prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3,} \[\d{4,}\] )";
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(prefix + "LOG_ALARM -----------------  log4z thread started!   "
                                      "----------------------------" " log4z:\\d+")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(prefix + "LOG_ALARM logger id=0 key=Main name=cp path=" + dir +
                             " level=1 display=true log4z:\\d+")))
        << lines[1];
    // After the message comes a colon and a number, preceded by the part of the first macro
    // argument after its last slash: "Command/CmdHandler" ends the line as "CmdHandler:" plus
    // digits.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + "LOG_DEBUG Get status CmdHandler:\\d+")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(prefix + "LOG_ERROR value 42 RasterProc:\\d+")))
        << lines[3];
}

// A 9000-byte message is cut so the whole line, CR LF included, is 8191 bytes; Lines strips two
// bytes, leaving 8189. The line ends in the message's own x, so the source part is what gets
// dropped.
TEST_F(LogTest, LongMessageIsCutTo8191Bytes) {
    Start(tmp.path());
    std::string msg(9000, 'x');
    LOGD("Ribbon/RbnType", "%s", msg.c_str());
    mgr->stop();
    auto text = fixtures::ReadFile(tmp.file("cp.log"));
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].size(), 8189u);
    EXPECT_EQ(lines[2].back(), 'x');  // no room left for the source part
}

TEST_F(LogTest, UnwritableFolderSwitchesFileOutputOff) {
    // root ignores permissions; a file where the folder should be fails for
    // everyone. Either way nothing may appear in the temporary folder but
    // the blocker itself.
    std::string folder;
    if (geteuid() == 0) {
        ASSERT_TRUE(fixtures::WriteFile(tmp.file("blocker"), ""));
        folder = tmp.file("blocker") + "/";
    } else {
        // With owner write permission taken off tmp, sub cannot be made inside it.
        chmod(tmp.path().c_str(), 0500);
        folder = tmp.path() + "/sub/";
    }
    Start(folder);
    LOGD("X/Y", "lost");
    mgr->stop();
    // Owner permissions are restored in both cases before the folder is listed.
    chmod(tmp.path().c_str(), 0700);
    struct stat st;
    EXPECT_NE(stat((folder + "cp.log").c_str(), &st), 0);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
        left.push_back(e.path().filename().string());
    const std::vector<std::string> expected =
        geteuid() == 0 ? std::vector<std::string>{"blocker"} : std::vector<std::string>{};
    EXPECT_EQ(left, expected);
    if (geteuid() == 0) {
        EXPECT_EQ(fixtures::ReadFile(tmp.file("blocker")), "");
    }
}

// A link named cp.log points at another file, and after logging that file must still hold only its
// old content.
TEST_F(LogTest, SymbolicLinkAtLogPathIsNotFollowed) {
    std::string target = tmp.file("victim");
    fixtures::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), tmp.file("cp.log").c_str()), 0);
    Start(tmp.path());
    LOGD("X/Y", "must not reach the victim");
    mgr->stop();
    EXPECT_EQ(fixtures::ReadFile(target), "keep");
}

// Only error-level lines reach the echo stream, each with an "ERROR: " prefix and a newline. A
// message that already starts with that prefix gets no second one, as the last expected line
// shows.
TEST_F(LogTest, ErrorLinesEchoToStandardErrorForCups) {
    fixtures::TempDir other;
    FILE* echo = fopen(other.file("stderr").c_str(), "w+");
    ASSERT_NE(echo, nullptr);
    mgr->setErrorEcho(echo);
    Start(tmp.path());
    LOGD("X/Y", "debug only in the file");
    LOGE("X/Y", "No pages were found.");
    LOGE("X/Y", "ERROR: Unable to open raster file");
    mgr->stop();
    mgr->setErrorEcho(nullptr);
    fclose(echo);
    EXPECT_EQ(fixtures::ReadFile(other.file("stderr")),
              "ERROR: No pages were found.\nERROR: Unable to open raster file\n");
}

// ---------------------------------------------------------------- the shared log folder

gid_t LpGroup() {
    struct group* gr = getgrnam("lp");
    return gr ? gr->gr_gid : static_cast<gid_t>(-1);
}

TEST(LogFolder, MissingFolderIsMadeForCupsJobsAndRoot) {
    fixtures::TempDir tmp;
    std::string dir = tmp.file("vtan_log");
    ASSERT_TRUE(PrepareLogFolder(dir + "/"));
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The folder gets 02775: set-group-id makes new files inherit group lp, the group may write,
    // and others may only read and enter. Any other user gets 0755.
    if (geteuid() == 0 || getegid() == LpGroup()) {
        // lp's jobs and root's runs both write here; nobody else may
        EXPECT_EQ(st.st_mode & 07777, 02775u);
        EXPECT_EQ(st.st_gid, LpGroup());
    } else {
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

struct UnsafeFolderCase {
    const char* name;
    mode_t mode;
};
const UnsafeFolderCase kUnsafeFolders[] = {
    {"WritableByOthers", 0777},
    {"StickyLikeTmp", 01777},
};
void PrintTo(const UnsafeFolderCase& c, std::ostream* os) { *os << c.name; }
class UnsafeLogFolder : public ::testing::TestWithParam<UnsafeFolderCase> {};

// Others could plant a file or a link where the log goes: no log, and the
// job says so once on standard error.
TEST_P(UnsafeLogFolder, IsRefusedAndSaidOnce) {
    fixtures::TempDir tmp, other;
    std::string dir = tmp.file("log");
    // mkdir's mode is reduced by the umask, so chmod then sets the exact mode under test.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), GetParam().mode), 0);
    EXPECT_FALSE(PrepareLogFolder(dir + "/"));

    FILE* echo = fopen(other.file("stderr").c_str(), "w+");
    ASSERT_NE(echo, nullptr);
    ILog4zManager* mgr = ILog4zManager::getInstance();
    mgr->setErrorEcho(echo);
    mgr->setLoggerPath(0, (dir + "/").c_str());
    mgr->setLoggerName(0, "cp");
    mgr->start();
    LOGD("X/Y", "first");
    LOGD("X/Y", "second");
    mgr->stop();
    mgr->setErrorEcho(nullptr);
    fclose(echo);
    // The warning names the full log path, dir + "/cp.log", on one line that ends in a newline.
    EXPECT_EQ(fixtures::ReadFile(other.file("stderr")),
              "WARNING: The log " + dir + "/cp.log cannot be written (no such folder can be made, or others "
              "may write to it); printing goes on without it\n");
    struct stat st;
    EXPECT_NE(stat((dir + "/cp.log").c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UnsafeLogFolder, ::testing::ValuesIn(kUnsafeFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFolder, GroupWritableOnlyForLp) {
    // Root and members of lp may use a group-writable folder, so this case applies only to other
    // users.
    if (geteuid() == 0 || getegid() == LpGroup()) GTEST_SKIP() << "needs a user outside group lp";
    fixtures::TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0775), 0);
    EXPECT_FALSE(PrepareLogFolder(tmp.path() + "/"));
}

// The previous job's log is emptied, even one this user may not write (the
// log of a job root ran, for a job CUPS runs as lp): it is replaced.
TEST(LogFolder, PreviousLogIsEmptiedOrReplaced) {
    fixtures::TempDir tmp;
    fixtures::WriteFile(tmp.file("cp.log"), "the previous job");
    // Mode 0444 denies writing to an ordinary user. After the reset the file must still exist, be
    // empty and be writable by the caller.
    ASSERT_EQ(chmod(tmp.file("cp.log").c_str(), 0444), 0);
    ResetLogFile(tmp.path() + "/", "cp.log");
    EXPECT_EQ(fixtures::ReadFile(tmp.file("cp.log")), "");
    EXPECT_EQ(access(tmp.file("cp.log").c_str(), W_OK), 0);
}

}  // namespace
