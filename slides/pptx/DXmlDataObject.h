// The base of every XML part object of an open .pptx: the part's bytes are edited in place through an
// edit buffer over the part stream (XmlEditBuffer), read with the foundation's pull tokenizer, and
// every insertion and deletion is recorded in the part's change file (PartChangeStore), one chunk per
// change of the model, so that undo and redo can replay them and a crashed run can be rebuilt.
//
// Change file ("xmltmp<n>.chg"), little-endian: u32 offset of the current chunk (0 = none), the part
// name in a 256-byte zero-padded slot, then chunks from offset 260. A chunk: "QELC" (stored C L E Q),
// change number, journal stamp, next and previous chunk offsets, records (kind 'I' or 'D', u32 position,
// u32 length, the bytes, at most 1024), and "ENDC" (stored C D N E).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"

#include <cstdint>
#include <string>
#include <vector>

class IQelShiftStream;
class VFile;

namespace vistrel {

class DXmlGenericChange;
class PackagePartCache;

constexpr uint32_t kChunkMarker = 0x51454C43; // "QELC" packed first-character-high, stored C L E Q
constexpr uint32_t kChunkEndMarker = 0x454E4443; // "ENDC", stored C D N E
constexpr uint32_t kChangeRecordCapacity = 1024;
constexpr uint32_t kChunkHeaderSize = 20;
constexpr uint32_t kChangeRecordHeaderSize = 9;
constexpr uint32_t kChangeFileFirstChunk = 260;
constexpr uint32_t kEditBufferLogicalEndFollows = 0x7FFF7FFF; // the logical end follows the stream's size

// The data-object interface of the slideshow model's parts.
class DDataObject {
public:
    virtual ~DDataObject() = default;
    [[nodiscard]] virtual QelError Flush() = 0;
    [[nodiscard]] virtual QelError CompleteLoad() { return kQelOk; }
    [[nodiscard]] virtual QelError StartChange() { return kQelOk; }
    [[nodiscard]] virtual QelError EndChange() { return kQelOk; }
    [[nodiscard]] virtual QelError Undo(uint8_t* changed) {
        if (changed)
            *changed = 0;
        return kQelOk;
    }
    [[nodiscard]] virtual QelError Redo(uint8_t* changed) {
        if (changed)
            *changed = 0;
        return kQelOk;
    }
    [[nodiscard]] virtual QelError FlushJournal() { return kQelOk; }
    [[nodiscard]] virtual QelError ClearJournal() { return kQelOk; }
    [[nodiscard]] virtual QelError DiscardRedo() { return kQelOk; }
    [[nodiscard]] virtual QelError OnStreamShift() = 0;
    virtual void Refresh() {}
};

// The bytes of a part stream as the part object edits them. Reads go through a small read window over the
// stream. Edits gather in one edit window: a run of bytes that stands in for a range of the stream, so that
// typing at one place never moves the rest of the stream; the stream is brought up to date (its tail moved
// once) only when the edit window is flushed, when an edit lands far from it or when it grows past its cap.
class XmlEditBuffer {
public:
    // The edit window grows up to this many bytes; an edit this far outside it starts a new one.
    static constexpr uint32_t kEditWindowCap = 256 * 1024;
    static constexpr uint32_t kEditWindowReach = 16 * 1024;

    [[nodiscard]] QelError Init(IQelShiftStream* stream, uint32_t base, uint32_t logicalEnd, uint32_t windowSize,
                                uint32_t fillPercent);
    // origin 0: from the base; 1: from the cursor. wordErrSeekBeyondEnd past the bytes' end.
    [[nodiscard]] QelError Seek(uint32_t origin, int64_t position);
    // Reading at the logical end gives a short count and no error.
    [[nodiscard]] QelError Read(void* buffer, uint32_t* count);
    [[nodiscard]] QelError Insert(uint32_t count, const void* bytes);
    [[nodiscard]] QelError Delete(uint32_t count);
    // Writes the edit window into the stream; the cursor stays where it is.
    [[nodiscard]] QelError Flush();
    // The cursor's position relative to the base.
    uint32_t Position() const { return cursor; }
    uint32_t LogicalEnd();
    uint32_t FillLimit() const { return fillLimit; }

private:
    // The size of the bytes as edited (the stream's size less the base, with the edit window's balance).
    [[nodiscard]] QelError ContentSize(uint32_t* size);
    // Makes the edit window reach logical position `at` (the window grows over the stream bytes between);
    // false when `at` lies too far from it (the caller flushes and starts a new one).
    [[nodiscard]] QelError ReachEditWindow(uint32_t at, bool* reached);
    [[nodiscard]] QelError ReadStream(uint32_t from, uint32_t count, uint8_t* out);

    IQelShiftStream* stream = nullptr; // borrowed
    uint32_t base = 0;
    uint32_t logicalEnd = 0;
    uint32_t windowSize = 4096;
    uint32_t fillPercent = 90;
    uint32_t fillLimit = 3686;
    // The read window: stream bytes [readStart, readStart + readCount) relative to the base.
    std::vector<uint8_t> window;
    uint32_t readStart = 0;
    uint32_t readCount = 0;
    // The edit window: `edit` stands in for the stream bytes [editStart, editStart + editReplaces).
    std::vector<uint8_t> edit;
    uint32_t editStart = 0;
    uint32_t editReplaces = 0;
    uint8_t editing = 0;
    uint32_t cursor = 0;
    uint8_t movedBack = 0;
};

struct PartLoadRequest {
    IQelShiftStream* stream = nullptr; // the part stream (the cache's)
    uint32_t changeNumber = 0;         // the model's current change number
    DXmlGenericChange* journal = nullptr;
    PackagePartCache* cache = nullptr;
    const char* partName = nullptr;
};

class DXmlDataObject;

// The change file of one part: records of the change being made, and the chunks undo and redo replay.
// A change file read back is outside input: every chunk is checked (markers, kinds, lengths, links that
// stay in the file and only move forward) and the records of a chunk are checked against the part's size
// before any is applied; a damaged file answers ssdmErrInvalidChangeData.
class PartChangeStore {
public:
    [[nodiscard]] QelError Load(const PartLoadRequest& request);
    [[nodiscard]] QelError StartChange();
    [[nodiscard]] QelError EndChange();
    [[nodiscard]] QelError RecordInsert(uint32_t position, uint32_t count, const uint8_t* bytes);
    [[nodiscard]] QelError RecordDelete(uint32_t position, uint32_t count, const uint8_t* bytes);
    // Replays the current chunk backwards (undo) or the next one forwards (redo) through the object.
    [[nodiscard]] QelError Undo(DXmlDataObject* object, XmlEditBuffer* buffer, uint8_t* changed);
    [[nodiscard]] QelError Redo(DXmlDataObject* object, XmlEditBuffer* buffer, uint8_t* changed);
    [[nodiscard]] QelError FlushJournal();
    [[nodiscard]] QelError ClearJournal();
    [[nodiscard]] QelError DiscardRedo();

    uint32_t ChangeNumber() const { return changeNumber; }
    uint32_t CurrentChunk() const { return currentChunk; }
    bool InChange() const { return inChange != 0; }
    VFile* ChangeFile() const { return changeFile; }

private:
    struct Chunk {
        uint32_t offset = 0;
        uint32_t number = 0;
        uint32_t stamp = 0;
        uint32_t next = 0;
        uint32_t previous = 0;
        uint32_t end = 0; // just after its end marker
        std::vector<uint32_t> records;
    };
    [[nodiscard]] QelError ReadAt(uint32_t offset, void* data, uint32_t count);
    [[nodiscard]] QelError WriteU32At(uint32_t offset, uint32_t value);
    // ssdmErrInvalidChangeData for a damaged chunk; *truncated (may be null) tells a chunk the end of the
    // file cuts short, the unfinished tail a crash leaves, from one that is wrong in itself.
    [[nodiscard]] QelError ParseChunk(uint32_t offset, Chunk* chunk, bool* truncated = nullptr);
    [[nodiscard]] QelError CheckFile();
    [[nodiscard]] QelError LocateChunk(uint32_t number);
    [[nodiscard]] QelError Validate();
    [[nodiscard]] QelError WriteRecord();
    [[nodiscard]] QelError WriteChunkHeader();
    [[nodiscard]] QelError WriteHeader();
    [[nodiscard]] QelError Replay(DXmlDataObject* object, XmlEditBuffer* buffer, const Chunk& chunk, bool backwards,
                                  uint8_t* changed);

    uint32_t capacity = kChangeRecordCapacity;
    DXmlGenericChange* journal = nullptr;
    PackagePartCache* cache = nullptr;
    VFile* changeFile = nullptr; // the cache's
    IQelShiftStream* stream = nullptr;
    uint8_t pendingKind = 0; // 0: no record pending
    uint32_t pendingPosition = 0;
    std::vector<uint8_t> pendingData;
    uint32_t changeNumber = 0;
    uint32_t currentChunk = 0;
    uint32_t newChunk = 0; // the chunk of the change being made, 0 until its header is written
    uint32_t writeAt = 0;  // where its next record goes
    uint8_t inChange = 0;
    uint8_t headerPending = 0;
    std::string partName;
};

class DXmlDataObject : public DDataObject {
public:
    DXmlDataObject();
    ~DXmlDataObject() override;
    DXmlDataObject(const DXmlDataObject&) = delete;
    DXmlDataObject& operator=(const DXmlDataObject&) = delete;

    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo(uint8_t* changed) override;
    [[nodiscard]] QelError Redo(uint8_t* changed) override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift() override { return kQelOk; }

    [[nodiscard]] virtual QelError Load(const PartLoadRequest& request);
    // At the cursor; the bytes are recorded before they go in.
    [[nodiscard]] virtual QelError InsertWithRecord(const void* bytes, uint32_t count);
    // From the cursor on; the bytes are recorded (in pieces from the end of the range) before they go.
    [[nodiscard]] virtual QelError DeleteWithRecord(uint32_t count);
    // The part classes move the offsets they keep.
    [[nodiscard]] virtual QelError OnShift(uint32_t position, int32_t delta, uint32_t count);

    XmlEditBuffer* Buffer() { return buffer; }
    PartChangeStore* Store() { return store; }
    // Rewinds the edit buffer and starts the tokenizer on it.
    [[nodiscard]] QelError StartTokenizer();
    XmlTokenizer* Tokenizer() { return &tokenizer; }
    // The tokenizer's read callback over an edit buffer (context).
    static uint32_t ReadFromEditBuffer(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut);

protected:
    [[nodiscard]] QelError FlushBuffer();

    XmlTokenizer tokenizer;
    PartChangeStore* store = nullptr;
    uint32_t spare = 0;
    XmlEditBuffer* buffer = nullptr;
    uint32_t windowSize = 4096;
    uint32_t fillPercent = 90;
    std::vector<uint8_t> scratch;
};

}  // namespace vistrel
