// The engine's end of the document table: each handle operation goes through the table the document
// layer installed, and the in-memory back-end's own questions are answered here.
#include "workbook/engine/DocumentCalls.h"

#include <atomic>

namespace {

// Forwards calls on document and sheet handles to whichever function table is installed, so
// callers depend on the declarations alone. A forwarder fetches the table through
// DocumentCallsInUse, tests its own entry, then passes the arguments on unchanged or gives a fixed
// fallback. Entries are tested one by one, so a partly filled table works too. The in-memory test
// and the workbook getter and setter bypass the table and read the handle directly. The one shared
// state is the table pointer, which starts at this constant, whose entries are all null.
const DocumentCalls kNoCalls{};
// Never holds null, so readers can dereference it without a test. Its initial value is a constant
// address, set before any dynamic initializer runs, so a call made during static initialization
// already finds the empty table.
std::atomic<const DocumentCalls*> gCalls{&kNoCalls};

} // namespace

// Keeps the pointer, not a copy, so the table must outlive its use here. Null puts the empty table
// back, after which the forwarders return their fallbacks again.
void DocumentInstallCalls(const DocumentCalls* calls) {
    gCalls.store(calls ? calls : &kNoCalls);
}

// The reference is to the table in use at the moment of the call; a later install does not
// redirect a reference already taken.
const DocumentCalls& DocumentCallsInUse() {
    return *gCalls.load();
}

// A null handle counts as not in memory, which lets the workbook getter and setter below accept
// null without a test of their own.
bool DocumentIsInMemory(const Document* document) {
    return document && document->backEnd == kBackEndInMemory;
}

// The back-end is checked before the field is read, so null means a null handle, the other
// back-end, or an in-memory document with no workbook attached.
Workbook* DocumentGetWorkbook(const Document* document) {
    return DocumentIsInMemory(document) ? document->workbook : nullptr;
}

// Links both directions, so that the workbook can find its document again. The workbook being
// replaced is neither freed nor changed here, and a handle of the other back-end is silently left
// as it is.
void DocumentSetWorkbook(Document* document, Workbook* workbook) {
    if (!DocumentIsInMemory(document))
        return;
    document->workbook = workbook;
    // Null is allowed and detaches the workbook; there is then no back link to set.
    if (workbook)
        workbook->document = document;
}

const EngineHost* DocumentGetHost(const Document* document) {
    return DocumentCallsInUse().DocumentGetHost ? DocumentCallsInUse().DocumentGetHost(document) : nullptr;
}

uint32_t DocumentGetSheetCount(const Document* document) {
    return DocumentCallsInUse().DocumentGetSheetCount ? DocumentCallsInUse().DocumentGetSheetCount(document)
                                                      : 0;
}

Sheet* DocumentGetSheet(const Document* document, uint32_t index) {
    return DocumentCallsInUse().DocumentGetSheet ? DocumentCallsInUse().DocumentGetSheet(document, index)
                                                 : nullptr;
}

Sheet* DocumentFindSheet(const Document* document, const WCHAR* name, int32_t length) {
    return DocumentCallsInUse().DocumentFindSheet
               ? DocumentCallsInUse().DocumentFindSheet(document, name, length)
               : nullptr;
}

// The fallback is -1 because 0 could be taken for the index of a sheet.
int32_t DocumentFindSheetIndex(const Document* document, const WCHAR* name, int32_t length) {
    return DocumentCallsInUse().DocumentFindSheetIndex
               ? DocumentCallsInUse().DocumentFindSheetIndex(document, name, length)
               : -1;
}

const WCHAR* DocumentGetNumberFormatCode(const Document* document, uint32_t id, const EngineLocale* locale) {
    return DocumentCallsInUse().DocumentGetNumberFormatCode
               ? DocumentCallsInUse().DocumentGetNumberFormatCode(document, id, locale)
               : nullptr;
}

Document* SheetGetDocument(const Sheet* sheet) {
    return DocumentCallsInUse().SheetGetDocument ? DocumentCallsInUse().SheetGetDocument(sheet) : nullptr;
}

int32_t SheetGetIndex(const Sheet* sheet) {
    return DocumentCallsInUse().SheetGetIndex ? DocumentCallsInUse().SheetGetIndex(sheet) : -1;
}

