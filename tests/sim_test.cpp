// The simulated printer: which commands it answers and how, whatever the
// chunks the stream arrives in; and the card previews: where each panel
// lands, which way up, and what each layer looks like.
#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Command/StreamDecoder.h"
#include "sim/CardPreview.h"
#include "sim/SimPrinter.h"
#include "support/FilterRunner.h"
#include "support/Fixtures.h"

namespace {

using decoder::DecodedCommand;

// Everything a channel of `model` writes while `body` runs.
std::vector<uint8_t> StreamOf(int model, const std::function<void(CmdHandler&)>& body) {
    // Every chunk the handler writes is appended in write order, and the sink returns n so each
    // write counts as fully taken. body runs before the return, so out holds the whole byte stream
    // that body produced.
    std::vector<uint8_t> out;
    CmdHandler h(static_cast<printer_e>(model));
    h.SetOutputSink([&out](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return n;
    });
    body(h);
    return out;
}

void SendStatusRequest(CmdHandler& h) {
    // The request comes from the handler's own builder and goes out through sendData like any
    // other command. The simulated printer answers each such request with a 40-byte reply, counted
    // as S by Letters.
    Cmd c = h.Builder()->MakeGetStatus();
    h.sendData(c.Data(), c.GetLen());
}

// A w x h panel; ink(x, stored row) gives each byte.
std::vector<uint8_t> Panel(unsigned w, unsigned h,
                           const std::function<uint8_t(unsigned, unsigned)>& ink) {
    // Row-major layout: the byte for column x of stored row y sits at y*w + x. The product is
    // widened to size_t first, so 656 x 1016 gives 666496 bytes without unsigned overflow.
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = ink(x, y);
    return p;
}

// Every byte is v; Full(8, 4, 200) is 32 bytes of 200.
std::vector<uint8_t> Full(unsigned w, unsigned h, uint8_t v) {
    return std::vector<uint8_t>(static_cast<size_t>(w) * h, v);
}

void SendPanel(CmdHandler& h, const char* name, unsigned w, unsigned rows, unsigned top,
               const std::vector<uint8_t>& data) {
    // Each panel goes out on the YMCKO ribbon with the trailing arguments zero or false. Width,
    // rows and top are narrowed to unsigned short, so callers keep them at or below 65535.
    h.wColor(name, static_cast<unsigned short>(w), static_cast<unsigned short>(rows),
             static_cast<unsigned short>(top), RBN_YMCKO, data.data(), data.size(), 0, 0, false, 0,
             0);
}

std::vector<DecodedCommand> Decode(const std::vector<uint8_t>& s) {
    // The decoded list is the reference that both the simulated printer and the previews are
    // checked against.
    std::vector<DecodedCommand> cmds;
    std::string err;
    decoder::DecodeOptions opt;
    // Sequence checking is turned off for these test streams, and Auto leaves the choice of
    // variant to the decoder.
    opt.checkSequence = false;
    // A decode failure is a non-fatal expectation that prints the decoder's message; the test goes
    // on with whatever cmds holds.
    EXPECT_TRUE(decoder::DecodeStream(s, decoder::Variant::Auto, opt, &cmds, &err)) << err;
    return cmds;
}

// One letter per reply: S status (40 bytes), A acknowledgement of 8 bytes,
// H of 22 bytes; ? anything else.
std::string Letters(const std::vector<std::vector<uint8_t>>& replies) {
    std::string s;
    for (const auto& r : replies)
        s += r.size() == 40 ? 'S' : r.size() == 8 ? 'A' : r.size() == 22 ? 'H' : '?';
    return s;
}

uint32_t MainStatusOf(const std::vector<uint8_t>& reply) {
    // Bytes 16 to 19 are read as one big-endian word, so 4D 00 0A 01 gives 0x4D000A01. The reply
    // must hold at least 20 bytes.
    return (uint32_t(reply[16]) << 24) | (uint32_t(reply[17]) << 16) | (uint32_t(reply[18]) << 8) |
           reply[19];
}

// ---- Replies ---------------------------------------------------------------

struct ReplyCase {
    // The name is used both for the generated test name and by PrintTo.
    const char* name;
    int model;
    // Drives a handler of the given model to build the stream the printer is fed.
    std::function<void(CmdHandler&)> send;
    // The expected replies in Letters form, in order; its length is also the expected RepliesSent
    // count.
    std::string replies;
};

// gtest calls PrintTo to show a failing parameter, so a failure shows the case name instead of the
// struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// One shared 8 x 4 panel of 200; the table's lambdas read it only when a test runs.
const std::vector<uint8_t> kSmall = Full(8, 4, 200);

const ReplyCase kReplyCases[] = {
    {"DirectTwoSidedCard", 170,
     [](CmdHandler& h) {
         SendStatusRequest(h);
         // Each of the 11 commands between the two status requests gets one 8-byte
         // acknowledgement, giving the 11 A's between the two S's.
         h.wFeedCard(0);
         h.wSetYMC(0, 0, 8, 4, DPI_MODE_300);
         SendPanel(h, "Yellow", 8, 4, 0, kSmall);
         SendPanel(h, "Magenta", 8, 4, 0, kSmall);
         SendPanel(h, "Cyan", 8, 4, 0, kSmall);
         h.wReverseCard(0);
         h.wSetK(0, 0, 8, 4, DPI_MODE_300);
         SendPanel(h, "Black", 8, 4, 0, kSmall);
         h.wSetO(0, 0, 8, 4, DPI_MODE_300);
         SendPanel(h, "OverCort", 8, 4, 0, kSmall);
         h.wOutCard();
         SendStatusRequest(h);
     },
     "SAAAAAAAAAAAS"},
    // Heron frames and the base-frame colour data all get the Heron reply length.
    {"HeronRetransferCard", 181,
     [](CmdHandler& h) {
         SendStatusRequest(h);
         // The status request gets S, then the seven commands from the feed to the second
         // wCardType each get a 22-byte reply, which is why there are seven H's.
         h.wFeedCard(0);
         h.wCardType(0, 0);
         SendPanel(h, "Yellow", 8, 4, 0, kSmall);
         h.wTransfer(0);
         h.wReverseCard(1);
         h.wOutCard();
         h.wCardType(0, 1);
     },
     "SHHHHHHH"},
    // The setting texts and bitmaps of the rewritable printer are never answered.
    {"RewritableCard", 171,
     [](CmdHandler& h) {
         // At 81 bytes per row, each of the 1016 rows packs 648 one-bit pixels.
         std::vector<uint8_t> bits(81 * 1016, 0);
         h.wRWCardType(0);
         h.wRWCardInput(0);
         h.wRWCardOutput(0);
         h.wRWPrintTemperature(10);
         h.wRWContrast(10);
         h.wRWPrintSpeed(10);
         h.wRWErasingTemperature(10);
         h.wRWSerialStart();
         h.wRWSetCardSurface();
         h.wRWImageData(bits.data(), static_cast<int>(bits.size()));
         h.wRWEraseImageData(bits.data(), static_cast<int>(bits.size()));
         h.wRWCardOut();
     },
     ""},
    // The combined model answers the setting mode's enter and leave only.
    {"CombinedCard", 190,
     [](CmdHandler& h) {
         // The six A's come from the feed, enter, leave, both bitmaps and the out command; the
         // card type and temperature sent inside the mode get no reply.
         h.wFeedCard(0);
         h.wRWEnter();
         h.wRWCardType(1);
         h.wRWPrintTemperature(10);
         h.wRWLeave();
         SendPanel(h, "WrBitMap", 8, 4, 0, kSmall);
         SendPanel(h, "ErBitMap", 8, 4, 0, kSmall);
         h.wOutCard();
     },
     "AAAAAA"},
};

class SimReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(SimReplies, SameRepliesWhateverTheChunks) {
    const ReplyCase& c = GetParam();
    // The stream is built and decoded once; the printer's piecewise decoding must match this
    // whole-stream decoding in every chunking.
    const std::vector<uint8_t> stream = StreamOf(c.model, c.send);
    const std::vector<decoder::DecodedCommand> cmds = Decode(stream);
    // A printer that keeps no stream answers and lists the same.
    for (bool keep : {true, false}) {
        // A size of 1 splits every command byte by byte, and 7 cuts them at uneven places. 4096
        // and the full size feed the stream in few passes or one. The last chunk can be shorter,
        // for example a 100-byte stream in sevens is fourteen of 7 and one of 2.
        for (size_t chunk : {size_t(1), size_t(7), size_t(4096), stream.size()}) {
            SCOPED_TRACE(std::string(keep ? "keeping" : "not keeping") + " the stream, chunks of " +
                         std::to_string(chunk));
            // A fresh printer for each combination, so no partial command or reply count carries
            // over.
            sim::SimPrinter printer;
            printer.KeepStream(keep);
            std::vector<std::vector<uint8_t>> replies;
            for (size_t at = 0; at < stream.size(); at += chunk) {
                auto got = printer.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
                replies.insert(replies.end(), got.begin(), got.end());
            }
            EXPECT_EQ(Letters(replies), c.replies);
            EXPECT_EQ(printer.RepliesSent(), static_cast<int>(c.replies.size()));
            EXPECT_TRUE(printer.Complete()) << printer.Error();
            // With keep false, Stream() must stay empty even though Commands() still lists every
            // command.
            EXPECT_EQ(printer.Stream(), keep ? stream : std::vector<uint8_t>());
            ASSERT_EQ(printer.Commands().size(), cmds.size());
            for (size_t i = 0; i < cmds.size(); ++i) {
                EXPECT_EQ(printer.Commands()[i].offset, cmds[i].offset) << "command " << i;
                EXPECT_EQ(printer.Commands()[i].size, cmds[i].size) << "command " << i;
                EXPECT_EQ(printer.Commands()[i].panel.name, cmds[i].panel.name) << "command " << i;
                EXPECT_EQ(printer.Commands()[i].panel.rowBytes, cmds[i].panel.rowBytes) << "command " << i;
                // The printer's command list is expected to carry no pixel data in these cases.
                EXPECT_TRUE(printer.Commands()[i].pixels.empty()) << "command " << i;
            }
        }
    }
}

// Test names come from the case names, which gtest needs unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SimReplies, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimPrinter, ScriptedStatusRepliesComeFirstThenReady) {
    std::vector<uint8_t> stream = StreamOf(170, [](CmdHandler& h) {
        for (int i = 0; i < 4; ++i) SendStatusRequest(h);
    });
    sim::SimPrinter printer;
    printer.ScriptStatus(
        {sim::BusyStatus(), sim::MakeStatus(0x4D000A01, 0x45000000, 0x57000000, 5)});
    auto replies = printer.Feed(stream.data(), stream.size());
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(MainStatusOf(replies[0]), 0x4D000101u);
    EXPECT_EQ(MainStatusOf(replies[1]), 0x4D000A01u);
    sim::StatusReply ready = sim::ReadyStatus();
    // Once the script is used up, every further request gets ReadyStatus byte for byte, which is
    // why the fourth reply equals the third.
    EXPECT_EQ(replies[2], std::vector<uint8_t>(ready.begin(), ready.end()));
    EXPECT_EQ(replies[3], replies[2]);
    // The ready reply is one the filter accepts: no error, remaining buffer >= 2.
    EXPECT_EQ(MainStatusOf(replies[2]), 0x4D000001u);
    EXPECT_EQ(replies[2][24], 0x45);
    EXPECT_GE(replies[2][39], 2);
}

