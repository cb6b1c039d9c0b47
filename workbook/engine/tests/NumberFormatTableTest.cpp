// Number formats against Gnumeric: every row of data/number_format_gnumeric.tsv
// (written by make_number_format_table.py from what ssconvert displays) holds a
// date system, a number, a format code, Gnumeric's text and ours; ours equals
// Gnumeric's except where the row gives the reason this engine differs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/VString.h"
#include "workbook/engine/NumberFormat.h"
#include "wince/testing/TestSupport.h"

namespace {

std::u16string FromUtf8(const std::string& s) {
    VString text;
    EXPECT_EQ(text.SetBytes(s.data(), uint32_t(s.size()), kVStringUtf8), kQelOk);
    EXPECT_EQ(text.ConvertTo(kVStringUtf16LE), kQelOk);
    const WCHAR* w = text.GetWideText();
    return std::u16string(w ? w : u"", text.GetByteLength() / sizeof(WCHAR));
}

std::string ToUtf8(const std::u16string& s) {
    VString text;
    EXPECT_EQ(text.SetWide(s.data(), uint32_t(s.size()), kVStringUtf16LE), kQelOk);
    EXPECT_EQ(text.ConvertTo(kVStringUtf8), kQelOk);
    return std::string(text.text ? text.text : "", text.GetByteLength());
}

} // namespace

TEST(NumberFormatTable, AgreesWithGnumericExceptWhereMarked) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/engine/tests/data/number_format_gnumeric.tsv", table));
    std::istringstream lines(table);
    std::string line;
    int rows = 0, marked = 0;
    // With NUMBER_FORMAT_TABLE_DUMP set, our texts are also written there for the table's script.
    const char* dumpPath = getenv("NUMBER_FORMAT_TABLE_DUMP");
    std::string dump;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 6u) << line;
        const int is1904 = std::stoi(f[0]);
        const double value = std::stod(f[1]);
        const std::u16string code = FromUtf8(f[2]);
        WCHAR out[kNumberFormatOutChars];
        uint8_t color[4];
        const uint32_t n = NumberFormatFormat(value, is1904, nullptr, code.c_str(), out, color);
        const std::string ours = ToUtf8(std::u16string(out, n));
        ++rows;
        dump += f[0] + "\t" + f[1] + "\t" + f[2] + "\t" + ours + "\n";
        if (!f[5].empty()) {
            ++marked;
            EXPECT_NE(f[3], f[4]) << "marked as different but equal: " << line;
        }
        if (ours != f[4]) {
            ADD_FAILURE() << "system " << f[0] << " value " << f[1] << " code [" << f[2] << "]: ours [" << ours
                          << "] expected [" << f[4] << "] Gnumeric [" << f[3] << "]";
        }
    }
    if (dumpPath) {
        EXPECT_TRUE(WriteHostFile(dumpPath, dump));
    }
    EXPECT_GT(rows, 800);
    // Most of the table must be plain agreement.
    EXPECT_LT(marked * 3, rows);
}
