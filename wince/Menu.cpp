// Menus: the item lists behind HMENU handles, menus read from MENU templates
// (resource data, checked against the resource they lie in), and the tracking
// of pop-up menus: one window per open level, a loop of its own that takes the
// pen and the keys while the program's other messages go on being dispatched.
#include "wince/Menu.h"

#include "wince/ControlsInternal.h"
#include "wince/Gdi.h"
#include "wince/Resource.h"
#include "wince/ShellInternal.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Keeps menus as heap records whose addresses serve as handles, builds them by calls or from
// template bytes, and shows pop-ups as windows. MenuOf accepts only addresses in the live set, so
// a stale handle fails instead of being read. FindMenuItem turns an item and its flags into a
// record and an index for the calls that change or query one item. WinceTrackMenu keeps one
// MenuTrackState on its stack, publishes it through gMenuTrack, and hands pen and key messages to
// MenuPen and MenuKey until the state is done or no level is left.
struct MenuItemRecord {
    UINT flags = 0; // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
    UINT id = 0;
    std::u16string text;
    // Has a meaning only with MF_POPUP in flags. The pop-up can be destroyed on its own while the
    // item still names it, so it is looked up in the live set before it is read.
    HMENU sub = nullptr;
    // The program's own value: SetMenuItemInfoW stores it and GetMenuItemInfoW gives it back.
    ULONG_PTR data = 0;
};

struct MenuRecord {
    bool popup = true;
    std::vector<MenuItemRecord> items;
};

std::set<MenuRecord*>& LiveMenus() {
    static std::set<MenuRecord*> menus;
    return menus;
}

// The cast reads nothing, so a dead address can be compared with the set before anyone follows it.
// The last error is set here, which lets callers simply return on null.
MenuRecord* MenuOf(HMENU menu) {
    auto* m = static_cast<MenuRecord*>(menu);
    if (!m || !LiveMenus().count(m)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return m;
}

HMENU NewMenuHandle(bool popup) {
    auto* m = new MenuRecord;
    m->popup = popup;
    LiveMenus().insert(m);
    return m;
}

// The item an (item, flags) pair names: by position, or by command in the menu
// and its pop-ups, depth first as the platform looks.
bool FindMenuItem(HMENU menu, UINT item, UINT flags, MenuRecord** owner, size_t* index, int depth = 0) {
    MenuRecord* m = MenuOf(menu);
    // Nothing stops a program from appending a menu to itself or to its own pop-up; the depth
    // limit ends the recursion such a loop would cause.
    if (!m || depth > 16) return false;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *owner = m;
        *index = item;
        return true;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItemRecord& it = m->items[i];
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            *owner = m;
            *index = i;
            return true;
        }
        // Zero flags mean a search by command, so only commands are looked for in pop-ups; a
        // position counts in the given menu alone.
        if ((it.flags & MF_POPUP) && FindMenuItem(it.sub, item, 0, owner, index, depth + 1)) return true;
    }
    return false;
}

void DestroyMenuRecord(MenuRecord* m, int depth) {
    // The record leaves the live set before its pop-ups are visited. In a menu that contains
    // itself, the check below then no longer finds it, and it is not deleted twice.
    LiveMenus().erase(m);
    if (depth < 16)
        for (MenuItemRecord& it : m->items)
            if ((it.flags & MF_POPUP) && LiveMenus().count(static_cast<MenuRecord*>(it.sub)))
                DestroyMenuRecord(static_cast<MenuRecord*>(it.sub), depth + 1);
    delete m;
}

bool MakeMenuItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR text, MenuItemRecord* out) {
    MenuItemRecord it;
    it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
    if (flags & MF_POPUP) {
        // A pop-up item needs a live menu. The failure comes before out is written, so the
        // caller's record stays as it was.
        if (!MenuOf(reinterpret_cast<HMENU>(idOrPopup))) return false;
        it.sub = reinterpret_cast<HMENU>(idOrPopup);
    } else {
        it.id = static_cast<UINT>(idOrPopup);
    }
    // With MF_BITMAP or MF_OWNERDRAW the text argument is a bitmap handle or the program's own
    // value, not a string, so it must not be read as one.
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) it.text = text;
    *out = std::move(it);
    return true;
}

