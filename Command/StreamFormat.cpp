// Presentation of decoded commands: one-line listing, JSON and panel PNGs.
#include <png.h>

#include <cstdio>
#include <memory>

#include "Command/StreamDecoder.h"

namespace decoder {

namespace {

// Gives the transport's short name for the frame column of FormatCommand and the "frame" value of
// ToJson; "?" is returned only for a value outside the three enumerators.
const char* FrameName(FrameKind frame) {
    switch (frame) {
        case FrameKind::Base:
            return "base";
        case FrameKind::Heron:
            return "heron";
        case FrameKind::Text:
            return "text";
    }
    return "?";
}

// These are the only kinds whose `panel` fields are filled, and WritePanelPng refuses every other
// kind.
bool HasPanel(const DecodedCommand& c) {
    return c.kind == CommandKind::ColorData || c.kind == CommandKind::RWImageData ||
           c.kind == CommandKind::RWEraseImageData;
}

// These are the panel-area commands whose `area` fields FieldsOf lists.
bool HasArea(const DecodedCommand& c) {
    return c.kind == CommandKind::SetYMC || c.kind == CommandKind::SetK ||
           c.kind == CommandKind::SetO;
}

// The argument fields as (key, value) pairs; text values are quoted by the caller.
struct Field {
    std::string key;
    std::string value;
    // FormatCommand wraps a text value in plain double quotes, while ToJson escapes it through
    // JsonString; numbers go out bare in both.
    bool isText;
};

// Builds one list shared by FormatCommand and ToJson, so both show the same keys in the same
// order: the kind's argument first, then area, then panel fields, then Heron sequence and data
// length. A kind with none of these, such as GetStatus in a base frame, gives an empty list.
std::vector<Field> FieldsOf(const DecodedCommand& c) {
    std::vector<Field> f;
    // Converts to decimal text at once, so uint8_t fields such as dpiMode print as numbers rather
    // than characters.
    auto num = [&](const char* k, long long v) { f.push_back({k, std::to_string(v), false}); };
    auto txt = [&](const char* k, const std::string& v) { f.push_back({k, v, true}); };
    switch (c.kind) {
        case CommandKind::FeedCard:
            num("source", c.value);
            break;
        case CommandKind::ReverseCard:
        case CommandKind::Transfer:
            num("mode", c.value);
            break;
        case CommandKind::CardType:
            num("type", c.value);
            num("phase", c.phase);
            break;
        case CommandKind::RWCardType:
        case CommandKind::RWCardInput:
        case CommandKind::RWCardOutput:
        case CommandKind::RWPrintTemperature:
        case CommandKind::RWContrast:
        case CommandKind::RWPrintSpeed:
        case CommandKind::RWErasingTemperature:
            num("value", c.value);
            txt("text", c.text);
            break;
        case CommandKind::RWEnter:
        case CommandKind::RWLeave:
            num("value", c.value);
            break;
        // The remaining kinds (GetStatus, OutCard, RWSerialStart, the area and panel commands and
        // others) add no argument here; area and panel kinds get theirs from the checks below.
        default:
            break;
    }
    if (HasArea(c)) {
        num("x", c.area.x);
        num("y", c.area.y);
        num("width", c.area.width);
        num("height", c.area.height);
        num("dpiMode", c.area.dpiMode);
    }
    if (HasPanel(c)) {
        const PanelFields& p = c.panel;
        // Only ColorData has a name and the header bytes, so the bitmap commands list just size,
        // bit depth and byte counts.
        if (c.kind == CommandKind::ColorData) txt("name", p.name);
        num("width", p.width);
        num("height", p.height);
        if (c.kind == CommandKind::ColorData) {
            num("top", p.top);
            num("rbnType", p.rbnType);
            num("printType", p.printType);
            num("sideType", p.sideType);
            num("compressed", p.compressed ? 1 : 0);
            num("eraseMode", p.eraseMode);
            num("eraseValue", p.eraseValue);
        }
        num("bits", p.bitsPerPixel);
        // dataSize is the data as sent (possibly compressed) and pixelBytes the panel as the
        // printer sees it; both are 0 when DecodeOptions::panelData was false.
        num("dataSize", static_cast<long long>(c.payload.size()));
        num("pixelBytes", static_cast<long long>(c.pixels.size()));
    }
    // Heron fields come last, after any area or panel fields.
    if (c.frame == FrameKind::Heron) {
        num("seq", c.heron.sequence);
        num("dataLength", c.heron.dataLength);
    }
    return f;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

// Gives upper-case bytes separated by single spaces, so {0x1B, 0x44} gives "1B 44" and an empty
// vector gives "".
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // buf holds a space, two digits and the terminator; only the first byte goes without the
        // leading space.
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

// Deleter that lets WritePanelPng's unique_ptr close the file on every return path.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

// The head is the offset as 8 hex digits, the size right-aligned in 8 columns, the frame padded to
// 5 and the kind padded to 20, then " key=value" per field; offset 0x1A0 prints as 000001a0.
std::string FormatCommand(const DecodedCommand& c) {
    char head[96];
    snprintf(head, sizeof head, "%08zx %8zu  %-5s %-20s", c.offset, c.size, FrameName(c.frame),
             KindName(c.kind));
    std::string line = head;
    for (const Field& f : FieldsOf(c))
        line += " " + f.key + "=" + (f.isText ? "\"" + f.value + "\"" : f.value);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Each object goes on its own line with fixed keys first, then the FieldsOf pairs, then the head
// bytes as a hex string; payload and pixels are never written. Commas go only between objects, so
// an empty list gives "[\n]\n".
std::string ToJson(const std::vector<DecodedCommand>& cmds) {
    std::string out = "[\n";
    for (size_t i = 0; i < cmds.size(); ++i) {
        const DecodedCommand& c = cmds[i];
        out +=
            "  {\"offset\": " + std::to_string(c.offset) + ", \"size\": " + std::to_string(c.size) +
            ", \"kind\": " + JsonString(KindName(c.kind)) +
            ", \"frame\": " + JsonString(FrameName(c.frame)) +
            ", \"lead\": " + std::to_string(c.lead) + ", \"letter\": " + std::to_string(c.letter) +
            ", \"lengthField\": " + std::to_string(c.lengthField);
        for (const Field& f : FieldsOf(c))
            out += ", " + JsonString(f.key) + ": " + (f.isText ? JsonString(f.value) : f.value);
        out += ", \"raw\": " + JsonString(Hex(c.raw)) + "}";
        out += i + 1 < cmds.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

// The panel is checked before the file is opened, so a command without pixels never creates or
// truncates path. A libpng error longjmps back to the setjmp below, where the write structures are
// freed; the unique_ptr closes the file on each return.
bool WritePanelPng(const DecodedCommand& c, const std::string& path, std::string* err) {
    auto fail = [&](const std::string& msg) {
        if (err) *err = path + ": " + msg;
        return false;
    };
    const PanelFields& p = c.panel;
    if (!HasPanel(c) || c.pixels.empty() || p.width == 0 || p.height == 0)
        return fail("no panel pixels to write");
    // Guards the row reads below, where row y starts at y * rowBytes. A 648-wide 1-bit bitmap has
    // rowBytes (648 + 7) / 8 = 81, so its 1016 rows need 82296 bytes.
    if (c.pixels.size() < p.rowBytes * p.height) return fail("panel pixels shorter than its rows");
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file) return fail("cannot open for writing");

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return fail("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    // A single 8-bit gray row, refilled for every line.
    std::vector<png_byte> row(p.width);
    // setjmp returns non-zero when a later libpng call fails and jumps back here; info may be null
    // on this path, so null is passed instead of its address.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return fail("libpng failed");
    }
    png_init_io(png, file.get());
    // The PNG is always 8-bit gray whatever bitsPerPixel is, so 1-bit panels are widened pixel by
    // pixel below.
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // In 1-bit rows pixel x is bit 7 - (x & 7) of byte x >> 3, so x = 10 tests byte 1 with mask
    // 0x20. An 8-bit value v is written as 255 - v, so full ink 255 turns black.
    for (unsigned y = 0; y < p.height; ++y) {
        const uint8_t* src = c.pixels.data() + static_cast<size_t>(y) * p.rowBytes;
        // 8-bit: 255 is full ink; 1-bit: a set bit is a pixel to act on. Both show dark.
        if (p.bitsPerPixel == 1)
            for (unsigned x = 0; x < p.width; ++x)
                row[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        else
            for (unsigned x = 0; x < p.width; ++x) row[x] = static_cast<png_byte>(255 - src[x]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing here reports a failed write, since the deleter ignores fclose's result.
    if (fflush(file.get()) != 0) return fail("write failed");
    return true;
}

}  // namespace decoder
