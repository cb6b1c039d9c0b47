// The windows of the word view: every rectangle of it (a pane, a list of panes, the view itself) shares
// this base, which fixes the order of their operations and holds what all of them need: the rectangle, the
// story shown, the shared environment, the scroll-bar provider and the parent.
#pragma once

#include "appshell/IScrollbarManager.h"
#include "foundation/ErrorCodes.h"
#include "word/layout/blocks/DViewBlock.h"

#include <cstdint>

namespace scribon {

// Story types of the windows.
enum : uint32_t {
    kStoryMain = 0,
    kStoryFootnotes = 1,
    kStoryHeaders = 2,
    kStoryComments = 3,
    kStoryEndnotes = 4,
    kStoryTextBoxes = 5,
    kStoryHeaderTextBoxes = 6,
    kStoryNoSelection = 7,
};

enum : uint32_t { kWindowKindPane = 1, kWindowKindList = 2 };

// Scroll directions of Scroll and PageScroll.
enum : uint32_t { kScrollUp = 0, kScrollDown = 1, kScrollLeft = 2, kScrollRight = 3 };

// A handle that names no scroll bar: the active pane.
constexpr uint32_t kNoScrollbar = 0x7fff7fff;

// What a window is given to lay itself out: its rectangle and, for a pane, where its text starts.
struct WindowLayout {
    CanvasRect rect{};
    int32_t scrollValue = 0;              // content x
    uint32_t topPosition = kQelUnknown;   // kQelUnknown: the start of the pane's range
    int32_t topOffset = 0;
};

class DWindowBase : public IParentWindow {
public:
    DWindowBase() = default;
    DWindowBase(const DWindowBase&) = delete;
    DWindowBase& operator=(const DWindowBase&) = delete;

    bool IsActiveChild(IParentWindow* child, uint32_t extra) override;
    ~DWindowBase() override;
    [[nodiscard]] virtual QelError Init(uint32_t story, ViewEnvironment* env, IScrollbarManager* bars,
                                        IParentWindow* parentWindow);
    [[nodiscard]] virtual QelError GetPaneRange(uint32_t* startOut, uint32_t* endOut) = 0;
    [[nodiscard]] virtual QelError GetRect(CanvasRect* rectOut);
    virtual void ReservedSlot5() {}
    [[nodiscard]] virtual QelError Layout(const WindowLayout* layout, const CanvasPoint* origin) = 0;
    // Only a rectangle with a positive width and height is taken; the answer is 0 either way. A list
    // also takes the origin.
    [[nodiscard]] virtual QelError SetRect(const CanvasRect* newRect, const CanvasPoint* origin = nullptr);
    [[nodiscard]] virtual QelError Scroll(uint32_t direction, int32_t amount, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError PageScroll(uint32_t direction, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError ThumbTrack(uint32_t scrollbar, int32_t position) = 0;
    virtual bool OwnsScrollbar(uint32_t handle) = 0;
    [[nodiscard]] virtual QelError Paint(const CanvasRect* area) = 0;
    [[nodiscard]] virtual QelError Reformat() = 0;
    [[nodiscard]] virtual QelError InvalidateRange(uint32_t story, uint32_t from, uint32_t to, uint32_t reason) = 0;
    [[nodiscard]] virtual QelError PlaceCaret(uint32_t story, uint32_t position, uint32_t reason) = 0;
    [[nodiscard]] virtual QelError ShrinkEdge(uint32_t edge, int32_t amount) = 0;
    [[nodiscard]] virtual QelError GrowEdge(uint32_t edge, int32_t amount) = 0;
    [[nodiscard]] virtual QelError MoveVertically(uint32_t down, int32_t amount) = 0;
    [[nodiscard]] virtual QelError RemoveHorizontalScrollbar() = 0;
    [[nodiscard]] virtual QelError OnPenDown(uint32_t captured, uint32_t taps, uint32_t keyFlags,
                                             const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] virtual QelError OnPenUp(uint32_t captured, uint32_t taps, uint32_t keyFlags,
                                           const CanvasPoint* point, uint8_t* handledOut);
    [[nodiscard]] virtual QelError OnPenMove(uint32_t captured, uint32_t taps, uint32_t keyFlags,
                                             const CanvasPoint* point, uint8_t* handledOut) = 0;
    virtual void ReservedSlot24() {}
    [[nodiscard]] virtual QelError GetTitleDragOffset(const CanvasPoint* point, int32_t* offsetOut) = 0;
    [[nodiscard]] virtual QelError GetMinimumHeight(int32_t* heightOut) = 0;
    [[nodiscard]] virtual QelError RedrawTitleStrip() = 0;
    [[nodiscard]] virtual QelError DrawDragOutline(int32_t offset, CanvasRect* rectOut) = 0;
    virtual void ReservedSlot29() {}
    [[nodiscard]] virtual QelError ContainsPoint(const CanvasPoint* point, uint8_t* insideOut);
    [[nodiscard]] virtual QelError MoveCaret(uint32_t direction, uint32_t flags) = 0;
    [[nodiscard]] virtual QelError ActivateSelection(uint8_t* doneOut) = 0;
    [[nodiscard]] virtual QelError RevealSelection(const RevealRequest* modes) = 0;
    [[nodiscard]] virtual QelError HasHorizontalScrollbar(uint8_t* hasOut) = 0;
    [[nodiscard]] virtual QelError EndUpdate(uint32_t) { return kQelOk; }
    virtual void ReservedSlot36() {}
    virtual void ReservedSlot37() {}
    [[nodiscard]] virtual QelError SelectAll() = 0;
    [[nodiscard]] virtual QelError UpdateVerticalScrollbar() { return kQelOk; }

    // Destroys the window, and frees it when bit 0 is set (windows are made with new).
    void DeletingDestructor(uint32_t flags);

    bool IsPane() const { return kind == kWindowKindPane; }
    DCanvasManager* Canvas() const { return environment ? environment->canvasManager : nullptr; }
    int32_t Bottom() const { return rect.y + rect.height; }

    CanvasRect rect{};
    uint32_t storyType = 0;
    ViewEnvironment* environment = nullptr;
    IScrollbarManager* scrollbars = nullptr;
    IParentWindow* parent = nullptr;
    uint32_t kind = 0;
    uint8_t penInside = 0;
};

// A point lies in a rectangle when left <= x < left + width and top <= y < top + height.
bool WindowRectContains(const CanvasRect& r, const CanvasPoint& p);
// The common part of two rectangles; false when it is empty.
bool WindowRectIntersect(const CanvasRect& a, const CanvasRect& b, CanvasRect* out);

}  // namespace scribon
