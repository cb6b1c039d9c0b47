// Chart parts for the chart part tests: a workbook opened from a package file held in memory, a
// part made around a plot area, and a part read straight from bytes into a model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/Utf8.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffStream.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsxPackage.h"
#include "wince/testing/TestSupport.h"

// A workbook opened (as the program opens it) from the bytes of a file.
struct ChartPartBook {
    // The host callbacks made in Open point at these two members, so both must live as long as the
    // open document. The destructor body closes the document before its members are destroyed,
    // which keeps that order.
    MemoryFile file;
    MemoryFile swap;
    EngineLocale locale{};
    Document* document = nullptr;
    QelError result = kQelOk;

    // A file that cannot be read leaves document null and puts vfileErrFileNotFound in result, so
    // a test checks result before it uses Book().
    explicit ChartPartBook(const std::string& path) {
        std::string bytes;
        if (!ReadHostFile(path, bytes)) {
            result = vfileErrFileNotFound;
            return;
        }
        Open(bytes);
    }
    // The unnamed bool carries no meaning. It tells this constructor, which takes the bytes
    // themselves, from the one above, which takes a path in the same string type.
    ChartPartBook(const std::string& bytes, bool) { Open(bytes); }
    void Open(const std::string& bytes) {
        file.data.assign(bytes.begin(), bytes.end());
        EngineHost host{};
        host.sourceFile = MemoryFileIo(&file);
        host.swapFile = MemoryFileIo(&swap);
        // The callback returns a fixed 268435456 (256 shifted left by 20 bits), so the figure does
        // not depend on the machine that runs the test.
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        // The locale comes first because DocumentOpen takes it. On failure the document stays null
        // and result holds the locale's error.
        if ((result = EngineLocaleInitEnglish(&locale)) != kQelOk) return;
        result = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    }
    // Closes the document before freeing the locale it was opened with.
    ~ChartPartBook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
    ChartPartBook(const ChartPartBook&) = delete;
    ChartPartBook& operator=(const ChartPartBook&) = delete;

    Workbook* Book() const { return DocumentGetWorkbook(document); }
};

// A chart part around the content of c:chart.
inline std::string ChartPartXml(const std::string& chart) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<c:lang val=\"en-US\"/><c:chart>" +
           chart + "</c:chart></c:chartSpace>";
}

// The tokenizer's read callback over bytes in memory.
struct ChartPartMemoryInput {
    // Held by pointer, so the string must outlive the tokenizer that reads through this object.
    const std::string* bytes;
    size_t at;
    // Hands out the smaller of n and what is left, then moves on by that much. With 10000 bytes
    // and n of 4096 the calls give 4096, 4096, 1808 and then 0. The end of the input is a count of
    // 0, not an error, and the result is 0 in either case.
    static uint32_t Read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
        auto* self = static_cast<ChartPartMemoryInput*>(context);
        const size_t left = self->bytes->size() - self->at;
        const size_t take = left < n ? left : n;
        std::memcpy(buffer, self->bytes->data() + self->at, take);
        self->at += take;
        *count = uint32_t(take);
        return 0;
    }
};

// Answers any theme colour name with the same 44 72 C4, so a test needs no theme part and the
// colour it gets does not depend on the name.
inline QelError ChartPartMemoryTheme(void*, const char*, ChartColor* out) {
    *out = ChartColorMake(0, 0x44, 0x72, 0xC4);
    return kQelOk;
}

// A part read into a model without a workbook (formulas stay unread).
struct ChartPartModel {
    // The model keeps a pointer to this host and allocates through it, so the two stay together in
    // one object. That is also why copying is deleted: a copied model would still point at the
    // first object's host.
    EngineHost host{};
    ChartModel model{};
    int32_t style = 0;
    ChartPartModel() {
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        ChartInit(&model, &host);
    }
    ~ChartPartModel() { ChartFree(&model); }
    ChartPartModel(const ChartPartModel&) = delete;
    ChartPartModel& operator=(const ChartPartModel&) = delete;

    // Frees and sets up the model again first, so one object can read several parts in turn
    // without mixing their series. The style field is not reset here. A tokenizer that fails to
    // start is reported as generalErrMemoryError, whatever its own code was.
    QelError Read(const std::string& part) {
        ChartFree(&model);
        ChartInit(&model, &host);
        XmlTokenizer tokenizer;
        XmlTokenizerInit(&tokenizer);
        ChartPartMemoryInput input{&part, 0};
        const ChartThemeLookup theme{ChartPartMemoryTheme, nullptr};
        QelError e = XmlTokenizerStart(&tokenizer, ChartPartMemoryInput::Read, &input) ? generalErrMemoryError : kQelOk;
        // The last field is the sheet that formulas are read against. It is null here, which is
        // why they stay unread.
        ChartPartReader reader{&tokenizer, {}, &theme, nullptr};
        if (e == kQelOk) e = ChartPartReadChartSpace(&reader, &style, &model);
        // Reached after success and failure alike, since the errors above are kept in e and not
        // returned early.
        XmlTokenizerFree(&tokenizer);
        return e;
    }
};

// Reads a part into a chart table entry instead of a full model. The reader gets neither a theme
// nor a sheet, and the caller supplies the entry to fill.
inline QelError ChartPartSummaryOf(const std::string& part, SheetChartEntry* entry) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartPartMemoryInput input{&part, 0};
    QelError e = XmlTokenizerStart(&tokenizer, ChartPartMemoryInput::Read, &input) ? generalErrMemoryError : kQelOk;
    ChartPartReader reader{&tokenizer, {}, nullptr, nullptr};
    if (e == kQelOk) e = ChartPartReadSummaryFrom(&reader, entry);
    XmlTokenizerFree(&tokenizer);
    return e;
}

