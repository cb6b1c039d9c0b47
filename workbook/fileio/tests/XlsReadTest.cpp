// Reading .xls workbooks: RK numbers, strings across CONTINUE records and their split writer,
// record bounds, a workbook built by hand through the compound-file calls, and every corpus file
// opening or answering the code its committed table pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CalcChain.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellStore.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/testing/TestText.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/fileio/tests/FormulaTextNormal.h"
#include "workbook/fileio/tools/SheetDump.h"
#include "wince/WideString.h"
#include "wince/testing/TestAllowList.h"
#include "wince/testing/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutRecord(Bytes* out, uint16_t type, const Bytes& body) {
    out->push_back(uint8_t(type));
    out->push_back(uint8_t(type >> 8));
    out->push_back(uint8_t(body.size()));
    out->push_back(uint8_t(body.size() >> 8));
    out->insert(out->end(), body.begin(), body.end());
}

Bytes U16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Narrow(const char* text) { return Bytes(text, text + strlen(text)); }
Bytes Wide(const char16_t* text) {
    Bytes out;
    for (; *text; ++text) {
        out.push_back(uint8_t(*text));
        out.push_back(uint8_t(*text >> 8));
    }
    return out;
}

EngineHost TestHost() {
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    return host;
}

std::u16string TextOf(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

TEST(XlsRead, RkNumbersDecodeAsTheFormatStoresThem) {
    struct Case {
        uint32_t rk;
        uint32_t type;
        double value;
    };
    double one = 1.0, half = 0.5;
    uint64_t oneBits, halfBits;
    memcpy(&oneBits, &one, 8);
    memcpy(&halfBits, &half, 8);
    const Case cases[] = {
        {0x00000F02, kValueInt, 960},
        {0x3FF00000, kValueNumber, 1.0},
        {0x3FF00001, kValueNumber, 0.01},
        {0x000186A3, kValueInt, 250},
        {0x00003AA3, kValueNumber, 37.52},
        // Hundredths are divided out, so that what was typed comes back exactly.
        {(35u << 2) | 3, kValueNumber, 0.35},
        {(7u << 2) | 3, kValueNumber, 0.07},
        {uint32_t(halfBits >> 32) | 1, kValueNumber, 0.005},
        {uint32_t(-5 * 4) | 2, kValueInt, -5},
        {uint32_t(oneBits >> 32), kValueNumber, 1.0},
    };
    for (const Case& c : cases) {
        CellValue v;
        RkDecode(c.rk, &v);
        ASSERT_EQ(v.value.type, c.type) << std::hex << c.rk;
        if (c.type == kValueInt) EXPECT_EQ(v.value.integer, int32_t(c.value)) << std::hex << c.rk;
        else EXPECT_EQ(v.value.number, c.value) << std::hex << c.rk;
        CellValueFree(&v);
    }
}

// A stream over a byte vector.
struct ByteStream {
    MemoryFile file;
    BiffStream stream;
    explicit ByteStream(const Bytes& bytes) {
        file.data = bytes;
        stream = BiffStreamFromFileIo(MemoryFileIo(&file));
    }
};

TEST(XlsRead, StringsAcrossContinueRecords) {
    const EngineHost host = TestHost();
    const std::u16string wide300(300, u'\u0416');
    struct Case {
        const char* name;
        Bytes stream; // the string's record body starts at 4
        uint32_t options;
        QelError expect;
        std::u16string text;
        uint32_t runs;
        uint32_t ext;
    };
    Bytes widePart = Wide(wide300.substr(0, 50).c_str());
    Bytes rest16 = Wide(wide300.substr(50).c_str());
    std::vector<Case> cases;
    {
        // 16-bit characters that continue with 16-bit ones.
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(300), {1}, widePart}));
        PutRecord(&s, kBiffRecContinue, Cat({{1}, rest16}));
        cases.push_back({"16-bit across", s, kBiffStringKeepText, kQelOk, wide300, 0, 0});
    }
    {
        // Narrow first, wide in the CONTINUE.
        std::u16string mixed = u"abcde" + std::u16string(3, u'\u0416');
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(8), {0}, Narrow("abcde")}));
        PutRecord(&s, kBiffRecContinue, Cat({{1}, Wide(std::u16string(3, u'\u0416').c_str())}));
        cases.push_back({"narrow then wide", s, kBiffStringKeepText, kQelOk, mixed, 0, 0});
    }
    {
        // Wide first, compressed in the CONTINUE.
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(6), {1}, Wide(u"xyz")}));
        PutRecord(&s, kBiffRecContinue, Cat({{0}, Narrow("uvw")}));
        cases.push_back({"wide then narrow", s, kBiffStringKeepText, kQelOk, u"xyzuvw", 0, 0});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(0), {0}}));
        cases.push_back({"count 0", s, kBiffStringKeepText, kQelOk, u"", 0, 0});
    }
    {
        // Runs and extension data split over records, runs whole.
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(2), {0x0C}, U16(2), U32(5), Narrow("ab"), Bytes(4, 7)}));
        PutRecord(&s, kBiffRecContinue, Cat({Bytes(4, 8), Bytes(3, 9)}));
        PutRecord(&s, kBiffRecContinue, Bytes(2, 9));
        cases.push_back({"runs and ext", s, kBiffStringKeepText | kBiffStringKeepRuns | kBiffStringKeepExt, kQelOk,
                         u"ab", 2, 5});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(6), {0}, Narrow("abc")}));
        PutRecord(&s, kBiffRecLabel, Cat({{0}, Narrow("def")}));
        cases.push_back({"another record where the rest belongs", s, kBiffStringKeepText, generalErrUnknownError,
                         u"", 0, 0});
    }
    {
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(6), {0}, Narrow("abc")}));
        cases.push_back({"stream ends inside the string", s, kBiffStringKeepText, vfileErrEOF, u"", 0, 0});
    }
    {
        // A header whose run count does not fit its record.
        Bytes s;
        PutRecord(&s, kBiffRecSst, Cat({U16(2), {0x08}}));
        cases.push_back({"header cut", s, kBiffStringKeepText, generalErrUnknownError, u"", 0, 0});
    }
    for (const Case& c : cases) {
        ByteStream bs(c.stream);
        BiffStringCursor cursor{4, uint32_t(ReadU16LE(c.stream.data() + 2)), 0};
        BiffStringParts parts{};
        ASSERT_EQ(BiffReadContinuedString(&host, &bs.stream, &cursor, &parts, c.options), c.expect) << c.name;
        if (c.expect != kQelOk) continue;
        EXPECT_EQ(TextOf(parts.text), c.text) << c.name;
        EXPECT_EQ(parts.runCount, c.runs) << c.name;
        EXPECT_EQ(parts.extSize, c.ext) << c.name;
        EXPECT_EQ(cursor.position, c.stream.size()) << c.name;
        if (c.text.empty()) EXPECT_EQ(parts.text, nullptr) << c.name;
        BiffStringPartsFree(&host, &parts);
        // Skipping ends at the same place.
        BiffStringCursor skip{4, uint32_t(ReadU16LE(c.stream.data() + 2)), 0};
        ASSERT_EQ(BiffReadContinuedString(&host, &bs.stream, &skip, nullptr, 0), kQelOk) << c.name;
        EXPECT_EQ(skip.position, cursor.position) << c.name;
    }
}

