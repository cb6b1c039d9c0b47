// A document view that records what the controller asks of it and answers from a script, and the
// factory that hands it out next to the real models.
#pragma once

#include "word/app/controller/IDocControllerParts.h"

#include <map>
#include <string>
#include <vector>

namespace scribon {

// Kept outside the view so that a test can set answers before the view exists and read the record
// after it is deleted.
struct ViewScript {
    std::vector<std::string> calls;        // every call, in order
    std::map<std::string, QelError> fails; // a call's answer (once each) instead of 0
    int alive = 0;                         // views made and not yet deleted
    ViewStartupRecord* startup = nullptr;  // what the last view was started from
    PenPoint lastPoint{-1, -1};            // the point of the last pen call

    // The key is the whole recorded text, arguments included: fails["ScrollLine 1 0"] hits only
    // direction 1 in pane 0, and a plain "ScrollLine" entry would never match. The call is
    // recorded even when it is answered with an error.
    QelError Answer(const std::string& call) {
        calls.push_back(call);
        auto it = fails.find(call);
        if (it == fails.end())
            return kQelOk;
        // Copied out first, because erasing the entry invalidates the iterator. With the entry
        // gone, the same call answers kQelOk next time.
        const QelError e = it->second;
        fails.erase(it);
        return e;
    }
    // Compares whole strings, so a call recorded with arguments must be asked for with them, as in
    // "GoToBookmark 3".
    bool Called(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }
};

// Does no layout or drawing; out parameters and state records passed in are left untouched. The
// script is borrowed and is used even by the destructor, so it must outlive each view.
class RecordingDocView : public IDocControllerView {
public:
    explicit RecordingDocView(ViewScript* s) : script(s) { ++script->alive; }
    ~RecordingDocView() override { --script->alive; }
    QelError Initialise(ViewStartupRecord* startup) override {
        // Only the pointer is kept, so it can be read just as long as the caller's record lives.
        script->startup = startup;
        return script->Answer("Initialise");
    }
    QelError LayOutFirst() override { return script->Answer("LayOutFirst"); }
    QelError RestoreLayout(DWordViewState*) override { return script->Answer("RestoreLayout"); }
    QelError SaveLayout(DWordViewState*) override { return script->Answer("SaveLayout"); }
    // Void calls are recorded without going through Answer, so an entry for them in fails is never
    // used up.
    void DetachFromModel() override { script->calls.push_back("DetachFromModel"); }
    void DiscardPendingMessages() override { script->calls.push_back("DiscardPendingMessages"); }
    QelError Reformat() override { return script->Answer("Reformat"); }
    QelError SetViewRect(const ViewRect&, int32_t, int32_t) override { return script->Answer("SetViewRect"); }
    QelError CloseOtherPanes() override { return script->Answer("CloseOtherPanes"); }
    QelError ScrollLine(uint32_t direction, uint32_t pane) override {
        return script->Answer("ScrollLine " + std::to_string(direction) + " " + std::to_string(pane));
    }
    QelError ScrollPage(uint32_t direction, uint32_t pane) override {
        return script->Answer("ScrollPage " + std::to_string(direction) + " " + std::to_string(pane));
    }
    // Signed values keep their sign in the record: dx -5 and dy 10 give "ScrollView -5 10".
    QelError ScrollView(int32_t dx, int32_t dy) override {
        return script->Answer("ScrollView " + std::to_string(dx) + " " + std::to_string(dy));
    }
    QelError OpenStoryWindow(uint32_t story) override {
        return script->Answer("OpenStoryWindow " + std::to_string(story));
    }
    QelError GoToBookmark(uint32_t index) override {
        return script->Answer("GoToBookmark " + std::to_string(index));
    }
    // The record holds only the call's name; the point goes to lastPoint, where the next pen call
    // overwrites it.
    QelError PenDown(uint32_t, uint32_t, uint32_t, const PenPoint& point, uint8_t) override {
        script->lastPoint = point;
        return script->Answer("PenDown");
    }
    QelError PenUp(uint32_t, uint32_t, uint32_t, const PenPoint& point, uint8_t) override {
        script->lastPoint = point;
        return script->Answer("PenUp");
    }
    QelError PenMove(void*, uint32_t, uint32_t, const PenPoint& point, uint8_t) override {
        script->lastPoint = point;
        return script->Answer("PenMove");
    }
    void ResetRenderState() override { script->calls.push_back("ResetRenderState"); }
    // The pane is left out of the record, so direction 1 by 20 pixels reads "ScrollBy 1 20" for
    // each pane.
    QelError ScrollBy(uint32_t direction, uint32_t pixels, uint32_t) override {
        return script->Answer("ScrollBy " + std::to_string(direction) + " " + std::to_string(pixels));
    }
    QelError MoveCaret(uint32_t direction, uint32_t flags) override {
        return script->Answer("MoveCaret " + std::to_string(direction) + " " + std::to_string(flags));
    }

private:
    ViewScript* script;
};

class RecordingViewFactory : public DDefaultDocControllerFactory {
public:
    // Views made by one factory share its script, so their calls run together in one list and the
    // factory must outlive them.
    IDocControllerView* NewView() override { return new RecordingDocView(&script); }
    IDocTextConverter* NewTextConverter() override {
        return textConverters ? DDefaultDocControllerFactory::NewTextConverter() : nullptr;
    }
    ViewScript script;
    bool textConverters = true; // false: a program that cannot take text files
};

}  // namespace scribon
