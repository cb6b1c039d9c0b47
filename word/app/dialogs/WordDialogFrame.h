// What Scribon's dialogs share: the template runner, the property-sheet runner and its page set-up,
// the Back key, the locale's separators and measurement system, and the wait cursor. The full-screen
// set-up, the heading font and the stretched layouts are the shell's (AppShellDialogFrame.h,
// AppShellDevice.h).
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/Dialog.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

// Soft-key commands of the dialogs' menu bars.
constexpr UINT kWordCommandOk = 40005;
constexpr UINT kWordCommandCancel = 40007;

// Menu bars the dialogs share with the shell: OK and Cancel; OK alone.
constexpr UINT kWordBarOkCancel = 121;
constexpr UINT kWordBarOk = 128;
// Message boxes that ask: question icon, Yes and No; and the Yes answer.
constexpr UINT kWordQuestionStyle = 36;
constexpr int kWordAnswerYes = 6;
// Bar flags: 4 hides the input-panel button (dialogs without text entry).
constexpr DWORD kWordBarNoInputPanel = 4;

// Runs dialog template templateId of module (the language file) modally under owner with proc;
// *result gets the value the dialog ended with. generalErrItemNotFound when the module has no
// such template, generalErrInvalidParameter when the template is damaged or cut short (nothing
// is shown then).
[[nodiscard]] QelError WordDialogRun(HMODULE module, UINT templateId, HWND owner, DLGPROC proc,
                                     INT_PTR* result);

// True for the Back key as the overridden menu bar sends it (WM_HOTKEY, VK_TBACK in lParam's high word).
bool WordDialogIsBackKey(UINT message, LPARAM lParam);
// Hands the Back key on to the focused edit field, where it deletes a character.
void WordDialogPassBackKey(WPARAM wParam, LPARAM lParam);

// The locale's decimal and thousands separators (their first character; "." and "," when empty)
// and its measurement system (true: metric; inches when the value is neither "0" nor "1").
WCHAR WordDialogDecimalSeparator();
WCHAR WordDialogThousandsSeparator();
bool WordDialogIsMetric();

// The system's wait cursor, shown for the life of the object; the previous cursor comes back after.
class WordWaitCursor {
public:
    explicit WordWaitCursor(HINSTANCE instance = nullptr);
    ~WordWaitCursor();
    WordWaitCursor(const WordWaitCursor&) = delete;
    WordWaitCursor& operator=(const WordWaitCursor&) = delete;

private:
    HCURSOR previous;
};

// --- Property sheets.

// A page of a sheet: its template in the language file and its dialog procedure.
struct WordSheetPage {
    UINT templateId;
    DLGPROC proc;
};

// The sheet callback the three sheets share: the controls' version 526, nothing else.
int CALLBACK PropertySheetCallback(HWND sheet, UINT message, LPARAM lParam);

// Runs a maximised sheet of the pages (made when first shown) under owner; *result is what the
// sheet answered. generalErrInvalidParameter when it could not be made.
[[nodiscard]] QelError WordRunPropertySheet(HWND owner, HMODULE module, const WordSheetPage* pages,
                                            UINT count, INT_PTR* result);

// WM_INITDIALOG of the first page: the sheet full screen without its Done button, and menu bar 121
// (flags 4) on the page. Answers the bar (null when it could not be made).
HWND WordSheetSetUp(HWND firstPage, HMODULE module);
// WM_INITDIALOG of every page: the page fills the sheet.
void WordSheetInitPage(HWND page);
// OK or Cancel for the sheet of page (IDOK, IDCANCEL).
void WordSheetEnd(HWND page, bool accept);
// Spin controls of the pages take the controls' version 526.
void WordSheetSpinVersion(HWND page, int spinId);

// The notification a page's WM_NOTIFY carries.
UINT WordNotifyCode(LPARAM lParam);

}  // namespace scribon
