// Opening and closing an .xls workbook: the I/O stack over the compound file's workbook stream,
// the document and sheet records, and the open's order of reading (globals, each sheet's cells,
// the default palette and character width, the first recalculation).
#include <cstring>
#include <initializer_list>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellSwap.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/PagedStore.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/Formula.h"

namespace {

// The 56 colours of the default palette (indexes 8 to 63) as 0xRRGGBB.
constexpr uint32_t kXlsDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

void* XlsHookAlloc(void* context, const EngineAllocator* host, size_t size) {
    return CellBlockStoreAllocWithEviction(static_cast<CellBlockStore*>(context), host, size);
}
void* XlsHookRealloc(void* context, const EngineAllocator* host, void* block, size_t size) {
    return CellBlockStoreReallocWithEviction(static_cast<CellBlockStore*>(context), host, block, size);
}

// Swap-file links: sheets by their position in the sheet list, names by table position.
uint32_t XlsLinkToId(void* context, int kind, const void* record) {
    auto* doc = static_cast<XlsDocument*>(context);
    if (kind == kSwapLinkSheet) {
        for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
            if (doc->sheets[i] == record) return i + 2;
    } else if (kind == kSwapLinkName) {
        for (uint32_t i = 0; i < doc->nameVec.count; ++i)
            if (&doc->names[i].name == record) return i;
    } else if (kind == kSwapLinkShared) {
        // Cells of a shared formula point at its record: without an id their blocks could never
        // leave memory.
        for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
            const uint32_t k = ChunkArrayIndexOf(&doc->sheets[i]->sharedFormulas, record);
            if (k != UINT32_MAX) return CellSwapSharedId(i, 0, k);
        }
    }
    return 0xFFFFFFFF;
}
void* XlsLinkFromId(void* context, int kind, uint32_t id) {
    auto* doc = static_cast<XlsDocument*>(context);
    if (kind == kSwapLinkSheet) return id >= 2 && id - 2 < doc->sheetVec.count ? doc->sheets[id - 2] : nullptr;
    if (kind == kSwapLinkName) return id < doc->nameVec.count ? &doc->names[id].name : nullptr;
    if (kind == kSwapLinkShared) {
        uint32_t sheet = 0, table = 0, index = 0;
        CellSwapSplitSharedId(id, &sheet, &table, &index);
        return sheet < doc->sheetVec.count && table == 0 ? ChunkArrayAt(&doc->sheets[sheet]->sharedFormulas, index)
                                                         : nullptr;
    }
    return nullptr;
}

void WipeText(WCHAR** text) {
    if (!*text) return;
    volatile WCHAR* p = *text;
    for (uint32_t i = 0; p[i]; ++i) p[i] = 0;
    EngineFree(*text);
    *text = nullptr;
}

void XlsDefaultBof(XlsBof* bof, uint16_t type) { *bof = XlsBof{0x0600, type, 10101, 1997, 0x000080C1, 0x00000206}; }

void SetDefaultPalette(XlsDocument* doc) {
    const EngineAllocator& a = doc->host.allocator;
    doc->palette = static_cast<CellColor*>(a.alloc(a.user, 56 * sizeof(CellColor)));
    doc->paletteCount = doc->palette ? 56 : 0;
    for (uint32_t i = 0; i < doc->paletteCount; ++i) {
        uint32_t c = kXlsDefaultPalette[i];
        doc->palette[i] = CellColor{{255, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}};
    }
}

void SetDefaultCharWidth(XlsDocument* doc) {
    int fontClass = 4;
    uint32_t height = 200;
    if (doc->fontVec.count) {
        FontClassify(&doc->fonts[0].cell, &fontClass, 4);
        height = doc->fonts[0].cell.height;
    }
    FontClassMetrics metrics{};
    FontClassGetMetrics(fontClass, &metrics);
    const uint32_t em = metrics.unitsPerEm ? metrics.unitsPerEm : 1;
    doc->defaultCharWidth = uint32_t(uint64_t(height) * FontClassTextWidth(fontClass, u"0", 1) / em);
}

} // namespace

// ---- The I/O stack --------------------------------------------------------------------------

