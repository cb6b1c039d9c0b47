// What the windows' tests share: the block tests' world (the fixed-metric canvas, the in-memory model, a
// listener that keeps what is posted to the view) with the screen rasterised, a scroll-bar provider that
// records every bar it is asked for, and story builders.
#pragma once

#include "appshell/testing/RecordingScrollbars.h"
#include "word/layout/blocks/tests/BlockTestWorld.h"
#include "word/layout/windows/DWindow.h"

#include <map>
#include <string>
#include <vector>

namespace scribon {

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

}  // namespace scribon
