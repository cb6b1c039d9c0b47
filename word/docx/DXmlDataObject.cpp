// Part objects of the .docx model and their change files.
#include "word/docx/DXmlDataObject.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/io/VFile.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace scribon {

const char* XmlChangeFileName(uint32_t kind)
{
    static const char* const kNames[] = {"xmlMainDocPart", "xmlFtntPart",     "xmlEndntPart",    "xmlCommsPart",
                                         "xmlMainRelPart", "xmlFtntRelPart",  "xmlEndntRelPart", "xmlCommsRelPart",
                                         "xmlFontsPart",   "xmlStylesPart",   "unkChange",       "xmlNumsPart"};
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unkChange";
}

// ---------------------------------------------------------------------------------------------------
// The change store.

namespace {

std::string XmlChangeStoreFileName(uint32_t kind)
{
    return std::string(XmlChangeFileName(kind)) + ".qel";
}

} // namespace

XmlChangeStore::~XmlChangeStore()
{
    if (file) {
        bool open = false;
        if (file->IsOpen(&open) == kQelOk && open) (void)file->Close();
        delete file;
    }
    recordOffsets.Free();
    if (pending) {
        free(pending->data);
        delete pending;
    }
}

bool XmlChangeStore::HasFile() const
{
    bool open = false;
    return file && file->IsOpen(&open) == kQelOk && open;
}

QelError XmlChangeStore::Init(const DataObjectContext* newContext, uint32_t kind)
{
    if (!newContext) return generalErrNULLPointer;
    partKind = kind;
    context = *newContext;
    changeNumber = context.reopenGroups;
    recordOffsets.firstCapacity = 1;
    recordOffsets.growthStep = 0;
    if (context.createJournals) return kQelOk;
    bool exists = false;
    if (QelError e = Exists(&exists)) return e;
    return exists ? Open(false) : kQelOk;
}

QelError XmlChangeStore::SetRecordCapacity(uint32_t capacity)
{
    if (capacity == 0) return generalErrInvalidParameter;
    if (pending) {
        void* grown = realloc(pending->data, capacity);
        if (!grown) return wordErrMemoryError;
        pending->data = static_cast<uint8_t*>(grown);
        if (pending->length > capacity) pending->length = capacity;
    }
    recordCapacity = capacity;
    return kQelOk;
}

QelError XmlChangeStore::Exists(bool* out)
{
    *out = false;
    if (HasFile()) {
        *out = true;
        return kQelOk;
    }
    if (!file && !(file = new (std::nothrow) VFile())) return wordErrMemoryError;
    const std::string name = XmlChangeStoreFileName(partKind);
    if (QelError e = TempFileOpen(context.extender, file, name.c_str(), context.workFilePrefix, false)) return e;
    *out = HasFile();
    if (*out) return file->Close();
    return kQelOk;
}

QelError XmlChangeStore::WriteHeaderWord(uint32_t value)
{
    return WriteWordAt(0, value);
}

QelError XmlChangeStore::WriteWordAt(uint32_t offset, uint32_t value)
{
    if (QelError e = file->SeekTo(offset)) return e;
    return file->WriteU32(value);
}

QelError XmlChangeStore::ReadWordAt(uint32_t offset, uint32_t size, uint32_t* value, bool* inside)
{
    *inside = false;
    if (uint64_t(offset) + 4 > size) return kQelOk;
    if (QelError e = file->SeekTo(offset)) return e;
    if (QelError e = file->ReadU32(value)) return e;
    *inside = true;
    return kQelOk;
}

QelError XmlChangeStore::Open(bool create)
{
    if (!file && !(file = new (std::nothrow) VFile())) return wordErrMemoryError;
    if (HasFile()) (void)file->Close();
    const std::string name = XmlChangeStoreFileName(partKind);
    if (QelError e = TempFileOpen(context.extender, file, name.c_str(), context.workFilePrefix, create)) return e;
    if (!HasFile()) return kQelOk; // not there, and not to be made
    if (QelError e = file->SetBufferSize(2048)) return e;
    damaged = false;
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    if (create || size < kXmlChangeHeaderSize) {
        // A file too short for its header holds nothing that could be replayed.
        currentChunk = 0;
        if (QelError e = WriteHeaderWord(0)) return e;
        if (size > kXmlChangeHeaderSize || (!create && size != 0))
            if (QelError e = file->SetSize(kXmlChangeHeaderSize)) return e;
    } else {
        if (QelError e = file->SeekTo(0)) return e;
        if (QelError e = file->ReadU32(&currentChunk)) return e;
    }
    return Locate(changeNumber);
}

