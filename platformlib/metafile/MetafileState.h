// The state the metafile players share: an emulated device context (pens,
// brushes, fonts, mapping, saved states) and the routines that turn it into
// canvas settings and shapes.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/pictures/GraphicWork.h"

#include <cstdint>
#include <vector>

class IQelStream;
class VString;
struct GraphicDrawRequest;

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
    // A face given in UTF-16 (EMF fonts) is kept whole here and used instead of face.
    uint8_t wideFace = 0;
    WCHAR faceWide[32] = {};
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
    // An EMF's own page: its window in logical units and its viewport in reference-device pixels. The
    // defaults map logical units one to one onto the device's pixels.
    int32_t pageWindowOrgX = 0, pageWindowOrgY = 0, pageWindowExtX = 1, pageWindowExtY = 1;
    int32_t viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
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

struct EmfHeader {
    IQelStream* stream = nullptr; // referenced
    int32_t frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0; // hundredths of a millimetre
    int32_t boundsX = 0, boundsY = 0, boundsWidth = 0, boundsHeight = 0;
    uint32_t recordCount = 0;
    double refScaleX = 1.0, refScaleY = 1.0; // hundredths of a millimetre per reference-device pixel
    uint16_t version = 0;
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
    EmfHeader* emf = nullptr;
    std::vector<uint8_t> buffer;
    MetafileObject scratch;
    GraphicWork work; // what the picture has cost so far, and its budget
    uint8_t canvasStatePushed = 0;
    uint8_t finished = 0;
};

void MetafileStateInit(MetafilePlayerState* state);
void WmfStateInit(MetafilePlayerState* state);
void EmfStateInit(MetafilePlayerState* state);

// Stores the object in the lowest free entry or appends it; the index used (-1 when memory ran out).
int32_t ObjectTableAdd(MetafilePlayerState* state, const MetafileObject& object);
// Copies an entry's pen, brush or font into the current one; an index outside the table or a free
// entry changes nothing.
void ObjectTableSelect(MetafilePlayerState* state, int32_t index);
void ObjectTableDelete(MetafilePlayerState* state, int32_t index);
// Stores the object in the entry of the given index, growing the table up to it; false when the index
// lies past what a file can name (65535) or memory ran out.
bool ObjectTableStore(MetafilePlayerState* state, uint32_t index, const MetafileObject& object);

void WmfMapPoint(const MetafilePlayerState* state, int32_t x, int32_t y, double* xOut, double* yOut);
CanvasPoint WmfMapPointToInt(const MetafilePlayerState* state, int32_t x, int32_t y);
// Logical EMF coordinates (full 32-bit) through the world transform, the picture's page (mapping mode,
// window and viewport) onto reference-device pixels, the reference-device scale onto hundredths of a
// millimetre and the frame onto the target.
void EmfMapPoint(const MetafilePlayerState* state, int32_t x, int32_t y, double* xOut, double* yOut);
CanvasPoint EmfMapPointToInt(const MetafilePlayerState* state, int32_t x, int32_t y);
// Mode 1 sets the identity, 2 puts the given transform before the current one, 3 after it; any other
// mode changes nothing. given holds eM11, eM12, eM21, eM22, eDx, eDy (unused for mode 1).
void CombineWorldTransform(MetafilePlayerState* state, const double* given, uint32_t mode);
double MapModeUnitScale(const MetafilePlayerState* state);
// Reference-device pixels per logical unit of an EMF's page in x and y (negative where an axis is
// flipped): the mapping mode's fixed unit, or the viewport extent over the window extent.
void EmfPageScale(const MetafilePlayerState* state, double* xOut, double* yOut);
double MapWidthToDevice(const MetafilePlayerState* state, double width);
double MapHeightToDevice(const MetafilePlayerState* state, double height);
// A double as a 32-bit integer, truncated toward zero; out-of-range values and NaN are clamped.
int32_t ClampToInt(double value);
CanvasColor MetafileColor(uint32_t value);

// Text bytes in the current font's character set (2 keeps the byte values; 128, 134, 136 through code
// pages 932, 936, 950; all others 1252) as a UTF-16 string.
[[nodiscard]] QelError MetafileDecodeText(const MetafilePlayerState* state, const uint8_t* bytes, uint32_t count,
                                          VString* out);
// Applies the drawing state and draws the text in the text colour at the point.
[[nodiscard]] QelError MetafileDrawText(MetafilePlayerState* state, VString* text, CanvasPoint point);
// The raster drawing writes device pixels, while shapes go through the canvas's scale: a bitmap's
// rectangle is scaled the same way so that it stays where the picture puts it.
[[nodiscard]] QelError MetafileToDevicePixels(ICanvas* canvas, CanvasRect* rect);
// A packed DIB of a record drawn into dest (picture units, scaled like the shapes); a bitmap that cannot
// be drawn is left out silently.
void MetafileDrawDib(MetafilePlayerState* state, const uint8_t* dib, uint32_t length, CanvasRect dest);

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

// The device pixels of the target that lie on the canvas: what a picture's budget is scaled by.
uint64_t MetafileVisibleTargetPixels(const CanvasRect& target, ICanvas* canvas);
// Counts a shape handed to the canvas: its points, and the pixels of its box that lie in the target.
void MetafileChargeShape(const CanvasRect& target, uint32_t points, const CanvasPoint* pointList,
                         const CanvasRect* box);

// Ends a playback: pops the canvas state, releases the stream and the canvas, frees the tables.
void MetafileClose(MetafilePlayerState* state);

// The start of both players' opens: the target copied, the canvas (if any) referenced.
[[nodiscard]] QelError MetafileBeginOpen(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target,
                                         ICanvas* canvas);
// The record buffer sized to `wanted` bytes but never beyond the stream's size (it grows for larger
// records), then, with a canvas, MetafileOpenCanvas.
[[nodiscard]] QelError MetafileFinishOpen(MetafilePlayerState* state, IQelStream* stream, uint64_t wanted,
                                          ICanvas* canvas);
// The end of both players' opens: PushState (remembered for the close), text aligned to the top, drawing
// clipped to the target.
[[nodiscard]] QelError MetafileOpenCanvas(MetafilePlayerState* state, ICanvas* canvas);
// The record loop of both players: step reads and plays the next record and answers
// generalErrItemNotFound at the picture's end. One record per call unless playAll.
[[nodiscard]] QelError MetafileRunRecords(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll,
                                          QelError (*step)(MetafilePlayerState* state));

// What distinguishes the players for the playback driver.
struct MetafilePlayerOps {
    void (*init)(MetafilePlayerState* state);
    QelError (*open)(MetafilePlayerState* state, IQelStream* stream, const CanvasRect* target, ICanvas* canvas);
    QelError (*play)(MetafilePlayerState* state, uint32_t* progress, uint8_t playAll);
};
// The playback driver: the whole picture in one call, or one record per call of a step-wise request
// (the state then lives in the request between calls).
[[nodiscard]] QelError MetafileDrawPicture(GraphicDrawRequest* request, ICanvas* canvas,
                                           const MetafilePlayerOps& ops);
// A size query: the picture opened without a canvas; size gives the width and height from the opened
// state; the depth is 8.
[[nodiscard]] QelError MetafileGetPictureInfo(IQelStream* stream, const MetafilePlayerOps& ops,
                                              void (*size)(const MetafilePlayerState* state, uint32_t* width,
                                                           uint32_t* height),
                                              uint32_t* widthOut, uint32_t* heightOut, uint32_t* depthOut);
