// The text commands of DPowerPointFile: the selection and its messages, editability, typing, deleting,
// paragraph levels, the clipboard and replacing. The record work is in PptTextEdit.cpp.
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/PresSelectionRegion.h"
#include "slides/model/messages/DPowerPointSlideReloadMessage.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextEdit.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vistrel {

namespace {

constexpr uint32_t kNoticeNotesNotEditable = 10;
constexpr uint32_t kNoticeTextNotEditable = 11;

bool IsCaret(const PresSelection& s) {
    return PresSelectionIsValid(&s) && s.anchorSlide == s.activeSlide && s.anchorText == s.activeText &&
           s.anchorPosition == s.activePosition;
}

// A slide reference released on every path.
struct SlideRef {
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
    DPowerPointSlide* Get() const { return static_cast<DPowerPointSlide*>(slide); }
};

} // namespace

// ---- Selection ----

QelError DPowerPointFile::StoreSelectionWithJournalRule(const PresSelection& s) {
    if (journal && !undoRedoInProgress) {
        QelError e = kQelOk;
        if (batchMode)
            e = journal->StartGroup(kChangeText);
        else if (!typingMode)
            e = journal->EndGroup();
        if (e != kQelOk)
            return e;
    }
    if (PresSelectionIsValid(&s)) {
        const uint32_t count = uint32_t(structure.slides.entries.size());
        if (s.anchorSlide >= count || s.activeSlide >= count)
            return ssdmErrSelectionOutOfRange;
        for (uint16_t text : {s.anchorText, s.activeText}) {
            if (text == kPresNotesText || text == kPresWholeSlide)
                continue;
            SlideRef ref;
            QelError e = GetSlide(structure.slides.entries[s.anchorSlide].slideId, &ref.slide);
            if (e != kQelOk)
                return e;
            uint32_t texts = 0;
            if ((e = ref.slide->GetTextObjectCount(&texts)) != kQelOk)
                return e;
            if (text >= texts)
                return ssdmErrSelectionOutOfRange;
        }
    }
    selection = s;
    return kQelOk;
}

QelError DPowerPointFile::PostSelectionRegion(const PresSelection& o, const PresSelection& n) {
    PresSelectionRegion region;
    if (!PresComputeSelectionRedraw(o, n, &region))
        return kQelOk;
    auto* message = new (std::nothrow) DSelectionChangeMessage();
    if (!message)
        return ssdmErrMemoryError;
    message->firstSlide = region.firstSlide;
    message->firstText = region.firstText;
    message->start = region.start;
    message->secondSlide = region.secondSlide;
    message->secondText = region.secondText;
    message->end = region.end;
    const QelError e = Post(kPresKeySelection, message);
    message->Release();
    return e;
}

QelError DPowerPointFile::SetSelection(const PresSelection* s) {
    if (!s)
        return ssdmErrNULLPointer;
    const PresSelection next = *s;
    QelError e = kQelOk;
    auto postCaret = [this](uint8_t show, const PresSelection& at) -> QelError {
        auto* caret = new (std::nothrow) DCursorChangeMessage(show, at.anchorSlide, at.anchorText, at.anchorPosition);
        if (!caret)
            return ssdmErrMemoryError;
        const QelError r = Post(kPresKeySelection, caret);
        caret->Release();
        return r;
    };
    if (IsCaret(selection) && (e = postCaret(0, selection)) != kQelOk)
        return e;
    if (PresSelectionIsValid(&selection) &&
        (next.anchorSlide != selection.anchorSlide || next.anchorText != selection.anchorText)) {
        const PresSelection old = selection;
        PresSelection none;
        PresSelectionReset(&none);
        if ((e = StoreSelectionWithJournalRule(none)) != kQelOk)
            return e;
        if ((e = PostSelectionRegion(old, none)) != kQelOk)
            return e;
    }
    const PresSelection old = selection;
    if ((e = StoreSelectionWithJournalRule(next)) != kQelOk)
        return e;
    if ((e = PostSelectionRegion(old, next)) != kQelOk)
        return e;
    if (IsCaret(next))
        return postCaret(1, next);
    return kQelOk;
}

