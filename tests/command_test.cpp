// Bytes of every command builder, in both protocol variants.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Command/Cmd.h"
#include "Command/Pdl.h"
#include "support/HexDump.h"

using fixtures::BytesEqual;
using fixtures::FromHex;

namespace {

// Copies a command's bytes into a vector. An empty command gives an empty vector without reading
// its data pointer, so the rows written as "" compare against nothing.
std::vector<uint8_t> Bytes(const Cmd& cmd) {
    if (cmd.IsEmpty()) return {};
    return std::vector<uint8_t>(cmd.Data(), cmd.Data() + cmd.GetLen());
}

// Four bytes of panel data handed to the colour-data header builders. The Heron ten-argument
// header adds them into its data checksum (1 + 2 + 3 + 4 = 10 of the 0x029C below), while no
// base-frame row shows them among its bytes.
const unsigned char kPanel[4] = {1, 2, 3, 4};
const rbn_type_e kRbn0 = static_cast<rbn_type_e>(0);  // the rewritable bitmaps send ribbon code 0

// One table row: a builder call, which builder class runs it, and the exact bytes it must produce,
// compared by the MatchTable test.
struct BuilderCase {
    const char* name;
    std::function<Cmd(Pdl&)> build;
    bool heron;       // build with a HeronPdl, called through a Pdl reference
    const char* hex;  // expected bytes; "" for an empty command
};

// Lets GoogleTest name a failing row by its name instead of dumping the struct's raw bytes.
void PrintTo(const BuilderCase& c, std::ostream* os) {
    *os << c.name;
}

// The hex is written out by hand, never taken from the builders. Rows marked
// "worked example" are copied byte for byte from the protocol's own worked
// examples; the others are worked out from the frame and command layouts.
// The decoder is checked against the same bytes (decoder_test GoldenFrames).
const BuilderCase kBuilderCases[] = {
    // ---- base variant: card handling and status
    {"Base_GetStatus", [](Pdl& p) { return p.MakeGetStatus(); }, false,
     "1C 41 50 00 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_FeedCard0", [](Pdl& p) { return p.MakeFeedCard(0); }, false,
     "1B 50 00 00 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_FeedCard2", [](Pdl& p) { return p.MakeFeedCard(2); }, false,
     "1B 50 02 00 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_ReverseCard1", [](Pdl& p) { return p.MakeReverseCard(1); }, false,
     "1B 52 00 01 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_OutCard", [](Pdl& p) { return p.MakeOutCard(); }, false,
     "1B 45 00 00 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_Transfer1", [](Pdl& p) { return p.MakeTransfer(1); }, false,
     "1B 54 00 01 08 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_CardType2Phase1", [](Pdl& p) { return p.MakeCardType(2, 1); }, false,
     "1B 80 00 00 08 00 00 00  00 00 02 00 00 01 00 00"},
    // ---- areas (base frame in both variants)
    {"Base_SetYMC", [](Pdl& p) { return p.MakeSetYMC(10, 20, 648, 1016, DPI_MODE_600); }, false,
     "1B 43 00 00 18 00 00 00  0A 00 14 00 88 02 F8 03  "
     "00 02 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_SetK", [](Pdl& p) { return p.MakeSetK(10, 20, 648, 1016, DPI_MODE_600); }, false,
     "1B 4D 00 00 18 00 00 00  0A 00 14 00 88 02 F8 03  "
     "00 02 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_SetO", [](Pdl& p) { return p.MakeSetO(0, 0, 656, 1016, DPI_MODE_300); }, false,
     "1B 4B 00 00 18 00 00 00  00 00 00 00 90 02 F8 03  "
     "00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    {"Heron_SetYMCIsBaseFrame",
     [](Pdl& p) { return p.MakeSetYMC(10, 20, 648, 1016, DPI_MODE_600); }, true,
     "1B 43 00 00 18 00 00 00  0A 00 14 00 88 02 F8 03  "
     "00 02 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    {"Heron_SetKIsBaseFrame", [](Pdl& p) { return p.MakeSetK(1, 2, 3, 4, DPI_MODE_1200); }, true,
     "1B 4D 00 00 18 00 00 00  01 00 02 00 03 00 04 00  "
     "00 04 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    {"Heron_SetOIsBaseFrame", [](Pdl& p) { return p.MakeSetO(1, 2, 3, 4, DPI_MODE_300); }, true,
     "1B 4B 00 00 18 00 00 00  01 00 02 00 03 00 04 00  "
     "00 01 00 00 00 00 00 00  00 00 00 00 00 00 00 00"},
    // ---- colour-data header: the length counts the panel data that follows
    {"Base_HeadCyan1000",
     [](Pdl& p) {
         // Length field 1000 + 24 header bytes = 1024, written low byte first as 00 04 00 00.
         // After the 0xFF marker come width 656 = 0x0290 and height 1016 = 0x03F8, then ribbon
         // code 04, print type 1 and top 5.
         return p.MakeSendYMCHead("Cyan", 656, 1016, kPanel, 1000, 5, RBN_YMCKO, 1, 0, false, 0, 0);
     },
     false,
     "1B 44 00 00 00 04 00 00  43 79 61 6E 00 00 00 00  "
     "FF 90 02 F8 03 04 01 05  00 00 00 00 00 00 00 00"},
    {"Base_HeadWrBitMapNoTerminator",
     [](Pdl& p) {
         // 83312 + 24 = 83336 = 0x014588, so the length reads 88 45 01 00. The eight-letter name
         // fills bytes 8 to 15 exactly, leaving no zero byte after it.
         return p.MakeSendYMCHead("WrBitMap", 656, 1016, kPanel, 83312, 0, kRbn0, 0, 0, false, 0,
                                  0);
     },
     false,
     "1B 44 00 00 88 45 01 00  57 72 42 69 74 4D 61 70  "
     "FF 90 02 F8 03 00 00 00  00 00 00 00 00 00 00 00"},
    {"Base_HeadOverCortCompressedErase",
     [](Pdl& p) {
         // Side type 3 lands in frame byte 2, and top 0x0102 goes in bytes 23 and 24, low byte
         // first. The compressed flag 1 and erase mode 2 follow. Of erase value 0x1234 only 0x34
         // appears, at byte 27. The length is 4 + 24 = 28 = 0x1C.
         return p.MakeSendYMCHead("OverCort", 2, 3, kPanel, 4, 0x0102, RBN_YMCKO, 1, 3, true, 2,
                                  0x1234);
     },
     false,
     "1B 44 03 00 1C 00 00 00  4F 76 65 72 43 6F 72 74  "
     "FF 02 00 03 00 04 01 02  01 01 02 34 00 00 00 00"},
    {"Base_HeadLongNameCutToEight",
     [](Pdl& p) {
         // The nine-letter name keeps its first eight bytes. The length is 1 + 24 = 25 = 0x19, and
         // the ribbon code is 05.
         return p.MakeSendYMCHead("HeatSealX", 1, 1, kPanel, 1, 0, RBN_YMCKH, 0, 0, false, 0, 0);
     },
     false,
     "1B 44 00 00 19 00 00 00  48 65 61 74 53 65 61 6C  "
     "FF 01 00 01 00 05 00 00  00 00 00 00 00 00 00 00"},
    {"Base_HeadNullName",
     [](Pdl& p) {
         // A null name makes the builder return an empty command rather than a header without a
         // name.
         return p.MakeSendYMCHead(nullptr, 1, 1, kPanel, 1, 0, kRbn0, 0, 0, false, 0, 0);
     },
     false, ""},
    {"Heron_TwelveArgHeadIsBaseFrame",
     [](Pdl& p) {
         // Reached through a Pdl reference on a HeronPdl, the twelve-argument header stays a base
         // frame. The length is 2 + 24 = 26 = 0x1A, RBN_YMCK leaves the ribbon byte at 00, and the
         // compressed flag sets byte 25.
         return p.MakeSendYMCHead("Black", 1, 2, kPanel, 2, 0, RBN_YMCK, 0, 0, true, 0, 0);
     },
     true,
     "1B 44 00 00 1A 00 00 00  42 6C 61 63 6B 00 00 00  "
     "FF 01 00 02 00 00 00 00  00 01 00 00 00 00 00 00"},
    // ---- rewritable setting texts
    {"Base_RWCardType0", [](Pdl& p) { return p.MakeRWCardType(0); }, false,
     "1B 50 72 77 3B 6D 62 6C 61 63 6B 00 00 00 00 0D"},
    {"Base_RWCardType1", [](Pdl& p) { return p.MakeRWCardType(1); }, false,
     "1B 50 72 77 3B 6D 62 6C 75 65 00 00 00 00 00 0D"},
    // worked example: rewritable card type 2 ("rblack")
    {"Base_RWCardType2", [](Pdl& p) { return p.MakeRWCardType(2); }, false,
     "1B 50 72 77 3B 72 62 6C 61 63 6B 00 00 00 00 0D"},
    {"Base_RWCardType3", [](Pdl& p) { return p.MakeRWCardType(3); }, false,
     "1B 50 72 77 3B 63 75 73 74 6F 6D 31 00 00 00 0D"},
    {"Base_RWCardType4", [](Pdl& p) { return p.MakeRWCardType(4); }, false,
     "1B 50 72 77 3B 63 75 73 74 6F 6D 32 00 00 00 0D"},
    {"Heron_RWCardType5", [](Pdl& p) { return p.MakeRWCardType(5); }, true,
     "1B 50 72 77 3B 63 75 73 74 6F 6D 33 00 00 00 0D"},
    {"Base_RWCardType6Empty", [](Pdl& p) { return p.MakeRWCardType(6); }, false, ""},
    {"Base_RWCardTypeNegativeEmpty", [](Pdl& p) { return p.MakeRWCardType(-1); }, false, ""},
    {"Base_RWCardInputF", [](Pdl& p) { return p.MakeRWCardInput(0); }, false,
     "1B 50 6D 69 3B 46 0D"},
    {"Base_RWCardInputM", [](Pdl& p) { return p.MakeRWCardInput(1); }, false,
     "1B 50 6D 69 3B 4D 0D"},
    {"Base_RWCardInputB", [](Pdl& p) { return p.MakeRWCardInput(2); }, false,
     "1B 50 6D 69 3B 42 0D"},
    {"Base_RWCardInput3Zero", [](Pdl& p) { return p.MakeRWCardInput(3); }, false,
     "1B 50 6D 69 3B 00 0D"},
    {"Base_RWCardInputNegZero", [](Pdl& p) { return p.MakeRWCardInput(-1); }, false,
     "1B 50 6D 69 3B 00 0D"},
    {"Base_RWCardOutputA", [](Pdl& p) { return p.MakeRWCardOutput(0); }, false,
     "1B 50 6D 65 3B 61 0D"},
    {"Base_RWCardOutputM", [](Pdl& p) { return p.MakeRWCardOutput(1); }, false,
     "1B 50 6D 65 3B 6D 0D"},
    {"Base_RWCardOutput2Zero", [](Pdl& p) { return p.MakeRWCardOutput(2); }, false,
     "1B 50 6D 65 3B 00 0D"},
    {"Base_PrintTemperature0", [](Pdl& p) { return p.MakePrintTemperature(0); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 30 0D"},
    // worked examples: print temperature 7, 15 and 30
    {"Base_PrintTemperature7", [](Pdl& p) { return p.MakePrintTemperature(7); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 37 0D"},
    {"Base_PrintTemperature9", [](Pdl& p) { return p.MakePrintTemperature(9); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 39 0D"},
    {"Base_PrintTemperature10", [](Pdl& p) { return p.MakePrintTemperature(10); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 31 30 0D"},
    {"Base_PrintTemperature15", [](Pdl& p) { return p.MakePrintTemperature(15); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 31 35 0D"},
    {"Base_PrintTemperature20", [](Pdl& p) { return p.MakePrintTemperature(20); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 32 30 0D"},
    {"Base_PrintTemperature21Gives10", [](Pdl& p) { return p.MakePrintTemperature(21); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 31 30 0D"},
    {"Base_PrintTemperature30Gives10", [](Pdl& p) { return p.MakePrintTemperature(30); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 31 30 0D"},
    {"Base_PrintTemperature255Gives10", [](Pdl& p) { return p.MakePrintTemperature(255); }, false,
     "1B 50 6C 3B 6B 3B 3D 3B 31 30 0D"},
    {"Base_Contrast3", [](Pdl& p) { return p.MakeContrast(3); }, false,
     "1B 50 63 3B 6B 3B 3D 3B 33 0D"},
    {"Base_PrintSpeed12", [](Pdl& p) { return p.MakePrintSpeed(12); }, false,
     "1B 50 73 3B 6B 3B 3D 3B 31 32 0D"},
    {"Heron_ErasingTemperature20", [](Pdl& p) { return p.MakeErasingTemperature(20); }, true,
     "1B 50 63 3B 65 3B 3D 3B 32 30 0D"},
    // ---- Heron frames (as built: sequence 0)
    // worked example: the status request as built
    {"Heron_GetStatus", [](Pdl& p) { return p.MakeGetStatus(); }, true,
     "FE DC BA 98 1C 01 02 00 00 00 01 00 00 00 00 00  4C 03 00 00"},
    {"Heron_FeedCardSourceNotSent", [](Pdl& p) { return p.MakeFeedCard(2); }, true,
     "FE DC BA 98 1B 02 00 00 00 00 01 00 08 00 00 00  52 03 00 00  00 00 00 00 00 00 00 00"},
    {"Heron_ReverseCard1", [](Pdl& p) { return p.MakeReverseCard(1); }, true,
     "FE DC BA 98 1B 07 00 00 00 00 01 00 08 00 00 00  57 03 01 00  01 00 00 00 00 00 00 00"},
    {"Heron_Transfer1", [](Pdl& p) { return p.MakeTransfer(1); }, true,
     "FE DC BA 98 1B 06 00 00 00 00 01 00 08 00 00 00  56 03 01 00  01 00 00 00 00 00 00 00"},
    {"Heron_OutCard", [](Pdl& p) { return p.MakeOutCard(); }, true,
     "FE DC BA 98 1B 08 00 00 00 00 01 00 08 00 00 00  58 03 00 00  00 00 00 00 00 00 00 00"},
    // worked example: card type 2, phase 1 before stamping
    {"Heron_CardType2Phase1", [](Pdl& p) { return p.MakeCardType(2, 1); }, true,
     "FE DC BA 98 1B 0A 00 00 00 00 01 00 08 00 00 00  5A 03 30 01  54 48 02 4D 44 01 00 00"},
    {"Heron_TenArgHeadCoversPanelData",
     [](Pdl& p) {
         // The cast reaches HeronPdl's ten-argument overload, which wraps the 24 header bytes in a
         // Heron frame. The data length is 24 + 4 = 28, and the header checksum is 812 + 0x1B + 5
         // + 1 + 0x1C = 873 = 0x0369. The data checksum is 668 = 0x029C: 658 from the header bytes
         // plus 10 from kPanel, though those four bytes are not in the frame.
         return static_cast<HeronPdl&>(p).MakeSendYMCHead("Cyan", 2, 2, kPanel, 4, 0, RBN_YMCKO, 0,
                                                          0, false);
     },
     true,
     "FE DC BA 98 1B 05 00 00 00 00 01 00 1C 00 00 00  69 03 9C 02  "
     "43 79 61 6E 00 00 00 00 FF 02 00 02 00 04 00 00 00 00 00 00 00 00 00 00"},
    {"Heron_TenArgHeadNullName",
     [](Pdl& p) {
         // A null name empties the Heron-framed header as well.
         return static_cast<HeronPdl&>(p).MakeSendYMCHead(nullptr, 2, 2, kPanel, 4, 0, kRbn0, 0, 0,
                                                          false);
     },
     true, ""},
};

// Stateless fixture; INSTANTIATE_TEST_SUITE_P turns each table row into one test.
class BuilderBytes : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(BuilderBytes, MatchTable) {
    const BuilderCase& c = GetParam();
    // Both builders are constructed for every row, and the row's flag picks which one the build
    // function sees. It always sees it through a Pdl reference, so overridden builders are reached
    // by virtual dispatch.
    Pdl base;
    HeronPdl heron;
    Pdl& builder = c.heron ? static_cast<Pdl&>(heron) : base;
    Cmd cmd = c.build(builder);
    // An empty hex string parses to an empty vector, which is how the rows marked "" demand an
    // empty command.
    std::vector<uint8_t> expected = FromHex(c.hex);
    // Emptiness is checked apart from the bytes. A row expecting "" must get a command whose
    // IsEmpty holds, and every other row a command where it does not.
    EXPECT_EQ(cmd.IsEmpty(), expected.empty());
    EXPECT_TRUE(BytesEqual(expected, Bytes(cmd)));
}

// Test names come from the row names, so each must be unique and made only of letters, digits and
// underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(AllBuilders, BuilderBytes, ::testing::ValuesIn(kBuilderCases),
                         [](const ::testing::TestParamInfo<BuilderCase>& i) {
                             return i.param.name;
                         });

// A size of zero or below allocates nothing. The length is 0, the data pointer is null, and even
// index 0 yields null rather than an address.
TEST(Cmd, SizeZeroOrNegativeIsEmpty) {
    for (int size : {0, -1}) {
        Cmd cmd(size);
        EXPECT_TRUE(cmd.IsEmpty());
        EXPECT_EQ(cmd.GetLen(), 0);
        EXPECT_EQ(cmd.Data(), nullptr);
        EXPECT_EQ(cmd[0], nullptr);
    }
}

// A fresh command is zero-filled, and indexing clamps to the buffer. In this 16-byte command, -3
// gives byte 0 and both 16 and 99 give byte 15. The byte-pointer conversion equals Data().
TEST(Cmd, ZeroFilledAndIndexClamped) {
    Cmd cmd(16);
    ASSERT_EQ(cmd.GetLen(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(*cmd[i], 0) << i;
    EXPECT_EQ(cmd[-3], cmd.Data());
    EXPECT_EQ(cmd[16], cmd.Data() + 15);
    EXPECT_EQ(cmd[99], cmd.Data() + 15);
    EXPECT_EQ(cmd[7], cmd.Data() + 7);
    EXPECT_EQ(static_cast<unsigned char*>(cmd), cmd.Data());
}

// Copy construction makes its own buffer: after the source's byte 1 changes from 7 to 9, the copy
// still holds 7 and keeps length 4.
TEST(Cmd, CopyIsDeep) {
    Cmd a(4);
    *a[1] = 7;
    Cmd b(a);
    *a[1] = 9;
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(*b[1], 7);
    EXPECT_EQ(b.GetLen(), 4);
}

TEST(HeronChecksum, SumsUnsignedBytesAndWraps) {
    std::vector<uint8_t> head = FromHex("FE DC BA 98 1C 01 02 00 00 00 01 00 00 00 00 00");
    // Worked example: the 16-byte status head sums to 812 for its four lead bytes, plus 0x1C + 1 +
    // 2 + 1, giving 844 = 0x034C.
    EXPECT_EQ(static_cast<unsigned short>(HeronPdl::Normal_Checksum(head.data(), 16, 0)), 0x034C);
    std::vector<uint8_t> ff(300, 0xFF);  // 76500 wraps to 10964
    EXPECT_EQ(static_cast<unsigned short>(HeronPdl::Normal_Checksum(ff.data(), 300, 0)), 10964);
    const unsigned char one = 1;
    EXPECT_EQ(HeronPdl::Normal_Checksum(&one, 1, -1), 0);  // 0xFFFF + 1
    // With zero bytes to add, the start value comes back unchanged, so the third argument seeds
    // the running sum.
    EXPECT_EQ(HeronPdl::Normal_Checksum(head.data(), 0, 1234), 1234);
}

TEST(HeronEncode, IndexOutsideTableGivesEmpty) {
    const unsigned char data[8] = {0};
    // The command table has entries 0 to 7. Index 8 and index -1 both give an empty command, while
    // index 0 with eight data bytes builds a frame.
    EXPECT_TRUE(HeronPdl::EncodeCMD(data, 8, 8, 8).IsEmpty());
    EXPECT_TRUE(HeronPdl::EncodeCMD(data, 8, -1, 8).IsEmpty());
    EXPECT_FALSE(HeronPdl::EncodeCMD(data, 8, 0, 8).IsEmpty());
}

TEST(HeronEncode, FreshHeaderChecksumIsMagicSumPlusBytes4To15) {
    for (int index = 0; index < 8; ++index) {
        const unsigned char data[8] = {3};
        Cmd cmd = HeronPdl::EncodeCMD(data, 8, index, 8);
        // 812 is 0xFE + 0xDC + 0xBA + 0x98, the sum of the four lead bytes. The expected header
        // checksum is therefore the plain sum of bytes 0 to 15, whatever the table index.
        int sum = 812;
        for (int i = 4; i < 16; ++i) sum += *cmd[i];
        // The header checksum sits in bytes 16 and 17, low byte first.
        EXPECT_EQ(*cmd[16] | (*cmd[17] << 8), sum) << index;
    }
}

TEST(MachineSetting, DigitsAndLength) {
    struct Row {
        unsigned char value;
        int len;
        const char* text;
    };
    // The value is written in decimal after eight prefix bytes, and the returned length is eight
    // plus the digit count. Values above 20 come out as "10": 21 and 200 here, and 30 and 255 in
    // the builder table.
    const Row rows[] = {{0, 9, "0"},    {9, 9, "9"},    {10, 10, "10"}, {15, 10, "15"},
                        {20, 10, "20"}, {21, 10, "10"}, {200, 10, "10"}};
    for (const Row& r : rows) {
        unsigned char out[12] = {0};
        EXPECT_EQ(Pdl::MachineSetting(out, r.value), r.len) << int(r.value);
        // Reading the digits as a C string relies on the zero-filled buffer ending them; the
        // buffer has room for two digits and a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 8)), r.text) << int(r.value);
    }
    EXPECT_EQ(Pdl::MachineSetting(nullptr, 5), 0);
}

TEST(PdlVariants, ChannelPicksFramesThroughOneBasePointer) {
    // The card-handling builders are reached virtually; the rest are shared.
    std::unique_ptr<Pdl> p(new HeronPdl);
    // Through one Pdl pointer to a HeronPdl, the card-handling builder starts with the Heron lead
    // 0xFE, while the area builder keeps the base lead 0x1B.
    EXPECT_EQ(*p->MakeOutCard()[0], 0xFE);
    EXPECT_EQ(*p->MakeSetYMC(0, 0, 1, 1, DPI_MODE_300)[0], 0x1B);
    // The twelve-argument header is 32 bytes: the base frame's 8-byte head plus 24 header bytes,
    // with no panel data appended.
    EXPECT_EQ(p->MakeSendYMCHead("Yellow", 1, 1, kPanel, 1, 0, kRbn0, 0, 0, false, 0, 0).GetLen(),
              32);
}

}  // namespace
