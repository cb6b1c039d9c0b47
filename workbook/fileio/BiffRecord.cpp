// BIFF8 record access: headers, records, rewrites, ROW lookup, continued strings and their split
// writer, chart text records, substream lengths and the pointer stack.
#include "workbook/fileio/BiffRecord.h"

#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"

BiffStream* BiffGetPagedLayer(BiffStream* stream) { return BiffStreamQueryLayer(stream, kBiffLayerPagedStore); }

BiffStream* BiffGetCryptLayer(BiffStream* stream) { return BiffStreamQueryLayer(stream, kBiffLayerDecrypt); }

bool BiffStreamIsEnciphered(BiffStream* stream) {
    const BiffStream* crypt = BiffGetCryptLayer(stream);
    return crypt && static_cast<const XlsCryptLayer*>(crypt->user)->active;
}

// Without a decrypting layer every byte is raw already.
void BiffSetRawRead(BiffStream* stream, uint32_t on) {
    if (BiffStream* layer = BiffGetCryptLayer(stream)) XlsCryptSetRawRead(static_cast<XlsCryptLayer*>(layer->user), on);
}

void BiffSetRawWrite(BiffStream* stream, uint32_t on) {
    if (BiffStream* layer = BiffGetCryptLayer(stream)) XlsCryptSetRawWrite(static_cast<XlsCryptLayer*>(layer->user), on);
}

bool BiffRecordIsClear(uint16_t type) {
    switch (type) {
    case kBiffRecBof: case kBiffRecFilePass: case 0x00E1: case 0x0194: case 0x0195: case 0x0196: case 0x0138:
        return true;
    default:
        return false;
    }
}

ExtentStream* BiffGetExtentStream(BiffStream* stream) {
    BiffStream* layer = BiffStreamQueryLayer(stream, kBiffLayerExtent);
    return layer ? static_cast<ExtentStream*>(layer->user) : nullptr;
}

QelError BiffReadRecordHeader(BiffStream* stream, uint32_t position, uint16_t* type, uint16_t* length) {
    BiffSetRawRead(stream, 1);
    uint16_t t = 0, l = 0;
    QelError e = StreamReadU16Pair(stream, position, &t, &l);
    BiffSetRawRead(stream, 0);
    if (e != kQelOk) return e;
    if (type) *type = t;
    if (length) *length = l;
    return kQelOk;
}

QelError BiffReadRecord(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t n) {
    uint16_t type = 0, length = 0;
    QelError e = BiffReadRecordHeader(stream, position, &type, &length);
    if (e != kQelOk) return e;
    return BiffReadRecordBody(stream, position, type, length, buffer, n);
}

QelError BiffReadRecordBody(BiffStream* stream, uint32_t position, uint16_t type, uint16_t length,
                            uint8_t* buffer, uint32_t n) {
    QelError e = kQelOk;
    // Record buffers hold the largest body BIFF8 allows; a longer one is damage, never data.
    if (length > kBiffMaxBody) return generalErrUnknownError;
    if (n == kBiffWholeBody) n = length;
    if (n > kBiffMaxBody) n = kBiffMaxBody;
    if (n) {
        const bool clear = BiffRecordIsClear(type);
        if (clear) BiffSetRawRead(stream, 1);
        e = StreamReadExact(stream, position + 4, buffer + 4, n);
        if (clear) BiffSetRawRead(stream, 0);
        if (e != kQelOk) return e;
    }
    WriteU16LE(buffer, type);
    WriteU16LE(buffer + 2, length);
    return kQelOk;
}

// ---- Record window --------------------------------------------------------------------------

namespace {

uint32_t WindowFaceRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    auto* w = static_cast<BiffRecordWindow*>(user);
    if (position <= UINT32_MAX && count) {
        if (const uint8_t* bytes = BiffRecordWindowPeek(w, uint32_t(position), count)) {
            memcpy(buffer, bytes, count);
            if (error)
                *error = kQelOk;
            return count;
        }
    }
    return w->lower->read(w->lower->user, buffer, count, position, error);
}

uint64_t WindowFaceGetSize(void* user) {
    auto* w = static_cast<BiffRecordWindow*>(user);
    return w->lower->getSize(w->lower->user);
}

BiffStream* WindowFaceControl(BiffStream* self, uint32_t kind) {
    return BiffStreamQueryLayer(static_cast<BiffRecordWindow*>(self->user)->lower, kind);
}

