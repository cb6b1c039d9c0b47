// The flatteners' item list: lookups by flattened position, the outline's and the notes' walks of the model.
#include "slides/views/text/DPowerPointFlattener.h"

#include "slides/model/IModel.h"

#include <atomic>
#include <new>

namespace vistrel {

namespace {

// Slides are released on every path out of a walk step.
class SlideRef {
public:
    SlideRef() = default;
    ~SlideRef() {
        if (slide) slide->Release();
    }
    // A copy would hold the same pointer and release the slide twice.
    SlideRef(const SlideRef&) = delete;
    SlideRef& operator=(const SlideRef&) = delete;
    // Out does not release a slide already held, so each reference is filled once. The walks below
    // declare a new one in every round.
    ISlide** Out() { return &slide; }
    ISlide* operator->() const { return slide; }
    ISlide* slide = nullptr;
};

// Both passes of the outline's walk apply this same filter, so the bodies counted in the first are
// the ones met in the second.
bool IsListedType(uint32_t type) {
    return type != kTextTypeNotes && type != 3 && type != kTextTypeOther;
}

bool IsTitleType(uint32_t type) { return type == kTextTypeTitle || type == kTextTypeCenterTitle; }

} // namespace

// The items are owned through the list, so they go with the flattener. The qualified name makes
// plain that no derived override runs at this point.
DPowerPointFlattener::~DPowerPointFlattener() { (void)DPowerPointFlattener::Clear(); }

uint32_t DPowerPointFlattener::AddRef() { return ++referenceCount; }

uint32_t DPowerPointFlattener::Release() {
    if (--referenceCount == 0) {
        delete this;
        // The literal 0 is returned because the count is gone with the object.
        return 0;
    }
    return referenceCount;
}

namespace {
// One stamp serves all flatteners, so a change in one moves it for the others too. A reader can
// tell only that something changed, not where.
std::atomic<uint32_t> changeStamp{0};
} // namespace

uint32_t DPowerPointFlattener::ChangeStamp() { return changeStamp.load(); }

void DPowerPointFlattener::NoteChange() { ++changeStamp; }

QelError DPowerPointFlattener::Clear() {
    NoteChange();
    // The list holds the items as plain integers, so each must be deleted here before the nodes
    // that lead to it are dropped.
    for (LinkedListNode* node = items.head; node; node = node->next)
        delete reinterpret_cast<FlatTextItem*>(node->value);
    items.Clear();
    return kQelOk;
}

// Takes an index into the list, not a text position. An index the list refuses gives null, and the
// item returned still belongs to the list.
FlatTextItem* DPowerPointFlattener::ItemAt(uint32_t index) {
    uintptr_t value = 0;
    if (items.GetAt(index, &value) != kQelOk) return nullptr;
    return reinterpret_cast<FlatTextItem*>(value);
}

QelError DPowerPointFlattener::AddItem(uint32_t slideId, uint16_t slideIndex, uint16_t textObject,
                                       uint32_t columnNumber, uint32_t textLength) {
    // A length the positions cannot hold would wrap every position after it.
    if (textLength >= kQelUnknown) return ssViewErrInvalidParam;
    // Noted before anything can fail, so an attempt that runs out of memory moves the stamp as
    // well.
    NoteChange();
    // A countdown for tests: 1 fails the next item, 2 the one after it. It rests at 0 once it has
    // fired, which means off, so later calls succeed.
    if (failItemAllocationAt != 0 && --failItemAllocationAt == 0) return ssViewErrMemoryError;
    FlatTextItem* item = new (std::nothrow) FlatTextItem;
    if (!item) return ssViewErrMemoryError;
    item->slideId = slideId;
    item->slideIndex = slideIndex;
    item->textObject = textObject;
    item->columnNumber = columnNumber;
    // Every item takes one position more than its text. A title of 5 units gets length 6 and holds
    // positions 0 to 5, so the next item starts at 6 and even an empty text has a position for the
    // caret.
    item->length = textLength + 1;
    // The list owns the item only once the push succeeded; until then it must be deleted here.
    if (QelError e = items.PushBack(reinterpret_cast<uintptr_t>(item))) {
        delete item;
        return e;
    }
    return kQelOk;
}

// Walks from the front, adding up lengths. With lengths 6 and 1, position 5 is in the first item,
// 6 is the start of the second and 7 is in none. On null, itemStart is left untouched, so callers
// must test the result first.
FlatTextItem* DPowerPointFlattener::FindItem(uint32_t position, uint32_t* itemStart) {
    // The sum is kept in 64 bits so that large lengths cannot wrap and make a late position match
    // an early item.
    uint64_t start = 0;
    for (LinkedListNode* node = items.head; node; node = node->next) {
        FlatTextItem* item = reinterpret_cast<FlatTextItem*>(node->value);
        if (!item) continue;
        if (position < start + item->length) {
            *itemStart = uint32_t(start);
            return item;
        }
        start += item->length;
    }
    return nullptr;
}

QelError DPowerPointFlattener::GetItemAt(uint32_t position, uint16_t* slideIndex, uint16_t* textObject,
                                         uint32_t* columnNumber) {
    // The outputs are optional and are set to their unknown marks before the lookup, so a caller
    // that gets the error still has defined values.
    if (slideIndex) *slideIndex = 0x7fff;
    if (textObject) *textObject = 0x7fff;
    if (columnNumber) *columnNumber = kQelUnknown;
    uint32_t start = 0;
    const FlatTextItem* item = FindItem(position, &start);
    if (!item) return ssViewErrInvalidParam;
    if (slideIndex) *slideIndex = item->slideIndex;
    if (textObject) *textObject = item->textObject;
    if (columnNumber) *columnNumber = item->columnNumber;
    return kQelOk;
}

// The range runs from the slide's first item to the first item of a later slide, so items must be
// in rising slide order. Slides with lengths 6 + 4 and 3 give 0 to 10 and 10 to 13.
QelError DPowerPointFlattener::GetSlideRange(uint16_t slideIndex, uint32_t* start, uint32_t* end) {
    if (!start || !end) return ssViewErrInvalidParam;
    uint64_t at = 0;
    bool found = false;
    for (LinkedListNode* node = items.head; node; node = node->next) {
        const FlatTextItem* item = reinterpret_cast<FlatTextItem*>(node->value);
        if (!item) continue;
        if (!found && item->slideIndex == slideIndex) {
            found = true;
            *start = uint32_t(at);
        } else if (found && item->slideIndex > slideIndex) {
            *end = uint32_t(at);
            return kQelOk;
        }
        at += item->length;
    }
    // Getting here with the slide found means that no later slide follows, so its range ends with
    // the list.
    if (!found) return ssViewErrInvalidParam;
    *end = uint32_t(at);
    return kQelOk;
}

QelError DPowerPointFlattener::GetObjectRange(uint16_t slideIndex, uint16_t textObject, uint32_t* start,
                                              uint32_t* end) {
    if (!start || !end) return ssViewErrInvalidParam;
    uint64_t at = 0;
    for (LinkedListNode* node = items.head; node; node = node->next) {
        const FlatTextItem* item = reinterpret_cast<FlatTextItem*>(node->value);
        if (!item) continue;
        // Relies on the same rising order: once a later slide shows up, the object cannot follow.
        // The end reported on a match includes the item's extra position.
        if (item->slideIndex > slideIndex) break;
        if (item->slideIndex == slideIndex && item->textObject == textObject) {
            *start = uint32_t(at);
            *end = uint32_t(at + item->length);
            return kQelOk;
        }
        at += item->length;
    }
    return ssViewErrInvalidParam;
}

QelError DPowerPointFlattener::GetTotalLength(uint32_t* end) {
    if (!end) return ssViewErrInvalidParam;
    // Summed in 64 bits, so the clamp below sees the true total and not a wrapped one.
    uint64_t at = 0;
    for (LinkedListNode* node = items.head; node; node = node->next)
        if (const FlatTextItem* item = reinterpret_cast<FlatTextItem*>(node->value)) at += item->length;
    // Lengths a model wrote past what positions can hold: no position beyond them is served.
    *end = at >= kQelUnknown ? kQelUnknown - 1 : uint32_t(at);
    return kQelOk;
}

// Asks the model for the length of one text again and corrects its item, which spares a full
// rebuild after an edit. It only fits an edit that left the set of slides and text objects as it
// was. On an error the item keeps its old length.
QelError DPowerPointFlattener::UpdateItemLength(IModel* model, uint16_t slideIndex, uint16_t textObject,
                                                int32_t* delta) {
    if (!model) return ssViewErrInvalidParam;
    // The text changed even when its length did not.
    NoteChange();
    FlatTextItem* item = nullptr;
    for (LinkedListNode* node = items.head; node && !item; node = node->next) {
        FlatTextItem* candidate = reinterpret_cast<FlatTextItem*>(node->value);
        if (candidate && candidate->slideIndex == slideIndex && candidate->textObject == textObject) item = candidate;
    }
    if (!item) return ssViewErrInvalidParam;
    uint32_t length = 0;
    if (textObject != kFlatTextEmptyTitle) {
        SlideRef slide;
        if (QelError e = model->GetSlide(item->slideId, slide.Out())) return e;
        if (!slide.slide) return ssViewErrInvalidParam;
        if (textObject == kPresNotesText) {
            bool hasNotes = false;
            if (QelError e = slide->HasNotesText(&hasNotes)) return e;
            // A slide without notes is not an error; its text counts as empty.
            if (hasNotes) {
                if (QelError e = slide->GetNotesText(nullptr, &length)) return e;
            }
        } else {
            if (QelError e = slide->GetText(textObject, nullptr, &length)) return e;
        }
    }
    if (length >= kQelUnknown) return ssViewErrInvalidParam;
    const uint32_t old = item->length;
    item->length = length + 1;
    // The difference is taken in signed 64 bits because the lengths are unsigned: going from 11 to
    // 8 must give -3. Callers can shift the positions behind the item by it.
    if (delta) *delta = int32_t(int64_t(item->length) - int64_t(old));
    return kQelOk;
}

// ---- The outline ----

QelError DOutlineViewFlattener::Attach(IModel* model) {
    if (QelError e = Clear()) return e;
    if (!model) return ssViewErrInvalidParam;
    // The model may fill the list itself. Any failure falls back to the walk, and Build clears
    // first, so entries from a broken attempt do not stay in front of the walked ones.
    if (model->CollectOutlineText(&items) != kQelOk) return Build(model);
    return kQelOk;
}

QelError DOutlineViewFlattener::Build(IModel* model) {
    // Build can also be called on its own, so it cannot count on Attach having emptied the list.
    // An error further down leaves the items added so far in place.
    if (QelError e = Clear()) return e;
    if (!model) return ssViewErrInvalidParam;
    uint16_t slideCount = 0;
    if (QelError e = model->GetSlideCount(&slideCount, 0)) return e;
    for (uint16_t index = 0; index < slideCount; ++index) {
        uint32_t slideId = 0;
        if (QelError e = model->GetSlideId(index, &slideId, 0)) return e;
        SlideRef slide;
        if (QelError e = model->GetSlide(slideId, slide.Out())) return e;
        if (!slide.slide) return ssViewErrInvalidParam;
        uint32_t objects = 0;
        if (QelError e = slide->GetTextObjectCount(&objects)) return e;
        if (objects > 0x7fff) objects = 0x7fff; // text object numbers are 16 bits, the top ones marks

        // Pass 1: the title, and how many body placeholders share the slide.
        bool titled = false;
        uint32_t bodies = 0;
        // The title is looked for over all objects first, so its item comes before the bodies even
        // when its object number is higher.
        for (uint32_t object = 0; object < objects; ++object) {
            uint32_t type = 0, flags = 0;
            if (QelError e = slide->GetTextType(object, &type)) return e;
            if (QelError e = slide->GetTextObjectFlags(object, &flags)) return e;
            // An object with flag bit 1 set is left out in both passes, so it is neither listed
            // nor counted as a body.
            if (!IsListedType(type) || (flags & 1)) continue;
            if (IsTitleType(type)) {
                // Only the first title is listed. Further ones are skipped here, and the second
                // pass passes over every title.
                if (titled) continue;
                uint32_t length = 0;
                if (QelError e = slide->GetText(object, nullptr, &length)) return e;
                if (QelError e = AddItem(slideId, index, uint16_t(object), kQelUnknown, length)) return e;
                titled = true;
            } else if (type == kTextTypeBody || type == kTextTypeCenterBody || type == kTextTypeHalfBody ||
                       type == kTextTypeQuarterBody) {
                ++bodies;
            }
        }
        if (!titled) {
            // A slide without a title still gets an item of one position. That gives every walked
            // slide at least one item, so GetSlideRange can find it.
            if (QelError e = AddItem(slideId, index, kFlatTextEmptyTitle, kQelUnknown, 0)) return e;
        }

        // Pass 2: the bodies. Half and quarter bodies beyond what a slide's layout holds are left out.
        uint32_t taken = 0;
        // Once set, numbering stays on for the rest of the slide, and taken is shared by half and
        // quarter bodies. Two half bodies therefore get columns 1 and 2.
        bool numbering = false;
        for (uint32_t object = 0; object < objects; ++object) {
            uint32_t type = 0, flags = 0;
            if (QelError e = slide->GetTextType(object, &type)) return e;
            if (QelError e = slide->GetTextObjectFlags(object, &flags)) return e;
            if (!IsListedType(type) || (flags & 1) || IsTitleType(type)) continue;
            if (type == kTextTypeHalfBody) {
                if (taken >= 2) continue;
                ++taken;
                if (bodies >= 2) numbering = true;
            } else if (type == kTextTypeQuarterBody) {
                // Quarter bodies are numbered only if the slide has four or more bodies of any
                // kind: four quarters get columns 1 to 4, while three get kQelUnknown.
                if (taken >= 4) continue;
                ++taken;
                if (bodies >= 4) numbering = true;
            } else if (type != kTextTypeBody && type != kTextTypeCenterBody) {
                continue;
            }
            uint32_t length = 0;
            if (QelError e = slide->GetText(object, nullptr, &length)) return e;
            // A full body that follows numbered columns carries the last number given, because
            // taken does not move for it.
            if (QelError e = AddItem(slideId, index, uint16_t(object), numbering ? taken : kQelUnknown, length))
                return e;
        }
    }
    return kQelOk;
}

// The outline does not offer paragraph starts for any position, so callers must be ready for this
// code.
QelError DOutlineViewFlattener::GetParagraphStart(uint32_t, uint32_t*) { return ssViewErrSourceCannotTell; }

// ---- The notes ----

QelError DNotesViewFlattener::Attach(IModel* attached) {
    if (QelError e = Clear()) return e;
    // Kept beyond the walk because GetParagraphStart asks the model again later. The model must
    // therefore stay alive as long as such calls can come.
    model = attached;
    if (!model) return ssViewErrInvalidParam;
    if (model->CollectNotesText(&items) != kQelOk) return Build(model);
    return kQelOk;
}

QelError DNotesViewFlattener::Build(IModel* built) {
    if (QelError e = Clear()) return e;
    model = built;
    if (!model) return ssViewErrInvalidParam;
    uint16_t slideCount = 0;
    if (QelError e = model->GetSlideCount(&slideCount, 0)) return e;
    for (uint16_t index = 0; index < slideCount; ++index) {
        uint32_t slideId = 0;
        if (QelError e = model->GetSlideId(index, &slideId, 0)) return e;
        SlideRef slide;
        if (QelError e = model->GetSlide(slideId, slide.Out())) return e;
        if (!slide.slide) return ssViewErrInvalidParam;
        bool hasNotes = false;
        if (QelError e = slide->HasNotesText(&hasNotes)) return e;
        uint32_t length = 0;
        if (hasNotes) {
            if (QelError e = slide->GetNotesText(nullptr, &length)) return e;
        }
        // Every slide gets exactly one item, with or without notes. For notes of 17 units and then
        // none, the lengths are 18 and 1, and the second slide starts at 18.
        if (QelError e = AddItem(slideId, index, kPresNotesText, kQelUnknown, length)) return e;
    }
    return kQelOk;
}

QelError DNotesViewFlattener::GetParagraphStart(uint32_t position, uint32_t* start) {
    if (!start) return ssViewErrInvalidParam;
    uint32_t itemStart = 0;
    const FlatTextItem* item = FindItem(position, &itemStart);
    if (!item) return ssViewErrInvalidParam;
    // The start of an item is the start of its first paragraph, so this case is answered without
    // the model, even for empty notes.
    if (position == itemStart) {
        *start = position;
        return kQelOk;
    }
    if (!model) return ssViewErrInvalidParam;
    SlideRef slide;
    if (QelError e = model->GetSlide(item->slideId, slide.Out())) return e;
    if (!slide.slide) return ssViewErrInvalidParam;
    // The model counts from the start of the slide's notes, so the position is made relative and
    // the answer shifted back. With an item at 18, position 25 asks about offset 7; a paragraph
    // start of 4 gives 22.
    uint32_t paragraphStart = 0, paragraphEnd = 0;
    const QelError e = slide->GetNotesParagraphBounds(kPresNotesText, position - itemStart, &paragraphStart,
                                                      &paragraphEnd);
    // A model that does not offer paragraph bounds is reported with the same code the outline
    // uses, so a caller can tell a missing answer from a real failure.
    if (e == ssdmErrNotImplemented) return ssViewErrSourceCannotTell;
    if (e) return e;
    // A start past the offset asked about would send a caller's walk forward for ever.
    if (paragraphStart > position - itemStart) return ssViewErrInvalidParam;
    *start = itemStart + paragraphStart;
    return kQelOk;
}

}  // namespace vistrel
