#include "FuzzTargets.h"

#include <lcms2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Command/CmdHandler.h"
#include "Command/StreamDecoder.h"
#include "Image/ximage.h"
#include "Image/ximage_internal.h"
#include "Job/JobInfo.h"
#include "Log/log4z.h"
#include "RasterProc.h"
#include "support/Fixtures.h"

namespace fuzz {

namespace {

// Found by a fuzzer: say what was wrong, then stop so the input is kept.
[[noreturn]] void Finding(const char* what, const std::string& detail) {
    fprintf(stderr, "FUZZ FINDING: %s\n%s\n", what, detail.c_str());
    fflush(stderr);
    abort();
}

// Every option the job settings read, with the PPD default and the highest
// choice the PPD offers (a little past the accepted range, so that values the
// settings refuse are tried too).
struct OptionDef {
    const char* keyword;
    int def;
    int maxChoice;
};

const OptionDef kOptions[] = {
    {"DualSidePrinting", 0, 3},  {"Rotation", 0, 5},         {"Rbn", 4, 50},
    {"SplitRibbon", 0, 3},       {"TwiceTrans", 0, 4},       {"BackTwiceTrans", 0, 4},
    {"CardType", 0, 7},          {"CompressData", 0, 3},     {"Sharpening", 0, 12},
    {"BlackVaildR", 0, 27},      {"BlackVaildG", 0, 27},     {"BlackVaildB", 0, 27},
    {"BackBlackVaildR", 0, 27},  {"BackBlackVaildG", 0, 27}, {"BackBlackVaildB", 0, 27},
    {"CMS", 1, 3},               {"Bidi", 0, 3},             {"MonoPrint", 0, 3},
    {"CardInput", 0, 4},         {"CardOutput", 0, 3},       {"PrintTemp", 10, 22},
    {"Speed", 10, 22},           {"ErasingTemp", 10, 22},    {"Halftone", 0, 4},
    {"Erase", 0, 8},             {"EraseBack", 0, 8},        {"PrintArea", 0, 4},
    {"PrintAreaB", 0, 4},        {"MarginOfNonErasable", 2, 32},
    {"MarginOfNonErasableB", 2, 32},                         {"MarginOfErasable", 2, 32},
    {"MarginOfErasableB", 2, 32},                            {"HorOffsetOfErasable", 30, 62},
    {"HorOffsetOfErasableB", 30, 62},                        {"VerOffsetOfErasable", 30, 62},
    {"VerOffsetOfErasableB", 30, 62},                        {"BrightnessF", 100, 202},
    {"ContrastF", 100, 202},     {"SaturateF", 100, 202},    {"BrightnessB", 100, 202},
    {"ContrastB", 100, 202},     {"SaturateB", 100, 202},    {"PrintType", 0, 4},
    {"EraseValueF", 0, 255},     {"EraseValueB", 0, 255},    {"EraseWriteValueF", 0, 255},
    {"EraseWriteValueB", 0, 255},                            {"ResolutionColor", 0, 4},
    {"ResolutionMono", 0, 6},
};
const size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

std::string PpdFor(int model) {
    fixtures::PpdSpec spec(model);
    std::ostringstream extra;
    for (const OptionDef& o : kOptions) {
        extra << "*OpenUI *" << o.keyword << "/" << o.keyword << ": PickOne\n"
              << "*Default" << o.keyword << ": " << o.def << "\n";
        for (int v = 0; v <= o.maxChoice; ++v)
            extra << "*" << o.keyword << " " << v << "/" << v << ": \"" << v << "\"\n";
        extra << "*CloseUI: *" << o.keyword << "\n";
    }
    spec.extra = extra.str();
    return fixtures::PpdText(spec);
}

// A mask of the given depth: black (index 0) inside an inset rectangle and a
// diagonal band, white elsewhere.
bool WriteMask(const std::string& path, unsigned width, unsigned height, unsigned bpp) {
    xImage mask;
    mask.Create(width, height, bpp);
    if (mask.IsEmpty()) return false;
    const unsigned white = bpp == 24 ? 255 : (1u << bpp) - 1;
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = mask.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            bool black = (x > width / 5 && x < width * 4 / 5 && y > height / 6 && y < height / 2) ||
                         (x + y) % 97 < 9;
            unsigned v = black ? 0 : white;
            if (bpp == 24)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<unsigned char>(v);
            else
                ximage_detail::SetIndex(row, x, bpp, v);
        }
    }
    return mask.Save(path.c_str(), CXIMAGE_FORMAT_BMP, -1);
}