bool WindowCryptActive(const BiffRecordWindow* w) {
    return w->crypt && static_cast<const XlsCryptLayer*>(w->crypt->user)->active;
}

} // namespace

void BiffRecordWindowOpen(BiffRecordWindow* w, BiffStream* stream, const EngineAllocator* allocator,
                          uint32_t capacity) {
    memset(w, 0, sizeof(*w));
    w->face = BiffStream{WindowFaceRead, nullptr, WindowFaceGetSize, nullptr, WindowFaceControl, w};
    w->lower = stream;
    if (allocator)
        w->allocator = *allocator;
    w->extent = BiffGetExtentStream(stream);
    w->crypt = BiffGetCryptLayer(stream);
    if (capacity < kBiffRecordBufferSize)
        capacity = kBiffRecordBufferSize;
    if (w->extent)
        w->extentStamp = &w->extent->stamp;
    // Bytes read before a key is in force would not be deciphered; an enciphered stack reads on
    // record by record, its headers raw.
    if (!w->extent || WindowCryptActive(w) || !w->allocator.alloc)
        return;
    w->bytes = static_cast<uint8_t*>(w->allocator.alloc(w->allocator.user, capacity));
    if (w->bytes)
        w->capacity = capacity;
}

void BiffRecordWindowClose(BiffRecordWindow* w) {
    if (w->bytes && w->allocator.free)
        w->allocator.free(w->allocator.user, w->bytes);
    w->bytes = nullptr;
    w->capacity = w->filled = 0;
}

const uint8_t* BiffRecordWindowFill(BiffRecordWindow* w, uint32_t position, uint32_t count) {
    if (!w->bytes || count > w->capacity)
        return nullptr;
    if (w->extent->stamp != w->stamp)
        w->filled = 0;
    const uint64_t end = uint64_t(position) + count;
    if (position >= w->start && end <= uint64_t(w->start) + w->filled)
        return w->bytes + (position - w->start);
    if (WindowCryptActive(w))
        return nullptr;
    const uint64_t size = w->lower->getSize(w->lower->user);
    if (end > size)
        return nullptr;
    uint64_t want = size - position;
    if (want > w->capacity)
        want = w->capacity;
    QelError e = kQelOk;
    w->filled = 0;
    w->stamp = w->extent->stamp;
    // What arrives before a failure is sound; the stream answers for the rest when it is asked.
    const uint32_t got = w->lower->read(w->lower->user, w->bytes, uint32_t(want), position, &e);
    w->start = position;
    w->filled = got <= want ? got : 0;
    return count <= w->filled ? w->bytes : nullptr;
}

QelError BiffWriteRecord(BiffStream* stream, uint32_t position, const uint8_t* buffer) {
    uint32_t length = ReadU16LE(buffer + 2);
    if (length > kBiffMaxBody) return generalErrUnknownError;
    // The header, and the whole of the records the format keeps in clear, are never enciphered.
    const bool clear = BiffRecordIsClear(ReadU16LE(buffer));
    BiffSetRawWrite(stream, 1);
    QelError e = StreamWriteExact(stream, position, buffer, clear ? 4 + length : 4);
    BiffSetRawWrite(stream, 0);
    if (e == kQelOk && length && !clear) e = StreamWriteExact(stream, position + 4, buffer + 4, length);
    return e;
}

QelError BiffRewriteRecord(BiffStream* stream, uint32_t position, const uint8_t* buffer, uint32_t oldLength,
                           uint32_t* runningSize) {
    uint32_t length = ReadU16LE(buffer + 2);
    if (length == oldLength) return BiffWriteRecord(stream, position, buffer);
    ExtentStream* extent = BiffGetExtentStream(stream);
    if (!extent) return generalErrNotImplemented;
    QelError e = ExtentStreamDelete(extent, position, oldLength + 4);
    if (e != kQelOk) return e;
    if (ExtentStreamInsert(extent, buffer, length + 4, position, &e) != length + 4) return e;
    if (runningSize) *runningSize += length - oldLength;
    return kQelOk;
}

