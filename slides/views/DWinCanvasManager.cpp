// The slideshow's canvas manager on the device.
#include "slides/views/DWinCanvasManager.h"

#include "appshell/AppShellDevice.h"
#include "foundation/text/VString.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "platformlib/fonts/IQelFont.h"
#include "slides/views/DWinResourceManager.h"
#include "wince/Gdi.h"
#include "wince/Resource.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

namespace {

// FillRectBlack and FillSelection pass their colour through SetFillColor, so black or the
// selection colour stays the current fill colour afterwards. White is used differently:
// FillRectWhite sets it on the canvas for one fill, and SetTextColor puts it in place of the given
// colour for inverse text.
constexpr CanvasColor kBlack{0, 0, 0, 0};
constexpr CanvasColor kWhite{0, 255, 255, 255};
constexpr CanvasColor kSelection{0, 0x71, 0x7d, 0xa7};

bool IsEmpty(const CanvasRect& r) { return r.width <= 0 || r.height <= 0; }

// Grows into to the smallest rectangle holding both. For example {10,10,20,20} with {50,0,10,10}
// has left 10, top 0, right 60 and bottom 30, so it becomes {10,0,50,30}.
void Unite(CanvasRect* into, const CanvasRect& add) {
    // An empty rectangle gives up its origin too. Otherwise the pending rectangle, which starts as
    // {0,0,0,0}, would stretch the first union to the window's corner.
    if (IsEmpty(*into)) {
        *into = add;
        return;
    }
    // The edges are worked out in 64 bits because x plus width can pass the 32-bit range; the
    // resulting extents are then cut to INT32_MAX.
    const int64_t left = std::min<int64_t>(into->x, add.x), top = std::min<int64_t>(into->y, add.y);
    const int64_t right = std::max<int64_t>(int64_t(into->x) + into->width, int64_t(add.x) + add.width);
    const int64_t bottom = std::max<int64_t>(int64_t(into->y) + into->height, int64_t(add.y) + add.height);
    *into = CanvasRect{int32_t(left), int32_t(top), int32_t(std::min<int64_t>(right - left, INT32_MAX)),
                       int32_t(std::min<int64_t>(bottom - top, INT32_MAX))};
}

// The UTF-16 unit at index of a text in any encoding; false past its end.
bool UnitAt(const VString* text, uint32_t index, WCHAR* unit) {
    if (!text || !text->text) return false;
    // UTF-16 is read byte by byte in either order without a copy: the big-endian bytes 0x00 0x57
    // give 0x0057, "W".
    if (VString::IsWideEncoding(text->encoding)) {
        if (index >= text->byteLength / 2) return false;
        const auto* b = reinterpret_cast<const uint8_t*>(text->text) + 2 * size_t(index);
        *unit = text->encoding == kVStringUtf16BE ? WCHAR((b[0] << 8) | b[1]) : WCHAR(b[0] | (b[1] << 8));
        return true;
    }
    // Other encodings are converted in a copy, so the caller's text stays as it is. The index
    // therefore counts UTF-16 units of the converted text, not bytes. A failed conversion also
    // answers false, which GetCharWidth reports as an index out of range.
    VString wide;
    if (wide.Assign(text) != kQelOk || wide.ConvertTo(kVStringUtf16LE) != kQelOk) return false;
    if (index >= wide.byteLength / 2) return false;
    *unit = wide.GetWideText()[index];
    return true;
}

} // namespace

// The black outlasts the call: a later FillRect, FrameRect or DrawLine without its own
// SetFillColor draws black.
QelError DCanvasManager::FillRectBlack(int32_t target, const CanvasRect* rect) {
    if (QelError e = SetFillColor(&kBlack)) return e;
    return FillRect(target, rect);
}

namespace {

// The standard 4:3 slide keeps the sizes the 4:3 rules have always given.
bool StandardShape(int64_t width, int64_t height) { return width * 3 == height * 4; }

// The largest width:height rectangle inside an area (a letterboxed slide).
void LargestOfShape(int64_t areaWidth, int64_t areaHeight, int64_t width, int64_t height, int64_t* w, int64_t* h) {
    // The proportions are compared by cross products, so no rounding enters the choice. In 640 by
    // 480 a 16:9 shape gives 5760 <= 7680, so the width limits it: 640 by 360. A 3:4 shape gives
    // 2560 > 1440, so the height limits it: 360 by 480.
    if (areaWidth * height <= areaHeight * width) {
        *w = areaWidth;
        *h = areaWidth * height / width;
    } else {
        *w = areaHeight * width / height;
        *h = areaHeight;
    }
}

} // namespace

