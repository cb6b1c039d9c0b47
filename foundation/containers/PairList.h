// The doubly linked list of (key, value) pairs kept in order: the listener map,
// the message queue, the callback list and many small tables of the programs.
// Keys and values are pointer-sized, since many of them are object pointers.
// A cursor remembers the node last reached by index, so that walking the list
// by rising index costs one step per call.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

struct PairListNode {
    uintptr_t key;
    uintptr_t value;
    PairListNode* next;
    PairListNode* previous;
};

struct PairListPair {
    uintptr_t key;
    uintptr_t value;
};

// Answers < 0, 0 or > 0 as searched is less than, equal to or greater than entry.
typedef int (*PairListComparator)(const PairListPair* searched, const PairListPair* entry);

// Nodes are owned by the list; what keys and values point to is not.
struct PairList {
    PairListNode* head = nullptr;
    uint32_t count = 0;
    PairListNode* tail = nullptr;
    PairListNode* cursorNode = nullptr;
    uint32_t cursorIndex = 0;

    // The node at index, walking from the cursor when it lies at or before index.
    [[nodiscard]] QelError GetNodeAt(uint32_t index, PairListNode** nodeOut);
    // Copies the key and the value at index.
    [[nodiscard]] QelError GetPair(uint32_t index, PairListPair* pairOut);
    // Search of a list sorted by comparator: indexOut := the first pair not less than
    // searched (count when all are less); true when that pair compares equal.
    bool BinarySearch(PairListComparator comparator, const PairListPair* searched, uint32_t* indexOut);
    // Inserts before index, or at the tail when index is not below the count; resets the cursor.
    [[nodiscard]] QelError InsertAt(uint32_t index, uintptr_t key, uintptr_t value);
    // Appends at the tail; the cursor stays valid.
    [[nodiscard]] QelError Append(uintptr_t key, uintptr_t value);
    // Unlinks and frees the node at index; resets the cursor.
    [[nodiscard]] QelError RemoveAt(uint32_t index);
    // Frees every node.
    void Clear();
};
