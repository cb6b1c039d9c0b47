// The canvas object: making it, its drawing state and stack, scaling, the
// clip, bounds and the offscreen bitmap, device contexts and pattern brushes.
#include "platformlib/canvas/tests/CanvasFixture.h"

#include "foundation/text/VString.h"
#include "wince/Kernel.h"

namespace {

using CanvasStateTest = CanvasFixture;

TEST_F(CanvasStateTest, NewStateHasTheDefaults) {
    DCanvasWin32* c = Make();
    uint16_t tag = 0, user = 9, fill = 0, pattern = 9, line = 0;
    int32_t num = 0, den = 0, width = 0, extra = 0, kind = -1;
    uint32_t align = 0;
    CanvasColor fg{1, 1, 1, 1}, bg{1, 1, 1, 1};
    CanvasRect clip{}, bounds{};
    ASSERT_EQ(c->GetStateTag(&tag), kQelOk);
    ASSERT_EQ(c->GetUserValue(&user), kQelOk);
    ASSERT_EQ(c->GetScale(&num, &den), kQelOk);
    ASSERT_EQ(c->GetFillStyle(&fill, &pattern), kQelOk);
    ASSERT_EQ(c->GetLineStyle(&line, &width, &extra), kQelOk);
    ASSERT_EQ(c->GetTextAlign(&align), kQelOk);
    ASSERT_EQ(c->GetForeColor(&fg), kQelOk);
    ASSERT_EQ(c->GetBackColor(&bg), kQelOk);
    ASSERT_EQ(c->GetClipRect(&clip), kQelOk);
    ASSERT_EQ(c->GetBounds(&bounds), kQelOk);
    ASSERT_EQ(c->GetCanvasKind(&kind), kQelOk);
    EXPECT_EQ(tag, 2);
    EXPECT_EQ(user, 0);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(pattern, 0);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(align, 2u);
    EXPECT_TRUE(fg.reserved == 0 && Same(fg, Rgb(0, 0, 0)));
    EXPECT_TRUE(bg.reserved == 0 && Same(bg, Rgb(0, 0, 0)));
    EXPECT_EQ(kind, 1); // kind 3 reads as an offscreen canvas
    // The clip starts as the whole canvas.
    EXPECT_TRUE(clip.x == 0 && clip.y == 0 && clip.width == 64 && clip.height == 48);
    EXPECT_EQ(c->State()->characterSpacing, 0.0f);
    EXPECT_EQ(c->State()->wordSpacing, 0.0f);
    EXPECT_EQ(c->State()->font.sizeInTwips, 10);
}

TEST_F(CanvasStateTest, InitRefusals) {
    const CanvasRect b{0, 0, 10, 10};
    struct Case {
        int32_t kind;
        bool manager, window;
        QelError expect;
    } cases[] = {
        {2, true, true, canvasErrNotImplemented},
        {7, true, true, canvasErrNotImplemented},
        {1, true, false, generalErrInvalidParameter},
        {1, false, true, generalErrInvalidParameter},
    };
    for (const Case& k : cases) {
        auto* c = new DCanvasWin32();
        EXPECT_EQ(c->Init(k.kind, &b, k.manager ? manager : nullptr, k.window ? window : nullptr), k.expect)
            << k.kind;
        // Without a state every state operation is refused.
        EXPECT_EQ(c->SetUserValue(1), generalErrInvalidParameter);
        EXPECT_EQ(c->PushState(), generalErrInvalidParameter);
        EXPECT_EQ(c->FillRect(&b, 0), generalErrInvalidParameter);
        c->Release();
    }
}

TEST_F(CanvasStateTest, KindsAndGlyphCacheCanvas) {
    DCanvasWin32* win = Make(kCanvasWindow, {0, 0, 240, 320});
    DCanvasWin32* off = Make(kCanvasOffscreen);
    DCanvasWin32* bare = Make(kCanvasOffscreenNoGlyphCache);
    EXPECT_EQ(win->GetBitmapHandle(), nullptr);
    EXPECT_NE(off->GetBitmapHandle(), nullptr);
    ASSERT_NE(off->CacheCanvas(), nullptr);
    ASSERT_NE(win->CacheCanvas(), nullptr);
    EXPECT_EQ(bare->CacheCanvas(), nullptr);
    CanvasRect cb{};
    ASSERT_EQ(off->CacheCanvas()->GetBounds(&cb), kQelOk);
    EXPECT_TRUE(cb.width == 400 && cb.height == 300);
    // Pixel memory belongs to offscreen canvases only.
    CanvasColor px{};
    int32_t n = 1;
    EXPECT_EQ(win->ReadPixels(0, 0, &n, &px), canvasErrNotImplemented);
    EXPECT_EQ(win->WritePixels(0, 0, 1, &px), canvasErrNotImplemented);
}

TEST_F(CanvasStateTest, ScalingAndZeroDenominator) {
    struct Case {
        int32_t num, den;
        int32_t x, y;
    } cases[] = {{3, 2, 7, 10}, {2, 3, 3, 4}, {1, 1, 5, 7}, {-1, -1, 5, 7}};
    for (const Case& k : cases) {
        DCanvasWin32* c = Make();
        ASSERT_EQ(c->SetScale(k.num, k.den), kQelOk);
        ASSERT_EQ(c->SetPixel(5, 7), kQelOk);
        EXPECT_EQ(CountInk(c, 64, 48), 1) << k.num << "/" << k.den;
        EXPECT_TRUE(IsBlack(c, k.x, k.y)) << k.num << "/" << k.den;
    }
    // Multiplying first in 64 bits: a large coordinate with a large numerator
    // still lands where it should instead of wrapping around.
    EXPECT_EQ(DCanvasWin32::ScaleValue(100000, 100000, 10000000), 1000);
    EXPECT_EQ(DCanvasWin32::ScaleValue(-7, 1, 2), -3); // toward zero
    EXPECT_EQ(DCanvasWin32::ScaleValue(INT32_MAX, 4, 1), INT32_MAX);
    DCanvasWin32* c = Make();
    EXPECT_EQ(c->SetScale(5, 0), canvasErrInvalidParameter);
    int32_t num = 0, den = 0;
    ASSERT_EQ(c->GetScale(&num, &den), kQelOk);
    EXPECT_TRUE(num == 1 && den == 1);
    EXPECT_EQ(c->SetPixel(5, 7), kQelOk);
}

TEST_F(CanvasStateTest, ClipReachesOnePixelFurther) {
    DCanvasWin32* c = Make();
    const CanvasRect clip{10, 10, 20, 20};
    ASSERT_EQ(c->SetClipRect(&clip), kQelOk);
    const CanvasRect all{0, 0, 64, 48};
    ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    auto pic = Picture(c, 64, 48);
    int ink = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x <= 30 && y >= 10 && y <= 30;
            EXPECT_EQ(pic[y][x] == '#', inside) << x << "," << y;
            ink += pic[y][x] == '#';
        }
    EXPECT_EQ(ink, 21 * 21);
}

