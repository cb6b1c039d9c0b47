// Writing story parts: new text encoded as run content.
#include "word/docx/DXmlDomainPart.h"

#include "word/docx/DXmlByteCache.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

struct RunTextWrapper {
    const char* open;
    const char* close;
};

// xml:space="preserve" keeps an XML reader from dropping spaces at the ends of the text, which
// matters because a run may begin or end with one.
constexpr RunTextWrapper kTextWrapper = {"<w:t xml:space=\"preserve\">", "</w:t>"};
constexpr RunTextWrapper kInstructionWrapper = {"<w:instrText xml:space=\"preserve\">", "</w:instrText>"};

// Null means that the code is ordinary text; the caller relies on this to tell the two cases
// apart.
const char* RunTextElement(uint16_t code) {
    switch (code) {
    case 9:
        return "<w:tab/>";
    case 11:
        return "<w:br/>";
    case 12:
        return "<w:br w:type=\"page\"/>";
    case 19:
        return "<w:fldChar w:fldCharType=\"begin\"/>";
    case 20:
        return "<w:fldChar w:fldCharType=\"separate\"/>";
    case 21:
        return "<w:fldChar w:fldCharType=\"end\"/>";
    // As the reader counts them: one story character each (written raw they would make the XML unreadable).
    case 30:
        return "<w:noBreakHyphen/>";
    case 31:
        return "<w:softHyphen/>";
    default:
        return nullptr;
    }
}

QelError AppendText(const char* text, uint8_t** buffer, uint32_t* length) {
    return XmlBufferAppend(text, uint32_t(std::strlen(text)), buffer, length);
}

} // namespace

// Turns story characters into escaped run content in a heap buffer that the caller owns on
// success. With wrap false and no special codes, the result is the bare text without tags and
// hasElements stays false. With wrap false, "a", tab, "b" first writes a bare, then wraps it when
// the tab arrives, and ends as a text element, a tab element and a second text element.
QelError DXmlDomainPart::EncodeRunText(const uint16_t* characters, uint32_t count, bool wrap,
                                       uint8_t** buffer, uint32_t* length, bool* hasElements) {
    if (!buffer || !length || !hasElements || (count && !characters))
        return generalErrInvalidParameter;
    *buffer = nullptr;
    *length = 0;
    *hasElements = false;
    RunTextWrapper current = kTextWrapper;
    const char* openClose = nullptr; // the end tag of the wrapper that is open
    bool bareText = false;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < count && e == kQelOk;) {
        const uint16_t code = characters[i];
        // A paragraph mark has no run content, so it is dropped without closing the open wrapper.
        if (code == 13) {
            ++i;
            continue;
        }
        if (const char* element = RunTextElement(code)) {
            // Text written bare in front of the first element gets its opening tag after all, so that
            // every stretch of text is a whole element once elements are there.
            if (!openClose && !*hasElements && bareText) {
                // Inserting at 0 is enough, because bare text can only stand at the very start:
                // once an element is written, the following text gets a wrapper of its own.
                e = XmlBufferInsert(0, current.open, uint32_t(std::strlen(current.open)), buffer, length);
                openClose = current.close;
            }
            if (e == kQelOk && openClose)
                e = AppendText(openClose, buffer, length);
            openClose = nullptr;
            if (e == kQelOk)
                e = AppendText(element, buffer, length);
            *hasElements = true;
            // The choice applies to the next wrapper opened. The one before was already closed
            // with the end tag remembered for it, so its tags match.
            if (code == 19)
                current = kInstructionWrapper;
            else if (code == 20 || code == 21)
                current = kTextWrapper;
            ++i;
            continue;
        }
        if (!openClose && (*hasElements || wrap)) {
            e = AppendText(current.open, buffer, length);
            openClose = current.close;
        }
        if (!openClose)
            bareText = true;
        char bytes[8];
        uint32_t written = 0;
        // Passing count - i keeps the escape from reading past the input when a character takes
        // more than one unit.
        const uint32_t taken = XmlEscapeCharacter(characters + i, count - i, bytes, &written, false);
        if (e == kQelOk)
            e = XmlBufferAppend(bytes, written, buffer, length);
        // Stepping by at least one keeps the loop moving when nothing was taken.
        i += taken ? taken : 1;
    }
    if (e == kQelOk && openClose)
        e = AppendText(openClose, buffer, length);
    if (e != kQelOk) {
        std::free(*buffer);
        *buffer = nullptr;
        *length = 0;
    }
    return e;
}

