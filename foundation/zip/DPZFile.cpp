// The piece-wise zip stream. Crash safety: a piece is stored under a new id
// before its old entry goes; entries the archive's index refers to are removed
// only after a new index has replaced it ("ZipPartsNew" written, then renamed),
// so the archive always holds a complete earlier state.
#include "foundation/zip/DPZFile.h"

#include "foundation/zip/ZipWriter.h"
#include "third_party/minizip/unzip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kCopyStep = 16384;
constexpr const char kIndexName[] = "ZipParts";
constexpr const char kNewIndexName[] = "ZipPartsNew";

// Both variables are global, so the step count is shared by every DPZFile object in the process.
// Once gCrashed is set, StepAllowed refuses further changes until InjectCrashAfterSteps is called
// again.
uint32_t gCrashAfter = 0; // 0: off
bool gCrashed = false;

// One change of the archive is about to start; false once the injected crash happened.
bool StepAllowed() {
    // The refused step is the one that brings the counter to zero: with 3 set, two changes go
    // through and the third fails. The code asks before opening a writer that changes the archive,
    // so a refusal leaves the file as the last finished change left it.
    if (gCrashed) return false;
    if (gCrashAfter == 0) return true;
    if (--gCrashAfter == 0) gCrashed = true;
    return !gCrashed;
}

// The buffer must hold 16 bytes. The longest name, "ID_4294967295", takes 14 with its terminator.
void PieceName(uint32_t id, char* out) { snprintf(out, 16, "ID_%u", unsigned(id)); }

// The id of a piece entry's name ("ID_" and decimal digits), or 0.
uint32_t PieceIdOfName(const char* name) {
    // Zero doubles as "not a piece", which works because stored pieces have ids from 1 up. "ID_12"
    // gives 12, while "ID_", "ID_0" and "ID_1x" all give 0.
    if (strncmp(name, "ID_", 3) != 0 || !name[3]) return 0;
    uint64_t v = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + uint64_t(*p - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the name
        // is.
        if (v > 0xFFFFFFFFull) return 0;
    }
    return uint32_t(v);
}

bool Contains(const ValueArray& a, uint32_t v) {
    for (uint32_t i = 0; i < a.count; ++i)
        if (a.Items()[i] == v) return true;
    return false;
}

// The writer or reader over the archive's VFile, closed again when done.
struct ArchiveAccess {
    // The zip handles are opened with the address of funcs, which is set up with the address of
    // context. Keep this object in scope until the handle is closed, and afterwards for FromZip,
    // which reads the error left in context.
    explicit ArchiveAccess(VFile* file) {
        context.file = file;
        ZipFileFuncsInitForVFile(&funcs, &context);
    }
    // Turns a zip result into a QelError. ZIP_ERRNO means that the file layer failed, so the error
    // recorded in context is returned if it is positive and fits 32 bits; otherwise the generic
    // file error stands in.
    QelError FromZip(int result) const {
        switch (result) {
        case ZIP_OK: return kQelOk;
        case ZIP_PARAMERROR: return generalErrInvalidParameter;
        case ZIP_INTERNALERROR: return generalErrMemoryError;
        case ZIP_ERRNO:
            return context.lastError > 0 && context.lastError <= 0xFFFFFFFF ? QelError(context.lastError)
                                                                             : vfileErrUnknown;
        default: return vfileErrUnknown;
        }
    }
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
};

} // namespace

// Passing 0 switches the injection off and also clears a crash that has already happened.
void DPZFile::InjectCrashAfterSteps(uint32_t steps) {
    gCrashAfter = steps;
    gCrashed = false;
}

// The creator holds the first reference. The object cannot store data before Open has set
// pieceLimit and prepared both caches; kDPZNoPiece marks a cache that holds no piece.
DPZFile::DPZFile()
    : refCount(1), position(0), indexInZip(0), cacheAPiece(kDPZNoPiece), cacheBPiece(kDPZNoPiece), cacheADirty(0),
      cacheBDirty(0), pieceLimit(0), nextId(1) {}

DPZFile::~DPZFile() {
    pieces.Free();
    committedIds.Free();
    idsToRemove.Free();
}

// Bit 0 of flags decides whether the memory is freed too or the object is only destroyed in place.
void DPZFile::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DPZFile();
}

uint32_t DPZFile::AddRef() { return ++refCount; }

uint32_t DPZFile::Release() {
    // A count already at zero stays there instead of wrapping round to a huge value.
    if (refCount == 0) return 0;
    if (--refCount > 0) return refCount;
    DeletingDestructor(1);
    return 0;
}

// The size is not stored but summed from the pieces on each call, so a change to a piece's size in
// the list takes effect at once. The sum is 64 bits wide and capped at the 32-bit maximum.
uint32_t DPZFile::StreamSize() const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < pieces.count; ++i) total += pieces[i].second;
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total);
}

