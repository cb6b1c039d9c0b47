// The imaging service's objects: COM initialisation and creation, the
// imaging factory, and one image class that is both IImage and IBitmapImage
// (pixels kept as straight-alpha ARGB, converted on LockBits). Pictures are
// read from the caller's stream front to back, never by seeking from its end.
#include "wince/Imaging.h"

#include "wince/GdiInternal.h"
#include "wince/ImagingDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Hands out an imaging factory through COM, turns picture bytes into images, and scales, draws or
// lends out their pixels. A thread must have called CoInitializeEx before CoCreateInstance gives
// it a factory. The factory gathers the bytes, imaging::DecodePicture fills a Decoded, and an
// Image takes that over; scaled copies become new Images. An Image holds ARGB whatever format it
// reports, so Encode and DecodePixel convert only between LockBits and UnlockBits. Draw goes
// another way: it scales the stored pixels and blends them into the GDI target.
thread_local int comInits = 0;

// Answered only by this service's own images, so their pixels can be read directly.
constexpr IID kIID_OwnImage = {0x7e55a4f1, 0x1c2b, 0x4d3e, {0x9a, 0x01, 0x54, 0x65, 0x73, 0x73, 0x61, 0x72}};

using imaging::Decoded;

// Callers check sizes here before they allocate pixels. The product is taken in 64 bits, so a
// large width and height cannot wrap round to a small count and pass.
bool SizeAllowed(UINT w, UINT h) {
    return w > 0 && h > 0 && w <= imaging::kMaxSide && h <= imaging::kMaxSide &&
           (uint64_t)w * h <= imaging::kMaxPixels;
}