// Registers one deferred shift for the active story's elements, from the one holding cp to the
// story's last, rather than rewriting their offsets here. With kXmlFromStoryStart the range begins
// at the story's first element.
QelError DXmlDomainPart::ShiftElementOffsets(uint32_t cp, uint32_t offset, int32_t delta) {
    if (!storyMapper || !byteCache)
        return generalErrNotInitialized;
    // An empty story has no last CP, and activeLength - 1 below would wrap around.
    if (storyMapper->activeLength == 0 || delta == 0)
        return kQelOk;
    uint32_t start = 0;
    storyMapper->ToGlobalCp(0, &start);
    uint32_t first = 0, last = 0;
    QelError e =
        LocateElement(cp == kXmlFromStoryStart ? start : cp, &first, nullptr, nullptr, nullptr, nullptr);
    if (e != kQelOk)
        return e;
    // The story's last element: the one found last time while it still holds the story's last CP,
    // else searched for without disturbing the located element (typing goes on at the first one). A
    // search of the whole index at every key grew with the document.
    const uint32_t lastCp = start + storyMapper->activeLength - 1;
    // Text boxes have a slot of their own so that switching between them and the main story keeps
    // both entries. Other stories share slot 0, hence the check of the story field.
    StoryEndEntry& remembered = storyEnds[storyMapper->activeStory == kStoryTextBoxes ? 1 : 0];
    bool known = false;
    if (remembered.valid && remembered.story == storyMapper->activeStory &&
        remembered.index < storyPlex->count && remembered.index < byteCache->GetCount()) {
        uint32_t from = 0, to = 0;
        // An element covers the CPs from its own start up to, but not including, the next one's.
        known = storyPlex->GetCp(remembered.index, &from) == kQelOk &&
                storyPlex->GetCp(remembered.index + 1, &to) == kQelOk && from <= lastCp && lastCp < to;
    }
    if (known) {
        last = remembered.index;
    } else {
        // The search overwrites these four members. They are put back before its error is looked
        // at, so a failed search leaves them unchanged too.
        const bool keptValid = locatedValid;
        const uint32_t keptIndex = locatedIndex, keptStart = locatedStart, keptEnd = locatedEnd;
        e = LocateElement(lastCp, &last, nullptr, nullptr, nullptr, nullptr);
        locatedValid = keptValid;
        locatedIndex = keptIndex;
        locatedStart = keptStart;
        locatedEnd = keptEnd;
        if (e != kQelOk)
            return e;
        remembered.valid = true;
        remembered.story = storyMapper->activeStory;
        remembered.index = last;
    }
    // For an insertion of 5 bytes at 100 the threshold is 100; for a deletion of 5 bytes at 100 it
    // is 105, the first byte behind the removed stretch.
    const uint32_t threshold = delta > 0 ? offset : offset + uint32_t(-delta);
    return byteCache->AddDeferredShift(first, last, threshold, delta);
}

namespace {

// The main story and the text-box story live in one part: the other one's elements move as well.
QelError ShiftSharingStory(DXmlDomainPart* part, uint32_t offset, int32_t delta) {
    StoryCpMapper* mapper = part->storyMapper;
    const uint32_t active = mapper->activeStory;
    if (active != kStoryMain && active != kStoryTextBoxes)
        return kQelOk;
    uint8_t changed = 0;
    mapper->SetStory(active == kStoryMain ? kStoryTextBoxes : kStoryMain, &changed);
    const QelError e = part->ShiftElementOffsets(kXmlFromStoryStart, offset, delta);
    // The caller's story is made active again before the result is returned, also when the shift
    // failed.
    mapper->SetStory(active, &changed);
    return e;
}

} // namespace

// The stream is changed first and offsets follow only if that succeeded; cp picks the first
// element to consider and offset is the byte position in the part. The seek has to come first,
// because RecordInsertion is given no position.
QelError DXmlDomainPart::InsertXml(uint32_t cp, uint32_t offset, const void* bytes, uint32_t length) {
    if (!dataStream || !storyMapper)
        return generalErrNotInitialized;
    if (length == 0)
        return kQelOk;
    QelError e = dataStream->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = RecordInsertion(bytes, length);
    if (e == kQelOk)
        e = ShiftElementOffsets(cp, offset, int32_t(length));
    if (e == kQelOk)
        e = ShiftSharingStory(this, offset, int32_t(length));
    return e;
}

// Works like InsertXml with a negative delta, so elements behind the removed bytes move towards
// the start of the part.
QelError DXmlDomainPart::DeleteXml(uint32_t cp, uint32_t offset, uint32_t length) {
    if (!dataStream || !storyMapper)
        return generalErrNotInitialized;
    if (length == 0)
        return kQelOk;
    QelError e = dataStream->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = DeleteWithRecord(length);
    if (e == kQelOk)
        e = ShiftElementOffsets(cp, offset, -int32_t(length));
    if (e == kQelOk)
        e = ShiftSharingStory(this, offset, -int32_t(length));
    return e;
}

}  // namespace scribon
