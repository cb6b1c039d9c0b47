// The document view the controller drives in Scribon: the word view over the main window, with the
// main view's scroll bars. The factory hands it to the controller next to the real models and keeps a
// pointer to it, so that the main view can paint it and move its caret.
#pragma once

#include "word/layout/blocks/DViewBlock.h"
#include "word/layout/windows/DWordView.h"
#include "word/model/controller/IDocControllerParts.h"

class DPlatformExtenderWin;
class DWordDocController;
class IScrollbarManager;

class ScribonControllerFactory;

class ScribonDocView : public IDocControllerView {
public:
    // Borrowed: the factory that made it (told when the view goes) and through it the platform object,
    // the scroll bars and the controller whose rectangle the first layout takes.
    explicit ScribonDocView(ScribonControllerFactory* owner);
    ~ScribonDocView() override;

    [[nodiscard]] QelError Initialise(ViewStartupRecord* startup) override;
    [[nodiscard]] QelError LayOutFirst() override;
    [[nodiscard]] QelError RestoreLayout(DWordViewState* state) override;
    [[nodiscard]] QelError SaveLayout(DWordViewState* state) override;
    void DetachFromModel() override;
    void DiscardPendingMessages() override;
    [[nodiscard]] QelError Reformat() override;
    [[nodiscard]] QelError SetViewRect(const ViewRect& rect, int32_t extraRight,
                                       int32_t extraBottom) override;
    [[nodiscard]] QelError CloseOtherPanes() override;
    [[nodiscard]] QelError ScrollLine(uint32_t direction, uint32_t pane) override;
    [[nodiscard]] QelError ScrollPage(uint32_t direction, uint32_t pane) override;
    [[nodiscard]] QelError ScrollView(int32_t dx, int32_t dy) override;
    [[nodiscard]] QelError OpenStoryWindow(uint32_t story) override;
    [[nodiscard]] QelError GoToBookmark(uint32_t index) override;
    [[nodiscard]] QelError PenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                   uint8_t data) override;
    [[nodiscard]] QelError PenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                 uint8_t data) override;
    [[nodiscard]] QelError PenMove(void* target, uint32_t a, uint32_t b, const PenPoint& point,
                                   uint8_t data) override;
    void ResetRenderState() override;

    // What the main view asks of the shown document.
    [[nodiscard]] QelError Paint(const CanvasRect& area);
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags);
    [[nodiscard]] QelError Thumb(uint32_t bar, int32_t position);
    [[nodiscard]] QelError CaretRect(CanvasRect* out) const;
    bool Shown() const { return initialised; }

    DWordView view;

private:
    CanvasRect Area() const;

    ScribonControllerFactory* owner;
    ViewEnvironment environment{};
    bool initialised = false;
};

// The controller's factory in Scribon: the default models with the word view above.
class ScribonControllerFactory : public DDefaultDocControllerFactory {
public:
    ScribonControllerFactory(DPlatformExtenderWin* platform, IScrollbarManager* bars)
        : platform(platform), bars(bars) {}
    IDocControllerView* NewView() override;
    // The view last handed out while it lives (the controller deletes it).
    ScribonDocView* CurrentView() const { return current; }
    void ViewGone(ScribonDocView* view) {
        if (current == view)
            current = nullptr;
    }
    const DWordDocController* controller = nullptr;
    DPlatformExtenderWin* platform;
    IScrollbarManager* bars;

private:
    ScribonDocView* current = nullptr;
};
