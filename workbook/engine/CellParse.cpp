// Cell entry parsing.
#include "workbook/engine/CellParse.h"

#include <cstring>

#include "workbook/base/DateSerial.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/FormulaDocument.h"

namespace {


// Only the plain space is skipped, not tabs or no-break spaces. The terminator ends the walk, so
// the result can always be read.
const WCHAR* SkipSpaces(const WCHAR* p) {
    while (*p == u' ') ++p;
    return p;
}

// An empty rest counts as only spaces, so this also tests for the end of the text.
bool OnlySpaces(const WCHAR* p) { return *SkipSpaces(p) == 0; }

// A zero character is never contained, so a separator or symbol that is not set matches nothing.
bool Contains(const WCHAR* text, WCHAR c) { return c && WStrFindChar(text, c) >= 0; }

// A "%" in a format code that is not escaped by a backslash.
bool HasUnescapedPercent(const WCHAR* code) {
    // A null code has no percent. The test of p[1] keeps a backslash at the very end from carrying
    // the walk past the terminator.
    for (const WCHAR* p = code; p && *p; ++p) {
        if (*p == u'\\' && p[1]) {
            ++p;
            continue;
        }
        if (*p == u'%') return true;
    }
    return false;
}

// The grouped-number reader; *end gets the position after the number (before the stop).
QelError ReadGrouped(const WCHAR* text, WCHAR stop, double* out, const EngineLocale* locale, int* failed,
                     const WCHAR** end) {
    *failed = 1;
    // The number is copied without its group separators and then converted as a whole: "-1,234.5"
    // becomes "-1234.5". *failed stays 1 until that conversion has succeeded.
    WCHAR g = locale ? EngineLocaleThousandsSeparator(locale) : u',';
    WCHAR d = EngineLocaleDecimalSeparator(locale);
    const WCHAR* p = SkipSpaces(text);
    // The copy only ever drops characters, so the length of the source bounds it.
    uint32_t length = WStrLen(p);
    // digits, separators and the decimal part, plus a sign and the terminator
    auto* buffer = static_cast<WCHAR*>(EngineAlloc((size_t(length) + 2) * sizeof(WCHAR)));
    if (!buffer) return generalErrMemoryError;
    uint32_t n = 0;
    if (*p == u'-' || *p == u'+') buffer[n++] = *p++;
    uint32_t digits = 0;
    while (WCharIsAsciiDigit(*p)) {
        buffer[n++] = *p++;
        ++digits;
    }
    // The leading group may have any length above zero, but a group separator must follow it; a
    // number without one is not for this reader.
    bool ok = digits > 0 && *p == g;
    while (ok) {
        // p is at a group separator
        ++p;
        // The three characters are tested in order, so nothing past the terminator is read and p +
        // 3 is at most the terminator. A decimal separator among them means a short group, as in
        // "1,23.4".
        if (!p[0] || !p[1] || !p[2] || p[0] == d || p[1] == d || p[2] == d) {
            ok = false;
            break;
        }
        const WCHAR* after = p + 3;
        bool three = WCharIsAsciiDigit(p[0]) && WCharIsAsciiDigit(p[1]) && WCharIsAsciiDigit(p[2]);
        // The last group before the decimals is copied without a digit test. A stray character
        // there stops the conversion below early, and the check for trailing spaces then turns the
        // entry down.
        if (*after == d) {
            buffer[n++] = p[0];
            buffer[n++] = p[1];
            buffer[n++] = p[2];
            const WCHAR* q = after;
            while (*q && *q != stop) buffer[n++] = *q++;
            p = q;
            break;
        }
        if (*after == 0 || *after == g) {
            // Here p is left on the next separator for another round, or on the terminator, which
            // ends the number.
            if (!three) ok = false;
            else {
                buffer[n++] = p[0];
                buffer[n++] = p[1];
                buffer[n++] = p[2];
                p = after;
                if (*after == 0) break;
            }
            continue;
        }
        // After a space only more spaces may come, then the end or the stop character: "1,234 %"
        // passes with stop "%", "1,234 5" does not.
        if (*after == u' ' || (stop && *after == stop)) {
            if (!three) {
                ok = false;
                break;
            }
            buffer[n++] = p[0];
            buffer[n++] = p[1];
            buffer[n++] = p[2];
            const WCHAR* q = SkipSpaces(after);
            if (*q != 0 && !(stop && *q == stop)) ok = false;
            // The end is put before the spaces; ReadAmount skips them itself.
            p = after;
            break;
        }
        ok = false;
    }
    QelError e = kQelOk;
    if (ok) {
        buffer[n] = 0;
        double x = 0;
        const WCHAR* stopAt = nullptr;
        e = WStrToDouble(buffer, &stopAt, &x, d == u',');
        // The conversion has to use up the whole copy apart from spaces, or *failed stays 1 and
        // *out is not touched.
        if (e == kQelOk && stopAt && OnlySpaces(stopAt)) {
            *out = x;
            *failed = 0;
            if (end) *end = p;
        } else if (e != generalErrMemoryError) {
            // Text that is no number is reported through *failed alone; only lack of memory comes
            // back as an error.
            e = kQelOk;
        }
    }
    EngineFree(buffer);
    return e;
}

// A number with an optional sign after spaces; grouped when a group separator follows it.
QelError ReadAmount(const WCHAR* text, WCHAR stop, const EngineLocale* locale, double* out, const WCHAR** end,
                    bool* ok) {
    *ok = false;
    WCHAR g = locale ? EngineLocaleThousandsSeparator(locale) : u',';
    WCHAR d = EngineLocaleDecimalSeparator(locale);
    double x = 0;
    const WCHAR* stopAt = nullptr;
    QelError e = WStrToDouble(text, &stopAt, &x, d == u',');
    if (e == generalErrMemoryError) return e;
    // Text that does not start with a number is no error: the caller sees *ok false with kQelOk
    // and can try another reading.
    if (e != kQelOk || !stopAt || stopAt == text) return kQelOk;
    // The plain conversion of "1,234%" stops at the comma with 1, so the text is read again from
    // its start as a grouped number.
    if (*stopAt == g) {
        int failed = 1;
        e = ReadGrouped(text, stop, &x, locale, &failed, &stopAt);
        if (e || failed) return e;
    }
    *out = x;
    *end = SkipSpaces(stopAt);
    *ok = true;
    return kQelOk;
}

int Is1904(void* sheet) { return FormulaDocUses1904Dates(FormulaDocSheetDocument(sheet)); }

} // namespace

