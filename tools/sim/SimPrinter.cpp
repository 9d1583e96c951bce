#include "sim/SimPrinter.h"

namespace sim {

StatusReply MakeStatus(uint32_t mainStatus, uint32_t errorStatus, uint32_t warningStatus,
                       uint8_t remainBuf) {
    StatusReply r{};
    auto put = [&r](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(16, mainStatus);
    put(24, errorStatus);
    put(28, warningStatus);
    r[39] = remainBuf;
    return r;
}

StatusReply ReadyStatus() { return MakeStatus(0x4D000001, 0x45000000, 0x57000000, 5); }
StatusReply BusyStatus() { return MakeStatus(0x4D000101, 0x45000000, 0x57000000, 5); }

bool SimPrinter::AwaitsReply(decoder::CommandKind kind) {
    using K = decoder::CommandKind;
    switch (kind) {
    case K::GetStatus:
    case K::FeedCard:
    case K::ReverseCard:
    case K::OutCard:
    case K::Transfer:
    case K::CardType:
    case K::SetYMC:
    case K::SetK:
    case K::SetO:
    case K::ColorData:
    case K::RWEnter:
    case K::RWLeave:
        return true;
    default:
        return false;
    }
}

std::vector<uint8_t> SimPrinter::ReplyFor(const decoder::DecodedCommand& cmd) {
    if (cmd.kind == decoder::CommandKind::GetStatus) {
        StatusReply status = ReadyStatus();
        if (!m_statusScript.empty()) {
            status = m_statusScript.front();
            m_statusScript.pop_front();
        }
        return std::vector<uint8_t>(status.begin(), status.end());
    }
    // An acknowledgement as long as the filter reads: 22 bytes on the Heron
    // variant, also after the base-frame area and colour-data commands it
    // sends, 8 on the base variant.
    size_t len = m_heron ? 22 : 8;
    return std::vector<uint8_t>(len, 0x06);
}

std::vector<std::vector<uint8_t>> SimPrinter::Feed(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> replies;
    m_buffer.insert(m_buffer.end(), data, data + size);
    decoder::DecodeOptions options;
    options.checkSequence = false;  // frames are decoded a few at a time
    options.decompress = false;
    // Panel data stays in the stream only: a long job would otherwise be
    // held three times over.
    options.keepPanels = false;
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    const size_t base = m_pending;
    decoder::DecodeStream(m_buffer.data() + base, m_buffer.size() - base, decoder::Variant::Auto,
                          options, &cmds, &err);
    // Whatever decoded is whole; a command cut by the chunk end decodes later.
    // Offsets are relative to where this decode started; commands keep their
    // offset in the whole stream.
    for (decoder::DecodedCommand& cmd : cmds) {
        cmd.offset += base;
        m_pending = cmd.offset + cmd.size;
        cmd.offset += m_dropped;
        m_heron = m_heron || cmd.frame == decoder::FrameKind::Heron;
        if (AwaitsReply(cmd.kind) && !m_silent) {
            replies.push_back(ReplyFor(cmd));
            ++m_replies;
        }
        m_commands.push_back(std::move(cmd));
    }
    if (!m_keepStream && m_pending > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(m_pending));
        m_dropped += m_pending;
        m_pending = 0;
    }
    return replies;
}

std::string SimPrinter::Error() const {
    if (Complete()) return std::string();
    decoder::DecodeOptions options;
    options.checkSequence = false;
    options.decompress = false;
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    decoder::DecodeStream(m_buffer.data() + m_pending, m_buffer.size() - m_pending,
                          decoder::Variant::Auto, options, &cmds, &err);
    return "after byte " + std::to_string(m_dropped + m_pending) + ": " + err;
}

void SimPrinter::ScriptStatus(std::vector<StatusReply> replies) {
    m_statusScript.assign(replies.begin(), replies.end());
}

}  // namespace sim
