// ClickRelay: the toolbar's queue of button clicks. Buttons post their clicks under key 2 while a
// gesture is on; the toolbar empties the queue of stale clicks at each pen up and, once the up event
// has been routed, hands what remains to the program (key 3) or to itself (the collapse button).
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class DMessageQueue;
struct ListenerMap;

struct ClickRelay {
    DMessageQueue* queue = nullptr;
    ListenerMap* listenerMap = nullptr; // borrowed
    int32_t refCount = 1;
    uint32_t key = 0;

    // Creates the queue and registers it under key.
    [[nodiscard]] QelError Attach(uint32_t channel, ListenerMap* map);
    bool HasPending() const;
    [[nodiscard]] QelError DiscardAll();
    // Posts every queued click: identifier -2 under key 1, the others under channel. The relay keeps
    // itself alive meanwhile, so a listener may release the toolbar that owns it.
    [[nodiscard]] QelError Deliver(uint32_t channel);
    void AddRef() { ++refCount; }
    // At the last reference: leaves the map, destroys the queue and frees the relay.
    void Release();
};
