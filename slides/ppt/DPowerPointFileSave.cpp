// DPowerPointFile: saving (an incremental save written into a complete sibling file that then replaces
// the target), suspending into the saved state, closing, and reopening the work of an earlier run.
#include "slides/ppt/DPowerPointFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/ole/Ole.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/viewstate/ViewState.h"
#include "slides/ppt/DPowerPointChange.h"
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

namespace {

constexpr uint32_t kNoticeCannotResume = 7;
constexpr uint32_t kNoticeUnsavedChanges = 8;
constexpr uint32_t kNoticeDocumentChanged = 9;
constexpr uint32_t kSaveSpare = 1024;

void Set32(uint8_t* p, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        p[b] = uint8_t(v >> (8 * b));
}

QelError StreamSize(OleStorageState* storage, const char* name, uint32_t* size) {
    OleDirEntry entry{};
    QelError e = OleStorageFindEntry(storage, name, &entry);
    *size = e == kQelOk ? entry.size : 0;
    return e == oleErrNotFound ? kQelOk : e;
}

QelError ShowNotice(IPlatformModelExtender* services, uint32_t notice, uint32_t* answer) {
    *answer = 0;
    IModelResourceManager* resources = services ? services->GetResourceManager(0) : nullptr;
    return resources ? resources->ShowMessage(notice, answer) : kQelOk;
}

// Discards the work file prefix + name when it exists (deleted, or emptied when work files are kept).
QelError DiscardWorkFile(IPlatformModelExtender* services, const char* prefix, const char* name) {
    VFile file;
    char composed[64];
    QelError e = TempNameCompose(composed, sizeof composed, prefix, name);
    if (e == kQelOk)
        e = services->SetTempFilePath(&file, composed);
    uint8_t exists = 0;
    if (e == kQelOk)
        e = services->FileExists(&file, &exists);
    if (e != kQelOk || !exists)
        return e;
    return TempFileClose(services, &file, true);
}

// Whether the work file exists, and its size (0 when it does not).
QelError WorkFileSize(IPlatformModelExtender* services, const char* prefix, const char* name, bool* exists,
                      uint32_t* size) {
    VFile file;
    char composed[64];
    *exists = false;
    *size = 0;
    QelError e = TempNameCompose(composed, sizeof composed, prefix, name);
    if (e == kQelOk)
        e = services->SetTempFilePath(&file, composed);
    uint8_t there = 0;
    if (e == kQelOk)
        e = services->FileExists(&file, &there);
    if (e != kQelOk || !there)
        return e;
    *exists = true;
    if ((e = file.Open(kVFileReadOnly)))
        return e;
    e = file.GetSize(size);
    const QelError closed = file.Close();
    return e ? e : closed;
}

const char* const kWorkFiles[] = {kPptWorkDocument, kPptWorkUser, kPptWorkJournal, kPptWorkSavedState,
                                  kPptWorkStamp};

} // namespace

// ---- The incremental save ----

QelError DPowerPointFile::AppendDirectoryAndEdit(uint32_t* directoryOffset, uint32_t* editOffsetOut) {
    QelError e = FlushRecordLengths();
    if (e != kQelOk)
        return e;
    uint32_t size = 0;
    if ((e = documentStream.GetSize(&size)))
        return e;
    std::vector<uint8_t> directory(8);
    for (const PptPersistEntry& entry : structure.directory) {
        if (!entry.isNew)
            continue;
        uint8_t block[8];
        Set32(block, (entry.persistId & 0xFFFFF) | 0x100000);
        Set32(block + 4, entry.offset);
        directory.insert(directory.end(), block, block + 8);
    }
    const uint32_t directoryLength = uint32_t(directory.size() - 8);
    directory[0] = directory[1] = 0;
    directory[2] = uint8_t(kPptPersistDirectoryAtom);
    directory[3] = uint8_t(kPptPersistDirectoryAtom >> 8);
    Set32(directory.data() + 4, directoryLength);

    // The new user edit is the newest one of the file with three fields of its own.
    uint8_t* body = nullptr;
    uint32_t editLength = 0;
    uint16_t vi = 0, type = 0;
    if ((e = PptReadRecordHeader(&documentStream, newestEditOffset, &vi, &type, nullptr)))
        return e;
    if ((e = PptReadRecord(&documentStream, newestEditOffset, &body, &editLength)))
        return e;
    std::unique_ptr<uint8_t, decltype(&std::free)> owned(body, &std::free);
    if (type != kPptUserEditAtom || editLength < 28)
        return oleErrCorruptFile;
    std::vector<uint8_t> edit(8 + size_t(editLength));
    edit[0] = uint8_t(vi);
    edit[1] = uint8_t(vi >> 8);
    edit[2] = uint8_t(type);
    edit[3] = uint8_t(type >> 8);
    Set32(edit.data() + 4, editLength);
    std::memcpy(edit.data() + 8, body, editLength);
    Set32(edit.data() + 8 + 8, newestEditOffset);
    Set32(edit.data() + 8 + 12, size);
    Set32(edit.data() + 8 + 20, structure.edits.front().persistIdSeed);
    const uint32_t editOffset = size + uint32_t(directory.size());

    if ((e = documentStream.SeekTo(size)) ||
        (e = documentStream.Write(uint32_t(directory.size()), directory.data(), nullptr)) ||
        (e = documentStream.Write(uint32_t(edit.size()), edit.data(), nullptr)))
        return e;
    if ((e = userStream.SeekTo(16)) || (e = userStream.WriteU32(editOffset)))
        return e;
    if ((e = documentStream.FlushBuffer()) || (e = userStream.FlushBuffer()))
        return e;
    *directoryOffset = size;
    if (editOffsetOut)
        *editOffsetOut = editOffset;
    return kQelOk;
}

