// String tables: reading entries by skipping length prefixes, and journalled insertions and removals.
#include "word/model/lists/DSttbf.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "word/model/records/DFib.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace scribon {

namespace {

// A short read inside a window whose entries were checked at Init means the table changed under it.
QelError SttbfReadExactly(DataStream* window, void* bytes, uint32_t count) {
    uint32_t got = count;
    QelError e = window->Read(bytes, &got);
    // A read error keeps its own code. Only a read that succeeds with fewer bytes than asked
    // becomes wordErrNotWordDocument.
    return e == kQelOk && got != count ? wordErrNotWordDocument : e;
}

} // namespace

DSttbf::DSttbf() = default;

DSttbf::~DSttbf() {
    // The window writes what it still holds; the notices it sends must find no window here.
    DataStream* closing = window;
    window = nullptr;
    delete closing;
}

// The order matters: the FIB gives the table's place, the window is attached over it, the header
// is checked, and only then is the journal opened. After a failure the window stays with the
// object, and the destructor deletes it.
QelError DSttbf::Init(const DataObjectContext* context, uint32_t newKind) {
    QelError e = DListObject::Init(context, newKind);
    if (e != kQelOk)
        return e;
    if (!context->fib || !context->tableStream)
        return generalErrInvalidParameter;
    fib = context->fib;
    tableStream = context->tableStream;
    listenerMap = context->listenerMap;
    keepLoadedForm = context->keepLoadedForms != 0;
    uint32_t fc = fib->GetFc(kind), lcb = fib->GetLcb(kind);
    // Six bytes is exactly an extended header (marker, count, extra size) with no entry behind it.
    // Zeroing the pair also makes the bounds test and ReadHeader below pass over this table.
    if (kind == kListKindListNames && lcb <= 6) {
        // Too short to hold a list name: the table is dropped.
        fib->SetFc(kind, 0);
        fib->SetLcb(kind, 0);
        fc = lcb = 0;
    }
    uint32_t tableSize = 0;
    e = tableStream->GetSize(&tableSize);
    if (e != kQelOk)
        return e;
    // The length is compared with what is left after fc, since fc + lcb could wrap. With a table
    // stream of 1000 bytes, fc 900 and lcb 200, 200 is more than the 100 left and the table is
    // refused.
    if (lcb != 0 && (fc > tableSize || lcb > tableSize - fc))
        return wordErrNotWordDocument;
    window = new (std::nothrow) DataStream();
    if (!window)
        return wordErrMemoryError;
    e = window->Attach(tableStream, listenerMap, kind, fc, lcb, kSttbfWindowBuffer, 100);
    // A table of length zero has no header to read, but it still gets a window and a journal, so
    // that CreateEmpty can give it a stored form later.
    if (e == kQelOk && lcb != 0)
        e = ReadHeader();
    if (e == kQelOk)
        e = OpenJournal(context->reopenGroups, context->createJournals != 0);
    return e;
}

// Works out an entry's full size from its length prefix and leaves the window just behind that
// prefix, which GetString relies on. Either result may be null. With 5 characters and 8 bytes of
// extra data, an extended entry takes 2 + 10 + 8 = 20 bytes and a narrow one 1 + 5 + 8 = 14.
QelError DSttbf::ReadEntrySize(uint32_t offset, uint32_t* entryBytes, uint32_t* characters) {
    QelError e = window->Seek(0, int32_t(offset));
    uint32_t c = 0;
    if (e == kQelOk && extended) {
        uint16_t v = 0;
        e = window->ReadU16(&v);
        c = v;
    } else if (e == kQelOk) {
        uint8_t v = 0;
        e = window->ReadU8(&v);
        c = v;
    }
    // The end of the window inside a prefix means the header counts an entry that the table does
    // not hold, so it is reported as a damaged document.
    if (e == vfileErrEOF)
        e = wordErrNotWordDocument;
    if (e != kQelOk)
        return e;
    if (characters)
        *characters = c;
    if (entryBytes)
        *entryBytes = extended ? 2 + 2 * c + extraSize : 1 + c + extraSize;
    return kQelOk;
}