// Every entry of a zip archive with its bytes, read through the package reader.
inline std::map<std::string, std::string> ChartPartZipParts(const std::string& bytes) {
    std::map<std::string, std::string> parts;
    MemoryFile file;
    file.data.assign(bytes.begin(), bytes.end());
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    // The archive is only read here, so the source has no write callback.
    host.sourceFile.WriteAt = nullptr;
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    XlsxPackage* package = nullptr;
    QelError e = XlsxPackageCreate(&host, &package);
    if (e == kQelOk) e = XlsxPackageBuildPartMap(package);
    // The condition on e skips the loop when the package or its part map failed, so the caller
    // gets an empty map.
    for (uint32_t i = 0; e == kQelOk && i < package->parts.count; ++i) {
        const std::string name = static_cast<XlsxPartEntry*>(ChunkArrayAt(&package->parts, i))->name;
        std::string content;
        uint8_t buffer[8192];
        // Reads in steps of 8192 bytes until one comes back short. A part of 10000 bytes takes two
        // reads, 8192 and 1808. One of exactly 8192 takes a second read that returns 0.
        for (uint32_t position = 0;;) {
            QelError r = kQelOk;
            const uint32_t got = XlsxPackageReadPart(package, name.c_str(), buffer, sizeof buffer, position, &r);
            content.append(reinterpret_cast<char*>(buffer), got);
            position += got;
            if (got < sizeof buffer) break;
        }
        parts[name] = content;
    }
    XlsxPackageFree(&package);
    return parts;
}

// Saves the workbook as a package into bytes.
inline QelError ChartPartSave(Document* document, std::string* bytes) {
    MemoryFile out;
    BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
    QelError e = DocumentSave(document, &stream, 0);
    // Done even when the save failed, so the bytes may be incomplete: check the returned error
    // before using them.
    bytes->assign(out.data.begin(), out.data.end());
    return e;
}

// Every chart entry of the workbook with its sheet, in sheet and table order.
inline std::vector<std::pair<MemSheet*, SheetChartEntry*>> ChartPartEntries(Workbook* book) {
    // The pairs hold pointers into the sheets' own chart tables, not copies. Take the list again
    // after charts are added or removed.
    std::vector<std::pair<MemSheet*, SheetChartEntry*>> out;
    for (uint32_t s = 0; s < WorkbookGetSheetCount(book); ++s) {
        MemSheet* sheet = WorkbookGetSheet(book, s);
        for (uint32_t c = 0; c < sheet->charts.count; ++c)
            out.emplace_back(sheet, static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, c)));
    }
    return out;
}

// Null text and empty text both give "", so a comparison through this function cannot tell a
// missing title from an empty one. The converted copy is freed once its bytes are in the result.
inline std::string ChartTestUtf8(const WCHAR* text) {
    if (!text) return "";
    char* utf8 = WStrToUtf8Dup(text);
    std::string out = utf8 ? utf8 : "";
    EngineFree(utf8);
    return out;
}

// Low-level cell stores (the chart reads values; nothing here needs a recalculation).
inline QelError ChartTestSetNumber(MemSheet* sheet, uint32_t row, uint32_t column, double number) {
    // The row comes first in this helper's parameters, but MemSheetSetCellValue takes the column
    // first. The swap in the call is needed.
    CellValue value;
    CellValueInitEmpty(&value);
    CellValueSetNumber(&value, number);
    return MemSheetSetCellValue(sheet, column, row, &value, nullptr, nullptr);
}
inline QelError ChartTestClear(MemSheet* sheet, uint32_t row, uint32_t column) {
    // Passes null where ChartTestSetNumber passes a value, with the same column-first order.
    return MemSheetSetCellValue(sheet, column, row, nullptr, nullptr, nullptr);
}

// A range as both sides compare it: no '$', no quotes, '.' after the sheet, and "B2:B2" as "B2".
inline std::string ChartReadPlainRange(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '$' && c != '\'')
            out += c == '!' ? '.' : c;
    // Takes the last dot, so a sheet name that has dots itself is still split before the cell.
    // "$Data.$B$2:$B$2" becomes "Data.B2:B2", with the dot at 4 and the colon at 7. Both sides of
    // the colon are "B2", so the result is "Data.B2". A range such as "Data.B2:B4" keeps its end.
    const size_t dot = out.rfind('.');
    const size_t colon = out.find(':', dot == std::string::npos ? 0 : dot);
    if (colon != std::string::npos) {
        const size_t from = dot == std::string::npos ? 0 : dot + 1;
        if (out.substr(from, colon - from) == out.substr(colon + 1))
            out.erase(colon);
    }
    return out;
}

// LibreOffice's diagram service name for a chart type, as its chart tables name it.
inline const char* ChartReadLibreOfficeType(uint32_t type) {
    // The name depends on the type alone, so 3-D, horizontal or stacked variants give the same
    // one. The "?" for other types matches none of the names above.
    switch (type) {
    case kChartPie:
        return "PieDiagram";
    case kChartBar:
        return "BarDiagram";
    case kChartScatter:
        return "XYDiagram";
    case kChartLine:
        return "LineDiagram";
    case kChartArea:
        return "AreaDiagram";
    default:
        return "?";
    }
}
