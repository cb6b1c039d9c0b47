// The statistical worksheet functions and their aggregators: each function gathers its numbers
// into a list, applies one aggregator and stores the number or an error.
#include "workbook/engine/formula/FunctionsStatistical.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "workbook/engine/CellValue.h"
#include "workbook/engine/formula/ArgumentCollection.h"

namespace {

// Room for the running sum's non-overlapping parts. Ordinary lists need two or three; only values
// spread over hundreds of binary orders of magnitude, built to defeat it, could fill it.
constexpr int kSumPartCapacity = 64;

// The exact sum of the list rounded once (the parts are kept as non-overlapping doubles that add up
// to the exact running sum, each step splitting a sum into its rounded value and its exact error).
// False when a part overflows, which leaves the answer to the plain sum.
bool ExactSum(const double* list, int32_t count, double* out) {
    double parts[kSumPartCapacity];
    int n = 0;
    for (int32_t k = 0; k < count; ++k) {
        double x = list[k];
        int kept = 0;
        for (int j = 0; j < n; ++j) {
            double y = parts[j];
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            if (lo != 0.0) parts[kept++] = lo;
            x = hi;
        }
        n = kept;
        if (!std::isfinite(x)) return false;
        if (x != 0.0) {
            if (n == kSumPartCapacity) {
                // Full: the two smallest parts merge, a rounding far below the result's last digit.
                parts[1] += parts[0];
                std::memmove(parts, parts + 1, sizeof(double) * size_t(--n));
            }
            parts[n++] = x;
        }
    }
    // Add the parts from the largest down until one is lost to rounding; a half-way case is then
    // settled by the sign of what lies below.
    double hi = 0.0, lo = 0.0;
    if (n > 0) {
        hi = parts[--n];
        while (n > 0) {
            const double x = hi, y = parts[--n];
            hi = x + y;
            lo = y - (hi - x);
            if (lo != 0.0) break;
        }
        if (n > 0 && ((lo < 0.0 && parts[n - 1] < 0.0) || (lo > 0.0 && parts[n - 1] > 0.0))) {
            const double y = lo * 2.0, x = hi + y;
            if (y == x - hi) hi = x;
        }
    }
    *out = hi;
    return true;
}

} // namespace

// The sum rounded once from the exact value: cancelling magnitudes keep the small terms, integers
// below 2^53 add up exactly, and no list comes out worse than adding left to right would.
QelError BuiltinSumOfNumbers(const double* list, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    double plain = 0;
    for (int32_t i = 0; i < count; ++i) plain += list[i];
    // An overflowed plain sum stays as it is (and shows #NUM!).
    double exact = 0;
    *out = std::isfinite(plain) && ExactSum(list, count, &exact) ? exact : plain;
    return kQelOk;
}

QelError BuiltinAverageOfNumbers(const double* list, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    if (count == 0) return sheetErrTooFewValues;
    double s = 0;
    QelError e = BuiltinSumOfNumbers(list, count, &s);
    if (e != kQelOk) return e;
    *out = s / count;
    return kQelOk;
}

QelError BuiltinCountOfNumbers(const double*, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    *out = count;
    return kQelOk;
}

QelError BuiltinDevSqOfNumbers(const double* list, int32_t count, double* out) {
    double mean = 0;
    QelError e = BuiltinAverageOfNumbers(list, count, &mean);
    if (e != kQelOk) return e;
    double s = 0;
    for (int32_t i = 0; i < count; ++i) s += (list[i] - mean) * (list[i] - mean);
    *out = s;
    return kQelOk;
}

namespace {

// devsq / (n - sampleOffset), with its square root when asked.
QelError Dispersion(const double* list, int32_t count, double* out, int sampleOffset, bool root) {
    if (count < 0) return sheetErrValue;
    if (count <= sampleOffset) return sheetErrTooFewValues;
    double devsq = 0;
    QelError e = BuiltinDevSqOfNumbers(list, count, &devsq);
    if (e != kQelOk) return e;
    double v = devsq / (count - sampleOffset);
    *out = root ? std::sqrt(v) : v;
    return kQelOk;
}

} // namespace

QelError BuiltinStdevOfNumbers(const double* list, int32_t count, double* out) {
    return Dispersion(list, count, out, 1, true);
}
QelError BuiltinStdevpOfNumbers(const double* list, int32_t count, double* out) {
    return Dispersion(list, count, out, 0, true);
}
QelError BuiltinVarOfNumbers(const double* list, int32_t count, double* out) {
    return Dispersion(list, count, out, 1, false);
}
QelError BuiltinVarpOfNumbers(const double* list, int32_t count, double* out) {
    return Dispersion(list, count, out, 0, false);
}

QelError BuiltinMaxOfNumbers(const double* list, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    double v = count ? list[0] : 0;
    for (int32_t i = 1; i < count; ++i)
        if (list[i] > v) v = list[i];
    *out = v;
    return kQelOk;
}

QelError BuiltinMinOfNumbers(const double* list, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    double v = count ? list[0] : 0;
    for (int32_t i = 1; i < count; ++i)
        if (list[i] < v) v = list[i];
    *out = v;
    return kQelOk;
}

