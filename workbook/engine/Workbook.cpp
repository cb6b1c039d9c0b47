// The in-memory workbook: creation of a new or loaded workbook, its sheet list, shared strings,
// format tables, palette, named colours, defined names and circular-cell list.
#include "workbook/engine/Workbook.h"

#include <cmath>
#include <cstring>

#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellSwap.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/Utf8.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/formula/Formula.h"

namespace {

// Builds an opaque colour. The bytes run alpha, red, green, blue, which is why ColorEqualsRgb and
// ColorDistance read positions 1 to 3 and leave out position 0.
constexpr CellColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return CellColor{{255, r, g, b}}; }

// The colours of palette indexes 0 to 7. They repeat as the first eight entries of
// kDefaultPalette, in the same order, so indexes 8 to 15 give the same colours.
constexpr CellColor kBaseColors[8] = {Rgb(0, 0, 0),     Rgb(255, 255, 255), Rgb(255, 0, 0),   Rgb(0, 255, 0),
                                      Rgb(0, 0, 255),   Rgb(255, 255, 0),   Rgb(255, 0, 255), Rgb(0, 255, 255)};

// Splits a 0xRRGGBB number into its three bytes: 0x993366 becomes red 0x99, green 0x33, blue 0x66.
#define C(v) Rgb(uint8_t((v) >> 16), uint8_t((v) >> 8), uint8_t(v))
// Entry i is the colour of palette index i + 8, because kBaseColors takes the first eight indexes:
// 0x800000 in entry 8 is index 16. Some colours occur twice, and a search from the front finds the
// lower index.
constexpr CellColor kDefaultPalette[56] = {
    C(0x000000), C(0xFFFFFF), C(0xFF0000), C(0x00FF00), C(0x0000FF), C(0xFFFF00), C(0xFF00FF), C(0x00FFFF),
    C(0x800000), C(0x008000), C(0x000080), C(0x808000), C(0x800080), C(0x008080), C(0xC0C0C0), C(0x808080),
    C(0x9999FF), C(0x993366), C(0xFFFFCC), C(0xCCFFFF), C(0x660066), C(0xFF8080), C(0x0066CC), C(0xCCCCFF),
    C(0x000080), C(0xFF00FF), C(0xFFFF00), C(0x00FFFF), C(0x800080), C(0x800000), C(0x008080), C(0x0000FF),
    C(0x00CCFF), C(0xCCFFFF), C(0xCCFFCC), C(0xFFFF99), C(0x99CCFF), C(0xFF99CC), C(0xCC99FF), C(0xFFCC99),
    C(0x3366FF), C(0x33CCCC), C(0x99CC00), C(0xFFCC00), C(0xFF9900), C(0xFF6600), C(0x666699), C(0x969696),
    C(0x003366), C(0x339966), C(0x003300), C(0x333300), C(0x993300), C(0x993366), C(0x333399), C(0x333333),
};
#undef C

struct BuiltinNamedColor {
    const char* name;
    CellColor color;
};
// Used by WorkbookFindNamedColor for names the workbook does not define itself. The tx and bg
// names repeat the colours of dk and lt with the same number, so a change to one of a pair should
// be made to both.
constexpr BuiltinNamedColor kNamedColors[16] = {
    {"lt1", Rgb(255, 255, 255)},   {"dk1", Rgb(0, 0, 0)},         {"lt2", Rgb(238, 236, 225)},
    {"dk2", Rgb(31, 73, 125)},     {"accent1", Rgb(79, 129, 189)}, {"accent2", Rgb(192, 80, 77)},
    {"accent3", Rgb(155, 187, 89)}, {"accent4", Rgb(128, 100, 162)}, {"accent5", Rgb(75, 172, 198)},
    {"accent6", Rgb(247, 150, 70)}, {"hlink", Rgb(0, 0, 255)},      {"folHlink", Rgb(128, 0, 128)},
    {"tx1", Rgb(0, 0, 0)},         {"tx2", Rgb(31, 73, 125)},      {"bg1", Rgb(255, 255, 255)},
    {"bg2", Rgb(238, 236, 225)},
};

// Sets up an empty table without releasing earlier contents, so it suits only a table that holds
// nothing yet. The allocator is kept as a pointer and must outlive the table.
void InitTable(ChunkArray* a, const EngineAllocator* alloc, uint32_t elementSize, uint32_t growth) {
    *a = ChunkArray{};
    a->allocator = alloc;
    a->elementSize = elementSize;
    a->chunkSize = growth;
}

// Typed access to a table element. T must be the type whose size the table was set up with;
// nothing here checks that.
template <typename T> T* At(const ChunkArray* a, uint32_t i) { return static_cast<T*>(ChunkArrayAt(a, i)); }

// The store's eviction hook, in the form the process-wide allocator calls.
void* HookAlloc(void* context, const EngineAllocator* host, size_t size) {
    return CellBlockStoreAllocWithEviction(static_cast<CellBlockStore*>(context), host, size);
}
void* HookRealloc(void* context, const EngineAllocator* host, void* block, size_t size) {
    return CellBlockStoreReallocWithEviction(static_cast<CellBlockStore*>(context), host, block, size);
}

