// A small test program for the batch runner's own test (cmake/tests/test-batches.sh): one test that
// fails only when another ran before it in the same process, one that skips, and one that ends its
// process part way through a batch. It is built, never run as part of the suite itself.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {
int g_leftBehind = 0;
}

TEST(Order, LeavesStateBehind) { g_leftBehind = 1; }

TEST(Order, FailsAfterTheOther) { EXPECT_EQ(g_leftBehind, 0) << "state left behind by an earlier test"; }

TEST(Order, Skips) { GTEST_SKIP() << "nothing to look at here"; }

TEST(Abort, EndsTheProcess) { std::abort(); }

TEST(Abort, PassesAfterwards) { SUCCEED(); }
