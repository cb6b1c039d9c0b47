// The LISTBOX class, and the drop-down list ("ComboLBox") a combo box opens:
// strings or owner data, single and multiple selection, owner drawing with a
// fixed or a variable height, several columns, the scroll bar, the pen and the
// keys. A selection made by the pen or the keys tells the parent
// (LBN_SELCHANGE); one made by a message (LB_SETCURSEL) does not. With
// LBS_WANTKEYBOARDINPUT the parent sees each key (WM_VKEYTOITEM) before the
// list acts on it.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>

namespace {

// One entry of the list. With strings the text comes from the add or insert message and data
// starts at 0; without strings text stays empty and data holds that message's LPARAM itself.
struct ListItem {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false; // multiple-selection lists
    // 0 means not measured, and HeightOf then falls back to the list's common itemHeight.
    UINT height = 0;       // variable-height lists
};

// The state of one list window, made in WM_NCCREATE and dropped in WM_NCDESTROY. cur is -1 when
// nothing is selected. Inserting or deleting items shifts cur and caret so that they keep pointing
// at the same items.
struct ListState {
    std::vector<ListItem> items;
    int cur = -1;   // the selected item of a single-selection list
    int caret = 0;  // the item with the focus
    // Set together with the caret by a tap in a multiple-selection list and by LB_SETSEL, and
    // reported by LB_GETANCHORINDEX; selecting does not consult it.
    int anchor = 0;
    // In a list of several columns SetTop rounds this down to the first item of a column.
    int top = 0;    // the first item shown
    // WM_CREATE replaces this with the font height or, for a fixed owner-drawn list, with the
    // owner's answer.
    UINT itemHeight = 13;
    // 0 means one column as wide as the client area; see ColumnWidth.
    int columnWidth = 0;
    HFONT font = nullptr;
    bool focused = false;
    // True from pen down to pen up in a single-selection list; while it holds, the selection
    // follows the pen.
    bool tracking = false;
    // While false, ListDirty and UpdateListScrollBars do nothing. WM_SETREDRAW catches up on both
    // when it is turned on again.
    bool redraw = true;
    // Guards against re-entry: SetScrollInfo can show or hide a bar, which resizes the client
    // area, and the WM_SIZE that follows calls UpdateListScrollBars again.
    bool laying = false;
    // Remembered from creation, because showing or hiding a bar changes these bits in the window's
    // current style.
    bool wantV = false, wantH = false; // created with WS_VSCROLL / WS_HSCROLL
    HWND combo = nullptr;              // the combo box a drop-down list belongs to
};

// ListProc holds a shared pointer to the state while it runs, so the state outlives a window
// destroyed in the middle of a message.
WinceControlStates<ListState> gListStates;

DWORD ListStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool OwnerDraw(HWND hwnd) { return (ListStyle(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool Variable(HWND hwnd) { return (ListStyle(hwnd) & LBS_OWNERDRAWVARIABLE) != 0; }
// Decides how the LPARAM of the add, insert and find messages is read: as a string pointer here,
// otherwise as the item's data value.
bool HasStrings(HWND hwnd) { return !OwnerDraw(hwnd) || (ListStyle(hwnd) & LBS_HASSTRINGS); }
// Both styles behave alike here: a tap toggles one item and leaves the others as they are.
bool MultiSel(HWND hwnd) { return (ListStyle(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool MultiColumn(HWND hwnd) { return (ListStyle(hwnd) & LBS_MULTICOLUMN) != 0; }
int ListCount(const ListState* s) { return static_cast<int>(s->items.size()); }
// Takes a long so that raw message indices, -1 included, can be tested before they are narrowed or
// used.
bool ListValid(const ListState* s, long i) { return i >= 0 && i < ListCount(s); }

// Who hears of the list: its parent, or for a drop-down list the combo box's parent.
HWND OwnerOf(HWND hwnd, const ListState* s) { return s->combo ? GetParent(s->combo) : GetParent(hwnd); }
UINT OwnerCtlType(const ListState* s) { return s->combo ? ODT_COMBOBOX : ODT_LISTBOX; }
// The window named to the owner in draw messages: a drop-down list passes for its combo box, so
// the owner sees the combo box's handle and control ID.
HWND OwnerItem(HWND hwnd, const ListState* s) { return s->combo ? s->combo : hwnd; }

RECT ListClient(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc;
}

// Counts whole rows only: a client height of 100 with items of 13 gives 7. The result is at least
// 1 because the column arithmetic elsewhere divides by it.
int ListRows(HWND hwnd, const ListState* s) {
    RECT rc = ListClient(hwnd);
    return std::max(1, (rc.bottom - rc.top) / static_cast<int>(std::max<UINT>(1, s->itemHeight)));
}

int ColumnWidth(HWND hwnd, const ListState* s) {
    if (s->columnWidth > 0) return s->columnWidth;
    RECT rc = ListClient(hwnd);
    return std::max(1, static_cast<int>(rc.right - rc.left));
}

// Never returns 0, so the loops that add up heights always advance.
UINT HeightOf(HWND hwnd, const ListState* s, int i) {
    if (Variable(hwnd) && ListValid(s, i) && s->items[i].height) return s->items[i].height;
    return std::max<UINT>(1, s->itemHeight);
}

// How many items show whole from the top item on (at least one).
int FullyVisible(HWND hwnd, const ListState* s) {
    // Counts the places in the columns that fit, whether or not items fill them: 2 columns of 4
    // rows give 8.
    if (MultiColumn(hwnd)) {
        RECT rc = ListClient(hwnd);
        int columns = std::max(1, static_cast<int>(rc.right - rc.left) / ColumnWidth(hwnd, s));
        return columns * ListRows(hwnd, s);
    }
    // Heights are added from the top item until one passes the bottom edge. With a bottom of 100
    // and items of 30 the sums are 30, 60, 90 and 120, so 3 items show whole.
    RECT rc = ListClient(hwnd);
    int y = 0, n = 0;
    for (int i = s->top; i < ListCount(s); ++i) {
        y += static_cast<int>(HeightOf(hwnd, s, i));
        if (y > rc.bottom) break;
        ++n;
    }
    // A top item taller than the client area still counts as one. y is then already past the
    // bottom, so the max with 0 below keeps the spare rows from becoming negative.
    if (n == 0) n = 1;
    // Below the last item the list still counts rows of the item height.
    if (s->top + n >= ListCount(s)) n += std::max(0, (static_cast<int>(rc.bottom) - y) / static_cast<int>(std::max<UINT>(1, s->itemHeight)));
    return n;
}

// Gives client coordinates for any item, shown or not, relative to the current top. Painting,
// scrolling an item into view and LB_GETITEMRECT all rely on it.
RECT ItemRect(HWND hwnd, const ListState* s, int i) {
    RECT rc = ListClient(hwnd);
    if (MultiColumn(hwnd)) {
        int rows = ListRows(hwnd, s);
        int w = ColumnWidth(hwnd, s);
        // Items run down each column before the next begins. With 4 rows and top at 4, item 9
        // lands in column 9/4 - 4/4 = 1, row 9%4 = 1.
        int column = i / rows - s->top / rows;
        int row = i % rows;
        int h = static_cast<int>(s->itemHeight);
        return RECT{column * w, row * h, column * w + w, row * h + h};
    }
    // Items above the top get a negative y: one of height 20 just above it spans -20 to 0.
    int y = 0;
    if (i >= s->top)
        for (int k = s->top; k < i; ++k) y += static_cast<int>(HeightOf(hwnd, s, k));
    else
        for (int k = i; k < s->top; ++k) y -= static_cast<int>(HeightOf(hwnd, s, k));
    return RECT{rc.left, y, rc.right, y + static_cast<int>(HeightOf(hwnd, s, i))};
}

// The item at a point of the client area, and whether the point lies outside
// every item (then the nearest item is given).
int ItemAt(HWND hwnd, const ListState* s, POINT p, bool* outside) {
    RECT rc = ListClient(hwnd);
    *outside = p.x < rc.left || p.x >= rc.right || p.y < rc.top || p.y >= rc.bottom;
    if (s->items.empty()) {
        *outside = true;
        // Index 0 is no real item in an empty list, so callers must check outside or ListValid
        // before using the result.
        return 0;
    }
    int index;
    if (MultiColumn(hwnd)) {
        int rows = ListRows(hwnd, s);
        // The reverse of ItemRect: with 4 rows and top at 4, column 1 and row 1 give (4/4 + 1) * 4
        // + 1 = 9. Points left of, above or below the columns are pulled to the nearest column or
        // row.
        int column = std::max(0, p.x) / ColumnWidth(hwnd, s);
        int row = std::clamp(p.y / static_cast<int>(std::max<UINT>(1, s->itemHeight)), 0, rows - 1);
        index = (s->top / rows + column) * rows + row;
    } else {
        index = s->top;
        int y = 0;
        // Above the client area the nearest item is the hidden one just before the top, or item 0
        // if the list is not scrolled.
        if (p.y < 0) {
            index = std::max(0, s->top - 1);
        } else {
            // An item's lower edge belongs to the next item: with heights of 20, y = 40 passes
            // items 0 and 1 and stops at item 2.
            while (index < ListCount(s) && y + static_cast<int>(HeightOf(hwnd, s, index)) <= p.y) {
                y += static_cast<int>(HeightOf(hwnd, s, index));
                ++index;
            }
        }
    }
    // A point in the blank space after the last item counts as outside even though it is within
    // the client area.
    if (index >= ListCount(s)) {
        *outside = true;
        index = ListCount(s) - 1;
    }
    return index;
}

// The largest value top may take, so that scrolling stops once the last item is in view. It
// depends on the item count, the heights and the client size, so top is clamped again when one of
// these changes.
int MaxTop(HWND hwnd, const ListState* s) {
    if (MultiColumn(hwnd)) {
        int rows = ListRows(hwnd, s);
        RECT rc = ListClient(hwnd);
        // Rounds up so that a part-filled column counts: 10 items in 4 rows make 3 columns. With 2
        // of them shown the largest top is (3 - 2) * 4 = 4.
        int columns = (ListCount(s) + rows - 1) / rows;
        int shown = std::max(1, static_cast<int>(rc.right - rc.left) / ColumnWidth(hwnd, s));
        return std::max(0, columns - shown) * rows;
    }
    // The top item that shows the last item at the bottom.
    RECT rc = ListClient(hwnd);
    // Walks back from the end while items still fit. Five items of 30 in a height of 100 fit three
    // (90), so top becomes 2; if everything fits it reaches 0.
    int y = 0, top = ListCount(s);
    while (top > 0 && y + static_cast<int>(HeightOf(hwnd, s, top - 1)) <= rc.bottom) {
        y += static_cast<int>(HeightOf(hwnd, s, top - 1));
        --top;
    }
    // When not even the last item fits, the loop leaves top equal to the count; this brings it
    // back to the last item, or to 0 in an empty list.
    return std::min(top, std::max(0, ListCount(s) - 1));
}

void ListDirty(HWND hwnd, const ListState* s) {
    if (s->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

// Brings the scroll bar in line with the count, top and page. Call it after any change to these;
// it does nothing for a direction the window was not created with.
void UpdateListScrollBars(HWND hwnd, ListState* s) {
    if (s->laying || !s->redraw) return;
    s->laying = true;
    // With this flag a bar that is not needed stays visible but disabled; without it the bar is
    // hidden.
    UINT flags = (ListStyle(hwnd) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0;
    if (MultiColumn(hwnd) && s->wantH) {
        int rows = ListRows(hwnd, s);
        RECT rc = ListClient(hwnd);
        int columns = (ListCount(s) + rows - 1) / rows;
        int shown = std::max(1, static_cast<int>(rc.right - rc.left) / ColumnWidth(hwnd, s));
        // The horizontal bar counts columns, not items, so top is divided by the rows here and the
        // thumb position is multiplied by them again in WM_HSCROLL.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | flags, 0, std::max(0, columns - 1),
                      static_cast<UINT>(shown), s->top / rows, 0};
        SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
    } else if (!MultiColumn(hwnd) && s->wantV) {
        // The vertical bar counts items even when their heights differ; the page is the number
        // that fits from the present top.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | flags, 0, std::max(0, ListCount(s) - 1),
                      static_cast<UINT>(FullyVisible(hwnd, s)), s->top, 0};
        SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    }
    s->laying = false;
}

// Scrolls to a new top. Callers may pass a value out of range, since it is clamped here.
void SetTop(HWND hwnd, ListState* s, int top) {
    top = std::clamp(top, 0, MaxTop(hwnd, s));
    // Keeps top at the start of a column: with 4 rows, 6 becomes 4. ItemRect and ItemAt find the
    // first shown column by dividing top by the rows.
    if (MultiColumn(hwnd)) top -= top % ListRows(hwnd, s);
    if (top != s->top) {
        s->top = top;
        ListDirty(hwnd, s);
    }
    UpdateListScrollBars(hwnd, s);
}

// Scrolls no further than needed to show item i, and not at all if it already shows whole.
void EnsureVisible(HWND hwnd, ListState* s, int i) {
    if (!ListValid(s, i)) return;
    if (i < s->top) {
        SetTop(hwnd, s, i);
    } else if (MultiColumn(hwnd)) {
        int shown = FullyVisible(hwnd, s);
        // Makes the item's column the last one shown. With 4 rows, 8 places and top at 0, item 9
        // asks for 9 - 8 + 4 = 5, which SetTop rounds to 4, so columns 1 and 2 show.
        if (i >= s->top + shown) SetTop(hwnd, s, i - shown + ListRows(hwnd, s));
    } else {
        RECT r = ItemRect(hwnd, s, i);
        RECT rc = ListClient(hwnd);
        int top = s->top;
        // Drops items off the top until the wanted one fits. With a bottom of 100 and items of 30,
        // item 4 ends at 150, then 120, then 90, so top becomes 2. Stopping at i lets an item
        // taller than the window show from its upper edge.
        while (r.bottom > rc.bottom && top < i) {
            r.top -= static_cast<int>(HeightOf(hwnd, s, top));
            r.bottom -= static_cast<int>(HeightOf(hwnd, s, top));
            ++top;
        }
        SetTop(hwnd, s, top);
    }
}

// Selection and double-click codes need LBS_NOTIFY; the focus codes go to the parent without it.
void ListNotify(HWND hwnd, ListState* s, int code) {
    if (s->combo) return; // a drop-down list tells its combo box by other means
    if ((code == LBN_SELCHANGE || code == LBN_DBLCLK || code == LBN_SELCANCEL) && !(ListStyle(hwnd) & LBS_NOTIFY))
        return;
    WinceNotifyParent(hwnd, code);
}

// Tells the owner that an item is going, so that it can free what data refers to. It must run
// before the item is erased, because the message carries that data. A list that is not owner-drawn
// sends it only for items whose data is not 0.
void DeleteNotice(HWND hwnd, ListState* s, int i) {
    if (s->combo || !ListValid(s, i)) return;
    if (!OwnerDraw(hwnd) && !s->items[i].data) return;
    DELETEITEMSTRUCT dis{OwnerCtlType(s), static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(i), hwnd,
                         s->items[i].data};
    if (HWND owner = OwnerOf(hwnd, s)) SendMessageW(owner, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Moves the single selection without telling the parent; callers reached by the pen or the keys
// send the notification themselves. -1 clears the selection but leaves the caret and the scroll
// position.
void SelectSingle(HWND hwnd, ListState* s, int i) {
    if (i != s->cur) {
        s->cur = i;
        ListDirty(hwnd, s);
    }
    if (i >= 0) {
        s->caret = i;
        EnsureVisible(hwnd, s, i);
    }
}

// Ignores case. An empty prefix matches every text.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (TowUpper(text[i]) != TowUpper(prefix[i])) return false;
    return true;
}

// Texts of equal length where one begins with the other are the same apart from case.
bool SameText(const std::u16string& a, const std::u16string& b) { return a.size() == b.size() && StartsWith(a, b); }

// Searches after `start` to the end and round from the top.
int FindItem(HWND hwnd, ListState* s, long start, LPARAM what, bool exact) {
    int n = ListCount(s);
    if (n == 0) return LB_ERR;
    // A start of -1 or out of range makes item 0 the first one tried. Otherwise the start item is
    // tried last: with 5 items and start 3 the order is 4, 0, 1, 2, 3.
    if (start < -1 || start >= n) start = -1;
    // Without strings the search value is compared with each item's data, and exact makes no
    // difference.
    std::u16string text = HasStrings(hwnd) ? WinceTextOf(reinterpret_cast<LPCWSTR>(what)) : std::u16string();
    for (int k = 1; k <= n; ++k) {
        int i = static_cast<int>((start + k) % n);
        const ListItem& item = s->items[i];
        bool hit = HasStrings(hwnd) ? (exact ? SameText(item.text, text) : StartsWith(item.text, text))
                                    : item.data == static_cast<ULONG_PTR>(what);
        if (hit) return i;
    }
    return LB_ERR;
}

// Asks the owner for an item's size, which it writes into mis. The fields are filled beforehand,
// so an owner that does not answer leaves the font height and the client width. An index of -1
// asks on behalf of the whole list and is sent as item 0 with data 0.
void MeasureListItem(HWND hwnd, ListState* s, int i, MEASUREITEMSTRUCT* mis) {
    RECT rc = ListClient(hwnd);
    mis->CtlType = OwnerCtlType(s);
    mis->CtlID = static_cast<UINT>(GetDlgCtrlID(OwnerItem(hwnd, s)));
    mis->itemID = static_cast<UINT>(std::max(0, i));
    mis->itemWidth = static_cast<UINT>(rc.right - rc.left);
    mis->itemHeight = static_cast<UINT>(WinceFontHeight(s->font));
    mis->itemData = ListValid(s, i) ? s->items[i].data : 0;
    if (HWND owner = OwnerOf(hwnd, s)) SendMessageW(owner, WM_MEASUREITEM, mis->CtlID, reinterpret_cast<LPARAM>(mis));
}

int InsertItem(HWND hwnd, ListState* s, long at, LPARAM value) {
    // -1 appends, and an index equal to the count is allowed and does the same.
    if (at < -1 || at > ListCount(s)) return LB_ERR;
    ListItem item;
    if (HasStrings(hwnd))
        item.text = WinceTextOf(reinterpret_cast<LPCWSTR>(value));
    else
        item.data = static_cast<ULONG_PTR>(value);
    int index = at < 0 ? ListCount(s) : static_cast<int>(at);
    s->items.insert(s->items.begin() + index, std::move(item));
    // Keeps the same item selected: with cur at 3, an insert at 1 makes it 4. A cur of -1 is below
    // any index and stays.
    if (s->cur >= index) ++s->cur;
    // In an empty list the caret rests at 0 without an item, so the first insert must not push it
    // to 1.
    if (s->caret >= index && ListCount(s) > 1) ++s->caret;
    // The item is measured after it is in the list because MeasureListItem reads its data from
    // there. The index is checked again since the owner's handler may have changed the list.
    if (Variable(hwnd)) {
        MEASUREITEMSTRUCT mis{};
        MeasureListItem(hwnd, s, index, &mis);
        if (ListValid(s, index)) s->items[index].height = std::max<UINT>(1, mis.itemHeight);
    }
    ListDirty(hwnd, s);
    UpdateListScrollBars(hwnd, s);
    return index;
}

// Finds the insert position by a linear search for the first item that sorts after the new one.
// Equal items therefore stay in the order they were added; adding "b" to "a", "B", "c" gives 2.
int SortedPlace(HWND hwnd, ListState* s, LPARAM value) {
    int n = ListCount(s);
    if (HasStrings(hwnd)) {
        std::u16string text = WinceTextOf(reinterpret_cast<LPCWSTR>(value));
        for (int i = 0; i < n; ++i)
            if (WcsICmp(text.c_str(), s->items[i].text.c_str()) < 0) return i;
        return n;
    }
    HWND owner = OwnerOf(hwnd, s);
    // Without strings the owner does the comparing. The new value is the first item, with ID -1 as
    // it has no place yet, and a negative answer puts it before item i. With no owner it goes to
    // the end.
    for (int i = 0; i < n && owner; ++i) {
        COMPAREITEMSTRUCT cis{OwnerCtlType(s), static_cast<UINT>(GetDlgCtrlID(hwnd)), hwnd, static_cast<UINT>(-1),
                              static_cast<ULONG_PTR>(value), static_cast<UINT>(i), s->items[i].data, 0};
        if (SendMessageW(owner, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)) < 0) return i;
    }
    return n;
}

// Returns the number of items left, or LB_ERR for a bad index.
int DeleteItem(HWND hwnd, ListState* s, long at) {
    if (!ListValid(s, at)) return LB_ERR;
    DeleteNotice(hwnd, s, static_cast<int>(at));
    // The owner's WM_DELETEITEM handler may itself have changed the list, so the index is tested
    // again before the erase.
    if (!ListValid(s, at)) return LB_ERR;
    s->items.erase(s->items.begin() + at);
    // Deleting the selected item leaves nothing selected; deleting one above it moves cur down by
    // one to stay on the same item.
    if (s->cur == at) s->cur = -1;
    else if (s->cur > at) --s->cur;
    if (s->caret >= at && s->caret > 0) --s->caret;
    // A shorter list can have a smaller largest top, which would otherwise leave blank space or a
    // top past the end.
    s->top = std::clamp(s->top, 0, MaxTop(hwnd, s));
    ListDirty(hwnd, s);
    UpdateListScrollBars(hwnd, s);
    return ListCount(s);
}

// The notices go out first, while the items still hold their data; the indices are reset along
// with the items so that none points into the emptied list.
void ResetList(HWND hwnd, ListState* s) {
    for (int i = 0; i < ListCount(s); ++i) DeleteNotice(hwnd, s, i);
    s->items.clear();
    s->cur = -1;
    s->caret = 0;
    s->anchor = 0;
    s->top = 0;
    ListDirty(hwnd, s);
    UpdateListScrollBars(hwnd, s);
}

// Draws one item, or has the owner draw it. PaintList has already chosen the font, the background
// mode and the base colours in dc.
void DrawItem(HWND hwnd, ListState* s, HDC dc, int i, UINT action) {
    RECT r = ItemRect(hwnd, s, i);
    bool selected = MultiSel(hwnd) ? s->items[i].selected : i == s->cur;
    if (OwnerDraw(hwnd)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = OwnerCtlType(s);
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(OwnerItem(hwnd, s)));
        dis.itemID = static_cast<UINT>(i);
        dis.itemAction = action;
        dis.itemState = (selected ? ODS_SELECTED : 0) | (s->focused && i == s->caret ? ODS_FOCUS : 0) |
                        (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = OwnerItem(hwnd, s);
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = s->items[i].data;
        // Saving and restoring the DC undoes whatever the owner selects or sets, so the next item
        // starts from the same state.
        int saved = SaveDC(dc);
        if (HWND owner = OwnerOf(hwnd, s)) SendMessageW(owner, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(dc, saved);
        return;
    }
    // The colours are put back after the text, so a selected item does not pass its highlight
    // colours on to the next.
    COLORREF text = GetTextColor(dc), bk = GetBkColor(dc);
    if (selected) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    }
    // Comes after the selection colours so that a disabled list shows grey text on selected items
    // too.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    RECT t{r.left + 2, r.top, r.right - 1, r.bottom};
    const std::u16string& label = s->items[i].text;
    // DT_NOPREFIX draws an ampersand as it is instead of underlining the character after it.
    UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    if (ListStyle(hwnd) & LBS_USETABSTOPS) format |= DT_EXPANDTABS;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &t, format);
    SetTextColor(dc, text);
    SetBkColor(dc, bk);
    // With multiple selection the caret can be on an unselected item, so it needs a frame of its
    // own. The null brush keeps Rectangle from painting over the text.
    if (s->focused && i == s->caret && MultiSel(hwnd)) {
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SelectObject(dc, oldBrush);
    }
}

// Fills the background, then draws from the top item until one starts beyond the client area.
// WM_ERASEBKGND does no work, so this is where the background is painted.
void PaintList(HWND hwnd, ListState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc = ListClient(hwnd);
    HBRUSH back = WinceControlBrush(OwnerItem(hwnd, s), dc, WM_CTLCOLORLISTBOX);
    // A hollow brush paints nothing, so the fill is left out and what is already behind the items
    // remains.
    if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
    HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
    SetBkMode(dc, TRANSPARENT);
    int shown = 0;
    for (int i = s->top; i < ListCount(s); ++i) {
        RECT r = ItemRect(hwnd, s, i);
        // An item that is cut off at the bottom is still drawn. With several columns the end of a
        // row says nothing about the next column, so only passing the right edge ends the loop.
        if (r.top >= rc.bottom && !MultiColumn(hwnd)) break;
        if (r.left >= rc.right) break;
        DrawItem(hwnd, s, dc, i, ODA_DRAWENTIRE);
        ++shown;
    }
    // An empty owner-drawn list still shows where the focus is.
    if (shown == 0 && s->focused && OwnerDraw(hwnd) && !s->combo) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = OwnerCtlType(s);
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // -1 tells the owner that there is no item behind this call, only a focus to show.
        dis.itemID = static_cast<UINT>(-1);
        dis.itemAction = ODA_FOCUS;
        dis.itemState = ODS_FOCUS;
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = RECT{rc.left, rc.top, rc.right, rc.top + static_cast<int>(s->itemHeight)};
        int saved = SaveDC(dc);
        if (HWND owner = OwnerOf(hwnd, s)) SendMessageW(owner, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(dc, saved);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

// The item a key moves to from `from` (-1: none selected yet).
int ListKeyTarget(HWND hwnd, ListState* s, WPARAM vk, int from) {
    int n = ListCount(s);
    if (n == 0) return -1;
    // One item less than a page keeps a line of overlap: with 8 shown, Page Down from 10 goes to
    // 17. Several columns move by whole columns without overlap.
    int page = std::max(1, FullyVisible(hwnd, s) - (MultiColumn(hwnd) ? 0 : 1));
    // Left and Right move by one column; in a single column the step is 1, so they act like Up and
    // Down.
    int rows = MultiColumn(hwnd) ? ListRows(hwnd, s) : 1;
    if (from < 0) return vk == VK_END ? n - 1 : 0;
    switch (vk) {
    case VK_UP: return std::max(0, from - 1);
    case VK_DOWN: return std::min(n - 1, from + 1);
    case VK_LEFT: return std::max(0, from - rows);
    case VK_RIGHT: return std::min(n - 1, from + rows);
    case VK_PRIOR: return std::max(0, from - page);
    case VK_NEXT: return std::min(n - 1, from + page);
    case VK_HOME: return 0;
    case VK_END: return n - 1;
    // Other keys stay on from, which the caller sees as no move if that item is already selected.
    default: return from;
    }
}

// Reports to the combo box: the index travels in WPARAM, and LPARAM is 1 for a choice and 0 when
// the list is dismissed.
void PickItem(HWND hwnd, ListState* s, int index, bool accepted) {
    if (s->combo) SendMessageW(s->combo, WINCE_WM_COMBOPICK, static_cast<WPARAM>(index), accepted ? 1 : 0);
    (void)hwnd;
}

// Handles the messages of both list classes. s->combo tells the two apart: it is null in an
// ordinary list.
LRESULT ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto created = gListStates.Make(hwnd);
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        created->wantV = cs && (cs->style & WS_VSCROLL);
        created->wantH = cs && (cs->style & WS_HSCROLL);
        // The creator of a drop-down list passes the combo box's window handle as the creation
        // parameter.
        if (cs && WinceClassIs(hwnd, u"ComboLBox")) created->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
    }
    // This reference keeps s usable until the call returns, even if a message sent to the owner
    // destroys the window and WM_NCDESTROY drops the stored state.
    std::shared_ptr<ListState> keep = gListStates.Get(hwnd);
    ListState* s = keep.get();
    if (message == WM_NCDESTROY) gListStates.Drop(hwnd);
    // Windows can receive messages before WM_NCCREATE, when there is no state yet.
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Going through int turns a 32-bit 0xFFFFFFFF in a wider WPARAM back into -1.
    long index = static_cast<long>(static_cast<int>(wParam));
    switch (message) {
    case WM_CREATE: {
        s->itemHeight = static_cast<UINT>(WinceFontHeight(s->font));
        // A fixed height is asked for once, here. Variable heights are asked for item by item in
        // InsertItem.
        if (ListStyle(hwnd) & LBS_OWNERDRAWFIXED) {
            MEASUREITEMSTRUCT mis{};
            MeasureListItem(hwnd, s, -1, &mis);
            s->itemHeight = std::max<UINT>(1, mis.itemHeight);
            if (MultiColumn(hwnd) && mis.itemWidth) s->columnWidth = static_cast<int>(mis.itemWidth);
        }
        UpdateListScrollBars(hwnd, s);
        return 0;
    }
    // Owners are told of the remaining items while the window still exists. Clearing them ensures
    // that no item is reported twice.
    case WM_DESTROY:
        for (int i = 0; i < ListCount(s); ++i) DeleteNotice(hwnd, s, i);
        s->items.clear();
        break;
    // Keeps the dialog manager from using the arrow keys to move between controls.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // An owner-drawn list keeps the height its owner gave.
        if (!OwnerDraw(hwnd)) s->itemHeight = static_cast<UINT>(WinceFontHeight(s->font));
        UpdateListScrollBars(hwnd, s);
        if (lParam) ListDirty(hwnd, s);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
        // A taller window can show more items, which lowers the largest top.
        s->top = std::clamp(s->top, 0, MaxTop(hwnd, s));
        UpdateListScrollBars(hwnd, s);
        ListDirty(hwnd, s);
        return 0;
    case WM_SETREDRAW:
        s->redraw = wParam != 0;
        DefWindowProcW(hwnd, message, wParam, lParam);
        // Changes made while redrawing was off touched neither the scroll bar nor the screen, so
        // both are refreshed as a whole.
        if (s->redraw) {
            UpdateListScrollBars(hwnd, s);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_ENABLE:
        ListDirty(hwnd, s);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        ListDirty(hwnd, s);
        ListNotify(hwnd, s, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        ListDirty(hwnd, s);
        ListNotify(hwnd, s, LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // These macros keep the sign: with the pen captured, points left of or above the window
        // are negative.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        bool outside;
        int i = ItemAt(hwnd, s, p, &outside);
        // A drop-down list does not take the focus when tapped.
        if (s->combo) {
            // A tap beside the drop-down list closes it.
            if (outside) {
                PickItem(hwnd, s, -1, false);
                return 0;
            }
        } else if (GetFocus() != hwnd) {
            SetFocus(hwnd);
            // Moving the focus runs other windows' handlers, which may destroy this one.
            if (!IsWindow(hwnd)) return 0;
        }
        // The item was found before the focus moved, so it is tested again in case those handlers
        // shortened the list.
        if (outside || !ListValid(s, i)) return 0;
        // Multiple selection acts and notifies at pen down; single selection notifies at pen up,
        // after any dragging.
        if (MultiSel(hwnd)) {
            s->items[i].selected = !s->items[i].selected;
            s->caret = s->anchor = i;
            ListDirty(hwnd, s);
            ListNotify(hwnd, s, LBN_SELCHANGE);
            return 0;
        }
        SelectSingle(hwnd, s, i);
        s->tracking = true;
        // Capture brings the pen-up message here even when the pen is lifted outside the window.
        if (!s->combo) SetCapture(hwnd);
        if (message == WM_LBUTTONDBLCLK) ListNotify(hwnd, s, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking && (wParam & MK_LBUTTON) && !MultiSel(hwnd)) {
            bool outside;
            int i = ItemAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            // Off the list the last item stays selected.
            if (ListValid(s, i) && !outside) SelectSingle(hwnd, s, i);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            // Cleared before the capture is released, because releasing it sends
            // WM_CAPTURECHANGED.
            s->tracking = false;
            if (!s->combo && GetCapture() == hwnd) ReleaseCapture();
            if (s->combo) {
                PickItem(hwnd, s, s->cur, true);
                return 0;
            }
            // Sent even if the pen is lifted on the item that was already selected.
            ListNotify(hwnd, s, LBN_SELCHANGE);
        }
        return 0;
    // Losing the capture ends the drag, so a later pen-up sends nothing. A drop-down list sets no
    // capture of its own and ignores this.
    case WM_CAPTURECHANGED:
        if (!s->combo) s->tracking = false;
        return 0;
    case WM_KEYDOWN: {
        // In a multiple-selection list the keys move only the caret; otherwise they move the
        // selection itself.
        int from = MultiSel(hwnd) ? s->caret : s->cur;
        if ((ListStyle(hwnd) & LBS_WANTKEYBOARDINPUT) && !s->combo) {
            LRESULT r = 0;
            if (HWND owner = OwnerOf(hwnd, s))
                r = SendMessageW(owner, WM_VKEYTOITEM, MAKEWPARAM(wParam, std::max(0, s->caret)),
                                 reinterpret_cast<LPARAM>(hwnd));
            // -2 means that the parent has dealt with the key completely. The parent may also have
            // destroyed the list.
            if (!IsWindow(hwnd) || r == -2) return 0;
            if (r >= 0 && ListValid(s, r)) from = static_cast<int>(r);
        }
        if (wParam == VK_SPACE && MultiSel(hwnd) && ListValid(s, s->caret)) {
            s->items[s->caret].selected = !s->items[s->caret].selected;
            ListDirty(hwnd, s);
            ListNotify(hwnd, s, LBN_SELCHANGE);
            return 0;
        }
        // Return accepts the current item of a drop-down list; the arrow keys only move within it.
        if (s->combo && wParam == VK_RETURN) {
            PickItem(hwnd, s, s->cur, true);
            return 0;
        }
        int to = ListKeyTarget(hwnd, s, wParam, from);
        // Only an empty list gives -1.
        if (to < 0) return 0;
        if (MultiSel(hwnd)) {
            s->caret = to;
            EnsureVisible(hwnd, s, to);
            ListDirty(hwnd, s);
        } else if (to != s->cur) {
            SelectSingle(hwnd, s, to);
            ListNotify(hwnd, s, LBN_SELCHANGE);
        }
        return 0;
    }
    case WM_CHAR: {
        // Keys such as Backspace and Return also arrive as characters, below 0x20, and must not
        // start a search.
        if (!HasStrings(hwnd) || wParam < 0x20) return 0;
        // Typing a letter moves to the next item that begins with it.
        int n = ListCount(s);
        std::u16string prefix(1, static_cast<char16_t>(wParam));
        // Starts after the selected item and wraps, so repeating a letter steps through its
        // matches: with 5 items and cur at 2 the order is 3, 4, 0, 1, 2.
        for (int k = 1; k <= n; ++k) {
            int i = (std::max(0, s->cur) + k) % n;
            if (StartsWith(s->items[i].text, prefix)) {
                if (!MultiSel(hwnd) && i != s->cur) {
                    SelectSingle(hwnd, s, i);
                    ListNotify(hwnd, s, LBN_SELCHANGE);
                }
                break;
            }
        }
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
        int step = MultiColumn(hwnd) ? ListRows(hwnd, s) : 1;
        int page = std::max(step, FullyVisible(hwnd, s) - (MultiColumn(hwnd) ? 0 : 1));
        int top = s->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: top -= step; break;
        case SB_LINEDOWN: top += step; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBPOSITION:
        // The thumb position is in columns for a list of several columns; multiplying by step
        // turns it into an item index.
        case SB_THUMBTRACK: top = HIWORD(wParam) * step; break;
        case SB_TOP: top = 0; break;
        // One past the last item is deliberate overshoot, which SetTop clamps to the largest top.
        case SB_BOTTOM: top = ListCount(s); break;
        default: return 0;
        }
        SetTop(hwnd, s, top);
        return 0;
    }
    // LBS_SORT matters only here; LB_INSERTSTRING uses the index it is given even in a sorted
    // list.
    case LB_ADDSTRING: {
        long at = -1;
        if (ListStyle(hwnd) & LBS_SORT) at = SortedPlace(hwnd, s, lParam);
        return InsertItem(hwnd, s, at, lParam);
    }
    case LB_INSERTSTRING:
        return InsertItem(hwnd, s, index, lParam);
    case LB_DELETESTRING:
        return DeleteItem(hwnd, s, index);
    case LB_RESETCONTENT:
        ResetList(hwnd, s);
        return 0;
    case LB_GETCOUNT:
        return ListCount(s);
    case LB_SETCURSEL:
        if (MultiSel(hwnd)) return LB_ERR;
        // Clearing the selection also returns LB_ERR, so that value does not mean failure for -1.
        if (index == -1) {
            SelectSingle(hwnd, s, -1);
            return LB_ERR;
        }
        if (!ListValid(s, index)) return LB_ERR;
        SelectSingle(hwnd, s, static_cast<int>(index));
        return index;
    case LB_GETCURSEL:
        // A multiple-selection list has no single selected item and reports the caret instead.
        if (MultiSel(hwnd)) return ListValid(s, s->caret) ? s->caret : LB_ERR;
        return s->cur;
    case LB_SETSEL: {
        if (!MultiSel(hwnd)) return LB_ERR;
        long at = static_cast<long>(static_cast<int>(lParam));
        // -1 selects or clears every item and leaves the caret and anchor alone.
        if (at == -1) {
            for (ListItem& item : s->items) item.selected = wParam != 0;
        } else if (ListValid(s, at)) {
            s->items[at].selected = wParam != 0;
            s->caret = s->anchor = static_cast<int>(at);
        } else {
            return LB_ERR;
        }
        ListDirty(hwnd, s);
        return 0;
    }
    case LB_GETSEL:
        if (!ListValid(s, index)) return LB_ERR;
        return MultiSel(hwnd) ? (s->items[index].selected ? 1 : 0) : (s->cur == index ? 1 : 0);
    case LB_GETSELCOUNT: {
        if (!MultiSel(hwnd)) return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const ListItem& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
        if (!MultiSel(hwnd)) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // wParam is the room in the caller's array, counted in ints; n never passes it.
        for (int i = 0; i < ListCount(s) && n < static_cast<int>(wParam); ++i)
            if (s->items[i].selected && out) out[n++] = i;
        return n;
    }
    case LB_SELITEMRANGE: {
        if (!MultiSel(hwnd)) return LB_ERR;
        // The ends are clamped to the list: in 5 items, 2 to 9 covers 2 to 4. An empty list gives
        // b = -1, and the loop does not run.
        int a = std::max(0, static_cast<int>(LOWORD(lParam))), b = std::min(ListCount(s) - 1, static_cast<int>(HIWORD(lParam)));
        for (int i = a; i <= b; ++i) s->items[i].selected = wParam != 0;
        ListDirty(hwnd, s);
        return 0;
    }
    case LB_GETTEXT: {
        if (!ListValid(s, index)) return LB_ERR;
        if (!HasStrings(hwnd)) {
            if (lParam) *reinterpret_cast<ULONG_PTR*>(lParam) = s->items[index].data;
            return sizeof(ULONG_PTR);
        }
        const std::u16string& text = s->items[index].text;
        // The caller's buffer needs room for the text and the ending zero, one more than
        // LB_GETTEXTLEN returns. The result does not count that zero.
        if (auto* out = reinterpret_cast<LPWSTR>(lParam)) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN:
        if (!ListValid(s, index)) return LB_ERR;
        return HasStrings(hwnd) ? static_cast<LRESULT>(s->items[index].text.size()) : sizeof(ULONG_PTR);
    case LB_FINDSTRING:
        return FindItem(hwnd, s, index, lParam, false);
    case LB_FINDSTRINGEXACT:
        return FindItem(hwnd, s, index, lParam, true);
    case LB_SELECTSTRING: {
        if (MultiSel(hwnd)) return LB_ERR;
        int i = FindItem(hwnd, s, index, lParam, false);
        if (i != LB_ERR) SelectSingle(hwnd, s, i);
        return i;
    }
    case LB_GETTOPINDEX:
        return s->top;
    case LB_SETTOPINDEX:
        // Index 0 is accepted in an empty list, where it changes nothing.
        if (!ListValid(s, index) && !(index == 0 && s->items.empty())) return LB_ERR;
        SetTop(hwnd, s, static_cast<int>(index));
        return LB_OKAY;
    case LB_GETITEMDATA:
        if (!ListValid(s, index)) return LB_ERR;
        return static_cast<LRESULT>(s->items[index].data);
    case LB_SETITEMDATA:
        if (!ListValid(s, index)) return LB_ERR;
        s->items[index].data = static_cast<ULONG_PTR>(lParam);
        return TRUE;
    case LB_GETITEMRECT:
        if (!ListValid(s, index) || !lParam) return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, s, static_cast<int>(index));
        return TRUE;
    case LB_GETITEMHEIGHT:
        if (Variable(hwnd)) return ListValid(s, index) ? static_cast<LRESULT>(HeightOf(hwnd, s, static_cast<int>(index))) : LB_ERR;
        return static_cast<LRESULT>(s->itemHeight);
    case LB_SETITEMHEIGHT: {
        UINT h = LOWORD(lParam);
        // Heights from 1 to 255 are accepted; others leave the list as it was.
        if (h == 0 || h > 255) return LB_ERR;
        if (Variable(hwnd)) {
            if (!ListValid(s, index)) return LB_ERR;
            // Changes one item here, while the other kinds of list change the height common to
            // all.
            s->items[index].height = h;
        } else {
            s->itemHeight = h;
        }
        // New heights change how many items fit at the end, and so the largest top.
        s->top = std::clamp(s->top, 0, MaxTop(hwnd, s));
        UpdateListScrollBars(hwnd, s);
        ListDirty(hwnd, s);
        return LB_OKAY;
    }
    case LB_SETCOLUMNWIDTH:
        // In pixels; 0 or less goes back to the full client width in ColumnWidth.
        s->columnWidth = static_cast<int>(wParam);
        UpdateListScrollBars(hwnd, s);
        ListDirty(hwnd, s);
        return 0;
    case LB_ITEMFROMPOINT: {
        bool outside;
        int i = ItemAt(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // The low word is the nearest item and the high word is 1 if the point is on no item.
        return MAKELONG(i, outside ? 1 : 0);
    }
    case LB_GETCARETINDEX:
        return s->caret;
    case LB_SETCARETINDEX:
        if (!ListValid(s, index)) return LB_ERR;
        // Moves the caret only; the selection stays as it is.
        s->caret = static_cast<int>(index);
        EnsureVisible(hwnd, s, s->caret);
        ListDirty(hwnd, s);
        return LB_OKAY;
    case LB_GETANCHORINDEX:
        return s->anchor;
    case LB_SETANCHORINDEX:
        if (!ListValid(s, index)) return LB_ERR;
        s->anchor = static_cast<int>(index);
        return LB_OKAY;
    case LB_INITSTORAGE:
        // Only reserves memory and adds no items. The request is capped at 1,048,576 so that a
        // huge wParam cannot ask for an absurd amount.
        s->items.reserve(s->items.size() + std::min<size_t>(wParam, 1u << 20));
        return static_cast<LRESULT>(s->items.capacity());
    // Claims the erase as done, since PaintList fills the background; a separate erase would
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintList(hwnd, s);
        return 0;
    // Describes the list as text for a dump: one line of attributes, where sel=-1 means no
    // selection, and then a line for each item.
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        info->attributes += " count=" + std::to_string(ListCount(s)) + " sel=" + std::to_string(s->cur) +
                            " top=" + std::to_string(s->top) + " itemheight=" + std::to_string(s->itemHeight);
        for (int i = 0; i < ListCount(s); ++i) {
            const ListItem& item = s->items[i];
            std::string line = "item " + std::to_string(i);
            if (HasStrings(hwnd)) line += " " + WinceDumpQuote(item.text);
            // Large enough for the longest value: 8 characters of label, 16 hex digits and the
            // ending zero make 25.
            char data[32];
            snprintf(data, sizeof data, " data=0x%llx", static_cast<unsigned long long>(item.data));
            line += data;
            if (MultiSel(hwnd) ? item.selected : i == s->cur) line += " selected";
            info->lines.push_back(line);
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// Both window procedures share ListProc; the class name checked in WM_NCCREATE makes a window a
// drop-down list, not the procedure it came through.
LRESULT CALLBACK WinceListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ListProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK WinceComboListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ListProc(hwnd, message, wParam, lParam);
}
