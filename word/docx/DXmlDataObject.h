// The base of every editable part object of the .docx model. A part's bytes live in its work stream,
// read and edited through a DataStream window and read as XML through the embedded tokenizer; every
// byte insertion and deletion is recorded in the part's change file ("<id>xmlMainDocPart.qel" and so
// on), grouped into one chunk per change of the model, so that undo and redo can replay them and a
// run interrupted by a crash finds its history again.
//
// Change file (all numbers 32-bit little-endian): the offset of the current chunk, then chunks.
// Chunk: marker "QELC" (bytes 43 4C 45 51), change number, next chunk, previous chunk, records, end
// marker "ENDC" (bytes 43 44 4E 45). Record: kind 'I' or 'D', position, length n (at most 1024), n
// bytes (the inserted bytes, or the deleted ones). After a crash the file is outside input: a chunk
// that does not check (no end marker inside the file, an unknown kind, a record too long, a position
// outside the stream, a link that leaves the file or runs backwards) is refused with
// wordErrCorruptJournal before any of it is applied.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/containers/ValueArray.h"
#include "foundation/xml/XmlTokenizer.h"
#include "word/model/records/DDataObject.h"

#include <cstdint>

class VFile;

namespace scribon {

class DataStream;
class DPlex;
class DRangePlex;

// What the model hands its part objects: the model's open context (the part's own stream is in its
// partStream field) and the plexes the story parts fill. Every pointer is borrowed.
struct PartLoadContext {
    const DataObjectContext* openContext;
    DRangePlex* storyPlex;
    DPlex* textBoxRefPlex;
    DRangePlex* textBoxTextPlex;
};

// Part kinds; each names its change file.
enum : uint32_t {
    kXmlPartMainDoc = 0,
    kXmlPartFootnotes = 1,
    kXmlPartEndnotes = 2,
    kXmlPartComments = 3,
    kXmlPartMainRels = 4,
    kXmlPartFootnoteRels = 5,
    kXmlPartEndnoteRels = 6,
    kXmlPartCommentRels = 7,
    kXmlPartFonts = 8,
    kXmlPartStyles = 9,
    kXmlPartNumbering = 11,
};

// "xmlMainDocPart" ... "xmlNumsPart"; "unkChange" for 10 and every kind above 11.
const char* XmlChangeFileName(uint32_t kind);

constexpr uint32_t kXmlChangeMarker = 0x51454C43;    // "QELC", first character in the top byte
constexpr uint32_t kXmlChangeEndMarker = 0x454E4443; // "ENDC"
constexpr uint32_t kXmlChangeRecordCapacity = 1024;
constexpr uint32_t kXmlChangeHeaderSize = 4;
constexpr uint32_t kXmlChangeChunkHeaderSize = 16;
constexpr uint32_t kXmlChangeRecordHeaderSize = 9;
constexpr uint8_t kXmlChangeInsert = 'I';
constexpr uint8_t kXmlChangeDelete = 'D';

struct XmlChangeRecord {
    uint8_t kind;       // 'I', 'D', or 0 for none
    uint32_t position;  // kQelUnknown when none
    uint32_t length;
    uint8_t* data;      // record capacity bytes, owned
};

// The change file of one part. Owned by its part object; used only through it.
class XmlChangeStore {
public:
    XmlChangeStore() = default;
    ~XmlChangeStore();
    XmlChangeStore(const XmlChangeStore&) = delete;
    XmlChangeStore& operator=(const XmlChangeStore&) = delete;

    // Copies the context and takes its change number; reopens an existing change file unless the
    // context asks for fresh work files.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t kind);
    [[nodiscard]] QelError SetRecordCapacity(uint32_t capacity);
    [[nodiscard]] QelError Exists(bool* out);
    [[nodiscard]] QelError Open(bool create);
    // Makes current the last chunk whose change number is at most target.
    [[nodiscard]] QelError Locate(uint32_t target);

    [[nodiscard]] QelError StartChange();
    [[nodiscard]] QelError EndChange();
    [[nodiscard]] QelError RecordInsertion(uint32_t position, uint32_t length, const uint8_t* data);
    [[nodiscard]] QelError RecordDeletion(uint32_t position, uint32_t length, const uint8_t* data);
    [[nodiscard]] QelError FlushRecord();
    [[nodiscard]] QelError BeginChunk();

    // streamSize: the part's size now, against which the chunk's positions are checked.
    [[nodiscard]] QelError BeginUndo(bool* applied, uint32_t streamSize);
    [[nodiscard]] QelError BeginRedo(bool* applied, uint32_t streamSize);
    // The next record of the chunk being replayed, or null at its end (errorOut tells a read failure).
    const XmlChangeRecord* NextRecord(QelError* errorOut);

    [[nodiscard]] QelError Close(bool discard);
    [[nodiscard]] QelError FlushJournal();
    [[nodiscard]] QelError Clear();
    [[nodiscard]] QelError DiscardRedo();