QelError XlsReadBlockRows(BiffStream* stream, uint32_t dbcell, uint8_t* rows, uint32_t* count, uint32_t* start) {
    // Headers are read raw: an encrypted stream keeps them in clear.
    uint16_t type = 0, length = 0;
    uint32_t back = 0;
    QelError e = BiffReadRecordHeader(stream, dbcell, &type, &length);
    if (e == kQelOk) e = StreamReadU32(stream, dbcell + 4, &back);
    if (e != kQelOk) return e == vfileErrEOF ? generalErrUnknownError : e;
    if (type != kBiffRecDbCell || length < 4 || (length - 4) / 2 > kXlsMaxDbCellEntries || back > dbcell)
        return generalErrUnknownError;
    const uint32_t entries = (length - 4) / 2;
    // The block's ROW records come first, read in one piece (their headers again raw when the
    // stream is enciphered).
    uint32_t want = back / 20 < entries ? back / 20 : entries;
    if (want && (e = StreamReadExact(stream, dbcell - back, rows, 20 * want)) != kQelOk) return e;
    if (want && BiffStreamIsEnciphered(stream)) {
        for (uint32_t i = 0; i < want; ++i) {
            uint16_t t = 0, l = 0;
            if ((e = BiffReadRecordHeader(stream, dbcell - back + 20 * i, &t, &l)) != kQelOk) return e;
            WriteU16LE(rows + 20 * i, t);
            WriteU16LE(rows + 20 * i + 2, l);
        }
    }
    uint32_t n = 0;
    for (; n < want; ++n) {
        const uint8_t* r = rows + 20 * n;
        if (ReadU16LE(r) != kBiffRecRow) break;
        if (ReadU16LE(r + 2) != 16) return generalErrUnknownError;
    }
    *count = n;
    *start = dbcell - back;
    return kQelOk;
}

QelError XlsReadRowInfo(BiffStream* stream, uint32_t indexPosition, uint16_t row, XlsRowInfo* out,
                        uint8_t* notFound) {
    auto missing = [&]() {
        *out = XlsRowInfo{row, 0, 0, 0x8000, 0x0100, 0};
        if (notFound) *notFound = 1;
        return kQelOk;
    };
    uint16_t indexType = 0, indexLength = 0;
    QelError e = BiffReadRecordHeader(stream, indexPosition, &indexType, &indexLength);
    if (e != kQelOk) return e;
    if (indexType != kBiffRecIndex || indexLength < 16) return missing();
    uint32_t first = 0, last = 0;
    if ((e = StreamReadU32(stream, indexPosition + 8, &first)) != kQelOk) return e;
    if ((e = StreamReadU32(stream, indexPosition + 12, &last)) != kQelOk) return e;
    if (row < first || row >= last) return missing();
    const uint32_t block = (row - first) / 32;
    // Only the DBCELL positions the INDEX body holds are read.
    if (16 + 4 * uint64_t(block) + 4 > indexLength) return missing();
    uint32_t dbcell = 0;
    if ((e = StreamReadU32(stream, indexPosition + 20 + 4 * block, &dbcell)) != kQelOk) return e;
    uint8_t rows[20 * kXlsMaxDbCellEntries];
    uint32_t count = 0, start = 0;
    if ((e = XlsReadBlockRows(stream, dbcell, rows, &count, &start)) != kQelOk) return e;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = rows + 20 * i;
        uint16_t number = uint16_t(ReadU16LE(r + 4));
        if (number > row) break;
        if (number == row) {
            *out = XlsRowInfo{row,
                              uint16_t(ReadU16LE(r + 6)),
                              uint16_t(ReadU16LE(r + 8)),
                              uint16_t(ReadU16LE(r + 10)),
                              uint16_t(ReadU16LE(r + 16)),
                              uint16_t(ReadU16LE(r + 18))};
            if (notFound) *notFound = 0;
            return kQelOk;
        }
    }
    return missing();
}

