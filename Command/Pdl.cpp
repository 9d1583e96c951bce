/*
 * Lays out the command bytes that CmdHandler sends. Base commands are frames of 16 or 32 bytes,
 * led by ESC except the status request, with a little-endian payload length at bytes 4..7 and
 * fields at fixed offsets. The rewritable printer's settings are ESC-led text ending in CR.
 * HeronPdl puts an 8- or 24-byte payload behind a head holding the magic, a row of its opcode
 * table, a length and two checksums. Builders report bad input by returning an empty Cmd, and the
 * Heron sequence byte stays 0 here until the frame is stamped when it is sent.
 */
#include "Command/Pdl.h"

#include <cstring>

namespace {

// Little-endian: 0x1234 becomes 34 12.
void PutU16(unsigned char* p, unsigned int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// Little-endian over four bytes: 8 becomes 08 00 00 00, and any bits above 32 are dropped.
void PutU32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// A 16-byte base frame: lead, letter, two parameter bytes, payload of 8 zeros.
Cmd BaseCommand(unsigned char letter, unsigned char param1, unsigned char param2) {
    // InitCmdHead sets the lead byte and a length of 8, leaving bytes 1..3 for the letter and
    // parameters below.
    Cmd cmd(16);
    Pdl::InitCmdHead(cmd);
    *cmd[1] = letter;
    *cmd[2] = param1;
    *cmd[3] = param2;
    return cmd;
}

// Indexed directly by rw_card_type_e once MakeRWCardType has checked 0..5; the longest name, seven
// characters, ends at byte 11 of the 16-byte command.
const char* const kRWCardTypeNames[] = {"mblack",  "mblue",   "rblack",
                                        "custom1", "custom2", "custom3"};

}  // namespace

void Pdl::InitCmdHead(Cmd& cmd) {
    // A buffer too short for a head is left untouched, all zeros.
    if (cmd.GetLen() < 8) return;
    *cmd[0] = 0x1B;
    // The length counts the bytes after the 8-byte head: 16 gives 8, 32 gives 24.
    PutU32(cmd[4], static_cast<unsigned long>(cmd.GetLen() - 8));
}

Cmd Pdl::MakeGetStatus() {
    // 0x1C 'A' 'P': the one base command with another lead byte besides setting mode
    Cmd cmd(16);
    *cmd[0] = 0x1C;
    *cmd[1] = 'A';
    *cmd[2] = 'P';
    PutU32(cmd[4], 8);
    return cmd;
}

Cmd Pdl::MakeFeedCard(send_card_type_e source) {
    // The card source goes in byte 2, and byte 3 stays zero.
    return BaseCommand('P', static_cast<unsigned char>(source), 0);
}

Cmd Pdl::MakeSetYMC(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                    dpi_mode_e mode) {
    // 32 bytes: the 8-byte head, then x, y, width and height at 8..15, two bytes each with the low
    // byte first, the dpi mode at 17 and zeros elsewhere.
    Cmd cmd(32);
    InitCmdHead(cmd);
    *cmd[1] = 'C';
    PutU16(cmd[8], x);
    PutU16(cmd[10], y);
    PutU16(cmd[12], width);
    PutU16(cmd[14], height);
    *cmd[17] = static_cast<unsigned char>(mode);
    return cmd;
}

Cmd Pdl::MakeSetK(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                  dpi_mode_e mode) {
    // Same frame as MakeSetYMC with only the letter at byte 1 changed.
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    *cmd[1] = 'M';
    return cmd;
}

Cmd Pdl::MakeSetO(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
                  dpi_mode_e mode) {
    // Same frame again, with another letter at byte 1.
    Cmd cmd = MakeSetYMC(x, y, width, height, mode);
    *cmd[1] = 'K';
    return cmd;
}

Cmd Pdl::MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                         const unsigned char* /*data*/, unsigned long dataSize, unsigned short top,
                         rbn_type_e rbnType, print_type_e printType, print_side_type_e sideType,
                         bool compressed, unsigned short eraseMode, unsigned short eraseValue) {
    // A null name gives an empty Cmd, so nothing is sent; a name such as "YMC" fills bytes 8..10
    // and leaves 11..15 zero.
    if (!name) return Cmd(0);
    Cmd cmd(32);
    // InitCmdHead writes 24, which the length line below replaces: with 1000 bytes of panel data
    // the field becomes 1024.
    InitCmdHead(cmd);
    *cmd[1] = 'D';
    *cmd[2] = static_cast<unsigned char>(sideType);
    // the length covers the 24 header bytes and the panel data sent after them
    PutU32(cmd[4], 24 + dataSize);
    // name: up to eight characters, 0-padded, no terminator at eight
    memcpy(cmd[8], name, strnlen(name, 8));
    *cmd[16] = 0xFF;
    // Width, height and top sit at odd offsets 17, 19 and 23, two bytes each with the low byte
    // first; byte 16 holds 0xFF between the name and the width.
    PutU16(cmd[17], width);
    PutU16(cmd[19], height);
    *cmd[21] = static_cast<unsigned char>(rbnType);
    *cmd[22] = static_cast<unsigned char>(printType);
    PutU16(cmd[23], top);
    *cmd[25] = compressed ? 1 : 0;
    *cmd[26] = static_cast<unsigned char>(eraseMode & 0xFF);
    *cmd[27] = static_cast<unsigned char>(eraseValue & 0xFF);
    // Only the low bytes of eraseMode and eraseValue are kept, in bytes 26 and 27; bytes 28..31
    // stay zero.
    return cmd;
}

