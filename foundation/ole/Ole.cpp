// The Ole* functions over the compound-file engine: opening and closing a file's
// root storage, finding and reading its streams, and adding and deleting whole
// streams. Every change is committed to the file before the call returns.
#include "foundation/ole/Ole.h"

#include "foundation/io/VFile.h"
#include "foundation/ole/OleCompound.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const uint8_t kOleFileSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// 256 KiB, the most that OleStorageAddStreamFromFile holds in memory at a time, however large the
// source is.
constexpr uint32_t kCopyChunk = 0x40000;

void FillDirEntry(OleStorageState* owner, const OleCompound& engine, uint32_t index, OleDirEntry* out) {
    const OleEntry& e = engine.Entry(index);
    memset(out, 0, sizeof *out);
    // Keeps the low byte of each UTF-16 unit, the reverse of WidenName. At most 31 characters are
    // copied, and the zeros set above supply the terminator.
    for (int i = 0; i < 31 && e.name[i]; ++i) out->name[i] = char(e.name[i] & 0xFF);
    out->type = e.type;
    out->color = e.color;
    out->left = e.left;
    out->right = e.right;
    out->child = e.child;
    out->start = e.start;
    out->size = e.size;
    out->index = index;
    // Lets OleStorageOpenEntryStream refuse an entry that was listed from another storage.
    out->owner = owner;
}

// Widens a name for the engine. The output must have room for 32 units: up to 31 characters and
// the terminator. Empty and longer names are refused.
bool WidenName(const char* name, char16_t* out) {
    size_t n = strlen(name);
    if (n == 0 || n > 31) return false;
    // The loop includes index n to copy the terminator. The cast through uint8_t prevents sign
    // extension: where char is signed, the byte 0xE9 would otherwise become 0xFFE9 and not 0x00E9.
    for (size_t i = 0; i <= n; ++i) out[i] = char16_t(uint8_t(name[i]));
    return true;
}

// Reads the child list once and keeps it until DropChildren. A failed read leaves the list empty
// and not marked as loaded, so the next call tries again.
QelError LoadChildren(OleStorageState* storage) {
    if (storage->childrenLoaded) return kQelOk;
    QelError e = storage->fileState->engine->Children(storage->entryIndex, &storage->children);
    if (e != kQelOk) {
        storage->children.clear();
        return e;
    }
    storage->childCount = uint32_t(storage->children.size());
    storage->childrenLoaded = true;
    return kQelOk;
}

// Must run whenever streams are added or deleted, or listing and finding would go on answering
// from the old list.
void DropChildren(OleStorageState* storage) {
    storage->children.clear();
    storage->childCount = 0;
    storage->childrenLoaded = false;
}

// The engine is reached through two pointers, and the functions that use a storage check the whole
// chain here first.
bool Usable(const OleStorageState* storage) { return storage && storage->fileState && storage->fileState->engine; }

} // namespace

// Defined here, where OleCompound.h is included, because destroying the owned engine needs its
// complete type.
OleFileState::~OleFileState() = default;

// Moves the file position to the start and reads from there, so callers must not rely on the old
// position.
bool OleIsCompoundFile(VFile* file) {
    if (!file) return false;
    uint8_t head[8];
    uint32_t got = 0;
    if (file->SeekTo(0) != kQelOk) return false;
    // A file of fewer than eight bytes is simply not a compound file; like a read error, it
    // answers false.
    if (file->Read(8, head, &got) != kQelOk || got != 8) return false;
    return memcmp(head, kOleFileSignature, 8) == 0;
}

