// What the presentation controller asks of the view manager, as one face: the program's DPresViewMgr stands
// behind it (PresViewMgrViews.cpp), and the controller's tests put a recording double there. The operations
// keep the manager's names and answers.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "slides/views/IPresEditView.h"

#include <cstdint>

namespace vistrel {

class IModel;
class IFindEngine;
class ViewState;
struct ViewContext;

class IPresViews {
public:
    // The last release destroys the manager.
    virtual uint32_t Release() = 0;
    [[nodiscard]] virtual QelError Setup(IModel* model, const QelRect* viewRect, const QelRect* marginRect,
                                         ViewContext* context) = 0;
    // 0xFFFFFFFF without a view.
    virtual uint32_t GetCurrentViewCode() = 0;
    virtual uint32_t GetCurrentSlideIndex() = 0;
    // slideIndex 0x7FFF7FFF keeps the current view's slide.
    [[nodiscard]] virtual QelError SwitchView(uint32_t viewCode, bool layOut, uint32_t slideIndex) = 0;
    [[nodiscard]] virtual QelError RestoreViewState(ViewState* state) = 0;
    [[nodiscard]] virtual QelError SetViewRect(const QelRect* rect) = 0;
    [[nodiscard]] virtual QelError Refresh() = 0;
    [[nodiscard]] virtual QelError GoToSlide(uint32_t index) = 0;
    [[nodiscard]] virtual QelError Paint(const QelRect* rect) = 0;
    [[nodiscard]] virtual QelError GetViewState(ViewState* state) = 0;
    [[nodiscard]] virtual QelError ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError ScrollByLine(uint32_t direction, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError ScrollByPage(uint32_t direction, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError ScrollToThumbAndUpdate(uint32_t position, uint32_t scrollbar) = 0;
    [[nodiscard]] virtual QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                             bool* handledOut) = 0;
    [[nodiscard]] virtual QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                           bool* handledOut) = 0;
    [[nodiscard]] virtual QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point,
                                             bool* handledOut) = 0;
    [[nodiscard]] virtual QelError MoveCaret(uint32_t direction, uint32_t keyFlags) = 0;
    virtual void ForgetFind() = 0;
    // Releases every queued message and sets the nesting count to 0.
    virtual void DropQueue() = 0;
    // The manager's find engine (borrowed).
    virtual IFindEngine* FindEngine() = 0;

protected:
    ~IPresViews() = default;
};

// Makes a view manager with one reference.
using PresViewsFactory = QelError (*)(void* context, IPresViews** out);

class DPresViewMgr;
using PresViewFactory = QelError (*)(void* context, uint32_t viewCode, IPresEditView** viewOut);
// What PresMakeViewManager may be handed as its context: where the manager's views come from, and where the
// manager made last is noted (both for tests).
struct PresViewManagerSeam {
    PresViewFactory views = nullptr;
    void* viewsContext = nullptr;
    DPresViewMgr* made = nullptr;
};

// The program's: a DPresViewMgr behind the face. context: null, or a PresViewManagerSeam.
[[nodiscard]] QelError PresMakeViewManager(void* context, IPresViews** out);

}  // namespace vistrel
