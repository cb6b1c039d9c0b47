// The node walking, linking and unlinking that PairList and LinkedList share;
// both have the same header and differ only in what a node carries.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <new>

namespace listcore {

// Walks by next links from the cursor when it lies at or before index, otherwise from the head.
// With the cursor at 5, index 7 costs two steps, while index 3 costs three steps from the head. A
// successful call leaves the cursor on the node found.
template <class List, class Node> QelError GetNodeAt(List& list, uint32_t index, Node** nodeOut) {
    if (index >= list.count)
        return generalErrIndexOutOfRange;
    if (!nodeOut)
        return generalErrInvalidParameter;
    Node* node = list.head;
    uint32_t at = 0;
    if (list.cursorNode && index >= list.cursorIndex) {
        node = list.cursorNode;
        at = list.cursorIndex;
    }
    for (; at < index && node && node->next; ++at)
        node = node->next;
    *nodeOut = node;
    // A chain shorter than count ends the walk early. *nodeOut then already holds the last node
    // reached, but the cursor has not moved.
    if (!node || at != index)
        return generalErrNULLPointer;
    list.cursorNode = node;
    list.cursorIndex = index;
    return kQelOk;
}

// Links a node the caller has already allocated, so nothing here can fail. The walk starts at the
// head, and at stays null for an index at or past count, which means append.
template <class List, class Node> void LinkBefore(List& list, Node* node, uint32_t index) {
    Node* at = nullptr;
    if (index < list.count) {
        at = list.head;
        for (uint32_t i = 0; i < index; ++i)
            at = at->next;
    }
    node->next = at;
    // The old neighbour must be read before at->previous is overwritten below.
    node->previous = at ? at->previous : list.tail;
    if (node->previous)
        node->previous->next = node;
    else
        list.head = node;
    if (at)
        at->previous = node;
    else
        list.tail = node;
    ++list.count;
    // Nodes behind the insertion point have moved up by one, so a remembered index could name the
    // wrong node.
    list.cursorNode = nullptr;
    list.cursorIndex = 0;
}

// No existing node changes its index here, so the cursor can stay.
template <class List, class Node> void LinkAtTail(List& list, Node* node) {
    node->next = nullptr;
    node->previous = list.tail;
    if (list.tail)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    ++list.count;
}

template <class List, class Node> QelError RemoveAt(List& list, uint32_t index) {
    if (index >= list.count)
        return generalErrIndexOutOfRange;
    Node* node = nullptr;
    if (QelError e = GetNodeAt(list, index, &node))
        return e;
    if (node->previous)
        node->previous->next = node->next;
    else
        list.head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        list.tail = node->previous;
    delete node;
    --list.count;
    // GetNodeAt has just set the cursor to the node freed above, so it must be dropped.
    list.cursorNode = nullptr;
    list.cursorIndex = 0;
    return kQelOk;
}

template <class List> void Clear(List& list) {
    for (auto* node = list.head; node;) {
        // The link is read first, because node is gone after the delete.
        auto* next = node->next;
        delete node;
        node = next;
    }
    list.head = list.tail = list.cursorNode = nullptr;
    list.count = list.cursorIndex = 0;
}

// Binary search over a sorted list; compareAt(index, &answer) compares the searched item with the
// entry at index and answers false when the entry cannot be read.
template <class CompareAt> bool LowerBoundSearch(uint32_t count, CompareAt compareAt, uint32_t* indexOut) {
    // An empty list returns before indexOut is written.
    if (count == 0)
        return false;
    // Signed 64-bit bounds let hi drop to -1 when entry 0 is not less than the searched item.
    int64_t lo = 0, hi = int64_t(count) - 1;
    while (hi >= lo) {
        const int64_t mid = (lo + hi) / 2;
        int answer = 0;
        if (!compareAt(uint32_t(mid), &answer))
            return false;
        // An equal entry also moves hi down, so lo ends on the first of several equals. For 20 in
        // {10, 20, 20, 20, 30, 40}: mid 2 gives hi 1, mid 0 gives lo 1, mid 1 gives hi 0, and lo
        // is 1.
        if (answer >= 1)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (indexOut)
        *indexOut = uint32_t(lo);
    // The loop does not record a match, so the entry at lo is compared once more; lo equal to
    // count is ruled out before any read.
    int answer = 1;
    return uint32_t(lo) < count && compareAt(uint32_t(lo), &answer) && answer == 0;
}

} // namespace listcore
