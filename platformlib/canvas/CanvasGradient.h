// Gradient fills of the canvas: the platform drawing calls have none, so every
// pixel is computed here and written straight into an offscreen canvas's bitmap.
#pragma once

#include "platformlib/canvas/ICanvas.h"

// Gradient types and angles (tenths of a degree) a request may name.
constexpr uint32_t kGradientLinear = 0;
constexpr uint32_t kGradientMirrored = 1;
constexpr uint32_t kGradientShade = 5;
constexpr uint32_t kGradientAngleDown = 0;
constexpr uint32_t kGradientAngleLeft = 2700;
constexpr uint32_t kGradientAngleDiagonalDown = 2250;
constexpr uint32_t kGradientAngleDiagonalUp = 3150;

// Fills request's rectangle on canvas; the rectangle is clipped in place to the
// canvas. Requests the table does not name, and window canvases, draw nothing.
void CanvasFillGradient(ICanvas* canvas, GradientFillRequest* request);

// (a * (255 - weight) + b * weight + 127) / 255 per channel; the reserved byte is a's.
CanvasColor GradientBlendColors(CanvasColor* result, CanvasColor a, CanvasColor b, uint32_t weight);

// The average of a left-to-right blend (e to f over width) and a top-to-bottom
// one (g to k over height), per channel; the reserved byte is left as it was.
void GradientBlendFourColors(CanvasColor* result, int64_t width, int64_t height, int64_t x, int64_t y,
                             CanvasColor e, CanvasColor f, CanvasColor g, CanvasColor k);

// Writes count pixels of a row from column on, cut to the canvas's bounds.
[[nodiscard]] QelError GradientWriteRow(ICanvas* canvas, int32_t row, int32_t column, int32_t count,
                                        const CanvasColor* pixels);
