/*
 * Decodes a printer command stream back into DecodedCommand records and checks each frame's layout
 * on the way. DecodeStream builds a Decoder, and its Run loop decodes one command at each offset:
 * the lead byte picks a Heron frame, a setting text, a fixed text, a rewritable image or a base
 * frame, and each path fills the record and moves on by its size. With Variant::Auto, the first
 * card-handling command or Heron frame fixes the variant, and after that a frame of the other
 * variant fails. The first fault stops decoding and records a message and its offset. The look-up
 * helpers at the end then search the decoded list.
 */
#include "Command/StreamDecoder.h"

#include <lzo/lzo1x.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>


namespace decoder {

namespace {

// Every rewritable bitmap has this many rows. Its width is one of kRWWidths, taken from the
// options or inferred from the stream.
const int kRWHeight = 1016;
// Packed, these come to 81 and 82 bytes per row, so a bitmap is 82296 or 83312 bytes.
const int kRWWidths[] = {648, 656};

// Little-endian: bytes 34 12 read as 0x1234. Every multi-byte field in both frames is read this
// way.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Little-endian 32-bit read, used for the length fields of both frames.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The decoder keeps its own copy of the Heron frame's constants and checksum
// rather than the builder's, so that a fault in the builder's table or sum
// shows as a stream that does not decode instead of passing on both sides.
const uint8_t kHeronMagic[4] = {0xFE, 0xDC, 0xBA, 0x98};
// Magic, command code, sequence byte, the three fixed bytes, data length and the two checksums:
// 4+4+1+3+4+2+2 = 20 bytes before the data.
constexpr size_t kHeronHeadLen = 20;
const uint8_t kHeronCodes[8][4] = {
    {0x1B, 0x01, 0x00, 0x00},  // not used by any command
    {0x1B, 0x02, 0x00, 0x00},  // feed card
    {0x1B, 0x05, 0x00, 0x00},  // colour-data header
    {0x1B, 0x07, 0x00, 0x00},  // reverse card
    {0x1B, 0x06, 0x00, 0x00},  // transfer
    {0x1B, 0x08, 0x00, 0x00},  // out card
    {0x1C, 0x01, 0x02, 0x00},  // get status
    {0x1B, 0x0A, 0x00, 0x00},  // card type
};
// Only the indexes the decoder tests by name. The rest are reached through kKinds in DecodeHeron.
enum HeronIndex { kIdxUnused = 0, kIdxColorHead = 2, kIdxGetStatus = 6 };

// Every byte as unsigned, summed modulo 65536.
uint16_t Sum16(const uint8_t* p, size_t n) {
    // The sum is kept in 32 bits and cut to 16 at the end, so the carries wrap. For example, FE DC
    // BA 98 sums to 812 = 0x032C.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<uint16_t>(sum);
}

// True for n == 0, so an empty range always passes.
bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // vsnprintf cuts the text at 511 characters and still ends it with a terminator, so a long
    // message is truncated rather than overrunning buf.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Positions where a following command could start. pos == size is tested first, so the end of the
// data counts as a boundary and data[pos] is never read past it.
bool IsBoundary(const uint8_t* data, size_t size, size_t pos) {
    return pos == size || data[pos] == 0x1B || data[pos] == 0x1C || data[pos] == 0xFE;
}

// Bytes per row at one bit per pixel, rounded up. Width 648 gives 81 and width 650 gives 82.
size_t PackedRow(int width) {
    return static_cast<size_t>((width + 7) / 8);
}

// The index in this array is the value a decoded RWCardType carries, so "rblack" decodes as 2.
const char* const kRWCardTypeNames[] = {"mblack",  "mblue",   "rblack",
                                        "custom1", "custom2", "custom3"};

struct TextValueCmd {
    const char* prefix;  // 8 bytes after ESC ... up to the value
    CommandKind kind;
};
// Every prefix is exactly 8 bytes, so the digits always begin at byte 8 of the command.
const TextValueCmd kValueTexts[] = {
    {"\x1BPl;k;=;", CommandKind::RWPrintTemperature},
    {"\x1BPc;k;=;", CommandKind::RWContrast},
    {"\x1BPs;k;=;", CommandKind::RWPrintSpeed},
    {"\x1BPc;e;=;", CommandKind::RWErasingTemperature},
};

class Decoder {
public:
    // The expected sequence number starts from options.firstSequence. A negative value accepts
    // whatever number the first Heron frame carries.
    Decoder(const uint8_t* data, size_t size, Variant variant, const DecodeOptions& options)
        : m_data(data),
          m_size(size),
          m_variant(variant),
          m_opt(options),
          m_expectSeq(options.firstSequence) {}

    // Decodes from `off` to the end.
    bool Run(size_t off, std::vector<DecodedCommand>* cmds) {
        // Run relies on DecodeOne returning only after it has set a nonzero cmd.size, so off
        // always moves forward. A failed command is not pushed, so cmds keeps only the commands
        // decoded before the fault.
        while (off < m_size) {
            DecodedCommand cmd;
            cmd.offset = off;
            if (!DecodeOne(off, cmds, &cmd)) return false;
            off += cmd.size;
            cmds->push_back(std::move(cmd));
        }
        return true;
    }

