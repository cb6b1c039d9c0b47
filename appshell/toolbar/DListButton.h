// DListButton: a toolbar button that opens a drop-down list instead of posting a click. The entries
// are ordinary buttons held by its item manager; while the list is open each is shown by a DListItem,
// which passes the pen to the entry button, so a chosen entry posts its own click. The screen under
// the list is kept in an offscreen canvas and copied back when the list closes.
#pragma once

#include "appshell/toolbar/DButton.h"
#include "foundation/containers/LinkedList.h"

class DButtonListMgr;
class DListItem;

class DListButton : public DButton {
public:
    DListButton();

    [[nodiscard]] QelError SetLimitRect(const CanvasRect* rect) override;
    void SetNotificationKey(uint32_t key) override;
    [[nodiscard]] QelError OnKeyEvent(uint32_t key, uint8_t* handled) override;
    [[nodiscard]] QelError SetFocus() override;
    [[nodiscard]] QelError KillFocus() override;
    [[nodiscard]] QelError OnPenDown(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError OnPenUp(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                   uint8_t* handled) override;
    [[nodiscard]] QelError OnPenMove(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError OnPenHold(uint32_t penButton, uint32_t value, const CanvasPoint* point,
                                     uint8_t* handled) override;
    [[nodiscard]] QelError SetSharedResource(ToolTipSettings* settings) override;

protected:
    ~DListButton() override;

public:
    // A list button's click opens its list.
    [[nodiscard]] QelError PostClick() override { return OpenList(); }
    void OnTimer(uint32_t timerId, uintptr_t userValue) override;

    [[nodiscard]] QelError Initialize(int32_t id, ListenerMap* map, ICanvasUtility* utility, ICanvas* canvas,
                                      uint32_t normal, uint32_t selected, uint32_t disabled,
                                      ITimerManager* timers, const VString* text, const CanvasRect* limit,
                                      uint32_t styleBits);
    using DButton::Initialize;

    [[nodiscard]] QelError OpenList();
    [[nodiscard]] virtual QelError SetListTextStyle(const FontDescription* font);
    virtual void SetListColors(const CanvasColor* background, const CanvasColor* text);
    // Selects the entry with the identifier (none clears the selection); with takeImages the list
    // button shows that entry's images.
    [[nodiscard]] virtual QelError SelectItem(int32_t id, bool takeImages);
    [[nodiscard]] virtual QelError GetSelectedId(int32_t* idOut);
    // Borrowed.
    [[nodiscard]] virtual QelError GetItemManager(DButtonListMgr** managerOut);
    [[nodiscard]] virtual QelError HighlightItem(uint32_t index);
    [[nodiscard]] virtual QelError HighlightPrevious();
    [[nodiscard]] virtual QelError HighlightNext();
    [[nodiscard]] virtual QelError ChooseHighlighted();
    [[nodiscard]] virtual QelError OnListKey(uint32_t key, uint8_t* handled);
    [[nodiscard]] virtual QelError CloseList();
    [[nodiscard]] virtual QelError PostListOpened();
    virtual void ClearListItems();
    [[nodiscard]] virtual QelError BuildList(CanvasRect* sizeOut);
    [[nodiscard]] virtual QelError ScrollIntoView(uint32_t index);
    [[nodiscard]] virtual QelError DrawList(bool redrawOnly);
    [[nodiscard]] virtual QelError PostListClosed();
    [[nodiscard]] virtual QelError SetSelectedHighlight(bool on);
    [[nodiscard]] virtual QelError DrawScrollArrow(const CanvasPoint* origin, bool down);
    [[nodiscard]] virtual QelError ClearScrollArrow(bool down);
    virtual bool HasScrollArea(bool down);
    [[nodiscard]] virtual QelError StartScrollTimer(uint32_t direction, bool onlyWhenIdle);
    [[nodiscard]] virtual QelError StopScrollTimer();

    bool IsOpen() const { return open != 0; }

    // Fields added, in the record's order.
    DButtonListMgr* itemManager = nullptr;
    int32_t selectedId = kToolbarNoneId;
    uint32_t selectedIndex = 0;
    LinkedList listItems; // DListItem*, owned
    CanvasColor itemBackground = kToolbarWhite;
    CanvasColor itemText = kToolbarBlack;
    uint32_t firstShown = 0, endShown = 0;
    CanvasRect listRect{0, 0, 0, 0};
    int32_t itemHeight = 0;
    uint8_t open = 0;
    uint8_t penInList = 0;
    ToolbarFont* listFont = nullptr;
    uint8_t scrolling = 0;
    CanvasRect upArea{0, 0, 0, 0}, downArea{0, 0, 0, 0};
    uint32_t upPressed = 0, downPressed = 0;
    uint32_t scrollTimer = kToolbarNone;
    uint32_t scrollDirection = 0; // 0 up, 1 down
    ICanvas* savedBackground = nullptr;
    DListItem* highlightedItem = nullptr;

private:
    DListItem* ItemAt(uint32_t index);
    bool Shown(uint32_t index) const { return index >= firstShown && index < endShown; }
    // The index of the selected entry in the item manager, or none.
    uint32_t SelectedEntryIndex();
    // Undoes an opening that failed after the toolbar was told the list opened.
    void AbandonOpening();
    [[nodiscard]] QelError PostListNotice(uint32_t type, uint32_t key);
    // Presses or releases a scroll area and redraws it.
    [[nodiscard]] QelError SetScrollPressed(bool down, bool pressed);
    bool hideSelection = false; // while HighlightItem redraws a scrolled list
};
