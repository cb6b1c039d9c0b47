// The objects a text block shows: what lies under a tap or a selection, and what activating it posts.
#include "word/layout/blocks/BlockMessages.h"
#include "word/layout/blocks/DTextBlock.h"

#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "wince/Memory.h"
#include "word/layout/DResourceManager.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/messages/SelectionMessages.h"
#include "word/model/model/WordUtilities.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace scribon {

namespace {

// Posts a message under the view's key and gives up the sender's reference.
QelError ObjectsPost(ListenerMap* map, IMessage* message) {
    // The result is held in e so that the sender's reference is given up whether or not the
    // notification succeeded. Callers must not touch or release the message after this call, even
    // when it returns an error.
    const QelError e = ListenerMapNotify(map, kChannelViewRequest, message);
    message->Release();
    return e;
}

// Copies member by member because the address has to go through Assign, which can fail and whose
// error is passed on. When it does fail, the numeric members of the destination have already been
// overwritten, so callers return the error instead of using the value.
QelError ObjectsCopyValue(DFieldValue* to, const DFieldValue& from) {
    to->kind = from.kind;
    to->number = from.number;
    to->fieldStart = from.fieldStart;
    to->resultStart = from.resultStart;
    to->resultEnd = from.resultEnd;
    to->fieldEnd = from.fieldEnd;
    to->nested = from.nested;
    // An empty address clears the destination, so an address left there by an earlier copy cannot
    // survive.
    if (from.address.GetByteLength() == 0) {
        to->address.Clear();
        return kQelOk;
    }
    return to->address.Assign(&from.address);
}

} // namespace

// Finds an object in two ways. If the range holds exactly one shown character, the render engine
// is asked what stands there; if that gives nothing, the range is compared with the result of the
// field at its start. The ends may come in either order, positionOut may be null, and finding
// nothing is a success with kObjectNone.
QelError DTextBlock::IdentifyObject(uint32_t from, uint32_t to, uint32_t* kindOut, uint32_t* positionOut) {
    if (!kindOut) return wordViewErrIndexOutOfRange;
    *kindOut = kObjectNone;
    if (positionOut) *positionOut = kQelUnknown;
    if (from > to) std::swap(from, to);
    IModel* model = environment->model;
    uint32_t shownCount = 0, firstShown = kQelUnknown;
    bool firstInField = false;
    // Counting stops at two because only "exactly one" matters. With from 10, to 14, a hidden run
    // 10 to 13 and a shown run 13 to 20, the second run adds min(20, 14) - 13 = 1, so the count is
    // 1 and firstShown is 13.
    for (uint32_t p = from; p < to && shownCount < 2;) {
        uint32_t runStart = 0, runEnd = 0, flags = 0;
        uint8_t shown = 0;
        if (QelError e = model->GetTextRun(story, p, &runStart, &runEnd, &shown, &flags)) return e;
        // A run that does not hold the position would be asked about forever.
        if (runStart > p || runEnd <= p) return wordViewErrIndexOutOfRange;
        if (shown) {
            if (firstShown == kQelUnknown) {
                firstShown = p;
                // Taken from the run of the first shown character alone; it decides whether the
                // field comparison at the end is tried.
                firstInField = (flags & 2) != 0;
            }
            shownCount += std::min(runEnd, to) - p;
        }
        p = runEnd;
    }
    if (shownCount == 1) {
        uint32_t first = 0, last = 0;
        LineInfo line{};
        // The engine is asked only about a character on a line now shown. An unknown last line
        // sets no upper bound, and a failure of either lookup just skips this step instead of
        // ending the search.
        if (ShownLines(&first, &last) == kQelOk && FindLine(firstShown, false, nullptr, &line) == kQelOk &&
            line.index >= first && (last == kQelUnknown || line.index <= last)) {
            // The context is a member of the block, so its start and limit are set anew for this
            // line before the engine reads them.
            context.start = line.start;
            context.limit = end;
            uint32_t at = firstShown, kind = kObjectNone, objectPosition = kQelUnknown;
            int32_t x = 0;
            if (QelError e = environment->renderEngine->LocateInLine(&context, &at, &x, false, nullptr, nullptr, &kind,
                                                                     &objectPosition))
                return e;
            // A tagged run is not accepted on the strength of one character; it has to pass the
            // exact range comparison below.
            if (kind != kObjectTaggedRun && kind != kObjectNone) {
                *kindOut = kind;
                if (positionOut) *positionOut = objectPosition;
            }
        }
    }
    if (*kindOut == kObjectNone && firstInField) {
        DFieldValue value;
        if (QelError e = model->GetFieldValue(story, from, &value)) return e;
        // The range must match the field's result at both ends. For a result of 20 to 25, a
        // selection of 20 to 25 gives the tagged run, while 20 to 24 gives nothing.
        if (value.kind != kFieldValueNone && value.resultStart == from && value.resultEnd == to) {
            *kindOut = kObjectTaggedRun;
            if (positionOut) *positionOut = from;
        }
    }
    return kQelOk;
}

