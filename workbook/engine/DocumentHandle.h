// The document and sheet handles that the rest of the program holds instead of a workbook. A
// handle's first word names its back-end: 1 for the in-memory workbook, 0 for a workbook read
// record by record from its .xls file. The engine makes the in-memory handles; the operations on
// either kind are workbook/engine/DocumentCalls.h and workbook/document/Document.h.
#pragma once

#include <cstdint>

#include "workbook/base/Bitmap.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/EngineHost.h"
#include "wince/WinTypes.h"

struct MemSheet;
struct Workbook;

enum : uint32_t {
    kBackEndXls = 0,
    kBackEndInMemory = 1,
};

// The in-memory form of a document. An .xls-backed document is its own record whose first word
// is 0: through a Document pointer to it only backEnd may be read.
struct Document {
    uint32_t backEnd; // 1
    uint8_t flags;
    EngineHost host;
    void* packageStore;  // the package the workbook was read from (owned by the package reader)
    Workbook* workbook;  // owned; set by WorkbookCreate through DocumentSetWorkbook
    WCHAR* password;     // owned; the text the document was opened with, wiped when closed
};

// A sheet handle: a MemSheet (first word 1) or an .xls-backed sheet (first word 0).
struct Sheet {
    uint32_t backEnd;
};

constexpr uint32_t kWindowSettingsSize = 20;
constexpr uint32_t kRowHeightDefaultMark = 0x8000;

inline Sheet* SheetFromMemSheet(MemSheet* sheet) { return reinterpret_cast<Sheet*>(sheet); }
// The MemSheet behind an in-memory handle; null for null or an .xls-backed sheet.
inline MemSheet* SheetAsMemSheet(const Sheet* sheet) {
    return sheet && sheet->backEnd == kBackEndInMemory ? reinterpret_cast<MemSheet*>(const_cast<Sheet*>(sheet))
                                                       : nullptr;
}

// The in-memory back-end's own questions, answered here without asking the document layer.
bool DocumentIsInMemory(const Document* document);
Workbook* DocumentGetWorkbook(const Document* document);
void DocumentSetWorkbook(Document* document, Workbook* workbook);
