// Scribon's remaining commands as the user reaches them: the note panes of the View menu, the document's
// properties, the hyperlink dialog, the context menu of a tap and hold and sending by mail.
#include "word/app/tests/ScribonTestSupport.h"

#include <dirent.h>

namespace {

// The keys that open the menu and walk to an item by positions, choosing it.
std::string MenuKeys(std::initializer_list<int> path) {
    std::string keys = "key softkey2\nwait 200\n";
    size_t level = 0;
    for (int position : path) {
        for (int i = 0; i < position; ++i)
            keys += "key down\n";
        keys += ++level < path.size() ? "key right\nwait 100\n" : "key enter\nwait 300\n";
    }
    return keys;
}

std::string MenuDump(const std::string& name) {
    return "key softkey2\nwait 300\ndump @/" + name + "\nkey escape\nwait 100\nkey escape\nwait 100\n";
}

constexpr int kFile = 0, kView = 3, kInsert = 4;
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
                  "wait 1500\n" + MenuDump("closed.dump") + MenuKeys({kView, kFootnotes}) + "wait 300\n" +
                      MenuDump("open.dump") + MenuKeys({kView, kClosePane}) + "wait 300\n" +
                      MenuDump("again.dump") + "quit\n",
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
                      "wait 1500\n" + MenuKeys({kFile, kProperties}) + "wait 300\ndump @/" + dump +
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
                  "wait 1500\n" + MenuKeys({kFile, kSend, 0}) + "wait 300\n" +
                      MenuKeys({kFile, kSendZip, 0}) + "wait 3000\nquit\n",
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
                  "wait 1500\ntap 12 35\ntap 12 35\nwait 300\n" + MenuKeys({kInsert, kHyperlink}) +
                      "wait 300\ndump @/new.dump\nkey tab\nkey end\ntext \"example.org\"\nkey softkey1\nwait "
                      "500\n" +
                      MenuKeys({kInsert, kHyperlink}) + "wait 300\ndump @/edit.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("link");
    EXPECT_NE(Dump("new.dump").find("Edit id=1139 text=\"http://\""), std::string::npos) << Dump("new.dump");
    EXPECT_NE(Dump("edit.dump").find("Edit id=1139 text=\"http://example.org\""), std::string::npos)
        << Dump("edit.dump");
}
