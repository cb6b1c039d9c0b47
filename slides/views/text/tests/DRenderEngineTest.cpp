// The render engine on the fixed-metric canvas, where every break position can be worked by hand: with
// characters 6 pixels wide, a gap of 2 and a note marker 16 wide, a notes line of request width w has
// w - min(18, (w - 20) / 2) pixels for its text (the right indent keeps room for the marker).
#include "EngineTestWorld.h"

#include "slides/model/IModel.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

// Notes of six slides, one line case each (positions in the notes' flattened text in brackets).
const char* const kNotesDeck = "slide 1\nnotes abc def\n"       // [0, 8)
                               "slide 2\nnotes abcdefghij\n"    // [8, 19)
                               "slide 3\nnotes ab\tcd\n"        // [19, 25)
                               "slide 4\nnotes ab\n"            // [25, 28)
                               "slide 5\nnotes a\x1e"
                               "b\n"                            // [28, 32)
                               "slide 6\nnotes ab    \n";       // [32, 39)

// Slide 1: a title and a body of three paragraphs, the second empty; slide 2: no title, two half bodies.
const char* const kOutlineDeck = R"(
slide 256
text 0
para 0 Title
text 1
para 0 one
para 0
para 0 two
notes note
slide 257
text 7
para 0 L
text 7
para 0 R
)";

} // namespace

TEST(RenderEngineBreaks, HandWorkedLinesOfTheNotes) {
    EngineWorld world(kNotesDeck);
    ASSERT_EQ(kQelOk, world.initError);
    const struct Case {
        const char* what;
        uint32_t start;
        int32_t width;
        uint32_t end, visible, hanging;
    } cases[] = {
        // "abc de" fits in 40 pixels, "abc def" does not: the line ends after the space.
        {"two short words, first line", 0, 58, 4, 3, 0},
        {"two short words, second line", 4, 58, 8, 3, 0},
        // Six letters fit; the word fills the line, so it breaks inside it.
        {"a word wider than the line", 8, 58, 14, 6, 0},
        // 25 pixels: a, b, the tab to 20, then c would end at 26: the tab goes with c to the next line.
        {"a tab at the line's end", 19, 30, 21, 2, 0},
        {"the line after the tab", 21, 30, 25, 3, 0},
        // The paragraph end belongs to its line but is not visible.
        {"a paragraph end", 25, 58, 28, 2, 0},
        // Spaces never break the line; those beyond the request width (26) hang.
        {"hanging spaces", 32, 26, 39, 2, 3},
    };
    for (const Case& c : cases) {
        uint32_t end = 0;
        ASSERT_EQ(kQelOk, world.Line(&world.notes, c.start, c.width, &end)) << c.what;
        EXPECT_EQ(c.end, end) << c.what;
        EXPECT_EQ(c.visible, world.engine.visibleCount) << c.what;
        EXPECT_EQ(c.hanging, world.engine.hangingCount) << c.what;
    }
}

TEST(RenderEngineBreaks, ParagraphEndWidthCharacter30AndNoPrefixesInNotes) {
    EngineWorld world(kNotesDeck);
    ASSERT_EQ(kQelOk, world.initError);
    PresLineRequest request = world.Request(&world.notes, 25, 58);
    // "ab" then the paragraph end: its cell is one gap wide.
    for (const auto& at : {std::pair<uint32_t, int32_t>{25, 0}, {27, 12}, {28, 14}}) {
        uint32_t position = at.first;
        int32_t x = -1;
        ASSERT_EQ(kQelOk, world.engine.MapPosition(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(at.second, x) << at.first;
    }

    // Character 30 is drawn as "-"; a notes line draws no slide number, bullet or label.
    world.ClearCalls();
    PresDrawRequest draw;
    draw.windowRect = CanvasRect{0, 0, 100, 20};
    draw.offscreenRect = CanvasRect{0, 0, 100, 20};
    uint32_t end = 0;
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 28, 100, &end, nullptr, &draw));
    EXPECT_EQ(32u, end);
    EXPECT_EQ(std::vector<std::u16string>{u"a-b"}, world.Texts());
    EXPECT_TRUE(world.Offscreen()->Ops("DrawLine").empty()) << "no slide icon";
    const auto copies = world.Window()->Ops("Copy");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(10, copies[0].rect.height) << "the line's height: ascent 8, descent 2";
}

