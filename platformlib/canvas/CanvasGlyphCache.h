// The glyph bitmap cache of a canvas: the anti-aliased shapes of recently drawn
// characters, rendered once on a private offscreen canvas and then blended into
// the canvas's pixels in the current text colour, most recently used first.
#pragma once

#include "platformlib/canvas/ICanvas.h"

#include <cstring>
#include <unordered_map>

constexpr uint32_t kGlyphCacheEntries = 500;

// What a cached shape depends on: the font (by number, at its pixel height,
// style and width scale) and the character. Every field takes part in full.
// Two point sizes can share a text height (11 and 12 points of one face at
// 96 dpi are both 18 pixels high) while their shapes and advances differ, so
// the point size is part of the key too.
struct GlyphKey {
    uint32_t font = 0;
    int32_t size = 0; // text height in pixels
    uint8_t bold = 0;
    uint8_t italic = 0;
    float widthScale = 1.0f;
    WCHAR character = 0;
    int16_t points = 0;

    bool operator==(const GlyphKey&) const = default;
};

struct GlyphEntry {
    GlyphEntry* next;     // towards older entries
    GlyphEntry* previous; // towards newer entries
    bool used;            // false: empty
    GlyphKey key;
    int32_t boxHeight;   // rows of the inked box; 0 for a character without ink
    int32_t boxWidth;    // columns of the inked box
    int32_t leftOffset;  // from the drawing point to the box's first column (may be negative)
    int32_t rightOffset; // from after the box's last column to the advance width
    int32_t top;         // rows from the box's first row down to the baseline
    uint8_t* coverage;   // boxWidth x boxHeight, row by row (malloc, owned): 0 full ink, 255 none
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const noexcept {
        uint64_t h = k.font;
        h = h * 1000003u ^ uint32_t(k.size);
        h = h * 1000003u ^ (uint32_t(k.bold) << 8 | k.italic);
        uint32_t scale = 0;
        static_assert(sizeof scale == sizeof k.widthScale);
        std::memcpy(&scale, &k.widthScale, sizeof scale);
        h = h * 1000003u ^ scale;
        h = h * 1000003u ^ k.character;
        h = h * 1000003u ^ uint16_t(k.points);
        return size_t(h ^ (h >> 29));
    }
};

struct GlyphWidths {
    int32_t whole = 0; // the drawing step in pixels
    int32_t fine = 0;  // 1/64 pixel
};

// A ring of entries in order of use: head is the most recently used one, the
// entry before it the least recently used one. The index finds a key's entry
// without walking the ring (a text of many fonts and sizes misses often, and a
// miss walked all 500 entries); it holds exactly the used entries.
struct GlyphCache {
    GlyphEntry* head;
    uint32_t renders; // shapes rendered so far (each one a platform text call)
    GlyphEntry entries[kGlyphCacheEntries];
    std::unordered_map<GlyphKey, GlyphEntry*, GlyphKeyHash> index;
    // Measured advances (whole pixels and 1/64 pixel) by font, pixel height, point size, style and
    // character; emptied when it grows past kGlyphCacheFineAdvances. Measuring never renders a shape:
    // the shapes are for drawing, and a text of many fonts would push them out of the ring.
    std::unordered_map<GlyphKey, GlyphWidths, GlyphKeyHash> fineAdvances;
};

constexpr size_t kGlyphCacheFineAdvances = 8192;

// The entry for key, rendered on cacheCanvas on a miss (replacing the least
// recently used entry), made the most recently used one. The entry is borrowed
// from the cache.
[[nodiscard]] QelError GlyphCacheLookup(GlyphCache* cache, ICanvas* cacheCanvas, const GlyphKey& key,
                                        GlyphEntry** entryOut);
// Renders key's character black on white on cacheCanvas and keeps its inked box.
[[nodiscard]] QelError GlyphCacheRender(GlyphCache* cache, ICanvas* cacheCanvas, const GlyphKey& key,
                                        GlyphEntry* entry);
// Blends entry's shape in text colour into canvas with its drawing point at
// (x, baselineY); advanceOut receives the advance width.
[[nodiscard]] QelError GlyphCacheDrawGlyph(GlyphCache* cache, ICanvas* canvas, int32_t x, int32_t baselineY,
                                           const GlyphEntry* entry, CanvasColor text, int32_t* advanceOut);
// One pixel of a glyph: coverage 0 gives text, 255 the background.
CanvasColor GlyphBlendPixel(CanvasColor background, uint8_t coverage, CanvasColor text);
