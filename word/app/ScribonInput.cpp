// Scribon's main view input: keys in both modes, typed characters (a character above U+FFFF whole),
// the hidden input edit that carries keys and text, and the pen with tap counts and the drag timer.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonDocView.h"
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
#include "word/model/controller/DImeCompositionHelper.h"
#include "word/model/controller/DWordDocController.h"

namespace {

// The tap counter of the pen-downs.
ScribonTapCounter gTaps;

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

QelError DScribonMainView::OnKeyDown(WPARAM key, LPARAM lParam, uint8_t* consumed) {
    *consumed = 0;
    const bool hardware = AppShellIsSystemKey(key, lParam);
    if (AppShellIsModifierKey(UINT(key), lParam))
        shift = 1;
    const uint32_t direction = ArrowDirection(key);
    if (direction == kScribonNone) {
        keyUpRefresh = 1;
        return kQelOk;
    }
    QelError e = kQelOk;
    if (hardware || scrollMode) {
        if (!DocumentShown())
            return kQelOk;
        e = direction <= 1 ? controller->ScrollPage(direction, kScribonNone)
                           : controller->ScrollLine(direction, kScribonNone);
        Refresh(false);
    } else {
        keyUpRefresh = 1;
        if (ScribonDocView* view = DocView()) {
            e = controller->HandleError(view->MoveCaret(direction, (selectionMode || shift) ? 1u : 0u));
            Refresh(false);
        }
    }
    *consumed = 1;
    return e;
}

QelError DScribonMainView::OnCharacter(WCHAR character) {
    if (!platform || !platform->callbackList || platform->callbackList->state != 3)
        return kQelOk;
    QelError e = kQelOk;
    if (character == 8) {
        // Deleting backwards waits for the controller's command.
    } else if (character == 13) {
        inputUpdate = 1;
        e = controller->InsertParagraphMark();
        inputUpdate = 0;
        SyncInputText();
    } else if (character >= 32) {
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

void DScribonMainView::SyncInputText() {}

void DScribonMainView::ReleaseInputText() {
    if (composition)
        composition->Release();
    composition = nullptr;
    if (inputEdit) {
        SendMessageW(inputEdit, EM_SETSEL, 0, 0);
        SetWindowTextW(inputEdit, u"");
    }
}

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
    tapCount = gTaps.Tap(GetTickCount(), x, y);
    lastTapTime = gTaps.time;
    lastTapX = x;
    lastTapY = y;
    const QelError e = controller->OnPenDown(0, tapCount, 0, PenPoint{x, y}, 0);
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
    if (!DocumentShown() || !penCaptured)
        return kQelOk;
    lastPenX = x;
    lastPenY = y;
    const QelError e = controller->OnPenMove(nullptr, 1, tapCount, PenPoint{x, y}, 0);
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
    if (penCaptured) {
        ReleaseCapture();
        penCaptured = 0;
        KillTimer(mainWindow, kScribonDragTimer);
    }
    if (!DocumentShown())
        return kQelOk;
    const QelError e = controller->OnPenUp(1, tapCount, 0, PenPoint{x, y}, 0);
    Refresh(false);
    return e;
}

LRESULT CALLBACK DScribonMainView::InputEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DScribonMainView* view = Instance();
    if (!view || !view->inputEditProc)
        return DefWindowProcW(window, message, wParam, lParam);
    return CallWindowProcW(view->inputEditProc, window, message, wParam, lParam);
}
