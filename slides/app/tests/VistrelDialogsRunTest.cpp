// Vistrel's clipboard, find and replace dialog and slide order dialog as the user reaches them: the program
// started under the headless display with its own device folder, driven by an input script; its window
// dumps, its exchange file, the device's clipboard (this test is the other program on it) and the saved
// presentation read back.
#include "slides/app/tests/VistrelRunSupport.h"

#include "wince/Clipboard.h"
#include "wince/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vistrel_dialogs_run_test {

namespace {

// Positions in the Menu pop-up and its sub-menus (separators and the removed selection item not counted).
constexpr int kFile = 0, kEdit = 1, kSlide = 3;
constexpr int kSave = 2, kCopy = 3, kPaste = 4, kFindReplace = 5, kSlideOrder = 3;

// The outline of SampleShow.ppt at 240x320 above the toolbar: the first slide's subtitle "Subtitle of the
// first slide", an empty paragraph and "This bit is in italic green" (lines at y 84, 106, 168 and 190); the
// second slide's body starts with "It has bullet points on it" (a line at y 240).
const std::string kToOutline = "key softkey1\nwait 300\nkey softkey1\nwait 300\n";
const std::string kSelectSubtitleParagraphs = "drag 28 84 100 168\nwait 300\n";
const std::string kSelectBodyStart = "drag 36 240 200 262\nwait 300\n";
const std::string kSelectWordHas = "tap 60 240\ntap 60 240\nwait 300\n";
const std::string kCaretInBody = "tap 37 240\nwait 300\n";

// The slide order dialog's list at 240x320: the dialog's client area starts at y 54 and the list at x 5;
// rows are 13 pixels high, so row r (from 0) has its middle at y 60 + 13 r.
int RowY(int row) {
    return 60 + 13 * row;
}
std::string Drag(int fromRow, int toX, int toY) {
    return "drag 55 " + std::to_string(RowY(fromRow)) + " " + std::to_string(toX) + " " + std::to_string(toY) +
           "\nwait 300\n";
}
// The dialog's own menu: 0 move up, 1 move down, 2 cancel.
std::string DialogMenu(int position) {
    std::string keys = "key softkey2\nwait 200\n";
    for (int i = 0; i < position; ++i)
        keys += "key down\n";
    return keys + "key enter\nwait 300\n";
}

void PutOnClipboard(UINT format, const void* bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size);
    memcpy(LocalLock(block), bytes, size);
    LocalUnlock(block);
    SetClipboardData(format, block);
    CloseClipboard();
}

// As another program leaves it: no closing zero.
void PutText(const std::u16string& text) {
    PutOnClipboard(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t));
}

std::u16string ClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto* p = static_cast<const char16_t*>(LocalLock(data));
        const size_t units = LocalSize(data) / sizeof(char16_t);
        for (size_t i = 0; i < units && p[i]; ++i)
            text.push_back(p[i]);
        LocalUnlock(data);
    }
    CloseClipboard();
    return text;
}

std::u16string WithoutFeeds(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text)
        if (c != u'\n')
            out.push_back(c);
    return out;
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// The rows of the slide order list in a dump: their texts, in order.
std::vector<std::string> ListRows(const std::string& dump) {
    std::vector<std::string> rows;
    std::istringstream in(dump);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ListBox id=1684") != std::string::npos) {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        if (line.rfind("    item ", 0) != 0)
            break;
        const size_t open = line.find('"'), close = line.rfind('"');
        rows.push_back(line.substr(open + 1, close - open - 1));
    }
    return rows;
}

// "n. title" -> title.
std::string TitleOf(const std::string& row) {
    const size_t at = row.find(". ");
    return at == std::string::npos ? row : row.substr(at + 2);
}

// The Go To labels' titles ("n. title" with its check mark cut off).
std::vector<std::string> Titles(const std::vector<std::string>& labels) {
    std::vector<std::string> titles;
    for (const std::string& label : labels) {
        const size_t close = label.rfind('"');
        titles.push_back(TitleOf(label.substr(1, close - 1)));
    }
    return titles;
}

