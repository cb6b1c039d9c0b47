// Dates and times as numbers: a date serial counts days and its fraction is the time of day.
// Both date systems of the workbook formats are served: 1900 (with the fictitious 29 February
// 1900 as serial 60) and 1904 (serial 0 = 1 January 1904), chosen by a flag (non-zero = 1904).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct DateFields {
    int32_t second;    // 0-59
    int32_t minute;    // 0-59
    int32_t hour;      // 0-23
    int32_t day;       // 1-31
    int32_t month;     // 0-11, 0 = January
    int32_t year;      // year minus 1900, 0-8099
    int32_t weekday;   // 0 = Sunday
    int32_t dayOfYear; // 1 January = 1
    int32_t flag;      // -1 after DateFieldsInit, 0 after DayNumberToDateFields
};

// Absolute day numbers count days of the proleptic Gregorian calendar, 1 = Monday 1 January 1.
constexpr uint32_t kDayNumber1900 = 693596; // 1 January 1900
constexpr uint32_t kDayNumber1904 = 695056; // 1 January 1904
constexpr uint32_t kDayNumberLast = 3652059; // 31 December 9999, the last day either system shows
constexpr int32_t kDateSerialLast1900 = 2958465;
constexpr int32_t kDateSerialLast1904 = 2957003;

int DateIsLeapYear(int32_t year);
[[nodiscard]] QelError DateFieldsInit(DateFields* f);
[[nodiscard]] QelError DateFieldsValidate(const DateFields* f);
// Fills day, month, year, weekday, day of year and flag; returns the leap flag of the year.
int DayNumberToDateFields(DateFields* f, uint32_t dayNumber);
// sheetErrDayNumberZero for day number 0; sheetErrDateFieldRange when the year lies outside
// 1-9999, the month outside 0-11 or the result outside the calendar's range.
[[nodiscard]] QelError DateFieldsToDayNumber(const DateFields* f, uint32_t* dayNumber);
uint32_t DateSerialToDayNumber(int32_t serial, int is1904);
int DateSerialToFields(DateFields* f, int32_t serial, int is1904);
int32_t DayNumberToDateSerial(uint32_t dayNumber, int is1904);
// Month arithmetic; the result must stay inside years 1900-9999 (sheetErrDateFieldRange or,
// below 1900 for a subtraction, sheetErrMonthBefore1900). Refused changes leave f unchanged.
[[nodiscard]] QelError DateFieldsAddMonths(DateFields* f, uint32_t count);
[[nodiscard]] QelError DateFieldsSubtractMonths(DateFields* f, uint32_t count);
// The fields' day number plus or minus days; results outside 1 January 1900 - 31 December 9999
// (or day 0 of January 1900) are refused with sheetErrDateFieldRange.
[[nodiscard]] QelError DateFieldsAddDays(const DateFields* f, int32_t days, uint32_t* dayNumber);
[[nodiscard]] QelError DateFieldsSubtractDays(const DateFields* f, int32_t days, uint32_t* dayNumber);
int32_t DateFieldsToSerial(const DateFields* f, int is1904);
double DateFieldsToSerialTime(const DateFields* f, double* out, int is1904);
// Every field for display of a date-time serial. sheetErrDateFieldRange (fields zeroed) for a
// serial that is not finite or whose day lies outside the calendar's range.
[[nodiscard]] QelError DateFieldsFromSerialTime(DateFields* f, double serial, int is1904);
