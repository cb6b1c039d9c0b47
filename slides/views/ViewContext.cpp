// The view context's readiness check.
#include "slides/views/ViewContext.h"

#include "slides/model/IPlatformExtender.h"

namespace vistrel {

bool ViewContextIsReady(const ViewContext* context) {
    return context && context->platformExtender && context->platformExtender->GetListenerMap() &&
           context->platformExtender->GetCanvasManager();
}

}  // namespace vistrel