// Starts from the field the model reports at the position and climbs outward, stopping at a table
// of contents or at the last field that encloses the others. Value receives the field to follow,
// and the optional flag tells whether a table of contents was reached on the way.
QelError DTextBlock::GetLinkField(uint32_t position, DFieldValue* value, bool* throughContentsOut) {
    if (!value) return wordViewErrIndexOutOfRange;
    IModel* model = environment->model;
    if (QelError e = model->GetFieldValue(story, position, value)) return e;
    const uint32_t firstKind = value->kind;
    // Climb to the enclosing fields; each step must reach a field that starts strictly earlier, and none
    // is asked for before position 0.
    DFieldValue reached;
    // The climb works on its own copy, so value still holds the starting field if a table of
    // contents turns up.
    if (QelError e = ObjectsCopyValue(&reached, *value)) return e;
    while (reached.nested && reached.kind != kFieldValueTableOfContents && reached.fieldStart > 0) {
        DFieldValue outer;
        // The position just before a nested field belongs to the field around it, if there is one.
        if (QelError e = model->GetFieldValue(story, reached.fieldStart - 1, &outer)) return e;
        // The second test rejects a neighbour that ends before the asked position. With reached
        // starting at 30, position 29 is asked for: a field from 10 to 50 is accepted, one from 10
        // to 29 ends the climb.
        if (outer.fieldStart >= reached.fieldStart || outer.fieldEnd <= reached.fieldStart - 1) break;
        if (QelError e = ObjectsCopyValue(&reached, outer)) return e;
    }
    const bool contents = reached.kind == kFieldValueTableOfContents;
    if (throughContentsOut) *throughContentsOut = contents;
    if (contents) {
        // A link inside a contents entry stays the link; the entry itself leads to the link on its line.
        if (firstKind == kFieldValueTableOfContents || firstKind == kFieldValueNone) {
            // The contents field is stored first because the paragraph search leaves value alone
            // when it finds no link, and the caller then gets the contents field itself.
            if (QelError e = ObjectsCopyValue(value, reached)) return e;
            return FindLinkInParagraph(position, value);
        }
        return kQelOk;
    }
    return ObjectsCopyValue(value, reached);
}

// Looks for a field in the paragraph around the position, asking for type 2 first and for type 1
// only if there is none. If neither exists, it returns success and leaves value as the caller set
// it.
QelError DTextBlock::FindLinkInParagraph(uint32_t position, DFieldValue* value) {
    if (!value) return wordViewErrIndexOutOfRange;
    IModel* model = environment->model;
    uint32_t paraStart = 0, paraEnd = 0;
    if (QelError e = model->GetParagraphBounds(story, position, &paraStart, &paraEnd)) return e;
    uint32_t begin = kQelNone;
    if (QelError e = model->FindField(story, paraStart, paraEnd, 2, &begin)) return e;
    if (begin == kQelNone) {
        if (QelError e = model->FindField(story, paraStart, paraEnd, 1, &begin)) return e;
    }
    if (begin == kQelNone) return kQelOk;
    // Read into a local first, so a failed lookup does not disturb value.
    DFieldValue found;
    if (QelError e = model->GetFieldValue(story, begin, &found)) return e;
    return ObjectsCopyValue(value, found);
}

