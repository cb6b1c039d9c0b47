// VString: text in one of twelve encodings; see VString.h.
//
// Texts are kept in blocks of exactly their length plus two zero bytes, so that
// a block reads as terminated whether it is taken as narrow or wide text. Every
// conversion builds its result in a new block and swaps it in only on success.
#include "foundation/text/VString.h"

#include "foundation/base/ByteOrder.h"
#include "wince/CodePages.h"
#include "wince/WideString.h"

#include <cstdlib>
#include <cstring>

namespace {

// The longest text a string holds: lengths stay clear of the "zero-terminated"
// sentinel and fit the platform conversions' int sizes.
constexpr size_t kMaxByteLength = 0x7fff0000;

constexpr uint32_t kUnderscore = 0x5F;

// Encoding numbers run from 1 to 12. Begin and the append methods take a number outside that range
// as "none given" and fall back on defaultEncoding; GetCodePage relies on the range to index its
// table.
bool IsValidEncoding(uint32_t e) {
    return e >= 1 && e <= 12;
}

// Encodings whose count needs a walk through the text.
bool IsCountedLazily(uint32_t e) {
    return e >= 5 && e <= 11;
}

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five bytes the page leaves undefined.
const uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Mac Roman bytes to Windows-1252 bytes. Characters that Windows-1252 lacks, and
// control bytes other than tab, line feed, form feed and carriage return, become '_'.
const uint8_t kMacRomanToCp1252[256] = {
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x09, 0x0A, 0x5F, 0x0C, 0x0D, 0x5F, 0x5F, // 0
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, // 1
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, // 2
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, // 3
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, // 4
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, // 5
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, // 6
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x5F, // 7
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, // 8
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, // 9
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x5F, 0xC6, 0xD8, // A
    0x5F, 0xB1, 0x5F, 0x5F, 0xA5, 0xB5, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xAA, 0xBA, 0x5F, 0xE6, 0xF8, // B
    0xBF, 0xA1, 0xAC, 0x5F, 0x83, 0x5F, 0x5F, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C, // C
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x5F, 0xFF, 0x9F, 0x2F, 0x80, 0x8B, 0x9B, 0x5F, 0x5F, // D
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, // E
    0x5F, 0xD2, 0xDA, 0xDB, 0xD9, 0x69, 0x88, 0x98, 0xAF, 0x5F, 0xB7, 0x5F, 0xB8, 0x5F, 0x5F, 0x5F, // F
};

// Bytes of the UTF-8 character at p, with remaining bytes left in the text: 0 for a
// byte that starts no character; 1, with complete false, for a lead byte whose
// continuation bytes are missing (cut off by the end of the text or by another
// byte): it stands as one undecodable character. Never reads past a byte that is
// not a continuation byte, so a terminated text is never overrun.
uint32_t Utf8CharSize(const uint8_t* p, size_t remaining, bool* complete = nullptr) {
    // The lead byte only announces a length; the loop below checks that the bytes behind it bear
    // it out. For E2 82 41 the lead announces 3, the byte 41 is no continuation, and the answer is
    // 1 with complete false.
    const uint32_t n = VString::GetUtf8SequenceLength(reinterpret_cast<const char*>(p));
    if (complete)
        *complete = n != 0;
    if (n <= 1)
        return n;
    for (uint32_t k = 1; k < n; ++k) {
        // The bound is tested before the byte is read. Callers that pass SIZE_MAX as remaining
        // depend on the second test instead: a terminating zero is not a continuation byte and
        // ends the loop.
        if (k >= remaining || (p[k] & 0xC0) != 0x80) {
            if (complete)
                *complete = false;
            return 1;
        }
    }
    return n;
}

// Gives '_' for a byte that starts no character, for a cut-off character and for sequences of four
// bytes or more, so the result is at most 0xFFFF.
uint32_t DecodeUtf8At(const uint8_t* p, size_t remaining) {
    bool complete = false;
    const uint32_t n = Utf8CharSize(p, remaining, &complete);
    if (!complete)
        return kUnderscore;
    const uint32_t lead = p[0];
    if (n == 1)
        return lead;
    // Multiplying shifts the lead byte's payload into place and the mask cuts off its length bits.
    // C3 A9: 0xC3 * 64 = 0x30C0, masked to 0x0C0, joined with 0x29 gives 0xE9.
    if (n == 2)
        return ((lead * 64) & 0x7FF) | (p[1] & 0x3F);
    // The same with two continuation bytes. E2 82 AC: 0x2000 from the lead, 0x080 from the second
    // byte and 0x2C from the third give 0x20AC.
    if (n == 3)
        return ((lead * 4096) & 0xFFFF) | ((p[1] * 64u) & 0xFFF) | (p[2] & 0x3F);
    return kUnderscore;
}

// Complete characters before the first zero byte or the first byte that starts none.
uint32_t CountUtf8(const uint8_t* text, size_t length) {
    uint32_t count = 0;
    for (size_t off = 0; off < length && text[off] != 0;) {
        const uint32_t size = Utf8CharSize(text + off, length - off);
        // The count ends here rather than skipping the byte. E2 82 41 counts as 1: the cut-off
        // lead is one character, then 82 starts none and 41 is never reached.
        if (size == 0)
            break;
        ++count;
        off += size;
    }
    return count;
}

void SwapUnits(char* block, size_t bytes) {
    // Works in place and is its own inverse, so it serves both directions between the two UTF-16
    // byte orders. An odd last byte is left where it is.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const char t = block[i];
        block[i] = block[i + 1];
        block[i + 1] = t;
    }
}

// A zeroed block of length bytes and two terminating zero bytes.
char* NewBlock(size_t length) {
    // Null when memory runs out. The receiver owns the block and must release it with free, since
    // Adopt, Clear and the destructor do so and ReplaceBytesAt resizes it with realloc.
    return static_cast<char*>(calloc(1, length + 2));
}

