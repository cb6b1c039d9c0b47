// The reference counting and row allocation the raster decoders share.
#include "platformlib/pictures/IGraphicData.h"

#include <new>

// Gives raster decoders their common base: zero-filled pixel rows, a reference count whose last
// Release destroys the object, and default column and row-range answers built from the decoder's
// own GetInfo and ReadNextRow.
GraphicPixel* GraphicAllocRow(uint32_t width)
{
    return new (std::nothrow) GraphicPixel[width == 0 ? 1 : width]();
}

void GraphicFreeRow(GraphicPixel* row)
{
    delete[] row;
}

IGraphicData* DGraphicData::AddRef()
{
    ++refCount;
    return this;
}

uint32_t DGraphicData::Release()
{
    // The result is kept in a local because refCount is gone once the object has been destroyed.
    uint32_t left = --refCount;
    if (left == 0) DeletingDestructor(1);
    return left;
}

void DGraphicData::DeletingDestructor(uint32_t flags)
{
    if (flags & 1) {
        delete this;
    } else {
        this->~DGraphicData();
    }
}

QelError DGraphicData::ReadNextColumns(const uint32_t* columns, uint32_t count, GraphicPixel* out,
                                       const GraphicPixel* transparent)
{
    if (count != 0 && (columns == nullptr || out == nullptr)) return generalErrInvalidParameter;
    uint32_t width = 0;
    QelError err = GetInfo(nullptr, &width, nullptr);
    if (err != kQelOk) return err;
    GraphicPixel* row = nullptr;
    // This uses up one row even when count is 0.
    if ((err = ReadNextRow(&row, transparent)) != kQelOk) return err;
    // Columns at or past the width come out opaque black instead of indexing beyond the row.
    for (uint32_t k = 0; k < count; ++k)
        out[k] = columns[k] < width ? row[columns[k]] : GraphicPixel{kPixelOpaque, 0, 0, 0};
    GraphicFreeRow(row);
    return kQelOk;
}

void DGraphicData::GetPresentRows(uint32_t* firstOut, uint32_t* endOut)
{
    uint32_t height = 0;
    if (GetInfo(&height, nullptr, nullptr) != kQelOk) height = 0;
    if (firstOut != nullptr) *firstOut = 0;
    if (endOut != nullptr) *endOut = height;
}