TEST(RenderEngineBreaks, AnEmptyParagraphThatIsNotTheFirstShowsNoBullet) {
    EngineWorld world(kOutlineDeck);
    ASSERT_EQ(kQelOk, world.initError);
    // Outline: "Title" [0, 6), "one\r\rtwo" [6, 15), the empty title [15, 16), "L" [16, 18), "R" [18, 20).
    PresDrawRequest draw;
    draw.windowRect = CanvasRect{0, 0, 240, 30};
    draw.offscreenRect = CanvasRect{0, 0, 240, 30};
    const struct Case {
        uint32_t start, end;
        bool bullet;
        std::u16string label;
        int32_t firstX;
    } cases[] = {
        // Bulleted first lines start after gap + bullet x (20) + bullet width (6); other lines at the left
        // indent, which clears the bullet too.
        {6, 10, true, u"", 28},
        {10, 11, false, u"", 28},
        {11, 15, true, u"", 28},
        {16, 18, true, u"[1]", 28},
        {18, 20, true, u"[2]", 28},
    };
    for (const Case& c : cases) {
        world.ClearCalls();
        uint32_t end = 0;
        ASSERT_EQ(kQelOk, world.Line(&world.outline, c.start, 240, &end, nullptr, &draw)) << c.start;
        EXPECT_EQ(c.end, end) << c.start;
        const auto texts = world.Texts();
        const bool bullet = std::find(texts.begin(), texts.end(), std::u16string(1, char16_t(0xB7))) != texts.end();
        EXPECT_EQ(c.bullet, bullet) << c.start;
        if (!c.label.empty()) {
            EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), c.label)) << c.start;
        }
        PresLineRequest request = world.Request(&world.outline, c.start, 240);
        uint32_t position = c.start;
        int32_t x = -1;
        ASSERT_EQ(kQelOk, world.engine.MapPosition(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.firstX, x) << c.start;
    }
}

