// The compound-file calls of the workbook code over the foundation's engine: a byte-I/O adapter
// over the host's callbacks, and handles that carry the entry numbers the engine works with.
#include "workbook/fileio/CfbFile.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/ole/OleCompound.h"

namespace {

// The host file as the engine's byte I/O. Reads deliver everything or fail.
class CfbHostIO final : public IOleByteIO {
public:
    explicit CfbHostIO(const BiffStream& file) : file_(file) {}
    // The callback's count decides success; its error value is looked at only after a short read.
    QelError ReadAt(uint64_t offset, void* data, uint32_t count) override {
        if (count == 0) return kQelOk;
        if (!file_.read) return generalErrNotImplemented;
        QelError e = kQelOk;
        uint32_t got = file_.read(file_.user, data, count, offset, &e);
        if (got == count) return kQelOk;
        uint64_t size = 0;
        // A range reaching past the end is reported as end of file, whatever reason the callback
        // gave: 512 bytes at offset 600 of a 1000-byte file end at 1112. Inside the file the
        // callback's own reason is passed on.
        if (GetSize(&size) == kQelOk && offset + count > size) return oleErrUnexpectedEOF;
        return e != kQelOk ? e : oleErrUnexpectedEOF;
    }
    QelError WriteAt(uint64_t offset, const void* data, uint32_t count) override {
        if (count == 0) return kQelOk;
        if (!file_.write) return vfileErrReadOnly;
        QelError e = kQelOk;
        uint32_t put = file_.write(file_.user, data, count, offset, &e);
        // A short write for which the callback names no reason counts as a full disk.
        if (put < count) return e != kQelOk ? e : vfileErrOutOfStorageSpace;
        return kQelOk;
    }
    // Without a size callback the file counts as empty and the call still succeeds.
    QelError GetSize(uint64_t* out) override {
        *out = file_.getSize ? file_.getSize(file_.user) : 0;
        return kQelOk;
    }

private:
    // Held by value, so the caller's config may go away after CfbOpen; what its user pointer
    // refers to must last until CfbClose.
    BiffStream file_;
};

} // namespace

// Shared by the storage and stream handles, which hold plain pointers to it.
struct CfbFile {
    CfbConfig config;
    std::unique_ptr<CfbHostIO> io;
    // Declared after io because members are destroyed in reverse order: the engine works through a
    // raw pointer to io and must go first.
    std::unique_ptr<OleCompound> engine;
};

// Both out pointers are cleared before the arguments are checked, and until the last step the
// unique_ptr owns everything, so an early return frees what was built.
QelError CfbOpen(const CfbConfig* config, CfbFile** file, CfbStorage** root) {
    if (file) *file = nullptr;
    if (root) *root = nullptr;
    if (!config || !file || !root) return generalErrNULLPointer;
    std::unique_ptr<CfbFile> f(new (std::nothrow) CfbFile);
    if (!f) return generalErrMemoryError;
    f->config = *config;
    f->io.reset(new (std::nothrow) CfbHostIO(config->file));
    if (!f->io) return generalErrMemoryError;
    QelError e = config->create ? OleCompound::CreateNew(f->io.get(), &f->engine)
                                : OleCompound::Open(f->io.get(), config->file.write != nullptr, &f->engine);
    if (e != kQelOk) return e;
    // The storage borrows the file. Closing it leaves the file open, and it must not be used after
    // CfbClose.
    auto* storage = new (std::nothrow) CfbStorage{f.get(), 0};
    if (!storage) return generalErrMemoryError;
    *root = storage;
    *file = f.release();
    return kQelOk;
}

void CfbClose(CfbFile* file) { delete file; }

void CfbStorageClose(CfbStorage* storage) { delete storage; }

// The child list is built anew on each call, so an index may mean another child after a stream is
// added or deleted.
QelError CfbStorageGetChild(CfbStorage* storage, uint32_t index, CfbDirEntry* out) {
    if (!storage || !out) return generalErrNULLPointer;
    std::vector<uint32_t> children;
    QelError e = storage->file->engine->Children(storage->entry, &children);
    if (e != kQelOk) return e;
    // Callers can count index up from 0 and take this error as the end of the list.
    if (index >= children.size()) return oleErrNotFound;
    const OleEntry& entry = storage->file->engine->Entry(children[index]);
    memset(out, 0, sizeof(*out));
    // At most 31 units are copied over the zeroed record, so name[31] stays 0 and terminates the
    // longest name.
    for (int i = 0; i < 31 && entry.name[i]; ++i) out->name[i] = entry.name[i];
    out->type = entry.type;
    out->colour = entry.color;
    out->left = entry.left;
    out->right = entry.right;
    out->child = entry.child;
    out->start = entry.start;
    out->size = entry.size;
    // The engine's own number for the child, which CfbStreamOpen uses to find the stream again.
    out->entry = children[index];
    return kQelOk;
}

