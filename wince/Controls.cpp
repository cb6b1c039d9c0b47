// The standard control classes the host registers for every program, and what
// the controls share: notifications to the parent, the parent's colours, fonts,
// text helpers and the 3-D edges.
#include "wince/ControlsInternal.h"

#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Text.h"
#include "wince/WideString.h"

// Window procedures of the classes (one file each).
LRESULT CALLBACK WinceButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceStaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceEditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceComboListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceUpDownProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK WinceTabProc(HWND, UINT, WPARAM, LPARAM);

// Every class is registered with CS_GLOBALCLASS, so a window of any module can name it. The
// WNDCLASSW starts zeroed, which leaves the background brush null. DLGWINDOWEXTRA reserves the
// window words in which a dialog keeps DWL_DLGPROC and DWL_MSGRESULT.
void WinceRegisterSystemClasses() {
    struct Entry {
        const char16_t* name;
        WNDPROC proc;
        UINT style;
        int extra;
    } entries[] = {
        {WC_BUTTONW, WinceButtonProc, 0, 0},
        {WC_STATICW, WinceStaticProc, 0, 0},
        {WC_EDITW, WinceEditProc, CS_DBLCLKS, 0},
        {WC_LISTBOXW, WinceListBoxProc, CS_DBLCLKS, 0},
        {WC_COMBOBOXW, WinceComboBoxProc, 0, 0},
        {u"ComboLBox", WinceComboListProc, 0, 0},
        {WC_SCROLLBARW, WinceScrollBarProc, 0, 0},
        {UPDOWN_CLASSW, WinceUpDownProc, 0, 0},
        {WC_TABCONTROLW, WinceTabProc, 0, 0},
        {WC_DIALOGW, DefDlgProcW, 0, DLGWINDOWEXTRA},
    };
    for (const Entry& e : entries) {
        WNDCLASSW wc{};
        wc.style = e.style | CS_GLOBALCLASS;
        wc.lpfnWndProc = e.proc;
        wc.cbWndExtra = e.extra;
        wc.lpszClassName = e.name;
        RegisterClassW(&wc);
    }
}

void InitCommonControls() {}

// The classes come from WinceRegisterSystemClasses, so this only checks the structure's size; the
// class flags in it are not looked at.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The escaping works on single UTF-8 bytes. The bytes of a multi-byte character are all 0x80 or
// above, so none of them can be taken for a quote, a backslash or a control character.
std::string WinceDumpQuote(const std::u16string& text) {
    std::string utf8 = WideToUtf8(text);
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    return out + "\"";
}

// An ordinal made with MAKEINTRESOURCE is a number and no address, so it must be sorted out before
// the loop dereferences it; it gives an empty text as null does.
std::u16string WinceTextOf(LPCWSTR text) {
    std::u16string s;
    if (text && !IS_INTRESOURCE(text))
        while (*text) s.push_back(*text++);
    return s;
}

// Cuts the text to fit and always ends it with a zero; the count leaves that zero out. "hello"
// with maxCount 4 gives n = min(5, 3) = 3, so "hel" is stored and 3 returned. With maxCount 1 only
// the terminator is written.
int WinceCopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

// A handle without a class name gives n = 0 and answers false before the unset buffer is compared.
bool WinceClassIs(HWND hwnd, const char16_t* className) {
    WCHAR name[64];
    int n = GetClassNameW(hwnd, name, 64);
    return n > 0 && WcsICmp(name, className) == 0;
}

// The low word of wParam carries the control's id and the high word the code. The send is
// synchronous: the parent's handler has run by the time this returns.
void WinceNotifyParent(HWND control, int code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// hdr may be the head of a larger structure. The parent gets its address and can write answers
// into it, which the caller reads after the return.
LRESULT WinceNotifyParentHdr(HWND control, UINT code, NMHDR* hdr) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    hdr->hwndFrom = control;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    hdr->code = code;
    return SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// The answer's type is checked because a parent can return a number that is no brush. DefDlgProcW
// passes a dialog procedure's value straight through for these messages, so a plain TRUE arrives
// here as 1 and is replaced by the default brush.
HBRUSH WinceControlBrush(HWND control, HDC dc, UINT message) {
    HWND parent = GetParent(control);
    LRESULT brush = 0;
    if (parent) brush = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    // A parent that does not answer gets the default colours of the kind.
    if (!brush || GetObjectType(reinterpret_cast<HGDIOBJ>(brush)) != OBJ_BRUSH)
        brush = DefWindowProcW(control, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    return reinterpret_cast<HBRUSH>(brush);
}

// A null brush counts as hollow, so callers can skip the fill without a test of their own.
bool WinceIsHollowBrush(HBRUSH brush) {
    if (!brush) return true;
    LOGBRUSH lb{};
    return GetObjectW(brush, sizeof lb, &lb) == sizeof lb && lb.lbStyle == BS_NULL;
}

// The type check also catches a handle whose font has been deleted since the control was given it.
HFONT WinceControlFont(HFONT font) {
    if (font && GetObjectType(font) == OBJ_FONT) return font;
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Measures in a memory DC, so no window is needed. The old font goes back before the DC is
// deleted, and 13 stands in when the metrics give no height.
int WinceFontHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, WinceControlFont(font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// LineTo leaves out its end point, and right and bottom lie outside the rectangle. For 0,0,10,10
// the first pen runs (0,9), (0,0), (9,0); the second goes on from there through (9,9) back towards
// (0,9), which the first pen has already drawn. Both pens must be out of the DC before they are
// deleted.
void WinceDrawEdge(HDC dc, RECT r, bool sunken) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, sunken ? dark : light);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, sunken ? light : dark);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}
