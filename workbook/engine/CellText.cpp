// Display and edit texts of cells, position and range texts, and the sheet-name check.
#include "workbook/engine/CellText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "workbook/engine/CellValue.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaText.h"

namespace {

// Widens each byte to one WCHAR, so it suits the plain ASCII that the number printing here
// produces. The loop runs to i <= n so that the terminator is copied too. The caller owns the
// returned pool string; null means out of memory.
WCHAR* WideFromAscii(const char* text) {
    uint32_t n = uint32_t(strlen(text));
    auto* out = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (!out) return nullptr;
    for (uint32_t i = 0; i <= n; ++i) out[i] = WCHAR(static_cast<unsigned char>(text[i]));
    return out;
}

// The display text of a number, a boolean, an error or nothing: "#" marks when it is wider
// than the column.
QelError FitToWidth(CellDisplayRequest* r) {
    // With no positive width, no font or no text there is nothing to measure against, so the text
    // stays as it is and the call still succeeds.
    if (r->width <= 0 || !r->font || !r->text) return kQelOk;
    int cls = kSheetFontClassSansSerif;
    FontClassify(r->font, &cls, kSheetFontClassSansSerif);
    FontClassMetrics metrics{};
    cls = FontClassGetMetrics(cls, &metrics);
    if (metrics.unitsPerEm <= 0) return kQelOk;
    uint64_t height = r->font->height;
    // The class measures in font design units; times the font height and divided by unitsPerEm it
    // becomes the unit of r->width. With 1000 units per em, a height of 12 and a "#" of 500 units,
    // one mark is 6 wide, so a column of 50 gets 8 marks.
    uint64_t textWidth = uint64_t(FontClassTextWidth(cls, r->text, WStrLen(r->text))) * height /
                         uint64_t(metrics.unitsPerEm);
    if (textWidth <= uint64_t(r->width)) return kQelOk;
    uint64_t hashWidth = uint64_t(FontClassTextWidth(cls, u"#", 1)) * height / uint64_t(metrics.unitsPerEm);
    // A zero hash width would divide by zero, so it gives no marks. A column narrower than one
    // mark also gives an empty string, not a null one.
    uint64_t count = hashWidth ? uint64_t(r->width) / hashWidth : 0;
    if (count > kNumberFormatOutChars) count = kNumberFormatOutChars;
    auto* hashes = static_cast<WCHAR*>(EngineAlloc((size_t(count) + 1) * sizeof(WCHAR)));
    if (!hashes) return generalErrMemoryError;
    for (uint64_t i = 0; i < count; ++i) hashes[i] = u'#';
    hashes[count] = 0;
    // The old text is freed after the new one exists. When the allocation above fails, r->text
    // still owns the old string and CellFormatForDisplay releases it.
    EngineFree(r->text);
    r->text = hashes;
    return kQelOk;
}

// The number under a fixed code, as the display would show it without fitting.
QelError FormatNumber(double x, const WCHAR* code, const CellEditRequest* r, WCHAR** out) {
    auto* text = static_cast<WCHAR*>(EngineAlloc((kNumberFormatOutChars + 1) * sizeof(WCHAR)));
    if (!text) return generalErrMemoryError;
    // The formatter needs somewhere to write a colour, but edit text has none, so it is dropped
    // here.
    uint8_t color[4] = {};
    NumberFormatFormat(x, (r->flags & kEditDate1904) ? 1 : 0, r->locale, code, text, color);
    // The buffer has one character beyond kNumberFormatOutChars, and this write ends the string
    // there even if the formatter filled every place before it.
    text[kNumberFormatOutChars] = 0;
    *out = text;
    return kQelOk;
}

// Parses the text, divides by scale and asks for exact equality, with no tolerance. For the
// percentage loop "12.5" with scale 100 gives 0.125, which matches a stored 0.125. The division
// must mirror how a percentage is turned back into a fraction.
bool ReadsBackAs(const char* text, double x, double scale) {
    double back = 0;
    auto res = std::from_chars(text, text + strlen(text), back);
    return res.ec == std::errc() && back / scale == x;
}

} // namespace

