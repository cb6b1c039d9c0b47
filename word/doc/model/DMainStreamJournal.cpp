// The "WordDocument" work stream's byte journal: slices overwritten per change record, the old end and
// the FIB words, put back by undo; what undo takes away, set aside for redo.
#include "word/doc/model/DMainStreamJournal.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/doc/DTextObject.h"
#include "word/doc/runs/DPx.h"
#include "word/model/journals/GChangeJournal.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DataStream.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace scribon {

namespace {

constexpr uint32_t kSlice = 512;
constexpr uint32_t kJournalBuffer = 4096;
constexpr uint32_t kCopyBuffer = 65536; // what an undo or redo holds of a step's bytes at a time
constexpr uint32_t kEntryHead = 28; // length, key, first key, size before, size after, piece count, FIB words
constexpr uint32_t kCutHead = 24;   // length, key, first key, size, cut place, piece count
constexpr uint32_t kTrailer = 8;    // length, key
constexpr uint32_t kFibWords = uint32_t(sizeof(FibData) / 4);
const char* const kFileNames[2] = {"wdbytes.qel", "wdcut.qel"};
// The FIB's story lengths, as 32-bit words of its memory form.
constexpr uint32_t kFirstCcpWord = uint32_t((offsetof(FibData, rglw) + 4 * kFibCcpText) / 4);
constexpr uint32_t kLastCcpWord = uint32_t((offsetof(FibData, rglw) + 4 * kFibCcpHdrTxbx) / 4);
constexpr uint32_t kFirstPairWord = uint32_t(offsetof(FibData, cfclcb) / 4);
static_assert(offsetof(FibData, rglw) % 4 == 0, "the story lengths are whole words");

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t b[4];
    WriteU32LE(b, value);
    out.insert(out.end(), b, b + 4);
}

// Reads pieces (offset, count, bytes) from [at, end) of bytes; false when one leaves the buffer.
bool ParsePieces(const std::vector<uint8_t>& bytes, uint32_t* at, uint32_t end, uint32_t count,
                 std::vector<DMainStreamJournal::Piece>* out) {
    for (uint32_t i = 0; i < count; ++i) {
        if (end - *at < 8)
            return false;
        const uint32_t offset = ReadU32LE(&bytes[*at]), n = ReadU32LE(&bytes[*at + 4]);
        *at += 8;
        if (n > end - *at || uint64_t(offset) + n > 0xFFFFFFFFull)
            return false;
        out->push_back({offset, std::vector<uint8_t>(bytes.begin() + *at, bytes.begin() + *at + n)});
        *at += n;
    }
    return true;
}

// Copies count bytes from one place of a file to one of another, or of the same file towards its start,
// through buffer (kCopyBuffer bytes); bytes missing at the source are a damaged journal.
QelError CopyBytes(VFile* from, uint32_t fromAt, VFile* to, uint32_t toAt, uint32_t count, uint8_t* buffer) {
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kCopyBuffer ? count - done : kCopyBuffer;
        uint32_t got = 0;
        QelError e = from->SeekTo(fromAt + done);
        if (e == kQelOk)
            e = from->Read(n, buffer, &got);
        if (e == vfileErrEOF)
            e = kQelOk;
        if (e == kQelOk && got != n)
            e = wordErrCorruptJournal;
        if (e == kQelOk && (e = to->SeekTo(toAt + done)) == kQelOk)
            e = to->Write(n, buffer, nullptr);
        if (e != kQelOk)
            return e;
        done += n;
    }
    return kQelOk;
}

// The buffer of one undo or redo, freed at its end.
struct CopyBuffer {
    std::unique_ptr<uint8_t[]> bytes{new (std::nothrow) uint8_t[kCopyBuffer]};
};

void PutPieces(std::vector<uint8_t>& out, const std::vector<DMainStreamJournal::Piece>& pieces) {
    for (const DMainStreamJournal::Piece& p : pieces) {
        PutU32(out, p.offset);
        PutU32(out, uint32_t(p.bytes.size()));
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    }
}

} // namespace

DMainStreamJournal::DMainStreamJournal() = default;

DMainStreamJournal::~DMainStreamJournal() {
    if (stream && stream->writeWatcher == this)
        stream->writeWatcher = nullptr;
    for (VFile* f : files)
        delete f;
}

