// The math and trigonometry worksheet functions, in double precision with the C math library and
// the shared rounding helpers. A result that is not a finite number (an overflow of EXP or
// POWER, a scale of ROUND beyond the double range) is #NUM!: a cell never holds an infinity.
#include "workbook/engine/formula/FunctionsMath.h"

#include <cmath>

#include "workbook/engine/CellValue.h"
#include "workbook/base/NumberRounding.h"
#include "workbook/engine/formula/FunctionArgs.h"

namespace {

// The double nearest to pi, shared by PI and RADIANS; DEGREES does not use it but multiplies by
// 180/pi written out as a literal.
constexpr double kPi = 3.141592653589793;

// The gate for computed doubles: overflow and NaN both fail the finiteness test, so the lambdas
// below may hand over whatever the C library returned and need to refuse only arguments that call
// for a particular error.
void MathSetNumber(CellValue* result, double v) {
    if (std::isfinite(v))
        CellValueSetNumber(result, v);
    else
        CellValueSetError(result, kErrorNum);
}

// One numeric argument: fn gives the value, or sets an error and returns false.
template <typename Fn> CellValue* Unary(CellValue* result, EvalContext* context, CellValue* args, Fn fn) {
    // args must hold at least one entry, since no count is passed in. When the conversion fails,
    // result is returned as FunctionArgNumber left it.
    double x = 0;
    if (FunctionArgNumber(&args[0], context, result, &x) != kQelOk)
        return result;
    double v = 0;
    uint32_t error = 0;
    if (!fn(x, &v, &error))
        CellValueSetError(result, error);
    else
        MathSetNumber(result, v);
    return result;
}

// Two numeric arguments, the second optional with a default.
template <typename Fn>
CellValue* Binary(CellValue* result, EvalContext* context, CellValue* args, int32_t count, double fallback,
                  Fn fn) {
    // x converts before y, so when both are bad the first argument's failure is the one returned.
    // The fallback stays in y only when the second argument was not passed at all.
    double x = 0, y = fallback;
    if (FunctionArgNumber(&args[0], context, result, &x) != kQelOk)
        return result;
    if (count > 1 && FunctionArgNumber(&args[1], context, result, &y) != kQelOk)
        return result;
    double v = 0;
    uint32_t error = 0;
    if (!fn(x, y, &v, &error))
        CellValueSetError(result, error);
    else
        MathSetNumber(result, v);
    return result;
}

// Defines a whole worksheet function from an expression in x. The lambda always returns true, so
// an error can come only from converting the argument or from a result that is not finite:
// EXP(1000) overflows to infinity and becomes #NUM!.
#define MATH_PLAIN(fn, expr)                                                                                 \
    CellValue* fn(CellValue* result, EvalContext* context, CellValue* args, int32_t) {                       \
        return Unary(result, context, args, [](double x, double* v, uint32_t*) {                             \
            *v = (expr);                                                                                     \
            return true;                                                                                     \
        });                                                                                                  \
    }

// A number and a digit count: scale by 10^digits, apply the rounding, scale back.
CellValue* Scaled(CellValue* result, EvalContext* context, CellValue* args, int32_t count,
                  double (*rounding)(double)) {
    double x = 0;
    int32_t digits = 0;
    if (FunctionArgNumber(&args[0], context, result, &x) != kQelOk)
        return result;
    if (count > 1 && FunctionArgInt(&args[1], context, result, &digits) != kQelOk)
        return result;
    // Without a second argument digits is 0 and the scale is 1. ROUND(2.75, 1) scales to 27.5,
    // rounds to 28 and gives 2.8, while TRUNC(2.75, 1) cuts to 27 and gives 2.7. Negative digits
    // work left of the decimal point: ROUND(1234, -2) goes through 12.34 and 12 to 1200.
    const double p = PowerOfTen(digits);
    MathSetNumber(result, rounding(x * p) / p);
    return result;
}

// EVEN and ODD: the next integer away from zero of the wanted parity.
CellValue* Parity(CellValue* result, EvalContext* context, CellValue* args, bool even) {
    double x = 0;
    if (FunctionArgNumber(&args[0], context, result, &x) != kQelOk)
        return result;
    // Sign and magnitude are split so that ceil moves away from zero on both sides. EVEN(-3) has u
    // = 3, which is odd, so it gives -(3 + 1) = -4; EVEN(1.5) has u = 2 and gives 2. Zero counts
    // as positive, so ODD(0) is 1.
    const double a = std::fabs(x), s = x < 0 ? -1 : 1, u = std::ceil(a);
    const bool uEven = std::fmod(u, 2) == 0;
    // v stays a double until its range is checked, because converting an out-of-range double to
    // int32_t is undefined. EVEN(2147483647) reaches 2147483648 and so becomes #NUM!.
    double v;
    if (even ? !uEven : uEven)
        v = s * (u + 1);
    else if (a > u)
        v = s * (u + 2);
    else
        v = s * u;
    // The result is an integer value; one that no 32-bit integer holds has no such value.
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        CellValueSetError(result, kErrorNum);
    else
        CellValueSetInt(result, int32_t(v));
    return result;
}

} // namespace

