// The zip writer and the in-place editing of an open archive.
#include "foundation/zip/ZipWriter.h"

#include <cstdlib>
#include <cstring>

namespace {

// Writes zip archives through a ZipFileFuncs table and edits open ones in place. The directory is
// kept in memory: closing an entry patches its local header and appends its record to that image,
// and zipClose writes the image and a new end record at the current file position. For this reason
// the editing functions bring the position back to the end of the entries. Offsets in the
// directory are relative to offsetAdjust, the number of bytes in front of the archive, while file
// positions are absolute. The first in-place edit compacts the file, and later edits rely on that.
constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kDescriptorSig = 0x08074B50;
// The three sizes cover the fixed part of each record; name, extra field and comment come on top.
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralFixed = 46;
constexpr uint32_t kLocalFixed = 30;
constexpr uint32_t kMoveStep = 16384;

// Zip fields are little-endian and often unaligned, so they are written byte by byte: 0x0B14
// becomes 14 0B. Higher bits are dropped without notice, so lengths must be checked against 0xFFFF
// beforehand.
void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}
uint32_t GetU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t GetU32(const uint8_t* p) { return GetU16(p) | GetU16(p + 2) << 16; }

void* Ctx(ZipWriter* w) { return w->fileFuncs.context; }

// A short count is an error. A count of zero returns before the table is called, so data may then
// be null, as with a missing extra field or comment.
int Write(ZipWriter* w, const void* data, uint32_t count) {
    if (count == 0) return ZIP_OK;
    return w->fileFuncs.write(Ctx(w), w->stream, data, count) == count ? ZIP_OK : ZIP_ERRNO;
}
int Read(ZipWriter* w, void* data, uint32_t count) {
    if (count == 0) return ZIP_OK;
    return w->fileFuncs.read(Ctx(w), w->stream, data, count) == count ? ZIP_OK : ZIP_ERRNO;
}
int SeekTo(ZipWriter* w, uint32_t pos) {
    return w->fileFuncs.seek(Ctx(w), w->stream, long(pos), kZipSeekSet) == 0 ? ZIP_OK : ZIP_ERRNO;
}
int Tell(ZipWriter* w, uint32_t* out) {
    long at = w->fileFuncs.tell(Ctx(w), w->stream);
    if (at < 0 || at > long(0xFFFFFFFFu)) return ZIP_ERRNO;
    *out = uint32_t(at);
    return ZIP_OK;
}
// Measures by seeking to the end and then returns to the position it found, so it can be called
// while entries are being written.
int FileSize(ZipWriter* w, uint32_t* out) {
    uint32_t at = 0;
    if (Tell(w, &at) != ZIP_OK) return ZIP_ERRNO;
    if (w->fileFuncs.seek(Ctx(w), w->stream, 0, kZipSeekEnd) != 0) return ZIP_ERRNO;
    int e = Tell(w, out);
    if (SeekTo(w, at) != ZIP_OK) return ZIP_ERRNO;
    return e;
}
// The truncate operation may be absent from a table, which gives ZIP_PARAMERROR. Code that goes on
// using the stream seeks afterwards and does not rely on where the position ends up.
int Truncate(ZipWriter* w, uint32_t size) {
    if (!w->fileFuncs.truncate) return ZIP_PARAMERROR;
    return w->fileFuncs.truncate(Ctx(w), w->stream, size) == 0 ? ZIP_OK : ZIP_ERRNO;
}

// Makes room for `extra` more bytes in the in-memory directory.
int ReserveDir(ZipWriter* w, uint32_t extra) {
    // The sum is taken in 64 bits so that it cannot wrap. Capacity doubles from 4080: a need of
    // 5000 bytes in an empty directory gives 8160. When doubling would pass 32 bits, the exact
    // need is taken. centralDirSize is left to the caller.
    uint64_t need = uint64_t(w->centralDirSize) + extra;
    if (need > 0xFFFFFFFFull) return ZIP_INTERNALERROR;
    if (need <= w->centralDirCapacity) return ZIP_OK;
    uint64_t cap = w->centralDirCapacity ? w->centralDirCapacity : 4080;
    while (cap < need) cap *= 2;
    if (cap > 0xFFFFFFFFull) cap = need;
    auto* grown = static_cast<uint8_t*>(realloc(w->centralDir, size_t(cap)));
    // When realloc fails the old block is still valid and still belongs to the writer, so the
    // directory is intact.
    if (!grown) return ZIP_INTERNALERROR;
    w->centralDir = grown;
    w->centralDirCapacity = uint32_t(cap);
    return ZIP_OK;
}

// The source must not lie inside the directory itself, because growing may move the block before
// the copy.
int ZipCentralDirAppend(ZipWriter* w, const void* data, uint32_t count) {
    if (int e = ReserveDir(w, count)) return e;
    memcpy(w->centralDir + w->centralDirSize, data, count);
    w->centralDirSize += count;
    return ZIP_OK;
}

// Walks a directory image: every record must carry its signature and lie
// inside; returns the number of records or -1.
int64_t CountRecords(const uint8_t* dir, uint32_t size) {
    uint32_t at = 0;
    int64_t n = 0;
    while (at < size) {
        // The remaining size is checked before the record is read, and at never passes size, so
        // the subtraction cannot wrap. A record with a 5-byte name and nothing else is 46 + 5 = 51
        // bytes long.
        if (size - at < kCentralFixed || GetU32(dir + at) != kCentralSig) return -1;
        uint64_t len = uint64_t(kCentralFixed) + GetU16(dir + at + 28) + GetU16(dir + at + 30) + GetU16(dir + at + 32);
        if (len > size - at) return -1;
        at += uint32_t(len);
        ++n;
    }
    return n;
}

// Does not close the stream; callers do that first. It works on a partly set up writer because
// zipOpen2 zeroes the structure and free accepts null.
void FreeWriter(ZipWriter* w) {
    if (w->deflateStarted) deflateEnd(&w->zstream);
    free(w->centralHeader);
    free(w->centralDir);
    free(w->globalComment);
    free(w);
}

