// Small routines of the word program: overflow-free proportional scaling, completion of a typed
// hyperlink address, and the decimal relationship identifiers of new Open XML relationships.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VString;

// part * target / whole in unsigned 32-bit arithmetic without overflow; 0 when part > whole or either
// of whole and target is 0.
uint32_t MulDivScaled(uint32_t part, uint32_t whole, uint32_t target);

// Completes a typed address: kept as it is when it holds "://" or begins with "mailto:", else
// "mailto:" (when it holds an at sign) or "http://" is put in front (the result then in UTF-16).
[[nodiscard]] QelError NormalizeLinkAddress(const VString* text, VString* resultOut);

// The holder is a zero-terminated C-heap text of decimal digits, null while no identifier was seen.
// Remembers digits when they stand for a larger number than the holder's (a longer text is larger).
[[nodiscard]] QelError RelationshipIdSetMax(const char* digits, char** holder);
// Makes the holder's text the next decimal number ("0" for an empty holder).
[[nodiscard]] QelError RelationshipIdIncrement(char** holder);
