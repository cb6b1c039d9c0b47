// The package part cache of the Open XML slideshow model.
#include "slides/pptx/PackagePartCache.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "slides/model/SavedStateFile.h"
#include "slides/pptx/PartStreams.h"
#include "third_party/minizip/ioapi.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace vistrel {

// Hands out the parts of an open package as streams and keeps changed parts in temporary work
// files until a save. The table ties a part name to its state, number, stream and change file; an
// opened part goes from in use to idle through ReleasePart, and a flush then parks it in a
// temporary zip archive or drops it if unchanged. One of the two Init calls comes first. A save
// opens the archive reader, walks the changed parts and ends with FinishSave. After a crash,
// RestoreFromChangeArchive brings back recorded changes and inserted parts.
std::string PartWorkFileName(uint32_t number) { return "xmltmp" + std::to_string(number) + ".qel"; }
std::string PartChangeFileName(uint32_t number) { return "xmltmp" + std::to_string(number) + ".chg"; }

QelError PartPlaceholderName(uint32_t number, size_t partNameLength, std::string* out) {
    if (!out)
        return generalErrNULLPointer;
    std::string name = PartWorkFileName(number);
    if (name.size() > partNameLength) {
        name = "~" + std::to_string(number);
        if (name.size() > partNameLength)
            return generalErrInvalidParameter;
    }
    name.append(partNameLength - name.size(), '_');
    *out = name;
    return kQelOk;
}

namespace {

// A zip entry's local header without its name: no archive that holds an entry is smaller.
constexpr uint32_t kZipLocalHeaderBytes = 30;

// The error a failed zip call leaves: the file error its table kept, else a damaged archive.
QelError ZipFailure(const ZipVFileContext& context) {
    if (context.lastError > 0)
        return QelError(context.lastError);
    return ssdmErrFileNotRecognized;
}

// Refuses null, empty and overlong names. A name of exactly kPartNameMax characters still passes,
// which is the same limit ReadPartTable applies to the names it reads back.
bool ValidPartName(const char* name) {
    if (!name || !*name)
        return false;
    return strlen(name) <= kPartNameMax;
}

} // namespace

// One rewrite of an archive, from BeginArchiveEdit to CommitArchiveEdit or AbortArchiveEdit. The
// context points at the copy member, so the object has to stay where it is while the writer is
// open.
struct PackagePartCache::ArchiveEdit {
    std::string targetName; // the archive's temporary name (prefix included)
    std::string copyName;
    VFile copy;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    ZipWriter* writer = nullptr;
    bool adding = false; // the copy holds entries already (remove before re-adding)
};

PackagePartCache::PackagePartCache() = default;

// Destroy asks for work files and archives to be kept, so a caller that wants them gone calls
// CloseAll with both flags false beforehand.
PackagePartCache::~PackagePartCache() { (void)Destroy(); }

// The part common to both Init calls. It only sets the paths of the two archives and creates
// neither, because a resumed document must find its old ones. The package and its reader may be
// null; lookups then find nothing in the package, and opening a part from it is refused.
QelError PackagePartCache::Attach(IPlatformModelExtender* ext, VFile* pkg, unzFile reader, SavedStateFile* saved,
                                  const char* namePrefix) {
    if (!ext || !saved)
        return generalErrNULLPointer;
    if (attached)
        return generalErrInvalidParameter;
    extender = ext;
    package = pkg;
    packageReader = reader;
    savedState = saved;
    prefix = namePrefix ? namePrefix : "";
    flushFlag = 1;
    try {
        // One buffer serves the copy loops of this class, so a sink or a write has to be done with
        // the bytes before the next read overwrites them.
        copyBuffer.assign(kPartCopyBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = extender->SetTempFilePath(&archiveFile, Prefixed(kArchiveFileName).c_str()))
        return e;
    if (QelError e = extender->SetTempFilePath(&insertArchiveFile, Prefixed(kInsertArchiveFileName).c_str()))
        return e;
    // Set last, so that an Attach that failed part way can be tried again.
    attached = true;
    return kQelOk;
}

QelError PackagePartCache::Init(IPlatformModelExtender* ext, VFile* pkg, unzFile reader, SavedStateFile* saved,
                                const char* namePrefix) {
    if (QelError e = Attach(ext, pkg, reader, saved, namePrefix))
        return e;
    return archiveFile.Create(); // empty
}

// Resumes from the table WritePartTable left. Unlike Init it does not create the archive file,
// since the parked parts that the table names are stored there. The table file is deleted once it
// has been read.
QelError PackagePartCache::InitFromSavedState(IPlatformModelExtender* ext, VFile* pkg, unzFile reader,
                                              SavedStateFile* saved, const char* namePrefix) {
    if (QelError e = Attach(ext, pkg, reader, saved, namePrefix))
        return e;
    VFile tableFile;
    if (QelError e = TempFileOpen(extender, &tableFile, kPartTableFileName, prefix.c_str(), false))
        return e;
    bool open = false;
    (void)tableFile.IsOpen(&open);
    // Without a table file the cache starts empty, which counts as success.
    if (!open)
        return kQelOk;
    QelError e = ReadPartTable(&tableFile);
    if (e) {
        (void)tableFile.Close(); // kept: a table that cannot be read is evidence, not rubbish
        return e;
    }
    return tableFile.CloseAndDelete();
}

// Reads records of ten bytes and a name: state (2), flags (2), number (4), name length (2), all
// little-endian. "ppt/a.xml" has 9 characters, so its record takes 19 bytes. An empty file is a
// valid table without entries.
QelError PackagePartCache::ReadPartTable(VFile* file) {
    uint32_t size = 0;
    if (QelError e = file->GetSize(&size))
        return e;
    std::vector<uint8_t> bytes(size);
    if (QelError e = file->SeekTo(0))
        return e;
    uint32_t got = 0;
    if (size) {
        QelError e = file->Read(size, bytes.data(), &got);
        // Reaching the end of the file is no failure here; the byte count below decides whether
        // the read was complete.
        if (e && e != vfileErrEOF)
            return e;
        if (got != size)
            return ssdmErrInvalidChangeData;
    }
    // Everything is checked before the table changes.
    std::vector<PartTableEntry> read;
    uint32_t at = 0;
    auto u16 = [&](uint32_t p) { return uint16_t(ReadU16LE(&bytes[p])); };
    while (at < size) {
        // Less than a whole record head is left, so the file was cut short. This check also keeps
        // the fixed-offset reads below inside the buffer.
        if (size - at < 10)
            return ssdmErrInvalidChangeData;
        PartTableEntry entry;
        entry.state = u16(at);
        entry.flags = u16(at + 2);
        entry.number = ReadU32LE(&bytes[at + 4]);
        const uint32_t length = u16(at + 8);
        at += 10;
        // at has moved past the head and is at most size, so size - at cannot wrap. A length of 12
        // with 9 bytes left is refused here, before the name is copied.
        if (length > kPartNameMax || length > size - at)
            return ssdmErrInvalidChangeData;
        entry.name.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        // Names are passed on with c_str(), so one with a zero byte inside would be looked up
        // under a shorter name than the table holds.
        if (entry.name.find('\0') != std::string::npos)
            return ssdmErrInvalidChangeData;
        // Only parked parts and free entries are ever written.
        if (entry.state == kPartInArchive ? length == 0 : (entry.state != kPartInPackage || length != 0))
            return ssdmErrInvalidChangeData;
        read.push_back(std::move(entry));
    }
    for (auto& entry : read)
        table.push_back(std::move(entry));
    return kQelOk;
}

// ---- Looking parts up ----

int PackagePartCache::FindByName(const char* name) const {
    // Free entries have an empty name and are passed over, so an empty name finds nothing. The
    // index stays good when the table grows; a reference to the entry would not.
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i].name.empty() && table[i].name == name)
            return int(i);
    return -1;
}

