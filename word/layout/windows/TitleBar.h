// The bar across the top of a sub-story pane: it names what the pane shows, carries a close box at its
// right end and is the handle by which the divider between two panes is dragged. Title bars are never
// zoomed: every operation that measures or draws switches the canvas manager's font scaling off.
#pragma once

#include "word/layout/windows/DWindowBase.h"

namespace scribon {

class DCanvasManager;
class DResourceManager;

// Title string ids of the pane list.
enum : uint32_t { kTitleNone = 0, kTitleTextBoxes = 1, kTitleFootnotes = 3, kTitleEndnotes = 4, kTitleComments = 5 };

struct TitleBar {
    CanvasRect bar{};
    CanvasRect button{}; // the close box; its size is that of bitmap 1
    uint32_t titleId = 0; // 0: a plain bar without text and close box
    DCanvasManager* canvas = nullptr;
    DResourceManager* resources = nullptr;
    int32_t downY = 0;
    uint8_t penOnBar = 0;
    uint8_t penOnButton = 0;
    uint8_t buttonPressed = 0;
};

void TitleBarInit(TitleBar* bar);
[[nodiscard]] QelError TitleBarSetCanvas(TitleBar* bar, DCanvasManager* canvas, DResourceManager* resources);
[[nodiscard]] QelError TitleBarSetTitle(TitleBar* bar, uint32_t titleId);
[[nodiscard]] QelError TitleBarComputeHeight(TitleBar* bar);
void TitleBarSetPlace(TitleBar* bar, const CanvasRect* from, int32_t width);
void TitleBarMoveBy(TitleBar* bar, int32_t delta);
[[nodiscard]] QelError TitleBarDraw(TitleBar* bar);
[[nodiscard]] QelError TitleBarDrawClipped(TitleBar* bar, const CanvasRect* clip);
[[nodiscard]] QelError TitleBarPenDown(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut);
[[nodiscard]] QelError TitleBarPenMove(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut);
// 0x0737090C when the pen is released on the close box it went down on.
[[nodiscard]] QelError TitleBarPenUp(TitleBar* bar, uint32_t captured, const CanvasPoint* point, uint8_t* handledOut);
void TitleBarDragOffset(const TitleBar* bar, const CanvasPoint* point, int32_t* offsetOut);
[[nodiscard]] QelError TitleBarDrawOutline(TitleBar* bar, int32_t offset, int32_t scrollbarWidth, CanvasRect* rectOut);

}  // namespace scribon
