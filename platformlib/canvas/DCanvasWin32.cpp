// DCanvasWin32: the object, its drawing state and stack, and the device
// context it configures from the state for each drawing call (pens, brushes,
// the 4x4 pattern brushes, colours, text alignment and the clip).
#include "platformlib/canvas/DCanvasWin32.h"

#include "platformlib/canvas/CanvasInternal.h"
#include "foundation/text/VString.h"
#include "platformlib/fonts/DFontWin32.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Window.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

HBITMAP CanvasCreate565Section(HDC dc, int32_t width, int32_t height, void** bits) {
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    *bits = nullptr;
    SetLastError(0);
    return CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
}

int32_t CanvasClamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

DCanvasWin32::DCanvasWin32()
    : glyphCache(nullptr), glyphCacheCanvas(nullptr), glyphCacheEnabled(1), refCount(1), bounds{0, 0, 0, 0},
      state(nullptr), stackFirst(nullptr), stackCount(0), stackLast(nullptr), kind(kCanvasWindow),
      fontManager(nullptr), currentFont(nullptr), window(nullptr), dc(nullptr), referenceDC(nullptr),
      offscreenBitmap(nullptr), pixels(nullptr), previousBitmap(nullptr), previousFont(nullptr),
      previousPen(nullptr), previousBrush(nullptr), previousTextColor(0), previousBackColor(0),
      previousBackMode(0), previousTextAlign(0), ownsDC(1), statePen(nullptr), stateBrush(nullptr),
      acquireDepth(0) {}

DCanvasWin32::~DCanvasWin32() {
    while (acquireDepth > 0) (void)ReleaseDC();
    if (IsOffscreen()) DeleteOffscreenDC();
    else if (dc && ownsDC) ::ReleaseDC(window, dc);
    dc = nullptr;
    if (currentFont) currentFont->Release();
    currentFont = nullptr;
    if (fontManager) fontManager->Release();
    fontManager = nullptr;
    if (state) {
        FreeFace(state);
        delete state;
        state = nullptr;
    }
    if (glyphCache) GlyphCacheFree(glyphCache);
    glyphCache = nullptr;
    if (glyphCacheCanvas) glyphCacheCanvas->Release();
    glyphCacheCanvas = nullptr;
    if (offscreenBitmap) DeleteObject(offscreenBitmap);
    offscreenBitmap = nullptr;
    while (stackLast) {
        StateNode* n = stackLast;
        stackLast = n->previous;
        FreeFace(&n->state);
        delete n;
    }
    stackFirst = nullptr;
    stackCount = 0;
}

void DCanvasWin32::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DCanvasWin32();
}

uint32_t DCanvasWin32::AddRef() {
    ++refCount;
    return 0;
}

uint32_t DCanvasWin32::Release() {
    if (--refCount > 0) return 0;
    DeletingDestructor(1);
    return 0;
}

QelError DCanvasWin32::Init(int32_t k, const CanvasRect* r, IQelFontManager* manager, HWND wnd) {
    if (!r || !manager || !wnd) return generalErrInvalidParameter;
    if (state) return generalErrInvalidParameter; // made once
    if (k != kCanvasWindow && k != kCanvasOffscreen && k != kCanvasOffscreenNoGlyphCache)
        return canvasErrNotImplemented;
    state = new (std::nothrow) CanvasState();
    if (!state) return canvasErrMemoryError;
    window = wnd;
    fontManager = manager;
    fontManager->AddRef();
    kind = k == kCanvasWindow ? kCanvasWindow : kCanvasOffscreen;
    QelError e = SetBounds(r);
    if (k == kCanvasOffscreenNoGlyphCache || e != kQelOk) return e;

    if (GlyphCacheCreate(&glyphCache) != kQelOk) {
        glyphCache = nullptr;
        return canvasErrMemoryError;
    }
    DCanvasWin32* cacheCanvas = new (std::nothrow) DCanvasWin32();
    if (!cacheCanvas) return canvasErrMemoryError;
    const CanvasRect cacheBounds{0, 0, kGlyphCanvasWidth, kGlyphCanvasHeight};
    cacheCanvas->paintedOnlyWhereRendered = true;
    // A cache canvas that could not be made only costs the cache its hits.
    (void)cacheCanvas->Init(kCanvasOffscreenNoGlyphCache, &cacheBounds, manager, wnd);
    glyphCacheCanvas = cacheCanvas;
    return kQelOk;
}