// Compares the pointers as IQelStream, the type callers hand back, so that both sides are
// addresses of the same base.
int PackagePartCache::FindByStream(const IQelStream* stream) const {
    if (!stream)
        return -1;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].stream && static_cast<const IQelStream*>(table[i].stream) == stream)
            return int(i);
    return -1;
}

// Finds a slot and a fresh work-file number but does not mark the slot as taken. The caller fills
// it in once its stream stands, and must do so before asking for another. The table may grow here,
// so references to entries taken earlier are no longer valid afterwards.
QelError PackagePartCache::TakeFreeEntry(uint32_t* index, uint32_t* number) {
    uint32_t n = 0;
    if (QelError e = SavedStateFileNextNumber(savedState, &n))
        return e;
    // A free slot has the in-package state, no name and no stream, which is how ParkParts and
    // FinishSave leave an entry they give up.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].state == kPartInPackage && table[i].name.empty() && !table[i].stream) {
            *index = uint32_t(i);
            *number = n;
            return kQelOk;
        }
    try {
        table.emplace_back();
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    *index = uint32_t(table.size() - 1);
    *number = n;
    return kQelOk;
}

// The table is asked first, because a part created in this session is known there before any
// package contains it. Without a package reader the answer is a plain no, not an error.
QelError PackagePartCache::PartExists(const char* name, bool* exists) {
    if (!name || !exists)
        return generalErrNULLPointer;
    if (FindByName(name) >= 0) {
        *exists = true;
        return kQelOk;
    }
    *exists = false;
    if (!packageReader)
        return kQelOk;
    const int r = unzLocateFile(packageReader, name, kUnzIgnoreCase);
    // Running off the end of the zip directory means the part is absent; any other code is a real
    // failure and must not be read as "free to use".
    if (r == UNZ_OK)
        *exists = true;
    else if (r != UNZ_END_OF_LIST_OF_FILE)
        return PartReaderError(r);
    return kQelOk;
}

// Leaves the shared package reader standing on the entry. The caller has to use it before another
// lookup moves the reader on.
QelError PackagePartCache::LocateInPackage(const char* name, unzFile* readerOut) {
    if (!name || !readerOut)
        return generalErrNULLPointer;
    if (!packageReader)
        return ssdmErrPackageNotOpen;
    if (int r = unzLocateFile(packageReader, name, kUnzIgnoreCase))
        return PartReaderError(r);
    *readerOut = packageReader;
    return kQelOk;
}

// Keeps the model's folder and extension and replaces the rest: "ppt/slides/slide3.xml" with the
// word "new" and number 12 gives "ppt/slides/new12.xml". The model only lends its name and need
// not exist.
QelError PackagePartCache::MakeUniquePartName(const char* modelName, const char* word, std::string* out) {
    if (!modelName || !word || !out)
        return generalErrNULLPointer;
    const std::string model = modelName;
    const size_t slash = model.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : model.substr(0, slash + 1);
    const size_t dot = model.rfind('.');
    // A dot counts only after the last slash, so "ppt/my.dir/part" has no extension instead of
    // ".dir/part".
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? model.substr(dot) : std::string();
    // Each turn draws a new number, so a candidate that is already taken is not tried again.
    for (;;) {
        uint32_t k = 0;
        if (QelError e = SavedStateFileNextNumber(savedState, &k))
            return e;
        std::string candidate = folder + word + std::to_string(k) + extension;
        if (candidate.size() > kPartNameMax)
            return generalErrInvalidParameter;
        bool exists = false;
        if (QelError e = PartExists(candidate.c_str(), &exists))
            return e;
        if (!exists) {
            *out = std::move(candidate);
            return kQelOk;
        }
    }
}

// ---- Streams and copies ----

QelError PackagePartCache::NewEditStream(uint32_t number, DXmlStream** out) {
    auto* stream = new (std::nothrow) DXmlEditStream();
    if (!stream)
        return ssdmErrMemoryError;
    if (QelError e = stream->CreateOnTempFile(extender, prefix.c_str(), PartWorkFileName(number).c_str())) {
        stream->Release();
        return e;
    }
    *out = stream;
    return kQelOk;
}

QelError PackagePartCache::CopyCurrentEntry(unzFile reader, IQelStream* target) {
    if (QelError e = CopyCurrentEntryTo(reader, [target](const uint8_t* data, uint32_t count) {
            return target->Write(count, data, nullptr);
        }))
        return e;
    // Rewound, so that whoever gets the stream reads from its first byte.
    return target->Seek(0, kStreamSeekStart);
}

// The target is emptied first; otherwise older, longer content would leave a tail behind the new
// bytes.
QelError PackagePartCache::CopyCurrentEntryToFile(unzFile reader, VFile* target) {
    if (QelError e = target->SetSize(0))
        return e;
    if (QelError e = target->SeekTo(0))
        return e;
    if (QelError e = CopyCurrentEntryTo(reader, [target](const uint8_t* data, uint32_t count) {
            return target->Write(count, data, nullptr);
        }))
        return e;
    return target->SeekTo(0);
}

// Copies the entry the reader stands on, in pieces, into the sink. It succeeds only if the bytes
// add up to the size the zip directory declares and the closing CRC check passes. A sink may have
// received some bytes before a failure, so callers discard their target on error.
QelError PackagePartCache::CopyCurrentEntryTo(unzFile reader, const std::function<QelError(const uint8_t*, uint32_t)>& sink) {
    unz_file_info info{};
    if (int r = unzGetCurrentFileInfo(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0))
        return PartReaderError(r);
    if (QelError e = PartEntryCheck(info))
        return e;
    if (int r = unzOpenCurrentFile(reader))
        return r == UNZ_BADZIPFILE ? ssdmErrFileNotRecognized : PartReaderError(r);
    uint64_t total = 0;
    QelError e = kQelOk;
    for (;;) {
        const int got = unzReadCurrentFile(reader, copyBuffer.data(), kPartCopyBufferSize);
        if (got < 0) {
            e = ssdmErrFileNotRecognized;
            break;
        }
        if (got == 0)
            break;
        total += uint32_t(got);
        // Checked before the sink is called, so the target does not grow beyond the declared size:
        // with 1000 bytes declared, a piece that brings the total to 1200 is not written.
        if (total > info.uncompressed_size) {
            e = ssdmErrFileNotRecognized;
            break;
        }
        if ((e = sink(copyBuffer.data(), uint32_t(got))))
            break;
    }
    // Closed after a failure too, as the reader is often a shared one that must be able to open
    // its next entry. The earlier error takes precedence over the close result.
    const int closed = unzCloseCurrentFile(reader);
    if (e)
        return e;
    // The zip library reports a CRC mismatch on close, once all the data has been read. A total
    // below the declared size means that the entry ended early.
    if (closed == UNZ_CRCERROR || total != info.uncompressed_size)
        return ssdmErrFileNotRecognized;
    if (closed)
        return PartReaderError(closed);
    return kQelOk;
}

