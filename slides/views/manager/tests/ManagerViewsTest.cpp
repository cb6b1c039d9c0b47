// The view manager with the program's own views on the fixed-metric canvases: switching between the real
// outline, notes and slide views, and a find that passes from the outline through the slides to the notes
// with its questions answered, leaving the notes view laid out at the hit.
#include "slides/views/manager/tests/ManagerTestWorld.h"

#include "slides/views/tests/PaneTestWorld.h"

namespace vistrel {

namespace {

struct RealViewsWorld {
    explicit RealViewsWorld(const std::string& deck) : panes(deck) {
        CallbackListInit(&callbacks);
        panes.world.extender->timerManager = &timers;
        panes.world.extender->callbackList = &callbacks;
        panes.world.extender->resourceManager = &resources;
        panes.Context()->callbackList = &callbacks;
        const QelRect view{0, 0, 240, 320};
        const QelRect margins{4, 4, 4, 4};
        setupError = manager->Setup(panes.Model(), &view, &margins, panes.Context());
    }
    ~RealViewsWorld() {
        manager->Release();
        panes.world.extender->resourceManager = nullptr;
        panes.world.extender->timerManager = nullptr;
        panes.world.extender->callbackList = nullptr;
    }
    RealViewsWorld(const RealViewsWorld&) = delete;
    RealViewsWorld& operator=(const RealViewsWorld&) = delete;

    PaneWorld panes;
    ManagerTimers timers;
    CallbackList callbacks;
    ScriptedResources resources;
    DPresViewMgr* manager = new DPresViewMgr();
    QelError setupError = kQelOk;
};

TEST(ManagerRealViews, SwitchesBetweenTheProgramsViews) {
    RealViewsWorld world(PaneDeck(5));
    ASSERT_EQ(world.setupError, kQelOk);
    world.panes.Select(2, 1, 0);
    const uint32_t codes[] = {kViewCodeOutline, kViewCodeNotes, kViewCodeOutline, kViewCodeNotes};
    for (uint32_t code : codes) {
        ASSERT_EQ(world.manager->SwitchView(code, true, 2), kQelOk);
        EXPECT_EQ(world.manager->GetCurrentViewCode(), code);
        EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 2u);
        const QelRect all{0, 0, 240, 320};
        EXPECT_EQ(world.manager->Paint(&all), kQelOk);
        EXPECT_EQ(world.manager->NestingCount(), 0);
    }
}

TEST(ManagerRealViews, AFindPassesFromTheOutlineToTheNotesWithItsQuestionsAnswered) {
    RealViewsWorld world(PaneDeck(5));
    ASSERT_EQ(world.setupError, kQelOk);
    world.panes.Select(1, 1, 0);
    ASSERT_EQ(world.manager->SwitchView(kViewCodeOutline, true, 1), kQelOk);
    world.resources.answers = {1, 1}; // go on in the slides, then in the notes
    VString text;
    const std::u16string wanted = u"LINE 0 OF SLIDE 3";
    ASSERT_EQ(text.SetWide(reinterpret_cast<const WCHAR*>(wanted.c_str()), uint32_t(wanted.size()), kVStringUtf16LE),
              kQelOk);
    bool done = true;
    ASSERT_EQ(world.manager->Find(&text, &done, kFindInteractive), kQelOk);
    EXPECT_FALSE(done);
    EXPECT_EQ(world.resources.shown,
              (std::vector<uint32_t>{kFindMessageGoOnAfterOutline, kFindMessageGoOnAfterSlides}));
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kViewCodeNotes);
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 3u);
    const PresSelection& s = world.panes.Model()->selection;
    EXPECT_EQ(s.anchorSlide, 3);
    EXPECT_EQ(s.anchorText, kPresNotesText);
    EXPECT_EQ(s.anchorPosition, 6u); // "notes line 0 of slide 3"
    EXPECT_EQ(s.activePosition, 6u + uint32_t(wanted.size()));
    EXPECT_EQ(world.manager->NestingCount(), 0);
    const QelRect all{0, 0, 240, 320};
    EXPECT_EQ(world.manager->Paint(&all), kQelOk);
}

} // namespace

}  // namespace vistrel
