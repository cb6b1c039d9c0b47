// The fields of the workbook records whose counts say how much follows: EXTERNSHEET (references),
// NAME (name text and formula) and SHRFMLA/ARRAY (formula tokens). Every count is checked against
// the body that holds it before the reader of the globals or of a sheet uses it.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/fileio/BiffRecord.h"

struct ExternSheetRef {
    uint16_t supportingBook;
    uint16_t firstSheet;
    uint16_t lastSheet;
};

// The number of references an EXTERNSHEET body holds; 0x073700FF when its count claims more than
// the body carries.
[[nodiscard]] QelError XlsExternSheetCount(const uint8_t* body, uint32_t length, uint16_t* count);
// Reference i of a body whose count was checked; 0x073700FF past the count.
[[nodiscard]] QelError XlsExternSheetRefAt(const uint8_t* body, uint32_t length, uint32_t i, ExternSheetRef* out);

struct NameRecordFields {
    uint16_t options;       // 0x0020 built-in
    uint8_t nameLength;     // characters
    uint16_t formulaLength; // bytes of tokens
    uint16_t sheet;         // 0: the workbook
    bool wideText;
    uint32_t textOffset;    // first character
    uint32_t formulaOffset; // first token
};
// Reads a NAME body; 0x073700FF when the name text or the formula reaches past it.
[[nodiscard]] QelError XlsParseNameRecord(const uint8_t* body, uint32_t length, NameRecordFields* out);

struct SharedFormulaFields {
    uint16_t firstRow;
    uint16_t lastRow;
    uint8_t firstColumn;
    uint8_t lastColumn;
    uint8_t uses;         // SHRFMLA only
    uint16_t tokenLength; // bytes
    uint32_t tokenOffset;
};
// Reads a SHRFMLA or ARRAY body; 0x073700FF for another type, a range whose ends are reversed,
// or tokens that reach past the body.
[[nodiscard]] QelError XlsParseSharedFormulaRecord(uint16_t type, const uint8_t* body, uint32_t length,
                                                   SharedFormulaFields* out);
