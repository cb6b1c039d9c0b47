// Whole sheets and chart records in the workbook stream: sheets removed and added pass the
// row-block walker and open with the expected sheet list; every corpus BRAI record read and
// written back leaves the stream as it was; the unsupported-kind check over the corpus charts
// equals the table of their kinds; damaged chart records, drawing properties and notes are refused
// or read without the damaged part.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/MemoryBook.h"
#include "wince/testing/TestSupport.h"

namespace {

using SsBytes = std::vector<uint8_t>;

// A compound file holding the stream as its workbook.
SsBytes SsCompound(const SsBytes& content) {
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

struct SsBook : MemoryBook {
    using MemoryBook::MemoryBook;
    // The sheets with a BOUNDSHEET and a substream (the own SUPBOOK's sheet count, which the
    // sheet deletion of the document keeps, may name more).
    std::vector<std::u16string> SheetNames() const {
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < DocumentGetSheetCount(document); ++i)
            if (xls()->sheets[i]->bofPosition) names.push_back(SheetGetName(DocumentGetSheet(document, i)));
        return names;
    }
};

// Positions of the records of a type in the stream, in order.
std::vector<uint32_t> SsRecords(const SsBytes& s, uint16_t type) {
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 4 <= s.size(); at += 4 + ReadU16LE(s.data() + at + 2))
        if (ReadU16LE(s.data() + at) == type) out.push_back(uint32_t(at));
    return out;
}

// The BOF positions of the chart substreams, in stream order.
std::vector<uint32_t> SsChartBofs(const SsBytes& s) {
    std::vector<uint32_t> out;
    for (uint32_t at : SsRecords(s, kBiffRecBof))
        if (ReadU16LE(s.data() + at + 6) == 0x0020) out.push_back(at);
    return out;
}

std::vector<std::string> SsOpeningCorpusFiles() {
    std::vector<std::string> files;
    std::string table;
    if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_open_codes.tsv", table)) return files;
    for (size_t at = 0; at < table.size();) {
        size_t stop = table.find('\n', at);
        std::string line = table.substr(at, stop - at);
        at = stop == std::string::npos ? table.size() : stop + 1;
        if (line.empty() || line[0] == '#' || line.rfind("encrypted/", 0) == 0) continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && std::stoul(line.substr(tab + 1, 10), nullptr, 16) == 0)
            files.push_back(line.substr(0, tab));
    }
    return files;
}

// A stream held in memory (the working stream of a test), for the record readers.
struct SsMemoryStream {
    BiffStream* stream = nullptr;
    explicit SsMemoryStream(const SsBytes& bytes) {
        EngineHost host{};
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
        EXPECT_EQ(BiffStreamCreateEmpty(&host, &stream), kQelOk);
        if (!bytes.empty()) EXPECT_EQ(StreamWriteExact(stream, 0, bytes.data(), uint32_t(bytes.size())), kQelOk);
    }
    ~SsMemoryStream() { BiffStreamClose(&stream); }
};

} // namespace

