/*
 * Puts a failure-injecting shell around the real word view. Calls that return a QelError are
 * counted on the shared FailureScript, and the one whose turn it is answers the script's code
 * without reaching the real view; the others are forwarded unchanged. With failAt 2, a first
 * LayOutFirst runs, a Reformat after it fails, and later calls run again because the count has
 * moved past 2. Model calls counted on the same script take their turns in the same sequence.
 */
#include "word/app/controller/DWordViewAdapter.h"
#include "word/app/controller/tests/FailingParts.h"

#include <memory>
#include <new>

namespace scribon {

namespace {

// The real view is a separate object, so calls it makes on itself do not come back through this
// class and are not counted.
class FailingView : public IDocControllerView {
public:
    explicit FailingView(FailureScript* s) : script(s), real(new (std::nothrow) DWordViewAdapter()) {}
#define COUNTED(name, params, args)                                                                          \
    QelError name params override {                                                                          \
        return script->Fails(#name) ? script->code : real->name args;                                        \
    }
    COUNTED(Initialise, (ViewStartupRecord * startup), (startup))
    COUNTED(LayOutFirst, (), ())
    COUNTED(RestoreLayout, (DWordViewState * state), (state))
    COUNTED(SaveLayout, (DWordViewState * state), (state))
    COUNTED(Reformat, (), ())
    COUNTED(SetViewRect, (const ViewRect& rect, int32_t right, int32_t bottom), (rect, right, bottom))
    COUNTED(CloseOtherPanes, (), ())
    COUNTED(ScrollLine, (uint32_t direction, uint32_t pane), (direction, pane))
    COUNTED(ScrollPage, (uint32_t direction, uint32_t pane), (direction, pane))
    COUNTED(ScrollView, (int32_t dx, int32_t dy), (dx, dy))
    COUNTED(OpenStoryWindow, (uint32_t story), (story))
    COUNTED(GoToBookmark, (uint32_t index), (index))
    COUNTED(PenDown, (uint32_t a, uint32_t b, uint32_t c, const PenPoint& p, uint8_t d), (a, b, c, p, d))
    COUNTED(PenUp, (uint32_t a, uint32_t b, uint32_t c, const PenPoint& p, uint8_t d), (a, b, c, p, d))
    COUNTED(PenMove, (void* t, uint32_t a, uint32_t b, const PenPoint& p, uint8_t d), (t, a, b, p, d))
    COUNTED(Paint, (const ViewRect& area), (area))
    COUNTED(IsStoryPaneOpen, (uint32_t story, uint8_t* out), (story, out))
    COUNTED(IsSubPaneOnTop, (uint8_t * out), (out))
    COUNTED(ScrollBy, (uint32_t direction, uint32_t pixels, uint32_t pane), (direction, pixels, pane))
    COUNTED(ScrollToHorizontalPosition, (uint32_t pane, uint32_t position), (pane, position))
    COUNTED(ScrollToVerticalPosition, (uint32_t pane, uint32_t position), (pane, position))
    COUNTED(SelectAll, (), ())
    COUNTED(FocusNextPane, (), ())
    COUNTED(ToggleSplit, (), ())
    COUNTED(CloseSubStoryPanes, (), ())
    COUNTED(GetCaretRect, (ViewRect * out), (out))
    COUNTED(MoveCaret, (uint32_t direction, uint32_t flags), (direction, flags))
#undef COUNTED
    void SetLayoutRect(const ViewRect& rect) override {
        // A void call has no QelError to answer with, so this one and the three below it go
        // straight to the real view and do not move the count.
        real->SetLayoutRect(rect);
    }
    void DetachFromModel() override {
        real->DetachFromModel();
    }
    void DiscardPendingMessages() override {
        real->DiscardPendingMessages();
    }
    void ResetRenderState() override {
        real->ResetRenderState();
    }
    IListener* GetListener() override {
        // This is the real view's own listener, so what is sent to it bypasses the wrapper and the
        // count.
        return real->GetListener();
    }

private:
    // Borrowed, and used by each counted call, so it must outlive the view; the real view below is
    // owned and goes with the wrapper.
    FailureScript* script;
    std::unique_ptr<DWordViewAdapter> real;
};

} // namespace

IDocControllerView* NewFailingView(FailureScript* script) {
    return new (std::nothrow) FailingView(script);
}

}  // namespace scribon
