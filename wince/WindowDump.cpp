// The window dump the input script writes ("dump FILE"): every window of the
// program as text, one line each and children indented under their parent:
// class, identifier, text, styles, rectangle, state, scroll bars, and what each
// control shows (check state, list items, selection, tabs). A password field
// shows its stars. The beeps so far (when there were any) and the caret close
// the dump.
#include "wince/ControlsInternal.h"
#include "wince/ShellInternal.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex(DWORD v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::u16string TextOf(WinceWindow* w) {
    int n = static_cast<int>(WinceCallWindow(w, WM_GETTEXTLENGTH, 0, 0));
    if (n <= 0 || !w->alive) return {};
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    int got = static_cast<int>(WinceCallWindow(w, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data())));
    text.resize(static_cast<size_t>(std::clamp(got, 0, n)));
    return text;
}

// A short name of a window for references: its class and identifier or text.
std::string NameOf(HWND hwnd) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return "none";
    std::string name = WideToUtf8(w->cls->name);
    if (w->IsChild()) return name + "#" + std::to_string(static_cast<int>(w->id));
    return name + ":" + WinceDumpQuote(w->text);
}

void DumpWindow(HWND hwnd, int depth, std::string& out) {
    WinceWindow* w = WinceLocalWindow(hwnd);
    if (!w) return;
    WinceDumpInfo info;
    WinceCallWindow(w, WINCE_WM_DUMP, 0, reinterpret_cast<LPARAM>(&info));
    WinceDialogDump(hwnd, &info);
    if (!(w = WinceLocalWindow(hwnd))) return;
    std::u16string text = info.ownText ? info.text : TextOf(w);
    if (!(w = WinceLocalWindow(hwnd))) return;
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    std::string line = indent + WideToUtf8(w->cls->name);
    if (w->IsChild()) line += " id=" + std::to_string(static_cast<int>(w->id));
    line += " text=" + WinceDumpQuote(text) + " style=" + Hex(w->style);
    if (w->exStyle) line += " exstyle=" + Hex(w->exStyle);
    line += " rect=" + RectText(w->rect);
    if (!w->IsChild() && w->owner) line += " owner=" + NameOf(w->owner);
    line += (w->style & WS_VISIBLE) ? " visible" : " hidden";
    if (w->style & WS_DISABLED) line += " disabled";
    if (GetActiveWindow() == hwnd) line += " active";
    if (GetFocus() == hwnd) line += " focus";
    if (GetCapture() == hwnd) line += " capture";
    const char* names[2] = {"hscroll", "vscroll"};
    for (int b = 0; b < 2; ++b) {
        const WinceScrollState& s = w->scroll[b];
        bool shown = (w->style & (b == 1 ? WS_VSCROLL : WS_HSCROLL)) != 0;
        if (!s.touched && !shown) continue;
        line += std::string(" ") + names[b] + "=" + std::to_string(s.min) + "," + std::to_string(s.max) + "," +
                std::to_string(s.page) + "," + std::to_string(s.pos);
        if (!shown) line += " " + std::string(names[b]) + "-hidden";
        else if (s.disabled == ESB_DISABLE_BOTH) line += " " + std::string(names[b]) + "-disabled";
    }
    line += info.attributes;
    out += line + "\n";
    for (const std::string& sub : info.lines) out += indent + "  " + sub + "\n";
    std::vector<HWND> children;
    for (WinceWindow* c : w->children) children.push_back(c->handle);
    for (HWND c : children) DumpWindow(c, depth + 1, out);
}

} // namespace

std::string WinceDumpText() {
    std::string out;
    std::vector<HWND> tops;
    for (WinceWindow* t : WinceTopLevelWindows()) tops.push_back(t->handle);
    for (HWND t : tops) DumpWindow(t, 0, out);
    if (const std::u16string title = WinceTaskBarText(); !title.empty())
        out += "taskbar text=" + WinceDumpQuote(title) + "\n";
    if (const int beeps = WinceMessageBeepCount())
        out += "beeps count=" + std::to_string(beeps) + "\n";
    if (HWND owner = WinceCaretOwner()) out += "caret window=" + NameOf(owner) + " " + WinceCaretDump() + "\n";
    return out;
}

bool WinceDumpWindows(const std::string& path, std::string* error) {
    // Another process watches for the dump and reads it as soon as it is there.
    const std::string text = WinceDumpText();
    return WinceWriteHostFile(path, text.data(), text.size(), error);
}
