// The page view and the search results.
#include "pdfviewer/FoxitCanvasView.h"

#include "wince/Gdi.h"
#include "wince/Text.h"
#include "wince/Window.h"

#include <cstdio>

namespace {

// The page sits 5 pixels inside its content box on each side.
constexpr int32_t kFoxitViewMargin = 5;

// Drops empty and inverted rectangles, so callers can work out strips and clipped edges without
// checking whether anything is left of them.
void FoxitViewFill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, HBRUSH brush) {
    if (right <= left || bottom <= top) return;
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, brush);
}

}  // namespace

// Offsets run from client minus content up to 0. With a client width of 240 and content of 410 the
// minimum is -170: -50 is kept, 10 becomes 0 and -200 becomes -170, the last two reported as
// clamped. Content that fits allows only 0 here; GetPagePlacement sets the positive offset that
// centres it.
int DFoxitCanvasViewWin::ScrollHorizontally(int32_t offset) {
    int32_t minimum = GetClientWidth() - contentWidth;
    int clamped;
    if (offset > 0) {
        horizontalOffset = 0;
        clamped = 1;
    } else if (offset == 0 || (minimum < 0 && minimum <= offset)) {
        horizontalOffset = offset;
        clamped = 0;
    } else {
        horizontalOffset = minimum < 1 ? minimum : 0;
        clamped = 1;
    }
    // The page position is derived from the offsets and has to be refreshed whenever they change,
    // because drawing reads pageX and pageY.
    pageX = horizontalOffset + kFoxitViewMargin;
    pageY = verticalOffset + kFoxitViewMargin;
    return clamped;
}

// The same rule as ScrollHorizontally, on the vertical axis.
int DFoxitCanvasViewWin::ScrollVertically(int32_t offset) {
    int32_t minimum = GetClientHeight() - contentHeight;
    int clamped;
    if (offset > 0) {
        verticalOffset = 0;
        clamped = 1;
    } else if (offset == 0 || (minimum < 0 && minimum <= offset)) {
        verticalOffset = offset;
        clamped = 0;
    } else {
        verticalOffset = minimum < 1 ? minimum : 0;
        clamped = 1;
    }
    pageX = horizontalOffset + kFoxitViewMargin;
    pageY = verticalOffset + kFoxitViewMargin;
    return clamped;
}

QelError DFoxitCanvasViewWin::OnScroll(uint32_t direction, uint32_t) {
    if (direction > 3) return generalErrInvalidParameter;
    bool vertical = direction < 2;
    int32_t step;
    if (scrollStepMode == kFoxitScrollStepFine) {
        step = 2;
    } else if (scrollStepMode == kFoxitScrollStepFixed) {
        step = 20;
    } else {
        int32_t extent = vertical ? GetClientHeight() : GetClientWidth();
        // Keeps a tenth of the old view visible after a page step: a height of 320 moves by 288.
        // Any mode other than fine or fixed ends up here.
        step = extent - int32_t(extent * 0.1);
    }
    int32_t client = vertical ? GetClientHeight() : GetClientWidth();
    int32_t content = vertical ? contentHeight : contentWidth;
    if (content <= client) return pdfViewErrAtEdge;
    int32_t offset = vertical ? verticalOffset : horizontalOffset;
    bool towardsStart = direction == 0 || direction == 2;
    // Judged before the move, so the step that reaches an edge still counts as a scroll. With
    // client 320, content 500 and a fixed step, -170 is clamped to -180 and returns kQelOk; the
    // next step starts at the edge and returns pdfViewErrAtEdge.
    bool atEdge = towardsStart ? offset == 0 : offset + content <= client;
    int32_t wanted = towardsStart ? offset + step : offset - step;
    int clamped = vertical ? ScrollVertically(wanted) : ScrollHorizontally(wanted);
    return clamped && atEdge ? pdfViewErrAtEdge : kQelOk;
}