// Copies a zip entry into a new work file and returns an editable stream over it, at its start and
// marked unmodified. A caller whose entry already differs from the package has to set the modified
// mark itself, as ReopenFromArchive does.
QelError PackagePartCache::EditStreamFromEntry(unzFile reader, const char* name, uint32_t number, DXmlStream** out) {
    if (!reader)
        return ssdmErrNotImplemented;
    if (int r = unzLocateFile(reader, name, kUnzIgnoreCase))
        return PartReaderError(r);
    DXmlStream* stream = nullptr;
    if (QelError e = NewEditStream(number, &stream))
        return e;
    if (QelError e = CopyCurrentEntry(reader, stream)) {
        (void)stream->Detach(extender, true);
        stream->Release();
        return e;
    }
    stream->SetModified(0); // a copy of the entry, not a change
    *out = stream;
    return kQelOk;
}

// The reader goes on using the context through its file calls. Callers therefore keep file,
// context and funcs in the same scope as the reader, or in members where the reader is one.
QelError PackagePartCache::OpenZipReader(VFile* file, unzFile* out, ZipVFileContext* context, ZipFileFuncs* funcs) {
    *out = ZipOpenVFileReader(file, context, funcs);
    return *out ? kQelOk : ZipFailure(*context);
}

// Creates the change file that shares the part's number. The VFile object is on the heap and is
// owned by the table entry once stored there; CloseChangeFile or CloseAll deletes it.
QelError PackagePartCache::NewChangeFile(uint32_t number, VFile** out) {
    auto* file = new (std::nothrow) VFile();
    if (!file)
        return ssdmErrMemoryError;
    if (QelError e = TempFileOpen(extender, file, PartChangeFileName(number).c_str(), prefix.c_str(), true)) {
        delete file;
        return e;
    }
    *out = file;
    return kQelOk;
}

// The entry lets go of its stream even when Detach fails, so no stale pointer stays in the table.
// The Detach error is still reported.
QelError PackagePartCache::ClosePartStream(PartTableEntry* entry, bool discard) {
    QelError e = kQelOk;
    if (entry->stream) {
        e = entry->stream->Detach(extender, discard);
        entry->stream->Release();
        entry->stream = nullptr;
    }
    return e;
}

namespace {

// A null file counts as closed, so callers need not ask whether the part had one. The object is
// deleted and the pointer cleared whatever the close answers.
QelError CloseChangeFile(IPlatformModelExtender* extender, VFile** file, bool discard) {
    if (!*file)
        return kQelOk;
    const QelError e = TempFileClose(extender, *file, discard);
    delete *file;
    *file = nullptr;
    return e;
}

} // namespace

// ---- Opening parts ----

QelError PackagePartCache::OpenPart(const char* name, uint32_t mode, DXmlStream** streamOut) {
    if (!name || !streamOut)
        return generalErrNULLPointer;
    if (!ValidPartName(name))
        return generalErrInvalidParameter;
    const int found = FindByName(name);
    if (found >= 0) {
        PartTableEntry& entry = table[size_t(found)];
        if (entry.state == kPartOpenIdle) {
            entry.state = kPartInUse;
            *streamOut = entry.stream;
            return kQelOk;
        }
        // Parked with no stream open: the part is unpacked from the archive, not from the package,
        // whose copy lacks the changes.
        if (entry.state == kPartInArchive && !entry.stream) {
            if (QelError e = ReopenFromArchive(uint32_t(found)))
                return e;
            *streamOut = table[size_t(found)].stream;
            return kQelOk;
        }
        // Either in use, or parked by a snapshot while its user still holds the stream.
        return ssdmErrPartInUse;
    }
    uint32_t index = 0, number = 0;
    if (QelError e = TakeFreeEntry(&index, &number))
        return e;
    DXmlStream* stream = nullptr;
    // Mode 1 copies the part into a work file that can be edited. Any other mode reads straight
    // from the package and makes no copy, so it needs the package file as well as its reader.
    if (mode == 1) {
        if (QelError e = EditStreamFromEntry(packageReader, name, number, &stream))
            return e;
    } else {
        if (!packageReader || !package)
            return ssdmErrNotImplemented;
        auto* readOnly = new (std::nothrow) DXmlReadOnlyStream();
        if (!readOnly)
            return ssdmErrMemoryError;
        if (QelError e = readOnly->OpenInPackage(extender, packageReader, package, name)) {
            readOnly->Release();
            return e;
        }
        stream = readOnly;
    }
    VFile* changeFile = nullptr;
    // Set after a crash, until ForgetChangeArchive or Destroy. A part that had recorded changes
    // gets its change file back the first time it is opened.
    if (changeArchive) {
        if (QelError e = RestoreChangeForPart(number, name, stream, &changeFile)) {
            (void)stream->Detach(extender, true);
            stream->Release();
            return e;
        }
    }
    // The slot is filled in only now that nothing can fail any more, so the error returns above
    // leave it free.
    PartTableEntry& entry = table[index];
    entry.state = kPartInUse;
    entry.stream = stream;
    entry.changeFile = changeFile;
    entry.number = number;
    entry.name = name;
    *streamOut = stream;
    return kQelOk;
}

// Brings back a part's change file from the change archive under the part's new number. A part
// without a record succeeds with a null file. On failure the new file is removed, and the stream
// stays the caller's to discard.
QelError PackagePartCache::RestoreChangeForPart(uint32_t number, const std::string& name, DXmlStream* stream,
                                                VFile** changeFileOut) {
    *changeFileOut = nullptr;
    const ChangeRecord* record = nullptr;
    for (const auto& r : changeRecords)
        if (r.partName == name) {
            record = &r;
            break;
        }
    if (!record || !changeArchive)
        return kQelOk;
    VFile archive;
    if (QelError e = archive.CopyPathFrom(*changeArchive))
        return e;
    unzFile reader = nullptr;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    if (QelError e = OpenZipReader(&archive, &reader, &context, &funcs))
        return e;
    QelError e = kQelOk;
    VFile* file = nullptr;
    if (int r = unzLocateFile(reader, record->entryName.c_str(), 0))
        e = PartReaderError(r);
    if (!e)
        e = NewChangeFile(number, &file);
    if (!e) {
        uint32_t size = 0;
        e = CopyCurrentEntryToFile(reader, file);
        if (!e)
            e = file->GetSize(&size);
        // Too short to hold even the header with the part name, so it cannot be a change file.
        if (!e && size < kChangeFileHeaderSize)
            e = ssdmErrInvalidChangeData;
    }
    unzClose(reader);
    if (!e) {
        // Without this mark the next flush would take the part for unchanged and drop it together
        // with its restored change file.
        stream->SetModified(1);
        // Listed in the saved state, as CreateChangeFile does, so that the changes can be rescued
        // again after another crash.
        e = SavedStateFileAddNumber(savedState, number);
    }
    if (e) {
        if (file)
            (void)CloseChangeFile(extender, &file, true);
        return e;
    }
    *changeFileOut = file;
    return kQelOk;
}

