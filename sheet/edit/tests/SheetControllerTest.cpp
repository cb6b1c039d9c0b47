// The sheet controller driven through the program's stand-ins: input modes, typing a formula with
// picked references, commit and cancel, reference insertion at the caret, the dispatcher's
// refusals on protected sheets and read-only workbooks, keys and the clipboard text.
#include <gtest/gtest.h>

#include <string>

#include "sheet/edit/CommandApply.h"
#include "sheet/edit/SheetController.h"
#include "sheet/edit/tests/SheetEditHarness.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"

namespace {

class SheetControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
        ASSERT_NE(h.Doc(), nullptr);
        ASSERT_EQ(h.table.document, h.Doc());
    }
    SheetController* C() { return h.controller; }
    uint32_t Mode() { return SheetControllerGetInputMode(C()); }
    size_t JournalSize() { return journal.data.size(); }
    // An empty cell: missing, or left with its format only.
    bool Blank(uint32_t row, uint32_t column) {
        const std::u16string t = h.Text(row, column);
        return t.empty() || t == u"<none>";
    }
    void Protect(uint32_t blocked) {
        MemSheet* mem = SheetAsMemSheet(h.Active());
        mem->protectedFlag = 1;
        mem->protectionMask = blocked;
    }
    bool Key(WCHAR ch, uint32_t kind = kKeyCharacter, bool extend = false) {
        return SheetControllerHandleKey(C(), SheetKeyEvent{ch, kind, 0, uint8_t(extend)});
    }
    // Every editing command and typing refused with why, the journal untouched.
    void ExpectReadOnly(QelError why);
    int Tap(uint32_t kind, uint32_t clicks = 0) { return SheetControllerHandleTap(C(), SheetPenEvent{5, 5, kind, clicks, 0}); }

    MemoryFile journal;
    SheetEditHarness h;
};

TEST_F(SheetControllerTest, InputModeFollowsTheFlagsInOrder) {
    SheetController* c = C();
    EXPECT_EQ(Mode(), kInputModeNavigate);
    c->formulaEntry = 1;
    EXPECT_EQ(Mode(), kInputModeFormula);
    SheetControllerSetCellInput(c, nullptr);
    EXPECT_EQ(Mode(), kInputModeNavigate) << "without a cell input nothing can be typed";
    SheetControllerSetCellInput(c, &h.input);
    c->valueView = 1;
    c->rowHeight = 1;
    EXPECT_EQ(Mode(), kInputModeRowHeight);
    c->rowHeight = 0;
    EXPECT_EQ(Mode(), kInputModeValueView);
    c->valueView = 0;
    c->formulaEntry = 0;
    h.input.inCell = true;
    EXPECT_EQ(Mode(), kInputModeText);

    SheetControllerSetCellInput(c, nullptr);
    EXPECT_EQ(SheetControllerSetInputMode(c, kInputModeText), sheetErrNoCellInput);
    EXPECT_EQ(SheetControllerSetInputMode(c, kInputModeFormula), sheetErrNoCellInput);
}

TEST_F(SheetControllerTest, TypingAFormulaWithPickedReferencesStoresItInItsOwnCell) {
    h.Enter(0, 0, u"5");
    h.Enter(1, 0, u"7");
    h.Select(0, 1); // B1
    h.input.inCell = false;
    ASSERT_EQ(SheetControllerSetInputMode(C(), kInputModeNavigate), kQelOk);

    // "=" in navigation starts in-cell editing and switches to formula entry in the same call.
    EXPECT_TRUE(Key(u'='));
    EXPECT_EQ(Mode(), kInputModeFormula);
    EXPECT_EQ(h.input.text, u"=");

    h.table.HitCell(0, 0);
    EXPECT_EQ(Tap(kPenUp), 1);
    EXPECT_EQ(h.input.text, u"=A1");
    EXPECT_EQ(h.nameBox.text, u"A1");
    h.input.Type(u"*");
    h.table.HitCell(1, 0);
    EXPECT_EQ(Tap(kPenUp), 1);
    EXPECT_EQ(h.input.text, u"=A1*A2");

    EXPECT_TRUE(Key(0, kKeyEnter));
    EXPECT_EQ(Mode(), kInputModeNavigate);
    EXPECT_EQ(h.Text(0, 1), u"=A1*A2") << "the formula goes where it was started, not to the last pick";
    EXPECT_EQ(h.Text(1, 0), u"7");
    EXPECT_FALSE(SheetControllerHasNothingToUndo(C()));
    EXPECT_TRUE(h.errors.shown.empty());
}