TEST_F(CanvasStateTest, APopRestoresNoFontWhenNoneWasChosen) {
    // Shapes drawn between a push and a pop on a canvas that never chose a font leave it without
    // one (the manager need not list the device's faces for them); a font chosen inside the pair
    // still gives way to the kept state's font.
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache);
    const CanvasColor red = Rgb(255, 0, 0);
    ASSERT_EQ(c->PushState(), kQelOk);
    ASSERT_EQ(c->SetForeColor(&red), kQelOk);
    ASSERT_EQ(c->PopState(), kQelOk);
    EXPECT_EQ(c->CurrentFont(), nullptr);
    int16_t ascent = 0;
    EXPECT_EQ(c->GetFont(nullptr, &ascent, nullptr, nullptr, nullptr), fontErrNoActiveFont);
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    ASSERT_EQ(c->PushState(), kQelOk);
    FontDescription font{nullptr, kScriptLatin, kFontClassMonospace, 400, 1, 1, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    ASSERT_EQ(c->PopState(), kQelOk);
    ASSERT_NE(c->CurrentFont(), nullptr);
    uint8_t bold = 9;
    ASSERT_EQ(c->CurrentFont()->IsBold(&bold), kQelOk);
    EXPECT_EQ(bold, 0);
}

TEST_F(CanvasStateTest, TheFontListIsMadeWhenFirstAskedForEvenAfterItsWindowIsGone) {
    // The manager lists the device's faces on first use, not at Init; by then the window it was
    // given may be gone, and the list and the defaults must be those of a manager asked at once.
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    HWND other = CreateWindowExW(0, u"CANVASTEST", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(other, nullptr);
    auto* late = new DFontManagerWin32();
    ASSERT_EQ(late->Init(other, 96), kQelOk);
    DestroyWindow(other);
    uint32_t lateCount = 0, count = 0;
    ASSERT_EQ(late->GetFontCount(&lateCount), kQelOk);
    ASSERT_EQ(manager->GetFontCount(&count), kQelOk);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(lateCount, count);
    EXPECT_EQ(late->DefaultSansSerif(), manager->DefaultSansSerif());
    EXPECT_EQ(late->DefaultSerif(), manager->DefaultSerif());
    EXPECT_EQ(late->DefaultMonospace(), manager->DefaultMonospace());
    for (uint32_t i = 0; i < count && i < lateCount; ++i) {
        FontListEntry a{}, b{};
        ASSERT_TRUE(late->Entry(i, &a));
        ASSERT_TRUE(manager->Entry(i, &b));
        EXPECT_EQ(std::u16string(a.face), std::u16string(b.face)) << i;
        EXPECT_EQ(a.script, b.script) << i;
    }
    late->Release();
}

TEST_F(CanvasStateTest, PushAndPopRestoreTheState) {
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache);
    EXPECT_EQ(c->PopState(), generalErrItemNotFound);
    ASSERT_TRUE(PrivateFontsBuilt()) << "the private fonts were not built (python3-fonttools missing)";
    VString face;
    ASSERT_EQ(face.SetBytes("Courier New", kQelUnknown, kVStringUtf8), kQelOk);
    FontDescription font{&face, kScriptLatin, kFontClassMonospace, 240, 1, 0, 1.0f};
    uint8_t exact = 0;
    ASSERT_EQ(c->SelectFont(&font, &exact), kQelOk);
    const CanvasColor red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255);
    const CanvasRect clip{1, 2, 3, 4};
    const uint16_t fill = 2, pattern = 5, line = 3;
    ASSERT_EQ(c->SetForeColor(&red), kQelOk);
    ASSERT_EQ(c->SetBackColor(&blue), kQelOk);
    ASSERT_EQ(c->SetClipRect(&clip), kQelOk);
    ASSERT_EQ(c->SetScale(3, 2), kQelOk);
    ASSERT_EQ(c->SetUserValue(77), kQelOk);
    ASSERT_EQ(c->SetFillStyle(&fill, &pattern), kQelOk);
    ASSERT_EQ(c->SetLineStyle(&line, 4, 9), kQelOk);
    const CanvasState before = *c->State();
    std::u16string beforeFace = c->State()->font.face->GetWideText();

    ASSERT_EQ(c->PushState(), kQelOk);
    EXPECT_EQ(c->StackDepth(), 1u);
    const CanvasColor green = Rgb(0, 255, 0);
    const CanvasRect clip2{0, 0, 9, 9};
    const uint16_t fill2 = 1, pattern2 = 0, line2 = 1;
    ASSERT_EQ(c->SetForeColor(&green), kQelOk);
    ASSERT_EQ(c->SetBackColor(&green), kQelOk);
    ASSERT_EQ(c->SetClipRect(&clip2), kQelOk);
    ASSERT_EQ(c->SetScale(1, 5), kQelOk);
    ASSERT_EQ(c->SetUserValue(1), kQelOk);
    ASSERT_EQ(c->SetFillStyle(&fill2, &pattern2), kQelOk);
    ASSERT_EQ(c->SetLineStyle(&line2, 1, 1), kQelOk);
    VString other;
    ASSERT_EQ(other.SetBytes("Arial", kQelUnknown, kVStringUtf8), kQelOk);
    FontDescription font2{&other, kScriptLatin, kFontClassSansSerif, 400, 0, 1, 1.0f};
    ASSERT_EQ(c->SelectFont(&font2, &exact), kQelOk);

    ASSERT_EQ(c->PopState(), kQelOk);
    EXPECT_EQ(c->StackDepth(), 0u);
    const CanvasState& after = *c->State();
    EXPECT_TRUE(Same(after.foreground, red));
    EXPECT_TRUE(Same(after.background, blue));
    EXPECT_EQ(after.clip.x, 1);
    EXPECT_EQ(after.clip.height, 4);
    EXPECT_EQ(after.scaleNumerator, 3);
    EXPECT_EQ(after.scaleDenominator, 2);
    EXPECT_EQ(after.userValue, 77);
    EXPECT_EQ(after.fillStyle, 2);
    EXPECT_EQ(after.fillPattern, 5);
    EXPECT_EQ(after.lineStyle, 3);
    EXPECT_EQ(after.lineWidth, 4);
    EXPECT_EQ(after.lineExtra, 9);
    EXPECT_EQ(after.font.sizeInTwips, before.font.sizeInTwips);
    EXPECT_EQ(after.font.bold, 1);
    EXPECT_EQ(after.font.italic, 0);
    ASSERT_NE(after.font.face, nullptr);
    EXPECT_EQ(std::u16string(after.font.face->GetWideText()), beforeFace);
    // The canvas's font follows the restored state.
    int32_t twips = 0;
    ASSERT_NE(c->CurrentFont(), nullptr);
    ASSERT_EQ(c->CurrentFont()->GetSizeInTwips(&twips), kQelOk);
    EXPECT_EQ(twips, 240 * 3 / 2);
    uint8_t italic = 9;
    ASSERT_EQ(c->CurrentFont()->IsItalic(&italic), kQelOk);
    EXPECT_EQ(italic, 0);
    // States left on the stack are freed with the canvas (the sanitizers check).
    ASSERT_EQ(c->PushState(), kQelOk);
    ASSERT_EQ(c->PushState(), kQelOk);
}

