// Soft-key menu bars: a row at the bottom of the screen with two soft keys,
// each a command or a pop-up menu, pressed with the pen or with F1 and F2.
// The bar of the active window also takes the keys it was asked to hand over
// (SHCMBM_OVERRIDEKEY), which then reach its parent as WM_HOTKEY. A bar comes
// from a MENUBAR resource of our resource files:
//   version (u16) = 1, soft-key count (u16), then per soft key:
//   id (u16), flags (u16: 1 pop-up, 2 the text is a string id, 4 greyed),
//   string id (u16), reserved (u16), text (zero-terminated UTF-16), and for a
//   pop-up its menu's items in the menu-template form.
#include "wince/Menu.h"

#include "wince/ControlsInternal.h"
#include "wince/Gdi.h"
#include "wince/Resource.h"
#include "wince/ShellInternal.h"
#include "wince/ShellServices.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

// State of one soft key, filled from a resource, a menu or a caller's list and later changed by
// the TB_ messages. The id is what those messages look a key up by. For a pop-up key, popup
// decides how a press acts; style is only stored and handed back, so changing it does not turn a
// command into a pop-up.
struct SoftKeyRecord {
    int id = 0;
    std::u16string text;
    bool popup = false;
    HMENU menu = nullptr;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    DWORD_PTR lParam = 0;
};

// One record per bar window. MenuBars() and any running handler share it through shared_ptr, so a
// handler can go on using it after the window is destroyed.
struct MenuBarRecord {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    DWORD flags = 0;
    std::vector<SoftKeyRecord> keys;
    HMENU container = nullptr; // the pop-ups of the soft keys, for SHCMBM_GETMENU
    std::map<UINT, bool> overrides; // key -> handed to the parent
    uint64_t order = 0;             // later bars come first
    // Index of the soft key drawn lit while its pop-up menu is tracked, or -1 when none is.
    int pressed = -1;
};

// The map is ordered by window handle, not by age, so code that wants the latest bar has to
// compare the order fields.
std::map<HWND, std::shared_ptr<MenuBarRecord>>& MenuBars() {
    static std::map<HWND, std::shared_ptr<MenuBarRecord>> bars;
    return bars;
}

// Hands out a shared pointer, so the caller's record outlives a WM_NCDESTROY that arrives while it
// is in use. Gives null for a window that is not a bar, or is one no longer.
std::shared_ptr<MenuBarRecord> BarOf(HWND hwnd) {
    auto it = MenuBars().find(hwnd);
    return it == MenuBars().end() ? nullptr : it->second;
}

const char16_t kMenuBarClass[] = u"menu_worker";

// Whole-number scale from the shorter screen side, at least 1: 240x320 gives 1, 480x640 gives 2,
// and a side below 240 still gives 1 instead of 0.
int BarScale() {
    int w, h;
    WinceScreenSize(&w, &h);
    return std::max(1, std::min(w, h) / 240);
}

// Any one of three states stops a key: indeterminate, not enabled, or hidden. Counting hidden here
// matters because F1 and F2 would otherwise still work a key that is not drawn.
bool SoftKeyGreyed(const SoftKeyRecord& k) {
    return (k.state & TBSTATE_INDETERMINATE) || !(k.state & TBSTATE_ENABLED) || (k.state & TBSTATE_HIDDEN);
}

bool BarShowsSipButton(const MenuBarRecord& bar) {
    return !(bar.flags & SHCMBF_HIDESIPBUTTON) && !WinceSipButtonHidden();
}

// Where each part of the bar lies, in its client area: the soft keys share the
// width that the input panel's button leaves them.
RECT SoftKeyRect(HWND hwnd, const MenuBarRecord& bar, int index) {
    // An index below 0 asks for the input panel's button. On a 240x26 client area the button is 26
    // * 3 / 2 = 39 wide and half is (240 - 39) / 2 = 100, so the left key spans 0 to 100, the
    // button 100 to 139 and the right key 139 to 240, taking the odd pixel.
    RECT c;
    GetClientRect(hwnd, &c);
    int sip = BarShowsSipButton(bar) ? c.bottom * 3 / 2 : 0;
    int half = (c.right - sip) / 2;
    if (index < 0) return RECT{half, 0, half + sip, c.bottom};
    // A lone soft key keeps to the left half; it does not spread over the whole bar.
    if (bar.keys.size() == 1 || index == 0) return RECT{0, 0, half, c.bottom};
    return RECT{half + sip, 0, c.right, c.bottom};
}

