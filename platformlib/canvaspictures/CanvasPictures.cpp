// The canvas's pictures: dispatch by kind, and BMP, JPEG and PNG drawn through
// the platform's imaging service into a memory bitmap that is put on the
// canvas (keyed by a mask when a transparent colour is given).
#include "platformlib/canvaspictures/CanvasPictures.h"

#include "foundation/io/IQelStream.h"
#include "platformlib/canvas/CanvasGradient.h"
#include "platformlib/canvas/CanvasInternal.h"
#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/metafile/EmfPlayer.h"
#include "platformlib/metafile/PictPlayer.h"
#include "platformlib/metafile/WmfPlayer.h"
#include "platformlib/pictures/DWinIStream.h"
#include "platformlib/pictures/GraphicDraw.h"
#include "platformlib/pictures/GraphicSniff.h"
#include "wince/Gdi.h"
#include "wince/Imaging.h"
#include "wince/Kernel.h"

#include <cstdio>
#include <new>

namespace {

constexpr QelError kNegativeTarget = canvasErrNegativeTarget;

// Diagnostic text of the last failed imaging call (kept for debugging, never shown).
char gLastPictureFailure[256];

void NoteFailure(const char* what, QelError code)
{
    snprintf(gLastPictureFailure, sizeof gLastPictureFailure, "DCanvasWin32::%s() failed with error: 0x%x", what,
             static_cast<unsigned>(code));
}

// Width and height divided with rounding up, never below 1.
int32_t ScaleSize(int32_t v, int32_t numerator, int32_t denominator)
{
    if (denominator == 0) return v > 0 ? v : 1;
    int64_t product = static_cast<int64_t>(v) * numerator;
    int64_t q = product / denominator;
    if (product % denominator != 0) ++q;
    if (q > INT32_MAX) q = INT32_MAX;
    return q <= 0 ? 1 : static_cast<int32_t>(q);
}

// Reads a picture through the imaging service: the factory and an image of the stream.
HRESULT OpenImage(IQelStream* stream, IImagingFactory** factoryOut, IImage** imageOut, QelError* ourError)
{
    *ourError = kQelOk;
    HRESULT hr = CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                  reinterpret_cast<void**>(factoryOut));
    if (FAILED(hr)) return hr;
    DWinIStream* wrapper = new (std::nothrow) DWinIStream();
    if (wrapper == nullptr) {
        *ourError = canvasErrMemoryError;
        return S_OK;
    }
    QelError err = stream->Seek(0, kStreamSeekStart);
    if (err != kQelOk) {
        wrapper->Release();
        *ourError = err;
        return S_OK;
    }
    wrapper->SetStream(stream);
    hr = (*factoryOut)->CreateImageFromStream(wrapper, imageOut);
    wrapper->Release(); // the image keeps what it needs
    return hr;
}

} // namespace

QelError CanvasDrawMetafile(DCanvasWin32* canvas, GraphicDrawRequest* request, MetafilePlayer player)
{
    if (canvas == nullptr) return generalErrNULLPointer;
    if (player == nullptr) return generalErrNotImplemented;
    auto* manager = static_cast<DFontManagerWin32*>(canvas->FontManager());
    if (manager == nullptr) return player(request, canvas);
    // The player selects fonts at 72 dots per inch, and the font objects it gets are shared with
    // every other user of the manager: the state is saved so that its font is selected again, at
    // the restored resolution, once the picture is done.
    QelError err = canvas->PushState();
    if (err != kQelOk) return err;
    const uint32_t previous = manager->GetResolution();
    manager->SetResolution(72);
    QelError result = player(request, canvas);
    manager->SetResolution(previous);
    err = canvas->PopState();
    return result != kQelOk ? result : err;
}

