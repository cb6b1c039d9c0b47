// The timer manager over the host layer's window-less timers, driven by a real message loop: one-shot
// calls with their identifier and user value, stopping, restarting from a callee, destruction with
// timers pending, and more than one manager in a process.
#include "foundation/messaging/DTimerManagerWin.h"

#include "wince/Message.h"
#include "wince/Timer.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the message loop until done() or the time is up; answers done().
bool PumpUntil(const std::function<bool()>& done, int maxMs = 3000) {
    // The deadline is fixed before the loop, so time spent inside dispatched callbacks counts
    // against maxMs.
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(maxMs);
    MSG m;
    // done() is asked before each message is taken, so the loop stops right after the dispatch
    // that satisfied it and leaves later messages in the queue.
    while (!done() && Clock::now() < end) {
        // PeekMessageW does not block, so the deadline is checked even while no message arrives;
        // the 1 ms sleep keeps the idle loop from spinning.
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more, because the last dispatch may have met the condition just as the time ran
    // out.
    return done();
}

// The condition never holds, so the loop runs for the full time. Tests use it to give an unwanted
// call the chance to show up.
void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// One delivery as the callee saw it. activeInside is the manager's answer during the call, or 0xAA
// if the manager was not asked.
struct Call {
    uint32_t timerId;
    uintptr_t userValue;
    uint8_t activeInside;
};

class Recorder : public ITimerManagerCallback {
public:
    void OnTimer(uint32_t timerId, uintptr_t userValue) override {
        uint8_t active = 0xAA;
        if (manager) {
            // Asks about the very timer that is being delivered, which shows whether its record is
            // already gone at this point.
            EXPECT_EQ(manager->IsTimerActive(timerId, &active), kQelOk);
        }
        calls.push_back({timerId, userValue, active});
        // The call is logged first, so an action that reads calls.size() counts the current call
        // too. Nothing may touch the manager after this, because the action may have deleted it.
        if (then)
            then(timerId);
    }
    // Optional: while it is null, OnTimer skips the query and activeInside stays 0xAA.
    DTimerManagerWin* manager = nullptr;
    std::vector<Call> calls;
    std::function<void(uint32_t)> then;
};

// A plain function has no object to log into, hence a global; SetUp clears it, so calls of an
// earlier test do not count.
std::vector<std::pair<uint32_t, uintptr_t>> gFunctionCalls;
void RecordFunction(uint32_t timerId, uintptr_t userValue) {
    gFunctionCalls.emplace_back(timerId, userValue);
}

class TimerManagerTest : public ::testing::Test {
protected:
    void SetUp() override { gFunctionCalls.clear(); }
    TestDevice device_;
};

TEST_F(TimerManagerTest, FiresOnceWithItsIdentifierAndValue) {
    DTimerManagerWin manager;
    Recorder r;
    r.manager = &manager;
    uint32_t id = 0;
    Clock::time_point start = Clock::now();
    ASSERT_EQ(manager.StartTimer(60, &r, 0x1234, &id), kQelOk);
    EXPECT_NE(id, 0u);
    uint8_t active = 0;
    ASSERT_EQ(manager.IsTimerActive(id, &active), kQelOk);
    EXPECT_EQ(active, 1);
    ASSERT_TRUE(PumpUntil([&] { return !r.calls.empty(); }));
    // The bound lies 10 ms below the 60 ms asked for, so a slightly early tick does not fail the
    // test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    PumpFor(150); // one-shot: never again
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].timerId, id);
    EXPECT_EQ(r.calls[0].userValue, 0x1234u);
    EXPECT_EQ(r.calls[0].activeInside, 0); // the record is gone before the callee runs
    // Its platform timer is gone as well.
    EXPECT_FALSE(KillTimer(nullptr, id));
    // Stopping a timer that fired, or one that never existed, is no error.
    EXPECT_EQ(manager.StopTimer(id), kQelOk);
    EXPECT_EQ(manager.StopTimer(987654), kQelOk);
}

