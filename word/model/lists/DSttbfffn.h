// The font table of a .doc (kind 15): a string table whose entries are font descriptions (FFN). Byte 0
// of an FFN is the entry's length byte, byte 1 holds the family in bits 4 to 6, bytes 2-3 the weight,
// byte 4 the character set, 6-15 the PANOSE number, 16-39 the font signature, and the UTF-16 name with
// its terminator starts at byte 40.
#pragma once

#include "word/model/lists/DSttbf.h"

class IQelStream;

namespace scribon {

class FontDesc;

constexpr uint32_t kFfnNameOffset = 40;

class DSttbfffn : public DSttbf {
public:
    using DSttbf::Init;
    // The .doc model's initialisation: a file without a font table gets the default one first.
    [[nodiscard]] QelError Init(const DataObjectContext* context);
    // The family and the name up to its terminator, read only inside the entry's own length.
    [[nodiscard]] QelError GetFont(uint32_t index, FontDesc* out);
    // The index of the font of this name (compared in cp1252, case-sensitive). A missing "Symbol" or
    // "Wingdings" is added, and "Courier" when the table lacks it; any other missing name is answered
    // with Courier's index. Additions are journalled.
    [[nodiscard]] QelError FindOrAddFont(const VString* name, uint32_t* indexOut);
    // Appends the default table ("Times New Roman", "Symbol", "Arial", "Courier") at the end of the
    // stream; fileInfo (pair 15), fcOut and lcbOut, when given, get its place.
    [[nodiscard]] static QelError WriteDefaultFontTable(IQelStream* file, IFib* fileInfo, uint32_t* fcOut,
                                                        uint32_t* lcbOut);

private:
    [[nodiscard]] QelError AddFont(const char* name, uint8_t flags, uint8_t charset, const uint8_t panose[10],
                                   const uint8_t signature[24], uint32_t* indexOut);
};

}  // namespace scribon