QelError DPowerPointFile::PutBackWorkingCopies(uint32_t directoryOffset) {
    QelError e = documentStream.SetSize(directoryOffset);
    if (e == kQelOk)
        e = userStream.SeekTo(16);
    if (e == kQelOk)
        e = userStream.WriteU32(newestEditOffset);
    if (e == kQelOk)
        e = documentStream.FlushBuffer();
    if (e == kQelOk)
        e = userStream.FlushBuffer();
    return e;
}

QelError DPowerPointFile::WriteStreamsInto(VFile* target) {
    OleStorageState* out = nullptr;
    QelError e = OleStorageOpen(target, 1, &out);
    if (e != kQelOk)
        return e;
    uint32_t damaged = 0, left = 0;
    e = OleStorageGetDirectoryDamage(out, &damaged, &left);
    if (e == kQelOk && damaged)
        e = oleErrCorruptFile;
    for (const char* name : {"PowerPoint Document", "Current User"}) {
        if (e != kQelOk)
            break;
        e = OleStorageDeleteStream(out, name);
        if (e == oleErrNotFound)
            e = kQelOk;
    }
    if (e == kQelOk)
        e = OleStorageAddStreamFromFile(out, "PowerPoint Document", &documentStream);
    if (e == kQelOk)
        e = OleStorageAddStreamFromFile(out, "Current User", &userStream);
    const QelError closed = OleStorageClose(out);
    if (e == kQelOk)
        e = closed;
    if (e == kQelOk)
        e = target->FlushBuffer();
    return e;
}

namespace {
enum SaveKind { kSaveDocument, kSaveAsTarget, kSaveCopyTarget };
}