// Swap-file links: sheets by tab position, names and shared formulas by table position.
uint32_t LinkToId(void* context, int kind, const void* record) {
    auto* book = static_cast<Workbook*>(context);
    if (kind == kSwapLinkSheet) {
        // Sheet ids start at 2, so the third sheet, at position 2, gets id 4. LinkFromId takes the
        // 2 off again and refuses 0 and 1.
        for (uint32_t i = 0; i < book->sheets.count; ++i)
            if (*At<MemSheet*>(&book->sheets, i) == record) return i + 2;
    } else if (kind == kSwapLinkName) {
        // The record compared is the name inside the table entry, not the entry itself, and
        // LinkFromId returns that same inner address. These ids count from 0, unlike the indexes
        // of WorkbookGetName.
        for (uint32_t i = 0; i < book->names.count; ++i)
            if (&At<DefinedNameEntry>(&book->names, i)->name == record) return i;
    } else if (kind == kSwapLinkShared) {
        // Cells of a shared formula point at its record: without an id their blocks could never
        // leave memory.
        for (uint32_t i = 0; i < book->sheets.count; ++i) {
            MemSheet* sheet = *At<MemSheet*>(&book->sheets, i);
            // A shared formula may sit in either of the sheet's two tables, so the id carries the
            // sheet position, a table number (0 for formulas, 1 for secondFormulas) and the
            // position within that table.
            uint32_t k = ChunkArrayIndexOf(&sheet->formulas, record);
            if (k != UINT32_MAX) return CellSwapSharedId(i, 0, k);
            if ((k = ChunkArrayIndexOf(&sheet->secondFormulas, record)) != UINT32_MAX)
                return CellSwapSharedId(i, 1, k);
        }
    }
    // Stands for a record that is in none of the tables.
    return 0xFFFFFFFF;
}
void* LinkFromId(void* context, int kind, uint32_t id) {
    auto* book = static_cast<Workbook*>(context);
    // The id >= 2 test has to come first: id - 2 is unsigned and would wrap round to a huge number
    // for 0 and 1.
    if (kind == kSwapLinkSheet) return id >= 2 && id - 2 < book->sheets.count ? *At<MemSheet*>(&book->sheets, id - 2) : nullptr;
    if (kind == kSwapLinkName) return id < book->names.count ? &At<DefinedNameEntry>(&book->names, id)->name : nullptr;
    if (kind == kSwapLinkShared) {
        uint32_t sheet = 0, table = 0, index = 0;
        CellSwapSplitSharedId(id, &sheet, &table, &index);
        if (sheet >= book->sheets.count) return nullptr;
        MemSheet* m = *At<MemSheet*>(&book->sheets, sheet);
        return ChunkArrayAt(table == 0 ? &m->formulas : &m->secondFormulas, index);
    }
    return nullptr;
}

// Makes one empty sheet and appends it to the list. The list takes ownership only when the insert
// succeeds; on an earlier failure the sheet is freed here, since WorkbookFree reaches only listed
// sheets.
QelError AddNewSheet(Workbook* book, const WCHAR* name) {
    auto* sheet = static_cast<MemSheet*>(EngineAlloc(sizeof(MemSheet)));
    if (!sheet) return generalErrMemoryError;
    QelError err = MemSheetInit(book, sheet, 0, name, nullptr, &book->sheetCallbacks);
    if (err == kQelOk) err = MemSheetLoad(book, book->document, sheet);
    if (err == kQelOk) err = ChunkArrayInsertAt(&book->sheets, book->sheets.count, &sheet);
    if (err != kQelOk) MemSheetFree(sheet);
    return err;
}

// Fills only the tables that are still empty, so it runs after loading and leaves a file's own
// formats alone. Afterwards index 0 exists for cell formats, fonts and fills, which code using
// index 0 as the default relies on.
QelError AddDefaults(Workbook* book) {
    if (book->xfs.count == 0) {
        XfRecord xf{};
        // Cells are locked by default, and XfToInfo reads this flag directly, even though the
        // format does not claim to apply a protection of its own.
        xf.flags = kXfLocked;
        xf.vertical = kXfVerticalBottom;
        if (QelError err = ChunkArrayInsertAt(&book->xfs, 0, &xf); err != kQelOk) return err;
    }
    if (book->fonts.count == 0) {
        FontRecord font{};
        // The cast is harmless because WorkbookAddFont duplicates the face name: the table owns
        // the copy, and the literal is not handed to EngineFree.
        font.faceName = const_cast<WCHAR*>(u"Calibri");
        font.size = 11;
        font.family = 2;
        uint32_t index;
        if (QelError err = WorkbookAddFont(book, &index, &font); err != kQelOk) return err;
    }
    if (book->fills.count == 0) {
        FillRecord none{0, Rgb(255, 255, 255), Rgb(255, 255, 255)};
        FillRecord gray{17, Rgb(255, 255, 255), Rgb(255, 255, 255)};
        // Inserted directly so that the two land at exactly 0 and 1, without the duplicate search
        // of WorkbookAddFill.
        if (QelError err = ChunkArrayInsertAt(&book->fills, 0, &none); err != kQelOk) return err;
        if (QelError err = ChunkArrayInsertAt(&book->fills, 1, &gray); err != kQelOk) return err;
    }
    return kQelOk;
}

// Fills the workbook in two passes: the loader first writes the shared tables and adds bare
// sheets, then each sheet loads its cells. Nothing is undone here on failure; WorkbookCreate frees
// the whole workbook.
QelError LoadWorkbook(Workbook* book, Document* document) {
    // The loader reaches the workbook through the document's add-sheet call.
    if (!book->loader.load || !document) return generalErrUnknownError;
    // The loader stores the position of the active sheet here. It becomes a pointer only once all
    // sheets are in the list.
    uint32_t active = 0;
    WorkbookLoadContext context{&book->xfs,
                                &book->styleXfs,
                                &book->fonts,
                                &book->numberFormats,
                                &book->fills,
                                &book->names,
                                nullptr,
                                &book->namedColors,
                                &book->palette,
                                &book->paletteCapacity,
                                &book->paletteCount,
                                &active,
                                WorkbookLoaderAddSheet,
                                WorkbookLoaderSetSheetProperties,
                                WorkbookAddSharedString,
                                book->loader.load,
                                &book->date1904,
                                &book->writeProtected};
    QelError err = book->loader.load(book->loader.user, document, &context);
    if (err != kQelOk) return err;
    // WorkbookAddSharedString grows the buffer by at least 10000 units at a time, so the unused
    // tail is given back. This must happen before the sheets load, because the buffer may move and
    // pointers into it would then dangle. A later add still works: it finds the capacity used up
    // and grows it again.
    if (book->stringUsed > 0 && book->stringUsed < book->stringCapacity) {
        const EngineAllocator* alloc = &book->host.allocator;
        void* shrunk = alloc->realloc(alloc->user, book->strings, size_t(book->stringUsed) * sizeof(WCHAR));
        if (!shrunk) return generalErrMemoryError;
        book->strings = static_cast<WCHAR*>(shrunk);
        book->stringCapacity = book->stringUsed;
    }
    for (uint32_t i = 0; i < book->sheets.count; ++i)
        if ((err = MemSheetLoad(book, document, *At<MemSheet*>(&book->sheets, i))) != kQelOk) return err;
    // Also refuses a workbook without a sheet.
    if (active >= book->sheets.count) return generalErrUnknownError;
    book->activeSheet = *At<MemSheet*>(&book->sheets, active);
    return kQelOk;
}

} // namespace

