// DToolbar: set-up, rows, control buttons, geometry and the toolbar's own messages. Layout and
// painting are in ToolbarLayout.cpp, pen and keypad input in ToolbarInput.cpp.
#include "appshell/toolbar/DToolbar.h"

#include "appshell/toolbar/ClickRelay.h"
#include "appshell/toolbar/DButton.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/messaging/ListenerMap.h"

#include <new>

namespace {
// Extra space before and after one button.
struct ToolbarButtonGap {
    // Holds a toolbar's rows of buttons, its two control buttons, its rectangles and its mode, and
    // reacts to messages about them. Initialize must come first: it takes a reference to the
    // canvas, creates the rows and registers the toolbar under two listener keys, after which
    // ReceiveMessage gets button clicks, list and tooltip events and draw notices. Rows and gaps
    // are owned through plain lists of pointer values, so they are deleted by hand, while buttons
    // are reference counted. Changes of colour or size discard the cached background strip, and a
    // click on the collapse button switches the mode and tells the program which areas changed.
    int32_t identifier;
    int32_t before;
    int32_t after;
};

// Rows are stored in the list as integers. A missing list and an index the list rejects both come
// back as null, so callers need one test for either case.
DButtonListMgr* ToolbarSetAt(LinkedList* sets, uint32_t index) {
    uintptr_t value = 0;
    if (!sets || sets->GetAt(index, &value) != kQelOk)
        return nullptr;
    return reinterpret_cast<DButtonListMgr*>(value);
}

// A new empty row; null when it cannot be made.
DButtonListMgr* ToolbarNewSet() {
    auto* set = new (std::nothrow) DButtonListMgr();
    // A row whose Create fails is deleted here, so a caller never receives one that is half set
    // up.
    if (set && set->Create() != kQelOk) {
        delete set;
        return nullptr;
    }
    return set;
}
} // namespace

DToolbar::DToolbar() = default;

DToolbar::~DToolbar() {
    // Nothing the buttons post while they go may reach a half-destroyed toolbar.
    if (listenerMap) {
        (void)ListenerMapRemove(listenerMap, kToolbarKeyOwn, this);
        (void)ListenerMapRemove(listenerMap, kToolbarKeyProgram, this);
    }
    // Cleared first so that ReleasePlacedButtons skips its DropFocus call during destruction.
    focusedButton = nullptr;
    // The rows must be deleted before the list object, which holds nothing but their addresses.
    DestroyButtonSets();
    delete buttonSets;
    ReleasePlacedButtons();
    ReleaseOpenPopLists();
    if (toolTipButton)
        toolTipButton->Release();
    if (collapseButton)
        collapseButton->Release();
    if (overflowButton)
        overflowButton->Release();
    if (canvas)
        canvas->Release();
    if (toolTipSettings)
        toolTipSettings->Release();
    if (mirrorCanvas)
        mirrorCanvas->Release();
    if (backgroundStrip)
        backgroundStrip->Release();
    ClearButtonGaps();
    if (overflowList)
        overflowList->Clear();
    delete overflowList;
    if (clickRelay)
        clickRelay->Release();
}

QelError DToolbar::Initialize(ICanvas* target, const CanvasRect* rect, ListenerMap* map,
                              ICanvasUtility* utility, uint32_t kind, uint32_t setCount, uint32_t chainMode) {
    // The only accepted layout kind is 1, and at least one row must be asked for.
    if (!target || !rect || !map || !utility || kind != 1 || setCount == 0)
        return toolbarErrInvalidParam;
    // The new canvas is referenced before the old one is released, so passing the canvas already
    // held cannot drop its last reference in between.
    target->AddRef();
    if (canvas)
        canvas->Release();
    canvas = target;
    bounds = *rect;
    listenerMap = map;
    canvasUtility = utility;
    layoutKind = kind;
    toolTipChainMode = chainMode;
    if (!buttonSets) {
        buttonSets = new (std::nothrow) LinkedList();
        if (!buttonSets)
            return toolbarErrMemoryError;
    }
    // If a row cannot be made, those already added stay in buttonSets and are deleted by the
    // destructor.
    for (uint32_t i = 0; i < setCount; ++i) {
        DButtonListMgr* set = ToolbarNewSet();
        if (!set)
            return toolbarErrMemoryError;
        if (buttonSets->PushBack(reinterpret_cast<uintptr_t>(set)) != kQelOk) {
            delete set;
            return generalErrMemoryError;
        }
    }
    // listenerMap is already stored at this point, so the destructor removes the registrations
    // even when a later step of this method fails.
    if (QelError e = ListenerMapAdd(map, kToolbarKeyOwn, this))
        return e;
    if (QelError e = ListenerMapAdd(map, kToolbarKeyProgram, this))
        return e;
    if (!clickRelay) {
        clickRelay = new (std::nothrow) ClickRelay();
        if (!clickRelay)
            return toolbarErrMemoryError;
    }
    return clickRelay->Attach(kToolbarKeyClicks, map);
}