// Reads template items up to the MF_END of their level.
class MenuTemplateReader {
public:
    MenuTemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    // An item is a flags word, a command word unless it is a pop-up, and a text ending in a zero
    // word; a pop-up's own items follow directly. Bytes that run out before the item marked MF_END
    // make the whole read fail.
    bool Level(MenuRecord* m, int depth) {
        if (depth > 8) return false;
        for (;;) {
            WORD flags;
            if (!Word(&flags)) return false;
            MenuItemRecord it;
            it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP);
            if (!(flags & MF_POPUP)) {
                WORD id;
                if (!Word(&id)) return false;
                it.id = id;
            }
            if (!Text(&it.text)) return false;
            // A template writes a separator as command 0 with an empty text, so the flag is added
            // here for the painting and hit code.
            if (!(flags & MF_POPUP) && it.id == 0 && it.text.empty()) it.flags |= MF_SEPARATOR;
            if (flags & MF_POPUP) {
                if (++count_ > kMaxItems) return false;
                auto* sub = static_cast<MenuRecord*>(NewMenuHandle(true));
                it.sub = sub;
                // The sub-menu joins its parent before its items are read. If the read then fails,
                // destroying the top menu also frees the half-read ones.
                m->items.push_back(std::move(it));
                if (!Level(sub, depth + 1)) return false;
            } else {
                if (++count_ > kMaxItems) return false;
                m->items.push_back(std::move(it));
            }
            // flags still holds this item's own word after the nested read, so the MF_END of a
            // sub-menu ends only that sub-menu.
            if (flags & MF_END) return true;
        }
    }
    size_t Used() const { return at_; }
    bool Word(WORD* v) {
        // at_ never passes size_, so the subtraction cannot wrap. The bytes are joined low one
        // first, whatever the alignment: 0x34 0x12 reads as 0x1234.
        if (size_ - at_ < 2) return false;
        *v = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }

private:
    // Counted over all levels together, because one reader and its count_ serve the whole
    // template.
    static constexpr int kMaxItems = 4096;
    bool Text(std::u16string* s) {
        for (;;) {
            WORD c;
            if (!Word(&c)) return false;
            if (!c) return true;
            s->push_back(static_cast<char16_t>(c));
        }
    }
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    int count_ = 0;
};

// --- Tracking.

struct MenuLevelState {
    HMENU menu = nullptr;
    HWND window = nullptr;
    // Index into the menu's items, -1 while nothing is highlighted.
    int highlight = -1;
    int itemHeight = 0;
    int separatorHeight = 0;
    std::vector<RECT> itemRects; // client coordinates
};

struct MenuTrackState {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<MenuLevelState> levels;
    bool done = false;
    // Command of the chosen item; 0 stands for no choice when tracking ends.
    UINT chosen = 0;
    // True from a press inside a level until the next lift, so a lift can be told apart from one
    // whose press came before the menu.
    bool penDownInside = false;
    // Whether the menu is being worked by keys. Levels opened then start with an item highlighted,
    // as the arrow keys and Enter need one.
    bool viaKeys = false;
};

// Points at the state in WinceTrackMenu's stack frame while that call runs and is null otherwise,
// which is also how WinceMenuTracking answers.
MenuTrackState* gMenuTrack = nullptr;

int MenuScale() {
    int w, h;
    WinceScreenSize(&w, &h);
    // One layout unit for each full 240 pixels of the shorter side: 240 x 320 gives 1, 480 x 640
    // gives 2, and a smaller screen still gets 1.
    return std::max(1, std::min(w, h) / 240);
}

// The pointer leads into the levels vector, so it must not be kept across the opening or closing
// of a level.
MenuLevelState* LevelOfWindow(HWND hwnd) {
    if (!gMenuTrack) return nullptr;
    for (MenuLevelState& l : gMenuTrack->levels)
        if (l.window == hwnd) return &l;
    return nullptr;
}

// A greyed item can be highlighted but not chosen; a separator can be neither.
bool ItemSelectable(const MenuItemRecord& it) { return !(it.flags & MF_SEPARATOR); }
bool ItemEnabled(const MenuItemRecord& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)); }

std::string MenuItemDump(const MenuItemRecord& it, bool highlighted) {
    if (it.flags & MF_SEPARATOR) return "separator";
    std::string line = (it.flags & MF_POPUP) ? "popup" : "item " + std::to_string(it.id);
    line += " " + WinceDumpQuote(it.text);
    if (it.flags & MF_GRAYED) line += " grayed";
    else if (it.flags & MF_DISABLED) line += " disabled";
    if (it.flags & MF_CHECKED) line += " checked";
    if (highlighted) line += " highlighted";
    return line;
}