// Called by the loader for each sheet of the file. The sheet starts with an empty name, which
// WorkbookLoaderSetSheetProperties can fill in, and its cells are loaded later by LoadWorkbook.
QelError WorkbookLoaderAddSheet(Document* document, void* partInfo, MemSheet** out) {
    *out = nullptr;
    // The loader knows only the document, so WorkbookCreate has to attach the workbook to it
    // before loading starts.
    Workbook* book = DocumentGetWorkbook(document);
    if (!book) return generalErrUnknownError;
    auto* sheet = static_cast<MemSheet*>(EngineAlloc(sizeof(MemSheet)));
    if (!sheet) return generalErrMemoryError;
    QelError err = MemSheetInit(book, sheet, 0, u"", partInfo, &book->sheetCallbacks);
    if (err == kQelOk) err = ChunkArrayInsertAt(&book->sheets, book->sheets.count, &sheet);
    if (err != kQelOk) {
        sheet->partInfo = nullptr; // still the loader's on failure
        MemSheetFree(sheet);
        return err;
    }
    *out = sheet;
    return kQelOk;
}

// Changes only the properties whose bits are set in which; the other arguments are then ignored.
// With the name bit set, a null name empties the sheet's name.
QelError WorkbookLoaderSetSheetProperties(MemSheet* sheet, uint32_t which, uint32_t type, const WCHAR* name,
                                          uint32_t visibility) {
    if (!sheet) return generalErrUnknownError;
    if (which & kSheetPropertyType) sheet->type = type;
    if (which & kSheetPropertyVisibility) sheet->visibility = visibility;
    if (which & kSheetPropertyName) {
        // A longer name is cut at kMemSheetNameMax units. The terminator can land at that very
        // position, so the name field needs one unit more than the limit.
        uint32_t n = 0;
        if (name)
            for (; n < kMemSheetNameMax && name[n]; ++n) sheet->name[n] = name[n];
        sheet->name[n] = 0;
    }
    return kQelOk;
}

// Makes the chain empty, with -1 as the position that no cell has. It overwrites the index pointer
// without freeing it and does not set the loaded state, which WorkbookCreate clears along with the
// rest of the workbook.
void CalcChainInit(CalcChain* chain) {
    chain->headSheet = nullptr;
    chain->headPosition = -1;
    chain->evaluated = 0;
    chain->index = nullptr;
    ChainCellListInit(&chain->scratch);
}

// Builds the workbook in an order where each step needs the one before: tables, document link,
// swap file, block store, allocator hook, then sheets. The host, loader and callbacks are copied,
// but the locale is kept as a pointer and must outlive the workbook. On failure everything is
// freed and *out stays null.
QelError WorkbookCreate(const EngineHost* host, const EngineLocale* locale, Document* document, int mode,
                        const WorkbookLoaderRecord* loader, const SheetCallbacks* callbacks, Workbook** out) {
    *out = nullptr;
    auto* book = static_cast<Workbook*>(EngineAlloc(sizeof(Workbook)));
    if (!book) return generalErrMemoryError;
    // Zeroed pointers and counts let WorkbookFree run at whatever step creation stops, and mark
    // absent loader functions as null.
    std::memset(book, 0, sizeof *book);
    book->host = *host;
    if (loader) book->loader = *loader;
    // A limit of 0, whether from the loader or because there is none, means the workbook's own
    // maximum.
    if (!book->loader.maxColumns) book->loader.maxColumns = kWorkbookMaxColumns;
    if (!book->loader.maxRows) book->loader.maxRows = kWorkbookMaxRows;
    if (callbacks) book->sheetCallbacks = *callbacks;
    book->locale = locale;
    // The tables keep this address, which lies inside the workbook itself. A Workbook must
    // therefore not be moved or copied as plain memory once its tables are set up.
    const EngineAllocator* alloc = &book->host.allocator;
    InitTable(&book->sheets, alloc, sizeof(MemSheet*), 10);
    InitTable(&book->stringOffsets, alloc, sizeof(uint32_t), 50);
    InitTable(&book->xfs, alloc, sizeof(XfRecord), 10);
    InitTable(&book->styleXfs, alloc, sizeof(XfRecord), 10);
    InitTable(&book->fonts, alloc, sizeof(FontRecord), 10);
    InitTable(&book->numberFormats, alloc, sizeof(CustomNumberFormat), 10);
    InitTable(&book->fills, alloc, sizeof(FillRecord), 10);
    InitTable(&book->names, alloc, sizeof(DefinedNameEntry), 10);
    InitTable(&book->namedColors, alloc, sizeof(NamedColor), 10);
    CalcChainInit(&book->calcChain);
    if (document) DocumentSetWorkbook(document, book);

    CellSwapLinks links{book, LinkToId, LinkFromId};
    QelError err = CellSwapCreate(&book->host.swapFile, &links, &book->swap);
    if (err == kQelOk) err = CellBlockStoreCreate(&book->host, book->swap, &book->store);
    if (err == kQelOk) {
        // The hook's context is the store, so it can be installed only once the store exists, and
        // WorkbookFree takes it out before destroying the store. It goes in before the first sheet
        // is made.
        book->allocHook = EngineAllocHook{book->store, HookAlloc, HookRealloc};
        SheetAppSetAllocator(&book->allocHook);
    }
    if (err == kQelOk && mode == kWorkbookNew) {
        for (int i = 0; i < 3 && err == kQelOk; ++i) {
            // Without a locale the sheets are created with a null name, and MemSheetInit is left
            // to deal with that.
            const WCHAR* name = locale ? locale->initialSheetNames[i] : nullptr;
            err = AddNewSheet(book, name);
        }
        if (err == kQelOk) book->activeSheet = *At<MemSheet*>(&book->sheets, 0);
    } else if (err == kQelOk) {
        err = LoadWorkbook(book, document);
    }
    if (err == kQelOk) err = AddDefaults(book);
    if (err != kQelOk) {
        // Clears only the local pointer. The caller sees the null that was put into *out at the
        // start.
        WorkbookFree(&book);
        return err;
    }
    if (document) DocumentSetWorkbook(document, book); // a failed sheet load may have detached it
    // Loaded formulas are chained; the results the file stored are shown as they are, and only a
    // formula without one is computed. A workbook whose loader listed cells it could not evaluate
    // keeps the results it was given.
    if (document && book->circularCount == 0) {
        // With every result stored, the chain waits until an edit or a recalculation needs it.
        const bool stored = book->store->formulasWithoutResult == 0 && book->calcChain.loaded == kChainLoadSettled;
        err = stored ? CalcChainDefer(document) : CalcChainBuildLinks(document);
        if (err == kQelOk && !stored)
            err = CalcChainRecalcUnstored(document, locale);
        if (err != kQelOk) {
            DocumentSetWorkbook(document, nullptr);
            WorkbookFree(&book);
            return err;
        }
    }
    *out = book;
    return kQelOk;
}

