// The financial worksheet functions and the root finder of RATE and IRR. A point where the
// function or its slope is not finite is unusable to the solver, like one outside its domain.
#include "workbook/engine/formula/FunctionsFinancial.h"

#include <cmath>

#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/ArgumentCollection.h"
#include "workbook/engine/formula/EvalContext.h"
#include "workbook/engine/formula/FunctionArgs.h"

// For |r| <= 0.5 the base lies between 0.5 and 1.5, so its logarithm exists: 0.1 over 2 periods
// gives exp(2 * log(1.1)) = 1.21. pow takes the rest, including a zero or negative base; a
// negative base with a fractional n gives NaN, which callers catch with a finiteness test.
double CompoundFactor(double r, double n) {
    return std::fabs(r) <= 0.5 ? std::exp(n * std::log(1 + r)) : std::pow(1 + r, n);
}

// log(1 + r) exists only above -1, so from -1 down pow takes over; r = -1 with a positive n gives
// 0 - 1 = -1.
double CompoundFactorMinusOne(double r, double n) {
    return r <= -1 ? std::pow(1 + r, n) - 1 : std::exp(n * std::log(1 + r)) - 1;
}

// At r = 0 the quotient would be 0 / 0, so n is returned. Otherwise r = 0.1 and n = 2 give 0.21 /
// 0.1 = 2.1.
double AnnuityFactor(double r, double n) {
    return r == 0 ? n : CompoundFactorMinusOne(r, n) / r;
}

// Solves pv * (1 + r)^n + payment * (1 + r * type) * annuity + fv = 0 for the payment: r = 0.1, n
// = 2, pv = 1000 and the rest 0 give -1210 / 2.1, about -576.19. n must not be 0, or the divisor
// is 0.
double PaymentForRate(double r, double n, double pv, double fv, double type) {
    return (-pv * CompoundFactor(r, n) - fv) / ((1 + r * type) * AnnuityFactor(r, n));
}

int SolverRecordPoint(double x, double f, SolverState* s) {
    if (f == 0) {
        s->Result = x;
        return 1;
    }
    if (f > 0) {
        // Until the other side has been seen, the smaller residual wins. After that a new point
        // must lie strictly nearer the opposite end than the present one, so the bracket can only
        // shrink: with the positive end at 0.2 and the negative at 0.1, a positive point at 0.15
        // is taken and one at 0.35 is not.
        bool take = !s->HasPositive || (!s->HasNegative && f < s->PositiveF) ||
                    (s->HasNegative && std::fabs(x - s->NegativeX) < std::fabs(s->PositiveX - s->NegativeX));
        if (take) {
            s->PositiveX = x;
            s->PositiveF = f;
            s->HasPositive = 1;
        }
    } else if (f < 0) {
        bool take = !s->HasNegative || (!s->HasPositive && f > s->NegativeF) ||
                    (s->HasPositive && std::fabs(x - s->PositiveX) < std::fabs(s->PositiveX - s->NegativeX));
        if (take) {
            s->NegativeX = x;
            s->NegativeF = f;
            s->HasNegative = 1;
        }
    }
    return 0;
}

// Each evaluated point goes to SolverRecordPoint, so even a failed run leaves points from which
// BracketSearch can go on. A nonzero answer covers leaving the bounds, an unusable point, a flat
// slope and running out of steps.
int SolverNewton(SolverFunction function, SolverFunction slope, SolverState* s, const void* parameters,
                 double x, int limit) {
    for (int i = 0; i < limit; ++i) {
        // The negated form also refuses a NaN x, for which both comparisons are false.
        if (!(x >= s->Lower && x <= s->Upper))
            return 1;
        double f = 0, d = 0;
        if (int code = function(x, &f, parameters))
            return code;
        if (SolverRecordPoint(x, f, s))
            return 0;
        if (int code = slope(x, &d, parameters))
            return code;
        if (d == 0)
            return 1;
        double next = x - f / d;
        // Must come before the relative test: at x = next = 0 that quotient is 0 / 0, and NaN is
        // never below the tolerance.
        if (next == x) {
            s->Result = x;
            return 0;
        }
        // The change is measured against |next| + |x|, about twice the root, so near 0.1 two steps
        // must differ by less than about 2e-11.
        if (std::fabs(next - x) / (std::fabs(next) + std::fabs(x)) < s->Tolerance) {
            s->Result = next;
            return 0;
        }
        x = next;
    }
    return 1;
}

