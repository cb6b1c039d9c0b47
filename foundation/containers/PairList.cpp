// PairList: the key/value list; see PairList.h.
#include "foundation/containers/PairList.h"

#include "foundation/containers/ListCore.h"

QelError PairList::GetNodeAt(uint32_t index, PairListNode** nodeOut) {
    return listcore::GetNodeAt(*this, index, nodeOut);
}

QelError PairList::GetPair(uint32_t index, PairListPair* pairOut) {
    // Both checks come before the walk, so a bad call changes neither *pairOut nor the cursor.
    if (index >= count)
        return generalErrIndexOutOfRange;
    if (!pairOut)
        return generalErrInvalidParameter;
    PairListNode* node = nullptr;
    if (QelError e = GetNodeAt(index, &node))
        return e;
    pairOut->key = node->key;
    pairOut->value = node->value;
    return kQelOk;
}

// Each probe goes through GetPair and so moves the cursor. A probe to the left of the last one
// walks from the head again, so the comparisons are few but the node steps are not.
bool PairList::BinarySearch(PairListComparator comparator, const PairListPair* searched, uint32_t* indexOut) {
    auto compareAt = [&](uint32_t i, int* answer) {
        PairListPair entry;
        if (GetPair(i, &entry) != kQelOk)
            return false;
        *answer = comparator(searched, &entry);
        return true;
    };
    return listcore::LowerBoundSearch(count, compareAt, indexOut);
}

// The node is allocated before any link is touched, so running out of memory leaves the list as it
// was.
QelError PairList::InsertAt(uint32_t index, uintptr_t key, uintptr_t value) {
    PairListNode* node = new (std::nothrow) PairListNode{key, value, nullptr, nullptr};
    if (!node)
        return generalErrMemoryError;
    listcore::LinkBefore(*this, node, index);
    return kQelOk;
}

QelError PairList::Append(uintptr_t key, uintptr_t value) {
    PairListNode* node = new (std::nothrow) PairListNode{key, value, nullptr, nullptr};
    if (!node)
        return generalErrMemoryError;
    listcore::LinkAtTail(*this, node);
    return kQelOk;
}

QelError PairList::RemoveAt(uint32_t index) {
    // The node type appears in no parameter of the shared function, so it cannot be deduced and is
    // spelled out.
    return listcore::RemoveAt<PairList, PairListNode>(*this, index);
}

void PairList::Clear() {
    listcore::Clear(*this);
}