const WCHAR* SheetGetName(const Sheet* sheet) {
    return DocumentCallsInUse().SheetGetName ? DocumentCallsInUse().SheetGetName(sheet) : nullptr;
}

QelError SheetGetSelection(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                           uint32_t* lastColumn, uint32_t* lastRow) {
    return DocumentCallsInUse().SheetGetSelection
               ? DocumentCallsInUse().SheetGetSelection(sheet, firstColumn, firstRow, lastColumn, lastRow)
               : generalErrNotImplemented;
}

// As with the other status-returning forwarders, the fallback writes none of the out-arguments, so
// they mean something only after the status has been checked.
QelError SheetGetSelectedRange(const Sheet* sheet, uint32_t* firstColumn, uint32_t* firstRow,
                               uint32_t* lastColumn, uint32_t* lastRow) {
    return DocumentCallsInUse().SheetGetSelectedRange
               ? DocumentCallsInUse().SheetGetSelectedRange(sheet, firstColumn, firstRow, lastColumn, lastRow)
               : generalErrNotImplemented;
}

QelError SheetSetSelection(Sheet* sheet, uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn,
                           uint32_t lastRow) {
    return DocumentCallsInUse().SheetSetSelection
               ? DocumentCallsInUse().SheetSetSelection(sheet, firstColumn, firstRow, lastColumn, lastRow)
               : generalErrNotImplemented;
}

uint32_t DocumentUses1904Dates(const Document* document) {
    return DocumentCallsInUse().DocumentUses1904Dates ? DocumentCallsInUse().DocumentUses1904Dates(document)
                                                      : 0;
}

// Without an entry *count is not written, so test the returned pointer, or set the count to 0
// beforehand, before looping over the cells.
const CircularCell* DocumentGetUnevaluableCells(const Document* document, uint32_t* count) {
    return DocumentCallsInUse().DocumentGetUnevaluableCells
               ? DocumentCallsInUse().DocumentGetUnevaluableCells(document, count)
               : nullptr;
}

QelError DocumentAddUnevaluableCell(Document* document, const CircularCell* cell) {
    return DocumentCallsInUse().DocumentAddUnevaluableCell
               ? DocumentCallsInUse().DocumentAddUnevaluableCell(document, cell)
               : generalErrNotImplemented;
}

const CircularCell* DocumentGetCircularCells(const Document* document, uint32_t* count) {
    return DocumentCallsInUse().DocumentGetCircularCells
               ? DocumentCallsInUse().DocumentGetCircularCells(document, count)
               : nullptr;
}

CalcChain* DocumentGetFormulaChain(Document* document) {
    return DocumentCallsInUse().DocumentGetFormulaChain
               ? DocumentCallsInUse().DocumentGetFormulaChain(document)
               : nullptr;
}

QelError DocumentGetThemeColor(const Document* document, const char* name, CellColor* out) {
    return DocumentCallsInUse().DocumentGetThemeColor
               ? DocumentCallsInUse().DocumentGetThemeColor(document, name, out)
               : generalErrNotImplemented;
}

QelError DocumentGetPaletteColor(const Document* document, uint32_t index, CellColor* out) {
    return DocumentCallsInUse().DocumentGetPaletteColor
               ? DocumentCallsInUse().DocumentGetPaletteColor(document, index, out)
               : generalErrNotImplemented;
}

Sheet* DocumentGetActiveSheet(const Document* document) {
    return DocumentCallsInUse().DocumentGetActiveSheet ? DocumentCallsInUse().DocumentGetActiveSheet(document)
                                                       : nullptr;
}

// With no entry the request is dropped, and the caller gets no sign of it.
void DocumentSetActiveSheet(Document* document, Sheet* sheet) {
    if (DocumentCallsInUse().DocumentSetActiveSheet)
        DocumentCallsInUse().DocumentSetActiveSheet(document, sheet);
}

QelError DocumentMakeUniqueSheetName(const Document* document, const WCHAR* base, WCHAR** out) {
    return DocumentCallsInUse().DocumentMakeUniqueSheetName
               ? DocumentCallsInUse().DocumentMakeUniqueSheetName(document, base, out)
               : generalErrNotImplemented;
}

CellIndex* SheetGetCellStore(Sheet* sheet) {
    return DocumentCallsInUse().SheetGetCellStore ? DocumentCallsInUse().SheetGetCellStore(sheet) : nullptr;
}

