// The command applier on an in-memory workbook: paste tiling and cut references, sort with its
// borders, formulas and hidden rows, the undo steps of a sort, the sheet and format commands, and
// the refusal of records that name what does not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sheet/edit/CommandApply.h"
#include "sheet/edit/Sort.h"
#include "workbook/engine/CellText.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace command_apply_test {

namespace {

// Copies the literal to the heap so a command can take the string as its own; Apply releases the
// command and what it holds, so a bare literal must not be put in one.
WCHAR* T(const char16_t* s) { return WStrDup(s); }
// Zero-based corners, row before column: R(0, 0, 1, 1) is A1:B2. The helpers Edit, Text and Xf
// take the column first, so the same cell is written the other way round there.
PackedRange R(uint16_t r1, uint8_t c1, uint16_t r2, uint8_t c2) { return PackedRange{r1, c1, r2, c2}; }

// Each test starts with a new document that was itself opened through the applier, so the state's
// locale, callback and document are set up as a real command leaves them. Tests build a command,
// hand it to Apply, then read cells back with Text and Xf. The pending flags in the state are set
// by hand where a test wants to see whether a command drops them.
class ApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.swapFile = MemoryFileIo(&swap);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        ASSERT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        state.locale = &locale;
        // The lambda captures nothing and reaches the fixture through the user pointer set below,
        // which is how it gets at the host. The file name is ignored: any name opens a new
        // document on the in-memory host.
        state.openDocument = [](void* user, const WCHAR*, Document** out, const EngineLocale* l) -> QelError {
            return DocumentOpen(&static_cast<ApplyTest*>(user)->host, out, 1, l, 1, nullptr);
        };
        state.openUser = this;
        JournalCommand open;
        JournalCommandInit(&open, kJournalOpenFile);
        open.openFile.fileName = T(u"book.xls");
        // Set before the open so that the check for 0 further down shows the command cleared it,
        // not that it was zero from the start.
        state.copyPending = 1;
        ASSERT_EQ(EditApplyCommand(&state, &open, nullptr, nullptr), kQelOk);
        JournalCommandFree(nullptr, &open);
        ASSERT_NE(state.document, nullptr);
        EXPECT_EQ(state.copyPending, 0) << "opening drops a pending copy";
        const char16_t* names[] = {u"Sheet1", u"Sheet2", u"Bob's"};
        // Fixed names let the tests address sheets by text. The third has an apostrophe, the
        // character that also delimits quoted sheet names in formulas.
        for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(SheetRename(DocumentGetSheet(state.document, i), names[i]), kQelOk);
    }
    // The document goes first because it was opened with a pointer to this locale.
    void TearDown() override {
        DocumentClose(state.document);
        EngineLocaleFree(&locale);
    }

    // Looks the sheet up anew on each call, so it follows renames: after Sheet2 becomes O'Neil,
    // only the new name finds it.
    Sheet* S(const char16_t* name) { return DocumentFindSheet(state.document, name, -1); }

    // Frees the command whether or not it succeeded. A caller must run JournalCommandInit again
    // before reusing the variable, and must copy out beforehand any field it wants to look at
    // later.
    QelError Apply(JournalCommand* c, EditParseReport* report = nullptr) {
        QelError e = EditApplyCommand(&state, c, report, nullptr);
        JournalCommandFree(nullptr, c);
        return e;
    }
    // Types text into a cell the way a user's edit would, as a journal command. It returns void
    // because ASSERT_EQ needs that; a failed assertion leaves only this helper, and the test
    // carries on. An edit that is expected to fail has to be built by hand instead.
    void Edit(const char16_t* sheet, int32_t column, int32_t row, const char16_t* text) {
        JournalCommand c;
        JournalCommandInit(&c, kJournalEditCell);
        c.editCell.sheet = T(sheet);
        c.editCell.column = column;
        c.editCell.row = row;
        c.editCell.newText = T(text);
        c.editCell.newLength = int32_t(WStrLen(text));
        ASSERT_EQ(Apply(&c), kQelOk) << testing::PrintToString(std::u16string(text));
    }
    // A paste of the source block (its cells recorded as they stand) onto the destination.
    void PasteCommand(JournalCommand* c, uint32_t type, const char16_t* sourceSheet, PackedRange source,
                      const char16_t* destSheet, PackedRange dest) {
        // Init overwrites whatever the variable held, so the command passed in must be new or
        // already freed by Apply.
        JournalCommandInit(c, type);
        c->paste.sourceSheet = T(sourceSheet);
        c->paste.sourceRange = source;
        JournalPasteCmd& p = c->paste;
        // The cells are recorded at this moment, so the edits that fill the source must come
        // before the call. The list of formulas elsewhere that refer to the block, paste.saved, is
        // left empty; a test that needs it fills it afterwards.
        ASSERT_EQ(PasteRecordCells(state.document, S(sourceSheet), &p.sourceRange, &p.sourceCells), kQelOk);
        c->paste.destSheet = T(destSheet);
        c->paste.destRange = dest;
    }
    // A sort of the range: its cells recorded as they stand, the row offsets in the order given.
    void SortCommand(JournalCommand* c, const char16_t* sheet, PackedRange range,
                     std::initializer_list<uint16_t> order) {
        JournalCommandInit(c, kJournalSort);
        c->sort.sheet = T(sheet);
        c->sort.range = range;
        // Records the cells before anything moves. The sort writes from this record, and a second
        // recording of the same range can serve as the undo data.
        ASSERT_EQ(PasteRecordCells(state.document, S(sheet), &c->sort.range, &c->sort.cells), kQelOk);
        // The array is allocated with the engine's allocator because the command owns it and is
        // released by JournalCommandFree. Entry i is the offset of the row whose contents end up
        // in the i-th visible row: {1, 2, 0} brings the second row to the top and sends the first
        // to the bottom.
        c->sort.order = static_cast<uint16_t*>(EngineAlloc(order.size() * sizeof(uint16_t)));
        std::copy(order.begin(), order.end(), c->sort.order);
        c->sort.orderCount = uint32_t(order.size());
    }
    // The cell's edit text; "" for a missing or blank cell.
    std::u16string Text(const char16_t* sheet, uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        // The flags work both ways: this asks the lookup to keep a handle on the cell, and on
        // return kCellInfoExists in the same field tells whether there was a cell.
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(S(sheet), column, row, &info, &locale), kQelOk);
        std::u16string result;
        if ((info.flags & kCellInfoExists) && info.handle) {
            CellEditRequest request{};
            request.sheet = S(sheet);
            request.column = int32_t(column);
            request.row = int32_t(row);
            // The request only borrows the value from the kept handle, so CellInfoRelease must
            // wait until the text has been produced.
            request.value = &info.handle->value;
            request.locale = &locale;
            EXPECT_EQ(CellValueGetEditText(&request), kQelOk);
            // The engine allocates the text; it is copied into the string first and then freed
            // here.
            result = request.text ? std::u16string(request.text) : u"";
            if (request.text) EngineFree(request.text);
        }
        CellInfoRelease(&info);
        return result;
    }
    // Returns the index of the cell's format record. Equal indexes mean two cells share one
    // record, which is a stricter check than looking the same.
    uint16_t Xf(const char16_t* sheet, uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoXf;
        EXPECT_EQ(SheetLookupCell(S(sheet), column, row, &info, &locale), kQelOk);
        return info.xf;
    }
    MemoryFile swap;
    EngineHost host{};
    // The state and the document hold a pointer to this object, so a test can change separators or
    // date order after SetUp and the following commands see it.
    EngineLocale locale{};
    EditApplyState state{};
};

