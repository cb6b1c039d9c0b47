// The chart layer of the sheet view: set-up, the kept picture, drawing into the pane and keyboard
// panning.
#include "workbook/chart/ChartLayer.h"

#include <cstring>

#include "platformlib/factory/IQelClassFactory.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartDraw.h"
#include "workbook/chart/ChartHitTest.h"
#include "workbook/chart/ChartLayout.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/chart/ChartPlacement.h"
#include "workbook/base/MemPool.h"
#include "workbook/document/DocumentCharts.h"
#include "workbook/document/DocumentServices.h"

namespace {

void LayerReleaseModel(ChartLayer* layer) {
    if (layer->loaded && layer->modelOwned && layer->model) {
        ChartFree(layer->model);
        EngineFree(layer->model);
    }
    layer->model = nullptr;
    layer->loaded = 0;
    layer->modelOwned = 0;
}

void LayerReleaseCanvas(ChartLayer* layer) {
    if (layer->offscreen) {
        if (layer->canvas == layer->offscreen)
            layer->canvas = nullptr;
        if (layer->projector.canvas == layer->offscreen)
            layer->projector.canvas = nullptr;
        layer->offscreen->Release();
        layer->offscreen = nullptr;
    }
    layer->pictureKept = 0;
}

void LayerFillWhite(ChartLayer* layer) {
    ICanvas* canvas = layer->canvas;
    const uint16_t solid = kCanvasFillSolid, pattern = 0;
    (void)canvas->SetFillStyle(&solid, &pattern);
    const CanvasColor white{0, 255, 255, 255};
    (void)canvas->SetForeColor(&white);
    // The whole offscreen picture, so that nothing of an earlier chart shows around a small one.
    const CanvasRect area = layer->offscreen ? layer->offscreenBounds : layer->pane;
    (void)canvas->FillRect(&area, 0);
}

// The steps after a load that the sheet's chart and a model read elsewhere share: the layout and
// the drawing of the layer's model onto its canvas. The sheet's picture starts white; a model drawn
// straight onto someone else's canvas (a slide) leaves what lies under its chart area.
QelError LayerLayOutAndDraw(ChartLayer* layer, bool fillWhite) {
    ChartModel* model = layer->model;
    // The values may have changed since the kinds were cached (the sheet keeps its model between
    // loads): each load works them out afresh.
    for (uint32_t i = 0; i < model->axes.count; ++i)
        static_cast<ChartAxis*>(ChunkArrayAt(&model->axes, i))->valueKind = 0;
    if (QelError e = ChartLayerLayout(layer); e != kQelOk)
        return e;
    if (fillWhite)
        LayerFillWhite(layer);
    ChartLayerDrawChart(layer);
    return kQelOk;
}

// Loads, refreshes, lays out and draws the chart into the layer's canvas.
QelError LayerLoadAndDraw(ChartLayer* layer, Document* document, int32_t chartIndex) {
    LayerReleaseModel(layer);
    ChartModel* model = nullptr;
    uint32_t fromFile = 0;
    QelError e = SheetLoadChart(DocumentGetActiveSheet(document), &model, &fromFile, chartIndex);
    if (e != kQelOk)
        return e;
    if (!model)
        return generalErrUnknownError;
    layer->model = model;
    layer->modelOwned = fromFile ? 1 : 0;
    layer->loaded = 1;
    if ((e = ChartRefreshFromCells(document, model)) != kQelOk)
        return e;
    return LayerLayOutAndDraw(layer, true);
}

} // namespace

void ChartLayerInit(ChartLayer* layer) {
    std::memset(static_cast<void*>(layer), 0, sizeof(*layer));
    layer->xScale = 1.0;
    layer->yScale = 1.0;
    layer->zoom = kChartLayerDefaultZoom;
    layer->dpi = kChartLayerDefaultDpi;
    ChartProjectorSetBarView(&layer->projector, 0);
    layer->sizeDivisor = kChartLayerDefaultSizeDivisor;
}

void ChartLayerSetZoom(ChartLayer* layer, uint32_t zoom) {
    layer->zoom = zoom;
    layer->grabX = 0;
    layer->grabY = 0;
}

void ChartLayerSetDpi(ChartLayer* layer, uint32_t dpi) {
    layer->dpi = dpi;
}

void ChartLayerSetDocumentCallbacks(ChartLayer* layer, const ChartLayerDocumentLookups* lookups) {
    layer->lookups = lookups ? *lookups : ChartLayerDocumentLookups{};
}

void ChartLayerSetSizeDivisor(ChartLayer* layer, int32_t divisor) {
    layer->sizeDivisor = divisor;
}

void ChartLayerSetCanvasFactory(ChartLayer* layer, IQelClassFactory* factory) {
    layer->factory = factory;
}

void ChartLayerFree(ChartLayer* layer) {
    LayerReleaseModel(layer);
    LayerReleaseCanvas(layer);
    layer->offscreenBounds = CanvasRect{};
}

void ChartLayerUnloadChart(ChartLayer* layer) {
    LayerReleaseModel(layer);
    layer->grabX = 0;
    layer->grabY = 0;
    LayerReleaseCanvas(layer);
    layer->offscreenBounds = CanvasRect{};
}

