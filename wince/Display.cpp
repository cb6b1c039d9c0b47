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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <poll.h>

namespace {

struct DisplayState {
    bool initialised = false;
    bool sdl = false;
    bool dirty = true;
    int width = 240;
    int height = 320;
    std::vector<uint16_t> screen; // sized once; the screen DC's surface points into it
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

void Compose() {
    Initialise();
    // Same size every time: the buffer stays where the screen DC's surface points.
    g.screen.assign(static_cast<size_t>(g.width) * g.height, DisplayTo565(GetSysColor(COLOR_BACKGROUND)));
    int bar = WinceTaskBarHidden() ? 0 : std::min(WinceTaskBarHeight(), g.height);
    std::fill(g.screen.begin(), g.screen.begin() + static_cast<size_t>(bar) * g.width,
              DisplayTo565(GetSysColor(COLOR_ACTIVECAPTION)));
    const std::u16string title = bar > 0 ? WinceTaskBarText() : std::u16string();
    if (!title.empty()) {
        // The active program's title, right of the start icon's place.
        WinceSurface band;
        band.width = g.width;
        band.height = bar;
        band.stride = g.width * 2;
        band.bits = reinterpret_cast<BYTE*>(g.screen.data());
        HDC dc = WinceCreateSurfaceDC(&band, POINT{0, 0}, RECT{0, 0, g.width, bar});
        HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
        SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
        SetBkMode(dc, TRANSPARENT);
        RECT r{bar + 2, 0, g.width - 4, bar};
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &r,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, oldFont);
        WinceReleaseSurfaceDC(dc);
    }
    const std::vector<WinceWindow*>& tops = WinceTopLevelWindows();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        WinceWindow* w = *it;
        if (!(w->style & WS_VISIBLE) || w->pixels.empty()) continue;
        const WinceSurface& s = w->surface;
        int x0 = std::max<int>(0, w->rect.left), x1 = std::min<int>(g.width, w->rect.left + s.width);
        int y0 = std::max<int>(0, w->rect.top), y1 = std::min<int>(g.height, w->rect.top + s.height);
        for (int y = y0; y < y1; ++y) {
            const uint16_t* src = w->pixels.data() + static_cast<size_t>(y - w->rect.top) * s.width;
            std::copy(src + (x0 - w->rect.left), src + (x1 - w->rect.left),
                      g.screen.begin() + static_cast<size_t>(y) * g.width + x0);
        }
    }
}

void PresentIfDirty() {
    if (!g.sdl || !g.dirty) return;
    g.dirty = false;
    Compose();
    WinceSdlPresent(g.screen.data(), g.width, g.height);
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
    const size_t size = static_cast<size_t>(g.width) * g.height;
    if (g.screen.size() != size) g.screen.assign(size, 0xFFFF);
    g.surface = WinceSurface{g.width, g.height, 16, g.width * 2, true, reinterpret_cast<BYTE*>(g.screen.data())};
    return &g.surface;
}

WORD WinceScreenPixel(int x, int y) {
    Compose();
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
    return g.screen[static_cast<size_t>(y) * g.width + x];
}

bool WinceWriteScreenshot(const std::string& path, std::string* error) {
    Compose();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = std::string("cannot create the file: ") + strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        if (error) *error = "out of memory";
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(g.width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        if (error) *error = "cannot write the file";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, g.width, g.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x)
            WinceExpand565(g.screen[static_cast<size_t>(y) * g.width + x], &row[x * 3], &row[x * 3 + 1],
                           &row[x * 3 + 2]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool ok = fflush(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok && error) *error = "cannot write the file";
    return ok;
}