TEST(XlsRead, SplitWritesReadBack) {
    const EngineHost host = TestHost();
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t maxBody;
        uint32_t usedBefore;
        bool shortForm;
        uint32_t expectRecords;
    };
    std::u16string lateWide(40, u'a');
    lateWide += u'\u0416';
    lateWide += std::u16string(10, u'b');
    const Case cases[] = {
        {"fits", u"hello", 8224, 0, false, 1},
        {"long narrow", std::u16string(20000, u'q'), 8224, 0, false, 3},
        {"long wide", std::u16string(5000, u'\u0416'), 8224, 100, false, 2},
        // The first piece stays one byte a character; the CONTINUE switches to two.
        {"wide only later", lateWide, 30, 0, false, 3},
        {"header moves to the next record", u"xy", 20, 18, false, 2},
        {"short form cap", std::u16string(300, u'z'), 8224, 0, true, 1},
    };
    for (const Case& c : cases) {
        MemoryFile out;
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
        uint8_t record[kBiffRecordBufferSize] = {};
        WriteU16LE(record, kBiffRecSst);
        WriteU16LE(record + 2, c.usedBefore);
        uint32_t position = 0;
        std::u16string text = c.text;
        BiffStringDescriptor d{reinterpret_cast<const WCHAR*>(text.c_str()), 0, nullptr, 0, nullptr};
        ASSERT_EQ(BiffWriteStringSplit(record, &stream, nullptr, &position, c.maxBody, c.shortForm, &d), kQelOk)
            << c.name;
        ASSERT_EQ(BiffWriteRecord(&stream, position, record), kQelOk);
        // Count the records and read the string back.
        uint32_t records = 0;
        for (uint32_t at = 0; at + 4 <= out.data.size(); at += 4 + ReadU16LE(out.data.data() + at + 2)) {
            EXPECT_LE(ReadU16LE(out.data.data() + at + 2), c.maxBody) << c.name;
            ++records;
        }
        EXPECT_EQ(records, c.expectRecords) << c.name;
        BiffStringCursor cursor{4 + c.usedBefore, uint32_t(ReadU16LE(out.data.data() + 2)) - c.usedBefore, 0};
        if (c.usedBefore + (c.shortForm ? 2u : 3u) + 1 > c.maxBody) {
            cursor = BiffStringCursor{4u + ReadU16LE(out.data.data() + 2), 0, 0};
        }
        BiffStringParts parts{};
        ASSERT_EQ(BiffReadContinuedString(&host, &stream, &cursor, &parts,
                                          kBiffStringKeepText | (c.shortForm ? kBiffStringShortCount : 0)),
                  kQelOk)
            << c.name;
        std::u16string expect = c.shortForm ? c.text.substr(0, 255) : c.text;
        EXPECT_EQ(TextOf(parts.text), expect) << c.name;
        BiffStringPartsFree(&host, &parts);
    }
}

// A string's phonetic block continues in the next record only at an even offset (its fields are
// 16-bit words readers take from one record), wherever the record ends; runs break at whole runs.
// Each string comes back whole.
TEST(XlsRead, StringBlocksBreakWhereReadersTakeThemUp) {
    const EngineHost host = TestHost();
    const std::u16string text = u"\u6f22\u5b57";
    std::vector<uint8_t> runs(8), ext(26);
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = uint8_t(0x10 + i);
    for (size_t i = 0; i < ext.size(); ++i)
        ext[i] = uint8_t(0x80 + i);
    const uint32_t maxBody = 64;
    const uint32_t head = 3 + 2 + 4, chars = 4;
    // From every string start that leaves the header and the characters in the first record.
    for (uint32_t used = maxBody - head - chars - uint32_t(runs.size() + ext.size()) - 1;
         used + head + chars <= maxBody; ++used) {
        SCOPED_TRACE(used);
        MemoryFile out;
        BiffStream stream = BiffStreamFromFileIo(MemoryFileIo(&out));
        uint8_t record[kBiffRecordBufferSize] = {};
        WriteU16LE(record, kBiffRecSst);
        WriteU16LE(record + 2, uint16_t(used));
        uint32_t position = 0;
        BiffStringDescriptor d{reinterpret_cast<const WCHAR*>(text.c_str()), 2, runs.data(),
                               uint32_t(ext.size()), ext.data()};
        ASSERT_EQ(BiffWriteStringSplit(record, &stream, nullptr, &position, maxBody, false, &d), kQelOk);
        ASSERT_EQ(BiffWriteRecord(&stream, position, record), kQelOk);
        const uint32_t first = ReadU16LE(out.data.data() + 2);
        if (first < used + head + chars + runs.size() + ext.size()) {
            const uint32_t inFirst = first - used - head - chars;
            if (inFirst > runs.size())
                EXPECT_EQ((inFirst - runs.size()) % 2, 0u) << "the phonetic block breaks at an odd offset";
            else
                EXPECT_EQ(inFirst % 4, 0u) << "the runs break inside a run";
        }
        BiffStringCursor cursor{4 + used, first - used, 0};
        BiffStringParts parts{};
        ASSERT_EQ(BiffReadContinuedString(&host, &stream, &cursor, &parts,
                                          kBiffStringKeepText | kBiffStringKeepRuns | kBiffStringKeepExt),
                  kQelOk);
        EXPECT_EQ(TextOf(parts.text), text);
        ASSERT_EQ(parts.runCount, 2u);
        EXPECT_EQ(std::vector<uint8_t>(parts.runs, parts.runs + 8), runs);
        ASSERT_EQ(parts.extSize, ext.size());
        EXPECT_EQ(std::vector<uint8_t>(parts.ext, parts.ext + parts.extSize), ext);
        BiffStringPartsFree(&host, &parts);
    }
}

TEST(XlsRead, RecordsLongerThanTheBufferAreRefused) {
    Bytes s;
    PutRecord(&s, kBiffRecLabel, Bytes(100, 1));
    WriteU16LE(s.data() + 2, kBiffMaxBody + 1);
    s.resize(4 + kBiffMaxBody + 1);
    ByteStream bs(s);
    std::vector<uint8_t> buffer(kBiffRecordBufferSize, 0xAA);
    EXPECT_EQ(BiffReadRecord(&bs.stream, 0, buffer.data(), kBiffWholeBody), generalErrUnknownError);
    EXPECT_EQ(buffer[5], 0xAA); // nothing was read into the buffer
    // A header that cannot be read reports the read's error and leaves the outputs alone.
    uint16_t type = 7, length = 7;
    EXPECT_EQ(BiffReadRecordHeader(&bs.stream, uint32_t(s.size()) - 2, &type, &length), vfileErrEOF);
    EXPECT_EQ(type, 7);
}

// A small workbook: globals with one sheet, a sheet of RK, MULRK, LABEL and NUMBER cells.
Bytes SmallWorkbookStream() {
    Bytes globals, sheet;
    const Bytes bof = Cat({U16(0x0600), U16(5), U16(0), U16(0), U32(0), U32(0)});
    PutRecord(&globals, kBiffRecBof, bof);
    PutRecord(&globals, kBiffRecWindow1, Bytes(18, 0));
    for (int i = 0; i < 16; ++i) PutRecord(&globals, kBiffRecXf, Bytes(20, 0));
    const size_t boundSheetAt = globals.size();
    PutRecord(&globals, kBiffRecBoundSheet, Cat({U32(0), {0, 0}, {4, 0}, Narrow("Data")}));
    PutRecord(&globals, kBiffRecEof, {});
    const uint32_t sheetAt = uint32_t(globals.size());
    memcpy(globals.data() + boundSheetAt + 4, U32(sheetAt).data(), 4);
    PutRecord(&sheet, kBiffRecBof, Cat({U16(0x0600), U16(0x10), U16(0), U16(0), U32(0), U32(0)}));
    PutRecord(&sheet, kBiffRecRk, Cat({U16(0), U16(0), U16(15), U32((35u << 2) | 3)}));
    PutRecord(&sheet, kBiffRecRk, Cat({U16(1), U16(0), U16(15), U32((7u << 2) | 3)}));
    // A MULRK whose last column claims five cells but whose body holds two.
    PutRecord(&sheet, kBiffRecMulRk,
              Cat({U16(2), U16(1), U16(15), U32((1u << 2) | 2), U16(15), U32((2u << 2) | 2), U16(5)}));
    PutRecord(&sheet, kBiffRecLabel, Cat({U16(3), U16(0), U16(15), U16(5), {0}, Narrow("hello")}));
    double d = 1.0 / 3;
    Bytes number = Cat({U16(4), U16(2), U16(15)});
    number.insert(number.end(), reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);
    PutRecord(&sheet, kBiffRecNumber, number);
    PutRecord(&sheet, kBiffRecWindow2, Cat({U16(0x06B6), Bytes(16, 0)}));
    PutRecord(&sheet, kBiffRecEof, {});
    return Cat({globals, sheet});
}

// Writes a compound file holding one stream through the compound-file calls.
MemoryFile CompoundFileWith(const char16_t* name, const Bytes& content) {
    MemoryFile file;
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), TestHost().allocator, 1};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    EXPECT_EQ(CfbOpen(&config, &cfb, &root), kQelOk);
    CfbStream* stream = nullptr;
    EXPECT_EQ(CfbCreateStream(root, name, &stream), kQelOk);
    QelError e = kQelOk;
    EXPECT_EQ(CfbStreamWrite(stream, content.data(), uint32_t(content.size()), 0, &e), content.size());
    CfbStreamClose(stream);
    CfbStorageClose(root);
    CfbClose(cfb);
    return file;
}