void ChartLayerPictureOffset(const ChartLayer* layer, int32_t* dx, int32_t* dy) {
    if (layer->offscreen && layer->canvas == layer->offscreen) {
        *dx = layer->originX < 0 ? -layer->originX : 0;
        *dy = layer->originY < 0 ? -layer->originY : 0;
    } else {
        *dx = 0;
        *dy = 0;
    }
}

QelError ChartLayerDraw(ChartLayer* layer, Document* document, ICanvas* host, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, int32_t chartIndex) {
    if (!host)
        return generalErrInvalidParameter;
    ChartLayerPlace(layer, left, top, right, bottom);
    layer->document = document;
    // An empty pane shows nothing; the platform canvas makes no bitmap without pixels, so none is
    // asked for.
    if (layer->pane.width == 0 || layer->pane.height == 0)
        return kQelOk;
    bool reuse = false;
    if (layer->factory) {
        if (layer->offscreen && layer->pictureKept && layer->offscreenBounds.width == layer->chartWidth &&
            layer->offscreenBounds.height == layer->chartHeight) {
            reuse = true;
            layer->hostCanvas = host;
        } else {
            const int32_t width =
                layer->chartWidth > layer->pane.width ? layer->chartWidth : layer->pane.width;
            const int32_t height =
                layer->chartHeight > layer->pane.height ? layer->chartHeight : layer->pane.height;
            LayerReleaseCanvas(layer);
            layer->offscreenBounds = CanvasRect{};
            const CanvasRect bounds{0, 0, width, height};
            ICanvas* made = nullptr;
            QelError e = layer->factory->CreateCanvasWithFonts(&made, kQelCanvasOffscreen, &bounds);
            if (e == kQelOk && made)
                e = made->SetGlyphCacheEnabled(0);
            if (e != kQelOk || !made) {
                // The factory hands its canvas out even when it failed to set it up.
                if (made)
                    made->Release();
                return e != kQelOk ? e : generalErrMemoryError;
            }
            layer->offscreen = made;
            layer->offscreenBounds = bounds;
            layer->canvas = made;
            layer->hostCanvas = host;
            layer->projector.canvas = made;
        }
    } else {
        layer->pictureKept = 0;
        layer->canvas = host;
        layer->hostCanvas = host;
        layer->projector.canvas = host;
    }
    if (!reuse) {
        // A panned picture larger than the pane is drawn whole from the canvas' corner and shown
        // from an offset; a smaller one is drawn where it is centred in the pane.
        const bool offscreen = layer->canvas == layer->offscreen;
        layer->chartX = offscreen && layer->originX < 0 ? 0 : layer->originX;
        layer->chartY = offscreen && layer->originY < 0 ? 0 : layer->originY;
        layer->pictureKept = 0;
        if (QelError e = LayerLoadAndDraw(layer, document, chartIndex); e != kQelOk)
            return e;
        layer->pictureKept = layer->offscreen ? 1 : 0;
    }
    if (!layer->factory)
        return kQelOk;
    int32_t sx = 0, sy = 0;
    ChartLayerPictureOffset(layer, &sx, &sy);
    const CanvasRect source{sx, sy, layer->pane.width, layer->pane.height};
    const CanvasPoint destination{0, 0};
    return host->CopyFromCanvas(layer->offscreen, &source, &destination);
}

void ChartLayerScroll(ChartLayer* layer, uint32_t direction) {
    if (!layer->loaded)
        return;
    int32_t dx = 0, dy = 0;
    switch (direction) {
    case 0:
        dy = layer->pane.height / 5;
        break;
    case 1:
        dy = layer->pane.height / -5;
        break;
    case 2:
        dx = layer->pane.width / 5;
        break;
    case 3:
        dx = layer->pane.width / -5;
        break;
    default:
        return;
    }
    (void)ChartLayerPenDown(layer, 0, 0);
    (void)ChartLayerPenMove(layer, dx, dy);
    uint32_t kind = 0;
    uint8_t hit = 0;
    ChartLayerHitTest(layer, dx, dy, &kind, &hit);
}

QelError ChartLayerDrawModel(ChartLayer* layer, ChartModel* model, ICanvas* canvas, int32_t left, int32_t top,
                             int32_t right, int32_t bottom) {
    if (!layer || !model || !canvas)
        return generalErrInvalidParameter;
    if (left >= right || top >= bottom)
        return kQelOk;
    // Only the kinds the layer has drawing for: a chart of any other kind (radar, surface ...) would
    // show an empty plot area that looks like a chart without data.
    if (model->type > kChartArea)
        return kQelOk;
    // A chart the layer loaded for the sheet before is its own to free; this model stays the caller's.
    LayerReleaseModel(layer);
    layer->document = layer->lookups.document;
    layer->pictureKept = 0;
    layer->canvas = canvas;
    layer->hostCanvas = canvas;
    layer->projector.canvas = canvas;
    layer->model = model;
    layer->modelOwned = 0;
    layer->loaded = 1;
    layer->grabX = layer->grabY = 0;
    layer->lastX = layer->lastY = 0;
    ChartLayerPlace(layer, left, top, right, bottom);
    layer->chartX = layer->originX;
    layer->chartY = layer->originY;
    const QelError e = LayerLayOutAndDraw(layer, false);
    // The model goes back to its owner: nothing of the layer may point into it after the call.
    layer->model = nullptr;
    layer->loaded = 0;
    layer->canvas = nullptr;
    layer->hostCanvas = nullptr;
    layer->projector.canvas = nullptr;
    return e;
}
