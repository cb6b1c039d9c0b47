// DXmlPowerPointFile: the selection, typing, paragraph levels, undo and redo, and the queries that go with
// them (command state, word boundaries, editability).
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PresSelectionRegion.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vistrel {

namespace {

constexpr uint32_t kNoticeSlideNotEditable = 11;
constexpr uint32_t kInsertCheckEditable = 0x10;
constexpr uint32_t kInsertReplacement = 0x20;
constexpr uint32_t kWholeObject = 0x7FFF7FFF;
constexpr uint32_t kWholeObjectRange[6] = {kWholeObject, kWholeObject, kWholeObject, kWholeObject, kWholeObject, 0};

constexpr uint32_t kCanUndo = 0x80000000;
constexpr uint32_t kCanRedo = 0x40000000;
constexpr uint32_t kCanDeleteSlide = 0x20000000;
constexpr uint32_t kCanDemote = 0x10000000;
constexpr uint32_t kCanPromote = 0x08000000;
constexpr uint32_t kHasRange = 0x04000000;
constexpr uint32_t kTopLevel = 8;

bool IsCaret(const PresSelection& s) {
    return PresSelectionIsValid(&s) && PresSelectionIsCollapsed(&s);
}

// A slide object released on every path.
struct SlideRef {
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
    DXmlPowerPointSlide* Get() const { return static_cast<DXmlPowerPointSlide*>(slide); }
};

// The selection with the end of the smaller position first (the anchor on equal positions).
PresSelection Ordered(const PresSelection& s) {
    if (s.activePosition < s.anchorPosition)
        return PresSelection{s.activeSlide, s.activeText, s.activePosition, s.anchorSlide, s.anchorText,
                             s.anchorPosition};
    return s;
}

PresSelection CaretAt(uint16_t slide, uint16_t text, uint32_t position) {
    return PresSelection{slide, text, position, slide, text, position};
}

} // namespace

// ---- Fetching slides by index ----

static QelError SlideAtIndex(DXmlPowerPointFile* model, uint32_t index, SlideRef* ref) {
    uint32_t id = 0;
    if (QelError e = model->GetSlideId(index, &id, 0))
        return e;
    return model->GetSlide(id, &ref->slide);
}

// ---- Selection ----

QelError DXmlPowerPointFile::ApplySelection(const PresSelection* s, bool journalRule) {
    if (!s)
        return ssdmErrNULLPointer;
    if (journalRule && journal && !replaying) {
        if (!typing && !batch) {
            if (QelError e = EndEdit())
                return e;
        } else if (batch && PresSelectionIsValid(&selection)) {
            // Each replacement of a replace-all becomes a record of its own within the one group.
            if (QelError e = BeginEdit(1))
                return e;
        }
    }
    if (PresSelectionIsValid(s)) {
        if (!presentation || s->anchorSlide >= presentation->SlideCount())
            return ssdmErrSelectionOutOfRange;
        const bool ownText = s->anchorText != kPresNotesText && s->anchorText != kPresWholeSlide;
        if (ownText || savedState.state == kDocStateRebuilding) {
            SlideRef ref;
            if (QelError e = SlideAtIndex(this, s->anchorSlide, &ref))
                return e;
            if (ownText) {
                uint32_t count = 0;
                if (QelError e = ref.slide->GetTextObjectCount(&count))
                    return e;
                if (s->anchorText >= count)
                    return ssdmErrSelectionOutOfRange;
            }
        }
    }
    selection = *s;
    return kQelOk;
}

static QelError PostToProgram(ListenerMap* listeners, uint32_t key, IMessage* message) {
    if (!listeners)
        return kQelOk;
    return ListenerMapNotify(listeners, key, message);
}

static QelError PostRegion(ListenerMap* listeners, const PresSelectionRegion& region) {
    auto* message = new (std::nothrow) DSelectionChangeMessage();
    if (!message)
        return ssdmErrMemoryError;
    message->firstSlide = region.firstSlide;
    message->firstText = region.firstText;
    message->start = region.start;
    message->secondSlide = region.secondSlide;
    message->secondText = region.secondText;
    message->end = region.end;
    const QelError e = PostToProgram(listeners, kPresKeySelection, message);
    message->Release();
    return e;
}

static QelError PostCaretMessage(ListenerMap* listeners, const PresSelection& current, uint8_t show) {
    if (!IsCaret(current))
        return kQelOk;
    auto* caret =
        new (std::nothrow) DCursorChangeMessage(show, current.anchorSlide, current.anchorText, current.anchorPosition);
    if (!caret)
        return ssdmErrMemoryError;
    const QelError e = PostToProgram(listeners, kPresKeySelection, caret);
    caret->Release();
    return e;
}

QelError DXmlPowerPointFile::SetSelection(const PresSelection* s) {
    if (!s)
        return ssdmErrNULLPointer;
    const PresSelection next = *s;
    if (QelError e = PostCaretMessage(programListeners, selection, 0))
        return e;
    if (PresSelectionIsValid(&selection) &&
        (next.anchorSlide != selection.anchorSlide || next.anchorText != selection.anchorText)) {
        PresSelection none;
        PresSelectionReset(&none);
        PresSelectionRegion region;
        const bool changed = PresComputeSelectionRedraw(selection, none, &region);
        if (QelError e = ApplySelection(&none, true))
            return e;
        if (changed)
            if (QelError e = PostRegion(programListeners, region))
                return e;
    }
    PresSelectionRegion region;
    const bool changed = PresComputeSelectionRedraw(selection, next, &region);
    if (QelError e = ApplySelection(&next, true))
        return e;
    if (changed)
        if (QelError e = PostRegion(programListeners, region))
            return e;
    return PostCaretMessage(programListeners, selection, 1);
}

QelError DXmlPowerPointFile::GetSelection(PresSelection* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = selection;
    return kQelOk;
}

// ---- The views' messages ----

QelError DXmlPowerPointFile::PostDataChange(uint16_t slideIndex, uint16_t textObject, const uint32_t range[6],
                                            int32_t changeKind) {
    if (!changeMessage || !range)
        return kQelOk;
    changeMessage->slideIndex = slideIndex;
    changeMessage->textObject = textObject;
    changeMessage->changeKind = changeKind;
    changeMessage->oldStart = range[0];
    changeMessage->oldEnd = range[1];
    changeMessage->newStart = range[2];
    changeMessage->newEnd = range[3];
    changeMessage->lengthDifference = int32_t(range[4]);
    changeMessage->flag = range[5];
    return PostToProgram(programListeners, kPresKeyDataChange, changeMessage);
}

QelError DXmlPowerPointFile::PostRedraw() {
    if (!redrawMessage)
        return kQelOk;
    return PostToProgram(programListeners, kPresKeyDataChange, redrawMessage);
}

QelError DXmlPowerPointFile::RefreshSlideTitle(uint32_t slideId, ISlide* slide) {
    if (!slide)
        return ssdmErrNULLPointer;
    uint32_t index = 0;
    if (slide->FindTitleText(&index) != kQelOk)
        return kQelOk; // no title: nothing to keep
    uint16_t* characters = nullptr;
    if (QelError e = slide->GetText(index, &characters, nullptr))
        return e;
    std::u16string title;
    try {
        for (const uint16_t* c = characters; c && *c; ++c)
            title.push_back(char16_t(*c));
    } catch (const std::bad_alloc&) {
        std::free(characters);
        return ssdmErrMemoryError;
    }
    std::free(characters);
    return SetTitle(slideId, std::move(title));
}

// ---- Editability ----

QelError DXmlPowerPointFile::CanEditSelection(bool* out, bool notify) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = PresSelectionIsValid(&selection) && selection.anchorText != kPresWholeSlide;
    if (*out || !notify || !PresSelectionIsValid(&selection))
        return kQelOk;
    IModelResourceManager* resources = services ? services->GetResourceManager(0) : nullptr;
    if (!resources)
        return ssdmErrMemoryError;
    uint32_t answer = 0;
    return resources->ShowMessage(kNoticeSlideNotEditable, &answer);
}