    size_t errOffset = 0;
    std::string err;

private:
    // Only the most recent fault is kept. Every decode path returns this false right away, so it
    // is also the first fault.
    bool Fail(size_t off, const std::string& msg) {
        errOffset = off;
        err = Format("offset %zu: ", off) + msg;
        return false;
    }

    // Bytes left from off. It is 0 at or past the end, so the subtraction cannot wrap.
    size_t Avail(size_t off) const { return off < m_size ? m_size - off : 0; }

    bool Need(size_t off, size_t n, const char* what) {
        if (Avail(off) >= n) return true;
        return Fail(off, Format("truncated %s: %zu bytes needed, %zu left", what, n, Avail(off)));
    }

    // Card handling comes in the variant's own frame.
    bool LockVariant(size_t off, Variant frameVariant, const char* what) {
        // In Auto mode, the first card-handling command decides the variant for the rest of the
        // stream. InferWidth's trial copies carry their own m_variant, so a trial does not change
        // it here.
        if (m_variant == Variant::Auto) m_variant = frameVariant;
        if (m_variant == frameVariant) return true;
        return Fail(off, Format("%s in the %s frame on a %s-variant stream", what,
                                VariantName(frameVariant), VariantName(m_variant)));
    }

    // raw gets exactly the n bytes taken. Callers that take only a header and not its data set
    // cmd->size again afterwards.
    void Take(DecodedCommand* cmd, size_t off, size_t n) {
        cmd->size = n;
        cmd->raw.assign(m_data + off, m_data + off + n);
    }

    bool DecodeOne(size_t off, std::vector<DecodedCommand>* cmds, DecodedCommand* cmd) {
        // Run calls this only with off < m_size, so this byte is always readable.
        const uint8_t lead = m_data[off];
        if (lead == 0xFE) return DecodeHeron(off, cmd);
        if (lead != 0x1B && lead != 0x1C)
            return Fail(off, Format("unknown lead byte 0x%02X", lead));
        if (!Need(off, 2, "command")) return false;
        const uint8_t letter = m_data[off + 1];
        if (lead == 0x1B) {
            // ESC P is also the base FeedCard letter, but FeedCard's byte 3 is always 0. The
            // setting texts have a letter there, so a nonzero byte 3 sends the command to the text
            // decoder.
            if (letter == 'P' && Avail(off) >= 4 && m_data[off + 3] != 0)
                return DecodeSetting(off, cmd);
            if (letter == 'S') return DecodeFixedText(off, cmd);
            // ESC D b ; starts a rewritable bitmap. Any other ESC D is the base colour-data
            // header, whose byte 2 is the side type.
            if (letter == 'D' && Avail(off) >= 4 && m_data[off + 2] == 'b' &&
                m_data[off + 3] == ';')
                return DecodeImage(off, cmds, cmd);
        }
        // Everything that is not a text command, including every 0x1C command, is decoded as a
        // base frame.
        return DecodeBase(off, cmd);
    }

    // ------------------------------------------------------------ base frame

    bool DecodeBase(size_t off, DecodedCommand* cmd) {
        if (!Need(off, 8, "base frame head")) return false;
        const uint8_t* p = m_data + off;
        cmd->frame = FrameKind::Base;
        cmd->lead = p[0];
        cmd->letter = p[1];
        cmd->param1 = p[2];
        cmd->param2 = p[3];
        // For the 8-byte commands this must be 8, so a FeedCard frame is 16 bytes and an area
        // frame is 8 + 24 = 32 bytes.
        cmd->lengthField = U32(p + 4);

        struct Letter {
            uint8_t lead, letter;
            CommandKind kind;
            uint32_t length;  // payload length; 0 for the colour-data header
            bool cardHandling;
        };
        // Each lead/letter pair appears once, so the scan below finds at most one entry. Commands
        // marked cardHandling are the ones that lock the stream to the base variant.
        static const Letter kLetters[] = {
            {0x1C, 'A', CommandKind::GetStatus, 8, true},
            {0x1C, 0x77, CommandKind::RWEnter, 8, false},
            {0x1B, 'P', CommandKind::FeedCard, 8, true},
            {0x1B, 'R', CommandKind::ReverseCard, 8, true},
            {0x1B, 'E', CommandKind::OutCard, 8, true},
            {0x1B, 'T', CommandKind::Transfer, 8, true},
            {0x1B, 0x80, CommandKind::CardType, 8, true},
            {0x1B, 'C', CommandKind::SetYMC, 24, false},
            {0x1B, 'M', CommandKind::SetK, 24, false},
            {0x1B, 'K', CommandKind::SetO, 24, false},
            {0x1B, 'D', CommandKind::ColorData, 0, false},
        };
        const Letter* found = nullptr;
        for (const Letter& l : kLetters)
            if (l.lead == p[0] && l.letter == p[1]) found = &l;
        if (!found)
            return Fail(off,
                        Format("unknown command letter 0x%02X after lead byte 0x%02X", p[1], p[0]));
        cmd->kind = found->kind;
        // The lock is applied before the length is checked, so even a card-handling frame that
        // fails later has already fixed an Auto stream's variant.
        if (found->cardHandling && !LockVariant(off, Variant::Base, KindName(found->kind)))
            return false;
        if (found->kind == CommandKind::ColorData) return DecodeColorBase(off, cmd);
        if (cmd->lengthField != found->length)
            return Fail(off, Format("%s: length field %u, expected %u", KindName(found->kind),
                                    cmd->lengthField, found->length));
        // The length field can match while the data ends early, so the bytes must still be checked
        // before they are copied.
        if (!Need(off, 8 + found->length, KindName(found->kind))) return false;
        Take(cmd, off, 8 + found->length);
        cmd->payload.assign(p + 8, p + 8 + found->length);
        return DecodeBaseFields(off, cmd);
    }