// Frees the workbook and sets the caller's pointer to null; a null workbook is ignored. It also
// serves as the cleanup for a creation that stopped halfway, so it must cope with tables that are
// still empty.
void WorkbookFree(Workbook** pbook) {
    Workbook* book = *pbook;
    if (!book) return;
    const EngineAllocator* alloc = &book->host.allocator;
    // Sheets go first, while the block store, the allocator hook and the shared strings they may
    // refer to still exist.
    for (uint32_t i = 0; i < book->sheets.count; ++i) MemSheetFree(*At<MemSheet*>(&book->sheets, i));
    ChunkArrayFree(&book->sheets);
    if (book->strings) alloc->free(alloc->user, book->strings);
    ChunkArrayFree(&book->stringOffsets);
    ChunkArrayFree(&book->xfs);
    ChunkArrayFree(&book->styleXfs);
    // The table frees only its own elements, so text that an element owns must be released before
    // it. The same holds for number formats, defined names and named colours below.
    for (uint32_t i = 0; i < book->fonts.count; ++i) EngineFree(At<FontRecord>(&book->fonts, i)->faceName);
    ChunkArrayFree(&book->fonts);
    for (uint32_t i = 0; i < book->numberFormats.count; ++i)
        EngineFree(At<CustomNumberFormat>(&book->numberFormats, i)->code);
    ChunkArrayFree(&book->numberFormats);
    ChunkArrayFree(&book->fills);
    for (uint32_t i = 0; i < book->names.count; ++i) {
        auto* e = At<DefinedNameEntry>(&book->names, i);
        EngineFree(e->name.text);
        FormulaFree(&e->name.formula, true);
    }
    ChunkArrayFree(&book->names);
    ChainCellListFree(&book->calcChain.scratch);
    CalcChainFreeIndex(&book->calcChain);
    for (uint32_t i = 0; i < book->namedColors.count; ++i) EngineFree(At<NamedColor>(&book->namedColors, i)->name);
    ChunkArrayFree(&book->namedColors);
    EngineFree(book->palette);
    EngineFree(book->circular);
    // The order matters: the hook points at the store, and the store was created on top of the
    // swap file, so each is taken down before what it depends on.
    SheetAppSetAllocator(nullptr);
    CellBlockStoreDestroy(&book->store);
    CellSwapDestroy(&book->swap);
    if (book->document && DocumentGetWorkbook(book->document) == book) DocumentSetWorkbook(book->document, nullptr);
    // Has to be last, because the allocator that the tables and the string buffer were freed with
    // is a member of the workbook.
    EngineFree(book);
    *pbook = nullptr;
}

// Hands saving to the loader record, with the arguments passed through untouched. A workbook whose
// loader has no save function reports an invalid parameter.
QelError WorkbookSave(Workbook* book, void* arguments) {
    if (!book->loader.save) return generalErrInvalidParameter;
    return book->loader.save(book->loader.user, book->document, arguments);
}
uint8_t WorkbookGetDate1904(const Workbook* book) { return book->date1904; }
uint8_t WorkbookIsWriteProtected(const Workbook* book) { return book->writeProtected; }
uint32_t WorkbookGetFirstSheetTab(const Workbook* book) { return book->firstSheetTab; }
CalcChain* WorkbookGetCalcChain(Workbook* book) { return &book->calcChain; }

uint32_t WorkbookGetSheetCount(const Workbook* book) { return book->sheets.count; }

MemSheet* WorkbookGetSheet(const Workbook* book, uint32_t index) {
    return index < book->sheets.count ? *At<MemSheet*>(&book->sheets, index) : nullptr;
}

// Searches the list of the sheet's own workbook. A null sheet gives -1; a sheet that is not in the
// list gives the sheet count, so a caller should test the result against that too.
int32_t WorkbookGetSheetIndex(const MemSheet* sheet) {
    if (!sheet) return -1;
    const Workbook* book = sheet->book;
    uint32_t i = 0;
    for (; i < book->sheets.count; ++i)
        if (*At<MemSheet*>(&book->sheets, i) == sheet) break;
    return int32_t(i);
}

// Finds a sheet by its exact name, case included. A negative length means the name is
// null-terminated; otherwise only that many units count, so a name can be picked out of a longer
// text: "Sheet10" with length 6 finds "Sheet1".
MemSheet* WorkbookFindSheet(const Workbook* book, const WCHAR* name, int32_t length) {
    if (!name) return nullptr;
    const uint32_t n = length < 0 ? WStrLen(name) : uint32_t(length);
    for (uint32_t i = 0; i < book->sheets.count; ++i) {
        MemSheet* s = *At<MemSheet*>(&book->sheets, i);
        // Lengths are compared first, so a sheet whose name merely starts with the wanted one does
        // not match, and memcmp stays inside both texts.
        if (WStrLen(s->name) == n && std::memcmp(s->name, name, n * sizeof(WCHAR)) == 0) return s;
    }
    return nullptr;
}

