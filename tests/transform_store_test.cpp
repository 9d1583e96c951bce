// The cache of built colour transforms: what it gives back must transform
// every colour exactly as the transform Little CMS builds; damaged, stale or
// half-written entries are never used; the folder stays bounded.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Image/TransformStore.h"
#include "support/Fixtures.h"
#include "support/Profiles.h"

namespace {

using fixtures::SrgbProfile;
using fixtures::TableProfile;
using transform_store::Found;
using Bytes = std::vector<unsigned char>;

struct TransformDeleter {
    void operator()(void* h) const { cmsDeleteTransform(h); }
};
using TransformPtr = std::unique_ptr<void, TransformDeleter>;
using ProfilePtr = std::unique_ptr<void, decltype(&cmsCloseProfile)>;

TransformPtr Build(const transform_store::Key& key) {
    ProfilePtr in(cmsOpenProfileFromMem(key.in.data(), static_cast<cmsUInt32Number>(key.in.size())),
                  &cmsCloseProfile);
    ProfilePtr out(cmsOpenProfileFromMem(key.out.data(), static_cast<cmsUInt32Number>(key.out.size())),
                   &cmsCloseProfile);
    return TransformPtr(cmsCreateTransform(in.get(), key.inFormat, out.get(), key.outFormat, key.intent, key.flags));
}

// Every one of the 2^24 colours, a slice at a time; the index of the first
// colour that differs, or -1.
long FirstDifference(cmsHTRANSFORM a, cmsHTRANSFORM b) {
    constexpr size_t kSlice = 1u << 20;
    Bytes in(3 * kSlice), outA(in.size()), outB(in.size());
    for (size_t base = 0; base < (1u << 24); base += kSlice) {
        for (size_t i = 0; i < kSlice; ++i) {
            const size_t c = base + i;
            in[3 * i] = static_cast<unsigned char>(c);
            in[3 * i + 1] = static_cast<unsigned char>(c >> 8);
            in[3 * i + 2] = static_cast<unsigned char>(c >> 16);
        }
        cmsDoTransform(a, in.data(), outA.data(), kSlice);
        cmsDoTransform(b, in.data(), outB.data(), kSlice);
        for (size_t i = 0; i < in.size(); ++i)
            if (outA[i] != outB[i]) return static_cast<long>(base + i / 3);
    }
    return -1;
}

class TransformStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_srgb = new Bytes(SrgbProfile());
        s_table = new Bytes(TableProfile());
    }
    static void TearDownTestSuite() {
        delete s_srgb;
        delete s_table;
    }
    transform_store::Key TableKey() const { return {*s_srgb, *s_table, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, 0}; }
    // An entry written for the table profile, and the transform it came from.
    TransformPtr Stored(const std::string& folder) {
        TransformPtr built = Build(TableKey());
        EXPECT_TRUE(built);
        EXPECT_TRUE(transform_store::Save(folder, TableKey(), built.get()));
        return built;
    }
    static Bytes* s_srgb;
    static Bytes* s_table;
    fixtures::TempDir dir;
};
Bytes* TransformStoreTest::s_srgb = nullptr;
Bytes* TransformStoreTest::s_table = nullptr;

// The table: a job with no cache folder, with one it cannot write, the first
// job with a folder (it builds and writes) and a later one (it reads).
struct CacheCase {
    const char* name;
    const char* folder;  // "" none, "-" one that cannot be written, else below the temp folder
    bool writtenBefore;
    Found expected;
};
const CacheCase kCacheCases[] = {
    {"NoFolder", "", false, Found::kNone},
    {"UnwritableFolder", "-", false, Found::kNone},
    {"FirstJob", "cache", false, Found::kNone},
    {"LaterJob", "cache", true, Found::kTransform},
};

