// The vortansim backend run as CUPS runs a backend: the device URI in the
// environment, the print data on standard input (or in a file argument),
// the back channel on descriptor 3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Command/Pdl.h"
#include "Command/StreamDecoder.h"
#include "sim/SimPrinter.h"
#include "support/FilterRunner.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace {

// Holds the run's result and the replies read back afterwards. Over the SEQPACKET socket each recv
// returns one whole message, so a reply's size alone tells a status answer (40 bytes) from any
// other (8 bytes).
struct SimRun {
    fixtures::RunResult run;
    std::vector<std::vector<uint8_t>> replies;  // one message per reply
};

// readerGone: the filter's end of the back channel is closed, as when a
// filter that waits for no reply has ended.
SimRun RunSim(const std::string& uri, const std::string& printFile, bool asArgument,
              bool readerGone = false) {
    SimRun r;
    int sv[2] = {-1, -1};
    // The pipe's read end is closed at once and sv[0] set to -1, so nothing is ever read back and
    // replies stays empty.
    if (readerGone) {
        // CUPS's back channel is a pipe: without a reader, a write raises SIGPIPE.
        if (pipe2(sv, O_CLOEXEC) != 0) return r;
        close(sv[0]);
        sv[0] = -1;
    } else if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        return r;
    }
    fixtures::RunOptions opt;
    // argv[0], then CUPS's job id, user, title, copies and options; job id "7" is why every output
    // is named prefix + "-7". A sixth argument makes the backend read that file instead of
    // standard input.
    opt.args = {VORTAN_SIM_BIN, "7", "user", "title", "1", ""};
    if (asArgument)
        opt.args.push_back(printFile);
    else
        opt.stdinFile = printFile;
    opt.env["DEVICE_URI"] = uri;
    // The child gets sv[1] as its back channel; the test keeps sv[0] and reads it only after Run
    // returns.
    opt.backChannelFd = sv[1];
    opt.timeoutSeconds = 60;
    r.run = fixtures::Run(opt);
    // Our copy of the writing end is closed so that, once the queue is drained, recv ends rather
    // than waiting on a writer that still exists.
    close(sv[1]);
    std::vector<uint8_t> buf(4096);
    ssize_t n;
    // MSG_DONTWAIT makes the loop stop at the first empty read (0 or -1) instead of blocking; a
    // message longer than 4096 bytes would be cut to the buffer.
    while (sv[0] >= 0 && (n = recv(sv[0], buf.data(), buf.size(), MSG_DONTWAIT)) > 0)
        r.replies.emplace_back(buf.begin(), buf.begin() + n);
    if (sv[0] >= 0) close(sv[0]);
    return r;
}

std::string Stderr(const SimRun& r) {
    return r.run.err;
}

// A two-sided Marlo card with two-way communication: status requests,
// card handling, areas and panels.
std::vector<uint8_t> BidiStream(const fixtures::TempDir& tmp) {
    // Model 170 with two-way communication, two sides, colour management off, and two duplex photo
    // pages.
    fixtures::FilterJob job;
    job.model = 170;
    job.ppd = {{"Bidi", 1}, {"DualSidePrinting", 1}, {"CMS", 0}};
    job.bidi = true;
    job.pages = {fixtures::PhotoPage(170), fixtures::PhotoPage(170)};
    for (auto& p : job.pages) p.duplex = true;
    fixtures::FilterResult r = fixtures::RunFilter(job, tmp);
    EXPECT_EQ(r.decodeError, "");
    // rfind with position 0 is a prefix test: the stream must open with a status request and then
    // a card feed.
    EXPECT_EQ(r.summary.rfind("GetStatus FeedCard", 0), 0u) << r.summary;
    return r.run.out;
}

// BidiStream stored as job.bin, and its commands.
void RecordJob(const fixtures::TempDir& tmp, std::vector<uint8_t>* stream,
               std::vector<decoder::DecodedCommand>* cmds) {
    *stream = BidiStream(tmp);
    // ASSERTs in a void helper end only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(
        fixtures::WriteFile(tmp.file("job.bin"), std::string(stream->begin(), stream->end())));
    std::string err;
    ASSERT_TRUE(decoder::DecodeStream(*stream, decoder::Variant::Auto, {}, cmds, &err)) << err;
}

