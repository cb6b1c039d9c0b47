#include "slides/views/manager/DPresViewMgr.h"

QelError DPresViewMgr::Find(const VString*, bool*, uint32_t) { return generalErrNotImplemented; }
void DPresViewMgr::ShiftFindPositions(const DPowerPointDataChangeMessage*) {}
