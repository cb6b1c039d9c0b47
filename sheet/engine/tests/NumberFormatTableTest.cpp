// Number formats against Gnumeric: every row of data/number_format_gnumeric.tsv
// (written by make_number_format_table.py from what ssconvert displays) holds a
// date system, a number, a format code, Gnumeric's text and ours; ours equals
// Gnumeric's except where the row gives the reason this engine differs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/engine/NumberFormat.h"
#include "wince/testing/TestSupport.h"

namespace {

// Decodes UTF-8 by lead byte: it gives the number of continuation bytes, and each of those adds
// six bits. The bytes E2 82 AC start as 0x02, become 0x82 and then 0x20AC, one UTF-16 unit.
std::u16string FromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        // The size test keeps a sequence cut short at the end of the string from reading past it;
        // the step after the loop may then leave i beyond the size, which simply ends the outer
        // loop.
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            // Code points above the 16-bit range become a surrogate pair: 0x1F600 less 0x10000 is
            // 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

// The reverse of FromUtf8, so that the engine's UTF-16 result can be compared byte for byte with
// the table's UTF-8 text and written to the dump in the same encoding.
std::string ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra increment skips
            // the low half. A high surrogate that ends the string has no partner and takes the
            // three-byte form below.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Keeps empty fields, so a line with n tabs always gives n + 1 of them. A row whose reason is
// empty still yields its sixth field as long as the tab before it is there.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

TEST(NumberFormatTable, AgreesWithGnumericExceptWhereMarked) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/engine/tests/data/number_format_gnumeric.tsv", table));
    std::istringstream lines(table);
    std::string line;
    int rows = 0, marked = 0;
    // With NUMBER_FORMAT_TABLE_DUMP set, our texts are also written there for the table's script.
    const char* dumpPath = getenv("NUMBER_FORMAT_TABLE_DUMP");
    std::string dump;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = Split(line);
        // Fatal, because the code below indexes up to f[5]; a row with a missing or extra tab ends
        // the test here and is printed.
        ASSERT_EQ(f.size(), 6u) << line;
        const int is1904 = std::stoi(f[0]);
        const double value = std::stod(f[1]);
        const std::u16string code = FromUtf8(f[2]);
        WCHAR out[kNumberFormatOutChars];
        uint8_t color[4];
        const uint32_t n = NumberFormatFormat(value, is1904, nullptr, code.c_str(), out, color);
        // The text is built from the returned length, not by searching the buffer for a
        // terminator.
        const std::string ours = ToUtf8(std::u16string(out, n));
        ++rows;
        // Added before the comparisons, so rows that fail are dumped too, with the text the engine
        // really gave.
        dump += f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + ours + "\n";
        if (!f[5].empty()) {
            ++marked;
            // A reason on a row whose two texts are equal is out of date, and fails the test.
            EXPECT_NE(f[3], f[4]) << "marked as different but equal: " << line;
        }
        // The expected text is f[4], ours; Gnumeric's f[3] only appears in the message. The
        // failure is not fatal, so one run reports every row that differs.
        if (ours != f[4]) {
            ADD_FAILURE() << "system " << f[0] << " value " << f[1] << " code [" << f[2] << "]: ours [" << ours
                          << "] expected [" << f[4] << "] Gnumeric [" << f[3] << "]";
        }
    }
    if (dumpPath) {
        EXPECT_TRUE(WriteHostFile(dumpPath, dump));
    }
    // A truncated or empty table would otherwise pass, since the loop would have little or nothing
    // to compare. For the ratio below, 900 rows allow 299 marked ones; 300 would fail.
    EXPECT_GT(rows, 800);
    // Most of the table must be plain agreement.
    EXPECT_LT(marked * 3, rows);
}
