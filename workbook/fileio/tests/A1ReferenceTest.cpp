// A1 references: parsing and writing as tables, and every column of a sheet against openpyxl's
// letters (tests/data/a1_columns.txt, made by tools/make_a1_columns.py).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "workbook/fileio/A1Reference.h"
#include "wince/testing/TestSupport.h"

namespace {
// A marker no cell of a sheet can have as its row or column, so a field that still holds it after
// a parse was not written.
constexpr uint32_t kA1Unset = 0xEEEEEEEE;
}

// Each case checks both halves of the answer, because the two do not go together: "A1:C" answers
// zero and still leaves the last column at 2, while "A0" answers non-zero with no row written.
TEST(XmlParseRangeRef, ReadsWhatItCanAndWritesOnlyThat) {
    struct Case {
        const char* text;
        bool answersNonZero;
        XmlRangeRef range; // first row, first column, last row, last column; kA1Unset: not written
    } cases[] = {
        {"B2", true, {1, 1, 1, 1}},
        {"A1:C5", true, {0, 0, 4, 2}},
        {"b3", true, {2, 1, 2, 1}},
        {"XFD1048576", true, {1048575, 16383, 1048575, 16383}},
        {"C3 rest", true, {2, 2, 2, 2}},
        // Past the last column nothing is read; past the last row or row 0 only the column.
        {"XFE1", false, {kA1Unset, kA1Unset, kA1Unset, kA1Unset}},
        {"A1048577", true, {kA1Unset, 0, kA1Unset, kA1Unset}},
        {"A0", true, {kA1Unset, 0, kA1Unset, kA1Unset}},
        {"D", true, {kA1Unset, 3, kA1Unset, kA1Unset}},
        {"A:C", true, {kA1Unset, 0, kA1Unset, kA1Unset}},
        {"1:5", false, {kA1Unset, kA1Unset, kA1Unset, kA1Unset}},
        {"", false, {kA1Unset, kA1Unset, kA1Unset, kA1Unset}},
        // A second cell: its column is required; a bad row leaves the last row as it was.
        {"A1:", false, {0, 0, kA1Unset, kA1Unset}},
        {"A1:C", false, {0, 0, kA1Unset, 2}},
        {"A1:C0", true, {0, 0, kA1Unset, 2}},
        {"A1:C99999999999", true, {0, 0, kA1Unset, 2}},
        {"A1:XFE5", false, {0, 0, kA1Unset, kA1Unset}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All four fields start as the marker, so the comparisons below catch a field written by
        // mistake as well as one left out.
        XmlRangeRef r{kA1Unset, kA1Unset, kA1Unset, kA1Unset};
        EXPECT_EQ(XmlParseRangeRef(c.text, &r) != 0, c.answersNonZero);
        EXPECT_EQ(r.firstRow, c.range.firstRow);
        EXPECT_EQ(r.firstColumn, c.range.firstColumn);
        EXPECT_EQ(r.lastRow, c.range.lastRow);
        EXPECT_EQ(r.lastColumn, c.range.lastColumn);
    }
}

// The numbers go in column first, then row, unlike the fields of XmlRangeRef. A span of columns 0
// to 16383 gives the row form, such as "5:10", a span of rows 0 to 1048575 gives the column form,
// and the whole sheet takes the row form. Reversed corners keep their order.
TEST(XmlRangeRefToText, ShortFormsAndWideColumns) {
    struct Case {
        uint32_t firstColumn, firstRow, lastColumn, lastRow;
        const char* text;
    } cases[] = {
        {1, 1, 1, 1, "B2"},
        {0, 0, 2, 4, "A1:C5"},
        {27, 0, 27, 0, "AB1"},
        {0, 4, 16383, 9, "5:10"},
        {16383, 9, 0, 4, "10:5"},
        {2, 0, 3, 1048575, "C:D"},
        {3, 1048575, 2, 0, "D:C"},
        {0, 0, 16383, 1048575, "1:1048576"},
        {255, 0, 256, 0, "IV1:IW1"},
        {16383, 1048575, 16383, 1048575, "XFD1048576"},
        // Out-of-sheet numbers still give a terminated text within the buffer.
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFE, "MWLQKWV4294967296:MWLQKWU4294967295"},
    };
    for (const Case& c : cases) {
        char buffer[kXmlRangeRefTextSize];
        // The fill is not zero, so a text written without its terminator runs on into the filler
        // and fails the comparison.
        memset(buffer, 0x55, sizeof buffer);
        EXPECT_STREQ(XmlRangeRefToText(buffer, c.firstColumn, c.firstRow, c.lastColumn, c.lastRow), c.text);
    }
}

TEST(A1Reference, EveryColumnMatchesOpenpyxlAndRoundTrips) {
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/a1_columns.txt", table));
    // Written one-based these are 1, 2, 10, 100000, 1048575 and 1048576, which covers short and
    // long numbers and both ends of the sheet.
    const uint32_t rows[] = {0, 1, 9, 99999, 1048574, 1048575};
    uint32_t column = 0;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string letters = table.substr(start, end - start);
        // Steps past the newline just found, so each line of the table, the last one included, has
        // to end with one.
        start = end + 1;
        char buffer[kXmlRangeRefTextSize];
        A1ColumnToText(buffer, column);
        ASSERT_EQ(letters, buffer) << "column " << column;
        uint32_t parsed = kA1Unset;
        // The answer is the number of letters taken, which must be the whole name.
        ASSERT_EQ(A1ParseColumn(letters.c_str(), uint32_t(letters.size()), &parsed), letters.size());
        ASSERT_EQ(parsed, column);
        for (uint32_t row : rows) {
            std::string cell = letters + std::to_string(row + 1);
            // Equal corners must give the single cell, without a colon.
            ASSERT_EQ(XmlRangeRefToText(buffer, column, row, column, row), cell);
            XmlRangeRef r{};
            ASSERT_NE(XmlParseRangeRef(cell.c_str(), &r), 0u);
            ASSERT_EQ(r.firstColumn, column);
            ASSERT_EQ(r.firstRow, row);
            ASSERT_EQ(r.lastColumn, column);
            ASSERT_EQ(r.lastRow, row);
        }
        // As the second cell of a range too.
        std::string range = "A1:" + letters + "7";
        // Row 7 in the text is row 6 in the fields, which count from zero.
        XmlRangeRef r{};
        ASSERT_NE(XmlParseRangeRef(range.c_str(), &r), 0u);
        ASSERT_EQ(r.lastColumn, column);
        ASSERT_EQ(r.lastRow, 6u);
        ++column;
    }
    // Catches a table that is cut short, which the loop alone would accept.
    EXPECT_EQ(column, 16384u);
}

TEST(A1RowToText, TheOneBasedNumber) {
    // Room for the ten digits of the largest row number and the terminator.
    char buffer[11];
    EXPECT_EQ(A1RowToText(buffer, 0), 1u);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(A1RowToText(buffer, 1048575), 7u);
    EXPECT_STREQ(buffer, "1048576");
    // The largest 32-bit row must not wrap to 0 when one is added for the text.
    EXPECT_EQ(A1RowToText(buffer, 0xFFFFFFFF), 10u);
    EXPECT_STREQ(buffer, "4294967296");
}
