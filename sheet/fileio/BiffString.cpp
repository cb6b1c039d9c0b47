// BIFF8 strings in a buffer.
#include "sheet/fileio/BiffString.h"

#include "foundation/base/ByteOrder.h"
#include "sheet/engine/MemPool.h"

namespace {

// What ParseHeader finds out about one string. headerSize is also the offset of the first
// character; the formatting runs and the extension follow the characters. totalSize has 64 bits
// because the extension size alone can fill 32.
struct StringLayout {
    uint32_t count;
    uint8_t options;
    uint32_t headerSize; // count, option byte, run count and extension size
    uint64_t totalSize;
};

// Reads the header; false when it does not fit.
bool ParseHeader(const uint8_t* b, uint32_t available, bool shortForm, StringLayout* out) {
    if (!b) return false;
    // at moves over the header fields. The count takes one byte in the short form and two in the
    // long one, and the option byte follows it.
    uint32_t at = shortForm ? 1 : 2;
    if (available < at + 1) return false;
    out->count = shortForm ? b[0] : ReadU16LE(b);
    out->options = b[at++];
    uint64_t runs = 0, extension = 0;
    if (out->options & kBiffStringRich) {
        // The subtraction cannot wrap: the checks so far have shown that at is no greater than
        // available.
        if (available - at < 2) return false;
        runs = ReadU16LE(b + at);
        at += 2;
    }
    if (out->options & kBiffStringExtension) {
        if (available - at < 4) return false;
        extension = ReadU32LE(b + at);
        at += 4;
    }
    out->headerSize = at;
    uint64_t characters = uint64_t(out->count) * ((out->options & kBiffStringWide) ? 2 : 1);
    // A run takes four bytes. A long-form wide string of 3 characters with 2 runs has a header of
    // 2 + 1 + 2 = 5 bytes, then 6 of characters and 8 of runs: 19 in all.
    out->totalSize = at + characters + runs * 4 + extension;
    return out->totalSize <= available;
}

} // namespace

// 0 means the string does not fit. It cannot be mistaken for a size, as even an empty string takes
// its count and option byte. The cast loses nothing, because an accepted total is at most
// available.
uint32_t BiffStringSize(const uint8_t* buffer, uint32_t available, bool shortForm) {
    StringLayout layout;
    return ParseHeader(buffer, available, shortForm, &layout) ? uint32_t(layout.totalSize) : 0;
}

// An empty string succeeds with *out left null, so callers must tell it from a failure by the
// return value. Otherwise *out receives a new zero-terminated text from EngineAlloc; runs and
// extension are dropped.
QelError BiffStringToText(const uint8_t* buffer, uint32_t available, bool shortForm, WCHAR** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    StringLayout layout;
    if (!ParseHeader(buffer, available, shortForm, &layout)) return generalErrUnknownError;
    if (layout.count == 0) return kQelOk;
    auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(layout.count) + 1) * sizeof(WCHAR)));
    if (!text) return generalErrMemoryError;
    const uint8_t* chars = buffer + layout.headerSize;
    bool wide = layout.options & kBiffStringWide;
    // Narrow characters hold only the low byte of each unit, so 0xE9 becomes U+00E9 without any
    // code page.
    for (uint32_t i = 0; i < layout.count; ++i)
        text[i] = wide ? WCHAR(ReadU16LE(chars + 2 * i)) : WCHAR(chars[i]);
    text[layout.count] = 0;
    *out = text;
    return kQelOk;
}

QelError XlsReadShortString(const uint8_t* bytes, uint32_t available, uint32_t countWidth, WCHAR** out) {
    if (countWidth != 1 && countWidth != 2) {
        if (out) *out = nullptr;
        return generalErrInvalidParameter;
    }
    return BiffStringToText(bytes, available, countWidth == 1, out);
}

uint32_t XlsShortStringSize(const uint8_t* bytes, uint32_t available, uint32_t countWidth) {
    if (countWidth != 1 && countWidth != 2) return 0;
    return BiffStringSize(bytes, available, countWidth == 1);
}

// Returns the bytes written, or 0 with the destination untouched, since the size is checked before
// the first write. "AB" with a one-byte count gives 02 00 41 42.
uint32_t XlsWriteShortString(uint8_t* destination, uint32_t capacity, uint32_t countWidth, const WCHAR* text,
                             uint32_t count) {
    if (!destination || (countWidth != 1 && countWidth != 2)) return 0;
    if (!text) count = 0;
    uint32_t limit = countWidth == 1 ? 0xFF : 0xFFFF;
    // Longer text is cut to what the count field can hold: 255 or 65535 UTF-16 units.
    if (count > limit) count = limit;
    bool wide = false;
    // One unit above 0xFF makes the whole string wide, as the option byte applies to all
    // characters.
    for (uint32_t i = 0; i < count; ++i) wide = wide || text[i] > 0xFF;
    uint64_t size = countWidth + 1 + uint64_t(count) * (wide ? 2 : 1);
    if (size > capacity) return 0;
    uint32_t at = 0;
    destination[at++] = uint8_t(count);
    if (countWidth == 2) destination[at++] = uint8_t(count >> 8);
    destination[at++] = wide ? kBiffStringWide : 0;
    for (uint32_t i = 0; i < count; ++i) {
        destination[at++] = uint8_t(text[i]);
        if (wide) destination[at++] = uint8_t(text[i] >> 8);
    }
    return at;
}