// A missing file and an empty one both count as no content. Callers use this to choose between
// creating an archive and adding to one, and to skip removals when there is nothing to remove
// from.
QelError DPZFile::ArchiveHasContent(bool* out) {
    *out = false;
    bool exists = false;
    if (QelError e = zipFile.Exists(&exists)) return e;
    if (!exists) return kQelOk;
    if (QelError e = zipFile.Open(kVFileReadOnly)) return e;
    uint32_t size = 0;
    QelError e = zipFile.GetSize(&size);
    QelError c = zipFile.Close();
    *out = size > 0;
    // The file is closed even if reading its size failed, and the earlier of the two errors is
    // reported.
    return e != kQelOk ? e : c;
}

// Half of sizeArg becomes the fill limit of a piece, hence the minimum of 2, which gives a limit
// of 1. With 1000, appended data fills pieces up to 500 bytes, while inserts may let a piece grow
// to 1000 before it is split.
QelError DPZFile::Open(VFile* archiveFile, uint32_t sizeArg, VFile* cacheFileA, VFile* cacheFileB) {
    if (!archiveFile || sizeArg < 2) return generalErrInvalidParameter;
    pieceLimit = sizeArg / 2;
    if (QelError e = zipFile.CopyPathFrom(*archiveFile)) return e;
    bool content = false;
    if (QelError e = ArchiveHasContent(&content)) return e;
    if (content) {
        if (QelError e = ReadPieceIndex()) return e;
    }
    // The list must hold at least one piece, since LocatePosition finds no place in an empty list.
    // A new stream therefore starts with an empty piece of id 0, the id that means "never stored".
    if (pieces.count > 0) {
        indexInZip = 1;
    } else if (QelError e = pieces.Append(0, 0)) {
        return e;
    }
    VFile* given[2] = {cacheFileA, cacheFileB};
    VFile* caches[2] = {&cacheA, &cacheB};
    for (int k = 0; k < 2; ++k) {
        // A cache without a given file gets a temporary path. Either way the file is created first
        // and then kept open for reading and writing.
        QelError e = given[k] ? caches[k]->CopyPathFrom(*given[k]) : caches[k]->SetTemporaryPath();
        if (e == kQelOk) e = caches[k]->Create();
        if (e == kQelOk) e = caches[k]->Open(kVFileReadWrite);
        if (e != kQelOk) return e;
    }
    position = 0;
    return kQelOk;
}