// ---- simple values ------------------------------------------------------------------------------

void DToolbar::SetColors(const CanvasColor* first, const CanvasColor* second, bool withOutline) {
    // The comparison has to happen before the members are overwritten. Setting the same look again
    // keeps the cached strip, and a null colour counts as unchanged and leaves the stored one
    // alone.
    const bool changed = (first && !ToolbarSameColor(*first, color1)) ||
                         (second && !ToolbarSameColor(*second, color2)) || (outline != 0) != withOutline;
    if (changed && backgroundStrip) {
        backgroundStrip->Release();
        backgroundStrip = nullptr;
    }
    if (first)
        color1 = *first;
    if (second)
        color2 = *second;
    outline = withOutline ? 1 : 0;
    // The outline takes one unit of border; without it the border width is zero.
    borderWidth = withOutline ? 1 : 0;
}

QelError DToolbar::SetBounds(const CanvasRect* rect) {
    if (!rect)
        return toolbarErrInvalidParam;
    // The tile is as high as the toolbar and a tenth as wide: a new size needs a new one.
    if ((rect->width != bounds.width || rect->height != bounds.height) && backgroundStrip) {
        backgroundStrip->Release();
        backgroundStrip = nullptr;
    }
    // A rectangle that differs only in position gets here with the strip intact, so moving the
    // toolbar does not cost a new one.
    bounds = *rect;
    return kQelOk;
}

QelError DToolbar::GetBounds(CanvasRect* rectOut) {
    if (!rectOut)
        return toolbarErrInvalidParam;
    *rectOut = bounds;
    return kQelOk;
}

QelError DToolbar::SetInnerRect(const CanvasRect* rect) {
    if (!rect)
        return toolbarErrInvalidParam;
    // An inner rectangle with an area replaces the corner position that GetCollapsedRect would
    // compute; an empty one brings the computed position back.
    innerRect = *rect;
    return kQelOk;
}

QelError DToolbar::GetInnerRect(CanvasRect* rectOut) {
    if (!rectOut)
        return toolbarErrInvalidParam;
    *rectOut = innerRect;
    return kQelOk;
}

// Only records the mode. The caller has to lay out or repaint, as HandleCollapseClick does when it
// collapses the toolbar.
QelError DToolbar::SetMode(uint32_t value) {
    if (value < kToolbarModeExpanded || value > kToolbarModeHidden)
        return toolbarErrInvalidParam;
    mode = value;
    return kQelOk;
}

QelError DToolbar::GetMode(uint32_t* modeOut) {
    if (!modeOut)
        return toolbarErrInvalidParam;
    *modeOut = mode;
    return kQelOk;
}

QelError DToolbar::SetButtonGap(int32_t identifier, int32_t before, int32_t after) {
    // An existing entry is changed in place, so an identifier has at most one entry and
    // GetButtonGap can stop at its first match.
    for (LinkedListNode* node = gaps.head; node; node = node->next) {
        auto* gap = reinterpret_cast<ToolbarButtonGap*>(node->value);
        if (gap->identifier == identifier) {
            gap->before = before;
            gap->after = after;
            return kQelOk;
        }
    }
    auto* gap = new (std::nothrow) ToolbarButtonGap{identifier, before, after};
    if (!gap)
        return toolbarErrMemoryError;
    // The list takes over the entry only when the push succeeds; until then it has to be deleted
    // here.
    if (gaps.PushBack(reinterpret_cast<uintptr_t>(gap)) != kQelOk) {
        delete gap;
        return generalErrMemoryError;
    }
    return kQelOk;
}