// Checks the block a paste will cover, without a workbook. A copy fills the destination only if
// both its height and width are whole multiples of the source's: 4 x 6 for a 2 x 2 source gives 2
// x 3 tiles. If either side does not divide, as in 4 x 3, the paste falls back to one block at the
// top left corner, not to tiles in the direction that fits. A cut gives one block whatever the
// destination's size.
TEST(PasteTarget, CopiesTileWholeMultiplesAndCutsPasteOnce) {
    struct Case {
        const char* what;
        bool cut;
        PackedRange source, dest;
        QelError error;
        PackedRange target;
    } cases[] = {
        {"2x2 into 4 rows x 6 columns", false, R(0, 0, 1, 1), R(3, 3, 6, 8), kQelOk, R(3, 3, 6, 8)},
        {"2x2 into 3x3", false, R(0, 0, 1, 1), R(3, 3, 5, 5), kQelOk, R(3, 3, 4, 4)},
        {"2x2 into one cell", false, R(0, 0, 1, 1), R(9, 9, 9, 9), kQelOk, R(9, 9, 10, 10)},
        {"2x2 into 4x3 (rows fit, columns do not)", false, R(0, 0, 1, 1), R(0, 4, 3, 6), kQelOk, R(0, 4, 1, 5)},
        {"cut into 4x6", true, R(0, 0, 1, 1), R(3, 3, 6, 8), kQelOk, R(3, 3, 4, 4)},
        {"past the last column", false, R(0, 0, 0, 1), R(0, 255, 0, 255), sheetErrPasteOffSheet, {}},
        {"past the last row", true, R(0, 0, 2, 0), R(65534, 0, 65534, 0), sheetErrPasteOffSheet, {}},
        {"inverted source", false, R(5, 0, 1, 0), R(0, 0, 0, 0), generalErrUnknownError, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JournalPasteCmd paste{};
        paste.sourceRange = c.source;
        paste.destRange = c.dest;
        PackedRange target{};
        // The two off-sheet cases come from the limits of 256 columns and 65536 rows: two columns
        // from 255 would end at 256, and three rows from 65534 would end at 65536. The inverted
        // source has its first row, 5, below its last, 1.
        ASSERT_EQ(PasteComputeTarget(c.cut, &paste, &target), c.error);
        // After an expected error there is no target to compare.
        if (c.error) continue;
        EXPECT_EQ(target.firstRow, c.target.firstRow);
        EXPECT_EQ(target.firstColumn, c.target.firstColumn);
        EXPECT_EQ(target.lastRow, c.target.lastRow);
        EXPECT_EQ(target.lastColumn, c.target.lastColumn);
    }
}

TEST_F(ApplyTest, PasteCopyTilesTheSourceAndMovesRelativeReferences) {
    Edit(u"Sheet1", 0, 0, u"1");
    // The relative reference shows that each tile is adjusted by its own distance. In the first
    // tile B1 lands on E4, three rows and three columns away, and reads =D4+1; in the second it
    // lands on G4 and reads =F4+1.
    Edit(u"Sheet1", 1, 0, u"=A1+1");
    Edit(u"Sheet1", 1, 1, u"x");
    Edit(u"Sheet1", 3, 4, u"old"); // D5: under the source's empty A2, so it is cleared
    JournalCommand c;
    PasteCommand(&c, kJournalPasteCopy, u"Sheet1", R(0, 0, 1, 1), u"Sheet1", R(3, 3, 6, 8)); // onto D4:I7
    // A1, B1 and B2 are recorded; the empty A2 has no entry. The paste must therefore clear the
    // places that match a gap, not just write the entries it has.
    ASSERT_EQ(c.paste.sourceCells.vec.count, 3u);
    state.copyPending = 1;
    ASSERT_EQ(Apply(&c), kQelOk);
    const char16_t* expected[4][6] = {
        {u"1", u"=D4+1", u"1", u"=F4+1", u"1", u"=H4+1"},
        {u"", u"x", u"", u"x", u"", u"x"},
        {u"1", u"=D6+1", u"1", u"=F6+1", u"1", u"=H6+1"},
        {u"", u"x", u"", u"x", u"", u"x"},
    };
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t col = 0; col < 6; ++col)
            EXPECT_EQ(Text(u"Sheet1", 3 + col, 3 + r), expected[r][col]) << "row " << r << " column " << col;
    EXPECT_EQ(state.copyPending, 1) << "pasted away from the source, the copy stays pending";

    // Pasted over its own source, the pending copy goes.
    PasteCommand(&c, kJournalPasteCopy, u"Sheet1", R(0, 0, 1, 1), u"Sheet1", R(1, 1, 1, 1));
    // The single destination cell B2 grows to B2:C3 and so overlaps the source A1:B2 in B2. The
    // commands carry recorded cells, so overwriting B2 does not disturb what is pasted: C2
    // receives B1's formula moved one row and one column, =B2+1.
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(state.copyPending, 0);
    EXPECT_EQ(Text(u"Sheet1", 2, 1), u"=B2+1");
}

