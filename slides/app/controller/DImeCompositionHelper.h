// Lets the device's input methods type into slide and notes text. Before a composition starts the main
// view asks for the characters before the caret (the input method's context); while the input method
// composes, each state of the word goes into the document at the selection and stays selected, so the next
// state replaces it; when the composition ends the provisional word is taken out again (the final characters
// arrive as ordinary characters). Made by the presentation controller on first request and shared with the
// main view by reference count.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "slides/model/IModel.h"

#include <cstdint>

namespace vistrel {

class DPresDocController;

// One end of a text object: slide index, text object (kPresNotesText for the notes) and position.
struct PresTextPlace {
    uint16_t slide;
    uint16_t textObject;
    uint32_t position;
};

class DImeCompositionHelper {
public:
    DImeCompositionHelper();
    ~DImeCompositionHelper();
    DImeCompositionHelper(const DImeCompositionHelper&) = delete;
    DImeCompositionHelper& operator=(const DImeCompositionHelper&) = delete;

    // Null references detach the helper (the document was closed while the main view still holds it).
    void Attach(IModel* model, DPresDocController* controller);
    void AddRef() { ++references; }
    // Deletes the helper when the last reference goes; answers the count left.
    uint32_t Release();

    // True when the model's selection is valid, and also when it cannot be read (that code is returned).
    // Without a model: 0 and *out untouched.
    [[nodiscard]] QelError HasValidSelection(bool* out);
    // The selection with its start first; generalErrInvalidParameter when it is not valid.
    [[nodiscard]] QelError GetOrderedSelection(PresSelection* out);
    // Both ends of the text object that holds the selection's start.
    [[nodiscard]] QelError GetTextObjectBounds(PresTextPlace* start, PresTextPlace* end);
    // Binds to the text object of the caret; a different one drops any composition. A caret on the slide as a
    // whole leaves the helper unbound.
    [[nodiscard]] QelError Sync();
    // The ordered selection measured from the bound text object's base offset (reset when unbound).
    [[nodiscard]] QelError GetRelativeSelection(PresSelection* out);
    // count characters of the bound text object from base + position, control characters as spaces.
    // generalErrInvalidParameter and an empty string when they do not all lie inside the text.
    [[nodiscard]] QelError GetTextBefore(uint32_t position, uint32_t count, VString* out);
    // Puts the composed word at the selection and selects it; the same word again changes nothing.
    [[nodiscard]] QelError SetCompositionText(const VString* text, bool* inserted);
    // Takes the provisional word out when it is still selected, and forgets the binding.
    [[nodiscard]] QelError EndComposition();

    IModel* GetModel() const { return model; }
    bool IsComposing() const { return composing != 0; }
    uint16_t BoundSlide() const { return slide; }
    uint16_t BoundTextObject() const { return textObject; }
    uint32_t BaseOffset() const { return baseOffset; }
    const VString& Word() const { return word; }

private:
    void Unbind();
    [[nodiscard]] QelError ReadText(uint16_t** characters, uint32_t* length);

    IModel* model = nullptr;
    DPresDocController* controller = nullptr;
    uint16_t slide = kPresNone16;
    uint16_t textObject = kPresNone16;
    uint32_t baseOffset = kPresNonePosition;
    uint8_t composing = 0;
    VString word;
    uint32_t references = 1;
};

}  // namespace vistrel
