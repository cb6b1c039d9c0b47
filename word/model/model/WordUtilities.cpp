// Link address and relationship-id routines of the word program.
#include "word/model/model/WordUtilities.h"

#include "foundation/text/VString.h"

#include <cstdlib>
#include <cstring>

namespace scribon {

namespace {

// Completes typed link addresses by putting a scheme in front where none is found, and keeps a
// decimal counter as text in a C-heap block owned through the caller's holder. The counter is
// compared and stepped digit by digit, so no integer type limits its size. RelationshipIdSetMax
// raises it to the largest identifier seen, and RelationshipIdIncrement then moves it on to the
// next one.
WCHAR LowerAscii(WCHAR c) { return (c >= u'A' && c <= u'Z') ? WCHAR(c + 32) : c; }

// The prefix must be in lower case, because only the text is folded. A text shorter than the
// prefix fails before it is read past its end.
bool StartsWithNoCase(const WCHAR* text, uint32_t length, const char16_t* prefix) {
    uint32_t i = 0;
    for (; prefix[i] != 0; ++i)
        if (i >= length || LowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

} // namespace

QelError NormalizeLinkAddress(const VString* text, VString* resultOut) {
    if (text == nullptr || resultOut == nullptr) return generalErrNULLPointer;
    resultOut->Clear();
    VString wide;
    if (QelError e = wide.Assign(text)) return e;
    if (QelError e = wide.ConvertTo(kVStringUtf16LE)) return e;
    const WCHAR* chars = wide.GetByteLength() ? wide.GetWideText() : nullptr;
    const uint32_t length = wide.GetByteLength() / 2;
    bool hasScheme = false;
    bool hasAt = false;
    for (uint32_t i = 0; i < length; ++i) {
        if (StartsWithNoCase(chars + i, length - i, u"://")) hasScheme = true;
        if (chars[i] == u'@') hasAt = true;
    }
    // A scheme wins over an at sign, and the original text is copied here, so it keeps its own
    // encoding.
    if (hasScheme || (length != 0 && StartsWithNoCase(chars, length, u"mailto:"))) return resultOut->Assign(text);
    if (QelError e = resultOut->SetWideString(hasAt ? u"mailto:" : u"http://", kVStringUtf16LE)) return e;
    return resultOut->Append(&wide);
}

QelError RelationshipIdSetMax(const char* digits, char** holder) {
    if (digits == nullptr || holder == nullptr) return 0;
    const size_t length = strlen(digits);
    for (size_t i = 0; i < length; ++i)
        if (digits[i] < '0' || digits[i] > '9') return 0;
    const size_t current = *holder ? strlen(*holder) : 0;
    if (*holder == nullptr || current < length) {
        // On failure realloc leaves the old block alive and still in the holder, so the former
        // maximum survives.
        char* block = static_cast<char*>(realloc(*holder, length + 1));
        if (block == nullptr) return wordErrMemoryError;
        memcpy(block, digits, length + 1);
        *holder = block;
    } else if (current == length && memcmp(digits, *holder, length) > 0) {
        memcpy(*holder, digits, length);
    }
    return 0;
}

QelError RelationshipIdIncrement(char** holder) {
    if (holder == nullptr) return generalErrNULLPointer;
    if (*holder == nullptr) {
        char* block = static_cast<char*>(malloc(2));
        if (block == nullptr) return wordErrMemoryError;
        block[0] = '0';
        block[1] = 0;
        *holder = block;
        return 0;
    }
    char* text = *holder;
    const size_t length = strlen(text);
    // The carry runs from the last digit: 199 becomes 190, then 100, then 200, and returns there.
    for (size_t i = length; i > 0; --i) {
        if (text[i - 1] < '9') {
            ++text[i - 1];
            return 0;
        }
        text[i - 1] = '0';
    }
    // Every digit was a 9: the number grows by a digit.
    char* block = static_cast<char*>(realloc(text, length + 2));
    if (block == nullptr) {
        // The loop has already turned every digit to 0, and the holder still owns this block.
        memset(text, '9', length); // keep the former text
        return wordErrMemoryError;
    }
    // Moves the terminator too: 999 has become 000 and ends as 1000.
    memmove(block + 1, block, length + 1);
    block[0] = '1';
    *holder = block;
    return 0;
}

}  // namespace scribon
