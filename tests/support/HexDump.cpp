/*
 * Converts between byte vectors and spaced uppercase hex text, and builds a readable diff of two
 * byte vectors for gtest assertions. FromHex parses hand-written fixtures and aborts on malformed
 * input, and ToHex formats bytes back into text. HexDiff lays the two vectors out in 16-byte rows.
 * BytesEqual calls HexDiff only when the vectors differ.
 */
#include "support/HexDump.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace fixtures {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Holds the pending high digit, or -1 when none is pending; two digits make one byte, e.g.
    // "1b" gives 1 * 16 + 11 = 0x1B.
    int nibble = -1;
    for (char c : hex) {
        // Whitespace is skipped anywhere, even inside a byte, so "1 B" also gives 0x1B.
        if (isspace(static_cast<unsigned char>(c))) continue;
        if (!isxdigit(static_cast<unsigned char>(c))) {
            fprintf(stderr, "FromHex: bad character '%c' in \"%s\"\n", c, hex.c_str());
            abort();
        }
        int v = isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10);
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<uint8_t>(nibble * 16 + v));
            nibble = -1;
        }
    }
    // A leftover high digit means an odd digit count; it aborts rather than dropping the digit
    // silently.
    if (nibble >= 0) {
        fprintf(stderr, "FromHex: odd number of digits in \"%s\"\n", hex.c_str());
        abort();
    }
    return out;
}

std::string ToHex(const uint8_t* data, size_t size) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < size; ++i) {
        // A 4-byte buffer fits a space, two digits and the NUL; only the first byte has no leading
        // space, so {0x1B, 0x50} gives "1B 50".
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
        s += buf;
    }
    return s;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

std::string HexDiff(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
    std::string out = "expected " + std::to_string(expected.size()) + " bytes, actual " +
                      std::to_string(actual.size()) + " bytes\n";
    // Rows cover the longer vector; a position past the end of either one prints "--" and counts
    // as a difference.
    size_t n = std::max(expected.size(), actual.size());
    int rowsShown = 0;
    for (size_t row = 0; row < n; row += 16) {
        std::string e, a, mark;
        bool differs = false;
        for (size_t i = row; i < row + 16 && i < n; ++i) {
            char buf[8];
            bool he = i < expected.size(), ha = i < actual.size();
            snprintf(buf, sizeof buf, he ? " %02X" : " --", he ? expected[i] : 0);
            e += buf;
            snprintf(buf, sizeof buf, ha ? " %02X" : " --", ha ? actual[i] : 0);
            a += buf;
            bool d = !he || !ha || expected[i] != actual[i];
            differs |= d;
            mark += d ? " ^^" : "   ";
        }
        // Rows with no differing byte are left out entirely.
        if (!differs) continue;
        // At most 12 differing rows are printed; reaching a 13th adds the marker line and stops.
        if (++rowsShown > 12) {
            out += "  ... more differences\n";
            break;
        }
        char off[32];
        // The row offset is six lowercase hex digits, e.g. row 32 prints "000020".
        snprintf(off, sizeof off, "%06zx", row);
        out += std::string(off) + " exp" + e + "\n       got" + a + "\n          " + mark + "\n";
    }
    return out;
}

::testing::AssertionResult BytesEqual(const std::vector<uint8_t>& expected,
                                      const std::vector<uint8_t>& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bytes differ\n" << HexDiff(expected, actual);
}

}  // namespace fixtures