TEST_F(SheetControllerTest, ReferenceInsertionAtTheCaret) {
    struct Case {
        uint32_t mode;
        const char16_t* text;
        uint32_t start, end;
        const char16_t* expected;
        uint32_t selStart, selEnd;
        bool raw; // the bar reports the positions as given, even past its text
    };
    // The table's selection is B2 in every case.
    const Case cases[] = {
        {kInputModeFormula, u"=A1", 3, 3, u"=A1+B2", 6, 6, false},
        {kInputModeFormula, u"=SUM(A1", 7, 7, u"=SUM(A1+B2", 10, 10, false},
        {kInputModeFormula, u"=A1*", 4, 4, u"=A1*B2", 6, 6, false},
        {kInputModeFormula, u"=A1", 1, 1, u"=B2A1", 3, 3, false},
        // A caret before the "=" never reads before the text: the reference goes after the "=".
        {kInputModeFormula, u"=A1", 0, 0, u"=B2A1", 3, 3, false},
        // Positions past the text are clamped to it.
        {kInputModeFormula, u"=A1", 40, 90, u"=A1+B2", 6, 6, true},
        {kInputModePick, u"=SUM(A1,C3)", 6, 6, u"=SUM(B2,C3)", 5, 7, false},
        {kInputModePick, u"=SUM(A1,C3)", 7, 7, u"=SUM(A1B2,C3)", 7, 9, false},
        {kInputModePick, u"=SUM()", 5, 5, u"=SUM(B2)", 5, 7, false},
        {kInputModePick, u"=SUM(A1,C3)", 5, 7, u"=SUM(B2,C3)", 5, 7, false},
        {kInputModePick, u"=A1", 50, 90, u"=A1B2", 3, 5, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.text, t.text + std::char_traits<char16_t>::length(t.text)));
        h.Select(1, 1);
        SheetController* c = C();
        c->formulaEntry = t.mode == kInputModeFormula;
        c->referencePick = t.mode == kInputModePick;
        h.input.inCell = true;
        h.input.text = t.text;
        h.input.start = t.start;
        h.input.end = t.end;
        h.input.reportRaw = t.raw;
        h.input.rawStart = t.start;
        h.input.rawEnd = t.end;
        c->reloadInput = 1;
        SheetControllerRefreshViews(c);
        h.input.reportRaw = false;
        EXPECT_EQ(h.input.text, t.expected);
        EXPECT_EQ(h.input.start, t.selStart);
        EXPECT_EQ(h.input.end, t.selEnd);
    }
}

TEST_F(SheetControllerTest, CancellingAPickRestoresTheFormulaAndItsSelection) {
    h.Select(4, 4);
    h.input.inCell = true;
    h.input.text = u"=SUM(A1,C3)";
    h.input.start = h.input.end = 6;
    SheetControllerUpdateFormulaMode(C());
    ASSERT_EQ(Mode(), kInputModeFormula);
    ASSERT_EQ(SheetControllerBeginReferencePick(C()), kQelOk);
    EXPECT_EQ(Mode(), kInputModePick);
    EXPECT_EQ(h.input.text, u"=SUM(E5,C3)");
    EXPECT_TRUE(Key(0, kKeyDown));
    EXPECT_EQ(h.input.text, u"=SUM(E6,C3)") << "a moved selection rewrites the picked reference";

    SheetControllerCancelEdit(C());
    EXPECT_EQ(Mode(), kInputModeFormula);
    EXPECT_EQ(h.input.text, u"=SUM(A1,C3)");
    EXPECT_EQ(h.input.start, 6u);
    EXPECT_EQ(h.input.end, 6u);
    CellRange selection;
    ASSERT_EQ(SheetControllerGetSelection(C(), &selection), kQelOk);
    EXPECT_EQ(selection.firstRow, 4);
    EXPECT_EQ(selection.firstColumn, 4);
}

TEST_F(SheetControllerTest, CommitAndCancel) {
    h.Enter(0, 0, u"5");
    const size_t size = JournalSize();

    // The same text again changes nothing and writes nothing.
    h.Enter(0, 0, u"5");
    EXPECT_EQ(JournalSize(), size);

    // Cancel in text entry brings the cell's own text back.
    h.Select(0, 0);
    h.input.inCell = true;
    h.input.text = u"99";
    SheetControllerCancelEdit(C());
    EXPECT_EQ(Mode(), kInputModeNavigate);
    EXPECT_EQ(h.input.text, u"5");
    EXPECT_EQ(h.Text(0, 0), u"5");

    // In the value view a commit is a no-op that succeeds.
    C()->valueView = 1;
    EXPECT_EQ(SheetControllerCommitEdit(C()), 1);
    EXPECT_EQ(Mode(), kInputModeValueView);
    C()->valueView = 0;

    // A formula that does not parse keeps the text, selects the fault and reports it.
    h.Select(2, 2);
    h.input.inCell = true;
    h.input.text = u"=1+";
    SheetControllerUpdateFormulaMode(C());
    EXPECT_EQ(SheetControllerCommitEdit(C()), 0);
    EXPECT_EQ(h.errors.Last(), sheetErrEntryRefused);
    EXPECT_EQ(h.Text(2, 2), u"<none>");
    EXPECT_EQ(JournalSize(), size);

    // A locked cell on a protected sheet cancels the edit.
    SheetControllerCancelEdit(C());
    h.Select(0, 0);
    Protect(0);
    h.input.inCell = true;
    h.input.text = u"6";
    EXPECT_EQ(SheetControllerCommitEdit(C()), 0);
    EXPECT_EQ(h.errors.Last(), sheetErrCellLocked);
    EXPECT_EQ(Mode(), kInputModeNavigate);
    EXPECT_EQ(h.Text(0, 0), u"5");
}

// A dialog that must not run: the command is refused before it.
struct NoDialog : IDialogExecution {
    int runs = 0;
    uint8_t data[256] = {};
    void* GetData() override { return data; }
    QelError Execute(SheetController*, uint32_t* result) override {
        ++runs;
        *result = 1;
        return kQelOk;
    }
};

