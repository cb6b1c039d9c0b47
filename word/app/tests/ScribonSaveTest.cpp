// Scribon's saving as the user reaches it from the File menu: a read-only file opens to be read without a
// notice, says so at its first edit (which it does not make) and goes to the save-as dialog after its
// message at the save, a write-protected .docx after its own and the dialog then refuses existing names,
// and a text file asks before the formatting is lost and is written back as UTF-8.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include "wince/Files.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace scribon {

namespace {

// File, then its third item, Save.
constexpr char kMenuSave[] =
    "key softkey2\nwait 200\nkey right\nwait 100\nkey down\nkey down\nkey enter\nwait 500\n";

bool HavePython() {
    return system("/usr/bin/python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
}

// The text of a .docx's main part.
std::string DocxBody(const std::string& path) {
    return CommandOutput(
        "/usr/bin/python3 -c 'import sys, zipfile; "
        "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\").decode())' '" +
        path + "' 2>/dev/null");
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

TEST_F(ScribonProcessTest, AReadOnlyFileIsSavedUnderAnotherName) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "ro.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), original));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\ro.doc", FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(Run("ro",
                  std::string("wait 1000\ndump @/opened.dump\ntext \"W\"\nkey enter\nwait 300\ntext \"Zq \"\n") +
                      kMenuSave + "dump @/message.dump\nkey enter\nwait 500\n" +
                      "dump @/saveas.dump\ntext \"Copy\"\nkey softkey1\nwait 1000\ndump @/after.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("ro");
    // A read-only file is often one only to be read (a copy another program hands over for viewing): it
    // opens as it is, named in the title; the first edit brings the notice, the edits after it are kept
    // and the notice comes again when they are to be saved.
    EXPECT_EQ(Dump("opened.dump").find("Read-Only Document"), std::string::npos) << Dump("opened.dump");
    EXPECT_NE(Dump("opened.dump").find("taskbar text=\"ro.doc\""), std::string::npos) << Dump("opened.dump");
    EXPECT_NE(Dump("message.dump").find("This document is read-only. Save it under another name."),
              std::string::npos)
        << Dump("message.dump");
    EXPECT_NE(Dump("saveas.dump").find("Dialog text=\"Save As\""), std::string::npos) << Dump("saveas.dump");
    const std::string copy = device_.Root() + "/My Documents/Copy.doc";
    ASSERT_TRUE(Exists(copy)) << Dump("after.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
    EXPECT_EQ(now, original);
    const std::u16string recorded = ScribonString(u"CurrentPath");
    EXPECT_EQ(std::string(recorded.begin(), recorded.end()), "");
    if (system("antiword -h >/dev/null 2>&1") != 127 * 256)
        EXPECT_NE(CommandOutput("antiword '" + copy + "' 2>/dev/null").find("Zq"), std::string::npos);
}

// A file that cannot be replaced (its own read-only attribute, or a read-only folder, which takes no new
// file beside it) is shown uncovered; its first edit, typed key or deletion, brings the words before
// anything changes and is not made; the next edit goes in without them. A Save says why in words and
// leaves the file as it was, and so does quitting with the edits unsaved.
TEST_F(ScribonProcessTest, AFileThatCannotBeReplacedSaysSoAtItsFirstEdit) {
    const struct Row {
        const char* name;
        const char* corpus;
        const char* folder;   // under "My Documents"
        bool lockFolder;      // the folder read-only, else the file
        const char* firstEdit;
    } rows[] = {
        {"doc", "ole2/doc/simple.doc", "", false, "text \"W\"\n"},
        {"docx", "ooxml/docx/SampleDoc.docx", "", false, "key backspace\n"},
        {"folder", "ooxml/docx/SampleDoc.docx", "Locked", true, "text \"W\"\n"},
    };
    const std::string notice = "This document is read-only. Save it under another name.";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetScribonDword(u"CurrentId", 0);
        const std::string ext = std::string(row.corpus).substr(std::string(row.corpus).rfind('.'));
        const std::string sub = *row.folder ? std::string(row.folder) + "/" : "";
        if (*row.folder)
            mkdir((device_.Root() + "/My Documents/" + row.folder).c_str(), 0755);
        const std::string doc = CopyCorpus(row.corpus, sub + row.name + ext);
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        const std::string host = device_.Root() + "/My Documents/" + sub + row.name + ext;
        const std::string locked = row.lockFolder ? host.substr(0, host.rfind('/')) : host;
        std::string original;
        ASSERT_TRUE(ReadHostFile(host, original));
        ASSERT_EQ(chmod(locked.c_str(), row.lockFolder ? 0555 : 0444), 0);
        const std::string n = row.name;
        const int run = Run(n,
                            "wait 1000\ndump @/" + n + "-opened.dump\nshot @/" + n + "-opened.png\n" +
                                row.firstEdit + "dump @/" + n + "-edit.dump\nkey enter\nwait 300\nshot @/" +
                                n + "-after.png\ntext \"Zq\"\ndump @/" + n + "-second.dump\n" + kMenuSave +
                                "dump @/" + n + "-save.dump\nkey enter\nwait 500\ndump @/" + n +
                                "-saveas.dump\nkey escape\nwait 300\nquit\n",
                            {HostOf(doc)});
        std::string now;
        const bool read = ReadHostFile(host, now);
        (void)chmod(locked.c_str(), row.lockFolder ? 0755 : 0644);
        ASSERT_EQ(run, 0) << Errors(n);
        // The first screen: the document, named, with nothing over it.
        const std::string opened = Dump(n + "-opened.dump");
        EXPECT_EQ(opened.find("Read-Only Document"), std::string::npos) << opened;
        EXPECT_NE(opened.find("taskbar text=\"" + n + ext + "\""), std::string::npos) << opened;
        ScribonShot before, after;
        ASSERT_TRUE(before.Read(Path(n + "-opened.png")));
        ASSERT_TRUE(after.Read(Path(n + "-after.png")));
        EXPECT_GT(before.Count(2, 40, 226, 280, ScribonDark), 50) << "the document's text is drawn";
        // The first edit: the words come, and the document stays as it was drawn (a caret aside).
        EXPECT_NE(Dump(n + "-edit.dump").find(notice), std::string::npos) << Dump(n + "-edit.dump");
        std::set<std::pair<int, int>> differing;
        for (int y = 0; y < before.height && y < after.height; ++y)
            for (int x = 0; x < before.width && x < after.width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(before.At(x, y)[c]) - int(after.At(x, y)[c])) > 8)
                        differing.insert({x, y});
        EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << TestPixelList(differing);
        // Said once: the next edit is taken without the words.
        EXPECT_EQ(Dump(n + "-second.dump").find("Read-Only Document"), std::string::npos)
            << Dump(n + "-second.dump");
        // The save says why in words and offers another name.
        EXPECT_NE(Dump(n + "-save.dump").find(notice), std::string::npos) << Dump(n + "-save.dump");
        EXPECT_NE(Dump(n + "-saveas.dump").find("Dialog text=\"Save As\""), std::string::npos)
            << Dump(n + "-saveas.dump");
        // After the refused save and the quit, the file is byte for byte what it was.
        ASSERT_TRUE(read);
        EXPECT_TRUE(now == original) << "the file changed: " << now.size() << " bytes, " << original.size()
                                     << " before";
    }
}

// Closing a changed read-only file with Yes to the close question saves it under another name, and the
// read-only file itself stays as it was: only a new document's own file goes once it is saved elsewhere.
TEST_F(ScribonProcessTest, ClosingAChangedReadOnlyFileSavesACopyAndKeepsTheFile) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "keep.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), original));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\keep.doc", FILE_ATTRIBUTE_READONLY));
    // File, New: the close question, Yes, the read-only message, the save-as dialog.
    ASSERT_EQ(Run("close",
                  "wait 1000\ntext \"W\"\nkey enter\nwait 300\ntext \"Zq \"\n" + ScribonMenuKeys({0, 0}) +
                      "dump @/question.dump\nkey softkey1\nwait 300\ndump @/message.dump\nkey enter\nwait 500\n"
                      "dump @/saveas.dump\ntext \"Kept\"\nkey softkey1\nwait 1000\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("close");
    EXPECT_NE(Dump("question.dump").find("id=40102"), std::string::npos) << Dump("question.dump");
    EXPECT_NE(Dump("message.dump").find("This document is read-only. Save it under another name."),
              std::string::npos)
        << Dump("message.dump");
    EXPECT_NE(Dump("saveas.dump").find("Save As"), std::string::npos) << Dump("saveas.dump");
    const std::string copy = device_.Root() + "/My Documents/Kept.doc";
    ASSERT_TRUE(Exists(copy));
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), now)) << "the read-only file was deleted";
    EXPECT_TRUE(now == original);
    if (system("antiword -h >/dev/null 2>&1") != 127 * 256)
        EXPECT_NE(CommandOutput("antiword '" + copy + "' 2>/dev/null").find("Zq"), std::string::npos);
}

