// The screen: composes the surfaces of the top-level windows, bottom to top,
// over the desktop and the task bar; writes it as PNG; waits for input and
// other programs' messages on behalf of the queue.
#include "wince/Display.h"

#include "wince/Gdi.h"
#include "wince/ShellInternal.h"
#include "wince/Surface.h"
#include "wince/Text.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <poll.h>
#include <sys/mman.h>

namespace {

struct DisplayState {
    bool initialised = false;
    bool sdl = false;
    bool dirty = true;
    int width = 240;
    int height = 320;
    uint16_t* screen = nullptr; // made once (ScreenPixels); the screen DC's surface points into it
    std::vector<uint16_t> screenFallback;
    WinceSurface surface;
} g;

uint16_t DisplayTo565(COLORREF c) {
    return static_cast<uint16_t>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}

void Initialise() {
    if (g.initialised) return;
    g.initialised = true;
    if (const char* size = getenv("TESSARY_SCREEN"); size && *size) {
        int w = 0, h = 0;
        char x = 0, rest = 0;
        if (sscanf(size, "%d%c%d%c", &w, &x, &h, &rest) == 3 && (x == 'x' || x == 'X') && w >= 64 && h >= 64 &&
            w <= 4096 && h <= 4096) {
            g.width = w;
            g.height = h;
        } else {
            fprintf(stderr, "TESSARY_SCREEN: '%s' is not WIDTHxHEIGHT; using 240x320\n", size);
        }
    }
    const char* mode = getenv("TESSARY_DISPLAY");
    const char* x11 = getenv("DISPLAY");
    if (mode && *mode)
        g.sdl = strcmp(mode, "sdl") == 0;
    else
        g.sdl = x11 && *x11;
    if (mode && *mode && strcmp(mode, "sdl") != 0 && strcmp(mode, "headless") != 0)
        fprintf(stderr, "TESSARY_DISPLAY: '%s' is neither headless nor sdl; using headless\n", mode);
    if (g.sdl) {
        std::string error;
        if (!WinceSdlOpen(g.width, g.height, &error)) {
            fprintf(stderr, "display: no SDL window (%s); running headless\n", error.c_str());
            g.sdl = false;
        }
    }
}

// The screen's pixels, made once at the screen's size. The pages are the system's zero pages until
// written, so a screen only measured with (the screen DC) or only written as screenshots, which compose
// row by row, costs no resident memory for them.
uint16_t* ScreenPixels() {
    if (!g.screen) {
        const size_t bytes = static_cast<size_t>(g.width) * g.height * sizeof(uint16_t);
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            g.screen = static_cast<uint16_t*>(p);
        } else {
            g.screenFallback.assign(bytes / sizeof(uint16_t), 0);
            g.screen = g.screenFallback.data();
        }
    }
    return g.screen;
}

// The task bar's rows (none while a program hides it), with the active program's title.
std::vector<uint16_t> TaskBarBand(int* rows) {
    const int bar = WinceTaskBarHidden() ? 0 : std::min(WinceTaskBarHeight(), g.height);
    *rows = bar;
    std::vector<uint16_t> band(static_cast<size_t>(bar) * g.width, DisplayTo565(GetSysColor(COLOR_ACTIVECAPTION)));
    const std::u16string title = bar > 0 ? WinceTaskBarText() : std::u16string();
    if (!title.empty()) {
        // The active program's title, right of the start icon's place.
        WinceSurface surface;
        surface.width = g.width;
        surface.height = bar;
        surface.stride = g.width * 2;
        surface.bits = reinterpret_cast<BYTE*>(band.data());
        HDC dc = WinceCreateSurfaceDC(&surface, POINT{0, 0}, RECT{0, 0, g.width, bar});
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        SetBkMode(dc, TRANSPARENT);
        RECT r{bar + 2, 0, g.width - 4, bar};
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &r,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
        WinceReleaseSurfaceDC(dc);
    }
    return band;
}

// One row of the screen: the desktop or the task bar, then the visible top-level windows bottom to top.
void ComposeRow(int y, const std::vector<uint16_t>& band, int bar, uint16_t desktop, uint16_t* out) {
    if (y < bar)
        std::copy(band.begin() + static_cast<ptrdiff_t>(y) * g.width,
                  band.begin() + static_cast<ptrdiff_t>(y + 1) * g.width, out);
    else
        std::fill(out, out + g.width, desktop);
    const std::vector<WinceWindow*>& tops = WinceTopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        const WinceWindow* w = *it;
        if (!(w->style & WS_VISIBLE) || w->pixels.empty()) continue;
        const WinceSurface& s = w->surface;
        if (y < w->rect.top || y >= w->rect.top + s.height) continue;
        const int x0 = std::max<int>(0, w->rect.left), x1 = std::min<int>(g.width, w->rect.left + s.width);
        if (x0 >= x1) continue;
        const uint16_t* src = w->pixels.data() + static_cast<size_t>(y - w->rect.top) * s.width;
        std::copy(src + (x0 - w->rect.left), src + (x1 - w->rect.left), out + x0);
    }
}

