// The controller's formatting, list, find, table, bookmark and count commands on a real document with
// the real view, the view commands that scroll, split, switch and close panes and move the caret, and the
// mode and document guards of every one of them.
#include "word/app/controller/tests/ControllerViewWorld.h"

#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace scribon {

namespace {

std::string MainText(DWordDocController& controller) {
    IModel* model = controller.GetModel();
    uint32_t start = 0, end = 0;
    VString text;
    // The chain stops at the first failure, so neither a closed document nor a failed read gets as
    // far as building the string.
    if (!model || model->GetStoryRange(0, &start, &end) != kQelOk ||
        model->GetText(0, start, end - start, &text) != kQelOk || text.ConvertTo(kVStringCp1252) != kQelOk)
        return "<none>";
    return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
}

std::string Narrow(VString& text) {
    // The text is converted in place, which is why it is taken by non-const reference; the
    // caller's string is cp1252 afterwards.
    if (text.ConvertTo(kVStringCp1252) != kQelOk)
        return "<bad>";
    return std::string(text.GetNarrowText() ? text.GetNarrowText() : "", text.GetByteLength());
}

void SetText(VString& v, const char* s) {
    EXPECT_EQ(v.SetBytes(s, uint32_t(std::strlen(s)), kVStringCp1252), kQelOk);
}

QelError Select(DWordDocController& c, uint32_t from, uint32_t to) {
    const CpRange r{from, to};
    // A document has to be open, as the model is used without a check. The tests call this only
    // after a load, and from == to sets a caret.
    return c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown, kQelUnknown);
}

// A blank document, loaded, with two typed paragraphs.
struct TypedDocument : ControllerViewWorld {
    // Creates the blank file on the device first and then loads it like any other document. The
    // typed text gives the positions used below: alpha 0 to 4, beta 6 to 9, gamma 11 to 15, beta
    // 17 to 20, the mark at 21, "second line" 22 to 32 and the blank document's own mark at 33.
    TypedDocument() {
        VFile file;
        EXPECT_EQ(file.SetPath(DevicePath("t.doc").c_str()), kQelOk);
        EXPECT_EQ(controller.CreateBlankDocument(&file, kFileKindDoc), kQelOk);
        EXPECT_EQ(Load("t.doc"), kQelOk);
        VString first, second;
        SetText(first, "alpha beta gamma beta");
        SetText(second, "second line");
        EXPECT_EQ(controller.InsertText(&first), kQelOk);
        EXPECT_EQ(controller.InsertParagraphMark(), kQelOk);
        EXPECT_EQ(controller.InsertText(&second), kQelOk);
    }
    // Takes effect on the next command, since the controller asks the model double for the mode.
    // The tests use 3 for editing and 4 for a mode that refuses edits.
    void Mode(uint32_t state) { models.callbacks.state = state; }
};