struct MaskFile {
    const char* name;
    unsigned width, height, bpp;
};

// Full-size masks where the ribbon uses them as they are, odd sizes and
// depths where it must fit them first.
const MaskFile kMasks[] = {
    {"kValid.bmp", 656, 1016, 8},        {"kValidR.bmp", 64, 100, 1},
    {"oValid.bmp", 656, 1016, 1},        {"oValidR.bmp", 100, 160, 24},
    {"eValid.bmp", 648, 1016, 1},        {"eValidR.bmp", 33, 17, 4},
    {"fValid.bmp", 656, 1016, 4},        {"fValidR.bmp", 80, 120, 8},
    {"hValid.bmp", 1324, 2112, 1},       {"hValidR.bmp", 662, 1056, 1},
    {"iValid.bmp", 200, 300, 8},         {"iValidR.bmp", 656, 1016, 1},
    {"sValid.bmp", 656, 1016, 24},       {"sValidR.bmp", 1, 1, 1},
    {"wValid.bmp", 300, 200, 8},         {"wValidR.bmp", 656, 1016, 1},
    {"erasing_black.bmp", 648, 1016, 1}, {"erasing_white.bmp", 656, 1016, 8},
    {"erasing_ISO.bmp", 100, 100, 1},    {"erasing_custom.bmp", 648, 1016, 24},
    {"erasing_custom_r.bmp", 7, 3000, 4},
};

bool WriteProfile(const std::string& path) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    if (!p) return false;
    bool ok = cmsSaveProfileToFile(p, path.c_str()) != 0;
    cmsCloseProfile(p);
    return ok;
}

std::string MakeTempFolder(const char* prefix) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) Finding("set-up", "cannot make a temporary folder");
    return buf.data();
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    // A new file each time: ext4 flushes a file rewritten through truncation
    // to disk at close, which cost more than the rest of a bitmap input.
    unlink(path.c_str());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) Finding("set-up", "cannot write " + path);
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// Reads the input front to back; past the end every byte reads as 0.
struct Reader {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (!left) return 0;
        --left;
        return *p++;
    }
};

// The job's log lines of the calling thread, formatted as for the file but
// kept in memory; error lines become the "ERROR: " lines the log would have
// echoed to CUPS.
class MemoryLog : public LogSink {
public:
    explicit MemoryLog(std::string* errors) : m_errors(errors) {}
    bool Wants(int level) const override { return level >= LOG_LEVEL_DEBUG; }
    void Line(int level, const char*, const char* message) override {
        if (level != LOG_LEVEL_ERROR) return;
        if (strncmp(message, "ERROR:", 6) != 0) *m_errors += "ERROR: ";
        *m_errors += message;
        *m_errors += '\n';
    }

private:
    std::string* m_errors;
};

}  // namespace

const int kModels[8] = {170, 171, 172, 173, 174, 180, 181, 190};
int OptionIndex(const char* keyword) {
    for (size_t i = 0; i < kOptionCount; ++i)
        if (strcmp(kOptions[i].keyword, keyword) == 0) return static_cast<int>(i);
    return -1;
}

ImageLimit::ImageLimit(float bytes) : m_previous(ximage_detail::ImageBytesLimit()) {
    ximage_detail::ImageBytesLimit() = bytes;
}

ImageLimit::~ImageLimit() { ximage_detail::ImageBytesLimit() = m_previous; }

