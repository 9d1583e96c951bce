// The stream decoder: round trips of everything the channel sends, width
// inference of rewritable images, a table of corrupted streams, and the
// vortan-decode tool.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Command/StreamDecoder.h"
#include "support/Fixtures.h"
#include "support/HexDump.h"

using decoder::CommandKind;
using decoder::DecodedCommand;
using decoder::DecodeOptions;
using decoder::DecodeStream;
using decoder::FrameKind;
using decoder::Variant;
using fixtures::BytesEqual;
using fixtures::FromHex;

namespace {

const rbn_type_e kRbn0 = static_cast<rbn_type_e>(0);

// This helper has no empty check. An empty Cmd has a null pointer and length 0, which still makes
// an empty range.
std::vector<uint8_t> Bytes(const Cmd& cmd) {
    return std::vector<uint8_t>(cmd.Data(), cmd.Data() + cmd.GetLen());
}

// Runs `body` against a channel of `model` and returns every byte it wrote.
std::vector<uint8_t> StreamOf(printer_e model, const std::function<void(CmdHandler&)>& body) {
    std::vector<uint8_t> out;
    CmdHandler h(model);
    // The sink appends each write and returns the full count n, reporting every byte as taken, so
    // the channel never sees a short write.
    h.SetOutputSink([&out](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return n;
    });
    body(h);
    return out;
}

// A panel whose bytes encode their own position.
std::vector<uint8_t> Panel(int w, int h) {
    // Each byte is x + 10 * y cut to eight bits, so swapped rows or columns show up as wrong
    // values. The 64 x 32 panel wraps past 255 (63 + 310 = 373).
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x + 10 * y);
    return p;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& src) {
    // LZO1X-1 needs LZO1X_1_MEM_COMPRESS bytes of work memory; one static buffer serves every
    // call.
    static std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    // The output needs room for src + src/16 + 67 bytes, which covers LZO1X's worst-case growth on
    // data that does not compress.
    std::vector<uint8_t> dst(src.size() + src.size() / 16 + 67);
    // len goes in as the buffer's capacity and comes back as the compressed size, to which dst is
    // then trimmed.
    lzo_uint len = dst.size();
    EXPECT_EQ(lzo1x_1_compress(src.data(), src.size(), dst.data(), &len, work.data()), LZO_E_OK);
    dst.resize(len);
    return dst;
}

// Decodes with optional options and turns a failure into a test failure that prints the decoder's
// message. The result is returned so callers can ASSERT on it and stop.
bool Decode(const std::vector<uint8_t>& s, Variant v, std::vector<DecodedCommand>* cmds,
            DecodeOptions opt = {}) {
    std::string err;
    bool ok = DecodeStream(s, v, opt, cmds, &err);
    EXPECT_TRUE(ok) << err;
    return ok;
}

// The bitmap is ten pixels at one bit each, which needs 2 bytes per row, so two rows take 4 bytes.
// blackLzo is black compressed, and the decoder must restore black from it. rwImage has the size
// of a 648-wide one-bit image, 81 x 1016 bytes. rwErase has the same size but is filled with 0x0D,
// so the decoder cannot end the image at the first CR.
struct Pieces {
    std::vector<uint8_t> yellow = Panel(4, 3);
    std::vector<uint8_t> bitmap = {0xFF, 0xC0, 0x80, 0x40};  // 10 x 2 packed
    std::vector<uint8_t> black = Panel(64, 32);
    std::vector<uint8_t> blackLzo = Compress(black);
    std::vector<uint8_t> rwImage = std::vector<uint8_t>(81 * 1016, 0x5A);
    std::vector<uint8_t> rwErase =
        std::vector<uint8_t>(81 * 1016, 0x0D);  // CR bytes inside the bitmap
};

// Every command the channel can send, in one stream.
void SendEverything(CmdHandler& h, Pieces& p) {
    h.wFeedCard(2);
    h.wSetYMC(1, 2, 4, 3, DPI_MODE_600);
    h.wColor("Yellow", 4, 3, 2, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 1, 0, false, 0, 0);
    h.wColor("WrBitMap", 10, 2, 0, kRbn0, p.bitmap.data(), p.bitmap.size(), 0, 0, false, 0, 0);
    h.wSetK(0, 5, 64, 32, DPI_MODE_300);
    // Black goes out LZO-compressed with side type 2, erase mode 1 and erase value 0x37, the
    // fields the decoder must read back.
    h.wColor("Black", 64, 32, 5, RBN_YMCKO, p.blackLzo.data(), p.blackLzo.size(), 0, 2, true, 1,
             0x37);
    h.wSetO(0, 0, 64, 32, DPI_MODE_300);
    h.wReverseCard(1);
    h.wTransfer(1);
    h.wCardType(1, 1);
    for (int t = 0; t < 6; ++t) h.wRWCardType(t);
    // These loops run one past the valid codes. Card input 3 and card output 2 send the 0x00
    // letter, which decodes as value -1.
    for (int i = 0; i < 4; ++i) h.wRWCardInput(i);
    for (int o = 0; o < 3; ++o) h.wRWCardOutput(o);
    h.wRWPrintTemperature(7);
    h.wRWContrast(15);
    h.wRWPrintSpeed(30);
    h.wRWErasingTemperature(20);
    h.wRWSerialStart();
    h.wRWSetCardSurface();
    h.wRWImageData(p.rwImage.data(), static_cast<int>(p.rwImage.size()));
    h.wRWEraseImageData(p.rwErase.data(), static_cast<int>(p.rwErase.size()));
    h.wRWCardOut();
    h.wRWEnter();
    h.wRWLeave();
    // The status request is built directly and pushed through sendData. In the Heron run it still
    // takes a sequence number, since the six numbered frames expected there include it.
    Cmd status = h.Builder()->MakeGetStatus();
    h.sendData(status.Data(), status.GetLen());
    h.wOutCard();
}

