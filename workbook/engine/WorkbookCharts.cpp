// Chart sheets and chart changes of the in-memory workbook.
#include "workbook/engine/WorkbookCharts.h"

#include <cstring>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/WorkbookStructure.h"

namespace {

QelError WorkbookChartThemeColor(void* user, const char* name, ChartColor* out) {
    return DocumentGetThemeColor(static_cast<const Document*>(user), name, out);
}

bool ChartSheetNameTaken(const Workbook* book, const MemSheet* self, const WCHAR* name) {
    for (uint32_t i = 0; i < book->sheets.count; ++i) {
        const MemSheet* other = WorkbookGetSheet(book, i);
        if (other != self && WStrCompareNoCase(other->name, name) == 0)
            return true;
    }
    return false;
}

// The sheet takes the chart title as its name: the characters a sheet name cannot hold are dropped,
// the rest cut to 31 and numbered when another sheet has it. When nothing usable is left the sheet
// keeps the name it has, so that naming never fails a chart that was made.
void ChartSheetTakeTitle(MemSheet* sheet, const WCHAR* title) {
    if (!title)
        return;
    WCHAR stem[kMemSheetNameMax + 1];
    uint32_t n = 0;
    for (const WCHAR* p = title; *p && n < kMemSheetNameMax; ++p) {
        const WCHAR c = *p;
        if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u'?' || c == u'[' || c == u'\\' ||
            c == u']')
            continue;
        if (c == u'\'' && n == 0)
            continue; // no leading apostrophe
        stem[n++] = c;
    }
    while (n > 0 && (stem[n - 1] == u'\'' || stem[n - 1] == u' '))
        --n; // nor a trailing one
    stem[n] = 0;
    if (n == 0 || SheetNameValidate(stem, int32_t(n), nullptr) != kQelOk)
        return;
    WCHAR candidate[kMemSheetNameMax + 1];
    WStrCopy(candidate, stem);
    for (uint32_t number = 1; ChartSheetNameTaken(sheet->book, sheet, candidate); ++number) {
        WCHAR digits[12];
        const uint32_t count = WStrFromUInt(digits, number);
        const uint32_t keep = n + count <= kMemSheetNameMax ? n : kMemSheetNameMax - count;
        std::memcpy(candidate, stem, keep * sizeof(WCHAR));
        std::memcpy(candidate + keep, digits, (count + 1) * sizeof(WCHAR));
        if (number > 100000)
            return; // never: the workbook cannot hold that many sheets
    }
    WStrCopy(sheet->name, candidate);
}

// A number no other chart of the workbook has.
uint32_t WorkbookNextChartNumber(const Workbook* book) {
    uint32_t next = 1;
    for (uint32_t s = 0; s < book->sheets.count; ++s) {
        const MemSheet* sheet = WorkbookGetSheet(book, s);
        for (uint32_t i = 0; i < sheet->charts.count; ++i) {
            const auto* entry = static_cast<const SheetChartEntry*>(ChunkArrayAt(&sheet->charts, i));
            if (entry->number >= next)
                next = entry->number + 1;
        }
    }
    return next;
}

// Takes a sheet that was just appended out of the workbook again; it holds nothing anything refers to.
void WorkbookDropNewSheet(Workbook* book, MemSheet* sheet) {
    const int32_t at = WorkbookGetSheetIndex(sheet);
    if (at < 0 || uint32_t(at) >= book->sheets.count)
        return;
    ChunkArrayRemoveAt(&book->sheets, uint32_t(at));
    if (book->firstSheetTab >= book->sheets.count && book->firstSheetTab > 0)
        --book->firstSheetTab;
    if (book->activeSheet == sheet)
        book->activeSheet = nullptr;
    MemSheetFree(sheet);
}

} // namespace

ChartThemeLookup WorkbookChartThemeLookup(Document* document) {
    return ChartThemeLookup{WorkbookChartThemeColor, document};
}

