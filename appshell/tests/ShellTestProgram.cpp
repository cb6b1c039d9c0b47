// A small program the shell's tests start, standing in for the suite's other
// programs. What it does follows its command line:
//   (none)          an installed copy: notes its start under the test key and ends;
//   -zipS <path>    the archive program: notes the path it was given and, unless
//                   built as the silent double, answers "<path>.zip" in
//                   "UniqueFilePath" as the archive program does;
//   -window <title> a running instance: shows a main window with that caption
//                   and an owned dialog whose caption begins the same way, and
//                   runs until the main window is closed.
#include "wince/Dialog.h"
#include "wince/Registry.h"
#include "wince/WideString.h"
#include "wince/WinMain.h"
#include "wince/Window.h"

#include <string>

namespace {

constexpr char16_t kShellTestKey[] = u"Software\\Tessary\\ShellTest";

void ShellTestNote(const char16_t* name, const std::u16string& text) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return;
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

#ifndef SHELL_TEST_SILENT
void ShellTestAnswerArchive(const std::u16string& path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tessary\\Bundrel", 0, KEY_ALL_ACCESS, &key)) return;
    std::u16string archive = path + u".zip";
    RegSetValueExW(key, u"UniqueFilePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(archive.c_str()),
                   static_cast<DWORD>((archive.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}
#endif

LRESULT CALLBACK ShellTestMainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

int ShellTestRunWindows(const std::u16string& title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ShellTestMainProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"SHELLTESTMAIN";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"SHELLTESTMAIN", title.c_str(), WS_VISIBLE, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, nullptr, nullptr);
    // A dialog above it, as a message box captioned with the suite's name would be.
    HWND dialog = CreateWindowExW(0, WC_DIALOGW, (title + u" dialog").c_str(), WS_POPUP | WS_VISIBLE, 10, 10, 100,
                                  60, main, nullptr, nullptr, nullptr);
    if (!main || !dialog) return 2;
    ShellTestNote(u"Windows", u"up");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    std::u16string line = commandLine ? commandLine : u"";
    if (line.rfind(u"-zipS ", 0) == 0) {
        std::u16string path = line.substr(6);
        ShellTestNote(u"Archived", path);
#ifndef SHELL_TEST_SILENT
        ShellTestAnswerArchive(path);
#endif
        return 3; // the archive program's exit code says nothing
    }
    if (line.rfind(u"-window ", 0) == 0) return ShellTestRunWindows(line.substr(8));
    ShellTestNote(u"Started", line);
    return 0;
}
