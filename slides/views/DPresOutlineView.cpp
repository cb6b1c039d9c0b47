// Stub bodies: filled in by the next commits.
#include "slides/views/DPresOutlineView.h"

#include <new>

DPresOutlineView::~DPresOutlineView() = default;
uint32_t DPresOutlineView::AddRef() { return uint32_t(++referenceCount); }
uint32_t DPresOutlineView::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}
void DPresOutlineView::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPresOutlineView();
}
QelError DPresOutlineView::Initialize(IModel*, const QelRect*, const QelRect*, ViewContext*, DPowerPointFlattener*, DPowerPointFlattener*, PresObjectCache*, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::SetMetrics(const QelRect*) { return generalErrNotImplemented; }
QelError DPresOutlineView::SetViewRect(const QelRect*) { return generalErrNotImplemented; }
QelError DPresOutlineView::GetViewState(ViewState*) { return generalErrNotImplemented; }
QelError DPresOutlineView::SetViewState(const ViewState*) { return generalErrNotImplemented; }
uint32_t DPresOutlineView::GetCurrentSlideIndex() { return 0; }
QelError DPresOutlineView::GoToSlide(uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::LayOut(uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::Paint(const QelRect*) { return generalErrNotImplemented; }
QelError DPresOutlineView::ScrollBy(uint32_t, int32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::ScrollByLine(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::ScrollByPage(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::ScrollToThumb(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::DragScroll(uint32_t, int32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::ScrollToThumbAndUpdate(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::OnPenDown(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresOutlineView::OnPenUp(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresOutlineView::OnPenMove(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresOutlineView::HitTestObject(const PresPoint*) { return generalErrNotImplemented; }
QelError DPresOutlineView::PageDown(bool*) { return generalErrNotImplemented; }
QelError DPresOutlineView::WalkContent() { return generalErrNotImplemented; }
QelError DPresOutlineView::MoveCaret(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::ShowSelection(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::Reload() { return generalErrNotImplemented; }
QelError DPresOutlineView::ApplyTextChange(DPowerPointDataChangeMessage*, const uint32_t*) { return generalErrNotImplemented; }
QelError DPresOutlineView::OnSelectionChange(DSelectionChangeMessage*, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::OnCursorChange(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresOutlineView::SizeCanvas() { return generalErrNotImplemented; }
QelError CreatePresOutlineView(IPresEditView** viewOut) {
    if (!viewOut) return generalErrNULLPointer;
    *viewOut = new (std::nothrow) DPresOutlineView();
    return *viewOut ? kQelOk : generalErrMemoryError;
}
