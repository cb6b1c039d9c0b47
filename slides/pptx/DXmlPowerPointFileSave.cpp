// DXmlPowerPointFile: saving, suspending and closing.
//
// A save never edits the user's file in place. The document is copied whole into a sibling in the
// target's folder; the changed parts are added to that copy under placeholder names as long as their part
// names, the copy's directory is written, and only then are the old entries removed and the placeholders
// renamed. The finished copy is synced and moved over the target in one rename. So a failure or a crash
// at any point leaves the target as it was or the complete new package, and the sibling is deleted on
// every failure. Only after the rename do the part cache, the change files and the journal forget the
// saved changes; until then a crash is recovered from them as if no save had begun.
#include "slides/pptx/DXmlPowerPointFile.h"

#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipWriter.h"
#include "slides/model/PresModelServices.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/PptxWorkNumber.h"
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace vistrel {

namespace {

enum SaveKind : uint32_t { kSaveDocument = 0, kSaveAs = 1, kSaveCopy = 2 };

constexpr uint32_t kSaveEntryBufferBytes = 16384;

std::string SaveWorkName(const char* prefix, const char* name) {
    return std::string(prefix) + name;
}

QelError SaveDiscardWork(IPlatformModelExtender* services, const std::string& name) {
    VFile file;
    if (QelError e = services->SetTempFilePath(&file, name.c_str()))
        return e;
    uint8_t there = 0;
    if (QelError e = services->FileExists(&file, &there))
        return e;
    return there ? TempFileClose(services, &file, true) : kQelOk;
}

bool SaveAllDigits(const char* at, size_t length) {
    if (length == 0)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (at[i] < '0' || at[i] > '9')
            return false;
    return true;
}

// Whether an entry name has the form a save's placeholders take ("xmltmp<n>.qel" or "~<n>", padded
// with '_'): such an entry is what an interrupted in-place save of an older version left behind.
bool SaveIsPlaceholderName(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] == '_')
        --end;
    const char* s = name.c_str();
    if (end > 0 && s[0] == '~')
        return SaveAllDigits(s + 1, end - 1);
    const size_t head = 6, tail = 4; // "xmltmp", ".qel"
    if (end > head + tail && std::strncmp(s, "xmltmp", head) == 0 && std::strncmp(s + end - tail, ".qel", tail) == 0)
        return SaveAllDigits(s + head, end - head - tail);
    return false;
}

bool SaveNameIsAscii(const char* name) {
    for (const char* p = name; *p; ++p)
        if (uint8_t(*p) >= 0x80)
            return false;
    return true;
}

// The placeholder-shaped entries of an open package, in directory order.
QelError SaveStaleEntries(unzFile reader, std::vector<std::string>* out) {
    out->clear();
    if (!reader)
        return kQelOk;
    int r = unzGoToFirstFile(reader);
    while (r == UNZ_OK) {
        char name[kPartNameMax + 2] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ssdmErrFileNotRecognized;
        if (info.size_filename < sizeof name && SaveIsPlaceholderName(name))
            out->push_back(name);
        r = unzGoToNextFile(reader);
    }
    return r == UNZ_END_OF_LIST_OF_FILE ? kQelOk : ssdmErrFileNotRecognized;
}

// The zip writer's file table over the sibling, keeping the first file error it met: the file table
// itself keeps only the last call's answer, and a close or seek that succeeds after a failed write
// would leave nothing to report.
struct SaveFileTable {
    ZipVFileContext inner{};
    ZipFileFuncs innerFuncs{};
    QelError first = kQelOk;
};

