// Saving .xls workbooks: every corpus workbook saved unchanged reads back with the same cells (and
// a second save writes the same stream), the cell kinds the writer chooses between, the shared
// strings with their EXTSST, the regenerated globals, the copy of a workbook with formulas this
// engine cannot write, and failures of the new file or of memory at every step of a small save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/XlsTestWorkbooks.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/DocumentSave.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "workbook/fileio/tools/XlsEditScript.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"

namespace {

using SvBytes = std::vector<uint8_t>;

// An open workbook over a file in memory, with its own swap file and locale.
struct SvWorkbook {
    MemoryFile file;
    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* document = nullptr;

    QelError Open(const SvBytes& bytes, const char16_t* password = nullptr) {
        file.data = bytes;
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        QelError e = EngineLocaleInitEnglish(&locale);
        if (e == kQelOk)
            e = DocumentOpen(&host, &document, 1, &locale, 0, reinterpret_cast<const WCHAR*>(password));
        return e;
    }
    std::string Dump() {
        std::string out;
        EXPECT_EQ(SheetDumpDocument(document, &locale, &out), kQelOk);
        return out;
    }
    ~SvWorkbook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
};

QelError SvSave(Document* document, MemoryFile* out, uint32_t adopt) {
    BiffStream file = BiffStreamFromFileIo(MemoryFileIo(out));
    return DocumentSave(document, &file, adopt);
}

SvBytes SvReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return SvBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The workbook stream of a compound file in memory.
SvBytes SvWorkbookStream(const SvBytes& compound) {
    MemoryFile file;
    file.data = compound;
    EngineAllocator a = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), a, 0};
    config.file.write = nullptr;
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    SvBytes out;
    if (CfbOpen(&config, &cfb, &root) != kQelOk) return out;
    CfbStream* stream = nullptr;
    if (XlsDocOpenWorkbookStream(root, &stream) == kQelOk) {
        out.resize(size_t(CfbStreamGetSize(stream)));
        QelError e = kQelOk;
        out.resize(CfbStreamRead(stream, out.data(), uint32_t(out.size()), 0, &e));
        CfbStreamClose(stream);
    }
    CfbStorageClose(root);
    CfbClose(cfb);
    return out;
}

// The record types of a workbook stream's globals, in order.
std::vector<uint16_t> SvGlobalTypes(const SvBytes& stream) {
    std::vector<uint16_t> types;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = ReadU16LE(stream.data() + at);
        types.push_back(type);
        at += 4 + ReadU16LE(stream.data() + at + 2);
        if (type == kBiffRecEof) break;
    }
    return types;
}

std::vector<std::string> SvSplitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return out;
        start = tab + 1;
    }
}

// The corpus workbooks that open (code 0 in the open table).
std::vector<std::string> SvOpeningCorpusFiles() {
    std::vector<std::string> files;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_open_codes.tsv", table)) return files;
    for (size_t at = 0; at < table.size();) {
        size_t stop = table.find('\n', at);
        std::string line = table.substr(at, stop - at);
        at = stop == std::string::npos ? table.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SvSplitTabs(line);
        if (f.size() >= 2 && std::stoul(f[1], nullptr, 16) == 0) files.push_back(f[0]);
    }
    return files;
}

} // namespace

// Every corpus workbook that opens, saved unchanged: the document reads the same cells from the new
// file, a fresh open of the new file reads the same cells, the stream passes the row-block walker,
// and a second save writes the same workbook stream.
TEST(XlsSave, EveryCorpusWorkbookSavedUnchangedReadsBackTheSame) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    size_t saved = 0;
    for (const std::string& name : SvOpeningCorpusFiles()) {
        SCOPED_TRACE(name);
        SvWorkbook book;
        ASSERT_EQ(book.Open(SvReadFile(CorpusPath(name))), kQelOk);
        const std::string before = book.Dump();
        MemoryFile first;
        const QelError e = SvSave(book.document, &first, 1);
        EXPECT_EQ(e, kQelOk);
        if (e != kQelOk) continue;
        EXPECT_EQ(book.Dump(), before);
        SvWorkbook again;
        EXPECT_EQ(again.Open(first.data), kQelOk);
        if (!again.document) continue;
        EXPECT_EQ(again.Dump(), before);
        EXPECT_EQ(XlsWalkDocument(again.document), "");
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        MemoryFile second;
        ASSERT_EQ(SvSave(book.document, &second, 1), kQelOk);
        // An encrypted workbook gets a fresh salt at each save: its streams differ by design.
        if (!DocumentAsXls(book.document)->encrypted)
            EXPECT_TRUE(SvWorkbookStream(first.data) == SvWorkbookStream(second.data));
        ++saved;
    }
    EXPECT_GT(saved, 100u);
}

namespace {

// ---- Hand-built workbooks ---------------------------------------------------------------------------

void SvPut(SvBytes* out, uint16_t type, const SvBytes& body) {
    out->push_back(uint8_t(type));
    out->push_back(uint8_t(type >> 8));
    out->push_back(uint8_t(body.size()));
    out->push_back(uint8_t(body.size() >> 8));
    out->insert(out->end(), body.begin(), body.end());
}
SvBytes SvU16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
SvBytes SvU32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
SvBytes SvCat(std::initializer_list<SvBytes> parts) {
    SvBytes out;
    for (const SvBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
SvBytes SvDouble(double d) {
    SvBytes out(8);
    memcpy(out.data(), &d, 8);
    return out;
}
SvBytes SvCell(uint32_t row, uint32_t column) { return SvCat({SvU16(row), SvU16(column), SvU16(15)}); }

// The formatting runs (4 bytes each) and extension data of a string of a hand-built table.
struct SvRich {
    SvBytes runs;
    SvBytes ext;
};

// Records that a string writer splits over CONTINUE records (the SST, a STRING); rich, when given,
// goes with the texts one for one.
SvBytes SvSplitRecords(uint16_t type, const SvBytes& head, const std::vector<std::u16string>& texts,
                       uint32_t maxBody, const std::vector<SvRich>* rich = nullptr) {
    MemoryFile out;
    BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
    std::vector<uint8_t> record(kBiffRecordBufferSize);
    WriteU16LE(record.data(), type);
    WriteU16LE(record.data() + 2, uint16_t(head.size()));
    memcpy(record.data() + 4, head.data(), head.size());
    uint32_t position = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        BiffStringDescriptor d{reinterpret_cast<const WCHAR*>(texts[i].c_str()), 0, nullptr, 0, nullptr};
        if (rich && i < rich->size()) {
            const SvRich& r = (*rich)[i];
            d.runCount = uint16_t(r.runs.size() / 4);
            d.runs = r.runs.data();
            d.extSize = uint32_t(r.ext.size());
            d.ext = r.ext.data();
        }
        EXPECT_EQ(BiffWriteStringSplit(record.data(), &stream, nullptr, &position, maxBody, false, &d), kQelOk);
    }
    EXPECT_EQ(BiffWriteRecord(&stream, position, record.data()), kQelOk);
    return out.data;
}

// A workbook of one worksheet: the globals (with an SST of the texts), then the sheet's records.
SvBytes SvWorkbook1(const std::vector<std::u16string>& texts, const SvBytes& cells,
                    const std::vector<SvRich>* rich = nullptr) {
    SvBytes globals;
    SvPut(&globals, kBiffRecBof, SvCat({SvU16(0x0600), SvU16(5), SvU16(0), SvU16(0), SvU32(0), SvU32(0)}));
    SvPut(&globals, kBiffRecWindow1, SvBytes(18, 0));
    SvPut(&globals, kBiffRecFont, SvCat({SvU16(200), SvBytes(12, 0), {5, 0}, {'A', 'r', 'i', 'a', 'l'}}));
    for (int i = 0; i < 16; ++i) SvPut(&globals, kBiffRecXf, SvBytes(20, 0));
    const size_t ply = globals.size() + 4;
    SvPut(&globals, kBiffRecBoundSheet, SvCat({SvU32(0), {0, 0}, {2, 0}, {'S', '1'}}));
    const uint32_t total = uint32_t(texts.size());
    SvBytes sst = SvSplitRecords(kBiffRecSst, SvCat({SvU32(total), SvU32(total)}), texts, kBiffMaxBody, rich);
    globals.insert(globals.end(), sst.begin(), sst.end());
    SvPut(&globals, kBiffRecEof, {});
    WriteU32LE(globals.data() + ply, uint32_t(globals.size()));
    SvBytes sheet;
    SvPut(&sheet, kBiffRecBof, SvCat({SvU16(0x0600), SvU16(0x10), SvU16(0), SvU16(0), SvU32(0), SvU32(0)}));
    SvPut(&sheet, 0x0200, SvBytes(14, 0));
    sheet.insert(sheet.end(), cells.begin(), cells.end());
    SvPut(&sheet, kBiffRecWindow2, SvCat({SvU16(0x06B6), SvBytes(16, 0)}));
    SvPut(&sheet, kBiffRecEof, {});
    globals.insert(globals.end(), sheet.begin(), sheet.end());
    return globals;
}

SvBytes SvCompound(const SvBytes& content) {
    MemoryFile file;
    EngineAllocator a = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), a, 1};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    EXPECT_EQ(CfbOpen(&config, &cfb, &root), kQelOk);
    CfbStream* stream = nullptr;
    EXPECT_EQ(CfbCreateStream(root, u"Workbook", &stream), kQelOk);
    QelError e = kQelOk;
    EXPECT_EQ(CfbStreamWrite(stream, content.data(), uint32_t(content.size()), 0, &e), content.size());
    CfbStreamClose(stream);
    CfbStorageClose(root);
    CfbClose(cfb);
    return file.data;
}