// The edit field's text in a dump.
std::string FieldText(const std::string& dump, int id) {
    const std::string key = "Edit id=" + std::to_string(id) + " text=\"";
    const size_t at = dump.find(key);
    if (at == std::string::npos)
        return "<none>";
    const size_t from = at + key.size();
    return dump.substr(from, dump.find('"', from) - from);
}

// A program's output, run without a shell.
class VistrelDialogsRunTest : public VistrelProcessTest {
protected:
    // The slide order dialog's menu bar in a dump: its soft keys and its menu.
    std::vector<std::string> DialogMenuBar(const std::string& dump) const {
        std::vector<std::string> lines;
        std::istringstream in(Dump(dump));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("menubar parent=Dialog\"Slide Order\"") != std::string::npos) {
                inside = true;
                continue;
            }
            if (!inside)
                continue;
            if (line.rfind("  ", 0) != 0)
                break;
            lines.push_back(line.substr(2));
        }
        return lines;
    }
    std::u16string ExchangeFile() const {
        std::string bytes;
        ReadHostFile(device_.Root() + "/Application Data/Vistrel/QELClipboard.tmp", bytes);
        std::u16string text(bytes.size() / 2, 0);
        memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    // The next start opens the file as it is on disk: no earlier work is offered back.
    void ForgetDocument() {
        SetVistrelDword(u"CurrentId", 0);
        SetVistrelDword(u"CurrentChecksum", 0);
    }
    // The slide ids of a saved .ppt in list order, read by pptdump.
    std::vector<std::string> SavedSlideIds(const std::string& hostPath) {
        WriteHostFile(Path("list.edit"), "slide list\n");
        const std::string out = VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--edit", Path("list.edit"), hostPath});
        std::vector<std::string> ids;
        const size_t at = out.find("\nslides ");
        if (at == std::string::npos)
            return ids;
        std::istringstream line(out.substr(at + 8, out.find('\n', at + 1) - at - 8));
        for (std::string word; line >> word;) {
            const size_t colon = word.find(':');
            if (colon != std::string::npos && colon > 0 && std::isdigit(static_cast<unsigned char>(word[0])))
                ids.push_back(word.substr(0, colon));
        }
        return ids;
    }
};

} // namespace

