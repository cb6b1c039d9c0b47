// DToolbar: pen and keypad input. Pen events reach the placed buttons, or the open drop-down lists
// (innermost first) while any is open; clicks are queued in the click relay during a gesture and
// delivered to the program only once the pen is lifted. A pop-up episode (tool tips, lists) starts
// with one "pop-up shown" notice and ends with exactly one "pop-ups closed" notice.
#include "appshell/toolbar/DToolbar.h"

#include "appshell/toolbar/ClickRelay.h"
#include "appshell/toolbar/DButton.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "foundation/messaging/ListenerMap.h"

#include <new>

// ---- routing ------------------------------------------------------------------------------------

QelError DToolbar::DispatchPenEvent(IButton* button, uint32_t kind, uint32_t penButton, uint32_t value,
                                    const CanvasPoint* point, uint8_t* handled) {
    if (!button)
        return toolbarErrInvalidParam;
    // Set ahead of every event, because a button posts its clicks under this key and posts none
    // while the key is 0.
    button->SetNotificationKey(kToolbarKeyClicks);
    switch (kind) {
    case kPenEventDown:
        return button->OnPenDown(penButton, value, point, handled);
    case kPenEventUp:
        return button->OnPenUp(penButton, value, point, handled);
    case kPenEventMove:
        return button->OnPenMove(penButton, value, point, handled);
    case kPenEventHold:
        return button->OnPenHold(penButton, value, point, handled);
    default:
        return kQelOk;
    }
}

QelError DToolbar::RoutePenEvent(uint32_t kind, uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                 uint8_t* handled) {
    uint8_t any = 0;
    QelError e = kQelOk;
    if (IButton* tip = toolTipButton) {
        if (kind == kPenEventMove) {
            uint8_t taken = 0;
            // toolTipButton has its own reference; this second one keeps the button alive through
            // its handler and the HasToolTip check. The field is compared again afterwards because
            // the call can lead to HandleToolTipShown, which releases the old button itself when
            // another one takes its place.
            tip->AddRef();
            e = DispatchPenEvent(tip, kind, penButton, value, point, &taken);
            any |= taken;
            if (!tip->HasToolTip() && toolTipButton == tip) {
                toolTipButton = nullptr;
                tip->Release();
            }
            tip->Release();
            if (e)
                return e;
        } else {
            toolTipButton = nullptr;
            tip->Release();
        }
    }
    if (openLists.count == 0) {
        // Every placed button sees the event, even after one has taken it, so a button the pen has
        // just left can react as well. The loop ends at the first error, and the count is read
        // afresh on each pass.
        for (uint32_t i = 0; i < placedButtons.count && !e; ++i) {
            IButton* button = PlacedAt(i);
            if (!button)
                break;
            uint8_t taken = 0;
            button->AddRef();
            e = DispatchPenEvent(button, kind, penButton, value, point, &taken);
            button->Release();
            any |= taken;
        }
    } else if (kind == kPenEventDown) {
        // A copy of the open lists: a list closes itself (and leaves the list) when the pen goes down
        // outside it.
        LinkedList lists;
        for (LinkedListNode* node = openLists.head; node && !e; node = node->next) {
            auto* list = reinterpret_cast<DListButton*>(node->value);
            // Each entry of the copy carries its own reference, so a list that drops out of
            // openLists during the walk below stays valid until the release loop.
            list->AddRef();
            if (lists.PushBack(node->value) != kQelOk) {
                list->Release();
                e = generalErrMemoryError;
            }
        }
        bool taken = false;
        // Asked from the innermost list outwards until one takes the tap. With A, B and C opened
        // in that order, C is asked first, then B; if B takes it, A never sees it.
        for (LinkedListNode* node = lists.tail; node && !e && !taken; node = node->previous) {
            uint8_t answer = 0;
            e = DispatchPenEvent(reinterpret_cast<DListButton*>(node->value), kind, penButton, value, point,
                                 &answer);
            taken = answer != 0;
        }
        if (!e && !taken) {
            // Nothing took the tap: the rest of this gesture is ignored.
            swallow = 1;
        }
        // An open list claims the tap even when none took it. OnPenDown then starts tracking, so
        // the moves and the pen up of this gesture still count as the toolbar's.
        any = 1;
        for (LinkedListNode* node = lists.head; node; node = node->next)
            reinterpret_cast<DListButton*>(node->value)->Release();
        lists.Clear();
    } else {
        // Moves, pen up and hold go to the innermost list alone. The index is valid because this
        // branch runs only with at least one list open.
        DListButton* innermost = OpenListAt(openLists.count - 1);
        innermost->AddRef();
        e = DispatchPenEvent(innermost, kind, penButton, value, point, &any);
        innermost->Release();
    }
    // The byte is only ever raised here, never cleared, so a caller that reads it has to set it to
    // 0 first.
    if (handled && any)
        *handled = 1;
    return e;
}