uint32_t NumberToRoundTripText(double x, char out[32]) {
    // Infinities and NaN have no number text that a cell could read back, so they print as "0".
    if (!std::isfinite(x)) {
        strcpy(out, "0");
        return 1;
    }
    // The shortest text that reads back as the number, but never "1e+06" for a million: a user (and
    // a peer reading a saved formula) expects plain digits wherever a spreadsheet shows them so.
    const double a = std::fabs(x);
    // Inside this range the fixed form is forced: 1000000 prints as "1000000" and 0.00001 as
    // "0.00001". Outside it to_chars picks the shorter form, so 1e15 becomes "1e+15". The bounds
    // also keep the fixed text well within the 31 characters offered.
    const bool plain = a == 0 || (a >= 1e-5 && a < 1e15);
    auto res = plain ? std::to_chars(out, out + 31, x, std::chars_format::fixed) : std::to_chars(out, out + 31, x);
    *res.ptr = 0;
    return uint32_t(res.ptr - out);
}

// Numbers go through the number format, everything else through ValueToText, and all but text then
// pass FitToWidth. On success the caller owns r->text; on failure it is null.
QelError CellFormatForDisplay(CellDisplayRequest* r) {
    r->outFlags = 0;
    r->text = nullptr;
    memset(r->color, 0, sizeof r->color);
    const CellValue* cv = r->value;
    // A range reference has no single result to show, so the cell displays the locale's #VALUE!
    // name.
    if (cv && cv->cls == kCellRange) {
        r->text = WStrDup(ErrorCodeName(kErrorValue, r->locale));
        return r->text ? kQelOk : generalErrMemoryError;
    }
    const Value* v = nullptr;
    Value empty{};
    if (!cv || CellValueGetResult(cv, &v) != kQelOk || !v) v = &empty;
    // An array shows its top-left element. One with no rows, no columns or no storage shows as
    // empty.
    if (v->type == kValueArray) v = (v->array.elements && v->array.rows && v->array.columns) ? v->array.elements : &empty;
    if (v->type == kValueInt || v->type == kValueNumber) {
        double x = v->type == kValueInt ? double(v->integer) : v->number;
        auto* text = static_cast<WCHAR*>(EngineAlloc((kNumberFormatOutChars + 1) * sizeof(WCHAR)));
        if (!text) return generalErrMemoryError;
        NumberFormatFormatForWidth(x, (r->flags & 1) ? 1 : 0, r->width, r->font, r->locale, r->formatCode, text,
                                   r->color);
        text[kNumberFormatOutChars] = 0;
        // Bytes 1 to 3 hold red, green and blue. Pure black is all zeros there and so does not
        // count as coloured text.
        if (r->color[1] || r->color[2] || r->color[3]) r->outFlags |= 1;
        r->text = text;
    } else {
        r->text = ValueToText(v, r->locale);
        if (!r->text) return generalErrMemoryError;
        // Text is returned before the fitting step, since a long string must not be replaced by
        // "#" marks.
        if (v->type == kValueText) return kQelOk;
    }
    QelError e = FitToWidth(r);
    if (e) {
        EngineFree(r->text);
        r->text = nullptr;
    }
    return e;
}

// Chooses the source of the edit text: a formula gives its own text, a constant goes to
// CellValueFormatForEdit. A null cell succeeds with a null text.
QelError CellValueGetEditText(CellEditRequest* r) {
    r->text = nullptr;
    const CellValue* cv = r->value;
    if (!cv) return kQelOk;
    if (cv->cls == kCellRange) return generalErrUnknownError;
    if (cv->cls == kCellFormula) {
        const Formula* f = &cv->formula;
        // A formula kept as text returns a copy of that text. If it is also marked shared, the
        // edit text is made from the cell's result instead.
        if (f->flags & kFormulaIsText) {
            if (f->flags & kFormulaShared) return CellValueFormatForEdit(r);
            r->text = WStrDup(f->text ? f->text : u"");
            return r->text ? kQelOk : generalErrMemoryError;
        }
        return FormulaToText(r->sheet, r->row, r->column, f, &r->text, r->locale);
    }
    return CellValueFormatForEdit(r);
}

