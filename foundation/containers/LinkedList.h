// The doubly linked list of single values (mostly object pointers, so the
// value is pointer-sized): list formats, the picture cache, the pane list,
// the archive program's folder tree. Like PairList it keeps a cursor so that a
// walk by rising index costs one step per call.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

struct LinkedListNode {
    uintptr_t value;
    LinkedListNode* next;
    LinkedListNode* previous;
};

// Answers < 0, 0 or > 0 as searched is less than, equal to or greater than element.
typedef int (*LinkedListComparator)(uintptr_t searched, uintptr_t element);

// Nodes are owned by the list; what the values point to is not.
struct LinkedList {
    LinkedListNode* head = nullptr;
    uint32_t count = 0;
    LinkedListNode* tail = nullptr;
    LinkedListNode* cursorNode = nullptr;
    uint32_t cursorIndex = 0;

    [[nodiscard]] QelError GetNodeAt(uint32_t index, LinkedListNode** nodeOut);
    [[nodiscard]] QelError GetAt(uint32_t index, uintptr_t* valueOut);
    // Appends at the tail; the cursor stays valid.
    [[nodiscard]] QelError PushBack(uintptr_t value);
    [[nodiscard]] QelError AppendValue(uintptr_t value) { return PushBack(value); }
    // Inserts before index, or at the tail when index is not below the count; resets the cursor.
    [[nodiscard]] QelError InsertAt(uint32_t index, uintptr_t value);
    [[nodiscard]] QelError RemoveAt(uint32_t index);
    // Binary search of a sorted list: indexOut := the first value not less than searched;
    // true when it compares equal.
    bool Find(LinkedListComparator comparator, uintptr_t searched, uint32_t* indexOut);
    // Linear search from the head: the first value for which comparator(searched, value) is 0.
    bool FindIndex(LinkedListComparator comparator, uintptr_t searched, uint32_t* indexOut);
    // The position after the last value not greater than value: inserting there keeps
    // equal values in insertion order.
    uint32_t UpperBound(uintptr_t value, LinkedListComparator comparator);
    // Frees every node.
    void Clear();
    void RemoveAll() { Clear(); }
};
