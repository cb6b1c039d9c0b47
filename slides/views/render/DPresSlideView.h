// DPresSlideView: the slideshow program's slide view. It renders the current slide once into an offscreen
// picture whose size follows the zoom, and on each paint copies the visible part into the window canvas,
// centred when smaller than the view and framed by the margin colour. Scrolling moves over the picture;
// scrolling up past the top or down past the bottom turns to the neighbouring slide.
#pragma once

#include "slides/views/IPresEditView.h"

#include <cstdint>

class ICanvas;
class IQelFontManager;

namespace vistrel {

class DPowerPointSlideRendering;
class DCanvasManager;
class ISlide;
class IModel;

// The colour around a picture smaller than the view.
constexpr uint8_t kSlideMarginRed = 155, kSlideMarginGreen = 154, kSlideMarginBlue = 179;

class DPresSlideView final : public IPresEditView {
public:
    DPresSlideView() = default;
    DPresSlideView(const DPresSlideView&) = delete;
    DPresSlideView& operator=(const DPresSlideView&) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    QelError Initialize(IModel* model, const QelRect* viewRect, const QelRect* marginRect, ViewContext* context,
                        DPowerPointFlattener* outline, DPowerPointFlattener* notes, PresObjectCache* cache,
                        uint32_t slideIndex) override;
    QelError SetMetrics(const QelRect* viewRect) override;
    QelError SetViewRect(const QelRect*) override { return kQelOk; }
    QelError GetViewState(ViewState* state) override;
    QelError SetViewState(const ViewState* state) override;
    uint32_t GetViewCode() override;
    uint32_t GetCurrentSlideIndex() override { return slideIndex; }
    bool HasAdjacentSlide(uint32_t direction) override;
    QelError GoToSlide(uint32_t index) override { return LayOut(index); }
    QelError LayOut(uint32_t index) override;
    QelError Paint(const QelRect* rect) override;
    QelError ScrollBy(uint32_t direction, int32_t, uint32_t scrollbar) override { return ScrollByPage(direction, scrollbar); }
    QelError ScrollByLine(uint32_t direction, uint32_t scrollbar) override { return ScrollByPage(direction, scrollbar); }
    QelError ScrollByPage(uint32_t direction, uint32_t scrollbar) override;
    QelError ScrollToThumb(uint32_t, uint32_t) override { return generalErrNotImplemented; }
    QelError DragScroll(uint32_t direction, int32_t amount) override;
    QelError ScrollToThumbAndUpdate(uint32_t, uint32_t) override { return generalErrNotImplemented; }
    QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut) override;
    QelError HitTestObject(const PresPoint*) override { return kQelOk; }
    QelError PageDown(bool* endReachedOut) override;
    QelError WalkContent() override { return generalErrNotImplemented; }
    QelError MoveCaret(uint32_t direction, uint32_t keyFlags) override;
    QelError ShowSelection(uint32_t, uint32_t) override { return kQelOk; }
    QelError Reload() override { return generalErrNotImplemented; }
    QelError ApplyTextChange(DPowerPointDataChangeMessage*, const uint32_t*) override { return generalErrNotImplemented; }
    QelError OnSelectionChange(DSelectionChangeMessage*, uint32_t) override { return kQelOk; }
    QelError OnCursorChange(uint32_t, uint32_t) override { return kQelOk; }
    void DeletingDestructor(uint32_t flags) override;
    QelError SizeCanvas() override { return generalErrNotImplemented; }

    // Moves the offsets by a pen or drag delta (the picture follows the pen), never below 0.
    [[nodiscard]] QelError ScrollOffsetsBy(int32_t dx, int32_t dy);

    // ---- fields, in the view's order ----
    int32_t referenceCount = 1;
    IModel* model = nullptr;
    IQelFontManager* fontManager = nullptr;
    ViewContext* context = nullptr; // not owned
    QelRect view{0, 0, 0, 0};
    uint32_t slideIndex = 0;
    uint32_t slideId = 0;
    ISlide* slide = nullptr;
    uint16_t unused100 = 100;
    bool ready = false;
    DPowerPointSlideRendering* renderer = nullptr;
    PresObjectCache* objectCache = nullptr;
    ICanvas* windowCanvas = nullptr;
    ICanvas* pictureCanvas = nullptr;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t penX = -1;
    int32_t penY = -1;
    int32_t pictureWidth = 0;
    int32_t pictureHeight = 0;

private:
    ~DPresSlideView();
    DCanvasManager* CanvasManager() const;
    QelError SelectSlide(uint32_t index);
    QelError FillMargins(const QelRect& destination);
    void SetPenFlag(const PresPoint* point, bool* handledOut) const;
};

}  // namespace vistrel
