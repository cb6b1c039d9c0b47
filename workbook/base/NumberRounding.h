// Rounding helpers shared by value conversion, number formats, dates and the worksheet
// functions. A relative nudge of two units in the last place absorbs binary representation
// error, so that 4.35 × 100 truncates to 435 and 0.285 × 100 rounds to 29.
#pragma once

#include <cstdint>

double NumberNudgeUp(double x);
double RoundHalfAwayFromZero(double x);
double BuiltinTruncateNumber(double x);
// 10^n: exact for -20..20, by repeated squaring beyond (n limited to ±1024).
double PowerOfTen(int32_t n);
// 0 to 86399, rounded to the nearest second; 0 for a serial that is not finite.
int32_t DateSerialSecondOfDay(double serial);