QelError CfbStreamOpen(CfbStorage* storage, const CfbDirEntry* entry, CfbStream** out) {
    if (!out) return generalErrNULLPointer;
    *out = nullptr;
    if (!storage || !entry) return generalErrNULLPointer;
    OleCompound* engine = storage->file->engine.get();
    // The range test must come first, as Entry is then called with that number. The type is taken
    // from the engine, not from the caller's record.
    if (entry->entry >= engine->EntryCount() || engine->Entry(entry->entry).type != kOleTypeStream)
        return oleErrNotAStream;
    auto* stream = new (std::nothrow) CfbStream{storage->file, entry->entry, 0};
    if (!stream) return generalErrMemoryError;
    *out = stream;
    return kQelOk;
}

void CfbStreamClose(CfbStream* stream) { delete stream; }

namespace {

// Compares names unit by unit, so case matters. The entry's type is not looked at.
QelError FindChildExact(CfbStorage* storage, const WCHAR* name, uint32_t* out) {
    std::vector<uint32_t> children;
    QelError e = storage->file->engine->Children(storage->entry, &children);
    if (e != kQelOk) return e;
    for (uint32_t child : children) {
        const char16_t* n = storage->file->engine->Entry(child).name;
        int i = 0;
        while (i < 32 && n[i] && n[i] == name[i]) ++i;
        // Both names must end at the same place: "Data" against "Data1" stops at i = 4, where only
        // the first has its zero. A name filling all 32 units without a zero does not match.
        if (i < 32 && n[i] == 0 && name[i] == 0) {
            *out = child;
            return kQelOk;
        }
    }
    return oleErrNotFound;
}

} // namespace

QelError CfbCreateStream(CfbStorage* storage, const WCHAR* name, CfbStream** out) {
    if (!storage || !name || !out) return generalErrNULLPointer;
    *out = nullptr;
    OleCompound* engine = storage->file->engine.get();
    uint32_t entry = 0;
    QelError e = engine->AddEntry(storage->entry, name, kOleTypeStream, &entry);
    // Committed before a handle exists, so the empty stream is in the file even if nothing is ever
    // written to it.
    if (e == kQelOk) e = engine->Commit();
    if (e != kQelOk) return e;
    auto* stream = new (std::nothrow) CfbStream{storage->file, entry, 0};
    if (!stream) return generalErrMemoryError;
    *out = stream;
    return kQelOk;
}

QelError CfbDeleteStream(CfbStorage* storage, const WCHAR* name) {
    if (!storage || !name) return generalErrNULLPointer;
    uint32_t entry = 0;
    QelError e = FindChildExact(storage, name, &entry);
    // Each step runs only if the one before succeeded, so a name that is not found leaves the file
    // unchanged.
    if (e == kQelOk) e = storage->file->engine->DeleteStream(storage->entry, entry);
    if (e == kQelOk) e = storage->file->engine->Commit();
    return e;
}

uint32_t CfbStreamRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    auto* s = static_cast<CfbStream*>(user);
    if (count == 0) return 0;
    uint32_t got = 0;
    // The engine takes 32-bit positions; a larger one is answered as end of file instead of being
    // cut down to a wrong offset.
    QelError e = position > 0xFFFFFFFFu
                     ? vfileErrEOF
                     : s->file->engine->ReadStream(s->entry, uint32_t(position), buffer, count, &got);
    // A partial read still returns its bytes: 100 bytes asked for with 30 left gives 30 and the
    // end-of-file error. On success *error is not touched.
    if (e == kQelOk && got < count) e = vfileErrEOF;
    if (e != kQelOk && error) *error = e;
    s->position = uint32_t(position) + got;
    return got;
}

uint32_t CfbStreamWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    auto* s = static_cast<CfbStream*>(user);
    if (count == 0) return 0;
    // The sum is formed in 64 bits: 0x10 bytes at 0xFFFFFFF0 make 0x100000000 and are refused,
    // 0x0F bytes just fit.
    QelError e = position + count > 0xFFFFFFFFu ? generalErrInvalidParameter : kQelOk;
    if (e == kQelOk) e = s->file->engine->WriteStream(s->entry, uint32_t(position), data, count);
    // A failed commit counts as a failed write: the caller gets 0 even though the engine took the
    // data.
    if (e == kQelOk) e = s->file->engine->Commit();
    if (e != kQelOk) {
        if (error) *error = e;
        return 0;
    }
    s->position = uint32_t(position) + count;
    return count;
}

uint64_t CfbStreamGetSize(void* user) {
    auto* s = static_cast<CfbStream*>(user);
    // Asked of the engine each time, so a handle sees a size changed through another handle on the
    // same entry.
    return s->file->engine->Entry(s->entry).size;
}

QelError CfbStreamSetSize(void* user, uint64_t size) {
    auto* s = static_cast<CfbStream*>(user);
    if (size > 0xFFFFFFFFu) return generalErrInvalidParameter;
    QelError e = s->file->engine->ResizeStream(s->entry, uint32_t(size));
    if (e == kQelOk) e = s->file->engine->Commit();
    return e;
}

// The record borrows the stream as its user pointer and is valid only until CfbStreamClose.
BiffStream CfbStreamMakeStream(CfbStream* stream) {
    return BiffStream{CfbStreamRead, CfbStreamWrite, CfbStreamGetSize, CfbStreamSetSize, nullptr, stream};
}
