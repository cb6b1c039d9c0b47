// The document properties dialog: sizes and dates as the handheld shows them,
// a fixture file's properties under three locales, and a file that cannot be
// read.
#include "appshell/DFilePropertiesDialog.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "foundation/io/VFile.h"
#include "wince/Files.h"
#include "wince/Time.h"

namespace {

// Checks the properties dialog at two levels: its formatting functions on plain values, and the
// whole dialog on files made on the test device. The dialog runs are modal, so a timer set up
// beforehand dumps the window text and presses the closing key, and the dump is searched
// afterwards for the expected lines. The locale comes from an environment variable that has to be
// set before the dialog runs. The runs also check that the dialog leaves the file open or closed
// as it found it.
TEST(AppShellFileProperties, SizesInWholeKilobytesMegabytesAndGigabytes) {
    // The unit is chosen from the byte count before rounding to the nearest whole number, hence
    // 0xFFFFF gives 1024 KB and not 1 MB. 1536 is 1.5 KB and rounds up to 2, 2559 is just under
    // 2.5 and rounds down to 2, and an empty file still shows 1 KB.
    struct Case {
        uint32_t size;
        const char* shown;
    } cases[] = {
        {0, "1 KB"},          {1023, "1 KB"},       {1024, "1 KB"},          {1536, "2 KB"},
        {2559, "2 KB"},       {0xFFFFF, "1024 KB"}, {1048576, "1 MB"},       {1572864, "2 MB"},
        {0x3FFFFFFF, "1024 MB"}, {0x40000000, "1 GB"}, {0xFFFFFFFF, "4 GB"},
    };
    for (const Case& c : cases) {
        WCHAR out[kFilePropertiesTextChars];
        DFilePropertiesDialog::FormatSize(c.size, out);
        EXPECT_EQ(ShellNarrow(out), c.shown) << c.size;
    }
}

TEST(AppShellFileProperties, DatesFollowTheLocalesOrderOnATwelveHourClock) {
    struct Case {
        // u'0' puts the month first, u'1' the day and u'2' the year; another character, such as
        // u'x', falls back to month first.
        WCHAR order;
        WCHAR dateSeparator;
        // Hours 0 and 12 both show as 12, and 13 shows as 1. A one-digit hour is padded with a
        // space, which gives the two spaces in the expected texts, while minutes are padded with a
        // zero.
        int hour, minute;
        const char* shown;
    } cases[] = {
        {u'0', u'/', 0, 30, "3/7/2026 12:30"}, {u'0', u'/', 13, 5, "3/7/2026  1:05"},
        {u'1', u'.', 13, 5, "7.3.2026  1:05"}, {u'2', u'/', 0, 30, "2026/3/7 12:30"},
        {u'0', u'/', 12, 0, "3/7/2026 12:00"}, {u'1', u'.', 23, 59, "7.3.2026 11:59"},
        {u'x', u'-', 9, 9, "3-7-2026  9:09"},
    };
    for (const Case& c : cases) {
        VFileCalendar t{};
        // Years count from 1900 and months from 0, so 126 and 2 mean March 2026.
        t.yearSince1900 = 126;
        t.month = 2;
        t.dayOfMonth = 7;
        t.hours = c.hour;
        t.minutes = c.minute;
        WCHAR out[kFilePropertiesTextChars];
        DFilePropertiesDialog::FormatModificationTime(t, c.order, c.dateSeparator, u':', out);
        EXPECT_EQ(ShellNarrow(out), c.shown);
    }
}

class AppShellFilePropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    void TearDown() override {
        // The variable belongs to the whole process and would reach later tests; clearing it here
        // also covers a test that an ASSERT ended early.
        unsetenv("TESSARY_LOCALE");
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    // A file of size bytes changed at the given local time.
    void MakeFile(const char16_t* path, size_t size, WORD hour, WORD minute) {
        // The file is written through its host path, which needs forward slashes, and then opened
        // through its device path to set the time.
        std::string host = ShellNarrow(path);
        for (char& c : host)
            if (c == '\\') c = '/';
        ASSERT_TRUE(WriteHostFile(device_.HostPath(host), std::string(size, 'x')));
        HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // Zeroed so that the seconds and milliseconds not set below are valid for the conversion.
        SYSTEMTIME local{};
        local.wYear = 2026;
        local.wMonth = 3;
        local.wDay = 7;
        local.wHour = hour;
        local.wMinute = minute;
        FILETIME localTime, utc;
        ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
        // File times are kept in UTC, so the local time is converted first; otherwise the dialog
        // would show the hour shifted by the zone's offset.
        ASSERT_TRUE(LocalFileTimeToFileTime(&localTime, &utc));
        // The null arguments leave the creation and access times alone; only the last write time
        // is set.
        ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
        CloseHandle(h);
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellFilePropertiesTest, AFixtureFilesPropertiesUnderThreeLocales) {
    ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\Letters", nullptr));
    // 1536 bytes and 13:05 reach the rounding and the padded hour: 2 KB and two spaces before
    // 1:05.
    MakeFile(u"\\My Documents\\Letters\\Offer.docx", 1536, 13, 5);
    struct Case {
        const char* locale;
        const char* date;
    } cases[] = {{"en-US", "3/7/2026  1:05"}, {"de-DE", "7.3.2026  1:05"}, {"ja-JP", "2026/3/7  1:05"}};
    for (const Case& c : cases) {
        setenv("TESSARY_LOCALE", c.locale, 1);
        VFile file;
        ASSERT_EQ(file.SetPath(u"\\My Documents\\Letters\\Offer.docx"), kQelOk);
        UINT_PTR timer = ShellDriveDialog(owner_, {ShellDump(), ShellKey(VK_F1)});
        DFilePropertiesDialog dialog;
        EXPECT_EQ(dialog.Run(owner_, mui_, u"Word Document", &file), 1);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        // Starts as the opposite of the expected answer, so a call that left it untouched would
        // fail the check.
        bool open = true;
        ASSERT_EQ(file.IsOpen(&open), kQelOk);
        EXPECT_FALSE(open) << "closed again";
        ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
        const std::string& dump = gShellDialogRun.dumps[0];
        // ShellDumpLine compares only the start of a line, so position or style text after these
        // prefixes does not matter. The dump doubles backslashes, hence four in the source for
        // each one in the path.
        for (const std::string& line :
             {std::string("Static id=45355 text=\"Offer.docx\""), std::string("Static id=45357 text=\"Word Document\""),
              std::string("Static id=45359 text=\"\\\\My Documents\\\\Letters\\\\Offer.docx\""),
              std::string("Static id=45361 text=\"2 KB\""), "Static id=45363 text=\"" + std::string(c.date) + "\"",
              std::string("softkey 1 id=40005")})
            EXPECT_NE(ShellDumpLine(dump, line), "") << c.locale << ": " << line << "\n" << dump;
    }

    // A file the caller holds open stays open; midnight reads as 12.
    unsetenv("TESSARY_LOCALE");
    MakeFile(u"\\My Documents\\Night.txt", 1048576, 0, 30);
    VFile file;
    ASSERT_EQ(file.SetPath(u"\\My Documents\\Night.txt"), kQelOk);
    ASSERT_EQ(file.Open(kVFileReadOnly), kQelOk);
    UINT_PTR timer = ShellDriveDialog(owner_, {ShellDump(), ShellKey(VK_RETURN)});
    DFilePropertiesDialog dialog;
    // A null type text is accepted too, and Return closes the dialog with the same answer as the
    // left soft key.
    EXPECT_EQ(dialog.Run(owner_, mui_, nullptr, &file), 1);
    KillTimer(nullptr, timer);
    bool open = false;
    ASSERT_EQ(file.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
    EXPECT_NE(ShellDumpLine(gShellDialogRun.dumps[0], "Static id=45361 text=\"1 MB\""), "");
    EXPECT_NE(ShellDumpLine(gShellDialogRun.dumps[0], "Static id=45363 text=\"3/7/2026 12:30\""), "");
    ASSERT_EQ(file.Close(), kQelOk);
}

TEST_F(AppShellFilePropertiesTest, AFileThatCannotBeReadEndsTheDialogWithZero) {
    VFile missing;
    ASSERT_EQ(missing.SetPath(u"\\My Documents\\gone.doc"), kQelOk);
    // No steps are queued, so nothing here presses a key: both runs must end by themselves. A
    // dialog left open for 400 ticks would be closed by the driver and marked as stalled.
    UINT_PTR timer = ShellDriveDialog(owner_, {});
    DFilePropertiesDialog dialog;
    EXPECT_EQ(dialog.Run(owner_, mui_, u"Word Document", &missing), 0);
    EXPECT_EQ(dialog.Run(owner_, mui_, u"Word Document", nullptr), 0);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(gShellDialogRun.stalled) << "the dialog closed by itself";
}

} // namespace
