// The glyph bitmap cache and the canvas's cached text operations. A character
// is rendered once, black on white, on the canvas's private 400 x 300
// offscreen canvas; its inked box is kept as coverage bytes and blended into
// the canvas afterwards. Whatever the cache cannot serve exactly is drawn and
// measured through the platform's text calls instead.
#include "platformlib/canvas/CanvasGlyphCache.h"

#include "platformlib/canvas/DCanvasWin32.h"
#include "platformlib/fonts/DFontWin32.h"
#include "platformlib/fonts/IQelFont.h"
#include "wince/Gdi.h"
#include "wince/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Each request is turned into a key naming the current font and character, and a lookup returns
// the matching ring entry or renders one into the least recently used slot. Drawing then blends
// that entry's coverage over pixels read back from the canvas, while width requests just add up
// its offsets. The index must name used entries and no others, so a slot leaves the index before
// it is re-rendered and joins it again once that succeeds. Fractional widths take a separate path
// with their own table and never touch the ring.
constexpr int32_t kRenderWidth = DCanvasWin32::kGlyphCanvasWidth;
constexpr int32_t kRenderHeight = DCanvasWin32::kGlyphCanvasHeight;
// The baseline sits mid-height on the render canvas, leaving 150 rows above it for ascenders and
// as many from it downwards for descenders.
constexpr int32_t kRenderBaseline = 150;
// Characters are rendered this far from the left edge, so that ink left of the
// drawing point (combining marks, overhanging italics) is kept too.
constexpr int32_t kRenderMargin = 64;

// Resets the contents but leaves the ring links alone, so the slot stays where it is in the order
// of use. The index is not updated here: a used entry must be erased from it first, while its key
// is still known.
void EmptyEntry(GlyphEntry* entry) {
    std::free(entry->coverage);
    entry->coverage = nullptr;
    entry->used = false;
    entry->key = GlyphKey();
    entry->boxHeight = entry->boxWidth = entry->leftOffset = entry->rightOffset = entry->top = 0;
}

// Unlinks the entry, then inserts it between the tail and the old head. The tail is read from
// head->previous after the unlinking, so moving the tail itself also works: by then head->previous
// already names its predecessor.
void MoveToHead(GlyphCache* cache, GlyphEntry* entry) {
    if (cache->head == entry) return;
    entry->previous->next = entry->next;
    entry->next->previous = entry->previous;
    GlyphEntry* head = cache->head;
    entry->next = head;
    entry->previous = head->previous;
    head->previous->next = entry;
    head->previous = entry;
    cache->head = entry;
}

// The inked part of the render area: a pixel is inked when it is not white.
bool Inked(const CanvasColor& c) { return c.green != 255; }

} // namespace

// On failure the caller's pointer is null; on success the caller owns the cache and releases it
// with GlyphCacheFree.
QelError GlyphCacheCreate(GlyphCache** cacheOut) {
    if (!cacheOut) return generalErrInvalidParameter;
    *cacheOut = nullptr;
    // The empty parentheses zero the plain members, so the entries start unused with null
    // coverage, which EmptyEntry and GlyphCacheFree may pass to free.
    GlyphCache* cache = new (std::nothrow) GlyphCache();
    if (!cache) return generalErrMemoryError;
    for (uint32_t i = 0; i < kGlyphCacheEntries; ++i) {
        GlyphEntry& e = cache->entries[i];
        e.key = GlyphKey();
        e.next = &cache->entries[(i + 1) % kGlyphCacheEntries];
        // Adding the ring size before subtracting one keeps the unsigned index from wrapping:
        // entry 0 gets (0 + 500 - 1) % 500 = 499 as its predecessor.
        e.previous = &cache->entries[(i + kGlyphCacheEntries - 1) % kGlyphCacheEntries];
    }
    cache->head = &cache->entries[0];
    *cacheOut = cache;
    return kQelOk;
}