// What Summarize must return for SendEverything: one word per command in stream order, with
// colour-data panels shown as D: and their name.
const char kEverything[] =
    "FeedCard SetYMC D:Yellow D:WrBitMap SetK D:Black SetO ReverseCard Transfer CardType "
    "RWCardType RWCardType RWCardType RWCardType RWCardType RWCardType "
    "RWCardInput RWCardInput RWCardInput RWCardInput RWCardOutput RWCardOutput RWCardOutput "
    "RWPrintTemperature RWContrast RWPrintSpeed RWErasingTemperature RWSerialStart "
    "RWSetCardSurface "
    "RWImageData RWEraseImageData RWCardOut RWEnter RWLeave GetStatus OutCard";

// Checks the fields both variants decode alike. The indices follow SendEverything: 1 is SetYMC, 2
// Yellow, 3 WrBitMap, 5 Black, 10 to 15 the card types, 16 to 19 the inputs, 20 to 22 the outputs,
// 23 to 26 the settings, and 29 and 30 the two images.
void CheckSharedFields(const std::vector<DecodedCommand>& c, const Pieces& p) {
    EXPECT_EQ(c[1].area.x, 1);
    EXPECT_EQ(c[1].area.y, 2);
    EXPECT_EQ(c[1].area.width, 4);
    EXPECT_EQ(c[1].area.height, 3);
    EXPECT_EQ(c[1].area.dpiMode, DPI_MODE_600);

    const DecodedCommand& y = c[2];
    EXPECT_EQ(y.frame, FrameKind::Base);
    EXPECT_EQ(y.panel.name, "Yellow");
    EXPECT_EQ(y.panel.width, 4);
    EXPECT_EQ(y.panel.height, 3);
    EXPECT_EQ(y.panel.top, 2);
    EXPECT_EQ(y.panel.rbnType, RBN_YMCKO);
    EXPECT_EQ(y.panel.printType, 1);
    EXPECT_FALSE(y.panel.compressed);
    EXPECT_EQ(y.panel.bitsPerPixel, 8);
    // The length field counts 24 header bytes plus the 12 panel bytes. The size adds the 8-byte
    // frame head, so the panel data counts as part of the command.
    EXPECT_EQ(y.lengthField, 24u + 12u);
    EXPECT_EQ(y.size, 32u + 12u);
    EXPECT_EQ(y.pixels, p.yellow);

    const DecodedCommand& wr = c[3];
    EXPECT_EQ(wr.panel.bitsPerPixel, 1);
    // For the 10-pixel-wide packed bitmap, rowBytes is (10 + 7) / 8 = 2.
    EXPECT_EQ(wr.panel.rowBytes, 2u);
    EXPECT_EQ(wr.pixels, p.bitmap);

    const DecodedCommand& k = c[5];
    EXPECT_TRUE(k.panel.compressed);
    EXPECT_EQ(k.panel.sideType, 2);
    EXPECT_EQ(k.panel.eraseMode, 1);
    EXPECT_EQ(k.panel.eraseValue, 0x37);
    // payload keeps the compressed bytes as sent, while pixels holds them decompressed.
    EXPECT_EQ(k.payload, p.blackLzo);
    EXPECT_EQ(k.pixels, p.black);

    EXPECT_EQ(c[6].kind, CommandKind::SetO);
    EXPECT_EQ(c[7].value, 1);  // reverse mode
    EXPECT_EQ(c[8].value, 1);  // transfer mode
    EXPECT_EQ(c[9].value, 1);
    EXPECT_EQ(c[9].phase, 1);
    const char* names[] = {"mblack", "mblue", "rblack", "custom1", "custom2", "custom3"};
    for (int t = 0; t < 6; ++t) {
        EXPECT_EQ(c[10 + t].value, t);
        EXPECT_EQ(c[10 + t].text, names[t]);
    }
    EXPECT_EQ(c[16].text, "F");
    EXPECT_EQ(c[18].value, 2);
    EXPECT_EQ(c[19].value, -1);  // the 0x00 letter of an out-of-range input
    EXPECT_EQ(c[21].text, "m");
    EXPECT_EQ(c[22].value, -1);
    EXPECT_EQ(c[23].value, 7);
    EXPECT_EQ(c[24].value, 15);
    EXPECT_EQ(c[25].value, 10);  // 30 is sent as 10
    EXPECT_EQ(c[26].value, 20);
    // 648 is inferred from the 82296-byte bitmap: 81 bytes per row times 1016 rows.
    EXPECT_EQ(c[29].panel.width, 648);
    EXPECT_EQ(c[29].pixels, p.rwImage);
    EXPECT_EQ(c[30].pixels, p.rwErase);
    // Eight prefix bytes, the bitmap and one closing CR. The CR bytes inside the erase bitmap are
    // not taken as its end.
    EXPECT_EQ(c[30].size, 8u + 82296u + 1u);
    EXPECT_EQ(c[32].value, 3);
    EXPECT_EQ(c[33].value, 2);
}

// ---------------------------------------------------------------- golden frames

// Streams written out by hand, independent of the builders: the decoder's
// magic, command codes and checksum are checked against these bytes alone.
struct GoldenFrame {
    const char* name;
    const char* source;  // where the bytes come from
    Variant variant;
    const char* hex;
    CommandKind kind;
    int index;  // Heron command table entry; -1 for a base frame
    int sequence;
    // The header and data checksums as the decoder reports them; zero for base frames, which carry
    // none.
    unsigned headerChecksum, dataChecksum;
    // Value and phase read from the payload; for example card type 2 at phase 1.
    int value, phase;
};

