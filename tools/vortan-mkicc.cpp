// Writes the two colour profiles every model's configuration folder starts with:
//   "sRGB.icc"  the colour space of the pages CUPS hands the filter;
//   "cms.icc"   a neutral RGB output profile in table form (curves, matrix and
//               colour lookup tables, as a measured printer profile has them)
//               that maps sRGB onto itself, so the colour transform leaves
//               colours as they are until it is replaced by a profile made for
//               the printer and its ribbon.
// Both are version 2 profiles: with the perceptual intent the filter uses,
// Little CMS forces black point compensation on version 4 profiles, which would
// lift black on its way through the neutral profile.
//
// usage: vortan-mkicc <output folder>
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct PipelineDeleter {
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
struct MluDeleter {
    void operator()(cmsMLU* m) const { cmsMLUfree(m); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Pipeline = std::unique_ptr<cmsPipeline, PipelineDeleter>;
using Mlu = std::unique_ptr<cmsMLU, MluDeleter>;
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// Every table holds this many entries: the version 2 table writer takes the
// first curve's length for all three channels.
constexpr cmsUInt32Number kCurveEntries = 4096;
// 16-bit XYZ in a table is u1Fixed15: 0x8000 is 1.0, so a normalised value n
// in a pipeline stands for XYZ = n * kXyzScale.
constexpr double kXyzScale = 65535.0 / 32768.0;

bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    Mlu mlu(cmsMLUalloc(nullptr, 1));
    return mlu && cmsMLUsetASCII(mlu.get(), "en", "US", text) &&
           cmsWriteTag(profile, tag, mlu.get());
}

cmsUInt16Number ToWord(double v) {
    if (v <= 0.0) return 0;
    if (v >= 1.0) return 0xFFFF;
    return static_cast<cmsUInt16Number>(std::lround(v * 65535.0));
}

// The sRGB colorants (D50) as the columns of a matrix: linear RGB -> XYZ.
bool SrgbColorants(double m[3][3]) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return false;
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(srgb.get(), tags[c]));
        if (!xyz) return false;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return true;
}

bool Invert(const double m[3][3], double inv[3][3]) {
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    return true;
}

// The sRGB transfer function as a table: decode (encoded -> linear) or encode.
Curve SrgbCurve(bool encode) {
    std::vector<cmsUInt16Number> table(kCurveEntries);
    for (cmsUInt32Number i = 0; i < kCurveEntries; ++i) {
        double x = i / double(kCurveEntries - 1);
        double y = encode ? (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055)
                          : (x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4));
        table[i] = ToWord(y);
    }
    return Curve(cmsBuildTabulatedToneCurve16(nullptr, kCurveEntries, table.data()));
}

Curve IdentityCurve() {
    std::vector<cmsUInt16Number> table(kCurveEntries);
    for (cmsUInt32Number i = 0; i < kCurveEntries; ++i)
        table[i] = ToWord(i / double(kCurveEntries - 1));
    return Curve(cmsBuildTabulatedToneCurve16(nullptr, kCurveEntries, table.data()));
}

// Appends a stage; the pipeline owns it from then on, even on failure.
bool Append(cmsPipeline* lut, cmsStage* stage) {
    if (!stage) return false;
    if (cmsPipelineInsertStage(lut, cmsAT_END, stage)) return true;
    cmsStageFree(stage);
    return false;
}

cmsStage* CurveStage(const Curve& curve) {
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return cmsStageAllocToneCurves(nullptr, 3, curves);
}

// A two-node table holding a linear map exactly: node (r, g, b) in {0, 1}^3.
cmsStage* LinearTable(const double m[3][3], double scale) {
    std::vector<cmsUInt16Number> nodes;
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b)
                for (int row = 0; row < 3; ++row)
                    nodes.push_back(
                        ToWord((m[row][0] * r + m[row][1] * g + m[row][2] * b) * scale));
    return cmsStageAllocCLut16bit(nullptr, 2, 3, 3, nodes.data());
}

// Device -> PCS: decode the sRGB curve, then the colorant matrix held in a
// two-node table (its output never leaves the XYZ range).
Pipeline MakeAToB(const double rgbToXyz[3][3]) {
    Pipeline lut(cmsPipelineAlloc(nullptr, 3, 3));
    if (!lut || !Append(lut.get(), CurveStage(SrgbCurve(false))) ||
        !Append(lut.get(), LinearTable(rgbToXyz, 1.0 / kXyzScale)) ||
        !Append(lut.get(), CurveStage(IdentityCurve())))
        return nullptr;
    return lut;
}

// PCS -> device: the inverse matrix (colours outside sRGB leave it below 0 or
// above 1 and are clipped by the curves), encode the sRGB curve, an identity
// table.
Pipeline MakeBToA(const double xyzToRgb[3][3]) {
    double m[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r * 3 + c] = xyzToRgb[r][c] * kXyzScale;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Pipeline lut(cmsPipelineAlloc(nullptr, 3, 3));
    if (!lut || !Append(lut.get(), cmsStageAllocMatrix(nullptr, 3, 3, m, nullptr)) ||
        !Append(lut.get(), CurveStage(SrgbCurve(true))) ||
        !Append(lut.get(), LinearTable(identity, 1.0)) ||
        !Append(lut.get(), CurveStage(IdentityCurve())))
        return nullptr;
    return lut;
}

bool WriteNeutralProfile(const std::string& path) {
    double rgbToXyz[3][3], xyzToRgb[3][3];
    if (!SrgbColorants(rgbToXyz) || !Invert(rgbToXyz, xyzToRgb)) return false;
    Pipeline aToB = MakeAToB(rgbToXyz);
    Pipeline bToA = MakeBToA(xyzToRgb);
    if (!aToB || !bToA) return false;

    Profile profile(cmsCreateProfilePlaceholder(nullptr));
    if (!profile) return false;
    cmsHPROFILE h = profile.get();
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    bool ok = WriteText(h, cmsSigProfileDescriptionTag, "VORTAN neutral card output (sRGB)") &&
              WriteText(h, cmsSigCopyrightTag, "No copyright, use freely") &&
              cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The same tables serve every intent.
    ok = ok && cmsWriteTag(h, cmsSigAToB0Tag, aToB.get()) &&
         cmsWriteTag(h, cmsSigBToA0Tag, bToA.get()) &&
         cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) &&
         cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag) &&
         cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag) &&
         cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag);
    return ok && cmsSaveProfileToFile(h, path.c_str());
}

bool WriteSrgbProfile(const std::string& path) {
    Profile profile(cmsCreate_sRGBProfile());
    if (!profile) return false;
    cmsSetProfileVersion(profile.get(), 2.1);
    return WriteText(profile.get(), cmsSigProfileDescriptionTag, "sRGB") &&
           cmsSaveProfileToFile(profile.get(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vortan-mkicc <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!WriteSrgbProfile(dir + "/sRGB.icc")) {
        fprintf(stderr, "vortan-mkicc: cannot write %s/sRGB.icc\n", dir.c_str());
        return 1;
    }
    if (!WriteNeutralProfile(dir + "/cms.icc")) {
        fprintf(stderr, "vortan-mkicc: cannot write %s/cms.icc\n", dir.c_str());
        return 1;
    }
    return 0;
}