// Accepts null. Entries borrowed through GlyphCacheLookup die with the cache.
void GlyphCacheFree(GlyphCache* cache) {
    if (!cache) return;
    for (GlyphEntry& e : cache->entries) std::free(e.coverage);
    delete cache;
}

// Coverage is the weight of the background, not of the ink. The two ends return exact colours
// without arithmetic; between them 127 is added so the division rounds to nearest. With background
// 200, text 100 and coverage 51, a channel is (10200 + 20400 + 127) / 255 = 120.
CanvasColor GlyphBlendPixel(CanvasColor background, uint8_t coverage, CanvasColor text) {
    if (coverage == 0) return {0, text.red, text.green, text.blue};
    if (coverage == 255) return {0, background.red, background.green, background.blue};
    auto channel = [coverage](uint32_t b, uint32_t t) {
        return uint8_t((b * coverage + t * (255u - coverage) + 127) / 255);
    };
    return {0, channel(background.red, text.red), channel(background.green, text.green),
            channel(background.blue, text.blue)};
}

// Works in two passes over the drawn character: the first finds the inked box, the second copies
// it. The entry is emptied at once and filled in at the end, so a failure leaves it unused and
// without coverage. The caller must have taken the entry's old key out of the index and handles
// ring order and indexing itself.
QelError GlyphCacheRender(GlyphCache* cache, ICanvas* canvas, const GlyphKey& key, GlyphEntry* entry) {
    if (!cache || !canvas || !entry) return generalErrInvalidParameter;
    EmptyEntry(entry);
    // Size and width scale are not passed on: CurrentGlyphKey yields a key only when the manager's
    // object for this number is the very font in use.
    QelError error = canvas->SelectFontByIndex(key.font, 0, key.bold, key.italic);
    if (error != kQelOk) return error;
    int32_t advance = 0;
    error = canvas->GetCharWidthUncached(key.character, &advance);
    if (error != kQelOk) return error;
    if (advance < 0 || advance > kRenderWidth) return generalErrIndexOutOfRange;

    // The area that can hold the character's ink.
    const int32_t size = std::max<int32_t>(key.size, 1);
    // The text height is allowed both above and below the baseline, within the canvas. Size 18
    // scans rows 132 to 167; size 200 is cut to rows 0 to 299.
    const int32_t rowFirst = std::max(0, kRenderBaseline - size);
    const int32_t rowEnd = std::min(kRenderHeight, kRenderBaseline + size);
    // Leaves the margin on both sides plus twice the advance: an advance of 10 gives 148 columns,
    // 64 left of the drawing point and 84 from it onwards. Advances above 136 reach the 400-column
    // limit.
    const int32_t columnEnd = int32_t(std::min<int64_t>(kRenderWidth, 2 * int64_t(kRenderMargin) + 2 * int64_t(advance)));

    const CanvasColor white{0, 255, 255, 255}, black{0, 0, 0, 0};
    const uint16_t solid = kCanvasFillSolid, pattern = 0;
    const CanvasRect area{0, rowFirst, columnEnd, rowEnd - rowFirst};
    const CanvasPoint origin{kRenderMargin, kRenderBaseline};
    // The area still holds earlier characters, so it is painted white before the black character
    // is drawn; leftover ink would widen the box. The chain stops at the first call that fails.
    if ((error = canvas->SetForeColor(&white)) != kQelOk || (error = canvas->SetFillStyle(&solid, &pattern)) != kQelOk ||
        (error = canvas->FillRect(&area, 0)) != kQelOk || (error = canvas->SetForeColor(&black)) != kQelOk ||
        (error = canvas->DrawCharUncached(key.character, &origin)) != kQelOk)
        return error;
    // Counted as soon as the platform has drawn, so a shape rejected further down is included.
    ++cache->renders;

    CanvasColor* row = static_cast<CanvasColor*>(std::malloc(sizeof(CanvasColor) * kRenderWidth));
    if (!row) return generalErrMemoryError;
    // A firstRow of -1 means no ink was found; the column limits start reversed so that the first
    // inked pixel sets both.
    int32_t firstRow = -1, lastRow = -1, leftmost = kRenderWidth, rightmost = -1;
    for (int32_t r = rowFirst; r < rowEnd && error == kQelOk; ++r) {
        int32_t count = columnEnd;
        error = canvas->ReadPixels(r, 0, &count, row);
        for (int32_t c = 0; error == kQelOk && c < count; ++c) {
            if (!Inked(row[c])) continue;
            if (firstRow < 0) firstRow = r;
            lastRow = r;
            leftmost = std::min(leftmost, c);
            rightmost = std::max(rightmost, c);
        }
    }
    // Ink on the edge of the area may go on beyond it: such a character is
    // not kept, so the platform draws it whole.
    if (error == kQelOk && firstRow >= 0 &&
        (firstRow == rowFirst || lastRow == rowEnd - 1 || leftmost == 0 || rightmost == columnEnd - 1))
        error = generalErrIndexOutOfRange;
    if (error != kQelOk) {
        std::free(row);
        return error;
    }

    entry->key = key;
    // The box stays 0 x 0, so drawing skips the pixels, and the sum of offsets and box width still
    // gives the advance.
    if (firstRow < 0) {
        // A blank character such as the space keeps only its advance.
        entry->rightOffset = advance;
        entry->used = true;
        std::free(row);
        return kQelOk;
    }
    // Both limits are inclusive, hence the added one.
    const int32_t width = rightmost - leftmost + 1, height = lastRow - firstRow + 1;
    uint8_t* coverage = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height)));
    if (!coverage) {
        std::free(row);
        entry->key = GlyphKey();
        return generalErrMemoryError;
    }
    // A short read counts as a failure here, because the rest of that coverage row would stay
    // uninitialised.
    for (int32_t r = 0; r < height && error == kQelOk; ++r) {
        int32_t count = width;
        error = canvas->ReadPixels(firstRow + r, leftmost, &count, row);
        if (error == kQelOk && count != width) error = generalErrIndexOutOfRange;
        // The green channel has the finest steps of the 5-6-5 pixels.
        for (int32_t c = 0; error == kQelOk && c < width; ++c) coverage[size_t(r) * size_t(width) + size_t(c)] = row[c].green;
    }
    std::free(row);
    if (error != kQelOk) {
        std::free(coverage);
        entry->key = GlyphKey();
        return error;
    }
    // Ownership of the buffer passes to the entry only now, after every row was read; the failure
    // path above frees it itself.
    entry->coverage = coverage;
    entry->boxWidth = width;
    entry->boxHeight = height;
    // The three widths must add up to the advance. With ink in columns 66 to 72 and an advance of
    // 10, leftOffset is 2, the box 7 and rightOffset 10 - 8 - 1 = 1. Ink reaching past the advance
    // makes rightOffset negative.
    entry->leftOffset = leftmost - kRenderMargin;
    entry->rightOffset = advance - (rightmost - kRenderMargin) - 1;
    entry->top = kRenderBaseline - firstRow;
    entry->used = true;
    return kQelOk;
}

