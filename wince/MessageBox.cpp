// Message boxes: a dialog the host lays out itself (an icon, the text and a
// row of buttons), owned by the caller's window, which is disabled meanwhile.
// It is a top-level window titled with the caption, so another part of the
// program can find it and close it (WM_CLOSE answers IDCANCEL, or IDOK when
// OK is the only button). MessageBeep sounds nothing; it records the call.
#include "wince/ControlsInternal.h"

#include "wince/Gdi.h"
#include "wince/Text.h"

#include <algorithm>

namespace {

// The text points at string literals from ButtonsOf, so copies of a BoxButton need no cleanup.
struct BoxButton {
    int id;
    const char16_t* text;
};

// What the dialog procedure needs while a box is open. It lives on MessageBoxW's stack and the
// window keeps only a pointer to it, which holds because the modal call returns before the frame
// goes away.
struct BoxData {
    UINT type = 0;
    RECT icon{0, 0, 0, 0};
    std::vector<int> buttons;
    int defaultId = IDOK;
};

// The beep types recorded since WinceTakeMessageBeeps last emptied the list.
std::vector<UINT> gBeeps;
// Every beep since the start, for the window dump (taking the beeps above does not reset it).
int gBeepTotal = 0;

// The order matters twice: it is the left-to-right order on screen and the index that the
// MB_DEFMASK bits select. An unknown type gives an empty list, which MessageBoxW rejects.
std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK: return {{IDOK, u"OK"}};
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {};
    }
}

