// DListButton: see DListButton.h. Opening builds one DListItem per entry, places the list next to the
// button and draws it over the saved screen; closing copies the screen back and destroys the items.
#include "appshell/toolbar/DListButton.h"

#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListItem.h"
#include "appshell/toolbar/ToolbarFont.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/messaging/ListenerMap.h"

#include <algorithm>
#include <initializer_list>
#include <new>

namespace {
// Runs a toolbar button that drops down a list whose entries are themselves buttons, held by the
// item manager. OpenList announces the list, has BuildList measure it, places it and lets DrawList
// save the screen and set open; from then on the pen and key handlers serve the list instead of
// the plain button. firstShown and endShown bound the rows on screem as a half-open range, which
// the keypad and the scroll timer move before a redraw. selectedId outlasts the list, but item
// pointers such as highlightedItem die with ClearListItems. An opened list is taken down by
// CloseList, a failed opening by AbandonOpening.
constexpr int32_t kScrollAreaHeight = 10;
constexpr uint32_t kScrollDelayMs = 400;
constexpr uint32_t kScrollUp = 0;
constexpr uint32_t kScrollDown = 1;
} // namespace

DListButton::DListButton() {
    kind = kButtonKindList;
}

DListButton::~DListButton() {
    (void)StopScrollTimer();
    // The items go before the manager, because clearing them still calls the entry buttons and the
    // manager's references help to keep those alive.
    ClearListItems();
    delete itemManager;
    if (savedBackground)
        savedBackground->Release();
    delete listFont;
    listItems.Clear();
}

QelError DListButton::Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* target,
                                 uint32_t normal, uint32_t selected, uint32_t disabled, ITimerManager* timers,
                                 const VString* text, const CanvasRect* limit, uint32_t styleBits) {
    if (kind != kButtonKindList)
        return toolbarErrInvalidParam;
    if (QelError e = Initialize(id, map, utility, target, timers, text, limit, styleBits))
        return e;
    if (QelError e = SetImages(normal, selected, disabled))
        return e;
    // A repeated Initialize keeps the manager and its entries, since Create does nothing when
    // there is a list.
    if (!itemManager) {
        itemManager = new (std::nothrow) DButtonListMgr();
        if (!itemManager)
            return toolbarErrMemoryError;
    }
    return itemManager->Create();
}

// Lends the item, or gives null when the index is past the end. The pointer is good only until the
// next ClearListItems.
DListItem* DListButton::ItemAt(uint32_t index) {
    uintptr_t value = 0;
    if (index >= listItems.count || listItems.GetAt(index, &value) != kQelOk)
        return nullptr;
    return reinterpret_cast<DListItem*>(value);
}

// Searches by identifier at each call, so the answer holds even after the entries were replaced;
// selectedIndex may be stale by then. The result also fits listItems, because BuildList makes the
// items in the manager's order. An entry that is gone counts as no selection.
uint32_t DListButton::SelectedEntryIndex() {
    uint32_t index = kToolbarNone;
    if (selectedId == kToolbarNoneId || !itemManager ||
        itemManager->FindButtonIndex(selectedId, &index) != kQelOk)
        return kToolbarNone;
    return index;
}

// ---- values passed on to the entries ------------------------------------------------------------

QelError DListButton::SetLimitRect(const CanvasRect* rect) {
    if (QelError e = DButton::SetLimitRect(rect))
        return e;
    // Only the entries present now are told; this call leaves nothing behind for an entry added
    // later.
    const uint32_t count = itemManager ? itemManager->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        IButton* entry = nullptr;
        if (QelError e = itemManager->GetButtonAt(i, &entry))
            return e;
        // The reference from GetButtonAt is dropped before the result is looked at, so the error
        // path leaks none.
        const QelError e = entry->SetLimitRect(rect);
        entry->Release();
        if (e)
            return e;
    }
    return kQelOk;
}

void DListButton::SetNotificationKey(uint32_t key) {
    DButton::SetNotificationKey(key);
    if (!open)
        return;
    for (LinkedListNode* node = listItems.head; node; node = node->next)
        reinterpret_cast<DListItem*>(node->value)->SetNotificationKey(key);
}

QelError DListButton::SetSharedResource(ToolTipSettings* settings) {
    if (QelError e = DButton::SetSharedResource(settings))
        return e;
    const uint32_t count = itemManager ? itemManager->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        IButton* entry = nullptr;
        if (QelError e = itemManager->GetButtonAt(i, &entry))
            return e;
        const QelError e = entry->SetSharedResource(settings);
        entry->Release();
        if (e)
            return e;
    }
    return kQelOk;
}