uint32_t A(uint32_t p) { return p >> 24; }
uint32_t R(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t G(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t B(uint32_t p) { return p & 0xFF; }

// Scales straight-alpha ARGB pixels. Nearest pixel when asked, else bilinear
// on premultiplied values, so transparent pixels do not bleed their colour.
std::vector<uint32_t> Scale(const std::vector<uint32_t>& src, UINT sw, UINT sh, UINT dw, UINT dh, bool nearest) {
    std::vector<uint32_t> out((size_t)dw * dh);
    if (sw == dw && sh == dh) return src;
    for (UINT y = 0; y < dh; ++y) {
        // Maps the centre of a destination pixel into source coordinates. Going from 2 rows to 4,
        // row 0 lands at -0.25 and row 1 at 0.25, which mixes 75% of source row 0 with 25% of row
        // 1.
        double fy = ((y + 0.5) * sh) / dh - 0.5;
        for (UINT x = 0; x < dw; ++x) {
            double fx = ((x + 0.5) * sw) / dw - 0.5;
            if (nearest) {
                // The same centre mapping in whole numbers, so no rounding error can shift a
                // pixel. From 4 columns to 2, column 0 takes source column 1 and column 1 takes
                // source column 3.
                UINT sx = std::min<UINT>(sw - 1, (UINT)((x * 2 + 1) * (uint64_t)sw / (2ull * dw)));
                UINT sy = std::min<UINT>(sh - 1, (UINT)((y * 2 + 1) * (uint64_t)sh / (2ull * dh)));
                out[(size_t)y * dw + x] = src[(size_t)sy * sw + sx];
                continue;
            }
            int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
            double ax = fx - x0, ay = fy - y0;
            double acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // The low bit of k picks the left or right neighbour and the high bit the upper or
                // lower one. Clamping repeats the border pixels: at fx = -0.25 both columns become
                // column 0, so the edge keeps its colour.
                int xx = std::clamp(x0 + (k & 1), 0, (int)sw - 1), yy = std::clamp(y0 + (k >> 1), 0, (int)sh - 1);
                double wgt = ((k & 1) ? ax : 1 - ax) * ((k >> 1) ? ay : 1 - ay);
                uint32_t p = src[(size_t)yy * sw + xx];
                double a = A(p);
                acc[0] += wgt * a;
                acc[1] += wgt * R(p) * a;
                acc[2] += wgt * G(p) * a;
                acc[3] += wgt * B(p) * a;
            }
            uint32_t a = (uint32_t)std::lround(acc[0]);
            // Dividing by the summed alpha undoes the premultiplication. Half opaque red and half
            // fully transparent gives acc[0] = 127.5 and acc[1] = 32512.5, so red stays 255 while
            // alpha becomes 128. With no alpha at all the colour is 0, which also avoids a
            // division by zero.
            auto ch = [&](double v) { return acc[0] > 0 ? std::min<uint32_t>(255, (uint32_t)std::lround(v / acc[0])) : 0u; };
            out[(size_t)y * dw + x] = (a << 24) | (ch(acc[1]) << 16) | (ch(acc[2]) << 8) | ch(acc[3]);
        }
    }
    return out;
}

// Reference counted: it starts with the one reference its creator passes to the caller, and
// Release deletes it at zero. Both interfaces share the count, the pixels and the single lock, so
// pixels written through LockBits show up in a later Draw.
class Image final : public IImage, public IBitmapImage {
public:
    explicit Image(Decoded&& d) : d_(std::move(d)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown is answered through the IImage base whichever interface was asked, because COM
        // identity needs the same pointer each time. The private IID below gives a plain Image
        // pointer, which the receiver must store as Image* and not as an interface.
        if (iid == IID_IUnknown || iid == IID_IImage) {
            *out = static_cast<IImage*>(this);
        } else if (iid == IID_IBitmapImage) {
            *out = static_cast<IBitmapImage*>(this);
        } else if (iid == kIID_OwnImage) {
            *out = this;
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs_;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    // IImage
    HRESULT GetPhysicalDimension(SIZE* size) override {
        if (!size) return E_INVALIDARG;
        // Assumes 96 pixels to the inch, and 2540 hundredths of a millimetre make an inch: 640
        // pixels give 16933. The fraction is cut off.
        size->cx = (LONG)((uint64_t)d_.width * 2540 / 96);
        size->cy = (LONG)((uint64_t)d_.height * 2540 / 96);
        return S_OK;
    }
    HRESULT GetImageInfo(ImageInfo* info) override {
        if (!info) return E_INVALIDARG;
        std::memset(info, 0, sizeof *info);
        info->RawDataFormat = d_.raw;
        info->PixelFormat = d_.format;
        info->Width = d_.width;
        info->Height = d_.height;
        info->TileWidth = d_.width;
        info->TileHeight = 1;
        info->Xdpi = info->Ydpi = 96.0;
        return S_OK;
    }
    HRESULT SetImageFlags(UINT) override { return S_OK; }
    HRESULT Draw(HDC dc, const RECT* dst, const RECT* src) override;
    HRESULT PushIntoSink(void*) override { return E_NOTIMPL; }
    // The thumbnail is an independent image with one reference for the caller. It takes exactly
    // the size asked for, so the proportions are the caller's concern.
    HRESULT GetThumbnail(UINT w, UINT h, IImage** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!SizeAllowed(w, h)) return E_INVALIDARG;
        Decoded t;
        t.width = w;
        t.height = h;
        t.format = d_.format;
        t.raw = ImageFormatMemoryBMP;
        t.argb = Scale(d_.argb, d_.width, d_.height, w, h, false);
        *out = new Image(std::move(t));
        return S_OK;
    }

    // IBitmapImage
    HRESULT GetSize(SIZE* size) override {
        if (!size) return E_INVALIDARG;
        size->cx = (LONG)d_.width;
        size->cy = (LONG)d_.height;
        return S_OK;
    }
    HRESULT GetPixelFormatID(PixelFormatID* f) override {
        if (!f) return E_INVALIDARG;
        *f = d_.format;
        return S_OK;
    }
    HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) override;
    HRESULT UnlockBits(const BitmapData* data) override;
    HRESULT GetPalette(void**) override { return E_NOTIMPL; }
    HRESULT SetPalette(const void*) override { return E_NOTIMPL; }

    const Decoded& Pixels() const { return d_; }

private:
    // Private, so that an Image cannot live on the stack or be deleted past its reference count;
    // Release is the way out.
    ~Image() = default;
    ULONG refs_ = 1;
    Decoded d_;
    // What UnlockBits needs to put the pixels back: the area, the flags and the format given to
    // LockBits, with the buffer that the caller's Scan0 points into.
    struct Lock {
        RECT rect;
        UINT flags;
        PixelFormatID format;
        std::vector<uint8_t> buffer;
    };
    bool locked_ = false;
    Lock lock_;
};

// Zero means that LockBits cannot convert the format. The indexed formats fall here, as they have
// no whole-pixel encoding in Encode or DecodePixel.
int BytesPerPixel(PixelFormatID f) {
    switch (f) {
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
    case PixelFormat32bppRGB: return 4;
    case PixelFormat24bppRGB: return 3;
    case PixelFormat16bppRGB565:
    case PixelFormat16bppRGB555: return 2;
    default: return 0;
    }
}

// Writes one straight-alpha pixel in the byte order blue, green, red, alpha. The 16-bit formats
// drop the low bits: red 255, green 128, blue 0 becomes 0xFC00 in RGB565. A format with no case
// writes nothing.
void Encode(uint32_t p, PixelFormatID f, uint8_t* out) {
    uint32_t a = A(p), r = R(p), g = G(p), b = B(p);
    switch (f) {
    case PixelFormat32bppPARGB:
        // Premultiplies with rounding, then shares the byte order of plain ARGB: red 200 at alpha
        // 128 is stored as 100.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
        [[fallthrough]];
    case PixelFormat32bppARGB:
        out[0] = (uint8_t)b;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)r;
        out[3] = (uint8_t)a;
        break;
    case PixelFormat32bppRGB:
        out[0] = (uint8_t)b;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)r;
        out[3] = 0xFF;
        break;
    case PixelFormat24bppRGB:
        out[0] = (uint8_t)b;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)r;
        break;
    case PixelFormat16bppRGB565: {
        uint16_t v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(out, &v, 2);
        break;
    }
    case PixelFormat16bppRGB555: {
        uint16_t v = (uint16_t)(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(out, &v, 2);
        break;
    }
    default: break;
    }
}