void SaveKeepFirst(SaveFileTable* t) {
    if (!t->first && t->inner.lastError > 0 && t->inner.lastError != vfileErrEOF)
        t->first = QelError(t->inner.lastError);
}
void* SaveOpen(void* c, const char* name, int mode) {
    auto* t = static_cast<SaveFileTable*>(c);
    void* r = t->innerFuncs.open(t->innerFuncs.context, name, mode);
    SaveKeepFirst(t);
    return r;
}
uint32_t SaveRead(void* c, void* stream, void* buffer, uint32_t count) {
    auto* t = static_cast<SaveFileTable*>(c);
    const uint32_t r = t->innerFuncs.read(t->innerFuncs.context, stream, buffer, count);
    SaveKeepFirst(t);
    return r;
}
uint32_t SaveWrite(void* c, void* stream, const void* buffer, uint32_t count) {
    auto* t = static_cast<SaveFileTable*>(c);
    const uint32_t r = t->innerFuncs.write(t->innerFuncs.context, stream, buffer, count);
    SaveKeepFirst(t);
    return r;
}
long SaveTell(void* c, void* stream) {
    auto* t = static_cast<SaveFileTable*>(c);
    const long r = t->innerFuncs.tell(t->innerFuncs.context, stream);
    SaveKeepFirst(t);
    return r;
}
long SaveSeek(void* c, void* stream, long offset, int origin) {
    auto* t = static_cast<SaveFileTable*>(c);
    const long r = t->innerFuncs.seek(t->innerFuncs.context, stream, offset, origin);
    SaveKeepFirst(t);
    return r;
}
int SaveClose(void* c, void* stream) {
    auto* t = static_cast<SaveFileTable*>(c);
    const int r = t->innerFuncs.close(t->innerFuncs.context, stream);
    SaveKeepFirst(t);
    return r;
}
int SaveTestError(void* c, void* stream) {
    auto* t = static_cast<SaveFileTable*>(c);
    return t->first ? -1 : t->innerFuncs.testError(t->innerFuncs.context, stream);
}
int SaveTruncate(void* c, void* stream, uint32_t size) {
    auto* t = static_cast<SaveFileTable*>(c);
    const int r = t->innerFuncs.truncate(t->innerFuncs.context, stream, size);
    SaveKeepFirst(t);
    return r;
}

void SaveFileTableInit(SaveFileTable* t, VFile* file, ZipFileFuncs* out) {
    ZipFileFuncsForFile(file, &t->inner, &t->innerFuncs);
    t->first = kQelOk;
    *out = ZipFileFuncs{SaveOpen, SaveRead, SaveWrite, SaveTell, SaveSeek, SaveClose, SaveTestError, SaveTruncate, t};
}

// What a zip call's answer means: a failed call stands for the first file error the table met.
QelError SaveZipError(int answer, const SaveFileTable& table) {
    if (answer == ZIP_OK)
        return kQelOk;
    if (table.first)
        return table.first;
    if (answer == ZIP_PARAMERROR)
        return generalErrInvalidParameter;
    return answer == ZIP_ERRNO ? vfileErrUnknown : ssdmErrFileNotRecognized;
}

// One new entry: the stream's bytes from its start, deflated at level 1. Part names that are not plain
// ASCII are UTF-8 and the entry says so in its flag (the placeholder is renamed to the part name later).
QelError SaveWritePartToZip(ZipWriter* writer, const SaveFileTable& context, IQelStream* stream,
                            const std::string& entryName, const char* partName) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kSaveEntryBufferBytes]);
    if (!buffer)
        return ssdmErrMemoryError;
    ZipFileInfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) {
        info.second = uint32_t(local.tm_sec);
        info.minute = uint32_t(local.tm_min);
        info.hour = uint32_t(local.tm_hour);
        info.dayOfMonth = uint32_t(local.tm_mday);
        info.month = uint32_t(local.tm_mon);
        info.year = uint32_t(local.tm_year) + 1900;
    }
    info.flag = SaveNameIsAscii(partName) ? 0 : kZipFlagUtf8;
    int answer = zipOpenNewFileInZip(writer, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, 1);
    if (answer != ZIP_OK)
        return SaveZipError(answer, context);
    QelError e = stream->Seek(0, kStreamSeekStart);
    while (e == kQelOk) {
        uint32_t got = 0;
        e = stream->Read(kSaveEntryBufferBytes, buffer.get(), &got);
        if (e == vfileErrEOF)
            e = kQelOk;
        if (e || got == 0)
            break;
        answer = zipWriteInFileInZip(writer, buffer.get(), got);
        if (answer != ZIP_OK)
            e = SaveZipError(answer, context);
    }
    answer = zipCloseFileInZip(writer);
    if (!e && answer != ZIP_OK)
        e = SaveZipError(answer, context);
    return e;
}

