#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Log/log4z.h"
#include "support/Fixtures.h"

namespace {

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

    auto lines = Lines(fixtures::ReadFile(dir + "cp.log"));
    ASSERT_EQ(lines.size(), 4u);
    const std::string prefix = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3,} \[\d{4,}\] )";
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(prefix + "LOG_ALARM -----------------  log4z thread started!   "
                                      "----------------------------" " log4z:\\d+")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(prefix + "LOG_ALARM logger id=0 key=Main name=cp path=" + dir +
                             " level=1 display=true log4z:\\d+")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + "LOG_DEBUG Get status CmdHandler:\\d+")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(prefix + "LOG_ERROR value 42 RasterProc:\\d+")))
        << lines[3];
}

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
        chmod(tmp.path().c_str(), 0500);
        folder = tmp.path() + "/sub/";
    }
    Start(folder);
    LOGD("X/Y", "lost");
    mgr->stop();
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

TEST_F(LogTest, SymbolicLinkAtLogPathIsNotFollowed) {
    std::string target = tmp.file("victim");
    fixtures::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), tmp.file("cp.log").c_str()), 0);
    Start(tmp.path());
    LOGD("X/Y", "must not reach the victim");
    mgr->stop();
    EXPECT_EQ(fixtures::ReadFile(target), "keep");
}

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

}  // namespace
