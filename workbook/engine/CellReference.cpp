// The sheet-prefix and cell-part readers of reference texts.
#include "workbook/engine/CellReference.h"

#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"

namespace {

// Zero is not in this set, so the loop in RefTextQuotedNameLength tests for it separately. A
// doubled apostrophe must be skipped before this test, because a lone one counts as the end.
bool EndsQuotedName(WCHAR c) {
    return c == u'\'' || c == u'*' || c == u'/' || c == u':' || c == u'?' || c == u'[' || c == u'\\' ||
           c == u']';
}

// Underscore, full stop, digits and non-ASCII characters do not end a name, so "Q1_2.x" is read
// whole. An apostrophe does, so a quoted name gives length 0 here.
bool EndsName(WCHAR c) {
    // Zero needs its own test: the loop below stops at the terminator of kStops without comparing
    // it.
    if (c == 0 || c == u' ' || c == u'"' || c == u'`') return true;
    static const char16_t kStops[] = u"!#$%&'()*+,-/:;<=>?@[\\]^{|}~";
    for (const char16_t* p = kStops; *p; ++p)
        if (*p == c) return true;
    return false;
}


// A name as written (quoted names undoubled), resolved against the document when it has that sheet.
QelError ResolveSheet(void* document, const WCHAR* written, uint32_t length, bool quoted, ParsedRefSheet* out) {
    WCHAR name[kMaxSheetNameLength + 1];
    uint32_t n = 0;
    bool fits = true;
    for (uint32_t i = 0; i < length; ++i) {
        // Skips the first apostrophe of a pair, so the line below stores the second: Bob''s
        // becomes Bob's. Unquoted names cannot contain one.
        if (quoted && written[i] == u'\'' && i + 1 < length && written[i + 1] == u'\'') ++i;
        // The limit is tested before storing, so n stays at most 31 and the terminator always has
        // its place in name[31]. The limit applies to the undoubled name; a longer one is not
        // looked up in the document.
        if (n == kMaxSheetNameLength) {
            fits = false;
            break;
        }
        name[n++] = written[i];
    }
    name[n] = 0;
    if (fits && document) {
        int32_t index = FormulaDocFindSheetIndex(document, name, int32_t(n));
        if (index >= 0) {
            // A length of 0 tells callers that index is valid and that there is no name to free.
            out->nameLength = 0;
            out->name = nullptr;
            out->index = index;
            return kQelOk;
        }
    }
    // Unknown sheets keep their written name so that callers can report or create them.
    WCHAR* copy = fits ? WStrDupN(name, n) : WStrDupN(written, length);
    if (!copy) return generalErrMemoryError;
    out->nameLength = int32_t(fits ? n : length);
    out->name = copy;
    out->index = -1;
    return kQelOk;
}

// A quoted or unquoted second sheet name at text; its length (without quotes) and whether quoted.
bool ReadSecondName(const WCHAR* text, uint32_t length, uint32_t* start, uint32_t* nameLength, uint32_t* next,
                    bool* quoted) {
    if (length > 0 && text[0] == u'\'') {
        uint32_t n = RefTextQuotedNameLength(text + 1, length - 1);
        // n counts from text + 1, so text[n] is the last character of the name and text[1 + n] the
        // one that ended it. For 'Q1'! n is 2, the closing apostrophe is at 3 and next becomes 4.
        // A name that ends in an apostrophe is refused.
        if (n == 0 || 1 + n >= length || text[1 + n] != u'\'' || text[n] == u'\'') return false;
        *start = 1;
        *nameLength = n;
        *next = n + 2;
        *quoted = true;
        return true;
    }
    uint32_t n = RefTextNameLength(text, length);
    if (n == 0) return false;
    *start = 0;
    *nameLength = n;
    *next = n;
    *quoted = false;
    return true;
}

// Reads "$"? letters as a column (0-255); 0 characters when there is none.
uint32_t RefTextColumn(const WCHAR* text, uint32_t length, uint8_t* column, bool* relative) {
    uint32_t i = 0;
    *relative = true;
    if (i < length && text[i] == u'$') {
        *relative = false;
        ++i;
    }
    uint32_t value = 0;
    uint32_t letters = 0;
    while (i < length && WCharIsAsciiLetter(text[i])) {
        // Base 26 with A as 1 and no zero digit: "AA" is 27 and gives column 26, "IV" is 9 * 26 +
        // 22 = 256 and gives 255, the last column. "IW" is 257 and is refused below.
        value = value * 26 + uint32_t(WCharToUpper(text[i]) - u'A' + 1);
        ++i;
        // A third letter refuses the text instead of ending the column, so a word such as "Total"
        // is not taken for column "To".
        if (++letters > 2) return 0;
    }
    if (letters == 0 || value > 256) return 0;
    *column = uint8_t(value - 1);
    return i;
}

// Reads "$"? digits as a 1-based row (1-65536); 0 characters when there is none.
uint32_t RefTextRow(const WCHAR* text, uint32_t length, uint16_t* row, bool* relative) {
    uint32_t i = 0;
    *relative = true;
    if (i < length && text[i] == u'$') {
        *relative = false;
        ++i;
    }
    uint32_t value = 0;
    uint32_t digits = 0;
    while (i < length && WCharIsAsciiDigit(text[i])) {
        value = value * 10 + uint32_t(text[i] - u'0');
        // Testing after each digit keeps value small however many digits follow, so it cannot
        // overflow. Row 65536 passes and is stored as 65535, the most that uint16_t holds.
        if (value > 65536) return 0;
        ++i;
        ++digits;
    }
    // Row 0 does not exist. Leading zeros are accepted, so "007" is row 7, stored as 6.
    if (digits == 0 || value == 0) return 0;
    *row = uint16_t(value - 1);
    return i;
}

// A column and a row, or #REF!: one corner of a cell range.
uint32_t ReadCell(const WCHAR* text, uint32_t length, ParsedRefCell* cell) {
    // Clearing first leaves a #REF! corner with row 0, column 0 and only its flag set.
    memset(cell, 0, sizeof *cell);
    if (uint32_t n = RefTextMatchRefError(text, length)) {
        cell->flags = kRefCellIsRefError;
        return n;
    }
    bool columnRelative = false;
    bool rowRelative = false;
    uint32_t c = RefTextColumn(text, length, &cell->column, &columnRelative);
    if (c == 0) return 0;
    uint32_t r = RefTextRow(text + c, length - c, &cell->row, &rowRelative);
    // The column may already be stored in the cell here, so callers must go by the returned 0 and
    // not by the cell's contents.
    if (r == 0) return 0;
    cell->flags = uint8_t((columnRelative ? kRefColumnRelative : 0) | (rowRelative ? kRefRowRelative : 0));
    return c + r;
}

} // namespace