// Reads and checks the index against the archive's entries: every stored
// piece must have its entry, of the size the index gives. Piece entries the
// index does not name (left by an interrupted change) are dropped at Flush.
QelError DPZFile::ReadPieceIndex() {
    ArchiveAccess access(&zipFile);
    unzFile u = ZipOpenReader(&access.funcs);
    if (!u) return generalErrUnknownError;
    ValuePairArray entries; // (id, size) of the piece entries
    QelError e = kQelOk;
    bool haveIndex = false, anyEntry = false;
    uint32_t indexSize = 0;
    char name[300];
    for (int r = unzGoToFirstFile(u); r == UNZ_OK && e == kQelOk; r = unzGoToNextFile(u)) {
        unz_file_info info;
        if (unzGetCurrentFileInfo(u, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            e = vfileErrUnknown;
            break;
        }
        anyEntry = true;
        // A name that does not fit the buffer is cut off and may lack its terminator, so it must
        // not reach the string comparisons below.
        if (info.size_filename >= sizeof name) continue;
        if (strcmp(name, kIndexName) == 0) {
            haveIndex = true;
            indexSize = info.uncompressed_size > 0xFFFFFFFFul ? 0xFFFFFFFFu : uint32_t(info.uncompressed_size);
        } else if (strcmp(name, kNewIndexName) == 0) {
            // An index written but not yet put in place: the old one still counts.
        } else if (uint32_t id = PieceIdOfName(name)) {
            if (info.uncompressed_size > 0xFFFFFFFFul) e = vfileErrUnknown;
            else e = entries.Append(id, uint32_t(info.uncompressed_size));
        }
    }
    if (e == kQelOk && anyEntry && !haveIndex) e = vfileErrUnknown; // the piece order is lost
    // The extra one allows for a piece that was never stored: flushing a new, empty stream writes
    // an 8-byte index with one piece and no piece entry. The check also bounds the allocation
    // below by the number of entries really present.
    if (e == kQelOk && haveIndex) {
        // At most one piece per entry besides the index, 8 bytes each.
        if (indexSize % 8 != 0 || indexSize == 0 || indexSize / 8 > entries.count + 1) e = vfileErrUnknown;
    }
    uint8_t* buf = nullptr;
    if (e == kQelOk && haveIndex) {
        buf = static_cast<uint8_t*>(malloc(indexSize));
        if (!buf) e = generalErrMemoryError;
        else if (unzLocateFile(u, kIndexName, 1) != UNZ_OK || unzOpenCurrentFile(u) != UNZ_OK) e = vfileErrUnknown;
        else {
            int got = unzReadCurrentFile(u, buf, indexSize);
            uint8_t more = 0;
            // Asking for one more byte confirms that the data ends exactly at the announced size.
            if (got != int(indexSize) || unzReadCurrentFile(u, &more, 1) != 0) e = vfileErrUnknown;
            if (unzCloseCurrentFile(u) != UNZ_OK && e == kQelOk) e = vfileErrUnknown; // CRC
        }
    }
    unzClose(u);
    uint64_t total = 0;
    uint32_t maxId = 0;
    for (uint32_t i = 0; e == kQelOk && haveIndex && i < indexSize / 8; ++i) {
        // Each record is the id followed by the size, both little-endian, as WritePieceIndex
        // writes them. The bytes 05 00 00 00 00 01 00 00 mean id 5 and size 256.
        const uint8_t* p = buf + 8 * i;
        uint32_t id = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
        uint32_t size = p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24;
        total += size;
        bool ok = total <= 0xFFFFFFFFull;
        if (id == 0) {
            ok = ok && size == 0; // never stored, so empty
        } else {
            uint32_t found = 0;
            // Scoring a wrong size as 100 lets one comparison cover every case: a missing entry
            // gives 0, two matching entries give 2, and a match beside a wrong-sized duplicate
            // gives 101. Only a single correct entry gives 1.
            for (uint32_t k = 0; k < entries.count; ++k)
                if (entries[k].first == id) found += entries[k].second == size ? 1 : 100;
            ok = ok && found == 1; // exactly one entry, of that size
            // Two pieces sharing one entry would break as soon as one of them was rewritten and
            // its entry dropped, so a repeated id is rejected.
            for (uint32_t k = 0; ok && k < pieces.count; ++k) ok = pieces[k].first != id;
        }
        if (!ok) e = vfileErrUnknown;
        if (e == kQelOk) e = pieces.Append(id, size);
        if (e == kQelOk && id) e = committedIds.Append(id);
        if (id > maxId) maxId = id;
    }
    free(buf);
    // Entries the index does not name still raise maxId, so that a new piece never takes a name
    // already present in the archive. They are queued here for removal rather than removed while
    // reading.
    for (uint32_t k = 0; e == kQelOk && k < entries.count; ++k) {
        if (entries[k].first > maxId) maxId = entries[k].first;
        if (!Contains(committedIds, entries[k].first) && !Contains(idsToRemove, entries[k].first))
            e = idsToRemove.Append(entries[k].first);
    }
    entries.Free();
    // Leaves no half-read lists behind when the index is rejected. Setting count to 0 empties a
    // list but keeps its memory for the destructor to free.
    if (e != kQelOk) {
        pieces.count = 0;
        committedIds.count = 0;
        idsToRemove.count = 0;
        return e;
    }
    // The next id would wrap to 0, which is reserved for pieces never stored.
    if (maxId == 0xFFFFFFFFu) return vfileErrUnknown;
    nextId = maxId + 1;
    return kQelOk;
}

// Returns an id above every id in the list and at least nextId, without reserving it. StorePiece
// advances nextId once the entry has been written.
uint32_t DPZFile::NextPieceId() {
    uint32_t id = nextId;
    for (uint32_t i = 0; i < pieces.count; ++i)
        if (pieces[i].first >= id) id = pieces[i].first + 1;
    return id;
}

QelError DPZFile::RemoveZipEntry(const char* name) { return RemoveEntries(name, nullptr); }

QelError DPZFile::RemoveZipEntries(const ValueArray& ids) { return ids.count ? RemoveEntries(nullptr, &ids) : kQelOk; }

// Removes the named entry or the pieces' entries in one change of the archive.
QelError DPZFile::RemoveEntries(const char* name, const ValueArray* ids) {
    bool content = false;
    if (QelError e = ArchiveHasContent(&content)) return e;
    // Nothing can be removed from a missing or empty archive, so this succeeds without using up a
    // step.
    if (!content) return kQelOk;
    if (!StepAllowed()) return vfileErrUnknown;
    ArchiveAccess access(&zipFile);
    ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &access.funcs);
    if (!w) return vfileErrUnknown;
    int r = name ? ZipRemoveEntry(w, name) : ZIP_OK;
    char pieceName[16];
    for (uint32_t i = 0; ids && r == ZIP_OK && i < ids->count; ++i) {
        PieceName(uint32_t(ids->Items()[i]), pieceName);
        r = ZipRemoveEntry(w, pieceName);
    }
    // The writer is closed even after a failed removal, and the removal's error takes precedence
    // over the one from closing.
    int c = zipClose(w, nullptr);
    return access.FromZip(r != ZIP_OK ? r : c);
}

