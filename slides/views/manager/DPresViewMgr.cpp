#include "slides/views/manager/DPresViewMgr.h"

DPresViewMgr::DPresViewMgr() = default;
DPresViewMgr::~DPresViewMgr() = default;
uint32_t DPresViewMgr::AddRef() { return static_cast<uint32_t>(++referenceCount); }
uint32_t DPresViewMgr::Release() {
    if (--referenceCount > 0) return static_cast<uint32_t>(referenceCount);
    delete this;
    return 0;
}
QelError PresMakeView(void*, uint32_t, IPresEditView**) { return generalErrNotImplemented; }
QelError DPresViewMgr::Setup(IModel*, const QelRect*, const QelRect*, ViewContext*) { return generalErrNotImplemented; }
uint32_t DPresViewMgr::GetCurrentViewCode() { return 0xFFFFFFFF; }
uint32_t DPresViewMgr::GetCurrentSlideIndex() { return 0xFFFFFFFF; }
QelError DPresViewMgr::SwitchView(uint32_t, bool, uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::RestoreViewState(ViewState*) { return generalErrNotImplemented; }
QelError DPresViewMgr::SetViewRect(const QelRect*) { return generalErrNotImplemented; }
QelError DPresViewMgr::Refresh() { return generalErrNotImplemented; }
QelError DPresViewMgr::GoToSlide(uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::Paint(const QelRect*) { return generalErrNotImplemented; }
QelError DPresViewMgr::GetViewState(ViewState*) { return generalErrNotImplemented; }
QelError DPresViewMgr::ScrollBy(uint32_t, int32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::ScrollByLine(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::ScrollByPage(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::ScrollToThumbAndUpdate(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DPresViewMgr::OnPenDown(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresViewMgr::OnPenUp(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresViewMgr::OnPenMove(int32_t, int32_t, uint32_t, const PresPoint*, bool*) { return generalErrNotImplemented; }
QelError DPresViewMgr::MoveCaret(uint32_t, uint32_t) { return generalErrNotImplemented; }
void DPresViewMgr::ForgetFind() {}
void DPresViewMgr::DropQueue() {}
QelError DPresViewMgr::ReceiveMessage(uint32_t, IMessage*) { return kQelOk; }