// ---- pen entry points ---------------------------------------------------------------------------

QelError DToolbar::OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    CanvasRect content{0, 0, 0, 0};
    if (GetContentRect(&content) != kQelOk)
        content = {0, 0, 0, 0};
    const bool inContent = point && ToolbarRectContains(content, *point);
    QelError e = kQelOk;
    // This only asks the program to end the mode; keyboardMode itself is cleared in
    // LeaveKeyboardMode.
    if (inContent && keyboardMode)
        e = PostLeaveKeyboardRequest();
    // Both are set before the event is routed. A list that closes on this tap makes
    // HandleListClosed look at penPhase, and 1 makes it put its notice off until the pen up;
    // swallow may be raised by the routing and must not be cleared after it.
    penPhase = 1;
    swallow = 0;
    uint8_t taken = 0;
    if (!e)
        e = RoutePenEvent(kPenEventDown, penButton, value, point, &taken);
    // A tap between the buttons still belongs to the toolbar when it falls inside the content
    // rectangle.
    if (!taken && !e)
        taken = inContent ? 1 : 0;
    tracking = taken;
    if (handled)
        *handled = taken;
    return e;
}

// Without a claimed pen down the move is ignored and handled stays as it was. In a swallowed
// gesture the move is reported as taken, but no button or list hears of it.
QelError DToolbar::OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    if (!tracking)
        return kQelOk;
    if (handled)
        *handled = 1;
    if (swallow)
        return kQelOk;
    return RoutePenEvent(kPenEventMove, penButton, value, point, nullptr);
}

QelError DToolbar::OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    // Back at 2 before the routing, so a list that closes while it handles this event has its
    // notice posted at once rather than deferred.
    penPhase = 2;
    // Clicks queued before the pen was lifted belong to no completed tap.
    if (clickRelay)
        if (QelError e = clickRelay->DiscardAll())
            return e;
    QelError e = kQelOk;
    // A click made by this event enters the relay after it was emptied above, so what is pending
    // at the end comes from this pen up.
    if (tracking && !swallow) {
        e = RoutePenEvent(kPenEventUp, penButton, value, point, nullptr);
        if (handled)
            *handled = 1;
    }
    // Reset before the error check, so a failed pen up does not leave the gesture half open.
    tracking = 0;
    swallow = 0;
    if (e)
        return e;
    if (closeAtPenUp)
        if (QelError f = PostPopupsClosed())
            return f;
    // HandleToolTipShown set the shared delay to 0. Mode 1 puts the normal delay back when the pen
    // is lifted, mode 2 does so in OnPenHold.
    if (toolTipChainMode == 1)
        RestoreToolTipDelay();
    // This has to stay the last step: the program may destroy the toolbar while it handles a
    // click, so no member may be used afterwards.
    if (clickRelay && clickRelay->HasPending())
        return DeliverClicks();
    return kQelOk;
}