FilterSandbox::FilterSandbox(bool checkOnly)
    : m_checkOnly(checkOnly), m_imageLimit(ximage_detail::ImageBytesLimit()) {
    ximage_detail::ImageBytesLimit() = kFuzzImageBytes;
    // Made before this object, so still there when its destructor resets
    // them at the exit of a fuzzer.
    RasterProc::TestSeams() = RasterProc::Seams();
    m_folder = MakeTempFolder("vortan-fuzz");
    // One logging thread for all jobs: under the sanitizers a thread's start
    // and end cost more than a checked page's whole job.
    ILog4zManager* log = ILog4zManager::getInstance();
    log->setLoggerPath(LOG4Z_MAIN_LOGGER_ID, (m_folder + "/log/").c_str());
    log->setLoggerName(LOG4Z_MAIN_LOGGER_ID, "cp");
    log->start();
    const std::string cfg = m_folder + "/cfg/";
    JobInfo::SetDefaultConfigRoot(cfg);
    for (int i = 0; i < 8; ++i) {
        const std::string ppd = m_folder + "/" + std::to_string(kModels[i]) + ".ppd";
        if (!fixtures::WriteFile(ppd, PpdFor(kModels[i]))) Finding("set-up", "cannot write " + ppd);
        m_ppds[i].reset(ppdOpenFile(ppd.c_str()));
        if (!m_ppds[i]) Finding("set-up", "cannot open " + ppd);
    }
    const char* const folders[] = {"MarloDriver",  "SableDriver", "PindarDriver", "OstrelDriver",
                                   "VelinDriver",  "BraskDriver", "FennicDriver", "TamsinDriver"};
    // Pages that are only checked never read a mask or a profile.
    if (checkOnly) return;
    // Each mask is drawn once and linked into every model's folder: drawing
    // them for all eight took seconds of each run under the sanitizers.
    const std::string first = cfg + folders[0] + "/Filter/";
    for (const char* f : folders) {
        std::string dir = cfg + f + "/Filter/";
        std::filesystem::create_directories(dir);
        for (const MaskFile& m : kMasks) {
            const bool ok = dir == first ? WriteMask(dir + m.name, m.width, m.height, m.bpp)
                                         : link((first + m.name).c_str(), (dir + m.name).c_str()) == 0;
            if (!ok) Finding("set-up", std::string("cannot write mask ") + m.name);
        }
    }
    // Colour management on one model only: it is the slowest step.
    const std::string marlo = cfg + "MarloDriver/Filter/";
    if (!WriteProfile(marlo + "sRGB.icc") || !WriteProfile(marlo + "cms.icc"))
        Finding("set-up", "cannot write the profiles");
}