TEST(DWordDocControllerCommands, FormatsListsAndIndentsOnARealDocument) {
    TypedDocument w;
    ASSERT_EQ(MainText(w.controller), "alpha beta gamma beta\rsecond line\r");
    // 6 to 10 is the first "beta", a part of the paragraph, so that a wider selection can later
    // take in bold and plain text together.
    ASSERT_EQ(Select(w.controller, 6, 10), kQelOk);

    DCharFormat bold;
    // The value alone is not enough: the property also has to be flagged as one that the format
    // sets.
    bold.SetValid(kCharPropBold, true);
    bold.bold = 1;
    ASSERT_EQ(w.controller.ApplyCharacterFormat(&bold), kQelOk);
    DCharFormat read;
    ASSERT_EQ(w.controller.GetCharacterFormat(&read), kQelOk);
    EXPECT_FALSE(read.IsMixed(kCharPropBold));
    EXPECT_EQ(read.bold, 1);
    // 0 to 10 is "alpha beta": six plain characters followed by four bold ones, so bold has no
    // single value there.
    ASSERT_EQ(Select(w.controller, 0, 10), kQelOk);
    ASSERT_EQ(w.controller.GetCharacterFormat(&read), kQelOk);
    EXPECT_TRUE(read.IsMixed(kCharPropBold)) << "only part of the selection is bold";
    EXPECT_EQ(w.controller.GetCharacterFormat(nullptr), kQelOk) << "a missing format is no failure";
    EXPECT_EQ(w.controller.ApplyCharacterFormat(nullptr), kQelOk);

    DParaFormat before;
    // The selection lies within the first paragraph, so the formats read here and below are that
    // paragraph's alone.
    ASSERT_EQ(w.controller.GetParagraphFormat(&before), kQelOk);
    ASSERT_EQ(w.controller.IncreaseIndent(), kQelOk);
    DParaFormat indented;
    ASSERT_EQ(w.controller.GetParagraphFormat(&indented), kQelOk);
    // Only the direction is checked, not the size of the step; the decrease must then lead back to
    // exactly the starting value.
    EXPECT_GT(indented.leftIndent, before.leftIndent);
    ASSERT_EQ(w.controller.DecreaseIndent(), kQelOk);
    DParaFormat back;
    ASSERT_EQ(w.controller.GetParagraphFormat(&back), kQelOk);
    EXPECT_EQ(back.leftIndent, before.leftIndent);

    // A list goes on and comes off again; outside the editing mode it stays as it is.
    auto hasList = [&]() {
        // The controller hands over a reference to the list format, which has to be released on
        // each call even though only the flag is wanted.
        IListFormat* format = nullptr;
        uint8_t has = 9;
        EXPECT_EQ(w.controller.GetListFormat(&format, nullptr, &has), kQelOk);
        if (format)
            format->Release();
        return has;
    };
    ASSERT_EQ(hasList(), 0);
    // The same call puts the list on and takes it off. This is why the call in mode 4 is a real
    // test: were it accepted, the list would be gone.
    ASSERT_EQ(w.controller.ToggleList(1), kQelOk);
    EXPECT_EQ(hasList(), 1);
    uint8_t levels[9] = {};
    ASSERT_EQ(w.controller.GetSelectionListLevels(levels), kQelOk);
    w.Mode(4);
    ASSERT_EQ(w.controller.ToggleList(1), kQelOk);
    EXPECT_EQ(hasList(), 1) << "mode 4 takes no list off";
    w.Mode(3);
    ASSERT_EQ(w.controller.ToggleList(1), kQelOk);
    EXPECT_EQ(hasList(), 0);

    // Through a manager: a numbered preset applied and recognised.
    IListManager* manager = nullptr;
    ASSERT_EQ(w.controller.CreateListManager(&manager), kQelOk);
    ASSERT_NE(manager, nullptr);
    IListFormat* numbered = nullptr;
    ASSERT_EQ(manager->CreateDefaultFormat(true, &numbered), kQelOk);
    // A format without its manager is refused. The selection has no list at this point, so the
    // flag after the next call can only come from that call.
    EXPECT_EQ(w.controller.ApplyListFormat(numbered, nullptr, 0), docCtrlErrNULLPointer);
    ASSERT_EQ(w.controller.ApplyListFormat(numbered, manager, 0), kQelOk);
    EXPECT_EQ(hasList(), 1);
    // The two are given back in different ways: the format is reference counted and gets a
    // Release, while the manager belongs to the caller and is deleted. The format goes first,
    // while its manager still exists.
    numbered->Release();
    delete manager;
    EXPECT_EQ(w.HasDocument(), 1);
}