TEST_F(CanvasStateTest, BoundsChangesRecreateTheBitmap) {
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 20, 10});
    EXPECT_EQ(CountInk(c, 20, 10), 0); // white everywhere
    const CanvasRect all{0, 0, 20, 10};
    ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 20, 10), 200);
    HBITMAP before = c->GetBitmapHandle();
    // The same bounds change nothing.
    ASSERT_EQ(c->SetBounds(&all), kQelOk);
    EXPECT_EQ(c->GetBitmapHandle(), before);
    EXPECT_EQ(CountInk(c, 20, 10), 200);
    // New bounds: a new white bitmap, and the clip that covered the canvas follows.
    const CanvasRect bigger{0, 0, 30, 12};
    ASSERT_EQ(c->SetBounds(&bigger), kQelOk);
    EXPECT_EQ(CountInk(c, 30, 12), 0);
    CanvasRect clip{};
    ASSERT_EQ(c->GetClipRect(&clip), kQelOk);
    EXPECT_TRUE(clip.width == 30 && clip.height == 12);
    // A clip of its own stays when the bounds change.
    const CanvasRect own{2, 2, 5, 5};
    ASSERT_EQ(c->SetClipRect(&own), kQelOk);
    const CanvasRect smaller{0, 0, 25, 11};
    ASSERT_EQ(c->SetBounds(&smaller), kQelOk);
    ASSERT_EQ(c->GetClipRect(&clip), kQelOk);
    EXPECT_TRUE(clip.x == 2 && clip.width == 5);
    // Pixel access follows the new size.
    CanvasColor px{};
    int32_t n = 1;
    EXPECT_EQ(c->ReadPixels(0, 25, &n, &px), graphicsErrOutOfBounds);
    EXPECT_EQ(c->ReadPixels(11, 0, &n, &px), graphicsErrOutOfBounds);
}

