// DXmlPowerPointFile: the selection, typing, paragraph levels, undo and redo, and the queries that go with
// them (command state, word boundaries, editability).
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/ppt/PptMessages.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"

QelError DXmlPowerPointFile::SetSelection(const PresSelection* s) {
    if (!s)
        return ssdmErrNULLPointer;
    if (PresSelectionIsValid(s) && (!presentation || s->anchorSlide >= presentation->SlideCount()))
        return ssdmErrSelectionOutOfRange;
    selection = *s;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetSelection(PresSelection* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = selection;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetWordBoundaries(uint16_t, uint16_t, uint32_t, bool, uint32_t*, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::GetCommandState(uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::InsertText(const uint16_t*, uint32_t, uint32_t) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::DemoteParagraph() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::PromoteParagraph() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::Undo() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::Redo() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::CanEditSelection(bool*, bool) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::SetTypingMode(bool on) {
    typing = on ? 1 : 0;
    return kQelOk;
}
QelError DXmlPowerPointFile::SetBatchEditMode(bool on) {
    batch = on ? 1 : 0;
    return kQelOk;
}

QelError DXmlPowerPointFile::ApplySelection(const PresSelection* s, bool) {
    if (!s)
        return ssdmErrNULLPointer;
    selection = *s;
    return kQelOk;
}
QelError DXmlPowerPointFile::PostDataChange(uint16_t, uint16_t, const uint32_t*, int32_t) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::PostRedraw() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::RefreshSlideTitle(uint32_t, ISlide*) {
    return ssdmErrNotImplemented;
}