// An entry the stream no longer needs: gone at once unless the archive's index
// still refers to it.
QelError DPZFile::DropPieceEntry(uint32_t id) {
    if (id == 0) return kQelOk;
    // Suppose the index names id 3 and the piece is stored as 7 and then as 8. Id 3 is only
    // queued, because the index on disk still needs it, while 7 was never in an index and is
    // removed at once. Flush works off the queue.
    if (Contains(committedIds, id)) return Contains(idsToRemove, id) ? kQelOk : idsToRemove.Append(id);
    char name[16];
    PieceName(id, name);
    return RemoveZipEntry(name);
}

// Writes piece i from the given cache to a new entry and switches the list to the new id. The
// cache must hold that piece. The length comes from the piece list, not from the cache file, and
// the dirty flag is left for the caller to clear.
QelError DPZFile::StorePiece(VFile* cache, uint32_t i) {
    if (i >= pieces.count) return generalErrInvalidParameter;
    uint32_t oldId = pieces[i].first, size = pieces[i].second;
    uint32_t id = NextPieceId();
    bool content = false;
    if (QelError e = ArchiveHasContent(&content)) return e;
    if (!StepAllowed()) return vfileErrUnknown;
    ArchiveAccess access(&zipFile);
    ZipWriter* w = zipOpen2(kZipVFileMarker, content ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr,
                            &access.funcs);
    if (!w) return generalErrUnknownError;
    char name[16];
    PieceName(id, name);
    auto* buf = static_cast<uint8_t*>(malloc(kCopyStep));
    QelError e = buf ? kQelOk : generalErrMemoryError;
    int r = e == kQelOk ? zipOpenNewFileInZip(w, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) : ZIP_OK;
    if (e == kQelOk && r == ZIP_OK) e = cache->SeekTo(0);
    // Copies in blocks of at most 16384 bytes: 40000 bytes go as 16384, 16384 and 7232. A size of
    // 0 skips the loop and stores an empty entry. A short read from the cache is an error, since
    // the entry would otherwise lack data.
    for (uint32_t done = 0; e == kQelOk && r == ZIP_OK && done < size;) {
        uint32_t step = size - done < kCopyStep ? size - done : kCopyStep, got = 0;
        e = cache->Read(step, buf, &got);
        if (e == kQelOk && got != step) e = vfileErrEOF;
        if (e == kQelOk) r = zipWriteInFileInZip(w, buf, step);
        done += step;
    }
    free(buf);
    if (e == kQelOk && r == ZIP_OK) r = zipCloseFileInZip(w);
    int c = zipClose(w, nullptr);
    if (e == kQelOk) e = access.FromZip(r != ZIP_OK ? r : c);
    if (e != kQelOk) return e;
    // The list changes only after the writer has closed without error. Until then the piece keeps
    // its old id, whose entry is still in the archive.
    pieces[i].first = id;
    nextId = id + 1;
    return DropPieceEntry(oldId);
}

// Replaces the cache's content with the stored piece and fails unless the entry yields exactly the
// size in the list. Pieces with id 0 have no entry and are refused; LoadPieceIntoCache handles
// them by emptying the cache.
QelError DPZFile::LoadPiece(VFile* cache, uint32_t i) {
    if (i >= pieces.count || pieces[i].first == 0) return generalErrInvalidParameter;
    if (QelError e = cache->SetSize(0)) return e;
    ArchiveAccess access(&zipFile);
    unzFile u = ZipOpenReader(&access.funcs);
    if (!u) return generalErrUnknownError;
    char name[16];
    PieceName(pieces[i].first, name);
    QelError e = kQelOk;
    if (unzLocateFile(u, name, 1) != UNZ_OK || unzOpenCurrentFile(u) != UNZ_OK) {
        unzClose(u);
        return vfileErrUnknown;
    }
    auto* buf = static_cast<uint8_t*>(malloc(kCopyStep));
    if (!buf) e = generalErrMemoryError;
    uint64_t total = 0;
    if (e == kQelOk) e = cache->SeekTo(0);
    while (e == kQelOk) {
        int got = unzReadCurrentFile(u, buf, kCopyStep);
        if (got < 0) e = vfileErrUnknown;
        if (got <= 0) break;
        total += uint32_t(got);
        // Tested before writing, so an entry longer than expected cannot fill the cache file
        // beyond the piece's size.
        if (total > pieces[i].second) e = vfileErrUnknown;
        if (e == kQelOk) e = cache->Write(uint32_t(got), buf, nullptr);
    }
    free(buf);
    if (unzCloseCurrentFile(u) != UNZ_OK && e == kQelOk) e = vfileErrUnknown; // CRC
    unzClose(u);
    if (e == kQelOk && total != pieces[i].second) e = vfileErrUnknown;
    return e;
}