QelError DToolbar::OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point, uint8_t* handled) {
    if (QelError e = RoutePenEvent(kPenEventHold, penButton, value, point, handled))
        return e;
    if (closeAtHold) {
        CanvasRect content{0, 0, 0, 0};
        if (GetContentRect(&content) != kQelOk)
            content = {0, 0, 0, 0};
        // With closeAtHold set, a hold inside the content rectangle keeps the episode going, and
        // one outside ends it. A null point counts as outside.
        if (!point || !ToolbarRectContains(content, *point))
            if (QelError e = PostPopupsClosed())
                return e;
    }
    if (toolTipChainMode == 2)
        RestoreToolTipDelay();
    return kQelOk;
}

void DToolbar::RestoreToolTipDelay() {
    if (toolTipSettings)
        toolTipSettings->delay = toolTipDelay;
}

QelError DToolbar::PostPopupsClosed() {
    // The episode is reset before the notice goes out. If a listener opens another pop-up while
    // handling it, that one starts a new episode with its own "shown" notice, and its flags are
    // not wiped afterwards.
    noticePosted = 0;
    closeAtPenUp = 0;
    closeAtHold = 0;
    return ToolbarPostNotice(listenerMap, kToolbarKeyProgram, kToolbarMsgPopupsClosed);
}

QelError DToolbar::DeliverClicks() {
    // The relay keeps itself (and nothing of the toolbar) alive while the program handles the
    // clicks; a program may well destroy the toolbar on one.
    ClickRelay* relay = clickRelay;
    if (!relay)
        return kQelOk;
    relay->AddRef();
    QelError e = kQelOk;
    // Closing the lists uses the toolbar, so it comes before Deliver; after that only the local
    // relay pointer is touched. If closing fails, the clicks are not delivered.
    if (relay->HasPending())
        e = CloseAllPopLists();
    if (!e)
        e = relay->Deliver(kToolbarKeyProgram);
    relay->Release();
    return e;
}

// Works on a referenced copy, because HandleListClosed takes entries out of openLists as lists
// close. The lists close from the tail, since that handler removes only the last entry: with A and
// B open, closing A first would not match B and would leave A in the list.
QelError DToolbar::CloseAllPopLists() {
    LinkedList lists;
    QelError e = kQelOk;
    for (LinkedListNode* node = openLists.head; node && !e; node = node->next) {
        auto* list = reinterpret_cast<DListButton*>(node->value);
        list->AddRef();
        if (lists.PushBack(node->value) != kQelOk) {
            list->Release();
            e = generalErrMemoryError;
        }
    }
    for (LinkedListNode* node = lists.tail; node && !e; node = node->previous)
        e = reinterpret_cast<DListButton*>(node->value)->CloseList();
    for (LinkedListNode* node = lists.head; node; node = node->next)
        reinterpret_cast<DListButton*>(node->value)->Release();
    lists.Clear();
    return e;
}

// ---- pop-up bookkeeping -------------------------------------------------------------------------

QelError DToolbar::HandleListOpened(IMessage* message) {
    auto* opened = dynamic_cast<DPoplistMessage*>(message);
    auto* list = opened ? dynamic_cast<DListButton*>(opened->GetObject()) : nullptr;
    if (!list)
        return toolbarErrInvalidParam;
    DMessage* notice = nullptr;
    // Only the first pop-up of an episode creates a notice. If a tool tip has already announced
    // it, noticePosted is 1 and the list joins that episode silently.
    if (!noticePosted) {
        notice = new (std::nothrow) DMessage(kToolbarMsgPopupShown);
        if (!notice)
            return toolbarErrMemoryError;
        noticePosted = 1;
    }
    // The list takes over the episode: an end that a tool tip had scheduled for the pen up or the
    // hold is cancelled, and HandleListClosed decides instead.
    closeAtPenUp = 0;
    closeAtHold = 0;
    list->AddRef();
    if (openLists.PushBack(reinterpret_cast<uintptr_t>(list)) != kQelOk) {
        list->Release();
        if (notice)
            notice->Release();
        return generalErrMemoryError;
    }
    if (!notice)
        return kQelOk;
    const QelError e = ListenerMapNotify(listenerMap, kToolbarKeyProgram, notice);
    notice->Release();
    return e;
}

