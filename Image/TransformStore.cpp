#include "Image/TransformStore.h"

#include <lcms2_plugin.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace transform_store {

namespace {

// Entry layout, host byte order (the cache never leaves the machine):
//   magic[8] | lcms version, in format, out format, intent, flags (u32 each) |
//   in size, out size, link size (u64 each) | in bytes | out bytes | link bytes |
//   FNV-1a 64 of everything before it (u64)
// A link size of 0 records that the transform cannot be kept.
constexpr char kMagic[8] = {'V', 'T', 'X', 'F', 'O', 'R', 'M', '1'};
constexpr char kPrefix[] = "rastertovortan-xform-";
constexpr char kSuffix[] = ".bin";
constexpr char kTempPrefix[] = ".rastertovortan-xform-";
constexpr size_t kHeaderSize = sizeof kMagic + 5 * 4 + 3 * 8;
constexpr uint64_t kMaxEntryBytes = uint64_t{64} << 20;
// A temporary file this old was left by a writer that died.
constexpr time_t kStaleTempSeconds = 600;

struct ProfileCloser {
    void operator()(void* h) const { cmsCloseProfile(h); }
};
struct TransformDeleter {
    void operator()(void* h) const { cmsDeleteTransform(h); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// FNV-1a over 8-byte words (then the tail bytes): names entries and finds
// damage; a half-megabyte entry takes well under a millisecond.
uint64_t Fnv1a(const unsigned char* p, size_t n, uint64_t h = 0xcbf29ce484222325ULL) {
    constexpr uint64_t kPrime = 0x100000001b3ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * kPrime;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * kPrime;
    return h;
}

void Put32(std::vector<unsigned char>& b, uint32_t v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + 4);
}
void Put64(std::vector<unsigned char>& b, uint64_t v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + 8);
}
uint64_t Get64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Every setting that changes what Little CMS builds, the library's own version included.
std::vector<unsigned char> Header(const Key& key, uint64_t linkSize) {
    std::vector<unsigned char> b(kMagic, kMagic + sizeof kMagic);
    Put32(b, static_cast<uint32_t>(cmsGetEncodedCMMversion()));
    Put32(b, key.inFormat);
    Put32(b, key.outFormat);
    Put32(b, key.intent);
    Put32(b, key.flags);
    Put64(b, key.in.size());
    Put64(b, key.out.size());
    Put64(b, linkSize);
    return b;
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& data) {
    Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxEntryBytes) return false;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = read(f.fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::vector<unsigned char>& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ---- opening a kept link ----
//
// A link holds the optimized transform's stages as they were: input curves,
// a 16-bit colour table and (identity) output curves. Little CMS would
// optimize them again (resampling the table, which changes results), or
// without optimizing evaluate them through floating point, five times slower
// than the transform it was built from. The link is therefore opened in a
// context of its own whose optimization step keeps the stages and evaluates
// them with Little CMS's own curve and table interpolation, in the same order
// and on the same 16-bit values as its unoptimized evaluation.

struct LinkStages {
    cmsStage* in = nullptr;   // three curves
    cmsStage* clut = nullptr;
    cmsStage* out = nullptr;  // three curves, or none
    const cmsInterpParams* table = nullptr;  // clut's interpolation
    // The input curves at the 256 values an 8-bit pixel becomes (v * 257).
    cmsUInt16Number in8[3][256];
};

const cmsInterpParams* ClutParams(const cmsStage* clut) {
    return static_cast<const _cmsStageCLutData*>(cmsStageData(clut))->Params;
}

void FreeLinkStages(cmsContext, void* data) {
    auto* s = static_cast<LinkStages*>(data);
    if (!s) return;
    if (s->in) cmsStageFree(s->in);
    if (s->clut) cmsStageFree(s->clut);
    if (s->out) cmsStageFree(s->out);
    delete s;
}

void* DupLinkStages(cmsContext, const void* data) {
    const auto* from = static_cast<const LinkStages*>(data);
    std::unique_ptr<LinkStages> s(new LinkStages(*from));
    s->in = cmsStageDup(from->in);
    s->clut = cmsStageDup(from->clut);
    s->out = from->out ? cmsStageDup(from->out) : nullptr;
    if (!s->in || !s->clut || (from->out && !s->out)) {
        FreeLinkStages(nullptr, s.release());
        return nullptr;
    }
    s->table = ClutParams(s->clut);
    return s.release();
}

cmsToneCurve* const* Curves(const cmsStage* stage) {
    return static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage))->TheCurves;
}

void EvalLinkStages(const cmsUInt16Number input[], cmsUInt16Number output[], const void* data) {
    const auto* s = static_cast<const LinkStages*>(data);
    cmsUInt16Number abc[3], def[3];
    for (int i = 0; i < 3; ++i) {
        const unsigned v = input[i] >> 8;
        abc[i] = v * 257 == input[i] ? s->in8[i][v] : cmsEvalToneCurve16(Curves(s->in)[i], input[i]);
    }
    const cmsInterpParams* p = s->table;
    p->Interpolation.Lerp16(abc, def, p);
    if (!s->out) {
        std::memcpy(output, def, sizeof def);
        return;
    }
    cmsToneCurve* const* out = Curves(s->out);
    for (int i = 0; i < 3; ++i) output[i] = cmsEvalToneCurve16(out[i], def[i]);
}

