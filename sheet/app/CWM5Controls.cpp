// The controls of Tallion's main window (see CWM5Controls.h).
#include "sheet/app/CWM5Controls.h"

#include <cstring>

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellPasswordDialog.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellStrings.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/SheetController.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "wince/Controls.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Memory.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Text.h"
#include "wince/WinError.h"
#include "wince/Windows.h"

namespace {

// Implements the parts around the sheet in the main window: measuring the free area, turning pen
// and scroll messages into controller events and scroll calls, and the bars, boxes, buttons and
// messages themselves. The work area is cached for all callers, so it has to be forgotten or
// cached again when the window, the menu bar or the input panel changes. Line feeds gain carriage
// returns on the way into an edit window and lose them on the way out. The formula bar moves
// typing between two edits, and its editing flag decides which one supplies the text.
bool gWorkAreaCached = false;
RECT gWorkArea{};

constexpr WCHAR kNameBoxClass[] = u"TALLIONNAMEBOX";

// A copy of text with every carriage return removed, from the pool.
WCHAR* Cwm5StripReturns(const WCHAR* text) {
    // Null counts as empty and still gives an allocated string; a null result means that the
    // allocation failed. Removing characters can't lengthen the text, so n + 1 is enough. The
    // caller frees the result with EngineFree.
    const uint32_t n = text ? WStrLen(text) : 0;
    WCHAR* out = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (!out) return nullptr;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] != u'\r') out[k++] = text[i];
    out[k] = 0;
    return out;
}

// The whole text of a window, with carriage returns removed, into a pool buffer (old one freed).
WCHAR* Cwm5WindowText(HWND window, WCHAR* old) {
    // The old buffer is gone even if an allocation below fails, so the caller has to replace its
    // pointer with the result, null included. A null window gives an empty string.
    if (old) EngineFree(old);
    const int n = window ? GetWindowTextLengthW(window) : 0;
    WCHAR* raw = static_cast<WCHAR*>(EngineAlloc((size_t(n) + 1) * sizeof(WCHAR)));
    if (!raw) return nullptr;
    // Keeps the buffer terminated when there is no text to fetch or fetching fails.
    raw[0] = 0;
    if (n > 0) GetWindowTextW(window, raw, n + 1);
    WCHAR* out = Cwm5StripReturns(raw);
    EngineFree(raw);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Screen measurements.

bool IsHighResolutionScreen() { return GetSystemMetrics(SM_CXICON) > 55; }

// Starts from the client area, takes off a visible menu bar and then cuts to what the input panel
// leaves free. It fails only when the client area can't be read.
bool GetWorkArea(HWND window, RECT* area) {
    // A cached area answers for whatever window is passed, without looking at it.
    if (gWorkAreaCached) {
        *area = gWorkArea;
        return true;
    }
    if (!GetClientRect(window, area)) return false;
    HWND bar = SHFindMenuBar(window);
    if (bar && IsWindowVisible(bar)) {
        RECT r{};
        GetWindowRect(bar, &r);
        // The bar's rectangle is in screen coordinates, but only its height is used, so no
        // conversion is needed: a client bottom of 320 and a 26-pixel bar give 294.
        area->bottom -= r.bottom - r.top;
    }
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) && (sip.fdwFlags & SIPF_ON)) {
        const LONG visibleHeight = sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top;
        // The panel can only shrink the area. With a visible desktop from 26 to 240 the height is
        // 214, so a bottom of 294 becomes 214, while one of 200 stays.
        if (area->bottom > visibleHeight) area->bottom = visibleHeight;
        if (area->right > sip.rcVisibleDesktop.right) area->right = sip.rcVisibleDesktop.right;
    }
    return true;
}

void CacheWorkArea(HWND window) {
    // Cleared first, or GetWorkArea would just return the old values. If measuring fails, the
    // cache stays off and later calls measure for themselves.
    gWorkAreaCached = false;
    RECT r{};
    if (GetWorkArea(window, &r)) {
        gWorkArea = r;
        gWorkAreaCached = true;
    }
}

void ForgetWorkArea() { gWorkAreaCached = false; }

// ---------------------------------------------------------------------------------------------
// The table.

void CWM5Table::SetOutsideCell(bool outside) {
    // The formula bar keeps the opposite flag, so being outside the cell means that its in-cell
    // editing is off.
    if (formulaBar) formulaBar->SetInCellEditing(!outside);
}

// Without a formula bar there is no in-cell editing, so the answer is true.
bool CWM5Table::IsOutsideCell() { return !formulaBar || !formulaBar->IsInCellEditing(); }

SheetPenEvent CWM5Table::MakePenEvent(LPARAM lParam, WPARAM wParam, bool release, bool fullScreen) const {
    SheetPenEvent e{};
    // Signed: under capture the pen may lie left of or above the window.
    e.x = int16_t(LOWORD(lParam));
    // A high word of 0xFFF6 gives -10 here; without the cast it would be 65526.
    e.y = int16_t(HIWORD(lParam));
    // The left button wins when both are set, and release matters only when neither is. The down
    // and move handlers therefore add the left button, and the up handler removes both.
    if (wParam & MK_LBUTTON)
        e.kind = kPenDown;
    else if (wParam & MK_RBUTTON)
        e.kind = kPenSecondButton;
    else
        e.kind = release ? kPenUp : kPenDown;
    // The view's panes lie at the window's own coordinates, below the band: the point is taken as
    // it is, in full-screen mode too.
    (void)fullScreen;
    return e;
}