QelError CellValueFormatForEdit(CellEditRequest* r) {
    r->text = nullptr;
    const Value* v = nullptr;
    if (!r->value || CellValueGetResult(r->value, &v) != kQelOk || !v) return kQelOk;
    // The leading apostrophe is added on request to text values alone. The buffer takes n
    // characters, the apostrophe and the terminator, and the memcpy below brings the terminator
    // along.
    if (v->type == kValueText && (r->flags & kEditQuoteText)) {
        const WCHAR* s = v->text ? v->text : u"";
        uint32_t n = WStrLen(s);
        auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 2) * sizeof(WCHAR)));
        if (!text) return generalErrMemoryError;
        text[0] = u'\'';
        memcpy(text + 1, s, (size_t(n) + 1) * sizeof(WCHAR));
        r->text = text;
        return kQelOk;
    }
    if (v->type == kValueText || v->type == kValueBool || v->type == kValueError) {
        r->text = ValueToText(v, r->locale);
        return r->text ? kQelOk : generalErrMemoryError;
    }
    if (v->type != kValueInt && v->type != kValueNumber) return kQelOk;
    double x = v->type == kValueInt ? double(v->integer) : v->number;
    int kind = NumberFormatCodeKind(r->formatCode);
    // A time format on a value of 1 or more would hide the whole days. 1.5 therefore gets date and
    // time, while 0.5 stays a time.
    if (kind == 6 && x >= 1) kind = 7;
    // A date format with a time part also switches to date and time, so that editing does not lose
    // the fraction. Fractions below 1e-10 of a day count as rounding noise.
    if (kind == 5 && x - std::floor(x) >= 1e-10) kind = 7;
    // Negative values have no date text here and fall through to the plain number below.
    if ((kind == 5 || kind == 6 || kind == 7) && x >= 0) {
        int32_t order = r->locale ? EngineLocaleDateOrder(r->locale) : kDateOrderMdy;
        bool hour24 = r->locale && EngineLocaleHour24(r->locale);
        const WCHAR* code = nullptr;
        if (kind == 7) {
            if (order == kDateOrderMdy) code = hour24 ? u"M/D/YYYY h:mm:ss" : u"M/D/YYYY h:mm:ss AM/PM";
            else if (order == kDateOrderDmy) code = hour24 ? u"D/M/YYYY h:mm:ss" : u"D/M/YYYY h:mm:ss AM/PM";
            else if (order == kDateOrderYmd) code = hour24 ? u"YYYY/M/D h:mm:ss" : u"YYYY/M/D h:mm:ss AM/PM";
            else code = u"M/D/YYYY h:mm:ss AM/PM";
        } else if (kind == 5) {
            code = order == kDateOrderDmy ? u"D/M/YYYY" : order == kDateOrderYmd ? u"YYYY/M/D" : u"M/D/YYYY";
        } else {
            code = hour24 ? u"h:mm:ss" : u"h:mm:ss AM/PM";
        }
        return FormatNumber(x, code, r, &r->text);
    }
    char buffer[40];
    buffer[0] = 0;
    if (kind == 8) {
        // The fewest decimals whose percentage reads back as the stored fraction; a value no
        // percentage text holds exactly keeps its plain number text instead.
        double scaled = x * 100;
        // The bound protects the buffer: a sign, up to 16 digits, a point and 17 decimals make 35
        // characters, leaving room for "%" and the terminator.
        if (std::isfinite(scaled) && std::fabs(scaled) < 1e15) {
            for (int p = 0; p <= 17; ++p) {
                // For 0.125 the scaled value is 12.5: no decimals gives a whole number that does
                // not read back, one decimal gives "12.5", which does, and the result is "12.5%".
                snprintf(buffer, sizeof buffer - 1, "%.*f", p, scaled);
                if (ReadsBackAs(buffer, x, 100)) {
                    strcat(buffer, "%");
                    break;
                }
                // Clearing the buffer after each miss lets the test after the loop see that no
                // percentage text matched.
                buffer[0] = 0;
            }
        }
    }
    if (!buffer[0]) NumberToRoundTripText(x, buffer);
    WCHAR decimal = EngineLocaleDecimalSeparator(r->locale);
    r->text = WideFromAscii(buffer);
    if (!r->text) return generalErrMemoryError;
    // The digits were produced with "." whatever the locale, so the point is swapped last, after
    // the checks that parse the text have run.
    if (decimal != u'.')
        for (WCHAR* p = r->text; *p; ++p)
            if (*p == u'.') *p = decimal;
    return kQelOk;
}

