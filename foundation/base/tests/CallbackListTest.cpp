/*
 * Exercises the callback list through both kinds of entry, functions and objects. The stub
 * functions log their calls in a shared vector and the stub object counts its own, so the tests
 * can check which entries were reached as well as the combined answer.
 */
#include "foundation/base/CallbackList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Shared by the tests in this file, so it is cleared just before a query whose calls are checked.
std::vector<int> gCalls;

int AnswerOne(void*) {
    gCalls.push_back(1);
    return 1;
}
int AnswerZero(void*) {
    gCalls.push_back(0);
    return 0;
}
int AnswerOneAgain(void*) {
    gCalls.push_back(2);
    return 1;
}

class Blocker : public IBackgroundDrawBlocker {
public:
    explicit Blocker(int answer) : answer_(answer) {}
    int OnBackgroundDraw() override {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    int answer_;
};
} // namespace

TEST(CallbackList, QueryStopsAtFirstRefusal) {
    CallbackList list;
    CallbackListInit(&list);
    EXPECT_EQ(list.enabled, 0);
    EXPECT_EQ(ReturnSecondWord(&list), 1u);
    EXPECT_EQ(CallbackListQueryAll(&list), 1); // empty: agreed

    ASSERT_EQ(CallbackListAdd(&list, nullptr), kQelOk);
    EXPECT_EQ(list.callbacks.count, 0u);
    ASSERT_EQ(CallbackListAdd(&list, AnswerOne), kQelOk);
    ASSERT_EQ(CallbackListAdd(&list, AnswerZero), kQelOk);
    ASSERT_EQ(CallbackListAdd(&list, AnswerOneAgain), kQelOk);
    gCalls.clear();
    EXPECT_EQ(CallbackListQueryAll(&list), 0);
    // The third function would have logged 2; its absence shows that the walk ended at the
    // refusal.
    EXPECT_EQ(gCalls, (std::vector<int>{1, 0}));

    SetSecondWord(&list, 3u);
    list.enabled = 1;
    CallbackListClear(&list);
    EXPECT_EQ(list.callbacks.count, 0u);
    EXPECT_EQ(list.callbacks.head, nullptr);
    EXPECT_EQ(list.state, 3u); // Clear keeps enabled and state
    EXPECT_EQ(list.enabled, 1);
}

TEST(CallbackList, ObjectEntriesAreAskedThroughTheirFirstOperation) {
    CallbackList list;
    CallbackListInit(&list);
    Blocker yes(1), no(0);
    ASSERT_EQ(CallbackListAddContext(&list, nullptr), kQelOk);
    ASSERT_EQ(CallbackListAddContext(&list, &yes), kQelOk);
    EXPECT_EQ(CallbackListQueryAll(&list), 1);
    ASSERT_EQ(CallbackListAddContext(&list, &no), kQelOk);
    ASSERT_EQ(CallbackListAdd(&list, AnswerOne), kQelOk);
    gCalls.clear();
    EXPECT_EQ(CallbackListQueryAll(&list), 0);
    // Asked once by each of the two queries, whereas the refusing object was present only for the
    // second.
    EXPECT_EQ(yes.asked, 2);
    EXPECT_EQ(no.asked, 1);
    // The function was appended after the refusing object, so the query never gets to it.
    EXPECT_TRUE(gCalls.empty());
    CallbackListClear(&list);
}