// ---- Editability ----

QelError DPowerPointFile::CanEditSelection(bool* out, bool notify) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = false;
    if (!PresSelectionIsValid(&selection) || selection.anchorSlide >= structure.slides.entries.size())
        return kQelOk;
    uint32_t notice = 0;
    if (selection.anchorText == kPresWholeSlide) {
        notice = kNoticeTextNotEditable;
    } else {
        SlideRef ref;
        QelError e = GetSlide(structure.slides.entries[selection.anchorSlide].slideId, &ref.slide);
        if (e != kQelOk)
            return e;
        if (selection.anchorText == kPresNotesText) {
            const PptTextEntry* notes = ref.Get()->NotesEntry();
            // A notes page without a notes text cannot take one.
            if (ref.Get()->HasNotesPage() && (!notes || !notes->headerOffset))
                notice = kNoticeNotesNotEditable;
        } else {
            uint32_t flags = 0;
            if ((e = ref.slide->GetTextObjectFlags(selection.anchorText, &flags)) != kQelOk)
                return e;
            if (flags & kPptTextNotEditable)
                notice = kNoticeTextNotEditable;
            // A title or body of the outline that no shape shows, on a slide with a drawing and a design
            // without a placeholder to make for it: what is typed would be kept where no reader shows it.
            bool without = false, slideDrawing = false;
            uint32_t textType = 0, outlineIndex = 0;
            std::vector<uint8_t> copy;
            if (notice == 0 && (e = FindTextWithoutShape(selection.anchorSlide, selection.anchorText, &without,
                                                         &textType, &outlineIndex)))
                return e;
            if (without && (e = FindPlaceholderPlaces(selection.anchorSlide, textType, &slideDrawing, &copy)))
                return e;
            if (without && slideDrawing && copy.empty())
                notice = kNoticeTextNotEditable;
        }
    }
    if (notice == 0) {
        *out = true;
        return kQelOk;
    }
    if (notify && services) {
        if (IModelResourceManager* resources = services->GetResourceManager(0)) {
            uint32_t answer = 0;
            return resources->ShowMessage(notice, &answer);
        }
    }
    return kQelOk;
}

// The selection of a text command: both ends in one text object of one slide; start <= end.
QelError DPowerPointFile::CheckedSelection(PresSelection* out, uint32_t* start, uint32_t* end) {
    const PresSelection& s = selection;
    if (!PresSelectionIsValid(&s) || s.anchorSlide != s.activeSlide || s.anchorText != s.activeText ||
        s.anchorText == kPresWholeSlide || s.anchorSlide >= structure.slides.entries.size())
        return ssdmErrUnsupportedSelectionType;
    *out = s;
    *start = std::min(s.anchorPosition, s.activePosition);
    *end = std::max(s.anchorPosition, s.activePosition);
    return kQelOk;
}

QelError DPowerPointFile::PostDataChange(const PresSelection& at, uint32_t oldStart, uint32_t oldEnd,
                                         uint32_t newStart, uint32_t newEnd, int32_t difference, uint32_t flag) {
    if (!changeMessage)
        return kQelOk;
    changeMessage->slideIndex = at.anchorSlide;
    changeMessage->textObject = at.anchorText;
    changeMessage->changeKind = 1;
    changeMessage->oldStart = oldStart;
    changeMessage->oldEnd = oldEnd;
    changeMessage->newStart = newStart;
    changeMessage->newEnd = newEnd;
    changeMessage->lengthDifference = difference;
    changeMessage->flag = flag;
    return Post(kPresKeyDataChange, changeMessage);
}

// ---- Typing and deleting ----

QelError DPowerPointFile::InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) {
    const QelError e = TypeText(characters, count, flags);
    if (e == kQelOk || !journal || !services || !services->IsStorageFullError(e))
        return e;
    // A full storage refused the key part way through its records: the key is taken back, so the
    // document is what the journal holds and stays open. A take-back that fails too leaves a document
    // that cannot be trusted, which is not reported as a full storage.
    const QelError back = journal->TakeBack();
    if (back == kQelOk)
        return e;
    return services->IsStorageFullError(back) ? generalErrUnknownError : back;
}

