// The table of document services and the calls that go through it.
#include "workbook/engine/formula/FormulaDocument.h"

#include "workbook/engine/DocumentCalls.h"

namespace {

// Formula code handles documents and sheets as untyped pointers, and this code turns each of its
// requests into a call through one replaceable table of functions. The default table casts the
// pointers back to the workbook's types and forwards to its document interface. The wrappers below
// read the current table on each call and check the document, sheet or owner pointer and the table
// member first, so a missing service gives a fallback result instead of a call through null.
Document* Doc(void* d) { return static_cast<Document*>(d); }
Sheet* Sh(void* s) { return static_cast<Sheet*>(s); }

// The workbook's own document interface, for either back-end.
const FormulaDocumentServices kDocumentServices{
    [](void* d, int32_t index) -> void* { return DocumentGetSheet(Doc(d), uint32_t(index)); },
    [](void* d, const WCHAR* name, int32_t length) { return DocumentFindSheetIndex(Doc(d), name, length); },
    [](void* s) -> void* { return SheetGetDocument(Sh(s)); },
    [](void* s) { return SheetGetName(Sh(s)); },
    [](void* d) { return int(DocumentUses1904Dates(Doc(d))); },
    [](void* d, const WCHAR* name, uint32_t* index) { return DocumentFindName(Doc(d), name, index); },
    [](void* d, uint32_t index) { return DocumentGetName(Doc(d), index); },
    [](void* d, void* first, void* last) { return XlsDocAddExternSheet(Doc(d), Sh(first), Sh(last)); },
    [](void* d, void* first, void* last, uint16_t* index) {
        return XlsDocFindExternSheet(Doc(d), Sh(first), Sh(last), index);
    },
    [](void* d, uint32_t index, void** first, void** last) {
        // Typed locals are needed because a void** cannot be passed where a Sheet** is expected.
        // Both outputs are written even when the call returns an error.
        Sheet* a = nullptr;
        Sheet* b = nullptr;
        QelError e = DocumentResolveExternSheet(Doc(d), index, &a, &b);
        *first = a;
        *last = b;
        return e;
    },
    [](void* owner, uint16_t row, uint8_t column) { return DocumentFindSharedFormula(Sh(owner), row, column); },
    [](void* d, uint32_t index, uint32_t* book, const WCHAR** first, const WCHAR** last) {
        return XlsDocDescribeOtherBookSheet(Doc(d), index, book, first, last);
    },
};
// Never null: it starts at the default table and the setter replaces null with that table, so the
// wrappers test only the members.
const FormulaDocumentServices* g_services = &kDocumentServices;

// The two marker values are the addresses 1 and 2, which must never reach a service that would
// treat them as a Sheet.
bool RealSheet(void* sheet) { return sheet && sheet != kSheetDeleted && sheet != kSheetWorkbookItself; }

} // namespace

const FormulaDocumentServices* FormulaSetDocumentServices(const FormulaDocumentServices* services) {
    const FormulaDocumentServices* previous = g_services;
    // The table is not copied, so it must stay alive while installed. Passing the returned pointer
    // back later reinstates the earlier table.
    g_services = services ? services : &kDocumentServices;
    return previous;
}

void* FormulaDocGetSheet(void* document, int32_t index) {
    // Negative indexes stop here because the default service converts the index to unsigned, where
    // -1 would become 4294967295.
    return document && g_services->getSheet && index >= 0 ? g_services->getSheet(document, index) : nullptr;
}

int32_t FormulaDocFindSheetIndex(void* document, const WCHAR* name, int32_t length) {
    // The fallback is -1 because 0 is a valid sheet index.
    if (!document || !name || !g_services->findSheetIndex) return -1;
    return g_services->findSheetIndex(document, name, length);
}

void* FormulaDocFindSheet(void* document, const WCHAR* name, int32_t length) {
    // Two lookups, name to index and index to sheet; either one failing gives null.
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
    // Without this service adding counts as success, whereas the find, describe and resolve calls
    // report an error.
    return document && g_services->addExternSheet ? g_services->addExternSheet(document, firstSheet, lastSheet)
                                                  : kQelOk;
}

QelError FormulaDocFindExternSheet(void* document, void* firstSheet, void* lastSheet, uint16_t* index) {
    if (!document || !g_services->findExternSheet) return generalErrUnknownError;
    return g_services->findExternSheet(document, firstSheet, lastSheet, index);
}

QelError FormulaDocDescribeOtherBookSheet(void* document, uint32_t index, uint32_t* book, const WCHAR** firstName,
                                          const WCHAR** lastName) {
    if (!document || !g_services->describeOtherBookSheet) return generalErrUnknownError;
    return g_services->describeOtherBookSheet(document, index, book, firstName, lastName);
}

QelError FormulaDocResolveExternSheet(void* document, uint32_t index, void** firstSheet, void** lastSheet) {
    // On this early return the output pointers are left untouched, so callers must check the error
    // before reading them.
    if (!document || !g_services->resolveExternSheet) return generalErrUnknownError;
    return g_services->resolveExternSheet(document, index, firstSheet, lastSheet);
}

SharedFormula* FormulaDocFindSharedFormula(void* owner, uint16_t row, uint8_t column) {
    return owner && g_services->findSharedFormula ? g_services->findSharedFormula(owner, row, column) : nullptr;
}