    bool HasFile() const;

    uint32_t recordCapacity = kXmlChangeRecordCapacity;
    uint32_t partKind = 0;
    VFile* file = nullptr;                // owned; created when first needed
    DataObjectContext context{};          // copy; its pointers stay borrowed
    ValueArrayOf<uint32_t> recordOffsets; // records of the chunk being replayed
    XmlChangeRecord* pending = nullptr;   // owned
    uint32_t replayIndex = 0;
    bool replayBackwards = false;
    bool nothingToReplay = true;
    uint32_t changeNumber = 0;
    uint32_t currentChunk = 0;
    uint32_t newChunk = 0;
    bool changeOpen = false;
    bool chunkHeaderPending = false;
    bool recordPending = false;
    bool changeFailed = false;            // a write of the open change failed: its chunk is not closed
    bool damaged = false;                 // Locate met a chunk chain that does not check

private:
    [[nodiscard]] QelError EnsurePending();
    void ResetPending();
    [[nodiscard]] QelError WriteHeaderWord(uint32_t value);
    [[nodiscard]] QelError ReadWordAt(uint32_t offset, uint32_t size, uint32_t* value, bool* inside);
    [[nodiscard]] QelError WriteWordAt(uint32_t offset, uint32_t value);
    // Walks and checks the chunk at offset: its record offsets into recordOffsets and its end (after the
    // end marker) into endOut; wordErrCorruptJournal when it does not check.
    [[nodiscard]] QelError WalkChunk(uint32_t offset, uint32_t* endOut);
    [[nodiscard]] QelError LoadChunk(uint32_t offset, bool backwards, uint32_t streamSize);
    [[nodiscard]] QelError ChunkMatches(uint32_t offset, uint32_t number, bool* matches);
};

class DXmlDataObject : public DDataObject {
public:
    DXmlDataObject();
    ~DXmlDataObject() override;
    DXmlDataObject(const DXmlDataObject&) = delete;
    DXmlDataObject& operator=(const DXmlDataObject&) = delete;

    [[nodiscard]] QelError CloseFiles(bool discard) override;
    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError StartChange() override;
    [[nodiscard]] QelError EndChange() override;
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    [[nodiscard]] QelError FlushJournal() override;
    [[nodiscard]] QelError ClearJournal() override;
    [[nodiscard]] QelError DiscardRedo() override;
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) override;

    // Binds the part to the context's part stream (none: the part stays without stream and change
    // store, and every change, undo and redo does nothing).
    [[nodiscard]] virtual QelError Init(const PartLoadContext* load, uint32_t kind);
    // Replays the chunk of the change being undone (backwards) or redone; applied (may be null) tells
    // whether anything was applied.
    [[nodiscard]] virtual QelError UndoChange(bool* applied);
    [[nodiscard]] virtual QelError RedoChange(bool* applied);
    // Records the insertion of n bytes at the window's cursor, then makes it.
    [[nodiscard]] virtual QelError RecordInsertion(const void* data, uint32_t n);
    // Records the n bytes at the window's cursor as deleted, then deletes them.
    [[nodiscard]] virtual QelError DeleteWithRecord(uint32_t n);
    // After removed bytes at position went and inserted ones came there, the part's only byte change
    // since editsBefore: what was read from bytes outside them may follow (nothing here).
    virtual void OnBytesReplaced(uint32_t /*position*/, uint32_t /*removed*/, uint32_t /*inserted*/,
                                 uint64_t /*editsBefore*/) {}

    // The part's current size as its window sees it.
    [[nodiscard]] QelError GetPartSize(uint32_t* sizeOut) const;

    uint32_t partKind = 0;
    XmlTokenizer tokenizer;
    XmlChangeStore* changeStore = nullptr; // owned
    DataStream* dataStream = nullptr;      // owned
    uint32_t bufferSize = 4096;
    uint32_t readAheadPercent = 90;
    // Above bufferSize: the buffer grows with the part (a sixteenth of it, up to this), reading ahead as
    // much as the smaller one did, so that the rest takes what editing inserts.
    uint32_t largestBufferSize = 0;
    uint8_t* scratch = nullptr;            // owned, 1024 bytes
    // Counts every change of the part's bytes (edits, undo, redo), so what was read from them knows
    // when it no longer holds.
    uint64_t byteEdits = 0;
    // The lowest offset changed since a reader last set it to kQelUnknown (bytes before it are as read).
    uint32_t editLow = 0;
    void NoteEdit(uint32_t position) {
        ++byteEdits;
        if (position < editLow)
            editLow = position;
    }

private:
    [[nodiscard]] QelError Replay(bool undo, bool* applied);
};

// The tokenizer's read callback over a part's DataStream (context: the DataStream).
uint32_t XmlReadFromDataStream(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut);

}  // namespace scribon
