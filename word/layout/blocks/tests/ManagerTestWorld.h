// What the block manager's tests share: a root manager placed over the whole 240 x 320 screen and its
// off-screen buffer (the test pane), pixel reads of the screen, a fresh layout at the same place for
// comparisons, and story builders (a plain story of mixed paragraph lengths, long ones included).
#pragma once

#include "BlockTestWorld.h"

#include "word/layout/blocks/DViewBlockManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace scribon {

// The manager that a pane owns, with the screen's canvases rasterised.
struct ManagerPane {
    explicit ManagerPane(BlockWorld& w, int32_t paneWidth = 240, int32_t paneHeight = 320) : world(w) {
        world.canvasWorld.canvas.Screen()->rasterize = true;
        world.canvasWorld.canvas.Offscreen()->rasterize = true;
        width = paneWidth;
        height = paneHeight;
    }

    // A root manager over the whole story, shown from (top position, offset) with content x.
    QelError Attach(uint32_t topPosition = 0, int32_t topOffset = 0, int32_t contentX = 0) {
        manager = std::make_unique<DViewBlockManager>();
        const uint32_t storyEnd = world.StoryEnd();
        if (QelError e = manager->Init(0, 0, storyEnd, 0, width, kBlockUnknown, 0, &world.environment, nullptr,
                                       &world.pane))
            return e;
        const BlockPlacement p{0, 0, width, height, contentX, kBlockUnknown, topPosition, topOffset};
        if (QelError e = manager->SetRects(&p, &p)) return e;
        return manager->ResetLayout();
    }

    std::vector<uint32_t> ScreenPixels() const {
        std::vector<uint32_t> out;
        const FixedMetricCanvas* c = world.canvasWorld.canvas.Screen();
        out.reserve(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) out.push_back(c->PixelAt(x, y));
        return out;
    }

    // Children stack without gaps from the top and cover consecutive ranges.
    void ExpectConsistent() const {
        const DViewBlockArray& a = manager->children;
        int32_t y = manager->screen.top;
        for (uint32_t i = 0; i < a.count; ++i) {
            EXPECT_EQ(y, a.items[i]->screen.top) << "child " << i;
            // Each child's buffer place keeps the manager's distance between the surfaces.
            EXPECT_EQ(manager->buffer.top - manager->screen.top, a.items[i]->buffer.top - a.items[i]->screen.top)
                << "child " << i;
            y += a.items[i]->screen.height;
            if (i > 0) EXPECT_EQ(a.items[i - 1]->end, a.items[i]->start) << "child " << i;
        }
        EXPECT_LE(y, manager->screen.top + manager->screen.height);
        EXPECT_EQ(height, manager->screen.height);
    }

    BlockWorld& world;
    int32_t width = 240, height = 320;
    std::unique_ptr<DViewBlockManager> manager;
};

// The screen a new manager shows at the same top position, offset and content x (a second world over the
// same story text, so that nothing is shared).
inline std::vector<uint32_t> ManagerFreshScreen(const DViewBlockManager& shown, const std::u16string& text,
                                                int32_t width = 240, int32_t height = 320) {
    BlockWorld fresh(240, 320);
    EXPECT_TRUE(fresh.LoadPlain(text));
    ManagerPane pane(fresh, width, height);
    EXPECT_EQ(kQelOk, pane.Attach(shown.screen.topPosition, shown.screen.topOffset, shown.screen.contentX));
    return pane.ScreenPixels();
}

// How many positions of two screens differ.
inline size_t ManagerDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

// A paragraph of n characters of words ("abcde " ...), without its mark.
inline std::u16string ManagerWords(size_t n, uint32_t seed = 0) {
    static const char16_t* kWords[] = {u"abcde ", u"fg ", u"hijklm ", u"nop ", u"qrstuvw ", u"xy "};
    std::u16string text;
    for (size_t i = seed; text.size() < n; ++i) text += kWords[i % 6];
    text.resize(n);
    return text;
}

// Paragraph lengths that repeat; every screen of the story shows no more paragraphs than its first.
inline std::u16string ManagerStory(size_t characters, bool withLongParagraphs) {
    static const size_t kLengths[] = {400, 1300, 800, 2600, 600, 1900, 1000};
    std::u16string text;
    size_t k = 0;
    size_t nextLong = characters / 4;
    while (text.size() < characters) {
        size_t n = kLengths[k % 7];
        if (withLongParagraphs && text.size() >= nextLong) {
            n = 50000 + 7000 * (k % 3);
            nextLong += characters / 4;
        }
        text += ManagerWords(n, uint32_t(k));
        text += u'\n';
        ++k;
    }
    // A short last paragraph.
    text += ManagerWords(120);
    return text;
}

}  // namespace scribon