// ---- Typing ----

QelError DXmlPowerPointFile::InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) {
    if (!journal || !presentation)
        return ssdmErrFileNotRecognized;
    if (!characters)
        count = 0;
    const bool pending = journal->InChange() && journal->Direction() == 0;
    if (!pending)
        flags |= kInsertCheckEditable;
    // Both ends must name one text object of one slide: text cannot be replaced across slides.
    if (!PresSelectionIsValid(&selection) || selection.anchorSlide != selection.activeSlide ||
        selection.anchorText != selection.activeText)
        return ssdmErrUnsupportedSelectionType;
    PresSelection work = Ordered(selection);
    if (flags & kInsertCheckEditable) {
        bool editable = false;
        if (QelError e = CanEditSelection(&editable, false))
            return e;
        if (!editable)
            return kQelOk;
    }
    if (work.anchorText == kPresWholeSlide)
        return kQelOk; // the slide as a whole takes no text
    const uint16_t slideIndex = work.anchorSlide, textObject = work.anchorText;
    SlideRef ref;
    if (QelError e = SlideAtIndex(this, slideIndex, &ref))
        return e;
    int32_t delta = 0;
    bool titleChanged = false;
    if (QelError e = ref.Get()->ReplaceTextInSlide(&work, characters, count, flags, &delta, &titleChanged))
        return e;
    if (titleChanged)
        if (QelError e = RefreshSlideTitle(ref.Get()->Id(), ref.slide))
            return e;
    const uint32_t start = work.anchorPosition, end = work.activePosition;
    const bool inserted = count > 0 && DXmlPowerPointSlide::AcceptsCharacters(characters, count);
    const uint32_t caret = inserted ? start + count : start;
    uint32_t range[6] = {start, end, caret, caret, uint32_t(delta), (flags & kInsertReplacement) ? 1u : 0u};
    if (textObject != kPresNotesText) {
        // A structural edit in a numbered paragraph renumbers the paragraphs behind it.
        uint32_t length = 0;
        if (QelError e = ref.Get()->GetParagraphLengthAt(textObject, caret, &length))
            return e;
        const bool structural = (count == 0 && length == 1) ||
                                (count == 1 && (length <= 2 || characters[0] == 13)) || count > 1;
        if (structural && ref.Get()->IsParagraphNumberedAt(textObject, caret))
            std::copy(kWholeObjectRange, kWholeObjectRange + 6, range);
    }
    ref.slide->Release();
    ref.slide = nullptr;
    // The caret stays in the text object just edited, which the selection check already accepted: it is
    // stored without counting the slide's text objects again at every key.
    selection = CaretAt(slideIndex, textObject, caret);
    return PostDataChange(slideIndex, textObject, range, 1);
}

