// The table of document services and the calls that go through it.
#include "sheet/formula/FormulaDocument.h"

namespace {

// Every pointer in this table is null, so each call below takes its fallback when no services are
// set.
const FormulaDocumentServices kNoServices{};
// Never null, which lets the calls test only the service they need. One table serves the whole
// process, whatever the document.
const FormulaDocumentServices* g_services = &kNoServices;

// Besides null, a sheet pointer may hold one of two marker values. They do not point at a sheet,
// so they must not reach a service.
bool RealSheet(void* sheet) { return sheet && sheet != kSheetDeleted && sheet != kSheetWorkbookItself; }

} // namespace

// Keeps the pointer, not a copy, so the table must stay alive while it is set. The previous table
// is returned so that a caller can put it back; null brings back the empty table.
const FormulaDocumentServices* FormulaSetDocumentServices(const FormulaDocumentServices* services) {
    const FormulaDocumentServices* previous = g_services;
    g_services = services ? services : &kNoServices;
    return previous;
}

void* FormulaDocGetSheet(void* document, int32_t index) {
    // Only negative indexes are stopped here; the upper bound is left to the service.
    return document && g_services->getSheet && index >= 0 ? g_services->getSheet(document, index) : nullptr;
}

int32_t FormulaDocFindSheetIndex(void* document, const WCHAR* name, int32_t length) {
    if (!document || !name || !g_services->findSheetIndex) return -1;
    return g_services->findSheetIndex(document, name, length);
}

// Goes from name to index and then from index to sheet, so it needs both services. A missing one
// gives null, the same as an unknown name.
void* FormulaDocFindSheet(void* document, const WCHAR* name, int32_t length) {
    int32_t index = FormulaDocFindSheetIndex(document, name, length);
    return index < 0 ? nullptr : FormulaDocGetSheet(document, index);
}

void* FormulaDocSheetDocument(void* sheet) {
    return RealSheet(sheet) && g_services->sheetGetDocument ? g_services->sheetGetDocument(sheet) : nullptr;
}

const WCHAR* FormulaDocSheetName(void* sheet) {
    return RealSheet(sheet) && g_services->sheetGetName ? g_services->sheetGetName(sheet) : nullptr;
}

int FormulaDocUses1904Dates(void* document) {
    return document && g_services->uses1904Dates ? g_services->uses1904Dates(document) : 0;
}

DefinedName* FormulaDocFindName(void* document, const WCHAR* name, uint32_t* index) {
    return document && g_services->findName ? g_services->findName(document, name, index) : nullptr;
}

DefinedName* FormulaDocGetName(void* document, uint32_t index) {
    return document && g_services->getName ? g_services->getName(document, index) : nullptr;
}

QelError FormulaDocAddExternSheet(void* document, void* firstSheet, void* lastSheet) {
    // With no document or no service this reports success and records nothing, whereas the find
    // and resolve calls below return an error in that case.
    return document && g_services->addExternSheet ? g_services->addExternSheet(document, firstSheet, lastSheet)
                                                  : kQelOk;
}

QelError FormulaDocFindExternSheet(void* document, void* firstSheet, void* lastSheet, uint16_t* index) {
    // On this path the index is not written, so callers must check the result before using it.
    if (!document || !g_services->findExternSheet) return generalErrUnknownError;
    return g_services->findExternSheet(document, firstSheet, lastSheet, index);
}

QelError FormulaDocResolveExternSheet(void* document, uint32_t index, void** firstSheet, void** lastSheet) {
    if (!document || !g_services->resolveExternSheet) return generalErrUnknownError;
    return g_services->resolveExternSheet(document, index, firstSheet, lastSheet);
}

SharedFormula* FormulaDocFindSharedFormula(void* document, uint16_t row, uint8_t column) {
    return document && g_services->findSharedFormula ? g_services->findSharedFormula(document, row, column)
                                                     : nullptr;
}
