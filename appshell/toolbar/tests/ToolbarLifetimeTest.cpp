// Lifetimes: every button's last reference goes (the fixture counts live buttons after each test),
// destroying the toolbar in the middle of things is clean, and an allocation refused at any point of
// Initialize and Layout answers a code and leaks nothing (the sanitizers check the leaks).
#include "appshell/toolbar/tests/ToolbarTestSupport.h"

namespace {

class ToolbarLifetimeTest : public ToolbarFixture {
protected:
    // Collapse and overflow buttons, six buttons in a narrow toolbar (three overflow), a mirror.
    void Furnish() {
        toolbar->SetMirrorEnabled(true);
        DNormalButton* collapse = MakeButton(kToolbarCollapseButtonId, 16, 16);
        ASSERT_EQ(toolbar->SetControlButton(collapse), kQelOk);
        collapse->Release();
        DListButton* overflow = MakeListButton(kToolbarOverflowButtonId, 12, 16);
        ASSERT_EQ(toolbar->SetControlListButton(overflow), kQelOk);
        overflow->Release();
        ASSERT_EQ(toolbar->SetButtonGap(2, 3, 3), kQelOk);
        for (int32_t id = 1; id <= 6; ++id)
            AddToRow(0, MakeButton(id, 20, 20, 0, u"Label"));
    }
    const CanvasRect bar{0, 290, 120, 30};
};

TEST_F(ToolbarLifetimeTest, DestroyingTheToolbarWithAListOpenAndAToolTipUpIsClean) {
    MakeToolbar(bar);
    Furnish();
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    IButton* overflow = nullptr;
    ASSERT_EQ(toolbar->GetControlListButton(&overflow), kQelOk);
    const CanvasPoint list = Centre(overflow);
    overflow->Release();
    Down(list.x, list.y);
    Up(list.x, list.y);
    ASSERT_EQ(toolbar->openLists.count, 1u);
    // Rest on an entry until its tool tip shows.
    auto* open = static_cast<DListButton*>(overflow);
    IButton* entry = nullptr;
    DButtonListMgr* items = nullptr;
    ASSERT_EQ(open->GetItemManager(&items), kQelOk);
    ASSERT_EQ(items->GetButtonAt(0, &entry), kQelOk);
    const CanvasPoint first = Centre(entry);
    entry->Release();
    Down(first.x, first.y);
    Hold(first.x, first.y);
    if (timers.FireNext()) {
        EXPECT_NE(toolbar->toolTipButton, nullptr);
    }
    delete toolbar;
    toolbar = nullptr;
    // The fixture checks that no button is left and no timer calls into a freed one.
}

TEST_F(ToolbarLifetimeTest, ARunningToolTipTimerIsStoppedWhenItsButtonGoes) {
    MakeToolbar(bar);
    AddToRow(0, MakeButton(1, 20, 20, 0, u"Alpha"));
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    Down(17, 300);
    Hold(17, 300);
    ASSERT_EQ(timers.pending.size(), 1u);
    delete toolbar;
    toolbar = nullptr;
    EXPECT_TRUE(timers.pending.empty());
}

TEST_F(ToolbarLifetimeTest, AButtonTheProgramStillHoldsOutlivesTheToolbar) {
    MakeToolbar(bar);
    DNormalButton* kept = MakeButton(1, 20, 20);
    kept->AddRef();
    AddToRow(0, kept);
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    delete toolbar;
    toolbar = nullptr;
    EXPECT_EQ(DButton::LiveCount(), liveAtStart + 1);
    EXPECT_FALSE(kept->IsAttached());
    EXPECT_EQ(kept->Release(), 0);
}

// A program that closes its window (and so destroys the toolbar) on a click.
class ClosingProgram : public IListener {
public:
    explicit ClosingProgram(DToolbar** toolbar) : toolbar_(toolbar) {}
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        if (message->GetType() == kToolbarMsgButtonClick && *toolbar_) {
            delete *toolbar_;
            *toolbar_ = nullptr;
        }
        return kQelOk;
    }

private:
    DToolbar** toolbar_;
};

TEST_F(ToolbarLifetimeTest, TheProgramMayDestroyTheToolbarOnAClick) {
    MakeToolbar(bar);
    AddToRow(0, MakeButton(1, 20, 20));
    AddToRow(0, MakeButton(2, 20, 20));
    ASSERT_EQ(toolbar->Layout(false), kQelOk);
    ClosingProgram closer(&toolbar);
    ASSERT_EQ(ListenerMapAdd(&map, kToolbarKeyProgram, &closer), kQelOk);
    DToolbar* t = toolbar;
    const CanvasPoint p{17, 300};
    ASSERT_EQ(t->OnPenDown(1, 0, &p, nullptr), kQelOk);
    EXPECT_EQ(t->OnPenUp(1, 0, &p, nullptr), kQelOk);
    EXPECT_EQ(toolbar, nullptr);
    ASSERT_EQ(ListenerMapRemove(&map, kToolbarKeyProgram, &closer), kQelOk);
}

TEST_F(ToolbarLifetimeTest, EveryRefusedAllocationOfInitializeAndLayoutAnswersACode) {
    const QelError memoryCodes[] = {kQelOk, toolbarErrMemoryError, generalErrMemoryError,
                                    canvasErrMemoryError};
    auto isMemoryCode = [&](QelError e) {
        for (QelError m : memoryCodes)
            if (e == m)
                return true;
        return false;
    };
    // Initialize: refuse allocation 1, 2, ... until one run needs fewer.
    int refused = 0;
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        toolbar = new DToolbar();
        ToolbarFailAllocation(n);
        const QelError e = toolbar->Initialize(screen, &bar, &map, utility, 1, 2, 1);
        const bool happened = !ToolbarAllocationFailurePending();
        ToolbarFailAllocation(0);
        delete toolbar;
        toolbar = nullptr;
        if (!happened) {
            EXPECT_EQ(e, kQelOk);
            break;
        }
        ++refused;
        EXPECT_NE(e, kQelOk);
        EXPECT_TRUE(isMemoryCode(e)) << std::hex << e;
    }
    EXPECT_GE(refused, 5) << "sets, their lists, the registrations and the relay all allocate";

    // Layout: a furnished toolbar, then allocation n of the layout refused.
    int layoutRefusals = 0;
    for (int n = 1; n < 2000; ++n) {
        SCOPED_TRACE(n);
        MakeToolbar(bar);
        Furnish();
        ToolbarFailAllocation(n);
        const QelError e = toolbar->Layout(false);
        const bool happened = !ToolbarAllocationFailurePending();
        ToolbarFailAllocation(0);
        delete toolbar;
        toolbar = nullptr;
        EXPECT_EQ(DButton::LiveCount(), liveAtStart);
        if (!happened) {
            EXPECT_EQ(e, kQelOk);
            break;
        }
        ++layoutRefusals;
        EXPECT_TRUE(isMemoryCode(e)) << std::hex << e;
    }
    EXPECT_GE(layoutRefusals, 10);

    // And every canvas the layout asks the utility for (tile, mirror, images).
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(n);
        MakeToolbar(bar);
        Furnish();
        utility->failCanvasAt = n;
        const QelError e = toolbar->Layout(false);
        const bool happened = utility->failCanvasAt == 0;
        utility->failCanvasAt = 0;
        delete toolbar;
        toolbar = nullptr;
        if (!happened) {
            EXPECT_EQ(e, kQelOk);
            break;
        }
        EXPECT_TRUE(isMemoryCode(e)) << std::hex << e;
    }
}

} // namespace