QelError BiffReadStringChars(BiffStream* stream, uint32_t position, uint32_t count, WCHAR* text,
                             uint32_t* totalSize) {
    uint8_t header[7];
    QelError e = StreamReadExact(stream, position, header, 1);
    if (e != kQelOk) return e;
    uint32_t need = 1 + ((header[0] & kBiffStringRich) ? 2 : 0) + ((header[0] & kBiffStringExtension) ? 4 : 0);
    if (need > 1 && (e = StreamReadExact(stream, position + 1, header + 1, need - 1)) != kQelOk) return e;
    BiffStringHeader h;
    if (!BiffParseStringFlags(header, need, &h)) return generalErrUnknownError;
    const bool wide = h.flags & kBiffStringWide;
    uint32_t at = position + h.headerLength;
    for (uint32_t i = 0; i < count; ++i) {
        if (wide) {
            uint16_t unit = 0;
            if ((e = StreamReadU16(stream, at, &unit)) != kQelOk) return e;
            text[i] = unit;
            at += 2;
        } else {
            uint8_t byte = 0;
            if ((e = StreamReadExact(stream, at, &byte, 1)) != kQelOk) return e;
            text[i] = byte;
            at += 1;
        }
    }
    text[count] = 0;
    if (totalSize) *totalSize = h.headerLength + count * (wide ? 2 : 1) + h.runBytes + h.extSize;
    return kQelOk;
}

// ---- Strings across CONTINUE records --------------------------------------------------------

namespace {

void* HostAlloc(const EngineHost* host, size_t size) {
    return host && host->allocator.alloc ? host->allocator.alloc(host->allocator.user, size) : nullptr;
}

void HostFree(const EngineHost* host, void* block) {
    if (block && host && host->allocator.free) host->allocator.free(host->allocator.user, block);
}

// Moves the cursor into the next record, which must be a CONTINUE.
QelError NextContinue(BiffStream* stream, BiffStringCursor* c) {
    uint16_t type = 0, length = 0;
    QelError e = BiffReadRecordHeader(stream, c->position, &type, &length);
    if (e != kQelOk) return e;
    if (type != kBiffRecContinue) return generalErrUnknownError;
    c->recordPosition = c->position;
    c->position += 4;
    c->left = length;
    return kQelOk;
}

// Reads or passes over n bytes of the current record.
QelError TakeBytes(BiffStream* stream, BiffStringCursor* c, uint8_t* into, uint32_t n) {
    if (into && n) {
        QelError e = StreamReadExact(stream, c->position, into, n);
        if (e != kQelOk) return e;
    }
    c->position += n;
    c->left -= n;
    return kQelOk;
}

} // namespace

void BiffStringPartsFree(const EngineHost* host, BiffStringParts* parts) {
    if (!parts) return;
    EngineFree(parts->text);
    HostFree(host, parts->runs);
    HostFree(host, parts->ext);
    memset(parts, 0, sizeof(*parts));
}

namespace {

// A string that lies whole in the rest of its record, in a record window's bytes: parsed where it
// lies. False (nothing changed) for anything else, which the general reader then takes.
bool ReadStringInWindow(const EngineHost* host, BiffStream* stream, BiffStringCursor* c, BiffStringParts* parts,
                        uint32_t options, QelError* error) {
    if (stream->read != WindowFaceRead || c->left == 0) return false;
    const uint8_t* bytes = BiffRecordWindowPeek(static_cast<BiffRecordWindow*>(stream->user), c->position, c->left);
    BiffStringHeader h;
    if (!bytes || !BiffParseStringHeader(bytes, c->left < 11 ? c->left : 11, options & kBiffStringShortCount, &h))
        return false;
    const bool wide = h.flags & kBiffStringWide;
    const uint64_t textBytes = uint64_t(h.count) * (wide ? 2 : 1);
    if (uint64_t(h.headerLength) + textBytes + h.runBytes + h.extSize > c->left) return false;
    BiffStringParts kept{};
    *error = kQelOk;
    if ((options & kBiffStringKeepText) && h.count) {
        kept.text = static_cast<WCHAR*>(EngineAlloc((size_t(h.count) + 1) * sizeof(WCHAR)));
        if (!kept.text) *error = generalErrMemoryError;
        else (void)BiffStringToWide(bytes + h.headerLength, uint32_t(textBytes), h.count, wide, kept.text);
    }
    const uint8_t* runs = bytes + h.headerLength + textBytes;
    if (*error == kQelOk && (options & kBiffStringKeepRuns) && h.runBytes) {
        kept.runs = static_cast<uint8_t*>(HostAlloc(host, h.runBytes));
        if (!kept.runs) *error = generalErrMemoryError;
        else memcpy(kept.runs, runs, h.runBytes);
        kept.runCount = h.runBytes / 4;
    }
    if (*error == kQelOk && (options & kBiffStringKeepExt) && h.extSize) {
        kept.ext = static_cast<uint8_t*>(HostAlloc(host, h.extSize));
        if (!kept.ext) *error = generalErrMemoryError;
        else memcpy(kept.ext, runs + h.runBytes, h.extSize);
        kept.extSize = h.extSize;
    }
    if (*error != kQelOk) {
        BiffStringPartsFree(host, &kept);
        return true;
    }
    const uint32_t size = uint32_t(h.headerLength + textBytes + h.runBytes + h.extSize);
    c->position += size;
    c->left -= size;
    if (parts) *parts = kept;
    else BiffStringPartsFree(host, &kept);
    return true;
}

} // namespace