// Narrow text in a code page to a new block of UTF-16 units.
QelError NarrowToWideBlock(const char* src, size_t length, uint32_t codePage, char** blockOut,
                           uint32_t* bytesOut) {
    // The first call only measures and the second one writes. The code page describes the source;
    // the result is in little-endian units, which ConvertEncoding swaps itself when big-endian
    // text is wanted.
    const int units = MultiByteToWideChar(codePage, 0, src, int(length), nullptr, 0);
    if (units <= 0)
        return vstringErrSizeComputationErr;
    // Wide text can outgrow the limit although its source fitted: 0x40000000 single-byte
    // characters would need 0x80000000 bytes.
    if (size_t(units) * 2 > kMaxByteLength)
        return vstringErrMemoryError;
    char* block = NewBlock(size_t(units) * 2);
    if (!block)
        return vstringErrMemoryError;
    const int done =
        MultiByteToWideChar(codePage, 0, src, int(length), reinterpret_cast<WCHAR*>(block), units);
    // blockOut and bytesOut are written only on success, so after a failure the caller has nothing
    // to free.
    if (done <= 0) {
        free(block);
        return vstringErrMBToWideConversionErr;
    }
    *blockOut = block;
    *bytesOut = uint32_t(done) * 2;
    return kQelOk;
}

// UTF-16 units (little-endian) to a new block of narrow text in a code page.
QelError WideToNarrowBlock(const WCHAR* src, size_t units, uint32_t codePage, char** blockOut,
                           uint32_t* bytesOut) {
    const int bytes = WideCharToMultiByte(codePage, 0, src, int(units), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return vstringErrSizeComputationErr;
    if (size_t(bytes) > kMaxByteLength)
        return vstringErrMemoryError;
    char* block = NewBlock(size_t(bytes));
    if (!block)
        return vstringErrMemoryError;
    const int done = WideCharToMultiByte(codePage, 0, src, int(units), block, bytes, nullptr, nullptr);
    // As in NarrowToWideBlock, the block is released here and the outputs stay unwritten when the
    // conversion fails.
    if (done <= 0) {
        free(block);
        return vstringErrWideToMBConversionErr;
    }
    *blockOut = block;
    *bytesOut = uint32_t(done);
    return kQelOk;
}

// Folds the letters A to Z only. Accented letters in the upper half of a code page keep their
// case, so 0xC9 and 0xE9 stay different in Windows-1252.
uint8_t AsciiLower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}

void FindNarrowIn(const char* text, size_t textLength, const char* pattern, size_t patternLength,
                  bool caseSensitive, uint32_t* indexOut) {
    *indexOut = kQelUnknown;
    // This test also covers null pointers: FindNarrowSubstring passes length 0 for them, so
    // neither text is read. The answer is then kQelUnknown, the same as for a pattern that does
    // not occur.
    if (textLength == 0 || patternLength == 0 || patternLength > textLength)
        return;
    // The last start tried is textLength - patternLength: a pattern of 2 in a text of 5 is tried
    // at 0 to 3. The index reported is a byte offset, not a character number.
    for (size_t i = 0; i + patternLength <= textLength; ++i) {
        if (VString::CompareBytesN(text + i, pattern, uint32_t(patternLength), caseSensitive) == 0) {
            *indexOut = uint32_t(i);
            return;
        }
    }
}

void FindWideIn(const WCHAR* text, size_t textLength, const WCHAR* pattern, size_t patternLength,
                bool caseSensitive, uint32_t* indexOut) {
    *indexOut = kQelUnknown;
    // WideStringLength gives 0 for a null pointer, so FindWideSubstring with a missing text or
    // pattern ends here with kQelUnknown.
    if (textLength == 0 || patternLength == 0 || patternLength > textLength)
        return;
    for (size_t i = 0; i + patternLength <= textLength; ++i) {
        if (VString::CompareWideN(text + i, pattern, uint32_t(patternLength), caseSensitive) == 0) {
            *indexOut = uint32_t(i);
            return;
        }
    }
}

} // namespace

// ---- Construction and setters ----

void VString::ZeroRecord() {
    // The pointer is overwritten, not freed, so this is only for a record that owns no block; a
    // string that holds text has to go through Clear.
    text = nullptr;
    byteLength = encoding = defaultEncoding = emptyText = 0;
    charCount = utf8CacheIndex = utf8CacheOffset = 0;
}

VString::~VString() {
    free(text);
    text = nullptr;
}

void VString::Clear() {
    // encoding and defaultEncoding survive, so a cleared string still knows what encoding a later
    // setter without a valid one should use.
    free(text);
    text = nullptr;
    byteLength = charCount = 0;
    ResetUtf8Cache();
}

// The first steps of every setter: drop the old text and take the encoding.
QelError VString::Begin(uint32_t encodingIn, bool wide) {
    if (text)
        Clear();
    byteLength = charCount = 0;
    ResetUtf8Cache();
    // A valid encoding also becomes the default for later calls that give none. It is taken even
    // when the width check below fails, and the old text is gone by then too.
    if (IsValidEncoding(encodingIn))
        defaultEncoding = encodingIn;
    encoding = defaultEncoding;
    return IsWideEncoding(encoding) == wide ? kQelOk : vstringErrWrongEncodingUsed;
}

// Copies length bytes of text in the current encoding into a new block.
QelError VString::Fill(const void* data, size_t length) {
    // Begin must have run first: text is simply overwritten below, so a block still held would be
    // lost.
    if (length > kMaxByteLength)
        return vstringErrMemoryError;
    char* block = NewBlock(length);
    if (!block)
        return vstringErrMemoryError;
    if (length)
        memcpy(block, data, length);
    text = block;
    byteLength = uint32_t(length);
    // Multi-byte texts are counted when first asked; the others' counts cost nothing.
    charCount = IsCountedLazily(encoding) ? kQelUnknown : CountChars();
    return kQelOk;
}