QelError BiffStreamOpen(const EngineHost* host, CfbStream* workbook, uint64_t sizeHint, BiffStream* older,
                        BiffStream** out) {
    // A save keys its new stack itself, with a fresh salt; the older stack only counts for the cache.
    *out = nullptr;
    // The engine's memory budget sets the cache: the whole stream when it fits in a fifth of it.
    // While a save writes the new stream, the working stream's cache still stands: the two share
    // that fifth (the save's stack gets at least a megabyte, which it writes through in order).
    // Never more than a few megabytes, however much is free: the stream is read mostly in order and
    // the file below is cached by the system, so a larger cache only adds to the resident memory.
    constexpr uint64_t kCacheMost = uint64_t(128) * kPagedStorePageSize;
    uint64_t wanted = sizeHint + 32767;
    if (wanted > kCacheMost) wanted = kCacheMost;
    if (host->allocator.freeMemory) {
        uint64_t budget = host->allocator.freeMemory() / 100 * 20;
        if (BiffStream* paged = older ? BiffGetPagedLayer(older) : nullptr) {
            const uint64_t held =
                uint64_t(static_cast<PagedStore*>(paged->user)->pageCount) * sizeof(PagedStorePage);
            constexpr uint64_t kLeast = uint64_t(32) * kPagedStorePageSize;
            budget = budget > held + kLeast ? budget - held : kLeast;
        }
        if (budget < wanted) wanted = budget;
    }
    uint32_t pages = wanted < kPagedStorePageSize ? 1 : uint32_t(wanted / kPagedStorePageSize);
    PagedStoreConfig pc{CfbStreamMakeStream(workbook), host->allocator, pages};
    PagedStore* store = nullptr;
    QelError e = PagedStoreOpen(&pc, &store);
    if (e != kQelOk) return e;
    auto* top = static_cast<BiffStream*>(EngineAlloc(sizeof(BiffStream)));
    if (!top) {
        PagedStoreClose(&store);
        return generalErrMemoryError;
    }
    // Every stack over a file has a decrypting layer; it deciphers once a password is verified.
    const BiffStream paged = PagedStoreMakeStream(store);
    XlsCryptLayer* crypt = nullptr;
    if ((e = XlsCryptCreate(&paged, &crypt)) != kQelOk) {
        EngineFree(top);
        PagedStoreClose(&store);
        return e;
    }
    ExtentStreamConfig ec{};
    ec.base = XlsCryptMakeStream(crypt);
    ec.scratch = BiffStreamFromFileIo(host->secondFile);
    ec.allocator = host->allocator;
    ExtentStream* extent = nullptr;
    if ((e = ExtentStreamCreate(&ec, &extent)) != kQelOk) {
        XlsCryptFree(&crypt);
        EngineFree(top);
        PagedStoreClose(&store);
        return e;
    }
    *top = ExtentStreamMakeStream(extent);
    *out = top;
    return kQelOk;
}

QelError BiffStreamMoveToFile(const EngineHost* host, BiffStream* stack, CfbStream* workbook) {
    ExtentStream* extent = BiffGetExtentStream(stack);
    BiffStream* paged = BiffGetPagedLayer(stack);
    if (!extent || !paged) return generalErrNotImplemented;
    auto* old = static_cast<PagedStore*>(paged->user);
    PagedStoreConfig pc{CfbStreamMakeStream(workbook), host->allocator, old->pageCount};
    PagedStore* store = nullptr;
    QelError e = PagedStoreOpen(&pc, &store);
    if (e != kQelOk) return e;
    BiffStream* crypt = BiffStreamQueryLayer(stack, kBiffLayerDecrypt);
    if (crypt) static_cast<XlsCryptLayer*>(crypt->user)->lower = PagedStoreMakeStream(store);
    else extent->config.base = PagedStoreMakeStream(store);
    PagedStoreClose(&old);
    return kQelOk;
}

QelError BiffStreamCreateEmpty(const EngineHost* host, BiffStream** out) {
    *out = nullptr;
    auto* top = static_cast<BiffStream*>(EngineAlloc(sizeof(BiffStream)));
    if (!top) return generalErrMemoryError;
    ExtentStreamConfig ec{};
    ec.scratch = BiffStreamFromFileIo(host->secondFile);
    ec.allocator = host->allocator;
    ExtentStream* extent = nullptr;
    QelError e = ExtentStreamCreate(&ec, &extent);
    if (e != kQelOk) {
        EngineFree(top);
        return e;
    }
    *top = ExtentStreamMakeStream(extent);
    *out = top;
    return kQelOk;
}

