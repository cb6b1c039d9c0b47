// The views' platform objects, made and freed in one place.
#include "slides/app/PresPlatformSetup.h"

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"

#include <new>

namespace vistrel {

// Builds and frees the group of platform objects that presentation views share, and offers a
// scroll-bar service that only remembers rectangles. PresCreatePlatform fills the empty slots, so
// objects from an earlier call are reused, then checks the whole group, hands the services to the
// platform extender and initialises the canvas manager last. A failure undoes nothing: the caller
// still has to call PresReleasePlatform, which clears the pointers it frees and so can be called
// again.
QelError PresCreatePlatform(PresPlatformObjects* o, IScrollbarManager* bars, HWND window, HMODULE language,
                            const CanvasRect& client) {
    if (!o)
        return generalErrNULLPointer;
    if (!o->platform)
        o->platform = new (std::nothrow) DWinPlatformExtender();
    if (!o->canvas)
        o->canvas = new (std::nothrow) DWinCanvasManager();
    if (!o->listeners) {
        o->listeners = new (std::nothrow) ListenerMap{};
        // A list that could not be allocated is skipped here and reported by the joint check
        // below.
        if (o->listeners)
            ListenerMapInit(o->listeners);
    }
    if (!o->timers)
        o->timers = new (std::nothrow) DTimerManagerWin();
    if (!o->resources) {
        o->resources = new (std::nothrow) DWinResourceManager();
        if (o->resources)
            o->resources->Initialize(window, language);
    }
    if (!o->callbacks) {
        o->callbacks = new (std::nothrow) CallbackList{};
        if (o->callbacks)
            CallbackListInit(o->callbacks);
    }
    if (!o->platform || !o->canvas || !o->listeners || !o->timers || !o->resources || !o->callbacks)
        return generalErrMemoryError;
    PresPlatformServices services;
    services.scrollbars = bars;
    services.resources = o->resources;
    services.canvasManager = o->canvas;
    services.listenerMap = o->listeners;
    services.timers = o->timers;
    services.callbackList = o->callbacks;
    QelError e = o->platform->InitializeFromFolder(o->libraryFolder, services);
    // The canvases run on the library the extender binds, so a failed binding returns before they
    // are initialised.
    if (e != kQelOk)
        return e;
    return o->canvas->Initialize(o->resources, &client, window);
}

void PresReleasePlatform(PresPlatformObjects* o) {
    if (!o)
        return;
    // The canvas manager was initialised with the resource manager, so it is deleted while that
    // one still exists.
    delete o->canvas;
    o->canvas = nullptr;
    if (o->listeners) {
        ListenerMapClear(o->listeners);
        delete o->listeners;
        o->listeners = nullptr;
    }
    delete o->timers;
    o->timers = nullptr;
    delete o->resources;
    o->resources = nullptr;
    if (o->callbacks) {
        CallbackListClear(o->callbacks);
        delete o->callbacks;
        o->callbacks = nullptr;
    }
    // The structure holds one reference, so the extender is released, not deleted.
    if (o->platform)
        (void)o->platform->Release();
    o->platform = nullptr;
}

QelError PresMemoryScrollbars::GetScrollbarWidth(int32_t* widthOut) {
    if (!widthOut)
        return generalErrNULLPointer;
    *widthOut = 12;
    return kQelOk;
}

QelError PresMemoryScrollbars::CreateScrollbar(uint32_t, const CanvasRect* r, uint32_t* numberOut) {
    if (!r || !numberOut)
        return generalErrNULLPointer;
    // The rectangle is copied, so the caller's may go away. Two calls give 1 and 2; after 1 is
    // destroyed the next call gives 3.
    rects[next] = *r;
    *numberOut = next++;
    return kQelOk;
}

QelError PresMemoryScrollbars::DestroyScrollbar(uint32_t number) {
    // Erasing an unknown number does nothing and still succeeds, unlike the rectangle calls, which
    // refuse it.
    rects.erase(number);
    return kQelOk;
}

QelError PresMemoryScrollbars::GetScrollbarRect(uint32_t number, CanvasRect* rectOut) {
    auto it = rects.find(number);
    if (it == rects.end() || !rectOut)
        return generalErrInvalidParameter;
    *rectOut = it->second;
    return kQelOk;
}

QelError PresMemoryScrollbars::SetScrollbarRect(uint32_t number, const CanvasRect* r) {
    auto it = rects.find(number);
    if (it == rects.end() || !r)
        return generalErrInvalidParameter;
    it->second = *r;
    return kQelOk;
}

QelError PresMemoryScrollbars::SetScrollbarPosition(uint32_t number, int32_t, int32_t) {
    // Position and hidden state are dropped; only the number is checked.
    return rects.count(number) ? kQelOk : generalErrInvalidParameter;
}

}  // namespace vistrel
