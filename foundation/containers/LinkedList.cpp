// LinkedList: the single-value list; see LinkedList.h.
#include "foundation/containers/LinkedList.h"

#include "foundation/containers/ListCore.h"

QelError LinkedList::GetNodeAt(uint32_t index, LinkedListNode** nodeOut) {
    return listcore::GetNodeAt(*this, index, nodeOut);
}

QelError LinkedList::GetAt(uint32_t index, uintptr_t* valueOut) {
    // The index is tested before the pointer, so a bad index is reported even when valueOut is
    // null.
    if (index >= count)
        return generalErrIndexOutOfRange;
    if (!valueOut)
        return generalErrInvalidParameter;
    LinkedListNode* node = nullptr;
    if (QelError e = GetNodeAt(index, &node))
        return e;
    *valueOut = node->value;
    return kQelOk;
}

// The node is allocated before the list is touched, so a memory failure leaves the list as it was.
QelError LinkedList::PushBack(uintptr_t value) {
    LinkedListNode* node = new (std::nothrow) LinkedListNode{value, nullptr, nullptr};
    if (!node)
        return generalErrMemoryError;
    listcore::LinkAtTail(*this, node);
    return kQelOk;
}

QelError LinkedList::InsertAt(uint32_t index, uintptr_t value) {
    LinkedListNode* node = new (std::nothrow) LinkedListNode{value, nullptr, nullptr};
    if (!node)
        return generalErrMemoryError;
    listcore::LinkBefore(*this, node, index);
    return kQelOk;
}

QelError LinkedList::RemoveAt(uint32_t index) {
    return listcore::RemoveAt<LinkedList, LinkedListNode>(*this, index);
}

// The comparator receives the searched value first and the element second, as in FindIndex and
// UpperBound; a failed read is passed on as false.
bool LinkedList::Find(LinkedListComparator comparator, uintptr_t searched, uint32_t* indexOut) {
    auto compareAt = [&](uint32_t i, int* answer) {
        uintptr_t element = 0;
        if (GetAt(i, &element) != kQelOk)
            return false;
        *answer = comparator(searched, element);
        return true;
    };
    return listcore::LowerBoundSearch(count, compareAt, indexOut);
}

// Scans from the front, so the list need not be sorted and the first of several equal elements
// wins. Without a match indexOut is left untouched.
bool LinkedList::FindIndex(LinkedListComparator comparator, uintptr_t searched, uint32_t* indexOut) {
    for (uint32_t i = 0; i < count; ++i) {
        uintptr_t element = 0;
        if (GetAt(i, &element) != kQelOk)
            return false;
        if (comparator(searched, element) == 0) {
            if (indexOut)
                *indexOut = i;
            return true;
        }
    }
    return false;
}

// Needs elements sorted ascending under the comparator. Answers the index just past the last
// element not greater than value, or count if none is greater. For 10, 20, 20, 30 and value 20,
// mid 2 moves lo to 3, mid 3 moves hi to 3, and the answer is 3.
uint32_t LinkedList::UpperBound(uintptr_t value, LinkedListComparator comparator) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        uintptr_t element = 0;
        if (GetAt(mid, &element) != kQelOk)
            break;
        if (comparator(value, element) >= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void LinkedList::Clear() {
    listcore::Clear(*this);
}