// Derives the metrics from the height of a 10 point font and the width of its "W". The measuring
// calls come first, so an error leaves the old metrics whole. That font stays selected afterwards,
// so a caller must select its own again before drawing.
QelError DCanvasManager::ComputeTextMetrics(int32_t width, int32_t height, int32_t pageTwips, int32_t margin) {
    if (QelError e = SelectFont(2, 1, 10, 0, 0)) return e;
    int32_t h = 0, descent = 0, w = 0;
    if (QelError e = GetFontHeight(&h, &descent)) return e;
    VString reference;
    if (QelError e = reference.SetBytes("W", 1, kVStringCp1252)) return e;
    uint32_t encoding = kVStringUtf16LE;
    if (QelError e = GetTextEncoding(&encoding)) return e;
    if (QelError e = reference.ConvertTo(encoding)) return e;
    if (QelError e = GetCharWidth(&reference, 0, &w)) return e;
    // Every divisor and every per-pixel value is at least 1: a font that measures nothing, a window narrower
    // than the scroll bar or wider than the page would otherwise divide by zero here or in line breaking.
    w = std::max(w, 1);
    h = std::max(h, 1);
    const int32_t a = std::max(width, 1);
    const int32_t t = std::max(pageTwips, 1);
    metrics.metricsSet = 1;
    metrics.lineHeight = h;
    metrics.lineHeight2 = h;
    metrics.smallGap = w / 3;
    // A height of 240 with lines of 13 pixels holds 18 lines and gives class 2; with lines of 12
    // it holds 20 and gives class 1.
    metrics.lineCountClass = height / h < 20 ? 2 : 1;
    metrics.margin = margin;
    // The number of whole "W" widths between the two margins. With a width of 305, a margin of 2
    // and a "W" of 10 pixels, 301 / 10 gives 30; for a page of 12240 twips the page scale is then
    // 30 * 12240 / (45 * 305) = 26.
    const int64_t f = (int64_t(a) - 2 * int64_t(margin)) / w;
    metrics.pageScale = int32_t(f * t / (45 * int64_t(a)));
    // The two inch values below are derived from this rounded figure, not from the page width
    // itself. 12240 twips over 305 pixels give 40 twips per pixel, then 1440 / 40 = 36 pixels per
    // inch and 18 per half inch.
    metrics.twipsPerPixel = std::max(t / a, 1);
    metrics.pixelsPerInch = std::max(1440 / metrics.twipsPerPixel, 1);
    metrics.pixelsPerHalfInch = std::max(720 / metrics.twipsPerPixel, 1);
    metrics.fourWidths = 4 * w;
    metrics.widthW = w;
    metrics.textAreaWidth = a;
    return kQelOk;
}

// ComputeTextMetrics leaves the scroll steps alone, so the values set here last through each new
// layout.
DWinCanvasManager::DWinCanvasManager() {
    metrics.scrollStepX = 6;
    metrics.scrollStepY = 6;
}

// Gives back the three references this object holds. The class factory and the resource manager
// are borrowed and must not be released here.
DWinCanvasManager::~DWinCanvasManager() {
    if (windowCanvas) windowCanvas->Release();
    if (offscreenCanvas) offscreenCanvas->Release();
    if (fontManager) fontManager->Release();
}