TEST(DWordDocControllerCommands, FindReplaceBookmarksFontsAndCounts) {
    TypedDocument w;
    // Typing left the caret at the end of the text; the search goes on from the caret, so it is
    // moved to the start first.
    ASSERT_EQ(Select(w.controller, 0, 0), kQelOk);
    VString beta, delta;
    SetText(beta, "beta");
    SetText(delta, "delta");
    uint32_t result = 99;
    ASSERT_EQ(w.controller.Find(&beta, 0, nullptr, &result), kQelOk);
    // The result starts at 99, so the 0 that goes with a hit must have been written by the call.
    EXPECT_EQ(result, 0u);
    VString found;
    // Find leaves its hit selected, and this reads the selection back, so it checks what was
    // selected as well as that something was found.
    ASSERT_EQ(w.controller.GetSelectionAsFindText(&found), kQelOk);
    EXPECT_EQ(Narrow(found), "beta");

    // Replacing is an edit: nothing in mode 4.
    w.Mode(4);
    // "beta" is still selected from the search, so the replacement has something to act on and
    // only the mode holds it back.
    ASSERT_EQ(w.controller.Replace(&beta, &delta, 0, nullptr, &result), kQelOk);
    EXPECT_EQ(MainText(w.controller), "alpha beta gamma beta\rsecond line\r");
    w.Mode(3);
    uint32_t count = 0;
    ASSERT_EQ(w.controller.ReplaceAll(&beta, &delta, 0, nullptr, &count, &result), kQelOk);
    // Both occurrences are replaced, the selected one included, and each makes the paragraph one
    // character longer.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(MainText(w.controller), "alpha delta gamma delta\rsecond line\r");
    ASSERT_EQ(w.controller.EndFind(), kQelOk);

    uint32_t counts[4] = {};
    ASSERT_EQ(Select(w.controller, 0, 0), kQelOk);
    ASSERT_EQ(w.controller.GetWordCount(counts), kQelOk);
    // The six words are alpha, delta, gamma, delta, second and line. Four numbers are passed for
    // the call to fill, and only the first and the last are checked.
    EXPECT_EQ(counts[0], 6u) << "words";
    EXPECT_EQ(counts[3], 2u) << "paragraphs";

    // Bookmarks: insert, rename, read back, check names.
    ASSERT_EQ(Select(w.controller, 6, 11), kQelOk);
    VString mark, renamed, bad;
    SetText(mark, "mark");
    SetText(renamed, "renamed");
    SetText(bad, "1bad");
    ASSERT_EQ(w.controller.InsertBookmark(&mark), kQelOk);
    // The document was blank, so the new bookmark is the only one and has index 0.
    ASSERT_EQ(w.controller.RenameBookmark(0, &renamed), kQelOk);
    VString name;
    uint32_t flags = 99;
    ASSERT_EQ(w.controller.GetBookmarkName(0, &name, &flags), kQelOk);
    EXPECT_EQ(Narrow(name), "renamed");
    uint8_t valid = 9, exists = 9;
    // The two answers are separate: "renamed" is well formed and also taken, so both are 1. "1bad"
    // fails on its form, because it begins with a digit.
    ASSERT_EQ(w.controller.ValidateBookmarkName(&renamed, &valid, &exists), kQelOk);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(exists, 1);
    ASSERT_EQ(w.controller.ValidateBookmarkName(&bad, &valid, &exists), kQelOk);
    EXPECT_EQ(valid, 0);

    uint32_t fonts = 0;
    ASSERT_EQ(w.controller.GetFontCount(&fonts), kQelOk);
    // Fatal, because asking for the name of font 0 makes sense only when there is at least one.
    ASSERT_GT(fonts, 0u);
    VString font;
    ASSERT_EQ(w.controller.GetFontName(0, &font), kQelOk);
    EXPECT_FALSE(Narrow(font).empty());

    uint8_t has = 9;
    ASSERT_EQ(w.controller.HasFootnotes(&has), kQelOk);
    EXPECT_EQ(has, 0);
    ASSERT_EQ(w.controller.HasComments(&has), kQelOk);
    EXPECT_EQ(has, 0);
}

TEST(DWordDocControllerCommands, TablesRowsAndPageBreaks) {
    TypedDocument w;
    // The table goes in front of "alpha" and the caret ends up inside it, where the row commands
    // need it.
    ASSERT_EQ(Select(w.controller, 0, 0), kQelOk);
    ASSERT_EQ(w.controller.InsertTable(2, 2), kQelOk);
    uint8_t enabled = 0;
    ASSERT_EQ(w.controller.IsCommandEnabled(3, &enabled), kQelOk);
    ASSERT_EQ(enabled, 1) << "the caret is in the new table";
    // Counts the \x07 marks in the text. Each cell ends with one and each row adds one of its own,
    // so two rows of two cells give 2 * (2 + 1) = 6.
    auto cells = [&]() {
        const std::string t = MainText(w.controller);
        return std::count(t.begin(), t.end(), '\x07');
    };
    const auto two = cells();
    ASSERT_EQ(w.controller.InsertTableRow(1), kQelOk);
    // With 6 marks for two rows, one row is worth 3, so a third row makes 9.
    EXPECT_EQ(cells(), two + two / 2) << "one more row of two cells and its end";
    ASSERT_EQ(w.controller.DeleteTableRow(), kQelOk);
    EXPECT_EQ(cells(), two);
    ASSERT_EQ(w.controller.DeleteTable(), kQelOk);
    // No mark at all may be left, so the table has gone as a whole and not just its contents.
    EXPECT_EQ(cells(), 0);

    ASSERT_EQ(w.controller.InsertPageBreak(), kQelOk);
    // The break is a form feed in the main text, so a search shows it appearing, and one undo has
    // to take it out again.
    EXPECT_NE(MainText(w.controller).find('\f'), std::string::npos);
    ASSERT_EQ(w.controller.Undo(), kQelOk);
    EXPECT_EQ(MainText(w.controller).find('\f'), std::string::npos);
    EXPECT_EQ(w.HasDocument(), 1);
}

