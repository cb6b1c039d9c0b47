// Width classes, text width estimates, the glyph renderer and the sheet's glyph cache.
#include "workbook/engine/FontClass.h"

#include <cstring>

#include "foundation/text/VString.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"

namespace {

struct FontWidthRange {
    uint32_t first;
    uint32_t last;
    uint32_t offset;
};

#include "workbook/engine/FontWidthTables.inc"

const FontClassMetrics kMetrics[kSheetFontClassCount] = {
    {2048, 1825, -443}, {2048, 1825, -443}, {2048, 1825, -443}, {2048, 1825, -443}, {2048, 1854, -434},
    {2048, 1854, -434}, {2048, 1854, -434}, {2048, 1854, -434}, {2048, 1705, -615}, {2048, 1705, -615},
    {2048, 1705, -615}, {2048, 1705, -615}, {2048, 1841, -432}, {2048, 2059, -450}};

struct FaceClass {
    const char16_t* name;
    int cls;
};

const FaceClass kFaces[] = {
    {u"Times", 0}, {u"Times New Roman", 0}, {u"Bodoni MT", 0}, {u"Bookman Old Style", 0}, {u"Book Antiqua", 0},
    {u"Century", 0}, {u"Garamond", 0}, {u"Georgia", 0}, {u"Monotype Corsiva", 0}, {u"Palatino", 0},
    {u"Palatino Linotype", 0}, {u"Arial", 4}, {u"Arial Black", 4}, {u"Arial Narrow", 4},
    {u"Arial Unicode MS", 4}, {u"AvantGarde", 4}, {u"Century Gothic", 4}, {u"Comic Sans MS", 4}, {u"Crayon", 4},
    {u"Franklin Gothic Medium", 4}, {u"Geneva", 4}, {u"Helvetica", 4}, {u"Helvetica-Narrow", 4},
    {u"Haettenschweiler", 4}, {u"Impact", 4}, {u"Lucida Sans", 4}, {u"Lucida Grande", 4},
    {u"Lucida Sans Unicode", 4}, {u"Microsoft Sans Serif", 4}, {u"MS Reference Sans Serif", 4},
    {u"Monotype Sorts", 4}, {u"Osaka", 4}, {u"Tahoma", 4}, {u"Trebuchet MS", 4}, {u"Trebuchet", 4},
    {u"Univers 57 Condensed", 4}, {u"Verdana", 4}, {u"Zapf Dingbats", 4}, {u"Univers 67 CondensedBold", 5},
    {u"Courier New", 8}, {u"Courier", 8}, {u"Lucida Console", 8}, {u"Wingdings", 12}, {u"ZapfDingbats", 12},
    {u"Symbol", 13}};

uint32_t TableWidth(int cls, WCHAR c) {
    // Binary search over the few ranges the tables cover; every other character is 0.
    int lo = 0, hi = int(sizeof kFontWidthRanges / sizeof kFontWidthRanges[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        const FontWidthRange& r = kFontWidthRanges[mid];
        if (c < r.first) hi = mid - 1;
        else if (c > r.last) lo = mid + 1;
        else return kFontWidthTables[cls][r.offset + (c - r.first)];
    }
    return 0;
}

} // namespace

void FontClassify(const CellFont* font, int* outClass, int defaultClass) {
    if (!font) {
        *outClass = defaultClass;
        return;
    }
    int cls = -1;
    if (font->faceName)
        for (const FaceClass& f : kFaces)
            if (f.name[0] == font->faceName[0] && WStrCompare(f.name, font->faceName) == 0) {
                cls = f.cls;
                break;
            }
    if (cls < 0) {
        switch (font->family) {
        case 1: cls = 0; break;
        case 2: cls = 4; break;
        case 3: cls = 8; break;
        default: *outClass = defaultClass; return;
        }
    }
    if (cls == 0 || cls == 4 || cls == 8) {
        bool bold = font->weight >= 500, italic = (font->options & 0x02) != 0;
        if (bold && italic) cls += 2;
        else if (bold) cls += 1;
        else if (italic) cls += 3;
    }
    *outClass = cls;
}

int FontClassGetMetrics(int fontClass, FontClassMetrics* out) {
    if (fontClass < 0 || fontClass >= kSheetFontClassCount) fontClass = kSheetFontClassSansSerif;
    *out = kMetrics[fontClass];
    return fontClass;
}

uint32_t FontClassTextWidth(int fontClass, const WCHAR* text, uint32_t count) {
    if (fontClass >= 8 && fontClass < kSheetFontClassCount) return 1229 * count;
    if (fontClass < 0 || fontClass >= kSheetFontClassCount) fontClass = kSheetFontClassSansSerif;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        WCHAR c = text[i];
        if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FBF)) sum += 1800;
        else sum += TableWidth(fontClass, c == 0x2015 ? WCHAR(0x2014) : c);
    }
    return sum;
}

