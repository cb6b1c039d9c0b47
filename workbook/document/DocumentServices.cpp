// Opening, closing and the document-level operations: settings, the list of unevaluable cells,
// colours, the active sheet, unique sheet names, defined names and external sheets.
#include "workbook/document/DocumentServices.h"
#include "workbook/document/DocumentForwarding.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ole/OleCompound.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"

#include "workbook/base/DynArray.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

constexpr uint32_t kSheetNameMax = 31;

Workbook* ServicesBook(const Document* document) {
    return document && document->backEnd == kBackEndInMemory ? document->workbook : nullptr;
}

int CompareNames(const void* element, const void* key) {
    return WStrCompare(*static_cast<const WCHAR* const*>(element), static_cast<const WCHAR*>(key));
}

// Overwrites a password's characters before its block goes back to the pool.
void WipePassword(WCHAR** password) {
    if (!*password) return;
    volatile WCHAR* p = *password;
    for (uint32_t i = 0; p[i]; ++i) p[i] = 0;
    EngineFree(*password);
    *password = nullptr;
}

// The host's file as the compound-file engine reads it; the probe never writes.
class HostFileByteIO final : public IOleByteIO {
public:
    explicit HostFileByteIO(const EngineFileIo* file) : file_(file) {}
    QelError ReadAt(uint64_t offset, void* data, uint32_t count) override {
        QelError error = kQelOk;
        uint32_t got = file_->ReadAt(file_->user, data, count, offset, &error);
        return got == count ? kQelOk : oleErrUnexpectedEOF;
    }
    QelError WriteAt(uint64_t, const void*, uint32_t) override { return vfileErrReadOnly; }
    QelError GetSize(uint64_t* out) override {
        if (!file_->GetSize) return generalErrNotImplemented;
        *out = file_->GetSize(file_->user);
        return kQelOk;
    }

private:
    const EngineFileIo* file_;
};

// True when the file is a compound file whose root holds both "EncryptionInfo" and
// "EncryptedPackage": an encrypted package, not a workbook. Anything that is no readable
// compound file is simply not one.
bool IsEncryptedPackage(const EngineFileIo* file) {
    HostFileByteIO io(file);
    std::unique_ptr<OleCompound> compound;
    if (OleCompound::Open(&io, false, &compound) != kQelOk) return false;
    std::vector<uint32_t> children;
    if (compound->Children(0, &children) != kQelOk) return false;
    int found = 0;
    for (uint32_t child : children) {
        const std::u16string name(compound->Entry(child).name);
        if (name == u"EncryptionInfo" || name == u"EncryptedPackage") ++found;
    }
    return found == 2;
}

// The package reader's codes as the open answers them: results of the XML tokenizer (small
// numbers) become the suite's codes.
QelError DocumentOpenXlsxMapped(const EngineHost* host, const EngineLocale* locale, Document** out) {
    const XlsxChartPartCallbacks charts{reinterpret_cast<void*>(&ChartPartRead),
                                        reinterpret_cast<void*>(&ChartEntryAssignNumber),
                                        reinterpret_cast<void*>(&ChartPartReadSummary)};
    QelError e = DocumentOpenXlsx(host, locale, out, &charts);
    switch (e) {
    case kXmlResultNoMemory: return generalErrMemoryError;
    case kXmlResultEnd: return generalErrItemNotFound; // the part ended inside what was being read
    case kXmlResultBadAttribute:
    case kXmlResultTruncated:
    case kXmlResultInvalid: return generalErrUnknownError; // not well-formed
    default: return e;
    }
}

} // namespace

QelError DocumentOpen(const EngineHost* host, Document** out, uint32_t loadCells, const EngineLocale* locale,
                      uint32_t newKind, const WCHAR* password) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    // Every handle is made here or in DocumentCreateInMemory: from now on the engine's questions about
    // it reach this layer.
    DocumentInstallForwarding();
    if (!host) return generalErrInvalidParameter;
    if (host->sourceFile.ReadAt) {
        uint8_t head[4];
        QelError error = kQelOk;
        uint32_t got = host->sourceFile.ReadAt(host->sourceFile.user, head, 4, 0, &error);
        if (got < 4) return error != kQelOk ? error : vfileErrEOF;
        // Packages (a zip signature) are Open XML workbooks; an encrypted package is refused as
        // such; anything else is read as an .xls workbook.
        const bool zip = head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
        if (zip) return DocumentOpenXlsxMapped(host, locale, out);
        if (IsEncryptedPackage(&host->sourceFile)) return sheetErrEncryptedPackage;
        return XlsDocumentOpen(host, out, loadCells, locale, password);
    }
    // Kind 0: a new .xls workbook, written into an empty stream and read back.
    if (newKind == 0) return XlsDocumentOpen(host, out, loadCells, locale, password);
    if (newKind != 1) return generalErrNotImplemented;
    Document* document = nullptr;
    QelError e = DocumentCreateInMemory(host, locale, &document);
    if (e != kQelOk) return e;
    if (password && !(document->password = WStrDup(password))) {
        DocumentClose(document);
        return generalErrMemoryError;
    }
    *out = document;
    return kQelOk;
}

