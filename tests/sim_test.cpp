// The simulated printer the process-level tests talk to.
#include <gtest/gtest.h>

#include "Command/CmdHandler.h"
#include "sim/SimPrinter.h"

namespace {

std::vector<uint8_t> CardStream() {
    std::vector<uint8_t> out;
    CmdHandler h(PRINTER_TAMSIN);
    h.SetOutputSink([&](const unsigned char* d, size_t n) {
        out.insert(out.end(), d, d + n);
        return n;
    });
    const std::vector<uint8_t> panel(16 * 8, 255), bitmap(1016 * 81, 0x0F);
    h.wFeedCard(0);
    h.wSetYMC(0, 0, 16, 8, DPI_MODE_300);
    h.wColor("Yellow", 16, 8, 0, RBN_YMCKO, panel.data(), panel.size(), 0, 0, false, 0, 0);
    h.wRWEnter();
    h.wRWCardType(2);
    h.wRWPrintSpeed(9);
    h.wRWLeave();
    h.wRWImageData(bitmap.data(), static_cast<int>(bitmap.size()));
    h.wOutCard();
    return out;
}

// However the stream arrives, several commands to a piece or a command cut
// across pieces, the printer sees the same commands and answers each once.
TEST(SimPrinter, PiecesOfAnySizeGiveTheSameCommandsAndReplies) {
    const std::vector<uint8_t> stream = CardStream();
    for (size_t piece : {stream.size(), size_t{4096}, size_t{7}, size_t{1}}) {
        sim::SimPrinter printer;
        size_t replies = 0;
        for (size_t at = 0; at < stream.size(); at += piece)
            replies += printer.Feed(stream.data() + at, std::min(piece, stream.size() - at)).size();
        EXPECT_TRUE(printer.Complete()) << piece << ": " << printer.Error();
        EXPECT_EQ(decoder::Summarize(printer.Commands()),
                  "FeedCard SetYMC D:Yellow RWEnter RWCardType RWPrintSpeed RWLeave RWImageData OutCard")
            << piece;
        EXPECT_EQ(replies, 6u) << piece;  // feed, area, data, enter, leave, out
    }
}

}  // namespace
