// What the dialog tests share: the shell's dialog driver, a step that answers a message box with a
// given button, and reading a control's text.
#pragma once

#include "appshell/tests/ShellDialogDriver.h"
#include "wince/Controls.h"
#include "wince/PropertySheet.h"
#include "wince/ResourceProgram.h"
#include "word/app/dialogs/tests/FakeDialogController.h"

#include <string>

namespace scribon {

// The dialogs are Scribon's: the test program reads Scribon's table of the suite's language file, as
// Scribon does once it has started.
inline const bool kWordDialogTestsReadScribonsTable = WinceSetResourceProgram(u"SCRIBON") != FALSE;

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

// --- Property sheets: the driver's dialog is the sheet; steps act on the page showing.

inline HWND WordPage(HWND sheet) {
    return PropSheet_GetCurrentPageHwnd(sheet);
}

inline ShellDialogStep WordGoToPage(int index) {
    return ShellDo([index](HWND sheet) { PropSheet_SetCurSel(sheet, nullptr, index); });
}

// Selects entry index of a drop-down list on the page showing, as the user's pick notifies it.
inline ShellDialogStep WordPickEntry(int id, int index) {
    return ShellDo([id, index](HWND sheet) {
        HWND page = WordPage(sheet);
        SendDlgItemMessageW(page, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    });
}

inline ShellDialogStep WordClick(int id) {
    return ShellDo([id](HWND sheet) { SendDlgItemMessageW(WordPage(sheet), id, BM_CLICK, 0, 0); });
}

// A soft key's command to the page showing.
inline ShellDialogStep WordPageCommand(UINT id) {
    return ShellDo([id](HWND sheet) { PostMessageW(WordPage(sheet), WM_COMMAND, id, 0); });
}

// A drop-down list's entries, and its selection's text ("" when none).
inline std::vector<std::string> WordComboEntries(HWND page, int id) {
    std::vector<std::string> out;
    LRESULT n = SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR text[256] = {};
        SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(ShellNarrow(text));
    }
    return out;
}

inline std::string WordComboSelection(HWND page, int id) {
    LRESULT at = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    if (at < 0)
        return "";
    WCHAR text[256] = {};
    SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return ShellNarrow(text);
}

inline bool WordChecked(HWND page, int id) {
    return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// List boxes: a pick as the user's selection notifies it, the entries and the selection's text.
inline ShellDialogStep WordPickListEntry(int id, int index) {
    return ShellDo([id, index](HWND sheet) {
        HWND page = WordPage(sheet);
        SendDlgItemMessageW(page, id, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    });
}

// Picks the entry whose text is text.
inline ShellDialogStep WordPickListText(int id, std::u16string text) {
    return ShellDo([id, text](HWND sheet) {
        HWND page = WordPage(sheet);
        LRESULT at = SendDlgItemMessageW(page, id, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.c_str()));
        SendDlgItemMessageW(page, id, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    });
}

inline std::vector<std::string> WordListEntries(HWND page, int id) {
    std::vector<std::string> out;
    LRESULT n = SendDlgItemMessageW(page, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR text[256] = {};
        SendDlgItemMessageW(page, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(ShellNarrow(text));
    }
    return out;
}

inline std::string WordListSelection(HWND page, int id) {
    LRESULT at = SendDlgItemMessageW(page, id, LB_GETCURSEL, 0, 0);
    if (at < 0)
        return "";
    WCHAR text[256] = {};
    SendDlgItemMessageW(page, id, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    return ShellNarrow(text);
}

inline bool WordVisible(HWND page, int id) {
    return IsWindowVisible(GetDlgItem(page, id)) != FALSE;
}

}  // namespace scribon
