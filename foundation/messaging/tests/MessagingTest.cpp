// Messages, the listener map and the message queue: delivery order, the first-error rule, nested posts,
// listeners that change the map during a post (run under AddressSanitizer, so a touch of a freed
// listener fails), reference counts, and allocation failures.
#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/DMessageQueue.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/messaging/MessageChannels.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

// Allocation failure injection for the nothrow allocations our lists make: the Nth one from now fails.
namespace {
// It also reads 0 once the injected failure has happened, which RegistrationAndPost uses to tell
// whether a round failed.
int gNothrowCountdown = 0; // 0: never fail
bool FailThisAllocation() {
    // The first test keeps an unarmed counter at 0. Set to 2, the first allocation brings it to 1
    // and passes, the second brings it to 0 and fails, and later ones pass again.
    return gNothrowCountdown > 0 && --gNothrowCountdown == 0;
}
} // namespace

// Replaces the nothrow form for the whole test program. Plain new is not counted, so messages and
// log strings made with it never use up the countdown.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (FailThisAllocation())
        return nullptr;
    // The throwing form does the real work; its exception has to become null here, because leaving
    // a noexcept function by exception ends the program.
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

// Array allocations share the countdown with single ones, so "the Nth" counts both kinds in the
// order they happen.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (FailThisAllocation())
        return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// A message that counts its destructions.
class CountedMessage : public DMessage {
public:
    // The creator starts with one reference and must release it. The counter is borrowed and has
    // to outlive the message.
    explicit CountedMessage(int* destroyed, uint32_t messageType = kMessagePlain) : destroyed_(destroyed) {
        type = messageType;
        refCount = 1;
    }
    ~CountedMessage() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// A listener that logs its deliveries, answers a set result and may act during a delivery.
class TestListener : public IListener {
public:
    TestListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    QelError ReceiveMessage(uint32_t key, IMessage*) override {
        // Logged before the action runs, so deliveries caused by the action stand behind this one
        // in the log.
        log_->push_back(name_ + ":" + std::to_string(key));
        // Copied before the action, because the action may delete this listener and result along
        // with it.
        QelError answer = result;
        if (action)
            action(); // may delete this listener
        return answer;
    }

    QelError result = kQelOk;
    // Empty means the listener only logs and answers.
    std::function<void()> action;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

using Log = std::vector<std::string>;

// Posts a fresh message and gives up the sender's reference afterwards, so the message outlives
// the call only if a listener took a reference of its own.
QelError Post(ListenerMap* map, uint32_t key) {
    DMessage* m = new DMessage(kMessagePlain);
    QelError e = ListenerMapNotify(map, key, m);
    m->Release();
    return e;
}

// Reads the list nodes directly, so an entry that was blanked but not yet unlinked would show up
// here too.
std::vector<uint32_t> Keys(ListenerMap& map) {
    std::vector<uint32_t> keys;
    for (PairListNode* n = map.entries.head; n; n = n->next)
        keys.push_back(uint32_t(n->key));
    return keys;
}

TEST(DMessage, TypeAndReferenceCount) {
    int destroyed = 0;
    CountedMessage* m = new CountedMessage(&destroyed, kMessageHyperlink);
    EXPECT_EQ(m->GetType(), kMessageHyperlink);
    EXPECT_EQ(ReturnSecondWord(static_cast<DMessage*>(m)), kMessageHyperlink);
    // The count goes from 1 to 2, back to 1 with the message still alive, and to 0, where the last
    // Release destroys it.
    m->AddRef();
    m->Release();
    EXPECT_EQ(destroyed, 0);
    m->Release();
    EXPECT_EQ(destroyed, 1);
    DMessage plain;
    EXPECT_EQ(plain.GetType(), 0u);
}

TEST(ListenerMap, OrderAndFirstError) {
    Log log;
    ListenerMap map;
    ListenerMapInit(&map);
    TestListener a("A", &log), b("B", &log);
    ASSERT_EQ(ListenerMapAdd(&map, kChannelSelection, &a), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, kChannelSelection, &b), kQelOk);
    EXPECT_EQ(Post(&map, kChannelSelection), kQelOk);
    EXPECT_EQ(log, (Log{"A:2004", "B:2004"}));

