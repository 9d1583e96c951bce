// Byte-exact comparisons with a readable hex diff on mismatch.
#ifndef VORTAN_TESTS_HEXDUMP_H
#define VORTAN_TESTS_HEXDUMP_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// "1B 50 00 00" (spaces optional) -> bytes. Aborts the test binary on bad hex.
std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* data, size_t size);
std::string ToHex(const std::vector<uint8_t>& bytes);
// Rows of 16 bytes, expected over actual, differing bytes marked with ^^.
std::string HexDiff(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);
// Use as EXPECT_TRUE(BytesEqual(expected, actual)).
::testing::AssertionResult BytesEqual(const std::vector<uint8_t>& expected,
                                      const std::vector<uint8_t>& actual);

}  // namespace fixtures

#endif
