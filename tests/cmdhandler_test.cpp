// The command channel: bytes and log line of every operation, pieces,
// Heron stamping, refusals, and replies over a fake printer.
#include "Command/CmdHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/FakePrinter.h"
#include "support/HexDump.h"
#include "support/LogCapture.h"

using fixtures::BytesEqual;
using fixtures::FromHex;

namespace {

// These four bytes appear as the last four bytes of kYellow, after its 32-byte header.
const unsigned char kData4[4] = {0, 1, 2, 3};
// These bytes appear unchanged between the fixed prefix and the trailing 0D of the RW image-data
// cases.
const unsigned char kBitmap3[3] = {0xAA, 0xBB, 0xCC};

// Everything the channel writes, piece by piece.
struct Capture {
    std::vector<size_t> pieces;
    std::vector<uint8_t> bytes;
    // The sink claims each piece by returning n. ShortWriteStopsTheOperation shows that returning
    // less makes the operation fail.
    void Attach(CmdHandler& h) {
        h.SetOutputSink([this](const unsigned char* d, size_t n) {
            pieces.push_back(n);
            bytes.insert(bytes.end(), d, d + n);
            return n;
        });
    }
};

// Copies the GetLen() bytes a builder produced, so they can be compared with what the printer
// received.
std::vector<uint8_t> Bytes(const Cmd& cmd) {
    return std::vector<uint8_t>(cmd.Data(), cmd.Data() + cmd.GetLen());
}

// An expected log message; "<hex>" and "<ptr>" stand for an address.
bool MessageMatches(const std::string& pattern, const std::string& message) {
    // Regex metacharacters are escaped first, so text such as "(null)" and the ")" in log messages
    // match literally. "<" and ">" are not escaped, so the placeholders still match in the next
    // two replacements.
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    std::string re = std::regex_replace(pattern, kSpecial, R"(\$&)");
    re = std::regex_replace(re, std::regex("<hex>"), "[0-9a-f]+");
    // A pointer appears either as 0x followed by hex digits or as "(nil)"; the null-data refusals
    // log the second form.
    re = std::regex_replace(re, std::regex("<ptr>"), R"((0x[0-9a-f]+|\(nil\)))");
    // regex_match needs the whole message to match, so extra text before or after fails the case.
    return std::regex_match(message, std::regex(re));
}

struct OpCase {
    const char* name;
    printer_e model;
    std::function<bool(CmdHandler&)> op;
    bool result;
    // An empty string means the operation must write nothing at all.
    const char* hex;  // every byte written
    // Expected messages in order; the test also requires exactly this many.
    std::vector<std::string> logs;
};

void PrintTo(const OpCase& c, std::ostream* os) {
    *os << c.name;
}

// Base frames in this table are 16 bytes, the length the log line "len:16" reports.
const char kFeed1[] = "1B 50 01 00 08 00 00 00  00 00 00 00 00 00 00 00";
// Heron frames in this table share their first four bytes and are 28 bytes long, matching
// "len:28". Their byte 8 is 00 because each case resets cmdNO to 0.
const char kHeronFeed[] =
    "FE DC BA 98 1B 02 00 00 00 00 01 00 08 00 00 00  52 03 00 00  00 00 00 00 00 00 00 00";
const char kSetYMC[] =
    "1B 43 00 00 18 00 00 00  00 00 64 00 90 02 2C 01  "
    "00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00";
// kSetYMC, kSetK and kSetO differ only in their second byte.
const char kSetK[] =
    "1B 4D 00 00 18 00 00 00  00 00 64 00 90 02 2C 01  "
    "00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00";
const char kSetO[] =
    "1B 4B 00 00 18 00 00 00  00 00 64 00 90 02 2C 01  "
    "00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00";
const char kYellow[] =
    "1B 44 00 00 1C 00 00 00  59 65 6C 6C 6F 77 00 00  "
    "FF 02 00 02 00 04 01 07  00 00 00 00 00 00 00 00"
    "  00 01 02 03";
// The run of spaces belongs to the expected text; MessageMatches compares it literally, so spacing
// must match exactly.
const char kYellowLog[] =
    "Send Yellow color command, width:2, height:2, top:7, rbnType:4,             colorData:<ptr>, "
    "sizeofData:4, printType:1, sideType:0";

// Both the Marlo and the Fennic cases call this, and both expect kYellow: the colour command goes
// out as the same base frame for either model.
bool Yellow(CmdHandler& h) {
    return h.wColor("Yellow", 2, 2, 7, RBN_YMCKO, kData4, 4, 1, 0, false, 0, 0);
}

// Refusals still log their request line, but each one writes no bytes and returns false.
const OpCase kOpCases[] = {
    {"FeedCard",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wFeedCard(1); },
     true,
     kFeed1,
     {"Send feed card command, card type:1, <hex>", "Send feed card command, len:16"}},
    {"HeronFeedCard",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wFeedCard(1); },
     true,
     kHeronFeed,
     {"Send feed card command, card type:1, <hex>", "Send feed card command, len:28"}},
    {"SetYMC",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wSetYMC(0, 100, 656, 300, DPI_MODE_300); },
     true,
     kSetYMC,
     {"Send set ymc command, x:0, y:100, width:656, height:300, mode:1"}},
    {"HeronSetYMC",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wSetYMC(0, 100, 656, 300, DPI_MODE_300); },
     true,
     kSetYMC,
     {"Send set ymc command, x:0, y:100, width:656, height:300, mode:1"}},
    {"SetK",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wSetK(0, 100, 656, 300, DPI_MODE_300); },
     true,
     kSetK,
     {"Send set k command, x:0, y:100, width:656, height:300, mode:1"}},
    {"SetO",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wSetO(0, 100, 656, 300, DPI_MODE_300); },
     true,
     kSetO,
     {"Send set O command, x:0, y:100, width:656, height:300, mode:1"}},
    {"Color", PRINTER_MARLO, Yellow, true, kYellow, {kYellowLog}},
    {"HeronColorIsBaseFrame", PRINTER_FENNIC, Yellow, true, kYellow, {kYellowLog}},
    {"ReverseCard",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wReverseCard(1); },
     true,
     "1B 52 00 01 08 00 00 00  00 00 00 00 00 00 00 00",
     {"Send reverse card command"}},
    {"HeronReverseCard",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wReverseCard(1); },
     true,
     "FE DC BA 98 1B 07 00 00 00 00 01 00 08 00 00 00  57 03 01 00  01 00 00 00 00 00 00 00",
     {"Send reverse card command"}},
    {"OutCard",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wOutCard(); },
     true,
     "1B 45 00 00 08 00 00 00  00 00 00 00 00 00 00 00",
     {"Send out card command"}},
    {"HeronOutCard",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wOutCard(); },
     true,
     "FE DC BA 98 1B 08 00 00 00 00 01 00 08 00 00 00  58 03 00 00  00 00 00 00 00 00 00 00",
     {"Send out card command"}},
    {"Transfer",
     PRINTER_BRASK,
     [](CmdHandler& h) { return h.wTransfer(1); },
     true,
     "1B 54 00 01 08 00 00 00  00 00 00 00 00 00 00 00",
     {"Send transfer card command"}},
    {"HeronTransfer",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wTransfer(1); },
     true,
     "FE DC BA 98 1B 06 00 00 00 00 01 00 08 00 00 00  56 03 01 00  01 00 00 00 00 00 00 00",
     {"Send transfer card command"}},
    {"CardType",
     PRINTER_BRASK,
     [](CmdHandler& h) { return h.wCardType(1, 0); },
     true,
     "1B 80 00 00 08 00 00 00  00 00 01 00 00 00 00 00",
     {"Send card type command, type:1, mode:0"}},
    {"HeronCardType",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wCardType(2, 1); },
     true,
     "FE DC BA 98 1B 0A 00 00 00 00 01 00 08 00 00 00  5A 03 30 01  54 48 02 4D 44 01 00 00",
     {"Send card type command, type:2, mode:1"}},
    {"RWCardType",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWCardType(2); },
     true,
     "1B 50 72 77 3B 72 62 6C 61 63 6B 00 00 00 00 0D",
     {"Send RW card type command"}},
    {"HeronRWCardType",
     PRINTER_FENNIC,
     [](CmdHandler& h) { return h.wRWCardType(0); },
     true,
     "1B 50 72 77 3B 6D 62 6C 61 63 6B 00 00 00 00 0D",
     {"Send RW card type command"}},
    {"RWCardInput",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWCardInput(1); },
     true,
     "1B 50 6D 69 3B 4D 0D",
     {"Send RW card input command"}},
    {"RWCardOutput",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWCardOutput(0); },
     true,
     "1B 50 6D 65 3B 61 0D",
     {"Send RW card output command"}},
    {"RWPrintTemperature",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWPrintTemperature(15); },
     true,
     "1B 50 6C 3B 6B 3B 3D 3B 31 35 0D",
     {"Send RW print temperature command"}},
    {"RWContrast",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWContrast(5); },
     true,
     "1B 50 63 3B 6B 3B 3D 3B 35 0D",
     {"Send RW Contrast command"}},
    {"RWPrintSpeed",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWPrintSpeed(3); },
     true,
     "1B 50 73 3B 6B 3B 3D 3B 33 0D",
     {"Send RW print speed command"}},
    {"RWErasingTemperature",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWErasingTemperature(12); },
     true,
     "1B 50 63 3B 65 3B 3D 3B 31 32 0D",
     {"Send RW erasing temperature command"}},
    {"RWSerialStart",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWSerialStart(); },
     true,
     "1B 53 73 0D",
     {"Send RW serial start command"}},
    {"RWSetCardSurface",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWSetCardSurface(); },
     true,
     "1B 53 72 0D",
     {"Send RW set card surface command"}},
    {"RWCardOut",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWCardOut(); },
     true,
     "1B 53 65 0D",
     {"Send RW card out command"}},
    {"RWImageData",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWImageData(kBitmap3, 3); },
     true,
     "1B 44 62 3B 6B 3B 32 3B  AA BB CC  0D",
     {"Send RW image data command"}},
    {"RWImageDataEmpty",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWImageData(kBitmap3, 0); },
     true,
     "1B 44 62 3B 6B 3B 32 3B  0D",
     {"Send RW image data command"}},
    {"RWEraseImageData",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWEraseImageData(kBitmap3, 3); },
     true,
     "1B 44 62 3B 6F 3B 32 3B  AA BB CC  0D",
     {"Send RW erase image data command"}},
    {"RWEnter",
     PRINTER_TAMSIN,
     [](CmdHandler& h) { return h.wRWEnter(); },
     true,
     "1C 77 81 00 08 00 00 00  03 00 00 00 00 00 00 00",
     {"Send RW enter command"}},
    {"RWLeave",
     PRINTER_TAMSIN,
     [](CmdHandler& h) { return h.wRWLeave(); },
     true,
     "1C 77 81 00 08 00 00 00  02 00 00 00 00 00 00 00",
     {"Send RW leave command"}},
    // write-and-read twins without a reply wait: the same bytes, no read
    {"WrFeedCardNoWait",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wrFeedCard(false, 1); },
     true,
     kFeed1,
     {"Send feed card command, card type:1, <hex>", "Send feed card command, len:16"}},
    {"WrSetKNoWait",
     PRINTER_MARLO,
     [](CmdHandler& h) { return h.wrSetK(0, 100, 656, 300, DPI_MODE_300, false); },
     true,
     kSetK,
     {"Send set k command, x:0, y:100, width:656, height:300, mode:1"}},
    {"WrColorNoWait",
     PRINTER_MARLO,
     [](CmdHandler& h) {
         // The wait flag is false, so nothing is read after the write, and no back channel is
         // connected in these cases.
         return h.wrColor("Yellow", 2, 2, 7, RBN_YMCKO, kData4, 4, false, 1, 0, false, 0, 0);
     },
     true,
     kYellow,
     {kYellowLog}},
    {"WrRWLeaveNoWait",
     PRINTER_TAMSIN,
     [](CmdHandler& h) { return h.wrRWLeave(false); },
     true,
     "1C 77 81 00 08 00 00 00  02 00 00 00 00 00 00 00",
     {"Send RW leave command"}},
    // refusals: nothing is sent
    {"ColorNullName",
     PRINTER_MARLO,
     [](CmdHandler& h) {
         // A null name prints as "(null)" in the log, and the call is refused before anything is
         // sent.
         return h.wColor(nullptr, 2, 2, 7, RBN_YMCKO, kData4, 4, 1, 0, false, 0, 0);
     },
     false,
     "",
     {"Send (null) color command, width:2, height:2, top:7, rbnType:4,             "
      "colorData:<ptr>, "
      "sizeofData:4, printType:1, sideType:0"}},
    {"ColorNullData",
     PRINTER_MARLO,
     [](CmdHandler& h) {
         return h.wColor("Cyan", 2, 2, 7, RBN_YMCKO, nullptr, 4, 1, 0, false, 0, 0);
     },
     false,
     "",
     {"Send Cyan color command, width:2, height:2, top:7, rbnType:4,             colorData:<ptr>, "
      "sizeofData:4, printType:1, sideType:0"}},
    {"WrColorNullDataWaitsForNothing",
     PRINTER_MARLO,
     [](CmdHandler& h) {
         // Even with the wait flag true, the refusal returns false at once, because no reply can
         // be expected for a command that was never sent.
         return h.wrColor("Cyan", 2, 2, 7, RBN_YMCKO, nullptr, 4, true, 1, 0, false, 0, 0);
     },
     false,
     "",
     {"Send Cyan color command, width:2, height:2, top:7, rbnType:4,             colorData:<ptr>, "
      "sizeofData:4, printType:1, sideType:0"}},
    {"RWCardTypeOutOfRange",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWCardType(6); },
     false,
     "",
     {"Send RW card type command"}},
    {"RWImageDataNullBitmap",
     PRINTER_SABLE,
     [](CmdHandler& h) { return h.wRWImageData(nullptr, 5); },
     false,
     "",
     {"Send RW image data command"}},
};

class ChannelOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(ChannelOps, BytesResultAndLog) {
    const OpCase& c = GetParam();
    fixtures::LogCapture log;
    // cmdNO is the process-wide counter that Heron frames carry at byte 8 (see the stamping
    // tests), so resetting it makes the expected bytes exact.
    cmdNO = 0;  // so Heron frames come out exactly as built
    CmdHandler h(c.model);
    Capture out;
    out.Attach(h);
    // The constructor logs its own line; clearing here leaves only the operation's messages to
    // count.
    log.Clear();

    EXPECT_EQ(c.op(h), c.result);
    EXPECT_TRUE(BytesEqual(FromHex(c.hex), out.bytes));
    std::vector<std::string> messages = log.Messages();
    // On a count mismatch the failure prints every captured message.
    ASSERT_EQ(messages.size(), c.logs.size()) << ::testing::PrintToString(messages);
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(MessageMatches(c.logs[i], messages[i]))
            << messages[i] << "\n  vs " << c.logs[i];
}

INSTANTIATE_TEST_SUITE_P(AllOperations, ChannelOps, ::testing::ValuesIn(kOpCases),
                         [](const ::testing::TestParamInfo<OpCase>& i) { return i.param.name; });

// A base handler reads replies of up to 8 bytes and uses a builder that is not a HeronPdl; a
// Fennic handler reads up to 22 and uses a HeronPdl. Each constructor adds to the log, two
// messages in all.
TEST(CmdHandler, ConstructorPicksBuilderAndReplyLength) {
    fixtures::LogCapture log;
    CmdHandler base(PRINTER_OSTREL), heron(PRINTER_FENNIC);
    EXPECT_EQ(base.ReplyLength(), 8);
    EXPECT_EQ(heron.ReplyLength(), 22);
    EXPECT_EQ(dynamic_cast<HeronPdl*>(base.Builder()), nullptr);
    EXPECT_NE(dynamic_cast<HeronPdl*>(heron.Builder()), nullptr);
    auto messages = log.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(MessageMatches("CmdHandler, <hex>", messages[0])) << messages[0];
}

