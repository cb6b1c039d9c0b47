// Date serials of both date systems against python's datetime over 1900-9999, and the date
// arithmetic's rules and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "workbook/base/DateSerial.h"
#include "wince/testing/TestSupport.h"

namespace {

// Python prints, for a sample of days from 1900 to 9999 (every day of 1900-1905, the days
// around every 1 March and New Year, and every 17th day), the ordinal, the date, the weekday
// and the serials of both systems.
const char* kPeer = R"PY(
import datetime as d
first, last = d.date(1900,1,1).toordinal(), d.date(9999,12,31).toordinal()
days = set(range(first, d.date(1906,1,1).toordinal())) | set(range(first, last + 1, 17)) | {last}
for y in range(1900, 10000):
    for m, dd in ((2,27),(2,28),(3,1),(12,31),(1,1)):
        days.add(d.date(y, m, dd).toordinal())
    if y % 4 == 0 and (y % 100 or y % 400 == 0):
        days.add(d.date(y, 2, 29).toordinal())
e1900, e1904 = d.date(1899,12,30), d.date(1904,1,1)
out = []
for o in sorted(days):
    t = d.date.fromordinal(o)
    s = (t - e1900).days if t >= d.date(1900,3,1) else (t - e1900).days - 1
    out.append("%d %d %d %d %d %d %d %d" % (o, t.year, t.month, t.day, t.isoweekday() % 7, t.timetuple().tm_yday, s, (t - e1904).days))
import sys
sys.stdout.write(chr(10).join(out) + chr(10))
)PY";

} // namespace

TEST(DateSerial, MatchesPythonDatetimeInBothSystems) {
    // The shell takes the script between single quotes, so the script itself must not contain one.
    std::string cmd = "/usr/bin/python3 -c '" + std::string(kPeer) + "' 2>/dev/null";
    FILE* p = HostCanRun("/usr/bin/python3") ? popen(cmd.c_str(), "r") : nullptr;
    if (!p) GTEST_SKIP() << "python3 is not installed";
    unsigned ordinal;
    int year, month, day, weekday, yday, s1900, s1904;
    int rows = 0, failures = 0;
    // The loop ends at the end of the output or at the first line that does not give eight
    // numbers; the row count checked below catches output that stops early.
    while (fscanf(p, "%u %d %d %d %d %d %d %d", &ordinal, &year, &month, &day, &weekday, &yday, &s1900, &s1904) ==
           8) {
        ++rows;
        DateFields f{};
        DayNumberToDateFields(&f, ordinal);
        // The fields count the year from 1900, the month from 0 and the day from 1; weekday 0 is
        // Sunday and dayOfYear starts at 1.
        bool ok = f.year == year - 1900 && f.month == month - 1 && f.day == day && f.weekday == weekday &&
                  f.dayOfYear == yday && f.flag == 0;
        uint32_t back = 0;
        ok = ok && DateFieldsToDayNumber(&f, &back) == kQelOk && back == ordinal;
        // Before 1 March 1900 the first system's serial is one lower than the plain day
        // difference: 1 January is 2 - 1 = 1 and 28 February is 60 - 1 = 59, while 1 March is 61.
        ok = ok && DayNumberToDateSerial(ordinal, 0) == s1900 && DayNumberToDateSerial(ordinal, 1) == s1904;
        ok = ok && DateSerialToDayNumber(s1900, 0) == ordinal && DateSerialToDayNumber(s1904, 1) == ordinal;
        ok = ok && DateFieldsToSerial(&f, 0) == s1900 && DateFieldsToSerial(&f, 1) == s1904;
        DateFields shown{};
        // Days before 1904 have negative serials, and the time still counts forward from the day's
        // start: 1 January 1900 is -1460, so -1459.25 must give that same day at 18:00.
        ok = ok && DateFieldsFromSerialTime(&shown, s1904 + 0.75, 1) == kQelOk && shown.year == f.year &&
             shown.month == f.month && shown.day == f.day && shown.hour == 18;
        // Every bad row is counted, but only the first nine are printed.
        if (!ok && ++failures < 10)
            ADD_FAILURE() << "day " << ordinal << ": " << year << "-" << month << "-" << day << " serials " << s1900
                          << " " << s1904;
    }
    pclose(p);
    // Without this floor a script that printed nothing would pass with zero failures.
    EXPECT_GT(rows, 200000);
    EXPECT_EQ(failures, 0);
}

