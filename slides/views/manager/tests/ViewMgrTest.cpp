// The view manager over recording views: set-up and destruction, building and switching views (and the
// refused show), the forwarding frame and its nesting count, notices deferred during an operation, the
// queued requests, text changes and the view for the selection, and what a failure leaves behind.
#include "slides/views/manager/tests/ManagerTestWorld.h"

#include "foundation/messaging/DMessageQueue.h"
#include "slides/views/blocks/DViewBlock.h"
#include "slides/views/text/DPowerPointFlattener.h"

namespace vistrel {

namespace {

// Drives a view manager by direct calls and by posted notices, and checks the view calls, the
// notices to the main view, the current view and the nesting count. A typical test switches to a
// starting view and clears the log, so that the expected list holds just the calls under test. A
// notice posted on its own is handled before Post returns, while one posted from the duringPen
// hook waits in the queue until the view's pen operation is over. A failure can leave the nesting
// count raised, which is why tests call DropQueue before they go on.
constexpr uint32_t kSlid = kViewCodeSlide, kOutl = kViewCodeOutline, kNote = kViewCodeNotes;

// Compares the state after Setup with the state after Release, so each thing Setup adds is also
// seen to be taken away.
TEST(ViewMgrSetup, RegistersUnderTheThreeKeysAndLeavesNothingBehind) {
    ManagerWorld world;
    ASSERT_EQ(world.setupError, kQelOk);
    EXPECT_TRUE(ListenerMapContainsKey(&world.listeners, kPresKeyDataChange));
    EXPECT_TRUE(ListenerMapContainsKey(&world.listeners, kPresKeySelection));
    EXPECT_TRUE(ListenerMapContainsKey(&world.listeners, kPresKeyViewRequest));
    EXPECT_EQ(world.context.model, world.model);
    EXPECT_NE(world.context.renderEngine, nullptr);
    EXPECT_NE(world.context.caret, nullptr);
    // One reference is the world's own from Parse, the other was taken during Setup; after the
    // manager's Release the count is back to 1.
    EXPECT_EQ(world.model->referenceCount, 2u);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
    EXPECT_EQ(world.log.alive, 1);

    world.manager->Release();
    // Keeps the world's destructor from releasing the manager a second time.
    world.manager = nullptr;
    EXPECT_EQ(world.log.alive, 0);
    EXPECT_EQ(world.model->referenceCount, 1u);
    // A key is in the map only while something listens under it. The recorder sits under a key of
    // its own, so it does not disturb these checks.
    EXPECT_FALSE(ListenerMapContainsKey(&world.listeners, kPresKeyDataChange));
    EXPECT_FALSE(ListenerMapContainsKey(&world.listeners, kPresKeySelection));
    EXPECT_FALSE(ListenerMapContainsKey(&world.listeners, kPresKeyViewRequest));
    // The context is the controller's and outlives the manager: no pointer into what went.
    EXPECT_EQ(world.context.model, nullptr);
    EXPECT_EQ(world.context.renderEngine, nullptr);
    EXPECT_EQ(world.context.caret, nullptr);
    // A model notice after the manager went reaches nobody.
    EXPECT_EQ(world.Post(kPresKeyDataChange, new DPowerPointDataRedrawMessage()), kQelOk);
}

// Uses a manager whose Setup was refused, so it has neither a model nor a view, and checks that
// each call still answers with an error or a marker value.
TEST(ViewMgrSetup, RefusesWhatIsMissing) {
    DPresViewMgr* manager = new DPresViewMgr();
    ViewContext empty;
    EXPECT_EQ(manager->Setup(nullptr, nullptr, nullptr, &empty), generalErrNULLPointer);
    // With no view, the code and the slide are both reported as 0xFFFFFFFF, which cannot be
    // confused with slide 0.
    EXPECT_EQ(manager->GetCurrentViewCode(), 0xFFFFFFFFu);
    EXPECT_EQ(manager->GetCurrentSlideIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(manager->SwitchView(kOutl, true, 0), generalErrNULLPointer);
    manager->DropQueue();
    bool done = false;
    EXPECT_EQ(manager->Find(nullptr, &done, kFindInteractive), generalErrNULLPointer);
    // A result of 0 shows that the refused Setup left no extra reference on the manager.
    EXPECT_EQ(manager->Release(), 0u);
}

TEST(ViewMgrViews, BuildingAViewTellsTheMainViewAndKeepsTheSlide) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 2), kQelOk);
    // The vector comparison fixes the number of notices as well as their order: kind 8 first, then
    // kind 9.
    EXPECT_EQ(world.notices.kinds, (std::vector<uint32_t>{8, 9}));
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"Initialize 2", "LayOut 2"}));
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kOutl);

    // The same code again: nothing happens.
    world.notices.kinds.clear();
    world.log.calls.clear();
    // Asks for slide 4 on purpose. The request is dropped whole because the code is the current
    // one, so the view stays on slide 2, as the next switch shows.
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 4), kQelOk);
    EXPECT_TRUE(world.notices.kinds.empty());
    EXPECT_TRUE(world.log.calls.empty());

    // 0x7FFF7FFF keeps the old view's slide; without lay-out only Initialize runs.
    ASSERT_EQ(world.manager->SwitchView(kNote, false, 0x7FFF7FFF), kQelOk);
    // The 2 comes from the outline that is being replaced, not from the ignored request for slide
    // 4.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"Initialize 2"}));
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 2u);
    // The outline is gone and only the notes view is left; a leaked reference would make this 2.
    EXPECT_EQ(world.log.alive, 1);
    EXPECT_EQ(world.manager->NestingCount(), 0);

    // Code 0 leaves no view.
    ASSERT_EQ(world.manager->SwitchView(0, true, 0), kQelOk);
    EXPECT_EQ(world.log.alive, 0);
    EXPECT_EQ(world.manager->Paint(nullptr), generalErrNULLPointer);
}