QelError BiffReadContinuedString(const EngineHost* host, BiffStream* stream, BiffStringCursor* c,
                                 BiffStringParts* parts, uint32_t options) {
    if (!stream || !c) return generalErrNULLPointer;
    if (QelError e = kQelOk; ReadStringInWindow(host, stream, c, parts, options, &e)) return e;
    BiffStringParts kept{};
    auto fail = [&](QelError e) {
        BiffStringPartsFree(host, &kept);
        return e;
    };
    QelError e = kQelOk;
    if (c->left == 0 && (e = NextContinue(stream, c)) != kQelOk) return e;
    uint8_t scratch[11];
    uint32_t n = c->left < sizeof(scratch) ? c->left : uint32_t(sizeof(scratch));
    if ((e = StreamReadExact(stream, c->position, scratch, n)) != kQelOk) return e;
    const bool shortForm = options & kBiffStringShortCount;
    BiffStringHeader h;
    if (!BiffParseStringHeader(scratch, n, shortForm, &h)) return generalErrUnknownError;
    bool wide = h.flags & kBiffStringWide;
    if (h.count && h.headerLength + (wide ? 2u : 1u) > n) return generalErrUnknownError;
    c->position += h.headerLength;
    c->left -= h.headerLength;

    const bool keepText = options & kBiffStringKeepText;
    if (keepText && h.count) {
        kept.text = static_cast<WCHAR*>(EngineAlloc((size_t(h.count) + 1) * sizeof(WCHAR)));
        if (!kept.text) return fail(generalErrMemoryError);
    }
    if ((options & kBiffStringKeepRuns) && h.runBytes) {
        kept.runs = static_cast<uint8_t*>(HostAlloc(host, h.runBytes));
        if (!kept.runs) return fail(generalErrMemoryError);
        kept.runCount = h.runBytes / 4;
    }
    if ((options & kBiffStringKeepExt) && h.extSize) {
        kept.ext = static_cast<uint8_t*>(HostAlloc(host, h.extSize));
        if (!kept.ext) return fail(generalErrMemoryError);
        kept.extSize = h.extSize;
    }

    uint32_t chars = 0, runs = 0, ext = 0;
    for (;;) {
        // Characters of this record.
        if (chars < h.count) {
            const uint32_t width = wide ? 2 : 1;
            uint32_t take = c->left / width;
            if (take > h.count - chars) take = h.count - chars;
            if (kept.text) {
                uint8_t buffer[512];
                uint32_t done = 0;
                while (done < take) {
                    uint32_t part = take - done;
                    if (part > sizeof(buffer) / width) part = uint32_t(sizeof(buffer)) / width;
                    if ((e = TakeBytes(stream, c, buffer, part * width)) != kQelOk) return fail(e);
                    (void)BiffStringToWide(buffer, part * width, part, wide, kept.text + chars + done);
                    done += part;
                }
            } else if ((e = TakeBytes(stream, c, nullptr, take * width)) != kQelOk) {
                return fail(e);
            }
            chars += take;
            if (chars < h.count && c->left) return fail(generalErrUnknownError);
        }
        if (chars == h.count) {
            uint32_t take = (c->left / 4) * 4;
            if (take > h.runBytes - runs) take = h.runBytes - runs;
            if ((e = TakeBytes(stream, c, kept.runs ? kept.runs + runs : nullptr, take)) != kQelOk) return fail(e);
            runs += take;
            if (runs < h.runBytes && c->left) return fail(generalErrUnknownError);
            if (runs == h.runBytes) {
                uint32_t rest = h.extSize - ext;
                take = c->left < rest ? c->left : rest;
                if ((e = TakeBytes(stream, c, kept.ext ? kept.ext + ext : nullptr, take)) != kQelOk)
                    return fail(e);
                ext += take;
            }
        }
        if (chars == h.count && runs == h.runBytes && ext == h.extSize) break;
        if ((e = NextContinue(stream, c)) != kQelOk) return fail(e);
        if (chars < h.count) {
            // The rest of the characters says its own width.
            uint8_t option = 0;
            if (c->left == 0) return fail(generalErrUnknownError);
            if ((e = TakeBytes(stream, c, &option, 1)) != kQelOk) return fail(e);
            wide = option & kBiffStringWide;
        }
    }
    if (kept.text) kept.text[h.count] = 0;
    if (parts) *parts = kept;
    else BiffStringPartsFree(host, &kept);
    return kQelOk;
}

