// The document interface on a new in-memory workbook: opening and closing, cells, formats,
// structural edits of rows, columns and sheets, names, unique sheet names, colours and panes.
#include "workbook/document/DocumentServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ole/OleCompound.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/engine/formula/FormulaNode.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Null gets a text of its own, so a missing name is told apart from an empty one and no string is
// built from a null pointer.
std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

// Sheets are renamed by the structural operations; these tests only need the names in place.
void SetName(Sheet* sheet, const std::u16string& name) {
    // Writes straight into the sheet's name buffer, with no check that the name is unique. The
    // terminator goes after the last character, so a name of kMemSheetNameMax characters needs one
    // more place in the buffer. A failed ASSERT leaves only this helper; the calling test goes on.
    MemSheet* mem = SheetAsMemSheet(sheet);
    ASSERT_NE(mem, nullptr);
    ASSERT_LE(name.size(), kMemSheetNameMax);
    std::copy(name.begin(), name.end(), mem->name);
    mem->name[name.size()] = 0;
}

// The copy must come before EngineFree. A null name comes back as "<null>" and so fails a
// comparison with any expected name.
std::u16string TakeName(WCHAR* s) {
    std::u16string r = Str(s);
    EngineFree(s);
    return r;
}

// Gives each test a new in-memory workbook of three sheets. The host refers to the swap file and
// the document is opened with the address of the locale, so both are members that outlive the
// document.
class DocumentServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        // The second-to-last argument is the kind of workbook to make when the host has no source
        // file; 1 gives the in-memory one. The last is the password, here none.
        ASSERT_EQ(DocumentOpen(&host, &doc, 1, &locale, 1, nullptr), kQelOk);
        ASSERT_NE(doc, nullptr);
    }
    // The document is closed while the locale it was opened with is still alive. GoogleTest runs
    // TearDown even after SetUp has failed, so the document can be null here.
    void TearDown() override {
        DocumentClose(doc);
        EngineLocaleFree(&locale);
    }
    Sheet* At(uint32_t i) { return DocumentGetSheet(doc, i); }
    // Column comes before row, as in SheetSetCell and SheetLookupCell. CellName has the opposite
    // order, which is easy to mix up in the tests below.
    void SetNumber(Sheet* sheet, uint32_t column, uint32_t row, double v) {
        CellValue value;
        CellValueSetNumber(&value, v);
        CellEdit edit{};
        edit.flags = kCellSetValue;
        edit.value = &value;
        ASSERT_EQ(SheetSetCell(sheet, column, row, &edit, &locale), kQelOk);
    }
    // The number in a cell, or -1 when the cell does not exist, -2 when it holds no number.
    double Number(Sheet* sheet, uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        // The value is read through the cell's handle, so the lookup is asked to keep it. The
        // number is copied out before CellInfoRelease gives the handle back.
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(sheet, column, row, &info, &locale), kQelOk);
        double result = -1;
        if (info.flags & kCellInfoExists) {
            const Value& v = info.handle->value.value;
            result = v.type == kValueNumber ? v.number : -2;
        }
        CellInfoRelease(&info);
        return result;
    }
    // Answers the index of the cell's format. The tests compare these indexes instead of the
    // formats themselves; 0 is the default format, also answered for a cell that was never
    // written.
    uint16_t Xf(Sheet* sheet, uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoXf;
        EXPECT_EQ(SheetLookupCell(sheet, column, row, &info, &locale), kQelOk);
        return info.xf;
    }
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < DocumentGetSheetCount(doc); ++i) names.push_back(Str(SheetGetName(At(i))));
        return names;
    }

    MemoryFile swap;
    EngineHost host{};
    EngineLocale locale{};
    Document* doc = nullptr;
};

TEST_F(DocumentServicesTest, OpenMakesANewWorkbookOnlyWithoutAFile) {
    EXPECT_TRUE(DocumentIsInMemory(doc));
    EXPECT_EQ(DocumentGetSheetCount(doc), 3u);
    EXPECT_EQ(DocumentGetActiveSheet(doc), At(0));
    EXPECT_EQ(DocumentUses1904Dates(doc), 0u);
    EXPECT_EQ(DocumentIsWriteProtected(doc), 0u);
    // Starts at 7 so that the 0 expected below must have been stored by the call.
    uint32_t count = 7;
    EXPECT_EQ(DocumentGetUnevaluableCells(doc, &count), nullptr);
    EXPECT_EQ(count, 0u);

    struct Case {
        const char* what;
        std::vector<uint8_t> file; // empty: no file
        bool hasFile;
        uint32_t newKind;
        QelError error;
    };
    // The kind matters only in the first row. The rows with a file pass the valid kind 1 and still
    // expect an error, so a file that cannot be read must not turn into a new workbook.
    const Case cases[] = {
        {"new workbook of an unknown kind", {}, false, 7, generalErrNotImplemented},
        {"file shorter than its signature", {0x50, 0x4B}, true, 1, vfileErrEOF},
        {"zip signature without an archive behind it", {0x50, 0x4B, 0x03, 0x04, 0}, true, 1, generalErrUnknownError},
        {"compound file cut after its signature's start", {0xD0, 0xCF, 0x11, 0xE0, 0xA1}, true, 1, oleErrCorruptFile},
    };
    for (const Case& c : cases) {
        MemoryFile file;
        file.data = c.file;
        // A copy of the fixture's host, so setting a source file here does not reach the later
        // opens. The swap file and allocator stay shared with the open document.
        EngineHost h = host;
        if (c.hasFile) h.sourceFile = MemoryFileIo(&file);
        // The junk pointer shows that a failed open stores null in its result. Callers can then
        // pass the result to DocumentClose without looking at the error.
        Document* other = reinterpret_cast<Document*>(0x1);
        EXPECT_EQ(DocumentOpen(&h, &other, 1, &locale, c.newKind, nullptr), c.error) << c.what;
        EXPECT_EQ(other, nullptr) << c.what;
    }
    // Kind 0 is a new .xls workbook (its own tests are the save's).
    Document* xls = nullptr;
    ASSERT_EQ(DocumentOpen(&host, &xls, 1, &locale, 0, nullptr), kQelOk);
    EXPECT_FALSE(DocumentIsInMemory(xls));
    EXPECT_EQ(DocumentGetSheetCount(xls), 3u);
    DocumentClose(xls);
    // A password given with a new workbook is kept, and closing wipes and frees it.
    Document* withPassword = nullptr;
    ASSERT_EQ(DocumentOpen(&host, &withPassword, 1, &locale, 1, u"secret"), kQelOk);
    EXPECT_EQ(Str(withPassword->password), u"secret");
    DocumentClose(withPassword);
    // Closing null must be harmless, since TearDown does just that when SetUp stops before the
    // open.
    DocumentClose(nullptr);
}