// The refusal has to come before the old view is given up, otherwise the manager would be left
// with nothing to paint.
TEST(ViewMgrViews, TheShowIsRefusedAndTheOldViewStays) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 3), kQelOk);
    world.notices.kinds.clear();
    world.log.calls.clear();
    EXPECT_EQ(world.manager->SwitchView(kViewCodeShow, true, 1), generalErrNotImplemented);
    EXPECT_EQ(world.log.alive, 1);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kSlid);
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 3u);
    // No notice went out either, so the main view is not told of a switch that did not happen.
    EXPECT_TRUE(world.notices.kinds.empty());
    // The next paint still has a view to draw.
    world.manager->DropQueue();
    EXPECT_EQ(world.manager->Paint(nullptr), kQelOk);

    // A queued switch request to the show is refused the same way.
    auto* request = new DSwitchViewMessage(DSwitchViewMessage::kSwitch, kViewCodeShow, 0);
    // Posted inside the pen operation, the request is only queued, so Post itself succeeds.
    world.log.duringPen = [&] { EXPECT_EQ(world.Post(kPresKeyViewRequest, request), kQelOk); };
    bool handled = false;
    // The refusal surfaces here: the queued request is handled before OnPenDown returns, and its
    // error becomes the result of the pen call.
    EXPECT_EQ(world.manager->OnPenDown(1, 1, 0, nullptr, &handled), generalErrNotImplemented);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kSlid);
}

// Passing false keeps the recording factory out, so the manager builds the program's own slide
// view. It is not laid out here.
TEST(ViewMgrViews, TheDefaultFactoryMakesTheSlideView) {
    ManagerWorld world(kFiveSlides, false);
    ASSERT_EQ(world.manager->SwitchView(kSlid, false, 1), kQelOk);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kSlid);
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 1u);
}