TEST(SimPrinter, CommandCutByTheChunkIsAnsweredWhenItIsWhole) {
    std::vector<uint8_t> data = Full(100, 100, 7);
    std::vector<uint8_t> stream = StreamOf(170, [&](CmdHandler& h) {
        h.wFeedCard(0);
        SendPanel(h, "Black", 100, 100, 0, data);
    });
    sim::SimPrinter printer;
    // That makes 5048 bytes. The panel's data is 10000 bytes, so 5000 of them are still missing
    // and only the feed can be answered.
    const size_t cut = 16 + 32 + 5000;  // the feed, the panel's header and part of its data
    EXPECT_EQ(Letters(printer.Feed(stream.data(), cut)), "A");
    // A command that has been read only in part keeps the printer incomplete.
    EXPECT_FALSE(printer.Complete());
    // The panel's acknowledgement comes only once its remaining bytes arrive.
    EXPECT_EQ(Letters(printer.Feed(stream.data() + cut, stream.size() - cut)), "A");
    EXPECT_TRUE(printer.Complete());
    EXPECT_EQ(printer.Error(), "");
}

TEST(SimPrinter, SilentPrinterAndMalformedBytesAnswerNothing) {
    std::vector<uint8_t> stream = StreamOf(170, [](CmdHandler& h) { h.wFeedCard(0); });
    sim::SimPrinter silent;
    // A silent printer still decodes the feed, which shows in Commands(), but sends no reply.
    silent.SetSilent(true);
    EXPECT_TRUE(silent.Feed(stream.data(), stream.size()).empty());
    EXPECT_EQ(silent.Commands().size(), 1u);

    sim::SimPrinter printer;
    // Eight bytes that do not form a valid command, appended right after the 16-byte feed.
    std::vector<uint8_t> junk = {0x1B, 'Z', 0, 0, 0, 0, 0, 0};
    stream.insert(stream.end(), junk.begin(), junk.end());
    // The feed before the bad bytes is still answered.
    EXPECT_EQ(Letters(printer.Feed(stream.data(), stream.size())), "A");
    // Nothing after the fault decodes, however much follows.
    std::vector<uint8_t> more = StreamOf(170, [](CmdHandler& h) { h.wOutCard(); });
    EXPECT_TRUE(printer.Feed(more.data(), more.size()).empty());
    EXPECT_FALSE(printer.Complete());
    // The fault is placed at byte 16, the end of the feed.
    EXPECT_NE(printer.Error().find("after byte 16: "), std::string::npos) << printer.Error();
    // The same place when the stream is not kept.
    sim::SimPrinter dropping;
    dropping.KeepStream(false);
    dropping.Feed(stream.data(), stream.size());
    dropping.Feed(more.data(), more.size());
    // The offset is counted even when the bytes are not kept.
    EXPECT_NE(dropping.Error().find("after byte 16: "), std::string::npos) << dropping.Error();
}