bool IsCurves3(const cmsStage* s) {
    return s && cmsStageType(s) == cmsSigCurveSetElemType && cmsStageInputChannels(s) == 3 &&
           cmsStageOutputChannels(s) == 3;
}

// Set when the last link opened got the evaluation above; a link of any
// other shape is not used.
thread_local bool t_linkKept = false;

cmsBool KeepLinkStages(cmsPipeline** lut, cmsUInt32Number, cmsUInt32Number*, cmsUInt32Number*,
                       cmsUInt32Number*) {
    cmsStage* in = cmsPipelineGetPtrToFirstStage(*lut);
    cmsStage* clut = in ? cmsStageNext(in) : nullptr;
    cmsStage* out = clut ? cmsStageNext(clut) : nullptr;
    if (!IsCurves3(in) || !clut || cmsStageType(clut) != cmsSigCLutElemType ||
        cmsStageInputChannels(clut) != 3 || cmsStageOutputChannels(clut) != 3)
        return FALSE;
    if (static_cast<const _cmsStageCLutData*>(cmsStageData(clut))->HasFloatValues) return FALSE;
    if (out && (!IsCurves3(out) || cmsStageNext(out))) return FALSE;
    std::unique_ptr<LinkStages> s(new LinkStages());
    s->in = cmsStageDup(in);
    s->clut = cmsStageDup(clut);
    s->out = out ? cmsStageDup(out) : nullptr;
    if (!s->in || !s->clut || (out && !s->out)) {
        FreeLinkStages(nullptr, s.release());
        return FALSE;
    }
    s->table = ClutParams(s->clut);
    for (int i = 0; i < 3; ++i)
        for (int v = 0; v < 256; ++v)
            s->in8[i][v] = cmsEvalToneCurve16(Curves(s->in)[i], static_cast<cmsUInt16Number>(v * 257));
    _cmsPipelineSetOptimizationParameters(*lut, EvalLinkStages, s.release(), FreeLinkStages, DupLinkStages);
    t_linkKept = true;
    return TRUE;
}

// Lives as long as the process: transforms made in it are kept in statics
// whose destruction order is not known here, and must not outlive it.
cmsContext LinkContext() {
    static cmsPluginOptimization plugin = {
        {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr}, KeepLinkStages};
    static const cmsContext ctx = cmsCreateContext(&plugin, nullptr);
    return ctx;
}

// The transform a link stands for, or null when it cannot be opened as one.
TransformPtr OpenLink(const unsigned char* link, size_t size, const Key& key) {
    cmsContext ctx = LinkContext();
    if (!ctx) return TransformPtr();
    ProfilePtr p(cmsOpenProfileFromMemTHR(ctx, link, static_cast<cmsUInt32Number>(size)));
    if (!p || cmsGetDeviceClass(p.get()) != cmsSigLinkClass) return TransformPtr();
    t_linkKept = false;
    TransformPtr t(cmsCreateTransformTHR(ctx, p.get(), key.inFormat, nullptr, key.outFormat, key.intent,
                                         key.flags));
    if (!t_linkKept) return TransformPtr();
    return t;
}

// The colours both transforms are compared on: a lattice of every 15th level,
// the gray ramp, the ramp of each channel alone and pseudo-random colours.
std::vector<unsigned char> ProbeColours() {
    std::vector<unsigned char> c;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) c.insert(c.end(), {static_cast<unsigned char>(b),
                                                                 static_cast<unsigned char>(g),
                                                                 static_cast<unsigned char>(r)});
    for (int v = 0; v < 256; ++v) {
        const auto u = static_cast<unsigned char>(v);
        c.insert(c.end(), {u, u, u, u, 0, 0, 0, u, 0, 0, 0, u});
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1664525u + 1013904223u;
        c.insert(c.end(), {static_cast<unsigned char>(seed >> 8), static_cast<unsigned char>(seed >> 16),
                           static_cast<unsigned char>(seed >> 24)});
    }
    return c;
}

bool SameResults(cmsHTRANSFORM a, cmsHTRANSFORM b) {
    const std::vector<unsigned char> in = ProbeColours();
    std::vector<unsigned char> outA(in.size()), outB(in.size());
    const auto n = static_cast<cmsUInt32Number>(in.size() / 3);
    cmsDoTransform(a, in.data(), outA.data(), n);
    cmsDoTransform(b, in.data(), outB.data(), n);
    return outA == outB;
}

