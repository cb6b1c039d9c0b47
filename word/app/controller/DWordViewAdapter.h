// The word view as the document controller drives it: builds the view's environment from the start-up
// record and the platform's canvas manager, lays the document out in the controller's rectangle, and
// forwards the controller's view commands to the view inside its operation discipline.
#pragma once

#include "word/app/controller/IDocControllerParts.h"

class IScrollbarManager;

namespace scribon {

class DWordView;
struct ViewEnvironment;

class DWordViewAdapter : public IDocControllerView {
public:
    // bars is borrowed; null gives the view scroll bars kept in memory only (a program without controls).
    explicit DWordViewAdapter(IScrollbarManager* bars = nullptr);
    ~DWordViewAdapter() override;
    DWordViewAdapter(const DWordViewAdapter&) = delete;
    DWordViewAdapter& operator=(const DWordViewAdapter&) = delete;

    [[nodiscard]] QelError Initialise(ViewStartupRecord* startup) override;
    void SetLayoutRect(const ViewRect& rect) override { layoutRect = rect; }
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
    [[nodiscard]] QelError Paint(const ViewRect& area) override;
    IListener* GetListener() override;
    [[nodiscard]] QelError IsStoryPaneOpen(uint32_t story, uint8_t* out) override;
    [[nodiscard]] QelError IsSubPaneOnTop(uint8_t* out) override;
    [[nodiscard]] QelError ScrollBy(uint32_t direction, uint32_t pixels, uint32_t pane) override;
    [[nodiscard]] QelError ScrollToHorizontalPosition(uint32_t pane, uint32_t position) override;
    [[nodiscard]] QelError ScrollToVerticalPosition(uint32_t pane, uint32_t position) override;
    [[nodiscard]] QelError SelectAll() override;
    [[nodiscard]] QelError FocusNextPane() override;
    [[nodiscard]] QelError ToggleSplit() override;
    [[nodiscard]] QelError CloseSubStoryPanes() override;
    [[nodiscard]] QelError GetCaretRect(ViewRect* out) override;
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags) override;

    // The view itself, for the program's caret and for tests.
    DWordView* GetView() const { return view; }

private:
    DWordView* view;               // owned
    ViewEnvironment* environment;  // owned; the view and its blocks keep pointers into it
    IScrollbarManager* scrollbars; // borrowed, or ownBars
    IScrollbarManager* ownBars = nullptr;
    ViewRect layoutRect{};
    bool listening = false;
};

}  // namespace scribon