void CWM5Table::OnPenDown(LPARAM lParam, WPARAM wParam, bool fullScreen) {
    if (!controller) return;
    // With capture, moves and the release arrive even when the pen leaves the window. OnPenUp
    // gives it back.
    SetCapture(window);
    SheetPenEvent e = MakePenEvent(lParam, wParam | MK_LBUTTON, false, fullScreen);
    if (!fullScreen) {
        SHRGINFO info{};
        info.cbSize = sizeof info;
        info.hwndClient = window;
        info.ptDown.x = e.x;
        info.ptDown.y = e.y;
        info.dwFlags = SHRG_RETURNCMD | SHRG_NOANIMATION;
        // The call waits until it is clear whether the pen is being held. The flag that asks for a
        // returned command makes it report a hold here instead of sending a notification.
        if (SHRecognizeGesture(&info) == GN_CONTEXTMENU) e.kind = kPenHold;
    }
    (void)SheetControllerHandleTap(controller, e);
    // A hold starts no drag: the timer stays off and holdPending is not set, so the moves that
    // follow are ignored.
    if (e.kind == kPenDown) {
        // Ticks every 50 milliseconds until the pen is lifted; see OnHoldTimer.
        SetTimer(window, kSheetAppHoldTimer, 50, nullptr);
        lastX = e.x;
        lastY = e.y;
        holdPending = 1;
    }
}

void CWM5Table::OnPenMove(LPARAM lParam, WPARAM wParam, bool fullScreen) {
    // Moves count only after a pen-down that began a drag. They reach the controller as further
    // kPenDown events, because the left button is added below.
    if (!holdPending || !controller) return;
    SheetPenEvent e = MakePenEvent(lParam, wParam | MK_LBUTTON, false, fullScreen);
    (void)SheetControllerHandleTap(controller, e);
    // The timer has no position of its own and repeats this one.
    lastX = e.x;
    lastY = e.y;
}

void CWM5Table::OnPenUp(LPARAM lParam, WPARAM wParam, bool fullScreen) {
    ReleaseCapture();
    if (controller) {
        // Both button bits are taken out so that the release flag decides and the event becomes
        // kPenUp. It is sent after a hold too, when no drag was running.
        SheetPenEvent e = MakePenEvent(lParam, wParam & ~WPARAM(MK_LBUTTON | MK_RBUTTON), true, fullScreen);
        (void)SheetControllerHandleTap(controller, e);
    }
    if (holdPending) {
        holdPending = 0;
        KillTimer(window, kSheetAppHoldTimer);
    }
}

void CWM5Table::OnHoldTimer() {
    // The high bit says that the button is down right now. If the release never reached the
    // window, the timer notices it here and ends the drag itself.
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
        KillTimer(window, kSheetAppHoldTimer);
        holdPending = 0;
        return;
    }
    if (holdPending && controller) {
        // Sent at the last known point, so a pen that rests in one place still produces events
        // during a drag.
        SheetPenEvent e{lastX, lastY, kPenTimerDrag, 0, 0};
        (void)SheetControllerHandleTap(controller, e);
    }
}

void CWM5Table::OnScrollMessage(bool horizontal, WPARAM wParam) {
    const uint32_t code = LOWORD(wParam);
    // Scroll commands come in pairs, vertical before horizontal: lines are 0 to 3 and pages 4 to
    // 7. A horizontal page down is 2 + 5 = 7.
    const uint32_t base = horizontal ? 2 : 0;
    switch (code) {
    case SB_LINEUP: Scroll(base + 0, 0); break;
    case SB_LINEDOWN: Scroll(base + 1, 0); break;
    case SB_PAGEUP: Scroll(base + 4, 0); break;
    case SB_PAGEDOWN: Scroll(base + 5, 0); break;
    case SB_THUMBPOSITION:
    // The thumb's position is taken both while it is dragged and when it is let go.
    case SB_THUMBTRACK: OnScrollThumb(horizontal, int32_t(HIWORD(wParam))); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Scroll bars.

CWM5ScrollBar::~CWM5ScrollBar() {
    if (control) DestroyWindow(control);
}

QelError CWM5ScrollBar::Create(HWND parentWindow, HINSTANCE module, bool vertical, int32_t a, int32_t b,
                               int32_t bandHeight, int32_t barThickness) {
    parent = parentWindow;
    instance = module;
    thickness = barThickness;
    RECT area{};
    GetWorkArea(parent, &area);
    const int32_t T = thickness, H = bandHeight;
    int32_t x, y, w, h;
    // The two bars meet without overlapping. In an area of 240 by 300 with thickness 14, band 20
    // and no insets, the vertical bar is at x 227 and runs from 20 to 287; the horizontal one is
    // at y 287 and runs from 0 to 227. The inset a shortens a bar at its far end, and b leaves
    // room below it.
    if (vertical) {
        x = area.right - T + 1;
        y = area.top + H;
        w = T;
        h = area.bottom - H - T - area.top - b - a + 1;
    } else {
        x = area.left;
        y = area.bottom - T - b + 1;
        w = area.right - T - area.left - a + 1;
        h = T;
    }
    // Created without the visible style, so the bar appears only after Show.
    control = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | (vertical ? SBS_VERT : 0), x, y, w, h, parent,
                              nullptr, instance, nullptr);
    return control ? kQelOk : generalErrMemoryError;
}

// The + 1 in Create puts one pixel of the bar beyond the edge of the area, so a bar of thickness
// 14 takes up 13.
int32_t CWM5ScrollBar::GetThickness() { return thickness - 1; }

void CWM5ScrollBar::SetRange(int32_t maximum, int32_t page) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // The position is left out of the mask, so the thumb is not set here. Windows lets it go no
    // further than maximum - page + 1: with maximum 99 and page 10 that is 90.
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = maximum;
    // The field is unsigned, so a negative page would turn into a huge one.
    info.nPage = UINT(page < 0 ? 0 : page);
    if (control) SetScrollInfo(control, SB_CTL, &info, TRUE);
}

