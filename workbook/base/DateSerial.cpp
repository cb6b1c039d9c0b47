// Date serials of both date systems, day numbers and DateFields.
#include "workbook/base/DateSerial.h"

#include <cmath>
#include <cstring>

#include "workbook/base/NumberRounding.h"

namespace {

// Twelve lengths for a common year, then twelve for a leap year.
const int32_t kDaysInMonth[24] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                  31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month, with the year's total as a 13th entry, so the leap-year half starts at
// index 13 and not 12.
const int32_t kDaysBefore[26] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365,
                                 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

int32_t MonthLength(int32_t month, int32_t fullYear) {
    return kDaysInMonth[month + (DateIsLeapYear(fullYear) ? 12 : 0)];
}

// The day clamped to the new month's length after month arithmetic.
void ClampDay(DateFields* f) {
    // 31 January plus one month becomes 28 or 29 February.
    int32_t len = MonthLength(f->month, f->year + 1900);
    if (f->day > len) f->day = len;
}

constexpr int32_t kLastYearOffset = 9999 - 1900;

} // namespace

int DateIsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

QelError DateFieldsInit(DateFields* f) {
    if (!f) return generalErrNULLPointer;
    // Together with the zeros below this is midnight on 1 January 1900. Weekday and day of year
    // are not set.
    f->day = 1;
    f->second = f->minute = f->hour = f->month = f->year = 0;
    f->flag = -1;
    return kQelOk;
}

// Each field is checked on its own; the day is not compared with the length of its month.
QelError DateFieldsValidate(const DateFields* f) {
    if (f->year < 0 || f->year > kLastYearOffset || f->month < 0 || f->month > 11 || f->day < 1 ||
        f->day > 31 || f->hour < 0 || f->hour > 23 || f->minute < 0 || f->minute > 59 || f->second < 0 ||
        f->second > 59)
        return sheetErrDateFieldRange;
    return kQelOk;
}

int DayNumberToDateFields(DateFields* f, uint32_t dayNumber) {
    // Days since 1 March of year 0, split into 400-year eras of 146,097 days and a year that
    // starts in March (months of 153 days per five).
    int64_t z = int64_t(dayNumber) + 305;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days so that the division by 365 stays in the right year. On the era's
    // last day, 146096, it gives 145999 / 365 = 399, where a plain division would give 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, which puts the leap day at the end of the year. Day number 1
    // has doy 306, so mp is 10 and the date is 1 January.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 2 : mp - 10; // 0 = January
    // January and February end a year that began in March, so they belong to the next calendar
    // year.
    int64_t year = yoe + era * 400 + (month <= 1 ? 1 : 0);
    int leap = DateIsLeapYear(int32_t(year));
    f->day = int32_t(day);
    f->month = int32_t(month);
    f->year = int32_t(year - 1900);
    // Day number 1 is a Monday and gives 1.
    f->weekday = int32_t(dayNumber % 7);
    f->dayOfYear = kDaysBefore[month + (leap ? 13 : 0)] + int32_t(day);
    f->flag = 0;
    return leap;
}

QelError DateFieldsToDayNumber(const DateFields* f, uint32_t* dayNumber) {
    // The year is checked rather than wrapped to 16 bits, and the month before it indexes a table.
    if (f->year < -1899 || f->year > kLastYearOffset || f->month < 0 || f->month > 11)
        return sheetErrDateFieldRange;
    // Complete years before this one. For 1 January 1900 that is 1899, and 693135 + 474 - 18 + 4 +
    // 0 + 1 = 693596. The day is not checked against the month, so an excess runs on into the
    // following month.
    int64_t y = int64_t(f->year) + 1899;
    int64_t n = y * 365 + y / 4 - y / 100 + y / 400 +
                kDaysBefore[f->month + (DateIsLeapYear(f->year + 1900) ? 13 : 0)] + int64_t(f->day);
    if (n == 0) return sheetErrDayNumberZero;
    if (n < 0 || n > kDayNumberLast) return sheetErrDateFieldRange;
    *dayNumber = uint32_t(n);
    return kQelOk;
}

uint32_t DateSerialToDayNumber(int32_t serial, int is1904) {
    if (is1904) return uint32_t(int64_t(serial) + kDayNumber1904);
    // Serial 60 has no real day. Serials 59 and 60 both give 693654, 28 February 1900, and 61
    // gives 693655, 1 March.
    return uint32_t(int64_t(serial) + (serial <= 59 ? 693595 : 693594));
}

int DateSerialToFields(DateFields* f, int32_t serial, int is1904) {
    return DayNumberToDateFields(f, DateSerialToDayNumber(serial, is1904));
}

