// Typing through the model double into the outline and notes views, the change notices passed to the view
// as the view manager does: the text appears in place and the screen equals a fresh view's at the same top.
#include "slides/views/DPresNoteView.h"
#include "slides/views/DPresOutlineView.h"

#include "slides/model/PptMessages.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/views/DWindow.h"
#include "slides/views/tests/PaneTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Plays the view manager's part for text changes: the render engine forgets its line, the flattener learns the new length, the view gets the
// five-value record in the flattened text's positions.
struct ChangeForwarder : IListener {
    QelError ReceiveMessage(uint32_t, IMessage* message) override {
        auto* change = dynamic_cast<DPowerPointDataChangeMessage*>(message);
        if (!change || !view) return kQelOk;
        // As the manager does for every data notice: the engine's laid-out line is of the old text.
        engine->Reset();
        DPowerPointFlattener* text = change->textObject == kPresNotesText ? notes : outline;
        int32_t delta = 0;
        if (QelError e = text->UpdateItemLength(model, uint16_t(change->slideIndex), uint16_t(change->textObject),
                                                &delta))
            return e;
        uint32_t s = 0, e = 0;
        if (QelError error = text->GetObjectRange(uint16_t(change->slideIndex), uint16_t(change->textObject), &s, &e))
            return error;
        const uint32_t record[5] = {s + change->oldStart, s + change->oldEnd, s + change->newStart,
                                    s + change->newEnd, uint32_t(change->lengthDifference)};
        result = view->ApplyTextChange(change, record);
        ++changes;
        return kQelOk;
    }
    IPresEditView* view = nullptr;
    DRenderEngine* engine = nullptr;
    IModel* model = nullptr;
    DPowerPointFlattener* outline = nullptr;
    DPowerPointFlattener* notes = nullptr;
    QelError result = kQelOk;
    int changes = 0;
};

std::vector<uint32_t> Screen(PaneWorld& w) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < 320; ++y)
        for (int32_t x = 0; x < 240; ++x) out.push_back(w.Pixel(x, y));
    return out;
}

QelError MakeView(PaneWorld& w, bool notesView, IPresEditView** view) {
    if (QelError e = notesView ? CreatePresNoteView(view) : CreatePresOutlineView(view)) return e;
    const QelRect rect{0, 0, 240, 320};
    if (QelError e = (*view)->Initialize(w.Model(), &rect, &rect, w.Context(), &w.world.outline, &w.world.notes,
                                         nullptr, 0))
        return e;
    return (*view)->SetMetrics(&rect);
}

} // namespace

TEST(PaneEdits, TypedTextAppearsInPlace) {
    struct Case {
        bool notesView;
        uint16_t slide;
        uint16_t text;
        uint32_t at;
    } cases[] = {
        {false, 1, 0, 2}, {false, 1, 1, 5}, {false, 0, 1, 0}, {true, 0, kPresNotesText, 3}, {true, 1, kPresNotesText, 3}, {true, 1, 0, 1},
    };
    for (const Case& c : cases) {
        PaneWorld w(PaneDeck(4));
        (void)w.world.caret.StopBlinking();
        ChangeForwarder forwarder;
        forwarder.model = w.Model();
        forwarder.engine = &w.world.engine;
        forwarder.outline = &w.world.outline;
        forwarder.notes = &w.world.notes;
        ASSERT_EQ(kQelOk, ListenerMapAdd(&w.world.listeners, kPresKeyDataChange, &forwarder));
        IPresEditView* view = nullptr;
        ASSERT_EQ(kQelOk, MakeView(w, c.notesView, &view));
        forwarder.view = view;
        ASSERT_EQ(kQelOk, view->LayOut(c.slide));

        const QelRect all{0, 0, 240, 320};
        ASSERT_EQ(kQelOk, view->Paint(&all));
        (void)w.world.caret.StopBlinking();
        const std::vector<uint32_t> before = Screen(w);
        w.world.ClearCalls();
        w.Select(c.slide, c.text, c.at);
        const std::u16string typed = u"QQQ";
        ASSERT_EQ(kQelOk, w.Model()->InsertText(reinterpret_cast<const uint16_t*>(typed.data()),
                                                uint32_t(typed.size()), 0));
        EXPECT_EQ(1, forwarder.changes);
        EXPECT_EQ(kQelOk, forwarder.result) << c.notesView << " " << c.slide << "/" << c.text;
        bool drawn = false;
        for (const std::u16string& t : w.world.Texts()) drawn = drawn || t.find(u"QQQ") != std::u16string::npos;
        EXPECT_TRUE(drawn) << "the edited line is drawn again with the typed letters";
        ASSERT_EQ(kQelOk, view->Paint(&all));
        (void)w.world.caret.StopBlinking();
        const std::vector<uint32_t> edited = Screen(w);
        EXPECT_FALSE(edited == before);
        ViewState state;
        ASSERT_EQ(kQelOk, view->GetViewState(&state));
        forwarder.view = nullptr;
        view->Release();

        // The typed letters are in the text the model hands out, and the screen is what a new view of the
        // edited text shows.
        IPresEditView* fresh = nullptr;
        ASSERT_EQ(kQelOk, MakeView(w, c.notesView, &fresh));
        ASSERT_EQ(kQelOk, fresh->LayOut(c.slide));
        ASSERT_EQ(kQelOk, fresh->SetViewState(&state));
        ASSERT_EQ(kQelOk, fresh->Paint(&all));
        (void)w.world.caret.StopBlinking();
        EXPECT_TRUE(edited == Screen(w)) << c.notesView << " " << c.slide << "/" << c.text;
        fresh->Release();
        ASSERT_EQ(kQelOk, ListenerMapRemove(&w.world.listeners, kPresKeyDataChange, &forwarder));
    }
}

}  // namespace vistrel