TEST(CmdHandler, ColorDataGoesOutInPiecesOf4096) {
    CmdHandler h(PRINTER_MARLO);
    Capture out;
    out.Attach(h);
    std::vector<unsigned char> data(10000);
    // Multiplying by 7 makes every position differ, so a reordered or repeated piece would show
    // up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(
        h.wColor("Black", 100, 100, 0, RBN_YMCKO, data.data(), data.size(), 0, 0, false, 0, 0));
    // After the 32-byte header, 10000 data bytes split into 4096 + 4096 + 1808.
    EXPECT_EQ(out.pieces, (std::vector<size_t>{32, 4096, 4096, 1808}));
    ASSERT_EQ(out.bytes.size(), 10032u);
    uint32_t len = out.bytes[4] | (out.bytes[5] << 8) | (out.bytes[6] << 16) | (out.bytes[7] << 24);
    // The length field, little-endian at bytes 4 to 7, counts everything after its own eight
    // bytes: 10032 - 8 = 10024. The 16-byte feed frame carries 08 the same way.
    EXPECT_EQ(len, 10024u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.bytes.begin() + 32));
}

TEST(CmdHandler, ShortWriteStopsTheOperation) {
    fixtures::LogCapture log;
    CmdHandler h(PRINTER_MARLO);
    std::vector<size_t> pieces;
    h.SetOutputSink([&](const unsigned char*, size_t n) {
        pieces.push_back(n);
        // The third call, the second 4096-byte piece, reports half written. No piece follows, and
        // the log gives both counts.
        return pieces.size() == 3 ? n / 2 : n;
    });
    std::vector<unsigned char> data(10000, 1);
    EXPECT_FALSE(
        h.wColor("Black", 100, 100, 0, RBN_YMCKO, data.data(), data.size(), 0, 0, false, 0, 0));
    EXPECT_EQ(pieces, (std::vector<size_t>{32, 4096, 4096}));
    EXPECT_TRUE(log.Contains("Send data failed, write: 4096, written: 2048)"));
}