QelError DMainStreamJournal::Init(const DataObjectContext* ctx, DStream* mainStream, DFib* fibObject,
                                  DTextObject* textObject, DPx* const runTables[3]) {
    if (!ctx || !mainStream || !fibObject || !fibObject->data)
        return generalErrInvalidParameter;
    context = ctx;
    stream = mainStream;
    fib = fibObject;
    text = textObject;
    for (int i = 0; i < 3; ++i)
        runs[i] = runTables ? runTables[i] : nullptr;
    changeJournal = ctx->generalJournal;
    extender = ctx->extender;
    prefix = ctx->workFilePrefix;
    for (VFile*& f : files)
        if (!f && !(f = new (std::nothrow) VFile()))
            return wordErrMemoryError;
    for (uint32_t i = 0; i < 2; ++i) {
        QelError e = OpenFile(i, false);
        if (e != kQelOk)
            return e;
        // A new document's journals start empty, whatever an earlier session left under the same names.
        if (open[i] && ctx->createJournals && (e = files[i]->SetSize(0)) != kQelOk)
            return e;
    }
    placed = ctx->createJournals != 0;
    return kQelOk;
}

QelError DMainStreamJournal::OpenFile(uint32_t which, bool create) {
    if (open[which])
        return kQelOk;
    QelError e = TempFileOpen(extender, files[which], kFileNames[which], prefix, create);
    if (e != kQelOk)
        return e;
    bool isOpen = false;
    (void)files[which]->IsOpen(&isOpen);
    if (!isOpen)
        return kQelOk;
    open[which] = 1;
    return files[which]->SetBufferSize(kJournalBuffer);
}

uint32_t DMainStreamJournal::RecordKeyForUndo() const {
    return changeJournal ? changeJournal->Position() + kChangeRecordSize : 0;
}

uint32_t DMainStreamJournal::RecordKeyForRedo() const {
    return changeJournal ? changeJournal->Position() : 0;
}

// A journal found at the open (a continued session) stands after the entries of the records done
// (keys up to done); entries from the first damaged one on are dropped.
QelError DMainStreamJournal::Place(uint32_t done) {
    if (placed)
        return kQelOk;
    placed = true;
    if (!open[0])
        return kQelOk;
    uint32_t size = 0;
    QelError e = files[0]->GetSize(&size);
    uint32_t at = 0, place = 0;
    while (e == kQelOk && at < size) {
        Entry entry;
        uint32_t length = 0;
        bool found = false;
        if ((e = ReadEntry(at, false, &entry, &length, &found)) != kQelOk)
            return e;
        if (!found) {
            if ((e = files[0]->SetSize(at)) != kQelOk)
                return e;
            break;
        }
        at += length;
        if (entry.key <= done)
            place = at;
    }
    return e == kQelOk ? files[0]->SeekTo(place) : e;
}

QelError DMainStreamJournal::FlushWindows() {
    // Every window is written out, also after one failed: a window left holding bytes would write them
    // later, over what an undo put back.
    QelError e = kQelOk;
    DataStream* windows[6] = {text ? text->mainWindow : nullptr, text ? text->generalWindow : nullptr,
                              text ? text->appendWindow : nullptr};
    for (int i = 0; i < 3; ++i)
        windows[3 + i] = runs[i] ? runs[i]->pageWindow : nullptr;
    for (DataStream* w : windows) {
        const QelError f = w ? w->Flush() : kQelOk;
        if (e == kQelOk)
            e = f;
    }
    return e;
}

void DMainStreamJournal::ForgetPages() {
    for (DPx* r : runs) {
        if (!r)
            continue;
        r->pageValid = 0;
        r->runCountCache = kPxInvalid;
        r->DropCaches();
    }
}

QelError DMainStreamJournal::ReadStream(uint32_t offset, uint32_t count, std::vector<uint8_t>* out) {
    out->assign(count, 0);
    if (!count)
        return kQelOk;
    uint32_t got = 0;
    QelError e = stream->file.SeekTo(offset);
    if (e == kQelOk)
        e = stream->file.Read(count, out->data(), &got);
    if (e == vfileErrEOF)
        e = kQelOk;
    if (e == kQelOk && got != count)
        e = wordErrCorruptJournal;
    return e;
}

QelError DMainStreamJournal::WriteStream(uint32_t offset, const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return kQelOk;
    QelError e = stream->file.SeekTo(offset);
    if (e == kQelOk)
        e = stream->file.Write(uint32_t(bytes.size()), bytes.data(), nullptr);
    return e;
}

