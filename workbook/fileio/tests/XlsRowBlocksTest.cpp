// Row blocks of .xls worksheets: the INDEX check at open (corpus files, copies without INDEX,
// sheets whose INDEX is kept byte for byte), ROW records written in place against a reference
// model with the walker after every step, all-or-nothing edits under allocation failures, the
// row and column geometry of the sheet interface, and the stored positions that follow moved bytes.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/testing/TestText.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/XlsTestWorkbooks.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/testing/TestSupport.h"

namespace {

RbBytes RbRow(uint32_t row, uint32_t height, uint32_t options) {
    return RbCat({RbU16(row), RbU16(0), RbU16(1), RbU16(height), RbU16(0), RbU16(0), RbU16(options), RbU16(15)});
}
RbBytes RbNumberCell(uint32_t row, uint32_t column) {
    return RbCat({RbU16(row), RbU16(column), RbU16(15), RbBytes(8, 0)});
}

// The workbook stream of a compound file.
RbBytes RbWorkbookStreamOf(MemoryFile* file) {
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(file)), host.allocator, 0};
    config.file.write = nullptr;
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    RbBytes out;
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

MemoryFile RbReadHostFile(const std::string& path) {
    MemoryFile file;
    MemoryFileLoad(&file, path);
    return file;
}

struct RbOpened {
    MemoryFile swap;
    EngineLocale locale{};
    Document* document = nullptr;
    QelError result = kQelOk;
    explicit RbOpened(MemoryFile* file) {
        EngineHost host{};
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        host.sourceFile = MemoryFileIo(file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        result = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    }
    ~RbOpened() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
    XlsDocument* xls() const { return DocumentAsXls(document); }
    XlsSheet* sheet(uint32_t i) const { return SheetAsXls(DocumentGetSheet(document, i)); }
    RbBytes stream() const { return XlsWalkerReadStream(xls()->stream); }
};

std::vector<std::string> RbCorpusWorkbooks() {
    std::vector<std::string> out;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_open_codes.tsv", table)) return out;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 2 && std::stoul(f[1], nullptr, 16) == 0) out.push_back(f[0]);
    }
    return out;
}

// The INDEX rule of the open, written apart: every block's DBCELL empty or with an entry per ROW
// at least.
bool RbIndexIsSound(const RbBytes& s, uint32_t index) {
    auto u16 = [&](uint64_t at) { return at + 2 <= s.size() ? uint32_t(ReadU16LE(s.data() + at)) : 0xFFFFFFFFu; };
    auto u32 = [&](uint64_t at) { return at + 4 <= s.size() ? ReadU32LE(s.data() + at) : 0xFFFFFFFFu; };
    const uint32_t length = u16(index + 2), mic = u32(index + 8), mac = u32(index + 12);
    if (length < 16 || mac > 0x10000 || mic > mac || length != ((mac - mic + 31) / 32 + 4) * 4) return false;
    for (uint32_t k = 0; k < (mac - mic + 31) / 32; ++k) {
        const uint32_t d = u32(index + 20 + 4 * k);
        if (d == 0 || uint64_t(d) + 10 > s.size() || u16(d) != 0x00D7 || u32(d + 4) > d) return false;
        const uint32_t dl = u16(d + 2), back = u32(d + 4), first = u16(d + 8);
        if (dl == 4 && back == 0) continue;
        if (first % 20 || dl < (first / 20 + 3) * 2 || back < first || (dl - 4) / 2 > 32)
            return false;
    }
    return true;
}

// The same workbook stream without its INDEX records, the BOUNDSHEET positions moved to match.
RbBytes RbWithoutIndex(const RbBytes& s) {
    std::vector<std::pair<uint32_t, uint32_t>> cuts; // position, size
    for (const XlsWalkerSheet& sheet : XlsWalkerSheets(s))
        if (sheet.index) cuts.push_back({sheet.index, 4 + ReadU16LE(s.data() + sheet.index + 2)});
    auto moved = [&](uint32_t p) {
        uint32_t m = p;
        for (auto& c : cuts)
            if (c.first < p) m -= c.second;
        return m;
    };
    RbBytes out = s;
    for (uint64_t at = 0; at + 4 <= out.size();) {
        const uint32_t type = ReadU16LE(out.data() + at), length = ReadU16LE(out.data() + at + 2);
        if (type == kBiffRecBoundSheet) WriteU32LE(out.data() + at + 4, moved(ReadU32LE(out.data() + at + 4)));
        at += 4 + length;
        if (type == kBiffRecEof) break;
    }
    for (auto c = cuts.rbegin(); c != cuts.rend(); ++c) out.erase(out.begin() + c->first, out.begin() + c->first + c->second);
    return out;
}

// A sheet's bytes with its INDEX's DBCELL positions made relative to its BOF: a sheet behind one
// whose blocks were rebuilt moves whole, and its INDEX follows.
RbBytes RbSheetRelative(const RbBytes& s, const XlsWalkerSheet& sheet) {
    RbBytes out(s.begin() + sheet.bof, s.begin() + sheet.end);
    if (!sheet.index) return out;
    const uint32_t at = sheet.index - sheet.bof, length = ReadU16LE(out.data() + at + 2);
    for (uint32_t k = 20; k + 4 <= 4 + length; k += 4)
        WriteU32LE(out.data() + at + k, ReadU32LE(out.data() + at + k) - sheet.bof);
    return out;
}

TEST(XlsRowBlocks, EveryCorpusWorksheetHasASoundIndexAfterTheOpen) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const std::vector<std::string> files = RbCorpusWorkbooks();
    ASSERT_GT(files.size(), 100u);
    uint32_t kept = 0, built = 0;
    for (const std::string& name : files) {
        MemoryFile file = RbReadHostFile(CorpusPath(name));
        const RbBytes original = RbWorkbookStreamOf(&file);
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << name;
        // A sheet whose INDEX was sound keeps its bytes.
        const RbBytes now = book.stream();
        const std::vector<XlsWalkerSheet> before = XlsWalkerSheets(original), after = XlsWalkerSheets(now);
        ASSERT_EQ(before.size(), after.size()) << name;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i].type != 0x10 || !before[i].index || !RbIndexIsSound(original, before[i].index)) {
                built += before[i].type == 0x10;
                continue;
            }
            ++kept;
            EXPECT_TRUE(RbSheetRelative(original, before[i]) == RbSheetRelative(now, after[i])) << name << " sheet " << i;
        }
    }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(built, 0u);
}

TEST(XlsRowBlocks, CorpusCopiesWithoutIndexGetOneAndReadTheSame) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    uint32_t checked = 0;
    for (const std::string& name : RbCorpusWorkbooks()) {
        MemoryFile file = RbReadHostFile(CorpusPath(name));
        const RbBytes original = RbWorkbookStreamOf(&file);
        const RbBytes stripped = RbWithoutIndex(original);
        if (stripped.size() == original.size()) continue;
        // An encrypted stream's bytes are keyed by their position: a copy with records removed
        // cannot be made from the stored bytes.
        bool encrypted = false;
        for (size_t at = 0; at + 4 <= original.size() && !encrypted;) {
            const uint16_t type = ReadU16LE(original.data() + at);
            encrypted = type == kBiffRecFilePass;
            if (type == kBiffRecEof) break;
            at += 4 + ReadU16LE(original.data() + at + 2);
        }
        if (encrypted) continue;
        std::string want, got;
        {
            RbOpened book(&file);
            ASSERT_EQ(book.result, kQelOk) << name;
            ASSERT_EQ(SheetDumpDocument(book.document, &book.locale, &want), kQelOk) << name;
        }
        MemoryFile copy = RbCompound(stripped);
        RbOpened book(&copy);
        ASSERT_EQ(book.result, kQelOk) << name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << name;
        ASSERT_EQ(SheetDumpDocument(book.document, &book.locale, &got), kQelOk) << name;
        EXPECT_EQ(got, want) << name;
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}


