// vortan-decode: lists the commands of a printer command stream.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Command/Pdl.h"
#include "Command/StreamDecoder.h"
#include "sim/CardPreview.h"

namespace {

// Always printed to stderr; main returns 2 after it for a bad or missing argument, and 0 only for
// -h or --help.
void Usage() {
    fprintf(stderr,
            "Usage: vortan-decode [options] FILE|-\n"
            "  --variant base|heron|auto  protocol variant (default auto)\n"
            "  --model N                  printer model code: 181 is the Heron variant,\n"
            "                             190 has 656-pixel rewritable images\n"
            "  --rw-width N               width of ESC \"Db\" bitmaps (default inferred)\n"
            "  --no-seq                   do not check Heron sequence numbers\n"
            "  --json                     print JSON instead of the listing\n"
            "  --png DIR                  write every panel as DIR/NN-NAME.png\n"
            "  --preview PREFIX           write a picture of every card side as\n"
            "                             PREFIXcardN-front.png / PREFIXcardN-back.png\n"
            "  --without-status FILE      write the stream without its status requests\n"
            "                             (Heron frames numbered anew), to compare a\n"
            "                             two-way job with a one-way one\n");
}

// Appends to out without clearing it, and "-" reads stdin, which is left open. An empty file
// succeeds with nothing appended. On a read error the bytes read so far stay in out but false
// comes back, and errno is left for main's message.
bool ReadAll(const char* path, std::vector<uint8_t>* out) {
    FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !ferror(f);
    if (f != stdin) fclose(f);
    return ok;
}

// Accepts only a whole decimal string from 0 to 65535: "190" gives 190, while "", "19x" and "-1"
// fail. Leading blanks pass, since strtol skips them.
bool ParseInt(const char* s, int* v) {
    char* end = nullptr;
    long x = strtol(s, &end, 10);
    if (!*s || *end || x < 0 || x > 65535) return false;
    *v = static_cast<int>(x);
    return true;
}

// ColorData commands take their panel's name, RWImageData becomes "RWImage" and any other kind
// "RWErase". Slashes, backslashes, spaces and dots become underscores so the name stays one file
// inside the folder.
std::string PanelFileName(size_t index, const decoder::DecodedCommand& c) {
    std::string name = c.kind == decoder::CommandKind::ColorData     ? c.panel.name
                       : c.kind == decoder::CommandKind::RWImageData ? "RWImage"
                                                                     : "RWErase";
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ' ' || ch == '.') ch = '_';
    char prefix[32];
    // %02zu only pads to two digits, so index 3 with panel "Y" gives "03-Y.png" and index 123
    // gives "123-Y.png".
    snprintf(prefix, sizeof prefix, "%02zu-", index);
    return prefix + name + ".png";
}

