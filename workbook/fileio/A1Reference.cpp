// A1 references of the Open XML workbook parts: parsing and writing.
#include "workbook/fileio/A1Reference.h"

#include <cstring>

namespace {

// Turns text such as B2 or A1:C5 into zero-based rows and columns and back, without allocating.
// Reading takes letters, then digits, then the same again after a colon, and each step reports how
// many characters it used so that the next knows where to start. Writing puts one piece after
// another into the caller's buffer, each overwriting the terminator of the last. The limits are
// one-based because the readers build one-based numbers, which leaves 0 free to mean none.
constexpr uint32_t kA1ColumnLimit = kA1LastColumn + 1; // one-based
constexpr uint32_t kA1RowLimit = kA1LastRow + 1;

inline bool A1IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal row at text; 0 when there are no digits, the digits give 0 or the number
// runs past the last row. *used gets the digits read.
uint32_t A1ReadRowNumber(const char* text, uint32_t* used) {
    uint32_t n = 0, i = 0;
    while (A1IsDigit(text[i])) {
        n = n * 10 + uint32_t(text[i] - '0');
        ++i;
        // Checked after each digit, so n never gets past 10 * 1,048,576 + 9 and cannot overflow,
        // however many digits follow.
        if (n > kA1RowLimit) {
            *used = i;
            return 0;
        }
    }
    *used = i;
    return n;
}

} // namespace

uint32_t A1ParseColumn(const char* text, uint32_t length, uint32_t* column) {
    uint32_t n = 0, i = 0;
    for (; i < length; ++i) {
        char c = text[i];
        uint32_t letter;
        if (c >= 'A' && c <= 'Z') letter = uint32_t(c - 'A');
        else if (c >= 'a' && c <= 'z') letter = uint32_t(c - 'a');
        else break;
        // For AB, A gives 1 and B gives 1 * 26 + 1 + 1 = 28, which is column 27 once made
        // zero-based.
        n = n * 26 + letter + 1;
        if (n > kA1ColumnLimit) return 0;
    }
    if (i == 0) return 0;
    *column = n - 1;
    return i;
}

uint32_t XmlParseRangeRef(const char* text, XmlRangeRef* range) {
    size_t length = strlen(text);
    uint32_t limit = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(length);
    uint32_t column = 0;
    uint32_t letters = A1ParseColumn(text, limit, &column);
    if (letters == 0) return 0;
    range->firstColumn = column;
    const char* p = text + letters;
    uint32_t digits = 0;
    uint32_t row = A1ReadRowNumber(p, &digits);
    if (row == 0) return letters;
    range->firstRow = row - 1;
    p += digits;
    if (*p != ':') {
        range->lastRow = range->firstRow;
        range->lastColumn = range->firstColumn;
        return letters;
    }
    ++p;
    uint32_t rest = uint32_t(strlen(p));
    uint32_t secondLetters = A1ParseColumn(p, rest, &column);
    if (secondLetters == 0) return 0;
    range->lastColumn = column;
    p += secondLetters;
    uint32_t after = rest - secondLetters;
    // A1:C ends here and is refused, although the first cell and the last column have already been
    // written to the record.
    if (after == 0) return 0;
    row = A1ReadRowNumber(p, &digits);
    if (row != 0) range->lastRow = row - 1;
    return after;
}

uint32_t A1RowToText(char* buffer, uint32_t row) {
    // Row 0xFFFFFFFF would wrap to 0 in 32 bits; its one-based number still has ten digits.
    uint64_t n = uint64_t(row) + 1;
    char digits[12];
    uint32_t count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    for (uint32_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
    buffer[count] = 0;
    return count;
}

uint32_t A1ColumnToText(char* buffer, uint32_t column) {
    // Bijective base 26: A..Z, AA..ZZ, AAA..; any 32-bit column fits in seven letters.
    char letters[8];
    uint32_t count = 0;
    uint64_t n = uint64_t(column) + 1;
    while (n) {
        // Taking one off first maps A to Z onto 0 to 25. Column 26 starts as 27: 26 gives A and
        // leaves 1, then 0 gives A again, so AA.
        --n;
        letters[count++] = char('A' + n % 26);
        n /= 26;
    }
    for (uint32_t i = 0; i < count; ++i) buffer[i] = letters[count - 1 - i];
    buffer[count] = 0;
    return count;
}

char* XmlRangeRefToText(char* buffer, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                        uint32_t lastRow) {
    char* p = buffer;
    bool allColumns = (firstColumn == 0 && lastColumn == kA1LastColumn) ||
                      (firstColumn == kA1LastColumn && lastColumn == 0);
    bool allRows = (firstRow == 0 && lastRow == kA1LastRow) || (firstRow == kA1LastRow && lastRow == 0);
    // Columns are tested before rows, so the whole sheet is written as 1:1048576. Corners in
    // reverse order count as a full span too.
    if (allColumns) {
        p += A1RowToText(p, firstRow);
        *p++ = ':';
        A1RowToText(p, lastRow);
        return buffer;
    }
    if (allRows) {
        p += A1ColumnToText(p, firstColumn);
        *p++ = ':';
        A1ColumnToText(p, lastColumn);
        return buffer;
    }
    p += A1ColumnToText(p, firstColumn);
    p += A1RowToText(p, firstRow);
    if (firstColumn != lastColumn || firstRow != lastRow) {
        *p++ = ':';
        p += A1ColumnToText(p, lastColumn);
        A1RowToText(p, lastRow);
    }
    return buffer;
}
