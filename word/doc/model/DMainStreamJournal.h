// Undo and redo of the "WordDocument" work stream as bytes. The objects that keep their data in that
// stream (the text, the three run tables) replay their own journals, which give back the document as it
// reads but not always the same bytes: appended text stays at the stream's end, pages keep their layout
// after an undo, and FIB values that the table stream's moves carried along stay moved. This journal
// keeps, per undo step, the bytes the step overwrote below the stream's old end, the old end
// itself and the FIB words that changed ("wdbytes.qel"); undoing a record puts them back and sets the
// bytes it takes away aside ("wdcut.qel") for the redo, which writes them again. Two data objects share
// it: the front, first in the model's list, puts the set-aside end back before the others redo (their
// replay reads the pages there); the back, last in the list, does everything else after the others have
// replayed, so the bytes it writes are the last word.
#pragma once

#include "word/model/records/DDataObject.h"
#include "word/model/streams/DStream.h"

#include <cstdint>
#include <map>
#include <vector>

class VFile;

namespace scribon {

class DFib;
class DPx;
class DTextObject;
struct FibData;

class DMainStreamJournal final : public DDataObject, public IStreamWriteWatcher {
public:
    DMainStreamJournal();
    ~DMainStreamJournal() override;
    DMainStreamJournal(const DMainStreamJournal&) = delete;
    DMainStreamJournal& operator=(const DMainStreamJournal&) = delete;

    // Every pointer is borrowed and must outlive the journal; runs holds three tables (any may be null).
    [[nodiscard]] QelError Init(const DataObjectContext* context, DStream* mainStream, DFib* fib,
                                DTextObject* text, DPx* const runs[3]);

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

    // The front's parts: an undo sets aside what the step left; a redo puts the end of the stream that
    // the step's undo cut away back in place, when the stream stands where the undo cut it.
    [[nodiscard]] QelError UndoFront();
    [[nodiscard]] QelError RedoFront();

    [[nodiscard]] QelError BeforeOverwrite(DStream* stream, uint32_t offset, uint32_t count) override;

    // One piece of the stream: where it starts and its bytes.
    struct Piece {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    // A FIB word (a 32-bit word of the FIB's memory form) before and after a record.
    struct FibWord {
        uint32_t index;
        uint32_t before;
        uint32_t after;
    };
    // A record as journalled: key (the change journal's position after the record), the stream's size
    // before and after, the old bytes of every 512-byte slice below the old size that the record wrote,
    // and the FIB words it changed.
    struct Entry {
        uint32_t key = 0;
        uint32_t firstKey = 0; // the change journal's position after the step's first record
        uint32_t sizeBefore = 0;
        uint32_t sizeAfter = 0;
        std::vector<Piece> pieces;
        std::vector<FibWord> fib;
    };
    // A piece of the stream kept in the set-aside file: where it goes in the stream, how many bytes and
    // where they stand in the file. The bytes stay in the file: a step may have added megabytes, and
    // they move between the file and the stream through a small buffer.
    struct Span {
        uint32_t offset;
        uint32_t count;
        uint32_t at;
    };
    // What an undo set aside: the stream's size then, the new bytes of the same slices and the end that
    // was cut away (a piece at the old size).
    struct SetAside {
        uint32_t key = 0;
        uint32_t firstKey = 0;
        uint32_t size = 0;
        uint32_t cutAt = 0; // where the end the undo took away starts
        std::vector<Span> pieces;
    };

private:
    [[nodiscard]] QelError OpenFile(uint32_t which, bool create);
    [[nodiscard]] QelError Place(uint32_t done);
    [[nodiscard]] QelError FlushWindows();
    void ForgetPages();
    [[nodiscard]] QelError ReadStream(uint32_t offset, uint32_t count, std::vector<uint8_t>* out);
    [[nodiscard]] QelError WriteStream(uint32_t offset, const std::vector<uint8_t>& bytes);
    [[nodiscard]] QelError WriteEntry(const Entry& entry);
    // Reads the entry that ends (backwards) or starts at position of the journal; found is false when
    // there is none there or it is damaged past reading.
    [[nodiscard]] QelError ReadEntry(uint32_t position, bool backwards, Entry* entry, uint32_t* length,
                                     bool* found);
    // ReadEntry at the journal's position; match is true only when the entry there is the one of key.
    [[nodiscard]] QelError ReadEntryHere(bool backwards, uint32_t key, Entry* entry, uint32_t* position,
                                         uint32_t* length, bool* match);
    // Sets the stream's bytes named by cut's pieces (their at unused) aside on top of the stack, copied
    // through buffer.
    [[nodiscard]] QelError PushSetAside(const SetAside& cut, uint8_t* buffer);
    // Reads the top entry's head and the places of its pieces, not their bytes.
    [[nodiscard]] QelError ReadTopSetAside(SetAside* cut, uint32_t* length, bool* found);
    [[nodiscard]] QelError PopSetAside(uint32_t length);
    // Writes the set-aside pieces with offset >= from back into the stream.
    [[nodiscard]] QelError WriteBack(const SetAside& cut, uint32_t from, uint8_t* buffer);
    uint32_t RecordKeyForUndo() const;
    uint32_t RecordKeyForRedo() const;
    void SetFibWords(const std::vector<FibWord>& words, bool after);

    DStream* stream = nullptr;   // borrowed
    DFib* fib = nullptr;         // borrowed
    DTextObject* text = nullptr; // borrowed
    DPx* runs[3] = {};           // borrowed
    const DataObjectContext* context = nullptr;
    class GChangeJournal* changeJournal = nullptr; // borrowed
    IPlatformModelExtender* extender = nullptr;    // borrowed
    const char* prefix = nullptr;                  // borrowed
    class VFile* files[2] = {};                    // owned: the journal and the set-aside stack
    uint8_t open[2] = {};
    bool placed = false;
    bool recording = false;
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    uint32_t undoKey = kNoKey; // the step whose undo the front began
    uint32_t sizeBefore = 0;
    uint32_t firstKey = 0;
    std::map<uint32_t, std::vector<uint8_t>> slices; // 512-byte slice index -> old bytes
    std::vector<uint8_t> fibBefore;
};

// The front of the journal in the model's list: only its redo part.
class DMainStreamFront final : public DDataObject {
public:
    explicit DMainStreamFront(DMainStreamJournal* journal) : owner(journal) {}
    [[nodiscard]] QelError Flush() override { return kQelOk; }
    [[nodiscard]] QelError Undo() override { return owner ? owner->UndoFront() : kQelOk; }
    [[nodiscard]] QelError Redo() override { return owner ? owner->RedoFront() : kQelOk; }
    [[nodiscard]] QelError OnStreamShift(uint32_t, int32_t, IQelShiftStream*) override { return kQelOk; }
    DMainStreamJournal* owner; // borrowed
};

}  // namespace scribon
