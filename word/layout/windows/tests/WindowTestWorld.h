// What the windows' tests share: the block tests' world (the fixed-metric canvas, the in-memory model, a
// listener that keeps what is posted to the view) with the screen rasterised, a scroll-bar provider that
// records every bar it is asked for, and story builders.
#pragma once

#include "appshell/IScrollbarManager.h"
#include "word/layout/blocks/tests/BlockTestWorld.h"
#include "word/layout/windows/DWindow.h"

#include <map>
#include <string>
#include <vector>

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
    int32_t GetMinimumScrollbarHeight() override { return 0; }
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
    std::map<uint32_t, Bar> bars;
    uint32_t next = 1;
};

struct WindowWorld {
    explicit WindowWorld(int32_t screenWidth = 240, int32_t screenHeight = 320) : blocks(screenWidth, screenHeight) {
        blocks.canvasWorld.canvas.Screen()->rasterize = true;
        blocks.canvasWorld.canvas.Offscreen()->rasterize = true;
    }
    bool Load(const std::string& source) { return blocks.Load(source); }
    bool LoadPlain(const std::u16string& text) { return blocks.LoadPlain(text); }
    ViewEnvironment* Environment() { return &blocks.environment; }
    LayoutCanvasManager& Canvas() { return blocks.canvasWorld.canvas; }
    uint32_t Pixel(int32_t x, int32_t y) { return Canvas().Screen()->PixelAt(x, y); }
    TestWordModel& Model() { return blocks.model; }

    BlockWorld blocks;
    RecordingScrollbars bars;
};

// Paragraphs of words: count paragraphs of the given length each.
inline std::u16string WindowStory(uint32_t paragraphs, uint32_t length = 200) {
    static const char16_t* kWords[] = {u"alpha ", u"be ", u"gamma ", u"delt ", u"epsilon ", u"ze "};
    std::u16string text;
    for (uint32_t p = 0; p < paragraphs; ++p) {
        std::u16string para;
        for (uint32_t i = p; para.size() < length; ++i) para += kWords[i % 6];
        para.resize(length);
        text += para;
        if (p + 1 < paragraphs) text += u'\n';
    }
    return text;
}

constexpr uint32_t kWindowGrey204 = 0xCCCCCC;
constexpr uint32_t kWindowWhite = 0xFFFFFF;
constexpr uint32_t kWindowBlack = 0x000000;

inline uint32_t WindowPacked(const CanvasColor& c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }
