// DPlatformLibFactory: the class factory of QelPlatformLib. It hands out
// canvases, the process's one font manager and streams by class identifier,
// and carries the main window and the resolution they need.
#pragma once

#include "platformlib/factory/IQelClassFactory.h"

class IQelFontManager;

class DPlatformLibFactory final : public IQelClassFactory {
public:
    // No window, resolution to be measured; one more live factory.
    DPlatformLibFactory();
    // One live factory fewer; the last one gives back the factories' reference
    // to the shared font manager.
    ~DPlatformLibFactory() override;
    DPlatformLibFactory(const DPlatformLibFactory&) = delete;
    DPlatformLibFactory& operator=(const DPlatformLibFactory&) = delete;

    [[nodiscard]] QelError CreateInstance(uint32_t classId, void** objectOut) override;
    [[nodiscard]] QelError CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) override;
    uint32_t GetVersion() override;
    [[nodiscard]] QelError SetMainWindow(HWND window) override;
    void SetResolution(int32_t dotsPerInch) override;

    // The library-wide state, for the tests: factories alive and the shared
    // font manager (borrowed; null while none exists).
    static int32_t LiveFactoryCount();
    static IQelFontManager* SharedFontManager();

private:
    [[nodiscard]] QelError GetSharedFontManager(void** objectOut);

    HWND mainWindow;
    int32_t resolution;
};

// What the library's export does: a new factory in factoryOut (null when
// memory is short).
[[nodiscard]] QelError PlatformLibCreateFactory(IQelClassFactory** factoryOut);