// The canvas is handed out only when every step has succeeded; on an error canvasOut is not
// written. The caller owns the reference it receives.
QelError DWinCanvasManager::CreateCanvas(ICanvas** canvasOut, int32_t kind, const CanvasRect* bounds) {
    if (!canvasOut || !bounds) return generalErrInvalidParameter;
    if (!classFactory) return generalErrNULLPointer;
    // Made along with the first canvas and kept until the destructor. Until then
    // GetFontResolution, SetFontResolution and GetScriptForChar have no manager to ask and fall
    // back.
    if (!fontManager) {
        void* object = nullptr;
        if (QelError e = classFactory->CreateInstance(kQelClassFontManager, &object)) return e;
        if (!object) return generalErrMemoryError;
        fontManager = static_cast<IQelFontManager*>(object);
    }
    ICanvas* canvas = nullptr;
    QelError e = classFactory->CreateCanvasWithFonts(&canvas, kind, bounds);
    // A missing canvas is a failure even when the factory reports none. An error that comes with a
    // canvas goes on to the check below, which releases that canvas.
    if (!canvas) return e ? e : generalErrMemoryError;
    // The render engine and the slide-number box place text by its top, where the platform canvas starts
    // at the baseline (the slide renderer sets the baseline itself on the canvases it draws on).
    if (e == kQelOk) e = canvas->SetTextAlign(kCanvasAlignTop);
    if (e) {
        canvas->Release();
        return e;
    }
    *canvasOut = canvas;
    return kQelOk;
}

QelError DWinCanvasManager::Initialize(DWinResourceManager* resources, const CanvasRect* client, HWND mainWindow) {
    if (!resources || !client) return generalErrInvalidParameter;
    window = mainWindow;
    resourceManager = resources;
    clientRect = *client;
    // The factory learns the main window before any canvas is made. With no factory this step is
    // passed over, and CreateCanvas then ends the call with generalErrNULLPointer.
    if (classFactory)
        if (QelError e = classFactory->SetMainWindow(mainWindow)) return e;
    ICanvas* created = nullptr;
    if (QelError e = CreateCanvas(&created, kQelCanvasWindow, client)) return e;
    // The old canvas goes only once its replacement exists, so a repeated Initialize that fails to
    // create one keeps the canvas it had. The offscreen canvas is replaced in the same way.
    if (windowCanvas) windowCanvas->Release();
    windowCanvas = created;
    // The offscreen canvas takes the client's size but starts at 0,0, while the window canvas
    // keeps the client's position.
    const CanvasRect offscreen{0, 0, client->width, client->height};
    created = nullptr;
    if (QelError e = CreateCanvas(&created, kQelCanvasOffscreen, &offscreen)) return e;
    if (offscreenCanvas) offscreenCanvas->Release();
    offscreenCanvas = created;
    offscreenWidth = client->width;
    offscreenHeight = client->height;
    int vertical = 0, horizontal = 0, diagonal = 0;
    if (QelError e = AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal)) return e;
    screenDpi = diagonal;
    return kQelOk;
}

void DWinCanvasManager::ComputeAutomaticZoom() {
    const int64_t w = clientRect.width, h = clientRect.height;
    // The side that runs out first sets the zoom. A client of 800 by 400 is wider than 4:3 and
    // gives 400 * 1000 / 480 = 833; one of 480 by 640 is narrower and gives 480 * 1000 / 640 =
    // 750.
    int64_t z = w >= 4 * h / 3 ? h * 1000 / 480 : w * 1000 / 640;
    if (!StandardShape(slideShapeWidth, slideShapeHeight)) {
        // The deck's picture at zoom 1000 (inside the 640 by 480 area) fits the client whole.
        int64_t pictureWidth = 0, pictureHeight = 0;
        LargestOfShape(640, 480, slideShapeWidth, slideShapeHeight, &pictureWidth, &pictureHeight);
        // The smaller ratio wins, so neither side overflows. A 16:9 picture is 640 by 360 at zoom
        // 1000; in a client of 800 by 400 the ratios are 1250 and 1111, so the zoom is 1111.
        z = std::min(w * 1000 / std::max<int64_t>(pictureWidth, 1), h * 1000 / std::max<int64_t>(pictureHeight, 1));
    }
    // A minimised window (no height) would give zoom 0, which asks for the automatic zoom again, for ever.
    z = std::clamp<int64_t>(z, 1, 0x7FFFFFFF);
    (void)SetZoom(uint32_t(z), 1);
}

