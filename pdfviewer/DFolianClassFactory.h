// Folian's wrapper around QelPlatformLib's class factory: every operation is forwarded, except that
// five class identifiers the viewer never needs are answered here with success and no object.
#pragma once

#include "platformlib/factory/IQelClassFactory.h"

class DFolianClassFactory : public IQelClassFactory {
public:
    // The platform factory is borrowed: its loader releases it.
    explicit DFolianClassFactory(IQelClassFactory* platform) : platformFactory(platform) {}

    // For 'ccvs', 'cmap', 'dcts', 'expl' and 'plwe': 0 and a null object.
    [[nodiscard]] QelError CreateInstance(uint32_t classId, void** objectOut) override;
    [[nodiscard]] QelError CreateCanvasWithFonts(ICanvas** canvasOut, int32_t kind,
                                                 const CanvasRect* bounds) override;
    // The platform's version cut to 16 bits.
    uint32_t GetVersion() override;
    [[nodiscard]] QelError SetMainWindow(HWND window) override;
    void SetResolution(int32_t dotsPerInch) override;

    static bool AnswersItself(uint32_t classId);

    IQelClassFactory* platformFactory;
};
