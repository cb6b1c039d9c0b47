// The listener map: (channel, listener) registrations sorted by channel, registration order within a
// channel, and the synchronous post. The map borrows its listeners; a listener must be removed before it
// is destroyed.
//
// A listener may add or remove registrations (its own or others') while a post is under way: the post
// visits the listeners registered for its channel when it began that are still registered when their
// turn comes. Removals during a post leave a blank entry that is unlinked when the outermost post ends,
// so no post ever reaches a removed listener.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/PairList.h"

#include <cstdint>

class IListener;
class IMessage;

struct ListenerMap {
    PairList entries;          // key: channel, value: IListener* (0 for a blank entry)
    uint32_t activePosts = 0;  // posts under way on this map
    uint32_t blankEntries = 0; // entries removed during a post, still linked

    ListenerMap() = default;
    ListenerMap(const ListenerMap&) = delete;
    ListenerMap& operator=(const ListenerMap&) = delete;
    ~ListenerMap() { entries.Clear(); }
};

void ListenerMapInit(ListenerMap* map);
// Registers listener for key, after the key's present listeners. The same listener may be registered
// more than once.
[[nodiscard]] QelError ListenerMapAdd(ListenerMap* map, uint32_t key, IListener* listener);
// Removes the first registration of listener for key; generalErrInvalidParameter when there is none.
[[nodiscard]] QelError ListenerMapRemove(ListenerMap* map, uint32_t key, IListener* listener);
bool ListenerMapContainsKey(ListenerMap* map, uint32_t key);
// Hands message to every listener of key in registration order; the first non-zero answer ends the
// post and is returned. A post nobody listens to answers 0. The sender keeps its own reference.
[[nodiscard]] QelError ListenerMapNotify(ListenerMap* map, uint32_t key, IMessage* message);
// Frees every registration (no post may be under way).
void ListenerMapClear(ListenerMap* map);

// Orders entries by key, unsigned: -1, 0 or 1.
int ListenerMapCompareKeys(const PairListPair* a, const PairListPair* b);
// The index after the last entry whose key is not greater than entry's (0 for an empty map). An entry
// that cannot be looked up counts as greater.
uint32_t ListenerMapUpperBound(ListenerMap* map, const PairListPair* entry, PairListComparator comparator);
