// Lets a device input method type into the document: tells it where the editable text around the
// caret begins and ends, hands it that text, puts each new state of the composed word into the
// document as a selected word, and ends the composition. Reference counted by the document controller.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"

#include <cstdint>

namespace scribon {

class IModel;
class DWordDocController;

class DImeCompositionHelper {
public:
    DImeCompositionHelper();
    ~DImeCompositionHelper();
    DImeCompositionHelper(const DImeCompositionHelper&) = delete;
    DImeCompositionHelper& operator=(const DImeCompositionHelper&) = delete;

    // A null model detaches the helper.
    void Attach(IModel* model, DWordDocController* controller);
    void AddRef() { ++refCount; }
    // Deletes the helper when the last reference goes; answers the count left.
    uint32_t Release();

    [[nodiscard]] QelError HasSelection(uint8_t* out);
    [[nodiscard]] QelError GetSelectionRange(uint32_t* startOut, uint32_t* endOut, uint32_t* storyOut);
    [[nodiscard]] QelError GetEditableSpan(uint32_t* startOut, uint32_t* endOut, uint32_t* storyOut);
    [[nodiscard]] QelError SyncCompositionStart();
    [[nodiscard]] QelError SetCompositionText(const VString* word);
    [[nodiscard]] QelError EndComposition();
    [[nodiscard]] QelError GetTextAt(uint32_t offset, uint32_t count, VString* textOut);
    [[nodiscard]] QelError GetCaretOffsets(int32_t* selectionStartOut, int32_t* selectionEndOut);

    IModel* GetModel() const { return model; }
    uint8_t IsComposing() const { return composing; }
    int32_t GetCompositionStart() const { return compositionStart; }
    uint32_t GetCompositionStory() const { return compositionStory; }

private:
    IModel* model = nullptr;
    DWordDocController* controller = nullptr;
    int32_t compositionStart;
    uint32_t compositionStory;
    uint8_t composing = 0;
    VString composedWord;
    uint32_t refCount = 1;
};

}  // namespace scribon
