// The dialog manager: dialogs made from templates, the dialog class's default
// procedure, the modal loop, keyboard navigation among the controls and the
// dialog-unit arithmetic. A template is file data (the language file can be
// replaced on the device), so it is read through one bounds-checked reader and
// a damaged one is refused before any window is made.
#include "wince/ControlsInternal.h"

#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

// ---------------------------------------------------------------------------
// Reading templates.

// Every read is checked against the end; the first overrun sets `failed` and
// later reads answer zeros, so a record is read whole and checked once.
class TemplateReader {
public:
    // The bytes are borrowed, not copied. They must outlive the reader, and also the items read
    // from them, whose creation data points into the same block.
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool Failed() const { return failed_; }
    // Answers 0 after a failure, so a count compared with it is refused as well.
    size_t Remaining() const { return failed_ ? 0 : size_ - at_; }
    WORD Word() {
        if (!Need(2)) return 0;
        // The word is put together from two bytes, low byte first, so it needs neither an aligned
        // address nor a little-endian host. The bytes 34 12 give 0x1234.
        WORD v = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD lo = Word();
        return lo | (static_cast<DWORD>(Word()) << 16);
    }
    // Positions and sizes are signed: the word 0xFFFF becomes -1.
    short Short() { return static_cast<short>(Word()); }
    // A zero-terminated UTF-16 string.
    std::u16string String() {
        std::u16string s;
        for (;;) {
            // Each pass either moves on by two bytes or fails, so a string without a terminator
            // ends at the end of the data. The characters read up to there are still returned,
            // which is why callers have to ask Failed().
            WORD c = Word();
            if (failed_ || c == 0) return s;
            s.push_back(static_cast<char16_t>(c));
        }
    }
    // 0 (none), 0xFFFF and an ordinal, or a string.
    std::u16string NameOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        if (!Need(2)) return {};
        // The first word is looked at without moving on. When it is neither 0 nor 0xFFFF it is
        // already the first character of the name, and String() has to read it again.
        WORD first = static_cast<WORD>(data_[at_] | (data_[at_ + 1] << 8));
        if (first == 0) {
            at_ += 2;
            return {};
        }
        if (first == 0xFFFF) {
            at_ += 2;
            *ordinal = Word();
            return {};
        }
        return String();
    }
    void Align4() {
        // Rounds the offset up to a multiple of four counted from the start of the template, not
        // from the memory address. 22 becomes (22 + 3) & ~3 = 24, and 24 stays 24.
        size_t next = (at_ + 3) & ~static_cast<size_t>(3);
        if (next > size_) {
            failed_ = true;
            return;
        }
        at_ = next;
    }
    // Only a position: the bytes there may be used once a following read or Skip has succeeded.
    const BYTE* Here() const { return data_ + at_; }
    void Skip(size_t n) {
        if (Need(n)) at_ += n;
    }

private:
    bool Need(size_t n) {
        // Comparing n with what is left, instead of adding it to at_, cannot overflow. It relies
        // on at_ not passing size_, which holds because at_ moves only after a check.
        if (failed_ || n > size_ - at_) {
            failed_ = true;
            return false;
        }
        return true;
    }
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
    bool failed_ = false;
};

// The smallest control record: header, class, title and creation-data size.
constexpr size_t kMinItemBytes = 18 + 2 + 2 + 2;
// Larger sizes are damage, not design: a dialog of them would need gigabytes of
// pixels, and a font of them would take the measuring with it.
constexpr int kMaxDialogUnits = 2048;
constexpr int kMaxPointSize = 144;

// ---------------------------------------------------------------------------
// Dialog state.

struct DialogState {
    // One of these exists for each window made by CreateFromSpec, from just after the window's
    // creation until WM_NCDESTROY.
    HWND hwnd = nullptr;
    HFONT font = nullptr;
    // True when FontOf created the font for this dialog; a stock font must not be counted as
    // owned.
    bool ownFont = false;
    int baseX = 4, baseY = 8; // dialog base units of the font
    // Set by EndDialog, possibly while WM_INITDIALOG is still running. CreateFromSpec and the
    // modal loop both look at it after sending messages.
    bool ended = false;
    INT_PTR result = 0;
    // The owner the modal loop disabled and still has to enable. Whoever enables it first,
    // EndDialog or the loop's end, sets this to null so that it happens once.
    HWND disabledOwner = nullptr;
    // May name a window that has been destroyed, hidden or disabled since; RestoreFocus checks it
    // before use.
    HWND focus = nullptr; // the control to give the focus back to
    int defId = 0;        // 0: the first default push button, else IDOK
    bool initializing = false;
    bool sizedWhileInitializing = false;
    DWORD done = 0; // SHDB_SHOW / SHDB_SHOWCANCEL while shown
};

// The states are shared so that CreateFromSpec and WinceRunModalDialog can hold one across
// messages. A handler may destroy the dialog, which erases the entry here, and they still read
// ended and result afterwards.
std::map<HWND, std::shared_ptr<DialogState>> gDialogs;