// A sheet that holds an embedded chart removed with its BOUNDSHEET, and a new sheet added: the
// stream passes the walker and opens with the expected sheets; the new BOUNDSHEET points at its BOF.
TEST(XlsSubstreams, SheetsRemovedAndAddedOpenWithTheExpectedSheets) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const SsBytes original = MemoryBookReadFile(CorpusPath("ole2/xls/WithThreeCharts.xls"));
    SsBook book(original);
    ASSERT_EQ(book.result, kQelOk);
    const std::vector<std::u16string> names = book.SheetNames();
    ASSERT_GE(names.size(), 2u);
    // The sheet with the embedded charts.
    uint32_t victim = 0;
    for (uint32_t i = 0; i < names.size(); ++i)
        if (book.xls()->sheets[i]->charts.count) victim = i;
    XlsSheet* sheet = book.xls()->sheets[victim];
    ASSERT_GT(sheet->charts.count, 0u);
    const SsBytes before = book.Stream();
    const size_t chartsBefore = SsChartBofs(before).size();
    const size_t chartsOfSheet = sheet->charts.count;
    ASSERT_EQ(XlsRemoveSheetSubstream(book.xls()->stream, sheet->boundSheetPosition, XlsDocShiftPositions, book.xls()),
              kQelOk);
    EXPECT_EQ(sheet->bofPosition, 0u);
    const SsBytes removed = book.Stream();
    EXPECT_EQ(XlsWalkWorkbookStream(removed), "");
    EXPECT_EQ(SsChartBofs(removed).size(), chartsBefore - chartsOfSheet);
    std::vector<std::u16string> expected = names;
    expected.erase(expected.begin() + victim);
    {
        SsBook reopened(SsCompound(removed));
        ASSERT_EQ(reopened.result, kQelOk);
        EXPECT_EQ(reopened.SheetNames(), expected);
    }

    // A new worksheet: its BOUNDSHEET after the last one, its substream at the stream's end.
    const std::vector<uint32_t> boundSheets = SsRecords(removed, kBiffRecBoundSheet);
    ASSERT_FALSE(boundSheets.empty());
    const uint32_t after = boundSheets.back() + 4 + ReadU16LE(removed.data() + boundSheets.back() + 2);
    uint32_t bof = 0, index = 0, tail = 0;
    const std::u16string name = u"Added";
    ASSERT_EQ(XlsCreateSheetSubstream(book.xls()->stream, book.xls()->record, after, uint32_t(removed.size()), &bof,
                                      &index, &tail, name.c_str(), uint32_t(name.size()), XlsDocShiftPositions,
                                      book.xls(), 0),
              kQelOk);
    const SsBytes added = book.Stream();
    EXPECT_EQ(XlsWalkWorkbookStream(added), "");
    // lbPlyPos accounts for the new BOUNDSHEET's own size.
    EXPECT_EQ(ReadU32LE(added.data() + after + 4), bof);
    EXPECT_EQ(ReadU16LE(added.data() + bof), kBiffRecBof);
    EXPECT_EQ(ReadU16LE(added.data() + index), kBiffRecIndex);
    EXPECT_EQ(ReadU16LE(added.data() + tail), kBiffRecWindow2);
    expected.push_back(name);
    SsBook reopened(SsCompound(added));
    ASSERT_EQ(reopened.result, kQelOk);
    EXPECT_EQ(reopened.SheetNames(), expected);

    // A BOUNDSHEET that does not lead to a BOF is refused and nothing changes.
    const uint32_t first = SsRecords(added, kBiffRecBoundSheet).front();
    SsBytes damaged = added;
    WriteU32LE(damaged.data() + first + 4, uint32_t(added.size() - 4)); // the last EOF
    SsBook broken(SsCompound(damaged));
    if (broken.result == kQelOk) {
        const SsBytes stream = broken.Stream();
        const uint32_t at = SsRecords(stream, kBiffRecBoundSheet).front();
        EXPECT_EQ(XlsRemoveSheetSubstream(broken.xls()->stream, at, XlsDocShiftPositions, broken.xls()),
                  generalErrUnknownError);
        EXPECT_EQ(broken.Stream(), stream);
    }
}

// Every BRAI record of every corpus chart read and written back: the stream keeps its bytes; the
// unsupported-kind check of every chart equals the kinds of the committed table.
TEST(XlsSubstreams, CorpusChartRecordsRoundTripAndTheirKindsAreJudged) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_chart_kinds.tsv", table));
    std::map<std::string, std::vector<std::string>> kinds;
    for (size_t at = 0; at < table.size();) {
        size_t stop = table.find('\n', at);
        std::string line = table.substr(at, stop - at);
        at = stop == std::string::npos ? table.size() : stop + 1;
        if (line.empty() || line[0] == '#') continue;
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        kinds[line.substr(0, t1)].push_back(line.substr(t2 + 1));
    }
    uint32_t brais = 0, charts = 0, flagged = 0;
    for (const std::string& file : SsOpeningCorpusFiles()) {
        SCOPED_TRACE(file);
        SsBook book(MemoryBookReadFile(CorpusPath(file)));
        ASSERT_EQ(book.result, kQelOk);
        const SsBytes before = book.Stream();
        const std::vector<uint32_t> bofs = SsChartBofs(before);
        const std::vector<std::string>& expected = kinds[file];
        ASSERT_EQ(bofs.size(), expected.size());
        for (size_t c = 0; c < bofs.size(); ++c) {
            const std::string& k = expected[c];
            const bool unsupported = k.find("bubble") != std::string::npos || k.find("radar") != std::string::npos ||
                                     k.find("surface") != std::string::npos || k.find("barofpie") != std::string::npos ||
                                     k.find("stock-volume") != std::string::npos;
            uint8_t flag = 9;
            ASSERT_EQ(XlsChartHasUnsupportedType(book.xls()->stream, bofs[c], &flag), kQelOk);
            EXPECT_EQ(flag, unsupported ? 1 : 0) << "chart " << c << ": " << k;
            ++charts;
            flagged += flag;
        }
        for (uint32_t at : SsRecords(before, kBiffRecBrai)) {
            XlsBraiRecord brai{};
            ASSERT_EQ(XlsReadBraiRecord(book.xls()->stream, book.xls()->record, at, &brai), kQelOk);
            ASSERT_EQ(XlsWriteBraiRecord(&brai, book.xls()->record, book.xls()->stream, at, XlsDocShiftPositions,
                                         book.xls()),
                      kQelOk);
            ++brais;
        }
        EXPECT_EQ(book.Stream(), before);
    }
    EXPECT_GE(charts, 60u);
    EXPECT_GT(flagged, 5u);
    EXPECT_GT(brais, 150u);
}

