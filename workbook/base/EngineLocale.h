// The user's language and regional conventions as the engine sees them. The program fills one
// record at start-up; every reader accepts a null record (or a null text in it) and then uses
// the built-in English texts and the "." "," "/" ":" conventions.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

constexpr int kEngineFunctionNameCount = 380;
// The language resources name function i in string 500 + i.
constexpr int kEngineFunctionNameFirstString = 500;
constexpr int kEngineErrorNameCount = 7;

enum EngineDateOrder : int32_t { kDateOrderMdy = 0, kDateOrderDmy = 1, kDateOrderYmd = 2 };

struct EngineLocale {
    WCHAR decimalSeparator;
    WCHAR thousandsSeparator;
    WCHAR* weekdayNames[14]; // full, then abbreviated, Sunday first
    WCHAR* monthNames[36];   // full, abbreviated, initial, January first
    WCHAR* initialSheetNames[3];
    WCHAR* sheetBaseName;
    WCHAR* chartSheetBaseName;
    WCHAR* functionNames[kEngineFunctionNameCount]; // by function-table index
    WCHAR* errorNames[kEngineErrorNameCount];       // #NULL! #DIV/0! #VALUE! #REF! #NAME? #NUM! #N/A
    WCHAR* trueWord;
    WCHAR* falseWord;
    WCHAR timeSeparator;
    WCHAR dateSeparator;
    int32_t dateOrder;
    int32_t hour24;
    int32_t defaultCurrency;
};

// The thousands separator, never equal to the decimal one.
WCHAR EngineLocaleThousandsSeparator(const EngineLocale* locale);
WCHAR EngineLocaleDecimalSeparator(const EngineLocale* locale);
WCHAR EngineLocaleTimeSeparator(const EngineLocale* locale);
WCHAR EngineLocaleDateSeparator(const EngineLocale* locale);
int32_t EngineLocaleDateOrder(const EngineLocale* locale);
int32_t EngineLocaleHour24(const EngineLocale* locale);
int32_t EngineLocaleDefaultCurrency(const EngineLocale* locale);
// weekday 0 = Sunday.
const WCHAR* EngineLocaleWeekdayName(const EngineLocale* locale, int weekday, bool abbreviated);
// month 0 = January; form 0 full, 1 abbreviated, 2 initial.
const WCHAR* EngineLocaleMonthName(const EngineLocale* locale, int month, int form);
// index 0-6 in the order of the error names above.
const WCHAR* EngineLocaleErrorName(const EngineLocale* locale, int index);
const WCHAR* EngineLocaleBoolName(const EngineLocale* locale, bool value);
const WCHAR* EngineLocaleSheetBaseName(const EngineLocale* locale);
const WCHAR* EngineLocaleChartSheetBaseName(const EngineLocale* locale);
// The localized function name, or fallback (the table's own name) when there is none.
const WCHAR* EngineLocaleFunctionName(const EngineLocale* locale, int index, const WCHAR* fallback);

// Fills the record with the English defaults, each text in its own pool block;
// generalErrMemoryError stops the filling (EngineLocaleFree still frees what was made).
[[nodiscard]] QelError EngineLocaleInitEnglish(EngineLocale* locale);
// Takes the function names the module's string resources give (null: the program's own);
// functions without a string keep their name. generalErrMemoryError stops the loading.
[[nodiscard]] QelError EngineLocaleLoadFunctionNames(EngineLocale* locale, HINSTANCE module);
// Frees every text of the record and clears its pointers.
void EngineLocaleFree(EngineLocale* locale);