// Hits and successful misses both end at the head of the ring. The returned pointer stays the
// cache's own, and a later miss may refill that entry with another character, so it should be used
// before the next lookup.
QelError GlyphCacheLookup(GlyphCache* cache, ICanvas* cacheCanvas, const GlyphKey& key, GlyphEntry** entryOut) {
    if (!cache || !cacheCanvas || !entryOut) return generalErrInvalidParameter;
    *entryOut = nullptr;
    GlyphEntry* found = nullptr;
    auto at = cache->index.find(key);
    if (at != cache->index.end() && at->second->used && at->second->key == key) found = at->second;
    if (!found) {
        found = cache->head->previous;
        // Must come before rendering, which wipes the key needed to find the index record.
        if (found->used) cache->index.erase(found->key);
        QelError error = GlyphCacheRender(cache, cacheCanvas, key, found);
        // The entry is not moved, so it remains the tail, empty, and the next miss reuses it.
        // Repeated requests for a character that cannot be kept therefore push out one shape, not
        // one per request.
        if (error != kQelOk) {
            EmptyEntry(found);
            return error;
        }
        try {
            cache->index[key] = found;
        } catch (const std::bad_alloc&) {
            EmptyEntry(found); // unindexed entries must not stay used
            return generalErrMemoryError;
        }
    }
    MoveToHead(cache, found);
    *entryOut = found;
    return kQelOk;
}