// Chooses which cache to give up. An empty cache is taken first; otherwise the piece next to i is
// kept where there is one, so that work across a boundary does not keep reloading. With piece 4 in
// A and 7 in B, asking for 5 replaces B, and asking for 8 replaces A.
QelError DPZFile::LoadPieceIntoCache(uint32_t i) {
    bool useB;
    if (cacheAPiece == kDPZNoPiece) useB = false;
    else if (cacheBPiece == kDPZNoPiece) useB = true;
    else if (i == cacheAPiece + 1) useB = true;
    else if (i == cacheBPiece + 1) useB = false;
    else if (cacheAPiece == i + 1) useB = true;
    else useB = false;
    VFile* cache = useB ? &cacheB : &cacheA;
    uint32_t& held = useB ? cacheBPiece : cacheAPiece;
    uint8_t& dirty = useB ? cacheBDirty : cacheADirty;
    // Changed content exists only in the cache, so it must reach the archive before the cache is
    // reused. If that fails, the cache keeps its piece and its dirty flag.
    if (dirty && held != kDPZNoPiece) {
        if (QelError e = StorePiece(cache, held)) return e;
    }
    dirty = 0;
    // Cleared before loading, so a failed load cannot leave the cache marked as holding a piece it
    // has only partly received.
    held = kDPZNoPiece;
    // An id of 0 here means an empty piece: one with bytes but no entry is still dirty in its
    // cache, and is stored before it is pushed out.
    QelError e = pieces[i].first == 0 ? cache->SetSize(0) : LoadPiece(cache, i);
    if (e != kQelOk) return e;
    held = i;
    return kQelOk;
}

// Finds the piece containing a stream position and brings it into a cache. With forWrite the cache
// is marked dirty at once, so callers need not do so after changing it. The returned cache is only
// good until the next call that may load or split a piece.
QelError DPZFile::LocatePosition(uint32_t at, bool forWrite, VFile** cacheOut, uint32_t* pieceOut,
                                 uint32_t* pieceStartOut) {
    uint64_t start = 0;
    uint32_t i = 0;
    for (; i < pieces.count; ++i) {
        // A position on a boundary belongs to the following piece: with pieces of 500 and 300
        // bytes, 500 is the start of the second. Only the last piece also accepts its own end,
        // here 800, which is where appending starts. Any position beyond that is an error.
        if (start + pieces[i].second > at) break;
        if (i + 1 == pieces.count && start + pieces[i].second == at) break;
        start += pieces[i].second;
    }
    if (i >= pieces.count) return fileStreamErrBeyondEnd;
    if (cacheAPiece != i && cacheBPiece != i) {
        if (QelError e = LoadPieceIntoCache(i)) return e;
    }
    bool inA = cacheAPiece == i;
    if (forWrite) (inA ? cacheADirty : cacheBDirty) = 1;
    *cacheOut = inA ? &cacheA : &cacheB;
    *pieceOut = i;
    *pieceStartOut = uint32_t(start);
    return kQelOk;
}

// Cuts piece i at the limit and puts the rest in a new piece i + 1, held in the other cache. Piece
// i must already be cached, and marked dirty by the caller, because its file is shortened here. At
// a limit of 500, a piece of 1200 becomes 500 and 700; one of exactly 500 is simply followed by an
// empty piece.
QelError DPZFile::SplitPiece(uint32_t i) {
    if (i >= pieces.count || (cacheAPiece != i && cacheBPiece != i)) return generalErrInvalidParameter;
    bool inA = cacheAPiece == i;
    VFile* from = inA ? &cacheA : &cacheB;
    VFile* to = inA ? &cacheB : &cacheA;
    uint32_t& toPiece = inA ? cacheBPiece : cacheAPiece;
    uint8_t& toDirty = inA ? cacheBDirty : cacheADirty;
    uint32_t size = pieces[i].second;
    uint32_t rest = size > pieceLimit ? size - pieceLimit : 0;
    // The other cache is about to be overwritten, so its changed piece is stored first, while its
    // index in the list is still valid.
    if (toDirty && toPiece != kDPZNoPiece) {
        if (QelError e = StorePiece(to, toPiece)) return e;
    }
    toDirty = 0;
    // With this cache released, only piece i is still cached. The insertion below moves later
    // pieces up by one but not piece i, so no cached index has to be adjusted.
    toPiece = kDPZNoPiece;
    if (QelError e = to->SetSize(0)) return e;
    auto* buf = static_cast<uint8_t*>(malloc(kCopyStep));
    if (!buf) return generalErrMemoryError;
    QelError e = kQelOk;
    for (uint32_t done = 0; e == kQelOk && done < rest;) {
        uint32_t step = rest - done < kCopyStep ? rest - done : kCopyStep, got = 0;
        e = from->SeekTo(pieceLimit + done);
        if (e == kQelOk) e = from->Read(step, buf, &got);
        if (e == kQelOk && got != step) e = vfileErrEOF;
        if (e == kQelOk) e = to->Write(step, buf, nullptr);
        done += step;
    }
    free(buf);
    // The tail is cut off only after all of it has been copied to the other cache.
    if (e == kQelOk && rest) e = from->SetSize(pieceLimit);
    if (e == kQelOk) e = pieces.InsertAt(i + 1, 0, rest);
    if (e != kQelOk) return e;
    if (rest) pieces[i].second = pieceLimit;
    toPiece = i + 1;
    // The new piece has id 0 and no entry, so its bytes exist only in this cache until it is
    // stored.
    toDirty = 1;
    return kQelOk;
}

