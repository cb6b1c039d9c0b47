// Where the user was in a presentation: the view shown, its slide, how far each pane was scrolled and what
// was selected. The models keep it in their saved-state work file, read it back once when the interrupted
// work is reopened, and check it against the presentation before the view is rebuilt from it.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/model/IModel.h"

#include <cstdint>

class VFile;

namespace vistrel {

// View codes: four characters, the first in the most significant byte.
constexpr uint32_t kViewCodeSlide = 0x736C6964;   // 'slid'
constexpr uint32_t kViewCodeOutline = 0x6F75746C; // 'outl'
constexpr uint32_t kViewCodeNotes = 0x6E6F7465;   // 'note'
constexpr uint32_t kViewCodeShow = 0x73686F77;    // 'show'

// Bytes of the record in a file.
constexpr uint32_t kViewStateStreamSize = 40;

class ViewState {
public:
    // View code and slide index unknown (0x7FFF7FFF), every other field 0.
    ViewState();

    // Writes the record at offset, in the file's byte order. ssViewErrInvalidParam without a file,
    // vfileErrInvalidOpenMode when it is not open; the first failing write is answered.
    [[nodiscard]] QelError Write(VFile* file, uint32_t offset) const;
    // Writes the empty record (every field at its none value) at offset.
    [[nodiscard]] static QelError WriteEmpty(VFile* file, uint32_t offset);
    // Reads the record at offset and then writes the empty record there, so a saved state is used once
    // only. A failed read leaves this record as it was; the answer is the read's.
    [[nodiscard]] QelError Read(VFile* file, uint32_t offset);

    uint32_t GetViewCode() const { return viewCode; }
    void SetViewCode(uint32_t code) { viewCode = code; }
    uint32_t GetSlideIndex() const { return slideIndex; }
    void SetSlideIndex(uint32_t index) { slideIndex = index; }
    void GetSlideOrigin(int32_t* x, int32_t* y) const;
    void SetSlideOrigin(int32_t x, int32_t y);
    uint32_t GetScrollPosition() const { return scrollPosition; }
    void SetScrollPosition(uint32_t position) { scrollPosition = position; }
    uint32_t GetNotesScrollPosition() const { return notesScrollPosition; }
    void SetNotesScrollPosition(uint32_t position) { notesScrollPosition = position; }
    // The saved selection inside the record (start = anchor, end = active).
    PresSelection* GetSelection() { return &selection; }
    const PresSelection* GetSelection() const { return &selection; }
    void SetSelection(const PresSelection* source);

    uint32_t viewCode;
    uint32_t slideIndex;
    int32_t originX;
    int32_t originY;
    uint32_t scrollPosition;
    uint32_t notesScrollPosition; // the notes view's second pane
    PresSelection selection;
};

// Checks state against model and repairs it when it does not fit (slide 0, scroll positions 0, a caret at
// the start of the slide; an unknown view becomes the slide view). Never refuses a state: the answer is a
// failure of the model met on the way (the state is then repaired too), ssViewErrInvalidParam without a
// model or state, else 0.
[[nodiscard]] QelError ViewStateValidate(ViewState* state, IModel* model);

}  // namespace vistrel
