// Bitmap resources: a resource's device-independent bitmap made into a drawing-layer bitmap. Apart from the
// rest of the resource lookup, which needs no drawing and is linked by tools that only read files.
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"

#include <cstring>
#include <vector>

namespace {

uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    const unsigned char* data;
    size_t size;
    if (!WinceResourceData(instance, name, RT_BITMAP, &data, &size)) return nullptr;
    if (size < 40) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    uint32_t headerSize = U32(data);
    int32_t width = static_cast<int32_t>(U32(data + 4));
    int32_t height = static_cast<int32_t>(U32(data + 8));
    uint16_t bits = U16(data + 14);
    uint32_t compression = U32(data + 16);
    uint32_t colorsUsed = U32(data + 32);
    bool sizesOk = headerSize >= 40 && headerSize <= size && width > 0 && width <= 16384 && height != 0 &&
                   height >= -16384 && height <= 16384;
    bool formatOk = (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
                    (compression == BI_RGB || (compression == BI_BITFIELDS && (bits == 16 || bits == 32)));
    if (!sizesOk || !formatOk) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    uint64_t colors = bits <= 8 ? (colorsUsed ? colorsUsed : (1u << bits)) : 0;
    if (bits <= 8 && colors > (1u << bits)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    uint64_t tableSize = colors * 4 + (compression == BI_BITFIELDS && headerSize == 40 ? 12 : 0);
    uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
    uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (headerSize + tableSize + stride * rows > size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The header and colour table go to the drawing layer as one BITMAPINFO.
    std::vector<unsigned char> info(headerSize + tableSize + 4);
    memcpy(info.data(), data, headerSize + tableSize);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                                      &pixels, nullptr, 0);
    if (!bitmap || !pixels) return nullptr;
    memcpy(pixels, data + headerSize + tableSize, stride * rows);
    return bitmap;
}