TEST(CmdHandler, NothingToSendIsSuccess) {
    CmdHandler h(PRINTER_MARLO);
    Capture out;
    out.Attach(h);
    unsigned char b = 1;
    EXPECT_TRUE(h.sendData(&b, 0));
    // Cast to unsigned long, -1 becomes the largest count. The call must still write nothing and
    // report success.
    EXPECT_TRUE(h.sendData(&b, static_cast<unsigned long>(-1)));  // a negative count writes nothing
    EXPECT_TRUE(out.bytes.empty());
}

// ---------------------------------------------------------------- stamping

TEST(HeronStamping, TwoStatusRequestsCarry0And1) {
    cmdNO = 0;
    CmdHandler h(PRINTER_FENNIC);
    Capture out;
    out.Attach(h);
    // Both frames are built before either is sent, so the different counters come from sendData,
    // not from the builder.
    Cmd a = h.Builder()->MakeGetStatus(), b = h.Builder()->MakeGetStatus();
    ASSERT_TRUE(h.sendData(a.Data(), a.GetLen()));
    ASSERT_TRUE(h.sendData(b.Data(), b.GetLen()));
    ASSERT_EQ(out.bytes.size(), 40u);
    EXPECT_EQ(out.bytes[8], 0);
    EXPECT_EQ(out.bytes[28], 1);
    // Only the counter byte differs between the two frames, so the checksum at bytes 16 and 17
    // grows by exactly one, from 0x034C to 0x034D.
    EXPECT_EQ(out.bytes[16] | (out.bytes[17] << 8), 0x034C);
    EXPECT_EQ(out.bytes[36] | (out.bytes[37] << 8), 0x034D);
}