void PaintMenuLevel(HWND hwnd, MenuLevelState* level) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    // The menu may have been destroyed while its window is still up. The background is painted all
    // the same, and BeginPaint and EndPaint still run, because otherwise the window would stay
    // invalid and WM_PAINT would keep coming.
    MenuRecord* m = level ? MenuOf(level->menu) : nullptr;
    if (m) {
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        int s = MenuScale();
        // The program can add or remove items while the menu is open, but the rectangles date from
        // the opening, so the loop stops at the shorter of the two lists.
        for (size_t i = 0; i < m->items.size() && i < level->itemRects.size(); ++i) {
            const MenuItemRecord& it = m->items[i];
            RECT r = level->itemRects[i];
            if (it.flags & MF_SEPARATOR) {
                RECT line{r.left + 2 * s, (r.top + r.bottom) / 2, r.right - 2 * s, (r.top + r.bottom) / 2 + 1};
                FillRect(dc, &line, GetSysColorBrush(COLOR_GRAYTEXT));
                continue;
            }
            bool lit = static_cast<int>(i) == level->highlight;
            if (lit) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
            COLORREF colour = !ItemEnabled(it) ? GetSysColor(COLOR_GRAYTEXT)
                              : lit          ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                             : GetSysColor(COLOR_MENUTEXT);
            SetTextColor(dc, colour);
            HPEN pen = CreatePen(PS_SOLID, 1, colour);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            int cy = (r.top + r.bottom) / 2;
            if (it.flags & MF_CHECKED) {
                // A tick in the left margin.
                int x = r.left + 3 * s;
                MoveToEx(dc, x, cy, nullptr);
                LineTo(dc, x + 3 * s, cy + 3 * s);
                LineTo(dc, x + 9 * s, cy - 4 * s);
            }
            if (it.flags & MF_POPUP) {
                // An arrow to the sub-menu in the right margin.
                int x = r.right - 8 * s;
                // Draws the arrow as upright lines that get shorter to the right. LineTo leaves
                // out its end point, hence the + 1: at scale 1 the four lines are 7, 5, 3 and 1
                // pixels high.
                for (int k = 0; k <= 3 * s; ++k) {
                    MoveToEx(dc, x + k, cy - 3 * s + k, nullptr);
                    LineTo(dc, x + k, cy + 3 * s - k + 1);
                }
            }
            // The old pen goes back first, since a pen still selected into a device context must
            // not be deleted.
            SelectObject(dc, oldPen);
            DeleteObject(pen);
            // The margins of 14 and 12 units are the 26 that OpenMenuLevel adds to the text's
            // width.
            RECT text{r.left + 14 * s, r.top, r.right - 12 * s, r.bottom};
            DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
        }
        SelectObject(dc, oldFont);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK MenuPopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintMenuLevel(hwnd, LevelOfWindow(hwnd));
        return 0;
    case WM_ERASEBKGND:
        // Reported as erased because PaintMenuLevel fills the whole client area itself; erasing
        // first would only flicker.
        return 1;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        MenuLevelState* level = LevelOfWindow(hwnd);
        MenuRecord* m = level ? MenuOf(level->menu) : nullptr;
        if (info && m) {
            info->attributes += " menu";
            for (size_t i = 0; i < m->items.size(); ++i)
                info->lines.push_back(MenuItemDump(m->items[i], static_cast<int>(i) == level->highlight));
        }
        return 0;
    }
    // A tap on the menu must not take activation away from the program's window.
    case WM_MOUSEACTIVATE:
        return 3; // MA_NOACTIVATE
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

const char16_t kMenuPopupClass[] = u"MenuPopup";

void RegisterMenuPopupClass() {
    static bool done = false;
    if (done) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MenuPopupProc;
    wc.lpszClassName = kMenuPopupClass;
    wc.hbrBackground = GetSysColorBrush(COLOR_MENU);
    // Stays false when registration fails, so the next opening tries again.
    done = RegisterClassW(&wc) != 0;
}