QelError DMainStreamJournal::BeforeOverwrite(DStream* s, uint32_t offset, uint32_t count) {
    if (!recording || s != stream || offset >= sizeBefore)
        return kQelOk;
    const uint64_t end64 = uint64_t(offset) + count;
    const uint32_t end = end64 < sizeBefore ? uint32_t(end64) : sizeBefore;
    uint32_t position = 0;
    QelError e = stream->file.Tell(&position);
    bool moved = false;
    for (uint32_t slice = offset / kSlice; e == kQelOk && uint64_t(slice) * kSlice < end; ++slice) {
        if (slices.count(slice))
            continue;
        const uint32_t from = slice * kSlice;
        const uint32_t to = sizeBefore - from < kSlice ? sizeBefore : from + kSlice;
        std::vector<uint8_t> old;
        moved = true;
        if ((e = ReadStream(from, to - from, &old)) == kQelOk)
            slices.emplace(slice, std::move(old));
    }
    if (moved) {
        const QelError back = stream->file.SeekTo(position);
        if (e == kQelOk)
            e = back;
    }
    return e;
}

QelError DMainStreamJournal::StartChange() {
    // A step's later records (a step made of several changes) go on recording into the step's entry.
    if (recording && !(changeJournal && changeJournal->flagBegin))
        return kQelOk;
    QelError e = Place(RecordKeyForRedo());
    if (e != kQelOk)
        return e;
    // A change after undone ones: what they could redo goes.
    if (open[0]) {
        uint32_t at = 0, size = 0;
        if ((e = files[0]->Tell(&at)) == kQelOk && (e = files[0]->GetSize(&size)) == kQelOk && at < size)
            e = DiscardRedo();
        if (e != kQelOk)
            return e;
    }
    // Bytes still waiting in windows belong to what came before.
    if ((e = FlushWindows()) != kQelOk)
        return e;
    if ((e = stream->GetSize(&sizeBefore)) != kQelOk)
        return e;
    slices.clear();
    // The step's first record ends one record past where the change journal stands now.
    firstKey = RecordKeyForRedo() + kChangeRecordSize;
    fibBefore.assign(reinterpret_cast<const uint8_t*>(fib->data),
                     reinterpret_cast<const uint8_t*>(fib->data) + sizeof(FibData));
    recording = true;
    stream->writeWatcher = this;
    return kQelOk;
}

QelError DMainStreamJournal::EndChange() {
    // The entry covers the whole step: the other objects replay a step's records in their own grouping.
    if (!recording || (changeJournal && changeJournal->stepOpen))
        return kQelOk;
    // What the step's windows still hold is its own.
    QelError e = FlushWindows();
    recording = false;
    stream->writeWatcher = nullptr;
    Entry entry;
    entry.key = RecordKeyForRedo();
    entry.firstKey = firstKey;
    entry.sizeBefore = sizeBefore;
    if (e == kQelOk)
        e = stream->GetSize(&entry.sizeAfter);
    if (e != kQelOk) {
        slices.clear();
        return e;
    }
    for (auto& [slice, bytes] : slices)
        entry.pieces.push_back({slice * kSlice, std::move(bytes)});
    slices.clear();
    const uint8_t* now = reinterpret_cast<const uint8_t*>(fib->data);
    for (uint32_t i = 0; i < kFibWords && fibBefore.size() == sizeof(FibData); ++i) {
        // The story lengths follow the change journal's counts, which undo and redo apply themselves; the
        // fc/lcb pairs follow the table stream's moves, whose notices may come after the replay (when a
        // window is written out).
        if ((i >= kFirstCcpWord && i <= kLastCcpWord) || i >= kFirstPairWord)
            continue;
        const uint32_t before = ReadU32LE(&fibBefore[4 * i]), after = ReadU32LE(now + 4 * i);
        if (before != after)
            entry.fib.push_back({i, before, after});
    }
    fibBefore.clear();
    if (entry.pieces.empty() && entry.fib.empty() && entry.sizeAfter == entry.sizeBefore)
        return kQelOk;
    return WriteEntry(entry);
}

