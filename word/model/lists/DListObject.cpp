// Record lists: the per-table change journal (groups framed like the plex journal's, records with their
// length and type at both ends) and its replay for undo and redo.
#include "word/model/lists/DListObject.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "word/model/journals/GChangeJournal.h"
#include "appshell/workfiles/TempFiles.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace scribon {

namespace {

// Journals the changes of one table and replays them for undo and redo. A group belongs to one
// change: number and record count, the records, then count and number again. StartChange cuts off
// redo groups, the first JournalRecord opens a group with placeholders, and EndChange fills them
// in through JournalEndGroup. The file position separates done groups from undone ones; Undo moves
// it back over a group and Redo forward, so each method has to leave it on a group border. The
// frame adds up to 1 + 2 + 4 + 2 + 1 bytes.
constexpr uint32_t kListRecordFrame = 10; // type, length, value ... length, type

struct ListKindName {
    uint32_t kind;
    const char* name;
};
// A kind that is not in this table has no journal: OpenJournal returns before it turns journalling
// on.
constexpr ListKindName kListJournalNames[] = {
    {kListKindFonts, "sttbfffn.qel"},
    {kListKindBookmarks, "sttbfbkmk.qel"},
    {kListKindCommentBookmarks, "sttbfAtnbkmk.qel"},
    {kListKindListDefinitions, "plcfLst.qel"},
    {kListKindListOverrides, "plcfLfo.qel"},
    {kListKindListNames, "sttbfListNames.qel"},
    {kListKindCustomLevels, "customLvl.qel"},
    {kListKindXmlComments, "xmlCommentStrTbl.qel"},
    {kListKindXmlBookmarks, "xmlBookmarkStrTbl.qel"},
};

// Reads exactly n bytes at offset of the journal; bytes that are not there are damage.
QelError ListJournalReadAt(VFile* file, uint32_t offset, void* bytes, uint32_t n, uint32_t size) {
    // The offset is compared first so that the subtraction cannot wrap. With size 100 and offset
    // 90, 10 bytes pass and 11 are damage.
    if (offset > size || n > size - offset)
        return wordErrCorruptJournal;
    QelError e = file->SeekTo(offset);
    uint32_t got = 0;
    if (e == kQelOk && n)
        e = file->Read(n, bytes, &got);
    if (e == kQelOk && got != n)
        e = wordErrCorruptJournal;
    return e;
}

// One record at offset: both type bytes and both lengths must agree and name a known type.
QelError ListJournalReadRecordAt(VFile* file, uint32_t offset, uint32_t size, uint8_t* type, uint32_t* value,
                                 uint32_t* n) {
    uint8_t head[7];
    QelError e = ListJournalReadAt(file, offset, head, 7, size);
    if (e != kQelOk)
        return e;
    const uint16_t length = uint16_t(ReadU16LE(head + 1));
    // The length counts the 4 bytes of the value as well as the data, so it is never below 4.
    // kListRecordRemovedExtended serves as the highest valid type.
    if (head[0] > kListRecordRemovedExtended || length < 4)
        return wordErrCorruptJournal;
    // A length of 10 means 6 data bytes: the closing three bytes are at offset + 13 and the record
    // takes 16 bytes.
    const uint32_t dataBytes = length - 4u;
    uint8_t tail[3];
    e = ListJournalReadAt(file, offset + 7 + dataBytes, tail, 3, size);
    if (e != kQelOk)
        return e;
    // The outputs are written only after both ends agree, so on an error the caller's values stay
    // untouched.
    if (ReadU16LE(tail) != length || tail[2] != head[0])
        return wordErrCorruptJournal;
    *type = head[0];
    *value = ReadU32LE(head + 3);
    *n = dataBytes;
    return kQelOk;
}

} // namespace

const char* ListJournalName(uint32_t kind) {
    for (const ListKindName& k : kListJournalNames)
        if (k.kind == kind)
            return k.name;
    return nullptr;
}

DListObject::DListObject() = default;

DListObject::~DListObject() {
    delete journalFile;
}

