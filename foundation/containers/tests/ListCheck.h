// Checks the links of a PairList or LinkedList against the values expected, both ways.
#pragma once

#include <gtest/gtest.h>

#include <vector>

template <class List, class Get>
void ExpectListValues(const List& list, const std::vector<uintptr_t>& want, Get get) {
    ASSERT_EQ(list.count, want.size());
    EXPECT_EQ(list.head == nullptr, want.empty());
    EXPECT_EQ(list.tail == nullptr, want.empty());
    std::vector<uintptr_t> forward, backward;
    for (auto* n = list.head; n; n = n->next)
        forward.push_back(get(n));
    for (auto* n = list.tail; n; n = n->previous)
        backward.insert(backward.begin(), get(n));
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);
}