// Without a scratch the caller owns the returned copy. With one, the pointer is into the scratch's
// format buffer, which the next call with the same scratch overwrites.
WCHAR* CellInputSetFormat(CellInputScratch* scratch, const WCHAR* code) {
    if (!scratch) return WStrDup(code);
    uint32_t n = WStrLen(code);
    scratch->format.length = 0;
    if (WBufReserve(&scratch->format, n + 1) != kQelOk) return nullptr;
    if (n) memcpy(scratch->format.data, code, size_t(n) * sizeof(WCHAR));
    scratch->format.data[n] = 0;
    scratch->format.length = n;
    return scratch->format.data;
}

// Needs the scratch that was given to the parse, and before that scratch is used again: the format
// is recognised as borrowed only while it still equals the buffer's address, and is freed
// otherwise.
void CellInputResultFree(CellInputResult* result, const CellInputScratch* scratch) {
    CellValueFree(&result->value);
    CellValueInitEmpty(&result->value);
    if (result->formatCode && !(scratch && result->formatCode == scratch->format.data))
        EngineFree(result->formatCode);
    result->formatCode = nullptr;
}

// Returns 1 when the whole text is a boolean, an error name or a plain number. On 0, *out has not
// been written, so the caller can go on to other readings with the same value.
int CellParseValue(const WCHAR* text, const EngineLocale* locale, CellValue* out) {
    if (!text) return 0;
    for (int word = 0; word < 2; ++word) {
        // Word 0 is the name for true. The whole text is compared, so a boolean with spaces around
        // it is not recognised.
        if (WStrCompareNoCase(text, BoolName(word, locale)) == 0) {
            CellValueSetBool(out, word == 0 ? 1 : 0);
            return 1;
        }
    }
    uint32_t length = WStrLen(text);
    if (text[0] == u'#') {
        uint32_t code = 0;
        uint32_t n = ErrorNameParse(text, length, locale, &code);
        // The whole entry must be the error name: "#N/A and more" stays text.
        if (n && OnlySpaces(text + n)) {
            CellValueSetError(out, code);
            return 1;
        }
    }
    if ((text[0] == u'+' || text[0] == u'-') && text[1] == 0) return 0;
    const WCHAR* p = SkipSpaces(text);
    if (*p == u'+' || *p == u'-') ++p;
    // A digit must come next, or the decimal separator and then a digit. "-.5" goes on to the
    // conversion, while "- 5" and a lone separator are left as text.
    if (!WCharIsAsciiDigit(*p) && !(*p == EngineLocaleDecimalSeparator(locale) && WCharIsAsciiDigit(p[1]))) return 0;
    const WCHAR* end = nullptr;
    int32_t integer = 0;
    // Whole numbers are tried first so that "12" is stored as an integer. "12.0" stops the integer
    // reader at the point and goes on to the double below.
    if (WCharIsAsciiDigit(*p) && WStrToInt(text, &end, &integer) == kQelOk && end && OnlySpaces(end)) {
        CellValueSetInt(out, integer);
        return 1;
    }
    double x = 0;
    bool comma = EngineLocaleDecimalSeparator(locale) == u',';
    if (WStrToDouble(text, &end, &x, comma) == kQelOk && end && end != text && OnlySpaces(end)) {
        CellValueSetNumber(out, x);
        return 1;
    }
    return 0;
}