// A copied cell pastes as the same value in the same format: the recorded text is the cell's edit
// text, and read back under its own format it must not be scaled or retyped again.
TEST_F(ApplyTest, PasteCopyKeepsEachValueAndItsFormat) {
    struct Case {
        const char* name;
        const char16_t* typed;
    } cases[] = {
        {"percentage", u"12.5%"},
        {"whole percentage", u"40%"},
        {"currency", u"$3.50"},
        {"date", u"3/4/2024"},
        {"plain number", u"0.125"},
        {"text that looks like a percentage", u"'12.5%"},
    };
    // The cell's value as text that tells a number from a text, and its format record.
    auto valueOf = [&](uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(S(u"Sheet1"), column, row, &info, &locale), kQelOk);
        // Stays "missing" when the cell or its value is absent. Two absent cells would compare
        // equal, so the loop below rules this out for the source before comparing.
        std::string result = "missing";
        const Value* v = nullptr;
        if ((info.flags & kCellInfoExists) && info.handle && CellValueGetResult(&info.handle->value, &v) == kQelOk &&
            v) {
            // An integer is printed as a double, so a value held as kValueInt in one cell and
            // kValueNumber in another still compares equal. The "number" and "text" prefixes keep
            // 12.5 and the text "12.5" apart.
            if (v->type == kValueInt) result = "number " + testing::PrintToString(double(v->integer));
            else if (v->type == kValueNumber) result = "number " + testing::PrintToString(v->number);
            else if (v->type == kValueText) result = "text " + testing::PrintToString(std::u16string(v->text ? v->text : u""));
            else result = "type " + std::to_string(v->type);
        }
        // The value pointer belongs to the kept handle, so the result string is finished before
        // the release.
        CellInfoRelease(&info);
        return result;
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) Edit(u"Sheet1", 1, i, cases[i].typed); // column B
    JournalCommand c;
    // Six cases give the source B1:B6, and the one-cell destination grows to D11:D16, so case i is
    // found in row 10 + i.
    PasteCommand(&c, kJournalPasteCopy, u"Sheet1", R(0, 1, uint16_t(std::size(cases) - 1), 1), u"Sheet1",
                 R(10, 3, 10, 3)); // onto D11
    ASSERT_EQ(Apply(&c), kQelOk);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(valueOf(1, i), "missing");
        EXPECT_EQ(valueOf(3, 10 + i), valueOf(1, i));
        // The record index itself must match: the paste reuses the source's format and does not
        // derive a new one from the text it reads.
        EXPECT_EQ(Xf(u"Sheet1", 3, 10 + i), Xf(u"Sheet1", 1, i));
    }
    // Pasted a second time, from the copies, nothing drifts either.
    PasteCommand(&c, kJournalPasteCopy, u"Sheet1", R(10, 3, uint16_t(10 + std::size(cases) - 1), 3), u"Sheet1",
                 R(20, 5, 20, 5)); // onto F21
    ASSERT_EQ(Apply(&c), kQelOk);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Compared with column B and not with the copies in column D, so an error made in either
        // paste shows up here.
        EXPECT_EQ(valueOf(5, 20 + i), valueOf(1, i));
        EXPECT_EQ(Xf(u"Sheet1", 5, 20 + i), Xf(u"Sheet1", 1, i));
    }
}

