// DXmlPowerPointFile: the slide commands (new, duplicate, delete, reorder), the clipboard, replacing and
// searching.
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/ppt/PptMessages.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/SlidePartCreate.h"

QelError DXmlPowerPointFile::InsertNewSlide() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::DuplicateSlide() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::DeleteSlide() {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::SetSlideOrder(const uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::CutToClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::CopyToClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::PasteFromClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::ReplaceSelectedText(VString*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::SearchText(IFindEngine*, uint32_t, VString*, uint16_t*) {
    return ssdmErrNotImplemented;
}
QelError DXmlPowerPointFile::NormalizeSelectionForSlide(PresSelection*) {
    return ssdmErrNotImplemented;
}