    bool DecodeBaseFields(size_t off, DecodedCommand* cmd) {
        const uint8_t* p = m_data + off;
        const uint8_t* pay = p + 8;
        bool paramsOk = true, payloadOk = true;
        switch (cmd->kind) {
            case CommandKind::GetStatus:
                // The status request is the only one with 'P' in byte 2, and its payload is all
                // zeros.
                paramsOk = p[2] == 'P' && p[3] == 0;
                payloadOk = AllZero(pay, 8);
                break;
            case CommandKind::RWEnter:
                paramsOk = p[2] == 0x81 && p[3] == 0;
                // One letter serves both directions: payload byte 0 of 3 enters setting mode and 2
                // leaves it. The kind is changed to RWLeave after the checks, and value keeps the
                // 3 or 2.
                payloadOk = (pay[0] == 3 || pay[0] == 2) && AllZero(pay + 1, 7);
                cmd->value = pay[0];
                if (pay[0] == 2) cmd->kind = CommandKind::RWLeave;
                break;
            case CommandKind::FeedCard:
                paramsOk = p[3] == 0;
                payloadOk = AllZero(pay, 8);
                // The card source is carried in parameter byte 2.
                cmd->value = p[2];
                break;
            case CommandKind::ReverseCard:
            case CommandKind::Transfer:
                paramsOk = p[2] == 0;
                payloadOk = AllZero(pay, 8);
                // The mode is carried in parameter byte 3, and byte 2 must be 0.
                cmd->value = p[3];
                break;
            case CommandKind::OutCard:
                paramsOk = p[2] == 0 && p[3] == 0;
                payloadOk = AllZero(pay, 8);
                break;
            case CommandKind::CardType:
                paramsOk = p[2] == 0 && p[3] == 0;
                // Payload byte 2 is the card type and byte 5 the phase. Every other payload byte
                // must be 0.
                payloadOk =
                    pay[0] == 0 && pay[1] == 0 && pay[3] == 0 && pay[4] == 0 && AllZero(pay + 6, 2);
                cmd->value = pay[2];
                cmd->phase = pay[5];
                break;
            case CommandKind::SetYMC:
            case CommandKind::SetK:
            case CommandKind::SetO:
                paramsOk = p[2] == 0 && p[3] == 0;
                // Four 16-bit fields give x, y, width and height. Byte 8 must be 0, byte 9 is the
                // dpi mode, and bytes 10..23 must all be 0.
                payloadOk = pay[8] == 0 && AllZero(pay + 10, 14);
                cmd->area.x = U16(pay);
                cmd->area.y = U16(pay + 2);
                cmd->area.width = U16(pay + 4);
                cmd->area.height = U16(pay + 6);
                cmd->area.dpiMode = pay[9];
                break;
            default:
                break;
        }
        // Parameter faults are reported at byte 2 and payload faults at byte 8, so the offset
        // points to the bad field and not to the frame start.
        if (!paramsOk)
            return Fail(off + 2, Format("%s: unexpected parameter bytes %02X %02X",
                                        KindName(cmd->kind), p[2], p[3]));
        if (!payloadOk)
            return Fail(off + 8, Format("%s: unexpected payload bytes", KindName(cmd->kind)));
        return true;
    }

    // Colour-data header in the base frame, then its panel data.
    bool DecodeColorBase(size_t off, DecodedCommand* cmd) {
        // The whole 32-byte header is required before any field is checked, so the parse below
        // never reads past the data.
        if (!Need(off, 32, "colour-data header")) return false;
        const uint8_t* p = m_data + off;
        // The length field counts the 24 header bytes after byte 8 plus the panel data. A field of
        // 24 + 82296 therefore means 82296 bytes of panel data.
        if (cmd->lengthField < 24)
            return Fail(off + 4, Format("ColorData: length field %u is below the 24 header bytes",
                                        cmd->lengthField));
        if (p[3] != 0)
            return Fail(off + 3, Format("ColorData: byte 3 is 0x%02X, expected 0", p[3]));
        cmd->panel.sideType = p[2];
        // raw keeps only the 32-byte header. The size is raised to include the panel data once
        // that data is known to be there.
        Take(cmd, off, 32);
        size_t dataSize = cmd->lengthField - 24;
        if (!ParsePanelHeader(off + 8, cmd)) return false;
        if (!Need(off + 32, dataSize, "panel data")) return false;
        cmd->size = 32 + dataSize;
        return TakePanelData(off + 32, dataSize, cmd);
    }

