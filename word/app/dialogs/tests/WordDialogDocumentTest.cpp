// The dialogs over the real controller and real documents: copies of a .doc and a .docx from the
// corpus get a character format, a paragraph format, a numbered list, a bookmark, a hyperlink and a
// 3 x 2 table through the dialogs, are saved, and report the same formats when reopened. With
// TESSARY_DIALOG_OUTPUT set to a folder the saved copies are left there for the peer readers' script.
#include "word/app/dialogs/DBookmarkDialogs.h"
#include "word/app/dialogs/DBulletsPropertySheet.h"
#include "word/app/dialogs/DFontPropertySheet.h"
#include "word/app/dialogs/DInsertTableDialog.h"
#include "word/app/dialogs/DParagraphPropertySheet.h"
#include "word/app/dialogs/DWordCountDialog.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/app/dialogs/tests/WordDialogTestSupport.h"

#include "word/app/controller/tests/ControllerViewWorld.h"
#include "word/model/formats/CharFormatPosition.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"

#include <cstring>
#include <filesystem>

namespace scribon {

namespace {

// A document in a real controller is edited through one dialog after another, saved, closed and
// loaded again. EditAndSave holds that sequence, Drive runs a dialog while a timer plays its
// scripted steps, and Report reads the formats back through the controller. Report is called
// before saving and after reopening, and both readings must meet the same expectations. The
// selection is the state that ties the steps together: the dialogs act on whatever Select or the
// last insertion left selected, so the order of the edits matters.
QelError Select(DWordDocController& c, uint32_t from, uint32_t to) {
    const CpRange r{from, to};
    return c.GetModel()->GetSelectionChanger()->SetSelection(0, 1, &r, 2, kQelUnknown, kQelUnknown);
}

uint32_t MainEnd(DWordDocController& c) {
    uint32_t start = 0, end = 0;
    EXPECT_EQ(c.GetModel()->GetStoryRange(0, &start, &end), kQelOk);
    return end;
}

// What the controller reports of the selection's formats, lists and bookmarks.
struct Reported {
    // The defaults are all zero or false and the test expects none of those values, so a format
    // that was never applied or read cannot pass.
    uint8_t bold = 0, doubleStrike = 0;
    bool subscript = false;
    uint32_t size = 0, alignment = 0, spaceBefore = 0;
    int32_t color = 0;
    int32_t leftIndent = 0;
    uint8_t inList = 0;
    std::vector<std::string> bookmarks;
};

// The formats at the start of the first paragraph, the list of the second, the bookmarks.
Reported Report(DWordDocController& c) {
    Reported r;
    uint32_t start = 0, second = 0;
    // The end of the first paragraph is also the start of the second, which is where the list is
    // looked for.
    EXPECT_EQ(c.GetModel()->GetParagraphBounds(0, 0, &start, &second), kQelOk);
    // Reading moves the selection, here and again below, so a caller must not count on its own
    // selection afterwards. Characters 0 to 3 lie inside the 0 to 5 that EditAndSave formats.
    EXPECT_EQ(Select(c, 0, 3), kQelOk);
    DCharFormat chars;
    EXPECT_EQ(c.GetCharacterFormat(&chars), kQelOk);
    r.bold = chars.bold;
    r.doubleStrike = chars.doubleStrike;
    r.subscript = CharFormatIsSubscript(&chars);
    r.size = chars.size;
    r.color = chars.color;
    DParaFormat para;
    EXPECT_EQ(c.GetParagraphFormat(&para), kQelOk);
    r.alignment = para.alignment;
    r.spaceBefore = para.spaceBefore;
    r.leftIndent = para.leftIndent;
    EXPECT_EQ(Select(c, second, second + 1), kQelOk);
    IListFormat* list = nullptr;
    EXPECT_EQ(c.GetListFormat(&list, nullptr, &r.inList), kQelOk);
    // The list format comes with a reference that has to be given back. Only the inList answer
    // matters here, and the pointer may stay null when there is no list.
    if (list)
        list->Release();
    uint32_t count = 0;
    EXPECT_EQ(c.GetBookmarkCount(&count), kQelOk);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t flags = 0;
        // A name that cannot be read or converted is left out without a failure of its own; it
        // shows up later when the search for the bookmark finds nothing. The byte length is taken
        // after the conversion, so it fits the narrow text.
        if (c.GetBookmarkName(i, &name, &flags) == kQelOk && name.ConvertTo(kVStringCp1252) == kQelOk)
            r.bookmarks.emplace_back(name.GetNarrowText() ? name.GetNarrowText() : "", name.GetByteLength());
    }
    return r;
}

// Drive serves sheets and plain dialogs alike, because the caller's start function hides how each
// one is run and only has to fill in the result.
class WordDialogDocumentTest : public ShellDialogTest {
protected:
    // Runs a dialog or sheet with the driver's steps.
    template <typename Start> INT_PTR Drive(std::vector<ShellDialogStep> steps, Start start) {
        INT_PTR result = -1;
        // The timer must be running before start is called, since start does not return until the
        // dialog has closed.
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        EXPECT_EQ(start(&result), kQelOk);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        return result;
    }
    static ShellDialogStep PickText(int id, std::u16string text) {
        return ShellDo([id, text](HWND sheet) {
            HWND page = WordPage(sheet);
            HWND list = GetDlgItem(page, id);
            WCHAR cls[16] = {};
            GetClassNameW(list, cls, 16);
            // Combo boxes and list boxes use different message numbers for the same search and
            // selection, so the window class decides which set is sent.
            const bool combo = std::u16string(cls) == u"ComboBox";
            LRESULT at = SendMessageW(list, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT,
                                      static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
            // The search from -1 covers the whole list. If the text is missing, the answer is -1
            // as well, and setting that clears the selection instead of picking a wrong entry.
            SendMessageW(list, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(at), 0);
            // Setting the selection by message notifies nobody, so the page is told by hand. The
            // code 1 is both CBN_SELCHANGE and LBN_SELCHANGE, so it suits either control.
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, 1), reinterpret_cast<LPARAM>(list));
        });
    }
    static ShellDialogStep Tick(int id) {
        return ShellDo([id](HWND sheet) {
            HWND page = WordPage(sheet);
            // CheckDlgButton only changes the box's look; the click notification after it is what
            // lets the page react.
            CheckDlgButton(page, id, BST_CHECKED);
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
        });
    }

