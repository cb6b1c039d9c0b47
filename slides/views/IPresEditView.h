// The face of the slide, outline and notes views through which the view manager drives the current view,
// in slot order (the slide view serves the first 32). Declared here for the views and the manager that
// come next; operations a view does not support answer generalErrNotImplemented. A scroll-bar argument is
// 0x7FFF7FFF (any) or the number of the view's own bar.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"

#include <cstdint>

namespace vistrel {

class IModel;
class ViewState;
class DPowerPointFlattener;
class PresObjectCache;
class DPowerPointDataChangeMessage;
class DSelectionChangeMessage;
struct ViewContext;

struct PresPoint {
    int32_t x;
    int32_t y;
};

class IPresEditView {
public:
    virtual uint32_t AddRef() = 0;                                                               // 0
    virtual uint32_t Release() = 0;                                                              // 1
    [[nodiscard]] virtual QelError Initialize(IModel* model, const QelRect* viewRect, const QelRect* marginRect,
                                              ViewContext* context, DPowerPointFlattener* outline,
                                              DPowerPointFlattener* notes, PresObjectCache* cache,
                                              uint32_t slideIndex) = 0;                          // 2
    // ssViewErrInvalidParam unless width and height are positive.
    [[nodiscard]] virtual QelError SetMetrics(const QelRect* viewRect) = 0;                      // 3
    [[nodiscard]] virtual QelError SetViewRect(const QelRect* marginRect) = 0;                   // 4
    [[nodiscard]] virtual QelError GetViewState(ViewState* state) = 0;                           // 5
    [[nodiscard]] virtual QelError SetViewState(const ViewState* state) = 0;                     // 6
    virtual uint32_t GetViewCode() = 0;                                                          // 7
    virtual uint32_t GetCurrentSlideIndex() = 0;                                                 // 8
    // direction 1 next, 0 previous.
    virtual bool HasAdjacentSlide(uint32_t direction) = 0;                                       // 9
    [[nodiscard]] virtual QelError GoToSlide(uint32_t slideIndex) = 0;                           // 10
    [[nodiscard]] virtual QelError LayOut(uint32_t slideIndex) = 0;                              // 11
    [[nodiscard]] virtual QelError Paint(const QelRect* rect) = 0;                               // 12
    // direction 0 up, 1 down.
    [[nodiscard]] virtual QelError ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) = 0; // 13
    [[nodiscard]] virtual QelError ScrollByLine(uint32_t direction, uint32_t scrollbar) = 0;     // 14
    [[nodiscard]] virtual QelError ScrollByPage(uint32_t direction, uint32_t scrollbar) = 0;     // 15
    // position in thousandths of the text.
    [[nodiscard]] virtual QelError ScrollToThumb(uint32_t position, uint32_t scrollbar) = 0;     // 16
    [[nodiscard]] virtual QelError DragScroll(uint32_t direction, int32_t amount) = 0;           // 17
    [[nodiscard]] virtual QelError ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) = 0; // 18
    [[nodiscard]] virtual QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                             bool* handledOut) = 0;                              // 19
    [[nodiscard]] virtual QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                           bool* handledOut) = 0;                                // 20
    [[nodiscard]] virtual QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                             bool* handledOut) = 0;                              // 21
    [[nodiscard]] virtual QelError HitTestObject(const PresPoint* point) = 0;                    // 22
    [[nodiscard]] virtual QelError PageDown(bool* endReachedOut) = 0;                            // 23
    [[nodiscard]] virtual QelError WalkContent() = 0;                                            // 24
    [[nodiscard]] virtual QelError MoveCaret(uint32_t direction, uint32_t keyFlags) = 0;         // 25
    [[nodiscard]] virtual QelError ShowSelection(uint32_t firstMode, uint32_t secondMode) = 0;   // 26
    [[nodiscard]] virtual QelError Reload() = 0;                                                 // 27
    [[nodiscard]] virtual QelError ApplyTextChange(DPowerPointDataChangeMessage* notice, const uint32_t* ranges) = 0; // 28
    [[nodiscard]] virtual QelError OnSelectionChange(DSelectionChangeMessage* notice, uint32_t start) = 0; // 29
    // positionKey: slide index in the low 16 bits, text object in the high 16 bits.
    [[nodiscard]] virtual QelError OnCursorChange(uint32_t positionKey, uint32_t position) = 0;  // 30
    virtual void DeletingDestructor(uint32_t flags) = 0;                                         // 31
    // Outline and notes only: fits the offscreen canvas to the view.
    [[nodiscard]] virtual QelError SizeCanvas() = 0;                                             // 32

protected:
    ~IPresEditView() = default;
};

}  // namespace vistrel