// Lays the level out and makes its window: beside `anchor` (a parent item in
// screen coordinates) or at x, y with the alignment flags.
bool OpenMenuLevel(MenuTrackState* t, HMENU menu, WORD position, int x, int y, const RECT* anchor) {
    // The owner is told first because it may fill or change the menu in answer. It may also
    // destroy the menu or itself, so both are checked only after this call, and nothing is
    // measured before it.
    SendMessageW(t->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, 0));
    MenuRecord* m = MenuOf(menu);
    if (!m || m->items.empty() || !IsWindow(t->owner)) return false;
    RegisterMenuPopupClass();
    int s = MenuScale();
    MenuLevelState level;
    level.menu = menu;
    HDC dc = GetDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    level.itemHeight = std::max<int>(tm.tmHeight + 6 * s, 18 * s);
    level.separatorHeight = 5 * s;
    int width = 60 * s;
    for (const MenuItemRecord& it : m->items) {
        if (it.flags & MF_SEPARATOR) continue;
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &r,
                  DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
        width = std::max<int>(width, r.right + 26 * s);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(nullptr, dc);
    int screenW, screenH;
    WinceScreenSize(&screenW, &screenH);
    int top = 0;
    for (const MenuItemRecord& it : m->items) {
        int h = (it.flags & MF_SEPARATOR) ? level.separatorHeight : level.itemHeight;
        level.itemRects.push_back(RECT{0, top, width, top + h});
        top += h;
    }
    // The 2 extra pixels are the window's border, one on each side, so the item rectangles end at
    // width - 2.
    width = std::min(width + 2, screenW);
    int height = std::min(top + 2, screenH);
    for (RECT& r : level.itemRects) r.right = width - 2;
    if (anchor) {
        // A sub-menu overlaps its parent a little on the right and flips to the left when it does
        // not fit. At scale 1 on a 240 pixel screen, with a parent item from 100 to 200 and a
        // width of 80, x would be 198 and end at 278, so it becomes 100 - 80 + 2 = 22.
        x = anchor->right - 2 * s;
        if (x + width > screenW) x = anchor->left - width + 2 * s;
        y = anchor->top - 1;
    } else {
        if (t->flags & TPM_RIGHTALIGN) x -= width;
        else if (t->flags & TPM_CENTERALIGN) x -= width / 2;
        if (t->flags & TPM_BOTTOMALIGN) y -= height;
        else if (t->flags & TPM_VCENTERALIGN) y -= height / 2;
    }
    // A sub-menu too low is pushed up to the screen's edge, while a first level opens upwards from
    // its point: y 300 with height 60 on a 320 pixel screen becomes 240. The clamps below then
    // keep either one on the screen.
    if (y + height > screenH) y = anchor ? screenH - height : y - height;
    x = std::max(0, std::min(x, screenW - width));
    y = std::max(0, std::min(y, screenH - height));
    level.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuPopupClass, u"", WS_POPUP | WS_BORDER, x, y,
                                   width, height, nullptr, nullptr, nullptr, nullptr);
    if (!level.window) return false;
    if (t->viaKeys)
        for (size_t i = 0; i < m->items.size(); ++i)
            if (ItemSelectable(m->items[i])) {
                level.highlight = static_cast<int>(i);
                break;
            }
    // The level must be in the list before the window is shown, since painting finds it there
    // through LevelOfWindow. This can move the vector's elements, so references to levels taken
    // before the call are no longer valid after it.
    t->levels.push_back(level);
    ShowWindow(level.window, SW_SHOWNA);
    UpdateWindow(level.window);
    return true;
}

void CloseMenuLevelsFrom(MenuTrackState* t, size_t first) {
    while (t->levels.size() > first) {
        // The level leaves the list before its window is destroyed, so messages sent during the
        // destruction no longer find it. Deepest levels go first.
        HWND w = t->levels.back().window;
        t->levels.pop_back();
        if (IsWindow(w)) DestroyWindow(w);
    }
}

void SetMenuHighlight(MenuLevelState* level, int index) {
    if (level->highlight == index) return;
    level->highlight = index;
    InvalidateRect(level->window, nullptr, FALSE);
}

// Moves the client rectangle by the screen position of the client area's corner. The index is not
// checked here; callers pass one that lies within the level.
RECT ItemOnScreen(const MenuLevelState& level, int index) {
    RECT r = level.itemRects[static_cast<size_t>(index)];
    POINT p{0, 0};
    ClientToScreen(level.window, &p);
    OffsetRect(&r, p.x, p.y);
    return r;
}