// The same under a decimal comma and day-first dates: what a paste records reads back as the
// value it was, never as the locale's reading of an English text (0.125 as 125, 3/4 as March).
TEST_F(ApplyTest, PasteCopyKeepsValuesUnderADecimalCommaLocale) {
    // Changed after SetUp has opened the document, which works because the state holds a pointer
    // to this locale. The point now serves both as thousands and as date separator, so 1.234,5 and
    // 3.4.2024 must be told apart by their form.
    locale.decimalSeparator = u',';
    locale.thousandsSeparator = u'.';
    locale.dateSeparator = u'.';
    // Day first makes 3.4.2024 the third of April.
    locale.dateOrder = kDateOrderDmy;
    const struct {
        const char* name;
        const char16_t* typed;
    } cases[] = {
        {"number", u"0,125"},    {"percentage", u"12,5%"}, {"date", u"3.4.2024"},
        {"grouped", u"1.234,5"}, {"text", u"'1,5"},        {"formula", u"=B1*2"},
    };
    auto valueOf = [&](uint32_t column, uint32_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(S(u"Sheet1"), column, row, &info, &locale), kQelOk);
        std::string result = "missing";
        const Value* v = nullptr;
        if ((info.flags & kCellInfoExists) && info.handle &&
            CellValueGetResult(&info.handle->value, &v) == kQelOk && v) {
            if (v->type == kValueInt)
                result = "number " + testing::PrintToString(double(v->integer));
            else if (v->type == kValueNumber)
                result = "number " + testing::PrintToString(v->number);
            else if (v->type == kValueText)
                result = "text " + testing::PrintToString(std::u16string(v->text ? v->text : u""));
            else
                result = "type " + std::to_string(v->type);
        }
        CellInfoRelease(&info);
        return result;
    };
    for (uint32_t i = 0; i < std::size(cases); ++i)
        Edit(u"Sheet1", 1, i, cases[i].typed); // column B
    // The values typed are what the locale reads.
    EXPECT_EQ(valueOf(1, 0), "number 0.125");
    // 12,5% is stored as the fraction 0.125, the same number as the first case; only the cell's
    // format tells the two apart.
    EXPECT_EQ(valueOf(1, 1), "number 0.125");
    EXPECT_EQ(valueOf(1, 3), "number 1234.5");
    // The leading apostrophe forces text and is not part of the value. Without it, 1,5 would read
    // as a number in this locale.
    EXPECT_EQ(valueOf(1, 4), "text u\"1,5\"");
    JournalCommand c;
    PasteCommand(&c, kJournalPasteCopy, u"Sheet1", R(0, 1, uint16_t(std::size(cases) - 1), 1), u"Sheet1",
                 R(10, 3, 10, 3)); // onto D11
    ASSERT_EQ(Apply(&c), kQelOk);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(valueOf(1, i), "missing");
        // The formula has its own check after the loop, since the paste changes its text.
        if (std::string(cases[i].name) != "formula")
            EXPECT_EQ(valueOf(3, 10 + i), valueOf(1, i));
        EXPECT_EQ(Xf(u"Sheet1", 3, 10 + i), Xf(u"Sheet1", 1, i));
    }
    // The formula moved with the paste: D16 doubles D11.
    EXPECT_EQ(valueOf(3, 15), "number 0.25");
}

// A cut has two sets of formulas to fix: those inside the moved block and those elsewhere that
// point into it. The block moves down two rows, so A1 and B1 become A3 and B3 wherever they are
// named, absolute references included, while C9 was not moved and is left alone.
TEST_F(ApplyTest, PasteCutMovesTheCellsAndTheFormulasThatReferToThem) {
    Edit(u"Sheet1", 0, 0, u"5");
    Edit(u"Sheet1", 1, 0, u"=A1*2+C9");
    Edit(u"Sheet1", 2, 4, u"=A1+B1");
    Edit(u"Sheet1", 3, 0, u"=$A$1");
    Edit(u"Sheet2", 0, 0, u"=Sheet1!B1");
    JournalCommand c;
    PasteCommand(&c, kJournalPasteCut, u"Sheet1", R(0, 0, 0, 1), u"Sheet1", R(2, 0, 2, 0)); // A1:B1 onto A3
    PackedRange target;
    // The target has to be worked out first, because recording the referring cells takes both the
    // source and the place it will go. The one-cell destination A3 grows to A3:B3.
    ASSERT_EQ(PasteComputeTarget(true, &c.paste, &target), kQelOk);
    ASSERT_EQ(PasteRecordReferringCells(state.document, &c.paste.saved, S(u"Sheet1"), &c.paste.sourceRange, &target),
              kQelOk);
    // Four formulas refer to the block, but B1 lies inside it and travels with the source cells.
    // The three recorded are C5, D1 and the one on Sheet2.
    EXPECT_EQ(c.paste.saved.vec.count, 3u);
    state.cutPending = 1;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(state.cutPending, 0);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"");
    EXPECT_EQ(Text(u"Sheet1", 1, 0), u"");
    EXPECT_EQ(Text(u"Sheet1", 0, 2), u"5");
    EXPECT_EQ(Text(u"Sheet1", 1, 2), u"=A3*2+C9") << "inside the block moves, outside stays";
    EXPECT_EQ(Text(u"Sheet1", 2, 4), u"=A3+B3");
    EXPECT_EQ(Text(u"Sheet1", 3, 0), u"=$A$3");
    // Edit text writes the sheet name in quotes even though the formula was typed without them.
    EXPECT_EQ(Text(u"Sheet2", 0, 0), u"='Sheet1'!B3");
}