// Turns round the answer of SolverRecordPoint so that 0 means a root. A point that is out of
// bounds or unusable is not recorded, and the caller may try another.
int SolverTryPoint(SolverFunction function, SolverState* s, const void* parameters, double x) {
    if (!(x >= s->Lower && x <= s->Upper))
        return 1;
    double f = 0;
    if (int code = function(x, &f, parameters))
        return code;
    return SolverRecordPoint(x, f, s) ? 0 : 1;
}

// A central difference over [x0 - h, x0 + h]. At a bound the outside end is replaced by x0, which
// makes the difference one-sided.
int SolverNumericSlope(SolverFunction function, double x0, double h, double* slope, const SolverState* s,
                       const void* parameters) {
    double a = x0 - h, b = x0 + h;
    if (a < s->Lower)
        a = x0;
    if (b > s->Upper)
        b = x0;
    // The ends are equal when h is too small to change x0 or when both were clamped; the quotient
    // would then be 0 / 0.
    if (a == b)
        return 1;
    double fa = 0, fb = 0;
    if (int code = function(a, &fa, parameters))
        return code;
    if (int code = function(b, &fb, parameters))
        return code;
    *slope = (fb - fa) / (b - a);
    return std::isfinite(*slope) ? 0 : 1;
}

namespace {
// Ends at 0.11 and 0.09 give 0.02 / 0.2 = 0.1. Ends on opposite sides of x = 0 give 1 however
// close they are, so such a bracket neither qualifies for the slope step nor counts as closed.
double RelativeWidth(const SolverState* s) {
    return std::fabs(s->PositiveX - s->NegativeX) / (std::fabs(s->PositiveX) + std::fabs(s->NegativeX));
}
} // namespace

// The steps go in rounds of four: a Ridders step, a bisection, a slope step once the bracket is
// narrow (a bisection until then) and another bisection. Each continue gives up only the current
// step, so an unusable point in one phase leaves the others to close the bracket.
int SolverBracketed(SolverFunction function, SolverState* s, const void* parameters) {
    if (!s->HasPositive || !s->HasNegative)
        return 1;
    double q = RelativeWidth(s);
    uint32_t secants = 0;
    for (int i = 0; i < 160; ++i) {
        const double m = (s->NegativeX + s->PositiveX) * 0.5;
        const int phase = i % 4;
        double candidate = m;
        if (phase == 0) {
            double fm = 0;
            if (function(m, &fm, parameters))
                continue;
            if (fm == 0) {
                SolverRecordPoint(m, fm, s);
                return 0;
            }
            double root = std::sqrt(fm * fm - s->NegativeF * s->PositiveF);
            if (root == 0)
                continue;
            // Ridders' formula; measuring from the positive end makes a sign factor unnecessary.
            // For f(x) = 1 - x with the positive end at 0 and the negative at 3, m = 1.5, fm =
            // -0.5 and root = sqrt(0.25 + 2) = 1.5, so the candidate is 1.5 - 0.5 = 1, the exact
            // root.
            candidate = m + (m - s->PositiveX) * fm / root;
        } else if (phase == 2 && q <= 0.1) {
            double start = 0, fStart = 0;
            // Successive slope steps start from the positive end, the midpoint, the negative end
            // and the midpoint again, so one poor start is not repeated each time.
            if (secants % 4 == 0) {
                start = s->PositiveX;
                fStart = s->PositiveF;
            } else if (secants % 4 == 2) {
                start = s->NegativeX;
                fStart = s->NegativeF;
            } else {
                start = m;
                if (function(m, &fStart, parameters))
                    continue;
            }
            ++secants;
            double slope = 0;
            if (SolverNumericSlope(function, start, std::fabs(s->PositiveX - s->NegativeX) * 1e-6, &slope, s,
                                   parameters) ||
                slope == 0)
                continue;
            candidate = start - fStart / slope;
            // A step that leaves the bracket is dropped, since the sign change speaks only for the
            // interval between the ends.
            bool belowBoth = candidate < s->PositiveX && candidate < s->NegativeX;
            bool aboveBoth = candidate > s->PositiveX && candidate > s->NegativeX;
            if (belowBoth || aboveBoth)
                continue;
        }
        double f = 0;
        if (function(candidate, &f, parameters))
            continue;
        if (SolverRecordPoint(candidate, f, s))
            return 0;
        q = RelativeWidth(s);
        if (q < s->Tolerance) {
            // The bracket has closed: answer the point with the smallest residual.
            double answer = candidate, residual = std::fabs(f);
            if (std::fabs(s->NegativeF) < residual) {
                answer = s->NegativeX;
                residual = std::fabs(s->NegativeF);
            }
            if (std::fabs(s->PositiveF) < residual)
                answer = s->PositiveX;
            s->Result = answer;
            return 0;
        }
    }
    return 1;
}

