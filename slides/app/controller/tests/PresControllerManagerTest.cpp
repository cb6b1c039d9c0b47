// The presentation controller over the program's view manager and find engine (their views recording
// what they are asked): replace all run from the outline at slide 5 comes back there, and the failure policy
// leaves the manager's nesting count at rest, repairs a view error with a new layout and closes the document
// on a model error.
#include "slides/app/controller/tests/ControllerTestWorld.h"

#include "foundation/io/VFile.h"
#include "slides/views/manager/tests/ManagerTestWorld.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

const char* const kSixSlides =
    "slide 256\ntext 0\npara 0 Title zero\ntext 1\npara 0 Body zero\nnotes Notes zero body\n"
    "slide 257\ntext 0\npara 0 Title one\ntext 1\npara 0 Body one\nnotes Notes one\n"
    "slide 258\ntext 0\npara 0 Title two\ntext 1\npara 0 Body two\nnotes Notes two\n"
    "slide 259\ntext 0\npara 0 Title three\ntext 1\npara 0 Body three\nnotes Notes three\n"
    "slide 260\ntext 0\npara 0 Title four\ntext 1\npara 0 Body four\nnotes Notes four\n"
    "slide 261\ntext 0\npara 0 Title five\ntext 1\npara 0 Body five body\nnotes Notes five\n"
    "selection 5 1 0 5 1 0\n";

class PresControllerManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        ListenerMapInit(&listeners);
        CallbackListInit(&callbacks);
        extender->canvasManager = &canvas;
        extender->listenerMap = &listeners;
        extender->timerManager = &timers;
        extender->callbackList = &callbacks;
        extender->resourceManager = &resources;
        seam.views = MakeRecordingView;
        seam.viewsContext = &viewLog;
        controller.SetFactories(&MakeModel, this, PresMakeViewManager, &seam);
        const QelRect rect{0, 0, 240, 300};
        ASSERT_EQ(controller.Initialize(&rect, extender), kQelOk);
        ASSERT_EQ(file.SetPath(u"\\deck.ppt"), kQelOk);
    }
    void TearDown() override {
        controller.Destroy();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(viewLog.alive, 0) << "a view was not released";
        extender->canvasManager = nullptr;
        extender->resourceManager = nullptr;
        extender->Release();
        ListenerMapClear(&listeners);
        CallbackListClear(&callbacks);
    }
    static QelError MakeModel(void* context, uint32_t, IModel** out) {
        auto* self = static_cast<PresControllerManagerTest*>(context);
        TestSlideModel* slides = nullptr;
        const QelError e = TestSlideModel::Parse(kSixSlides, &slides);
        if (e != kQelOk)
            return e;
        self->model = new RecordingModel(slides, &self->log, &self->alive);
        *out = self->model;
        return kQelOk;
    }
    void OpenInOutlineAt(uint32_t slide) {
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeOutline, nullptr, kPresKindPpt, 0), kQelOk);
        ASSERT_EQ(controller.GoToSlide(slide), kQelOk);
        viewLog.calls.clear();
    }
    uint32_t ViewCode() {
        uint32_t code = 0;
        EXPECT_EQ(controller.GetCurrentViewCode(&code), kQelOk);
        return code;
    }
    uint32_t SlideIndex() {
        uint32_t slide = 0;
        EXPECT_EQ(controller.GetCurrentSlideIndex(&slide), kQelOk);
        return slide;
    }

    ListenerMap listeners{};
    CallbackList callbacks{};
    ManagerTimers timers;
    ScriptedResources resources;
    DWinCanvasManager canvas;
    DWinPlatformExtender* extender = new DWinPlatformExtender();
    ViewLog viewLog;
    PresViewManagerSeam seam;
    ControllerLog log;
    int alive = 0;
    RecordingModel* model = nullptr;
    VFile file;
    DPresDocController controller;
};

TEST_F(PresControllerManagerTest, ReplaceAllFromTheOutlineAtSlideFiveComesBackThereAndAsksNothing) {
    OpenInOutlineAt(5);
    ASSERT_EQ(ViewCode(), kViewCodeOutline);
    VString find, replacement;
    ASSERT_EQ(find.SetBytes("BODY", 4, kVStringCp1252), kQelOk);
    ASSERT_EQ(replacement.SetBytes("x", 1, kVStringCp1252), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(controller.ReplaceAll(&find, &replacement, &count), kQelOk);
    // Every "body" of the outline texts and the notes, in any case: seven in the bodies, one in the notes.
    EXPECT_EQ(count, 8);
    EXPECT_TRUE(resources.shown.empty()) << "the silent run asks nothing";
    EXPECT_EQ(ViewCode(), kViewCodeOutline);
    EXPECT_EQ(SlideIndex(), 5u);
    EXPECT_TRUE(log.Has("model.Batch 1") && log.Has("model.Batch 0"));
    EXPECT_EQ(seam.made->NestingCount(), 0);
}

TEST_F(PresControllerManagerTest, AViewErrorIsRepairedAndAModelErrorClosesWithTheManagerAtRest) {
    OpenInOutlineAt(2);
    viewLog.failAt = "ScrollByLine";
    viewLog.failCode = ssViewErrCannotRenderLine;
    EXPECT_EQ(controller.ScrollByLine(1, kPresNoValue), kQelOk);
    EXPECT_EQ(seam.made->NestingCount(), 0);
    ASSERT_GE(viewLog.calls.size(), 2u);
    EXPECT_EQ(viewLog.calls.back(), "LayOut 2") << "a new layout at the current slide";
    bool has = false;
    EXPECT_EQ(controller.HasDocument(&has), kQelOk);
    EXPECT_TRUE(has);

    // A pen-down whose view fails with a view error: repaired; the next save sends no pen-up.
    const PresPoint p{5, 5};
    bool handled = false;
    viewLog.failAt = "OnPenDown";
    EXPECT_EQ(controller.OnPenDown(5, 5, 0, &p, &handled), kQelOk);
    EXPECT_FALSE(controller.IsPenTracking());

    // A model error met inside a manager operation: the document objects close, the code comes back.
    log.failOnce["model.Undo"] = ssdmErrInvalidChangeData;
    EXPECT_EQ(controller.Undo(), ssdmErrInvalidChangeData);
    EXPECT_EQ(controller.HasDocument(&has), kQelOk);
    EXPECT_FALSE(has);
    EXPECT_EQ(viewLog.alive, 0);
    EXPECT_EQ(alive, 0);
}

TEST_F(PresControllerManagerTest, ShowIsRefusedAndTheOldViewStays) {
    OpenInOutlineAt(1);
    bool switched = false;
    EXPECT_EQ(controller.EnsureView(kViewCodeShow, &switched), generalErrNotImplemented);
    EXPECT_TRUE(switched);
    // 'show' is no view error: the failure policy closes the document.
    bool has = true;
    EXPECT_EQ(controller.HasDocument(&has), kQelOk);
    EXPECT_FALSE(has);
}

} // namespace

}  // namespace vistrel