QelError DPowerPointFile::SaveInto(VFile* target, int kind) {
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    QelError e = journal->EndGroup();
    if (e != kQelOk)
        return e;
    const bool changes = journal->UndoPoint() > 0;
    if (kind == kSaveDocument && !changes)
        return kQelOk;
    if (!storage)
        return ssdmErrNULLPointer;
    // A directory the engine found damaged is not written into.
    uint32_t damaged = 0, left = 0;
    if ((e = OleStorageGetDirectoryDamage(storage, &damaged, &left)))
        return e;
    if (damaged)
        return oleErrCorruptFile;
    if (changes) {
        uint32_t workDocument = 0, workUser = 0, oldDocument = 0, oldUser = 0;
        if ((e = documentStream.GetSize(&workDocument)) || (e = userStream.GetSize(&workUser)) ||
            (e = StreamSize(storage, "PowerPoint Document", &oldDocument)) ||
            (e = StreamSize(storage, "Current User", &oldUser)))
            return e;
        const int64_t growth = int64_t(workDocument) + workUser - oldDocument - oldUser;
        if (growth > 0) {
            uint32_t free = 0xFFFFFFFF;
            if (services->GetFreeStorage(&documentFile, &free) == kQelOk &&
                uint64_t(free) < uint64_t(growth) + kSaveSpare)
                return ssdmErrLowStorageCannotSave;
        }
    }
    if ((e = SavedStateFileSetDocState(&savedState, kDocStateSaving)))
        return e;
    uint32_t directoryOffset = 0, editOffset = 0;
    if (changes && (e = AppendDirectoryAndEdit(&directoryOffset, &editOffset)))
        return e;

    // The new document is made whole in a sibling of the target and only then moved over it, so a failure
    // or a crash on the way leaves the target as it was.
    CloseDocumentStorage();
    VFile sibling;
    e = SiblingFileCreate(target, &sibling);
    if (e == kQelOk) {
        e = documentFile.CopyTo(&sibling);
        if (e == vfileErrOutOfStorageSpace)
            e = ssdmErrLowStorageCannotSave;
        if (e == kQelOk && changes)
            e = WriteStreamsInto(&sibling);
        if (e == kQelOk)
            e = SiblingFileReplace(&sibling, target);
        else
            (void)sibling.CloseAndDelete();
    }
    // Once the target is replaced the edits are part of the document and cannot be undone; whatever
    // fails after this point leaves a complete document behind. The saved state learns the new base before
    // the journal lets go of what the save took in, and the target's stamp follows both: a restore after a
    // kill in between finds the saving state with a document that no longer matches the old stamp, so it
    // opens the document, which holds all of it, and replays nothing twice.
    const bool newBase = e == kQelOk && kind != kSaveCopyTarget && changes;
    if (newBase)
        e = SavedStateFileSetSavedEdit(&savedState, editOffset);
    if (newBase && e == kQelOk)
        e = journal->Clear();
    if (changes) {
        const QelError back = PutBackWorkingCopies(directoryOffset);
        if (e == kQelOk)
            e = back;
    }
    if (newBase && e == kQelOk)
        e = WriteStamp(services, target, kPptWorkStamp, tempNumber);
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, kDocStateOpen);
    return e;
}

QelError DPowerPointFile::Save() {
    if (!isOpen)
        return ssdmErrNULLPointer;
    QelError e = SaveInto(&documentFile, kSaveDocument);
    // The storage comes back read-only whatever happened.
    if (!storage) {
        const QelError reopened = OpenDocumentStorage(nullptr);
        if (e == kQelOk)
            e = reopened;
    }
    if (e == kQelOk)
        e = WriteStamp(services, &documentFile, kPptWorkStamp, tempNumber);
    return e;
}

QelError DPowerPointFile::SaveAs(VFile* target, bool removeOld) {
    if (!target || !target->Path())
        return ssdmErrNULLPointer;
    if (!isOpen)
        return ssdmErrNULLPointer;
    const std::u16string oldPath = documentFile.Path();
    QelError e = SaveInto(target, kSaveAsTarget);
    if (e == kQelOk) {
        CloseDocumentStorage();
        e = documentFile.CopyPathFrom(*target);
        if (e == kQelOk && removeOld && oldPath != target->Path()) {
            VFile old;
            QelError gone = old.SetPath(oldPath.c_str());
            if (gone == kQelOk)
                gone = old.DeleteFromDisk();
            if (!storage) {
                const QelError reopened = OpenDocumentStorage(nullptr);
                if (gone == kQelOk)
                    gone = reopened;
            }
            e = gone;
        }
    }
    if (!storage) {
        const QelError reopened = OpenDocumentStorage(nullptr);
        if (e == kQelOk)
            e = reopened;
    }
    if (e == kQelOk)
        e = WriteStamp(services, &documentFile, kPptWorkStamp, tempNumber);
    return e;
}

QelError DPowerPointFile::SaveCopy(VFile* target) {
    if (!target || !target->Path())
        return ssdmErrNULLPointer;
    if (!isOpen)
        return ssdmErrNULLPointer;
    QelError e = SaveInto(target, kSaveCopyTarget);
    if (!storage) {
        const QelError reopened = OpenDocumentStorage(nullptr);
        if (e == kQelOk)
            e = reopened;
    }
    return e;
}

// ---- Suspending, closing, deleting ----

QelError DPowerPointFile::SaveState(ViewState* viewState) {
    if (!isOpen || !journal)
        return ssdmErrNULLPointer;
    QelError e = journal->EndGroup();
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, kDocStateSuspending);
    uint32_t directoryOffset = 0;
    if (e == kQelOk)
        e = AppendDirectoryAndEdit(&directoryOffset);
    if (e == kQelOk)
        e = journal->Flush();
    if (e != kQelOk)
        return e;
    if ((e = userStream.Close()) || (e = documentStream.Close()))
        return e;
    isOpen = false;
    if (viewState) {
        uint32_t at = 0;
        if ((e = SavedStateFileViewStateOffset(&savedState, &at)) || (e = viewState->Write(&savedState.file, at)))
            return e;
    }
    if ((e = SavedStateFileSetDocState(&savedState, kDocStateSuspended)))
        return e;
    tempNumber[0] = 0;
    documentStreamSize = 0;
    CloseDocumentStorage();
    e = journal->Close(false);
    delete journal;
    journal = nullptr;
    const QelError closed = SavedStateFileClose(&savedState, services, false);
    savedStateOpen = false;
    return e ? e : closed;
}