TEST(RenderEngineDraw, HeaderLineTitleAndSlideIcon) {
    EngineWorld world(kOutlineDeck);
    ASSERT_EQ(kQelOk, world.initError);
    PresDrawRequest draw;
    draw.windowRect = CanvasRect{0, 40, 240, 40};
    draw.offscreenRect = CanvasRect{0, 0, 240, 40};
    world.ClearCalls();
    uint32_t end = 0;
    int32_t height = 0;
    ASSERT_EQ(kQelOk, world.Line(&world.outline, 0, 240, &end, &height, &draw));
    EXPECT_EQ(6u, end);
    // The box: number ascent 8 + 4, descent at least 5.
    EXPECT_EQ(17, height);
    ASSERT_GE(world.engine.runCount, 1u);
    const uint32_t format = world.engine.runs[0].word >> kPresRunFormatShift;
    EXPECT_EQ(1u, world.engine.formats[format].flags & 1) << "a title run is bold";
    EXPECT_EQ(18, world.engine.slideNumberBoxWidth) << "9 units and a 6-pixel digit, at least 18";

    // The icon of an 18-unit box: a top edge 9 units long, a 2-unit bottom and right edge.
    const auto lines = world.Offscreen()->Ops("DrawLine");
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(3, lines[0].point.x);
    EXPECT_EQ(12, lines[0].point2.x);
    EXPECT_EQ(lines[0].point.y, lines[0].point2.y);
    const auto fills = world.Offscreen()->Ops("FillRect");
    ASSERT_EQ(3u, fills.size()) << "the white line, the bottom edge, the right edge";
    EXPECT_EQ(2, fills[1].rect.height);
    EXPECT_EQ(9, fills[1].rect.width);
    EXPECT_EQ(2, fills[2].rect.width);
    EXPECT_EQ(15, fills[2].rect.x);
    const auto texts = world.Texts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"1"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"Title"));
    // The window gets the line from the offscreen canvas at its place.
    const auto copies = world.Window()->Ops("Copy");
    ASSERT_EQ(1u, copies.size());
    EXPECT_EQ(40, copies[0].point.y);
    EXPECT_EQ(17, copies[0].rect.height);

    // With note markers shown, the header line of a slide with notes is at least the marker plus 4 units.
    PresLineRequest marked = world.Request(&world.outline, 0, 240);
    marked.noteMarkers = 1;
    world.engine.Reset();
    ASSERT_EQ(kQelOk, world.engine.LayoutLine(&marked, &end, &height, &draw));
    EXPECT_GE(height, 16 + 4);
    ASSERT_EQ(1u, world.canvas.images.size());
    EXPECT_EQ(1u, world.canvas.images[0].kind);
    // A tap on the marker reports it; a tap in the box reports the slide number link and the line start.
    uint32_t position = kQelUnknown, link = 9, linkPosition = 9;
    int32_t x = world.engine.noteMarkerX + 5;
    ASSERT_EQ(kQelOk, world.engine.MapPosition(&marked, &position, &x, false, nullptr, nullptr, &link, &linkPosition));
    EXPECT_EQ(kPresLinkNoteMarker, link);
    position = kQelUnknown;
    x = 5;
    ASSERT_EQ(kQelOk, world.engine.MapPosition(&marked, &position, &x, false, nullptr, nullptr, &link, &linkPosition));
    EXPECT_EQ(kPresLinkSlideNumber, link);
    EXPECT_EQ(0u, linkPosition);
    EXPECT_EQ(0u, position);

    int32_t plain = 0, header = 0;
    ASSERT_EQ(kQelOk, world.engine.GetDefaultFontHeight(&plain));
    ASSERT_EQ(kQelOk, world.engine.GetHeaderLineHeight(&header));
    EXPECT_GE(header, plain + 4);
    EXPECT_EQ(ssViewErrInvalidParam, world.engine.GetHeaderLineHeight(nullptr));
}

TEST(RenderEngineDraw, SelectionInThreePiecesAndRunsRestored) {
    EngineWorld world(kOutlineDeck);
    ASSERT_EQ(kQelOk, world.initError);
    // "one" of the body: select its middle letter.
    world.model->selection = PresSelection{0, 1, 1, 0, 1, 2};
    PresDrawRequest draw;
    draw.windowRect = CanvasRect{0, 0, 240, 20};
    draw.offscreenRect = CanvasRect{0, 0, 240, 20};
    draw.markSelection = 1;
    uint32_t end = 0;
    ASSERT_EQ(kQelOk, world.Line(&world.outline, 6, 240, &end));
    const uint32_t runsBefore = world.engine.runCount;
    world.ClearCalls();
    ASSERT_EQ(kQelOk, world.Line(&world.outline, 6, 240, &end, nullptr, &draw));
    EXPECT_EQ(1u, world.engine.counters.linesComputed) << "the kept line is drawn, not laid out again";
    auto texts = world.Texts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"o"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"n"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"e"));
    const auto selection = world.Offscreen()->Ops("FillRect");
    ASSERT_EQ(2u, selection.size()) << "the white line and the selected letter";
    EXPECT_EQ(34, selection[1].rect.x);
    EXPECT_EQ(6, selection[1].rect.width);

    world.ClearCalls();
    draw.markSelection = 0;
    ASSERT_EQ(kQelOk, world.Line(&world.outline, 6, 240, &end, nullptr, &draw));
    texts = world.Texts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"one"));
    EXPECT_EQ(runsBefore, world.engine.runCount);
    EXPECT_EQ(1u, world.Offscreen()->Ops("FillRect").size());

    // A selection the text source does not know marks nothing and is no error.
    world.model->selection = PresSelection{9, 1, 0, 9, 1, 2};
    draw.markSelection = 1;
    world.ClearCalls();
    ASSERT_EQ(kQelOk, world.Line(&world.outline, 6, 240, &end, nullptr, &draw));
    EXPECT_EQ(1u, world.Offscreen()->Ops("FillRect").size());
}

