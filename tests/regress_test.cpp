// Inputs the fuzzers found, replayed through the same target bodies
// (fuzz/FuzzTargets.h); each row says what the input must now give.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "support/Fixtures.h"

namespace {

enum class Target { Filter, Bitmap, Decoder };

struct RegressCase {
    const char* file;  // below tests/regress/
    Target target;
    // Filter: the exit status; bitmap: 1 when it loads; decoder: 1 when it decodes.
    int result;
    // Filter: among the error lines, or empty for none at all; decoder: in the error.
    const char* text;
};

void PrintTo(const RegressCase& c, std::ostream* os) { *os << c.file; }

const RegressCase kRegress[] = {
    // 39 bytes of LZO data claiming a 65526 x 65527 panel made the decoder
    // allocate 4 GB for it before decompressing.
    {"decoder/huge-compressed-panel", Target::Decoder, 0, "bytes of LZO data cannot make"},
    // A page header with Duplex = 16: logging the header loaded the field
    // through its enumeration type, undefined for a value outside it.
    {"filter/header-enum-out-of-range", Target::Filter, 0, ""},
    // After a good page, a compressed stream's next header claims rows of
    // 2.4 GB; libcups reserves such a row buffer itself and refuses the
    // header, which must fail the job rather than end it as complete.
    {"filter/compressed-stream-huge-line", Target::Filter, 1,
     "ERROR: Page 2: the raster stream is damaged, its page header cannot be read"},
};

std::string RegressDir() { return std::string(VORTAN_SOURCE_DIR) + "/tests/regress/"; }

class Regress : public ::testing::TestWithParam<RegressCase> {};

TEST_P(Regress, InputGivesItsResult) {
    const RegressCase& c = GetParam();
    const std::string bytes = fixtures::ReadFile(RegressDir() + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    switch (c.target) {
    case Target::Filter: {
        fuzz::FilterSandbox sandbox;
        fuzz::FilterOutcome out = sandbox.Run(data, bytes.size());
        EXPECT_EQ(out.exitStatus, c.result) << out.errors;
        if (*c.text) {
            EXPECT_NE(out.errors.find(c.text), std::string::npos) << out.errors;
        } else {
            EXPECT_EQ(out.errors.find("ERROR: "), std::string::npos) << out.errors;
        }
        break;
    }
    case Target::Bitmap:
        EXPECT_EQ(fuzz::RunBitmap(data, bytes.size()) ? 1 : 0, c.result);
        break;
    case Target::Decoder: {
        const std::string err = fuzz::RunDecoder(data, bytes.size());
        EXPECT_EQ(err.empty() ? 1 : 0, c.result) << err;
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Regress, ::testing::ValuesIn(kRegress), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Every input kept in the folder has its row.
TEST(Regress, EveryKeptInputHasARow) {
    std::set<std::string> rows;
    for (const RegressCase& c : kRegress) rows.insert(c.file);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(RegressDir())) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(entry.path(), RegressDir()).string();
        EXPECT_TRUE(rows.count(rel)) << rel << " has no row in kRegress";
    }
}

}  // namespace