void DListObject::GetJournalName(VString* nameOut) const {
    if (!nameOut)
        return;
    const char* name = ListJournalName(kind);
    (void)nameOut->SetBytes(name ? name : "", kQelUnknown, kVStringCp1252);
}

// Without a general journal or word state both this and ChangeCount give 0, so StartChange sees no
// redo steps and cuts nothing.
uint32_t DListObject::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

uint32_t DListObject::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

QelError DListObject::Init(const DataObjectContext* context, uint32_t newKind) {
    if (!context)
        return generalErrInvalidParameter;
    extender = context->extender;
    prefix = context->workFilePrefix;
    changeJournal = context->generalJournal;
    kind = newKind;
    return kQelOk;
}

QelError DListObject::OpenJournal(uint32_t savedUndoPosition, bool discardOld) {
    const char* name = ListJournalName(kind);
    if (!name)
        return kQelOk;
    // Set before the file is known to exist; JournalRecord relies on it to create the file with
    // the first record.
    journalling = 1;
    if (!journalFile) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile)
            return wordErrMemoryError;
    }
    // This call may succeed without opening a file, hence the question to IsOpen below.
    // JournalRecord passes true instead and goes straight on to use the file.
    QelError e = TempFileOpen(extender, journalFile, name, prefix, false);
    if (e != kQelOk)
        return e;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    if (!open)
        return kQelOk;
    journalOpen = 1;
    e = journalFile->SetBufferSize(kListJournalBuffer);
    if (e != kQelOk)
        return e;
    // A new document's journals start empty, whatever an earlier session left under the same name.
    if (discardOld) {
        e = journalFile->SetSize(0);
        return e == kQelOk ? journalFile->SeekTo(0) : e;
    }
    // Every group is checked before any is trusted; an unfinished last group (a run that died inside a
    // change) is cut off.
    uint32_t size = 0;
    e = journalFile->GetSize(&size);
    if (e != kQelOk)
        return e;
    // Marks the end of the last group found whole. Each break below leaves it there, and what
    // follows is cut off after the loop.
    uint32_t at = 0, previous = 0;
    while (at < size) {
        uint8_t header[8];
        if (size - at < 8)
            break;
        e = ListJournalReadAt(journalFile, at, header, 8, size);
        if (e != kQelOk)
            return e;
        const uint32_t number = ReadU32LE(header), records = ReadU32LE(header + 4);
        // Placeholders still in the header mean that JournalEndGroup did not fill them in, so the
        // group was not finished.
        if (number == kListJournalPlaceholder || records == kListJournalPlaceholder)
            break;
        // Numbers may skip changes that did not touch this table, but they cannot fall. A group
        // without records is not written either, since JournalEndGroup takes it out again.
        if (number < previous || records == 0)
            return wordErrCorruptJournal;
        previous = number;
        uint32_t cursor = at + 8;
        bool whole = true;
        for (uint32_t r = 0; r < records && whole; ++r) {
            uint8_t type = 0;
            uint32_t value = 0, n = 0;
            uint8_t head[3];
            // Type and length are needed to tell a record cut short, which ends the walk, from a
            // damaged one, which is an error.
            if (size - cursor < 3) {
                whole = false;
                break;
            }
            e = ListJournalReadAt(journalFile, cursor, head, 3, size);
            if (e != kQelOk)
                return e;
            const uint16_t length = uint16_t(ReadU16LE(head + 1));
            if (head[0] > kListRecordRemovedExtended || length < 4)
                return wordErrCorruptJournal;
            // Added up in 64 bits, so a cursor near the 32-bit limit cannot wrap and make a cut
            // record look whole.
            if (uint64_t(cursor) + kListRecordFrame + (length - 4u) > size) {
                whole = false; // the last record was cut short
                break;
            }
            e = ListJournalReadRecordAt(journalFile, cursor, size, &type, &value, &n);
            if (e != kQelOk)
                return e;
            cursor += kListRecordFrame + n;
        }
        uint8_t trailer[8];
        if (whole && size - cursor < 8)
            whole = false;
        if (!whole)
            break;
        e = ListJournalReadAt(journalFile, cursor, trailer, 8, size);
        if (e != kQelOk)
            return e;
        if (ReadU32LE(trailer) != records || ReadU32LE(trailer + 4) != number)
            return wordErrCorruptJournal;
        at = cursor + 8;
    }
    if (at < size) {
        e = journalFile->SetSize(at);
        if (e != kQelOk)
            return e;
    }
    return JournalSeekToChange(savedUndoPosition);
}