// ---- A hand-built workbook --------------------------------------------------------------------------

constexpr uint16_t kRbDimensions = 0x0200;
constexpr uint16_t kRbUncalced = 0x005E;
const RbBytes kRbDimensionsBody(14, 0);

// Sheet A: no INDEX, default height 300, rows 100 (400 twips), 101 (hidden), 103 (default mark)
// with cells, and a cell in row 140 without a ROW record.
RbBytes RbSheetA() {
    RbBytes r;
    RbPut(&r, kBiffRecDefaultRowHeight, RbCat({RbU16(0), RbU16(300)}));
    RbPut(&r, kRbDimensions, kRbDimensionsBody);
    RbPut(&r, kBiffRecRow, RbRow(100, 400, 0x40));
    RbPut(&r, kBiffRecRow, RbRow(101, 500, 0x20));
    RbPut(&r, kBiffRecRow, RbRow(103, 0x8000, 0));
    RbPut(&r, kBiffRecNumber, RbNumberCell(100, 0));
    RbPut(&r, kBiffRecNumber, RbNumberCell(101, 0));
    RbPut(&r, kBiffRecNumber, RbNumberCell(103, 1));
    RbPut(&r, kBiffRecNumber, RbNumberCell(140, 2));
    return RbSheet(r);
}

// Sheet B: UNCALCED after its BOF, rows 0 to 2.
RbBytes RbSheetB() {
    RbBytes r;
    RbPut(&r, kRbUncalced, {0, 0});
    RbPut(&r, kRbDimensions, kRbDimensionsBody);
    for (uint32_t row = 0; row < 3; ++row) RbPut(&r, kBiffRecRow, RbRow(row, 260 + row, 0x40));
    for (uint32_t row = 0; row < 3; ++row) RbPut(&r, kBiffRecNumber, RbNumberCell(row, 1));
    return RbSheet(r);
}

// Sheet C: empty, without DIMENSIONS.
RbBytes RbSheetC() { return RbSheet({}); }

// Sheet D: an INDEX written the way the open accepts, its DBCELL position filled in by RbFixture.
RbBytes RbSheetD() {
    RbBytes r;
    RbPut(&r, kBiffRecIndex, RbCat({RbU32(0), RbU32(0), RbU32(2), RbU32(0), RbU32(0)}));
    RbPut(&r, kRbDimensions, kRbDimensionsBody);
    RbPut(&r, kBiffRecRow, RbRow(0, 280, 0x40));
    RbPut(&r, kBiffRecRow, RbRow(1, 290, 0x40));
    RbPut(&r, kBiffRecNumber, RbNumberCell(0, 0));
    RbPut(&r, kBiffRecNumber, RbNumberCell(1, 0));
    RbPut(&r, kBiffRecDbCell, RbCat({RbU32(40 + 36), RbU16(20), RbU16(0)}));
    return RbSheet(r);
}

RbBytes RbFixture() {
    RbBytes s = RbWorkbook({RbSheetA(), RbSheetB(), RbSheetC(), RbSheetD()});
    const XlsWalkerSheet d = XlsWalkerSheets(s)[3];
    for (uint32_t at = d.bof; at < d.end; at += 4 + ReadU16LE(s.data() + at + 2))
        if (ReadU16LE(s.data() + at) == kBiffRecDbCell) WriteU32LE(s.data() + d.index + 20, at);
    return s;
}

struct RbIndex {
    uint32_t mic, mac, blocks;
    std::vector<uint32_t> dbcells;
};
RbIndex RbIndexOf(const RbBytes& s, uint32_t at) {
    RbIndex x{ReadU32LE(s.data() + at + 8), ReadU32LE(s.data() + at + 12), (ReadU16LE(s.data() + at + 2) - 16u) / 4u, {}};
    for (uint32_t k = 0; k < x.blocks; ++k) x.dbcells.push_back(ReadU32LE(s.data() + at + 20 + 4 * k));
    return x;
}

XlsRowInfo RbReadRow(XlsSheet* sheet, uint32_t row, uint8_t* found) {
    XlsRowInfo info{};
    uint8_t notFound = 1;
    EXPECT_EQ(XlsReadRowInfo(sheet->document->stream, sheet->indexPosition, uint16_t(row), &info, &notFound), kQelOk);
    *found = !notFound;
    return info;
}

TEST(XlsRowBlocks, TheIndexEdgeCases) {
    const MemoryFile file = RbCompound(RbFixture());
    struct Case {
        const char* name;
        uint32_t sheet;
        int64_t row; // -1: nothing written
        bool withInfo;
        uint32_t mic, mac, blocks, emptyBlock; // the INDEX afterwards; a block left empty, plus 1 (0: none)
        uint16_t height, options, xf;          // the row's ROW record afterwards
    };
    const XlsRowInfo info{0, 2, 5, 333, 0x40, 0x8017};
    const Case cases[] = {
        {"a sheet without INDEX gets one after its BOF", 0, -1, false, 100, 141, 2, 0, 0, 0, 0},
        {"one after UNCALCED", 1, -1, false, 0, 3, 1, 0, 0, 0, 0},
        {"an empty sheet gets an INDEX without blocks", 2, -1, false, 0, 0, 0, 0, 0, 0, 0},
        {"a row below the first by a multiple of 32 adds empty blocks", 0, 36, false, 36, 141, 4, 2, 0x8000, 0x0100, 15},
        {"a row below the first by another distance rebuilds the blocks", 0, 50, true, 50, 141, 3, 0, 333, 0x40, 0},
        {"a new row inside a block goes in row order", 0, 102, false, 100, 141, 2, 0, 0x8000, 0x0100, 15},
        {"an existing row takes the new fields", 0, 101, true, 100, 141, 2, 0, 333, 0x40, 0x8017},
        {"an existing row without fields stays", 0, 101, false, 100, 141, 2, 0, 500, 0x20, 15},
        {"past the last row, inside its block", 0, 150, true, 100, 151, 2, 0, 333, 0x40, 0},
        {"far past the last block", 0, 5000, false, 100, 5001, 154, 3, 0x8000, 0x0100, 15},
        {"the first row of an empty sheet", 2, 7, true, 7, 8, 1, 0, 333, 0x40, 0},
        {"a sheet whose INDEX was kept", 3, 40, false, 0, 41, 2, 0, 0x8000, 0x0100, 15},
    };
    for (const Case& c : cases) {
        MemoryFile copy = file;
        RbOpened book(&copy);
        ASSERT_EQ(book.result, kQelOk) << c.name;
        XlsSheet* sheet = book.sheet(c.sheet);
        if (c.row >= 0) ASSERT_EQ(XlsSheetWriteRowInfo(sheet, uint32_t(c.row), c.withInfo ? &info : nullptr), kQelOk) << c.name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
        const RbBytes s = book.stream();
        const RbIndex x = RbIndexOf(s, sheet->indexPosition);
        EXPECT_EQ(x.mic, c.mic) << c.name;
        EXPECT_EQ(x.mac, c.mac) << c.name;
        EXPECT_EQ(x.blocks, c.blocks) << c.name;
        if (c.emptyBlock) EXPECT_EQ(ReadU16LE(s.data() + x.dbcells[c.emptyBlock - 1] + 2), 4u) << c.name;
        if (c.row < 0) continue;
        uint8_t found = 0;
        const XlsRowInfo row = RbReadRow(sheet, uint32_t(c.row), &found);
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(row.height, c.height) << c.name;
        EXPECT_EQ(row.options, c.options) << c.name;
        EXPECT_EQ(row.xf, c.xf) << c.name;
    }
}

