// Stub bodies: filled in by the next commits.
#include "slides/views/DPresNoteView.h"

#include <new>

DPresNoteView::~DPresNoteView() = default;
uint32_t DPresNoteView::AddRef() { return uint32_t(++referenceCount); }
uint32_t DPresNoteView::Release() {
    if (--referenceCount <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(referenceCount);
}
void DPresNoteView::DeletingDestructor(uint32_t flags) {
    if (flags & 1) delete this;
    else this->~DPresNoteView();
}
QelError DPresNoteView::Initialize(IModel*, const QelRect*, const QelRect*, ViewContext*, DPowerPointFlattener*, DPowerPointFlattener*, PresObjectCache*, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::SetMetrics(const QelRect*) { return generalErrNotImplemented; }
QelError DPresNoteView::SetViewRect(const QelRect*) { return generalErrNotImplemented; }
QelError DPresNoteView::GetViewState(ViewState*) { return generalErrNotImplemented; }
QelError DPresNoteView::SetViewState(const ViewState*) { return generalErrNotImplemented; }
QelError DPresNoteView::LayOut(uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::Paint(const QelRect*) { return generalErrNotImplemented; }
QelError DPresNoteView::ScrollBy(uint32_t, int32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::ScrollByLine(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::ScrollByPage(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::ScrollToThumb(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::DragScroll(uint32_t, int32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::ScrollToThumbAndUpdate(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::OnPenDown(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresNoteView::OnPenUp(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresNoteView::OnPenMove(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresNoteView::HitTestObject(const PresPoint*) { return generalErrNotImplemented; }
QelError DPresNoteView::PageDown(bool*) { return generalErrNotImplemented; }
QelError DPresNoteView::WalkContent() { return generalErrNotImplemented; }
QelError DPresNoteView::MoveCaret(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::ShowSelection(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::Reload() { return generalErrNotImplemented; }
QelError DPresNoteView::ApplyTextChange(DPowerPointDataChangeMessage*, const uint32_t*) { return generalErrNotImplemented; }
QelError DPresNoteView::OnSelectionChange(DSelectionChangeMessage*, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::OnCursorChange(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresNoteView::SizeCanvas() { return generalErrNotImplemented; }
QelError CreatePresNoteView(IPresEditView** viewOut) {
    if (!viewOut) return generalErrNULLPointer;
    *viewOut = new (std::nothrow) DPresNoteView();
    return *viewOut ? kQelOk : generalErrMemoryError;
}
