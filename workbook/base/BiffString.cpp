// BIFF8 strings in a buffer.
#include "workbook/base/BiffString.h"

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"

namespace {

// Reads and writes BIFF8 strings: a one- or two-byte count, an option byte, optional run count and
// extension size, then the characters, runs and extension data. Reading goes from the option byte
// outward: the flags parser is wrapped by the header parser, and ParseHeader adds the check that
// the whole string fits before its size is reported or its text copied. Writing picks one or two
// bytes per character and emits neither runs nor extension.
struct StringLayout {
    uint32_t count;
    uint8_t options;
    uint32_t headerSize; // count, option byte, run count and extension size
    uint64_t totalSize;
};

// Reads the header; false when it, or the string it announces, does not fit.
bool ParseHeader(const uint8_t* b, uint32_t available, bool shortForm, StringLayout* out) {
    BiffStringHeader h;
    if (!BiffParseStringHeader(b, available, shortForm, &h)) return false;
    out->count = h.count;
    out->options = h.flags;
    out->headerSize = h.headerLength;
    uint64_t characters = uint64_t(h.count) * ((h.flags & kBiffStringWide) ? 2 : 1);
    // Summed in 64 bits so that a huge extension size cannot wrap and pass the check below. Three
    // wide characters with two runs and a two-byte count give 5 + 6 + 8 = 19.
    out->totalSize = h.headerLength + characters + h.runBytes + uint64_t(h.extSize);
    return out->totalSize <= available;
}

} // namespace

// Starts at the option byte and leaves count unset. On false, out may be partly filled.
bool BiffParseStringFlags(const uint8_t* b, uint32_t available, BiffStringHeader* out) {
    if (!b || available < 1) return false;
    uint32_t at = 0;
    out->flags = b[at++];
    out->runBytes = 0;
    out->extSize = 0;
    if (out->flags & kBiffStringRich) {
        if (available - at < 2) return false;
        out->runBytes = 4 * ReadU16LE(b + at);
        at += 2;
    }
    if (out->flags & kBiffStringExtension) {
        if (available - at < 4) return false;
        out->extSize = ReadU32LE(b + at);
        at += 4;
    }
    out->headerLength = at;
    return true;
}

bool BiffParseStringHeader(const uint8_t* b, uint32_t available, bool shortForm, BiffStringHeader* out) {
    uint32_t at = shortForm ? 1 : 2;
    if (!b || available < at + 1) return false;
    uint32_t count = shortForm ? b[0] : ReadU16LE(b);
    if (!BiffParseStringFlags(b + at, available - at, out)) return false;
    out->count = count;
    // The flags parser measured from the option byte; adding the count's width makes the length
    // run from the string's start.
    out->headerLength += at;
    return true;
}

// text needs room for count + 1 units, because a terminator follows the characters.
bool BiffStringToWide(const uint8_t* bytes, uint32_t available, uint32_t count, bool wide, WCHAR* text) {
    if (uint64_t(count) * (wide ? 2 : 1) > available) return false;
    for (uint32_t i = 0; i < count; ++i) text[i] = wide ? WCHAR(ReadU16LE(bytes + 2 * i)) : WCHAR(bytes[i]);
    text[count] = 0;
    return true;
}

uint32_t BiffPutString(uint8_t* buffer, bool shortForm, const WCHAR* text, uint32_t count) {
    // The capacity is the worst case for count, not the buffer's real size, so the caller must
    // guarantee that room.
    return XlsWriteShortString(buffer, 3 + 2 * count, shortForm ? 1 : 2, text, count);
}

uint32_t BiffStringSize(const uint8_t* buffer, uint32_t available, bool shortForm) {
    StringLayout layout;
    // A valid string takes at least two bytes, so 0 can only mean failure.
    return ParseHeader(buffer, available, shortForm, &layout) ? uint32_t(layout.totalSize) : 0;
}

// An empty string succeeds with *out null, so callers must accept null as empty text. Otherwise
// the caller receives an EngineAlloc block.
QelError BiffStringToText(const uint8_t* buffer, uint32_t available, bool shortForm, WCHAR** out) {
    if (!out) return generalErrInvalidParameter;
    *out = nullptr;
    StringLayout layout;
    if (!ParseHeader(buffer, available, shortForm, &layout)) return generalErrUnknownError;
    if (layout.count == 0) return kQelOk;
    auto* text = static_cast<WCHAR*>(EngineAlloc((size_t(layout.count) + 1) * sizeof(WCHAR)));
    if (!text) return generalErrMemoryError;
    (void)BiffStringToWide(buffer + layout.headerSize, available - layout.headerSize, layout.count,
                           layout.options & kBiffStringWide, text);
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

uint32_t XlsWriteShortString(uint8_t* destination, uint32_t capacity, uint32_t countWidth, const WCHAR* text,
                             uint32_t count) {
    if (!destination || (countWidth != 1 && countWidth != 2)) return 0;
    if (!text) count = 0;
    uint32_t limit = countWidth == 1 ? 0xFF : 0xFFFF;
    // Clipping comes before the width choice, so a dropped character cannot force wide storage.
    if (count > limit) count = limit;
    bool wide = false;
    for (uint32_t i = 0; i < count; ++i) wide = wide || text[i] > 0xFF;
    uint64_t size = countWidth + 1 + uint64_t(count) * (wide ? 2 : 1);
    // Checked before the first write, so a failure leaves the destination untouched.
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
