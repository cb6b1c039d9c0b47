// Scribon's document commands as runs of their own: new documents, save as, exit with the close question,
// the table rows, the panes. What was saved is read by antiword, python-docx and the suite's dump.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace scribon_document_runs_test {

namespace {

constexpr int kFile = 0, kView = 3, kTable = 6;

} // namespace

class ScribonDocumentRunsTest : public ScribonProcessTest {
protected:
    void NewFormat(DWORD format) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(key, u"NewFileFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&format),
                       sizeof format);
        RegCloseKey(key);
    }
};

namespace {

// The text antiword reads from a .doc, python-docx's paragraphs of a .docx ("" when the reader is missing).
std::string SavedText(const std::string& path) {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".docx") == 0)
        return CommandOutput("/usr/bin/python3 -c 'import sys, docx; "
                             "print(\"\\n\".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))' '" +
                             path + "' 2>/dev/null");
    return CommandOutput("antiword '" + path + "' 2>/dev/null");
}

bool HaveReaders() {
    return system("antiword -h >/dev/null 2>&1") != 127 * 256 &&
           system("/usr/bin/python3 -c 'import docx, olefile' 2>/dev/null") == 0;
}

} // namespace

// New, Save As and Exit from the File menu, each past the close question: Yes saves the changed document
// (a copy of simple.doc, then an untitled one through the save-as dialog), No drops the changes, Cancel
// keeps the program running. New documents take the suite's new-file format.
TEST_F(ScribonDocumentRunsTest, NewSaveAsAndExitPastTheCloseQuestion) {
    if (!HaveReaders())
        GTEST_SKIP() << "no antiword or python-docx";
    const std::string exit = ScribonMenuKeys({10});
    const std::string yes = "key softkey1\n", no = "key softkey2\nkey enter\n",
                      cancel = "key softkey2\nkey down\nkey enter\n";
    const std::string script =
        "wait 1500\ntext \"Edited \"\n" + ScribonMenuKeys({kFile, 0}) + "dump @/question.dump\n" + yes +
        "text \"Fresh one\"\n" + ScribonMenuKeys({kFile, 3}) + "dump @/saveas.dump\n" +
        "text \"Fresh\"\nkey softkey1\ntext \" more\"\n" + ScribonMenuKeys({kFile, 0}) + no +
        "text \"Unsaved\"\n" + exit + cancel + "dump @/still.dump\n" + exit + yes +
        "text \"Last\"\nkey softkey1\nwait 1000\n";
    for (const DWORD format : {1u, 2u}) {
        const std::string ext = format == 1 ? ".doc" : ".docx";
        SCOPED_TRACE(ext);
        SetScribonDword(u"CurrentId", 0);
        NewFormat(format);
        const std::string doc = CopyCorpus("ole2/doc/simple.doc", "n.doc");
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        // The program ends by itself after the last Exit.
        ASSERT_EQ(Run("new" + ext, script, {HostOf(doc)}), 0) << Errors("new" + ext);
        EXPECT_NE(Dump("question.dump").find("softkey 1 id=40102 \"Yes\""), std::string::npos)
            << Dump("question.dump");
        EXPECT_NE(Dump("saveas.dump").find("Dialog\"Save As\""), std::string::npos) << Dump("saveas.dump");
        EXPECT_EQ(Dump("still.dump").find("Dialog"), std::string::npos) << Dump("still.dump");
        EXPECT_NE(Dump("still.dump").find("menubar parent=SCRIBON"), std::string::npos);
        const std::string folder = device_.Root() + "/My Documents/";
        EXPECT_NE(SavedText(folder + "n.doc").find("Edited This is a simple file"), std::string::npos);
        const std::string fresh = SavedText(folder + "Fresh" + ext);
        EXPECT_NE(fresh.find("Fresh one"), std::string::npos) << fresh;
        EXPECT_EQ(fresh.find("more"), std::string::npos) << fresh;
        EXPECT_NE(SavedText(folder + "Last" + ext).find("Unsaved"), std::string::npos);
        EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
        for (const std::string& name : std::vector<std::string>{"n.doc", "Fresh" + ext, "Last" + ext})
            std::remove((folder + name).c_str());
    }
}