// Reads the document's work-file counter and part numbers of prefix, as a later run finds them.
uint32_t SaveHighestWorkNumber(IPlatformModelExtender* services, const char* prefix) {
    SavedStateFile peek;
    std::vector<uint32_t> listed;
    if (SavedStateFileOpen(&peek, services, prefix, false) != kQelOk)
        return 0;
    uint32_t highest = 0;
    (void)SavedStateFileGetNumbers(&peek, &listed);
    (void)SavedStateFileLastNumber(&peek, &highest);
    (void)SavedStateFileClose(&peek, services, false);
    for (uint32_t n : listed)
        highest = std::max(highest, n);
    return highest;
}

// The model's parts and every slide object it keeps write their edit buffers back, so that the part
// streams hold what a save or a suspension takes.
QelError SaveFlushEverything(DXmlPowerPointFile* model) {
    if (QelError e = model->FlushAll())
        return e;
    for (const auto* objects : {&model->SlideCache(), &model->MasterCache()})
        for (DXmlPowerPointSlide* slide : *objects)
            if (QelError e = slide->Flush())
                return e;
    return kQelOk;
}

} // namespace

// ---- Saving ----

// The changed parts written into target, a complete copy of the document: placeholder-shaped entries an
// older save left are removed, every changed part is added under its placeholder, the directory is
// written, and then the old entries go and the placeholders take the part names. target is a sibling
// nobody else sees, so a failure half way only costs the sibling.
QelError DXmlPowerPointFile::WritePackage(VFile* target, const std::vector<std::string>& stale) {
    if (QelError e = target->Open(kVFileReadWrite))
        return e;
    if (QelError e = target->Close())
        return e;
    SaveFileTable context;
    ZipFileFuncs zf{};
    SaveFileTableInit(&context, target, &zf);
    ZipWriter* writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &zf);
    if (!writer)
        return vfileErrFileNotFound;
    QelError e = kQelOk;
    for (const std::string& name : stale)
        if (!e)
            e = SaveZipError(ZipRemoveEntry(writer, name.c_str()), context);
    if (!e)
        e = cache->OpenArchiveReader();
    // First pass: the new entries under their placeholders.
    for (uint32_t at = 0; !e;) {
        IQelStream* stream = nullptr;
        std::string placeholder;
        const char* name = nullptr;
        uint32_t next = 0;
        if ((e = cache->NextChangedPart(at, &next, &stream, &placeholder, &name, nullptr)))
            break;
        if (next == kNoMoreChangedParts)
            break;
        e = stream ? SaveWritePartToZip(writer, context, stream, placeholder, name) : ssdmErrFileNotRecognized;
        if (stream)
            stream->Release();
        at = next;
    }
    if (!e) {
        const int closed = zipClose(writer, nullptr);
        writer = nullptr;
        if (closed != ZIP_OK)
            e = SaveZipError(closed, context);
        if (!e) {
            writer = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &zf);
            if (!writer)
                e = vfileErrFileNotFound;
        }
    }
    // Second pass: the old entries go and the new ones take their names.
    for (uint32_t at = 0; !e;) {
        std::string placeholder;
        const char* name = nullptr;
        bool inserted = false;
        uint32_t next = 0;
        if ((e = cache->NextChangedPart(at, &next, nullptr, &placeholder, &name, &inserted)))
            break;
        if (next == kNoMoreChangedParts)
            break;
        if (!inserted)
            e = SaveZipError(ZipRemoveEntry(writer, name), context);
        if (!e)
            e = SaveZipError(ZipRenameEntryInPlace(writer, placeholder.c_str(), name), context);
        at = next;
    }
    if (writer) {
        const int closed = zipClose(writer, nullptr);
        if (!e && closed != ZIP_OK)
            e = SaveZipError(closed, context);
    }
    cache->CloseArchiveReader();
    if (!e)
        e = target->FlushBuffer();
    return e;
}

// What a save does once the new package is the document: the saved changes become the document's, so
// the change files, the journal and the part cache's archive let go of them.
QelError DXmlPowerPointFile::FinishDocumentSave() {
    QelError e = MeasureDocument(&document, &documentSize);
    if (!e)
        e = Post(kModelChangeClearJournal);
    if (!e)
        e = journal->Clear();
    if (!e)
        e = cache->FinishSave(true);
    return e;
}