TEST_F(ScribonProcessTest, AWriteProtectedDocxIsSavedOnlyUnderANewName) {
    const std::string sample = CopyCorpus("ooxml/docx/SampleDoc.docx");
    if (sample.empty() || !HavePython())
        GTEST_SKIP() << "no corpus or no python3";
    // The same document with the write protection of its settings.
    const std::string wp = device_.Root() + "/My Documents/wp.docx";
    const std::string make =
        "/usr/bin/python3 -c 'import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1]); out = zipfile.ZipFile(sys.argv[2], \"w\", "
        "zipfile.ZIP_DEFLATED)\n"
        "for i in src.infolist():\n"
        "    data = src.read(i.filename)\n"
        "    if i.filename == \"word/settings.xml\":\n"
        "        t = data.decode(); at = t.index(\">\", t.index(\"<w:settings\")) + 1\n"
        "        data = (t[:at] + \"<w:writeProtection w:recommended=\\\"1\\\"/>\" + t[at:]).encode()\n"
        "    out.writestr(i, data)\n"
        "out.close()' '" +
        HostOf(sample) + "' '" + wp + "'";
    ASSERT_EQ(system(make.c_str()), 0);
    ASSERT_NE(DocxBody(wp).find("w:body"), std::string::npos);
    std::string original;
    ASSERT_TRUE(ReadHostFile(wp, original));
    // The existing SampleDoc.docx is refused; a new name is taken.
    ASSERT_EQ(
        Run("wp",
            std::string("wait 1000\ntext \"Zq \"\n") + kMenuSave +
                "dump @/message.dump\nkey enter\nwait 500\n" +
                "dump @/saveas.dump\ntext \"SampleDoc\"\nkey softkey1\nwait 500\ndump @/refused.dump\n"
                "key enter\nwait 300\n" +
                "key backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\n"
                "key backspace\nkey backspace\nkey backspace\ntext \"Fresh\"\nkey softkey1\nwait 1000\n"
                "dump @/after.dump\nquit\n",
            {wp}),
        0)
        << Errors("wp");
    EXPECT_NE(Dump("message.dump").find("This document is read-only. Save your changes under another name."),
              std::string::npos)
        << Dump("message.dump");
    EXPECT_NE(Dump("saveas.dump").find("Dialog text=\"Save As\""), std::string::npos) << Dump("saveas.dump");
    EXPECT_NE(Dump("refused.dump").find("already"), std::string::npos) << Dump("refused.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(wp, now));
    EXPECT_EQ(now, original) << "the protected file stays as it was";
    ASSERT_TRUE(ReadHostFile(HostOf(sample), now));
    std::string sampleBytes;
    ASSERT_TRUE(ReadHostFile(CorpusPath("ooxml/docx/SampleDoc.docx"), sampleBytes));
    EXPECT_EQ(now, sampleBytes) << "an existing name is never replaced";
    const std::string fresh = device_.Root() + "/My Documents/Fresh.docx";
    ASSERT_TRUE(Exists(fresh)) << Dump("after.dump");
    EXPECT_NE(DocxBody(fresh).find("Zq"), std::string::npos);
}

TEST_F(ScribonProcessTest, ATextFileAsksBeforeLosingFormattingAndStaysUtf8) {
    struct Row {
        const char* name;
        const char* answer; // the key for the question
        bool saved;
    } rows[] = {{"yes", "enter", true}, {"no", "escape", false}};
    for (const Row& row : rows) {
        SetScribonDword(u"CurrentId", 0);
        const std::string text = "\xEF\xBB\xBFpl\xC3\xA4in words\r\n";
        const std::string file = device_.Root() + "/My Documents/" + row.name + ".txt";
        ASSERT_TRUE(WriteHostFile(file, text));
        ASSERT_EQ(Run(row.name,
                      std::string("wait 1000\ntext \"Zq \"\n") + kMenuSave + "dump @/" + row.name +
                          ".dump\nkey " + row.answer + "\nwait 500\nquit\n",
                      {file}),
                  0)
            << Errors(row.name);
        EXPECT_NE(Dump(std::string(row.name) + ".dump")
                      .find("Saving as text keeps only the text; the formatting is lost. Continue?"),
                  std::string::npos)
            << Dump(std::string(row.name) + ".dump");
        std::string now;
        ASSERT_TRUE(ReadHostFile(file, now));
        if (row.saved) {
            EXPECT_NE(now.find("Zq pl\xC3\xA4in words"), std::string::npos) << now;
            EXPECT_EQ(now.find('\0'), std::string::npos) << "UTF-8, not UTF-16";
        } else {
            EXPECT_EQ(now, text);
        }
    }
}

}  // namespace scribon
