// The views' platform objects, made and freed in one place.
#include "slides/app/PresPlatformSetup.h"

#include "foundation/base/CallbackList.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/DWinResourceManager.h"

#include <new>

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
    QelError e = o->platform->Initialize(bars, o->resources, o->canvas, o->listeners, o->timers, o->callbacks);
    if (e != kQelOk)
        return e;
    return o->canvas->Initialize(o->resources, &client, window);
}

void PresReleasePlatform(PresPlatformObjects* o) {
    if (!o)
        return;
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
    if (o->platform)
        (void)o->platform->Release();
    o->platform = nullptr;
}