int32_t WorkbookFindSheetIndex(const Workbook* book, const WCHAR* name, int32_t length) {
    MemSheet* s = WorkbookFindSheet(book, name, length);
    return s ? WorkbookGetSheetIndex(s) : -1;
}

MemSheet* WorkbookGetActiveSheet(const Workbook* book) { return book->activeSheet; }

// Moves the selected bit from the old active sheet to the new one; other sheets keep theirs.
// Passing null leaves no active sheet. Clearing before setting makes it work when both are the
// same sheet.
QelError WorkbookSetActiveSheet(Workbook* book, MemSheet* sheet) {
    if (book->activeSheet)
        MemSheetSetWindowOptions(book->activeSheet, MemSheetGetWindowOptions(book->activeSheet) & ~kWindowSelected);
    book->activeSheet = sheet;
    if (sheet) MemSheetSetWindowOptions(sheet, MemSheetGetWindowOptions(sheet) | kWindowSelected);
    return kQelOk;
}

// Appends a text to one buffer shared by all strings and records where it starts; its index is the
// number of strings added before it. Equal texts are not merged, since a file refers to its
// strings by position. Growing may move the buffer, so pointers from WorkbookGetSharedString do
// not survive an add.
QelError WorkbookAddSharedString(Workbook* book, int kind, const char* utf8) {
    if (kind != 0 || !utf8) return generalErrUnknownError;
    const size_t bytes = std::strlen(utf8);
    // Keeps the used length plus the text and its terminator within 31 bits, so the 32-bit sums
    // below cannot overflow.
    if (bytes >= 0x7FFFFFFF - size_t(book->stringUsed)) return generalErrMemoryError;
    const uint32_t n = uint32_t(bytes) + 1; // a UTF-8 text never decodes to more units than bytes
    // Grows by 10000 units, or by the text's own size if larger, to keep reallocations rare. With
    // a capacity of 10000 and 9990 used, a text of 9 bytes needs 10 units, reaches the limit and
    // raises the capacity to 20000.
    if (book->stringUsed + n >= book->stringCapacity) {
        const uint32_t grow = n > 10000 ? n : 10000;
        const uint64_t capacity = uint64_t(book->stringCapacity) + grow;
        if (capacity > 0x7FFFFFFF) return generalErrMemoryError;
        const EngineAllocator* alloc = &book->host.allocator;
        void* block = book->strings ? alloc->realloc(alloc->user, book->strings, size_t(capacity) * sizeof(WCHAR))
                                    : alloc->alloc(alloc->user, size_t(capacity) * sizeof(WCHAR));
        if (!block) return generalErrMemoryError;
        book->strings = static_cast<WCHAR*>(block);
        book->stringCapacity = uint32_t(capacity);
    }
    WCHAR* dst = book->strings + book->stringUsed;
    Utf8ToWStr(dst, book->stringCapacity - book->stringUsed, utf8);
    const uint32_t offset = book->stringUsed;
    // The used length has not moved yet, so if this insert fails the decoded text is simply
    // overwritten by the next add.
    if (QelError err = ChunkArrayInsertAt(&book->stringOffsets, book->stringOffsets.count, &offset); err != kQelOk)
        return err;
    uint32_t length = WStrLen(dst);
    if (length > kMaxCellTextLength) {
        length = kMaxCellTextLength;
        dst[length] = 0;
    }
    // Advances by the decoded length, not by the byte estimate: a two-byte character that decodes
    // to one unit reserves 3 units but uses 2. The next string starts right after the terminator,
    // over the tail of a text that was cut.
    book->stringUsed += length + 1;
    return kQelOk;
}

// Returns a pointer into the shared buffer, not a copy. The caller must not free it, and it holds
// only until the buffer is next reallocated.
QelError WorkbookGetSharedString(const Workbook* book, uint32_t index, const WCHAR** out) {
    *out = nullptr;
    if (index >= book->stringOffsets.count) return generalErrUnknownError;
    const uint32_t offset = *At<uint32_t>(&book->stringOffsets, index);
    if (offset >= book->stringUsed) return generalErrUnknownError;
    *out = book->strings + offset;
    return kQelOk;
}

// Tests the address, not the content: an equal text stored elsewhere gives false. It tells whether
// a pointer belongs to the shared buffer and so must not be freed on its own.
bool WorkbookIsSharedString(const Workbook* book, const WCHAR* text) {
    return book && book->strings && text >= book->strings && text < book->strings + book->stringUsed;
}

uint32_t WorkbookGetSharedStringCount(const Workbook* book) { return book->stringOffsets.count; }

// Returns the id of a format code, reusing a custom or built-in format with the same text before
// adding a new one.
QelError WorkbookAddNumberFormat(Workbook* book, uint32_t* outId, const WCHAR* code) {
    // Custom ids start at 164. The loop raises this past the highest id in use, so with 164 and
    // 170 taken the next is 171, and gaps are not filled.
    uint32_t next = 164;
    for (uint32_t i = 0; i < book->numberFormats.count; ++i) {
        auto* f = At<CustomNumberFormat>(&book->numberFormats, i);
        if (f->id + 1 > next) next = f->id + 1;
        if (WStrCompare(f->code, code) == 0) {
            *outId = f->id;
            return kQelOk;
        }
    }
    for (int id = 0; id < kNumberFormatBuiltinCount; ++id) {
        // Compared without a locale, so the code given is matched against the neutral form of the
        // built-in formats.
        const WCHAR* builtin = NumberFormatGetBuiltinCode(id, nullptr);
        if (builtin && WStrCompare(builtin, code) == 0) {
            *outId = uint32_t(id);
            return kQelOk;
        }
    }
    CustomNumberFormat f{next, WStrDup(code)};
    if (!f.code) return generalErrMemoryError;
    if (ChunkArrayInsertAt(&book->numberFormats, book->numberFormats.count, &f) != kQelOk) {
        EngineFree(f.code);
        return generalErrMemoryError;
    }
    *outId = next;
    return kQelOk;
}

