// Zoom, switching views, full screen and the timed show.
#include "slides/app/DVistrelMainView.h"

QelError DVistrelMainView::LoadZoomList(uint32_t) { return kQelOk; }
QelError DVistrelMainView::ApplyZoom(uint32_t, uint32_t) { return kQelOk; }
QelError DVistrelMainView::SwitchView(uint32_t, int32_t) { return kQelOk; }
void DVistrelMainView::LoadViewSettings() {}
void DVistrelMainView::SaveViewSettings() {}
QelError DVistrelMainView::ToggleFullScreen() { return kQelOk; }
QelError DVistrelMainView::StartTimedShow() { return kQelOk; }
QelError DVistrelMainView::StartShowTimer() { return kQelOk; }
void DVistrelMainView::StopShowTimer() {}
void DVistrelMainView::OnTimer(uint32_t, uintptr_t) {}