// Cuts the half-written entry off the end of the file (entries are always
// written at the end) and forgets it.
int DropOpenEntry(ZipWriter* w, int firstError) {
    // The directory image needs no repair, since a record is appended to it as the last step of
    // closing that can fail. The caller gets firstError unless the cleanup itself fails, in which
    // case that error is returned.
    if (w->deflateStarted) {
        deflateEnd(&w->zstream);
        w->deflateStarted = 0;
    }
    free(w->centralHeader);
    w->centralHeader = nullptr;
    w->entryOpen = 0;
    w->bufferUsed = 0;
    int e = Truncate(w, w->localHeaderPos);
    if (e == ZIP_OK) e = SeekTo(w, w->localHeaderPos);
    return e != ZIP_OK ? e : firstError;
}

// The buffer is emptied even when the write fails; the callers then drop the whole entry.
// entryBytesWritten grows only by bytes that reached the file, which later yields the compressed
// size.
int FlushWriteBuffer(ZipWriter* w) {
    if (w->bufferUsed == 0) return ZIP_OK;
    int e = Write(w, w->buffer, w->bufferUsed);
    if (e == ZIP_OK) w->entryBytesWritten += w->bufferUsed;
    w->bufferUsed = 0;
    return e;
}

// Finds the end-of-central-directory record: the last signature, searching
// back from the end, whose comment fits in the file.
int FindEndRecord(ZipWriter* w, uint32_t fileSize, uint32_t* posOut) {
    if (fileSize < kEndRecordSize) return ZIP_BADZIPFILE;
    // The comment length is a 16-bit field, so the record starts at most 65535 + 22 = 65557 bytes
    // before the end, and no more than that is read.
    uint32_t span = fileSize < 0xFFFF + kEndRecordSize ? fileSize : 0xFFFF + kEndRecordSize;
    auto* tail = static_cast<uint8_t*>(malloc(span));
    if (!tail) return ZIP_INTERNALERROR;
    uint32_t start = fileSize - span;
    int e = SeekTo(w, start);
    if (e == ZIP_OK) e = Read(w, tail, span);
    if (e == ZIP_OK) {
        e = ZIP_BADZIPFILE;
        // The first index tried is span - 22, the last place where a whole record fits: 78 for a
        // 100-byte file. The comment may end before the file does, so trailing bytes are
        // tolerated.
        for (uint32_t i = span - kEndRecordSize + 1; i-- > 0;) {
            if (GetU32(tail + i) == kEndSig && i + kEndRecordSize + GetU16(tail + i + 20) <= span) {
                *posOut = start + i;
                e = ZIP_OK;
                break;
            }
        }
    }
    free(tail);
    return e;
}

// Loads the directory of an existing archive and checks it before anything is written. On failure
// zipOpen2 releases whatever was allocated here.
int OpenForAdding(ZipWriter* w, const char** globalCommentOut) {
    uint32_t size = 0, endPos = 0;
    if (int e = FileSize(w, &size)) return e;
    if (int e = FindEndRecord(w, size, &endPos)) return e;
    uint8_t rec[kEndRecordSize];
    if (SeekTo(w, endPos) != ZIP_OK || Read(w, rec, kEndRecordSize) != ZIP_OK) return ZIP_ERRNO;
    uint32_t disk = GetU16(rec + 4), cdDisk = GetU16(rec + 6);
    uint32_t onDisk = GetU16(rec + 8), total = GetU16(rec + 10);
    uint32_t cdSize = GetU32(rec + 12), cdOffset = GetU32(rec + 16), commentLength = GetU16(rec + 20);
    // Only single-disk archives are accepted.
    if (disk != 0 || cdDisk != 0 || onDisk != total) return ZIP_BADZIPFILE;
    if (uint64_t(cdOffset) + cdSize > endPos) return ZIP_BADZIPFILE;
    // The directory should end where the end record begins; the difference is what was put in
    // front of the archive. With cdOffset 1000, cdSize 200 and endPos 1700 the adjustment is 500,
    // and the directory starts at 1500 in the file.
    w->offsetAdjust = endPos - (cdOffset + cdSize);
    w->beginPos = w->offsetAdjust;
    // The comment is read from the current position, which is right behind the fixed part of the
    // end record. The extra byte holds the terminator that strlen in zipClose needs.
    if (commentLength) {
        w->globalComment = static_cast<char*>(malloc(commentLength + 1));
        if (!w->globalComment) return ZIP_INTERNALERROR;
        if (Read(w, w->globalComment, commentLength) != ZIP_OK) return ZIP_ERRNO;
        w->globalComment[commentLength] = 0;
    }
    uint32_t cdStart = endPos - cdSize;
    if (int e = ReserveDir(w, cdSize)) return e;
    if (SeekTo(w, cdStart) != ZIP_OK || Read(w, w->centralDir, cdSize) != ZIP_OK) return ZIP_ERRNO;
    w->centralDirSize = cdSize;
    // Every record must be whole and point in front of the directory.
    if (CountRecords(w->centralDir, cdSize) != int64_t(total)) return ZIP_BADZIPFILE;
    for (uint32_t at = 0; at < cdSize;) {
        const uint8_t* r = w->centralDir + at;
        if (uint64_t(GetU32(r + 42)) + w->offsetAdjust + kLocalFixed > cdStart) return ZIP_BADZIPFILE;
        // This step needs no bounds check because CountRecords has just verified the same lengths.
        at += kCentralFixed + GetU16(r + 28) + GetU16(r + 30) + GetU16(r + 32);
    }
    w->entryCount = total;
    // zipClose compares this count with entryCount to detect an archive left as it was, and
    // originalSize is what it cuts the file back to when writing the new directory fails.
    w->originalEntryCount = total;
    w->appendMode = 1;
    w->originalSize = size;
    // The stale range covers the old directory, its end record and anything up to the old end of
    // the file. It separates entries of the opened archive, which lie before it, from those added
    // behind it.
    w->staleStart = cdStart;
    w->staleLength = size - cdStart;
    // The caller gets the writer's own string, which is freed together with the writer.
    if (globalCommentOut) *globalCommentOut = w->globalComment;
    // New entries go behind the old end record, which stays valid until zipClose.
    return SeekTo(w, size);
}