// ---- Split string writer --------------------------------------------------------------------

namespace {

QelError FlushRecord(uint8_t* record, BiffStream* output, ExtentStream* extent, uint32_t* position) {
    const uint32_t size = 4 + ReadU16LE(record + 2);
    QelError e = kQelOk;
    if (output && (e = BiffWriteRecord(output, *position, record)) != kQelOk) return e;
    if (extent && ExtentStreamInsert(extent, record, size, *position, &e) != size) return e;
    *position += size;
    WriteU16LE(record, kBiffRecContinue);
    WriteU16LE(record + 2, 0);
    return kQelOk;
}

bool AnyWide(const WCHAR* text, uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i)
        if (text[i] > 0xFF) return true;
    return false;
}

} // namespace

QelError BiffWriteStringSplit(uint8_t* record, BiffStream* output, ExtentStream* extent, uint32_t* position,
                              uint32_t maxBody, bool shortForm, const BiffStringDescriptor* string) {
    if (!record || !position || !string) return generalErrNULLPointer;
    if (maxBody > kBiffMaxBody) maxBody = kBiffMaxBody;
    const WCHAR* text = string->text;
    uint32_t count = 0;
    while (text && text[count]) ++count;
    if (count > (shortForm ? 0xFFu : 0xFFFFu)) count = shortForm ? 0xFF : 0xFFFF;
    const uint32_t runBytes = 4u * string->runCount;
    uint32_t room = (shortForm ? 2 : 3) + (string->runCount ? 2 : 0) + (string->extSize ? 4 : 0);
    if (count) room += text[0] > 0xFF ? 2 : 1;
    if (maxBody < room) return generalErrUnknownError;
    QelError e = kQelOk;
    uint32_t used = ReadU16LE(record + 2);
    if (used + room > maxBody) {
        if ((e = FlushRecord(record, output, extent, position)) != kQelOk) return e;
        used = 0;
    }
    uint8_t* body = record + 4;
    body[used++] = uint8_t(count);
    if (!shortForm) body[used++] = uint8_t(count >> 8);
    const uint32_t flagsAt = used;
    body[used++] = uint8_t((string->runCount ? kBiffStringRich : 0) | (string->extSize ? kBiffStringExtension : 0));
    if (string->runCount) {
        WriteU16LE(body + used, string->runCount);
        used += 2;
    }
    if (string->extSize) {
        WriteU32LE(body + used, string->extSize);
        used += 4;
    }
    uint32_t chars = 0, runs = 0, ext = 0;
    int32_t pieceFlags = int32_t(flagsAt); // where this piece's width bit goes
    for (;;) {
        const uint32_t before = chars + runs + ext;
        if (chars < count) {
            uint32_t space = maxBody - used;
            // Decide the width of this piece by what fits of it in one byte each.
            uint32_t fit = count - chars < space ? count - chars : space;
            bool wide = AnyWide(text, chars, fit);
            uint32_t take = wide ? space / 2 : space;
            if (take > count - chars) take = count - chars;
            if (wide) body[pieceFlags] |= kBiffStringWide;
            for (uint32_t i = 0; i < take; ++i) {
                WCHAR ch = text[chars + i];
                body[used++] = uint8_t(ch);
                if (wide) body[used++] = uint8_t(ch >> 8);
            }
            chars += take;
        }
        if (chars == count) {
            uint32_t take = ((maxBody - used) / 4) * 4;
            if (take > runBytes - runs) take = runBytes - runs;
            if (take) memcpy(body + used, string->runs + runs, take);
            used += take;
            runs += take;
            if (runs == runBytes) {
                // The extension block breaks only at an even offset: its fields are 16-bit words
                // that readers take whole from one record.
                take = maxBody - used;
                if (take >= string->extSize - ext)
                    take = string->extSize - ext;
                else
                    take -= (ext + take) & 1;
                if (take) memcpy(body + used, string->ext + ext, take);
                used += take;
                ext += take;
            }
        }
        WriteU16LE(record + 2, used);
        if (chars == count && runs == runBytes && ext == string->extSize) return kQelOk;
        if (chars + runs + ext == before && used == 0) return generalErrUnknownError;
        if ((e = FlushRecord(record, output, extent, position)) != kQelOk) return e;
        used = 0;
        if (chars < count) {
            pieceFlags = 0;
            body[used++] = 0;
        }
    }
}

