#include "Command/CmdChannel.h"

#include <cups/sidechannel.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

namespace {

timeval ToTimeval(double seconds) {
    if (seconds < 0) seconds = 0;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// select for readability of one descriptor: >0 readable, 0 timed out, <0
// failed (a closed or unusable descriptor fails here, before any read).
int WaitReadable(int fd, double seconds) {
    if (fd < 0 || fd >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv = ToTimeval(seconds);
    return select(fd + 1, &set, nullptr, nullptr, &tv);
}

}  // namespace

size_t StdioChannel::Write(const unsigned char* data, size_t len) {
    if (m_sink) return m_sink(data, len);
    return m_out ? fwrite(data, 1, len, m_out) : 0;
}

bool StdioChannel::Flush() {
    if (m_sink || !m_out) return true;
    // A failed write leaves the error flag: later flushes must not read as success.
    return fflush(m_out) == 0 && !ferror(m_out);
}

// Wait on the back channel itself: standard input carries the raster.
int StdioChannel::WaitReply(double seconds) { return WaitReadable(m_backFd, seconds); }

long StdioChannel::ReadReply(unsigned char* buf, unsigned long len, double seconds) {
    if (m_backFd == kBackChannelFd)
        return static_cast<long>(cupsBackChannelRead(reinterpret_cast<char*>(buf), len, seconds));
    // Another descriptor (tests): the same wait-then-read, done here.
    int ready;
    do {
        ready = WaitReadable(m_backFd, seconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    ssize_t n;
    do {
        n = read(m_backFd, buf, len);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