// The bytes of every command that decoded, in order, but the status requests.
// Heron frames carry a sequence number that status requests use up too: the
// frames kept are numbered on from the stream's first number, with their
// header checksums made anew, as a job without status requests numbers them.
bool WriteWithoutStatus(const std::string& path, const std::vector<uint8_t>& bytes,
                        const std::vector<decoder::DecodedCommand>& cmds) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    // Stays -1 until the first Heron frame is seen. That frame's number starts the count even when
    // it is a status request, so the frames kept are numbered from where the stream began.
    int sequence = -1;
    for (const auto& c : cmds) {
        // Heron frames shorter than the 18-byte header are copied unchanged, with no renumbering.
        const bool heron = c.frame == decoder::FrameKind::Heron && c.size >= 18;
        if (heron && sequence < 0) sequence = c.heron.sequence;
        if (c.kind == decoder::CommandKind::GetStatus) continue;
        const uint8_t* at = bytes.data() + c.offset;
        size_t done = 0;
        if (heron) {
            uint8_t head[18];
            memcpy(head, at, sizeof head);
            // Only the low 8 bits are stored, so a count of 256 writes 0.
            head[8] = static_cast<uint8_t>(sequence++);
            // The checksum covers the first 16 header bytes and is stored low byte first: 0x1234
            // gives head[16]=0x34 and head[17]=0x12.
            const auto sum = static_cast<unsigned short>(HeronPdl::Normal_Checksum(head, 16, 0));
            head[16] = sum & 0xFF;
            head[17] = sum >> 8;
            // After one failed write the later writes are skipped, but the loop still runs to the
            // end.
            ok = ok && fwrite(head, 1, sizeof head, f) == sizeof head;
            done = sizeof head;
        }
        // The body after the rewritten header, or the whole command when done is 0, is copied as
        // it is.
        ok = ok && fwrite(at + done, 1, c.size - done, f) == c.size - done;
    }
    // fclose is checked because buffered data can fail to write only at close.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    decoder::Variant variant = decoder::Variant::Auto;
    decoder::DecodeOptions options;
    bool json = false;
    std::string pngDir;
    std::string previewPrefix;
    std::string withoutStatus;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes and returns the option's value, or nullptr when the option is the last
        // argument.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--variant") {
            const char* v = next();
            if (v && !strcmp(v, "base"))
                variant = decoder::Variant::Base;
            else if (v && !strcmp(v, "heron"))
                variant = decoder::Variant::Heron;
            else if (v && !strcmp(v, "auto"))
                variant = decoder::Variant::Auto;
            else
                return Usage(), 2;
        } else if (a == "--model") {
            const char* v = next();
            int model;
            if (!v || !ParseInt(v, &model)) return Usage(), 2;
            // Options take effect in order, so a later --variant overrides the variant chosen
            // here, and one given earlier is overridden by it.
            variant = model == 181 ? decoder::Variant::Heron : decoder::Variant::Base;
            // Only fills a width that is still unset: an earlier --rw-width or --model wins, so
            // "--model 190 --model 171" keeps 656.
            if (options.rwWidth == 0) options.rwWidth = model == 190 ? 656 : 648;
        } else if (a == "--rw-width") {
            const char* v = next();
            // 0 is refused because 0 is the unset value that leaves the width to be inferred.
            if (!v || !ParseInt(v, &options.rwWidth) || options.rwWidth == 0) return Usage(), 2;
        } else if (a == "--no-seq") {
            options.checkSequence = false;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--png") {
            const char* v = next();
            if (!v) return Usage(), 2;
            pngDir = v;
        } else if (a == "--preview") {
            const char* v = next();
            if (!v) return Usage(), 2;
            previewPrefix = v;
        } else if (a == "--without-status") {
            const char* v = next();
            if (!v) return Usage(), 2;
            withoutStatus = v;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (!input && (a == "-" || a[0] != '-')) {
            input = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!input) return Usage(), 2;

    std::vector<uint8_t> bytes;
    // errno comes from fopen or the failed read inside ReadAll.
    if (!ReadAll(input, &bytes)) {
        fprintf(stderr, "vortan-decode: cannot read %s: %s\n", input, strerror(errno));
        return 2;
    }
    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    // The listing and files below are made from whatever cmds holds even when decoding fails; err
    // is reported only at the end.
    bool ok = decoder::DecodeStream(bytes, variant, options, &cmds, &err);

    // With --json, the "wrote" lines are also left out so stdout carries the JSON alone.
    if (json) {
        fputs(decoder::ToJson(cmds).c_str(), stdout);
    } else {
        printf("%-8s %8s  %-5s %-20s fields\n", "offset", "size", "frame", "command");
        for (const auto& c : cmds) printf("%s\n", decoder::FormatCommand(c).c_str());
        printf("%zu commands, %zu bytes\n", cmds.size(), bytes.size());
    }
    if (!pngDir.empty()) {
        // The result is ignored: an existing folder is fine, and any other failure shows up as PNG
        // write errors below.
        mkdir(pngDir.c_str(), 0777);
        for (size_t i = 0; i < cmds.size(); ++i) {
            // Commands without pixels are skipped, but i counts every command, so file numbers
            // match positions in the listing.
            if (cmds[i].pixels.empty()) continue;
            std::string path = pngDir + "/" + PanelFileName(i, cmds[i]);
            std::string perr;
            if (!decoder::WritePanelPng(cmds[i], path, &perr)) {
                fprintf(stderr, "vortan-decode: %s\n", perr.c_str());
                ok = false;
            } else if (!json) {
                printf("wrote %s\n", path.c_str());
            }
        }
    }
    if (!previewPrefix.empty()) {
        std::string perr;
        std::vector<std::string> files = sim::WritePreviews(cmds, previewPrefix, &perr);
        // A message in perr marks failure; the files that were written are still listed.
        if (!perr.empty()) {
            fprintf(stderr, "vortan-decode: %s\n", perr.c_str());
            ok = false;
        }
        if (!json)
            for (const std::string& f : files) printf("wrote %s\n", f.c_str());
    }
    if (!withoutStatus.empty() && !WriteWithoutStatus(withoutStatus, bytes, cmds)) {
        fprintf(stderr, "vortan-decode: cannot write %s: %s\n", withoutStatus.c_str(),
                strerror(errno));
        ok = false;
    }
    // Exit status is 1 if decoding, a PNG, a preview or the stripped stream failed, 0 otherwise;
    // usage and read errors returned 2 earlier.
    if (!err.empty()) fprintf(stderr, "vortan-decode: malformed stream at %s\n", err.c_str());
    return ok ? 0 : 1;
}
