// The screen in an SDL window on the desktop, twice the device's size. Pixels
// are widened from 5-6-5 by bit replication and doubled here, so what shows is
// exactly what a screenshot holds. The mouse is the pen, the keyboard the keys;
// F1 and F2 are the soft keys and Escape the Back key. The SDL library (and the
// sound, Wayland and D-Bus libraries it pulls in) is loaded only when a window
// is opened, so a program without one never maps it.
#include "wince/Input.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// The SDL calls used here, looked up in the library when the window opens.
#define WINCE_SDL_CALLS(X)                                                                                          \
    X(SDL_SetHint)                                                                                                  \
    X(SDL_Init)                                                                                                     \
    X(SDL_GetError)                                                                                                 \
    X(SDL_CreateWindow)                                                                                             \
    X(SDL_CreateRenderer)                                                                                           \
    X(SDL_CreateTexture)                                                                                            \
    X(SDL_StartTextInput)                                                                                           \
    X(SDL_UpdateTexture)                                                                                            \
    X(SDL_RenderClear)                                                                                              \
    X(SDL_RenderCopy)                                                                                               \
    X(SDL_RenderPresent)                                                                                            \
    X(SDL_PollEvent)                                                                                                \
    X(SDL_PushEvent)                                                                                                \
    X(SDL_DestroyTexture)                                                                                           \
    X(SDL_DestroyRenderer)                                                                                          \
    X(SDL_DestroyWindow)                                                                                            \
    X(SDL_Quit)

struct SdlCalls {
#define WINCE_SDL_POINTER(name) decltype(&::name) name = nullptr;
    WINCE_SDL_CALLS(WINCE_SDL_POINTER)
#undef WINCE_SDL_POINTER
};
SdlCalls sdl;
bool gSdlLoaded = false;

// Loads the library and every call; false with the reason when one is missing.
bool LoadSdl(std::string* error) {
    if (gSdlLoaded) return true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        *error = why ? why : "libSDL2-2.0.so.0 cannot be loaded";
        return false;
    }
    SdlCalls calls;
    bool complete = true;
#define WINCE_SDL_LOOKUP(name)                                                                                      \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(library, #name));                                   \
    if (!calls.name && complete) {                                                                                  \
        *error = "the SDL library has no " #name;                                                                   \
        complete = false;                                                                                           \
    }
    WINCE_SDL_CALLS(WINCE_SDL_LOOKUP)
#undef WINCE_SDL_LOOKUP
    if (!complete) {
        dlclose(library);
        return false;
    }
    // The library stays loaded: its exit handler and the window live to the end.
    sdl = calls;
    gSdlLoaded = true;
    return true;
}

constexpr int kScale = 2;
SDL_Window* gWindow = nullptr;
SDL_Renderer* gRenderer = nullptr;
SDL_Texture* gTexture = nullptr;
std::vector<uint32_t> gFrame;

struct SdlKeyMap {
    SDL_Keycode key;
    UINT vk;
    WCHAR ch; // what the key types when SDL sends no text for it
};
const SdlKeyMap kKeys[] = {
    {SDLK_RETURN, VK_RETURN, u'\r'}, {SDLK_KP_ENTER, VK_RETURN, u'\r'}, {SDLK_ESCAPE, VK_ESCAPE, 0x1b},
    {SDLK_BACKSPACE, VK_BACK, 8},    {SDLK_TAB, VK_TAB, u'\t'},         {SDLK_SPACE, VK_SPACE, 0},
    {SDLK_LEFT, VK_LEFT, 0},         {SDLK_RIGHT, VK_RIGHT, 0},         {SDLK_UP, VK_UP, 0},
    {SDLK_DOWN, VK_DOWN, 0},         {SDLK_HOME, VK_HOME, 0},           {SDLK_END, VK_END, 0},
    {SDLK_PAGEUP, VK_PRIOR, 0},      {SDLK_PAGEDOWN, VK_NEXT, 0},       {SDLK_DELETE, VK_DELETE, 0},
    {SDLK_INSERT, VK_INSERT, 0},     {SDLK_LSHIFT, VK_SHIFT, 0},        {SDLK_RSHIFT, VK_SHIFT, 0},
    {SDLK_LCTRL, VK_CONTROL, 0},     {SDLK_RCTRL, VK_CONTROL, 0},       {SDLK_LALT, VK_MENU, 0},
    {SDLK_RALT, VK_MENU, 0},
};

