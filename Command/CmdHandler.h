// The command channel: builds each command with the printer's builder,
// writes it to the output (standard output, which the CUPS backend forwards
// to the printer) and, when asked, reads the printer's reply from the CUPS
// back channel.
//
// w-operations write one command and return true when every byte went out.
// wr-operations call their w twin and, with waitReply true, then read one
// reply of at most 8 (base) or 22 (Heron) bytes; any reply of one byte or
// more counts as success and is not interpreted.
#ifndef VORTAN_COMMAND_CMDHANDLER_H
#define VORTAN_COMMAND_CMDHANDLER_H

#include <cstdio>
#include <functional>
#include <memory>

#include "Command/Cmd.h"
#include "Command/CmdChannel.h"
#include "Command/Pdl.h"
#include "Job/JobDefs.h"

// Sequence number stamped into Heron frames as they are sent: one counter
// for the whole process, starting at 0 and wrapping after 255.
extern unsigned char cmdNO;

class CmdHandler {
public:
    explicit CmdHandler(printer_e model);
    ~CmdHandler();
    CmdHandler(const CmdHandler&) = delete;
    CmdHandler& operator=(const CmdHandler&) = delete;

    // Writes len bytes in pieces of at most 4096; a Heron frame (model 181,
    // first bytes FE DC BA 98) is stamped with cmdNO first. len <= 0: true.
    bool sendData(unsigned char* data, unsigned long len);
    // Flushes the output, waits for the back channel and reads one reply of
    // at most len bytes; len becomes the count read.
    bool recvData(unsigned char* buf, unsigned long& len);
    // Flushes the output; false when buffered bytes could not be written.
    bool Flush();

    bool wFeedCard(send_card_type_e source);
    bool wrFeedCard(bool waitReply, send_card_type_e source);
    bool wSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                 dpi_mode_e mode);
    bool wrSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                  dpi_mode_e mode, bool waitReply);
    bool wSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
               dpi_mode_e mode);
    bool wrSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                dpi_mode_e mode, bool waitReply);
    bool wSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
               dpi_mode_e mode);
    bool wrSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                dpi_mode_e mode, bool waitReply);
    // The 32-byte colour-data header (base frame in both variants), then the
    // size bytes of panel data unchanged. False before sending anything when
    // name or data is null.
    bool wColor(const char* name, unsigned short width, unsigned short height, unsigned short top,
                rbn_type_e rbnType, const unsigned char* data, unsigned long size,
                print_type_e printType, print_side_type_e sideType, bool compressed,
                unsigned short eraseMode, unsigned short eraseValue);
    bool wrColor(const char* name, unsigned short width, unsigned short height, unsigned short top,
                 rbn_type_e rbnType, const unsigned char* data, unsigned long size, bool waitReply,
                 print_type_e printType, print_side_type_e sideType, bool compressed,
                 unsigned short eraseMode, unsigned short eraseValue);
    bool wReverseCard(unsigned char mode);
    bool wrReverseCard(bool waitReply, unsigned char mode);
    bool wOutCard();
    bool wrOutCard(bool waitReply);
    bool wTransfer(unsigned char mode);
    bool wrTransfer(bool waitReply, unsigned char mode);
    bool wCardType(card_type_e type, unsigned char phase);
    bool wrCardType(card_type_e type, unsigned char phase, bool waitReply);
    // Status request, then one reply of at most len bytes into buf.
    bool GetStatus(unsigned char* buf, unsigned long& len);

    bool wRWCardType(rw_card_type_e type);
    bool wRWCardInput(rw_card_input_e input);
    bool wRWCardOutput(rw_card_output_e output);
    bool wRWPrintTemperature(unsigned char value);
    bool wRWContrast(unsigned char value);
    bool wRWPrintSpeed(unsigned char value);
    bool wRWErasingTemperature(unsigned char value);
    bool wRWSerialStart();
    bool wRWSetCardSurface();
    bool wRWCardOut();
    // ESC "Db;k;2;" / ESC "Db;o;2;", the len bitmap bytes unchanged, CR.
    // A null data with len > 0 is refused before anything is sent.
    bool wRWImageData(const unsigned char* data, int len);
    bool wRWEraseImageData(const unsigned char* data, int len);
    bool wRWEnter();
    bool wrRWEnter(bool waitReply);
    bool wRWLeave();
    bool wrRWLeave(bool waitReply);

    printer_e Model() const { return m_model; }
    int ReplyLength() const { return m_replyLen; }
    Pdl* Builder() const { return m_pPdl.get(); }

    // Where commands go and replies come from; null: the standard channel
    // (standard output and the CUPS back channel). Not owned.
    void SetChannel(CmdChannel* channel);
    // The Heron sequence counter to stamp from; the process-wide cmdNO
    // unless a front end running several jobs gives each job its own.
    void SetSequenceCounter(unsigned char* counter) { m_pSeq = counter ? counter : &cmdNO; }

    // ---- Seams of the standard channel (tests). Defaults: standard output,
    // descriptor 3, 15 s + 15 s. Every piece sendData writes goes to `sink`,
    // which returns the number of bytes it accepted; it replaces the output
    // stream and flushing is a no-op.
    using OutputSink = StdioChannel::Sink;
    void SetOutput(FILE* stream);
    void SetOutputSink(OutputSink sink);
    // The reply is read from `fd`. On descriptor 3 (the CUPS back channel)
    // through cupsBackChannelRead, on any other with select and read.
    void SetBackChannel(int fd);
    void SetReplyTimeouts(double waitSeconds, double readSeconds);

    static constexpr int kPieceSize = 4096;
    static constexpr int kBackChannelFd = StdioChannel::kBackChannelFd;

private:
    bool writeData(const unsigned char* data, unsigned long len);
    void StampFrame(unsigned char* data, unsigned long len);
    bool SendCmd(const Cmd& cmd);
    bool ReadReply();
    bool SendImage(const unsigned char prefix[8], const unsigned char* data, int len);

    std::unique_ptr<Pdl> m_pPdl;
    printer_e m_model;
    int m_replyLen;

    StdioChannel m_stdio;
    CmdChannel* m_channel = &m_stdio;
    unsigned char* m_pSeq = &cmdNO;
    double m_waitSeconds = 15.0;
    double m_readSeconds = 15.0;
};

#endif
