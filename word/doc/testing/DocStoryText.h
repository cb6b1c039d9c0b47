// The text of a .doc's stories read through its piece table and story text, as the docdump tool and
// the peer tests see it: each story's CP range from the FIB's story lengths, in the order the stories
// follow each other in the CP sequence.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DocTestWorld;
class DPieceTable;
class DTextObject;

struct DocStoryRange {
    const char* name; // "main", "footnotes", "headers", "macros", "comments", "endnotes", "textboxes",
                      // "headertextboxes"
    uint32_t start;
    uint32_t end;
};

// The eight stories of the FIB, empty ones included.
std::vector<DocStoryRange> DocStoryRanges(const DocTestWorld& world);

// Creates the piece table and the story text of an opened world, initialises them from its context and
// gives them to the world, which destroys them. The pointers are borrowed.
[[nodiscard]] QelError DocOpenStoryText(DocTestWorld* world, DPieceTable** pieces, DTextObject** text);

// The characters of [start, end) as UTF-16 units; 8-bit pieces are cp1252.
[[nodiscard]] QelError DocReadText(DPieceTable* pieces, DTextObject* text, uint32_t start, uint32_t end,
                                   std::u16string* out);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string DocUtf8(const std::u16string& text);

}  // namespace scribon