uint32_t RefTextNameLength(const WCHAR* text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && !EndsName(text[i])) ++i;
    return i;
}

uint32_t RefTextQuotedNameLength(const WCHAR* text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && text[i]) {
        // The pair has to be tested before the stop characters, or its first apostrophe would end
        // the name. Bob''s'! gives 6, both apostrophes counted, and stops at the closing one.
        if (text[i] == u'\'' && i + 1 < length && text[i + 1] == u'\'') {
            i += 2;
            continue;
        }
        if (EndsQuotedName(text[i])) break;
        ++i;
    }
    return i;
}

uint32_t RefTextMatchRefError(const WCHAR* text, uint32_t length) {
    // The comparison looks at five characters, so a shorter text must not reach it.
    if (length < 5) return 0;
    return WStrCompareNoCaseN(text, u"#REF!", 5) == 0 ? 5 : 0;
}

// A text without a valid prefix is no error: the result is kQelOk with *consumed at 0, and
// out->kind is left as the caller set it.
QelError CellReferenceParseSheets(void* document, const WCHAR* text, uint32_t length, uint32_t* consumed,
                                  ParsedRef* out) {
    *consumed = 0;
    // Only the error text itself is consumed, so "#REF!A1" gives 5 and leaves "A1" to
    // CellReferenceParseCells.
    if (uint32_t n = RefTextMatchRefError(text, length)) {
        out->kind = kRefSheetError;
        *consumed = n;
        return kQelOk;
    }
    uint32_t firstStart = 0, firstLength = 0, secondStart = 0, secondLength = 0, end = 0;
    bool firstQuoted = false, secondQuoted = false, twoSheets = false;
    // The shortest quoted prefix is 'A'! with four characters. An empty quoted name falls to the
    // unquoted branch, where the apostrophe gives a name length of 0 and so no prefix.
    if (length > 3 && text[0] == u'\'' && text[1] != u'\'') {
        uint32_t n = RefTextQuotedNameLength(text + 1, length - 1);
        if (n == 0 || text[n] == u'\'') return kQelOk;
        // The character that ended the name. In 'My Sheet'!A1 n is 8, the closing apostrophe is at
        // 9, and end becomes 11, just after the exclamation mark.
        uint32_t at = 1 + n;
        firstStart = 1;
        firstLength = n;
        firstQuoted = true;
        if (at + 1 < length && text[at] == u'\'' && text[at + 1] == u'!') {
            end = at + 2;
        } else if (at + 1 < length && text[at] == u'\'' && text[at + 1] == u':') {
            // Each name has its own quotes or none, as in 'Q 1':'Q 3'! or 'Q 1':Q3!.
            uint32_t s = 0, l = 0, next = 0;
            bool q = false;
            at += 2;
            if (!ReadSecondName(text + at, length - at, &s, &l, &next, &q)) return kQelOk;
            if (at + next >= length || text[at + next] != u'!') return kQelOk;
            secondStart = at + s;
            secondLength = l;
            secondQuoted = q;
            twoSheets = true;
            end = at + next + 1;
        } else if (at < length && text[at] == u':') {
            // One pair of quotes around both names. In 'Q1:Q3'!A1 the colon is at 3, the second
            // name starts at 4 with m = 2, and end becomes 8.
            ++at;
            uint32_t m = RefTextQuotedNameLength(text + at, length - at);
            if (m == 0 || text[at + m - 1] == u'\'') return kQelOk;
            if (at + m + 1 >= length || text[at + m] != u'\'' || text[at + m + 1] != u'!') return kQelOk;
            secondStart = at;
            secondLength = m;
            secondQuoted = true;
            twoSheets = true;
            end = at + m + 2;
        } else {
            return kQelOk;
        }
    } else {
        uint32_t n = RefTextNameLength(text, length);
        // A prefix needs at least an exclamation mark after the name, so a plain "A1", which also
        // reads as a name, stops here.
        if (n == 0 || n >= length) return kQelOk;
        firstLength = n;
        if (text[n] == u'!') {
            end = n + 1;
        } else if (text[n] == u':') {
            uint32_t at = n + 1;
            uint32_t s = 0, l = 0, next = 0;
            bool q = false;
            if (!ReadSecondName(text + at, length - at, &s, &l, &next, &q)) return kQelOk;
            // This is what tells a cell range from a sheet range: "A1:B2" passes as two names, but
            // without the exclamation mark it is no prefix and is left whole for the cell reader.
            if (at + next >= length || text[at + next] != u'!') return kQelOk;
            secondStart = at + s;
            secondLength = l;
            secondQuoted = q;
            twoSheets = true;
            end = at + next + 1;
        } else {
            return kQelOk;
        }
    }
    // Names are resolved only once the whole prefix has been accepted, because ResolveSheet may
    // allocate a copy. The returns above therefore have nothing to release.
    QelError e = ResolveSheet(document, text + firstStart, firstLength, firstQuoted, &out->first);
    if (e) return e;
    if (twoSheets) {
        e = ResolveSheet(document, text + secondStart, secondLength, secondQuoted, &out->second);
        if (e) {
            ParsedRefFree(out);
            return e;
        }
        out->kind = kRefSheetRange;
        // Only two found sheets can be put in order, since unknown ones have index -1. Both names
        // are null then, so exchanging the indexes is enough: sheets 2 and 0 become 0 and 2.
        if (out->first.nameLength == 0 && out->second.nameLength == 0 && out->first.index > out->second.index) {
            int32_t t = out->first.index;
            out->first.index = out->second.index;
            out->second.index = t;
        }
    } else {
        out->kind = kRefOneSheet;
    }
    *consumed = end;
    return kQelOk;
}

