// Scribon's remaining commands as the user reaches them: the note panes of the View menu, the document's
// properties, the hyperlink dialog, the context menu of a tap and hold and sending by mail.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <dirent.h>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace scribon_panes_test {

namespace {

constexpr int kFile = 0, kEdit = 1, kZoom = 2, kView = 3, kInsert = 4, kFormat = 5, kTable = 6, kGoTo = 7;
constexpr int kSave = 2, kCopy = 3, kPaste = 4, kEnd = 1;
constexpr int kProperties = 4, kSend = 5, kSendZip = 6;
constexpr int kFootnotes = 3, kClosePane = 5;
constexpr int kHyperlink = 2;

} // namespace

class ScribonCommandsProcessTest : public ScribonProcessTest {
protected:
    // The line of the dump that holds text, "" when none.
    std::string Line(const std::string& dump, const std::string& text) const {
        const std::string all = Dump(dump);
        const size_t at = all.find(text);
        if (at == std::string::npos)
            return "";
        const size_t start = all.rfind('\n', at) + 1;
        return all.substr(start, all.find('\n', at) - start);
    }
    bool Grey(const std::string& dump, const std::string& item) const {
        const std::string line = Line(dump, "item " + item + " ");
        return line.size() > 7 && line.compare(line.size() - 7, 7, " grayed") == 0;
    }
    std::vector<std::string> Outbox() const {
        std::vector<std::string> texts;
        if (DIR* d = opendir((device_.Root() + "/Windows/Outbox").c_str())) {
            while (dirent* e = readdir(d)) {
                std::string text;
                if (e->d_name[0] != '.' &&
                    ReadHostFile(device_.Root() + "/Windows/Outbox/" + e->d_name, text))
                    texts.push_back(text);
            }
            closedir(d);
        }
        return texts;
    }
};

// The footnotes pane from the View menu: its item greys, the close item takes the pane's name and, with
// the switch item, comes on; closed, the plain label comes back grey.
TEST_F(ScribonCommandsProcessTest, TheFootnotesPaneAndTheCloseItem) {
    const std::string doc = CopyCorpus("ole2/doc/footnote.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("panes",
                  "wait 1500\n" + ScribonMenuDump("closed.dump") + ScribonMenuKeys({kView, kFootnotes}) +
                      "wait 300\n" + ScribonMenuDump("open.dump") + ScribonMenuKeys({kView, kClosePane}) +
                      "wait 300\n" + ScribonMenuDump("again.dump") + "quit\n",
                  {HostOf(doc)}),
              0)
        << Errors("panes");
    EXPECT_FALSE(Grey("closed.dump", "40086")) << Dump("closed.dump");
    EXPECT_TRUE(Grey("closed.dump", "40097"));
    EXPECT_NE(Line("closed.dump", "item 40097"), "") << Dump("closed.dump");
    EXPECT_NE(Line("closed.dump", "item 40097").find("\"Close Pane\""), std::string::npos);
    EXPECT_TRUE(Grey("open.dump", "40086")) << Dump("open.dump");
    EXPECT_NE(Line("open.dump", "item 40097").find("\"Close Footnotes\""), std::string::npos)
        << Dump("open.dump");
    EXPECT_FALSE(Grey("open.dump", "40097"));
    EXPECT_FALSE(Grey("open.dump", "40098"));
    EXPECT_NE(Line("again.dump", "item 40097").find("\"Close Pane\""), std::string::npos)
        << Dump("again.dump");
    EXPECT_TRUE(Grey("again.dump", "40097"));
    EXPECT_TRUE(Grey("again.dump", "40098"));
    EXPECT_FALSE(Grey("again.dump", "40086"));
}