    log.clear();
    // Any value other than kQelOk stops the post. It comes back to the sender unchanged, and B,
    // registered after A, is not called.
    a.result = 0x07370321;
    EXPECT_EQ(Post(&map, kChannelSelection), 0x07370321u);
    EXPECT_EQ(log, (Log{"A:2004"}));
}

TEST(ListenerMap, SortedByUnsignedKeyThenRegistration) {
    Log log;
    ListenerMap map;
    TestListener a("A", &log), b("B", &log), c("C", &log);
    // The largest key is added first and has to end up last; a signed comparison would read it as
    // -1 and put it before 0. Key 2004 is added as A, C, B, A, which shows that equal keys keep
    // their order and that one listener may register twice.
    const std::pair<uint32_t, TestListener*> adds[] = {{0xFFFFFFFFu, &a}, {2004, &a}, {1, &b}, {2004, &c},
                                                       {3, &a},           {2004, &b}, {0, &c}, {2004, &a}};
    for (const auto& [key, l] : adds)
        ASSERT_EQ(ListenerMapAdd(&map, key, l), kQelOk);
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{0, 1, 3, 2004, 2004, 2004, 2004, 0xFFFFFFFFu}));
    EXPECT_EQ(Post(&map, 2004), kQelOk);
    // A is registered twice for this key and so is called twice, each time in its own place.
    EXPECT_EQ(log, (Log{"A:2004", "C:2004", "B:2004", "A:2004"}));
    log.clear();
    EXPECT_EQ(Post(&map, 0xFFFFFFFFu), kQelOk);
    EXPECT_EQ(Post(&map, 2), kQelOk); // nobody listens: no error
    EXPECT_EQ(log, (Log{"A:4294967295"}));
    EXPECT_TRUE(ListenerMapContainsKey(&map, 3));
    EXPECT_FALSE(ListenerMapContainsKey(&map, 2));

    // Removing removes the first registration of that listener only.
    ASSERT_EQ(ListenerMapRemove(&map, 2004, &a), kQelOk);
    log.clear();
    EXPECT_EQ(Post(&map, 2004), kQelOk);
    // The first A is gone, while the A registered last keeps its place at the end.
    EXPECT_EQ(log, (Log{"C:2004", "B:2004", "A:2004"}));
}

TEST(ListenerMap, UpperBound) {
    ListenerMap map;
    Log log;
    TestListener a("A", &log);
    PairListPair probe{7, 0};
    // An empty map answers 0, whatever the key.
    EXPECT_EQ(ListenerMapUpperBound(&map, &probe, &ListenerMapCompareKeys), 0u);
    for (uint32_t key : {1u, 1u, 3u, 5u})
        ASSERT_EQ(ListenerMapAdd(&map, key, &a), kQelOk);
    // The map holds keys 1, 1, 3, 5, and the answer is the index behind the last key not greater
    // than the probe. Key 1 gives 2, the absent 2 gives 2 as well, and 6 gives the count, 4. An
    // entry inserted at that index stands behind its equals.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 4}};
    for (const auto& [key, index] : cases) {
        probe.key = key;
        EXPECT_EQ(ListenerMapUpperBound(&map, &probe, &ListenerMapCompareKeys), index) << key;
    }
}

