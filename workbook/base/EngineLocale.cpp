// Readers of the engine's locale record with their English defaults.
#include "workbook/base/EngineLocale.h"

#include <cstring>

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

namespace {

// Two entries a day, full then abbreviated, so day d sits at d * 2 and d * 2 + 1: Wednesday (3) is
// entry 6 and "Wed" entry 7. The order has to match weekdayNames in the record, because the same
// index reads both.
const WCHAR* const kWeekdays[14] = {u"Sunday",   u"Sun", u"Monday", u"Mon", u"Tuesday",  u"Tue", u"Wednesday",
                                    u"Wed",      u"Thursday", u"Thu", u"Friday", u"Fri", u"Saturday", u"Sat"};
// Three entries a month: full, abbreviated, initial. The abbreviated March is 2 * 3 + 1 = entry 7.
const WCHAR* const kMonths[36] = {
    u"January", u"Jan", u"J", u"February", u"Feb", u"F", u"March",     u"Mar", u"M", u"April",    u"Apr", u"A",
    u"May",     u"May", u"M", u"June",     u"Jun", u"J", u"July",      u"Jul", u"J", u"August",   u"Aug", u"A",
    u"September", u"Sep", u"S", u"October", u"Oct", u"O", u"November", u"Nov", u"N", u"December", u"Dec", u"D"};
const WCHAR* const kErrors[kEngineErrorNameCount] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",
                                                     u"#NAME?", u"#NUM!",   u"#N/A"};
const WCHAR* const kSheets[3] = {u"Sheet1", u"Sheet2", u"Sheet3"};

// Only a null pointer selects the fallback; an empty text in the record is returned as it is.
const WCHAR* Pick(const WCHAR* text, const WCHAR* fallback) { return text ? text : fallback; }

} // namespace

WCHAR EngineLocaleDecimalSeparator(const EngineLocale* l) { return l ? l->decimalSeparator : u'.'; }

WCHAR EngineLocaleThousandsSeparator(const EngineLocale* l) {
    if (!l) return u',';
    // Equal separators would make a grouped number ambiguous, so the record's thousands separator
    // is then replaced: by a point when both are commas, and by a comma in every other case.
    if (l->thousandsSeparator != l->decimalSeparator) return l->thousandsSeparator;
    return l->decimalSeparator == u',' ? u'.' : u',';
}

WCHAR EngineLocaleTimeSeparator(const EngineLocale* l) { return l ? l->timeSeparator : u':'; }
WCHAR EngineLocaleDateSeparator(const EngineLocale* l) { return l ? l->dateSeparator : u'/'; }
int32_t EngineLocaleDateOrder(const EngineLocale* l) { return l ? l->dateOrder : kDateOrderMdy; }
int32_t EngineLocaleHour24(const EngineLocale* l) { return l ? l->hour24 : 0; }
// Without a record the answer is -1, while a record filled by EngineLocaleInitEnglish answers 0.
int32_t EngineLocaleDefaultCurrency(const EngineLocale* l) { return l ? l->defaultCurrency : -1; }

const WCHAR* EngineLocaleWeekdayName(const EngineLocale* l, int weekday, bool abbreviated) {
    // C++ keeps the sign of a remainder, hence the second step: weekday -1 gives -1, then 6, which
    // is Saturday at entry 12 or 13. Any int therefore yields a valid index.
    int i = ((weekday % 7 + 7) % 7) * 2 + (abbreviated ? 1 : 0);
    return Pick(l ? l->weekdayNames[i] : nullptr, kWeekdays[i]);
}

const WCHAR* EngineLocaleMonthName(const EngineLocale* l, int month, int form) {
    // Months wrap as weekdays do, so 12 is January again and -1 is December. An unknown form falls
    // back to the full name rather than reading a neighbouring month.
    int i = ((month % 12 + 12) % 12) * 3 + (form < 0 || form > 2 ? 0 : form);
    return Pick(l ? l->monthNames[i] : nullptr, kMonths[i]);
}