QelError XmlChangeStore::Locate(uint32_t target)
{
    if (!HasFile()) return kQelOk;
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    if (target == 0) {
        currentChunk = 0;
        changeNumber = 0;
        return file->SeekTo(kXmlChangeHeaderSize);
    }
    uint32_t offset = currentChunk;
    while (offset != 0) {
        uint32_t marker = 0, number = 0, previous = 0;
        bool inside = offset >= kXmlChangeHeaderSize && uint64_t(offset) + kXmlChangeChunkHeaderSize <= size;
        bool ok = false;
        if (inside) {
            if (QelError e = ReadWordAt(offset, size, &marker, &ok)) return e;
            if (QelError e = ReadWordAt(offset + 4, size, &number, &ok)) return e;
            if (QelError e = ReadWordAt(offset + 12, size, &previous, &ok)) return e;
        }
        // Links come from a file a crash may have left behind: each must name a chunk inside the file,
        // and going back must go to a lower offset, so the walk ends.
        if (!inside || marker != kXmlChangeMarker || (previous != 0 && previous >= offset)) {
            damaged = true;
            break;
        }
        if (number <= target) {
            currentChunk = offset;
            changeNumber = target;
            return kQelOk;
        }
        offset = previous;
    }
    currentChunk = 0;
    changeNumber = target;
    return file->SeekTo(kXmlChangeHeaderSize);
}

QelError XmlChangeStore::StartChange()
{
    if (changeOpen) return kQelOk;
    changeOpen = true;
    ++changeNumber;
    chunkHeaderPending = true;
    changeFailed = false;
    return kQelOk;
}

QelError XmlChangeStore::EnsurePending()
{
    if (pending) return kQelOk;
    auto* record = new (std::nothrow) XmlChangeRecord{0, kQelUnknown, 0, nullptr};
    if (!record) return wordErrMemoryError;
    record->data = static_cast<uint8_t*>(calloc(recordCapacity, 1));
    if (!record->data) {
        delete record;
        return wordErrMemoryError;
    }
    pending = record;
    return kQelOk;
}

void XmlChangeStore::ResetPending()
{
    if (!pending) return;
    pending->kind = 0;
    pending->position = kQelUnknown;
    pending->length = 0;
    recordPending = false;
}

QelError XmlChangeStore::RecordInsertion(uint32_t position, uint32_t length, const uint8_t* data)
{
    // Bytes changed outside a change are not undoable, and must not join a later change's record.
    if (!changeOpen) return kQelOk;
    if (length > recordCapacity || (length && !data)) return generalErrInvalidParameter;
    if (QelError e = EnsurePending()) return e;
    if (recordPending && pending->kind == kXmlChangeInsert && position == pending->position + pending->length &&
        pending->length + length < recordCapacity) {
        memcpy(pending->data + pending->length, data, length);
        pending->length += length;
        return kQelOk;
    }
    QelError e = recordPending ? FlushRecord() : kQelOk;
    ResetPending();
    pending->kind = kXmlChangeInsert;
    pending->position = position;
    pending->length = length;
    if (length) memcpy(pending->data, data, length);
    recordPending = true;
    return e;
}

QelError XmlChangeStore::RecordDeletion(uint32_t position, uint32_t length, const uint8_t* data)
{
    if (!changeOpen) return kQelOk;
    if (length > recordCapacity || (length && !data)) return generalErrInvalidParameter;
    if (QelError e = EnsurePending()) return e;
    if (recordPending && pending->kind == kXmlChangeDelete && uint64_t(position) + length == pending->position &&
        pending->length + length < recordCapacity) {
        memmove(pending->data + length, pending->data, pending->length);
        memcpy(pending->data, data, length);
        pending->length += length;
        pending->position = position;
        return kQelOk;
    }
    QelError e = recordPending ? FlushRecord() : kQelOk;
    ResetPending();
    pending->kind = kXmlChangeDelete;
    pending->position = position;
    pending->length = length;
    if (length) memcpy(pending->data, data, length);
    recordPending = true;
    return e;
}

