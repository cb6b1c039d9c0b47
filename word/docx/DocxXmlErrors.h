// The one rule for results of the XML tokenizer inside the .docx model: they never leave it raw.
// The tokenizer's small numbers (1 to 5) would reach the user as file-system errors, so they become
// the word model's own codes here.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"

namespace scribon {

// 0 stays 0; out of memory (1) becomes wordErrMemoryError; the end of the input (2), a bad
// attribute (3), a truncated token (4) and an unusable input (5) become wordErrCorruptData; any other
// value is already a suite code (a read callback's error) and passes unchanged. Callers for whom the
// end of the input is success test for kXmlResultEnd before they map.
inline QelError DocxXmlError(uint32_t tokenizerResult)
{
    switch (tokenizerResult) {
    case kXmlResultOk: return kQelOk;
    case kXmlResultNoMemory: return wordErrMemoryError;
    case kXmlResultEnd:
    case kXmlResultBadAttribute:
    case kXmlResultTruncated:
    case kXmlResultInvalid: return wordErrCorruptData;
    default: return tokenizerResult;
    }
}

}  // namespace scribon