void CWM5ScrollBar::SetPosition(int32_t position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    if (control) SetScrollInfo(control, SB_CTL, &info, TRUE);
}

int32_t CWM5ScrollBar::GetPosition() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    // Without a control, or when the call fails, the position reads as 0.
    if (!control || !GetScrollInfo(control, SB_CTL, &info)) return 0;
    return info.nPos;
}

void CWM5ScrollBar::Redraw() {
    // The whole parent is marked for painting, without erasing, and only while the bar counts as
    // shown.
    if (shown && parent) InvalidateRect(parent, nullptr, FALSE);
}

void CWM5ScrollBar::Show() {
    if (control) ShowWindow(control, SW_SHOW);
    shown = 1;
}

void CWM5ScrollBar::Hide() {
    if (control) ShowWindow(control, SW_HIDE);
    shown = 0;
}

// ---------------------------------------------------------------------------------------------
// The name box.

namespace {

LRESULT CALLBACK Cwm5NameBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        // Null until Init has stored the object, so a paint before that draws nothing. BeginPaint
        // and EndPaint still run, since otherwise Windows would keep sending the message.
        auto* box = reinterpret_cast<CWM5NameBox*>(GetWindowLongPtrW(window, GWL_USERDATA));
        if (box && dc) (void)box->Paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    // Claims that the background is done: Paint copies a full picture over the box, and erasing
    // first would flicker.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcW(window, message, wParam, lParam);
}

// What a measuring call needs. The font is reached through a pointer so that the one made for the
// last height stays with Paint, which draws with it and deletes it.
struct Cwm5MeasureContext {
    HDC dc;
    const WCHAR* text;
    HFONT* font;
};

HFONT Cwm5ArialFont(int32_t height) {
    LOGFONTW f{};
    // A positive height asks for the height of the character cell, not of the letters alone.
    f.lfHeight = height;
    f.lfWeight = 400;
    f.lfCharSet = 1;
    f.lfQuality = 4;
    WcsCpy(f.lfFaceName, u"Arial");
    return CreateFontIndirectW(&f);
}

int32_t Cwm5MeasureAt(void* user, int32_t height) {
    auto* m = static_cast<Cwm5MeasureContext*>(user);
    // The previous height's font can go, because it was taken out of the device context after its
    // measurement; a font that is still selected must not be deleted.
    if (*m->font) DeleteObject(*m->font);
    *m->font = Cwm5ArialFont(height);
    if (!*m->font) return -1;
    HGDIOBJ old = SelectObject(m->dc, *m->font);
    SIZE size{};
    const BOOL ok = GetTextExtentPoint32W(m->dc, m->text, int(WStrLen(m->text)), &size);
    SelectObject(m->dc, old);
    return ok ? size.cx : -1;
}

} // namespace

CWM5NameBox::~CWM5NameBox() {
    if (bitmap) DeleteObject(bitmap);
    if (text) EngineFree(text);
    if (window) DestroyWindow(window);
}

QelError CWM5NameBox::Init(HWND parent, HINSTANCE instance, int32_t band) {
    bandHeight = band;
    capacity = 24;
    text = static_cast<WCHAR*>(EngineAlloc(capacity * sizeof(WCHAR)));
    if (!text) return generalErrMemoryError;
    text[0] = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Cwm5NameBoxProc;
    wc.hInstance = instance;
    wc.lpszClassName = kNameBoxClass;
    RegisterClassW(&wc); // a second registration (a restart in-process) fails harmlessly
    window = CreateWindowExW(0, kNameBoxClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, 55, bandHeight, parent, nullptr,
                             instance, nullptr);
    if (!window) return generalErrMemoryError;
    // The window keeps this address for painting, so the object must not move while the window
    // exists.
    SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return kQelOk;
}

