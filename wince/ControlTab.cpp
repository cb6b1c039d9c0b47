// The tab control: a row of tabs along the top (or the bottom, TCS_BOTTOM).
// A tap on another tab asks the parent first (TCN_SELCHANGING, a non-zero
// answer keeps the old tab), then selects it and tells TCN_SELCHANGE;
// TCM_SETCURSEL tells nothing.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Text.h"

#include <algorithm>

namespace {

// Tabs live in a vector whose order is their order on screen, and a tab's index is its identity in
// the messages. No layout is stored: TabRects measures the tabs anew for painting, hit testing and
// TCM_GETITEMRECT, so these agree after a change of text, font or size. Taps and arrow keys go
// through ChooseTab, which talks to the parent, while the TCM_ messages change TabState directly
// and invalidate the window.
struct TabItem {
    std::u16string text;
    LPARAM param = 0;
    int image = -1;
};

struct TabState {
    std::vector<TabItem> items;
    // An index into items, or -1 when no tab is selected. Inserting and deleting tabs must keep it
    // on the same tab.
    int cur = -1;
    // While this is -1, TCM_GETCURFOCUS answers with cur instead.
    int focusItem = -1;
    HFONT font = nullptr;
    // Only stored and handed back by the CCM_ version messages; drawing and selection do not
    // depend on it.
    LRESULT version = 0;
};

WinceControlStates<TabState> gTabStates;

int TabCount(const TabState* s) { return static_cast<int>(s->items.size()); }
bool TabValid(const TabState* s, long i) { return i >= 0 && i < TabCount(s); }
// Three pixels above and below the text: a font 14 high gives tabs 20 high.
int TabHeight(const TabState* s) { return WinceFontHeight(s->font) + 6; }
bool AtBottom(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_STYLE) & TCS_BOTTOM) != 0; }