TEST(DateSerial, TheFictitiousLeapDayAndDayZero) {
    DateFields f{};
    // Two conversions differ on serial 60: this one maps to a real day, while
    // DateFieldsFromSerialTime gives the date as it is displayed.
    DateSerialToFields(&f, 60, 0);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 28) << "as a day, serial 60 is 28 February";
    ASSERT_EQ(DateFieldsFromSerialTime(&f, 60, 0), kQelOk);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 29) << "shown, it is 29 February 1900";
    // Years count from 1900 and months from 0. Serial 0 is day 0 of January 1900 in one system and
    // 1 January 1904 in the other. The last two rows are both 31 December 9999, 1462 serials
    // apart.
    struct Case {
        int32_t serial;
        int is1904;
        int year, month, day;
    } cases[] = {{59, 0, 0, 1, 28}, {61, 0, 0, 2, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 4, 0, 1},
                 {2958465, 0, 8099, 11, 31}, {2957003, 1, 8099, 11, 31}};
    for (const Case& c : cases) {
        ASSERT_EQ(DateFieldsFromSerialTime(&f, c.serial, c.is1904), kQelOk);
        EXPECT_EQ(f.year, c.year) << c.serial;
        EXPECT_EQ(f.month, c.month) << c.serial;
        EXPECT_EQ(f.day, c.day) << c.serial;
    }
    DateFields march{0, 0, 0, 1, 2, 0, 0, 0, 0};
    // The day after 28 February 1900 gets 61, not 60, because 60 belongs to the day that did not
    // exist.
    EXPECT_EQ(DateFieldsToSerial(&march, 0), 61);
    // 0.99999999 * 86400 is 86399.999 seconds, which rounds to 86400, a whole day; the carry must
    // reach the date and not leave an hour of 24.
    ASSERT_EQ(DateFieldsFromSerialTime(&f, 0.99999999, 0), kQelOk);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.hour + f.minute + f.second, 0) << "rounds over midnight to the next day";
    DayNumberToDateFields(&f, 1);
    // Weekday 1 is Monday, for day number 1 as for 1 January 1900; 1 January 1904 below was a
    // Friday, 5.
    EXPECT_EQ(f.weekday, 1);
    DayNumberToDateFields(&f, kDayNumber1900);
    EXPECT_EQ(f.weekday, 1);
    DayNumberToDateFields(&f, kDayNumber1904);
    EXPECT_EQ(f.weekday, 5);
}

TEST(DateSerial, SerialsOutsideTheCalendarAreRefused) {
    DateFields f{};
    // 2958466 is one past 31 December 9999 and -700000 falls before day number 1. NaN compares
    // false with both bounds, and 1e300 fits no integer, so the range has to be settled while the
    // value is still a double.
    for (double bad : {2958466.0, -700000.0, 1e300, __builtin_nan(""), __builtin_inf()})
        EXPECT_EQ(DateFieldsFromSerialTime(&f, bad, 0), sheetErrDateFieldRange) << bad;
    // One past 2957003, the last serial of the 1904 system.
    EXPECT_EQ(DateFieldsFromSerialTime(&f, 2957004, 1), sheetErrDateFieldRange);
}

TEST(DateSerial, MonthArithmetic) {
    struct Case {
        int year, month, day;
        int add; // negative: subtract
        QelError e;
        // For a refused count these repeat the input, since the fields must stay as they were.
        // Otherwise a day the target month lacks is cut to its last one: 31 January 2008 plus one
        // month is 29 February. 65536 months are 5461 years and 4 months, so 2000 becomes 7461.
        int outYear, outMonth, outDay;
    } cases[] = {
        {108, 0, 31, 1, 0, 108, 1, 29},          {107, 0, 31, 1, 0, 107, 1, 28},
        {108, 2, 31, -1, 0, 108, 1, 29},         {107, 2, 31, -1, 0, 107, 1, 28},
        {0, 5, 15, -1, sheetErrMonthBefore1900, 0, 5, 15}, {1, 0, 1, -11, 0, 0, 1, 1},
        {1, 0, 1, -12, sheetErrMonthBefore1900, 1, 0, 1}, {100, 11, 31, 13, 0, 102, 0, 31},
        // Counts that a 16-bit month sum would wrap are refused, not wrapped.
        {100, 0, 1, 65536, 0, 5561, 4, 1},
        {100, 0, 1, 200000, sheetErrDateFieldRange, 100, 0, 1},
        {8099, 11, 1, 1, sheetErrDateFieldRange, 8099, 11, 1},
        {8099, 0, 1, -65536 * 12 - 1, sheetErrMonthBefore1900, 8099, 0, 1},
    };
    for (const Case& c : cases) {
        DateFields f{0, 0, 0, c.day, c.month, c.year, 0, 0, 0};
        // The sign picks the function, and the count is passed as a positive number; widening to
        // 64 bits first keeps the negation from overflowing.
        QelError e = c.add >= 0 ? DateFieldsAddMonths(&f, uint32_t(c.add)) : DateFieldsSubtractMonths(&f, uint32_t(-int64_t(c.add)));
        EXPECT_EQ(e, c.e) << c.year << "/" << c.month << " " << c.add;
        EXPECT_EQ(f.year, c.outYear) << c.add;
        EXPECT_EQ(f.month, c.outMonth) << c.add;
        EXPECT_EQ(f.day, c.outDay) << c.add;
    }
}

