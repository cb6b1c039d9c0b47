// The word program's platform object on the device.
#include "word/layout/DPlatformExtenderWin.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellErrorWords.h"
#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "wince/CodePages.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DWinMobResourceManager.h"

#include <cstring>
#include <new>

namespace scribon {

// Gives the word program its device services: the drawing front end, temporary files, zlib
// streams, the system's text encoding, free storage and the sorting of error codes. Initialize has
// to come first, since it loads the platform library and takes from it the class factory that
// CreateZlibStream needs. The object owns the library, the factory, the canvas manager, the
// listener map and the callback list, and only keeps pointers to the app data, timers and
// resources it is given. Temporary file names all pass through GetTempFolder and TempPath, which
// hand out new[] buffers that the receiver frees with delete[].
DPlatformExtenderWin::DPlatformExtenderWin() {}

DPlatformExtenderWin::~DPlatformExtenderWin() {
    // The canvas manager holds references to the library's font manager and canvases and borrows
    // the factory, so it goes while both still exist.
    delete canvasManager;
    canvasManager = nullptr;
    if (listenerMap) {
        ListenerMapClear(listenerMap);
        delete listenerMap;
    }
    if (callbackList) {
        CallbackListClear(callbackList);
        delete callbackList;
    }
    // The factory goes before the library that holds its code.
    delete classFactory;
    classFactory = nullptr;
    library.Unload();
}

// Each object is made only if it isn't there yet, so a call after a failed one carries on where
// that stopped, and what was already made stays for the destructor. The three pointers passed in
// are replaced on every call.
QelError DPlatformExtenderWin::Initialize(void* app, ITimerManager* timers, DWinMobResourceManager* resources) {
    appData = app;
    timerManager = timers;
    resourceManager = resources;
    if (!library.IsLoaded() && !library.Load()) return generalErrLibraryNotLoaded;
    if (!classFactory) {
        IQelClassFactory* factory = nullptr;
        // Fetched into a local, so classFactory is set only once a usable factory has arrived.
        if (QelError e = library.GetClassFactory(&factory)) return e;
        if (!factory) return generalErrUnknownProc;
        classFactory = factory;
    }
    // Only constructed here: the manager's own Initialize, which takes the window and the screen
    // bounds, is not called.
    if (!canvasManager && !(canvasManager = new (std::nothrow) DWinCanvasManager())) return generalErrMemoryError;
    if (!listenerMap && !(listenerMap = new (std::nothrow) ListenerMap())) return generalErrMemoryError;
    if (!callbackList) {
        if (!(callbackList = new (std::nothrow) CallbackList())) return generalErrMemoryError;
        callbackList->state = 1;
    }
    return kQelOk;
}

IModelResourceManager* DPlatformExtenderWin::GetResourceManager(uint32_t) { return resourceManager; }

DCanvasManager* DPlatformExtenderWin::GetCanvasManager() { return canvasManager; }

QelError DPlatformExtenderWin::GetTempFolder(WCHAR** pathOut) {
    if (!pathOut) return wordPlatformErrMissingArgument;
    *pathOut = nullptr;
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Scribon\\", &folder);
    if (!folder) return wordPlatformErrMemoryError;
    std::u16string path(folder);
    delete[] folder;
    // TempPath appends the file name directly, so the result must end in a backslash: "A\Scribon"
    // and "A\Scribon\" both become "A\Scribon\Temp\".
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += u"Temp\\";
    CreateDirectoryW(path.c_str(), nullptr); // an existing folder is what we want
    auto* out = new (std::nothrow) WCHAR[path.size() + 1];
    if (!out) return wordPlatformErrMemoryError;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    *pathOut = out;
    return kQelOk;
}

// Callers check name for null beforehand. On failure pathOut is left untouched, so they start
// their pointer at null.
QelError DPlatformExtenderWin::TempPath(const char* name, WCHAR** pathOut) {
    WCHAR* folder = nullptr;
    if (QelError e = GetTempFolder(&folder)) return e;
    std::u16string path(folder);
    delete[] folder;
    // One byte gives one UTF-16 unit through the Windows-1252 table. The uint8_t cast keeps bytes
    // from 0x80 up from turning negative where char is signed.
    for (const char* p = name; *p; ++p) path += char16_t(VString::MapCp1252ByteToUnicode(uint8_t(*p), kVStringCp1252));
    auto* out = new (std::nothrow) WCHAR[path.size() + 1];
    if (!out) return wordPlatformErrMemoryError;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    *pathOut = out;
    return kQelOk;
}

QelError DPlatformExtenderWin::CreateFileStream(IQelFileStream** streamOut) {
    if (!streamOut) return wordPlatformErrMissingArgument;
    *streamOut = new (std::nothrow) VFileStream();
    return *streamOut ? kQelOk : wordPlatformErrMemoryError;
}

QelError DPlatformExtenderWin::CreateZlibStream(IQelStream** streamOut) {
    if (!streamOut) return wordPlatformErrMissingArgument;
    *streamOut = nullptr;
    if (!classFactory) return generalErrUnknownProc;
    void* object = nullptr;
    const QelError e = classFactory->CreateInstance(kQelClassZlibStream, &object);
    *streamOut = static_cast<IQelStream*>(object);
    return e;
}

QelError DPlatformExtenderWin::SetZlibSource(IQelStream* zlibStream, IQelStream* source) {
    if (!zlibStream || !source)
        return wordPlatformErrMissingArgument;
    // Only streams of CreateZlibStream come here: the factory's zlib stream, reached through its interface
    // since its code lives in the loaded library.
    return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
}

QelError DPlatformExtenderWin::SetRawDeflateSource(IQelStream* zlibStream, IQelStream* source) {
    if (!zlibStream || !source)
        return wordPlatformErrMissingArgument;
    // The cast is unchecked, so here too the stream must come from CreateZlibStream.
    return static_cast<IQelZlibStream*>(zlibStream)->SetRawDeflateSourceStream(source);
}

QelError DPlatformExtenderWin::SetTempFilePath(VFile* file, const char* name) {
    if (!file || !name) return wordPlatformErrMissingArgument;
    WCHAR* path = nullptr;
    if (QelError e = TempPath(name, &path)) return e;
    const QelError e = file->SetPath(path);
    delete[] path;
    return e;
}

// Always succeeds: a null file or a failed query counts as absent, and callers can't tell these
// apart from a file that isn't there.
QelError DPlatformExtenderWin::FileExists(VFile* file, uint8_t* out) {
    bool exists = false;
    if (file && file->Exists(&exists) != kQelOk) exists = false;
    if (out) *out = exists ? 1 : 0;
    return kQelOk;
}

QelError DPlatformExtenderWin::RenameTempFile(const char* fromName, const char* toName) {
    if (!fromName || !toName) return wordPlatformErrMissingArgument;
    // Equal names return at once without touching the disk, so success here doesn't show that the
    // file exists.
    if (std::strcmp(fromName, toName) == 0) return kQelOk;
    WCHAR* from = nullptr;
    WCHAR* to = nullptr;
    QelError e = TempPath(fromName, &from);
    if (e == kQelOk) e = TempPath(toName, &to);
    // The host's atomic replace: the destination is never emptied first, so a failed move leaves both
    // files as they were.
    if (e == kQelOk && !MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        e = GetLastError();
    // The system's error was read before these deletes, as later calls may overwrite it. Both
    // pointers began as null, so a failed TempPath leaves nothing wrong to delete.
    delete[] from;
    delete[] to;
    return e;
}

// Any code page other than the three listed, 1251 for instance, is reported as Windows-1252.
uint32_t DPlatformExtenderWin::GetSystemEncoding() {
    switch (GetACP()) {
    case 932: return kVStringShiftJis;
    case 936: return kVStringGbk;
    case 950: return kVStringBig5;
    default: return kVStringCp1252;
    }
}

QelError DPlatformExtenderWin::GetFreeStorage(VFile* file, uint32_t* bytesOut) {
    if (!bytesOut) return wordPlatformErrMissingArgument;
    // The room where the file goes, else where the work files go: the models warn and refuse by it.
    WCHAR* folder = nullptr;
    // Asking for the folder also creates it. If that fails, the query goes ahead with a null
    // folder and the method still returns kQelOk.
    if (GetTempFolder(&folder) != kQelOk) folder = nullptr;
    *bytesOut = AppShellFreeStorageForFile(file, folder);
    delete[] folder;
    return kQelOk;
}

uint8_t DPlatformExtenderWin::IsMemoryError(QelError code) {
    if (code == 0) return 0;
    if (code == 14) return 1;
    // Matches a failure code that wraps 14 in its low 16 bits: 0x8007000E is negative as int32_t
    // and its low word is 0x000E, or 14.
    if (int32_t(code) < 0 && (code & 0xFFFF) == 14) return 1;
    // Each module has its own out-of-memory code, so a new module's code must be added here or be
    // known to AppShellIsMemoryError.
    static const QelError kMemory[] = {generalErrMemoryError,  vfileErrMemoryError,    oleErrMemoryAllocationErr,
                                       wordErrMemoryError,     vstringErrMemoryError,  wordViewErrMemoryError,
                                       docCtrlErrMemoryError,  graphicsErrMemoryError, toolbarErrMemoryError,
                                       timerErrMemoryError,    wordResourceErrMemoryError,
                                       wordPlatformErrMemoryError};
    for (QelError m : kMemory)
        if (code == m) return 1;
    return AppShellIsMemoryError(code) ? 1 : 0;
}

// Plain system codes arrive here beside the modules' own, since RenameTempFile returns
// GetLastError unchanged.
uint8_t DPlatformExtenderWin::IsStorageFullError(QelError code) {
    // The listed codes, and every other code that says the storage had no room (a save's copy, the
    // clipboard's exchange file).
    return code == 112 || code == vfileErrOutOfStorageSpace || code == vfileErrCantCreateFile ||
                   code == wpdmErrNoStorageForRestore || code == docCtrlErrLowStorage ||
                   AppShellIsStorageFullError(code)
               ? 1
               : 0;
}

QelError DPlatformExtenderWin::StepProgress(uint32_t, uint8_t* cancelOut) {
    // Progress is not shown and never cancels; the flag is cleared so that the caller doesn't read
    // an unset value.
    if (cancelOut) *cancelOut = 0;
    return kQelOk;
}

}  // namespace scribon