TEST_F(SheetControllerTest, DispatcherRefusesOnAProtectedSheet) {
    h.Enter(0, 0, u"5");
    h.SelectRange(0, 0, 1, 1);
    Protect(0xFFFF);
    struct Case {
        uint32_t code;
        QelError expected;
    };
    const Case cases[] = {
        {kSheetCmdCut, sheetErrCellLocked},           {kSheetCmdPaste, sheetErrCellLocked},
        {kSheetCmdClearContents, sheetErrCellLocked}, {kSheetCmdInsertRows, sheetErrProtectedOperation},
        {kSheetCmdInsertColumns, sheetErrProtectedOperation}, {kSheetCmdDeleteRows, sheetErrProtectedOperation},
        {kSheetCmdDeleteColumns, sheetErrProtectedOperation}, {kSheetCmdFormatCells, sheetErrProtectedOperation},
        {kSheetCmdSort, sheetErrProtectedOperation},  {kSheetCmdAdjustRowHeight, sheetErrProtectedOperation},
        {kSheetCmdAdjustColumnWidth, sheetErrProtectedOperation}, {kSheetCmdHideRow, sheetErrCellLocked},
        {kSheetCmdUnhideRows, sheetErrCellLocked},    {kSheetCmdHideColumn, sheetErrCellLocked},
        {kSheetCmdUnhideColumns, sheetErrCellLocked}, {kSheetCmdInsertFunction, sheetErrCellLocked},
    };
    const size_t size = JournalSize();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.code);
        NoDialog dialog;
        h.errors.shown.clear();
        EXPECT_EQ(SheetControllerExecuteCommand(C(), t.code, &dialog, false), t.expected);
        EXPECT_EQ(h.errors.Last(), t.expected);
        EXPECT_EQ(dialog.runs, 0);
        EXPECT_EQ(JournalSize(), size);
        EXPECT_EQ(Mode(), kInputModeNavigate);
    }
    // Allowed operations run on a protected sheet: insert rows with its bit unblocked.
    Protect(0xFFFF & ~64u);
    SheetAsMemSheet(h.Active())->protectedFlag = 1;
    FakeDialog<SheetCountData> rows;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertRows, &rows, false), kQelOk);
    EXPECT_EQ(rows.runs, 1);
    EXPECT_GT(JournalSize(), size);
}

// Circular cells, and parts of the file beyond the grid the open passed over, each make the
// workbook read-only; every editing command and typing is refused with the error naming the cause.
void SheetControllerTest::ExpectReadOnly(QelError why) {
    SheetController* c = C();
    const uint32_t codes[] = {kSheetCmdCut,          kSheetCmdCopy,        kSheetCmdPaste,
                              kSheetCmdClearContents, kSheetCmdInsertSheet, kSheetCmdInsertRows,
                              kSheetCmdInsertColumns, kSheetCmdInsertFunction, kSheetCmdInsertChart,
                              kSheetCmdDeleteSheet,  kSheetCmdDeleteRows,  kSheetCmdDeleteColumns,
                              kSheetCmdSheetNameProtection, kSheetCmdFormatCells, kSheetCmdSort};
    const size_t size = JournalSize();
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        NoDialog dialog;
        EXPECT_EQ(SheetControllerExecuteCommand(c, code, &dialog, false), why);
        EXPECT_EQ(dialog.runs, 0);
    }
    EXPECT_EQ(JournalSize(), size);
    // Typing is refused too, and the key counts as used.
    EXPECT_TRUE(Key(u'x'));
    EXPECT_EQ(h.errors.Last(), why);
    EXPECT_EQ(Mode(), kInputModeNavigate);
}

TEST_F(SheetControllerTest, DispatcherRefusesAWorkbookWithCircularCells) {
    h.Enter(0, 0, u"5");
    CircularCell cell{SheetAsMemSheet(h.Active()), 0, 0};
    ASSERT_EQ(DocumentAddUnevaluableCell(h.Doc(), &cell), kQelOk);
    ExpectReadOnly(sheetErrCircularReadOnly);
}

TEST_F(SheetControllerTest, DispatcherRefusesAWorkbookWithPartsBeyondTheGrid) {
    h.Enter(0, 0, u"5");
    SheetAsMemSheet(h.Active())->offGridCells = 1;
    ExpectReadOnly(sheetErrUsedRangeOffSheet);
    // Once a save into another file has taken the workbook over, it can be edited again.
    SheetAsMemSheet(h.Active())->offGridCells = 0;
    NoDialog dialog;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdClearContents, &dialog, false), kQelOk);
}

