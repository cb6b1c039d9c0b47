// The class factory and the library-wide state it shares between factories:
// the one font manager of the process and the count of live factories.
#include "platformlib/factory/DPlatformLibFactory.h"

#include "foundation/io/VFileStream.h"
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/streams/DOleStorage.h"
#include "platformlib/streams/DOleStreamStream.h"
#include "platformlib/streams/VZlibStream.h"

#include <new>

namespace {

// One per process (one per loaded copy of the library); plain values, as
// everything runs on the program's one thread.
IQelFontManager* gSharedFontManager = nullptr;
int32_t gLiveFactories = 0;

} // namespace

QelError PlatformLibCreateFactory(IQelClassFactory** factoryOut) {
    if (!factoryOut) return generalErrInvalidParameter;
    DPlatformLibFactory* factory = new (std::nothrow) DPlatformLibFactory();
    *factoryOut = factory;
    return factory ? kQelOk : generalErrMemoryError;
}

DPlatformLibFactory::DPlatformLibFactory() : mainWindow(nullptr), resolution(kQelMeasureResolution) {
    ++gLiveFactories;
}

DPlatformLibFactory::~DPlatformLibFactory() {
    if (gLiveFactories > 0) --gLiveFactories;
    if (gLiveFactories == 0 && gSharedFontManager) {
        // Programs that still hold references keep the instance alive; the next
        // request of a new factory makes a fresh one.
        IQelFontManager* manager = gSharedFontManager;
        gSharedFontManager = nullptr;
        manager->Release();
    }
}

int32_t DPlatformLibFactory::LiveFactoryCount() { return gLiveFactories; }

IQelFontManager* DPlatformLibFactory::SharedFontManager() { return gSharedFontManager; }

uint32_t DPlatformLibFactory::GetVersion() { return kQelClassFactoryVersion; }

QelError DPlatformLibFactory::SetMainWindow(HWND window) {
    if (!window) return generalErrInvalidParameter;
    mainWindow = window;
    return kQelOk;
}

void DPlatformLibFactory::SetResolution(int32_t dotsPerInch) { resolution = dotsPerInch; }

QelError DPlatformLibFactory::GetSharedFontManager(void** objectOut) {
    if (!gSharedFontManager) {
        DFontManagerWin32* manager = new (std::nothrow) DFontManagerWin32();
        if (!manager) return generalErrMemoryError;
        QelError error = manager->Init(mainWindow, uint32_t(resolution));
        if (error != kQelOk) {
            // A manager whose initialisation failed knows no fonts; keeping it
            // would hand it out for the rest of the run. Drop it so that the
            // next request tries again.
            manager->Release();
            return error;
        }
        gSharedFontManager = manager;
    }
    gSharedFontManager->AddRef();
    *objectOut = gSharedFontManager;
    return kQelOk;
}

QelError DPlatformLibFactory::CreateInstance(uint32_t classId, void** objectOut) {
    if (!objectOut) return generalErrInvalidParameter;
    *objectOut = nullptr;
    switch (classId) {
    case kQelClassCanvas: {
        if (!mainWindow) return generalErrNULLPointer;
        DCanvasWin32* canvas = new (std::nothrow) DCanvasWin32();
        if (!canvas) return generalErrMemoryError;
        *objectOut = static_cast<ICanvas*>(canvas);
        return kQelOk;
    }
    case kQelClassFontManager:
        if (!mainWindow) return generalErrNULLPointer;
        return GetSharedFontManager(objectOut);
    case kQelClassFileStream: {
        VFileStream* stream = new (std::nothrow) VFileStream();
        if (!stream) return generalErrMemoryError;
        *objectOut = static_cast<IQelStream*>(stream);
        return kQelOk;
    }
    case kQelClassZlibStream: {
        VZlibStream* stream = new (std::nothrow) VZlibStream();
        if (!stream) return generalErrMemoryError;
        *objectOut = static_cast<IQelStream*>(stream);
        return kQelOk;
    }
    case kQelClassOleStream: {
        DOleStreamStream* stream = new (std::nothrow) DOleStreamStream();
        if (!stream) return generalErrMemoryError;
        *objectOut = static_cast<IQelStream*>(stream);
        return kQelOk;
    }
    case kQelClassCreateFunction:
        *objectOut = reinterpret_cast<void*>(&PlatformCreateCompoundFile);
        return kQelOk;
    case kQelClassStorageFunction:
        *objectOut = reinterpret_cast<void*>(&PlatformOpenCompoundFile);
        return kQelOk;
    default:
        return generalErrUnknownProc;
    }
}

QelError DPlatformLibFactory::CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) {
    if (!canvasOut) return generalErrInvalidParameter;
    *canvasOut = nullptr;
    void* manager = nullptr;
    QelError error = CreateInstance(kQelClassFontManager, &manager);
    if (error != kQelOk) return error;
    IQelFontManager* fonts = static_cast<IQelFontManager*>(manager);
    void* canvas = nullptr;
    error = CreateInstance(kQelClassCanvas, &canvas);
    if (error != kQelOk) {
        fonts->Release();
        return error;
    }
    *canvasOut = static_cast<ICanvas*>(canvas);
    // The canvas takes its own reference to the font manager in Init.
    error = (*canvasOut)->Init(kind, bounds, fonts, mainWindow);
    fonts->Release();
    return error;
}