// A button without an entry gets zero on both sides. Either output pointer may be null when the
// caller needs just one value.
void DToolbar::GetButtonGap(int32_t identifier, int32_t* before, int32_t* after) {
    int32_t b = 0, a = 0;
    for (LinkedListNode* node = gaps.head; node; node = node->next) {
        auto* gap = reinterpret_cast<ToolbarButtonGap*>(node->value);
        if (gap->identifier == identifier) {
            b = gap->before;
            a = gap->after;
            break;
        }
    }
    if (before)
        *before = b;
    if (after)
        *after = a;
}

// The entries are deleted while the nodes still lead to them; clearing the list first would lose
// their addresses.
void DToolbar::ClearButtonGaps() {
    for (LinkedListNode* node = gaps.head; node; node = node->next)
        delete reinterpret_cast<ToolbarButtonGap*>(node->value);
    gaps.Clear();
}

// ---- button sets --------------------------------------------------------------------------------

QelError DToolbar::AddButtonSet(uint32_t* indexOut) {
    if (!buttonSets)
        return toolbarErrInvalidParam;
    DButtonListMgr* set = ToolbarNewSet();
    if (!set)
        return toolbarErrMemoryError;
    if (buttonSets->PushBack(reinterpret_cast<uintptr_t>(set)) != kQelOk) {
        delete set;
        return generalErrMemoryError;
    }
    // The new row was appended, so its index is the count less one: the third row gets index 2.
    if (indexOut)
        *indexOut = buttonSets->count - 1;
    return kQelOk;
}

QelError DToolbar::RemoveButtonSet(uint32_t index) {
    DButtonListMgr* set = buttonSets ? ToolbarSetAt(buttonSets, index) : nullptr;
    if (!set)
        return toolbarErrInvalidParam;
    // The row leaves the list before it is deleted, so the list does not keep a dangling address,
    // and a failed removal leaves the row in place and alive.
    if (QelError e = buttonSets->RemoveAt(index))
        return e;
    delete set;
    return kQelOk;
}

QelError DToolbar::InsertButtonSet(uint32_t index) {
    if (!buttonSets)
        return toolbarErrInvalidParam;
    // The index must name an existing row, before which the new one goes. With three rows, 0 to 2
    // are accepted and 3 is refused; a row at the end comes from AddButtonSet.
    if (index >= buttonSets->count)
        return generalErrIndexOutOfRange;
    DButtonListMgr* set = ToolbarNewSet();
    if (!set)
        return toolbarErrMemoryError;
    if (buttonSets->InsertAt(index, reinterpret_cast<uintptr_t>(set)) != kQelOk) {
        delete set;
        return generalErrMemoryError;
    }
    return kQelOk;
}

QelError DToolbar::GetButtonSet(DButtonListMgr** managerOut, uint32_t index) {
    // The caller gets a borrowed pointer. The toolbar still owns the row, and the pointer is dead
    // once RemoveButtonSet or DestroyButtonSets has deleted it.
    DButtonListMgr* set = ToolbarSetAt(buttonSets, index);
    if (!managerOut || !set)
        return toolbarErrInvalidParam;
    *managerOut = set;
    return kQelOk;
}

QelError DToolbar::GetButtonSetCount(uint32_t* countOut) {
    if (!countOut || !buttonSets)
        return toolbarErrInvalidParam;
    *countOut = buttonSets->count;
    return kQelOk;
}

void DToolbar::DestroyButtonSets() {
    if (!buttonSets)
        return;
    // The member list is emptied before the rows are deleted, so code that runs during their
    // destruction finds no rows instead of partly deleted ones.
    LinkedList taken = *buttonSets;
    *buttonSets = LinkedList();
    for (LinkedListNode* node = taken.head; node; node = node->next)
        delete reinterpret_cast<DButtonListMgr*>(node->value);
    taken.Clear();
}

// ---- control buttons ----------------------------------------------------------------------------

QelError DToolbar::SetControlButton(IButton* button) {
    // A null button is allowed and removes the current one. Any other must have the normal kind
    // and the reserved collapse identifier, which HandleCollapseClick is later triggered by.
    if (button && (button->GetKind() != kButtonKindNormal || button->GetId() != kToolbarCollapseButtonId))
        return toolbarErrInvalidParam;
    // Referencing the new button before releasing the old one keeps it alive when the same button
    // is set again.
    if (button)
        button->AddRef();
    if (collapseButton)
        collapseButton->Release();
    collapseButton = button;
    return kQelOk;
}

