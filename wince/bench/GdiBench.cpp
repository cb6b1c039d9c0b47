// Drawing speed on a handheld-sized surface: a 480x640 16-bit 5-6-5 DIB
// section, as the offscreen canvas uses. Fills, blits, shapes and text.
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Text.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

struct Surface {
    HDC dc;
    HBITMAP bm;
    HGDIOBJ old;
    explicit Surface(int w = 480, int h = 640) {
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } bi{};
        bi.h.biSize = sizeof(BITMAPINFOHEADER);
        bi.h.biWidth = w;
        bi.h.biHeight = -h;
        bi.h.biPlanes = 1;
        bi.h.biBitCount = 16;
        bi.h.biCompression = BI_BITFIELDS;
        bi.masks[0] = 0xF800;
        bi.masks[1] = 0x07E0;
        bi.masks[2] = 0x001F;
        void* bits;
        dc = CreateCompatibleDC(nullptr);
        bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bm);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
};

void BM_FillRectSolid(benchmark::State& state) {
    Surface s;
    HBRUSH b = CreateSolidBrush(RGB(10, 120, 200));
    RECT r{0, 0, 480, 640};
    for (auto _ : state) FillRect(s.dc, &r, b);
    DeleteObject(b);
    state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_FillRectSolid);

void BM_FillRectPattern(benchmark::State& state) {
    Surface s, tile(4, 4);
    SetPixel(tile.dc, 0, 0, RGB(255, 0, 0));
    HBRUSH b = CreatePatternBrush(tile.bm);
    RECT r{0, 0, 480, 640};
    for (auto _ : state) FillRect(s.dc, &r, b);
    DeleteObject(b);
    state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_FillRectPattern);

void BM_BitBlt(benchmark::State& state) {
    Surface a, b;
    DWORD rop = (DWORD)state.range(0);
    for (auto _ : state) BitBlt(a.dc, 0, 0, 480, 640, b.dc, 0, 0, rop);
    state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_BitBlt)->Arg(SRCCOPY)->Arg(SRCINVERT)->Arg(SRCAND);

void BM_StretchBlt(benchmark::State& state) {
    Surface a, b(240, 320);
    for (auto _ : state) StretchBlt(a.dc, 0, 0, 480, 640, b.dc, 0, 0, 240, 320, SRCCOPY);
    state.SetItemsProcessed(state.iterations() * 480 * 640);
}
BENCHMARK(BM_StretchBlt);

void BM_Lines(benchmark::State& state) {
    Surface s;
    for (auto _ : state)
        for (int i = 0; i < 100; ++i) {
            MoveToEx(s.dc, 0, i * 6, nullptr);
            LineTo(s.dc, 479, 639 - i * 6);
        }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Lines);

void BM_EllipseAndPolygon(benchmark::State& state) {
    Surface s;
    const POINT star[] = {{240, 20}, {300, 600}, {20, 200}, {460, 200}, {180, 600}};
    for (auto _ : state) {
        Ellipse(s.dc, 10, 10, 470, 630);
        Polygon(s.dc, star, 5);
    }
}
BENCHMARK(BM_EllipseAndPolygon);

void BM_TextLine(benchmark::State& state) {
    Surface s;
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = -24;
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
    HFONT f = CreateFontIndirectW(&lf);
    SelectObject(s.dc, f);
    SetBkMode(s.dc, TRANSPARENT);
    const char16_t text[] = u"The quick brown fox jumps over the lazy dog";
    const UINT n = (UINT)(sizeof text / 2 - 1);
    for (auto _ : state)
        for (int y = 0; y < 640; y += 32) ExtTextOutW(s.dc, 0, y, 0, nullptr, text, n, nullptr);
    state.SetItemsProcessed(state.iterations() * 20 * n);
    SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
BENCHMARK(BM_TextLine);

void BM_TextExtent(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    const char16_t text[] = u"The quick brown fox jumps over the lazy dog";
    SIZE sz;
    for (auto _ : state) GetTextExtentPoint32W(dc, text, 43, &sz);
    DeleteDC(dc);
}
BENCHMARK(BM_TextExtent);

} // namespace
