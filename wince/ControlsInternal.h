// What the dialog manager, the standard controls, the scroll bars, the caret
// and the window dump share inside the host layer. Nothing outside wince/
// includes this.
#pragma once

#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Kernel.h"
#include "wince/WinError.h"
#include "wince/WindowInternal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The state of each window of one control class, made at WM_NCCREATE and
// dropped at WM_NCDESTROY. A handler holds its own reference, since a
// notification it sends may destroy the control under it.
template <class T>
class WinceControlStates {
public:
    std::shared_ptr<T> Get(HWND hwnd) {
        auto it = map_.find(hwnd);
        return it == map_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> Make(HWND hwnd) {
        auto& slot = map_[hwnd];
        slot = std::make_shared<T>();
        return slot;
    }
    void Drop(HWND hwnd) { map_.erase(hwnd); }

private:
    std::map<HWND, std::shared_ptr<T>> map_;
};

// Registers the standard classes once; the class lookup calls it first.
void WinceRegisterSystemClasses();

// Internal messages in the system's range, which programs never send.
// WINCE_WM_DUMP: lParam is a WinceDumpInfo the window fills with what it shows.
#define WINCE_WM_DUMP 0x03F0
// From a drop-down list to its combo box: wParam the index picked (or -1), lParam 1 when accepted.
#define WINCE_WM_COMBOPICK 0x03F1

struct WinceDumpInfo {
    bool ownText = false;           // the control gives the text to show (a password edit shows stars)
    std::u16string text;
    std::string attributes;         // " key=value" pairs on the window's own line
    std::vector<std::string> lines; // lines below it (list items, tabs)
};

// UTF-8 for dumps, quoted with \" \\ \n \r \t escaped.
std::string WinceDumpQuote(const std::u16string& text);

// Text helpers for the controls.
std::u16string WinceTextOf(LPCWSTR text); // null gives an empty text
int WinceCopyText(const std::u16string& text, LPWSTR buffer, int maxCount);
bool WinceClassIs(HWND hwnd, const char16_t* className);

// WM_COMMAND (MAKEWPARAM(id, code), control) to the control's parent.
void WinceNotifyParent(HWND control, int code);
// WM_NOTIFY with hdr filled from the control; answers the parent's answer.
LRESULT WinceNotifyParentHdr(HWND control, UINT code, NMHDR* hdr);
// Sends WM_CTLCOLORxxx to the parent with the DC's default colours set first;
// the parent's brush, else the default one for that message.
HBRUSH WinceControlBrush(HWND control, HDC dc, UINT message);
// True for the brush that paints nothing (NULL_BRUSH and any other hollow brush).
bool WinceIsHollowBrush(HBRUSH brush);
// The font a control draws with: its WM_SETFONT font, else the system font.
HFONT WinceControlFont(HFONT font);
// Draws a raised or sunken 3-D frame inside r.
void WinceDrawEdge(HDC dc, RECT r, bool sunken);
// Height of one line of text in a font.
int WinceFontHeight(HFONT font);

// Scroll bars (ScrollBar.cpp).
// Draws a bar into `rect` of the DC.
void WinceDrawScrollBar(HDC dc, RECT rect, bool vertical, const WinceScrollState& s, bool enabled);
// Follows the pen from a pen-down on a bar until it is lifted, sending
// WM_VSCROLL / WM_HSCROLL: `hwnd` with bar SB_HORZ / SB_VERT (point in screen
// coordinates) or a scroll-bar control with SB_CTL (point in its client area).
void WinceTrackScrollBar(HWND hwnd, int bar, POINT point);
// The window bars of w drawn into a DC whose origin is w's window rectangle.
void WinceDrawWindowScrollBars(WinceWindow* w, HDC windowDC);
// Clamps a bar's position to its range and page.
void WinceClampScroll(WinceScrollState* s);

// The caret (Caret.cpp).
void WinceCaretBeforePaint(HWND painting);
void WinceCaretAfterPaint(HWND painting);
void WinceCaretWindowGone(HWND hwnd);
std::string WinceCaretDump(); // the caret's line of the dump, empty without a caret
HWND WinceCaretOwner();

// Dialogs (Dialog.cpp).
// A dialog as the dialog manager makes it: read from a template (units are
// dialog units) or built by the host itself (units are pixels).
struct WinceDialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    std::u16string className; // a name, or empty with classAtom set
    WORD classAtom = 0;       // 0x80 button, 0x81 edit, 0x82 static, 0x83 list box, 0x84 scroll bar, 0x85 combo box
    std::u16string title;
    const BYTE* data = nullptr; // creation data, starting with its size word; borrowed from the template
};
struct WinceDialogSpec {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string className;
    std::u16string title;
    int pointSize = -1; // -1: the system font
    std::u16string face;
    bool pixels = false;
    std::vector<WinceDialogItem> items;
};
// Reads a template of `size` bytes; false when any count, length or string
// runs past its end.
bool WinceReadDialogTemplate(const BYTE* data, size_t size, WinceDialogSpec* spec);
// Runs a dialog modally, as DialogBoxIndirectParamW does.
INT_PTR WinceRunModalDialog(HINSTANCE instance, const WinceDialogSpec& spec, HWND owner, DLGPROC proc,
                            LPARAM param);
// The Done button's state of a dialog (SHDB_*; 0 when none was asked for).
bool WinceDialogSetDoneButton(HWND dialog, DWORD state);
// SHInitDialog sized the dialog: when this happens while WM_INITDIALOG runs, the
// dialog gets WM_SIZE again once it is initialised.
void WinceDialogNoteSized(HWND dialog);
// Dialog attributes for the dump (default button, font, Done button).
void WinceDialogDump(HWND dialog, WinceDumpInfo* info);

// Property sheets (PropertySheet.cpp): the area of a sheet where its pages lie;
// false when `sheet` is no property sheet.
bool WincePropertySheetPageArea(HWND sheet, RECT* area);

// The dump of every window of the process (WindowDump.cpp).
bool WinceDumpWindows(const std::string& path, std::string* error);
std::string WinceDumpText();
// How many times MessageBeep was called since the program started (MessageBox.cpp); the dump
// ends with it.
int WinceMessageBeepCount();
