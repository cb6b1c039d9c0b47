// The toolbar's message classes and the two posting helpers every part of the library uses.
#include "appshell/toolbar/ToolbarMessages.h"

#include "appshell/toolbar/IButton.h"
#include "foundation/messaging/ListenerMap.h"

#include <new>

// Gives back the reference SetObject took; a message without a button has nothing to release.
DPoplistMessage::~DPoplistMessage() {
    if (object)
        object->Release();
}

// The new button gains its reference before the old one loses it, so setting the same button again
// cannot destroy it in between. Null just clears the field.
void DPoplistMessage::SetObject(IButton* button) {
    if (button)
        button->AddRef();
    if (object)
        object->Release();
    object = button;
}

DToolTipMessage::~DToolTipMessage() {
    if (object)
        object->Release();
}

// Same order as in DPoplistMessage: AddRef first, then Release.
void DToolTipMessage::SetObject(IButton* button) {
    if (button)
        button->AddRef();
    if (object)
        object->Release();
    object = button;
}

// A null argument leaves that area as it was.
void DToolbarStateChangeMessage::SetAreas(const CanvasRect* newRect, const CanvasRect* previousRect) {
    if (newRect)
        newArea = *newRect;
    if (previousRect)
        previousArea = *previousRect;
}

// Succeeds once the message exists; the result of notifying listeners is ignored, so they cannot
// stop a paint.
QelError ToolbarPostDraw(ListenerMap* map, uint32_t mode, const CanvasRect* rect, bool coversButton) {
    if (!map)
        return generalErrInvalidParameter;
    auto* message = new (std::nothrow) DToolbarDrawMessage();
    if (!message)
        return toolbarErrMemoryError;
    message->type = kToolbarMsgDraw;
    message->SetMode(mode);
    if (rect)
        message->rect = *rect;
    message->coversButton = coversButton ? 1 : 0;
    (void)ListenerMapNotify(map, kToolbarKeyProgram, message);
    message->Release();
    return kQelOk;
}

QelError ToolbarPostNotice(ListenerMap* map, uint32_t key, uint32_t type) {
    if (!map)
        return generalErrInvalidParameter;
    auto* message = new (std::nothrow) DMessage(type);
    if (!message)
        return toolbarErrMemoryError;
    // Unlike ToolbarPostDraw, the notification's result goes back to the caller, after the message
    // is released.
    const QelError e = ListenerMapNotify(map, key, message);
    message->Release();
    return e;
}