TEST(ViewMgrViews, TheDefaultFactoryMakesEachViewForItsCode) {
    // Each row holds the code asked for and the code of the view that results. The last row is a
    // code that names no view and falls back to the slide view.
    const uint32_t codes[][2] = {{kSlid, kSlid}, {kOutl, kOutl}, {kNote, kNote}, {0x41424344, kSlid}};
    for (const auto& row : codes) {
        IPresEditView* view = nullptr;
        ASSERT_EQ(PresMakeView(nullptr, row[0], &view), kQelOk);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetViewCode(), row[1]);
        // The factory hands out a single reference, so this one Release ends the view.
        EXPECT_EQ(view->Release(), 0u);
    }
}

// Every forwarder: without a view, through the view, and failing inside the view.
struct ForwarderCase {
    // Serves twice: as the name expected first in the log and as the failAt value. It is the
    // view's method, so Refresh is listed under LayOut.
    const char* operation;
    std::function<QelError(DPresViewMgr*)> call;
    // Differs by operation: OnPenUp without a view succeeds, and Refresh answers with another
    // error than the rest.
    QelError withoutView;
};

// Takes each case through three stages in one world: no view, a working view, and a view that
// fails once.
TEST(ViewMgrForwarding, EachForwarderRunsInTheFrame) {
    const PresPoint point{1, 2};
    bool handled = false;
    const std::vector<ForwarderCase> cases = {
        {"ScrollBy", [](DPresViewMgr* m) { return m->ScrollBy(1, 10, 0x7FFF7FFF); }, generalErrNULLPointer},
        {"ScrollByLine", [](DPresViewMgr* m) { return m->ScrollByLine(1, 0x7FFF7FFF); }, generalErrNULLPointer},
        {"ScrollByPage", [](DPresViewMgr* m) { return m->ScrollByPage(0, 0x7FFF7FFF); }, generalErrNULLPointer},
        {"ScrollToThumbAndUpdate", [](DPresViewMgr* m) { return m->ScrollToThumbAndUpdate(500, 0x7FFF7FFF); },
         generalErrNULLPointer},
        {"OnPenDown", [&](DPresViewMgr* m) { return m->OnPenDown(1, 2, 0, &point, &handled); }, generalErrNULLPointer},
        {"OnPenUp", [&](DPresViewMgr* m) { return m->OnPenUp(1, 2, 0, &point, &handled); }, kQelOk},
        {"OnPenMove", [&](DPresViewMgr* m) { return m->OnPenMove(1, 2, 0, &point, &handled); }, generalErrNULLPointer},
        {"MoveCaret", [](DPresViewMgr* m) { return m->MoveCaret(1, 0); }, generalErrNULLPointer},
        {"LayOut", [](DPresViewMgr* m) { return m->Refresh(); }, generalErrInvalidParameter},
    };
    for (const ForwarderCase& c : cases) {
        SCOPED_TRACE(c.operation);
        // A fresh world for each case, so a raised count or a leftover view cannot carry over to
        // the next.
        ManagerWorld world;
        EXPECT_EQ(c.call(world.manager), c.withoutView);
        EXPECT_EQ(world.manager->NestingCount(), 0);
        ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
        world.log.calls.clear();
        EXPECT_EQ(c.call(world.manager), kQelOk);
        ASSERT_FALSE(world.log.calls.empty());
        // Only the name is compared, because some entries carry arguments: Refresh logs "LayOut 1"
        // here. Later entries are left open, since OnPenDown adds a second one.
        EXPECT_EQ(world.log.calls[0].substr(0, world.log.calls[0].find(' ')), c.operation);
        EXPECT_EQ(world.manager->NestingCount(), 0);

        // A failing view operation answers its code at once and leaves the count raised; dropping the
        // queue resets it and a new layout repairs the view.
        world.log.failAt = c.operation;
        world.log.failCode = ssViewErrInvalidParam;
        EXPECT_EQ(c.call(world.manager), ssViewErrInvalidParam);
        EXPECT_EQ(world.manager->NestingCount(), 1);
        world.manager->DropQueue();
        EXPECT_EQ(world.manager->NestingCount(), 0);
        EXPECT_EQ(world.manager->Refresh(), kQelOk);
        EXPECT_EQ(world.manager->NestingCount(), 0);
    }
}

