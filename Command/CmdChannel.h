// The path between the command channel and the printer. The filter writes to
// standard output and reads replies from the CUPS back channel; the printer
// application writes to and reads from a PAPPL device. The command channel
// (`CmdHandler`) cuts, stamps, times and logs the same way over either.
#ifndef VORTAN_COMMAND_CMDCHANNEL_H
#define VORTAN_COMMAND_CMDCHANNEL_H

#include <cstddef>
#include <cstdio>
#include <functional>

class CmdChannel {
public:
    virtual ~CmdChannel() = default;
    // Writes one piece; returns how many of its bytes were accepted.
    virtual size_t Write(const unsigned char* data, size_t len) = 0;
    // Pushes buffered bytes on; false when they could not be written.
    virtual bool Flush() = 0;
    // Waits for a reply to become readable: > 0 ready, 0 timed out, < 0
    // failed (errno tells why; EINTR is a cancelled wait).
    virtual int WaitReply(double seconds) = 0;
    // Reads one reply of at most len bytes, waiting at most `seconds`;
    // returns the count read, 0 or less when nothing came.
    virtual long ReadReply(unsigned char* buf, unsigned long len, double seconds) = 0;
};

// Standard output (or another stream or sink) and a reply descriptor: on
// descriptor 3, the CUPS back channel, through cupsBackChannelRead.
class StdioChannel : public CmdChannel {
public:
    using Sink = std::function<size_t(const unsigned char* data, size_t len)>;
    static constexpr int kBackChannelFd = 3;

    void SetOutput(FILE* stream) {
        m_out = stream;
        m_sink = nullptr;
    }
    void SetSink(Sink sink) { m_sink = std::move(sink); }
    void SetBackChannel(int fd) { m_backFd = fd; }

    size_t Write(const unsigned char* data, size_t len) override;
    bool Flush() override;
    int WaitReply(double seconds) override;
    long ReadReply(unsigned char* buf, unsigned long len, double seconds) override;

private:
    FILE* m_out = stdout;
    Sink m_sink;
    int m_backFd = kBackChannelFd;
};

#endif