TEST(DateSerial, DayArithmeticAndValidation) {
    DateFields f{0, 0, 0, 31, 11, 8099, 0, 0, 0};
    uint32_t n = 0;
    EXPECT_EQ(DateFieldsAddDays(&f, 0, &n), kQelOk);
    EXPECT_EQ(n, kDayNumberLast);
    EXPECT_EQ(DateFieldsAddDays(&f, 1, &n), sheetErrDateFieldRange);
    DateFields start{0, 0, 0, 1, 0, 0, 0, 0, 0};
    // Going back one day from 1 January 1900 is allowed because serial 0 stands for that day; two
    // days back is refused.
    EXPECT_EQ(DateFieldsSubtractDays(&start, 1, &n), kQelOk) << "day 0 of January 1900";
    EXPECT_EQ(DateFieldsSubtractDays(&start, 2, &n), sheetErrDateFieldRange);
    // The sum exceeds a signed 32-bit integer, so it must be refused and not wrap to an early day.
    EXPECT_EQ(DateFieldsAddDays(&start, INT32_MAX, &n), sheetErrDateFieldRange);
    DateFields zero{0, 0, 0, 0, 0, -1899, 0, 0, 0};
    // Day 0 of January in year 1 is the day before day number 1, which would be number 0.
    EXPECT_EQ(DateFieldsToDayNumber(&zero, &n), sheetErrDayNumberZero);
    DateFields badMonth{0, 0, 0, 1, 12, 100, 0, 0, 0};
    // A month of 12 is refused, although a day beyond its month is carried over: 35 January 2008
    // becomes 4 February.
    EXPECT_EQ(DateFieldsToDayNumber(&badMonth, &n), sheetErrDateFieldRange);
    DateFields pastEnd{0, 0, 0, 35, 0, 108, 0, 0, 0}; // a day past the month's end counts on
    ASSERT_EQ(DateFieldsToDayNumber(&pastEnd, &n), kQelOk);
    DayNumberToDateFields(&pastEnd, n);
    EXPECT_EQ(pastEnd.month, 1);
    EXPECT_EQ(pastEnd.day, 4);

    // Each field is checked against its own limits, not against the month: 31 February 2000
    // passes, while second 60, hour 24 and day 0 do not.
    struct Valid {
        DateFields f;
        QelError e;
    } valid[] = {{{0, 0, 0, 31, 1, 100, 0, 0, 0}, 0},
                 {{0, 0, 0, 1, 0, 8100, 0, 0, 0}, sheetErrDateFieldRange},
                 {{0, 0, 0, 1, 12, 100, 0, 0, 0}, sheetErrDateFieldRange},
                 {{60, 0, 0, 1, 0, 100, 0, 0, 0}, sheetErrDateFieldRange},
                 {{0, 0, 24, 1, 0, 100, 0, 0, 0}, sheetErrDateFieldRange},
                 {{0, 0, 0, 0, 0, 100, 0, 0, 0}, sheetErrDateFieldRange}};
    for (const Valid& v : valid) EXPECT_EQ(DateFieldsValidate(&v.f), v.e);
    DateFields init;
    // Set by hand because DateFieldsInit leaves weekday alone; the check below expects the 3 to
    // survive.
    init.weekday = 3;
    ASSERT_EQ(DateFieldsInit(&init), kQelOk);
    EXPECT_EQ(init.day, 1);
    EXPECT_EQ(init.flag, -1);
    EXPECT_EQ(init.weekday, 3);
    EXPECT_EQ(DateFieldsInit(nullptr), generalErrNULLPointer);
    DateFields t{30, 15, 18, 1, 0, 0, 0, 0, 0};
    double serial = 0;
    // Serial 1 is 1 January 1900, and 18:15:30 is 65730 of the day's 86400 seconds, so the result
    // is about 1.76076.
    EXPECT_DOUBLE_EQ(DateFieldsToSerialTime(&t, &serial, 0), 1 + (18 * 3600 + 15 * 60 + 30) / 86400.0);
    EXPECT_EQ(DateIsLeapYear(2000), 1);
    // The true calendar applies here, although the 1900 serials show a 29 February in that year.
    EXPECT_EQ(DateIsLeapYear(1900), 0);
}