struct SvRecord {
    uint32_t position;
    uint16_t type;
    SvBytes body;
};
std::vector<SvRecord> SvRecords(const SvBytes& stream) {
    std::vector<SvRecord> out;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t length = ReadU16LE(stream.data() + at + 2);
        out.push_back({uint32_t(at), uint16_t(ReadU16LE(stream.data() + at)),
                       SvBytes(stream.begin() + at + 4, stream.begin() + std::min(stream.size(), at + 4 + length))});
        at += 4 + length;
    }
    return out;
}

// The record that holds the cell (row, column) in a saved stream.
const SvRecord* SvCellRecord(const std::vector<SvRecord>& records, uint16_t row, uint16_t column) {
    for (const SvRecord& r : records) {
        if (r.body.size() < 6) continue;
        switch (r.type) {
        case kBiffRecRk: case kBiffRecNumber: case kBiffRecLabelSst: case kBiffRecBoolErr: case kBiffRecFormula:
        case kBiffRecBlank:
            if (ReadU16LE(r.body.data()) == row && ReadU16LE(r.body.data() + 2) == column) return &r;
            break;
        }
    }
    return nullptr;
}

} // namespace

// Numbers become RK records exactly when they are whole and fit in 30 bits; texts, truth values,
// errors, long texts and long formula results read back the same, and an SST of 2,000 strings gets
// an EXTSST whose buckets point at their strings.
TEST(XlsSave, CellKindsSaveAndReadBackTheSame) {
    std::vector<std::u16string> texts;
    for (int i = 0; i < 2000; ++i) texts.push_back(u"text " + std::u16string(1, char16_t('a' + i % 26)) +
                                                   std::u16string(size_t(i % 7), u'x') + char16_t(u'0' + i % 10) +
                                                   char16_t(0x4E00 + i));
    std::u16string longText(6000, u'\u00e9');
    longText += std::u16string(500, u'\u4E2D'); // 13,000 bytes in 16-bit characters: it needs CONTINUE records
    texts.push_back(longText);
    SvBytes cells;
    const double numbers[] = {536870911.0, 536870912.0, -4.0, 3.5, 3.0, -536870912.0, -536870913.0, 0.35, 1e300};
    for (uint32_t i = 0; i < 9; ++i) SvPut(&cells, kBiffRecNumber, SvCat({SvCell(0, i), SvDouble(numbers[i])}));
    SvPut(&cells, kBiffRecBoolErr, SvCat({SvCell(1, 0), {1, 0}}));
    SvPut(&cells, kBiffRecBoolErr, SvCat({SvCell(1, 1), {7, 1}}));
    SvPut(&cells, kBiffRecBoolErr, SvCat({SvCell(1, 2), {42, 1}}));
    SvPut(&cells, kBiffRecBlank, SvCell(1, 3));
    // =A15 (the long text) whose text result lacks its STRING record: the open computes it, a text
    // over 8,220 bytes.
    SvPut(&cells, kBiffRecFormula,
          SvCat({SvCell(1, 4), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, SvU16(0), SvU32(0), SvU16(5), {0x24, 14, 0, 0, 0xC0}}));
    // A shared formula =A1+1 over B3:B4.
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(2, 1), SvDouble(0), SvU16(8), SvU32(0), SvU16(5), {1, 2, 0, 1, 0}}));
    SvPut(&cells, kBiffRecShrFmla, SvCat({SvU16(2), SvU16(3), {1, 1, 0, 2}, SvU16(9), {0x2C, 0xFE, 0xFF, 0xFF, 0xC0, 0x1E, 1, 0, 0x03}}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(3, 1), SvDouble(0), SvU16(8), SvU32(0), SvU16(5), {1, 2, 0, 1, 0}}));
    for (uint32_t i = 0; i < texts.size(); ++i)
        SvPut(&cells, kBiffRecLabelSst, SvCat({SvCell(4 + i / 200, i % 200), SvU32(i)}));
    SvWorkbook book;
    ASSERT_EQ(book.Open(SvCompound(SvWorkbook1(texts, cells))), kQelOk);
    const std::string before = book.Dump();
    MemoryFile saved;
    ASSERT_EQ(SvSave(book.document, &saved, 1), kQelOk);
    SvWorkbook again;
    ASSERT_EQ(again.Open(saved.data), kQelOk);
    EXPECT_EQ(again.Dump(), before);
    EXPECT_EQ(XlsWalkDocument(again.document), "");

    const SvBytes stream = SvWorkbookStream(saved.data);
    const std::vector<SvRecord> records = SvRecords(stream);
    struct Kind {
        uint16_t column;
        uint16_t type;
        uint32_t rk;
    };
    const Kind kinds[] = {{0, kBiffRecRk, 536870911u * 4 + 2}, {1, kBiffRecNumber, 0}, {2, kBiffRecRk, 0xFFFFFFF2u},
                          {3, kBiffRecNumber, 0},              {4, kBiffRecRk, 14},   {5, kBiffRecRk, 0x80000002u},
                          {6, kBiffRecNumber, 0},              {7, kBiffRecNumber, 0}, {8, kBiffRecNumber, 0}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.column);
        const SvRecord* r = SvCellRecord(records, 0, k.column);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type, k.type);
        if (k.type == kBiffRecRk) EXPECT_EQ(ReadU32LE(r->body.data() + 6), k.rk);
    }
    // The long formula result continues in CONTINUE records after its STRING.
    bool continued = false;
    for (size_t i = 0; i + 1 < records.size(); ++i)
        if (records[i].type == kBiffRecString && records[i].body.size() <= 8220 && records[i + 1].type == kBiffRecContinue)
            continued = true;
    EXPECT_TRUE(continued);
    // One SST, and an EXTSST after it whose buckets hold the positions of strings 0, s, 2s, ...
    size_t sst = 0;
    while (sst < records.size() && records[sst].type != kBiffRecSst) ++sst;
    ASSERT_LT(sst, records.size());
    EXPECT_EQ(ReadU32LE(records[sst].body.data() + 4), texts.size());
    size_t ext = sst + 1;
    while (ext < records.size() && records[ext].type == kBiffRecContinue) ++ext;
    ASSERT_EQ(records[ext].type, 0x00FF);
    const uint32_t perBucket = ReadU16LE(records[ext].body.data());
    const uint32_t buckets = uint32_t(records[ext].body.size() - 2) / 8;
    EXPECT_EQ(buckets, (texts.size() + perBucket - 1) / perBucket);
    for (uint32_t b = 0; b < buckets; ++b) {
        const uint32_t position = ReadU32LE(records[ext].body.data() + 2 + 8 * b);
        const uint32_t offset = ReadU16LE(records[ext].body.data() + 6 + 8 * b);
        ASSERT_LT(position, stream.size());
        // The string's count is that of string b × s, found where the bucket says.
        const std::u16string& expected = texts[b * perBucket];
        EXPECT_EQ(ReadU16LE(stream.data() + position), expected.size());
        const uint16_t recordType = ReadU16LE(stream.data() + position - offset);
        EXPECT_TRUE(recordType == kBiffRecSst || recordType == kBiffRecContinue);
    }
}