struct OpenedWorkbook {
    MemoryFile swap;
    EngineLocale locale{};
    Document* document = nullptr;
    QelError result = kQelOk;
    explicit OpenedWorkbook(MemoryFile* file) {
        EngineHost host = TestHost();
        host.sourceFile = MemoryFileIo(file);
        host.swapFile = MemoryFileIo(&swap);
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        result = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    }
    ~OpenedWorkbook() {
        DocumentClose(document);
        EngineLocaleFree(&locale);
    }
};

TEST(XlsRead, AHandBuiltWorkbookOpensWithExactValues) {
    MemoryFile file = CompoundFileWith(u"Workbook", SmallWorkbookStream());
    OpenedWorkbook book(&file);
    ASSERT_EQ(book.result, kQelOk);
    ASSERT_EQ(DocumentGetSheetCount(book.document), 1u);
    Sheet* sheet = DocumentGetSheet(book.document, 0);
    EXPECT_EQ(TextOf(SheetGetName(sheet)), u"Data");
    EXPECT_EQ(DocumentFindSheet(book.document, u"DATA", -1), sheet);
    CellHandle h = nullptr;
    ASSERT_EQ(SheetGetCellRecord(sheet, 0, 0, &h), kQelOk);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->value.value.number, 0.35);
    ASSERT_EQ(SheetGetCellRecord(sheet, 0, 1, &h), kQelOk);
    EXPECT_EQ(h->value.value.number, 0.07);
    ASSERT_EQ(SheetGetCellRecord(sheet, 2, 2, &h), kQelOk);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->value.value.integer, 2);
    // Only the cells the MULRK body holds exist.
    ASSERT_EQ(SheetGetCellRecord(sheet, 3, 2, &h), kQelOk);
    EXPECT_FALSE(h);
    ASSERT_EQ(SheetGetCellRecord(sheet, 0, 3, &h), kQelOk);
    ASSERT_TRUE(h);
    EXPECT_EQ(TextOf(h->value.value.text), u"hello");
    CellHandleRelease(&h);
    EXPECT_EQ(SheetGetUsedRowCount(sheet), 5u);
    EXPECT_EQ(SheetGetUsedColumnCount(sheet), 3u);
    // No palette in the file: the 56 default colours, and nothing past them.
    CellColor colour;
    EXPECT_EQ(DocumentGetPaletteColor(book.document, 55, &colour), kQelOk);
    EXPECT_EQ(DocumentGetPaletteColor(book.document, 56, &colour), generalErrUnknownError);
}

// A workbook whose one sheet holds far more records than the open reads at once, with shared
// strings over CONTINUE records (some split inside a string), cells out of order and a cell given
// twice; every cell is checked.
struct LargeSheet {
    Bytes stream;
    std::vector<size_t> cuts; // stream sizes that end inside the sheet: a header, a body, a record's end
    std::vector<std::u16string> strings;
    struct Expected {
        uint32_t row, column;
        uint32_t type;
        double number;
        std::u16string text;
    };
    std::vector<Expected> cells;
};

LargeSheet MakeLargeSheet() {
    LargeSheet w;
    Bytes globals, sheet;
    PutRecord(&globals, kBiffRecBof, Cat({U16(0x0600), U16(5), U16(0), U16(0), U32(0), U32(0)}));
    PutRecord(&globals, kBiffRecWindow1, Bytes(18, 0));
    for (int i = 0; i < 16; ++i)
        PutRecord(&globals, kBiffRecXf, Bytes(20, 0));
    const size_t boundSheetAt = globals.size();
    PutRecord(&globals, kBiffRecBoundSheet, Cat({U32(0), {0, 0}, {5, 0}, Narrow("Large")}));
    const uint32_t stringCount = 12000; // more than the lookup keeps checkpoints for: one every third
    Bytes body = Cat({U32(stringCount), U32(stringCount)});
    uint16_t type = kBiffRecSst;
    auto flush = [&] {
        PutRecord(&globals, type, body);
        type = kBiffRecContinue;
        body.clear();
    };
    for (uint32_t i = 0; i < stringCount; ++i) {
        std::u16string text = u"shared-" + std::u16string(i % 53, u'a' + i % 26);
        for (char c : std::to_string(i))
            text.push_back(char16_t(c));
        if (i % 7 == 0)
            text.push_back(u'\u0416');
        const bool wide = i % 7 == 0;
        w.strings.push_back(text);
        if (body.size() + 5 > kBiffMaxBody)
            flush();
        body.insert(body.end(), {uint8_t(text.size()), uint8_t(text.size() >> 8), uint8_t(wide)});
        for (char16_t unit : text) {
            if (body.size() + (wide ? 2 : 1) > kBiffMaxBody) {
                flush();
                body.push_back(uint8_t(wide));
            }
            body.push_back(uint8_t(unit));
            if (wide)
                body.push_back(uint8_t(unit >> 8));
        }
    }
    flush();
    PutRecord(&globals, kBiffRecEof, {});
    const uint32_t sheetAt = uint32_t(globals.size());
    memcpy(globals.data() + boundSheetAt + 4, U32(sheetAt).data(), 4);

    PutRecord(&sheet, kBiffRecBof, Cat({U16(0x0600), U16(0x10), U16(0), U16(0), U32(0), U32(0)}));
    auto number = [](double d) {
        return Bytes(reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);
    };
    std::map<std::pair<uint32_t, uint32_t>, LargeSheet::Expected> expected;
    auto cutHere = [&](size_t inRecord) { w.cuts.push_back(sheetAt + sheet.size() + inRecord); };
    for (uint32_t row = 0; row < 3000; ++row) {
        const uint32_t sst = (row * 13) % stringCount;
        PutRecord(&sheet, kBiffRecLabelSst, Cat({U16(row), U16(0), U16(15), U32(sst)}));
        expected[{row, 0}] = {row, 0, kValueText, 0, w.strings[sst]};
        PutRecord(&sheet, kBiffRecNumber, Cat({U16(row), U16(1), U16(15), number(row + 0.25)}));
        expected[{row, 1}] = {row, 1, kValueNumber, row + 0.25, u""};
        std::string label = "label-" + std::to_string(row) + std::string(row % 50, 'x');
        if (row == 1000)
            cutHere(2);
        if (row == 2000)
            cutHere(4 + 3);
        PutRecord(&sheet, kBiffRecLabel,
                  Cat({U16(row), U16(2), U16(15), U16(uint32_t(label.size())), {0}, Narrow(label.c_str())}));
        expected[{row, 2}] = {row, 2, kValueText, 0, std::u16string(label.begin(), label.end())};
        // A record the walk passes over.
        if (row % 100 == 0) {
            if (row == 2500)
                cutHere(4 + 50);
            PutRecord(&sheet, 0x0999, Bytes(row % 300, 1));
        }
        PutRecord(&sheet, kBiffRecRk, Cat({U16(row), U16(3), U16(15), U32((row << 2) | 2)}));
        expected[{row, 3}] = {row, 3, kValueInt, double(row), u""};
        if (row == 1500) {
            // A cell before the last one, then the same cell twice: each goes where it belongs.
            PutRecord(&sheet, kBiffRecRk, Cat({U16(10), U16(5), U16(15), U32((77u << 2) | 2)}));
            expected[{10, 5}] = {10, 5, kValueInt, 77, u""};
            PutRecord(&sheet, kBiffRecNumber, Cat({U16(20), U16(1), U16(15), number(99.5)}));
            expected[{20, 1}] = {20, 1, kValueNumber, 99.5, u""};
        }
    }
    w.cuts.push_back(sheetAt + sheet.size());
    PutRecord(&sheet, kBiffRecWindow2, Cat({U16(0x06B6), Bytes(16, 0)}));
    PutRecord(&sheet, kBiffRecEof, {});
    w.stream = Cat({globals, sheet});
    for (const auto& [key, cell] : expected)
        w.cells.push_back(cell);
    return w;
}