namespace {

uint32_t AppendColumn(WCHAR* out, uint8_t column) {
    if (column < 26) {
        out[0] = WCHAR(u'A' + column);
        return 1;
    }
    // Two letters cover the rest of the byte range: 26 gives 'A' and 'A', and 255 gives 9 + 64 =
    // 'I' and 21 + 65 = 'V', so the last column is "IV". Nothing is terminated here; the callers
    // do that.
    out[0] = WCHAR(column / 26 + 64);
    out[1] = WCHAR(column % 26 + 65);
    return 2;
}

} // namespace

// Row and column are zero-based, the text is one-based: row 0, column 0 is "A1". The row is
// widened before adding 1 so that 65535 prints as 65536.
uint32_t CellAddressToText(WCHAR* out, uint16_t row, uint8_t column) {
    uint32_t n = AppendColumn(out, column);
    n += WStrFromUInt(out + n, uint32_t(row) + 1);
    out[n] = 0;
    return n;
}

uint32_t RangeToText(WCHAR* out, const PackedRange* r) {
    uint32_t n = 0;
    // The corners may come in either order, so both directions are tested, here and for rows.
    bool allColumns = (r->firstColumn == 0 && r->lastColumn == 255) || (r->firstColumn == 255 && r->lastColumn == 0);
    bool allRows = (r->firstRow == 0 && r->lastRow == 65535) || (r->firstRow == 65535 && r->lastRow == 0);
    // Columns are tested first, so a range covering the whole sheet prints as rows, "1:65536".
    // Rows 2 to 4 over all columns print as "3:5".
    if (allColumns) {
        n += WStrFromUInt(out + n, uint32_t(r->firstRow) + 1);
        out[n++] = u':';
        n += WStrFromUInt(out + n, uint32_t(r->lastRow) + 1);
    } else if (allRows) {
        n += AppendColumn(out + n, r->firstColumn);
        out[n++] = u':';
        n += AppendColumn(out + n, r->lastColumn);
    } else {
        n += CellAddressToText(out + n, r->firstRow, r->firstColumn);
        // A single cell prints as "B2", without a colon. The longest text, "IV65536:IV65536", is
        // 15 characters and fills the 16 promised by the header together with its terminator.
        if (r->firstRow != r->lastRow || r->firstColumn != r->lastColumn) {
            out[n++] = u':';
            n += CellAddressToText(out + n, r->lastRow, r->lastColumn);
        }
    }
    out[n] = 0;
    return n;
}

bool RangeSpansAllRows(const CellRange* r) {
    return (r->firstRow == 0 && r->lastRow == 65535) || (r->firstRow == 65535 && r->lastRow == 0);
}

bool RangeSpansAllColumns(const CellRange* r) {
    return (r->firstColumn == 0 && r->lastColumn == 255) || (r->firstColumn == 255 && r->lastColumn == 0);
}

QelError SheetNameValidate(const WCHAR* name, int32_t length, uint32_t* usedLength) {
    // With a length given, the name needs no terminator, because just the first n characters are
    // read. The length is reported even when the name is then refused.
    uint32_t n = length < 0 ? WStrLen(name) : uint32_t(length);
    if (usedLength) *usedLength = n;
    if (n == 0) return sheetErrEmptySheetName;
    if (n > 31) return sheetErrSheetNameTooLong;
    // An apostrophe is refused at either end but allowed inside. The empty check above must come
    // first, or name[n - 1] would read before the start.
    if (name[0] == u'\'' || name[n - 1] == u'\'') return sheetErrBadSheetName;
    for (uint32_t i = 0; i < n; ++i) {
        WCHAR c = name[i];
        if (c == u'*' || c == u'/' || c == u':' || c == u'?' || c == u'[' || c == u'\\' || c == u']')
            return sheetErrBadSheetName;
    }
    return kQelOk;
}
