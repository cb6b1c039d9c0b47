// The piece table of a .doc document: maps the document's character positions (CPs, all stories in one
// sequence) to byte offsets (FCs) of the text in the "WordDocument" stream. Text is never moved: typed
// text is appended to the text stream and described by a new piece, deleted text is cut out of the
// piece list. The table is edited in place in the table stream (its stored form inside the CLX), and
// every edit is journalled in "PTChange.qel" so that the model's undo and redo can replay it.
#pragma once

#include "word/model/records/DDataObject.h"

#include <cstdint>
#include <vector>

class VFile;

namespace scribon {

class DataStream;

constexpr uint32_t kPieceTableFibPair = 33; // the FIB pair of the CLX, also the windows' stream id
constexpr uint32_t kPieceNone = 0x7ffe7ffe;
constexpr uint32_t kPieceFcCompressed = 0x40000000; // bit 30 of a stored fc: 8-bit text
constexpr uint16_t kPieceNewFirstWord = 0x0060;
constexpr uint32_t kPieceLongestGrowable = 2047; // a piece this long or shorter may grow by typing
constexpr uint32_t kPieceJournalBuffer = 1024;

// Journal record types of "PTChange.qel"; both copies of a record's type byte carry the group bits.
enum : uint8_t {
    kPieceRecordSplitInsert = 0, // a new piece after a piece was split at its CP
    kPieceRecordInsert = 1,      // a new piece at an existing boundary
    kPieceRecordSplit = 2,       // a piece split at a CP
    kPieceRecordRemove = 3,      // a piece removed
    kPieceRecordEmpty = 4,       // a change without piece-table records (the lone byte 0xC4)
    kPieceRecordFirst = 0x80,    // first record of a change
    kPieceRecordLast = 0x40,     // last record of a change
    kPieceRecordTypeMask = 0x3f,
};
constexpr uint8_t kPieceEmptyChange = kPieceRecordEmpty | kPieceRecordFirst | kPieceRecordLast;

// A piece descriptor as kept in memory; fc is the stored form (bit 30: 8-bit text).
struct PieceDescriptor {
    uint16_t firstWord;
    uint32_t fc;
    uint16_t prm;
};

// One record of the journal as read back.
struct PieceJournalRecord {
    uint8_t typeByte;
    uint32_t cp;
    uint16_t firstWord;
    uint32_t fc;
};

class DPieceTable : public DDataObject {
public:
    DPieceTable();
    ~DPieceTable() override;
    DPieceTable(const DPieceTable&) = delete;
    DPieceTable& operator=(const DPieceTable&) = delete;

    // Data object slots.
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

    // Finds the piece table in the CLX of the table stream and opens "PTChange.qel". The CLX is outside
    // input: every entry must end inside the CLX, the table needs at least one piece and a whole number
    // of them, its CPs must ascend and every piece's text must lie inside the text stream
    // (textStreamSize bytes); anything else is wpdmErrBadClx. A journal found from an earlier run is
    // checked record by record and placed after the context's reopenGroups changes; a change a crash
    // left unfinished at its end is dropped.
    [[nodiscard]] QelError Init(const DataObjectContext* context, uint32_t textStreamSize);

    // Any output may be null. CPs include the pending shift; fcStart and fcEnd are byte offsets.
    [[nodiscard]] QelError GetPiece(uint32_t index, uint32_t* cpStart, uint32_t* cpEnd, uint32_t* fcStart,
                                    uint32_t* fcEnd, PieceDescriptor* pcd);
    // The piece with cpStart <= cp < cpEnd (empty pieces hold no CP).
    [[nodiscard]] QelError FindPieceAtCp(uint32_t cp, uint32_t* index);
    [[nodiscard]] QelError FindPieceAtFc(uint32_t fc, uint32_t* index);
    [[nodiscard]] QelError CpToFc(uint32_t cp, uint32_t* fc);
    [[nodiscard]] QelError FcToCp(uint32_t fc, uint32_t* cp);
    // With atEnd set, fc ends a stretch: the CP after the character before fc.
    [[nodiscard]] QelError FcToCp(uint32_t fc, bool atEnd, uint32_t* cp);
    [[nodiscard]] QelError GetTextRange(uint32_t* firstCp, uint32_t* lastCp);

    // The byte offset of a stored fc, the stored fc of a byte offset, and the conversions inside one
    // piece (cpStart is the piece's first CP).
    static uint32_t FcByteOffset(uint32_t storedFc);
    static uint32_t StoredFc(uint32_t byteOffset, bool wide);
    static bool IsWidePiece(const PieceDescriptor& pcd) { return (pcd.fc & kPieceFcCompressed) == 0; }
    static uint32_t FcOfCpInPiece(uint32_t cpStart, const PieceDescriptor& pcd, uint32_t cp);
    static uint32_t CpOfFcInPiece(uint32_t cpStart, const PieceDescriptor& pcd, uint32_t fc);