// Once the formula sits on Sheet2, a plain C9 would mean Sheet2's C9, so the reference gains a
// sheet name. A1 moved along and can stay plain as A3, while the reference that was typed with a
// sheet name keeps one and now names Sheet2.
TEST_F(ApplyTest, PasteCutOntoAnotherSheetKeepsEveryReferenceOnItsCell) {
    Edit(u"Sheet1", 0, 0, u"5");
    Edit(u"Sheet1", 1, 0, u"=A1*2+C9+Sheet1!A1");
    JournalCommand c;
    PasteCommand(&c, kJournalPasteCut, u"Sheet1", R(0, 0, 0, 1), u"Sheet2", R(2, 0, 2, 0));
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(Text(u"Sheet2", 0, 2), u"5");
    // A1 moved with the block onto Sheet2; C9 stayed on Sheet1.
    EXPECT_EQ(Text(u"Sheet2", 1, 2), u"=A3*2+'Sheet1'!C9+'Sheet2'!A3");
    EXPECT_EQ(Text(u"Sheet1", 1, 0), u"");
}

TEST_F(ApplyTest, SortMovesRowsAdjustsFormulasAndUndoPutsThemBack) {
    Edit(u"Sheet1", 0, 0, u"c");
    Edit(u"Sheet1", 0, 1, u"a");
    Edit(u"Sheet1", 0, 2, u"b");
    Edit(u"Sheet1", 1, 0, u"=A1&\"!\"");
    Edit(u"Sheet1", 1, 1, u"='Sheet2'!A2");
    Edit(u"Sheet1", 1, 2, u"5");
    uint16_t xfA1 = Xf(u"Sheet1", 0, 0);

    JournalCommand c;
    // With the order {1, 2, 0} the old rows a, b, c in sorted sequence are offsets 1, 2 and 0: the
    // second row goes first, the third second, and the first last.
    SortCommand(&c, u"Sheet1", R(0, 0, 2, 1), {1, 2, 0});
    // The undo needs its own recording, made before the sort runs: Apply frees the first command
    // together with its cells. Only the range and the cells are filled in, as restoring does not
    // use the row order.
    JournalCommand copy; // for the undo below
    JournalCommandInit(&copy, kJournalSort);
    copy.sort.sheet = T(u"Sheet1");
    copy.sort.range = c.sort.range;
    ASSERT_EQ(PasteRecordCells(state.document, S(u"Sheet1"), &c.sort.range, &copy.sort.cells), kQelOk);

    state.cutPending = 1;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(state.cutPending, 0);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"a");
    // B2 moved up to B1. Adjusted like an ordinary relative reference it would have slipped to
    // Sheet2's A1, so the sort has to pull it back to A2.
    EXPECT_EQ(Text(u"Sheet1", 1, 0), u"='Sheet2'!A2") << "a reference to another sheet keeps its cell";
    EXPECT_EQ(Text(u"Sheet1", 0, 1), u"b");
    EXPECT_EQ(Text(u"Sheet1", 1, 1), u"5");
    EXPECT_EQ(Text(u"Sheet1", 0, 2), u"c");
    EXPECT_EQ(Text(u"Sheet1", 1, 2), u"=A3&\"!\"") << "a reference to its own sheet moves with the row";

    // Undo: the recorded cells go back where they were.
    SortState sortState;
    SortStateInit(&sortState, &locale);
    // Loading parses each recorded text at its own cell, so relative references come out right for
    // the old places. With two columns, B2 has index 1 × 2 + 1 = 3.
    ASSERT_EQ(SortStateLoad(&sortState, S(u"Sheet1"), &copy.sort.range, &copy.sort.cells), kQelOk);
    ASSERT_EQ(SortRestoreCells(&sortState), kQelOk);
    SortStateClear(&sortState);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"c");
    EXPECT_EQ(Text(u"Sheet1", 1, 0), u"=A1&\"!\"");
    EXPECT_EQ(Text(u"Sheet1", 1, 1), u"='Sheet2'!A2");
    // The format has to come back along with the text, so the index taken before the sort is
    // compared.
    EXPECT_EQ(Xf(u"Sheet1", 0, 0), xfA1);
    // This command never went through Apply, so it must be freed here.
    JournalCommandFree(nullptr, &copy);
}

TEST_F(ApplyTest, SortLeavesHiddenRowsInPlace) {
    Edit(u"Sheet1", 0, 0, u"3");
    Edit(u"Sheet1", 0, 1, u"hidden");
    Edit(u"Sheet1", 0, 2, u"1");
    ASSERT_EQ(SheetSetRowHidden(S(u"Sheet1"), 1, 1), kQelOk);
    JournalCommand c;
    // The order lists visible rows only, so three rows give two entries. The values are still
    // offsets in the whole range: 2 is the third row, not the second visible one.
    SortCommand(&c, u"Sheet1", R(0, 0, 2, 0), {2, 0});
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"1");
    EXPECT_EQ(Text(u"Sheet1", 0, 1), u"hidden");
    EXPECT_EQ(Text(u"Sheet1", 0, 2), u"3");

    // An order that names a row outside the range is refused, and the range is put back.
    SortCommand(&c, u"Sheet1", R(0, 0, 2, 0), {7, 0});
    EXPECT_EQ(Apply(&c), generalErrUnknownError);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"1");
    EXPECT_EQ(Text(u"Sheet1", 0, 2), u"3");
}