TEST(VortanSim, StoresDecodesAndAnswersAJob) {
    fixtures::TempDir tmp;
    std::vector<uint8_t> stream;
    std::vector<decoder::DecodedCommand> cmds;
    ASSERT_NO_FATAL_FAILURE(RecordJob(tmp, &stream, &cmds));

    // The same recorded job is sent both ways; the separate prefixes keep the two runs' output
    // files apart.
    for (bool asArgument : {false, true}) {
        SCOPED_TRACE(asArgument ? "print file argument" : "standard input");
        const std::string prefix = tmp.file(asArgument ? "file" : "stdin");
        SimRun r = RunSim("vortansim:" + prefix + "?busy=1", tmp.file("job.bin"), asArgument);
        EXPECT_EQ(r.run.exitStatus, 0) << Stderr(r);

        // One reply per command that waits for one; the first status says busy.
        std::string expected, got;
        // Builds the reply order the decoded commands call for, e.g. "SA…S…": one letter per
        // command that awaits a reply, S for GetStatus and A for the rest. The replies are then
        // mapped to letters by size and must match it exactly.
        for (const auto& c : cmds)
            if (sim::SimPrinter::AwaitsReply(c.kind))
                expected += c.kind == decoder::CommandKind::GetStatus ? 'S' : 'A';
        for (const auto& reply : r.replies)
            got += reply.size() == 40 ? 'S' : reply.size() == 8 ? 'A' : '?';
        EXPECT_EQ(got, expected);
        ASSERT_FALSE(r.replies.empty());
        // The recorded job met a ready printer: its second status request
        // follows the card, and is answered "ready".
        ASSERT_EQ(got.find('S'), 0u);
        const size_t second = got.find('S', 1);
        ASSERT_NE(second, std::string::npos) << got;
        EXPECT_EQ(r.replies[0][18], 0x01);       // main status 4D 00 01 01: not ready
        EXPECT_EQ(r.replies[second][18], 0x00);  // 4D 00 00 01: ready

        // Every file the backend writes is named from the URI's path plus "-" and the job id.
        const std::string base = prefix + "-7";
        EXPECT_EQ(fixtures::ReadFile(base + ".bin"), std::string(stream.begin(), stream.end()));
        const std::string listing = fixtures::ReadFile(base + ".txt");
        // The listing must state the decoder's command count and the stream's byte count.
        EXPECT_NE(listing.find(std::to_string(cmds.size()) + " commands, " +
                               std::to_string(stream.size()) + " bytes"),
                  std::string::npos)
            << listing;
        EXPECT_NE(listing.find(decoder::FormatCommand(cmds.back())), std::string::npos) << listing;
        // Panel pictures are numbered by command.
        for (size_t i = 0; i < cmds.size(); ++i) {
            if (cmds[i].kind != decoder::CommandKind::ColorData) continue;
            char name[64];
            // A ColorData command at index 3 gives a file ending "-03-" plus its panel name and
            // ".png".
            snprintf(name, sizeof name, "-%02zu-%s.png", i, cmds[i].panel.name.c_str());
            EXPECT_FALSE(fixtures::ReadFile(base + name).empty()) << base + name;
        }
        // The job has two duplex pages, so one card with both a front and a back picture.
        EXPECT_FALSE(fixtures::ReadFile(base + "-card1-front.png").empty());
        EXPECT_FALSE(fixtures::ReadFile(base + "-card1-back.png").empty());
        // The reply count in the final INFO line must equal the number of commands that await a
        // reply.
        EXPECT_NE(Stderr(r).find("INFO: " + std::to_string(cmds.size()) + " commands, " +
                                 std::to_string(stream.size()) + " bytes received, " +
                                 std::to_string(expected.size()) + " replies sent"),
                  std::string::npos)
            << Stderr(r);
    }
}

TEST(VortanSim, StoresTheWholeJobWhenNobodyReadsTheReplies) {
    fixtures::TempDir tmp;
    const std::vector<uint8_t> stream = BidiStream(tmp);
    ASSERT_TRUE(
        fixtures::WriteFile(tmp.file("job.bin"), std::string(stream.begin(), stream.end())));
    // The last argument closes the pipe's read end: the backend must neither die of SIGPIPE
    // (termSignal 0) nor stop storing the job.
    SimRun r = RunSim("vortansim:" + tmp.file("sim"), tmp.file("job.bin"), false, true);
    EXPECT_EQ(r.run.termSignal, 0);
    EXPECT_EQ(r.run.exitStatus, 0) << Stderr(r);
    EXPECT_EQ(fixtures::ReadFile(tmp.file("sim-7.bin")), std::string(stream.begin(), stream.end()));
    EXPECT_FALSE(fixtures::ReadFile(tmp.file("sim-7-card1-back.png")).empty());
}