QelError DToolbar::HandleListClosed(IMessage* message) {
    auto* closed = dynamic_cast<DPoplistMessage*>(message);
    IButton* list = closed ? closed->GetObject() : nullptr;
    if (!list || openLists.count == 0)
        return toolbarErrInvalidParam;
    DListButton* innermost = OpenListAt(openLists.count - 1);
    // Only the innermost list can leave, and it is matched by identifier rather than by pointer. A
    // message about another list changes nothing in openLists.
    if (innermost && innermost->GetId() == list->GetId()) {
        (void)openLists.RemoveAt(openLists.count - 1);
        innermost->Release();
    }
    // Closing an inner list while an outer one is still open does not end the episode.
    if (openLists.count > 0 || !noticePosted)
        return kQelOk;
    // With no pen down, as when a key closed the list, no pen up will follow to carry the notice,
    // so it is posted now.
    if (penPhase == 2)
        return PostPopupsClosed();
    // The notice comes with the pen up.
    closeAtPenUp = 1;
    closeAtHold = 0;
    return kQelOk;
}

QelError DToolbar::HandleToolTipShown(IMessage* message) {
    auto* shown = dynamic_cast<DToolTipMessage*>(message);
    IButton* button = shown ? shown->GetObject() : nullptr;
    if (!button)
        return toolbarErrInvalidParam;
    DMessage* notice = nullptr;
    // A tool tip shown while a list is open belongs to the list's episode, so it neither announces
    // nor schedules anything. Otherwise mode 1 ends the episode at the pen up and mode 2 at a hold
    // outside the content.
    if (openLists.count == 0 && !noticePosted) {
        notice = new (std::nothrow) DMessage(kToolbarMsgPopupShown);
        if (!notice)
            return toolbarErrMemoryError;
        noticePosted = 1;
        if (toolTipChainMode == 1) {
            closeAtPenUp = 1;
            closeAtHold = 0;
        } else if (toolTipChainMode == 2) {
            closeAtHold = 1;
            closeAtPenUp = 0;
        }
    }
    // The new button is referenced before the old one is released. When the same button reports
    // again, the single reference already held is kept.
    if (button != toolTipButton) {
        button->AddRef();
        if (toolTipButton)
            toolTipButton->Release();
        toolTipButton = button;
    }
    // The next buttons the pen slides over show their tool tips at once.
    if (toolTipSettings)
        toolTipSettings->delay = 0;
    if (!notice)
        return kQelOk;
    const QelError e = ListenerMapNotify(listenerMap, kToolbarKeyProgram, notice);
    notice->Release();
    return e;
}

// ---- keyboard mode ------------------------------------------------------------------------------

QelError DToolbar::PostLeaveKeyboardRequest() {
    return ToolbarPostNotice(listenerMap, kToolbarKeyProgram, kToolbarMsgLeaveKeyboard);
}

QelError DToolbar::EnterKeyboardMode() {
    if (keyboardMode)
        return toolbarErrIllegalFunctionCalled;
    tracking = 0;
    // A pen up outside the toolbar lets go of a button left pressed.
    const CanvasPoint outside{bounds.x - 5, bounds.y - 5};
    // Routed directly instead of through OnPenUp, so penPhase, the relay and any scheduled notice
    // stay as they are. For bounds at (10, 20) the point is (5, 15).
    QelError e = RoutePenEvent(kPenEventUp, 1, 0, &outside, nullptr);
    if (!e)
        e = FocusButtonAt(0);
    // The mode is on even when focusing failed, for instance with no button placed, so it still
    // has to be ended with LeaveKeyboardMode.
    keyboardMode = 1;
    return e;
}

