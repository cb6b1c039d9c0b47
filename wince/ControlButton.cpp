// The BUTTON class: push buttons (the face painted with the parent's
// WM_CTLCOLORBTN brush), check boxes, radio buttons, their automatic forms,
// group boxes and owner-drawn buttons. A click is the pen lifted over the
// button, the space bar or BM_CLICK; it ends in BN_CLICKED to the parent.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Text.h"

#include <algorithm>

namespace {

// What a button remembers between messages. Its type and group flag are not kept here: they are
// read from the window style when needed, so a BM_SETSTYLE takes effect without touching this
// record.
struct ButtonState {
    // Stays within 0 to 2 (unchecked, checked, indeterminate): BM_SETCHECK reduces larger values
    // and ClickButton wraps its count.
    UINT check = BST_UNCHECKED;
    // The pressed look, set by the pen, the space bar or BM_SETSTATE.
    bool pushed = false;
    // True from pen down until the pen lifts or the capture is lost. It is separate from pushed
    // because a pen that slides off the button clears pushed but goes on being tracked, and may
    // slide back.
    bool tracking = false;
    bool focused = false;
    // The handle given by WM_SETFONT, borrowed from the sender; this control does not delete it.
    HFONT font = nullptr;
};

// One state for each window, made at WM_NCCREATE and dropped at WM_NCDESTROY.
WinceControlStates<ButtonState> gButtonStates;

// The masked bits hold one type number, not separate flags, so the result must be compared with
// ==.
UINT ButtonType(HWND hwnd) { return static_cast<UINT>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsCheckType(UINT type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsRadioType(UINT type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsPushType(UINT type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }

// Unchecks the other automatic radio buttons of the button's group.
void UncheckGroup(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    std::vector<HWND> all;
    // The siblings are listed before any message is sent, so handlers that run during the
    // unchecking cannot disturb the walk. A group is a run in this order.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    auto it = std::find(all.begin(), all.end(), hwnd);
    if (it == all.end()) return;
    size_t i = static_cast<size_t>(it - all.begin());
    // The group begins at the nearest WS_GROUP window at or before the button. With children A
    // (WS_GROUP), B, C and D (WS_GROUP) and C clicked, start goes from 2 to 0 and end stays at 3,
    // so A, B and C form the group.
    size_t start = i;
    while (start > 0 && !(GetWindowLongW(all[start], GWL_STYLE) & WS_GROUP)) --start;
    // Starts past the button, so a WS_GROUP on the button itself opens its group and does not end
    // it.
    size_t end = i + 1;
    while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP)) ++end;
    // The class is tested before the type because the same low style bits mean something else on
    // other controls. BM_SETCHECK lets each button store its state and repaint itself.
    for (size_t k = start; k < end; ++k)
        if (all[k] != hwnd && WinceClassIs(all[k], WC_BUTTONW) && ButtonType(all[k]) == BS_AUTORADIOBUTTON)
            SendMessageW(all[k], BM_SETCHECK, BST_UNCHECKED, 0);
}

// Changes the state first and notifies last, so a parent that asks BM_GETCHECK in its BN_CLICKED
// handler gets the new value. Types that are not automatic keep their check; their parent has to
// set it.
void ClickButton(HWND hwnd, ButtonState* s) {
    switch (ButtonType(hwnd)) {
    case BS_AUTOCHECKBOX:
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        s->check = (s->check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        s->check = BST_CHECKED;
        UncheckGroup(hwnd);
        break;
    default:
        break;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    // The handler may destroy the window, so nothing is touched after this call.
    WinceNotifyParent(hwnd, BN_CLICKED);
}

void DrawCheckMark(HDC dc, RECT box, bool radio, UINT check) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The indeterminate state shows as an empty box filled with the face colour. System colour
    // brushes belong to the system and are not deleted, unlike the pen.
    HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
    if (radio)
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
    else
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
    if (check == BST_CHECKED) {
        SelectObject(dc, GetSysColorBrush(COLOR_WINDOWTEXT));
        int w = box.right - box.left;
        if (radio) {
            // A 13 pixel circle gets an inset of 4, which leaves a dot 5 pixels wide.
            int inset = w / 3;
            Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
        } else {
            // A tick: down from the left, then up to the right, two pixels thick.
            for (int t = 0; t < 2; ++t) {
                // For a 13 pixel box at 0,0 the first stroke runs from (2,5) to (5,10) and up to
                // (11,2); the second pass repeats it one pixel lower.
                MoveToEx(dc, box.left + 2, box.top + w / 2 - 1 + t, nullptr);
                LineTo(dc, box.left + w / 2 - 1, box.bottom - 3 + t);
                LineTo(dc, box.right - 2, box.top + 2 + t);
            }
        }
    }
    // The old objects go back first, because a pen still selected into a device context must not
    // be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Paints in one of four ways by type: owner-drawn, push button, group box, or a mark with a label.
// Each way leads to the EndPaint at the end; leaving earlier would keep the window's update region
// unsettled and the font selected.
void PaintButton(HWND hwnd, ButtonState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    UINT type = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(hwnd);
    HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(hwnd)), u'\0');
    // The length excludes the terminator but the count passed must include it; the string's own
    // terminator slot takes it.
    if (!text.empty()) GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = rc;
        // The structure lives on this stack frame, so the parent may use it only while the message
        // is being handled. Without a parent nothing is drawn.
        if (HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    } else if (IsPushType(type)) {
        HBRUSH face = WinceControlBrush(hwnd, dc, WM_CTLCOLORBTN);
        // A hollow brush means that what lies behind the button shall show through.
        if (!WinceIsHollowBrush(face)) FillRect(dc, &rc, face);
        // With the null brush, Rectangle draws only the outline and leaves the face just filled.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
        // A second outline one pixel further in makes the default button's frame two pixels thick.
        if (type == BS_DEFPUSHBUTTON) Rectangle(dc, rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        RECT inner{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        // Pressed wins over focused, and moves the label one pixel right and down.
        if (s->pushed) {
            WinceDrawEdge(dc, inner, true);
            OffsetRect(&inner, 1, 1);
        } else if (s->focused) {
            WinceDrawEdge(dc, inner, false);
        }
        // Set after the parent was asked for its brush, so grey replaces a text colour chosen
        // there.
        if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (type == BS_GROUPBOX) {
        HBRUSH back = WinceControlBrush(hwnd, dc, WM_CTLCOLORSTATIC);
        int lineHeight = WinceFontHeight(s->font);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // The top edge runs through the middle of the title line: with a line height of 16 it lies
        // 8 pixels down.
        Rectangle(dc, rc.left, rc.top + lineHeight / 2, rc.right, rc.bottom);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        if (!text.empty()) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            // Clears the frame behind the title with 2 pixels to spare on each side: a title 40
            // pixels wide is drawn from 8 to 48 and the gap runs from 6 to 50.
            RECT label{rc.left + 6, rc.top, rc.left + 10 + size.cx, rc.top + lineHeight};
            if (!WinceIsHollowBrush(back)) FillRect(dc, &label, back);
            if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            SetBkMode(dc, TRANSPARENT);
            ExtTextOutW(dc, rc.left + 8, rc.top, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
        }
    } else {
        HBRUSH back = WinceControlBrush(hwnd, dc, WM_CTLCOLORSTATIC);
        if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
        // The mark is 13 pixels high at most and shrinks with a lower window, never below 0.
        int box = std::min<int>(13, std::max<int>(0, rc.bottom - rc.top));
        bool leftText = (style & BS_LEFTTEXT) != 0;
        int top = (rc.top + rc.bottom - box) / 2;
        RECT mark = leftText ? RECT{rc.right - box, top, rc.right, top + box} : RECT{rc.left, top, rc.left + box, top + box};
        DrawCheckMark(dc, mark, IsRadioType(type), s->check);
        RECT label = leftText ? RECT{rc.left, rc.top, rc.right - box - 4, rc.bottom}
                              : RECT{rc.left + box + 4, rc.top, rc.right, rc.bottom};
        if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        UINT format = DT_VCENTER | DT_SINGLELINE | (leftText ? DT_RIGHT : DT_LEFT);
        // Replaces the whole format, since vertical centring works only together with
        // DT_SINGLELINE.
        if (style & BS_MULTILINE) format = DT_WORDBREAK | (leftText ? DT_RIGHT : DT_LEFT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, format);
        if (s->focused) {
            // The focus shows as a line under the label.
            RECT measure = label;
            // DT_CALCRECT draws nothing and changes the rectangle, hence the copy of label.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure, format | DT_CALCRECT);
            // Half the text height below the middle: a client height of 20 and text of 14 give row
            // 17. The limit keeps the line inside the window.
            int y = std::min<int>(rc.bottom - 1, (rc.top + rc.bottom) / 2 + (measure.bottom - measure.top) / 2);
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_HIGHLIGHT));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            MoveToEx(dc, label.left, y, nullptr);
            LineTo(dc, std::min<int>(label.right, label.left + (measure.right - measure.left)), y);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

} // namespace

// Handles a button's messages from creation to destruction. Pen, space bar and BM_CLICK all end in
// ClickButton; the other messages change the state and invalidate, and leave the drawing to
// WM_PAINT.
LRESULT CALLBACK WinceButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) gButtonStates.Make(hwnd);
    // The shared pointer keeps the state alive for this call even if a parent's handler destroys
    // the window and a nested WM_NCDESTROY drops the table's entry.
    std::shared_ptr<ButtonState> keep = gButtonStates.Get(hwnd);
    ButtonState* s = keep.get();
    if (message == WM_NCDESTROY) gButtonStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    UINT type = ButtonType(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        // The dialog manager uses these answers to move the default frame between push buttons and
        // to treat radio buttons as a group.
        if (IsPushType(type))
            return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        if (IsRadioType(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        if (type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_NCHITTEST:
        // Lets the pen reach the controls inside the frame.
        if (type == BS_GROUPBOX) return HTTRANSPARENT;
        break;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        // The default procedure stores the text, so it must run before the repaint is asked for.
        LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) WinceNotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->pushed = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY) WinceNotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so two quick taps give two clicks.
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX) return 0;
        if (GetFocus() != hwnd) SetFocus(hwnd);
        SetCapture(hwnd);
        s->tracking = true;
        s->pushed = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool inside = PtInRect(&rc, p) != FALSE;
            // Repaints only when the pen crosses the button's edge.
            if (inside != s->pushed) {
                s->pushed = inside;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            // Tracking ends and pushed is saved before ReleaseCapture, because that sends
            // WM_CAPTURECHANGED, which would otherwise take this for a lost capture.
            s->tracking = false;
            bool click = s->pushed;
            s->pushed = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (click) ClickButton(hwnd, s);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the capture: the press is dropped without a click.
        if (s->tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            s->tracking = false;
            s->pushed = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && type != BS_GROUPBOX) {
            s->pushed = true;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYUP:
        // The click needs pushed to be still set; losing the focus while the space bar is down
        // clears it and so cancels.
        if (wParam == VK_SPACE && s->pushed) {
            s->pushed = false;
            ClickButton(hwnd, s);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case BM_GETCHECK:
        return IsCheckType(type) || IsRadioType(type) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK:
        if (IsCheckType(type) || IsRadioType(type)) {
            UINT check = static_cast<UINT>(wParam);
            // Only three-state boxes can be indeterminate. For others 2 becomes checked, as does a
            // larger value such as 5 for each type.
            if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
            if (check > BST_INDETERMINATE) check = BST_CHECKED;
            if (check != s->check) {
                s->check = check;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case BM_GETSTATE:
        // A checked button that is pressed and has the focus answers 1 | 4 | 8, which is 13.
        return (IsCheckType(type) || IsRadioType(type) ? s->check : 0) | (s->pushed ? BST_PUSHED : 0) |
               (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        if ((wParam != 0) != s->pushed) {
            s->pushed = wParam != 0;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case BM_SETSTYLE: {
        DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        // The low word holds the button's own styles; the high word, with bits such as WS_VISIBLE
        // and WS_GROUP, is kept.
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((style & 0xFFFF0000u) | (wParam & 0xFFFF)));
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(hwnd) && type != BS_GROUPBOX) ClickButton(hwnd, s);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting covers what it needs
    case WM_PAINT:
        PaintButton(hwnd, s);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        if (IsCheckType(type) || IsRadioType(type)) info->attributes += " check=" + std::to_string(s->check);
        if (s->pushed) info->attributes += " pushed";
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