// Creates the list font on first use and copies the style into it. BuildList hands the font to the
// items as it makes them, so without a call here they keep the font they start with.
QelError DListButton::SetListTextStyle(const FontDescription* font) {
    if (!font || !font->face)
        return toolbarErrInvalidParam;
    if (!listFont) {
        // Script and width scale keep the canvas's ordinary values: it reads 0 as "no script" and
        // "no width", which would draw no text at all.
        listFont = new (std::nothrow) ToolbarFont(kScriptLatin, 0, 0);
        if (!listFont)
            return toolbarErrInvalidParam;
    }
    return listFont->CopyStyleFrom(font, toolbarErrInvalidParam);
}

// A null argument leaves that colour as it was. Both are passed to the items when BuildList makes
// them.
void DListButton::SetListColors(const CanvasColor* background, const CanvasColor* text) {
    if (background)
        itemBackground = *background;
    if (text)
        itemText = *text;
}

// ---- selection and keypad highlight -------------------------------------------------------------

QelError DListButton::SelectItem(int32_t id, bool takeImages) {
    // Taking the entry's three images lets the closed button show the choice. This comes first, so
    // an unknown identifier fails here with the old selection intact.
    if (takeImages && id != kToolbarNoneId) {
        if (!itemManager)
            return toolbarErrInvalidParam;
        IButton* entry = nullptr;
        if (QelError e = itemManager->FindButtonById(id, &entry))
            return e;
        const QelError e =
            SetImages(entry->GetNormalImage(), entry->GetSelectedImage(), entry->GetDisabledImage());
        entry->Release();
        if (e)
            return e;
    }
    if (id == kToolbarNoneId) {
        selectedId = kToolbarNoneId;
        selectedIndex = kToolbarNone;
        return kQelOk;
    }
    // The identifier is stored before its index is looked up. Selecting 12 among 10, 11, 12 gives
    // selectedIndex 2; if the look-up fails, selectedIndex keeps its earlier value.
    selectedId = id;
    if (!itemManager)
        return toolbarErrInvalidParam;
    return itemManager->FindButtonIndex(id, &selectedIndex);
}

QelError DListButton::GetSelectedId(int32_t* idOut) {
    if (!idOut)
        return toolbarErrInvalidParam;
    *idOut = selectedId;
    return kQelOk;
}

QelError DListButton::GetItemManager(DButtonListMgr** managerOut) {
    // The manager is only lent: this button keeps ownership and deletes it in its destructor.
    if (!managerOut || !itemManager)
        return toolbarErrInvalidParam;
    *managerOut = itemManager;
    return kQelOk;
}

QelError DListButton::HighlightItem(uint32_t index) {
    // An index at the count (a selection left over from a longer list) names no item.
    if (index >= listItems.count)
        return generalErrIndexOutOfRange;
    DListItem* previous = highlightedItem;
    DListItem* item = ItemAt(index);
    if (!item)
        return generalErrIndexOutOfRange;
    // The old item is unlit before the new one is lit, so that highlighting the same item twice
    // leaves it lit.
    if (previous)
        (void)previous->SetHighlight(0);
    (void)item->SetHighlight(1);
    if (open) {
        if (Shown(index)) {
            if (previous && previous != item) {
                // An item doesn't know its row, so the row is counted here; a row scrolled out of
                // view must not be drawn.
                uint32_t previousIndex = 0;
                for (LinkedListNode* node = listItems.head; node; node = node->next, ++previousIndex)
                    if (reinterpret_cast<DListItem*>(node->value) == previous)
                        break;
                if (Shown(previousIndex))
                    if (QelError e = previous->Redraw())
                        return e;
            }
            if (QelError e = item->Redraw())
                return e;
        } else {
            if (QelError e = ScrollIntoView(index))
                return e;
            // DrawList sets the highlight of the shown items from the selection, which would light
            // the selected row beside the keypad's row. hideSelection makes it unlight them all,
            // and for that reason the wanted item is lit again and redrawn afterwards.
            hideSelection = true;
            const QelError e = DrawList(true);
            hideSelection = false;
            if (e)
                return e;
            (void)item->SetHighlight(1);
            if (QelError f = item->Redraw())
                return f;
        }
    }
    highlightedItem = item;
    return kQelOk;
}

// Moves the keypad row up by one and stops at the first item without wrapping. With no row yet it
// starts at item 0.
QelError DListButton::HighlightPrevious() {
    if (selectedIndex == kToolbarNone)
        selectedIndex = 0;
    else if (selectedIndex > 0)
        --selectedIndex;
    return HighlightItem(selectedIndex);
}

// Stops at the last item without wrapping: among 3 items, index 2 stays 2 because 2 + 1 is not
// below 3.
QelError DListButton::HighlightNext() {
    if (selectedIndex == kToolbarNone)
        selectedIndex = 0;
    else if (selectedIndex + 1 < listItems.count)
        ++selectedIndex;
    return HighlightItem(selectedIndex);
}