bool CellFontIsUnderlined(const CellFont* font) { return font && ((font->options & 0x04) || font->underline); }

bool CellFontHasBoldFlag(const CellFont* font) { return font && (font->options & 0x01); }

QelError FontClassDrawChar(ISheetGlyphCanvas* canvas, ISheetScriptSource* fonts, int32_t x, int32_t y, WCHAR c,
                           int fontClass, int32_t sizeTwips, int32_t* advance) {
    if (fontClass < 0 || fontClass >= kSheetFontClassCount) fontClass = kSheetFontClassSansSerif;
    const WCHAR* face;
    int32_t family;
    if (fontClass < 4) {
        face = u"Thorndale MT";
        family = 2;
    } else if (fontClass < 8) {
        face = u"Albany MT";
        family = 3;
    } else if (fontClass < 12) {
        face = u"Cumberland MT";
        family = 1;
    } else {
        face = fontClass == kSheetFontClassDingbats ? fonts->DingbatFaceName() : u"Symbol AT";
        family = 4;
    }
    int style = fontClass < 12 ? fontClass % 4 : 0; // 0 regular, 1 bold, 2 bold italic, 3 italic
    VString faceName, character;
    QelError e = faceName.SetWide(face, WStrLen(face), kVStringUtf16LE);
    if (!e) e = character.SetWide(&c, 1, kVStringUtf16LE);
    if (e) return e;
    SheetFontRequest request{&faceName, fonts->GetScriptForChar(c), family, sizeTwips,
                             uint8_t(style == 1 || style == 2), uint8_t(style == 2 || style == 3), 1.0};
    bool substituted = false;
    e = canvas->SelectFont(request, &substituted);
    if (!e) e = canvas->MeasureTextRange(character, 0, 1, advance);
    if (!e) e = canvas->DrawCharAt(c, x, y);
    return e;
}

QelError SheetGlyphCacheCreate(SheetGlyphCache** out, SheetGlyphRenderFn render, void* user,
                               SheetGlyphDoneFn done) {
    *out = nullptr;
    auto* cache = static_cast<SheetGlyphCache*>(EngineAlloc(sizeof(SheetGlyphCache)));
    if (!cache) return generalErrMemoryError;
    auto* entries = static_cast<SheetGlyphEntry*>(EngineAlloc(sizeof(SheetGlyphEntry) * kSheetGlyphCacheEntries));
    if (!entries) {
        EngineFree(cache);
        return generalErrMemoryError;
    }
    memset(entries, 0, sizeof(SheetGlyphEntry) * kSheetGlyphCacheEntries);
    for (int i = 0; i < kSheetGlyphCacheEntries; ++i) {
        entries[i].next = &entries[(i + 1) % kSheetGlyphCacheEntries];
        entries[i].previous = &entries[(i + kSheetGlyphCacheEntries - 1) % kSheetGlyphCacheEntries];
    }
    *cache = SheetGlyphCache{entries, entries, render, user, done};
    *out = cache;
    return kQelOk;
}