void CWM5NameBox::SetText(const WCHAR* value) {
    if (!value) value = u"";
    const uint32_t n = WStrLen(value);
    // Capacity counts characters including the terminator and grows by doubling: 60 characters
    // need 61, so 24 becomes 48 and then 96. It never shrinks.
    if (n + 1 > capacity || !text) {
        uint32_t grown = capacity ? capacity : 24;
        while (n + 1 > grown) grown *= 2;
        WCHAR* bigger = static_cast<WCHAR*>(EngineRealloc(text, grown * sizeof(WCHAR)));
        if (!bigger) return; // the old text stays
        text = bigger;
        capacity = grown;
    }
    memcpy(text, value, (size_t(n) + 1) * sizeof(WCHAR));
    if (window) {
        SetWindowTextW(window, text);
        // The picture is drawn by Paint, so the new text shows only once the box is painted again.
        InvalidateRect(window, nullptr, FALSE);
    }
}

int32_t CWM5NameBox::FitFontHeight(int32_t band, int32_t (*measure)(void* user, int32_t height), void* user) {
    // Starts two pixels below the band height and shrinks until the text is narrower than the
    // 55-pixel box. For a band of 22 and widths of 60, 57 and 54 at heights 20, 19 and 18, the
    // result is 18.
    int32_t height = band - 2;
    if (height < 1) height = 1;
    // Stops at 1 pixel: a text too wide at every size would otherwise shrink forever.
    while (height > 1) {
        const int32_t width = measure(user, height);
        // A failed measurement also ends the search, at the height where it happened.
        if (width < 0 || width < 55) break;
        --height;
    }
    return height;
}

QelError CWM5NameBox::Paint(HDC target) {
    if (!visible || !target) return kQelOk;
    // Everything is drawn in memory and copied over in one step, so no half-drawn box is seen. The
    // bitmap is kept for the next paint.
    HDC dc = CreateCompatibleDC(target);
    if (!dc) return generalErrMemoryError;
    // Made to match the target, not the memory context: a new memory context holds a monochrome
    // bitmap, and a match for that would lose the colours.
    if (!bitmap) bitmap = CreateCompatibleBitmap(target, 55, bandHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    QelError e = kQelOk;
    HFONT font = nullptr;
    Cwm5MeasureContext m{dc, Text(), &font};
    const int32_t height = FitFontHeight(bandHeight, Cwm5MeasureAt, &m);
    // The search returns without measuring when it gets down to 1, so this call makes sure that
    // font fits the final height. If it leaves no font, the box is still drawn, without text.
    if (Cwm5MeasureAt(&m, height) < 0) e = generalErrMemoryError;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BACKGROUND));
    SetBkMode(dc, TRANSPARENT);
    // The left and right sides fall outside the 55-pixel bitmap, so only the top and bottom lines
    // show.
    Rectangle(dc, -1, 0, 56, bandHeight);
    if (font) {
        HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, Text(), int(WStrLen(Text())), &size);
        // Centres the text: a width of 31 starts at 27 - 15 = 12, and height 18 in a band of 22
        // starts at 11 - 9 = 2.
        ExtTextOutW(dc, 27 - size.cx / 2, bandHeight / 2 - height / 2, 0, nullptr, Text(), UINT(WStrLen(Text())),
                    nullptr);
        // The font leaves the context before it is deleted, and below the bitmap leaves before the
        // context goes, so it can be selected again at the next paint.
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
    BitBlt(target, 0, 0, 55, bandHeight, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    return e;
}

void CWM5NameBox::Show(bool show) {
    visible = show ? 1 : 0;
    if (window) ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

// ---------------------------------------------------------------------------------------------
// The command strip.

CommandStrip::~CommandStrip() {
    // The buttons go before the pictures they are drawn with.
    for (HWND& b : buttons)
        if (b) DestroyWindow(b);
    for (HBITMAP& b : bitmaps)
        if (b) DeleteObject(b);
}

UINT CommandStrip::BitmapId(UINT command, bool pressed, bool high) {
    // Separate picture sets serve high-resolution and ordinary screens; command 40007 pressed on
    // an ordinary one gives 159. An unknown command gives 0.
    switch (command) {
    case 40007: return high ? (pressed ? 313 : 315) : (pressed ? 159 : 160);
    case 40005: return high ? (pressed ? 317 : 319) : (pressed ? 161 : 162);
    case 45172: return high ? (pressed ? 314 : 312) : (pressed ? 163 : 158);
    default: return 0;
    }
}

namespace {
constexpr UINT kCommandStripIds[3] = {40007, 40005, 45172};
}

QelError CommandStrip::Create(HINSTANCE instance, HWND parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    const bool high = IsHighResolutionScreen();
    // Pictures sit in pairs, released at 2 * i and pressed at 2 * i + 1, the order DrawItem counts
    // on. All are loaded before a button exists, so the first drawing request finds them. After a
    // failure the destructor frees what was made.
    for (int i = 0; i < 3; ++i) {
        bitmaps[2 * i] = LoadBitmapW(instance, MAKEINTRESOURCEW(BitmapId(kCommandStripIds[i], false, high)));
        bitmaps[2 * i + 1] = LoadBitmapW(instance, MAKEINTRESOURCEW(BitmapId(kCommandStripIds[i], true, high)));
        if (!bitmaps[2 * i] || !bitmaps[2 * i + 1]) return generalErrMemoryError;
    }
    for (int i = 0; i < 3; ++i) {
        // For a child window the menu argument carries the control's number. It comes back as
        // CtlID in DrawItem, which finds the picture by it.
        buttons[i] = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x + i * width, y, width,
                                     height, parent, reinterpret_cast<HMENU>(UINT_PTR(kCommandStripIds[i])), instance,
                                     nullptr);
        if (!buttons[i]) return generalErrMemoryError;
    }
    return kQelOk;
}