namespace {

// The bracket search shared by RATE and IRR after a failed Newton run: probes further from the
// guess until the function has been seen on both sides of zero. 0 when a probe hit a root.
int BracketSearch(SolverFunction function, SolverState* s, const void* parameters, double guess) {
    // A guess of 0.1 is probed at 0.2, 0.05, 0.4, 0.025 and so on up to 6.4 and 0.0015625. Points
    // left by the Newton run count too, so the loop does nothing if they already lie on both
    // sides.
    for (double t = 2; t <= 64 && !(s->HasPositive && s->HasNegative); t *= 2) {
        if (SolverTryPoint(function, s, parameters, guess * t) == 0)
            return 0;
        if (SolverTryPoint(function, s, parameters, guess / t) == 0)
            return 0;
    }
    return SolverBracketed(function, s, parameters);
}

// Narrows the bounds so that (1 + r)^count stays below overflow: w is the count-th root of a
// number ten decimal orders below the largest double. For count = 100, w is about 960.6 and Upper
// falls from 1e10 to about 959.6. count must be positive.
void SolverInit(SolverState* s, double lower, double upper, double count) {
    *s = SolverState{};
    s->Lower = lower;
    s->Upper = upper;
    s->Tolerance = 1e-10;
    const double w = std::pow(1.7976931348623157e298, 1 / count);
    if (1 - w >= lower)
        s->Lower = 1 - w;
    if (w - 1 <= upper)
        s->Upper = w - 1;
}

// Converts to the solver's convention: 0 for a finite value, 1 for infinity or NaN. out is written
// either way.
int Usable(double value, double* out) {
    *out = value;
    return std::isfinite(value) ? 0 : 1;
}

} // namespace

// The balance of payments, present value and future value at the end of the term; RATE looks for
// the rate that makes it 0. r = 0 is refused here as in the slope, which divides by r.
int RateFunctionValue(double r, double* out, const void* parameters) {
    auto* p = static_cast<const RateParameters*>(parameters);
    if (r <= -1 || r == 0)
        return 1;
    return Usable(p->payment * (1 + r * p->type) * AnnuityFactor(r, p->periods) +
                      p->presentValue * CompoundFactor(r, p->periods) + p->futureValue,
                  out);
}

// The value can be written as (1 + r)^n * (pv + payment * (type + 1 / r)) - payment * (type + 1 /
// r) + fv. The first term below differentiates the power, and the second gathers the two parts
// that come from 1 / r.
int RateFunctionSlope(double r, double* out, const void* parameters) {
    auto* p = static_cast<const RateParameters*>(parameters);
    if (r <= -1 || r == 0)
        return 1;
    const double n = p->periods;
    return Usable(n * CompoundFactor(r, n - 1) * (p->presentValue + p->payment * (p->type + 1 / r)) -
                      (p->payment / r) * AnnuityFactor(r, n),
                  out);
}

// This is the net present value multiplied by (1 + r)^(count + 1), which has the same roots above
// -1 and needs no division. For -100 and 110 at r = 0.1 it gives -100 * 1.21 + 110 * 1.1 = 0.
int IrrFunctionValue(double r, double* out, const void* parameters) {
    auto* p = static_cast<const IrrParameters*>(parameters);
    double sum = 0;
    for (uint32_t i = 0; i < p->count; ++i)
        sum += p->values[i] * CompoundFactor(r, double(p->count - i));
    return Usable(sum, out);
}

int IrrFunctionSlope(double r, double* out, const void* parameters) {
    auto* p = static_cast<const IrrParameters*>(parameters);
    double sum = 0;
    for (uint32_t i = 0; i < p->count; ++i) {
        const double k = double(p->count - i);
        sum += k * p->values[i] * CompoundFactor(r, k - 1);
    }
    return Usable(sum, out);
}