// Moves a parked part back into work files under its old number. The work files are completed
// first and the archive entries removed second, so a failure on the way leaves the part parked and
// able to be opened later. The reference to the entry stays valid because nothing here adds to the
// table.
QelError PackagePartCache::ReopenFromArchive(uint32_t index) {
    PartTableEntry& entry = table[index];
    VFile archive;
    if (QelError e = archive.CopyPathFrom(archiveFile))
        return e;
    unzFile reader = nullptr;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    if (QelError e = OpenZipReader(&archive, &reader, &context, &funcs))
        return e;
    DXmlStream* stream = nullptr;
    VFile* changeFile = nullptr;
    QelError e = EditStreamFromEntry(reader, entry.name.c_str(), entry.number, &stream);
    const std::string changeName = PartChangeFileName(entry.number);
    if (!e) {
        // EditStreamFromEntry marks its copy unmodified, but a parked part differs from the
        // package. Left unmarked, it would be dropped at the next flush and its edits lost.
        stream->SetModified(1);
        const int located = unzLocateFile(reader, changeName.c_str(), 0);
        if (located == UNZ_OK) {
            e = NewChangeFile(entry.number, &changeFile);
            if (!e)
                e = CopyCurrentEntryToFile(reader, changeFile);
            {
                // A part made in this session may go on without its change file; any other needs it.
                if (e && (entry.flags & kPartFlagInserted)) {
                    (void)CloseChangeFile(extender, &changeFile, true);
                    e = kQelOk;
                }
            }
        } else if (located != UNZ_END_OF_LIST_OF_FILE) {
            e = PartReaderError(located);
        }
    }
    // The reader has to let go of the archive before the edit below replaces that file by renaming
    // a new one over it.
    unzClose(reader);
    // The archive gives the part up only once its work files stand complete.
    if (!e) {
        ArchiveEdit edit;
        e = BeginArchiveEdit(kArchiveFileName, &edit);
        if (!e) {
            if (ZipRemoveEntry(edit.writer, entry.name.c_str()) != ZIP_OK ||
                ZipRemoveEntry(edit.writer, changeName.c_str()) != ZIP_OK) {
                e = ZipFailure(edit.context);
                AbortArchiveEdit(&edit);
            } else {
                e = CommitArchiveEdit(&edit);
            }
        }
    }
    // The entry's state and stream have not been touched yet, so discarding the new work files is
    // all the undoing needed.
    if (e) {
        if (stream) {
            (void)stream->Detach(extender, true);
            stream->Release();
        }
        (void)CloseChangeFile(extender, &changeFile, true);
        return e;
    }
    entry.stream = stream;
    entry.changeFile = changeFile;
    entry.state = kPartInUse;
    return kQelOk;
}

// Ends the use but closes nothing: the stream stays open and idle, so a quick reopening costs no
// copy. The next flush parks or drops it. A stream the table does not know is ignored.
void PackagePartCache::ReleasePart(IQelStream* stream) {
    const int i = FindByStream(stream);
    // A part a snapshot parked while in use is in the archive and still open: it goes idle as well.
    if (i >= 0 && (table[size_t(i)].state == kPartInUse || table[size_t(i)].state == kPartInArchive))
        table[size_t(i)].state = kPartOpenIdle;
}

// Adds an empty part. An empty *name asks for a generated one based on modelName; a name given by
// the caller is used as it is and must not be in the table already.
QelError PackagePartCache::CreatePart(const char* modelName, DXmlStream** streamOut, std::string* name) {
    if (!streamOut || !name)
        return generalErrNULLPointer;
    if (name->empty())
        if (QelError e = MakeUniquePartName(modelName ? modelName : "", "new", name))
            return e;
    if (!ValidPartName(name->c_str()))
        return generalErrInvalidParameter;
    if (FindByName(name->c_str()) >= 0)
        return ssdmErrPartInUse;
    uint32_t index = 0, number = 0;
    if (QelError e = TakeFreeEntry(&index, &number))
        return e;
    DXmlStream* stream = nullptr;
    if (QelError e = NewEditStream(number, &stream))
        return e;
    // Marked changed at once, so that a new part nobody has written to yet is still parked and
    // saved instead of being dropped.
    stream->SetModified(1);
    try {
        // WriteInsertedParts works from this list. The name is added before the slot is filled, so
        // when memory runs out only the stream has to be undone.
        inserted.push_back(*name);
    } catch (const std::bad_alloc&) {
        (void)stream->Detach(extender, true);
        stream->Release();
        return ssdmErrMemoryError;
    }
    PartTableEntry& entry = table[index];
    entry.state = kPartInUse;
    entry.flags = kPartFlagInserted;
    entry.number = number;
    entry.name = *name;
    entry.stream = stream;
    *streamOut = stream;
    return kQelOk;
}

// Copies a part under a new name, taking the content from where it is current: the package if the
// table does not know it, the archive if it is parked, or its open stream. The source keeps its
// state, and its change file is not copied along.
QelError PackagePartCache::DuplicatePart(const char* sourceName, DXmlStream** streamOut, std::string* name) {
    if (!sourceName || !streamOut || !name)
        return generalErrNULLPointer;
    if (name->empty())
        if (QelError e = MakeUniquePartName(sourceName, "duplicate", name))
            return e;
    if (!ValidPartName(name->c_str()))
        return generalErrInvalidParameter;
    if (FindByName(name->c_str()) >= 0)
        return ssdmErrPartInUse;
    const int source = FindByName(sourceName);
    if (source >= 0 && table[size_t(source)].state == kPartInPackage)
        return ssdmErrPartInUse;
    uint32_t index = 0, number = 0;
    if (QelError e = TakeFreeEntry(&index, &number))
        return e;
    DXmlStream* stream = nullptr;
    QelError e = kQelOk;
    if (source < 0) {
        e = EditStreamFromEntry(packageReader, sourceName, number, &stream);
    } else if (table[size_t(source)].state == kPartInArchive && !table[size_t(source)].stream) {
        // Read through a reader of its own and left in the archive; ReopenFromArchive, by
        // contrast, takes the part out.
        VFile archive;
        unzFile reader = nullptr;
        ZipVFileContext context{};
        ZipFileFuncs funcs{};
        e = archive.CopyPathFrom(archiveFile);
        if (!e)
            e = OpenZipReader(&archive, &reader, &context, &funcs);
        if (!e) {
            e = EditStreamFromEntry(reader, sourceName, number, &stream);
            unzClose(reader);
        }
    } else {
        // Copies the live stream, so edits not yet saved are included. Afterwards the source
        // stands at its first byte, whatever its position was before.
        DXmlStream* from = table[size_t(source)].stream;
        e = NewEditStream(number, &stream);
        if (!e)
            e = from->Seek(0, kStreamSeekStart);
        while (!e) {
            uint32_t got = 0;
            e = from->Read(kPartCopyBufferSize, copyBuffer.data(), &got);
            if (e || got == 0)
                break;
            e = stream->Write(got, copyBuffer.data(), nullptr);
        }
        if (!e)
            e = from->Seek(0, kStreamSeekStart);
        if (!e)
            e = stream->Seek(0, kStreamSeekStart);
        // Needed in this branch only, since EditStreamFromEntry discards its own stream when it
        // fails.
        if (e && stream) {
            (void)stream->Detach(extender, true);
            stream->Release();
        }
    }
    if (e)
        return e;
    stream->SetModified(1);
    try {
        inserted.push_back(*name);
    } catch (const std::bad_alloc&) {
        (void)stream->Detach(extender, true);
        stream->Release();
        return ssdmErrMemoryError;
    }
    PartTableEntry& entry = table[index];
    entry.state = kPartInUse;
    entry.flags = kPartFlagInserted;
    entry.number = number;
    entry.name = *name;
    entry.stream = stream;
    *streamOut = stream;
    return kQelOk;
}