// A compound file in a vector, made with the foundation's engine.
class VectorByteIO final : public IOleByteIO {
public:
    std::vector<uint8_t> bytes;
    QelError ReadAt(uint64_t offset, void* data, uint32_t count) override {
        // A read is whole or refused: with 10 bytes held, 4 bytes at offset 8 give an error and
        // nothing is copied. The sum is taken in 64 bits because the offset is.
        if (offset + count > bytes.size()) return oleErrUnexpectedEOF;
        memcpy(data, bytes.data() + offset, count);
        return kQelOk;
    }
    QelError WriteAt(uint64_t offset, const void* data, uint32_t count) override {
        // Writing past the end grows the vector, and resize fills a gap with zeros. With 4 bytes
        // held, writing 4 at offset 8 gives 12 bytes, of which 4 to 7 are zero.
        if (bytes.size() < offset + count) bytes.resize(size_t(offset + count));
        memcpy(bytes.data() + offset, data, count);
        return kQelOk;
    }
    QelError GetSize(uint64_t* out) override {
        *out = bytes.size();
        return kQelOk;
    }
};

std::vector<uint8_t> CompoundFileWith(std::vector<std::u16string> streams) {
    // Declared before the compound object, which keeps its address, so it is destroyed after it.
    VectorByteIO io;
    std::unique_ptr<OleCompound> compound;
    EXPECT_EQ(OleCompound::CreateNew(&io, &compound), kQelOk);
    for (const auto& name : streams) {
        uint32_t entry = 0;
        // Parent 0 is the root storage, so each stream lies at the top level. Its content is the
        // four bytes "data", enough for a stream to exist but not to be read as a workbook.
        EXPECT_EQ(compound->AddEntry(0, name.c_str(), kOleTypeStream, &entry), kQelOk);
        EXPECT_EQ(compound->WriteStream(entry, 0, "data", 4), kQelOk);
    }
    // The bytes are taken only after the commit, which has to bring the file's directory and
    // tables up to date.
    EXPECT_EQ(compound->Commit(), kQelOk);
    return io.bytes;
}

TEST_F(DocumentServicesTest, AnEncryptedPackageIsRefusedAsSuch) {
    struct Case {
        const char* what;
        std::vector<std::u16string> streams;
        QelError error;
    };
    // The refusal as encrypted needs both stream names. The second row adds a Workbook stream so
    // that the open gets past finding the stream and fails on its content; the last row has none
    // and fails earlier, with a different error.
    const Case cases[] = {
        {"both encryption streams", {u"EncryptionInfo", u"EncryptedPackage"}, sheetErrEncryptedPackage},
        // Anything else is read as an .xls workbook: these streams hold no workbook BOF.
        {"only one of them", {u"EncryptionInfo", u"Workbook"}, generalErrUnknownError},
        {"a workbook", {u"Workbook"}, generalErrUnknownError},
        {"no workbook stream", {u"EncryptedPackage"}, sheetErrNoWorkbookStream},
    };
    for (const Case& c : cases) {
        MemoryFile file;
        file.data = CompoundFileWith(c.streams);
        EngineHost h = host;
        h.sourceFile = MemoryFileIo(&file);
        Document* other = nullptr;
        EXPECT_EQ(DocumentOpen(&h, &other, 1, &locale, 1, nullptr), c.error) << c.what;
        EXPECT_EQ(other, nullptr);
    }
}

TEST_F(DocumentServicesTest, UniqueSheetNames) {
    // The three new sheets are Sheet1..Sheet3.
    SetName(At(1), u"Other");
    // The sheets are now Sheet1, Other and sheet2. Names are compared with their case, so Sheet2
    // is still free for the base "Sheet", and the base "sheet" starts at sheet1 although Sheet1
    // exists.
    SetName(At(2), u"sheet2");
    // A base of 31 characters leaves no place for a number. It is cut to 29, which leaves room for
    // two digits, so the first free name has 29 + 1 = 30 characters.
    const std::u16string base31(31, u'B');
    struct Case {
        const char* what;
        const Document* document;
        const WCHAR* base;
        std::u16string expected;
    };
    const Case cases[] = {
        {"gap after Sheet1", doc, u"Sheet", u"Sheet2"},
        {"default base", doc, nullptr, u"Sheet2"},
        {"no document", nullptr, u"Sheet", u"Sheet1"},
        {"no sheet of that base", doc, u"Chart", u"Chart1"},
        {"31-character base keeps 29", doc, base31.c_str(), std::u16string(29, u'B') + u"1"},
        {"a differently cased name does not block", doc, u"sheet", u"sheet1"},
        {"an existing numbered name", doc, u"Other", u"Other1"},
    };
    for (const Case& c : cases) {
        WCHAR* name = nullptr;
        ASSERT_EQ(DocumentMakeUniqueSheetName(c.document, c.base, &name), kQelOk) << c.what;
        EXPECT_EQ(TakeName(name), c.expected) << c.what;
    }
}