// Reads the two header forms: marker, count, extra size when extended, or count, extra size when
// not. It then walks all the entries before accepting the count.
QelError DSttbf::ReadHeader() {
    if (!window)
        return generalErrInvalidParameter;
    const uint32_t lcb = window->length;
    uint16_t first = 0, second = 0, third = 0;
    if (lcb < 4)
        return wordErrNotWordDocument;
    QelError e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->ReadU16(&first);
    if (e == kQelOk)
        e = window->ReadU16(&second);
    if (e != kQelOk)
        return e == vfileErrEOF ? wordErrNotWordDocument : e;
    uint16_t newCount = 0, newExtra = 0;
    uint8_t newExtended = first == kSttbfExtendedMarker ? 1 : 0;
    if (newExtended) {
        if (lcb < 6)
            return wordErrNotWordDocument;
        e = window->ReadU16(&third);
        if (e != kQelOk)
            return e == vfileErrEOF ? wordErrNotWordDocument : e;
        newCount = second;
        newExtra = third;
    } else {
        newCount = first;
        newExtra = second;
    }
    // Both fields must be set before the walk, because ReadEntrySize uses them to measure each
    // entry.
    extended = newExtended;
    extraSize = newExtra;
    // The stored count is outside input: its entries must all lie inside the table.
    uint32_t at = HeaderSize();
    for (uint32_t i = 0; i < newCount; ++i) {
        uint32_t size = 0;
        // Keeps at below lcb, so the subtraction further down cannot wrap. With lcb 20 and an
        // entry at 14, a size of 8 exceeds the 6 bytes left and fails.
        if (at >= lcb)
            return wordErrNotWordDocument;
        e = ReadEntrySize(at, &size, nullptr);
        if (e != kQelOk)
            return e;
        if (size > lcb - at)
            return wordErrNotWordDocument;
        at += size;
    }
    // Taken over only once each entry has been found to fit; a failed check leaves the earlier
    // count in place.
    count = newCount;
    return kQelOk;
}

// Entries vary in length and no offsets are stored, so the walk starts at the header every time
// and costs more the higher the index. It yields an offset only: the window's cursor is not left
// at the entry, and callers seek or call ReadEntrySize themselves. The end of the table is not a
// valid index here.
QelError DSttbf::SeekEntry(uint32_t index, uint32_t* offsetOut) {
    if (!window)
        return generalErrInvalidParameter;
    if (index >= count)
        return wpdmErrIndexOutOfRange;
    uint32_t at = HeaderSize();
    for (uint32_t i = 0; i < index; ++i) {
        uint32_t size = 0;
        QelError e = ReadEntrySize(at, &size, nullptr);
        if (e != kQelOk)
            return e;
        if (size > window->length - at)
            return wordErrNotWordDocument;
        at += size;
    }
    if (offsetOut)
        *offsetOut = at;
    return kQelOk;
}

QelError DSttbf::GetString(uint32_t index, VString* out) {
    if (!out)
        return generalErrInvalidParameter;
    uint32_t at = 0, characters = 0;
    QelError e = SeekEntry(index, &at);
    if (e == kQelOk)
        e = ReadEntrySize(at, nullptr, &characters);
    if (e != kQelOk)
        return e;
    // Read at the entry's own length: a long name is read whole.
    const uint32_t bytes = extended ? 2 * characters : characters;
    // At least one byte is allocated, so that data() gives a usable pointer for an empty string
    // too.
    std::vector<uint8_t> text(bytes ? bytes : 1);
    e = SttbfReadExactly(window, text.data(), bytes);
    if (e != kQelOk)
        return e;
    if (extended) {
        std::vector<WCHAR> units(characters ? characters : 1);
        // Units are put together from little-endian byte pairs, so the result does not depend on
        // the machine's byte order.
        for (uint32_t i = 0; i < characters; ++i)
            units[i] = WCHAR(ReadU16LE(text.data() + 2 * i));
        return out->SetWide(units.data(), characters, kVStringUtf16LE);
    }
    return out->SetBytes(reinterpret_cast<const char*>(text.data()), bytes, kVStringCp1252);
}

