// The double's words and edits.
#include "slides/views/testing/TestSlideModel.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/PptMessages.h"

#include <algorithm>

namespace vistrel {

namespace {

// Finds word bounds and replaces the selected text in the in-memory model. Both operations start
// from EditableText, which gives the notes themselves but only a joined copy of a text object, so
// InsertText has to split its result into paragraphs again and carry their levels over. InsertText
// takes its range from the model's selection, which must be set beforehand, and posts its notices
// once the model holds the new text.
bool IsWordChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7f;
}

} // namespace

// For notes the result points at the slide's own string, so writing through it changes the model.
// For a text object it points at scratch, which the caller must keep alive and store back itself.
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
    // A position at or past the end gives the empty range n to n, not an error.
    if (position >= n) {
        *start = *end = n;
        return kQelOk;
    }
    uint32_t a = position, b = position + 1;
    // In "ab  cd", position 3 walks back over the spaces to 2 and over the word to 0, and the
    // range ends at 4. Without skipTrailingSpaces it is just 3 to 4.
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

namespace {

uint32_t CountBreaks(const std::u16string& text, size_t from, size_t to) {
    uint32_t n = 0;
    for (size_t k = from; k < to && k < text.size(); ++k)
        if (text[k] == u'\r') ++n;
    return n;
}

} // namespace

QelError TestSlideModel::InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) {
    if (QelError e = Count("InsertText")) return e;
    if (count && !characters) return ssdmErrNULLPointer;
    if (!PresSelectionIsValid(&selection)) return ssdmErrSelectionOutOfRange;
    if (selection.anchorSlide != selection.activeSlide || selection.anchorText != selection.activeText)
        return ssdmErrSelectionOutOfRange;
    const uint16_t slideIndex = selection.activeSlide, textObject = selection.activeText;
    std::u16string scratch;
    std::u16string* text = EditableText(slideIndex, textObject, &scratch);
    if (!text) return ssdmErrSelectionOutOfRange;
    const uint32_t n = uint32_t(text->size());
    // The active end may lie before the anchor, so the ends are sorted into a half-open range.
    uint32_t a = std::min(selection.anchorPosition, selection.activePosition);
    uint32_t b = std::max(selection.anchorPosition, selection.activePosition);
    if (b > n) return ssdmErrSelectionOutOfRange;
    // A caret with nothing to insert is widened by one character: at 4, flag 2 deletes 3 to 4,
    // otherwise 4 to 5. At the text's edge the call succeeds without a change or a notice.
    if (count == 0 && a == b) {
        if (flags & 2) {
            if (a == 0) return kQelOk;
            --a;
        } else {
            if (b >= n) return kQelOk;
            ++b;
        }
    }
    const std::u16string inserted(characters, characters + count);
    std::u16string changed = text->substr(0, a) + inserted + text->substr(b);
    TestSlide* slide = slides[slideIndex].get();
    if (textObject == kPresNotesText) {
        slide->notes = changed;
        slide->hasNotes = true;
    } else {
        TestTextObject& object = slide->texts[textObject];
        // Paragraphs before the edit and the one it starts in keep their levels, added ones copy
        // the latter's, and those swallowed by removed breaks drop out. With levels 0, 1, 2 on
        // "ab", "cd", "ef", replacing 1 to 4 by "X", break, "Y" has paragraph 0, removed 1, added
        // 1, so the levels become 0, 0, 2.
        const uint32_t paragraph = CountBreaks(*text, 0, a);
        const uint32_t removed = CountBreaks(*text, a, b);
        const uint32_t added = CountBreaks(inserted, 0, inserted.size());
        std::vector<uint16_t> levels;
        for (const auto& p : object.paragraphs) levels.push_back(p.first);
        if (levels.empty()) levels.push_back(0);
        const uint16_t level = levels[std::min<size_t>(paragraph, levels.size() - 1)];
        std::vector<uint16_t> newLevels(levels.begin(), levels.begin() + std::min<size_t>(paragraph + 1, levels.size()));
        newLevels.insert(newLevels.end(), added, level);
        if (paragraph + removed + 1 < levels.size())
            newLevels.insert(newLevels.end(), levels.begin() + paragraph + removed + 1, levels.end());
        object.paragraphs.clear();
        size_t from = 0;
        // Runs at least once, so a text emptied by the edit keeps one empty paragraph.
        for (size_t k = 0;; ++k) {
            const size_t at = changed.find(u'\r', from);
            object.paragraphs.emplace_back(k < newLevels.size() ? newLevels[k] : level,
                                           changed.substr(from, at == std::u16string::npos ? std::u16string::npos
                                                                                            : at - from));
            if (at == std::u16string::npos) break;
            from = at + 1;
        }
    }
    // Kept because the first caret notice needs the old position after the selection has moved.
    const PresSelection before = selection;
    selection = PresSelection{slideIndex, textObject, a + count, slideIndex, textObject, a + count};
    if (!listeners) return kQelOk;
    auto* change = new DPowerPointDataChangeMessage();
    change->slideIndex = slideIndex;
    change->textObject = textObject;
    change->oldStart = a;
    change->oldEnd = b;
    change->newStart = a;
    change->newEnd = a + count;
    change->lengthDifference = int32_t(count) - int32_t(b - a);
    QelError e = ListenerMapNotify(listeners, kPresKeyDataChange, change);
    change->Release();
    // A listener's error stops the later notices, but the edit and the new caret stay.
    if (e) return e;
    auto* hide = new DCursorChangeMessage(0, before.activeSlide, before.activeText, before.activePosition);
    e = ListenerMapNotify(listeners, kPresKeySelection, hide);
    hide->Release();
    if (e) return e;
    auto* region = new DSelectionChangeMessage();
    region->firstSlide = region->secondSlide = slideIndex;
    region->firstText = region->secondText = textObject;
    region->start = a;
    region->end = a + count;
    e = ListenerMapNotify(listeners, kPresKeySelection, region);
    region->Release();
    if (e) return e;
    auto* show = new DCursorChangeMessage(1, slideIndex, textObject, a + count);
    e = ListenerMapNotify(listeners, kPresKeySelection, show);
    show->Release();
    return e;
}

}  // namespace vistrel
