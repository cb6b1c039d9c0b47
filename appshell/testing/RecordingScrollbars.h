// A scroll-bar provider for the document views' tests (the word panes and the slideshow's panes): it
// records every bar it is asked for, where it stands, its thumb and page, and how often it was redrawn.
#pragma once

#include "appshell/IScrollbarManager.h"

#include <cstdint>
#include <map>

// The main view's scroll bars as the windows see them: bars 12 pixels wide, page value 11, numbered from 1.
class RecordingScrollbars : public IScrollbarManager {
public:
    struct Bar {
        uint32_t type = 0;
        CanvasRect rect{};
        int32_t position = -1;
        int32_t page = -1;
        bool alive = true;
        uint32_t redraws = 0;
    };
    QelError GetScrollbarWidth(int32_t* widthOut) override {
        *widthOut = width;
        return kQelOk;
    }
    QelError CreateScrollbar(uint32_t type, const CanvasRect* r, uint32_t* handleOut) override {
        Bar b;
        b.type = type;
        b.rect = *r;
        bars[next] = b;
        *handleOut = next++;
        return kQelOk;
    }
    QelError DestroyScrollbar(uint32_t handle) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !it->second.alive) return generalErrInvalidParameter;
        it->second.alive = false;
        return kQelOk;
    }
    QelError GetScrollbarRect(uint32_t handle, CanvasRect* rectOut) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !it->second.alive) return generalErrInvalidParameter;
        *rectOut = it->second.rect;
        return kQelOk;
    }
    QelError SetScrollbarRect(uint32_t handle, const CanvasRect* r) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !it->second.alive) return generalErrInvalidParameter;
        it->second.rect = *r;
        return kQelOk;
    }
    QelError SetScrollbarPosition(uint32_t handle, int32_t position, int32_t pageValue) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !it->second.alive) return generalErrInvalidParameter;
        it->second.position = position;
        it->second.page = pageValue;
        return kQelOk;
    }
    QelError RedrawScrollbar(uint32_t handle) override {
        auto it = bars.find(handle);
        if (it == bars.end() || !it->second.alive) return generalErrInvalidParameter;
        ++it->second.redraws;
        return kQelOk;
    }
    int32_t GetMinimumScrollbarHeight() override { return minimumHeight; }
    QelError AdjustScrollbarRect(CanvasRect*) override { return kQelOk; }
    int32_t GetScrollPageValue() override { return page; }

    uint32_t Alive(uint32_t type) const {
        uint32_t n = 0;
        for (const auto& b : bars) n += (b.second.alive && b.second.type == type) ? 1 : 0;
        return n;
    }
    const Bar& At(uint32_t handle) const { return bars.at(handle); }

    int32_t width = 12;
    int32_t page = 11;
    int32_t minimumHeight = 0; // the main views answer 0
    std::map<uint32_t, Bar> bars;
    uint32_t next = 1;
};