// Both stages share s, so the search starts from the points Newton recorded, and a second call
// with the same state goes on from them as well.
int IrrSolve(SolverState* s, const IrrParameters* parameters, double guess, int limit) {
    if (SolverNewton(IrrFunctionValue, IrrFunctionSlope, s, parameters, guess, limit) == 0)
        return 0;
    return BracketSearch(IrrFunctionValue, s, parameters, guess);
}

namespace {

CellValue* SetError(CellValue* result, uint32_t code) {
    CellValueReplaceWithError(result, code);
    return result;
}

// A result that overflowed to a non-finite double is shown as #NUM! rather than stored.
CellValue* SetNumber(CellValue* result, double x) {
    if (!std::isfinite(x))
        return SetError(result, kErrorNum);
    CellValueSetNumber(result, x);
    return result;
}

// Reads the first count arguments as numbers into out; false with the error in result.
bool Numbers(CellValue* result, EvalContext* context, CellValue* args, int32_t count, double* out) {
    // No argument count is checked here, so the caller must know that the arguments exist. After a
    // failure the remaining entries of out stay unwritten.
    for (int32_t i = 0; i < count; ++i)
        if (FunctionArgNumber(&args[i], context, result, &out[i]) != kQelOk)
            return false;
    return true;
}

// The optional future or present value and payment type of PV, FV, PMT and NPER (arguments 3 and
// 4); any nonzero type counts as 1.
bool OptionalValueAndType(CellValue* result, EvalContext* context, CellValue* args, int32_t count,
                          double* value, double* type) {
    *value = 0;
    *type = 0;
    if (count >= 4 && FunctionArgNumber(&args[3], context, result, value) != kQelOk)
        return false;
    if (count >= 5) {
        int32_t t = 0;
        if (FunctionArgInt(&args[4], context, result, &t) != kQelOk)
            return false;
        *type = t != 0 ? 1 : 0;
    }
    return true;
}

// Gathers the numbers of a range or array argument; false with the walker's result on failure.
QelError CollectList(CellValue* result, const CellValue* arg, EvalContext* context, double** data,
                     SmallVec* list) {
    if (arg->cls == kCellRange)
        return BuiltinCollectRange(result, arg->range, data, list, context, kCollectNumbersList);
    return BuiltinCollectArray(&arg->value, result, data, list, kCollectNumbersList);
}

bool IsArrayConstant(const CellValue* arg) {
    return arg->cls == kCellConstant && arg->value.type == kValueArray;
}

} // namespace

// Solves the balance of PaymentForRate for the present value: r = 0.1, n = 2 and pmt = -100 give
// 210 / 1.21, about 173.55.
CellValue* BuiltinPv(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    double a[3], fv, type;
    if (!Numbers(result, context, args, 3, a) ||
        !OptionalValueAndType(result, context, args, count, &fv, &type))
        return result;
    const double r = a[0], n = a[1], pmt = a[2];
    const double v = CompoundFactor(r, n), u = AnnuityFactor(r, n);
    if (v == 0)
        return SetError(result, kErrorDiv0);
    return SetNumber(result, (-fv - (1 + r * type) * u * pmt) / v);
}

// The same balance solved for the future value, which needs no division: r = 0, n = 12 and pmt =
// -100 give 1200.
CellValue* BuiltinFv(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    double a[3], pv, type;
    if (!Numbers(result, context, args, 3, a) ||
        !OptionalValueAndType(result, context, args, count, &pv, &type))
        return result;
    const double r = a[0], n = a[1], pmt = a[2];
    return SetNumber(result, -((1 + r * type) * AnnuityFactor(r, n) * pmt + CompoundFactor(r, n) * pv));
}

CellValue* BuiltinPmt(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    double a[3], fv, type;
    if (!Numbers(result, context, args, 3, a) ||
        !OptionalValueAndType(result, context, args, count, &fv, &type))
        return result;
    // With no periods the annuity factor, and so the divisor in PaymentForRate, is 0.
    if (a[1] == 0)
        return SetError(result, kErrorDiv0);
    return SetNumber(result, PaymentForRate(a[0], a[1], a[2], fv, type));
}