// Turns a field value into the link message. An address is normalized and copied, a bookmark or
// page reference passes on its number, and for other kinds the message keeps the link kind and
// number it already had.
QelError DTextBlock::FillHyperlinkMessage(DHyperlinkMessage* message, const DFieldValue* value, bool throughContents) {
    if (!message || !value) return wordViewErrIndexOutOfRange;
    if (value->kind == kFieldValueAddress) {
        VString normalized;
        if (QelError e = NormalizeLinkAddress(&value->address, &normalized)) return e;
        // The byte length, the copy and the prefix test below all count in 16-bit units, so the
        // text has to be UTF-16 by this point.
        if (QelError e = normalized.ConvertTo(kVStringUtf16LE)) return e;
        const uint32_t bytes = normalized.GetByteLength();
        // The two extra zeroed bytes are the terminator: ten characters take 20 bytes and get a
        // block of 22. An empty address still yields a valid empty string.
        auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, size_t(bytes) + 2));
        if (!block) return wordViewErrMemoryError;
        if (bytes) std::memcpy(block, normalized.GetWideText(), bytes);
        // The old address is freed only once its replacement is complete, so an earlier failure
        // leaves the message unchanged. The message's address must come from LocalAlloc, since it
        // is given to LocalFree.
        if (message->address) LocalFree(message->address);
        message->address = block;
        static const char16_t kMailto[] = u"mailto:";
        // The prefix has seven characters; requiring that many first keeps the loop inside the
        // copied text. The comparison is case-sensitive.
        bool mail = bytes / 2 >= 7;
        for (uint32_t i = 0; mail && i < 7; ++i) mail = block[i] == WCHAR(kMailto[i]);
        message->linkKind = mail ? kLinkMail : kLinkAddress;
        message->number = 0;
    } else if (value->kind == kFieldValueBookmarkLink || value->kind == kFieldValuePageReference) {
        message->linkKind = throughContents ? kLinkThroughContents : kLinkBookmark;
        message->number = value->number;
    }
    // Without a selection state or a recorded pen-down the value is 3; otherwise units 1 and 2
    // pass through and any other unit becomes 0.
    if (!selectionState || selectionState->penDownX == kBlockUnknown) message->reached = 3;
    else message->reached = selectionState->unit == 2 ? 2 : selectionState->unit == 1 ? 1 : 0;
    return kQelOk;
}

// Carries out what activating an object means: a notice for unknown objects and missing pictures,
// a sub window or a jump back to the reference for notes, a sub window for text boxes, and a link
// message for tagged runs. Any other kind is an error.
QelError DTextBlock::ActivateObject(uint32_t kind, uint32_t position) {
    IModel* model = environment->model;
    ListenerMap* map = environment->listenerMap;
    const auto showSelection = [map]() -> QelError {
        auto* show = new (std::nothrow) DShowSelectionMessage(3);
        if (!show) return wordViewErrMemoryError;
        return ObjectsPost(map, show);
    };
    switch (kind) {
    case kObjectUnknown:
    case kObjectMissingPicture: {
        uint32_t answer = 0;
        // The answer is needed only to make the call; it is not looked at.
        return environment->resourceManager->ShowMessage(kind == kObjectUnknown ? 1 : 2, &answer);
    }
    case kObjectFootnote:
    case kObjectEndnote:
    case kObjectComment: {
        const uint32_t noteStory = kind == kObjectFootnote ? 1 : kind == kObjectEndnote ? 4 : 3;
        // Direction depends on where the block lies. In story 0 the object is the reference and
        // its note text is opened; in the note's own story it leads back to the reference. From
        // any other story the request is refused.
        if (story == 0) {
            auto* open = new (std::nothrow) DOpenSubWindowMessage();
            if (!open) return wordViewErrMemoryError;
            open->story = noteStory;
            uint32_t textStart = 0, textEnd = 0;
            QelError e = model->GetStoryRange(noteStory, &open->storyStart, &open->storyEnd);
            if (e == kQelOk) {
                if (kind == kObjectFootnote) e = model->GetFootnoteTextRange(story, position, &textStart, &textEnd);
                else if (kind == kObjectEndnote) e = model->GetEndnoteTextRange(story, position, &textStart, &textEnd);
                else e = model->GetCommentTextRange(story, position, &textStart, &textEnd);
            }
            // The message has not been posted yet, so its reference is still held here and must be
            // released on a lookup error.
            if (e) {
                open->Release();
                return e;
            }
            open->target = textStart;
            open->x = screen.left;
            open->y = screen.top;
            // No release on failure, because ObjectsPost has already given up the reference.
            if (QelError p = ObjectsPost(map, open)) return p;
            return showSelection();
        }
        if (story != noteStory) return wordViewErrIndexOutOfRange;
        uint32_t reference = 0;
        QelError e = kind == kObjectFootnote  ? model->GetFootnoteReference(story, position, &reference)
                     : kind == kObjectEndnote ? model->GetEndnoteReference(story, position, &reference)
                                              : model->GetCommentReference(story, position, &reference);
        if (e) return e;
        // A selection of exactly the reference character: a reference at 120 becomes the range 120
        // to 121.
        const CpRange mark{reference, reference + 1};
        if (!environment->selectionChanger) return wordViewErrIndexOutOfRange;
        if ((e = environment->selectionChanger->SetSelection(0, 1, &mark, 0, kQelUnknown, kQelUnknown)) != kQelOk)
            return e;
        return showSelection();
    }
    case kObjectTextBox: {
        auto* open = new (std::nothrow) DOpenSubWindowMessage();
        if (!open) return wordViewErrMemoryError;
        open->story = 5;
        if (QelError e = model->GetTextBoxStoryRange(story, position, &open->storyStart, &open->storyEnd)) {
            open->Release();
            return e;
        }
        // A text box opens at the beginning of its text, since position names the box in this
        // story and not a place inside it.
        open->target = open->storyStart;
        open->x = screen.left;
        open->y = screen.top;
        if (QelError p = ObjectsPost(map, open)) return p;
        return showSelection();
    }
    case kObjectTaggedRun: {
        DFieldValue value;
        bool contents = false;
        if (QelError e = GetLinkField(position, &value, &contents)) return e;
        // Kinds numbered above the page reference have nothing to follow; that counts as success,
        // and no message is posted.
        if (value.kind > kFieldValuePageReference) return kQelOk;
        auto* link = new (std::nothrow) DHyperlinkMessage();
        if (!link) return wordViewErrMemoryError;
        if (QelError e = FillHyperlinkMessage(link, &value, contents)) {
            link->Release();
            return e;
        }
        return ObjectsPost(map, link);
    }
    default: return wordViewErrIndexOutOfRange;
    }
}