QelError XmlChangeStore::FlushRecord()
{
    if (!pending) return generalErrInvalidParameter;
    if (!changeOpen) {
        ResetPending();
        return kQelOk;
    }
    QelError e = chunkHeaderPending ? BeginChunk() : kQelOk;
    if (e == kQelOk) {
        uint8_t header[kXmlChangeRecordHeaderSize];
        header[0] = pending->kind;
        WriteU32LE(header + 1, pending->position);
        WriteU32LE(header + 5, pending->length);
        e = file->Write(sizeof header, header, nullptr);
        if (e == kQelOk && pending->length) e = file->Write(pending->length, pending->data, nullptr);
    }
    if (e == kQelOk)
        recordPending = false;
    else
        changeFailed = true;
    return e;
}

QelError XmlChangeStore::BeginChunk()
{
    if (!changeOpen || !chunkHeaderPending) return kQelOk;
    if (!HasFile())
        if (QelError e = Open(true)) return e;
    if (!HasFile()) return vfileErrFileNotFound;
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    // The new chunk goes where the current one's next link points (the end of the file when it points
    // nowhere sensible), or first of all when there is no current chunk.
    uint32_t at = kXmlChangeHeaderSize;
    if (currentChunk != 0) {
        uint32_t next = 0;
        bool inside = false;
        if (QelError e = ReadWordAt(currentChunk + 8, size, &next, &inside)) return e;
        at = inside && next > currentChunk && next <= size ? next : size;
    }
    // Chunks after the current one could only be redone; a new change ends that.
    if (at != size)
        if (QelError e = file->SetSize(at)) return e;
    uint8_t header[kXmlChangeChunkHeaderSize];
    WriteU32LE(header, kXmlChangeMarker);
    WriteU32LE(header + 4, changeNumber);
    WriteU32LE(header + 8, 0);
    WriteU32LE(header + 12, currentChunk);
    if (QelError e = file->SeekTo(at)) return e;
    if (QelError e = file->Write(sizeof header, header, nullptr)) return e;
    if (currentChunk != 0) {
        if (QelError e = WriteWordAt(currentChunk + 8, at)) return e;
        if (QelError e = file->SeekTo(at + kXmlChangeChunkHeaderSize)) return e;
    }
    newChunk = at;
    chunkHeaderPending = false;
    damaged = false; // the history now starts from a chunk this run wrote
    return kQelOk;
}

QelError XmlChangeStore::EndChange()
{
    QelError e = kQelOk;
    if (recordPending) e = FlushRecord();
    ResetPending();
    if (changeOpen && !chunkHeaderPending && e == kQelOk && !changeFailed) {
        uint32_t end = 0;
        e = file->Tell(&end);
        if (e == kQelOk) e = file->WriteU32(kXmlChangeEndMarker);
        if (e == kQelOk) {
            currentChunk = newChunk;
            e = WriteHeaderWord(currentChunk);
        }
        if (e == kQelOk) e = file->SeekTo(end + 4);
    }
    changeOpen = false;
    chunkHeaderPending = false;
    return e;
}

QelError XmlChangeStore::WalkChunk(uint32_t offset, uint32_t* endOut)
{
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    if (offset < kXmlChangeHeaderSize || uint64_t(offset) + kXmlChangeChunkHeaderSize > size)
        return wordErrCorruptJournal;
    recordOffsets.count = 0;
    uint32_t pos = offset + kXmlChangeChunkHeaderSize;
    for (;;) {
        uint32_t word = 0;
        bool inside = false;
        if (QelError e = ReadWordAt(pos, size, &word, &inside)) return e;
        if (!inside) return wordErrCorruptJournal; // no end marker inside the file
        if (word == kXmlChangeEndMarker) break;
        if (uint64_t(pos) + kXmlChangeRecordHeaderSize > size) return wordErrCorruptJournal;
        uint8_t header[kXmlChangeRecordHeaderSize];
        uint32_t got = 0;
        if (QelError e = file->SeekTo(pos)) return e;
        if (QelError e = file->Read(sizeof header, header, &got)) return e;
        const uint32_t length = ReadU32LE(header + 5);
        if ((header[0] != kXmlChangeInsert && header[0] != kXmlChangeDelete) || length > recordCapacity ||
            uint64_t(pos) + kXmlChangeRecordHeaderSize + length > size)
            return wordErrCorruptJournal;
        if (QelError e = recordOffsets.AppendItem(pos)) return e;
        pos += kXmlChangeRecordHeaderSize + length;
    }
    if (endOut) *endOut = pos + 4;
    return kQelOk;
}