QelError DMainStreamJournal::WriteEntry(const Entry& entry) {
    QelError e = OpenFile(0, true);
    if (e != kQelOk)
        return e;
    if (!open[0])
        return vfileErrFileNotFound;
    std::vector<uint8_t> out;
    PutU32(out, 0);
    PutU32(out, entry.key);
    PutU32(out, entry.firstKey);
    PutU32(out, entry.sizeBefore);
    PutU32(out, entry.sizeAfter);
    PutU32(out, uint32_t(entry.pieces.size()));
    PutU32(out, uint32_t(entry.fib.size()));
    PutPieces(out, entry.pieces);
    for (const FibWord& w : entry.fib) {
        PutU32(out, w.index);
        PutU32(out, w.before);
        PutU32(out, w.after);
    }
    PutU32(out, 0);
    PutU32(out, entry.key);
    const uint32_t length = uint32_t(out.size());
    WriteU32LE(out.data(), length);
    WriteU32LE(out.data() + length - kTrailer, length);
    return files[0]->Write(length, out.data(), nullptr);
}

QelError DMainStreamJournal::ReadEntryHere(bool backwards, uint32_t key, Entry* entry, uint32_t* position,
                                           uint32_t* length, bool* match) {
    *match = false;
    bool found = false;
    QelError e = files[0]->Tell(position);
    if (e == kQelOk)
        e = ReadEntry(*position, backwards, entry, length, &found);
    *match = e == kQelOk && found && entry->key == key;
    return e;
}

QelError DMainStreamJournal::ReadEntry(uint32_t position, bool backwards, Entry* entry, uint32_t* length,
                                       bool* found) {
    *found = false;
    if (!open[0])
        return kQelOk;
    uint32_t size = 0;
    QelError e = files[0]->GetSize(&size);
    if (e != kQelOk)
        return e;
    uint8_t b[8];
    uint32_t got = 0;
    const uint32_t lengthAt = backwards ? position - kTrailer : position;
    if ((backwards && position < kTrailer) || (!backwards && size - position < kTrailer) || position > size)
        return kQelOk;
    if ((e = files[0]->SeekTo(lengthAt)) != kQelOk || (e = files[0]->Read(8, b, &got)) != kQelOk)
        return e;
    const uint32_t n = ReadU32LE(b);
    if (got != 8 || n < kEntryHead + kTrailer)
        return files[0]->SeekTo(position);
    const uint32_t start = backwards ? position - n : position;
    if ((backwards && position < n) || (!backwards && size - position < n))
        return files[0]->SeekTo(position);
    std::vector<uint8_t> bytes(n);
    if ((e = files[0]->SeekTo(start)) != kQelOk || (e = files[0]->Read(n, bytes.data(), &got)) != kQelOk)
        return e;
    e = files[0]->SeekTo(position);
    if (e != kQelOk || got != n)
        return e;
    Entry read;
    read.key = ReadU32LE(&bytes[4]);
    read.firstKey = ReadU32LE(&bytes[8]);
    read.sizeBefore = ReadU32LE(&bytes[12]);
    read.sizeAfter = ReadU32LE(&bytes[16]);
    const uint32_t pieces = ReadU32LE(&bytes[20]), words = ReadU32LE(&bytes[24]);
    uint32_t at = kEntryHead;
    const uint32_t end = n - kTrailer;
    if (ReadU32LE(&bytes[end]) != n || ReadU32LE(&bytes[end + 4]) != read.key)
        return kQelOk;
    if (!ParsePieces(bytes, &at, end, pieces, &read.pieces))
        return kQelOk;
    for (const Piece& p : read.pieces)
        if (uint64_t(p.offset) + p.bytes.size() > read.sizeBefore)
            return kQelOk;
    if (words > kFibWords || uint64_t(words) * 12 != end - at)
        return kQelOk;
    for (uint32_t i = 0; i < words; ++i, at += 12) {
        const FibWord w{ReadU32LE(&bytes[at]), ReadU32LE(&bytes[at + 4]), ReadU32LE(&bytes[at + 8])};
        if (w.index >= kFibWords)
            return kQelOk;
        read.fib.push_back(w);
    }
    *entry = std::move(read);
    *length = n;
    *found = true;
    return kQelOk;
}

