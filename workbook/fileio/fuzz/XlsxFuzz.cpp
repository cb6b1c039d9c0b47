// libFuzzer target: the whole open of an Open XML workbook held in memory (the zip, content types,
// relationships, styles, shared strings, worksheets, cells and drawings), then the cell dump's
// walk. Any input must give an error code or a clean open, never a crash, a hang or a fetch of an
// external entity (the tokenizer expands none).
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/fuzz/FuzzWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorkbookHost in(data, size);
    Document* document = nullptr;
    if (DocumentOpenXlsx(&in.host, nullptr, &document, nullptr) == kQelOk)
        FuzzLookUpEveryCell(document);
    DocumentClose(document);
    return 0;
}