QelError VString::SetBytes(const char* bytes, uint32_t length, uint32_t encodingIn) {
    if (QelError e = Begin(encodingIn, false))
        return e;
    // A null pointer is no error: the string ends up empty, with the encoding already taken. The
    // bytes must not lie in this string's own block, because Begin has freed it before Fill
    // copies.
    if (!bytes)
        return kQelOk;
    return Fill(bytes, length == kQelUnknown ? strlen(bytes) : length);
}

QelError VString::SetWide(const WCHAR* chars, uint32_t count, uint32_t encodingIn) {
    if (QelError e = Begin(encodingIn, true))
        return e;
    if (!chars)
        return kQelOk;
    if (count == kQelUnknown)
        count = WideStringLength(chars);
    // The units are copied as they lie in memory without any swapping, so their byte order has to
    // match the encoding given.
    return Fill(chars, size_t(count) * 2);
}

QelError VString::SetWideString(const WCHAR* chars, uint32_t encodingIn) {
    return SetWide(chars, kQelUnknown, encodingIn);
}

QelError VString::Assign(const VString* other) {
    // Without this test Begin would free the very text that is to be copied.
    if (other == this)
        return kQelOk;
    // An empty source passes on no encoding: this string becomes empty but keeps its own.
    if (other->byteLength == 0) {
        Clear();
        return kQelOk;
    }
    if (QelError e = Begin(other->encoding, IsWideEncoding(other->encoding)))
        return e;
    if (QelError e = Fill(other->text, other->byteLength))
        return e;
    // The same bytes in the same encoding have the same count, so one already worked out for the
    // source is not computed again; kQelUnknown is carried over just as well.
    charCount = other->charCount;
    return kQelOk;
}

QelError VString::SetSubstring(const VString* other, uint32_t index, uint32_t count) {
    if (other == this)
        return kQelOk;
    const bool wide = IsWideEncoding(other->encoding);
    // The sum is taken in 64 bits because it could wrap in 32: index 0xFFFFFFFF with count 2 would
    // give 1 and pass the test below.
    const uint64_t end = uint64_t(index) + count;
    const uint64_t units = wide ? other->byteLength / 2 : other->byteLength;
    if (other->GetLength() < end || units < end)
        return generalErrInvalidParameter;
    if (QelError e = Begin(other->encoding, wide))
        return e;
    const size_t unit = wide ? 2 : 1;
    return Fill(other->text + size_t(index) * unit, size_t(count) * unit);
}

// ---- Appending ----

// Appends text of this string's own encoding and width.
QelError VString::AppendRaw(const void* data, uint32_t length) {
    // Leaves at once, so an append of nothing neither allocates nor touches the count and the
    // cache.
    if (length == 0)
        return kQelOk;
    const size_t total = size_t(byteLength) + length;
    if (total > kMaxByteLength)
        return vstringErrMemoryError;
    char* block = NewBlock(total);
    if (!block)
        return vstringErrMemoryError;
    if (byteLength)
        memcpy(block, text, byteLength);
    memcpy(block + byteLength, data, length);
    // The old block goes only after both copies are made, so data may point into this string's own
    // text, and a failed allocation leaves the string unchanged.
    free(text);
    text = block;
    byteLength = uint32_t(total);
    // A multi-byte character may straddle the seam, so those texts are counted again.
    charCount = IsCountedLazily(encoding) ? kQelUnknown : CountChars();
    ResetUtf8Cache();
    return kQelOk;
}

QelError VString::Append(const VString* other) {
    // An empty string takes over the other's encoding along with its text, so nothing is
    // converted.
    if (byteLength == 0)
        return Assign(other);
    VString copy;
    const VString* source = other;
    if (other->encoding != encoding) {
        if (QelError e = copy.Assign(other))
            return e;
        if (QelError e = copy.ConvertTo(kVStringUtf16LE))
            return e;
        // Two different encodings meet in UTF-16LE, and this string stays in it afterwards. The
        // copy is converted first, so that a failure there leaves this string as it was; other
        // itself is never changed.
        if (QelError e = ConvertTo(kVStringUtf16LE))
            return e;
        source = &copy;
    } else if (other == this) {
        if (QelError e = copy.Assign(other))
            return e;
        source = &copy;
    }
    return AppendRaw(source->text, source->byteLength);
}