QelError BuiltinProductOfNumbers(const double* list, int32_t count, double* out) {
    if (count < 0) return sheetErrValue;
    if (count == 0) {
        *out = 0;
        return kQelOk;
    }
    double v = 1;
    for (int32_t i = 0; i < count; ++i) v *= list[i];
    *out = v;
    return kQelOk;
}

namespace {

void SetNumberOrError(CellValue* result, double v) {
    CellValueFree(result);
    // Overflow and undefined results are #NUM!, never an infinity or NaN in a cell.
    if (std::isfinite(v)) CellValueSetNumber(result, v);
    else CellValueSetError(result, kErrorNum);
}

// The common form of SUM & co.: gather, aggregate, map failures to errors. keepErrorOperand:
// an error value among the single arguments is the result (SUM, AVERAGE, MIN, MAX); otherwise
// every gathering failure is #VALUE!.
CellValue* Aggregate(CellValue* result, EvalContext* context, CellValue* args, int32_t count,
                     NumberListAggregate aggregate, bool keepErrorOperand) {
    SmallVec list;
    double* data = nullptr;
    CellValueFree(result);
    CellValueInitEmpty(result);
    QelError e = BuiltinCollectNumbers(context, args, count, &list, &data, result);
    if (e != kQelOk) {
        // Memory running out keeps its own error value rather than passing for a #VALUE!.
        const bool memory = result->cls != kCellRange && result->value.type == kValueError &&
                            result->value.error == kErrorMemory;
        if (!memory && !(keepErrorOperand && e == sheetErrErrorOperand)) {
            CellValueFree(result);
            CellValueSetError(result, kErrorValue);
        }
    } else {
        double v = 0;
        e = aggregate(data, int32_t(list.count), &v);
        if (e == kQelOk) SetNumberOrError(result, v);
        else {
            CellValueFree(result);
            CellValueSetError(result, kErrorDiv0);
        }
    }
    NumberListFree(&list, &data);
    return result;
}

bool IsCountSkipped(const CellValue* arg, bool countA) {
    const uint32_t t = arg->value.type;
    if (countA) return t == kValueEmpty;
    return t == kValueEmpty || t == kValueError || t == kValueText || t == kValueBool;
}

// COUNT and COUNTA: their own argument loops over the walkers.
CellValue* Count(CellValue* result, EvalContext* context, CellValue* args, int32_t count, bool countA) {
    const uint32_t listFlags = countA ? kCollectCountA : kCollectCount;
    const uint32_t singleFlags = countA ? kCollectCountASingle : 0u;
    SmallVec list;
    double* data = nullptr;
    NumberListInit(&list, &data);
    CellValueFree(result);
    CellValueInitEmpty(result);
    QelError e = kQelOk;
    for (int32_t i = 0; i < count && e == kQelOk; ++i) {
        const CellValue* arg = &args[i];
        if (arg->cls == kCellRange) {
            if (arg->range) e = BuiltinCollectRange(result, arg->range, &data, &list, context, listFlags);
            continue;
        }
        if (IsCountSkipped(arg, countA)) continue;
        if (arg->cls == kCellConstant && arg->value.type == kValueArray) {
            e = BuiltinCollectArray(&arg->value, result, &data, &list, listFlags);
            continue;
        }
        double d = 0;
        e = ValueCoerceToNumber(&arg->value, result, &d, singleFlags);
        if (e != kQelOk) {
            CellValueFree(result);
            CellValueSetError(result, kErrorValue);
        } else if ((e = SmallVecPush(&list, reinterpret_cast<void**>(&data), &d)) != kQelOk) {
            CellValueFree(result);
            CellValueSetError(result, kErrorMemory);
        }
    }
    if (e == kQelOk) {
        double n = 0;
        if (BuiltinCountOfNumbers(data, int32_t(list.count), &n) == kQelOk) SetNumberOrError(result, n);
    } else if (result->cls == kCellRange || result->value.type != kValueError) {
        CellValueFree(result);
        CellValueSetError(result, kErrorValue);
    }
    NumberListFree(&list, &data);
    return result;
}

} // namespace

CellValue* BuiltinCount(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Count(result, context, args, count, false);
}
CellValue* BuiltinCountA(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Count(result, context, args, count, true);
}
CellValue* BuiltinSum(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinSumOfNumbers, true);
}
CellValue* BuiltinAverage(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinAverageOfNumbers, true);
}
CellValue* BuiltinMin(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinMinOfNumbers, true);
}
CellValue* BuiltinMax(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinMaxOfNumbers, true);
}
CellValue* BuiltinProduct(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinProductOfNumbers, false);
}
CellValue* BuiltinStdev(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinStdevOfNumbers, false);
}
CellValue* BuiltinStdevp(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinStdevpOfNumbers, false);
}
CellValue* BuiltinVar(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinVarOfNumbers, false);
}
CellValue* BuiltinVarp(CellValue* result, EvalContext* context, CellValue* args, int32_t count) {
    return Aggregate(result, context, args, count, BuiltinVarpOfNumbers, false);
}