void BiffStreamClose(BiffStream** stream) {
    if (!stream || !*stream) return;
    BiffStream* top = *stream;
    BiffStream* paged = BiffStreamQueryLayer(top, kBiffLayerPagedStore);
    PagedStore* store = paged ? static_cast<PagedStore*>(paged->user) : nullptr;
    BiffStream* cryptStream = BiffStreamQueryLayer(top, kBiffLayerDecrypt);
    XlsCryptLayer* crypt = cryptStream ? static_cast<XlsCryptLayer*>(cryptStream->user) : nullptr;
    auto* extent = static_cast<ExtentStream*>(top->user);
    ExtentStreamClose(&extent);
    XlsCryptFree(&crypt);
    // Unsaved changes are dropped: the file itself is never written by an edit.
    if (store) PagedStoreClose(&store);
    EngineFree(top);
    *stream = nullptr;
}

// ---- Sheets ---------------------------------------------------------------------------------

QelError XlsSheetInit(XlsDocument* doc, XlsSheet* sheet) {
    memset(sheet, 0, sizeof(*sheet));
    sheet->backEnd = kBackEndXls;
    sheet->document = doc;
    XlsDefaultBof(&sheet->bof, 0x0010);
    WriteU16LE(sheet->window, 0x00B6);
    WriteU16LE(sheet->window + 6, 64);
    sheet->pane[4] = 3;
    for (uint8_t i = 0; i < 4; ++i) sheet->selections[i].pane = i;
    const EngineAllocator& a = doc->host.allocator;
    XlsSelection& active = sheet->selections[3];
    active.ranges = static_cast<uint8_t*>(a.alloc(a.user, 6));
    if (!active.ranges) return generalErrMemoryError;
    memset(active.ranges, 0, 6);
    active.rangeCount = 1;
    sheet->firstRow = 0xFFFFFFFF;
    sheet->firstColumn = 0xFFFF;
    sheet->defaultColumnWidth = 2048;
    sheet->defaultRowHeight = 255;
    sheet->sharedFormulas = ChunkArray{&doc->allocator, sizeof(SharedFormula), 0, 0, 1000, 1, nullptr};
    sheet->charts = ChunkArray{&doc->allocator, sizeof(uint32_t), 0, 0, 10, 0, nullptr};
    sheet->savedCharts = sheet->charts;
    sheet->chainId = ++doc->lastChainId;
    return CellIndexInit(&doc->host, doc->store, &sheet->cells);
}

void XlsSheetRelease(XlsDocument* doc, XlsSheet* sheet) {
    const EngineAllocator& a = doc->host.allocator;
    for (XlsSelection& s : sheet->selections) {
        if (s.ranges) a.free(a.user, s.ranges);
        s.ranges = nullptr;
    }
    EngineFree(sheet->name);
    sheet->name = nullptr;
    CellIndexFree(&sheet->cells);
    XlsDbCellsSeenFree(&sheet->dbCellsSeen);
    XlsKeptFormulasFree(doc, sheet);
    for (uint32_t i = 0; i < sheet->sharedFormulas.count; ++i)
        FormulaFree(&static_cast<SharedFormula*>(ChunkArrayAt(&sheet->sharedFormulas, i))->body, 1);
    ChunkArrayFree(&sheet->sharedFormulas);
    ChunkArrayFree(&sheet->charts);
    ChunkArrayFree(&sheet->savedCharts);
}

QelError XlsDocOpenWorkbookStream(CfbStorage* root, CfbStream** out) {
    *out = nullptr;
    // "Workbook" in any letter case; else a "Book" stream (its name in any case, as other readers
    // take it) that holds BIFF8 records, which some writers give that name. An Excel 5 "Book" is no
    // workbook this reader knows.
    for (const char16_t* name : {u"Workbook", u"Book"}) {
        for (uint32_t i = 0;; ++i) {
            CfbDirEntry entry;
            QelError e = CfbStorageGetChild(root, i, &entry);
            if (e == oleErrNotFound)
                break;
            if (e != kQelOk)
                return e;
            if (WStrCompareNoCase(entry.name, name) != 0)
                continue;
            // A "Workbook" entry that is no stream is a damaged file, not a workbook of another
            // format: the open below refuses it. Only the fallback name passes over other entries.
            if (entry.type != 2 && name[0] != u'W')
                continue;
            if ((e = CfbStreamOpen(root, &entry, out)) != kQelOk)
                return e == oleErrNotFound ? sheetErrNoWorkbookStream : e;
            if (name[0] == u'W')
                return kQelOk;
            uint8_t bof[6] = {};
            const uint32_t got = CfbStreamRead(*out, bof, sizeof bof, 0, &e);
            if (got == sizeof bof && ReadU16LE(bof) == kBiffRecBof && ReadU16LE(bof + 4) == 0x0600)
                return kQelOk;
            CfbStreamClose(*out);
            *out = nullptr;
            return sheetErrNoWorkbookStream;
        }
    }
    return sheetErrNoWorkbookStream;
}