QelError DWinCanvasManager::SetZoom(uint32_t z, uint8_t keepAutomatic) {
    if (z == 0) {
        // ComputeAutomaticZoom calls back into this method with a zoom of at least 1 and
        // keepAutomatic 1, so the nested call stores the zoom and leaves this flag set.
        automaticZoom = 1;
        ComputeAutomaticZoom();
        return kQelOk;
    }
    // With the flag off, SetClientRect and SetSlideProportions no longer refit the zoom.
    if (!keepAutomatic) automaticZoom = 0;
    zoom = z;
    // The view is the 640 by 480 area at this zoom, rounded down: 833 gives 533 by 399.
    // GetSlideSize fits the slide's shape into it.
    viewRect.width = int32_t(std::min<uint64_t>(640ull * z / 1000, INT32_MAX));
    viewRect.height = int32_t(std::min<uint64_t>(480ull * z / 1000, INT32_MAX));
    return kQelOk;
}

QelError DWinCanvasManager::SetClientRect(const CanvasRect* rect) {
    if (!rect) return generalErrInvalidParameter;
    if (windowCanvas) {
        CanvasRect old{};
        if (QelError e = windowCanvas->GetBounds(&old)) return e;
        if (QelError e = windowCanvas->SetBounds(rect)) return e;
    }
    if (offscreenCanvas)
        if (QelError e = SetOffscreenSize(rect->width, rect->height)) return e;
    // The automatic zoom is computed from clientRect, so the new rectangle must be stored first.
    // An error above returns before this and leaves the old rectangle and zoom in place.
    clientRect = *rect;
    if (automaticZoom) ComputeAutomaticZoom();
    return kQelOk;
}

QelError DWinCanvasManager::RefreshScreenDpi(int32_t* dpiOut) {
    // Without a window this succeeds but does not write dpiOut, so the caller must give its
    // variable a value beforehand.
    if (!window) return kQelOk;
    int vertical = 0, horizontal = 0, diagonal = 0;
    if (QelError e = AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal)) return e;
    screenDpi = diagonal;
    if (dpiOut) *dpiOut = diagonal;
    return kQelOk;
}

uint32_t DWinCanvasManager::GetFontResolution() const {
    return fontManager ? fontManager->GetResolution() : kQelUnknown;
}

void DWinCanvasManager::SetFontResolution(uint32_t dotsPerInch) {
    // Before the first canvas exists the request is dropped, and the factory is not told either.
    if (!fontManager) return;
    // The font manager exists, so the factory's resolution would reach only a manager made later: the one
    // in use is switched itself, and every font selected from now on is made at the new resolution.
    fontManager->SetResolution(dotsPerInch);
    if (classFactory) classFactory->SetResolution(int32_t(dotsPerInch));
}

QelError DWinCanvasManager::SetTextAreaSize(int32_t width, int32_t height) {
    if (QelError e = ComputeTextMetrics(width - 15, height, 12240, 2)) return e;
    // ComputeTextMetrics sets the page scale afresh on each call, so the extra tenth does not
    // build up over repeated calls. In whole numbers a scale of 26 becomes 28.
    metrics.pageScale = metrics.pageScale * 110 / 100;
    metrics.metricsForView = 1;
    return kQelOk;
}

QelError DWinCanvasManager::GetTextEncoding(uint32_t* encodingOut) {
    if (encodingOut) *encodingOut = kVStringUtf16LE;
    return kQelOk;
}

QelError DWinCanvasManager::SetOffscreenSize(int32_t width, int32_t height) {
    if (!offscreenCanvas) return generalErrInvalidParameter;
    CanvasRect bounds{};
    if (QelError e = offscreenCanvas->GetBounds(&bounds)) return e;
    // An unchanged size leaves the canvas untouched, so callers may ask for the same size
    // repeatedly.
    if (bounds.width == width && bounds.height == height) return kQelOk;
    const CanvasRect resized{bounds.x, bounds.y, width, height};
    if (QelError e = offscreenCanvas->SetBounds(&resized)) return e;
    // Recorded after the canvas has accepted the size, so GetOffscreenWidth and GetOffscreenHeight
    // do not report a size that was refused.
    offscreenWidth = width;
    offscreenHeight = height;
    return kQelOk;
}

