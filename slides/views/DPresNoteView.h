// DPresNoteView: the notes view ('note'). One slide at a time as two panes over the flattened texts: the
// slide's title at the top (outline text) and its speaker notes below (notes text), parted by a black bar.
// Scrolling with keys past the ends of the notes, or moving the caret past the ends of a pane, turns to the
// neighbouring slide; the scroll bar never turns slides.
//
// Made with one reference by CreatePresNoteView (or new DPresNoteView), bound with Initialize and laid out
// with LayOut; the last Release deletes it.
#pragma once

#include "slides/views/IPresEditView.h"
#include "slides/views/ViewContext.h"

#include <cstdint>

namespace vistrel {

class DWindow;
class DCanvasManager;

class DPresNoteView final : public IPresEditView {
public:
    static constexpr uint32_t kViewCode = 0x6e6f7465; // 'note'

    DPresNoteView() = default;
    DPresNoteView(const DPresNoteView&) = delete;
    DPresNoteView& operator=(const DPresNoteView&) = delete;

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
    uint32_t GetCurrentSlideIndex() override { return slideIndex; }
    bool HasAdjacentSlide(uint32_t) override { return true; }
    QelError GoToSlide(uint32_t index) override { return LayOut(index); }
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

    // The separator's geometry in canvas units: a white band of 7 units under the title pane, a black bar
    // of 3 units inside it on the offscreen surface, 5 units when painted on the window.
    static constexpr int32_t kSeparatorUnits = 7;

    // ---- fields ----
    int32_t referenceCount = 1;
    IModel* model = nullptr;
    ViewContext* context = nullptr; // borrowed
    DPowerPointFlattener* outline = nullptr;
    DPowerPointFlattener* notes = nullptr;
    QelRect view{0, 0, 0, 0};
    QelRect margin{0, 0, 0, 0};
    uint32_t slideIndex = 0;
    DWindow* notesPane = nullptr; // owned
    DWindow* titlePane = nullptr; // owned
    CaretState caretState;
    uint8_t selectNotes = 1;

private:
    ~DPresNoteView();
    DCanvasManager* CanvasManager() const;
    DWindow* PaneForText(uint16_t textObject) const;
    DWindow* PaneForScrollbar(uint32_t scrollbar, QelError* error) const;
    QelError ScrollPane(uint32_t kind, uint32_t direction, int32_t amount, uint32_t scrollbar);
    QelError TitleRange(uint32_t slide, uint32_t* start, uint32_t* end) const;
    void ResetCaretState();
};

// A new notes view with one reference; generalErrMemoryError when memory runs out.
[[nodiscard]] QelError CreatePresNoteView(IPresEditView** viewOut);

}  // namespace vistrel