TEST(ViewMgrForwarding, ANoticeDuringAPenOperationIsHandledBeforeItReturns) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.log.calls.clear();
    world.log.duringPen = [&] {
        auto* change = new DSelectionChangeMessage();
        // Both ends lie in text 1 of slide 0 and the end, 4, is not before the start, 2, so the
        // notice passes the manager's checks once it is handled.
        change->firstSlide = change->secondSlide = 0;
        change->firstText = change->secondText = 1;
        change->start = 2;
        change->end = 4;
        EXPECT_EQ(world.Post(kPresKeySelection, change), kQelOk);
        // Deferred: nothing reached the view yet.
        EXPECT_EQ(world.log.calls.back(), "OnPenDown");
        // The message waits in the manager's queue, because handling it now would call into a view
        // that is still inside OnPenDown.
        EXPECT_FALSE(world.manager->Queue()->IsEmpty());
    };
    bool handled = false;
    ASSERT_EQ(world.manager->OnPenDown(5, 5, 0, nullptr, &handled), kQelOk);
    // The notice comes after the view has returned but before the manager's OnPenDown does, so the
    // caller never sees a stale selection.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"OnPenDown", "OnPenDown returns", "OnSelectionChange 2"}));
    EXPECT_TRUE(world.manager->Queue()->IsEmpty());
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

TEST(ViewMgrForwarding, ATextChangeDuringAPenOperationIsAppliedBeforeItReturns) {
    ManagerWorld world;
    world.Select(1, 1, 4, 4);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
    world.log.calls.clear();
    world.log.duringPen = [&] {
        // As typing at the pen's caret: the model changes the text and posts its notice at once.
        world.Slide(1).texts[1].paragraphs[0].second = u"Bodyxyz one";
        auto* change = new DPowerPointDataChangeMessage();
        change->slideIndex = 1;
        change->textObject = 1;
        // The old range is empty and the new one starts at the same place, which describes a pure
        // insertion: 3 characters at 4 to 7, counted from the start of the text object.
        change->oldStart = change->oldEnd = change->newStart = 4;
        change->newEnd = 7;
        change->lengthDifference = 3;
        EXPECT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
        // The model's text has already changed at this point, but the view must not hear of it
        // until its pen operation is over.
        EXPECT_TRUE(world.log.records.empty());
    };
    bool handled = false;
    ASSERT_EQ(world.manager->OnPenDown(5, 5, 0, nullptr, &handled), kQelOk);
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"OnPenDown", "OnPenDown returns", "ApplyTextChange"}));
    ASSERT_EQ(world.log.records.size(), 1u);
    // Positions are now in the whole outline. Slide 1's body starts at 11 + 10 + 10 = 31, so 4
    // becomes 35 and 7 becomes 38; the last value is the growth of 3.
    EXPECT_EQ(world.log.records[0], (std::array<uint32_t, 5>{35, 35, 35, 38, 3}));
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

// The flattened text belongs to the manager and not to a view, so it has to follow the model even
// while no view exists. Otherwise a view built later would start from old offsets.
TEST(ViewMgrNotices, WithoutAViewNoticesOnlyKeepTheFlattenedTextRight) {
    ManagerWorld world;
    world.Select(1, 1, 4, 4);
    world.Slide(1).texts[1].paragraphs[0].second = u"Bodyxyz one";
    // The ranges are left as constructed; the text object is found by slide and text number.
    auto* change = new DPowerPointDataChangeMessage();
    change->slideIndex = 1;
    change->textObject = 1;
    change->changeKind = 0;
    change->lengthDifference = 3;
    EXPECT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
    EXPECT_EQ(world.Post(kPresKeyDataChange, new DPowerPointDataRedrawMessage()), kQelOk);
    EXPECT_EQ(world.Post(kPresKeySelection, new DCursorChangeMessage(1, 1, 1, 2)), kQelOk);
    EXPECT_EQ(world.Post(kPresKeySelection, new DShowSelectionMessage(1)), kQelOk);
    EXPECT_EQ(world.log.alive, 0); // no view was made behind the controller's back
    uint32_t start = 0, end = 0;
    ASSERT_EQ(world.manager->outlineFlattener->GetObjectRange(1, 1, &start, &end), kQelOk);
    // "Bodyxyz one" has 11 characters, and the flattened text counts one more for each text
    // object.
    EXPECT_EQ(end - start, 12u);
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

// A message that was already waiting when an operation starts is thrown away, not handled late;
// the absence of "DragScroll 1 30" from the log shows it.
TEST(ViewMgrForwarding, AnOperationCancelsWhatTheViewsHadQueued) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    auto* stale = new DDragScrollMessage(1, 30);
    // Goes straight into the queue, past the listener map, so that it waits there although no
    // operation is running.
    ASSERT_EQ(world.manager->Queue()->ReceiveMessage(kPresKeyViewRequest, stale), kQelOk);
    // Gives up only the reference from new.
    stale->Release();
    world.log.calls.clear();
    ASSERT_EQ(world.manager->MoveCaret(1, 0), kQelOk);
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"MoveCaret"}));
}