// An empty shared-string table gets an EXTSST of no buckets (8 strings a bucket, body 2).
TEST(XlsSave, AWorkbookWithoutTextsGetsAnEmptyExtSst) {
    SvBytes cells;
    SvPut(&cells, kBiffRecNumber, SvCat({SvCell(0, 0), SvDouble(1.5)}));
    SvWorkbook book;
    ASSERT_EQ(book.Open(SvCompound(SvWorkbook1({}, cells))), kQelOk);
    MemoryFile saved;
    ASSERT_EQ(SvSave(book.document, &saved, 0), kQelOk);
    const std::vector<SvRecord> records = SvRecords(SvWorkbookStream(saved.data));
    bool found = false;
    for (const SvRecord& r : records)
        if (r.type == 0x00FF) {
            found = true;
            EXPECT_EQ(r.body, SvU16(8));
        }
    EXPECT_TRUE(found);
    // The globals gained DATEMODE, PALETTE and COUNTRY at their places.
    std::vector<uint16_t> types = SvGlobalTypes(SvWorkbookStream(saved.data));
    auto at = [&](uint16_t type) { return std::find(types.begin(), types.end(), type) - types.begin(); };
    EXPECT_LT(at(kBiffRecWindow1), at(kBiffRecDateMode));
    EXPECT_LT(at(kBiffRecDateMode), at(kBiffRecFont));
    EXPECT_LT(at(kBiffRecXf), at(kBiffRecPalette));
    EXPECT_LT(at(kBiffRecPalette), at(kBiffRecBoundSheet));
    EXPECT_LT(at(kBiffRecBoundSheet), at(0x008C));
    EXPECT_LT(at(0x008C), at(kBiffRecSst));
    EXPECT_LT(size_t(at(kBiffRecSst)), types.size());
}

namespace {

struct SvSstString {
    std::u16string text;
    SvRich rich;
};

// The strings of the SST of a saved workbook, each with its runs and extension data.
std::vector<SvSstString> SvSavedStrings(const SvBytes& compound) {
    std::vector<SvSstString> out;
    MemoryFile file;
    file.data = SvWorkbookStream(compound);
    BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&file));
    const std::vector<SvRecord> records = SvRecords(file.data);
    const SvRecord* sst = nullptr;
    for (const SvRecord& r : records)
        if (r.type == kBiffRecSst) sst = &r;
    if (!sst || sst->body.size() < 8) return out;
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    BiffStringCursor cursor{sst->position + 12, uint32_t(sst->body.size()) - 8, sst->position};
    const uint32_t count = ReadU32LE(sst->body.data() + 4);
    for (uint32_t i = 0; i < count; ++i) {
        BiffStringParts parts{};
        const QelError e = BiffReadContinuedString(&host, &stream, &cursor, &parts,
                                                   kBiffStringKeepText | kBiffStringKeepRuns | kBiffStringKeepExt);
        EXPECT_EQ(e, kQelOk) << "string " << i;
        if (e != kQelOk) break;
        SvSstString string;
        if (parts.text) string.text = reinterpret_cast<const char16_t*>(parts.text);
        string.rich.runs.assign(parts.runs, parts.runs + 4 * parts.runCount);
        string.rich.ext.assign(parts.ext, parts.ext + parts.extSize);
        BiffStringPartsFree(&host, &parts);
        out.push_back(std::move(string));
    }
    return out;
}

SvBytes SvRuns(std::initializer_list<std::pair<uint16_t, uint16_t>> runs) {
    SvBytes out;
    for (const auto& [at, font] : runs) out = SvCat({out, SvU16(at), SvU16(font)});
    return out;
}

void SvSetText(Document* document, uint32_t column, uint32_t row, const char16_t* text, const EngineLocale* locale) {
    CellValue value;
    CellValueInitEmpty(&value);
    CellValueSetString(&value, WStrDup(reinterpret_cast<const WCHAR*>(text)));
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &value;
    ASSERT_EQ(SheetSetCell(DocumentGetSheet(document, 0), column, row, &edit, locale), kQelOk);
}

} // namespace

