#include "foundation/base/SizedBlock.h"

#include "foundation/base/RandomSeed.h"
#include "wince/Memory.h"
#include "wince/Time.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SizedBlock, NewLockResizeFree) {
    SizedBlock* zero = HandleNew(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(ReturnFirstWord(zero), 0u);
    EXPECT_NE(HandleLock(zero), nullptr);
    HandleFree(zero);

    EXPECT_EQ(HandleNew(-1), nullptr);
    EXPECT_EQ(HandleLock(nullptr), nullptr);

    SizedBlock* h = HandleNew(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HandleLock(h)) % alignof(void*), 0u); // any record fits
    memset(HandleLock(h), 0x5A, 100);
    EXPECT_EQ(HandleResize(h, 40), 0);
    EXPECT_EQ(ReturnFirstWord(h), 40u);
    EXPECT_EQ(HandleResize(h, 100), 0);      // back within the block it was given
    EXPECT_EQ(HandleResize(h, 1 << 20), -1); // cannot grow where it lies
    EXPECT_EQ(HandleResize(h, -5), -1);
    EXPECT_EQ(ReturnFirstWord(h), 100u); // a refused resize leaves the block as it was
    EXPECT_EQ(static_cast<uint8_t*>(HandleLock(h))[39], 0x5A);
    EXPECT_EQ(static_cast<uint8_t*>(HandleLock(h))[99], 0); // the part grown again starts zeroed
    HandleFree(h);
    HandleFree(nullptr);
}

TEST(SizedBlock, HugeSizesAreRefused) {
    SizedBlock* small = HandleNew(8);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(HandleResize(small, INT32_MAX), -1); // the prefix must not wrap the size around
    EXPECT_EQ(ReturnFirstWord(small), 8u);
    HandleFree(small);
}

TEST(SizedBlock, RefusedByTheHeap) {
    WinceInjectAllocFailure(1);
    EXPECT_EQ(HandleNew(16), nullptr);
    WinceInjectAllocFailure(0);
    SizedBlock* h = HandleNew(16);
    ASSERT_NE(h, nullptr);
    WinceInjectAllocFailure(1);
    EXPECT_EQ(HandleResize(h, 8), -1);
    WinceInjectAllocFailure(0);
    EXPECT_EQ(ReturnFirstWord(h), 16u);
    HandleFree(h);
}

TEST(RandomSeed, StartsOnAFreshTick) {
    const DWORD before = GetTickCount();
    const int first = RandomSeedFromClock();
    EXPECT_NE(GetTickCount(), before);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, RAND_MAX);
}