QelError DListButton::ChooseHighlighted() {
    DListItem* item = highlightedItem;
    if (!item)
        return kQelOk;
    IButton* entry = item->GetOwner();
    // The choice is played as a pen press and lift, so it takes the same path as a tap. A listener
    // that hears the click may close the list and destroy the item, so the entry gets its own
    // reference and the item isn't used again.
    entry->AddRef();
    QelError e = entry->SimulatePenDown(true);
    if (!e)
        e = entry->SimulatePenUp(true);
    entry->Release();
    // The item may be gone by now, so the pointer is dropped whether or not the click worked.
    highlightedItem = nullptr;
    if (!e && toolTip)
        e = CancelTimerAndToolTip();
    return e;
}

// Turns the mark of the selected entry on or off. OnPenDown switches it off when another entry is
// pressed, and OnPenUp switches it back on when the pen is lifted outside the list.
QelError DListButton::SetSelectedHighlight(bool on) {
    if (selectedId == kToolbarNoneId)
        return kQelOk;
    uint32_t index = 0;
    for (LinkedListNode* node = listItems.head; node; node = node->next, ++index) {
        auto* item = reinterpret_cast<DListItem*>(node->value);
        if (!item->GetOwner() || item->GetOwner()->GetId() != selectedId)
            continue;
        // Redrawing only on a change keeps repeated calls from painting the row again.
        if (item->GetHighlight() != (on ? 1u : 0u)) {
            (void)item->SetHighlight(on ? 1 : 0);
            if (open && Shown(index))
                return item->Redraw();
        }
        return kQelOk;
    }
    return kQelOk;
}

// ---- keys and focus -----------------------------------------------------------------------------

QelError DListButton::OnKeyEvent(uint32_t key, uint8_t* handled) {
    if (open) {
        if (key == kToolbarKeyCodeUp || key == kToolbarKeyCodeDown || key == kToolbarKeyCodeAction)
            return OnListKey(key, handled);
        return kQelOk;
    }
    if (key != kToolbarKeyCodeAction)
        return kQelOk;
    // The key counts as used even when opening the list fails below.
    if (handled)
        *handled = 1;
    // DrawList saves the canvas as it stands and closing puts that back, so a tool tip still drawn
    // there would reappear after the list is gone.
    if (toolTip)
        if (QelError e = CancelTimerAndToolTip())
            return e;
    if (QelError e = OpenList())
        return e;
    // The keypad starts on the selected entry, or on the first one when nothing is selected.
    const uint32_t index = SelectedEntryIndex();
    selectedIndex = index == kToolbarNone ? 0 : index;
    return HighlightItem(selectedIndex);
}

QelError DListButton::OnListKey(uint32_t key, uint8_t* handled) {
    if (!open)
        return toolbarErrIllegalFunctionCalled;
    // The item is found again from selectedIndex, because the pointer may have been cleared since
    // the last key.
    highlightedItem = selectedIndex == kToolbarNone ? nullptr : ItemAt(selectedIndex);
    uint8_t taken = 0;
    if (highlightedItem) {
        // The entry gets the key first, so an entry that is a list button can open or steer its
        // own list. It also gets this button's notification key, so that its notices go out under
        // the same key.
        IButton* entry = highlightedItem->GetOwner();
        entry->SetNotificationKey(notificationKey);
        if (QelError e = entry->OnKeyEvent(key, &taken))
            return e;
    }
    if (taken) {
        if (handled)
            *handled = 1;
        return kQelOk;
    }
    QelError e = kQelOk;
    if (key == kToolbarKeyCodeUp)
        e = HighlightPrevious();
    else if (key == kToolbarKeyCodeDown)
        e = HighlightNext();
    else if (key == kToolbarKeyCodeAction && highlightedItem)
        e = ChooseHighlighted();
    else
        return kQelOk;
    if (handled)
        *handled = 1;
    return e;
}

QelError DListButton::SetFocus() {
    // Forgets where the keypad stood before and begins at the current selection.
    selectedIndex = SelectedEntryIndex();
    return DButton::SetFocus();
}

QelError DListButton::KillFocus() {
    // The entries lose the focus first. A list opened by an entry saved the screen with this list
    // on it, so it has to come down before this one does.
    for (LinkedListNode* node = listItems.head; node; node = node->next)
        if (QelError e = reinterpret_cast<DListItem*>(node->value)->GetOwner()->DropFocus())
            return e;
    if (open)
        if (QelError e = CloseList())
            return e;
    return DButton::KillFocus();
}

// ---- opening, building, drawing, closing --------------------------------------------------------

QelError DListButton::PostListNotice(uint32_t type, uint32_t key) {
    // With nobody listening under the key no message is made, and that counts as success.
    if (!listenerMap || !ListenerMapContainsKey(listenerMap, key))
        return kQelOk;
    auto* notice = new (std::nothrow) DPoplistMessage();
    if (!notice)
        return toolbarErrMemoryError;
    notice->type = type;
    notice->SetObject(this);
    const QelError e = ListenerMapNotify(listenerMap, key, notice);
    // Gives up the creator's reference; the message lives on only if somebody else holds one.
    notice->Release();
    return e;
}