    // The 24 bytes from the panel name on (base header bytes 8..31).
    bool ParsePanelHeader(size_t at, DecodedCommand* cmd) {
        const uint8_t* h = m_data + at;
        // The name takes at most 8 bytes and needs no terminator when all 8 are used.
        size_t nameLen = strnlen(reinterpret_cast<const char*>(h), 8);
        for (size_t i = 0; i < nameLen; ++i)
            if (h[i] < 0x20 || h[i] > 0x7E)
                return Fail(at + i,
                            Format("ColorData: panel name byte 0x%02X is not printable", h[i]));
        if (!AllZero(h + nameLen, 8 - nameLen))
            return Fail(at + nameLen, "ColorData: panel name is not padded with zeros");
        // This test comes after the padding check, so eight zero bytes pass that check and are
        // reported here as an empty name.
        if (nameLen == 0) return Fail(at, "ColorData: empty panel name");
        PanelFields& pf = cmd->panel;
        pf.name.assign(reinterpret_cast<const char*>(h), nameLen);
        // h[8] is byte 16 of a base header, which is what the message names. In a Heron frame the
        // same field sits 20 bytes past the frame start.
        if (h[8] != 0xFF)
            return Fail(at + 8, Format("ColorData: byte 16 is 0x%02X, expected 0xFF", h[8]));
        pf.width = U16(h + 9);
        pf.height = U16(h + 11);
        pf.rbnType = h[13];
        pf.printType = h[14];
        pf.top = U16(h + 15);
        // Only 0 and 1 are accepted, so the flag converts to a bool without losing anything.
        if (h[17] > 1) return Fail(at + 17, Format("ColorData: compressed flag is %u", h[17]));
        pf.compressed = h[17] == 1;
        pf.eraseMode = h[18];
        pf.eraseValue = h[19];
        if (!AllZero(h + 20, 4)) return Fail(at + 20, "ColorData: bytes 28..31 are not zero");
        return true;
    }

    bool TakePanelData(size_t at, size_t dataSize, DecodedCommand* cmd) {
        PanelFields& pf = cmd->panel;
        // With panelData off, payload stays empty. This is why Decompress, which reads payload,
        // runs only when both options are on.
        if (m_opt.panelData) cmd->payload.assign(m_data + at, m_data + at + dataSize);
        // For width 648 and height 1016 these are raw8 = 658368 and raw1 = 81 * 1016 = 82296.
        const size_t raw8 = static_cast<size_t>(pf.width) * pf.height;
        const size_t raw1 = PackedRow(pf.width) * pf.height;
        if (pf.compressed) {
            // Compressed data larger than the raw panel is refused. The output is always taken as
            // one byte per pixel.
            if (dataSize > raw8)
                return Fail(at, Format("%s: compressed length %zu is larger than raw %ux%u = %zu",
                                       pf.name.c_str(), dataSize, pf.width, pf.height, raw8));
            pf.bitsPerPixel = 8;
            pf.rowBytes = pf.width;
            if (!m_opt.decompress || !m_opt.panelData) return true;
            return Decompress(at, cmd, raw8);
        }
        // One byte per pixel is tried first. When raw8 equals raw1, as with width 1 or a 0 x 0
        // panel, the panel is read as 8 bits per pixel.
        if (dataSize == raw8) {
            pf.bitsPerPixel = 8;
            pf.rowBytes = pf.width;
        } else if (dataSize == raw1) {
            pf.bitsPerPixel = 1;
            pf.rowBytes = PackedRow(pf.width);
        } else {
            return Fail(
                at,
                Format("%s: %zu bytes of panel data fit neither %ux%u (%zu) nor packed rows (%zu)",
                       pf.name.c_str(), dataSize, pf.width, pf.height, raw8, raw1));
        }
        // pixels is a copy of payload, since uncompressed panel data is already the pixel data.
        if (m_opt.panelData) cmd->pixels = cmd->payload;
        return true;
    }

    bool Decompress(size_t at, DecodedCommand* cmd, size_t raw) {
        // lzo_init runs once per process, on the first compressed panel, and its result is kept
        // for every later call.
        static const bool kInit = lzo_init() == LZO_E_OK;
        if (!kInit) return Fail(at, "LZO failed to initialise");
        const std::vector<uint8_t>& in = cmd->payload;
        // LZO1X output grows by at most 255 bytes for each byte of input (a
        // long run is counted in zero bytes of 255 each), so a panel larger
        // than that cannot come from these bytes: refuse it before its buffer
        // is allocated, or a few bytes could claim 65535 x 65535.
        if (raw > in.size() * 256 + 256)
            return Fail(at, Format("%s: %zu bytes of LZO data cannot make %ux%u = %zu",
                                   cmd->panel.name.c_str(), in.size(), cmd->panel.width,
                                   cmd->panel.height, raw));
        // One spare byte: output that runs past width x height must show as an overrun.
        std::vector<uint8_t> out(raw + 1);
        // On input outLen is the buffer capacity, raw + 1. On output it is the number of bytes
        // written.
        lzo_uint outLen = out.size();
        int r = lzo1x_decompress_safe(in.data(), in.size(), out.data(), &outLen, nullptr);
        if (r != LZO_E_OK)
            return Fail(at, Format("%s: LZO data does not decompress (error %d)",
                                   cmd->panel.name.c_str(), r));
        if (outLen != raw)
            return Fail(at, Format("%s: LZO data decompresses to %lu bytes, expected %ux%u = %zu",
                                   cmd->panel.name.c_str(), static_cast<unsigned long>(outLen),
                                   cmd->panel.width, cmd->panel.height, raw));
        // The spare byte is dropped, so pixels always holds exactly width x height bytes.
        out.resize(raw);
        cmd->pixels = std::move(out);
        return true;
    }