QelError XmlChangeStore::LoadChunk(uint32_t offset, bool backwards, uint32_t streamSize)
{
    if (QelError e = WalkChunk(offset, nullptr)) {
        recordOffsets.count = 0;
        return e;
    }
    // Every record must fit the part as it will stand when the record's turn comes.
    uint64_t size = streamSize;
    for (uint32_t n = 0; n < recordOffsets.count; ++n) {
        const uint32_t i = backwards ? recordOffsets.count - 1 - n : n;
        uint8_t header[kXmlChangeRecordHeaderSize];
        uint32_t got = 0;
        if (QelError e = file->SeekTo(recordOffsets[i])) return e;
        if (QelError e = file->Read(sizeof header, header, &got)) return e;
        const uint64_t position = ReadU32LE(header + 1), length = ReadU32LE(header + 5);
        const bool removes = (header[0] == kXmlChangeInsert) == backwards;
        if (removes ? position + length > size : position > size) {
            recordOffsets.count = 0;
            return wordErrCorruptJournal;
        }
        size = removes ? size - length : size + length;
    }
    replayBackwards = backwards;
    replayIndex = backwards ? recordOffsets.count - 1 : 0;
    return kQelOk;
}

QelError XmlChangeStore::ChunkMatches(uint32_t offset, uint32_t number, bool* matches)
{
    *matches = false;
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    uint32_t marker = 0, stored = 0;
    bool inside = false;
    if (QelError e = ReadWordAt(offset, size, &marker, &inside)) return e;
    if (!inside || marker != kXmlChangeMarker) return kQelOk;
    if (QelError e = ReadWordAt(offset + 4, size, &stored, &inside)) return e;
    *matches = inside && stored == number;
    return kQelOk;
}

QelError XmlChangeStore::BeginUndo(bool* applied, uint32_t streamSize)
{
    nothingToReplay = true;
    QelError e = kQelOk;
    if (HasFile() && !changeOpen && damaged) {
        e = wordErrCorruptJournal;
    } else if (HasFile() && !changeOpen && currentChunk != 0) {
        bool matches = false;
        e = ChunkMatches(currentChunk, changeNumber, &matches);
        if (e == kQelOk && matches) {
            uint32_t size = 0, previous = 0;
            bool inside = false;
            e = file->GetSize(&size);
            if (e == kQelOk) e = ReadWordAt(currentChunk + 12, size, &previous, &inside);
            if (e == kQelOk && (!inside || (previous != 0 && (previous >= currentChunk || previous < kXmlChangeHeaderSize))))
                e = wordErrCorruptJournal;
            if (e == kQelOk) e = LoadChunk(currentChunk, true, streamSize);
            if (e == kQelOk) {
                currentChunk = previous;
                nothingToReplay = false;
            }
        }
    }
    --changeNumber;
    if (applied) *applied = e == kQelOk && !nothingToReplay;
    if (e != kQelOk) nothingToReplay = true;
    return e;
}

QelError XmlChangeStore::BeginRedo(bool* applied, uint32_t streamSize)
{
    ++changeNumber;
    nothingToReplay = true;
    QelError e = kQelOk;
    if (HasFile() && !changeOpen && damaged) {
        e = wordErrCorruptJournal;
    } else if (HasFile() && !changeOpen) {
        uint32_t candidate = kXmlChangeHeaderSize;
        if (currentChunk != 0) {
            uint32_t size = 0;
            bool inside = false;
            e = file->GetSize(&size);
            if (e == kQelOk) e = ReadWordAt(currentChunk + 8, size, &candidate, &inside);
            if (e == kQelOk && !inside) e = wordErrCorruptJournal;
            if (e == kQelOk && candidate != 0 && (candidate <= currentChunk || candidate >= size))
                e = wordErrCorruptJournal;
        }
        if (e == kQelOk && candidate != 0) {
            bool matches = false;
            e = ChunkMatches(candidate, changeNumber, &matches);
            if (e == kQelOk && matches) {
                e = LoadChunk(candidate, false, streamSize);
                if (e == kQelOk) {
                    currentChunk = candidate;
                    nothingToReplay = false;
                }
            }
        }
    }
    if (applied) *applied = e == kQelOk && !nothingToReplay;
    if (e != kQelOk) nothingToReplay = true;
    return e;
}