QelError DCanvasWin32::NotImplemented(const void* argument) {
    return argument ? canvasErrNotImplemented : generalErrInvalidParameter;
}

QelError DCanvasWin32::NotImplemented2(const void* argument) { return NotImplemented(argument); }

// ---- device context ---------------------------------------------------------------------------

UINT DCanvasWin32::MapTextAlign(uint32_t align) {
    switch (align) {
    case kCanvasAlignCentre: return TA_CENTER | TA_TOP;
    case kCanvasAlignBaseline: return TA_BASELINE | TA_LEFT;
    case kCanvasAlignBottom: return TA_BOTTOM | TA_LEFT;
    default: return TA_TOP | TA_LEFT;
    }
}

QelError DCanvasWin32::SetDeviceContext(HDC lent, uint32_t) {
    if (!lent || !state) return generalErrInvalidParameter;
    while (acquireDepth > 0) {
        QelError e = ReleaseDC();
        if (e != kQelOk) return e;
    }
    if (IsOffscreen()) {
        // The memory device context follows the lent one; the old one would leak.
        DeleteOffscreenDC();
        referenceDC = lent;
        ownsDC = 0;
        return offscreenBitmap ? CreateOffscreenDC() : kQelOk;
    }
    if (dc && ownsDC) ::ReleaseDC(window, dc);
    dc = lent;
    ownsDC = 0;
    return kQelOk;
}

QelError DCanvasWin32::DetachDeviceContext() {
    if (ownsDC) return kQelOk;
    // Give the caller its device context back as it lent it.
    while (acquireDepth > 0) (void)ReleaseDC();
    if (!IsOffscreen()) dc = nullptr;
    referenceDC = nullptr;
    ownsDC = 1;
    return kQelOk;
}

QelError DCanvasWin32::CreateOffscreenBitmap() {
    pixels = nullptr;
    HDC windowDC = GetDC(window);
    if (!windowDC) return QelLastPlatformError();
    void* bits = nullptr;
    HBITMAP bitmap = CanvasCreate565Section(windowDC, bounds.width, -bounds.height, &bits); // top-down
    QelError e = bitmap ? kQelOk : QelLastPlatformError();
    ::ReleaseDC(window, windowDC);
    if (e != kQelOk) return e;
    offscreenBitmap = bitmap;
    pixels = bits;
    return kQelOk;
}

QelError DCanvasWin32::CreateOffscreenDC() {
    HDC reference = referenceDC;
    bool fetched = false;
    if (!reference) {
        reference = GetDC(window);
        if (!reference) return QelLastPlatformError();
        fetched = true;
    }
    QelError e = kQelOk;
    SetLastError(0);
    HDC memory = CreateCompatibleDC(reference);
    if (!memory) e = QelLastPlatformError();
    if (memory) {
        SetLastError(0);
        HGDIOBJ old = SelectObject(memory, offscreenBitmap);
        if (!old || old == HGDI_ERROR) e = QelLastPlatformError();
        else previousBitmap = old;
        SelectObject(memory, GetStockObject(NULL_BRUSH));
        SelectObject(memory, GetStockObject(NULL_PEN));
        SelectObject(memory, GetStockObject(SYSTEM_FONT));
        if (e != kQelOk) DeleteDC(memory);
        else dc = memory;
    }
    if (fetched) ::ReleaseDC(window, reference);
    return e;
}

void DCanvasWin32::DeleteOffscreenDC() {
    if (!dc) return;
    if (previousBitmap) SelectObject(dc, previousBitmap);
    previousBitmap = nullptr;
    DeleteDC(dc);
    dc = nullptr;
}

QelError DCanvasWin32::CreateStatePen(bool widthOne, HPEN* penOut) {
    *penOut = nullptr;
    int style = PS_NULL;
    if (state->lineStyle == kCanvasLineSolid) style = PS_SOLID;
    else if (state->lineStyle >= 2 && state->lineStyle <= 4) style = PS_DASH;
    SetLastError(0);
    HPEN pen = CreatePen(style, widthOne ? 1 : state->lineWidth, CanvasColorRef(state->foreground));
    if (!pen) return QelLastPlatformError();
    *penOut = pen;
    return kQelOk;
}