QelError DToolbar::EnterKeyboardModeAt(int32_t identifier) {
    if (keyboardMode)
        return toolbarErrIllegalFunctionCalled;
    tracking = 0;
    const CanvasPoint outside{bounds.x - 5, bounds.y - 5};
    QelError e = RoutePenEvent(kPenEventUp, 1, 0, &outside, nullptr);
    if (!e)
        e = FocusButtonById(identifier);
    keyboardMode = 1;
    return e;
}

QelError DToolbar::LeaveKeyboardMode() {
    if (!keyboardMode)
        return toolbarErrIllegalFunctionCalled;
    QelError e = kQelOk;
    // All placed buttons are asked, not just focusedButton, and the loop goes on after a failure;
    // the first error is the one returned.
    for (uint32_t i = 0; i < placedButtons.count; ++i)
        if (IButton* button = PlacedAt(i))
            if (QelError f = button->DropFocus(); f && !e)
                e = f;
    keyboardMode = 0;
    focusedButton = nullptr;
    focusIndex = 0;
    // A pop-up episode that was waiting for a pen up or a hold is ended here, as keypad use brings
    // neither.
    if (closeAtPenUp || closeAtHold)
        if (QelError f = PostPopupsClosed(); f && !e)
            e = f;
    return e;
}

// The range is checked before ClearFocus, so stepping past either end leaves the current focus
// alone. ClearFocus sets focusIndex to 0, which is why the new index is stored after it.
// focusedButton takes no reference; placedButtons holds the one that keeps it alive.
QelError DToolbar::FocusButtonAt(uint32_t index) {
    if (index >= placedButtons.count)
        return generalErrIndexOutOfRange;
    if (QelError e = ClearFocus())
        return e;
    IButton* button = PlacedAt(index);
    if (!button)
        return generalErrIndexOutOfRange;
    focusedButton = button;
    focusIndex = uint16_t(index);
    return button->SetFocus();
}

QelError DToolbar::FocusButtonById(int32_t identifier) {
    for (uint32_t i = 0; i < placedButtons.count; ++i)
        if (IButton* button = PlacedAt(i); button && button->GetId() == identifier)
            return FocusButtonAt(i);
    // An identifier that is not among the placed buttons falls back to the first one.
    return FocusButtonAt(0);
}

QelError DToolbar::FocusNextButton(bool* moved) {
    // Past the last button FocusButtonAt reports an index error, which is turned into success with
    // moved false. With five buttons and index 4 focused, index 5 is refused and the focus stays
    // on 4.
    const QelError e = FocusButtonAt(uint16_t(focusIndex + 1));
    if (moved)
        *moved = e != generalErrIndexOutOfRange;
    return e == generalErrIndexOutOfRange ? kQelOk : e;
}

QelError DToolbar::FocusPreviousButton(bool* moved) {
    // Computed in 16 bits: before the first button is 65535, past the end.
    const QelError e = FocusButtonAt(uint16_t(focusIndex - 1));
    if (moved)
        *moved = e != generalErrIndexOutOfRange;
    return e == generalErrIndexOutOfRange ? kQelOk : e;
}

QelError DToolbar::FocusButtonAbove(bool* moved) {
    if (moved)
        *moved = false;
    CanvasRect reference{0, 0, 0, 0};
    if (!focusedButton || focusedButton->GetPlacement(&reference) != kQelOk)
        return kQelOk;
    // The search runs back through the placed buttons and takes the first one that sits higher and
    // spans this centre, ends included. A focused button at x 40 with width 20 has its centre at
    // 50, so a higher button from 30 to 55 matches. The sums are 64-bit so they cannot overflow.
    const int64_t cx = int64_t(reference.x) + reference.width / 2;
    // The index is signed so that the loop can end below 0.
    for (int64_t i = focusIndex; i >= 0; --i) {
        IButton* button = PlacedAt(uint32_t(i));
        CanvasRect r{0, 0, 0, 0};
        if (!button || button->GetPlacement(&r) != kQelOk)
            continue;
        if (r.y < reference.y && r.x <= cx && cx <= int64_t(r.x) + r.width) {
            if (moved)
                *moved = true;
            return FocusButtonAt(uint32_t(i));
        }
    }
    return kQelOk;
}