TEST_F(DocumentServicesTest, UniqueNameWithThreeDigitsStillFitsAndEnds) {
    // 99 sheets take every two-digit number after a 29-character base: the number 100 must not be
    // cut to fit 31 characters (which would repeat a taken name for ever); the base gives way.
    const std::u16string stem(29, u'Q');
    for (uint32_t n = 1; n <= 99; ++n) {
        Sheet* sheet = nullptr;
        // The workbook starts with three sheets, so only numbers 4 to 99 need an insertion; the
        // first three are renamed in place.
        if (n > 3) ASSERT_EQ(DocumentInsertSheet(doc, nullptr, &sheet, &locale), kQelOk);
        else sheet = At(n - 1);
        // The largest 32-bit number has 10 digits, so with its terminator it takes 11 of the 12
        // places.
        WCHAR digits[12];
        WStrFromUInt(digits, n);
        SetName(sheet, stem + digits);
    }
    WCHAR* name = nullptr;
    // The base has 31 characters and is first cut to 29, which gives exactly the stem whose
    // numbers 1 to 99 are taken. Number 100 needs three places, so the stem drops to 28
    // characters: 28 + 3 = 31.
    ASSERT_EQ(DocumentMakeUniqueSheetName(doc, (stem + u"QQ").c_str(), &name), kQelOk);
    EXPECT_EQ(TakeName(name), std::u16string(28, u'Q') + u"100");
}

