// libFuzzer target: DocumentOpen over a file held in memory, with cells, then the cell dump's walk
// over what opened. Any input must give an error code or a clean open, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/fileio/tools/SheetDump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EngineLocale locale{};
    static bool ready = EngineLocaleInitEnglish(&locale) == kQelOk;
    if (!ready) return 0;
    MemoryFile file;
    file.data.assign(data, data + size);
    MemoryFile swap;
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    host.sourceFile.WriteAt = nullptr;
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    Document* document = nullptr;
    if (DocumentOpen(&host, &document, 1, &locale, 0, nullptr) == kQelOk) {
        std::string out;
        (void)SheetDumpDocument(document, &locale, &out);
    }
    DocumentClose(document);
    return 0;
}
