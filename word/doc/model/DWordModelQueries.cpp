// The read operations of the .doc model: stories, text, fonts and the queries of the views.
#include "word/doc/model/DWordModel.h"

#include "foundation/text/VString.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/runs/DChpx.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/lists/DSttbfffn.h"
#include "word/model/plex/DRangePlex.h"

#include <cstring>
#include <string>

namespace scribon {

namespace {

// Start value that marks the text cache as empty. It is tested before the bounds, which mean
// nothing while it is set.
constexpr uint32_t kDocQueryEmpty = 0x7ffe7ffe;
constexpr uint32_t kDocTextCacheUnits = 512; // the 1024-byte text cache holds UTF-16 units
constexpr uint32_t kDocReadSlice = 16384;    // characters read from the text object at a time

} // namespace

// ---- Stories and lengths ----

QelError DWordModel::GetStoryRange(uint32_t story, uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut) return generalErrInvalidParameter;
    // Makes the story active and leaves it so, because the length read next is the active story's.
    // With a length of 12, a footnote story answers 0 to 11 and the main story 0 to 12.
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    uint32_t length = storyMapper->activeLength;
    // A sub-story's closing paragraph mark is not shown.
    if (story != kStoryMain && length > 0) --length;
    *startOut = 0;
    *endOut = length;
    return kQelOk;
}

// Takes GetCcpTotal, while GetSubDocumentRange bounds the main story with GetCcpText, so the two
// answers may differ. Without FIB data the length is 0 and the call still succeeds.
QelError DWordModel::GetMainTextLength(uint32_t* lengthOut) {
    if (!lengthOut) return generalErrInvalidParameter;
    *lengthOut = fib.data ? fib.GetCcpTotal() : 0;
    return kQelOk;
}

// The part of the active story (one note, comment, header or text box) that holds a global position,
// in global positions; the base's selection and key rules ask with a position, as of the .docx model.
QelError DWordModel::GetSubDocumentRange(uint32_t position, uint32_t* startOut, uint32_t* endOut) {
    if (!startOut || !endOut) return generalErrInvalidParameter;
    if (!storyMapper) return generalErrNotInitialized;
    const uint32_t story = storyMapper->activeStory;
    if (story == kStoryMain) {
        *startOut = 0;
        *endOut = fib.GetCcpText();
        return kQelOk;
    }
    // The note, header, comment and text box tables are asked in story positions, so the global
    // position is converted before the lookup and both ends of the range are converted back after
    // it. A table that is not there gives generalErrNotInitialized, not an empty range.
    uint32_t at = 0, start = 0, end = 0;
    storyMapper->ToStoryCp(position, &at, true);
    QelError e = kQelOk;
    switch (story) {
    case kStoryFootnotes: e = footnoteText ? footnoteText->GetRangeAtCp(at, &start, &end, nullptr) : generalErrNotInitialized; break;
    case kStoryHeaders: e = headers ? headers->GetRangeAtCp(at, &start, &end, nullptr) : generalErrNotInitialized; break;
    case kStoryComments: e = commentText ? commentText->GetRangeAtCp(at, &start, &end, nullptr) : generalErrNotInitialized; break;
    case kStoryEndnotes: e = endnoteText ? endnoteText->GetRangeAtCp(at, &start, &end, nullptr) : generalErrNotInitialized; break;
    case kStoryTextBoxes:
    case kStoryHeaderTextBoxes:
        e = shapes ? shapes->GetTextBoxRange(story, at, &start, &end) : generalErrNotInitialized;
        break;
    default: return generalErrInvalidParameter;
    }
    if (e != kQelOk) return e;
    storyMapper->ToGlobalCp(start, startOut);
    storyMapper->ToGlobalCp(end, endOut);
    return kQelOk;
}

// ---- Text ----

