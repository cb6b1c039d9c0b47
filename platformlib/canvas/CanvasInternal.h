// Helpers shared by the canvas's source files.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

// A 64-bit coordinate held to the 32-bit range the platform takes.
int32_t CanvasClamp32(int64_t v);
// A 16-bit 5-6-5 DIB section (height < 0: top-down); null with the platform's error set when it fails.
HBITMAP CanvasCreate565Section(HDC dc, int32_t width, int32_t height, void** bits);

inline COLORREF CanvasColorRef(const CanvasColor& c) {
    return COLORREF(c.red) | (COLORREF(c.green) << 8) | (COLORREF(c.blue) << 16);
}

inline CanvasColor CanvasColorFromRef(COLORREF c) {
    return {0, uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
}

// A 5-6-5 pixel as a colour: each channel widened by repeating its top bits,
// so full channels read back full and empty ones stay empty.
inline CanvasColor CanvasColorFrom565(uint16_t p) {
    const uint8_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return {0, uint8_t((r << 3) | (r >> 2)), uint8_t((g << 2) | (g >> 4)), uint8_t((b << 3) | (b >> 2))};
}

inline uint16_t Canvas565FromColor(const CanvasColor& c) {
    return uint16_t(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
}