TEST_F(SheetControllerTest, DispatcherChecksOfItsOwn) {
    // The only sheet cannot go; whole columns cannot be formatted; a single row is not sorted.
    while (DocumentGetSheetCount(h.Doc()) > 1) {
        FakeDialog<uint8_t> confirm;
        ASSERT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdDeleteSheet, &confirm, false), kQelOk);
    }
    NoDialog dialog;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdDeleteSheet, &dialog, false), sheetErrOnlySheet);
    h.SelectRange(0, 1, 65535, 2);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFormatCells, &dialog, false), sheetErrWholeColumnFormat);
    h.SelectRange(3, 0, 3, 4);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdSort, &dialog, false), sheetErrSortSingleRow);
    EXPECT_EQ(dialog.runs, 0);

    // A cancelled dialog changes nothing and is no failure.
    h.Select(0, 0);
    FakeDialog<SheetCountData> cancel;
    cancel.result = 2;
    const size_t size = JournalSize();
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertRows, &cancel, false), kQelOk);
    EXPECT_EQ(JournalSize(), size);

    // Without a document every command reports it.
    SheetControllerCloseDocument(C());
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), sheetErrNoDocument);
    EXPECT_TRUE(Key(u'a'));
    EXPECT_EQ(h.errors.Last(), sheetErrNoDocument);
}

TEST_F(SheetControllerTest, UndoRedoAndMenuQueriesThroughTheDispatcher) {
    EXPECT_TRUE(SheetControllerHasNothingToUndo(C()));
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), sheetErrNothingToUndo);
    h.Enter(0, 0, u"1");
    h.Enter(0, 0, u"2");
    const int resets = h.table.resets;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), kQelOk);
    EXPECT_GT(h.table.resets, resets) << "undo resets the view";
    EXPECT_EQ(h.Text(0, 0), u"1");
    EXPECT_FALSE(SheetControllerHasNothingToRedo(C()));
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdRedo, nullptr, false), kQelOk);
    EXPECT_EQ(h.Text(0, 0), u"2");
    EXPECT_TRUE(SheetControllerHasNothingToRedo(C()));

    // Copy and paste through the dispatcher; paste is greyed until something is marked.
    EXPECT_TRUE(SheetControllerHasNothingToPaste(C()));
    h.Select(0, 0);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdCopy, nullptr, false), kQelOk);
    EXPECT_FALSE(SheetControllerHasNothingToPaste(C()));
    h.Select(3, 3);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdPaste, nullptr, false), kQelOk);
    EXPECT_EQ(h.Text(3, 3), u"2");
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), kQelOk);
    EXPECT_TRUE(Blank(3, 3));

    // While typing, cut, copy and paste work on the entry's text.
    h.input.inCell = true;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdCopy, nullptr, false), kQelOk);
    EXPECT_EQ(h.input.clipboard, std::vector<uint32_t>{3});
}

TEST_F(SheetControllerTest, KeysMoveTypeAndClear) {
    h.Enter(0, 0, u"5");
    h.Select(0, 0);
    ASSERT_EQ(SheetControllerSetInputMode(C(), kInputModeNavigate), kQelOk);
    EXPECT_TRUE(Key(0, kKeyRight));
    EXPECT_EQ(h.nameBox.text, u"B1");
    EXPECT_TRUE(Key(0, kKeyLeft));
    EXPECT_EQ(h.input.text, u"5") << "the cell input follows the selection";

    // Backspace in navigation clears the selection's contents.
    EXPECT_TRUE(Key(0, kKeyBackspace, true));
    EXPECT_TRUE(Blank(0, 0));

    // A printable character starts in-cell text entry; Enter stores it and steps down.
    EXPECT_TRUE(Key(u'h'));
    EXPECT_EQ(Mode(), kInputModeText);
    EXPECT_EQ(h.input.text, u"h");
    h.input.Type(u"i");
    EXPECT_TRUE(Key(0, kKeyEnter));
    EXPECT_EQ(h.Text(0, 0), u"hi");
    EXPECT_EQ(h.nameBox.text, u"A2");
    EXPECT_EQ(Mode(), kInputModeNavigate);
}

TEST_F(SheetControllerTest, DoubleTapEntersFormulaEntryOnlyForAFormula) {
    struct Case {
        const char16_t* cell;
        uint32_t mode;
    };
    const Case cases[] = {{u"=A1", kInputModeFormula}, {u"==x", kInputModeText}, {u"=", kInputModeText}};
    for (const Case& t : cases) {
        ASSERT_EQ(SheetControllerSetInputMode(C(), kInputModeNavigate), kQelOk);
        h.input.inCell = false;
        h.input.text = t.cell;
        h.table.HitCell(2, 2);
        EXPECT_EQ(Tap(kPenUp, 2), 1);
        EXPECT_EQ(Mode(), t.mode);
        SheetControllerCancelEdit(C());
    }
    // A tap in text entry belongs to the text entry.
    h.input.inCell = true;
    EXPECT_EQ(Tap(kPenDown), 0);
}

TEST_F(SheetControllerTest, RowHeightByKeys) {
    h.Select(3, 0);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdAdjustRowHeight, nullptr, false), kQelOk);
    EXPECT_EQ(Mode(), kInputModeRowHeight);
    ASSERT_EQ(h.table.resizePosition, 120);
    EXPECT_TRUE(Key(0, kKeyUp));
    EXPECT_EQ(h.table.resizePosition, 115);
    EXPECT_TRUE(Key(0, kKeyDown));
    EXPECT_TRUE(Key(0, kKeyDown));
    EXPECT_EQ(h.table.resizePosition, 125);
    const size_t size = JournalSize();
    h.table.nextHit = SheetHitResult{kTableHitResizeHandle, 0, 3, -1};
    EXPECT_FALSE(Key(0, kKeyEnter)) << "Enter finishes the adjustment and goes on to the program";
    EXPECT_EQ(Mode(), kInputModeNavigate);
    EXPECT_GT(JournalSize(), size);
    EXPECT_EQ(SheetGetRowPosition(h.Active(), 3, nullptr), uint32_t(h.table.metrics.PixelsToTwipsY(25)));
}