// Opens the pop-up of the highlighted item of level `depth`, closing deeper ones.
void OpenHighlightedSubMenu(MenuTrackState* t, size_t depth) {
    MenuLevelState& level = t->levels[depth];
    MenuRecord* m = MenuOf(level.menu);
    if (!m || level.highlight < 0 || static_cast<size_t>(level.highlight) >= m->items.size()) return;
    const MenuItemRecord& it = m->items[static_cast<size_t>(level.highlight)];
    if (!(it.flags & MF_POPUP) || !ItemEnabled(it)) return;
    if (t->levels.size() > depth + 1 && t->levels[depth + 1].menu == it.sub) return;
    CloseMenuLevelsFrom(t, depth + 1);
    // Taken as a copy because OpenMenuLevel adds to the levels vector, which can leave the level
    // reference dangling.
    RECT anchor = ItemOnScreen(level, level.highlight);
    OpenMenuLevel(t, it.sub, static_cast<WORD>(level.highlight), 0, 0, &anchor);
}

// The level and item under a screen point; false outside every level.
bool MenuHit(MenuTrackState* t, POINT screen, size_t* depth, int* index) {
    // Searched from the deepest level up, because a sub-menu lies over the edge of its parent and
    // has to win there. A point on a window's border counts as inside, with index -1.
    for (size_t d = t->levels.size(); d-- > 0;) {
        MenuLevelState& l = t->levels[d];
        RECT r;
        GetWindowRect(l.window, &r);
        if (!PtInRect(&r, screen)) continue;
        *depth = d;
        *index = -1;
        POINT c = screen;
        ScreenToClient(l.window, &c);
        for (size_t i = 0; i < l.itemRects.size(); ++i)
            if (PtInRect(&l.itemRects[i], c)) *index = static_cast<int>(i);
        return true;
    }
    return false;
}

// A pop-up item opens its sub-menu and tracking goes on; any other enabled item records its
// command and ends the loop in WinceTrackMenu.
void ChooseMenuItem(MenuTrackState* t, size_t depth, int index) {
    MenuLevelState& level = t->levels[depth];
    MenuRecord* m = MenuOf(level.menu);
    if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
    const MenuItemRecord& it = m->items[static_cast<size_t>(index)];
    if (!ItemEnabled(it)) return; // a greyed item does nothing
    if (it.flags & MF_POPUP) {
        SetMenuHighlight(&level, index);
        OpenHighlightedSubMenu(t, depth);
        return;
    }
    t->chosen = it.id;
    t->done = true;
}

void MenuPen(MenuTrackState* t, const MSG& msg) {
    bool down = msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK || msg.message == WM_NCLBUTTONDOWN ||
                msg.message == WM_NCLBUTTONDBLCLK;
    bool up = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP;
    size_t depth;
    int index;
    // msg.pt is in screen coordinates, so the test does not depend on which window the message was
    // meant for. depth and index are set only when this is true.
    bool inside = MenuHit(t, msg.pt, &depth, &index);
    if (down) {
        if (!inside) {
            t->done = true; // a tap beside the menu leaves it
            return;
        }
        t->penDownInside = true;
        t->viaKeys = false;
        // A press on a level drops the sub-menus opened from it, even when it lands on a separator
        // or the border.
        CloseMenuLevelsFrom(t, depth + 1);
        MenuRecord* m = MenuOf(t->levels[depth].menu);
        if (index >= 0 && m && ItemSelectable(m->items[static_cast<size_t>(index)])) {
            SetMenuHighlight(&t->levels[depth], index);
            // Pop-ups open on the press and plain items are chosen on the lift, which lets the pen
            // slide to another item before a choice is made. The lift skips pop-ups for this
            // reason.
            if (m->items[static_cast<size_t>(index)].flags & MF_POPUP) ChooseMenuItem(t, depth, index);
        }
    } else if (up) {
        // The lift of the pen that opened the menu (a soft key, a long press)
        // chooses nothing: only a tap within the menu does.
        bool tapped = t->penDownInside;
        t->penDownInside = false;
        if (!tapped || !inside || index < 0) return;
        MenuRecord* m = MenuOf(t->levels[depth].menu);
        if (m && !(m->items[static_cast<size_t>(index)].flags & MF_POPUP)) ChooseMenuItem(t, depth, index);
    } else if (t->penDownInside && inside && index >= 0) {
        MenuRecord* m = MenuOf(t->levels[depth].menu);
        if (m && ItemSelectable(m->items[static_cast<size_t>(index)])) SetMenuHighlight(&t->levels[depth], index);
    }
}

