#include "slides/app/controller/DImeCompositionHelper.h"

#include "foundation/text/TextInput.h"
#include "slides/app/controller/DPresDocController.h"

#include <cstdlib>

namespace vistrel {

namespace {

constexpr uint32_t kDeleteBackward = 2;

// Typing mode on for a scope: the selection changes inside do not close the undo group. Off again on every
// path.
class TypingScope {
public:
    explicit TypingScope(IModel* m) : model(m) { (void)model->SetTypingMode(true); }
    ~TypingScope() { (void)model->SetTypingMode(false); }
    TypingScope(const TypingScope&) = delete;
    TypingScope& operator=(const TypingScope&) = delete;

private:
    IModel* model;
};

bool Before(uint16_t aSlide, uint16_t aText, uint32_t aPos, uint16_t bSlide, uint16_t bText, uint32_t bPos) {
    if (aSlide != bSlide)
        return aSlide < bSlide;
    if (aText != bText)
        return aText < bText;
    return aPos < bPos;
}

} // namespace

DImeCompositionHelper::DImeCompositionHelper() = default;

DImeCompositionHelper::~DImeCompositionHelper() = default;

void DImeCompositionHelper::Attach(IModel* m, DPresDocController* c) {
    model = m;
    controller = c;
    if (!m)
        Unbind();
}

uint32_t DImeCompositionHelper::Release() {
    const uint32_t left = --references;
    if (left == 0)
        delete this;
    return left;
}

void DImeCompositionHelper::Unbind() {
    slide = kPresNone16;
    textObject = kPresNone16;
    baseOffset = kPresNonePosition;
    composing = 0;
    word.Clear();
}

QelError DImeCompositionHelper::HasValidSelection(bool* out) {
    if (!model)
        return kQelOk;
    PresSelection s{};
    const QelError e = model->GetSelection(&s);
    if (out)
        *out = e != kQelOk || PresSelectionIsValid(&s);
    return e;
}

QelError DImeCompositionHelper::GetOrderedSelection(PresSelection* out) {
    if (!out)
        return generalErrInvalidParameter;
    if (!model)
        return generalErrInvalidParameter;
    QelError e = model->GetSelection(out);
    if (e != kQelOk)
        return e;
    if (!PresSelectionIsValid(out))
        return generalErrInvalidParameter;
    if (Before(out->activeSlide, out->activeText, out->activePosition, out->anchorSlide, out->anchorText,
               out->anchorPosition)) {
        const PresSelection s = *out;
        out->anchorSlide = s.activeSlide;
        out->anchorText = s.activeText;
        out->anchorPosition = s.activePosition;
        out->activeSlide = s.anchorSlide;
        out->activeText = s.anchorText;
        out->activePosition = s.anchorPosition;
    }
    return kQelOk;
}

QelError DImeCompositionHelper::ReadText(uint16_t** characters, uint32_t* length) {
    *characters = nullptr;
    *length = 0;
    uint32_t id = 0;
    ISlide* s = nullptr;
    QelError e = model->GetSlideId(slide, &id, 0);
    if (e == kQelOk)
        e = model->GetSlide(id, &s);
    if (e == kQelOk && s)
        e = textObject == kPresNotesText ? s->GetNotesText(characters, length)
                                         : s->GetText(textObject, characters, length);
    if (s)
        (void)s->Release();
    if (e != kQelOk) {
        std::free(*characters);
        *characters = nullptr;
        *length = 0;
    }
    return e;
}

QelError DImeCompositionHelper::GetTextObjectBounds(PresTextPlace* start, PresTextPlace* end) {
    if (!start || !end)
        return generalErrInvalidParameter;
    PresSelection s{};
    QelError e = GetOrderedSelection(&s);
    if (e != kQelOk)
        return e;
    if (s.anchorText == kPresWholeSlide)
        return generalErrInvalidParameter;
    uint32_t id = 0, length = 0;
    ISlide* slideObject = nullptr;
    e = model->GetSlideId(s.anchorSlide, &id, 0);
    if (e == kQelOk)
        e = model->GetSlide(id, &slideObject);
    if (e == kQelOk && slideObject)
        e = s.anchorText == kPresNotesText ? slideObject->GetNotesText(nullptr, &length)
                                           : slideObject->GetText(s.anchorText, nullptr, &length);
    if (slideObject)
        (void)slideObject->Release();
    if (e != kQelOk)
        return e;
    *start = PresTextPlace{s.anchorSlide, s.anchorText, 0};
    *end = PresTextPlace{s.anchorSlide, s.anchorText, length};
    return kQelOk;
}

QelError DImeCompositionHelper::Sync() {
    if (!model)
        return kQelOk;
    // A caret on the slide as a whole (an empty title item) stands in no text: there is nothing to bind,
    // and the input method gets no context.
    PresSelection s{};
    QelError e = GetOrderedSelection(&s);
    if (e != kQelOk)
        return e;
    if (s.anchorText == kPresWholeSlide) {
        Unbind();
        return kQelOk;
    }
    PresTextPlace start{}, end{};
    e = GetTextObjectBounds(&start, &end);
    if (e != kQelOk)
        return e;
    if (slide != start.slide || textObject != start.textObject || baseOffset != start.position) {
        Unbind();
        slide = start.slide;
        textObject = start.textObject;
        baseOffset = start.position;
    }
    return kQelOk;
}

QelError DImeCompositionHelper::GetRelativeSelection(PresSelection* out) {
    if (!out)
        return generalErrInvalidParameter;
    if (!model || baseOffset == kPresNonePosition) {
        PresSelectionReset(out);
        return kQelOk;
    }
    const QelError e = GetOrderedSelection(out);
    if (e != kQelOk)
        return e;
    // Positions before the base would wrap round: such a selection is not in the bound text.
    if (out->anchorPosition < baseOffset || out->activePosition < baseOffset) {
        PresSelectionReset(out);
        return kQelOk;
    }
    out->anchorPosition -= baseOffset;
    out->activePosition -= baseOffset;
    return kQelOk;
}

QelError DImeCompositionHelper::GetTextBefore(uint32_t position, uint32_t count, VString* out) {
    if (!out)
        return generalErrInvalidParameter;
    out->Clear();
    if (!model || count == 0)
        return kQelOk;
    if (baseOffset == kPresNonePosition)
        return generalErrInvalidParameter;
    uint16_t* characters = nullptr;
    uint32_t length = 0;
    QelError e = ReadText(&characters, &length);
    if (e != kQelOk)
        return e;
    // Every unit asked for must lie inside the text: base + position + count, in 64 bits so no sum wraps.
    const uint64_t last = uint64_t(baseOffset) + position + count;
    if (last > length || !characters) {
        std::free(characters);
        return generalErrInvalidParameter;
    }
    e = out->SetWide(reinterpret_cast<const WCHAR*>(characters + baseOffset + position), count, kVStringUtf16LE);
    std::free(characters);
    if (e == kQelOk)
        e = ControlCharsToSpaces(out);
    if (e != kQelOk)
        out->Clear();
    return e;
}

QelError DImeCompositionHelper::SetCompositionText(const VString* text, bool* inserted) {
    if (inserted)
        *inserted = false;
    if (!text)
        return generalErrInvalidParameter;
    if (!model)
        return kQelOk;
    TypingScope typing(model);
    VString wide;
    QelError e = wide.Assign(text);
    if (e == kQelOk)
        e = wide.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    if (composing && word.GetByteLength() != 0 && word.IsEqual(&wide, true))
        return kQelOk;
    bool in = false;
    if (controller) {
        e = controller->InsertText(&wide, &in);
    } else {
        const uint32_t units = wide.GetByteLength() / 2;
        e = model->InsertText(units ? reinterpret_cast<const uint16_t*>(wide.GetWideText()) : nullptr, units, 0);
        in = e == kQelOk;
    }
    if (e != kQelOk)
        return e;
    if (inserted)
        *inserted = in;
    PresSelection s{};
    if ((e = GetOrderedSelection(&s)) != kQelOk)
        return e;
    const uint32_t length = wide.GetByteLength() / 2;
    if (s.activePosition >= length && baseOffset != kPresNonePosition) {
        const uint32_t endAt = s.activePosition + baseOffset;
        const PresSelection selected{s.activeSlide, s.activeText, endAt - length,
                                     s.activeSlide, s.activeText, endAt};
        if ((e = model->SetSelection(&selected)) != kQelOk)
            return e;
    }
    composing = 1;
    return word.Assign(&wide);
}

QelError DImeCompositionHelper::EndComposition() {
    QelError e = kQelOk;
    if (model && composing) {
        TypingScope typing(model);
        PresSelection s{};
        e = GetOrderedSelection(&s);
        if (e == kQelOk && !PresSelectionIsCollapsed(&s))
            e = controller ? controller->DeleteBackward() : model->InsertText(nullptr, 0, kDeleteBackward);
    }
    Unbind();
    return e;
}

}  // namespace vistrel
