// Printer status: decoding of the reply and the readiness wait, against a
// fake printer on a socket pair.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Status/StatusHandler.h"
#include "support/FakePrinter.h"
#include "support/LogCapture.h"

using fixtures::StatusReply;

namespace {

// Reply words used as the neutral values in the rows below: a main status that Check accepts as
// ready, and error and warning words that read as clear.
const uint32_t kReady = 0x4D000000;
const uint32_t kNoErr = 0x45000000;
const uint32_t kNoWarn = 0x57000000;

// Expects ByteToUint to read bytes most significant first: 4 bytes give 0x4D000A01, 2 give 0x4D00
// and 0 give 0. Any length above 4 or below 0 reads as 4 bytes, so 0x77 and 0x88 never enter the
// value.
TEST(ByteToUint, MostSignificantFirstAndLengthLimits) {
    const unsigned char b[] = {0x4D, 0x00, 0x0A, 0x01, 0x77, 0x88};
    EXPECT_EQ(StatusHandler::ByteToUint(b, 4), 0x4D000A01u);
    EXPECT_EQ(StatusHandler::ByteToUint(b, 2), 0x4D00u);
    EXPECT_EQ(StatusHandler::ByteToUint(b, 1), 0x4Du);
    EXPECT_EQ(StatusHandler::ByteToUint(b, 0), 0u);
    EXPECT_EQ(StatusHandler::ByteToUint(b, 9), 0x4D000A01u);
    EXPECT_EQ(StatusHandler::ByteToUint(b, -1), 0x4D000A01u);
}

// Points the handler's static cancel pointer at this fixture's flag for the test and resets it to
// null in TearDown, so no later test reads the flag of a destroyed fixture.
class StatusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StatusHandler::s_Cancel = &m_flag;
        m_flag = 0;
    }
    void TearDown() override { StatusHandler::s_Cancel = nullptr; }

    // Connects a channel of `model` to the printer and the handler to the channel.
    void Connect(printer_e model, double timeout = 5.0) {
        // The same timeout is used for both reply timeouts; a silent poll waits this long before
        // the handler gives up on it.
        m_channel.reset(new CmdHandler(model));
        m_channel->SetOutput(printer.Output());
        m_channel->SetBackChannel(printer.BackChannel());
        m_channel->SetReplyTimeouts(timeout, timeout);
        status.SetCmdHandler(m_channel.get());
        // Replaces real pauses with a recorder: each requested length is appended to sleeps, then
        // onSleep gets the count so far. Tests therefore run without waiting and can act at a
        // chosen pause.
        status.SetSleep([this](unsigned s) {
            sleeps.push_back(s);
            if (onSleep) onSleep(sleeps.size());
        });
        // The thread starts only after the channel is wired; the tests queue their script before
        // calling Connect.
        printer.Start();
    }

    cancel_flag_t m_flag = 0;
    fixtures::LogCapture log;
    fixtures::FakePrinter printer;
    std::unique_ptr<CmdHandler> m_channel;
    StatusHandler status;
    std::vector<unsigned> sleeps;
    std::function<void(size_t)> onSleep;  // called with the number of sleeps so far
};

// One row of the Check table: the scripted replies in order, the expected result, and the number
// of status requests the printer must have received.
struct CheckCase {
    const char* name;
    std::vector<std::vector<uint8_t>> replies;  // one per poll; an empty one stays silent
    bool result;
    size_t polls;
};

// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows trace Check's loop, which polls until a reply has a ready main status, no error and
// enough buffer. A buffer of 1 is not enough and 2 is, so that row takes 2 polls. A warning alone
// does not keep it polling, and a poll with no reply ends it with false.
const CheckCase kCheckCases[] = {
    {"ReadyAtOnce", {StatusReply(kReady, kNoErr, kNoWarn, 5)}, true, 1},
    {"Waiting0101ThenReady",
     {StatusReply(0x4D000101, kNoErr, kNoWarn, 5), StatusReply(0x4D000001, kNoErr, kNoWarn, 2)},
     true,
     2},
    {"Waiting0A01ThenReady",
     {StatusReply(0x4D000A01, kNoErr, kNoWarn, 5), StatusReply(0x4D000A01, kNoErr, kNoWarn, 5),
      StatusReply(kReady, kNoErr, kNoWarn, 5)},
     true,
     3},
    {"BufferOfOneIsNotReady",
     {StatusReply(kReady, kNoErr, kNoWarn, 1), StatusReply(kReady, kNoErr, kNoWarn, 2)},
     true,
     2},
    {"ErrorKeepsPolling",
     {StatusReply(kReady, 0x45000001, kNoWarn, 5), StatusReply(kReady, kNoErr, kNoWarn, 5)},
     true,
     2},
    {"WarningAloneDoesNotDelay", {StatusReply(kReady, kNoErr, 0x57000001, 5)}, true, 1},
    {"NoReplyEndsTheWait", {StatusReply(0x4D000101, kNoErr, kNoWarn, 5), {}}, false, 2},
    // The printer sends only the first 20 bytes: the error status and the
    // buffer it did not send read as 0, not as the bytes of the reply before.
    {"ShortReplyAfterFullOneIsNotReady",
     {StatusReply(0x4D000101, kNoErr, kNoWarn, 5), StatusReply(kReady, kNoErr, kNoWarn, 5, 20),
      StatusReply(kReady, kNoErr, kNoWarn, 5)},
     true,
     3},
};

class CheckPolls : public StatusFixture, public ::testing::WithParamInterface<CheckCase> {};

// The recorded pauses are compared as a whole vector, so a missing pause or an extra one after the
// last poll fails as well.
TEST_P(CheckPolls, ResultAndNumberOfPolls) {
    const CheckCase& c = GetParam();
    for (const auto& r : c.replies) r.empty() ? printer.Silent() : printer.Reply(r);
    Connect(PRINTER_MARLO, 1.0);  // only a silent poll waits this long
    EXPECT_EQ(status.Check(), c.result);
    EXPECT_EQ(printer.CommandCount(), c.polls);
    EXPECT_EQ(sleeps, std::vector<unsigned>(c.polls, 1u)) << "one 1-second pause before every poll";
}

// The name lambda turns each row's name into the instance name, so row names must be unique and
// usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(ReplyCases, CheckPolls, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

// One full reply with error and warning bits set. The handler keeps the raw words, flags both, and
// logs them in hex. It exposes the 40 reply bytes through operator[], where an index past the end
// gives the last byte (99 reads as 39) and a negative one gives the first.
TEST_F(StatusFixture, QueryDecodesAndLogsTheReply) {
    printer.Reply(StatusReply(0x4D000A01, 0x45000001, 0x57000002, 7));
    Connect(PRINTER_MARLO);
    ASSERT_TRUE(status.GetStatus());
    EXPECT_EQ(status.MainStatus(), 0x4D000A01u);
    EXPECT_EQ(status.ErrorStatus(), 0x45000001u);
    EXPECT_EQ(status.WarningStatus(), 0x57000002u);
    EXPECT_EQ(status.RemainBuf(), 7);
    EXPECT_TRUE(status.HasError());
    EXPECT_TRUE(status.HasWarning());
    EXPECT_TRUE(status.IsBufEnough());
    EXPECT_TRUE(log.Contains("Main status: 0x4d000a01, Remain buf: 7"));
    EXPECT_TRUE(log.Contains("Error status: 0x45000001, Warning: 0x57000002"));
    EXPECT_EQ(status.GetLen(), 40);
    EXPECT_EQ(*status[39], 7);
    EXPECT_EQ(status[99], status[39]);
    EXPECT_EQ(status[-5], status[0]);
}