// ---- Paragraph levels ----

QelError DXmlPowerPointFile::DemoteParagraph() {
    return ChangeLevelsBy(+1);
}

QelError DXmlPowerPointFile::PromoteParagraph() {
    return ChangeLevelsBy(-1);
}

QelError DXmlPowerPointFile::ChangeLevelsBy(int32_t delta) {
    uint32_t bits = 0;
    const uint32_t wanted = delta > 0 ? kCanDemote : kCanPromote;
    if (QelError e = GetCommandState(wanted, &bits))
        return e;
    if (!(bits & wanted))
        return kQelOk;
    if (QelError e = EndEdit())
        return e;
    const PresSelection work = Ordered(selection);
    // The slide object exists before the record starts, so its parts open their chunk of it.
    SlideRef ref;
    if (QelError e = SlideAtIndex(this, work.anchorSlide, &ref))
        return e;
    if (QelError e = BeginEdit(2))
        return e;
    if (QelError e = ref.Get()->ChangeParagraphLevel(&work, delta))
        return e;
    ref.slide->Release();
    ref.slide = nullptr;
    if (QelError e = EndEdit())
        return e;
    return PostDataChange(work.anchorSlide, work.anchorText, kWholeObjectRange, 1);
}

// ---- Undo and redo ----

QelError DXmlPowerPointFile::ReplayGroup(bool backward) {
    if (!journal)
        return ssdmErrFileNotRecognized;
    if (QelError e = EndEdit())
        return e;
    auto possible = [&] { return backward ? journal->CanUndo() : journal->CanRedo(); };
    if (!possible())
        return kQelOk;
    PresSelection none;
    PresSelectionReset(&none);
    struct Replaying {
        uint8_t* flag;
        ~Replaying() { *flag = 0; }
    } replay{&replaying};
    replaying = 1;
    if (QelError e = SetSelection(&none))
        return e;
    while (possible()) {
        if (QelError e = backward ? journal->StepBack() : journal->StepForward())
            return e;
        const uint8_t flags = journal->Flags();
        const uint8_t kind = flags & kGenericChangeKindMask;
        const bool textRecord = kind == 1 || kind == 2;
        const PresSelection landing = backward ? journal->SelectionBefore() : journal->SelectionAfter();
        const PresSelection after = journal->SelectionAfter();
        SlideRef ref;
        bool titleTouched = false;
        if ((textRecord || kind == kGenericChangeShapeAdded) && PresSelectionIsValid(&after) &&
            presentation && after.anchorSlide < presentation->SlideCount()) {
            // The slide object exists before the parts replay, so its parts take part.
            if (QelError e = SlideAtIndex(this, after.anchorSlide, &ref))
                return e;
            uint32_t title = 0;
            titleTouched = ref.slide->FindTitleText(&title) == kQelOk && title == after.anchorText;
        }
        if (QelError e = Post(backward ? kModelChangeUndo : kModelChangeRedo))
            return e;
        if (QelError e = journal->ResetAfterReplay())
            return e;
        if (ref.Get())
            ref.Get()->InvalidateCaches(kPresNotFound);
        if (QelError e = ApplySelection(&landing, false))
            return e;
        if (titleTouched)
            if (QelError e = RefreshSlideTitle(ref.Get()->Id(), ref.slide))
                return e;
        const uint8_t last = backward ? kGenericChangeOpensAction : kGenericChangeClosesAction;
        const uint8_t other = backward ? kGenericChangeClosesAction : kGenericChangeOpensAction;
        if (flags & last) {
            if (QelError e = Post(kModelChangeFlushJournal))
                return e;
            if (textRecord && (flags & other) && PresSelectionIsValid(&landing)) {
                const PresSelection ordered = Ordered(landing);
                return PostDataChange(ordered.anchorSlide, ordered.anchorText, kWholeObjectRange, 0);
            }
            return PostRedraw();
        }
    }
    if (QelError e = Post(kModelChangeFlushJournal))
        return e;
    return PostRedraw();
}