// DBCELLs may list more entries than their block has ROW records: other writers give every block
// 32, a block of cells without ROW records gets one from the open's rebuild. New ROW records in
// such a block keep the DBCELL's length until the records outnumber its entries.
TEST(XlsRowBlocks, DbCellsWithMoreEntriesThanRowRecordsTakeNewRows) {
    // Rows 0-31 with two cells each and no ROW record, row 32 with a ROW record and a cell.
    auto sheet = [](bool keptIndex, bool thirtyTwoEntries) {
        RbBytes r;
        if (keptIndex) RbPut(&r, kBiffRecIndex, RbCat({RbU32(0), RbU32(0), RbU32(33), RbU32(0), RbU32(0), RbU32(0)}));
        RbPut(&r, kRbDimensions, kRbDimensionsBody);
        for (uint32_t row = 0; row < 32; ++row) {
            RbPut(&r, kBiffRecNumber, RbNumberCell(row, 2));
            RbPut(&r, kBiffRecNumber, RbNumberCell(row, 3));
        }
        RbBytes entries = thirtyTwoEntries ? RbU16(620) : RbU16(0);
        for (uint32_t i = 1; i < (thirtyTwoEntries ? 32u : 1u); ++i) entries = RbCat({entries, RbU16(36)});
        if (keptIndex) RbPut(&r, kBiffRecDbCell, RbCat({RbU32(32 * 36), entries}));
        RbPut(&r, kBiffRecRow, RbRow(32, 300, 0x40));
        RbPut(&r, kBiffRecNumber, RbNumberCell(32, 2));
        if (keptIndex) RbPut(&r, kBiffRecDbCell, RbCat({RbU32(20 + 18), RbU16(0)}));
        RbBytes s = RbWorkbook({RbSheet(r)});
        const XlsWalkerSheet w = XlsWalkerSheets(s)[0];
        uint32_t k = 0;
        for (uint32_t at = w.bof; at < w.end; at += 4 + ReadU16LE(s.data() + at + 2))
            if (ReadU16LE(s.data() + at) == kBiffRecDbCell) WriteU32LE(s.data() + w.index + 20 + 4 * k++, at);
        return s;
    };
    struct Case {
        const char* name;
        RbBytes stream;
        bool indexKept;
        uint32_t entriesBefore;
    };
    const Case cases[] = {
        {"32 entries written by another program", sheet(true, true), true, 32},
        {"one entry for cells without ROW records", sheet(false, false), false, 1},
    };
    for (const Case& c : cases) {
        MemoryFile file = RbCompound(c.stream);
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << c.name;
        XlsSheet* xs = book.sheet(0);
        if (c.indexKept) EXPECT_EQ(book.stream(), c.stream) << c.name;
        auto entries = [&](uint32_t block) {
            const RbBytes s = book.stream();
            return (ReadU16LE(s.data() + RbIndexOf(s, xs->indexPosition).dbcells[block] + 2) - 4u) / 2u;
        };
        ASSERT_EQ(entries(0), c.entriesBefore) << c.name;
        const XlsRowInfo info{0, 2, 3, 400, 0x40, 15};
        for (uint32_t row = 31;; --row) {
            ASSERT_EQ(XlsSheetWriteRowInfo(xs, row, &info), kQelOk) << c.name << " row " << row;
            ASSERT_EQ(XlsWalkDocument(book.document), "") << c.name << " row " << row;
            EXPECT_EQ(entries(0), std::max(c.entriesBefore, 32 - row)) << c.name << " row " << row;
            if (row == 0) break;
        }
        EXPECT_EQ(entries(1), 1u) << c.name;
        for (uint32_t row = 0; row <= 32; ++row) {
            uint8_t found = 0;
            EXPECT_EQ(RbReadRow(xs, row, &found).height, row < 32 ? 400u : 300u) << c.name << " row " << row;
            EXPECT_TRUE(found) << c.name << " row " << row;
            CellInfo cell{};
            EXPECT_EQ(XlsSheetLookupCell(xs, 2, row, &cell, &book.locale), kQelOk) << c.name << " row " << row;
        }
    }
}

// Gnumeric gives every DBCELL 32 entries, also in a last block of fewer rows and in blocks of
// cells without ROW records: the open keeps such an INDEX as it is, and edits in those blocks keep
// it sound.
TEST(XlsRowBlocks, DbCellsOfThirtyTwoEntriesInEveryBlockAreKept) {
    // Rows 0-31 and 32-39 with ROW records, rows 64-65 cells only; each DBCELL of 32 entries.
    RbBytes r;
    RbPut(&r, kBiffRecIndex, RbCat({RbU32(0), RbU32(0), RbU32(66), RbU32(0), RbU32(0), RbU32(0), RbU32(0)}));
    RbPut(&r, kRbDimensions, kRbDimensionsBody);
    auto entries = [](uint32_t first) {
        RbBytes out = RbU16(first);
        for (uint32_t i = 1; i < 32; ++i)
            out = RbCat({out, RbU16(18)});
        return out;
    };
    for (uint32_t block : {0u, 1u}) {
        const uint32_t first = 32 * block, rows = block ? 8 : 32;
        for (uint32_t row = first; row < first + rows; ++row)
            RbPut(&r, kBiffRecRow, RbRow(row, 300, 0x40));
        for (uint32_t row = first; row < first + rows; ++row)
            RbPut(&r, kBiffRecNumber, RbNumberCell(row, 0));
        RbPut(&r, kBiffRecDbCell, RbCat({RbU32(rows * (20 + 18)), entries(20 * (rows - 1))}));
    }
    for (uint32_t row : {64u, 65u})
        RbPut(&r, kBiffRecNumber, RbNumberCell(row, 0));
    RbPut(&r, kBiffRecDbCell, RbCat({RbU32(2 * 18), entries(0)}));
    RbBytes s = RbWorkbook({RbSheet(r)});
    const XlsWalkerSheet w = XlsWalkerSheets(s)[0];
    uint32_t k = 0;
    for (uint32_t at = w.bof; at < w.end; at += 4 + ReadU16LE(s.data() + at + 2))
        if (ReadU16LE(s.data() + at) == kBiffRecDbCell)
            WriteU32LE(s.data() + w.index + 20 + 4 * k++, at);
    ASSERT_EQ(k, 3u);
    ASSERT_TRUE(RbIndexIsSound(s, w.index));
    MemoryFile file = RbCompound(s);
    RbOpened book(&file);
    ASSERT_EQ(book.result, kQelOk);
    EXPECT_EQ(book.stream(), s) << "the INDEX was kept";
    XlsSheet* sheet = book.sheet(0);
    const XlsRowInfo info{0, 2, 3, 400, 0x40, 15};
    for (uint32_t row : {5u, 36u, 40u, 64u}) {
        ASSERT_EQ(XlsSheetWriteRowInfo(sheet, row, &info), kQelOk) << row;
        ASSERT_EQ(XlsWalkDocument(book.document), "") << row;
        uint8_t found = 0;
        EXPECT_EQ(RbReadRow(sheet, row, &found).height, 400u) << row;
        EXPECT_TRUE(found) << row;
    }
    for (uint32_t row : {0u, 39u, 65u}) {
        CellInfo cell{};
        EXPECT_EQ(XlsSheetLookupCell(sheet, 0, row, &cell, &book.locale), kQelOk) << row;
    }
}