// Shared strings with formatting runs (and extension data) keep them through a save and a second
// save of the saved workbook, a long one across CONTINUE records too; a cell whose text was edited
// gets a plain string, and the old runs never land on another text.
TEST(XlsSave, RichSharedStringsKeepTheirRunsThroughSaves) {
    std::u16string longRich(9000, u'r');
    longRich += u"\u4E2D end";
    const std::vector<std::u16string> texts = {u"plain", u"Bold tail", u"phonetic", longRich, u"edited away",
                                               u"Bold tail"};
    const std::vector<SvRich> rich = {
        {},
        {SvRuns({{0, 5}, {4, 0}}), {}},
        {SvRuns({{2, 6}}), SvBytes{1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {SvRuns({{0, 5}, {4000, 6}, {8999, 0}, {9001, 5}}), {}},
        {SvRuns({{1, 5}}), {}},
        {}, // the same text again, plain: the first rich string of a text wins
    };
    SvBytes cells;
    for (uint32_t i = 0; i < texts.size(); ++i) SvPut(&cells, kBiffRecLabelSst, SvCat({SvCell(i, 0), SvU32(i)}));
    SvPut(&cells, kBiffRecLabelSst, SvCat({SvCell(0, 1), SvU32(1)})); // a second cell of the rich string
    SvWorkbook book;
    ASSERT_EQ(book.Open(SvCompound(SvWorkbook1(texts, cells, &rich))), kQelOk);
    SvSetText(book.document, 0, 4, u"edited now", &book.locale);
    SvSetText(book.document, 1, 1, u"plain", &book.locale);
    MemoryFile saved;
    ASSERT_EQ(SvSave(book.document, &saved, 1), kQelOk);
    MemoryFile again;
    ASSERT_EQ(SvSave(book.document, &again, 1), kQelOk);

    struct Expected {
        std::u16string text;
        const SvRich* rich;
    };
    const SvRich none;
    const Expected expected[] = {{u"plain", &none},       {u"Bold tail", &rich[1]}, {u"phonetic", &rich[2]},
                                 {longRich, &rich[3]},    {u"edited now", &none}};
    for (const MemoryFile* file : {&saved, &again}) {
        SCOPED_TRACE(file == &saved ? "first save" : "second save");
        const std::vector<SvSstString> strings = SvSavedStrings(file->data);
        ASSERT_EQ(strings.size(), std::size(expected));
        for (const Expected& x : expected) {
            SCOPED_TRACE(std::string(x.text.begin(), x.text.begin() + std::min<size_t>(x.text.size(), 12)));
            auto found = std::find_if(strings.begin(), strings.end(),
                                      [&](const SvSstString& s) { return s.text == x.text; });
            ASSERT_NE(found, strings.end());
            EXPECT_EQ(found->rich.runs, x.rich->runs);
            EXPECT_EQ(found->rich.ext, x.rich->ext);
        }
        SvWorkbook reopened;
        ASSERT_EQ(reopened.Open(file->data), kQelOk);
        EXPECT_EQ(XlsWalkDocument(reopened.document), "");
    }
}

namespace {

// A small workbook with texts, numbers and a formula: the fixture of the failure tests.
SvBytes SvSmallWorkbook() {
    SvBytes cells;
    for (uint32_t row = 0; row < 40; ++row) {
        SvPut(&cells, kBiffRecNumber, SvCat({SvCell(row, 0), SvDouble(row * 1.25)}));
        SvPut(&cells, kBiffRecLabelSst, SvCat({SvCell(row, 1), SvU32(row % 3)}));
    }
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(40, 0), SvDouble(0), SvU16(0), SvU32(0), SvU16(5), {0x24, 1, 0, 0, 0xC0}}));
    return SvCompound(SvWorkbook1({u"one", u"two", u"\u4E09"}, cells));
}

XlsSheet* SvFirstSheet(Document* document) { return DocumentAsXls(document)->sheets[0]; }

} // namespace

namespace {

// Formulas this engine does not read, beside one it reads and one whose tokens it would spell
// otherwise: C1 an array formula, D1:D2 a shared formula whose body it cannot read, E1 an unknown
// token (and E2 another), F1 =IF(A1,1,2) with the tAttr tokens a calculating writer puts in.
SvBytes SvKeptFormulasWorkbook() {
    SvBytes cells;
    SvPut(&cells, kBiffRecNumber, SvCat({SvCell(0, 0), SvDouble(2)}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(0, 2), SvDouble(5), SvU16(0), SvU32(0), SvU16(5), {1, 0, 0, 2, 0}}));
    SvPut(&cells, kBiffRecArray, SvCat({SvU16(0), SvU16(0), {2, 2}, SvU16(0), SvU32(0), SvU16(3), {0x1E, 5, 0}}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(0, 3), SvDouble(7), SvU16(8), SvU32(0), SvU16(5), {1, 0, 0, 3, 0}}));
    SvPut(&cells, kBiffRecShrFmla, SvCat({SvU16(0), SvU16(1), {3, 3}, {0, 2}, SvU16(1), {0x00}}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(0, 4), SvDouble(9), SvU16(0), SvU32(0), SvU16(1), {0x00}}));
    SvPut(&cells, kBiffRecFormula,
          SvCat({SvCell(0, 5), SvDouble(1), SvU16(0), SvU32(0), SvU16(27),
                 {0x44, 0, 0, 0, 0xC0, 0x19, 0x02, 7, 0, 0x1E, 1, 0, 0x19, 0x08, 10, 0, 0x1E, 2, 0, 0x19, 0x08, 3, 0,
                  0x42, 3, 1, 0}}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(1, 3), SvDouble(8), SvU16(8), SvU32(0), SvU16(5), {1, 0, 0, 3, 0}}));
    SvPut(&cells, kBiffRecFormula, SvCat({SvCell(1, 4), SvDouble(11), SvU16(0), SvU32(0), SvU16(1), {0x00}}));
    return SvCompound(SvWorkbook1({u"t"}, cells));
}

// Each FORMULA record of a workbook stream with the SHRFMLA, ARRAY or STRING records behind it, by
// (row, column).
std::map<std::pair<uint32_t, uint32_t>, SvBytes> SvFormulaRecords(const SvBytes& stream) {
    std::map<std::pair<uint32_t, uint32_t>, SvBytes> out;
    SvBytes* last = nullptr;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = ReadU16LE(stream.data() + at);
        const size_t size = 4 + ReadU16LE(stream.data() + at + 2);
        const SvBytes record(stream.begin() + long(at), stream.begin() + long(std::min(at + size, stream.size())));
        if (type == kBiffRecFormula && size >= 8) {
            last = &out[{ReadU16LE(stream.data() + at + 4), ReadU16LE(stream.data() + at + 6)}];
            *last = record;
        } else if (last && (type == kBiffRecShrFmla || type == kBiffRecArray || type == kBiffRecString)) {
            last->insert(last->end(), record.begin(), record.end());
        } else {
            last = nullptr;
        }
        at += size;
    }
    return out;
}

} // namespace