TEST(XlsRead, ASheetFarLargerThanTheOpensReadsOpensWithEveryCell) {
    const LargeSheet w = MakeLargeSheet();
    ASSERT_GT(w.stream.size(), 4u * 64 * 1024);
    MemoryFile file = CompoundFileWith(u"Workbook", w.stream);
    OpenedWorkbook book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Sheet* sheet = DocumentGetSheet(book.document, 0);
    for (const LargeSheet::Expected& c : w.cells) {
        CellHandle h = nullptr;
        ASSERT_EQ(SheetGetCellRecord(sheet, c.column, c.row, &h), kQelOk);
        ASSERT_TRUE(h) << c.row << "," << c.column;
        ASSERT_EQ(h->value.value.type, c.type) << c.row << "," << c.column;
        if (c.type == kValueText)
            EXPECT_EQ(TextOf(h->value.value.text), c.text) << c.row << "," << c.column;
        else if (c.type == kValueInt)
            EXPECT_EQ(h->value.value.integer, int32_t(c.number)) << c.row << "," << c.column;
        else
            EXPECT_EQ(h->value.value.number, c.number) << c.row << "," << c.column;
        CellHandleRelease(&h);
    }
    EXPECT_EQ(SheetGetUsedRowCount(sheet), 3000u);
    EXPECT_EQ(SheetGetUsedColumnCount(sheet), 6u);
    // Every shared string asked for after the open, backwards (each from a checkpoint) and forwards.
    XlsDocument* doc = DocumentAsXls(book.document);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t k = 0; k < w.strings.size(); ++k) {
            const uint32_t i = pass == 0 ? uint32_t(w.strings.size()) - 1 - k : k;
            BiffStringParts parts{};
            ASSERT_EQ(XlsDocGetSharedString(doc, i, &parts, kBiffStringKeepText), kQelOk) << i;
            ASSERT_EQ(TextOf(parts.text), w.strings[i]) << i;
            BiffStringPartsFree(&doc->host, &parts);
        }
    }

    // The stream cut inside a header, inside a cell's body, inside a passed-over record's body and
    // at a record's end: each is the end of the stream where the sheet goes on.
    ASSERT_EQ(w.cuts.size(), 4u);
    for (size_t cut : w.cuts) {
        Bytes shorter(w.stream.begin(), w.stream.begin() + long(cut));
        MemoryFile cutFile = CompoundFileWith(u"Workbook", shorter);
        OpenedWorkbook cutBook(&cutFile);
        EXPECT_EQ(cutBook.result, vfileErrEOF) << cut;
        EXPECT_EQ(cutBook.document, nullptr) << cut;
    }
}

TEST(XlsRead, WorkbookStreamNamesAndDamage) {
    const Bytes stream = SmallWorkbookStream();
    struct Case {
        const char* name;
        const char16_t* streamName;
        Bytes content;
        QelError expect;
    };
    Bytes noWindow2 = stream;
    // Turn the sheet's WINDOW2 into an unknown record.
    for (size_t at = 0; at + 4 <= noWindow2.size(); at += 4 + ReadU16LE(noWindow2.data() + at + 2))
        if (ReadU16LE(noWindow2.data() + at) == kBiffRecWindow2) WriteU16LE(noWindow2.data() + at, 0x0999);
    Bytes noEof = stream;
    noEof.resize(noEof.size() - 4);
    Bytes biff5 = stream;
    WriteU16LE(biff5.data() + 4, 0x0500);
    const Case cases[] = {
        {"lower-case name", u"workbook", stream, kQelOk},
        {"upper-case name", u"WORKBOOK", stream, kQelOk},
        {"another spelling", u"WorkBook", stream, kQelOk},
        // BIFF8 records in a stream named as Excel 5 named its workbook stream, in any case.
        {"a Book stream", u"Book", stream, kQelOk},
        {"a BOOK stream", u"BOOK", stream, kQelOk},
        {"a book stream", u"book", stream, kQelOk},
        {"an Excel 5 Book stream", u"Book", biff5, sheetErrNoWorkbookStream},
        {"another stream", u"Books", stream, sheetErrNoWorkbookStream},
        {"worksheet without WINDOW2", u"Workbook", noWindow2, generalErrUnknownError},
        {"sheet without EOF", u"Workbook", noEof, vfileErrEOF},
        {"BIFF5 globals", u"Workbook", biff5, generalErrUnknownError},
    };
    for (const Case& c : cases) {
        MemoryFile file = CompoundFileWith(c.streamName, c.content);
        OpenedWorkbook book(&file);
        EXPECT_EQ(book.result, c.expect) << c.name;
        EXPECT_EQ(book.document != nullptr, c.expect == kQelOk) << c.name;
    }
    // The entry holding the workbook's records marked as a storage: under the workbook's own name
    // the file is damaged; under the fallback name it is passed over like any other entry.
    for (const char16_t* name : {u"Workbook", u"Book"}) {
        MemoryFile file = CompoundFileWith(name, stream);
        std::vector<uint8_t> entryName;
        for (const char16_t* p = name; *p; ++p) {
            entryName.push_back(uint8_t(*p));
            entryName.push_back(0);
        }
        auto at = std::search(file.data.begin(), file.data.end(), entryName.begin(), entryName.end());
        ASSERT_NE(at, file.data.end());
        ASSERT_EQ(at[66], 2) << "a stream entry's type";
        at[66] = 1;
        OpenedWorkbook book(&file);
        EXPECT_EQ(book.result, name[0] == u'W' ? oleErrNotAStream : sheetErrNoWorkbookStream);
        EXPECT_EQ(book.document, nullptr);
    }
}

// A workbook read from a "Book" stream saves into "Workbook", the name every reader looks for
// first, and the old stream goes with the save.
TEST(XlsRead, ABookStreamSavesAsWorkbook) {
    MemoryFile file = CompoundFileWith(u"BOOK", SmallWorkbookStream());
    OpenedWorkbook book(&file);
    ASSERT_EQ(book.result, kQelOk);
    std::string before;
    ASSERT_EQ(SheetDumpDocument(book.document, &book.locale, &before), kQelOk);
    MemoryFile saved;
    BiffStream target = BiffStreamFromFileIo(MemoryFileIo(&saved));
    ASSERT_EQ(DocumentSave(book.document, &target, 0), kQelOk);
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&saved)), TestHost().allocator, 0};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    ASSERT_EQ(CfbOpen(&config, &cfb, &root), kQelOk);
    std::vector<std::u16string> names;
    CfbDirEntry entry{};
    for (uint32_t i = 0; CfbStorageGetChild(root, i, &entry) == kQelOk; ++i)
        names.push_back(TextOf(entry.name));
    CfbStorageClose(root);
    CfbClose(cfb);
    EXPECT_EQ(names, std::vector<std::u16string>{u"Workbook"});
    OpenedWorkbook again(&saved);
    ASSERT_EQ(again.result, kQelOk);
    std::string after;
    ASSERT_EQ(SheetDumpDocument(again.document, &again.locale, &after), kQelOk);
    EXPECT_EQ(after, before);
}

TEST(XlsRead, EveryCorpusWorkbookOpensOrAnswersItsPinnedCode) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_open_codes.tsv", table));
    size_t start = 0, checked = 0;
    std::set<std::string> pinned;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        ASSERT_GE(f.size(), 2u);
        std::string dump;
        QelError e = SheetDumpFile(CorpusPath(f[0]), &dump);
        EXPECT_EQ(e, QelError(std::stoul(f[1], nullptr, 16))) << f[0];
        pinned.insert(f[0]);
        ++checked;
    }
    EXPECT_GT(checked, 140u);
    // No workbook of the corpus is left out of the table (BIFF5 files carry .xls5 or .biff5 too).
    for (const char* folder : {"ole2/xls", "encrypted", "formulas", "hostile"}) {
        for (const auto& entry : std::filesystem::directory_iterator(CorpusPath(folder))) {
            std::string extension = entry.path().extension().string();
            for (char& c : extension)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (extension == ".xls" || extension == ".xls5" || extension == ".biff5")
                EXPECT_EQ(pinned.count(std::string(folder) + "/" + entry.path().filename().string()), 1u)
                    << entry.path().filename().string() << " has no pinned code";
        }
    }
}

// The cells whose recalculated result differs from a peer's (or, for "stored", from the result the
// file holds), keyed "peer, workbook, sheet, cell"; the committed table gives each one's reason.
std::string RecalcDifferencesPath() {
    return SourceDir() + "/workbook/fileio/tests/data/recalc_differences.tsv";
}

