// The localized function names of the engine's locale, read from the program's string resources.
// Kept apart from the locale's readers, so that code which never loads resources (the file-format
// fuzzers) links without the resource loader.
#include "workbook/base/EngineLocale.h"

#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "wince/Resource.h"

QelError EngineLocaleLoadFunctionNames(EngineLocale* l, HINSTANCE module) {
    for (int i = 0; i < kEngineFunctionNameCount; ++i) {
        LPWSTR inside = nullptr;
        int n = LoadStringW(module, UINT(kEngineFunctionNameFirstString + i), reinterpret_cast<LPWSTR>(&inside), 0);
        if (n <= 0 || !inside) continue;
        WCHAR* name = WStrDupN(inside, uint32_t(n));
        if (!name) return generalErrMemoryError;
        if (l->functionNames[i]) EngineFree(l->functionNames[i]);
        l->functionNames[i] = name;
    }
    return kQelOk;
}
