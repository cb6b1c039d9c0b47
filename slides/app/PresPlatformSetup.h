// The platform objects a presentation's views need from the program: the platform extender (QelPlatformLib's
// binding) with the canvas, resource and timer managers, the listener map and the callback list. Vistrel's
// main view and the headless viewer make them the same way.
#pragma once

#include "appshell/IScrollbarManager.h"
#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/WinTypes.h"

#include <cstdint>

class DWinPlatformExtender;
class DWinCanvasManager;
class DWinResourceManager;
class DTimerManagerWin;
struct ListenerMap;
struct CallbackList;

struct PresPlatformObjects {
    DWinPlatformExtender* platform = nullptr; // one reference
    DWinCanvasManager* canvas = nullptr;
    DWinResourceManager* resources = nullptr;
    DTimerManagerWin* timers = nullptr;
    ListenerMap* listeners = nullptr;
    CallbackList* callbacks = nullptr;
};

// Makes every object (generalErrMemoryError at the first that cannot be made), binds the platform library
// with bars as the scroll-bar service (its code passes through), and puts the canvases on window over client.
// Whatever was made stays in objects for PresReleasePlatform, also after a failure.
[[nodiscard]] QelError PresCreatePlatform(PresPlatformObjects* objects, IScrollbarManager* bars, HWND window,
                                          HMODULE language, const CanvasRect& client);
// Frees everything made; the platform extender goes last, since it holds the library the canvases run.
void PresReleasePlatform(PresPlatformObjects* objects);