// Gives a reader access without claiming the part; the state does not change. The caller owns a
// reference and must release it. A part that is open shares its live stream, position included.
QelError PackagePartCache::OpenPartForRead(const char* name, IQelStream** streamOut) {
    if (!name || !streamOut)
        return generalErrNULLPointer;
    *streamOut = nullptr;
    const int i = FindByName(name);
    if (i >= 0 && table[size_t(i)].stream) {
        table[size_t(i)].stream->AddRef();
        *streamOut = table[size_t(i)].stream;
        return kQelOk;
    }
    unzFile reader = packageReader;
    VFile* file = package;
    if (i >= 0) {
        // A parked part can be read only while archiveReader is open, that is between
        // OpenArchiveReader and FinishSave or another close of the reader. Falling back to the
        // package would give the content from before the changes.
        if (table[size_t(i)].state != kPartInArchive || !archiveReader)
            return ssdmErrPartNotFound;
        reader = archiveReader;
        file = &archiveFile;
    }
    if (!reader || !file)
        return ssdmErrPartNotFound;
    auto* stream = new (std::nothrow) DXmlReadOnlyStream();
    if (!stream)
        return ssdmErrMemoryError;
    if (QelError e = stream->OpenInPackage(extender, reader, file, name)) {
        stream->Release();
        return e;
    }
    *streamOut = stream;
    return kQelOk;
}

// The file is lent and stays the entry's. "No change file yet" has an error of its own, so a
// caller can tell it from an unknown stream and go on to CreateChangeFile.
QelError PackagePartCache::GetChangeFile(IQelStream* stream, VFile** fileOut) {
    if (!fileOut)
        return generalErrNULLPointer;
    const int i = FindByStream(stream);
    if (i < 0)
        return ssdmErrPartNotFound;
    if (!table[size_t(i)].changeFile)
        return ssdmErrPartNoChangeFile;
    *fileOut = table[size_t(i)].changeFile;
    return kQelOk;
}

// Gives an open part its change file and lists the number in the saved state. If the listing fails
// the file is removed again, so a change file does not exist without being listed.
QelError PackagePartCache::CreateChangeFile(IQelStream* stream, VFile** fileOut) {
    if (!fileOut)
        return generalErrNULLPointer;
    const int i = FindByStream(stream);
    if (i < 0)
        return ssdmErrPartNotFound;
    PartTableEntry& entry = table[size_t(i)];
    if (entry.changeFile)
        return ssdmErrPartHasChangeFile;
    if (QelError e = NewChangeFile(entry.number, &entry.changeFile))
        return e;
    if (QelError e = SavedStateFileAddNumber(savedState, entry.number)) {
        (void)CloseChangeFile(extender, &entry.changeFile, true);
        return e;
    }
    *fileOut = entry.changeFile;
    return kQelOk;
}

// ---- Archives ----

QelError PackagePartCache::BeginArchiveEdit(const char* archiveName, ArchiveEdit* edit) {
    edit->targetName = Prefixed(archiveName);
    edit->copyName = edit->targetName + ".new";
    VFile target;
    if (QelError e = extender->SetTempFilePath(&target, edit->targetName.c_str()))
        return e;
    if (QelError e = extender->SetTempFilePath(&edit->copy, edit->copyName.c_str()))
        return e;
    if (QelError e = edit->copy.Create())
        return e;
    uint32_t size = 0;
    bool exists = false;
    (void)target.Exists(&exists);
    if (exists) {
        QelError e = target.Open(kVFileReadOnly);
        if (!e)
            e = edit->copy.Open(kVFileReadWrite);
        if (!e)
            e = target.GetSize(&size);
        for (uint32_t at = 0; !e && at < size;) {
            uint32_t got = 0;
            const uint32_t want = size - at < kPartCopyBufferSize ? size - at : kPartCopyBufferSize;
            e = target.Read(want, copyBuffer.data(), &got);
            // A short read would give a copy without its end, where a zip keeps its directory, so
            // it counts as a damaged archive.
            if (!e && got != want)
                e = ssdmErrFileNotRecognized;
            if (!e)
                e = edit->copy.Write(got, copyBuffer.data(), nullptr);
            at += got;
        }
        (void)target.Close();
        // The copy is closed in every case: the zip writer opens it again through its own file
        // calls, and a copy that failed must be closed before it can be deleted.
        const QelError closed = edit->copy.Close();
        if (!e)
            e = closed;
        if (e) {
            (void)edit->copy.DeleteFromDisk();
            return e;
        }
    }
    ZipFileFuncsInitForVFile(&edit->funcs, &edit->context);
    edit->context.file = &edit->copy;
    // An archive of 0 bytes, as Init creates it, has no zip directory to extend, so the writer
    // starts a new one. Any larger size is opened for adding, and only then does RemoveEntries
    // have anything to remove.
    edit->adding = size > 0;
    edit->writer = zipOpen2(kZipVFileMarker, edit->adding ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                            nullptr, &edit->funcs);
    if (!edit->writer) {
        const QelError e = ZipFailure(edit->context);
        (void)edit->copy.Close();
        (void)edit->copy.DeleteFromDisk();
        return e;
    }
    return kQelOk;
}

// The order matters: zipClose writes the zip directory, the file is then closed, and only a copy
// complete up to that point replaces the archive. On any failure the copy is deleted and the old
// archive stays in place.
QelError PackagePartCache::CommitArchiveEdit(ArchiveEdit* edit) {
    const int r = zipClose(edit->writer, nullptr);
    // zipClose has freed the writer, even if it reported an error, so the pointer must not be used
    // again.
    edit->writer = nullptr;
    QelError e = r == ZIP_OK ? kQelOk : ZipFailure(edit->context);
    const QelError closed = edit->copy.Close();
    if (!e)
        e = closed;
    if (!e)
        e = extender->RenameTempFile(edit->copyName.c_str(), edit->targetName.c_str());
    if (e)
        (void)edit->copy.DeleteFromDisk();
    return e;
}

// Closes the writer only to free it; what it writes goes into the copy, which is deleted right
// after. The archive keeps its old content.
void PackagePartCache::AbortArchiveEdit(ArchiveEdit* edit) {
    if (edit->writer)
        (void)zipClose(edit->writer, nullptr);
    edit->writer = nullptr;
    (void)edit->copy.Close();
    (void)edit->copy.DeleteFromDisk();
}

// Has to run before the first AddStreamEntry of the same edit. An edit that started a new archive
// has no old entries and returns at once.
QelError PackagePartCache::RemoveEntries(ArchiveEdit* edit, const std::vector<std::string>& names) {
    if (!edit->adding)
        return kQelOk;
    for (const std::string& name : names)
        if (ZipRemoveEntry(edit->writer, name.c_str()) != ZIP_OK)
            return ZipFailure(edit->context);
    return kQelOk;
}

// Stores the whole stream as one entry, at deflate level 1, the fastest. The source is read from
// its start and is left wherever the reading stopped, so a caller that needs the old position has
// to save it.
QelError PackagePartCache::AddStreamEntry(ArchiveEdit* edit, const std::string& entryName, IQelStream* source) {
    ZipFileInfo info{};
    if (zipOpenNewFileInZip(edit->writer, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            1) != ZIP_OK)
        return ZipFailure(edit->context);
    QelError e = source->Seek(0, kStreamSeekStart);
    while (!e) {
        uint32_t got = 0;
        e = source->Read(kPartCopyBufferSize, copyBuffer.data(), &got);
        // Reaching the end is normal, and bytes delivered along with it are still stored below.
        // The loop ends on the read that brings none.
        if (e == vfileErrEOF)
            e = kQelOk;
        if (e || got == 0)
            break;
        if (zipWriteInFileInZip(edit->writer, copyBuffer.data(), got) != ZIP_OK)
            e = ZipFailure(edit->context);
    }
    // The entry is closed after a read error too, so the writer can itself be closed afterwards.
    // The first error is the one returned.
    if (zipCloseFileInZip(edit->writer) != ZIP_OK && !e)
        e = ZipFailure(edit->context);
    return e;
}

