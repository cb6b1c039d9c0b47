// The input-composition helper over a real .doc model behind the controller: the editable span around
// the caret, the text it hands out, composing words in place, and nothing changing outside the editing
// mode.
#include "word/app/controller/DImeCompositionHelper.h"
#include "word/app/controller/DWordDocController.h"
#include "word/app/controller/tests/RecordingDocView.h"

#include "foundation/io/VFile.h"
#include "word/doc/model/tests/DocModelWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace scribon {

namespace {

std::u16string Text(const VString& s) {
    // An empty string gives an empty result without asking for its buffer. The cast relies on
    // WCHAR being 16 bits wide, like char16_t.
    const WCHAR* units = s.GetLength() ? s.GetWideText() : nullptr;
    return units ? std::u16string(reinterpret_cast<const char16_t*>(units), s.GetLength()) : std::u16string();
}

// Every test starts with a loaded .doc whose first paragraph is "alpha<TAB>beta", and with the
// controller's helper in hand. Tests compose through the helper and check the result in the model,
// so the fixed positions matter: alpha is 0 to 4, the tab 5, beta 6 to 9 and the mark 10.
class DImeCompositionHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = CorpusPath("ole2/doc/SampleDoc.doc");
        // The skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // with the helper null.
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        ASSERT_EQ(controller.Attach(ViewRect{0, 0, 240, 320}, &world.extender), kQelOk);
        ASSERT_TRUE(world.Place(path, "s.doc"));
        VFile file;
        ASSERT_EQ(file.SetPath(DocModelWorld::DevicePath("s.doc").c_str()), kQelOk);
        ASSERT_EQ(controller.LoadFile(&file, nullptr, nullptr, 0), kQelOk);
        // Typing at position 0 pushes the sample's own text behind the new paragraph, so the
        // positions in the tests do not depend on what the sample contains.
        Select(0, 0);
        // A first paragraph of our own: "alpha<TAB>beta" and its mark.
        ASSERT_EQ(Type(u"alpha\tbeta\r"), kQelOk);
        ASSERT_EQ(MainText(0, 11), u"alpha\tbeta\r");
        // The caller gets a reference of its own here, which TearDown gives back.
        ASSERT_EQ(controller.GetImeHelper(&helper), kQelOk);
    }
    void TearDown() override {
        if (helper)
            (void)helper->Release();
    }
    QelError Type(const std::u16string& text) {
        VString s;
        QelError e =
            s.SetWide(reinterpret_cast<const WCHAR*>(text.c_str()), uint32_t(text.size()), kVStringUtf16LE);
        return e ? e : controller.InsertText(&s);
    }
    void Select(uint32_t start, uint32_t end) {
        const CpRange range{start, end};
        // A fatal assertion in a helper function leaves only that function, so the test goes on
        // after a failed selection with the failure recorded.
        ASSERT_EQ(controller.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &range, 2, kQelUnknown,
                                                                             kQelUnknown),
                  kQelOk);
    }
    std::u16string MainText(uint32_t at, uint32_t count) {
        VString s;
        EXPECT_EQ(controller.GetModel()->GetText(0, at, count, &s), kQelOk);
        return Text(s);
    }
    std::pair<uint32_t, uint32_t> Selection() {
        uint32_t start = 99, end = 99;
        // Asks the helper, not the model, so this is the selection as an input method would be
        // told it.
        EXPECT_EQ(helper->GetSelectionRange(&start, &end, nullptr), kQelOk);
        return {start, end};
    }
    // Stands for one update from the input method: the whole word as composed so far, not only the
    // new letters.
    QelError Compose(const std::u16string& word) {
        VString s;
        QelError e =
            s.SetWide(reinterpret_cast<const WCHAR*>(word.c_str()), uint32_t(word.size()), kVStringUtf16LE);
        return e ? e : helper->SetCompositionText(&s);
    }

    // The controller is declared after the world and the factory it uses, and so is destroyed
    // before them.
    DocModelWorld world;
    RecordingViewFactory factory;
    DWordDocController controller{&factory};
    DImeCompositionHelper* helper = nullptr;
};