// The values of every workbook that opens equal python3-xlrd's reading of it (the tables and their
// script are committed beside the test).
TEST(XlsRead, CorpusValuesEqualThePeerTables) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xls_open_codes.tsv", table));
    TestAllowList changed(RecalcDifferencesPath(), 4);
    size_t start = 0, compared = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        std::string line = table.substr(start, end - start);
        start = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = SplitTabs(line);
        std::string name = f[0];
        for (size_t at; (at = name.find('/')) != std::string::npos;) name.replace(at, 1, "__");
        std::string expected;
        if (!ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlrd/" + name + ".tsv", expected)) continue;
        std::string dump;
        ASSERT_EQ(SheetDumpFile(CorpusPath(f[0]), &dump), kQelOk) << f[0];
        // Formula cells whose recalculated result is not the stored one are listed with the reason;
        // each listed cell's rows are kept aside, to see that they still differ.
        std::map<std::string, std::string> listedRows[2];
        auto lines = [&](const std::string& text, size_t fields, int side) {
            std::vector<std::string> out;
            size_t at = 0;
            while (at < text.size()) {
                size_t stop = text.find('\n', at);
                std::vector<std::string> parts = SplitTabs(text.substr(at, stop - at));
                at = stop == std::string::npos ? text.size() : stop + 1;
                const std::string key =
                    parts.size() >= 2 ? "stored\t" + f[0] + "\t" + parts[0] + "\t" + parts[1] : std::string();
                parts.resize(fields);
                std::string joined;
                for (const std::string& p : parts) joined += p + "\t";
                if (!key.empty() && changed.Lists(key)) {
                    listedRows[side][key] = joined;
                    continue;
                }
                out.push_back(joined);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(lines(dump, 4, 0), lines(expected, 4, 1)) << f[0];
        for (int side = 0; side < 2; ++side)
            for (const auto& [key, row] : listedRows[side])
                if (listedRows[1 - side].count(key) == 0 || listedRows[1 - side].at(key) != row)
                    changed.Seen(key);
        ++compared;
    }
    EXPECT_GT(compared, 100u);
    changed.Check("stored\t");
}

// The read calls of the document interface on an .xls sheet, and the setters that the .xls
// back-end does not offer yet, which answer "not available" instead of touching the file.
TEST(XlsRead, DocumentInterfaceOnAnXlsSheet) {
    MemoryFile file = CompoundFileWith(u"Workbook", SmallWorkbookStream());
    OpenedWorkbook book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Document* doc = book.document;
    Sheet* s = DocumentGetSheet(doc, 0);
    ASSERT_TRUE(s);
    EXPECT_FALSE(DocumentIsInMemory(doc));
    EXPECT_EQ(DocumentGetWorkbook(doc), nullptr);
    EXPECT_NE(DocumentGetHost(doc), nullptr);
    EXPECT_EQ(DocumentGetSheet(doc, 1), nullptr);
    EXPECT_EQ(DocumentFindSheetIndex(doc, u"data", -1), 0);
    EXPECT_EQ(DocumentFindSheetIndex(doc, u"Dat", -1), -1);
    EXPECT_EQ(SheetGetDocument(s), doc);
    EXPECT_EQ(SheetGetIndex(s), 0);
    EXPECT_EQ(SheetGetType(s), 0u);
    EXPECT_EQ(SheetGetVisibility(s), 0u);
    XfDisplayInfo di{};
    EXPECT_EQ(DocumentGetXfDisplayInfo(doc, 15, &di, &book.locale), kQelOk);
    EXPECT_EQ(TextOf(di.numberFormatCode), u"General");
    EXPECT_EQ(DocumentGetXfDisplayInfo(doc, 16, &di, &book.locale), generalErrUnknownError);
    XfInfo xi{};
    EXPECT_EQ(DocumentGetXfInfo(s, 15, 0, &xi), kQelOk);
    EXPECT_EQ(DocumentGetXfInfo(s, 99, 0, &xi), generalErrUnknownError);
    uint8_t window[kWindowSettingsSize] = {};
    ASSERT_EQ(SheetGetWindowSettings(s, window), kQelOk);
    EXPECT_EQ(ReadU16LE(window), 0x06B6u);
    uint32_t v = 7;
    EXPECT_EQ(SheetGetSelection(s, &v, &v, &v, &v), kQelOk);
    EXPECT_EQ(v, 0u);
    // The active sheet comes from WINDOW1; a missing cell's format is XF 15's.
    EXPECT_EQ(DocumentGetActiveSheet(doc), s);
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoNumberFormat | kCellInfoXf;
    EXPECT_EQ(SheetLookupCell(s, 10, 10, &info, &book.locale), kQelOk);
    EXPECT_FALSE(info.flags & kCellInfoExists);
    EXPECT_EQ(info.xf, 15);
    CellInfoRelease(&info);

    SheetPaneSettings pane{};
    DynArray merged{};
    // The layout setters work on .xls sheets (their rules are tested with the row blocks); the
    // workbook has no merged ranges.
    EXPECT_EQ(SheetSetProtected(s, 1), kQelOk);
    EXPECT_EQ(SheetSetWindowSettings(s, window), kQelOk);
    EXPECT_EQ(SheetSetPane(s, &pane), kQelOk);
    EXPECT_EQ(SheetSetSelection(s, 0, 0, 0, 0), kQelOk);
    EXPECT_EQ(SheetGetMergedRanges(s, &merged), kQelOk);
    EXPECT_EQ(merged.count, 0u);
    DynArrayFree(&merged);
    EXPECT_EQ(SheetSetColumnWidth(s, 0, 10), kQelOk);
    EXPECT_EQ(SheetSetColumnHidden(s, 0, 1), sheetErrProtectedOperation);
    EXPECT_EQ(SheetSetRowHeight(s, 0, 10), kQelOk);
    EXPECT_EQ(SheetSetRowHidden(s, 0, 1), kQelOk);
}

// Formula texts of every workbook that opens equal Gnumeric's reading of it, except the cells a
// committed table lists with the reason they differ.
TEST(XlsRead, CorpusFormulaTextsEqualGnumerics) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string table;
    ASSERT_TRUE(ReadHostFile(data + "xls_open_codes.tsv", table));
    TestAllowList allowed(data + "gnumeric_formula_differences.tsv", 3);
    ASSERT_TRUE(allowed.Read());
    size_t compared = 0;
    for (const std::vector<std::string>& f : TableRows(table)) {
        std::string name = f[0];
        for (size_t at; (at = name.find('/')) != std::string::npos;) name.replace(at, 1, "__");
        std::string expected;
        if (!ReadHostFile(data + "gnumeric/" + name + ".tsv", expected)) continue;
        std::string dump;
        ASSERT_EQ(SheetDumpFile(CorpusPath(f[0]), &dump), kQelOk) << f[0];
        std::map<std::string, std::string> ours;
        for (const std::string& cell : TextLines(dump)) {
            std::vector<std::string> c = SplitTabs(cell);
            if (c.size() >= 5) ours[c[0] + "\t" + c[1]] = c[4];
        }
        for (const std::string& cell : TextLines(expected)) {
            std::vector<std::string> c = SplitTabs(cell);
            if (c.size() < 3 || c[2].empty() || c[2].rfind("@shared", 0) == 0)
                continue;
            const std::string at = f[0] + "\t" + c[0] + "\t" + c[1];
            if (allowed.Lists(at)) {
                if (NormalizeFormula(ours[c[0] + "\t" + c[1]]) != NormalizeFormula(c[2]))
                    allowed.Seen(at);
                continue;
            }
            EXPECT_EQ(NormalizeFormula(ours[c[0] + "\t" + c[1]]), NormalizeFormula(c[2])) << f[0] << " " << c[1];
            ++compared;
        }
    }
    EXPECT_GT(compared, 3000u);
    allowed.Check();
}

// UTF-8 of a UTF-16 text; a lone surrogate as its own three bytes (as python writes it with
// "surrogatepass").
std::string Utf8Of(const std::u16string& text) {
    return WideToUtf8SurrogatePass(text);
}