QelError VString::ReplaceRange(uint32_t start, const VString* other, uint32_t end) {
    if (!other) return vstringErrInvalidParam;
    // Working on a copy allows other to be this string itself and keeps other in its own encoding
    // when the text has to be converted.
    VString copy;
    if (QelError e = copy.Assign(other)) return e;
    uint32_t restore = 0; // the encoding to give the result back in; 0: none
    // An empty text has no encoding worth comparing: it fits any string.
    if (copy.byteLength != 0 && copy.encoding != encoding) {
        // Text in a different encoding is accepted only when this string is UTF-16LE already;
        // otherwise both must share one encoding and are taken through UTF-16LE and back.
        if (encoding != kVStringUtf16LE) return vstringErrWrongEncodingUsed;
        if (QelError e = copy.ConvertTo(kVStringUtf16LE)) return e;
    } else if (encoding != kVStringUtf16LE) {
        if (copy.byteLength != 0)
            if (QelError e = copy.ConvertTo(kVStringUtf16LE)) return e;
        // Noted before the conversion, because ConvertTo overwrites encoding. From here on start
        // and end count UTF-16 units, not bytes or characters of the original encoding.
        restore = encoding;
        if (QelError e = ConvertTo(kVStringUtf16LE)) return e;
    }
    const uint64_t length = byteLength;
    QelError e = kQelOk;
    // The units from start up to but not including end are replaced. start has to name an existing
    // unit, so an empty string is refused, while end may equal the length. Doubling in 64 bits
    // keeps large positions from wrapping.
    if (2ull * start >= length || length < 2ull * end)
        e = vstringErrSizeComputationErr;
    else if (start > end)
        e = vstringErrInvalidParam; // the tail would be copied from before the head's end
    char* block = nullptr;
    uint64_t newLength = 0;
    if (e == kQelOk) {
        // In bytes: what is kept on both sides plus the new text. Replacing units 2 to 4 of
        // "abcdef" with "XYZ" gives 12 - 8 + 4 + 6 = 14 bytes, the seven units of "abXYZef".
        newLength = length - 2ull * end + 2ull * start + copy.byteLength;
        if (newLength > 0xFFFFFFF0ull || !(block = static_cast<char*>(calloc(size_t(newLength) + 2, 1))))
            e = vstringErrMemoryError;
    }
    if (e == kQelOk) {
        // Head, new text and tail are put together in the new block while the old one is still
        // whole; Adopt then frees the old one, so it has to come last.
        memcpy(block, text, 2 * size_t(start));
        if (copy.byteLength) memcpy(block + 2 * size_t(start), copy.text, copy.byteLength);
        memcpy(block + 2 * size_t(start) + copy.byteLength, text + 2 * size_t(end), size_t(length) - 2 * size_t(end));
        Adopt(block, uint32_t(newLength));
        charCount = kQelUnknown;
    }
    // A failure gives the string back as it was, in its own encoding.
    if (restore)
        if (QelError back = ConvertTo(restore); e == kQelOk) e = back;
    // The first error wins: a failure to convert back is reported only if the replacement itself
    // succeeded.
    return e;
}

QelError VString::AppendBytes(const char* bytes, uint32_t encodingIn) {
    if (byteLength == 0)
        return SetBytes(bytes, kQelUnknown, encodingIn);
    if (!bytes)
        return kQelOk;
    // Without a valid encoding the bytes are read in defaultEncoding, not in the current one. A
    // string set as Windows-1252 and then converted to UTF-16LE still takes such bytes as
    // Windows-1252, and Append converts them.
    const uint32_t effective = IsValidEncoding(encodingIn) ? encodingIn : defaultEncoding;
    if (IsWideEncoding(effective))
        return vstringErrWrongEncodingUsed;
    if (effective != encoding) {
        VString other;
        if (QelError e = other.SetBytes(bytes, kQelUnknown, effective))
            return e;
        return Append(&other);
    }
    const size_t length = strlen(bytes);
    if (length > kMaxByteLength)
        return vstringErrMemoryError;
    return AppendRaw(bytes, uint32_t(length));
}

QelError VString::AppendWide(const WCHAR* chars, uint32_t encodingIn) {
    if (byteLength == 0)
        return SetWide(chars, kQelUnknown, encodingIn);
    if (!chars)
        return kQelOk;
    // The fallback is the same as in AppendBytes, so wide text given without an encoding is
    // refused when the default is a narrow one.
    const uint32_t effective = IsValidEncoding(encodingIn) ? encodingIn : defaultEncoding;
    if (IsNarrowEncoding(effective))
        return vstringErrWrongEncodingUsed;
    if (effective != encoding) {
        VString other;
        if (QelError e = other.SetWide(chars, kQelUnknown, effective))
            return e;
        return Append(&other);
    }
    const size_t bytes = size_t(WideStringLength(chars)) * 2;
    if (bytes > kMaxByteLength)
        return vstringErrMemoryError;
    return AppendRaw(chars, uint32_t(bytes));
}

QelError VString::AppendByteChar(char byte, uint32_t encodingIn) {
    // The second byte terminates the text for AppendBytes. A zero byte therefore makes an empty
    // text, and a string that has text is left unchanged.
    const char one[2] = {byte, 0};
    return AppendBytes(one, encodingIn);
}

QelError VString::AppendWideChar(WCHAR unit, uint32_t encodingIn) {
    const WCHAR one[2] = {unit, 0};
    return AppendWide(one, encodingIn);
}

// ---- Access ----

char* VString::GetNarrowText() {
    // An empty string may own no block at all, so the caller gets the address of a zero field in
    // the object instead of null. That pointer lives only as long as the object, and anything
    // written there would show up in later reads of the empty string.
    if (byteLength == 0)
        return reinterpret_cast<char*>(&emptyText);
    return IsWideEncoding(encoding) ? nullptr : text;
}

WCHAR* VString::GetWideText() {
    // Emptiness is tested before the encoding, so an empty narrow string also gives a valid empty
    // wide text; null comes back only for narrow text that has content.
    if (byteLength == 0)
        return reinterpret_cast<WCHAR*>(&emptyText);
    return IsWideEncoding(encoding) ? reinterpret_cast<WCHAR*>(text) : nullptr;
}

void VString::GetTextPointers(char** narrowOut, WCHAR** wideOut) {
    // Here the encoding decides even for an empty string: when both pointers are asked for, one is
    // set and the other is null, which tells the caller the width.
    const bool wide = IsWideEncoding(encoding);
    if (narrowOut)
        *narrowOut = wide ? nullptr : GetNarrowText();
    if (wideOut)
        *wideOut = wide ? GetWideText() : nullptr;
}

uint32_t VString::CountChars() const {
    if (byteLength == 0)
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    switch (encoding) {
    case kVStringUtf16LE:
    case kVStringUtf16BE:
        // Units are counted, so a character above U+FFFF counts as two.
        return byteLength / 2;
    case kVStringShiftJis:
    case kVStringGbk:
    case kVStringBig5: {
        uint32_t count = 0;
        // Steps from lead byte to lead byte. Shift-JIS 83 41 B1 counts 2: 83 takes the next byte
        // with it, B1 stands alone. A lead byte at the very end still counts as one, and off then
        // passes the end and stops the loop.
        for (size_t off = 0; off < byteLength; ++count)
            off += GetMultiByteCharSize(p[off], encoding);
        return count;
    }
    case kVStringUtf8:
        return CountUtf8(p, byteLength);
    default:
        return byteLength;
    }
}