// Rows above or below the canvas are skipped, but a box starting left or right of it is refused.
// An error can come after some rows were already written. Once the arguments pass the null checks,
// the full advance is reported even when an error is returned.
QelError GlyphCacheDrawGlyph(GlyphCache* cache, ICanvas* canvas, int32_t x, int32_t baselineY,
                             const GlyphEntry* entry, CanvasColor text, int32_t* advanceOut) {
    if (!cache || !canvas || !entry || !advanceOut) return generalErrInvalidParameter;
    *advanceOut = entry->leftOffset;
    QelError error = kQelOk;
    if (entry->boxHeight > 0 && entry->boxWidth > 0 && entry->coverage) {
        CanvasRect bounds;
        error = canvas->GetBounds(&bounds);
        CanvasColor* row = nullptr;
        if (error == kQelOk) {
            row = static_cast<CanvasColor*>(std::malloc(sizeof(CanvasColor) * size_t(entry->boxWidth)));
            if (!row) error = generalErrMemoryError;
        }
        const int64_t column = int64_t(x) + entry->leftOffset;
        if (error == kQelOk && (column < 0 || column >= bounds.width)) error = generalErrIndexOutOfRange;
        const int64_t boxTop = int64_t(baselineY) - entry->top;
        // A box that starts above the canvas skips its hidden rows: baseline 5 with top 12 gives
        // boxTop -7, so glyph row 7 lands on canvas row 0.
        int64_t glyphRow = boxTop < 0 ? -boxTop : 0;
        int64_t canvasRow = boxTop < 0 ? 0 : boxTop;
        for (; error == kQelOk && glyphRow < entry->boxHeight && canvasRow < bounds.height; ++glyphRow, ++canvasRow) {
            int32_t count = entry->boxWidth;
            // The present pixels are needed as the blend's background. Blending and writing back
            // both use the count returned here, which may be less than the box width.
            error = canvas->ReadPixels(int32_t(canvasRow), int32_t(column), &count, row);
            if (error != kQelOk) break;
            const uint8_t* coverage = entry->coverage + size_t(glyphRow) * size_t(entry->boxWidth);
            for (int32_t i = 0; i < count; ++i)
                if (coverage[i] != 255) row[i] = GlyphBlendPixel(row[i], coverage[i], text);
            error = canvas->WritePixels(int32_t(canvasRow), int32_t(column), count, row);
        }
        std::free(row);
    }
    *advanceOut = entry->leftOffset + entry->boxWidth + entry->rightOffset;
    return error;
}