// A user's change the storage refused as it closed: every part's chunk of it is whole in memory (a work
// file keeps what the disk refuses until it is written or cut), so the journal counts it, it is undone
// like any other and then cut from the journal and the change files, which takes no room. The document
// is then what the work files hold, and a restore after a crash brings back every change before it.
QelError DXmlPowerPointFile::TakeBackRefusedChange() {
    if (QelError e = Post(kModelChangeEnd))
        return e;
    if (journal->InChange() && journal->Direction() == 0)
        if (QelError e = journal->EndChange())
            return e;
    if (!journal->CanUndo())
        return generalErrUnknownError;
    struct Replaying {
        uint8_t* flag;
        ~Replaying() { *flag = 0; }
    } replay{&replaying};
    replaying = 1;
    PresSelection none;
    PresSelectionReset(&none);
    if (QelError e = SetSelection(&none))
        return e;
    if (QelError e = journal->StepBack())
        return e;
    const uint8_t kind = journal->Flags() & kGenericChangeKindMask;
    const PresSelection landing = journal->SelectionBefore();
    const PresSelection after = journal->SelectionAfter();
    SlideRef ref;
    if ((kind == 1 || kind == 2 || kind == kGenericChangeShapeAdded) && PresSelectionIsValid(&after) &&
        presentation && after.anchorSlide < presentation->SlideCount())
        if (QelError e = SlideAtIndex(this, after.anchorSlide, &ref))
            return e;
    if (QelError e = Post(kModelChangeUndo))
        return e;
    if (QelError e = journal->ResetAfterReplay())
        return e;
    if (QelError e = Post(kModelChangeDiscardRedo))
        return e;
    if (QelError e = journal->TrimAfterReplay())
        return e;
    if (ref.Get())
        ref.Get()->InvalidateCaches(kPresNotFound);
    if (QelError e = ApplySelection(&landing, false))
        return e;
    if (ref.Get())
        if (QelError e = RefreshSlideTitle(ref.Get()->Id(), ref.slide))
            return e;
    if (PresSelectionIsValid(&landing) && (kind == 1 || kind == 2)) {
        const PresSelection ordered = Ordered(landing);
        return PostDataChange(ordered.anchorSlide, ordered.anchorText, kWholeObjectRange, 0);
    }
    return PostRedraw();
}