QelError DocumentCreateInMemory(const EngineHost* host, const EngineLocale* locale, Document** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    DocumentInstallForwarding();
    if (!host || !host->allocator.alloc || !host->allocator.free) return generalErrInvalidParameter;
    void* block = host->allocator.alloc(host->allocator.user, sizeof(Document));
    if (!block) return generalErrMemoryError;
    auto* document = static_cast<Document*>(memset(block, 0, sizeof(Document)));
    document->backEnd = kBackEndInMemory;
    document->host = *host;
    // A package record without an archive: the workbook saves as an Open XML package.
    EngineHost packageHost = document->host;
    packageHost.sourceFile = EngineFileIo{};
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&packageHost, &package);
    Workbook* book = nullptr;
    if (e == kQelOk) {
        document->packageStore = package;
        WorkbookLoaderRecord loader{package, 0, 0, nullptr, XlsxSaveWorkbook,
                                    reinterpret_cast<void*>(&XlsxSheetPartSameId)};
        SheetCallbacks callbacks{};
        callbacks.words[2] = reinterpret_cast<void*>(&XlsxSheetPartNew);
        callbacks.words[3] = reinterpret_cast<void*>(&StoreWord);
        callbacks.words[4] = reinterpret_cast<void*>(&XlsxSheetPartFree);
        e = WorkbookCreate(&document->host, locale, document, kWorkbookNew, &loader, &callbacks, &book);
    }
    if (e != kQelOk) {
        document->packageStore = nullptr;
        XlsxPackageFree(&package);
        host->allocator.free(host->allocator.user, document);
        return e;
    }
    *out = document;
    return kQelOk;
}

void DocumentCloseInMemory(Document* document) {
    if (!document) return;
    WorkbookFree(&document->workbook);
    // The sheets' part records point into the package: it goes after the workbook.
    auto* package = static_cast<XlsxPackage*>(document->packageStore);
    XlsxPackageFree(&package);
    document->packageStore = nullptr;
    WipePassword(&document->password);
    EngineAllocator allocator = document->host.allocator;
    allocator.free(allocator.user, document);
}

void DocumentClose(Document* document) {
    if (!document) return;
    if (document->backEnd == kBackEndInMemory) DocumentCloseInMemory(document);
    else XlsDocumentClose(DocumentAsXls(document));
}

uint32_t ForwardDocumentUses1904Dates(const Document* document) {
    if (const XlsDocument* xls = DocumentAsXls(document)) return xls->date1904;
    const Workbook* book = ServicesBook(document);
    return book ? WorkbookGetDate1904(book) : 0;
}

uint32_t DocumentIsWriteProtected(const Document* document) {
    if (const XlsDocument* xls = DocumentAsXls(document)) return xls->writeProtected;
    const Workbook* book = ServicesBook(document);
    return book ? WorkbookIsWriteProtected(book) : 0;
}

uint32_t DocumentGetOffGridParts(const Document* document, uint32_t* cells, uint32_t* other,
                                 const WCHAR** firstSheet) {
    uint32_t c = 0, o = 0;
    const WCHAR* first = nullptr;
    if (const Workbook* book = ServicesBook(document)) {
        for (uint32_t i = 0; i < WorkbookGetSheetCount(book); ++i) {
            const MemSheet* sheet = WorkbookGetSheet(book, i);
            if (!sheet || (sheet->offGridCells == 0 && sheet->offGridOther == 0)) continue;
            if (!first) first = sheet->name;
            c += sheet->offGridCells;
            o += sheet->offGridOther;
        }
    }
    if (cells) *cells = c;
    if (other) *other = o;
    if (firstSheet) *firstSheet = first;
    return c + o;
}

