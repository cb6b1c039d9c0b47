/* Preloaded into Gnumeric's ssconvert by the recalculation benchmark: times Gnumeric's own
 * recalculate-all entry point alone, without loading and saving. Each call recalculates the
 * workbook TESSARY_RECALC_RUNS times (default 5) and writes the fastest run's seconds to the file
 * TESSARY_RECALC_OUT. Built only with the benchmarks; the suite never loads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*RecalcAll)(void* workbook);

static double Now(void) {
    struct timespec t;
    timespec_get(&t, TIME_UTC);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void workbook_recalc_all(void* workbook) {
    RecalcAll real = (RecalcAll)dlsym(RTLD_NEXT, "workbook_recalc_all");
    if (!real) return;
    const char* runsText = getenv("TESSARY_RECALC_RUNS");
    int runs = runsText ? atoi(runsText) : 5;
    if (runs < 1) runs = 1;
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        double start = Now();
        real(workbook);
        double elapsed = Now() - start;
        if (best < 0 || elapsed < best) best = elapsed;
    }
    const char* out = getenv("TESSARY_RECALC_OUT");
    FILE* f = out ? fopen(out, "w") : NULL;
    if (f) {
        fprintf(f, "%.9f\n", best);
        fclose(f);
    }
}