void MenuKey(MenuTrackState* t, UINT vk) {
    if (t->levels.empty()) return;
    size_t depth = t->levels.size() - 1;
    MenuLevelState& level = t->levels[depth];
    MenuRecord* m = MenuOf(level.menu);
    if (!m) {
        t->done = true;
        return;
    }
    // Also reached after the menu was opened by pen, so that sub-menus opened from now on
    // highlight their first item.
    t->viaKeys = true;
    int n = static_cast<int>(m->items.size());
    switch (vk) {
    case VK_UP:
    case VK_DOWN: {
        int step = vk == VK_DOWN ? 1 : -1;
        int i = level.highlight;
        for (int k = 0; k < n; ++k) {
            // Without a highlight, down starts at the first item and up at the last. Adding n
            // before the remainder wraps upwards too: from item 0 of 4, up gives (0 - 1 + 4) % 4 =
            // 3. Separators are stepped over.
            i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
            if (ItemSelectable(m->items[static_cast<size_t>(i)])) break;
        }
        SetMenuHighlight(&level, i);
        break;
    }
    case VK_RIGHT:
        OpenHighlightedSubMenu(t, depth);
        break;
    case VK_RETURN:
        if (level.highlight >= 0) ChooseMenuItem(t, depth, level.highlight);
        break;
    case VK_LEFT:
        // Closing the deepest level makes its parent the current one again, with its highlight
        // still on the item that opened it. The first level ignores this key.
        if (depth > 0) CloseMenuLevelsFrom(t, depth);
        break;
    case VK_ESCAPE:
        if (depth > 0)
            CloseMenuLevelsFrom(t, depth);
        else
            t->done = true;
        break;
    case VK_F1:
    case VK_F2:
        t->done = true; // a soft key closes the menu
        break;
    default:
        break;
    }
}

} // namespace

bool WinceMenuTracking() { return gMenuTrack != nullptr; }

// used receives the number of bytes read, so a caller can find what follows the items in its data.
// It is left alone on failure.
HMENU WinceMenuFromItems(const BYTE* data, size_t size, size_t* used) {
    HMENU menu = NewMenuHandle(true);
    MenuTemplateReader reader(data, size);
    if (!reader.Level(static_cast<MenuRecord*>(menu), 0)) {
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (used) *used = reader.Used();
    return menu;
}

void WinceDumpMenu(HMENU menu, int depth, std::vector<std::string>* lines) {
    MenuRecord* m = MenuOf(menu);
    // The limit also ends the dump of a menu that contains itself.
    if (!m || depth > 8) return;
    for (const MenuItemRecord& it : m->items) {
        lines->push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + MenuItemDump(it, false));
        if (it.flags & MF_POPUP) WinceDumpMenu(it.sub, depth + 1, lines);
    }
}

INT_PTR WinceTrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, WORD position) {
    if (!MenuOf(menu)) return 0;
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Other messages are still dispatched while a menu is open, so a handler may ask for a second
    // one here; only one can be tracked at a time.
    if (gMenuTrack) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return 0;
    }
    MenuTrackState t;
    t.owner = owner;
    t.flags = flags;
    t.viaKeys = (flags & WINCE_TPM_BYKEY) != 0;
    t.flags &= ~static_cast<UINT>(WINCE_TPM_BYKEY);
    // Set before the first level opens, since the pop-up's window procedure reaches its level
    // through this pointer. Every way out below has to clear it, because t dies with this call.
    gMenuTrack = &t;
    if (!OpenMenuLevel(&t, menu, position, x, y, nullptr)) {
        gMenuTrack = nullptr;
        return 0;
    }
    while (!t.done && !t.levels.empty()) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam)); // the program's own loop ends too
            break;
        }
        // A handler run for an earlier message, or inside GetMessageW, may have destroyed the
        // owner.
        if (!IsWindow(t.owner)) break;
        UINT m = msg.message;
        // Pen messages for any window end here and are not dispatched, so a tap beside the menu
        // closes it without also pressing what lies under the pen.
        if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCLBUTTONDBLCLK)) {
            MenuPen(&t, msg);
        } else if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            MenuKey(&t, static_cast<UINT>(msg.wParam));
        } else if (m == WM_HOTKEY) {
            // A key a menu bar hands over: the Back key leaves a level.
            if (!(LOWORD(msg.lParam) & MOD_KEYUP)) MenuKey(&t, HIWORD(msg.lParam));
        } else if (m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYUP || m == WM_SYSCHAR) {
            // taken by the menu
        } else {
            // Everything else goes its normal way, including WM_PAINT for the menu's own windows
            // and timers of the program.
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The windows go while gMenuTrack is still set; t must not be reachable once this function
    // returns.
    CloseMenuLevelsFrom(&t, 0);
    gMenuTrack = nullptr;
    // With TPM_RETURNCMD the answer is the command, or 0 for none. Without it the answer is TRUE
    // even when the menu was left without a choice.
    if (!t.chosen) return flags & TPM_RETURNCMD ? 0 : TRUE;
    if (flags & TPM_RETURNCMD) return t.chosen;
    // Posted rather than sent, so the owner handles the command after this call has returned and
    // the menu is gone.
    if (!(flags & TPM_NONOTIFY) && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(t.chosen, 0), 0);
    return TRUE;
}