Cmd Pdl::MakeReverseCard(unsigned char mode) {
    // Mode goes in byte 3, with byte 2 zero.
    return BaseCommand('R', 0, mode);
}

Cmd Pdl::MakeOutCard() {
    return BaseCommand('E', 0, 0);
}

Cmd Pdl::MakeTransfer(unsigned char mode) {
    return BaseCommand('T', 0, mode);
}

Cmd Pdl::MakeCardType(card_type_e type, unsigned char phase) {
    // Letter 0x80, with the card type at byte 10 and the phase at byte 13.
    Cmd cmd = BaseCommand(0x80, 0, 0);
    *cmd[10] = static_cast<unsigned char>(type);
    *cmd[13] = phase;
    return cmd;
}

Cmd Pdl::MakeRWCardType(rw_card_type_e type) {
    // An out-of-range type gives an empty command, which SendCmd refuses.
    if (type < 0 || type > 5) return Cmd(0);
    // ESC "Prw;" name, zeros, CR at byte 15
    Cmd cmd(16);
    // Copies the five prefix bytes without the literal's terminator.
    memcpy(cmd[0], "\x1BPrw;", 5);
    // Example for type 1: bytes 5..9 hold the name, 10..14 stay zero, and the clamped index
    // GetLen() lands on byte 15 for the CR.
    const char* name = kRWCardTypeNames[type];
    memcpy(cmd[5], name, strlen(name));
    *cmd[cmd.GetLen()] = 0x0D;
    return cmd;
}

Cmd Pdl::MakeRWCardInput(rw_card_input_e input) {
    // Seven bytes: five of prefix, a letter at byte 5 (a zero byte for input outside 0..2) and the
    // CR at byte 6 through the clamped last-byte index.
    static const char kLetters[] = {'F', 'M', 'B'};
    Cmd cmd(7);
    memcpy(cmd[0], "\x1BPmi;", 5);
    *cmd[5] = (input >= 0 && input <= 2) ? kLetters[input] : 0x00;
    *cmd[cmd.GetLen()] = 0x0D;
    return cmd;
}

Cmd Pdl::MakeRWCardOutput(rw_card_output_e output) {
    // Same seven-byte layout as MakeRWCardInput, with one letter each for outputs 0 and 1.
    static const char kLetters[] = {'a', 'm'};
    Cmd cmd(7);
    memcpy(cmd[0], "\x1BPme;", 5);
    *cmd[5] = (output >= 0 && output <= 1) ? kLetters[output] : 0x00;
    *cmd[cmd.GetLen()] = 0x0D;
    return cmd;
}