// Repaints the whole client area, background included, which is why WM_ERASEBKGND does nothing and
// the redraws ask for no erase.
void PaintMenuBar(HWND hwnd, const MenuBarRecord& bar) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    HBRUSH back = CreateSolidBrush(RGB(0, 48, 96));
    FillRect(dc, &c, back);
    DeleteObject(back);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < bar.keys.size() && i < 2; ++i) {
        const SoftKeyRecord& k = bar.keys[i];
        // A hidden key leaves its place empty; the other key does not move.
        if (k.state & TBSTATE_HIDDEN) continue;
        RECT r = SoftKeyRect(hwnd, bar, static_cast<int>(i));
        if (bar.pressed == static_cast<int>(i)) {
            HBRUSH lit = CreateSolidBrush(RGB(0, 96, 192));
            FillRect(dc, &r, lit);
            DeleteObject(lit);
        }
        SetTextColor(dc, SoftKeyGreyed(k) ? RGB(128, 128, 128) : RGB(255, 255, 255));
        DrawTextW(dc, k.text.c_str(), static_cast<int>(k.text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (BarShowsSipButton(bar)) {
        // The input panel's button: a small keyboard.
        RECT r = SoftKeyRect(hwnd, bar, -1);
        int s = BarScale();
        // The margins grow with the screen scale. At scale 1 a 39x26 button gets a keyboard 31
        // wide and 12 high, and its colour tells whether the panel is shown.
        RECT kb{r.left + 4 * s, r.top + 7 * s, r.right - 4 * s, r.bottom - 7 * s};
        FillRect(dc, &kb, GetSysColorBrush(WinceSipShown() ? COLOR_HIGHLIGHTTEXT : COLOR_BTNFACE));
    }
    // The old font goes back into the device context before EndPaint gives the context up.
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

// Common path for the pen and for F1 and F2. A command is sent and waited for; a pop-up runs its
// whole tracking inside this call, so the parent's code may change or destroy the bar before it
// returns.
void PressSoftKey(HWND hwnd, int index, bool byKey) {
    std::shared_ptr<MenuBarRecord> bar = BarOf(hwnd);
    if (!bar || index < 0 || static_cast<size_t>(index) >= bar->keys.size()) return;
    // Works on a copy, since handlers run by the parent may alter the key through the TB_ messages
    // meanwhile.
    SoftKeyRecord key = bar->keys[static_cast<size_t>(index)];
    if (SoftKeyGreyed(key) || !IsWindow(bar->parent)) return; // a greyed soft key does nothing
    if (!key.popup) {
        SendMessageW(bar->parent, WM_COMMAND, MAKEWPARAM(key.id, 0), reinterpret_cast<LPARAM>(hwnd));
        return;
    }
    // Only one menu is tracked at a time, and the program may have destroyed this key's menu
    // through the handle SHCMBM_GETSUBMENU gave it.
    if (WinceMenuTracking() || !IsMenu(key.menu)) return;
    RECT r;
    GetWindowRect(hwnd, &r);
    int w, h;
    WinceScreenSize(&w, &h);
    bool right = index == 1;
    // With bottom alignment at the bar's top edge the menu opens upwards. The right key's menu is
    // aligned by its right side to the screen width, the left key's by its left side to 0.
    UINT flags = TPM_BOTTOMALIGN | (right ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | (byKey ? WINCE_TPM_BYKEY : 0);
    bar->pressed = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    WinceTrackMenu(key.menu, flags, right ? w : 0, r.top, bar->parent, static_cast<WORD>(key.id));
    // The bar may have been destroyed while the menu was tracked, so it is looked up again before
    // the highlight is taken off.
    if (std::shared_ptr<MenuBarRecord> still = BarOf(hwnd)) {
        still->pressed = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// Finds the first key with this id, or -1; when two keys share an id, the second cannot be reached
// by messages.
int SoftKeyIndex(const MenuBarRecord& bar, int id) {
    for (size_t i = 0; i < bar.keys.size(); ++i)
        if (bar.keys[i].id == id) return static_cast<int>(i);
    return -1;
}

LRESULT CALLBACK MenuBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<MenuBarRecord> bar = BarOf(hwnd);
    // Messages that come during CreateWindowExW, before the record is stored, or after
    // WM_NCDESTROY has removed it, get the default handling.
    if (!bar) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        PaintMenuBar(hwnd, *bar);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEACTIVATE:
        return 3; // MA_NOACTIVATE: the bar never takes the activation from its window
    case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The button is tested first and acts on pen down, as the soft keys do.
        if (BarShowsSipButton(*bar)) {
            RECT sip = SoftKeyRect(hwnd, *bar, -1);
            if (PtInRect(&sip, p)) {
                WinceSipSet(!WinceSipShown());
                InvalidateRect(hwnd, nullptr, FALSE);
                return 0;
            }
        }
        for (size_t i = 0; i < bar->keys.size() && i < 2; ++i) {
            RECT r = SoftKeyRect(hwnd, *bar, static_cast<int>(i));
            if (PtInRect(&r, p)) {
                PressSoftKey(hwnd, static_cast<int>(i), false);
                break;
            }
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_F1 || wParam == VK_F2) {
            // Bit 30 of lParam says the key was already down, so auto-repeat does not press the
            // soft key again.
            if (!(lParam & (1 << 30))) PressSoftKey(hwnd, wParam == VK_F1 ? 0 : 1, true);
            return 0;
        }
        return 0;
    case WM_KEYUP:
    case WM_CHAR:
        return 0;
    case SHCMBM_OVERRIDEKEY: {
        // The low word says which bits to change and the high word gives their new values. Only
        // SHMBOF_NOTIFY counts here: mask and value both set add the key, mask alone removes it,
        // and without the mask the overrides stay as they are. WinceMenuBarTakesKey reads the
        // result.
        WORD mask = LOWORD(lParam), value = HIWORD(lParam);
        if (!(mask & SHMBOF_NOTIFY)) return TRUE;
        if (value & SHMBOF_NOTIFY)
            bar->overrides[static_cast<UINT>(wParam) & 0xFF] = true;
        else
            bar->overrides.erase(static_cast<UINT>(wParam) & 0xFF);
        return TRUE;
    }
    case SHCMBM_GETSUBMENU: {
        int i = SoftKeyIndex(*bar, static_cast<int>(lParam));
        return i >= 0 && bar->keys[static_cast<size_t>(i)].popup
                   ? reinterpret_cast<LRESULT>(bar->keys[static_cast<size_t>(i)].menu)
                   : 0;
    }
    case SHCMBM_GETMENU:
        return reinterpret_cast<LRESULT>(bar->container);
    case TB_BUTTONCOUNT:
        return static_cast<LRESULT>(bar->keys.size());
    case TB_SETBUTTONINFOW: {
        auto* info = reinterpret_cast<const TBBUTTONINFOW*>(lParam);
        int i = SoftKeyIndex(*bar, static_cast<int>(wParam));
        if (i < 0 || !info || info->cbSize != sizeof(TBBUTTONINFOW)) return FALSE;
        SoftKeyRecord& k = bar->keys[static_cast<size_t>(i)];
        // A null text with TBIF_TEXT set empties the label.
        if (info->dwMask & TBIF_TEXT) k.text = info->pszText ? std::u16string(info->pszText) : std::u16string();
        if (info->dwMask & TBIF_STATE) k.state = info->fsState;
        if (info->dwMask & TBIF_STYLE) k.style = info->fsStyle;
        if (info->dwMask & TBIF_LPARAM) k.lParam = info->lParam;
        // Comes after the lookup by the old id; from the next message on, the key answers only to
        // the new one.
        if (info->dwMask & TBIF_COMMAND) k.id = info->idCommand;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TB_GETBUTTONINFOW: {
        auto* info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
        int i = SoftKeyIndex(*bar, static_cast<int>(wParam));
        // Failure is -1 and not 0, because success gives the key's index and 0 is the first key.
        if (i < 0 || !info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
        const SoftKeyRecord& k = bar->keys[static_cast<size_t>(i)];
        if (info->dwMask & TBIF_TEXT) {
            if (info->pszText && info->cchText > 0) WcsCopy(info->pszText, static_cast<size_t>(info->cchText), k.text.c_str());
        }
        if (info->dwMask & TBIF_STATE) info->fsState = k.state;
        if (info->dwMask & TBIF_STYLE) info->fsStyle = k.style;
        if (info->dwMask & TBIF_LPARAM) info->lParam = k.lParam;
        if (info->dwMask & TBIF_COMMAND) info->idCommand = k.id;
        return i;
    }
    case TB_ENABLEBUTTON:
    case TB_SETSTATE: {
        int i = SoftKeyIndex(*bar, static_cast<int>(wParam));
        if (i < 0) return FALSE;
        SoftKeyRecord& k = bar->keys[static_cast<size_t>(i)];
        // TB_SETSTATE replaces the whole state, while TB_ENABLEBUTTON changes single bits and
        // keeps the others, such as hidden. Enabling must also clear the indeterminate bit or the
        // key would stay greyed: 0x10 becomes (0x10 | 0x04) & ~0x10 = 0x04.
        if (message == TB_SETSTATE)
            k.state = static_cast<BYTE>(LOWORD(lParam));
        else if (LOWORD(lParam))
            k.state = static_cast<BYTE>((k.state | TBSTATE_ENABLED) & ~TBSTATE_INDETERMINATE);
        else
            k.state = static_cast<BYTE>(k.state & ~TBSTATE_ENABLED);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case TB_GETSTATE:
    case TB_ISBUTTONENABLED: {
        int i = SoftKeyIndex(*bar, static_cast<int>(wParam));
        if (i < 0) return -1;
        const SoftKeyRecord& k = bar->keys[static_cast<size_t>(i)];
        return message == TB_GETSTATE ? k.state : !SoftKeyGreyed(k);
    }
    // Describes the bar as text: the parent by class name and child id or by title, then one line
    // per soft key, each pop-up key followed by its menu's items.
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        if (!info) return 0;
        WinceWindow* p = WinceLocalWindow(bar->parent);
        info->attributes += " menubar parent=" +
                            (p ? WideToUtf8(p->cls->name) + (p->IsChild() ? "#" + std::to_string(static_cast<int>(p->id))
                                                                           : WinceDumpQuote(p->text))
                               : std::string("none"));
        if (BarShowsSipButton(*bar)) info->attributes += WinceSipShown() ? " sip=on" : " sip=off";
        for (size_t i = 0; i < bar->keys.size(); ++i) {
            const SoftKeyRecord& k = bar->keys[i];
            std::string line = "softkey " + std::to_string(i + 1) + " id=" + std::to_string(k.id) + " " + WinceDumpQuote(k.text);
            if (k.popup) line += " popup";
            if (SoftKeyGreyed(k)) line += " greyed";
            info->lines.push_back(line);
            if (k.popup) {
                std::vector<std::string> items;
                WinceDumpMenu(k.menu, 1, &items);
                info->lines.insert(info->lines.end(), items.begin(), items.end());
            }
        }
        return 0;
    }
    case WM_NCDESTROY: {
        for (SoftKeyRecord& k : bar->keys)
            if (k.popup && IsMenu(k.menu)) DestroyMenu(k.menu);
        if (IsMenu(bar->container)) DestroyMenu(bar->container);
        // From here BarOf no longer finds the bar, while the local shared pointer keeps the record
        // valid until this handler returns.
        MenuBars().erase(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterMenuBarClass() {
    // Set only when registration succeeds, so a failed attempt is tried again with the next bar.
    static bool done = false;
    if (done) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MenuBarProc;
    wc.lpszClassName = kMenuBarClass;
    done = RegisterClassW(&wc) != 0;
}

// Reads a MENUBAR resource; false (ERROR_INVALID_DATA) for damage.
bool ReadMenuBarResource(const BYTE* data, size_t size, HINSTANCE instance, std::vector<SoftKeyRecord>* keys) {
    size_t at = 0;
    // Reads a little-endian word byte by byte, so the data needs no alignment: bytes 0x34 0x12
    // give 0x1234. The check relies on at never passing size, as the unsigned subtraction would
    // otherwise wrap to a huge number.
    auto word = [&](WORD* v) {
        if (size - at < 2) return false;
        *v = static_cast<WORD>(data[at] | (data[at + 1] << 8));
        at += 2;
        return true;
    };
    WORD version, count;
    if (!word(&version) || !word(&count) || version != 1 || count > 2) return false;
    for (WORD i = 0; i < count; ++i) {
        SoftKeyRecord k;
        WORD id, flags, stringId, reserved;
        if (!word(&id) || !word(&flags) || !word(&stringId) || !word(&reserved)) return false;
        k.id = id;
        // The inline text is read even when a string id replaces it, because what follows starts
        // only after its terminating zero.
        for (;;) {
            WORD c;
            if (!word(&c)) return false;
            if (!c) break;
            k.text.push_back(static_cast<char16_t>(c));
        }
        if (flags & 2) {
            LPWSTR text = nullptr;
            // With a buffer size of 0, LoadStringW stores a pointer to the string inside the
            // resource and returns its length. That string need not end in zero, so it is copied
            // by length. When the string is not found, the inline text stays.
            int n = LoadStringW(instance, stringId, reinterpret_cast<LPWSTR>(&text), 0);
            if (n > 0 && text) k.text.assign(text, static_cast<size_t>(n));
        }
        // Replaces the enabled bit instead of adding to it; TB_ENABLEBUTTON can later undo this.
        if (flags & 4) k.state = TBSTATE_INDETERMINATE;
        if (flags & 1) {
            size_t used = 0;
            k.popup = true;
            k.menu = WinceMenuFromItems(data + at, size - at, &used);
            if (!k.menu) {
                for (SoftKeyRecord& done : *keys)
                    if (done.popup) DestroyMenu(done.menu);
                return false;
            }
            // The next soft key begins right after this menu's items, so the count reported in
            // used must be exact and no greater than size - at.
            at += used;
        }
        keys->push_back(std::move(k));
    }
    return true;
}

// The soft keys of a menu resource (SHCMBF_HMENU): one per item of its top level.
bool SoftKeysFromMenu(HINSTANCE instance, UINT id, std::vector<SoftKeyRecord>* keys) {
    HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(id));
    if (!menu) return false;
    // More than two top-level items are ignored. A count of 0 or less skips the loop and gives a
    // bar without soft keys.
    int n = std::min(GetMenuItemCount(menu), 2);
    for (int i = 0; i < n; ++i) {
        SoftKeyRecord k;
        WCHAR text[128] = {0};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        k.text = text;
        if (HMENU sub = GetSubMenu(menu, i)) {
            k.popup = true;
            // A pop-up item has no command id, so its position, 0 or 1, serves as the soft key's
            // id.
            k.id = i;
            RemoveMenu(menu, static_cast<UINT>(i), MF_BYPOSITION); // the soft key owns it now
            // An empty item fills the gap so that positions do not shift. Without it, removing
            // item 0 would move item 1 to position 0, and the next round would miss it.
            InsertMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, 0, text);
            k.menu = sub;
        } else {
            k.id = static_cast<int>(GetMenuItemID(menu, i));
        }
        keys->push_back(std::move(k));
    }
    // The pop-up menus were taken out above, so this does not destroy the ones the soft keys now
    // hold.
    DestroyMenu(menu);
    return true;
}

// Climbs from child windows to the first window without WS_CHILD. The bar needs that window as its
// owner, because WinceMenuBarTakesKey compares the owner with the active window.
HWND TopLevelOfWindow(HWND hwnd) {
    while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

} // namespace

namespace {

// Makes the window of a bar whose soft keys are known; null when it cannot.
HWND MakeMenuBarWindow(std::shared_ptr<MenuBarRecord> bar) {
    // The container lists the same menu handles that the soft keys hold, not copies, so a change
    // made through either shows in both.
    bar->container = CreatePopupMenu();
    for (const SoftKeyRecord& k : bar->keys)
        if (k.popup) AppendMenuW(bar->container, MF_POPUP, reinterpret_cast<UINT_PTR>(k.menu), k.text.c_str());
    static uint64_t order = 0;
    // Numbers start at 1, which lets SHFindMenuBar use 0 for nothing found yet.
    bar->order = ++order;
    RegisterMenuBarClass();
    int w, h;
    WinceScreenSize(&w, &h);
    int height = GetSystemMetrics(SM_CYMENU);
    // The record is known before the bar is shown, so its first paint finds it.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kMenuBarClass, u"", WS_POPUP, 0, h - height, w,
                                height, TopLevelOfWindow(bar->parent), nullptr, nullptr, nullptr);
    // This function has taken over the keys' menus, so on failure it destroys them itself; without
    // a window no WM_NCDESTROY will come to do it.
    if (!hwnd) {
        for (SoftKeyRecord& k : bar->keys)
            if (k.popup) DestroyMenu(k.menu);
        DestroyMenu(bar->container);
        return nullptr;
    }
    bar->hwnd = hwnd;
    MenuBars()[hwnd] = bar;
    // Shown without activation, so the parent's window keeps the focus. A bar made with
    // SHCMBF_HIDDEN exists all the same and waits for CommandBar_Show.
    if (!(bar->flags & SHCMBF_HIDDEN)) ShowWindow(hwnd, SW_SHOWNA);
    return hwnd;
}

} // namespace

// Makes a bar of plain command keys from id and text pairs, with no resource. Pairs after the
// second are dropped, and a parent that WinceLocalWindow does not know gives null.
HWND WinceCreateSoftKeyBar(HWND parent, const std::vector<std::pair<int, std::u16string>>& keys, DWORD flags) {
    if (!WinceLocalWindow(parent)) return nullptr;
    auto bar = std::make_shared<MenuBarRecord>();
    bar->parent = parent;
    bar->flags = flags;
    for (const auto& [id, text] : keys) {
        SoftKeyRecord k;
        k.id = id;
        k.text = text;
        bar->keys.push_back(k);
        if (bar->keys.size() == 2) break;
    }
    return MakeMenuBarWindow(bar);
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !WinceLocalWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared before any loading, so a later failure leaves null here and not an old handle.
    info->hwndMB = nullptr;
    auto bar = std::make_shared<MenuBarRecord>();
    bar->parent = info->hwndParent;
    bar->flags = info->dwFlags;
    // With SHCMBF_EMPTYBAR no resource is looked for, and the bar is made without soft keys.
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        if (info->dwFlags & SHCMBF_HMENU) {
            if (!SoftKeysFromMenu(info->hInstRes, info->nToolBarId, &bar->keys)) return FALSE;
        } else {
            HRSRC res = FindResourceW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId), RT_MENUBAR);
            if (!res) return FALSE;
            const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(info->hInstRes, res)));
            DWORD size = SizeofResource(info->hInstRes, res);
            if (!data || !ReadMenuBarResource(data, size, info->hInstRes, &bar->keys)) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
        }
    }
    HWND hwnd = MakeMenuBarWindow(bar);
    if (!hwnd) return FALSE;
    info->hwndMB = hwnd;
    return TRUE;
}

// A parent may have several bars; the one with the highest order, the latest made, is the answer.
HWND SHFindMenuBar(HWND hwnd) {
    HWND found = nullptr;
    uint64_t best = 0;
    for (auto& [h, bar] : MenuBars())
        if (bar->parent == hwnd && IsWindow(h) && bar->order > best) {
            found = h;
            best = bar->order;
        }
    return found;
}

BOOL CommandBar_Show(HWND bar, BOOL show) {
    if (!BarOf(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}

void WinceMenuBarRedraw() {
    for (auto& [h, bar] : MenuBars())
        if (IsWindow(h)) InvalidateRect(h, nullptr, FALSE);
}

// Turns a key into a message for the bar or its parent and returns true when msg is to be
// delivered. False means the bar has no claim on the key.
bool WinceMenuBarTakesKey(UINT vk, bool down, UINT modifiers, MSG* msg) {
    // The shown bar of the active window, the latest made when there are several.
    HWND active = GetActiveWindow();
    std::shared_ptr<MenuBarRecord> chosen;
    for (auto& [h, bar] : MenuBars()) {
        if (!IsWindowVisible(h) || !IsWindow(bar->parent)) continue;
        HWND owner = GetWindow(h, GW_OWNER);
        // With no active window the owner is not compared, and the latest visible bar takes the
        // key.
        if (active && owner != active) continue;
        if (!chosen || bar->order > chosen->order) chosen = bar;
    }
    if (!chosen) return false;
    *msg = MSG{};
    if (vk == VK_F1 || vk == VK_F2) {
        msg->hwnd = chosen->hwnd;
        msg->message = down ? WM_KEYDOWN : WM_KEYUP;
        msg->wParam = vk;
        // The usual key-message bits: a repeat count of 1, and for a release also bits 30 and 31,
        // previously down and now going up.
        msg->lParam = down ? 1 : static_cast<LPARAM>(0xC0000001u);
        return true;
    }
    // Other keys are taken only if the program asked for them with SHCMBM_OVERRIDEKEY, and they go
    // to the parent, not to the bar.
    auto it = chosen->overrides.find(vk);
    if (it == chosen->overrides.end() || !it->second) return false;
    msg->hwnd = chosen->parent;
    msg->message = WM_HOTKEY;
    // The Back key comes with the identifier the programs look for.
    msg->wParam = vk == VK_ESCAPE ? WINCE_OVERRIDE_HOTKEY_ID : vk;
    // The low word holds the modifiers, with MOD_KEYUP added for a release, and the high word the
    // key. Escape pressed with no modifiers gives 0x001B0000.
    msg->lParam = MAKELPARAM(modifiers | (down ? 0 : MOD_KEYUP), vk);
    return true;
}