QelError DXmlPowerPointFile::Undo() {
    return ReplayGroup(true);
}

QelError DXmlPowerPointFile::Redo() {
    return ReplayGroup(false);
}

// ---- Queries ----

QelError DXmlPowerPointFile::GetCommandState(uint32_t mask, uint32_t* bits) {
    if (!bits)
        return ssdmErrNULLPointer;
    if (!journal || !presentation)
        return ssdmErrFileNotRecognized;
    const bool pending = journal->InChange() && journal->Direction() == 0;
    if ((mask & kCanUndo) && (journal->CanUndo() || pending))
        *bits |= kCanUndo;
    if ((mask & kCanRedo) && journal->CanRedo() && !pending)
        *bits |= kCanRedo;
    if (mask & kCanDeleteSlide) {
        uint16_t count = 0;
        if (QelError e = GetSlideCount(&count, 0))
            return e;
        if (count > 1)
            *bits |= kCanDeleteSlide;
    }
    if ((mask & (kCanDemote | kCanPromote)) && PresSelectionIsValid(&selection) &&
        selection.anchorText != kPresNotesText && selection.anchorText != kPresWholeSlide) {
        SlideRef ref;
        if (QelError e = SlideAtIndex(this, selection.anchorSlide, &ref))
            return e;
        uint32_t type = 0;
        if (QelError e = ref.slide->GetTextType(selection.anchorText, &type))
            return e;
        if (type == kTextTypeBody || type == kTextTypeHalfBody || type == kTextTypeQuarterBody) {
            uint32_t level = 0;
            if (QelError e = ref.Get()->GetParagraphLevelAt(selection.anchorText, selection.anchorPosition, &level))
                return e;
            if ((mask & kCanDemote) && level < kTopLevel)
                *bits |= kCanDemote;
            if ((mask & kCanPromote) && level > 0)
                *bits |= kCanPromote;
        }
    }
    if ((mask & kHasRange) && PresSelectionIsValid(&selection) &&
        selection.anchorPosition != selection.activePosition)
        *bits |= kHasRange;
    return kQelOk;
}

QelError DXmlPowerPointFile::GetWordBoundaries(uint16_t slideIndex, uint16_t textObject, uint32_t p,
                                               bool skipSpaces, uint32_t* start, uint32_t* end) {
    uint32_t s = p, t = p + 1;
    if (textObject != kPresWholeSlide) {
        SlideRef ref;
        if (QelError e = SlideAtIndex(this, slideIndex, &ref))
            return e;
        uint16_t* characters = nullptr;
        uint32_t n = 0;
        const QelError e = textObject == kPresNotesText ? ref.slide->GetNotesText(&characters, &n)
                                                        : ref.slide->GetText(textObject, &characters, &n);
        if (e) {
            std::free(characters);
            return e;
        }
        if (characters && n > 0) {
            PresWordBoundariesInText(characters, n, p, skipSpaces, &s, &t);
            if (p >= n)
                t = p + 1;
        }
        std::free(characters);
    }
    if (start)
        *start = s;
    if (end)
        *end = t;
    return kQelOk;
}

QelError DXmlPowerPointFile::SetTypingMode(bool on) {
    typing = on ? 1 : 0;
    return kQelOk;
}

QelError DXmlPowerPointFile::SetBatchEditMode(bool on) {
    batch = on ? 1 : 0;
    return kQelOk;
}

}  // namespace vistrel