QelError DMainStreamJournal::PushSetAside(const SetAside& cut, uint8_t* buffer) {
    QelError e = OpenFile(1, true);
    if (e != kQelOk)
        return e;
    if (!open[1])
        return vfileErrFileNotFound;
    SetAside top;
    uint32_t topLength = 0, start = 0;
    bool found = false;
    if ((e = ReadTopSetAside(&top, &topLength, &found)) != kQelOk ||
        (e = files[1]->GetSize(&start)) != kQelOk)
        return e;
    uint64_t length64 = kCutHead + kTrailer;
    for (const Span& p : cut.pieces)
        length64 += 8 + uint64_t(p.count);
    if (start + length64 > 0xFFFFFFFFull)
        return vfileErrOutOfStorageSpace;
    const uint32_t length = uint32_t(length64);
    uint8_t head[kCutHead];
    WriteU32LE(head, length);
    WriteU32LE(head + 4, cut.key);
    WriteU32LE(head + 8, cut.firstKey);
    WriteU32LE(head + 12, cut.size);
    WriteU32LE(head + 16, cut.cutAt);
    WriteU32LE(head + 20, uint32_t(cut.pieces.size()));
    if ((e = files[1]->SeekTo(start)) == kQelOk)
        e = files[1]->Write(kCutHead, head, nullptr);
    uint32_t at = start + kCutHead;
    for (const Span& p : cut.pieces) {
        if (e != kQelOk)
            break;
        uint8_t place[8];
        WriteU32LE(place, p.offset);
        WriteU32LE(place + 4, p.count);
        if ((e = files[1]->SeekTo(at)) == kQelOk && (e = files[1]->Write(8, place, nullptr)) == kQelOk)
            e = CopyBytes(&stream->file, p.offset, files[1], at + 8, p.count, buffer);
        at += 8 + p.count;
    }
    if (e == kQelOk) {
        uint8_t trailer[kTrailer];
        WriteU32LE(trailer, length);
        WriteU32LE(trailer + 4, cut.key);
        if ((e = files[1]->SeekTo(at)) == kQelOk)
            e = files[1]->Write(kTrailer, trailer, nullptr);
    }
    if (e != kQelOk) {
        // What was written of the entry goes; the stack stands as before.
        (void)files[1]->SetSize(start);
        return e;
    }
    // An undo of the same step that failed after setting aside (an object's replay refused) left its
    // entry beneath: the new one takes its place, so that the stack keeps one entry per undone step.
    if (found && top.key == cut.key) {
        const uint32_t to = start - topLength;
        e = CopyBytes(files[1], start, files[1], to, length, buffer);
        const QelError cutBack = files[1]->SetSize(e == kQelOk ? to + length : to);
        return e != kQelOk ? e : cutBack;
    }
    return kQelOk;
}

QelError DMainStreamJournal::ReadTopSetAside(SetAside* cut, uint32_t* length, bool* found) {
    *found = false;
    if (!open[1])
        return kQelOk;
    uint32_t size = 0, got = 0;
    QelError e = files[1]->GetSize(&size);
    if (e != kQelOk || size < kCutHead + kTrailer)
        return e;
    uint8_t b[8];
    if ((e = files[1]->SeekTo(size - kTrailer)) != kQelOk || (e = files[1]->Read(8, b, &got)) != kQelOk)
        return e;
    const uint32_t n = ReadU32LE(b);
    if (got != 8 || n < kCutHead + kTrailer || n > size)
        return kQelOk;
    const uint32_t start = size - n;
    uint8_t head[kCutHead];
    if ((e = files[1]->SeekTo(start)) != kQelOk || (e = files[1]->Read(kCutHead, head, &got)) != kQelOk)
        return e;
    if (got != kCutHead || ReadU32LE(head) != n)
        return kQelOk;
    SetAside read;
    read.key = ReadU32LE(head + 4);
    read.firstKey = ReadU32LE(head + 8);
    read.size = ReadU32LE(head + 12);
    read.cutAt = ReadU32LE(head + 16);
    if (ReadU32LE(b + 4) != read.key)
        return kQelOk;
    // Only the pieces' places are read; their bytes stay in the file until they are written back.
    const uint32_t count = ReadU32LE(head + 20), end = n - kTrailer;
    uint32_t at = kCutHead;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - at < 8)
            return kQelOk;
        uint8_t place[8];
        if ((e = files[1]->SeekTo(start + at)) != kQelOk || (e = files[1]->Read(8, place, &got)) != kQelOk)
            return e;
        const uint32_t offset = ReadU32LE(place), bytes = ReadU32LE(place + 4);
        at += 8;
        if (got != 8 || bytes > end - at || uint64_t(offset) + bytes > read.size)
            return kQelOk;
        read.pieces.push_back({offset, bytes, start + at});
        at += bytes;
    }
    if (at != end)
        return kQelOk;
    *cut = std::move(read);
    *length = n;
    *found = true;
    return kQelOk;
}