FilterSandbox::~FilterSandbox() {
    ILog4zManager::getInstance()->stop();
    ximage_detail::ImageBytesLimit() = m_imageLimit;
    JobInfo::SetDefaultConfigRoot(VORTAN_CONFIG_ROOT);
    RasterProc::TestSeams() = RasterProc::Seams();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

const FilterOutcome& FilterSandbox::Run(const uint8_t* data, size_t size) {
    FilterOutcome& outcome = m_outcome;
    outcome.exitStatus = -1;
    outcome.out.clear();
    outcome.errors.clear();
    Reader in{data, size};
    const int modelIndex = in.Byte() % 8;
    const uint8_t flags = in.Byte();
    std::string options = "Rbn=" + std::to_string(in.Byte() % 44);
    if (flags & 1) options += " DualSidePrinting=1";
    if (flags & 2) options += " Bidi=1";
    for (int n = in.Byte() % 16; n > 0; --n) {
        const OptionDef& o = kOptions[in.Byte() % kOptionCount];
        options += std::string(" ") + o.keyword + "=" + std::to_string(in.Byte());
    }
    std::vector<std::vector<uint8_t>> replies;
    if (flags & 2) {
        for (int n = in.Byte() % 16; n > 0; --n) {
            std::vector<uint8_t> reply(in.Byte() % 64);
            for (auto& b : reply) b = in.Byte();
            replies.push_back(reply);
        }
    }
    const std::string raster = m_folder + "/job.ras";
    WriteBytes(raster, in.p, in.left);

    // The printer's replies wait on a socket, one message each; once they
    // are used up every further wait times out at once.
    int sv[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        Finding("set-up", "socketpair failed");
    for (const auto& r : replies) (void)!write(sv[0], r.data(), r.size());

    RasterProc::Seams& seams = RasterProc::TestSeams();
    seams.logFolder = m_folder + "/log/";
    seams.maxPageBytes = kFuzzPageBytes;
    seams.checkOnly = m_checkOnly;
    seams.ppd = m_ppds[modelIndex].get();
    seams.logKept = true;
    seams.pause = [](unsigned) {};
    seams.statusSleep = [](unsigned) {};
    seams.setupCmdHandler = [&](CmdHandler* handler) {
        handler->SetOutputSink([&](const unsigned char* bytes, size_t len) {
            outcome.out.insert(outcome.out.end(), bytes, bytes + len);
            return len;
        });
        handler->SetBackChannel(sv[1]);
        handler->SetReplyTimeouts(0, 0);
    };

    std::vector<std::string> args = {"rastertovortan", "1", "fuzz", "fuzz", "1", options, raster};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    char* echo = nullptr;
    size_t echoSize = 0;
    FILE* echoStream = open_memstream(&echo, &echoSize);
    static cancel_flag_t cancel;
    cancel = 0;
    // Checked-only pages: the log's lines (formatted all the same) stay in
    // memory, as the file costs more than the rest of such a job.
    MemoryLog memoryLog(&outcome.errors);
    if (m_checkOnly) ILog4zManager::setThreadSink(&memoryLog);
    RasterProc* proc = RasterProc::CreateInstance(static_cast<int>(args.size()), argv.data(), &cancel);
    ILog4zManager::getInstance()->setErrorEcho(echoStream);
    proc->Process();
    outcome.exitStatus = proc->ExitStatus();
    delete proc;
    ILog4zManager::setThreadSink(nullptr);
    fclose(echoStream);
    outcome.errors.append(echo, echoSize);
    free(echo);
    close(sv[0]);
    close(sv[1]);
    seams = RasterProc::Seams();

    if (outcome.exitStatus != 0 && outcome.exitStatus != 1)
        Finding("exit status", std::to_string(outcome.exitStatus));
    if (outcome.exitStatus == 1 && outcome.errors.find("ERROR: ") == std::string::npos)
        Finding("a failed job gave no error line",
                options + "\n" + fixtures::ReadFile(m_folder + "/log/cp.log"));
    if (outcome.exitStatus == 0) {
        std::vector<decoder::DecodedCommand> cmds;
        std::string err;
        decoder::DecodeOptions check;
        check.keepPanels = false;
        if (!decoder::DecodeStream(outcome.out, decoder::Variant::Auto, check, &cmds, &err))
            Finding("the command stream of a printed job does not decode", options + "\n" + err);
    }
    return outcome;
}

bool RunBitmap(const uint8_t* data, size_t size) {
    static const std::string folder = MakeTempFolder("vortan-fuzz-bmp");
    static ImageLimit limit(kFuzzBitmapBytes);
    const std::string path = folder + "/in.bmp", again = folder + "/again.bmp";
    WriteBytes(path, data, size);
    xImage image;
    if (!image.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) {
        if (!image.IsEmpty()) Finding("a failed load left pixels", "");
        return false;
    }
    const unsigned w = image.GetWidth(), h = image.GetHeight(), bpp = image.GetBpp();
    if (w == 0 || h == 0 || image.GetPitch() != xImage::BytePerLine(w, bpp) ||
        image.GetDataSize() != image.GetPitch() * h)
        Finding("inconsistent picture", std::to_string(w) + "x" + std::to_string(h) + "x" +
                                            std::to_string(bpp));

    // What loads must write and read back the same.
    unlink(again.c_str());  // see WriteBytes
    if (!image.Save(again.c_str(), CXIMAGE_FORMAT_BMP, -1)) Finding("a loaded picture does not save", "");
    xImage copy;
    if (!copy.Load(again.c_str(), CXIMAGE_FORMAT_BMP) || copy.GetWidth() != w ||
        copy.GetHeight() != h || copy.GetBpp() != bpp || copy.GetNumColors() != image.GetNumColors())
        Finding("a saved picture reads back different", "");
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char* a = image.GetScanLine(static_cast<int>(y));
        const unsigned char* b = copy.GetScanLine(static_cast<int>(y));
        // Whole bytes at once, then the pixels of a last partial byte (the
        // rest of that byte is padding).
        const size_t bits = static_cast<size_t>(w) * bpp;
        if (memcmp(a, b, bits / 8) != 0) Finding("pixels changed", "");
        for (unsigned x = static_cast<unsigned>(bits / 8 * 8 / bpp); x < w; ++x)
            if (ximage_detail::GetIndex(a, x, bpp) != ximage_detail::GetIndex(b, x, bpp))
                Finding("pixels changed", "");
    }
    for (unsigned i = 0; i < image.GetNumColors(); ++i) {
        const tagXRGBQUAD& p = image.GetPalette()[i];
        const tagXRGBQUAD& q = copy.GetPalette()[i];
        if (p.blue != q.blue || p.green != q.green || p.red != q.red) Finding("palette changed", "");
    }

    return true;
}

bool RunMask(const uint8_t* data, size_t size) {
    static const std::string folder = MakeTempFolder("vortan-fuzz-mask");
    static ImageLimit limit(kFuzzMaskBytes);
    Reader in{data, size};
    // Panels up to 128 x 128: a 24-bit mask fitted to one stays within the
    // mask limit.
    const unsigned width = in.Byte() % 128 + 1u, height = in.Byte() % 128 + 1u;
    const uint8_t flags = in.Byte();
    const std::string path = folder + "/mask.bmp";
    WriteBytes(path, in.p, in.left);

    // The steps of the ribbons' mask fitting (RbnType::GetFormatMask), then
    // the combination with the panel it cuts.
    xImage mask;
    if (!mask.Load(path.c_str(), CXIMAGE_FORMAT_BMP)) return false;
    if (mask.GetWidth() > mask.GetHeight()) mask.Rotate(-90);
    // Shrinking rows by a factor k holds k source rows filtered to the new
    // width in floats; past the fuzz build's 64 MB allocation cap that is a
    // size the product's panels never ask for, not a fault.
    const size_t held = (static_cast<size_t>(mask.GetHeight()) / height + 2) * width * 3 * sizeof(float);
    if (held > (48u << 20)) return false;
    if (mask.GetWidth() != width || mask.GetHeight() != height)
        mask.Resample(width, height, CxImage::IM_BOX);
    if (mask.IsEmpty() || mask.GetWidth() != width || mask.GetHeight() != height)
        Finding("a loaded mask does not fit its panel", "");
    if (mask.GetBpp() != 8) mask.ToGray();
    if (mask.GetBpp() != 8) Finding("a fitted mask is not grey", "");
    if (flags & 1) mask.FlipVertical();

    xImage panel;
    panel.Create(width, height, 8);
    if (panel.IsEmpty()) Finding("set-up", "cannot make the panel");
    const unsigned char fill = (flags & 2) ? 255 : 128;
    for (unsigned y = 0; y < height; ++y) memset(panel.GetScanLine(static_cast<int>(y)), fill, width);
    const int radius = (flags >> 2) % 4;  // the ribbons use 0; the overlay cut-outs grow by a radius
    if (!panel.CombiMask(&mask, MASK_VALID_BLACK, radius, 0)) Finding("a fitted mask does not combine", "");
    // Only the mask's black keeps the fill; nothing else is invented.
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* row = panel.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x)
            if (row[x] != 0 && row[x] != fill) Finding("a masked panel holds a new value", "");
    }
    return true;
}