uint32_t DecodePixel(const uint8_t* in, PixelFormatID f) {
    switch (f) {
    case PixelFormat32bppARGB: return (uint32_t)in[0] | ((uint32_t)in[1] << 8) | ((uint32_t)in[2] << 16) | ((uint32_t)in[3] << 24);
    case PixelFormat32bppPARGB: {
        uint32_t a = in[3];
        // Reverses the premultiplication, though not always exactly: 100 at alpha 128 comes back
        // as 199, not the 200 it may have started from. The cap at 255 handles a caller that wrote
        // a colour larger than its alpha.
        auto un = [a](uint32_t c) { return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0u; };
        return (a << 24) | (un(in[2]) << 16) | (un(in[1]) << 8) | un(in[0]);
    }
    case PixelFormat32bppRGB:
    // Only the three colour bytes are read, so both formats fit here. The fourth byte of 32-bit
    // RGB is ignored and the pixel becomes opaque.
    case PixelFormat24bppRGB: return 0xFF000000u | ((uint32_t)in[2] << 16) | ((uint32_t)in[1] << 8) | in[0];
    case PixelFormat16bppRGB565: {
        uint32_t v = (uint32_t)in[0] | ((uint32_t)in[1] << 8);
        // Stretches 5 and 6 bits over the full 0 to 255: a 5-bit 16 becomes 131 and 31 becomes
        // 255. Encode's shifts turn each result back into the same bits, so repeated locks in this
        // format do not drift.
        return 0xFF000000u | ((((v >> 11) & 31) * 255 / 31) << 16) | ((((v >> 5) & 63) * 255 / 63) << 8) | ((v & 31) * 255 / 31);
    }
    case PixelFormat16bppRGB555: {
        uint32_t v = (uint32_t)in[0] | ((uint32_t)in[1] << 8);
        return 0xFF000000u | ((((v >> 10) & 31) * 255 / 31) << 16) | ((((v >> 5) & 31) * 255 / 31) << 8) | ((v & 31) * 255 / 31);
    }
    default: return 0;
    }
}

