// The device's screen: 5-6-5 pixels composed from the top-level windows. It is
// shown in an SDL window (TESSARY_DISPLAY=sdl, or when DISPLAY is set) or kept
// in memory (headless, the default without DISPLAY); TESSARY_SCREEN=WxH sets
// its size (240x320 by default).
#pragma once

#include "wince/WinTypes.h"

#include <string>

// The screen's size in pixels.
void WinceScreenSize(int* width, int* height);
// "headless" or "sdl".
const char* WinceDisplayName();
// The screen as it is composed now: one 5-6-5 pixel (0 outside the screen).
WORD WinceScreenPixel(int x, int y);
// Writes the screen as an 8-bit RGB PNG, each 5-6-5 channel widened by bit
// replication; false with a reason on failure.
bool WinceWriteScreenshot(const std::string& path, std::string* error);
// Widens a 5-6-5 pixel to 8-bit channels exactly as the screen shows it.
inline void WinceExpand565(WORD p, BYTE* r, BYTE* g, BYTE* b) {
    int r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
    *r = static_cast<BYTE>((r5 << 3) | (r5 >> 2));
    *g = static_cast<BYTE>((g6 << 2) | (g6 >> 4));
    *b = static_cast<BYTE>((b5 << 3) | (b5 >> 2));
}
