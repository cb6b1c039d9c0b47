// The caret: one per program (its one thread), owned by a window, drawn by
// inverting its rectangle and blinking on a timer; hidden while its window
// paints, so that painting never leaves half a caret behind.
#pragma once

#include "wince/WinTypes.h"

// bitmap: null for a solid caret, (HBITMAP)1 for a grey one (drawn solid here);
// a width or height of 0 takes the system's border size. The new caret is
// hidden until ShowCaret.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
// Shows and hides nest: a caret hidden twice needs two ShowCaret calls.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT ms);
