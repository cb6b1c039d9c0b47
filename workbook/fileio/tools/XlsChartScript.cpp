// Chart insertions and edits of .xls workbooks by case name (see XlsChartScript.h).
#include "workbook/fileio/tools/XlsChartScript.h"

#include <fstream>
#include <iterator>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Runs a named chart case on an .xls workbook, from opening it to writing the result.
// XlsChartCaseFile makes a new workbook and fills its data table for an insert case, or loads an
// existing one for an edit case. XlsChartCaseApply then picks Insert or Edit by the prefix of the
// name. Both build a ChartSpec, change it and hand it to the document. The names below are the
// edit kinds offered as cases, and each needs its own branch in Edit.
const char* const kEdits[] = {"type", "3d", "lines", "bars", "title", "names", "fewer", "more", "pie"};

// Widens each char to one UTF-16 unit, which is right for ASCII text only. The result is a new
// string that the caller owns.
WCHAR* Wide(const std::string& text) {
    std::u16string w(text.begin(), text.end());
    return WStrDup(reinterpret_cast<const WCHAR*>(w.c_str()));
}

// Frees the old string before the slot is replaced; a null text leaves the slot empty.
void SetText(WCHAR** slot, const char* text) {
    EngineFree(*slot);
    *slot = text ? Wide(text) : nullptr;
}

Sheet* FindSheet(Document* document, const char16_t* name) {
    return DocumentFindSheet(document, reinterpret_cast<const WCHAR*>(name), -1);
}

QelError Insert(Document* document, int32_t gallery, const EngineLocale* locale) {
    Sheet* data = FindSheet(document, u"Sheet1");
    if (!data)
        return generalErrUnknownError;
    ChartSpec spec{};
    // The gallery entry fills the spec first, so the range, direction and titles set below win
    // over what it put there.
    ChartGalleryFillSpec(gallery, &spec);
    spec.first.sheet = spec.last.sheet = data;
    // Zero-based and inclusive: rows 1 to 5 and columns 1 to 3 are B2:D6, the table that
    // XlsChartCaseData writes.
    spec.first.row = 1;
    spec.first.column = 1;
    spec.last.row = 5;
    spec.last.column = 3;
    // Even entries take their series from columns and odd ones from rows, so both directions are
    // covered.
    spec.seriesInColumns = gallery % 2 == 0 ? 1 : 0;
    spec.title = Wide("Chart " + std::to_string(gallery));
    spec.xTitle = Wide("Across");
    spec.yTitle = Wide("Up");
    // The count has to be set before the series titles are filled, as the loop runs up to it.
    QelError e = ChartSpecSetSeriesCount(&spec);
    for (uint32_t i = 0; e == kQelOk && i < spec.seriesCount; ++i)
        SetText(&spec.seriesTitles[i], ("Line " + std::to_string(i + 1)).c_str());
    if (e == kQelOk)
        e = DocumentInsertChartSheet(document, &spec, locale);
    ChartSpecFree(&spec);
    return e;
}

QelError Edit(Document* document, const std::string& kind) {
    Sheet* sheet = FindSheet(document, u"Sheet2");
    if (!sheet)
        return generalErrUnknownError;
    // SheetEditChart is given the document and no sheet, so the sheet with the chart is made
    // active first.
    DocumentSetActiveSheet(document, sheet);
    ChartModel* model = nullptr;
    QelError e = SheetLoadChart(sheet, &model, nullptr, 0);
    if (e != kQelOk)
        return e;
    ChartSpec spec{};
    e = ChartRefreshFromCells(document, model);
    if (e == kQelOk)
        e = ChartToSpec(model, &spec);
    // The spec is all that is needed from here on. ChartFree releases what the model holds and
    // EngineFree the model itself, also after a failed conversion.
    ChartFree(model);
    EngineFree(model);
    if (kind == "type") {
        spec.type = kChartBar;
    } else if (kind == "3d") {
        spec.type = kChartBar;
        spec.flags |= kChartSpec3D;
    } else if (kind == "lines") {
        spec.extraLines = 1;
    } else if (kind == "bars") {
        spec.extraLines = 2;
    } else if (kind == "title") {
        SetText(&spec.title, "Edited title");
        SetText(&spec.yTitle, "Up");
    } else if (kind == "names") {
        // A chart without series has no first title to rename.
        if (spec.seriesCount)
            SetText(&spec.seriesTitles[0], "Renamed");
    } else if (kind == "fewer" || kind == "more") {
        // The new width counts from the first column, not from the old last one: with first column
        // 1, "fewer" ends at 1 (one column) and "more" at 3 (three columns). The series are then
        // counted again to match the range.
        spec.last.column = spec.first.column + (kind == "fewer" ? 0 : 2);
        if (e == kQelOk)
            e = ChartSpecSetSeriesCount(&spec);
    } else if (kind == "pie") {
        spec.type = kChartPie;
    }
    if (e == kQelOk)
        e = SheetEditChart(document, &spec, 0);
    ChartSpecFree(&spec);
    return e;
}

} // namespace