// Works on local cells and writes to out only at the end, so a return of 0 leaves out unchanged.
uint32_t CellReferenceParseCells(const WCHAR* text, uint32_t length, ParsedRef* out) {
    ParsedRefCell first{}, second{};
    uint8_t range = 0;
    uint32_t used = 0;
    if (uint32_t n = RefTextMatchRefError(text, length)) {
        first.flags = kRefCellIsRefError;
        // A first corner of #REF! counts only as part of a range: "#REF!:B2" is read, "#REF!"
        // alone gives 0.
        if (n >= length || text[n] != u':') return 0;
        uint32_t m = ReadCell(text + n + 1, length - n - 1, &second);
        if (m == 0) return 0;
        range = 1;
        used = n + 1 + m;
    } else {
        uint16_t row = 0, row2 = 0;
        uint8_t column = 0, column2 = 0;
        bool rel = false, rel2 = false;
        // Rows are tried first because a text that starts with a digit, or "$" and a digit, can
        // only be whole rows. For "$A$1" this gives 0, and the column reader sets rel afresh.
        if (uint32_t r = RefTextRow(text, length, &row, &rel)) {
            if (r >= length || text[r] != u':') return 0;
            uint32_t r2 = RefTextRow(text + r + 1, length - r - 1, &row2, &rel2);
            if (r2 == 0) return 0;
            first = ParsedRefCell{row, 0, uint8_t(rel ? kRefRowRelative : 0)};
            // Whole rows span columns 0 to 255: "1:5" becomes rows 0 to 4 with used = 3. The
            // columns were not written, so no column flag is set.
            second = ParsedRefCell{row2, 255, uint8_t(rel2 ? kRefRowRelative : 0)};
            range = 1;
            used = r + 1 + r2;
        } else if (uint32_t c = RefTextColumn(text, length, &column, &rel)) {
            uint32_t r1 = RefTextRow(text + c, length - c, &row, &rel2);
            if (r1 == 0) {
                // A column without a row needs a second column, so "A" alone is no reference. "A0"
                // also ends here, as its row is refused and no colon follows the letter.
                if (c >= length || text[c] != u':') return 0;
                bool relB = false;
                uint32_t c2 = RefTextColumn(text + c + 1, length - c - 1, &column2, &relB);
                if (c2 == 0) return 0;
                first = ParsedRefCell{0, column, uint8_t(rel ? kRefColumnRelative : 0)};
                // Whole columns span rows 0 to 65535: "A:C" becomes columns 0 to 2.
                second = ParsedRefCell{65535, column2, uint8_t(relB ? kRefColumnRelative : 0)};
                range = 1;
                used = c + 1 + c2;
            } else {
                used = c + r1;
                first = ParsedRefCell{row, column,
                                      uint8_t((rel ? kRefColumnRelative : 0) | (rel2 ? kRefRowRelative : 0))};
                if (used < length && text[used] == u':') {
                    uint32_t m = ReadCell(text + used + 1, length - used - 1, &second);
                    // A colon without a full cell after it is not an error: "A1:B" yields just A1
                    // with used = 2, and the colon stays unread.
                    if (m != 0) {
                        range = 1;
                        used += 1 + m;
                    }
                }
            }
        } else {
            return 0;
        }
    }
    if (used < length) {
        WCHAR next = text[used];
        // The reference must not run on into a longer word: "A1B", "A1_x" and "A:C5" give 0
        // instead of a shorter match.
        if (WCharIsAsciiLetter(next) || WCharIsAsciiDigit(next) || next == u'_' || next == u'.') return 0;
    }
    // The corners keep their written order, so "B2:A1" is stored with B2 first.
    out->firstCell = first;
    out->secondCell = second;
    out->rangeFlags = range;
    return used;
}