TEST(ListenerMap, InvalidRegistrations) {
    Log log;
    ListenerMap map;
    TestListener a("A", &log), b("B", &log);
    EXPECT_EQ(ListenerMapAdd(&map, 1, nullptr), generalErrInvalidParameter);
    ASSERT_EQ(ListenerMapAdd(&map, 2004, &a), kQelOk);
    // Key and listener must both match: here the key is known but the listener is not, and in the
    // next line it is the other way round.
    EXPECT_EQ(ListenerMapRemove(&map, 2004, &b), generalErrInvalidParameter);
    EXPECT_EQ(ListenerMapRemove(&map, 2005, &a), generalErrInvalidParameter);
    EXPECT_EQ(ListenerMapRemove(&map, 2004, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(ListenerMapRemove(&map, 2004, &a), kQelOk);
    // There was only one registration, so removing it again is an error and not a silent success.
    EXPECT_EQ(ListenerMapRemove(&map, 2004, &a), generalErrInvalidParameter);
    EXPECT_EQ(map.entries.count, 0u);
}

// A post made during a delivery runs to its end before the outer post goes on.
TEST(ListenerMap, NestedPosts) {
    Log log;
    ListenerMap map;
    TestListener a("A", &log), b("B", &log), c("C", &log);
    ASSERT_EQ(ListenerMapAdd(&map, 1, &a), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 1, &b), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 2, &c), kQelOk);
    int depth = 0;
    // The outer post logs A:1, then this posts key 2 and logs C:2, then key 1 again. In that inner
    // post A only logs, because depth is already 1, and B follows. Only then does the outer post
    // reach B, which gives the second B:1.
    a.action = [&] {
        if (depth++ > 0)
            return;
        EXPECT_EQ(Post(&map, 2), kQelOk);
        EXPECT_EQ(Post(&map, 1), kQelOk); // A re-posts once on its own channel
    };
    EXPECT_EQ(Post(&map, 1), kQelOk);
    EXPECT_EQ(log, (Log{"A:1", "C:2", "A:1", "B:1", "B:1"}));

    // A nested post's error goes to the nested sender only.
    log.clear();
    c.result = generalErrUnknownError;
    // The action takes the error and a.result stays kQelOk, so the outer post sees no failure and
    // goes on to B.
    a.action = [&] { EXPECT_EQ(Post(&map, 2), generalErrUnknownError); };
    EXPECT_EQ(Post(&map, 1), kQelOk);
    EXPECT_EQ(log, (Log{"A:1", "C:2", "B:1"}));
}

