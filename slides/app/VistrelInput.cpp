// Keys and the hidden text-entry field. The field takes the keys and characters so that input methods work
// on it; what it receives goes to the main view's key handling, and it is kept filled with the text before
// the caret so that predictive input sees the word being typed.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "foundation/text/TextInput.h"
#include "slides/app/VistrelKeyRules.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DImeCompositionHelper.h"
#include "slides/app/controller/DPresDocController.h"
#include "wince/Controls.h"
#include "wince/Input.h"
#include "wince/Message.h"
#include "wince/Time.h"
#include "wince/Window.h"
#include "appshell/caret/DCursor.h"

#include <cstdlib>

namespace vistrel {

namespace {

constexpr uint32_t kMoveExtend = 1;      // the views' caret move that extends the selection
constexpr uint32_t kScrollDown = 1;      // the controller's scroll direction down
constexpr uint32_t kContextLength = 25;  // characters before the caret the field holds
constexpr DWORD kRepeatPause = 50;       // the program's own key repeat

bool DeviceIsSystemKey(WPARAM key, LPARAM lParam) { return AppShellIsSystemKey(key, lParam); }
bool DeviceIsModifierKey(UINT key) { return AppShellIsModifierKey(key); }
bool DeviceIsKeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }
void DevicePause(DWORD milliseconds) { Sleep(milliseconds); }

const VistrelKeyDevice kDeviceKeys{DeviceIsSystemKey, DeviceIsModifierKey, DeviceIsKeyHeld, DevicePause};
VistrelKeyDevice gKeys = kDeviceKeys;

// The canvas manager is marked busy while the controller works, so the caret's blink stays out.
class CanvasBusy {
public:
    explicit CanvasBusy(uint8_t* flag) : flag(flag) { *flag = 1; }
    ~CanvasBusy() { *flag = 0; }
    CanvasBusy(const CanvasBusy&) = delete;
    CanvasBusy& operator=(const CanvasBusy&) = delete;

private:
    uint8_t* flag;
};

} // namespace

void VistrelSetKeyDevice(const VistrelKeyDevice* device) { gKeys = device ? *device : kDeviceKeys; }

// ---------------------------------------------------------------------------
// Keys.

QelError DVistrelMainView::OnKeyDown(WPARAM key, LPARAM lParam, uint8_t* consumed) {
    uint8_t ignored = 0;
    if (!consumed)
        consumed = &ignored;
    *consumed = 0;
    keyRepeat = VistrelNextRepeatCount(keyRepeat, lParam);
    uint32_t view = kVistrelViewSlide;
    if (controller && controller->GetCurrentViewCode(&view) != kQelOk)
        view = kVistrelViewSlide;
    const bool textView = view == kVistrelViewOutline || view == kVistrelViewNotes;
    const bool navigationKey = gKeys.isSystemKey(key, lParam);
    if (!navigationKey && gbInput && IsDocumentOpen() && VistrelArrowDirection(key) == kVistrelNoDirection) {
        // The GB input method's window covers the lines under the caret: keep room for it.
        if (textView && VistrelGbKeyScrolls(key, lParam, gKeys.isModifierKey(UINT(key)))) {
            DCursor* caret = nullptr;
            if (controller->GetCaret(&caret) == kQelOk && caret) {
                CanvasRect c{};
                caret->GetRect(&c);
                RECT client{};
                GetClientRect(mainWindow, &client);
                const int32_t distance = VistrelGbScrollDistance(c.y, client.bottom);
                if (distance > 0) {
                    QelError e = controller->ScrollBy(kScrollDown, distance, kVistrelNone);
                    Redraw(false);
                    return e;
                }
            }
            return kQelOk;
        }
    }
    QelError e = kQelOk;
    if (navigationKey || !textView) {
        e = NavigateByKey(key, navigationKey, consumed);
    } else {
        e = MoveCaretByKey(key, consumed);
        keySwallowed = 1;
    }
    const QelError states = UpdateToolbarStates();
    if (e == kQelOk)
        e = states;
    Redraw(false);
    return e;
}

