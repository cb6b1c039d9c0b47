// The chart layer: the one chart the sheet view shows at a time. The view gives it its document
// lookups, zoom, canvas factory and font manager; the layer loads the chart into a model, lays it
// out, draws it into an offscreen canvas and copies the visible part into the view's pane, keeping
// the picture between paints so that pans and repaints only copy pixels. The drawing code of the
// other chart files reads the layer's state (scales, rectangles, projector, canvas).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "workbook/engine/charts/ChartColor.h"
#include "workbook/chart/ChartGeometry.h"

class IQelClassFactory;
class IQelFontManager;
struct ChartModel;
struct Document;
struct EngineLocale;

// The document's lookups, with the signatures of the document interface's own.
typedef QelError (*ChartThemeColorLookup)(const Document* document, const char* name, ChartColor* out);
typedef QelError (*ChartPaletteColorLookup)(const Document* document, uint32_t index, ChartColor* out);
typedef uint32_t (*ChartDateSystemLookup)(const Document* document); // 1 for the 1904 date system
struct ChartLayerDocumentLookups {
    Document* document;               // handed to each lookup
    ChartThemeColorLookup themeColor; // kept for the host; the drawing does not ask it
    ChartPaletteColorLookup paletteColor;
    ChartDateSystemLookup dateSystem;
};

constexpr uint32_t kChartLayerDefaultZoom = 100;
constexpr uint32_t kChartLayerDefaultDpi = 72;
constexpr int32_t kChartLayerDefaultSizeDivisor = 67;

struct ChartLayer {
    Document* document;         // set at every draw
    const EngineLocale* locale; // the view's number-formatting locale (borrowed), null until set
    // The loaded chart: the sheet's own model (borrowed) or, with modelOwned, one read from a file
    // that the layer frees. The view's model is referred to rather than copied, so that the layer
    // never holds a stale copy of what a refresh from the cells changes.
    ChartModel* model;
    uint8_t modelOwned;
    CanvasRect plot;          // inside the axes, canvas pixels
    CanvasRect inner;         // the chart less its title and axis titles
    int32_t originX, originY; // the picture's top-left corner relative to the pane
    int32_t chartWidth, chartHeight;
    CanvasRect pane;
    ICanvas* hostCanvas;          // the view's canvas (borrowed)
    CanvasRect offscreenBounds;   // x and y always 0
    ICanvas* canvas;              // drawn into: the offscreen canvas, or the host's without a factory
    IQelFontManager* fontManager; // borrowed; set by the view before each paint
    uint8_t loaded;
    uint32_t zoom;
    uint32_t dpi;                         // for the host; the layout does not use it
    int32_t yOriginOffset, xOriginOffset; // pixel positions of the value and category minimums
    double xScale, yScale;                // pixels per axis unit
    double xMinimum, yMinimum, xMaximum, yMaximum, xMajorUnit, yMajorUnit;
    int32_t depth; // of the 3-D extrusion, pixels
    ChartProjector projector;
    uint8_t dragging;
    int32_t grabX, grabY;
    int32_t lastX, lastY;
    uint8_t moved;
    uint32_t hitSeries, hitPoint;
    uint16_t labelCounter; // after a draw: the category labels drawn
    uint16_t hitCategory;
    int32_t sizeDivisor;
    ChartLayerDocumentLookups lookups;
    int32_t titleFontSize, axisTitleFontSize, labelFontSize, tickLabelFontSize; // points
    IQelClassFactory* factory; // borrowed, or null: draw straight onto the host canvas
    // The offscreen canvas the layer made (one reference, owned), and whether it holds a picture
    // that a whole draw finished: only such a picture is copied again without drawing.
    ICanvas* offscreen;
    uint8_t pictureKept;
    // Where the chart picture is drawn on the canvas (the chart's top-left corner).
    int32_t chartX, chartY;
    // Set for a slide's chart, which has no numbered category list beside it: its category labels show
    // the first series' category names (numbers where it has none) instead of their numbers.
    uint8_t namedCategories;
    // The legend's box beside the chart's other parts, laid out for such a chart; empty without one.
    CanvasRect legend;
};

// Set-up, by the sheet view.
void ChartLayerInit(ChartLayer* layer);
// Stores the zoom percent and clears the grab offsets.
void ChartLayerSetZoom(ChartLayer* layer, uint32_t zoom);
void ChartLayerSetDpi(ChartLayer* layer, uint32_t dpi);
void ChartLayerSetDocumentCallbacks(ChartLayer* layer, const ChartLayerDocumentLookups* lookups);
// The divisor with which the zoomed pane size becomes the chart size (below 1 counts as 1).
void ChartLayerSetSizeDivisor(ChartLayer* layer, int32_t divisor);
void ChartLayerSetCanvasFactory(ChartLayer* layer, IQelClassFactory* factory);
// Frees an owned model and the offscreen canvas; the settings stay.
void ChartLayerFree(ChartLayer* layer);
// Back to nothing loaded and no canvas, so that the next draw loads and draws afresh.
void ChartLayerUnloadChart(ChartLayer* layer);

// Draws chart index (-1: the chart sheet's own chart) of the document's active sheet into the
// pane (left, top, right, bottom) of the host canvas. A failure of the factory, of the load, of
// the refresh from the cells or of the layout is answered and nothing is copied to the host.
[[nodiscard]] QelError ChartLayerDraw(ChartLayer* layer, Document* document, ICanvas* host, int32_t left,
                                      int32_t top, int32_t right, int32_t bottom, int32_t chartIndex);
// Lays out and draws a model read elsewhere (a slide's chart part) straight onto the canvas in the
// rectangle (left, top, right, bottom), with the layer's zoom, size divisor and document lookups, and
// no offscreen picture. The model stays the caller's: the layer refers to it only during the call
// and frees a chart it loaded for the sheet before. An empty rectangle, or a chart of a kind the
// layer has no drawing for, draws nothing and answers 0; otherwise the layout's error or 0.
[[nodiscard]] QelError ChartLayerDrawModel(ChartLayer* layer, ChartModel* model, ICanvas* canvas, int32_t left,
                                           int32_t top, int32_t right, int32_t bottom);
// The canvas point shown at the pane's top-left corner: taps on the pane are this far from the
// picture's own coordinates.
void ChartLayerPictureOffset(const ChartLayer* layer, int32_t* dx, int32_t* dy);
// Keyboard panning by a fifth of the pane: direction 0 up, 1 down, 2 left, 3 right.
void ChartLayerScroll(ChartLayer* layer, uint32_t direction);