// Reads across piece boundaries and stops at the end of the stream with success and a smaller
// count. With pieces of 500 and 300 bytes, reading 400 from position 450 takes 50 and then 300 and
// reports 350.
QelError DPZFile::Read(uint32_t count, void* destination, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (count && !destination) return generalErrInvalidParameter;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t done = 0;
    QelError e = kQelOk;
    while (done < count) {
        VFile* cache = nullptr;
        uint32_t i = 0, start = 0;
        e = LocatePosition(position, false, &cache, &i, &start);
        if (e != kQelOk) break;
        uint32_t step = start + pieces[i].second - position;
        if (step > count - done) step = count - done;
        if (step == 0) break;
        uint32_t got = 0;
        e = cache->SeekTo(position - start);
        if (e == kQelOk) e = cache->Read(step, out + done, &got);
        if (e == kQelOk && got != step) e = vfileErrEOF;
        if (e != kQelOk) break;
        position += step;
        done += step;
    }
    if (countOut) *countOut = done;
    return e;
}

// Overwrites existing bytes and, at the end of the stream, appends. With a limit of 500, writing
// 1200 bytes to an empty stream gives pieces of 500, 500 and 200. countOut is updated after each
// part, so it is right even if a later part fails.
QelError DPZFile::Write(uint32_t count, const void* source, uint32_t* countOut) {
    if (countOut) *countOut = 0;
    if (count && !source) return generalErrInvalidParameter;
    if (uint64_t(StreamSize()) + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    auto* in = static_cast<const uint8_t*>(source);
    uint32_t done = 0;
    while (done < count) {
        VFile* cache = nullptr;
        uint32_t i = 0, start = 0;
        if (QelError e = LocatePosition(position, true, &cache, &i, &start)) return e;
        uint32_t offset = position - start;
        uint32_t step = pieces[i].second - offset;
        if (step > count - done) step = count - done;
        // No bytes left in the piece means the position is at the end of the stream, because an
        // inner boundary is resolved to the next piece. So only the last piece grows here.
        if (step == 0) {
            // At the end of the last piece: fill it up to the limit, then start a new one.
            if (pieces[i].second >= pieceLimit) {
                if (QelError e = SplitPiece(i)) return e;
                // The position now belongs to the new piece, so it has to be located again before
                // anything is written.
                continue;
            }
            step = pieceLimit - pieces[i].second;
            if (step > count - done) step = count - done;
            if (QelError e = cache->SeekTo(offset)) return e;
            if (QelError e = cache->Write(step, in + done, nullptr)) return e;
            pieces[i].second += step;
        } else {
            if (QelError e = cache->SeekTo(offset)) return e;
            if (QelError e = cache->Write(step, in + done, nullptr)) return e;
        }
        position += step;
        done += step;
        if (countOut) *countOut = done;
    }
    return kQelOk;
}

// Seeking past the end extends the stream with zero bytes: in a stream of 100 bytes, an offset of
// 20 from the end makes it 120 long. The sum is done in 64 bits, so negative and oversized targets
// are caught before narrowing.
QelError DPZFile::Seek(int32_t offset, uint32_t origin) {
    int64_t base;
    switch (origin) {
    case kStreamSeekStart: base = 0; break;
    case kStreamSeekCurrent: base = position; break;
    case kStreamSeekEnd: base = StreamSize(); break;
    default: return generalErrInvalidParameter;
    }
    int64_t target = base + offset;
    if (target < 0 || target > 0xFFFFFFFFll) return generalErrInvalidParameter;
    if (uint64_t(target) > StreamSize()) {
        if (QelError e = SetSize(uint32_t(target))) return e;
    }
    position = uint32_t(target);
    return kQelOk;
}

QelError DPZFile::Tell(uint32_t* positionOut) {
    if (!positionOut) return generalErrInvalidParameter;
    *positionOut = position;
    return kQelOk;
}

QelError DPZFile::GetSize(uint32_t* sizeOut) {
    if (!sizeOut) return generalErrInvalidParameter;
    *sizeOut = StreamSize();
    return kQelOk;
}

QelError DPZFile::SetSize(uint32_t newSize) {
    uint32_t size = StreamSize(), oldPosition = position;
    if (newSize > size) {
        // WriteFill and DeleteBytes work at the current position, so it is moved to where the
        // change begins. On success the old position is restored, or the new end if the old one
        // was cut off.
        position = size;
        if (QelError e = WriteFill(newSize - size, 0)) return e;
    } else if (newSize < size) {
        position = newSize;
        if (QelError e = DeleteBytes(size - newSize)) return e;
    }
    position = newSize < oldPosition ? newSize : oldPosition;
    return kQelOk;
}

// Writes count copies of the byte at the current position through Write, so it overwrites what is
// there, extends the stream past its end and advances the position.
QelError DPZFile::WriteFill(uint32_t count, uint8_t byteValue) {
    uint32_t block = count < kCopyStep ? count : kCopyStep;
    if (block == 0) return kQelOk;
    auto* buf = static_cast<uint8_t*>(malloc(block));
    if (!buf) return vfileErrMemoryError;
    memset(buf, byteValue, block);
    QelError e = kQelOk;
    for (uint32_t done = 0; e == kQelOk && done < count;) {
        uint32_t step = count - done < block ? count - done : block;
        e = Write(step, buf, nullptr);
        done += step;
    }
    free(buf);
    return e;
}

// Inserts at the current position, shifting later bytes back, and leaves the position in front of
// the inserted data.
QelError DPZFile::InsertBytes(uint32_t count, const void* source) {
    if (count == 0 || !source) return generalErrInvalidParameter;
    if (uint64_t(StreamSize()) + count > 0xFFFFFFFFull) return vfileErrOutOfStorageSpace;
    VFile* cache = nullptr;
    uint32_t i = 0, start = 0;
    if (QelError e = LocatePosition(position, true, &cache, &i, &start)) return e;
    if (!cache) return vfileErrUnknown;
    if (QelError e = cache->SeekTo(position - start)) return e;
    if (QelError e = cache->InsertBytes(source, count)) return e;
    pieces[i].second += count;
    // Pieces may reach twice the limit, so small inserts do not split them each time. At a limit
    // of 500, a piece grown to 2200 becomes 500, 500, 500 and 700. Each split leaves the new piece
    // in a cache, as the next split requires.
    while (pieces[i].second > 2 * uint64_t(pieceLimit)) {
        if (QelError e = SplitPiece(i)) return e;
        ++i;
    }
    return kQelOk;
}

// Removes bytes after the position, which does not move, and quietly shortens a count that passes
// the end. With pieces of 500, 500 and 200, deleting 700 at position 400 trims the first to 400,
// drops the second and trims the third to 100.
QelError DPZFile::DeleteBytes(uint32_t count) {
    uint32_t size = StreamSize();
    if (position >= size) return kQelOk;
    if (count > size - position) count = size - position;
    while (count > 0) {
        VFile* cache = nullptr;
        uint32_t i = 0, start = 0;
        if (QelError e = LocatePosition(position, true, &cache, &i, &start)) return e;
        if (!cache) return vfileErrUnknown;
        uint32_t part = start + pieces[i].second - position;
        if (part > count) part = count;
        // A piece that goes completely is taken out of the list instead of being emptied, and its
        // entry is dropped or queued by DropPieceEntry.
        if (position == start && part == pieces[i].second) {
            // The whole piece goes.
            if (QelError e = DropPieceEntry(pieces[i].first)) return e;
            memmove(pieces.Items() + i, pieces.Items() + i + 1, sizeof(ValuePair) * (pieces.count - i - 1));
            pieces.count -= 1;
            // The caches refer to pieces by list index, so the indexes must follow the removal.
            // The cache of the removed piece is released without storing it, and a cached piece
            // further on moves down by one.
            uint32_t* held[2] = {&cacheAPiece, &cacheBPiece};
            uint8_t* dirty[2] = {&cacheADirty, &cacheBDirty};
            for (int k = 0; k < 2; ++k) {
                if (*held[k] == i) {
                    *held[k] = kDPZNoPiece;
                    *dirty[k] = 0;
                } else if (*held[k] != kDPZNoPiece && *held[k] > i) {
                    *held[k] -= 1;
                }
            }
        } else {
            if (QelError e = cache->SeekTo(position - start)) return e;
            if (QelError e = cache->DeleteBytes(part)) return e;
            pieces[i].second -= part;
        }
        count -= part;
    }
    if (pieces.count == 0) return pieces.Append(0, 0); // the stream always has a piece
    return kQelOk;
}

// Changes the archive in up to three steps: remove a leftover new index, write the new one, then
// swap it in. Changed pieces must have been stored before, since the index records their ids and
// sizes.
QelError DPZFile::WritePieceIndex() {
    if (pieces.count == 0) return kQelOk;
    uint32_t bytes = pieces.count * 8;
    auto* buf = static_cast<uint8_t*>(malloc(bytes));
    if (!buf) return generalErrMemoryError;
    for (uint32_t i = 0; i < pieces.count; ++i) {
        uint8_t* p = buf + 8 * i;
        uint32_t id = pieces[i].first, size = pieces[i].second;
        for (int k = 0; k < 4; ++k) {
            p[k] = uint8_t(id >> (8 * k));
            p[4 + k] = uint8_t(size >> (8 * k));
        }
    }
    // A new index is written beside the old one and takes its place in one
    // change, so an interruption leaves one complete index.
    QelError e = RemoveZipEntry(kNewIndexName);
    bool content = false;
    if (e == kQelOk) e = ArchiveHasContent(&content);
    if (e == kQelOk && !StepAllowed()) e = vfileErrUnknown;
    if (e == kQelOk) {
        ArchiveAccess access(&zipFile);
        // If no piece was ever stored, the archive may not exist yet, and it is then created with
        // the index as its first entry.
        ZipWriter* w = zipOpen2(kZipVFileMarker, content ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr,
                                &access.funcs);
        if (!w) {
            e = generalErrUnknownError;
        } else {
            int r = zipOpenNewFileInZip(w, kNewIndexName, nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1);
            if (r == ZIP_OK) r = zipWriteInFileInZip(w, buf, bytes);
            if (r == ZIP_OK) r = zipCloseFileInZip(w);
            int c = zipClose(w, nullptr);
            e = access.FromZip(r != ZIP_OK ? r : c);
        }
    }
    free(buf);
    if (e == kQelOk && !StepAllowed()) e = vfileErrUnknown;
    if (e == kQelOk) {
        ArchiveAccess access(&zipFile);
        ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &access.funcs);
        if (!w) return vfileErrUnknown;
        // The old index goes first so that the rename does not produce two entries of the same
        // name. Both happen within one writer session.
        int r = ZipRemoveEntry(w, kIndexName);
        if (r == ZIP_OK) r = ZipRenameEntryInPlace(w, kNewIndexName, kIndexName);
        int c = zipClose(w, nullptr);
        e = access.FromZip(r != ZIP_OK ? r : c);
    }
    if (e == kQelOk) indexInZip = 1;
    return e;
}