TEST_F(DImeCompositionHelperTest, SpanIsTheParagraphWithoutItsMark) {
    // The caret is put inside the paragraph, before beta, so a span starting at 0 shows that it
    // reaches back to the paragraph's start and not merely to the caret.
    Select(6, 6);
    uint32_t start = 99, end = 99, story = 99;
    ASSERT_EQ(helper->GetEditableSpan(&start, &end, &story), kQelOk);
    EXPECT_EQ(start, 0u);
    // The paragraph mark is at 10, so an end of 10 leaves it out: the input method can edit the 10
    // characters but cannot join the paragraph to the next.
    EXPECT_EQ(end, 10u);
    EXPECT_EQ(story, 0u);
    ASSERT_EQ(helper->SyncCompositionStart(), kQelOk);
    int32_t caretStart = -1, caretEnd = -1;
    ASSERT_EQ(helper->GetCaretOffsets(&caretStart, &caretEnd), kQelOk);
    // The paragraph begins at 0, so an offset within it and a position in the document are the
    // same number, 6.
    EXPECT_EQ(caretStart, 6);
    EXPECT_EQ(caretEnd, 6);
    // Tab and paragraph mark reach the input method as spaces.
    VString text;
    // Eleven characters are one more than the span holds, so that the mark is read too. Each
    // special character turns into exactly one space, which keeps offsets in this text equal to
    // those in the document.
    ASSERT_EQ(helper->GetTextAt(0, 11, &text), kQelOk);
    EXPECT_EQ(Text(text), u"alpha beta ");
    EXPECT_EQ(helper->GetTextAt(0, 1, nullptr), generalErrNULLPointer);
}

TEST_F(DImeCompositionHelperTest, ComposingReplacesTheWordAndKeepsItSelected) {
    // Position 10 is right behind beta, before the mark, so the composed word grows at the end of
    // the paragraph.
    Select(10, 10);
    ASSERT_EQ(helper->SyncCompositionStart(), kQelOk);
    ASSERT_EQ(Compose(u"wo"), kQelOk);
    // If the second call added to the first instead of replacing it, the text would read
    // "betawowo".
    ASSERT_EQ(Compose(u"wo"), kQelOk);
    EXPECT_EQ(MainText(0, 13), u"alpha\tbetawo\r") << "the same word twice goes in once";
    // The composed word stays selected: two letters from 10 give 10 to 12, and the four of "word"
    // below give 10 to 14.
    EXPECT_EQ(Selection(), std::make_pair(10u, 12u));
    // The longer word takes the place of the selected "wo", so the paragraph grows from 13 to 15
    // characters with its mark, not to 17.
    ASSERT_EQ(Compose(u"word"), kQelOk);
    EXPECT_EQ(MainText(0, 15), u"alpha\tbetaword\r");
    EXPECT_EQ(Selection(), std::make_pair(10u, 14u));
    EXPECT_EQ(helper->IsComposing(), 1);
    // Ending the composition leaves the text alone and only collapses the selection to a caret
    // behind the word, at 14.
    ASSERT_EQ(helper->EndComposition(), kQelOk);
    EXPECT_EQ(helper->IsComposing(), 0);
    EXPECT_EQ(MainText(0, 15), u"alpha\tbetaword\r");
    EXPECT_EQ(Selection(), std::make_pair(14u, 14u));
    EXPECT_EQ(helper->SetCompositionText(nullptr), generalErrNULLPointer);
}

TEST_F(DImeCompositionHelperTest, OutsideTheEditingModeNothingChanges) {
    // A plain caret, a selected word and a selection across the tab: a refused composition must
    // leave each of them as it was.
    struct Case {
        uint32_t start, end;
    } cases[] = {{6, 6}, {0, 5}, {2, 10}};
    // The controller's mode comes from the test double's callbacks; 4 is a mode without editing,
    // and 3, used further down, allows it.
    world.extender.callbacks.state = 4;
    for (const auto& c : cases) {
        Select(c.start, c.end);
        ASSERT_EQ(helper->SyncCompositionStart(), kQelOk);
        // The refusal is silent: the call answers success, so only the text and the selection can
        // show that nothing was done.
        EXPECT_EQ(Compose(u"xy"), kQelOk);
        EXPECT_EQ(MainText(0, 11), u"alpha\tbeta\r");
        // The user's own text must not come out selected as if it were the composed word.
        EXPECT_EQ(Selection(), std::make_pair(c.start, c.end));
        EXPECT_EQ(helper->IsComposing(), 0);
    }
}