QelError DPowerPointFile::Close() {
    if (!services)
        return kQelOk;
    QelError e = kQelOk;
    if (savedStateOpen)
        e = SavedStateFileSetDocState(&savedState, kDocStateClosed);
    const std::string prefix = tempNumber;
    QelError r = TempFileClose(services, &userStream, true);
    if (e == kQelOk)
        e = r;
    r = TempFileClose(services, &documentStream, true);
    if (e == kQelOk)
        e = r;
    isOpen = false;
    CloseDocumentStorage();
    if (journal) {
        r = journal->Close(true);
        if (e == kQelOk)
            e = r;
        delete journal;
        journal = nullptr;
    }
    if (savedStateOpen) {
        r = SavedStateFileClose(&savedState, services, true);
        if (e == kQelOk)
            e = r;
        savedStateOpen = false;
    }
    if (!prefix.empty()) {
        r = DiscardWorkFile(services, prefix.c_str(), kPptWorkStamp);
        if (e == kQelOk)
            e = r;
    }
    tempNumber[0] = 0;
    documentStreamSize = 0;
    return e;
}

QelError DPowerPointFile::DeleteTempFiles(IPlatformExtender* extender, const int32_t* number) {
    if (!extender || !number)
        return ssdmErrNULLPointer;
    return DeleteTempFilesWithServices(PresModelServices(extender), *number);
}

QelError DPowerPointFile::DeleteTempFilesWithServices(IPlatformModelExtender* extender, int32_t number) {
    if (!extender)
        return ssdmErrNULLPointer;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%d", int(number));
    QelError e = kQelOk;
    for (const char* name : kWorkFiles) {
        const QelError r = DiscardWorkFile(extender, prefix, name);
        if (e == kQelOk)
            e = r;
    }
    return e;
}

// ---- Reopening an earlier run's work ----

QelError DPowerPointFile::OpenFromSavedState(VFile* document, IPlatformExtender* extender, const uint32_t ids[2],
                                             ViewState* viewState, bool* handled) {
    if (!extender)
        return ssdmErrNULLPointer;
    return OpenFromSavedStateWithServices(document, PresModelServices(extender), ids, viewState, handled);
}