QelError DFoxitCanvasViewWin::OnPenDown(uint32_t, uint32_t, uint32_t, const POINT* point, uint8_t* handled) {
    if (!viewRef || !point) return generalErrNULLPointer;
    if (!handled) return generalErrInvalidParameter;
    // A press outside the view starts no drag and leaves handled as it was, so later moves are
    // ignored too.
    if (RectContainsPoint(point->x, point->y, viewRef)) {
        dragging = true;
        lastPen = *point;
        *handled = 1;
    }
    return kQelOk;
}

QelError DFoxitCanvasViewWin::OnPenMove(uint32_t, uint32_t, uint32_t, const POINT* point, uint8_t* handled) {
    if (!viewRef || !point) return generalErrNULLPointer;
    if (!handled) return generalErrInvalidParameter;
    if (!dragging) return kQelOk;
    *handled = 1;
    // The page follows the pen: with an offset of -100, a move from x 50 to x 60 gives -90. An
    // axis on which the content fits is left alone, which keeps its centring.
    if (contentWidth > GetClientWidth()) (void)ScrollHorizontally(horizontalOffset + (point->x - lastPen.x));
    if (contentHeight > GetClientHeight()) (void)ScrollVertically(verticalOffset + (point->y - lastPen.y));
    // Updated even when the scroll was clamped, so the page moves back as soon as the pen turns
    // round at an edge.
    lastPen = *point;
    return kQelOk;
}

// Ends the drag wherever the pen is lifted, and accepts a null handled. It claims the event only
// if a drag was running.
QelError DFoxitCanvasViewWin::OnPenUp(uint32_t, uint32_t, uint32_t, const POINT*, uint8_t* handled) {
    if (dragging && handled) *handled = 1;
    dragging = false;
    lastPen = POINT{0, 0};
    return kQelOk;
}

QelError DFoxitCanvasViewWin::SetPageSize(int32_t w, int32_t h, bool resetPosition) {
    // The same part of the page stays in view when the new page still overflows both ways.
    float ratioX = contentWidth ? float(horizontalOffset) / float(contentWidth) : 0.0f;
    // Both ratios have to be taken before the content size is overwritten. An offset of -100 in
    // content 400 wide gives -0.25, which becomes -200 when the content grows to 800.
    float ratioY = contentHeight ? float(verticalOffset) / float(contentHeight) : 0.0f;
    pageWidth = w;
    pageHeight = h;
    // Set before the scroll calls below, which clamp against the new content size.
    contentWidth = w + 2 * kFoxitViewMargin;
    contentHeight = h + 2 * kFoxitViewMargin;
    if (contentWidth > GetClientWidth() && contentHeight > GetClientHeight() && !resetPosition) {
        (void)ScrollHorizontally(int32_t(float(contentWidth) * ratioX));
        (void)ScrollVertically(int32_t(float(contentHeight) * ratioY));
    } else {
        (void)ScrollHorizontally(0);
        (void)ScrollVertically(0);
    }
    return kQelOk;
}

// More than a getter: on an axis where the content is smaller than the view, it stores the
// centring offset and page position. A page 100 wide has content of 110, so in a view of 240 the
// offset is 65 and pageX is 70. A page scrolled past the start is placed at the view's edge, and
// Draw skips the hidden part in the source instead. Both out pointers must be valid.
void DFoxitCanvasViewWin::GetPagePlacement(int32_t* x, int32_t* y) {
    int32_t viewX = viewRef ? viewRef->x : 0, viewY = viewRef ? viewRef->y : 0;
    if (contentWidth < GetClientWidth()) {
        horizontalOffset = (GetClientWidth() - contentWidth) / 2;
        pageX = horizontalOffset + kFoxitViewMargin;
        *x = viewX + pageX;
    } else {
        *x = viewX + (pageX < 0 ? 0 : horizontalOffset + kFoxitViewMargin);
    }
    if (contentHeight < GetClientHeight()) {
        verticalOffset = (GetClientHeight() - contentHeight) / 2;
        pageY = verticalOffset + kFoxitViewMargin;
        *y = viewY + pageY;
    } else {
        *y = viewY + (pageY < 0 ? 0 : verticalOffset + kFoxitViewMargin);
    }
}

