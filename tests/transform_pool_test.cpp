// Colour transforms kept for the whole process: the printer application runs
// each job on a thread of its own, so a transform must outlive the thread
// that built it, serve the next job from another thread, never serve two
// pages at once, and never serve a profile whose bytes changed.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Image/TransformPool.h"
#include "Image/TransformStore.h"
#include "Image/ximage.h"
#include "support/Fixtures.h"
#include "support/Profiles.h"

namespace {

using fixtures::SrgbProfile;
using fixtures::TableProfile;
using Bytes = std::vector<unsigned char>;
using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TransformPtr = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

// A page with smooth areas (colours met again) and noise (colours met once).
std::unique_ptr<xImage> Page(unsigned seed) {
    std::unique_ptr<xImage> img(new xImage);
    img->Create(97, 61, 24);
    for (unsigned y = 0; y < img->GetHeight(); ++y) {
        unsigned char* row = img->GetScanLine(static_cast<int>(y));
        for (unsigned x = 0; x < img->GetWidth(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = row + 3 * x;
            if (x < 40) {
                p[0] = static_cast<unsigned char>(x * 6);
                p[1] = static_cast<unsigned char>(y * 4);
                p[2] = 200;
            } else {
                p[0] = static_cast<unsigned char>(seed >> 8);
                p[1] = static_cast<unsigned char>(seed >> 16);
                p[2] = static_cast<unsigned char>(seed >> 24);
            }
        }
    }
    return img;
}

// The page's bytes as the transform Little CMS builds from the two profiles
// gives them, row padding zeroed.
Bytes Expected(const xImage& page, const Bytes& in, const Bytes& out) {
    ProfilePtr pin(cmsOpenProfileFromMem(in.data(), static_cast<cmsUInt32Number>(in.size())), &cmsCloseProfile);
    ProfilePtr pout(cmsOpenProfileFromMem(out.data(), static_cast<cmsUInt32Number>(out.size())), &cmsCloseProfile);
    TransformPtr xf(cmsCreateTransform(pin.get(), TYPE_BGR_8, pout.get(), TYPE_BGR_8, INTENT_PERCEPTUAL, 0),
                    &cmsDeleteTransform);
    Bytes bytes;
    const size_t rowBytes = 3 * static_cast<size_t>(page.GetWidth());
    for (unsigned y = 0; y < page.GetHeight(); ++y) {
        Bytes row(page.GetScanLine(static_cast<int>(y)), page.GetScanLine(static_cast<int>(y)) + page.GetPitch());
        cmsDoTransform(xf.get(), row.data(), row.data(), page.GetWidth());
        std::fill(row.begin() + static_cast<long>(rowBytes), row.end(), 0);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

Bytes Pixels(const xImage& img) {
    Bytes bytes;
    for (unsigned y = 0; y < img.GetHeight(); ++y)
        bytes.insert(bytes.end(), img.GetScanLine(static_cast<int>(y)),
                     img.GetScanLine(static_cast<int>(y)) + img.GetPitch());
    return bytes;
}

// One page through the pipeline's colour transform, as a job does it.
Bytes Transformed(unsigned seed, const std::string& in, const std::string& out) {
    std::unique_ptr<xImage> page = Page(seed);
    if (!page->ColorTransform(in.c_str(), out.c_str())) return Bytes();
    return Pixels(*page);
}

class TransformPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Neither CUPS's cache folder nor one of our own: every transform
        // the pool does not hold is built here.
        const char* cups = std::getenv("CUPS_CACHEDIR");
        if (cups) m_cupsCacheDir = cups;
        unsetenv("CUPS_CACHEDIR");
        transform_store::SetOwnCacheDir("");
        // Kept: a profile made again carries another creation time.
        m_srgb = SrgbProfile();
        ASSERT_TRUE(fixtures::WriteFile(In(), Str(m_srgb)));
    }
    void TearDown() override {
        transform_store::SetOwnCacheDir("");
        if (!m_cupsCacheDir.empty()) setenv("CUPS_CACHEDIR", m_cupsCacheDir.c_str(), 1);
    }
    static std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }
    std::string In() const { return m_dir.file("sRGB.icc"); }
    std::string Out() const { return m_dir.file("cms.icc"); }
    // A printer profile no other test of this process uses.
    Bytes NewOutProfile() {
        static std::atomic<int> n{0};
        const Bytes b = TableProfile(1.05 + 0.01 * n++);
        EXPECT_TRUE(fixtures::WriteFile(Out(), Str(b)));
        return b;
    }

    fixtures::TempDir m_dir;
    Bytes m_srgb;
    std::string m_cupsCacheDir;
};

// Jobs one after another, each on a thread that ends with it: the second
// finds the transform the first built, and both give the built transform's bytes.
TEST_F(TransformPoolTest, TheNextJobOnAnotherThreadFindsTheTransform) {
    const Bytes out = NewOutProfile();
    const Bytes expected = Expected(*Page(1), m_srgb, out);
    const TransformPoolCounts before = TransformPoolUse();
    Bytes first, second;
    std::thread([&] { first = Transformed(1, In(), Out()); }).join();
    const TransformPoolCounts afterFirst = TransformPoolUse();
    std::thread([&] { second = Transformed(1, In(), Out()); }).join();
    const TransformPoolCounts afterSecond = TransformPoolUse();

    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(afterFirst.made, before.made + 1);
    EXPECT_EQ(afterFirst.found, before.found);
    EXPECT_EQ(afterSecond.made, afterFirst.made);
    EXPECT_EQ(afterSecond.found, afterFirst.found + 1);
}

// Jobs printed at once: no transform (nor its colour memory) serves two
// pages at the same time, every page gets the built transform's bytes, and
// the transforms made are kept for the next jobs.
TEST_F(TransformPoolTest, ConcurrentJobsGetIdenticalCorrectPages) {
    const Bytes out = NewOutProfile();
    constexpr int kThreads = 4, kPages = 3;
    std::vector<Bytes> expected;
    for (int p = 0; p < kPages; ++p) expected.push_back(Expected(*Page(10 + p), m_srgb, out));
    const TransformPoolCounts before = TransformPoolUse();

    std::mutex lock;
    std::condition_variable go;
    int ready = 0;
    std::vector<std::vector<Bytes>> got(kThreads);
    std::vector<std::thread> jobs;
    for (int t = 0; t < kThreads; ++t) {
        jobs.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> l(lock);
                ++ready;
                go.notify_all();
                go.wait(l, [&] { return ready == kThreads; });
            }
            for (int p = 0; p < kPages; ++p) got[t].push_back(Transformed(10 + p, In(), Out()));
        });
    }
    for (std::thread& j : jobs) j.join();
    const TransformPoolCounts after = TransformPoolUse();

    for (int t = 0; t < kThreads; ++t)
        for (int p = 0; p < kPages; ++p) EXPECT_EQ(got[t][p], expected[p]) << "job " << t << ", page " << p;
    const uint64_t made = after.made - before.made;
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, static_cast<uint64_t>(kThreads));
    EXPECT_EQ(made + after.found - before.found, static_cast<uint64_t>(kThreads * kPages));
    EXPECT_GE(after.idle, 1u);
    EXPECT_LE(after.idle, kMaxKeptTransforms);

    // A job after them finds one of them.
    Bytes next;
    std::thread([&] { next = Transformed(10, In(), Out()); }).join();
    EXPECT_EQ(next, expected[0]);
    EXPECT_EQ(TransformPoolUse().made, after.made);
}