// A workbook with formulas this engine does not read is saved as a byte copy while nothing changed.
// After a change elsewhere the save rewrites the stream and every formula record comes back as the
// file had it; the cells of a shared formula cannot be overwritten alone, a plain one can, and rows
// cannot move under kept formulas whose tokens no walk knows.
TEST(XlsSave, FormulasTheEngineDoesNotReadGoBackAsReadAfterAChange) {
    const SvBytes original = SvKeptFormulasWorkbook();
    SvWorkbook book;
    ASSERT_EQ(book.Open(original), kQelOk);
    uint32_t count = 0;
    ASSERT_NE(DocumentGetUnevaluableCells(book.document, &count), nullptr);
    ASSERT_GT(count, 0u);
    const std::string before = book.Dump();
    MemoryFile copy;
    ASSERT_EQ(SvSave(book.document, &copy, 1), kQelOk);
    EXPECT_EQ(copy.data, original);
    EXPECT_EQ(book.Dump(), before);
    book.file.data.assign(book.file.data.size(), 0); // the document reads the new file now
    EXPECT_EQ(book.Dump(), before);

    ASSERT_EQ(XlsSheetSetColumnWidth(SvFirstSheet(book.document), 9, 500), kQelOk);
    MemoryFile changed;
    ASSERT_EQ(SvSave(book.document, &changed, 1), kQelOk);
    EXPECT_NE(changed.data, original);
    const auto was = SvFormulaRecords(SvWorkbookStream(original));
    const auto is = SvFormulaRecords(SvWorkbookStream(changed.data));
    ASSERT_EQ(was.size(), 6u);
    for (const auto& [cell, records] : was) {
        SCOPED_TRACE("row " + std::to_string(cell.first) + " column " + std::to_string(cell.second));
        ASSERT_TRUE(is.count(cell));
        EXPECT_EQ(is.at(cell), records);
    }
    EXPECT_EQ(book.Dump(), before);
    SvWorkbook reopened;
    ASSERT_EQ(reopened.Open(changed.data), kQelOk);
    EXPECT_EQ(reopened.Dump(), before);
    EXPECT_EQ(XlsWalkDocument(reopened.document), "");

    Sheet* sheet = DocumentGetSheet(book.document, 0);
    auto type = [&](uint32_t column, uint32_t row, double number) {
        CellValue value;
        CellValueInitEmpty(&value);
        CellValueSetNumber(&value, number);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        const QelError e = SheetSetCell(sheet, column, row, &edit, &book.locale);
        if (e != kQelOk) CellValueFree(&value);
        return e;
    };
    EXPECT_EQ(type(3, 1, 1), sheetErrCircularReadOnly); // D2, in the shared formula
    EXPECT_EQ(SheetClearCell(sheet, 3, 0, &book.locale, 0, 1), sheetErrCircularReadOnly);
    // The shared body and E1's tokens hold a token no walk knows: their references cannot follow.
    EXPECT_EQ(SheetInsertRows(sheet, 0, 1, &book.locale), sheetErrKeptFormulasCannotMove);
    ASSERT_EQ(type(4, 0, 42), kQelOk); // E1, a formula of its own, becomes a number
    ASSERT_EQ(type(6, 3, 43), kQelOk); // G4, a new cell
    // E2 changed through its cell record, past the edit functions: its stored result no longer holds.
    CellHandle e2 = nullptr;
    ASSERT_EQ(SheetGetCellRecord(sheet, 4, 1, &e2), kQelOk);
    ASSERT_NE(e2, nullptr);
    CellValueSetNumber(&e2->value, 12);
    e2->flags = uint8_t((e2->flags | kCellStored) & ~kCellSwapCurrent);
    CellHandleRelease(&e2);
    MemoryFile edited;
    ASSERT_EQ(SvSave(book.document, &edited, 0), kQelOk);
    const auto after = SvFormulaRecords(SvWorkbookStream(edited.data));
    EXPECT_EQ(after.count({0, 4}), 0u);
    EXPECT_EQ(after.count({1, 4}), 0u);
    for (const auto& cell : {std::pair<uint32_t, uint32_t>{0, 2}, {0, 3}, {0, 5}, {1, 3}})
        EXPECT_EQ(after.count(cell) ? after.at(cell) : SvBytes{}, was.at(cell)) << cell.first << " " << cell.second;
    SvWorkbook edits;
    ASSERT_EQ(edits.Open(edited.data), kQelOk);
    EXPECT_EQ(edits.Dump(), book.Dump());
}

// A write failure at any point of a small save: the save reports it, the old file and the document
// stay as they were, and a later save writes what a save that never failed writes.
TEST(XlsSave, AWriteFailureAnywhereLeavesEverythingAsItWas) {
    const SvBytes original = SvSmallWorkbook();
    SvWorkbook reference;
    ASSERT_EQ(reference.Open(original), kQelOk);
    MemoryFile clean;
    ASSERT_EQ(SvSave(reference.document, &clean, 0), kQelOk);
    const SvBytes expected = SvWorkbookStream(clean.data);
    const size_t size = clean.data.size();

    SvWorkbook book;
    ASSERT_EQ(book.Open(original), kQelOk);
    const std::string before = book.Dump();
    size_t failures = 0;
    MemoryFile target; // adopted by the save that succeeds
    for (uint64_t budget = 0; budget < size; budget += 97) {
        SCOPED_TRACE(budget);
        target.data.clear();
        target.writeBudget = budget;
        const QelError e = SvSave(book.document, &target, 1);
        if (e == kQelOk) break;
        ++failures;
        EXPECT_EQ(book.file.data, original);
        EXPECT_EQ(book.Dump(), before);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
    }
    EXPECT_GT(failures, 20u);
    MemoryFile done;
    ASSERT_EQ(SvSave(book.document, &done, 1), kQelOk);
    EXPECT_TRUE(SvWorkbookStream(done.data) == expected);
}

