// The references a view shares with its blocks, the view manager and the document controller: the platform
// extender, the model, the render engine, the caret, the main view's callback list and the view's caret
// state. One per view; the blocks only read it.
#pragma once

#include <cstdint>

class DCursor;
struct CallbackList;

namespace vistrel {

class IPlatformExtender;
class IModel;
class DRenderEngine;

// What vertical caret moves and pen selection keep between calls, shared by the blocks of a view.
struct CaretState {
    int32_t desiredX = 0x7fff7fff; // content x that vertical moves keep; 0x7fff7fff when none
    uint8_t atLineEnd = 0;         // a caret at a line's end shows at that line's end, not the next's start
    uint32_t selectionUnit = 0;    // 0 character, 1 word, 2 whole block
};

struct ViewContext {
    IPlatformExtender* platformExtender = nullptr;
    IModel* model = nullptr;
    DRenderEngine* renderEngine = nullptr;
    DCursor* caret = nullptr;
    CallbackList* callbackList = nullptr; // the blocks never consult it
    CaretState* caretState = nullptr;
};

// True when context is given, has a platform extender, and that extender hands out a listener map and a
// canvas manager: what a block needs before it may be set up.
bool ViewContextIsReady(const ViewContext* context);

}  // namespace vistrel