QelError WorkbookLoadAllCharts(Document* document) {
    Workbook* book = DocumentGetWorkbook(document);
    if (!book)
        return kQelOk;
    for (uint32_t s = 0; s < book->sheets.count; ++s) {
        MemSheet* sheet = WorkbookGetSheet(book, s);
        for (uint32_t i = 0; i < sheet->charts.count; ++i) {
            ChartModel* model = nullptr;
            auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, i));
            if (QelError e = MemSheetLoadChart(sheet, entry, &model); e != kQelOk)
                return e;
        }
    }
    return kQelOk;
}

QelError MemSheetCreateChart(Document* document, MemSheet* sheet, const ChartSpec* spec,
                             const EngineLocale*) {
    if (!sheet || !spec || !sheet->book)
        return generalErrInvalidParameter;
    if (sheet->charts.count > 0)
        return generalErrUnknownError;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(document);
    Sheet* dataSheet = spec->first.sheet ? static_cast<Sheet*>(spec->first.sheet) : SheetFromMemSheet(sheet);
    SheetChartEntry entry{};
    QelError e = ChartCreateFromSpec(document, dataSheet, spec, &sheet->host, &entry.model, &theme);
    if (e != kQelOk)
        return e;
    entry.changeState = kChartCreated;
    if (spec->title && !(entry.title.text = WStrDup(spec->title)))
        e = generalErrMemoryError;
    if (e == kQelOk) {
        auto created = reinterpret_cast<MemSheetChartCreatedFunction>(
            sheet->callbacks.words[kSheetCallbackChartCreated]);
        if (created)
            e = created(sheet->callbacks.words[0], &entry);
        else
            entry.number = WorkbookNextChartNumber(sheet->book);
    }
    if (e == kQelOk)
        e = ChunkArrayInsertAt(&sheet->charts, sheet->charts.count, &entry);
    if (e != kQelOk) {
        SheetChartEntryFree(&entry);
        return e;
    }
    ChartSheetTakeTitle(sheet, spec->title);
    return kQelOk;
}

QelError WorkbookAddChartSheet(Document* document, const ChartSpec* spec, const EngineLocale* locale) {
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !spec)
        return generalErrInvalidParameter;
    MemSheet* sheet = nullptr;
    if (QelError e = WorkbookInsertSheet(document, nullptr, &sheet, 2, locale); e != kQelOk)
        return e;
    if (QelError e = MemSheetCreateChart(document, sheet, spec, locale); e != kQelOk) {
        WorkbookDropNewSheet(book, sheet);
        return e;
    }
    return WorkbookSetActiveSheet(book, sheet);
}

QelError WorkbookUpdateChart(Document* document, const ChartSpec* spec, int32_t index) {
    Workbook* book = DocumentGetWorkbook(document);
    if (!book || !spec)
        return generalErrInvalidParameter;
    MemSheet* sheet = WorkbookGetActiveSheet(book);
    SheetChartEntry* entry = sheet ? MemSheetGetChartEntry(sheet, index) : nullptr;
    if (!entry)
        return generalErrUnknownError;
    ChartModel* model = nullptr;
    if (QelError e = MemSheetLoadChart(sheet, entry, &model); e != kQelOk)
        return e;
    if (!model)
        return generalErrUnknownError; // a chart the program does not draw is not changed either
    // Marked first: a failed update keeps what it changed before the failure.
    if (entry->changeState == kChartUnchanged)
        entry->changeState = kChartChanged;
    const ChartThemeLookup theme = WorkbookChartThemeLookup(document);
    Sheet* dataSheet = spec->first.sheet ? static_cast<Sheet*>(spec->first.sheet) : SheetFromMemSheet(sheet);
    QelError e = ChartUpdateFromSpec(document, dataSheet, spec, model, &sheet->host, &theme, entry->style);
    if (e != kQelOk)
        return e;
    // The entry's title is the chart's name in the sheet's chart list.
    if (!(entry->title.text && model->title.text && WStrCompare(entry->title.text, model->title.text) == 0)) {
        WCHAR* copy = model->title.text ? WStrDup(model->title.text) : nullptr;
        if (model->title.text && !copy)
            return generalErrMemoryError;
        ChartTextFree(&entry->title);
        entry->title.text = copy;
    }
    return kQelOk;
}