QelError DCanvasWin32::CreatePatternBitmap(HBITMAP* bitmapOut) {
    *bitmapOut = nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = CanvasCreate565Section(dc, 4, 4, &bits); // bottom-up
    if (!bitmap) return QelLastPlatformError();
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) {
        QelError e = QelLastPlatformError();
        DeleteObject(bitmap);
        return e;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    HBRUSH background = CreateSolidBrush(CanvasColorRef(state->background));
    const RECT all{0, 0, 4, 4};
    if (background) {
        ::FillRect(memory, &all, background);
        DeleteObject(background);
    }
    HPEN pen = nullptr;
    QelError e = CreateStatePen(true, &pen);
    if (e == kQelOk) {
        HGDIOBJ oldPen = SelectObject(memory, pen);
        const uint16_t p = state->fillPattern;
        if (p == 0 || p == 4) {
            MoveToEx(memory, 0, 3, nullptr);
            LineTo(memory, 4, 3);
        }
        if (p == 1 || p == 4) {
            MoveToEx(memory, 3, 0, nullptr);
            LineTo(memory, 3, 4);
        }
        if (p == 3 || p == 5) {
            MoveToEx(memory, 0, 0, nullptr);
            LineTo(memory, 4, 4);
        }
        if (p == 2 || p == 5) {
            MoveToEx(memory, 3, 0, nullptr);
            LineTo(memory, -1, 4);
        }
        SelectObject(memory, oldPen);
        DeleteObject(pen);
    }
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    if (e != kQelOk) {
        DeleteObject(bitmap);
        return e;
    }
    *bitmapOut = bitmap;
    return kQelOk;
}

QelError DCanvasWin32::BitmapToPackedDib(HBITMAP bitmap, uint8_t** packedOut) {
    *packedOut = nullptr;
    DIBSECTION section{};
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || !section.dsBm.bmBits)
        return generalErrInvalidParameter;
    const size_t rowBytes = static_cast<size_t>(section.dsBm.bmWidthBytes);
    const size_t rows = static_cast<size_t>(section.dsBm.bmHeight < 0 ? -section.dsBm.bmHeight
                                                                     : section.dsBm.bmHeight);
    const size_t size = sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD) + rowBytes * rows;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block) return canvasErrMemoryError;
    BITMAPINFOHEADER header = section.dsBmih;
    header.biSize = sizeof(BITMAPINFOHEADER);
    std::memcpy(block, &header, sizeof(header));
    std::memcpy(block + sizeof(header), section.dsBitfields, 3 * sizeof(DWORD));
    std::memcpy(block + sizeof(header) + 3 * sizeof(DWORD), section.dsBm.bmBits, rowBytes * rows);
    *packedOut = block;
    return kQelOk;
}

QelError DCanvasWin32::CreateStateBrush(HBRUSH* brushOut) {
    *brushOut = nullptr;
    if (state->fillStyle == kCanvasFillSolid) {
        SetLastError(0);
        HBRUSH b = CreateSolidBrush(CanvasColorRef(state->foreground));
        if (!b) return QelLastPlatformError();
        *brushOut = b;
        return kQelOk;
    }
    if (state->fillStyle == kCanvasFillPattern) {
        HBITMAP tile = nullptr;
        QelError e = CreatePatternBitmap(&tile);
        if (e != kQelOk) return e;
        uint8_t* packed = nullptr;
        e = BitmapToPackedDib(tile, &packed);
        DeleteObject(tile);
        if (e != kQelOk) return e;
        SetLastError(0);
        HBRUSH b = CreateDIBPatternBrushPt(packed, DIB_RGB_COLORS);
        e = b ? kQelOk : QelLastPlatformError();
        std::free(packed);
        *brushOut = b;
        return e;
    }
    *brushOut = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    return kQelOk;
}

void DCanvasWin32::UndoState() {
    if (!dc) return;
    if (previousFont) SelectObject(dc, previousFont);
    SetTextColor(dc, previousTextColor);
    SetBkColor(dc, previousBackColor);
    if (previousBackMode) SetBkMode(dc, previousBackMode);
    ::SetTextAlign(dc, previousTextAlign);
    if (previousPen) SelectObject(dc, previousPen);
    if (previousBrush) SelectObject(dc, previousBrush);
    if (statePen) DeleteObject(statePen);
    if (stateBrush && stateBrush != GetStockObject(NULL_BRUSH)) DeleteObject(stateBrush);
    statePen = nullptr;
    stateBrush = nullptr;
    previousFont = previousPen = previousBrush = nullptr;
    previousBackMode = 0;
    previousTextAlign = 0;
}