namespace {

// A change file seen as a stream for the archive copy; its position is left where it was.
QelError WithFileStream(IPlatformModelExtender* extender, VFile* file, IQelStream** out) {
    // Writes still held in the file's buffer have to reach the file before its content is read for
    // the archive.
    if (QelError e = file->FlushBuffer())
        return e;
    IQelFileStream* stream = nullptr;
    if (extender->CreateFileStream(&stream) != kQelOk || !stream)
        return ssdmErrMemoryError;
    // The file object itself (a second handle on a work file is refused), left open when done.
    if (QelError e = stream->AttachFileRange(file, 0, 0xFFFFFFFF, 0)) {
        stream->Release();
        return e;
    }
    *out = stream;
    return kQelOk;
}

} // namespace

// Sorts the open parts, then stores or frees them. Take A idle and changed, B idle and unchanged,
// C in use and changed: a flush parks A and drops B, while a snapshot also stores C but leaves its
// stream open. Parts without a stream are free or parked already and are passed over.
QelError PackagePartCache::ParkParts(bool inUseToo) {
    std::vector<uint32_t> park, drop;
    for (size_t i = 0; i < table.size(); ++i) {
        const PartTableEntry& entry = table[i];
        if (!entry.stream)
            continue;
        if (entry.state == kPartOpenIdle) {
            (entry.stream->IsModified() ? park : drop).push_back(uint32_t(i));
        } else if (inUseToo && entry.stream->IsModified()) {
            // In use (or parked by an earlier snapshot): stored, and left with its user.
            park.push_back(uint32_t(i));
        }
    }
    // With nothing to park the archive is not rewritten at all, since each edit copies the whole
    // file.
    if (!park.empty()) {
        ArchiveEdit edit;
        if (QelError e = BeginArchiveEdit(kArchiveFileName, &edit))
            return e;
        // Entries of the same names go first: the writer removes entries only before it adds any.
        std::vector<std::string> names;
        for (uint32_t i : park) {
            names.push_back(table[i].name);
            // The change-file name is listed whether or not the part has a change file now. An
            // entry from an earlier snapshot would otherwise be paired with the newer part.
            names.push_back(PartChangeFileName(table[i].number));
        }
        QelError e = RemoveEntries(&edit, names);
        for (uint32_t i : park) {
            if (e)
                break;
            PartTableEntry& entry = table[i];
            e = AddStreamEntry(&edit, entry.name, entry.stream);
            if (!e && entry.changeFile) {
                IQelStream* change = nullptr;
                uint32_t at = 0;
                (void)entry.changeFile->Tell(&at);
                e = WithFileStream(extender, entry.changeFile, &change);
                if (!e) {
                    e = AddStreamEntry(&edit, PartChangeFileName(entry.number), change);
                    change->Release();
                }
                // Copying moved the position of the same VFile object its user writes through, so
                // it is put back even when the copy failed.
                const QelError back = entry.changeFile->SeekTo(at);
                if (!e)
                    e = back;
            }
            if (e)
                break;
        }
        // No table entry has been altered so far, so after the abort the parts are open as before
        // and the next flush can try again.
        if (e) {
            AbortArchiveEdit(&edit);
            return e;
        }
        if ((e = CommitArchiveEdit(&edit)))
            return e;
        // The archive holds them now: their loose files may go.
        for (uint32_t i : park) {
            PartTableEntry& entry = table[i];
            if (entry.state == kPartOpenIdle) {
                // A close error does not stop the loop, because the parts are in the archive
                // already and each needs its new state. The first error is returned after the
                // loop.
                if (QelError c = ClosePartStream(&entry, true))
                    e = e ? e : c;
                if (QelError c = CloseChangeFile(extender, &entry.changeFile, true))
                    e = e ? e : c;
            }
            // For a part in use this gives the pair "in archive, stream still open", which
            // OpenPart, ReleasePart and FinishSave treat as a snapshot whose user is not done.
            entry.state = kPartInArchive;
        }
        if (e)
            return e;
    }
    // An unchanged part can be read from the package again at any time, so its work files are
    // discarded. Clearing the name is what makes the slot free for TakeFreeEntry.
    for (uint32_t i : drop) {
        PartTableEntry& entry = table[i];
        QelError e = ClosePartStream(&entry, true);
        const QelError c = CloseChangeFile(extender, &entry.changeFile, true);
        entry.state = kPartInPackage;
        entry.name.clear();
        entry.flags = 0;
        if (e || c)
            return e ? e : c;
    }
    return kQelOk;
}

// Does nothing, successfully, while flushFlag is 0; idle parts then stay open until
// EnableFlushAndFlush.
QelError PackagePartCache::FlushIdleParts() {
    if (!flushFlag)
        return kQelOk;
    return ParkParts(false);
}

QelError PackagePartCache::EnableFlushAndFlush() {
    flushFlag = 1;
    return FlushIdleParts();
}

// Not subject to flushFlag: a snapshot is taken even while flushing is switched off.
QelError PackagePartCache::SnapshotParts() { return ParkParts(true); }

// Stores the parts made since the last successful call in the insert archive, from which
// LoadInsertedParts recovers them. They must still have open streams, so this has to run before a
// flush parks them.
QelError PackagePartCache::WriteInsertedParts() {
    if (inserted.empty())
        return kQelOk;
    // All names are checked before the archive is touched, so one part without a stream fails the
    // call while there is still nothing to undo. It also lets the loop below use its lookups
    // unchecked.
    for (const auto& name : inserted) {
        const int i = FindByName(name.c_str());
        if (i < 0 || !table[size_t(i)].stream)
            return ssdmErrPartNotFound;
    }
    ArchiveEdit edit;
    if (QelError e = BeginArchiveEdit(kInsertArchiveFileName, &edit))
        return e;
    if (QelError e = RemoveEntries(&edit, inserted)) {
        AbortArchiveEdit(&edit);
        return e;
    }
    for (const auto& name : inserted) {
        const int i = FindByName(name.c_str());
        DXmlStream* stream = table[size_t(i)].stream;
        // The part may be in use, so its reading position is noted and put back after the copy.
        uint32_t at = 0;
        (void)stream->Tell(&at);
        QelError e = AddStreamEntry(&edit, name, stream);
        (void)stream->Seek(int32_t(at), kStreamSeekStart);
        if (e) {
            AbortArchiveEdit(&edit);
            return e;
        }
    }
    if (QelError e = CommitArchiveEdit(&edit))
        return e;
    // Cleared only after the commit, so a failed call can be repeated with the same list.
    inserted.clear();
    return kQelOk;
}

