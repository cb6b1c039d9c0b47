// DFontWin32: one face at a settable size, weight, slant and horizontal scale;
// it creates GDI fonts on demand to report ascent, descent and height, and
// keeps the three most recently used.
#pragma once

#include "platformlib/fonts/FontCaches.h"
#include "platformlib/fonts/IQelFont.h"

class DFontWin32 final : public IQelFont {
public:
    static constexpr uint32_t kFaceSize = 64;

    DFontWin32();
    // Face, class, window and resolution; size 10, regular, a new GDI cache.
    [[nodiscard]] QelError InitFace(const WCHAR* face, int32_t familyClass, HWND window, uint32_t resolution);
    void SetResolution(uint32_t dpi) { resolution = dpi; }
    uint32_t Resolution() const { return resolution; }
    int32_t FamilyClass() const { return familyClass; }
    const WCHAR* Face() const { return faceName; }
    // The GDI font of the current size and style (owned by the font's cache), or null.
    HFONT CurrentGdiFont();
    uint32_t CachedGdiFonts() const { return gdiCache ? gdiCache->Count() : 0; }
    // The pixel size the point size asks for over the whole pixel size the GDI font is made at (fonts are
    // made at whole pixel sizes; advances that keep their fractions are scaled back by this).
    double ExactSizeRatio() const;

    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError GetFaceName(VString** faceOut) override;
    [[nodiscard]] QelError IsAvailable(uint8_t* availableOut) override;
    [[nodiscard]] QelError GetAscent(int16_t* ascentOut) override;
    [[nodiscard]] QelError GetDescent(int16_t* descentOut) override;
    [[nodiscard]] QelError GetHeight(int16_t* heightOut) override;
    [[nodiscard]] QelError SetPointSize(int16_t points) override;
    [[nodiscard]] QelError GetPointSize(int16_t* pointsOut) override;
    [[nodiscard]] QelError SetSizeInTwips(int32_t twips) override;
    [[nodiscard]] QelError GetSizeInTwips(int32_t* twipsOut) override;
    [[nodiscard]] QelError SetBold(uint8_t bold) override;
    [[nodiscard]] QelError IsBold(uint8_t* boldOut) override;
    [[nodiscard]] QelError SetItalic(uint8_t italic) override;
    [[nodiscard]] QelError IsItalic(uint8_t* italicOut) override;
    [[nodiscard]] QelError SetWidthScale(float scale) override;
    [[nodiscard]] QelError GetWidthScale(float* scaleOut) override;
    void DeletingDestructor(uint32_t flags) override;

private:
    ~DFontWin32();
    // The cached or newly made GDI font of the current size and style.
    [[nodiscard]] QelError Metrics(Win32FontEntry* entryOut);

    uint32_t refCount;
    uint32_t resolution;
    HWND window;
    DWin32FontCache* gdiCache;
    WCHAR faceName[kFaceSize];
    int32_t familyClass;
    int16_t pointSize;
    uint8_t bold;
    uint8_t italic;
    float widthScale;
};