// Where entry `record` (a directory offset) lies in the file: its local header
// offset and its length with any data descriptor; checks signature and bounds.
int EntryExtent(ZipWriter* w, uint32_t record, uint32_t limit, uint32_t* localOut, uint32_t* lengthOut) {
    const uint8_t* r = w->centralDir + record;
    uint32_t flag = GetU16(r + 8), crc = GetU32(r + 16), compressed = GetU32(r + 20), nameLength = GetU16(r + 28);
    uint64_t local = uint64_t(GetU32(r + 42)) + w->offsetAdjust;
    if (local + kLocalFixed > limit) return ZIP_BADZIPFILE;
    uint8_t h[kLocalFixed];
    if (SeekTo(w, uint32_t(local)) != ZIP_OK || Read(w, h, kLocalFixed) != ZIP_OK) return ZIP_ERRNO;
    if (GetU32(h) != kLocalSig || GetU16(h + 26) != nameLength) return ZIP_BADZIPFILE;
    // The extra field length comes from the local header because it may differ from the
    // directory's; the compressed size comes from the directory because the local one may be zero
    // when a descriptor follows. A 5-byte name and 100 data bytes give 30 + 5 + 100 = 135.
    uint64_t length = uint64_t(kLocalFixed) + nameLength + GetU16(h + 28) + compressed;
    if (flag & 8) {
        // A data descriptor follows the data: CRC and sizes, with or without its signature.
        uint8_t d[8] = {};
        uint32_t got = 0;
        // When fewer than 8 bytes are left nothing is read, and the 12 added below then fail the
        // limit check.
        if (local + length + 8 <= limit) {
            if (SeekTo(w, uint32_t(local + length)) != ZIP_OK) return ZIP_ERRNO;
            got = w->fileFuncs.read(Ctx(w), w->stream, d, 8);
        }
        // Without a signature the descriptor starts with the CRC, which could happen to equal the
        // signature value. So the CRC must also follow before 16 bytes are counted instead of 12.
        length += (got == 8 && GetU32(d) == kDescriptorSig && GetU32(d + 4) == crc) ? 16 : 12;
    }
    if (local + length > limit) return ZIP_BADZIPFILE;
    *localOut = uint32_t(local);
    *lengthOut = uint32_t(length);
    return ZIP_OK;
}

// local is an absolute file position, and record is the entry's offset in the directory. Keeping
// record lets the directory be updated after the list is sorted by file position.
struct Extent {
    uint32_t local, length, record;
};

// Compares rather than subtracts, as a difference of two 32-bit positions may not fit an int.
int CompareExtents(const void* a, const void* b) {
    uint32_t x = static_cast<const Extent*>(a)->local, y = static_cast<const Extent*>(b)->local;
    return x < y ? -1 : x > y;
}

// The first in-place edit: entries are moved together so that nothing lies
// between or behind them (the old directory and end record still in the file,
// directories left behind by earlier additions), and the position is the end
// of the file. Bytes in front of the first entry stay.
int CompactEntries(ZipWriter* w) {
    // Runs once per writer: later additions and edits leave the entries adjoining. No entry may be
    // open here; both callers close it first.
    if (w->editedInPlace) return ZIP_OK;
    uint32_t size = 0;
    if (int e = FileSize(w, &size)) return e;
    // Entries of the opened archive end before its old directory; entries added in this session lie
    // behind the old end record and end before the file's end.
    const uint64_t staleEnd = uint64_t(w->staleStart) + w->staleLength;
    // Room for at least one element, because malloc(0) may return null and look like a failure.
    auto* list = static_cast<Extent*>(malloc(sizeof(Extent) * (w->entryCount ? w->entryCount : 1)));
    if (!list) return ZIP_INTERNALERROR;
    uint32_t n = 0;
    int e = ZIP_OK;
    for (uint32_t at = 0; e == ZIP_OK && at < w->centralDirSize && n < w->entryCount;) {
        list[n].record = at;
        const uint64_t local = uint64_t(GetU32(w->centralDir + at + 42)) + w->offsetAdjust;
        uint32_t limit = size;
        // An entry in front of the stale range must end before the old directory; one added in
        // this session may reach up to the file's end.
        if (w->staleLength && local < staleEnd) limit = w->staleStart;
        e = EntryExtent(w, at, limit, &list[n].local, &list[n].length);
        const uint8_t* r = w->centralDir + at;
        at += kCentralFixed + GetU16(r + 28) + GetU16(r + 30) + GetU16(r + 32);
        ++n;
    }
    if (e == ZIP_OK && n != w->entryCount) e = ZIP_BADZIPFILE;
    // Moving entries in file order means each one goes down into space already vacated, whatever
    // order the directory has.
    if (e == ZIP_OK) qsort(list, n, sizeof(Extent), CompareExtents);
    // The first entry stays where it is and sets the start. With entries at 0 (100 bytes) and 150
    // (60 bytes), the second moves by -50, its directory offset becomes 100 and the file is cut at
    // 160.
    uint32_t cursor = n ? list[0].local : w->beginPos;
    if (n == 0 && w->staleLength) cursor = w->staleStart;
    for (uint32_t i = 0; e == ZIP_OK && i < n; ++i) {
        if (list[i].local < cursor) {
            e = ZIP_BADZIPFILE; // entries overlap
        } else if (list[i].local > cursor) {
            // ZipFileMoveBytes moves what begins at the current position, so the seek has to come
            // first.
            e = SeekTo(w, list[i].local);
            if (e == ZIP_OK) e = ZipFileMoveBytes(w, w->stream, int64_t(cursor) - list[i].local, list[i].length);
            if (e == ZIP_OK) PutU32(w->centralDir + list[i].record + 42, cursor - w->offsetAdjust);
        }
        cursor += list[i].length;
    }
    free(list);
    if (e == ZIP_OK) e = Truncate(w, cursor);
    if (e == ZIP_OK) e = SeekTo(w, cursor);
    if (e == ZIP_OK) {
        // From here on zipClose must write a directory, since the old one is gone, and with
        // staleLength at zero the size of the file is the limit for entries.
        w->editedInPlace = 1;
        w->staleLength = 0;
    }
    return e;
}

// The two ranges usually overlap, which memmove allows and memcpy does not. Both must lie within
// the reserved capacity.
int MoveDirBytes(ZipWriter* w, uint32_t from, uint32_t to, uint32_t count) {
    memmove(w->centralDir + to, w->centralDir + from, count);
    return ZIP_OK;
}

} // namespace