// A save that reads strings of the old table the document had not read (those of a macro sheet it
// copies as they stand) and then fails, or keeps the document on its file, leaves every stored
// position where it was: the document goes on editing and saving as if no save had run.
TEST(XlsSave, ASaveThatReadsNewStringsLeavesThePositionsAsTheyWere) {
    std::string bytes;
    ASSERT_TRUE(
        ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/odd_records/macro_sheet_strings.xls", bytes));
    const SvBytes original(bytes.begin(), bytes.end());
    SvWorkbook book;
    ASSERT_EQ(book.Open(original), kQelOk);
    const std::string before = book.Dump();
    MemoryFile copy;
    ASSERT_EQ(SvSave(book.document, &copy, 0), kQelOk);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    MemoryFile failing;
    failing.writeBudget = 2048;
    EXPECT_NE(SvSave(book.document, &failing, 1), kQelOk);
    EXPECT_EQ(XlsWalkDocument(book.document), "");
    EXPECT_EQ(book.Dump(), before);
    CellEdit edit{};
    CellValue value;
    CellValueInitEmpty(&value);
    CellValueSetNumber(&value, 42);
    edit.flags = kCellSetValue;
    edit.value = &value;
    ASSERT_EQ(SheetSetCell(DocumentGetSheet(book.document, 0), 25, 998, &edit, &book.locale), kQelOk);
    MemoryFile done;
    ASSERT_EQ(SvSave(book.document, &done, 1), kQelOk);
    SvWorkbook again;
    ASSERT_EQ(again.Open(done.data), kQelOk);
    EXPECT_EQ(again.Dump(), book.Dump());
    EXPECT_NE(again.Dump().find("Z999\tnumber\t42"), std::string::npos);
}

// The same for an allocation failure at every allocation of the save.
TEST(XlsSave, AnAllocationFailureAnywhereLeavesEverythingAsItWas) {
    const SvBytes original = SvSmallWorkbook();
    SvBytes expected;
    {
        SvWorkbook reference;
        ASSERT_EQ(reference.Open(original), kQelOk);
        MemoryFile clean;
        ASSERT_EQ(SvSave(reference.document, &clean, 0), kQelOk);
        expected = SvWorkbookStream(clean.data);
    }
    ScopedFailingPool pool;
    SvWorkbook book;
    ASSERT_EQ(book.Open(original), kQelOk);
    const std::string before = book.Dump();
    size_t failures = 0;
    MemoryFile target; // adopted by the save that succeeds
    for (int64_t n = 1; n < 5000; ++n) {
        SCOPED_TRACE(n);
        target.data.clear();
        pool.FailAt(n, true);
        const QelError e = SvSave(book.document, &target, 1);
        pool.Heal();
        if (e == kQelOk) {
            EXPECT_TRUE(SvWorkbookStream(target.data) == expected);
            break;
        }
        ++failures;
        EXPECT_EQ(e, generalErrMemoryError);
        EXPECT_EQ(book.file.data, original);
        EXPECT_EQ(book.Dump(), before);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
    }
    EXPECT_GT(failures, 5u) << failures;
    MemoryFile done;
    ASSERT_EQ(SvSave(book.document, &done, 1), kQelOk);
    EXPECT_TRUE(SvWorkbookStream(done.data) == expected);
}

// A new workbook: three empty worksheets named by the locale (a missing name falls back to
// "SheetN"), the template's tables, and a first save into a new file that opens again.
TEST(XlsSave, ANewWorkbookOpensAndSavesAtOnce) {
    struct Case {
        const char16_t* names[3];
        const char16_t* expected[3];
    };
    const Case cases[] = {
        {{nullptr, nullptr, nullptr}, {u"Sheet1", u"Sheet2", u"Sheet3"}},
        {{u"Feuil1", nullptr, u"Feuil3"}, {u"Feuil1", u"Sheet2", u"Feuil3"}},
    };
    for (const Case& c : cases) {
        MemoryFile swap;
        EngineHost host{};
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        EngineLocale locale{};
        ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        WCHAR* kept[3];
        for (int i = 0; i < 3; ++i) {
            kept[i] = locale.initialSheetNames[i];
            locale.initialSheetNames[i] = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(c.names[i]));
        }
        Document* document = nullptr;
        ASSERT_EQ(DocumentOpen(&host, &document, 1, &locale, 0, nullptr), kQelOk);
        XlsDocument* xls = DocumentAsXls(document);
        ASSERT_NE(xls, nullptr);
        EXPECT_EQ(xls->fontVec.count, 4u);
        EXPECT_EQ(xls->formatVec.count, 8u);
        EXPECT_EQ(xls->xfVec.count, 21u);
        EXPECT_EQ(xls->styleVec.count, 6u);
        EXPECT_EQ(xls->paletteCount, 56u);
        EXPECT_EQ(xls->date1904, 0);
        ASSERT_EQ(xls->sheetVec.count, 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(xls->sheets[i]->name)), c.expected[i]);
            EXPECT_EQ(xls->sheets[i]->cells.entries.count, 0u);
        }
        EXPECT_EQ(XlsWalkDocument(document), "");
        MemoryFile saved;
        ASSERT_EQ(SvSave(document, &saved, 1), kQelOk);
        SvWorkbook again;
        ASSERT_EQ(again.Open(saved.data), kQelOk);
        XlsDocument* reread = DocumentAsXls(again.document);
        ASSERT_EQ(reread->sheetVec.count, 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reread->sheets[i]->name)), c.expected[i]);
        EXPECT_EQ(again.Dump(), "");
        // The document goes on from the new file: a second save writes the same stream.
        MemoryFile second;
        ASSERT_EQ(SvSave(document, &second, 1), kQelOk);
        EXPECT_TRUE(SvWorkbookStream(second.data) == SvWorkbookStream(saved.data));
        DocumentClose(document);
        for (int i = 0; i < 3; ++i) locale.initialSheetNames[i] = kept[i];
        EngineLocaleFree(&locale);
    }
}

// ---- Encryption -------------------------------------------------------------------------------------

// The RC4 workbooks of the corpus: the right password opens, a wrong one (or none) is refused, and
// a workbook under the format's default password opens without one.
TEST(XlsSave, EncryptedWorkbooksOpenWithTheirPassword) {
    if (CorpusPath("encrypted").empty()) GTEST_SKIP() << "no corpus";
    const SvBytes protectedBook = SvReadFile(CorpusPath("encrypted/password.xls"));
    struct Case {
        const char16_t* password;
        QelError expected;
    };
    const Case cases[] = {{u"password", kQelOk}, {u"Password", sheetErrPassword}, {nullptr, sheetErrPassword},
                          {u"a password far longer than the twenty-seven characters", sheetErrPassword}};
    for (const Case& c : cases) {
        SvWorkbook book;
        EXPECT_EQ(book.Open(protectedBook, c.password), c.expected);
    }
    SvWorkbook open;
    ASSERT_EQ(open.Open(SvReadFile(CorpusPath("encrypted/50833.xls"))), kQelOk);
    EXPECT_NE(open.Dump(), "");
}

// Reads at any position and of any length decipher the same bytes as a whole-stream read, across
// the 1,024-byte blocks of the key.
TEST(XlsSave, EncryptedReadsAtAnyPositionAgree) {
    if (CorpusPath("encrypted").empty()) GTEST_SKIP() << "no corpus";
    SvWorkbook book;
    ASSERT_EQ(book.Open(SvReadFile(CorpusPath("encrypted/password.xls")), u"password"), kQelOk);
    BiffStream* stream = DocumentAsXls(book.document)->stream;
    BiffStream* layer = BiffGetCryptLayer(stream);
    ASSERT_NE(layer, nullptr);
    const uint32_t size = uint32_t(layer->getSize(layer->user));
    ASSERT_GT(size, 4096u);
    SvBytes whole(size);
    ASSERT_EQ(StreamReadExact(layer, 0, whole.data(), size), kQelOk);
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    const uint32_t edges[] = {1023, 1024, 2047, 2048, 3071};
    for (int i = 0; i < 300; ++i) {
        uint32_t at = i < 5 ? edges[i] : next() % size;
        uint32_t length = 1 + next() % 3000;
        if (at + length > size) length = size - at;
        SvBytes part(length);
        ASSERT_EQ(StreamReadExact(layer, at, part.data(), length), kQelOk);
        ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + at)) << at << " " << length;
    }
}

// An encrypted workbook saves encrypted under its password with a fresh salt each time; the records
// the format keeps in clear (every BOF) stay readable in the raw stream.
TEST(XlsSave, AnEncryptedWorkbookSavesEncryptedWithAFreshSalt) {
    if (CorpusPath("encrypted").empty()) GTEST_SKIP() << "no corpus";
    SvWorkbook book;
    ASSERT_EQ(book.Open(SvReadFile(CorpusPath("encrypted/password.xls")), u"password"), kQelOk);
    const std::string before = book.Dump();
    MemoryFile first, second;
    ASSERT_EQ(SvSave(book.document, &first, 1), kQelOk);
    ASSERT_EQ(SvSave(book.document, &second, 1), kQelOk);
    for (MemoryFile* saved : {&first, &second}) {
        SvWorkbook again;
        EXPECT_EQ(again.Open(saved->data, u"wrong"), sheetErrPassword);
        SvWorkbook right;
        ASSERT_EQ(right.Open(saved->data, u"password"), kQelOk);
        EXPECT_EQ(right.Dump(), before);
        EXPECT_EQ(XlsWalkDocument(right.document), "");
    }
    const SvBytes a = SvWorkbookStream(first.data), b = SvWorkbookStream(second.data);
    const std::vector<SvRecord> ra = SvRecords(a), rb = SvRecords(b);
    const SvRecord* pa = nullptr;
    const SvRecord* pb = nullptr;
    for (const SvRecord& r : ra) if (r.type == kBiffRecFilePass && !pa) pa = &r;
    for (const SvRecord& r : rb) if (r.type == kBiffRecFilePass && !pb) pb = &r;
    ASSERT_TRUE(pa && pb);
    EXPECT_NE(SvBytes(pa->body.begin() + 6, pa->body.begin() + 22), SvBytes(pb->body.begin() + 6, pb->body.begin() + 22));
    // Each sheet's BOF, found through its BOUNDSHEET's position field, reads in clear.
    size_t bofs = 0;
    for (const SvRecord& r : ra) {
        if (r.type != kBiffRecBoundSheet) continue;
        const uint32_t ply = ReadU32LE(a.data() + r.position + 4);
        ASSERT_LT(ply + 8, a.size());
        EXPECT_EQ(ReadU16LE(a.data() + ply), kBiffRecBof);
        EXPECT_EQ(ReadU16LE(a.data() + ply + 4), 0x0600);
        ++bofs;
    }
    EXPECT_GT(bofs, 0u);
}