int Pdl::MachineSetting(unsigned char* out, unsigned char value) {
    // Writes only the digits, at bytes 8 and 9 after the caller's 8-byte prefix, and returns the
    // text length; null gives 0.
    if (!out) return 0;
    // Anything above 20 falls back to 10. Examples: 7 writes '7' and returns 9, 15 writes '1' '5'
    // and returns 10, 25 is sent as '1' '0'.
    if (value > 20) value = 10;
    if (value < 10) {
        out[8] = static_cast<unsigned char>('0' + value);
        return 9;
    }
    out[8] = static_cast<unsigned char>('0' + value / 10);
    out[9] = static_cast<unsigned char>('0' + value % 10);
    return 10;
}

Cmd Pdl::MakeValueText(const char prefix[8], unsigned char value) {
    // Eleven bytes: eight of prefix, up to two digits and one spare.
    unsigned char text[11] = {0};
    memcpy(text, prefix, 8);
    int len = MachineSetting(text, value);
    // One byte longer than the text, so the clamped write at GetLen() puts the CR right after the
    // digits: value 15 gives an 11-byte command.
    Cmd cmd(len + 1);
    memcpy(cmd[0], text, static_cast<size_t>(len));
    *cmd[cmd.GetLen()] = 0x0D;
    return cmd;
}

Cmd Pdl::MakePrintTemperature(unsigned char value) {
    // The four value builders share this layout and differ only in the prefix.
    return MakeValueText("\x1BPl;k;=;", value);
}

Cmd Pdl::MakeContrast(unsigned char value) {
    return MakeValueText("\x1BPc;k;=;", value);
}

Cmd Pdl::MakePrintSpeed(unsigned char value) {
    return MakeValueText("\x1BPs;k;=;", value);
}

Cmd Pdl::MakeErasingTemperature(unsigned char value) {
    return MakeValueText("\x1BPc;e;=;", value);
}

// ---------------------------------------------------------------- Heron

const unsigned char HeronPdl::kMagic[4] = {0xFE, 0xDC, 0xBA, 0x98};

// EncodeCMD picks a row by its index, 0..7, and copies it into bytes 4..7 of the Heron head.
const unsigned char HeronPdl::m_stCmd[8][4] = {
    {0x1B, 0x01, 0x00, 0x00},  // not used
    {0x1B, 0x02, 0x00, 0x00},  // feed card
    {0x1B, 0x05, 0x00, 0x00},  // colour-data header
    {0x1B, 0x07, 0x00, 0x00},  // reverse card
    {0x1B, 0x06, 0x00, 0x00},  // transfer
    {0x1B, 0x08, 0x00, 0x00},  // out card
    {0x1C, 0x01, 0x02, 0x00},  // get status
    {0x1B, 0x0A, 0x00, 0x00},  // card type
};

short HeronPdl::Normal_Checksum(const unsigned char* data, unsigned int len, short start) {
    // A plain byte sum starting from start, kept to 16 bits: FF and 02 from 0 give 0x0101. Null
    // data returns start.
    unsigned int sum = static_cast<unsigned short>(start);
    if (data)
        for (unsigned int i = 0; i < len; ++i) sum += data[i];
    return static_cast<short>(static_cast<unsigned short>(sum & 0xFFFF));
}