const XmlChangeRecord* XmlChangeStore::NextRecord(QelError* errorOut)
{
    if (errorOut) *errorOut = kQelOk;
    if (nothingToReplay || replayIndex >= recordOffsets.count) {
        ResetPending();
        return nullptr;
    }
    QelError e = EnsurePending();
    uint8_t header[kXmlChangeRecordHeaderSize];
    uint32_t got = 0;
    if (e == kQelOk) e = file->SeekTo(recordOffsets[replayIndex]);
    if (e == kQelOk) e = file->Read(sizeof header, header, &got);
    if (e == kQelOk) {
        pending->kind = header[0];
        pending->position = ReadU32LE(header + 1);
        pending->length = ReadU32LE(header + 5);
        // LoadChunk checked the length against the capacity.
        if (pending->length) e = file->Read(pending->length, pending->data, &got);
    }
    if (e != kQelOk) {
        if (errorOut) *errorOut = e;
        ResetPending();
        return nullptr;
    }
    replayIndex = replayBackwards ? replayIndex - 1 : replayIndex + 1; // below 0 wraps past the count
    return pending;
}

QelError XmlChangeStore::Close(bool discard)
{
    if (!HasFile()) return kQelOk;
    QelError e = discard ? kQelOk : WriteHeaderWord(currentChunk);
    const QelError closed = TempFileClose(context.extender, file, discard);
    return e ? e : closed;
}

QelError XmlChangeStore::FlushJournal()
{
    return HasFile() ? file->FlushBuffer() : kQelOk;
}

QelError XmlChangeStore::Clear()
{
    currentChunk = 0;
    changeNumber = 0;
    damaged = false;
    if (!HasFile()) return kQelOk;
    if (QelError e = file->SetSize(0)) return e;
    if (QelError e = WriteHeaderWord(0)) return e;
    return kQelOk;
}

QelError XmlChangeStore::DiscardRedo()
{
    if (!HasFile()) return kQelOk;
    uint32_t cut = kXmlChangeHeaderSize;
    if (currentChunk != 0) {
        if (QelError e = WriteWordAt(currentChunk + 8, 0)) return e;
        // The file ends right after the current chunk, so undone chunks do not linger behind it.
        uint32_t end = 0;
        QelError walked = WalkChunk(currentChunk, &end);
        recordOffsets.count = 0;
        if (walked != kQelOk) return kQelOk; // a damaged chunk: keep the bytes, the link is cut
        cut = end;
    }
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size)) return e;
    if (cut < size)
        if (QelError e = file->SetSize(cut)) return e;
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------------
// The part object.

DXmlDataObject::DXmlDataObject()
{
    XmlTokenizerInit(&tokenizer);
}

DXmlDataObject::~DXmlDataObject()
{
    delete changeStore;
    free(scratch);
    delete dataStream;
    XmlTokenizerFree(&tokenizer);
}

QelError DXmlDataObject::CloseFiles(bool discard)
{
    return changeStore ? changeStore->Close(discard) : kQelOk;
}

QelError DXmlDataObject::CompleteLoad()
{
    return kQelOk;
}

QelError DXmlDataObject::StartChange()
{
    return changeStore ? changeStore->StartChange() : kQelOk;
}

QelError DXmlDataObject::EndChange()
{
    return changeStore ? changeStore->EndChange() : kQelOk;
}

QelError DXmlDataObject::Undo()
{
    return UndoChange(nullptr);
}

QelError DXmlDataObject::Redo()
{
    return RedoChange(nullptr);
}

QelError DXmlDataObject::FlushJournal()
{
    return changeStore ? changeStore->FlushJournal() : kQelOk;
}

QelError DXmlDataObject::ClearJournal()
{
    return changeStore ? changeStore->Clear() : kQelOk;
}

QelError DXmlDataObject::DiscardRedo()
{
    return changeStore ? changeStore->DiscardRedo() : kQelOk;
}

QelError DXmlDataObject::OnStreamShift(uint32_t, int32_t, IQelShiftStream*)
{
    return kQelOk;
}

QelError DXmlDataObject::Init(const PartLoadContext* load, uint32_t kind)
{
    partKind = kind;
    NoteEdit(0);
    const DataObjectContext* context = load ? load->openContext : nullptr;
    if (!context || !context->partStream) return kQelOk;
    if (dataStream || changeStore) return generalErrInvalidParameter;
    dataStream = new (std::nothrow) DataStream();
    changeStore = new (std::nothrow) XmlChangeStore();
    if (!dataStream || !changeStore) return wordErrMemoryError;
    uint32_t size = 0;
    if (QelError e = context->partStream->GetSize(&size)) return e;
    uint32_t buffer = bufferSize, percent = readAheadPercent;
    if (largestBufferSize > bufferSize && size / 16 > bufferSize) {
        const uint32_t fill = bufferSize * readAheadPercent / 100;
        buffer = size / 16 < largestBufferSize ? size / 16 : largestBufferSize;
        percent = fill * 100 / buffer > 0 ? fill * 100 / buffer : 1;
        dataStream->largestBufferSize = buffer;
    }
    if (QelError e = dataStream->Attach(context->partStream, context->listenerMap, kQelUnknown, 0, size, buffer,
                                        percent))
        return e;
    if (QelError e = changeStore->Init(context, kind)) return e;
    return changeStore->SetRecordCapacity(kXmlChangeRecordCapacity);
}