// Edits of workbooks every peer reads, each saved into a new file that the document then reads
// from, the save checked as a save to a path checks it and opened again: an empty sheet its writer
// left without DIMENSIONS (a cell typed into it found no cell table to go into), rows formatted far
// past the cells in one long run of ROW records (longer than the cell table's rebuild held), and RC4-encrypted
// workbooks whose rows move above their cells (the moved rows' numbers were written back over
// deciphered record headers), before and after a first save. python3-xlrd reads the last save of
// each unencrypted one with exactly the edits' changes (it reads no encrypted workbook).
TEST(XlsSave, EditsOfOddButReadableWorkbooksSaveAndReadBack) {
    struct Case {
        const char* file; // under tests/data/peer_faults, or "corpus:" and a corpus path
        const char16_t* password;
        const char* steps; // operations of XlsStructureScriptApply; "|" saves between steps
        std::vector<const char*> lines; // lines of the last save's dump
        std::vector<const char*> gone;  // texts no line of it holds
        std::vector<const char*> peer;  // tools/peer_roundtrip.py's lines for the original and the last save, in
                                        // the order it prints them (the last save stands as its unchanged one)
    };
    const Case cases[] = {
        {"empty_sheet_without_dimensions.xls", nullptr, "cell #0 Z999 42",
         {"Cover\tZ999\tnumber\t42\t", "Data\tB2\tnumber\t10\t=A2*2\t"}, {},
         {"xlrd\tunchanged\tCover\tZ999\t(none)\t2 42.0"}},
        {"empty_sheet_without_dimensions.xls", nullptr, "cell #0 A1 first|cell #0 A3 =Data!A2*3|rows+ #0 0 2",
         {"Cover\tA3\ttext\tfirst\t", "Cover\tA5\tnumber\t15\t='Data'!A2*3\t", "Data\tA2\tnumber\t5\t"},
         {"Cover\tA1\t"},
         {"tokens\tunchanged\tCover\tformula\tA5\t(none)\t5a0000010000c01e030005",
          "xlrd\tunchanged\tCover\tA3\t(none)\t1 'first'", "xlrd\tunchanged\tCover\tA5\t(none)\t2 15.0"}},
        {"formatted_rows_run.xls", nullptr, "|cell #0 Z999 42|rows+ #0 1 2",
         {"Sheet1\tA1\tnumber\t1\t", "Sheet1\tA4\tnumber\t2\t", "Sheet1\tA6\tnumber\t4\t",
          "Sheet1\tZ1001\tnumber\t42\t"},
         {"Sheet1\tA2\t", "Sheet1\tZ999\t"},
         {"xlrd\tunchanged\tSheet1\tA2\t2 2.0\t(none)", "xlrd\tunchanged\tSheet1\tA3\t2 3.0\t(none)",
          "xlrd\tunchanged\tSheet1\tA4\t2 4.0\t2 2.0", "xlrd\tunchanged\tSheet1\tA5\t(none)\t2 3.0",
          "xlrd\tunchanged\tSheet1\tA6\t(none)\t2 4.0", "xlrd\tunchanged\tSheet1\tZ1001\t(none)\t2 42.0"}},
        {"rc4_rows.xls", nullptr, "rows+ #0 0 2", {"Sheet1\tA3\ttext\tfirst text\t", "Sheet1\tB42\tnumber\t390\t"},
         {"Sheet1\tA1\t", "Sheet1\tA2\t", "Sheet1\tB2\t"}, {}},
        {"rc4_rows.xls", nullptr, "|rows+ #0 0 2|cell #0 A1 top|rows- #0 1 1",
         {"Sheet1\tA1\ttext\ttop\t", "Sheet1\tA2\ttext\tfirst text\t", "Sheet1\tB41\tnumber\t390\t"},
         {"Sheet1\tA42\t", "Sheet1\tB42\t"}, {}},
        {"corpus:encrypted/50833.xls", nullptr, "rows+ #w 0 2", {"Sheet1\tA3\ttext\ttest cell value\t"},
         {"Sheet1\tA1\t"}, {}},
        {"corpus:encrypted/50833.xls", nullptr, "|rows+ #w 0 2|cell #w A1 top|rows- #w 1 1",
         {"Sheet1\tA1\ttext\ttop\t", "Sheet1\tA2\ttext\ttest cell value\t"}, {"Sheet1\tA3\t"}, {}},
        {"corpus:encrypted/password.xls", u"password", "|rows+ #w 0 3|cols+ #w 0 1", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.steps);
        const std::string corpus = std::string(c.file).rfind("corpus:", 0) == 0 ? c.file + 7 : "";
        if (!corpus.empty() && CorpusPath(corpus).empty()) GTEST_SKIP() << "no corpus";
        const SvBytes original = SvReadFile(corpus.empty() ? SourceDir() + "/workbook/fileio/tests/data/peer_faults/" +
                                                                  c.file
                                                            : CorpusPath(corpus));
        SvWorkbook book;
        ASSERT_EQ(book.Open(original, c.password), kQelOk);
        std::vector<MemoryFile> saves(8);
        size_t saved = 0;
        const std::string steps = c.steps;
        for (size_t at = 0; at <= steps.size(); ++saved) {
            size_t bar = steps.find('|', at);
            if (bar == std::string::npos) bar = steps.size();
            ASSERT_EQ(XlsStructureScriptApply(book.document, steps.substr(at, bar - at), &book.locale), kQelOk)
                << steps.substr(at, bar - at);
            ASSERT_LT(saved, saves.size());
            BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saves[saved]));
            ASSERT_EQ(DocumentSave(book.document, &target, 1), kQelOk);
            ASSERT_EQ(DocumentCheckSaved(book.document, &target), kQelOk);
            at = bar + 1;
        }
        const std::string live = book.Dump();
        SvWorkbook again;
        ASSERT_EQ(again.Open(saves[saved - 1].data, c.password), kQelOk);
        const std::string dump = again.Dump();
        EXPECT_EQ(dump, live);
        EXPECT_EQ(XlsWalkDocument(again.document), "");
        for (const char* line : c.lines) EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        for (const char* text : c.gone) EXPECT_EQ(dump.find(text), std::string::npos) << text << "\n" << dump;
        if (!c.peer.empty()) {
            const std::string path = ScratchDir() + "/edited_" + c.file;
            ASSERT_TRUE(WriteHostFile(path, std::string(saves[saved - 1].data.begin(), saves[saved - 1].data.end())));
            std::string read;
            EXPECT_EQ(RunPython({SourceDir() + "/workbook/fileio/tools/peer_roundtrip.py",
                                 SourceDir() + "/workbook/fileio/tests/data/peer_faults/" + c.file, path},
                                &read),
                      0)
                << read;
            std::vector<std::string> wanted(c.peer.begin(), c.peer.end());
            EXPECT_EQ(TextLines(read), wanted) << read;
        }
        if (c.lines.empty()) {
            // The rows and the column went in front of every cell: each cell is where the edits took it.
            SvWorkbook first;
            ASSERT_EQ(first.Open(original, c.password), kQelOk);
            size_t cells = 0;
            for (const std::string& line : TextLines(first.Dump())) {
                const std::vector<std::string> f = SplitTabs(line);
                XmlRangeRef cell{};
                ASSERT_TRUE(f.size() > 3 && XmlParseRangeRef(f[1].c_str(), &cell)) << line;
                char name[kXmlRangeRefTextSize];
                const std::string moved = f[0] + "\t" +
                                          XmlRangeRefToText(name, cell.firstColumn + 1, cell.firstRow + 3,
                                                            cell.firstColumn + 1, cell.firstRow + 3) +
                                          "\t" + f[2] + "\t" + f[3];
                EXPECT_NE(dump.find(moved), std::string::npos) << moved;
                ++cells;
            }
            EXPECT_GT(cells, 0u);
        }
    }
}