TEST_F(DocumentServicesTest, SetClearAndProtectCells) {
    Sheet* s = At(0);
    SetNumber(s, 1, 2, 42.5);
    EXPECT_EQ(Number(s, 1, 2), 42.5);
    EXPECT_EQ(Number(s, 2, 2), -1);
    PackedRange used{};
    ASSERT_EQ(SheetGetUsedRange(s, &used), kQelOk);
    EXPECT_EQ(used.lastRow, 2);
    EXPECT_EQ(used.lastColumn, 1);

    // Forced text marks the cell; plain text afterwards clears the mark again.
    for (uint32_t forced : {uint32_t(kCellSetForcedText), 0u}) {
        CellValue text;
        // The string is allocated here and handed over with the value. SheetSetCell takes it on
        // success, so the test does not free it.
        CellValueSetString(&text, WStrDup(u"abc"));
        CellEdit edit{};
        edit.flags = kCellSetValue | forced;
        edit.value = &text;
        ASSERT_EQ(SheetSetCell(s, 0, 0, &edit, &locale), kQelOk);
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoXf;
        ASSERT_EQ(SheetLookupCell(s, 0, 0, &info, &locale), kQelOk);
        EXPECT_EQ((info.displayFlags & 0x0008) != 0, forced != 0);
    }

    ASSERT_EQ(SheetClearCell(s, 1, 2, &locale, 0, 1), kQelOk);
    EXPECT_EQ(Number(s, 1, 2), -2); // the cell stays, empty
    EXPECT_EQ(SheetClearCell(s, 9, 9, &locale, 0, 1), kQelOk); // no cell: nothing to do

    // A protected sheet refuses to clear a locked cell, also one that does not exist.
    ASSERT_EQ(SheetSetProtected(s, 1), kQelOk);
    EXPECT_EQ(SheetIsCellProtected(s, 0, 0), 1u);
    EXPECT_EQ(SheetClearCell(s, 0, 0, &locale, 0, 1), sheetErrCellLocked);
    EXPECT_EQ(SheetClearCell(s, 7, 7, &locale, 0, 1), sheetErrCellLocked);
    CellFormatChange unlock{};
    // The value 0x02 unlocks the cell: SheetIsCellProtected answers 1 for A1 before this change
    // and 0 after it, though the sheet stays protected throughout.
    unlock.protection = 0x02;
    // CellName is ordered sheet, row, column, unlike the column-then-row arguments of the cell
    // functions. A1 hides the difference because all three are zero.
    CellName a1{0, 0, 0};
    ASSERT_EQ(SheetSetCellFormat(doc, &a1, &unlock, &locale), kQelOk);
    EXPECT_EQ(SheetIsCellProtected(s, 0, 0), 0u);
    EXPECT_EQ(SheetClearCell(s, 0, 0, &locale, 0, 1), kQelOk);
    // Protection is lifted so that the refusals below come from the cell that cannot be evaluated
    // and not from the lock.
    ASSERT_EQ(SheetSetProtected(s, 0), kQelOk);

    // While a cell cannot be evaluated the workbook is read-only for clearing and for sheets.
    CircularCell bad{SheetAsMemSheet(s), 3, 3};
    ASSERT_EQ(DocumentAddUnevaluableCell(doc, &bad), kQelOk);
    uint32_t count = 0;
    ASSERT_NE(DocumentGetUnevaluableCells(doc, &count), nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(SheetClearCell(s, 0, 0, &locale, 0, 1), sheetErrCircularReadOnly);
    Sheet* added = nullptr;
    EXPECT_EQ(DocumentInsertSheet(doc, nullptr, &added, &locale), sheetErrCircularReadOnly);
    EXPECT_EQ(DocumentDeleteSheet(doc, At(2), &locale), sheetErrCircularReadOnly);
}

TEST_F(DocumentServicesTest, FormatsAreFoundOrAddedAndShownByLookups) {
    Sheet* s = At(0);
    SetNumber(s, 0, 0, 1);
    SetNumber(s, 0, 1, 2);
    // The struct starts zeroed and only some fields are set. Fill and alignment each come with a
    // flag saying that they are given; the weight and the number format code have none.
    CellFormatChange bold{};
    bold.weight = 700;
    bold.numberFormatCode = u"0.00";
    bold.fillGiven = 1;
    bold.fillIndex = 2; // red
    bold.alignmentGiven = 1;
    bold.horizontal = 3;
    for (uint16_t row : {0, 1}) {
        CellName name{0, row, 0};
        ASSERT_EQ(SheetSetCellFormat(doc, &name, &bold, &locale), kQelOk);
    }
    // Both cells share the one new format.
    EXPECT_EQ(Xf(s, 0, 0), Xf(s, 0, 1));
    EXPECT_NE(Xf(s, 0, 0), 0);
    CellInfo info;
    CellInfoInit(&info);
    info.flags = kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf | kCellInfoFill;
    ASSERT_EQ(SheetLookupCell(s, 0, 0, &info, &locale), kQelOk);
    EXPECT_EQ(Str(info.numberFormatCode), u"0.00");
    // The font comes back as an untyped pointer and has to be cast to FontRecord. Bit 0x01 of its
    // flags is what a weight of 700 set.
    EXPECT_TRUE(static_cast<const FontRecord*>(info.font)->flags & 0x01);
    EXPECT_EQ(info.horizontal, 3);
    EXPECT_EQ(info.filled, 1);
    EXPECT_EQ(info.fillBackground.bytes[1], 255);
    EXPECT_EQ(info.fillBackground.bytes[2], 0);
    // An unformatted cell keeps the default format; a bad sheet index is refused.
    EXPECT_EQ(Xf(s, 5, 5), 0);
    // Sheet index 9 lies past the three sheets of the workbook, so the change is refused before
    // any cell is formatted.
    CellName nowhere{9, 0, 0};
    EXPECT_EQ(SheetSetCellFormat(doc, &nowhere, &bold, &locale), generalErrUnknownError);
    // A number format given with the value.
    CellValue value;
    CellValueSetNumber(&value, 3);
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &value;
    // The number format is taken from the edit because of this flag, which is separate from the
    // flags that say what to store in the cell.
    edit.formatFlags = kCellSetFormatNumber;
    edit.numberFormatCode = u"0%";
    ASSERT_EQ(SheetSetCell(s, 2, 0, &edit, &locale), kQelOk);
    CellInfoInit(&info);
    info.flags = kCellInfoNumberFormat;
    ASSERT_EQ(SheetLookupCell(s, 2, 0, &info, &locale), kQelOk);
    EXPECT_EQ(Str(info.numberFormatCode), u"0%");
    EXPECT_EQ(info.numberFormatIndex, 9); // a built-in code keeps its built-in index
}

TEST_F(DocumentServicesTest, InsertingAndDeletingRowsAndColumnsMovesCells) {
    Sheet* s = At(0);
    struct Step {
        const char* what;
        int kind; // 1 insert rows, 2 insert columns, 3 delete rows, 4 delete columns
        uint32_t first, count;
        QelError error;
        std::vector<std::pair<uint32_t, uint32_t>> expected; // (column, row) of values 1, 2, 3
    };
    // The steps build on each other, so each row of expected positions starts from the one before.
    // Value 3 starts at column 3, row 9 and goes to row 11, column 4, row 7 and column 2.
    SetNumber(s, 0, 0, 1);
    SetNumber(s, 0, 4, 2);
    SetNumber(s, 3, 9, 3);
    const Step steps[] = {
        {"insert 2 rows at row 4", 1, 4, 2, kQelOk, {{0, 0}, {0, 6}, {3, 11}}},
        {"insert 1 column at column 1", 2, 1, 1, kQelOk, {{0, 0}, {0, 6}, {4, 11}}},
        {"delete rows 2-5", 3, 2, 4, kQelOk, {{0, 0}, {0, 2}, {4, 7}}},
        {"delete columns 0-1", 4, 0, 2, kQelOk, {{~0u, 0}, {~0u, 2}, {2, 7}}},
        {"delete nothing", 3, 0, 0, kQelOk, {{~0u, 0}, {~0u, 2}, {2, 7}}},
    };
    for (const Step& step : steps) {
        QelError e = step.kind == 1   ? SheetInsertRows(s, step.first, step.count, &locale)
                     : step.kind == 2 ? SheetInsertColumns(s, step.first, step.count, &locale)
                     : step.kind == 3 ? SheetDeleteRows(s, step.first, step.count, &locale)
                                      : SheetDeleteColumns(s, step.first, step.count, &locale);
        ASSERT_EQ(e, step.error) << step.what;
        for (size_t v = 0; v < step.expected.size(); ++v) {
            auto [column, row] = step.expected[v];
            // ~0u marks a value whose column was deleted. Its old position is not looked up,
            // because another cell may have moved there; the entry count at the end covers it.
            if (column == ~0u) continue; // deleted
            EXPECT_EQ(Number(s, column, row), double(v + 1)) << step.what << " value " << v + 1;
        }
    }
    // Deleted values are gone, not moved somewhere else.
    CellIndex* cells = SheetGetCellStore(s);
    ASSERT_NE(cells, nullptr);
    // Values 1 and 2 stood in column 0 and went with it, so value 3 is the one entry left in the
    // store.
    EXPECT_EQ(cells->entries.count, 1u);
}

TEST_F(DocumentServicesTest, CommentsFollowTheirCells) {
    Sheet* s = At(0);
    MemSheet* mem = SheetAsMemSheet(s);
    for (uint32_t row : {1u, 5u, 8u}) {
        CommentEntry c{};
        c.column = 2;
        c.row = row;
        // The entry goes into the sheet's own list with this pointer, so the text belongs to the
        // sheet from then on and the test does not free it.
        c.text = WStrDup(u"note");
        ASSERT_EQ(ChunkArrayInsertAt(&mem->comments, mem->comments.count, &c), kQelOk);
    }
    ASSERT_EQ(SheetInsertRows(s, 3, 2, &locale), kQelOk); // rows 1, 7, 10
    ASSERT_EQ(SheetDeleteRows(s, 6, 2, &locale), kQelOk);  // the note of row 7 goes; 10 becomes 8
    ASSERT_EQ(SheetInsertColumns(s, 0, 1, &locale), kQelOk);
    struct Expect {
        uint32_t column, row;
        uint8_t has;
    };
    // Two notes are left, at rows 1 and 8, and both moved from column 2 to column 3. The other
    // three rows look where a note would be if a deletion or the column shift had missed it.
    const Expect expected[] = {{3, 1, 1}, {3, 8, 1}, {3, 7, 0}, {3, 6, 0}, {2, 1, 0}};
    for (const Expect& e : expected) {
        uint8_t flag = 7;
        ASSERT_EQ(SheetHasCellNote(s, e.column, e.row, &flag), kQelOk);
        EXPECT_EQ(flag, e.has) << e.column << "," << e.row;
    }
    // The deleted row's note must leave the list itself, not merely stop being found by its
    // position.
    EXPECT_EQ(mem->comments.count, 2u);
}

TEST_F(DocumentServicesTest, InsertionsThatWouldPushContentOffTheSheetAreRefused) {
    Sheet* s = At(0);
    struct Case {
        const char* what;
        bool rows;
        uint32_t first, count;
        QelError error;
    };
    // The used range ends at row 60000. Inserting 6000 rows would take it to 66000, past the last
    // row 65535, while 5000 take it to 65000 and are accepted.
    SetNumber(s, 0, 60000, 1);
    const Case cases[] = {
        {"rows past 65535 in the used range", true, 10, 6000, sheetErrUsedRangeOffSheet},
        {"rows within the used range", true, 10, 5000, kQelOk},
        {"columns past 255", false, 250, 10, sheetErrUsedRangeOffSheet},
        {"first plus count past the sheet's rows", true, kWorkbookMaxRows - 1, 2, sheetErrInsertPushesCells},
    };
    for (const Case& c : cases) {
        QelError e = c.rows ? SheetInsertRows(s, c.first, c.count, &locale)
                            : SheetInsertColumns(s, c.first, c.count, &locale);
        EXPECT_EQ(e, c.error) << c.what;
    }
    // The value stands exactly 5000 rows lower, so the three refused insertions moved nothing. A
    // refusal after a partial move would show up here.
    EXPECT_EQ(Number(s, 0, 65000), 1);
}

TEST_F(DocumentServicesTest, InsertedRowsAndColumnsTakeTheFormatsBeforeThem) {
    Sheet* s = At(0);
    CellFormatChange bold{};
    bold.weight = 700;
    // Sheet 0, row 3, column 1. The cell gets a format but no value, so what the insertions copy
    // is the format alone.
    CellName b4{0, 3, 1};
    ASSERT_EQ(SheetSetCellFormat(doc, &b4, &bold, &locale), kQelOk);
    const uint16_t xf = Xf(s, 1, 3);
    ASSERT_NE(xf, 0);
    ASSERT_EQ(SheetInsertRows(s, 4, 2, &locale), kQelOk);
    EXPECT_EQ(Xf(s, 1, 4), xf);
    EXPECT_EQ(Xf(s, 1, 5), xf);
    // Rows 4 and 5 are new and took the format of row 3. Row 6 is the former row 4, which had no
    // format and must keep it that way.
    EXPECT_EQ(Xf(s, 1, 6), 0);
    ASSERT_EQ(SheetInsertColumns(s, 2, 1, &locale), kQelOk);
    EXPECT_EQ(Xf(s, 2, 3), xf);
    // The new column copies its left neighbour row by row. Column 1 has a format at row 3 but none
    // at row 0, so the new cell there stays at the default.
    EXPECT_EQ(Xf(s, 2, 0), 0);
}

TEST_F(DocumentServicesTest, FittingARowTakesItsTallestFont) {
    Sheet* s = At(0);
    CellFormatChange big{};
    // Font heights are in twentieths of a point: 400 / 20 = 20 points.
    big.fontHeight = 400;
    CellName c2{0, 1, 2};
    ASSERT_EQ(SheetSetCellFormat(doc, &c2, &big, &locale), kQelOk);
    struct Case {
        uint32_t row;
        uint32_t changed;
        uint32_t height;
    };
    // Row 1 holds a 20-point cell; row 0 only default 11-point cells; fitting again changes nothing.
    const Case cases[] = {{1, 1, 449}, {1, 0, 449}, {0, 1, 269}};
    for (const Case& c : cases) {
        uint32_t changed = 7;
        ASSERT_EQ(SheetFitRowHeight(s, c.row, &changed), kQelOk);
        EXPECT_EQ(changed, c.changed) << c.row;
        uint32_t position = 0;
        // The height is the function's return value. The position goes through the pointer and is
        // not checked here.
        EXPECT_EQ(SheetGetRowPosition(s, c.row, &position), c.height) << c.row;
    }
}

TEST_F(DocumentServicesTest, InsertingAndDeletingSheets) {
    Sheet* added = nullptr;
    // The new sheet goes in front of the sheet given, so At(0) makes it the first. It is called
    // Sheet4 because 1 to 3 are taken, whatever its place.
    ASSERT_EQ(DocumentInsertSheet(doc, At(0), &added, &locale), kQelOk);
    EXPECT_EQ(At(0), added);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Sheet4", u"Sheet1", u"Sheet2", u"Sheet3"}));
    Sheet* chart = nullptr;
    ASSERT_EQ(DocumentInsertSheetOfType(doc, nullptr, &chart, 2, &locale), kQelOk);
    EXPECT_EQ(SheetGetType(chart), 2u);
    // Only the base of the name is compared, which leaves the number open.
    EXPECT_EQ(Str(SheetGetName(chart)).substr(0, 5), u"Chart");

    DocumentSetActiveSheet(doc, At(2));
    // At(2) is Sheet2 here, because Sheet4 was inserted in front. It is made active first so that
    // its deletion has to choose a new active sheet.
    ASSERT_EQ(DocumentDeleteSheet(doc, At(2), &locale), kQelOk);
    // The next visible worksheet takes over.
    EXPECT_EQ(Str(SheetGetName(DocumentGetActiveSheet(doc))), u"Sheet3");
    ASSERT_EQ(DocumentDeleteSheet(doc, chart, &locale), kQelOk);
    ASSERT_EQ(DocumentDeleteSheet(doc, At(0), &locale), kQelOk);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Sheet1", u"Sheet3"}));

    // One visible sheet left: neither it nor a hidden one may go.
    SheetAsMemSheet(At(1))->visibility = 1;
    // Sheet1 is visible and Sheet3 hidden. Deleting the hidden one would still leave a visible
    // sheet, yet it is refused with the same error.
    EXPECT_EQ(DocumentDeleteSheet(doc, At(0), &locale), sheetErrLastVisibleSheet);
    EXPECT_EQ(DocumentDeleteSheet(doc, At(1), &locale), sheetErrLastVisibleSheet);
    SheetAsMemSheet(At(1))->visibility = 0;
    // With both sheets visible again one may go. The sheet left is then the only one, which has an
    // error of its own, apart from the last visible one.
    ASSERT_EQ(DocumentDeleteSheet(doc, At(1), &locale), kQelOk);
    EXPECT_EQ(DocumentDeleteSheet(doc, At(0), &locale), sheetErrOnlySheet);
    EXPECT_EQ(DocumentGetActiveSheet(doc), At(0));
}

// A formula node array of one node, as the formula reader makes them.
Formula OneNodeFormula(const FormulaNode& node) {
    // The node is copied as it stands, with any pointers inside it. The formula's owner frees
    // them, so a node whose constant holds an allocated range may go into one formula only.
    Formula f{};
    f.nodeCount = 1;
    // The array comes from the engine's allocator because the cell, name or shared formula that
    // takes the formula frees it there.
    f.nodes = static_cast<FormulaNode*>(EngineAlloc(sizeof(FormulaNode)));
    memset(f.nodes, 0, sizeof(FormulaNode));
    *f.nodes = node;
    return f;
}

TEST_F(DocumentServicesTest, DeletingASheetLeavesNoReferenceToIt) {
    // The pointers are taken before the deletion, since sheet indexes shift after it. The first
    // one is used only to build references and must not be followed once its sheet is gone.
    MemSheet* gone = SheetAsMemSheet(At(0));
    MemSheet* second = SheetAsMemSheet(At(1));
    MemSheet* third = SheetAsMemSheet(At(2));
    // On the second sheet: =Sheet1!A1 in A1, and a range reference Sheet1:Sheet3!B2 in A2; a
    // workbook name =Sheet1:Sheet1!C3.
    FormulaNode ref{};
    ref.type = kNodeCellRef;
    ref.ref = CellRef{gone, 0, 0, 0, 0};
    CellValue formula;
    const Formula body = OneNodeFormula(ref);
    CellValueSetFormula(&formula, &body, nullptr);
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &formula;
    ASSERT_EQ(SheetSetCell(At(1), 0, 0, &edit, &locale), kQelOk);
    // The range runs from Sheet1 to Sheet3. Deleting Sheet1 must move its first end to Sheet2 and
    // leave the last end alone, instead of making the whole reference an error.
    RangeRef span{CellRef{gone, 1, 1, 0, 0}, CellRef{third, 1, 1, 0, 0}};
    CellValue reference;
    ASSERT_EQ(CellValueSetReference(&reference, &span), kQelOk);
    edit.value = &reference;
    ASSERT_EQ(SheetSetCell(At(1), 0, 1, &edit, &locale), kQelOk);
    FormulaNode area{};
    // The name's reference is a constant node holding a range, not a cell reference node, so the
    // deletion has to look inside constants as well.
    area.type = kNodeConstant;
    RangeRef single{CellRef{gone, 2, 2, 0, 0}, CellRef{gone, 2, 2, 0, 0}};
    ASSERT_EQ(CellValueSetReference(&area.constant, &single), kQelOk);
    DefinedNameEntry entry{};
    entry.inUse = 1;
    entry.name.text = WStrDup(u"Spot");
    entry.name.formula = OneNodeFormula(area);
    ASSERT_EQ(ChunkArrayInsertAt(&DocumentGetWorkbook(doc)->names, 0, &entry), kQelOk);

    ASSERT_EQ(DocumentDeleteSheet(doc, At(0), &locale), kQelOk);
    // References into the deleted sheet alone become #REF!.
    CellHandle h = nullptr;
    ASSERT_EQ(SheetGetCellRecord(SheetFromMemSheet(second), 0, 0, &h), kQelOk);
    ASSERT_NE(h, nullptr);
    // The cell reference node has become a constant holding the error, so the formula keeps its
    // one node and its place in the cell.
    EXPECT_EQ(h->value.formula.nodes[0].type, uint32_t(kNodeConstant));
    EXPECT_EQ(h->value.formula.nodes[0].constant.value.type, uint32_t(kValueError));
    EXPECT_EQ(h->value.formula.nodes[0].constant.value.error, uint32_t(kErrorRef));
    ASSERT_EQ(SheetGetCellRecord(SheetFromMemSheet(second), 0, 1, &h), kQelOk);
    ASSERT_NE(h, nullptr);
    // The span keeps the sheets it still covers.
    EXPECT_EQ(h->value.range->first.sheet, second);
    EXPECT_EQ(h->value.range->last.sheet, third);
    CellHandleRelease(&h);
    // Names are numbered from 1, so number 1 is the entry inserted at position 0 of the list.
    DefinedName* name = DocumentGetName(doc, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->formula.nodes[0].constant.cls, uint32_t(kCellConstant));
    EXPECT_EQ(name->formula.nodes[0].constant.value.error, uint32_t(kErrorRef));
}

TEST_F(DocumentServicesTest, SharedAndArrayFormulaMembers) {
    Sheet* s = At(0);
    MemSheet* mem = SheetAsMemSheet(s);
    // A shared formula over A1:A3 and an array formula over C1:C2, with every cell a member.
    FormulaNode five{};
    five.type = kNodeConstant;
    CellValueSetNumber(&five.constant, 5);
    // The pass with 0 makes the shared formula in column 0, rows 0 to 2; the pass with 1 sets the
    // array flag and makes one in column 2, rows 0 to 1. The first row stays 0 from the zeroed
    // struct.
    for (uint8_t array : {0, 1}) {
        SharedFormula sf{};
        sf.flags = array;
        sf.body = OneNodeFormula(five);
        sf.firstColumn = sf.lastColumn = sf.anchorColumn = array ? 2 : 0;
        sf.lastRow = array ? 1 : 2;
        ASSERT_EQ(ChunkArrayInsertAt(&mem->formulas, mem->formulas.count, &sf), kQelOk);
    }
    for (uint32_t t = 0; t < 2; ++t) {
        // Each member node keeps this address. Both formulas are in the list before an address is
        // taken, so no later insertion can disturb it.
        auto* sf = static_cast<SharedFormula*>(ChunkArrayAt(&mem->formulas, t));
        for (uint32_t row = sf->firstRow; row <= sf->lastRow; ++row) {
            FormulaNode member{};
            member.type = kNodeShared;
            member.shared = sf;
            CellValue value;
            const Formula body = OneNodeFormula(member);
            CellValueSetFormula(&value, &body, nullptr);
            CellEdit edit{};
            edit.flags = kCellSetValue;
            edit.value = &value;
            ASSERT_EQ(SheetSetCell(s, sf->firstColumn, row, &edit, &locale), kQelOk);
        }
    }
    EXPECT_EQ(SheetFindSharedFormulaAt(s, 0, 0), ChunkArrayAt(&mem->formulas, 0));
    // The arguments here are row, then column: (0, 2) is C1, the top of the array formula. The (1,
    // 0) below is A2, a member of the shared formula that is not its anchor, and it gives null.
    EXPECT_EQ(SheetFindSharedFormulaAt(s, 0, 2), ChunkArrayAt(&mem->formulas, 1));
    EXPECT_EQ(SheetFindSharedFormulaAt(s, 1, 0), nullptr);

    // Storing into a member of the shared formula gives the other members their own copies.
    SetNumber(s, 0, 1, 9);
    for (uint32_t row : {0u, 2u}) {
        CellHandle h = nullptr;
        ASSERT_EQ(SheetGetCellRecord(s, 0, row, &h), kQelOk);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->value.formula.nodeCount, 1);
        EXPECT_EQ(h->value.formula.nodes[0].type, uint32_t(kNodeConstant)) << row;
        CellHandleRelease(&h);
    }
    // A member of an array formula can be neither overwritten nor cleared.
    CellValue value;
    CellValueSetNumber(&value, 1);
    CellEdit edit{};
    edit.flags = kCellSetValue;
    edit.value = &value;
    // Column 2, row 1 is C2, the second member; the clearing below tries C1, the anchor. Both are
    // refused, so the array formula stays whole.
    EXPECT_EQ(SheetSetCell(s, 2, 1, &edit, &locale), sheetErrArrayFormulaCell);
    EXPECT_EQ(SheetClearCell(s, 2, 0, &locale, 0, 1), sheetErrArrayFormulaCell);
}