// ---- Chart text records ---------------------------------------------------------------------

QelError BiffWriteSeriesText(BiffStream* stream, uint32_t position, uint8_t* buffer, const WCHAR* text,
                             uint32_t* runningSize) {
    uint16_t type = 0, oldLength = 0;
    QelError e = BiffReadRecordHeader(stream, position, &type, &oldLength);
    if (e != kQelOk) return e;
    uint32_t count = 0;
    while (text && text[count] && count < 255) ++count;
    // A cut that would leave half of a surrogate pair drops the whole pair.
    if (count == 255 && text[254] >= 0xD800 && text[254] <= 0xDBFF) count = 254;
    WriteU16LE(buffer, kBiffRecSeriesText);
    WriteU16LE(buffer + 2, count * 2 + 4);
    WriteU16LE(buffer + 4, 0);
    buffer[6] = uint8_t(count);
    buffer[7] = 1;
    for (uint32_t i = 0; i < count; ++i) WriteU16LE(buffer + 8 + 2 * i, text[i]);
    return BiffRewriteRecord(stream, position, buffer, oldLength, runningSize);
}

QelError BiffWriteTextLink(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t* runningSize) {
    uint16_t type = 0, oldLength = 0;
    QelError e = BiffReadRecordHeader(stream, position, &type, &oldLength);
    if (e != kQelOk) return e;
    uint16_t first = 0;
    if ((e = StreamReadU16(stream, position + 4, &first)) != kQelOk) return e;
    WriteU16LE(buffer, kBiffRecBrai);
    WriteU16LE(buffer + 2, 8);
    buffer[4] = uint8_t(first);
    buffer[5] = 1;
    WriteU16LE(buffer + 6, 0);
    WriteU16LE(buffer + 8, 0);
    WriteU16LE(buffer + 10, 0);
    return BiffRewriteRecord(stream, position, buffer, oldLength, runningSize);
}

QelError XlsSubstreamLength(BiffStream* stream, uint32_t bofPosition, uint32_t bofSize, uint32_t* length) {
    const uint64_t size = stream && stream->getSize ? stream->getSize(stream->user) : 0;
    uint64_t at = uint64_t(bofPosition) + bofSize;
    uint32_t depth = 1;
    while (depth) {
        if (at + 4 > size) return generalErrUnknownError;
        uint16_t type = 0, bodyLength = 0;
        QelError e = BiffReadRecordHeader(stream, uint32_t(at), &type, &bodyLength);
        if (e != kQelOk) return e;
        if (type == kBiffRecBof) ++depth;
        else if (type == kBiffRecEof) --depth;
        at += 4 + uint64_t(bodyLength);
    }
    if (at > size) return generalErrUnknownError;
    *length = uint32_t(at - bofPosition);
    return kQelOk;
}

QelError PtrStackPush(PtrStack* stack, uint32_t value) {
    const EngineAllocator* a = stack->allocator;
    if (!a || !a->realloc) return generalErrMemoryError;
    auto* data = static_cast<uint32_t*>(a->realloc(a->user, stack->data, (size_t(stack->count) + 1) * 4));
    if (!data) return generalErrMemoryError;
    data[stack->count++] = value;
    stack->data = data;
    return kQelOk;
}

void PtrStackPop(PtrStack* stack) {
    if (!stack || stack->count == 0) return;
    const EngineAllocator* a = stack->allocator;
    if (--stack->count == 0) {
        a->free(a->user, stack->data);
        stack->data = nullptr;
        return;
    }
    auto* data = static_cast<uint32_t*>(a->realloc(a->user, stack->data, size_t(stack->count) * 4));
    if (data) stack->data = data; // a failed shrink keeps the larger block
}