// The open's index check takes the DBCELLs its cell walk passed from the walk, and reads any other
// position an INDEX names: the INDEX is kept or rebuilt exactly as the rule says either way.
TEST(XlsRowBlocks, TheIndexCheckAfterTheWalkDecidesAsTheRuleSays) {
    RbBytes r;
    RbPut(&r, kBiffRecIndex, RbCat({RbU32(0), RbU32(0), RbU32(96), RbU32(0), RbU32(0), RbU32(0), RbU32(0)}));
    RbPut(&r, kRbDimensions, kRbDimensionsBody);
    for (uint32_t block : {0u, 1u, 2u}) {
        const uint32_t first = 32 * block, rows = block == 2 ? 5 : 32;
        for (uint32_t row = first; row < first + rows; ++row)
            RbPut(&r, kBiffRecRow, RbRow(row, 300, 0x40));
        for (uint32_t row = first; row < first + rows; ++row)
            RbPut(&r, kBiffRecNumber, RbNumberCell(row, 0));
        RbBytes entries = RbU16(20 * (rows - 1));
        for (uint32_t i = 1; i < rows; ++i)
            entries = RbCat({entries, RbU16(18)});
        RbPut(&r, kBiffRecDbCell, RbCat({RbU32(rows * (20 + 18)), entries}));
    }
    // A record whose body reads like an empty DBCELL, which an INDEX may name.
    RbPut(&r, 0x0999, RbCat({RbU16(kBiffRecDbCell), RbU16(4), RbU32(0), RbU16(0)}));
    const RbBytes base = RbWorkbook({RbSheet(r)});
    const XlsWalkerSheet w = XlsWalkerSheets(base)[0];
    std::vector<uint32_t> dbcells, cells;
    uint32_t lookalike = 0;
    for (uint32_t at = w.bof; at < w.end; at += 4 + ReadU16LE(base.data() + at + 2)) {
        const uint16_t type = ReadU16LE(base.data() + at);
        if (type == kBiffRecDbCell)
            dbcells.push_back(at);
        else if (type == kBiffRecNumber)
            cells.push_back(at);
        else if (type == 0x0999)
            lookalike = at + 4;
    }
    ASSERT_EQ(dbcells.size(), 3u);
    struct Case {
        const char* name;
        std::function<void(RbBytes&)> change;
        bool kept;
    };
    auto entry = [&](RbBytes& s, uint32_t k, uint32_t at) { WriteU32LE(s.data() + w.index + 20 + 4 * k, at); };
    const Case cases[] = {
        {"every entry a sound DBCELL", [&](RbBytes&) {}, true},
        {"a first entry that is no ROW record's length",
         [&](RbBytes& s) { WriteU16LE(s.data() + dbcells[1] + 8, 21); }, false},
        {"a DBCELL pointing back past the stream's start",
         [&](RbBytes& s) { WriteU32LE(s.data() + dbcells[2] + 4, dbcells[2] + 1); }, false},
        {"an entry at a cell record", [&](RbBytes& s) { entry(s, 1, cells[40]); }, false},
        {"an entry inside a record that reads like an empty DBCELL",
         [&](RbBytes& s) { entry(s, 2, lookalike); }, true},
        {"an entry past the stream's end", [&](RbBytes& s) { entry(s, 0, uint32_t(s.size()) - 6); }, false},
    };
    for (const Case& c : cases) {
        RbBytes s = base;
        for (uint32_t k = 0; k < 3; ++k)
            entry(s, k, dbcells[k]);
        c.change(s);
        ASSERT_EQ(RbIndexIsSound(s, w.index), c.kept) << c.name;
        MemoryFile file = RbCompound(s);
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << c.name;
        EXPECT_EQ(book.stream() == s, c.kept) << c.name;
        if (!c.kept)
            EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
    }
}

TEST(XlsRowBlocks, HeightTotalsCountHiddenRowsAsNothingAndTheDefaultMarkAsTheDefault) {
    MemoryFile file = RbCompound(RbFixture());
    RbOpened book(&file);
    ASSERT_EQ(book.result, kQelOk);
    XlsSheet* a = book.sheet(0);
    // Rows 100 (400), 101 (hidden) and 103 (default mark) in the first group, default 300.
    EXPECT_EQ(a->rowBlockSums[0], 256u * 300 + 100 - 300);
    EXPECT_EQ(a->rowBlockSums[1], a->rowBlockSums[0] + 256u * 300);
    EXPECT_EQ(a->rowBlockSums[255], a->rowBlockSums[0] + 255u * 256 * 300);
    EXPECT_EQ(book.sheet(2)->rowBlockSums[3], 4u * 256 * 255);
}

// ---- Edits against a reference model --------------------------------------------------------------

struct RbModelRow {
    uint16_t firstColumn, lastColumn, height, options, xf;
};
struct RbModel {
    std::map<uint32_t, RbModelRow> rows;
    uint32_t defaultHeight;
    uint32_t Shown(uint32_t row) const {
        auto it = rows.find(row);
        if (it == rows.end()) return defaultHeight;
        if (it->second.options & 0x20) return 0;
        return (it->second.height & 0x8000) ? defaultHeight : it->second.height;
    }
    uint64_t Above(uint32_t row) const {
        uint64_t total = uint64_t(row) * defaultHeight;
        for (auto& [r, m] : rows)
            if (r < row) total = total + Shown(r) - defaultHeight;
        return total;
    }
};

RbModel RbModelOf(XlsSheet* sheet) {
    RbModel m{{}, sheet->defaultRowHeight};
    const RbBytes s = XlsWalkerReadStream(sheet->document->stream);
    const RbIndex x = RbIndexOf(s, sheet->indexPosition);
    for (uint32_t d : x.dbcells)
        for (uint32_t at = d - ReadU32LE(s.data() + d + 4); at < d && ReadU16LE(s.data() + at) == kBiffRecRow; at += 20)
            m.rows[ReadU16LE(s.data() + at + 4)] =
                RbModelRow{uint16_t(ReadU16LE(s.data() + at + 6)), uint16_t(ReadU16LE(s.data() + at + 8)),
                           uint16_t(ReadU16LE(s.data() + at + 10)), uint16_t(ReadU16LE(s.data() + at + 16)),
                           uint16_t(ReadU16LE(s.data() + at + 18))};
    return m;
}

