// The document properties dialog (template 45353, menu bar 128).
#include "appshell/DFilePropertiesDialog.h"

#include "appshell/AppShellDialogFrame.h"

#include "foundation/io/VFile.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"

namespace {

// Shows a document's properties in a modal full-screen dialog. Run keeps its arguments and the
// locale's separators in the object and passes the object as the dialog's creation parameter;
// DialogProc stores that pointer in the window and forwards messages to HandleMessage. While the
// dialog initialises, FillControls reads the file and writes the controls, and an error there ends
// the dialog with 0. The file and type text are borrowed, so both must stay valid until Run
// returns.
constexpr UINT kPropertiesTemplate = 45353;
constexpr UINT kPropertiesMenuBar = 128;
constexpr int kPropertiesHeadings[] = {45354, 45356, 45358, 45360, 45362};
constexpr int kPropertiesName = 45355, kPropertiesType = 45357, kPropertiesLocation = 45359,
              kPropertiesSize = 45361, kPropertiesDate = 45363;
constexpr size_t kPropertiesPathChars = 1024;

// Only the first character of the locale's string is kept, so a longer separator shrinks to its
// first character; a failed or empty lookup gives the fallback.
WCHAR PropertiesLocaleChar(DWORD type, WCHAR fallback) {
    WCHAR value[16] = {0};
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, type, value, 16) <= 0 || !value[0]) return fallback;
    return value[0];
}

} // namespace

DFilePropertiesDialog::~DFilePropertiesDialog() {
    if (headingFont) DeleteObject(headingFont);
}

// Sizes 0 and 1023 both give "1 KB", 1536 is 1.5 and rounds to "2 KB", and 5242880 gives "5 MB".
void DFilePropertiesDialog::FormatSize(uint32_t size, WCHAR* out) {
    if (size < 1024) {
        SwPrintf(out, kFilePropertiesTextChars, u"1 KB");
    } else if (size <= 0xFFFFF) {
        SwPrintf(out, kFilePropertiesTextChars, u"%.0lf KB", size / 1024.0);
    } else if (size <= 0x3FFFFFFF) {
        SwPrintf(out, kFilePropertiesTextChars, u"%.0lf MB", size / 1048576.0);
    } else {
        SwPrintf(out, kFilePropertiesTextChars, u"%.0lf GB", size / 1073741824.0);
    }
}

void DFilePropertiesDialog::FormatModificationTime(const VFileCalendar& time, WCHAR dateOrder, WCHAR dateSeparator,
                                                   WCHAR timeSeparator, WCHAR* out) {
    // The month counts from 0 and the year from 1900: day 7, month 4, year 109 with order '1' and
    // separator '.' becomes 7.5.2009.
    int day = time.dayOfMonth, month = time.month + 1, year = time.yearSince1900 + 1900;
    int first = month, second = day, third = year;
    if (dateOrder == u'1') {
        first = day;
        second = month;
    } else if (dateOrder == u'2') {
        first = year;
        second = month;
        third = day;
    }
    // A twelve-hour clock without its marker, as the handheld's lists show it.
    int hour = time.hours > 12 ? time.hours - 12 : time.hours == 0 ? 12 : time.hours;
    // %2d pads a one-digit hour with a space, so 15:05 ends in " 3:05" and 0:05 in "12:05".
    SwPrintf(out, kFilePropertiesTextChars, u"%d%c%d%c%d %2d%c%02d", first, dateSeparator, second, dateSeparator,
             third, hour, timeSeparator, time.minutes);
}

QelError DFilePropertiesDialog::FillControls(HWND dialog) {
    for (int id : kPropertiesHeadings)
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    if (!file) return generalErrInvalidParameter;
    bool wasOpen = false;
    QelError e = file->IsOpen(&wasOpen);
    if (e != kQelOk) return e;
    // Only a file opened here is closed again below; one that was already open stays open for its
    // holder.
    if (!wasOpen && (e = file->Open(kVFileReadOnly)) != kQelOk) return e;

    WCHAR path[kPropertiesPathChars] = {0};
    WCHAR text[kFilePropertiesTextChars] = {0};
    uint32_t size = 0;
    VFileCalendar time{};
    // GetPathAndName is given no buffer size, so the length is checked first: 1024 characters or
    // more would leave no room for the terminator.
    if (WcsNLen(file->Path() ? file->Path() : u"", kPropertiesPathChars) >= kPropertiesPathChars)
        e = generalErrBufferTooSmall;
    if (e == kQelOk) e = file->GetPathAndName(path, nullptr);
    if (e == kQelOk) e = file->GetSize(&size);
    if (e == kQelOk) e = file->GetModificationTime(&time);
    if (e == kQelOk) {
        // name ends just past the last separator of either kind; a path without one is used whole.
        const WCHAR* name = path;
        for (const WCHAR* c = path; *c; ++c)
            if (*c == u'\\' || *c == u'/') name = c + 1;
        SetDlgItemTextW(dialog, kPropertiesName, name);
        if (typeText) SetDlgItemTextW(dialog, kPropertiesType, typeText);
        SetDlgItemTextW(dialog, kPropertiesLocation, path);
        FormatSize(size, text);
        SetDlgItemTextW(dialog, kPropertiesSize, text);
        WCHAR order = PropertiesLocaleChar(LOCALE_ILDATE, u'0');
        FormatModificationTime(time, order, dateSeparator, timeSeparator, text);
        SetDlgItemTextW(dialog, kPropertiesDate, text);
    }
    if (!wasOpen) {
        QelError closed = file->Close();
        // An earlier error wins over a failed close, but a failed close alone still makes the
        // whole fill fail.
        if (e == kQelOk) e = closed;
    }
    return e;
}

INT_PTR DFilePropertiesDialog::Run(HWND owner, HMODULE languageModule, LPCWSTR type, VFile* document) {
    module = languageModule;
    typeText = type;
    file = document;
    if (!headingFont) headingFont = AppShellCreateHeadingFont(owner);
    // Read before DialogBoxParamW, because WM_INITDIALOG, and with it FillControls, runs inside
    // that call.
    dateSeparator = PropertiesLocaleChar(LOCALE_SDATE, u'/');
    timeSeparator = PropertiesLocaleChar(LOCALE_STIME, u':');
    INT_PTR end = DialogBoxParamW(module, MAKEINTRESOURCEW(kPropertiesTemplate), owner, DialogProc,
                                  reinterpret_cast<LPARAM>(this));
    // A dialog that could not be created returns -1 or 0, and both become 0 here.
    return end == 1 ? 1 : 0;
}

INT_PTR DFilePropertiesDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        menuBar = AppShellSetUpFullScreenDialog(dialog, module, kPropertiesMenuBar, SHCMBF_HIDESIPBUTTON);
        if (FillControls(dialog) != kQelOk) EndDialog(dialog, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case kAppShellCommandOk:
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        if (menuBar) DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK DFilePropertiesDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no pointer and get
    // FALSE, which leaves them to the default handling.
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWL_USER, lParam);
    auto* self = reinterpret_cast<DFilePropertiesDialog*>(GetWindowLongPtrW(dialog, DWL_USER));
    return self ? self->HandleMessage(dialog, message, wParam, lParam) : FALSE;
}