// Returns one rectangle for each item in the same order, so an index valid for items is valid for
// the result too. The tabs form a single row, which may run past the right edge of the client
// area.
std::vector<RECT> TabRects(HWND hwnd, TabState* s) {
    std::vector<RECT> out;
    RECT rc;
    GetClientRect(hwnd, &rc);
    int h = TabHeight(s);
    int top = AtBottom(hwnd) ? rc.bottom - h : rc.top;
    // Measuring text needs a DC with the control's font, and this function is also called outside
    // WM_PAINT, hence the memory DC.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, WinceControlFont(s->font));
    int x = rc.left;
    int fixed = 0;
    // The check for an empty list prevents a division by zero. The division rounds down: three
    // tabs in 100 pixels are 33 wide each and leave one pixel over.
    if ((GetWindowLongW(hwnd, GWL_STYLE) & TCS_FIXEDWIDTH) && !s->items.empty())
        fixed = (rc.right - rc.left) / TabCount(s);
    for (const TabItem& item : s->items) {
        SIZE size{};
        GetTextExtentPoint32W(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
        // A fixed width of 0, from no TCS_FIXEDWIDTH or from more tabs than pixels, falls back to
        // the text width plus 12, so text 30 wide gives a tab 42 wide.
        int w = fixed ? fixed : size.cx + 12;
        out.push_back(RECT{x, top, x + w, top + h});
        x += w;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return out;
}

int TabAt(HWND hwnd, TabState* s, POINT p) {
    std::vector<RECT> rects = TabRects(hwnd, s);
    // PtInRect leaves out the right and bottom edges, so neighbours never both match: with a first
    // tab from 0 to 42, x = 42 belongs to the second.
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

void ChooseTab(HWND hwnd, TabState* s, int i) {
    if (!TabValid(s, i) || i == s->cur) return;
    NMHDR hdr{};
    if (WinceNotifyParentHdr(hwnd, TCN_SELCHANGING, &hdr) != 0) return; // the parent keeps the old tab
    // The parent may destroy the control while it answers. The state itself survives through the
    // shared pointer held in WinceTabProc.
    if (!IsWindow(hwnd)) return;
    // The selection changes before TCN_SELCHANGE goes out, so a parent that asks TCM_GETCURSEL in
    // its handler gets the new tab.
    s->cur = i;
    s->focusItem = i;
    InvalidateRect(hwnd, nullptr, TRUE);
    NMHDR done{};
    WinceNotifyParentHdr(hwnd, TCN_SELCHANGE, &done);
}

void PaintTabs(HWND hwnd, TabState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH back = WinceControlBrush(hwnd, dc, WM_CTLCOLORSTATIC);
    if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
    HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
    SetBkMode(dc, TRANSPARENT);
    std::vector<RECT> rects = TabRects(hwnd, s);
    // The line runs along the side of the tabs that faces the page. With tabs 20 high in a client
    // 100 high, it is at y = 19 for tabs on top and at y = 80 for tabs at the bottom.
    bool bottom = AtBottom(hwnd);
    // The line the tabs stand on.
    int edge = bottom ? (rects.empty() ? rc.bottom - TabHeight(s) : rects[0].top) : (rects.empty() ? TabHeight(s) : rects[0].bottom - 1);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, rc.left, edge, nullptr);
    LineTo(dc, rc.right, edge);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        bool selected = static_cast<int>(i) == s->cur;
        FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_WINDOW : COLOR_BTNFACE));
        // Rectangle also fills with the current brush; the null brush keeps the colour just
        // painted.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, oldBrush);
        if (selected) {
            // The selected tab opens into the page.
            HPEN white = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOW));
            SelectObject(dc, white);
            int y = bottom ? r.top : r.bottom - 1;
            // LineTo leaves out its end point, so the tab's side borders survive: for a tab from 0
            // to 42 the line covers pixels 1 to 40, and the borders stay at 0 and 41.
            MoveToEx(dc, r.left + 1, y, nullptr);
            LineTo(dc, r.right - 1, y);
            // The white pen must be out of the DC before it is deleted, and the tabs that follow
            // need the black one again.
            SelectObject(dc, GetStockObject(BLACK_PEN));
            DeleteObject(white);
        }
        if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        const std::u16string& text = s->items[i].text;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

// Only the fields named in the caller's mask are written. No state bits are kept for a tab, so
// TCIF_STATE yields 0.
void CopyItemOut(const TabItem& item, TCITEMW* out) {
    if (out->mask & TCIF_TEXT) WinceCopyText(item.text, out->pszText, out->cchTextMax);
    if (out->mask & TCIF_PARAM) out->lParam = item.param;
    if (out->mask & TCIF_IMAGE) out->iImage = item.image;
    if (out->mask & TCIF_STATE) out->dwState = 0;
}

// Fields outside the mask keep their value. TCM_SETITEMW can thus change the text alone, and a new
// tab keeps its defaults of param 0 and image -1.
void CopyItemIn(const TCITEMW* in, TabItem* item) {
    if (in->mask & TCIF_TEXT) item->text = WinceTextOf(in->pszText);
    if (in->mask & TCIF_PARAM) item->param = in->lParam;
    if (in->mask & TCIF_IMAGE) item->image = in->iImage;
}

} // namespace