TEST_F(SheetControllerTest, ClipboardTextHoldsTheLongestFormattedText) {
    h.Enter(0, 0, std::u16string(600, u'x'));
    h.Enter(1, 0, u"1.5");
    h.Select(0, 0);
    const WCHAR* text = SheetControllerGetCellClipboardText(C());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), std::u16string(511, u'x'));
    h.Select(1, 0);
    text = SheetControllerGetCellClipboardText(C());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"1.5");
}

TEST_F(SheetControllerTest, ActivateSheetMatchesNamesExactly) {
    Sheet* second = DocumentGetSheet(h.Doc(), 1);
    const std::u16string name = SheetGetName(second);
    std::u16string upper = name;
    for (auto& ch : upper) ch = WCharToUpper(ch);
    SheetControllerActivateSheet(C(), upper.c_str());
    EXPECT_NE(h.Active(), second);
    SheetControllerActivateSheet(C(), name.c_str());
    EXPECT_EQ(h.Active(), second);
}

} // namespace

namespace {

TEST_F(SheetControllerTest, InsertFunctionSelectsItsFirstArgument) {
    struct Case {
        bool typing;
        const char16_t* text;
        uint32_t start, end;
        const char16_t* expected;
        uint32_t selStart, selEnd;
    };
    const Case cases[] = {
        {false, u"", 0, 0, u"=SUM(a,b)", 5, 6},
        {false, u"=A1", 0, 0, u"=A1+SUM(a,b)", 8, 9},
        {false, u"12", 0, 0, u"=SUM(a,b)", 5, 6},
        {true, u"=A1*", 4, 4, u"=A1*SUM(a,b)", 8, 9},
        {true, u"=A1", 3, 3, u"=A1+SUM(a,b)", 8, 9},
        // In the middle of the text, what follows the caret is dropped.
        {true, u"=A1+B2", 3, 3, u"=A1+SUM(a,b)", 8, 9},
        {true, u"=A1", 0, 0, u"=SUM(a,b)=A1", 5, 6},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.text, t.text + std::char_traits<char16_t>::length(t.text)));
        ASSERT_EQ(SheetControllerSetInputMode(C(), kInputModeNavigate), kQelOk);
        h.Select(2, 2);
        h.input.text = t.text;
        h.input.start = t.start;
        h.input.end = t.end;
        h.input.inCell = t.typing;
        C()->formulaEntry = t.typing && t.text[0] == u'=';
        FakeDialog<SheetInsertFunctionData> dialog;
        dialog.choose = [](SheetInsertFunctionData* d) { d->text = u"SUM(a,b)"; };
        EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertFunction, &dialog, false), kQelOk);
        EXPECT_EQ(h.input.text, t.expected);
        EXPECT_EQ(h.input.start, t.selStart);
        EXPECT_EQ(h.input.end, t.selEnd);
        EXPECT_EQ(Mode(), kInputModeFormula);
        SheetControllerCancelEdit(C());
    }
}

TEST_F(SheetControllerTest, UnhideShowsTheHiddenRunAroundTheSelection) {
    struct Case {
        uint32_t first, last;          // selected rows
        std::vector<uint32_t> shown;   // rows visible afterwards among 1-7
    };
    // Rows 2-4 and 6 hidden in every case.
    const Case cases[] = {
        {3, 3, {1, 2, 3, 4, 5, 7}},  // a hidden row: its whole run
        {5, 5, {1, 2, 3, 4, 5, 7}},  // a visible row: the run above it only
        {1, 1, {1, 5, 7}},           // a visible row with nothing hidden above
        {5, 7, {1, 5, 6, 7}},        // a range: exactly its rows
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.first);
        for (uint32_t row : {2u, 3u, 4u, 6u}) ASSERT_EQ(SheetSetRowHidden(h.Active(), row, 1), kQelOk);
        h.SelectRange(t.first, 0, t.last, 0);
        EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUnhideRows, nullptr, false), kQelOk);
        std::vector<uint32_t> shown;
        for (uint32_t row = 1; row <= 7; ++row)
            if (!SheetIsRowHidden(h.Active(), row)) shown.push_back(row);
        EXPECT_EQ(shown, t.shown);
    }
}