// A printer switched off mid-job: what arrived before is kept and answered,
// then the backend fails at once, without a listing.
TEST(VortanSim, HangsUpAfterTheBytesTheUriNames) {
    fixtures::TempDir tmp;
    std::vector<uint8_t> stream;
    std::vector<decoder::DecodedCommand> cmds;
    ASSERT_NO_FATAL_FAILURE(RecordJob(tmp, &stream, &cmds));
    // Inside the first panel's data, after the replies to the commands before it.
    size_t cut = 0, answered = 0;
    // Stops at the first ColorData and cuts halfway through it, e.g. offset 1000 and size 400 give
    // cut 1200. answered counts only the replying commands before it.
    for (const auto& c : cmds) {
        if (c.kind == decoder::CommandKind::ColorData) {
            cut = c.offset + c.size / 2;
            break;
        }
        if (sim::SimPrinter::AwaitsReply(c.kind)) ++answered;
    }
    ASSERT_GT(cut, 0u);
    ASSERT_GT(answered, 0u);

    SimRun r = RunSim("vortansim:" + tmp.file("sim") + "?busy=1&hangup=" + std::to_string(cut),
                      tmp.file("job.bin"), false);
    // In CUPS's backend codes 1 fails the job; the stored file is exactly the first cut bytes, and
    // the listing is missing or empty.
    EXPECT_EQ(r.run.exitStatus, 1) << Stderr(r);
    EXPECT_NE(Stderr(r).find("ERROR: The printer hung up after " + std::to_string(cut) + " bytes"),
              std::string::npos)
        << Stderr(r);
    EXPECT_EQ(fixtures::ReadFile(tmp.file("sim-7.bin")),
              std::string(stream.begin(), stream.begin() + static_cast<long>(cut)));
    EXPECT_EQ(r.replies.size(), answered);
    EXPECT_TRUE(fixtures::ReadFile(tmp.file("sim-7.txt")).empty());
}

// For load and speed runs: the job is answered and stored, and nothing else
// is written.
TEST(VortanSim, StreamOnlyKeepsTheStreamAlone) {
    fixtures::TempDir tmp;
    std::vector<uint8_t> stream;
    std::vector<decoder::DecodedCommand> cmds;
    ASSERT_NO_FATAL_FAILURE(RecordJob(tmp, &stream, &cmds));
    SimRun r = RunSim("vortansim:" + tmp.file("sim") + "?stream-only=1", tmp.file("job.bin"), false);
    EXPECT_EQ(r.run.exitStatus, 0) << Stderr(r);
    // Every command that awaits a reply is answered even in this mode.
    size_t answered = 0;
    for (const auto& c : cmds) answered += sim::SimPrinter::AwaitsReply(c.kind) ? 1 : 0;
    EXPECT_EQ(r.replies.size(), answered);
    EXPECT_EQ(fixtures::ReadFile(tmp.file("sim-7.bin")), std::string(stream.begin(), stream.end()));
    // Only the .bin file and the replies are expected; the listing and pictures must not exist at
    // all.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("sim-7.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("sim-7-card1-front.png")));
    EXPECT_NE(Stderr(r).find("INFO: " + std::to_string(cmds.size()) + " commands, " +
                             std::to_string(stream.size()) + " bytes received, " +
                             std::to_string(answered) + " replies sent"),
              std::string::npos)
        << Stderr(r);
}

struct UriCase {
    const char* name;
    // Only the first "@" is replaced; each case sends an empty print file, so accepted URIs report
    // 0 commands.
    std::string uri;  // "@" stands for the temporary folder
    int exitStatus;
    std::string message;
};

// Lets gtest print a failing case by its name rather than by the struct's raw bytes.
void PrintTo(const UriCase& c, std::ostream* os) {
    *os << c.name;
}