// Fills two values: resultOut[0] with the class of the object under the point, and resultOut[1]
// with bit 1 set when the point lies inside the selection. The caller must provide room for both.
QelError DTextBlock::HitTestObject(const CanvasPoint* point, uint32_t* resultOut) {
    if (!point || !resultOut) return wordViewErrIndexOutOfRange;
    uint32_t position = kQelUnknown, objectPosition = kQelUnknown, kind = kObjectNone;
    if (QelError e = HitTest(point, 0, &position, &objectPosition, &kind, nullptr)) return e;
    switch (kind) {
    case kObjectNone: resultOut[0] = kObjectClassNone; break;
    case kObjectUnknown:
    case kObjectMissingPicture: resultOut[0] = kObjectClassNotice; break;
    case kObjectTaggedRun: {
        DFieldValue value;
        bool contents = false;
        if (QelError e = GetLinkField(objectPosition, &value, &contents)) return e;
        if (value.kind == kFieldValueAddress || value.kind == kFieldValueBookmarkLink) resultOut[0] = kObjectClassLink;
        break;
    }
    // Footnotes, endnotes, comments and text boxes all end up here.
    default: resultOut[0] = kObjectClassNote; break;
    }
    resultOut[1] = 0;
    uint32_t selectionStory = 7, count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelectionStory(&selectionStory)) return e;
    // The ranges are worth reading only when the selection is in this block's story and the point
    // met a text position.
    if (selectionStory == story && position != kQelUnknown) {
        if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
        for (uint32_t i = 0; i < count && ranges; ++i) {
            // A range may be stored with its ends reversed, so they are ordered first. The later
            // end is outside: for 5 to 9, position 5 is in the selection and 9 is not.
            const uint32_t a = std::min(ranges[i].start, ranges[i].end), b = std::max(ranges[i].start, ranges[i].end);
            if (position >= a && position < b) resultOut[1] |= 1;
        }
    }
    return kQelOk;
}

// Activates the object covered by the first selected range; further ranges are ignored. The flag
// is cleared at the start, so leaving early with a caret, no selection or no object reports
// success with nothing activated.
QelError DTextBlock::ActivateSelection(uint8_t* activatedOut) {
    if (!activatedOut) return wordViewErrIndexOutOfRange;
    *activatedOut = 0;
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    if (QelError e = environment->model->GetSelection(story, &count, &ranges)) return e;
    if (count == 0 || !ranges || ranges[0].start == ranges[0].end) return kQelOk;
    uint32_t kind = kObjectNone, position = kQelUnknown;
    if (QelError e = IdentifyObject(ranges[0].start, ranges[0].end, &kind, &position)) return e;
    if (kind == kObjectNone) return kQelOk;
    // The position comes from IdentifyObject and not from the range, as the shown character may
    // follow hidden text.
    const QelError e = ActivateObject(kind, position);
    *activatedOut = e == kQelOk ? 1 : 0;
    return e;
}

}  // namespace scribon