// Opens the file itself, so the caller passes it closed. On success the storage keeps it open
// until OleStorageClose; on a failure after the opening it is closed again and the out-argument
// stays null.
QelError OleStorageOpen(VFile* file, uint32_t mode, OleStorageState** storageOut) {
    if (!file || !storageOut) return generalErrInvalidParameter;
    *storageOut = nullptr;
    // Mode 0 reads and mode 1 reads and writes; there are no others.
    if (mode > 1) return oleErrOpenMode;
    QelError e = file->Open(mode == 1 ? kVFileReadWrite : kVFileReadOnly);
    if (e != kQelOk) return e;
    if (!OleIsCompoundFile(file)) {
        (void)file->Close();
        return oleErrCorruptFile;
    }
    auto* state = new (std::nothrow) OleFileState;
    auto* storage = new (std::nothrow) OleStorageState;
    // Both allocations are checked together. Deleting the one that failed is harmless, because
    // deleting null does nothing.
    if (!state || !storage) {
        delete state;
        delete storage;
        (void)file->Close();
        return oleErrMemoryAllocationErr;
    }
    state->file = file;
    state->writable = mode;
    // The engine works through this object, so it is stored in the state beside the engine and not
    // on the stack.
    state->io.reset(new (std::nothrow) OleVFileIO(file));
    e = state->io ? OleCompound::Open(state->io.get(), mode == 1, &state->engine) : oleErrMemoryAllocationErr;
    if (e != kQelOk) {
        delete state;
        delete storage;
        (void)file->Close();
        return e;
    }
    storage->fileState = state;
    // Entry 0 is the root storage, and OleStorageClose commits and closes the file only for that
    // entry.
    storage->entryIndex = 0;
    *storageOut = storage;
    return kQelOk;
}

QelError OleStorageClose(OleStorageState* storage) {
    if (!storage) return generalErrInvalidParameter;
    // Streams still open are detached, not freed: their owners close them later
    // and meanwhile every call on them answers an error instead of touching
    // freed memory.
    for (OleStreamState* s : storage->openStreams) {
        // Closed streams leave null slots behind.
        if (!s) continue;
        s->storage = nullptr;
        s->fileState = nullptr;
    }
    storage->openStreams.clear();
    storage->openStreamCount = 0;
    DropChildren(storage);
    if (storage->entryIndex != 0) {
        delete storage;
        return oleErrNotImplemented;
    }
    QelError e = kQelOk;
    OleFileState* state = storage->fileState;
    if (state) {
        // The commit needs the engine and the open file, so it comes before the state is deleted
        // and the file is closed.
        if (state->engine && state->writable) e = state->engine->Commit();
        // Copied out first, because the state that holds the pointer is deleted before the file is
        // closed.
        VFile* file = state->file;
        delete state;
        QelError c = file ? file->Close() : kQelOk;
        // The file is closed even if the commit failed, and the earlier error is the one reported.
        if (e == kQelOk) e = c;
    }
    delete storage;
    return e;
}

QelError OleStorageCloseHolder(OleHolder* holder) {
    if (!holder) return generalErrInvalidParameter;
    QelError e = kQelOk;
    // The storage is freed even when closing reports an error, so the pointer is cleared in either
    // case. An empty holder is no error.
    if (holder->storage) e = OleStorageClose(holder->storage);
    holder->storage = nullptr;
    holder->flags = 0;
    return e;
}

QelError OleStorageListEntries(OleStorageState* storage, std::vector<OleDirEntry>* out) {
    if (!Usable(storage) || !out) return generalErrInvalidParameter;
    // Cleared before loading, so a failed call leaves no old entries in the caller's list.
    out->clear();
    QelError e = LoadChildren(storage);
    if (e != kQelOk) return e;
    for (uint32_t c : storage->children) {
        OleDirEntry d;
        FillDirEntry(storage, *storage->fileState->engine, c, &d);
        out->push_back(d);
    }
    return kQelOk;
}

QelError OleStorageGetDirectoryDamage(OleStorageState* storage, uint32_t* damagedOut, uint32_t* entriesLeftOutOut) {
    if (!Usable(storage) || !damagedOut || !entriesLeftOutOut) return generalErrInvalidParameter;
    const OleCompound& engine = *storage->fileState->engine;
    *damagedOut = engine.DirectoryDamaged() ? 1 : 0;
    *entriesLeftOutOut = engine.EntriesLeftOut();
    return kQelOk;
}

// Compares the narrowed name exactly, including case, whereas OleStorageDeleteStream looks its
// name up ignoring case. The first match wins.
QelError OleStorageFindEntry(OleStorageState* storage, const char* name, OleDirEntry* entryOut) {
    if (!Usable(storage) || !name || !entryOut) return generalErrInvalidParameter;
    QelError e = LoadChildren(storage);
    if (e != kQelOk) return e;
    const OleCompound& engine = *storage->fileState->engine;
    for (uint32_t c : storage->children) {
        OleDirEntry d;
        FillDirEntry(storage, engine, c, &d);
        if (strcmp(d.name, name) == 0) {
            *entryOut = d;
            return kQelOk;
        }
    }
    return oleErrNotFound;
}