QelError DCanvasWin32::ApplyState() {
    // Font: the font object's GDI font at its current size and style.
    previousFont = nullptr;
    HFONT font = nullptr;
    if (auto* f = dynamic_cast<DFontWin32*>(currentFont)) font = f->CurrentGdiFont();
    // Without a font of its own the canvas leaves the context's font alone, so
    // a lent context keeps the font its owner chose.
    if (font) {
        previousFont = SelectObject(dc, font);
        if (!previousFont || previousFont == HGDI_ERROR) previousFont = GetStockObject(SYSTEM_FONT);
    }

    previousTextColor = GetTextColor(dc);
    previousBackColor = GetBkColor(dc);
    previousBackMode = GetBkMode(dc);
    previousTextAlign = ::GetTextAlign(dc);

    QelError e = CreateStatePen(false, &statePen);
    if (e == kQelOk) e = CreateStateBrush(&stateBrush);
    if (e != kQelOk) return e;
    previousPen = SelectObject(dc, statePen);
    previousBrush = SelectObject(dc, stateBrush);

    SetLastError(0);
    if (SetTextColor(dc, CanvasColorRef(state->foreground)) == CLR_INVALID) return QelLastPlatformError();
    if (SetBkColor(dc, CanvasColorRef(state->background)) == CLR_INVALID) return QelLastPlatformError();
    SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, MapTextAlign(state->textAlign));

    // The clip takes one more column and row than its width and height say.
    const CanvasRect& c = state->clip;
    HRGN clip = CreateRectRgn(c.x, c.y, CanvasClamp32(int64_t(c.x) + c.width + 1),
                              CanvasClamp32(int64_t(c.y) + c.height + 1));
    if (!clip) return QelLastPlatformError();
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    return kQelOk;
}

QelError DCanvasWin32::AcquireDC(HDC* dcOut) {
    if (dcOut) *dcOut = nullptr;
    if (!state) return generalErrInvalidParameter;
    bool fetched = false;
    if (!dc) {
        if (IsOffscreen()) {
            if (!offscreenBitmap) return generalErrInvalidParameter;
            QelError e = CreateOffscreenDC();
            if (e != kQelOk) return e;
        } else {
            SetLastError(0);
            dc = GetDC(window);
            if (!dc) return QelLastPlatformError();
            fetched = true;
        }
    }
    // A second acquisition while one is held applies the state afresh, so the
    // objects of the first are not lost and the final release restores the
    // device context as it was found.
    if (acquireDepth > 0) UndoState();
    QelError e = ApplyState();
    if (e != kQelOk) {
        UndoState();
        if (acquireDepth == 0 && fetched) {
            ::ReleaseDC(window, dc);
            dc = nullptr;
        } else if (acquireDepth > 0) {
            (void)ApplyState(); // the outer holder keeps a configured context
        }
        return e;
    }
    ++acquireDepth;
    if (dcOut) *dcOut = dc;
    return kQelOk;
}

QelError DCanvasWin32::ReleaseDC() {
    if (!dc || acquireDepth == 0) return kQelOk;
    if (--acquireDepth > 0) return kQelOk;
    UndoState();
    if (!IsOffscreen() && ownsDC) {
        ::ReleaseDC(window, dc);
        dc = nullptr;
    }
    return kQelOk;
}

HBITMAP DCanvasWin32::GetBitmapHandle() { return offscreenBitmap; }

// ---- state ------------------------------------------------------------------------------------

int32_t DCanvasWin32::ScaleValue(int32_t v, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return v;
    return CanvasClamp32(int64_t(v) * numerator / denominator);
}

CanvasPoint DCanvasWin32::ScalePoint(const CanvasPoint& p) const {
    return {ScaleValue(p.x, state->scaleNumerator, state->scaleDenominator),
            ScaleValue(p.y, state->scaleNumerator, state->scaleDenominator)};
}

CanvasRect DCanvasWin32::ScaleRect(const CanvasRect& r) const {
    const int32_t n = state->scaleNumerator, d = state->scaleDenominator;
    return {ScaleValue(r.x, n, d), ScaleValue(r.y, n, d), ScaleValue(r.width, n, d), ScaleValue(r.height, n, d)};
}

void DCanvasWin32::FreeFace(CanvasState* s) {
    delete const_cast<VString*>(s->font.face);
    s->font.face = nullptr;
}