uint32_t VString::GetLength() const {
    // The count is worked out once and kept. Although const, this writes to the object, as
    // GetUtf8ByteOffset does, so threads that share a string need a lock even for reading.
    if (charCount == kQelUnknown)
        charCount = CountChars();
    return charCount;
}

QelError VString::GetBytes(char* buffer, uint32_t size) const {
    // Room for the terminating zero is required: "abc" needs a size of 4. A buffer that is too
    // small is left untouched.
    if (uint64_t(size) < uint64_t(byteLength) + 1)
        return vstringErrBufferTooSmall;
    // Cleared before the encoding is checked, so a caller that ignores the error for wide text
    // still holds an empty string.
    memset(buffer, 0, size_t(byteLength) + 1);
    if (byteLength && IsWideEncoding(encoding))
        return vstringErrWrongEncodingUsed;
    if (byteLength)
        memcpy(buffer, text, byteLength);
    return kQelOk;
}

QelError VString::GetWideChars(WCHAR* buffer, uint32_t sizeInChars) const {
    // The size comes in units and the length in bytes, so both are compared in bytes, with two
    // more for the terminator.
    if (uint64_t(sizeInChars) * 2 < uint64_t(byteLength) + 2)
        return vstringErrBufferTooSmall;
    memset(buffer, 0, size_t(byteLength) + 2);
    if (byteLength && IsNarrowEncoding(encoding))
        return vstringErrWrongEncodingUsed;
    if (byteLength)
        memcpy(buffer, text, byteLength);
    return kQelOk;
}

QelError VString::CopyBytesInEncoding(char* buffer, uint32_t size, uint32_t encodingIn) const {
    // An invalid encoding means the text is wanted as it is stored. The conversion otherwise
    // happens in a copy, which leaves this string and its count alone.
    if (!IsValidEncoding(encodingIn) || encodingIn == encoding)
        return GetBytes(buffer, size);
    VString copy;
    if (QelError e = copy.Assign(this))
        return e;
    if (QelError e = copy.ConvertTo(encodingIn))
        return e;
    return copy.GetBytes(buffer, size);
}

uint32_t VString::GetCharAt(uint32_t index) const {
    // Beyond the end the answer is 0, whereas a character that cannot be read gives '_'. UTF-16
    // text yields single units, so a character above U+FFFF comes back as its two halves.
    if (index >= GetLength())
        return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    switch (encoding) {
    case kVStringUtf16LE:
        return ReadU16LE(p + size_t(index) * 2);
    case kVStringUtf16BE:
        return ReadU16BE(p + size_t(index) * 2);
    case kVStringCp1252:
    case kVStringCp1252Suits:
        return MapCp1252ByteToUnicode(p[index], encoding);
    case kVStringUtf8: {
        uint32_t offset = 0;
        if (GetUtf8ByteOffset(index, &offset) != kQelOk || offset >= byteLength)
            return kUnderscore;
        return DecodeUtf8At(p + offset, byteLength - offset);
    }
    default:
        return kUnderscore;
    }
}

QelError VString::SetCharAt(uint32_t index, uint32_t codePoint) {
    uint8_t* p = reinterpret_cast<uint8_t*>(text);
    switch (encoding) {
    case kVStringUtf16LE:
    case kVStringUtf16BE:
        if (index >= byteLength / 2)
            return generalErrIndexOutOfRange;
        if (encoding == kVStringUtf16LE)
            WriteU16LE(p + size_t(index) * 2, codePoint);
        else
            WriteU16BE(p + size_t(index) * 2, codePoint);
        return kQelOk;
    case kVStringCp1252:
    case kVStringCp1252Suits:
        if (index >= byteLength)
            return generalErrIndexOutOfRange;
        // A character the page lacks is stored as '_' and the call still succeeds.
        p[index] = MapUnicodeToCp1252Byte(codePoint, encoding);
        return kQelOk;
    case kVStringUtf8: {
        uint32_t offset = 0;
        // This leaves the cache at the start of the character to be replaced. Only bytes from
        // there on change, so the cached pair stays right even if the new character has another
        // size, and the count stays the same.
        if (QelError e = GetUtf8ByteOffset(index, &offset))
            return e;
        if (offset >= byteLength)
            return generalErrIndexOutOfRange;
        char bytes[4];
        // Clears all four bytes first, so that ReplaceBytesAt, which measures the character again,
        // never looks at an unset byte.
        EncodeUtf8Char(codePoint, bytes);
        return ReplaceBytesAt(bytes, offset);
    }
    default:
        return kQelOk;
    }
}

