// Scribon's main view input: keys in both modes, typed characters (a character above U+FFFF whole),
// the hidden input edit that carries keys and text, and the pen with tap counts and the drag timer.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/toolbar/DToolbar.h"
#include "foundation/base/CallbackList.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Input.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/app/controller/DImeCompositionHelper.h"
#include "word/app/controller/DWordDocController.h"

namespace scribon {

namespace {

// The tap counter of the pen-downs.
ScribonTapCounter gTaps;

// The numbers are the controller's directions: up 0, down 1, left 2, right 3. ScrollByKey relies
// on the vertical ones being the two lowest. Other keys give kScribonNone.
uint32_t ArrowDirection(WPARAM key) {
    switch (key) {
    case VK_LEFT:
        return 2;
    case VK_UP:
        return 0;
    case VK_RIGHT:
        return 3;
    case VK_DOWN:
        return 1;
    default:
        return kScribonNone;
    }
}

} // namespace

// Takes one of three ways: make room for the GB input method, scroll, or move the caret. *consumed
// tells OnInputEditMessage whether to keep the key from the edit, and it stays 0 for keys that are
// not arrows.
QelError DScribonMainView::OnKeyDown(WPARAM key, LPARAM lParam, uint8_t* consumed) {
    *consumed = 0;
    const bool hardware = AppShellIsSystemKey(key, lParam);
    QelError e = kQelOk;
    if (!hardware && gbInput && DocumentShown() &&
        ScribonGbKeyKeepsCaretUp(key, lParam, AppShellIsModifierKey(UINT(key), lParam))) {
        // The GB input method opens its window under the caret: keep room for it, and leave the key
        // to the input method.
        ViewRect caret{};
        RECT window{};
        if (controller->GetCaretRect(&caret) == kQelOk && GetWindowRect(mainWindow, &window)) {
            // The caret is compared with the window's bottom edge, and a result of 0 or less means
            // there is room already. The return below leaves *consumed at 0, so the key still
            // reaches the input method.
            const int32_t by = ScribonGbScrollBy(caret.top, window.bottom);
            if (by > 0) {
                e = controller->ViewCommand1(1, uint32_t(by), kScribonNone);
                Refresh(false);
            }
        }
        return e;
    }
    // System keys scroll in both modes. The toolbar is brought up to date at once here, while a
    // caret move only sets keyUpRefresh, so a key held down does not update the toolbar at each
    // repeat.
    if (hardware || scrollMode) {
        e = ScrollByKey(key, consumed);
        if (!e && *consumed)
            UpdateToolbarState();
    } else {
        e = MoveCaretByKey(key, consumed);
        keyUpRefresh = 1;
    }
    return e;
}

QelError DScribonMainView::OnKeyUp(WPARAM key, LPARAM lParam) {
    QelError e = kQelOk;
    // In full screen these keys leave it when released. The layout is made again before the full
    // refresh, as the space for the text has changed.
    if (fullScreen && (key == VK_ESCAPE || key == VK_F1 || key == VK_F2)) {
        ToggleFullScreen();
        if (DocumentShown())
            e = controller->Reformat();
        Refresh(true);
    } else {
        // The counterpart of WM_KEYDOWN in OnInputEditMessage, which sets shift; between the two,
        // MoveCaretByKey extends the selection.
        if (AppShellIsModifierKey(UINT(key), lParam))
            shift = 0;
        if (keyUpRefresh)
            UpdateToolbarState();
    }
    keyUpRefresh = 0;
    return e;
}

QelError DScribonMainView::MoveCaretByKey(WPARAM key, uint8_t* consumed) {
    *consumed = 0;
    const uint32_t direction = ArrowDirection(key);
    if (direction == kScribonNone || !DocumentShown())
        return kQelOk;
    *consumed = 1;
    // The second argument is 1 to extend the selection and 0 to move the caret alone.
    const QelError e = controller->MoveCaret(direction, (selectionMode || shift) ? 1u : 0u);
    Refresh(false);
    return e;
}

QelError DScribonMainView::ScrollByKey(WPARAM key, uint8_t* consumed) {
    *consumed = 0;
    const uint32_t direction = ArrowDirection(key);
    if (direction == kScribonNone || !DocumentShown())
        return kQelOk;
    *consumed = 1;
    // Up and down (0 and 1) scroll by a page, left and right (2 and 3) by a line, so Up becomes
    // ScrollPage(0) and Left becomes ScrollLine(2).
    const QelError e = direction <= 1 ? controller->ScrollPage(direction, kScribonNone)
                                      : controller->ScrollLine(direction, kScribonNone);
    Refresh(false);
    return e;
}

// Backspace (8) and Enter (13) become edits of their own, other codes below 32 are ignored, and
// the rest is inserted as text. inputUpdate is set just around the controller's edit and is down
// again before SyncInputText reads the new caret.
QelError DScribonMainView::OnCharacter(WCHAR character) {
    if (!platform || !platform->callbackList || platform->callbackList->state != 3)
        return kQelOk;
    QelError e = kQelOk;
    if (character == 8) {
        inputUpdate = 1;
        e = controller->DeleteBackward();
        inputUpdate = 0;
        SyncInputText();
    } else if (character == 13) {
        inputUpdate = 1;
        e = controller->InsertParagraphMark();
        inputUpdate = 0;
        SyncInputText();
    } else if (character >= 32) {
        // A high surrogate waits in pendingHigh and gives an empty result. For U+1F600, D83D
        // inserts nothing, and the following DE00 gives both units, which go in as one text.
        const std::u16string units = ScribonJoinSurrogates(&pendingHigh, character);
        if (!units.empty()) {
            VString text;
            e = text.SetWideString(units.c_str(), kVStringUtf16LE);
            inputUpdate = 1;
            if (!e)
                e = controller->InsertText(&text);
            inputUpdate = 0;
            SyncInputText();
        }
    }
    Refresh(false);
    return e;
}

// Makes the hidden edit mirror the document: beside the caret, with the text before the caret in
// it. It runs after each typed edit and at the start of a composition, and fetches the composition
// helper on first use. Where a step fails it stops and leaves the edit's text as it was.
void DScribonMainView::SyncInputText() {
    if (noPredictiveText || !DocumentShown() || !inputEdit)
        return;
    // The edit follows the caret's line, so that the input method's window opens beside it.
    ViewRect caret{};
    if (controller->GetCaretRect(&caret) == kQelOk) {
        RECT edit{};
        GetWindowRect(inputEdit, &edit);
        POINT corner{edit.left, edit.top};
        ScreenToClient(mainWindow, &corner);
        const int32_t height = caret.height < 25 ? 25 : caret.height;
        const int32_t width = edit.right - edit.left;
        // The edit stays if its top or its bottom already lines up with the caret. With the caret
        // at 100 and 18 high, the height becomes 25; an edit from 60 to 85 matches neither 100 nor
        // 125 and moves to 100. Its left side and width are kept.
        if (corner.y != caret.top && corner.y + (edit.bottom - edit.top) != caret.top + height)
            MoveWindow(inputEdit, corner.x, caret.top, width, height, FALSE);
    }
    if (!composition && (controller->GetImeHelper(&composition) != kQelOk || !composition))
        return;
    uint8_t selection = 0;
    if (composition->HasSelection(&selection) != kQelOk || !selection) {
        ReleaseInputText();
        return;
    }
    int32_t start = 0, end = 0;
    if (composition->SyncCompositionStart() != kQelOk || composition->GetCaretOffsets(&start, &end) != kQelOk)
        return;
    // Text is mirrored for a plain caret only; with a range selected there is no single place to
    // go on from.
    if (start != end || start < 0)
        return;
    // Up to 25 characters before the caret, so that the input method can go on with the word.
    const int32_t count = start < kScribonInputContext ? start : kScribonInputContext;
    // With the caret at 40 this reads 25 characters from 15; with the caret at 10 it reads 10 from
    // 0, so the start does not go below zero.
    VString before;
    if (composition->GetTextAt(uint32_t(start - count), uint32_t(count), &before) != kQelOk ||
        before.ConvertTo(kVStringUtf16LE) != kQelOk)
        return;
    const std::u16string text(before.GetLength() ? before.GetWideText() : u"", before.GetLength());
    SetWindowTextW(inputEdit, text.c_str());
    // The edit's caret goes to the end of the text, which is where the document's caret stands.
    SendMessageW(inputEdit, EM_SETSEL, WPARAM(text.size()), LPARAM(text.size()));
}

// Carries the input method's messages into the document through the composition helper: the start
// prepares it, each change replaces the composed text, and the end finishes it and lets the helper
// go.
QelError DScribonMainView::OnComposition(UINT message) {
    if (!DocumentShown())
        return kQelOk;
    QelError e = kQelOk;
    if (message == WM_IME_STARTCOMPOSITION) {
        SyncInputText();
    } else if (message == WM_IME_ENDCOMPOSITION) {
        if (!composition)
            return kQelOk;
        inputUpdate = 1;
        e = composition->EndComposition();
        inputUpdate = 0;
        Refresh(false);
        ReleaseInputText();
    } else if (message == WM_IME_COMPOSITION) {
        // A change can arrive while no helper is held, so one more attempt is made to get it;
        // without one the message has no effect on the document.
        if (!composition)
            SyncInputText();
        if (!composition)
            return kQelOk;
        WCHAR* word = nullptr;
        e = AppShellGetCompositionString(mainWindow, &word);
        // An empty composition string leaves the document's text alone.
        if (!e && word && word[0]) {
            VString text;
            e = text.SetWideString(word, kVStringUtf16LE);
            inputUpdate = 1;
            if (!e)
                e = composition->SetCompositionText(&text);
            inputUpdate = 0;
            Refresh(false);
        }
        delete[] word;
    }
    return e;
}

// The helper is given back and the pointer cleared, so the next SyncInputText fetches a new one.
// Emptying the edit keeps the input method from going on with a word of the old place.
void DScribonMainView::ReleaseInputText() {
    if (composition)
        composition->Release();
    composition = nullptr;
    if (inputEdit) {
        SendMessageW(inputEdit, EM_SETSEL, 0, 0);
        SetWindowTextW(inputEdit, u"");
    }
}

// The toolbar has the first claim, then the context menu, then the document. A pen-down that one
// of the first two takes is not counted as a tap and starts no drag.
QelError DScribonMainView::OnPenDown(int32_t x, int32_t y, uint8_t* handled) {
    *handled = 0;
    const CanvasPoint point{x, y};
    if (toolbar) {
        uint8_t taken = 0;
        QelError e = toolbar->OnPenDown(1, 0, &point, &taken);
        if (e || taken) {
            *handled = taken;
            return e;
        }
    }
    if (!DocumentShown())
        return kQelOk;
    uint8_t shown = 0;
    QelError shownError = ShowContextMenu(x, y, &shown);
    if (shown || shownError) {
        *handled = 1;
        return shownError;
    }
    // The count stays in tapCount for the moves and the pen-up that follow, so the controller sees
    // the whole gesture with the same number.
    tapCount = gTaps.Tap(GetTickCount(), x, y);
    lastTapTime = gTaps.time;
    lastTapX = x;
    lastTapY = y;
    const QelError e = controller->OnPenDown(0, tapCount, 0, PenPoint{x, y}, 0);
    // Capture, timer and penCaptured begin together, and only once the controller accepted the
    // pen-down. The timer fires every 50 ms and repeats the last position kept here.
    if (!e) {
        SetCapture(mainWindow);
        SetTimer(mainWindow, kScribonDragTimer, 50, nullptr);
        penCaptured = 1;
        lastPenX = x;
        lastPenY = y;
    }
    Refresh(false);
    return e;
}

QelError DScribonMainView::OnPenMove(int32_t x, int32_t y, uint8_t* handled) {
    *handled = 0;
    const CanvasPoint point{x, y};
    if (toolbar) {
        uint8_t taken = 0;
        QelError e = toolbar->OnPenMove(1, 0, &point, &taken);
        if (e || taken) {
            *handled = taken;
            return e;
        }
    }
    // Moves count only during a drag that began in the document.
    if (!DocumentShown() || !penCaptured)
        return kQelOk;
    lastPenX = x;
    lastPenY = y;
    const QelError e = controller->OnPenMove(nullptr, tapCount, 0, PenPoint{x, y}, 0);
    Refresh(false);
    return e;
}

QelError DScribonMainView::OnPenUp(int32_t x, int32_t y, uint8_t* handled) {
    *handled = 0;
    const CanvasPoint point{x, y};
    if (toolbar) {
        uint8_t taken = 0;
        QelError e = toolbar->OnPenUp(1, 0, &point, &taken);
        if (e || taken) {
            *handled = taken;
            return e;
        }
    }
    // The drag ends before the test for a document, so capture and timer do not outlive a document
    // that has gone in the meantime.
    if (penCaptured) {
        ReleaseCapture();
        penCaptured = 0;
        KillTimer(mainWindow, kScribonDragTimer);
    }
    if (!DocumentShown())
        return kQelOk;
    const QelError e = controller->OnPenUp(0, tapCount, 0, PenPoint{x, y}, 0);
    Refresh(false);
    return e;
}

QelError DScribonMainView::OnDragTimer() {
    // Ends the drag when the pen is no longer down even though no pen-up came through here;
    // otherwise the timer would go on moving the selection.
    if (!penCaptured || (GetAsyncKeyState(VK_LBUTTON) & 0xffff) == 0) {
        ReleaseCapture();
        KillTimer(mainWindow, kScribonDragTimer);
        penCaptured = 0;
        return kQelOk;
    }
    if (!DocumentShown())
        return kQelOk;
    // A pen held still at the window's edge keeps the view scrolling.
    const QelError e = controller->OnPenMove(nullptr, tapCount, 0, PenPoint{lastPenX, lastPenY}, 0);
    Refresh(false);
    return e;
}

// Handles a message of the hidden edit first and then passes it to the edit's former procedure,
// unless swallowed is set. Errors are reported last, after the edit has had its turn.
LRESULT DScribonMainView::OnInputEditMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QelError e = kQelOk;
    LRESULT answer = 0;
    bool swallowed = false;
    switch (message) {
    case WM_KEYDOWN: {
        CloseToolbarLists();
        // Set before OnKeyDown runs, which may already need it.
        if (AppShellIsModifierKey(UINT(wParam), lParam))
            shift = 1;
        uint8_t consumed = 0;
        if (DocumentShown())
            e = OnKeyDown(wParam, lParam, &consumed);
        swallowed = consumed != 0;
        break;
    }
    case WM_KEYUP:
        e = OnKeyUp(wParam, lParam);
        break;
    case WM_SETFOCUS:
        if (DocumentShown()) {
            // The modes are copied into a helper that decides, from orientation and device kind,
            // whether the edit needs an input mode set on gaining focus.
            ScribonInputModes modes{portraitInputMode, deviceInputMode};
            int32_t mode = 0;
            if (modes.GainedFocus(AppShellGetScreenOrientation() == 2, deviceKind, &mode))
                CallWindowProcW(inputEditProc, window, EM_SETINPUTMODE, 0, LPARAM(mode));
        }
        break;
    case WM_KILLFOCUS:
        if (DocumentShown()) {
            ScribonInputModes modes{portraitInputMode, deviceInputMode};
            // This inner answer is the edit's input mode and hides the outer one, which remains
            // the message's result. The mode is remembered so that the next WM_SETFOCUS can bring
            // it back.
            const auto answer = int32_t(CallWindowProcW(inputEditProc, window, EM_GETINPUTMODE, 0, 1));
            modes.LostFocus(AppShellGetScreenOrientation() == 2, deviceKind, answer);
            portraitInputMode = modes.portraitMode;
            deviceInputMode = modes.deviceMode;
        }
        break;
    case WM_CHAR:
        CloseToolbarLists();
        if (!noInput && DocumentShown())
            e = OnCharacter(WCHAR(wParam));
        // Kept from the edit even when input is off: the text goes into the document, and
        // SyncInputText then fills the edit from there, so passing it on would enter the character
        // twice.
        swallowed = true;
        break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
        // With predictive text off, composition messages reach neither the document nor the edit.
        swallowed = noPredictiveText != 0;
        if (!swallowed)
            e = OnComposition(message);
        break;
    default:
        break;
    }
    if (!swallowed)
        answer = CallWindowProcW(inputEditProc, window, message, wParam, lParam);
    if (e)
        ReportError(e, 0);
    return answer;
}

LRESULT CALLBACK DScribonMainView::InputEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window procedure has no object of its own, so the view comes from Instance. Until the view
    // and the former procedure are both known, messages get the system's default handling.
    DScribonMainView* view = Instance();
    if (!view || !view->inputEditProc)
        return DefWindowProcW(window, message, wParam, lParam);
    return view->OnInputEditMessage(window, message, wParam, lParam);
}

}  // namespace scribon