// The slide order dialog on a twelve-slide deck: the first row selected greys "Move Up" only; a drag released
// outside the list, two moves and then Cancel leave the presentation as it was (nothing to restore, the file
// untouched); dragging the fifth row onto the second and confirming gives 0, 4, 1, 2, 3, 5, ..., with the
// rows keeping their numbers; saved, the file holds that order.
TEST_F(VistrelDialogsRunTest, TheSlideOrderDialogChangesOnlyAConfirmedOrder) {
    const std::string deck = CopyCorpus("ole2/ppt/PictureTypeZero.ppt", "order.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    const std::vector<std::string> ids = SavedSlideIds(HostOf(deck));
    ASSERT_EQ(ids.size(), 12u);

    const std::string cancelled = "wait 1500\n" + VistrelMenuKeys({kSlide, kSlideOrder}) + "dump @/start.dump\n" +
                                  "key softkey2\nwait 200\ndump @/menu.dump\nkey escape\nwait 100\n" +
                                  Drag(4, 2, RowY(1)) + "dump @/outside.dump\n" + DialogMenu(1) + DialogMenu(1) +
                                  "dump @/moved.dump\n" + DialogMenu(2) + VistrelMenuDump("cancelled.dump") +
                                  "quit\n";
    ASSERT_EQ(Run("cancelled", cancelled, {HostOf(deck)}), 0) << Errors("cancelled");
    const std::string start = Dump("start.dump");
    // The drags below aim at rows by this geometry.
    ASSERT_NE(start.find("Dialog text=\"Slide Order\" style="), std::string::npos) << start;
    ASSERT_NE(start.find("rect=0,26,240,294"), std::string::npos) << start;
    ASSERT_NE(start.find("ListBox id=1684 text=\"\" style=0x50010101 rect=5,0,238,240"), std::string::npos) << start;
    ASSERT_NE(start.find("itemheight=13"), std::string::npos) << start;
    const std::vector<std::string> rows = ListRows(start);
    ASSERT_EQ(rows.size(), 12u) << start;
    std::vector<std::string> titles;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].substr(0, std::to_string(i + 1).size() + 2), std::to_string(i + 1) + ". ") << rows[i];
        titles.push_back(TitleOf(rows[i]));
    }
    const std::vector<std::string> menu = DialogMenuBar("menu.dump");
    ASSERT_FALSE(menu.empty()) << Dump("menu.dump");
    EXPECT_TRUE(Grey(menu, "142")) << Dump("menu.dump");
    EXPECT_FALSE(Grey(menu, "143")) << Dump("menu.dump");
    EXPECT_EQ(ListRows(Dump("outside.dump")), rows) << "a release outside the list moves nothing";
    // The pen put the selection on the fifth row; two moves down carry that slide to the seventh.
    std::vector<std::string> moved = rows;
    const std::vector<size_t> movedOrder{0, 1, 2, 3, 5, 6, 4, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < movedOrder.size(); ++i)
        moved[i] = std::to_string(i + 1) + ". " + titles[movedOrder[i]];
    EXPECT_EQ(ListRows(Dump("moved.dump")), moved);
    EXPECT_EQ(Titles(SlideList("cancelled.dump")), titles) << Dump("cancelled.dump");
    EXPECT_EQ(VistrelDword(u"CurrentId"), 0) << "the cancelled dialog left changes to restore";
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    std::string after;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), after));
    EXPECT_TRUE(after == original);

    const std::string confirmed = "wait 1500\n" + VistrelMenuKeys({kSlide, kSlideOrder}) + Drag(4, 55, RowY(1)) +
                                  "dump @/dragged.dump\nkey softkey1\nwait 500\n" +
                                  VistrelMenuDump("confirmed.dump") + VistrelMenuKeys({kFile, kSave}) + "quit\n";
    ForgetDocument();
    ASSERT_EQ(Run("confirmed", confirmed, {HostOf(deck)}), 0) << Errors("confirmed");
    const std::vector<size_t> order{0, 4, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11};
    std::vector<std::string> dragged, newTitles, newIds;
    for (size_t i = 0; i < order.size(); ++i) {
        dragged.push_back(std::to_string(i + 1) + ". " + titles[order[i]]);
        newTitles.push_back(titles[order[i]]);
        newIds.push_back(ids[order[i]]);
    }
    EXPECT_EQ(ListRows(Dump("dragged.dump")), dragged) << Dump("dragged.dump");
    EXPECT_EQ(Titles(SlideList("confirmed.dump")), newTitles) << Dump("confirmed.dump");
    EXPECT_EQ(SavedSlideIds(HostOf(deck)), newIds);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// Find with an empty find text beeps and keeps the dialog open with its fields as they were; a find text