UINT VirtualKey(SDL_Keycode key, WCHAR* ch) {
    *ch = 0;
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<UINT>(VK_F1 + (key - SDLK_F1));
    for (const SdlKeyMap& k : kKeys)
        if (k.key == key) {
            *ch = k.ch;
            return k.vk;
        }
    return 0;
}

void CloseAll() {
    // The window's close button: the programs' top-level windows get WM_CLOSE.
    HWND active = GetActiveWindow();
    if (active) PostMessageW(active, WM_CLOSE, 0, 0);
    for (WinceWindow* t : WinceTopLevelWindows())
        if (t->handle != active && (t->style & WS_VISIBLE) && !t->owner) PostMessageW(t->handle, WM_CLOSE, 0, 0);
    if (WinceTopLevelWindows().empty()) PostQuitMessage(0);
}

void Shutdown() {
    if (gTexture) sdl.SDL_DestroyTexture(gTexture);
    if (gRenderer) sdl.SDL_DestroyRenderer(gRenderer);
    if (gWindow) sdl.SDL_DestroyWindow(gWindow);
    gTexture = nullptr;
    gRenderer = nullptr;
    gWindow = nullptr;
    sdl.SDL_Quit();
}

} // namespace

bool WinceSdlOpen(int width, int height, std::string* error) {
    if (!LoadSdl(error)) return false;
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface of the software renderer would otherwise be backed by an OpenGL texture,
    // which loads the GL driver stack (tens of megabytes) for a plain copy of the frame.
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = sdl.SDL_GetError();
        return false;
    }
    gWindow = sdl.SDL_CreateWindow("Tessary", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width * kScale,
                               height * kScale, 0);
    if (gWindow) gRenderer = sdl.SDL_CreateRenderer(gWindow, -1, SDL_RENDERER_SOFTWARE);
    if (gRenderer)
        gTexture = sdl.SDL_CreateTexture(gRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     width * kScale, height * kScale);
    if (!gTexture) {
        *error = sdl.SDL_GetError();
        Shutdown();
        return false;
    }
    sdl.SDL_StartTextInput();
    atexit(Shutdown);
    return true;
}

void WinceSdlPresent(const uint16_t* pixels, int width, int height) {
    if (!gTexture) return;
    int w2 = width * kScale;
    gFrame.resize(static_cast<size_t>(w2) * height * kScale);
    for (int y = 0; y < height; ++y) {
        uint32_t* out = gFrame.data() + static_cast<size_t>(y) * kScale * w2;
        for (int x = 0; x < width; ++x) {
            BYTE r, g, b;
            WinceExpand565(pixels[static_cast<size_t>(y) * width + x], &r, &g, &b);
            uint32_t argb = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
            for (int k = 0; k < kScale; ++k) out[x * kScale + k] = argb;
        }
        for (int k = 1; k < kScale; ++k) std::copy(out, out + w2, out + static_cast<size_t>(k) * w2);
    }
    sdl.SDL_UpdateTexture(gTexture, nullptr, gFrame.data(), w2 * 4);
    sdl.SDL_RenderClear(gRenderer);
    sdl.SDL_RenderCopy(gRenderer, gTexture, nullptr, nullptr);
    sdl.SDL_RenderPresent(gRenderer);
}

bool WinceSdlPump() {
    if (!gWindow) return false;
    bool input = false;
    SDL_Event e;
    while (sdl.SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            CloseAll();
            input = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                CloseAll();
                input = true;
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                WinceDisplayMarkDirty();
                input = true;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                WinceInputPen(e.type == SDL_MOUSEBUTTONDOWN ? WincePenDown : WincePenUp, e.button.x / kScale,
                              e.button.y / kScale);
                input = true;
            }
            break;
        case SDL_MOUSEMOTION:
            // The pen only moves while it touches the screen.
            if (e.motion.state & SDL_BUTTON_LMASK) {
                WinceInputPen(WincePenMove, e.motion.x / kScale, e.motion.y / kScale);
                input = true;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            WCHAR ch;
            UINT vk = VirtualKey(e.key.keysym.sym, &ch);
            if (vk) {
                WinceInputKey(vk, e.type == SDL_KEYDOWN, e.type == SDL_KEYDOWN ? ch : 0);
                input = true;
            }
            break;
        }
        case SDL_TEXTINPUT: {
            // UTF-8 from the keyboard layout, as UTF-16 characters.
            for (char16_t u : Utf8ToWide(e.text.text)) WinceInputChar(u);
            input = true;
            break;
        }
        default:
            break;
        }
    }
    return input;
}

void WinceSdlPushQuit() {
    if (!gSdlLoaded) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    sdl.SDL_PushEvent(&e);
}
