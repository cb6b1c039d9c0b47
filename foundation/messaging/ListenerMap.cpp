// The listener map and its post. See ListenerMap.h for what a listener may change during a post.
#include "foundation/messaging/ListenerMap.h"

#include "foundation/messaging/DMessage.h"

#include <cstddef>
#include <new>

namespace {

inline IListener* ListenerOf(const PairListNode* node) {
    return reinterpret_cast<IListener*>(node->value);
}

// Index of the key's first entry; false when the key has none.
bool FindFirstOfKey(ListenerMap* map, uint32_t key, uint32_t* indexOut) {
    // The comparator looks at keys alone, so the value 0 is just a filler.
    PairListPair searched{key, 0};
    return map->entries.BinarySearch(&ListenerMapCompareKeys, &searched, indexOut);
}

// Unlinks the entries blanked by removals during posts, once no post is under way.
void SweepBlankEntries(ListenerMap* map) {
    uint32_t i = 0;
    // Stops as soon as the last counted blank is gone. After a removal i stays put, because the
    // next entry has moved into its place: with A, blank, blank, B, both removals happen at index
    // 1 and B is never looked at.
    while (map->blankEntries > 0 && i < map->entries.count) {
        PairListPair pair;
        if (map->entries.GetPair(i, &pair) != kQelOk)
            break;
        if (pair.value == 0 && map->entries.RemoveAt(i) == kQelOk) {
            map->blankEntries--;
            continue;
        }
        i++;
    }
    map->blankEntries = 0;
}

} // namespace

void ListenerMapInit(ListenerMap* map) {
    map->entries = PairList{};
    map->activePosts = 0;
    map->blankEntries = 0;
}

