// Parses a printer command stream (what the filter writes to standard
// output) back into commands, for tests and for the vortan-decode tool.
//
// Usage:
//     std::vector<decoder::DecodedCommand> cmds;
//     std::string err;
//     if (!decoder::DecodeStream(bytes, decoder::Variant::Base, {}, &cmds, &err))
//         FAIL() << err;                      // "offset 1234: bad header checksum ..."
//     EXPECT_EQ(decoder::Summarize(cmds), "FeedCard SetYMC D:Yellow D:Magenta D:Cyan OutCard");
//     const decoder::DecodedCommand* y = decoder::FindPanel(cmds, "Yellow");
//     ASSERT_TRUE(y);
//     EXPECT_EQ(y->panel.width, 656);
//     EXPECT_EQ(y->pixels[0], 255);           // decompressed when it was sent compressed
//
// What is recognised, by the first bytes of each command:
//   FE DC BA 98            Heron frame: magic, code from the command table,
//                          bytes 9..11, header and data checksums, the data
//                          length each command must have, and (optionally)
//                          that sequence numbers run on by one, wrapping at 256.
//                          Index 2 (colour-data header) is followed by its panel data.
//   1B/1C letter ...       base frame: lead byte, letter, expected length,
//                          reserved bytes zero. 'D' (colour-data header) is
//                          followed by its panel data, LZO1X-decompressed when
//                          flagged (the result must be exactly width x height).
//   1B "P..."              rewritable setting texts, closed by CR.
//   1B "Ss" "Sr" "Se" CR   fixed rewritable commands.
//   1B "Db;k;2;" / "Db;o;2;" bitmap CR: packed rows of (width + 7) / 8 bytes
//                          times 1016 rows; width from DecodeOptions::rwWidth,
//                          or inferred (648 or 656) from where the CR falls.
// Anything else is malformed: decoding stops there, with the offset in the
// message; the commands before it stay in the result.
#ifndef VORTAN_COMMAND_STREAMDECODER_H
#define VORTAN_COMMAND_STREAMDECODER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decoder {

// Which builder made the stream. Auto settles on the first command that only
// one variant sends (a Heron frame, or a base-frame card-handling command).
enum class Variant { Base, Heron, Auto };

// How a command travels.
enum class FrameKind { Base, Heron, Text };

enum class CommandKind {
    GetStatus,
    FeedCard,
    ReverseCard,
    OutCard,
    Transfer,
    CardType,
    SetYMC,     // colour panel area
    SetK,       // black panel area
    SetO,       // overlay panel area
    ColorData,  // colour-data header and its panel data
    RWCardType,
    RWCardInput,
    RWCardOutput,
    RWPrintTemperature,
    RWContrast,
    RWPrintSpeed,
    RWErasingTemperature,
    RWSerialStart,
    RWSetCardSurface,
    RWCardOut,
    RWImageData,       // ESC "Db;k;2;" bitmap CR
    RWEraseImageData,  // ESC "Db;o;2;" bitmap CR
    RWEnter,
    RWLeave,
};

// Fields of a Heron frame (FrameKind::Heron only).
struct HeronHeader {
    int index = -1;           // entry of HeronPdl::m_stCmd
    uint8_t sequence = 0;     // byte 8
    uint32_t dataLength = 0;  // bytes 12..15
    uint16_t headerChecksum = 0;
    uint16_t dataChecksum = 0;
};

// SetYMC, SetK, SetO.
struct AreaFields {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint8_t dpiMode = 0;
};

// ColorData, RWImageData, RWEraseImageData.
struct PanelFields {
    std::string name;  // "Yellow", "WrBitMap", ...; empty for the image commands
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t top = 0;
    uint8_t sideType = 0;   // print_side_type_e, base byte 2 (0 in the Heron form)
    uint8_t rbnType = 0;    // rbn_type_e
    uint8_t printType = 0;  // print_type_e
    bool compressed = false;
    uint8_t eraseMode = 0;
    uint8_t eraseValue = 0;
    int bitsPerPixel = 8;  // 8: one byte per pixel; 1: packed rows, first pixel in bit 7
    size_t rowBytes = 0;   // bytes of one row of `pixels`
};