const WCHAR* EngineLocaleErrorName(const EngineLocale* l, int index) {
    // Indexes do not wrap here: one outside 0 to 6 gives null, which the caller has to expect.
    if (index < 0 || index >= kEngineErrorNameCount) return nullptr;
    return Pick(l ? l->errorNames[index] : nullptr, kErrors[index]);
}

const WCHAR* EngineLocaleBoolName(const EngineLocale* l, bool value) {
    if (value) return Pick(l ? l->trueWord : nullptr, u"TRUE");
    return Pick(l ? l->falseWord : nullptr, u"FALSE");
}

const WCHAR* EngineLocaleSheetBaseName(const EngineLocale* l) {
    return Pick(l ? l->sheetBaseName : nullptr, u"Sheet");
}

const WCHAR* EngineLocaleChartSheetBaseName(const EngineLocale* l) {
    return Pick(l ? l->chartSheetBaseName : nullptr, u"Chart");
}

const WCHAR* EngineLocaleFunctionName(const EngineLocale* l, int index, const WCHAR* fallback) {
    // The range is checked before the table is read. The fallback comes back unchanged, so the
    // result is null only if the caller passed null.
    if (!l || index < 0 || index >= kEngineFunctionNameCount) return fallback;
    return Pick(l->functionNames[index], fallback);
}

QelError EngineLocaleInitEnglish(EngineLocale* l) {
    // Every pointer has to be null before the first copy is made, so that EngineLocaleFree can
    // clean up after a failure halfway. Texts already in the record are overwritten without being
    // freed, so free a used record first.
    memset(l, 0, sizeof *l);
    l->decimalSeparator = u'.';
    l->thousandsSeparator = u',';
    l->timeSeparator = u':';
    l->dateSeparator = u'/';
    l->dateOrder = kDateOrderMdy;
    l->hour24 = 0;
    l->defaultCurrency = 0;
    // Each slot gets its own copy, never the literal itself, because EngineLocaleFree hands every
    // text in the record to EngineFree.
    auto dup = [](WCHAR** slot, const WCHAR* text) {
        *slot = WStrDup(text);
        return *slot != nullptr;
    };
    for (int i = 0; i < 14; ++i)
        if (!dup(&l->weekdayNames[i], kWeekdays[i])) return generalErrMemoryError;
    for (int i = 0; i < 36; ++i)
        if (!dup(&l->monthNames[i], kMonths[i])) return generalErrMemoryError;
    for (int i = 0; i < 3; ++i)
        if (!dup(&l->initialSheetNames[i], kSheets[i])) return generalErrMemoryError;
    if (!dup(&l->sheetBaseName, u"Sheet") || !dup(&l->chartSheetBaseName, u"Chart"))
        return generalErrMemoryError;
    for (int i = 0; i < kEngineErrorNameCount; ++i)
        if (!dup(&l->errorNames[i], kErrors[i])) return generalErrMemoryError;
    if (!dup(&l->trueWord, u"TRUE") || !dup(&l->falseWord, u"FALSE")) return generalErrMemoryError;
    // Function names stay null: the function table's own names are the English ones.
    return kQelOk;
}

void EngineLocaleFree(EngineLocale* l) {
    // The slot is taken by reference so that it can be cleared in the record; a second
    // EngineLocaleFree then finds only nulls. The null test matters because MemPoolFree passes a
    // null block on to the host.
    auto drop = [](WCHAR*& s) {
        if (s) EngineFree(s);
        s = nullptr;
    };
    for (WCHAR*& s : l->weekdayNames) drop(s);
    for (WCHAR*& s : l->monthNames) drop(s);
    for (WCHAR*& s : l->initialSheetNames) drop(s);
    drop(l->sheetBaseName);
    drop(l->chartSheetBaseName);
    for (WCHAR*& s : l->functionNames) drop(s);
    for (WCHAR*& s : l->errorNames) drop(s);
    drop(l->trueWord);
    drop(l->falseWord);
}
