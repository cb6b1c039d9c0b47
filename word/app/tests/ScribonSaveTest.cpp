// Scribon's saving as the user reaches it from the File menu: a read-only file opens to be read without a
// notice and goes to the save-as dialog after its message at the save, a write-protected .docx after its
// own and the dialog then refuses existing names, and a text file asks before the formatting is lost and
// is written back as UTF-8.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include "wince/Files.h"

#include <cstdio>
#include <memory>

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
                  std::string("wait 1000\ndump @/opened.dump\ntext \"Zq \"\n") +
                      kMenuSave + "dump @/message.dump\nkey enter\nwait 500\n" +
                      "dump @/saveas.dump\ntext \"Copy\"\nkey softkey1\nwait 1000\ndump @/after.dump\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("ro");
    // A read-only file is often one only to be read (a copy another program hands over for viewing): it
    // opens as it is, named in the title, and the notice comes when an edit is to be saved.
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
