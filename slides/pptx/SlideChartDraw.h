// Drawing the chart of a slide's chart frame with the spreadsheet's chart engine: the chart part is
// read from its bytes into a chart model on every draw and drawn straight onto the slide's canvas
// inside the frame. Scheme colours go through the slide's colour map and theme (a lookup the slide
// object installs for the duration of a draw), palette colours come from the engine's built-in
// palette, and the date system is the part's own c:date1904.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/EngineHost.h"
#include "workbook/chart/ChartLayer.h"
#include "workbook/engine/charts/ChartStyle.h"

class ICanvas;
class IQelFontManager;
class IQelStream;
struct ChartModel;

namespace vistrel {

struct SlideChart;

// A chart part larger than this is not drawn (its frame stays empty).
constexpr size_t kSlideChartPartLimit = size_t(8) << 20;

// The read state of ChartReadFromMemory: bytes, the next position and the length.
struct ChartMemoryInput {
    const uint8_t* bytes;
    size_t position;
    size_t length;
};
// The tokenizer's read callback over a ChartMemoryInput: copies min(wanted, remaining) bytes and
// advances; always 0.
uint32_t ChartReadFromMemory(void* state, uint32_t wanted, uint8_t* out, uint32_t* count);

// What a chart read and draw needs beside the part: the lookups the layer is given, its zoom, size
// divisor and dots per inch, the target rectangle in device units and the caller's value. The read
// fills date1904 from the part; the date-system lookup answers it.
struct ChartViewRecord {
    Document* document;
    ChartThemeColorLookup themeColor;
    ChartPaletteColorLookup paletteColor;
    ChartDateSystemLookup dateSystem;
    uint32_t zoom;
    int32_t sizeDivisor;
    uint32_t dpi;
    int32_t x, y, width, height;
    IQelFontManager* callerValue; // the layer's font manager
    uint8_t date1904;
};
// A view record with the slideshow's callbacks, zoom 100, size divisor 100 and 72 dots per inch for
// the rectangle; its document is the record itself, so that the date-system lookup finds date1904.
void ChartViewRecordInit(ChartViewRecord* view, int32_t x, int32_t y, int32_t width, int32_t height,
                         IQelFontManager* callerValue);

// The engine context every slide chart shares: the process heap through the three allocation
// callbacks and a free-memory query that answers "plenty".
const EngineHost* SlideChartEngineHost();
void* ChartAllocCallback(void* context, size_t size);
void ChartFreeCallback(void* context, void* block);
void* ChartReallocCallback(void* context, void* block, size_t size);

// Scheme colours of the chart being drawn: the slide object installs its colour map's lookup for the
// duration of one draw (null removes it) and returns the one it replaced. Drawing runs on the
// program's only thread.
const ChartThemeLookup* SlideChartSetSchemeLookup(const ChartThemeLookup* lookup);
// The reader's theme lookup: asks the installed lookup; without one the colour stays as it was and
// the answer is 0. Always 0 otherwise the installed lookup's answer.
QelError ChartThemeColorCallback(void* user, const char* name, ChartColor* out);
// The engine's built-in palette: 0-63 the standard colours, 64 black, 65 white, any other index four
// zero bytes. Always 0.
QelError ChartPaletteColor(const Document* document, uint32_t index, ChartColor* out);
// The part's date system as the view record's read found it.
uint32_t ChartDateSystemCallback(const Document* document);

// Reads a chart part from the callback into model, initialised here with the engine context; the
// view record gets the part's date system. On any failure the model holds nothing (all it took is
// freed) and the error is answered.
[[nodiscard]] QelError ChartReadPart(ChartModel* model, XmlReadCallback read, void* readState,
                                     const EngineHost* engine, ChartViewRecord* view);
// Reads the part and draws it onto the canvas in the view's rectangle. Nothing read stays behind,
// whatever fails.
[[nodiscard]] QelError ChartDrawFromPart(ICanvas* canvas, XmlReadCallback read, void* readState,
                                         const EngineHost* engine, ChartViewRecord* view);

// Reads a chart part's bytes by what the stream really holds (never by a size it declares), up to
// kSlideChartPartLimit, and adds a terminating zero. A larger part answers sheetErrChartDataTooLarge,
// a failing read its error; either leaves out empty.
[[nodiscard]] QelError SlideChartReadPartBytes(IQelStream* stream, std::vector<uint8_t>* out);

}  // namespace vistrel
