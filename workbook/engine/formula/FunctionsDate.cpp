// The date and time worksheet functions. DATE, TIME, NOW and TODAY also propose a number format
// for the formula's cell, so that a cell holding only such a formula shows a date or a time.
#include "workbook/engine/formula/FunctionsDate.h"

#include <cmath>

#include "workbook/engine/CellInfo.h"
#include "workbook/base/DateSerial.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/NumberRounding.h"
#include "workbook/base/SheetAppServices.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FunctionArgs.h"

namespace {

constexpr uint32_t kFormatShortDate = 14;
constexpr uint32_t kFormatTimeAmPm = 18;
constexpr uint32_t kFormatDateTime = 22;
constexpr int64_t kDayNumberSerialZero1900 = 693595; // day 0 of January 1900

// A cell already formatted as a date or a time keeps its format; any other takes the built-in one.
void ProposeFormat(EvalContext* context, uint32_t builtin) {
    if (!context)
        return;
    auto* sheet = static_cast<Sheet*>(context->sheet);
    const EngineLocale* locale = context->locale;
    if (SheetAsMemSheet(sheet)) {
        CellInfo info{};
        info.flags = kCellInfoNumberFormat;
        if (context->row >= 0 && context->column >= 0 &&
            SheetLookupCell(sheet, uint32_t(context->column), uint32_t(context->row), &info, locale) ==
                kQelOk &&
            info.numberFormatCode) {
            NumberFormatInfo classified;
            NumberFormatInfoInit(&classified);
            NumberFormatClassify(&classified, info.numberFormatCode, locale);
            if (classified.read.category == kFormatDate || classified.read.category == kFormatTime) {
                context->resultFormat = info.numberFormatCode;
                CellInfoRelease(&info);
                return;
            }
        }
        CellInfoRelease(&info);
        if (const WCHAR* code = DocumentGetNumberFormatCode(SheetGetDocument(sheet), builtin, locale)) {
            context->resultFormat = code;
            return;
        }
    }
    context->resultFormat = NumberFormatGetBuiltinCode(int(builtin), locale);
}

CellValue* NumError(CellValue* result) {
    CellValueSetError(result, kErrorNum);
    return result;
}

// The absolute day number of a serial, in 64 bits so that no serial wraps into the calendar.
int64_t SerialDayNumber(int32_t serial, int is1904) {
    if (is1904)
        return int64_t(serial) + kDayNumber1904;
    return int64_t(serial) + (serial <= 59 ? kDayNumberSerialZero1900 : kDayNumberSerialZero1900 - 1);
}

enum class DatePart { Day, Month, Year };

CellValue* DatePartOf(CellValue* result, EvalContext* context, CellValue* args, DatePart part) {
    int32_t serial = 0;
    if (FunctionArgInt(&args[0], context, result, &serial) != kQelOk)
        return result;
    const int is1904 = FunctionUses1904Dates(context);
    if (!is1904 && serial == 60 && part != DatePart::Year) {
        CellValueSetInt(result, part == DatePart::Day ? 29 : 2);
        return result;
    }
    const int64_t day = SerialDayNumber(serial, is1904);
    if (day == kDayNumberSerialZero1900) {
        CellValueSetInt(result, part == DatePart::Day ? 0 : part == DatePart::Month ? 1 : 1900);
        return result;
    }
    if (day < kDayNumberSerialZero1900 || day > int64_t(UINT32_MAX))
        return NumError(result);
    DateFields f;
    DayNumberToDateFields(&f, uint32_t(day));
    switch (part) {
    case DatePart::Day:
        CellValueSetInt(result, f.day);
        break;
    case DatePart::Month:
        CellValueSetInt(result, f.month + 1);
        break;
    case DatePart::Year:
        if (f.year + 1900 > 9999)
            return NumError(result);
        CellValueSetInt(result, f.year + 1900);
        break;
    }
    return result;
}

enum class TimePart { Hour, Minute, Second };

CellValue* TimePartOf(CellValue* result, EvalContext* context, CellValue* args, TimePart part) {
    double serial = 0;
    if (FunctionArgNumber(&args[0], context, result, &serial) != kQelOk)
        return result;
    const int is1904 = FunctionUses1904Dates(context);
    // The serial of 1 January 10000 in either system.
    const double limit = is1904 ? kDateSerialLast1904 + 1.0 : kDateSerialLast1900 + 1.0;
    if (!(serial < limit))
        return NumError(result);
    int32_t s = DateSerialSecondOfDay(serial);
    switch (part) {
    case TimePart::Hour:
        CellValueSetInt(result, s / 3600);
        break;
    case TimePart::Minute:
        CellValueSetInt(result, (s / 60) % 60);
        break;
    case TimePart::Second:
        CellValueSetInt(result, s % 60);
        break;
    }
    return result;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The absolute day number (1 = 1 January of year 1) of the first day of a month of any year,
// proleptic Gregorian, without a range check.
int64_t DayNumberOfFirst(int64_t year, int64_t month) {
    // Counted from 1 March of year 0, so that the leap day ends the counted year.
    const int64_t y = month < 2 ? year - 1 : year;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = month < 2 ? month + 10 : month - 2;
    const int64_t doy = (153 * mp + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 305; // day 1 = 1 January of year 1
}

// A month or day argument: values above 0 are truncated, others rounded half away from zero.
double DateCount(double x) {
    return x > 0 ? BuiltinTruncateNumber(x) : RoundHalfAwayFromZero(x);
}

} // namespace

CellValue* BuiltinDate(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    double year = 0, month = 0, day = 0;
    if (FunctionArgNumber(&args[0], context, result, &year) != kQelOk ||
        FunctionArgNumber(&args[1], context, result, &month) != kQelOk ||
        FunctionArgNumber(&args[2], context, result, &day) != kQelOk)
        return result;
    year = BuiltinTruncateNumber(year);
    month = DateCount(month);
    day = DateCount(day);
    if (!(year >= 0 && year <= 9999))
        return NumError(result);
    if (year >= 1900)
        year -= 1900;
    const int is1904 = FunctionUses1904Dates(context);

    // Month and day counts are carried in full and only the date they reach is checked:
    // DATE(2008,1,70000) is 69,999 days after 1 January 2008, and DATE(9999,13,0) is 31 December
    // 9999 although its month lies past the calendar on the way.
    if (!(std::fabs(month) <= 4294967296.0) || !(std::fabs(day) <= 4294967296.0))
        return NumError(result);
    const int64_t months = (int64_t(year) + 1900) * 12 + int64_t(month) - 1;
    const int64_t y = FloorDiv(months, 12);
    const int64_t m = months - y * 12; // 0 = January
    const int64_t dayNumber = DayNumberOfFirst(y, m) + int64_t(day) - 1;
    const int64_t first = is1904 ? int64_t(kDayNumber1904) : kDayNumberSerialZero1900;
    if (dayNumber < first || dayNumber > int64_t(kDayNumberLast))
        return NumError(result);

    double serial;
    if (!is1904 && y == 1900 && m == 1 && day >= 29)
        serial = day + 31; // 29 February 1900 is serial 60
    else
        serial = DayNumberToDateSerial(uint32_t(dayNumber), is1904);
    CellValueSetNumber(result, serial);
    ProposeFormat(context, kFormatShortDate);
    return result;
}

CellValue* BuiltinTime(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    int32_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (FunctionArgInt(&args[i], context, result, &parts[i]) != kQelOk)
            return result;
        if (parts[i] < 0 || parts[i] > 32767)
            return NumError(result);
    }
    const int32_t hour = parts[0] % 24;
    CellValueSetNumber(result, double(parts[1] * 60 + hour * 3600 + parts[2]) * (1.0 / 86400.0));
    ProposeFormat(context, kFormatTimeAmPm);
    return result;
}

CellValue* BuiltinNow(CellValue* result, EvalContext* context, CellValue*, int32_t) {
    int64_t seconds = 0;
    SheetAppGetTime(&seconds);
    const DateFields* f = SheetAppLocalTime(seconds);
    double serial = 0;
    if (f)
        DateFieldsToSerialTime(f, &serial, FunctionUses1904Dates(context));
    CellValueSetNumber(result, serial);
    ProposeFormat(context, kFormatDateTime);
    return result;
}

CellValue* BuiltinToday(CellValue* result, EvalContext* context, CellValue*, int32_t) {
    int64_t seconds = 0;
    SheetAppGetTime(&seconds);
    const DateFields* f = SheetAppLocalTime(seconds);
    CellValueSetInt(result, f ? DateFieldsToSerial(f, FunctionUses1904Dates(context)) : 0);
    ProposeFormat(context, kFormatShortDate);
    return result;
}

CellValue* BuiltinDay(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return DatePartOf(result, context, args, DatePart::Day);
}

CellValue* BuiltinMonth(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return DatePartOf(result, context, args, DatePart::Month);
}

CellValue* BuiltinYear(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return DatePartOf(result, context, args, DatePart::Year);
}

CellValue* BuiltinWeekday(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    int32_t serial = 0, type = 1;
    if (FunctionArgInt(&args[0], context, result, &serial) != kQelOk)
        return result;
    if (count >= 2 && FunctionArgInt(&args[1], context, result, &type) != kQelOk)
        return result;
    if (type < 1 || type > 3)
        return NumError(result);
    const int is1904 = FunctionUses1904Dates(context);
    const int64_t day = SerialDayNumber(serial, is1904);
    if (day < kDayNumberSerialZero1900)
        return NumError(result);
    // The fictitious 29 February 1900 puts every earlier serial one weekday early.
    const int64_t k = !is1904 && serial < 60 ? 1 : 0;
    const int32_t w = int32_t((day - 1 - k) % 7); // Monday 0
    CellValueSetInt(result, type == 1 ? (w + 1) % 7 + 1 : type == 2 ? w + 1 : w);
    return result;
}

CellValue* BuiltinHour(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return TimePartOf(result, context, args, TimePart::Hour);
}

CellValue* BuiltinMinute(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return TimePartOf(result, context, args, TimePart::Minute);
}

CellValue* BuiltinSecond(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return TimePartOf(result, context, args, TimePart::Second);
}
