// Colour arithmetic of the charts on the red, green and blue bytes of a ChartColor.
#include "workbook/engine/charts/ChartColor.h"

uint8_t ChartColorChannel(double value) {
    if (!(value > 0.0)) { // negative and NaN alike
        return 0;
    }
    if (value >= 255.0) {
        return 255;
    }
    // Only values strictly between 0 and 255 get here, so the cast, which would be undefined
    // outside the byte's range, just drops the fraction: 254.9 gives 254.
    return static_cast<uint8_t>(value);
}

void ChartColorBlend(ChartColor* color, const ChartColor* other, double weight) {
    for (int channel = 1; channel <= 3; ++channel) {
        // At weight 0.25 a channel of 100 blended with 200 gives 75 + 50 = 125.
        color->bytes[channel] =
            ChartColorChannel(color->bytes[channel] * (1.0 - weight) + other->bytes[channel] * weight);
    }
}

void ChartColorScale(ChartColor* color, double factor) {
    for (int channel = 1; channel <= 3; ++channel) {
        color->bytes[channel] = ChartColorChannel(color->bytes[channel] * factor);
    }
}

void ChartColorTint(ChartColor* color, double amount) {
    for (int channel = 1; channel <= 3; ++channel) {
        color->bytes[channel] = ChartColorChannel(color->bytes[channel] * (1.0 - amount) + 255.0 * amount);
    }
}

double ChartStyleShadeFactor(int32_t i, int32_t n) {
    if (i == 0 || n == 0) {
        return 0.0;
    }
    // 1.4 * i is a double before the division, so nothing is lost to integer division: i = 2 of n
    // = 4 gives 0.3, and i = 1 of 4 gives -0.05.
    return 1.4 * i / n - 0.4;
}