QelError DCanvasWin32::CopyState(const CanvasState& from, CanvasState* to) {
    *to = from;
    to->font.face = nullptr;
    if (!from.font.face) return kQelOk;
    VString* face = new (std::nothrow) VString();
    if (!face) return generalErrMemoryError;
    QelError e = face->Assign(from.font.face);
    if (e != kQelOk) {
        delete face;
        return generalErrMemoryError;
    }
    to->font.face = face;
    return kQelOk;
}

QelError DCanvasWin32::PushState() {
    if (!state) return generalErrInvalidParameter;
    StateNode* node = new (std::nothrow) StateNode();
    if (!node) return canvasErrMemoryError;
    if (CopyState(*state, &node->state) != kQelOk) {
        delete node;
        return canvasErrMemoryError;
    }
    node->previous = stackLast;
    stackLast = node;
    if (!stackFirst) stackFirst = node;
    ++stackCount;
    return kQelOk;
}

QelError DCanvasWin32::PopState() {
    if (!state) return generalErrInvalidParameter;
    StateNode* node = stackLast;
    if (!node) return generalErrItemNotFound;
    stackLast = node->previous;
    if (stackFirst == node) stackFirst = nullptr;
    --stackCount;
    FreeFace(state);
    *state = node->state; // the face moves over with it
    delete node;

    // Through the setters once more, so the canvas follows the restored state;
    // the font description is copied, as selecting rewrites the state's face.
    const CanvasState s = *state;
    QelError e = SetClipRect(&s.clip);
    if (e == kQelOk) e = SetScale(s.scaleNumerator, s.scaleDenominator);
    if (e == kQelOk) e = SetUserValue(s.userValue);
    if (e == kQelOk) e = SetBackColor(&s.background);
    if (e == kQelOk) e = SetForeColor(&s.foreground);
    if (e == kQelOk) e = SetFillStyle(&s.fillStyle, &s.fillPattern);
    if (e == kQelOk) e = SetLineStyle(&s.lineStyle, s.lineWidth, s.lineExtra);
    if (e != kQelOk) return e;
    // No font was active when the state was kept and none is now: there is nothing to restore, and
    // selecting one would make the font manager list the device's faces for a canvas that may never
    // draw text.
    if (!s.font.face && !currentFont) return kQelOk;
    VString face;
    FontDescription font = s.font;
    if (s.font.face) {
        if (face.Assign(s.font.face) != kQelOk) return generalErrMemoryError;
        font.face = &face;
    }
    uint8_t exact = 0;
    return SelectFont(&font, &exact);
}

QelError DCanvasWin32::GetCanvasKind(int32_t* kindOut) {
    if (!kindOut) return generalErrInvalidParameter;
    *kindOut = kind;
    return kQelOk;
}

QelError DCanvasWin32::GetBounds(CanvasRect* boundsOut) {
    if (!boundsOut) return generalErrInvalidParameter;
    *boundsOut = bounds;
    return kQelOk;
}