TEST_F(TimerManagerTest, PlainFunctionsAndStops) {
    DTimerManagerWin manager;
    uint32_t a = 0, b = 0, c = 0;
    // Wide gaps between the due times keep the order stable on a loaded machine.
    ASSERT_EQ(manager.StartTimerWithCallback(400, &RecordFunction, 1, &a), kQelOk);
    // The timers are started as a, b, c but are due after 400, 20 and 10 ms. The expected order b,
    // a therefore follows the due times and not the order of starting.
    ASSERT_EQ(manager.StartTimerWithCallback(20, &RecordFunction, 2, &b), kQelOk);
    ASSERT_EQ(manager.StartTimerWithCallback(10, &RecordFunction, 3, &c), kQelOk);
    // No message has been pumped yet, so c is stopped before it could be delivered.
    EXPECT_EQ(manager.StopTimer(c), kQelOk);
    uint8_t active = 1;
    ASSERT_EQ(manager.IsTimerActive(c, &active), kQelOk);
    EXPECT_EQ(active, 0);
    ASSERT_TRUE(PumpUntil([&] { return gFunctionCalls.size() >= 2; }));
    // Time for a wrong late call of c or a repeat of b to reach the list before it is compared.
    PumpFor(60);
    EXPECT_EQ(gFunctionCalls, (std::vector<std::pair<uint32_t, uintptr_t>>{{b, 2}, {a, 1}}));
}

TEST_F(TimerManagerTest, CalleeStartsTimers) {
    DTimerManagerWin manager;
    Recorder r;
    uint32_t first = 0;
    // OnTimer logs before it calls this, so the first call sees size 1 and starts a timer with
    // value 1, the second starts one with value 2, and the third sees size 3 and stops. The logged
    // values are thus 0, 1, 2.
    r.then = [&](uint32_t) {
        if (r.calls.size() < 3) {
            uint32_t next = 0;
            EXPECT_EQ(manager.StartTimer(5, &r, r.calls.size(), &next), kQelOk);
        }
    };
    ASSERT_EQ(manager.StartTimer(5, &r, 0, &first), kQelOk);
    ASSERT_TRUE(PumpUntil([&] { return r.calls.size() == 3; }));
    // Waits well past another 5 ms period, to show that the chain really ended at three.
    PumpFor(40);
    ASSERT_EQ(r.calls.size(), 3u);
    for (uintptr_t i = 0; i < 3; i++)
        EXPECT_EQ(r.calls[i].userValue, i);
}

TEST_F(TimerManagerTest, DestructionKillsPendingTimers) {
    Recorder r;
    std::vector<uint32_t> ids(3);
    {
        // The inner scope destroys the manager before a message is pumped, so all three timers are
        // still pending at that moment. The recorder is declared outside and outlives it.
        DTimerManagerWin manager;
        for (uint32_t& id : ids)
            ASSERT_EQ(manager.StartTimer(10, &r, 0, &id), kQelOk);
    }
    for (uint32_t id : ids)
        EXPECT_FALSE(KillTimer(nullptr, id)) << id; // already killed
    // Six times the 10 ms delay: a surviving timer would have reached the recorder by now.
    PumpFor(60);
    EXPECT_TRUE(r.calls.empty());
}

TEST_F(TimerManagerTest, InvalidArguments) {
    DTimerManagerWin manager;
    // A marker value: a refused start must leave the out-argument as it was.
    uint32_t id = 77;
    EXPECT_EQ(manager.StartTimer(10, nullptr, 0, &id), timerErrInvalidParam);
    EXPECT_EQ(manager.StartTimerWithCallback(10, nullptr, 0, &id), timerErrInvalidParam);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(manager.IsTimerActive(1, nullptr), timerErrInvalidParam);
    uint32_t index = 0;
    TimerRecord record{};
    EXPECT_EQ(manager.FindTimer(1, nullptr, nullptr), timerErrInvalidParam);
    // The missing argument decides the error: with both null it is the timer error, with only the
    // record missing the general one.
    EXPECT_EQ(manager.FindTimer(1, nullptr, &index), generalErrInvalidParameter);
    // Not finding the timer is no error. The call succeeds and the index reads kQelUnknown, so
    // callers have to look at the index.
    EXPECT_EQ(manager.FindTimer(1, &record, &index), kQelOk);
    EXPECT_EQ(index, kQelUnknown);
    // The identifier out-argument may be null.
    ASSERT_EQ(manager.StartTimerWithCallback(5, &RecordFunction, 9, nullptr), kQelOk);
    ASSERT_TRUE(PumpUntil([] { return !gFunctionCalls.empty(); }));
    EXPECT_EQ(gFunctionCalls[0].second, 9u);
}

