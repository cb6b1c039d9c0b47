// libFuzzer target: the cell reader fed one c element, on the first sheet of a small workbook
// (two shared strings) opened afresh for every input from a stored zip built in memory once, so that
// what a run does depends on its input alone. Any input must give an error code or a cell, never a
// crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "workbook/engine/Cell.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsxPackage.h"

namespace {

void CellFuzzPut(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// A zip of stored entries: local headers, then the central directory and its end record.
std::vector<uint8_t> CellFuzzZip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<uint8_t> zip, directory;
    for (const auto& [name, text] : files) {
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
        const uint32_t offset = uint32_t(zip.size());
        for (std::vector<uint8_t>* out : {&zip, &directory}) {
            const bool central = out == &directory;
            CellFuzzPut(out, central ? 0x02014B50 : 0x04034B50, 4);
            if (central) CellFuzzPut(out, 20, 2);
            CellFuzzPut(out, 20, 2);
            CellFuzzPut(out, 0, 2); // flags
            CellFuzzPut(out, 0, 2); // stored
            CellFuzzPut(out, 0, 4); // time and date
            CellFuzzPut(out, crc, 4);
            CellFuzzPut(out, uint32_t(text.size()), 4);
            CellFuzzPut(out, uint32_t(text.size()), 4);
            CellFuzzPut(out, uint32_t(name.size()), 2);
            CellFuzzPut(out, 0, 2);
            if (central) {
                CellFuzzPut(out, 0, 2);
                CellFuzzPut(out, 0, 2);
                CellFuzzPut(out, 0, 2);
                CellFuzzPut(out, 0, 4);
                CellFuzzPut(out, offset, 4);
            }
            out->insert(out->end(), name.begin(), name.end());
            if (!central) out->insert(out->end(), text.begin(), text.end());
        }
    }
    const uint32_t start = uint32_t(zip.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    CellFuzzPut(&zip, 0x06054B50, 4);
    CellFuzzPut(&zip, 0, 4);
    CellFuzzPut(&zip, uint32_t(files.size()), 2);
    CellFuzzPut(&zip, uint32_t(files.size()), 2);
    CellFuzzPut(&zip, uint32_t(directory.size()), 4);
    CellFuzzPut(&zip, start, 4);
    CellFuzzPut(&zip, 0, 2);
    return zip;
}

// The workbook's package, built once.
const std::vector<uint8_t>& CellFuzzPackage() {
    static const std::vector<uint8_t> package = [] {
        const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
        return CellFuzzZip({
            {"[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>"
             "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/></Types>"},
            {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                    "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
            {"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"><cellXfs><xf/></cellXfs></styleSheet>"},
            {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\"><si><t>one</t></si><si><t>007</t></si></sst>"},
            {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>"},
        });
    }();
    return package;
}

// The workbook opened from its package.
struct CellFuzzBook {
    MemoryFile file;
    MemoryFile swap;
    Document* document = nullptr;

    CellFuzzBook() {
        file.data = CellFuzzPackage();
        EngineHost host{};
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
        if (DocumentOpenXlsx(&host, nullptr, &document, nullptr) != kQelOk) abort();
    }
    ~CellFuzzBook() { DocumentClose(document); }
};

uint32_t CellFuzzRead(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
    auto* text = static_cast<std::string*>(context);
    const uint32_t take = uint32_t(std::min<size_t>(n, text->size()));
    std::memcpy(buffer, text->data(), take);
    text->erase(0, take);
    *count = take;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CellFuzzBook book;
    MemSheet* sheet = WorkbookGetSheet(DocumentGetWorkbook(book.document), 0);
    std::string input(reinterpret_cast<const char*>(data), size);
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    XmlToken token{};
    if (XmlTokenizerStart(&tokenizer, &CellFuzzRead, &input) == 0 && XmlTokenizerNextToken(&tokenizer, &token) == 0 &&
        (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && std::strcmp(token.text, "c") == 0) {
        Cell cell{};
        (void)XlsxReadCell(static_cast<XlsxPackage*>(book.document->packageStore), &tokenizer, &token, sheet, &cell);
        CellValueFree(&cell.value);
    }
    XmlTokenizerFree(&tokenizer);
    return 0;
}