    // count characters of text at byte offset fc were appended for cp. The model passes wide and
    // deferShift set. While the pending change already holds inserted characters, the piece before cp
    // must end at fc (the typed piece grows); anything else is generalErrInvalidParameter.
    [[nodiscard]] QelError InsertText(uint32_t cp, uint32_t fc, uint32_t count, bool wide, bool deferShift);
    [[nodiscard]] QelError DeleteText(uint32_t startCp, uint32_t endCp, bool deferShift);
    [[nodiscard]] QelError ClearPieceProperties(uint32_t index);
    // fc is a byte offset; the piece keeps its text form.
    [[nodiscard]] QelError SetPieceFc(uint32_t index, uint32_t fc);
    // Empties the FC index; with build set it is filled with every piece's FC range. Edits empty it.
    [[nodiscard]] QelError BuildFcIndex(bool build);
    [[nodiscard]] QelError ApplyPendingShift();

    uint32_t Count() const { return count; }

    // Fields.
    DataStream* lengthWindow = nullptr; // owned; the 4-byte length field of the piece table entry
    DataStream* plcWindow = nullptr;    // owned; the n + 1 CPs and n descriptors
    uint32_t count = 0;
    GChangeJournal* changeJournal = nullptr;    // borrowed
    IPlatformModelExtender* extender = nullptr; // borrowed
    const char* prefix = nullptr;               // borrowed
    DStream* tableStream = nullptr;             // borrowed
    ListenerMap* listenerMap = nullptr;         // borrowed
    VFile* journalFile = nullptr;               // owned
    uint8_t journalOpen = 0;
    uint32_t lowestFc = kPieceNone;
    uint32_t entryOffset = 0; // of the piece table entry inside the CLX

    // One-piece cache.
    uint32_t cachedIndex = kPieceNone;
    uint32_t cachedCpStart = kPieceNone, cachedCpEnd = kPieceNone;
    uint32_t cachedFcStart = kPieceNone, cachedFcEnd = kPieceNone;
    PieceDescriptor cachedPcd{};
    uint8_t cachedPcdUnread = 1;
    uint8_t keepCache = 1;

    // The deferred CP shift: every CP from this index on moves by the delta.
    uint32_t pendingIndex = kPieceNone;
    int32_t pendingDelta = 0;

    uint8_t groupOpening = 1; // the next record opens a change group
    uint32_t recordsInChange = 0;
    uint32_t lastRecordOffset = 0;
    uint32_t lastRecordSize = 0;

    struct FcRange {
        uint32_t start, end;
    };
    std::vector<FcRange> fcIndex;

private:
    friend class DPieceTableEdit;

    [[nodiscard]] QelError ScanClx(uint32_t fcClx, uint32_t lcbClx, uint32_t* pieceEntry, uint32_t* lcbOut);
    [[nodiscard]] QelError CheckPieces(uint32_t textStreamSize);
    [[nodiscard]] QelError OpenJournal(uint32_t groups, bool create);
    [[nodiscard]] QelError ValidateAndPlaceJournal(uint32_t groups);

    [[nodiscard]] QelError SeekPlc(uint32_t offset);
    [[nodiscard]] QelError ReadStoredCp(uint32_t index, uint32_t* cp);
    [[nodiscard]] QelError ReadPcd(uint32_t index, PieceDescriptor* pcd);
    [[nodiscard]] QelError WritePcd(uint32_t index, const PieceDescriptor& pcd);
    // CP[index] as callers see it (with the pending shift); index count is the final CP.
    [[nodiscard]] QelError CpAt(uint32_t index, uint32_t* cp);
    [[nodiscard]] QelError LoadPiece(uint32_t index, bool withPcd);
    [[nodiscard]] QelError InsertPiece(uint32_t index, uint32_t cp, const PieceDescriptor& pcd);
    [[nodiscard]] QelError RemovePiece(uint32_t index);
    [[nodiscard]] QelError SplitPieceAt(uint32_t index, uint32_t cp);
    [[nodiscard]] QelError RecordShift(uint32_t index, int32_t delta);
    [[nodiscard]] QelError ShiftNow(uint32_t index, int32_t delta);
    // The first non-empty piece that starts at cp, or count when none does and the text ends at cp.
    [[nodiscard]] QelError FindShiftStart(uint32_t cp, uint32_t* index);
    // The first piece that starts at cp (and, with matchFc, has that stored fc; with nonEmpty, holds text).
    [[nodiscard]] QelError FindPieceStartingAt(uint32_t cp, uint32_t fc, bool matchFc, bool nonEmpty,
                                               uint32_t* index);
    [[nodiscard]] QelError RestoreRemovedPiece(const PieceJournalRecord& record, uint32_t* shiftStart);
    [[nodiscard]] QelError InsertRedonePiece(const PieceJournalRecord& record);
    void Forget();
    void LowerLowestFc(uint32_t byteOffset);
    uint32_t UndoPosition() const;
    uint32_t ChangeCount() const;

    [[nodiscard]] QelError JournalWriteRecord(uint8_t type, uint32_t cp, const PieceDescriptor* pcd);
    // Reads the group that ends at (backwards) or starts at (forwards) the journal's position; every
    // record is checked: both type bytes agree, name a known type, the record lies inside the file and
    // the group is framed by its first and last bits. groupStart and groupEnd frame what was read.
    [[nodiscard]] QelError JournalReadGroup(bool backwards, std::vector<PieceJournalRecord>* records,
                                            uint32_t* groupStart, uint32_t* groupEnd);
};

// Record size of a journal type byte, 0 for an unknown type.
uint32_t PieceJournalRecordSize(uint8_t typeByte);

}  // namespace scribon