// Selection notices: both ends in one text object of one slide, the end not before the start.
TEST(ViewMgrNotices, SelectionChangesMustLieInOneTextObject) {
    struct Case {
        const char* name;
        uint16_t slide1, text1;
        uint32_t start;
        uint16_t slide2, text2;
        uint32_t end;
        QelError expected;
    };
    const Case cases[] = {
        {"one text object", 1, 1, 3, 1, 1, 7, kQelOk},
        {"a caret", 1, 1, 3, 1, 1, 3, kQelOk},
        {"two text objects", 1, 0, 3, 1, 1, 2, ssViewErrInvalidParam},
        {"two slides", 1, 1, 3, 2, 1, 5, ssViewErrInvalidParam},
        {"end before start", 1, 1, 7, 1, 1, 3, ssViewErrInvalidParam},
    };
    // Each case gets its own world, so a refused notice cannot affect the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld world;
        ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
        world.log.calls.clear();
        auto* change = new DSelectionChangeMessage();
        change->firstSlide = c.slide1;
        change->firstText = c.text1;
        change->start = c.start;
        change->secondSlide = c.slide2;
        change->secondText = c.text2;
        change->end = c.end;
        // No operation is running, so the notice is handled at once and its error comes back
        // through Post.
        EXPECT_EQ(world.Post(kPresKeySelection, change), c.expected);
        if (c.expected == kQelOk) {
            // Only the start reaches the view; the end serves for the check.
            EXPECT_EQ(world.log.calls, (std::vector<std::string>{"OnSelectionChange " + std::to_string(c.start)}));
            EXPECT_EQ(world.manager->NestingCount(), 0);
        } else {
            // The refusal comes before the view is called, so the view never sees a selection it
            // could not show.
            EXPECT_TRUE(world.log.calls.empty());
            world.manager->DropQueue();
        }
    }
}

TEST(ViewMgrNotices, CaretNoticesShowOrStopTheCaret) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.log.calls.clear();
    EXPECT_EQ(world.Post(kPresKeySelection, new DCursorChangeMessage(1, 3, 1, 12)), kQelOk);
    // The key packs two numbers of the notice: 3 in the low 16 bits and 1 above them, which makes
    // 0x10003.
    EXPECT_EQ(world.log.lastCursorKey, 3u | (1u << 16));
    EXPECT_EQ(world.log.lastCursorPosition, 12u);
    world.log.calls.clear();
    // The first argument is now 0. The notice is accepted, but no caret position is passed to the
    // view.
    EXPECT_EQ(world.Post(kPresKeySelection, new DCursorChangeMessage(0, 3, 1, 12)), kQelOk);
    EXPECT_TRUE(world.log.calls.empty());
}