QelError DVistrelMainView::NavigateByKey(WPARAM key, bool navigationKey, uint8_t* consumed) {
    *consumed = 0;
    const uint32_t direction = VistrelArrowDirection(key);
    if (!IsDocumentOpen() || direction == kVistrelNoDirection)
        return kQelOk;
    *consumed = 1;
    uint32_t slideBefore = 0;
    QelError e = kQelOk;
    if (timedShow && (e = controller->GetCurrentSlideIndex(&slideBefore)) != kQelOk)
        return e;
    if (navigationKey) {
        BeginWaitCursor();
        e = controller->ScrollByPage(direction, kVistrelNone);
        EndWaitCursor();
    } else {
        if (keyRepeat == 0) {
            BeginWaitCursor();
            e = controller->ScrollByLine(direction, kVistrelNone);
            EndWaitCursor();
        } else {
            // A held key drags the view as a finger would, by steps that grow with the repeats.
            CanvasRect r{};
            GetViewRect(&r);
            PresPoint point{r.x + r.width / 2, r.y + r.height / 2};
            bool taken = false;
            e = controller->OnPenDown(0, 0, 0, &point, &taken);
            if (e == kQelOk && taken) {
                VistrelDragPoint(direction, VistrelDragStep(keyRepeat), &point.x, &point.y);
                bool moved = false, released = false;
                e = controller->OnPenMove(0, 0, 0, &point, &moved);
                if (e == kQelOk)
                    e = controller->OnPenUp(0, 0, 0, &point, &released);
            }
        }
        // Held keys repeat at the program's own pace.
        if (e == kQelOk && gKeys.isKeyHeld(int(key))) {
            gKeys.pause(kRepeatPause);
            if (gKeys.isKeyHeld(int(key)) && mainWindow)
                PostMessageW(mainWindow, WM_KEYDOWN, key, LPARAM(1u << 30) | 1);
        }
    }
    if (e != kQelOk)
        return e;
    if (timedShow) {
        uint32_t slideAfter = 0;
        if ((e = controller->GetCurrentSlideIndex(&slideAfter)) == kQelOk && slideAfter != slideBefore)
            e = StartShowTimer();
    }
    return e;
}

QelError DVistrelMainView::MoveCaretByKey(WPARAM key, uint8_t* consumed) {
    *consumed = 0;
    const uint32_t direction = VistrelArrowDirection(key);
    if (!IsDocumentOpen() || direction == kVistrelNoDirection)
        return kQelOk;
    *consumed = 1;
    QelError e = kQelOk;
    {
        CanvasBusy busy(&canvasBusy);
        e = controller->MoveCaret(direction, (selectionMode || modifierHeld) ? kMoveExtend : 0);
    }
    if (e != kQelOk)
        return e;
    if (compositeInput)
        return SyncTextEntry();
    ClearTextEntry();
    return kQelOk;
}

QelError DVistrelMainView::OnKeyUp(WPARAM key, LPARAM, uint8_t* consumed) {
    uint8_t ignored = 0;
    if (!consumed)
        consumed = &ignored;
    *consumed = 0;
    if (!fullScreen)
        return kQelOk;
    uint32_t view = kVistrelViewSlide;
    if (controller && controller->GetCurrentViewCode(&view) != kQelOk)
        view = kVistrelViewSlide;
    if (!VistrelKeyLeavesFullScreen(AppShellGetDeviceKind(), key, view == kVistrelViewSlide, timedShow != 0))
        return kQelOk;
    *consumed = 1;
    // Leaving full screen ends a running timed show too.
    if (timedShow) {
        StopShowTimer();
        timedShow = 0;
    }
    return ToggleFullScreen();
}

