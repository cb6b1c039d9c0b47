// DPresOutlineView: the outline view ('outl'). The whole presentation as one continuous outline (every
// slide's title and body text, flattened) in one pane. The view maps slide positions onto the flattened text,
// chooses where the caret stands before a layout, and moves slide by slide; the rest goes to the pane.
//
// Made with one reference by CreatePresOutlineView (or new DPresOutlineView), bound with Initialize and laid
// out with LayOut; the last Release deletes it.
#pragma once

#include "slides/views/IPresEditView.h"
#include "slides/views/ViewContext.h"

#include <cstdint>

namespace vistrel {

class DWindow;
class DCanvasManager;

class DPresOutlineView final : public IPresEditView {
public:
    static constexpr uint32_t kViewCode = 0x6f75746c; // 'outl'

    DPresOutlineView() = default;
    DPresOutlineView(const DPresOutlineView&) = delete;
    DPresOutlineView& operator=(const DPresOutlineView&) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    QelError Initialize(IModel* model, const QelRect* viewRect, const QelRect* marginRect, ViewContext* context,
                        DPowerPointFlattener* outline, DPowerPointFlattener* notes, PresObjectCache* cache,
                        uint32_t slideIndex) override;
    QelError SetMetrics(const QelRect* viewRect) override;
    QelError SetViewRect(const QelRect* marginRect) override;
    QelError GetViewState(ViewState* state) override;
    QelError SetViewState(const ViewState* state) override;
    uint32_t GetViewCode() override { return kViewCode; }
    uint32_t GetCurrentSlideIndex() override;
    bool HasAdjacentSlide(uint32_t) override { return true; }
    QelError GoToSlide(uint32_t index) override;
    QelError LayOut(uint32_t index) override;
    QelError Paint(const QelRect* rect) override;
    QelError ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) override;
    QelError ScrollByLine(uint32_t direction, uint32_t scrollbar) override;
    QelError ScrollByPage(uint32_t direction, uint32_t scrollbar) override;
    QelError ScrollToThumb(uint32_t position, uint32_t scrollbar) override;
    QelError DragScroll(uint32_t direction, int32_t amount) override;
    QelError ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) override;
    QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError HitTestObject(const PresPoint* point) override;
    QelError PageDown(bool* endReachedOut) override;
    QelError WalkContent() override;
    QelError MoveCaret(uint32_t direction, uint32_t keyFlags) override;
    QelError ShowSelection(uint32_t firstMode, uint32_t secondMode) override;
    QelError Reload() override;
    QelError ApplyTextChange(DPowerPointDataChangeMessage* notice, const uint32_t* ranges) override;
    QelError OnSelectionChange(DSelectionChangeMessage* notice, uint32_t start) override;
    QelError OnCursorChange(uint32_t positionKey, uint32_t position) override;
    void DeletingDestructor(uint32_t flags) override;
    QelError SizeCanvas() override;

    // ---- fields ----
    int32_t referenceCount = 1;
    IModel* model = nullptr;
    ViewContext* context = nullptr; // borrowed
    DPowerPointFlattener* outline = nullptr;
    QelRect view{0, 0, 0, 0};
    DWindow* window = nullptr; // owned
    QelRect margin{0, 0, 0, 0};
    CaretState caretState;

private:
    ~DPresOutlineView();
    DCanvasManager* CanvasManager() const;
    QelError CheckScrollbar(uint32_t scrollbar) const;
    QelError ChooseCaret(uint32_t slide);
    void ResetCaretState();
};

// A new outline view with one reference; generalErrMemoryError when memory runs out.
[[nodiscard]] QelError CreatePresOutlineView(IPresEditView** viewOut);

}  // namespace vistrel
