// The text side of DPowerPointFile: slides, titles, timings, fonts, pictures, text edits and the slide-list
// commands. Until the slide objects are in, these answer ssdmErrNotImplemented.
#include "slides/ppt/DPowerPointFile.h"

QelError PptTextStateBuild(DPowerPointFile*, PptTextState** state) {
    if (state)
        *state = nullptr;
    return kQelOk;
}

void PptTextStateFree(PptTextState*) {}

QelError DPowerPointFile::GetSlide(uint32_t, ISlide**) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetSlideTitle(uint32_t, VString*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetSlideTiming(uint32_t, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetFont(uint32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetPicture(uint32_t, uint16_t*, IQelStream**) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetWordBoundaries(uint16_t, uint16_t, uint32_t, bool, uint32_t*, uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::InsertText(const uint16_t*, uint32_t, uint32_t) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::InsertNewSlide() {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::DuplicateSlide() {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::DeleteSlide() {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::SetSlideOrder(const uint32_t*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::DemoteParagraph() {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::PromoteParagraph() {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::CutToClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::CopyToClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::PasteFromClipboard(VFile*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::ReplaceSelectedText(VString*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::SearchText(IFindEngine*, uint32_t, VString*, uint16_t*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::CanEditSelection(bool*, bool) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetMasterParagraphStyle(uint32_t, uint32_t, ParagraphProperties*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetMasterCharacterStyle(uint32_t, uint32_t, CharacterProperties*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::GetMasterBulletStyle(uint32_t, uint32_t, BulletProperties*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::PrepareNotesForEdit(const uint32_t*, uint32_t, bool*) {
    return ssdmErrNotImplemented;
}