// The custom table comes first, so a format the workbook defines under a built-in id replaces the
// built-in one. The locale affects only built-in codes. An unknown id gives null, and the text
// returned must not be freed by the caller.
const WCHAR* WorkbookGetNumberFormatCode(const Workbook* book, uint32_t id, const EngineLocale* locale) {
    for (uint32_t i = 0; i < book->numberFormats.count; ++i) {
        auto* f = At<CustomNumberFormat>(&book->numberFormats, i);
        if (f->id == id) return f->code;
    }
    return id < uint32_t(kNumberFormatBuiltinCount) ? NumberFormatGetBuiltinCode(int(id), locale) : nullptr;
}

bool ColorEqualsRgb(CellColor a, CellColor b) {
    return a.bytes[1] == b.bytes[1] && a.bytes[2] == b.bytes[2] && a.bytes[3] == b.bytes[3];
}

// Returns the index of an equal font or appends a copy with its own face name. Only the flag bits
// in styleBits take part in the comparison, colours are compared without alpha, and a missing face
// name equals an empty one.
QelError WorkbookAddFont(Workbook* book, uint32_t* outIndex, const FontRecord* font) {
    const uint8_t styleBits = 0x01 | 0x08 | kFontSizeUnstated;
    for (uint32_t i = 0; i < book->fonts.count; ++i) {
        auto* f = At<FontRecord>(&book->fonts, i);
        if ((f->flags & styleBits) == (font->flags & styleBits) && f->underline == font->underline &&
            f->size == font->size && f->family == font->family && ColorEqualsRgb(f->color, font->color) &&
            WStrCompare(f->faceName ? f->faceName : u"", font->faceName ? font->faceName : u"") == 0) {
            *outIndex = i;
            return kQelOk;
        }
    }
    FontRecord copy = *font;
    // Cleared before duplicating, so that the copy does not share the caller's text, which the
    // table would later free.
    copy.faceName = nullptr;
    if (font->faceName && !(copy.faceName = WStrDup(font->faceName))) return generalErrMemoryError;
    if (QelError err = ChunkArrayInsertAt(&book->fonts, book->fonts.count, &copy); err != kQelOk) {
        EngineFree(copy.faceName);
        return err;
    }
    *outIndex = book->fonts.count - 1;
    return kQelOk;
}

QelError WorkbookAddFill(Workbook* book, uint32_t* outIndex, const FillRecord* fill) {
    for (uint32_t i = 0; i < book->fills.count; ++i) {
        auto* f = At<FillRecord>(&book->fills, i);
        if (f->pattern == 1 && ColorEqualsRgb(f->foreground, fill->foreground) &&
            ColorEqualsRgb(f->background, fill->background)) {
            *outIndex = i;
            return kQelOk;
        }
    }
    if (QelError err = ChunkArrayInsertAt(&book->fills, book->fills.count, fill); err != kQelOk) return err;
    *outIndex = book->fills.count - 1;
    return kQelOk;
}

// Packs a file format into the small record the engine passes around. The alignment byte holds the
// horizontal value in bits 0 to 2, the first alignment option in bit 3 and the vertical value from
// bit 4: horizontal 2, vertical 1 and the option set give 0x1A.
void XfToInfo(const XfRecord* xf, XfInfo* out) {
    *out = XfInfo{};
    if (xf->flags & kXfApplyFont) out->fontIndex = uint16_t(xf->fontIndex);
    if (xf->flags2 & kXfApplyNumberFormat) out->numberFormatId = uint16_t(xf->numberFormatId);
    out->rotation = uint8_t(xf->rotation);
    // The engine tests a cell's protection by these flags whether or not the format applies its own
    // protection (a file's format without a protection element is locked), so the shared record
    // carries them as they act.
    if (xf->flags & kXfLocked)
        out->flags |= 0x0001;
    if (xf->flags & kXfHidden)
        out->flags |= 0x0002;
    if (xf->flags & kXfQuotePrefix) out->flags |= 0x0008;
    // Without an alignment of its own a cell sits at the bottom, the default of both formats.
    out->alignment = uint8_t(kXfVerticalBottom << 4);
    if (xf->flags & kXfApplyAlignment) {
        uint8_t a = uint8_t(xf->horizontal & 7);
        if (xf->vertical <= 4)
            a |= uint8_t(xf->vertical << 4);
        if (xf->alignOptions & 1) a |= 0x08;
        out->alignment = a;
    }
}

// The reverse of XfToInfo. Index 0 for font or number format is taken as the default and leaves
// the apply flag off. Fill, border and the other fields that an XfInfo does not carry keep the
// record's initial values.
void XfFromInfo(const XfInfo* info, XfRecord* out) {
    *out = XfRecord{};
    if (info->numberFormatId) {
        out->numberFormatId = info->numberFormatId;
        out->flags2 |= kXfApplyNumberFormat;
    }
    if (info->fontIndex) {
        out->fontIndex = info->fontIndex;
        out->flags |= kXfApplyFont;
    }
    out->rotation = info->rotation;
    // The record always states the protection: an unlocked format made without the flag would be
    // read back locked from the saved file, the default of a format without a protection element.
    out->flags |= kXfApplyProtection;
    if (info->flags & 0x0001)
        out->flags |= kXfLocked;
    if (info->flags & 0x0002)
        out->flags |= kXfHidden;
    if (info->flags & 0x0008) out->flags |= kXfQuotePrefix;
    out->flags |= kXfApplyAlignment;
    out->horizontal = info->alignment & 7;
    out->vertical = (info->alignment >> 4) & 7;
    // Three bits can hold up to 7, but the largest vertical value used here is 4, so higher ones
    // are brought down to it.
    if (out->vertical > 4) out->vertical = 4;
    if (info->alignment & 0x08) out->alignOptions |= 1;
}

