// The colour profiles the build makes for every configuration folder: the
// filter's transform from "sRGB.icc" to the neutral "cms.icc" (8-bit BGR,
// perceptual, no flags) must leave colours as they are.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile OpenBuilt(const char* name) {
    std::string path = std::string(VORTAN_BUILD_DIR) + "/ppd/icc/" + name;
    Profile p(cmsOpenProfileFromFile(path.c_str(), "r"));
    EXPECT_NE(p, nullptr) << path;
    return p;
}

TEST(Profiles, NeutralProfileIsATableBasedRgbOutputProfile) {
    Profile cms = OpenBuilt("cms.icc");
    ASSERT_NE(cms, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(cms.get()), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(cms.get()), cmsSigRgbData);
    EXPECT_TRUE(cmsIsCLUT(cms.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
}

TEST(Profiles, FilterTransformKeepsColours) {
    Profile srgb = OpenBuilt("sRGB.icc");
    Profile cms = OpenBuilt("cms.icc");
    ASSERT_TRUE(srgb && cms);
    Transform t(
        cmsCreateTransform(srgb.get(), TYPE_BGR_8, cms.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0));
    ASSERT_NE(t, nullptr);

    // A coarse cube plus every dark level, where a lifted black would show.
    std::vector<uint8_t> in;
    for (int b = 0; b < 256; b += 15)
        for (int g = 0; g < 256; g += 15)
            for (int r = 0; r < 256; r += 15)
                in.insert(in.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
    for (int v = 0; v < 32; ++v)
        in.insert(in.end(), {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v), 0, 0});
    std::vector<uint8_t> out(in.size());
    cmsDoTransform(t.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));

    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        int d = std::abs(in[i] - out[i]);
        if (d > worst) worst = d, at = i / 3 * 3;
    }
    EXPECT_LE(worst, 1) << "BGR " << int(in[at]) << "," << int(in[at + 1]) << "," << int(in[at + 2])
                        << " became " << int(out[at]) << "," << int(out[at + 1]) << ","
                        << int(out[at + 2]);
}

}  // namespace