QelError DVistrelMainView::OnChar(WCHAR character, uint8_t* consumed) {
    uint8_t ignored = 0;
    if (!consumed)
        consumed = &ignored;
    *consumed = 0;
    uint32_t view = kVistrelViewSlide;
    if (!IsDocumentOpen() || controller->GetCurrentViewCode(&view) != kQelOk ||
        (view != kVistrelViewOutline && view != kVistrelViewNotes))
        return kQelOk;
    QelError e = kQelOk;
    if (character == 8) {
        *consumed = 1;
        pendingHighSurrogate = 0;
        {
            CanvasBusy busy(&canvasBusy);
            modelBusy = 1;
            e = controller->DeleteBackward();
            modelBusy = 0;
        }
        if (e == kQelOk)
            e = SyncTextEntry();
    } else if (character == 13) {
        *consumed = 1;
        pendingHighSurrogate = 0;
        if (gKeys.isSystemKey(VK_RETURN, 0))
            return ToggleSelectionMode(0);
        {
            CanvasBusy busy(&canvasBusy);
            e = controller->InsertBreak();
        }
        if (e == kQelOk)
            e = SyncTextEntry();
    } else if (character >= 32) {
        *consumed = 1;
        // A character above U+FFFF comes as two messages: its first half waits for the second.
        WCHAR units[2] = {};
        const uint32_t n = JoinSurrogateUnit(&pendingHighSurrogate, character, units);
        if (n == 0)
            return kQelOk;
        VString text;
        e = text.SetWide(units, n, kVStringUtf16LE);
        bool inserted = false;
        if (e == kQelOk) {
            CanvasBusy busy(&canvasBusy);
            e = controller->InsertText(&text, &inserted);
        }
        if (e == kQelOk)
            e = SyncTextEntry();
    }
    // Each edit restarts the pause after which the typing is kept in the work files.
    if (*consumed && mainWindow)
        SetTimer(mainWindow, kVistrelTypingTimer, kVistrelTypingPause, nullptr);
    Redraw(false);
    return e;
}

QelError DVistrelMainView::OnTypingPause() {
    if (mainWindow)
        KillTimer(mainWindow, kVistrelTypingTimer);
    if (!IsDocumentOpen())
        return kQelOk;
    // Asking whether the presentation changed ends the model's open typing change and writes it out.
    bool modified = false;
    return controller->IsModified(&modified);
}

QelError DVistrelMainView::ToggleSelectionMode(uint8_t end) {
    if (!end && !selectionMode) {
        selectionMode = 1;
        return kQelOk;
    }
    selectionMode = 0;
    if (!IsDocumentOpen())
        return kQelOk;
    bool copyable = false;
    QelError e = controller->IsCommandEnabled(kPresCommandCopy, &copyable);
    if (e != kQelOk || !copyable)
        return e;
    {
        // Left without extending: the selection collapses to its left end.
        CanvasBusy busy(&canvasBusy);
        e = controller->MoveCaret(2, 0);
    }
    Redraw(false);
    return e;
}

// ---------------------------------------------------------------------------
// The text-entry field.

QelError DVistrelMainView::SyncTextEntry() {
    if (predictiveText || !textEntry || !IsDocumentOpen())
        return kQelOk;
    MoveTextEntry(false);
    QelError e = kQelOk;
    if (!composition && ((e = controller->GetImeHelper(&composition)) != kQelOk || !composition))
        return e;
    bool valid = false;
    if ((e = composition->HasValidSelection(&valid)) != kQelOk)
        return e;
    PresSelection relative{};
    PresSelectionReset(&relative);
    if (valid) {
        if ((e = composition->Sync()) != kQelOk || (e = composition->GetRelativeSelection(&relative)) != kQelOk)
            return e;
    }
    if (!PresSelectionIsValid(&relative)) {
        ClearTextEntry();
        return kQelOk;
    }
    const uint32_t caret = relative.anchorPosition;
    const uint32_t from = caret >= kContextLength ? caret - kContextLength : 0;
    VString before;
    if (composition->GetTextBefore(from, caret - from, &before) != kQelOk || before.ConvertTo(kVStringUtf16LE)) {
        // The caret stands outside the text it was bound to: the field starts empty instead.
        ClearTextEntry();
        return kQelOk;
    }
    const uint32_t units = before.GetByteLength() / 2;
    SetWindowTextW(textEntry, units ? before.GetWideText() : u"");
    SendMessageW(textEntry, EM_SETSEL, units, LPARAM(units));
    return kQelOk;
}

void DVistrelMainView::ClearTextEntry() {
    if (composition) {
        (void)composition->Release();
        composition = nullptr;
    }
    if (!textEntry)
        return;
    SendMessageW(textEntry, EM_SETSEL, 0, 0);
    SetWindowTextW(textEntry, u"");
}