Cmd HeronPdl::EncodeCMD(const unsigned char* src, unsigned int srcLen, int index, int payloadLen) {
    // Any index outside the table gives an empty Cmd.
    if (index < 0 || index > 7) return Cmd(0);
    if (payloadLen < 0) payloadLen = 0;
    // The head is built on its own so both checksums are in place before it is copied into the
    // command.
    unsigned char head[kHeadLen] = {0};
    memcpy(head, kMagic, 4);
    memcpy(head + 4, m_stCmd[index], 4);
    head[10] = 0x01;  // bytes 8..11: sequence 0, 00 01 00
    // The length field is srcLen, the whole source, which can exceed payloadLen: the colour-data
    // header passes 24 plus the panel bytes here but carries only 24.
    PutU32(head + 12, srcLen);
    // Computed with the sequence byte at 0; the sender recomputes it after writing the sequence.
    PutU16(head + 16, static_cast<unsigned short>(Normal_Checksum(head, 16, 0)));
    // The second checksum covers the whole source; with a null source bytes 18..19 stay zero.
    if (src) PutU16(head + 18, static_cast<unsigned short>(Normal_Checksum(src, srcLen, 0)));

    // Only payloadLen source bytes follow the head; the rest of the source is left for the caller
    // to send.
    Cmd cmd(kHeadLen + payloadLen);
    memcpy(cmd[0], head, kHeadLen);
    if (src && payloadLen > 0) memcpy(cmd[kHeadLen], src, static_cast<size_t>(payloadLen));
    return cmd;
}

Cmd HeronPdl::EncodeData8(int index, const unsigned char data[8]) {
    // An 8-byte payload that the length field and the source checksum cover exactly.
    return EncodeCMD(data, 8, index, 8);
}

Cmd HeronPdl::MakeGetStatus() {
    // No payload: the length is 0 and the source checksum stays zero.
    return EncodeCMD(nullptr, 0, kIdxGetStatus, 0);
}

Cmd HeronPdl::MakeFeedCard(send_card_type_e /*source*/) {
    // the Heron printer takes no card source
    const unsigned char data[8] = {0};
    return EncodeData8(kIdxFeedCard, data);
}

Cmd HeronPdl::MakeReverseCard(unsigned char mode) {
    // Mode is payload byte 0, and the other seven bytes are zero.
    const unsigned char data[8] = {mode};
    return EncodeData8(kIdxReverseCard, data);
}

Cmd HeronPdl::MakeOutCard() {
    const unsigned char data[8] = {0};
    return EncodeData8(kIdxOutCard, data);
}

Cmd HeronPdl::MakeTransfer(unsigned char mode) {
    const unsigned char data[8] = {mode};
    return EncodeData8(kIdxTransfer, data);
}

Cmd HeronPdl::MakeCardType(card_type_e type, unsigned char phase) {
    // "TH" type "MD" phase
    const unsigned char data[8] = {'T', 'H', static_cast<unsigned char>(type), 'M', 'D', phase,
                                   0,   0};
    return EncodeData8(kIdxCardType, data);
}

Cmd HeronPdl::MakeSendYMCHead(const char* name, unsigned short width, unsigned short height,
                              const unsigned char* data, unsigned long dataSize, unsigned short top,
                              rbn_type_e rbnType, print_type_e printType,
                              print_side_type_e sideType, bool compressed) {
    // Null data with a nonzero size is refused before any header is built.
    if (!data && dataSize > 0) return Cmd(0);
    Cmd head = Pdl::MakeSendYMCHead(name, width, height, data, dataSize, top, rbnType, printType,
                                    sideType, compressed, 0, 0);
    // An empty base header, from a null name, stops here as well.
    if (head.IsEmpty()) return Cmd(0);
    // header bytes 8..31, then the panel data: the checksum covers both
    std::vector<unsigned char> buf(24 + dataSize);
    // Bytes 0..7 of the base header, its lead and length among them, are dropped because the Heron
    // head takes their place.
    memcpy(buf.data(), head[8], 24);
    if (dataSize > 0) memcpy(buf.data() + 24, data, dataSize);
    // Example with 1000 panel bytes: buf is 1024 long, the head's length field is 1024 and its
    // source checksum covers all of it, yet the frame carries only the first 24 bytes after the
    // head.
    return EncodeCMD(buf.data(), static_cast<unsigned int>(buf.size()), kIdxColorHead, 24);
}