void CommandStrip::Show(bool flag) {
    for (HWND b : buttons)
        if (b) ShowWindow(b, flag ? SW_SHOW : SW_HIDE);
    visible = flag ? 1 : 0;
}

void CommandStrip::DrawItem(const DRAWITEMSTRUCT* item) {
    if (!visible || !item) return;
    for (int i = 0; i < 3; ++i) {
        if (item->CtlID != kCommandStripIds[i]) continue;
        // A button held down picks the odd slot: the second button uses 2 when released and 3 when
        // pressed.
        HBITMAP picture = bitmaps[2 * i + ((item->itemState & ODS_SELECTED) ? 1 : 0)];
        if (!picture) return;
        BITMAP info{};
        GetObjectW(picture, sizeof info, &info);
        HDC source = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(source, picture);
        BitBlt(item->hDC, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one context at a time, so it is taken out before this
        // one is deleted.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The formula bar.

QelError SheetAppSetEditText(HWND edit, const WCHAR* text) {
    if (!text) text = u"";
    const uint32_t n = WStrLen(text);
    uint32_t extra = 0;
    // A multi-line edit breaks lines at a carriage return and line feed, so lone line feeds are
    // counted for the extra room. "a\nb\r\nc" has 6 characters and one lone line feed, so 8 are
    // allocated with the terminator.
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) ++extra;
    WCHAR* wide = static_cast<WCHAR*>(EngineAlloc((size_t(n) + extra + 1) * sizeof(WCHAR)));
    if (!wide) return generalErrMemoryError;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // This has to be the same test as in the count, or the buffer would be too short.
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) wide[k++] = u'\r';
        wide[k++] = text[i];
    }
    wide[k] = 0;
    QelError e = kQelOk;
    // The error is fetched before the buffer is freed, as later calls may change it.
    if (!SetWindowTextW(edit, wide)) e = QelError(GetLastError());
    EngineFree(wide);
    return e;
}

CWM5FormulaBar::~CWM5FormulaBar() {
    if (textBuffer) EngineFree(textBuffer);
    if (storedText) EngineFree(storedText);
    FreeSecondText();
    if (font) DeleteObject(font);
    // Only the formula edit is destroyed here; the attached cell edit belongs to whoever attached
    // it.
    if (formulaEdit) DestroyWindow(formulaEdit);
}

QelError CWM5FormulaBar::Create(HWND parentWindow, HMODULE languageModule, int32_t band) {
    parent = parentWindow;
    module = languageModule;
    bandHeight = band;
    RECT r{};
    GetWindowRect(parent, &r);
    const int32_t H = bandHeight;
    // The edit starts to the right of 3 * H + 55 pixels, 55 being the name box's width, and takes
    // the rest. With a band of 22 and a parent 240 wide it starts at 121 and is 119 wide.
    formulaEdit = CreateWindowExW(0, u"EDIT", u"",
                                  WS_CHILD | WS_BORDER | WS_VSCROLL | ES_NOHIDESEL | ES_MULTILINE | ES_WANTRETURN,
                                  3 * H + 55, 0, r.right - 3 * H - r.left - 55, H, parent, nullptr, nullptr, nullptr);
    if (!formulaEdit) return generalErrMemoryError;
    SendMessageW(formulaEdit, EM_SETINPUTMODE, 0, 1);
    LOGFONTW f{};
    f.lfHeight = FontHeight(H);
    f.lfEscapement = 3;
    f.lfOrientation = 3;
    f.lfWeight = 400;
    f.lfCharSet = 1;
    f.lfQuality = 4;
    WcsCpy(f.lfFaceName, u"Arial");
    font = CreateFontIndirectW(&f);
    if (!font) return generalErrMemoryError;
    // Layout reads where the new edit stands, so it comes after the creation and before the first
    // switch, which needs both rectangles.
    Layout();
    SendMessageW(formulaEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    editing = 0;
    selectionStart = selectionEnd = 0;
    return kQelOk;
}

void CWM5FormulaBar::Layout() {
    // An attached cell edit sets the measure; until then the formula edit does.
    HWND active = cellEdit ? cellEdit : formulaEdit;
    RECT r{};
    if (active) {
        GetWindowRect(active, &r);
        // Windows reports screen coordinates, but a child is placed in its parent's. One corner is
        // converted, and the height, a difference, needs no conversion.
        POINT topLeft{r.left, r.top};
        ScreenToClient(parent, &topLeft);
        const int32_t height = r.bottom - r.top;
        r.left = topLeft.x;
        r.top = 0;
        r.bottom = height;
    }
    RECT p{};
    GetWindowRect(parent, &p);
    // The longer side of the screen is used, so the parking place is out of sight in both
    // orientations. With S = 320 and P = 0 the front ends at 320 and parking runs from 321 to 641.
    const int32_t S = GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN) ? GetSystemMetrics(SM_CXSCREEN)
                                                                                  : GetSystemMetrics(SM_CYSCREEN);
    const int32_t P = p.left;
    front = r;
    front.right = S - P;
    parking = RECT{S - P + 1, 0, 2 * S - 2 * P + 1, 25};
}

