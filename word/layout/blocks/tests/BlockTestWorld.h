// What the block tests share: a complete view environment over the in-memory model and the fixed-metric
// canvas (6 pixels a character, lines 10 pixels high with the default paragraph), a pane that answers
// "active", a shifter that records what it is asked, a selection changer that sets the model's
// selection, and a listener that keeps every message posted to the view.
#pragma once

#include "foundation/messaging/ListenerMap.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/blocks/DTextBlock.h"
#include "word/layout/tests/LayoutTestWorld.h"

#include <string>
#include <vector>

namespace scribon {

// The same answer goes to whichever child asks, since both arguments are ignored; a test sets
// active to choose it and reads asked to see that a block did ask.
class BlockTestPane : public IParentWindow {
public:
    bool IsActiveChild(IParentWindow*, uint32_t) override {
        ++asked;
        return active;
    }
    bool active = true;
    uint32_t asked = 0;
};

// Stands in for the block's surroundings without moving anything: it grants a fixed room and
// writes down the shifts asked for.
class BlockTestShifter : public IMidBlockShifter {
public:
    struct Shift {
        int32_t y, room, delta;
        DViewBlock* child;
    };
    QelError GetShiftOffset(int32_t y, int32_t* roomOut) override {
        // The question is recorded before the null check, so a refused call also appears in asks.
        asks.push_back(y);
        if (!roomOut) return wordViewErrIndexOutOfRange;
        *roomOut = room;
        return kQelOk;
    }
    QelError ShiftBlocks(int32_t y, int32_t r, int32_t delta, DViewBlock* child) override {
        // The child pointer is kept without a reference, so a test may follow it just while that
        // block is alive.
        shifts.push_back({y, r, delta, child});
        return kQelOk;
    }
    // The deltas are summed with their signs, so a shift of 10 followed by one of -4 gives 6; look
    // in shifts when the single steps matter.
    int32_t Total() const {
        int32_t sum = 0;
        for (const Shift& s : shifts) sum += s.delta;
        return sum;
    }
    // The answer for any y; a test lowers it to make a block run out of room.
    int32_t room = 1000;
    std::vector<int32_t> asks;
    std::vector<Shift> shifts;
};

class BlockTestChanger : public ISelectionChanger {
public:
    explicit BlockTestChanger(TestWordModel* m) : model(m) {}
    QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges, uint32_t cause, uint32_t,
                          uint32_t) override {
        // The call is recorded and then applied to the model, so a test can check both the cause
        // it was given and the selection that GetSelection answers afterwards. The last two
        // arguments are dropped.
        calls.push_back({story, cause, std::vector<CpRange>(ranges, ranges + count)});
        model->SetSelection(story, std::vector<CpRange>(ranges, ranges + count));
        return kQelOk;
    }
    struct Call {
        uint32_t story, cause;
        std::vector<CpRange> ranges;
    };
    // Not owned; in BlockWorld it points to the model member beside the changer.
    TestWordModel* model;
    std::vector<Call> calls;
};

// Keeps a reference to every message it gets.
class BlockTestListener : public IListener {
public:
    ~BlockTestListener() override { Clear(); }
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        // failAt counts from 1, and received advances only while failAt is set. With failAt 2 the
        // first message is kept, the second is refused without taking a reference, and the third
        // is kept again.
        if (failAt != 0 && ++received == failAt) return generalErrInvalidParameter;
        // The reference keeps the message alive after its sender has released it; Clear gives it
        // back.
        message->AddRef();
        messages.push_back({key, message});
        return kQelOk;
    }
    // Only the messages go: failAt and received keep their values, so a test that arms a second
    // failure must reset received itself.
    void Clear() {
        for (auto& m : messages) m.second->Release();
        messages.clear();
    }
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> out;
        for (const auto& m : messages) out.push_back(m.second->GetType());
        return out;
    }
    // The cast is unchecked, so compare Types() with the expected type first. An index past the
    // end throws, and the pointer is borrowed until Clear.
    template <class T> T* At(size_t i) const { return static_cast<T*>(messages.at(i).second); }
    std::vector<std::pair<uint32_t, IMessage*>> messages;
    uint32_t failAt = 0, received = 0;
};

// The environment holds the addresses of the other members, so a world must stay where it was
// built: a copy's environment would still point into the first one. Load or LoadPlain must succeed
// before blocks are made, because only they initialise the engine.
struct BlockWorld {
    explicit BlockWorld(int32_t screenWidth = 240, int32_t screenHeight = 320)
        : canvasWorld(screenWidth, screenHeight), platform(&canvasWorld.canvas, &canvasWorld.callbacks),
          changer(&model) {
        // The map is initialised before the listener is added to it.
        ListenerMapInit(&listeners);
        (void)ListenerMapAdd(&listeners, kChannelViewRequest, &listener);
        (void)cursor.Init(&timers, &canvasWorld.canvas, &canvasWorld.callbacks);
        canvasWorld.canvas.metrics.blockMargin = 0;
        environment = ViewEnvironment{&listeners,          &model,       &changer,  &engine,
                                      &canvasWorld.canvas, &timers,      &cursor,   &canvasWorld.callbacks,
                                      &canvasWorld.resources, &platform, &selection};
    }
    // This body runs before the members are destroyed, so the map is cleared while the listener
    // registered in it still exists.
    ~BlockWorld() { ListenerMapClear(&listeners); }

    // The model is filled first because the engine is initialised over it. False means that either
    // the parsing or the engine failed.
    bool Load(const std::string& source) {
        if (!model.Load(source)) return false;
        return engine.Init(&model, &platform) == kQelOk;
    }
    bool LoadPlain(const std::u16string& text) {
        if (!model.LoadPlain(text)) return false;
        return engine.Init(&model, &platform) == kQelOk;
    }
    uint32_t StoryEnd(uint32_t story = 0) { return uint32_t(model.Story(story).text.size()); }

    // A block over [from, to) of the story, width pixels wide.
    QelError Make(DTextBlock* block, uint32_t from, uint32_t to, int32_t width = 240, uint32_t story = 0,
                  int32_t level = 0) {
        // The block gets this world's own shifter and pane, so what it asks of them can be read in
        // shifter.shifts and pane.asked.
        return block->Init(story, from, to, level, width, kBlockUnknown, 0, &environment, &shifter, &pane);
    }

    // Placements of a block shown at (0, top) of both surfaces, h pixels high.
    static BlockPlacement Placement(int32_t top, int32_t w, int32_t h, int32_t contentY, uint32_t topPosition = kQelUnknown,
                                    int32_t topOffset = kBlockUnknown) {
        return BlockPlacement{0, top, w, h, 0, contentY, topPosition, topOffset};
    }

    // The order of declaration matters: platform takes addresses inside canvasWorld, and changer
    // takes that of model, so the members they point to are built before them and destroyed after
    // them.
    LayoutCanvasWorld canvasWorld;
    LayoutTestPlatform platform;
    TestWordModel model;
    DRenderEngine engine;
    BlockTestChanger changer;
    LayoutHandTimers timers;
    DCursor cursor;
    ListenerMap listeners;
    BlockTestListener listener;
    ViewSelectionState selection;
    BlockTestPane pane;
    BlockTestShifter shifter;
    ViewEnvironment environment{};
};

}  // namespace scribon
