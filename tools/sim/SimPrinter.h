// A simulated printer: takes the filter's command stream as it arrives,
// decodes it, and produces the replies a printer sends on the back channel
// exactly where the filter waits for one: after card handling, panel areas,
// panel data, setting-mode commands and status requests, never after the
// rewritable setting texts or image data.
#ifndef VORTAN_TOOLS_SIMPRINTER_H
#define VORTAN_TOOLS_SIMPRINTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Command/StreamDecoder.h"

namespace sim {

using StatusReply = std::array<uint8_t, 40>;

// main status, error status, warning status (big-endian words) and the
// remaining-buffer byte at their offsets in a 40-byte status reply.
StatusReply MakeStatus(uint32_t mainStatus, uint32_t errorStatus, uint32_t warningStatus,
                       uint8_t remainBuf);
StatusReply ReadyStatus();
StatusReply BusyStatus();  // main status "not ready, keep waiting"

class SimPrinter {
public:
    // Feeds bytes of the stream; returns the replies due, in order.
    std::vector<std::vector<uint8_t>> Feed(const uint8_t* data, size_t size);
    // Whether every byte so far belongs to a whole command; call at the end.
    bool Complete() const { return m_pending == m_buffer.size(); }
    // Why the rest did not decode (meaningful once the stream has ended).
    std::string Error() const;

    // The commands decoded so far, without their panel data (payload and
    // pixels of panel and bitmap commands are empty); decode Stream() for that.
    const std::vector<decoder::DecodedCommand>& Commands() const { return m_commands; }
    // The stream so far; with KeepStream(false), only the bytes of a command
    // still arriving.
    const std::vector<uint8_t>& Stream() const { return m_buffer; }
    // A printer that keeps no stream holds a command only until it is whole
    // (for long or fast runs: the stream is stored elsewhere).
    void KeepStream(bool keep) { m_keepStream = keep; }

    // Status replies for the next status requests, in order; afterwards the
    // printer reports ready.
    void ScriptStatus(std::vector<StatusReply> replies);
    // A silent printer never answers.
    void SetSilent(bool silent) { m_silent = silent; }
    int RepliesSent() const { return m_replies; }

    static bool AwaitsReply(decoder::CommandKind kind);

private:
    std::vector<uint8_t> ReplyFor(const decoder::DecodedCommand& cmd);

    std::vector<uint8_t> m_buffer;
    size_t m_pending = 0;     // m_buffer's bytes before this are whole commands
    size_t m_dropped = 0;     // bytes no longer in m_buffer (KeepStream(false))
    bool m_keepStream = true;
    std::vector<decoder::DecodedCommand> m_commands;
    std::deque<StatusReply> m_statusScript;
    bool m_silent = false;
    bool m_heron = false;  // a Heron frame has been seen: the stream is for model 181
    int m_replies = 0;
};

}  // namespace sim

#endif
