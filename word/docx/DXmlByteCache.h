// The byte offsets of the start tags of every paragraph (w:p) and table row (w:tr) of the stories, one
// 32-bit entry per element in story order, so that a story part finds a paragraph's XML without
// scanning the part. The entries live in the table work stream (kind 117 of the document information
// record). When an edit moves a part's bytes, the offsets after it move too; up to two such shifts wait
// in memory and are applied lazily. Every entry change made while editing is journalled in
// "<id>xmlByteCache.qel" so that undo and redo put the entries back. A shift that opens bytes (in all,
// whatever it took back since) may go on waiting after its change ends: its record is written then (the
// journal reads as if it had been applied), and a flush, an undo or redo, or an edit that needs the
// stored values applies it.
//
// Journal: one chunk per change that altered entries: change number, record count, the records, then
// number and count again (so the file can be walked backwards). Record: kind byte, payload, kind byte
// again: 0 inserted (index, value), 1 removed (index, old value), 2 changed (index, old, new), 3 shifted
// (first index, last index, threshold, delta). All numbers 32-bit little-endian.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/model/records/DDataObject.h"

#include <cstdint>

class VFile;

namespace scribon {

class DataStream;

constexpr uint32_t kXmlByteCacheKind = 117;
constexpr uint32_t kXmlByteCachePlaceholder = 0x7ffe7ffe;

enum : uint8_t {
    kByteCacheInserted = 0,
    kByteCacheRemoved = 1,
    kByteCacheChanged = 2,
    kByteCacheShifted = 3,
};

struct ByteCacheShift {
    uint32_t first;
    uint32_t last;
    uint32_t threshold;
    int32_t delta;
    // The part of delta whose record is already in the journal (0 or more): the journal's entries are
    // the stored ones with that part applied.
    int32_t recorded = 0;
};

class DXmlByteCache : public DDataObject {
public:
    DXmlByteCache() = default;
    ~DXmlByteCache() override;
    DXmlByteCache(const DXmlByteCache&) = delete;
    DXmlByteCache& operator=(const DXmlByteCache&) = delete;

    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError Flush() override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // Binds the window (the document information record's place for the kind) and opens an existing
    // journal, checking it whole: a crash's unfinished last chunk is dropped, anything else that does
    // not check is wordErrCorruptJournal.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind);

    // wpdmErrIndexOutOfRange when index is not below the count.
    [[nodiscard]] QelError GetEntry(uint32_t index, uint32_t* value);
    // Appends without a journal record (used while a story is indexed).
    [[nodiscard]] QelError Append(uint32_t value);
    // index may be the count (an entry after the last one). A failed call leaves the count as it was.
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t value);
    [[nodiscard]] QelError RemoveEntry(uint32_t index);
    [[nodiscard]] QelError SetEntry(uint32_t index, uint32_t value);
    // Every entry in [first, last] whose value is at least threshold moves by delta, now or later.
    [[nodiscard]] QelError AddDeferredShift(uint32_t first, uint32_t last, uint32_t threshold, int32_t delta);
    [[nodiscard]] QelError ApplyDeferredShifts();
    // Records the waiting shifts at a change's end: those that opened bytes in all keep waiting, the
    // others are applied.
    [[nodiscard]] QelError RecordDeferredShifts();

    uint32_t GetCount() const { return count; }
    // Passes that rewrote stored offsets (one per shift applied); for the benchmark.
    uint64_t ShiftPassCount() const { return shiftPasses; }

    IFib* fib = nullptr;                       // borrowed
    GChangeJournal* changeJournal = nullptr;   // borrowed
    IPlatformModelExtender* extender = nullptr; // borrowed
    const char* prefix = nullptr;              // borrowed
    uint32_t kind = kXmlByteCacheKind;
    DataStream* dataStream = nullptr;          // owned
    uint32_t count = 0;
    VFile* journal = nullptr;                  // owned
    bool journalOpen = false;
    uint32_t chunkStart = 0;
    uint32_t chunkRecords = 0;
    bool recording = true;
    uint32_t deferredCount = 0;
    ByteCacheShift deferred[2] = {};

private:
    uint32_t UndoPosition() const;
    [[nodiscard]] QelError SeekEntry(uint32_t index);
    [[nodiscard]] QelError ReadStored(uint32_t index, uint32_t* value);
    [[nodiscard]] QelError WriteStored(uint32_t index, uint32_t value);
    [[nodiscard]] QelError ShiftEntries(uint32_t first, uint32_t last, uint32_t threshold, int32_t delta);
    [[nodiscard]] QelError WriteRecord(uint8_t kind, const uint32_t* values, uint32_t n);
    [[nodiscard]] QelError ValidateAndPlaceJournal(uint32_t undoPosition);
    [[nodiscard]] QelError Replay(bool undo);
    [[nodiscard]] QelError ApplyRecord(uint8_t kind, const uint32_t* v, bool undo);
    [[nodiscard]] QelError InsertStored(uint32_t index, uint32_t value);
    [[nodiscard]] QelError RemoveStored(uint32_t index, uint32_t* oldValue);

    uint64_t shiftPasses = 0;
};

// Payload bytes of a journal record kind; false for an unknown kind.
bool ByteCacheRecordPayload(uint8_t kind, uint32_t* bytes);

}  // namespace scribon