uint32_t ZipDosDate(const ZipFileInfo& info) {
    // A ready DOS date wins over the separate fields.
    if (info.dosDate) return info.dosDate;
    // Full years, or years since 1900 (below 1000); DOS dates run from 1980 to 2107.
    uint32_t year = info.year >= 1000 ? info.year : info.year + 1900;
    uint32_t month = info.month, day = info.dayOfMonth, hour = info.hour, minute = info.minute,
             second = info.second;
    // Out-of-range years are replaced by the first or last date that fits, with the other fields
    // set to match. An info filled with zeros gives 1900 and therefore 1 January 1980. Months
    // count from 0.
    if (year < 1980) {
        year = 1980, month = 0, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 11, day = 31, hour = 23, minute = 59, second = 58;
    }
    year -= 1980;
    if (month > 11) month = 11;
    if (day < 1) day = 1;
    if (day > 31) day = 31;
    if (hour > 23) hour = 23;
    if (minute > 59) minute = 59;
    if (second > 59) second = 59;
    // The date sits in the upper 16 bits and the time in the lower, with seconds in steps of two.
    // 15 March 2024, 10:30:20 has month 2 and year 44: 15 + 96 + 22528 is 0x586F, 10 + 960 + 20480
    // is 0x53CA, together 0x586F53CA.
    return ((day + 32 * (month + 1) + 512 * year) << 16) | (second / 2 + 32 * minute + 2048 * hour);
}

ZipWriter* zipOpen2(const char* path, int appendMode, const char** globalCommentOut, const ZipFileFuncs* fileFuncs) {
    if (globalCommentOut) *globalCommentOut = nullptr;
    if (!fileFuncs || appendMode < 0 || appendMode > 2) return nullptr;
    // The zeroed memory matters: null pointers and cleared flags let FreeWriter run after a
    // failure at any later step.
    auto* w = static_cast<ZipWriter*>(calloc(1, sizeof(ZipWriter)));
    if (!w) return nullptr;
    // The table is copied, so the caller's may go away, but the context it points to must live as
    // long as the writer.
    w->fileFuncs = *fileFuncs;
    int mode = appendMode == APPEND_STATUS_CREATE ? (kZipFileModeRead | kZipFileModeWrite | kZipFileModeCreate)
                                                  : (kZipFileModeRead | kZipFileModeWrite | kZipFileModeExisting);
    w->stream = w->fileFuncs.open(Ctx(w), path, mode);
    if (!w->stream) {
        free(w);
        return nullptr;
    }
    int e = ZIP_OK;
    if (appendMode == APPEND_STATUS_CREATEAFTER) {
        // After whatever the file already holds (a program in front of the archive).
        e = w->fileFuncs.seek(Ctx(w), w->stream, 0, kZipSeekEnd) == 0 ? ZIP_OK : ZIP_ERRNO;
        // offsetAdjust stays 0 in this mode, so the offsets written count from the start of the
        // file, including the bytes in front.
        if (e == ZIP_OK) e = Tell(w, &w->beginPos);
    } else if (appendMode == APPEND_STATUS_ADDINZIP) {
        e = OpenForAdding(w, globalCommentOut);
    }
    if (e != ZIP_OK) {
        // The comment may already have been handed out and is about to be freed with the writer.
        if (globalCommentOut) *globalCommentOut = nullptr;
        (void)w->fileFuncs.close(Ctx(w), w->stream);
        FreeWriter(w);
        return nullptr;
    }
    return w;
}

