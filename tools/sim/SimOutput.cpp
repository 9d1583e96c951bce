/*
 * Produces what the simulated printer leaves for a job and parses the URI that configures it.
 * WriteJobFiles decodes the stream, writes the text listing, and then writes each panel's PNG and
 * the card-side pictures through WritePictures. It reports whether decoding succeeded separately
 * from whether every file was written. ParseUri splits the URI into an absolute path prefix and
 * optional busy, hangup and stream-only settings, and rejects anything else.
 */
#include "sim/SimOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Command/StreamDecoder.h"
#include "sim/CardPreview.h"

namespace sim {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Returns true only when every byte was written and the close succeeded.
bool WriteText(const std::string& path, const std::string& text) {
    FilePtr f(fopen(path.c_str(), "w"));
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    return fclose(f.release()) == 0 && ok;
}

// The listing vortan-decode prints.
std::string Listing(const std::vector<decoder::DecodedCommand>& cmds, size_t bytes,
                    const std::string& err) {
    char line[128];
    snprintf(line, sizeof line, "%-8s %8s  %-5s %-20s fields\n", "offset", "size", "frame",
             "command");
    std::string text = line;
    for (const auto& c : cmds) text += decoder::FormatCommand(c) + "\n";
    snprintf(line, sizeof line, "%zu commands, %zu bytes\n", cmds.size(), bytes);
    text += line;
    // A decode error still keeps the commands decoded before it in the listing.
    if (!err.empty()) text += "malformed stream at " + err + "\n";
    return text;
}

// The panels as PNG files and a picture of every card side; false when one
// could not be written.
bool WritePictures(const std::vector<decoder::DecodedCommand>& cmds, const std::string& base) {
    bool ok = true;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const auto& c = cmds[i];
        // Commands without pixels make no panel file.
        if (c.pixels.empty()) continue;
        char index[32];
        // The index is the command's position in the whole list, at least two digits wide.
        snprintf(index, sizeof index, "-%02zu-", i);
        // Any other command with pixels is named RWErase.
        std::string name = c.kind == decoder::CommandKind::ColorData     ? c.panel.name
                           : c.kind == decoder::CommandKind::RWImageData ? "RWImage"
                                                                         : "RWErase";
        std::string err;
        if (!decoder::WritePanelPng(c, base + index + SafeName(name) + ".png", &err)) {
            fprintf(stderr, "ERROR: %s\n", err.c_str());
            ok = false;
        }
    }
    std::string err;
    // WriteRgbPng sets err only on failure, so a fresh empty string means every picture was
    // written.
    sim::WritePreviews(cmds, base + "-", &err);
    if (!err.empty()) {
        fprintf(stderr, "ERROR: %s\n", err.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace

// "vortansim:/path/prefix" or "vortansim:///path/prefix", optionally
// followed by "?busy=N", "?hangup=B" or both joined by "&". hangup stays -1
// when not given.
namespace {

// A count in [0, max], all digits.
bool ParseCount(const std::string& text, long long max, long long* value) {
    // Digits only, which rejects the signs and leading spaces that strtoll would accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    long long n = strtoll(text.c_str(), nullptr, 10);
    // errno catches values beyond the range of long long.
    if (errno != 0 || n > max) return false;
    *value = n;
    return true;
}

}  // namespace

bool ParseUri(const char* uri, SimUri* out) {
    const char kScheme[] = "vortansim:";
    if (!uri || strncmp(uri, kScheme, sizeof(kScheme) - 1) != 0) return false;
    std::string rest = uri + sizeof(kScheme) - 1;
    // "///path" becomes "/path", the same as the single-slash form.
    if (rest.rfind("///", 0) == 0) rest.erase(0, 2);
    size_t q = rest.find('?');
    out->prefix = rest.substr(0, q);
    const std::string& prefix = out->prefix;
    // The prefix must be absolute, at least two characters long, and must not end in a slash.
    if (prefix.size() < 2 || prefix[0] != '/' || prefix.back() == '/') return false;
    if (q == std::string::npos) return true;
    // Each key may appear once, and a repeated key rejects the whole URI.
    bool haveBusy = false, haveHangup = false, haveStreamOnly = false;
    size_t at = q + 1;
    while (true) {
        size_t end = rest.find('&', at);
        // When no '&' follows, npos as the length takes the rest of the string.
        std::string item = rest.substr(at, end == std::string::npos ? end : end - at);
        long long n = 0;
        // The cap of 100000 keeps the value inside int for busy.
        if (item.rfind("busy=", 0) == 0 && !haveBusy && ParseCount(item.substr(5), 100000, &n)) {
            haveBusy = true;
            out->busy = static_cast<int>(n);
        } else if (item.rfind("hangup=", 0) == 0 && !haveHangup &&
                   ParseCount(item.substr(7), 1LL << 40, &n)) {
            haveHangup = true;
            out->hangup = n;
        } else if ((item == "stream-only=1" || item == "stream-only=0") && !haveStreamOnly) {
            haveStreamOnly = true;
            out->streamOnly = item.back() == '1';
        } else {
            // Unknown, malformed or empty items reject the URI, as an empty item after a trailing
            // "&" would.
            return false;
        }
        if (end == std::string::npos) return true;
        at = end + 1;
    }
}

std::string SafeName(std::string name) {
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ' ' || ch == '.') ch = '_';
    return name;
}

bool WriteJobFiles(const std::string& base, const std::vector<uint8_t>& stream,
                   std::string* decodeError, bool* written) {
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    // The listing is written whether or not decoding succeeded.
    bool ok = decoder::DecodeStream(stream, decoder::Variant::Auto, {}, &cmds, &err);
    *written = WriteText(base + ".txt", Listing(cmds, stream.size(), ok ? "" : err));
    if (!*written) fprintf(stderr, "ERROR: Unable to write %s.txt\n", base.c_str());
    *written = WritePictures(cmds, base) && *written;
    if (!ok) *decodeError = err;
    return ok;
}

}  // namespace sim