TEST(RenderEngineMapping, TapsOnALine) {
    EngineWorld world(kOutlineDeck);
    ASSERT_EQ(kQelOk, world.initError);
    PresLineRequest request = world.Request(&world.outline, 6, 240);
    // "one\r" from x 28: o 28, n 34, e 40, paragraph end 46, its end 48.
    const struct Case {
        int32_t x;
        bool exact;
        uint32_t position;
        int32_t caretX;
    } taps[] = {
        {37, false, 8, 40},  // the middle of "n": after it
        {36, false, 7, 34},  // left of the middle: before it
        {0, false, 6, 28},   // left of the text
        {200, false, 9, 46}, // right of the paragraph end: before it
        {200, true, 10, 48}, // unless exact
    };
    for (const Case& c : taps) {
        uint32_t position = kQelUnknown, link = 9;
        int32_t x = c.x, height = 0, top = -1;
        ASSERT_EQ(kQelOk, world.engine.MapPosition(&request, &position, &x, c.exact, &height, &top, &link, nullptr));
        EXPECT_EQ(c.position, position) << c.x;
        EXPECT_EQ(c.caretX, x) << c.x;
        EXPECT_EQ(kPresLinkNone, link) << c.x;
        EXPECT_EQ(10, height);
        EXPECT_EQ(0, top);
    }
    uint32_t position = 0;
    int32_t x = 0;
    request.start = kQelUnknown;
    EXPECT_EQ(ssViewErrInvalidParam,
              world.engine.MapPosition(&request, &position, &x, false, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(6u, world.engine.lineStart) << "a refused request leaves the line alone";
    uint32_t end = 0;
    int32_t height = 0;
    EXPECT_EQ(ssViewErrInvalidParam, world.engine.LayoutLine(&request, &end, &height, nullptr));
    EXPECT_EQ(6u, world.engine.lineStart);

    // The first word of "one" ends at the paragraph end.
    request.start = 6;
    uint8_t found = 0;
    ASSERT_EQ(kQelOk, world.engine.GetLineBreakInfo(&request, &found, &position));
    EXPECT_EQ(1, found);
    EXPECT_EQ(9u, position);
}

TEST(RenderEngineCost, ALineReadsItsTextOnceInChunksOfAHundred) {
    // 600 words of 7 letters and a space: lines of many reads' worth on a wide pane.
    std::string notes;
    for (int k = 0; k < 600; ++k) notes += "abcdefg ";
    EngineWorld world("slide 1\nnotes " + notes + "\n");
    ASSERT_EQ(kQelOk, world.initError);
    for (const int32_t width : {100, 1000, 4000}) {
        uint32_t start = 0;
        int lines = 0;
        while (start < 4801 && lines < 1000) {
            world.engine.counters = PresEngineCounters{};
            uint32_t end = 0;
            ASSERT_EQ(kQelOk, world.Line(&world.notes, start, width, &end)) << width;
            ASSERT_GT(end, start);
            const uint32_t buffered = world.engine.TextLength();
            EXPECT_LE(world.engine.counters.textReads, (buffered + 99) / 100 + world.engine.runCount) << width;
            EXPECT_LE(world.engine.counters.charsMeasured, buffered) << "no character is measured twice";
            start = end;
            ++lines;
        }
        EXPECT_EQ(4801u, start) << width;
    }
}

TEST(RenderEngineFaults, NarrowWidthsZeroWidthsStaleLengthsAndModelErrors) {
    EngineWorld world(kNotesDeck);
    ASSERT_EQ(kQelOk, world.initError);
    // One pixel: every line still holds its first character; a space or the paragraph end after it hangs.
    uint32_t start = 0, end = 0;
    for (const uint32_t expected : {1u, 2u, 4u, 5u, 6u, 8u, 9u}) {
        ASSERT_EQ(kQelOk, world.Line(&world.notes, start, 1, &end));
        EXPECT_EQ(expected, end) << start;
        EXPECT_LE(world.engine.visibleCount, 1u) << start;
        start = end;
    }
    // Characters that measure nothing all fit.
    world.factory.widths[u'a'] = 0;
    world.factory.widths[u'b'] = 0;
    world.engine.Reset();
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 25, 22, &end));
    EXPECT_EQ(28u, end);
    world.factory.widths.clear();

    // A text shorter than its item (an edit the flattener has not heard of): the text ends early and a
    // line after it holds nothing; the block above sees no progress.
    world.model->slides[0]->notes = u"ab";
    world.engine.Reset();
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 0, 200, &end));
    EXPECT_EQ(3u, end);
    world.engine.Reset();
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 3, 200, &end));
    EXPECT_EQ(3u, end);

    // A model error in the middle of a line comes back unchanged.
    world.engine.Reset();
    world.model->failAt = world.model->totalCalls + 3;
    world.model->failCode = ssdmErrUnknownError;
    EXPECT_EQ(ssdmErrUnknownError, world.Line(&world.notes, 8, 200, &end));
    world.model->failAt = 0;
    world.engine.Reset();
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 8, 200, &end));
    EXPECT_EQ(19u, end);

    // Arrays that cannot grow.
    DRenderEngine bare;
    bare.failAllocationAt = 1;
    EXPECT_EQ(ssViewErrMemoryError, bare.Initialize(world.model, world.extender));
    DRenderEngine none;
    EXPECT_EQ(ssViewErrInvalidParam, none.Initialize(nullptr, world.extender));
    EXPECT_EQ(ssViewErrInvalidParam, none.Initialize(world.model, nullptr));
}