// and a replacement then "Replace All" replaces the one match, says so, and the saved file holds the new
// text.
TEST_F(VistrelDialogsRunTest, TheFindDialogBeepsWhenEmptyAndReplacesAllWithTheCountShown) {
    const std::string deck = CopyCorpus("ole2/ppt/SampleShow.ppt", "find.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    const std::string script = "wait 1500\n" + VistrelMenuKeys({kEdit, kFindReplace}) + "dump @/empty.dump\n" +
                               "key softkey1\nwait 200\ndump @/beeped.dump\n" +
                               "text \"bullet\"\nkey tab\ntext \"dotted\"\n" + DialogMenu(1) + "wait 300\n" +
                               "dump @/count.dump\nkey enter\nwait 300\n" + VistrelMenuKeys({kFile, kSave}) +
                               "quit\n";
    ASSERT_EQ(Run("find", script, {HostOf(deck)}), 0) << Errors("find");
    const std::string empty = Dump("empty.dump");
    ASSERT_NE(empty.find("Dialog text=\"Find\""), std::string::npos) << empty;
    EXPECT_EQ(empty.find("beeps count="), std::string::npos) << empty;
    EXPECT_EQ(FieldText(empty, 1741), "");
    const std::string beeped = Dump("beeped.dump");
    EXPECT_NE(beeped.find("Dialog text=\"Find\""), std::string::npos) << "the dialog stays open\n" << beeped;
    EXPECT_NE(beeped.find("beeps count=1\n"), std::string::npos) << beeped;
    EXPECT_EQ(FieldText(beeped, 1741), "");
    const std::string count = Dump("count.dump");
    EXPECT_EQ(count.find("Dialog text=\"Find\""), std::string::npos) << count;
    EXPECT_NE(count.find("\"Vistrel replaced 1 matches.\""), std::string::npos) << count;
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    const std::string texts = VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--slides", HostOf(deck)});
    EXPECT_NE(texts.find("\"It has dotted points on it\\r"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("bullet points"), std::string::npos) << texts;
}

// The find bar in the outline of SampleShow.ppt: a find text and a replacement from the dialog; the first
// match is replaced from the find bar, then every other one with the count shown; saved, the file holds the
// replacement wherever the word was (slides and notes) and the word nowhere.
TEST_F(VistrelDialogsRunTest, FindReplaceAndReplaceAllFromTheFindBarAreSaved) {
    const std::string deck = CopyCorpus("ole2/ppt/SampleShow.ppt", "bar.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    auto texts = [](const std::string& dump) {
        std::string lines;
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("text ", 0) == 0 || line.rfind("notes ", 0) == 0)
                lines += line + "\n";
        return lines;
    };
    auto count = [](const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++n;
        return n;
    };
    const size_t before = count(texts(VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--slides", HostOf(deck)})), "slide");
    ASSERT_GE(before, 3u);
    // The find bar's menu: 0 replace, 1 replace all.
    const std::string script = "wait 1500\n" + kToOutline + VistrelMenuKeys({kEdit, kFindReplace}) +
                               "text \"slide\"\nkey tab\ntext \"page\"\nkey softkey1\nwait 500\n" +
                               "dump @/found.dump\n" + DialogMenu(0) + "dump @/replaced.dump\n" + DialogMenu(1) +
                               "dump @/all.dump\nkey enter\nwait 300\ndump @/back.dump\n" +
                               VistrelMenuKeys({kFile, kSave}) + "quit\n";
    ASSERT_EQ(Run("bar", script, {HostOf(deck)}), 0) << Errors("bar");
    EXPECT_TRUE(Has(MenuBar("found.dump"), "softkey 1 id=45205")) << Dump("found.dump");
    EXPECT_TRUE(Has(MenuBar("replaced.dump"), "softkey 1 id=45205")) << Dump("replaced.dump");
    const std::string all = Dump("all.dump");
    const size_t at = all.find("\"Vistrel replaced ");
    ASSERT_NE(at, std::string::npos) << all;
    const size_t replaced = size_t(std::atoi(all.c_str() + at + 18));
    EXPECT_EQ(replaced, before - 1) << all;
    EXPECT_TRUE(Has(MenuBar("back.dump"), "softkey 1 id=45252")) << "the normal bar is back\n" << Dump("back.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    const std::string saved = texts(VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--slides", HostOf(deck)}));
    EXPECT_EQ(count(saved, "slide"), 0u) << saved;
    EXPECT_EQ(count(saved, "page"), before) << saved;
}

// The clipboard between Vistrel and another program (this test):
// 1. Vistrel copies paragraphs: the clipboard has CR LF between them, the exchange file CR alone.
// 2. The same text from another program (no closing zero): pasting leaves the exchange file as the model
//    wrote it.
// 3. Another program's CR LF text is pasted: the exchange file (what the model reads) has CR alone.
// 4. Find with a selected word takes that word; with the clipboard out of reach the find text is empty.
TEST_F(VistrelDialogsRunTest, TheClipboardsFourCasesAcrossPrograms) {
    const std::string deck = CopyCorpus("ole2/ppt/SampleShow.ppt", "clip.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("copy", "wait 1500\n" + kToOutline + kSelectSubtitleParagraphs + VistrelMenuKeys({kEdit, kCopy}) +
                              "quit\n",
                  {HostOf(deck)}),
              0)
        << Errors("copy");
    const std::u16string file = ExchangeFile();
    const std::u16string copied = ClipboardText();
    ASSERT_EQ(Narrow(file.substr(0, 30)), "Subtitle of the first slide\r\rT") << Narrow(file);
    EXPECT_EQ(std::count(file.begin(), file.end(), u'\r'), 2) << Narrow(file);
    EXPECT_EQ(file.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(Narrow(copied.substr(0, 32)), "Subtitle of the first slide\r\n\r\nT") << Narrow(copied);
    EXPECT_EQ(WithoutFeeds(copied), file);

    PutText(copied);
    ForgetDocument();
    ASSERT_EQ(Run("same", "wait 1500\n" + kToOutline + kCaretInBody + VistrelMenuKeys({kEdit, kPaste}) + "quit\n",
                  {HostOf(deck)}),
              0)
        << Errors("same");
    EXPECT_EQ(ExchangeFile(), file);

    PutText(u"one\r\ntwo");
    ForgetDocument();
    ASSERT_EQ(Run("other",
                  "wait 1500\n" + kToOutline + kCaretInBody + VistrelMenuKeys({kEdit, kPaste}) +
                      kSelectBodyStart + VistrelMenuKeys({kEdit, kCopy}) + "quit\n",
                  {HostOf(deck)}),
              0)
        << Errors("other");
    // The paste went in as two paragraphs: copying the body's start afterwards finds CR alone between them.
    const std::u16string pasted = ExchangeFile();
    EXPECT_EQ(pasted.find(u'\n'), std::u16string::npos) << Narrow(pasted);
    EXPECT_NE(Narrow(pasted).find("one\rtwo"), std::string::npos) << Narrow(pasted);

    ForgetDocument();
    // A search with a replacement first (ended from the find bar's menu: 0 replace, 1 replace all, 2 end),
    // then a double tap on "has" and the dialog again.
    const std::string firstSearch = VistrelMenuKeys({kEdit, kFindReplace}) +
                                    "text \"first\"\nkey tab\ntext \"1st\"\nkey softkey1\nwait 500\n" +
                                    "dump @/bar.dump\n" + DialogMenu(2);
    ASSERT_EQ(Run("word", "wait 1500\n" + kToOutline + firstSearch + kSelectWordHas +
                              VistrelMenuKeys({kEdit, kFindReplace}) + "dump @/word.dump\n" + DialogMenu(2) +
                              "quit\n",
                  {HostOf(deck)}),
              0)
        << Errors("word");
    EXPECT_TRUE(Has(MenuBar("bar.dump"), "softkey 1 id=45205")) << Dump("bar.dump");
    // A double tap selects the word with its trailing space; the replacement is emptied.
    EXPECT_EQ(FieldText(Dump("word.dump"), 1741), "has ") << Dump("word.dump");
    EXPECT_EQ(FieldText(Dump("word.dump"), 1742), "") << Dump("word.dump");

    // This program holds the clipboard for the whole run: Vistrel can neither put the word there nor read
    // it back.
    ForgetDocument();
    ASSERT_TRUE(OpenClipboard(nullptr));
    const int held = Run("held", "wait 1500\n" + kToOutline + kSelectWordHas +
                                     VistrelMenuKeys({kEdit, kFindReplace}) + "dump @/held.dump\n" +
                                     "key softkey2\nwait 200\nkey down\nkey down\nkey enter\nwait 300\nquit\n",
                         {HostOf(deck)});
    CloseClipboard();
    ASSERT_EQ(held, 0) << Errors("held");
    EXPECT_EQ(FieldText(Dump("held.dump"), 1741), "") << Dump("held.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

}  // namespace vistrel_dialogs_run_test

}  // namespace vistrel