    // A failed ASSERT or a skip returns from this function only, not from the test that called it.
    // That is enough as long as the tests do nothing after the call.
    void EditAndSave(const std::string& corpus, const std::string& name) {
        ControllerViewWorld world;
        ASSERT_EQ(world.attachError, kQelOk);
        if (!world.Place(corpus, name))
            GTEST_SKIP() << "no corpus";
        ASSERT_EQ(world.Load(name), kQelOk);
        DWordDocController& c = world.controller;
        // The dialog controller is given the address of the world's controller, so it must not be
        // used beyond the life of world.
        DWordDialogController dialogs(&c);
        ASSERT_EQ(Select(c, 0, 5), kQelOk);

        // One error word serves the dialogs in turn. It starts at a value other than kQelOk, so
        // the first check proves that the font sheet wrote it.
        QelError error = 0x12345678;
        auto* font = new DFontPropertySheet;
        // Black text takes the next colour of the picker's palette.
        ShellDialogStep nextColour{ShellDialogStep::OnBox, [](HWND) {
                                       // This step is played in the colour picker, not on the font
                                       // page: Right moves one colour on and F1 accepts it.
                                       ShellPressKey(VK_RIGHT);
                                       ShellPressKey(VK_F1);
                                   }};
        // The command that opens the picker is posted, not sent. A sent message would not return
        // until the picker had closed, and the step that works the picker could not get its turn.
        INT_PTR result =
            Drive({Tick(1003), PickText(1689, u"14"), WordGoToPage(1),
                   ShellDo([](HWND sheet) { PostMessageW(WordPage(sheet), WM_COMMAND, 1015, 0); }),
                   nextColour, WordGoToPage(2), Tick(1006), Tick(1008), WordPageCommand(kWordCommandOk)},
                  [&](INT_PTR* r) { return font->Run(&dialogs, owner_, mui_, &error, r); });
        font->FreeDescriptor();
        delete font;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(error, kQelOk) << name;

        // The list goes onto a new second paragraph, the other formats stay on the first.
        uint32_t firstStart = 0, firstEnd = 0;
        ASSERT_EQ(c.GetModel()->GetParagraphBounds(0, 0, &firstStart, &firstEnd), kQelOk);
        // The paragraph's end counts its mark, so firstEnd - 1 is the caret position just ahead of
        // it. The mark inserted there ends the first paragraph, and the old mark closes the new
        // one.
        ASSERT_EQ(Select(c, firstEnd - 1, firstEnd - 1), kQelOk);
        VString listed;
        ASSERT_EQ(listed.SetBytes("Listed", 6, kVStringCp1252), kQelOk);
        ASSERT_EQ(c.InsertParagraphMark(), kQelOk);
        ASSERT_EQ(c.InsertText(&listed), kQelOk);
        auto* bullets = new DBulletsPropertySheet;
        // No selection is made in between, so the list goes to the paragraph where the insertion
        // left the caret. Cell 1 of this row is the first numbered preset, as cell 0 is None.
        result = Drive({WordGoToPage(1), ShellDo([](HWND sheet) {
                            HWND page = WordPage(sheet);
                            HWND row = GetDlgItem(page, 45348);
                            SendMessageW(row, LB_SETCURSEL, 1, 0);
                            SendMessageW(page, WM_COMMAND, MAKEWPARAM(45348, LBN_SELCHANGE),
                                         reinterpret_cast<LPARAM>(row));
                        }),
                        WordPageCommand(kWordCommandOk)},
                       [&](INT_PTR* r) { return bullets->Run(&dialogs, owner_, mui_, &error, r); });
        delete bullets;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(error, kQelOk) << name;

        // The caret is still in the list paragraph; without this step the paragraph sheet would
        // format that one and not the first.
        ASSERT_EQ(Select(c, 0, 5), kQelOk);
        auto* para = new DParagraphPropertySheet;
        result = Drive({PickText(1693, u"Centered"), WordGoToPage(1), PickText(1694, u"0.5\""),
                        WordGoToPage(2), PickText(1702, u"12 Pt"), WordPageCommand(kWordCommandOk)},
                       [&](INT_PTR* r) { return para->Run(&dialogs, owner_, mui_, &error, r); });
        para->FreeDescriptor();
        delete para;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(error, kQelOk) << name;

        VString bookmarkName;
        {
            DBookmarkNameDialog names;
            // No insert call follows this dialog, unlike the hyperlink below: the bookmark that
            // Report looks for is made while the dialog runs, on the selection still in force.
            ASSERT_EQ(names.Init(&dialogs, mui_, &error, 1, &bookmarkName), kQelOk);
            result = Drive({ShellType(u"Chapter1"), WordCommand(kWordCommandOk)},
                           [&](INT_PTR* r) { return names.Run(owner_, r); });
            EXPECT_EQ(result, 1);
            EXPECT_EQ(error, kQelOk) << name;
        }

        // The link goes over the second paragraph's word, away from the formatted text.
        uint32_t secondStart = 0, secondEnd = 0;
        // The insertion has moved the paragraph bounds, so the values read earlier no longer hold
        // and both paragraphs are measured again.
        ASSERT_EQ(c.GetModel()->GetParagraphBounds(0, 0, &firstStart, &secondStart), kQelOk);
        ASSERT_EQ(c.GetModel()->GetParagraphBounds(0, secondStart, &secondStart, &secondEnd), kQelOk);
        // Six is the length of "Listed", so the paragraph mark stays outside the link.
        ASSERT_EQ(Select(c, secondStart, secondStart + 6), kQelOk);
        VString address, display;
        uint32_t flags = 0;
        // The strings are filled from the selection, changed by the dialog, and only put into the
        // document by the InsertHyperlink call further down.
        ASSERT_EQ(c.GetHyperlink(&address, &display, &flags), kQelOk);
        {
            DHyperlinkDialog link;
            ASSERT_EQ(link.Init(&dialogs, mui_, &error, &address, &display, &flags), kQelOk);
            result = Drive({ShellDo([](HWND d) { SetDlgItemTextW(d, 1139, u"http://example.org/dialogs"); }),
                            WordCommand(kWordCommandOk)},
                           [&](INT_PTR* r) { return link.Run(owner_, r); });
            EXPECT_EQ(result, 1);
        }
        EXPECT_EQ(c.InsertHyperlink(&address, &display), kQelOk) << name;

        // The end is read after the link has gone in, because that edit can move it. One position
        // before it is the caret ahead of the story's last mark, which keeps the table clear of
        // the two paragraphs Report reads.
        const uint32_t end = MainEnd(c);
        ASSERT_EQ(Select(c, end - 1, end - 1), kQelOk);
        {
            DInsertTableDialog table;
            ASSERT_EQ(table.Init(&dialogs, mui_, nullptr, &error), kQelOk);
            // Control 1130 takes the columns and 1132 the rows.
            result = Drive({ShellDo([](HWND d) {
                                SetDlgItemTextW(d, 1130, u"3");
                                SetDlgItemTextW(d, 1132, u"2");
                            }),
                            WordCommand(kWordCommandOk)},
                           [&](INT_PTR* r) { return table.Run(owner_, r); });
            EXPECT_EQ(result, 1);
            EXPECT_EQ(error, kQelOk) << name;
        }
        // The count is copied out by a step while the dialog is up, because its controls no longer
        // exist when Drive returns.
        std::string words;
        {
            DWordCountDialog count;
            ASSERT_EQ(count.Init(&dialogs, mui_, &error), kQelOk);
            result = Drive(
                {ShellDo([&](HWND d) { words = WordControlText(d, 1131); }), WordCommand(kWordCommandOk)},
                [&](INT_PTR* r) { return count.Run(owner_, r); });
            EXPECT_EQ(result, 1);
            EXPECT_EQ(error, kQelOk);
            EXPECT_NE(words, "0") << name;
        }

        // This first reading tells a dialog that failed to apply a format from a format that was
        // lost in the file.
        Reported before = Report(c);
        DocumentId id{};
        ASSERT_EQ(c.Save(&id), kQelOk) << name;
        // Closing and loading again makes the second reading come from the saved file and not from
        // the model in memory.
        ASSERT_EQ(c.Close(), kQelOk);
        ASSERT_EQ(world.Load(name), kQelOk);
        Reported after = Report(c);
        for (const Reported* r : {&before, &after}) {
            const char* when = r == &before ? " before saving" : " reopened";
            EXPECT_EQ(r->bold, 1) << name << when;
            // The size is held in half points: the 14 picked in the font sheet reads back as 28.
            EXPECT_EQ(r->size, 28u) << name << when;
            EXPECT_EQ(r->color, 0x993300) << name << when;
            EXPECT_TRUE(r->subscript) << name << when;
            EXPECT_EQ(r->doubleStrike, 1) << name << when;
            EXPECT_EQ(r->alignment, 1u) << name << when;
            // Indents and spacing are held in twentieths of a point: 0.5 inch is 36 points or 720,
            // and the 12 points of space before read as 240.
            EXPECT_EQ(r->leftIndent, 720) << name << when;
            EXPECT_EQ(r->spaceBefore, 240u) << name << when;
            EXPECT_EQ(r->inList, 1) << name << when;
            EXPECT_NE(std::find(r->bookmarks.begin(), r->bookmarks.end(), "Chapter1"), r->bookmarks.end())
                << name << when;
        }
        // EXPECT failures do not stop the function, so the copy is also left behind when a format
        // did not match. Overwriting lets the same folder be used for repeated runs.
        if (const char* out = getenv("TESSARY_DIALOG_OUTPUT")) {
            std::filesystem::create_directories(out);
            std::filesystem::copy_file(world.HostPath(name), std::string(out) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
};

// The first argument finds the document in the corpus, the second is the name the working copy is
// loaded and reported under.
TEST_F(WordDialogDocumentTest, ADocFileKeepsWhatTheDialogsApplied) {
    EditAndSave("ole2/doc/simple.doc", "simple.doc");
}

TEST_F(WordDialogDocumentTest, ADocxFileKeepsWhatTheDialogsApplied) {
    EditAndSave("ooxml/docx/SampleDoc.docx", "SampleDoc.docx");
}

} // namespace

}  // namespace scribon