// A platform timer no manager remembers is killed when it fires.
TEST_F(TimerManagerTest, TimerOfNoRecordIsKilled) {
    DTimerManagerWin manager;
    // Set directly on the platform with the manager's own callback, so no manager has a record of
    // its identifier.
    UINT_PTR stray = SetTimer(nullptr, 0, 5, &DTimerManagerWin::TimerProc);
    ASSERT_NE(stray, 0u);
    PumpFor(60);
    EXPECT_FALSE(KillTimer(nullptr, stray));
}

TEST_F(TimerManagerTest, SeveralManagers) {
    Recorder r1, r2;
    DTimerManagerWin* first = new DTimerManagerWin;
    DTimerManagerWin* second = new DTimerManagerWin;
    // The first manager made becomes the target, and making a second one does not replace it.
    EXPECT_EQ(DTimerManagerWin::Target(), first);
    uint32_t id1 = 0, id2 = 0;
    ASSERT_EQ(first->StartTimer(5, &r1, 1, &id1), kQelOk);
    ASSERT_EQ(second->StartTimer(5, &r2, 2, &id2), kQelOk);
    // Each timer reaches its own manager.
    ASSERT_TRUE(PumpUntil([&] { return r1.calls.size() == 1 && r2.calls.size() == 1; }));
    EXPECT_EQ(r2.calls[0].timerId, id2);

    // Destroying a manager that is not the target keeps the target.
    ASSERT_EQ(second->StartTimer(5, &r2, 3, &id2), kQelOk);
    // The timer with value 3 is still pending here; r2 stays at one call, so it died with its
    // manager.
    delete second;
    EXPECT_EQ(DTimerManagerWin::Target(), first);
    PumpFor(40);
    EXPECT_EQ(r2.calls.size(), 1u);
    ASSERT_EQ(first->StartTimer(5, &r1, 4, &id1), kQelOk);
    ASSERT_TRUE(PumpUntil([&] { return r1.calls.size() == 2; }));

    // Deleting the target leaves no target, and the next manager made then takes the place.
    delete first;
    EXPECT_EQ(DTimerManagerWin::Target(), nullptr);
    DTimerManagerWin third;
    EXPECT_EQ(DTimerManagerWin::Target(), &third);
}

// A callee may destroy its manager.
TEST_F(TimerManagerTest, CalleeDestroysManager) {
    DTimerManagerWin* manager = new DTimerManagerWin;
    Recorder r;
    uint32_t id = 0, other = 0;
    // The manager is deleted while its timer call is still under way. The pointer is captured by
    // reference, so setting it to null is also what ends the pump below.
    r.then = [&](uint32_t) {
        delete manager;
        manager = nullptr;
    };
    ASSERT_EQ(manager->StartTimer(5, &r, 0, &id), kQelOk);
    // Due long after the first one, so it is still pending when the manager goes; the failing
    // KillTimer below shows that the destructor killed it.
    ASSERT_EQ(manager->StartTimer(2000, &r, 0, &other), kQelOk);
    ASSERT_TRUE(PumpUntil([&] { return manager == nullptr; }));
    EXPECT_FALSE(KillTimer(nullptr, other));
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(TimerList, IndexedWalkAndRemoval) {
    TimerList list;
    for (uint32_t i = 1; i <= 5; i++)
        ASSERT_EQ(TimerListAppend(&list, i, &RecordFunction, nullptr, i * 10), kQelOk);
    TimerListNode* node = nullptr;
    // Indexes start at 0, so with five nodes 4 is the last valid one and 5 is out of range.
    EXPECT_EQ(TimerListNodeAt(&list, 5, &node), generalErrIndexOutOfRange);
    EXPECT_EQ(TimerListNodeAt(&list, 0, nullptr), generalErrInvalidParameter);
    ASSERT_EQ(TimerListNodeAt(&list, 3, &node), kQelOk);
    // The identifiers run from 1, so index 3 holds timer 4.
    EXPECT_EQ(node->record.timerId, 4u);
    // Index 1 holds timer 2; the walk below shows the others closed up in their old order.
    ASSERT_EQ(TimerListRemoveAt(&list, 1), kQelOk);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < list.count; i++) {
        ASSERT_EQ(TimerListNodeAt(&list, i, &node), kQelOk);
        ids.push_back(node->record.timerId);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3, 4, 5}));
    TimerListClear(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);
}

} // namespace
