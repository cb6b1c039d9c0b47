// The data messenger's broadcasts and notices.
#include "word/model/plex/DDataMessenger.h"

#include "word/model/records/DDataObject.h"
#include "word/model/streams/StreamNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scribon {

namespace {

// Checks which data objects the messenger reaches, in what order, and which error it hands back.
// Each fake object appends its name and the call to a log shared by the test, so one vector shows
// the order across objects, and its destructor raises a shared counter. One test broadcasts over
// heap objects with an empty slot among them; the other sends notices through ReceiveMessage to a
// single object. The log and counter belong to the test and must outlive the objects.
class FakeObject : public DDataObject {
public:
    FakeObject(std::string n, std::vector<std::string>* l, int* destroyed) : name(std::move(n)), log(l), gone(destroyed) {}
    ~FakeObject() override { ++*gone; }
    // Logs before it looks at failOn, so the call that fails is in the log too.
    QelError Note(const char* what) {
        log->push_back(name + ":" + what);
        return failOn == what ? failure : 0;
    }
    QelError CloseFiles(bool) override { return Note("close"); }
    QelError Flush() override { return Note("flush"); }
    QelError Undo() override { return Note("undo"); }
    QelError Redo() override { return Note("redo"); }
    QelError StartChange() override { return Note("start"); }
    QelError EndChange() override { return Note("end"); }
    // Bypasses Note to log the numbers as well; failOn has no effect here.
    QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream*) override {
        log->push_back(name + ":shift " + std::to_string(position) + " " + std::to_string(delta));
        return 0;
    }
    std::string name;
    std::vector<std::string>* log;
    int* gone;
    std::string failOn;
    QelError failure = 0x07370399;
};

TEST(DDataMessengerTest, BroadcastsStopAtFirstFailureCloseVisitsAll) {
    std::vector<std::string> log;
    int destroyed = 0;
    auto* a = new FakeObject("A", &log, &destroyed);
    auto* b = new FakeObject("B", &log, &destroyed);
    auto* c = new FakeObject("C", &log, &destroyed);
    b->failOn = "undo";
    // The null slot must be stepped over: Redo below logs three calls for four slots.
    DDataObject* objects[] = {a, nullptr, b, c};
    DDataMessenger messenger;
    ASSERT_EQ(messenger.SetObjects(objects, 4), 0u);

    EXPECT_EQ(messenger.Undo(), 0x07370399u);
    EXPECT_EQ(log, (std::vector<std::string>{"A:undo", "B:undo"}));
    log.clear();
    EXPECT_EQ(messenger.Redo(), 0u);
    EXPECT_EQ(log.size(), 3u);

    // Closing files goes on after a failure, so no object keeps a file open; the first failure is given.
    log.clear();
    a->failOn = "close";
    b->failOn = "close";
    // A different code from A's, so the result shows which failure was kept.
    b->failure = 0x07370398;
    EXPECT_EQ(messenger.CloseFiles(true), 0x07370399u);
    EXPECT_EQ(log, (std::vector<std::string>{"A:close", "B:close", "C:close"}));

    // The messenger clears the caller's own array, so the second call finds nothing to delete and
    // the counter stays at 3.
    messenger.DestroyObjects();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(objects[0], nullptr);
    EXPECT_EQ(objects[3], nullptr);
    messenger.DestroyObjects();
    EXPECT_EQ(destroyed, 3);

    DDataMessenger empty;
    EXPECT_EQ(empty.Undo(), 0u);
    EXPECT_EQ(empty.CloseFiles(false), 0u);
}

TEST(DDataMessengerTest, NoticesByKind) {
    std::vector<std::string> log;
    int destroyed = 0;
    // Lives on the stack, so this test must not call DestroyObjects.
    FakeObject a("A", &log, &destroyed);
    DDataObject* objects[] = {&a};
    DDataMessenger messenger;
    ASSERT_EQ(messenger.SetObjects(objects, 1), 0u);
    DShiftNotifyMessage shift;
    shift.position = 40;
    shift.delta = -3;
    DSizeNotifyMessage size;
    DMessage flush(kFlushNotifyType), start(kStartChangeNotifyType), end(kEndChangeNotifyType), other(12);
    EXPECT_EQ(messenger.ReceiveMessage(kStreamNoticeKey, &shift), 0u);
    // The size notice is accepted but reaches no object: the log below has no entry for it.
    EXPECT_EQ(messenger.ReceiveMessage(kStreamNoticeKey, &size), 0u);
    EXPECT_EQ(messenger.ReceiveMessage(kChangeNoticeKey, &flush), 0u);
    EXPECT_EQ(messenger.ReceiveMessage(kChangeNoticeKey, &start), 0u);
    EXPECT_EQ(messenger.ReceiveMessage(kChangeNoticeKey, &end), 0u);
    EXPECT_EQ(messenger.ReceiveMessage(kChangeNoticeKey, &other), wpdmErrUnknownNotice);
    EXPECT_EQ(log, (std::vector<std::string>{"A:shift 40 -3", "A:flush", "A:start", "A:end"}));
}

} // namespace

}  // namespace scribon