QelError OleStorageOpenEntryStream(OleStorageState* storage, uint32_t mode, const OleDirEntry* entry,
                                   OleStreamState** streamOut) {
    if (!Usable(storage) || !entry || !streamOut) return generalErrInvalidParameter;
    *streamOut = nullptr;
    if (entry->type != 2) return oleErrNotAStream;
    // The entry is a copy held by the caller and may come from another storage; the index is
    // checked as well, so the engine is not asked for an entry it does not have.
    if (entry->owner != storage || entry->index >= storage->fileState->engine->EntryCount()) return oleErrNotFound;
    if (mode > 1 || (mode == 1 && !storage->fileState->writable)) return oleErrOpenMode;
    auto* s = new (std::nothrow) OleStreamState;
    if (!s) return oleErrMemoryAllocationErr;
    s->fileState = storage->fileState;
    s->entryIndex = entry->index;
    s->storage = storage;
    s->startSector = entry->start;
    s->cursorSector = entry->start;
    // Taken from the entry when the stream is opened; reads and seeks measure against this copy.
    s->size = entry->size;
    // The first free slot, or four more slots.
    bool placed = false;
    // Registers the stream so that OleStorageClose can detach it. With four slots all in use, the
    // list grows to eight and the stream takes index 4.
    for (auto& slot : storage->openStreams) {
        if (!slot) {
            slot = s;
            placed = true;
            break;
        }
    }
    if (!placed) {
        size_t at = storage->openStreams.size();
        storage->openStreams.resize(at + 4, nullptr);
        storage->openStreams[at] = s;
    }
    ++storage->openStreamCount;
    *streamOut = s;
    return kQelOk;
}

QelError OleStorageOpenStream(OleStorageState* storage, uint32_t mode, const char* name, OleStreamState** streamOut) {
    // Cleared before the lookup, so a name that is not found leaves null behind. A null streamOut
    // is refused later by OleStorageOpenEntryStream.
    if (streamOut) *streamOut = nullptr;
    OleDirEntry entry;
    QelError e = OleStorageFindEntry(storage, name, &entry);
    if (e != kQelOk) return e;
    return OleStorageOpenEntryStream(storage, mode, &entry, streamOut);
}

QelError OleStorageOpenStreamForRead(OleStorageState* storage, const char* name, OleStreamState** streamOut) {
    return OleStorageOpenStream(storage, 0, name, streamOut);
}

QelError OleStreamRead(OleStreamState* stream, uint32_t count, void* buffer, uint32_t* countOut) {
    // Set first, so every error path reports 0 bytes.
    if (countOut) *countOut = 0;
    if (!stream || (count && !buffer)) return generalErrInvalidParameter;
    if (!stream->fileState || !stream->fileState->engine) return oleErrNotFound; // storage closed
    if (count == 0) return kQelOk;
    // At or past the end the buffer is filled with zeros and the call succeeds with a count of 0,
    // so callers detect the end by the count and not by an error.
    if (stream->position >= stream->size) {
        memset(buffer, 0, count);
        return kQelOk;
    }
    uint32_t got = 0;
    QelError e = stream->fileState->engine->ReadStream(stream->entryIndex, stream->position, buffer, count, &got);
    if (e != kQelOk) {
        stream->cursorSector = 0;
        return e;
    }
    // Advances by what the engine reported and not by what was asked for, so a short read leaves
    // the position behind the last byte counted.
    stream->position += got;
    if (countOut) *countOut = got;
    return kQelOk;
}

QelError OleStreamSeek(OleStreamState* stream, uint32_t origin, int32_t offset) {
    if (!stream) return generalErrInvalidParameter;
    switch (origin) {
    // The offset is taken as unsigned here, so positions from 2 GiB up arrive as negative numbers:
    // -1 means 0xFFFFFFFF.
    case 0: stream->position = uint32_t(offset); break;
    case 1:
        // Widened to 64 bits before negating, since the lowest int32_t has no positive
        // counterpart. From position 10, an offset of -10 gives 0, while -12 is refused and leaves
        // the position as it was. Going past the end is not refused; OleStreamRead then answers
        // zeros.
        if (offset < 0 && uint32_t(-int64_t(offset)) > stream->position) return oleErrSeekBounds;
        stream->position = uint32_t(int64_t(stream->position) + offset);
        break;
    case 2:
        if (offset < 0 && uint32_t(-int64_t(offset)) > stream->size) return oleErrSeekBounds;
        stream->position = uint32_t(int64_t(stream->size) + offset);
        break;
    default: return oleErrSeekBounds;
    }
    stream->cursorSector = 0;
    return kQelOk;
}