// A BRAI rewritten with another formula moves what lies behind it; damaged chart records and
// drawing properties are refused (or end the walk) without reading outside their bodies.
TEST(XlsSubstreams, ChartRecordsBoundedByTheirBodies) {
    // A chart substream: BOF, BRAI (values, a 3-byte formula), GELFRAME, SERIES, SCATTER, EOF.
    SsBytes s;
    auto put = [&](uint16_t type, const SsBytes& body) {
        s.push_back(uint8_t(type));
        s.push_back(uint8_t(type >> 8));
        s.push_back(uint8_t(body.size()));
        s.push_back(uint8_t(body.size() >> 8));
        s.insert(s.end(), body.begin(), body.end());
    };
    put(kBiffRecBof, {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const uint32_t braiAt = uint32_t(s.size());
    put(kBiffRecBrai, {1, 2, 0, 0, 0, 0, 3, 0, 0x1E, 0x05, 0x00});
    const uint32_t gelAt = uint32_t(s.size());
    // OfficeArt: a property table (0xF00B) with fillType 0 (solid) and fillColor 0x00112233.
    put(0x1066, {0x23, 0x00, 0x0B, 0xF0, 12, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0x81, 0x01, 0x33, 0x22, 0x11, 0x00});
    put(0x1003, SsBytes(12, 0));
    const uint32_t scatterAt = uint32_t(s.size());
    put(0x101B, {100, 0, 1, 0, 1, 0});
    put(kBiffRecEof, {});

    {
        SsMemoryStream m(s);
        uint8_t buffer[kBiffRecordBufferSize];
        XlsBraiRecord brai{};
        ASSERT_EQ(XlsReadBraiRecord(m.stream, buffer, braiAt, &brai), kQelOk);
        EXPECT_EQ(brai.id, 1);
        EXPECT_EQ(brai.cce, 3);
        XlsFillProperties fill{};
        ASSERT_EQ(XlsReadFillProperties(m.stream, gelAt, 20, &fill), kQelOk);
        EXPECT_EQ(fill.kind, 2u);
        EXPECT_EQ(fill.red, 0x33);
        EXPECT_EQ(fill.blue, 0x11);
        uint8_t flag = 0;
        ASSERT_EQ(XlsChartHasUnsupportedType(m.stream, 0, &flag), kQelOk);
        EXPECT_EQ(flag, 1); // bubbles on
        // A longer formula: the record grows and the records behind it move.
        const uint8_t longer[5] = {0x1E, 0x07, 0x00, 0x1E, 0x09};
        brai.formula = longer;
        brai.cce = 5;
        ASSERT_EQ(XlsWriteBraiRecord(&brai, buffer, m.stream, braiAt, nullptr, nullptr), kQelOk);
        const SsBytes grown = XlsWalkerReadStream(m.stream);
        EXPECT_EQ(grown.size(), s.size() + 2);
        EXPECT_EQ(ReadU16LE(grown.data() + gelAt + 2), 0x1066);
        ASSERT_EQ(XlsReadBraiRecord(m.stream, buffer, braiAt, &brai), kQelOk);
        EXPECT_EQ(brai.cce, 5);
        EXPECT_EQ(brai.formula[4], 0x09);
        double value = 0;
        SsMemoryStream number(SsBytes{0, 0, 0, 0, 0, 0, 0, 0x40}); // 2.0
        ASSERT_EQ(XlsReadAxisValue(number.stream, 0, &value, 0), kQelOk);
        EXPECT_EQ(value, 2.0);
        ASSERT_EQ(XlsReadAxisValue(number.stream, 0, &value, 1), kQelOk);
        EXPECT_EQ(value, 100.0);
    }

    struct Damage {
        const char* what;
        uint32_t at;      // offset patched in the stream
        SsBytes bytes;    // written there
        uint32_t reader;  // 0 BRAI, 1 GELFRAME, 2 kind check
        QelError code;
    };
    const Damage damages[] = {
        {"a BRAI formula past its body", braiAt + 10, {200, 0}, 0, generalErrUnknownError},
        {"a BRAI shorter than its fields", braiAt + 2, {4, 0}, 0, generalErrUnknownError},
        {"a drawing record past the GELFRAME", gelAt + 8, {200, 0, 0, 0}, 1, generalErrUnknownError},
        {"a drawing record of length 0", gelAt + 8, {0, 0, 0, 0}, 1, kQelOk},
        {"a chart record past the stream", scatterAt + 2, {0xF0, 0x00}, 2, generalErrUnknownError},
        {"a chart record over the longest body", scatterAt + 2, {0x30, 0x20}, 2, generalErrUnknownError},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        SsBytes copy = s;
        for (size_t i = 0; i < d.bytes.size(); ++i) copy[d.at + i] = d.bytes[i];
        SsMemoryStream m(copy);
        uint8_t buffer[kBiffRecordBufferSize];
        QelError e = kQelOk;
        if (d.reader == 0) {
            XlsBraiRecord brai{};
            EXPECT_EQ(XlsReadBraiRecord(m.stream, buffer, braiAt, &brai), d.code);
        } else if (d.reader == 1) {
            XlsFillProperties fill{};
            e = XlsReadFillProperties(m.stream, gelAt, 20, &fill);
            EXPECT_EQ(e, d.code);
            if (e == kQelOk) {
                EXPECT_EQ(fill.kind, 2u);
                EXPECT_EQ(fill.red, 255);
            }
        } else {
            uint8_t flag = 0;
            EXPECT_EQ(XlsChartHasUnsupportedType(m.stream, 0, &flag), d.code);
        }
        EXPECT_EQ(XlsWalkerReadStream(m.stream), copy);
    }
}

// Notes whose text box runs past its records read without the damaged text, never outside it.
TEST(XlsSubstreams, DamagedNoteTextBoxesReadWithoutTheirText) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const SsBytes original = MemoryBookReadFile(CorpusPath("ole2/xls/SimpleWithComments.xls"));
    SsBytes stream;
    {
        SsBook book(original);
        ASSERT_EQ(book.result, kQelOk);
        stream = book.Stream();
    }
    const std::vector<uint32_t> txos = SsRecords(stream, kBiffRecTxo);
    const std::vector<uint32_t> objs = SsRecords(stream, kBiffRecObj);
    ASSERT_EQ(txos.size(), 3u);
    ASSERT_EQ(objs.size(), 3u);
    struct Damage {
        const char* what;
        uint32_t at;
        SsBytes bytes;
    };
    const Damage damages[] = {
        {"a text longer than its CONTINUE", txos[0] + 4 + 10, {0xFF, 0x7F}},
        {"no CONTINUE behind the TXO", txos[0] + 4 + 18, {0x00, 0x00}},
        {"no object with the note's id", objs[0] + 4 + 6, {0x63, 0x00}},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        SsBytes copy = stream;
        for (size_t i = 0; i < d.bytes.size(); ++i) copy[d.at + i] = d.bytes[i];
        SsBook book(SsCompound(copy));
        ASSERT_EQ(book.result, kQelOk);
        Sheet* sheet = DocumentGetSheet(book.document, 0);
        CellNote* note = nullptr;
        const QelError e = SheetGetCellNote(sheet, 1, 0, &note);
        EXPECT_TRUE(e == kQelOk || e == generalErrUnknownError) << std::hex << e;
        if (note) EXPECT_LE(std::char_traits<char16_t>::length(note->text), 24u);
        CellNoteFree(note);
        // The other notes keep their texts.
        ASSERT_EQ(SheetGetCellNote(sheet, 1, 2, &note), kQelOk);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(std::u16string(note->text), u"Yegor Kozlov:\nthird cell");
        CellNoteFree(note);
    }
}