namespace {

// What a laid-out line answers, to compare a kept line with one laid out afresh.
struct LineFacts {
    uint32_t end = 0;
    int32_t height = 0;
    uint32_t visible = 0;
    std::vector<int32_t> xs;
    bool operator==(const LineFacts&) const = default;
};

LineFacts Facts(DRenderEngine& engine, const PresLineRequest& request) {
    LineFacts f;
    EXPECT_EQ(kQelOk, engine.LayoutLine(&request, &f.end, &f.height, nullptr));
    f.visible = engine.visibleCount;
    for (uint32_t k = 0; k <= engine.RunCharacters() && k < engine.cellCapacity; ++k) f.xs.push_back(engine.cells[k].x);
    return f;
}

} // namespace

TEST(RenderEngineKeptLines, HandedBackOnlyForTheSameRequestOverTheSameText) {
    EngineWorld world(kOutlineDeck);
    ASSERT_EQ(kQelOk, world.initError);
    PresLineRequest one = world.Request(&world.outline, 6, 240); // "one" of the body
    one.limit = kQelUnknown; // the same request before and after an edit
    const PresLineRequest title = world.Request(&world.outline, 0, 240);
    const LineFacts first = Facts(world.engine, one);
    (void)Facts(world.engine, title);
    world.engine.counters = PresEngineCounters{};
    EXPECT_EQ(first, Facts(world.engine, one));
    EXPECT_EQ(0u, world.engine.counters.linesComputed) << "kept, not laid out again";
    EXPECT_EQ(1u, world.engine.counters.linesReused);

    // Any other request for the same start is laid out, and answers what a fresh engine answers.
    const struct Case {
        const char* what;
        void (*change)(PresLineRequest*);
    } cases[] = {
        {"a narrower width", [](PresLineRequest* r) { r->width = 40; }},
        {"a limit inside the line", [](PresLineRequest* r) { r->limit = 8; }},
        {"a left margin", [](PresLineRequest* r) { r->leftMargin = 6; }},
        {"a right margin", [](PresLineRequest* r) { r->rightMargin = 200; }},
        {"note markers", [](PresLineRequest* r) { r->noteMarkers = 1; }},
    };
    for (const Case& c : cases) {
        PresLineRequest changed = one;
        c.change(&changed);
        world.engine.counters = PresEngineCounters{};
        const LineFacts laid = Facts(world.engine, changed);
        EXPECT_EQ(1u, world.engine.counters.linesComputed) << c.what;
        DRenderEngine fresh;
        ASSERT_EQ(kQelOk, fresh.Initialize(world.model, world.extender));
        EXPECT_EQ(Facts(fresh, changed), laid) << c.what;
        fresh.Reset();
        world.engine.counters = PresEngineCounters{};
        EXPECT_EQ(first, Facts(world.engine, one)) << c.what << ": the first request's line is still kept";
        EXPECT_EQ(0u, world.engine.counters.linesComputed) << c.what;
    }

    // An edit the flattener has heard of: the line shows the new text, present or kept.
    world.model->selection = PresSelection{0, 1, 1, 0, 1, 1};
    const char16_t typed[] = u"xyz";
    ASSERT_EQ(kQelOk, world.model->InsertText(reinterpret_cast<const uint16_t*>(typed), 3, 0));
    int32_t delta = 0;
    ASSERT_EQ(kQelOk, world.outline.UpdateItemLength(world.model, 0, 1, &delta));
    ASSERT_EQ(3, delta);
    const PresLineRequest longer = one;
    world.engine.counters = PresEngineCounters{};
    EXPECT_EQ(first.end + 3, Facts(world.engine, longer).end) << "\"oxyzne\"";
    EXPECT_EQ(1u, world.engine.counters.linesComputed);
    (void)Facts(world.engine, title);
    world.engine.counters = PresEngineCounters{};
    (void)Facts(world.engine, longer);
    EXPECT_EQ(0u, world.engine.counters.linesComputed) << "kept again once laid out over the new text";
    // A change another view's flattener hears of counts too (a notes edit can change the note marker of an
    // outline line).
    (void)Facts(world.engine, title);
    ASSERT_EQ(kQelOk, world.notes.UpdateItemLength(world.model, 0, kPresNotesText, &delta));
    world.engine.counters = PresEngineCounters{};
    (void)Facts(world.engine, longer);
    EXPECT_EQ(1u, world.engine.counters.linesComputed) << "the notes heard of a change";
    (void)Facts(world.engine, title);
    world.engine.Reset();
    world.engine.counters = PresEngineCounters{};
    (void)Facts(world.engine, longer);
    EXPECT_EQ(1u, world.engine.counters.linesComputed) << "Reset keeps nothing";

    // A line whose layout failed part way is neither present nor kept: asked again, it is laid out whole.
    world.engine.Reset();
    world.model->failAt = world.model->totalCalls + 3;
    world.model->failCode = ssdmErrUnknownError;
    uint32_t end = 0;
    int32_t height = 0;
    EXPECT_EQ(ssdmErrUnknownError, world.engine.LayoutLine(&longer, &end, &height, nullptr));
    world.model->failAt = 0;
    EXPECT_EQ(first.end + 3, Facts(world.engine, longer).end);
}

