// The progress bar and its manager.
#include "pdfviewer/FoxitProgress.h"

#include "wince/Gdi.h"
#include "wince/Window.h"

// Draws the progress bar and turns raw counts into its percentage. DFoxitProgressManager clamps
// each count, drops values that do not rise within a run, and passes the rest to its view. The
// view asks FoxitProgressParts for the coloured rectangles and fills them in list order, so later
// parts cover earlier ones. Update and End do nothing until Begin has started a run.
std::vector<FoxitProgressPart> FoxitProgressParts(int32_t width, int32_t height, uint32_t p) {
    int32_t L = width / 2 - 75, T = height / 2 - 8;
    int32_t f = int32_t(p * 1.5);
    if (f >= 149) f = 148;
    int32_t g = int32_t(p * 1.5 - 2);
    if (g >= 147) g = 146;
    int32_t r = int32_t(150 - p * 1.5 - 2);
    // Keeps the white part off the right border at L + 149. At 40 %, g is 58 and r 88, which would
    // end at L + 150, so r becomes 87.
    if (L + 3 + g + 1 + r >= L + 150) r -= 1;
    const COLORREF black = RGB(0, 0, 0), light = RGB(119, 170, 255), blue = RGB(0, 0, 180), dark = RGB(0, 0, 90);
    std::vector<FoxitProgressPart> parts = {
        {{L, T, L + 1, T + 12}, black},
        {{L + 149, T, L + 150, T + 12}, black},
        {{L, T, L + 150, T + 1}, black},
        {{L, T + 11, L + 150, T + 12}, black},
        {{L + 1, T + 1, L + 1 + f, T + 3}, light},
        {{L + 1, T + 1, L + 3, T + 9}, light},
        {{L + 3, T + 3, L + 3 + g, T + 9}, blue},
        {{L + 1, T + 9, L + 1 + f, T + 11}, dark},
    };
    if (p < 99) parts.push_back({{L + 3 + g + 1, T + 1, L + 3 + g + 1 + r, T + 11}, RGB(255, 255, 255)});
    return parts;
}

QelError DFoxitProgressViewWin::DrawProgress(const QelRect& rect, uint32_t percent) {
    HWND window = windowRef ? *windowRef : nullptr;
    HDC dc = GetDC(window);
    if (!dc) return kQelOk;
    for (const FoxitProgressPart& part : FoxitProgressParts(rect.width, rect.height, percent)) {
        // Low percentages give empty or reversed parts: at 0 %, g is -2 and the blue part ends
        // left of its start.
        if (part.rect.right <= part.rect.left || part.rect.bottom <= part.rect.top) continue;
        HBRUSH brush = CreateSolidBrush(part.color);
        if (!brush) continue;
        FillRect(dc, &part.rect, brush);
        DeleteObject(brush);
    }
    ReleaseDC(window, dc);
    return kQelOk;
}

QelError DFoxitProgressManager::Init(DFoxitProgressViewWin* newView, const QelRect& rect) {
    // Passing the current view again must not delete it.
    if (view != newView) delete view;
    view = newView;
    area = rect;
    return kQelOk;
}

QelError DFoxitProgressManager::Begin(uint32_t newTotal) {
    if (active) return kQelOk;
    largest = 0;
    active = 1;
    total = newTotal;
    // The first drawing: 0 %, which is not above largest, so it is forced here.
    return view ? view->DrawProgress(area, 0) : kQelOk;
}

QelError DFoxitProgressManager::Update(uint32_t done, bool clampTo99) {
    if (!active) return kQelOk;
    // The product needs 64 bits: 50,000,000 * 100 no longer fits in 32.
    uint32_t percent = total == 0 ? 100 : uint32_t((uint64_t(done < total ? done : total) * 100) / total);
    if (clampTo99 && percent > 99) percent = 99;
    if (percent <= largest) return kQelOk;
    largest = percent;
    return view ? view->DrawProgress(area, percent) : kQelOk;
}

QelError DFoxitProgressManager::End() {
    if (!active) return kQelOk;
    // Must run before the reset below, since Update ignores an inactive run and needs the real
    // total to reach 100 %.
    QelError err = Update(total, false);
    total = kFoxitProgressIdle;
    active = 0;
    largest = 0;
    return err;
}
