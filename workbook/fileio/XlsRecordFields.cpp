// Bounded reading of the counted fields of EXTERNSHEET, NAME, SHRFMLA and ARRAY bodies.
#include "workbook/fileio/XlsRecordFields.h"

#include <cstddef>

#include "foundation/base/ByteOrder.h"

QelError XlsExternSheetCount(const uint8_t* body, uint32_t length, uint16_t* count) {
    if (!count) return generalErrInvalidParameter;
    *count = 0;
    if (!body || length < 2) return generalErrUnknownError;
    const uint16_t n = ReadU16LE(body);
    if (n > (length - 2) / 6) return generalErrUnknownError;
    *count = n;
    return kQelOk;
}

QelError XlsExternSheetRefAt(const uint8_t* body, uint32_t length, uint32_t i, ExternSheetRef* out) {
    uint16_t count;
    if (QelError e = XlsExternSheetCount(body, length, &count); e != kQelOk) return e;
    if (!out || i >= count) return generalErrUnknownError;
    const uint8_t* p = body + 2 + size_t(i) * 6;
    *out = ExternSheetRef{uint16_t(ReadU16LE(p)), uint16_t(ReadU16LE(p + 2)), uint16_t(ReadU16LE(p + 4))};
    return kQelOk;
}

QelError XlsParseNameRecord(const uint8_t* body, uint32_t length, NameRecordFields* out) {
    if (!out) return generalErrInvalidParameter;
    *out = NameRecordFields{};
    if (!body || length < 14) return generalErrUnknownError;
    NameRecordFields f{};
    f.options = ReadU16LE(body);
    f.nameLength = body[3];
    f.formulaLength = ReadU16LE(body + 4);
    f.sheet = ReadU16LE(body + 8);
    uint64_t at = 14;
    if (f.nameLength > 0) {
        // The text starts with its option byte; an empty name has none.
        if (length < 15) return generalErrUnknownError;
        f.wideText = body[14] & 0x01;
        at = 15;
    }
    f.textOffset = uint32_t(at);
    at += uint64_t(f.nameLength) * (f.wideText ? 2 : 1);
    f.formulaOffset = uint32_t(at);
    if (at + f.formulaLength > length) return generalErrUnknownError;
    *out = f;
    return kQelOk;
}

QelError XlsParseSharedFormulaRecord(uint16_t type, const uint8_t* body, uint32_t length,
                                     SharedFormulaFields* out) {
    if (!out) return generalErrInvalidParameter;
    *out = SharedFormulaFields{};
    uint32_t lengthAt;
    if (type == kBiffRecShrFmla) lengthAt = 8;
    else if (type == kBiffRecArray) lengthAt = 12;
    else return generalErrUnknownError;
    if (!body || length < lengthAt + 2) return generalErrUnknownError;
    SharedFormulaFields f{};
    f.firstRow = ReadU16LE(body);
    f.lastRow = ReadU16LE(body + 2);
    f.firstColumn = body[4];
    f.lastColumn = body[5];
    if (type == kBiffRecShrFmla) f.uses = body[7];
    f.tokenLength = ReadU16LE(body + lengthAt);
    f.tokenOffset = lengthAt + 2;
    if (f.lastRow < f.firstRow || f.lastColumn < f.firstColumn) return generalErrUnknownError;
    if (uint64_t(f.tokenOffset) + f.tokenLength > length) return generalErrUnknownError;
    *out = f;
    return kQelOk;
}