TEST_F(DImeCompositionHelperTest, FieldBeforeTheCaretStartsTheSpanAtTheCaret) {
    // Position 5 lies between alpha and the tab, so there is ordinary text on both sides of the
    // field.
    Select(5, 5);
    VString address, display;
    ASSERT_EQ(address.SetBytes("http://a.example/", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(display.SetBytes("link", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(controller.GetModel()->InsertHyperlink(&address, &display), kQelOk);
    uint32_t fieldStart = 0, caret = 0;
    uint8_t plain = 1;
    // The caret's place is asked from the model because a field takes up more positions than its
    // shown text: its marks and instruction count too. The two assertions below make sure that the
    // field really starts at 5 and was recognised as one.
    ASSERT_EQ(controller.GetModel()->GetFieldAt(0, 5, &fieldStart, &caret, &plain), kQelOk);
    ASSERT_EQ(plain, 0);
    ASSERT_EQ(fieldStart, 5u);
    Select(caret, caret);
    uint32_t start = 99;
    ASSERT_EQ(helper->GetEditableSpan(&start, nullptr, nullptr), kQelOk);
    // The span begins at the caret and not at 0, the paragraph's start, so the field's contents
    // are not offered to the input method as editable text.
    EXPECT_EQ(start, caret);
}

TEST_F(DImeCompositionHelperTest, ClosingTheDocumentDetachesTheHelper) {
    EXPECT_EQ(helper->GetModel(), controller.GetModel());
    ASSERT_EQ(controller.Close(), kQelOk);
    // Close cuts the helper off from the model, but the reference taken in SetUp keeps the object
    // itself alive, so the calls below are still allowed.
    EXPECT_EQ(helper->GetModel(), nullptr);
    // Once detached, composing does nothing and answers success, while asking for the selection is
    // an error.
    EXPECT_EQ(Compose(u"x"), kQelOk);
    uint8_t has = 9;
    EXPECT_EQ(helper->HasSelection(&has), generalErrInvalidParameter);
    DImeCompositionHelper* none = nullptr;
    // Without a document the controller hands out no helper, and says so with its missing-pointer
    // code.
    EXPECT_EQ(controller.GetImeHelper(&none), docCtrlErrNULLPointer);
}

// Releasing the controller's reference leaves the caller's helper alive but detached; the controller then
// hands out a new helper bound to the open document.
TEST_F(DImeCompositionHelperTest, ReleasedHelperIsDetachedAndReplaced) {
    controller.ReleaseImeHelper();
    controller.ReleaseImeHelper(); // a second release has nothing to drop
    EXPECT_EQ(helper->GetModel(), nullptr);
    EXPECT_EQ(Compose(u"x"), kQelOk);
    EXPECT_EQ(MainText(0, 11), u"alpha\tbeta\r") << "a detached helper edits nothing";
    DImeCompositionHelper* fresh = nullptr;
    ASSERT_EQ(controller.GetImeHelper(&fresh), kQelOk);
    ASSERT_NE(fresh, nullptr);
    // The old helper is still held by the fixture, so its memory cannot have been used again and a
    // different address really means a new object.
    EXPECT_NE(fresh, helper);
    EXPECT_EQ(fresh->GetModel(), controller.GetModel());
    // Release answers the references left. Dropping the test's own leaves the controller's, so the
    // new helper must not be used here after this line.
    EXPECT_EQ(fresh->Release(), 1u) << "the controller keeps its own reference";
}

// The controller's editing commands over the same document: they act in the editing mode, do nothing in
// another, and an undo takes back what the last one did.
TEST_F(DImeCompositionHelperTest, EditingCommandsFollowTheMode) {
    VString name;
    ASSERT_EQ(name.SetBytes("mark", kQelUnknown, kVStringCp1252), kQelOk);
    // Each row gives a command, how many bookmarks it adds and whether it changes the first 11
    // characters. A bookmark leaves the text alone, so for that row the count is what proves the
    // command worked.
    struct Case {
        const char* what;
        QelError (*run)(DWordDocController&, VString*);
        uint32_t bookmarks; // after the command in mode 3
        bool changesText;
    } cases[] = {
        {"typing", [](DWordDocController& c, VString*) { return c.InsertParagraphMark(); }, 0, true},
        {"bookmark", [](DWordDocController& c, VString* n) { return c.InsertBookmark(n); }, 1, false},
        {"table", [](DWordDocController& c, VString*) { return c.InsertTable(2, 2); }, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Selects "ph" again for each row, as the undo of the row before may have left the
        // selection elsewhere.
        Select(2, 4);
        uint32_t before = 0;
        // The sample may have bookmarks of its own, so the checks compare with this count and not
        // with zero.
        ASSERT_EQ(controller.GetBookmarkCount(&before), kQelOk);
        world.extender.callbacks.state = 4;
        EXPECT_EQ(c.run(controller, &name), kQelOk);
        EXPECT_EQ(MainText(0, 11), u"alpha\tbeta\r");
        uint32_t count = 99;
        ASSERT_EQ(controller.GetBookmarkCount(&count), kQelOk);
        EXPECT_EQ(count, before);
        // The paragraph typed in SetUp could be undone at this point, so its survival shows that
        // the undo was refused and not that there was nothing to take back.
        EXPECT_EQ(controller.Undo(), kQelOk) << "no undo outside the editing mode";
        EXPECT_EQ(MainText(0, 11), u"alpha\tbeta\r");

        // The same command with the same selection now acts, so the mode alone accounts for the
        // difference.
        world.extender.callbacks.state = 3;
        ASSERT_EQ(c.run(controller, &name), kQelOk);
        ASSERT_EQ(controller.GetBookmarkCount(&count), kQelOk);
        EXPECT_EQ(count, before + c.bookmarks);
        EXPECT_EQ(MainText(0, 11) != u"alpha\tbeta\r", c.changesText);
        ASSERT_EQ(controller.Undo(), kQelOk);
        EXPECT_EQ(MainText(0, 11), u"alpha\tbeta\r");
        ASSERT_EQ(controller.GetBookmarkCount(&count), kQelOk);
        EXPECT_EQ(count, before);
        // Redo must bring the command's effect back; the undo after it clears the way for the next
        // row, which expects the original paragraph.
        ASSERT_EQ(controller.Redo(), kQelOk);
        EXPECT_EQ(MainText(0, 11) != u"alpha\tbeta\r", c.changesText);
        ASSERT_EQ(controller.Undo(), kQelOk);
        uint8_t has = 0;
        ASSERT_EQ(controller.HasDocument(&has), kQelOk);
        // The document is still open, so none of the calls led the controller to drop it.
        EXPECT_EQ(has, 1);
    }
}

TEST(DWordDocControllerCommands, WithoutModelAnswerMissingModel) {
    RecordingViewFactory factory;
    // The controller is neither attached nor given a file, so there is no model behind any of
    // these calls.
    DWordDocController controller(&factory);
    VString text;
    uint8_t flag = 0;
    uint32_t count = 0;
    // The calls run in the order written, since a braced list is evaluated from left to right. The
    // index printed on a failure therefore names the call: 0 is Undo, 12 is Paste.
    QelError answers[] = {
        controller.Undo(),
        controller.Redo(),
        controller.InsertText(&text),
        controller.InsertParagraphMark(),
        controller.InsertTable(1, 1),
        controller.DeleteTable(),
        controller.InsertBookmark(&text),
        controller.DeleteBookmark(0),
        controller.InsertHyperlink(&text, &text),
        controller.RemoveHyperlink(),
        controller.CutSelection(nullptr),
        controller.CopySelection(nullptr),
        controller.Paste(nullptr),
        controller.EndFind(),
        controller.IsCommandEnabled(0, &flag),
        controller.GetBookmarkCount(&count),
    };
    for (size_t i = 0; i < sizeof(answers) / sizeof(answers[0]); ++i)
        EXPECT_EQ(answers[i], docCtrlErrNULLPointer) << i;
}

} // namespace

}  // namespace scribon