// Stop 0 means that the number must run to the end of the text, apart from spaces.
QelError CellParseGroupedNumber(const WCHAR* text, WCHAR stop, double* out, const EngineLocale* locale,
                                int* failed) {
    return ReadGrouped(text, stop, out, locale, failed, nullptr);
}

// Reads a date, a time or a date followed by a time. Each return is kQelOk; text that is neither
// shows only in *notDate staying 1, with *out and *format unwritten. The format handed out is a
// static string and must not be freed.
QelError CellParseDateTime(void* sheet, const EngineLocale* locale, CellInputScratch*, const WCHAR* text,
                           CellValue* out, const WCHAR** format, int* notDate) {
    if (notDate) *notDate = 1;
    WCHAR dateSep = locale ? EngineLocaleDateSeparator(locale) : u'/';
    WCHAR timeSep = locale ? EngineLocaleTimeSeparator(locale) : u':';
    if (!dateSep) dateSep = u'/';
    if (!timeSep) timeSep = u':';
    uint32_t dateCount = 0, timeCount = 0;
    bool datePart = false, timePart = false;
    // A separator makes a date or time part only when something follows it, so "5/" is neither.
    // All separators are counted, to be compared with those really used.
    for (const WCHAR* p = text; *p; ++p) {
        bool isDate = *p == dateSep || *p == u'/';
        bool isTime = *p == timeSep || *p == u':';
        if (isDate) {
            ++dateCount;
            datePart = datePart || p[1] != 0;
        }
        if (isTime) {
            ++timeCount;
            timePart = timePart || p[1] != 0;
        }
    }
    if ((!datePart && !timePart) || dateCount > 2 || timeCount > 2) return kQelOk;
    // A "/" or ":" in the text replaces the locale's separator for the whole entry, so the two
    // styles cannot be mixed within one date or time.
    if (Contains(text, u'/')) dateSep = u'/';
    if (Contains(text, u':')) timeSep = u':';
    DateFields f;
    if (DateFieldsInit(&f) != kQelOk) return kQelOk;
    int32_t order = locale ? EngineLocaleDateOrder(locale) : kDateOrderMdy;
    const WCHAR* p = text;
    bool hasDate = false;
    if (datePart && dateCount > 0) {
        int32_t v[3] = {};
        int count = 0;
        for (;;) {
            const WCHAR* end = nullptr;
            const WCHAR* digits = SkipSpaces(p);
            // The digit test comes first because a signed part, as in "-1/2", must not pass as a
            // day or month.
            if (!WCharIsAsciiDigit(*digits) || WStrToInt(p, &end, &v[count]) != kQelOk) return kQelOk;
            p = end;
            ++count;
            if (count == 3 || *p != dateSep) break;
            ++p;
        }
        // Each date separator in the text must have been used up here. "1/2 3/4" has two but
        // yields only two numbers, so it is not a date.
        if (count < 2 || uint32_t(count - 1) != dateCount) return kQelOk;
        int32_t month = 0, day = 0, year = 0;
        // With two numbers the year is missing, so year-first order is read as month and day, the
        // same as month-first.
        if (count == 2) {
            if (order == kDateOrderDmy) {
                day = v[0];
                month = v[1];
            } else {
                month = v[0];
                day = v[1];
            }
            int64_t now = 0;
            SheetAppGetTime(&now);
            const DateFields* local = SheetAppLocalTime(now);
            // The year field counts from 1900, so the fallback of 100 stands for 2000.
            year = local ? local->year : 100;
        } else {
            if (order == kDateOrderDmy) {
                day = v[0];
                month = v[1];
                year = v[2];
            } else if (order == kDateOrderYmd) {
                year = v[0];
                month = v[1];
                day = v[2];
            } else {
                month = v[0];
                day = v[1];
                year = v[2];
            }
            // Years end up counted from 1900: 25 becomes 2025 and then 125, 85 stays 85 for 1985,
            // and 2024 becomes 124.
            if (year < 30) year += 2000;
            if (year >= 1900) year -= 1900;
        }
        f.day = day;
        // The month field counts from 0.
        f.month = month - 1;
        f.year = year;
        // Without a time the text must end right after the last number.
        if (!timePart && *p != 0) return kQelOk;
        if (DateFieldsValidate(&f) != kQelOk) return kQelOk;
        hasDate = true;
    }
    bool hasTime = false, ampm = false, seconds = false;
    if (timePart && timeCount > 0) {
        int32_t hour = 0, minute = 0, second = 0;
        const WCHAR* end = nullptr;
        // p stands after the date, or at the start of the text when there is none. The hour may
        // have spaces before it; minutes and seconds must follow their separator directly.
        if (!WCharIsAsciiDigit(*SkipSpaces(p)) || WStrToInt(p, &end, &hour) != kQelOk || *end != timeSep) return kQelOk;
        p = end + 1;
        if (!WCharIsAsciiDigit(*p) || WStrToInt(p, &end, &minute) != kQelOk) return kQelOk;
        p = end;
        if (*p == timeSep) {
            ++p;
            if (!WCharIsAsciiDigit(*p) || WStrToInt(p, &end, &second) != kQelOk) return kQelOk;
            p = end;
            seconds = true;
        }
        p = SkipSpaces(p);
        // The M is optional, so "3:15 p" is 15:15. With a marker, 12 AM becomes hour 0, 12 PM
        // stays 12, and an hour above 12 is refused.
        if (*p == u'A' || *p == u'a' || *p == u'P' || *p == u'p') {
            bool pm = *p == u'P' || *p == u'p';
            ++p;
            if (*p == u'M' || *p == u'm') ++p;
            if (!OnlySpaces(p)) return kQelOk;
            if (hour > 12) return kQelOk;
            if (pm && hour < 12) hour += 12;
            if (!pm && hour == 12) hour = 0;
            ampm = true;
        } else if (*p != 0) {
            return kQelOk;
        }
        f.hour = hour;
        f.minute = minute;
        f.second = second;
        if (!hasDate) {
            f.day = 0;
            f.month = 0;
            f.year = 0;
        }
        if (hasDate && DateFieldsValidate(&f) != kQelOk) return kQelOk;
        // A time alone never goes through DateFieldsValidate, since its day is 0, so its ranges
        // are checked here; "25:00" is not a time.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return kQelOk;
        hasTime = true;
    }
    if (!hasDate && !hasTime) return kQelOk;
    double serial = 0;
    if (hasDate) {
        // The serial of a date depends on whether the sheet's document counts from 1904, so the
        // sheet is needed here; a time alone does not use it.
        DateFieldsToSerialTime(&f, &serial, Is1904(sheet));
    } else {
        // A time alone is a fraction of a day: 18:00 is 64800 / 86400 = 0.75.
        serial = (f.hour * 3600.0 + f.minute * 60.0 + f.second) / 86400.0;
    }
    CellValueSetNumber(out, serial);
    if (notDate) *notDate = 0;
    if (format) {
        // Only a time alone gets a format with seconds or AM/PM. A date with a time shows hours
        // and minutes, while its value keeps the seconds.
        if (!hasDate) {
            *format = ampm ? (seconds ? u"h:mm:ss AM/PM" : u"h:mm AM/PM") : (seconds ? u"h:mm:ss" : u"h:mm");
        } else if (!hasTime) {
            *format = order == kDateOrderDmy ? u"D/M/YYYY" : order == kDateOrderYmd ? u"YYYY/M/D" : u"M/D/YYYY";
        } else {
            *format = order == kDateOrderDmy   ? u"D/M/YYYY h:mm"
                      : order == kDateOrderYmd ? u"YYYY/M/D h:mm"
                                               : u"M/D/YYYY h:mm";
        }
    }
    return kQelOk;
}

