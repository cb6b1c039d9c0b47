// The platform objects a presentation's views need from the program: the platform extender (QelPlatformLib's
// binding) with the canvas, resource and timer managers, the listener map and the callback list. Vistrel's
// main view and the headless viewer make them the same way.
#pragma once

#include "appshell/IScrollbarManager.h"
#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <map>

class DTimerManagerWin;
struct ListenerMap;
struct CallbackList;

namespace vistrel {

class DWinPlatformExtender;
class DWinCanvasManager;
class DWinResourceManager;

struct PresPlatformObjects {
    DWinPlatformExtender* platform = nullptr; // one reference
    DWinCanvasManager* canvas = nullptr;
    DWinResourceManager* resources = nullptr;
    DTimerManagerWin* timers = nullptr;
    ListenerMap* listeners = nullptr;
    CallbackList* callbacks = nullptr;
    // Where QelPlatformLib is loaded from (a device folder ending in a backslash); null: beside the program.
    // Tests running outside the program's folder set it.
    const WCHAR* libraryFolder = nullptr;
};

// Makes every object (generalErrMemoryError at the first that cannot be made), binds the platform library
// with bars as the scroll-bar service (its code passes through), and puts the canvases on window over client.
// Whatever was made stays in objects for PresReleasePlatform, also after a failure.
[[nodiscard]] QelError PresCreatePlatform(PresPlatformObjects* objects, IScrollbarManager* bars, HWND window,
                                          HMODULE language, const CanvasRect& client);
// Frees everything made; the platform extender goes last, since it holds the library the canvases run.
void PresReleasePlatform(PresPlatformObjects* objects);

// Scroll bars kept in memory, for the programs that show none (the headless viewer, the sample maker):
// numbers from 1, never given again.
class PresMemoryScrollbars final : public IScrollbarManager {
public:
    [[nodiscard]] QelError GetScrollbarWidth(int32_t* widthOut) override;
    [[nodiscard]] QelError CreateScrollbar(uint32_t type, const CanvasRect* rect, uint32_t* numberOut) override;
    [[nodiscard]] QelError DestroyScrollbar(uint32_t number) override;
    [[nodiscard]] QelError GetScrollbarRect(uint32_t number, CanvasRect* rectOut) override;
    [[nodiscard]] QelError SetScrollbarRect(uint32_t number, const CanvasRect* rect) override;
    [[nodiscard]] QelError SetScrollbarPosition(uint32_t number, int32_t position, int32_t hidden) override;
    [[nodiscard]] QelError RedrawScrollbar(uint32_t) override { return kQelOk; }
    int32_t GetMinimumScrollbarHeight() override { return 0; }
    [[nodiscard]] QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return 11; }

private:
    std::map<uint32_t, CanvasRect> rects;
    uint32_t next = 1;
};

}  // namespace vistrel