// The screen as composed now, a row at a time, top to bottom.
class ScreenRows {
public:
    ScreenRows() : desktop_(DisplayTo565(GetSysColor(COLOR_BACKGROUND))), line_(static_cast<size_t>(g.width)) {
        band_ = TaskBarBand(&bar_);
    }
    const uint16_t* Row(int y) {
        ComposeRow(y, band_, bar_, desktop_, line_.data());
        return line_.data();
    }

private:
    int bar_ = 0;
    uint16_t desktop_;
    std::vector<uint16_t> band_;
    std::vector<uint16_t> line_;
};

void Compose() {
    Initialise();
    uint16_t* screen = ScreenPixels();
    ScreenRows rows;
    for (int y = 0; y < g.height; ++y) {
        const uint16_t* pixels = rows.Row(y);
        std::copy(pixels, pixels + g.width, screen + static_cast<size_t>(y) * g.width);
    }
}

void PresentIfDirty() {
    if (!g.sdl || !g.dirty) return;
    g.dirty = false;
    Compose();
    WinceSdlPresent(g.screen, g.width, g.height);
}

} // namespace

void WinceScreenSize(int* width, int* height) {
    Initialise();
    if (width) *width = g.width;
    if (height) *height = g.height;
}

const char* WinceDisplayName() {
    Initialise();
    return g.sdl ? "sdl" : "headless";
}

bool WinceDisplayIsSdl() {
    Initialise();
    return g.sdl;
}

int WinceTaskBarHeight() {
    Initialise();
    return 26 * std::max(1, std::min(g.width, g.height) / 240);
}

void WinceDisplayMarkDirty() { g.dirty = true; }

void WinceDisplayPushClose() {
    if (g.sdl) WinceSdlPushQuit();
}

void WinceDisplayPoll() {
    if (g.sdl) WinceSdlPump();
}

void WinceDisplayWait(int timeoutMs) {
    Initialise();
    PresentIfDirty();
    int fd = WinceSharedSocket();
    if (!g.sdl) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, fd >= 0 ? 1 : 0, timeoutMs);
        return;
    }
    // SDL has no descriptor to wait on: look at it and the socket in short slices.
    uint64_t end = timeoutMs < 0 ? UINT64_MAX : WinceNowMs() + static_cast<uint64_t>(timeoutMs);
    for (;;) {
        if (WinceSdlPump() || WinceInputPending()) return;
        uint64_t now = WinceNowMs();
        if (now >= end) return;
        int slice = static_cast<int>(std::min<uint64_t>(end - now, 10));
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, fd >= 0 ? 1 : 0, slice) > 0) return;
    }
}

WinceSurface* WinceScreenSurface() {
    Initialise();
    g.surface = WinceSurface{g.width, g.height, 16, g.width * 2, true, reinterpret_cast<BYTE*>(ScreenPixels())};
    return &g.surface;
}

WORD WinceScreenPixel(int x, int y) {
    Compose();
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
    return g.screen[static_cast<size_t>(y) * g.width + x];
}

namespace {

// The composed screen as a PNG into f.
bool WriteScreenPng(FILE* f, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "out of memory";
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(g.width) * 3);
    // Composed a row at a time: a screenshot never holds the whole screen.
    ScreenRows rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, g.width, g.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Shots are taken while programs run (a scripted run times its first screen with one): the fast
    // end of zlib and one row filter keep the file a few times smaller than raw pixels at a tenth of
    // the default's cost.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < g.height; ++y) {
        const uint16_t* pixels = rows.Row(y);
        for (int x = 0; x < g.width; ++x) WinceExpand565(pixels[x], &row[x * 3], &row[x * 3 + 1], &row[x * 3 + 2]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WinceWriteScreenshot(const std::string& path, std::string* error) {
    Initialise();
    // Like a dump, a screenshot is read by another process the moment it is there.
    return WinceWriteHostFile(path, [&](FILE* f) { return WriteScreenPng(f, error); }, error);
}
