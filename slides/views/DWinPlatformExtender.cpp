// The slideshow's platform object on the device.
#include "slides/views/DWinPlatformExtender.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellErrorWords.h"
#include "foundation/io/VFile.h"
#include "foundation/io/VFileStream.h"
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/streams/IQelZlibStream.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"
#include "wince/CodePages.h"
#include "wince/Files.h"
#include "wince/Kernel.h"

#include <cstring>
#include <new>
#include <string>

namespace vistrel {

DWinPlatformExtender::DWinPlatformExtender() = default;

DWinPlatformExtender::~DWinPlatformExtender() {
    // The factory goes before the library that holds its code; the services belong to the main view.
    delete classFactory;
    classFactory = nullptr;
    library.Unload();
}

uint32_t DWinPlatformExtender::AddRef() { return ++referenceCount; }

uint32_t DWinPlatformExtender::Release() {
    if (referenceCount == 0 || --referenceCount == 0) {
        delete this;
        return 0;
    }
    return referenceCount;
}

QelError DWinPlatformExtender::Initialize(IScrollbarManager* scrollbars, DWinResourceManager* resources,
                                          DWinCanvasManager* canvas, ListenerMap* listeners, ITimerManager* timers,
                                          CallbackList* callbacks) {
    PresPlatformServices services;
    services.scrollbars = scrollbars;
    services.resources = resources;
    services.canvasManager = canvas;
    services.listenerMap = listeners;
    services.timers = timers;
    services.callbackList = callbacks;
    return InitializeFromFolder(nullptr, services);
}

QelError DWinPlatformExtender::InitializeFromFolder(const WCHAR* folder, const PresPlatformServices& services) {
    scrollbarManager = services.scrollbars;
    resourceManager = services.resources;
    canvasManager = services.canvasManager;
    listenerMap = services.listenerMap;
    timerManager = services.timers;
    callbackList = services.callbackList;
    const QelError e = Bind(folder);
    if (canvasManager) canvasManager->SetClassFactory(classFactory);
    return e;
}

QelError DWinPlatformExtender::Bind(const WCHAR* folder) {
    if (classFactory) return kQelOk;
    const bool loaded = library.IsLoaded() || (folder ? library.LoadFromFolder(folder) : library.Load());
    if (!loaded) return generalErrLibraryNotLoaded;
    IQelClassFactory* factory = nullptr;
    const QelError e = library.GetClassFactory(&factory);
    if (!factory) return e ? e : generalErrUnknownProc;
    if (e) {
        delete factory;
        return e;
    }
    classFactory = factory;
    return kQelOk;
}

IModelResourceManager* DWinPlatformExtender::GetResourceManager(uint32_t) { return resourceManager; }

DResourceManager* DWinPlatformExtender::GetResourceManager() { return resourceManager; }

DCanvasManager* DWinPlatformExtender::GetCanvasManager() { return canvasManager; }

QelError DWinPlatformExtender::CreateFileStream(IQelFileStream** streamOut) {
    if (!streamOut) return ssPlatformExtenderErrInvalidParam;
    *streamOut = new (std::nothrow) VFileStream();
    return *streamOut ? kQelOk : ssPlatformExtenderErrMemoryError;
}

QelError DWinPlatformExtender::CreateFactoryStream(uint32_t classId, IQelStream** streamOut) {
    if (!streamOut) return ssPlatformExtenderErrInvalidParam;
    *streamOut = nullptr;
    // Without the library nothing can be made; the factory's own answer otherwise.
    if (!classFactory) return generalErrUnknownProc;
    void* object = nullptr;
    const QelError e = classFactory->CreateInstance(classId, &object);
    *streamOut = static_cast<IQelStream*>(object);
    return e;
}

QelError DWinPlatformExtender::CreateZlibStream(IQelStream** streamOut) {
    return CreateFactoryStream(kQelClassZlibStream, streamOut);
}

QelError DWinPlatformExtender::CreateSubRangeStream(IQelStream** streamOut) {
    return CreateFactoryStream(kQelClassOleStream, streamOut);
}

// Only streams of CreateZlibStream come to the three below: the library's zlib stream, reached through its
// interface since its code lives in the loaded library.
QelError DWinPlatformExtender::SetZlibSource(IQelStream* zlibStream, IQelStream* source) {
    if (!zlibStream || !source) return ssPlatformExtenderErrInvalidParam;
    return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
}

QelError DWinPlatformExtender::SetRawDeflateSource(IQelStream* zlibStream, IQelStream* source) {
    if (!zlibStream || !source) return ssPlatformExtenderErrInvalidParam;
    return static_cast<IQelZlibStream*>(zlibStream)->SetRawDeflateSourceStream(source);
}

QelError DWinPlatformExtender::SetRawDeflateSourceWithSize(IQelStream* zlibStream, IQelStream* source,
                                                           uint32_t inflatedSize) {
    if (!zlibStream || !source) return ssPlatformExtenderErrInvalidParam;
    return static_cast<IQelZlibStream*>(zlibStream)->SetRawDeflateSourceWithSize(source, inflatedSize);
}

QelError DWinPlatformExtender::GetTempFolder(WCHAR** pathOut) {
    if (!pathOut) return ssPlatformExtenderErrInvalidParam;
    *pathOut = nullptr;
    WCHAR* folder = nullptr;
    // Its answer only says whether this call made the folder; an existing one is what we want.
    AppShellCreateAppDataFolder(u"Vistrel\\", &folder);
    if (!folder) return ssPlatformExtenderErrMemoryError;
    std::u16string path(folder);
    delete[] folder;
    if (path.empty() || path.back() != u'\\') path += u'\\';
    path += u"Temp\\";
    CreateDirectoryW(path.c_str(), nullptr);
    auto* out = new (std::nothrow) WCHAR[path.size() + 1];
    if (!out) return ssPlatformExtenderErrMemoryError;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    *pathOut = out;
    return kQelOk;
}

QelError DWinPlatformExtender::SetTempFilePath(VFile* file, const char* name) {
    if (!file || !name) return ssPlatformExtenderErrInvalidParam;
    VString fileName;
    if (QelError e = fileName.SetBytes(name, uint32_t(std::strlen(name)), kVStringCp1252)) return e;
    if (QelError e = fileName.ConvertTo(kVStringUtf16LE)) return e;
    WCHAR* folder = nullptr;
    if (QelError e = GetTempFolder(&folder)) return e;
    std::u16string path(folder);
    delete[] folder;
    if (const WCHAR* units = fileName.GetWideText()) path.append(units, fileName.GetByteLength() / 2);
    return file->SetPath(path.c_str());
}

QelError DWinPlatformExtender::RenameTempFile(const char* fromName, const char* toName) {
    if (!fromName || !toName) return ssPlatformExtenderErrInvalidParam;
    if (std::strcmp(fromName, toName) == 0) return kQelOk;
    VFile from;
    VFile to;
    if (QelError e = SetTempFilePath(&from, fromName)) return e;
    if (QelError e = SetTempFilePath(&to, toName)) return e;
    // The host's atomic replace: the destination is never emptied first, so a failed move leaves both
    // files as they were (the .pptx model moves its change archive and edited part copies this way).
    if (!MoveFileExW(from.Path(), to.Path(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return QelError(GetLastError());
    return kQelOk;
}

QelError DWinPlatformExtender::FileExists(VFile* file, uint8_t* out) {
    bool exists = false;
    if (file && file->Exists(&exists) != kQelOk) exists = false;
    if (out) *out = exists ? 1 : 0;
    return kQelOk;
}

QelError DWinPlatformExtender::GetInvalidValue(uint32_t, int32_t* valueOut) {
    if (!valueOut) return ssPlatformExtenderErrInvalidParam;
    *valueOut = -1;
    return kQelOk;
}

uint8_t DWinPlatformExtender::IsMemoryError(QelError code) {
    if (code == 0) return 0;
    // A system "not enough memory" (14), also wrapped as a failure result (0x8007000E).
    if (code == 14 || (int32_t(code) < 0 && (code & 0xFFFF) == 14)) return 1;
    static const QelError kMemory[] = {generalErrMemoryError,           vfileErrMemoryError,
                                       oleErrMemoryAllocationErr,       vstringErrMemoryError,
                                       graphicsErrMemoryError,          toolbarErrMemoryError,
                                       timerErrMemoryError,             ssPlatformExtenderErrMemoryError,
                                       ssResourcesErrMemoryError,       ssViewErrMemoryError,
                                       ssdmErrMemoryError};
    // These codes only, the ones the slide models and views raise (another module's memory code, the
    // word model's say, is not one of them); the main view's message asks the shared kinds itself.
    for (QelError m : kMemory)
        if (code == m) return 1;
    return 0;
}

uint8_t DWinPlatformExtender::IsStorageFullError(QelError code) {
    // Failing to create a file counts as storage full: on the device that is its usual cause.
    static const QelError kFull[] = {112, vfileErrOutOfStorageSpace, vfileErrCantCreateFile, wpdmErrNoStorageForRestore,
                                     docCtrlErrLowStorage};
    for (QelError f : kFull)
        if (code == f) return 1;
    // So does every other code that says the storage had no room.
    return AppShellIsStorageFullError(code) ? 1 : 0;
}

uint32_t DWinPlatformExtender::GetSystemEncoding() {
    switch (GetACP()) {
    case 932: return kVStringShiftJis;
    case 936: return kVStringGbk;
    case 950: return kVStringBig5;
    default: return kVStringCp1252;
    }
}

QelError DWinPlatformExtender::GetFreeStorage(VFile* file, uint32_t* bytesOut) {
    if (!bytesOut) return ssPlatformExtenderErrInvalidParam;
    // The room where the file goes, else where the work files go: the models warn and refuse by it.
    WCHAR* folder = nullptr;
    if (GetTempFolder(&folder) != kQelOk) folder = nullptr;
    *bytesOut = AppShellFreeStorageForFile(file, folder);
    delete[] folder;
    return kQelOk;
}

QelError DWinPlatformExtender::StepProgress(uint32_t, uint8_t* cancelOut) {
    if (cancelOut) *cancelOut = 0;
    return generalErrNotImplemented;
}

}  // namespace vistrel
