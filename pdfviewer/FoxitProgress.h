// The progress display: a 150 x 12 pixel bar drawn straight into the window over the page view while
// a page is parsed (0-40 %) and rendered (40-100 %). The manager's percentage only grows within a run.
#pragma once

#include "pdfviewer/FoxitManagers.h"

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kFoxitProgressIdle = 0x7ffe7ffe;

// One filled rectangle of the bar (left, top, right, bottom) and its colour.
struct FoxitProgressPart {
    RECT rect;
    COLORREF color;
};
// The bar's rectangles for a view of width x height at percent, in drawing order.
std::vector<FoxitProgressPart> FoxitProgressParts(int32_t width, int32_t height, uint32_t percent);

class DFoxitProgressViewWin {
public:
    DFoxitProgressViewWin() = default;
    virtual ~DFoxitProgressViewWin() = default;
    void Init(HWND* window, const QelRect& rect) {
        windowRef = window;
        area = rect;
    }
    [[nodiscard]] virtual QelError DrawProgress(const QelRect& rect, uint32_t percent);

    HWND* windowRef = nullptr;
    QelRect area{};
};

class DFoxitProgressManager : public IFoxitProgressManager {
public:
    DFoxitProgressManager() = default;
    ~DFoxitProgressManager() override { delete view; }
    DFoxitProgressManager(const DFoxitProgressManager&) = delete;
    DFoxitProgressManager& operator=(const DFoxitProgressManager&) = delete;

    // Takes ownership of the view.
    [[nodiscard]] QelError Init(DFoxitProgressViewWin* newView, const QelRect& rect);
    [[nodiscard]] QelError Begin(uint32_t total) override;
    [[nodiscard]] QelError Update(uint32_t done, bool clampTo99) override;
    [[nodiscard]] QelError End() override;

    DFoxitProgressViewWin* view = nullptr;
    uint8_t active = 0;
    uint32_t total = kFoxitProgressIdle;
    uint32_t largest = 0;
    QelRect area{};
};