void ParsedRefFree(ParsedRef* ref) {
    if (ref->kind == kRefOneSheet || ref->kind == kRefSheetRange) {
        if (ref->first.name) EngineFree(ref->first.name);
        if (ref->second.name) EngineFree(ref->second.name);
    }
    // Clearing the pointers means that a second call frees nothing.
    ref->first.name = nullptr;
    ref->second.name = nullptr;
}

QelError CellReferenceParse(void* document, const WCHAR* text, int32_t length, uint32_t* consumed,
                            int* hasCellPart, ParsedRef* out) {
    // Needed because the two readers below write only the parts they find; without a prefix, kind
    // has to be kRefNoSheet already.
    memset(out, 0, sizeof *out);
    *consumed = 0;
    *hasCellPart = 0;
    if (!text) return kQelOk;
    uint32_t n = length < 0 ? WStrLen(text) : uint32_t(length);
    uint32_t prefix = 0;
    QelError e = CellReferenceParseSheets(document, text, n, &prefix, out);
    if (e) return e;
    // prefix is at most n, so the subtraction cannot wrap. "Sheet1!" alone succeeds with
    // *hasCellPart at 0, and out may still hold a name copy for ParsedRefFree.
    uint32_t cells = CellReferenceParseCells(text + prefix, n - prefix, out);
    *consumed = prefix + cells;
    *hasCellPart = cells != 0;
    return kQelOk;
}
