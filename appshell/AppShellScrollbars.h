// The scroll bars a program's main view makes for its document panes, and the pen's tap counting: both main
// views (Scribon's and Vistrel's) serve the panes' IScrollbarManager over "SCROLLBAR" controls of the main
// window. A bar's number is handed to a pane and given back later, so numbers stay put: a destroyed bar
// leaves its slot empty. A new bar takes the lowest free number (Vistrel's panes are rebuilt at every slide
// change, so its list stays short) or, where numbers are never to be given again, the next one (Scribon's).
// A freed number within the list still answers, with nothing to act on.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <vector>

// A bar that would run under the toolbar's content ends 2 pixels before the overlap (a horizontal bar is made
// narrower, a vertical one shorter); a bar beside it keeps its size.
CanvasRect AppShellFitScrollbar(const CanvasRect& bar, bool horizontal, const CanvasRect& toolbarContent);

// Tap counting: within 500 ms and less than 2 pixels away in both directions the count goes 1, 2, 3, 1; a tap
// 500 ms or more after the last is 1; a quick tap farther away keeps the count.
struct AppShellTapCounter {
    uint32_t count = 0;
    DWORD time = 0;
    int32_t x = 0, y = 0;
    uint32_t Tap(DWORD now, int32_t tx, int32_t ty);
};

class AppShellScrollbarList {
public:
    explicit AppShellScrollbarList(bool reuseNumbers) : reuse(reuseNumbers) {}
    AppShellScrollbarList(const AppShellScrollbarList&) = delete;
    AppShellScrollbarList& operator=(const AppShellScrollbarList&) = delete;

    // Makes a "SCROLLBAR" child of parent at rect (fitted beside the toolbar's content when given) with the
    // range 0 to rangeMax, and gives it the lowest free number. generalErrMemoryError when no control is made.
    [[nodiscard]] QelError Create(HWND parent, HINSTANCE instance, bool horizontal, const CanvasRect& rect,
                                  const CanvasRect* toolbarContent, int32_t rangeMax, uint32_t* numberOut);
    // Destroys the bar of that number and frees its slot. Every operation taking a number answers
    // generalErrIndexOutOfRange for 0 or a number past the list.
    [[nodiscard]] QelError Destroy(uint32_t number);
    // The bar's rectangle in parent's client coordinates; left as it was for a freed number.
    [[nodiscard]] QelError GetRect(HWND parent, uint32_t number, CanvasRect* rectOut) const;
    // Moves the bar without repaint, fitted beside the toolbar's content when given; its direction is its
    // style's.
    [[nodiscard]] QelError SetRect(uint32_t number, const CanvasRect& rect, const CanvasRect* toolbarContent);
    // Range 0 to rangeMax less hidden (unless hidden is 0x7fff7fff) and the position, redrawn.
    [[nodiscard]] QelError SetPosition(uint32_t number, int32_t position, int32_t hidden, int32_t rangeMax);
    [[nodiscard]] QelError Redraw(uint32_t number);
    // The bar of a number; null for a free slot or a number out of range.
    HWND At(uint32_t number) const;
    bool InRange(uint32_t number) const { return number != 0 && number <= slots.size(); }
    // The number of a bar window; 0 when it is none of these.
    uint32_t NumberOf(HWND bar) const;
    // How many bars live.
    uint32_t Live() const;
    // Destroys every bar and frees every slot.
    void Clear();

private:
    std::vector<HWND> slots;
    bool reuse;
};