// Relies on pageX and pageY as GetPagePlacement left them. For a page 100 wide at 70 in a view
// from 0 to 240, the left strip ends before pixel 69 and the right one starts at 171, leaving 69
// and 170 for the frame.
void DFoxitCanvasViewWin::FillMargins(HDC dc, int32_t destX, int32_t destY) {
    if (!viewRef) return;
    HBRUSH brush = GetSysColorBrush(COLOR_GRAYTEXT);
    int32_t left = viewRef->x, top = viewRef->y;
    int32_t right = left + viewRef->width, bottom = top + viewRef->height;
    // The frame takes the pixel just outside the page on each side.
    if (pageX > 0) FoxitViewFill(dc, left, top, destX - 1, bottom, brush);
    FoxitViewFill(dc, destX + pageWidth + 1, top, right, bottom, brush);
    if (pageY > 0) FoxitViewFill(dc, left, top, right, destY - 1, brush);
    FoxitViewFill(dc, left, destY + pageHeight + 1, right, bottom, brush);
}

void DFoxitCanvasViewWin::DrawFrame(HDC dc, int32_t destX, int32_t destY) {
    if (!viewRef) return;
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    int32_t left = viewRef->x, top = viewRef->y;
    int32_t right = left + viewRef->width, bottom = top + viewRef->height;
    // Cuts each bar to the view rectangle, so the frame of a page larger than the view does not
    // paint over the rest of the window; a bar wholly outside turns inverted and is dropped.
    auto clipped = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        FoxitViewFill(dc, l < left ? left : l, t < top ? top : t, r > right ? right : r, b > bottom ? bottom : b, black);
    };
    int32_t frameTop = destY - 1, frameBottom = destY + pageHeight + 1;
    int32_t frameLeft = destX - 1, frameRight = destX + pageWidth + 1;
    if (pageX > 0) clipped(destX - 1, frameTop, destX, frameBottom);
    clipped(destX + pageWidth, frameTop, destX + pageWidth + 1, frameBottom);
    if (pageY > 0) clipped(frameLeft, destY - 1, frameRight, destY);
    clipped(frameLeft, destY + pageHeight, frameRight, destY + pageHeight + 1);
}

