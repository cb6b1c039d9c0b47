// Hand-over and other programs: the command-line document, split paths, the
// installed copy and the archive program (small programs of the tests in the
// program folder stand in for them), the running-instance finder across two
// processes and the open dialog.
#include "appshell/AppShellPrograms.h"

#include "ShellTestSupport.h"
#include "appshell/AppShell.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "wince/Files.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Process.h"
#include "wince/Time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr char16_t kProgramsTestKey[] = u"Software\\Tessary\\ShellTest";

// The device path of a program of the tests beside the test program.
std::u16string ProgramsTestProgram(const char16_t* name) {
    WCHAR folder[kAppShellFolderChars];
    EXPECT_EQ(AppShellGetProgramFolder(folder), kQelOk);
    return std::u16string(folder) + name + u".exe";
}

// What the test program noted under its key, or "<none>".
std::u16string ProgramsTestNote(const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProgramsTestKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<none>";
    WCHAR buffer[300];
    DWORD size = sizeof buffer;
    LONG status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(buffer) : u"<none>";
}

// Waits (a bounded while) for a program the shell started without a handle to note something.
std::u16string ProgramsAwaitNote(const char16_t* name) {
    for (int i = 0; i < 600; ++i) {
        std::u16string note = ProgramsTestNote(name);
        if (note != u"<none>") return note;
        Sleep(50);
    }
    return u"<none>";
}

TEST(AppShellPrograms, CommandLineFileTakesAQuotedPathThatExists) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/a b.doc"), "x"));
    const std::u16string longPath = u"\\" + std::u16string(300, u'x');
    struct Case {
        std::u16string commandLine;
        const char16_t* expected; // null: the buffer is left as it was
    } cases[] = {
        {u"\"\\My Documents\\a b.doc\"", u"\\My Documents\\a b.doc"},
        {u"\"\\My Documents\\a b.doc\" -more", u"\\My Documents\\a b.doc"},
        {u"\"\\My Documents\\a b.doc", u"\\My Documents\\a b.doc"}, // no closing quote: up to the end
        {u"\"\\My Documents\"", u"\\My Documents"},                 // a folder is there too
        {u"\"\\My Documents\\gone.doc\"", u""},                     // cleared
        {u"\"" + longPath + u"\"", u""},                            // cut at 259 characters, not there
        {u"\\My Documents\\a b.doc", nullptr},                      // not quoted
        {u"\"\\a\"", nullptr},                                      // shorter than 3
        {u"\"My Documents\\a b.doc\"", nullptr},                    // not absolute
        {u"\"\"\\My Documents\\a b.doc\"", nullptr},                // an empty first argument
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        WCHAR path[261]; // one more than the shell may use, to see it stays inside
        std::memset(path, 0xAA, sizeof path);
        WcsCpy(path, u"\\previous\\document.doc");
        EXPECT_EQ(AppShellGetCommandLineFile(c.commandLine.c_str(), path), 0u);
        if (!c.expected) {
            EXPECT_EQ(std::u16string(path), u"\\previous\\document.doc") << ShellNarrow(c.commandLine);
            continue;
        }
        EXPECT_EQ(std::u16string(path), c.expected) << ShellNarrow(c.commandLine);
        // A cleared path leaves no trace of the name that led nowhere.
        if (!c.expected[0]) {
            size_t former = std::min<size_t>(c.commandLine.size() - 2, 259);
            for (size_t i = 0; i < former; ++i) ASSERT_EQ(path[i], 0) << i;
        }
        EXPECT_EQ(path[260], 0xAAAA) << "wrote past the buffer";
    }
}