// The post visits the listeners present when it began that are still registered.
TEST(ListenerMap, ChangesDuringPost) {
    // One change to the map, made from inside A's delivery, with the logs of the post it happens
    // in and of the next one. The listeners are passed as references to pointers, so a step can
    // delete one and set it to null.
    struct Step {
        const char* name;
        std::function<void(ListenerMap&, TestListener*&, TestListener*&, TestListener*&, Log&)> during;
        Log firstPost;
        Log secondPost;
    };
    const Step steps[] = {
        {"SelfRemoval",
         [](ListenerMap& m, TestListener*& a, TestListener*&, TestListener*&, Log&) {
             // A removes the entry being visited; B and C must still be reached from there.
             EXPECT_EQ(ListenerMapRemove(&m, 5, a), kQelOk);
         },
         {"A:5", "B:5", "C:5"},
         {"B:5", "C:5"}},
        {"SelfRemovalAndDelete",
         [](ListenerMap& m, TestListener*& a, TestListener*&, TestListener*&, Log&) {
             EXPECT_EQ(ListenerMapRemove(&m, 5, a), kQelOk);
             // Listener A is freed while its own ReceiveMessage is running, so neither that method
             // nor the post may touch it afterwards.
             delete a;
             a = nullptr;
         },
         {"A:5", "B:5", "C:5"},
         {"B:5", "C:5"}},
        {"RemovesLaterListenerAndDeletesIt",
         [](ListenerMap& m, TestListener*&, TestListener*& b, TestListener*&, Log&) {
             // B is still due in this post. It must be skipped without being touched, since it is
             // freed in the next line.
             EXPECT_EQ(ListenerMapRemove(&m, 5, b), kQelOk);
             delete b;
             b = nullptr;
         },
         {"A:5", "C:5"},
         {"A:5", "C:5"}},
        {"AddsListener",
         [](ListenerMap& m, TestListener*&, TestListener*& b, TestListener*&, Log&) {
             // B is now registered twice, but the second entry did not exist when the post began,
             // so it is first called in the second post.
             EXPECT_EQ(ListenerMapAdd(&m, 5, b), kQelOk);
             EXPECT_EQ(ListenerMapAdd(&m, 4, b), kQelOk); // another key, before this one
         },
         {"A:5", "B:5", "C:5"},
         {"A:5", "B:5", "C:5", "B:5"}},
        {"RemovesAndAddsBack",
         [](ListenerMap& m, TestListener*&, TestListener*&, TestListener*& c, Log&) {
             // The new entry has the same key and the same listener as the one removed. The post
             // must still tell them apart, or C would be called in the first post.
             EXPECT_EQ(ListenerMapRemove(&m, 5, c), kQelOk);
             EXPECT_EQ(ListenerMapAdd(&m, 5, c), kQelOk); // a new registration: not this post's
         },
         {"A:5", "B:5"},
         {"A:5", "B:5", "C:5"}},
        {"ClearsMap",
         [](ListenerMap& m, TestListener*&, TestListener*&, TestListener*&, Log&) { ListenerMapClear(&m); },
         {"A:5"},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Log log;
        ListenerMap map;
        TestListener* a = new TestListener("A", &log);
        TestListener* b = new TestListener("B", &log);
        TestListener* c = new TestListener("C", &log);
        for (TestListener* l : {a, b, c})
            ASSERT_EQ(ListenerMapAdd(&map, 5, l), kQelOk);
        // The change is made in the first post only; without the flag the second post would repeat
        // it and its log would differ.
        bool done = false;
        a->action = [&] {
            if (done)
                return;
            done = true;
            // Nothing may follow this call: the step may have deleted A, and with it the action
            // that is running.
            step.during(map, a, b, c, log);
        };
        EXPECT_EQ(Post(&map, 5), kQelOk);
        EXPECT_EQ(log, step.firstPost);
        // Entries removed during a post may stay behind with value 0 while it runs. Once the
        // outermost post has ended none may be left, neither in the counter nor in the list.
        EXPECT_EQ(map.blankEntries, 0u);
        for (PairListNode* n = map.entries.head; n; n = n->next)
            EXPECT_NE(n->value, 0u);
        log.clear();
        EXPECT_EQ(Post(&map, 5), kQelOk);
        EXPECT_EQ(log, step.secondPost);
        // Cleared first, because the map holds bare pointers to the listeners. A step may have set
        // some of these to null, and deleting null does nothing.
        ListenerMapClear(&map);
        delete a;
        delete b;
        delete c;
    }
}

// A nested post removes (and destroys) a listener that the outer post has still to visit.
TEST(ListenerMap, NestedPostRemovesOuterListener) {
    Log log;
    ListenerMap map;
    TestListener a("A", &log), c("C", &log);
    TestListener* b = new TestListener("B", &log);
    ASSERT_EQ(ListenerMapAdd(&map, 1, &a), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 1, b), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 2, &c), kQelOk);
    a.action = [&] { EXPECT_EQ(Post(&map, 2), kQelOk); };
    // Runs two posts deep: A, called by the post on key 1, posts key 2, and C then removes B,
    // which the post on key 1 has not reached yet.
    c.action = [&] {
        EXPECT_EQ(ListenerMapRemove(&map, 1, b), kQelOk);
        delete b;
        b = nullptr;
        EXPECT_EQ(map.blankEntries, 1u); // the outer post still holds the entry
    };
    EXPECT_EQ(Post(&map, 1), kQelOk);
    // B is missing from the log, so the outer post noticed the removal after the nested post
    // returned.
    EXPECT_EQ(log, (Log{"A:1", "C:2"}));
    EXPECT_EQ(map.blankEntries, 0u);
    // What is left is A under key 1 and C under key 2; the blanked entry of B has been unlinked.
    EXPECT_EQ(Keys(map), (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(ListenerMapContainsKey(&map, 3));
}

TEST(ListenerMap, ManyListenersOfOneKey) {
    Log log;
    ListenerMap map;
    std::vector<TestListener*> listeners;
    for (int i = 0; i < 40; i++) {
        listeners.push_back(new TestListener(std::to_string(i), &log));
        ASSERT_EQ(ListenerMapAdd(&map, 9, listeners.back()), kQelOk);
    }
    // Listener 0 removes every odd one during the post.
    listeners[0]->action = [&] {
        // Removes 20 of the 40 entries while the post stands at the first one. Listener 0 is even
        // and stays registered.
        for (int i = 1; i < 40; i += 2)
            EXPECT_EQ(ListenerMapRemove(&map, 9, listeners[i]), kQelOk);
    };
    EXPECT_EQ(Post(&map, 9), kQelOk);
    ASSERT_EQ(log.size(), 20u);
    // The even listeners answer in order, so log entry i comes from listener 2i: entry 3, for
    // example, is "6:9".
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(log[i], std::to_string(2 * i) + ":9");
    EXPECT_EQ(map.entries.count, 20u);
    // The map must let go of the listeners before they are freed.
    ListenerMapClear(&map);
    for (TestListener* l : listeners)
        delete l;
}

TEST(DMessageQueue, OldestFirst) {
    int destroyed = 0;
    DMessageQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    for (uint32_t key : {2001u, 2002u, 2003u}) {
        // The type is derived from the key, 2001 giving 1, so the pops below can check that key
        // and message stayed together.
        CountedMessage* m = new CountedMessage(&destroyed, key - 2000);
        ASSERT_EQ(queue.ReceiveMessage(key, m), kQelOk);
        // The queue has taken a reference of its own, so dropping the creator's destroys nothing
        // yet.
        m->Release();
    }
    EXPECT_EQ(destroyed, 0);
    IMessage* out = nullptr;
    // The message out-argument is required, while the key out-argument may be null, as later pops
    // show.
    EXPECT_EQ(queue.PopMessage(nullptr, nullptr), generalErrInvalidParameter);
    for (uint32_t key : {2001u, 2002u, 2003u}) {
        uint32_t keyOut = 0;
        ASSERT_EQ(queue.PopMessage(&keyOut, &out), kQelOk);
        EXPECT_EQ(keyOut, key);
        EXPECT_EQ(out->GetType(), key - 2000);
        // A pop hands the queue's reference to the caller, so this Release is the last one and
        // destroys the message.
        out->Release();
    }
    EXPECT_EQ(destroyed, 3);
    // An empty queue answers an error and does not wait for a message.
    EXPECT_EQ(queue.PopMessage(nullptr, &out), generalErrIndexOutOfRange);
    EXPECT_EQ(queue.ReceiveMessage(1, nullptr), generalErrInvalidParameter);
}

// A message queued by two queues lives until both have released it; a queue releases what it holds
// when it is destroyed.
TEST(DMessageQueue, SharedMessageLifetime) {
    int destroyed = 0;
    ListenerMap map;
    DMessageQueue* q1 = new DMessageQueue;
    DMessageQueue* q2 = new DMessageQueue;
    ASSERT_EQ(ListenerMapAdd(&map, kChannelDeletion, q1), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, kChannelDeletion, q2), kQelOk);
    CountedMessage* m = new CountedMessage(&destroyed, kMessageDelete);
    EXPECT_EQ(ListenerMapNotify(&map, kChannelDeletion, m), kQelOk);
    m->Release();
    // The creator's reference and one for each queue make 3, and the Release leaves 2. Reading the
    // message is valid only because the queues still hold it.
    EXPECT_EQ(m->refCount, 2);
    IMessage* out = nullptr;
    ASSERT_EQ(q1->PopMessage(nullptr, &out), kQelOk);
    out->Release();
    EXPECT_EQ(destroyed, 0);
    // Unregistered before the delete, because the map keeps a bare pointer to the queue.
    ASSERT_EQ(ListenerMapRemove(&map, kChannelDeletion, q2), kQelOk);
    delete q2;
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(ListenerMapRemove(&map, kChannelDeletion, q1), kQelOk);
    delete q1;
}