// The format's category decides how the text is read. The old value in *out is freed only once its
// replacement is ready, and text that is no number under a percent or other numeric format returns
// kQelOk with *out as it was.
QelError CellParseTextForFormat(void* sheet, const EngineLocale* locale, const WCHAR* text,
                                const WCHAR* formatCode, CellValue* out) {
    if (!text || !*text) {
        CellValueFree(out);
        CellValueInitEmpty(out);
        return kQelOk;
    }
    NumberFormatInfo info;
    NumberFormatInfoInit(&info);
    NumberFormatClassify(&info, formatCode, locale);
    uint32_t category = info.read.category;
    if (category == kFormatDate || category == kFormatTime) {
        CellValue value{};
        CellValueInitEmpty(&value);
        int notDate = 1;
        QelError e = CellParseDateTime(sheet, locale, nullptr, text, &value, nullptr, &notDate);
        if (e) return e;
        if (!notDate) {
            CellValueFree(out);
            *out = value;
            return kQelOk;
        }
        // Under a date or time format, text that is neither is stored as text, even "12", which
        // has no separator.
        category = kFormatText;
    }
    if (category == kFormatText) {
        // One leading apostrophe marks text and is not part of it.
        WCHAR* copy = WStrDup(text[0] == u'\'' ? text + 1 : text);
        if (!copy) return generalErrMemoryError;
        CellValueFree(out);
        CellValueSetString(out, copy);
        return kQelOk;
    }
    if (category == kFormatPercent) {
        double x = 0;
        const WCHAR* end = nullptr;
        const WCHAR* start = SkipSpaces(text);
        if (*start == u'%') ++start;
        QelError e = WStrToDouble(start, &end, &x, false);
        if (e == generalErrMemoryError) return e;
        if (e != kQelOk || !end || end == start) return kQelOk;
        // "50" and "50%" both mean half, as they do when typed into a new cell.
        CellValueFree(out);
        CellValueSetNumber(out, x * 0.01);
        return kQelOk;
    }
    CellValue value{};
    CellValueInitEmpty(&value);
    // This path tries only what CellParseValue knows; grouped numbers and currency symbols are not
    // read here.
    if (CellParseValue(text, locale, &value)) {
        CellValueFree(out);
        *out = value;
    }
    return kQelOk;
}

