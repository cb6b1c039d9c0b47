// Saving .xls workbooks: every corpus workbook saved unchanged reads back with the same cells (and
// a second save writes the same stream), the cell kinds the writer chooses between, the shared
// strings with their EXTSST, the regenerated globals, the copy of a workbook with formulas this
// engine cannot write, and failures of the new file or of memory at every step of a small save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "sheet/engine/CellInfo.h"
#include "sheet/engine/Document.h"
#include "sheet/engine/EngineLocale.h"
#include "sheet/engine/MemPool.h"
#include "sheet/engine/testing/EngineTestHost.h"
#include "sheet/engine/testing/XlsStreamWalker.h"
#include "sheet/fileio/BiffRecord.h"
#include "sheet/fileio/CfbFile.h"
#include "sheet/fileio/DocumentServices.h"
#include "sheet/fileio/XlsDocument.h"
#include "sheet/fileio/tools/SheetDump.h"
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

    QelError Open(const SvBytes& bytes) {
        file.data = bytes;
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        QelError e = EngineLocaleInitEnglish(&locale);
        if (e == kQelOk) e = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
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
    if (!ReadHostFile(SourceDir() + "/sheet/fileio/tests/data/xls_open_codes.tsv", table)) return files;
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
        EXPECT_TRUE(SvWorkbookStream(first.data) == SvWorkbookStream(second.data));
        ++saved;
    }
    EXPECT_GT(saved, 100u);
}