TEST_F(DocumentServicesTest, NamesExternalSheetsAndBuiltinCodes) {
    Workbook* book = DocumentGetWorkbook(doc);
    DefinedNameEntry entry{};
    entry.inUse = 1;
    entry.name.text = WStrDup(u"Print_Area");
    ASSERT_EQ(ChunkArrayInsertAt(&book->names, 0, &entry), kQelOk);
    uint32_t index = 0;
    // The search ignores case and gives the number that DocumentGetName takes, counted from 1.
    // That is why 0 and 2 both find nothing in a list of one.
    DefinedName* found = DocumentFindName(doc, u"print_area", &index);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(DocumentGetName(doc, 1), found);
    EXPECT_EQ(DocumentGetName(doc, 0), nullptr);
    EXPECT_EQ(DocumentGetName(doc, 2), nullptr);
    EXPECT_EQ(DocumentFindName(doc, u"Other", &index), nullptr);

    struct Code {
        const WCHAR* text;
        QelError error;
        uint8_t code;
    };
    // Unlike the name search above, this match minds the case and needs the whole text:
    // "print_titles" and "Print_Area2" are both refused.
    const Code codes[] = {
        {u"Consolidate_Area", kQelOk, 0}, {u"Print_Titles", kQelOk, 7}, {u"FilterDatabase", kQelOk, 13},
        {u"print_titles", generalErrUnknownError, 0}, {u"Print_Area2", generalErrUnknownError, 0},
    };
    for (const Code& c : codes) {
        // The filler shows that both bytes are written: the code goes into the first and a zero
        // into the second.
        uint8_t out[2] = {0xAA, 0xAA};
        EXPECT_EQ(BiffBuiltinNameCode(c.text, out), c.error) << Str(c.text).size();
        if (c.error == kQelOk) {
            EXPECT_EQ(out[0], c.code);
            EXPECT_EQ(out[1], 0);
        }
    }

    // The in-memory workbook names sheets directly: it has no external-sheet entry to resolve.
    Sheet* first = nullptr;
    Sheet* last = nullptr;
    EXPECT_EQ(DocumentResolveExternSheet(doc, 0, &first, &last), generalErrUnknownError);
    // The marker shows that a failed search leaves the caller's index alone.
    uint16_t ix = 0xBEEF;
    EXPECT_EQ(XlsDocFindExternSheet(doc, At(0), At(1), &ix), generalErrUnknownError);
    EXPECT_EQ(ix, 0xBEEF);
    EXPECT_EQ(XlsDocAddExternSheet(doc, At(0), At(1)), kQelOk);

    const uint16_t values[] = {5, 9, 9, 12};
    // The last two arguments are the first and last positions to search, both included: 12 is
    // found in 3 to 3, and 5 at position 0 is not found in 1 to 3.
    EXPECT_EQ(U16ArrayContains(values, 9, 1, 2), 1u);
    EXPECT_EQ(U16ArrayContains(values, 5, 1, 3), 0u);
    EXPECT_EQ(U16ArrayContains(values, 12, 3, 3), 1u);
}

