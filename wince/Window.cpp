// The window tree of this process: classes, creation and destruction, the
// default procedure, geometry, invalid regions and painting, activation, focus
// and capture. Every top-level window owns a 5-6-5 surface that it and its
// children draw into; the display composes these surfaces onto the screen.
#include "wince/Caret.h"
#include "wince/ControlsInternal.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/ShellServices.h"
#include "wince/Text.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Keeps the process's windows as shared records found by handle, linked by raw pointers into
// parent-child lists and one top-level list whose order is the stacking order. Creation registers
// and links a record before its first message; destruction sends the messages first and drops the
// record last. Invalidation just notes rectangles and flags, which BeginPaint later collects into
// a device context on the top-level window's surface. Messages go straight into window procedures,
// which may destroy or re-activate windows, so state is set before sending and looked up again
// afterwards. Changes to top-level windows are published to other processes.
std::vector<std::shared_ptr<WinceClass>> gClasses;
// Atoms count up from here and stay below 0x10000, so an atom passed in place of a name pointer is
// recognised by IS_INTRESOURCE.
ATOM gNextClassAtom = 0xC100;
// The owner of the records: erasing an entry frees the window unless a running call holds its own
// shared_ptr. The pointers in gTopLevels, parent and children own nothing.
std::map<uintptr_t, std::shared_ptr<WinceWindow>> gWindows;
std::vector<WinceWindow*> gTopLevels; // topmost first
uint64_t gNextSerial = 1;
HWND gFocus = nullptr;
HWND gActive = nullptr;
HWND gCapture = nullptr;