// Prepares parked parts for reading during a save. Calling it again is harmless. Success does not
// promise a reader: with nothing archived, archiveReader stays null.
QelError PackagePartCache::OpenArchiveReader() {
    if (archiveReader)
        return kQelOk;
    uint32_t size = 0;
    bool exists = false;
    (void)archiveFile.Exists(&exists);
    if (!exists)
        return vfileErrFileNotFound;
    // Opened just to learn the size and closed again, as the zip reader opens the file through its
    // own calls.
    if (QelError e = archiveFile.Open(kVFileReadOnly))
        return e;
    (void)archiveFile.GetSize(&size);
    (void)archiveFile.Close();
    // Nothing archived: an empty file, or an end record alone (smaller than one entry's local header), as
    // the archive is left once a resumed document has taken its parts out. The zip reader refuses the
    // latter, and a save would fail on it.
    if (size < kZipLocalHeaderBytes)
        return kQelOk;
    if (QelError e = OpenZipReader(&archiveFile, &archiveReader, &archiveReaderContext, &archiveReaderFuncs)) {
        archiveReader = nullptr;
        return e;
    }
    (void)UnzBuildNameIndex(archiveReader);
    return kQelOk;
}

void PackagePartCache::CloseArchiveReader() {
    if (archiveReader)
        unzClose(archiveReader);
    archiveReader = nullptr;
}

// Steps through the parts a save has to write. Start with 0 and pass *next back until it is
// kNoMoreChangedParts: with changes at entries 0 and 3 the calls give 1, then 4, then the end
// mark. On the end mark no part is returned. The outputs other than next may be null, and a stream
// handed out must be released.
QelError PackagePartCache::NextChangedPart(uint32_t start, uint32_t* next, IQelStream** streamOut,
                                           std::string* placeholder, const char** name, bool* insertedOut) {
    if (!next)
        return generalErrNULLPointer;
    if (streamOut)
        *streamOut = nullptr;
    for (size_t i = start; i < table.size(); ++i) {
        PartTableEntry& entry = table[i];
        // Being parked is proof enough of a change, since ParkParts stores only modified streams.
        const bool archived = entry.state == kPartInArchive;
        const bool openChanged = (entry.state == kPartOpenIdle || entry.state == kPartInUse) && entry.stream &&
                                 entry.stream->IsModified();
        if (!archived && !openChanged)
            continue;
        *next = uint32_t(i + 1);
        if (streamOut) {
            // An open stream goes before the archive copy, because a part may have been edited
            // further since a snapshot stored it.
            if (entry.stream) {
                entry.stream->AddRef();
                *streamOut = entry.stream;
            } else if (archiveReader) {
                auto* stream = new (std::nothrow) DXmlReadOnlyStream();
                if (!stream)
                    return ssdmErrMemoryError;
                if (QelError e = stream->OpenInPackage(extender, archiveReader, &archiveFile, entry.name.c_str())) {
                    stream->Release();
                    return e;
                }
                *streamOut = stream;
            }
        }
        if (placeholder)
            if (QelError e = PartPlaceholderName(entry.number, entry.name.size(), placeholder))
                return e;
        // Points into the table entry, so it is valid only until that entry is freed or renamed or
        // the table grows.
        if (name)
            *name = entry.name.c_str();
        if (insertedOut)
            *insertedOut = (entry.flags & kPartFlagInserted) != 0;
        return kQelOk;
    }
    *next = kNoMoreChangedParts;
    return kQelOk;
}

// After a failed save only the reader is closed, and the parts keep their changes for another try.
// After a good one the package has the changes: parked entries are freed, open parts count as
// unmodified, and the archive, insert archive and list of numbers start afresh.
QelError PackagePartCache::FinishSave(bool succeeded) {
    CloseArchiveReader();
    if (!succeeded)
        return kQelOk;
    QelError e = kQelOk;
    for (auto& entry : table) {
        // Nobody holds this part and the new package contains it, so the slot becomes free.
        if (entry.state == kPartInArchive && !entry.stream) {
            entry.state = kPartInPackage;
            entry.name.clear();
            entry.flags = 0;
            continue;
        }
        if (entry.state == kPartInArchive)
            entry.state = kPartInUse; // a snapshot left it with its user
        // The part is in the package now, so it no longer counts as inserted.
        entry.flags = 0;
        if (entry.stream)
            entry.stream->SetModified(0);
        if (entry.changeFile && !e) {
            // Emptied to its header, as a part object clears it: a file of no bytes is no change file,
            // and the part's next edit (or a part object already holding it) would find it damaged.
            uint8_t header[kChangeFileHeaderSize] = {};
            // Four zero bytes, then the part name, then zeros. "ppt/a.xml" fills bytes 4 to 12,
            // which is where ScanChangeArchive looks for the name after a crash.
            memcpy(header + 4, entry.name.data(), std::min<size_t>(entry.name.size(), kChangeFileHeaderSize - 4));
            e = entry.changeFile->SetSize(0);
            if (!e)
                e = entry.changeFile->SeekTo(0);
            if (!e)
                e = entry.changeFile->Write(kChangeFileHeaderSize, header, nullptr);
            if (!e)
                e = entry.changeFile->FlushBuffer();
        }
    }
    // Emptied, not deleted: BeginArchiveEdit and OpenArchiveReader both take a file of 0 bytes as
    // an archive without parts.
    QelError t = archiveFile.Open(kVFileReadWrite);
    if (!t)
        t = archiveFile.SetSize(0);
    const QelError c = archiveFile.Close();
    if (!e)
        e = t ? t : c;
    bool exists = false;
    (void)insertArchiveFile.Exists(&exists);
    // Left in place, it would let LoadInsertedParts bring back as new the parts that the package
    // already contains.
    if (exists && !e)
        e = insertArchiveFile.DeleteFromDisk();
    inserted.clear();
    if (!e)
        e = SavedStateFileClearNumbers(savedState);
    // A part still open keeps its change file, which takes the part's changes from here on: its number
    // stays listed, or a crash after this save would not rescue them.
    for (const auto& entry : table)
        if (!e && entry.changeFile)
            e = SavedStateFileAddNumber(savedState, entry.number);
    return e;
}

QelError PackagePartCache::ReattachPackage(VFile* newPackage, unzFile reader) {
    package = newPackage;
    packageReader = reader;
    // Every stream is tried, so that one part missing from the new package does not leave the others
    // without a source; the first failure is the answer.
    QelError first = kQelOk;
    for (auto& entry : table) {
        // Parts still marked as parked by a snapshot are skipped here. FinishSave puts them back
        // in use, so after a save it has to run before this.
        if ((entry.state != kPartOpenIdle && entry.state != kPartInUse) || !entry.stream)
            continue;
        const QelError e = entry.stream->Reattach(extender, reader, newPackage, entry.name.c_str());
        if (!first)
            first = e;
    }
    return first;
}

// Writes the table for InitFromSavedState. The snapshot comes first, so that the archive holds
// each changed part the table is about to name.
QelError PackagePartCache::WritePartTable() {
    if (QelError e = SnapshotParts())
        return e;
    VFile file;
    if (QelError e = TempFileOpen(extender, &file, kPartTableFileName, prefix.c_str(), true))
        return e;
    std::vector<uint8_t> bytes;
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    for (const auto& entry : table) {
        // The snapshot has parked or dropped the idle parts, so what remains full is what the
        // archive holds. Other entries are written as ten zero bytes, which ReadPartTable takes as
        // free slots.
        const bool full = entry.state != kPartInPackage && entry.state != kPartInUse;
        put16(full ? entry.state : 0);
        put16(full ? entry.flags : 0);
        // The number goes out as two halves, low first: 70000 becomes 4464 and 1, which
        // ReadPartTable reads back as one 32-bit value.
        put16(full ? entry.number & 0xFFFF : 0);
        put16(full ? entry.number >> 16 : 0);
        put16(full ? uint32_t(entry.name.size()) : 0);
        if (full)
            bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    }
    QelError e = bytes.empty() ? kQelOk : file.Write(uint32_t(bytes.size()), bytes.data(), nullptr);
    const QelError c = file.Close();
    return e ? e : c;
}

