// The dialog manager from end to end: a program (DialogProgram.cpp) runs a
// dialog from a language file under the headless display; the input script
// taps a check box, types into an edit and a password edit, picks list,
// up-down, combo and tab entries, scrolls the page that is taller than the
// screen and answers a message box, and dumps every window meanwhile. The dump
// must equal data/dialog_dump.txt, EndDialog's value must come back, and while
// the dialog is up this process's SendMessage to the main window is answered
// and the timers fire.
#include "DialogTestSupport.h"

#include "wince/Gdi.h"
#include "wince/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const bool kDialogProgramHeadless = [] {
    setenv("TESSARY_DISPLAY", "headless", 1);
    unsetenv("TESSARY_INPUT");
    unsetenv("TESSARY_SCREENSHOT");
    unsetenv("TESSARY_SCREEN");
    return true;
}();

std::string LanguageFilePath() { return BinaryDir() + "/tests/dialogs.mui"; }

pid_t StartDialogProgram(const std::vector<std::string>& env, const std::string& errPath) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        (void)err;
        std::string program = BinaryDir() + "/tests/WinceDialogProgram";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int WaitDialogProgram(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

INT_PTR CALLBACK LayoutCopyProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN};
        SHInitDialog(&info);
        return TRUE;
    }
    return FALSE;
}