LRESULT CALLBACK WinceTabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) gTabStates.Make(hwnd);
    std::shared_ptr<TabState> keep = gTabStates.Get(hwnd);
    TabState* s = keep.get();
    if (message == WM_NCDESTROY) gTabStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Going through int makes a wParam of 0xFFFFFFFF read as -1, which TabValid refuses.
    long index = static_cast<long>(static_cast<int>(wParam));
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_LBUTTONDOWN: {
        int i = TabAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & TCS_FOCUSNEVER) && GetFocus() != hwnd) SetFocus(hwnd);
        // SetFocus runs other windows' handlers, which may have destroyed this control.
        if (IsWindow(hwnd) && i >= 0) ChooseTab(hwnd, s, i);
        return 0;
    }
    case WM_KEYDOWN:
        // With nothing selected (cur is -1) the left key does nothing and the right key chooses
        // tab 0.
        if (wParam == VK_LEFT && s->cur > 0) ChooseTab(hwnd, s, s->cur - 1);
        if (wParam == VK_RIGHT && s->cur + 1 < TabCount(s)) ChooseTab(hwnd, s, s->cur + 1);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TCM_GETITEMCOUNT:
        return TabCount(s);
    case TCM_INSERTITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!in || index < 0) return -1;
        TabItem item;
        CopyItemIn(in, &item);
        // An index past the end appends: 99 with three tabs inserts at 3, and 3 is returned.
        int at = static_cast<int>(std::min<long>(index, TabCount(s)));
        s->items.insert(s->items.begin() + at, std::move(item));
        // A tab inserted at or before the selected one pushes it along. With A and B and B
        // selected (1), inserting at 0 makes cur 2, still B.
        if (s->cur >= at) ++s->cur;
        if (s->cur < 0) s->cur = 0; // the first tab is selected as it comes
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case TCM_DELETEITEM:
        if (!TabValid(s, index)) return FALSE;
        s->items.erase(s->items.begin() + index);
        // Deleting the selected tab leaves none selected and tells the parent nothing. Deleting an
        // earlier one moves cur back: with cur 3, deleting tab 1 gives 2.
        if (s->cur == index) s->cur = -1;
        else if (s->cur > index) --s->cur;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->items.clear();
        s->cur = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMW: {
        auto* out = reinterpret_cast<TCITEMW*>(lParam);
        if (!TabValid(s, index) || !out) return FALSE;
        CopyItemOut(s->items[index], out);
        return TRUE;
    }
    case TCM_SETITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!TabValid(s, index) || !in) return FALSE;
        CopyItemIn(in, &s->items[index]);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_GETCURSEL:
        return s->cur;
    case TCM_SETCURSEL: {
        // An invalid index, -1 included, leaves the selection alone, so this message cannot clear
        // it.
        if (!TabValid(s, index)) return -1;
        int old = s->cur;
        s->cur = static_cast<int>(index);
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case TCM_GETCURFOCUS:
        return s->focusItem >= 0 ? s->focusItem : s->cur;
    case TCM_SETCURFOCUS:
        if (TabValid(s, index)) s->focusItem = static_cast<int>(index);
        return 0;
    case TCM_GETITEMRECT: {
        std::vector<RECT> rects = TabRects(hwnd, s);
        if (!TabValid(s, index) || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = rects[index];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info) return -1;
        int i = TabAt(hwnd, s, info->pt);
        info->flags = i >= 0 ? TCHT_ONITEM : TCHT_NOWHERE;
        return i;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        // Only the side with the tabs moves. A zero wParam turns the control's rectangle into the
        // page's, and a non-zero one does the reverse: with tabs 20 high on top, top goes from 0
        // to 20, or from 20 back to 0.
        int h = TabHeight(s);
        if (AtBottom(hwnd))
            r->bottom += wParam ? h : -h;
        else
            r->top += wParam ? -h : h;
        return 0;
    }
    case CCM_SETVERSION: {
        LRESULT old = s->version;
        s->version = static_cast<LRESULT>(wParam);
        return old;
    }
    case CCM_GETVERSION:
        return s->version;
    case WM_ERASEBKGND:
        // PaintTabs fills the background itself, so a separate erase would only flicker.
        return 1;
    case WM_PAINT:
        PaintTabs(hwnd, s);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        info->attributes += " count=" + std::to_string(TabCount(s)) + " sel=" + std::to_string(s->cur);
        for (int i = 0; i < TabCount(s); ++i) {
            std::string line = "tab " + std::to_string(i) + " " + WinceDumpQuote(s->items[i].text) +
                               " param=" + std::to_string(s->items[i].param);
            if (i == s->cur) line += " selected";
            info->lines.push_back(line);
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