// Closes each part even if some fail, and returns the last error. Work files are discarded unless
// keepTempFiles is set; the archives are deleted only when both flags are false. Streams lent out
// by OpenPart must not be used afterwards.
QelError PackagePartCache::CloseAll(bool keepArchives, bool keepTempFiles) {
    QelError last = kQelOk;
    for (auto& entry : table) {
        if (entry.stream) {
            QelError e = ClosePartStream(&entry, !keepTempFiles);
            if (e)
                last = e;
            else if ((e = CloseChangeFile(extender, &entry.changeFile, !keepTempFiles)))
                last = e;
        }
        if (entry.changeFile) {
            delete entry.changeFile; // its stream could not be closed: the file stays as it is
            entry.changeFile = nullptr;
        }
    }
    table.clear();
    if (!keepArchives && !keepTempFiles) {
        CloseArchiveReader();
        bool exists = false;
        if (archiveFile.Path() && archiveFile.Exists(&exists) == kQelOk && exists)
            (void)archiveFile.DeleteFromDisk();
        if (insertArchiveFile.Path() && insertArchiveFile.Exists(&exists) == kQelOk && exists)
            (void)insertArchiveFile.DeleteFromDisk();
    }
    inserted.clear();
    return last;
}

// Parts opened from here on no longer have old changes applied to them. The archive file belongs
// to the caller and is not touched.
void PackagePartCache::ForgetChangeArchive() {
    changeArchive = nullptr;
    changeRecords.clear();
}

QelError PackagePartCache::Destroy() {
    QelError e = kQelOk;
    // A second call finds the table empty and skips this, so the destructor may follow an explicit
    // Destroy.
    if (!table.empty() && extender)
        e = CloseAll(true, true);
    CloseArchiveReader();
    inserted.clear();
    changeRecords.clear();
    copyBuffer.clear();
    copyBuffer.shrink_to_fit();
    changeArchive = nullptr;
    attached = false; // the object may serve the document again (a resumed one)
    return e;
}

// ---- Restoring a crashed run ----

QelError PackagePartCache::RestoreFromChangeArchive(VFile* archive) {
    if (!archive)
        return generalErrNULLPointer;
    changeArchive = archive;
    if (QelError e = ScanChangeArchive())
        return e;
    return LoadInsertedParts();
}

// Lists which part each ".chg" entry belongs to. The entry is named after a work-file number of
// the earlier run, so the part name has to come from the header inside. One damaged change file
// fails the whole scan and leaves no records.
QelError PackagePartCache::ScanChangeArchive() {
    changeRecords.clear();
    VFile file;
    if (QelError e = file.CopyPathFrom(*changeArchive))
        return e;
    unzFile reader = nullptr;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    if (OpenZipReader(&file, &reader, &context, &funcs) != kQelOk)
        return kQelOk; // no archive: nothing to rescue
    std::vector<ChangeRecord> found;
    QelError e = kQelOk;
    for (int r = unzGoToFirstFile(reader); r == UNZ_OK && !e; r = unzGoToNextFile(reader)) {
        // Zeroed and larger than the longest accepted name, so the text is terminated. A longer
        // name arrives cut and is recognised by size_filename.
        char name[kPartNameMax + 2] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        const size_t length = strlen(name);
        if (info.size_filename > kPartNameMax || length <= 4 || strcmp(name + length - 4, ".chg") != 0)
            continue;
        uint8_t header[kChangeFileHeaderSize];
        if (PartEntryCheck(info) || unzOpenCurrentFile(reader) != UNZ_OK) {
            e = ssdmErrInvalidChangeData;
            break;
        }
        // Only the header is wanted here; RestoreChangeForPart later copies the whole entry and
        // checks its size and CRC.
        const int got = unzReadCurrentFile(reader, header, kChangeFileHeaderSize);
        (void)unzCloseCurrentFile(reader);
        if (got != int(kChangeFileHeaderSize)) {
            e = ssdmErrInvalidChangeData;
            break;
        }
        const char* partName = reinterpret_cast<const char*>(header + 4);
        const size_t partLength = strnlen(partName, kChangeFileHeaderSize - 4);
        // strnlen answers the limit when there is no terminating zero, so that value means a
        // damaged name; 0 means that no name was written.
        if (partLength == kChangeFileHeaderSize - 4 || partLength == 0) {
            e = ssdmErrInvalidChangeData;
            break;
        }
        found.push_back({name, std::string(partName, partLength)});
    }
    unzClose(reader);
    if (e)
        return e;
    changeRecords = std::move(found);
    return kQelOk;
}

// Turns each entry of the insert archive into an idle, changed part with a new number. The names
// are not added to the inserted list again, because the insert archive still holds them.
QelError PackagePartCache::LoadInsertedParts() {
    VFile file;
    if (QelError e = file.CopyPathFrom(insertArchiveFile))
        return e;
    bool exists = false;
    (void)file.Exists(&exists);
    if (!exists)
        return kQelOk;
    unzFile reader = nullptr;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    if (QelError e = OpenZipReader(&file, &reader, &context, &funcs)) {
        uint32_t size = 0;
        if (file.Open(kVFileReadOnly) == kQelOk) {
            (void)file.GetSize(&size);
            (void)file.Close();
        }
        // The zip reader refuses an empty file, but that only means no part was stored; a file
        // with content that cannot be read is an error.
        return size == 0 ? kQelOk : e;
    }
    QelError e = kQelOk;
    uint32_t loaded = 0;
    for (int r = unzGoToFirstFile(reader); r == UNZ_OK && !e; r = unzGoToNextFile(reader)) {
        char name[kPartNameMax + 2] = {};
        unz_file_info info{};
        if ((r = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0)) != UNZ_OK) {
            e = PartReaderError(r);
            break;
        }
        // The lengths differ when the name has a zero byte inside, and the part would then go into
        // the table under a shortened name.
        if (info.size_filename > kPartNameMax || strlen(name) != info.size_filename) {
            e = ssdmErrInvalidChangeData;
            break;
        }
        // The part table or an earlier attempt has supplied this part already, and a second entry
        // of the same name would be hidden behind the first.
        if (FindByName(name) >= 0)
            continue; // already taken back
        uint32_t index = 0, number = 0;
        if ((e = TakeFreeEntry(&index, &number)))
            break;
        DXmlStream* stream = nullptr;
        if ((e = NewEditStream(number, &stream)))
            break;
        e = CopyCurrentEntry(reader, stream);
        VFile* changeFile = nullptr;
        if (!e) {
            stream->SetModified(1);
            e = RestoreChangeForPart(number, name, stream, &changeFile);
        }
        if (e) {
            (void)stream->Detach(extender, true);
            stream->Release();
            break;
        }
        PartTableEntry& entry = table[index];
        entry.state = kPartOpenIdle;
        entry.flags = kPartFlagInserted;
        entry.number = number;
        entry.name = name;
        entry.stream = stream;
        entry.changeFile = changeFile;
        // Parks the parts in groups, so that a document with many inserted parts does not keep all
        // their work files open. With 12 parts this flushes after the 5th and the 10th, and the
        // call at the end takes the last two.
        if (++loaded % 5 == 0)
            e = FlushIdleParts();
    }
    unzClose(reader);
    if (e)
        return e; // the work files stay for another attempt
    return FlushIdleParts();
}

}  // namespace vistrel