uint32_t OleStreamTell(const OleStreamState* stream) { return stream ? stream->position : 0; }

uint32_t OleStreamGetSize(const OleStreamState* stream) { return stream ? stream->size : 0; }

QelError OleStreamClose(OleStreamState* stream) {
    if (!stream) return generalErrInvalidParameter;
    // Null once the storage has been closed; then there is no slot to free and only the stream
    // itself is deleted.
    if (OleStorageState* storage = stream->storage) {
        bool found = false;
        for (auto& slot : storage->openStreams) {
            if (slot == stream) {
                slot = nullptr;
                found = true;
                break;
            }
        }
        if (found && storage->openStreamCount) --storage->openStreamCount;
        // With no stream left open, the empty slots are dropped as well.
        if (storage->openStreamCount == 0) storage->openStreams.clear();
    }
    delete stream;
    return kQelOk;
}

QelError OleStreamCloseAndClear(OleStreamState** streamRef) {
    if (!streamRef) return generalErrInvalidParameter;
    // A reference that already holds null counts as closed. The reference is cleared whatever the
    // result, because the stream is gone.
    QelError e = *streamRef ? OleStreamClose(*streamRef) : kQelOk;
    *streamRef = nullptr;
    return e;
}

// Answers through the flag. A file that is missing, cannot be opened or is not a compound file
// gives flag 0 and kQelOk.
QelError OleIsEncryptedPackage(VFile* file, uint32_t* flagOut) {
    if (!flagOut) return generalErrInvalidParameter;
    *flagOut = 0;
    if (!file) return kQelOk;
    bool open = false;
    (void)file->IsOpen(&open);
    // OleStorageOpen opens the file itself, so an open one is closed first. It is closed again at
    // the end, so the caller has to reopen it.
    if (open) (void)file->Close();
    OleStorageState* storage = nullptr;
    if (OleStorageOpen(file, 0, &storage) != kQelOk) return kQelOk;
    OleStreamState* stream = nullptr;
    // Both streams must be present for the flag to be set; opening and closing each one serves
    // only to test for it.
    if (OleStorageOpenStream(storage, 0, "EncryptionInfo", &stream) == kQelOk) {
        (void)OleStreamCloseAndClear(&stream);
        if (OleStorageOpenStream(storage, 0, "EncryptedPackage", &stream) == kQelOk) {
            (void)OleStreamCloseAndClear(&stream);
            *flagOut = 1;
        }
    }
    (void)OleStorageClose(storage);
    return kQelOk;
}

// ---- Writing ------------------------------------------------------------------

QelError OleCreateCompoundFile(VFile* file, OleStorageState** storageOut) {
    if (!file || !storageOut) return generalErrInvalidParameter;
    *storageOut = nullptr;
    {
        // The engine is declared after the I/O object and so is destroyed first, while the object
        // it works through still exists. Both are gone before the file is closed below.
        OleVFileIO io(file);
        std::unique_ptr<OleCompound> engine;
        QelError e = OleCompound::CreateNew(&io, &engine);
        if (e != kQelOk) return e;
    }
    // The new file is closed and then opened the normal way, so the caller gets the same kind of
    // storage as for an existing file.
    QelError e = file->Close();
    if (e != kQelOk) return e;
    return OleStorageOpen(file, 1, storageOut);
}

