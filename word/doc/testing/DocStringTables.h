// The font table and the bookmark names of an opened .doc, read through the string tables, as the
// docdump tool and the peer tests see them.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DocTestWorld;

struct DocFontEntry {
    uint32_t family;
    std::u16string name;
};

// Creates the font table and the bookmark-name table of the world (which destroys them) and reads every
// entry. A file without a font table gets the default one, as the model gives it.
[[nodiscard]] QelError DocReadStringTables(DocTestWorld* world, std::vector<DocFontEntry>* fonts,
                                           std::vector<std::u16string>* bookmarks);

}  // namespace scribon