// Compares in UTF-16LE whatever form the table or the caller's string has. The match is exact,
// including case, and the first of several equal entries wins. Each GetString walks from the
// header again, so a search through a long table grows with the square of its count. On a miss
// indexOut is left alone.
QelError DSttbf::FindString(const VString* value, uint32_t* indexOut) {
    if (!value || !indexOut)
        return generalErrInvalidParameter;
    VString wanted;
    QelError e = wanted.Assign(value);
    if (e == kQelOk)
        e = wanted.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    for (uint32_t i = 0; i < count; ++i) {
        VString entry;
        e = GetString(i, &entry);
        if (e == kQelOk)
            e = entry.ConvertTo(kVStringUtf16LE);
        if (e != kQelOk)
            return e;
        if (entry.GetByteLength() == wanted.GetByteLength() &&
            memcmp(entry.GetWideText(), wanted.GetWideText(), entry.GetByteLength()) == 0) {
            *indexOut = i;
            return kQelOk;
        }
    }
    return wpdmErrNotFound;
}

// Writes the stored count only, which sits behind the two-byte marker in an extended table and at
// the very start otherwise. Callers change the count field themselves once this has succeeded.
QelError DSttbf::WriteCount(uint16_t newCount) {
    QelError e = window->Seek(0, extended ? 2 : 0);
    if (e == kQelOk)
        e = window->WriteU16(newCount);
    return e;
}

// The bytes must be a complete entry: prefix, text and extra data. Nothing is parsed here, so a
// wrong length would throw off every later walk through the table.
QelError DSttbf::InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (!window || (length && !bytes))
        return generalErrInvalidParameter;
    // The count is a 16-bit field, and one more than 0xFFFF would wrap to 0.
    if (count == 0xFFFF)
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
    if (e != kQelOk) {
        // The header does not say so: the bytes go again, and the count stays.
        if (window->Seek(0, int32_t(offset + length)) == kQelOk)
            (void)window->ShiftAtCursor(-int32_t(length));
        return e;
    }
    ++count;
    return kQelOk;
}

QelError DSttbf::RemoveEntryBytes(uint32_t offset, uint32_t length) { return RemoveEntryRun(offset, length, 1); }

// Takes out a run of neighbouring entries with one shift and one write of the count. The removed
// bytes are kept until the count is written, so that they can be put back.
QelError DSttbf::RemoveEntryRun(uint32_t offset, uint32_t length, uint32_t entries) {
    if (!window || count < entries || entries == 0)
        return generalErrInvalidParameter;
    // The header can never be part of the run, and the end is tested by subtraction so that offset
    // + length cannot overflow.
    if (offset < HeaderSize() || offset > window->length || length > window->length - offset)
        return generalErrInvalidParameter;
    std::vector<uint8_t> kept(length ? length : 1);
    QelError e = window->Seek(0, int32_t(offset));
    if (e == kQelOk)
        e = SttbfReadExactly(window, kept.data(), length);
    // A negative shift takes out the bytes in front of the cursor, so the cursor goes to the end
    // of the run first.
    if (e == kQelOk)
        e = window->Seek(0, int32_t(offset + length));
    if (e == kQelOk)
        e = window->ShiftAtCursor(-int32_t(length));
    if (e != kQelOk)
        return e;
    e = WriteCount(uint16_t(count - entries));
    // The gap is opened again and refilled from the copy. The caller gets the error of the count
    // write, whether or not the refill succeeds.
    if (e != kQelOk) {
        if (window->Seek(0, int32_t(offset)) == kQelOk && window->ShiftAtCursor(int32_t(length)) == kQelOk &&
            window->Seek(0, int32_t(offset)) == kQelOk)
            (void)window->WriteBytes(kept.data(), length);
        return e;
    }
    count = uint16_t(count - entries);
    return kQelOk;
}

