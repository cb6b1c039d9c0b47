// The libraries MuPDF calls only for some documents, loaded when one of their functions is first called
// (LazyLibraries.txt; the jumps are made by tools/make_lazy_calls.py): opening a plain PDF maps neither
// the script engine nor the HTML, JPEG 2000, JBIG2, JPEG and text-shaping libraries and those behind them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

extern "C" {
extern void* PdfKitLazySlots[];
extern const char* const kPdfKitLazyLibraries[];
extern const size_t kPdfKitLazyLibraryCount;
extern const char* const kPdfKitLazyNames[];
extern const uint8_t kPdfKitLazyLibraryOf[];
extern const size_t kPdfKitLazyCount;
void* PdfKitLazyResolve(uint64_t slot);
}

// Called by the jump of a function not yet reached: loads its library, points the slots of all the
// library's functions at them and answers this one. A library that cannot be loaded is a broken
// installation (the programs' packages name them): the program says so and ends, as the loader would
// have ended it at the start.
void* PdfKitLazyResolve(uint64_t slot) {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (slot >= kPdfKitLazyCount) std::abort();
    const uint8_t library = kPdfKitLazyLibraryOf[slot];
    const char* soname = kPdfKitLazyLibraries[library];
    // Kept for the program's life: what MuPDF made with it may outlive any one call.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "%s cannot be loaded (%s)\n", soname, why ? why : "no reason given");
        std::_Exit(127);
    }
    for (size_t i = 0; i < kPdfKitLazyCount; ++i) {
        if (kPdfKitLazyLibraryOf[i] != library) continue;
        void* function = dlsym(handle, kPdfKitLazyNames[i]);
        if (!function) {
            std::fprintf(stderr, "%s has no %s\n", soname, kPdfKitLazyNames[i]);
            std::_Exit(127);
        }
        PdfKitLazySlots[i] = function;
    }
    return PdfKitLazySlots[slot];
}