TEST_F(DocumentServicesTest, ColoursAndPanes) {
    CellColor c{};
    ASSERT_EQ(DocumentGetPaletteColor(doc, 0, &c), kQelOk);
    EXPECT_EQ(c.bytes[1] | c.bytes[2] | c.bytes[3], 0);
    // Index 55 is the last of 56 palette entries, so 56 is refused.
    ASSERT_EQ(DocumentGetPaletteColor(doc, 55, &c), kQelOk);
    EXPECT_EQ(c.bytes[1], 0x33);
    EXPECT_EQ(DocumentGetPaletteColor(doc, 56, &c), generalErrUnknownError);
    ASSERT_EQ(DocumentGetThemeColor(doc, "accent1", &c), kQelOk);
    EXPECT_EQ(c.bytes[1], 79);

    Sheet* s = At(0);
    EXPECT_EQ(SheetHasFrozenPanes(s), 0u);
    ASSERT_EQ(SheetSetSelection(s, 0, 0, 0, 0), kQelOk);
    SheetFreezePanesAtSelection(s);
    EXPECT_EQ(SheetHasFrozenPanes(s), 0u); // the selection at the window's corner freezes nothing
    // Column 1, row 2 is B3, given as both corners of the selection. The panes split above and to
    // the left of it.
    ASSERT_EQ(SheetSetSelection(s, 1, 2, 1, 2), kQelOk);
    SheetFreezePanesAtSelection(s);
    EXPECT_EQ(SheetHasFrozenPanes(s), 1u);
    SheetPaneSettings pane{};
    ASSERT_EQ(SheetGetPane(s, &pane), kQelOk);
    EXPECT_EQ(pane.verticalSplit, 2);   // rows above B3
    EXPECT_EQ(pane.horizontalSplit, 1); // columns left of it
    // An insertion above the frozen rows adds to them.
    ASSERT_EQ(SheetInsertRows(s, 1, 1, &locale), kQelOk);
    ASSERT_EQ(SheetGetPane(s, &pane), kQelOk);
    EXPECT_EQ(pane.verticalSplit, 3);
    EXPECT_EQ(pane.horizontalSplit, 1);
    SheetUnfreezePanes(s);
    EXPECT_EQ(SheetHasFrozenPanes(s), 0u);
}

