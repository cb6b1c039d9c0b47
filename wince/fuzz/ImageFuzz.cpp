// libFuzzer target of the host's picture decoding: the input is a whole picture file. It goes
// through the decoders directly (PNG, JPEG and BMP by their first bytes, GIF through giflib), through
// the imaging factory (an image from the buffer, its information, a small bitmap scaled from it and
// read back, a thumbnail) and through the shell's picture loader from a device file. A decoded picture
// has a size within the limits and one pixel per place. Seeded with small pictures of each kind
// (make_image_seeds.py) and the corpus's PNG, JPEG and GIF files where the corpus is beside the project.
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Com.h"
#include "wince/Gdi.h"
#include "wince/Imaging.h"
#include "wince/ImagingDecode.h"
#include "wince/Shell.h"

#include <cstdlib>

namespace {

void CheckDecoded(HRESULT hr, const imaging::Decoded& d) {
    if (FAILED(hr))
        return;
    if (d.width == 0 || d.height == 0 || d.width > imaging::kMaxSide || d.height > imaging::kMaxSide ||
        uint64_t(d.width) * d.height > imaging::kMaxPixels || d.argb.size() != size_t(d.width) * d.height)
        abort();
}

void ThroughFactory(const uint8_t* data, size_t size) {
    static const HRESULT initialized = CoInitializeEx(nullptr, 0);
    if (FAILED(initialized))
        abort();
    IImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                reinterpret_cast<void**>(&factory))) ||
        !factory)
        abort();
    IImage* image = nullptr;
    if (SUCCEEDED(factory->CreateImageFromBuffer(data, UINT(size), BufferDisposalFlagNone, &image)) && image) {
        ImageInfo info{};
        if (FAILED(image->GetImageInfo(&info)) || info.Width == 0 || info.Height == 0)
            abort();
        IBitmapImage* bitmap = nullptr;
        if (SUCCEEDED(factory->CreateBitmapFromImage(image, 7, 5, PixelFormat16bppRGB565, InterpolationHintBilinear,
                                                     &bitmap)) &&
            bitmap) {
            BitmapData locked{};
            const RECT whole{0, 0, 7, 5};
            if (SUCCEEDED(bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &locked))) {
                const auto* row = static_cast<const uint8_t*>(locked.Scan0);
                volatile uint32_t sum = 0;
                for (UINT y = 0; row && y < locked.Height; ++y, row += locked.Stride)
                    for (UINT x = 0; x < locked.Width * 4; ++x)
                        sum = sum + row[x];
                (void)bitmap->UnlockBits(&locked);
            }
            bitmap->Release();
        }
        IImage* thumbnail = nullptr;
        if (SUCCEEDED(image->GetThumbnail(3, 2, &thumbnail)) && thumbnail)
            thumbnail->Release();
        image->Release();
    }
    factory->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("image-fuzz-");
    {
        imaging::Decoded picture;
        CheckDecoded(imaging::DecodePicture(data, size, picture), picture);
    }
    {
        imaging::Decoded picture;
        CheckDecoded(imaging::DecodeGif(data, size, picture), picture);
    }
    ThroughFactory(data, size);
    if (WriteDeviceFile(root / "My Documents" / "p.img", data, size)) {
        if (HBITMAP bitmap = SHLoadImageFile(u"\\My Documents\\p.img"))
            DeleteObject(bitmap);
    }
    return 0;
}
