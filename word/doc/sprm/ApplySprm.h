// Applying property modifier lists to the .doc model's property records: each sprm of a grpprl changes
// the paragraph, character or table row record it belongs to. Lists from a file are outside input: a
// sprm whose operand leaves its list stops the application with wordErrNotWordDocument, and properties
// kept in the Data stream are followed one level only.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/model/records/PropertyRecords.h"

#include <cstdint>

namespace scribon {

class ISprmInfoProvider;

// Applies every sprm in order; a record may be null (its sprms are passed over). Stops at the first
// error; the records keep what the sprms before it set. Without a provider, style and list indexes are
// not checked and the Data stream is missing.
[[nodiscard]] QelError ApplyGrpprl(ISprmInfoProvider* provider, const uint8_t* grpprl, uint32_t length,
                                   ParagraphProperties* pap, CharacterProperties* chp, TableRowProperties* tap);
// Applies the sprm at sprm (available bytes from there on) and gives its length with the opcode.
[[nodiscard]] QelError ApplySprm(ISprmInfoProvider* provider, const uint8_t* sprm, uint32_t available,
                                 uint32_t* totalLength, ParagraphProperties* pap, CharacterProperties* chp,
                                 TableRowProperties* tap);

}  // namespace scribon