QelError DSttbf::RemoveStrings(uint32_t first, uint32_t n, bool journal) {
    if (n == 0)
        return kQelOk;
    // Added in 64 bits: a first of 0xFFFFFFFF with n 2 would wrap to 1 in 32 bits and pass.
    if (uint64_t(first) + n > count)
        return wpdmErrIndexOutOfRange;
    uint32_t at = 0;
    QelError e = SeekEntry(first, &at);
    std::vector<uint32_t> sizes(n);
    uint32_t cursor = at;
    // All sizes are measured before anything is journalled or removed, so a damaged entry stops
    // the call with table and journal untouched.
    for (uint32_t k = 0; e == kQelOk && k < n; ++k) {
        e = ReadEntrySize(cursor, &sizes[k], nullptr);
        if (e == kQelOk && sizes[k] > window->length - cursor)
            e = wordErrNotWordDocument;
        cursor += sizes[k];
    }
    if (e != kQelOk)
        return e;
    if (journal) {
        // Each entry as its own record at the same offset: the next one moves there once it is gone.
        std::vector<uint8_t> bytes(cursor - at);
        e = window->Seek(0, int32_t(at));
        if (e == kQelOk)
            e = SttbfReadExactly(window, bytes.data(), cursor - at);
        uint32_t offset = 0;
        // Two entries of 20 and 14 bytes at offset 100 give the records (100, 20) and (100, 14),
        // while offset steps through the copied bytes at 0 and 20. One record per entry is needed
        // because InsertEntryBytes and RemoveEntryBytes change the count by one.
        for (uint32_t k = 0; e == kQelOk && k < n; ++k) {
            e = JournalRecord(extended ? kListRecordRemovedExtended : kListRecordRemoved, at, sizes[k],
                              bytes.data() + offset);
            offset += sizes[k];
        }
        if (e != kQelOk)
            return e;
    }
    return RemoveEntryRun(at, cursor - at, n);
}

// The bytes are the text followed by the table's extra data, without a prefix, and length covers
// both. An index at or beyond the count appends.
QelError DSttbf::InsertString(uint32_t index, uint32_t length, const uint8_t* bytes, bool journal) {
    if (!window || (length && !bytes))
        return generalErrInvalidParameter;
    // A table without a stored form is made first (CreateEmpty); there is no header to count in.
    if (window->length == 0 || length < extraSize)
        return generalErrInvalidParameter;
    const uint32_t stringBytes = length - extraSize;
    // An extended text must be whole 16-bit units, at most 65535 of them; a narrow one may have
    // 255 bytes. With length 18 and extra size 8, the text is 10 bytes and the extended prefix is
    // 5, stored as 05 00.
    if (extended ? (stringBytes & 1) || stringBytes / 2 > 0xFFFF : stringBytes > 0xFF)
        return generalErrInvalidParameter;
    const uint32_t prefixBytes = extended ? 2 : 1;
    std::vector<uint8_t> entry;
    entry.reserve(prefixBytes + length);
    if (extended) {
        entry.push_back(uint8_t(stringBytes / 2));
        entry.push_back(uint8_t(stringBytes / 2 >> 8));
    } else {
        entry.push_back(uint8_t(stringBytes));
    }
    entry.insert(entry.end(), bytes, bytes + length);
    uint32_t at = window->length;
    QelError e = kQelOk;
    if (index < count)
        e = SeekEntry(index, &at);
    if (e != kQelOk)
        return e;
    // The record goes first, so if it cannot be written the table has not been changed.
    if (journal) {
        e = JournalRecord(extended ? kListRecordInsertedExtended : kListRecordInserted, at,
                          uint32_t(entry.size()), entry.data());
        if (e != kQelOk)
            return e;
    }
    return InsertEntryBytes(at, uint32_t(entry.size()), entry.data());
}