QelError DPowerPointFile::TypeText(const uint16_t* characters, uint32_t count, uint32_t flags) {
    if (!isOpen)
        return ssdmErrNULLPointer;
    if (!characters)
        count = 0;
    PresSelection s{};
    uint32_t start = 0, end = 0;
    QelError e = CheckedSelection(&s, &start, &end);
    if (e != kQelOk)
        return e;
    if (journal && !journal->GroupOpen())
        flags |= kInsertTextCheckEditable;
    if (flags & kInsertTextCheckEditable) {
        bool editable = false;
        if ((e = CanEditSelection(&editable, false)) != kQelOk)
            return e;
        if (!editable)
            return kQelOk;
    }
    // Typed into a title or body of the outline that no shape shows, the text gets its placeholder first;
    // one that cannot get any takes nothing (the editable check says so in words).
    if (s.anchorText != kPresNotesText) {
        bool shown = true;
        if ((e = EnsureShapeForText(s.anchorSlide, s.anchorText, &shown)) != kQelOk)
            return e;
        if (!shown)
            return kQelOk;
    }
    SlideRef ref;
    if ((e = GetSlide(structure.slides.entries[s.anchorSlide].slideId, &ref.slide)) != kQelOk)
        return e;
    uint32_t oldLength = 0, newLength = 0;
    if ((e = ref.slide->GetText(s.anchorText, nullptr, &oldLength)) != kQelOk)
        return e;
    // A numbered paragraph redraws the numbers behind it; one plain letter at a caret cannot renumber.
    bool numbered = false;
    const bool plainKey = count == 1 && start == end && characters[0] != 13 && characters[0] != 11;
    if (!plainKey && s.anchorText != kPresNotesText) {
        VString bullet;
        bool isCharacter = false;
        if (ref.slide->GetBulletText(s.anchorText, -1, end, &bullet, &isCharacter) == kQelOk)
            numbered = bullet.GetLength() > 0 && !isCharacter;
    }
    PptEditTarget target{this, ref.Get(), s.anchorText};
    uint32_t from = start, to = end;
    if ((e = PptSlideReplaceText(target, &from, &to, characters, count, flags)) != kQelOk)
        return e;
    if ((e = ref.slide->GetText(s.anchorText, nullptr, &newLength)) != kQelOk)
        return e;
    const uint32_t caret = from + count;
    selection = PresSelection{s.anchorSlide, s.anchorText, caret, s.anchorSlide, s.anchorText, caret};
    return PostDataChange(s, from, to, caret, numbered ? newLength : caret, int32_t(newLength) - int32_t(oldLength),
                          (flags & kInsertTextReplacement) ? 1 : 0);
}

// ---- Paragraph levels ----

QelError DPowerPointFile::ChangeLevels(int32_t delta) {
    PresSelection s{};
    uint32_t start = 0, end = 0;
    if (CheckedSelection(&s, &start, &end) != kQelOk || s.anchorText == kPresNotesText)
        return kQelOk; // nothing that takes levels
    SlideRef ref;
    QelError e = GetSlide(structure.slides.entries[s.anchorSlide].slideId, &ref.slide);
    if (e != kQelOk)
        return e;
    uint32_t type = 0;
    uint16_t level = 0;
    if ((e = ref.slide->GetTextType(s.anchorText, &type)) != kQelOk)
        return e;
    if (type != kTextTypeBody && type != kTextTypeHalfBody && type != kTextTypeQuarterBody)
        return kQelOk;
    if (ref.Get()->PptGetParagraphLevel(s.anchorText, s.anchorPosition, &level) != kQelOk)
        level = 0; // no style record yet: every paragraph is at level 0
    if ((delta > 0 && level >= 4) || (delta < 0 && level == 0))
        return kQelOk;
    if (journal && ((e = journal->EndGroup()) != kQelOk || (e = journal->StartGroup(kChangeParagraphLevel)) != kQelOk))
        return e;
    PptEditTarget target{this, ref.Get(), s.anchorText};
    if ((e = PptPrepareTextEntryForEdit(target, false)) != kQelOk)
        return e;
    if ((e = PptChangeParagraphLevels(target, start, end, delta)) != kQelOk)
        return e;
    std::vector<uint16_t> text;
    if ((e = PptReadEntryText(target, &text)) != kQelOk)
        return e;
    uint32_t paragraph = std::min<uint32_t>(s.anchorPosition, uint32_t(text.size()));
    while (paragraph > 0 && text[paragraph - 1] != 13)
        --paragraph;
    if (journal && (e = journal->EndGroup()) != kQelOk)
        return e;
    const uint32_t length = uint32_t(text.size());
    return PostDataChange(s, paragraph, length, paragraph, length, 0, 0);
}

