// A part whose stories the main story refers to: the footnotes (story 1), the comments (story 3) or
// the endnotes (story 4). Notes are read in the order of their references, each into its own range of
// the note text plex; comments in the order of the part, each giving its reference its initials.
#pragma once

#include "word/docx/DXmlDomainPart.h"

#include <string>
#include <vector>

namespace scribon {

class DXmlRefDocPart : public DXmlDomainPart {
public:
    DXmlRefDocPart();

    // kind 1, 3 or 4; reorder puts the notes into the order of their references first.
    [[nodiscard]] QelError LoadStory(StoryBuildContext* context, uint32_t budget, bool* endReached,
                                     uint32_t kind, bool reorder);
    // Rewrites the part so that its note elements (noteName, with a w:id, not a separator) stand in the
    // order of ids (C strings in a ValueArray). Not recorded as a change.
    [[nodiscard]] QelError ReorderNotes(const ValueArray* ids, const char* noteName);
    // After the text of whole notes went from the story, the note elements (noteName) it left without a
    // paragraph go too: offset is where the first deleted paragraph stood. Nothing refers to them any
    // more, and a note without a paragraph is not valid in the part. Recorded as a change of the active
    // story (the part's change must be open).
    // removedIds (may be null) gets the w:id of every note removed.
    [[nodiscard]] QelError RemoveEmptiedNotes(uint32_t offset, const char* noteName,
                                              std::vector<std::string>* removedIds = nullptr);
};

}  // namespace scribon