// Exit 4 (CUPS's code to stop the queue) marks a refused URI or an unwritable target. hangup=0
// fails even an empty job, while hangup=9 is never reached by it.
const UriCase kUriCases[] = {
    {"PathPrefix", "vortansim:@/job", 0, "INFO: 0 commands, 0 bytes received"},
    {"EmptyAuthority", "vortansim://@/job?busy=3", 0, "INFO: 0 commands"},
    {"RelativePath", "vortansim:job", 4, "ERROR: Bad device URI"},
    {"FolderOnly", "vortansim:@/", 4, "ERROR: Bad device URI"},
    {"NegativeBusy", "vortansim:@/job?busy=-1", 4, "ERROR: Bad device URI"},
    {"EmptyBusy", "vortansim:@/job?busy=", 4, "ERROR: Bad device URI"},
    {"UnknownQuery", "vortansim:@/job?speed=2", 4, "ERROR: Bad device URI"},
    {"OtherScheme", "file:@/job", 4, "ERROR: Bad device URI"},
    {"MissingFolder", "vortansim:@/missing/job", 4, "ERROR: Unable to write"},
    // A job shorter than the hang-up point ends normally.
    {"HangupAndBusy", "vortansim:@/job?hangup=9&busy=2", 0, "INFO: 0 commands"},
    {"HangupAtOnce", "vortansim:@/job?hangup=0", 1, "ERROR: The printer hung up after 0 bytes"},
    {"EmptyHangup", "vortansim:@/job?hangup=", 4, "ERROR: Bad device URI"},
    {"SignedHangup", "vortansim:@/job?hangup=+5", 4, "ERROR: Bad device URI"},
    {"RepeatedBusy", "vortansim:@/job?busy=1&busy=2", 4, "ERROR: Bad device URI"},
    {"TrailingAmpersand", "vortansim:@/job?busy=1&", 4, "ERROR: Bad device URI"},
    {"StreamOnly", "vortansim:@/job?busy=1&stream-only=1", 0, "INFO: 0 commands"},
    {"StreamOnlyOff", "vortansim:@/job?stream-only=0", 0, "INFO: 0 commands"},
    {"StreamOnlyWord", "vortansim:@/job?stream-only=yes", 4, "ERROR: Bad device URI"},
    {"RepeatedStreamOnly", "vortansim:@/job?stream-only=1&stream-only=1", 4, "ERROR: Bad device URI"},
};

class VortanSimUris : public ::testing::TestWithParam<UriCase> {};

TEST_P(VortanSimUris, AcceptedOrRefusedWithAReason) {
    const UriCase& c = GetParam();
    fixtures::TempDir tmp;
    std::string uri = c.uri;
    // A URI with no "@" is used as written.
    if (uri.find('@') != std::string::npos) uri.replace(uri.find('@'), 1, tmp.path());
    ASSERT_TRUE(fixtures::WriteFile(tmp.file("empty"), ""));
    SimRun r = RunSim(uri, tmp.file("empty"), false);
    EXPECT_EQ(r.run.exitStatus, c.exitStatus) << Stderr(r);
    EXPECT_NE(Stderr(r).find(c.message), std::string::npos) << Stderr(r);
}

INSTANTIATE_TEST_SUITE_P(Table, VortanSimUris, ::testing::ValuesIn(kUriCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VortanSim, MalformedStreamIsKeptAndTheJobFails) {
    fixtures::TempDir tmp;
    // A feed-card command, then bytes no printer command starts with.
    Cmd feed = Pdl().MakeFeedCard(0);
    std::string bytes(reinterpret_cast<const char*>(feed.Data()), feed.GetLen());
    bytes += "garbage!";
    ASSERT_TRUE(fixtures::WriteFile(tmp.file("bad.bin"), bytes));
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    ASSERT_FALSE(decoder::DecodeStream(std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                       decoder::Variant::Auto, {}, &cmds, &err));
    ASSERT_EQ(cmds.size(), 1u) << err;  // the fixture is what it claims to be

    SimRun r = RunSim("vortansim:" + tmp.file("sim"), tmp.file("bad.bin"), false);
    // The job fails with 1, yet the stream is stored whole and the listing keeps the decoded
    // command and the same offset.
    EXPECT_EQ(r.run.exitStatus, 1);
    const std::string at = "offset " + std::to_string(feed.GetLen()) + ":";
    EXPECT_NE(Stderr(r).find("ERROR: Malformed command stream: " + at), std::string::npos)
        << Stderr(r);
    EXPECT_EQ(fixtures::ReadFile(tmp.file("sim-7.bin")), bytes);
    const std::string listing = fixtures::ReadFile(tmp.file("sim-7.txt"));
    EXPECT_NE(listing.find("FeedCard"), std::string::npos) << listing;
    EXPECT_NE(listing.find("malformed stream at " + at), std::string::npos) << listing;
    EXPECT_EQ(r.replies.size(), 1u);  // the feed was answered
}

// Run without arguments, a CUPS backend lists its device on standard output; only the start of the
// line, up to the make and model, is checked.
TEST(VortanSim, ListsItsDeviceWithoutArguments) {
    fixtures::RunOptions opt;
    opt.args = {VORTAN_SIM_BIN};
    fixtures::RunResult r = fixtures::Run(opt);
    EXPECT_EQ(r.exitStatus, 0);
    std::string out(r.out.begin(), r.out.end());
    EXPECT_EQ(out.rfind("direct vortansim \"Unknown\" \"", 0), 0u) << out;
}

}  // namespace
