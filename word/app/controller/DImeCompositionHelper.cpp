/*
 * Keeps an input method and the document in step while a word is being composed.
 * SyncCompositionStart fixes the position that GetTextAt and GetCaretOffsets count from, so it has
 * to run before them. SetCompositionText types each new state of the word through the controller
 * and then selects it, so that the next state is typed over a selection covering the previous one.
 * EndComposition enters the word once more and clears the state. Positions come from the model's
 * current selection.
 */
#include "word/app/controller/DImeCompositionHelper.h"

#include "foundation/text/TextInput.h"
#include "word/app/controller/DWordDocController.h"
#include "word/model/interface/IModel.h"

namespace scribon {

namespace {

// Marks "no composition" in compositionStart, as kNoStory does in compositionStory. The
// constructor and EndComposition set both together.
constexpr int32_t kNoComposition = 0x7fff7fff;
constexpr uint32_t kNoStory = 7;

// Sets the model's input-method state on for a scope and off again on every path.
class ImeActiveScope {
public:
    explicit ImeActiveScope(IModel* m) : model(m) { (void)model->SetImeActive(1); }
    ~ImeActiveScope() { (void)model->SetImeActive(0); }

private:
    IModel* model;
};

} // namespace

DImeCompositionHelper::DImeCompositionHelper()
    : compositionStart(kNoComposition), compositionStory(kNoStory) {}

DImeCompositionHelper::~DImeCompositionHelper() = default;

void DImeCompositionHelper::Attach(IModel* m, DWordDocController* c) {
    model = m;
    controller = c;
}

// The count starts at 1 for the creator, so the first caller of GetImeHelper brings it to 2. The
// object must not be touched after a call that returns 0.
uint32_t DImeCompositionHelper::Release() {
    const uint32_t left = --refCount;
    if (left == 0)
        delete this;
    return left;
}

// Only a successful query that finds no ranges writes 0. A failed one writes 1 along with its
// error code, so the code has to be read first.
QelError DImeCompositionHelper::HasSelection(uint8_t* out) {
    if (!model || !out)
        return generalErrInvalidParameter;
    uint32_t story = kNoStory, count = 0;
    const CpRange* ranges = nullptr;
    QelError e = model->GetSelectionStory(&story);
    if (e == kQelOk)
        e = model->GetSelection(story, &count, &ranges);
    *out = e == kQelOk && count == 0 ? 0 : 1;
    return e;
}

// Reads the first range only and puts its ends in order, so a selection stored as 25..18 comes
// back as 18..25. Output pointers may be null.
QelError DImeCompositionHelper::GetSelectionRange(uint32_t* startOut, uint32_t* endOut, uint32_t* storyOut) {
    if (!model)
        return generalErrInvalidParameter;
    uint32_t story = kNoStory, count = 0;
    const CpRange* ranges = nullptr;
    QelError e = model->GetSelectionStory(&story);
    if (e == kQelOk)
        e = model->GetSelection(story, &count, &ranges);
    if (e != kQelOk)
        return e;
    if (count == 0 || !ranges)
        return generalErrInvalidParameter;
    const uint32_t a = ranges[0].start, b = ranges[0].end;
    if (startOut)
        *startOut = a < b ? a : b;
    if (endOut)
        *endOut = a < b ? b : a;
    if (storyOut)
        *storyOut = story;
    return kQelOk;
}

// Grows outwards from the lower end of the selection over neighbouring plain runs, without leaving
// the paragraph. With a paragraph 10..30, a caret at 20 and plain runs 10..15, 15..22 and 22..30,
// start goes 20, 15, 10 and end goes 20, 22, 30, then back to 29 for the paragraph mark. A run
// that is not plain stops the search on its side.
QelError DImeCompositionHelper::GetEditableSpan(uint32_t* startOut, uint32_t* endOut, uint32_t* storyOut) {
    uint32_t caret = 0, story = kNoStory;
    QelError e = GetSelectionRange(&caret, nullptr, &story);
    if (e != kQelOk)
        return e;
    uint32_t paraStart = 0, paraEnd = 0;
    e = model->GetParagraphBounds(story, caret, &paraStart, &paraEnd);
    if (e != kQelOk)
        return e;
    uint32_t start = caret;
    while (start > paraStart) {
        uint32_t runStart = 0, runEnd = 0;
        uint8_t plain = 0;
        e = model->GetFieldAt(story, start - 1, &runStart, &runEnd, &plain);
        if (e != kQelOk)
            return e;
        if (!plain || runStart >= start)
            break;
        start = runStart < paraStart ? paraStart : runStart;
    }
    uint32_t end = caret;
    while (end < paraEnd) {
        uint32_t runStart = 0, runEnd = 0;
        uint8_t plain = 0;
        e = model->GetFieldAt(story, end, &runStart, &runEnd, &plain);
        if (e != kQelOk)
            return e;
        if (!plain)
            break;
        if (runEnd >= paraEnd) {
            end = paraEnd;
            break;
        }
        if (runEnd <= end)
            break; // a run that does not move on would never end the search
        end = runEnd;
    }
    // The paragraph mark is not editable text.
    if (end == paraEnd && end > start)
        --end;
    if (startOut)
        *startOut = start;
    if (endOut)
        *endOut = end;
    if (storyOut)
        *storyOut = story;
    return kQelOk;
}

QelError DImeCompositionHelper::SyncCompositionStart() {
    if (!model)
        return kQelOk;
    uint32_t start = 0, story = kNoStory;
    const QelError e = GetEditableSpan(&start, nullptr, &story);
    if (e != kQelOk)
        return e;
    // A moved start or another story means that the remembered word belongs to a different place,
    // so it is dropped. At the same place composing and composedWord stay as they are.
    if (int32_t(start) != compositionStart || story != compositionStory) {
        composing = 0;
        compositionStart = int32_t(start);
        compositionStory = story;
        composedWord.Clear();
    }
    return kQelOk;
}

QelError DImeCompositionHelper::SetCompositionText(const VString* word) {
    if (!model)
        return kQelOk;
    ImeActiveScope active(model);
    if (!word)
        return generalErrNULLPointer;
    VString text;
    QelError e = text.Assign(word);
    if (e == kQelOk)
        e = text.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const uint32_t length = text.GetLength();
    // The same word is not typed twice in a row; an empty word is not skipped here.
    if (composing && length && composedWord.IsEqual(&text, true))
        return kQelOk;
    if (!controller)
        return generalErrNULLPointer;

    // The lower end of the selection before the edit is where the word has to begin: with 10..13
    // selected and a word of 4 units, the caret is expected at 14 and the word at 10..14.
    uint32_t before = 0;
    e = GetSelectionRange(&before, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    e = controller->InsertText(&text);
    if (e != kQelOk)
        return e;
    uint32_t start = 0, end = 0, story = kNoStory;
    e = GetSelectionRange(&start, &end, &story);
    if (e != kQelOk)
        return e;
    // Keeps end - length below from wrapping under zero.
    if (end < length)
        return generalErrInvalidParameter;
    // Only a real insertion leaves a bare caret right after the word; when the controller took no
    // edit (outside the editing mode) selecting "the word" would select the user's own text instead.
    if (start != end || end != before + length)
        return kQelOk;
    ISelectionChanger* changer = model->GetSelectionChanger();
    if (!changer)
        return generalErrNULLPointer;
    const CpRange range{end - length, end};
    // Without an earlier SyncCompositionStart no story is recorded, so the story of the current
    // selection is used.
    e = changer->SetSelection(compositionStory == kNoStory ? story : compositionStory, 1, &range, 2,
                              kQelUnknown, kQelUnknown);
    if (e != kQelOk)
        return e;
    e = composedWord.Assign(&text);
    if (e != kQelOk)
        return e;
    composing = 1;
    return kQelOk;
}

// Types the word over the selection through the controller's ordinary input path, and only if
// something is still selected. The state is cleared after a failure too, and the error is
// returned.
QelError DImeCompositionHelper::EndComposition() {
    QelError first = kQelOk;
    if (model && composing && controller) {
        ImeActiveScope active(model);
        uint32_t start = 0, end = 0;
        first = GetSelectionRange(&start, &end, nullptr);
        if (first == kQelOk && start != end) {
            first = controller->SetInputText(&composedWord);
            if (first == kQelOk)
                first = controller->InsertInputText();
        }
    }
    compositionStart = kNoComposition;
    compositionStory = kNoStory;
    composing = 0;
    composedWord.Clear();
    return first;
}

QelError DImeCompositionHelper::GetTextAt(uint32_t offset, uint32_t count, VString* textOut) {
    if (!model)
        return kQelOk;
    if (!textOut)
        return generalErrNULLPointer;
    if (count == 0)
        return kQelOk;
    if (compositionStart == kNoComposition)
        return generalErrInvalidParameter;
    // Offsets count from the composition start: with a start of 15, offset 3 reads from position
    // 18.
    QelError e = model->GetText(compositionStory, uint32_t(compositionStart) + offset, count, textOut);
    if (e == kQelOk)
        e = ControlCharsToSpaces(textOut);
    return e;
}

// Both offsets count from compositionStart, and the end is cut at the editable span: with a
// composition start of 15, a selection 20..28 and a span ending at 25, the results are 5 and 10.
QelError DImeCompositionHelper::GetCaretOffsets(int32_t* selectionStartOut, int32_t* selectionEndOut) {
    if (!selectionStartOut || !selectionEndOut)
        return generalErrNULLPointer;
    *selectionStartOut = 0;
    *selectionEndOut = 0;
    if (!model)
        return kQelOk;
    uint32_t start = 0, end = 0, spanEnd = 0;
    QelError e = GetSelectionRange(&start, &end, nullptr);
    if (e == kQelOk)
        e = GetEditableSpan(nullptr, &spanEnd, nullptr);
    if (e != kQelOk)
        return e;
    *selectionStartOut = int32_t(start) - compositionStart;
    *selectionEndOut = int32_t(end < spanEnd ? end : spanEnd) - compositionStart;
    return kQelOk;
}

}  // namespace scribon
