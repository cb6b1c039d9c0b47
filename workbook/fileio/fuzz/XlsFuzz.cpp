// libFuzzer target: DocumentOpen over a file held in memory, with cells, then a lookup of every
// cell that opened. Any input must give an error code or a clean open, never a crash or a hang.
#include "workbook/fileio/fuzz/FuzzWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorkbookHost in(data, size);
    Document* document = nullptr;
    // No locale: the open does not need one, and the lookups ask for no number-format text.
    if (DocumentOpen(&in.host, &document, 1, nullptr, 0, nullptr) == kQelOk)
        FuzzLookUpEveryCell(document);
    DocumentClose(document);
    return 0;
}
