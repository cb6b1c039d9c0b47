// The reference counting and row allocation the raster decoders share.
#include "platformlib/pictures/IGraphicData.h"

#include <new>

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