TEST(HeronStamping, StampedAsTheExampleReads) {
    // Starting the counter at 5 shows sendData stamps its current value and then advances it to 6.
    cmdNO = 5;
    CmdHandler h(PRINTER_FENNIC);
    Capture out;
    out.Attach(h);
    Cmd s = h.Builder()->MakeGetStatus();
    ASSERT_TRUE(h.sendData(s.Data(), s.GetLen()));
    EXPECT_TRUE(BytesEqual(FromHex("FE DC BA 98 1C 01 02 00 05 00 01 00 00 00 00 00 51 03 00 00"),
                           out.bytes));
    EXPECT_EQ(cmdNO, 6);
}

TEST(HeronStamping, CounterWrapsAfter256FramesAndIsSharedByTheProcess) {
    cmdNO = 0;
    CmdHandler h1(PRINTER_FENNIC), h2(PRINTER_FENNIC);
    Capture out;
    out.Attach(h1);
    // The second SetOutputSink call points h2 at the same Capture, so frames from both handlers
    // land in one stream in send order.
    out.Attach(h2);  // same sink, so frames of both land in order
    // Alternating handlers shows that both draw from one counter.
    for (int i = 0; i < 257; ++i) ASSERT_TRUE((i % 2 ? h2 : h1).wOutCard());
    ASSERT_EQ(out.bytes.size(), 257u * 28);
    for (int i = 0; i < 257; ++i) {
        const uint8_t* f = &out.bytes[static_cast<size_t>(i) * 28];
        // Frame 256 carries 0: the counter byte is the frame's index mod 256.
        EXPECT_EQ(f[8], i % 256) << "frame " << i;
        unsigned sum = 0;
        for (int k = 0; k < 16; ++k) sum += f[k];
        // The checksum at bytes 16 and 17 is the sum of the first 16 bytes, counter included, kept
        // to 16 bits. The two bytes after it keep the built value, 0 here.
        EXPECT_EQ(f[16] | (f[17] << 8), static_cast<int>(sum & 0xFFFF)) << "frame " << i;
        EXPECT_EQ(f[18] | (f[19] << 8), 0) << "data checksum stays as built";
    }
    // 257 frames leave the counter at 257 mod 256 = 1.
    EXPECT_EQ(cmdNO, 1);
}