std::string RunDecoder(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const decoder::Variant variants[] = {decoder::Variant::Base, decoder::Variant::Heron,
                                         decoder::Variant::Auto};
    const decoder::Variant variant = variants[in.Byte() % 3];
    const uint8_t flags = in.Byte();
    decoder::DecodeOptions options;
    const int widths[] = {0, 648, 656, 8};
    options.rwWidth = widths[flags & 3];
    options.checkSequence = (flags & 4) != 0;
    options.firstSequence = (flags & 8) ? in.Byte() : -1;
    options.decompress = (flags & 16) == 0;
    options.keepPanels = (flags & 32) == 0;

    std::vector<decoder::DecodedCommand> cmds;
    std::string err;
    size_t errOffset = 0;
    const bool ok = decoder::DecodeStream(in.p, in.left, variant, options, &cmds, &err, &errOffset);
    if (!ok && errOffset > in.left) Finding("error offset past the end", err);
    size_t used = 0;
    for (const auto& cmd : cmds) {
        if (cmd.offset != used) Finding("commands do not follow one another", decoder::FormatCommand(cmd));
        used += cmd.size;
        if (!cmd.pixels.empty() && cmd.pixels.size() != cmd.panel.rowBytes * cmd.panel.height)
            Finding("panel pixels do not fill the panel", decoder::FormatCommand(cmd));
        (void)decoder::FormatCommand(cmd);
    }
    if (used > in.left || (ok && used != in.left)) Finding("decoded bytes do not add up", err);
    (void)decoder::Summarize(cmds);
    (void)decoder::ToJson(cmds);
    (void)decoder::PanelNames(cmds);
    if (!ok && err.empty()) Finding("a refused stream without a reason", "");
    return err;
}

std::vector<uint8_t> FilterInput(int modelIndex, bool duplex, int ribbon,
                                 const std::vector<std::pair<int, int>>& options,
                                 const std::vector<uint8_t>& raster,
                                 const std::vector<std::vector<uint8_t>>* replies) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(modelIndex));
    out.push_back(static_cast<uint8_t>((duplex ? 1 : 0) | (replies ? 2 : 0)));
    out.push_back(static_cast<uint8_t>(ribbon));
    out.push_back(static_cast<uint8_t>(options.size()));
    for (const auto& [keyword, value] : options) {
        out.push_back(static_cast<uint8_t>(keyword));
        out.push_back(static_cast<uint8_t>(value));
    }
    if (replies) {
        out.push_back(static_cast<uint8_t>(replies->size()));
        for (const auto& r : *replies) {
            out.push_back(static_cast<uint8_t>(r.size()));
            out.insert(out.end(), r.begin(), r.end());
        }
    }
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

}  // namespace fuzz