TEST_F(SheetControllerTest, HeadingPressAndHeadingCommands) {
    h.Select(0, 0);
    // A press on row heading 4 (1-based) stores row 3 and reaches the heading handler.
    struct Heading : IHeading {
        std::vector<uint32_t> kinds;
        void OnPenEvent(uint32_t kind, const SheetPenEvent&) override { kinds.push_back(kind); }
    } heading;
    SheetControllerSetHeadingHandler(C(), &heading);
    h.table.HitRowHeading(4);
    EXPECT_EQ(Tap(kPenDown), 1);
    EXPECT_EQ(heading.kinds, std::vector<uint32_t>{1});
    EXPECT_EQ(SheetControllerGetHeadingIndex(C()), 3u);

    EXPECT_EQ(SheetControllerExecuteHeadingCommand(C(), 1, nullptr, false), kQelOk);
    CellRange r;
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.firstRow, 3);
    EXPECT_EQ(r.lastRow, 3);
    EXPECT_EQ(r.lastColumn, 255);
    // Extending from the anchor to row 6.
    C()->headingIndex = 6;
    EXPECT_EQ(SheetControllerExecuteHeadingCommand(C(), 3, nullptr, false), kQelOk);
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.firstRow, 3);
    EXPECT_EQ(r.lastRow, 6);

    // Hide, then show the hidden run before the next row's heading.
    C()->headingIndex = 4;
    EXPECT_EQ(SheetControllerExecuteHeadingCommand(C(), 5, nullptr, false), kQelOk);
    EXPECT_TRUE(SheetIsRowHidden(h.Active(), 4));
    C()->headingIndex = 5;
    EXPECT_EQ(SheetControllerExecuteHeadingCommand(C(), 6, nullptr, false), kQelOk);
    EXPECT_FALSE(SheetIsRowHidden(h.Active(), 4));
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), kQelOk);
    EXPECT_TRUE(SheetIsRowHidden(h.Active(), 4));

    // Insert a row from the heading: the cell is selected, then the table's command runs.
    h.Enter(5, 0, u"moved");
    C()->headingIndex = 5;
    FakeDialog<SheetCountData> count;
    EXPECT_EQ(SheetControllerExecuteHeadingCommand(C(), 10, &count, false), kQelOk);
    EXPECT_EQ(h.Text(6, 0), u"moved");
}

} // namespace

namespace {

TEST_F(SheetControllerTest, NavigationAndSheetCommands) {
    CellRange r;
    FakeDialog<SheetGoToData> go;
    go.choose = [](SheetGoToData* d) { d->range = CellRange{9, 3, 4, 1}; };
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdGoTo, &go, false), kQelOk);
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.firstRow, 9);
    EXPECT_EQ(r.lastColumn, 1);

    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdSelectAll, nullptr, false), kQelOk);
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.lastRow, 65535);
    EXPECT_EQ(r.lastColumn, 255);

    h.Select(3, 2);
    const int layouts = h.table.layouts;
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFreezePanes, nullptr, false), kQelOk);
    EXPECT_TRUE(SheetHasFrozenPanes(h.Active()));
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFreezePanes, nullptr, false), kQelOk);
    EXPECT_FALSE(SheetHasFrozenPanes(h.Active()));
    EXPECT_EQ(h.table.layouts, layouts + 2);

    // Insert a sheet at the end, before the active one, after it.
    struct Case {
        uint32_t position;
        int32_t index; // where the new sheet lands, the active sheet being the first
    };
    for (const Case& t : {Case{0, 3}, Case{1, 0}, Case{2, 1}}) {
        SCOPED_TRACE(t.position);
        DocumentSetActiveSheet(h.Doc(), DocumentGetSheet(h.Doc(), 0));
        const uint32_t before = DocumentGetSheetCount(h.Doc());
        FakeDialog<SheetInsertSheetData> dialog;
        static uint32_t position;
        position = t.position;
        dialog.choose = [](SheetInsertSheetData* d) { d->position = position; };
        EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertSheet, &dialog, false), kQelOk);
        ASSERT_EQ(DocumentGetSheetCount(h.Doc()), before + 1);
        EXPECT_EQ(SheetGetIndex(h.Active()), t.index) << "the new sheet becomes active";
        // Structural commands cannot be undone.
        EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), sheetErrCannotUndo);
        ASSERT_EQ(DocumentGetSheetCount(h.Doc()), before + 1);
    }
}

} // namespace

namespace {

TEST_F(SheetControllerTest, PressAndHoldOpensTheContextMenuOnTheSelection) {
    struct Menu : ICellContextMenu {
        int shown = 0;
        void Show(int32_t, int32_t) override { ++shown; }
    } menu;
    SheetControllerSetCellContextMenu(C(), &menu);
    h.table.penSelects = false;
    h.SelectRange(0, 0, 1, 1);
    CellRange r;

    h.table.HitCell(1, 1); // inside: the selection stays
    EXPECT_EQ(Tap(kPenHold), 1);
    EXPECT_EQ(menu.shown, 1);
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.lastRow, 1);
    EXPECT_EQ(r.lastColumn, 1);

    h.table.HitCell(3, 3); // outside: the cell alone is selected first
    EXPECT_EQ(Tap(kPenHold), 1);
    EXPECT_EQ(menu.shown, 2);
    ASSERT_EQ(SheetControllerGetSelection(C(), &r), kQelOk);
    EXPECT_EQ(r.firstRow, 3);
    EXPECT_EQ(r.lastRow, 3);
    EXPECT_EQ(r.firstColumn, 3);
}

} // namespace

