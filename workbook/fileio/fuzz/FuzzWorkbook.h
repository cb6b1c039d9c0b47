// What the workbook-open fuzz targets share: the input held in memory behind the engine's host (read
// only, with a swap file in memory and a 64 MiB heap), and a lookup of every cell of what opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workbook/base/MemPool.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/document/Document.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/engine/testing/EngineTestHost.h"

struct FuzzWorkbookHost {
    MemoryFile file;
    MemoryFile swap;
    EngineHost host{};

    FuzzWorkbookHost(const uint8_t* data, size_t size) {
        file.data.assign(data, data + size);
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    }
    FuzzWorkbookHost(const FuzzWorkbookHost&) = delete;
    FuzzWorkbookHost& operator=(const FuzzWorkbookHost&) = delete;
};

// Every stored cell of every sheet looked up with its font, format and fill.
inline void FuzzLookUpEveryCell(Document* document) {
    for (uint32_t s = 0; s < DocumentGetSheetCount(document); ++s) {
        Sheet* sheet = DocumentGetSheet(document, s);
        CellIndex* index = SheetGetCellStore(sheet);
        if (!index) continue;
        CellIndexIter iter;
        CellIndexIterBegin(index, &iter);
        QelError e = kQelOk;
        for (CellHandle cell = CellIndexIterNext(&iter, &e); cell; cell = CellIndexIterNext(&iter, &e)) {
            CellInfo info;
            CellInfoInit(&info);
            info.flags = kCellInfoFont | kCellInfoXf | kCellInfoFill;
            (void)SheetLookupCell(sheet, cell->column, cell->row, &info, nullptr);
            CellInfoRelease(&info);
            CellHandleRelease(&cell);
        }
    }
}