void CWM5FormulaBar::AttachCellEdit(HWND edit) {
    cellEdit = edit;
    // Null detaches the edit. Otherwise it takes the front place but at the bottom of the stacking
    // order, so a formula edit brought to the top covers it.
    if (cellEdit)
        SetWindowPos(cellEdit, HWND_BOTTOM, front.left, front.top, front.right - front.left, front.bottom - front.top, 0);
}

void CWM5FormulaBar::SendToFormulaEdit(UINT message, WPARAM wParam, LPARAM lParam) {
    // Dropped unless the formula edit is the one being typed in.
    if (formulaEdit && editing) SendMessageW(formulaEdit, message, wParam, lParam);
}

void CWM5FormulaBar::Show(bool flag) {
    // Enabled before the focus is set, since a disabled window can't take it. When hiding, the
    // focus goes to the parent.
    if (formulaEdit) EnableWindow(formulaEdit, flag);
    SetFocus(flag ? formulaEdit : parent);
    if (formulaEdit) ShowWindow(formulaEdit, flag ? SW_SHOW : SW_HIDE);
    if (cellEdit) ShowWindow(cellEdit, flag ? SW_SHOW : SW_HIDE);
}

void CWM5FormulaBar::SetSecondText(const WCHAR* text) {
    // The old copy is freed first, so text must not point into it.
    FreeSecondText();
    secondText = text ? WStrDup(text) : nullptr;
}

void CWM5FormulaBar::FreeSecondText() {
    if (secondText) EngineFree(secondText);
    secondText = nullptr;
}

int32_t CWM5FormulaBar::GetLineCount() {
    return formulaEdit ? int32_t(SendMessageW(formulaEdit, EM_GETLINECOUNT, 0, 0)) : 0;
}

void CWM5FormulaBar::SetText(const WCHAR* text) {
    // Outside in-cell editing the formula edit is kept blank, while an attached cell edit gets the
    // text in both modes.
    if (formulaEdit) (void)SheetAppSetEditText(formulaEdit, editing ? text : u"");
    if (cellEdit) (void)SheetAppSetEditText(cellEdit, text);
}

const WCHAR* CWM5FormulaBar::GetText() {
    // The result belongs to the bar and lasts until the next call, which frees it. It is null when
    // memory runs out.
    textBuffer = Cwm5WindowText(editing ? formulaEdit : cellEdit, textBuffer);
    return textBuffer;
}

void CWM5FormulaBar::SetStoredText(const WCHAR* text) {
    // Frees first, so what GetStoredText returned must not be passed back in. The copy is stored
    // without carriage returns; null clears it.
    if (storedText) EngineFree(storedText);
    storedText = text ? Cwm5StripReturns(text) : nullptr;
}

const WCHAR* CWM5FormulaBar::GetStoredText() { return storedText; }

void CWM5FormulaBar::SetSelection(uint32_t start, uint32_t end) {
    // Remembered even when there is no edit window, and put back when in-cell editing begins.
    selectionStart = start;
    selectionEnd = end;
    if (formulaEdit) SendMessageW(formulaEdit, EM_SETSEL, start, LPARAM(end));
}