// Each header checksum is 812 plus bytes 4 to 15. The status request gives 812 + 28 + 1 + 2 + 1 =
// 844 = 0x034C, and stamping 5 into byte 8 raises it to 0x0351. The card-type data bytes sum to
// 304 = 0x0130.
const GoldenFrame kGoldenFrames[] = {
    {"HeronStatusAsBuilt", "the protocol's worked example of the status request", Variant::Heron,
     "FE DC BA 98 1C 01 02 00 00 00 01 00 00 00 00 00  4C 03 00 00", CommandKind::GetStatus, 6, 0,
     0x034C, 0, 0, 0},
    {"HeronStatusStamped5", "the same worked example after stamping sequence number 5",
     Variant::Heron, "FE DC BA 98 1C 01 02 00 05 00 01 00 00 00 00 00  51 03 00 00",
     CommandKind::GetStatus, 6, 5, 0x0351, 0, 0, 0},
    {"HeronCardType2Phase1", "the protocol's worked example of card type 2, phase 1",
     Variant::Heron, "FE DC BA 98 1B 0A 00 00 00 00 01 00 08 00 00 00  5A 03 30 01  54 48 02 4D 44 01 00 00",
     CommandKind::CardType, 7, 0, 0x035A, 0x0130, 2, 1},
    {"HeronFeedCard", "worked out by hand from the Heron frame layout: code 1B 02 00 00",
     Variant::Heron, "FE DC BA 98 1B 02 00 00 00 00 01 00 08 00 00 00  52 03 00 00  00 00 00 00 00 00 00 00",
     CommandKind::FeedCard, 1, 0, 0x0352, 0, 0, 0},
    {"HeronReverseCard1", "worked out by hand from the Heron frame layout: code 1B 07 00 00",
     Variant::Heron, "FE DC BA 98 1B 07 00 00 00 00 01 00 08 00 00 00  57 03 01 00  01 00 00 00 00 00 00 00",
     CommandKind::ReverseCard, 3, 0, 0x0357, 0x0001, 1, 0},
    {"HeronTransfer1", "worked out by hand from the Heron frame layout: code 1B 06 00 00",
     Variant::Heron, "FE DC BA 98 1B 06 00 00 00 00 01 00 08 00 00 00  56 03 01 00  01 00 00 00 00 00 00 00",
     CommandKind::Transfer, 4, 0, 0x0356, 0x0001, 1, 0},
    {"HeronOutCard", "worked out by hand from the Heron frame layout: code 1B 08 00 00",
     Variant::Heron, "FE DC BA 98 1B 08 00 00 00 00 01 00 08 00 00 00  58 03 00 00  00 00 00 00 00 00 00 00",
     CommandKind::OutCard, 5, 0, 0x0358, 0, 0, 0},
    {"BaseStatus", "the base frame's status request: 1C 'A' 'P', length 8", Variant::Base,
     "1C 41 50 00 08 00 00 00  00 00 00 00 00 00 00 00", CommandKind::GetStatus, -1, 0, 0, 0, 0, 0},
    {"BaseCardType", "the base frame's card type: 1B 80, type at payload byte 2, phase at 5",
     Variant::Base, "1B 80 00 00 08 00 00 00  00 00 03 00 00 01 00 00", CommandKind::CardType, -1,
     0, 0, 0, 3, 1},
};

void PrintTo(const GoldenFrame& g, std::ostream* os) { *os << g.name; }

class GoldenFrames : public ::testing::TestWithParam<GoldenFrame> {};

TEST_P(GoldenFrames, DecodeToTheirFields) {
    const GoldenFrame& g = GetParam();
    const std::vector<uint8_t> s = FromHex(g.hex);
    std::vector<DecodedCommand> c;
    DecodeOptions opt;
    // The frame's own sequence is passed as the first expected one, so the frame stamped with 5
    // passes the sequence check.
    opt.firstSequence = g.sequence;
    ASSERT_TRUE(Decode(s, g.variant, &c, opt)) << g.source;
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, g.kind);
    EXPECT_EQ(c[0].size, s.size());
    EXPECT_EQ(c[0].value, g.value);
    EXPECT_EQ(c[0].phase, g.phase);
    // Base frames have no Heron fields, so the checks end here for them.
    if (g.index < 0) {
        EXPECT_EQ(c[0].frame, FrameKind::Base);
        return;
    }
    EXPECT_EQ(c[0].frame, FrameKind::Heron);
    EXPECT_EQ(c[0].heron.index, g.index);
    EXPECT_EQ(c[0].heron.sequence, g.sequence);
    EXPECT_EQ(c[0].heron.headerChecksum, g.headerChecksum);
    EXPECT_EQ(c[0].heron.dataChecksum, g.dataChecksum);

    // One off in either checksum, or another command code, is refused.
    for (size_t at : {size_t(16), size_t(18)}) {
        std::vector<uint8_t> bad = s;
        ++bad[at];
        std::string err;
        EXPECT_FALSE(DecodeStream(bad, g.variant, {}, &c, &err)) << at;
        EXPECT_NE(err.find(at == 16 ? "bad header checksum" : "bad data checksum"), std::string::npos)
            << err;
    }
    std::vector<uint8_t> other = s;
    // 0x09 in byte 5 gives a command code the decoder does not know. It also breaks the header
    // checksum, so the frame is refused on one count or the other.
    other[5] = 0x09;
    std::string err;
    EXPECT_FALSE(DecodeStream(other, g.variant, {}, &c, &err));
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenFrames, ::testing::ValuesIn(kGoldenFrames),
                         [](const ::testing::TestParamInfo<GoldenFrame>& i) {
                             return i.param.name;
                         });