TEST(AppShellPrograms, SplitPathGivesNameAndFolderInNewBuffers) {
    struct Case {
        const char16_t* path;
        const char16_t* name; // null: nothing returned
        const char16_t* folder;
    } cases[] = {
        {u"\\My Documents\\Letters\\a.doc", u"a.doc", u"\\My Documents\\Letters\\"},
        {u"\\a.doc", u"a.doc", u"\\"},
        {u"\\My Documents\\", u"", u"\\My Documents\\"},
        {u"a.doc", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        WCHAR* name = nullptr;
        WCHAR* folder = nullptr;
        AppShellSplitPath(c.path, &name, &folder);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(folder, nullptr);
            continue;
        }
        ASSERT_TRUE(name && folder) << ShellNarrow(c.path);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(folder), c.folder);
        delete[] name;
        delete[] folder;
        // Only the parts asked for.
        folder = nullptr;
        AppShellSplitPath(c.path, nullptr, &folder);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::u16string(folder), c.folder);
        delete[] folder;
    }
}

TEST(AppShellPrograms, InstalledCopyStartsAnotherProgramButNeverItself) {
    TestDevice device;
    WCHAR own[260];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, 260), 0u);
    const std::u16string copy = ProgramsTestProgram(u"ShellTestProgram");
    // No key, no value, an empty value: nothing.
    EXPECT_EQ(AppShellStartInstalledCopy(kAppShellScribonKey, own), 0);
    EXPECT_EQ(AppShellSetErrorOccurred(kAppShellScribonKey, 0), 0u);
    EXPECT_EQ(AppShellStartInstalledCopy(kAppShellScribonKey, own), 0);
    std::u16string upper = own;
    for (char16_t& ch : upper) ch = ch < 0x80 ? static_cast<char16_t>(toupper(ch)) : ch;
    for (const std::u16string& installed :
         {std::u16string(), std::u16string(own), upper, std::u16string(u"\\Program Files\\Tessary\\Gone.exe")}) {
        ShellSetString(HKEY_CURRENT_USER, kAppShellScribonKey, u"InstallPath", installed);
        EXPECT_EQ(AppShellStartInstalledCopy(kAppShellScribonKey, own), 0) << ShellNarrow(installed);
    }
    // Another program: started without the document this start may have had.
    ShellSetString(HKEY_CURRENT_USER, kAppShellScribonKey, u"InstallPath", copy);
    EXPECT_EQ(AppShellStartInstalledCopy(kAppShellScribonKey, own), 1);
    EXPECT_EQ(ProgramsAwaitNote(u"Started"), u"");
}

class AppShellArchiveTest : public ::testing::Test {
protected:
    void Install(const char16_t* program) {
        ShellSetString(HKEY_CURRENT_USER, kAppShellBundrelKey, u"InstallPath", ProgramsTestProgram(program));
    }
    std::u16string UniqueFilePath() {
        WCHAR value[260];
        return AppShellGetUniqueFilePath(value, 260) == 0 ? std::u16string(value) : u"<none>";
    }
    TestDevice device_;
};

TEST_F(AppShellArchiveTest, TheArchivePathIsWhatTheArchiveProgramLeft) {
    WCHAR archive[260];
    std::memset(archive, 0xAA, sizeof archive);
    // Not registered.
    EXPECT_EQ(AppShellZipWithArchiveProgram(u"\\My Documents\\a.doc", archive, 260), generalErrItemNotFound);
    EXPECT_EQ(archive[0], 0);

    // The path reaches the archive program as it stands, blanks and all.
    Install(u"ShellTestProgram");
    std::memset(archive, 0xAA, sizeof archive);
    EXPECT_EQ(AppShellZipWithArchiveProgram(u"\\My Documents\\a b.doc", archive, 260), kQelOk);
    EXPECT_EQ(std::u16string(archive), u"\\My Documents\\a b.doc.zip");
    EXPECT_EQ(ProgramsTestNote(u"Archived"), u"\\My Documents\\a b.doc");
    EXPECT_EQ(UniqueFilePath(), u""); // read and cleared
    // An answer longer than the buffer is not taken.
    EXPECT_EQ(AppShellZipWithArchiveProgram(u"\\My Documents\\a b.doc", archive, 10), kQelOk);
    EXPECT_EQ(archive[0], 0);

    // An archive program that makes nothing: no archive, also when an earlier
    // run that never ended left its answer behind.
    Install(u"ShellTestSilentProgram");
    EXPECT_EQ(AppShellSetUniqueFilePath(u"\\My Documents\\stale.zip"), 0u);
    EXPECT_EQ(AppShellZipWithArchiveProgram(u"\\My Documents\\c.doc", archive, 260), kQelOk);
    EXPECT_EQ(ProgramsTestNote(u"Archived"), u"\\My Documents\\c.doc");
    EXPECT_EQ(std::u16string(archive), u"");
    EXPECT_EQ(UniqueFilePath(), u"");
}

