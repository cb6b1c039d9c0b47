// libFuzzer target: the whole open of an Open XML workbook held in memory (the zip, content types,
// relationships, styles, shared strings, worksheets, cells and drawings), then the cell dump's
// walk. Any input must give an error code or a clean open, never a crash, a hang or a fetch of an
// external entity (the tokenizer expands none).
#include <cstddef>
#include <cstdint>

#include "sheet/engine/CellInfo.h"
#include "sheet/engine/Document.h"
#include "sheet/base/MemPool.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/engine/DocumentServices.h"
#include "sheet/fileio/XlsxPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFile file;
    file.data.assign(data, data + size);
    MemoryFile swap;
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    Document* document = nullptr;
    if (DocumentOpenXlsx(&host, nullptr, &document, nullptr) == kQelOk) {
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
    DocumentClose(document);
    return 0;
}