TEST(RenderEngineKeptLines, AFixedNumberKeptTheLeastUsedDroppedFirst) {
    std::string notes;
    for (int k = 0; k < 300; ++k) notes += "abcdefg ";
    EngineWorld world("slide 1\nnotes " + notes + "\n");
    ASSERT_EQ(kQelOk, world.initError);
    // Two words a line: more lines than are kept.
    std::vector<PresLineRequest> lines;
    std::vector<LineFacts> facts;
    for (uint32_t start = 0; lines.size() < kPresKeptLines + 1;) {
        lines.push_back(world.Request(&world.notes, start, 120));
        facts.push_back(Facts(world.engine, lines.back()));
        ASSERT_GT(facts.back().end, start);
        start = facts.back().end;
    }
    world.engine.counters = PresEngineCounters{};
    EXPECT_EQ(facts[1], Facts(world.engine, lines[1])) << "kept";
    EXPECT_EQ(facts[0], Facts(world.engine, lines[0])) << "the least used, dropped for the last line";
    EXPECT_EQ(1u, world.engine.counters.linesComputed);
    EXPECT_EQ(1u, world.engine.counters.linesReused);

    // An array that cannot be made for a kept line: the line is laid out instead, whole.
    world.engine.counters = PresEngineCounters{};
    world.engine.failAllocationAt = 1;
    EXPECT_EQ(facts[5], Facts(world.engine, lines[5]));
    EXPECT_EQ(1u, world.engine.counters.linesComputed);
    EXPECT_EQ(0u, world.engine.counters.linesReused);

    // Keeping none: only the present line is reused.
    world.engine.Reset();
    world.engine.keptLineCapacity = 0;
    world.engine.counters = PresEngineCounters{};
    for (const int k : {0, 1, 0, 0}) EXPECT_EQ(facts[k], Facts(world.engine, lines[k]));
    EXPECT_EQ(3u, world.engine.counters.linesComputed);
}

