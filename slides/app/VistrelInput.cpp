// Keys and the hidden text-entry field. The field takes the keys and characters so that input methods work
// on it; what it receives goes to the main view's key handling.
#include "slides/app/DVistrelMainView.h"

#include "wince/Window.h"

QelError DVistrelMainView::OnKeyDown(WPARAM, LPARAM, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}

QelError DVistrelMainView::OnKeyUp(WPARAM, LPARAM, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}

QelError DVistrelMainView::OnChar(WCHAR, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}

QelError DVistrelMainView::SyncTextEntry() { return kQelOk; }

void DVistrelMainView::ClearTextEntry() {
    if (textEntry)
        SetWindowTextW(textEntry, u"");
}

LRESULT DVistrelMainView::HandleTextEntryMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Keys and characters go to the main view's own handling; what it leaves goes to the field.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) {
        uint8_t consumed = 0;
        QelError e = kQelOk;
        if (message == WM_KEYDOWN)
            e = OnKeyDown(wParam, lParam, &consumed);
        else if (message == WM_KEYUP)
            e = OnKeyUp(wParam, lParam, &consumed);
        else
            e = OnChar(WCHAR(wParam), &consumed);
        if (e != kQelOk)
            ShowError(e, 3);
        if (consumed || e != kQelOk)
            return 0;
        // Keys the view does not take reach the main window's procedure (its menus and commands).
        if (message != WM_CHAR && mainWindow)
            return SendMessageW(mainWindow, message, wParam, lParam);
    }
    return textEntryProc ? CallWindowProcW(textEntryProc, window, message, wParam, lParam)
                         : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK DVistrelMainView::TextEntryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DVistrelMainView* view = Instance())
        return view->HandleTextEntryMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// The clipboard's exchange file comes with the clipboard.
QelError DVistrelMainView::CreateClipboardFile() { return kQelOk; }
QelError DVistrelMainView::CopyToClipboard(uint8_t) { return kQelOk; }
QelError DVistrelMainView::PasteFromClipboard() { return kQelOk; }

QelError DVistrelMainView::ToggleSelectionMode(uint8_t) { return kQelOk; }
void DVistrelMainView::CancelComposition() {}
QelError DVistrelMainView::NavigateByKey(WPARAM, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}
QelError DVistrelMainView::MoveCaretByKey(WPARAM, uint8_t* consumed) {
    if (consumed)
        *consumed = 0;
    return kQelOk;
}
void VistrelSetKeyDevice(const VistrelKeyDevice*) {}