// Places the journal before the first group whose number is at least the saved undo position. With
// groups 0, 2 and 3 and a saved position of 2 it skips group 0 and stands before group 2; change 1
// left no group here. A saved position of 0 stands at the start.
QelError DListObject::JournalSeekToChange(uint32_t savedUndoPosition) {
    if (!journalOpen)
        return kQelOk;
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk)
        return e;
    uint32_t at = 0;
    while (savedUndoPosition != 0 && at + 8 <= size) {
        uint8_t header[8];
        e = ListJournalReadAt(journalFile, at, header, 8, size);
        if (e != kQelOk)
            return e;
        if (ReadU32LE(header) >= savedUndoPosition)
            break;
        const uint32_t records = ReadU32LE(header + 4);
        uint32_t cursor = at + 8;
        for (uint32_t r = 0; r < records; ++r) {
            uint8_t type = 0;
            uint32_t value = 0, n = 0;
            e = ListJournalReadRecordAt(journalFile, cursor, size, &type, &value, &n);
            if (e != kQelOk)
                return e;
            cursor += kListRecordFrame + n;
        }
        at = cursor + 8 <= size ? cursor + 8 : size;
    }
    return journalFile->SeekTo(at < size ? at : size);
}

QelError DListObject::JournalRecord(uint8_t type, uint32_t value, uint32_t n, const uint8_t* data) {
    if (!journalling)
        return kQelOk;
    // The stored length is n + 4 in 16 bits, so a record holds at most 65531 data bytes.
    if (n > 0xFFFF - 4 || (n && !data))
        return generalErrInvalidParameter;
    QelError e = kQelOk;
    if (!journalOpen) {
        const char* name = ListJournalName(kind);
        if (!name)
            return kQelOk;
        if (!journalFile) {
            journalFile = new (std::nothrow) VFile();
            if (!journalFile)
                return wordErrMemoryError;
        }
        e = TempFileOpen(extender, journalFile, name, prefix, true);
        if (e == kQelOk)
            e = journalFile->SetBufferSize(kListJournalBuffer);
        if (e != kQelOk)
            return e;
        journalOpen = 1;
    }
    if (!groupOpen) {
        uint8_t placeholders[8];
        WriteU32LE(placeholders, kListJournalPlaceholder);
        WriteU32LE(placeholders + 4, kListJournalPlaceholder);
        // Remembers where the header lies, because JournalEndGroup has to return there to write
        // the number and count.
        e = journalFile->Tell(&groupStart);
        if (e == kQelOk)
            e = journalFile->Write(8, placeholders, nullptr);
        if (e != kQelOk) {
            (void)journalFile->SetSize(groupStart);
            return e;
        }
        groupOpen = 1;
        groupRecordCount = 0;
    }
    // The whole record is built in memory and written with one call. For n = 6 the length field is
    // 10, the data starts at 7, the closing length is at 13 and the closing type at 15.
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kListRecordFrame + n]);
    if (!record)
        return wordErrMemoryError;
    uint8_t* b = record.get();
    b[0] = type;
    WriteU16LE(b + 1, uint16_t(n + 4));
    WriteU32LE(b + 3, value);
    if (n)
        memcpy(b + 7, data, n);
    WriteU16LE(b + 7 + n, uint16_t(n + 4));
    b[9 + n] = type;
    uint32_t start = 0, written = 0;
    e = journalFile->Tell(&start);
    if (e == kQelOk)
        e = journalFile->Write(kListRecordFrame + n, b, &written);
    if (e == kQelOk && written != kListRecordFrame + n)
        e = vfileErrOutOfStorageSpace;
    // Takes back a partly written record, so the group keeps its earlier records and the next one
    // starts at the same place.
    if (e != kQelOk) {
        (void)journalFile->SetSize(start);
        (void)journalFile->SeekTo(start);
        return e;
    }
    ++groupRecordCount;
    return kQelOk;
}