QelError DPowerPointFile::DemoteParagraph() {
    return ChangeLevels(+1);
}

QelError DPowerPointFile::PromoteParagraph() {
    return ChangeLevels(-1);
}

// ---- Clipboard and replacing ----

QelError DPowerPointFile::CopyToClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    QelError e = journal ? journal->EndGroup() : kQelOk;
    if (e != kQelOk)
        return e;
    PresSelection s{};
    uint32_t start = 0, end = 0;
    if ((e = CheckedSelection(&s, &start, &end)) != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEditSelection(&editable, false)) != kQelOk)
        return e;
    if (!editable || start == end)
        return kQelOk;
    SlideRef ref;
    if ((e = GetSlide(structure.slides.entries[s.anchorSlide].slideId, &ref.slide)) != kQelOk)
        return e;
    uint16_t* chars = nullptr;
    uint32_t length = 0;
    if ((e = ref.slide->GetText(s.anchorText, &chars, &length)) != kQelOk)
        return e;
    if ((e = clipboard->SetSize(0)) == kQelOk && (e = clipboard->SeekTo(0)) == kQelOk && length >= end && chars) {
        std::vector<uint8_t> bytes(size_t(end - start) * 2);
        for (uint32_t i = start; i < end; ++i) {
            bytes[2 * (i - start)] = uint8_t(chars[i]);
            bytes[2 * (i - start) + 1] = uint8_t(chars[i] >> 8);
        }
        e = clipboard->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
    }
    std::free(chars);
    return e;
}

QelError DPowerPointFile::CutToClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    QelError e = journal ? journal->EndGroup() : kQelOk;
    if (e != kQelOk)
        return e;
    PresSelection s{};
    uint32_t start = 0, end = 0;
    if ((e = CheckedSelection(&s, &start, &end)) != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEditSelection(&editable, false)) != kQelOk)
        return e;
    if (!editable || start == end)
        return kQelOk;
    if ((e = CopyToClipboard(clipboard)) != kQelOk)
        return e;
    if (journal && (e = journal->StartGroup(kChangeText)) != kQelOk)
        return e;
    if ((e = InsertText(nullptr, 0, 0x12)) != kQelOk)
        return e;
    return journal ? journal->EndGroup() : kQelOk;
}

namespace {

// Titles hold one paragraph: a paragraph mark brought into one becomes a line break.
QelError TypeOfText(DPowerPointFile* file, const PresSelection& s, uint32_t* type) {
    *type = 0;
    if (s.anchorText == kPresNotesText)
        return kQelOk;
    ISlide* slide = nullptr;
    uint32_t id = 0;
    QelError e = file->GetSlideId(s.anchorSlide, &id, 0);
    if (e == kQelOk)
        e = file->GetSlide(id, &slide);
    if (e != kQelOk)
        return e;
    if (slide->GetTextType(s.anchorText, type) != kQelOk)
        *type = 0;
    slide->Release();
    return kQelOk;
}

void MarksToLineBreaks(std::vector<uint16_t>* text, uint32_t type) {
    if (type != kTextTypeTitle && type != kTextTypeCenterTitle)
        return;
    for (uint16_t& c : *text)
        if (c == 13)
            c = 11;
}

} // namespace

