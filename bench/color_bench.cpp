// Speed of the colour page operations at card sizes: sharpening, the ICC
// transform (against bare Little CMS calls on the same pixels), black and
// colour separation, error diffusion and ordered dithering.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/ximage.h"

namespace {

// The two card sizes: 300 dpi and 600 dpi pages.
const unsigned kSizes[2][2] = {{656, 1016}, {1324, 2112}};

// Photo-like 24-bit content: smooth gradients, soft shapes, fine noise and a
// few hard edges, as a scanned or rendered card picture has.
void Paint(xImage& img) {
    const unsigned w = img.GetWidth(), h = img.GetHeight();
    uint32_t seed = 12345;
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = img.GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 24) % 13) - 6;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            const double blob = 60.0 * std::sin(fx * 9.0 + std::cos(fy * 7.0)) * std::cos(fy * 5.0);
            const bool text = (y / 24) % 9 == 3 && (x / 10) % 3 != 0 && x > w / 2;
            int c[3] = {static_cast<int>(200 * fy + blob), static_cast<int>(120 + 90 * fx - blob),
                        static_cast<int>(230 - 150 * fx * fy + blob / 2)};
            for (int k = 0; k < 3; ++k) {
                int v = text ? 10 : c[k] + noise;
                row[3 * x + k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

xImage& Page(int size) {
    static xImage pages[2];
    xImage& p = pages[size];
    if (p.IsEmpty()) {
        p.Create(kSizes[size][0], kSizes[size][1], 24);
        Paint(p);
    }
    return p;
}

void Restore(xImage& dst, const xImage& src) { src.CopyTo(&dst, true); }

// ---- profiles made by Little CMS ----

using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TransformPtr = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

// Lab to a printer-like RGB: sRGB with darker mid-tones.
cmsInt32Number SampleLabToRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsDoTransform(cargo, in, out, 1);
    for (int k = 0; k < 3; ++k) out[k] = static_cast<cmsUInt16Number>(65535.0 * std::pow(out[k] / 65535.0, 1.15));
    return TRUE;
}
cmsInt32Number SampleRgbToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsUInt16Number rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<cmsUInt16Number>(65535.0 * std::pow(in[k] / 65535.0, 1.0 / 1.15));
    cmsDoTransform(cargo, rgb, out, 1);
    return TRUE;
}

cmsPipeline* ClutPipeline(cmsSAMPLER16 sampler, cmsHTRANSFORM xf) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, sampler, xf, 0);
    // The ICC table types want curve sets around the table; these are identities.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    return lut;
}

// An output profile whose conversions are 17-point colour tables, as a
// printer's measured profile has.
ProfilePtr LutProfile() {
    ProfilePtr srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    ProfilePtr lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
    TransformPtr toRgb(cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0),
                       &cmsDeleteTransform);
    TransformPtr toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16, INTENT_PERCEPTUAL, 0),
                       &cmsDeleteTransform);
    ProfilePtr p(cmsCreateProfilePlaceholder(nullptr), &cmsCloseProfile);
    cmsSetProfileVersion(p.get(), 4.3);
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    cmsSetColorSpace(p.get(), cmsSigRgbData);
    cmsSetPCS(p.get(), cmsSigLabData);
    cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* b2a = ClutPipeline(SampleLabToRgb, toRgb.get());
    cmsPipeline* a2b = ClutPipeline(SampleRgbToLab, toLab.get());
    cmsWriteTag(p.get(), cmsSigBToA0Tag, b2a);
    cmsWriteTag(p.get(), cmsSigAToB0Tag, a2b);
    cmsPipelineFree(b2a);
    cmsPipelineFree(a2b);
    return p;
}

// A wide-gamut matrix-shaper profile (Adobe RGB primaries, gamma 2.2).
ProfilePtr WideProfile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    ProfilePtr p(cmsCreateRGBProfile(&white, &primaries, curves), &cmsCloseProfile);
    cmsFreeToneCurve(gamma);
    return p;
}