TEST_F(AppShellArchiveTest, PathsTheArchiveProgramWouldMisreadAndMissingProgramsAreRefused) {
    Install(u"ShellTestProgram");
    WCHAR archive[260];
    // The archive program splits its list at ':', so such a path would pack other files.
    for (const char16_t* path : {u"\\Host\\tmp\\a:b.doc", u"\\My Documents\\x.doc:\\Windows\\Registry.txt"}) {
        EXPECT_EQ(AppShellZipWithArchiveProgram(path, archive, 260), generalErrItemNotFound) << ShellNarrow(path);
        EXPECT_EQ(archive[0], 0);
    }
    EXPECT_EQ(ProgramsTestNote(u"Archived"), u"<none>"); // never started
    // A program that is not there: refused, and no answer is left.
    ShellSetString(HKEY_CURRENT_USER, kAppShellBundrelKey, u"InstallPath", u"\\Program Files\\Tessary\\Bundrel.exe");
    EXPECT_EQ(AppShellSetUniqueFilePath(u"\\My Documents\\stale.zip"), 0u);
    EXPECT_EQ(AppShellZipWithArchiveProgram(u"\\My Documents\\a.doc", archive, 260), generalErrItemNotFound);
    EXPECT_EQ(UniqueFilePath(), u"");
}

// The windows a second start looks for, of the test program itself and of another process.
TEST(AppShellPrograms, RunningInstanceIsTheSameProgramsSuiteWindowNotItsDialog) {
    TestDevice device;
    const std::u16string other = ProgramsTestProgram(u"ShellTestProgram");
    PROCESS_INFORMATION child{};
    std::u16string commandLine = u"-window Tessary Finder";
    ASSERT_TRUE(CreateProcessW(other.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &child));
    ASSERT_EQ(ProgramsAwaitNote(u"Windows"), u"up");
    HWND childMain = FindWindowW(nullptr, u"Tessary Finder");
    HWND childDialog = FindWindowW(nullptr, u"Tessary Finder dialog");
    ASSERT_TRUE(childMain && childDialog);

    // This program's own windows: one that does not begin with the suite's name, then one that does.
    HWND plain = ShellCreateOwner();
    WNDCLASSW wc{};
    wc.lpfnWndProc = ShellOwnerProc;
    wc.lpszClassName = u"SHELLTESTFINDER";
    RegisterClassW(&wc);
    HWND mine = CreateWindowExW(0, u"SHELLTESTFINDER", u"TESSARY test", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(plain && mine);

    WCHAR own[260];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, 260), 0u);
    std::u16string otherUpper = other;
    for (char16_t& ch : otherUpper) ch = ch < 0x80 ? static_cast<char16_t>(toupper(ch)) : ch;
    struct Case {
        std::u16string exePath;
        HWND expected;
    } cases[] = {
        {own, mine},             // not the other program's, though its windows are captioned alike
        {other, childMain},      // not its dialog
        {otherUpper, childMain}, // paths compared without regard to case
        {u"\\Program Files\\Tessary\\Scribon.exe", nullptr},
    };
    for (const Case& c : cases) {
        AppShellRunningInstance running{c.exePath.c_str(), nullptr};
        EnumWindows(AppShellFindRunningInstanceProc, reinterpret_cast<LPARAM>(&running));
        EXPECT_EQ(running.window, c.expected) << ShellNarrow(c.exePath);
    }

    PostMessageW(childMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    DestroyWindow(mine);
    DestroyWindow(plain);
}

