// The slideshow's platform object on the device: binds QelPlatformLib and keeps its class factory, makes
// file, zlib and sub-range streams, names work files in "Vistrel\Temp\" under the application-data folder,
// classifies error codes, and hands out the shared services that the main view creates and keeps.
#pragma once

#include "appshell/binding/QelPlatformLibDLL.h"
#include "slides/model/IPlatformExtender.h"

#include <cstdint>

class IQelClassFactory;

namespace vistrel {

class DWinCanvasManager;
class DWinResourceManager;

// Services the extender is given; none of them owned.
struct PresPlatformServices {
    IScrollbarManager* scrollbars = nullptr;
    DWinResourceManager* resources = nullptr;
    DWinCanvasManager* canvasManager = nullptr;
    ListenerMap* listenerMap = nullptr;
    ITimerManager* timers = nullptr;
    CallbackList* callbackList = nullptr;
};

class DWinPlatformExtender final : public IPlatformExtender {
public:
    // One reference, no services, nothing loaded.
    DWinPlatformExtender();
    DWinPlatformExtender(const DWinPlatformExtender&) = delete;
    DWinPlatformExtender& operator=(const DWinPlatformExtender&) = delete;

    // Stores the services, then loads QelPlatformLib and takes its class factory: generalErrLibraryNotLoaded
    // when the library does not load, generalErrUnknownProc when it hands out no factory. The canvas
    // manager (when given) is told the factory in every case, null after a failure.
    [[nodiscard]] QelError Initialize(IScrollbarManager* scrollbars, DWinResourceManager* resources,
                                      DWinCanvasManager* canvasManager, ListenerMap* listenerMap,
                                      ITimerManager* timers, CallbackList* callbackList);
    // The same, loading the library from folder (a device path ending in a backslash); for tests.
    [[nodiscard]] QelError InitializeFromFolder(const WCHAR* folder, const PresPlatformServices& services);
    // pathOut := a new buffer (delete[]) with the temporary folder, ending in a backslash; both folders are
    // made when missing.
    [[nodiscard]] QelError GetTempFolder(WCHAR** pathOut);

    uint32_t AddRef() override;
    uint32_t Release() override;
    ListenerMap* GetListenerMap() override { return listenerMap; }
    IModelResourceManager* GetResourceManager(uint32_t argument) override;
    DResourceManager* GetResourceManager() override;
    ITimerManager* GetTimerManager() override { return timerManager; }
    CallbackList* GetCallbackList() override { return callbackList; }
    [[nodiscard]] QelError CreateFileStream(IQelFileStream** streamOut) override;
    [[nodiscard]] QelError CreateZlibStream(IQelStream** streamOut) override;
    [[nodiscard]] QelError CreateSubRangeStream(IQelStream** streamOut) override;
    [[nodiscard]] QelError SetZlibSource(IQelStream* zlibStream, IQelStream* source) override;
    [[nodiscard]] QelError SetRawDeflateSource(IQelStream* zlibStream, IQelStream* source) override;
    [[nodiscard]] QelError SetRawDeflateSourceWithSize(IQelStream* zlibStream, IQelStream* source,
                                                       uint32_t inflatedSize) override;
    [[nodiscard]] QelError SetTempFilePath(VFile* file, const char* name) override;
    [[nodiscard]] QelError FileExists(VFile* file, uint8_t* out) override;
    // Work files are emptied and kept, never deleted, so that an interrupted run's work can be restored.
    uint8_t KeepsTempFiles() override { return 1; }
    [[nodiscard]] QelError GetInvalidValue(uint32_t key, int32_t* valueOut) override;
    uint8_t IsMemoryError(QelError code) override;
    uint8_t IsStorageFullError(QelError code) override;
    DCanvasManager* GetCanvasManager() override;
    IScrollbarManager* GetScrollbarManager() override { return scrollbarManager; }

    // The word models' operations that the slide models never call.
    [[nodiscard]] QelError RenameTempFile(const char* fromName, const char* toName) override;
    uint32_t GetDefaultTextEncoding() override { return 8; }
    uint32_t GetDefaultLineEnd() override { return 3; }
    uint32_t GetSystemEncoding() override;
    // The free bytes where the file (else the work files) goes, at most 0xFFFFFFFF.
    [[nodiscard]] QelError GetFreeStorage(VFile* file, uint32_t* bytesOut) override;
    void BeginProgress(uint8_t) override {}
    [[nodiscard]] QelError StepProgress(uint32_t, uint8_t* cancelOut) override;
    void EndProgress() override {}

    uint32_t referenceCount = 1;
    DWinCanvasManager* canvasManager = nullptr;
    ListenerMap* listenerMap = nullptr;
    IScrollbarManager* scrollbarManager = nullptr;
    DWinResourceManager* resourceManager = nullptr;
    ITimerManager* timerManager = nullptr;
    CallbackList* callbackList = nullptr;
    IQelClassFactory* classFactory = nullptr; // owned: destroyed before the library that holds its code
    QelPlatformLibDLL library;

private:
    ~DWinPlatformExtender() override;
    [[nodiscard]] QelError Bind(const WCHAR* folder);
    [[nodiscard]] QelError CreateFactoryStream(uint32_t classId, IQelStream** streamOut);
};

}  // namespace vistrel
