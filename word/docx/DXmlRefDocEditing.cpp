// Edits of a note or comment part beyond its story text: the note elements that deleted references
// leave behind.
#include "word/docx/DXmlRefDocPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/DocxXmlErrors.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scribon {

namespace {

// The length is compared before the bytes, so a name matches only as a whole: "w:p" does not match
// "w:pPr".
bool EmptiedNoteTagIs(const XmlToken& token, const char* name) {
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

// A note without w:type counts as an ordinary note, so RemoveEmptiedNotes may delete it once it
// has no paragraph.
bool EmptiedNoteIsSeparator(const XmlToken& token) {
    const char* type = XmlTokenGetAttribute(&token, "w:type");
    return type && (strcmp(type, "separator") == 0 || strcmp(type, "continuationSeparator") == 0);
}

} // namespace

// One pass records where each note lies and whether it holds a paragraph; only then is the run of
// empty notes at offset deleted. Nothing is changed while the tokenizer is still reading.
QelError DXmlRefDocPart::RemoveEmptiedNotes(uint32_t offset, const char* noteName,
                                            std::vector<std::string>* removedIds) {
    if (!noteName || !dataStream)
        return kQelOk;
    struct Note {
        uint32_t start;
        uint32_t end;
        bool paragraph;
        bool separator;
        std::string id;
    };
    std::vector<Note> notes;
    try {
        if (QelError e = StartTokenizerAt(0))
            return e;
        XmlToken token{};
        bool inNote = false;
        uint32_t depth = 0;
        Note current{};
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd)
                break;
            if (r)
                return DocxXmlError(r);
            if (!inNote) {
                if (token.kind == kXmlTokenStartTag && EmptiedNoteTagIs(token, noteName)) {
                    inNote = true;
                    depth = 0;
                    const char* id = XmlTokenGetAttribute(&token, "w:id");
                    current = Note{token.startOffset, 0, false, EmptiedNoteIsSeparator(token), id ? id : ""};
                }
                continue;
            }
            if (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) {
                // A w:p counts at any depth and even as an empty element, so a note whose only
                // paragraph sits in a table cell is kept.
                if (EmptiedNoteTagIs(token, "w:p"))
                    current.paragraph = true;
                if (token.kind == kXmlTokenStartTag)
                    ++depth;
            } else if (token.kind == kXmlTokenEndTag) {
                // Only start tags raised depth, as an empty element has no end tag to lower it
                // again. An end tag at depth 0 is therefore the note's own.
                if (depth == 0) {
                    current.end = token.endOffset;
                    notes.push_back(current);
                    inNote = false;
                    // Past the deletion and holding text: no later note was touched.
                    if (current.start > offset && current.paragraph)
                        break;
                } else {
                    --depth;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return wordErrMemoryError;
    }
    // The deleted paragraphs closed up at offset: the note around it and the empty ones after it were
    // theirs.
    size_t first = 0;
    // With offset 210 and notes at 100-200 (text), 200-240 and 240-280 (both empty) and 280-400
    // (text), first stops at the second note and last at the fourth.
    while (first < notes.size() && notes[first].end <= offset)
        ++first;
    size_t last = first;
    while (last < notes.size() && !notes[last].paragraph && !notes[last].separator)
        ++last;
    // Deleting from the back keeps the recorded offsets of the earlier notes valid. In the example
    // above, 40 bytes go at 240, then 40 at 200. removedIds thus gets the ids last note first, as
    // they are written in the attribute.
    for (size_t i = last; i-- > first;) {
        if (QelError e = DeleteXml(kXmlFromStoryStart, notes[i].start, notes[i].end - notes[i].start))
            return e;
        if (removedIds)
            removedIds->push_back(notes[i].id);
    }
    ClearCaches();
    return kQelOk;
}

}  // namespace scribon