// Handles carry the process id in the high half, so that a handle names the
// same window in every process; the low bits stay clear because callers set
// bit 0 to mean "with its pop-ups" (SetForegroundWindow).
HWND MakeHandle() {
    // The serial is cut to 28 bits before the shift, so it cannot spill into the process id.
    // Process 1234 and serial 1 give 0x4D2 in the high half and 0x10 in the low half.
    uint64_t v = (static_cast<uint64_t>(getpid()) << 32) | ((gNextSerial++ & 0x0fffffff) << 4);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

char16_t FoldCase(char16_t c) { return TowUpper(c); }

// Compares the lengths first and then folds unit by unit, which works because the case mapping
// turns one unit into one unit.
bool SameNoCase(const std::u16string& a, const char16_t* b) {
    size_t n = 0;
    while (b[n]) ++n;
    if (n != a.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// A null pointer gives an empty string, so callers need no check of their own before storing a
// title.
std::u16string FromPointer(LPCWSTR s) {
    std::u16string r;
    if (s)
        while (*s) r.push_back(*s++);
    return r;
}

std::shared_ptr<WinceClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    (void)instance; // classes are looked up by name across the process's modules
    // The standard controls are there before the program's first look-up.
    static bool systemClasses = false;
    if (!systemClasses) {
        // Set before the call: a registration made through RegisterClassW comes back into this
        // function and would otherwise start the set-up again without end.
        systemClasses = true;
        WinceRegisterSystemClasses();
    }
    for (auto& c : gClasses) {
        // The name may be an atom in pointer form. It must be told apart before SameNoCase, which
        // would read memory at that small address.
        if (IS_INTRESOURCE(name)) {
            if (c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) return c;
        } else if (SameNoCase(c->name, name)) {
            return c;
        }
    }
    return nullptr;
}

// Size factor for bars and icons, from the shorter screen side in whole steps of 240: 240x320
// gives 1, 480x640 gives 2. The lower bound of 1 keeps sizes from becoming zero on a smaller
// screen.
int Scale() {
    int w, h;
    WinceScreenSize(&w, &h);
    return std::max(1, std::min(w, h) / 240);
}

// Frame widths: what lies between the window rectangle and its client area.
RECT FrameInsetsFor(DWORD style, DWORD exStyle) {
    RECT r{0, 0, 0, 0};
    int border = 0;
    // Border widths add up and are the same on four sides: WS_BORDER with WS_EX_CLIENTEDGE gives 1
    // + 2 = 3.
    if (style & (WS_BORDER | WS_DLGFRAME)) border += 1;
    if (exStyle & WS_EX_CLIENTEDGE) border += 2;
    if (exStyle & WS_EX_STATICEDGE) border += 1;
    if (exStyle & WS_EX_DLGMODALFRAME) border += 2;
    r.left = r.top = r.right = r.bottom = border;
    // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is compared; a
    // plain bit test would give a caption to a window with just a border.
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
    // Scroll bars widen the right and bottom insets alone. Other code relies on that when it gets
    // the bare border width from the left inset.
    if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

RECT FrameInsets(const WinceWindow* w) { return FrameInsetsFor(w->style, w->exStyle); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
// Reversed rectangles count as empty too, not just those of zero width or height.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Without overlap the result is four zeros rather than a reversed rectangle, so Width and Height
// of it are 0 and never negative.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT Offset(RECT r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// Client rectangle in the window's own coordinates (window rectangle at 0,0).
RECT ClientInWindow(const WinceWindow* w) {
    RECT in = FrameInsets(w);
    RECT r{in.left, in.top, Width(w->rect) - in.right, Height(w->rect) - in.bottom};
    // A window smaller than its frame gets an empty client area instead of a negative one: 10
    // wide, no border and a 13 wide scroll bar would put right at -3, and it becomes 0.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Declared ahead because the two origin functions call each other on the way up the parent chain;
// the recursion ends at a top-level window.
POINT ClientOriginInSurface(const WinceWindow* w);

// A child's rect is relative to its parent's client area, so the parent's frame has to be added.
// With a 1 pixel border and a 26 pixel caption the parent's client starts at (1, 27), and a child
// at (10, 5) starts at (11, 32). A top-level window starts at (0, 0) of its own surface.
POINT WindowOriginInSurface(const WinceWindow* w) {
    if (!w->IsChild()) return POINT{0, 0};
    POINT p = ClientOriginInSurface(w->parent);
    return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

POINT ClientOriginInSurface(const WinceWindow* w) {
    POINT p = WindowOriginInSurface(w);
    RECT c = ClientInWindow(w);
    return POINT{p.x + c.left, p.y + c.top};
}

// The part of the surface where the window's client area shows: its client
// rectangle cut by every ancestor's client rectangle.
RECT VisibleClientInSurface(const WinceWindow* w) {
    POINT o = ClientOriginInSurface(w);
    RECT c = ClientInWindow(w);
    RECT r{o.x, o.y, o.x + Width(c), o.y + Height(c)};
    // Each ancestor cuts the rectangle further; leaving one out would let a grandchild draw over
    // what lies beside its parent.
    for (const WinceWindow* p = w->IsChild() ? w->parent : nullptr; p; p = p->IsChild() ? p->parent : nullptr) {
        POINT po = ClientOriginInSurface(p);
        RECT pc = ClientInWindow(p);
        r = Intersect(r, RECT{po.x, po.y, po.x + Width(pc), po.y + Height(pc)});
    }
    // The last cut is to the surface itself, so the result can be used as pixel positions. The
    // const_cast is needed just because the shared helper takes a non-const pointer.
    WinceWindow* top = WinceTopLevelOf(const_cast<WinceWindow*>(w));
    return Intersect(r, RECT{0, 0, top->surface.width, top->surface.height});
}

// Surface positions become screen positions by adding the corner of the top-level window, whose
// rect is in screen coordinates.
POINT WindowOriginOnScreen(const WinceWindow* w) {
    const WinceWindow* top = WinceTopLevelOf(const_cast<WinceWindow*>(w));
    POINT p = WindowOriginInSurface(w);
    return POINT{p.x + top->rect.left, p.y + top->rect.top};
}

POINT ClientOriginOnScreen(const WinceWindow* w) {
    const WinceWindow* top = WinceTopLevelOf(const_cast<WinceWindow*>(w));
    POINT p = ClientOriginInSurface(w);
    return POINT{p.x + top->rect.left, p.y + top->rect.top};
}

// Gives a top-level window a pixel buffer of the size of its rect. Must run after the rect changes
// and before anything draws, since clipping uses the surface's width and height.
void ResizeSurface(WinceWindow* w) {
    int width = std::max<int>(0, Width(w->rect));
    int height = std::max<int>(0, Height(w->rect));
    // The test for an empty buffer makes a new window of zero size allocate as well.
    if (width == w->surface.width && height == w->surface.height && !w->pixels.empty()) return;
    // At least one pixel is allocated even for an empty window, so bits has an address to point
    // to. New area starts white, 0xFFFF in 5-6-5.
    std::vector<uint16_t> pixels(static_cast<size_t>(std::max(1, width)) * std::max(1, height), 0xFFFF);
    // Keep what was drawn where the old and new surfaces overlap.
    for (int y = 0; y < std::min(height, w->surface.height); ++y)
        for (int x = 0; x < std::min(width, w->surface.width); ++x)
            pixels[static_cast<size_t>(y) * width + x] = w->pixels[static_cast<size_t>(y) * w->surface.width + x];
    w->pixels.swap(pixels);
    w->surface.width = width;
    w->surface.height = height;
    w->surface.bitsPerPixel = 16;
    w->surface.stride = width * 2;
    w->surface.topDown = true;
    // The swap put another buffer in place, so the raw pointer is taken anew; the old one dies
    // with the local vector at the end of this function.
    w->surface.bits = reinterpret_cast<BYTE*>(w->pixels.data());
}

// Keeps the upper 5, 6 and 5 bits of red, green and blue: RGB(192, 192, 192) gives 24, 48 and 24,
// which is 0xC618.
uint16_t To565(COLORREF c) {
    return static_cast<uint16_t>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}

// Cuts r to the surface first, so callers may pass rectangles that reach outside it. The stride
// counts bytes, hence the row address is built before the cast to 16-bit pixels.
void FillSurface(WinceSurface* s, RECT r, uint16_t pixel) {
    r = Intersect(r, RECT{0, 0, s->width, s->height});
    for (int y = r.top; y < r.bottom; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(s->bits + static_cast<size_t>(y) * s->stride);
        for (int x = r.left; x < r.right; ++x) row[x] = pixel;
    }
}

// Invalid regions are kept as a short list of rectangles; past a handful they
// fold into their bounding box, which only paints a little more.
void AddInvalid(WinceWindow* w, RECT r) {
    // A rectangle already covered adds nothing, and those the new one covers are dropped. Partly
    // overlapping ones stay side by side, so areas in the list can be counted twice.
    if (IsEmpty(r)) return;
    for (const RECT& have : w->invalid)
        if (Contains(have, r)) return;
    std::erase_if(w->invalid, [&](const RECT& have) { return Contains(r, have); });
    w->invalid.push_back(r);
    // The ninth rectangle triggers the fold into one box, which bounds the work of later
    // additions.
    if (w->invalid.size() > 8) {
        RECT box = w->invalid[0];
        for (const RECT& x : w->invalid)
            box = RECT{std::min(box.left, x.left), std::min(box.top, x.top), std::max(box.right, x.right),
                       std::max(box.bottom, x.bottom)};
        w->invalid.assign(1, box);
    }
}

// Takes cut out of the list by splitting the rectangles it touches. {0,0,100,100} without
// {20,30,60,70} leaves {0,0,100,30}, {0,70,100,100}, {0,30,20,70} and {60,30,100,70}. The upper
// and lower pieces have full width and the side pieces just the height of the cut, so the four do
// not overlap.
void SubtractInvalid(WinceWindow* w, const RECT& cut) {
    std::vector<RECT> out;
    for (const RECT& r : w->invalid) {
        RECT i = Intersect(r, cut);
        if (IsEmpty(i)) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces of r remain around the cut.
        if (r.top < i.top) out.push_back(RECT{r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back(RECT{r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back(RECT{r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back(RECT{i.right, i.top, r.right, i.bottom});
    }
    w->invalid.swap(out);
}

// The smallest box around the list, or four zeros when nothing is waiting. BeginPaint paints this
// box, which may include pixels that were not invalid.
RECT InvalidBounds(const WinceWindow* w) {
    if (w->invalid.empty()) return RECT{0, 0, 0, 0};
    RECT box = w->invalid[0];
    for (const RECT& x : w->invalid)
        box = RECT{std::min(box.left, x.left), std::min(box.top, x.top), std::max(box.right, x.right),
                   std::max(box.bottom, x.bottom)};
    return box;
}

// Marks `rect` (client coordinates of w) for painting, and the children under it,
// since a parent's painting covers them.
void InvalidateTree(WinceWindow* w, const RECT& rect, bool erase) {
    RECT c = ClientInWindow(w);
    // Clipping to the client area keeps stored rectangles within the window, and the empty result
    // below it ends the recursion into children that the area misses.
    RECT r = Intersect(rect, RECT{0, 0, Width(c), Height(c)});
    if (IsEmpty(r)) return;
    AddInvalid(w, r);
    if (erase) w->eraseNeeded = true;
    for (WinceWindow* child : w->children) {
        // Hidden children are passed over; ShowWindow invalidates them as a whole when they
        // appear.
        if (!(child->style & WS_VISIBLE)) continue;
        // Two shifts lead into the child's client coordinates: first by its position, then by its
        // frame. For a child at (10, 20) with a 1 pixel border, {0,0,100,100} becomes
        // {-10,-20,90,80} and then {-11,-21,89,79}, which the call below clips.
        RECT inChild = Offset(r, -child->rect.left, -child->rect.top);
        RECT cc = ClientInWindow(child);
        // The child's frame lies in this area too.
        if (!IsEmpty(Intersect(r, child->rect))) child->frameNeeded = true;
        InvalidateTree(child, Offset(inChild, -cc.left, -cc.top), erase);
    }
}

// Used when frame and contents must both be drawn again, as after showing, resizing or restacking.
// The background is erased too.
void InvalidateWhole(WinceWindow* w) {
    w->frameNeeded = true;
    RECT c = ClientInWindow(w);
    InvalidateTree(w, RECT{0, 0, Width(c), Height(c)}, true);
}

// The area a child covers in its parent (used when it moves, hides or goes away).
void InvalidateUnder(WinceWindow* w) {
    // The window's rect must still hold the old position when this runs, so SetWindowPos calls it
    // before storing the new one. A window being hidden has lost WS_VISIBLE by then, which keeps
    // it out of the repaint.
    if (w->IsChild()) {
        InvalidateTree(w->parent, w->rect, true);
    } else {
        // Another top-level window of ours may show through.
        for (WinceWindow* t : gTopLevels) {
            if (t == w || !(t->style & WS_VISIBLE)) continue;
            // Top-level rects are in screen coordinates: subtracting the other window's corner,
            // and then its frame, gives its client coordinates.
            RECT inT = Offset(w->rect, -t->rect.left, -t->rect.top);
            RECT c = ClientInWindow(t);
            InvalidateTree(t, Offset(inT, -c.left, -c.top), true);
        }
    }
    WinceDisplayMarkDirty();
}

// Walks upward from h, so root itself counts as inside. The walk stops at the first window that is
// not a child, so pop-ups owned by root do not count. A null or foreign handle gives false.
bool InSubtree(HWND h, WinceWindow* root) {
    for (WinceWindow* w = WinceLocalWindow(h); w; w = w->IsChild() ? w->parent : nullptr)
        if (w == root) return true;
    return false;
}

// Removes the window from its sibling list alone; parent, style and record stay. A caller that
// keeps the window has to link it again, since painting and hit tests walk these lists.
void Unlink(WinceWindow* w) {
    if (w->IsChild()) {
        std::erase(w->parent->children, w);
    } else {
        std::erase(gTopLevels, w);
    }
}

void LinkOnTop(WinceWindow* w) {
    if (w->IsChild()) {
        w->parent->children.insert(w->parent->children.begin(), w);
        return;
    }
    // Topmost windows stay above the others.
    auto at = gTopLevels.begin();
    // A normal window goes behind the leading run of topmost ones: with topmost T1 and T2 before
    // A, a new B gives T1, T2, B, A. A topmost window goes to the very front.
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at != gTopLevels.end() && ((*at)->exStyle & WS_EX_TOPMOST)) ++at;
    gTopLevels.insert(at, w);
}

void LinkAtBottom(WinceWindow* w) {
    if (w->IsChild())
        w->parent->children.push_back(w);
    else
        gTopLevels.push_back(w);
}

// Activates another of our top-level windows when the active one goes away:
// its owner first, else the topmost shown one.
void ActivateNext(WinceWindow* leaving) {
    WinceWindow* next = WinceLocalWindow(leaving->owner);
    // An owner that is hidden, disabled or itself on the way out cannot take over, so the search
    // goes on in stacking order.
    if (next && (!(next->style & WS_VISIBLE) || next->destroying || (next->style & WS_DISABLED))) next = nullptr;
    if (!next)
        for (WinceWindow* t : gTopLevels)
            if (t != leaving && (t->style & WS_VISIBLE) && !t->destroying && !(t->style & WS_DISABLED)) {
                next = t;
                break;
            }
    if (next) {
        SetActiveWindow(next->handle);
    } else {
        HWND old = gActive;
        // Cleared before the message, so a procedure that asks GetActiveWindow during WM_ACTIVATE
        // already gets null. The focus is dropped as well if it lies in the leaving window.
        gActive = nullptr;
        if (WinceWindow* o = WinceLocalWindow(old)) WinceCallWindow(o, WM_ACTIVATE, WA_INACTIVE, 0);
        if (gFocus && InSubtree(gFocus, leaving)) SetFocus(nullptr);
    }
}

// Moves focus, capture and activation away from a window that is being hidden,
// disabled or destroyed.
void LeaveWindow(WinceWindow* w) {
    // Capture goes first, then focus, then activation. Each step sends messages, so the procedures
    // run while this function is still at work.
    if (gCapture && InSubtree(gCapture, w)) ReleaseCapture();
    if (gFocus && InSubtree(gFocus, w)) {
        // The parent takes the focus unless it is being destroyed too; handing it over then would
        // send focus messages to a window about to vanish.
        if (w->IsChild() && !w->parent->destroying)
            SetFocus(w->parent->handle);
        else
            SetFocus(nullptr);
    }
    if (!w->IsChild() && gActive == w->handle) ActivateNext(w);
}

// WM_DESTROY goes to the parent first and then down the tree, while the records still exist.
// WM_NCDESTROY follows in a second pass, from FreeWindow.
void SendDestroy(WinceWindow* w) {
    WinceCallWindow(w, WM_DESTROY, 0, 0);
    // A copy, because a handler may remove children from the list while it is being walked.
    std::vector<WinceWindow*> children = w->children;
    for (WinceWindow* c : children) {
        if (!c->alive || c->destroying) continue;
        // Marked before its message, so a DestroyWindow on the same child from inside a handler
        // returns at once instead of starting a second teardown.
        c->destroying = true;
        SendDestroy(c);
    }
}

// Frees the children before the window, so WM_NCDESTROY runs from the bottom up, the reverse of
// SendDestroy. The message must go out while alive is still set, because WinceCallWindow refuses
// dead windows.
void FreeWindow(WinceWindow* w) {
    std::vector<WinceWindow*> children = w->children;
    for (WinceWindow* c : children)
        if (c->alive) FreeWindow(c);
    WinceCallWindow(w, WM_NCDESTROY, 0, 0);
    HWND h = w->handle;
    // Whatever is keyed by the handle is dropped here: timers, posted messages, input state,
    // caret, and the focus, capture and activation variables. Otherwise these would go on naming a
    // window that no longer exists.
    WinceKillWindowTimers(h);
    WinceRemovePostedMessagesFor(h);
    WinceForgetWindowInput(h);
    WinceCaretWindowGone(h);
    if (gFocus == h) gFocus = nullptr;
    if (gCapture == h) gCapture = nullptr;
    if (gActive == h) gActive = nullptr;
    Unlink(w);
    w->alive = false;
    w->children.clear();
    // Comes last, since erasing the entry can delete the record; w must not be used after it
    // unless the caller holds a shared_ptr, as DestroyWindow does.
    gWindows.erase(reinterpret_cast<uintptr_t>(h));
}

// The background of a class: a system colour index + 1, or a brush of the
// drawing layer.
void EraseWithBrush(HDC dc, const RECT& clientRect, HBRUSH brush) {
    uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // Small values are colour indices plus one, so that index 0 differs from no brush at all;
    // COLOR_WINDOW + 1 therefore fills with the COLOR_WINDOW colour. Larger values are real brush
    // handles.
    if (value > COLOR_STATICTEXT + 1) {
        FillRect(dc, &clientRect, brush);
        return;
    }
    WinceSurface* s = nullptr;
    POINT origin;
    RECT clip;
    if (!WinceSurfaceDCInfo(dc, &s, &origin, &clip)) return;
    // This branch bypasses FillRect, so it has to apply the device context's origin and clip by
    // itself.
    RECT r = Intersect(Offset(clientRect, origin.x, origin.y), clip);
    FillSurface(s, r, To565(GetSysColor(static_cast<int>(value - 1))));
}

void DrawFrame(WinceWindow* w) {
    WinceWindow* top = WinceTopLevelOf(w);
    POINT o = WindowOriginInSurface(w);
    RECT win{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
    RECT c = ClientInWindow(w);
    RECT client = Offset(c, o.x, o.y);
    RECT in = FrameInsets(w);
    // The left inset is the pure border, while the right one may include a scroll bar: insets of 1
    // and 14 give a border of 1.
    int border = std::min(in.left, in.right);
    // A child's frame may show just inside its parent's visible client area; a top-level frame is
    // limited by its surface.
    RECT limit = w->IsChild() ? VisibleClientInSurface(w->parent) : RECT{0, 0, top->surface.width, top->surface.height};
    auto fill = [&](RECT r, int sysColor) { FillSurface(&top->surface, Intersect(r, limit), To565(GetSysColor(sysColor))); };
    if (border > 0) {
        fill(RECT{win.left, win.top, win.right, win.top + border}, COLOR_WINDOWFRAME);
        fill(RECT{win.left, win.bottom - border, win.right, win.bottom}, COLOR_WINDOWFRAME);
        fill(RECT{win.left, win.top, win.left + border, win.bottom}, COLOR_WINDOWFRAME);
        fill(RECT{win.right - border, win.top, win.right, win.bottom}, COLOR_WINDOWFRAME);
    }
    bool caption = (w->style & WS_CAPTION) == WS_CAPTION;
    // The caption strip fills the space between the upper border and the client area, so its
    // height follows the inset computed by FrameInsetsFor.
    if (caption) fill(RECT{win.left + border, win.top + border, win.right - border, client.top}, COLOR_ACTIVECAPTION);
    // The corner between two scroll bars.
    if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL))
        fill(RECT{client.right, client.bottom, win.right - border, win.bottom - border}, COLOR_BTNFACE);
    if (caption || (w->style & (WS_VSCROLL | WS_HSCROLL))) {
        // The origin is the window's corner, not the client's, so the title and the scroll bars
        // below are placed in window coordinates.
        HDC dc = WinceCreateSurfaceDC(&top->surface, o, Intersect(Intersect(win, limit), RECT{0, 0, top->surface.width,
                                                                                               top->surface.height}));
        if (caption && !w->text.empty()) {
            // The title, as the handheld shows it at the top of the window.
            HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
            SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
            SetBkMode(dc, TRANSPARENT);
            RECT title{border + 4, border, Width(w->rect) - border - 4, client.top - o.y};
            // DT_NOPREFIX keeps an ampersand in the title as a character instead of an underline
            // mark.
            DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &title,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            // The former font is selected back before the device context is released.
            SelectObject(dc, oldFont);
        }
        WinceDrawWindowScrollBars(w, dc);
        WinceReleaseSurfaceDC(dc);
    }
    WinceDisplayMarkDirty();
}

// Takes the clip in client coordinates and returns a context whose (0, 0) is the client corner. An
// empty clipClient gives an empty clip, so nothing gets drawn. The caller must release it with
// WinceReleaseSurfaceDC.
HDC MakeClientDC(WinceWindow* w, RECT clipClient) {
    WinceWindow* top = WinceTopLevelOf(w);
    POINT o = ClientOriginInSurface(w);
    RECT clip = Intersect(Offset(clipClient, o.x, o.y), VisibleClientInSurface(w));
    return WinceCreateSurfaceDC(&top->surface, o, clip);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared with the other files of the window layer.

WinceWindow* WinceLocalWindow(HWND hwnd) {
    // Handles that are null, foreign or destroyed give null. This is the way to check after a
    // message whether a window still exists, because it needs the handle alone and does not touch
    // the record.
    auto it = gWindows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == gWindows.end() || !it->second->alive) return nullptr;
    return it->second.get();
}

// Looks at the process id in the handle alone, so it is true for windows of this process that are
// already gone.
bool WinceIsLocalHandle(HWND hwnd) {
    return (reinterpret_cast<uintptr_t>(hwnd) >> 32) == static_cast<uintptr_t>(getpid());
}

// Runs the procedure directly and returns its result; nothing is queued. A dead window or one
// without a procedure gives 0, the same value a handler may return itself. The record must still
// exist when this is called, as alive is read first.
LRESULT WinceCallWindow(WinceWindow* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!w || !w->alive || !w->proc) return 0;
    auto it = gWindows.find(reinterpret_cast<uintptr_t>(w->handle));
    if (it == gWindows.end()) return 0;
    std::shared_ptr<WinceWindow> keep = it->second; // the procedure may destroy the window
    return w->proc(w->handle, message, wParam, lParam);
}

// A reference to the live list, which activation, creation and destruction reorder. Code that runs
// window procedures while walking it should copy the handles first, as EnumWindows does.
const std::vector<WinceWindow*>& WinceTopLevelWindows() { return gTopLevels; }

// Follows parents but not owners, so an owned pop-up is its own top-level window. Null gives null.
WinceWindow* WinceTopLevelOf(WinceWindow* w) {
    while (w && w->IsChild()) w = w->parent;
    return w;
}

// A window shows only if its whole parent chain is visible; hiding a parent leaves the children's
// own WS_VISIBLE bits as they are.
bool WinceIsShown(WinceWindow* w) {
    for (; w; w = w->IsChild() ? w->parent : nullptr)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

namespace {
WinceWindow* FindPaint(WinceWindow* w) {
    // A hidden window, or one with redrawing switched off, also holds back its whole subtree; the
    // rectangles stay listed and are found once it is shown or switched on again.
    if (!(w->style & WS_VISIBLE) || w->noRedraw) return nullptr;
    // A window is returned before its children are searched, so the parent paints first and the
    // children draw over it.
    if (!w->invalid.empty()) return w;
    if (w->frameNeeded) {
        RECT in = FrameInsets(w);
        if (in.left || in.top || in.right || in.bottom) return w;
        // Without a frame there is nothing to draw for the flag. Clearing it lets the search move
        // on to the children instead of returning this window again.
        w->frameNeeded = false;
    }
    for (WinceWindow* c : w->children)
        if (WinceWindow* p = FindPaint(c)) return p;
    return nullptr;
}
} // namespace

WinceWindow* WinceNextWindowToPaint(HWND filter) {
    if (filter) {
        WinceWindow* f = WinceLocalWindow(filter);
        // The chain above the filter window is checked separately, because FindPaint looks just
        // from the given window downwards.
        return f && WinceIsShown(f) ? FindPaint(f) : nullptr;
    }
    for (WinceWindow* t : gTopLevels)
        if (WinceWindow* p = FindPaint(t)) return p;
    return nullptr;
}

WinceWindow* WinceWindowAtScreenPoint(POINT pt) {
    for (WinceWindow* t : gTopLevels) {
        if (!(t->style & WS_VISIBLE)) continue;
        // Left and top belong to the window, right and bottom do not, so two windows side by side
        // never both claim a pixel.
        if (pt.x < t->rect.left || pt.x >= t->rect.right || pt.y < t->rect.top || pt.y >= t->rect.bottom) continue;
        // A disabled top-level window still blocks the pen: the search ends with null instead of
        // trying the windows beneath it.
        if (t->style & WS_DISABLED) return nullptr;
        // Goes down one level per round, taking the frontmost child under the point, until no
        // child is hit. Child rects are relative to the parent's client area, so the point is
        // converted anew at each level.
        WinceWindow* w = t;
        for (;;) {
            POINT o = ClientOriginOnScreen(w);
            POINT local{pt.x - o.x, pt.y - o.y};
            WinceWindow* hit = nullptr;
            for (WinceWindow* c : w->children) {
                if (!(c->style & WS_VISIBLE)) continue;
                if (local.x >= c->rect.left && local.x < c->rect.right && local.y >= c->rect.top &&
                    local.y < c->rect.bottom) {
                    // Group boxes and plain static texts let the pen through to what lies under them.
                    if (WinceCallWindow(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)) == HTTRANSPARENT) continue;
                    hit = c;
                    break;
                }
            }
            // A disabled child lets its parent take the pen.
            if (!hit || (hit->style & WS_DISABLED)) return w;
            w = hit;
        }
    }
    return nullptr;
}

RECT WinceClientRectOnScreen(WinceWindow* w) {
    POINT o = ClientOriginOnScreen(w);
    RECT c = ClientInWindow(w);
    return RECT{o.x, o.y, o.x + Width(c), o.y + Height(c)};
}

RECT WinceWindowRectOnScreen(WinceWindow* w) {
    POINT o = WindowOriginOnScreen(w);
    return RECT{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
}

RECT WinceClientInWindow(WinceWindow* w) { return ClientInWindow(w); }

// In window coordinates, next to the client area rather than inside it. Four zeros mean that the
// window has no such bar, which makes hit tests on it fail.
RECT WinceScrollBarRect(WinceWindow* w, int bar) {
    RECT c = ClientInWindow(w);
    if (bar == SB_VERT && (w->style & WS_VSCROLL))
        return RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
    if (bar == SB_HORZ && (w->style & WS_HSCROLL))
        return RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    return RECT{0, 0, 0, 0};
}

int WinceHitTest(WinceWindow* w, POINT screen) {
    POINT o = WindowOriginOnScreen(w);
    POINT p{screen.x - o.x, screen.y - o.y};
    auto inside = [&](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
    if (!inside(RECT{0, 0, Width(w->rect), Height(w->rect)})) return HTNOWHERE;
    RECT c = ClientInWindow(w);
    // The client area is tested first and the frame parts afterwards. What none of them claims is
    // border, including the corner between two scroll bars.
    if (inside(c)) return HTCLIENT;
    if (inside(WinceScrollBarRect(w, SB_VERT))) return HTVSCROLL;
    if (inside(WinceScrollBarRect(w, SB_HORZ))) return HTHSCROLL;
    RECT in = FrameInsets(w);
    int border = std::min(in.left, in.right);
    if ((w->style & WS_CAPTION) == WS_CAPTION && p.y >= border && p.y < c.top && p.x >= border &&
        p.x < Width(w->rect) - border)
        return HTCAPTION;
    return HTBORDER;
}

// The caller passes the client rectangle from before the change. WM_SIZE goes out just when the
// client size differs: a vertical bar 13 pixels wide that appears in a 240 pixel client area
// leaves 227. The window is repainted either way.
void WinceFrameChanged(WinceWindow* w, RECT oldClient) {
    RECT c = ClientInWindow(w);
    InvalidateWhole(w);
    WinceWakeQueue();
    if (Width(c) != Width(oldClient) || Height(c) != Height(oldClient))
        WinceCallWindow(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(c), Height(c)));
}

// ---------------------------------------------------------------------------
// Classes.

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An atom in place of a name is turned into an empty name and refused below: a new class needs
    // a real string.
    std::u16string name =
        IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : FromPointer(wc->lpszClassName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Names are compared without case and across modules, and the standard controls are registered
    // by then, so a program cannot take over one of their names.
    if (FindClass(wc->lpszClassName, wc->hInstance)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WinceClass>();
    c->name = name;
    c->atom = gNextClassAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    gClasses.push_back(c);
    return c->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    auto c = className ? FindClass(className, instance) : nullptr;
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // The windows share ownership of their class, but it stays registered while one of them lives,
    // so FindClass keeps finding it.
    for (auto& [h, w] : gWindows)
        if (w->alive && w->cls == c) {
            SetLastError(ERROR_ACCESS_DENIED); // windows of the class still exist
            return FALSE;
        }
    std::erase(gClasses, c);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW wc) {
    auto c = className ? FindClass(className, instance) : nullptr;
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    // The menu name is not kept at registration, so null is reported. The class name is the
    // caller's own pointer or atom, valid as long as the caller keeps it.
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = className;
    return TRUE;
}

namespace {
// maxCount includes the terminator: "Hello" with 4 gives "Hel" and returns 3. Without a buffer or
// room nothing is written and the result is 0.
int CopyOut(const std::u16string& s, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    int n = std::min<int>(static_cast<int>(s.size()), maxCount - 1);
    std::copy(s.begin(), s.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}
} // namespace

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (WinceWindow* w = WinceLocalWindow(hwnd)) return CopyOut(w->cls->name, buffer, maxCount);
    WinceRemoteWindow r;
    // Windows of other processes answer from the shared table; this process sends them no message.
    if (WinceSharedFind(hwnd, &r)) return CopyOut(r.className, buffer, maxCount);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

// ---------------------------------------------------------------------------
// Creation and destruction.

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parentHandle, HMENU menu, HINSTANCE instance, LPVOID param) {
    std::shared_ptr<WinceClass> cls = className ? FindClass(className, instance) : nullptr;
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WinceWindow* parent = nullptr;
    if (parentHandle) {
        // The parent must belong to this process, because the child keeps a raw pointer to its
        // record and draws into its surface.
        parent = WinceLocalWindow(parentHandle);
        if (!parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    if ((style & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto holder = std::make_shared<WinceWindow>();
    WinceWindow* w = holder.get();
    w->handle = MakeHandle();
    w->cls = cls;
    w->style = style & ~WS_VISIBLE; // shown once created, as ShowWindow would
    w->exStyle = exStyle;
    w->proc = cls->proc;
    w->instance = instance;
    // Extra bytes are rounded up to slots addressed in steps of 4: 10 bytes give (10 + 3) / 4 = 3
    // slots, reached by the indices 0, 4 and 8.
    w->extra.assign((cls->wndExtra + 3) / 4, 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument carries the control id that GetDlgItem looks for.
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (parent) {
        // A parent given to a window without WS_CHILD becomes its owner, and the owner is the
        // top-level window even if a child was passed.
        w->owner = WinceTopLevelOf(parent)->handle;
    }

    // Default placement: top-level windows fill the work area, children start empty.
    if (!w->IsChild()) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // The default mark in x decides for y too, and the one in width for height; the other
        // value is then ignored.
        if (x == CW_USEDEFAULT) {
            x = work.left;
            y = work.top;
        }
        if (width == CW_USEDEFAULT) {
            width = Width(work);
            height = Height(work);
        }
    } else {
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
    }
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    // Registered and linked before the first message, since WinceCallWindow and the calls a
    // handler makes find the window through gWindows. The surface exists by then as well, so
    // WM_CREATE can already draw.
    gWindows[reinterpret_cast<uintptr_t>(w->handle)] = holder;
    LinkOnTop(w);
    if (!w->IsChild()) ResizeSurface(w);
    HWND h = w->handle;

    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parentHandle;
    cs.cx = Width(w->rect);
    cs.cy = Height(w->rect);
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    // The procedures see the style as the caller gave it, with WS_VISIBLE, although the window's
    // own style lacks that bit until it is shown.
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // The default procedure stores the title here and returns TRUE; zero refuses the window. The
    // handler may have destroyed it already, so DestroyWindow runs just when the handle is still
    // known.
    if (!WinceCallWindow(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (WinceLocalWindow(h)) DestroyWindow(h);
        return nullptr;
    }
    // Asks by handle and not through w, because the record may be gone after the message. The same
    // test follows WM_CREATE, where -1 refuses the window.
    if (!WinceLocalWindow(h)) return nullptr;
    if (WinceCallWindow(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (WinceLocalWindow(h)) DestroyWindow(h);
        return nullptr;
    }
    if (!WinceLocalWindow(h)) return nullptr;
    RECT c = ClientInWindow(w);
    // Size and position are reported before the window is shown, so a program can lay out its
    // children first. Both describe the client area: a window at (0, 26) with a 1 pixel border
    // reports (1, 27).
    WinceCallWindow(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(c), Height(c)));
    WinceCallWindow(w, WM_MOVE, 0, MAKELPARAM(w->rect.left + c.left, w->rect.top + c.top));
    if (!WinceLocalWindow(h)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    if (!w->IsChild()) WinceSharedPublish();
    // Showing runs further handlers, so the handle is checked a last time; a window destroyed
    // meanwhile gives null.
    return WinceLocalWindow(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        WinceRemoteWindow r;
        if (hwnd && WinceSharedFind(hwnd, &r)) {
            // Another program's window: its own process destroys it.
            return WinceSharedPost(hwnd, WM_NULL, 0x74657373 /* destroy request */, 0);
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A second call from one of the window's own handlers reports success and leaves the work to
    // the outer call.
    if (w->destroying) return TRUE;
    // Holds the record until the end, as FreeWindow erases the map entry while w is still read
    // below.
    std::shared_ptr<WinceWindow> keep = gWindows.find(reinterpret_cast<uintptr_t>(hwnd))->second;
    w->destroying = true;
    bool topLevel = !w->IsChild();
    // Owned windows go first.
    if (topLevel) {
        // The handles are gathered first, because each DestroyWindow changes gTopLevels. One that
        // an earlier call took along is then simply not found.
        std::vector<HWND> owned;
        for (WinceWindow* t : gTopLevels)
            if (t->owner == hwnd) owned.push_back(t->handle);
        for (HWND o : owned) DestroyWindow(o);
    }
    if (w->style & WS_VISIBLE) {
        // The bit goes before the repaint request, so the window itself is skipped and just what
        // lay beneath it is painted.
        w->style &= ~WS_VISIBLE;
        InvalidateUnder(w);
    }
    // Focus, capture and activation move away before WM_DESTROY, while the window can still
    // receive the messages about losing them.
    LeaveWindow(w);
    SendDestroy(w);
    if (w->alive) FreeWindow(w);
    if (topLevel) {
        WinceSharedPublish();
        // The last window gone: no other program may find this one from now on, waiting or not.
        if (WinceTopLevelWindows().empty()) WinceSharedFlush();
    }
    WinceDisplayMarkDirty();
    return TRUE;
}

// Lets a procedure that replaced another pass messages on to it. The handle is not looked up, so
// proc is called even for a window that is gone.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The title is stored by this default handling, so a procedure that answers WM_NCCREATE
        // alone leaves the text empty at creation.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = FromPointer(cs->lpszName);
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        w->text = FromPointer(reinterpret_cast<LPCWSTR>(lParam));
        if (!w->IsChild()) WinceSharedPublish();
        return TRUE;
    case WM_GETTEXT:
        return CopyOut(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    // BeginPaint empties the invalid list. Without that the same window would be found for
    // painting again and again.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCPAINT:
        DrawFrame(w);
        return 0;
    case WM_ERASEBKGND: {
        // Returning 0 tells BeginPaint that nothing was erased, and it passes this on to the
        // program in fErase.
        if (!w->cls->background) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        EraseWithBrush(reinterpret_cast<HDC>(wParam), rc, w->cls->background);
        return 1;
    }
    case WM_ACTIVATE:
        // An activated window takes the focus unless it already lies inside. SetFocus finds
        // gActive set to this window by then, so it does not activate it a second time.
        if (LOWORD(wParam) != WA_INACTIVE && (!gFocus || !InSubtree(gFocus, w))) SetFocus(hwnd);
        return 0;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_SHOWWINDOW:
    case WM_SETCURSOR:
        return 0;
    case WM_NCHITTEST:
        return WinceHitTest(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCLBUTTONDOWN:
        // The window's own scroll bars follow the pen until it is lifted.
        if (wParam == HTVSCROLL || wParam == HTHSCROLL)
            WinceTrackScrollBar(hwnd, wParam == HTVSCROLL ? SB_VERT : SB_HORZ,
                                POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_SETREDRAW:
        // With redrawing off, FindPaint skips the window and its children, while invalid areas go
        // on collecting.
        w->noRedraw = !wParam;
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        // The handheld's look: white dialogs and texts, grey button faces.
        int back = COLOR_WINDOW, text = COLOR_WINDOWTEXT;
        if (message == WM_CTLCOLORBTN) {
            back = COLOR_BTNFACE;
            text = COLOR_BTNTEXT;
        } else if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORDLG || message == WM_CTLCOLORMSGBOX) {
            back = COLOR_STATIC;
            text = COLOR_STATICTEXT;
        } else if (message == WM_CTLCOLORSCROLLBAR) {
            back = COLOR_SCROLLBAR;
        }
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(text));
        SetBkColor(dc, GetSysColor(back));
        // The sender gets the brush for the background, and the device context already has
        // matching text and background colours, so text and its surroundings agree.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
    }
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return -1; // the list box does what the key asks
    case SHCMBM_OVERRIDEKEY: {
        // Sent to a menu bar: the key goes to the bar's parent as WM_HOTKEY.
        WORD mask = LOWORD(lParam), value = HIWORD(lParam);
        if (wParam != VK_ESCAPE || !(mask & SHMBOF_NOTIFY)) return FALSE;
        // A child bar reports to its parent, another one to its owner, and a window with neither
        // handles the key itself.
        HWND target = w->IsChild() ? w->parent->handle : (w->owner ? w->owner : hwnd);
        WinceSetBackKeyOverride(target, (value & SHMBOF_NOTIFY) != 0);
        return TRUE;
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Window data.

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
        // One index serves two relations: the parent for a child, the owner for a top-level
        // window.
        return reinterpret_cast<LONG_PTR>(w->IsChild() ? w->parent->handle : w->owner);
    case GWL_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA:
        return w->userData;
    default:
        // Extra data is addressed by byte offset but stored in slots, so the offset must be a
        // multiple of 4: index 8 reads slot 2, index 6 is refused.
        if (index >= 0 && index % 4 == 0 && static_cast<size_t>(index / 4) < w->extra.size())
            return w->extra[index / 4];
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Read before the change, as the former value is the result. A program that replaces the
    // procedure needs it for CallWindowProcW.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
    case GWL_WNDPROC:
        // A window without a procedure would get no messages at all, so null is refused and the
        // former one stays.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWL_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWL_HWNDPARENT:
        // Changes the owner of a top-level window. For a child this index does nothing; moving it
        // to another parent takes SetParent, which also updates the sibling lists.
        if (!w->IsChild()) w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWL_ID:
        w->id = value;
        return old;
    case GWL_STYLE: {
        DWORD oldStyle = w->style;
        w->style = static_cast<DWORD>(value);
        // Frame bits just mark the frame for drawing. A changed WS_VISIBLE is stored without
        // messages or repainting, unlike in ShowWindow.
        if ((oldStyle ^ w->style) & ~WS_VISIBLE & (WS_CAPTION | WS_BORDER | WS_VSCROLL | WS_HSCROLL))
            w->frameNeeded = true;
        return old;
    }
    case GWL_EXSTYLE:
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWL_USERDATA:
        w->userData = value;
        return old;
    default:
        if (index >= 0 && index % 4 == 0 && static_cast<size_t>(index / 4) < w->extra.size()) {
            w->extra[index / 4] = value;
            return old;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

// Cuts the value to 32 bits, so pointers such as the window procedure have to go through the Ptr
// form.
LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

BOOL IsWindow(HWND hwnd) {
    if (!hwnd) return FALSE;
    if (WinceLocalWindow(hwnd)) return TRUE;
    // A handle with this process's id that is not in the map belongs to a destroyed window, so the
    // shared table need not be asked.
    if (WinceIsLocalHandle(hwnd)) return FALSE;
    WinceRemoteWindow r;
    return WinceSharedFind(hwnd, &r) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    if (WinceWindow* w = WinceLocalWindow(hwnd)) return WinceIsShown(w) ? TRUE : FALSE;
    WinceRemoteWindow r;
    return WinceSharedFind(hwnd, &r) && r.visible ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    // Looks at the window's own bit: a child of a disabled parent still counts as enabled. Windows
    // of other processes give FALSE.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    WinceWindow* p = WinceLocalWindow(parent);
    WinceWindow* w = WinceLocalWindow(hwnd);
    // A window is not its own child, whereas InSubtree would say yes, so equality is ruled out
    // first. Deeper descendants do count.
    if (!p || !w || p == w) return FALSE;
    return InSubtree(hwnd, p) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->IsChild()) return w->parent->handle;
    // A pop-up reports its owner, while other top-level windows report null even if they have one.
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    WinceWindow* w = WinceLocalWindow(child);
    WinceWindow* p = newParent ? WinceLocalWindow(newParent) : nullptr;
    // Works on children and for a new parent in this process. The subtree test refuses the window
    // itself and its descendants, which would close the parent chain into a loop.
    if (!w || (newParent && !p) || !w->IsChild() || !p || InSubtree(newParent, w)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = w->parent->handle;
    // The old place is invalidated while the window still hangs under its old parent; after the
    // change of parent its rect would be read in the wrong coordinates.
    if (w->style & WS_VISIBLE) InvalidateUnder(w);
    Unlink(w);
    w->parent = p;
    LinkOnTop(w);
    if (w->style & WS_VISIBLE) InvalidateWhole(w);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (relation == GW_OWNER) return w->IsChild() ? nullptr : w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
    // The lists run from front to back, so GW_HWNDNEXT means the window behind and GW_HWNDPREV the
    // one in front.
    const std::vector<WinceWindow*>& siblings = w->IsChild() ? w->parent->children : gTopLevels;
    auto it = std::find(siblings.begin(), siblings.end(), w);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front()->handle;
    case GW_HWNDLAST:
        return siblings.back()->handle;
    case GW_HWNDNEXT:
        return (it != siblings.end() && it + 1 != siblings.end()) ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV:
        return (it != siblings.begin() && it != siblings.end()) ? (*(it - 1))->handle : nullptr;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetDlgItem(HWND dialog, int id) {
    WinceWindow* w = WinceLocalWindow(dialog);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Searches direct children from front to back. Of two with the same id the one in front wins.
    for (WinceWindow* c : w->children)
        if (static_cast<int>(c->id) == id) return c->handle;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    return w && w->IsChild() ? static_cast<int>(w->id) : 0;
}

HWND GetDesktopWindow() {
    // The screen itself; never one of our windows.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10));
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback may create, destroy or reorder windows, so it walks a copy of the handles, and
    // windows that vanished meanwhile are left out.
    std::vector<HWND> handles;
    for (WinceWindow* t : gTopLevels) handles.push_back(t->handle);
    for (HWND h : handles)
        if (WinceLocalWindow(h) && !proc(h, lParam)) return FALSE;
    for (const WinceRemoteWindow& r : WinceSharedRemoteWindows())
        if (!proc(r.handle, lParam)) return FALSE;
    return TRUE;
}

namespace {
bool SameNoCase16(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}
} // namespace

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::u16string cls, name;
    ATOM atom = 0;
    if (className && IS_INTRESOURCE(className))
        atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(className));
    else if (className)
        cls = FromPointer(className);
    if (windowName) name = FromPointer(windowName);
    for (WinceWindow* t : gTopLevels) {
        // The frontmost match wins. Class names compare without case but titles exactly, and a
        // null argument matches everything.
        if (atom && t->cls->atom != atom) continue;
        if (className && !atom && !SameNoCase16(t->cls->name, cls)) continue;
        if (windowName && t->text != name) continue;
        return t->handle;
    }
    // Atoms are counted separately in each process, so an atom says nothing about the classes of
    // others and their windows are not searched.
    if (!atom)
        for (const WinceRemoteWindow& r : WinceSharedRemoteWindows()) {
            if (className && !SameNoCase16(r.className, cls)) continue;
            if (windowName && r.text != name) continue;
            return r.handle;
        }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    // Emptied first, so the caller has a terminated string even when the window is not found.
    if (buffer && maxCount > 0) buffer[0] = 0;
    if (WinceWindow* w = WinceLocalWindow(hwnd)) {
        if (!buffer || maxCount <= 0) return 0;
        // Asks the window procedure rather than reading the stored text, so a control that keeps
        // its own text can answer.
        return static_cast<int>(WinceCallWindow(w, WM_GETTEXT, maxCount, reinterpret_cast<LPARAM>(buffer)));
    }
    WinceRemoteWindow r;
    if (WinceSharedFind(hwnd, &r)) return CopyOut(r.text, buffer, maxCount);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

int GetWindowTextLengthW(HWND hwnd) {
    if (WinceWindow* w = WinceLocalWindow(hwnd)) return static_cast<int>(WinceCallWindow(w, WM_GETTEXTLENGTH, 0, 0));
    WinceRemoteWindow r;
    if (WinceSharedFind(hwnd, &r)) return static_cast<int>(r.text.size());
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    static const WCHAR empty[1] = {0};
    // A null text is sent as an empty string, so procedures that handle WM_SETTEXT get a readable
    // pointer.
    return WinceCallWindow(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : empty)) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        if (processId) *processId = 0;
        return 0;
    }
    // The high half of a handle is the process id, so this works for foreign windows without
    // asking them.
    DWORD pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd) >> 32);
    if (processId) *processId = pid;
    return pid; // every program has one thread, whose id is the process's
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// Showing and placing.

BOOL ShowWindow(HWND hwnd, int command) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result tells whether the window was visible before, not whether the call worked: showing
    // a hidden window returns FALSE.
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        // Sent while the window is still visible. The bit goes afterwards, then the area beneath
        // is invalidated and the focus moves on.
        WinceCallWindow(w, WM_SHOWWINDOW, FALSE, 0);
        if (!w->alive) return TRUE;
        w->style &= ~WS_VISIBLE;
        InvalidateUnder(w);
        LeaveWindow(w);
        if (!w->IsChild()) WinceSharedPublish();
        return TRUE;
    }
    if (!wasVisible) {
        WinceCallWindow(w, WM_SHOWWINDOW, TRUE, 0);
        if (!w->alive) return FALSE;
        w->style |= WS_VISIBLE;
        // Areas reported while the window was hidden may have been skipped, so it is painted in
        // full, with frame and children.
        InvalidateWhole(w);
        WinceDisplayMarkDirty();
        if (!w->IsChild()) WinceSharedPublish();
    }
    bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
                    command != SW_MINIMIZE && !(w->exStyle & WS_EX_NOACTIVATE);
    // A window that was already visible is activated too, which brings it to the front.
    if (!w->IsChild() && activate) SetActiveWindow(hwnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window hidden by itself or by an ancestor has nothing to paint, which counts as success.
    if (!WinceIsShown(w)) return TRUE;
    // Paints the window and then the children its painting covered.
    for (int guard = 0; guard < 64; ++guard) {
        WinceWindow* p = WinceNextWindowToPaint(hwnd);
        if (!p) break;
        if (p->invalid.empty()) {
            // The flag is cleared by the caller here, because WM_NCPAINT sent directly does not
            // pass through BeginPaint. The limit of 64 rounds ends the loop even if a procedure
            // answers WM_PAINT without clearing its invalid area.
            p->frameNeeded = false;
            WinceCallWindow(p, WM_NCPAINT, 1, 0);
            continue;
        }
        WinceCallWindow(p, WM_PAINT, 0, 0);
        if (!WinceLocalWindow(hwnd)) break;
    }
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The window's own WM_SIZE or WM_MOVE may destroy it (a program ending on an error): its record stays
    // readable until the end here.
    std::shared_ptr<WinceWindow> keep = gWindows.find(reinterpret_cast<uintptr_t>(hwnd))->second;
    RECT old = w->rect;
    RECT now = old;
    // For a child x and y are relative to the parent's client area, for a top-level window to the
    // screen. The whole rectangle is shifted, so the size stays until the next step.
    if (!(flags & SWP_NOMOVE)) now = Offset(now, x - old.left, y - old.top);
    if (!(flags & SWP_NOSIZE)) {
        now.right = now.left + std::max(0, cx);
        now.bottom = now.top + std::max(0, cy);
    }
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = Width(now) != Width(old) || Height(now) != Height(old);
    bool redraw = !(flags & SWP_NOREDRAW);
    // Taken before the flags take effect: a window that becomes visible through SWP_SHOWWINDOW is
    // painted by ShowWindow instead.
    bool shown = WinceIsShown(w);

    if ((moved || sized) && shown && redraw) InvalidateUnder(w);
    w->rect = now;
    // The surface follows the rect before the messages below, so drawing in a WM_SIZE handler
    // already has the new size.
    if (!w->IsChild()) ResizeSurface(w);
    if (!(flags & SWP_NOZORDER)) {
        // The topmost marks and HWND_TOP name no real window, so the code below ends in LinkOnTop,
        // which reads the style bit just changed here.
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        Unlink(w);
        if (insertAfter == HWND_BOTTOM) {
            LinkAtBottom(w);
        } else if (WinceWindow* after = WinceLocalWindow(insertAfter)) {
            std::vector<WinceWindow*>& list = w->IsChild() ? w->parent->children : gTopLevels;
            auto it = std::find(list.begin(), list.end(), after);
            // Placed directly behind the given window. If that one is no sibling, the window goes
            // to the very back.
            list.insert(it == list.end() ? list.end() : it + 1, w);
        } else {
            LinkOnTop(w);
        }
        if (shown) InvalidateWhole(w);
    }
    if ((moved || sized) && shown) {
        // A child's pixels live in its parent's surface, so it paints again where
        // it now lies; a top-level window keeps its pixels and only the screen changes.
        if (w->IsChild() || sized) {
            if (redraw || sized) InvalidateWhole(w);
        }
        WinceDisplayMarkDirty();
    }
    if (moved || sized) {
        // The order is WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE, and each is followed by a check
        // whether the window still lives. The size and position in the last two are those of the
        // client area.
        WINDOWPOS pos{hwnd, insertAfter, now.left, now.top, Width(now), Height(now), flags};
        WinceCallWindow(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
        if (!w->alive) return TRUE;
        RECT c = ClientInWindow(w);
        if (sized) WinceCallWindow(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(c), Height(c)));
        if (moved && w->alive) WinceCallWindow(w, WM_MOVE, 0, MAKELPARAM(now.left + c.left, now.top + c.top));
        if (!w->alive) return TRUE;
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (!(flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && !w->IsChild() && w->alive && (w->style & WS_VISIBLE))
        SetActiveWindow(hwnd);
    if (!w->IsChild() && w->alive) WinceSharedPublish();
    return TRUE;
}

// Keeps stacking order and activation; without repaint the old place is not invalidated either.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Activation is not switched off in the flags, so a visible top-level window also becomes the
// active one.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || !rect) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o = WindowOriginOnScreen(w);
    *rect = RECT{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || !rect) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT c = ClientInWindow(w);
    *rect = RECT{0, 0, Width(c), Height(c)};
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    (void)menu; // menus are bars of their own on the handheld
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Uses the same insets as the client computation, so the enlarged window has exactly the
    // wanted client area. With WS_CAPTION at scale 1, {0,0,100,50} becomes {-1,-27,101,51}.
    RECT in = FrameInsetsFor(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect,
                   UINT flags) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return ERROR;
    }
    RECT c = ClientInWindow(w);
    RECT client{0, 0, Width(c), Height(c)};
    RECT area = scroll ? Intersect(*scroll, client) : client;
    if (clip) area = Intersect(area, *clip);
    // Paired with WinceCaretAfterPaint at the end; the pixels are moved between the two.
    WinceCaretBeforePaint(hwnd);
    std::vector<RECT> exposed;
    if (WinceIsShown(w) && !IsEmpty(area) && (dx || dy)) {
        // Move the pixels the window shows; what comes in from outside the
        // visible part is painted again.
        WinceWindow* top = WinceTopLevelOf(w);
        POINT o = ClientOriginInSurface(w);
        // Just pixels visible in the surface can be moved. With from {0,0,100,100} and dy -10, to
        // is {0,0,100,90}, and the strip {0,90,100,100} is left to paint.
        RECT from = Intersect(Offset(area, o.x, o.y), VisibleClientInSurface(w));
        RECT to = Intersect(Offset(from, dx, dy), from);
        if (!IsEmpty(to)) {
            int rowBytes = Width(to) * 2;
            // Source and target overlap, so the pixels go through a separate block; copying row by
            // row in place could overwrite rows not yet read. Row y takes its pixels from row y -
            // dy.
            std::vector<uint16_t> block(static_cast<size_t>(Width(to)) * Height(to));
            for (int y = to.top; y < to.bottom; ++y)
                std::memcpy(&block[static_cast<size_t>(y - to.top) * Width(to)],
                            top->pixels.data() + static_cast<size_t>(y - dy) * top->surface.width + (to.left - dx),
                            rowBytes);
            for (int y = to.top; y < to.bottom; ++y)
                std::memcpy(top->pixels.data() + static_cast<size_t>(y) * top->surface.width + to.left,
                            &block[static_cast<size_t>(y - to.top) * Width(to)], rowBytes);
        }
        // A scratch record that never becomes a window; it lends its invalid list so that
        // SubtractInvalid can work out the uncovered strips.
        WinceWindow probe;
        probe.invalid.push_back(Offset(from, -o.x, -o.y));
        SubtractInvalid(&probe, Offset(to, -o.x, -o.y));
        exposed = probe.invalid;
        // What was waiting to be painted moves with the pixels.
        for (RECT& r : w->invalid)
            if (Contains(area, r)) r = Intersect(Offset(r, dx, dy), area);
        // Waiting rectangles that were shifted out of the scrolled area have become empty and are
        // dropped.
        std::erase_if(w->invalid, [](const RECT& r) { return IsEmpty(r); });
        WinceDisplayMarkDirty();
    } else if (!IsEmpty(area) && (dx || dy)) {
        // A hidden window has no pixels worth moving, so the whole area counts as uncovered.
        exposed.push_back(area);
    }
    if (flags & SW_SCROLLCHILDREN) {
        // Handles instead of pointers, because SetWindowPos sends WM_MOVE and a handler may
        // destroy another child of the list.
        std::vector<HWND> children;
        for (WinceWindow* child : w->children)
            if (!scroll || !IsEmpty(Intersect(child->rect, *scroll))) children.push_back(child->handle);
        // Their pixels moved with the parent's, so they are not painted again.
        for (HWND h : children)
            if (WinceWindow* child = WinceLocalWindow(h))
                SetWindowPos(h, nullptr, child->rect.left + dx, child->rect.top + dy, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    RECT box{0, 0, 0, 0};
    for (const RECT& r : exposed) {
        box = IsEmpty(box) ? r
                           : RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                                  std::max(box.bottom, r.bottom)};
        // With SW_INVALIDATE the uncovered parts are queued for painting. Without it the caller
        // has to paint them from the reported rectangle or region.
        if ((flags & SW_INVALIDATE) && w->alive) InvalidateTree(w, r, (flags & SW_ERASE) != 0);
    }
    if (!exposed.empty()) WinceWakeQueue();
    if (updateRect) *updateRect = box;
    if (update) {
        // The region receives the bounding box, not the separate strips; a diagonal scroll
        // therefore reports more than was uncovered.
        HRGN r = CreateRectRgnIndirect(&box);
        CombineRgn(update, r, nullptr, RGN_COPY);
        DeleteObject(r);
    }
    WinceCaretAfterPaint(hwnd);
    if (exposed.empty()) return NULLREGION;
    return exposed.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ClientOriginOnScreen(w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// A null window stands for the screen with origin (0, 0). From a client area at (10, 40) to one at
// (30, 50) the points shift by (-20, -10), which is also returned packed as two halves.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a)) return 0;
    if (to && !ClientToScreen(to, &b)) return 0;
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of zero returns 0, just as a failed look-up does, so the last error is cleared on
    // success.
    SetLastError(0);
    return MAKELONG(dx, dy);
}

HWND WindowFromPoint(POINT screenPoint) {
    WinceWindow* w = WinceWindowAtScreenPoint(screenPoint);
    return w ? w->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
    WinceWindow* p = WinceLocalWindow(parent);
    if (!p) return nullptr;
    RECT c;
    GetClientRect(parent, &c);
    if (clientPoint.x < c.left || clientPoint.y < c.top || clientPoint.x >= c.right || clientPoint.y >= c.bottom)
        return nullptr;
    // Looks at direct children alone and takes hidden and disabled ones too, unlike
    // WindowFromPoint. A point on no child gives the parent, one outside its client area gives
    // null.
    for (WinceWindow* child : p->children)
        if (clientPoint.x >= child->rect.left && clientPoint.x < child->rect.right &&
            clientPoint.y >= child->rect.top && clientPoint.y < child->rect.bottom)
            return child->handle;
    return parent;
}

// ---------------------------------------------------------------------------
// Painting.

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        for (WinceWindow* t : gTopLevels) InvalidateWhole(t);
        return TRUE;
    }
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT c = ClientInWindow(w);
    // A null rectangle means the whole client area. Nothing is drawn now; the area waits for
    // WM_PAINT.
    InvalidateTree(w, rect ? *rect : RECT{0, 0, Width(c), Height(c)}, erase != FALSE);
    WinceWakeQueue();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!rect) {
        w->invalid.clear();
        w->eraseNeeded = false;
    } else {
        SubtractInvalid(w, *rect);
        // The erase request is dropped once nothing is left to paint. The frame flag and the
        // children's areas are not touched.
        if (w->invalid.empty()) w->eraseNeeded = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return FALSE;
    RECT box = InvalidBounds(w);
    if (rect) *rect = box;
    if (erase && w->eraseNeeded && !IsEmpty(box)) {
        // Cleared before erasing here, so BeginPaint does not erase the same area again. The
        // invalid area itself remains and still has to be painted.
        w->eraseNeeded = false;
        HDC dc = MakeClientDC(w, box);
        WinceCallWindow(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        WinceReleaseSurfaceDC(dc);
    }
    return IsEmpty(box) ? FALSE : TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w || !paint) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::memset(paint, 0, sizeof(*paint));
    WinceCaretBeforePaint(hwnd);
    // The frame is drawn first, by a message whose handler may destroy the window or invalidate
    // more, so the box is computed after it.
    if (w->frameNeeded) {
        w->frameNeeded = false;
        WinceCallWindow(w, WM_NCPAINT, 1, 0);
        if (!w->alive) return nullptr;
    }
    RECT box = InvalidBounds(w);
    bool erase = w->eraseNeeded;
    // Emptied before the program draws: areas invalidated while it is painting are kept for the
    // next WM_PAINT instead of being lost.
    w->invalid.clear();
    w->eraseNeeded = false;
    HDC dc = MakeClientDC(w, box);
    paint->hdc = dc;
    paint->rcPaint = box;
    paint->fErase = FALSE;
    // fErase is TRUE when the procedure returned 0, meaning that the program has to fill the
    // background itself.
    if (erase && !IsEmpty(box))
        paint->fErase = WinceCallWindow(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

// Closes what BeginPaint opened: the device context is released, the caret comes back, and the
// screen is marked for composing.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc) WinceReleaseSurfaceDC(paint->hdc);
    WinceCaretAfterPaint(hwnd);
    WinceDisplayMarkDirty();
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        // The screen: measuring works; what is drawn there is covered by the next composition of
        // the windows, which every look at the screen makes first. It has no buffer of its own.
        WinceSurface* screen = WinceScreenSurface();
        return WinceCreateSurfaceDC(screen, POINT{0, 0}, RECT{0, 0, screen->width, screen->height});
    }
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    RECT c = ClientInWindow(w);
    return MakeClientDC(w, RECT{0, 0, Width(c), Height(c)});
}

// The origin is the corner of the window, so the frame can be drawn as well. A child is cut by its
// parent's visible area but not by its own client area. A handle not found here gives the screen.
HDC GetWindowDC(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return GetDC(nullptr);
    WinceWindow* top = WinceTopLevelOf(w);
    POINT o = WindowOriginInSurface(w);
    RECT r{o.x, o.y, o.x + Width(w->rect), o.y + Height(w->rect)};
    if (w->IsChild()) r = Intersect(r, VisibleClientInSurface(w->parent));
    return WinceCreateSurfaceDC(&top->surface, o, Intersect(r, RECT{0, 0, top->surface.width, top->surface.height}));
}

int ReleaseDC(HWND hwnd, HDC dc) {
    (void)hwnd;
    if (!dc) return 0;
    WinceReleaseSurfaceDC(dc);
    // The drawing went directly into the surface, so the screen learns of it here.
    WinceDisplayMarkDirty();
    return 1;
}

// ---------------------------------------------------------------------------
// Activation, focus and capture.

HWND SetFocus(HWND hwnd) {
    HWND old = gFocus;
    if (!hwnd) {
        // The variable changes before the message, so GetFocus inside the handler already gives
        // null.
        gFocus = nullptr;
        if (WinceWindow* o = WinceLocalWindow(old)) WinceCallWindow(o, WM_KILLFOCUS, 0, 0);
        return old;
    }
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (hwnd == old) return old;
    WinceWindow* top = WinceTopLevelOf(w);
    if (gActive != top->handle) {
        SetActiveWindow(top->handle);
        if (!w->alive) return nullptr;
        // Activating the top-level window usually gives it the focus through WM_ACTIVATE, so the
        // former holder is read again. The window that really loses the focus then gets
        // WM_KILLFOCUS.
        old = gFocus;
        if (old == hwnd) return old;
    }
    gFocus = hwnd;
    if (WinceWindow* o = WinceLocalWindow(old)) WinceCallWindow(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The old window may have moved the focus elsewhere meanwhile.
    if (gFocus == hwnd && w->alive) WinceCallWindow(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return gFocus; }

HWND SetActiveWindow(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child stands for its top-level window. If that one is already active nothing happens, and
    // it is not raised either.
    w = WinceTopLevelOf(w);
    HWND old = gActive;
    if (old != w->handle) {
        Unlink(w);
        LinkOnTop(w);
        WinceDisplayMarkDirty();
        // Set before both messages, because their default handling calls SetFocus, which would
        // otherwise activate again.
        gActive = w->handle;
        if (WinceWindow* o = WinceLocalWindow(old))
            WinceCallWindow(o, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(w->handle));
        // The window losing activation may have activated another one or destroyed this one, in
        // which case WM_ACTIVATE is left out.
        if (w->alive && gActive == w->handle)
            WinceCallWindow(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    }
    return old;
}

HWND GetActiveWindow() { return gActive; }

BOOL SetForegroundWindow(HWND hwnd) {
    // Bit 0 asks for the window's pop-ups too; our handles never use it.
    hwnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~static_cast<uintptr_t>(1));
    if (WinceWindow* w = WinceLocalWindow(hwnd)) {
        WinceWindow* top = WinceTopLevelOf(w);
        // An owned pop-up that is shown comes forward in place of its owner; one that never takes
        // the activation (a menu bar) does not.
        for (WinceWindow* t : gTopLevels)
            if (t->owner == top->handle && (t->style & WS_VISIBLE) && !(t->exStyle & WS_EX_NOACTIVATE)) {
                SetActiveWindow(t->handle);
                return TRUE;
            }
        SetActiveWindow(top->handle);
        return TRUE;
    }
    WinceRemoteWindow r;
    // Another process has to activate its own window, so the request is posted, and the result
    // tells about the posting rather than the activation.
    if (WinceSharedFind(hwnd, &r)) return WinceSharedPost(hwnd, WM_NULL, 0x666f7265 /* foreground request */, 0);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

HWND GetForegroundWindow() { return gActive; }

HWND SetCapture(HWND hwnd) {
    HWND old = gCapture;
    WinceWindow* w = WinceLocalWindow(hwnd);
    // A null or foreign handle leaves the capture as it is; giving it up takes ReleaseCapture.
    if (!w) return old;
    gCapture = hwnd;
    if (old && old != hwnd)
        if (WinceWindow* o = WinceLocalWindow(old))
            WinceCallWindow(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

HWND GetCapture() { return gCapture; }

BOOL ReleaseCapture() {
    HWND old = gCapture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds no window to
    // notify.
    gCapture = nullptr;
    if (WinceWindow* o = WinceLocalWindow(old)) WinceCallWindow(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is the former state: nonzero if the window was disabled before. WM_ENABLE is sent
    // just on a real change.
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable && wasDisabled) {
        w->style &= ~WS_DISABLED;
        WinceCallWindow(w, WM_ENABLE, TRUE, 0);
    } else if (!enable && !wasDisabled) {
        // The window is marked disabled before capture and focus leave it. The focus goes to no
        // window here, not to the parent as it does when a child is hidden.
        w->style |= WS_DISABLED;
        if (gCapture && InSubtree(gCapture, w)) ReleaseCapture();
        if (gFocus && InSubtree(gFocus, w)) SetFocus(nullptr);
        if (w->alive) WinceCallWindow(w, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// The screen.

DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_SCROLLBAR:
        return RGB(224, 224, 224);
    case COLOR_BACKGROUND:
    case COLOR_APPWORKSPACE:
        return RGB(255, 255, 255);
    case COLOR_ACTIVECAPTION:
    case COLOR_HIGHLIGHT:
        return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION:
        return RGB(128, 128, 128);
    case COLOR_MENU:
    case COLOR_WINDOW:
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_STATIC:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT:
    case COLOR_STATICTEXT:
    case COLOR_3DDKSHADOW:
        return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER:
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT:
        return RGB(192, 192, 192);
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
    case COLOR_INACTIVECAPTIONTEXT:
        return RGB(128, 128, 128);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    default:
        return 0;
    }
}

int GetSystemMetrics(int index) {
    int w, h;
    WinceScreenSize(&w, &h);
    // Bars, captions and icons grow with the screen while borders keep their pixel widths, in line
    // with FrameInsetsFor. A 480x640 screen has scale 2, so scroll bars are 26 and captions 52
    // pixels.
    int s = Scale();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return w;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return h;
    case SM_CXFULLSCREEN:
        return w;
    case SM_CYFULLSCREEN:
        // The task bar takes its height away, so this matches the height of the work area below.
        return h - WinceTaskBarHeight();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 13 * s;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return 26 * s;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32 * s;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16 * s;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 75 * s;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4 * s;
    case SM_CMOUSEBUTTONS:
        return 1;
    case SM_DEBUG:
        return 0;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID pvParam, UINT winIni) {
    (void)winIni;
    // The work area starts below the task bar and reaches the lower edge of the screen.
    // CreateWindowExW places windows with default position and size there.
    if (action == SPI_GETWORKAREA) {
        if (!pvParam) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        int w, h;
        WinceScreenSize(&w, &h);
        *static_cast<RECT*>(pvParam) = RECT{0, WinceTaskBarHeight(), w, h};
        return TRUE;
    }
    BOOL shellResult = FALSE;
    // Other actions go to the shell. Its return value tells whether it knows the action; the
    // outcome of the action itself comes back in shellResult.
    if (WinceShellSystemParameter(action, param, pvParam, &shellResult)) return shellResult;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

UINT GetDoubleClickTime() { return 500; }
