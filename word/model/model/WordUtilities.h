// Small routines of the word program: completion of a typed hyperlink address, and the decimal
// relationship identifiers of new Open XML relationships (the scaling is the foundation's, included here).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/MulDiv.h" // MulDivScaled, which the word program calls through this header too

#include <cstdint>

class VString;

namespace scribon {

// Completes a typed address: kept as it is when it holds "://" or begins with "mailto:", else
// "mailto:" (when it holds an at sign) or "http://" is put in front (the result then in UTF-16).
[[nodiscard]] QelError NormalizeLinkAddress(const VString* text, VString* resultOut);

// The holder is a zero-terminated C-heap text of decimal digits, null while no identifier was seen.
// Remembers digits when they stand for a larger number than the holder's (a longer text is larger).
[[nodiscard]] QelError RelationshipIdSetMax(const char* digits, char** holder);
// Makes the holder's text the next decimal number ("0" for an empty holder).
[[nodiscard]] QelError RelationshipIdIncrement(char** holder);

}  // namespace scribon
