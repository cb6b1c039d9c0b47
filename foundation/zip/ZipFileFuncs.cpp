// The VFile file table and its adapter to minizip's reader.
#include "foundation/zip/ZipFileFuncs.h"

#include "foundation/io/VFile.h"
#include "third_party/minizip/ioapi.h"

#include <cstring>

namespace {

// Lets minizip's reader and the users of ZipFileFuncs work on an archive held in a VFile. One half
// implements the table's operations on a VFile, the other is a set of minizip callbacks that cast
// their opaque back to the table and forward to it. The outcome of each VFile call goes into the
// lastError of the shared context, where testError picks it up. A reader is set up in order:
// context, table, minizip's own table, unzOpen2.
ZipVFileContext* Ctx(void* context) { return static_cast<ZipVFileContext*>(context); }

// Stores success as well as failure, so a later successful call replaces an earlier error in
// lastError.
int Keep(void* context, QelError e) {
    Ctx(context)->lastError = e;
    return e == kQelOk ? 0 : -1;
}

void* VFileOpen(void* context, const char* name, int mode) {
    ZipVFileContext* c = Ctx(context);
    // The name is just a check that the caller means this table; the file opened is the one in the
    // context.
    if (!c || !c->file || !name || strcmp(name, kZipVFileMarker) != 0) {
        if (c) c->lastError = -1;
        return nullptr;
    }
    // The file is created first and then opened like an existing one. Mode 11 (read, write,
    // create) runs Create and, as 11 & 3 is 3, opens for reading and writing; mode 5 (read,
    // existing) gives 1 and opens read-only.
    if (mode & kZipFileModeCreate) {
        if (Keep(context, c->file->Create()) != 0) return nullptr;
    }
    uint32_t vmode = (mode & 3) == kZipFileModeRead ? kVFileReadOnly : kVFileReadWrite;
    if (Keep(context, c->file->Open(vmode)) != 0) return nullptr;
    return c->file;
}

// A failed read still returns what arrived, so callers notice it by comparing the count with what
// they asked for.
uint32_t VFileRead(void* context, void* stream, void* buffer, uint32_t count) {
    uint32_t got = 0;
    Keep(context, static_cast<VFile*>(stream)->Read(count, buffer, &got));
    return got;
}

uint32_t VFileWrite(void* context, void* stream, const void* buffer, uint32_t count) {
    if (count == 0) return 0;
    uint32_t done = 0;
    // A failed write counts as 0 bytes even if some were written, so a caller that compares counts
    // sees the failure.
    if (Keep(context, static_cast<VFile*>(stream)->Write(count, buffer, &done)) != 0) return 0;
    return done;
}

long VFileTell(void* context, void* stream) {
    uint32_t at = 0;
    if (Keep(context, static_cast<VFile*>(stream)->Tell(&at)) != 0) return -1;
    return long(at);
}

long VFileSeek(void* context, void* stream, long offset, int origin) {
    if (origin < 0 || origin > 2) {
        Ctx(context)->lastError = -1;
        return -1;
    }
    auto* f = static_cast<VFile*>(stream);
    if (origin == kZipSeekSet) {
        if (offset < 0 || offset > long(0xFFFFFFFFu)) {
            Ctx(context)->lastError = -1;
            return -1;
        }
        return Keep(context, f->SeekTo(uint32_t(offset)));
    }
    // A distance that does not fit 32 bits is refused here, since the cast below would change it
    // silently.
    if (offset < INT32_MIN || offset > INT32_MAX) {
        Ctx(context)->lastError = -1;
        return -1;
    }
    return Keep(context, f->Seek(uint32_t(origin), int32_t(offset)));
}

int VFileClose(void* context, void* stream) { return Keep(context, static_cast<VFile*>(stream)->Close()); }

int VFileTestError(void* context, void*) { return int(Ctx(context)->lastError); }

int VFileTruncate(void* context, void* stream, uint32_t size) {
    return Keep(context, static_cast<VFile*>(stream)->SetSize(size));
}

// minizip's side: its opaque is our table.
const ZipFileFuncs* Table(voidpf opaque) { return static_cast<const ZipFileFuncs*>(opaque); }

voidpf ZCALLBACK MzOpen(voidpf opaque, const char* filename, int mode) {
    return Table(opaque)->open(Table(opaque)->context, filename, mode);
}
uLong ZCALLBACK MzRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
    // uLong can be 64 bits wide while the table counts in 32. A read may come back short, so it is
    // capped; a write is refused as a whole in MzWrite.
    if (size > 0xFFFFFFFFul) size = 0xFFFFFFFFul;
    return Table(opaque)->read(Table(opaque)->context, stream, buf, uint32_t(size));
}
uLong ZCALLBACK MzWrite(voidpf opaque, voidpf stream, const void* buf, uLong size) {
    if (size > 0xFFFFFFFFul) return 0;
    return Table(opaque)->write(Table(opaque)->context, stream, buf, uint32_t(size));
}
long ZCALLBACK MzTell(voidpf opaque, voidpf stream) { return Table(opaque)->tell(Table(opaque)->context, stream); }
long ZCALLBACK MzSeek(voidpf opaque, voidpf stream, uLong offset, int origin) {
    // minizip passes offsets as unsigned: a relative step back (over an extra
    // field it was handed) arrives as the two's complement of the distance.
    return Table(opaque)->seek(Table(opaque)->context, stream, long(offset), origin);
}
int ZCALLBACK MzClose(voidpf opaque, voidpf stream) { return Table(opaque)->close(Table(opaque)->context, stream); }
int ZCALLBACK MzTestError(voidpf opaque, voidpf stream) {
    return Table(opaque)->testError(Table(opaque)->context, stream);
}

} // namespace

void ZipFileFuncsInitForVFile(ZipFileFuncs* table, ZipVFileContext* context) {
    table->open = VFileOpen;
    table->read = VFileRead;
    table->write = VFileWrite;
    table->tell = VFileTell;
    table->seek = VFileSeek;
    table->close = VFileClose;
    table->testError = VFileTestError;
    table->truncate = VFileTruncate;
    table->context = context;
    if (context) context->lastError = 0;
}

void ZipFileFuncsFillMinizip(const ZipFileFuncs* table, zlib_filefunc_def_s* out) {
    out->zopen_file = MzOpen;
    out->zread_file = MzRead;
    out->zwrite_file = MzWrite;
    out->ztell_file = MzTell;
    out->zseek_file = MzSeek;
    out->zclose_file = MzClose;
    out->zerror_file = MzTestError;
    // The cast only satisfies minizip's non-const opaque; Table() restores the const.
    out->opaque = const_cast<ZipFileFuncs*>(table);
}

unzFile ZipOpenReader(const ZipFileFuncs* table) {
    zlib_filefunc_def mz; // minizip keeps its own copy
    ZipFileFuncsFillMinizip(table, &mz);
    return unzOpen2(kZipVFileMarker, &mz);
}

// The handle reaches the table through opaque, the table its context and the context the file, so
// all three must stay in place until the handle is closed.
unzFile ZipOpenVFileReader(VFile* file, ZipVFileContext* context, ZipFileFuncs* table) {
    context->file = file;
    context->lastError = 0;
    ZipFileFuncsInitForVFile(table, context);
    return ZipOpenReader(table);
}