TEST(DecoderRoundTrip, EverythingOfTheBaseVariant) {
    Pieces p;
    std::vector<uint8_t> s = StreamOf(PRINTER_SABLE, [&](CmdHandler& h) { SendEverything(h, p); });
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Base, &c));
    EXPECT_EQ(decoder::Summarize(c), kEverything);
    CheckSharedFields(c, p);
    EXPECT_EQ(c[0].frame, FrameKind::Base);
    EXPECT_EQ(c[0].value, 2);  // feed source
    // Offsets and sizes tile the stream.
    size_t at = 0;
    for (const auto& cmd : c) {
        EXPECT_EQ(cmd.offset, at) << decoder::FormatCommand(cmd);
        at += cmd.size;
    }
    EXPECT_EQ(at, s.size());
    // and the raw bytes are the builders' own
    EXPECT_TRUE(BytesEqual(Bytes(Pdl().MakeOutCard()), c.back().raw));
    EXPECT_TRUE(BytesEqual(Bytes(Pdl().MakeRWCardType(2)), c[12].raw));
}

TEST(DecoderRoundTrip, EverythingOfTheHeronVariantAcrossTheSequenceWrap) {
    Pieces p;
    // Sets the counter the channel stamps Heron frames from. The six Heron frames (feed, reverse,
    // transfer, card type, status, out) then run 253, 254, 255, 0, 1, 2, crossing the wrap after
    // 255.
    cmdNO = 253;
    std::vector<uint8_t> s = StreamOf(PRINTER_FENNIC, [&](CmdHandler& h) { SendEverything(h, p); });
    std::vector<DecodedCommand> c;
    DecodeOptions opt;
    opt.firstSequence = 253;
    ASSERT_TRUE(Decode(s, Variant::Heron, &c, opt));
    EXPECT_EQ(decoder::Summarize(c), kEverything);
    CheckSharedFields(c, p);
    std::vector<int> seqs;
    for (const auto& cmd : c)
        if (cmd.frame == FrameKind::Heron) seqs.push_back(cmd.heron.sequence);
    EXPECT_EQ(seqs, (std::vector<int>{253, 254, 255, 0, 1, 2}));
    EXPECT_EQ(c[0].frame, FrameKind::Heron);
    EXPECT_EQ(c[0].heron.index, 1);
    EXPECT_EQ(c[1].frame, FrameKind::Base);  // areas stay base frames
    EXPECT_EQ(c[2].frame, FrameKind::Base);  // so do colour-data headers
    // c[9] is the CardType frame, whose Heron data part is 8 bytes.
    EXPECT_EQ(c[9].heron.dataLength, 8u);

    std::vector<DecodedCommand> autoCmds;
    // With Auto, the decoder has to settle on Heron from the first frame and decode the same
    // number of commands.
    ASSERT_TRUE(Decode(s, Variant::Auto, &autoCmds));
    EXPECT_EQ(autoCmds.size(), c.size());
}

TEST(DecoderRoundTrip, HeronFramedColourHeaderWithItsPanelData) {
    std::vector<uint8_t> panel = Panel(6, 5);
    // The Heron ten-argument header with the panel bytes sent right after its frame. The data
    // length is 54, that is 24 header bytes plus 30 panel bytes, and the decoder takes header and
    // panel as one command spanning the whole stream.
    Cmd head = HeronPdl().MakeSendYMCHead("Cyan", 6, 5, panel.data(), panel.size(), 3, RBN_YMCKO, 1,
                                          0, false);
    std::vector<uint8_t> s = Bytes(head);
    s.insert(s.end(), panel.begin(), panel.end());
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Heron, &c));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, CommandKind::ColorData);
    EXPECT_EQ(c[0].frame, FrameKind::Heron);
    EXPECT_EQ(c[0].heron.dataLength, 24u + 30u);
    EXPECT_EQ(c[0].panel.name, "Cyan");
    EXPECT_EQ(c[0].panel.top, 3);
    EXPECT_EQ(c[0].pixels, panel);
    EXPECT_EQ(c[0].size, s.size());
}

TEST(DecoderRoundTrip, UnstampedFramesNeedTheSequenceCheckOff) {
    // As built, both OutCard frames carry sequence 0. With the check on, the second frame,
    // starting at 28, is refused at its sequence byte 28 + 8 = 36. Turning checkSequence off
    // accepts both.
    std::vector<uint8_t> s = Bytes(HeronPdl().MakeOutCard());
    std::vector<uint8_t> again = s;
    s.insert(s.end(), again.begin(), again.end());  // both carry 0, as built
    std::vector<DecodedCommand> c;
    std::string err;
    size_t at = 0;
    EXPECT_FALSE(DecodeStream(s, Variant::Heron, {}, &c, &err, &at));
    EXPECT_EQ(at, 28u + 8u);
    EXPECT_NE(err.find("sequence number 0, expected 1"), std::string::npos) << err;
    DecodeOptions noSeq;
    noSeq.checkSequence = false;
    EXPECT_TRUE(DecodeStream(s, Variant::Heron, noSeq, &c, &err)) << err;
}

