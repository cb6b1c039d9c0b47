// The number text of an automatically numbered paragraph ("1.", "(a)", "iv)" ...), shared by both
// slideshow models so that a .ppt and a .pptx show the same numbers.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VString;

namespace vistrel {

// Appends the text of paragraph number `number` (1-based, start value included) in numbering scheme
// `scheme` (0-15 as the file formats number them; any other value formats as scheme 3, "1.") to out,
// converting to out's encoding; out's earlier text stays in front. On failure out is unchanged.
[[nodiscard]] QelError PptFormatAutoNumber(uint32_t number, uint32_t scheme, VString* out);

// The builders: base 10 without sign or leading zeros; roman numerals (0 gives nothing, no upper bound);
// letters, the (number-1) mod 26th letter written (number-1) div 26 + 1 times (1 a, 27 aa, 53 aaa).
[[nodiscard]] QelError PptAppendDecimal(uint32_t number, VString* out);
[[nodiscard]] QelError PptAppendRoman(uint32_t number, bool upperCase, VString* out);
[[nodiscard]] QelError PptAppendAlpha(uint32_t number, bool upperCase, VString* out);

}  // namespace vistrel
