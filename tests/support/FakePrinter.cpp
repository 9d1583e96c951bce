/*
 * Plays a printer for tests: two Unix socket pairs link the filter's stdio-buffered command stream
 * and its back channel to a reader thread. Run gathers bytes in m_pending and cuts each complete
 * frame off the front. It records the frame under m_lock and calls Answer, which takes the next
 * script step and either writes its bytes, stays silent or closes the printer's back-channel end.
 * Script steps answer commands strictly in arrival order, and commands reach the thread only once
 * the filter's FILE is flushed.
 */
#include "support/FakePrinter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fixtures {

namespace {

// Reads a 4-byte length field least significant byte first, unlike the big-endian words PutBE
// writes into replies.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Length of the complete frame at the front of buf, or 0 when more bytes are needed.
size_t FrameLength(const std::vector<uint8_t>& buf) {
    if (buf.empty()) return 0;
    // A 0xFE frame has a 20-byte header with its data length at 12..15; any other frame has an
    // 8-byte header with the length at 4..7. The header size is checked first so the length is
    // never read past the end. For example, a 0xFE frame whose length field is 4 needs 24 bytes
    // before it counts.
    if (buf[0] == 0xFE)
        return buf.size() >= 20 && buf.size() >= 20 + U32(&buf[12]) ? 20 + U32(&buf[12]) : 0;
    return buf.size() >= 8 && buf.size() >= 8 + U32(&buf[4]) ? 8 + U32(&buf[4]) : 0;
}

// Stores x most significant byte first at at..at+3, which must lie inside v.
void PutBE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

}  // namespace

// Any socket or fdopen failure aborts the whole test binary.
FakePrinter::FakePrinter() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_cmd) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM, 0, m_back) != 0)
        abort();
    m_out = fdopen(m_cmd[0], "w");
    if (!m_out) abort();
}

// The thread is joined before any descriptor closes, so Run never polls or writes a closed one.
// m_back[1] is already -1 if a Close step ran.
FakePrinter::~FakePrinter() {
    Stop();
    fclose(m_out);  // closes m_cmd[0]
    for (int fd : {m_cmd[1], m_back[0], m_back[1]})
        if (fd >= 0) close(fd);
}

void FakePrinter::Reply(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_script.push_back({Action::Reply, bytes});
}

void FakePrinter::Silent() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_script.push_back({Action::Silent, {}});
}

void FakePrinter::CloseBackChannel() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_script.push_back({Action::Close, {}});
}

void FakePrinter::Start() {
    m_thread = std::thread([this] { Run(); });
}

void FakePrinter::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::vector<uint8_t>> FakePrinter::Commands() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

size_t FakePrinter::CommandCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands.size();
}

// Counts bytes waiting at the filter's end of the back channel through FIONREAD; a failing ioctl
// reads as 0.
size_t FakePrinter::UnreadReplyBytes() const {
    int n = 0;
    if (ioctl(m_back[0], FIONREAD, &n) != 0) return 0;
    return static_cast<size_t>(n);
}

// The 20 ms poll timeout lets a Stop take effect even when no command arrives, while a read of 0
// or an error ends the thread. One read may hold several frames or part of one. The inner loop
// therefore answers each complete frame and keeps any tail for the next read.
void FakePrinter::Run() {
    uint8_t buf[65536];
    while (!m_stop) {
        pollfd pfd = {m_cmd[1], POLLIN, 0};
        int r = poll(&pfd, 1, 20);
        if (r <= 0) continue;
        ssize_t n = read(m_cmd[1], buf, sizeof buf);
        if (n <= 0) return;  // the filter closed its output
        m_pending.insert(m_pending.end(), buf, buf + n);
        size_t len;
        while ((len = FrameLength(m_pending)) > 0) {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_commands.emplace_back(m_pending.begin(),
                                        m_pending.begin() + static_cast<long>(len));
            }
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(len));
            Answer();
        }
    }
}

// Each recorded frame consumes one script step, and with an empty script nothing is sent. A Reply
// step with no bytes behaves as silent.
void FakePrinter::Answer() {
    Step step{Action::Silent, {}};
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_script.empty()) return;
        step = m_script.front();
        m_script.pop_front();
    }
    if (step.action == Action::Reply && !step.bytes.empty()) {
        if (write(m_back[1], step.bytes.data(), step.bytes.size()) < 0) abort();
    } else if (step.action == Action::Close && m_back[1] >= 0) {
        close(m_back[1]);
        m_back[1] = -1;
    }
}

// Builds a zeroed 40-byte reply with main, error and warning as big-endian words at 16, 24 and 28,
// and the remaining buffer in byte 39. Resizing to length cuts later fields off: 20 keeps only the
// main word, and a length above 40 pads with zeros.
std::vector<uint8_t> StatusReply(uint32_t main, uint32_t error, uint32_t warning, uint8_t remain,
                                 size_t length) {
    std::vector<uint8_t> v(40, 0);
    PutBE(v, 16, main);
    PutBE(v, 24, error);
    PutBE(v, 28, warning);
    v[39] = remain;
    v.resize(length);
    return v;
}

}  // namespace fixtures