QelError DPowerPointFile::OpenFromSavedStateWithServices(VFile* document, IPlatformModelExtender* extender,
                                                         const uint32_t ids[2], ViewState* viewState,
                                                         bool* handled) {
    if (!document || !extender || !ids || !handled)
        return ssdmErrNULLPointer;
    if (isOpen || storage)
        return generalErrInvalidParameter;
    services = extender;
    *handled = false;
    std::snprintf(tempNumber, sizeof tempNumber, "%u", unsigned(ids[0] % 100000000u));
    const std::string prefix = tempNumber;

    // The document as it is now: its stream size, and its stamp against the one kept with the work.
    QelError e = OpenDocumentStorage(document);
    if (e != kQelOk)
        return e;
    const uint32_t currentSize = documentStreamSize;
    CloseDocumentStorage();
    bool matches = true, present = false;
    if ((e = StampMatches(services, document, kPptWorkStamp, prefix.c_str(), &matches, &present)))
        return e;
    const bool changed = currentSize != ids[1] || (present && !matches);

    bool exists = false;
    uint32_t size = 0;
    bool streams = true, journalUsable = true;
    for (const char* name : {kPptWorkDocument, kPptWorkUser}) {
        if ((e = WorkFileSize(services, prefix.c_str(), name, &exists, &size)))
            return e;
        streams = streams && exists && size > 0;
    }
    if ((e = WorkFileSize(services, prefix.c_str(), kPptWorkJournal, &exists, &size)))
        return e;
    journalUsable = exists;
    if ((e = WorkFileSize(services, prefix.c_str(), kPptWorkSavedState, &exists, &size)))
        return e;
    journalUsable = journalUsable && exists && size > 0;

    uint16_t state = 0;
    uint32_t undoPointSaved = 0;
    if (journalUsable) {
        VFile file;
        char composed[64];
        uint8_t header[10] = {};
        e = TempNameCompose(composed, sizeof composed, prefix.c_str(), kPptWorkSavedState);
        if (e == kQelOk)
            e = services->SetTempFilePath(&file, composed);
        if (e == kQelOk)
            e = file.Open(kVFileReadOnly);
        if (e == kQelOk) {
            uint32_t got = 0;
            e = file.Read(sizeof header, header, &got);
            if (e == vfileErrEOF || (e == kQelOk && got < sizeof header)) {
                journalUsable = false; // a header cut short was never finished
                e = kQelOk;
            }
            (void)file.Close();
        }
        if (e != kQelOk)
            return e;
        if (journalUsable) {
            if (ReadU32LE(header) > kSavedStateVersion)
                return ssdmErrWorkingFileIsTooNew;
            state = ReadU16LE(header + 4);
            undoPointSaved = ReadU32LE(header + 6);
        }
    }
    // A save killed after it replaced the document (the only change a saving state lets the document
    // see): the document holds everything the work files do, and is opened without a question.
    const bool savedThrough = journalUsable && state == kDocStateSaving && changed;

    uint32_t answer = 0;
    bool fresh = false, recover = false;
    if (savedThrough) {
        fresh = true;
    } else if (changed) {
        e = ShowNotice(services, kNoticeDocumentChanged, &answer);
        if (e != kQelOk || answer != 1) {
            *handled = true;
            return e;
        }
        fresh = true;
    } else if (state == kDocStateSuspended && journalUsable && streams) {
        e = ResumeOrRecover(document, false);
        if (e == kQelOk && viewState) {
            uint32_t at = 0;
            if (SavedStateFileViewStateOffset(&savedState, &at) == kQelOk &&
                viewState->Read(&savedState.file, at) == kQelOk)
                (void)ViewStateValidate(viewState, this);
        }
        return e;
    } else if (state == kDocStateSuspended || !journalUsable) {
        if ((e = ShowNotice(services, kNoticeCannotResume, &answer)))
            return e;
        fresh = true;
    } else if (undoPointSaved > 0) {
        e = ShowNotice(services, kNoticeUnsavedChanges, &answer);
        if (e == kQelOk && answer == 1)
            recover = true;
        else if (e == kQelOk && answer == 2)
            fresh = true;
        else {
            *handled = true;
            return e;
        }
    } else {
        fresh = true;
    }
    if (recover)
        return ResumeOrRecover(document, true);
    (void)fresh;
    for (const char* name : kWorkFiles)
        if ((e = DiscardWorkFile(services, prefix.c_str(), name)))
            return e;
    tempNumber[0] = 0;
    return OpenWithServices(document, services);
}

QelError DPowerPointFile::ResumeOrRecover(VFile* document, bool recover) {
    QelError e = OpenDocumentStorage(document);
    if (e != kQelOk)
        return e;
    if (recover) {
        e = CopyStreamsToWorkFiles();
    } else {
        e = TempFileOpen(services, &userStream, kPptWorkUser, tempNumber, false);
        if (e == kQelOk)
            e = TempFileOpen(services, &documentStream, kPptWorkDocument, tempNumber, false);
        if (e == kQelOk) {
            (void)userStream.SetBufferSize(4000);
            (void)documentStream.SetBufferSize(4000);
        }
    }
    if (e == kQelOk)
        e = MakeMessages();
    if (e == kQelOk) {
        e = SavedStateFileOpen(&savedState, services, tempNumber, false);
        savedStateOpen = e == kQelOk;
    }
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, recover ? kDocStateRebuilding : kDocStateResuming);
    if (e == kQelOk)
        e = OpenWorkFiles(false);
    // A recovery replays the journal on the working copies as the run had them when the journal began:
    // as a fresh open makes them, or, after a save into the document, as that save left them.
    if (e == kQelOk) {
        const uint32_t savedEdit = recover ? SavedStateFileSavedEdit(&savedState) : 0;
        e = ReadStructure(!recover || savedEdit != 0, savedEdit);
    }
    if (e == kQelOk && recover) {
        e = journal->HoldUndoPoint(true);
        while (e == kQelOk && journal->CanRedo())
            e = journal->Redo();
        if (e == kQelOk)
            e = journal->HoldUndoPoint(false);
    }
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, kDocStateOpen);
    if (e == kQelOk)
        e = WriteStamp(services, &documentFile, kPptWorkStamp, tempNumber);
    return e;
}

}  // namespace vistrel