QelError VString::GetUtf8ByteOffset(uint32_t charIndex, uint32_t* byteOffsetOut) const {
    *byteOffsetOut = 0;
    uint32_t index = 0;
    size_t offset = 0;
    // The walk goes forward only. With the cache at character 100, asking for 101 steps over one
    // character; asking for 99 starts again from the beginning. Reading from front to back is
    // therefore cheap, and reading backwards is not.
    if (charIndex >= utf8CacheIndex) {
        // A cached place beyond the present text is dropped before it is used as a starting point.
        if (utf8CacheOffset > byteLength || (charCount != kQelUnknown && utf8CacheIndex > charCount))
            ResetUtf8Cache();
        index = utf8CacheIndex;
        offset = utf8CacheOffset;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (index < charIndex) {
        const uint32_t size = offset < byteLength ? Utf8CharSize(p + offset, byteLength - offset) : 0;
        if (size == 0) {
            ResetUtf8Cache();
            return vstringErrInvalidMBSequence;
        }
        offset += size;
        ++index;
    }
    // Stored only after a complete walk. An index equal to the number of characters also gets
    // here, with offset equal to byteLength, which is why GetCharAt and SetCharAt test the offset
    // themselves.
    utf8CacheIndex = charIndex;
    utf8CacheOffset = uint32_t(offset);
    *byteOffsetOut = uint32_t(offset);
    return kQelOk;
}

QelError VString::ReplaceBytesAt(const char* newCharBytes, uint32_t byteOffset) {
    if (!newCharBytes || byteOffset >= byteLength)
        return vstringErrInvalidMBSequence;
    const uint32_t newSize = Utf8CharSize(reinterpret_cast<const uint8_t*>(newCharBytes), 4);
    const uint32_t oldSize =
        Utf8CharSize(reinterpret_cast<const uint8_t*>(text) + byteOffset, byteLength - byteOffset);
    if (newSize == 0 || oldSize == 0)
        return vstringErrInvalidMBSequence;
    // A character of the same size is overwritten where it stands, without touching the block's
    // size.
    if (newSize != oldSize) {
        const size_t total = size_t(byteLength) - oldSize + newSize;
        if (total > kMaxByteLength)
            return vstringErrMemoryError;
        char* block = static_cast<char*>(realloc(text, total + 2));
        if (!block)
            return vstringErrMemoryError;
        text = block;
        memmove(text + byteOffset + newSize, text + byteOffset + oldSize, byteLength - byteOffset - oldSize);
        byteLength = uint32_t(total);
        text[total] = 0;
        text[total + 1] = 0;
    }
    memcpy(text + byteOffset, newCharBytes, newSize);
    return kQelOk;
}

// ---- Comparison and search ----

bool VString::IsEqual(const VString* other, bool caseSensitive) const {
    // Nothing is converted for the comparison: the same words in two encodings are unequal.
    if (encoding != other->encoding)
        return false;
    if (GetLength() != other->GetLength())
        return false;
    if (GetLength() == 0)
        return true;
    // Equal counts do not mean equal sizes: "é" and "e" are one character each in UTF-8 but two
    // bytes and one. Without this test the comparison below would run past the shorter text.
    if (byteLength != other->byteLength)
        return false;
    if (caseSensitive)
        return memcmp(text, other->text, byteLength) == 0;
    const uint8_t* a = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(other->text);
    if (IsWideEncoding(encoding)) {
        const bool le = encoding == kVStringUtf16LE;
        for (size_t i = 0; i + 1 < byteLength; i += 2) {
            const WCHAR ua = WCHAR(le ? ReadU16LE(a + i) : ReadU16BE(a + i));
            const WCHAR ub = WCHAR(le ? ReadU16LE(b + i) : ReadU16BE(b + i));
            if (TowLower(ua) != TowLower(ub))
                return false;
        }
        return true;
    }
    for (size_t i = 0; i < byteLength; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

uint32_t VString::GetCommonEncoding(const VString*) const {
    // The text being searched sets the encoding and the argument has no say. Find thus converts
    // only the pattern, and the index it reports fits the text as it is stored.
    return encoding;
}

QelError VString::Find(const VString* pattern, bool caseSensitive, uint32_t* indexOut) const {
    *indexOut = kQelUnknown;
    // Not finding the pattern is no error: the result is kQelOk with kQelUnknown as the index. An
    // index that is found counts units in wide text and bytes in narrow text.
    if (byteLength == 0 || pattern->byteLength == 0)
        return kQelOk;
    const uint32_t common = GetCommonEncoding(pattern);
    VString converted;
    const VString* p = pattern;
    if (pattern->encoding != common) {
        if (QelError e = converted.Assign(pattern))
            return e;
        if (QelError e = converted.ConvertTo(common))
            return e;
        p = &converted;
    }
    if (IsWideEncoding(common))
        FindWideIn(reinterpret_cast<const WCHAR*>(text), byteLength / 2,
                   reinterpret_cast<const WCHAR*>(p->text), p->byteLength / 2, caseSensitive, indexOut);
    else
        FindNarrowIn(text, byteLength, p->text, p->byteLength, caseSensitive, indexOut);
    return kQelOk;
}

void VString::FindNarrowSubstring(const char* text, const char* pattern, bool caseSensitive,
                                  uint32_t* indexOut) {
    FindNarrowIn(text, text ? strlen(text) : 0, pattern, pattern ? strlen(pattern) : 0, caseSensitive,
                 indexOut);
}

void VString::FindWideSubstring(const WCHAR* text, const WCHAR* pattern, bool caseSensitive,
                                uint32_t* indexOut) {
    FindWideIn(text, WideStringLength(text), pattern, WideStringLength(pattern), caseSensitive, indexOut);
}

int VString::CompareWideN(const WCHAR* a, const WCHAR* b, uint32_t n, bool caseSensitive) {
    return caseSensitive ? WcsNCmp(a, b, n) : WcsNICmp(a, b, n);
}

int VString::CompareBytesN(const char* a, const char* b, uint32_t n, bool caseSensitive) {
    if (caseSensitive)
        return strncmp(a, b, n);
    for (uint32_t i = 0; i < n; ++i) {
        // Going through uint8_t makes bytes from 0x80 up sort after ASCII, whether char is signed
        // or not.
        const int ca = AsciiLower(uint8_t(a[i])), cb = AsciiLower(uint8_t(b[i]));
        if (ca != cb)
            return ca - cb;
        // Both texts end here together, so nothing behind the terminator is compared even if n is
        // larger.
        if (ca == 0)
            break;
    }
    return 0;
}

// ---- Conversion ----

void VString::Adopt(char* block, uint32_t length) {
    // Takes ownership of block, which must not be the current text. Encoding and charCount are not
    // touched; the caller has to bring them into line.
    free(text);
    text = block;
    byteLength = length;
    ResetUtf8Cache();
}

QelError VString::ConvertTo(uint32_t target) {
    if (target == encoding)
        return kQelOk;
    if (byteLength) {
        // On failure the string keeps its old text and encoding, because ConvertEncoding replaces
        // the text only as its last step.
        if (QelError e = ConvertEncoding(target)) {
            ResetUtf8Cache();
            return e;
        }
    } else if (IsNarrowEncoding(encoding) && IsWideEncoding(target)) {
        // An empty string turning wide gets a block of just the terminator in place of whatever it
        // held.
        char* block = NewBlock(0);
        if (!block)
            return vstringErrMemoryError;
        Adopt(block, 0);
    }
    // Set only now, because ConvertEncoding reads the old value to tell what it converts from.
    // defaultEncoding is not changed by a conversion.
    encoding = target;
    // A conversion changes the count: a four-byte UTF-8 character becomes two
    // UTF-16 units, an undecodable byte may become several characters.
    charCount = IsCountedLazily(target) ? kQelUnknown : CountChars();
    ResetUtf8Cache();
    return kQelOk;
}

QelError VString::ConvertEncoding(uint32_t target) {
    // Mac Roman text is looked up under the Windows-1252 page because its bytes are rewritten to
    // that page first. Byte 0x8A becomes 0xE4 in the table and from there U+00E4.
    const bool fromMac = encoding == kVStringMacRoman && target != kVStringMacRoman;
    uint32_t sourcePage = 0, targetPage = 0;
    if (GetCodePage(fromMac ? kVStringCp1252 : encoding, &sourcePage) || GetCodePage(target, &targetPage))
        return vstringErrNoCodePageForEncoding;
    if (byteLength == 0)
        return kQelOk;
    // Mac Roman goes through Windows-1252 by our own table, never through the
    // platform's Mac code page, so that every program shows the same characters.
    // It is rewritten into a copy: the string changes only when all steps succeed.
    char* macCopy = nullptr;
    const char* source = text;
    if (fromMac) {
        macCopy = NewBlock(byteLength);
        if (!macCopy)
            return vstringErrMemoryError;
        for (size_t i = 0; i < byteLength; ++i)
            macCopy[i] = char(kMacRomanToCp1252[uint8_t(text[i])]);
        source = macCopy;
    }
    if (sourcePage == targetPage) {
        // From Mac Roman to Windows-1252 the rewritten copy is already the result, and Adopt takes
        // it over.
        if (macCopy) {
            Adopt(macCopy, byteLength);
            encoding = kVStringCp1252;
            charCount = byteLength;
        }
        return kQelOk;
    }
    const bool sourceWide = IsWideEncoding(encoding);
    const bool targetWide = IsWideEncoding(target);
    // Both sides are wide and their pages differ, so only the byte order is to be changed. This
    // cannot fail and is done in place.
    if (sourceWide && targetWide) {
        SwapUnits(text, byteLength);
        return kQelOk;
    }
    char* block = nullptr;
    uint32_t length = 0;
    if (!sourceWide) {
        char* wide = nullptr;
        uint32_t wideBytes = 0;
        QelError e = NarrowToWideBlock(source, byteLength, sourcePage, &wide, &wideBytes);
        // Not needed once the wide text exists, and freed before the error check so that both ways
        // out release it. The pointer is null unless the source was Mac Roman, which free accepts.
        free(macCopy);
        if (e)
            return e;
        if (targetWide) {
            if (targetPage == 1201)
                SwapUnits(wide, wideBytes);
            Adopt(wide, wideBytes);
            return kQelOk;
        }
        // Two narrow encodings have no direct route: the text passes through UTF-16LE, and this
        // intermediate block is freed whether or not the second half succeeds.
        e = WideToNarrowBlock(reinterpret_cast<WCHAR*>(wide), wideBytes / 2, targetPage, &block, &length);
        free(wide);
        if (e)
            return e;
    } else {
        char* little = nullptr;
        // Big-endian text is swapped in a copy, not in place, so the string is still intact if the
        // conversion below fails.
        if (sourcePage == 1201) {
            little = NewBlock(byteLength);
            if (!little)
                return vstringErrMemoryError;
            memcpy(little, text, byteLength);
            SwapUnits(little, byteLength);
        }
        QelError e = WideToNarrowBlock(reinterpret_cast<WCHAR*>(little ? little : text), byteLength / 2,
                                       targetPage, &block, &length);
        free(little);
        if (e)
            return e;
    }
    Adopt(block, length);
    return kQelOk;
}

QelError VString::MultiByteToWide(uint32_t codePage) {
    char* block = nullptr;
    uint32_t length = 0;
    // Only the bytes and their length are replaced. Encoding and charCount keep their old values,
    // so the caller has to set both before the string is read again.
    if (QelError e = NarrowToWideBlock(text ? text : "", byteLength, codePage, &block, &length))
        return e;
    Adopt(block, length);
    return kQelOk;
}

QelError VString::WideToMultiByte(uint32_t codePage) {
    char* block = nullptr;
    uint32_t length = 0;
    const WCHAR* units = reinterpret_cast<const WCHAR*>(text ? text : reinterpret_cast<char*>(&emptyText));
    if (QelError e = WideToNarrowBlock(units, byteLength / 2, codePage, &block, &length))
        return e;
    Adopt(block, length);
    return kQelOk;
}

QelError VString::ChangeCase(bool upper) {
    // The string stays in UTF-16LE afterwards, whatever it was before. Each unit is replaced by
    // one unit, so neither the length nor the count changes.
    if (QelError e = ConvertTo(kVStringUtf16LE))
        return e;
    // Every unit, not just as many as there were characters before the conversion.
    uint8_t* p = reinterpret_cast<uint8_t*>(text);
    for (size_t i = 0; i + 1 < byteLength; i += 2) {
        const WCHAR unit = WCHAR(ReadU16LE(p + i));
        WriteU16LE(p + i, upper ? TowUpper(unit) : TowLower(unit));
    }
    return kQelOk;
}

QelError VString::ConvertMacRomanToCp1252() {
    if (IsWideEncoding(encoding))
        return vstringErrWrongEncodingUsed;
    // The bytes are taken as Mac Roman whatever narrow encoding is set, so this must run once
    // only: 0x8A becomes 0xE4, and a second pass would turn that into 0x89.
    for (size_t i = 0; i < byteLength; ++i)
        text[i] = char(kMacRomanToCp1252[uint8_t(text[i])]);
    encoding = kVStringCp1252;
    charCount = byteLength;
    ResetUtf8Cache();
    return kQelOk;
}

// ---- Character routines ----

uint32_t VString::GetMultiByteCharSize(uint8_t leadByte, uint32_t encodingIn) {
    switch (encodingIn) {
    case kVStringCp1252:
        return 1;
    case kVStringShiftJis:
        // Half-width katakana are single bytes above 0x80.
        return leadByte >= 0x80 && !(leadByte >= 0xA1 && leadByte <= 0xDF) ? 2 : 1;
    case kVStringGbk:
        return leadByte >= 0x80 ? 2 : 1;
    case kVStringBig5:
        return leadByte > 0x80 ? 2 : 1;
    default:
        // 0 means the encoding is not measured by this method; UTF-8 has GetUtf8SequenceLength. A
        // loop that adds the result to an offset, as CountChars does, must not be given such an
        // encoding, or it would never advance.
        return 0;
    }
}

uint32_t VString::GetUtf8SequenceLength(const char* bytes) {
    const uint8_t lead = uint8_t(bytes[0]);
    uint32_t n = 0;
    // Counts the leading one bits: 0x41 has none and is a single byte, 0xE2 has three and
    // announces three bytes. A single one bit, as in 0x82, marks a continuation byte, and seven or
    // more occur in no lead byte; both give 0.
    while (n < 7 && (lead & (0x80u >> n)))
        ++n;
    if (n == 0)
        return 1;
    if (n == 1 || n == 7)
        return 0;
    return n;
}

uint32_t VString::DecodeUtf8Char(const char* bytes) {
    // No length is known here, so the text must be terminated: the zero byte is what stops a
    // cut-off character from being read past its end.
    return DecodeUtf8At(reinterpret_cast<const uint8_t*>(bytes), SIZE_MAX);
}

uint32_t VString::EncodeUtf8Char(uint32_t codePoint, char* out) {
    // out must have room for four bytes however short the character is; the unused ones stay zero.
    memset(out, 0, 4);
    if (codePoint > 0x10FFFF) { // beyond Unicode
        out[0] = char(kUnderscore);
        return 1;
    }
    return uint32_t(WinceEncodeUtf8(codePoint, out));
}

uint32_t VString::CountUtf8Chars(const char* text, uint32_t encodingIn) {
    if (encodingIn != kVStringUtf8 || !text)
        return 0;
    // With no real length given, only a zero byte or one that starts no character ends the count.
    return CountUtf8(reinterpret_cast<const uint8_t*>(text), SIZE_MAX);
}

uint32_t VString::WideStringLength(const WCHAR* chars) {
    if (!chars)
        return 0;
    uint32_t n = 0;
    while (chars[n])
        ++n;
    return n;
}

uint32_t VString::MapCp1252ByteToUnicode(uint8_t byte, uint32_t encodingIn) {
    if (byte < 0x80 || byte >= 0xA0)
        return byte;
    // This variant puts two card suits in place of the page's own meaning: 0x8D, otherwise
    // undefined, is U+2662, and 0x8E, otherwise U+017D, is U+2663.
    if (encodingIn == kVStringCp1252Suits) {
        if (byte == 0x8D)
            return 0x2662;
        if (byte == 0x8E)
            return 0x2663;
    }
    const uint16_t u = kCp1252High[byte - 0x80];
    return u ? u : kUnderscore;
}

uint8_t VString::MapUnicodeToCp1252Byte(uint32_t codePoint, uint32_t encodingIn) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return uint8_t(codePoint);
    const bool suits = encodingIn == kVStringCp1252Suits;
    // Two diamond shapes share one byte, so U+25C7 comes back as U+2662 when the byte is read
    // again.
    if (suits && (codePoint == 0x2662 || codePoint == 0x25C7))
        return 0x8D;
    if (suits && codePoint == 0x2663)
        return 0x8E;
    // Its byte 0x8E is taken by the club in this variant. Without this test the table search below
    // would return 0x8E, and the letter would be read back as a club.
    if (suits && codePoint == 0x017D)
        return uint8_t(kUnderscore);
    for (uint32_t i = 0; i < 32; ++i)
        if (kCp1252High[i] && kCp1252High[i] == codePoint)
            return uint8_t(0x80 + i);
    return uint8_t(kUnderscore);
}

QelError VString::GetCodePage(uint32_t encodingIn, uint32_t* codePageOut) {
    // Indexed by encoding number minus one. Encodings 8, 9, 10 and 12 have no page, so text held
    // in them cannot be converted; for these the output is left unwritten.
    static const uint32_t kPages[12] = {1200, 1201, 1252, 10000, 932, 936, 950, 0, 0, 0, 65001, 0};
    const uint32_t page = IsValidEncoding(encodingIn) ? kPages[encodingIn - 1] : 0;
    if (!page)
        return vstringErrNoCodePageForEncoding;
    *codePageOut = page;
    return kQelOk;
}