QelError DFoxitCanvasViewWin::Draw(bool documentOpen, bool bitmapExists, uint16_t page,
                                   IFoxitSearchManager* results, int32_t pageW, int32_t pageH, uint16_t alpha) {
    if (!viewRef) return kQelOk;
    HWND window = windowRef ? *windowRef : nullptr;
    HDC dc = GetDC(window);
    if (!dc) return kQelOk;
    if (!documentOpen) {
        FoxitViewFill(dc, viewRef->x, viewRef->y, viewRef->x + viewRef->width, viewRef->y + viewRef->height,
                      GetSysColorBrush(COLOR_GRAYTEXT));
        ReleaseDC(window, dc);
        return kQelOk;
    }
    // With a document open but no bitmap, the screen keeps what it showed before.
    if (!bitmapExists) {
        ReleaseDC(window, dc);
        return kQelOk;
    }
    bool hasResults = results && results->HasResultsForPage(page);
    // The centred flag is read from the concrete class; with another kind of manager the results
    // are still marked, but the view does not move to them.
    auto* search = dynamic_cast<DFoxitSearchManager*>(results);
    if (hasResults && search && !search->centred) {
        if (results->GetResultCount() > 0) {
            QelRect r{};
            GetResultRect(0, &r, results, viewRef->x, viewRef->y, pageW, pageH);
            (void)ScrollHorizontally(horizontalOffset + GetClientWidth() / 2 - (2 * r.x + r.width) / 2);
            (void)ScrollVertically(verticalOffset + GetClientHeight() / 2 - (2 * r.y + r.height) / 2);
        }
        // Makes the jump happen once per flag reset; without it each redraw would pull the view
        // back to the first result while the user scrolls.
        search->centred = 1;
    }
    int32_t destX = 0, destY = 0;
    // Comes after the centring, which may change the offsets, and before the margins and frame,
    // which use the pageX and pageY it settles.
    GetPagePlacement(&destX, &destY);
    FillMargins(dc, destX, destY);
    DrawFrame(dc, destX, destY);

    int32_t clientW = GetClientWidth(), clientH = GetClientHeight();
    int32_t w = clientW < pageWidth ? clientW : pageWidth;
    // When the page is scrolled, only the part right of the hidden columns remains. A page 400
    // wide with pageX -165 in a view of 240 copies 235 columns starting at source column 165,
    // which ends exactly at 400.
    if (pageWidth + pageX < w) w = pageWidth + pageX;
    // When the page starts inside the view, the copy must stop at the view's right edge: at pageX
    // 5, a view of 240 has room for 235 columns.
    if (w > viewRef->x + clientW - destX) w = viewRef->x + clientW - destX;
    int32_t h = clientH < pageHeight ? clientH : pageHeight;
    if (pageHeight + pageY < h) h = pageHeight + pageY;
    if (h > viewRef->y + clientH - destY) h = viewRef->y + clientH - destY;
    int32_t srcX = pageX > 0 ? 0 : -pageX, srcY = pageY > 0 ? 0 : -pageY;
    if (w > 0 && h > 0 && pageDcRef && *pageDcRef) BitBlt(dc, destX, destY, w, h, *pageDcRef, srcX, srcY, SRCCOPY);

    // The marks invert pixels already on the screen, so the page has to be copied first; the page
    // number goes last to lie on top of both.
    if (hasResults) DrawResults(dc, results, pageW, pageH);
    (void)DrawPageNumber(dc, page, alpha);
    ReleaseDC(window, dc);
    return kQelOk;
}

void DFoxitCanvasViewWin::GetResultRect(uint32_t index, QelRect* out, IFoxitSearchManager* results, int32_t originX,
                                        int32_t originY, int32_t pageW, int32_t pageH) {
    PdfKitRect k{};
    // Leaves the output untouched on bad input, so callers pass in a zeroed rectangle. The page
    // size check also prevents a division by zero below.
    if (!out || !results || pageW <= 0 || pageH <= 0) return;
    (void)results->GetResultRect(index, &k);
    float scaleX = float(pageWidth) / float(pageW), scaleY = float(pageHeight) / float(pageH);
    // The factors apply to the coordinates, not to the size, so the widening grows with the
    // distance from the page origin: a right edge at 20000 becomes 20200.
    int32_t l = int32_t(k.left * 0.99), t = int32_t(k.top * 1.01), r = int32_t(k.right * 1.01),
            b = int32_t(k.bottom * 0.99);
    int32_t left = int32_t(l * scaleX + originX + pageX);
    // The kit measures upwards from the bottom of the page and the window downwards, hence the
    // subtraction: on a page 80000 high, a top of 70000 is widened to 70700 and lands 9300 below
    // the page top before scaling.
    int32_t top = int32_t((pageH - t) * scaleY + originY + pageY);
    int32_t right = int32_t(r * scaleX + originX + pageX);
    int32_t bottom = int32_t((pageH - b) * scaleY + originY + pageY);
    *out = QelRect{left, top, right - left, bottom - top};
}