// Builds the directory record in memory and writes the local header with zero CRC and sizes, which
// zipCloseFileInZipRaw fills in later. Names are not checked for duplicates, and a lookup finds
// the first match.
int zipOpenNewFileInZip3(ZipWriter* w, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                         uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                         const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                         int strategy, const char* password, uint32_t) {
    if (!w || (method != 0 && method != Z_DEFLATED) || password) return ZIP_PARAMERROR;
    // An entry still open is finished first, so it is already closed even if a later check refuses
    // the new one.
    if (w->entryOpen) {
        if (int e = zipCloseFileInZip(w)) return e;
    }
    if (!name) name = "-";
    size_t nameLength = strlen(name), commentLength = comment ? strlen(comment) : 0;
    if (!localExtra) localExtraSize = 0;
    if (!globalExtra) globalExtraSize = 0;
    // Lengths are 16-bit fields: refuse rather than write an inconsistent record.
    if (nameLength > 0xFFFF || commentLength > 0xFFFF || localExtraSize > 0xFFFF || globalExtraSize > 0xFFFF)
        return ZIP_PARAMERROR;
    if (w->entryCount >= 0xFFFF) return ZIP_PARAMERROR; // no zip64

    w->dosDate = fileInfo ? ZipDosDate(*fileInfo) : 0;
    w->flag = fileInfo ? fileInfo->flag : 0;
    // Bits 1 and 2 of the flag tell readers how hard deflate worked: maximum for levels 8 and 9,
    // fast for 2, super fast for 1. Other levels leave them as the caller gave them.
    if (level == 8 || level == 9) w->flag |= 2;
    if (level == 2) w->flag |= 4;
    if (level == 1) w->flag |= 6;
    w->method = uint32_t(method);
    w->raw = raw ? 1 : 0;
    w->crc32 = 0;
    w->bufferUsed = 0;
    w->uncompressedBytes = 0;
    if (int e = Tell(w, &w->localHeaderPos)) return e;
    // Keeps the relative offset stored in the record from wrapping below zero.
    if (w->localHeaderPos < w->offsetAdjust) return ZIP_INTERNALERROR;

    w->centralHeaderSize = kCentralFixed + uint32_t(nameLength) + globalExtraSize + uint32_t(commentLength);
    w->centralHeader = static_cast<uint8_t*>(malloc(w->centralHeaderSize));
    if (!w->centralHeader) return ZIP_INTERNALERROR;
    uint8_t* c = w->centralHeader;
    // Clears just the fixed part, so CRC and sizes start at zero; name, extra field and comment
    // fill the rest exactly.
    memset(c, 0, kCentralFixed);
    PutU32(c, kCentralSig);
    // Info-ZIP converts names of entries made on DOS from the OEM code page even
    // when they are flagged UTF-8; a Windows file system as the maker keeps them.
    PutU16(c + 4, ZipNameIsUtf8(w->flag) ? 0x0B14 : 0);
    PutU16(c + 6, 20);
    PutU16(c + 8, w->flag);
    PutU16(c + 10, w->method);
    PutU32(c + 12, w->dosDate);
    PutU16(c + 28, uint32_t(nameLength));
    PutU16(c + 30, globalExtraSize);
    PutU16(c + 32, uint32_t(commentLength));
    PutU16(c + 36, fileInfo ? fileInfo->internalAttributes : 0);
    PutU32(c + 38, fileInfo ? fileInfo->externalAttributes : 0);
    PutU32(c + 42, w->localHeaderPos - w->offsetAdjust);
    memcpy(c + kCentralFixed, name, nameLength);
    if (globalExtraSize) memcpy(c + kCentralFixed + nameLength, globalExtra, globalExtraSize);
    if (commentLength) memcpy(c + kCentralFixed + nameLength + globalExtraSize, comment, commentLength);

    uint8_t local[kLocalFixed] = {};
    PutU32(local, kLocalSig);
    PutU16(local + 4, 20);
    PutU16(local + 6, w->flag);
    PutU16(local + 8, w->method);
    // One 32-bit write covers two neighbouring fields, the time at 10 and the date at 12.
    PutU32(local + 10, w->dosDate);
    PutU16(local + 26, uint32_t(nameLength));
    PutU16(local + 28, localExtraSize);
    w->entryOpen = 1;
    w->entryBytesWritten = 0;
    int e = Write(w, local, kLocalFixed);
    if (e == ZIP_OK) e = Write(w, name, uint32_t(nameLength));
    if (e == ZIP_OK) e = Write(w, localExtra, localExtraSize);
    if (e != ZIP_OK) return DropOpenEntry(w, e);
    w->entryBytesWritten = kLocalFixed + uint32_t(nameLength) + localExtraSize;
    // Remembered so that closing can subtract the header from all bytes written. With a 5-byte
    // name and no extra field it is 35.
    w->entryHeaderSize = w->entryBytesWritten;

    if (w->method == Z_DEFLATED && !w->raw) {
        memset(&w->zstream, 0, sizeof(w->zstream));
        // A negative value makes zlib produce raw deflate data without its own header and trailer,
        // as zip entries require: 15 becomes -15.
        if (windowBits > 0) windowBits = -windowBits;
        if (deflateInit2(&w->zstream, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
            return DropOpenEntry(w, ZIP_INTERNALERROR);
        // Set only after a successful init, because it decides whether deflateEnd is called during
        // cleanup.
        w->deflateStarted = 1;
    }
    return ZIP_OK;
}

int zipOpenNewFileInZip(ZipWriter* w, const char* name, const ZipFileInfo* fileInfo, const void* localExtra,
                        uint32_t localExtraSize, const void* globalExtra, uint32_t globalExtraSize,
                        const char* comment, int method, int level) {
    return zipOpenNewFileInZip3(w, name, fileInfo, localExtra, localExtraSize, globalExtra, globalExtraSize, comment,
                                method, level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0);
}

// Once the arguments are accepted, any failure removes the whole entry from the file, and further
// writes return ZIP_PARAMERROR until a new entry is opened.
int zipWriteInFileInZip(ZipWriter* w, const void* data, uint32_t count) {
    if (!w || !w->entryOpen) return ZIP_PARAMERROR;
    if (count == 0) return ZIP_OK;
    if (!data) return ZIP_PARAMERROR;
    // Sizes are 32-bit fields, so the total is checked before the CRC and the counter change.
    if (uint64_t(w->uncompressedBytes) + count > 0xFFFFFFFFull) return DropOpenEntry(w, ZIP_PARAMERROR);
    w->crc32 = uint32_t(::crc32(w->crc32, static_cast<const Bytef*>(data), count));
    w->uncompressedBytes += count;
    auto* in = static_cast<const uint8_t*>(data);
    if (w->deflateStarted) {
        w->zstream.next_in = const_cast<Bytef*>(in);
        w->zstream.avail_in = count;
        // The buffer is flushed as soon as it is full, so deflate has output space on every pass.
        // Output that does not fill it stays for the next call or for closing.
        while (w->zstream.avail_in > 0) {
            w->zstream.next_out = w->buffer + w->bufferUsed;
            w->zstream.avail_out = kZipWriteBufferSize - w->bufferUsed;
            if (deflate(&w->zstream, Z_NO_FLUSH) != Z_OK) return DropOpenEntry(w, ZIP_INTERNALERROR);
            w->bufferUsed = kZipWriteBufferSize - w->zstream.avail_out;
            if (w->bufferUsed == kZipWriteBufferSize) {
                if (int e = FlushWriteBuffer(w)) return DropOpenEntry(w, e);
            }
        }
        return ZIP_OK;
    }
    while (count > 0) {
        // At least 1, since a full buffer was flushed below; the loop therefore always advances.
        uint32_t n = kZipWriteBufferSize - w->bufferUsed;
        if (n > count) n = count;
        memcpy(w->buffer + w->bufferUsed, in, n);
        w->bufferUsed += n;
        in += n;
        count -= n;
        if (w->bufferUsed == kZipWriteBufferSize) {
            if (int e = FlushWriteBuffer(w)) return DropOpenEntry(w, e);
        }
    }
    return ZIP_OK;
}

// Finishes the data, patches the local header and then adds the directory record. The two
// arguments matter for raw entries; for others the counted size and CRC are used.
int zipCloseFileInZipRaw(ZipWriter* w, uint32_t uncompressedSize, uint32_t crc) {
    if (!w || !w->entryOpen) return ZIP_PARAMERROR;
    uint32_t total = w->uncompressedBytes;
    if (w->deflateStarted) {
        w->zstream.avail_in = 0;
        for (;;) {
            w->zstream.next_out = w->buffer + w->bufferUsed;
            w->zstream.avail_out = kZipWriteBufferSize - w->bufferUsed;
            int z = deflate(&w->zstream, Z_FINISH);
            w->bufferUsed = kZipWriteBufferSize - w->zstream.avail_out;
            if (z != Z_OK && z != Z_STREAM_END) return DropOpenEntry(w, ZIP_ERRNO);
            // Z_OK means that deflate has more to deliver, so the buffer is emptied and the call
            // repeated. Z_STREAM_END flushes the remainder, however small.
            if (w->bufferUsed == kZipWriteBufferSize || z == Z_STREAM_END) {
                if (FlushWriteBuffer(w) != ZIP_OK) return DropOpenEntry(w, ZIP_ERRNO);
            }
            if (z == Z_STREAM_END) break;
        }
        // zlib's guess whether the data is text is known only after compressing. It sets the
        // internal attributes to 1, replacing the caller's value.
        if (w->zstream.data_type == Z_TEXT) PutU16(w->centralHeader + 36, 1);
        deflateEnd(&w->zstream);
        w->deflateStarted = 0;
    } else if (FlushWriteBuffer(w) != ZIP_OK) {
        return DropOpenEntry(w, ZIP_ERRNO);
    }
    // The bytes passed in were already compressed, so their count and CRC say nothing about the
    // original data; the caller's values take over.
    if (w->raw) {
        total = uncompressedSize;
        w->crc32 = crc;
    }
    // For example, 115 bytes written with a 35-byte header leave 80 bytes of compressed data.
    uint32_t compressed = w->entryBytesWritten - w->entryHeaderSize;
    PutU32(w->centralHeader + 16, w->crc32);
    PutU32(w->centralHeader + 20, compressed);
    PutU32(w->centralHeader + 24, total);
    uint8_t sizes[12];
    PutU32(sizes, w->crc32);
    PutU32(sizes + 4, compressed);
    PutU32(sizes + 8, total);
    uint32_t end = w->localHeaderPos + w->entryBytesWritten;
    // CRC, compressed and uncompressed size lie together at offset 14 of the local header. The
    // seek to end afterwards is needed because the next entry or the directory starts at the
    // current position.
    int e = SeekTo(w, w->localHeaderPos + 14);
    if (e == ZIP_OK) e = Write(w, sizes, 12);
    if (e == ZIP_OK) e = SeekTo(w, end);
    if (e != ZIP_OK) return DropOpenEntry(w, e);
    e = ZipCentralDirAppend(w, w->centralHeader, w->centralHeaderSize);
    if (e != ZIP_OK) return DropOpenEntry(w, e);
    free(w->centralHeader);
    w->centralHeader = nullptr;
    w->entryOpen = 0;
    w->entryCount += 1;
    return ZIP_OK;
}

// Passes zeros for size and CRC, so a raw entry has to be closed with zipCloseFileInZipRaw
// instead. This also applies before functions that close an open entry themselves.
int zipCloseFileInZip(ZipWriter* w) { return zipCloseFileInZipRaw(w, 0, 0); }

// Frees the writer whatever the result, so w must not be used again. A null comment keeps the one
// read from the archive; an empty string removes it.
int zipClose(ZipWriter* w, const char* comment) {
    if (!w) return ZIP_PARAMERROR;
    int e = ZIP_OK;
    if (w->entryOpen) e = zipCloseFileInZip(w);
    const char* text = comment ? comment : w->globalComment;
    size_t commentLength = text ? strlen(text) : 0;
    if (e == ZIP_OK && commentLength > 0xFFFF) e = ZIP_PARAMERROR;
    // An archive opened for adding and left as it was is not rewritten.
    bool unchanged = w->appendMode && !w->editedInPlace && w->entryCount == w->originalEntryCount &&
                     w->staleLength && (!comment || (w->globalComment && strcmp(comment, w->globalComment) == 0) ||
                                        (!w->globalComment && !*comment));
    if (e == ZIP_OK && unchanged) {
        int c = w->fileFuncs.close(Ctx(w), w->stream);
        FreeWriter(w);
        return c == 0 ? ZIP_OK : ZIP_ERRNO;
    }
    uint32_t dirPos = 0;
    if (e == ZIP_OK) e = Tell(w, &dirPos);
    bool wrote = false;
    if (e == ZIP_OK) {
        wrote = true;
        // The image goes to the current position, which must be the end of the last entry. In an
        // archive that was only added to, the old directory stays in the file in front of the new
        // entries.
        e = Write(w, w->centralDir, w->centralDirSize);
        uint8_t rec[kEndRecordSize] = {};
        PutU32(rec, kEndSig);
        PutU16(rec + 8, w->entryCount);
        PutU16(rec + 10, w->entryCount);
        PutU32(rec + 12, w->centralDirSize);
        // Relative to the bytes in front, like the entry offsets, so that OpenForAdding derives
        // the same adjustment again.
        PutU32(rec + 16, dirPos - w->offsetAdjust);
        PutU16(rec + 20, uint32_t(commentLength));
        if (e == ZIP_OK) e = Write(w, rec, kEndRecordSize);
        if (e == ZIP_OK) e = Write(w, text, uint32_t(commentLength));
        uint32_t endPos = 0;
        if (e == ZIP_OK) e = Tell(w, &endPos);
        // Removes whatever is left behind the new end record, so that the file ends with it.
        if (e == ZIP_OK) e = Truncate(w, endPos);
    }
    if (e != ZIP_OK && wrote) {
        // An archive only added to goes back to what it was; an edited one loses
        // its unfinished directory.
        (void)Truncate(w, w->appendMode && !w->editedInPlace ? w->originalSize : dirPos);
    }
    // The stream is closed even after an error, and a failed close turns success into ZIP_ERRNO.
    int c = w->fileFuncs.close(Ctx(w), w->stream);
    if (e == ZIP_OK && c != 0) e = ZIP_ERRNO;
    FreeWriter(w);
    return e;
}

// ---- In-place editing ----

int ZipCentralDirFindEntry(ZipWriter* w, const char* name, uint32_t* recordOffsetOut, uint32_t* recordLengthOut) {
    // Returns 1 for the first record whose name matches byte for byte, case included, and 0
    // otherwise. A damaged record or an empty name ends the search. The offset found holds only
    // until the directory changes. Both out pointers may be null.
    if (!w || !name) return 0;
    size_t want = strlen(name);
    uint32_t at = 0;
    while (at < w->centralDirSize) {
        const uint8_t* r = w->centralDir + at;
        if (w->centralDirSize - at < kCentralFixed || GetU32(r) != kCentralSig) return 0;
        uint32_t n = GetU16(r + 28);
        uint32_t len = kCentralFixed + n + GetU16(r + 30) + GetU16(r + 32);
        if (n == 0 || len > w->centralDirSize - at) return 0;
        if (n == want && memcmp(r + kCentralFixed, name, n) == 0) {
            if (recordOffsetOut) *recordOffsetOut = at;
            if (recordLengthOut) *recordLengthOut = len;
            return 1;
        }
        at += len;
    }
    return 0;
}

// The opened gap still holds old bytes, and the caller must fill it and correct the record's
// lengths before the directory is walked again. Growing may move the block, so pointers into it
// become invalid.
int ZipCentralDirInsertSpace(ZipWriter* w, uint32_t offset, uint32_t count) {
    if (!w) return ZIP_PARAMERROR;
    if (offset > w->centralDirSize) return ZIP_PARAMERROR;
    if (int e = ReserveDir(w, count)) return e;
    MoveDirBytes(w, offset, offset + count, w->centralDirSize - offset);
    w->centralDirSize += count;
    return ZIP_OK;
}

int ZipCentralDirRemoveBytes(ZipWriter* w, uint32_t offset, uint32_t count) {
    if (!w) return ZIP_PARAMERROR;
    // Comparing count with what is left avoids a sum that could wrap.
    if (offset > w->centralDirSize || count > w->centralDirSize - offset) return ZIP_PARAMERROR;
    MoveDirBytes(w, offset + count, offset, w->centralDirSize - offset - count);
    w->centralDirSize -= count;
    return ZIP_OK;
}

// Works on offsets as stored, so callers subtract offsetAdjust from file positions first. An entry
// exactly at afterOffset stays: offsets 0, 100 and 250 with afterOffset 100 and delta -20 become
// 0, 100 and 230.
int ZipCentralDirAdjustOffsets(ZipWriter* w, uint32_t afterOffset, int64_t delta) {
    if (!w) return ZIP_PARAMERROR;
    if (delta == 0) return ZIP_OK;
    uint32_t at = 0;
    while (at < w->centralDirSize) {
        uint8_t* r = w->centralDir + at;
        if (w->centralDirSize - at < kCentralFixed || GetU32(r) != kCentralSig) return ZIP_INTERNALERROR;
        uint32_t len = kCentralFixed + GetU16(r + 28) + GetU16(r + 30) + GetU16(r + 32);
        if (len > w->centralDirSize - at) return ZIP_INTERNALERROR;
        uint32_t off = GetU32(r + 42);
        if (off > afterOffset) {
            int64_t moved = int64_t(off) + delta;
            if (moved < 0 || moved > 0xFFFFFFFFll) return ZIP_INTERNALERROR;
            PutU32(r + 42, uint32_t(moved));
        }
        at += len;
    }
    return ZIP_OK;
}

// Moves count bytes that start at the current position. The position afterwards depends on the
// last step, so callers seek again.
int ZipFileMoveBytes(ZipWriter* w, void* stream, int64_t distance, uint32_t count) {
    if (!w || stream != w->stream) return ZIP_PARAMERROR;
    if (distance == 0 || count == 0) return ZIP_OK;
    uint32_t from = 0;
    if (int e = Tell(w, &from)) return e;
    if (int64_t(from) + distance < 0 || int64_t(from) + distance + count > 0xFFFFFFFFll) return ZIP_PARAMERROR;
    auto* buf = static_cast<uint8_t*>(malloc(kMoveStep));
    if (!buf) return ZIP_INTERNALERROR;
    int e = ZIP_OK;
    uint32_t done = 0;
    while (e == ZIP_OK && done < count) {
        // The direction keeps overlapping bytes from being overwritten before they are read.
        // Moving 40000 bytes at 1000 upwards starts with the 16384 at 24616, then takes those at
        // 8232 and ends with the 7232 at 1000.
        uint32_t step = count - done < kMoveStep ? count - done : kMoveStep;
        // Up: from the end backwards; down: from the start forwards.
        uint32_t src = distance > 0 ? from + count - done - step : from + done;
        e = SeekTo(w, src);
        if (e == ZIP_OK) e = Read(w, buf, step);
        if (e == ZIP_OK) e = SeekTo(w, uint32_t(int64_t(src) + distance));
        if (e == ZIP_OK) e = Write(w, buf, step);
        done += step;
    }
    free(buf);
    return e;
}

// Shifts file bytes only; directory offsets are the caller's task. The gap keeps its old contents.
// With size 500, offset 200 and count 50, bytes 200 to 499 move to 250 to 549, and a position of
// 300 becomes 350.
int ZipFileInsertSpace(ZipWriter* w, void* stream, uint32_t offset, uint32_t count) {
    if (!w || stream != w->stream) return ZIP_PARAMERROR;
    uint32_t pos = 0, size = 0;
    if (int e = Tell(w, &pos)) return e;
    if (int e = FileSize(w, &size)) return e;
    if (offset > size || uint64_t(size) + count > 0xFFFFFFFFull) return ZIP_PARAMERROR;
    if (count == 0) return ZIP_OK;
    // The file grows first so that the bytes moved up have somewhere to go.
    if (int e = Truncate(w, size + count)) return e;
    if (int e = SeekTo(w, offset)) return e;
    if (int e = ZipFileMoveBytes(w, stream, count, size - offset)) return e;
    return SeekTo(w, pos >= offset ? pos + count : pos);
}

int ZipFileRemoveBytes(ZipWriter* w, void* stream, uint32_t offset, uint32_t count) {
    if (!w || stream != w->stream) return ZIP_PARAMERROR;
    uint32_t pos = 0, size = 0;
    if (int e = Tell(w, &pos)) return e;
    if (int e = FileSize(w, &size)) return e;
    if (offset > size || count > size - offset) return ZIP_PARAMERROR;
    if (count == 0) return ZIP_OK;
    // The sum cannot wrap, as it was checked to lie within the file. If the range reaches the end,
    // nothing is left to move and the file is just cut.
    if (int e = SeekTo(w, offset + count)) return e;
    if (int e = ZipFileMoveBytes(w, stream, -int64_t(count), size - offset - count)) return e;
    if (int e = Truncate(w, size - count)) return e;
    // The position follows its byte; one inside the removed range goes to where the range began.
    // Removing 50 bytes at 200 turns 300 into 250 and 220 into 200.
    uint32_t back = pos >= offset + count ? pos - count : (pos >= offset ? offset : pos);
    return SeekTo(w, back);
}

// Returns 1 when found, 0 when the name is not in the directory and an error code otherwise, so
// callers must not treat the result as a plain flag.
int ZipFindLocalEntry(ZipWriter* w, const char* name, uint32_t* localOffsetOut, uint32_t* entryLengthOut) {
    uint32_t rec = 0, recLength = 0;
    if (!ZipCentralDirFindEntry(w, name, &rec, &recLength)) return 0;
    // Entries end where the old directory (still in the file) or the file ends.
    uint32_t pos = 0, size = 0;
    if (Tell(w, &pos) != ZIP_OK || FileSize(w, &size) != ZIP_OK) return ZIP_ERRNO;
    // Entries of the opened archive end before its old directory (still in the file until the first
    // in-place edit); entries added in this session lie behind the old end record.
    const uint64_t local = uint64_t(GetU32(w->centralDir + rec + 42)) + w->offsetAdjust;
    uint32_t limit = size;
    if (w->staleLength && local < uint64_t(w->staleStart) + w->staleLength) limit = w->staleStart;
    // Finished entries lie in front of the one being written, so none may reach past its local
    // header.
    if (w->entryOpen && w->localHeaderPos < limit) limit = w->localHeaderPos;
    int e = EntryExtent(w, rec, limit, localOffsetOut, entryLengthOut);
    // EntryExtent has moved the position, and an open entry needs it back to continue. Its own
    // error takes precedence over a failed seek.
    if (SeekTo(w, pos) != ZIP_OK && e == ZIP_OK) e = ZIP_ERRNO;
    return e == ZIP_OK ? 1 : e;
}

// A name that is not there counts as success and changes nothing, apart from closing an entry
// still open.
int ZipRemoveEntry(ZipWriter* w, const char* name) {
    if (!w || !name) return ZIP_PARAMERROR;
    if (!w->fileFuncs.truncate) return ZIP_PARAMERROR;
    if (w->entryOpen) {
        if (int e = zipCloseFileInZip(w)) return e;
    }
    if (!ZipCentralDirFindEntry(w, name, nullptr, nullptr)) return ZIP_OK;
    if (int e = CompactEntries(w)) return e;
    // The entry is located after compacting because that may have moved it.
    uint32_t local = 0, length = 0;
    int found = ZipFindLocalEntry(w, name, &local, &length);
    if (found <= 0) return found == 0 ? ZIP_INTERNALERROR : found;
    if (int e = ZipFileRemoveBytes(w, w->stream, local, length)) return e;
    uint32_t rec = 0, recLength = 0;
    if (!ZipCentralDirFindEntry(w, name, &rec, &recLength)) return ZIP_INTERNALERROR;
    if (int e = ZipCentralDirRemoveBytes(w, rec, recLength)) return e;
    // Entries behind the removed one slide down by its length. With entries at 0, 100 and 160,
    // removing the one at 100 with 60 bytes puts the last at 100. The file position was already
    // carried along by ZipFileRemoveBytes, so new entries go to the end.
    if (int e = ZipCentralDirAdjustOffsets(w, local - w->offsetAdjust, -int64_t(length))) return e;
    w->entryCount -= 1;
    return ZIP_OK;
}

// Changes the name in the local header first and then in the directory. The flag bits are kept, so
// the new name must use the encoding they announce. Unlike in ZipRemoveEntry, a missing entry is
// an error.
int ZipRenameEntryInPlace(ZipWriter* w, const char* oldName, const char* newName) {
    if (!w || !oldName || !newName || !w->fileFuncs.truncate) return ZIP_PARAMERROR;
    if (w->entryOpen) {
        if (int e = zipCloseFileInZip(w)) return e;
    }
    size_t oldLength = strlen(oldName), newLength = strlen(newName);
    if (newLength == 0 || newLength > 0xFFFF) return ZIP_PARAMERROR;
    if (!ZipCentralDirFindEntry(w, oldName, nullptr, nullptr)) return ZIP_PARAMERROR;
    if (strcmp(oldName, newName) == 0) return ZIP_OK;
    if (ZipCentralDirFindEntry(w, newName, nullptr, nullptr)) return ZIP_PARAMERROR; // names stay unique
    if (int e = CompactEntries(w)) return e;
    uint32_t local = 0, length = 0;
    int found = ZipFindLocalEntry(w, oldName, &local, &length);
    if (found <= 0) return found == 0 ? ZIP_INTERNALERROR : found;
    uint32_t p = 0;
    if (int e = Tell(w, &p)) return e;
    // Going from a.txt to notes.txt gives 9 - 5 = 4: four bytes are inserted at the start of the
    // name, the extra field and data move up, and the new name then overwrites all 9 bytes.
    int64_t d = int64_t(newLength) - int64_t(oldLength);
    int e = ZIP_OK;
    if (d < 0) e = ZipFileRemoveBytes(w, w->stream, local + kLocalFixed, uint32_t(-d));
    else if (d > 0) e = ZipFileInsertSpace(w, w->stream, local + kLocalFixed, uint32_t(d));
    uint8_t two[2];
    PutU16(two, uint32_t(newLength));
    // The name length lies at offset 26 of the local header and has to agree with the directory,
    // which EntryExtent checks.
    if (e == ZIP_OK) e = SeekTo(w, local + 26);
    if (e == ZIP_OK) e = Write(w, two, 2);
    if (e == ZIP_OK) e = SeekTo(w, local + kLocalFixed);
    if (e == ZIP_OK) e = Write(w, newName, uint32_t(newLength));
    if (e != ZIP_OK) return e;

    uint32_t rec = 0, recLength = 0;
    // Still searched by the old name, because the directory has not been changed yet.
    if (!ZipCentralDirFindEntry(w, oldName, &rec, &recLength)) return ZIP_INTERNALERROR;
    if (d < 0) e = ZipCentralDirRemoveBytes(w, rec + kCentralFixed, uint32_t(-d));
    else if (d > 0) e = ZipCentralDirInsertSpace(w, rec + kCentralFixed, uint32_t(d));
    if (e != ZIP_OK) return e;
    // Addressed through centralDir again, as inserting space may have moved the block.
    PutU16(w->centralDir + rec + 28, uint32_t(newLength));
    memcpy(w->centralDir + rec + kCentralFixed, newName, newLength);
    // The renamed entry keeps its own offset, since just those greater than it are shifted.
    if (int e2 = ZipCentralDirAdjustOffsets(w, local - w->offsetAdjust, d)) return e2;
    return SeekTo(w, uint32_t(int64_t(p) + d));
}