// The text is converted to the table's own encoding before it is measured, so the byte length is
// the stored one. Text too long for the prefix is refused by InsertString.
QelError DSttbf::InsertStringValue(uint32_t index, const VString* value, bool journal) {
    if (!value || !window)
        return generalErrInvalidParameter;
    VString text;
    QelError e = text.Assign(value);
    if (e == kQelOk)
        e = text.ConvertTo(extended ? kVStringUtf16LE : kVStringCp1252);
    if (e != kQelOk)
        return e;
    // Written at its own length, then the table's extra data (zeros) after it.
    std::vector<uint8_t> bytes(text.GetByteLength() + extraSize, 0);
    if (text.GetByteLength()) {
        const void* source = extended ? static_cast<const void*>(text.GetWideText())
                                      : static_cast<const void*>(text.GetNarrowText());
        memcpy(bytes.data(), source, text.GetByteLength());
    }
    return InsertString(index, uint32_t(bytes.size()), bytes.data(), journal);
}

QelError DSttbf::RemoveString(uint32_t index, bool journal) {
    uint32_t at = 0, size = 0;
    QelError e = SeekEntry(index, &at);
    if (e == kQelOk)
        e = ReadEntrySize(at, &size, nullptr);
    if (e != kQelOk)
        return e;
    if (size > window->length - at)
        return wordErrNotWordDocument;
    if (journal) {
        std::vector<uint8_t> bytes(size);
        e = window->Seek(0, int32_t(at));
        if (e == kQelOk)
            e = SttbfReadExactly(window, bytes.data(), size);
        if (e == kQelOk)
            e = JournalRecord(extended ? kListRecordRemovedExtended : kListRecordRemoved, at, size,
                              bytes.data());
        if (e != kQelOk)
            return e;
    }
    // Goes through the virtual call, so a subclass's override sees the removal.
    return RemoveEntryBytes(at, size);
}

QelError DSttbf::Clear() {
    QelError e = kQelOk;
    const bool stored = window && window->length != 0 && window->length != kListJournalPlaceholder;
    // An empty table that came with the document keeps its header when loaded forms are to be
    // kept. One made during a change does not, so that it can be taken back below.
    if (stored && count == 0 && keepLoadedForm && !formFromEdit)
        return kQelOk;
    if (stored) {
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk)
            e = window->ShiftAtCursor(-int32_t(window->length));
        if (e == kQelOk)
            e = window->Flush();
    }
    // Moves the window and the FIB offset back to where they stood before CreateEmpty placed the
    // new header elsewhere.
    if (e == kQelOk && stored && formFromEdit) {
        e = window->SetBase(placeBeforeForm);
        if (e == kQelOk)
            fib->SetFc(kind, placeBeforeForm);
        if (e == kQelOk)
            formFromEdit = 0;
    }
    if (e == kQelOk)
        count = 0;
    return e;
}

QelError DSttbf::CreateEmpty(bool extendedTable) {
    if (!window || !tableStream || !fib)
        return generalErrInvalidParameter;
    if (kind != kListKindBookmarks && kind != kListKindCommentBookmarks && kind != kListKindListNames &&
        kind != kListKindXmlComments && kind != kListKindXmlBookmarks)
        return generalErrInvalidParameter;
    const uint32_t size = extendedTable ? 6 : 4;
    uint8_t header[6];
    uint32_t n = 0;
    if (extendedTable) {
        WriteU16LE(header, kSttbfExtendedMarker);
        n = 2;
    }
    WriteU16LE(header + n, 0);
    // Both models' comment bookmark tables carry the tags as extra data.
    const bool comments = kind == kListKindCommentBookmarks || kind == kListKindXmlComments;
    WriteU16LE(header + n + 2, comments ? kSttbfCommentExtraSize : 0);
    // Bytes still held belong to the old place, so they are written before the base moves.
    QelError e = window->Flush();
    if (window->length == 0) {
        placeBeforeForm = window->base;
        // Only a form made inside a change or a replay is marked, which is what lets Clear return
        // to the earlier place.
        formFromEdit = changeOpen || replaying;
    }
    uint32_t offset = 0;
    if (e == kQelOk)
        e = tableStream->AllocateBlock(size, false, false, &offset);
    if (e == kQelOk)
        e = window->SetBase(offset);
    if (e != kQelOk)
        return e;
    window->length = size;
    fib->SetFc(kind, offset);
    fib->SetLcb(kind, size);
    e = window->Seek(0, 0);
    if (e == kQelOk)
        e = window->WriteBytes(header, size);
    if (e == kQelOk)
        e = window->Flush();
    // Reading the new header back sets extended, extraSize and count from what was just stored.
    if (e == kQelOk)
        e = ReadHeader();
    return e;
}