namespace {

// A worksheet of two row blocks (rows 0-1 and 32-33, each with a number in column A): with ROW
// records, DBCELLs and an INDEX pointing at them, a MERGEDCELLS among the first block's cells when
// asked; or bare cells without ROW records, DBCELLs or INDEX, which the open makes itself.
SvBytes SvTwoBlockSheet(bool rowRecords, bool merged) {
    auto block = [&](uint32_t first) {
        SvBytes r;
        for (uint32_t row = first; row < first + 2 && rowRecords; ++row)
            SvPut(&r, kBiffRecRow,
                  SvCat({SvU16(row), SvU16(0), SvU16(1), SvU16(280), SvU32(0), SvU16(0x40), SvU16(15)}));
        const size_t cells = r.size();
        for (uint32_t row = first; row < first + 2; ++row)
            SvPut(&r, kBiffRecNumber, SvCat({SvCell(row, 0), SvDouble(row + 0.5)}));
        if (merged && first == 0)
            SvPut(&r, 0x00E5, SvCat({SvU16(1), SvU16(0), SvU16(1), SvU16(0), SvU16(2)}));
        if (rowRecords)
            SvPut(&r, kBiffRecDbCell,
                  SvCat({SvU32(uint32_t(r.size())), SvU16(20), SvU16(uint16_t(r.size() - cells - 20))}));
        return r;
    };
    SvBytes inner;
    if (rowRecords)
        SvPut(&inner, kBiffRecIndex, SvCat({SvU32(0), SvU32(0), SvU32(34), SvU32(0), SvU32(0), SvU32(0)}));
    SvPut(&inner, 0x0200, SvCat({SvU32(0), SvU32(34), SvU16(0), SvU16(1), SvU16(0)}));
    for (uint32_t first : {0u, 32u}) {
        const SvBytes b = block(first);
        inner.insert(inner.end(), b.begin(), b.end());
    }
    SvBytes s = RbWorkbook({RbSheet(inner)});
    const XlsWalkerSheet sheet = XlsWalkerSheets(s)[0];
    uint32_t k = 0;
    for (uint32_t at = sheet.bof; at < sheet.end; at += 4 + ReadU16LE(s.data() + at + 2))
        if (ReadU16LE(s.data() + at) == kBiffRecDbCell)
            WriteU32LE(s.data() + sheet.index + 20 + 4 * k++, at);
    return SvCompound(s);
}

} // namespace

// The cell table is written block by block where the save's walk meets each block: edited cells
// land in their own block, the records another writer put among the cells go behind the last, the new
// INDEX points at every DBCELL, and a second save writes the same stream.
TEST(XlsSave, RowBlocksAreWrittenWhereTheWalkMeetsThem) {
    struct Case {
        const char* name;
        bool rowRecords, merged;
    };
    const Case cases[] = {
        {"blocks with ROW records", true, false},
        {"a MERGEDCELLS among the cells", true, true},
        {"cells without ROW records", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SvWorkbook book;
        ASSERT_EQ(book.Open(SvTwoBlockSheet(c.rowRecords, c.merged)), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        Sheet* sheet = DocumentGetSheet(book.document, 0);
        // A new cell in each block and one in a row that has no ROW record yet.
        for (uint32_t row : {1u, 33u, 40u}) {
            CellValue value;
            CellValueSetNumber(&value, row * 10.0);
            CellEdit edit{};
            edit.flags = kCellSetValue;
            edit.value = &value;
            ASSERT_EQ(SheetSetCell(sheet, 2, row, &edit, &book.locale), kQelOk) << row;
        }
        const std::string edited = book.Dump();
        MemoryFile first;
        ASSERT_EQ(SvSave(book.document, &first, 1), kQelOk);
        EXPECT_EQ(XlsWalkDocument(book.document), "");
        EXPECT_EQ(book.Dump(), edited);
        SvWorkbook again;
        ASSERT_EQ(again.Open(first.data), kQelOk);
        EXPECT_EQ(again.Dump(), edited);
        EXPECT_EQ(XlsWalkDocument(again.document), "");
        const std::vector<SvRecord> records = SvRecords(SvWorkbookStream(first.data));
        for (uint32_t row : {1u, 33u, 40u}) {
            const SvRecord* cell = SvCellRecord(records, uint16_t(row), 2);
            ASSERT_NE(cell, nullptr) << row;
            EXPECT_EQ(cell->type, kBiffRecRk) << row;
        }
        if (c.merged) {
            // Moved behind the last block, whose DBCELL closes the cell table: readers take no
            // other record among the cells.
            size_t at = 0;
            while (at < records.size() && records[at].type != 0x00E5)
                ++at;
            ASSERT_LT(at, records.size());
            ASSERT_GT(at, 0u);
            EXPECT_EQ(records[at - 1].type, kBiffRecDbCell);
            for (size_t later = at + 1; later < records.size(); ++later)
                EXPECT_NE(records[later].type, kBiffRecDbCell) << later;
        }
        MemoryFile second;
        ASSERT_EQ(SvSave(book.document, &second, 1), kQelOk);
        if (!c.merged) {
            EXPECT_TRUE(SvWorkbookStream(first.data) == SvWorkbookStream(second.data));
            continue;
        }
        // The second save finds the MERGEDCELLS behind the cell table and writes it in the sheet's
        // own place for it, behind the window settings; from then on every save is the same.
        SvWorkbook third;
        ASSERT_EQ(third.Open(second.data), kQelOk);
        EXPECT_EQ(third.Dump(), edited);
        MemoryFile fourth;
        ASSERT_EQ(SvSave(third.document, &fourth, 1), kQelOk);
        EXPECT_TRUE(SvWorkbookStream(second.data) == SvWorkbookStream(fourth.data));
    }
}