// An edit that does not parse is not an error of the command: Apply returns kQelOk and the reason
// is in the report's status. A caller that looks only at the return value would take the text for
// stored.
TEST_F(ApplyTest, EditCellReportsATextThatDoesNotParse) {
    Edit(u"Sheet1", 0, 0, u"keep");
    JournalCommand c;
    JournalCommandInit(&c, kJournalEditCell);
    c.editCell.sheet = T(u"Sheet1");
    c.editCell.newText = T(u"=1+(");
    c.editCell.newLength = 4;
    EditParseReport report{};
    // Set so that the test can see the refused edit leave it alone and the accepted edit further
    // down clear it.
    state.copyPending = 1;
    EXPECT_EQ(Apply(&c, &report), kQelOk);
    EXPECT_NE(report.status, 0);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"keep");
    EXPECT_EQ(state.copyPending, 1) << "nothing changed";
    // Only the recorded length of the new text is entered.
    JournalCommandInit(&c, kJournalEditCell);
    c.editCell.sheet = T(u"Sheet1");
    c.editCell.newText = T(u"12345");
    // The string holds five characters but the length says two, so 12 is entered. The length field
    // rules, not the terminator.
    c.editCell.newLength = 2;
    EXPECT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(Text(u"Sheet1", 0, 0), u"12");
    EXPECT_EQ(state.copyPending, 0);
}

TEST_F(ApplyTest, EditCellReadsTextUnderTheCellsFormat) {
    auto format = [&](const char16_t* code, uint16_t row) {
        JournalCommand c;
        JournalCommandInit(&c, kJournalFormatCells);
        c.formatCells.sheet = T(u"Sheet1");
        c.formatCells.range = R(row, 0, row, 0);
        c.formatCells.options.numberFormat = T(code);
        ASSERT_EQ(Apply(&c), kQelOk);
    };
    // Returns the result instead of asserting, unlike Edit, because one of the cases below expects
    // an error code.
    auto edit = [&](uint16_t row, const char16_t* text) {
        JournalCommand c;
        JournalCommandInit(&c, kJournalEditCell);
        c.editCell.sheet = T(u"Sheet1");
        c.editCell.row = row;
        c.editCell.newText = T(text);
        c.editCell.newLength = int32_t(WStrLen(text));
        return Apply(&c);
    };
    auto type = [&](uint16_t row) {
        CellInfo info;
        CellInfoInit(&info);
        info.flags = kCellInfoKeepHandle;
        EXPECT_EQ(SheetLookupCell(S(u"Sheet1"), 0, row, &info, &locale), kQelOk);
        // 99 marks a missing cell, so it cannot be mistaken for a number in the check below.
        uint32_t t = (info.flags & kCellInfoExists) && info.handle ? info.handle->value.value.type : 99;
        CellInfoRelease(&info);
        return t;
    };
    // A date typed into a date cell is a date (a number), not text.
    Edit(u"Sheet1", 0, 0, u"x");
    format(u"d/m/yyyy", 0);
    EXPECT_EQ(edit(0, u"3/4/2026"), kQelOk);
    // A whole number may be held as either numeric type, so both are accepted. Only the type is
    // checked, not which of 3 and 4 was taken for the day.
    EXPECT_TRUE(type(0) == kValueNumber || type(0) == kValueInt) << type(0);
    // A formula typed into a cell whose custom format is not recognised is stored, with a notice.
    Edit(u"Sheet1", 0, 1, u"1");
    format(u"[Blue]0;;;\"?\"@", 1);
    // Here an error code does not mean the edit was refused: the formula is in the cell, as the
    // next line shows, and the code serves as the notice.
    EXPECT_EQ(edit(1, u"=1+1"), sheetErrFormulaInCustomFormat);
    EXPECT_EQ(Text(u"Sheet1", 0, 1), u"=1+1");
}

TEST_F(ApplyTest, FormatCellsWithANewFontSizeRefitsEveryRow) {
    Edit(u"Sheet1", 0, 0, u"a");
    Edit(u"Sheet1", 1, 2, u"b");
    // Used as a measure of the row itself, not its distance from the top: row 3 is later expected
    // to equal it although rows above have grown.
    uint32_t before = SheetGetRowPosition(S(u"Sheet1"), 2, nullptr);
    uint16_t xfBefore = Xf(u"Sheet1", 1, 2);
    JournalCommand c;
    JournalCommandInit(&c, kJournalFormatCells);
    c.formatCells.sheet = T(u"Sheet1");
    c.formatCells.range = R(2, 1, 0, 0); // corners as the selection gave them: B3 to A1
    c.formatCells.options.fontSize = 24;
    c.formatCells.options.bold = 1;
    state.copyPending = 1;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(state.copyPending, 0);
    EXPECT_NE(Xf(u"Sheet1", 1, 2), xfBefore);
    // A1 and B3 lie at opposite corners, so this also shows that the reversed range was put in
    // order before the format was applied.
    EXPECT_EQ(Xf(u"Sheet1", 0, 0), Xf(u"Sheet1", 1, 2)) << "every cell of the selection gets the same format";
    for (uint32_t row : {0u, 2u}) EXPECT_GT(SheetGetRowPosition(S(u"Sheet1"), row, nullptr), before) << row;
    EXPECT_EQ(SheetGetRowPosition(S(u"Sheet1"), 3, nullptr), before) << "outside the selection";
}