QelError OleStorageAddStreamFromFile(OleStorageState* storage, const char* name, VFile* sourceFile) {
    if (!Usable(storage) || !name || !sourceFile) return generalErrInvalidParameter;
    if (!storage->fileState->writable) return vfileErrReadOnly;
    char16_t wide[32];
    OleCompound& engine = *storage->fileState->engine;
    if (engine.DirectoryDamaged()) return oleErrCorruptFile;
    if (!WidenName(name, wide)) return generalErrInvalidParameter;
    // Dropped before the change, so the next listing rereads the directory even if the copy fails
    // halfway.
    DropChildren(storage);

    uint32_t size = 0;
    // The size is found by seeking to the end. This happens before the entry is added, so a source
    // that cannot be measured leaves the compound file unchanged.
    QelError e = sourceFile->Seek(2, 0);
    if (e == kQelOk) e = sourceFile->Tell(&size);
    if (e != kQelOk) return e;

    uint32_t entry = 0;
    e = engine.AddEntry(storage->entryIndex, wide, kOleTypeStream, &entry);
    if (e != kQelOk) return e;
    // An empty source gives an entry without data and needs neither buffer nor resizing.
    if (size) {
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyChunk]);
        if (!chunk) e = oleErrMemoryAllocationErr;
        // The stream gets its full size first, so the writes below all fall inside it.
        if (e == kQelOk) e = engine.ResizeStream(entry, size);
        // Measuring left the source at its end.
        if (e == kQelOk) e = sourceFile->SeekTo(0);
        for (uint32_t done = 0; e == kQelOk && done < size;) {
            // For a size of 0x90000 the chunks are 0x40000, 0x40000 and 0x10000.
            uint32_t n = size - done < kCopyChunk ? size - done : kCopyChunk;
            uint32_t got = 0;
            e = sourceFile->Read(n, chunk.get(), &got);
            // The source gave less than was measured; storing the chunk anyway would write
            // leftover buffer bytes.
            if (e == kQelOk && got != n) e = vfileErrEOF;
            if (e == kQelOk) e = engine.WriteStream(entry, done, chunk.get(), n);
            done += n;
        }
    }
    if (e != kQelOk) {
        // A failed copy takes its half-made entry with it.
        (void)engine.DeleteStream(storage->entryIndex, entry);
        (void)engine.Commit();
        // The results of the clean-up are ignored, so the caller learns why the copy failed.
        return e;
    }
    return engine.Commit();
}

QelError OleStorageDeleteStream(OleStorageState* storage, const char* name) {
    if (!Usable(storage) || !name) return generalErrInvalidParameter;
    if (!storage->fileState->writable) return vfileErrReadOnly;
    OleCompound& engine = *storage->fileState->engine;
    if (engine.DirectoryDamaged()) return oleErrCorruptFile;
    char16_t wide[32];
    // A name that cannot be widened cannot be in the directory, so here it is "not found", while
    // adding calls it an invalid parameter.
    if (!WidenName(name, wide)) return oleErrNotFound;
    uint32_t entry = 0;
    QelError e = engine.FindChildIgnoringCase(storage->entryIndex, wide, &entry);
    if (e != kQelOk) return e;
    DropChildren(storage);
    e = engine.DeleteStream(storage->entryIndex, entry);
    QelError c = engine.Commit();
    // The commit runs even after a failed deletion, and the deletion's error is reported before
    // the commit's.
    return e != kQelOk ? e : c;
}

// Writes at the destination's current position; opening, positioning and closing that file are
// left to the caller. A null storage or name is caught by the lookup.
QelError OleStorageCopyStreamToFile(OleStorageState* storage, VFile* destination, const char* name, void* buffer,
                                    uint32_t bufferLength) {
    // A length of 0 has to be refused: each chunk would be 0 bytes and the loop would never
    // advance.
    if (!destination || !buffer || bufferLength == 0)
        return generalErrInvalidParameter;
    OleStreamState* stream = nullptr;
    QelError e = OleStorageOpenStream(storage, 0, name, &stream);
    if (e != kQelOk)
        return e;
    const uint32_t size = OleStreamGetSize(stream);
    e = OleStreamSeek(stream, 0, 0);
    uint32_t done = 0;
    while (e == kQelOk && done < size) {
        // With a buffer of 1024 and a stream of 2500 bytes the chunks are 1024, 1024 and 452.
        const uint32_t chunk = std::min(bufferLength, size - done);
        uint32_t got = 0;
        e = OleStreamRead(stream, chunk, buffer, &got);
        // The engine pads a read past the stream's real end with zeros; a copy must not.
        if (e == kQelOk && got != chunk)
            e = oleErrUnexpectedEOF;
        if (e == kQelOk)
            e = destination->Write(chunk, buffer, nullptr);
        done += chunk;
    }
    // The stream is closed on failure too, or its slot in the storage would stay taken; a copy
    // error is reported before a closing error.
    const QelError closed = OleStreamClose(stream);
    return e != kQelOk ? e : closed;
}
