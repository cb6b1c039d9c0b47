// DWinMobCanvasUtility: the program-side maker of canvases for the toolbar and
// other owners of images: an empty offscreen canvas of a size, or a canvas
// holding one of the program's own bitmap resources.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/RecordAccessors.h"
#include "wince/WinTypes.h"

#include <cstdint>

class ICanvas;
class IQelClassFactory;

class ICanvasUtility {
public:
    // canvasOut receives a new offscreen canvas (one reference for the caller)
    // holding bitmap resource bitmapId of the program, or null on failure.
    [[nodiscard]] virtual QelError CreateCanvasFromBitmap(UINT bitmapId, ICanvas** canvasOut) = 0;
    // canvasOut receives a new white offscreen canvas of the size without a
    // glyph cache (one reference for the caller), or null on failure.
    [[nodiscard]] virtual QelError CreateCanvas(int32_t width, int32_t height, ICanvas** canvasOut) = 0;
    virtual ~ICanvasUtility() = default;
};

class DWinMobCanvasUtility final : public ICanvasUtility {
public:
    DWinMobCanvasUtility() : factory(nullptr) {}

    [[nodiscard]] QelError CreateCanvasFromBitmap(UINT bitmapId, ICanvas** canvasOut) override;
    [[nodiscard]] QelError CreateCanvas(int32_t width, int32_t height, ICanvas** canvasOut) override;

    // Set by the owner after construction (SetSecondWord); borrowed, and it
    // must outlive the utility's use.
    IQelClassFactory* factory;
};

template <> struct SecondWordOf<DWinMobCanvasUtility> {
    static constexpr auto member = &DWinMobCanvasUtility::factory;
};