QelError DToolbar::FocusButtonBelow(bool* moved) {
    if (moved)
        *moved = false;
    CanvasRect reference{0, 0, 0, 0};
    if (!focusedButton || focusedButton->GetPlacement(&reference) != kQelOk)
        return kQelOk;
    const int64_t cx = int64_t(reference.x) + reference.width / 2;
    // The mirror of FocusButtonAbove: it runs forward and wants a larger y. If the next row has
    // nothing under the centre, a later row can still match.
    for (uint32_t i = focusIndex; i < placedButtons.count; ++i) {
        IButton* button = PlacedAt(i);
        CanvasRect r{0, 0, 0, 0};
        if (!button || button->GetPlacement(&r) != kQelOk)
            continue;
        if (r.y > reference.y && r.x <= cx && cx <= int64_t(r.x) + r.width) {
            if (moved)
                *moved = true;
            return FocusButtonAt(i);
        }
    }
    return kQelOk;
}

QelError DToolbar::ClearFocus() {
    IButton* button = focusedButton;
    // The fields are emptied before the button is told, so code that runs during KillFocus already
    // finds no focused button.
    focusedButton = nullptr;
    focusIndex = 0;
    return button ? button->KillFocus() : kQelOk;
}

QelError DToolbar::OnKey(uint32_t key, uint8_t* handled) {
    if (!keyboardMode)
        return OnPopListKey(key, handled);
    uint8_t taken = 0;
    if (focusedButton) {
        focusedButton->SetNotificationKey(kToolbarKeyClicks);
        if (QelError e = focusedButton->OnKeyEvent(key, &taken))
            return e;
    }
    // The focused button has first refusal; only a key it leaves moves the focus. The range check
    // keeps other keys out, so the default case serves Down.
    if (!taken && key >= kToolbarKeyCodeNext && key <= kToolbarKeyCodeDown) {
        bool moved = false;
        QelError e = kQelOk;
        switch (key) {
        case kToolbarKeyCodeNext:
            e = FocusNextButton(&moved);
            break;
        case kToolbarKeyCodePrevious:
            e = FocusPreviousButton(&moved);
            // Going back from the first button, or up from the top row, asks the program to leave
            // keyboard mode. Next on the last button just stays there.
            if (!e && !moved)
                e = PostLeaveKeyboardRequest();
            break;
        case kToolbarKeyCodeUp:
            e = FocusButtonAbove(&moved);
            if (!e && !moved)
                e = PostLeaveKeyboardRequest();
            break;
        default:
            e = FocusButtonBelow(&moved);
            if (!e && !moved && focusedButton)
                e = focusedButton->CancelTimerAndToolTip();
            break;
        }
        if (e)
            return e;
        // A direction key counts as taken even when the focus could not move.
        taken = 1;
    }
    if (handled)
        *handled = taken;
    // A key has no pen up to wait for, so its clicks go out at once. handled is written first, and
    // nothing of the toolbar is used after the delivery.
    return taken ? DeliverClicks() : kQelOk;
}

QelError DToolbar::OnPopListKey(uint32_t key, uint8_t* handled) {
    uint8_t taken = 0;
    if (openLists.count > 0) {
        DListButton* innermost = OpenListAt(openLists.count - 1);
        // The key may close the list and drop it from openLists, so a reference is held across the
        // call.
        innermost->AddRef();
        innermost->SetNotificationKey(kToolbarKeyClicks);
        const QelError e = innermost->OnListKey(key, &taken);
        innermost->Release();
        if (e)
            return e;
        // Next or Previous that the innermost list does not want closes all the lists, not just
        // that one, and uses up the key.
        if (!taken && (key == kToolbarKeyCodeNext || key == kToolbarKeyCodePrevious)) {
            if (QelError f = CloseAllPopLists())
                return f;
            taken = 1;
        }
    }
    if (handled)
        *handled = taken;
    return taken ? DeliverClicks() : kQelOk;
}
