// The COMBOBOX class as a drop-down list: a field that shows the selected item
// and, when tapped, a list below it (a "ComboLBox" pop-up that takes the pen
// but not the activation). Picking an item tells the parent CBN_SELENDOK,
// CBN_CLOSEUP and, when the selection changed, CBN_SELCHANGE; CB_SETCURSEL
// tells nothing. Editable combo boxes behave as drop-down lists.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>

namespace {

// With strings, text holds the item and data is an extra value for the program. Without strings,
// data is the item itself and text stays empty.
struct ComboItem {
    std::u16string text;
    ULONG_PTR data = 0;
};

// The items live here and not in the list window: OpenDrop fills a new list from them each time
// and CloseDrop destroys it, so the combo box can answer its messages while closed.
struct ComboState {
    std::vector<ComboItem> items;
    // Index into items, or -1 for no selection. Inserting and deleting shift it so that it stays
    // on the same item.
    int cur = -1;
    HFONT font = nullptr;
    bool focused = false;
    HWND drop = nullptr;     // the open drop-down list
    // Raised while the list is being destroyed, so that a pick or cancel arriving in the meantime
    // does nothing.
    bool closing = false;
    int fieldHeight = 0;     // the combo box's own height
    int droppedHeight = 100; // what the list may take below it
    // A minimum: the list is never opened narrower than the box itself.
    int droppedWidth = 0;
    UINT itemHeight = 0;     // of the list's items; 0 until measured
    // Kept only to be reported back; the keys work the same either way.
    bool extendedUI = false;
};

// One state for each window, from WM_NCCREATE to WM_NCDESTROY.
WinceControlStates<ComboState> gComboStates;

DWORD ComboStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool ComboOwnerDraw(HWND hwnd) { return (ComboStyle(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
// CBS_HASSTRINGS matters only for owner-drawn boxes; the others have strings without it.
bool ComboHasStrings(HWND hwnd) { return !ComboOwnerDraw(hwnd) || (ComboStyle(hwnd) & CBS_HASSTRINGS); }
int ComboCount(const ComboState* s) { return static_cast<int>(s->items.size()); }
// Also false for -1, so the same test tells whether something is selected.
bool ComboValid(const ComboState* s, long i) { return i >= 0 && i < ComboCount(s); }

void NotifyCombo(HWND hwnd, int code) { WinceNotifyParent(hwnd, code); }

// Tells the parent that an item is going, so it can free what the data refers to. Sent for each
// item of an owner-drawn box, otherwise only where data is not 0. It reads the item, so it must
// run before the item is erased.
void ComboDeleteNotice(HWND hwnd, ComboState* s, int i) {
    if (!ComboValid(s, i) || (!ComboOwnerDraw(hwnd) && !s->items[i].data)) return;
    DELETEITEMSTRUCT dis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(i), hwnd,
                         s->items[i].data};
    if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Starts from the font's height and lets the parent of an owner-drawn box replace it. An itemId of
// -1 asks for the field, 0 or more for a list item. The answer is at least 1, even if the parent
// sets 0.
UINT MeasureCombo(HWND hwnd, ComboState* s, int itemId) {
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(itemId), 0,
                          static_cast<UINT>(WinceFontHeight(s->font)), 0};
    RECT rc;
    GetClientRect(hwnd, &rc);
    mis.itemWidth = static_cast<UINT>(rc.right);
    if (ComboOwnerDraw(hwnd))
        if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return std::max<UINT>(1, mis.itemHeight);
}

// Closes the list and then reports, in the order the parent expects. Cancelling passes accepted as
// false with a pick of -1. A call while nothing is open, or while another call is closing the
// list, returns at once and sends nothing.
void CloseDrop(HWND hwnd, ComboState* s, int pick, bool accepted) {
    if (!s->drop || s->closing) return;
    s->closing = true;
    HWND drop = s->drop;
    // Cleared before the window goes, so messages handled during the destruction already see a
    // closed box.
    s->drop = nullptr;
    if (GetCapture() == drop) ReleaseCapture();
    DestroyWindow(drop);
    s->closing = false;
    bool changed = false;
    // With item 2 selected, picking 2 again sends CBN_SELENDOK and CBN_CLOSEUP only; picking 3
    // also sends CBN_SELCHANGE. The selection is stored before the first notice, so handlers read
    // the new one.
    if (accepted && ComboValid(s, pick) && pick != s->cur) {
        s->cur = pick;
        changed = true;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyCombo(hwnd, accepted ? CBN_SELENDOK : CBN_SELENDCANCEL);
    // Each notice runs the parent's code, which may destroy the box; the rest are then left out.
    if (!IsWindow(hwnd)) return;
    NotifyCombo(hwnd, CBN_CLOSEUP);
    if (changed && IsWindow(hwnd)) NotifyCombo(hwnd, CBN_SELCHANGE);
}

// Builds the list window hidden, fills it, works out its size from the item height, places it and
// only then shows it.
void OpenDrop(HWND hwnd, ComboState* s) {
    if (s->drop) return;
    // Sent before the items are copied, so a parent may fill the box in its handler. The handler
    // may also destroy the box or open the list itself, hence the second check.
    NotifyCombo(hwnd, CBN_DROPDOWN);
    if (!IsWindow(hwnd) || s->drop) return;
    RECT field;
    GetWindowRect(hwnd, &field);
    int width = std::max<int>(s->droppedWidth, field.right - field.left);
    // The two owner-draw bits have the same values for combo boxes and list boxes and are passed
    // straight on. The has-strings bit differs, so it is translated below.
    DWORD style = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | (ComboStyle(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE));
    if (ComboOwnerDraw(hwnd) && (ComboStyle(hwnd) & CBS_HASSTRINGS)) style |= LBS_HASSTRINGS;
    // The height of 20 is provisional; SetWindowPos sets the real one below. The combo box is both
    // the owner and the creation parameter.
    HWND drop = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, u"ComboLBox", u"", style,
                                field.left, field.bottom, width, 20, hwnd, nullptr, nullptr, hwnd);
    if (!drop) return;
    s->drop = drop;
    SendMessageW(drop, WM_SETFONT, reinterpret_cast<WPARAM>(s->font), FALSE);
    // A height of 0 means none was set, and the list keeps its own.
    if (s->itemHeight) SendMessageW(drop, LB_SETITEMHEIGHT, 0, MAKELPARAM(s->itemHeight, 0));
    for (const ComboItem& item : s->items) {
        // The position comes from the list's answer, so the data lands on the item just added.
        LRESULT at = SendMessageW(drop, LB_ADDSTRING, 0,
                                  ComboHasStrings(hwnd) ? reinterpret_cast<LPARAM>(item.text.c_str())
                                                        : static_cast<LPARAM>(item.data));
        SendMessageW(drop, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(item.data));
    }
    int itemHeight = static_cast<int>(SendMessageW(drop, LB_GETITEMHEIGHT, 0, 0));
    // As many whole rows as fit, but no more than there are items and at least one. A dropped
    // height of 100 and items of 16 give 6 rows, or 3 if there are only 3 items. The two pixels
    // added to the height are for the border.
    int rows = std::clamp(s->droppedHeight / std::max(1, itemHeight), 1, std::max(1, ComboCount(s)));
    int height = rows * itemHeight + 2;
    int screenW, screenH;
    WinceScreenSize(&screenW, &screenH);
    int y = field.bottom;
    // On a screen 320 high, a field from 280 to 300 and a list of 98 would end at 398, so the list
    // goes to 182. If it fits neither way it stays below.
    if (y + height > screenH && field.top - height >= 0) y = field.top - height; // no room below: above
    // Moves the list left until its right edge is on the screen; one wider than the screen starts
    // at 0.
    int x = std::min<int>(field.left, std::max(0, screenW - width));
    SetWindowPos(drop, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
    SendMessageW(drop, LB_SETCURSEL, static_cast<WPARAM>(s->cur), 0);
    ShowWindow(drop, SW_SHOWNA);
    // With the capture the list also gets taps outside its own window.
    SetCapture(drop);
    // While open, the field loses its highlight and the arrow button looks pressed.
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Searches from the item after start, wraps round and tries start itself last. Strings are
// compared without regard to case, whole or as a prefix; without strings the data values are
// compared.
int ComboFind(HWND hwnd, ComboState* s, long start, LPARAM what, bool exact) {
    int n = ComboCount(s);
    if (n == 0) return CB_ERR;
    // Any start out of range becomes -1, which means from the first item and keeps the modulo
    // below from going negative.
    if (start < -1 || start >= n) start = -1;
    std::u16string text = ComboHasStrings(hwnd) ? WinceTextOf(reinterpret_cast<LPCWSTR>(what)) : std::u16string();
    for (int k = 1; k <= n; ++k) {
        // With 4 items and a start of 2 the order is 3, 0, 1, 2; with -1 it is 0, 1, 2, 3.
        int i = static_cast<int>((start + k) % n);
        const ComboItem& item = s->items[i];
        bool hit;
        if (!ComboHasStrings(hwnd)) {
            hit = item.data == static_cast<ULONG_PTR>(what);
        } else if (exact) {
            hit = WcsICmp(item.text.c_str(), text.c_str()) == 0;
        } else {
            hit = item.text.size() >= text.size() && WcsNICmp(item.text.c_str(), text.c_str(), text.size()) == 0;
        }
        if (hit) return i;
    }
    return CB_ERR;
}

// Puts the item at the given position, or at the end for -1, and returns its index. A position
// equal to the count is allowed; anything beyond gives CB_ERR.
int ComboInsert(HWND hwnd, ComboState* s, long at, LPARAM value) {
    if (at < -1 || at > ComboCount(s)) return CB_ERR;
    ComboItem item;
    if (ComboHasStrings(hwnd))
        item.text = WinceTextOf(reinterpret_cast<LPCWSTR>(value));
    else
        item.data = static_cast<ULONG_PTR>(value);
    int index = at < 0 ? ComboCount(s) : static_cast<int>(at);
    s->items.insert(s->items.begin() + index, std::move(item));
    // An item put at or before the selection pushes it up by one: with 2 selected, inserting at 1
    // makes it 3, still the same item.
    if (s->cur >= index) ++s->cur;
    return index;
}

// Moves the selection and keeps an open list in step. Callers pass a checked index or -1. Keys ask
// for the notice, while messages from the program do not; selecting the current item again does
// nothing.
void SelectCombo(HWND hwnd, ComboState* s, int i, bool notify) {
    if (i == s->cur) return;
    s->cur = i;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (s->drop) SendMessageW(s->drop, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    if (notify) NotifyCombo(hwnd, CBN_SELCHANGE);
}

void PaintCombo(HWND hwnd, ComboState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    HBRUSH back = WinceControlBrush(hwnd, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
    // The arrow button is as wide as a scroll bar but takes no more than half of a narrow box.
    int button = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), rc.right / 2);
    RECT field{rc.left + 1, rc.top + 1, rc.right - button - 1, rc.bottom - 1};
    HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
    if (ComboOwnerDraw(hwnd)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        // With no selection this is -1 as an unsigned value, and itemData is 0: the parent is to
        // draw an empty field.
        dis.itemID = static_cast<UINT>(s->cur);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s->focused && !s->drop ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = field;
        dis.itemData = ComboValid(s, s->cur) ? s->items[s->cur].data : 0;
        // Whatever the parent changes in the device context is undone before the frame and the
        // button are drawn.
        int saved = SaveDC(dc);
        if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(dc, saved);
    } else {
        if (s->focused && !s->drop) {
            FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        // Comes after the highlight's colour, so a disabled box shows grey text.
        if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        if (ComboValid(s, s->cur)) {
            RECT t{field.left + 2, field.top, field.right, field.bottom};
            // DT_NOPREFIX below makes an ampersand in an item show as it is.
            const std::u16string& text = s->items[s->cur].text;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, oldFont);
    // The frame and the drop-down button.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    RECT arrow{rc.right - button - 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
    WinceDrawEdge(dc, arrow, s->drop != nullptr);
    int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
    // A triangle pointing down: around a centre of (10,10) its corners are (7,9), (14,9) and
    // (10,13). The null pen leaves only the fill.
    POINT tri[3] = {{cx - 3, cy - 1}, {cx + 4, cy - 1}, {cx, cy + 3}};
    oldBrush = SelectObject(dc, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, tri, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    EndPaint(hwnd, &ps);
}

} // namespace

// Handles the messages of the closed box and steers the open list, which reports back through
// WINCE_WM_COMBOPICK. The list does not take the activation, so the keys arrive here and are
// passed on to it.
LRESULT CALLBACK WinceComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto created = gComboStates.Make(hwnd);
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A first value only; WM_CREATE works it out again from the real window size.
        if (cs) created->droppedHeight = std::max(0, cs->cy);
        // The scroll bars a combo box is made with are its list's, not its own.
        if (WinceWindow* w = WinceLocalWindow(hwnd)) w->style &= ~(WS_VSCROLL | WS_HSCROLL);
    }
    // Holds the state for the whole call, since a notice to the parent can destroy the window and
    // drop the table's entry.
    std::shared_ptr<ComboState> keep = gComboStates.Get(hwnd);
    ComboState* s = keep.get();
    if (message == WM_NCDESTROY) gComboStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Going through int turns a 32-bit 0xFFFFFFFF into -1, also where WPARAM is wider.
    long index = static_cast<long>(static_cast<int>(wParam));
    switch (message) {
    case WM_CREATE: {
        // The height a combo box is made with includes its list; the box itself
        // is as high as its field.
        UINT field = static_cast<UINT>(WinceFontHeight(s->font)) + 6;
        // Only the fixed owner-drawn style is measured here: -1 for the field, then 0 for the
        // height shared by the list's items.
        if (ComboStyle(hwnd) & CBS_OWNERDRAWFIXED) {
            field = MeasureCombo(hwnd, s, -1) + 6;
            s->itemHeight = MeasureCombo(hwnd, s, 0);
        }
        RECT r;
        GetWindowRect(hwnd, &r);
        s->fieldHeight = static_cast<int>(field);
        // A box made 120 high with a font height of 14 gets a field of 20 and leaves 100 for the
        // list.
        s->droppedHeight = std::max(0, static_cast<int>(r.bottom - r.top) - s->fieldHeight);
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, s->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        if (s->drop) {
            // Stays set, so a pick sent by the dying list is ignored and the parent gets no
            // closing notices.
            s->closing = true;
            DestroyWindow(s->drop);
            s->drop = nullptr;
        }
        // The notices go out while the items still exist.
        for (int i = 0; i < ComboCount(s); ++i) ComboDeleteNotice(hwnd, s, i);
        s->items.clear();
        break;
    case WM_GETDLGCODE:
        // With the list open the box also claims Enter and Escape, which a dialog would otherwise
        // use itself.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->drop ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT: {
        s->font = reinterpret_cast<HFONT>(wParam);
        // An owner-drawn field keeps its height, since its parent decided it.
        if (!ComboOwnerDraw(hwnd)) {
            s->fieldHeight = WinceFontHeight(s->font) + 6;
            RECT r;
            GetWindowRect(hwnd, &r);
            SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, s->fieldHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCombo(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Losing the focus cancels: the selection stays as it was.
        if (s->drop) CloseDrop(hwnd, s, -1, false);
        if (!IsWindow(hwnd)) return 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyCombo(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // Taking the focus sends notices, and the parent may have destroyed the box by now.
        if (!IsWindow(hwnd)) return 0;
        if (s->drop)
            CloseDrop(hwnd, s, -1, false);
        else
            OpenDrop(hwnd, s);
        return 0;
    case WINCE_WM_COMBOPICK:
        // wParam is the picked index and a nonzero lParam means accepted.
        CloseDrop(hwnd, s, static_cast<int>(static_cast<long>(static_cast<int>(wParam))), lParam != 0);
        return 0;
    case WM_KEYDOWN:
        if (s->drop) {
            if (wParam == VK_ESCAPE)
                CloseDrop(hwnd, s, -1, false);
            else
                SendMessageW(s->drop, WM_KEYDOWN, wParam, lParam);
            return 0;
        }
        // GetKeyState is negative while the key is held, so this is F4 or Alt with the down arrow.
        if (wParam == VK_F4 || (wParam == VK_DOWN && GetKeyState(VK_MENU) < 0)) {
            OpenDrop(hwnd, s);
            return 0;
        }
        if (ComboCount(s) > 0) {
            int n = ComboCount(s);
            // The keys move within the items without wrapping, and SelectCombo sends nothing if
            // the end was already reached. With no selection, up and down both go to the first
            // item.
            int to = s->cur;
            switch (wParam) {
            case VK_UP:
            case VK_LEFT: to = s->cur < 0 ? 0 : std::max(0, s->cur - 1); break;
            case VK_DOWN:
            case VK_RIGHT: to = std::min(n - 1, s->cur + 1); break;
            case VK_HOME:
            case VK_PRIOR: to = 0; break;
            case VK_END:
            case VK_NEXT: to = n - 1; break;
            default: return 0;
            }
            SelectCombo(hwnd, s, to, true);
        }
        return 0;
    case WM_CHAR: {
        // The key press of Enter has already gone to the list.
        if (s->drop && wParam == u'\r') return 0;
        if (!ComboHasStrings(hwnd) || wParam < 0x20 || ComboCount(s) == 0) return 0;
        char16_t c[2] = {static_cast<char16_t>(wParam), 0};
        // Starting after the selection lets a repeated letter step through the matches: with
        // apple, avocado and beet and apple selected, "a" goes to avocado and the next "a" back to
        // apple.
        int i = ComboFind(hwnd, s, s->cur, reinterpret_cast<LPARAM>(c), false);
        if (i >= 0) SelectCombo(hwnd, s, i, true);
        return 0;
    }
    case WM_GETTEXT:
        // The text of the box is that of the selected item, or empty; the window's own text is not
        // used.
        return WinceCopyText(ComboValid(s, s->cur) ? s->items[s->cur].text : std::u16string(),
                             reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return ComboValid(s, s->cur) ? static_cast<LRESULT>(s->items[s->cur].text.size()) : 0;
    case WM_SETTEXT: {
        // Setting the text can only select an item that matches it whole; it never adds one or
        // notifies the parent.
        int i = ComboFind(hwnd, s, -1, lParam, true);
        if (i < 0) return CB_ERR;
        SelectCombo(hwnd, s, i, false);
        return TRUE;
    }
    case CB_ADDSTRING: {
        long at = -1;
        if ((ComboStyle(hwnd) & CBS_SORT) && ComboHasStrings(hwnd)) {
            std::u16string text = WinceTextOf(reinterpret_cast<LPCWSTR>(lParam));
            // Goes before the first item that sorts after it, else at the end, so equal texts keep
            // the order they were added in. Adding Bee to Ant and Cat gives position 1.
            at = ComboCount(s);
            for (int i = 0; i < ComboCount(s); ++i)
                if (WcsICmp(text.c_str(), s->items[i].text.c_str()) < 0) {
                    at = i;
                    break;
                }
        }
        return ComboInsert(hwnd, s, at, lParam);
    }
    case CB_INSERTSTRING:
        // Takes the position as given, without regard to CBS_SORT.
        return ComboInsert(hwnd, s, index, lParam);
    case CB_DELETESTRING:
        if (!ComboValid(s, index)) return CB_ERR;
        ComboDeleteNotice(hwnd, s, static_cast<int>(index));
        // Checked again because the parent's handler may have removed items meanwhile.
        if (!ComboValid(s, index)) return CB_ERR;
        s->items.erase(s->items.begin() + index);
        // Deleting the selected item leaves no selection; deleting one before it moves the index
        // down by one.
        if (s->cur == index) s->cur = -1;
        else if (s->cur > index) --s->cur;
        InvalidateRect(hwnd, nullptr, FALSE);
        return ComboCount(s);
    case CB_RESETCONTENT:
        for (int i = 0; i < ComboCount(s); ++i) ComboDeleteNotice(hwnd, s, i);
        s->items.clear();
        s->cur = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return CB_OKAY;
    case CB_GETCOUNT:
        return ComboCount(s);
    case CB_GETCURSEL:
        return s->cur;
    case CB_SETCURSEL:
        // Clearing the selection succeeds but still answers CB_ERR, as the platform does.
        if (index == -1) {
            SelectCombo(hwnd, s, -1, false);
            return CB_ERR;
        }
        if (!ComboValid(s, index)) return CB_ERR;
        SelectCombo(hwnd, s, static_cast<int>(index), false);
        return index;
    case CB_GETLBTEXT: {
        if (!ComboValid(s, index)) return CB_ERR;
        if (!ComboHasStrings(hwnd)) {
            if (lParam) *reinterpret_cast<ULONG_PTR*>(lParam) = s->items[index].data;
            return sizeof(ULONG_PTR);
        }
        const std::u16string& text = s->items[index].text;
        if (auto* out = reinterpret_cast<LPWSTR>(lParam)) {
            // The message carries no buffer size: the caller must have room for the length from
            // CB_GETLBTEXTLEN plus the terminator.
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
        if (!ComboValid(s, index)) return CB_ERR;
        return ComboHasStrings(hwnd) ? static_cast<LRESULT>(s->items[index].text.size()) : sizeof(ULONG_PTR);
    case CB_FINDSTRING:
        return ComboFind(hwnd, s, index, lParam, false);
    case CB_FINDSTRINGEXACT:
        return ComboFind(hwnd, s, index, lParam, true);
    case CB_SELECTSTRING: {
        int i = ComboFind(hwnd, s, index, lParam, false);
        if (i >= 0) SelectCombo(hwnd, s, i, false);
        return i;
    }
    case CB_GETITEMDATA:
        if (!ComboValid(s, index)) return CB_ERR;
        return static_cast<LRESULT>(s->items[index].data);
    case CB_SETITEMDATA:
        if (!ComboValid(s, index)) return CB_ERR;
        s->items[index].data = static_cast<ULONG_PTR>(lParam);
        return TRUE;
    case CB_SETITEMHEIGHT: {
        UINT h = LOWORD(lParam);
        if (h == 0 || h > 255) return CB_ERR;
        // For the field, 6 pixels are added round the given height and taken off again by
        // CB_GETITEMHEIGHT: 16 is stored as 22 and read as 16.
        if (index == -1) {
            s->fieldHeight = static_cast<int>(h) + 6;
            RECT r;
            GetWindowRect(hwnd, &r);
            SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, s->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            // Used the next time the list opens; a list already open is not told.
            s->itemHeight = h;
        }
        return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
        if (index == -1) return s->fieldHeight - 6;
        return s->itemHeight ? static_cast<LRESULT>(s->itemHeight) : WinceFontHeight(s->font);
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenDrop(hwnd, s);
        else
            CloseDrop(hwnd, s, -1, false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->drop ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam) return CB_ERR;
        RECT r;
        GetWindowRect(hwnd, &r);
        // The box with the list's room added below, whether or not the list is open.
        r.bottom += s->droppedHeight;
        *reinterpret_cast<RECT*>(lParam) = r;
        return TRUE;
    }
    case CB_SETEXTENDEDUI:
        s->extendedUI = wParam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return s->extendedUI ? TRUE : FALSE;
    case CB_GETDROPPEDWIDTH: {
        RECT r;
        GetWindowRect(hwnd, &r);
        return std::max<LRESULT>(s->droppedWidth, r.right - r.left);
    }
    case CB_SETDROPPEDWIDTH:
        s->droppedWidth = static_cast<int>(wParam);
        return s->droppedWidth;
    case CB_INITSTORAGE:
        // The number asked for is capped at 1,048,576, so an absurd request cannot reserve memory
        // without limit.
        s->items.reserve(s->items.size() + std::min<size_t>(wParam, 1u << 20));
        return static_cast<LRESULT>(s->items.capacity());
    case CB_GETTOPINDEX:
        return 0;
    case CB_SETTOPINDEX:
        return ComboValid(s, index) ? CB_OKAY : CB_ERR;
    case CB_LIMITTEXT:
        return TRUE;
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
        return CB_ERR; // a drop-down list has no edit
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintCombo(hwnd, s);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        // The dump shows the selected item's text in place of the window's own.
        info->ownText = true;
        info->text = ComboValid(s, s->cur) ? s->items[s->cur].text : std::u16string();
        info->attributes += " count=" + std::to_string(ComboCount(s)) + " sel=" + std::to_string(s->cur);
        if (s->drop) info->attributes += " dropped";
        for (int i = 0; i < ComboCount(s); ++i) {
            std::string line = "item " + std::to_string(i);
            if (ComboHasStrings(hwnd)) line += " " + WinceDumpQuote(s->items[i].text);
            char data[32];
            snprintf(data, sizeof data, " data=0x%llx", static_cast<unsigned long long>(s->items[i].data));
            line += data;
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