uint32_t DocumentGetOffGridFormats(const Document* document) {
    uint32_t n = 0;
    if (const Workbook* book = ServicesBook(document))
        for (uint32_t i = 0; i < WorkbookGetSheetCount(book); ++i)
            if (const MemSheet* sheet = WorkbookGetSheet(book, i))
                n += sheet->offGridEmpty;
    return n;
}

bool DocumentOwnsSharedText(const Document* document, const WCHAR* text) {
    const Workbook* book = ServicesBook(document);
    return book && text && WorkbookIsSharedString(book, text);
}

const CircularCell* ForwardDocumentGetUnevaluableCells(const Document* document, uint32_t* count) {
    uint32_t n = 0;
    // Circular cells are found by the chain's build, which an open with stored results leaves for
    // later: the question is the moment it is needed.
    if (document && CalcChainIsDeferred(const_cast<Document*>(document)))
        (void)CalcChainSettle(const_cast<Document*>(document));
    const Workbook* book = ServicesBook(document);
    const CircularCell* cells = book ? WorkbookGetCircularCells(book, &n) : nullptr;
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        n = xls->unevaluableVec.count;
        cells = xls->unevaluable;
    }
    if (count) *count = n;
    return n ? cells : nullptr;
}

const CircularCell* ForwardDocumentGetCircularCells(const Document* document, uint32_t* count) {
    uint32_t n = 0;
    const CircularCell* cells = DocumentGetUnevaluableCells(document, &n);
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        const uint32_t read = xls->unevaluableRead < n ? xls->unevaluableRead : n;
        cells = cells ? cells + read : nullptr;
        n -= read;
    }
    if (count) *count = n;
    return n ? cells : nullptr;
}

QelError ForwardDocumentAddUnevaluableCell(Document* document, const CircularCell* cell) {
    if (!document || !cell) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document))
        return SmallVecPush(&xls->unevaluableVec, reinterpret_cast<void**>(&xls->unevaluable), cell);
    Workbook* book = ServicesBook(document);
    if (!book) return generalErrNotImplemented;
    return WorkbookAddCircularCell(book, cell);
}

CalcChain* ForwardDocumentGetFormulaChain(Document* document) {
    if (XlsDocument* xls = DocumentAsXls(document)) return &xls->chain;
    Workbook* book = ServicesBook(document);
    return book ? WorkbookGetCalcChain(book) : nullptr;
}

QelError ForwardDocumentGetThemeColor(const Document* document, const char* name, CellColor* out) {
    if (!document || !name || !out) return generalErrInvalidParameter;
    const Workbook* book = ServicesBook(document);
    if (!book) return generalErrNotImplemented;
    WorkbookFindNamedColor(out, book, name);
    return kQelOk;
}

QelError ForwardDocumentGetPaletteColor(const Document* document, uint32_t index, CellColor* out) {
    if (!document || !out) return generalErrInvalidParameter;
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        // No palette, or an index past it: nothing to answer with.
        if (!xls->palette || index >= xls->paletteCount) return generalErrUnknownError;
        *out = xls->palette[index];
        return kQelOk;
    }
    const Workbook* book = ServicesBook(document);
    if (!book) return generalErrNotImplemented;
    uint32_t count = 0;
    const CellColor* palette = WorkbookGetPalette(book, &count);
    if (index >= count) return generalErrUnknownError;
    *out = palette[index];
    return kQelOk;
}

Sheet* ForwardDocumentGetActiveSheet(const Document* document) {
    if (XlsDocument* xls = DocumentAsXls(document)) {
        if ((xls->activeSheetFlags & 1) && xls->activeSheetCache) return SheetFromXls(xls->activeSheetCache);
        uint16_t tab = 0;
        if (!xls->window1Position || StreamReadU16(xls->stream, xls->window1Position + 14, &tab) != kQelOk)
            return nullptr;
        Sheet* sheet = DocumentGetSheet(document, tab);
        if (xls->activeSheetFlags & 1) xls->activeSheetCache = SheetAsXls(sheet);
        return sheet;
    }
    const Workbook* book = ServicesBook(document);
    return book ? SheetFromMemSheet(WorkbookGetActiveSheet(book)) : nullptr;
}

