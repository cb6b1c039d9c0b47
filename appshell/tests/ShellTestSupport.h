// Helpers for the shell's tests: registry listings, the suite's language file,
// an owner window and a message box answered from a timer.
#pragma once

#include "wince/Dialog.h"
#include "wince/Input.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/Registry.h"
#include "wince/Timer.h"
#include "wince/WinError.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Message boxes draw text: fonts come from the tests' own fontconfig setup.
inline const int kShellTestFontConfig = [] {
    static std::string conf = SourceDir() + "/wince/tests/data/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return 0;
}();

inline std::string ShellNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

inline std::u16string ShellWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Every key below path (of root) as sorted text lines: "KEY\\SUB\\" for a key,
// "KEY\\SUB\\NAME = "text"" or "= dword:N" for its values ("@" for the
// default value). Where the text holds folder, it reads "<folder>".
inline void ShellListKey(HKEY root, const std::u16string& path, const std::u16string& folder,
                         std::vector<std::string>& lines) {
    HKEY key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    lines.push_back(ShellNarrow(path) + "\\");
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD nameLength = 256, type = 0;
        BYTE data[1024];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        std::string value;
        if (type == REG_DWORD && size == 4) {
            DWORD v = data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24;
            char b[32];
            snprintf(b, sizeof b, "dword:0x%08x", v);
            value = b;
        } else {
            std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
            while (!text.empty() && text.back() == 0) text.pop_back();
            if (!folder.empty())
                for (size_t at; (at = text.find(folder)) != std::u16string::npos;)
                    text.replace(at, folder.size(), u"<folder>");
            value = "\"" + ShellNarrow(text) + "\"";
        }
        lines.push_back(ShellNarrow(path) + "\\" + (nameLength ? ShellNarrow(name) : "@") + " = " + value);
    }
    std::vector<std::u16string> subKeys;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.push_back(std::u16string(name, length));
    }
    RegCloseKey(key);
    for (const std::u16string& sub : subKeys) ShellListKey(root, path.empty() ? sub : path + u"\\" + sub, folder, lines);
}

// The listing of root's subtree path ("" for the whole root), one line each.
inline std::string ShellRegistryListing(HKEY root, const std::u16string& path, const std::u16string& folder = u"") {
    std::vector<std::string> lines;
    ShellListKey(root, path, folder, lines);
    std::string out;
    for (const std::string& l : lines)
        if (l != "\\") out += l + "\n";
    return out;
}

inline void ShellSetString(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& text) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

inline void ShellSetDword(HKEY root, const char16_t* path, const char16_t* name, DWORD value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The suite's language file as built beside the programs.
inline std::string ShellLanguageFileHostPath() { return BinaryDir() + "/bin/Tessary.exe.0409.mui"; }

inline HMODULE ShellLoadLanguageFile() {
    std::u16string device = WinceDevicePath(ShellLanguageFileHostPath());
    return LoadLibraryExW(device.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

inline void ShellPumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

inline LRESULT CALLBACK ShellOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A visible top-level window to own message boxes.
inline HWND ShellCreateOwner() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ShellOwnerProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = u"SHELLTESTOWNER";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"SHELLTESTOWNER", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ShellPumpMessages();
    return owner;
}

// What a message box showed.
struct ShellBoxSeen {
    std::string caption;
    std::string text; // its static texts, joined by "|"
};

// The boxes seen so far, and the keys that answer the next ones.
inline std::vector<ShellBoxSeen> gShellBoxesSeen;
inline std::vector<UINT> gShellBoxKeys;
inline HWND gShellBoxOwner = nullptr;
inline UINT_PTR gShellBoxTimer = 0;

// Answers the active message box (not the owner) with the next key.
inline void CALLBACK ShellAnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = GetActiveWindow();
    if (!box || box == gShellBoxOwner || !IsWindowVisible(box)) return;
    if (gShellBoxesSeen.size() >= gShellBoxKeys.size()) {
        KillTimer(nullptr, id);
        gShellBoxTimer = 0;
        return;
    }
    // A box already answered that has not gone yet.
    static HWND answered = nullptr;
    if (box == answered) return;
    answered = box;
    ShellBoxSeen seen;
    WCHAR buffer[512];
    int n = GetWindowTextW(box, buffer, 512);
    seen.caption = ShellNarrow(std::u16string(buffer, static_cast<size_t>(n)));
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR cls[16];
        GetClassNameW(c, cls, 16);
        if (std::u16string(cls) != u"Static") continue;
        n = GetWindowTextW(c, buffer, 512);
        if (n == 0) continue;
        if (!seen.text.empty()) seen.text += "|";
        seen.text += ShellNarrow(std::u16string(buffer, static_cast<size_t>(n)));
    }
    UINT key = gShellBoxKeys[gShellBoxesSeen.size()];
    gShellBoxesSeen.push_back(seen);
    WinceInputKey(key, true, 0);
    WinceInputKey(key, false, 0);
}

// The next message boxes are answered with keys, one each (VK_RETURN: the
// default button, VK_ESCAPE: Cancel), as soon as they show.
inline void ShellAnswerBoxes(HWND owner, std::vector<UINT> keys) {
    gShellBoxesSeen.clear();
    gShellBoxKeys = std::move(keys);
    gShellBoxOwner = owner;
    if (gShellBoxTimer) KillTimer(nullptr, gShellBoxTimer);
    gShellBoxTimer = SetTimer(nullptr, 0, 10, ShellAnswerBox);
}

// Stops answering.
inline void ShellStopAnswering() {
    if (gShellBoxTimer) KillTimer(nullptr, gShellBoxTimer);
    gShellBoxTimer = 0;
}
