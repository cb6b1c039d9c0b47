// The saved-state file of the slideshow models.
#include "slides/model/SavedStateFile.h"

#include "foundation/base/ByteOrder.h"
#include "slides/model/PptRecordIO.h"
#include "appshell/workfiles/TempFiles.h"

namespace vistrel {

namespace {

// Keeps a small little-endian record on disk and a copy of its first fields in memory. The 18-byte
// header holds version at 0, state at 4, journal length at 6, record count at 10 and last value at
// 14; the last number handed out follows at 18, the list's count at 22, its entries from 26 and
// the view state behind them. SavedStateFileOpen must succeed first, since the other calls seek in
// the file it opens. Numbers and list are read from the file at each call and have no copy in the
// struct.
const char kName[] = "PptSavedState.qel";

QelError WriteU32At(VFile* f, uint32_t offset, uint32_t value) {
    QelError e = f->SeekTo(offset);
    return e ? e : f->WriteU32(value);
}

// The u32 at offset, or 0 when the file ends before it.
QelError ReadU32OrZero(VFile* f, uint32_t offset, uint32_t* out) {
    uint32_t size = 0;
    QelError e = f->GetSize(&size);
    if (e != kQelOk)
        return e;
    *out = 0;
    // Summed in 64 bits so that an offset near the top of the range cannot wrap. A file of only
    // the 18-byte header gives 0 for offset 18, as 22 > 18, which callers take as "none yet".
    if (uint64_t(offset) + 4 > size)
        return kQelOk;
    if ((e = f->SeekTo(offset)))
        return e;
    return f->ReadU32(out);
}

QelError WriteHeader(SavedStateFile* s) {
    QelError e = s->file.SeekTo(0);
    if (e == kQelOk)
        e = s->file.WriteU32(kSavedStateVersion);
    if (e == kQelOk)
        e = s->file.WriteU16(s->state);
    if (e == kQelOk)
        e = s->file.WriteU32(s->journalLength);
    if (e == kQelOk)
        e = s->file.WriteU32(s->recordCount);
    if (e == kQelOk)
        e = s->file.WriteU32(s->lastValue);
    return e;
}

} // namespace

QelError SavedStateFileOpen(SavedStateFile* s, IPlatformModelExtender* extender, const char* prefix,
                            bool fresh) {
    QelError e = TempFileOpen(extender, &s->file, kName, prefix, fresh);
    if (e != kQelOk)
        return e;
    bool open = false;
    (void)s->file.IsOpen(&open);
    // TempFileOpen can succeed without opening a file, so its result alone does not tell.
    if (!open) // an existing one was asked for and there is none
        return vfileErrFileNotFound;
    uint32_t size = 0;
    if ((e = s->file.GetSize(&size)))
        return e;
    if (!fresh) {
        if (size < kSavedStateHeaderBytes)
            return ssdmErrInvalidChangeData;
        uint8_t header[kSavedStateHeaderBytes];
        if ((e = s->file.SeekTo(0)) || (e = s->file.Read(sizeof header, header, nullptr)))
            return e;
        s->version = ReadU32LE(header);
        if (s->version != kSavedStateVersion)
            return ssdmErrSavedStateUnknownVersion;
        s->state = ReadU16LE(header + 4);
        s->journalLength = ReadU32LE(header + 6);
        s->recordCount = ReadU32LE(header + 10);
        s->lastValue = ReadU32LE(header + 14);
    }
    // Only the first 18 bytes are written, so the numbers and view state of an existing file stay.
    // For a fresh file the fields go out as the caller left them in the struct.
    return WriteHeader(s);
}

QelError SavedStateFileClose(SavedStateFile* s, IPlatformModelExtender* extender, bool discard) {
    return TempFileClose(extender, &s->file, discard);
}

QelError SavedStateFileSetDocState(SavedStateFile* s, uint16_t state) {
    QelError e = s->file.SeekTo(4);
    if (e == kQelOk)
        e = s->file.WriteU16(state);
    // The member follows only a successful write, so a failed one leaves it at its former value;
    // the setters below do the same.
    if (e == kQelOk)
        s->state = state;
    return e;
}

QelError SavedStateFileSetJournalLength(SavedStateFile* s, uint32_t length) {
    QelError e = WriteU32At(&s->file, 6, length);
    if (e == kQelOk)
        s->journalLength = length;
    return e;
}

QelError SavedStateFileSetRecordCount(SavedStateFile* s, uint32_t count) {
    QelError e = WriteU32At(&s->file, 10, count);
    if (e == kQelOk)
        s->recordCount = count;
    return e;
}

QelError SavedStateFileSetLastValue(SavedStateFile* s, uint32_t value) {
    QelError e = WriteU32At(&s->file, 14, value);
    if (e == kQelOk)
        s->lastValue = value;
    return e;
}

QelError SavedStateFileNextNumber(SavedStateFile* s, uint32_t* out) {
    uint32_t last = 0;
    QelError e = ReadU32OrZero(&s->file, 18, &last);
    if (e != kQelOk)
        return e;
    // A missing or zero field gives 200, a stored 200 gives 201. The new value is stored before it
    // is handed out, so a failed write gives out no number.
    const uint32_t next = last >= kSavedStateFirstNumber ? last + 1 : kSavedStateFirstNumber;
    if ((e = WriteU32At(&s->file, 18, next)))
        return e;
    *out = next;
    return kQelOk;
}

QelError SavedStateFileLastNumber(SavedStateFile* s, uint32_t* out) {
    return ReadU32OrZero(&s->file, 18, out);
}

QelError SavedStateFileAddNumber(SavedStateFile* s, uint32_t number) {
    uint32_t count = 0, size = 0;
    QelError e = ReadU32OrZero(&s->file, 22, &count);
    if (e == kQelOk)
        e = s->file.GetSize(&size);
    if (e != kQelOk)
        return e;
    // A count the file cannot hold was never written by us: start the list again.
    if (uint64_t(26) + uint64_t(count) * 4 > size)
        count = 0;
    // The entry goes in before the count that covers it: with two numbers held, the third is
    // written at 34 and then the count becomes 3. If the first write fails, the old count still
    // stands.
    if ((e = WriteU32At(&s->file, 26 + 4 * count, number)))
        return e;
    return WriteU32At(&s->file, 22, count + 1);
}

QelError SavedStateFileClearNumbers(SavedStateFile* s) {
    QelError e = WriteU32At(&s->file, 22, 0);
    // Cutting the file to 26 bytes drops the view state along with the entries.
    return e ? e : s->file.SetSize(26);
}

QelError SavedStateFileGetNumbers(SavedStateFile* s, std::vector<uint32_t>* out) {
    uint32_t count = 0, size = 0;
    QelError e = ReadU32OrZero(&s->file, 22, &count);
    if (e == kQelOk)
        e = s->file.GetSize(&size);
    if (e != kQelOk)
        return e;
    // Checked before the resize, so a damaged count cannot ask for a huge vector; out is then left
    // untouched.
    if (count && uint64_t(26) + uint64_t(count) * 4 > size)
        return ssdmErrInvalidChangeData;
    out->resize(count);
    for (uint32_t i = 0; i < count && e == kQelOk; ++i)
        e = ReadU32OrZero(&s->file, 26 + 4 * i, &(*out)[i]);
    return e;
}

// Three numbers put the view state at 38. The offset moves with every number added.
QelError SavedStateFileViewStateOffset(SavedStateFile* s, uint32_t* out) {
    uint32_t count = 0, size = 0;
    QelError e = ReadU32OrZero(&s->file, 22, &count);
    if (e == kQelOk)
        e = s->file.GetSize(&size);
    if (e != kQelOk)
        return e;
    // An empty list takes no room: the view state starts at 26 even in a file that ends before it.
    if (count && uint64_t(26) + uint64_t(count) * 4 > size)
        return ssdmErrInvalidChangeData;
    *out = 26 + 4 * count;
    return kQelOk;
}

}  // namespace vistrel