TEST(DecoderLookups, PanelsByName) {
    Pieces p;
    std::vector<uint8_t> s = StreamOf(PRINTER_MARLO, [&](CmdHandler& h) {
        h.wColor("Yellow", 4, 3, 0, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 0, 0, false, 0, 0);
        h.wColor("Black", 4, 3, 0, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 0, 0, false, 0, 0);
        h.wColor("Black", 4, 3, 9, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 0, 0, false, 2, 1);
        h.wOutCard();
    });
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Base, &c));
    EXPECT_EQ(decoder::PanelNames(c), (std::vector<std::string>{"Yellow", "Black", "Black"}));
    // FindPanel's third argument counts same-named panels from 0. Occurrence 1 is the second
    // Black, with top 9, and occurrence 2 does not exist. FindPanels returns every match.
    ASSERT_NE(decoder::FindPanel(c, "Black", 1), nullptr);
    EXPECT_EQ(decoder::FindPanel(c, "Black", 1)->panel.top, 9);
    EXPECT_EQ(decoder::FindPanel(c, "Black", 2), nullptr);
    EXPECT_EQ(decoder::FindPanel(c, "Cyan"), nullptr);
    EXPECT_EQ(decoder::FindPanels(c, "Black").size(), 2u);
    EXPECT_EQ(decoder::FindKind(c, CommandKind::OutCard).size(), 1u);
}

// ---------------------------------------------------------------- image widths

std::vector<uint8_t> ImageStream(size_t bitmapBytes,
                                 const std::function<void(std::vector<uint8_t>&)>& touch) {
    // The bitmap is filled with 0x11, which is not a CR. The caller may plant bytes before the
    // image and a card-out command are sent.
    std::vector<uint8_t> bitmap(bitmapBytes, 0x11);
    touch(bitmap);
    return StreamOf(PRINTER_SABLE, [&](CmdHandler& h) {
        h.wRWImageData(bitmap.data(), static_cast<int>(bitmap.size()));
        h.wRWCardOut();
    });
}

TEST(DecoderImages, WidthInferredFromWhereTheCRFalls) {
    for (int width : {648, 656}) {
        // Bytes per row are the width rounded up to whole bytes. 648 gives 81 x 1016 = 82296 and
        // 656 gives 82 x 1016 = 83312, and the decoder must infer each width from where the
        // closing CR falls.
        size_t n = static_cast<size_t>((width + 7) / 8) * 1016;
        std::vector<DecodedCommand> c;
        ASSERT_TRUE(Decode(ImageStream(n, [](std::vector<uint8_t>&) {}), Variant::Base, &c));
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[0].panel.width, width);
        EXPECT_EQ(c[0].pixels.size(), n);
    }
}

TEST(DecoderImages, AmbiguousCRSettledByTheRestOfTheStream) {
    // A 656-wide bitmap with a CR and an ESC just where a 648-wide one would end.
    auto s = ImageStream(83312, [](std::vector<uint8_t>& b) {
        // A 648-wide bitmap would end at byte 82296. A CR there followed by ESC looks like a
        // finished image and the start of the next command. The decoder still settles on 656 by
        // decoding the rest of the stream, and forcing 648 makes the stream fail.
        b[82296] = 0x0D;
        b[82297] = 0x1B;
    });
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Base, &c));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].panel.width, 656);
    DecodeOptions forced;
    forced.rwWidth = 648;
    std::string err;
    EXPECT_FALSE(DecodeStream(s, Variant::Base, forced, &c, &err));
}

// ---------------------------------------------------------------- corrupted streams