TEST(HeronStamping, BaseVariantStampsNothing) {
    cmdNO = 17;
    CmdHandler h(PRINTER_MARLO);
    Capture out;
    out.Attach(h);
    // A Heron frame sent through a Marlo handler must go out byte for byte as built.
    Cmd frame = HeronPdl().MakeGetStatus();
    std::vector<uint8_t> built = Bytes(frame);
    ASSERT_TRUE(h.sendData(frame.Data(), frame.GetLen()));
    std::vector<unsigned char> panel = built;
    panel.resize(64, 9);
    ASSERT_TRUE(
        h.wColor("Yellow", 8, 8, 0, RBN_YMCKO, panel.data(), panel.size(), 0, 0, false, 0, 0));
    ASSERT_TRUE(h.wRWImageData(panel.data(), static_cast<int>(panel.size())));
    // The 20-byte status frame comes first, unchanged.
    EXPECT_TRUE(BytesEqual(built, std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 20)));
    EXPECT_TRUE(
        BytesEqual(panel, std::vector<uint8_t>(out.bytes.begin() + 52, out.bytes.begin() + 116)));
    EXPECT_EQ(cmdNO, 17);
}

TEST(HeronStamping, PanelDataAndBitmapsPassUnchanged) {
    cmdNO = 40;
    CmdHandler h(PRINTER_FENNIC);
    Capture out;
    out.Attach(h);
    std::vector<unsigned char> panel =
        Bytes(HeronPdl().MakeOutCard());  // data that looks like a frame
    panel.resize(64, 9);
    ASSERT_TRUE(
        h.wColor("Yellow", 8, 8, 0, RBN_YMCKO, panel.data(), panel.size(), 0, 0, false, 0, 0));
    ASSERT_TRUE(h.wRWImageData(panel.data(), static_cast<int>(panel.size())));
    // The colour header takes bytes 0 to 31, so the panel follows at 32 to 96.
    EXPECT_TRUE(
        BytesEqual(panel, std::vector<uint8_t>(out.bytes.begin() + 32, out.bytes.begin() + 96)));
    // The RW image-data prefix is 8 bytes, so the bitmap follows at 96 + 8 = 104 and ends at 168.
    EXPECT_TRUE(
        BytesEqual(panel, std::vector<uint8_t>(out.bytes.begin() + 104, out.bytes.begin() + 168)));
    EXPECT_EQ(cmdNO, 40);  // the colour header is a base frame: nothing stamped at all
}

// ---------------------------------------------------------------- closed output