// Does nothing when a form is already stored. Otherwise the record type decides the header, so the
// replayed entry bytes meet a table of the width they were written for.
QelError DSttbf::RecreateEmpty(uint8_t recordType) {
    if (!window || window->length != 0)
        return kQelOk;
    return CreateEmpty(recordType == kListRecordInsertedExtended || recordType == kListRecordRemovedExtended);
}

QelError DSttbf::ReadCommentBookmarkData(uint32_t index, CommentBookmarkData* out) {
    if (!out)
        return generalErrInvalidParameter;
    if (extraSize < 8)
        return wordErrNotWordDocument;
    uint32_t at = 0, characters = 0;
    QelError e = SeekEntry(index, &at);
    if (e == kQelOk)
        e = ReadEntrySize(at, nullptr, &characters);
    // The extra data follows the text: for an extended entry at 100 with 5 characters it starts at
    // 112. Its first 8 bytes are read as a 2-byte kind, a 4-byte tag and a 2-byte old tag.
    if (e == kQelOk)
        e = window->Seek(0, int32_t(at + (extended ? 2 + 2 * characters : 1 + characters)));
    uint8_t b[8];
    if (e == kQelOk)
        e = SttbfReadExactly(window, b, 8);
    if (e != kQelOk)
        return e;
    out->kind = uint16_t(ReadU16LE(b));
    out->tag = ReadU32LE(b + 2);
    out->oldTag = uint16_t(ReadU16LE(b + 6));
    return kQelOk;
}

// The table goes before the journal, and an error there leaves the journal unflushed. Without a
// window the journal is still flushed.
QelError DSttbf::Flush() {
    QelError e = window ? window->Flush() : kQelOk;
    if (e == kQelOk)
        e = FlushJournal();
    return e;
}

QelError DSttbf::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    if (!window || window->stream != stream)
        return kQelOk;
    // The remembered place is an offset in the same stream and must move with it. A negative delta
    // works through unsigned wrap-around: 500 with a delta of -20 becomes 480.
    if (formFromEdit && position < placeBeforeForm)
        placeBeforeForm += uint32_t(delta);
    return window->AdjustBase(position, delta);
}

QelError DSttbfBkmk::Init(const DataObjectContext* context, uint32_t newKind) {
    if (!context)
        return generalErrInvalidParameter;
    // Set before the base Init, and may be null; each override below tests it.
    changeFlags = context->changeMessage;
    return DSttbf::Init(context, newKind);
}

QelError DSttbfBkmk::InsertEntryBytes(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    if (changeFlags)
        changeFlags->flags |= kSttbfBookmarksChanged;
    return DSttbf::InsertEntryBytes(offset, length, bytes);
}

// Needs its own override because the base version removes the run through RemoveEntryRun and never
// reaches RemoveEntryBytes. The flag is raised before the work, so it stays set even if the
// removal fails.
QelError DSttbfBkmk::RemoveStrings(uint32_t first, uint32_t n, bool journal) {
    if (changeFlags)
        changeFlags->flags |= kSttbfBookmarksChanged;
    return DSttbf::RemoveStrings(first, n, journal);
}

QelError DSttbfBkmk::RemoveEntryBytes(uint32_t offset, uint32_t length) {
    if (changeFlags)
        changeFlags->flags |= kSttbfBookmarksChanged;
    return DSttbf::RemoveEntryBytes(offset, length);
}

}  // namespace scribon