// Two queries on one handler. The second reply stops after 20 bytes, so the words at 24 and 28 and
// the buffer byte at 39 must read as 0 rather than keep the first reply's values. The main word at
// 16..19 still arrives.
TEST_F(StatusFixture, ShortReplyReadsZeroWhereNothingCame) {
    printer.Reply(StatusReply(kReady, kNoErr, kNoWarn, 5));
    printer.Reply(StatusReply(0x4D000001, kNoErr, kNoWarn, 5, 20));
    Connect(PRINTER_MARLO);
    ASSERT_TRUE(status.GetStatus());
    EXPECT_FALSE(status.HasError());
    ASSERT_TRUE(status.GetStatus());
    EXPECT_EQ(status.MainStatus(), 0x4D000001u);
    EXPECT_EQ(status.ErrorStatus(), 0u);
    EXPECT_EQ(status.WarningStatus(), 0u);
    EXPECT_EQ(status.RemainBuf(), 0);
    EXPECT_FALSE(status.IsBufEnough());
}

// A query that times out returns false and leaves the previously decoded values in place, here the
// buffer of 9.
TEST_F(StatusFixture, FailedQueryKeepsTheLastStatus) {
    printer.Reply(StatusReply(kReady, kNoErr, kNoWarn, 9));
    printer.Silent();
    Connect(PRINTER_MARLO, 0.5);
    ASSERT_TRUE(status.GetStatus());
    EXPECT_FALSE(status.GetStatus());
    EXPECT_EQ(status.RemainBuf(), 9);
    EXPECT_TRUE(log.Contains("Select time out!"));
}

// For PRINTER_FENNIC each status request is a 20-byte frame led by 0xFE. Byte 8 follows the global
// cmdNO, which is reset here so numbering starts at 0. The little-endian word at 16..17 rises by
// one per request, starting at 0x034C.
TEST_F(StatusFixture, HeronStatusRequestsAreStampedFrames) {
    cmdNO = 0;
    printer.Reply(StatusReply(0x4D000101, kNoErr, kNoWarn, 5));
    printer.Reply(StatusReply(kReady, kNoErr, kNoWarn, 5));
    Connect(PRINTER_FENNIC);
    EXPECT_TRUE(status.Check());
    auto cmds = printer.Commands();
    ASSERT_EQ(cmds.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(cmds[i].size(), 20u);
        EXPECT_EQ(cmds[i][0], 0xFE);
        EXPECT_EQ(cmds[i][8], i);
        EXPECT_EQ(cmds[i][16] | (cmds[i][17] << 8), 0x034C + static_cast<int>(i));
    }
}

// With the flag already set, Check returns false before any pause or request.
TEST_F(StatusFixture, CancelledBeforeTheWaitAsksNothing) {
    Connect(PRINTER_MARLO);
    m_flag = 1;
    EXPECT_FALSE(status.Check());
    EXPECT_EQ(printer.CommandCount(), 0u);
    EXPECT_TRUE(sleeps.empty());
}

// The flag is set during the second pause. The poll after that pause is still sent, and only then
// does Check return false, so the printer sees 2 requests rather than 3.
TEST_F(StatusFixture, CancelledDuringTheWaitStopsAfterThePollInProgress) {
    for (int i = 0; i < 5; ++i) printer.Reply(StatusReply(0x4D000101, kNoErr, kNoWarn, 5));
    onSleep = [this](size_t n) {
        if (n == 2) m_flag = 1;  // the signal arrives during the second pause
    };
    Connect(PRINTER_MARLO);
    EXPECT_FALSE(status.Check());
    EXPECT_EQ(printer.CommandCount(), 2u);
}

// A handler with no command channel fails to query and reports a zero main status and not enough
// buffer.
TEST_F(StatusFixture, NoChannelNoStatus) {
    StatusHandler lone;
    EXPECT_FALSE(lone.GetStatus());
    EXPECT_EQ(lone.MainStatus(), 0u);
    EXPECT_FALSE(lone.IsBufEnough());
}

}  // namespace