// The Table menu's row commands on a new .doc: a 3 x 2 table, a row below the first and a row above
// that one, each typed into, then the last made deleted. antiword reads the rows in order, and an olefile
// reader finds every character of the table inside the table's paragraphs.
TEST_F(ScribonDocumentRunsTest, TableRowsFromTheMenu) {
    if (!HaveReaders())
        GTEST_SKIP() << "no antiword or olefile";
    NewFormat(1);
    const std::string script = "wait 500\n" + ScribonMenuKeys({kTable, 0}) +
                               "key end\nkey backspace\ntext \"3\"\nkey softkey1\ntext \"A1\"\n" +
                               ScribonMenuKeys({kTable, 3}) + "text \"B1\"\n" + ScribonMenuKeys({kTable, 2}) +
                               "text \"C1\"\n" + ScribonMenuKeys({kTable, 4}) + ScribonMenuKeys({kTable, 2}) +
                               "text \"D1\"\n" + ScribonMenuKeys({kFile, 2}) +
                               "text \"Rows\"\nkey softkey1\nwait 500\nquit\n";
    ASSERT_EQ(Run("rows", script, {}), 0) << Errors("rows");
    const std::string saved = device_.Root() + "/My Documents/Rows.doc";
    const std::string text = SavedText(saved);
    const size_t a = text.find("A1"), d = text.find("D1"), b = text.find("B1");
    EXPECT_NE(a, std::string::npos) << text;
    EXPECT_EQ(text.find("C1"), std::string::npos) << text;
    EXPECT_LT(a, d) << text;
    EXPECT_LT(d, b) << text;
    EXPECT_NE(b, std::string::npos) << text;
    const std::string flags = CommandOutput("/usr/bin/python3 '" + SourceDir() +
                                            "/word/doc/model/tests/doc_paragraph_flags.py' '" + saved + "'");
    // Four rows of three cells and a row end each, six typed characters, the last paragraph's mark.
    EXPECT_EQ(flags, std::string(4 * 4 + 6, 't') + "-\n");
}

// The panes of the View menu on footnote.doc: text typed into the comments pane, into the main text after
// Switch Pane, into the endnotes pane, and into the second pane of Split Window; the suite's dump reads
// each story of the saved document with its text.
TEST_F(ScribonDocumentRunsTest, PanesFromTheViewMenu) {
    const std::string doc = CopyCorpus("ole2/doc/footnote.doc", "p.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    constexpr int kComments = 2, kEndnotes = 4, kClosePane = 5, kSwitchPane = 6, kSplit = 7;
    const std::string menu = "key softkey2\ndump @/";
    const std::string closeMenu = "key escape\n";
    const std::string script =
        "wait 1500\n" + ScribonMenuKeys({kView, kComments}) + "text \"Cx \"\n" + menu + "comments.dump\n" +
        closeMenu + ScribonMenuKeys({kView, kSwitchPane}) + "text \"Mx \"\n" +
        ScribonMenuKeys({kView, kClosePane}) + ScribonMenuKeys({kView, kEndnotes}) + "text \"Ex \"\n" + menu +
        "endnotes.dump\n" + closeMenu + ScribonMenuKeys({kView, kClosePane}) + "shot @/one.png\n" +
        ScribonMenuKeys({kView, kSplit}) + "text \"Sx \"\nshot @/split.png\n" + ScribonMenuKeys({kFile, 2}) +
        "wait 500\nquit\n";
    ASSERT_EQ(Run("panes", script, {HostOf(doc)}), 0) << Errors("panes");
    const std::string dump = CommandOutput(BinaryDir() + "/bin/docdump '" + HostOf(doc) + "' 2>&1");
    auto story = [&](const std::string& name) {
        const size_t at = dump.find("== " + name + " ==\n");
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + name.size() + 7;
        return dump.substr(start, dump.find("\n==", start) - start);
    };
    // The dump keeps the reference marks: 5 a comment's, 2 a note's.
    EXPECT_EQ(story("main"), "Sx Mx \x05Test text\x02\x02\n") << dump;
    EXPECT_EQ(story("comments"), "Cx \x05TestComment\n") << dump;
    EXPECT_EQ(story("endnotes"), "Ex \x02\tTestEndnote\n") << dump;
    EXPECT_EQ(story("footnotes"), "\x02\tTestFootnote\n") << dump;
    // The close item names the pane that is open.
    EXPECT_NE(Dump("comments.dump").find("item 40097 \"Close Comments\""), std::string::npos)
        << Dump("comments.dump");
    EXPECT_NE(Dump("endnotes.dump").find("item 40097 \"Close Endnotes\""), std::string::npos)
        << Dump("endnotes.dump");
    // Split, the lower half shows the text's first line too.
    ScribonShot one, split;
    ASSERT_TRUE(one.Read(Path("one.png")) && split.Read(Path("split.png")));
    EXPECT_EQ(one.Count(2, 150, 226, 175, ScribonDark), 0);
    EXPECT_GT(split.Count(2, 150, 226, 175, ScribonDark), 100);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

}  // namespace scribon_document_runs_test

}  // namespace scribon