QelError DXmlDataObject::GetPartSize(uint32_t* sizeOut) const
{
    *sizeOut = 0;
    if (!dataStream) return kQelOk;
    if (dataStream->IsBounded()) {
        *sizeOut = dataStream->length;
        return kQelOk;
    }
    return dataStream->stream->GetSize(sizeOut);
}

QelError DXmlDataObject::Replay(bool undo, bool* applied)
{
    if (applied) *applied = false;
    if (!changeStore || !dataStream) return kQelOk;
    uint32_t size = 0;
    if (QelError e = GetPartSize(&size)) return e;
    bool any = false;
    ++byteEdits;
    QelError e = undo ? changeStore->BeginUndo(&any, size) : changeStore->BeginRedo(&any, size);
    if (e != kQelOk) return e;
    while (const XmlChangeRecord* record = changeStore->NextRecord(&e)) {
        NoteEdit(record->position);
        e = dataStream->Seek(0, int32_t(record->position));
        if (e != kQelOk) break;
        const bool reinsert = (record->kind == kXmlChangeDelete) == undo;
        e = reinsert ? dataStream->Insert(record->length, record->data) : dataStream->Delete(record->length);
        if (e != kQelOk) break;
    }
    if (applied) *applied = any;
    return e;
}

QelError DXmlDataObject::UndoChange(bool* applied)
{
    return Replay(true, applied);
}

QelError DXmlDataObject::RedoChange(bool* applied)
{
    return Replay(false, applied);
}

QelError DXmlDataObject::RecordInsertion(const void* data, uint32_t n)
{
    if (!changeStore || !dataStream) return kQelOk;
    if (n && !data) return generalErrInvalidParameter;
    const uint32_t p = dataStream->Position();
    const uint64_t editsBefore = byteEdits;
    NoteEdit(p);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t s = 0; s < n;) {
        const uint32_t m = n - s < kXmlChangeRecordCapacity ? n - s : kXmlChangeRecordCapacity;
        if (QelError e = changeStore->RecordInsertion(p + s, m, bytes + s)) return e;
        s += m;
    }
    if (QelError e = dataStream->Insert(n, data))
        return e;
    OnBytesReplaced(p, 0, n, editsBefore);
    return kQelOk;
}

QelError DXmlDataObject::DeleteWithRecord(uint32_t n)
{
    if (!changeStore || !dataStream) return kQelOk;
    if (!scratch && !(scratch = static_cast<uint8_t*>(malloc(kXmlChangeRecordCapacity)))) return wordErrMemoryError;
    const uint32_t p = dataStream->Position();
    const uint64_t editsBefore = byteEdits;
    NoteEdit(p);
    uint32_t size = 0;
    if (QelError e = GetPartSize(&size)) return e;
    if (uint64_t(p) + n > size) return wordErrSeekBeyondEnd;
    for (uint32_t d = n; d > 0;) {
        const uint32_t m = d < kXmlChangeRecordCapacity ? d : kXmlChangeRecordCapacity;
        if (QelError e = dataStream->Seek(0, int32_t(p + d - m))) return e;
        if (QelError e = dataStream->ReadBytes(scratch, m)) return e;
        if (QelError e = changeStore->RecordDeletion(p + d - m, m, scratch)) return e;
        d -= m;
    }
    if (QelError e = dataStream->Seek(0, int32_t(p))) return e;
    if (QelError e = dataStream->Delete(n))
        return e;
    OnBytesReplaced(p, n, 0, editsBefore);
    return kQelOk;
}

uint32_t XmlReadFromDataStream(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut)
{
    auto* stream = static_cast<DataStream*>(context);
    uint32_t count = maxBytes;
    const QelError e = stream ? stream->Read(buffer, &count) : generalErrNULLPointer;
    if (bytesReadOut) *bytesReadOut = e == kQelOk ? count : 0;
    return e;
}

}  // namespace scribon
