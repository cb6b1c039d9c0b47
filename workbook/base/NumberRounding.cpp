// Rounding helpers in IEEE double precision.
#include "workbook/base/NumberRounding.h"

#include <cmath>

namespace {
// Computes rounded and truncated numbers, powers of ten and the second within a day. Both rounders
// nudge and floor the magnitude, then put the sign back, so positive and negative inputs mirror
// each other. The nudge leaves zero and non-finite values alone.
const double kPowersOfTen[41] = {1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
                                 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,
                                 1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,
                                 1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20};
} // namespace

double NumberNudgeUp(double x) {
    if (!std::isfinite(x) || x == 0) return x;
    int e;
    double m = std::frexp(std::fabs(x), &e);
    // m lies in [0.5, 1), where neighbouring doubles are 2^-53 apart, so 2^-52 is two steps.
    double r = std::ldexp(m + std::ldexp(1.0, -52), e);
    return x < 0 ? -r : r;
}

double RoundHalfAwayFromZero(double x) {
    if (x >= 0) return std::floor(NumberNudgeUp(x + 0.5));
    return -std::floor(NumberNudgeUp(0.5 - x));
}

double BuiltinTruncateNumber(double x) {
    if (x >= 0) return std::floor(NumberNudgeUp(x));
    return -std::floor(NumberNudgeUp(-x));
}

double PowerOfTen(int32_t n) {
    if (n >= -20 && n <= 20) return kPowersOfTen[n + 20];
    double base = 10.0;
    if (n < 0) {
        base = 0.1;
        // Limiting first keeps INT32_MIN from being negated.
        n = n < -1024 ? 1024 : -n;
    } else if (n > 1024) {
        n = 1024;
    }
    double result = 1.0;
    while (n > 0) {
        if (n & 1) result *= base;
        base *= base;
        n >>= 1;
    }
    return result;
}

int32_t DateSerialSecondOfDay(double serial) {
    if (!std::isfinite(serial)) return 0;
    // Half a second in days; the cast below then rounds, and 23:59:59.6 wraps to 0.
    double s = serial + 1.0 / 172800.0;
    double f = s - std::floor(s);
    int32_t sec = static_cast<int32_t>(f * 86400.0);
    return sec > 86399 ? 86399 : (sec < 0 ? 0 : sec);
}
