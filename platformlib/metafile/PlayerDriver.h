// The playback driver every picture player shares: the whole picture in one
// call, or one record per call of a step-wise request whose state lives in
// the request between calls; the state is closed when the picture ends,
// fails or is stopped.
#pragma once

#include "foundation/io/IQelStream.h"
#include "platformlib/pictures/GraphicDraw.h"

#include <new>

struct CanvasRect;
class ICanvas;

// What distinguishes one player's state and steps.
template <class State>
struct PlayerSteps {
    void (*init)(State* state);
    QelError (*open)(State* state, IQelStream* stream, const CanvasRect* target, ICanvas* canvas);
    QelError (*play)(State* state, uint32_t* progress, uint8_t playAll);
    void (*close)(State* state);
};

template <class State>
[[nodiscard]] QelError PlayerDrawPicture(GraphicDrawRequest* request, ICanvas* canvas, const PlayerSteps<State>& steps)
{
    if (request == nullptr || canvas == nullptr || request->stream == nullptr) return generalErrInvalidParameter;
    State* state = (request->stepwise && request->stateKept) ? static_cast<State*>(request->keptState) : nullptr;
    QelError err = kQelOk;
    auto finish = [&](QelError result) {
        request->progress = 100;
        if (state != nullptr) {
            steps.close(state);
            delete state;
        }
        request->keptState = nullptr;
        request->stateKept = 0;
        return result;
    };
    if (request->stepwise) {
        if (request->stop) return finish(kQelOk);
        if (state != nullptr &&
            (err = request->stream->Seek(int32_t(request->savedPosition), kStreamSeekStart)) != kQelOk)
            return finish(err);
    }
    if (state == nullptr) {
        state = new (std::nothrow) State();
        if (state == nullptr) return finish(graphicsErrMemoryError);
        steps.init(state);
        if (request->stepwise) {
            request->stateKept = 1;
            request->keptState = state;
        }
        if ((err = steps.open(state, request->stream, request->target, canvas)) != kQelOk) return finish(err);
    }
    if ((err = steps.play(state, &request->progress, !request->stepwise)) != kQelOk) return finish(err);
    if (request->stepwise) {
        uint32_t position = 0;
        if ((err = request->stream->Tell(&position)) != kQelOk) return finish(err);
        request->savedPosition = position;
    }
    if (request->progress != 100) return kQelOk;
    return finish(kQelOk);
}