QelError DListButton::PostListOpened() {
    // An error from the first key keeps the second from being told. Opening goes to both keys,
    // closing only to the own key.
    if (QelError e = PostListNotice(kToolbarMsgListOpened, kToolbarKeyOwn))
        return e;
    return PostListNotice(kToolbarMsgListOpened, kToolbarKeyProgram);
}

QelError DListButton::PostListClosed() {
    return PostListNotice(kToolbarMsgListClosed, kToolbarKeyOwn);
}

// Cleans up after a failure at any step of OpenList, so it has to cope with no items, no saved
// canvas or an unplaced list. Results are ignored because the caller already has an error to
// return.
void DListButton::AbandonOpening() {
    (void)StopScrollTimer();
    for (LinkedListNode* node = listItems.head; node; node = node->next)
        (void)reinterpret_cast<DListItem*>(node->value)->GetOwner()->Detach(false);
    // A saved canvas exists only once DrawList was reached, and by then OpenList has set listRect
    // for this opening.
    if (savedBackground && canvas && ToolbarRectHasArea(listRect)) {
        const CanvasRect source{0, 0, listRect.width, listRect.height};
        const CanvasPoint at{listRect.x, listRect.y};
        (void)canvas->CopyFromCanvas(savedBackground, &source, &at);
    }
    if (savedBackground) {
        savedBackground->Release();
        savedBackground = nullptr;
    }
    ClearListItems();
    open = 0;
    // The toolbar was told the list opened; it must hear that it is gone, or it would keep routing
    // every tap to a list nobody sees.
    (void)PostListClosed();
}

QelError DListButton::OpenList() {
    // Listeners run during the notices and may release this button; the extra reference keeps it
    // alive until the end of the method.
    AddRef();
    // The entries are read only after this notice, so changes a listener makes to them still show
    // in the list.
    QelError e = PostListOpened();
    CanvasRect size{0, 0, 0, 0};
    if (!e)
        e = BuildList(&size);
    CanvasPoint point{0, 0};
    if (!e) {
        if (style & kButtonStyleSidePopup) {
            // Starts two pixels to the right of the button: x 20 and width 30 give 52. side goes
            // in as the wanted side, 1 for left, and is read back because PlacePopup can change
            // it. The result is kept in style, so the next opening begins on that side.
            point = {placedRect.x + placedRect.width + 2, placedRect.y};
            uint32_t side = (style & kButtonStyleListOnLeft) ? 1 : 2;
            e = PlacePopup(&size, &point, &side);
            if (side == 1)
                style |= kButtonStyleListOnLeft;
            else
                style &= ~kButtonStyleListOnLeft;
        } else {
            // Above the button if there is room, otherwise below it, with a gap of two pixels. For
            // a list 80 high and a button 20 high at y 200, 78 < 200 gives 200 - 82 = 118; with
            // the button at y 50 the test fails and y becomes 50 + 20 + 2 = 72.
            point.y = size.height - 2 < placedRect.y ? placedRect.y - (size.height + 2)
                                                     : placedRect.y + placedRect.height + 2;
            point.x = placedRect.x > 3 ? placedRect.x - 3 : placedRect.x;
            e = PlacePopup(&size, &point, nullptr);
        }
    }
    if (!e) {
        // DrawList needs the rectangle for both the saved copy and the frame, so it is set only
        // after PlacePopup has settled the corner.
        listRect = {point.x, point.y, size.width, size.height};
        e = DrawList(false);
    }
    if (e)
        AbandonOpening();
    Release();
    return e;
}

void DListButton::ClearListItems() {
    for (LinkedListNode* node = listItems.head; node; node = node->next) {
        auto* item = reinterpret_cast<DListItem*>(node->value);
        if (IButton* entry = item->GetOwner()) {
            // The entries outlive the items, so the anchor and the side given to them for this
            // opening are taken back.
            const CanvasRect none{0, 0, 0, 0};
            (void)entry->SetPopupAnchorRect(&none);
            entry->RemoveFlags(kButtonStyleListOnLeft);
        }
        delete item;
    }
    listItems.Clear();
    // Would otherwise point at a deleted item.
    highlightedItem = nullptr;
}

