// The text worksheet functions. Arguments are converted left to right with errors passed on, so
// the first failing argument decides the error; a result longer than a cell can hold is #VALUE!
// and running out of memory is the engine's memory error (261).
#include "workbook/engine/formula/FunctionsText.h"

#include <cstring>

#include "workbook/engine/CellParse.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FunctionArgs.h"
#include "workbook/engine/formula/FunctionRanges.h"

namespace {

// Each worksheet function here converts its arguments to owned texts or integers, computes, writes
// a value or an error into result and returns that same pointer. ArgText and ArgInt do the
// conversion and leave the error in result when they fail, so a caller then only frees what it
// already holds and returns. Results leave through SetText, which hands the string over to result
// and turns a null string into the memory error, so callers may pass an allocation on without
// checking it. Texts grown piece by piece in a WBuf go through SetBuiltText, which adds the length
// limit.
CellValue* SetText(CellValue* result, WCHAR* text) {
    if (!text)
        CellValueSetError(result, kErrorMemory);
    else
        CellValueSetString(result, text);
    return result;
}

CellValue* SetEmptyText(CellValue* result) {
    return SetText(result, WStrDup(u""));
}

// Takes the built text over; the buffer is freed on every path.
CellValue* SetBuiltText(CellValue* result, WBuf* buf) {
    // The limit is tested before the string is taken, so an overlong text is dropped with its
    // buffer and result never owns it.
    if (buf->length > kMaxCellTextLength) {
        WBufFree(buf);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    // The string is detached first; the WBufFree that follows must not release text that result is
    // about to own.
    WCHAR* text = WBufTakeString(buf);
    WBufFree(buf);
    return SetText(result, text);
}

// Reads argument i as text into *text (owned by the caller); false with the error in result.
bool ArgText(CellValue* result, EvalContext* context, CellValue* args, int32_t i, WCHAR** text) {
    return FunctionArgText(&args[i], context, result, text) == kQelOk;
}

// Same contract as ArgText: on false the error is already in result, and the caller must not
// overwrite it.
bool ArgInt(CellValue* result, EvalContext* context, CellValue* args, int32_t i, int32_t* value) {
    return FunctionArgInt(&args[i], context, result, value) == kQelOk;
}

// Maps the ASCII letters of text in place and hands it over as the result.
CellValue* MapAscii(CellValue* result, EvalContext* context, CellValue* args, bool upper) {
    WCHAR* text = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    for (WCHAR* p = text; *p; ++p) {
        // The explicit ranges keep letters outside ASCII as they are. Mapping replaces one unit by
        // one unit, so the length stays the same and the buffer can be reused.
        if (upper && *p >= u'a' && *p <= u'z')
            *p = WCharToUpper(*p);
        else if (!upper && *p >= u'A' && *p <= u'Z')
            *p = WCharToLower(*p);
    }
    return SetText(result, text);
}

CellValue* LeftOrRight(CellValue* result, EvalContext* context, CellValue* args, int32_t count, bool left) {
    WCHAR* text = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    // The count is optional and defaults to one unit, so LEFT of "abc" without it gives "a".
    int32_t n = 1;
    if (count >= 2 && !ArgInt(result, context, args, 1, &n)) {
        EngineFree(text);
        return result;
    }
    // This has to come before the casts below: as uint32_t, -1 would become 4294967295 and ask for
    // the whole text instead of giving #VALUE!.
    if (n < 0) {
        EngineFree(text);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    WCHAR* part = left ? WStrDupLeft(text, uint32_t(n)) : WStrDupRight(text, uint32_t(n));
    EngineFree(text);
    return SetText(result, part);
}

} // namespace

CellValue* BuiltinRept(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    int32_t times = 0;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    if (!ArgInt(result, context, args, 1, &times)) {
        EngineFree(text);
        return result;
    }
    // Tested ahead of the empty-text shortcut, so a negative count is #VALUE! even when the text
    // is empty.
    if (times < 0) {
        EngineFree(text);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    const uint32_t length = WStrLen(text);
    if (length == 0 || times == 0) {
        EngineFree(text);
        return SetEmptyText(result);
    }
    // The product is taken in 64 bits: a large count must not wrap to a short text.
    if (uint64_t(length) * uint64_t(times) > kMaxCellTextLength) {
        EngineFree(text);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    // The check above bounds the product by the cell limit, so this 32-bit multiplication cannot
    // wrap.
    const uint32_t total = length * uint32_t(times);
    // One unit more than the text, for the terminator. With "ab" and 3, total is 6, the copies
    // start at 0, 2 and 4, and the terminator goes to index 6.
    auto* out = static_cast<WCHAR*>(EngineAlloc((size_t(total) + 1) * sizeof(WCHAR)));
    if (out) {
        for (int32_t i = 0; i < times; ++i)
            memcpy(out + size_t(i) * length, text, length * sizeof(WCHAR));
        out[total] = 0;
    }
    // Reached with out null as well; SetText then reports the memory error.
    EngineFree(text);
    return SetText(result, out);
}

CellValue* BuiltinMid(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    int32_t start = 0, n = 0;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    if (!ArgInt(result, context, args, 1, &start) || !ArgInt(result, context, args, 2, &n)) {
        EngineFree(text);
        return result;
    }
    // Positions count from 1, so a start of 0 is an error, while a length of 0 is allowed.
    if (start < 1 || n < 0) {
        EngineFree(text);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    const uint32_t length = WStrLen(text);
    // A start beyond the end gives an empty text, and the test also keeps text + (start - 1)
    // inside the string. For "hello" with start 2 and length 3 the copy begins at index 1 and
    // gives "ell"; start 6 exceeds the length 5 and gives "".
    WCHAR* part = uint32_t(start) > length ? WStrDup(u"") : WStrDupLeft(text + (start - 1), uint32_t(n));
    EngineFree(text);
    return SetText(result, part);
}

CellValue* BuiltinLen(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    // The length is read before the text is released, since only the number goes into result.
    uint32_t length = WStrLen(text);
    EngineFree(text);
    CellValueSetInt(result, int32_t(length));
    return result;
}

CellValue* BuiltinValue(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    // Done before any return, so no number format is left in the context whether the call yields a
    // number or an error.
    if (context)
        context->resultFormat = nullptr;
    const CellValue* arg = &args[0];
    if (arg->cls == kCellRange) {
        CellValueSetError(result, kErrorValue);
        return result;
    }
    const Value* v = &arg->value;
    double number = 0;
    // An array stands for its top left element. One without elements, rows or columns stays an
    // array and goes to the coercion below.
    if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
        v = &v->array.elements[0];
    // Values that are not text skip the parser. On failure the coercion has been given result for
    // its error, so nothing more is written here.
    if (v->type != kValueText) {
        if (ValueCoerceToNumber(v, result, &number, kConvPassError | kConvBoolIsValueError) == kQelOk)
            CellValueSetNumber(result, number);
        return result;
    }
    const WCHAR* text = v->text ? v->text : u"";
    // An empty text (or one of spaces only) is no number: only an empty cell reads as 0.
    const WCHAR* first = text;
    // first only serves the blank test; the parser below still receives the text with its leading
    // spaces.
    while (*first == u' ')
        ++first;
    if (text[0] == u'=' || *first == 0) {
        CellValueSetError(result, kErrorValue);
        return result;
    }
    // parsed has no initial value, so it may be read or freed only after a successful parse.
    // scratch starts zeroed and its two buffers are released whatever the outcome.
    CellInputResult parsed;
    CellInputScratch scratch{};
    scratch.noFormulas = 1;
    QelError e = CellParseInput(context ? context->sheet : nullptr, context ? context->column : 0,
                                context ? context->row : 0, nullptr, text, WStrLen(text),
                                context ? context->locale : nullptr, &parsed, &scratch);
    // Whatever the reason for the parse failure, the cell shows #VALUE!.
    if (e != kQelOk) {
        CellValueSetError(result, kErrorValue);
    } else if (ValueCoerceToNumber(&parsed.value.value, result, &number,
                                   kConvPassError | kConvBoolIsValueError) == kQelOk) {
        CellValueSetNumber(result, number);
    }
    if (e == kQelOk)
        CellInputResultFree(&parsed, &scratch);
    WBufFree(&scratch.text);
    WBufFree(&scratch.format);
    return result;
}

// TEXT(value, format): the value as the cell display would show it under the format code. A text
// that spells a number (or a date or time the input parser knows) is formatted as that number; any
// other text and the truth values go through the code's text section, or come back as they are
// written when it has none. A code the spreadsheet programs refuse gives #VALUE!.
CellValue* BuiltinTextFormat(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    ScalarArg scalar;
    if (ScalarArgRead(&scalar, &args[0], context, result) != kQelOk)
        return result;
    // v points into scalar or is null when there is no cell, so it must not be used after
    // ScalarArgFree. Whatever is needed later is copied into number or asText before that.
    const Value* v = scalar.noCell ? nullptr : ValueFirstOfArray(&scalar.value->value);
    if (v && v->type == kValueError) {
        // An error in the value is returned before the format code is even converted, which keeps
        // the first argument's error ahead of the second's.
        CellValueSetError(result, v->error);
        ScalarArgFree(&scalar);
        return result;
    }
    WCHAR* code = nullptr;
    if (!ArgText(result, context, args, 1, &code)) {
        ScalarArgFree(&scalar);
        return result;
    }
    // These defaults serve a missing or empty value: no branch below changes them, so it is
    // formatted as the number 0.
    double number = 0;
    bool numeric = true;
    WCHAR* asText = nullptr;
    if (v && v->type == kValueBool) {
        numeric = false;
        asText = WStrDup(v->boolean ? u"TRUE" : u"FALSE");
    } else if (v && v->type == kValueText) {
        const WCHAR* text = v->text ? v->text : u"";
        CellInputResult parsed;
        CellInputScratch scratch{};
        scratch.noFormulas = 1;
        numeric = false;
        // An empty text and one starting with "=" never reach the parser and stay text.
        if (text[0] && text[0] != u'=' &&
            CellParseInput(context ? context->sheet : nullptr, context ? context->column : 0,
                           context ? context->row : 0, nullptr, text, WStrLen(text),
                           context ? context->locale : nullptr, &parsed, &scratch) == kQelOk) {
            const Value* pv = &parsed.value.value;
            // Only a numeric parse result counts. A text that parses to something else, such as a
            // truth value, keeps its original spelling through asText.
            if (pv->type == kValueInt || pv->type == kValueNumber) {
                number = ValueToDouble(pv);
                numeric = true;
            }
            CellInputResultFree(&parsed, &scratch);
        }
        // Outside the success branch, because the scratch buffers may be in use after a failed
        // parse too.
        WBufFree(&scratch.text);
        WBufFree(&scratch.format);
        if (!numeric)
            asText = WStrDup(text);
    } else if (v && (v->type == kValueInt || v->type == kValueNumber)) {
        number = ValueToDouble(v);
    }
    ScalarArgFree(&scalar);
    // A code the spreadsheet programs refuse is no format.
    if (!NumberFormatIsValid(code)) {
        EngineFree(code);
        EngineFree(asText);
        CellValueSetError(result, kErrorValue);
        return result;
    }
    // The extra unit leaves room for the terminator after kNumberFormatOutChars units of output.
    WCHAR out[kNumberFormatOutChars + 1];
    if (!numeric) {
        // A text takes the code's text section when it has one, and stays as it is otherwise.
        const int32_t length = NumberFormatFormatTextValue(asText ? asText : u"", code, out);
        EngineFree(code);
        // A negative length means that the code has no text section. asText itself then becomes
        // the result, so it is not freed on this path, unlike on the next one.
        if (length < 0) return SetText(result, asText);
        EngineFree(asText);
        return SetText(result, WStrDup(out));
    }
    uint8_t color[4];
    const uint32_t length = NumberFormatFormat(number, context ? FunctionUses1904Dates(context) : 0,
                                               context ? context->locale : nullptr, code, out, color);
    EngineFree(code);
    // The clamp keeps the terminator inside out even if the reported length exceeds the buffer;
    // the highest index written is kNumberFormatOutChars.
    out[length < kNumberFormatOutChars ? length : kNumberFormatOutChars] = 0;
    return SetText(result, WStrDup(out));
}

CellValue* BuiltinLower(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return MapAscii(result, context, args, false);
}

CellValue* BuiltinUpper(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return MapAscii(result, context, args, true);
}

CellValue* BuiltinProper(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    // True while the previous unit was an ASCII letter. Any other unit, digits and apostrophes
    // included, ends the word, so "o'neil 2nd" becomes "O'Neil 2Nd".
    bool inWord = false;
    for (WCHAR* p = text; *p; ++p) {
        if (WCharIsAsciiLetter(*p)) {
            *p = inWord ? WCharToLower(*p) : WCharToUpper(*p);
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return SetText(result, text);
}

CellValue* BuiltinLeft(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return LeftOrRight(result, context, args, count, true);
}

CellValue* BuiltinRight(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return LeftOrRight(result, context, args, count, false);
}

CellValue* BuiltinExact(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR *a = nullptr, *b = nullptr;
    if (!ArgText(result, context, args, 0, &a))
        return result;
    // The first text is already owned here, so a failure of the second argument has to release it.
    if (!ArgText(result, context, args, 1, &b)) {
        EngineFree(a);
        return result;
    }
    int same = WStrCompare(a, b) == 0;
    EngineFree(a);
    EngineFree(b);
    CellValueSetBool(result, same);
    return result;
}

CellValue* BuiltinTrim(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    // In place: the trimmed text is never longer than the original.
    WCHAR* out = text;
    // A run of spaces is only remembered, and one space is written when the next other unit
    // arrives. Trailing spaces are therefore never written: "  a  b " becomes "a b".
    bool pendingSpace = false;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p == u' ') {
            // While nothing has been written out still equals text, so leading spaces leave no
            // pending space. Only u' ' is treated this way; tabs and other blanks are copied.
            pendingSpace = out != text;
            continue;
        }
        // At least one space was skipped since the last write, so this extra unit cannot make out
        // overtake p.
        if (pendingSpace)
            *out++ = u' ';
        pendingSpace = false;
        *out++ = *p;
    }
    *out = 0;
    return SetText(result, text);
}

CellValue* BuiltinReplace(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR *old = nullptr, *replacement = nullptr;
    int32_t start = 0, n = 0;
    if (!ArgText(result, context, args, 0, &old))
        return result;
    if (!ArgText(result, context, args, 3, &replacement)) {
        EngineFree(old);
        return result;
    }
    // Frees both texts for the error returns below. With false, ArgInt has already stored its
    // error; with true, #VALUE! is set here.
    auto fail = [&](bool valueError) {
        EngineFree(old);
        EngineFree(replacement);
        if (valueError)
            CellValueSetError(result, kErrorValue);
        return result;
    };
    if (!ArgInt(result, context, args, 1, &start))
        return fail(false);
    if (start < 1)
        return fail(true);
    if (!ArgInt(result, context, args, 2, &n))
        return fail(false);
    if (n < 0)
        return fail(true);
    const uint32_t length = WStrLen(old);
    // p is the number of units kept before the replacement. A start past the end is clamped to the
    // length, which turns the call into an append.
    uint32_t p = uint32_t(start - 1) < length ? uint32_t(start - 1) : length;
    WBuf buf{};
    QelError e = WBufInit(&buf);
    if (!e)
        e = WBufAppendN(&buf, old, p);
    if (!e)
        e = WBufAppend(&buf, replacement);
    // The sum is taken in 64 bits so that a huge n cannot wrap and bring back part of the text.
    // For "abcdef", start 3, length 2 and "X", p is 2, the tail starts at index 4 and the result
    // is "abXef". If the cut reaches the end, there is no tail.
    if (!e && uint64_t(p) + uint64_t(n) < length)
        e = WBufAppend(&buf, old + p + n);
    // The buffer holds its own copies by now, so both sources can go before the error check and
    // are freed on either outcome.
    EngineFree(old);
    EngineFree(replacement);
    if (e) {
        WBufFree(&buf);
        CellValueSetError(result, kErrorMemory);
        return result;
    }
    return SetBuiltText(result, &buf);
}

CellValue* BuiltinSubstitute(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    WCHAR *text = nullptr, *old = nullptr, *replacement = nullptr;
    if (!ArgText(result, context, args, 0, &text))
        return result;
    if (!ArgText(result, context, args, 1, &old)) {
        EngineFree(text);
        return result;
    }
    // An empty search text must not reach the loop: it would match at each position without moving
    // i forward. The text itself becomes the result, so only old is freed.
    if (!text[0] || !old[0]) {
        EngineFree(old);
        return SetText(result, text);
    }
    auto release = [&] {
        EngineFree(text);
        EngineFree(old);
        EngineFree(replacement);
    };
    if (!ArgText(result, context, args, 2, &replacement)) {
        release();
        return result;
    }
    // 0 replaces each occurrence; a positive number replaces just that one.
    int32_t instance = 0;
    if (count >= 4 && !ArgInt(result, context, args, 3, &instance)) {
        release();
        return result;
    }
    const uint32_t length = WStrLen(text), oldLength = WStrLen(old);
    WBuf buf{};
    QelError e = WBufInit(&buf);
    // 32-bit position and counter: a long text never wraps back to its start.
    uint32_t i = 0, found = 0;
    while (!e && i < length) {
        // i is below length here, so the subtraction cannot wrap, and the comparison starts only
        // where a whole match still fits.
        if (length - i >= oldLength && WStrCompareN(text + i, old, oldLength) == 0) {
            // A match that is counted but not chosen is copied one unit at a time, so the next
            // match may overlap it: "aa" is found in "aaa" at 0 and at 1.
            ++found;
            if (instance == 0 || found == uint32_t(instance)) {
                // The scan runs over text, not over buf, so replacements are never searched again.
                e = WBufAppend(&buf, replacement);
                i += oldLength;
                // Once the chosen occurrence is replaced, the rest is copied in one go and i is
                // set to the end to stop the loop. "a-b-c" with "-", "+" and 2 gives "a-b+c".
                if (!e && instance != 0) {
                    e = WBufAppend(&buf, text + i);
                    i = length;
                }
                // Past a cell's length nothing more can change the answer.
                if (buf.length > kMaxCellTextLength)
                    break;
                continue;
            }
        }
        e = WBufAppendN(&buf, text + i, 1);
        ++i;
    }
    release();
    if (e) {
        WBufFree(&buf);
        CellValueSetError(result, kErrorMemory);
        return result;
    }
    return SetBuiltText(result, &buf);
}

CellValue* BuiltinFind(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    WCHAR *find = nullptr, *within = nullptr;
    int32_t start = 1;
    if (!ArgText(result, context, args, 0, &find))
        return result;
    if (!ArgText(result, context, args, 1, &within)) {
        EngineFree(find);
        return result;
    }
    if (count >= 3 && !ArgInt(result, context, args, 2, &start)) {
        EngineFree(find);
        EngineFree(within);
        return result;
    }
    const uint32_t findLength = WStrLen(find), length = WStrLen(within);
    if (findLength == 0) {
        CellValueSetInt(result, start);
    } else if (start < 1 || uint32_t(start) > length) {
        CellValueSetError(result, kErrorValue);
    } else {
        // #VALUE! is the answer unless the loop finds a match and overwrites it.
        CellValueSetError(result, kErrorValue);
        // findLength <= length is tested first because the unsigned difference would wrap for a
        // search text longer than the other. For "lo" in "hello", p runs from 0 to 3, matches at 3
        // and gives 4; the position counts from the beginning of the text, not from start.
        for (uint32_t p = uint32_t(start) - 1; findLength <= length && p <= length - findLength; ++p) {
            if (WStrCompareN(within + p, find, findLength) == 0) {
                CellValueSetInt(result, int32_t(p + 1));
                break;
            }
        }
    }
    EngineFree(find);
    EngineFree(within);
    return result;
}

CellValue* BuiltinT(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    WCHAR* text = nullptr;
    // The two flags turn numbers and truth values into an empty text instead of their spelling,
    // while an error still comes back through result.
    if (FunctionArgText(&args[0], context, result, &text, kConvNumberIsEmptyText | kConvBoolIsEmptyText) !=
        kQelOk)
        return result;
    return SetText(result, text);
}

CellValue* BuiltinConcatenate(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    WBuf buf{};
    if (WBufInit(&buf) != kQelOk) {
        CellValueSetError(result, kErrorMemory);
        return result;
    }
    for (int32_t i = 0; i < count; ++i) {
        WCHAR* text = nullptr;
        if (!ArgText(result, context, args, i, &text)) {
            WBufFree(&buf);
            return result;
        }
        // The append status is kept until the text is freed, so one EngineFree covers both success
        // and failure.
        QelError e = text[0] ? WBufAppend(&buf, text) : kQelOk;
        EngineFree(text);
        if (e) {
            WBufFree(&buf);
            CellValueSetError(result, kErrorMemory);
            return result;
        }
        // The result can only be #VALUE! from here on, which SetBuiltText sets, so the remaining
        // arguments are not converted.
        if (buf.length > kMaxCellTextLength)
            break;
    }
    return SetBuiltText(result, &buf);
}
