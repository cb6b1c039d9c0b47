// The font interfaces of QelPlatformLib: one font manager per process answers
// which font serves a request and hands out font objects that measure.
// The order of the virtual operations is part of the library's contract.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VString;

// Family classes.
constexpr int32_t kFontClassUnclassified = 0;
constexpr int32_t kFontClassMonospace = 1;
constexpr int32_t kFontClassSerif = 2;
constexpr int32_t kFontClassSansSerif = 3;
constexpr int32_t kFontClassSymbol = 4;

// Scripts.
constexpr int32_t kScriptNone = 0; // matches no font by name or script
constexpr int32_t kScriptLatin = 1;
constexpr int32_t kScriptSimplifiedChinese = 2;
constexpr int32_t kScriptTraditionalChinese = 3;
constexpr int32_t kScriptJapanese = 4;
constexpr int32_t kScriptHebrew = 5;
constexpr int32_t kScriptArabic = 6;
constexpr int32_t kScriptThai = 7;
constexpr int32_t kScriptSystemCjk = 8; // replaced by the script of the system code page

// A font number no font has.
constexpr uint32_t kNoFont = 0x7fff7fff;
// Init's resolution that asks for measuring the screen.
constexpr uint32_t kMeasureResolution = 0x7fff7fff;

// The canvas's font request. The font manager reads the first three fields.
struct FontDescription {
    const VString* face = nullptr; // null: no face asked for
    int32_t script = kScriptLatin;
    int32_t familyClass = kFontClassUnclassified;
    int32_t sizeInTwips = 200;
    uint8_t bold = 0;
    uint8_t italic = 0;
    float widthScale = 1.0f;
};

class IQelFont {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // A new VString (UTF-16) the caller owns and deletes.
    [[nodiscard]] virtual QelError GetFaceName(VString** faceOut) = 0;
    [[nodiscard]] virtual QelError IsAvailable(uint8_t* availableOut) = 0;
    // Pixel metrics of the current size and style at the font's resolution.
    [[nodiscard]] virtual QelError GetAscent(int16_t* ascentOut) = 0;
    [[nodiscard]] virtual QelError GetDescent(int16_t* descentOut) = 0;
    [[nodiscard]] virtual QelError GetHeight(int16_t* heightOut) = 0;
    [[nodiscard]] virtual QelError SetPointSize(int16_t points) = 0;
    [[nodiscard]] virtual QelError GetPointSize(int16_t* pointsOut) = 0;
    [[nodiscard]] virtual QelError SetSizeInTwips(int32_t twips) = 0;
    [[nodiscard]] virtual QelError GetSizeInTwips(int32_t* twipsOut) = 0;
    [[nodiscard]] virtual QelError SetBold(uint8_t bold) = 0;
    [[nodiscard]] virtual QelError IsBold(uint8_t* boldOut) = 0;
    [[nodiscard]] virtual QelError SetItalic(uint8_t italic) = 0;
    [[nodiscard]] virtual QelError IsItalic(uint8_t* italicOut) = 0;
    [[nodiscard]] virtual QelError SetWidthScale(float scale) = 0;
    [[nodiscard]] virtual QelError GetWidthScale(float* scaleOut) = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;

protected:
    ~IQelFont() = default;
};

class IQelFontManager {
public:
    // window: its device context serves enumeration and measuring.
    [[nodiscard]] virtual QelError Init(HWND window, uint32_t resolution) = 0;
    [[nodiscard]] virtual QelError ClearFontCache() = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    [[nodiscard]] virtual QelError GetFontCount(uint32_t* countOut) = 0;
    [[nodiscard]] virtual QelError FindFont(const FontDescription* request, uint32_t* fontOut,
                                            uint8_t* exactOut) = 0;
    [[nodiscard]] virtual QelError QueryNotImplemented(uint32_t value, uint32_t* resultOut) = 0;
    // The font object of a font number, with one reference for the caller.
    [[nodiscard]] virtual QelError CreateFont(uint32_t font, IQelFont** fontOut) = 0;
    // The script of one UTF-16 code itself (not an error code).
    virtual int32_t GetScriptForChar(uint32_t code) = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;
    // The resolution in dots per inch that fonts are made and measured at from now on; a program switches it
    // with what it shows (a point is a pixel at 72). Placed after the slots above, whose order is the
    // library's contract; a manager that keeps no resolution answers 72 and ignores the change.
    virtual uint32_t GetResolution() { return 72; }
    virtual void SetResolution(uint32_t) {}

protected:
    ~IQelFontManager() = default;
};