double MathModulo(double x, double y) {
    // Works on magnitudes and puts the sign back afterwards. For x = -7, y = 3 the remainder 1
    // becomes 3 - 1 = 2; for x = 7, y = -3 it becomes 2 and then -2; for x = -7, y = -3 the signs
    // agree and it is -1.
    double r = std::fmod(std::fabs(x), std::fabs(y));
    // An exact multiple must skip the adjustment: -6 against 3 would otherwise give 3 instead of
    // 0.
    if (r > 0) {
        if ((x < 0) != (y < 0))
            r = std::fabs(y) - r;
        if (y < 0)
            r = -r;
    }
    return r;
}

// INT uses floor and so goes down for negatives: INT(-2.5) is -3, where TRUNC gives -2.
MATH_PLAIN(BuiltinSin, std::sin(x))
MATH_PLAIN(BuiltinCos, std::cos(x))
MATH_PLAIN(BuiltinTan, std::tan(x))
MATH_PLAIN(BuiltinAtan, std::atan(x))
MATH_PLAIN(BuiltinExp, std::exp(x))
MATH_PLAIN(BuiltinAbs, std::fabs(x))
MATH_PLAIN(BuiltinInt, std::floor(x))
MATH_PLAIN(BuiltinRadians, (x * kPi) * (1.0 / 180))
MATH_PLAIN(BuiltinDegrees, x * 57.29577951308232)

CellValue* BuiltinAsin(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    // The comma expression stores the error code first and then returns false, which makes Unary
    // write that error; the other checked functions use the same form.
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (x < -1 || x > 1)
            return *error = kErrorNum, false;
        *v = std::asin(x);
        return true;
    });
}

CellValue* BuiltinAcos(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (x < -1 || x > 1)
            return *error = kErrorNum, false;
        *v = std::acos(x);
        return true;
    });
}

// std::atan2 takes y first, hence the swapped order: ATAN2(0, 1) is pi/2. The origin needs its own
// test because the C function commonly returns 0 there instead of failing.
CellValue* BuiltinAtan2(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    // The first argument is the x coordinate.
    return Binary(result, context, args, count, 0, [](double x, double y, double* v, uint32_t* error) {
        if (x == 0 && y == 0)
            return *error = kErrorDiv0, false;
        *v = std::atan2(y, x);
        return true;
    });
}

CellValue* BuiltinPi(CellValue* result, EvalContext*, CellValue*, int32_t) {
    CellValueSetNumber(result, kPi);
    return result;
}

CellValue* BuiltinSqrt(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (x < 0)
            return *error = kErrorNum, false;
        *v = std::sqrt(x);
        return true;
    });
}

CellValue* BuiltinLn(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (x <= 0)
            return *error = kErrorNum, false;
        *v = std::log(x);
        return true;
    });
}

CellValue* BuiltinLog10(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (x <= 0)
            return *error = kErrorNum, false;
        *v = std::log10(x);
        return true;
    });
}

CellValue* BuiltinLog(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    // The base defaults to 10. Base 1 is refused because its logarithm is the zero divisor; a base
    // between 0 and 1 is accepted, so LOG(8, 0.5) is -3.
    return Binary(result, context, args, count, 10, [](double x, double base, double* v, uint32_t* error) {
        if (base == 1 || base <= 0 || x <= 0)
            return *error = kErrorNum, false;
        *v = std::log(x) / std::log(base);
        return true;
    });
}

CellValue* BuiltinMod(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    // The zero test keeps MathModulo's precondition. Without it fmod would yield NaN, and the cell
    // would show #NUM! instead of #DIV/0!.
    return Binary(result, context, args, count, 0, [](double x, double y, double* v, uint32_t* error) {
        if (y == 0)
            return *error = kErrorDiv0, false;
        *v = MathModulo(x, y);
        return true;
    });
}

CellValue* BuiltinPower(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Binary(result, context, args, count, 0, [](double x, double y, double* v, uint32_t* error) {
        // A negative base needs a whole exponent: POWER(-8, 0.5) is #NUM!. Zero to a negative
        // power is #DIV/0!, and zero to the power zero is #NUM! although std::pow would return 1.
        const bool defined = x > 0 || (x == 0 && y > 0) || (x < 0 && std::floor(y) == y);
        if (!defined)
            return *error = (x == 0 && y != 0) ? kErrorDiv0 : kErrorNum, false;
        *v = std::pow(x, y);
        return true;
    });
}

CellValue* BuiltinFact(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    // 170! is the largest factorial a double can hold, so the limit is tested on the untruncated
    // x: 170.9 still passes and counts as 170. Testing before truncation also refuses -0.5, which
    // would otherwise become 0. The negated form rejects NaN as well.
    return Unary(result, context, args, [](double x, double* v, uint32_t* error) {
        if (!(x >= 0 && x < 171))
            return *error = kErrorNum, false;
        const double n = BuiltinTruncateNumber(x);
        double f = 1.0;
        // For 4.7, n is 4 and the product is 4 * 3 * 2 = 24. For 0 and 1 the loop does not run and
        // the result stays 1.
        for (double k = n; k >= 2; --k)
            f *= k;
        *v = f;
        return true;
    });
}

CellValue* BuiltinRound(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Scaled(result, context, args, count, RoundHalfAwayFromZero);
}

CellValue* BuiltinTrunc(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Scaled(result, context, args, count, BuiltinTruncateNumber);
}

CellValue* BuiltinEven(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Parity(result, context, args, true);
}

CellValue* BuiltinOdd(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    return Parity(result, context, args, false);
}