TEST_F(CanvasStateTest, PatternBrushTiles) {
    // The 4x4 tile of each pattern ('#' foreground, '.' background), by rows.
    const struct {
        uint16_t pattern;
        const char* tile[4];
    } cases[] = {
        {0, {"....", "....", "....", "####"}}, {1, {"...#", "...#", "...#", "...#"}},
        {2, {"...#", "..#.", ".#..", "#..."}}, {3, {"#...", ".#..", "..#.", "...#"}},
        {4, {"...#", "...#", "...#", "####"}}, {5, {"#..#", ".##.", ".##.", "#..#"}},
        {6, {"....", "....", "....", "...."}}, {7, {"....", "....", "....", "...."}},
    };
    const CanvasColor black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
    for (const auto& k : cases) {
        DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 8, 8});
        // Background drawn black on a white canvas would hide nothing, so the
        // foreground is white and the background black here.
        ASSERT_EQ(c->SetForeColor(&white), kQelOk);
        ASSERT_EQ(c->SetBackColor(&black), kQelOk);
        const uint16_t fill = 2;
        ASSERT_EQ(c->SetFillStyle(&fill, &k.pattern), kQelOk);
        const CanvasRect all{0, 0, 8, 8};
        ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
        auto pic = Picture(c, 8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool fg = k.tile[y % 4][x % 4] == '#';
                EXPECT_EQ(pic[y][x] == '.', fg) << "pattern " << k.pattern << " at " << x << "," << y;
            }
    }
    // Without a line style the tile is plain background.
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 8, 8});
    const uint16_t fill = 2, pattern = 4, none = 0;
    ASSERT_EQ(c->SetForeColor(&white), kQelOk);
    ASSERT_EQ(c->SetBackColor(&black), kQelOk);
    ASSERT_EQ(c->SetFillStyle(&fill, &pattern), kQelOk);
    ASSERT_EQ(c->SetLineStyle(&none, 1, 1), kQelOk);
    const CanvasRect all{0, 0, 8, 8};
    ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 8, 8), 64);
}