    // ------------------------------------------------------------ Heron frame

    bool DecodeHeron(size_t off, DecodedCommand* cmd) {
        // Only an explicit base stream refuses 0xFE here. In Auto mode the frame is decoded first
        // and the variant is locked only after its header checksum passes.
        if (m_variant == Variant::Base)
            return Fail(off, "unknown lead byte 0xFE (a Heron frame on a base-variant stream)");
        if (!Need(off, kHeronHeadLen, "Heron frame head")) return false;
        const uint8_t* p = m_data + off;
        if (memcmp(p, kHeronMagic, 4) != 0)
            return Fail(off, Format("bad Heron magic %02X %02X %02X %02X", p[0], p[1], p[2], p[3]));
        int index = -1;
        for (int i = 0; i < 8; ++i)
            if (memcmp(p + 4, kHeronCodes[i], 4) == 0) index = i;
        if (index < 0)
            return Fail(off + 4, Format("unknown Heron command code %02X %02X %02X %02X", p[4],
                                        p[5], p[6], p[7]));
        if (index == kIdxUnused)
            return Fail(off + 4, "Heron command code 1B 01 00 00 is not used");
        if (p[9] != 0 || p[10] != 1 || p[11] != 0)
            return Fail(off + 9, Format("Heron bytes 9..11 are %02X %02X %02X, expected 00 01 00",
                                        p[9], p[10], p[11]));
        HeronHeader& hh = cmd->heron;
        hh.index = index;
        hh.sequence = p[8];
        hh.dataLength = U32(p + 12);
        hh.headerChecksum = U16(p + 16);
        hh.dataChecksum = U16(p + 18);
        uint16_t headSum = Sum16(p, 16);
        if (headSum != hh.headerChecksum)
            return Fail(off + 16, Format("bad header checksum 0x%04X, computed 0x%04X",
                                         hh.headerChecksum, headSum));
        // The lock waits until the magic, code, fixed bytes and header checksum have all been
        // checked, so a damaged frame cannot decide an Auto stream's variant.
        if (!LockVariant(off, Variant::Heron, "Heron frame")) return false;

        cmd->frame = FrameKind::Heron;
        // For a Heron frame these four fields hold the command code bytes rather than a lead byte
        // and letter.
        cmd->lead = p[4];
        cmd->letter = p[5];
        cmd->param1 = p[6];
        cmd->param2 = p[7];
        cmd->lengthField = hh.dataLength;
        // Entry 0 is never used, because the unused code was refused above. Index 6 is the real
        // status request.
        static const CommandKind kKinds[8] = {CommandKind::GetStatus, CommandKind::FeedCard,
                                              CommandKind::ColorData, CommandKind::ReverseCard,
                                              CommandKind::Transfer,  CommandKind::OutCard,
                                              CommandKind::GetStatus, CommandKind::CardType};
        cmd->kind = kKinds[index];

        // The status request carries no data and is 20 bytes long. The other card commands carry 8
        // bytes and are 28 bytes long. The colour header carries its 24 header bytes plus any
        // panel data.
        uint32_t expected = index == kIdxGetStatus ? 0 : 8;
        if (index == kIdxColorHead ? hh.dataLength < 24 : hh.dataLength != expected)
            return Fail(off + 12,
                        Format("%s: Heron data length %u, expected %s%u", KindName(cmd->kind),
                               hh.dataLength, index == kIdxColorHead ? "at least " : "",
                               index == kIdxColorHead ? 24u : expected));
        // The data (for the colour header: header bytes and panel data) follows the head.
        if (!Need(off + kHeronHeadLen, hh.dataLength, "Heron data")) return false;
        const uint8_t* d = p + kHeronHeadLen;
        uint16_t dataSum = Sum16(d, hh.dataLength);
        // With a data length of 0, the sum of no bytes is 0, so the checksum field must also be 0.
        if (dataSum != hh.dataChecksum)
            return Fail(off + 18, Format("bad data checksum 0x%04X, computed 0x%04X",
                                         hh.dataChecksum, dataSum));
        if (m_opt.checkSequence) {
            // After frame 255 the expected number wraps to 0. When checkSequence is off,
            // m_expectSeq is never compared or changed.
            if (m_expectSeq >= 0 && hh.sequence != m_expectSeq)
                return Fail(off + 8,
                            Format("sequence number %u, expected %d", hh.sequence, m_expectSeq));
            m_expectSeq = (hh.sequence + 1) & 0xFF;
        }
        cmd->size = kHeronHeadLen + hh.dataLength;
        if (index == kIdxColorHead) {
            // raw holds the 20-byte head and the 24 header bytes, 44 bytes in all. The panel data
            // stays out of raw, just as in the base frame.
            cmd->raw.assign(p, p + kHeronHeadLen + 24);
            if (!ParsePanelHeader(off + kHeronHeadLen, cmd)) return false;
            // The same header parser and panel-data rules as the base frame apply, starting after
            // the Heron head.
            return TakePanelData(off + kHeronHeadLen + 24, hh.dataLength - 24, cmd);
        }
        cmd->raw.assign(p, p + cmd->size);
        cmd->payload.assign(d, d + hh.dataLength);
        return DecodeHeronFields(off, cmd);
    }