void ForwardDocumentSetActiveSheet(Document* document, Sheet* sheet) {
    if (XlsDocument* xls = DocumentAsXls(document)) {
        XlsSheet* target = SheetAsXls(sheet);
        const int32_t index = target ? XlsDocSheetIndex(xls, target) : -1;
        uint16_t tab = 0;
        if (index < 0 || !xls->window1Position || StreamReadU16(xls->stream, xls->window1Position + 14, &tab) != kQelOk)
            return;
        if (tab < xls->sheetVec.count) {
            uint8_t* flags = xls->sheets[tab]->window;
            WriteU16LE(flags, ReadU16LE(flags) & ~0x0200u);
        }
        WriteU16LE(target->window, ReadU16LE(target->window) | 0x0200u);
        (void)StreamWriteU16(xls->stream, xls->window1Position + 14, uint16_t(index));
        return;
    }
    Workbook* book = ServicesBook(document);
    MemSheet* mem = SheetAsMemSheet(sheet);
    // Only a sheet of this workbook can become its active one.
    if (!book || !mem || mem->book != book) return;
    (void)WorkbookSetActiveSheet(book, mem);
}

QelError ForwardDocumentMakeUniqueSheetName(const Document* document, const WCHAR* base, WCHAR** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    if (!base) base = u"Sheet";
    WCHAR stem[kSheetNameMax + 1];
    uint32_t stemLength = 0;
    while (stemLength < kSheetNameMax && base[stemLength]) {
        stem[stemLength] = base[stemLength];
        ++stemLength;
    }
    const uint32_t sheetCount = DocumentGetSheetCount(document);
    DynArray names{sizeof(const WCHAR*), 0, 0, sheetCount ? sheetCount : 1, nullptr};
    QelError e = kQelOk;
    for (uint32_t i = 0; i < sheetCount && e == kQelOk; ++i) {
        const WCHAR* name = SheetGetName(DocumentGetSheet(document, i));
        if (!name) continue;
        bool found = false;
        uint32_t at = DynArrayBinarySearch(&names, name, CompareNames, &found);
        e = DynArrayInsertAt(&names, at, &name);
    }
    WCHAR candidate[kSheetNameMax + 1];
    for (uint32_t n = 1; e == kQelOk; ++n) {
        WCHAR digits[12];
        const uint32_t digitCount = WStrFromUInt(digits, n);
        // The number always fits whole: the stem gives up characters for it, so that every
        // candidate differs from the last and the search ends.
        uint32_t keep = stemLength < 29 ? stemLength : 29;
        if (keep + digitCount > kSheetNameMax) keep = kSheetNameMax - digitCount;
        memcpy(candidate, stem, keep * sizeof(WCHAR));
        memcpy(candidate + keep, digits, digitCount * sizeof(WCHAR));
        candidate[keep + digitCount] = 0;
        bool found = false;
        DynArrayBinarySearch(&names, candidate, CompareNames, &found);
        if (found) continue;
        if (!(*out = WStrDup(candidate))) e = generalErrMemoryError;
        break;
    }
    DynArrayFree(&names);
    return e;
}

CellIndex* ForwardSheetGetCellStore(Sheet* sheet) {
    if (XlsSheet* xls = SheetAsXls(sheet)) return &xls->cells;
    MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? &mem->cells : nullptr;
}

uint32_t ForwardSheetGetChainId(const Sheet* sheet) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) return xls->chainId;
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem ? mem->chainId : 0;
}

uint32_t ForwardSheetIsOperationAllowed(const Sheet* sheet, uint32_t operation) {
    if (const XlsSheet* xls = SheetAsXls(sheet)) {
        if (!xls->protect) return 1;
        const uint32_t mask = xls->protectionMaskGiven ? xls->protectionMask : 0x4400;
        return (mask & operation) ? 1 : 0;
    }
    const MemSheet* mem = SheetAsMemSheet(sheet);
    return mem && MemSheetIsOperationAllowed(mem, operation) ? 1 : 0;
}

QelError ForwardXlsDocGetExternSheetRange(const Document* document, uint32_t index, Sheet** first,
                                          Sheet** last) {
    if (!document || !first || !last)
        return generalErrInvalidParameter;
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        if (index >= xls->externVec.count) return generalErrUnknownError;
        const XlsExternSheet& entry = xls->externs[index];
        if (entry.supportingBook != xls->ownSupBook) return sheetErrExternalWorkbook;
        *first = static_cast<Sheet*>(entry.first);
        *last = static_cast<Sheet*>(entry.last);
        return kQelOk;
    }
    // The in-memory workbook names sheets directly and keeps no external-sheet table: every
    // index lies past its end.
    return ServicesBook(document) ? generalErrUnknownError : generalErrNotImplemented;
}