QelError DToolbar::SetControlListButton(IButton* button) {
    // Besides kind and identifier, the object must really be a DListButton, so later code can rely
    // on that type.
    if (button && (button->GetKind() != kButtonKindList || button->GetId() != kToolbarOverflowButtonId ||
                   !dynamic_cast<DListButton*>(button)))
        return toolbarErrInvalidParam;
    if (button)
        button->AddRef();
    if (overflowButton)
        overflowButton->Release();
    overflowButton = button;
    if (!button) {
        // Without the button nothing could show the buttons that do not fit.
        if (overflowList)
            overflowList->Clear();
        delete overflowList;
        overflowList = nullptr;
        return kQelOk;
    }
    // An overflow list that already exists is emptied and reused, since its entries were collected
    // for the previous button.
    if (overflowList) {
        overflowList->Clear();
        return kQelOk;
    }
    overflowList = new (std::nothrow) LinkedList();
    return overflowList ? kQelOk : toolbarErrMemoryError;
}

QelError DToolbar::GetControlButton(IButton** buttonOut) {
    if (!buttonOut)
        return toolbarErrInvalidParam;
    if (!collapseButton)
        return toolbarErrButtonNotSet;
    // The caller receives a reference of its own and must release it. On the error paths above,
    // the output is left untouched.
    collapseButton->AddRef();
    *buttonOut = collapseButton;
    return kQelOk;
}

QelError DToolbar::GetControlListButton(IButton** buttonOut) {
    if (!buttonOut)
        return toolbarErrInvalidParam;
    if (!overflowButton)
        return toolbarErrButtonNotSet;
    overflowButton->AddRef();
    *buttonOut = overflowButton;
    return kQelOk;
}

QelError DToolbar::GetControlButtonImageRect(CanvasRect* rectOut, bool) {
    if (!rectOut || !collapseButton)
        return toolbarErrInvalidParam;
    return collapseButton->GetImageRect(rectOut);
}

// Hands the rectangle to the buttons in the rows and then to the two control buttons. It stops at
// the first error, and buttons reached before that keep the new limit.
QelError DToolbar::SetButtonLimitRect(const CanvasRect* rect) {
    if (!rect)
        return generalErrInvalidParameter;
    for (uint32_t s = 0; buttonSets && s < buttonSets->count; ++s) {
        DButtonListMgr* set = ToolbarSetAt(buttonSets, s);
        for (uint32_t i = 0; set && i < set->GetCount(); ++i) {
            IButton* button = nullptr;
            if (QelError e = set->GetButtonAt(i, &button))
                return e;
            const QelError e = button->SetLimitRect(rect);
            // GetButtonAt hands out a reference, so it is given back before the error is examined;
            // otherwise a failing button would leak.
            button->Release();
            if (e)
                return e;
        }
    }
    if (collapseButton)
        if (QelError e = collapseButton->SetLimitRect(rect))
            return e;
    if (overflowButton)
        if (QelError e = overflowButton->SetLimitRect(rect))
            return e;
    return kQelOk;
}

QelError DToolbar::ApplyToolTipDelay(uint32_t milliseconds) {
    if (!buttonSets)
        return toolbarErrInvalidParam;
    // One settings object is created on first use and kept. Later calls change the delay inside it
    // and hand the same object to the buttons again, so they share a single value.
    if (!toolTipSettings) {
        toolTipSettings = new (std::nothrow) ToolTipSettings();
        if (!toolTipSettings)
            return toolbarErrMemoryError;
    }
    toolTipSettings->delay = milliseconds;
    for (uint32_t s = 0; s < buttonSets->count; ++s) {
        DButtonListMgr* set = ToolbarSetAt(buttonSets, s);
        for (uint32_t i = 0; set && i < set->GetCount(); ++i) {
            IButton* button = nullptr;
            if (QelError e = set->GetButtonAt(i, &button))
                return e;
            const QelError e = button->SetSharedResource(toolTipSettings);
            button->Release();
            if (e)
                return e;
        }
    }
    if (collapseButton)
        if (QelError e = collapseButton->SetSharedResource(toolTipSettings))
            return e;
    if (overflowButton)
        if (QelError e = overflowButton->SetSharedResource(toolTipSettings))
            return e;
    return kQelOk;
}

// ---- geometry -----------------------------------------------------------------------------------