// Everything an edit may change: the stream, every stored position and the row geometry.
struct RbState {
    RbBytes stream;
    std::vector<uint32_t> positions;
    std::vector<uint32_t> geometry;
    bool operator==(const RbState& o) const {
        return stream == o.stream && positions == o.positions && geometry == o.geometry;
    }
};
RbState RbStateOf(const RbOpened& book) {
    RbState st{book.stream(), {}, {}};
    XlsDocVisitPositions(book.xls(), [](void* user, uint32_t* slot, uint32_t) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(*slot);
    }, &st.positions);
    for (uint32_t i = 0; i < DocumentGetSheetCount(book.document); ++i) {
        XlsSheet* sheet = book.sheet(i);
        st.geometry.insert(st.geometry.end(), sheet->rowBlockSums, sheet->rowBlockSums + 256);
        st.geometry.push_back(sheet->rowWindowStart);
        st.geometry.insert(st.geometry.end(), sheet->rowWindow, sheet->rowWindow + 256);
    }
    return st;
}

TEST(XlsRowBlocks, RandomRowEditsAgreeWithAModelAndFailuresChangeNothing) {
    ScopedFailingPool failing;
    const MemoryFile file = RbCompound(RbFixture());
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        MemoryFile copy = file;
        RbOpened book(&copy);
        ASSERT_EQ(book.result, kQelOk);
        std::mt19937 random(seed);
        std::vector<RbModel> models;
        for (uint32_t i = 0; i < 4; ++i) models.push_back(RbModelOf(book.sheet(i)));
        uint32_t failures = 0;
        for (int step = 0; step < 120; ++step) {
            const uint32_t which = random() % 4;
            XlsSheet* sheet = book.sheet(which);
            RbModel& model = models[which];
            const RbIndex x = RbIndexOf(book.stream(), sheet->indexPosition);
            const bool rows = x.mic < x.mac;
            uint32_t row = 0;
            switch (random() % 6) {
            case 0: row = rows ? x.mic + random() % (x.mac - x.mic) : random() % 200; break;
            case 1: row = rows && x.mic >= 32 ? x.mic - 32 * (1 + random() % (x.mic / 32 < 3 ? x.mic / 32 : 3)) : random() % 100; break;
            case 2: row = rows && x.mic > 0 ? random() % x.mic : random() % 100; break;
            case 3: row = (rows ? x.mic + 32 * x.blocks : 0) + random() % 600; break;
            case 4: row = random() % 6000; break;
            default: row = model.rows.empty() ? random() % 300 : std::next(model.rows.begin(), random() % model.rows.size())->first;
            }
            if (row > 0xFFFF) row = 0xFFFF;
            const uint32_t kind = random() % 4;
            const uint32_t height = random() % 3 == 0 ? 0x8000 : 1 + random() % 900;
            const uint32_t flag = random() % 2;
            const XlsRowInfo info{0, uint16_t(random() % 5), uint16_t(5 + random() % 5), uint16_t(height),
                                  uint16_t((random() % 2) * 0x20 | 0x40), uint16_t(random() % 20)};
            auto apply = [&]() -> QelError {
                switch (kind) {
                case 0: return SheetSetRowHeight(SheetFromXls(sheet), row, height);
                case 1: return SheetSetRowHidden(SheetFromXls(sheet), row, flag);
                case 2: return XlsSheetWriteRowInfo(sheet, row, random() % 2 ? &info : nullptr);
                default: return XlsSheetStoreRowHeight(sheet, row, height);
                }
            };
            // The same step fails from its first, second ... allocation on, then runs for real.
            const uint32_t replay = uint32_t(random());
            QelError e = kQelOk;
            for (int64_t n = 1;; ++n) {
                const RbState before = RbStateOf(book);
                random.seed(replay);
                failing.FailAt(n, true);
                e = apply();
                failing.Heal();
                if (e != generalErrMemoryError) break;
                ++failures;
                ASSERT_TRUE(RbStateOf(book) == before) << "seed " << seed << " step " << step << " allocation " << n;
            }
            ASSERT_EQ(e, kQelOk) << "seed " << seed << " step " << step;
            random.seed(replay);
            const bool withInfo = kind == 2 && random() % 2;
            // The model's side of the step.
            auto it = model.rows.find(row);
            RbModelRow current = it != model.rows.end() ? it->second : RbModelRow{0, 0, 0x8000, 0x0100, 0};
            const bool present = it != model.rows.end();
            switch (kind) {
            case 0:
                current.height = uint16_t(height);
                current.options = height == 0x8000 ? current.options & ~0x40 : current.options | 0x40;
                model.rows[row] = current;
                break;
            case 1:
                if (bool(flag) != bool(present && (current.options & 0x20))) {
                    current.options = flag ? current.options | 0x20 : current.options & ~0x20;
                    model.rows[row] = current;
                }
                break;
            case 2:
                if (withInfo) model.rows[row] = RbModelRow{info.firstColumn, info.lastColumn, info.height, info.options,
                                                           uint16_t(present ? info.xf : 0)};
                else if (!present) model.rows[row] = RbModelRow{0, 0, 0x8000, 0x0100, 15};
                // Written behind the geometry's back: the cache is read again, as structural edits do.
                ASSERT_EQ(XlsSheetResetRowCache(book.xls(), sheet), kQelOk);
                break;
            default:
                current.height = uint16_t(height);
                model.rows[row] = current;
            }
            ASSERT_EQ(XlsWalkDocument(book.document), "") << "seed " << seed << " step " << step;
            // Every row the model knows, its neighbours and a few others answer as the model does.
            std::vector<uint32_t> probe = {0, row, row + 1, 65535, uint32_t(random() % 65536)};
            for (auto& [r, m] : model.rows) {
                probe.push_back(r);
                if (r) probe.push_back(r - 1);
            }
            for (uint32_t r : probe) {
                if (r > 0xFFFF) continue;
                uint32_t position = 0;
                ASSERT_EQ(SheetGetRowPosition(SheetFromXls(sheet), r, &position), model.Shown(r)) << "row " << r << " step " << step;
                ASSERT_EQ(position, model.Above(r)) << "row " << r << " step " << step;
                auto m = model.rows.find(r);
                ASSERT_EQ(SheetIsRowHidden(SheetFromXls(sheet), r), m != model.rows.end() && (m->second.options & 0x20));
                uint8_t found = 0;
                const XlsRowInfo got = RbReadRow(sheet, r, &found);
                ASSERT_EQ(bool(found), m != model.rows.end()) << "row " << r;
                if (!found) continue;
                EXPECT_EQ(got.firstColumn, m->second.firstColumn);
                EXPECT_EQ(got.lastColumn, m->second.lastColumn);
                EXPECT_EQ(got.height, m->second.height);
                EXPECT_EQ(got.options, m->second.options);
                EXPECT_EQ(got.xf, m->second.xf);
            }
            // The totals kept step by step equal those read from the records again.
            uint32_t sums[256];
            memcpy(sums, sheet->rowBlockSums, sizeof(sums));
            ASSERT_EQ(XlsSheetResetRowCache(book.xls(), sheet), kQelOk);
            ASSERT_EQ(memcmp(sums, sheet->rowBlockSums, sizeof(sums)), 0) << "step " << step;
        }
        EXPECT_GT(failures, 100u);
    }
}

