// Scribon as a process under the headless display: documents named on the command line are shown with
// the toolbar at the bottom, and files it cannot open end the program with their message.
#include "word/app/tests/ScribonTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

TEST_F(ScribonProcessTest, ADocumentOnTheCommandLineIsShownAboveTheToolbar) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("open", "wait 1000\nshot @/open.png\nquit\n", {HostOf(doc)}), 0) << Errors("open");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("open.png"))) << Errors("open");
    // The first line of text stands in the band just below the title bar.
    EXPECT_GT(shot.Count(2, 26, 220, 46, ScribonDark), 40) << Errors("open");
    // Below the first lines the page is empty.
    EXPECT_EQ(shot.Count(2, 60, 220, 250, ScribonDark), 0);
    // The toolbar fills the rows above the menu bar across the window.
    EXPECT_GT(shot.Count(0, 274, 240, 292, ScribonToolbarGrey), 240 * 18 / 3);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

TEST_F(ScribonProcessTest, DocxTextAndListDocumentsShowTheirFirstLinesAndAreRecorded) {
    struct Row {
        const char* name;
        const char* corpus; // null: written here
        std::string content;
    };
    const Row rows[] = {
        {"SampleDoc.docx", "ooxml/docx/SampleDoc.docx", ""},
        {"Lists.doc", "ole2/doc/Lists.doc", ""},
        {"notes.txt", nullptr, "\xef\xbb\xbfPlain text line one\r\nSecond line\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string device;
        if (row.corpus) {
            device = CopyCorpus(row.corpus);
            if (device.empty())
                continue;
        } else {
            device = std::string("\\My Documents\\") + row.name;
            WriteHostFile(HostOf(device), row.content);
        }
        std::remove(Path("shown.dump").c_str());
        // The run before was killed with its record: not this run's business.
        SetScribonDword(u"CurrentId", 0);
        // Kept running until its record is read, then ended.
        const pid_t pid = Start("shown", "wait 300\nshot @/shown.png\ndump @/shown.dump\nstay\n",
                                {HostOf(device)}, "240x320", true);
        ASSERT_TRUE(WaitForFile(Path("shown.dump"), 60000)) << Errors("shown");
        const std::u16string recorded = ScribonString(u"CurrentPath");
        const int64_t id = ScribonDword(u"CurrentId");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(std::string(recorded.begin(), recorded.end()), device);
        EXPECT_NE(id, 0);
        ScribonShot shot;
        ASSERT_TRUE(shot.Read(Path("shown.png")));
        // Text of any colour in the first lines (a heading may be blue and large).
        EXPECT_GT(shot.Count(2, 27, 220, 60,
                             [](const unsigned char* p) {
                                 return std::min({p[0], p[1], p[2]}) < 150;
                             }),
                  30);
        EXPECT_GT(shot.Count(0, 274, 240, 292, ScribonToolbarGrey), 240 * 18 / 3);
        EXPECT_EQ(Dump("shown.dump").find("Dialog text="), std::string::npos) << Dump("shown.dump");
    }
}

TEST_F(ScribonProcessTest, ANewDocumentFollowsTheNewFileFormat) {
    // value of "NewFileFormat" before the run (0: missing), the file made, the value after.
    struct Row {
        DWORD before;
        const char* file;
        DWORD after;
    };
    const Row rows[] = {
        {0, "Document.doc", 1}, {1, "Document.doc", 1}, {2, "Document.docx", 2}, {7, "Document.doc", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (row.before)
            RegSetValueExW(key, u"NewFileFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.before),
                           sizeof row.before);
        else
            RegDeleteValueW(key, u"NewFileFormat");
        RegCloseKey(key);
        SetScribonDword(u"CurrentId", 0);
        const std::string folder = device_.Root() + "/Application Data/Scribon/";
        std::remove((folder + "Document.doc").c_str());
        std::remove((folder + "Document.docx").c_str());
        ASSERT_EQ(Run("new", "wait 500\ntext \"New\"\nwait 200\nshot @/new.png\nquit\n", {}), 0)
            << Errors("new");
        struct stat st;
        EXPECT_EQ(stat((folder + row.file).c_str(), &st), 0);
        ScribonShot shot;
        ASSERT_TRUE(shot.Read(Path("new.png")));
        EXPECT_GT(shot.Count(2, 27, 60, 45, ScribonDark), 15);
        DWORD value = 0, size = sizeof value, type = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, 0, &key), ERROR_SUCCESS);
        EXPECT_EQ(
            RegQueryValueExW(key, u"NewFileFormat", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(value, row.after);
    }
}
