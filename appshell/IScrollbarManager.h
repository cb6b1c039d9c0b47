// The scroll bars a document view shows, as the main view provides them: the view asks for bars at
// places, moves them and sets their thumbs; the program owns the controls. Positions travel on a
// 0 to 1000 scale; handles start at 1.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

enum : uint32_t { kScrollbarHorizontal = 1, kScrollbarVertical = 2 };

class IScrollbarManager {
public:
    [[nodiscard]] virtual QelError GetScrollbarWidth(int32_t* widthOut) = 0;
    [[nodiscard]] virtual QelError CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* handleOut) = 0;
    [[nodiscard]] virtual QelError DestroyScrollbar(uint32_t handle) = 0;
    [[nodiscard]] virtual QelError GetScrollbarRect(uint32_t handle, CanvasRect* rectOut) = 0;
    [[nodiscard]] virtual QelError SetScrollbarRect(uint32_t handle, const CanvasRect* rect) = 0;
    // The control's range is 0 to 999 and its page the page value (at most 998).
    [[nodiscard]] virtual QelError SetScrollbarPosition(uint32_t handle, int32_t position, int32_t page) = 0;
    [[nodiscard]] virtual QelError RedrawScrollbar(uint32_t handle) = 0;
    virtual int32_t GetMinimumScrollbarHeight() = 0;
    [[nodiscard]] virtual QelError AdjustScrollbarRect(CanvasRect* rect) = 0;
    virtual int32_t GetScrollPageValue() = 0;
    virtual ~IScrollbarManager() = default;
};
