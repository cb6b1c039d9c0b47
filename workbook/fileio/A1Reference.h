// A1 references as Open XML workbook parts write them, without sheet names or "$": the ref of a
// dimension, merged cell or comment, a selection's sqref, a pane's topLeftCell. The workbook
// reader parses them here and the writers turn ranges back into text. Rows and columns are
// zero-based.
#pragma once

#include <cstdint>

constexpr uint32_t kA1LastColumn = 16383;  // XFD
constexpr uint32_t kA1LastRow = 1048575;   // row 1,048,576
// Room for any range XmlRangeRefToText writes: two cells of up to seven letters and ten digits,
// the colon and the terminator.
constexpr uint32_t kXmlRangeRefTextSize = 40;

// A parsed range. XmlParseRangeRef writes only the fields it reads; callers that need defined
// values clear the record first.
struct XmlRangeRef {
    uint32_t firstRow;
    uint32_t firstColumn;
    uint32_t lastRow;
    uint32_t lastColumn;
};

// Reads the column letters at the start of text (at most length bytes; case is ignored). Returns
// the number of letters read, or 0 when the text does not start with a letter or the column lies
// beyond XFD (then *column is not written).
uint32_t A1ParseColumn(const char* text, uint32_t length, uint32_t* column);

// Parses "B2" or "A1:C5" from the start of a terminated text. Returns 0 when the text does not
// start with a column or the second column is missing; otherwise a non-zero count (callers use
// the record, not the count). A first cell without a valid row writes only the first column; a
// single cell sets the last row and column to the first ones; a second cell without a valid row
// leaves the last row as it was.
uint32_t XmlParseRangeRef(const char* text, XmlRangeRef* range);

// The A1 text of a range into buffer (kXmlRangeRefTextSize bytes): "1:5" when the columns span
// the whole sheet, "A:C" when the rows do, "B2" for one cell, else "A1:C5". Returns buffer.
char* XmlRangeRefToText(char* buffer, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                        uint32_t lastRow);

// Row + 1 in decimal, terminated (buffer of at least 11 bytes); returns the digit count.
uint32_t A1RowToText(char* buffer, uint32_t row);

// The letters of a column ("A" for 0, "AB" for 27, "XFD" for 16383), terminated (buffer of at
// least 8 bytes); returns the letter count.
uint32_t A1ColumnToText(char* buffer, uint32_t column);