TEST(ViewMgrNotices, ShowSelectionValuesChoosePlacements) {
    // Each row is the value in the notice and the two arguments ShowSelection must get. Values
    // outside 1 to 5, here 0 and 9, are not refused but treated like 2.
    const uint32_t expected[][3] = {{1, 0, 2}, {2, 0, 0}, {3, 0, 2}, {4, 2, 2}, {5, 2, 2}, {0, 0, 0}, {9, 0, 0}};
    for (const auto& row : expected) {
        SCOPED_TRACE(row[0]);
        ManagerWorld world;
        // The selection lies in a body, which the outline holds, so the notice has no cause to
        // switch views.
        world.Select(2, 1, 0, 0);
        ASSERT_EQ(world.manager->SwitchView(kOutl, true, 2), kQelOk);
        EXPECT_EQ(world.Post(kPresKeySelection, new DShowSelectionMessage(row[0])), kQelOk);
        EXPECT_EQ(world.log.lastShowFirst, row[1]);
        EXPECT_EQ(world.log.lastShowSecond, row[2]);
        EXPECT_EQ(world.manager->GetCurrentViewCode(), kOutl);
    }
}

TEST(ViewMgrNotices, QueuedRequestsAreHandledInArrivalOrder) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.log.calls.clear();
    world.log.duringPen = [&] {
        // Both requests are posted while the pen operation runs, so both wait and their order in
        // the queue matters.
        EXPECT_EQ(world.Post(kPresKeyViewRequest, new DDragScrollMessage(1, 20)), kQelOk);
        EXPECT_EQ(world.Post(kPresKeyViewRequest,
                             new DSwitchViewMessage(DSwitchViewMessage::kSwitch, kSlid, 3)),
                  kQelOk);
    };
    bool handled = false;
    ASSERT_EQ(world.manager->OnPenDown(0, 0, 0, nullptr, &handled), kQelOk);
    // The scroll must still reach the outline. Were the switch handled first, "DragScroll 1 20"
    // would come after "LayOut 3" and move the new view instead.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"OnPenDown", "OnPenDown returns", "DragScroll 1 20",
                                                         "Initialize 3", "LayOut 3"}));
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kSlid);
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