// Expects viewRef and results to be set, as Draw has checked by then.
void DFoxitCanvasViewWin::DrawResults(HDC dc, IFoxitSearchManager* results, int32_t pageW, int32_t pageH) {
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    if (!yellow) return;
    HGDIOBJ previous = SelectObject(dc, yellow);
    for (uint32_t i = 0; i < results->GetResultCount(); ++i) {
        QelRect r{};
        GetResultRect(i, &r, results, viewRef->x, viewRef->y, pageW, pageH);
        // Combines the yellow brush with the screen by exclusive or: white paper turns blue and
        // black text turns yellow, so the words stay readable. Where two results overlap, the
        // second pass undoes the first.
        PatBlt(dc, r.x, r.y, r.width, r.height, PATINVERT);
    }
    // The brush must leave the DC before it is deleted.
    if (previous) SelectObject(dc, previous);
    DeleteObject(yellow);
}

QelError DFoxitCanvasViewWin::DrawPageNumber(HDC dc, uint16_t number, uint16_t alpha) {
    if (alpha == 0 || !viewRef) return kQelOk;
    // A 16-bit number has at most five digits (65535), so eight characters hold it with its
    // terminator.
    WCHAR text[8];
    char narrow[8];
    int length = std::snprintf(narrow, sizeof narrow, "%u", unsigned(number));
    for (int i = 0; i <= length; ++i) text[i] = WCHAR(narrow[i]);
    SIZE extent{};
    if (!GetTextExtentExPointW(dc, text, length, 0, nullptr, nullptr, &extent)) return canvasErrMemoryError;
    // Leaves room for the one-pixel border and some space beside the text: a text of 20 by 12
    // gives a box of 30 by 14, whose white inside runs from 1 to 29 and from 1 to 13.
    int32_t boxW = extent.cx + 10, boxH = extent.cy + 2;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return canvasErrMemoryError;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = boxW;
    info.header.biHeight = -boxH;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
    BITMAP object{};
    // A box that could not be made is a failure, not a success with nothing drawn.
    if (!dib || !pixels || GetObjectW(dib, sizeof object, &object) == 0) {
        // The DIB can exist here when only the query of its size failed, so it still has to be
        // freed.
        if (dib) DeleteObject(dib);
        DeleteDC(memory);
        return canvasErrMemoryError;
    }
    HGDIOBJ previous = SelectObject(memory, dib);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FoxitViewFill(memory, 0, 0, boxW, boxH, black);
    FoxitViewFill(memory, 1, 1, extent.cx + 9, extent.cy + 1, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT inside{1, 1, extent.cx + 9, extent.cy + 1};
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0, 0, 0));
    DrawTextW(memory, text, length, &inside, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Capped before the cast, since a byte would wrap: 300 would become 44 and look faint instead
    // of solid.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, BYTE(alpha > 255 ? 255 : alpha), 0};
    // The box is as wide as the text plus 10, so subtracting 14 leaves a gap of 4 pixels at the
    // right, the same as at the top.
    int32_t x = viewRef->x + viewRef->width - extent.cx - 14, y = viewRef->y + 4;
    AlphaBlend(dc, x, y, boxW, boxH, memory, 0, 0, boxW, boxH, blend);
    // The DIB has to be deselected before it can be deleted.
    SelectObject(memory, previous);
    DeleteObject(dib);
    DeleteDC(memory);
    return kQelOk;
}

DFoxitSearchManager::~DFoxitSearchManager() {
    // The manager owns the result set stored in it and gives it back to the kit here.
    if (results) PdfKitDestroyResultSet(results);
}

// The answer is kQelOk even when no rectangle was written, so a caller has to preset the rectangle
// to recognise that case. The kit writes into a local copy, which keeps a failed call from leaving
// half a result.
QelError DFoxitSearchManager::GetResultRect(uint32_t index, PdfKitRect* rect) const {
    if (!rect || !results || index >= count) return kQelOk;
    PdfKitRect r{};
    if (PdfKitGetResultRect(results, int(index), &r) == kPdfKitOk) *rect = r;
    return kQelOk;
}
