// List definitions: the LSTF array, its bounds checked against the table at load, and journalled
// additions of new lists.
#include "word/doc/lists/DLst.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/ListTableHead.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <new>
#include <vector>

namespace scribon {

namespace {

// A read that succeeds but comes up short means the table ends inside a record, which is reported
// as a damaged document.
QelError LstReadExactly(DataStream* window, void* bytes, uint32_t n) {
    uint32_t got = n;
    QelError e = window->Read(bytes, &got);
    return e == kQelOk && got != n ? wordErrNotWordDocument : e;
}

} // namespace

// The 28 bytes are lsid at 0, tplc at 4, nine 2-byte styles from 8 to 25, flags at 26 and the
// reserved byte at 27.
void LstfDecode(const uint8_t b[kLstfSize], LstfRecord* r) {
    r->lsid = ReadU32LE(b);
    r->tplc = ReadU32LE(b + 4);
    for (uint32_t i = 0; i < kListLevelCount; ++i)
        r->styles[i] = uint16_t(ReadU16LE(b + 8 + 2 * i));
    r->flags = b[26];
    r->reserved = b[27];
}

// The mirror of LstfDecode. The reserved byte is written back as it was read, so a record that is
// decoded, changed and encoded keeps it.
void LstfEncode(const LstfRecord& r, uint8_t b[kLstfSize]) {
    WriteU32LE(b, r.lsid);
    WriteU32LE(b + 4, r.tplc);
    for (uint32_t i = 0; i < kListLevelCount; ++i)
        WriteU16LE(b + 8 + 2 * i, r.styles[i]);
    b[26] = r.flags;
    b[27] = r.reserved;
}

DLst::DLst() = default;

DLst::~DLst() {
    // The member is cleared before the delete, so an OnStreamShift call arriving meanwhile finds
    // no window to adjust.
    DataStream* closing = window;
    window = nullptr;
    delete closing;
}

QelError DLst::Init(const DataObjectContext* context, uint32_t newKind) {
    if (newKind != kListKindListDefinitions)
        return generalErrInvalidParameter;
    QelError e = DListObject::Init(context, newKind);
    if (e != kQelOk)
        return e;
    if (!context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    fib = context->fib;
    tableStream = context->tableStream;
    listenerMap = context->listenerMap;
    uint32_t fc = 0, lcb = 0, head = 0;
    e = ReadListTableHead(fib, tableStream, kind, 2, &fc, &lcb, &head);
    if (e != kQelOk)
        return e;
    // The low 16 bits of the table's head are the number of definitions.
    const uint16_t stored = uint16_t(head);
    if (lcb != 0) {
        // The count is outside input: its whole array must lie inside the table.
        const uint32_t arrayEnd = RecordOffset(stored);
        if (arrayEnd > lcb)
            return wordErrNotWordDocument;
        // Example: two definitions end at 2 + 2 * 28 = 58. If the table is stored as 958 bytes and
        // the overrides start right behind it, its length becomes 58 here and in the FIB.
        // DLvl::Init adds that FIB length to the table's start to find the level records, so this
        // object must be initialised first.
        if (fc + lcb == fib->GetFc(kListKindListOverrides) && arrayEnd < lcb) {
            lcb = arrayEnd;
            fib->SetLcb(kind, lcb);
        }
    }
    window = new (std::nothrow) DataStream();
    if (!window)
        return wordErrMemoryError;
    e = window->Attach(tableStream, listenerMap, kind, fc, lcb, 1024, 100);
    if (e != kQelOk)
        return e;
    count = stored;
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

// Writes the stored count only. The callers change the member after this succeeds, so a failed
// write leaves the member as it was.
QelError DLst::WriteCount(uint16_t newCount) {
    QelError e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->WriteU16(newCount);
    if (e == kQelOk)
        e = window->Flush();
    return e;
}

QelError DLst::CreateEmpty() {
    if (!window || !tableStream || !fib)
        return generalErrInvalidParameter;
    // Pending bytes belong to the old place in the stream and must be written before SetBase moves
    // the window.
    QelError e = window->Flush();
    uint32_t offset = 0;
    if (e == kQelOk)
        e = tableStream->AllocateBlock(2, false, false, &offset);
    if (e == kQelOk)
        e = window->SetBase(offset);
    if (e != kQelOk)
        return e;
    // The window's length and the FIB pair have to describe the same 2 bytes, the count field
    // alone.
    window->length = 2;
    fib->SetFc(kind, offset);
    fib->SetLcb(kind, 2);
    count = 0;
    return WriteCount(0);
}

QelError DLst::RecreateEmpty(uint8_t) {
    // A table that has any length, even one with count 0, is kept as it is.
    if (!window || window->length != 0)
        return kQelOk;
    return CreateEmpty();
}

QelError DLst::Clear() {
    QelError e = kQelOk;
    if (window && window->length != 0 && window->length != kDataStreamUnbounded) {
        // A negative shift takes away the bytes in front of the cursor, so the cursor goes to the
        // end first. The count field goes too, which leaves a length of 0; AddList takes that as
        // the sign to call CreateEmpty.
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk)
            e = window->ShiftAtCursor(-int32_t(window->length));
        if (e == kQelOk)
            e = window->Flush();
    }
    if (e == kQelOk)
        count = 0;
    return e;
}

// Opens a gap at offset, fills it and raises the count. Nothing is journalled here; AddList
// records the insertion before it calls this.
QelError DLst::InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    // Offsets 0 and 1 are the count field, and a count of 0xFFFF cannot be raised in 16 bits.
    if (!window || (length && !bytes) || count == 0xFFFF || window->length < 2 || offset < 2 ||
        offset > window->length)
        return generalErrInvalidParameter;
    QelError e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->ShiftAtCursor(int32_t(length));
    if (e == kQelOk)
        e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = window->WriteBytes(bytes, length);
    if (e == kQelOk)
        e = WriteCount(uint16_t(count + 1));
    if (e != kQelOk)
        return e;
    ++count;
    return kQelOk;
}

QelError DLst::RemoveEntryBytes(uint32_t offset, uint32_t length) {
    // The length is compared with what remains behind offset, because offset + length could wrap.
    // The test before it keeps the subtraction from going below zero.
    if (!window || count == 0 || offset < 2 || offset > window->length || length > window->length - offset)
        return generalErrInvalidParameter;
    // Example: to remove definition 1, at offset 30, the cursor goes to 58 and the shift of -28
    // pulls the following definitions down to 30.
    QelError e = window->Seek(0, int32_t(offset + length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(-int32_t(length));
    if (e == kQelOk)
        e = WriteCount(uint16_t(count - 1));
    if (e != kQelOk)
        return e;
    --count;
    return kQelOk;
}

QelError DLst::ReadListRecord(uint32_t index, LstfRecord* record, bool* found) {
    if (found)
        *found = false;
    if (!record || !window)
        return generalErrInvalidParameter;
    // Since this also answers success, a caller that must tell a missing record from a read one
    // has to pass found or compare the index with the count itself.
    if (index >= count)
        return kQelOk;
    uint8_t b[kLstfSize];
    QelError e = window->Seek(0, int32_t(RecordOffset(index)));
    if (e == kQelOk)
        e = LstReadExactly(window, b, kLstfSize);
    if (e != kQelOk)
        return e;
    LstfDecode(b, record);
    if (found)
        *found = true;
    return kQelOk;
}

// A linear search that reads just the lsid, the first four bytes of each definition. Callers
// compare the index with the count to learn whether the lsid was found.
QelError DLst::FindList(uint32_t lsid, uint32_t* indexOut) {
    if (!window)
        return generalErrInvalidParameter;
    uint32_t i = 0;
    for (; i < count; ++i) {
        uint32_t stored = 0;
        QelError e = window->Seek(0, int32_t(RecordOffset(i)));
        if (e == kQelOk)
            e = window->ReadU32(&stored);
        if (e == vfileErrEOF)
            e = wordErrNotWordDocument;
        if (e != kQelOk)
            return e;
        if (stored == lsid)
            break;
    }
    if (indexOut)
        *indexOut = i;
    // Reading the lsid moved the cursor on, so it is set back to the record's start. Without a
    // match, i equals the count and this is the place where a new definition would go.
    return window->Seek(0, int32_t(RecordOffset(i)));
}

QelError DLst::GetLevelStyle(uint32_t lsid, uint32_t level, uint16_t* style) {
    if (!style)
        return generalErrInvalidParameter;
    if (level >= kListLevelCount)
        return generalErrIndexOutOfRange;
    uint32_t index = 0;
    QelError e = FindList(lsid, &index);
    if (e != kQelOk)
        return e;
    // Without this test ReadListRecord would answer success for the missing record, and the zeroed
    // r would pass for a definition with style 0.
    if (index >= count)
        return wpdmErrListNotFound;
    LstfRecord r{};
    e = ReadListRecord(index, &r);
    if (e == kQelOk)
        *style = r.styles[level];
    return e;
}

QelError DLst::AddList(const uint16_t styles[kListLevelCount], uint32_t* lsidOut) {
    if (!lsidOut || !styles)
        return generalErrInvalidParameter;
    *lsidOut = 0;
    if (!window)
        return generalErrInvalidParameter;
    QelError e = kQelOk;
    // After Clear, or for a document without lists, there is no count field yet, and
    // InsertEntryBytes refuses a window shorter than 2 bytes.
    if (window->length == 0 && (e = CreateEmpty()) != kQelOk)
        return e;
    // The next lsid after the last definition's, stepping past 0 and every lsid already in use (after
    // 0xFFFFFFFF the sum wraps to 0, and 1 may already be taken).
    std::vector<uint32_t> used;
    used.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        LstfRecord r{};
        if ((e = ReadListRecord(i, &r)) != kQelOk)
            return e;
        used.push_back(r.lsid);
    }
    uint32_t lsid = used.empty() ? 1 : used.back() + 1;
    // Ends because at most 0xFFFF lsids are in use. Example: with 4, 6, 5 stored in that order the
    // first try is 6, which is taken, so the new list gets 7.
    for (;;) {
        bool taken = lsid == 0;
        for (uint32_t u : used)
            taken = taken || u == lsid;
        if (!taken)
            break;
        ++lsid;
    }
    // Zeroed flags make this a nine-level definition, so DLvl expects nine level records for it.
    LstfRecord record{};
    record.lsid = lsid;
    for (uint32_t i = 0; i < kListLevelCount; ++i)
        record.styles[i] = styles[i];
    uint8_t b[kLstfSize];
    LstfEncode(record, b);
    const uint32_t at = RecordOffset(count);
    // The journal entry comes first: if it fails, the table has not been touched.
    e = JournalRecord(kListRecordInserted, at, kLstfSize, b);
    if (e == kQelOk)
        e = InsertEntryBytes(at, kLstfSize, b);
    if (e == kQelOk)
        *lsidOut = lsid;
    return e;
}

QelError DLst::ConvertSimpleList(uint32_t index) {
    LstfRecord r{};
    bool found = false;
    QelError e = ReadListRecord(index, &r, &found);
    // An index past the count is no error; nothing is changed.
    if (e != kQelOk || !found)
        return e;
    // The flag is not consulted first, so whatever styles levels 1 to 8 held are replaced.
    for (uint32_t i = 1; i < kListLevelCount; ++i)
        r.styles[i] = r.styles[0];
    // Just the simple-list bit is cleared; the other flags are written back unchanged.
    r.flags &= uint8_t(~kLstfSimpleList);
    uint8_t b[kLstfSize];
    LstfEncode(r, b);
    // The record keeps its size, so it is overwritten in place without a shift or a new count.
    e = window->Seek(0, int32_t(RecordOffset(index)));
    if (e == kQelOk)
        e = window->WriteBytes(b, kLstfSize);
    if (e == kQelOk)
        e = window->Flush();
    return e;
}

QelError DLst::Flush() {
    QelError e = window ? window->Flush() : kQelOk;
    // The journal is flushed only after the table's own bytes have been written.
    if (e == kQelOk)
        e = FlushJournal();
    return e;
}

QelError DLst::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    // Shifts of other streams do not concern this window; a shift in its own stream may move the
    // place where the table starts.
    if (window && window->stream == stream)
        return window->AdjustBase(position, delta);
    return kQelOk;
}

QelError DLst::AddList(DListFormatWord* format, uint32_t* lsidOut) {
    if (!format || !lsidOut)
        return generalErrInvalidParameter;
    uint16_t styles[kListLevelCount];
    for (uint32_t i = 0; i < kListLevelCount; ++i)
        if (format->GetLevelStyle(i, &styles[i]) != kQelOk)
            styles[i] = kListNoStyle;
    return AddList(styles, lsidOut);
}

}  // namespace scribon