// Tries the readings from strict to loose: apostrophe, text format, formula, plain value, percent,
// date or time, currency, grouped number, and at last text. The first that takes the whole entry
// wins. On success result->formatCode is set, even for an empty entry.
QelError CellParseInput(void* sheet, int32_t column, int32_t row, const WCHAR* currentFormat, const WCHAR* text,
                        uint32_t length, const EngineLocale* locale, CellInputResult* result,
                        CellInputScratch* scratch) {
    // The old contents are overwritten, not freed, so a used result has to go through
    // CellInputResultFree first.
    memset(result, 0, sizeof *result);
    CellValueInitEmpty(&result->value);
    WCHAR* copy = nullptr;
    // The text comes with a length and need not be terminated, while the readers below run to a
    // terminator, so they work on this copy.
    if (scratch) {
        scratch->text.length = 0;
        if (WBufReserve(&scratch->text, length + 1) != kQelOk) return generalErrMemoryError;
        copy = scratch->text.data;
    } else {
        copy = static_cast<WCHAR*>(EngineAlloc((size_t(length) + 1) * sizeof(WCHAR)));
        if (!copy) return generalErrMemoryError;
    }
    if (length) memcpy(copy, text, size_t(length) * sizeof(WCHAR));
    copy[length] = 0;
    // Frees the copy only when it is not the scratch's; each way out from here on has to call it.
    auto release = [&] {
        if (!scratch) EngineFree(copy);
    };
    const WCHAR* format = nullptr; // a static code, or null for "keep the current one"
    bool formatSet = false;
    QelError e = kQelOk;
    CellValue& value = result->value;
    WCHAR decimal = EngineLocaleDecimalSeparator(locale);
    if (length == 0) {
        // stays empty
    } else if (copy[0] == u'\'') {
        result->flags |= kCellInputApostrophe;
        WCHAR* rest = WStrDup(copy + 1);
        if (!rest) e = generalErrMemoryError;
        else CellValueSetString(&value, rest);
    } else if (currentFormat && WStrCompare(currentFormat, u"@") == 0) {
        WCHAR* whole = WStrDup(copy);
        if (!whole) e = generalErrMemoryError;
        else CellValueSetString(&value, whole);
    } else if (copy[0] == u'=' && length >= 2 && copy[1] != u'=' && !(scratch && scratch->noFormulas)) {
        // A lone "=" or a text starting with "==" does not get here and is tried as a value
        // instead. The parser receives the text without its "=".
        Formula formula{};
        e = FormulaParseText(copy + 1, locale, sheet, column, row, &result->error, &formula);
        // A syntax error can come back with kQelOk, so callers must look at result->error.kind
        // too. The value is still empty and no format is set.
        if (e || result->error.kind) {
            release();
            return e;
        }
        CellValueSetFormula(&value, &formula, nullptr);
    } else {
        CellValue parsed{};
        CellValueInitEmpty(&parsed);
        bool done = false;
        if (CellParseValue(copy, locale, &parsed)) {
            // Only a number typed with an exponent takes the scientific format.
            if (parsed.value.type == kValueNumber && (Contains(copy, u'E') || Contains(copy, u'e'))) {
                format = u"0.00E+00";
                formatSet = true;
            }
            value = parsed;
            done = true;
        }
        if (!done && Contains(SkipSpaces(copy), u'%')) {
            const WCHAR* p = SkipSpaces(copy);
            bool leading = *p == u'%';
            // The sign may stand before or after the number, not both: "%50%" fails because a
            // leading sign requires the text to end after the number.
            if (leading) ++p;
            double x = 0;
            const WCHAR* end = nullptr;
            bool ok = false;
            e = ReadAmount(p, leading ? 0 : u'%', locale, &x, &end, &ok);
            if (!e && ok) {
                if (!leading) ok = *end == u'%' && OnlySpaces(end + 1);
                else ok = *end == 0;
            }
            if (!e && ok) {
                // The number goes in as typed, 50 for "50%". The only scaling in this function is
                // the one at its end, chosen by the final format.
                CellValueSetNumber(&value, x);
                done = true;
                // A cell that already shows a percent keeps its format. Otherwise "12.5%" gets
                // "0.00%" and "50%" gets "0%".
                if (!HasUnescapedPercent(currentFormat)) {
                    format = Contains(copy, decimal) ? u"0.00%" : u"0%";
                    formatSet = true;
                }
            }
        }
        if (!done && !e) {
            const WCHAR* dateFormat = nullptr;
            int notDate = 1;
            // The failed CellParseValue has left parsed empty, so it can be used again here.
            e = CellParseDateTime(sheet, locale, scratch, copy, &parsed, &dateFormat, &notDate);
            if (!e && !notDate) {
                value = parsed;
                format = dateFormat;
                formatSet = true;
                done = true;
            }
        }
        if (!done && !e) {
            struct Symbol {
                WCHAR ch;
                int leadingEntry;
                int followingEntry;
            };
            // Each symbol has the currency entry to use when it stands before the number and the
            // one for after it.
            const Symbol symbols[] = {{u'$', 0, 7}, {0x20AC, 24, 25}, {0x00A3, 16, 16}};
            for (const Symbol& s : symbols) {
                // The first symbol of the table found in the text decides alone. "$5€" is tried as
                // dollars only, fails there and ends up as text.
                if (!Contains(copy, s.ch)) continue;
                const WCHAR* p = SkipSpaces(copy);
                bool leading = *p == s.ch;
                if (leading) ++p;
                double x = 0;
                const WCHAR* end = nullptr;
                bool ok = false;
                e = ReadAmount(p, leading ? 0 : s.ch, locale, &x, &end, &ok);
                if (e) break;
                if (ok) ok = leading ? *end == 0 : (*end == s.ch && OnlySpaces(end + 1));
                if (!ok) break;
                uint32_t flags = 0;
                // The code is put together in the order of the entry: symbol, an escaped space if
                // bit 1 of the flags asks for it, number pattern, or the reverse for a symbol that
                // follows.
                const WCHAR* entry = NumberFormatCurrencyEntry(leading ? s.leadingEntry : s.followingEntry, &flags);
                WCHAR code[64];
                code[0] = 0;
                if (leading) {
                    WStrCat(code, entry);
                    if (flags & 2) WStrCat(code, u"\\ ");
                }
                WStrCat(code, u"#,##0");
                if (Contains(copy, decimal)) WStrCat(code, u".00");
                if (!leading) {
                    if (flags & 2) WStrCat(code, u"\\ ");
                    WStrCat(code, entry);
                }
                // The code lives in a local array, so it is copied at once; the static codes of
                // the other readings wait until the end.
                result->formatCode = CellInputSetFormat(scratch, code);
                if (!result->formatCode) e = generalErrMemoryError;
                else CellValueSetNumber(&value, x);
                done = true;
                break;
            }
        }
        // "1,234" becomes 1234 with "#,##0". A decimal separator in the text selects the pattern
        // with two decimals.
        if (!done && !e) {
            double x = 0;
            int failed = 1;
            e = CellParseGroupedNumber(copy, 0, &x, locale, &failed);
            if (!e && !failed) {
                CellValueSetNumber(&value, x);
                format = Contains(copy, decimal) ? u"#,##0.00" : u"#,##0";
                formatSet = true;
                done = true;
            }
        }
        if (!done && !e) {
            WCHAR* whole = WStrDup(copy);
            if (!whole) e = generalErrMemoryError;
            else CellValueSetString(&value, whole);
        }
    }
    // A currency format is already in place and is kept. Otherwise the reading's own format comes
    // first, then the cell's current one, then General.
    if (!e && !result->formatCode) {
        const WCHAR* code = formatSet ? format : (currentFormat ? currentFormat : u"General");
        result->formatCode = CellInputSetFormat(scratch, code);
        if (!result->formatCode) e = generalErrMemoryError;
    }
    // This has to follow the choice of format, since it depends on the final code. A plain 50
    // typed into a cell whose format is of this kind is stored as 0.5, an integer turning into a
    // double.
    if (!e && value.cls == kCellConstant && (value.value.type == kValueInt || value.value.type == kValueNumber) &&
        NumberFormatCodeKind(result->formatCode) == 8) {
        double x = value.value.type == kValueInt ? double(value.value.integer) : value.value.number;
        CellValueSetNumber(&value, x * 0.01);
    }
    release();
    // On failure the caller gets an empty value and a null format, with nothing left to free.
    if (e) CellInputResultFree(result, scratch);
    return e;
}