// Answers the open dialog once it shows under its title: one key a tick, or a
// WM_CLOSE as when the program closes it by its title.
struct ProgramsDialogScript {
    std::u16string title;
    std::vector<UINT> keys;
    bool close = false;
    size_t next = 0;
    bool seen = false;
};
ProgramsDialogScript gProgramsDialogScript;

void CALLBACK ProgramsAnswerOpenDialog(HWND, UINT, UINT_PTR id, DWORD) {
    ProgramsDialogScript& script = gProgramsDialogScript;
    HWND dialog = FindWindowW(nullptr, script.title.c_str());
    if (!dialog) return;
    script.seen = true;
    if (script.close) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        KillTimer(nullptr, id);
        return;
    }
    if (script.next >= script.keys.size()) {
        KillTimer(nullptr, id);
        return;
    }
    UINT key = script.keys[script.next++];
    WinceInputKey(key, true, 0);
    WinceInputKey(key, false, 0);
}

UINT_PTR ProgramsScriptOpenDialog(const std::u16string& title, std::vector<UINT> keys, bool close) {
    gProgramsDialogScript = ProgramsDialogScript{title, std::move(keys), close};
    return SetTimer(nullptr, 0, 50, ProgramsAnswerOpenDialog);
}

class AppShellOpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
        ASSERT_NE(owner_, nullptr);
        WCHAR* title = nullptr;
        ASSERT_EQ(AppShellLoadString(mui_, 881, &title), kQelOk);
        title_ = title;
        free(title);
        // A folder of the host, reached through the "\Host" card.
        folder_ = ScratchDir() + "/open-dialog";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "/sub");
        for (const char* f : {"/a.doc", "/b.txt", "/c.jpg", "/sub/d.txt"}) ASSERT_TRUE(WriteHostFile(folder_ + f, "x"));
        start_ = WinceDevicePath(folder_) + u"\\";
        ASSERT_EQ(start_.rfind(u"\\Host\\", 0), 0u) << ShellNarrow(start_);
    }
    void TearDown() override {
        ShellStopAnswering();
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    std::u16string InitialDir() {
        WCHAR dir[260];
        return AppShellGetInitialDir(kAppShellScribonKey, dir, 260) == 0 ? std::u16string(dir) : u"<none>";
    }
    // The word processor's filter.
    static constexpr char16_t kFilter[] = u"Word Files\0*.doc;*.txt;*.docx;*.docm\0";
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
    std::u16string title_;
    std::string folder_;
    std::u16string start_;
};

