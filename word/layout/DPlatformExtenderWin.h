// The word program's platform object: binds QelPlatformLib, keeps its class factory, creates the device
// canvas manager, the listener map and the callback list, names work files in the program's "Temp"
// folder, creates file and zlib streams, and classifies error codes for the model.
#pragma once

#include "appshell/binding/QelPlatformLibDLL.h"
#include "word/layout/IPlatformExtender.h"

#include <cstdint>

class IQelClassFactory;

namespace scribon {

class DWinCanvasManager;
class DWinMobResourceManager;

class DPlatformExtenderWin : public IPlatformExtender {
public:
    DPlatformExtenderWin();
    ~DPlatformExtenderWin() override;
    DPlatformExtenderWin(const DPlatformExtenderWin&) = delete;
    DPlatformExtenderWin& operator=(const DPlatformExtenderWin&) = delete;

    // appData, timers and resources are borrowed.
    [[nodiscard]] QelError Initialize(void* appData, ITimerManager* timers, DWinMobResourceManager* resources);
    // A new buffer (delete[]) with the temporary folder, ending in a backslash; the folders are made.
    [[nodiscard]] QelError GetTempFolder(WCHAR** pathOut);

    ListenerMap* GetListenerMap() override { return listenerMap; }
    CallbackList* GetCallbackList() override { return callbackList; }
    IModelResourceManager* GetResourceManager(uint32_t argument) override;
    ITimerManager* GetTimerManager() override { return timerManager; }
    [[nodiscard]] QelError CreateFileStream(IQelFileStream** streamOut) override;
    [[nodiscard]] QelError CreateZlibStream(IQelStream** streamOut) override;
    [[nodiscard]] QelError SetZlibSource(IQelStream* zlibStream, IQelStream* source) override;
    [[nodiscard]] QelError SetRawDeflateSource(IQelStream* zlibStream, IQelStream* source) override;
    [[nodiscard]] QelError SetTempFilePath(VFile* file, const char* name) override;
    [[nodiscard]] QelError FileExists(VFile* file, uint8_t* out) override;
    uint8_t KeepsTempFiles() override { return 0; }
    [[nodiscard]] QelError RenameTempFile(const char* fromName, const char* toName) override;
    uint32_t GetDefaultTextEncoding() override { return 8; }
    uint32_t GetDefaultLineEnd() override { return 3; }
    uint32_t GetSystemEncoding() override;
    [[nodiscard]] QelError GetFreeStorage(VFile* file, uint32_t* bytesOut) override;
    uint8_t IsMemoryError(QelError code) override;
    uint8_t IsStorageFullError(QelError code) override;
    void BeginProgress(uint8_t) override {}
    [[nodiscard]] QelError StepProgress(uint32_t, uint8_t* cancelOut) override;
    void EndProgress() override {}
    DCanvasManager* GetCanvasManager() override;
    void* GetAppData() override { return appData; }

    DWinCanvasManager* canvasManager = nullptr; // owned
    ListenerMap* listenerMap = nullptr;         // owned
    void* appData = nullptr;
    ITimerManager* timerManager = nullptr;
    CallbackList* callbackList = nullptr; // owned
    DWinMobResourceManager* resourceManager = nullptr;
    IQelClassFactory* classFactory = nullptr; // owned: deleted before the library is unloaded
    QelPlatformLibDLL library;

private:
    [[nodiscard]] QelError TempPath(const char* name, WCHAR** pathOut);
};

}  // namespace scribon
