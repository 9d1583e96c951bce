/*
 * Builds ICC profiles in memory with Little CMS and returns them as file bytes. TableProfile
 * assembles an RGB output profile with a Lab PCS and only a B2A0 pipeline: a curve stage, a
 * 17-point colour table and another curve stage. The table is sampled through a Lab-to-sRGB
 * transform whose result is then darkened.
 */
#include "support/Profiles.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

namespace fixtures {
namespace {

using Bytes = std::vector<unsigned char>;
using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TransformPtr = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

// The first call passes no buffer and only reports the size; the second fills a buffer of that
// size.
Bytes Save(cmsHPROFILE p) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(p, b.data(), &n);
    return b;
}

// Carries the transform and gamma through the sampler's void pointer.
struct Darken {
    cmsHTRANSFORM toRgb;
    double gamma;
};

// Called once per table node with a Lab input, it returns a darkened RGB output. For gamma 1.1,
// channel 2 uses exponent 1.3, so 0.5 becomes about 0.406, roughly 26600 of 65535.
cmsInt32Number DarkRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void* data) {
    const auto* d = static_cast<const Darken*>(data);
    cmsDoTransform(d->toRgb, in, out, 1);
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<cmsUInt16Number>(65535.0 * std::pow(out[k] / 65535.0, d->gamma + 0.1 * k));
    return TRUE;
}

}  // namespace

Bytes TableProfile(double gamma, bool deviceCurves) {
    ProfilePtr srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    ProfilePtr lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
    TransformPtr toRgb(
        cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0),
        &cmsDeleteTransform);
    ProfilePtr p(cmsCreateProfilePlaceholder(nullptr), &cmsCloseProfile);
    cmsSetProfileVersion(p.get(), 4.3);
    cmsSetDeviceClass(p.get(), cmsSigOutputClass);
    cmsSetColorSpace(p.get(), cmsSigRgbData);
    cmsSetPCS(p.get(), cmsSigLabData);
    cmsWriteTag(p.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 3);
    // 17 grid points per input axis, with three inputs and three outputs.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    Darken d{toRgb.get(), gamma};
    cmsStageSampleCLut16bit(clut, DarkRgb, &d, 0);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // The curves go on the PCS side only when deviceCurves is false; a null curve array gives
    // identity curves.
    cmsPipelineInsertStage(b2a, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 3, deviceCurves ? nullptr : curves));
    cmsPipelineInsertStage(b2a, cmsAT_END, clut);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, deviceCurves ? curves : nullptr));
    // Each stage holds its own copy of the curves, so the shared curve is freed once here.
    cmsFreeToneCurve(curve);
    cmsWriteTag(p.get(), cmsSigBToA0Tag, b2a);
    // The tag write stores its own copy of the pipeline, so b2a is freed after it.
    cmsPipelineFree(b2a);
    return Save(p.get());
}

Bytes SrgbProfile() {
    ProfilePtr p(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    return Save(p.get());
}

}  // namespace fixtures