TEST(RenderEngineParagraphs, AParagraphStartIsFoundByReadingBack) {
    // A body of paragraphs longer than a read, an empty one among them; notes of three paragraphs.
    const std::string a150(150, 'a'), b250(250, 'b');
    EngineWorld world("slide 1\ntext 0\npara 0 Title\ntext 1\npara 0 " + a150 + "\npara 0\npara 0 cc\npara 0 " + b250 +
                      "\nnotes " + b250 + "\nnotes\nnotes " + a150 + "\n");
    ASSERT_EQ(kQelOk, world.initError);
    for (const uint16_t object : {uint16_t(0), uint16_t(1)}) {
        const std::u16string text = world.model->slides[0]->texts[object].Text();
        uint32_t s = 0, e = 0;
        ASSERT_EQ(kQelOk, world.outline.GetObjectRange(0, object, &s, &e));
        for (uint32_t p = s; p < e; ++p) {
            const size_t offset = p - s;
            const size_t before = offset == 0 ? std::u16string::npos : text.rfind(u'\r', offset - 1);
            const uint32_t expected = before == std::u16string::npos ? s : s + uint32_t(before) + 1;
            uint32_t found = 0;
            ASSERT_EQ(kQelOk, world.engine.FindParagraphStart(&world.outline, p, &found)) << p;
            EXPECT_EQ(expected, found) << "object " << object << " position " << p;
        }
    }
    // The notes flattener tells it itself: both agree.
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kQelOk, world.notes.GetObjectRange(0, kPresNotesText, &s, &e));
    for (uint32_t p = s; p < e; ++p) {
        uint32_t told = 0, found = 0;
        ASSERT_EQ(kQelOk, world.notes.GetParagraphStart(p, &told));
        ASSERT_EQ(kQelOk, world.engine.FindParagraphStart(&world.notes, p, &found));
        EXPECT_EQ(told, found) << p;
    }
    // The present line keeps its own source; a model error comes back.
    uint32_t end = 0;
    ASSERT_EQ(kQelOk, world.Line(&world.notes, 0, 240, &end));
    uint32_t found = 0;
    ASSERT_EQ(kQelOk, world.engine.FindParagraphStart(&world.outline, 20, &found));
    EXPECT_EQ(&world.notes, world.engine.source);
    world.model->failAt = world.model->totalCalls + 1;
    world.model->failCode = ssdmErrUnknownError;
    EXPECT_EQ(ssdmErrUnknownError, world.engine.FindParagraphStart(&world.outline, 200, &found));
    world.model->failAt = 0;
    EXPECT_EQ(ssViewErrInvalidParam, world.engine.FindParagraphStart(nullptr, 0, &found));
}

}  // namespace vistrel