// ---------------------------------------------------------------------------

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_MENU);
    if (!res) return nullptr;
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    DWORD size = SizeofResource(instance, res);
    if (!data || size < 4) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The second word of the resource is the number of further header bytes to skip; with 0 the
    // items start at offset 4.
    WORD headerSize = static_cast<WORD>(data[2] | (data[3] << 8));
    // size is at least 4 here, so the subtraction cannot wrap, and passing this test keeps the
    // items' start within the resource.
    if (headerSize > size - 4) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HMENU menu = WinceMenuFromItems(data + 4 + headerSize, size - 4 - headerSize, nullptr);
    // WinceMenuFromItems marks its top menu as a pop-up; a loaded menu resource is a menu bar
    // instead.
    if (MenuRecord* m = menu ? MenuOf(menu) : nullptr) m->popup = false;
    return menu;
}

HMENU CreateMenu() { return NewMenuHandle(false); }
HMENU CreatePopupMenu() { return NewMenuHandle(true); }

BOOL DestroyMenu(HMENU menu) {
    MenuRecord* m = MenuOf(menu);
    if (!m) return FALSE;
    DestroyMenuRecord(m, 0);
    return TRUE;
}

// Asks the set directly instead of MenuOf, so a plain question leaves the last error alone.
BOOL IsMenu(HMENU menu) { return LiveMenus().count(static_cast<MenuRecord*>(menu)) ? TRUE : FALSE; }