// ---- Open and close -------------------------------------------------------------------------

QelError XlsDocumentOpen(const EngineHost* host, Document** out, uint32_t loadCells, const EngineLocale* locale,
                         const WCHAR* password) {
    *out = nullptr;
    const EngineAllocator& a = host->allocator;
    if (!a.alloc || !a.free) return generalErrInvalidParameter;
    auto* doc = static_cast<XlsDocument*>(a.alloc(a.user, sizeof(XlsDocument)));
    if (!doc) return generalErrMemoryError;
    memset(doc, 0, sizeof(*doc));
    doc->backEnd = kBackEndXls;
    doc->host = *host;
    doc->allocator = host->allocator;
    auto fail = [&](QelError e) {
        XlsDocumentClose(doc);
        return e;
    };
    if (password && !(doc->password = WStrDup(password))) return fail(generalErrMemoryError);

    CellSwapLinks links{doc, XlsLinkToId, XlsLinkFromId};
    QelError e = CellSwapCreate(&doc->host.swapFile, &links, &doc->swap);
    if (e == kQelOk) e = CellBlockStoreCreate(&doc->host, doc->swap, &doc->store);
    if (e != kQelOk) return fail(e);
    doc->allocHook = EngineAllocHook{doc->store, XlsHookAlloc, XlsHookRealloc};
    SheetAppSetAllocator(&doc->allocHook);

    FormulaBiffScratchInit(&doc->formulaScratch);
    CalcChainInit(&doc->chain);
    XlsDefaultBof(&doc->bof, 5);
    doc->fontVec.elementSize = sizeof(XlsFont);
    doc->formatVec.elementSize = sizeof(XlsNumberFormat);
    doc->xfVec.elementSize = sizeof(XlsXf);
    doc->styleVec.elementSize = sizeof(XlsStyle);
    doc->sheetVec.elementSize = sizeof(XlsSheet*);
    doc->externVec.elementSize = sizeof(XlsExternSheet);
    doc->supBookVec.elementSize = sizeof(XlsSupBook);
    doc->nameVec.elementSize = sizeof(XlsName);
    doc->unevaluableVec.elementSize = sizeof(CircularCell);
    doc->ownSupBook = 0xFFFF;

    if (host->sourceFile.ReadAt) {
        CfbConfig config{BiffStreamFromFileIo(host->sourceFile), host->allocator, 0};
        config.file.write = nullptr; // the open never writes the user's file
        doc->fileStream = config.file;
        if ((e = CfbOpen(&config, &doc->file, &doc->root)) != kQelOk) return fail(e);
        if ((e = XlsDocOpenWorkbookStream(doc->root, &doc->workbookStream)) != kQelOk) return fail(e);
        if ((e = BiffStreamOpen(&doc->host, doc->workbookStream, CfbStreamGetSize(doc->workbookStream), nullptr,
                                &doc->stream)) != kQelOk)
            return fail(e);
    } else {
        // A new workbook: its stream is made in memory and read like a file's; the first save
        // writes it into a new compound file.
        if ((e = BiffStreamCreateEmpty(&doc->host, &doc->stream)) != kQelOk) return fail(e);
        if ((e = XlsWriteNewWorkbookStream(&doc->host, locale, doc->record, doc->stream)) != kQelOk) return fail(e);
    }
    if ((e = XlsDocReadGlobals(doc)) != kQelOk) return fail(e);
    if (loadCells) {
        for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
            XlsSheet* sheet = doc->sheets[i];
            if (sheet->type != 0 && sheet->type != 2) continue;
            if ((e = XlsSheetReadCells(doc, i)) != kQelOk) return fail(e);
            if (sheet->bof.type == 0x0010 && sheet->window2Position == 0) return fail(generalErrUnknownError);
        }
        // In-place edits find rows through the INDEX: every worksheet gets a sound one before any edit.
        for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
            XlsSheet* sheet = doc->sheets[i];
            if (sheet->type != 0 || sheet->bof.type != 0x0010) continue;
            XlsDocSnapshot snapshot;
            if ((e = XlsDocEditBegin(doc, sheet, &snapshot)) != kQelOk) return fail(e);
            e = XlsCheckSheetIndex(doc->stream, doc->record, doc->record2, sheet->bofPosition, &sheet->indexPosition,
                                   XlsDocShiftPositions, doc, &sheet->dbCellsSeen);
            XlsDbCellsSeenFree(&sheet->dbCellsSeen);
            if ((e = XlsDocEditEnd(doc, &snapshot, e)) != kQelOk) return fail(e);
        }
    }
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if ((e = XlsSheetResetRowCache(doc, doc->sheets[i])) != kQelOk) return fail(e);
    if (doc->window1Position == 0) return fail(generalErrUnknownError);
    if (!doc->palette) SetDefaultPalette(doc);
    SetDefaultCharWidth(doc);
    doc->modified = 0; // the open's own repairs of the working stream are no change of the document
    // The cells listed so far keep their stored results; only circular references found later keep
    // the workbook read-only.
    doc->unevaluableRead = doc->unevaluableVec.count;
    if (doc->formulaCellsRead && doc->store->formulasWithoutResult == 0) {
        // Every formula shows the result the file stored: the chain waits until an edit or a
        // recalculation needs it, so a large workbook opens at the speed of its cells.
        if ((e = CalcChainDefer(DocumentFromXls(doc))) != kQelOk)
            return fail(e);
    } else {
        // Cells just read carry no links: without formulas the chain is empty and no cell is read again.
        e = doc->formulaCellsRead ? CalcChainBuildLinks(DocumentFromXls(doc))
                                  : CalcChainStartEmpty(DocumentFromXls(doc));
        if (e != kQelOk)
            return fail(e);
        // The results the file stored are shown as they are: only a formula without one is computed.
        if ((e = CalcChainRecalcUnstored(DocumentFromXls(doc), locale)) != kQelOk)
            return fail(e);
    }
    *out = DocumentFromXls(doc);
    return kQelOk;
}