// A profile file changed between jobs is read again: the transform kept for
// its old bytes is not used. However many profiles come and go, the pool
// stays bounded.
TEST_F(TransformPoolTest, ChangedProfilesAreNotServedAndThePoolStaysBounded) {
    for (size_t i = 0; i < kMaxKeptTransforms + 2; ++i) {
        const Bytes out = NewOutProfile();
        const TransformPoolCounts before = TransformPoolUse();
        EXPECT_EQ(Transformed(3, In(), Out()), Expected(*Page(3), m_srgb, out)) << "profile " << i;
        EXPECT_EQ(TransformPoolUse().made, before.made + 1) << "profile " << i;
        EXPECT_LE(TransformPoolUse().idle, kMaxKeptTransforms);
    }
}

// The printer application keeps built transforms in a folder of its own, so
// the first job after a restart loads them.
TEST_F(TransformPoolTest, OwnCacheFolderIsMadeAndFilled) {
    const std::string folder = m_dir.file("state.transforms");
    ASSERT_TRUE(transform_store::SetOwnCacheDir(folder));
    EXPECT_EQ(transform_store::CacheDir(), folder);
    const Bytes out = NewOutProfile();
    std::thread([&] { EXPECT_EQ(Transformed(4, In(), Out()), Expected(*Page(4), m_srgb, out)); }).join();
    const transform_store::Key key{m_srgb, out, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, 0};
    EXPECT_TRUE(std::filesystem::is_regular_file(transform_store::EntryPath(folder, key)));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // CUPS's folder, when there is one, comes first.
    setenv("CUPS_CACHEDIR", m_dir.path().c_str(), 1);
    EXPECT_EQ(transform_store::CacheDir(), m_dir.path());
    unsetenv("CUPS_CACHEDIR");
    EXPECT_FALSE(transform_store::SetOwnCacheDir(m_dir.file("sRGB.icc")));  // a file, not a folder
    EXPECT_EQ(transform_store::CacheDir(), "");
}

}  // namespace