QelError DMainStreamJournal::WriteBack(const SetAside& cut, uint32_t from, uint8_t* buffer) {
    for (const Span& p : cut.pieces) {
        if (p.offset < from)
            continue;
        const QelError e = CopyBytes(files[1], p.at, &stream->file, p.offset, p.count, buffer);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError DMainStreamJournal::PopSetAside(uint32_t length) {
    uint32_t size = 0;
    QelError e = files[1]->GetSize(&size);
    if (e == kQelOk)
        e = files[1]->SetSize(size >= length ? size - length : 0);
    return e;
}

void DMainStreamJournal::SetFibWords(const std::vector<FibWord>& words, bool after) {
    uint8_t* memory = reinterpret_cast<uint8_t*>(fib->data);
    for (const FibWord& w : words)
        if (w.index < kFibWords)
            WriteU32LE(memory + 4 * w.index, after ? w.after : w.before);
}

// Undo of a step: its last record comes first (the front sets the bytes the step left aside, before any
// object replays), its first record last (the back puts the old bytes back after every object).
QelError DMainStreamJournal::UndoFront() {
    if (!changeJournal || !changeJournal->flagEnd)
        return kQelOk;
    undoKey = kNoKey;
    const uint32_t key = RecordKeyForUndo();
    // The change journal already stepped back over the record: it was done.
    QelError e = Place(key);
    if (e != kQelOk || !open[0])
        return e;
    uint32_t position = 0, length = 0;
    bool match = false;
    Entry entry;
    if ((e = ReadEntryHere(true, key, &entry, &position, &length, &match)) != kQelOk || !match)
        return e;
    if ((e = FlushWindows()) != kQelOk)
        return e;
    uint32_t size = 0;
    if ((e = stream->GetSize(&size)) != kQelOk)
        return e;
    SetAside cut;
    cut.key = key;
    cut.firstKey = entry.firstKey;
    cut.size = size;
    cut.cutAt = entry.sizeBefore;
    for (const Piece& p : entry.pieces) {
        // A slice past the stream's end as it stands now holds nothing the step left (a flush after the
        // step gave back the room the text's block had kept there); a piece for it would lie past the
        // size set aside and make the whole set-aside entry unreadable for the redo.
        if (p.offset >= size)
            continue;
        const uint32_t n = size - p.offset < p.bytes.size() ? size - p.offset : uint32_t(p.bytes.size());
        cut.pieces.push_back({p.offset, n, 0});
    }
    if (size > entry.sizeBefore)
        cut.pieces.push_back({entry.sizeBefore, size - entry.sizeBefore, 0});
    CopyBuffer buffer;
    if (!buffer.bytes)
        return wordErrMemoryError;
    if ((e = PushSetAside(cut, buffer.bytes.get())) != kQelOk)
        return e;
    undoKey = key;
    return kQelOk;
}

QelError DMainStreamJournal::Undo() {
    if (undoKey == kNoKey || !changeJournal || !changeJournal->flagBegin || !open[0])
        return kQelOk;
    const uint32_t key = undoKey;
    undoKey = kNoKey;
    uint32_t position = 0, length = 0;
    bool match = false;
    Entry entry;
    QelError e = ReadEntryHere(true, key, &entry, &position, &length, &match);
    if (e != kQelOk || !match)
        return e;
    if ((e = FlushWindows()) != kQelOk)
        return e;
    if ((e = stream->file.SetSize(entry.sizeBefore)) != kQelOk)
        return e;
    stream->DropFreeBlocksPast(entry.sizeBefore);
    for (const Piece& p : entry.pieces)
        if ((e = WriteStream(p.offset, p.bytes)) != kQelOk)
            return e;
    SetFibWords(entry.fib, false);
    ForgetPages();
    return files[0]->SeekTo(position - length);
}

// Redo of a step: its first record comes first (the front puts back the end the undo cut away, which the
// objects' replay reads), its last record last (the back writes every byte as the step left it).
QelError DMainStreamJournal::RedoFront() {
    if (!changeJournal || !changeJournal->flagBegin)
        return kQelOk;
    // The change journal already read the record: it is not done yet.
    const uint32_t firstRecord = RecordKeyForRedo();
    QelError e = Place(firstRecord - kChangeRecordSize);
    if (e != kQelOk)
        return e;
    uint32_t size = 0, cutLength = 0;
    bool haveCut = false;
    SetAside cut;
    if ((e = stream->GetSize(&size)) != kQelOk || (e = ReadTopSetAside(&cut, &cutLength, &haveCut)) != kQelOk)
        return e;
    if (haveCut && cut.firstKey == firstRecord) {
        if (size != cut.cutAt)
            return kQelOk; // the end is there already (a restore put it back)
        if ((e = FlushWindows()) != kQelOk)
            return e;
        CopyBuffer buffer;
        if (!buffer.bytes)
            return wordErrMemoryError;
        if ((e = WriteBack(cut, cut.cutAt, buffer.bytes.get())) != kQelOk)
            return e;
        ForgetPages();
        return kQelOk;
    }
    // The step added to the stream and its undo cut that away, but what it set aside is gone: the
    // replay would name bytes the stream lacks. Nothing is replayed.
    uint32_t position = 0, length = 0;
    bool found = false;
    Entry entry;
    if (!open[0] || (e = files[0]->Tell(&position)) != kQelOk ||
        (e = ReadEntry(position, false, &entry, &length, &found)) != kQelOk || !found)
        return e;
    if (entry.firstKey == firstRecord && entry.sizeAfter > entry.sizeBefore && size == entry.sizeBefore)
        return wordErrCorruptJournal;
    return kQelOk;
}

QelError DMainStreamJournal::Redo() {
    if (!changeJournal || !changeJournal->flagEnd || !open[0])
        return kQelOk;
    const uint32_t key = RecordKeyForRedo();
    QelError e = Place(key - 1);
    if (e != kQelOk)
        return e;
    uint32_t position = 0, length = 0;
    bool match = false;
    Entry entry;
    if ((e = ReadEntryHere(false, key, &entry, &position, &length, &match)) != kQelOk || !match)
        return e;
    SetAside cut;
    uint32_t cutLength = 0;
    bool haveCut = false;
    if ((e = ReadTopSetAside(&cut, &cutLength, &haveCut)) != kQelOk)
        return e;
    if (haveCut && cut.key == key) {
        // The bytes as the step left them, over what the replay wrote.
        CopyBuffer buffer;
        if (!buffer.bytes)
            return wordErrMemoryError;
        if ((e = FlushWindows()) != kQelOk)
            return e;
        if ((e = stream->file.SetSize(cut.size)) != kQelOk)
            return e;
        stream->DropFreeBlocksPast(cut.size);
        if ((e = WriteBack(cut, 0, buffer.bytes.get())) != kQelOk)
            return e;
        if ((e = PopSetAside(cutLength)) != kQelOk)
            return e;
        ForgetPages();
    }
    SetFibWords(entry.fib, true);
    return files[0]->SeekTo(position + length);
}

QelError DMainStreamJournal::DiscardRedo() {
    QelError e = Place(RecordKeyForRedo());
    if (e == kQelOk && open[0])
        e = TempFileTrimAtPosition(files[0]);
    if (e == kQelOk && open[1])
        e = files[1]->SetSize(0);
    return e;
}

QelError DMainStreamJournal::ClearJournal() {
    placed = true;
    QelError e = kQelOk;
    if (open[0] && (e = files[0]->SetSize(0)) == kQelOk)
        e = files[0]->SeekTo(0);
    if (e == kQelOk && open[1])
        e = files[1]->SetSize(0);
    return e;
}

QelError DMainStreamJournal::FlushJournal() {
    QelError e = kQelOk;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!open[i])
            continue;
        const QelError f = files[i]->FlushBuffer();
        if (e == kQelOk)
            e = f;
    }
    return e;
}

QelError DMainStreamJournal::Flush() {
    return FlushJournal();
}

QelError DMainStreamJournal::CloseFiles(bool discard) {
    if (stream && stream->writeWatcher == this)
        stream->writeWatcher = nullptr;
    recording = false;
    QelError first = kQelOk;
    for (uint32_t i = 0; i < 2; ++i) {
        if (!open[i])
            continue;
        const QelError e = TempFileClose(extender, files[i], discard);
        open[i] = 0;
        if (first == kQelOk)
            first = e;
    }
    return first;
}

QelError DMainStreamJournal::OnStreamShift(uint32_t, int32_t, IQelShiftStream*) {
    return kQelOk;
}

}  // namespace scribon