// Lends the caller a converted copy, never the stored pixels themselves. All checks come before
// lock_ is touched, so a refused call leaves the image unlocked and unchanged.
HRESULT Image::LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) {
    if (!data) return E_INVALIDARG;
    if (locked_) return E_FAIL; // one lock at a time
    int bpp = BytesPerPixel(format);
    if (!bpp) return E_NOTIMPL;
    RECT r = rect ? *rect : RECT{0, 0, (LONG)d_.width, (LONG)d_.height};
    if (r.left < 0 || r.top < 0 || r.right > (LONG)d_.width || r.bottom > (LONG)d_.height || r.left >= r.right ||
        r.top >= r.bottom)
        return E_INVALIDARG;
    UINT w = (UINT)(r.right - r.left), h = (UINT)(r.bottom - r.top);
    // Rows are padded to a multiple of four bytes: 5 pixels at 2 bytes take 10 bytes and get a
    // stride of 12.
    int stride = (int)(((size_t)w * bpp + 3) & ~(size_t)3);
    lock_.rect = r;
    lock_.flags = flags;
    lock_.format = format;
    lock_.buffer.assign((size_t)stride * h, 0);
    // Without the read flag the buffer stays zeroed, so a caller that locks only for writing must
    // fill the whole rectangle: UnlockBits stores every pixel of it.
    if (flags & ImageLockModeRead)
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                Encode(d_.argb[(size_t)(r.top + y) * d_.width + r.left + x], format,
                       lock_.buffer.data() + (size_t)y * stride + (size_t)x * bpp);
    data->Width = w;
    data->Height = h;
    data->Stride = stride;
    data->PixelFormat = format;
    data->Scan0 = lock_.buffer.data();
    data->Reserved = 0;
    locked_ = true;
    return S_OK;
}

HRESULT Image::UnlockBits(const BitmapData* data) {
    // The Scan0 pointer identifies the lock, so the caller must hand back the value it was given.
    // A refused call keeps the lock in place and can be repeated.
    if (!data || !locked_ || data->Scan0 != lock_.buffer.data()) return E_INVALIDARG;
    // Changes made under a lock without the write flag are dropped. Writing back through a format
    // without alpha makes the whole locked area opaque.
    if (lock_.flags & ImageLockModeWrite) {
        int bpp = BytesPerPixel(lock_.format);
        const RECT& r = lock_.rect;
        UINT w = (UINT)(r.right - r.left), h = (UINT)(r.bottom - r.top);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                d_.argb[(size_t)(r.top + y) * d_.width + r.left + x] =
                    DecodePixel(lock_.buffer.data() + (size_t)y * data->Stride + (size_t)x * bpp, lock_.format);
    }
    locked_ = false;
    // Scan0 points into this buffer, so the caller must not use it after a successful unlock.
    lock_.buffer.clear();
    lock_.buffer.shrink_to_fit();
    return S_OK;
}