TEST_F(ApplyTest, SheetCommandsAndRefusals) {
    // Rename to a name with an apostrophe, then clear cells on that sheet by its new name.
    JournalCommand c;
    JournalCommandInit(&c, kJournalRenameSheet);
    c.renameSheet.oldName = T(u"Sheet2");
    c.renameSheet.newName = T(u"O'Neil");
    ASSERT_EQ(Apply(&c), kQelOk);
    Edit(u"O'Neil", 1, 1, u"x");
    Edit(u"O'Neil", 2, 2, u"y");
    JournalCommandInit(&c, kJournalClearCells);
    c.clearCells.sheet = T(u"O'Neil");
    c.clearCells.range = R(1, 1, 2, 2);
    // Index 0 is the first cell of the range, B2. C3 is inside the range too but has no entry, so
    // it has to keep its text.
    JournalCellText item{0, T(u"x")};
    ASSERT_EQ(SmallVecPush(&c.clearCells.cells.vec, reinterpret_cast<void**>(&c.clearCells.cells.data), &item), kQelOk);
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(Text(u"O'Neil", 1, 1), u"") << "cleared, keeping its format";
    EXPECT_EQ(Text(u"O'Neil", 2, 2), u"y") << "only the recorded cells are touched";
    // The clear also leaves the sheet it worked on as the active one.
    EXPECT_EQ(DocumentGetActiveSheet(state.document), S(u"O'Neil"));

    // hide_unhide: first above last changes nothing.
    JournalCommandInit(&c, kJournalHideUnhide);
    c.hideUnhide.sheet = T(u"Sheet1");
    c.hideUnhide.flags = kJournalHide | kJournalRows;
    // The range runs backwards from 5 to 3. Row 4 lies between the two, so it would be hidden if
    // the ends were swapped instead of the command being ignored.
    c.hideUnhide.first = 5;
    c.hideUnhide.last = 3;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_FALSE(SheetIsRowHidden(S(u"Sheet1"), 4));
    JournalCommandInit(&c, kJournalHideUnhide);
    c.hideUnhide.sheet = T(u"Sheet1");
    c.hideUnhide.flags = kJournalHide | kJournalRows;
    // Both ends count: rows 3, 4 and 5 are hidden. Row 4 is tested inside the span and row 6 just
    // past it.
    c.hideUnhide.first = 3;
    c.hideUnhide.last = 5;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_TRUE(SheetIsRowHidden(S(u"Sheet1"), 4));
    EXPECT_FALSE(SheetIsRowHidden(S(u"Sheet1"), 6));

    // Freeze rows, then remove the freeze.
    JournalCommandInit(&c, kJournalFreezeUnfreeze);
    c.freeze.sheet = T(u"Sheet1");
    c.freeze.flags = 1;
    c.freeze.newSplit = 3;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_TRUE(SheetHasFrozenPanes(S(u"Sheet1")));
    JournalCommandInit(&c, kJournalFreezeUnfreeze);
    c.freeze.sheet = T(u"Sheet1");
    c.freeze.flags = 1;
    // A new split of -1 takes the freeze away; the old split carries the 3 set by the command
    // before.
    c.freeze.newSplit = -1;
    c.freeze.oldSplit = 3;
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_FALSE(SheetHasFrozenPanes(S(u"Sheet1")));

    // cut2 and copy2 set the pending source; deleting that sheet drops it.
    JournalCommandInit(&c, kJournalCut);
    c.clip.sheet = T(u"Bob's");
    c.clip.range = R(0, 0, 1, 1);
    ASSERT_EQ(Apply(&c), kQelOk);
    EXPECT_EQ(state.cutPending, 1);
    EXPECT_EQ(state.sourceSheet, S(u"Bob's"));
    JournalCommandInit(&c, kJournalDeleteSheet);
    c.deleteSheet.sheet = T(u"Bob's");
    ASSERT_EQ(Apply(&c), kQelOk);
    // The state remembers the source as a sheet pointer, so a cut still pending after the deletion
    // would refer to a sheet that is gone.
    EXPECT_EQ(state.cutPending, 0);
    EXPECT_EQ(DocumentGetSheetCount(state.document), 2u);
}

