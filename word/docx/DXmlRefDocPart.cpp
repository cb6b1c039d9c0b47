/*
 * Reads a part of notes or comments into a story, with one text range for each reference, and can
 * first rewrite the part so that its notes follow their references. LoadStory picks the element
 * names and plexes by kind, runs ReorderNotes if asked, then walks the tokens and hands the wanted
 * elements to BuildStoryIndex. Both methods use the same tokenizer, so each restarts it at 0
 * before reading. The count of text ranges doubles as the index of the next reference, so the
 * order of elements in the part decides which text belongs to which reference.
 */
#include "word/docx/DXmlRefDocPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scribon {

namespace {

bool RefDocIs(const XmlToken& token, const char* name)
{
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

bool RefDocIsSeparator(const XmlToken& token)
{
    const char* type = XmlTokenGetAttribute(&token, "w:type");
    return type && (strcmp(type, "separator") == 0 || strcmp(type, "continuationSeparator") == 0);
}

// False means the id is missing or could not be decoded. The value is decoded because it is
// compared with the plain strings in the id list.
bool RefDocIdOf(const XmlToken& token, std::string* id)
{
    const char* raw = XmlTokenGetAttribute(&token, "w:id");
    if (!raw) return false;
    return XmlDecodeAttributeValue(raw, uint32_t(strlen(raw)), id);
}

bool RefDocListHas(const ValueArray& ids, const std::string& id)
{
    for (uint32_t i = 0; i < ids.count; ++i)
        if (strcmp(reinterpret_cast<const char*>(ids[i]), id.c_str()) == 0) return true;
    return false;
}

// A stretch of the part, from start up to but not including end: either one whole note with its
// id, or the tokens between notes, which have no id.
struct RefDocPiece {
    uint32_t start;
    uint32_t end;
    bool note;
    std::string id;
};

// The initials of a comment as the reference keeps them: a count of UTF-16 units (at most 9) and the
// units, from at most the first 9 bytes of the UTF-8 value (a character cut at the ninth byte is left
// out whole).
void RefDocInitials(const std::string& value, uint8_t* record)
{
    uint16_t units[9] = {};
    uint16_t count = 0;
    const size_t n = value.size() < 9 ? value.size() : 9;
    const auto* p = reinterpret_cast<const uint8_t*>(value.data());
    size_t i = 0;
    while (i < n && count < 9) {
        const uint8_t b = p[i];
        // A byte from 0x80 to 0xBF can't begin a character; 99 marks it and ends the conversion.
        // The second test drops a cut character: after eight ASCII letters a two-byte character
        // would need ten bytes, so eight units remain.
        uint32_t need = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 99;
        if (need == 99 || i + need + 1 > n) break;
        // The lead byte gives its low bits, each following byte six more. C3 A9 gives 3, then (3
        // << 6) | 0x29 = 0xE9.
        uint32_t v = need == 0 ? b : need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (uint32_t k = 1; k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            v = (v << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) break;
        if (v >= 0x10000) {
            if (count + 2 > 9) break;
            // Characters above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            v -= 0x10000;
            units[count++] = uint16_t(0xD800 | (v >> 10));
            units[count++] = uint16_t(0xDC00 | (v & 0x3FF));
        } else {
            units[count++] = uint16_t(v);
        }
        i += need + 1;
    }
    // The record is 20 bytes, a two-byte count and nine two-byte units, low byte first. Clearing
    // it removes what an earlier, longer value left behind: "AB" gives 02 00 41 00 42 00 and then
    // zeros.
    memset(record, 0, 20);
    record[0] = uint8_t(count);
    record[1] = uint8_t(count >> 8);
    for (uint16_t k = 0; k < count; ++k) {
        record[2 + 2 * k] = uint8_t(units[k]);
        record[3 + 2 * k] = uint8_t(units[k] >> 8);
    }
}

} // namespace

DXmlRefDocPart::DXmlRefDocPart()
{
    bufferSize = 8192;
    readAheadPercent = 80;
}

// The part is cut into pieces, the note pieces are exchanged until they follow ids, and the bytes
// are written back at the same total length. Separators and notes without a readable id count as
// text between notes and keep their place among the pieces.
QelError DXmlRefDocPart::ReorderNotes(const ValueArray* ids, const char* noteName)
{
    if (!ids || !noteName || !dataStream) return kQelOk;
    if (StartTokenizerAt(0)) return kQelOk;
    std::vector<RefDocPiece> pieces;
    XmlToken token{};
    uint32_t contentLength = 0;
    try {
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd) break;
            if (r) return DocxXmlError(r);
            std::string id;
            if (token.kind == kXmlTokenStartTag && RefDocIs(token, noteName) && !RefDocIsSeparator(token) &&
                RefDocIdOf(token, &id)) {
                const uint32_t start = token.startOffset;
                for (;;) {
                    const uint32_t s = XmlTokenizerNextToken(&tokenizer, &token);
                    // The end of the data inside a note is an error here, unlike in the outer
                    // loop, because the note would have no end offset.
                    if (s) return DocxXmlError(s);
                    if (token.kind == kXmlTokenEndTag && RefDocIs(token, noteName)) break;
                }
                pieces.push_back(RefDocPiece{start, token.endOffset, true, id});
            } else if (!pieces.empty() && !pieces.back().note && pieces.back().end == token.startOffset) {
                pieces.back().end = token.endOffset;
            } else {
                pieces.push_back(RefDocPiece{token.startOffset, token.endOffset, false, std::string()});
            }
            contentLength = token.endOffset;
        }
        size_t p = 0;
        bool exchanged = false;
        // Everything before p is settled. The wanted note is exchanged with the first other note
        // from p on, and p moves just past it. For notes 3, 2, 1 and ids 1, 2, 3, the first step
        // swaps 3 and 1; the other two are then already in place.
        for (uint32_t k = 0; k < ids->count; ++k) {
            const char* wanted = reinterpret_cast<const char*>((*ids)[k]);
            size_t c = p;
            bool haveFree = false;
            size_t freePlace = 0;
            for (size_t i = p; i < pieces.size(); ++i) {
                if (!pieces[i].note) {
                    ++c;
                    continue;
                }
                if (pieces[i].id != wanted) {
                    if (!haveFree) haveFree = true, freePlace = i;
                    continue;
                }
                if (haveFree) {
                    std::swap(pieces[i], pieces[freePlace]);
                    exchanged = true;
                    c = freePlace + 1;
                } else {
                    ++c;
                }
                break;
            }
            p = c;
        }
        if (!exchanged) return kQelOk;
        // The new content is built whole, then put in place of the old; the bytes after the last token
        // stay behind it.
        uint32_t size = 0;
        if (QelError e = GetPartSize(&size)) return e;
        std::string old(size, '\0');
        if (QelError e = dataStream->Seek(0, 0)) return e;
        if (size)
            if (QelError e = dataStream->ReadBytes(old.data(), size)) return e;
        std::string reordered;
        reordered.reserve(size);
        for (const RefDocPiece& piece : pieces) reordered.append(old, piece.start, piece.end - piece.start);
        // The pieces must cover the content from byte 0 without a gap. A shorter or longer result
        // would not fit over the old bytes, so nothing is written then.
        if (reordered.size() != contentLength) return wordErrCorruptData;
        if (QelError e = dataStream->Seek(0, 0)) return e;
        NoteEdit(0); // nothing read from the old order holds
        return dataStream->WriteBytes(reordered.data(), uint32_t(reordered.size()));
    } catch (const std::bad_alloc&) {
        return wordErrMemoryError;
    }
}

