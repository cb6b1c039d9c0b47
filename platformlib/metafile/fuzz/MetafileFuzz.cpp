// libFuzzer target for the metafile players, built once per player
// (METAFILE_FUZZ_PLAYER 0 WMF, 1 EMF, 2 PICT): every input is played on a
// recording canvas in one call and step-wise, then measured; a bounded amount
// of work per input, and the canvas must be given back as it was.
#include "platformlib/metafile/EmfPlayer.h"
#include "platformlib/metafile/PictPlayer.h"
#include "platformlib/metafile/WmfPlayer.h"
#include "platformlib/metafile/tests/RecordingCanvas.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "platformlib/streams/DPointerStream.h"

#include <cstdlib>

void IQelStream::DeletingDestructor(uint32_t) {}

#if METAFILE_FUZZ_PLAYER == 2
constexpr uint32_t kKind = kGraphicKindPict;
#define DRAW PictDrawPicture
#define INFO PictGetPictureInfo
#elif METAFILE_FUZZ_PLAYER == 1
constexpr uint32_t kKind = kGraphicKindEmf;
#define DRAW EmfDrawPicture
#define INFO EmfGetPictureInfo
#else
constexpr uint32_t kKind = kGraphicKindWmf;
#define DRAW WmfDrawPicture
#define INFO WmfGetPictureInfo
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) return 0;
    for (int stepwise = 0; stepwise < 2; ++stepwise) {
        auto* stream = new DPointerStream(data, uint32_t(size));
        RecordingCanvas canvas;
        canvas.bounds = CanvasRect{0, 0, 64, 48};
        CanvasRect target{4, 4, 48, 32};
        GraphicDrawRequest r{};
        r.kind = kKind;
        r.stream = stream;
        r.target = &target;
        r.stepwise = uint8_t(stepwise);
        QelError err = DRAW(&r, &canvas);
        for (int guard = 0; stepwise && err == kQelOk && r.progress != 100 && guard < 5000; ++guard)
            err = DRAW(&r, &canvas);
        if (stepwise && r.progress != 100) {
            r.stop = 1;
            (void)DRAW(&r, &canvas);
        }
        if (r.progress != 100 || r.keptState != nullptr || canvas.depth != 0 || canvas.refs != 1) abort();
        uint32_t w = 0, h = 0, depth = 0;
        (void)INFO(stream, &w, &h, &depth);
        stream->Release();
    }
    return 0;
}
