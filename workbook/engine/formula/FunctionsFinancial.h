// The financial worksheet functions NPV, PV, FV, PMT, NPER, RATE, IRR, SLN, SYD and DDB, the
// compound-interest helpers they share and the root finder behind RATE and IRR: a safeguarded
// Newton iteration, then a bracket search and a bracketed Ridders / bisection / secant solver.
#pragma once

#include <cstdint>

struct CellValue;
struct EvalContext;

double CompoundFactor(double r, double n);         // (1 + r)^n
double CompoundFactorMinusOne(double r, double n); // (1 + r)^n - 1
double AnnuityFactor(double r, double n);          // ((1 + r)^n - 1) / r, n when r = 0
double PaymentForRate(double r, double n, double pv, double fv, double type);

// One solver run of RATE or IRR.
struct SolverState {
    double Lower;
    double Upper; // the function is never evaluated outside [Lower, Upper]
    double PositiveX;
    double PositiveF;
    double NegativeX;
    double NegativeF;
    uint8_t HasPositive;
    uint8_t HasNegative;
    double Tolerance;
    double Result;
};

// f(x) or f'(x) into *out: 0, or nonzero when x is an unusable point.
using SolverFunction = int (*)(double x, double* out, const void* parameters);

struct RateParameters {
    int32_t type;
    double periods;
    double presentValue;
    double futureValue;
    double payment;
};

struct IrrParameters {
    uint32_t count;
    const double* values;
};

// 1 when f = 0 (Result = x); else keeps (x, f) as the positive or negative point when it is better.
int SolverRecordPoint(double x, double f, SolverState* state);
// 0 when a root was found (in Result).
int SolverNewton(SolverFunction function, SolverFunction slope, SolverState* state, const void* parameters,
                 double x, int limit);
// 0 only when f(x) = 0; the point is recorded.
int SolverTryPoint(SolverFunction function, SolverState* state, const void* parameters, double x);
int SolverNumericSlope(SolverFunction function, double x0, double h, double* slope, const SolverState* state,
                       const void* parameters);
// 0 when a root was found (in Result), else 1.
int SolverBracketed(SolverFunction function, SolverState* state, const void* parameters);
int IrrSolve(SolverState* state, const IrrParameters* parameters, double guess, int limit);

int RateFunctionValue(double r, double* out, const void* parameters);
int RateFunctionSlope(double r, double* out, const void* parameters);
int IrrFunctionValue(double r, double* out, const void* parameters);
int IrrFunctionSlope(double r, double* out, const void* parameters);

CellValue* BuiltinNpv(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinPv(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinFv(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinPmt(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinNper(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinRate(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinIrr(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSln(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinSyd(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
CellValue* BuiltinDdb(CellValue* result, EvalContext* context, CellValue* args, int32_t count);
