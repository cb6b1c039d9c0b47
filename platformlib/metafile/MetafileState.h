// The state the metafile players share: an emulated device context (pens,
// brushes, fonts, mapping, saved states) and the routines that turn it into
// canvas settings and shapes.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>
#include <vector>

class IQelStream;

struct MetafilePen {
    int16_t style = 0;
    double widthX = 1.0;
    double widthY = 1.0;
    uint32_t color = 0;
};

struct MetafileBrush {
    int16_t style = 1; // null brush
    int16_t hatch = 0;
    uint32_t color = 0;
};

struct MetafileFont {
    int16_t height = 12;
    int16_t width = 12;
    int16_t escapement = 0;
    int16_t orientation = 0;
    int16_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charset = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    char face[32] = "Times New Roman";
};

constexpr uint32_t kMetafileObjectFree = 0;
constexpr uint32_t kMetafileObjectPen = 1;
constexpr uint32_t kMetafileObjectBrush = 2;
constexpr uint32_t kMetafileObjectFont = 6;

struct MetafileObject {
    uint32_t kind = kMetafileObjectFree;
    MetafilePen pen;
    MetafileBrush brush;
    MetafileFont font;
};

struct SavedDrawingState {
    int32_t windowOrgX = 0, windowOrgY = 0;
    int32_t windowExtX = 0, windowExtY = 0;
    int32_t currentX = 0, currentY = 0;
    uint8_t viewportFactorsSet = 0;
    double factorX = 0, factorY = 0;
    uint8_t worldTransformSet = 0;
    double eM11 = 0, eM12 = 0, eM21 = 0, eM22 = 0, eDx = 0, eDy = 0;
};

struct WmfHeader {
    IQelStream* stream = nullptr; // referenced
    uint32_t start = 0;           // offset of the standard header
    uint16_t version = 0;
    uint32_t fileSizeWords = 0;
    uint16_t objectCount = 0;
    uint32_t largestRecordWords = 0;
};

struct MetafilePlayerState {
    ICanvas* canvas = nullptr;
    CanvasRect target{};
    uint32_t backColor = 0x00FFFFFF;
    int32_t mapMode = 8;
    int16_t polyFillMode = 1;
    int32_t backMode = 2;
    uint32_t textColor = 0;
    MetafileBrush brush;
    MetafilePen pen;
    MetafileFont font;
    double refScaleX = 1.0, refScaleY = 1.0;
    std::vector<MetafileObject> objects;
    SavedDrawingState saved;
    std::vector<SavedDrawingState> stack;
    WmfHeader* wmf = nullptr;
    std::vector<uint8_t> buffer;
    MetafileObject scratch;
    uint8_t canvasStatePushed = 0;
    uint8_t finished = 0;
};

void MetafileStateInit(MetafilePlayerState* state);
void WmfStateInit(MetafilePlayerState* state);

// Stores the object in the lowest free entry or appends it; the index used (-1 when memory ran out).
int32_t ObjectTableAdd(MetafilePlayerState* state, const MetafileObject& object);
// Copies an entry's pen, brush or font into the current one; an index outside the table or a free
// entry changes nothing.
void ObjectTableSelect(MetafilePlayerState* state, int32_t index);
void ObjectTableDelete(MetafilePlayerState* state, int32_t index);

void WmfMapPoint(const MetafilePlayerState* state, int32_t x, int32_t y, double* xOut, double* yOut);
CanvasPoint WmfMapPointToInt(const MetafilePlayerState* state, int32_t x, int32_t y);
double MapModeUnitScale(const MetafilePlayerState* state);
double MapWidthToDevice(const MetafilePlayerState* state, double width);
double MapHeightToDevice(const MetafilePlayerState* state, double height);
// A double as a 32-bit integer, truncated toward zero; out-of-range values and NaN are clamped.
int32_t ClampToInt(double value);
CanvasColor MetafileColor(uint32_t value);

[[nodiscard]] QelError ApplyDrawingState(MetafilePlayerState* state, ICanvas* canvas);
[[nodiscard]] QelError DrawRectangleShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas);
[[nodiscard]] QelError DrawEllipseShape(MetafilePlayerState* state, const CanvasRect* rect, ICanvas* canvas);
[[nodiscard]] QelError DrawPolygonShape(MetafilePlayerState* state, uint32_t count, const CanvasPoint* points,
                                        ICanvas* canvas);
[[nodiscard]] QelError DrawArcShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                                    const CanvasPoint* start, ICanvas* canvas);
[[nodiscard]] QelError DrawPieShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                                    const CanvasPoint* start, ICanvas* canvas);
[[nodiscard]] QelError DrawChordShape(MetafilePlayerState* state, const CanvasRect* rect, const CanvasPoint* end,
                                      const CanvasPoint* start, ICanvas* canvas);
void ClipTargetToCanvas(MetafilePlayerState* state, CanvasRect* rect, ICanvas* canvas);

// Ends a playback: pops the canvas state, releases the stream and the canvas, frees the tables.
void MetafileClose(MetafilePlayerState* state);