namespace {

void MoveToHead(SheetGlyphCache* cache, SheetGlyphEntry* e) {
    if (e == cache->head) return;
    e->previous->next = e->next;
    e->next->previous = e->previous;
    SheetGlyphEntry* head = cache->head;
    e->next = head;
    e->previous = head->previous;
    head->previous->next = e;
    head->previous = e;
    cache->head = e;
}

bool Inked(const SheetGlyphPicture& p, int32_t row, int32_t col, uint8_t* grey) {
    const uint8_t* line = static_cast<const uint8_t*>(p.pixels) + size_t(row) * p.stride;
    if (p.kind == 1) {
        uint16_t v;
        memcpy(&v, line + size_t(col) * 2, 2);
        uint8_t high = uint8_t(v >> 8);
        *grey = uint8_t((high & 0xF8) | ((high & 0x08) ? 0x07 : 0));
        return v != 0xFFFF;
    }
    uint32_t v;
    memcpy(&v, line + size_t(col) * 4, 4);
    *grey = uint8_t(v);
    return (v & 0xFFFFFF) != 0xFFFFFF;
}

QelError Render(SheetGlyphCache* cache, SheetGlyphEntry* e, uint32_t key, int fontClass, int size, WCHAR c) {
    SheetGlyphPicture p{};
    int32_t advance = 0;
    QelError err = cache->render(cache->user, fontClass, size, c, &p, &advance);
    if (err) return err;
    if (p.kind != 1 && p.kind != 2) return generalErrNotImplemented;
    int32_t middle = p.height / 2;
    // The scan stays inside the picture: rows and columns are clamped to its size.
    int32_t rowFirst = middle - size < 0 ? 0 : middle - size;
    int32_t rowEnd = middle + size < p.height ? middle + size : p.height;
    int64_t colEnd64 = int64_t(advance) * 2;
    int32_t colEnd = colEnd64 < p.width ? int32_t(colEnd64 < 0 ? 0 : colEnd64) : p.width;
    int32_t minRow = INT32_MAX, maxRow = -1, minCol = INT32_MAX, maxCol = -1;
    uint8_t grey;
    if (p.pixels && p.stride > 0)
        for (int32_t r = rowFirst; r < rowEnd; ++r)
            for (int32_t col = 0; col < colEnd; ++col)
                if (Inked(p, r, col, &grey)) {
                    if (r < minRow) minRow = r;
                    if (r > maxRow) maxRow = r;
                    if (col < minCol) minCol = col;
                    if (col > maxCol) maxCol = col;
                }
    e->key = key;
    if (maxRow >= 0) {
        int32_t w = maxCol - minCol + 1, h = maxRow - minRow + 1;
        auto* pixels = static_cast<uint8_t*>(EngineAlloc(size_t(w) * h));
        if (!pixels) {
            e->key = 0;
            return generalErrMemoryError;
        }
        for (int32_t r = 0; r < h; ++r)
            for (int32_t col = 0; col < w; ++col) {
                Inked(p, minRow + r, minCol + col, &grey);
                pixels[size_t(r) * w + col] = grey;
            }
        e->pixels = pixels;
        e->width = w;
        e->height = h;
        e->left = minCol;
        e->rightMargin = advance - maxCol - 1;
        e->top = middle - minRow;
    } else {
        // A blank glyph (a space) still advances the pen.
        e->rightMargin = advance;
    }
    if (cache->done) cache->done(cache->user);
    return kQelOk;
}

} // namespace

QelError SheetGlyphCacheLookup(SheetGlyphCache* cache, int fontClass, int size, WCHAR c, SheetGlyphEntry** out) {
    if (!cache) return generalErrUnknownError;
    *out = nullptr;
    uint32_t key = uint32_t(c) | ((uint32_t(fontClass) & 0xF) | (uint32_t(size) & 0xFFF) << 4) << 16;
    SheetGlyphEntry* e = cache->head;
    for (int i = 0; i < kSheetGlyphCacheEntries && e->key; ++i, e = e->next) {
        if (e->key == key) {
            MoveToHead(cache, e);
            *out = e;
            return kQelOk;
        }
    }
    e = cache->head->previous; // the least recently used
    if (e->pixels) EngineFree(e->pixels);
    SheetGlyphEntry* next = e->next;
    SheetGlyphEntry* previous = e->previous;
    memset(e, 0, sizeof *e);
    e->next = next;
    e->previous = previous;
    // A glyph that failed to render stays empty at the old end of the ring, where the walk
    // from the head ends.
    QelError err = Render(cache, e, key, fontClass, size, c);
    if (err) return err;
    MoveToHead(cache, e);
    *out = e;
    return kQelOk;
}

void SheetGlyphCacheFree(SheetGlyphCache** cache) {
    if (!cache || !*cache) return;
    for (int i = 0; i < kSheetGlyphCacheEntries; ++i)
        if ((*cache)->entries[i].pixels) EngineFree((*cache)->entries[i].pixels);
    EngineFree((*cache)->entries);
    EngineFree(*cache);
    *cache = nullptr;
}