TEST(XlsRowBlocks, DamagedCellTablesAreRefusedOrRebuilt) {
    auto sheetWith = [](std::initializer_list<std::pair<uint16_t, RbBytes>> records) {
        RbBytes r;
        for (auto& [type, body] : records) RbPut(&r, type, body);
        return RbSheet(r);
    };
    RbBytes duplicates;
    RbPut(&duplicates, kRbDimensions, kRbDimensionsBody);
    for (int i = 0; i < 33; ++i) RbPut(&duplicates, kBiffRecRow, RbRow(5, 300, 0));
    // Rows given a height far past the cells, their ROW records in one run without DBCELLs, as
    // LibreOffice writes them: longer than the buffer the rebuild holds ROW records in.
    RbBytes formattedRun;
    RbPut(&formattedRun, kRbDimensions, kRbDimensionsBody);
    for (uint32_t row = 0; row < 4; ++row) RbPut(&formattedRun, kBiffRecRow, RbRow(row, 300, 0x40));
    for (uint32_t row = 0; row < 4; ++row) RbPut(&formattedRun, kBiffRecNumber, RbNumberCell(row, 0));
    for (uint32_t row = 4; row < 2004; ++row) RbPut(&formattedRun, kBiffRecRow, RbRow(row, 400, 0x40));
    struct Case {
        const char* name;
        RbBytes sheet;
        QelError expect;
    };
    const Case cases[] = {
        {"a ROW record of another length", sheetWith({{kRbDimensions, kRbDimensionsBody}, {kBiffRecRow, RbBytes(18, 0)}}),
         generalErrUnknownError},
        {"a SELECTION inside the cell table",
         sheetWith({{kRbDimensions, kRbDimensionsBody}, {kBiffRecNumber, RbNumberCell(1, 1)}, {kBiffRecSelection, RbBytes(15, 0)}}),
         generalErrUnknownError},
        {"more ROW records for a block than it has rows", RbSheet(duplicates), generalErrUnknownError},
        {"a run of 2,000 ROW records without DBCELLs", RbSheet(formattedRun), kQelOk},
        {"a cell record too short for its row", sheetWith({{kRbDimensions, kRbDimensionsBody}, {kBiffRecBlank, {1}}}),
         generalErrUnknownError},
        {"a sheet without DIMENSIONS gets one", sheetWith({{kBiffRecNumber, RbNumberCell(3, 1)}}), kQelOk},
    };
    for (const Case& c : cases) {
        MemoryFile file = RbCompound(RbWorkbook({c.sheet, RbSheetB()}));
        RbOpened book(&file);
        EXPECT_EQ(book.result, c.expect) << c.name;
        if (book.result == kQelOk) EXPECT_EQ(XlsWalkDocument(book.document), "") << c.name;
    }
    {
        // Every row of the long run keeps its height, the last one too.
        MemoryFile file = RbCompound(RbWorkbook({RbSheet(formattedRun)}));
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk);
        for (uint32_t row : {3u, 4u, 415u, 416u, 2003u}) {
            uint8_t found = 0;
            EXPECT_EQ(RbReadRow(book.sheet(0), row, &found).height, row < 4 ? 300u : 400u) << row;
            EXPECT_TRUE(found) << row;
        }
        EXPECT_EQ(RbIndexOf(book.stream(), book.sheet(0)->indexPosition).mac, 2004u);
    }
    // INDEX records the open does not follow are built again.
    struct Patch {
        const char* name;
        uint32_t offset; // into the INDEX record
        uint32_t value;
    };
    const Patch patches[] = {
        {"a DBCELL position past the stream", 20, 0x7FFFFFF0},
        {"a DBCELL position of 0", 20, 0},
        {"more rows than the INDEX has blocks for", 12, 40},
        {"rows past the sheet", 12, 0x20000},
    };
    for (const Patch& p : patches) {
        RbBytes stream = RbFixture();
        const XlsWalkerSheet d = XlsWalkerSheets(stream)[3];
        WriteU32LE(stream.data() + d.index + p.offset, p.value);
        MemoryFile file = RbCompound(stream);
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << p.name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << p.name;
        EXPECT_EQ(RbIndexOf(book.stream(), book.sheet(3)->indexPosition).mac, 2u) << p.name;
    }
}

// ---- Row and column geometry of the sheet interface ---------------------------------------------------

TEST(XlsRowBlocks, RowPositionsFollowHeightsAndHiddenRows) {
    MemoryFile file = RbCompound(RbFixture());
    RbOpened book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* empty = DocumentGetSheet(book.document, 2);
    uint32_t position = 0;
    // A sheet of default rows: far down first, then back up through the block sums.
    EXPECT_EQ(SheetGetRowPosition(empty, 1000, &position), 255u);
    EXPECT_EQ(position, 1000u * 255);
    EXPECT_EQ(SheetGetRowPosition(empty, 10, &position), 255u);
    EXPECT_EQ(position, 10u * 255);

    Sheet* a = DocumentGetSheet(book.document, 0);
    uint32_t before = 0, after = 0;
    EXPECT_EQ(SheetGetRowPosition(a, 100, &position), 400u);
    EXPECT_EQ(position, 100u * 300);
    EXPECT_EQ(SheetGetRowPosition(a, 101, nullptr), 0u) << "hidden";
    EXPECT_EQ(SheetGetRowPosition(a, 103, nullptr), 300u) << "default mark";
    EXPECT_TRUE(SheetIsRowHidden(a, 101));
    EXPECT_FALSE(SheetIsRowHidden(a, 100));
    EXPECT_FALSE(SheetIsRowHidden(a, 5)) << "no ROW record";
    SheetGetRowPosition(a, 2000, &before);
    struct Step {
        const char* name;
        int op; // 0 height, 1 hidden
        uint32_t row, value;
        int32_t moves; // how far row 2000 moves
    };
    const Step steps[] = {
        {"hiding a hidden row", 1, 101, 1, 0},
        {"showing a shown row", 1, 100, 0, 0},
        {"hiding a row of 400", 1, 100, 1, -400},
        {"showing it again", 1, 100, 0, 400},
        {"the default mark on a row of 400, default 300", 0, 100, 0x8000, -100},
        {"a height on a row without a record", 0, 1500, 20, 20 - 300},
        {"showing a hidden row of 500", 1, 101, 0, 500},
        {"a row after the probe", 0, 2500, 900, 0},
    };
    for (const Step& st : steps) {
        const RbBytes stream = book.stream();
        ASSERT_EQ(st.op ? SheetSetRowHidden(a, st.row, st.value) : SheetSetRowHeight(a, st.row, st.value), kQelOk) << st.name;
        SheetGetRowPosition(a, 2000, &after);
        EXPECT_EQ(int64_t(after) - int64_t(before), st.moves) << st.name;
        if (st.moves == 0 && st.op) EXPECT_TRUE(book.stream() == stream) << st.name << ": nothing written";
        before = after;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << st.name;
    }
    EXPECT_EQ(SheetGetRowPosition(a, 100, nullptr), 300u);
    uint8_t found = 0;
    EXPECT_EQ(RbReadRow(book.sheet(0), 100, &found).options & 0x40, 0) << "the default mark clears the custom height";
    EXPECT_EQ(RbReadRow(book.sheet(0), 1500, &found).options & 0x40, 0x40);
    EXPECT_EQ(SheetSetRowHeight(a, 70000, 300), generalErrInvalidParameter);
    EXPECT_EQ(SheetSetRowHeight(a, 5, 0x9000), generalErrInvalidParameter);
}

