// Inside the imaging service: the decoders. Each turns a whole file in memory
// into straight-alpha ARGB pixels (0xAARRGGBB, rows top first) or answers
// E_FAIL for a file it cannot decode; nothing read from the file is trusted.
#pragma once

#include "wince/Imaging.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Largest picture decoded: a side of 16384 pixels and 64 million pixels in all.
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64ull << 20;

struct Decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    PixelFormatID format = PixelFormat32bppARGB; // the file's own pixel format
    GUID raw{};
};

HRESULT DecodePng(const uint8_t* data, size_t size, Decoded& out);
HRESULT DecodeJpeg(const uint8_t* data, size_t size, Decoded& out);
HRESULT DecodeBmp(const uint8_t* data, size_t size, Decoded& out);
// GIF through giflib: the first frame on the logical screen, transparent pixels
// with alpha 0 and their palette colour.
HRESULT DecodeGif(const uint8_t* data, size_t size, Decoded& out);
// Picks the decoder from the first bytes: E_NOTIMPL for a kind we do not know.
HRESULT DecodePicture(const uint8_t* data, size_t size, Decoded& out);

} // namespace imaging
