// The Open XML model's change journal.
#include "slides/pptx/DXmlGenericChange.h"

#include "foundation/base/ByteOrder.h"
#include "slides/model/SavedStateFile.h"
#include "appshell/workfiles/TempFiles.h"

namespace vistrel {

namespace {

// Packs a selection into 12 bytes, low byte first: two 16-bit values at 0 and 2, two 32-bit values
// at 4 and 8. GetSelection must keep the same layout.
void PutSelection(uint8_t* at, const PresSelection& s) {
    const uint32_t values[4] = {s.anchorSlide, s.anchorText, s.anchorPosition, s.activePosition};
    at[0] = uint8_t(values[0]);
    at[1] = uint8_t(values[0] >> 8);
    at[2] = uint8_t(values[1]);
    at[3] = uint8_t(values[1] >> 8);
    for (int i = 0; i < 4; ++i) {
        at[4 + i] = uint8_t(values[2] >> (8 * i));
        at[8 + i] = uint8_t(values[3] >> (8 * i));
    }
}

PresSelection GetSelection(const uint8_t* at) {
    PresSelection s{};
    // The active slide and text have no bytes of their own in the record, so they come back equal
    // to the anchor's.
    s.anchorSlide = s.activeSlide = uint16_t(ReadU16LE(at));
    s.anchorText = s.activeText = uint16_t(ReadU16LE(at + 2));
    s.anchorPosition = ReadU32LE(at + 4);
    s.activePosition = ReadU32LE(at + 8);
    return s;
}

} // namespace

DXmlGenericChange::~DXmlGenericChange() {
    if (open)
        (void)file.Close();
}

// The saved state must outlive this object, which keeps the pointer and writes the journal length
// and record count through it. A null model is allowed; selections are then stored as zeros.
QelError DXmlGenericChange::Open(SavedStateFile* saved, IPlatformModelExtender* ext, ISelectionProvider* m,
                                 const char* prefix, bool create) {
    if (!saved || !ext)
        return generalErrNULLPointer;
    savedState = saved;
    extender = ext;
    model = m;
    if (QelError e = TempFileOpen(extender, &file, kGenericChangeFileName, prefix, create))
        return e;
    bool isOpen = false;
    (void)file.IsOpen(&isOpen);
    if (!isOpen)
        return vfileErrFileNotFound;
    open = 1;
    uint32_t size = 0;
    if (QelError e = file.GetSize(&size))
        return e;
    uint32_t length = saved->journalLength;
    if (length > size)
        length = size - size % kGenericChangeRecordSize; // the file lost its tail: keep whole records
    // A rebuild drops whatever lies past the stored length and starts at the first record, ready
    // for StepForward. Otherwise the position goes to the stored length, and records beyond it
    // stay available for redo.
    if (saved->state == kDocStateRebuilding) {
        if (QelError e = file.SetSize(length))
            return e;
        return file.SeekTo(0);
    }
    return file.SeekTo(length);
}

QelError DXmlGenericChange::Close(bool discard) {
    // Cleared before the close, so the destructor does not close the file a second time even if
    // this fails.
    open = 0;
    return TempFileClose(extender, &file, discard);
}

QelError DXmlGenericChange::FlushJournal() { return file.FlushBuffer(); }

// Writes out the record still pending, then starts the next; kind 0 only does the writing.
// BeginChange(a), BeginChange(b), EndChange gives two records of one action: the first carries the
// opening flag, the second the closing one.
QelError DXmlGenericChange::BeginChange(uint8_t kind) {
    // Taken now because WriteRecord clears pendingFlags.
    const bool wasPending = pendingFlags != 0;
    if (wasPending) {
        if (QelError e = WriteRecord())
            return e;
        if (QelError e = file.FlushBuffer())
            return e;
    }
    if (kind == 0)
        return kQelOk;
    pendingFlags = uint8_t((kind & kGenericChangeKindMask) | (wasPending ? 0 : kGenericChangeOpensAction));
    // Read after the pending record is written, since that write raises the count.
    pendingStamp = savedState->recordCount;
    before = PresSelection{};
    if (model)
        if (QelError e = model->GetSelection(&before))
            return e;
    return kQelOk;
}

QelError DXmlGenericChange::EndChange() {
    // With a direction set, the pending fields hold a record read for replay, which must not be
    // written again.
    if (pendingFlags == 0 || direction != 0)
        return kQelOk;
    pendingFlags |= kGenericChangeClosesAction;
    return WriteRecord();
}

// Record layout: flags at 0, stamp at 1, selection before the change at 5, selection after it at
// 17.
QelError DXmlGenericChange::WriteRecord() {
    after = PresSelection{};
    if (model)
        if (QelError e = model->GetSelection(&after))
            return e;
    uint8_t record[kGenericChangeRecordSize];
    record[0] = pendingFlags;
    record[1] = uint8_t(pendingStamp);
    record[2] = uint8_t(pendingStamp >> 8);
    record[3] = uint8_t(pendingStamp >> 16);
    record[4] = uint8_t(pendingStamp >> 24);
    PutSelection(record + 5, before);
    PutSelection(record + 17, after);
    if (QelError e = file.Write(kGenericChangeRecordSize, record, nullptr))
        return e;
    // A new change makes the undone records after the position invalid, so the file ends here and
    // redo has nothing left.
    if (QelError e = TempFileTrimAtPosition(&file))
        return e;
    if (QelError e = ResetAfterReplay())
        return e;
    return SavedStateFileSetRecordCount(savedState, savedState->recordCount + 1);
}

QelError DXmlGenericChange::ReadRecord() {
    uint8_t record[kGenericChangeRecordSize];
    uint32_t got = 0;
    QelError e = file.Read(kGenericChangeRecordSize, record, &got);
    // A short read counts as end of file, so a partial record never reaches the pending fields.
    if (e == kQelOk && got != kGenericChangeRecordSize)
        e = vfileErrEOF;
    if (e)
        return e;
    pendingFlags = record[0];
    pendingStamp = ReadU32LE(record + 1);
    before = GetSelection(record + 5);
    after = GetSelection(record + 17);
    return kQelOk;
}

// The file position is the undo point: records before it are applied, those after it can be
// redone. Reading moves forward again, hence the second seek to the record's start.
QelError DXmlGenericChange::StepBack() {
    uint32_t at = 0;
    if (QelError e = file.Tell(&at))
        return e;
    if (at < kGenericChangeRecordSize)
        return vfileErrEOF;
    if (QelError e = file.SeekTo(at - kGenericChangeRecordSize))
        return e;
    if (QelError e = ReadRecord())
        return e;
    direction = 1;
    return file.SeekTo(at - kGenericChangeRecordSize);
}

QelError DXmlGenericChange::StepForward() {
    if (QelError e = ReadRecord())
        return e;
    direction = -1;
    return kQelOk;
}

// Ends a replay step or a write. The stored length follows the position unless HoldLength is on;
// releasing the hold stores it once.
QelError DXmlGenericChange::ResetAfterReplay() {
    pendingFlags = 0;
    pendingStamp = 0;
    direction = 0;
    return lengthHeld ? kQelOk : StoreLength();
}

QelError DXmlGenericChange::HoldLength(bool hold) {
    lengthHeld = hold;
    return hold ? kQelOk : StoreLength();
}

QelError DXmlGenericChange::StoreLength() {
    uint32_t at = 0;
    if (QelError e = file.Tell(&at))
        return e;
    return SavedStateFileSetJournalLength(savedState, at);
}

// Until ResetAfterReplay the step under way is not counted as done. With three records applied,
// StepBack leaves the position after two, and direction 1 still gives 3; redoing the third puts it
// after three, and -1 gives 2.
uint32_t DXmlGenericChange::GetChangeCount() {
    uint32_t at = 0;
    if (file.Tell(&at) != kQelOk)
        return 0;
    return uint32_t(int32_t(at / kGenericChangeRecordSize) + direction);
}

// k counts from 1 and may name a record past the undo point.
uint32_t DXmlGenericChange::GetStamp(uint32_t k) {
    if (k == 0)
        return kGenericChangeNoStamp;
    uint32_t at = 0, size = 0;
    if (file.Tell(&at) != kQelOk || file.GetSize(&size) != kQelOk)
        return kGenericChangeNoStamp;
    // The extra 1 skips the flags byte; 64 bits keep a large k from wrapping to a valid offset.
    const uint64_t where = uint64_t(k - 1) * kGenericChangeRecordSize + 1;
    uint32_t stamp = kGenericChangeNoStamp;
    if (where + 4 <= size && file.SeekTo(uint32_t(where)) == kQelOk) {
        uint8_t bytes[4];
        uint32_t got = 0;
        if (file.Read(4, bytes, &got) == kQelOk && got == 4)
            stamp = ReadU32LE(bytes);
    }
    (void)file.SeekTo(at);
    return stamp;
}

QelError DXmlGenericChange::Clear() {
    if (QelError e = file.SetSize(0))
        return e;
    if (QelError e = file.SeekTo(0))
        return e;
    pendingFlags = 0;
    pendingStamp = 0;
    before = after = PresSelection{};
    if (QelError e = SavedStateFileSetJournalLength(savedState, 0))
        return e;
    return SavedStateFileSetRecordCount(savedState, 0);
}

// Drops the records after the undo point. The record count still goes up, as it does for a written
// record, so it is a running stamp and not the number of records in the file.
QelError DXmlGenericChange::TrimAfterReplay() {
    uint32_t at = 0;
    if (QelError e = file.Tell(&at))
        return e;
    if (at % kGenericChangeRecordSize != 0)
        return kQelOk;
    if (QelError e = TempFileTrimAtPosition(&file))
        return e;
    return SavedStateFileSetRecordCount(savedState, savedState->recordCount + 1);
}

bool DXmlGenericChange::CanUndo() {
    uint32_t at = 0;
    return file.Tell(&at) == kQelOk && at > 0;
}

bool DXmlGenericChange::CanRedo() {
    uint32_t at = 0, size = 0;
    return file.Tell(&at) == kQelOk && file.GetSize(&size) == kQelOk && at < size;
}

}  // namespace vistrel