HMENU GetSubMenu(HMENU menu, int position) {
    MenuRecord* m = MenuOf(menu);
    if (!m) return nullptr;
    if (position < 0 || static_cast<size_t>(position) >= m->items.size() || !(m->items[position].flags & MF_POPUP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return m->items[static_cast<size_t>(position)].sub;
}

int GetMenuItemCount(HMENU menu) {
    MenuRecord* m = MenuOf(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    MenuRecord* m = MenuOf(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItemRecord& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) return static_cast<DWORD>(-1);
    MenuItemRecord& it = owner->items[index];
    DWORD old = it.flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so flags with neither of them enable the item again. The
    // answer holds only the earlier two bits, or -1 for an item not found.
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    // The change may come while the menu is on the screen, so every open level is redrawn.
    if (gMenuTrack)
        for (MenuLevelState& l : gMenuTrack->levels) InvalidateRect(l.window, nullptr, FALSE);
    return old;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) return static_cast<DWORD>(-1);
    MenuItemRecord& it = owner->items[index];
    DWORD old = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) return static_cast<UINT>(-1);
    const MenuItemRecord& it = owner->items[index];
    UINT state = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
    if (it.flags & MF_POPUP) {
        MenuRecord* sub = MenuOf(it.sub);
        // For a pop-up the number of its items goes above the low byte: 3 items add 0x300. A
        // destroyed pop-up counts as 0.
        state |= static_cast<UINT>(sub ? sub->items.size() : 0) << 8;
    }
    return state;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) {
        // A bad menu handle has already set its own error in MenuOf; only a good menu gets the
        // item-not-found error.
        if (MenuOf(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Only the item goes. A pop-up it named stays alive, and the program can attach it again or
    // must destroy it.
    owner->items.erase(owner->items.begin() + static_cast<long>(index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) {
        if (MenuOf(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // Read before the erase, which destroys the item. Unlike RemoveMenu, this call also destroys
    // the pop-up, provided it is still live.
    HMENU sub = (owner->items[index].flags & MF_POPUP) ? owner->items[index].sub : nullptr;
    owner->items.erase(owner->items.begin() + static_cast<long>(index));
    if (sub && IsMenu(sub)) DestroyMenu(sub);
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuRecord* m = MenuOf(menu);
    if (!m) return FALSE;
    MenuItemRecord it;
    if (!MakeMenuItem(flags, idOrPopup, text, &it)) return FALSE;
    m->items.push_back(std::move(it));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuRecord* m = MenuOf(menu);
    if (!m) return FALSE;
    MenuItemRecord it;
    if (!MakeMenuItem(flags, idOrPopup, text, &it)) return FALSE;
    MenuRecord* owner = m;
    size_t index = m->items.size();
    // Position -1 appends. A command found inside a pop-up changes owner, so the new item goes
    // into that pop-up, in front of the one found.
    if (position != static_cast<UINT>(-1) && !FindMenuItem(menu, position, flags & MF_BYPOSITION, &owner, &index)) {
        owner = m;
        index = m->items.size(); // an item that is not there: at the end, as the platform does
    }
    owner->items.insert(owner->items.begin() + static_cast<long>(index), std::move(it));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, position, flags, &owner, &index)) {
        if (MenuOf(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    MenuItemRecord it;
    // Built completely before the old item is touched, so a bad pop-up handle leaves the menu
    // unchanged.
    if (!MakeMenuItem(flags, idOrPopup, text, &it)) return FALSE;
    // The whole item is replaced: a check mark not given again is lost and data returns to 0. A
    // pop-up the old item named is not destroyed.
    owner->items[index] = std::move(it);
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index)) {
        if (MenuOf(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    MenuItemRecord& it = owner->items[index];
    if (info->fMask & MIIM_SUBMENU) {
        // Handled before the other fields so that a bad handle is refused while the item is still
        // unchanged.
        if (info->hSubMenu && !MenuOf(info->hSubMenu)) return FALSE;
        it.sub = info->hSubMenu;
        it.flags = info->hSubMenu ? (it.flags | MF_POPUP) : (it.flags & ~MF_POPUP);
    }
    if (info->fMask & MIIM_TYPE) {
        if (info->fType & MFT_SEPARATOR) {
            it.flags |= MF_SEPARATOR;
            it.text.clear();
        } else {
            it.flags &= ~MF_SEPARATOR;
            it.text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
        }
    }
    if (info->fMask & MIIM_STATE)
        it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (info->fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    if (info->fMask & MIIM_ID) it.id = info->wID;
    if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index)) {
        if (MenuOf(menu)) SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    const MenuItemRecord& it = owner->items[index];
    if (info->fMask & MIIM_STATE) info->fState = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (info->fMask & MIIM_ID) info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = (it.flags & MF_POPUP) ? it.sub : nullptr;
    if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
    if (info->fMask & MIIM_TYPE) {
        info->fType = (it.flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
        if (info->dwTypeData && info->cch > 0) WcsCopy(info->dwTypeData, info->cch, it.text.c_str());
        // Set to the full length even when the copy was cut short or no buffer was given, so a
        // caller can ask once for the size and again for the text.
        info->cch = static_cast<UINT>(it.text.size());
    }
    return TRUE;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    MenuRecord* owner;
    size_t index;
    if (!FindMenuItem(menu, item, flags, &owner, &index)) return 0;
    const std::u16string& text = owner->items[index].text;
    if (!buffer || maxCount <= 0) return static_cast<int>(text.size());
    WcsCopy(buffer, static_cast<size_t>(maxCount), text.c_str());
    // Counts the characters that fit beside the ending zero: a text of 10 with maxCount 5 gives 4.
    // Without a buffer the full length is returned above.
    return static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(maxCount - 1)));
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    // The by-key flag is the host layer's own, so it is removed from what programs pass; their
    // menus open without a highlight.
    return static_cast<BOOL>(WinceTrackMenu(menu, flags & ~static_cast<UINT>(WINCE_TPM_BYKEY), x, y, owner, 0));
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
    // Only marks the state. The loop in WinceTrackMenu closes the windows once the message being
    // handled returns to it.
    if (gMenuTrack) gMenuTrack->done = true;
    return TRUE;
}