void DVistrelMainView::CancelComposition() {
    if (!textEntry || !composition || !composition->IsComposing())
        return;
    const int kind = AppShellGetDeviceKind();
    if (kind != 2 && kind != 3)
        return;
    // Taking the focus away and back makes the input method drop its word; no character of it may land.
    charactersBlocked = 1;
    EnableWindow(textEntry, FALSE);
    EnableWindow(textEntry, TRUE);
    SetFocus(textEntry);
    charactersBlocked = 0;
}

LRESULT DVistrelMainView::HandleTextEntryMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HandlerScope scope(this);
    // After a failure nothing more reaches the document while the program waits for its close.
    const bool open = !fatal && IsDocumentOpen();
    QelError e = kQelOk;
    bool swallow = false;
    switch (message) {
    case WM_SETFOCUS:
        if (open) {
            if (orientation == 2 && portraitInputMode != -1 && portraitInputMode != int32_t(kVistrelUnchanged))
                CallWindowProcW(textEntryProc, window, EM_SETINPUTMODE, 0, LPARAM(portraitInputMode));
            else if (orientation != 2 && AppShellGetDeviceKind() == 2 && savedInputMode != -1)
                CallWindowProcW(textEntryProc, window, EM_SETINPUTMODE, 0, LPARAM(savedInputMode));
        }
        break;
    case WM_KILLFOCUS:
        if (open) {
            if (orientation == 2) {
                portraitInputMode = int32_t(CallWindowProcW(textEntryProc, window, EM_GETINPUTMODE, 0, 1));
            } else if (AppShellGetDeviceKind() == 2) {
                const LRESULT mode = CallWindowProcW(textEntryProc, window, EM_GETINPUTMODE, 0, 1);
                savedInputMode = (mode & 1) ? 1 : -1;
            }
        }
        break;
    case WM_KEYDOWN:
        if (open) {
            CloseToolbarLists();
            uint8_t consumed = 0;
            e = OnKeyDown(wParam, lParam, &consumed);
            if (consumed)
                swallow = true;
            else if (gKeys.isModifierKey(UINT(wParam)))
                modifierHeld = 1;
        }
        break;
    case WM_KEYUP:
        if (gKeys.isModifierKey(UINT(wParam)))
            modifierHeld = 0;
        if (open) {
            uint8_t consumed = 0;
            e = OnKeyUp(wParam, lParam, &consumed);
            swallow = consumed != 0;
        }
        if (keySwallowed) {
            keySwallowed = 0;
            const QelError states = UpdateToolbarStates();
            if (e == kQelOk)
                e = states;
        }
        break;
    case WM_CHAR:
        CloseToolbarLists();
        swallow = true;
        if (open && !charactersBlocked) {
            uint8_t consumed = 0;
            e = OnChar(WCHAR(wParam), &consumed);
        }
        break;
    case WM_IME_STARTCOMPOSITION:
        if (predictiveText)
            return 0;
        if (open)
            e = SyncTextEntry();
        break;
    case WM_IME_ENDCOMPOSITION:
        if (predictiveText)
            return 0;
        if (composition) {
            modelBusy = 1;
            e = composition->EndComposition();
            modelBusy = 0;
            Redraw(false);
        }
        ClearTextEntry();
        break;
    case WM_IME_COMPOSITION: {
        if (predictiveText)
            return 0;
        if (!open)
            break;
        if (!composition && ((e = SyncTextEntry()) != kQelOk || !composition))
            break;
        WCHAR* word = nullptr;
        e = AppShellGetCompositionString(window, &word);
        if (e == kQelOk && word && word[0]) {
            VString text;
            e = text.SetWideString(word, kVStringUtf16LE);
            if (e == kQelOk) {
                modelBusy = 1;
                bool inserted = false;
                e = composition->SetCompositionText(&text, &inserted);
                modelBusy = 0;
            }
            Redraw(false);
        }
        delete[] word;
        break;
    }
    default: break;
    }
    if (e != kQelOk)
        ShowError(e, 3);
    if (swallow)
        return 0;
    return textEntryProc ? CallWindowProcW(textEntryProc, window, message, wParam, lParam)
                         : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK DVistrelMainView::TextEntryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DVistrelMainView* view = Instance())
        return view->HandleTextEntryMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vistrel