class CacheTable : public TransformStoreTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheTable, TransformsEveryColourAsTheBuiltOne) {
    const CacheCase& c = GetParam();
    const std::string name = c.folder;
    const std::string folder = name.empty() ? "" : name == "-" ? dir.file("missing/cache") : dir.file(name);
    if (name == "cache") {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    TransformPtr reference = Build(TableKey());
    if (c.writtenBefore) Stored(folder);

    cmsHTRANSFORM kept = nullptr;
    ASSERT_EQ(transform_store::Load(folder, TableKey(), kept), c.expected);
    TransformPtr used(kept);
    if (!used) {
        used = Build(TableKey());
        EXPECT_EQ(transform_store::Save(folder, TableKey(), used.get()), name == "cache");
    }
    EXPECT_EQ(FirstDifference(reference.get(), used.get()), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, CacheTable, ::testing::ValuesIn(kCacheCases),
                         [](const ::testing::TestParamInfo<CacheCase>& i) { return std::string(i.param.name); });

// An entry whose bytes were changed anywhere, cut short, or written for other
// profile bytes under the same name is never used, and the next save mends it.
struct Damage {
    const char* name;
    long offset;  // from the start, or from the end when negative
    bool truncate;
};
const Damage kDamages[] = {
    {"HeaderByte", 9, false},        // the library version it was built with
    {"ProfileByte", 60, false},      // a byte of the input profile
    {"LinkByte", -5000, false},      // a byte of the kept tables
    {"Checksum", -1, false},
    {"CutShort", -100000, true},
};

class DamagedEntry : public TransformStoreTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedEntry, IsRebuiltNotUsed) {
    Stored(dir.path());
    const std::string path = transform_store::EntryPath(dir.path(), TableKey());
    std::string bytes = fixtures::ReadFile(path);
    ASSERT_GT(bytes.size(), 200000u);
    const Damage& d = GetParam();
    const size_t at = d.offset >= 0 ? static_cast<size_t>(d.offset) : bytes.size() - static_cast<size_t>(-d.offset);
    if (d.truncate)
        bytes.resize(at);
    else
        bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    ASSERT_TRUE(fixtures::WriteFile(path, bytes));

    cmsHTRANSFORM kept = nullptr;
    EXPECT_EQ(transform_store::Load(dir.path(), TableKey(), kept), Found::kNone);
    EXPECT_EQ(kept, nullptr);
    Stored(dir.path());
    EXPECT_EQ(transform_store::Load(dir.path(), TableKey(), kept), Found::kTransform);
    TransformPtr owned(kept);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedEntry, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

TEST_F(TransformStoreTest, TransformThatCannotBeKeptIsMarkedAndBuiltEachTime) {
    const Bytes odd = TableProfile(1.1, false);
    const transform_store::Key key{*s_srgb, odd, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, 0};
    TransformPtr built = Build(key);
    ASSERT_TRUE(transform_store::Save(dir.path(), key, built.get()));
    cmsHTRANSFORM kept = nullptr;
    EXPECT_EQ(transform_store::Load(dir.path(), key, kept), Found::kNotKept);
    EXPECT_EQ(kept, nullptr);
}

TEST_F(TransformStoreTest, EntryForOtherProfileBytesIsNotUsed) {
    Stored(dir.path());
    Bytes otherTable = *s_table;
    otherTable[otherTable.size() - 7] ^= 1;  // a byte of the colour table
    const transform_store::Key other{*s_srgb, otherTable, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, 0};
    // Even under the other profile's name the entry must not answer for it.
    ASSERT_EQ(std::rename(transform_store::EntryPath(dir.path(), TableKey()).c_str(),
                          transform_store::EntryPath(dir.path(), other).c_str()),
              0);
    cmsHTRANSFORM kept = nullptr;
    EXPECT_EQ(transform_store::Load(dir.path(), other, kept), Found::kNone);
}

// Readers see the entry before or after a write, never a part of one.
TEST_F(TransformStoreTest, ConcurrentWriterNeverExposesAHalfWrittenEntry) {
    TransformPtr built = Stored(dir.path());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 15; ++i) transform_store::Save(dir.path(), TableKey(), built.get());
        done = true;
    });
    int reads = 0, misses = 0;
    while (!done || reads < 20) {
        cmsHTRANSFORM kept = nullptr;
        if (transform_store::Load(dir.path(), TableKey(), kept) != Found::kTransform) ++misses;
        TransformPtr owned(kept);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(misses, 0) << "of " << reads << " reads";
}

TEST_F(TransformStoreTest, FolderStaysBounded) {
    TransformPtr built = Build(TableKey());
    // Keys that differ in a setting each get an entry of their own.
    for (uint32_t i = 0; i < transform_store::kMaxEntries + 4; ++i) {
        const transform_store::Key key{*s_srgb, *s_table, TYPE_BGR_8, TYPE_BGR_8, INTENT_PERCEPTUAL, i << 20};
        ASSERT_TRUE(transform_store::Save(dir.path(), key, built.get()));
    }
    const auto files = std::filesystem::directory_iterator(dir.path());
    EXPECT_EQ(static_cast<size_t>(std::distance(begin(files), end(files))), transform_store::kMaxEntries);
}

}  // namespace
