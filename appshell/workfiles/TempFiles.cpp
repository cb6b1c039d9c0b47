// Work files of the word models.
#include "appshell/workfiles/TempFiles.h"

#include "foundation/io/VFile.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <string>

namespace {

// Gives the word models their work files by prefix and name: opening or creating one first sets
// its path through the extender, then works on the VFile, and the first error ends the call.
// Closing keeps the file, deletes it or cuts it to nothing, as the caller asks and the extender
// prefers. A separate pair of functions makes a file beside a user's document and moves it over
// that document once it is complete.
QelError SetPath(IPlatformModelExtender* extender, VFile* file, const char* name, const char* prefix) {
    if (extender == nullptr || file == nullptr || name == nullptr)
        return generalErrNULLPointer;
    std::string full = prefix ? prefix : "";
    full += name;
    return extender->SetTempFilePath(file, full.c_str());
}

} // namespace

QelError TempFileCreate(IPlatformModelExtender* extender, VFile* file, const char* name, const char* prefix) {
    if (QelError e = SetPath(extender, file, name, prefix))
        return e;
    return file->Create();
}

QelError TempFileOpen(IPlatformModelExtender* extender, VFile* file, const char* name, const char* prefix,
                      bool create) {
    if (QelError e = SetPath(extender, file, name, prefix))
        return e;
    if (create)
        if (QelError e = file->Create())
            return e;
    const QelError e = file->Open(kVFileReadWrite);
    // A work file keeps what a full disk refuses until its owner's next flush, so no edit stops half
    // way in its files; the owner hears of the disk at that flush.
    if (e == kQelOk)
        file->keepOnFailure = 1;
    // Since a missing file also gives 0, a caller that did not ask for create has to check IsOpen
    // before it uses the file.
    return e == vfileErrFileNotFound ? 0 : e;
}

QelError TempFileClose(IPlatformModelExtender* extender, VFile* file, bool discard) {
    if (extender == nullptr || file == nullptr)
        return generalErrNULLPointer;
    uint8_t exists = 0;
    if (QelError e = extender->FileExists(file, &exists))
        return e;
    if (!exists)
        return 0;
    if (!discard)
        return file->Close();
    if (extender->KeepsTempFiles()) {
        bool open = false;
        // The owner may have closed the file before the discard, so it is opened again for the
        // cut.
        if (QelError e = file->IsOpen(&open))
            return e;
        if (!open)
            if (QelError e = file->Open(kVFileReadWrite))
                return e;
        // The file is closed even when the cut fails, and the cut's error wins because it came
        // first.
        const QelError cut = file->SetSize(0);
        const QelError closed = file->Close();
        return cut ? cut : closed;
    }
    return file->CloseAndDelete();
}

QelError TempFileTrimAtPosition(VFile* file) {
    if (file == nullptr)
        return 0;
    uint32_t position = 0;
    uint32_t size = 0;
    if (QelError e = file->Tell(&position))
        return e;
    if (QelError e = file->GetSize(&size))
        return e;
    // At position 4 of 10 bytes the last six go; a position at or past the end changes nothing, so
    // the trim never lengthens a file.
    if (position < size)
        return file->SetSize(position);
    return 0;
}

QelError ShowUnavailableNotice(IPlatformModelExtender* extender, uint32_t argument) {
    if (extender == nullptr)
        return 0;
    IModelResourceManager* resources = extender->GetResourceManager(argument);
    if (resources == nullptr)
        return 0;
    uint32_t result = 0;
    (void)resources->ShowMessageBox(0, "Unavailable", "This functionality is currently not available", 0,
                                    &result);
    return 0;
}

QelError SiblingFileCreate(const VFile* target, VFile* sibling) {
    if (!target || !sibling || !target->Path())
        return generalErrNULLPointer;
    std::u16string folder(target->Path());
    const size_t slash = folder.find_last_of(u'\\');
    // The folder keeps its last backslash: \Docs\deck.ppt gives \Docs\. A path without a backslash
    // gives an empty folder, which is refused below.
    folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
    WCHAR path[MAX_PATH + 1] = {};
    // GetTempFileNameW takes a folder of at most MAX_PATH - 14 characters, which leaves room for
    // the name. Given the number 0, it picks an unused name and creates the empty file itself.
    if (folder.empty() || folder.size() > MAX_PATH - 14 ||
        GetTempFileNameW(folder.c_str(), u"$QT", 0, path) == 0)
        return vfileErrCantCreateFile;
    const QelError e = sibling->SetPath(path);
    // The file is already on disk here, so it is removed when sibling cannot take its path;
    // nothing else would own it.
    if (e != kQelOk)
        DeleteFileW(path);
    return e;
}

QelError SiblingFileReplace(VFile* sibling, VFile* target) {
    if (!target || !sibling || !target->Path() || !sibling->Path())
        return generalErrNULLPointer;
    QelError e = sibling->Close();
    if (e == kQelOk && target->isOpen)
        e = target->Close();
    if (e == kQelOk &&
        !MoveFileExW(sibling->Path(), target->Path(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        e = VFileErrorFromPlatform(GetLastError());
    if (e != kQelOk) {
        sibling->bufferDirty = 0;
        (void)sibling->CloseAndDelete();
    } else {
        // The target object still holds the figures of the replaced file, so they are reset for
        // its next open.
        target->size = 0;
        target->position = 0;
    }
    return e;
}