TEST(XlsRowBlocks, TheRowCacheAndRowFormats) {
    RbBytes sheet;
    RbPut(&sheet, kRbDimensions, kRbDimensionsBody);
    RbPut(&sheet, kBiffRecRow, RbCat({RbU16(4), RbU16(0), RbU16(1), RbU16(300), RbU16(0), RbU16(0), RbU16(0x80), RbU16(0x3021)}));
    RbPut(&sheet, kBiffRecRow, RbCat({RbU16(5), RbU16(0), RbU16(1), RbU16(300), RbU16(0), RbU16(0), RbU16(0), RbU16(0x21)}));
    RbPut(&sheet, kBiffRecNumber, RbNumberCell(4, 0));
    MemoryFile file = RbCompound(RbWorkbook({RbSheet(sheet)}));
    RbOpened book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* s = DocumentGetSheet(book.document, 0);
    uint16_t xf = 0;
    uint8_t has = 0;
    ASSERT_EQ(SheetGetRowXf(s, 4, &xf, &has), kQelOk);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(xf, 0x021) << "the low 12 bits";
    ASSERT_EQ(SheetGetRowXf(s, 5, &xf, &has), kQelOk);
    EXPECT_EQ(has, 0) << "no default-format flag";
    // Within a repaint the cached row answers; a write in between is seen all the same.
    DocumentBeginRowCache(book.document);
    EXPECT_FALSE(SheetIsRowHidden(s, 4));
    ASSERT_EQ(SheetSetRowHidden(s, 4, 1), kQelOk);
    EXPECT_TRUE(SheetIsRowHidden(s, 4));
    ASSERT_EQ(SheetGetRowXf(s, 4, &xf, &has), kQelOk);
    EXPECT_EQ(has, 1);
    DocumentEndRowCache(book.document);
    EXPECT_TRUE(SheetIsRowHidden(s, 4));
}

TEST(XlsRowBlocks, ColumnsPanesSelectionsAndNames) {
    MemoryFile file = RbCompound(RbFixture());
    RbOpened book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* s = DocumentGetSheet(book.document, 0);
    XlsSheet* x = book.sheet(0);
    const uint32_t unit = book.xls()->defaultCharWidth;
    const uint32_t standard = x->defaultColumnWidth * unit / 256;
    // Width 3 or less shows the default; a hidden column shows nothing.
    x->columns[1] = XlsColumn{3, 15, 0, 1};
    uint32_t position = 0;
    EXPECT_EQ(SheetGetColumnPosition(s, 1, &position), standard);
    ASSERT_EQ(SheetSetColumnWidth(s, 2, 3 * unit), kQelOk);
    EXPECT_EQ(x->columns[2].width, 768);
    EXPECT_EQ(x->columns[2].xf, 15);
    EXPECT_EQ(SheetGetColumnPosition(s, 2, &position), 3 * unit);
    EXPECT_EQ(position, 2 * standard);
    ASSERT_EQ(SheetSetColumnHidden(s, 7, 1), kQelOk);
    EXPECT_TRUE(SheetIsColumnHidden(s, 7));
    EXPECT_EQ(SheetGetColumnPosition(s, 7, nullptr), 0u);
    ASSERT_EQ(SheetSetColumnHidden(s, 7, 0), kQelOk);
    EXPECT_EQ(SheetGetColumnPosition(s, 7, nullptr), standard) << "width 0 shows as the default";
    ASSERT_EQ(SheetSetColumnHidden(s, 9, 0), kQelOk);
    EXPECT_FALSE(x->columns[9].present) << "showing a column without entry adds none";
    EXPECT_EQ(SheetSetColumnWidth(s, 256, 10), generalErrInvalidParameter);
    ASSERT_EQ(SheetSetProtected(s, 1), kQelOk);
    EXPECT_EQ(SheetSetColumnHidden(s, 3, 1), sheetErrProtectedOperation);
    ASSERT_EQ(SheetSetProtected(s, 0), kQelOk);

    // Panes: moving the top row keeps every slot; a new split keeps only the active selection.
    const EngineAllocator& a = book.xls()->host.allocator;
    for (uint32_t i = 0; i < 4; ++i) {
        XlsSelection& sel = x->selections[i];
        if (!sel.ranges) sel.ranges = static_cast<uint8_t*>(a.alloc(a.user, 18));
        sel.rangeCount = 1;
        memset(sel.ranges, 0, 6);
        sel.ranges[4] = uint8_t(i);
    }
    SheetPaneSettings pane{0, 0, 40, 0, 3};
    ASSERT_EQ(SheetSetPane(s, &pane), kQelOk);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(x->selections[i].rangeCount, 1u) << i;
    EXPECT_EQ(x->pane[2], 40);
    pane = SheetPaneSettings{0, 1200, 0, 0, 0};
    ASSERT_EQ(SheetSetPane(s, &pane), kQelOk);
    EXPECT_EQ(pane.activePane, 3) << "no horizontal split, not frozen";
    EXPECT_EQ(x->selections[3].ranges[4], 3) << "the old active pane's selection stays";
    WriteU16LE(x->window, uint16_t(ReadU16LE(x->window) | 0x0008));
    pane = SheetPaneSettings{2, 0, 0, 0, 0};
    ASSERT_EQ(SheetSetPane(s, &pane), kQelOk);
    EXPECT_EQ(pane.activePane, 1) << "frozen with only a horizontal split";
    ASSERT_TRUE(x->selections[1].ranges);
    EXPECT_EQ(x->selections[1].ranges[4], 3);
    for (uint32_t i : {0u, 2u, 3u}) EXPECT_EQ(x->selections[i].rangeCount, 0u) << i;
    // A selection of three ranges becomes one.
    x->selections[1].ranges = static_cast<uint8_t*>(a.realloc(a.user, x->selections[1].ranges, 18));
    x->selections[1].rangeCount = 3;
    ASSERT_EQ(SheetSetSelection(s, 2, 5, 4, 9), kQelOk);
    EXPECT_EQ(x->selections[1].rangeCount, 1u);
    uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    ASSERT_EQ(SheetGetSelection(s, &c0, &r0, &c1, &r1), kQelOk);
    EXPECT_EQ(std::vector<uint32_t>({c0, r0, c1, r1}), std::vector<uint32_t>({2, 5, 4, 9}));
    EXPECT_EQ(x->selections[1].activeRow, 5);
    EXPECT_EQ(SheetSetSelection(s, 0, 0, 256, 0), generalErrUnknownError);

    struct Rename {
        const char16_t* name;
        QelError expect;
        const char16_t* after;
    };
    const Rename renames[] = {
        {u"", sheetErrEmptySheetName, u"Sa"},
        {u"Sb", sheetErrDuplicateSheetName, u"Sa"},
        {u"SB", sheetErrDuplicateSheetName, u"Sa"},
        {u"a/b", sheetErrBadSheetName, u"Sa"},
        {u"'quoted'", sheetErrBadSheetName, u"Sa"},
        {u"0123456789012345678901234567890123", sheetErrSheetNameTooLong, u"Sa"},
        {u"SA", kQelOk, u"SA"},
        {u"Totals", kQelOk, u"Totals"},
    };
    for (const Rename& r : renames) {
        EXPECT_EQ(SheetRename(s, r.name), r.expect) << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
        EXPECT_EQ(std::u16string(SheetGetName(s)), std::u16string(r.after));
    }
    EXPECT_EQ(x->nameSize, 0u) << "the save writes the new name";
    // While cells are listed as unevaluable the workbook is read-only.
    book.xls()->unevaluableVec.count = 1;
    EXPECT_EQ(SheetRename(s, u"Other"), sheetErrCircularReadOnly);
    book.xls()->unevaluableVec.count = 0;
    EXPECT_EQ(DocumentFindSheet(book.document, u"totals", -1), s);
}