QelError DXmlPowerPointFile::SaveInto(VFile* target, uint32_t kind, bool removeOld) {
    if (!cache || !journal || !savedStateOpen)
        return ssdmErrFileNotRecognized;
    if (!target || !target->Path())
        return ssdmErrNULLPointer;
    if (QelError e = SaveFlushEverything(this))
        return e;
    uint32_t next = kNoMoreChangedParts;
    if (QelError e = cache->NextChangedPart(0, &next, nullptr, nullptr, nullptr, nullptr))
        return e;
    const bool changes = next != kNoMoreChangedParts;
    // A document without changes is already what a save would write: it stays byte for byte. So does one
    // whose only change is the blank slide shown for a package without slides.
    if (kind == kSaveDocument && (!changes || untouchedBlankSlide))
        return kQelOk;
    std::vector<std::string> stale;
    if (changes)
        if (QelError e = SaveStaleEntries(reader, &stale))
            return e;
    if (QelError e = SavedStateFileSetDocState(&savedState, kDocStateSaving))
        return e;

    // The package is not read while its copy is made and may be replaced: read-only streams let go of
    // it, and every path below opens it again.
    (void)cache->ReattachPackage(nullptr, nullptr);
    ClosePackageZip();
    VFile sibling;
    QelError e = SiblingFileCreate(target, &sibling);
    if (!e) {
        e = document.CopyTo(&sibling);
        if (e == vfileErrOutOfStorageSpace && kind != kSaveDocument)
            e = ssdmErrLowStorageCannotSave;
        if (!e && changes)
            e = WritePackage(&sibling, stale);
        if (!e)
            e = SiblingFileReplace(&sibling, target);
        else
            (void)sibling.CloseAndDelete();
    }
    if (e) {
        (void)cache->FinishSave(false);
        const QelError reopened = OpenPackageZip();
        (void)reopened; // the save's own error is the answer
        (void)SavedStateFileSetDocState(&savedState, kDocStateOpen);
        return e;
    }

    // The target holds the new package now.
    const std::u16string oldPath = document.Path();
    if (kind == kSaveAs)
        e = document.CopyPathFrom(*target);
    const QelError reopened = OpenPackageZip();
    if (!e)
        e = reopened;
    if (kind == kSaveCopy) {
        (void)cache->FinishSave(false);
    } else if (!e) {
        e = FinishDocumentSave();
        if (!e && kind == kSaveAs && removeOld && oldPath != std::u16string(document.Path())) {
            VFile old;
            e = old.SetPath(oldPath.c_str());
            if (!e)
                e = old.DeleteFromDisk();
        }
        if (!e)
            e = WriteStamp(services, &document, kXmlWorkStamp, prefix);
    }
    const QelError state = SavedStateFileSetDocState(&savedState, kDocStateOpen);
    return e ? e : state;
}

QelError DXmlPowerPointFile::Save() {
    return SaveInto(&document, kSaveDocument, false);
}

QelError DXmlPowerPointFile::SaveAs(VFile* target, bool removeOld) {
    if (!target || !target->Path())
        return ssdmErrNULLPointer;
    if (document.Path() && std::u16string(document.Path()) == target->Path())
        return Save();
    return SaveInto(target, kSaveAs, removeOld);
}

QelError DXmlPowerPointFile::SaveCopy(VFile* target) {
    if (!target || !target->Path())
        return ssdmErrNULLPointer;
    if (document.Path() && std::u16string(document.Path()) == target->Path())
        return generalErrInvalidParameter;
    return SaveInto(target, kSaveCopy, false);
}

// True while the part cache holds a changed part; so a document whose edits were all undone still counts
// as modified until it is saved.
QelError DXmlPowerPointFile::IsModified(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = false;
    if (!cache || untouchedBlankSlide)
        return kQelOk;
    if (QelError e = SaveFlushEverything(this))
        return e;
    uint32_t next = kNoMoreChangedParts;
    if (QelError e = cache->NextChangedPart(0, &next, nullptr, nullptr, nullptr, nullptr))
        return e;
    *out = next != kNoMoreChangedParts;
    return kQelOk;
}