    bool DecodeHeronFields(size_t off, DecodedCommand* cmd) {
        const uint8_t* d = m_data + off + kHeronHeadLen;
        bool ok = true;
        switch (cmd->kind) {
            case CommandKind::FeedCard:
            case CommandKind::OutCard:
                // Unlike the base FeedCard, the Heron feed command carries no source value, so all
                // 8 bytes must be 0.
                ok = AllZero(d, 8);
                break;
            case CommandKind::ReverseCard:
            case CommandKind::Transfer:
                ok = AllZero(d + 1, 7);
                cmd->value = d[0];
                break;
            case CommandKind::CardType:
                // Data byte 2 is the card type and byte 5 the phase. Around them are the fixed
                // letters T H at 0..1 and M D at 3..4, and bytes 6..7 are 0.
                ok = d[0] == 'T' && d[1] == 'H' && d[3] == 'M' && d[4] == 'D' && AllZero(d + 6, 2);
                cmd->value = d[2];
                cmd->phase = d[5];
                break;
            default:
                break;
        }
        if (!ok)
            return Fail(off + kHeronHeadLen,
                        Format("%s: unexpected data bytes", KindName(cmd->kind)));
        return true;
    }

    // ------------------------------------------------------------ texts

    // Reads a CR-closed text of exactly n bytes.
    bool ExpectCR(size_t off, size_t n, const char* what) {
        if (!Need(off, n, what)) return false;
        // Need is checked first, so the byte at off + n - 1 is always inside the data.
        if (m_data[off + n - 1] != 0x0D)
            return Fail(off + n - 1, Format("%s: 0x%02X where the closing CR belongs", what,
                                            m_data[off + n - 1]));
        return true;
    }

    bool DecodeSetting(size_t off, DecodedCommand* cmd) {
        const uint8_t* p = m_data + off;
        cmd->frame = FrameKind::Text;
        cmd->lead = p[0];
        cmd->letter = p[1];
        cmd->param1 = p[2];
        cmd->param2 = p[3];
        auto startsWith = [&](const char* s) {
            size_t n = strlen(s);
            return Avail(off) >= n && memcmp(p, s, n) == 0;
        };
        // The 5-byte prefix, a name of up to 10 bytes at 5..14 and a CR at 15 make 16 bytes.
        if (startsWith("\x1BPrw;")) {
            cmd->kind = CommandKind::RWCardType;
            if (!ExpectCR(off, 16, "RWCardType")) return false;
            // strnlen stops at the CR only if the name fills all 10 bytes. The CR is not a letter,
            // so such a name fails the name match below.
            size_t nameLen = strnlen(reinterpret_cast<const char*>(p + 5), 10);
            cmd->text.assign(reinterpret_cast<const char*>(p + 5), nameLen);
            cmd->value = -1;
            for (int i = 0; i < 6; ++i)
                if (cmd->text == kRWCardTypeNames[i]) cmd->value = i;
            if (cmd->value < 0)
                return Fail(off + 5, "RWCardType: unknown card type name \"" + cmd->text + "\"");
            if (!AllZero(p + 5 + nameLen, 10 - nameLen))
                return Fail(off + 5 + nameLen, "RWCardType: name not padded with zeros");
            Take(cmd, off, 16);
            return true;
        }
        // Prefix, one letter and CR make 7 bytes. A zero letter is accepted: it gives value -1 and
        // an empty text.
        if (startsWith("\x1BPmi;") || startsWith("\x1BPme;")) {
            bool input = p[3] == 'i';
            cmd->kind = input ? CommandKind::RWCardInput : CommandKind::RWCardOutput;
            if (!ExpectCR(off, 7, KindName(cmd->kind))) return false;
            // The value is the letter's position: F, M, B give 0, 1, 2 for input and a, m give 0,
            // 1 for output.
            const char* letters = input ? "FMB" : "am";
            uint8_t c = p[5];
            const char* hit = c ? strchr(letters, c) : nullptr;
            if (c && !hit)
                return Fail(off + 5, Format("%s: unknown letter 0x%02X", KindName(cmd->kind), c));
            cmd->value = hit ? static_cast<int>(hit - letters) : -1;
            if (c) cmd->text.assign(1, static_cast<char>(c));
            Take(cmd, off, 7);
            return true;
        }
        for (const TextValueCmd& t : kValueTexts) {
            if (!startsWith(t.prefix)) continue;
            cmd->kind = t.kind;
            size_t digits = 0;
            // Counting stops at 3 so that a third digit is seen and refused. It also stops at the
            // end of the data, so it never reads past it.
            while (digits < 3 && Avail(off) > 8 + digits && p[8 + digits] >= '0' &&
                   p[8 + digits] <= '9')
                ++digits;
            if (digits == 0 || digits > 2)
                return Fail(off + 8, Format("%s: expected one or two digits", KindName(t.kind)));
            // Prefix, digits and CR: "5" makes 10 bytes and "15" makes 11.
            if (!ExpectCR(off, 9 + digits, KindName(t.kind))) return false;
            cmd->text.assign(reinterpret_cast<const char*>(p + 8), digits);
            cmd->value = atoi(cmd->text.c_str());
            // A single digit gives 0..9. Two digits must fall in 10..20, so "07" and "21" are
            // refused.
            if (digits == 2 && (cmd->value < 10 || cmd->value > 20))
                return Fail(off + 8, Format("%s: value %s is outside 10..20", KindName(t.kind),
                                            cmd->text.c_str()));
            Take(cmd, off, 9 + digits);
            return true;
        }
        return Fail(off, Format("unknown setting text ESC \"%c%c%c\"", p[1], p[2], p[3]));
    }