// The properties dialog names the document and its type, by format.
TEST_F(ScribonCommandsProcessTest, PropertiesNameTheDocumentAndItsType) {
    struct Row {
        const char* corpus;
        const char* name;
        const char* type;
    };
    for (const Row& row : {Row{"ole2/doc/simple.doc", "simple.doc", "Word 97-2004, X, XP"},
                           Row{"ooxml/docx/SampleDoc.docx", "SampleDoc.docx", "Word 2007"}}) {
        const std::string doc = CopyCorpus(row.corpus);
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        const std::string dump = std::string(row.name) + ".dump";
        ASSERT_EQ(Run(row.name,
                      "wait 1500\n" + ScribonMenuKeys({kFile, kProperties}) + "wait 300\ndump @/" + dump +
                          "\nkey enter\nwait 200\nquit\n",
                      {HostOf(doc)}),
                  0)
            << Errors(row.name);
        EXPECT_NE(Dump(dump).find("Dialog text=\"Properties\""), std::string::npos) << Dump(dump);
        EXPECT_NE(Dump(dump).find("text=\"" + std::string(row.name) + "\""), std::string::npos) << Dump(dump);
        EXPECT_NE(Dump(dump).find("text=\"" + std::string(row.type) + "\""), std::string::npos) << Dump(dump);
    }
}

// A tap and hold opens the context menu: without a selection cut and copy are grey, with a word
// selected they are on; outside a table the row item is grey.
TEST_F(ScribonCommandsProcessTest, TheContextMenuFollowsTheSelection) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("context",
                  "wait 1500\nhold 100 60 900\nwait 300\ndump @/caret.dump\nkey escape\nwait 200\n"
                  "tap 12 35\ntap 12 35\nwait 300\nhold 100 60 900\nwait 300\ndump @/word.dump\nkey escape\n"
                  "wait 200\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("context");
    EXPECT_NE(Dump("caret.dump").find("MenuPopup"), std::string::npos) << Dump("caret.dump");
    for (const char* item : {"40114", "40115", "40069"})
        EXPECT_TRUE(Grey("caret.dump", item)) << item << "\n" << Dump("caret.dump");
    EXPECT_NE(Dump("word.dump").find("MenuPopup"), std::string::npos) << Dump("word.dump");
    EXPECT_FALSE(Grey("word.dump", "40114")) << Dump("word.dump");
    EXPECT_FALSE(Grey("word.dump", "40115"));
    EXPECT_TRUE(Grey("word.dump", "40069"));
}

// Sending by mail hands the saved document to the composer, the zip command its archive.
TEST_F(ScribonCommandsProcessTest, SendingByMailLeavesAnOutboxMessage) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("send",
                  "wait 1500\n" + ScribonMenuKeys({kFile, kSend, 0}) + "wait 300\n" +
                      ScribonMenuKeys({kFile, kSendZip, 0}) + "wait 3000\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("send");
    std::string all;
    for (const std::string& text : Outbox())
        all += text;
    EXPECT_NE(all.find("Attachment: \\My Documents\\simple.doc"), std::string::npos) << all;
    EXPECT_NE(all.find("Attachment: \\My Documents\\simple.zip"), std::string::npos) << all;
}

// A hyperlink made over the selected word from the Insert menu is offered again for editing.
TEST_F(ScribonCommandsProcessTest, AHyperlinkIsInsertedAndOfferedForEditing) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "h.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("link",
                  "wait 1500\ntap 12 35\ntap 12 35\nwait 300\n" + ScribonMenuKeys({kInsert, kHyperlink}) +
                      "wait 300\ndump @/new.dump\nkey tab\nkey end\ntext \"example.org\"\nkey softkey1\nwait "
                      "500\n" +
                      ScribonMenuKeys({kInsert, kHyperlink}) + "wait 300\ndump @/edit.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("link");
    EXPECT_NE(Dump("new.dump").find("Edit id=1139 text=\"http://\""), std::string::npos) << Dump("new.dump");
    EXPECT_NE(Dump("edit.dump").find("Edit id=1139 text=\"http://example.org\""), std::string::npos)
        << Dump("edit.dump");
}