// Every string of the shared-string table of every corpus workbook that opens, read through the
// workbook's own lookup (checkpoints, CONTINUE records, rich-text runs and extension data passed over),
// equals python3-xlrd's reading of it (tools/make_xls_sst_table.py), and so does the count.
TEST(XlsRead, CorpusSharedStringsEqualXlrds) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlrd_sst.tsv", table));
    std::vector<std::string> lines = TextLines(table);
    size_t workbooks = 0, strings = 0;
    for (size_t at = 0; at < lines.size();) {
        const std::vector<std::string> head = SplitTabs(lines[at++]);
        if (head.size() != 3 || head[0] != "@")
            continue;
        const std::string& path = head[1];
        const uint32_t count = uint32_t(std::stoul(head[2]));
        ASSERT_LE(at + count, lines.size()) << path;
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(CorpusPath(path), bytes)) << path;
        MemoryFile file;
        file.data.assign(bytes.begin(), bytes.end());
        OpenedWorkbook book(&file);
        ASSERT_EQ(book.result, kQelOk) << path;
        XlsDocument* doc = DocumentAsXls(book.document);
        ASSERT_TRUE(doc) << path;
        EXPECT_EQ(doc->sstCount, count) << path;
        // Backwards first: each lookup then starts from a checkpoint, not from the string before.
        for (uint32_t pass = 0; pass < 2; ++pass) {
            for (uint32_t k = 0; k < count && k < doc->sstCount; ++k) {
                const uint32_t i = pass == 0 ? count - 1 - k : k;
                if (i >= doc->sstCount)
                    continue;
                BiffStringParts parts{};
                ASSERT_EQ(XlsDocGetSharedString(doc, i, &parts, kBiffStringKeepText), kQelOk)
                    << path << " " << i;
                EXPECT_EQ(Utf8Of(TextOf(parts.text)), TestUnescape(lines[at + i])) << path << " string " << i;
                BiffStringPartsFree(&doc->host, &parts);
                strings += pass;
            }
        }
        at += count;
        ++workbooks;
    }
    EXPECT_GT(workbooks, 100u);
    EXPECT_GT(strings, 6000u);
}

bool RecalcSameResult(const std::string& kind, const std::string& value, const std::string& peerKind,
                      const std::string& peerValue, bool libreOffice);