void Rechecksum(std::vector<uint8_t>& f, size_t at = 0) {
    // Recomputes the header checksum over the 16 bytes at `at` and stores it low byte first in
    // bytes 16 and 17. Tests can then change header fields without tripping the checksum check
    // first.
    unsigned short h = static_cast<unsigned short>(HeronPdl::Normal_Checksum(&f[at], 16, 0));
    f[at + 16] = h & 0xFF;
    f[at + 17] = h >> 8;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A base-frame colour-data header on its own, with dataSize in its length field. The cases append
// their own panel bytes after it; the one-byte dummy only gives the builder a non-null data
// pointer.
std::vector<uint8_t> Head(const char* name, int w, int h, size_t dataSize, bool compressed) {
    static const unsigned char dummy = 0;
    return Bytes(Pdl().MakeSendYMCHead(name, static_cast<unsigned short>(w),
                                       static_cast<unsigned short>(h), &dummy, dataSize, 0,
                                       RBN_YMCKO, 0, 0, compressed, 0, 0));
}

struct CorruptCase {
    const char* name;
    Variant variant;
    std::function<std::vector<uint8_t>()> make;
    size_t offset;        // where the fault is reported
    const char* message;  // part of the message
    size_t before;        // commands decoded before it
};

void PrintTo(const CorruptCase& c, std::ostream* os) {
    *os << c.name;
}

// Reference frames built once, all with sequence 0: the 16-byte base OutCard, the 28-byte Heron
// OutCard and the 20-byte Heron status request.
const std::vector<uint8_t> kOut = Bytes(Pdl().MakeOutCard());
const std::vector<uint8_t> kHeronOut = Bytes(HeronPdl().MakeOutCard());
const std::vector<uint8_t> kHeronStatus = Bytes(HeronPdl().MakeGetStatus());

const CorruptCase kCorruptCases[] = {
    {"BadHeaderChecksum", Variant::Heron,
     [] {
         auto f = kHeronStatus;
         // Flipping bit 0 turns the stored 0x4C into 0x4D, while the computed sum stays 0x034C.
         f[16] ^= 1;
         return f;
     },
     16, "bad header checksum 0x034D, computed 0x034C", 0},
    {"BadDataChecksum", Variant::Heron,
     [] {
         auto f = kHeronOut;
         // A 1 in the first data byte makes the data sum 1 while the stored data checksum stays 0.
         // The fault is reported at the checksum, byte 18.
         f[20] = 1;
         return f;
     },
     18, "bad data checksum 0x0000, computed 0x0001", 0},
    {"TruncatedBaseFrame", Variant::Base,
     [] { return Cat(kOut, std::vector<uint8_t>(kOut.begin(), kOut.begin() + 13)); }, 16,
     "truncated OutCard: 16 bytes needed, 13 left", 1},
    {"TruncatedHeronFrame", Variant::Heron,
     [] { return std::vector<uint8_t>(kHeronOut.begin(), kHeronOut.begin() + 24); }, 20,
     "truncated Heron data: 8 bytes needed, 4 left", 0},
    {"TruncatedHeronHead", Variant::Heron,
     [] { return std::vector<uint8_t>(kHeronOut.begin(), kHeronOut.begin() + 12); }, 0,
     "truncated Heron frame head", 0},
    {"TruncatedPanelData", Variant::Base,
     [] { return Cat(Head("Yellow", 4, 3, 12, false), std::vector<uint8_t>(5, 1)); }, 32,
     "truncated panel data: 12 bytes needed, 5 left", 0},
    {"UnknownLetter", Variant::Base,
     [] {
         auto f = kOut;
         // 0x5A as the letter of a second OutCard. The first command decodes, and the second fails
         // at its start, byte 16.
         f[1] = 0x5A;
         return Cat(kOut, f);
     },
     16, "unknown command letter 0x5A after lead byte 0x1B", 1},
    {"UnknownLeadByte", Variant::Base,
     [] {
         // 0x00 after a good OutCard cannot start a command, so decoding stops at byte 16 with one
         // command kept.
         return Cat(kOut, {0x00, 0x01});
     },
     16, "unknown lead byte 0x00", 1},
    {"CompressedLengthLargerThanRaw", Variant::Base,
     [] { return Cat(Head("Black", 2, 2, 5, true), std::vector<uint8_t>(5, 0x11)); }, 32,
     "Black: compressed length 5 is larger than raw 2x2 = 4", 0},
    {"CompressedGarbage", Variant::Base,
     [] { return Cat(Head("Black", 4, 4, 4, true), std::vector<uint8_t>(4, 0xFF)); }, 32,
     "Black: LZO data does not decompress", 0},
    {"DecompressesToWrongSize", Variant::Base,
     [] {
         // The 12 bytes of a 4 x 3 panel are compressed under a 4 x 4 header. Decompression
         // succeeds but yields 12 of the 16 bytes.
         auto lzo = Compress(Panel(4, 3));
         return Cat(Head("Black", 4, 4, lzo.size(), true), lzo);
     },
     32, "Black: LZO data decompresses to 12 bytes, expected 4x4 = 16", 0},
    {"PanelSizeFitsNeitherDepth", Variant::Base,
     [] { return Cat(Head("Cyan", 4, 3, 7, false), std::vector<uint8_t>(7, 1)); }, 32,
     "Cyan: 7 bytes of panel data fit neither 4x3 (12) nor packed rows (3)", 0},
    {"SequenceGap", Variant::Heron,
     [] {
         auto second = kHeronOut;
         // Sequence 5 where 1 is due. Rechecksum keeps the header checksum right, so the sequence
         // check is what fails, at 28 + 8.
         second[8] = 5;
         Rechecksum(second);
         return Cat(kHeronOut, second);
     },
     28 + 8, "sequence number 5, expected 1", 1},
    {"HeronFrameOnBaseVariant", Variant::Base, [] { return Cat(kOut, kHeronOut); }, 16,
     "unknown lead byte 0xFE (a Heron frame on a base-variant stream)", 1},
    {"BaseCardHandlingOnHeronVariant", Variant::Heron, [] { return Cat(kHeronOut, kOut); }, 28,
     "OutCard in the base frame on a heron-variant stream", 1},
    {"AutoSettlesOnTheFirstVariant", Variant::Auto, [] { return Cat(kOut, kHeronOut); }, 16,
     "unknown lead byte 0xFE (a Heron frame on a base-variant stream)", 1},
    {"BadMagic", Variant::Heron,
     [] {
         auto f = kHeronOut;
         // Zeroing the third lead byte makes the frame fail the magic check at offset 0.
         f[2] = 0;
         return f;
     },
     0, "bad Heron magic FE DC 00 98", 0},
    {"UnknownHeronCode", Variant::Heron,
     [] {
         auto f = kHeronOut;
         // 0x09 in byte 5 makes a code outside the table, reported at byte 4 where the code
         // starts.
         f[5] = 0x09;
         return f;
     },
     4, "unknown Heron command code 1B 09 00 00", 0},
    {"UnusedHeronCode", Variant::Heron, [] { return Bytes(HeronPdl::EncodeCMD(nullptr, 0, 0, 0)); },
     4, "Heron command code 1B 01 00 00 is not used", 0},
    {"HeronStatusWithData", Variant::Heron,
     [] {
         auto f = kHeronStatus;
         // A data length of 8 on a status request, with the header checksum redone and eight zero
         // data bytes added so their zero checksum matches. Only the length itself is refused, at
         // byte 12.
         f[12] = 8;
         Rechecksum(f);
         f.resize(28, 0);
         return f;
     },
     12, "GetStatus: Heron data length 8, expected 0", 0},
    {"AreaLengthField", Variant::Base,
     [] {
         auto f = Bytes(Pdl().MakeSetYMC(0, 0, 1, 1, DPI_MODE_300));
         // Byte 4 holds the area's length field, which must be 24.
         f[4] = 8;
         return f;
     },
     0, "SetYMC: length field 8, expected 24", 0},
    {"AreaReservedByte", Variant::Base,
     [] {
         auto f = Bytes(Pdl().MakeSetK(0, 0, 1, 1, DPI_MODE_300));
         // Byte 20 lies among the zero bytes after the area's fields. The fault is reported at 8,
         // where the payload starts.
         f[20] = 1;
         return f;
     },
     8, "SetK: unexpected payload bytes", 0},
    {"UnknownCardTypeName", Variant::Base,
     [] {
         auto f = Bytes(Pdl().MakeRWCardType(0));
         // 'z' replaces the first letter of the card-type name that follows the five-byte prefix.
         f[5] = 'z';
         return f;
     },
     5, "RWCardType: unknown card type name \"zblack\"", 0},
    {"SettingWithoutCR", Variant::Base,
     [] {
         auto f = Bytes(Pdl().MakePrintTemperature(7));
         // A zero replaces the CR at byte 9 of the one-digit setting. It is reported at 16 + 9,
         // after the OutCard in front.
         f[9] = 0;
         return Cat(kOut, f);
     },
     16 + 9, "RWPrintTemperature: 0x00 where the closing CR belongs", 1},
    {"SettingValueOutOfRange", Variant::Base,
     [] {
         auto f = Bytes(Pdl().MakePrintSpeed(15));
         // '3' replaces the tens digit of "15", making 35.
         f[8] = '3';
         return f;
     },
     8, "RWPrintSpeed: value 35 is outside 10..20", 0},
    {"ImageWithoutCR", Variant::Base,
     [] {
         // The bitmap has 82296 bytes, and then 0x00 stands where a 648-wide image's CR would be.
         // The stream is too short to hold a 656-wide one.
         return Cat(Cat(FromHex("1B 44 62 3B 6B 3B 32 3B"), std::vector<uint8_t>(82296, 1)),
                    {0x00});
     },
     8, "image data: no CR after 82296 or 83312 bitmap bytes", 0},
    {"BadColourMarker", Variant::Base,
     [] {
         auto f = Head("Cyan", 1, 1, 1, false);
         // Byte 16 of the colour-data header must be the 0xFF marker.
         f[16] = 0;
         return Cat(f, {7});
     },
     16, "ColorData: byte 16 is 0x00, expected 0xFF", 0},
};

class CorruptStreams : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptStreams, StopAtTheFaultWithItsOffset) {
    const CorruptCase& c = GetParam();
    std::vector<uint8_t> s = c.make();
    std::vector<DecodedCommand> cmds;
    std::string err;
    // Starts at a value no case expects, so an output that is never written fails the offset
    // check.
    size_t at = 12345;
    EXPECT_FALSE(DecodeStream(s, c.variant, {}, &cmds, &err, &at));
    EXPECT_EQ(at, c.offset) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.rfind("offset " + std::to_string(c.offset) + ": ", 0), 0u) << err;
    // Commands decoded before the fault stay in cmds, so callers can list what came before it.
    EXPECT_EQ(cmds.size(), c.before);
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptStreams, ::testing::ValuesIn(kCorruptCases),
                         [](const ::testing::TestParamInfo<CorruptCase>& i) {
                             return i.param.name;
                         });

