/*
 * Turns builder output into bytes on a CmdChannel and, for the wr-operations, waits for one reply.
 * Each card command goes from the Pdl builder as a Cmd through SendCmd and sendData, where Heron
 * frames get their sequence byte and a new header checksum. writeData then cuts the bytes into
 * pieces for the channel; raw byte tables and bitmap data skip stamping and go straight to
 * writeData. recvData flushes first, so a reply is only awaited once the command has left the
 * buffer. SetOutput, SetOutputSink and SetBackChannel each point the handler back at the built-in
 * standard channel, dropping any channel given to SetChannel.
 */
#include "Command/CmdHandler.h"

#include <cups/sidechannel.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Log/log4z.h"

// StampFrame reads and advances this through m_pSeq, so every handler left on the default counter
// shares one numbering.
unsigned char cmdNO = 0;

namespace {

// Log tag passed to every LOGD and LOGE in this file.
const char kLabel[] = "Command/CmdHandler";

// Fixed text commands for the rewritable printer, each closed by CR and written with writeData, so
// they never reach StampFrame.
const unsigned char kSerialStart[4] = {0x1B, 'S', 's', 0x0D};
const unsigned char kSetCardSurface[4] = {0x1B, 'S', 'r', 0x0D};
const unsigned char kRWCardOut[4] = {0x1B, 'S', 'e', 0x0D};
// Eight-byte prefixes for SendImage; the two differ only in byte 4, and the bitmap and a CR follow
// them.
const unsigned char kImageData[8] = {0x1B, 'D', 'b', ';', 'k', ';', '2', ';'};
const unsigned char kEraseImageData[8] = {0x1B, 'D', 'b', ';', 'o', ';', '2', ';'};
// base frame 0x1C 'w' 0x81, payload byte 0: 3 enters, 2 leaves setting mode
const unsigned char kRWEnter[16] = {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kRWLeave[16] = {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
// Terminator that SendImage writes after the bitmap.
const unsigned char kCR[1] = {0x0D};

// Large enough for either reply length, 8 or 22 bytes, that ReadReply asks for.
const int kReplyBufSize = 64;

// The log shows addresses the way the printer team reads them: 32-bit hex.
unsigned int Hex32(const void* p) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// The model picks both the builder and the reply length: PRINTER_FENNIC gets a HeronPdl and
// 22-byte replies, every other model the base Pdl and 8. m_pPdl owns the builder, so it is freed
// with the handler.
CmdHandler::CmdHandler(printer_e model)
    : m_pPdl(model == PRINTER_FENNIC ? new HeronPdl : new Pdl),
      m_model(model),
      m_replyLen(model == PRINTER_FENNIC ? 22 : 8) {
    LOGD(kLabel, "CmdHandler, %x", Hex32(m_pPdl.get()));
}

CmdHandler::~CmdHandler() = default;

// Clears any sink as well, and a CmdChannel set earlier is no longer used.
void CmdHandler::SetOutput(FILE* stream) {
    m_stdio.SetOutput(stream);
    m_channel = &m_stdio;
}

void CmdHandler::SetOutputSink(OutputSink sink) {
    m_stdio.SetSink(std::move(sink));
    m_channel = &m_stdio;
}

// Only replies change; output still goes to the stream or sink already set.
void CmdHandler::SetBackChannel(int fd) {
    m_stdio.SetBackChannel(fd);
    m_channel = &m_stdio;
}

// Null restores the built-in channel; the caller keeps ownership and must keep the channel alive
// while the handler uses it.
void CmdHandler::SetChannel(CmdChannel* channel) { m_channel = channel ? channel : &m_stdio; }

// Stored without checks; the standard channel's select wait treats a negative value as zero.
void CmdHandler::SetReplyTimeouts(double waitSeconds, double readSeconds) {
    m_waitSeconds = waitSeconds;
    m_readSeconds = readSeconds;
}

// ---------------------------------------------------------------- primitives

void CmdHandler::StampFrame(unsigned char* data, unsigned long len) {
    // Leaves the bytes alone unless the handler is for PRINTER_FENNIC, the buffer holds a full
    // Heron head and it starts with the Heron magic, so base frames and text commands pass through
    // unchanged.
    if (m_model != PRINTER_FENNIC || len < static_cast<unsigned long>(HeronPdl::kHeadLen) ||
        memcmp(data, HeronPdl::kMagic, 4) != 0)
        return;
    // The sequence byte must go in before the checksum, because the header checksum covers bytes
    // 0..15 with byte 8 included; with cmdNO at 5, the sum the builder wrote with byte 8 at 0
    // grows by 5.
    data[8] = (*m_pSeq)++;
    unsigned short sum = static_cast<unsigned short>(HeronPdl::Normal_Checksum(data, 16, 0));
    // Low byte first, the same order PutU16 uses in the builders.
    data[16] = static_cast<unsigned char>(sum & 0xFF);
    data[17] = static_cast<unsigned char>(sum >> 8);
}

// Stamping works in place through the pointer, so sending a Cmd changes its buffer; a null or
// empty buffer goes to writeData unstamped, and writeData decides the result.
bool CmdHandler::sendData(unsigned char* data, unsigned long len) {
    if (data && static_cast<int>(len) > 0) StampFrame(data, len);
    return writeData(data, len);
}

// Sends raw bytes with no stamping. A zero length returns true even with null data, while null
// data with a length returns false.
bool CmdHandler::writeData(const unsigned char* data, unsigned long len) {
    int remain = static_cast<int>(len);
    if (remain <= 0) return true;
    if (!data) return false;
    // Example: 10000 bytes go out as pieces of 4096, 4096 and 1808.
    while (remain > 0) {
        size_t piece = static_cast<size_t>(std::min(remain, kPieceSize));
        size_t written = m_channel->Write(data, piece);
        // A short write stops the loop; pieces already accepted stay sent, so the printer may hold
        // part of a command.
        if (written < piece) {
            LOGD(kLabel, "Send data failed, write: %lu, written: %lu)",
                 static_cast<unsigned long>(piece), static_cast<unsigned long>(written));
            LOGE(kLabel, "Unable to send data to the printer");
            return false;
        }
        data += piece;
        remain -= static_cast<int>(piece);
    }
    return true;
}

bool CmdHandler::Flush() { return m_channel->Flush(); }

// On any failure len keeps the value the caller passed in.
bool CmdHandler::recvData(unsigned char* buf, unsigned long& len) {
    if (!buf) return false;
    // The command just written must reach the printer before we wait.
    // The debug lines tell the log's reader; the error lines tell the user
    // (through CUPS) why the job failed. A wait that SIGTERM interrupted is
    // a cancelled job, not a failure.
    if (!Flush()) {
        LOGD(kLabel, "Flush output failed!");
        LOGE(kLabel, "Unable to send data to the printer");
        return false;
    }
    // Zero means the wait ran out, a negative value means the wait itself failed.
    int code = m_channel->WaitReply(m_waitSeconds);
    if (code == 0) {
        LOGD(kLabel, "Select time out!");
        LOGE(kLabel, "The printer did not answer within %g seconds", m_waitSeconds);
        return false;
    }
    if (code < 0) {
        // errno is read before the log calls, which may change it.
        const bool interrupted = errno == EINTR;
        LOGD(kLabel, "Fail to select!");
        if (!interrupted) LOGE(kLabel, "Unable to read the printer's reply: no back channel");
        return false;
    }
    LOGD(kLabel, "data is available, code is %d!", code);
    // The read has its own timeout, m_readSeconds, separate from the wait above.
    long count = m_channel->ReadReply(buf, len, m_readSeconds);
    // A count of zero or less is a failure, and len then keeps its requested size.
    if (count > 0) {
        len = static_cast<unsigned long>(count);
        return true;
    }
    LOGD(kLabel, "Receive data failed (cupsBackChannelRead failed)");
    LOGE(kLabel, "Unable to read the printer's reply");
    return false;
}

// An empty Cmd is how builders refuse bad input such as a null name or an out-of-range type or
// table index, so it fails here before any byte is written.
bool CmdHandler::SendCmd(const Cmd& cmd) {
    if (cmd.IsEmpty()) return false;
    // Data() gives a writable pointer into the Cmd's buffer, which lets StampFrame change it in
    // place.
    return sendData(cmd.Data(), static_cast<unsigned long>(cmd.GetLen()));
}

// The reply lands in a local buffer and is dropped; only whether one arrived matters.
bool CmdHandler::ReadReply() {
    unsigned char buf[kReplyBufSize] = {0};
    unsigned long len = static_cast<unsigned long>(m_replyLen);
    return recvData(buf, len);
}

// ---------------------------------------------------------------- card handling

bool CmdHandler::wFeedCard(send_card_type_e source) {
    LOGD(kLabel, "Send feed card command, card type:%d, %x", source, Hex32(m_pPdl.get()));
    Cmd cmd = m_pPdl->MakeFeedCard(source);
    LOGD(kLabel, "Send feed card command, len:%d", cmd.GetLen());
    return SendCmd(cmd);
}

// Every wr-operation follows this shape: a failed write returns false at once and no reply is
// awaited.
bool CmdHandler::wrFeedCard(bool waitReply, send_card_type_e source) {
    if (!wFeedCard(source)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wSetYMC(unsigned short x, unsigned short y, unsigned short width,
                         unsigned short height, dpi_mode_e mode) {
    LOGD(kLabel, "Send set ymc command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width,
         height, mode);
    return SendCmd(m_pPdl->MakeSetYMC(x, y, width, height, mode));
}

bool CmdHandler::wrSetYMC(unsigned short x, unsigned short y, unsigned short width,
                          unsigned short height, dpi_mode_e mode, bool waitReply) {
    if (!wSetYMC(x, y, width, height, mode)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wSetK(unsigned short x, unsigned short y, unsigned short width,
                       unsigned short height, dpi_mode_e mode) {
    LOGD(kLabel, "Send set k command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width,
         height, mode);
    return SendCmd(m_pPdl->MakeSetK(x, y, width, height, mode));
}

bool CmdHandler::wrSetK(unsigned short x, unsigned short y, unsigned short width,
                        unsigned short height, dpi_mode_e mode, bool waitReply) {
    if (!wSetK(x, y, width, height, mode)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wSetO(unsigned short x, unsigned short y, unsigned short width,
                       unsigned short height, dpi_mode_e mode) {
    LOGD(kLabel, "Send set O command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y, width,
         height, mode);
    return SendCmd(m_pPdl->MakeSetO(x, y, width, height, mode));
}

bool CmdHandler::wrSetO(unsigned short x, unsigned short y, unsigned short width,
                        unsigned short height, dpi_mode_e mode, bool waitReply) {
    if (!wSetO(x, y, width, height, mode)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wColor(const char* name, unsigned short width, unsigned short height,
                        unsigned short top, rbn_type_e rbnType, const unsigned char* data,
                        unsigned long size, print_type_e printType, print_side_type_e sideType,
                        bool compressed, unsigned short eraseMode, unsigned short eraseValue) {
    LOGD(kLabel,
         "Send %s color command, width:%d, height:%d, top:%d, rbnType:%d,             "
         "colorData:%p, sizeofData:%lu, printType:%d, sideType:%d",
         name ? name : "(null)", width, height, top, rbnType, static_cast<const void*>(data), size,
         printType, sideType);
    // Checked after logging so the log still records the call; nothing has been written yet.
    if (!name || !data) return false;
    // Called with the base Pdl signature, which carries the erase fields.
    Cmd head = m_pPdl->MakeSendYMCHead(name, width, height, data, size, top, rbnType, printType,
                                       sideType, compressed, eraseMode, eraseValue);
    // A failed or refused header stops here, so panel data is never sent without its header.
    if (!SendCmd(head)) return false;
    // The panel data follows the header untouched, never stamped.
    return writeData(data, size);
}

bool CmdHandler::wrColor(const char* name, unsigned short width, unsigned short height,
                         unsigned short top, rbn_type_e rbnType, const unsigned char* data,
                         unsigned long size, bool waitReply, print_type_e printType,
                         print_side_type_e sideType, bool compressed, unsigned short eraseMode,
                         unsigned short eraseValue) {
    if (!wColor(name, width, height, top, rbnType, data, size, printType, sideType, compressed,
                eraseMode, eraseValue))
        return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wReverseCard(unsigned char mode) {
    LOGD(kLabel, "Send reverse card command");
    return SendCmd(m_pPdl->MakeReverseCard(mode));
}

bool CmdHandler::wrReverseCard(bool waitReply, unsigned char mode) {
    if (!wReverseCard(mode)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wOutCard() {
    LOGD(kLabel, "Send out card command");
    return SendCmd(m_pPdl->MakeOutCard());
}

bool CmdHandler::wrOutCard(bool waitReply) {
    if (!wOutCard()) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wTransfer(unsigned char mode) {
    LOGD(kLabel, "Send transfer card command");
    return SendCmd(m_pPdl->MakeTransfer(mode));
}

bool CmdHandler::wrTransfer(bool waitReply, unsigned char mode) {
    if (!wTransfer(mode)) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wCardType(card_type_e type, unsigned char phase) {
    LOGD(kLabel, "Send card type command, type:%d, mode:%d", type, phase);
    return SendCmd(m_pPdl->MakeCardType(type, phase));
}

bool CmdHandler::wrCardType(card_type_e type, unsigned char phase, bool waitReply) {
    if (!wCardType(type, phase)) return false;
    return waitReply ? ReadReply() : true;
}

// Uses the caller's buffer and len rather than the fixed reply length, so the status can be longer
// than 8 or 22 bytes and len reports what arrived.
bool CmdHandler::GetStatus(unsigned char* buf, unsigned long& len) {
    LOGD(kLabel, "Get status");
    if (!SendCmd(m_pPdl->MakeGetStatus())) return false;
    return recvData(buf, len);
}

// ---------------------------------------------------------------- rewritable

bool CmdHandler::wRWCardType(rw_card_type_e type) {
    LOGD(kLabel, "Send RW card type command");
    // The builder returns an empty command for a type outside 0..5, which SendCmd refuses.
    return SendCmd(m_pPdl->MakeRWCardType(type));
}

bool CmdHandler::wRWCardInput(rw_card_input_e input) {
    LOGD(kLabel, "Send RW card input command");
    // An input outside 0..2 is still sent, with a zero byte where the letter goes.
    return SendCmd(m_pPdl->MakeRWCardInput(input));
}

bool CmdHandler::wRWCardOutput(rw_card_output_e output) {
    LOGD(kLabel, "Send RW card output command");
    return SendCmd(m_pPdl->MakeRWCardOutput(output));
}

bool CmdHandler::wRWPrintTemperature(unsigned char value) {
    LOGD(kLabel, "Send RW print temperature command");
    // Values above 20 are sent as 10 by the builder's MachineSetting.
    return SendCmd(m_pPdl->MakePrintTemperature(value));
}

bool CmdHandler::wRWContrast(unsigned char value) {
    LOGD(kLabel, "Send RW Contrast command");
    return SendCmd(m_pPdl->MakeContrast(value));
}

bool CmdHandler::wRWPrintSpeed(unsigned char value) {
    LOGD(kLabel, "Send RW print speed command");
    return SendCmd(m_pPdl->MakePrintSpeed(value));
}

bool CmdHandler::wRWErasingTemperature(unsigned char value) {
    LOGD(kLabel, "Send RW erasing temperature command");
    return SendCmd(m_pPdl->MakeErasingTemperature(value));
}

bool CmdHandler::wRWSerialStart() {
    LOGD(kLabel, "Send RW serial start command");
    return writeData(kSerialStart, sizeof kSerialStart);
}

bool CmdHandler::wRWSetCardSurface() {
    LOGD(kLabel, "Send RW set card surface command");
    return writeData(kSetCardSurface, sizeof kSetCardSurface);
}

bool CmdHandler::wRWCardOut() {
    LOGD(kLabel, "Send RW card out command");
    return writeData(kRWCardOut, sizeof kRWCardOut);
}

bool CmdHandler::SendImage(const unsigned char prefix[8], const unsigned char* data, int len) {
    // Refuse before the prefix goes out: the printer would wait for a bitmap.
    if (!data && len > 0) return false;
    // Prefix, bitmap and CR go out as three writes; if a later one fails, the earlier parts are
    // already sent.
    if (!writeData(prefix, 8)) return false;
    // A zero or negative len sends only the prefix and the CR.
    if (!writeData(data, static_cast<unsigned long>(len > 0 ? len : 0))) return false;
    return writeData(kCR, sizeof kCR);
}

bool CmdHandler::wRWImageData(const unsigned char* data, int len) {
    LOGD(kLabel, "Send RW image data command");
    return SendImage(kImageData, data, len);
}

bool CmdHandler::wRWEraseImageData(const unsigned char* data, int len) {
    LOGD(kLabel, "Send RW erase image data command");
    return SendImage(kEraseImageData, data, len);
}

bool CmdHandler::wRWEnter() {
    LOGD(kLabel, "Send RW enter command");
    // Bypasses SendCmd, so this frame is never stamped, whatever the model.
    return writeData(kRWEnter, sizeof kRWEnter);
}

bool CmdHandler::wrRWEnter(bool waitReply) {
    if (!wRWEnter()) return false;
    return waitReply ? ReadReply() : true;
}

bool CmdHandler::wRWLeave() {
    LOGD(kLabel, "Send RW leave command");
    return writeData(kRWLeave, sizeof kRWLeave);
}

bool CmdHandler::wrRWLeave(bool waitReply) {
    if (!wRWLeave()) return false;
    return waitReply ? ReadReply() : true;
}