struct Profiles {
    std::string dir, srgb, lut, wide;
    Profiles() {
        char tmpl[] = "/tmp/vortan_bench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        srgb = dir + "/sRGB.icc";
        lut = dir + "/cms.icc";
        wide = dir + "/wide.icc";
        ProfilePtr s(cmsCreate_sRGBProfile(), &cmsCloseProfile);
        cmsSaveProfileToFile(s.get(), srgb.c_str());
        cmsSaveProfileToFile(LutProfile().get(), lut.c_str());
        cmsSaveProfileToFile(WideProfile().get(), wide.c_str());
    }
    ~Profiles() {
        for (const std::string& f : {srgb, lut, wide}) unlink(f.c_str());
        rmdir(dir.c_str());
    }
    const std::string& Out(int kind) const { return kind ? wide : lut; }
};

const Profiles& TheProfiles() {
    static Profiles p;
    return p;
}

void SetLabel(benchmark::State& state, int size, const char* extra = nullptr) {
    std::string label = std::to_string(kSizes[size][0]) + "x" + std::to_string(kSizes[size][1]);
    if (extra) label += std::string(" ") + extra;
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations() * kSizes[size][0] * kSizes[size][1]);
}

// ---- benchmarks; argument 0 is the size index ----

void BM_UnsharpMask(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    xImage img;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, Page(size));
        state.ResumeTiming();
        img.UnsharpMask(5.0f, 0.5f, 0);
    }
    SetLabel(state, size);
}
BENCHMARK(BM_UnsharpMask)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argument 1: output profile, 0 colour-table (printer-like), 1 matrix-shaper.
void BM_ColorTransform(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Profiles& p = TheProfiles();
    const std::string& out = p.Out(static_cast<int>(state.range(1)));
    xImage img;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, Page(size));
        state.ResumeTiming();
        if (!img.ColorTransform(p.srgb.c_str(), out.c_str())) state.SkipWithError("ColorTransform failed");
    }
    SetLabel(state, size, state.range(1) ? "matrix-shaper" : "colour table");
}
BENCHMARK(BM_ColorTransform)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// ColorTransform keeps its transform and the colours it has met from call to
// call, so BM_ColorTransform above, which repeats one page, finds most
// colours already known. Here every pass gets colours not met before (each
// byte moved by an amount that changes per pass), as the next page of a job
// with other pictures would: the cost of a page with a kept transform.
void BM_ColorTransformNewColours(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Profiles& p = TheProfiles();
    const std::string& out = p.Out(static_cast<int>(state.range(1)));
    xImage img;
    unsigned pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, Page(size));
        const unsigned char shift = static_cast<unsigned char>(17 + 31 * (++pass % 7));
        for (unsigned y = 0; y < img.GetHeight(); ++y) {
            unsigned char* row = img.GetScanLine(static_cast<int>(y));
            for (unsigned i = 0; i < img.GetWidth() * 3; ++i) row[i] = static_cast<unsigned char>(row[i] + shift);
        }
        state.ResumeTiming();
        if (!img.ColorTransform(p.srgb.c_str(), out.c_str())) state.SkipWithError("ColorTransform failed");
    }
    SetLabel(state, size, state.range(1) ? "matrix-shaper" : "colour table");
}
BENCHMARK(BM_ColorTransformNewColours)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same pixels through bare cmsDoTransform, one call per row, with the
// transform made once outside the timing.
void BM_BareCmsDoTransform(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Profiles& p = TheProfiles();
    ProfilePtr in(cmsOpenProfileFromFile(p.srgb.c_str(), "r"), &cmsCloseProfile);
    ProfilePtr out(cmsOpenProfileFromFile(p.Out(static_cast<int>(state.range(1))).c_str(), "r"), &cmsCloseProfile);
    TransformPtr xf(cmsCreateTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0),
                    &cmsDeleteTransform);
    if (!xf) {
        state.SkipWithError("cmsCreateTransform failed");
        return;
    }
    xImage img;
    Restore(img, Page(size));
    std::vector<unsigned char> dst(img.GetDataSize());
    for (auto _ : state) {
        for (unsigned y = 0; y < img.GetHeight(); ++y)
            cmsDoTransform(xf.get(), img.GetScanLine(static_cast<int>(y)), &dst[y * img.GetPitch()], img.GetWidth());
        benchmark::DoNotOptimize(dst.data());
    }
    SetLabel(state, size, state.range(1) ? "matrix-shaper" : "colour table");
}
BENCHMARK(BM_BareCmsDoTransform)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The bare calls with the profiles opened and the transform made on every
// pass, as ColorTransform does: its own overhead shows against this.
void BM_BareCmsWithSetup(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const Profiles& p = TheProfiles();
    const std::string& outPath = p.Out(static_cast<int>(state.range(1)));
    xImage img;
    Restore(img, Page(size));
    std::vector<unsigned char> dst(img.GetDataSize());
    for (auto _ : state) {
        ProfilePtr in(cmsOpenProfileFromFile(p.srgb.c_str(), "r"), &cmsCloseProfile);
        ProfilePtr out(cmsOpenProfileFromFile(outPath.c_str(), "r"), &cmsCloseProfile);
        TransformPtr xf(cmsCreateTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0),
                        &cmsDeleteTransform);
        if (!xf) {
            state.SkipWithError("cmsCreateTransform failed");
            break;
        }
        for (unsigned y = 0; y < img.GetHeight(); ++y)
            cmsDoTransform(xf.get(), img.GetScanLine(static_cast<int>(y)), &dst[y * img.GetPitch()], img.GetWidth());
        benchmark::DoNotOptimize(dst.data());
    }
    SetLabel(state, size, state.range(1) ? "matrix-shaper" : "colour table");
}
BENCHMARK(BM_BareCmsWithSetup)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// What opening the two profiles and making the transform costs on its own.
void BM_BareCmsSetup(benchmark::State& state) {
    const Profiles& p = TheProfiles();
    const std::string& outPath = p.Out(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ProfilePtr in(cmsOpenProfileFromFile(p.srgb.c_str(), "r"), &cmsCloseProfile);
        ProfilePtr out(cmsOpenProfileFromFile(outPath.c_str(), "r"), &cmsCloseProfile);
        TransformPtr xf(cmsCreateTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0),
                        &cmsDeleteTransform);
        benchmark::DoNotOptimize(xf.get());
    }
    state.SetLabel(state.range(0) ? "matrix-shaper" : "colour table");
}
BENCHMARK(BM_BareCmsSetup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Black extraction under a black-validity mask, then the colour planes.
void BM_ExtractBlackYMC(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const unsigned w = kSizes[size][0], h = kSizes[size][1];
    xImage mask;
    mask.Create(w, h, 8);  // all black: black may be taken everywhere but a frame
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (x < 20 || y < 20) mask.GetScanLine(static_cast<int>(y))[x] = 255;
    xImage img, black, yellow, magenta, cyan;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, Page(size));
        state.ResumeTiming();
        img.ExtractBlack(&mask, &black, 25, 25, 25);
        img.ExtractYMC(&yellow, &magenta, &cyan);
    }
    SetLabel(state, size);
}
BENCHMARK(BM_ExtractBlackYMC)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Argument 1: 0 starts from the 24-bit page (gray conversion included),
// 1 from its 8-bit gray version (error diffusion alone).
void BM_DitherErrorDiffusion(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    xImage source;
    Restore(source, Page(size));
    if (state.range(1)) source.ToGray();
    xImage img;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, source);
        state.ResumeTiming();
        img.Dither(0);
    }
    SetLabel(state, size, state.range(1) ? "from gray" : "from colour");
}
BENCHMARK(BM_DitherErrorDiffusion)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Argument 1: the matrix number; the page is gray already, as the
// monochrome panels are.
void BM_OrderDitherByte(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    xImage gray;
    Restore(gray, Page(size));
    gray.ToGray();
    xImage img;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(img, gray);
        state.ResumeTiming();
        img.OrderDitherByte(static_cast<int>(state.range(1)));
    }
    SetLabel(state, size, ("matrix " + std::to_string(state.range(1))).c_str());
}
BENCHMARK(BM_OrderDitherByte)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace
