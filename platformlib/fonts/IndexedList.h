// A doubly linked list of values with a cursor, so that a walk by rising index
// costs one step per entry: the font list and both font caches.
#pragma once

#include "foundation/containers/ListCore.h"

#include <new>
#include <utility>

template <class T>
struct IndexedList {
    struct Node {
        T value;
        Node* next;
        Node* previous;
    };
    Node* head = nullptr;
    uint32_t count = 0;
    Node* tail = nullptr;
    Node* cursorNode = nullptr;
    uint32_t cursorIndex = 0;

    IndexedList() = default;
    IndexedList(const IndexedList&) = delete;
    IndexedList& operator=(const IndexedList&) = delete;
    ~IndexedList() { Clear(); }

    [[nodiscard]] QelError GetAt(uint32_t index, T** valueOut) {
        Node* node = nullptr;
        QelError e = listcore::GetNodeAt(*this, index, &node);
        if (e != kQelOk) return e;
        *valueOut = &node->value;
        return kQelOk;
    }
    [[nodiscard]] QelError Append(T value) {
        Node* node = new (std::nothrow) Node{std::move(value), nullptr, nullptr};
        if (!node) return generalErrMemoryError;
        listcore::LinkAtTail(*this, node);
        return kQelOk;
    }
    [[nodiscard]] QelError RemoveAt(uint32_t index) { return listcore::RemoveAt<IndexedList, Node>(*this, index); }
    void Clear() { listcore::Clear(*this); }
};
