// What the pane and view tests share: the text layout's world (fixed-metric canvases on a 240 by 320
// headless window, lines of 10 pixels, the model double and both flatteners) with the screen rasterised,
// the recording scroll bars handed out by the extender, and a listener that keeps every show-selection
// request posted under key 2003.
#pragma once

#include "appshell/testing/RecordingScrollbars.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/views/DWindow.h"
#include "slides/views/text/tests/EngineTestWorld.h"

#include <string>
#include <vector>

namespace vistrel {

// A deck of slides with a title, a body of paragraphs, and notes on every slide but those listed.
inline std::string PaneDeck(int slides, int bodyParagraphs = 2, int notesLines = 1, int withoutNotes = -1) {
    std::string deck;
    for (int k = 0; k < slides; ++k) {
        deck += "slide " + std::to_string(256 + k) + "\ntext 0\npara 0 Title " + std::to_string(k) + "\ntext 1\n";
        for (int p = 0; p < bodyParagraphs; ++p)
            deck += "para " + std::to_string(p % 2) + " body text of paragraph " + std::to_string(p) + "\n";
        if (k != withoutNotes)
            for (int n = 0; n < notesLines; ++n)
                deck += "notes notes line " + std::to_string(n) + " of slide " + std::to_string(k) + "\n";
    }
    return deck;
}

struct PaneWorld : IListener {
    explicit PaneWorld(const std::string& deck, bool withBars = true) : world(deck) {
        for (auto& c : world.factory.canvases) c->rasterize = true;
        if (withBars) world.extender->scrollbarManager = &bars;
        (void)ListenerMapAdd(&world.listeners, DPresShowSelectionMessage::kKey, this);
        world.model->listeners = &world.listeners;
    }
    ~PaneWorld() override { (void)ListenerMapRemove(&world.listeners, DPresShowSelectionMessage::kKey, this); }
    QelError ReceiveMessage(uint32_t key, IMessage* message) override {
        if (key == DPresShowSelectionMessage::kKey && message->GetType() == DPresShowSelectionMessage::kType)
            reasons.push_back(static_cast<DPresShowSelectionMessage*>(message)->reason);
        return kQelOk;
    }
    ViewContext* Context() { return &world.context; }
    TestSlideModel* Model() { return world.model; }
    void Select(uint16_t slide, uint16_t text, uint32_t position) {
        world.model->selection = PresSelection{slide, text, position, slide, text, position};
    }
    uint32_t Pixel(int32_t x, int32_t y) { return world.Window()->PixelAt(x, y); }

    EngineWorld world;
    RecordingScrollbars bars;
    std::vector<uint32_t> reasons;
};

}  // namespace vistrel