QelError DToolbar::GetCollapsedRect(CanvasRect* rectOut) {
    if (!rectOut || !collapseButton)
        return toolbarErrInvalidParam;
    // A rectangle set through SetInnerRect takes precedence, and the button's image is then not
    // measured.
    if (ToolbarRectHasArea(innerRect)) {
        *rectOut = innerRect;
        return kQelOk;
    }
    // Otherwise the collapsed toolbar is as large as the button's image and sits in the bottom
    // right corner of the bounds. Bounds at 0,400 of 240 by 40 with an image of 20 by 16 give a
    // rectangle at 220,424.
    CanvasRect image{0, 0, 0, 0};
    if (QelError e = collapseButton->GetImageRect(&image))
        return e;
    *rectOut = {bounds.x + bounds.width - image.width, bounds.y + bounds.height - image.height, image.width,
                image.height};
    return kQelOk;
}

QelError DToolbar::GetContentRect(CanvasRect* rectOut) {
    if (!rectOut)
        return toolbarErrInvalidParam;
    // The area the toolbar occupies follows from its mode: the full bounds, the collapsed corner,
    // or an empty rectangle for the hidden mode.
    switch (mode) {
    case kToolbarModeExpanded:
        *rectOut = bounds;
        return kQelOk;
    case kToolbarModeCollapsed:
        return GetCollapsedRect(rectOut);
    default:
        *rectOut = {0, 0, 0, 0};
        return kQelOk;
    }
}

// The buttons set the minimum height, and a background image, if there is one, sets the final
// height. The output is written only on success.
QelError DToolbar::GetPreferredHeight(int32_t width, int32_t* heightOut) {
    if (!heightOut)
        return toolbarErrInvalidParam;
    int32_t measured = 0;
    if (QelError e = MeasureHeight(width, &measured))
        return e;
    if (backgroundImage != kToolbarNone) {
        if (!canvasUtility)
            return toolbarErrInvalidParam;
        ICanvas* bitmap = nullptr;
        if (QelError e = canvasUtility->CreateCanvasFromBitmap(backgroundImage, &bitmap)) {
            // The output is checked on failure too, so a canvas handed back together with an error
            // is not leaked.
            if (bitmap)
                bitmap->Release();
            return e;
        }
        if (!bitmap)
            return toolbarErrMemoryError;
        CanvasRect size{0, 0, 0, 0};
        const QelError e = bitmap->GetBounds(&size);
        bitmap->Release();
        if (e)
            return e;
        // An image lower than the buttons need is an error, not stretched. With 30 measured, an
        // image 40 high gives 40 and one 24 high is refused.
        if (size.height < measured)
            return toolbarErrInvalidParam;
        measured = size.height;
    }
    *heightOut = measured;
    return kQelOk;
}

// ---- placed buttons and open lists --------------------------------------------------------------

IButton* DToolbar::PlacedAt(uint32_t index) {
    // The returned button is borrowed from the list without a new reference, so it must not be
    // released by the caller. An index past the end gives null.
    uintptr_t value = 0;
    if (placedButtons.GetAt(index, &value) != kQelOk)
        return nullptr;
    return reinterpret_cast<IButton*>(value);
}

DListButton* DToolbar::OpenListAt(uint32_t index) {
    uintptr_t value = 0;
    if (openLists.GetAt(index, &value) != kQelOk)
        return nullptr;
    return reinterpret_cast<DListButton*>(value);
}

// Detaches the buttons but keeps them in the list with their references, unlike
// ReleasePlacedButtons, which gives up both.
void DToolbar::DetachPlacedButtons() {
    for (LinkedListNode* node = placedButtons.head; node; node = node->next)
        (void)reinterpret_cast<IButton*>(node->value)->Detach(false);
}

void DToolbar::ReleasePlacedButtons() {
    // The focused button is only borrowed from this list; it must not outlive its place here.
    if (focusedButton) {
        (void)focusedButton->DropFocus();
        focusedButton = nullptr;
        focusIndex = 0;
    }
    // The buttons are taken out of the member before they are detached and released, so anything
    // called back meanwhile sees an empty list instead of buttons on their way out.
    LinkedList taken = placedButtons;
    placedButtons = LinkedList();
    for (LinkedListNode* node = taken.head; node; node = node->next) {
        auto* button = reinterpret_cast<IButton*>(node->value);
        (void)button->Detach(false);
        // Release comes last because it may destroy the button.
        button->Release();
    }
    taken.Clear();
}