uint32_t SheetGetChainId(const Sheet* sheet) {
    return DocumentCallsInUse().SheetGetChainId ? DocumentCallsInUse().SheetGetChainId(sheet) : 0;
}

// The fallback is 0, so with no entry an operation reads as not allowed.
uint32_t SheetIsOperationAllowed(const Sheet* sheet, uint32_t operation) {
    return DocumentCallsInUse().SheetIsOperationAllowed
               ? DocumentCallsInUse().SheetIsOperationAllowed(sheet, operation)
               : 0;
}

QelError SheetLookupCell(Sheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                         const EngineLocale* locale) {
    return DocumentCallsInUse().SheetLookupCell
               ? DocumentCallsInUse().SheetLookupCell(sheet, column, row, info, locale)
               : generalErrNotImplemented;
}

// On the fallback path *handle is not touched: it still holds whatever it held before, and the
// caller must still release that.
QelError SheetGetCellRecord(Sheet* sheet, uint32_t column, uint32_t row, CellHandle* handle) {
    return DocumentCallsInUse().SheetGetCellRecord
               ? DocumentCallsInUse().SheetGetCellRecord(sheet, column, row, handle)
               : generalErrNotImplemented;
}

QelError SheetSetCell(Sheet* sheet, uint32_t column, uint32_t row, CellEdit* edit,
                      const EngineLocale* locale) {
    return DocumentCallsInUse().SheetSetCell
               ? DocumentCallsInUse().SheetSetCell(sheet, column, row, edit, locale)
               : generalErrNotImplemented;
}

// The sheets come back exactly as the entry gave them, so they may be the markers
// kExternSheetDeleted (1) or kExternSheetWorkbook (2). Compare against those before using either
// one as a real sheet.
QelError XlsDocGetExternSheetRange(const Document* document, uint32_t index, Sheet** first, Sheet** last) {
    return DocumentCallsInUse().XlsDocGetExternSheetRange
               ? DocumentCallsInUse().XlsDocGetExternSheetRange(document, index, first, last)
               : generalErrNotImplemented;
}

QelError XlsDocFindExternSheet(const Document* document, Sheet* first, Sheet* last, uint16_t* index) {
    return DocumentCallsInUse().XlsDocFindExternSheet
               ? DocumentCallsInUse().XlsDocFindExternSheet(document, first, last, index)
               : generalErrNotImplemented;
}

QelError XlsDocDescribeOtherBookSheet(const Document* document, uint32_t index, uint32_t* book,
                                      const WCHAR** first, const WCHAR** last) {
    return DocumentCallsInUse().XlsDocDescribeOtherBookSheet
               ? DocumentCallsInUse().XlsDocDescribeOtherBookSheet(document, index, book, first, last)
               : generalErrNotImplemented;
}

QelError XlsDocAddExternSheet(Document* document, Sheet* first, Sheet* last) {
    return DocumentCallsInUse().XlsDocAddExternSheet
               ? DocumentCallsInUse().XlsDocAddExternSheet(document, first, last)
               : generalErrNotImplemented;
}

DefinedName* DocumentGetName(const Document* document, uint32_t index) {
    return DocumentCallsInUse().DocumentGetName ? DocumentCallsInUse().DocumentGetName(document, index)
                                                : nullptr;
}

// A null result from the fallback leaves *index unwritten.
DefinedName* DocumentFindName(const Document* document, const WCHAR* text, uint32_t* index) {
    return DocumentCallsInUse().DocumentFindName
               ? DocumentCallsInUse().DocumentFindName(document, text, index)
               : nullptr;
}

// Takes the row before the column, the reverse of the cell calls above. The narrow types hold rows
// to 65,535 and columns to 255; a wider value wraps on the way in, so column 256 would be looked
// up as column 0.
SharedFormula* SheetFindSharedFormulaAt(Sheet* sheet, uint16_t row, uint8_t column) {
    return DocumentCallsInUse().SheetFindSharedFormulaAt
               ? DocumentCallsInUse().SheetFindSharedFormulaAt(sheet, row, column)
               : nullptr;
}

QelError SheetGetUsedRange(Sheet* sheet, PackedRange* out) {
    return DocumentCallsInUse().SheetGetUsedRange ? DocumentCallsInUse().SheetGetUsedRange(sheet, out)
                                                  : generalErrNotImplemented;
}