// The link of `built`, empty when it cannot stand for it exactly. Version 2
// stores the optimized curves and table as they are; version 4 has no tag
// type for that pair of stages, so Little CMS would resample them.
std::vector<unsigned char> ExactLink(cmsHTRANSFORM built, const Key& key) {
    ProfilePtr link(cmsTransform2DeviceLink(built, 3.4, 0));
    cmsUInt32Number size = 0;
    if (!link || !cmsSaveProfileToMem(link.get(), nullptr, &size) || size == 0) return {};
    std::vector<unsigned char> bytes(size);
    if (!cmsSaveProfileToMem(link.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    TransformPtr again = OpenLink(bytes.data(), bytes.size(), key);
    if (!again || !SameResults(built, again.get())) return {};
    return bytes;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Keeps at most kMaxEntries entries (the least recently used go) and removes
// temporary files of writers that died.
void Prune(const std::string& dir, const std::string& keep) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), &closedir);
    if (!d) return;
    std::vector<std::pair<time_t, std::string>> entries;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (name.rfind(kTempPrefix, 0) == 0) {
            if (lstat(path.c_str(), &st) == 0 && now - st.st_mtime > kStaleTempSeconds) unlink(path.c_str());
        } else if (name.rfind(kPrefix, 0) == 0 && EndsWith(name, kSuffix) && path != keep) {
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) entries.emplace_back(st.st_mtime, path);
        }
    }
    if (entries.size() < kMaxEntries) return;
    std::sort(entries.begin(), entries.end());
    const size_t drop = entries.size() - (kMaxEntries - 1);
    for (size_t i = 0; i < drop; ++i) unlink(entries[i].second.c_str());
}

}  // namespace

namespace {
std::string& OwnCacheDir() {
    static std::string* dir = new std::string;  // read by job threads until the process ends
    return *dir;
}
}  // namespace

std::string CacheDir() {
    const char* d = std::getenv("CUPS_CACHEDIR");
    return d && *d ? std::string(d) : OwnCacheDir();
}

bool SetOwnCacheDir(const std::string& dir) {
    OwnCacheDir().clear();
    struct stat st {};
    if (dir.empty() || (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) || stat(dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return false;
    OwnCacheDir() = dir;
    return true;
}

std::string EntryPath(const std::string& dir, const Key& key) {
    const std::vector<unsigned char> h = Header(key, 0);
    uint64_t hash = Fnv1a(h.data() + sizeof kMagic, h.size() - sizeof kMagic - 8);
    hash = Fnv1a(key.in.data(), key.in.size(), hash);
    hash = Fnv1a(key.out.data(), key.out.size(), hash);
    char name[64];
    std::snprintf(name, sizeof name, "%s%016" PRIx64 "%s", kPrefix, hash, kSuffix);
    return dir + "/" + name;
}

Found Load(const std::string& dir, const Key& key, cmsHTRANSFORM& xf) {
    xf = nullptr;
    if (dir.empty()) return Found::kNone;
    const std::string path = EntryPath(dir, key);
    std::vector<unsigned char> e;
    if (!ReadAll(path, e) || e.size() < kHeaderSize + 8) return Found::kNone;
    const size_t body = e.size() - 8;
    if (Get64(&e[body]) != Fnv1a(e.data(), body)) return Found::kNone;  // damaged
    const uint64_t linkSize = Get64(&e[kHeaderSize - 8]);
    const std::vector<unsigned char> expected = Header(key, linkSize);
    if (std::memcmp(e.data(), expected.data(), kHeaderSize) != 0) return Found::kNone;  // stale or foreign
    if (kHeaderSize + key.in.size() + key.out.size() + linkSize != body) return Found::kNone;
    const unsigned char* in = &e[kHeaderSize];
    const unsigned char* out = in + key.in.size();
    if (std::memcmp(in, key.in.data(), key.in.size()) != 0 ||
        std::memcmp(out, key.out.data(), key.out.size()) != 0)
        return Found::kNone;
    // Used now: pruning keeps the entries in use.
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    if (linkSize == 0) return Found::kNotKept;
    TransformPtr t = OpenLink(out + key.out.size(), static_cast<size_t>(linkSize), key);
    if (!t) return Found::kNone;
    xf = t.release();
    return Found::kTransform;
}

bool Save(const std::string& dir, const Key& key, cmsHTRANSFORM built) {
    if (dir.empty() || !built) return false;
    const std::vector<unsigned char> link = ExactLink(built, key);
    std::vector<unsigned char> e = Header(key, link.size());
    e.reserve(e.size() + key.in.size() + key.out.size() + link.size() + 8);
    e.insert(e.end(), key.in.begin(), key.in.end());
    e.insert(e.end(), key.out.begin(), key.out.end());
    e.insert(e.end(), link.begin(), link.end());
    Put64(e, Fnv1a(e.data(), e.size()));

    // Written under a temporary name and renamed: a reader sees the whole
    // entry or the one before it, never a part.
    std::string temp = dir + "/" + kTempPrefix + "XXXXXX";
    Fd f(mkostemp(&temp[0], O_CLOEXEC));
    if (f.fd < 0) return false;
    const bool written = WriteAll(f.fd, e);
    const bool closed = close(f.fd) == 0;
    f.fd = -1;
    const std::string path = EntryPath(dir, key);
    if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    Prune(dir, path);
    return true;
}

}  // namespace transform_store
