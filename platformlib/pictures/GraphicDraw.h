// The picture draw request and the raster drawing: pictures that a decoder
// delivers row by row are cropped, scaled or tiled into a rectangle of an
// offscreen canvas, keyed and blended, in one call or one target row per call.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class ICanvas;
class IGraphicData;
class IQelStream;
struct CanvasRect;
struct CanvasColor;

// Layout values of a draw request.
constexpr uint32_t kGraphicLayoutStretch = 0;
constexpr uint32_t kGraphicLayoutTile = 1;

struct GraphicDrawRequest {
    uint32_t kind;            // 0 asks for sniffing; the sniffed kind is written back
    IQelStream* stream;       // lent
    CanvasRect* target;       // canvas units
    CanvasRect* source;       // picture pixels, or null for the whole picture
    CanvasColor* transparent; // or null
    uint32_t layout;          // 1 tiles; the raster drawing scales for any other value
    uint8_t option;           // rows right-to-left and bottom-up (as the DIB decoder delivers them)
    uint8_t stepwise;         // one target row per call
    uint8_t stop;             // ends a step-wise drawing
    uint8_t stateKept;
    uint32_t progress;        // percent, 100 when finished
    uint32_t rowsDone;
    uint32_t savedPosition;   // the stream position between step-wise calls
    void* keptState;          // the drawing state between step-wise calls (owned by the drawing)
};

// Draws the decoder's rows; orientation holds two flags (null: nothing is drawn): the first places
// each row right-to-left, either places the rows bottom-up. Progress is kept in the request.
[[nodiscard]] QelError GraphicDrawImage(GraphicDrawRequest* request, ICanvas* canvas, IGraphicData* decoder,
                                        const uint32_t* orientation);
// A packed device-independent bitmap (picture kind 2).
[[nodiscard]] QelError GraphicDrawPackedDib(GraphicDrawRequest* request, ICanvas* canvas);
// PDF image samples (picture kind 8): the request's stream is a PdfImageSource.
[[nodiscard]] QelError GraphicDrawPdfImage(GraphicDrawRequest* request, ICanvas* canvas);