QelError DListButton::BuildList(CanvasRect* sizeOut) {
    itemHeight = 0;
    firstShown = endShown = 0;
    ClearListItems();
    if (!sizeOut || !itemManager)
        return toolbarErrInvalidParam;
    const uint32_t count = itemManager->GetCount();
    if (count == 0)
        return toolbarErrPopListEmpty;
    // The first pass finds the widest image, because each item is given the same column width:
    // images 16, 24 and 20 wide give 24.
    int32_t imageColumn = 0;
    for (uint32_t i = 0; i < count; ++i) {
        IButton* entry = nullptr;
        if (QelError e = itemManager->GetButtonAt(i, &entry))
            return e;
        CanvasRect image{0, 0, 0, 0};
        const QelError e = entry->GetImageRect(&image);
        entry->Release();
        if (e)
            return e;
        imageColumn = std::max(imageColumn, image.width);
    }
    int32_t listWidth = 0;
    // Items are measured against the limit less the list's frame, or a label cut to the limit would
    // leave the list two pixels too wide to be placed anywhere.
    const int32_t itemWidthLimit = limitRect.width - 2;
    for (uint32_t i = 0; i < count; ++i) {
        IButton* entry = nullptr;
        if (QelError e = itemManager->GetButtonAt(i, &entry))
            return e;
        auto* item = new (std::nothrow) DListItem();
        if (!item) {
            entry->Release();
            return toolbarErrMemoryError;
        }
        QelError e = item->Initialize(canvas, listenerMap, entry, (style & kButtonStyleListText) != 0,
                                      itemWidthLimit, limitRect.height, imageColumn);
        // The item has been set up with the entry, and the manager still holds its own reference,
        // so the one from GetButtonAt can go.
        entry->Release();
        if (e) {
            delete item;
            return e;
        }
        item->GetOwner()->AddFlags(kButtonStyleInOpenList);
        if (listFont)
            e = item->SetTextStyle(&listFont->description);
        item->SetColors(&itemBackground, &itemText);
        if (!e)
            e = listItems.PushBack(reinterpret_cast<uintptr_t>(item));
        if (e) {
            delete item;
            return e;
        }
        // From here on the item belongs to listItems and is freed by ClearListItems, so an error
        // must not delete it as the branches above do.
        if (QelError f = item->Measure(itemWidthLimit, limitRect.height))
            return f;
        CanvasRect measured{0, 0, 0, 0};
        item->GetRect(&measured);
        // The tallest item sets the height of all rows, and the widest sets the list's width.
        itemHeight = std::max(itemHeight, measured.height);
        listWidth = std::max(listWidth, measured.width);
    }
    int32_t listHeight = 0;
    // The product is taken in 64 bits so that many entries can't overflow it. Five rows of 18 need
    // 5 * 18 + 2 = 92, so under a limit of 120 all are shown without scrolling.
    if (int64_t(count) * itemHeight + 2 < limitRect.height) {
        scrolling = 0;
        firstShown = 0;
        endShown = count;
        upArea = downArea = {0, 0, 0, 0};
        upPressed = downPressed = 0;
        listHeight = int32_t(count) * itemHeight + 2;
    } else {
        scrolling = 1;
        firstShown = 0;
        // The frame and both arrow strips are paid for first. With 10 rows of 18 and a limit of
        // 120 the height starts at 22 and grows to 112 with five rows; a sixth would make 130.
        listHeight = 2 + 2 * kScrollAreaHeight;
        endShown = 0;
        while (endShown < count && listHeight + itemHeight < limitRect.height) {
            listHeight += itemHeight;
            ++endShown;
        }
        if (endShown == 0)
            return toolbarErrItemDoesNotFitOnScreen;
        // The list opens with the selected entry in view: with five rows shown, selecting index 7
        // moves the range from 0-5 to 3-8.
        const uint32_t selected = SelectedEntryIndex();
        if (selected != kToolbarNone)
            if (QelError e = ScrollIntoView(selected))
                return e;
    }
    *sizeOut = {0, 0, listWidth + 2, listHeight};
    return kQelOk;
}

QelError DListButton::ScrollIntoView(uint32_t index) {
    // Refuses an index at the count too: the shown range would be moved past the items for ever.
    if (index >= listItems.count)
        return generalErrIndexOutOfRange;
    // Both ends move together, so the number of rows on screen stays the same. The range moves
    // just far enough to put the item in the first or last row; drawing is left to the caller.
    while (index < firstShown && firstShown > 0) {
        --firstShown;
        --endShown;
    }
    while (index >= endShown && endShown < listItems.count) {
        ++firstShown;
        ++endShown;
    }
    return kQelOk;
}