QelError DListObject::JournalEndGroup() {
    if (!groupOpen)
        return kQelOk;
    uint32_t end = 0;
    QelError e = journalFile->Tell(&end);
    if (e != kQelOk)
        return e;
    // This happens when the placeholders were written but the first record could not be.
    if (groupRecordCount == 0) {
        // Every record of the group was taken back: its placeholders go too.
        e = journalFile->SetSize(groupStart);
        if (e == kQelOk)
            e = journalFile->SeekTo(groupStart);
        if (e == kQelOk)
            groupOpen = 0;
        return e;
    }
    uint8_t pair[8];
    // EndChange has to run while the undo position still has its value from before the change. A
    // change made at position 4 gets number 4; once the position is 5, Undo looks for 5 - 1 = 4.
    WriteU32LE(pair, UndoPosition());
    WriteU32LE(pair + 4, groupRecordCount);
    // Goes back to overwrite the placeholders, then returns to the end of the records, where the
    // trailer belongs.
    e = journalFile->SeekTo(groupStart);
    if (e == kQelOk)
        e = journalFile->Write(8, pair, nullptr);
    if (e == kQelOk)
        e = journalFile->SeekTo(end);
    // The trailer swaps the pair, so the number is outermost at both ends of the group.
    WriteU32LE(pair, groupRecordCount);
    WriteU32LE(pair + 4, UndoPosition());
    if (e == kQelOk)
        e = journalFile->Write(8, pair, nullptr);
    if (e != kQelOk)
        return e;
    groupRecordCount = 0;
    groupOpen = 0;
    return kQelOk;
}

QelError DListObject::StartChange() {
    changeOpen = 1;
    // The two differ when undone changes are pending. A new change replaces them, so their groups
    // after the position are cut before anything is written.
    if (journalOpen && UndoPosition() != ChangeCount())
        return TempFileTrimAtPosition(journalFile);
    return kQelOk;
}

QelError DListObject::EndChange() {
    changeOpen = 0;
    if (!journalling) {
        groupRecordCount = 0;
        return kQelOk;
    }
    // A change that recorded nothing leaves no group, which is why the numbers in the file can
    // have gaps.
    if (!groupOpen)
        return kQelOk;
    return JournalEndGroup();
}

QelError DListObject::FlushJournal() {
    return journalOpen ? journalFile->FlushBuffer() : kQelOk;
}

QelError DListObject::ClearJournal() {
    if (!journalOpen)
        return kQelOk;
    QelError e = journalFile->SetSize(0);
    if (e == kQelOk)
        e = journalFile->SeekTo(0);
    return e;
}

QelError DListObject::DiscardRedo() {
    return journalOpen ? TempFileTrimAtPosition(journalFile) : kQelOk;
}

QelError DListObject::CloseFiles(bool discard) {
    if (!journalOpen)
        return kQelOk;
    QelError e = TempFileClose(extender, journalFile, discard);
    // The state is reset even if closing failed. Journalling stays on, so a later record opens the
    // file again.
    journalOpen = 0;
    groupOpen = 0;
    groupRecordCount = 0;
    return e;
}

QelError DListObject::Undo() {
    replaying = 1;
    const QelError e = UndoOrRedo(true);
    replaying = 0;
    return e;
}
QelError DListObject::Redo() {
    replaying = 1;
    const QelError e = UndoOrRedo(false);
    replaying = 0;
    return e;
}

// Undo puts back what a record took out and takes out what it put in; redo does the record again.
QelError DListObject::ReplayRecord(uint8_t type, uint32_t value, uint32_t n, const uint8_t* data, bool undo) {
    // Undoing a removal and redoing an insertion both insert; undoing an insertion and redoing a
    // removal both remove. Comparing removed with undo covers all four cases.
    const bool removed = type == kListRecordRemoved || type == kListRecordRemovedExtended;
    QelError e = kQelOk;
    if (removed == undo) {
        // An empty table is set up again before it takes an entry, the counterpart of the Clear
        // that follows the removal of the last one below.
        if (GetCount() == 0)
            e = RecreateEmpty(type);
        if (e == kQelOk)
            e = InsertEntryBytes(value, n, data);
    } else {
        e = RemoveEntryBytes(value, n);
        if (e == kQelOk && GetCount() == 0)
            e = Clear();
    }
    return e;
}