QelError DWinCanvasManager::SelectFont(int32_t familyClass, int32_t script, uint32_t points, uint32_t style,
                                       uint8_t inverse) {
    // Kept for the SetTextColor calls that follow. Selected text turns white only if its font is
    // selected before its colour is set.
    inverseText = inverse;
    if (!windowCanvas) return generalErrInvalidParameter;
    // With scaling on, 18 points at zoom 833 become 14, the fraction being dropped. With
    // scaleFonts 0 the points are used as given.
    uint64_t size = scaleFonts ? uint64_t(points) * zoom / 1000 : points;
    // A size that scales to nothing still draws: a zero-point font would measure every character 0.
    size = std::clamp<uint64_t>(size, 1, 0x7FFF);
    FontDescription font;
    font.face = nullptr;
    font.script = script;
    font.familyClass = familyClass;
    font.sizeInTwips = int32_t(size); // in points: SelectFontInPoints
    font.bold = style & 1 ? 1 : 0;
    font.italic = style & 2 ? 1 : 0;
    font.widthScale = 1.0f;
    uint8_t exact = 0;
    QelError e = windowCanvas->SelectFontInPoints(&font, &exact);
    // Both canvases must carry the same font: GetFontHeight measures on the offscreen canvas and
    // GetCharWidth on the window canvas, so a font set on one alone would give heights and widths
    // that do not match.
    if (e == kQelOk && offscreenCanvas) e = offscreenCanvas->SelectFontInPoints(&font, &exact);
    return e;
}

QelError DWinCanvasManager::SetTextColor(const CanvasColor* color) {
    if (!color) return generalErrInvalidParameter;
    // The colour is only stored here. Text and fills share the canvas's one foreground colour, so
    // DrawText and the fill methods each set theirs just before drawing.
    textColor = inverseText ? kWhite : *color;
    return kQelOk;
}

QelError DWinCanvasManager::SetFillColor(const CanvasColor* color) {
    if (!color) return generalErrInvalidParameter;
    fillColor = *color;
    return kQelOk;
}

QelError DWinCanvasManager::GetFontHeight(int32_t* heightOut, int32_t* descentOut) {
    if (!offscreenCanvas) return generalErrInvalidParameter;
    int16_t ascent = 0, descent = 0, height = 0;
    if (QelError e = offscreenCanvas->GetFont(nullptr, &ascent, &descent, &height, nullptr)) return e;
    if (heightOut) *heightOut = height;
    if (descentOut) *descentOut = descent;
    return kQelOk;
}

// Measures a single UTF-16 unit, so the two halves of a surrogate pair are measured one at a time.
QelError DWinCanvasManager::GetCharWidth(const VString* text, uint32_t index, int32_t* widthOut) {
    if (!text || !widthOut || !windowCanvas) return generalErrInvalidParameter;
    WCHAR unit = 0;
    if (!UnitAt(text, index, &unit)) return generalErrIndexOutOfRange;
    return windowCanvas->GetCharWidth(unit, widthOut);
}

QelError DWinCanvasManager::GetImageSize(uint32_t kind, int32_t* widthOut, int32_t* heightOut) {
    if (!widthOut || !heightOut) return generalErrInvalidParameter;
    *widthOut = *heightOut = 0;
    // Any other kind succeeds with a size of 0 by 0, which agrees with DrawImage drawing nothing
    // for it.
    if (kind != kPresImageNoteMarker) return kQelOk;
    if (!resourceManager) return wordViewErrIndexOutOfRange;
    uint32_t id = 0;
    if (QelError e = resourceManager->GetNoteMarkerBitmapId(kind, &id)) return e;
    HBITMAP bitmap = LoadBitmapW(bitmapModule, MAKEINTRESOURCEW(id));
    if (!bitmap) return generalErrItemNotFound;
    BITMAP info{};
    const int got = GetObjectW(bitmap, sizeof info, &info);
    // The platform's error is read before DeleteObject, another platform call that could replace
    // it.
    const QelError e = got == 0 ? QelLastPlatformError() : kQelOk;
    DeleteObject(bitmap);
    if (e) return e;
    *widthOut = info.bmWidth;
    *heightOut = info.bmHeight;
    return kQelOk;
}

QelError DWinCanvasManager::GetClipRect(int32_t target, CanvasRect* rectOut) {
    ICanvas* canvas = Target(target);
    if (!canvas || !rectOut) return generalErrInvalidParameter;
    return canvas->GetClipRect(rectOut);
}

// The clip is set on the window even while drawing is held back; DrawText reads it to work out the
// area its text would have covered.
QelError DWinCanvasManager::SetClipRect(int32_t target, const CanvasRect* rect) {
    ICanvas* canvas = Target(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    return canvas->SetClipRect(rect);
}

// True tells the caller to return success without drawing. The offscreen canvas is never held
// back, so a view can go on composing there while the window is quiet.
bool DWinCanvasManager::HeldBack(int32_t target, const CanvasRect& covered) {
    if (target == kPresTargetOffscreen || directDrawing) return false;
    // Unite checks only its first rectangle for emptiness, so an empty addition has to be stopped
    // here or its corner would widen the pending area.
    if (!IsEmpty(covered)) Unite(&pendingRect, covered);
    return true;
}

void DWinCanvasManager::RecordDrawnText(const VString* text, uint32_t first, uint32_t count, int32_t x, int32_t y) {
    const WCHAR* wide = text->GetWideText();
    const uint32_t units = text->GetByteLength() / 2;
    std::string line = std::to_string(x) + " " + std::to_string(y) + " ";
    // The count is tested as i - first rather than against first + count, which could wrap round
    // for a very large count. The text's own length ends the loop as well.
    for (uint32_t i = first; wide && i < units && i - first < count; ++i) {
        uint32_t c = uint16_t(wide[i]);
        // A surrogate pair is joined when both halves lie within the range: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. A half on its own goes to the encoder as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && i + 1 - first < count && uint16_t(wide[i + 1]) >= 0xDC00 &&
            uint16_t(wide[i + 1]) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(wide[++i]) - 0xDC00);
        char bytes[4];
        line.append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
    }
    drawnTexts->push_back(std::move(line));
}

QelError DWinCanvasManager::DrawText(int32_t target, const VString* text, uint32_t first, uint32_t count, int32_t x,
                                     int32_t y) {
    ICanvas* canvas = Target(target);
    if (!canvas || !text) return generalErrInvalidParameter;
    if (target != kPresTargetOffscreen && !directDrawing) {
        // From the text origin to the right edge of the window's clip, one font height but not below it.
        CanvasRect clip{};
        int32_t height = 0;
        if (canvas->GetClipRect(&clip) == kQelOk && GetFontHeight(&height, nullptr) == kQelOk) {
            // The text is not measured, so the area runs to the clip's right edge. At 30,90 with a
            // height of 20 and a clip of {0,0,200,100}, the bottom is 100 and the area
            // {30,90,170,10}. Text starting beyond the clip gives an empty area, which HeldBack
            // ignores.
            const int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(clip.y) + clip.height);
            const CanvasRect covered{x, y, int32_t(int64_t(clip.x) + clip.width - x), int32_t(bottom - y)};
            HeldBack(target, covered);
        }
        return kQelOk;
    }
    // Comes after the held-back case, so text that was only added to the pending area is not
    // listed. Offscreen text is listed too.
    if (drawnTexts) RecordDrawnText(text, first, count, x, y);
    if (QelError e = canvas->SetForeColor(&textColor)) return e;
    const CanvasPoint at{x, y};
    return canvas->DrawTextRange(const_cast<VString*>(text), first, count, &at);
}

QelError DWinCanvasManager::DrawLine(int32_t target, const CanvasPoint* from, const CanvasPoint* to) {
    ICanvas* canvas = Target(target);
    if (!canvas || !from || !to) return generalErrInvalidParameter;
    // Both end points count, hence the 1 added to each side: a line from 5,7 to 9,7 covers
    // {5,7,5,1}. Without it a level or upright line would have an empty box and be left out of the
    // pending area.
    const CanvasRect box{std::min(from->x, to->x), std::min(from->y, to->y), std::abs(from->x - to->x) + 1,
                         std::abs(from->y - to->y) + 1};
    if (HeldBack(target, box)) return kQelOk;
    // Lines take the fill colour, not the text colour.
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->DrawLine(from, to);
}