namespace {

// The cache key of character c in the canvas's current font, and the font's
// ascent; false when the font cannot be named exactly, which leaves the
// character to the platform.
bool CurrentGlyphKey(const DCanvasWin32* canvas, WCHAR c, GlyphKey* key, int16_t* ascentOut) {
    IQelFont* font = canvas->CurrentFont();
    IQelFontManager* manager = canvas->FontManager();
    const CanvasState* state = canvas->State();
    if (!font || !manager || !state) return false;
    int16_t height = 0, ascent = 0, points = 0;
    uint8_t bold = 0, italic = 0;
    float scale = 1.0f;
    // The key is written after all checks have passed, so a false return leaves the caller's key
    // and ascent untouched.
    if (font->GetHeight(&height) != kQelOk || font->GetAscent(&ascent) != kQelOk || font->IsBold(&bold) != kQelOk ||
        font->IsItalic(&italic) != kQelOk || font->GetWidthScale(&scale) != kQelOk ||
        font->GetPointSize(&points) != kQelOk)
        return false;
    uint32_t number = kNoFont;
    uint8_t exact = 0;
    // The exact flag is not consulted; the object comparison below decides whether the number
    // really stands for this font.
    if (manager->FindFont(&state->font, &number, &exact) != kQelOk || number == kNoFont) return false;
    // The cache canvas renders with the manager's object for that number; it
    // must be the very font this canvas draws with (same face, size and style).
    IQelFont* named = nullptr;
    if (manager->CreateFont(number, &named) != kQelOk || !named) return false;
    const bool same = named == font;
    // The reference from CreateFont is given back at once, since the comparison result is all that
    // is needed.
    named->Release();
    if (!same) return false;
    key->font = number;
    key->size = height;
    key->bold = bold;
    key->italic = italic;
    key->widthScale = scale;
    key->character = c;
    key->points = points;
    *ascentOut = ascent;
    return true;
}

bool InsideClip(const CanvasRect& clip, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    // The platform's clip reaches one column and row beyond the rectangle.
    return left >= clip.x && top >= clip.y && right <= int64_t(clip.x) + clip.width + 1 &&
           bottom <= int64_t(clip.y) + clip.height + 1;
}

} // namespace

// Tries the cache first; any doubt or failure there ends in the platform calls at the bottom. The
// advance is optional for the caller, and null is redirected to a local so that both paths can
// write it.
QelError DCanvasWin32::DrawCachedGlyph(WCHAR c, const CanvasPoint* point, int32_t* advanceOut) {
    if (!point) return generalErrInvalidParameter;
    if (!State()) return generalErrInvalidParameter;
    int32_t ignored = 0;
    if (!advanceOut) advanceOut = &ignored;
    GlyphKey key;
    int16_t ascent = 0;
    if (GlyphCacheEnabled() && Cache() && CacheCanvas() && Pixels() && CurrentGlyphKey(this, c, &key, &ascent)) {
        const CanvasState* s = State();
        CanvasRect cacheBounds{0, 0, 0, 0};
        int64_t baseline = 0;
        bool usable = CacheCanvas()->GetBounds(&cacheBounds) == kQelOk && cacheBounds.height >= key.size;
        // The cache works from the baseline, so a top-aligned point is shifted by the ascent: y 20
        // with ascent 14 gives baseline 34. Other alignments go to the platform.
        if (s->textAlign == kCanvasAlignTop) baseline = int64_t(point->y) + ascent;
        else if (s->textAlign == kCanvasAlignBaseline) baseline = point->y;
        else usable = false;
        // Checked before the lookup, so a character refused here neither renders a shape nor
        // pushes one out.
        if (usable && int64_t(point->y) + key.size > int64_t(s->clip.y) + s->clip.height) usable = false;
        GlyphEntry* entry = nullptr;
        if (usable && GlyphCacheLookup(Cache(), CacheCanvas(), key, &entry) == kQelOk) {
            // A glyph the clip or the canvas would cut is left to the platform,
            // which cuts it exactly.
            const int64_t left = int64_t(point->x) + entry->leftOffset, top = baseline - entry->top;
            CanvasRect bounds{0, 0, 0, 0};
            // A blank character has nothing to cut and always passes. Others must also fit the
            // canvas itself, because InsideClip tolerates one column and row too many.
            bool inside = entry->boxHeight == 0 ||
                          (InsideClip(s->clip, left, top, left + entry->boxWidth, top + entry->boxHeight) &&
                           GetBounds(&bounds) == kQelOk && left >= 0 && top >= 0 &&
                           left + entry->boxWidth <= bounds.width && top + entry->boxHeight <= bounds.height);
            int32_t advance = 0;
            // The range check keeps the narrowing of the 64-bit baseline exact. The enabled state
            // is asked again after blending; if it is off by then, the character goes through the
            // platform as well.
            if (inside && baseline >= INT32_MIN && baseline <= INT32_MAX &&
                GlyphCacheDrawGlyph(Cache(), this, point->x, int32_t(baseline), entry, s->foreground, &advance) ==
                    kQelOk &&
                GlyphCacheEnabled()) {
                *advanceOut = advance;
                return kQelOk;
            }
        }
    }
    // The width is measured only after a successful draw, so the advance may be unset when an
    // error is returned.
    QelError error = DrawCharUncached(c, point);
    if (error == kQelOk) error = GetCharWidthUncached(c, advanceOut);
    return error;
}