namespace {

TEST_F(SheetControllerTest, FindAndFindNext) {
    h.Enter(0, 0, u"apple");
    h.Enter(2, 1, u"Pineapple");
    h.Select(5, 5);
    // With no find text, find next does nothing and reports nothing.
    h.errors.shown.clear();
    EXPECT_FALSE(SheetControllerHasFindText(C()));
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFindNext, nullptr, false), kQelOk);
    EXPECT_TRUE(h.errors.shown.empty());

    FakeDialog<SheetFindData> dialog;
    dialog.choose = [](SheetFindData* d) {
        if (d->text) EngineFree(d->text);
        d->text = WStrDup(u"APPLE");
    };
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFind, &dialog, false), kQelOk);
    EXPECT_TRUE(SheetControllerHasFindText(C()));
    EXPECT_EQ(h.nameBox.text, u"A1");
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFindNext, nullptr, false), kQelOk);
    EXPECT_EQ(h.nameBox.text, u"B3");
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFindNext, nullptr, false), kQelOk);
    EXPECT_EQ(h.nameBox.text, u"A1") << "the search goes round";

    // A miss is shown and the next search starts at the top.
    FakeDialog<SheetFindData> miss;
    miss.choose = [](SheetFindData* d) {
        if (d->text) EngineFree(d->text);
        d->text = WStrDup(u"pear");
    };
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFind, &miss, false), generalErrItemNotFound);
    EXPECT_EQ(h.errors.Last(), generalErrItemNotFound);
    EXPECT_EQ(C()->findRestart, 1u);
    EXPECT_EQ(h.nameBox.text, u"A1");
}

// A search from the dialog goes on from the active cell, whatever text it was given; only a
// failed search sends the next one back to the first cell.
TEST_F(SheetControllerTest, FindFromTheDialogStartsAtTheActiveCell) {
    h.Enter(0, 0, u"pear");
    h.Enter(4, 0, u"pear");
    FakeDialog<SheetFindData> dialog;
    dialog.choose = [](SheetFindData* d) {
        if (d->text)
            EngineFree(d->text);
        d->text = WStrDup(u"pear");
    };
    h.Select(2, 0);
    // The first search of the session begins at the first cell.
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFind, &dialog, false), kQelOk);
    EXPECT_EQ(h.nameBox.text, u"A1");
    h.Select(2, 0);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdFind, &dialog, false), kQelOk);
    EXPECT_EQ(h.nameBox.text, u"A5") << "a new search from A3 finds the next match, not the first";
    EXPECT_EQ(C()->findRestart, 0u);
}

} // namespace

namespace {

// The wizard's choices name the gallery entry that the chart commands carry: every entry maps back.
TEST(ChartWizardGalleryTest, EveryGalleryEntryRoundTrips) {
    for (int32_t gallery = 0; gallery <= 18; ++gallery) {
        SCOPED_TRACE(gallery);
        ChartSpec r{};
        ChartGalleryFillSpec(gallery, &r);
        EXPECT_EQ(r.type, ChartGalleryGetKind(gallery));
        EXPECT_EQ(r.extraLines, ChartGalleryGetVariant(gallery));
        EXPECT_EQ(ChartGalleryFromSpec(&r), uint32_t(gallery));
    }
    ChartSpec unknown{};
    unknown.type = 9;
    EXPECT_EQ(ChartGalleryFromSpec(&unknown), 2u);
}

// The wizard gets one series per column, named "Series n"; the chart goes on a new chart sheet named
// after its title, which becomes active, and the command is journalled. The heading row is left out
// of the data.
TEST_F(SheetControllerTest, InsertChartMakesAChartSheetAndJournalsIt) {
    h.Enter(0, 0, u"Name");
    h.Enter(0, 1, u"Value");
    h.Enter(1, 0, u"a");
    h.Enter(1, 1, u"1");
    h.SelectRange(0, 0, 1, 1);
    const size_t size = JournalSize();
    const uint32_t sheets = DocumentGetSheetCount(h.Doc());
    FakeDialog<ChartSpec> wizard;
    ASSERT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertChart, &wizard, false), kQelOk);
    EXPECT_EQ(wizard.runs, 1);
    EXPECT_EQ(wizard.data.seriesCount, 2);
    ASSERT_NE(wizard.data.seriesTitles, nullptr);
    EXPECT_EQ(std::u16string(wizard.data.seriesTitles[1]), u"Series 2");
    EXPECT_EQ(wizard.data.first.row, 1) << "the heading row is not data";
    EXPECT_GT(JournalSize(), size);
    ASSERT_EQ(DocumentGetSheetCount(h.Doc()), sheets + 1);
    Sheet* chartSheet = DocumentGetActiveSheet(h.Doc());
    EXPECT_EQ(SheetGetType(chartSheet), 2u);
    EXPECT_EQ(std::u16string(SheetGetName(chartSheet)), std::u16string(wizard.data.title));
    ChartModel* model = nullptr;
    uint32_t fromFile = 1;
    ASSERT_EQ(SheetLoadChart(chartSheet, &model, &fromFile, -1), kQelOk);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(fromFile, 0u);
    EXPECT_EQ(model->type, kChartBar);
    EXPECT_EQ(model->series.count, 2u);
    ChartSpecFree(&wizard.data);
}

} // namespace

namespace {

TEST_F(SheetControllerTest, ACutAloneIsNothingToUndoButCountsAsAChange) {
    EditSession* session = SheetControllerGetEditSession(C());
    EXPECT_FALSE(EditSessionCanUndo(session));
    h.Select(0, 0);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdCut, nullptr, false), kQelOk);
    EXPECT_TRUE(SheetControllerHasNothingToUndo(C()));
    EXPECT_TRUE(EditSessionCanUndo(session));
    const size_t size = JournalSize();
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), sheetErrNothingToUndo);
    EXPECT_EQ(JournalSize(), size);
    EXPECT_FALSE(SheetControllerHasNothingToPaste(C())) << "the cut stays pending";
}

} // namespace