std::vector<std::string> XlsChartCaseNames() {
    std::vector<std::string> names;
    for (int32_t g = 0; g < kChartGalleryCount; ++g)
        names.push_back("insert-" + std::to_string(g));
    for (const char* kind : kEdits)
        names.push_back(std::string("edit-") + kind);
    return names;
}

bool XlsChartCaseIsNew(const std::string& name) {
    // Starting rfind at position 0 tests the prefix alone, without searching the rest of the name.
    return name.rfind("insert-", 0) == 0;
}

QelError XlsChartCaseData(Document* document, const EngineLocale* locale) {
    Sheet* data = FindSheet(document, u"Sheet1");
    if (!data)
        return generalErrUnknownError;
    for (uint32_t c = 1; c <= 3; ++c)
        for (uint32_t r = 1; r <= 5; ++r) {
            CellValue value{};
            // Each value shows its zero-based place: B2 (column 1, row 1) holds 11 and D6 (column
            // 3, row 5) holds 35, so a swapped or shifted range is easy to spot.
            CellValueSetNumber(&value, double(c * 10 + r));
            CellSetRequest request{};
            request.flags = kCellSetValue;
            request.value = &value;
            if (QelError e = XlsSheetSetCell(SheetAsXls(data), c, r, &request, locale); e != kQelOk)
                return e;
        }
    return kQelOk;
}

QelError XlsChartCaseApply(Document* document, const std::string& name, const EngineLocale* locale) {
    // The number starts after the seven characters of "insert-", so "insert-12" gives gallery
    // entry 12. It must be numeric, as std::stoi throws otherwise.
    if (XlsChartCaseIsNew(name))
        return Insert(document, std::stoi(name.substr(7)), locale);
    if (name.rfind("edit-", 0) == 0)
        return Edit(document, name.substr(5));
    return generalErrInvalidParameter;
}

QelError XlsChartCaseFile(const std::string& corpusFolder, const std::string& name, const std::string& out) {
    MemoryFile file, swap, saved;
    EngineHost host{};
    // An insert case has no source file, so the host's source stays zeroed.
    if (!XlsChartCaseIsNew(name)) {
        if (!MemoryFileLoad(&file, corpusFolder + "/ole2/xls/WithThreeCharts.xls"))
            return vfileErrFileNotFound;
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
    }
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    EngineLocale locale{};
    QelError e = EngineLocaleInitEnglish(&locale);
    Document* document = nullptr;
    if (e == kQelOk)
        e = XlsChartCaseIsNew(name) ? XlsDocumentOpen(&host, &document, 1, &locale, nullptr)
                                    : DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    // The data goes in before the chart, which is built over those cells.
    if (e == kQelOk && XlsChartCaseIsNew(name))
        e = XlsChartCaseData(document, &locale);
    if (e == kQelOk)
        e = XlsChartCaseApply(document, name, &locale);
    if (e == kQelOk) {
        // The workbook is saved to memory first. The output file is opened only after every step
        // succeeded, so a failed case leaves an existing file as it was.
        BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
        e = DocumentSave(document, &target, 0);
    }
    DocumentClose(document);
    EngineLocaleFree(&locale);
    if (e != kQelOk)
        return e;
    std::ofstream output(out, std::ios::binary);
    output.write(reinterpret_cast<const char*>(saved.data.data()), std::streamsize(saved.data.size()));
    // A stream that could not be opened reports the same error code as a missing source workbook.
    return output ? kQelOk : vfileErrFileNotFound;
}
