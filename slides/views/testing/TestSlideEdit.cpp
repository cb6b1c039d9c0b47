// The double's words and edits.
#include "slides/views/testing/TestSlideModel.h"

namespace {

bool IsWordChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7f;
}

} // namespace

std::u16string* TestSlideModel::EditableText(uint16_t slideIndex, uint16_t textObject, std::u16string* scratch) {
    if (slideIndex >= slides.size()) return nullptr;
    TestSlide* slide = slides[slideIndex].get();
    if (textObject == kPresNotesText) return &slide->notes;
    if (textObject >= slide->texts.size()) return nullptr;
    *scratch = slide->texts[textObject].Text();
    return scratch;
}

QelError TestSlideModel::GetWordBoundaries(uint16_t slideIndex, uint16_t textObject, uint32_t position,
                                           bool skipTrailingSpaces, uint32_t* start, uint32_t* end) {
    if (QelError e = Count("GetWordBoundaries")) return e;
    if (!start || !end) return ssdmErrNULLPointer;
    std::u16string scratch;
    const std::u16string* text = EditableText(slideIndex, textObject, &scratch);
    if (!text) return ssdmErrInvalidTextBlockIndex;
    const uint32_t n = uint32_t(text->size());
    if (position >= n) {
        *start = *end = n;
        return kQelOk;
    }
    uint32_t a = position, b = position + 1;
    if (skipTrailingSpaces && (*text)[position] == u' ') {
        // A space after a word belongs to that word.
        while (a > 0 && (*text)[a - 1] == u' ') --a;
        while (a > 0 && IsWordChar((*text)[a - 1])) --a;
    } else if (IsWordChar((*text)[position])) {
        while (a > 0 && IsWordChar((*text)[a - 1])) --a;
        while (b < n && IsWordChar((*text)[b])) ++b;
    }
    if (skipTrailingSpaces)
        while (b < n && (*text)[b] == u' ') ++b;
    *start = a;
    *end = b;
    return kQelOk;
}
