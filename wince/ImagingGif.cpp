// GIF pictures through giflib: the first frame, placed on the logical screen.
// Nothing is trusted: the screen and the frame are checked against the imaging
// service's size limits and against each other before anything is allocated,
// and a truncated or damaged stream is an error, never a partial picture.
#include "wince/ImagingDecode.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

#include "wince/LazyLibrary.h"

namespace imaging {

namespace {

// giflib is loaded when a GIF picture is first decoded.
#define WINCE_GIF_CALLS(X)                                                                                          \
    X(DGifOpen) X(DGifGetRecordType) X(DGifGetExtension) X(DGifGetExtensionNext) X(DGifGetImageDesc)               \
    X(DGifGetLine) X(DGifCloseFile)
WINCE_LAZY_CALLS(GifCalls, Gif, "libgif.so.7", WINCE_GIF_CALLS)

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min<size_t>(static_cast<size_t>(std::max(0, wanted)), src->size - src->at);
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
    return static_cast<int>(n);
}

bool GifSizeOk(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// The first frame's indices into `pixels` (screen-sized); false on any fault.
bool ReadFirstFrame(GifFileType* gif, std::vector<uint8_t>& pixels, int* transparent, const ColorMapObject** map) {
    for (;;) {
        GifRecordType type;
        if (Gif()->DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (Gif()->DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            while (block) {
                // The graphic control block: flags, delay (2 bytes), transparent index.
                if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) *transparent = (block[1] & 1) ? block[4] : -1;
                if (Gif()->DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false; // the stream ended before a frame
        if (Gif()->DGifGetImageDesc(gif) == GIF_ERROR) return false;
        const GifImageDesc& d = gif->Image;
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 ||
            static_cast<int64_t>(d.Left) + d.Width > gif->SWidth || static_cast<int64_t>(d.Top) + d.Height > gif->SHeight)
            return false;
        *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!*map || (*map)->ColorCount <= 0 || !(*map)->Colors) return false;
        auto row = [&](int y) { return pixels.data() + static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left; };
        if (d.Interlace) {
            // Four passes: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
                    if (Gif()->DGifGetLine(gif, row(y), d.Width) == GIF_ERROR) return false;
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (Gif()->DGifGetLine(gif, row(y), d.Width) == GIF_ERROR) return false;
        }
        return true;
    }
}

} // namespace

HRESULT DecodeGif(const uint8_t* data, size_t size, Decoded& out) {
    if (!data || size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0)) return E_FAIL;
    if (!Gif()) return E_FAIL;
    GifSource src{data, size, 0};
    int error = 0;
    GifFileType* gif = Gif()->DGifOpen(&src, ReadGifBytes, &error);
    if (!gif) return E_FAIL;
    HRESULT hr = E_FAIL;
    if (GifSizeOk(static_cast<uint64_t>(std::max(0, gif->SWidth)), static_cast<uint64_t>(std::max(0, gif->SHeight)))) {
        size_t count = static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight);
        int background = gif->SBackGroundColor;
        std::vector<uint8_t> pixels(count, static_cast<uint8_t>(background));
        int transparent = -1;
        const ColorMapObject* map = nullptr;
        if (ReadFirstFrame(gif, pixels, &transparent, &map)) {
            out.width = static_cast<uint32_t>(gif->SWidth);
            out.height = static_cast<uint32_t>(gif->SHeight);
            out.argb.resize(count);
            for (size_t i = 0; i < count; ++i) {
                uint8_t index = pixels[i];
                uint32_t rgb = 0; // an index past the colour table reads as black
                if (index < map->ColorCount) {
                    const GifColorType& c = map->Colors[index];
                    rgb = (static_cast<uint32_t>(c.Red) << 16) | (static_cast<uint32_t>(c.Green) << 8) | c.Blue;
                }
                out.argb[i] = (index == transparent ? 0u : 0xFF000000u) | rgb;
            }
            out.format = PixelFormat8bppIndexed;
            out.raw = ImageFormatGIF;
            hr = S_OK;
        }
    }
    Gif()->DGifCloseFile(gif, &error);
    return hr;
}

} // namespace imaging