TEST(DWordDocControllerCommands, ViewCommandsOnTheRealView) {
    ControllerViewWorld w;
    // The first file has footnotes and the second is long enough to scroll; without either of them
    // the test is skipped.
    if (!w.Place("ole2/doc/footnote.doc", "f.doc") || !w.Place("ole2/doc/Bug50936_1.doc", "long.doc"))
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(w.Load("f.doc"), kQelOk);
    uint8_t has = 0, open = 9, top = 9;
    ASSERT_EQ(w.controller.HasFootnotes(&has), kQelOk);
    // Fatal, since the pane checks that follow mean nothing without footnotes.
    ASSERT_EQ(has, 1);
    ASSERT_EQ(w.controller.IsFootnotePaneOpen(&open), kQelOk);
    EXPECT_EQ(open, 0);
    // The view's "nothing to close" is a view error that the re-layout mends.
    EXPECT_EQ(w.controller.CloseSubStoryPanes(), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
    ASSERT_EQ(w.controller.ShowFootnotes(), kQelOk);
    ASSERT_EQ(w.controller.IsFootnotePaneOpen(&open), kQelOk);
    EXPECT_EQ(open, 1);
    ASSERT_EQ(w.controller.IsSubPaneOnTop(&top), kQelOk);
    EXPECT_EQ(top, 0) << "the main text's pane is first";
    // Closes the footnote pane and keeps the main text's, which the next answer confirms.
    ASSERT_EQ(w.controller.CloseOtherPanes(), kQelOk);
    ASSERT_EQ(w.controller.IsFootnotePaneOpen(&open), kQelOk);
    EXPECT_EQ(open, 0);
    // The same controller takes the second file, so the first has to be closed and the view
    // fetched anew from the factory after the load.
    ASSERT_EQ(w.controller.Close(), kQelOk);

    ASSERT_EQ(w.Load("long.doc"), kQelOk);
    DWordView* view = w.factory.View();
    // Goes down through the first children until it meets a pane, and answers where that pane's
    // first laid-out block starts. It walks the tree again on each call, because splitting and
    // re-layout can replace windows; a pane without blocks answers kQelUnknown.
    auto firstPaneTop = [&]() {
        DWindowBase* child = view->Child(0);
        while (!child->IsPane())
            child = static_cast<DWindowList*>(child)->Child(0);
        auto* pane = static_cast<DWindow*>(child);
        return pane->blocks ? pane->blocks->screen.topPosition : kQelUnknown;
    };
    const uint32_t start = firstPaneTop();
    ASSERT_EQ(w.controller.ScrollToVerticalPosition(500, 0x7fff7fff), kQelOk);
    const uint32_t middle = firstPaneTop();
    // The positions depend on the layout, so the test compares them with each other and not with
    // fixed numbers.
    EXPECT_GT(middle, start);
    ASSERT_EQ(w.controller.ViewCommand1(0, 30, 0x7fff7fff), kQelOk);
    EXPECT_LT(firstPaneTop(), middle) << "scrolling up by pixels";
    ASSERT_EQ(w.controller.ScrollToHorizontalPosition(0x7fff7fff, 500), kQelOk);

    // Split and join, switching panes in between.
    uint8_t split = 9;
    // One command both splits and joins: the first call makes two panes, and the second, given
    // after the switch to the other pane, brings back one.
    ASSERT_EQ(w.controller.SplitWindow(), kQelOk);
    ASSERT_EQ(view->IsSplit(&split), kQelOk);
    EXPECT_EQ(split, 1);
    ASSERT_EQ(w.controller.SwitchPane(), kQelOk);
    ASSERT_EQ(w.controller.SplitWindow(), kQelOk);
    ASSERT_EQ(view->IsSplit(&split), kQelOk);
    EXPECT_EQ(split, 0);

    // Arrow keys move the caret in mode 3 and ask for a scroll elsewhere; moves need no pen-up first.
    ASSERT_EQ(w.controller.ScrollToVerticalPosition(0, 0x7fff7fff), kQelOk);
    ASSERT_EQ(Select(w.controller, 5, 5), kQelOk);
    ViewRect before{}, after{};
    ASSERT_EQ(w.controller.GetCaretRect(&before), kQelOk);
    uint8_t scroll = 9;
    // Here 2 moves the caret to the right, and a scroll flag of 0 says that the key has been dealt
    // with.
    ASSERT_EQ(w.controller.HandleArrowKey(&scroll, 2), kQelOk);
    EXPECT_EQ(scroll, 0);
    ASSERT_EQ(w.controller.GetCaretRect(&after), kQelOk);
    EXPECT_GT(after.left, before.left);
    w.models.callbacks.state = 4;
    // In mode 4 the key leaves the caret alone and the flag tells the caller to scroll instead.
    ASSERT_EQ(w.controller.HandleArrowKey(&scroll, 0), kQelOk);
    EXPECT_EQ(scroll, 1);
    w.models.callbacks.state = 3;
    // MoveCaret numbers its moves differently from HandleArrowKey: this call undoes the step to
    // the right, so the caret has its first left edge again. That also shows that the key in mode
    // 4 did not move it.
    ASSERT_EQ(w.controller.MoveCaret(2, 0), kQelOk);
    ASSERT_EQ(w.controller.GetCaretRect(&after), kQelOk);
    EXPECT_EQ(after.left, before.left);
    ASSERT_EQ(w.controller.SelectAll(), kQelOk);
    VString selected;
    ASSERT_EQ(w.controller.GetModel()->GetSelectedText(&selected), kQelOk);
    // Only a lower bound, enough to show that far more than a word or a line is selected.
    EXPECT_GT(selected.GetLength(), 100u);
    EXPECT_EQ(w.HasDocument(), 1);
}

// Without a document every command answers 0x07370A02; the ones that only touch the model need no view.
TEST(DWordDocControllerCommands, WithoutADocumentEveryCommandAnswersMissing) {
    // Built with neither a factory nor Attach, so both the model and the view are missing.
    DWordDocController c;
    uint8_t byte = 0;
    uint32_t word = 0;
    VString text;
    DCharFormat cf;
    DParaFormat pf;
    IListFormat* format = nullptr;
    IListManager* manager = nullptr;
    ViewRect r{};
    // The calls are stored with their names and run later, so a failure names its command.
    // GetWordCount gets room for one number although it fills several when a document is open;
    // that works only because the missing document is answered before anything is written.
    const std::vector<std::pair<const char*, std::function<QelError()>>> calls = {
        {"InsertPageBreak", [&] { return c.InsertPageBreak(); }},
        {"InsertTableRow", [&] { return c.InsertTableRow(1); }},
        {"DeleteTableRow", [&] { return c.DeleteTableRow(); }},
        {"IncreaseIndent", [&] { return c.IncreaseIndent(); }},
        {"DecreaseIndent", [&] { return c.DecreaseIndent(); }},
        {"RenameBookmark", [&] { return c.RenameBookmark(0, &text); }},
        {"ApplyCharacterFormat", [&] { return c.ApplyCharacterFormat(&cf); }},
        {"ApplyParagraphFormat", [&] { return c.ApplyParagraphFormat(&pf); }},
        {"ToggleList", [&] { return c.ToggleList(1); }},
        {"Find", [&] { return c.Find(&text, 0, nullptr, &word); }},
        {"Replace", [&] { return c.Replace(&text, &text, 0, nullptr, &word); }},
        {"GetCharacterFormat", [&] { return c.GetCharacterFormat(&cf); }},
        {"GetParagraphFormat", [&] { return c.GetParagraphFormat(&pf); }},
        {"CreateListManager", [&] { return c.CreateListManager(&manager); }},
        {"IsSelectionInList", [&] { return c.IsSelectionInList(nullptr, nullptr, &byte); }},
        {"GetFontCount", [&] { return c.GetFontCount(&word); }},
        {"GetFontName", [&] { return c.GetFontName(0, &text); }},
        {"GetWordCount", [&] { return c.GetWordCount(&word); }},
        {"GetListFormat", [&] { return c.GetListFormat(&format, nullptr, &byte); }},
        {"HasFootnotes", [&] { return c.HasFootnotes(&byte); }},
        {"IsCommentPaneOpen", [&] { return c.IsCommentPaneOpen(&byte); }},
        {"IsSubPaneOnTop", [&] { return c.IsSubPaneOnTop(&byte); }},
        {"ViewCommand1", [&] { return c.ViewCommand1(1, 10, 0x7fff7fff); }},
        {"ScrollToVerticalPosition", [&] { return c.ScrollToVerticalPosition(1, 0x7fff7fff); }},
        {"CloseSubStoryPanes", [&] { return c.CloseSubStoryPanes(); }},
        {"SelectAll", [&] { return c.SelectAll(); }},
        {"GetCaretRect", [&] { return c.GetCaretRect(&r); }},
        {"HandleArrowKey", [&] { return c.HandleArrowKey(&byte, 0); }},
        {"MoveCaret", [&] { return c.MoveCaret(0, 0); }},
    };
    // Nothing here is fatal, so one wrong answer does not hide the others, and the calls can share
    // the output variables because none of them should be written.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), docCtrlErrNULLPointer) << name;
}

} // namespace

}  // namespace scribon