// ---------------------------------------------------------------- presenting

TEST(DecoderFormat, ListingLineAndJsonCarryTheFields) {
    Pieces p;
    std::vector<uint8_t> s = StreamOf(PRINTER_MARLO, [&](CmdHandler& h) {
        h.wSetYMC(0, 100, 656, 300, DPI_MODE_300);
        h.wColor("Yellow", 4, 3, 2, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 1, 0, false, 0, 0);
    });
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Base, &c));
    // A listing line holds the offset as eight hex digits, the size (8 + 24 = 32), the frame kind,
    // the command name and then the area fields.
    EXPECT_EQ(
        decoder::FormatCommand(c[0]),
        "00000000       32  base  SetYMC               x=0 y=100 width=656 height=300 dpiMode=1");
    std::string line = decoder::FormatCommand(c[1]);
    EXPECT_NE(line.find("ColorData"), std::string::npos) << line;
    EXPECT_NE(line.find("name=\"Yellow\" width=4 height=3 top=2 rbnType=4 printType=1"),
              std::string::npos)
        << line;
    std::string json = decoder::ToJson(c);
    EXPECT_NE(json.find("\"kind\": \"ColorData\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"Yellow\""), std::string::npos) << json;
    // dataSize 12 is the 4 x 3 panel.
    EXPECT_NE(json.find("\"dataSize\": 12"), std::string::npos) << json;
}

// The PNG's size, from its IHDR chunk.
// The PNG's grey pixels, row after row; empty when it does not read.
std::vector<uint8_t> PngGray(const std::string& path, unsigned* w, unsigned* h) {
    // Uses libpng's simplified read API. PNG_FORMAT_GRAY converts any input to one grey byte per
    // pixel, and stride 0 packs the rows without padding.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    *w = image.width;
    *h = image.height;
    return pixels;
}

TEST(DecoderFormat, PanelPngInkIsDark) {
    // Full ink (255) shows black, no ink white.
    std::vector<uint8_t> ink = {0, 255, 128, 0, 1, 254};
    std::vector<uint8_t> s = StreamOf(PRINTER_MARLO, [&](CmdHandler& h) {
        h.wColor("Black", 3, 2, 0, RBN_YMCKO, ink.data(), ink.size(), 0, 0, false, 0, 0);
    });
    std::vector<DecodedCommand> c;
    ASSERT_TRUE(Decode(s, Variant::Base, &c));
    fixtures::TempDir tmp;
    std::string err;
    ASSERT_TRUE(decoder::WritePanelPng(c[0], tmp.file("k.png"), &err)) << err;
    unsigned w = 0, h = 0;
    const std::vector<uint8_t> grey = PngGray(tmp.file("k.png"), &w, &h);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    // Each grey value is 255 minus the ink: 0 gives 255, 255 gives 0, 128 gives 127 and 1 gives
    // 254.
    EXPECT_EQ(grey, (std::vector<uint8_t>{255, 0, 127, 255, 254, 1}));
    // A default DecodedCommand is not a panel, so writing its PNG fails.
    DecodedCommand notPanel;
    EXPECT_FALSE(decoder::WritePanelPng(notPanel, tmp.file("x.png"), &err));
}