// Returns kQelOk only if each reference got a text range and the closing range was added. A kind
// other than the three handled here is accepted and does nothing.
QelError DXmlRefDocPart::LoadStory(StoryBuildContext* context, uint32_t budget, bool* endReached, uint32_t kind,
                                   bool reorder)
{
    if (!context) return generalErrInvalidParameter;
    const char* container = nullptr;
    const char* noteName = nullptr;
    DPlex* references = nullptr;
    DRangePlex* texts = nullptr;
    const ValueArray* ids = nullptr;
    switch (kind) {
    case kStoryFootnotes:
        container = "w:footnotes", noteName = "w:footnote";
        references = context->footnoteRefs, texts = context->footnoteTexts, ids = &context->footnoteIds;
        break;
    case kStoryComments:
        container = "w:comments", noteName = "w:comment";
        // Only the count is read through references; the comment entries themselves go through
        // context->commentRefs.
        references = reinterpret_cast<DPlex*>(context->commentRefs), texts = context->commentTexts;
        ids = &context->commentIds;
        break;
    case kStoryEndnotes:
        container = "w:endnotes", noteName = "w:endnote";
        references = context->endnoteRefs, texts = context->endnoteTexts, ids = &context->endnoteIds;
        break;
    default: return kQelOk;
    }
    // The mapper of the context takes precedence over the part's own.
    StoryCpMapper* mapper = context->storyMapper ? context->storyMapper : storyMapper;
    if (!mapper || !texts) return generalErrInvalidParameter;
    mapper->SetStory(kind, nullptr);
    resumeOffset = 0;
    ClearCaches();
    if (reorder)
        if (QelError e = ReorderNotes(ids, noteName)) return e;
    if (QelError e = StartTokenizerAt(0)) return e;
    XmlToken token{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        // The container must be there even when there are no references, or the load fails.
        if (r == kXmlResultEnd) return wordErrStoryMismatch;
        if (r) return DocxXmlError(r);
        if (token.kind == kXmlTokenStartTag && RefDocIs(token, container)) break;
    }
    // Without a reference plex the count is 0: no element is read and only the closing range is
    // added.
    const uint32_t referenceCount = references ? references->count : 0;
    for (;;) {
        // Once each reference has its text, the remaining elements are left unread.
        if (texts->count >= referenceCount) break;
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd) break;
        if (r) return DocxXmlError(r);
        if (token.kind == kXmlTokenEndTag && RefDocIs(token, container)) break;
        if (token.kind != kXmlTokenStartTag) continue;
        bool read = false;
        if (RefDocIs(token, "w:footnote") || RefDocIs(token, "w:endnote")) {
            std::string id;
            // Separators and notes whose id is not in the list are passed over. They must add no
            // range, or each later text would move to the wrong reference.
            read = kind != kStoryComments && !RefDocIsSeparator(token) && RefDocIdOf(token, &id) &&
                   RefDocListHas(*ids, id);
        } else if (RefDocIs(token, "w:comment")) {
            read = true;
            if (kind == kStoryComments && context->commentRefs && texts->count < referenceCount) {
                Atrd atrd{};
                // The entry is fetched first so that writing it back changes only the initials. A
                // comment without w:initials gets a count of zero.
                if (QelError e = context->commentRefs->GetEntry(texts->count, nullptr, &atrd)) return e;
                const char* raw = XmlTokenGetAttribute(&token, "w:initials");
                std::string initials;
                if (raw && !XmlDecodeAttributeValue(raw, uint32_t(strlen(raw)), &initials)) return wordErrMemoryError;
                RefDocInitials(initials, atrd.initials);
                if (QelError e = context->commentRefs->SetEntryData(texts->count, &atrd)) return e;
            }
        }
        if (!read) continue;
        const uint32_t before = mapper->activeLength;
        if (QelError e = BuildStoryIndex(kind, tokenBase, budget, noteName, context, endReached, nullptr)) return e;
        mapper->SetStory(kind, nullptr);
        // An element that added no text gets no range, so the final count falls short and the load
        // ends in wordErrStoryMismatch.
        if (mapper->activeLength > before) {
            const uint32_t cps[2] = {before, mapper->activeLength};
            if (QelError e = texts->AppendEntries(1, cps, nullptr)) return e;
        }
    }
    const uint32_t length = mapper->activeLength;
    // A range one character long closes the plex after the last text. Starting from nothing, texts
    // of 5 and 7 characters give 0-5, 5-12 and 12-13: three ranges for two references, as the
    // check below expects.
    const uint32_t cps[2] = {length, length + 1};
    if (QelError e = texts->AppendEntries(1, cps, nullptr)) return e;
    return texts->count == referenceCount + 1 ? kQelOk : wordErrStoryMismatch;
}

}  // namespace scribon