QelError DCanvasWin32::DrawGraphic(GraphicDrawRequest* request)
{
    if (request == nullptr || request->stream == nullptr || request->target == nullptr)
        return generalErrInvalidParameter;
    if (State() == nullptr) return generalErrInvalidParameter;
    CanvasRect* target = request->target;
    if (target->width < 0 || target->height < 0) return kNegativeTarget;
    if (request->kind == kGraphicKindNone) request->kind = GraphicSniffType(request->stream);

    const CanvasRect given = *target;
    const CanvasState* s = State();
    const uint32_t kind = request->kind;
    // The metafile players draw through the canvas's own operations, which scale their
    // coordinates: their target is handed over unscaled so that the picture is scaled once.
    const bool playedThroughCanvas = kind == kGraphicKindWmf || kind == kGraphicKindEmf || kind == kGraphicKindPict;
    if (!playedThroughCanvas) {
        target->x = ScaleValue(given.x, s->scaleNumerator, s->scaleDenominator);
        target->y = ScaleValue(given.y, s->scaleNumerator, s->scaleDenominator);
        target->width = ScaleSize(given.width, s->scaleNumerator, s->scaleDenominator);
        target->height = ScaleSize(given.height, s->scaleNumerator, s->scaleDenominator);
    }
    QelError err = generalErrNotImplemented;
    switch (kind) {
    case kGraphicKindPackedDib:
        err = GraphicDrawPackedDib(request, this);
        break;
    case kGraphicKindWmf:
        err = CanvasDrawMetafile(this, request, WmfDrawPicture);
        break;
    case kGraphicKindEmf:
        err = CanvasDrawMetafile(this, request, EmfDrawPicture);
        break;
    case kGraphicKindPict:
        err = CanvasDrawMetafile(this, request, PictDrawPicture);
        break;
    case kGraphicKindPdfImage:
        err = GraphicDrawPdfImage(request, this);
        break;
    case kGraphicKindBmp:
    case kGraphicKindJpeg:
    case kGraphicKindPng:
        err = RenderWindowsGraphic(kind, request->stream, target, request->transparent, request->layout);
        break;
    default:
        break;
    }
    *target = given;
    return err;
}

QelError DCanvasWin32::GetGraphicInfo(int32_t kind, IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                      uint32_t* depthOut)
{
    if (stream == nullptr) return generalErrInvalidParameter;
    if (kind == 0) kind = static_cast<int32_t>(GraphicSniffType(stream));
    if (kind <= 0) return generalErrNotImplemented;
    switch (kind) {
    case kGraphicKindBmp:
    case kGraphicKindPackedDib:
    case kGraphicKindJpeg:
    case kGraphicKindPng:
        return GetWindowsGraphicInfo(stream, widthOut, heightOut, depthOut);
    case kGraphicKindWmf:
        return WmfGetPictureInfo(stream, widthOut, heightOut, depthOut);
    case kGraphicKindEmf:
        return EmfGetPictureInfo(stream, widthOut, heightOut, depthOut);
    case kGraphicKindPict:
        return PictGetPictureInfo(stream, widthOut, heightOut, depthOut);
    default:
        return generalErrNotImplemented;
    }
}

QelError DCanvasWin32::GetWindowsGraphicInfo(IQelStream* stream, uint32_t* widthOut, uint32_t* heightOut,
                                             uint32_t* depthOut)
{
    if (stream == nullptr) return generalErrInvalidParameter;
    if (FAILED(CoInitializeEx(nullptr, 0))) return kQelOk;
    IImagingFactory* factory = nullptr;
    IImage* image = nullptr;
    QelError ours = kQelOk;
    HRESULT hr = OpenImage(stream, &factory, &image, &ours);
    if (factory != nullptr) factory->Release();
    QelError result = ours != kQelOk ? ours : static_cast<QelError>(hr);
    if (result == kQelOk && image != nullptr) {
        ImageInfo info{};
        hr = image->GetImageInfo(&info);
        if (SUCCEEDED(hr)) {
            if (widthOut != nullptr) *widthOut = info.Width;
            if (heightOut != nullptr) *heightOut = info.Height;
            if (depthOut != nullptr) *depthOut = GetPixelFormatSize(info.PixelFormat);
        }
        result = static_cast<QelError>(hr);
    }
    if (image != nullptr) image->Release();
    CoUninitialize();
    if (result != kQelOk) NoteFailure("GetWindowsGraphicInfo", result);
    return result;
}