int ListenerMapCompareKeys(const PairListPair* a, const PairListPair* b) {
    uint32_t ka = uint32_t(a->key);
    uint32_t kb = uint32_t(b->key);
    // Compared rather than subtracted, since a difference of unsigned keys such as 0 and
    // 0xffffffff would give the wrong sign as an int.
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

uint32_t ListenerMapUpperBound(ListenerMap* map, const PairListPair* entry, PairListComparator comparator) {
    if (map->entries.count == 0)
        return 0;
    // Signed and wider than the index, because high drops to -1 when the entry belongs before the
    // first one.
    int64_t low = 0;
    int64_t high = int64_t(map->entries.count) - 1;
    int64_t middle = 0;
    bool notLess = false;
    while (low <= high) {
        middle = (low + high) / 2;
        PairListPair at;
        // An equal key counts as not less, which drives the search past all its duplicates. For
        // key 3 in 1, 3, 3, 5 the probes are 1, 2 and 3; the last one finds 5, so the result is 3,
        // right behind the second 3.
        notLess = map->entries.GetPair(uint32_t(middle), &at) == kQelOk && comparator(entry, &at) >= 0;
        if (notLess)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return uint32_t(notLess ? middle + 1 : middle);
}

QelError ListenerMapAdd(ListenerMap* map, uint32_t key, IListener* listener) {
    if (!map || !listener)
        return generalErrInvalidParameter;
    PairListPair entry{key, reinterpret_cast<uintptr_t>(listener)};
    uint32_t index = ListenerMapUpperBound(map, &entry, &ListenerMapCompareKeys);
    // Inserting at the upper bound keeps the keys sorted for the binary search and puts the
    // newcomer last in its channel. A post already under way does not visit it, having collected
    // its nodes before.
    return map->entries.InsertAt(index, key, entry.value);
}

QelError ListenerMapRemove(ListenerMap* map, uint32_t key, IListener* listener) {
    if (!map || !listener)
        return generalErrInvalidParameter;
    uint32_t i = 0;
    if (!FindFirstOfKey(map, key, &i))
        return generalErrInvalidParameter;
    for (; i < map->entries.count; i++) {
        PairListNode* node = nullptr;
        if (QelError e = map->entries.GetNodeAt(i, &node))
            return e;
        if (uint32_t(node->key) != key)
            break;
        // A blank entry reads as null and so never matches. Removing a listener registered twice,
        // two times within one post, therefore blanks both registrations in turn.
        if (ListenerOf(node) != listener)
            continue;
        if (map->activePosts == 0)
            return map->entries.RemoveAt(i);
        // A post may hold this node: blank it now, unlink it when the posts are over.
        node->value = 0;
        map->blankEntries++;
        return kQelOk;
    }
    return generalErrInvalidParameter;
}

bool ListenerMapContainsKey(ListenerMap* map, uint32_t key) {
    uint32_t i = 0;
    if (!map || !FindFirstOfKey(map, key, &i))
        return false;
    PairListNode* node = nullptr;
    if (map->entries.GetNodeAt(i, &node) != kQelOk)
        return false;
    // The search may land on a blank entry, so the whole run of the key is checked. A channel
    // whose listeners were all removed during a post counts as absent even before the sweep.
    for (; node && uint32_t(node->key) == key; node = node->next)
        if (node->value != 0)
            return true;
    return false;
}

QelError ListenerMapNotify(ListenerMap* map, uint32_t key, IMessage* message) {
    if (!map)
        return generalErrInvalidParameter;
    uint32_t first = 0;
    if (!FindFirstOfKey(map, key, &first))
        return kQelOk;
    PairListNode* node = nullptr;
    if (QelError e = map->entries.GetNodeAt(first, &node))
        return e;

    // The listeners present now are the ones this post visits.
    PairListNode* inlineNodes[16];
    // Up to 16 listeners need no allocation. The 17th moves the list to a heap array of 32, the
    // 33rd to one of 64; comparing with inlineNodes tells whether there is an array to free.
    PairListNode** nodes = inlineNodes;
    uint32_t capacity = 16;
    uint32_t count = 0;
    for (; node && uint32_t(node->key) == key; node = node->next) {
        if (node->value == 0)
            continue;
        if (count == capacity) {
            PairListNode** grown = new (std::nothrow) PairListNode*[size_t(capacity) * 2];
            if (!grown) {
                if (nodes != inlineNodes)
                    delete[] nodes;
                // Leaves before activePosts is raised and before any listener has been called, so
                // the count stays balanced and the message reached nobody.
                return generalErrMemoryError;
            }
            for (uint32_t i = 0; i < count; i++)
                grown[i] = nodes[i];
            if (nodes != inlineNodes)
                delete[] nodes;
            nodes = grown;
            capacity *= 2;
        }
        nodes[count++] = node;
    }

    // Nodes stay linked while any post is under way, so a removed listener's node is only blanked.
    map->activePosts++;
    QelError result = kQelOk;
    for (uint32_t i = 0; i < count && result == kQelOk; i++) {
        // Read from the node only now, not when the nodes were collected: a listener removed by an
        // earlier one in this post shows up as null and is skipped.
        IListener* listener = ListenerOf(nodes[i]);
        if (listener)
            result = listener->ReceiveMessage(key, message);
    }
    // A post made from inside ReceiveMessage raises the count to 2 and brings it back to 1, so
    // only the outermost one sweeps. The map must outlive the post, as its counters are used after
    // the last listener returns.
    map->activePosts--;
    if (map->activePosts == 0 && map->blankEntries > 0)
        SweepBlankEntries(map);
    if (nodes != inlineNodes)
        delete[] nodes;
    return result;
}

void ListenerMapClear(ListenerMap* map) {
    if (!map)
        return;
    if (map->activePosts == 0) {
        map->entries.Clear();
        map->blankEntries = 0;
        return;
    }
    // Cleared from inside a post: blank every entry; the outermost post unlinks them.
    for (PairListNode* node = map->entries.head; node; node = node->next) {
        // Entries already blank are not counted twice, because the sweep relies on the count to
        // know when it is done.
        if (node->value != 0)
            map->blankEntries++;
        node->value = 0;
    }
}