CellValue* BuiltinNper(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    double a[3], fv, type;
    if (!Numbers(result, context, args, 3, a) ||
        !OptionalValueAndType(result, context, args, count, &fv, &type))
        return result;
    const double r = a[0], pmt = a[1], pv = a[2];
    if (r <= -1)
        return SetError(result, kErrorNum);
    // Without interest the balance is linear, pv + pmt * n + fv = 0; the general formula would end
    // in log(1) / log(1), which is 0 / 0.
    if (r == 0) {
        if (pmt == 0)
            return SetError(result, kErrorDiv0);
        double n = -(fv + pv) / pmt;
        // Turns a negative zero, as from -(0) / 100, into a plain 0.
        return SetNumber(result, n == 0 ? 0.0 : n);
    }
    if (pmt == 0)
        return SetError(result, kErrorNum);
    // The balance solved for (1 + r)^n, from which n follows by logarithms. With r = 0.1, pmt =
    // -100 and pv = 173.55 the ratio is -100 / -82.645, about 1.21, and n is about 2.
    const double k = pmt * (1 + r * type);
    const double ratio = (k - fv * r) / (pv * r + k);
    if (!(ratio > 0))
        return SetError(result, kErrorValue);
    return SetNumber(result, std::log(ratio) / std::log(1 + r));
}

CellValue* BuiltinSln(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    double a[3];
    if (!Numbers(result, context, args, 3, a))
        return result;
    if (a[2] == 0)
        return SetError(result, kErrorDiv0);
    return SetNumber(result, (a[0] - a[1]) / a[2]);
}

CellValue* BuiltinSyd(CellValue* result, EvalContext* context, CellValue* args, int32_t) {
    double a[4];
    if (!Numbers(result, context, args, 4, a))
        return result;
    const double cost = a[0], salvage = a[1], life = a[2], per = a[3];
    if (life <= 0 || per <= 0 || salvage < 0 || per > life)
        return SetError(result, kErrorNum);
    // Period per carries the weight life - per + 1 out of life * (life + 1) / 2: cost 1000,
    // salvage 100 and life 5 give 5 * 900 * 2 / 30 = 300 in period 1.
    return SetNumber(result, (life - per + 1) * (cost - salvage) * 2 / ((life + 1) * life));
}

CellValue* BuiltinDdb(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    // The last entry is the default factor, which stands unless a fifth argument overwrites it.
    double a[5] = {0, 0, 0, 0, 2};
    if (!Numbers(result, context, args, count >= 5 ? 5 : 4, a))
        return result;
    const double cost = a[0], salvage = a[1], life = a[2], period = a[3], factor = a[4];
    if (cost < 0 || salvage < 0 || life <= 0 || period <= 0 || factor <= 0 || period > life)
        return SetError(result, kErrorNum);
    if (salvage >= cost)
        return SetNumber(result, 0);
    // The share of the book value left after one period: factor 2 over a life of 5 leaves 0.6, so
    // with cost 1000 period 2 runs from 600 to 360 and gives 240.
    const double d = 1 - factor / life;
    const double before = period > 1 ? cost * std::pow(d, period - 1) : cost;
    double after = cost * std::pow(d, period);
    // The book value stops at salvage: in the same example with salvage 100, period 5 runs from
    // 129.6 to 100, not 77.76, and gives 29.6.
    if (after < salvage)
        after = salvage;
    const double depreciation = before - after;
    return SetNumber(result, depreciation < 0 ? 0 : depreciation);
}

CellValue* BuiltinRate(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    RateParameters p{};
    if (FunctionArgNumber(&args[0], context, result, &p.periods) != kQelOk)
        return result;
    // Tested before the other arguments are read, so this error comes ahead of theirs. SolverInit
    // also divides by the number of periods.
    if (p.periods <= 0)
        return SetError(result, kErrorNum);
    if (FunctionArgNumber(&args[1], context, result, &p.payment) != kQelOk ||
        FunctionArgNumber(&args[2], context, result, &p.presentValue) != kQelOk)
        return result;
    if (count >= 4 && FunctionArgNumber(&args[3], context, result, &p.futureValue) != kQelOk)
        return result;
    if (count >= 5) {
        if (FunctionArgInt(&args[4], context, result, &p.type) != kQelOk)
            return result;
        if (p.type != 0 && p.type != 1)
            return SetError(result, kErrorValue);
    }
    double guess = 0.1;
    if (count >= 6 && FunctionArgNumber(&args[5], context, result, &guess) != kQelOk)
        return result;
    if (p.futureValue == 0 && p.payment == 0)
        return SetError(result, kErrorNum);
    // RateFunctionValue refuses 0, and the multiples and fractions of it that BracketSearch tries
    // would be 0 as well.
    if (guess == 0)
        guess = 0.1;

    SolverState s;
    SolverInit(&s, -1e10, 1e10, p.periods);
    if (SolverNewton(RateFunctionValue, RateFunctionSlope, &s, &p, guess, 100) != 0 &&
        BracketSearch(RateFunctionValue, &s, &p, guess) != 0)
        return SetError(result, kErrorNum);
    return SetNumber(result, s.Result);
}