std::string Point(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
int CentreX(const RECT& r) { return (r.left + r.right) / 2; }
int CentreY(const RECT& r) { return (r.top + r.bottom) / 2; }

// The script, with the places of the controls taken from a copy of the same
// dialog laid out in this process.
std::string MakeScript(HMODULE mui, const std::string& dir) {
    HWND dialog = CreateDialogParamW(mui, MAKEINTRESOURCEW(100), nullptr, LayoutCopyProc, 0);
    EXPECT_NE(dialog, nullptr);
    auto rect = [&](int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        return r;
    };
    RECT check = rect(1001), edit = rect(1002), password = rect(1003), list = rect(1004), spin = rect(1005),
         combo = rect(1006), ask = rect(1008), ok = rect(1);
    int itemHeight = static_cast<int>(SendDlgItemMessageW(dialog, 1004, LB_GETITEMHEIGHT, 0, 0));
    int comboItem = static_cast<int>(SendDlgItemMessageW(dialog, 1006, CB_GETITEMHEIGHT, 0, 0));
    // The program's two tabs, to find where the second lies.
    RECT tab{};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"One");
    SendDlgItemMessageW(dialog, 1007, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.pszText = const_cast<LPWSTR>(u"Two");
    SendDlgItemMessageW(dialog, 1007, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));
    SendDlgItemMessageW(dialog, 1007, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
    POINT tabOrigin{0, 0};
    ClientToScreen(GetDlgItem(dialog, 1007), &tabOrigin);
    OffsetRect(&tab, tabOrigin.x, tabOrigin.y);
    RECT client;
    GetClientRect(dialog, &client);
    POINT clientTop{0, 0};
    ClientToScreen(dialog, &clientTop);
    SIZE page{};
    WinceGetDialogTemplateSize(mui, MAKEINTRESOURCEW(100), &page);
    int scroll = page.cy - client.bottom; // the thumb dragged to the end scrolls this far
    int barX = clientTop.x + client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
    int thumbY = clientTop.y + GetSystemMetrics(SM_CXVSCROLL) + 2;
    int screenH = GetSystemMetrics(SM_CYSCREEN);
    DestroyWindow(dialog);
    std::string s;
    s += "# the timers fire while the dialog waits\nwait 300\n";
    s += "tap " + Point(check.left + 5, CentreY(check)) + "\n";
    s += "tap " + Point(CentreX(edit), CentreY(edit)) + "\ntext \"hello\"\n";
    s += "tap " + Point(CentreX(password), CentreY(password)) + "\ntext \"pw1\"\n";
    s += "tap " + Point(list.left + 10, list.top + 1 + itemHeight + itemHeight / 2) + "\n";
    s += "# the up-down's lower arrow moves the list's selection down\n";
    s += "tap " + Point(CentreX(spin), spin.bottom - 4) + "\n";
    s += "tap " + Point(CentreX(combo), CentreY(combo)) + "\n";
    s += "tap " + Point(combo.left + 10, combo.bottom + 1 + 2 * comboItem + comboItem / 2) + "\n";
    s += "tap " + Point(CentreX(tab), CentreY(tab)) + "\n";
    s += "# the page is taller than the screen: the thumb to the end\n";
    s += "drag " + Point(barX, thumbY) + " " + Point(barX, screenH - 2) + "\n";
    s += "tap " + Point(CentreX(ask), CentreY(ask) - scroll) + "\n";
    s += "dump " + dir + "/dump.txt\nshot " + dir + "/dialog.png\n";
    s += "key enter\n";
    s += "tap " + Point(CentreX(ok), CentreY(ok) - scroll) + "\n";
    s += "# the program ends once the dialog has ended\nwait 600000\n";
    return s;
}

TEST(DialogProgram, ScriptedDialogDumpsAsExpectedAndEndsWithItsValue) {
    TestDevice device;
    std::string dir = device.Root() + "/host";
    mkdir(dir.c_str(), 0755);
    std::u16string muiPath = WinceDevicePath(LanguageFilePath());
    HMODULE mui = LoadLibraryExW(muiPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(mui, nullptr);
    std::string script = MakeScript(mui, dir);
    FreeLibrary(mui);
    ASSERT_TRUE(WriteHostFile(dir + "/script.txt", script));
    std::vector<std::string> env = {"TESSARY_DEVICE=" + device.Root(),
                                    "TESSARY_INPUT=" + dir + "/script.txt",
                                    "TESSARY_SAMPLE_LOG=" + dir + "/log.txt",
                                    "TESSARY_DIALOG_MUI=" + LanguageFilePath(),
                                    "TESSARY_DISPLAY=headless"};
    pid_t pid = StartDialogProgram(env, dir + "/stderr.txt");
    // Once the dialog is up, another program's message reaches the main window.
    HWND dialog = nullptr;
    for (int i = 0; i < 2000 && !dialog; ++i) {
        dialog = FindWindowW(nullptr, u"Scripted");
        if (!dialog) usleep(10000);
    }
    ASSERT_NE(dialog, nullptr);
    HWND main = FindWindowW(u"DLGSAMPLE", nullptr);
    ASSERT_NE(main, nullptr);
    UINT openFile = RegisterWindowMessageW(u"kWinMsgOpenFile");
    EXPECT_EQ(SendMessageW(main, openFile, 20, 22), 42);
    ASSERT_EQ(WaitDialogProgram(pid, 120000), 0);
    std::string err;
    ReadHostFile(dir + "/stderr.txt", err);
    EXPECT_EQ(err, "");

    std::string logText;
    ASSERT_TRUE(ReadHostFile(dir + "/log.txt", logText));
    std::vector<std::string> log;
    for (size_t at = 0; at < logText.size();) {
        size_t end = logText.find('\n', at);
        log.push_back(logText.substr(at, end - at));
        at = end == std::string::npos ? logText.size() : end + 1;
    }
    // The timers and the other program's message come at their own moments.
    for (const char* when : {"dialog timer", "main timer", "open 42 while the dialog is up"}) {
        auto it = std::find(log.begin(), log.end(), when);
        EXPECT_NE(it, log.end()) << when << "\n" << logText;
        if (it != log.end()) log.erase(it);
    }
    std::vector<std::string> expected = {
        "list changed to 1",
        "list changed to 2",
        "combo changed to Large",
        "tab 1",
        "ask answered 6",
        "accepted: check 1 edit hello password pw1 list 2 combo 2 data 66",
        "dialog ended 1234, main window enabled",
        "exit 0",
    };
    EXPECT_EQ(log, expected) << logText;

    std::string dump, wanted;
    ASSERT_TRUE(ReadHostFile(dir + "/dump.txt", dump));
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/wince/tests/data/dialog_dump.txt", wanted));
    if (dump != wanted) {
        WriteHostFile(ScratchDir() + "/dialog_dump.txt", dump);
        WriteHostFile(ScratchDir() + "/dialog_script.txt", script);
    }
    EXPECT_EQ(dump, wanted) << "the dump written and the script are in the test's scratch folder";
    EXPECT_EQ(dump.find("pw1"), std::string::npos); // the password shows as stars
}

} // namespace