// A message appended during a delivery stands behind the messages already queued.
TEST(DMessageQueue, ArrivalOrderAcrossNestedPosts) {
    Log log;
    ListenerMap map;
    DMessageQueue queue;
    TestListener poster("P", &log);
    ASSERT_EQ(ListenerMapAdd(&map, 1, &poster), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 1, &queue), kQelOk);
    ASSERT_EQ(ListenerMapAdd(&map, 2, &queue), kQelOk);
    int destroyed = 0;
    // The poster is registered ahead of the queue on key 1. Its inner message of type 22 therefore
    // reaches the queue through key 2 before the outer one of type 11 does, and is popped first.
    poster.action = [&] {
        CountedMessage* inner = new CountedMessage(&destroyed, 22);
        EXPECT_EQ(ListenerMapNotify(&map, 2, inner), kQelOk);
        inner->Release();
    };
    CountedMessage* outer = new CountedMessage(&destroyed, 11);
    EXPECT_EQ(ListenerMapNotify(&map, 1, outer), kQelOk);
    outer->Release();
    IMessage* out = nullptr;
    ASSERT_EQ(queue.PopMessage(nullptr, &out), kQelOk);
    EXPECT_EQ(out->GetType(), 22u);
    out->Release();
    ASSERT_EQ(queue.PopMessage(nullptr, &out), kQelOk);
    EXPECT_EQ(out->GetType(), 11u);
    out->Release();
    EXPECT_EQ(destroyed, 2);
}