void DToolbar::ReleaseOpenPopLists() {
    // Same order as in ReleasePlacedButtons: the member is emptied first, then the references are
    // dropped.
    LinkedList taken = openLists;
    openLists = LinkedList();
    for (LinkedListNode* node = taken.head; node; node = node->next)
        reinterpret_cast<IButton*>(node->value)->Release();
    taken.Clear();
}

// ---- drawing messages ---------------------------------------------------------------------------

QelError DToolbar::PostDrawRect(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Announces the area before drawing starts; PostDrawComplete is its counterpart once the
    // drawing is done and carries no rectangle.
    const CanvasRect rect{left, top, width, height};
    return ToolbarPostDraw(listenerMap, kToolbarDrawStart, &rect, false);
}

QelError DToolbar::PostDrawComplete() {
    return ToolbarPostDraw(listenerMap, kToolbarDrawComplete, nullptr, false);
}

// ---- messages -----------------------------------------------------------------------------------

QelError DToolbar::ReceiveMessage(uint32_t key, IMessage* message) {
    // A null message, an unknown type and an unknown key are ignored with success, so unrelated
    // traffic on the map does not raise errors.
    if (!message)
        return kQelOk;
    const uint32_t type = message->GetType();
    if (key == kToolbarKeyOwn) {
        switch (type) {
        case kToolbarMsgButtonClick: {
            // Clicks of ordinary buttons end here without effect. Only the collapse button's
            // identifier changes the toolbar itself.
            auto* click = dynamic_cast<DToolbarButtonClick*>(message);
            if (click && click->identifier == kToolbarCollapseButtonId)
                return HandleCollapseClick();
            return kQelOk;
        }
        case kToolbarMsgListOpened:
            return HandleListOpened(message);
        case kToolbarMsgListClosed:
            return HandleListClosed(message);
        case kToolbarMsgToolTipShown:
            return HandleToolTipShown(message);
        default:
            return kQelOk;
        }
    }
    if (key == kToolbarKeyProgram && type == kToolbarMsgDraw) {
        // A button about to draw over a transparent edge wants the background under it first.
        auto* draw = dynamic_cast<DToolbarDrawMessage*>(message);
        // Three conditions must hold: the notice marks the start of a draw, it says that a button
        // is covered, and the toolbar is expanded. Only the announced rectangle is painted, not
        // the whole toolbar.
        if (draw && draw->GetMode() == kToolbarDrawStart && draw->coversButton &&
            mode == kToolbarModeExpanded)
            return Paint(&draw->rect);
    }
    return kQelOk;
}

QelError DToolbar::HandleCollapseClick() {
    // Asked before anything changes. When the toolbar is expanded, an error here keeps it expanded
    // and is returned; when it is collapsed, the answer is not considered and the toolbar expands
    // regardless.
    const QelError leave = PostLeaveKeyboardRequest();
    DToolbarStateChangeMessage* change = nullptr;
    if (mode == kToolbarModeExpanded && !leave) {
        // The mode is switched before the layout so that GetContentRect already reports the
        // collapsed area.
        if (QelError e = SetMode(kToolbarModeCollapsed))
            return e;
        if (QelError e = Layout(true))
            return e;
        CanvasRect collapsed{0, 0, 0, 0};
        if (QelError e = GetCollapsedRect(&collapsed))
            return e;
        change = new (std::nothrow) DToolbarStateChangeMessage();
        if (!change)
            return toolbarErrMemoryError;
        change->type = kToolbarMsgCollapsed;
        // The area now in use is passed first and the one given up second. Expanding passes the
        // same two rectangles the other way round.
        change->SetAreas(&collapsed, &bounds);
    } else if (mode == kToolbarModeCollapsed) {
        if (QelError e = SetMode(kToolbarModeExpanded))
            return e;
        // No layout here: the program lays the toolbar out again once it has made room.
        CanvasRect collapsed{0, 0, 0, 0};
        if (QelError e = GetCollapsedRect(&collapsed))
            return e;
        change = new (std::nothrow) DToolbarStateChangeMessage();
        if (!change)
            return toolbarErrMemoryError;
        change->type = kToolbarMsgExpanded;
        change->SetAreas(&bounds, &collapsed);
    } else {
        // Reached when the toolbar is hidden, or when it is expanded and the request above failed.
        // Nothing has changed and no message is sent.
        return leave;
    }
    // The result is kept so that this method's own reference to the message can be released
    // whether or not the listeners succeed.
    const QelError e = ListenerMapNotify(listenerMap, kToolbarKeyProgram, change);
    change->Release();
    return e;
}