HRESULT Image::Draw(HDC h, const RECT* dst, const RECT* src) {
    if (!h || !dst) return E_INVALIDARG;
    gdi::DC* dc = gdi::ToDC(h);
    gdi::Target t;
    if (!dc || !gdi::GetTarget(dc, t)) return E_INVALIDARG;
    RECT s = src ? *src : RECT{0, 0, (LONG)d_.width, (LONG)d_.height};
    if (s.left < 0 || s.top < 0 || s.right > (LONG)d_.width || s.bottom > (LONG)d_.height || s.left >= s.right ||
        s.top >= s.bottom)
        return E_INVALIDARG;
    LONG dw = dst->right - dst->left, dh = dst->bottom - dst->top;
    if (dw <= 0 || dh <= 0) return E_INVALIDARG;
    if (!SizeAllowed((UINT)dw, (UINT)dh)) return E_OUTOFMEMORY;
    UINT sw = (UINT)(s.right - s.left), sh = (UINT)(s.bottom - s.top);
    // Cutting out the source part first makes Scale clamp at its edges, so neighbouring pixels of
    // the image do not bleed into the drawn border.
    std::vector<uint32_t> part((size_t)sw * sh);
    for (UINT y = 0; y < sh; ++y)
        std::memcpy(part.data() + (size_t)y * sw, d_.argb.data() + (size_t)(s.top + y) * d_.width + s.left, sw * 4);
    std::vector<uint32_t> scaled = Scale(part, sw, sh, (UINT)dw, (UINT)dh, false);
    // Moves the destination from logical to surface coordinates, the system that the clip and the
    // pixel functions use.
    RECT dev{dst->left + t.origin.x, dst->top + t.origin.y, dst->right + t.origin.x, dst->bottom + t.origin.y};
    RECT c;
    // Nothing visible counts as success. Scaling used the full destination size, so clipping only
    // chooses which scaled pixels are copied and does not shift them.
    if (!IntersectRect(&c, &dev, &t.clip)) return S_OK;
    for (LONG y = c.top; y < c.bottom; ++y)
        for (LONG x = c.left; x < c.right; ++x) {
            uint32_t p = scaled[(size_t)(y - dev.top) * dw + (x - dev.left)];
            uint32_t a = A(p);
            if (a == 0) continue;
            COLORREF col = RGB(R(p), G(p), B(p));
            if (a < 255) {
                // Reads the surface only for partly transparent pixels, since opaque ones replace
                // what is there. White over black at alpha 128 gives (255 * 128 + 127) / 255 =
                // 128.
                COLORREF d = gdi::PixelToColor(t.format, gdi::ReadPixelValue(t, x, y));
                auto mix = [a](uint32_t under, uint32_t over) { return (BYTE)((over * a + under * (255 - a) + 127) / 255); };
                col = RGB(mix(GetRValue(d), R(p)), mix(GetGValue(d), G(p)), mix(GetBValue(d), B(p)));
            }
            gdi::WritePixelValue(t, x, y, gdi::ColorToPixel(t.format, col));
        }
    return S_OK;
}

