// A benchmark workbook opened from its file on disk with a swap file beside it, as the program opens
// one, so that a run's peak resident memory is the engine's own rather than copies of its files.
#pragma once

#include <string>

#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/testing/BenchWorkbooks.h"
#include "sheet/fileio/DocumentServices.h"

struct BenchOpenWorkbook {
    BenchDiskFile file, swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;

    // 0, or the step that failed: 2 a file, 3 the locale, 4 the open.
    int Open(const std::string& path, const std::string& swapPath) {
        if (!file.Open(path, "rb") || !swap.Open(swapPath, "w+b")) return 2;
        host.sourceFile = BenchDiskFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = BenchDiskFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        if (EngineLocaleInitEnglish(&locale) != kQelOk) return 3;
        if (DocumentOpen(&host, &document, 1, &locale, 0, nullptr) != kQelOk) return 4;
        return 0;
    }
    void Close() {
        DocumentClose(document);
        document = nullptr;
        EngineLocaleFree(&locale);
    }
};
