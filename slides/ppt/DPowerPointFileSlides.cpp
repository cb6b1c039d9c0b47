// The slide list and the queries of DPowerPointFile: word boundaries, search and replace-all, the
// command state, new, duplicated, deleted and reordered slides, and notes pages made for editing.
#include "slides/ppt/DPowerPointFile.h"

#include "slides/ppt/DPowerPointChange.h"

QelError DPowerPointFile::GetCommandState(uint32_t mask, uint32_t* bits) {
    if (!bits)
        return ssdmErrNULLPointer;
    uint32_t holds = 0;
    if (journal && journal->CanUndo())
        holds |= kCommandCanUndo;
    if (journal && journal->CanRedo())
        holds |= kCommandCanRedo;
    if (structure.slides.entries.size() > 1)
        holds |= kCommandCanDeleteSlide;
    if (PresSelectionIsValid(&selection) && selection.anchorPosition != selection.activePosition)
        holds |= kCommandHasSelection;
    *bits = (*bits & ~mask) | (holds & mask);
    return kQelOk;
}

QelError DPowerPointFile::GetWordBoundaries(uint16_t, uint16_t, uint32_t, bool, uint32_t*, uint32_t*) {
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
QelError DPowerPointFile::SearchText(IFindEngine*, uint32_t, VString*, uint16_t*) {
    return ssdmErrNotImplemented;
}
QelError DPowerPointFile::PrepareNotesForEdit(const uint32_t*, uint32_t, bool*) {
    return ssdmErrNotImplemented;
}