// ---- Previews --------------------------------------------------------------

struct Rgb {
    // Fields are int, so operator<< prints numbers where uint8_t would print characters.
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kYellow{255, 255, 0}, kCyan{0, 255, 255};

Rgb At(const sim::SidePreview& p, unsigned x, unsigned y) {
    // Three bytes per pixel, row-major, with no bounds check, so callers keep x below width and y
    // below height. For (300, 1015) at width 656 the index is (1015*656 + 300)*3.
    const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return {px[0], px[1], px[2]};
}

std::vector<sim::SidePreview> Previews(int model, const std::function<void(CmdHandler&)>& body) {
    // The previews are built from the full decoding of what body sends for that model.
    return sim::BuildPreviews(Decode(StreamOf(model, body)));
}

TEST(CardPreview, DirectToCardPanelsRunFromTheCardsBottom) {
    // Ink in the first 100 stored rows only.
    auto p = Previews(170, [](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetYMC(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Yellow", 656, 1016, 0,
                  Panel(656, 1016, [](unsigned, unsigned y) { return y < 100 ? 255 : 0; }));
        h.wOutCard();
    });
    ASSERT_EQ(p.size(), 1u);
    // A stream holding only a feed for model 170 is classed as the Direct family.
    EXPECT_EQ(sim::FamilyOfStream(Decode(StreamOf(170, [](CmdHandler& h) { h.wFeedCard(0); }))),
              sim::CardFamily::Direct);
    EXPECT_EQ(p[0].width, 656u);
    EXPECT_EQ(p[0].height, 1016u);
    // The panel's stored row y lands at preview row top + rows - 1 - y. With top 0 and 1016 rows,
    // stored row 0 goes to 1015 and stored row 99 to 916.
    EXPECT_EQ(At(p[0], 300, 1015), kYellow);
    EXPECT_EQ(At(p[0], 300, 916), kYellow);
    EXPECT_EQ(At(p[0], 300, 915), kWhite);
    EXPECT_EQ(At(p[0], 300, 0), kWhite);
}

TEST(CardPreview, RetransferPanelsRunFromTheCardsTop) {
    auto p = Previews(180, [](CmdHandler& h) {
        h.wFeedCard(0);
        h.wCardType(0, 0);
        SendPanel(h, "Yellow", 1324, 2112, 0,
                  Panel(1324, 2112, [](unsigned, unsigned y) { return y < 100 ? 255 : 0; }));
        h.wTransfer(0);
        h.wOutCard();
        h.wCardType(0, 1);
    });
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].width, 1324u);
    EXPECT_EQ(p[0].height, 2112u);
    EXPECT_EQ(p[0].dpi, 600u);
    // Here stored row y lands at preview row top + y, so rows 0 to 99 show yellow at a resolution
    // of 600 dpi.
    EXPECT_EQ(At(p[0], 600, 0), kYellow);
    EXPECT_EQ(At(p[0], 600, 99), kYellow);
    EXPECT_EQ(At(p[0], 600, 100), kWhite);
    EXPECT_EQ(At(p[0], 600, 2111), kWhite);
}