    bool DecodeFixedText(size_t off, DecodedCommand* cmd) {
        // ESC, S, one letter and CR make 4 bytes. The letter alone chooses the kind.
        if (!ExpectCR(off, 4, "ESC \"S\" command")) return false;
        const uint8_t* p = m_data + off;
        cmd->frame = FrameKind::Text;
        cmd->lead = p[0];
        cmd->letter = p[1];
        cmd->param1 = p[2];
        switch (p[2]) {
            case 's':
                cmd->kind = CommandKind::RWSerialStart;
                break;
            case 'r':
                cmd->kind = CommandKind::RWSetCardSurface;
                break;
            case 'e':
                cmd->kind = CommandKind::RWCardOut;
                break;
            default:
                return Fail(off + 2, Format("unknown command ESC \"S%c\"", p[2]));
        }
        Take(cmd, off, 4);
        return true;
    }

    // True when a bitmap of n bytes from `at` is closed by a CR at a command boundary.
    bool ImageFits(size_t at, size_t n) const {
        // Avail(at) > n guarantees that the CR position at + n is in range, and IsBoundary handles
        // at + n + 1 being the end.
        return Avail(at) > n && m_data[at + n] == 0x0D && IsBoundary(m_data, m_size, at + n + 1);
    }

    bool DecodeImage(size_t off, std::vector<DecodedCommand>* cmds, DecodedCommand* cmd) {
        if (!Need(off, 8, "image command prefix")) return false;
        const uint8_t* p = m_data + off;
        cmd->frame = FrameKind::Text;
        cmd->lead = p[0];
        cmd->letter = p[1];
        cmd->param1 = p[2];
        cmd->param2 = p[3];
        if (memcmp(p + 4, "k;2;", 4) == 0)
            cmd->kind = CommandKind::RWImageData;
        else if (memcmp(p + 4, "o;2;", 4) == 0)
            cmd->kind = CommandKind::RWEraseImageData;
        else
            return Fail(off + 4, "unknown image command ESC \"Db;\" variant");
        const size_t at = off + 8;
        // A width of 0 or less in the options means it is unknown. InferWidth then sets
        // m_opt.rwWidth, so later bitmaps in the stream reuse it.
        if (m_opt.rwWidth <= 0 && !InferWidth(at, cmds)) return false;
        const int width = m_opt.rwWidth;
        // For width 656 this is 82 * 1016 = 83312 bytes, and then the CR follows.
        const size_t n = PackedRow(width) * kRWHeight;
        if (!Need(at, n + 1, KindName(cmd->kind))) return false;
        if (m_data[at + n] != 0x0D)
            return Fail(at + n, Format("%s: 0x%02X after %zu bitmap bytes (%d x %d), expected CR",
                                       KindName(cmd->kind), m_data[at + n], n, width, kRWHeight));
        // raw keeps the 8-byte prefix and the closing CR but not the bitmap. size still counts all
        // 8 + n + 1 bytes.
        cmd->raw.assign(p, p + 8);
        cmd->raw.push_back(0x0D);
        cmd->size = 8 + n + 1;
        if (m_opt.panelData) {
            cmd->payload.assign(m_data + at, m_data + at + n);
            cmd->pixels = cmd->payload;
        }
        cmd->panel.width = static_cast<uint16_t>(width);
        cmd->panel.height = kRWHeight;
        cmd->panel.bitsPerPixel = 1;
        cmd->panel.rowBytes = PackedRow(width);
        return true;
    }

    // The stream does not say how wide a "Db" bitmap is: take the width for
    // which the CR lands on a command boundary; if both do, the one for
    // which the rest of the stream decodes. Settled once per stream.
    bool InferWidth(size_t at, const std::vector<DecodedCommand>* cmds) {
        // Several widths can fit only if a CR followed by a boundary byte happens to sit at each
        // candidate end. The trial decode below tells them apart.
        std::vector<int> fits;
        for (int w : kRWWidths)
            if (ImageFits(at, PackedRow(w) * kRWHeight)) fits.push_back(w);
        if (fits.empty())
            return Fail(at, Format("image data: no CR after %zu or %zu bitmap bytes",
                                   PackedRow(kRWWidths[0]) * kRWHeight,
                                   PackedRow(kRWWidths[1]) * kRWHeight));
        // The first fitting width is kept unless a trial proves another, so a stream that fails
        // either way reports its fault under this width.
        m_opt.rwWidth = fits[0];
        if (fits.size() == 1) return true;
        for (int w : fits) {
            // The trial works on copies of the decoder and of the decoded list, so this decoder's
            // variant, sequence and output do not change. Only the chosen width is kept.
            Decoder trial = *this;
            trial.m_opt.rwWidth = w;
            std::vector<DecodedCommand> rest = *cmds;
            // The trial starts just past the CR. The current image is in neither list, but that
            // does not affect how the rest decodes.
            size_t next = at + PackedRow(w) * kRWHeight + 1;
            if (trial.Run(next, &rest)) {
                m_opt.rwWidth = w;
                return true;
            }
        }
        return true;  // neither decodes further; the first width reports the later fault
    }

