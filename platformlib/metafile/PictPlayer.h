// The QuickDraw picture (PICT) player: interprets the picture's opcodes one
// after the other and draws lines, shapes, text and pixel maps on a canvas,
// mapped from the picture frame onto the target rectangle.
#pragma once

#include "foundation/text/VString.h"
#include "platformlib/metafile/PictReader.h"
#include "platformlib/pictures/GraphicWork.h"

#include <cstdint>

class ICanvas;
struct GraphicDrawRequest;

struct PictPlayerState {
    ICanvas* canvas = nullptr; // referenced; null for the size query
    int16_t headerVersion = 0;
    PictReader* reader = nullptr; // owned
    CanvasRect target{};
    CanvasRect frame{};
    int32_t originX = 0, originY = 0; // picture units
    CanvasPoint pen{};                // the shapes and locations below are in target pixels
    CanvasRect rect{}, roundRect{}, oval{};
    CanvasPoint* polygon = nullptr; // owned
    uint16_t polygonCount = 0;
    CanvasRect arcRect{};
    int16_t arcStart = 0, arcAngle = 0;
    CanvasPoint text{};
    int16_t penLineStyle = 1;
    uint32_t penWidth = 4, penHeight = 4;
    uint16_t fontSize = 12;
    uint8_t bold = 0, italic = 0;
    VString face;
    uint32_t familyClass = 2;
    int16_t penFillStyle = 1;
    uint16_t penPattern = 0;
    int16_t fillStyle = 1;
    uint16_t fillPattern = 0;
    CanvasColor foreground{};
    CanvasColor background{};
    GraphicWork work; // what the picture has cost so far, and its budget
    uint8_t canvasStatePushed = 0;
    uint8_t finished = 0;
};

void PictStateInit(PictPlayerState* state);
// Reads the header; with a canvas, saves its state, sets up pen, text alignment and the clip to the target.
[[nodiscard]] QelError PictOpen(PictPlayerState* state, IQelStream* stream, const CanvasRect* target,
                                ICanvas* canvas);
// Plays one opcode, or all up to the end when playAll is set; progress 100 once the picture ended.
[[nodiscard]] QelError PictPlayOpcodes(PictPlayerState* state, uint32_t* progress, uint8_t playAll);
void PictClose(PictPlayerState* state);

[[nodiscard]] QelError PictGetPictureInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                          uint32_t* depthOut);
[[nodiscard]] QelError PictDrawPicture(GraphicDrawRequest* request, ICanvas* canvas);

// Picture units to target pixels.
CanvasPoint PictMapPoint(const PictPlayerState* state, int32_t x, int32_t y);
double PictMapWidth(const PictPlayerState* state, double width);
double PictMapHeight(const PictPlayerState* state, double height);

// The canvas line style and fill of a pattern (8 bytes).
void PictClassifyPenPattern(const uint8_t pattern[8], int16_t* lineStyleOut, int16_t* fillStyleOut,
                            uint16_t* patternOut);
void PictClassifyFillPattern(const uint8_t pattern[8], int16_t* fillStyleOut, uint16_t* patternOut);
// The start and end points of an arc of the rectangle (angles in degrees, clockwise from 12 o'clock).
void PictArcEndPoints(const CanvasRect* rect, int32_t startAngle, int32_t arcAngle, CanvasPoint* startOut,
                      CanvasPoint* endOut);