TEST(CardPreview, BandsLandWhereTheirTopSays) {
    // A 50-row black band at row 100 whose first stored row alone has ink.
    std::vector<uint8_t> band =
        Panel(656, 50, [](unsigned, unsigned y) { return y == 0 ? 255 : 0; });
    auto direct = Previews(170, [&](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetK(0, 100, 656, 50, DPI_MODE_300);
        SendPanel(h, "Black", 656, 50, 100, band);
        h.wOutCard();
    });
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].height, 1016u);         // the whole card, not the band
    // Bottom-up within the band: 100 + 50 - 1 - 0 = 149, so stored row 0 fills preview row 149 and
    // rows 100 to 148 stay white.
    EXPECT_EQ(At(direct[0], 10, 149), kBlack);  // the band's lowest row
    for (unsigned y : {0u, 100u, 148u, 150u, 1015u}) EXPECT_EQ(At(direct[0], 10, y), kWhite) << y;

    std::vector<uint8_t> wide =
        Panel(1324, 50, [](unsigned, unsigned y) { return y == 0 ? 255 : 0; });
    auto retransfer = Previews(180, [&](CmdHandler& h) {
        h.wFeedCard(0);
        h.wCardType(0, 0);
        SendPanel(h, "Black", 1324, 50, 100, wide);
        h.wOutCard();
    });
    ASSERT_EQ(retransfer.size(), 1u);
    // Top-down: 100 + 0 = 100, so the same one-row band shows at its top row.
    EXPECT_EQ(At(retransfer[0], 10, 100), kBlack);  // the band's top row
    EXPECT_EQ(At(retransfer[0], 10, 149), kWhite);
}