QelError DCanvasWin32::RenderWindowsGraphic(uint32_t kind, IQelStream* stream, const CanvasRect* target,
                                            const CanvasColor* transparent, uint32_t layout)
{
    if (stream == nullptr || target == nullptr) return generalErrInvalidParameter;
    if (FAILED(CoInitializeEx(nullptr, 0))) return kQelOk;
    IImagingFactory* factory = nullptr;
    IImage* image = nullptr;
    IBitmapImage* argbBitmap = nullptr; // a PNG stretched with its alpha
    QelError ours = kQelOk;
    HRESULT hr = OpenImage(stream, &factory, &image, &ours);
    ImageInfo info{};
    if (ours == kQelOk && SUCCEEDED(hr)) hr = image->GetImageInfo(&info);
    if (ours == kQelOk && SUCCEEDED(hr) && layout == kGraphicLayoutStretch) {
        IBitmapImage* bitmap = nullptr;
        const PixelFormatID wanted = kind == kGraphicKindPng ? PixelFormat32bppARGB : info.PixelFormat;
        hr = factory->CreateBitmapFromImage(image, static_cast<UINT>(target->width), static_cast<UINT>(target->height),
                                            wanted, InterpolationHintDefault, &bitmap);
        bool opaque = wanted != PixelFormat32bppARGB;
        if (FAILED(hr)) {
            // Drawn as an opaque picture in 24-bit colour.
            hr = factory->CreateBitmapFromImage(image, static_cast<UINT>(target->width),
                                                static_cast<UINT>(target->height), PixelFormat24bppRGB,
                                                InterpolationHintDefault, &bitmap);
            opaque = true;
        }
        factory->Release();
        factory = nullptr;
        image->Release();
        image = nullptr;
        if (SUCCEEDED(hr)) {
            hr = bitmap->QueryInterface(IID_IImage, reinterpret_cast<void**>(&image));
            if (SUCCEEDED(hr) && kind == kGraphicKindPng && !opaque) {
                argbBitmap = bitmap;
            } else {
                bitmap->Release();
            }
            if (SUCCEEDED(hr)) hr = image->GetImageInfo(&info);
        }
    }
    QelError result = ours != kQelOk ? ours : static_cast<QelError>(hr);

    if (result == kQelOk && (layout == kGraphicLayoutStretch || layout == kGraphicLayoutTile)) {
        const int32_t width = static_cast<int32_t>(info.Width);
        const int32_t height = static_cast<int32_t>(info.Height);
        HDC canvasDC = nullptr;
        if (width <= 0 || height <= 0) {
            result = generalErrInvalidParameter; // a tile of no size would never advance
        } else if (layout == kGraphicLayoutTile && kind == kGraphicKindPng) {
            // A tiled PNG is blended tile by tile over what each tile covers.
            result = AcquireDC(&canvasDC);
            if (result == kQelOk) {
                const int64_t right = static_cast<int64_t>(target->x) + target->width;
                const int64_t bottom = static_cast<int64_t>(target->y) + target->height;
                for (int64_t y = target->y; y < bottom && result == kQelOk; y += height) {
                    for (int64_t x = target->x; x < right && result == kQelOk; x += width) {
                        const LONG w = static_cast<LONG>(right - x < width ? right - x : width);
                        const LONG h = static_cast<LONG>(bottom - y < height ? bottom - y : height);
                        RECT dst{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + w,
                                 static_cast<LONG>(y) + h};
                        RECT src{0, 0, w, h};
                        result = static_cast<QelError>(image->Draw(canvasDC, &dst, &src));
                    }
                }
                QelError release = ReleaseDC();
                if (result == kQelOk) result = release;
            }
        } else if ((result = AcquireDC(&canvasDC)) == kQelOk) {
            HDC memoryDC = CreateCompatibleDC(canvasDC);
            HBITMAP picture = nullptr;
            HBITMAP mask = nullptr;
            HGDIOBJ previous = nullptr;
            if (memoryDC == nullptr) result = QelLastPlatformError();
            if (result == kQelOk && argbBitmap != nullptr) {
                // The canvas pixels under the target, then the picture blended over them.
                void* bits = nullptr;
                picture = CanvasCreate565Section(canvasDC, width, -height, &bits);
                if (picture == nullptr) result = QelLastPlatformError();
                if (result == kQelOk) {
                    previous = SelectObject(memoryDC, picture);
                    if (!BitBlt(memoryDC, 0, 0, width, height, canvasDC, target->x, target->y, SRCCOPY))
                        result = QelLastPlatformError();
                }
                if (result == kQelOk) {
                    RECT all{0, 0, width, height};
                    result = BlendImageBits(argbBitmap, picture, bits, &all);
                }
            } else if (result == kQelOk) {
                picture = CreateCompatibleBitmap(canvasDC, width, height);
                if (picture == nullptr) result = QelLastPlatformError();
                if (result == kQelOk) {
                    previous = SelectObject(memoryDC, picture);
                    RECT all{0, 0, width, height};
                    result = static_cast<QelError>(image->Draw(memoryDC, &all, nullptr));
                }
            }
            if (result == kQelOk && transparent != nullptr)
                result = CreateMaskBitmap(memoryDC, picture, transparent, &mask);
            if (result == kQelOk) {
                if (layout == kGraphicLayoutStretch) {
                    CanvasRect whole{target->x, target->y, target->width, target->height};
                    result = BlitWithMask(memoryDC, picture, mask, &whole);
                } else {
                    const int64_t right = static_cast<int64_t>(target->x) + target->width;
                    const int64_t bottom = static_cast<int64_t>(target->y) + target->height;
                    for (int64_t y = target->y; y < bottom && result == kQelOk; y += height) {
                        for (int64_t x = target->x; x < right && result == kQelOk; x += width) {
                            CanvasRect tile{static_cast<int32_t>(x), static_cast<int32_t>(y),
                                            static_cast<int32_t>(right - x < width ? right - x : width),
                                            static_cast<int32_t>(bottom - y < height ? bottom - y : height)};
                            result = BlitWithMask(memoryDC, picture, mask, &tile);
                        }
                    }
                }
            }
            if (memoryDC != nullptr) {
                if (previous != nullptr) SelectObject(memoryDC, previous);
                DeleteDC(memoryDC);
            }
            if (picture != nullptr) DeleteObject(picture);
            if (mask != nullptr) DeleteObject(mask);
            QelError release = ReleaseDC();
            if (result == kQelOk) result = release;
        }
    }
    if (argbBitmap != nullptr) argbBitmap->Release();
    if (image != nullptr) image->Release();
    if (factory != nullptr) factory->Release();
    CoUninitialize();
    if (result != kQelOk) NoteFailure("RenderWindowsGraphic", result);
    return result;
}