TEST_F(ApplyTest, RecordsNamingWhatDoesNotExistAreRefused) {
    // Builders instead of ready-made commands, because each command owns heap strings and Apply
    // frees it. Each case has one thing wrong and must give the same general error, so the trace
    // names the case number and type.
    std::vector<std::function<void(JournalCommand*)>> builders = {
        [](JournalCommand* c) { JournalCommandInit(c, kJournalUndo), c->marker.count = 1; },
        [](JournalCommand* c) { JournalCommandInit(c, kJournalRedoUndo), c->marker.count = 1; },
        [](JournalCommand* c) { JournalCommandInit(c, kJournalDeleteSheet), c->deleteSheet.sheet = T(u"Nope"); },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalRenameSheet);
            c->renameSheet.oldName = T(u"Nope");
            c->renameSheet.newName = T(u"X");
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalEditCell);
            c->editCell.sheet = T(u"sheet1"); // names compare exactly
            c->editCell.newText = T(u"1");
            c->editCell.newLength = 1;
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalInsertCells);
            c->insertCells.sheet = T(u"Sheet1");
            c->insertCells.row = 2;
            c->insertCells.column = 3; // a row and a column at once
            c->insertCells.count = 1;
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalClearCells);
            c->clearCells.sheet = T(u"Sheet1");
            c->clearCells.range = R(0, 0, 0, 0);
            JournalCellText item{5, T(u"x")}; // an index beyond the range
            (void)SmallVecPush(&c->clearCells.cells.vec, reinterpret_cast<void**>(&c->clearCells.cells.data), &item);
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalPasteCopy);
            // The destination exists, so the refusal can only come from the source name.
            c->paste.sourceSheet = T(u"Nope");
            c->paste.destSheet = T(u"Sheet1");
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalFormatCells);
            c->formatCells.sheet = T(u"Nope");
        },
        [](JournalCommand* c) {
            JournalCommandInit(c, kJournalSort);
            c->sort.sheet = T(u"Sheet1");
            c->sort.range = R(0, 0, 1, 0);
            // The same text in an edit command is merely reported and gives kQelOk. In a sort it
            // is recorded data that must parse back into a cell, so here it fails the command.
            JournalCellEntry e{0, T(u"=1+("), 15}; // a recorded text that is not a plain entry
            (void)SmallVecPush(&c->sort.cells.vec, reinterpret_cast<void**>(&c->sort.cells.data), &e);
        },
    };
    for (size_t i = 0; i < builders.size(); ++i) {
        JournalCommand c;
        builders[i](&c);
        // Read before Apply, which frees the command.
        uint32_t type = c.type;
        EXPECT_EQ(Apply(&c), generalErrUnknownError) << "case " << i << " type " << type;
    }
}

// When a sort moves a value, the frame belongs to the place and the rest of the format to the
// value. The function merges the two records into one and says whether the result differs from the
// source's own format.
TEST(SortBorders, BordersStayWithThePosition) {
    XfInfo plain{}, framed{}, otherFramed{};
    plain.fontIndex = 1;
    framed.fontIndex = 2;
    framed.border[0] = 0x1000;
    // The mask matters in the cases below: plain has no high bits, so placed on this frame it gets
    // 0 from itself and 1 from the low 26 bits, which makes 0x00000001 and not 0xFC000001.
    framed.border[1] = 0xFC000001; // high bits belong to the fill, the low 26 to the borders
    framed.attributes = 0x20;
    otherFramed = framed;
    otherFramed.fontIndex = 3;
    otherFramed.border[1] = 0x00000002;
    // A null destination stands for a place without a cell, which has no frame to give. The
    // expected borders and font are listed for unchanged cases as well, since the output is filled
    // with the source's format even when the function returns false.
    struct Case {
        const char* what;
        const XfInfo* source;
        uint16_t sourceXf;
        const XfInfo* dest;
        uint16_t destXf;
        bool changed;
        uint32_t border0, border1;
        uint16_t font;
    } cases[] = {
        {"plain onto an empty place", &plain, 20, nullptr, 0, false, 0, 0, 1},
        {"framed onto an empty place loses its frame", &framed, 21, nullptr, 0, true, 0, 0, 2},
        {"plain onto a framed place takes the frame", &plain, 20, &framed, 21, true, 0x1000, 0x00000001, 1},
        {"framed onto a plain place loses its frame", &framed, 21, &plain, 20, true, 0, 0, 2},
        {"framed onto another frame: the place's frame, the value's fill bits", &otherFramed, 22, &framed, 21, true,
         0x1000, 0x00000001, 3},
        {"the same format stays", &framed, 21, &framed, 21, false, 0x1000, 0xFC000001, 2},
        {"plain onto plain stays", &plain, 20, &plain, 23, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XfInfo out{};
        EXPECT_EQ(SortMoveBorders(c.source, c.sourceXf, c.dest, c.destXf, &out), c.changed);
        EXPECT_EQ(out.border[0], c.border0);
        EXPECT_EQ(out.border[1], c.border1);
        EXPECT_EQ(out.fontIndex, c.font) << "the value's own format travels";
    }
}

TEST(ChartGallery, IndexGivesKindFlagsAndVariant) {
    // One gallery index stands for a kind, four flags and a variant. The indexes 15, 16 and 17
    // share kind 3 and differ in being stacked or in variant 1 and 2. Just outside the gallery, -1
    // and 19 must fall back to kind 0 with no flags, the same answer as index 0.
    struct Case {
        int32_t index;
        uint32_t kind;
        bool stacked, horizontal, percent, threeD;
        uint32_t variant;
    } cases[] = {
        {0, 0, false, false, false, false, 0},  {1, 0, false, false, false, true, 0},
        {5, 1, true, false, false, true, 0},    {7, 1, true, false, true, true, 0},
        {8, 1, false, true, false, false, 0},   {12, 1, true, true, true, false, 0},
        {13, 1, true, true, true, true, 0},     {15, 3, true, false, false, false, 0},
        {16, 3, false, false, false, false, 1}, {17, 3, false, false, false, false, 2},
        {18, 2, false, false, false, false, 0}, {19, 0, false, false, false, false, 0},
        {-1, 0, false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ChartGalleryGetKind(c.index), c.kind);
        EXPECT_EQ(ChartGalleryIsStacked(c.index), c.stacked);
        EXPECT_EQ(ChartGalleryIsHorizontal(c.index), c.horizontal);
        EXPECT_EQ(ChartGalleryIsPercentStacked(c.index), c.percent);
        EXPECT_EQ(ChartGalleryIs3D(c.index), c.threeD);
        EXPECT_EQ(ChartGalleryGetVariant(c.index), c.variant);
    }
}

} // namespace

}  // namespace command_apply_test