// The five values a text change hands the view, with and without the notice's own ranges.
TEST(ViewMgrNotices, TextChangesHandTheViewFiveValues) {
    // The outline holds per slide its title and body, each its length + 1: slide 0 "Title zero" (11),
    // "Body zero" (10), slide 1 "Title one" starts at 21.
    struct Case {
        const char* name;
        // Positions within the text object, as the notice carries them; 0x7FFF7FFF marks one that
        // is not known.
        uint32_t oldStart, oldEnd, newStart, newEnd;
        // What the notice claims. The view gets 3 in all three rows, also where the notice says 2,
        // because the flattened object really grows from 9 to 12.
        int32_t notedDelta;
        // The notice's ranges are used only if they are complete and agree with the real growth.
        // Otherwise the whole object counts as replaced: "Body one" has 8 characters, so the old
        // range is 31 to 39, and the new text has 11, so the new range is 31 to 42.
        std::array<uint32_t, 5> record;
    };
    // Slide 1's body "Body one" at 31 grows by 3 characters ("xyz" typed at 4).
    const Case cases[] = {
        {"ranges carried", 4, 4, 4, 7, 3, {35, 35, 35, 38, 3}},
        {"a range unknown", 0x7FFF7FFF, 4, 4, 7, 3, {31, 39, 31, 42, 3}},
        {"length change differs", 4, 4, 4, 7, 2, {31, 39, 31, 42, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld world;
        world.Select(1, 1, 4, 4);
        ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
        // Changed after the switch, so the flattened text still has the old length when the notice
        // arrives and the growth can be measured.
        world.Slide(1).texts[1].paragraphs[0].second = u"Bodyxyz one";
        auto* change = new DPowerPointDataChangeMessage();
        change->slideIndex = 1;
        change->textObject = 1;
        change->oldStart = c.oldStart;
        change->oldEnd = c.oldEnd;
        change->newStart = c.newStart;
        change->newEnd = c.newEnd;
        change->lengthDifference = c.notedDelta;
        ASSERT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
        ASSERT_EQ(world.log.records.size(), 1u);
        EXPECT_EQ(world.log.records[0], c.record);
        uint32_t start = 0, end = 0;
        ASSERT_EQ(world.manager->outlineFlattener->GetObjectRange(1, 1, &start, &end), kQelOk);
        EXPECT_EQ(end - start, 12u);
    }
}

// The outline holds titles and bodies and the notes view holds the notes. If the current view does
// not hold the edited text, the manager changes to the one that does.
TEST(ViewMgrNotices, AnEditElsewhereSwitchesToTheViewThatHoldsIt) {
    struct Case {
        const char* name;
        uint32_t current;
        uint16_t text;
        uint32_t expectedView;
    };
    const Case cases[] = {
        {"notes from the outline", kOutl, kPresNotesText, kNote},
        {"a body from the slide view", kSlid, 1, kOutl},
        {"a title from the slide view", kSlid, 0, kOutl},
        {"a title in the outline", kOutl, 0, kOutl},
        {"a body from the notes", kNote, 1, kOutl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld world;
        ASSERT_EQ(world.manager->SwitchView(c.current, true, 0), kQelOk);
        // Set after the switch and without a notice, so the current view and the selection
        // disagree until the change is posted.
        world.Select(2, c.text, 0, 0);
        // Either branch adds a single character, to match the length difference of 1 in the
        // notice.
        if (c.text == kPresNotesText) world.Slide(2).notes = u"Notes twox";
        else world.Slide(2).texts[c.text].paragraphs[0].second += u"x";
        auto* change = new DPowerPointDataChangeMessage();
        change->slideIndex = 2;
        change->textObject = c.text;
        change->changeKind = 0; // the view is checked against the selection
        change->oldStart = change->oldEnd = change->newStart = 0;
        change->newEnd = 1;
        change->lengthDifference = 1;
        // Drops the calls of the first switch, so that what is left was caused by the notice.
        world.log.calls.clear();
        ASSERT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
        EXPECT_EQ(world.manager->GetCurrentViewCode(), c.expectedView);
        if (c.expectedView != c.current) {
            // Switched: laid out at the selection's slide and asked to show it, no change applied.
            EXPECT_TRUE(world.log.records.empty());
            EXPECT_EQ(world.log.calls.back(), "ShowSelection 0 2");
            EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 2u);
        } else {
            // The view already holds the text, so it is given the change instead of being
            // replaced.
            EXPECT_EQ(world.log.records.size(), 1u);
        }
        EXPECT_EQ(world.manager->NestingCount(), 0);
    }
}

TEST(ViewMgrNotices, TheSlideViewRedrawsForATextChange) {
    ManagerWorld world;
    // Makes ApplyTextChange answer generalErrNotImplemented, the way a view says that it cannot
    // update part of its text.
    world.log.slideViewLike = true;
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 2), kQelOk);
    world.log.calls.clear();
    world.Slide(2).texts[1].paragraphs[0].second = u"Body twoo";
    auto* change = new DPowerPointDataChangeMessage();
    change->slideIndex = 2;
    change->textObject = 1;
    change->lengthDifference = 1;
    change->newEnd = 1;
    // That answer does not reach the sender: the manager takes it as a request to lay the slide
    // out again.
    EXPECT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
    // A full layout of the current slide takes the place of the partial update. The refused
    // ApplyTextChange is missing because the view answers before it logs.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"LayOut 2"}));
}