QelError ForwardXlsDocDescribeOtherBookSheet(const Document* document, uint32_t index, uint32_t* book,
                                             const WCHAR** first, const WCHAR** last) {
    if (!document || !book || !first || !last) return generalErrInvalidParameter;
    const XlsDocument* xls = DocumentAsXls(document);
    if (!xls || index >= xls->externVec.count) return generalErrUnknownError;
    const XlsExternSheet& entry = xls->externs[index];
    if (entry.supportingBook == xls->ownSupBook || entry.supportingBook >= xls->supBookVec.count)
        return generalErrUnknownError;
    const XlsSupBook& supBook = xls->supBooks[entry.supportingBook];
    const uintptr_t packed = reinterpret_cast<uintptr_t>(entry.first);
    const uint32_t firstSheet = uint16_t(packed), lastSheet = uint16_t(packed >> 16);
    if (!supBook.book || firstSheet >= supBook.sheetCount || lastSheet >= supBook.sheetCount ||
        !supBook.sheetNames[firstSheet] || !supBook.sheetNames[lastSheet])
        return generalErrUnknownError;
    *book = supBook.book;
    *first = supBook.sheetNames[firstSheet];
    *last = supBook.sheetNames[lastSheet];
    return kQelOk;
}

QelError ForwardXlsDocFindExternSheet(const Document* document, Sheet* first, Sheet* last, uint16_t* index) {
    if (!document || !index) return generalErrInvalidParameter;
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        for (uint32_t i = 0; i < xls->externVec.count && i <= 0xFFFF; ++i) {
            const XlsExternSheet& entry = xls->externs[i];
            if (entry.supportingBook == xls->ownSupBook && entry.first == first && entry.last == last) {
                *index = uint16_t(i);
                return kQelOk;
            }
        }
        return generalErrUnknownError;
    }
    return ServicesBook(document) ? generalErrUnknownError : generalErrNotImplemented;
}

QelError ForwardXlsDocAddExternSheet(Document* document, Sheet* first, Sheet* last) {
    if (!document) return generalErrInvalidParameter;
    if (XlsDocument* xls = DocumentAsXls(document)) {
        if (xls->ownSupBook != 0xFFFF) {
            for (uint32_t i = 0; i < xls->externVec.count; ++i) {
                const XlsExternSheet& entry = xls->externs[i];
                if (entry.supportingBook == xls->ownSupBook && entry.first == first && entry.last == last)
                    return kQelOk;
            }
        }
        // Without an own supporting book the entry names the one the save will write, so that
        // the reference can be written back.
        const uint16_t book = xls->ownSupBook != 0xFFFF ? xls->ownSupBook : xls->supBookCount;
        XlsExternSheet entry{book, first, last};
        QelError e = SmallVecPush(&xls->externVec, reinterpret_cast<void**>(&xls->externs), &entry);
        if (e != kQelOk) return e;
        xls->flags |= kXlsDocExternChanged;
        xls->ownSupBook = book;
        return kQelOk;
    }
    return ServicesBook(document) ? kQelOk : generalErrNotImplemented;
}

DefinedName* ForwardDocumentGetName(const Document* document, uint32_t index) {
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        if (index < 1 || index > xls->nameVec.count || !xls->names[index - 1].parsed) return nullptr;
        return &xls->names[index - 1].name;
    }
    const Workbook* book = ServicesBook(document);
    return book ? WorkbookGetName(book, index) : nullptr;
}

DefinedName* ForwardDocumentFindName(const Document* document, const WCHAR* text, uint32_t* index) {
    if (const XlsDocument* xls = DocumentAsXls(document)) {
        for (uint32_t i = 0; text && i < xls->nameVec.count; ++i) {
            XlsName& n = xls->names[i];
            if (!n.parsed || !n.name.text || WStrCompareNoCase(n.name.text, text) != 0) continue;
            if (index) *index = i + 1;
            return &n.name;
        }
        return nullptr;
    }
    const Workbook* book = ServicesBook(document);
    return book && text ? WorkbookFindName(book, text, index) : nullptr;
}