// Failing each allocation in turn: nothing leaks, nothing is half done, and the operation succeeds once
// the allocations are there.
TEST(MessagingFailures, QueueAppend) {
    int destroyed = 0;
    DMessageQueue queue;
    CountedMessage* m = new CountedMessage(&destroyed);
    // The next nothrow allocation fails, which is the one the queue needs to store the message.
    gNothrowCountdown = 1;
    EXPECT_EQ(queue.ReceiveMessage(7, m), generalErrMemoryError);
    gNothrowCountdown = 0;
    EXPECT_EQ(m->refCount, 1); // no reference taken for a message that was not stored
    EXPECT_TRUE(queue.IsEmpty());
    m->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(MessagingFailures, RegistrationAndPost) {
    Log log;
    ListenerMap map;
    std::vector<TestListener*> listeners;
    for (int i = 0; i < 20; i++)
        listeners.push_back(new TestListener("L", &log));
    // Round n fails the nth counted allocation, first those of the registrations and then those of
    // the post. The loop ends with the first round in which nothing failed, so each allocation has
    // failed once by then.
    for (int n = 1;; n++) {
        gNothrowCountdown = n;
        QelError e = kQelOk;
        size_t added = 0;
        for (TestListener* l : listeners) {
            e = ListenerMapAdd(&map, 3, l);
            if (e != kQelOk)
                break;
            added++;
        }
        // The post runs only if all 20 registrations succeeded, so an error always belongs to the
        // first operation that failed.
        if (e == kQelOk)
            e = Post(&map, 3);
        // The countdown started at n, which is at least 1, so 0 means that the failure was used
        // up. It has to be read before the next line resets it.
        bool failed = gNothrowCountdown == 0;
        gNothrowCountdown = 0;
        // A failed registration must leave no entry behind, and a failed post must not change the
        // registrations.
        EXPECT_EQ(map.entries.count, added);
        if (!failed) {
            EXPECT_EQ(e, kQelOk);
            EXPECT_EQ(log.size(), 20u);
            break;
        }
        EXPECT_EQ(e, generalErrMemoryError) << n;
        // A post that cannot take its listeners delivers to none of them.
        EXPECT_TRUE(log.empty()) << n;
        // The next round starts from an empty map; otherwise the registrations of this one would
        // add up.
        ListenerMapClear(&map);
        log.clear();
        // Ends the test if a failure is still reported after 99 rounds, which would otherwise go
        // on forever.
        ASSERT_LT(n, 100);
    }
    ListenerMapClear(&map);
    for (TestListener* l : listeners)
        delete l;
}

} // namespace