// Reads a stream to its end from where it stands.
HRESULT ReadAll(IStream* stream, std::vector<uint8_t>& out) {
    const size_t kChunk = 64 * 1024;
    const size_t kMax = (size_t)256 << 20;
    out.clear();
    for (;;) {
        size_t at = out.size();
        if (at >= kMax) return E_OUTOFMEMORY;
        out.resize(at + kChunk);
        ULONG got = 0;
        HRESULT hr = stream->Read(out.data() + at, (ULONG)kChunk, &got);
        if (got > kChunk) got = 0; // a stream that claims more than it was asked for
        out.resize(at + got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
    }
    return S_OK;
}

class Factory final : public IImagingFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IImagingFactory) {
            *out = static_cast<IImagingFactory*>(this);
            ++refs_;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT CreateImageFromStream(IStream* stream, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!stream) return E_INVALIDARG;
        std::vector<uint8_t> bytes;
        HRESULT hr = ReadAll(stream, bytes);
        if (FAILED(hr)) return hr;
        return FromBytes(bytes.data(), bytes.size(), image);
    }
    HRESULT CreateImageFromFile(const WCHAR*, IImage** image) override {
        if (image) *image = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer) return E_INVALIDARG;
        return FromBytes(static_cast<const uint8_t*>(buffer), size, image);
    }
    HRESULT CreateNewBitmap(UINT w, UINT h, PixelFormatID format, IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (!SizeAllowed(w, h)) return E_INVALIDARG;
        Decoded d;
        d.width = w;
        d.height = h;
        d.format = format;
        d.raw = ImageFormatMemoryBMP;
        // Each pixel starts as transparent black, which Draw skips until something is written.
        d.argb.assign((size_t)w * h, 0);
        *bitmap = static_cast<IBitmapImage*>(new Image(std::move(d)));
        return S_OK;
    }
    HRESULT CreateBitmapFromImage(IImage* image, UINT w, UINT h, PixelFormatID format, InterpolationHint hints,
                                  IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (!image) return E_INVALIDARG;
        // Our own images only: the pixels are read straight from them.
        Image* src = nullptr;
        if (FAILED(image->QueryInterface(kIID_OwnImage, reinterpret_cast<void**>(&src))) || !src) return E_INVALIDARG;
        IBitmapImage* probe = src;
        const Decoded& d = src->Pixels();
        // From here errors go into hr instead of returning at once, because the reference taken by
        // QueryInterface must be released below. That reference also keeps d valid while Scale
        // reads it.
        HRESULT hr = S_OK;
        if (!SizeAllowed(w, h) || (int)w < 0 || (int)h < 0)
            hr = E_INVALIDARG;
        else if (!KnownFormat(format))
            hr = E_NOTIMPL;
        if (SUCCEEDED(hr)) {
            Decoded out;
            out.width = w;
            out.height = h;
            out.format = format;
            out.raw = ImageFormatMemoryBMP;
            out.argb = Scale(d.argb, d.width, d.height, w, h, hints == InterpolationHintNearestNeighbor);
            // A format without alpha cannot show transparency, so the pixels are made opaque here;
            // otherwise Draw would still blend by the source's alpha.
            if (!HasAlpha(format))
                for (uint32_t& p : out.argb) p |= 0xFF000000u;
            *bitmap = static_cast<IBitmapImage*>(new Image(std::move(out)));
        }
        probe->Release();
        return hr;
    }
    HRESULT CreateBitmapFromBuffer(BitmapData*, IBitmapImage** bitmap) override {
        if (bitmap) *bitmap = nullptr;
        return E_NOTIMPL;
    }

private:
    ~Factory() = default;
    ULONG refs_ = 1;

    // Wider than what LockBits accepts: indexed formats pass as a label on the new bitmap, whose
    // pixels stay ARGB and can be drawn but not locked in that format.
    static bool KnownFormat(PixelFormatID f) {
        return BytesPerPixel(f) != 0 || f == PixelFormat8bppIndexed || f == PixelFormat4bppIndexed ||
               f == PixelFormat1bppIndexed;
    }
    static bool HasAlpha(PixelFormatID f) { return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB; }

    // The output pointer is set only on success; callers have already cleared it, so a failed
    // decode leaves null.
    HRESULT FromBytes(const uint8_t* data, size_t size, IImage** image) {
        Decoded d;
        HRESULT hr = imaging::DecodePicture(data, size, d);
        if (FAILED(hr)) return hr;
        *image = static_cast<IImage*>(new Image(std::move(d)));
        return S_OK;
    }
};

} // namespace

HRESULT CoInitializeEx(void* reserved, DWORD flags) {
    (void)flags;
    if (reserved) return E_INVALIDARG;
    // Counts per thread. A nested call returns S_FALSE, which is still a success and needs its own
    // CoUninitialize.
    return comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (comInits > 0) --comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (comInits == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER) || !(clsid == CLSID_ImagingFactory)) return REGDB_E_CLASSNOTREG;
    Factory* f = new Factory;
    HRESULT hr = f->QueryInterface(iid, object);
    // Drops the creation reference. After a successful QueryInterface the caller's reference
    // remains; after a failed one the count reaches zero and the factory is deleted.
    f->Release();
    return hr;
}
