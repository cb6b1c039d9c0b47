// The cell reader of a worksheet part: one c element into the engine's cell (position, format,
// value or formula with its cached result, shared and array formulas). Numbers are read with '.'
// whatever the locale; booleans, errors and formulas go through the engine's own input
// interpreter in the invariant locale, so a cell read from a file means what the same text typed
// by the user means.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "workbook/engine/Cell.h"
#include "workbook/engine/CellParse.h"
#include "workbook/base/DateSerial.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/engine/formula/FormulaParse.h"

namespace {

// strcmp(a, b) == 0 without a call: the names compared here are a letter or two long, millions
// of times in a large part.
inline bool XlsxSameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool XlsxCellTag(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && token.text &&
           XlsxSameText(token.text, name);
}

bool XlsxCellEnd(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenEndTag && token.text && XlsxSameText(token.text, name);
}

// The place an r names, read as XmlParseRangeRef reads it: letters and a row number in one pass for
// the usual single cell, the range reader for anything with a ':' after them.
QelError XlsxCellPosition(const char* r, uint32_t* column, uint32_t* row) {
    uint32_t letters = 0, columnNumber = 0, rowNumber = 0;
    for (;; ++letters) {
        const char c = r[letters];
        uint32_t letter;
        if (c >= 'A' && c <= 'Z')
            letter = uint32_t(c - 'A');
        else if (c >= 'a' && c <= 'z')
            letter = uint32_t(c - 'a');
        else
            break;
        columnNumber = columnNumber * 26 + letter + 1;
        if (columnNumber > kA1LastColumn + 1)
            return generalErrItemNotFound;
    }
    if (letters == 0)
        return generalErrItemNotFound;
    const char* p = r + letters;
    for (; *p >= '0' && *p <= '9'; ++p) {
        rowNumber = rowNumber * 10 + uint32_t(*p - '0');
        if (rowNumber > kA1LastRow + 1)
            return generalErrItemNotFound;
    }
    if (rowNumber == 0)
        return generalErrItemNotFound;
    if (*p == ':') {
        XmlRangeRef ref{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
        if (!XmlParseRangeRef(r, &ref) || ref.firstRow == UINT32_MAX)
            return generalErrItemNotFound;
        if (ref.lastRow != ref.firstRow || ref.lastColumn != ref.firstColumn)
            return generalErrNotImplemented;
    }
    *column = columnNumber - 1;
    *row = rowNumber - 1;
    return kQelOk;
}

// The type code of a c element from its t attribute (null when there is none).
QelError XlsxCellTypeOf(const XmlToken* token, const char* t, uint32_t* code) {
    if (token->kind == kXmlTokenEmptyElement) {
        *code = kXlsxCellEmpty;
        return kQelOk;
    }
    if (!t || XlsxSameText(t, "n"))
        *code = kXlsxCellNumber;
    else if (XlsxSameText(t, "b"))
        *code = kXlsxCellBool;
    else if (XlsxSameText(t, "e"))
        *code = kXlsxCellError;
    else if (XlsxSameText(t, "str"))
        *code = kXlsxCellString;
    else if (XlsxSameText(t, "s"))
        *code = kXlsxCellShared;
    else if (XlsxSameText(t, "inlineStr"))
        *code = kXlsxCellInline;
    // A date cell of the later schema holds its date as ISO text; it is read as the date's serial.
    else if (XlsxSameText(t, "d"))
        *code = kXlsxCellDate;
    else
        return generalErrUnknownError;
    return kQelOk;
}

QelError XlsxCellNext(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

// The next token that is not white space between elements, where no text is taken.
QelError XlsxCellNextMarkup(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextMarkup(tokenizer, token);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

// Passes over the rest of a cell element beyond the grid (its start tag read): *holds says whether
// it held a formula or a value with text, which a save would lose, or only its style (an empty v
// holds nothing).
QelError XlsxSkipOffGridCell(XmlTokenizer* tokenizer, XmlToken* token, bool* holds) {
    *holds = false;
    bool inText = false; // inside a v or t element
    for (uint32_t depth = 1; depth > 0;) {
        if (QelError e = XlsxCellNext(tokenizer, token); e != kQelOk)
            return e;
        if (token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement) {
            if (XlsxCellTag(*token, "f"))
                *holds = true;
            inText = token->kind == kXmlTokenStartTag && (XlsxCellTag(*token, "v") || XlsxCellTag(*token, "t"));
            if (token->kind == kXmlTokenStartTag)
                ++depth;
        } else if (token->kind == kXmlTokenEndTag) {
            inText = false;
            --depth;
        } else if (token->kind == kXmlTokenText && inText && token->text && token->text[0]) {
            *holds = true;
        }
    }
    return kQelOk;
}

// The decoded text of a text token (UTF-16, line feeds kept); any other token gives "".
QelError XlsxCellTokenText(const XmlToken& token, std::u16string* out) {
    out->clear();
    if (token.kind != kXmlTokenText)
        return kQelOk;
    SmallStr s;
    SmallStrInit(&s);
    QelError e = XmlDecodeText(token.text, &s, 0, 0);
    if (e == kQelOk) {
        const WCHAR* w = SmallStrWide(&s);
        out->assign(reinterpret_cast<const char16_t*>(w), WStrLen(w));
    }
    SmallStrFree(&s);
    return e;
}

// The text of the element whose start tag was just read, decoded; the end tag is left to the
// caller's walk. An element without text gives "".
QelError XlsxCellText(XmlTokenizer* tokenizer, XmlToken* token, std::u16string* out, bool* endRead) {
    out->clear();
    *endRead = false;
    if (QelError e = XlsxCellNext(tokenizer, token); e != kQelOk)
        return e;
    *endRead = token->kind == kXmlTokenEndTag;
    return XlsxCellTokenText(*token, out);
}

// The text of a v as it stands in the file when it can only be number text (digits, signs, '.',
// exponents, spaces, tabs, line feeds: nothing the decoder would change), so that numbers and
// shared-string indexes are read from the bytes without a decoded copy.
struct XlsxPlainText {
    bool held = false;
    uint32_t length = 0;
    char bytes[64];

    bool Take(const XmlToken& token) {
        held = false;
        if (token.kind != kXmlTokenText || token.textLength >= sizeof bytes)
            return false;
        static constexpr auto kNumberByte = [] {
            std::array<bool, 256> table{};
            for (const char* c = "0123456789.-+eE \t\n"; *c; ++c)
                table[uint8_t(*c)] = true;
            return table;
        }();
        for (uint32_t i = 0; i < token.textLength; ++i) {
            const uint8_t c = uint8_t(token.text[i]);
            if (!kNumberByte[c])
                return false;
            bytes[i] = char(c);
        }
        bytes[token.textLength] = 0;
        length = token.textLength;
        held = true;
        return true;
    }
    void Widen(std::u16string* out) const { out->assign(bytes, bytes + length); }
};

// An ISO 8601 date ("2024-02-29", with "T13:05:30.25" and a zone after it or not) as the date
// serial of the workbook's date system; false for any other text or a date the sheets cannot show.
bool XlsxIsoDateSerial(const std::u16string& text, bool is1904, double* out) {
    size_t at = 0;
    auto digits = [&](size_t count, int32_t* value) {
        if (at + count > text.size())
            return false;
        int32_t v = 0;
        for (size_t i = 0; i < count; ++i) {
            const char16_t c = text[at + i];
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        at += count;
        *value = v;
        return true;
    };
    auto expect = [&](char16_t c) { return at < text.size() && text[at++] == c; };
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(4, &year) || !expect(u'-') || !digits(2, &month) || !expect(u'-') || !digits(2, &day))
        return false;
    double fraction = 0;
    if (at < text.size() && text[at] == u'T') {
        ++at;
        if (!digits(2, &hour) || !expect(u':') || !digits(2, &minute))
            return false;
        if (at < text.size() && text[at] == u':') {
            ++at;
            if (!digits(2, &second))
                return false;
            if (at < text.size() && text[at] == u'.') {
                double scale = 0.1;
                ++at;
                for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, scale /= 10)
                    fraction += (text[at] - u'0') * scale;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return false;
    }
    // A zone is dropped: the sheets hold local dates and times.
    if (at < text.size() && text[at] != u'Z' && text[at] != u'+' && text[at] != u'-')
        return false;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    DateFields fields{};
    if (DateFieldsInit(&fields) != kQelOk)
        return false;
    fields.year = year - 1900;
    fields.month = month - 1;
    fields.day = day;
    uint32_t dayNumber = 0;
    if (DateFieldsValidate(&fields) != kQelOk || DateFieldsToDayNumber(&fields, &dayNumber) != kQelOk)
        return false;
    const int32_t serial = DayNumberToDateSerial(dayNumber, is1904 ? 1 : 0);
    if (serial < 0 || serial > (is1904 ? kDateSerialLast1904 : kDateSerialLast1900))
        return false;
    *out = serial + (hour * 3600.0 + minute * 60.0 + second + fraction) / 86400.0;
    return true;
}

QelError XlsxTextToDouble(const char16_t* text, const char16_t** end, double* number) {
    const WCHAR* stop = nullptr;
    const QelError e = WStrToDouble(reinterpret_cast<const WCHAR*>(text), &stop, number, false);
    *end = reinterpret_cast<const char16_t*>(stop);
    return e;
}
QelError XlsxTextToDouble(const char* text, const char** end, double* number) {
    return CStrToDouble(text, end, number);
}

// A whole 32-bit decimal integer (spaces around allowed), or a number read with '.': the same value
// from the decoded text and from the plain bytes of the same text.
template <class Char> int XlsxReadNumberAt(const Char* text, Value* out) {
    const Char* p = XlsxSkipSpaces(text);
    const Char* start = p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    int64_t whole = 0;
    const Char* digits = p;
    while (*p >= '0' && *p <= '9' && whole <= INT32_MAX + int64_t(1))
        whole = whole * 10 + (*p++ - '0');
    const Char* q = p;
    while (*q == ' ')
        ++q;
    if (p > digits && *q == 0) {
        const int64_t v = negative ? -whole : whole;
        if (v >= INT32_MIN && v <= INT32_MAX) {
            out->type = kValueInt;
            out->integer = int32_t(v);
            return 1;
        }
    }
    const Char* end = nullptr;
    double number = 0;
    if (XlsxTextToDouble(start, &end, &number) != kQelOk || !end || end == start || !std::isfinite(number))
        return 0;
    while (*end == ' ')
        ++end;
    if (*end) return 0;
    out->type = kValueNumber;
    out->number = number;
    return 1;
}

int XlsxReadNumber(const std::u16string& text, Value* out) {
    return XlsxReadNumberAt(text.c_str(), out);
}

// The interpreter's reading of a text; the value is taken over into *out.
QelError XlsxInterpret(XlsxPackage* package, MemSheet* sheet, uint32_t column, uint32_t row, const std::u16string& text,
                       bool noFormulas, CellValue* out, uint8_t* flags, FormulaParseError* parseError) {
    CellInputResult result;
    package->input.noFormulas = noFormulas ? 1 : 0;
    QelError e = CellParseInput(sheet, int32_t(column), int32_t(row), nullptr, reinterpret_cast<const WCHAR*>(text.c_str()),
                                uint32_t(text.size()), nullptr, &result, &package->input);
    package->input.noFormulas = 0;
    if (e != kQelOk) return e;
    if (parseError) *parseError = result.error;
    if (result.error.kind != 0 && !parseError) e = generalErrUnknownError;
    if (e == kQelOk && result.error.kind == 0) {
        *out = result.value;
        CellValueInitEmpty(&result.value);
        if (result.flags & kCellInputApostrophe) *flags |= kCellTypedApostrophe;
    }
    CellInputResultFree(&result, &package->input);
    return e;
}

// The cached result of a formula cell from the text of its v.
QelError XlsxSetCachedValue(XlsxPackage* package, MemSheet* sheet, uint32_t code, uint32_t column, uint32_t row,
                            const std::u16string* text, Value* out, uint8_t* flags) {
    *out = Value{};
    if (!text || text->empty()) {
        if (code == kXlsxCellString) {
            out->type = kValueText;
            out->text = WStrDup(u"");
            return out->text ? kQelOk : generalErrMemoryError;
        }
        return kQelOk;
    }
    if (code == kXlsxCellBool) {
        out->type = kValueBool;
        out->boolean = *text == u"0" ? 0 : 1;
        return kQelOk;
    }
    if (code == kXlsxCellString) {
        out->type = kValueText;
        out->text = WStrDup(reinterpret_cast<const WCHAR*>(text->c_str()));
        return out->text ? kQelOk : generalErrMemoryError;
    }
    if (code == kXlsxCellNumber && XlsxReadNumber(*text, out)) return kQelOk;
    double serial = 0;
    if (code == kXlsxCellDate &&
        XlsxIsoDateSerial(*text, sheet->book && WorkbookGetDate1904(sheet->book), &serial)) {
        out->type = kValueNumber;
        out->number = serial;
        return kQelOk;
    }
    CellValue value;
    CellValueInitEmpty(&value);
    QelError e = XlsxInterpret(package, sheet, column, row, *text, true, &value, flags, nullptr);
    if (e != kQelOk) return e;
    if (value.cls != kCellConstant) {
        CellValueFree(&value);
        return generalErrNotImplemented;
    }
    *out = value.value;
    return kQelOk;
}

struct XlsxFormulaRead {
    bool present = false;
    bool shared = false;
    bool array = false;
    bool hasRef = false;
    int32_t sharedIndex = -1;
    XmlRangeRef ref{};
    std::u16string text;
};

QelError XlsxReadFormulaElement(XmlTokenizer* tokenizer, XmlToken* token, XlsxFormulaRead* f) {
    f->present = true;
    if (const char* t = XmlElementGetAttribute(token, "t")) {
        f->shared = std::strcmp(t, "shared") == 0;
        f->array = std::strcmp(t, "array") == 0;
    }
    if (f->shared || f->array) {
        if (const char* ref = XmlElementGetAttribute(token, "ref")) {
            XmlRangeRef r{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
            if (XmlParseRangeRef(ref, &r) && r.firstRow != UINT32_MAX && r.lastRow != UINT32_MAX) {
                f->ref = r;
                f->hasRef = true;
            }
        }
        int32_t si = -1;
        if (f->shared && XmlElementGetIntAttribute(token, "si", &si) == kQelOk && si >= 0) f->sharedIndex = si;
    }
    if (token->kind != kXmlTokenStartTag) return kQelOk;
    bool endRead = false;
    return XlsxCellText(tokenizer, token, &f->text, &endRead);
}

// The anchor of a shared or array formula: its record joins the sheet's table.
QelError XlsxAddSharedFormula(MemSheet* sheet, uint32_t column, uint32_t row, const XlsxFormulaRead& f) {
    SharedFormula shared{};
    shared.flags = f.array ? 1 : 0;
    auto clampRow = [](uint32_t r) { return uint16_t(r >= kXlsxMaxRows ? kXlsxMaxRows - 1 : r); };
    auto clampColumn = [](uint32_t c) { return uint8_t(c >= kXlsxMaxColumns ? kXlsxMaxColumns - 1 : c); };
    shared.firstRow = clampRow(std::min(f.ref.firstRow, f.ref.lastRow));
    shared.lastRow = clampRow(std::max(f.ref.firstRow, f.ref.lastRow));
    shared.firstColumn = clampColumn(std::min(f.ref.firstColumn, f.ref.lastColumn));
    shared.lastColumn = clampColumn(std::max(f.ref.firstColumn, f.ref.lastColumn));
    shared.anchorRow = uint16_t(row);
    shared.anchorColumn = uint8_t(column);
    const char16_t* text = XlsxSkipSpaces(f.text.c_str());
    FormulaParseError error{};
    const std::u16string engineText = XlsxFormulaTextToEngine(text);
    QelError e = FormulaParseText(reinterpret_cast<const WCHAR*>(engineText.c_str()), nullptr, sheet, int32_t(column),
                                  int32_t(row), &error, &shared.body);
    if (e != kQelOk) return e;
    if (error.kind != 0) {
        // Kept as its text: "=..." for a shared formula, "{=...}" for an array formula.
        std::u16string kept = f.array ? u"{=" + std::u16string(text) + u"}" : u"=" + std::u16string(text);
        e = FormulaSetText(&shared.body, reinterpret_cast<const WCHAR*>(kept.c_str()),
                           f.array ? kFormulaTextBorrowed : kFormulaShared);
        if (e != kQelOk) return e;
    }
    ChunkArray* table = f.array ? &sheet->secondFormulas : &sheet->formulas;
    e = ChunkArrayInsertAt(table, table->count, &shared);
    if (e != kQelOk) {
        if (shared.body.flags & kFormulaIsText) EngineFree(shared.body.text);
        shared.body.text = nullptr;
        FormulaFree(&shared.body, true);
    }
    return e;
}

} // namespace

QelError XlsxCellType(const XmlToken* token, uint32_t* code) {
    return XlsxCellTypeOf(token, XmlElementGetAttribute(token, "t"), code);
}

QelError XlsxReadCell(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet, Cell* cell,
                      bool* offGridValue) {
    CellValueInitEmpty(&cell->value);
    if (offGridValue)
        *offGridValue = false;
    // The first r, s and t, in one pass over the attributes.
    const char *r = nullptr, *s = nullptr, *t = nullptr;
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        if (a.nameLength != 1)
            continue;
        const char** slot = a.name[0] == 'r' ? &r : a.name[0] == 's' ? &s : a.name[0] == 't' ? &t : nullptr;
        if (slot && !*slot)
            *slot = a.value;
    }
    uint32_t code = 0;
    QelError e = XlsxCellTypeOf(token, t, &code);
    if (e != kQelOk) return e;
    // Without r the cell follows the one before it in its row (the caller's position).
    if (r && (e = XlsxCellPosition(r, &cell->column, &cell->row)) != kQelOk)
        return e;
    const int32_t xf = s ? int32_t(CStrToLong(s, nullptr, 10)) : 0;
    cell->xf = xf >= 0 && xf <= 0xFFFF ? uint16_t(xf) : 0;
    if (code == kXlsxCellEmpty) return kQelOk;
    // A cell beyond the grid is passed over whole; the caller counts it as not shown.
    if (cell->column >= kXlsxMaxColumns || cell->row >= kXlsxMaxRows) {
        if (token->kind != kXmlTokenStartTag) return kQelOk;
        bool holds = false;
        e = XlsxSkipOffGridCell(tokenizer, token, &holds);
        if (offGridValue)
            *offGridValue = holds;
        return e;
    }

    XlsxFormulaRead formula;
    std::u16string valueText;
    XlsxPlainText plain; // the v text when it is plain number text; valueText is then left empty
    bool hasValue = false;
    int32_t sharedString = -1;
    for (;;) {
        if ((e = XlsxCellNextMarkup(tokenizer, token)) != kQelOk)
            return e;
        if (XlsxCellEnd(*token, "c")) break;
        if (token->kind != kXmlTokenStartTag && token->kind != kXmlTokenEmptyElement) continue;
        if (XlsxCellTag(*token, "f")) {
            if (sheet && sheet->book) WorkbookGetCalcChain(sheet->book)->loaded = kChainLoadSettled;
            if ((e = XlsxReadFormulaElement(tokenizer, token, &formula)) != kQelOk) return e;
        } else if (XlsxCellTag(*token, "v")) {
            if (code == kXlsxCellInline) return generalErrNotImplemented;
            bool empty = token->kind == kXmlTokenEmptyElement;
            if (!empty) {
                if ((e = XlsxCellNext(tokenizer, token)) != kQelOk)
                    return e;
                empty = token->kind == kXmlTokenEndTag;
            }
            if (empty) {
                // An empty v holds the empty text of a text cell; any other cell has no value
                // (no shared string, no number), as the peers read it.
                valueText.clear();
                plain.held = false;
                hasValue = code == kXlsxCellString;
                continue;
            }
            valueText.clear();
            if (!plain.Take(*token) && (e = XlsxCellTokenText(*token, &valueText)) != kQelOk)
                return e;
            hasValue = true;
            if (code == kXlsxCellShared) {
                Value index{};
                if (!(plain.held ? XlsxReadNumberAt(plain.bytes, &index)
                                 : XlsxReadNumber(valueText, &index)) ||
                    index.type != kValueInt || index.integer < 0)
                    return generalErrUnknownError;
                sharedString = index.integer;
            }
        } else if (XlsxCellTag(*token, "is") && token->kind == kXmlTokenStartTag) {
            // An inline string: the texts of is/t and is/r/t, phonetic runs left out.
            valueText.clear();
            plain.held = false;
            hasValue = true;
            for (;;) {
                if ((e = XlsxCellNextMarkup(tokenizer, token)) != kQelOk)
                    return e;
                if (XlsxCellEnd(*token, "is")) break;
                if (token->kind != kXmlTokenStartTag) continue;
                if (std::strcmp(token->text, "t") == 0) {
                    std::u16string piece;
                    bool endRead = false;
                    if ((e = XlsxCellText(tokenizer, token, &piece, &endRead)) != kQelOk) return e;
                    valueText += piece;
                } else if (std::strcmp(token->text, "r") != 0) {
                    if (XmlTokenizerSkipElement(tokenizer, nullptr, nullptr) != kXmlResultOk) return generalErrUnknownError;
                }
            }
        } else if (token->kind == kXmlTokenStartTag) {
            if (uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr); r != kXmlResultOk) return r;
        }
    }
    // Only a number cell without a formula reads its plain text as it stands (and shared-string
    // cells their index, read above); every other reading takes the decoded text.
    if (plain.held && (formula.present || (code != kXlsxCellNumber && code != kXlsxCellShared))) {
        plain.Widen(&valueText);
        plain.held = false;
    }
    const uint32_t column = cell->column, row = cell->row;
    uint8_t flags = 0;
    if (code == kXlsxCellShared && formula.present) {
        // A formula whose cached text result was put in the shared strings: the formula is the cell's
        // content and the string only its result. Dropping the formula (or a shared master) would lose it
        // at the next save and shift the numbering of the masters after it.
        if (hasValue) {
            const WCHAR* text = nullptr;
            if ((e = WorkbookGetSharedString(sheet->book, uint32_t(sharedString), &text)) != kQelOk) return e;
            valueText.assign(reinterpret_cast<const char16_t*>(text));
        }
        code = kXlsxCellString;
    }
    if (code == kXlsxCellShared) {
        if (!hasValue) return kQelOk;
        const WCHAR* text = nullptr;
        if ((e = WorkbookGetSharedString(sheet->book, uint32_t(sharedString), &text)) != kQelOk) return e;
        CellValueSetSharedString(&cell->value, text);
        if (WStrIsNumeric(text, false)) cell->flags |= kCellTypedApostrophe;
        return kQelOk;
    }
    if (formula.present && formula.hasRef && (formula.shared || formula.array) && !formula.text.empty())
        if ((e = XlsxAddSharedFormula(sheet, column, row, formula)) != kQelOk) return e;
    if (formula.present && formula.shared && formula.sharedIndex >= 0) {
        // Masters are numbered in the order they appear.
        if (uint32_t(formula.sharedIndex) >= sheet->formulas.count) return generalErrUnknownError;
        auto* shared = static_cast<SharedFormula*>(ChunkArrayAt(&sheet->formulas, uint32_t(formula.sharedIndex)));
        Formula f{};
        if (shared->body.flags & kFormulaIsText) {
            if ((e = FormulaSetText(&f, shared->body.text, kFormulaShared)) != kQelOk) return e;
        } else {
            if (!(f.nodes = FormulaNodeNewExpReference(shared))) return generalErrMemoryError;
            f.nodeCount = 1;
            // The group's first cell carries the text; the others have none of their own to keep.
            if (formula.hasRef && !formula.text.empty() &&
                (e = XlsxKeepFormulaSpelling(sheet, row, column, formula.text, &f)) != kQelOk) {
                FormulaFree(&f, true);
                return e;
            }
        }
        Value cached{};
        if ((e = XlsxSetCachedValue(package, sheet, code, column, row, hasValue ? &valueText : nullptr, &cached, &flags)) !=
            kQelOk) {
            FormulaFree(&f, true);
            return e;
        }
        CellValueSetFormula(&cell->value, &f, &cached);
        cell->flags |= flags;
        return kQelOk;
    }
    if (formula.present && !formula.text.empty()) {
        const std::u16string input = u"=" + std::u16string(XlsxSkipSpaces(formula.text.c_str()));
        CellValue parsed;
        CellValueInitEmpty(&parsed);
        FormulaParseError error{};
        if ((e = XlsxInterpret(package, sheet, column, row, XlsxFormulaTextToEngine(input), false, &parsed, &flags,
                               &error)) != kQelOk)
            return e;
        Value cached{};
        if (error.kind != 0) {
            // Kept as its text, showing the value the file gives as the type the cell names (a
            // "str" result of "0" stays text, as it does for the members of a shared formula).
            CellValue shown;
            CellValueInitEmpty(&shown);
            if (hasValue && !valueText.empty() &&
                (e = XlsxSetCachedValue(package, sheet, code, column, row, &valueText, &shown.value, &flags)) !=
                                kQelOk)
                return e;
            e = CellValueSetFormulaText(&cell->value, &shown.value, reinterpret_cast<const WCHAR*>(input.c_str()), 0);
            if (e != kQelOk) CellValueFree(&shown);
            cell->flags |= flags;
            return e;
        }
        if (parsed.cls != kCellFormula) {
            // "==..." and the like read as plain text: the cell keeps that constant.
            cell->value = parsed;
            return kQelOk;
        }
        if ((e = XlsxSetCachedValue(package, sheet, code, column, row, hasValue ? &valueText : nullptr, &cached, &flags)) !=
            kQelOk) {
            CellValueFree(&parsed);
            return e;
        }
        CellValueSetFormula(&cell->value, &parsed.formula, &cached);
        cell->flags |= flags;
        // An array formula's first cell keeps it too: the cell's formula hands it on when it joins the array.
        return XlsxKeepFormulaSpelling(sheet, row, column, formula.text, &cell->value.formula);
    }
    if (!hasValue) return kQelOk;
    switch (code) {
    case kXlsxCellBool:
        if (valueText == u"1" || valueText == u"0") {
            CellValueSetBool(&cell->value, valueText == u"1");
            return kQelOk;
        }
        break;
    case kXlsxCellString:
    case kXlsxCellInline: {
        WCHAR* copy = WStrDup(reinterpret_cast<const WCHAR*>(valueText.c_str()));
        if (!copy) return generalErrMemoryError;
        CellValueSetString(&cell->value, copy);
        return kQelOk;
    }
    case kXlsxCellDate: {
        // A text that is no date the sheets can show stays the text it is.
        double serial = 0;
        if (XlsxIsoDateSerial(valueText, sheet->book && WorkbookGetDate1904(sheet->book), &serial)) {
            if (serial == std::floor(serial))
                CellValueSetInt(&cell->value, int32_t(serial));
            else
                CellValueSetNumber(&cell->value, serial);
            return kQelOk;
        }
        WCHAR* copy = WStrDup(reinterpret_cast<const WCHAR*>(valueText.c_str()));
        if (!copy)
            return generalErrMemoryError;
        CellValueSetString(&cell->value, copy);
        return kQelOk;
    }
    case kXlsxCellNumber: {
        Value number{};
        if (plain.held ? XlsxReadNumberAt(plain.bytes, &number) : XlsxReadNumber(valueText, &number)) {
            if (number.type == kValueInt) CellValueSetInt(&cell->value, number.integer);
            else CellValueSetNumber(&cell->value, number.number);
            return kQelOk;
        }
        if (plain.held)
            plain.Widen(&valueText);
        break;
    }
    default: break;
    }
    // A value is never a formula: a leading "=" is ordinary text.
    if ((e = XlsxInterpret(package, sheet, column, row, valueText, true, &cell->value, &flags, nullptr)) != kQelOk) return e;
    cell->flags |= flags;
    return kQelOk;
}