QelError DListObject::UndoOrRedo(bool undo) {
    if (!journalling || !journalOpen)
        return kQelOk;
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk)
        e = journalFile->GetSize(&size);
    if (e != kQelOk)
        return e;
    // A change that did not touch this table has no group here.
    uint8_t pair[8];
    uint32_t records = 0;
    if (undo) {
        // A group has at least its 8-byte trailer before the position, so with less there is
        // nothing to undo.
        if (position < 8 || UndoPosition() == 0)
            return kQelOk;
        e = ListJournalReadAt(journalFile, position - 8, pair, 8, size);
        if (e != kQelOk)
            return e;
        // The last group belongs to an earlier change. The read has moved the position, so it is
        // put back and the call succeeds without touching the table.
        if (ReadU32LE(pair + 4) != UndoPosition() - 1)
            return journalFile->SeekTo(position);
        records = ReadU32LE(pair);
    } else {
        // Past the last group there is nothing to redo. The first test keeps the subtraction from
        // wrapping.
        if (position > size || size - position < 8)
            return journalFile->SeekTo(position);
        e = ListJournalReadAt(journalFile, position, pair, 8, size);
        if (e != kQelOk)
            return e;
        if (ReadU32LE(pair) != UndoPosition())
            return journalFile->SeekTo(position);
        records = ReadU32LE(pair + 4);
    }
    const uint32_t number = undo ? UndoPosition() - 1 : UndoPosition();
    // For undo this is the end of the last record, in front of the trailer; for redo it is the
    // start of the first record, behind the header.
    uint32_t at = undo ? position - 8 : position + 8;
    std::vector<uint8_t> data;
    // Undo goes through the records from last to first, since each was made on top of the ones
    // before it.
    for (uint32_t r = 0; r < records; ++r) {
        uint32_t start = at;
        if (undo) {
            // The closing length tells where the record starts.
            uint8_t tail[3];
            if (at < kListRecordFrame)
                return wordErrCorruptJournal;
            e = ListJournalReadAt(journalFile, at - 3, tail, 3, size);
            if (e != kQelOk)
                return e;
            const uint16_t length = uint16_t(ReadU16LE(tail));
            if (length < 4 || uint64_t(length) - 4 + kListRecordFrame > at)
                return wordErrCorruptJournal;
            // With a closing length of 10 the record takes 16 bytes, so from at = 24 it starts at
            // 8.
            start = at - (kListRecordFrame + (length - 4u));
        }
        uint8_t type = 0;
        uint32_t value = 0, n = 0;
        e = ListJournalReadRecordAt(journalFile, start, size, &type, &value, &n);
        if (e != kQelOk)
            return e;
        // At least one byte is kept so that data() points at real storage even when the record has
        // no data.
        data.resize(n ? n : 1);
        e = ListJournalReadAt(journalFile, start + 7, data.data(), n, size);
        if (e == kQelOk)
            e = ReplayRecord(type, value, n, data.data(), undo);
        if (e != kQelOk)
            return e;
        at = undo ? start : start + kListRecordFrame + n;
    }
    // The far frame mirrors the near one.
    if (undo ? at < 8 : size - at < 8)
        return wordErrCorruptJournal;
    e = ListJournalReadAt(journalFile, undo ? at - 8 : at, pair, 8, size);
    if (e != kQelOk)
        return e;
    // For undo the far frame is the header, with the number first; for redo it is the trailer,
    // with the count first.
    const uint32_t farNumber = ReadU32LE(undo ? pair : pair + 4),
                   farRecords = ReadU32LE(undo ? pair + 4 : pair);
    if (farNumber != number || farRecords != records)
        return wordErrCorruptJournal;
    // Steps over the far frame onto the group's border. A 32-byte group at 0 with one 16-byte
    // record is undone from 32 by way of 24 and 8 to 0, and redo ends at 32 again.
    return journalFile->SeekTo(undo ? at - 8 : at + 8);
}

}  // namespace scribon
