// Drives the shell's modal dialogs from inside a test: a timer runs one step a
// tick while the dialog's own loop runs, as a user would act on it. Steps
// either act on the dialog under test (keys, text, a control message, a window
// dump) or on the message box it shows (its caption and text are recorded,
// then a key answers it). A step that finds nothing to act on waits; a run
// that stalls is closed, so a broken dialog fails the test instead of hanging.
#pragma once

#include "appshell/AppShellStrings.h"
#include "appshell/tests/ShellTestSupport.h"
#include "wince/ControlsInternal.h"
#include "wince/Display.h"

#include <cstdlib>

#include <functional>
#include <string>
#include <vector>

struct ShellDialogStep {
    enum Kind { OnDialog, OnBox } kind = OnDialog;
    std::function<void(HWND)> act;
};

struct ShellDialogRun {
    HWND owner = nullptr;
    std::vector<ShellDialogStep> steps;
    size_t next = 0;
    int waited = 0;
    bool stalled = false;
    HWND dialog = nullptr;                // the dialog under test, once seen
    std::vector<ShellBoxSeen> boxes;      // the message boxes answered, in order
    std::vector<std::string> dumps;       // the window dumps taken
};

inline ShellDialogRun gShellDialogRun;

// The window a step acts on: the active window, when it is the dialog under
// test (owned by the test's owner) or a box over it.
inline void CALLBACK ShellDialogTick(HWND, UINT, UINT_PTR id, DWORD) {
    ShellDialogRun& run = gShellDialogRun;
    HWND active = GetActiveWindow();
    bool isDialog = active && active != run.owner && GetWindow(active, GW_OWNER) == run.owner;
    bool isBox = active && active != run.owner && !isDialog && IsWindowVisible(active);
    if (run.next < run.steps.size()) {
        ShellDialogStep& step = run.steps[run.next];
        if ((step.kind == ShellDialogStep::OnDialog && isDialog) || (step.kind == ShellDialogStep::OnBox && isBox)) {
            if (isDialog) run.dialog = active;
            ++run.next;
            run.waited = 0;
            step.act(active);
            return;
        }
    }
    // Nothing to do: once the steps are done, or after a long wait, the run is
    // stalled and whatever is still open is closed.
    if (++run.waited < 400) return;
    if (run.next < run.steps.size() || isDialog || isBox) run.stalled = true;
    if (active && active != run.owner) PostMessageW(active, WM_CLOSE, 0, 0);
    else KillTimer(nullptr, id);
}

// Starts driving the next dialog shown under owner with steps; the answer is
// the timer, to kill once the dialog has returned.
inline UINT_PTR ShellDriveDialog(HWND owner, std::vector<ShellDialogStep> steps) {
    gShellDialogRun = ShellDialogRun{};
    gShellDialogRun.owner = owner;
    gShellDialogRun.steps = std::move(steps);
    return SetTimer(nullptr, 0, 15, ShellDialogTick);
}

inline void ShellPressKey(UINT vk) {
    WinceInputKey(vk, true, 0);
    WinceInputKey(vk, false, 0);
}

// --- Steps.

inline ShellDialogStep ShellKey(UINT vk) {
    return {ShellDialogStep::OnDialog, [vk](HWND) { ShellPressKey(vk); }};
}

// Types text into the focused control.
inline ShellDialogStep ShellType(const std::u16string& text) {
    return {ShellDialogStep::OnDialog, [text](HWND) {
                for (char16_t c : text) WinceInputChar(c);
            }};
}

inline ShellDialogStep ShellDo(std::function<void(HWND)> act) { return {ShellDialogStep::OnDialog, std::move(act)}; }

inline ShellDialogStep ShellDump() {
    return {ShellDialogStep::OnDialog, [](HWND) { gShellDialogRun.dumps.push_back(WinceDumpText()); }};
}

// Records the message box over the dialog and answers it with a key.
inline ShellDialogStep ShellAnswerBox(UINT vk) {
    return {ShellDialogStep::OnBox, [vk](HWND box) {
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
                gShellDialogRun.boxes.push_back(seen);
                ShellPressKey(vk);
            }};
}

// A string of the language file as the dump and the boxes show it.
inline std::string ShellString(HMODULE module, UINT id) {
    WCHAR* text = nullptr;
    if (AppShellLoadString(module, id, &text) != kQelOk) return "<no string " + std::to_string(id) + ">";
    std::string out = ShellNarrow(text);
    free(text);
    return out;
}

// The line of a dump that starts (after its indent) with prefix, or "".
inline std::string ShellDumpLine(const std::string& dump, const std::string& prefix) {
    size_t at = 0;
    while (at < dump.size()) {
        size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        std::string line = dump.substr(at, end - at);
        size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, prefix.size(), prefix) == 0) return line;
        at = end + 1;
    }
    return "";
}

// The screen's pixel at (x, y) as 8-bit channels.
struct ShellRgb {
    int r, g, b;
};
inline ShellRgb ShellScreenRgb(int x, int y) {
    BYTE r, g, b;
    WinceExpand565(WinceScreenPixel(x, y), &r, &g, &b);
    return {r, g, b};
}
inline bool ShellNear(ShellRgb got, ShellRgb want) {
    return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 && std::abs(got.b - want.b) <= 8;
}
inline std::string ShellRgbText(ShellRgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The pixel (x, y) of a 32x32 picture painted at the bottom right corner of
// dialog's client area, as the screen shows it.
inline ShellRgb ShellCornerPicturePixel(HWND dialog, int x, int y) {
    UpdateWindow(dialog);
    RECT client;
    GetClientRect(dialog, &client);
    POINT at{client.right - 32 + x, client.bottom - 32 + y};
    ClientToScreen(dialog, &at);
    return ShellScreenRgb(at.x, at.y);
}