void CWM5FormulaBar::GetSelection(uint32_t* start, uint32_t* end) {
    // While editing, the edit's own selection is fetched and remembered; otherwise the last known
    // one is given. Either output pointer may be null.
    if (editing && formulaEdit) {
        DWORD s = 0, e = 0;
        SendMessageW(formulaEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        selectionStart = s;
        selectionEnd = e;
    }
    if (start) *start = selectionStart;
    if (end) *end = selectionEnd;
}

void CWM5FormulaBar::SetInCellEditing(bool inCell) {
    // Without a formula edit there is nothing to switch and the flag stays as it is. Otherwise the
    // edit is brought to the front and filled, or parked off screen and blanked.
    if (!formulaEdit) return;
    if (inCell) {
        // The cell edit's text, read before the switch.
        WCHAR* text = Cwm5WindowText(cellEdit, nullptr);
        SetWindowPos(formulaEdit, HWND_TOP, front.left, front.top, front.right - front.left, front.bottom - front.top,
                     SWP_SHOWWINDOW);
        EnableWindow(formulaEdit, TRUE);
        SetFocus(formulaEdit);
        (void)SheetAppSetEditText(formulaEdit, text);
        if (text) EngineFree(text);
        // Set after the text, because new text puts the caret back at the start.
        SendMessageW(formulaEdit, EM_SETSEL, selectionStart, LPARAM(selectionEnd));
        SendMessageW(formulaEdit, EM_SCROLLCARET, 0, 0);
    } else {
        DWORD s = 0, e = 0;
        // Read before the text is cleared below, which would reset the selection to 0.
        SendMessageW(formulaEdit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        selectionStart = s;
        selectionEnd = e;
        SetWindowPos(formulaEdit, HWND_BOTTOM, parking.left, parking.top, parking.right - parking.left,
                     parking.bottom - parking.top, 0);
        // The typed text is not copied to the cell edit here, so a caller that wants it from
        // GetText has to ask before switching.
        SetWindowTextW(formulaEdit, u"");
        // The keys go on to the cell edit, which turns them into the controller's.
        if (cellEdit) SetFocus(cellEdit);
    }
    // Changed last, so a message handled during the switch still finds the old mode.
    editing = inCell ? 1 : 0;
}

bool CWM5FormulaBar::IsInCellEditing() { return editing != 0; }

void CWM5FormulaBar::ClipboardCommand(uint32_t command) {
    if (!formulaEdit) return;
    switch (command) {
    case 2: SendMessageW(formulaEdit, WM_CUT, 0, 0); break;
    case 3: SendMessageW(formulaEdit, WM_COPY, 0, 0); break;
    case 4: SendMessageW(formulaEdit, WM_PASTE, 0, 0); break;
    default: break;
    }
}

void CWM5FormulaBar::SetEditable(bool editable) {
    if (formulaEdit) SendMessageW(formulaEdit, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
}

bool CWM5FormulaBar::CaretAtEnd() { return true; }

// ---------------------------------------------------------------------------------------------
// The error display.

namespace {

constexpr UINT kErr = MB_ICONERROR;
// The columns are code, detail, caption, text and box style. The search compares the code alone,
// so the first row with it wins and -1 is just a filler. A text of 0 means that the code is known
// but shows no message.
const SheetErrorRow kSheetErrorRows[] = {
    {generalErrMemoryError, -1, 43, 44, kErr},
    {generalErrItemNotFound, -1, 201, 201, kErr},
    {generalErrUnknownError, -1, 39, 40, kErr},
    {oleErrCorruptFile, -1, 39, 40, kErr},
    {sheetErrNoWorkbookStream, -1, 168, 170, kErr},
    {sheetErrUnsupportedFeatures, -1, 168, 169, kErr},
    {sheetErrEmptySheetName, -1, 172, 203, kErr},
    {sheetErrBadSheetName, -1, 172, 203, kErr},
    {sheetErrSheetNameTooLong, -1, 172, 203, kErr},
    {sheetErrDuplicateSheetName, -1, 172, 202, kErr},
    {sheetErrNothingToPaste, -1, 172, 177, kErr},
    {sheetErrPasteOffSheet, -1, 172, 178, kErr},
    {sheetErrArrayFormulaCell, -1, 172, 165, kErr},
    {sheetErrCircularReadOnly, -1, 172, 164, kErr},
    {sheetErrUncalculableFormulas, -1, 172, 164, kErr},
    {sheetErrKeptFormulasCannotMove, -1, 172, 45451, kErr},
    {sheetErrArrayFormulaCannotMove, -1, 172, 45452, kErr},
    {sheetErrKeptFormulasNameSheets, -1, 172, 45453, kErr},
    {sheetErrInsertPushesCells, -1, 172, 209, kErr},
    {sheetErrCircularReference, -1, 172, 166, kErr},
    {sheetErrWholeColumnFormat, -1, 172, 167, kErr},
    {sheetErrCellLocked, -1, 173, 194, kErr},
    {sheetErrProtectedOperation, -1, 195, 196, kErr},
    {sheetErrNothingToUndo, -1, 172, 179, kErr},
    {sheetErrCannotUndo, -1, 172, 180, kErr},
    {sheetErrNothingToRedo, -1, 172, 181, kErr},
    {sheetErrOnlySheet, -1, 172, 200, kErr},
    {sheetErrLastVisibleSheet, -1, 172, 200, kErr},
    {sheetErrMergedOverlap, -1, 172, 199, kErr},
    {sheetErrSortCircular, -1, 197, 198, kErr},
    {sheetErrNoDocument, -1, 0, 0, 0},
    {sheetErrPasswordCancelled, -1, 0, 0, 0},
    {sheetErrNotAReference, -1, 204, 205, kErr},
    {sheetErrWorkbookTooLarge, -1, 168, 171, kErr},
    {sheetErrSortSingleRow, -1, 197, 206, kErr},
    {sheetErrPassword, -1, 32, 31, kErr},
    {sheetErrChartDataTooLarge, -1, 210, 211, kErr},
    {sheetErrWriteProtected, -1, 129, 130, kErr},
    {sheetErrUnsupportedEncryption, -1, 168, 581, kErr},
    {sheetErrUsedRangeOffSheet, -1, 672, 673, kErr},
    {sheetErrSaveNotReadable, -1, 172, 155, kErr},
    {sheetErrSaveDamagedPart, -1, 172, 207, kErr},
    {sheetErrSaveUnsupported, -1, 172, 208, kErr},
    {generalErrBufferTooSmall, -1, 172, 1061, kErr},
};
// A refused entry finds texts 182-193 by its detail 1-12.
constexpr QelError kSheetErrParse = sheetErrEntryRefused;

} // namespace

const SheetErrorRow* CWM5ErrorDisplay::Find(QelError code, int32_t detail) {
    static SheetErrorRow parseRow{};
    if (code == kSheetErrParse) {
        // Detail 3 gives text 184. Outside 1 to 12 there is no row, and the callers fall back on
        // the shared wording.
        if (detail < 1 || detail > 12) return nullptr;
        // The row is static and overwritten by the next such search, so the pointer has to be used
        // before then.
        parseRow = SheetErrorRow{code, detail, 172, UINT(182 + detail - 1), kErr};
        return &parseRow;
    }
    for (const SheetErrorRow& row : kSheetErrorRows)
        if (row.code == code) return &row;
    // Every code that says the storage or the memory ran out has that message, whichever layer met it.
    static const SheetErrorRow kStorageRow{0, -1, 45, 46, kErr}, kMemoryRow{0, -1, 43, 44, kErr};
    // Asked only after the table, so a code listed there keeps its own message.
    if (AppShellIsStorageFullError(code)) return &kStorageRow;
    if (AppShellIsMemoryError(code)) return &kMemoryRow;
    return nullptr;
}

UINT CWM5ErrorDisplay::TextFor(QelError code) {
    // A refused entry has no usable detail here, so 0 finds no row and the shared wording answers.
    if (const SheetErrorRow* row = Find(code, 0)) return row->text;
    return AppShellErrorWordsText(code);
}

void CWM5ErrorDisplay::Show(QelError code) {
    if (code == kQelOk) return;
    // A row whose text is 0 also goes this way, and so stays silent instead of getting the shared
    // wording.
    if (Find(code, 0)) {
        (void)ShowError(code, nullptr);
        return;
    }
    HCURSOR cursor = SetCursor(nullptr);
    (void)AppShellShowErrorWords(module, window, 172, code);
    SetCursor(cursor);
}

QelError CWM5ErrorDisplay::ShowError(QelError code, const void* detail) {
    // detail has to point to an int32_t; null counts as 0.
    const int32_t d = detail ? *static_cast<const int32_t*>(detail) : 0;
    const SheetErrorRow* row = Find(code, d);
    if (!row) {
        // A refused entry with a detail outside 1 to 12 still gets the shared wording.
        if (code == kSheetErrParse) {
            HCURSOR cursor = SetCursor(nullptr);
            (void)AppShellShowErrorWords(module, window, 172, code);
            SetCursor(cursor);
        }
        return kQelOk; // codes outside the table show nothing
    }
    if (!row->text) return kQelOk;
    WCHAR text[512] = {}, title[128] = {};
    // Without the text no box is shown; a missing caption just leaves the title empty.
    if (LoadStringW(module, row->text, text, 512) <= 0) return kQelOk;
    if (LoadStringW(module, row->caption, title, 128) <= 0) title[0] = 0;
    // Takes away the current cursor, such as a wait cursor, while the box is up; the old one is
    // put back afterwards.
    HCURSOR cursor = SetCursor(nullptr);
    MessageBoxW(window, text, title, row->style);
    SetCursor(cursor);
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------
// The password display.

QelError CWM5PasswordDisplay::AskPassword(WCHAR** password) {
    // The password asked before (a wrong one) is wiped and let go of first.
    if (*password) {
        // Writing through a volatile pointer keeps the compiler from dropping the writes as
        // useless before the free. *password has to be null or a pool string.
        for (volatile WCHAR* p = *password; *p; ++p)
            *p = 0;
        EngineFree(*password);
    }
    *password = nullptr;
    HCURSOR cursor = SetCursor(nullptr);
    WCHAR prompt[256] = {};
    if (LoadStringW(module, 34, prompt, 256) <= 0) {
        SetCursor(cursor);
        // If no system error is set, an unknown error is returned, so this failure can't pass for
        // success.
        return QelError(GetLastError() ? GetLastError() : generalErrUnknownError);
    }
    // The file's name: what follows the last separator.
    WCHAR name[260] = {};
    if (path) {
        const WCHAR* last = path;
        // For "\\Docs\\a.xls" this leaves "a.xls"; a path that ends in a separator gives an empty
        // name.
        for (const WCHAR* p = path; *p; ++p)
            if (*p == u'\\' || *p == u'/') last = p + 1;
        uint32_t n = WStrLen(last);
        // Leaves the last of the 260 places alone: no terminator is copied, so the zero has to be
        // there already.
        if (n > 259) n = 259;
        memcpy(name, last, n * sizeof(WCHAR));
    }
    WCHAR* typed = nullptr;
    const UINT answer = AppShellRunPasswordDialog(module, window, prompt, name, &typed);
    QelError e = kQelOk;
    // Only answer 40005 with a typed text stores a password. Any other answer still returns kQelOk
    // and leaves *password null, so the caller has to look at the pointer too.
    if (typed && answer == 40005) {
        *password = WStrDup(typed);
        if (!*password) e = generalErrMemoryError;
    }
    AppShellFreePassword(typed); // wiped before it is freed
    SetCursor(cursor);
    return e;
}