TEST_F(CanvasStateTest, NoFillStyleFillsNothing) {
    DCanvasWin32* c = Make();
    const uint16_t none = 0;
    ASSERT_EQ(c->SetFillStyle(&none, nullptr), kQelOk);
    const CanvasRect all{0, 0, 64, 48};
    ASSERT_EQ(c->FillRect(&all, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 64, 48), 0);
    uint16_t style = 9, pattern = 9;
    EXPECT_EQ(c->GetFillStyle(&style, nullptr), generalErrInvalidParameter);
    ASSERT_EQ(c->GetFillStyle(&style, &pattern), kQelOk);
    EXPECT_EQ(style, 0);
    EXPECT_EQ(pattern, 0);
}

TEST_F(CanvasStateTest, DeviceContextIsRestoredAfterEachCall) {
    DCanvasWin32* c = Make(kCanvasWindow, {0, 0, 240, 320});
    HDC lent = GetDC(window);
    ASSERT_NE(lent, nullptr);
    SetTextColor(lent, RGB(1, 2, 3));
    SetBkMode(lent, OPAQUE);
    ::SetTextAlign(lent, TA_BOTTOM);
    HGDIOBJ pen = GetCurrentObject(lent, OBJ_PEN);
    HGDIOBJ brush = GetCurrentObject(lent, OBJ_BRUSH);
    HGDIOBJ font = GetCurrentObject(lent, OBJ_FONT);
    ASSERT_EQ(c->SetDeviceContext(lent, 0), kQelOk);
    const CanvasColor red = Rgb(255, 0, 0);
    ASSERT_EQ(c->SetForeColor(&red), kQelOk);
    const CanvasRect r{5, 5, 10, 10};
    ASSERT_EQ(c->FillRect(&r, 0), kQelOk);
    EXPECT_EQ(::GetPixel(lent, 6, 6), RGB(255, 0, 0));
    EXPECT_EQ(GetTextColor(lent), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(lent), OPAQUE);
    EXPECT_EQ(::GetTextAlign(lent), UINT(TA_BOTTOM));
    EXPECT_EQ(GetCurrentObject(lent, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(lent, OBJ_BRUSH), brush);
    EXPECT_EQ(GetCurrentObject(lent, OBJ_FONT), font);
    // While held, the state is applied; text alignment changes at once.
    HDC held = nullptr;
    ASSERT_EQ(c->AcquireDC(&held), kQelOk);
    EXPECT_EQ(held, lent);
    EXPECT_EQ(::GetTextAlign(lent), UINT(TA_BASELINE));
    ASSERT_EQ(c->SetTextAlign(kCanvasAlignCentre), kQelOk);
    EXPECT_EQ(::GetTextAlign(lent), UINT(TA_CENTER | TA_TOP));
    // A nested acquisition (as a copy from this canvas makes) keeps the
    // outer holder's context configured and restores it in the end.
    ASSERT_EQ(c->AcquireDC(nullptr), kQelOk);
    ASSERT_EQ(c->ReleaseDC(), kQelOk);
    EXPECT_EQ(GetTextColor(lent), RGB(255, 0, 0));
    ASSERT_EQ(c->ReleaseDC(), kQelOk);
    EXPECT_EQ(GetTextColor(lent), RGB(1, 2, 3));
    EXPECT_EQ(c->ReleaseDC(), kQelOk); // nothing held
    ASSERT_EQ(c->DetachDeviceContext(), kQelOk);
    ReleaseDC(window, lent);
    // Detached, the canvas fetches its window's context again.
    ASSERT_EQ(c->FillRect(&r, 0), kQelOk);
    CanvasColor px{};
    ASSERT_EQ(c->GetPixel(6, 6, &px), kQelOk);
    EXPECT_TRUE(Same(px, red));
    EXPECT_EQ(c->SetDeviceContext(nullptr, 0), generalErrInvalidParameter);
}

TEST_F(CanvasStateTest, MapTextAlign) {
    const struct {
        uint32_t value;
        UINT flags;
    } cases[] = {{0, 0}, {1, 6}, {2, 24}, {3, 8}, {4, 0}, {0xFFFFFFFF, 0}};
    for (const auto& k : cases) EXPECT_EQ(DCanvasWin32::MapTextAlign(k.value), k.flags) << k.value;
}

TEST_F(CanvasStateTest, NoDrawingWithoutADeviceContext) {
    DCanvasWin32* c = Make(kCanvasWindow, {0, 0, 240, 320});
    DestroyWindow(window);
    window = nullptr;
    const CanvasRect r{1, 1, 5, 5};
    SetLastError(0);
    // The window is gone: each call answers an error and nothing crashes.
    EXPECT_NE(c->FillEllipse(&r), kQelOk);
    EXPECT_NE(c->FillRect(&r, 0), kQelOk);
    EXPECT_NE(c->DrawLineCoords(0, 0, 5, 5), kQelOk);
    const CanvasPoint p{3, 3};
    EXPECT_NE(c->DrawCharUncached(u'A', &p), kQelOk);
}

TEST_F(CanvasStateTest, NotImplementedSlots) {
    DCanvasWin32* c = Make();
    int dummy = 0;
    EXPECT_EQ(c->NotImplemented(nullptr), generalErrInvalidParameter);
    EXPECT_EQ(c->NotImplemented(&dummy), canvasErrNotImplemented);
    EXPECT_EQ(c->NotImplemented2(&dummy), canvasErrNotImplemented);
    const CanvasRect r{0, 0, 5, 5};
    EXPECT_EQ(c->FillRect(&r, 1), generalErrNotImplemented);
    EXPECT_EQ(c->FrameRect(&r, 1), generalErrNotImplemented);
    EXPECT_EQ(CountInk(c, 64, 48), 0);
}

} // namespace