// Draws a triangle for the exclamation icon and a disc for the others; an icon that matches none
// of the tests gets the blue disc with an "i".
void DrawBoxIcon(HDC dc, RECT r, UINT icon) {
    int w = r.right - r.left;
    COLORREF fill = icon == MB_ICONHAND ? RGB(200, 0, 0) : icon == MB_ICONEXCLAMATION ? RGB(255, 208, 0) : RGB(0, 64, 192);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (icon == MB_ICONEXCLAMATION) {
        POINT tri[3] = {{r.left + w / 2, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
    }
    // The brush must be out of the DC before it is deleted, so the old objects go back first; the
    // font below follows the same rule.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    const char16_t* mark = icon == MB_ICONHAND ? u"X" : icon == MB_ICONQUESTION ? u"?" : icon == MB_ICONEXCLAMATION ? u"!" : u"i";
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading: an icon 32 wide
    // gives -21.
    lf.lfHeight = -(w * 2 / 3);
    lf.lfWeight = 700;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"Tahoma";
    // Seven units are the six letters and the terminating null.
    std::copy(face, face + 7, lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, icon == MB_ICONEXCLAMATION ? RGB(0, 0, 0) : RGB(255, 255, 255));
    RECT t = r;
    // The triangle is narrow at the top, so the mark is centred in a rectangle that starts lower,
    // 5 pixels for an icon of 32.
    if (icon == MB_ICONEXCLAMATION) t.top += w / 6;
    DrawTextW(dc, mark, 1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

bool HasButton(const BoxData* box, int id) { return std::find(box->buttons.begin(), box->buttons.end(), id) != box->buttons.end(); }

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages that arrive earlier take the null
    // checks below.
    auto* box = reinterpret_cast<BoxData*>(GetWindowLongPtrW(hwnd, DWL_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(hwnd, DWL_USER, lParam);
        box = reinterpret_cast<BoxData*>(lParam);
        if (HWND button = GetDlgItem(hwnd, box->defaultId)) SetFocus(button);
        // FALSE tells the dialog manager to leave the focus on the button chosen here.
        return FALSE;
    }
    case WM_COMMAND: {
        if (!box) return FALSE;
        int id = LOWORD(wParam);
        // Only buttons the box really has can end it, so IDCANCEL does nothing in a Yes/No box.
        if (HasButton(box, id)) {
            EndDialog(hwnd, id);
        } else if (id == IDCANCEL && (box->type & MB_TYPEMASK) == MB_OK) {
            EndDialog(hwnd, IDOK); // the Back key closes a box that only informs
        }
        return TRUE;
    }
    case WM_CLOSE:
        if (box) EndDialog(hwnd, (box->type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The BeginPaint and EndPaint pair runs even without an icon, since it validates the
        // window; otherwise the queue would keep handing out WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        if (box && (box->type & MB_ICONMASK)) DrawBoxIcon(dc, box->icon, box->type & MB_ICONMASK);
        EndPaint(hwnd, &ps);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

// Checks the arguments, measures the text and buttons, builds a dialog description from the
// results and runs it modally. Returns the id of the answer, or 0 on failure.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::vector<BoxButton> buttons = ButtonsOf(type);
    UINT icon = type & MB_ICONMASK;
    if (buttons.empty() || (icon && icon != MB_ICONHAND && icon != MB_ICONQUESTION && icon != MB_ICONEXCLAMATION &&
                            icon != MB_ICONASTERISK)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int screenW, screenH;
    WinceScreenSize(&screenW, &screenH);
    // Whole steps of the 240-pixel screen: 240x320 gives 1, 480x640 gives 2, and smaller screens
    // stay at 1.
    int scale = std::max(1, std::min(screenW, screenH) / 240);
    int margin = 8 * scale;
    int iconSize = icon ? 32 * scale : 0;
    int width = std::max(screenW - 2 * margin, 120);
    std::u16string message = WinceTextOf(text);

    // Measure the text and the buttons with the font the box uses.
    HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // The box has no window yet, so a memory DC serves for measuring.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // With an icon at scale 1 the text starts at 8 + 32 + 8 = 48; on a 240-wide screen the box is
    // 224 wide, which leaves 168 for the text.
    int textLeft = margin + (icon ? iconSize + margin : 0);
    RECT measure{0, 0, std::max(1, width - textLeft - margin), 0};
    // DT_CALCRECT draws nothing and extends the rectangle's bottom to fit the wrapped lines.
    // DT_NOPREFIX matches the label's SS_NOPREFIX, so an ampersand measures as it is shown.
    DrawTextW(dc, message.c_str(), static_cast<int>(message.size()), &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    int textHeight = measure.bottom - measure.top;
    int buttonWidth = 56 * scale;
    for (const BoxButton& b : buttons) {
        SIZE s{};
        GetTextExtentPoint32W(dc, b.text, static_cast<int>(std::char_traits<char16_t>::length(b.text)), &s);
        // All buttons share the width of the widest caption plus padding.
        buttonWidth = std::max<int>(buttonWidth, s.cx + 16 * scale);
    }
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    int buttonHeight = WinceFontHeight(font) + 10 * scale;
    int bodyHeight = std::max(textHeight, iconSize);
    int height = margin + bodyHeight + margin + buttonHeight + margin;

    BoxData box;
    box.type = type;
    box.icon = RECT{margin, margin, margin + iconSize, margin + iconSize};
    // The default-button bits become an index: MB_DEFBUTTON2 (0x100) gives 1. An index past the
    // last button falls back to the first.
    int defaultIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
    if (defaultIndex >= static_cast<int>(buttons.size())) defaultIndex = 0;
    box.defaultId = buttons[defaultIndex].id;

    WinceDialogSpec spec;
    spec.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
    spec.exStyle = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
    spec.pixels = true;
    spec.cx = width;
    spec.cy = height;
    spec.title = caption ? WinceTextOf(caption) : std::u16string(u"Error");
    WinceDialogItem label;
    label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    label.classAtom = 0x82;
    label.id = static_cast<WORD>(IDC_STATIC);
    label.x = textLeft;
    // Centres the text beside a taller icon: text 16 high next to an icon of 32 starts at 8 + 8 =
    // 16. Taller text starts at the margin.
    label.y = margin + (bodyHeight - textHeight) / 2;
    label.cx = width - textLeft - margin;
    label.cy = textHeight;
    label.title = message;
    spec.items.push_back(label);
    int gap = margin;
    int total = static_cast<int>(buttons.size()) * buttonWidth + (static_cast<int>(buttons.size()) - 1) * gap;
    // Centres the row: two buttons of 56 with a gap of 8 take 120, so in a width of 224 the first
    // starts at 52.
    int x = (width - total) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        WinceDialogItem b;
        // WS_GROUP on the first button separates the row from the label, so the arrow keys move
        // among the buttons.
        b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                  (static_cast<int>(i) == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
        b.classAtom = 0x80;
        b.id = static_cast<WORD>(buttons[i].id);
        b.x = x;
        b.y = margin + bodyHeight + margin;
        b.cx = buttonWidth;
        b.cy = buttonHeight;
        b.title = buttons[i].text;
        spec.items.push_back(b);
        // HasButton searches this list, so it must be filled before the dialog runs.
        box.buttons.push_back(buttons[i].id);
        x += buttonWidth + gap;
    }
    INT_PTR r = WinceRunModalDialog(nullptr, spec, owner, MessageBoxProc, reinterpret_cast<LPARAM>(&box));
    // Zero and negative results from the dialog both reach the caller as 0.
    return r > 0 ? static_cast<int>(r) : 0;
}

BOOL MessageBeep(UINT type) {
    gBeeps.push_back(type);
    ++gBeepTotal;
    return TRUE;
}

int WinceMessageBeepCount() {
    return gBeepTotal;
}

// Copies at most max types, oldest first, then empties the list; the return value counts all that
// were recorded. With 5 beeps and max 3 it copies 3, drops 2 and returns 5. A null array just
// counts and clears.
int WinceTakeMessageBeeps(UINT* types, int max) {
    int n = static_cast<int>(gBeeps.size());
    for (int i = 0; types && i < std::min(n, max); ++i) types[i] = gBeeps[i];
    gBeeps.clear();
    return n;
}
