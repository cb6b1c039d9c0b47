// The imaging service: a factory that decodes BMP, JPEG and PNG pictures from
// a stream into images, makes bitmaps of them at any size and pixel format,
// and draws them on device contexts. Names and values are the platform's.
#pragma once

#include "wince/Com.h"
#include "wince/WinTypes.h"

typedef INT PixelFormatID;

#define PixelFormat1bppIndexed ((PixelFormatID)0x00030101)
#define PixelFormat4bppIndexed ((PixelFormatID)0x00030402)
#define PixelFormat8bppIndexed ((PixelFormatID)0x00030803)
#define PixelFormat16bppRGB555 ((PixelFormatID)0x00021005)
#define PixelFormat16bppRGB565 ((PixelFormatID)0x00021006)
#define PixelFormat24bppRGB ((PixelFormatID)0x00021808)
#define PixelFormat32bppRGB ((PixelFormatID)0x00022009)
#define PixelFormat32bppARGB ((PixelFormatID)0x0026200A)
#define PixelFormat32bppPARGB ((PixelFormatID)0x000E200B)
#define GetPixelFormatSize(f) (((f) >> 8) & 0xFF)

#define ImageLockModeRead 0x0001
#define ImageLockModeWrite 0x0002
#define ImageLockModeUserInputBuf 0x0004

enum InterpolationHint {
    InterpolationHintDefault,
    InterpolationHintNearestNeighbor,
    InterpolationHintBilinear,
    InterpolationHintAveraging,
    InterpolationHintBicubic
};

enum BufferDisposalFlag { BufferDisposalFlagNone, BufferDisposalFlagGlobalFree, BufferDisposalFlagCoTaskMemFree };

struct ImageInfo {
    GUID RawDataFormat;
    PixelFormatID PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

// {327ABDA8-072B-11D3-9D7B-0000F81EF32E}
inline constexpr CLSID CLSID_ImagingFactory = {0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA7-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IImagingFactory = {0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDA9-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IImage = {0x327ABDA9, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
// {327ABDAF-072B-11D3-9D7B-0000F81EF32E}
inline constexpr IID IID_IBitmapImage = {0x327ABDAF, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Raw data formats (ImageInfo::RawDataFormat).
inline constexpr GUID ImageFormatMemoryBMP = {0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatGIF = {0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

struct IBitmapImage;

struct IImage : IUnknown {
    virtual HRESULT GetPhysicalDimension(SIZE* size) = 0; // in 0.01 mm
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
    virtual HRESULT SetImageFlags(UINT flags) = 0;
    // Draws the image (or `src`, in pixels of the image) stretched to `dst`, blending its alpha.
    virtual HRESULT Draw(HDC dc, const RECT* dst, const RECT* src) = 0;
    virtual HRESULT PushIntoSink(void* sink) = 0;
    virtual HRESULT GetThumbnail(UINT width, UINT height, IImage** thumbnail) = 0;
};

struct IBitmapImage : IUnknown {
    virtual HRESULT GetSize(SIZE* size) = 0;
    virtual HRESULT GetPixelFormatID(PixelFormatID* format) = 0;
    virtual HRESULT LockBits(const RECT* rect, UINT flags, PixelFormatID format, BitmapData* data) = 0;
    virtual HRESULT UnlockBits(const BitmapData* data) = 0;
    virtual HRESULT GetPalette(void** palette) = 0;
    virtual HRESULT SetPalette(const void* palette) = 0;
};

struct IImagingFactory : IUnknown {
    // Reads the whole stream, front to back, and decodes it: E_FAIL for a
    // picture that cannot be decoded, E_NOTIMPL for a kind this service does not know.
    virtual HRESULT CreateImageFromStream(IStream* stream, IImage** image) = 0;
    virtual HRESULT CreateImageFromFile(const WCHAR* path, IImage** image) = 0;
    virtual HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposal,
                                          IImage** image) = 0;
    virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID format, IBitmapImage** bitmap) = 0;
    virtual HRESULT CreateBitmapFromImage(IImage* image, UINT width, UINT height, PixelFormatID format,
                                          InterpolationHint hints, IBitmapImage** bitmap) = 0;
    virtual HRESULT CreateBitmapFromBuffer(BitmapData* data, IBitmapImage** bitmap) = 0;
};