TEST(XlsRowBlocks, CorpusRowAndColumnGeometryEqualsThePeerTable) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_geometry.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> byFile;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        ASSERT_EQ(f.size(), 7u) << line;
        byFile[f[0]].push_back(f);
    }
    ASSERT_GT(byFile.size(), 100u);
    uint32_t rows = 0, columns = 0;
    for (auto& [name, lines] : byFile) {
        const bool ours = name.rfind("xlwt/", 0) == 0;
        MemoryFile file = RbReadHostFile(ours ? SourceDir() + "/workbook/fileio/tests/data/" + name : CorpusPath(name));
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << name;
        EXPECT_EQ(XlsWalkDocument(book.document), "") << name;
        for (const std::vector<std::string>& f : lines) {
            const std::u16string sheetName = TestUtf16(TestUnescape(f[1]));
            Sheet* sheet = DocumentFindSheet(book.document, sheetName.c_str(), int32_t(sheetName.size()));
            ASSERT_TRUE(sheet) << name << " " << f[1];
            const uint32_t value = uint32_t(std::stoul(f[4]));
            const bool hidden = f[5] == "1", defaultMark = f[6] == "1";
            const std::string where = name + " " + f[1] + " " + f[2] + " " + f[3];
            if (f[2] == "default") {
                EXPECT_EQ(SheetGetDefaultRowHeight(sheet), value) << where;
            } else if (f[2] == "row") {
                const uint32_t row = uint32_t(std::stoul(f[3]));
                const uint32_t shown = hidden ? 0 : defaultMark ? SheetGetDefaultRowHeight(sheet) : value;
                uint32_t above = 0, below = 0;
                EXPECT_EQ(SheetGetRowPosition(sheet, row, &above), shown) << where;
                EXPECT_EQ(SheetIsRowHidden(sheet, row), hidden) << where;
                // The next row starts where this one ends.
                if (row < 0xFFFF) {
                    SheetGetRowPosition(sheet, row + 1, &below);
                    EXPECT_EQ(below - above, shown) << where;
                }
                ++rows;
            } else {
                const uint32_t first = uint32_t(std::stoul(f[3])), last = uint32_t(std::stoul(f[3].substr(f[3].find('-') + 1)));
                const XlsSheet* x = SheetAsXls(sheet);
                const uint32_t unit = book.xls()->defaultCharWidth;
                const uint32_t shown = hidden ? 0 : uint32_t(uint64_t(value > 3 ? value : x->defaultColumnWidth) * unit / 256);
                for (uint32_t c = first; c <= last; ++c) {
                    EXPECT_EQ(SheetIsColumnHidden(sheet, c), hidden) << where << " column " << c;
                    EXPECT_EQ(SheetGetColumnPosition(sheet, c, nullptr), shown) << where << " column " << c;
                    ++columns;
                }
            }
        }
    }
    EXPECT_GT(rows, 5000u);
    EXPECT_GT(columns, 5000u);
}

// ---- Stored positions follow moved bytes ----------------------------------------------------------------

std::vector<std::u16string> RbSharedStrings(XlsDocument* doc) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < doc->sstCount; i += 1 + doc->sstCount / 50) {
        BiffStringParts parts{};
        EXPECT_EQ(XlsDocGetSharedString(doc, i, &parts, kBiffStringKeepText), kQelOk);
        out.push_back(parts.text ? std::u16string(parts.text) : std::u16string());
        BiffStringPartsFree(&doc->host, &parts);
    }
    return out;
}

TEST(XlsRowBlocks, StoredPositionsFollowBytesInsertedOrRemovedInFrontOfThem) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    // An unknown record of 8 bytes, which every reader passes over.
    const uint8_t filler[8] = {0x99, 0x08, 4, 0, 1, 2, 3, 4};
    for (const char* name : {"ole2/xls/WithThreeCharts.xls", "ole2/xls/testNames.xls", "ole2/xls/SampleSS.xls",
                             "ole2/xls/comments_stress_test.xls"}) {
        MemoryFile file = RbReadHostFile(CorpusPath(name));
        RbOpened book(&file);
        ASSERT_EQ(book.result, kQelOk) << name;
        XlsDocument* doc = book.xls();
        const RbBytes original = book.stream();
        const std::vector<std::u16string> strings = RbSharedStrings(doc);
        std::vector<uint32_t> places = {doc->window1Position};
        if (doc->sstPosition) places.push_back(doc->sstPosition);
        for (uint32_t i = 0; i < doc->sheetVec.count; ++i) {
            places.push_back(doc->sheets[i]->boundSheetPosition);
            places.push_back(doc->sheets[i]->bofPosition);
            if (doc->sheets[i]->window2Position) places.push_back(doc->sheets[i]->window2Position);
            if (doc->sheets[i]->notePosition) places.push_back(doc->sheets[i]->notePosition);
        }
        places.push_back(uint32_t(original.size()) - 4);
        for (uint32_t at : places) {
            const std::string where = std::string(name) + " at " + std::to_string(at);
            XlsDocSnapshot snapshot;
            ASSERT_EQ(XlsDocEditBegin(doc, nullptr, &snapshot), kQelOk);
            QelError e = kQelOk;
            ASSERT_EQ(ExtentStreamInsert(BiffGetExtentStream(doc->stream), filler, 8, at, &e), 8u);
            ASSERT_EQ(XlsDocEditEnd(doc, &snapshot, XlsDocShiftPositions(doc, at, 8)), kQelOk) << where;
            EXPECT_EQ(XlsWalkDocument(book.document), "") << where;
            EXPECT_EQ(RbSharedStrings(doc), strings) << where;
            ASSERT_EQ(XlsDocEditBegin(doc, nullptr, &snapshot), kQelOk);
            ASSERT_EQ(ExtentStreamDelete(BiffGetExtentStream(doc->stream), at, 8), kQelOk);
            ASSERT_EQ(XlsDocEditEnd(doc, &snapshot, XlsDocShiftPositions(doc, at + 8, -8)), kQelOk) << where;
            EXPECT_TRUE(book.stream() == original) << where << ": removing the bytes again restores every byte";
        }
        // A failed edit puts everything back, the stream's bytes and every stored position.
        const RbState before = RbStateOf(book);
        XlsDocSnapshot snapshot;
        ASSERT_EQ(XlsDocEditBegin(doc, nullptr, &snapshot), kQelOk);
        QelError e = kQelOk;
        ASSERT_EQ(ExtentStreamInsert(BiffGetExtentStream(doc->stream), filler, 8, doc->sheets[0]->bofPosition, &e), 8u);
        ASSERT_EQ(XlsDocShiftPositions(doc, doc->sheets[0]->bofPosition, 8), kQelOk);
        EXPECT_EQ(XlsDocEditEnd(doc, &snapshot, generalErrUnknownError), generalErrUnknownError);
        EXPECT_TRUE(RbStateOf(book) == before) << name;
    }
}
} // namespace