TEST(CardPreview, FinerBlackSetsTheResolutionAndColourIsScaledUp) {
    auto p = Previews(170, [](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetYMC(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Cyan", 656, 1016, 0, Full(656, 1016, 255));
        h.wSetK(0, 0, 1312, 2032, DPI_MODE_600);
        SendPanel(h, "Black", 1312, 2032, 0,
                  Panel(1312, 2032, [](unsigned, unsigned y) { return y < 2 ? 255 : 0; }));
        h.wOutCard();
    });
    ASSERT_EQ(p.size(), 1u);
    // The 600-dpi black panel sets the size to 1312 x 2032, and the 300-dpi cyan is scaled up to
    // cover all of it, right edge included.
    EXPECT_EQ(p[0].dpi, 600u);
    EXPECT_EQ(p[0].width, 1312u);
    EXPECT_EQ(p[0].height, 2032u);
    EXPECT_EQ(At(p[0], 1311, 0), kCyan);
    EXPECT_EQ(At(p[0], 700, 2029), kCyan);
    // Black stored rows 0 and 1 land at 2031 and 2030, drawn over the cyan; row 2029 shows the
    // cyan alone.
    EXPECT_EQ(At(p[0], 700, 2030), kBlack);
}

TEST(CardPreview, EachLayerLooksAsItWouldOnTheCard) {
    auto p = Previews(170, [](CmdHandler& h) {
        h.wFeedCard(0);
        // Full coverage of the layers one cannot see leaves the card white.
        h.wSetO(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "OverCort", 656, 1016, 0, Full(656, 1016, 255));
        for (const char* clear : {"HeatSeal", "Fluor", "Interval"})
            SendPanel(h, clear, 1324, 2112, 0, Full(1324, 2112, 255));
        h.wSetK(0, 0, 656, 1016, DPI_MODE_300);
        // Black everywhere; white ink over the upper half.
        SendPanel(h, "Black", 656, 1016, 0, Full(656, 1016, 255));
        SendPanel(h, "White", 1324, 2112, 0,
                  Panel(1324, 2112, [](unsigned, unsigned y) { return y >= 1056 ? 255 : 0; }));
        h.wReverseCard(0);
        SendPanel(h, "Silver", 1324, 2112, 0, Full(1324, 2112, 255));
        h.wOutCard();
    });
    ASSERT_EQ(p.size(), 2u);
    // The 1324 x 2112 special panels are fitted to the 656 x 1016 card and run bottom-up. White's
    // inked stored rows from 1056 on therefore fill the preview's upper half over the black.
    EXPECT_EQ(p[0].width, 656u);  // special panels are fitted to the card
    EXPECT_EQ(At(p[0], 300, 100), kWhite);
    EXPECT_EQ(At(p[0], 300, 900), kBlack);
    EXPECT_EQ(p[1].side, 1);
    // Silver on side 1 is drawn in this fixed grey.
    EXPECT_EQ(At(p[1], 300, 500), (Rgb{192, 196, 204}));
}

TEST(CardPreview, CardsAndSides) {
    std::vector<uint8_t> k = Full(656, 1016, 255);
    auto p = Previews(170, [&](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetK(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Black", 656, 1016, 0, k);
        h.wReverseCard(0);
        h.wSetK(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Black", 656, 1016, 0, k);
        h.wOutCard();
        h.wFeedCard(0);  // a card with nothing printed has no preview
        h.wOutCard();
        h.wFeedCard(0);
        h.wReverseCard(0);
        h.wSetK(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Black", 656, 1016, 0, k);
        h.wOutCard();
    });
    std::vector<std::pair<int, int>> got;
    for (const auto& s : p) got.emplace_back(s.card, s.side);
    // Cards are numbered by feed from 1; side 0 is the front and side 1 the back. Card 2 is
    // missing because nothing was printed on it, and card 3 has only its reversed side. The list
    // is ordered by card, then side.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {3, 1}}));
}

TEST(CardPreview, RewritableBitmapsRunFromTheTop) {
    // The rewritable printer's 1-bit image, first row set.
    std::vector<uint8_t> bits(81 * 1016, 0);
    std::fill(bits.begin(), bits.begin() + 81, 0xFF);
    auto sable = Previews(171, [&](CmdHandler& h) {
        h.wRWCardType(0);
        h.wRWImageData(bits.data(), static_cast<int>(bits.size()));
        h.wRWEraseImageData(bits.data(), static_cast<int>(bits.size()));
        h.wRWCardOut();
    });
    ASSERT_EQ(sable.size(), 1u);
    // 81 bytes per row times 8 bits gives the 648-pixel width.
    EXPECT_EQ(sable[0].width, 648u);
    // The first packed row is the preview's top row.
    EXPECT_EQ(At(sable[0], 10, 0), kBlack);
    EXPECT_EQ(At(sable[0], 10, 1), kWhite);

    // The combined model's rewritable layer, beside its bottom-up colour panels.
    std::vector<uint8_t> packed(82 * 1016, 0);
    // 82 bytes per row packs 656 bits, the width of the combined model's card.
    std::fill(packed.begin(), packed.begin() + 82, 0xFF);
    auto tamsin = Previews(190, [&](CmdHandler& h) {
        h.wFeedCard(0);
        h.wSetK(0, 0, 656, 1016, DPI_MODE_300);
        SendPanel(h, "Black", 656, 1016, 0,
                  Panel(656, 1016, [](unsigned, unsigned y) { return y == 0 ? 255 : 0; }));
        // The bitmap is sent with ribbon type 0 rather than through SendPanel's YMCKO.
        h.wColor("WrBitMap", 656, 1016, 0, static_cast<rbn_type_e>(0), packed.data(), packed.size(),
                 0, 0, false, 0, 0);
        h.wOutCard();
    });
    ASSERT_EQ(tamsin.size(), 1u);
    EXPECT_EQ(At(tamsin[0], 10, 0), kBlack);     // WrBitMap row 0
    EXPECT_EQ(At(tamsin[0], 10, 1015), kBlack);  // Black's first stored row
    // Rows between the two inked rows stay white.
    EXPECT_EQ(At(tamsin[0], 10, 500), kWhite);
}

bool ReadRgbPng(const std::string& path, unsigned* w, unsigned* h, std::vector<uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The simplified libpng API fills image.format from the file here. Setting PNG_FORMAT_RGB
    // afterwards asks for conversion, so any source format reads back as 3 bytes per pixel.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    // Sized for the converted format; a stride of 0 means tightly packed rows, and nullptr means
    // no background colour.
    rgb->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
    *w = image.width;
    *h = image.height;
    return true;
}

TEST(CardPreview, WritesOnePngPerSide) {
    fixtures::TempDir tmp;
    std::vector<DecodedCommand> cmds = Decode(StreamOf(180, [](CmdHandler& h) {
        h.wFeedCard(0);
        h.wCardType(0, 0);
        SendPanel(h, "Cyan", 1324, 2112, 0, Full(1324, 2112, 255));
        h.wTransfer(0);
        h.wReverseCard(0);
        SendPanel(h, "Black", 1324, 2112, 0, Full(1324, 2112, 255));
        h.wTransfer(0);
        h.wOutCard();
    }));
    std::string err;
    // The prefix is followed by "card1-front.png" or "card1-back.png", one file per side, in side
    // order.
    auto files = sim::WritePreviews(cmds, tmp.file("job-"), &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(files, (std::vector<std::string>{tmp.file("job-card1-front.png"),
                                               tmp.file("job-card1-back.png")}));
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadRgbPng(files[0], &w, &h, &rgb));
    EXPECT_EQ(w, 1324u);
    EXPECT_EQ(h, 2112u);
    // The front carries only a full cyan panel, so its first pixel is pure cyan; the back's black
    // panel makes its first pixel black.
    EXPECT_EQ(Rgb({rgb[0], rgb[1], rgb[2]}), kCyan);
    ASSERT_TRUE(ReadRgbPng(files[1], &w, &h, &rgb));
    EXPECT_EQ(Rgb({rgb[0], rgb[1], rgb[2]}), kBlack);

    // With a missing directory nothing is returned, and err names the file that could not be
    // opened.
    EXPECT_TRUE(sim::WritePreviews(cmds, tmp.file("missing/job-"), &err).empty());
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// ---- Previews of what the filter prints --------------------------------------

// The photo page: a colour gradient over the upper half, a black bar
// across rows 5/8 to 6/8 and white below. Whatever order a printer takes
// the rows in, the preview shows the page upright.
struct UprightCase {
    const char* name;
    int model;
    // Extra settings merged into the filter job for this case.
    std::map<std::string, int> ppd;
    // False where the upper half has no gradient to check.
    bool colour;  // the upper half shows colour (not on the rewritable layers)
};

void PrintTo(const UprightCase& c, std::ostream* os) {
    *os << c.name;
}

const UprightCase kUprightCases[] = {
    {"Marlo", 170, {}, true},
    {"Brask", 180, {}, true},
    {"Fennic", 181, {}, true},
    {"Sable", 171, {}, false},
    {"TamsinRewritable", 190, {{"PrintArea", 2}}, false},
};

class PreviewOfFilterOutput : public ::testing::TestWithParam<UprightCase> {};

TEST_P(PreviewOfFilterOutput, ShowsThePageUpright) {
    const UprightCase& c = GetParam();
    fixtures::TempDir tmp;
    fixtures::FilterJob job;
    job.model = c.model;
    job.ppd = c.ppd;
    // Every case also sets CMS to 0.
    job.ppd["CMS"] = 0;
    job.pages = {fixtures::PhotoPage(c.model)};
    fixtures::FilterResult r = fixtures::RunFilter(job, tmp);
    ASSERT_EQ(r.decodeError, "") << r.run.err;
    auto p = sim::BuildPreviews(r.cmds);
    ASSERT_EQ(p.size(), 1u) << r.summary;
    const sim::SidePreview& s = p[0];
    // Rows are sampled down the middle column.
    const unsigned x = s.width / 2;
    auto dark = [](Rgb v) { return v.r < 80 && v.g < 80 && v.b < 80; };
    auto white = [](Rgb v) { return v.r > 240 && v.g > 240 && v.b > 240; };
    // 11/16 falls inside the bar's span from 10/16 to 12/16, and integer division keeps it there.
    // For height 1016 it is row 698, with 952 below the bar and 571 above it.
    EXPECT_TRUE(dark(At(s, x, s.height * 11 / 16))) << At(s, x, s.height * 11 / 16);
    EXPECT_TRUE(white(At(s, x, s.height * 15 / 16))) << At(s, x, s.height * 15 / 16);
    EXPECT_TRUE(white(At(s, x, s.height * 9 / 16))) << At(s, x, s.height * 9 / 16);
    if (c.colour) {
        // Red rises from left to right, green from top to bottom.
        Rgb topLeft = At(s, s.width / 10, s.height / 10),
            bottomRight = At(s, s.width * 9 / 10, s.height * 4 / 10);
        // Red must rise by more than 60 and green by more than 40 between the two points.
        EXPECT_LT(topLeft.r + 60, bottomRight.r) << topLeft << bottomRight;
        EXPECT_LT(topLeft.g + 40, bottomRight.g) << topLeft << bottomRight;
    }
}

// Test names come from the case names, as for the reply table.
INSTANTIATE_TEST_SUITE_P(Table, PreviewOfFilterOutput, ::testing::ValuesIn(kUprightCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