// Decides whether WorkbookAddXf may reuse a format. All of flags is compared, so a format that
// states a property differs from one that only has the same value by default; of flags2 only the
// number format bit counts.
bool XfEquals(const XfRecord* a, const XfRecord* b) {
    return a->numberFormatId == b->numberFormatId && a->fontIndex == b->fontIndex &&
           a->fillIndex == b->fillIndex && a->borderIndex == b->borderIndex &&
           a->horizontal == b->horizontal && a->vertical == b->vertical &&
           // A bottom the file stated is written back as stated: such a format is not one left to the
           // default.
           (a->alignOptions & kXfVerticalStated) == (b->alignOptions & kXfVerticalStated) &&
           a->indent == b->indent && a->flags == b->flags &&
           // Wrap, justify last line and shrink to fit, and the text's direction, are part of how the
           // cell looks: a format differing only there is another format.
           (a->alignOptions & kXfAlignOptionsShown) == (b->alignOptions & kXfAlignOptionsShown) &&
           a->rotation == b->rotation && a->relativeIndent == b->relativeIndent &&
           a->readingOrder == b->readingOrder &&
           (a->flags2 & kXfApplyNumberFormat) == (b->flags2 & kXfApplyNumberFormat);
}

// Completes a cell format with properties of its parent style. A property is taken only if the
// style applies it and the format does not, so the format's own choices win.
void XfInheritStyle(XfRecord* xf, const XfRecord* style) {
    auto take = [&](uint8_t flag) { return !(xf->flags & flag) && (style->flags & flag); };
    if (take(kXfApplyFont)) {
        xf->flags |= kXfApplyFont;
        xf->fontIndex = style->fontIndex;
    }
    if (take(kXfApplyFill)) {
        xf->flags |= kXfApplyFill;
        xf->fillIndex = style->fillIndex;
    }
    if (take(kXfApplyProtection)) {
        // Both protection bits are replaced, not merged. A format that is locked merely by default
        // becomes unlocked under a style that applies an unlocked protection.
        xf->flags = uint8_t((xf->flags & ~(kXfLocked | kXfHidden)) | (style->flags & (kXfLocked | kXfHidden)) |
                            kXfApplyProtection);
    }
    if (take(kXfApplyAlignment)) {
        xf->flags |= kXfApplyAlignment;
        xf->horizontal = style->horizontal;
    }
    if (take(kXfApplyBorder)) {
        xf->flags |= kXfApplyBorder;
        xf->borderIndex = style->borderIndex;
    }
    if (!(xf->flags2 & kXfApplyNumberFormat) && (style->flags2 & kXfApplyNumberFormat)) {
        xf->flags2 |= kXfApplyNumberFormat;
        xf->numberFormatId = style->numberFormatId;
    }
}

QelError WorkbookAddXf(Workbook* book, const XfInfo* info, uint32_t* outIndex) {
    XfRecord xf;
    XfFromInfo(info, &xf);
    for (uint32_t i = 0; i < book->xfs.count; ++i)
        if (XfEquals(At<XfRecord>(&book->xfs, i), &xf)) {
            *outIndex = i;
            return kQelOk;
        }
    if (QelError err = ChunkArrayInsertAt(&book->xfs, book->xfs.count, &xf); err != kQelOk) return err;
    *outIndex = book->xfs.count - 1;
    return kQelOk;
}

// Gives the format code, alignment and flags needed to show a cell. The code is borrowed from the
// format tables and is not to be freed.
QelError WorkbookGetXfDisplayInfo(const Workbook* book, uint32_t index, XfDisplayInfo* out,
                                  const EngineLocale* locale) {
    if (index >= book->xfs.count) return generalErrUnknownError;
    const XfRecord* xf = At<XfRecord>(&book->xfs, index);
    const WCHAR* code = WorkbookGetNumberFormatCode(book, xf->numberFormatId, locale);
    // An id without a code falls back to format 0 and then to a fixed text, so the caller gets a
    // usable code in each case.
    if (!code) code = WorkbookGetNumberFormatCode(book, 0, locale);
    if (!code) code = u"General";
    XfInfo info;
    XfToInfo(xf, &info);
    *out = XfDisplayInfo{code, info.alignment, info.flags};
    return kQelOk;
}

// Gives the effective format of a cell, including what it inherits. The kDefaultCellXf marker
// means the cell has no format of its own, so its column's is used.
QelError WorkbookGetXfInfo(const MemSheet* sheet, uint32_t index, uint32_t column, XfInfo* out) {
    const Workbook* book = sheet->book;
    if (index == kDefaultCellXf) {
        ColumnRecord c;
        MemSheetGetColumnInfo(sheet, column, &c);
        index = c.xf; // 0, the workbook's first format, for a column without a record
    }
    if (index >= book->xfs.count) return generalErrUnknownError;
    // Works on a copy: the inherited values must not be written back into the table, where they
    // would look like the format's own. A parent index outside the style table means there is
    // nothing to inherit.
    XfRecord xf = *At<XfRecord>(&book->xfs, index);
    if (xf.parentStyle < book->styleXfs.count) XfInheritStyle(&xf, At<XfRecord>(&book->styleXfs, xf.parentStyle));
    XfToInfo(&xf, out);
    return kQelOk;
}

// Weighted distance between colours, with green counting most. The red of the first colour picks
// the weights: a red difference of 10 alone gives about 17.3 if that red is 200, but about 14.1 if
// it is 100. The function is therefore not symmetric, and a search must keep the wanted colour
// first.
double ColorDistance(CellColor a, CellColor b) {
    const double dr = double(a.bytes[1]) - b.bytes[1], dg = double(a.bytes[2]) - b.bytes[2],
                 db = double(a.bytes[3]) - b.bytes[3];
    if (a.bytes[1] >= 128) return std::sqrt(3 * dr * dr + 4 * dg * dg + 2 * db * db);
    return std::sqrt(2 * dr * dr + 4 * dg * dg + 3 * db * db);
}