// Copied and pasted inside Scribon, a word keeps its bold and its colour (the RTF copy): python-docx reads
// both occurrences of the word in the saved document with the same format.
TEST_F(ScribonCommandsProcessTest, CopyAndPasteKeepBoldAndColour) {
    if (system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0)
        GTEST_SKIP() << "no python-docx";
    const std::string doc = CopyCorpus("ooxml/docx/SampleDoc.docx", "p.docx");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    // The font sheet: bold on its first page, the next colour of the picker on its second.
    const std::string font = ScribonMenuKeys({kFormat, 0}) +
                             "wait 300\ntap 30 137\ntap 60 284\nwait 200\ntap 50 65\n"
                             "wait 300\nkey right\nkey softkey1\nwait 200\nkey softkey1\nwait 500\n";
    ASSERT_EQ(Run("rtf",
                  "wait 1500\ntext \"Red \"\nwait 200\ntap 12 35\ntap 12 35\nwait 300\n" + font +
                      ScribonMenuKeys({kEdit, kCopy}) + ScribonMenuKeys({kGoTo, kEnd}) +
                      ScribonMenuKeys({kEdit, kPaste}) + ScribonMenuKeys({kFile, kSave}) +
                      "wait 1500\ndump @/saved.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("rtf");
    const std::string saved = HostOf(doc);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0) << Dump("saved.dump") << Errors("rtf");
    const std::string facts = CommandOutput("/usr/bin/python3 '" + SourceDir() +
                                            "/word/app/samples/tests/docx_facts.py' '" + saved + "' 2>&1");
    // The runs that hold "Red": all bold, all of one colour that is not the default.
    std::vector<std::string> red;
    size_t at = 0;
    while ((at = facts.find("\nR ", at)) != std::string::npos) {
        const size_t end = facts.find('\n', at + 1);
        const std::string line = facts.substr(at + 1, end - at - 1);
        if (line.find("Red") != std::string::npos)
            red.push_back(line);
        at = end;
    }
    ASSERT_EQ(red.size(), 2u) << facts;
    for (const std::string& line : red) {
        EXPECT_NE(line.find("b=1"), std::string::npos) << facts;
        EXPECT_EQ(line.find("color=-"), std::string::npos) << facts;
        const auto colour = [](const std::string& l) { return l.substr(l.find("color="), 12); };
        EXPECT_EQ(colour(line), colour(red[0])) << facts;
    }
}

// The commands that open a dialog or a sheet reach it from the menu: the document's dialogs and the
// program's.
struct DialogRow {
    const char* name;
    std::initializer_list<int> path;
    const char* shown;
};

class ScribonDialogsTest : public ScribonCommandsProcessTest {
protected:
    void Check(std::initializer_list<DialogRow> rows) {
        const std::string doc = CopyCorpus("ooxml/docx/bookmarks.docx");
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        for (const DialogRow& row : rows) {
            const std::string dump = std::string(row.name) + ".dump";
            EXPECT_EQ(Run(row.name,
                          "wait 1500\n" + ScribonMenuKeys(row.path) + "wait 300\ndump @/" + dump + "\nquit\n",
                          {HostOf(doc)}),
                      0)
                << Errors(row.name);
            EXPECT_NE(Dump(dump).find(row.shown), std::string::npos) << row.name << "\n" << Dump(dump);
        }
    }
};

TEST_F(ScribonDialogsTest, DocumentCommandsOpenTheirDialogs) {
    Check({{"count", {kView, 1}, "Dialog text=\"Word Count\""},
           {"paragraph", {kFormat, 1}, "Dialog id=0 text=\"Alignment\""},
           {"bullets", {kFormat, 2}, "Dialog id=0 text=\"Bulleted\""},
           {"bookmarks", {kFormat, 5}, "item 1 \"xwpf\""}});
}

TEST_F(ScribonDialogsTest, ProgramCommandsOpenTheirDialogs) {
    Check({{"options", {8}, "Dialog text=\"Options\""},
           {"about", {9}, "Dialog text=\"About Scribon\u2122\""},
           {"open", {kFile, 1}, "Dialog text=\"Open\""}});
}

// A document chosen in the open dialog replaces the one shown.
TEST_F(ScribonCommandsProcessTest, TheOpenDialogOpensTheChosenDocument) {
    const std::string first = CopyCorpus("ole2/doc/simple.doc", "a.doc");
    const std::string second = CopyCorpus("ole2/doc/simple.doc", "b.doc");
    if (first.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("open",
                  "wait 1500\n" + ScribonMenuKeys({kFile, 1}) +
                      "wait 300\ndump @/dialog.dump\nkey down\nkey down\n"
                      "key enter\nwait 1500\n" +
                      ScribonMenuKeys({kFile, kProperties}) +
                      "wait 300\ndump @/props.dump\n"
                      "key enter\nwait 200\nquit\n",
                  {HostOf(first)}),
              0)
        << Errors("open");
    EXPECT_NE(Dump("dialog.dump").find("item 2 \"b.doc\""), std::string::npos) << Dump("dialog.dump");
    EXPECT_NE(Dump("props.dump").find("text=\"b.doc\""), std::string::npos) << Dump("props.dump");
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// The view's settings from the menu: a zoom entry becomes the checked one, compressed tables are checked,
// full screen hides the menu bar and takes the whole screen.
TEST_F(ScribonCommandsProcessTest, ZoomCompressedTablesAndFullScreen) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("view",
                  "wait 1500\n" + ScribonMenuKeys({kZoom, 0}) + ScribonMenuKeys({kTable, 5}) +
                      ScribonMenuDump("menu.dump") + ScribonMenuKeys({kView, 0}) +
                      "wait 300\ndump @/full.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("view");
    EXPECT_NE(Line("menu.dump", "item 60000 ").find("\"200%\" checked"), std::string::npos)
        << Dump("menu.dump");
    EXPECT_EQ(Line("menu.dump", "item 60002 ").find("checked"), std::string::npos);
    EXPECT_NE(Line("menu.dump", "item 45234 ").find("checked"), std::string::npos) << Dump("menu.dump");
    EXPECT_NE(Dump("full.dump").find("SCRIBON text=\"Tessary\" style=0x10000000 rect=0,0,240,320"),
              std::string::npos)
        << Dump("full.dump");
    EXPECT_EQ(Line("full.dump", "menubar parent=SCRIBON").find(" visible "), std::string::npos)
        << Dump("full.dump");
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// Without its menu bar only Back and the two soft keys leave full screen, when let go: the window gets the
// work area and the bar back, and the first soft key does not open the menu. Another key leaves it as it
// is. The same holds where a Chinese input method leaves the keys to the main window (no input edit).
TEST_F(ScribonCommandsProcessTest, BackAndTheSoftKeysLeaveFullScreen) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    const std::string full = ScribonMenuKeys({kView, 0}) + "wait 300\n";
    const std::string script = "wait 1500\ndump @/normal.dump\n" + full + "key left\nkey up\nwait 200\n" +
                               "dump @/arrows.dump\nkey escape\nwait 300\ndump @/escape.dump\n" + full +
                               "key softkey1\nwait 300\ndump @/softkey1.dump\n" + full +
                               "key softkey2\nwait 300\ndump @/softkey2.dump\nquit\n";
    for (const bool chinese : {false, true}) {
        if (chinese) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                      u"System\\CurrentControlSet\\Control\\Layouts\\e0010804", 0, nullptr, 0,
                                      0, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            const char16_t library[] = u"chsime03.dll";
            RegSetValueExW(key, u"Ime File", 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                           sizeof library);
            RegCloseKey(key);
        }
        const std::string name = chinese ? "fullime" : "full";
        ASSERT_EQ(Run(name, script, {HostOf(doc)}), 0) << Errors(name);
        const std::string window = "SCRIBON text=\"Tessary\" style=0x10000000 rect=";
        const std::string normal = Line("normal.dump", window);
        ASSERT_NE(normal, "") << Dump("normal.dump");
        EXPECT_EQ(normal.find("rect=0,0,240,320"), std::string::npos) << normal;
        EXPECT_EQ(Dump("normal.dump").find("  Edit id=") == std::string::npos, chinese)
            << Dump("normal.dump");
        EXPECT_NE(Line("arrows.dump", window).find("rect=0,0,240,320"), std::string::npos)
            << name << "\n"
            << Dump("arrows.dump");
        EXPECT_EQ(Line("arrows.dump", "menubar parent=SCRIBON").find(" visible "), std::string::npos);
        for (const char* left : {"escape.dump", "softkey1.dump", "softkey2.dump"}) {
            EXPECT_EQ(Line(left, window), normal) << name << " " << left << "\n" << Dump(left);
            EXPECT_NE(Line(left, "menubar parent=SCRIBON").find(" visible "), std::string::npos)
                << name << " " << left << "\n"
                << Dump(left);
            EXPECT_EQ(Dump(left).find("MenuPopup"), std::string::npos) << name << " " << left;
        }
        EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0) << name;
    }
}