// The constant cells of every workbook that opens equal Gnumeric's reading of it (kind and value; the
// same tables, made by tools/make_xls_formula_tables.py), except the cells the committed table of
// values lists with the reason they differ. A constant Gnumeric holds must be a cell of ours too.
TEST(XlsRead, CorpusConstantsEqualGnumerics) {
    if (CorpusPath("ole2/xls").empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string table;
    ASSERT_TRUE(ReadHostFile(data + "xls_open_codes.tsv", table));
    TestAllowList allowed(data + "gnumeric_value_differences.tsv", 3);
    ASSERT_TRUE(allowed.Read());
    size_t compared = 0, workbooks = 0;
    for (const std::vector<std::string>& f : TableRows(table)) {
        std::string name = f[0];
        for (size_t at; (at = name.find('/')) != std::string::npos;)
            name.replace(at, 1, "__");
        std::string expected;
        if (!ReadHostFile(data + "gnumeric/" + name + ".tsv", expected))
            continue;
        ++workbooks;
        std::string dump;
        ASSERT_EQ(SheetDumpFile(CorpusPath(f[0]), &dump), kQelOk) << f[0];
        std::map<std::string, std::vector<std::string>> ours;
        for (const std::string& cell : TextLines(dump)) {
            std::vector<std::string> c = SplitTabs(cell);
            if (c.size() >= 4)
                ours[c[0] + "\t" + c[1]] = {c[2], c[3]};
        }
        for (const std::string& cell : TextLines(expected)) {
            std::vector<std::string> c = SplitTabs(cell);
            if (c.size() < 5 || !c[2].empty())
                continue;
            const auto found = ours.find(c[0] + "\t" + c[1]);
            const std::vector<std::string> mine =
                found == ours.end() ? std::vector<std::string>{"empty", ""} : found->second;
            const std::string at = f[0] + "\t" + c[0] + "\t" + c[1];
            if (allowed.Lists(at)) {
                if (!RecalcSameResult(mine[0], mine[1], c[3], c[4], false))
                    allowed.Seen(at);
                continue;
            }
            EXPECT_TRUE(RecalcSameResult(mine[0], mine[1], c[3], c[4], false))
                << f[0] << " " << c[0] << "!" << c[1] << ": ours " << mine[0] << " " << mine[1]
                << ", Gnumeric's " << c[3] << " " << c[4];
            ++compared;
        }
    }
    EXPECT_GT(workbooks, 100u);
    EXPECT_GT(compared, 30000u);
    allowed.Check();
}

// FORMULA records: row, column, XF 15, a cached number, no options, then the tokens.
Bytes FormulaRecord(uint16_t row, uint16_t column, double cached, const Bytes& tokens) {
    Bytes body = Cat({U16(row), U16(column), U16(15)});
    const auto* bytes = reinterpret_cast<const uint8_t*>(&cached);
    body.insert(body.end(), bytes, bytes + 8);
    return Cat({body, U16(0), U32(0), U16(uint32_t(tokens.size())), tokens});
}
Bytes RefToken(uint16_t row, uint16_t column) { return Cat({{0x24}, U16(row), U16(column)}); }
Bytes Ref3dToken(uint16_t externSheet, uint16_t row, uint16_t column) {
    return Cat({{0x3A}, U16(externSheet), U16(row), U16(column)});
}

// Two sheets whose formulas refer to each other, every cached result a stale 0:
// Data!A1 2, A2 =A1*3, A3 =More!A1+A2, A4 =SUM(A1:A2); More!A1 10, More!A2 =Data!A3*2.
// EXTERNSHEET entry 0 names More, entry 1 names Data. `extra` adds records to Data.
Bytes ChainedWorkbookStream(const Bytes& extra) {
    Bytes globals, data, more;
    PutRecord(&globals, kBiffRecBof, Cat({U16(0x0600), U16(5), U16(0), U16(0), U32(0), U32(0)}));
    PutRecord(&globals, kBiffRecWindow1, Bytes(18, 0));
    for (int i = 0; i < 16; ++i) PutRecord(&globals, kBiffRecXf, Bytes(20, 0));
    const size_t dataSheetAt = globals.size();
    PutRecord(&globals, kBiffRecBoundSheet, Cat({U32(0), {0, 0}, {4, 0}, Narrow("Data")}));
    const size_t moreSheetAt = globals.size();
    PutRecord(&globals, kBiffRecBoundSheet, Cat({U32(0), {0, 0}, {4, 0}, Narrow("More")}));
    PutRecord(&globals, kBiffRecSupBook, Cat({U16(2), U16(0x0401)}));
    PutRecord(&globals, kBiffRecExternSheet, Cat({U16(2), U16(0), U16(1), U16(1), U16(0), U16(0), U16(0)}));
    PutRecord(&globals, kBiffRecEof, {});
    const Bytes sheetBof = Cat({U16(0x0600), U16(0x10), U16(0), U16(0), U32(0), U32(0)});
    const Bytes window2 = Cat({U16(0x06B6), Bytes(16, 0)});
    PutRecord(&data, kBiffRecBof, sheetBof);
    PutRecord(&data, kBiffRecRk, Cat({U16(0), U16(0), U16(15), U32((2u << 2) | 2)}));
    PutRecord(&data, kBiffRecFormula, FormulaRecord(1, 0, 0, Cat({RefToken(0, 0), {0x1E}, U16(3), {0x05}})));
    PutRecord(&data, kBiffRecFormula, FormulaRecord(2, 0, 0, Cat({Ref3dToken(0, 0, 0), RefToken(1, 0), {0x03}})));
    PutRecord(&data, kBiffRecFormula,
              FormulaRecord(3, 0, 0, Cat({{0x25}, U16(0), U16(1), U16(0), U16(0), {0x22, 1}, U16(4)})));
    data.insert(data.end(), extra.begin(), extra.end());
    PutRecord(&data, kBiffRecWindow2, window2);
    PutRecord(&data, kBiffRecEof, {});
    PutRecord(&more, kBiffRecBof, sheetBof);
    PutRecord(&more, kBiffRecRk, Cat({U16(0), U16(0), U16(15), U32((10u << 2) | 2)}));
    PutRecord(&more, kBiffRecFormula, FormulaRecord(1, 0, 0, Cat({Ref3dToken(1, 2, 0), {0x1E}, U16(2), {0x05}})));
    PutRecord(&more, kBiffRecWindow2, window2);
    PutRecord(&more, kBiffRecEof, {});
    memcpy(globals.data() + dataSheetAt + 4, U32(uint32_t(globals.size())).data(), 4);
    memcpy(globals.data() + moreSheetAt + 4, U32(uint32_t(globals.size() + data.size())).data(), 4);
    return Cat({globals, data, more});
}

double NumberAt(Sheet* sheet, uint32_t column, uint32_t row) {
    CellHandle h = nullptr;
    if (SheetGetCellRecord(sheet, column, row, &h) != kQelOk || !h) return -1;
    const Value& v = h->value.value;
    const double n = v.type == kValueInt ? double(v.integer) : v.type == kValueNumber ? v.number : -1;
    CellHandleRelease(&h);
    return n;
}

// The open shows the results the file stored and builds the calculation chain over the .xls
// sheets, which recalculates across sheets and in both directions between them. A formula the
// reader refuses keeps its stored result as a constant and leaves the rest computable; the cells
// of a cycle are listed and keep theirs while the rest is recalculated.
TEST(XlsRead, TheOpenKeepsStoredResultsAndTheChainRecalculates) {
    Bytes refused;
    PutRecord(&refused, kBiffRecFormula, FormulaRecord(10, 0, 7, {0x00}));
    Bytes cycle; // A11 =A12+1, A12 =A11+1: in a cycle, never evaluated
    PutRecord(&cycle, kBiffRecFormula, FormulaRecord(10, 0, 7, Cat({RefToken(11, 0), {0x1E}, U16(1), {0x03}})));
    PutRecord(&cycle, kBiffRecFormula, FormulaRecord(11, 0, 7, Cat({RefToken(10, 0), {0x1E}, U16(1), {0x03}})));
    struct Case {
        const char* name;
        Bytes extra;
        std::vector<double> data; // Data!A1:A4, then A11, after a recalculation
        std::vector<double> more; // More!A1:A2
        uint32_t unevaluable;     // cells listed as not calculable here
        uint32_t circular;        // of them, those that keep the workbook read-only
    };
    const Case cases[] = {
        {"chained", {}, {2, 6, 16, 8, -1}, {10, 32}, 0, 0},
        {"one formula refused", refused, {2, 6, 16, 8, 7}, {10, 32}, 1, 0},
        {"a cycle", cycle, {2, 6, 16, 8, 7}, {10, 32}, 2, 2},
    };
    for (const Case& c : cases) {
        MemoryFile file = CompoundFileWith(u"Workbook", ChainedWorkbookStream(c.extra));
        OpenedWorkbook book(&file);
        ASSERT_EQ(book.result, kQelOk) << c.name;
        Sheet* data = DocumentGetSheet(book.document, 0);
        Sheet* more = DocumentGetSheet(book.document, 1);
        const uint32_t rows[] = {0, 1, 2, 3, 10};
        // As opened: the constants, and every formula with the result the file stored (0 here).
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(NumberAt(data, 0, rows[i]), 0) << c.name << " opened row " << i + 1;
        EXPECT_EQ(NumberAt(more, 0, 1), 0) << c.name << " opened More!A2";
        ASSERT_EQ(CalcChainRecalcAll(book.document, &book.locale), kQelOk) << c.name;
        for (size_t i = 0; i < c.data.size(); ++i)
            EXPECT_EQ(NumberAt(data, 0, rows[i]), c.data[i]) << c.name << " Data row " << rows[i] + 1;
        for (size_t i = 0; i < c.more.size(); ++i)
            EXPECT_EQ(NumberAt(more, 0, uint32_t(i)), c.more[i]) << c.name << " More row " << i + 1;
        uint32_t count = 0;
        const CircularCell* listed = DocumentGetUnevaluableCells(book.document, &count);
        ASSERT_EQ(count, c.unevaluable) << c.name;
        uint32_t circular = 0;
        DocumentGetCircularCells(book.document, &circular);
        EXPECT_EQ(circular, c.circular) << c.name;
        if (count) {
            EXPECT_EQ(reinterpret_cast<Sheet*>(listed[0].sheet), data) << c.name;
            EXPECT_EQ(listed[0].row, 10u) << c.name;
        }
    }
}

// The chain's index, built at its first use (a workbook whose results are all stored leaves it until
// then), serves the .xls sheets as it serves in-memory ones: it agrees
// with the links; a changed value recalculates exactly its dependents on both sheets; a formula
// leaves the chain and comes back with the index kept sound; a formula that would read its own
// dependent is a cycle.
TEST(XlsRead, TheChainIndexServesEditsOnXlsSheets) {
    MemoryFile file = CompoundFileWith(u"Workbook", ChainedWorkbookStream({}));
    OpenedWorkbook book(&file);
    ASSERT_EQ(book.result, kQelOk);
    Document* doc = book.document;
    Sheet* data = DocumentGetSheet(doc, 0);
    Sheet* more = DocumentGetSheet(doc, 1);
    ASSERT_EQ(CalcChainSettle(doc), kQelOk);
    ASSERT_TRUE(CalcChainHasIndex(doc));
    EXPECT_EQ(CalcChainCheckIndex(doc), kQelOk);
    auto cellAt = [](Sheet* sheet, uint32_t row) {
        CellHandle h = nullptr;
        EXPECT_EQ(SheetGetCellRecord(sheet, 0, row, &h), kQelOk);
        return h;
    };
    // Data!A1 2 -> 5: A2 =A1*3, A3 =More!A1+A2, A4 =SUM(A1:A2) and More!A2 =Data!A3*2 follow.
    auto setAndRecalc = [&](double value, uint32_t expectEvaluated) {
        CellHandle a1 = cellAt(data, 0);
        ASSERT_NE(a1, nullptr);
        a1->value.value.type = kValueNumber;
        a1->value.value.number = value;
        a1->flags = uint8_t((a1->flags | kCellStored) & ~kCellSwapCurrent);
        ChainCell changed{data, a1};
        ASSERT_EQ(CalcChainRecalcCell(doc, &changed, nullptr, &book.locale), kQelOk);
        CellHandleRelease(&a1);
        ASSERT_TRUE(CalcChainHasIndex(doc));
        EXPECT_EQ(DocumentGetFormulaChain(doc)->evaluated, expectEvaluated);
        EXPECT_EQ(NumberAt(data, 0, 1), value * 3);
        EXPECT_EQ(NumberAt(data, 0, 2), 10 + value * 3);
        EXPECT_EQ(NumberAt(data, 0, 3), value * 4);
    };
    setAndRecalc(5, 4);
    EXPECT_EQ(NumberAt(more, 0, 1), 50);

    CellHandle moreA2 = cellAt(more, 1);
    ASSERT_NE(moreA2, nullptr);
    ASSERT_EQ(CalcChainRemoveCell(doc, moreA2), kQelOk);
    ASSERT_TRUE(CalcChainHasIndex(doc));
    EXPECT_EQ(CalcChainCheckIndex(doc), kQelOk);
    setAndRecalc(1, 3);
    EXPECT_EQ(NumberAt(more, 0, 1), 50) << "out of the chain, not recalculated";
    ChainCell back{more, moreA2};
    ASSERT_EQ(CalcChainInsertCell(doc, &back, 1), kQelOk);
    ASSERT_TRUE(CalcChainHasIndex(doc));
    EXPECT_EQ(CalcChainCheckIndex(doc), kQelOk);
    setAndRecalc(7, 4);
    EXPECT_EQ(NumberAt(more, 0, 1), 62);

    // More!A2's formula (=Data!A3*2) put into Data!A1 would read A3, which reads A1 through A2.
    uint32_t circular = 0, reorder = 0;
    ASSERT_EQ(CalcChainCheckCircular(doc, data, 0, 0, &moreA2->value.formula, &circular, &reorder), kQelOk);
    EXPECT_EQ(circular, 1u);
    CellHandleRelease(&moreA2);
}

// Our result equals a peer's: numbers to 1e-9 relative (the peers print their own digits and may
// sum in another order); LibreOffice's 1 and 0 stand for TRUE and FALSE where it did not format
// the result as a truth value.
bool RecalcSameResult(const std::string& kind, const std::string& value, const std::string& peerKind,
                      const std::string& peerValue, bool libreOffice) {
    if (kind == "bool" && peerKind == "number" && libreOffice) return peerValue == (value == "TRUE" ? "1" : "0");
    if (kind != peerKind) return false;
    if (kind != "number") return value == peerValue;
    const double a = std::strtod(value.c_str(), nullptr), b = std::strtod(peerValue.c_str(), nullptr);
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// After a full recalculation the formula results of every workbook that opens equal Gnumeric's
// (ssconvert --recalc) and LibreOffice's, except the cells the committed table lists with the
// reason they differ.
TEST(XlsRead, CorpusRecalculatedResultsEqualThePeers) {
    if (CorpusPath("ole2/xls").empty()) GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/";
    std::string table;
    ASSERT_TRUE(ReadHostFile(data + "xls_open_codes.tsv", table));
    TestAllowList listed(RecalcDifferencesPath(), 4);
    ASSERT_GT(listed.Size(), 0u);
    size_t compared = 0;
    for (const std::vector<std::string>& f : TableRows(table)) {
        std::string name = f[0];
        for (size_t at; (at = name.find('/')) != std::string::npos;) name.replace(at, 1, "__");
        std::string expected[2];
        const char* peers[2] = {"gnumeric", "libreoffice"};
        const bool have0 = ReadHostFile(data + "recalc/gnumeric/" + name + ".tsv", expected[0]);
        const bool have1 = ReadHostFile(data + "recalc/libreoffice/" + name + ".tsv", expected[1]);
        if (!have0 && !have1) continue;
        // The open shows the stored results: the engine's own are those of a full recalculation.
        std::string dump;
        ASSERT_EQ(SheetDumpWithOpenFile(CorpusPath(f[0]),
                                        [&](Document* document, const EngineLocale* locale) {
                                            QelError e = CalcChainRecalcAll(document, locale);
                                            return e == kQelOk ? SheetDumpDocument(document, locale, &dump)
                                                               : e;
                                        }),
                  kQelOk)
            << f[0];
        std::map<std::string, std::pair<std::string, std::string>> ours;
        for (const std::string& cell : TextLines(dump)) {
            std::vector<std::string> c = SplitTabs(cell);
            if (c.size() >= 4) ours[c[0] + "\t" + c[1]] = {c[2], c[3]};
        }
        for (int p = 0; p < 2; ++p) {
            for (const std::string& cell : TextLines(expected[p])) {
                std::vector<std::string> c = SplitTabs(cell);
                if (c.size() < 4) continue;
                const std::string key = c[0] + "\t" + c[1];
                const auto found = ours.find(key);
                const std::pair<std::string, std::string> mine =
                    found == ours.end() ? std::make_pair(std::string("empty"), std::string()) : found->second;
                const std::string at = std::string(peers[p]) + "\t" + f[0] + "\t" + key;
                if (listed.Lists(at)) {
                    if (!RecalcSameResult(mine.first, mine.second, c[2], c[3], p == 1))
                        listed.Seen(at);
                    continue;
                }
                EXPECT_TRUE(RecalcSameResult(mine.first, mine.second, c[2], c[3], p == 1))
                    << peers[p] << " " << f[0] << " " << c[0] << "!" << c[1] << ": ours " << mine.first << " "
                    << mine.second << ", theirs " << c[2] << " " << c[3];
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 40000u);
    listed.Check("gnumeric\t");
    listed.Check("libreoffice\t");
}

// Cells of a shared formula point at the sheet's record of it. Their blocks must still go out to
// the swap file when memory runs short, and come back with the same formulas and results: a block
// that cannot be written out keeps a large workbook's every cell in memory.
TEST(XlsRead, BlocksOfSharedFormulaCellsSwapOutAndBack) {
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/formula_bench/";
    for (const char* name : {"formula-bench-4000.xls", "formula-bench-4000-bare.xlsx"}) {
        std::string before, after;
        uint32_t blocks = 0, shared = 0;
        const QelError e = SheetDumpWithOpenFile(data + name, [&](Document* document, const EngineLocale* locale) {
            QelError r = SheetDumpDocument(document, locale, &before);
            if (r != kQelOk) return r;
            XlsDocument* xls = DocumentAsXls(document);
            Workbook* book = DocumentGetWorkbook(document);
            CellBlockStore* store = xls ? xls->store : book ? book->store : nullptr;
            if (!store) return generalErrUnknownError;
            for (uint32_t i = 0; i < store->blockCount; ++i) {
                const CellBlock* b = store->blocks[i];
                for (uint32_t k = 0; b->cells && k < b->cellCount; ++k) {
                    const Cell& c = b->cells[k];
                    if (c.value.cls == kCellFormula && c.value.formula.nodeCount > 0 && c.value.formula.nodes &&
                        c.value.formula.nodes[0].type == kNodeShared)
                        ++shared;
                }
            }
            for (uint32_t i = 0; i < store->blockCount; ++i) {
                if ((r = CellBlockStoreSwapOut(store, store->blocks[i])) != kQelOk) return r;
                blocks += store->blocks[i]->swappedOut;
            }
            return SheetDumpDocument(document, locale, &after);
        });
        ASSERT_EQ(e, kQelOk) << name;
        EXPECT_GT(shared, 100u) << name;
        EXPECT_GE(blocks, 2u) << name;
        EXPECT_EQ(after, before) << name;
        EXPECT_NE(before.find("SUM(A399:H399)"), std::string::npos) << name;
    }
}

// A workbook whose formulas all hold their stored results opens without walking its formulas: the
// chain is built when an edit or a question about circular cells first needs it, and then gives the
// same recalculation and the same circular cells as a chain built at open. A workbook without
// results computes them at open.
TEST(XlsRead, StoredResultsLeaveTheChainUntilItIsNeeded) {
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/formula_bench/";
    // The number of a cell, NaN when it holds none.
    const auto number = [](Sheet* sheet, uint32_t column, uint32_t row, const EngineLocale* locale) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        double v = std::nan("");
        if (SheetLookupCell(sheet, column, row, &info, locale) == kQelOk && (info.flags & kCellInfoExists)) {
            const Value& value = info.handle->value.value;
            if (value.type == kValueNumber) v = value.number;
            else if (value.type == kValueInt) v = double(value.integer);
        }
        CellInfoRelease(&info);
        return v;
    };
    struct Case {
        const char* file;
        bool deferred; // the open leaves the chain to be built
    } cases[] = {
        {"formula-bench-4000.xls", true},
        {"formula-bench-4000.xlsx", true},
        {"formula-bench-4000-bare.xlsx", false},
    };
    double storedTotal = 0;
    for (const Case& c : cases) {
        const QelError e = SheetDumpWithOpenFile(data + c.file, [&](Document* document, const EngineLocale* locale) {
            EXPECT_EQ(CalcChainIsDeferred(document), c.deferred) << c.file;
            Sheet* sheet = DocumentGetSheet(document, 0);
            const double a1 = number(sheet, 0, 0, locale), i1 = number(sheet, 8, 0, locale);
            const double total = number(sheet, 9, 399, locale); // J400: the running total of column I
            EXPECT_FALSE(std::isnan(total)) << c.file;
            if (storedTotal == 0) storedTotal = total;
            EXPECT_EQ(total, storedTotal) << c.file << ": the computed total is the stored one";
            // An edit of a number at the top: the chain is built, and everything below follows.
            CellValue value;
            CellValueSetNumber(&value, a1 + 1000);
            CellEdit edit{};
            edit.flags = kCellSetValue;
            edit.value = &value;
            EXPECT_EQ(SheetSetCell(sheet, 0, 0, &edit, locale), kQelOk) << c.file;
            EXPECT_FALSE(CalcChainIsDeferred(document)) << c.file;
            EXPECT_EQ(number(sheet, 8, 0, locale), i1 + 1000) << c.file;
            EXPECT_EQ(number(sheet, 9, 399, locale), total + 1000) << c.file;
            // A full recalculation agrees with what the edit left.
            EXPECT_EQ(CalcChainRecalcAll(document, locale), kQelOk) << c.file;
            EXPECT_EQ(number(sheet, 9, 399, locale), total + 1000) << c.file;
            return kQelOk;
        });
        ASSERT_EQ(e, kQelOk) << c.file;
    }

    // Circular cells among stored results are found when they are asked for, before any edit.
    const QelError e = SheetDumpWithOpenFile(data + "stored-circular.xlsx", [&](Document* document, const EngineLocale* locale) {
        EXPECT_TRUE(CalcChainIsDeferred(document));
        Sheet* sheet = DocumentGetSheet(document, 0);
        EXPECT_EQ(number(sheet, 0, 0, locale), 1.0); // the stored results are shown
        EXPECT_EQ(number(sheet, 3, 0, locale), 10.0);
        uint32_t count = 0;
        const CircularCell* cells = DocumentGetCircularCells(document, &count);
        EXPECT_FALSE(CalcChainIsDeferred(document));
        EXPECT_EQ(count, 2u);
        std::set<uint32_t> columns;
        for (uint32_t i = 0; cells && i < count; ++i) columns.insert(cells[i].column);
        EXPECT_EQ(columns, (std::set<uint32_t>{0, 1}));
        return kQelOk;
    });
    ASSERT_EQ(e, kQelOk);
}

} // namespace
