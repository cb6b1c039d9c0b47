// The EDIT class: single-line and multi-line text fields with a selection, the
// caret, typing (ES_NUMBER and the text limit refuse what does not fit),
// backspace as WM_CHAR 8, the clipboard, one level of undo and the handheld's
// input-mode messages. A password field shows its characters as stars and
// gives its text only through WM_GETTEXT: it is never copied to the clipboard,
// and dumps and screenshots show the stars.
#include "wince/Caret.h"
#include "wince/Clipboard.h"
#include "wince/ControlsInternal.h"
#include "wince/Gdi.h"
#include "wince/Input.h"
#include "wince/Memory.h"
#include "wince/Text.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cstring>

namespace {

// Insets the text on the left and right only; EditTextArea leaves the top and bottom of the client
// area alone.
constexpr int kEditMargin = 2;
constexpr size_t kDefaultEditLimit = 32767;

// A half-open range of indices into the text. Line breaks lie between one line's end and the next
// line's start, so a multi-line "ab\r\ncd" gives {0,2} and {4,6}. At a wrap nothing is skipped,
// and the next start equals the previous end.
struct EditLine {
    size_t start = 0; // first character
    size_t end = 0;   // after the last character shown (without the line break)
};

// `lines` is derived from the text, font, width and style. Whatever changes one of these in a way
// that affects the layout must go through RefreshEdit before positions are computed again, because
// the position helpers index `lines` without checking it against the text.
struct EditState {
    std::u16string text;
    size_t anchor = 0, caret = 0; // the selection runs from anchor to caret
    size_t limit = kDefaultEditLimit;
    HFONT font = nullptr;
    bool focused = false;
    bool modified = false;
    bool tracking = false;
    int scrollX = 0;   // pixels scrolled to the left
    int firstLine = 0; // multi-line: the first line shown
    WCHAR passwordChar = u'*';
    LPARAM inputMode = 0;
    std::vector<EditLine> lines;
    bool canUndo = false;
    std::u16string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    // Set while WM_SIZE is being handled. Another WM_SIZE that arrives during that layout is
    // ignored, so the two cannot recurse.
    bool laying = false;
};

WinceControlStates<EditState> gEditStates;

DWORD EditStyle(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool Multi(HWND hwnd) { return (EditStyle(hwnd) & ES_MULTILINE) != 0; }
// ES_PASSWORD counts only for single-line fields. The style is read from the window on each call,
// so a change made by EM_SETPASSWORDCHAR takes effect at once.
bool Password(HWND hwnd) { return (EditStyle(hwnd) & ES_PASSWORD) && !Multi(hwnd); }

// The selection has a direction: after selecting leftwards the anchor lies behind the caret. With
// anchor 5 and caret 2 these two give 2 and 5, a half-open range; equal values mean nothing is
// selected.
size_t SelStart(const EditState* s) { return std::min(s->anchor, s->caret); }
size_t SelEnd(const EditState* s) { return std::max(s->anchor, s->caret); }

// The text as the field shows it.
std::u16string Shown(HWND hwnd, const EditState* s) {
    // One mask character per text unit keeps the indices the same in the shown string and in the
    // real text, so `lines`, the caret and the selection fit both. A zero passwordChar falls back
    // to the star.
    if (Password(hwnd)) return std::u16string(s->text.size(), s->passwordChar ? s->passwordChar : u'*');
    return s->text;
}

// A measuring context with the field's font.
class EditMeasure {
public:
    // Keeps the previously selected object so that the destructor can put it back before deleting
    // the context; a font must not stay selected in a context that goes away.
    explicit EditMeasure(HFONT font) : dc_(CreateCompatibleDC(nullptr)) { old_ = SelectObject(dc_, WinceControlFont(font)); }
    ~EditMeasure() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    int Width(const char16_t* text, size_t n) {
        if (n == 0) return 0;
        SIZE size{};
        GetTextExtentPoint32W(dc_, text, static_cast<int>(n), &size);
        return size.cx;
    }
    // How many characters fit into `width`.
    size_t Fit(const char16_t* text, size_t n, int width) {
        if (n == 0) return 0;
        int fit = 0;
        SIZE size{};
        // A field narrower than its margins could ask with a negative width, which counts as zero
        // here.
        GetTextExtentExPointW(dc_, text, static_cast<int>(n), std::max(0, width), &fit, nullptr, &size);
        return static_cast<size_t>(std::max(0, fit));
    }
    int LineHeight() {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc_, &tm);
        // The fallback keeps the height above zero, since EditVisibleLines divides by it.
        return tm.tmHeight > 0 ? tm.tmHeight : 13;
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

RECT EditTextArea(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    InflateRect(&rc, -kEditMargin, 0);
    // A window 3 pixels wide would come out as left 2, right 1. Raising right to 2 gives an empty
    // area instead of a negative width.
    if (rc.right < rc.left) rc.right = rc.left;
    return rc;
}

bool IsBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

// Splits the text into lines: at line breaks, and (without ES_AUTOHSCROLL) where
// a line no longer fits the width, after the last blank that fits.
void LayOutEdit(HWND hwnd, EditState* s) {
    s->lines.clear();
    std::u16string shown = Shown(hwnd, s);
    // A single-line field is one line whatever its text holds, even if WM_SETTEXT put line breaks
    // into it.
    if (!Multi(hwnd)) {
        s->lines.push_back(EditLine{0, shown.size()});
        return;
    }
    bool wrap = !(EditStyle(hwnd) & ES_AUTOHSCROLL);
    RECT area = EditTextArea(hwnd);
    int width = area.right - area.left;
    EditMeasure m(s->font);
    size_t at = 0;
    for (;;) {
        size_t end = at;
        while (end < shown.size() && !IsBreak(shown[end])) ++end;
        // One paragraph [at, end), wrapped.
        size_t start = at;
        // The body runs at least once, so an empty paragraph still yields an empty line for the
        // caret to stand on.
        do {
            size_t lineEnd = end;
            if (wrap && width > 0 && start < end) {
                size_t fit = m.Fit(shown.data() + start, end - start, width);
                if (fit < end - start) {
                    // Takes at least one character even if none fits; otherwise `start` would not
                    // advance and the loop would never end.
                    size_t cut = start + std::max<size_t>(fit, 1);
                    size_t blank = cut;
                    while (blank > start && shown[blank - 1] != u' ') --blank;
                    // With "hello world" and 8 characters fitting, `cut` is 8 and `blank` walks
                    // back to 6, just after the blank. The line is {0,6}, the next starts at 6,
                    // and the blank stays at the end of the upper line. A word with no blank
                    // before the cut is split at `cut`.
                    lineEnd = blank > start ? blank : cut;
                }
            }
            s->lines.push_back(EditLine{start, lineEnd});
            start = lineEnd;
        } while (start < end);
        if (end >= shown.size()) break;
        // Skip the break: "\r\n", or a lone '\r' or '\n'.
        at = end + ((shown[end] == u'\r' && end + 1 < shown.size() && shown[end + 1] == u'\n') ? 2 : 1);
        // Text that ends in a break gets one more, empty line: "ab\r\n" becomes {0,2} and {4,4}.
        // Without it a caret behind the last break would have no line of its own.
        if (at >= shown.size()) {
            s->lines.push_back(EditLine{at, at});
            break;
        }
    }
    if (s->lines.empty()) s->lines.push_back(EditLine{0, 0});
}

size_t EditLineOf(const EditState* s, size_t pos) {
    for (size_t i = s->lines.size(); i-- > 0;)
        if (s->lines[i].start <= pos) return i;
    return 0;
}

int EditVisibleLines(HWND hwnd, EditState* s) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    int h = EditMeasure(s->font).LineHeight();
    // Counts whole lines only, so 50 pixels at height 13 are 3 lines. The minimum of 1 keeps
    // paging and scrolling moving in a very low field.
    return std::max(1, (rc.bottom - rc.top) / h);
}

// The top of the first line and the left of every line's text, in client coordinates.
int TextTop(HWND hwnd, int lineHeight) {
    // Multi-line text starts at the top edge, while a single line is centred vertically: height 20
    // with a 13-pixel line gives (20 - 13) / 2 = 3.
    if (Multi(hwnd)) return 0;
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max(0, (rc.bottom - rc.top - lineHeight) / 2);
}

// Alignment applies only while the line is narrower than the area, and then it replaces the scroll
// offset. With an area from 2 to 102 and a 40-pixel line the room is 60, so centred text starts at
// 32 and right-aligned text at 62. If both styles are set, ES_RIGHT wins.
int LineLeft(HWND hwnd, EditState* s, EditMeasure& m, const std::u16string& shown, const EditLine& line) {
    RECT area = EditTextArea(hwnd);
    int x = area.left - s->scrollX;
    DWORD align = EditStyle(hwnd) & (ES_CENTER | ES_RIGHT);
    if (align) {
        int w = m.Width(shown.data() + line.start, line.end - line.start);
        int room = area.right - area.left - w;
        if (room > 0) x = area.left + (align & ES_RIGHT ? room : room / 2);
    }
    return x;
}

// Needs an up-to-date `lines`. The result may lie outside the client area, for example with a
// negative y for a line above firstLine.
POINT PosOfChar(HWND hwnd, EditState* s, size_t pos) {
    EditMeasure m(s->font);
    std::u16string shown = Shown(hwnd, s);
    int h = m.LineHeight();
    size_t line = EditLineOf(s, pos);
    const EditLine& l = s->lines[line];
    // A position between '\r' and '\n' lies behind l.end and is drawn at the end of the line.
    size_t inLine = std::min(pos, l.end) - l.start;
    int x = LineLeft(hwnd, s, m, shown, l) + m.Width(shown.data() + l.start, inLine);
    int y = TextTop(hwnd, h) + (static_cast<int>(line) - s->firstLine) * h;
    return POINT{x, y};
}

// The inverse of PosOfChar, and it must use the same top, left and width rules. Points outside the
// text go to the nearest line and to that line's start or end.
size_t CharAtPoint(HWND hwnd, EditState* s, POINT p) {
    EditMeasure m(s->font);
    std::u16string shown = Shown(hwnd, s);
    int h = m.LineHeight();
    int line = s->firstLine + (p.y - TextTop(hwnd, h)) / std::max(1, h);
    // Integer division rounds towards zero, so a point 5 pixels above the top would still give
    // firstLine. Taking the line before it lets a drag above the field scroll upwards.
    if (p.y < TextTop(hwnd, h)) line = s->firstLine - 1;
    line = std::clamp(line, 0, static_cast<int>(s->lines.size()) - 1);
    const EditLine& l = s->lines[line];
    int x = p.x - LineLeft(hwnd, s, m, shown, l);
    // The nearest boundary between characters.
    size_t best = l.start;
    int prev = 0;
    for (size_t i = l.start; i < l.end; ++i) {
        int next = m.Width(shown.data() + l.start, i + 1 - l.start);
        // The middle of each character decides. With characters 10 pixels wide, x = 14 is left of
        // the middle of the second one (15) and gives index 1, while x = 15 gives 2.
        if (x < (prev + next) / 2) return i;
        prev = next;
        best = i + 1;
    }
    return best;
}

void UpdateEditCaret(HWND hwnd, EditState* s) {
    // The system caret is shared between windows, so a field without the focus must not move it.
    if (!s->focused) return;
    POINT p = PosOfChar(hwnd, s, s->caret);
    SetCaretPos(p.x, p.y);
}

void UpdateEditScrollBar(HWND hwnd, EditState* s) {
    if (!Multi(hwnd) || !(EditStyle(hwnd) & WS_VSCROLL)) return;
    // The range counts lines and the page is the visible count, so 10 lines with 4 visible let the
    // thumb reach 6, the same last position WM_VSCROLL computes. SIF_DISABLENOSCROLL greys the bar
    // instead of hiding it when everything fits, so the text width does not change.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0,
                  static_cast<int>(s->lines.size()) - 1, static_cast<UINT>(EditVisibleLines(hwnd, s)), s->firstLine, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Scrolls so that the caret shows.
void ShowCaretPlace(HWND hwnd, EditState* s) {
    EditMeasure m(s->font);
    std::u16string shown = Shown(hwnd, s);
    size_t line = EditLineOf(s, s->caret);
    if (Multi(hwnd)) {
        int visible = EditVisibleLines(hwnd, s);
        if (static_cast<int>(line) < s->firstLine) s->firstLine = static_cast<int>(line);
        if (static_cast<int>(line) >= s->firstLine + visible) s->firstLine = static_cast<int>(line) - visible + 1;
        s->firstLine = std::max(0, s->firstLine);
    }
    // Wrapped text fits the width by construction, so only unwrapped fields scroll sideways.
    bool hscroll = !Multi(hwnd) || (EditStyle(hwnd) & ES_AUTOHSCROLL);
    if (hscroll) {
        RECT area = EditTextArea(hwnd);
        const EditLine& l = s->lines[line];
        int x = m.Width(shown.data() + l.start, std::min(s->caret, l.end) - l.start);
        int width = area.right - area.left;
        if (x - s->scrollX < 0) s->scrollX = std::max(0, x - width / 3);
        // Jumps a third of the width further than needed, so the field does not scroll on each
        // keystroke. With width 90 and the caret at 100, scrollX becomes 41 and the caret shows at
        // 59.
        if (x - s->scrollX > width - 1) s->scrollX = x - width + 1 + width / 3;
        int full = m.Width(shown.data() + l.start, l.end - l.start);
        // Takes back empty space behind the text. If the line in the example above ends at 100,
        // scrollX drops from 41 to 11 and the caret stands at 89, the last visible column.
        if (full - s->scrollX < width) s->scrollX = std::max(0, full - width + 1);
        if (full < width) s->scrollX = 0;
    } else {
        s->scrollX = 0;
    }
    UpdateEditScrollBar(hwnd, s);
    UpdateEditCaret(hwnd, s);
}

// To be called after the text, font, size or mask has changed. The order matters: ShowCaretPlace
// needs the new lines and a caret inside the new text.
void RefreshEdit(HWND hwnd, EditState* s) {
    LayOutEdit(hwnd, s);
    s->anchor = std::min(s->anchor, s->text.size());
    s->caret = std::min(s->caret, s->text.size());
    ShowCaretPlace(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Must run before the text changes. There is only one snapshot, and each call overwrites the one
// before.
void RememberUndo(EditState* s) {
    s->undoText = s->text;
    s->undoAnchor = s->anchor;
    s->undoCaret = s->caret;
    s->canUndo = true;
}

// Replaces the selection with `insert` as typing does: false (and EN_MAXTEXT)
// when the text limit or the field's width has no room for it.
bool ReplaceSelection(HWND hwnd, EditState* s, std::u16string insert, bool byUser, bool truncate) {
    size_t a = SelStart(s), b = SelEnd(s);
    // The length left once the selection is gone; the limit is checked against this. With limit
    // 10, 8 characters and 3 of them selected, 5 remain. An insert of 7 is refused when typed, and
    // cut to 5 when `truncate` is set.
    size_t after = s->text.size() - (b - a);
    if (after + insert.size() > s->limit) {
        if (!truncate || after >= s->limit) {
            if (byUser || !insert.empty()) WinceNotifyParent(hwnd, EN_MAXTEXT);
            if (!truncate || insert.empty()) return false;
            // No room at all, but the caller accepts truncation: nothing is inserted and the
            // selection is still removed.
            insert.clear();
        } else {
            insert.resize(s->limit - after);
        }
    }
    // Built beside the old text, so a refusal further down leaves the field as it was.
    std::u16string next = s->text.substr(0, a) + insert + s->text.substr(b);
    // A single-line field that does not scroll takes no more than it can show.
    if (byUser && !Multi(hwnd) && !(EditStyle(hwnd) & ES_AUTOHSCROLL) && !insert.empty()) {
        EditMeasure m(s->font);
        // Masks `next` by hand because Shown works on s->text, which still holds the old text
        // here.
        std::u16string shown = Password(hwnd) ? std::u16string(next.size(), s->passwordChar ? s->passwordChar : u'*') : next;
        RECT area = EditTextArea(hwnd);
        if (m.Width(shown.data(), shown.size()) > area.right - area.left) {
            WinceNotifyParent(hwnd, EN_MAXTEXT);
            return false;
        }
    }
    // Taken only after the checks have passed, so refused input does not cost the user the earlier
    // undo step.
    if (byUser) RememberUndo(s);
    s->text = std::move(next);
    s->anchor = s->caret = a + insert.size();
    s->modified = true;
    WinceNotifyParent(hwnd, EN_UPDATE);
    // The parent may destroy the window while handling EN_UPDATE. `s` itself stays valid because
    // WinceEditProc holds a shared pointer to it.
    if (!IsWindow(hwnd)) return true;
    RefreshEdit(hwnd, s);
    WinceNotifyParent(hwnd, EN_CHANGE);
    return true;
}

// Goes by way of the selection, so ReplaceSelection does the work and an undo brings the text back
// with the deleted range selected.
void DeleteRange(HWND hwnd, EditState* s, size_t a, size_t b) {
    s->anchor = a;
    s->caret = b;
    ReplaceSelection(hwnd, s, std::u16string(), true, false);
}

// With `extend` the anchor stays where it is, so the caller can set it first, as Ctrl+A and the
// double tap do.
void MoveEditCaret(HWND hwnd, EditState* s, size_t to, bool extend) {
    s->caret = std::min(to, s->text.size());
    if (!extend) s->anchor = s->caret;
    ShowCaretPlace(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
}

bool CopySelection(HWND hwnd, EditState* s) {
    // A password never leaves through the clipboard.
    if (Password(hwnd) || SelStart(s) == SelEnd(s)) return false;
    std::u16string part = s->text.substr(SelStart(s), SelEnd(s) - SelStart(s));
    // A cut deletes only after this function returns true, so a clipboard that is in use leaves
    // the text in place.
    if (!OpenClipboard(hwnd)) return false;
    EmptyClipboard();
    HLOCAL mem = LocalAlloc(LMEM_FIXED, (part.size() + 1) * sizeof(WCHAR));
    if (mem) {
        std::memcpy(mem, part.c_str(), (part.size() + 1) * sizeof(WCHAR));
        // On success the clipboard owns the block and it must not be freed here; only a refused
        // block is still ours.
        if (!SetClipboardData(CF_UNICODETEXT, mem)) LocalFree(mem);
    }
    CloseClipboard();
    return mem != nullptr;
}

// What typing or pasting may put in: digits only for ES_NUMBER, one line for a
// single-line field, letter case as the style asks.
std::u16string FilterTyped(HWND hwnd, const std::u16string& in) {
    DWORD style = EditStyle(hwnd);
    std::u16string out;
    for (char16_t c : in) {
        // A single-line field keeps what comes before the first break, so "12\r\nab" pasted into a
        // number field gives "12".
        if (!Multi(hwnd) && IsBreak(c)) break;
        // One character that is not a digit rejects the whole input: "12a" inserts nothing, not
        // "12".
        if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return std::u16string();
        if (style & ES_UPPERCASE) c = TowUpper(c);
        if (style & ES_LOWERCASE) c = TowLower(c);
        out.push_back(c);
    }
    return out;
}

void PasteInto(HWND hwnd, EditState* s) {
    if (EditStyle(hwnd) & ES_READONLY) return;
    if (!OpenClipboard(hwnd)) return;
    std::u16string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        auto p = static_cast<const WCHAR*>(LocalLock(data));
        size_t max = LocalSize(data) / sizeof(WCHAR);
        // Stops at the terminating zero or at the end of the block, whichever comes first, so data
        // without a terminator is not read past its size. The text is copied out before the
        // clipboard closes because the handle belongs to the clipboard.
        for (size_t i = 0; p && i < max && p[i]; ++i) text.push_back(p[i]);
        LocalUnlock(data);
    }
    CloseClipboard();
    text = FilterTyped(hwnd, text);
    // Pasted text may be cut to the limit, unlike a typed character. If the filter left nothing,
    // the selection stays untouched.
    if (!text.empty()) ReplaceSelection(hwnd, s, text, true, true);
}

// Control combinations arrive here as character codes. They are handled before the read-only test
// so that select all and copy also work in a read-only field.
void TypeChar(HWND hwnd, EditState* s, WCHAR ch) {
    DWORD style = EditStyle(hwnd);
    bool multi = Multi(hwnd);
    switch (ch) {
    case 1: // Ctrl+A
        s->anchor = 0;
        MoveEditCaret(hwnd, s, s->text.size(), true);
        return;
    case 3: // Ctrl+C
        CopySelection(hwnd, s);
        return;
    case 0x16: // Ctrl+V
        PasteInto(hwnd, s);
        return;
    case 0x18: // Ctrl+X
        // CopySelection returns false for a password field, so a cut there deletes nothing.
        if (!(style & ES_READONLY) && CopySelection(hwnd, s)) ReplaceSelection(hwnd, s, std::u16string(), true, false);
        return;
    case 0x1A: // Ctrl+Z
        SendMessageW(hwnd, EM_UNDO, 0, 0);
        return;
    default:
        break;
    }
    if (style & ES_READONLY) return;
    if (ch == VK_BACK) {
        if (SelStart(s) != SelEnd(s)) {
            ReplaceSelection(hwnd, s, std::u16string(), true, false);
        } else if (s->caret > 0) {
            size_t from = s->caret - 1;
            // Removes "\r\n" as a pair. In "ab\r\n" with the caret at 4, `from` goes from 3 to 2
            // and both characters are deleted, leaving no lone '\r'.
            if (s->text[from] == u'\n' && from > 0 && s->text[from - 1] == u'\r') --from;
            DeleteRange(hwnd, s, from, s->caret);
        }
        return;
    }
    if (ch == u'\r' || ch == u'\n') {
        // Either Enter code is stored as "\r\n". It does not pass through FilterTyped, which would
        // refuse it in a number field.
        if (multi) ReplaceSelection(hwnd, s, u"\r\n", true, false);
        return;
    }
    if (ch == u'\t' && !multi) return;
    if (ch < 0x20 && ch != u'\t') return;
    std::u16string in = FilterTyped(hwnd, std::u16string(1, ch));
    if (in.empty()) return; // not a digit in a number field
    ReplaceSelection(hwnd, s, in, true, false);
}

// Handles the keys that move the caret, and Delete, which produces no WM_CHAR. A negative key
// state means that Shift is held down.
void EditKeyDown(HWND hwnd, EditState* s, WPARAM vk) {
    bool extend = GetKeyState(VK_SHIFT) < 0;
    bool multi = Multi(hwnd);
    switch (vk) {
    case VK_LEFT: {
        size_t to = s->caret;
        // Without Shift an arrow key first collapses the selection to its edge: with 3 to 7
        // selected, Left goes to 3 and Right to 7.
        if (!extend && SelStart(s) != SelEnd(s)) to = SelStart(s);
        else if (to > 0) to -= (to >= 2 && s->text[to - 1] == u'\n' && s->text[to - 2] == u'\r') ? 2 : 1;
        MoveEditCaret(hwnd, s, to, extend);
        break;
    }
    case VK_RIGHT: {
        size_t to = s->caret;
        if (!extend && SelStart(s) != SelEnd(s)) to = SelEnd(s);
        else if (to < s->text.size()) to += (s->text[to] == u'\r' && to + 1 < s->text.size() && s->text[to + 1] == u'\n') ? 2 : 1;
        MoveEditCaret(hwnd, s, to, extend);
        break;
    }
    case VK_HOME:
        MoveEditCaret(hwnd, s, multi ? s->lines[EditLineOf(s, s->caret)].start : 0, extend);
        break;
    case VK_END:
        MoveEditCaret(hwnd, s, multi ? s->lines[EditLineOf(s, s->caret)].end : s->text.size(), extend);
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!multi) break;
        int step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : (vk == VK_PRIOR ? -1 : 1) * EditVisibleLines(hwnd, s);
        int line = std::clamp(static_cast<int>(EditLineOf(s, s->caret)) + step, 0, static_cast<int>(s->lines.size()) - 1);
        // Only x is kept from this point; y is replaced below. The column is taken afresh from the
        // caret on each key press and not remembered across short lines.
        POINT p = PosOfChar(hwnd, s, s->caret);
        EditMeasure m(s->font);
        int h = m.LineHeight();
        // Page keys move the view along with the caret, so it keeps its height in the window where
        // it can. ShowCaretPlace corrects the rest.
        if (vk == VK_PRIOR || vk == VK_NEXT) s->firstLine = std::max(0, s->firstLine + step);
        p.y = TextTop(hwnd, h) + (line - s->firstLine) * h + h / 2;
        MoveEditCaret(hwnd, s, CharAtPoint(hwnd, s, p), extend);
        break;
    }
    case VK_DELETE:
        if (EditStyle(hwnd) & ES_READONLY) break;
        if (SelStart(s) != SelEnd(s)) {
            ReplaceSelection(hwnd, s, std::u16string(), true, false);
        } else if (s->caret < s->text.size()) {
            size_t to = s->caret + ((s->text[s->caret] == u'\r' && s->caret + 1 < s->text.size() &&
                                     s->text[s->caret + 1] == u'\n') ? 2 : 1);
            DeleteRange(hwnd, s, s->caret, to);
        }
        break;
    default:
        break;
    }
}

void PaintEdit(HWND hwnd, EditState* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD style = EditStyle(hwnd);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    // Disabled and read-only fields ask for the colours of static text, as Windows edit controls
    // do.
    UINT kind = (!enabled || (style & ES_READONLY)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    HBRUSH back = WinceControlBrush(hwnd, dc, kind);
    if (!WinceIsHollowBrush(back)) FillRect(dc, &rc, back);
    // Comes after the brush request, in which the parent may set its own text colour, so that grey
    // wins for a disabled field.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ oldFont = SelectObject(dc, WinceControlFont(s->font));
    RECT area = EditTextArea(hwnd);
    // Keeps text that is scrolled or too wide out of the side margins.
    IntersectClipRect(dc, area.left, rc.top, area.right, rc.bottom);
    EditMeasure m(s->font);
    int h = m.LineHeight();
    std::u16string shown = Shown(hwnd, s);
    bool showSel = (s->focused || (style & ES_NOHIDESEL)) && SelStart(s) != SelEnd(s);
    // Remembers the colours as they stand after the parent's choice and the greying, so the runs
    // outside the selection can return to them.
    COLORREF text = GetTextColor(dc), bk = GetBkColor(dc);
    int mode = GetBkMode(dc);
    int top = TextTop(hwnd, h);
    for (size_t i = static_cast<size_t>(std::max(0, s->firstLine)); i < s->lines.size(); ++i) {
        int y = top + (static_cast<int>(i) - s->firstLine) * h;
        if (y >= rc.bottom) break;
        const EditLine& l = s->lines[i];
        int x = LineLeft(hwnd, s, m, shown, l);
        // Three runs: before, inside and after the selection (without one, the first is the line).
        size_t cuts[4] = {l.start, l.end, l.end, l.end};
        if (showSel) {
            cuts[1] = std::clamp(SelStart(s), l.start, l.end);
            cuts[2] = std::clamp(SelEnd(s), l.start, l.end);
        }
        for (int run = 0; run < 3; ++run) {
            size_t a = cuts[run], b = cuts[run + 1];
            if (b <= a) continue;
            int rx = x + m.Width(shown.data() + l.start, a - l.start);
            if (run == 1) {
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                SetBkMode(dc, OPAQUE);
            } else {
                SetTextColor(dc, text);
                SetBkColor(dc, bk);
                SetBkMode(dc, mode);
            }
            ExtTextOutW(dc, rx, y, 0, nullptr, shown.data() + a, static_cast<UINT>(b - a), nullptr);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

} // namespace

LRESULT CALLBACK WinceEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The state lives from WM_NCCREATE to WM_NCDESTROY. The initial text is stored here, and
        // WM_CREATE lays it out.
        auto created = gEditStates.Make(hwnd);
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs) created->text = WinceTextOf(cs->lpszName);
    }
    // This reference keeps the state alive for the whole message, even if a notification makes the
    // parent destroy the window or WM_NCDESTROY drops the entry just below.
    std::shared_ptr<EditState> keep = gEditStates.Get(hwnd);
    EditState* s = keep.get();
    if (message == WM_NCDESTROY) gEditStates.Drop(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        LayOutEdit(hwnd, s);
        return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Claims Return only when the dialog asks about that very key press; otherwise Return
        // stays with the dialog's default button. `msg` is null when the question is a general
        // one.
        if (Multi(hwnd) && (EditStyle(hwnd) & ES_WANTRETURN) && msg && msg->message == WM_KEYDOWN &&
            msg->wParam == VK_RETURN)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETTEXT: {
        // Replaces the text without the limit, the typing filter or the width check. Undo and the
        // modified flag start afresh, so EM_GETMODIFY reports only later changes.
        s->text = WinceTextOf(reinterpret_cast<LPCWSTR>(lParam));
        s->anchor = s->caret = 0;
        s->scrollX = 0;
        s->firstLine = 0;
        s->modified = false;
        s->canUndo = false;
        RefreshEdit(hwnd, s);
        if (!Multi(hwnd)) WinceNotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    }
    case WM_GETTEXT:
        return WinceCopyText(s->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // A caret's height is fixed when it is created, so a new font needs a new caret;
        // RefreshEdit then puts it in place.
        if (s->focused) {
            DestroyCaret();
            CreateCaret(hwnd, nullptr, 1, EditMeasure(s->font).LineHeight());
            ShowCaret(hwnd);
        }
        RefreshEdit(hwnd, s);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
        if (!s->laying) {
            s->laying = true;
            RefreshEdit(hwnd, s);
            s->laying = false;
        }
        return 0;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        CreateCaret(hwnd, nullptr, 1, EditMeasure(s->font).LineHeight());
        UpdateEditCaret(hwnd, s);
        ShowCaret(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        WinceNotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->tracking = false;
        // The window that gains the focus may already have created its own caret, which must not
        // be destroyed here.
        if (WinceCaretOwner() == hwnd) DestroyCaret();
        InvalidateRect(hwnd, nullptr, FALSE);
        WinceNotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // SetFocus sends notifications, and the parent may destroy the window in response.
        if (!IsWindow(hwnd)) return 0;
        size_t at = CharAtPoint(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (message == WM_LBUTTONDBLCLK && !Password(hwnd)) {
            // A double tap selects the word under the pen.
            size_t a = at, b = at;
            // Only blanks and line breaks end a word; punctuation and tabs belong to it. In "ab
            // cd" a tap at index 4 selects 3 to 5. Password fields skip this branch, so a double
            // tap does not show where the blanks are.
            auto word = [&](size_t i) { return i < s->text.size() && s->text[i] != u' ' && !IsBreak(s->text[i]); };
            while (a > 0 && word(a - 1)) --a;
            while (word(b)) ++b;
            s->anchor = a;
            MoveEditCaret(hwnd, s, b, true);
            return 0;
        }
        MoveEditCaret(hwnd, s, at, (wParam & MK_SHIFT) != 0);
        s->tracking = true;
        // With the capture set, moves outside the window still arrive and extend the selection.
        // Losing the capture ends the drag through WM_CAPTURECHANGED.
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking)
            MoveEditCaret(hwnd, s, CharAtPoint(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}), true);
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            s->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        s->tracking = false;
        return 0;
    case WM_CHAR:
        TypeChar(hwnd, s, static_cast<WCHAR>(wParam));
        return 0;
    case WM_KEYDOWN:
        EditKeyDown(hwnd, s, wParam);
        return 0;
    case WM_VSCROLL: {
        int visible = EditVisibleLines(hwnd, s);
        // The last first line that still fills the page: 6 for 10 lines with 4 visible. The clamp
        // below holds each command to it, so a page down from 5 stops at 6. The caret's text
        // position does not change.
        int last = std::max(0, static_cast<int>(s->lines.size()) - visible);
        int line = s->firstLine;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= visible; break;
        case SB_PAGEDOWN: line += visible; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: line = HIWORD(wParam); break;
        case SB_TOP: line = 0; break;
        case SB_BOTTOM: line = last; break;
        default: return 0;
        }
        s->firstLine = std::clamp(line, 0, last);
        UpdateEditScrollBar(hwnd, s);
        UpdateEditCaret(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(SelStart(s));
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(SelEnd(s));
        // The packed result has 16 bits for each end, so larger positions are capped at 65535; the
        // two pointers receive the full values.
        return MAKELONG(std::min<size_t>(SelStart(s), 0xFFFF), std::min<size_t>(SelEnd(s), 0xFFFF));
    case EM_SETSEL: {
        // The cast through int recovers -1 when the parameter type is wider than 32 bits.
        long start = static_cast<long>(static_cast<int>(wParam)), end = static_cast<long>(static_cast<int>(lParam));
        if (start == -1) {
            s->anchor = s->caret; // no selection; the caret stays
        } else {
            size_t n = s->text.size();
            size_t a = start < 0 ? n : std::min<size_t>(static_cast<size_t>(start), n);
            // A negative end means the end of the text, so (0, -1) selects everything. The caret
            // goes to the `end` argument, and a start behind it gives a backward selection.
            size_t b = end < 0 ? n : std::min<size_t>(static_cast<size_t>(end), n);
            s->anchor = a;
            s->caret = b;
        }
        ShowCaretPlace(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case EM_REPLACESEL:
        // Text from the program skips the typing filter, the read-only test and the width check,
        // but is still cut to the limit.
        ReplaceSelection(hwnd, s, WinceTextOf(reinterpret_cast<LPCWSTR>(lParam)), false, true);
        if (wParam) s->canUndo = true;
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the largest limit. Text already in the field is not shortened when the
        // limit drops.
        s->limit = wParam ? static_cast<size_t>(wParam) : static_cast<size_t>(0x7FFFFFFE);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s->limit);
    case EM_SETINPUTMODE:
        s->inputMode = lParam;
        return 0;
    case EM_GETINPUTMODE:
        return s->inputMode;
    case EM_GETMODIFY:
        return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return static_cast<LRESULT>(s->lines.size());
    case EM_LINEINDEX: {
        long line = static_cast<long>(static_cast<int>(wParam));
        // A negative number asks for the line with the caret; a line past the last one returns -1.
        if (line < 0) line = static_cast<long>(EditLineOf(s, s->caret));
        if (static_cast<size_t>(line) >= s->lines.size()) return -1;
        return static_cast<LRESULT>(s->lines[line].start);
    }
    case EM_LINEFROMCHAR: {
        long at = static_cast<long>(static_cast<int>(wParam));
        return static_cast<LRESULT>(EditLineOf(s, at < 0 ? SelStart(s) : static_cast<size_t>(at)));
    }
    case EM_LINELENGTH: {
        long at = static_cast<long>(static_cast<int>(wParam));
        // The parameter is a character index, not a line number. Negative means the caret's line,
        // and an index past the text gives the last line.
        const EditLine& l = s->lines[EditLineOf(s, at < 0 ? s->caret : static_cast<size_t>(at))];
        return static_cast<LRESULT>(l.end - l.start);
    }
    case EM_GETLINE: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (!buffer || wParam >= s->lines.size() || Password(hwnd)) return 0;
        // On entry the first WORD of the buffer holds its capacity, so it must be read before the
        // copy overwrites it. The copied line gets no terminating zero; the caller relies on the
        // returned count.
        size_t max = static_cast<WORD>(buffer[0]);
        const EditLine& l = s->lines[wParam];
        size_t n = std::min(max, l.end - l.start);
        std::copy(s->text.begin() + static_cast<long>(l.start), s->text.begin() + static_cast<long>(l.start + n), buffer);
        return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
        return Multi(hwnd) ? s->firstLine : 0;
    case EM_SCROLLCARET:
        ShowCaretPlace(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case EM_LINESCROLL:
        if (Multi(hwnd)) {
            // Goes further than WM_VSCROLL: the last line may reach the top, so 10 lines allow a
            // first line of 9.
            s->firstLine = std::clamp(s->firstLine + static_cast<int>(lParam), 0,
                                      std::max(0, static_cast<int>(s->lines.size()) - 1));
            UpdateEditScrollBar(hwnd, s);
            UpdateEditCaret(hwnd, s);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return TRUE;
    case EM_POSFROMCHAR: {
        // An index equal to the length is valid and gives the place behind the last character.
        if (wParam > s->text.size()) return -1;
        POINT p = PosOfChar(hwnd, s, wParam);
        return MAKELONG(p.x, p.y);
    }
    case EM_CHARFROMPOS: {
        size_t at = CharAtPoint(hwnd, s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return MAKELONG(at, EditLineOf(s, at));
    }
    case EM_GETRECT:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = EditTextArea(hwnd);
        return 0;
    case EM_SETREADONLY: {
        DWORD style = EditStyle(hwnd);
        // The style bit is the only record of the read-only state, and the editing paths test it
        // each time.
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
        DWORD style = EditStyle(hwnd);
        s->passwordChar = static_cast<WCHAR>(wParam);
        // A zero character removes the style and the field shows its real text. The refresh is
        // needed because the masked and the plain text differ in width.
        SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_PASSWORD : style & ~ES_PASSWORD));
        RefreshEdit(hwnd, s);
        return 0;
    }
    case EM_GETPASSWORDCHAR:
        return Password(hwnd) ? s->passwordChar : 0;
    case EM_CANUNDO:
        return s->canUndo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO: {
        if (!s->canUndo) return FALSE;
        // The snapshot must be copied out first, because RememberUndo overwrites it with the
        // present text. The two states thus change places.
        std::u16string text = s->undoText;
        size_t a = s->undoAnchor, c = s->undoCaret;
        RememberUndo(s); // undoing twice redoes
        s->text = text;
        s->anchor = a;
        s->caret = c;
        s->modified = true;
        WinceNotifyParent(hwnd, EN_UPDATE);
        RefreshEdit(hwnd, s);
        WinceNotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
        s->canUndo = false;
        return 0;
    case WM_COPY:
        CopySelection(hwnd, s);
        return 0;
    case WM_CUT:
        if (!(EditStyle(hwnd) & ES_READONLY) && CopySelection(hwnd, s))
            ReplaceSelection(hwnd, s, std::u16string(), true, false);
        return 0;
    case WM_PASTE:
        PasteInto(hwnd, s);
        return 0;
    case WM_CLEAR:
        if (!(EditStyle(hwnd) & ES_READONLY) && SelStart(s) != SelEnd(s))
            ReplaceSelection(hwnd, s, std::u16string(), true, false);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as done. PaintEdit fills it together with the text, which avoids
        // flicker.
        return 1;
    case WM_PAINT:
        PaintEdit(hwnd, s);
        return 0;
    case WINCE_WM_DUMP: {
        auto* info = reinterpret_cast<WinceDumpInfo*>(lParam);
        info->ownText = true;
        // Uses the shown form, so the dump of a password field has the mask characters and reveals
        // only the length. The mode, limit and modified entries appear only when they differ from
        // a fresh field.
        info->text = Shown(hwnd, s);
        info->attributes += " sel=" + std::to_string(SelStart(s)) + "," + std::to_string(SelEnd(s));
        if (s->inputMode) info->attributes += " mode=" + std::to_string(s->inputMode);
        if (s->limit != kDefaultEditLimit) info->attributes += " limit=" + std::to_string(s->limit);
        if (s->modified) info->attributes += " modified";
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