// A miss renders the shape, so drawing the same character next can find it ready. Unlike
// DrawCachedGlyph this does not ask for the canvas's pixels, as nothing is blended.
QelError DCanvasWin32::GetCachedGlyphWidth(WCHAR c, int32_t* advanceOut) {
    if (!advanceOut) return generalErrInvalidParameter;
    *advanceOut = 0;
    if (!State()) return generalErrInvalidParameter;
    GlyphKey key;
    int16_t ascent = 0;
    GlyphEntry* entry = nullptr;
    if (GlyphCacheEnabled() && Cache() && CacheCanvas() && CurrentGlyphKey(this, c, &key, &ascent) &&
        GlyphCacheLookup(Cache(), CacheCanvas(), key, &entry) == kQelOk) {
        *advanceOut = entry->leftOffset + entry->boxWidth + entry->rightOffset;
        return kQelOk;
    }
    return GetCharWidthUncached(c, advanceOut);
}

// Gives the advance in whole pixels and in 1/64 pixel. A font that CurrentGlyphKey cannot name is
// still measured, but its result is not kept.
QelError DCanvasWin32::GetCharWidthFine(WCHAR c, int32_t* wholeOut, int32_t* fineOut) {
    if (!wholeOut || !fineOut) return generalErrInvalidParameter;
    *wholeOut = *fineOut = 0;
    if (!State()) return generalErrInvalidParameter;
    GlyphKey key;
    int16_t ascent = 0;
    // Null for a font of another class, which then uses a size ratio of 1.
    auto* font = dynamic_cast<DFontWin32*>(CurrentFont());
    const bool named = Cache() && CurrentGlyphKey(this, c, &key, &ascent);
    if (named) {
        auto found = Cache()->fineAdvances.find(key);
        if (found != Cache()->fineAdvances.end()) {
            *wholeOut = found->second.whole;
            *fineOut = found->second.fine;
            return kQelOk;
        }
    }
    // The whole advance is the one a cached shape steps by: the platform's width in the same font.
    if (QelError e = GetCharWidthUncached(c, wholeOut)) return e;
    *fineOut = *wholeOut * 64;
    // The outputs already hold the whole-pixel result, so an error from here on leaves usable
    // values behind. The context is released whether or not the measuring worked.
    HDC d = nullptr;
    if (QelError e = AcquireDC(&d)) return e;
    float linear = 0;
    const bool measured = GetCharWidthFloatW(d, c, c, &linear) != FALSE;
    if (QelError e = ReleaseDC()) return e;
    // A face without outlines keeps its whole advance.
    if (measured && linear > 0) {
        // The ratio scales the measured width before conversion to 1/64 pixel. A width of 7.3 at
        // ratio 1 gives 467.2, rounded to 467, where a whole advance of 7 would give 448. The
        // clamp keeps the result within int32_t.
        const double fine = double(linear) * (font ? font->ExactSizeRatio() : 1.0) * 64.0;
        *fineOut = int32_t(std::clamp(std::lround(fine), 0l, 1l << 24));
    }
    if (named) {
        // Emptying the table before inserting keeps it at no more than 8192 records, with no order
        // of use to maintain.
        if (Cache()->fineAdvances.size() >= kGlyphCacheFineAdvances) Cache()->fineAdvances.clear();
        try {
            Cache()->fineAdvances.emplace(key, GlyphWidths{*wholeOut, *fineOut});
        } catch (const std::bad_alloc&) {
            // Not kept: the next call measures again.
        }
    }
    return kQelOk;
}