QelError DListButton::DrawList(bool redrawOnly) {
    if (!itemManager || !canvasUtility || !ToolbarRectHasArea(listRect) || !canvas)
        return toolbarErrInvalidParam;
    if (!redrawOnly) {
        // The screen is saved only at the opening. On a redraw the canvas already holds the list,
        // and saving it would lose what lies underneath.
        if (savedBackground) {
            savedBackground->Release();
            savedBackground = nullptr;
        }
        if (QelError e = canvasUtility->CreateCanvas(listRect.width, listRect.height, &savedBackground))
            return e;
        if (!savedBackground)
            return toolbarErrMemoryError;
        const CanvasPoint origin{0, 0};
        if (QelError e = savedBackground->CopyFromCanvas(canvas, &listRect, &origin))
            return e;
    }
    const uint32_t count = listItems.count;
    if (count == 0)
        return toolbarErrPopListEmpty;
    if (QelError e = PostDrawRect(listRect.x, listRect.y, listRect.width, listRect.height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    // After PushState errors are collected instead of returned, so that every path reaches the
    // matching PopState.
    QelError e = kQelOk;
    if (!redrawOnly) {
        e = canvas->SetForeColor(&kToolbarWhite);
        if (!e)
            e = canvas->FillRect(&listRect, 0);
        if (!e)
            e = canvas->SetForeColor(&kToolbarBlack);
        if (!e)
            e = canvas->FrameRect(&listRect, 0);
    }
    CanvasPoint row{listRect.x + 1, listRect.y + 1};
    if (!e && scrolling) {
        // The strip keeps its height when its arrow is cleared, so the rows don't jump at either
        // end of the list.
        e = firstShown > 0 ? DrawScrollArrow(&row, false) : ClearScrollArrow(false);
        row.y += kScrollAreaHeight;
    }
    for (uint32_t i = 0; i < count && !e; ++i) {
        DListItem* item = ItemAt(i);
        IButton* entry = item->GetOwner();
        // Rows out of view are detached without erasing, so they no longer count as placed and
        // leave the pen alone.
        if (!Shown(i)) {
            e = entry->Detach(false);
            continue;
        }
        (void)item->SetHighlight(!hideSelection && entry->GetId() == selectedId ? 1 : 0);
        e = item->Draw(&row, listRect.width - 2, itemHeight, nullptr);
        // Pop-ups of the entry are placed against the full width of the list instead of the
        // narrower row.
        const CanvasRect anchor{listRect.x, listRect.y, listRect.width, itemHeight};
        if (!e)
            e = entry->SetPopupAnchorRect(&anchor);
        // Hands down the side this list took, so that a list opened by the entry tries that side
        // first.
        if (style & kButtonStyleListOnLeft)
            entry->AddFlags(kButtonStyleListOnLeft);
        else
            entry->RemoveFlags(kButtonStyleListOnLeft);
        row.y += itemHeight;
    }
    if (!e && scrolling)
        e = endShown < count ? DrawScrollArrow(&row, true) : ClearScrollArrow(true);
    // Runs after a failed drawing step too, but the earlier error is the one reported.
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    if (QelError f = PostDrawComplete())
        return f;
    // Set only after the whole drawing has worked; a failed first drawing is undone by
    // AbandonOpening.
    open = 1;
    return kQelOk;
}

QelError DListButton::CloseList() {
    (void)StopScrollTimer();
    if (!open)
        return kQelOk;
    if (!canvas || !ToolbarRectHasArea(listRect))
        return toolbarErrInvalidParam;
    // The toolbar lets go of its reference while hearing of the closing.
    AddRef();
    if (highlightedItem) {
        (void)highlightedItem->SetHighlight(0);
        highlightedItem = nullptr;
    }
    // Drops the row the keypad had moved to and goes back to the selected entry.
    selectedIndex = SelectedEntryIndex();
    // From here the first error is remembered and the remaining steps still run, so that a failed
    // step can't leave the list half open.
    QelError e = PostDrawRect(listRect.x, listRect.y, listRect.width, listRect.height);
    for (LinkedListNode* node = listItems.head; node; node = node->next) {
        IButton* entry = reinterpret_cast<DListItem*>(node->value)->GetOwner();
        // No erasing is needed, as the saved screen is copied over the rows next.
        if (QelError f = entry->Detach(false); f && !e)
            e = f;
        entry->RemoveFlags(kButtonStyleInOpenList);
    }
    if (savedBackground) {
        const CanvasRect source{0, 0, listRect.width, listRect.height};
        const CanvasPoint at{listRect.x, listRect.y};
        if (QelError f = canvas->CopyFromCanvas(savedBackground, &source, &at); f && !e)
            e = f;
        savedBackground->Release();
        savedBackground = nullptr;
    }
    if (QelError f = PostDrawComplete(); f && !e)
        e = f;
    // Cleared before the notice, so a listener that calls CloseList again gets an early return.
    open = 0;
    if (QelError f = PostListClosed(); f && !e)
        e = f;
    ClearListItems();
    upArea = downArea = {0, 0, 0, 0};
    upPressed = downPressed = 0;
    penInList = 0;
    Release();
    return e;
}

// ---- scroll areas -------------------------------------------------------------------------------

QelError DListButton::DrawScrollArrow(const CanvasPoint* origin, bool down) {
    if (!origin || !canvas)
        return toolbarErrInvalidParam;
    CanvasRect& area = down ? downArea : upArea;
    // The drawn area is also the one the pen is tested against, and having one is what
    // HasScrollArea reports.
    area = {origin->x, origin->y, listRect.width - 2, kScrollAreaHeight};
    const bool pressed = (down ? downPressed : upPressed) != 0;
    if (QelError e = PostDrawRect(area.x, area.y, area.width, area.height))
        return e;
    if (QelError e = canvas->PushState())
        return e;
    QelError e = canvas->SetForeColor(pressed ? &kToolbarBlack : &kToolbarWhite);
    if (!e)
        e = canvas->FillRect(&area, 0);
    if (!e)
        e = canvas->SetForeColor(pressed ? &kToolbarWhite : &kToolbarBlack);
    // Centres a triangle 12 wide in the strip: a list 114 wide has a strip of 112, and (114 - 14)
    // / 2 = 50 leaves 50 pixels on each side.
    const int32_t left = origin->x + (listRect.width - 14) / 2, top = origin->y;
    const CanvasPoint upward[3] = {{left, top + 7}, {left + 12, top + 7}, {left + 6, top + 1}};
    const CanvasPoint downward[3] = {{left, top + 2}, {left + 12, top + 2}, {left + 6, top + 8}};
    if (!e)
        e = canvas->FillPolygon(3, down ? downward : upward);
    const QelError pop = canvas->PopState();
    if (e)
        return e;
    if (pop)
        return pop;
    return PostDrawComplete();
}

QelError DListButton::ClearScrollArrow(bool down) {
    const uint32_t direction = down ? kScrollDown : kScrollUp;
    // With nothing left to scroll in this direction its repeating timer ends here. A timer running
    // the other way is left alone.
    if (scrollTimer != kToolbarNone && scrollDirection == direction)
        if (QelError e = StopScrollTimer())
            return e;
    CanvasRect& area = down ? downArea : upArea;
    QelError e = kQelOk;
    if (ToolbarRectHasArea(area) && canvas) {
        e = PostDrawRect(area.x, area.y, area.width, area.height);
        if (!e)
            e = canvas->PushState();
        // PopState belongs only to a PushState that worked, hence the nested block.
        if (!e) {
            e = canvas->SetForeColor(&kToolbarWhite);
            if (!e)
                e = canvas->FillRect(&area, 0);
            if (QelError pop = canvas->PopState(); pop && !e)
                e = pop;
        }
        if (!e)
            e = PostDrawComplete();
    }
    // The empty area makes HasScrollArea false, so the pen can't press the strip until an arrow is
    // drawn there again.
    area = {0, 0, 0, 0};
    (down ? downPressed : upPressed) = 0;
    return e;
}

bool DListButton::HasScrollArea(bool down) {
    return ToolbarRectHasArea(down ? downArea : upArea);
}

QelError DListButton::SetScrollPressed(bool down, bool pressed) {
    (down ? downPressed : upPressed) = pressed ? 1 : 0;
    const CanvasRect& area = down ? downArea : upArea;
    // The corner is copied out because DrawScrollArrow writes to the same area while it still
    // reads its origin.
    const CanvasPoint origin{area.x, area.y};
    return DrawScrollArrow(&origin, down);
}

QelError DListButton::StartScrollTimer(uint32_t direction, bool onlyWhenIdle) {
    // The pen handlers pass true, so moving the pen on an arrow doesn't add steps while a timer
    // runs. OnTimer passes false, because scrollTimer still holds the timer that has just fired.
    if (onlyWhenIdle && scrollTimer != kToolbarNone)
        return kQelOk;
    scrollDirection = direction;
    // The timer must start before DrawList: when this step reaches the end of the list,
    // ClearScrollArrow finds the new timer and stops it. The first row moves at once, the next
    // after the delay.
    if (timerManager)
        if (QelError e = timerManager->StartTimer(kScrollDelayMs, this, 0, &scrollTimer))
            return e;
    if (direction == kScrollUp) {
        if (firstShown > 0) {
            --firstShown;
            --endShown;
        }
    } else if (endShown < listItems.count) {
        ++firstShown;
        ++endShown;
    }
    return DrawList(true);
}

QelError DListButton::StopScrollTimer() {
    if (scrollTimer == kToolbarNone)
        return kQelOk;
    QelError e = kQelOk;
    if (timerManager)
        e = timerManager->StopTimer(scrollTimer);
    // Forgotten even if stopping fails, so a late tick no longer matches and scrolls nothing.
    scrollTimer = kToolbarNone;
    return e;
}

void DListButton::OnTimer(uint32_t timerId, uintptr_t userValue) {
    // The tool-tip timer arrives through the same callback, so a tick that isn't for scrolling
    // goes to the base class.
    if (scrollTimer == kToolbarNone || timerId != scrollTimer) {
        DButton::OnTimer(timerId, userValue);
        return;
    }
    // Each tick moves one row and starts the next wait. Without an arrow in that direction the
    // chain ends.
    if (HasScrollArea(scrollDirection == kScrollDown))
        (void)StartScrollTimer(scrollDirection, false);
    else
        scrollTimer = kToolbarNone;
}

// ---- pen while the list is open -----------------------------------------------------------------

QelError DListButton::OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                uint8_t* handled) {
    if (!open)
        return DButton::OnPenDown(penButton, value, point, handled);
    penInList = 0;
    // A press outside only closes the list. handled stays as it was, so the caller can still use
    // the press for something else.
    if (!point || !ToolbarRectContains(listRect, *point))
        return CloseList();
    if (handled)
        *handled = 1;
    // Remembers that the stroke began inside, so later moves and the lift are reported as handled
    // even outside the list.
    penInList = 1;
    if (HasScrollArea(false) && ToolbarRectContains(upArea, *point))
        if (QelError e = SetScrollPressed(false, true))
            return e;
    if (HasScrollArea(true) && ToolbarRectContains(downArea, *point))
        if (QelError e = SetScrollPressed(true, true))
            return e;
    // open and the item count are tested again on each pass, because an entry's handler may close
    // the list and destroy the items.
    for (uint32_t i = firstShown; open && i < endShown && i < listItems.count; ++i) {
        DListItem* item = ItemAt(i);
        uint8_t taken = 0;
        if (QelError e = item->OnPenDown(penButton, value, point, &taken))
            return e;
        // Pressing another entry takes the mark off the selected one, so the two don't look chosen
        // together.
        if (taken && item->GetOwner()->GetId() != selectedId)
            if (QelError e = SetSelectedHighlight(false))
                return e;
    }
    // Scrolling waits until the rows have seen the press, since DrawList gives them new places.
    if (upPressed)
        return StartScrollTimer(kScrollUp, true);
    if (downPressed)
        return StartScrollTimer(kScrollDown, true);
    return kQelOk;
}

QelError DListButton::OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                uint8_t* handled) {
    if (!open)
        return DButton::OnPenMove(penButton, value, point, handled);
    if (!point)
        return toolbarErrInvalidParam;
    if (penInList && handled)
        *handled = 1;
    // Sliding onto an arrow presses it and sliding off releases it, wherever the stroke began.
    for (bool down : {false, true}) {
        if (!HasScrollArea(down))
            continue;
        const bool inside = ToolbarRectContains(down ? downArea : upArea, *point);
        const bool pressed = (down ? downPressed : upPressed) != 0;
        if (inside && !pressed) {
            if (QelError e = SetScrollPressed(down, true))
                return e;
        } else if (!inside && pressed) {
            // The timer stops before the arrow is redrawn, so that leaving the strip ends the
            // scrolling at once.
            if (scrollTimer != kToolbarNone && scrollDirection == (down ? kScrollDown : kScrollUp))
                if (QelError e = StopScrollTimer())
                    return e;
            if (QelError e = SetScrollPressed(down, false))
                return e;
        }
    }
    // The rows get null for handled because penInList has already decided the answer.
    for (uint32_t i = firstShown; open && i < endShown && i < listItems.count; ++i)
        if (QelError e = ItemAt(i)->OnPenMove(penButton, value, point, nullptr))
            return e;
    // The arrow may have been pressed just now by sliding onto it, which needs its own start of
    // the timer.
    if (open && scrollTimer == kToolbarNone) {
        if (upPressed)
            return StartScrollTimer(kScrollUp, true);
        if (downPressed)
            return StartScrollTimer(kScrollDown, true);
    }
    return kQelOk;
}