QelError DCanvasWin32::BlendImageBits(IBitmapImage* bitmap, HBITMAP section, void* bits, const RECT* rect)
{
    if (bitmap == nullptr || section == nullptr || bits == nullptr || rect == nullptr) return generalErrInvalidParameter;
    DIBSECTION description{};
    if (GetObjectW(section, sizeof description, &description) == 0) return QelLastPlatformError();
    BitmapData locked{};
    HRESULT hr = bitmap->LockBits(rect, ImageLockModeRead, PixelFormat32bppARGB, &locked);
    if (FAILED(hr)) return static_cast<QelError>(hr);
    const int32_t rowBytes = description.dsBm.bmWidthBytes;
    uint8_t* sectionBytes = static_cast<uint8_t*>(bits);
    const uint8_t* source = static_cast<const uint8_t*>(locked.Scan0);
    const LONG width = rect->right - rect->left;
    const LONG height = rect->bottom - rect->top;
    for (LONG y = 0; y < height; ++y) {
        uint16_t* out = reinterpret_cast<uint16_t*>(sectionBytes + static_cast<size_t>(y) * rowBytes);
        const uint8_t* in = source + static_cast<size_t>(y) * locked.Stride;
        for (LONG x = 0; x < width; ++x) {
            // ARGB in memory order: blue, green, red, alpha.
            const uint8_t b = in[4 * x], g = in[4 * x + 1], r = in[4 * x + 2], alpha = in[4 * x + 3];
            if (alpha == 0) continue;
            CanvasColor colour{0, r, g, b};
            if (alpha != 255) {
                const uint16_t p = out[x];
                CanvasColor under{0, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 3),
                                  static_cast<uint8_t>(p << 3)};
                colour = GradientBlendColors(nullptr, under, colour, alpha);
            }
            out[x] = Canvas565FromColor(colour);
        }
    }
    hr = bitmap->UnlockBits(&locked);
    return FAILED(hr) ? static_cast<QelError>(hr) : kQelOk;
}