// Stores changed pieces, then the index, and only then removes outdated entries. The index must
// come after the pieces because StorePiece gives them new ids. On success both caches are also
// emptied and closed.
QelError DPZFile::Flush() {
    QelError e = kQelOk;
    if (cacheADirty && cacheAPiece != kDPZNoPiece) e = StorePiece(&cacheA, cacheAPiece);
    if (e == kQelOk) cacheADirty = 0;
    if (e == kQelOk && cacheBDirty && cacheBPiece != kDPZNoPiece) e = StorePiece(&cacheB, cacheBPiece);
    if (e == kQelOk) cacheBDirty = 0;
    if (e == kQelOk) e = WritePieceIndex();
    if (e == kQelOk) {
        // The new index is in place: entries only the old one named can go.
        committedIds.count = 0;
        for (uint32_t i = 0; e == kQelOk && i < pieces.count; ++i)
            if (pieces[i].first) e = committedIds.Append(pieces[i].first);
        ValueArray drop;
        for (uint32_t i = 0; e == kQelOk && i < idsToRemove.count; ++i)
            if (!Contains(committedIds, uint32_t(idsToRemove.Items()[i]))) e = drop.Append(idsToRemove.Items()[i]);
        // All outdated entries go in a single change of the archive. The queue is cleared only if
        // that succeeds.
        if (e == kQelOk) e = RemoveZipEntries(drop);
        drop.Free();
        if (e == kQelOk) idsToRemove.count = 0;
    }
    VFile* caches[2] = {&cacheA, &cacheB};
    for (VFile* cache : caches) {
        bool open = false;
        if (e == kQelOk && cache->IsOpen(&open) == kQelOk && open) {
            e = cache->SetSize(0);
            QelError c = cache->Close();
            if (e == kQelOk) e = c;
        }
    }
    cacheAPiece = cacheBPiece = kDPZNoPiece;
    cacheADirty = cacheBDirty = 0;
    position = 0;
    indexInZip = 0;
    pieceLimit = 0;
    return e;
}
