// ClickRelay: see ClickRelay.h.
#include "appshell/toolbar/ClickRelay.h"

#include "appshell/toolbar/ToolbarMessages.h"
#include "foundation/messaging/DMessageQueue.h"
#include "foundation/messaging/ListenerMap.h"

#include <new>

QelError ClickRelay::Attach(uint32_t channel, ListenerMap* map) {
    if (!map)
        return generalErrInvalidParameter;
    if (!queue) {
        queue = new (std::nothrow) DMessageQueue();
        if (!queue)
            return generalErrMemoryError;
    }
    if (QelError e = ListenerMapAdd(map, channel, queue))
        return e;
    // Stored only after the map has accepted the queue, so Release unregisters nothing that was
    // never added. If adding fails, the queue stays for the next Attach or for Release to delete.
    listenerMap = map;
    key = channel;
    return kQelOk;
}

bool ClickRelay::HasPending() const {
    return queue && !queue->IsEmpty();
}

QelError ClickRelay::DiscardAll() {
    while (HasPending()) {
        IMessage* message = nullptr;
        if (QelError e = queue->PopMessage(nullptr, &message))
            return e;
        if (!message)
            return generalErrInvalidParameter;
        message->Release();
    }
    return kQelOk;
}

QelError ClickRelay::Deliver(uint32_t channel) {
    if (!listenerMap || !queue || channel == 0)
        return generalErrInvalidParameter;
    AddRef();
    QelError e = kQelOk;
    // The first error ends the loop and leaves the later clicks queued. Messages of another type
    // are taken out and released without being passed on.
    while (!e && HasPending()) {
        IMessage* message = nullptr;
        e = queue->PopMessage(nullptr, &message);
        if (e)
            break;
        if (!message) {
            e = generalErrInvalidParameter;
            break;
        }
        if (message->GetType() == kToolbarMsgButtonClick) {
            auto* click = dynamic_cast<DToolbarButtonClick*>(message);
            const bool collapse = click && click->identifier == kToolbarCollapseButtonId;
            e = ListenerMapNotify(listenerMap, collapse ? kToolbarKeyOwn : channel, message);
        }
        message->Release();
    }
    // This may free the relay, so the result sits in a local and no member is read afterwards.
    Release();
    return e;
}

void ClickRelay::Release() {
    if (--refCount > 0)
        return;
    if (queue) {
        // The queue leaves the map before it is deleted, or the map would keep a pointer to freed
        // memory.
        if (listenerMap)
            (void)ListenerMapRemove(listenerMap, key, queue);
        delete queue;
    }
    delete this;
}