TEST(ViewMgrNotices, AReloadRebuildsTheFlattenedTextAndReloadsTheView) {
    ManagerWorld world;
    world.Select(1, 1, 0, 0);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 1), kQelOk);
    world.log.calls.clear();
    // Edits a slide other than the current one, and the redraw notice does not say where, so the
    // manager has to rebuild the text of the whole deck.
    world.Slide(0).texts[1].paragraphs[0].second = u"A much longer body";
    ASSERT_EQ(world.Post(kPresKeyDataChange, new DPowerPointDataRedrawMessage()), kQelOk);
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"Reload"}));
    uint32_t start = 0, end = 0;
    ASSERT_EQ(world.manager->outlineFlattener->GetObjectRange(0, 1, &start, &end), kQelOk);
    // "A much longer body" has 18 characters, plus one for the text object.
    EXPECT_EQ(end - start, 19u);

    // The selection in the notes: the notes view is built and asked to show it.
    world.Select(3, kPresNotesText, 2, 2);
    world.log.calls.clear();
    ASSERT_EQ(world.Post(kPresKeyDataChange, new DPowerPointDataRedrawMessage()), kQelOk);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kNote);
    // There is no "Reload" here: a view that has just been built and laid out is up to date
    // already.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"Initialize 3", "LayOut 3", "ShowSelection 0 2"}));
}

TEST(ViewMgrOperations, SlideChangesAndRectanglesAndStates) {
    ManagerWorld world;
    // Without a view this gives the invalid-parameter error, not the null-pointer error that
    // SwitchView gives before Setup.
    EXPECT_EQ(world.manager->GoToSlide(1), ssViewErrInvalidParam);
    world.manager->DropQueue();
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 0), kQelOk);
    world.notices.kinds.clear();
    world.log.calls.clear();
    ASSERT_EQ(world.manager->GoToSlide(4), kQelOk);
    // A slide change has its own pair of notices, 10 and then 11, where a switch of views sends 8
    // and 9.
    EXPECT_EQ(world.notices.kinds, (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"GoToSlide 4"}));

    // A height of 0 is refused even though the width is good.
    const QelRect flat{0, 0, 100, 0};
    EXPECT_EQ(world.manager->SetViewRect(&flat), ssViewErrInvalidParam);
    world.manager->DropQueue();
    world.log.calls.clear();
    const QelRect rect{0, 0, 200, 150};
    ASSERT_EQ(world.manager->SetViewRect(&rect), kQelOk);
    // The new size must reach the view before the layout that uses it. The layout stays on slide
    // 4, where GoToSlide left the view.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"SetMetrics 200x150", "LayOut 4"}));
    EXPECT_EQ(world.manager->viewRect.width, 200);

    ViewState state;
    state.SetViewCode(kNote);
    state.SetSlideIndex(3);
    world.log.calls.clear();
    ASSERT_EQ(world.manager->RestoreViewState(&state), kQelOk);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kNote);
    // The view named in the state has to exist before it can take the state, so the switch to
    // slide 3 comes first and SetViewState last.
    EXPECT_EQ(world.log.calls, (std::vector<std::string>{"Initialize 3", "LayOut 3", "SetViewState 3"}));
    EXPECT_EQ(world.manager->RestoreViewState(nullptr), generalErrNULLPointer);
    world.manager->DropQueue();
    ViewState out;
    ASSERT_EQ(world.manager->GetViewState(&out), kQelOk);
    // The recording view fills this from its own slide, so the 3 shows that the restored view is
    // the one being asked.
    EXPECT_EQ(out.GetSlideIndex(), 3u);
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

TEST(ViewMgrFailures, AModelErrorDuringANoticeIsReturnedAndTheCountDropsWithTheQueue) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 0), kQelOk);
    // The first call is the outline's collection, which falls back to a walk; the walk's first call fails.
    world.model->failAt = world.model->totalCalls + 2;
    world.model->failCode = ssdmErrUnknownError;
    // No operation encloses this notice, so the model's error travels back through the manager to
    // whoever posted it.
    EXPECT_EQ(world.Post(kPresKeyDataChange, new DPowerPointDataRedrawMessage()), ssdmErrUnknownError);
    // Only checked to be above 0, since how deep the manager was when the model failed does not
    // matter here.
    EXPECT_GT(world.manager->NestingCount(), 0);
    // Resets the count and empties the queue in one step; with the count still raised, later
    // notices would be deferred as if an operation were running.
    world.manager->DropQueue();
    EXPECT_EQ(world.manager->NestingCount(), 0);
    EXPECT_TRUE(world.manager->Queue()->IsEmpty());
}

} // namespace

}  // namespace vistrel