// Null for a window that did not come from CreateFromSpec, and for messages sent while
// CreateWindowExW is still running, since the entry is added after it returns. The pointer holds
// only as long as the window does.
DialogState* StateOf(HWND hwnd) {
    auto it = gDialogs.find(hwnd);
    return it == gDialogs.end() ? nullptr : it->second.get();
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void BaseUnitsOf(HFONT font, int* x, int* y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, WinceControlFont(font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE s{};
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The average letter width is rounded to the nearest pixel without fractions: an extent of 338
    // for the 52 letters gives 338 / 26 = 13, then (13 + 1) / 2 = 7, for a true average of 6.5.
    // Both units are kept at 1 or more, so dialog units do not collapse to nothing.
    GetTextExtentPoint32W(dc, kAlphabet, 52, &s);
    SelectObject(dc, old);
    DeleteDC(dc);
    *x = std::max<int>(1, (s.cx / 26 + 1) / 2);
    *y = std::max<int>(1, tm.tmHeight);
}

// The template's font, or the system font (not owned) when it names none.
HFONT FontOf(const WinceDialogSpec& spec, bool* owned) {
    *owned = false;
    // A spec without DS_SETFONT carries -1 here, and a template may also name a size of 0; both
    // mean the system font.
    if (spec.pointSize <= 0) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    LOGFONTW lf{};
    // A negative height asks for the height of the characters without the internal leading, which
    // is what a point size means. 9 points at 96 dots per inch give -(9 * 96 / 72) = -12.
    lf.lfHeight = -MulDiv(spec.pointSize, ScreenDpi(), 72);
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    // lfFaceName has room for 32 characters with its terminator, so a longer name is cut to 31.
    size_t n = std::min<size_t>(spec.face.size(), 31);
    std::copy(spec.face.begin(), spec.face.begin() + n, lf.lfFaceName);
    lf.lfFaceName[n] = 0;
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    *owned = true;
    return font;
}

// Four horizontal units make one base width and eight vertical units one base height. MulDiv
// rounds to the nearest pixel: 50 units at a base width of 7 are 350 / 4 = 87.5, so 88. A spec in
// pixels passes through unchanged.
int ToPixelsX(int units, int baseX, bool pixels) { return pixels ? units : MulDiv(units, baseX, 4); }
int ToPixelsY(int units, int baseY, bool pixels) { return pixels ? units : MulDiv(units, baseY, 8); }

// Null marks an ordinal that stands for no class; the template reader refuses such an item and
// CreateFromSpec treats it as a class that cannot be found.
const char16_t* AtomClass(WORD atom) {
    switch (atom) {
    case 0x80: return WC_BUTTONW;
    case 0x81: return WC_EDITW;
    case 0x82: return WC_STATICW;
    case 0x83: return WC_LISTBOXW;
    case 0x84: return WC_SCROLLBARW;
    case 0x85: return WC_COMBOBOXW;
    default: return nullptr;
    }
}

// A control that can take the focus: its own style says visible and enabled
// (the dialog itself may not be shown yet).
bool Focusable(HWND h) {
    LONG style = h ? GetWindowLongW(h, GWL_STYLE) : 0;
    return h && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The dialog's controls in tab order (the order of the template).
std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> out;
    // Walks the direct children in z-order, top first. CreateFromSpec puts each new control at the
    // bottom, which is what makes this the template's order; changing a control's z-order later
    // changes the tab order too.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

void SaveFocus(DialogState* s) {
    HWND f = GetFocus();
    // When the focus lies outside the dialog, the control remembered earlier is kept.
    if (f && IsChild(s->hwnd, f)) s->focus = f;
}

void SelectAllIfEdit(HWND control) {
    // Asks the control itself whether it understands EM_SETSEL, so other classes that answer like
    // an edit are served too. The range 0 to -1 selects the whole text.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

void RestoreFocus(DialogState* s) {
    HWND target = s->focus;
    // Falls back to the first tab stop when the remembered control can no longer take the focus.
    if (!target || !IsWindow(target) || !IsChild(s->hwnd, target) || !Focusable(target))
        target = GetNextDlgTabItem(s->hwnd, nullptr, FALSE);
    // Leaves the focus alone when it is already right, which spares the control a needless round
    // of focus messages.
    if (target && GetFocus() != target) SetFocus(target);
}

// An id set through DM_SETDEFID wins. Otherwise the first button of the default type decides, and
// 0 means that the dialog has no default button.
int DefaultId(DialogState* s) {
    if (s->defId) return s->defId;
    for (HWND c : Controls(s->hwnd))
        if (WinceClassIs(c, WC_BUTTONW) && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return GetDlgCtrlID(c);
    return 0;
}

// Gives the button's place in window coordinates, the ones GetWindowDC draws in. WS_CAPTION is
// made of two style bits, so both have to be compared; a frame with only one of them has no
// caption and gets an empty rectangle.
RECT DoneButtonRect(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || (w->style & WS_CAPTION) != WS_CAPTION) return RECT{0, 0, 0, 0};
    RECT c = WinceClientInWindow(w);
    int width = w->rect.right - w->rect.left;
    int border = c.left;
    // The top border is taken to be as thick as the left one, and the rest above the client area
    // is the caption. With a width of 200 and a client area starting at 3, 23, h is 20 and the
    // button covers 161, 6 to 193, 20.
    int h = c.top - border;
    return RECT{width - border - 2 * h + 4, border + 3, width - border - 4, c.top - 3};
}

bool DoneButtonShown(DialogState* s) {
    // The style bit hides the button whatever state was asked for.
    return s->done && !(GetWindowLongW(s->hwnd, GWL_STYLE) & WS_NONAVDONEBUTTON);
}

void DrawDoneButton(DialogState* s) {
    if (!DoneButtonShown(s)) return;
    RECT r = DoneButtonRect(s->hwnd);
    if (IsRectEmpty(&r)) return;
    HDC dc = GetWindowDC(s->hwnd);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_CAPTIONTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The null brush leaves the caption visible inside the rounded outline.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    SetBkMode(dc, TRANSPARENT);
    const char16_t* text = s->done == SHDB_SHOWCANCEL ? u"x" : u"ok";
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    ReleaseDC(s->hwnd, dc);
}

// The default processing of the dialog class, after the dialog procedure.
LRESULT DialogDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* s = StateOf(hwnd);
    switch (message) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The dialog sends the colour message to itself, so it passes through DefDlgProcW and the
        // dialog procedure can choose the brush.
        HBRUSH brush = reinterpret_cast<HBRUSH>(
            SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
        if (!brush || GetObjectType(brush) != OBJ_BRUSH) brush = GetSysColorBrush(COLOR_STATIC);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // With a hollow brush nothing is filled, yet the message still counts as answered and what
        // was on the DC before stays.
        if (!WinceIsHollowBrush(brush)) FillRect(dc, &rc, brush);
        return 1;
    }
    case WM_CLOSE:
        // Closing is turned into a Cancel command and destroys nothing here; the dialog procedure
        // decides what happens. It is posted, so it runs only after the current message is
        // finished.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_SHOWWINDOW:
        if (s && !wParam) SaveFocus(s);
        break;
    case WM_ACTIVATE:
        if (!s) break;
        // Only the low word tells how the window is activated. Returning 0 keeps the message from
        // DefWindowProcW, which would put the focus on the dialog itself instead of on a control.
        if (LOWORD(wParam) == WA_INACTIVE)
            SaveFocus(s);
        else
            RestoreFocus(s);
        return 0;
    case WM_SETFOCUS:
        if (s) RestoreFocus(s);
        return 0;
    case WM_GETFONT:
        return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_SETFONT:
        if (s && wParam) s->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case DM_GETDEFID: {
        int id = s ? DefaultId(s) : 0;
        // The high word tells a real answer from none; without a default button the whole result
        // is 0.
        return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        if (!s) return FALSE;
        // The old default button becomes a plain one and the new one the default.
        HWND old = GetDlgItem(hwnd, DefaultId(s));
        if (old && WinceClassIs(old, WC_BUTTONW)) SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        // Stored only after the old button was looked up, because DefaultId answers the new id
        // from here on.
        s->defId = static_cast<int>(wParam);
        HWND now = GetDlgItem(hwnd, s->defId);
        // Only a plain push button takes the default look. A check box or an owner-drawn button
        // keeps its type, though its id is still the default one.
        if (now && WinceClassIs(now, WC_BUTTONW) &&
            (GetWindowLongW(now, GWL_STYLE) & BS_TYPEMASK) == BS_PUSHBUTTON)
            SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        // A nonzero low word of lParam means that wParam is the control's handle. Otherwise wParam
        // gives the direction, with nonzero meaning backwards.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
        if (target && IsChild(hwnd, target)) {
            SetFocus(target);
            SelectAllIfEdit(target);
        }
        return 0;
    }
    case WM_NCPAINT:
        // The frame is painted first, since the caption would otherwise cover the button.
        DefWindowProcW(hwnd, message, wParam, lParam);
        if (s) DrawDoneButton(s);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (s && wParam == HTCAPTION && DoneButtonShown(s)) {
            RECT r = DoneButtonRect(hwnd);
            RECT win;
            GetWindowRect(hwnd, &win);
            // lParam holds screen coordinates. Taking off the window's corner gives the window
            // coordinates DoneButtonRect uses, and the signed macros keep positions left of or
            // above the screen right.
            POINT p{GET_X_LPARAM(lParam) - win.left, GET_Y_LPARAM(lParam) - win.top};
            if (PtInRect(&r, p)) {
                int id = s->done == SHDB_SHOWCANCEL ? IDCANCEL : IDOK;
                SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            }
            // While the button is shown, a press anywhere on the caption ends here and does not
            // reach the default processing.
            return 0;
        }
        break;
    case WM_GETDLGCODE:
    case WM_NOTIFY:
        return 0;
    case WM_NCDESTROY: {
        auto it = gDialogs.find(hwnd);
        if (it != gDialogs.end()) {
            // The controls are gone before their dialog, so its font can go too.
            if (it->second->ownFont) DeleteObject(it->second->font);
            // Cleared in the shared state too, since CreateFromSpec or the modal loop may still
            // hold it after the entry is gone.
            it->second->ownFont = false;
            gDialogs.erase(it);
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Makes the dialog window and its controls and sends WM_INITDIALOG; null when
// a control cannot be made (GetLastError says why). The state lives in gDialogs.
HWND CreateFromSpec(HINSTANCE instance, const WinceDialogSpec& spec, HWND parent, DLGPROC proc, LPARAM param) {
    // The state comes before the window, because the window's size depends on the base units of
    // the font.
    auto state = std::make_shared<DialogState>();
    state->font = FontOf(spec, &state->ownFont);
    BaseUnitsOf(state->font, &state->baseX, &state->baseY);
    // Frees the font while there is no window to do it. Once the state is in gDialogs,
    // WM_NCDESTROY has that task.
    auto fontGuard = [&]() {
        if (state->ownFont) DeleteObject(state->font);
        state->ownFont = false;
    };

    // The window is made hidden, so nobody sees it half built. The callers show it after
    // WM_INITDIALOG.
    DWORD style = spec.style & ~WS_VISIBLE;
    bool child = (style & WS_CHILD) != 0;
    RECT r{0, 0, ToPixelsX(spec.cx, state->baseX, spec.pixels), ToPixelsY(spec.cy, state->baseY, spec.pixels)};
    r.right = std::max<int>(r.right, 0);
    r.bottom = std::max<int>(r.bottom, 0);
    // The template gives the size of the client area; this adds the borders and the caption its
    // styles call for.
    AdjustWindowRectEx(&r, style, FALSE, spec.exStyle);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = ToPixelsX(spec.x, state->baseX, spec.pixels), y = ToPixelsY(spec.y, state->baseY, spec.pixels);
    if (!child) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        POINT origin{work.left, work.top};
        // Positions count from the parent's client area, or from the work area when there is no
        // parent or DS_ABSALIGN is set.
        if (parent && !(spec.style & DS_ABSALIGN)) {
            POINT p{0, 0};
            ClientToScreen(parent, &p);
            origin = p;
        }
        if (spec.style & DS_CENTER) {
            x = work.left + (work.right - work.left - width) / 2;
            y = work.top + (work.bottom - work.top - height) / 2;
        } else {
            x += origin.x;
            y += origin.y;
        }
        // Keep it on the screen, below the task bar.
        x = std::max<int>(work.left, std::min<int>(x, work.right - width));
        // The outer max wins when the dialog is larger than the work area. With a work area from
        // 26 to 320 and a height of 400, min(y, -80) is raised to 26: the top stays visible and
        // the bottom runs off.
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
    }
    const char16_t* className = spec.className.empty() ? WC_DIALOGW : spec.className.c_str();
    HWND hwnd = CreateWindowExW(spec.exStyle, className, spec.title.c_str(), style, x, y, width, height, parent,
                                nullptr, instance, nullptr);
    if (!hwnd) {
        fontGuard();
        return nullptr;
    }
    state->hwnd = hwnd;
    // From here on the dialog has its state and, one line later, its procedure. Messages sent
    // during CreateWindowExW found neither, which is why DefDlgProcW and DialogDefault must cope
    // with nulls.
    gDialogs[hwnd] = state;
    SetWindowLongPtrW(hwnd, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // A handler may have destroyed the dialog. WM_NCDESTROY has then dropped the state, so nothing
    // is left to free here.
    if (!IsWindow(hwnd)) return nullptr;

    for (const WinceDialogItem& item : spec.items) {
        const char16_t* cls = item.className.empty() ? AtomClass(item.classAtom) : item.className.c_str();
        HWND control = nullptr;
        if (cls) {
            // A control has to be a child whatever its template says, so WS_CHILD is forced and
            // WS_POPUP removed. Negative sizes become 0.
            control = CreateWindowExW(item.exStyle, cls, item.title.c_str(), (item.style | WS_CHILD) & ~WS_POPUP,
                                      ToPixelsX(item.x, state->baseX, spec.pixels),
                                      ToPixelsY(item.y, state->baseY, spec.pixels),
                                      std::max(0, ToPixelsX(item.cx, state->baseX, spec.pixels)),
                                      std::max(0, ToPixelsY(item.cy, state->baseY, spec.pixels)), hwnd,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance,
                                      const_cast<BYTE*>(item.data));
        } else {
            // Reached only by a spec the host built, since WinceReadDialogTemplate refuses unknown
            // ordinals.
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        }
        if (!IsWindow(hwnd)) return nullptr;
        if (!control) {
            // With DS_NOFAILCREATE a control that cannot be made is left out and the others
            // follow; otherwise one failure gives up the whole dialog.
            if (spec.style & DS_NOFAILCREATE) continue;
            // Read before DestroyWindow, whose handlers may change the last error, and set again
            // after it.
            DWORD error = GetLastError();
            DestroyWindow(hwnd);
            SetLastError(error ? error : ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // Controls keep the template's order, which is also the tab order.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    }

    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    state->initializing = true;
    // A nonzero answer leaves the focus to the dialog manager; zero means that the procedure has
    // placed it itself.
    LRESULT focusIt = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    state->initializing = false;
    if (!IsWindow(hwnd)) return nullptr;
    // The procedure may have ended the dialog or destroyed its first control by now, so both are
    // checked again.
    if (focusIt && first && IsWindow(first) && !state->ended) {
        SetFocus(first);
        SelectAllIfEdit(first);
    }
    // Remembers the focus chosen during set-up, so that the activation that comes with showing the
    // dialog returns to it.
    SaveFocus(state.get());
    // A dialog sized to the screen while it was set up lays itself out once more,
    // now that its own set-up is done.
    if (state->sizedWhileInitializing && IsWindow(hwnd) && !state->ended) {
        RECT c;
        GetClientRect(hwnd, &c);
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

bool SpecFromResource(HINSTANCE instance, LPCWSTR name, WinceDialogSpec* spec) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return false;
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    DWORD size = SizeofResource(instance, res);
    if (!data || !WinceReadDialogTemplate(data, size, spec)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

bool SpecFromPointer(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, WinceDialogSpec* spec) {
    if (!dialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A template in a resource is read within that resource; one the program
    // built in memory is its own and is trusted to be whole.
    size_t available = 0;
    // A bare pointer carries no length, so outside a resource the reader is given 1 MiB as its
    // limit.
    if (!WinceResourceExtent(instance, dialogTemplate, &available)) available = 1u << 20;
    if (!WinceReadDialogTemplate(reinterpret_cast<const BYTE*>(dialogTemplate), available, spec)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Gives the size of the client area, without borders or caption. The font is made only for
// measuring and no window is needed.
bool SpecSize(const WinceDialogSpec& spec, SIZE* pixels) {
    bool owned;
    HFONT font = FontOf(spec, &owned);
    int bx, by;
    BaseUnitsOf(font, &bx, &by);
    if (owned) DeleteObject(font);
    pixels->cx = ToPixelsX(spec.cx, bx, spec.pixels);
    pixels->cy = ToPixelsY(spec.cy, by, spec.pixels);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

bool WinceReadDialogTemplate(const BYTE* data, size_t size, WinceDialogSpec* spec) {
    if (!data || !spec) return false;
    TemplateReader r(data, size);
    // Filled apart from the caller's spec, which stays as it was when the template is refused.
    WinceDialogSpec out;
    out.style = r.Dword();
    out.exStyle = r.Dword();
    // The extended template (a version word 1 and 0xFFFF) is not ours.
    if (!r.Failed() && (out.style & 0xFFFF0000u) == 0xFFFF0000u && (out.style & 0xFFFF) == 1) return false;
    WORD count = r.Word();
    out.x = r.Short();
    out.y = r.Short();
    out.cx = r.Short();
    out.cy = r.Short();
    WORD ordinal;
    r.NameOrOrdinal(&ordinal); // menus are bars of their own on the handheld
    out.className = r.NameOrOrdinal(&ordinal);
    if (ordinal) out.className.clear();
    out.title = r.String();
    // Point size and face are in the template only with this style. Reading them without it would
    // take the first control's bytes for a font.
    if (out.style & DS_SETFONT) {
        out.pointSize = r.Word();
        out.face = r.String();
    }
    // One check covers the whole header, since after the first overrun the reader hands out zeros.
    if (r.Failed()) return false;
    // The fields are signed words, so a size can come out negative. The position has no such
    // limit; a top-level dialog is moved into the work area when it is made.
    if (out.cx < 0 || out.cy < 0 || out.cx > kMaxDialogUnits || out.cy > kMaxDialogUnits) return false;
    if (out.pointSize > kMaxPointSize) return false;
    // Checked before memory is set aside for the items. A record takes 24 bytes at the least, so
    // 240 remaining bytes allow ten controls at most and a count of 11 is refused.
    if (count > r.Remaining() / kMinItemBytes) return false;
    out.items.reserve(count);
    for (WORD i = 0; i < count; ++i) {
        r.Align4();
        WinceDialogItem item;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = r.Short();
        item.y = r.Short();
        item.cx = r.Short();
        item.cy = r.Short();
        item.id = r.Word();
        item.className = r.NameOrOrdinal(&item.classAtom);
        WORD titleOrdinal;
        item.title = r.NameOrOrdinal(&titleOrdinal);
        // Taken before the size word is read, because a control's creation data begins with that
        // word.
        const BYTE* creation = r.Here();
        WORD extra = r.Word();
        if (extra) {
            // The creation data counts its own size word.
            if (extra < 2) return false;
            // extra is at least 2 here; a smaller value would wrap around in the subtraction. A
            // size of 6 leaves 4 bytes to skip.
            r.Skip(extra - 2u);
            item.data = creation;
        }
        if (r.Failed()) return false;
        // An item without a class name needs a known ordinal, so a bad one is found before any
        // window exists.
        if (item.className.empty() && !AtomClass(item.classAtom)) return false;
        out.items.push_back(std::move(item));
    }
    *spec = std::move(out);
    return true;
}

// Answers 0 for an owner that is no window and -1 when the dialog cannot be made, as the DialogBox
// functions do.
INT_PTR WinceRunModalDialog(HINSTANCE instance, const WinceDialogSpec& spec, HWND owner, DLGPROC proc,
                            LPARAM param) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Climbs from a child control to its top-level window. Disabling only the child would leave
    // the rest of the owner's window usable during the dialog.
    HWND ownerTop = owner;
    while (ownerTop && (GetWindowLongW(ownerTop, GWL_STYLE) & WS_CHILD)) ownerTop = GetParent(ownerTop);
    WinceDialogSpec top = spec;
    top.style &= ~WS_CHILD;
    HWND hwnd = CreateFromSpec(instance, top, ownerTop, proc, param);
    if (!hwnd) {
        if (!GetLastError()) SetLastError(ERROR_INVALID_DATA);
        return -1;
    }
    auto found = gDialogs.find(hwnd);
    if (found == gDialogs.end()) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // A reference of its own, because the entry in gDialogs goes away when the dialog is destroyed
    // and the result is read after the loop.
    std::shared_ptr<DialogState> state = found->second;
    // An owner that was disabled before, for example by another modal dialog, is not recorded and
    // so is not enabled at the end. A dialog that ended during WM_INITDIALOG skips this and is not
    // shown at all.
    if (ownerTop && IsWindowEnabled(ownerTop) && !state->ended) {
        EnableWindow(ownerTop, FALSE);
        state->disabledOwner = ownerTop;
    }
    if (!state->ended) {
        ShowWindow(hwnd, SW_SHOW);
        // The loop runs everything of the program: timers, posted and sent
        // messages (also another program's), painting and the input script.
        while (IsWindow(hwnd) && !state->ended) {
            MSG msg;
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // the program's own loop ends too
                break;
            }
            if (got < 0) break;
            // IsDialogMessageW dispatches what it accepts, so only refused messages are dispatched
            // here. Those include messages for the program's other windows, which go on working.
            if (!IsDialogMessageW(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    // When the loop ended by a quit message, an error or the destruction of the window, EndDialog
    // set no result and 0 is returned.
    INT_PTR result = state->ended ? state->result : 0;
    // Covers the ways out on which EndDialog did not enable the owner. It comes before
    // DestroyWindow, so the owner can be activated when the dialog goes.
    if (state->disabledOwner && IsWindow(state->disabledOwner)) EnableWindow(state->disabledOwner, TRUE);
    state->disabledOwner = nullptr;
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
    WinceDialogSpec spec;
    if (!SpecFromResource(instance, templateName, &spec)) return -1;
    return WinceRunModalDialog(instance, spec, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    WinceDialogSpec spec;
    if (!SpecFromPointer(instance, dialogTemplate, &spec)) return -1;
    return WinceRunModalDialog(instance, spec, owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    WinceDialogSpec spec;
    if (!SpecFromResource(instance, templateName, &spec)) return nullptr;
    HWND hwnd = CreateFromSpec(instance, spec, parent, proc, param);
    // CreateFromSpec always takes WS_VISIBLE away, so the template's wish is carried out here,
    // after WM_INITDIALOG.
    if (hwnd && (spec.style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param) {
    WinceDialogSpec spec;
    if (!SpecFromPointer(instance, dialogTemplate, &spec)) return nullptr;
    HWND hwnd = CreateFromSpec(instance, spec, parent, proc, param);
    if (hwnd && (spec.style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Only marks the dialog as ended and hides it. The modal loop destroys it once the running handler
// has returned, so the dialog procedure can go on using its controls after this call. A modeless
// dialog stays hidden until its program destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* s = StateOf(dialog);
    if (!s) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Flag and result are set before the calls below, which send messages and may run other code
    // that looks at them.
    s->ended = true;
    s->result = result;
    // The owner comes back before the dialog hides, so that it is activated.
    if (s->disabledOwner) {
        HWND owner = s->disabledOwner;
        s->disabledOwner = nullptr;
        if (IsWindow(owner)) EnableWindow(owner, TRUE);
    }
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// The dialog procedure is asked first. Zero means not handled and leads to DialogDefault; nonzero
// ends the message here.
LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!WinceLocalWindow(hwnd)) return 0;
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWL_DLGPROC));
    if (proc) {
        INT_PTR r = proc(hwnd, message, wParam, lParam);
        // The procedure may have destroyed the window, and then its window words can no longer be
        // read.
        if (!IsWindow(hwnd)) return r;
        if (r) {
            switch (message) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_INITDIALOG:
                return r; // these answer with the procedure's value itself
            default:
                // For other messages nonzero only means handled. The real result is what the
                // procedure stored in DWL_MSGRESULT.
                return GetWindowLongPtrW(hwnd, DWL_MSGRESULT);
            }
        }
    }
    return DialogDefault(hwnd, message, wParam, lParam);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all = Controls(dialog);
    std::vector<HWND> stops;
    for (HWND c : all)
        if (Focusable(c) && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP)) stops.push_back(c);
    // Without a single tab stop the control itself is the answer, which is null when the search
    // began with null.
    if (stops.empty()) return control;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) {
        if (!control) return previous ? stops.back() : stops.front();
        // A control that is no tab stop: the next stop after it in the order.
        auto at = std::find(all.begin(), all.end(), control);
        // The control is not a direct child of the dialog, so it has no place in the order to
        // start from.
        if (at == all.end()) return previous ? stops.back() : stops.front();
        size_t n = all.size();
        size_t i = static_cast<size_t>(at - all.begin());
        for (size_t k = 1; k <= n; ++k) {
            // Adding n before taking k off keeps the index from going below zero. With five
            // controls, going back from index 1 visits 0, then 4, 3, 2.
            HWND c = all[(previous ? i + n - k : i + k) % n];
            if (std::find(stops.begin(), stops.end(), c) != stops.end()) return c;
        }
        return control;
    }
    size_t i = static_cast<size_t>(it - stops.begin()), n = stops.size();
    // Wraps at both ends: with three stops, the one before index 0 is (0 + 3 - 1) % 3 = 2.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

// Moves within one group and wraps at its ends, passing over controls that cannot take the focus.
// A window that is no direct child of the dialog gives null; a control alone in its group gives
// itself.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all = Controls(dialog);
    auto it = std::find(all.begin(), all.end(), control);
    if (it == all.end()) return nullptr;
    size_t i = static_cast<size_t>(it - all.begin());
    // The group runs from the last WS_GROUP at or before the control to the next one.
    size_t start = i;
    while (start > 0 && !(GetWindowLongW(all[start], GWL_STYLE) & WS_GROUP)) --start;
    size_t end = i + 1;
    while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP)) ++end;
    size_t n = end - start;
    for (size_t k = 1; k < n; ++k) {
        // Counts from the group's start. With groups starting at 1 and 4, the group of control 3
        // is 1 to 3 and n is 3: the next one after it is 1 + (2 + 1) % 3 = 1, and the one before
        // control 1 is 1 + (0 + 3 - 1) % 3 = 3.
        size_t j = start + (previous ? (i - start + n - k) % n : (i - start + k) % n);
        if (Focusable(all[j])) return all[j];
    }
    return control;
}

// TRUE means the message is finished, dispatch included, and the caller must not dispatch it
// again. FALSE is for messages that belong to neither the dialog nor a window inside it.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || !WinceLocalWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND from = msg->hwnd;
        // The focused control says which keys it wants for itself. A key it claims leaves the
        // switch by a break and is dispatched to it like any other message.
        LRESULT code = SendMessageW(from, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
            switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) break;
                // With the focus on the dialog itself the search starts from null and finds the
                // first stop, or the last one with Shift held. A negative key state means that the
                // key is down.
                if (HWND next = GetNextDlgTabItem(dialog, from == dialog ? nullptr : from,
                                                  GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE)) {
                    SetFocus(next);
                    SelectAllIfEdit(next);
                }
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if ((code & DLGC_WANTARROWS) || from == dialog) break;
                bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dialog, from, back ? TRUE : FALSE);
                if (next && next != from) {
                    SetFocus(next);
                    LRESULT nextCode = SendMessageW(next, WM_GETDLGCODE, 0, 0);
                    // Moving to a radio button also selects it, through a click, so its parent
                    // hears of it. One that is already checked is not clicked again.
                    if ((nextCode & DLGC_RADIOBUTTON) && SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
                        SendMessageW(next, BM_CLICK, 0, 0);
                    else
                        SelectAllIfEdit(next);
                }
                return TRUE;
            }
            case VK_RETURN: {
                DialogState* s = StateOf(dialog);
                int id = IDOK;
                HWND button = nullptr;
                // A focused push button answers Return itself, default or not. Any other control
                // leaves it to the default button, and IDOK is sent when there is none.
                if (from != dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                    button = from;
                    id = GetDlgCtrlID(from);
                } else {
                    if (s && DefaultId(s)) id = DefaultId(s);
                    button = GetDlgItem(dialog, id);
                }
                // A disabled button swallows the key, so the keyboard cannot start what the pen
                // could not.
                if (button && !IsWindowEnabled(button)) return TRUE;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE: {
                // Cancel is sent even when the dialog has no such button; lParam is then null.
                HWND button = GetDlgItem(dialog, IDCANCEL);
                if (button && !IsWindowEnabled(button)) return TRUE;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            default:
                break;
            }
        }
    }
    // Keys handled above have returned already, so no WM_CHAR is made from them.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount) {
    // Emptied first, so the buffer holds a valid empty string when the control does not exist.
    if (buffer && maxCount > 0) buffer[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(GetWindowTextW(c, buffer, maxCount)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The longest result, -2147483648, takes 11 characters and a terminator.
    char16_t text[16];
    if (isSigned)
        SwPrintf(text, 16, u"%d", static_cast<int>(value));
    else
        SwPrintf(text, 16, u"%u", value);
    return SetDlgItemTextW(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Cleared at the start, so each early return reports a failure. The flag is the caller's only
    // way to tell a failure from a real 0.
    if (translated) *translated = FALSE;
    WCHAR text[32];
    // A length of 0 may also be an empty text, so the control is looked up to tell the two apart.
    // Empty text then fails at the digit test.
    if (!GetDlgItemTextW(dialog, id, text, 32) && !GetDlgItem(dialog, id)) return 0;
    const WCHAR* p = text;
    while (*p == u' ') ++p;
    bool negative = false;
    if (isSigned && (*p == u'-' || *p == u'+')) negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9') return 0;
    uint64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - u'0');
        // Checked after each digit, so v stays far below the limits of 64 bits however many digits
        // follow. Signed input may reach 0x80000000 here, because -2147483648 is valid.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    // The same magnitude without a minus sign does not fit: 2147483648 is refused, 2147483647
    // accepted.
    if (isSigned && !negative && v > 0x7FFFFFFF) return 0;
    if (translated) *translated = TRUE;
    // Negated in 64 bits, where the lowest value does not overflow. "-5" comes back as 0xFFFFFFFB,
    // which the caller casts to int.
    return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the id range are included, and ids without a control are passed over. A checkId
// outside the range clears every button in it.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    if (!WinceLocalWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    for (int id = firstId; id <= lastId; ++id)
        if (HWND c = GetDlgItem(dialog, id)) SendMessageW(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Uses the base units measured when the dialog was made; a later WM_SETFONT does not change them.
// With a base width of 6, a left of 8 becomes 8 * 6 / 4 = 12.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    DialogState* s = StateOf(dialog);
    if (!s || !rect) {
        SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = MulDiv(rect->left, s->baseX, 4);
    rect->right = MulDiv(rect->right, s->baseX, 4);
    rect->top = MulDiv(rect->top, s->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, s->baseY, 8);
    return TRUE;
}

// The width is in the low word and the height in the high word. They belong to the system font, so
// a dialog with a font of its own needs MapDialogRect instead.
LONG GetDialogBaseUnits() {
    int x, y;
    BaseUnitsOf(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
    return MAKELONG(x, y);
}

BOOL WinceGetDialogTemplateSize(HINSTANCE instance, LPCWSTR templateName, SIZE* pixels) {
    WinceDialogSpec spec;
    if (!pixels || !SpecFromResource(instance, templateName, &spec)) return FALSE;
    return SpecSize(spec, pixels) ? TRUE : FALSE;
}

BOOL WinceGetDialogTemplateSizeIndirect(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, SIZE* pixels) {
    WinceDialogSpec spec;
    if (!pixels || !SpecFromPointer(instance, dialogTemplate, &spec)) return FALSE;
    return SpecSize(spec, pixels) ? TRUE : FALSE;
}

bool WinceDialogSetDoneButton(HWND dialog, DWORD state) {
    DialogState* s = StateOf(dialog);
    if (!s) return false;
    // Hidden is kept as 0, so the state can be tested as a plain condition.
    s->done = state == SHDB_HIDE ? 0 : state;
    if (WinceWindow* w = WinceLocalWindow(dialog)) {
        // Nothing is drawn here; DrawDoneButton does that when the dialog gets WM_NCPAINT.
        w->frameNeeded = true;
        WinceWakeQueue();
    }
    return true;
}

// Sizing at any other time is ignored. CreateFromSpec reads the flag once WM_INITDIALOG has
// returned.
void WinceDialogNoteSized(HWND dialog) {
    if (DialogState* s = StateOf(dialog))
        if (s->initializing) s->sizedWhileInitializing = true;
}

void WinceDialogDump(HWND dialog, WinceDumpInfo* info) {
    DialogState* s = StateOf(dialog);
    if (!s) return;
    // The attribute is left out when there is no default button.
    if (int id = DefaultId(s)) info->attributes += " defid=" + std::to_string(id);
    if (DoneButtonShown(s)) info->attributes += s->done == SHDB_SHOWCANCEL ? " done=cancel" : " done=ok";
}
