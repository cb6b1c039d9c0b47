/*
 * Exercises PairList: walking by index with the cursor, linking and unlinking at both ends and in
 * the middle, binary search, and full-width storage. The edit tests compare the whole key sequence
 * in both directions after a group of changes, so a broken next or previous link shows up. The
 * cursor fields are read directly, because a stale cursor would not show in the links. Each test
 * builds its own list and empties it before returning.
 */
#include "foundation/containers/PairList.h"

#include "ListCheck.h"

#include <gtest/gtest.h>

namespace {
// Looks at the keys only; stored values are checked through GetPair.
void ExpectKeys(const PairList& list, const std::vector<uintptr_t>& keys) {
    ExpectListValues(list, keys, [](const PairListNode* n) { return n->key; });
}

// The value takes no part in the order, so pairs with the same key compare equal whatever they
// carry.
int CompareKeys(const PairListPair* searched, const PairListPair* entry) {
    return searched->key < entry->key ? -1 : searched->key > entry->key ? 1 : 0;
}
} // namespace

TEST(PairList, IndexedAccessWalksFromTheCursor) {
    PairList list;
    PairListNode* node = nullptr;
    // On an empty list even index 0 is outside, and the largest index must not wrap into range.
    for (uint32_t i : {0u, 1u, 0xFFFFFFFFu})
        EXPECT_EQ(list.GetNodeAt(i, &node), generalErrIndexOutOfRange);
    for (uintptr_t k = 0; k < 8; ++k)
        ASSERT_EQ(list.Append(k, k * 10), kQelOk);
    EXPECT_EQ(list.GetNodeAt(8, &node), generalErrIndexOutOfRange);
    EXPECT_EQ(list.GetNodeAt(2, nullptr), generalErrInvalidParameter);

    ASSERT_EQ(list.GetNodeAt(5, &node), kQelOk);
    EXPECT_EQ(list.cursorNode, node);
    EXPECT_EQ(list.cursorIndex, 5u);
    ASSERT_EQ(list.Append(8, 80), kQelOk); // appending keeps the cursor
    EXPECT_EQ(list.cursorNode, node);
    ASSERT_EQ(list.GetNodeAt(1, &node), kQelOk); // behind the cursor: from the head
    EXPECT_EQ(node->key, 1u);
    PairListPair pair{};
    EXPECT_EQ(list.GetPair(9, &pair), generalErrIndexOutOfRange);
    EXPECT_EQ(list.GetPair(0, nullptr), generalErrInvalidParameter);
    // The cursor stands at 1, so this walks forward to the node appended last.
    ASSERT_EQ(list.GetPair(8, &pair), kQelOk);
    EXPECT_EQ(pair.key, 8u);
    EXPECT_EQ(pair.value, 80u);
    list.Clear();
    ExpectKeys(list, {});
}

TEST(PairList, InsertAndRemoveKeepLinksAndResetTheCursor) {
    PairList list;
    // Keys go in as 2, 4, 1, 3 and each call takes another linking path; the result must read 1,
    // 2, 3, 4.
    ASSERT_EQ(list.InsertAt(0, 2, 0), kQelOk); // into an empty list
    ASSERT_EQ(list.InsertAt(5, 4, 0), kQelOk); // past the end appends
    ASSERT_EQ(list.InsertAt(0, 1, 0), kQelOk); // new head
    ASSERT_EQ(list.InsertAt(2, 3, 0), kQelOk); // middle
    ExpectKeys(list, {1, 2, 3, 4});

    PairListNode* node = nullptr;
    ASSERT_EQ(list.GetNodeAt(3, &node), kQelOk);
    ASSERT_EQ(list.RemoveAt(3), kQelOk); // the cursor's node goes: the cursor must not keep it
    EXPECT_EQ(list.cursorNode, nullptr);
    EXPECT_EQ(list.cursorIndex, 0u);
    // Three nodes remain, and with the cursor reset this walk starts at the head and ends on the
    // new tail.
    ASSERT_EQ(list.GetNodeAt(2, &node), kQelOk);
    EXPECT_EQ(node->key, 3u);
    // Gives 1, 9, 2, 3. The cursor stood on key 3 at index 2, and that node has now moved to index
    // 3.
    ASSERT_EQ(list.InsertAt(1, 9, 0), kQelOk);
    EXPECT_EQ(list.cursorNode, nullptr);
    // Removing the head leaves three pairs, so index 3 equals the count and is refused next.
    ASSERT_EQ(list.RemoveAt(0), kQelOk);
    EXPECT_EQ(list.RemoveAt(3), generalErrIndexOutOfRange);
    ExpectKeys(list, {9, 2, 3});
    // Takes the tail, then the head, then the only node left, which has to clear head and tail
    // together.
    ASSERT_EQ(list.RemoveAt(2), kQelOk);
    ASSERT_EQ(list.RemoveAt(0), kQelOk);
    ASSERT_EQ(list.RemoveAt(0), kQelOk);
    ExpectKeys(list, {});
    list.Clear(); // harmless on an empty list
}

TEST(PairList, BinarySearchFindsTheFirstNotLess) {
    PairList list;
    uint32_t index = 77;
    PairListPair searched{5, 0};
    EXPECT_FALSE(list.BinarySearch(CompareKeys, &searched, &index));
    EXPECT_EQ(index, 77u); // an empty list leaves the index alone
    for (uintptr_t k : {10, 20, 20, 20, 30, 40})
        ASSERT_EQ(list.Append(k, 0), kQelOk);
    // A key that is present reports its first position, so 20 gives 1 out of 1 to 3. A missing key
    // reports where it would be inserted: 25 gives 4, ahead of 30, and 99 gives 6, the count.
    struct Case {
        uintptr_t key;
        bool found;
        uint32_t index;
    } cases[] = {{5, false, 0}, {10, true, 0}, {20, true, 1}, {25, false, 4}, {40, true, 5}, {99, false, 6}};
    for (const Case& c : cases) {
        searched.key = c.key;
        EXPECT_EQ(list.BinarySearch(CompareKeys, &searched, &index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    list.Clear();
}

TEST(PairList, PointerSizedKeysAndValues) {
    PairList list;
    int object = 0;
    const uintptr_t p = reinterpret_cast<uintptr_t>(&object);
    // A value with all bits set would come back changed if the node stored anything narrower than
    // a pointer.
    ASSERT_EQ(list.Append(p, ~uintptr_t(0)), kQelOk);
    PairListPair pair{};
    ASSERT_EQ(list.GetPair(0, &pair), kQelOk);
    EXPECT_EQ(pair.key, p);
    EXPECT_EQ(pair.value, ~uintptr_t(0));
    list.Clear();
}
