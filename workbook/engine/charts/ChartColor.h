// Colour arithmetic of the charts: the tints, shades and blends that chart styles and the Open XML
// colour routines apply to red, green and blue. The mode byte only records where a colour came
// from, so every routine here leaves it as it was.
#pragma once

#include "workbook/base/Bitmap.h"

#include <cstdint>

// A chart colour is the workbook colour: byte 0 the mode, bytes 1 to 3 red, green and blue.
using ChartColor = CellColor;

inline ChartColor ChartColorMake(uint8_t mode, uint8_t red, uint8_t green, uint8_t blue) {
    return ChartColor{{mode, red, green, blue}};
}

// Colours compare by red, green and blue; the mode byte decides nothing.
inline bool ChartColorSameRgb(const ChartColor& a, const ChartColor& b) {
    return a.bytes[1] == b.bytes[1] && a.bytes[2] == b.bytes[2] && a.bytes[3] == b.bytes[3];
}

// Each channel becomes c x (1 - weight) + other x weight.
void ChartColorBlend(ChartColor* color, const ChartColor* other, double weight);

// Each channel becomes c x factor (a factor below 1 shades).
void ChartColorScale(ChartColor* color, double factor);

// Each channel moves towards 255 by amount: c x (1 - amount) + 255 x amount.
void ChartColorTint(ChartColor* color, double amount);

// The tint a chart style gives to position i of n: 0 when i or n is 0, else 1.4 x i / n - 0.4.
double ChartStyleShadeFactor(int32_t i, int32_t n);

// The channel byte of a computed value: the integer part, truncated toward zero, held to 0-255
// (out-of-range amounts from a file must not wrap around a byte).
uint8_t ChartColorChannel(double value);