static bool SameRect(const CanvasRect& a, const CanvasRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

QelError DCanvasWin32::SetBounds(const CanvasRect* r) {
    if (!r || !state) return generalErrInvalidParameter;
    if (SameRect(*r, bounds)) return kQelOk;
    // A clip that covered the whole canvas keeps covering it.
    if (SameRect(state->clip, bounds)) state->clip = *r;
    bounds = *r;
    if (!IsOffscreen()) return kQelOk;

    while (acquireDepth > 0) (void)ReleaseDC();
    DeleteOffscreenDC();
    if (offscreenBitmap) DeleteObject(offscreenBitmap);
    offscreenBitmap = nullptr;
    pixels = nullptr;
    QelError e = CreateOffscreenBitmap();
    if (e != kQelOk || paintedOnlyWhereRendered) return e;
    HDC d = nullptr;
    e = AcquireDC(&d);
    if (e != kQelOk) return e;
    const RECT all{bounds.x, bounds.y, CanvasClamp32(int64_t(bounds.x) + bounds.width),
                   CanvasClamp32(int64_t(bounds.y) + bounds.height)};
    ::FillRect(d, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return ReleaseDC();
}

QelError DCanvasWin32::GetStateTag(uint16_t* tagOut) {
    if (!tagOut || !state) return generalErrInvalidParameter;
    *tagOut = state->stateTag;
    return kQelOk;
}

QelError DCanvasWin32::SetUserValue(uint16_t value) {
    if (!state) return generalErrInvalidParameter;
    state->userValue = value;
    return kQelOk;
}

QelError DCanvasWin32::GetUserValue(uint16_t* valueOut) {
    if (!valueOut || !state) return generalErrInvalidParameter;
    *valueOut = state->userValue;
    return kQelOk;
}

QelError DCanvasWin32::SetScale(int32_t numerator, int32_t denominator) {
    if (!state) return generalErrInvalidParameter;
    // Every coordinate is divided by the denominator.
    if (denominator == 0) return canvasErrInvalidParameter;
    state->scaleNumerator = numerator;
    state->scaleDenominator = denominator;
    return kQelOk;
}

QelError DCanvasWin32::GetScale(int32_t* numeratorOut, int32_t* denominatorOut) {
    if (!numeratorOut || !denominatorOut || !state) return generalErrInvalidParameter;
    *numeratorOut = state->scaleNumerator;
    *denominatorOut = state->scaleDenominator;
    return kQelOk;
}

QelError DCanvasWin32::SetClipRect(const CanvasRect* clip) {
    if (!clip || !state) return generalErrInvalidParameter;
    state->clip = *clip;
    return kQelOk;
}

QelError DCanvasWin32::GetClipRect(CanvasRect* clipOut) {
    if (!clipOut || !state) return generalErrInvalidParameter;
    *clipOut = state->clip;
    return kQelOk;
}

QelError DCanvasWin32::SetForeColor(const CanvasColor* color) {
    if (!color || !state) return generalErrInvalidParameter;
    state->foreground = *color;
    return kQelOk;
}

QelError DCanvasWin32::GetForeColor(CanvasColor* colorOut) {
    if (!colorOut || !state) return generalErrInvalidParameter;
    *colorOut = state->foreground;
    return kQelOk;
}

QelError DCanvasWin32::SetBackColor(const CanvasColor* color) {
    if (!color || !state) return generalErrInvalidParameter;
    state->background = *color;
    return kQelOk;
}

QelError DCanvasWin32::GetBackColor(CanvasColor* colorOut) {
    if (!colorOut || !state) return generalErrInvalidParameter;
    *colorOut = state->background;
    return kQelOk;
}

QelError DCanvasWin32::SetCharacterSpacing(float spacing) {
    if (!state) return generalErrInvalidParameter;
    state->characterSpacing = spacing;
    return kQelOk;
}

QelError DCanvasWin32::SetWordSpacing(float spacing) {
    if (!state) return generalErrInvalidParameter;
    state->wordSpacing = spacing;
    return kQelOk;
}

QelError DCanvasWin32::SetTextAlign(uint32_t align) {
    if (!state) return generalErrInvalidParameter;
    state->textAlign = align;
    if (dc && acquireDepth > 0) ::SetTextAlign(dc, MapTextAlign(align));
    return kQelOk;
}

QelError DCanvasWin32::GetTextAlign(uint32_t* alignOut) {
    if (!alignOut || !state) return generalErrInvalidParameter;
    *alignOut = state->textAlign;
    return kQelOk;
}

QelError DCanvasWin32::SetFillStyle(const uint16_t* style, const uint16_t* pattern) {
    if (!state) return generalErrInvalidParameter;
    if (style) state->fillStyle = *style;
    if (pattern) state->fillPattern = *pattern;
    return kQelOk;
}

QelError DCanvasWin32::GetFillStyle(uint16_t* styleOut, uint16_t* patternOut) {
    if (!styleOut || !patternOut || !state) return generalErrInvalidParameter;
    *styleOut = state->fillStyle;
    *patternOut = state->fillPattern;
    return kQelOk;
}

QelError DCanvasWin32::SetLineStyle(const uint16_t* style, int32_t width, int32_t extra) {
    if (!state) return generalErrInvalidParameter;
    if (style) state->lineStyle = *style;
    state->lineWidth = width;
    state->lineExtra = extra;
    return kQelOk;
}

QelError DCanvasWin32::GetLineStyle(uint16_t* styleOut, int32_t* widthOut, int32_t* extraOut) {
    if (!state) return generalErrInvalidParameter;
    if (styleOut) *styleOut = state->lineStyle;
    if (widthOut) *widthOut = state->lineWidth;
    if (extraOut) *extraOut = state->lineExtra;
    return kQelOk;
}

QelError DCanvasWin32::SetGlyphCacheEnabled(uint8_t enabled) {
    glyphCacheEnabled = enabled;
    return kQelOk;
}