QelError DCanvasWin32::CreateMaskBitmap(HDC memoryDC, HBITMAP picture, const CanvasColor* transparent,
                                        HBITMAP* maskOut)
{
    if (memoryDC == nullptr || picture == nullptr || transparent == nullptr || maskOut == nullptr)
        return generalErrInvalidParameter;
    *maskOut = nullptr;
    BITMAP info{};
    if (GetObjectW(picture, sizeof info, &info) == 0) return QelLastPlatformError();
    HBITMAP mask = CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr);
    if (mask == nullptr) return QelLastPlatformError();
    HDC canvasDC = nullptr;
    QelError err = AcquireDC(&canvasDC);
    if (err != kQelOk) {
        DeleteObject(mask);
        return err;
    }
    HDC maskDC = CreateCompatibleDC(canvasDC);
    if (maskDC == nullptr) err = QelLastPlatformError();
    if (err == kQelOk) {
        HGDIOBJ previous = SelectObject(maskDC, mask);
        const COLORREF key = RGB(transparent->red, transparent->green, transparent->blue);
        // Colour to monochrome: the picture's background colour becomes 1, all else 0.
        const COLORREF oldBack = SetBkColor(memoryDC, key);
        const COLORREF oldText = SetTextColor(memoryDC, RGB(0, 0, 0));
        if (!BitBlt(maskDC, 0, 0, info.bmWidth, info.bmHeight, memoryDC, 0, 0, SRCCOPY)) err = QelLastPlatformError();
        // Monochrome back onto the picture: 1 takes the background (the key), 0 the text colour
        // (black); exclusive-or turns the key black and leaves the rest.
        if (err == kQelOk && !BitBlt(memoryDC, 0, 0, info.bmWidth, info.bmHeight, maskDC, 0, 0, SRCINVERT))
            err = QelLastPlatformError();
        SetBkColor(memoryDC, oldBack);
        SetTextColor(memoryDC, oldText);
        SelectObject(maskDC, previous);
        DeleteDC(maskDC);
    }
    QelError release = ReleaseDC();
    if (err == kQelOk) err = release;
    if (err != kQelOk) {
        DeleteObject(mask);
        return err;
    }
    *maskOut = mask;
    return kQelOk;
}

QelError DCanvasWin32::BlitWithMask(HDC memoryDC, HBITMAP picture, HBITMAP mask, const CanvasRect* destination)
{
    if (memoryDC == nullptr || picture == nullptr || destination == nullptr) return generalErrInvalidParameter;
    HDC canvasDC = nullptr;
    QelError err = AcquireDC(&canvasDC);
    if (err != kQelOk) return err;
    const CanvasRect& d = *destination;
    if (mask != nullptr) {
        // The mask's 1 bits must keep the canvas and its 0 bits clear it, whatever text and
        // background colours the canvas state has given its device context.
        const COLORREF oldText = SetTextColor(canvasDC, RGB(0, 0, 0));
        const COLORREF oldBack = SetBkColor(canvasDC, RGB(255, 255, 255));
        HGDIOBJ previous = SelectObject(memoryDC, mask);
        if (!BitBlt(canvasDC, d.x, d.y, d.width, d.height, memoryDC, 0, 0, SRCAND)) err = QelLastPlatformError();
        SelectObject(memoryDC, picture);
        if (err == kQelOk && !BitBlt(canvasDC, d.x, d.y, d.width, d.height, memoryDC, 0, 0, SRCPAINT))
            err = QelLastPlatformError();
        (void)previous;
        SetTextColor(canvasDC, oldText);
        SetBkColor(canvasDC, oldBack);
    } else if (!BitBlt(canvasDC, d.x, d.y, d.width, d.height, memoryDC, 0, 0, SRCCOPY)) {
        err = QelLastPlatformError();
    }
    QelError release = ReleaseDC();
    return err != kQelOk ? err : release;
}