TEST_F(AppShellOpenDialogTest, ChosenFileComesBackAndItsFolderIsRemembered) {
    ShellSetString(HKEY_CURRENT_USER, kAppShellScribonKey, u"InitialDir", start_);
    // The list starts at "..", then the folder, then the matching files by name.
    UINT_PTR timer = ProgramsScriptOpenDialog(title_, {VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN}, false);
    WCHAR file[260] = {0};
    EXPECT_NE(AppShellOpenFileDialog(mui_, owner_, kAppShellScribonKey, kFilter, file, 260), 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(gProgramsDialogScript.seen) << "no window titled " << ShellNarrow(title_);
    EXPECT_EQ(std::u16string(file), start_ + u"sub\\d.txt");
    EXPECT_EQ(InitialDir(), start_ + u"sub\\");

    // Closed without a choice: nothing changes.
    timer = ProgramsScriptOpenDialog(title_, {}, true);
    file[0] = 0;
    EXPECT_EQ(AppShellOpenFileDialog(mui_, owner_, kAppShellScribonKey, kFilter, file, 260), 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(gProgramsDialogScript.seen);
    EXPECT_EQ(InitialDir(), start_ + u"sub\\");
}

TEST_F(AppShellOpenDialogTest, WithoutTheFileExplorerTheOtherFileManagerOrAMessage) {
    std::filesystem::remove(device_.HostPath("/Windows/fexplore.exe"));
    ShellAnswerBoxes(owner_, {VK_RETURN});
    WCHAR file[260] = {0};
    EXPECT_EQ(AppShellOpenFileDialog(mui_, owner_, kAppShellScribonKey, kFilter, file, 260), 0);
    ASSERT_EQ(gShellBoxesSeen.size(), 1u);
    WCHAR* text = nullptr;
    ASSERT_EQ(AppShellLoadString(mui_, 656, &text), kQelOk);
    EXPECT_EQ(gShellBoxesSeen[0].text, ShellNarrow(text));
    free(text);
    ASSERT_EQ(AppShellLoadString(mui_, 47, &text), kQelOk);
    EXPECT_EQ(gShellBoxesSeen[0].caption, ShellNarrow(text));
    free(text);
    ShellStopAnswering();

    // The device's other file manager is started instead, and nothing is chosen.
    std::filesystem::copy_file(BinaryDir() + "/tests/ShellTestProgram", device_.HostPath("/Windows/IA_File_Manager"));
    ShellAnswerBoxes(owner_, {VK_RETURN});
    EXPECT_EQ(AppShellOpenFileDialog(mui_, owner_, kAppShellScribonKey, kFilter, file, 260), 0);
    EXPECT_EQ(ProgramsAwaitNote(u"Started"), u"");
    ShellPumpMessages();
    EXPECT_TRUE(gShellBoxesSeen.empty());
    EXPECT_EQ(InitialDir(), u"<none>");
}

} // namespace

namespace {
UINT gHandedOver = 0;
LRESULT CALLBACK ProgramsRunningCopyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) ++gHandedOver;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
} // namespace

// A second start hands its path to the running copy only when the file is there: a path that leads
// nowhere is said so (in words, when the language file is found) and neither stored nor sent, so the
// running copy keeps what it shows.
TEST(AppShellPrograms, AMissingPathIsSaidAndNotHandedOver) {
    TestDevice device;
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/here.doc"), "x"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ProgramsRunningCopyProc;
    wc.lpszClassName = u"SHELLTESTRUNNING";
    RegisterClassW(&wc);
    HWND running = CreateWindowExW(0, u"SHELLTESTRUNNING", u"Running", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(running, nullptr);
    const char16_t* key = u"Software\\Tessary\\ShellTestHandOver";
    EXPECT_FALSE(AppShellReportMissingPath(u""));
    EXPECT_FALSE(AppShellReportMissingPath(u"\\My Documents\\here.doc"));
    for (const char16_t* missing : {u"\\My Documents\\gone.doc", u"\\No Folder\\gone.doc"}) {
        gHandedOver = 0;
        (void)AppShellSetFileToOpen(key, u"\\before.doc");
        ShellAnswerBoxes(running, {VK_RETURN});
        AppShellHandOverToRunningCopy(running, key, (u"\"" + std::u16string(missing) + u"\"").c_str(), WM_APP + 7);
        ShellStopAnswering();
        EXPECT_EQ(gHandedOver, 0u) << ShellNarrow(missing);
        WCHAR stored[260] = {};
        (void)AppShellGetFileToOpen(key, stored, 260);
        EXPECT_EQ(std::u16string(stored), u"\\before.doc") << ShellNarrow(missing);
        for (const ShellBoxSeen& box : gShellBoxesSeen) {
            EXPECT_NE(box.text.find("gone.doc could not be found"), std::string::npos) << box.text;
            EXPECT_EQ(box.text.find("No Folder"), std::string::npos) << "the name, not its folders: " << box.text;
        }
    }
    gHandedOver = 0;
    AppShellHandOverToRunningCopy(running, key, u"\"\\My Documents\\here.doc\"", WM_APP + 7);
    EXPECT_EQ(gHandedOver, 1u);
    WCHAR stored[260] = {};
    (void)AppShellGetFileToOpen(key, stored, 260);
    EXPECT_EQ(std::u16string(stored), u"\\My Documents\\here.doc");
    DestroyWindow(running);
}
