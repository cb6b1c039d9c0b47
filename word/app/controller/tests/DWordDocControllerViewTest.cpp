// The controller over the real word view: a document loaded through the controller is laid out and drawn
// on the canvas, edits reach the screen through the model's notices, a paint draws what the layout drew,
// the view's rectangle follows the controller's, and a suspended document comes back where it was.
#include "word/app/controller/tests/ControllerViewWorld.h"

#include "foundation/messaging/ListenerMap.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

const char* kSample = "ole2/doc/SampleDoc.doc";
// Text well beyond one screen.
const char* kLong = "ole2/doc/Bug50936_1.doc";

TEST(DWordDocControllerView, LoadedDocumentIsLaidOutAndPainted) {
    ControllerViewWorld w;
    ASSERT_EQ(w.attachError, kQelOk);
    if (!w.Place(kSample, "s.doc"))
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(w.Load("s.doc"), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    DWordView* view = w.factory.View();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->ChildCount(), 1u);
    EXPECT_TRUE(view->Child(0)->IsPane());
    EXPECT_EQ(view->Child(0)->rect.width, 240);
    EXPECT_EQ(view->busyDepth, 0u);

    const std::vector<uint32_t> shown = w.Pixels();
    EXPECT_GT(ControllerViewWorld::Dark(shown), 200u) << "the first screen shows text";

    // A paint of the whole window after the screen was wiped draws the same picture.
    const CanvasRect all{0, 0, 240, 320};
    ASSERT_EQ(w.canvasWorld.canvas.EraseRect(kTargetScreen, &all), kQelOk);
    ASSERT_EQ(ControllerViewWorld::Dark(w.Pixels()), 0u);
    ASSERT_EQ(w.controller.Paint(ViewRect{0, 0, 240, 320}), kQelOk);
    EXPECT_EQ(w.Pixels(), shown);

    // The view listens to the model's notices while the document is open, and only then.
    IListener* listener = nullptr;
    ASSERT_EQ(w.controller.GetViewListener(&listener), kQelOk);
    EXPECT_NE(listener, nullptr);
    EXPECT_TRUE(ListenerMapContainsKey(w.models.GetListenerMap(), kChannelDataChange));
    ASSERT_EQ(w.controller.Close(), kQelOk);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_FALSE(ListenerMapContainsKey(w.models.GetListenerMap(), kChannelDataChange));
    EXPECT_FALSE(ListenerMapContainsKey(w.models.GetListenerMap(), kChannelSelection));
    EXPECT_EQ(w.controller.GetViewListener(&listener), docCtrlErrNULLPointer);
    EXPECT_EQ(w.controller.Paint(ViewRect{0, 0, 240, 320}), docCtrlErrNULLPointer);
    EXPECT_TRUE(w.WorkFiles().empty());
}

