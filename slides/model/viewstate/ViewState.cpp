// The saved view state and its repair against the presentation.
#include "slides/model/viewstate/ViewState.h"

#include "foundation/io/VFile.h"

namespace vistrel {

namespace {

// Carries a saved view record between memory and a 40-byte stretch of an open file, and later fits
// it to a presentation. Write and WriteEmpty share one routine that fixes the field order, and
// Read follows the same order before it puts the empty record in the place it read. A caller
// therefore holds the one copy after Read and normally passes it to ViewStateValidate, which asks
// the model about slides and text lengths and resets what does not fit.
QelError CheckFile(const VFile* file) {
    if (!file) return ssViewErrInvalidParam;
    bool open = false;
    if (file->IsOpen(&open) != kQelOk || !open) return vfileErrInvalidOpenMode;
    return kQelOk;
}

// The stream form: within each selection end the position comes first, then the text object, then the
// slide, unlike the order in memory.
QelError WriteRecord(VFile* file, uint32_t offset, const uint32_t head[6], const PresSelection& s) {
    // Six head fields of 4 bytes and two selection ends of 4 + 2 + 2 make 24 + 16 = 40 bytes.
    // Writing stops at the first failure, and what was written before it stays in the file.
    QelError e = file->SeekTo(offset);
    for (int i = 0; i < 6 && e == kQelOk; ++i) e = file->WriteU32(head[i]);
    if (e == kQelOk) e = file->WriteU32(s.anchorPosition);
    if (e == kQelOk) e = file->WriteU16(s.anchorText);
    if (e == kQelOk) e = file->WriteU16(s.anchorSlide);
    if (e == kQelOk) e = file->WriteU32(s.activePosition);
    if (e == kQelOk) e = file->WriteU16(s.activeText);
    if (e == kQelOk) e = file->WriteU16(s.activeSlide);
    return e;
}

} // namespace

ViewState::ViewState()
    : viewCode(kQelUnknown), slideIndex(kQelUnknown), originX(0), originY(0), scrollPosition(0),
      notesScrollPosition(0), selection{0, 0, 0, 0, 0, 0} {}

void ViewState::GetSlideOrigin(int32_t* x, int32_t* y) const {
    if (x) *x = originX;
    if (y) *y = originY;
}

void ViewState::SetSlideOrigin(int32_t x, int32_t y) {
    originX = x;
    originY = y;
}

// A null source leaves the selection as it is.
void ViewState::SetSelection(const PresSelection* source) {
    if (source) selection = *source;
}

QelError ViewState::Write(VFile* file, uint32_t offset) const {
    if (QelError e = CheckFile(file)) return e;
    // The casts keep the bits of a negative origin: -2 goes out as 0xFFFFFFFE, and Read casts it
    // back to -2.
    const uint32_t head[6] = {viewCode,       slideIndex,     uint32_t(originX),
                              uint32_t(originY), scrollPosition, notesScrollPosition};
    return WriteRecord(file, offset, head, selection);
}

QelError ViewState::WriteEmpty(VFile* file, uint32_t offset) {
    if (QelError e = CheckFile(file)) return e;
    // The unknown view code makes ViewStateValidate repair a state read from here. The scroll
    // positions are unknown too, unlike the 0 the constructor gives them.
    const uint32_t head[6] = {kQelUnknown, kQelUnknown, 0, 0, kQelUnknown, kQelUnknown};
    const PresSelection none{0x7FFF, 0x7FFF, kQelUnknown, 0x7FFF, 0x7FFF, kQelUnknown};
    return WriteRecord(file, offset, head, none);
}

QelError ViewState::Read(VFile* file, uint32_t offset) {
    if (QelError e = CheckFile(file)) return e;
    // The fields are gathered in locals and copied to the members after the last read worked, so a
    // short file cannot leave a half-filled state.
    uint32_t head[6] = {};
    PresSelection s{};
    QelError e = file->SeekTo(offset);
    for (int i = 0; i < 6 && e == kQelOk; ++i) e = file->ReadU32(&head[i]);
    if (e == kQelOk) e = file->ReadU32(&s.anchorPosition);
    if (e == kQelOk) e = file->ReadU16(&s.anchorText);
    if (e == kQelOk) e = file->ReadU16(&s.anchorSlide);
    if (e == kQelOk) e = file->ReadU32(&s.activePosition);
    if (e == kQelOk) e = file->ReadU16(&s.activeText);
    if (e == kQelOk) e = file->ReadU16(&s.activeSlide);
    if (e == kQelOk) {
        viewCode = head[0];
        slideIndex = head[1];
        originX = int32_t(head[2]);
        originY = int32_t(head[3]);
        scrollPosition = head[4];
        notesScrollPosition = head[5];
        selection = s;
    }
    // Used once only, whether the read worked or not.
    (void)WriteEmpty(file, offset);
    return e;
}

namespace {

// Whether state fits model; modelError receives a failure of the model (the state then does not fit).
bool Fits(const ViewState& state, IModel* model, QelError* modelError) {
    uint16_t count = 0;
    if ((*modelError = model->GetSlideCount(&count, 0)) != kQelOk) return false;
    // For the slide view the selection is not looked at: with 2 slides, index 1 fits and 12 does
    // not.
    if (state.viewCode == kViewCodeSlide) return state.slideIndex < count;
    if (state.viewCode == kQelUnknown) return false;
    const PresSelection& s = state.selection;
    // Outside the slide view slideIndex is ignored, and both selection ends must lie on one
    // existing slide.
    if (s.anchorSlide != s.activeSlide || s.anchorSlide >= count) return false;
    uint32_t id = 0;
    if ((*modelError = model->GetSlideId(s.anchorSlide, &id, 0)) != kQelOk) return false;
    ISlide* slide = nullptr;
    if ((*modelError = model->GetSlide(id, &slide)) != kQelOk || !slide) return false;
    uint32_t objects = 0;
    // Stays 0 unless one of the branches below asks for a text, so a selection over two texts, or
    // a view of another kind, fits just when both positions are 0.
    uint32_t length = 0;
    QelError e = slide->GetTextObjectCount(&objects);
    if (e == kQelOk) {
        if (state.viewCode == kViewCodeOutline && s.anchorText == s.activeText && s.anchorText < objects)
            e = slide->GetText(s.anchorText, nullptr, &length);
        else if (state.viewCode == kViewCodeNotes && s.anchorText == kPresNotesText && s.activeText == kPresNotesText)
            e = slide->GetNotesText(nullptr, &length);
    }
    slide->Release();
    *modelError = e;
    // A position equal to the length is a caret behind the last character and still fits.
    return e == kQelOk && s.anchorPosition <= length && s.activePosition <= length;
}

} // namespace

QelError ViewStateValidate(ViewState* state, IModel* model) {
    if (!state) return ssViewErrInvalidParam;
    QelError modelError = kQelOk;
    if (!model) modelError = ssViewErrInvalidParam;
    else if (Fits(*state, model, &modelError)) return kQelOk;
    // Repair: the start of the first slide; the slide origin stays.
    state->slideIndex = 0;
    if (state->viewCode == kQelUnknown) state->viewCode = kViewCodeSlide;
    state->scrollPosition = 0;
    state->notesScrollPosition = 0;
    // The notes view addresses its text by a number of its own, so a caret at text 0 would fail
    // its check the next time.
    const uint16_t text = state->viewCode == kViewCodeNotes ? kPresNotesText : 0;
    state->selection = PresSelection{0, text, 0, 0, text, 0};
    return modelError;
}

}  // namespace vistrel