namespace {

// Headings left out of a new chart's data, on a 3 × 3 table (corner A1, headings B1:C1, categories
// A2:A3, numbers B2:C3, series in columns): a text corner keeps to the heading row alone; an empty
// corner lets both the heading row and the category column go.
TEST(SheetControllerChartHeadingsTest, TheHeadingRowAndColumnAreLeftOut) {
    struct Case {
        const char* what;
        const char16_t* corner; // nullptr: no cell
        bool rowTexts, columnTexts;
        int32_t firstRow, firstColumn;
        uint32_t series;
    } cases[] = {
        {"text corner: the row only", u"Month", true, true, 1, 0, 3},
        {"empty corner: row and column", nullptr, true, true, 1, 1, 2},
        {"a cleared corner: row and column", u"", true, true, 1, 1, 2},
        {"empty corner, numbers below it: the row", nullptr, true, false, 1, 0, 3},
        {"empty corner, numbers right of it: the column", nullptr, false, true, 0, 1, 2},
        {"empty corner, no texts: everything is data", nullptr, false, false, 0, 0, 3},
        {"a number in the corner: everything is data", u"0", true, true, 0, 0, 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        MemoryFile journal;
        SheetEditHarness h;
        ASSERT_EQ(h.Create(MemoryFileIo(&journal)), kQelOk);
        ASSERT_EQ(SheetControllerOpenFile(h.controller, u"Book.xlsx", nullptr), kQelOk);
        if (t.corner) h.Enter(0, 0, *t.corner ? t.corner : u"gone");
        if (t.corner && !*t.corner) {
            h.Select(0, 0);
            ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdClearContents, nullptr, false), kQelOk);
        }
        h.Enter(0, 1, t.rowTexts ? u"North" : u"1");
        h.Enter(0, 2, t.rowTexts ? u"South" : u"2");
        h.Enter(1, 0, t.columnTexts ? u"Jan" : u"3");
        h.Enter(2, 0, t.columnTexts ? u"Feb" : u"4");
        for (uint32_t row = 1; row <= 2; ++row)
            for (uint32_t column = 1; column <= 2; ++column) h.Enter(row, column, std::u16string(1, u'0' + row + column));
        Sheet* data = h.Active();
        h.SelectRange(0, 0, 2, 2);
        FakeDialog<ChartSpec> wizard;
        ASSERT_EQ(SheetControllerExecuteCommand(h.controller, kSheetCmdInsertChart, &wizard, false), kQelOk);
        EXPECT_EQ(wizard.data.first.row, t.firstRow);
        EXPECT_EQ(wizard.data.first.column, t.firstColumn);
        EXPECT_EQ(wizard.data.last.row, 2);
        EXPECT_EQ(wizard.data.last.column, 2);
        Sheet* chartSheet = DocumentGetActiveSheet(h.Doc());
        ASSERT_NE(chartSheet, data);
        ChartModel* model = nullptr;
        uint32_t fromFile = 1;
        ASSERT_EQ(SheetLoadChart(chartSheet, &model, &fromFile, -1), kQelOk);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->series.count, t.series);
        ChartSpecFree(&wizard.data);
    }
}

// Undo is not offered when the next undo would be refused (a chart or rows inserted last), yet the
// workbook still counts as changed; an edit after the chart can be undone, and then the chart
// blocks again.
TEST_F(SheetControllerTest, UndoIsRefusedRightAfterAChartOrInsertedRows) {
    EditSession* session = SheetControllerGetEditSession(C());
    EXPECT_FALSE(EditSessionUndoIsRefused(session)) << "nothing journalled";
    h.Enter(0, 0, u"Name");
    h.Enter(0, 1, u"Value");
    h.Enter(1, 0, u"a");
    h.Enter(1, 1, u"1");
    EXPECT_FALSE(EditSessionUndoIsRefused(session));
    h.SelectRange(0, 0, 1, 1);
    FakeDialog<ChartSpec> wizard;
    ASSERT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertChart, &wizard, false), kQelOk);
    ChartSpecFree(&wizard.data);
    EXPECT_TRUE(EditSessionUndoIsRefused(session));
    EXPECT_TRUE(EditSessionCanUndo(session)) << "still a change to save";
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), sheetErrCannotUndo);
    DocumentSetActiveSheet(h.Doc(), DocumentGetSheet(h.Doc(), 0));
    h.Select(3, 0);
    EXPECT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdCut, nullptr, false), kQelOk);
    EXPECT_TRUE(EditSessionUndoIsRefused(session)) << "a pending cut is passed over";
    h.Enter(5, 0, u"after");
    EXPECT_FALSE(EditSessionUndoIsRefused(session));
    ASSERT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdUndo, nullptr, false), kQelOk);
    EXPECT_TRUE(EditSessionUndoIsRefused(session));
    h.Select(2, 0);
    ASSERT_EQ(SheetControllerExecuteCommand(C(), kSheetCmdInsertRows, nullptr, true), kQelOk);
    EXPECT_TRUE(EditSessionUndoIsRefused(session));
}

} // namespace