    const uint8_t* m_data;
    size_t m_size;
    Variant m_variant;
    DecodeOptions m_opt;
    int m_expectSeq;
};

}  // namespace

bool DecodeStream(const uint8_t* data, size_t size, Variant variant, const DecodeOptions& options,
                  std::vector<DecodedCommand>* cmds, std::string* err, size_t* errOffset) {
    std::vector<DecodedCommand> local;
    // With a null cmds the stream is only checked and the records are thrown away.
    std::vector<DecodedCommand>* out = cmds ? cmds : &local;
    out->clear();
    // Null data with size 0 is an empty stream and succeeds with no commands.
    if (!data && size > 0) {
        if (err) *err = "offset 0: no data";
        if (errOffset) *errOffset = 0;
        return false;
    }
    Decoder dec(data, size, variant, options);
    if (dec.Run(0, out)) {
        // On success err is cleared, but errOffset is left as it was.
        if (err) err->clear();
        return true;
    }
    if (err) *err = dec.err;
    if (errOffset) *errOffset = dec.errOffset;
    return false;
}

bool DecodeStream(const std::vector<uint8_t>& bytes, Variant variant, const DecodeOptions& options,
                  std::vector<DecodedCommand>* cmds, std::string* err, size_t* errOffset) {
    return DecodeStream(bytes.data(), bytes.size(), variant, options, cmds, err, errOffset);
}

// ---------------------------------------------------------------- look-ups

const DecodedCommand* FindPanel(const std::vector<DecodedCommand>& cmds, const std::string& name,
                                size_t nth) {
    for (const DecodedCommand& c : cmds)
        if (c.kind == CommandKind::ColorData && c.panel.name == name && nth-- == 0) return &c;
    return nullptr;
}

std::vector<const DecodedCommand*> FindPanels(const std::vector<DecodedCommand>& cmds,
                                              const std::string& name) {
    std::vector<const DecodedCommand*> found;
    for (const DecodedCommand& c : cmds)
        if (c.kind == CommandKind::ColorData && c.panel.name == name) found.push_back(&c);
    return found;
}

std::vector<const DecodedCommand*> FindKind(const std::vector<DecodedCommand>& cmds,
                                            CommandKind kind) {
    std::vector<const DecodedCommand*> found;
    for (const DecodedCommand& c : cmds)
        if (c.kind == kind) found.push_back(&c);
    return found;
}

std::vector<std::string> PanelNames(const std::vector<DecodedCommand>& cmds) {
    std::vector<std::string> names;
    for (const DecodedCommand& c : cmds)
        if (c.kind == CommandKind::ColorData) names.push_back(c.panel.name);
    return names;
}

// Colour-data entries appear as "D:" followed by the panel name and every other entry as its
// KindName, separated by single spaces. An empty list gives an empty string.
std::string Summarize(const std::vector<DecodedCommand>& cmds) {
    std::string s;
    for (const DecodedCommand& c : cmds) {
        if (!s.empty()) s += ' ';
        if (c.kind == CommandKind::ColorData)
            s += "D:" + c.panel.name;
        else
            s += KindName(c.kind);
    }
    return s;
}

const char* KindName(CommandKind kind) {
    switch (kind) {
        case CommandKind::GetStatus:
            return "GetStatus";
        case CommandKind::FeedCard:
            return "FeedCard";
        case CommandKind::ReverseCard:
            return "ReverseCard";
        case CommandKind::OutCard:
            return "OutCard";
        case CommandKind::Transfer:
            return "Transfer";
        case CommandKind::CardType:
            return "CardType";
        case CommandKind::SetYMC:
            return "SetYMC";
        case CommandKind::SetK:
            return "SetK";
        case CommandKind::SetO:
            return "SetO";
        case CommandKind::ColorData:
            return "ColorData";
        case CommandKind::RWCardType:
            return "RWCardType";
        case CommandKind::RWCardInput:
            return "RWCardInput";
        case CommandKind::RWCardOutput:
            return "RWCardOutput";
        case CommandKind::RWPrintTemperature:
            return "RWPrintTemperature";
        case CommandKind::RWContrast:
            return "RWContrast";
        case CommandKind::RWPrintSpeed:
            return "RWPrintSpeed";
        case CommandKind::RWErasingTemperature:
            return "RWErasingTemperature";
        case CommandKind::RWSerialStart:
            return "RWSerialStart";
        case CommandKind::RWSetCardSurface:
            return "RWSetCardSurface";
        case CommandKind::RWCardOut:
            return "RWCardOut";
        case CommandKind::RWImageData:
            return "RWImageData";
        case CommandKind::RWEraseImageData:
            return "RWEraseImageData";
        case CommandKind::RWEnter:
            return "RWEnter";
        case CommandKind::RWLeave:
            return "RWLeave";
    }
    // Reached only for a value outside the listed kinds.
    return "?";
}

const char* VariantName(Variant variant) {
    switch (variant) {
        case Variant::Base:
            return "base";
        case Variant::Heron:
            return "heron";
        case Variant::Auto:
            return "auto";
    }
    // Reached only for a value outside the three variants.
    return "?";
}

}  // namespace decoder