bool XlsDocHasCircularCells(XlsDocument* doc) {
    // A build that fails leaves the chain broken: its operations say so, and no edit goes ahead.
    if (CalcChainSettle(DocumentFromXls(doc)) != kQelOk) return true;
    return doc->unevaluableVec.count > doc->unevaluableRead;
}

void XlsDocumentClose(XlsDocument* doc) {
    if (!doc) return;
    WipeText(&doc->password);
    FormulaBiffScratchFree(&doc->formulaScratch);
    ChainCellListFree(&doc->chain.scratch);
    CalcChainFreeIndex(&doc->chain);
    for (uint32_t i = 0; i < doc->fontVec.count; ++i) EngineFree(const_cast<WCHAR*>(doc->fonts[i].cell.faceName));
    EngineFree(doc->fonts);
    for (uint32_t i = 0; i < doc->formatVec.count; ++i) EngineFree(doc->formats[i].code);
    EngineFree(doc->formats);
    EngineFree(doc->xfs);
    for (uint32_t i = 0; i < doc->styleVec.count; ++i) EngineFree(doc->styles[i].name);
    EngineFree(doc->styles);
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
        XlsSheetRelease(doc, doc->sheets[i]);
        EngineFree(doc->sheets[i]);
    }
    EngineFree(doc->sheets);
    EngineFree(doc->externs);
    for (uint32_t i = 0; i < doc->supBookVec.count; ++i) {
        XlsSupBook& book = doc->supBooks[i];
        for (uint32_t n = 0; book.sheetNames && n < book.sheetCount; ++n) EngineFree(book.sheetNames[n]);
        EngineFree(book.sheetNames);
    }
    EngineFree(doc->supBooks);
    const EngineAllocator& a = doc->host.allocator;
    for (uint32_t i = 0; i < doc->nameVec.count; ++i) {
        XlsName& n = doc->names[i];
        if (n.name.text) a.free(a.user, n.name.text);
        FormulaFree(&n.name.formula, 1);
    }
    EngineFree(doc->names);
    EngineFree(doc->unevaluable);
    if (doc->palette) a.free(a.user, doc->palette);
    BiffStreamClose(&doc->stream);
    CfbStreamClose(doc->workbookStream);
    CfbStorageClose(doc->root);
    CfbClose(doc->file);
    if (doc->store) {
        SheetAppSetAllocator(nullptr);
        CellBlockStoreDestroy(&doc->store);
    }
    CellSwapDestroy(&doc->swap);
    const EngineAllocator allocator = doc->allocator;
    allocator.free(allocator.user, doc);
}
