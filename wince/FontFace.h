// Inside the font layer: a logical font resolved to a FreeType face at one
// pixel size, with the platform's metrics and a cache of rendered glyphs.
// Shared by every HFONT made from the same LOGFONTW.
#pragma once

#include "wince/Font.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace gdi {

struct Glyph {
    int advance = 0;           // pixels along the baseline
    int linearAdvance = 0;     // the outline's own advance at this size, 1/64 pixel (not fitted to the grid)
    int left = 0, top = 0;     // bitmap origin from the pen position (top: up from the baseline)
    int width = 0, height = 0; // bitmap size
    std::vector<BYTE> coverage; // width x height, 0..255
};

struct FontFace {
    FT_FaceRec_* ft = nullptr;
    std::string family;     // the family actually used
    std::string file;
    int ppemX = 0, ppemY = 0;
    int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    bool italic = false, underline = false, strikeOut = false;
    bool symbol = false;   // a symbol font also answers c at c | 0xF000
    bool mono = false;     // drawn without antialiasing
    bool synthBold = false, synthItalic = false;
    double escapement = 0; // radians, counter-clockwise
    BYTE pitchAndFamily = 0, charSet = ANSI_CHARSET;
    WCHAR firstChar = 32, lastChar = 0xFFFD, defaultChar = 31, breakChar = 32;
    int underlinePos = 0, underlineThick = 1; // pixels; position up from the baseline
    int strikePos = 0, strikeThick = 1;
    std::unordered_map<uint32_t, Glyph> glyphs;
    // What the face was opened for, so that faces lending it glyphs it lacks are made alike.
    LOGFONTW logfont{};
    int dpi = 96;
    bool wantBold = false, wantItalic = false;
    // Faces that lend glyphs this face lacks (as the platform links fonts), in the order they were found.
    std::vector<std::shared_ptr<FontFace>> linked;

    int Height() const { return ascent + descent; }
    unsigned GlyphIndex(uint32_t ch) const;
    const Glyph& GetGlyph(uint32_t ch);
    int Advance(uint32_t ch) { return GetGlyph(ch).advance; }
    int LinearAdvance(uint32_t ch) { return GetGlyph(ch).linearAdvance; }
    ~FontFace();
};

// The face of a DC's selected font (the stock font when none is valid).
std::shared_ptr<FontFace> FaceOfDC(HDC dc);
void FillTextMetrics(const FontFace& f, TEXTMETRICW* tm, int dpi);

} // namespace gdi