// Every allocation of a session on a new workbook fails in turn: each failure is reported as
// out of memory and, once the document is closed, nothing is left behind.
TEST(DocumentServicesMemoryTest, EveryAllocationFailureIsReportedAndLeavesNothing) {
    // The locale is made outside the repeated session, so its own allocations are not among those
    // made to fail.
    EngineLocale locale{};
    ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
    RunWithFailures([&](ScopedFailingPool& fp) -> QelError {
        MemoryFile swap;
        EngineHost host{};
        host.swapFile = MemoryFileIo(&swap);
        // The document's allocator is built on the failing pool, and each run has a swap file,
        // host and document of its own, so a failed run cannot affect the next.
        host.allocator = MemPoolMakeAllocator(fp.pool, [] { return uint64_t(16) << 20; });
        Document* doc = nullptr;
        QelError e = DocumentOpen(&host, &doc, 1, &locale, 1, u"pw");
        // There is nothing to close on this path, because a failed open leaves the document null.
        if (e != kQelOk) return e;
        Sheet* added = nullptr;
        e = DocumentInsertSheet(doc, nullptr, &added, &locale);
        if (e == kQelOk) {
            CellValue text;
            CellValueSetString(&text, WStrDup(u"a text long enough to need a block of its own from the host"));
            CellEdit edit{};
            edit.flags = kCellSetValue;
            edit.value = &text;
            // The copy of the text can itself fail, which leaves a null string in the value. That
            // is reported as out of memory here instead of storing the cell.
            e = text.value.text ? SheetSetCell(added, 1, 1, &edit, &locale) : generalErrMemoryError;
            // Freed on both paths: when the cell did not take the text it is still ours, and a run
            // that leaked it would leave memory behind.
            CellValueFree(&text); // emptied when the cell took it
        }
        if (e == kQelOk) {
            CellFormatChange bold{};
            bold.weight = 700;
            bold.fontName = u"Courier New";
            // Sheet index 3 is the fourth sheet, which exists only once the insertion above has
            // worked. Row 1, column 1 is the cell that holds the text.
            CellName b2{3, 1, 1};
            e = SheetSetCellFormat(doc, &b2, &bold, &locale);
        }
        if (e == kQelOk) e = SheetInsertRows(added, 0, 2, &locale);
        if (e == kQelOk) {
            // Starts as null so that the free below is harmless when no name was made.
            WCHAR* name = nullptr;
            e = DocumentMakeUniqueSheetName(doc, u"Sheet", &name);
            EngineFree(name);
        }
        // Every path after a successful open comes through here, whichever step failed, so what is
        // still allocated after the run is a leak.
        DocumentClose(doc);
        return e;
    });
    EngineLocaleFree(&locale);
}

} // namespace