TEST(CmdHandler, ClosedOutputFailsInsteadOfHanging) {
    // With SIGPIPE ignored, writing to a pipe whose read end is closed returns an error instead of
    // ending the process.
    struct sigaction ign = {}, old = {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);  // as the filter does
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Closing the read end first makes every write on p[1] fail.
    close(p[0]);
    FILE* f = fdopen(p[1], "w");
    ASSERT_NE(f, nullptr);
    {
        CmdHandler h(PRINTER_MARLO);
        h.SetOutput(f);
        // The reply waits are 5 seconds, but the test allows under 2 in total. Each failure must
        // therefore come from the write, not from waiting out a timeout.
        h.SetReplyTimeouts(5, 5);
        std::vector<unsigned char> data(100000, 3);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(h.wColor("Black", 1000, 100, 0, RBN_YMCKO, data.data(), data.size(), 0, 0,
                              false, 0, 0));
        EXPECT_FALSE(h.wrOutCard(true));  // buffered, but the flush before the wait fails
        // Flush must also report the broken output on its own.
        EXPECT_FALSE(h.Flush());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // f is closed only after the handler using it has gone out of scope, and the old SIGPIPE
    // handling is then restored.
    fclose(f);
    sigaction(SIGPIPE, &old, nullptr);
}

// ---------------------------------------------------------------- replies

class Replies : public ::testing::Test {
protected:
    // Output, back channel and timeouts are set before Start. Tests queue their replies with Reply
    // before calling Connect.
    void Connect(CmdHandler& h, double timeout = 5.0) {
        h.SetOutput(printer.Output());
        h.SetBackChannel(printer.BackChannel());
        h.SetReplyTimeouts(timeout, timeout);
        printer.Start();
    }
    fixtures::LogCapture log;
    fixtures::FakePrinter printer;
};

TEST_F(Replies, ThreeByteReplyCountsAsSuccess) {
    CmdHandler h(PRINTER_MARLO);
    // The reply is three bytes, shorter than the 8 a base handler reads at most, and still counts
    // as success. The logged code is its first byte.
    printer.Reply({1, 2, 3});
    Connect(h);
    EXPECT_TRUE(h.wrOutCard(true));
    auto cmds = printer.Commands();
    ASSERT_EQ(cmds.size(), 1u);  // the command reached the printer before the wait
    EXPECT_TRUE(BytesEqual(Bytes(Pdl().MakeOutCard()), cmds[0]));
    EXPECT_TRUE(log.Contains("data is available, code is 1!"));
}

TEST_F(Replies, BaseReadsAtMost8Bytes) {
    CmdHandler h(PRINTER_MARLO);
    printer.Reply(std::vector<uint8_t>(30, 7));
    Connect(h);
    ASSERT_TRUE(h.wrFeedCard(true, 0));
    // 30 bytes are queued; a base handler reads at most 8, leaving 22 unread.
    EXPECT_EQ(printer.UnreadReplyBytes(), 22u);
}

TEST_F(Replies, HeronReadsAtMost22Bytes) {
    CmdHandler h(PRINTER_FENNIC);
    printer.Reply(std::vector<uint8_t>(30, 7));
    Connect(h);
    ASSERT_TRUE(h.wrFeedCard(true, 0));
    // A Fennic handler reads at most 22 of the 30, leaving 8.
    EXPECT_EQ(printer.UnreadReplyBytes(), 8u);
}

TEST_F(Replies, EveryWriteAndReadWaitsForOneReply) {
    CmdHandler h(PRINTER_MARLO);
    // One single-byte reply is queued for each of the eleven calls below.
    for (int i = 0; i < 11; ++i) printer.Reply({static_cast<uint8_t>(i)});
    Connect(h);
    std::vector<unsigned char> panel(5000, 4);
    EXPECT_TRUE(h.wrFeedCard(true, 0));
    EXPECT_TRUE(h.wrSetYMC(0, 0, 50, 100, DPI_MODE_300, true));
    // 5000 bytes of panel go out in more than one piece, yet the call still waits for just one
    // reply.
    EXPECT_TRUE(h.wrColor("Yellow", 50, 100, 0, RBN_YMCKO, panel.data(), panel.size(), true, 0, 0,
                          false, 0, 0));
    EXPECT_TRUE(h.wrSetK(0, 0, 50, 100, DPI_MODE_300, true));
    EXPECT_TRUE(h.wrSetO(0, 0, 50, 100, DPI_MODE_300, true));
    EXPECT_TRUE(h.wrReverseCard(true, 0));
    EXPECT_TRUE(h.wrTransfer(true, 0));
    EXPECT_TRUE(h.wrCardType(0, 1, true));
    EXPECT_TRUE(h.wrRWEnter(true));
    EXPECT_TRUE(h.wrRWLeave(true));
    EXPECT_TRUE(h.wrOutCard(true));
    EXPECT_EQ(printer.CommandCount(), 11u);
    // All eleven replies being consumed shows exactly one reply read per call, none skipped and
    // none read twice.
    EXPECT_EQ(printer.UnreadReplyBytes(), 0u);
}

TEST_F(Replies, GetStatusReadsTheWholeReply) {
    CmdHandler h(PRINTER_MARLO);
    printer.Reply(fixtures::StatusReply(0x4D000000, 0x45000000, 0x57000000, 5));
    Connect(h);
    unsigned char buf[40] = {0};
    // len goes in as the buffer size and comes back as the number of bytes read.
    unsigned long len = 40;
    ASSERT_TRUE(h.GetStatus(buf, len));
    EXPECT_EQ(len, 40u);
    // Byte 39 is the last of the 40, so the whole status reply was read.
    EXPECT_EQ(buf[39], 5);
    EXPECT_TRUE(log.Contains("Get status"));
}

TEST_F(Replies, SilentPrinterTimesOut) {
    CmdHandler h(PRINTER_MARLO);
    printer.Silent();
    // With a 0.05-second timeout and no reply, the wait gives up quickly and logs the select
    // timeout.
    Connect(h, 0.05);
    EXPECT_FALSE(h.wrOutCard(true));
    EXPECT_TRUE(log.Contains("Select time out!"));
}

TEST_F(Replies, ClosedPrinterEndIsNoReply) {
    CmdHandler h(PRINTER_MARLO);
    printer.CloseBackChannel();
    // The printer's end of the back channel is closed, so the read fails instead of timing out.
    Connect(h, 0.5);
    EXPECT_FALSE(h.wrOutCard(true));
    EXPECT_TRUE(log.Contains("Receive data failed (cupsBackChannelRead failed)"));
}

TEST_F(Replies, ClosedDescriptorFailsTheSelect) {
    CmdHandler h(PRINTER_MARLO);
    Connect(h, 0.05);
    int fd = dup(printer.BackChannel());
    // dup gives a fresh descriptor number; closing it leaves a number the handler can be given but
    // cannot wait on.
    close(fd);  // a descriptor number that is now closed
    h.SetBackChannel(fd);
    EXPECT_FALSE(h.wrOutCard(true));
    EXPECT_TRUE(log.Contains("Fail to select!"));
}

TEST_F(Replies, WrongNullBufferFails) {
    CmdHandler h(PRINTER_MARLO);
    Connect(h, 0.05);
    unsigned long len = 8;
    // A null buffer fails even though a length is given.
    EXPECT_FALSE(h.recvData(nullptr, len));
}

// The real back channel is descriptor 3, read through libcups. Standard
// input carries the raster and is never readable here: the wait must not
// depend on it.
//
// Descriptors 0 and 3 are taken over for the test and given back after.
// Descriptor 3 is held (on /dev/null) before anything else opens, so the
// printer's sockets never land on it.
struct StdFdGuard {
    StdFdGuard() {
        // dup(3) fails when 3 is not open; saved3 then stays negative and the destructor closes 3
        // again.
        saved3 = dup(3);
        if (saved3 < 0) {
            // open returns the lowest free descriptor. When 0 to 2 are open and 3 is free, that is
            // 3 itself.
            int n = open("/dev/null", O_RDONLY | O_CLOEXEC);
            // Only a descriptor opened elsewhere needs moving onto 3.
            if (n >= 0 && n != 3) {
                dup2(n, 3);
                close(n);
            }
        }
        saved0 = dup(0);
        // The write end stays open in input[1], so descriptor 0 never reaches end of file. End of
        // file would also make it readable.
        if (pipe(input) == 0) dup2(input[0], 0);  // never written: never readable
    }
    ~StdFdGuard() {
        // Restores the descriptor 3 that was there before, or closes it if there was none.
        if (saved3 >= 0) {
            dup2(saved3, 3);
            close(saved3);
        } else {
            close(3);
        }
        // Descriptor 0 gets its original back; the pipe's two ends are then closed.
        dup2(saved0, 0);
        close(saved0);
        close(input[0]);
        close(input[1]);
    }
    int saved3 = -1, saved0 = -1;
    int input[2] = {-1, -1};
};

class CupsBackChannel : public ::testing::Test {
protected:
    // Members are built in declaration order, so the guard holds 0 and 3 before the printer or the
    // log capture opens anything.
    StdFdGuard fds;  // first: before the printer opens its sockets
    fixtures::LogCapture log;
    fixtures::FakePrinter printer;
};

TEST_F(CupsBackChannel, ReplyOnDescriptor3IsReadThroughLibcups) {
    CmdHandler h(PRINTER_MARLO);
    printer.Reply({1, 2, 3});
    h.SetOutput(printer.Output());
    h.SetReplyTimeouts(5, 5);
    // The handler gets no SetBackChannel call, so the reply must be found on descriptor 3. It is
    // pointed at the fake printer's back channel before Start.
    ASSERT_EQ(dup2(printer.BackChannel(), 3), 3);
    printer.Start();
    EXPECT_TRUE(h.wrOutCard(true)) << ::testing::PrintToString(log.Messages());
    // All three queued bytes were read through the descriptor-3 path.
    EXPECT_EQ(printer.UnreadReplyBytes(), 0u);
}

TEST_F(CupsBackChannel, ClosedDescriptor3FailsAtOnce) {
    CmdHandler h(PRINTER_MARLO);
    h.SetOutput(printer.Output());
    h.SetReplyTimeouts(5, 5);
    // With descriptor 3 closed, the wait must fail on select at once instead of running for the
    // 5-second timeout.
    close(3);
    printer.Start();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.wrOutCard(true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(log.Contains("Fail to select!")) << ::testing::PrintToString(log.Messages());
}

}  // namespace
