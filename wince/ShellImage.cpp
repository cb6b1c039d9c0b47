// SHLoadImageFile: a picture file of the device as a 24-bit DIB section. GIFs
// go through giflib, the other kinds through the imaging service's decoders,
// with the same limits on size; a picture that cannot be read whole gives null.
#include "wince/Shell.h"

#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Handles.h"
#include "wince/ImagingDecode.h"
#include "wince/Kernel.h"

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kMaxPictureFile = 64u << 20; // no picture the service decodes needs more

bool ReadPictureFile(LPCWSTR path, std::vector<uint8_t>* bytes) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    DWORD size = GetFileSize(f, &high);
    // The size is checked before the buffer grows, so a huge file costs no memory. 0xFFFFFFFF is
    // GetFileSize's failure value.
    bool ok = size != 0xFFFFFFFF && high == 0 && size <= kMaxPictureFile;
    if (ok) {
        bytes->resize(size);
        DWORD got = 0;
        // An empty file counts as read and is left for the decoder to judge; a read that stops
        // short fails.
        ok = size == 0 || (ReadFile(f, bytes->data(), size, &got, nullptr) && got == size);
    }
    // Closed before the error is set, so that closing cannot replace it.
    CloseHandle(f);
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

} // namespace

// Reads, decodes, then copies into a new DIB section, which the caller must delete. Nothing is
// allocated for the bitmap until the decoded picture has passed its checks.
HBITMAP SHLoadImageFile(LPCWSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (!ReadPictureFile(path, &bytes)) return nullptr;
    imaging::Decoded picture;
    // The length is tested first, so that memcmp has its four bytes. "GIF8" is the common start of
    // both GIF signatures, GIF87a and GIF89a.
    HRESULT hr = bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF8", 4) == 0)
                     ? imaging::DecodeGif(bytes.data(), bytes.size(), picture)
                     : imaging::DecodePicture(bytes.data(), bytes.size(), picture);
    // The pixel count must match exactly, as the copy below reads width times height entries
    // without a further check.
    if (FAILED(hr) || picture.width == 0 || picture.height == 0 ||
        picture.argb.size() != static_cast<size_t>(picture.width) * picture.height) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(picture.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(picture.height); // rows top first, as decoded
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // DIB rows end on a four-byte boundary: 5 pixels are 15 bytes, and (15 + 3) & ~3 gives 16.
    size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~static_cast<size_t>(3);
    auto* out = static_cast<uint8_t*>(bits);
    for (uint32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = out + stride * y;
        const uint32_t* src = picture.argb.data() + static_cast<size_t>(y) * picture.width;
        for (uint32_t x = 0; x < picture.width; ++x) {
            // A 24-bit DIB stores blue, green, red. The alpha is dropped, so a transparent pixel
            // shows whatever colour it carries.
            row[3 * x] = static_cast<uint8_t>(src[x]);
            row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return bitmap;
}