// Only the path changes: the work files already are this document's.
QelError DXmlPowerPointFile::SetDocumentFile(VFile* file) {
    if (!file || !file->Path())
        return ssdmErrNULLPointer;
    if (!cache)
        return ssdmErrFileNotRecognized;
    (void)cache->ReattachPackage(nullptr, nullptr);
    ClosePackageZip();
    const std::u16string oldPath = document.Path() ? document.Path() : u"";
    QelError e = document.CopyPathFrom(*file);
    if (!e)
        e = OpenPackageZip();
    if (e) {
        // The old path is opened again so that the model keeps a package to read.
        if (!oldPath.empty() && document.SetPath(oldPath.c_str()) == kQelOk)
            (void)OpenPackageZip();
        return e;
    }
    if ((e = MeasureDocument(&document, &documentSize)))
        return e;
    return WriteStamp(services, &document, kXmlWorkStamp, prefix);
}

QelError DXmlPowerPointFile::DeleteTempFiles(IPlatformExtender* extender, const int32_t* number) {
    if (!extender || !number)
        return ssdmErrNULLPointer;
    IPlatformModelExtender* models = PresModelServices(extender);
    if (!models)
        return ssdmErrNULLPointer;
    char was[sizeof prefix];
    std::memcpy(was, prefix, sizeof prefix);
    std::snprintf(prefix, sizeof prefix, "%u", unsigned(uint32_t(*number) % 100000u));
    const QelError e = DeleteWorkFiles(models, SaveHighestWorkNumber(models, prefix));
    std::memcpy(prefix, was, sizeof prefix);
    return e;
}

// ---- Suspending and closing ----

QelError DXmlPowerPointFile::SaveState(ViewState* viewState) {
    if (!cache || !savedStateOpen)
        return ssdmErrFileNotRecognized;
    QelError e = SaveFlushEverything(this);
    if (!e)
        e = SavedStateFileSetDocState(&savedState, kDocStateSuspending);
    if (!e)
        e = cache->WritePartTable();
    // Part objects let their streams go before the cache closes them.
    ReleaseSlideObjects();
    ReleasePartStreams(&mainStream, &mainRelsStream);
    ReleasePartStreams(&viewPropsStream, &viewPropsRelsStream);
    ReleasePartStreams(&contentTypesStream, nullptr);
    for (ThemeEntry& t : themes)
        ReleasePartStreams(&t.stream, nullptr);
    if (!e)
        e = cache->CloseAll(true, false);
    if (!e && viewState) {
        uint32_t at = 0;
        e = SavedStateFileViewStateOffset(&savedState, &at);
        if (!e)
            e = viewState->Write(&savedState.file, at);
    }
    if (!e)
        e = SavedStateFileSetDocState(&savedState, kDocStateSuspended);
    prefix[0] = 0;
    documentSize = 0;
    if (e)
        return e;
    ClosePackageZip();
    if ((e = journal->Close(false)))
        return e;
    e = SavedStateFileClose(&savedState, services, false);
    savedStateOpen = false;
    return e;
}

QelError DXmlPowerPointFile::Close() {
    if (!services)
        return kQelOk;
    // The slide objects hand their part streams back before the part cache closes.
    ReleaseSlideObjects();
    QelError e = savedStateOpen ? SavedStateFileSetDocState(&savedState, kDocStateClosed) : kQelOk;
    for (ThemeEntry& t : themes) {
        ReleasePartStreams(&t.stream, nullptr);
        delete t.part;
    }
    themes.clear();
    presentationTheme = nullptr;
    if (presentation)
        presentation->SetTheme(nullptr);
    ReleaseReplayParts();
    ReleasePartStreams(&mainStream, &mainRelsStream);
    ReleasePartStreams(&viewPropsStream, &viewPropsRelsStream);
    ReleasePartStreams(&contentTypesStream, nullptr);
    if (cache) {
        const QelError r = cache->CloseAll(false, false);
        if (!e)
            e = r;
    }
    const std::string was = prefix;
    ClosePackageZip();
    if (journal && journal->IsOpen()) {
        const QelError r = journal->Close(true);
        if (!e)
            e = r;
    }
    if (savedStateOpen) {
        const QelError r = SavedStateFileClose(&savedState, services, true);
        if (!e)
            e = r;
        savedStateOpen = false;
    }
    if (!was.empty()) {
        QelError r = SaveDiscardWork(services, SaveWorkName(was.c_str(), kXmlWorkStamp));
        // The number goes last, when nothing of the document's work is left under it.
        const QelError claim = PptxReleaseWorkNumber(services, was.c_str());
        if (!r)
            r = claim;
        if (!e)
            e = r;
    }
    prefix[0] = 0;
    documentSize = 0;
    return e;
}

}  // namespace vistrel