int32_t DayNumberToDateSerial(uint32_t dayNumber, int is1904) {
    if (is1904) return int32_t(int64_t(dayNumber) - kDayNumber1904);
    int64_t s = int64_t(dayNumber) - 693595;
    // Steps over serial 60: 1 March 1900 is 60 days after the base and gets serial 61.
    return int32_t(s > 59 ? s + 1 : s);
}

QelError DateFieldsAddMonths(DateFields* f, uint32_t count) {
    if (f->month < 0 || f->month > 11) return sheetErrDateFieldRange;
    // Summed in 64 bits and checked before anything is written. November (10) plus 3 months is 13:
    // February of the next year.
    int64_t t = int64_t(f->month) + count;
    int64_t year = f->year + t / 12;
    if (year > kLastYearOffset) return sheetErrDateFieldRange;
    f->month = int32_t(t % 12);
    f->year = int32_t(year);
    ClampDay(f);
    return kQelOk;
}

QelError DateFieldsSubtractMonths(DateFields* f, uint32_t count) {
    if (f->month < 0 || f->month > 11) return sheetErrDateFieldRange;
    uint32_t y = count / 12, m = count % 12;
    // Leaves room for a borrow, so that the result never falls before 1900.
    if (int64_t(f->year) <= int64_t(y)) return sheetErrMonthBefore1900;
    f->year -= int32_t(y);
    if (uint32_t(f->month) >= m) {
        f->month -= int32_t(m);
    } else {
        // Borrows a year: February (1) minus 3 months gives 12 - (3 - 1) = 10, November of the
        // year before.
        f->month = int32_t(12 - (m - uint32_t(f->month)));
        f->year -= 1;
    }
    ClampDay(f);
    return kQelOk;
}

namespace {
QelError ShiftDays(const DateFields* f, int64_t days, uint32_t* dayNumber) {
    uint32_t base;
    QelError e = DateFieldsToDayNumber(f, &base);
    if (e) return e;
    int64_t n = int64_t(base) + days;
    // The lower limit is one day before 1 January 1900, which is serial 0 in the 1900 system.
    if (n < int64_t(kDayNumber1900) - 1 || n > kDayNumberLast) return sheetErrDateFieldRange;
    *dayNumber = uint32_t(n);
    return kQelOk;
}
} // namespace

QelError DateFieldsAddDays(const DateFields* f, int32_t days, uint32_t* dayNumber) {
    return ShiftDays(f, days, dayNumber);
}

QelError DateFieldsSubtractDays(const DateFields* f, int32_t days, uint32_t* dayNumber) {
    // Widened before the sign changes, because the smallest int32 has no positive counterpart.
    return ShiftDays(f, -int64_t(days), dayNumber);
}

int32_t DateFieldsToSerial(const DateFields* f, int is1904) {
    uint32_t n = 0;
    (void)DateFieldsToDayNumber(f, &n); // an unusable date gives the serial of day number 0
    return DayNumberToDateSerial(n, is1904);
}

double DateFieldsToSerialTime(const DateFields* f, double* out, int is1904) {
    // The time becomes a fraction of 86,400 seconds: 18:00:00 adds 0.75.
    double v = double(DateFieldsToSerial(f, is1904)) +
               double(f->hour * 3600 + f->minute * 60 + f->second) * (1.0 / 86400.0);
    if (out) *out = v;
    return v;
}

QelError DateFieldsFromSerialTime(DateFields* f, double serial, int is1904) {
    memset(f, 0, sizeof *f);
    if (!std::isfinite(serial)) return sheetErrDateFieldRange;
    // Half a second is added first, so a time that close to midnight falls on the next day:
    // 1.999999 gives day 2.
    double whole = std::floor(serial + 1.0 / 172800.0);
    int32_t last = is1904 ? kDateSerialLast1904 : kDateSerialLast1900;
    // The serial of day number 1 in the chosen system.
    int32_t first = is1904 ? -int32_t(kDayNumber1904) + 1 : -693594;
    // Compared as doubles, since converting a value outside the int32 range would be undefined.
    if (whole < first || whole > last) return sheetErrDateFieldRange;
    int32_t d = int32_t(whole);
    DateSerialToFields(f, d, is1904);
    if (!is1904) {
        // The calendar gives 31 December 1899 for serial 0 and 28 February for serial 60. They are
        // shown as day 0 of January 1900 and as 29 February instead.
        if (d == 0) {
            f->year = f->month = f->day = 0;
        } else if (d == 60) {
            f->month = 1;
            f->day = 29;
        }
    }
    int32_t s = DateSerialSecondOfDay(serial);
    f->hour = s / 3600;
    f->minute = (s % 3600) / 60;
    f->second = s % 60;
    return kQelOk;
}