// Looks for an exact match in the workbook's palette, then the base colours, then the default
// palette, and otherwise settles for the nearest default colour. Pure red gives 2 rather than 10
// without a custom palette, as the base colours are tried first.
uint32_t WorkbookFindPaletteIndex(const Workbook* book, CellColor color) {
    for (uint32_t i = 0; i < book->paletteCount; ++i)
        if (ColorEqualsRgb(book->palette[i], color)) return i;
    for (uint32_t i = 0; i < 8; ++i)
        if (ColorEqualsRgb(kBaseColors[i], color)) return i;
    for (uint32_t i = 0; i < 56; ++i)
        if (ColorEqualsRgb(kDefaultPalette[i], color)) return i + 8;
    uint32_t best = 8;
    double bestDistance = ColorDistance(color, kDefaultPalette[0]);
    // Index 8 is already the best so far, so the search starts at 9. The strict comparison keeps
    // the lowest index when distances are equal.
    for (uint32_t i = 9; i < 64; ++i) {
        const double d = ColorDistance(color, kDefaultPalette[i - 8]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Indexes 64 and 65 are fixed to black and white and are tested first, so even a custom palette
// cannot change them. A custom palette replaces the whole built-in range: an index past its end
// gives an empty colour, not the default one.
void PaletteColorAt(const CellColor* palette, uint32_t paletteCount, uint32_t index, CellColor* out) {
    if (index == 64) *out = Rgb(0, 0, 0);
    else if (index == 65) *out = CellColor{{255, 255, 255, 255}};
    else if (paletteCount == 0) {
        if (index < 8) *out = kBaseColors[index];
        else if (index < 64) *out = kDefaultPalette[index - 8];
        else *out = CellColor{};
    } else {
        *out = index < paletteCount ? palette[index] : CellColor{};
    }
}

void WorkbookGetPaletteColor(const Workbook* book, uint32_t index, CellColor* out) {
    PaletteColorAt(book->palette, book->paletteCount, index, out);
}

// The two results count differently: entry 0 of a custom palette is index 0, while entry 0 of the
// built-in one is index 8, as the base colours are not part of it. The array stays owned by the
// workbook or is static.
const CellColor* WorkbookGetPalette(const Workbook* book, uint32_t* count) {
    if (book->paletteCount) {
        *count = book->paletteCount;
        return book->palette;
    }
    *count = 56;
    return kDefaultPalette;
}

// A colour the workbook defines wins over the built-in one of the same name. Case matters, and an
// unknown name gives black, so a caller cannot tell it from a real black.
void WorkbookFindNamedColor(CellColor* out, const Workbook* book, const char* name) {
    for (uint32_t i = 0; i < book->namedColors.count; ++i) {
        auto* c = At<NamedColor>(&book->namedColors, i);
        if (c->name && std::strcmp(c->name, name) == 0) {
            *out = c->color;
            return;
        }
    }
    for (const auto& c : kNamedColors)
        if (std::strcmp(c.name, name) == 0) {
            *out = c.color;
            return;
        }
    *out = Rgb(0, 0, 0);
}

// Indexes count from 1, and 0 means no name: index 1 is table entry 0. An entry that is not in use
// gives null but keeps its position, so the indexes of the others hold.
DefinedName* WorkbookGetName(const Workbook* book, uint32_t index) {
    if (index == 0 || index > book->names.count) return nullptr;
    auto* e = At<DefinedNameEntry>(&book->names, index - 1);
    return e->inUse ? &e->name : nullptr;
}

// Ignores case and skips unused entries. The index it reports is the one WorkbookGetName takes;
// when nothing is found, *outIndex is left as it was.
DefinedName* WorkbookFindName(const Workbook* book, const WCHAR* name, uint32_t* outIndex) {
    for (uint32_t i = 0; i < book->names.count; ++i) {
        auto* e = At<DefinedNameEntry>(&book->names, i);
        if (e->inUse && e->name.text && WStrCompareNoCase(e->name.text, name) == 0) {
            if (outIndex) *outIndex = i + 1;
            return &e->name;
        }
    }
    return nullptr;
}

// Appends a copy to the list, making room for ten more when it is full. If that fails, the stored
// pointer, count and capacity are unchanged. The list may move, so pointers from
// WorkbookGetCircularCells do not outlast an add.
QelError WorkbookAddCircularCell(Workbook* book, const CircularCell* cell) {
    if (book->circularCount == book->circularCapacity) {
        const uint32_t capacity = book->circularCapacity + 10;
        auto* block = static_cast<CircularCell*>(EngineRealloc(book->circular, size_t(capacity) * sizeof(CircularCell)));
        if (!block) return generalErrMemoryError;
        book->circular = block;
        book->circularCapacity = capacity;
    }
    book->circular[book->circularCount++] = *cell;
    return kQelOk;
}

// These hand out the live tables, not copies. Adding through them skips the duplicate search of
// the WorkbookAdd functions, and text placed in an element must come from the engine's allocator,
// because WorkbookFree releases it with EngineFree.
ChunkArray* WorkbookGetNumberFormats(Workbook* book) { return &book->numberFormats; }
ChunkArray* WorkbookGetFonts(Workbook* book) { return &book->fonts; }
ChunkArray* WorkbookGetFills(Workbook* book) { return &book->fills; }
ChunkArray* WorkbookGetXfs(Workbook* book) { return &book->xfs; }
ChunkArray* WorkbookGetNames(Workbook* book) { return &book->names; }

// Either output may be null if it is not wanted. The buffer address is only a snapshot that goes
// stale when the strings grow, while the offsets pointer stays valid as long as the workbook.
void WorkbookGetSharedStrings(Workbook* book, const WCHAR** buffer, ChunkArray** offsets) {
    if (buffer) *buffer = book->strings;
    if (offsets) *offsets = &book->stringOffsets;
}

// Settles a chain whose building WorkbookCreate put off before reading the count, so this question
// can trigger that work. Without a document there is no chain to settle, and the count is taken as
// it is.
bool WorkbookHasCircularCells(Workbook* book) {
    // A build that fails leaves the chain broken: its operations say so, and no edit goes ahead.
    if (book->document && CalcChainSettle(book->document) != kQelOk) return true;
    return book->circularCount > 0;
}

// Reports the list as it stands, without settling the chain first as WorkbookHasCircularCells
// does. The list remains the workbook's, and the count must be checked before reading it.
const CircularCell* WorkbookGetCircularCells(const Workbook* book, uint32_t* count) {
    *count = book->circularCount;
    return book->circular;
}