// Text typed at Go To's start and, after a page break, at its end land where they should: antiword reads
// the saved document's line with the start's text, then the end's text on a line of its own.
TEST_F(ScribonCommandsProcessTest, EndOfDocumentAndPageBreakFromTheMenu) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "end.doc");
    if (doc.empty() || system("antiword -h >/dev/null 2>&1") == 127 * 256)
        GTEST_SKIP() << "no corpus or antiword";
    ASSERT_EQ(Run("end",
                  "wait 1500\n" + ScribonMenuKeys({kGoTo, 1}) + ScribonMenuKeys({kInsert, 0}) +
                      "text \"Tail\"\nwait 200\n" + ScribonMenuKeys({kGoTo, 0}) +
                      "text \"Head \"\nwait 200\n" + ScribonMenuKeys({kFile, kSave}) + "wait 1500\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("end");
    const std::string text = CommandOutput("antiword '" + HostOf(doc) + "' 2>/dev/null");
    const size_t head = text.find("Head This is a simple file");
    const size_t tail = text.find("Tail");
    EXPECT_NE(head, std::string::npos) << text;
    ASSERT_NE(tail, std::string::npos) << text;
    EXPECT_LT(head, tail);
    // The break puts the typed text on a line of its own.
    EXPECT_EQ(text[tail - 1], '\n') << text;
}

// Increase indent twice and decrease once from the Format menu leave the first paragraph indented by one
// step in the saved .docx (python-docx reads a left indent); the second paragraph keeps none.
TEST_F(ScribonCommandsProcessTest, IndentsFromTheFormatMenu) {
    if (system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0)
        GTEST_SKIP() << "no python-docx";
    const std::string doc = CopyCorpus("ooxml/docx/SampleDoc.docx", "i.docx");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("indent",
                  "wait 1500\n" + ScribonMenuKeys({kFormat, 3}) + ScribonMenuKeys({kFormat, 3}) +
                      ScribonMenuKeys({kFormat, 4}) + ScribonMenuKeys({kFile, kSave}) + "wait 1500\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("indent");
    const std::string facts =
        CommandOutput("/usr/bin/python3 '" + SourceDir() + "/word/app/samples/tests/docx_facts.py' '" +
                      HostOf(doc) + "' 2>&1");
    const size_t first = facts.find("P 0 ");
    ASSERT_NE(first, std::string::npos) << facts;
    const std::string line = facts.substr(first, facts.find('\n', first) - first);
    // One step of half an inch.
    EXPECT_NE(line.find(" left=720 "), std::string::npos) << facts;
    const size_t second = facts.find("P 1 ");
    ASSERT_NE(second, std::string::npos) << facts;
    const std::string next = facts.substr(second, facts.find('\n', second) - second);
    EXPECT_TRUE(next.find("left=-") != std::string::npos || next.find("left=0 ") != std::string::npos)
        << facts;
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// A tapped link opens only as a web page: the http address reaches the browser's outbox, a "file:" one
// from the same document is refused with a beep and never reaches it.
TEST_F(ScribonCommandsProcessTest, ATappedLinkOpensOnlyWebAddresses) {
    if (system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python-docx";
    const std::string file = device_.Root() + "/My Documents/links.docx";
    // Each link alone on its line, long enough to be hit in its first tenth of the width.
    const std::string make =
        "/usr/bin/python3 -c 'import sys, docx\n"
        "from docx.opc.constants import RELATIONSHIP_TYPE as RT\n"
        "from docx.oxml import OxmlElement\n"
        "from docx.oxml.ns import qn\n"
        "d = docx.Document()\n"
        "for text, target in ((\"web page link here\", \"http://example.com/page\"),\n"
        "                     (\"local file link here\", \"file:///etc/passwd\")):\n"
        "    p = d.add_paragraph()\n"
        "    link = OxmlElement(\"w:hyperlink\")\n"
        "    link.set(qn(\"r:id\"), p.part.relate_to(target, RT.HYPERLINK, is_external=True))\n"
        "    r = OxmlElement(\"w:r\"); t = OxmlElement(\"w:t\"); t.text = text\n"
        "    r.append(t); link.append(r); p._p.append(link)\n"
        "d.save(sys.argv[1])' '" +
        file + "'";
    ASSERT_EQ(system(make.c_str()), 0);
    ASSERT_EQ(Run("links",
                  "wait 1500\nshot @/links.png\ntap 30 36\nwait 500\ndump @/web.dump\ntap 30 55\nwait 500\n"
                  "dump @/file.dump\nquit\n",
                  {file}),
              0)
        << Errors("links");
    std::string all;
    for (const std::string& text : Outbox())
        all += text;
    EXPECT_NE(all.find("URL: http://example.com/page\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("passwd"), std::string::npos) << all;
    EXPECT_EQ(Outbox().size(), 1u) << all;
    EXPECT_EQ(Dump("web.dump").find("beeps"), std::string::npos) << Dump("web.dump");
    EXPECT_NE(Dump("file.dump").find("beeps count=1"), std::string::npos) << Dump("file.dump");
}

// The toolbar's own collapse button is the full-screen command: the window takes the whole screen
// without its menu bar, and the collapsed button brings both back.
TEST_F(ScribonCommandsProcessTest, TheToolbarsCollapseButtonTogglesFullScreen) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("collapse",
                  "wait 1000\ntap 232 282\nwait 500\ndump @/full.dump\ntap 232 309\nwait 500\n"
                  "dump @/back.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("collapse");
    EXPECT_NE(Line("full.dump", "SCRIBON text=").find("rect=0,0,240,320"), std::string::npos)
        << Dump("full.dump");
    EXPECT_NE(Line("full.dump", "menu_worker").find(" hidden"), std::string::npos) << Dump("full.dump");
    // The new size moved the input edit off its first place to the caret's line.
    EXPECT_EQ(Line("full.dump", "Edit id=0").find("rect=340,-25,"), std::string::npos) << Dump("full.dump");
    EXPECT_NE(Line("back.dump", "SCRIBON text=").find("rect=0,26,240,320"), std::string::npos)
        << Dump("back.dump");
    EXPECT_NE(Line("back.dump", "menu_worker").find(" visible"), std::string::npos) << Dump("back.dump");
}

}  // namespace scribon_panes_test

}  // namespace scribon
