// Pen and key input: the state calls the programs make (GetAsyncKeyState,
// GetCursorPos, hot keys, the cursor), and the entry points through which the
// display and the input script feed real events into the queue.
#pragma once

#include "wince/Message.h"
#include "wince/WinTypes.h"

#include <string>

SHORT GetAsyncKeyState(int vk);
SHORT GetKeyState(int vk);
// A registered key arrives as WM_HOTKEY (wParam id, lParam MAKELPARAM(modifiers, vk))
// instead of WM_KEYDOWN; its release carries MOD_KEYUP.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND hwnd, int id);
BOOL GetCursorPos(LPPOINT point);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);

// Real input, in screen coordinates. Targets are chosen when the program takes
// the message from the queue (capture, focus and the window under the pen).
enum WincePenAction { WincePenDown, WincePenMove, WincePenUp };
void WinceInputPen(WincePenAction action, int x, int y);
// ch is the character the key types (0 for none); TranslateMessage posts it as WM_CHAR.
void WinceInputKey(UINT vk, bool down, WCHAR ch);
void WinceInputChar(WCHAR ch);
// The input method's word as it stands (the first call of a word starts the composition), and its end.
void WinceInputComposition(const std::u16string& word);
void WinceInputEndComposition();

// The input script (TESSARY_INPUT): one action a line, `tap x y`,
// `drag x1 y1 x2 y2`, `press x y`, `move x y` and `release x y` (the pen's actions one by one),
// `key NAME`, `text "..."`, `wait ms`, `shot file.png`,
// `dump file.txt` (every window as text), `hold x y ms` (the pen held still), `sip on|off` (the input
// panel), `card out|in` (the "\Host" card, with TESSARY_HOST_CARD), `compose "..."` (the input method's
// word so far, sent to the focus as WM_IME_COMPOSITION; the first one of a word is preceded by
// WM_IME_STARTCOMPOSITION), `endcompose` (WM_IME_ENDCOMPOSITION: the word is done), `killat N` (the
// N-th file write or flush from here ends the program before it touches the file, with status 137, as a
// kill at that moment would), `waitfor file` (waits on the real clock, at most two minutes, until the host
// file exists: another process's sign), `quit`, `stay` (no more actions and
// no quit: the program runs on until it is closed or killed); blank lines and lines starting with # are
// skipped. With TESSARY_INPUT_CLOCK=skip the time the program would spend idle in a `wait` or before its
// next timer passes at once on the clock GetTickCount and the timers read. Checks a script's
// text; on a fault, error receives "line N: what" and the answer is false.
bool WinceCheckInputScript(const std::string& text, std::string* error);
// The virtual key of a key name of the script ("Enter", "F1", "a"), 0 if unknown.
UINT WinceKeyFromName(const std::string& name);
