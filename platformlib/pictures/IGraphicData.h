// The row-by-row interface of the raster picture decoders: the drawing reads a
// picture one row of 32-bit pixels at a time and never holds it whole.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

// One pixel of a decoded row. Same byte layout as the canvas's colour, whose
// first byte the canvas ignores.
struct GraphicPixel {
    uint8_t transparency; // 0 opaque, 255 fully transparent
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};
static_assert(sizeof(GraphicPixel) == 4);

constexpr uint8_t kPixelOpaque = 0;
constexpr uint8_t kPixelTransparent = 255;

// Rows handed out by ReadNextRow are the caller's: free them with this.
GraphicPixel* GraphicAllocRow(uint32_t width);
void GraphicFreeRow(GraphicPixel* row);

class IGraphicData {
public:
    // Adds one reference and returns the object.
    virtual IGraphicData* AddRef() = 0;
    // Takes one off; at zero the object destroys itself. Answers the new count.
    virtual uint32_t Release() = 0;
    // The next row, newly allocated, exactly the picture's width in pixels.
    // Pixels whose red, green and blue equal the transparent colour (when one is given) come
    // back with transparency 255.
    [[nodiscard]] virtual QelError ReadNextRow(GraphicPixel** rowOut, const GraphicPixel* transparent) = 0;
    [[nodiscard]] virtual QelError SkipRows(uint32_t count) = 0;
    // Height and width in pixels and a decoder-specific third value; each address may be null.
    [[nodiscard]] virtual QelError GetInfo(uint32_t* heightOut, uint32_t* widthOut, uint32_t* thirdOut) = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;

    // The slots below are the drawing's own, so that its work follows the target and not the
    // picture's declared size.
    // The next row, like ReadNextRow, but only the pixels of the given columns (delivered order,
    // each below the width) into out: a decoder converts no other pixel of the row.
    [[nodiscard]] virtual QelError ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                                   const GraphicPixel* transparent) = 0;
    // The delivered rows [first, end) that the picture's data reaches; the others read as zero and
    // are not drawn.
    virtual void GetPresentRows(uint32_t* firstOut, uint32_t* endOut) = 0;

protected:
    ~IGraphicData() = default;
};

// The reference counting the decoders share, and the plain forms of the drawing's slots: a whole
// row read and the columns picked from it, every row present.
class DGraphicData : public IGraphicData {
public:
    IGraphicData* AddRef() override;
    uint32_t Release() override;
    void DeletingDestructor(uint32_t flags) override;
    [[nodiscard]] QelError ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                           const GraphicPixel* transparent) override;
    void GetPresentRows(uint32_t* firstOut, uint32_t* endOut) override;

protected:
    DGraphicData() = default;
    virtual ~DGraphicData() = default;

private:
    uint32_t refCount = 1;
};

// Marks pixels that equal the transparent colour exactly (the decoders' part of colour keying).
inline void GraphicMarkExact(GraphicPixel& pixel, const GraphicPixel* transparent)
{
    if (transparent != nullptr && pixel.red == transparent->red && pixel.green == transparent->green &&
        pixel.blue == transparent->blue)
        pixel.transparency = kPixelTransparent;
}
