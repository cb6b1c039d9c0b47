// The two entry points of the raster drawing: packed DIBs and PDF image samples.
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/pictures/DBMPGraphicData.h"
#include "platformlib/pictures/DPDFGraphicData.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"

#include <new>

// Draws a picture by wrapping the request's stream in a new decoder and handing that to
// GraphicDrawImage with two orientation words. For a DIB the colour table is read between
// attaching and drawing, from the canvas's fore and back colours. A step-wise draw keeps its state
// in the request, so later calls go on without a new decoder.
QelError DBMPGraphicData::ReadColorTable(ICanvas* canvas)
{
    if (canvas == nullptr) return generalErrInvalidParameter;
    CanvasColor fore{}, back{};
    QelError err = canvas->GetForeColor(&fore);
    if (err == kQelOk) err = canvas->GetBackColor(&back);
    if (err != kQelOk) return err;
    return ReadColorTableWithColors(GraphicPixel{0, fore.red, fore.green, fore.blue},
                                    GraphicPixel{0, back.red, back.green, back.blue});
}

QelError GraphicDrawPackedDib(GraphicDrawRequest* request, ICanvas* canvas)
{
    if (request == nullptr || canvas == nullptr) return generalErrInvalidParameter;
    // A resumed step works from keptState and a stop just frees it, so null decoder and
    // orientation are enough here.
    if (request->stepwise && ((request->stateKept && request->keptState != nullptr) || request->stop))
        return GraphicDrawImage(request, canvas, nullptr, nullptr);
    if (GraphicSniffType(request->stream) != kGraphicKindPackedDib) return generalErrItemNotFound;
    auto* dib = new (std::nothrow) DBMPGraphicData();
    if (dib == nullptr) return graphicsErrMemoryError;
    QelError err = dib->Attach(request->stream, false);
    if (err == kQelOk) err = dib->ReadColorTable(canvas);
    if (err == kQelOk) {
        const uint32_t orientation[2] = {request->option, 0};
        err = GraphicDrawImage(request, canvas, dib, orientation);
    }
    // GraphicDrawImage takes its own reference, so a decoder held in a kept step-wise state
    // outlives this release.
    dib->Release();
    return err;
}

QelError GraphicDrawPdfImage(GraphicDrawRequest* request, ICanvas* canvas)
{
    if (request == nullptr || canvas == nullptr) return generalErrInvalidParameter;
    if (request->stepwise && ((request->stateKept && request->keptState != nullptr) || request->stop))
        return GraphicDrawImage(request, canvas, nullptr, nullptr);
    auto* source = static_cast<PdfImageSource*>(request->stream);
    if (source == nullptr) return generalErrInvalidParameter;
    auto* pdf = new (std::nothrow) DPDFGraphicData();
    if (pdf == nullptr) return graphicsErrMemoryError;
    QelError err = pdf->Attach(source);
    if (err == kQelOk) {
        // A non-zero first word mirrors columns and flips rows; the second flips rows only. So {0,
        // 1} draws bottom-up, left to right, while {1, 1} acts like {1, 0}.
        const uint32_t orientation[2] = {request->option, source->IsBottomUp()};
        err = GraphicDrawImage(request, canvas, pdf, orientation);
    }
    pdf->Release();
    return err;
}