QelError DPowerPointFile::PasteFromClipboard(VFile* clipboard) {
    if (!clipboard)
        return ssdmErrNULLPointer;
    QelError e = journal ? journal->EndGroup() : kQelOk;
    if (e != kQelOk)
        return e;
    PresSelection s{};
    uint32_t start = 0, end = 0;
    if ((e = CheckedSelection(&s, &start, &end)) != kQelOk)
        return e;
    bool editable = false;
    if ((e = CanEditSelection(&editable, false)) != kQelOk)
        return e;
    uint32_t size = 0;
    if ((e = clipboard->GetSize(&size)) != kQelOk)
        return e;
    if (!editable || size < 2)
        return kQelOk;
    std::vector<uint16_t> text;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
        text.resize(size / 2);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if ((e = clipboard->SeekTo(0)) != kQelOk || (e = clipboard->Read(size, bytes.data(), nullptr)) != kQelOk)
        return e;
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    uint32_t type = 0;
    if ((e = TypeOfText(this, s, &type)) != kQelOk)
        return e;
    MarksToLineBreaks(&text, type);
    if (journal && (e = journal->StartGroup(kChangeText)) != kQelOk)
        return e;
    if ((e = InsertText(text.data(), uint32_t(text.size()), kInsertTextCheckEditable)) != kQelOk)
        return e;
    return journal ? journal->EndGroup() : kQelOk;
}

QelError DPowerPointFile::ReplaceSelectedText(VString* replacement) {
    if (!replacement)
        return ssdmErrNULLPointer;
    QelError e = kQelOk;
    if (!batchMode && journal && (e = journal->EndGroup()) != kQelOk)
        return e;
    PresSelection s{};
    uint32_t start = 0, end = 0;
    if ((e = CheckedSelection(&s, &start, &end)) != kQelOk)
        return e;
    VString wide;
    if ((e = wide.Assign(replacement)) != kQelOk)
        return e;
    if (wide.GetByteLength() && (e = wide.ConvertTo(kVStringUtf16LE)) != kQelOk)
        return e;
    std::vector<uint16_t> text(wide.GetByteLength() / 2 + 1, 0);
    const auto* raw = reinterpret_cast<const uint8_t*>(wide.text);
    for (size_t i = 0; i + 1 < text.size(); ++i)
        text[i] = uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    uint32_t type = 0;
    if ((e = TypeOfText(this, s, &type)) != kQelOk)
        return e;
    MarksToLineBreaks(&text, type);
    if (journal && (e = journal->StartGroup(kChangeText)) != kQelOk)
        return e;
    if ((e = InsertText(text.data(), uint32_t(text.size() - 1), kInsertTextCheckEditable | kInsertTextReplacement)))
        return e;
    if (!batchMode && journal)
        return journal->EndGroup();
    return kQelOk;
}

// ---- Slides after undo and redo ----

QelError DPowerPointFile::ReloadCachedSlides() {
    QelError first = kQelOk;
    for (const auto& cached : slideCache) {
        if (!cached.second)
            continue;
        const PptSlideList& list = cached.first >= kPresMasterIdBase ? structure.masters : structure.slides;
        const PptSlideEntry* entry = nullptr;
        for (const PptSlideEntry& candidate : list.entries)
            if (candidate.slideId == cached.first)
                entry = &candidate;
        if (!entry)
            continue;
        auto* message = new (std::nothrow) DPowerPointSlideReloadMessage();
        if (!message)
            return ssdmErrMemoryError;
        message->value1 = cached.first;
        message->value2 = entry->atomOffset;
        std::vector<PresValuePair> pairs;
        for (const auto& pair : entry->textProps)
            pairs.push_back({pair.first, pair.second});
        QelError e = pairs.empty() ? kQelOk : message->SetPairs(pairs.data(), uint32_t(pairs.size()));
        if (e == kQelOk)
            e = static_cast<DPowerPointSlide*>(cached.second)->ReceiveMessage(kPresKeyModelInternal, message);
        message->Release();
        if (e != kQelOk && first == kQelOk)
            first = e;
    }
    return first;
}

}  // namespace vistrel