TEST(DWordDocControllerView, TypingRedrawsTheScreen) {
    ControllerViewWorld w;
    if (!w.Place(kSample, "s.doc"))
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(w.Load("s.doc"), kQelOk);
    const std::vector<uint32_t> before = w.Pixels();
    VString text;
    ASSERT_EQ(text.SetBytes("WWWWWWWWWWWWWWWWWWWW ", 21, kVStringCp1252), kQelOk);
    ASSERT_EQ(w.controller.InsertText(&text), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    const std::vector<uint32_t> after = w.Pixels();
    EXPECT_NE(after, before) << "the edit reached the screen";
    EXPECT_EQ(w.factory.View()->busyDepth, 0u);

    // What the edit drew is what a paint draws.
    const CanvasRect all{0, 0, 240, 320};
    ASSERT_EQ(w.canvasWorld.canvas.EraseRect(kTargetScreen, &all), kQelOk);
    ASSERT_EQ(w.controller.Paint(ViewRect{0, 0, 240, 320}), kQelOk);
    EXPECT_EQ(w.Pixels(), after);

    // Undo brings the first screen back.
    ASSERT_EQ(w.controller.Undo(), kQelOk);
    EXPECT_EQ(w.Pixels(), before);
}

TEST(DWordDocControllerView, ViewRectangleFollowsTheController) {
    ControllerViewWorld w;
    if (!w.Place(kLong, "s.doc"))
        GTEST_SKIP() << "no corpus";
    // The rectangle set before the document opens is the one the first layout fills.
    ASSERT_EQ(w.controller.SetViewRect(ViewRect{0, 0, 240, 200}), kQelOk);
    ASSERT_EQ(w.Load("s.doc"), kQelOk);
    DWordView* view = w.factory.View();
    ASSERT_EQ(view->ChildCount(), 1u);
    EXPECT_EQ(view->Child(0)->rect.height, 200);
    EXPECT_EQ(ControllerViewWorld::Dark(w.Pixels(240, 320)), ControllerViewWorld::Dark(w.Pixels(240, 200)))
        << "nothing is drawn below the rectangle";

    ASSERT_EQ(w.controller.SetViewRect(ViewRect{0, 0, 240, 300}), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    EXPECT_EQ(view->Child(0)->rect.height, 300);
    ASSERT_EQ(w.controller.Paint(ViewRect{0, 0, 240, 300}), kQelOk);
    EXPECT_GT(ControllerViewWorld::Dark(w.Pixels(240, 320)), ControllerViewWorld::Dark(w.Pixels(240, 200)));

    // A rectangle larger than the canvas is a view error the re-layout mends: the document stays.
    ASSERT_EQ(w.controller.SetViewRect(ViewRect{0, 0, 241, 300}), kQelOk);
    EXPECT_EQ(w.HasDocument(), 1);
}

TEST(DWordDocControllerView, SuspendAndReopenKeepTheScrolledPosition) {
    ControllerViewWorld w;
    if (!w.Place(kLong, "long.doc"))
        GTEST_SKIP() << "no corpus";
    DocumentId id{};
    ASSERT_EQ(w.Load("long.doc", &id), kQelOk);
    ASSERT_EQ(w.controller.ScrollPage(1, 0x7fff7fff), kQelOk);
    ASSERT_EQ(w.controller.ScrollPage(1, 0x7fff7fff), kQelOk);
    // The first pane, in a group or not.
    auto top = [&]() {
        DWindowBase* child = w.factory.View()->Child(0);
        while (!child->IsPane())
            child = static_cast<DWindowList*>(child)->Child(0);
        auto* pane = static_cast<DWindow*>(child);
        return pane->blocks ? pane->blocks->screen.topPosition : kQelUnknown;
    };
    const uint32_t scrolled = top();
    ASSERT_NE(scrolled, 0u);
    ASSERT_NE(scrolled, kQelUnknown);
    const std::vector<uint32_t> shown = w.Pixels();

    ASSERT_EQ(w.controller.Suspend(), kQelOk);
    EXPECT_EQ(w.HasDocument(), 0);
    EXPECT_FALSE(ListenerMapContainsKey(w.models.GetListenerMap(), kChannelDataChange));
    EXPECT_FALSE(w.WorkFiles().empty()) << "the suspended document keeps its work";

    ASSERT_EQ(w.Open("long.doc", &id, 1), kQelOk);
    ASSERT_EQ(w.HasDocument(), 1);
    ASSERT_GE(w.factory.View()->ChildCount(), 1u);
    EXPECT_EQ(top(), scrolled);
    EXPECT_EQ(w.Pixels(), shown);
}

TEST(DWordDocControllerView, PlatformWithoutCanvasLeavesNoDocument) {
    // The models' services alone cannot show a document: the load is refused and nothing stays.
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/My Documents"));
    std::string bytes;
    const std::string path = CorpusPath(kSample);
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(ReadHostFile(path, bytes));
    ASSERT_TRUE(WriteHostFile(device.HostPath("/My Documents/s.doc"), bytes));
    TestModelExtender models;
    DWordDocController controller;
    ASSERT_EQ(controller.Attach(ViewRect{0, 0, 240, 320}, &models), kQelOk);
    VFile file;
    ASSERT_EQ(file.SetPath(u"\\My Documents\\s.doc"), kQelOk);
    EXPECT_EQ(controller.LoadFile(&file, nullptr, nullptr, 0), docCtrlErrNULLPointer);
    uint8_t has = 9;
    ASSERT_EQ(controller.HasDocument(&has), kQelOk);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(controller.GetModel(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(device.HostPath("/Temp")));
}

} // namespace

}  // namespace scribon