CellValue* BuiltinNpv(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    double r = 0;
    if (FunctionArgNumber(&args[0], context, result, &r) != kQelOk)
        return result;
    SmallVec list;
    double* data;
    NumberListInit(&list, &data);
    for (int32_t i = 1; i < count; ++i) {
        const CellValue* arg = &args[i];
        if (arg->cls == kCellRange || IsArrayConstant(arg)) {
            if (CollectList(result, arg, context, &data, &list) != kQelOk) {
                NumberListFree(&list, &data);
                return result;
            }
            continue;
        }
        const Value* v = &arg->value;
        if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
            v = &v->array.elements[0];
        if (v->type == kValueError) {
            NumberListFree(&list, &data);
            return SetError(result, v->error);
        }
        // Blanks, text and logical values given directly are skipped without using up a period, so
        // later values move one period earlier.
        if (v->type != kValueInt && v->type != kValueNumber)
            continue;
        double x = ValueToDouble(v);
        if (SmallVecPush(&list, reinterpret_cast<void**>(&data), &x) != kQelOk) {
            NumberListFree(&list, &data);
            return SetError(result, kErrorMemory);
        }
    }
    double sum = 0;
    // Even the first value is discounted by one period: 110 and 121 at 0.1 give 100 + 100 = 200.
    for (uint32_t i = 0; i < list.count; ++i)
        sum += data[i] / CompoundFactor(r, double(i + 1));
    NumberListFree(&list, &data);
    return SetNumber(result, sum);
}

CellValue* BuiltinIrr(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    const CellValue* values = &args[0];
    SmallVec list;
    double* data;
    NumberListInit(&list, &data);
    if (values->cls == kCellRange) {
        QelError e = CollectList(result, values, context, &data, &list);
        if (e != kQelOk) {
            NumberListFree(&list, &data);
            // For this one code the walker's result is replaced by kErrorValue; other failures
            // keep what the walker left.
            if (e == sheetErrErrorOperand)
                CellValueSetError(result, kErrorValue);
            return result;
        }
    } else if (IsArrayConstant(values)) {
        if (CollectList(result, values, context, &data, &list) != kQelOk) {
            NumberListFree(&list, &data);
            return result;
        }
    } else {
        const Value* v = &values->value;
        if (v->type == kValueArray && v->array.elements && v->array.rows && v->array.columns)
            v = &v->array.elements[0];
        return SetError(result, v->type == kValueError ? kErrorValue : kErrorNum);
    }
    auto fail = [&](uint32_t code) {
        NumberListFree(&list, &data);
        return SetError(result, code);
    };
    if (list.count < 2)
        return fail(kErrorNum);
    double guess = 0.1;
    if (count >= 2 && FunctionArgNumber(&args[1], context, result, &guess) != kQelOk) {
        NumberListFree(&list, &data);
        return result;
    }
    // Flows of a single sign cannot sum to 0 at a rate above -1, so the solver starts only when
    // both signs occur.
    bool positive = false, negative = false;
    for (uint32_t i = 0; i < list.count; ++i) {
        positive = positive || data[i] > 0;
        negative = negative || data[i] < 0;
    }
    if (!positive || !negative)
        return fail(kErrorNum);

    // p borrows data, so the list may be freed only after the last solver call.
    IrrParameters p{list.count, data};
    SolverState s;
    SolverInit(&s, -0.05, 1e10, double(list.count));
    int found = IrrSolve(&s, &p, guess, 50) == 0;
    // The second run changes only the lower bound, to admit rates down to -0.99; the points
    // recorded in s by the first run remain in use.
    if (!found) {
        s.Lower = -0.99;
        found = IrrSolve(&s, &p, guess, 50) == 0;
    }
    NumberListFree(&list, &data);
    if (!found)
        return SetError(result, kErrorNum);
    return SetNumber(result, s.Result);
}
