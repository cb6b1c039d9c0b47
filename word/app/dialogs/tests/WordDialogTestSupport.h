// What the dialog tests share: the shell's dialog driver, a step that answers a message box with a
// given button, and reading a control's text.
#pragma once

#include "appshell/tests/ShellDialogDriver.h"
#include "word/app/dialogs/tests/FakeDialogController.h"

#include <string>

// Answers the message box over the dialog with button id (IDYES, IDNO, IDOK), recording it.
inline ShellDialogStep WordAnswerBox(int id) {
    return {ShellDialogStep::OnBox, [id](HWND box) {
                gShellDialogRun.boxes.push_back(ShellReadBox(box));
                PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
            }};
}

// A soft key's or menu item's command sent to the dialog.
inline ShellDialogStep WordCommand(UINT id) {
    return ShellDo([id](HWND d) { PostMessageW(d, WM_COMMAND, id, 0); });
}

inline std::string WordControlText(HWND dialog, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return ShellNarrow(text);
}

// The box a string pair shows, as ShellReadBox reads it.
inline std::string WordBoxText(HMODULE module, UINT caption, UINT text) {
    return ShellString(module, caption) + ": " + ShellString(module, text);
}

inline std::vector<std::string> WordBoxesSeen() {
    std::vector<std::string> out;
    for (const ShellBoxSeen& b : gShellDialogRun.boxes)
        out.push_back(b.caption + ": " + b.text);
    return out;
}

// Sets the locale the dialogs read for the life of the object.
class WordLocale {
public:
    explicit WordLocale(const char* name) { setenv("TESSARY_LOCALE", name, 1); }
    ~WordLocale() { unsetenv("TESSARY_LOCALE"); }
};