struct DecodedCommand {
    CommandKind kind = CommandKind::GetStatus;
    FrameKind frame = FrameKind::Base;
    size_t offset = 0;  // of the first byte in the stream
    size_t size = 0;    // bytes taken in the stream, panel data and closing CR included

    // Base and text commands: bytes 0..3. Heron frames: the command code (bytes 4..7).
    uint8_t lead = 0, letter = 0, param1 = 0, param2 = 0;
    uint32_t lengthField = 0;  // base bytes 4..7; Heron data length
    HeronHeader heron;

    // The command's argument: feed source, reverse/transfer mode, card type,
    // rewritable card type (0..5), input/output (0.., -1 for the 0x00 letter),
    // setting value, setting-mode byte (3 enter, 2 leave).
    int value = 0;
    int phase = 0;  // CardType
    AreaFields area;
    PanelFields panel;
    std::string text;  // text commands: "mblack", "F", "15", ...

    std::vector<uint8_t> raw;  // the command itself: frame, 32-byte header or text (no panel data)
    std::vector<uint8_t> payload;  // what follows the head as sent: base bytes 8.., Heron data,
                                   // panel data (possibly compressed), bitmap
    std::vector<uint8_t> pixels;   // ColorData and image commands: the panel as the
                                   // printer sees it (decompressed), rowBytes x height
};

struct DecodeOptions {
    int rwWidth = 0;            // pixels per row of ESC "Db" bitmaps; 0 infers 648 or 656
    bool checkSequence = true;  // Heron sequence numbers must run on by one
    int firstSequence = -1;     // expected number of the first Heron frame; -1 any
    bool decompress = true;     // fill `pixels` of compressed panels
    bool panelData = true;      // false: panel and bitmap data are only measured; `payload`
                                // and `pixels` of those commands stay empty
};

// Decodes the whole stream. False at the first malformed byte: *err reads
// "offset N: what was wrong", *errOffset (when given) is N, and *cmds holds
// the commands before it. cmds is cleared first.
bool DecodeStream(const uint8_t* data, size_t size, Variant variant, const DecodeOptions& options,
                  std::vector<DecodedCommand>* cmds, std::string* err, size_t* errOffset = nullptr);
bool DecodeStream(const std::vector<uint8_t>& bytes, Variant variant, const DecodeOptions& options,
                  std::vector<DecodedCommand>* cmds, std::string* err, size_t* errOffset = nullptr);

// ---- Looking things up

// The nth (0-based) ColorData command whose panel has this name, or null.
const DecodedCommand* FindPanel(const std::vector<DecodedCommand>& cmds, const std::string& name,
                                size_t nth = 0);
std::vector<const DecodedCommand*> FindPanels(const std::vector<DecodedCommand>& cmds,
                                              const std::string& name);
std::vector<const DecodedCommand*> FindKind(const std::vector<DecodedCommand>& cmds,
                                            CommandKind kind);
// Names of the ColorData panels in stream order.
std::vector<std::string> PanelNames(const std::vector<DecodedCommand>& cmds);
// One word per command, space-separated; ColorData as "D:<name>":
// "FeedCard SetYMC D:Yellow D:Magenta D:Cyan SetK D:Black OutCard".
std::string Summarize(const std::vector<DecodedCommand>& cmds);

// ---- Presenting

const char* KindName(CommandKind kind);
const char* VariantName(Variant variant);
// One line: offset, size, kind and fields.
std::string FormatCommand(const DecodedCommand& cmd);
// A JSON array of objects, one per command, without the data bytes.
std::string ToJson(const std::vector<DecodedCommand>& cmds);
// Writes the panel of a ColorData or image command as an 8-bit gray PNG,
// ink dark on white. False with *err when there are no pixels or writing fails.
bool WritePanelPng(const DecodedCommand& cmd, const std::string& path, std::string* err);

}  // namespace decoder

#endif
