// Stub bodies: filled in by the next commits.
#include "slides/views/DWindow.h"

#include "slides/views/blocks/DViewBlockManager.h"

DWindow::~DWindow() { delete root; }
QelError DWindow::SetContext(ViewContext*, IScrollbarManager*, DPowerPointFlattener*, uint8_t) { return generalErrNotImplemented; }
void DWindow::SetViewRect(const QelRect*) {  }
QelError DWindow::GetWindowRect(QelRect*) const { return generalErrNotImplemented; }
void DWindow::GetRange(uint32_t*, uint32_t*) const {  }
QelError DWindow::GetTopPosition(uint32_t*) const { return generalErrNotImplemented; }
QelError DWindow::CreateRootBlock(uint32_t, uint32_t, int32_t) { return generalErrNotImplemented; }
QelError DWindow::SetPaneRect(const PresArea*, const CanvasPoint*) { return generalErrNotImplemented; }
QelError DWindow::LayoutRoot(const PresArea*, const CanvasPoint*) { return generalErrNotImplemented; }
QelError DWindow::ResizeRoot(uint32_t, int32_t) { return generalErrNotImplemented; }
QelError DWindow::Draw(const CanvasRect*) { return generalErrNotImplemented; }
QelError DWindow::RedrawRange(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWindow::PlaceCaret(uint32_t) { return generalErrNotImplemented; }
QelError DWindow::SetTopPosition(uint32_t) { return generalErrNotImplemented; }
QelError DWindow::SetRange(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWindow::OnTextChanged(const PresTextChange*) { return generalErrNotImplemented; }
QelError DWindow::ScrollToThousandths(uint32_t) { return generalErrNotImplemented; }
QelError DWindow::ScrollLines(uint32_t, int32_t, bool*) { return generalErrNotImplemented; }
QelError DWindow::ScrollPage(uint32_t, bool*) { return generalErrNotImplemented; }
QelError DWindow::PageDown(bool*) { return generalErrNotImplemented; }
QelError DWindow::WalkContent() { return generalErrNotImplemented; }
QelError DWindow::MoveCaret(uint32_t, uint32_t, bool*) { return generalErrNotImplemented; }
QelError DWindow::ShowSelection(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWindow::OnPenDown(uint32_t, uint32_t, uint32_t, const CanvasPoint*, bool*) { return generalErrNotImplemented; }
QelError DWindow::OnPenMove(uint32_t, uint32_t, uint32_t, const CanvasPoint*, bool*) { return generalErrNotImplemented; }
QelError DWindow::OnPenUp(uint32_t, uint32_t, uint32_t, const CanvasPoint*, bool*) { return generalErrNotImplemented; }
QelError DWindow::HitTestObject(const CanvasPoint*) { return generalErrNotImplemented; }
QelError DWindow::GetMinimumHeight(int32_t*) const { return generalErrNotImplemented; }
QelError DWindow::RefreshScrollbar() { return generalErrNotImplemented; }
QelError DWindow::UpdateScrollbar(uint32_t, uint32_t) { return generalErrNotImplemented; }
QelError DWindow::GetScrollPosition(uint32_t, int32_t*) const { return generalErrNotImplemented; }
QelError DWindow::GetScrollbarRect(uint32_t, CanvasRect*) const { return generalErrNotImplemented; }
QelError DWindow::ExcludeScrollbar(CanvasRect*, const CanvasPoint*) const { return generalErrNotImplemented; }
QelError DWindow::CreateScrollbar(uint32_t, uint32_t*) { return generalErrNotImplemented; }
QelError DWindow::HitTestPane(const CanvasPoint*, bool*) const { return generalErrNotImplemented; }
QelError DWindow::PostShowSelection(uint32_t) { return generalErrNotImplemented; }
QelError DWindow::ShowCaretAfterPenUp() { return generalErrNotImplemented; }
int32_t DWindow::HiddenPart() const { return 0; }
