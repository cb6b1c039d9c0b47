// libFuzzer target for the PICT player and its pixel-map decoder: every input
// is played as a picture on a recording canvas, in one call and step-wise, and
// measured; a bounded amount of work per input.
#include "platformlib/metafile/PictPlayer.h"
#include "platformlib/metafile/tests/RecordingCanvas.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"

#include <cstdlib>

void IQelStream::DeletingDestructor(uint32_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    for (int stepwise = 0; stepwise < 2; ++stepwise) {
        auto* stream = new DPointerStream(data, uint32_t(size));
        RecordingCanvas canvas;
        canvas.bounds = CanvasRect{0, 0, 64, 48};
        CanvasRect target{4, 4, 48, 32};
        GraphicDrawRequest r{};
        r.kind = kGraphicKindPict;
        r.stream = stream;
        r.target = &target;
        r.stepwise = uint8_t(stepwise);
        QelError err = PictDrawPicture(&r, &canvas);
        for (int guard = 0; stepwise && err == kQelOk && r.progress != 100 && guard < 5000; ++guard)
            err = PictDrawPicture(&r, &canvas);
        if (stepwise && r.progress != 100) {
            r.stop = 1;
            (void)PictDrawPicture(&r, &canvas);
        }
        // The canvas is always given back as it was.
        if (canvas.depth != 0 || canvas.refs != 1) abort();
        uint32_t w = 0, h = 0, depth = 0;
        (void)PictGetPictureInfo(stream, &w, &h, &depth);
        stream->Release();
    }
    return 0;
}
