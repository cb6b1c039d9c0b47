// The controller's word view as Scribon hands it out: the factory remembers the view it made while it
// lives, so that the main view can move the caret and set thumbs on it.
#pragma once

#include "platformlib/canvas/ICanvas.h"
#include "word/model/controller/DWordViewAdapter.h"
#include "word/model/controller/IDocControllerParts.h"

class ScribonControllerFactory;

class ScribonDocView : public DWordViewAdapter {
public:
    // owner is borrowed and told when the view goes.
    ScribonDocView(ScribonControllerFactory* owner, IScrollbarManager* bars);
    ~ScribonDocView() override;

    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags);
    [[nodiscard]] QelError Thumb(uint32_t bar, int32_t position);
    [[nodiscard]] QelError CaretRect(CanvasRect* out) const;

private:
    ScribonControllerFactory* owner;
};

// The default models and view, the scroll bars shown by the main view.
class ScribonControllerFactory : public DDefaultDocControllerFactory {
public:
    explicit ScribonControllerFactory(IScrollbarManager* bars)
        : DDefaultDocControllerFactory(bars), bars(bars) {}
    IDocControllerView* NewView() override;
    // The view last handed out, while it lives (the controller deletes it).
    ScribonDocView* CurrentView() const { return current; }
    void ViewGone(ScribonDocView* view) {
        if (current == view)
            current = nullptr;
    }

private:
    IScrollbarManager* bars;
    ScribonDocView* current = nullptr;
};