#ifdef VORTAN_DECODE_BIN
// The exit status and captured output of one tool run; status is -1 when the tool could not start
// or did not exit normally.
struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun RunTool(const std::string& args, const fixtures::TempDir& tmp) {
    // stderr is redirected to a file because popen captures only stdout.
    std::string cmd = std::string(VORTAN_DECODE_BIN) + " " + args + " 2>" + tmp.file("stderr.txt");
    ToolRun r{-1, "", ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = fixtures::ReadFile(tmp.file("stderr.txt"));
    return r;
}

TEST(VortanDecodeTool, ListsCommandsAndWritesPanelPngs) {
    fixtures::TempDir tmp;
    Pieces p;
    std::vector<uint8_t> s = StreamOf(PRINTER_MARLO, [&](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetYMC(0, 0, 4, 3, DPI_MODE_300);
        h.wColor("Yellow", 4, 3, 0, RBN_YMCKO, p.yellow.data(), p.yellow.size(), 0, 0, false, 0, 0);
        h.wSetK(0, 0, 64, 32, DPI_MODE_300);
        h.wColor("Black", 64, 32, 0, RBN_YMCKO, p.blackLzo.data(), p.blackLzo.size(), 0, 0, true, 0,
                 0);
        h.wOutCard();
    });
    ASSERT_TRUE(fixtures::WriteFile(tmp.file("job.bin"), std::string(s.begin(), s.end())));
    ToolRun r = RunTool("--png " + tmp.file("png") + " " + tmp.file("job.bin"), tmp);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FeedCard"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("name=\"Black\" width=64 height=32 top=0 rbnType=4 printType=0 sideType=0 "
                         "compressed=1"),
              std::string::npos)
        << r.out;
    // FeedCard, SetYMC, Yellow, SetK, Black and OutCard make six commands.
    EXPECT_NE(r.out.find("6 commands"), std::string::npos) << r.out;
    unsigned w = 0, h = 0;
    // PNG files are named by the command's position in the listing, counted from 0: Yellow is
    // command 2 and Black command 4.
    ASSERT_FALSE(PngGray(tmp.file("png/02-Yellow.png"), &w, &h).empty()) << r.out;
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    ASSERT_FALSE(PngGray(tmp.file("png/04-Black.png"), &w, &h).empty()) << r.out;
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);

    ToolRun j = RunTool("--json --variant base " + tmp.file("job.bin"), tmp);
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(j.out.rfind("[\n", 0), 0u) << j.out;
    EXPECT_NE(j.out.find("\"kind\": \"OutCard\""), std::string::npos) << j.out;
}

// A two-way Heron job numbers its status requests with the other frames:
// without them it must be the one-way job's stream, numbers and checksums too.
TEST(VortanDecodeTool, WithoutStatusRenumbersHeronFrames) {
    fixtures::TempDir tmp;
    // Stamps a sequence number into a built Heron frame and redoes its header checksum. Byte 8
    // lies in the head, so the data checksum needs no change.
    auto frame = [](const Cmd& cmd, uint8_t sequence) {
        std::vector<uint8_t> f = Bytes(cmd);
        f[8] = sequence;
        Rechecksum(f);
        return f;
    };
    std::vector<uint8_t> panel = Panel(6, 5);
    std::vector<uint8_t> area = Bytes(Pdl().MakeSetYMC(0, 0, 6, 5, DPI_MODE_600));
    std::vector<uint8_t> colour = Cat(Head("Yellow", 6, 5, panel.size(), false), panel);
    HeronPdl heron;
    // The two-way stream numbers the status requests 0, 2 and 4 among the feed (1) and out (3)
    // frames. The area and colour data are base frames and take no number.
    std::vector<uint8_t> twoWay = frame(heron.MakeGetStatus(), 0);
    for (const auto& part :
         {frame(heron.MakeFeedCard(0), 1), area, colour, frame(heron.MakeGetStatus(), 2),
          frame(heron.MakeOutCard(), 3), frame(heron.MakeGetStatus(), 4)})
        twoWay = Cat(twoWay, part);
    // The one-way stream drops the status requests and renumbers feed and out as 0 and 1.
    std::vector<uint8_t> oneWay = frame(heron.MakeFeedCard(0), 0);
    for (const auto& part : {area, colour, frame(heron.MakeOutCard(), 1)})
        oneWay = Cat(oneWay, part);
    ASSERT_TRUE(fixtures::WriteFile(tmp.file("two.bin"), std::string(twoWay.begin(), twoWay.end())));

    // The tool reads two.bin and writes one.bin, which must match the one-way stream byte for
    // byte.
    ToolRun r = RunTool("--without-status " + tmp.file("one.bin") + " " + tmp.file("two.bin"), tmp);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(fixtures::ReadFile(tmp.file("one.bin")), std::string(oneWay.begin(), oneWay.end()));
}

TEST(VortanDecodeTool, MalformedStreamExitsWithTheOffset) {
    fixtures::TempDir tmp;
    // A good OutCard followed by an unknown letter. The tool still lists the OutCard, exits with 1
    // and reports offset 16.
    std::vector<uint8_t> s = Cat(kOut, {0x1B, 0x5A});
    ASSERT_TRUE(fixtures::WriteFile(tmp.file("bad.bin"), std::string(s.begin(), s.end())));
    ToolRun r = RunTool(tmp.file("bad.bin"), tmp);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("OutCard"), std::string::npos) << r.out;  // what came before is listed
    EXPECT_NE(r.err.find("offset 16:"), std::string::npos) << r.err;
}
#endif

}  // namespace