QelError DWordModel::GetText(uint32_t story, uint32_t position, uint32_t count, VString* textOut) {
    if (!textOut) return generalErrInvalidParameter;
    QelError e = SetActiveStory(story);
    if (e != kQelOk) return e;
    if (!pieces || !text) return generalErrNotInitialized;
    const uint32_t length = storyMapper->activeLength;
    // Testing position first keeps length - position from wrapping below zero. At length 100, a
    // request for 20 at position 95 is cut to 5, and position 100 itself gives an empty text
    // rather than an error.
    if (position > length) return wpdmErrPositionOutOfRange;
    if (count > length - position) count = length - position;
    const uint32_t end = position + count;
    const auto* cache = reinterpret_cast<const WCHAR*>(textCacheBuffer);
    // The cache bounds are story positions with no story number beside them, so they have to be
    // reset whenever the active story or its text changes. A hit needs the whole request inside
    // the cached stretch.
    if (textCacheStart != kDocQueryEmpty && position >= textCacheStart && end <= textCacheEnd)
        return textOut->SetWide(cache + (position - textCacheStart), count, kVStringUtf16LE);

    std::u16string units;
    units.reserve(count);
    uint32_t global = 0;
    storyMapper->ToGlobalCp(position, &global);
    const uint32_t globalEnd = global + count;
    uint32_t index = 0;
    // Pieces are searched by global position. An empty request skips the search, since it may
    // stand at the end of the text, where no piece need begin.
    if (count > 0) e = pieces->FindPieceAtCp(global, &index);
    VString chunk;
    uint32_t at = global;
    while (e == kQelOk && at < globalEnd) {
        if (index >= pieces->Count()) {
            e = wpdmErrPieceNotFound;
            break;
        }
        uint32_t cpStart = 0, cpEnd = 0;
        PieceDescriptor pcd{};
        e = pieces->GetPiece(index, &cpStart, &cpEnd, nullptr, nullptr, &pcd);
        if (e != kQelOk) break;
        const uint32_t stop = cpEnd < globalEnd ? cpEnd : globalEnd;
        const bool wide = DPieceTable::IsWidePiece(pcd);
        while (e == kQelOk && at < stop) {
            uint32_t n = stop - at;
            if (n > kDocReadSlice) n = kDocReadSlice;
            // The length is in bytes: n characters take 2 * n in a wide piece and n in a narrow
            // one. The FC is worked out again from at for each slice, so a stretch of 40000
            // characters is read as 16384, 16384 and 7232.
            e = text->GetText(DPieceTable::FcOfCpInPiece(cpStart, pcd, at), wide ? 2 * n : n, wide, &chunk);
            if (e != kQelOk) break;
            if (wide) {
                const WCHAR* w = chunk.GetWideText();
                units.append(reinterpret_cast<const char16_t*>(w), chunk.GetByteLength() / 2);
            } else {
                const char* bytes = chunk.GetNarrowText();
                // Each byte becomes exactly one unit, which keeps unit indexes and character
                // positions in step.
                for (uint32_t i = 0; i < chunk.GetByteLength(); ++i)
                    units.push_back(char16_t(VString::MapCp1252ByteToUnicode(uint8_t(bytes[i]), kVStringCp1252)));
            }
            at += n;
        }
        ++index;
    }
    if (e != kQelOk) return e;
    // A short read would put the characters after it at wrong positions, so any other number of
    // units fails before textOut and the cache are touched.
    if (units.size() != count) return wpdmErrPieceNotFound;
    e = textOut->SetWide(reinterpret_cast<const WCHAR*>(units.data()), count, kVStringUtf16LE);
    // A longer text does not fit the buffer and leaves the earlier cache in place. A shorter one
    // replaces it, even the single character that GetCharacter asks for on a miss.
    if (e == kQelOk && count > 0 && count <= kDocTextCacheUnits) {
        std::memcpy(textCacheBuffer, units.data(), 2 * count);
        textCacheStart = position;
        textCacheEnd = end;
    }
    return e;
}

QelError DWordModel::GetCharacter(uint32_t position, uint16_t* characterOut, uint8_t global) {
    if (!characterOut || !storyMapper) return generalErrInvalidParameter;
    *characterOut = 0;
    // The cache and GetText both work in story positions, so a global position is converted in
    // place first.
    if (global) storyMapper->ToStoryCp(position, &position, true);
    const auto* cache = reinterpret_cast<const uint16_t*>(textCacheBuffer);
    if (textCacheStart != kDocQueryEmpty && position >= textCacheStart && position < textCacheEnd) {
        *characterOut = cache[position - textCacheStart];
        return kQelOk;
    }
    VString one;
    QelError e = GetText(storyMapper->activeStory, position, 1, &one);
    if (e != kQelOk) return e;
    // At the very end of the story GetText succeeds with an empty text; here that becomes an
    // error.
    if (one.GetLength() != 1) return wpdmErrPositionOutOfRange;
    *characterOut = uint16_t(one.GetWideText()[0]);
    return kQelOk;
}

// ---- Fonts ----

QelError DWordModel::GetFontCount(uint32_t* countOut) {
    if (!countOut) return generalErrInvalidParameter;
    *countOut = fonts ? fonts->GetCount() : 0;
    return kQelOk;
}

QelError DWordModel::GetFontName(uint32_t index, FontDesc* fontOut) {
    if (!fontOut) return generalErrInvalidParameter;
    if (!fonts) return generalErrNotInitialized;
    return fonts->GetFont(index, fontOut);
}

QelError DWordModel::GetPositionalTab(uint32_t, uint32_t, uint32_t* alignmentOut, uint32_t* leaderOut) {
    if (alignmentOut) *alignmentOut = 0;
    if (leaderOut) *leaderOut = 0;
    return kQelOk;
}

QelError DWordModel::StoreSelection(uint32_t count, const CpRange* ranges, uint8_t recordFlag) {
    if (!selection || !storyMapper) return generalErrNotInitialized;
    selection->Clear();
    selection->story = storyMapper->activeStory;
    // A format waiting for typing belongs to the caret it was made at.
    if (characterRuns) characterRuns->ClearPendingProperty(false);
    for (uint32_t i = 0; i < count; ++i) {
        QelError e = selection->AddRange(ranges[i].start, ranges[i].end);
        if (e != kQelOk) return e;
    }
    // Without recordFlag the selection is stored and the change record is left alone. With it, an
    // active IME keeps a text change open, and otherwise the pending change is ended.
    if (!recordFlag) return kQelOk;
    return imeActive ? EnsureChange(kChangeKindText) : EndPendingChange();
}

}  // namespace scribon
