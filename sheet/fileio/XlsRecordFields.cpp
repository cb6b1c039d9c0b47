// Bounded reading of the counted fields of EXTERNSHEET, NAME, SHRFMLA and ARRAY bodies.
#include "sheet/fileio/XlsRecordFields.h"

#include <cstddef>

namespace {

// Decodes little-endian fields from record bodies held in memory, checking each declared count or
// length against the body's length before reporting it. The count and the two parse functions
// clear their output first and fill it only once the checks pass, so a failure leaves zeros.
// Offsets they return are relative to the body, and no text or tokens are copied.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

QelError XlsExternSheetCount(const uint8_t* body, uint32_t length, uint16_t* count) {
    if (!count) return generalErrInvalidParameter;
    *count = 0;
    if (!body || length < 2) return generalErrUnknownError;
    const uint16_t n = U16(body);
    // Dividing keeps a large count from overflowing; a 14-byte body holds at most (14 - 2) / 6 = 2
    // entries, and spare trailing bytes are accepted.
    if (n > (length - 2) / 6) return generalErrUnknownError;
    *count = n;
    return kQelOk;
}

// Revalidates the count on each call, so an accepted i has its six bytes inside the body; on
// failure out is left untouched.
QelError XlsExternSheetRefAt(const uint8_t* body, uint32_t length, uint32_t i, ExternSheetRef* out) {
    uint16_t count;
    if (QelError e = XlsExternSheetCount(body, length, &count); e != kQelOk) return e;
    if (!out || i >= count) return generalErrUnknownError;
    const uint8_t* p = body + 2 + size_t(i) * 6;
    *out = ExternSheetRef{U16(p), U16(p + 2), U16(p + 4)};
    return kQelOk;
}

QelError XlsParseNameRecord(const uint8_t* body, uint32_t length, NameRecordFields* out) {
    if (!out) return generalErrInvalidParameter;
    *out = NameRecordFields{};
    if (!body || length < 14) return generalErrUnknownError;
    NameRecordFields f{};
    f.options = U16(body);
    f.nameLength = body[3];
    f.formulaLength = U16(body + 4);
    f.sheet = U16(body + 8);
    uint64_t at = 14;
    if (f.nameLength > 0) {
        // The text starts with its option byte; an empty name has none.
        if (length < 15) return generalErrUnknownError;
        f.wideText = body[14] & 0x01;
        at = 15;
    }
    f.textOffset = uint32_t(at);
    // Wide text takes two bytes a character: a wide name of 3 puts the formula at 15 + 6 = 21.
    at += uint64_t(f.nameLength) * (f.wideText ? 2 : 1);
    f.formulaOffset = uint32_t(at);
    // The formula follows the text, so this one check bounds both.
    if (at + f.formulaLength > length) return generalErrUnknownError;
    *out = f;
    return kQelOk;
}

QelError XlsParseSharedFormulaRecord(uint16_t type, const uint8_t* body, uint32_t length,
                                     SharedFormulaFields* out) {
    if (!out) return generalErrInvalidParameter;
    *out = SharedFormulaFields{};
    uint32_t lengthAt;
    // The token length sits at 8 or 12, so tokens start at 10 or 14.
    if (type == kBiffSharedFormula) lengthAt = 8;
    else if (type == kBiffArray) lengthAt = 12;
    else return generalErrUnknownError;
    if (!body || length < lengthAt + 2) return generalErrUnknownError;
    SharedFormulaFields f{};
    f.firstRow = U16(body);
    f.lastRow = U16(body + 2);
    f.firstColumn = body[4];
    f.lastColumn = body[5];
    if (type == kBiffSharedFormula) f.uses = body[7];
    f.tokenLength = U16(body + lengthAt);
    f.tokenOffset = lengthAt + 2;
    if (f.lastRow < f.firstRow || f.lastColumn < f.firstColumn) return generalErrUnknownError;
    if (uint64_t(f.tokenOffset) + f.tokenLength > length) return generalErrUnknownError;
    *out = f;
    return kQelOk;
}