namespace {

TEST_F(CanvasStateTest, OffscreenBoundsWithoutPixels) {
    // An empty canvas has no bitmap: drawing and pixel access are refused.
    auto* empty = new DCanvasWin32();
    canvases.push_back(empty);
    const CanvasRect none{0, 0, 0, 0};
    ASSERT_EQ(empty->Init(kCanvasOffscreenNoGlyphCache, &none, manager, window), kQelOk);
    EXPECT_EQ(empty->GetBitmapHandle(), nullptr);
    const CanvasRect r{0, 0, 4, 4};
    EXPECT_EQ(empty->FillRect(&r, 0), generalErrInvalidParameter);
    CanvasColor px{};
    int32_t n = 1;
    EXPECT_EQ(empty->ReadPixels(0, 0, &n, &px), generalErrInvalidParameter);
    // Bounds the platform cannot make a bitmap of answer its error.
    auto* bad = new DCanvasWin32();
    canvases.push_back(bad);
    const CanvasRect negative{0, 0, -5, 10};
    EXPECT_NE(bad->Init(kCanvasOffscreenNoGlyphCache, &negative, manager, window), kQelOk);
    EXPECT_EQ(bad->GetBitmapHandle(), nullptr);
    EXPECT_NE(bad->FillRect(&r, 0), kQelOk);
    // Growing it afterwards gives a working canvas.
    const CanvasRect good{0, 0, 8, 8};
    ASSERT_EQ(bad->SetBounds(&good), kQelOk);
    ASSERT_EQ(bad->FillRect(&r, 0), kQelOk);
    EXPECT_EQ(CountInk(bad, 8, 8), 16);
}

} // namespace

namespace {

TEST_F(CanvasStateTest, OffscreenCanvasWithALentReference) {
    DCanvasWin32* c = Make(kCanvasOffscreenNoGlyphCache, {0, 0, 16, 16});
    const CanvasRect r{2, 2, 3, 3};
    ASSERT_EQ(c->FillRect(&r, 0), kQelOk);
    HDC lent = GetDC(window);
    ASSERT_NE(lent, nullptr);
    // The memory device context is made anew, compatible with the lent one;
    // the bitmap and its pixels stay.
    ASSERT_EQ(c->SetDeviceContext(lent, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 16, 16), 9);
    const CanvasRect s{10, 10, 2, 2};
    ASSERT_EQ(c->FillRect(&s, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 16, 16), 13);
    EXPECT_NE(::GetPixel(lent, 10, 10), RGB(0, 0, 0)); // nothing reached the window
    ASSERT_EQ(c->DetachDeviceContext(), kQelOk);
    ReleaseDC(window, lent);
    ASSERT_EQ(c->FillRect(&s, 0), kQelOk);
    EXPECT_EQ(CountInk(c, 16, 16), 13);
}

} // namespace