QelError DWinCanvasManager::FillRect(int32_t target, const CanvasRect* rect) {
    ICanvas* canvas = Target(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    if (HeldBack(target, *rect)) return kQelOk;
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->FillRect(rect, 0);
}

QelError DWinCanvasManager::FrameRect(int32_t target, const CanvasRect* rect) {
    ICanvas* canvas = Target(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    if (HeldBack(target, *rect)) return kQelOk;
    if (QelError e = canvas->SetForeColor(&fillColor)) return e;
    return canvas->FrameRect(rect, 0);
}

// The selection colour remains the current fill colour afterwards, as black does after
// FillRectBlack.
QelError DWinCanvasManager::FillSelection(int32_t target, const CanvasRect* rect) {
    if (QelError e = SetFillColor(&kSelection)) return e;
    return FillRect(target, rect);
}

QelError DWinCanvasManager::FillRectWhite(int32_t target, const CanvasRect* rect) {
    ICanvas* canvas = Target(target);
    if (!canvas || !rect) return generalErrInvalidParameter;
    if (HeldBack(target, *rect)) return kQelOk;
    // The canvas's own colour is saved and put back, and fillColor is not touched, so clearing to
    // white does not disturb the colour a caller has set.
    CanvasColor saved{};
    if (QelError e = canvas->GetForeColor(&saved)) return e;
    QelError e = canvas->SetForeColor(&kWhite);
    if (e == kQelOk) e = canvas->FillRect(rect, 0);
    // Runs even when the fill failed, so the canvas does not stay white; the fill's error is
    // reported ahead of one from the restoring.
    const QelError restored = canvas->SetForeColor(&saved);
    return e ? e : restored;
}

QelError DWinCanvasManager::CopyRect(int32_t source, int32_t destination, const CanvasRect* sourceRect,
                                     const CanvasPoint* destinationPoint) {
    ICanvas* from = Target(source);
    ICanvas* to = Target(destination);
    if (!from || !to || !sourceRect || !destinationPoint) return generalErrInvalidParameter;
    const CanvasRect covered{destinationPoint->x, destinationPoint->y, sourceRect->width, sourceRect->height};
    // What matters is the destination: copying from the window to the offscreen canvas goes ahead
    // while window drawing is held back.
    if (HeldBack(destination, covered)) return kQelOk;
    // Reached only by copies that are carried out, so held-back scrolling is not counted. Moving
    // content from y 100 to y 60 adds 40; moving it back subtracts 40.
    if (windowScrolled && source == destination && destination != kPresTargetOffscreen)
        *windowScrolled += int64_t(sourceRect->y) - destinationPoint->y;
    return to->CopyFromCanvas(from, sourceRect, destinationPoint);
}

QelError DWinCanvasManager::DrawImage(uint8_t toOffscreen, uint32_t kind, const CanvasPoint* point) {
    if (kind != kPresImageNoteMarker) return kQelOk;
    if (!point) return generalErrInvalidParameter;
    const int32_t target = toOffscreen ? kPresTargetOffscreen : kPresTargetWindow;
    if (target == kPresTargetWindow && !directDrawing) return kQelOk;
    ICanvas* canvas = Target(target);
    if (!canvas) return generalErrInvalidParameter;
    if (!resourceManager) return wordViewErrIndexOutOfRange;
    uint32_t id = 0;
    if (QelError e = resourceManager->GetNoteMarkerBitmapId(kind, &id)) return e;
    HBITMAP bitmap = LoadBitmapW(bitmapModule, MAKEINTRESOURCEW(id));
    if (!bitmap) return generalErrItemNotFound;
    BITMAP info{};
    if (GetObjectW(bitmap, sizeof info, &info) == 0) {
        const QelError e = QelLastPlatformError();
        DeleteObject(bitmap);
        return e;
    }
    HDC dc = nullptr;
    QelError e = canvas->AcquireDC(&dc);
    if (e == kQelOk) {
        HDC memory = CreateCompatibleDC(dc);
        if (!memory) {
            e = generalErrMemoryError;
        } else {
            HGDIOBJ old = SelectObject(memory, bitmap);
            if (!BitBlt(dc, point->x, point->y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY))
                e = QelLastPlatformError();
            // The bitmap must leave the memory context before either is deleted, since GDI does
            // not delete a bitmap that is still selected.
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        // The canvas's context is given back even when the copy failed, and an error from that is
        // reported only if nothing failed earlier.
        const QelError released = canvas->ReleaseDC();
        if (e == kQelOk) e = released;
    }
    DeleteObject(bitmap);
    return e;
}

int32_t DWinCanvasManager::GetScriptForChar(uint32_t character) {
    return fontManager ? fontManager->GetScriptForChar(character) : kScriptLatin;
}

QelError DWinCanvasManager::GetFontManager(IQelFontManager** fontManagerOut) {
    if (!fontManagerOut) return generalErrInvalidParameter;
    *fontManagerOut = fontManager;
    // Before the first canvas the answer is success with a null manager, so the caller tests the
    // pointer as well as the error.
    if (fontManager) fontManager->AddRef();
    return kQelOk;
}

QelError DWinCanvasManager::GetCanvas(ICanvas** canvasOut, uint8_t wantWindow, int32_t width, int32_t height) {
    if (!canvasOut) return generalErrInvalidParameter;
    *canvasOut = nullptr;
    if (wantWindow) {
        // The added reference lets the caller release the result in the same way whether it is the
        // window canvas or a new offscreen one.
        if (windowCanvas) windowCanvas->AddRef();
        *canvasOut = windowCanvas;
        return kQelOk;
    }
    const CanvasRect bounds{0, 0, width, height};
    ICanvas* created = nullptr;
    if (CreateCanvas(&created, kQelCanvasOffscreen, &bounds) == kQelOk) *canvasOut = created;
    return kQelOk;
}

QelError DWinCanvasManager::GetSlideSize(int32_t* widthOut, int32_t* heightOut) {
    if (!widthOut || !heightOut) return generalErrInvalidParameter;
    const int64_t v = viewRect.width, u = viewRect.height;
    if (!StandardShape(slideShapeWidth, slideShapeHeight)) {
        int64_t w = 0, h = 0;
        // At zoom 833 the view is 533 by 399, and a 16:9 deck gets 533 by 299.
        LargestOfShape(v, u, slideShapeWidth, slideShapeHeight, &w, &h);
        *widthOut = int32_t(w);
        *heightOut = int32_t(h);
        return kQelOk;
    }
    // The width a 4:3 slide needs for the view's full height. In a view of 533 by 399 it is 532,
    // which fits, so the slide is 532 by 399.
    const int64_t c = 4 * u / 3;
    if (v < c) {
        *widthOut = int32_t(v);
        *heightOut = int32_t((v / 4) * 3);
    } else {
        *widthOut = int32_t(c);
        *heightOut = int32_t(u);
    }
    return kQelOk;
}

bool DCanvasManager::SetSlideProportions(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) width = 4, height = 3;
    // Only the ratio counts: 1600 by 900 after 16 by 9 answers false and keeps the stored numbers.
    if (int64_t(width) * slideShapeHeight == int64_t(height) * slideShapeWidth) return false;
    slideShapeWidth = width;
    slideShapeHeight = height;
    return true;
}

bool DWinCanvasManager::SetSlideProportions(int32_t width, int32_t height) {
    if (!DCanvasManager::SetSlideProportions(width, height)) return false;
    // A new shape can be limited by the other side of the client, so the automatic zoom is worked
    // out again. A fixed zoom stays, and GetSlideSize uses the new shape from its next call.
    if (automaticZoom) ComputeAutomaticZoom();
    return true;
}

CanvasRect SlidePictureInView(const CanvasRect& view, int32_t width, int32_t height) {
    // A picture of 532 by 399 in a view of 800 by 400 at 0,0 moves right by 268 / 2 = 134 and down
    // by 1 / 2 = 0, giving {134,0,532,399}.
    CanvasRect r{view.x, view.y, width, height};
    if (width < view.width) r.x += (view.width - width) / 2;
    if (height < view.height) r.y += (view.height - height) / 2;
    return r;
}

QelError DCanvasManager::GetSlidePictureRect(const CanvasRect& view, CanvasRect* out) {
    if (!out) return generalErrInvalidParameter;
    int32_t width = 0, height = 0;
    if (QelError e = GetSlideSize(&width, &height)) return e;
    *out = SlidePictureInView(view, width, height);
    return kQelOk;
}

}  // namespace vistrel