QelError DListButton::OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                              uint8_t* handled) {
    if (!open)
        return DButton::OnPenUp(penButton, value, point, handled);
    if (!point)
        return toolbarErrInvalidParam;
    if (penInList && handled)
        *handled = 1;
    // Scrolling ends before the rows hear of the lift, because a click there may close the list.
    if (QelError e = StopScrollTimer())
        return e;
    for (uint32_t i = firstShown; open && i < endShown && i < listItems.count; ++i)
        if (QelError e = ItemAt(i)->OnPenUp(penButton, value, point, nullptr))
            return e;
    // A lift inside the list releases a pressed arrow. A lift outside chooses nothing, so the
    // selected entry gets back the mark that OnPenDown may have removed.
    if (open) {
        if (ToolbarRectContains(listRect, *point)) {
            for (bool down : {false, true})
                if ((down ? downPressed : upPressed) && HasScrollArea(down))
                    if (QelError e = SetScrollPressed(down, false))
                        return e;
        } else if (QelError e = SetSelectedHighlight(true)) {
            return e;
        }
    }
    penInList = 0;
    return kQelOk;
}

QelError DListButton::OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                uint8_t* handled) {
    if (!open)
        return DButton::OnPenHold(penButton, value, point, handled);
    if (!point)
        return toolbarErrInvalidParam;
    // Only rows in view hear of the hold. handled is left untouched while the list is open, unlike
    // in the other pen handlers.
    for (uint32_t i = firstShown; open && i < endShown && i < listItems.count; ++i)
        if (QelError e = ItemAt(i)->OnPenHold(penButton, value, point, nullptr))
            return e;
    return kQelOk;
}
