// The text block on the real QelPlatformLib, loaded as the program loads it, drawing on the headless screen
// with proportional faces: every caret position found again by a tap on its caret box, an edit drawn in
// place equal to a fresh block's screen, a selection and a tapped caret probed on the screen's pixels.
#include "foundation/base/CallbackList.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Display.h"
#include "wince/Gdi.h"
#include "wince/Window.h"
#include "wince/testing/TestSupport.h"
#include "appshell/caret/DCursor.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/layout/blocks/DTableBlock.h"
#include "word/layout/blocks/DTextBlock.h"
#include "word/layout/tests/LayoutTestWorld.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/testing/TestWordModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

constexpr WORD kScreenWhite = 0xFFFF;
constexpr WORD kScreenBlack = 0x0000;
constexpr int32_t kScreenWidth = 240, kScreenHeight = 320;

class ScreenBlockPane : public IParentWindow {
public:
    bool IsActiveChild(IParentWindow*, uint32_t) override { return true; }
};

class ScreenBlockShifter : public IMidBlockShifter {
public:
    QelError GetShiftOffset(int32_t, int32_t* roomOut) override {
        *roomOut = 0;
        return kQelOk;
    }
    QelError ShiftBlocks(int32_t, int32_t, int32_t delta, DViewBlock*) override {
        shifted += delta;
        return kQelOk;
    }
    int32_t shifted = 0;
};

class ScreenBlockChanger : public ISelectionChanger {
public:
    explicit ScreenBlockChanger(TestWordModel* m) : model(m) {}
    QelError SetSelection(uint32_t story, uint32_t count, const CpRange* ranges, uint32_t, uint32_t,
                          uint32_t) override {
        model->SetSelection(story, std::vector<CpRange>(ranges, ranges + count));
        return kQelOk;
    }
    TestWordModel* model;
};

// Three wrapped paragraphs in two proportional faces and sizes: left aligned with a first-line indent,
// justified, and right aligned.
const char* const kScreenFixture = "para first=360\n"
                                   "run font=0 size=20 : The quick brown fox jumps over the lazy dog while\n"
                                   "run font=2 size=24 b : seven wizards\n"
                                   "run font=0 size=20 : watch from the hill.\n"
                                   "para align=3\n"
                                   "run font=2 size=18 : Justified lines stretch their blanks so that "
                                   "both edges meet the margins, except the last line of it.\n"
                                   "para align=2\n"
                                   "run font=0 size=22 i : Right aligned words end at the right edge of "
                                   "the block.\n";

// The device as the main view sets it up (the platform object over the real library, its canvas manager
// on a full-screen window at 96 dpi and zoom 150, drawing on, the draw gate open), and a text block's
// environment over it.
class ScreenBlockWorld : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TESSARY_DISPLAY", "headless", 1);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"BLOCKSCREEN";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"BLOCKSCREEN", u"Blocks", WS_POPUP | WS_VISIBLE, 0, 0, kScreenWidth,
                                 kScreenHeight, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        resources.highResolution = 0;
        ASSERT_EQ(kQelOk, platform.Initialize(nullptr, nullptr, &resources));
        platform.classFactory->SetResolution(96);
        DWinCanvasManager* canvas = platform.canvasManager;
        canvas->zoom = 150;
        const CanvasRect screen{0, 0, kScreenWidth, kScreenHeight};
        ASSERT_EQ(kQelOk,
                  canvas->Initialize(platform.classFactory, &resources, &screen, window, kScreenWidth));
        ASSERT_EQ(kQelOk, canvas->InitViewMetrics(kScreenWidth, kScreenHeight));
        canvas->immediateDrawing = 1;
        CallbackList* gate = platform.GetCallbackList();
        gate->state = 3;
        gate->enabled = 1;
        ListenerMapInit(&listeners);
        ASSERT_EQ(kQelOk, cursor.Init(&timers, canvas, gate));
        environment = ViewEnvironment{&listeners, &model, &changer,   &engine,   canvas,    &timers,
                                      &cursor,    gate,   &resources, &platform, &selection};
    }
    void TearDown() override {
        ListenerMapClear(&listeners);
        if (window)
            DestroyWindow(window);
        UnregisterClassW(u"BLOCKSCREEN", nullptr);
    }
    // The main story made anew from the source.
    bool Load(const std::string& source) {
        model.Story(0) = TestWordStory{};
        if (!model.Load(source))
            return false;
        return engine.Init(&model, &platform) == kQelOk;
    }
    uint32_t StoryEnd() { return uint32_t(model.Story(0).text.size()); }

    // A block over the whole story shown from (0, top) of the screen at the given top line and offset.
    std::unique_ptr<DTextBlock> Shown(int32_t top, int32_t height, uint32_t topPosition = kQelUnknown,
                                      int32_t topOffset = kBlockUnknown) {
        auto block = std::make_unique<DTextBlock>();
        EXPECT_EQ(kQelOk, block->Init(0, 0, StoryEnd(), 0, kScreenWidth, kBlockUnknown, 0, &environment,
                                      &shifter, &pane));
        const BlockPlacement p{0,           top,      kScreenWidth,
                               0,           0,        topPosition == kQelUnknown ? 0 : kBlockUnknown,
                               topPosition, topOffset};
        EXPECT_EQ(kQelOk, block->SetRects(&p, &p));
        int32_t grow = height;
        EXPECT_EQ(kQelOk, block->Resize(kEdgeBottom, &grow, height));
        return block;
    }
    // The window's pixels (the window covers the screen), read through its device context: composing the
    // whole screen for every pixel would take seconds.
    std::vector<COLORREF> Snapshot(const CanvasRect& r) const {
        std::vector<COLORREF> out;
        HDC dc = GetDC(window);
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                out.push_back(GetPixel(dc, x, y));
        ReleaseDC(window, dc);
        return out;
    }
    // Both surfaces blank, so that only what a block draws is seen.
    void Erase() {
        const CanvasRect all{0, 0, kScreenWidth, kScreenHeight};
        ASSERT_EQ(kQelOk, platform.canvasManager->EraseRect(kTargetScreen, &all));
        ASSERT_EQ(kQelOk, platform.canvasManager->EraseRect(kTargetOffscreen, &all));
    }

    TestDevice device;
    HWND window = nullptr;
    DWinMobResourceManager resources;
    DPlatformExtenderWin platform;
    TestWordModel model;
    DRenderEngine engine;
    ScreenBlockChanger changer{&model};
    LayoutHandTimers timers;
    DCursor cursor;
    ListenerMap listeners{};
    ViewSelectionState selection;
    ScreenBlockPane pane;
    ScreenBlockShifter shifter;
    ViewEnvironment environment{};
};

} // namespace

TEST_F(ScreenBlockWorld, ATapAtTheMiddleOfEveryCaretBoxGivesItsPositionBack) {
    ASSERT_TRUE(Load(kScreenFixture)) << model.parseError;
    auto block = Shown(0, kScreenHeight);
    ASSERT_TRUE(block->end > 0 && block->lines->EndPosition() == block->end)
        << "the whole story is on the screen";
    const TestWordStory& story = model.Story(0);
    // Line starts that are no paragraph's start: the caret can also stand at the end of the line before.
    std::vector<bool> wrapStart(StoryEnd() + 1, false);
    std::vector<uint32_t> wrapsOf(story.paragraphs.size(), 0);
    for (uint32_t i = 0; i < block->lines->Count(); ++i) {
        LineInfo line{};
        ASSERT_EQ(kQelOk, block->lines->GetLine(i, &line));
        if (line.start > 0 && story.text[line.start - 1] != 13) {
            wrapStart[line.start] = true;
            for (size_t k = 0; k < story.paragraphs.size(); ++k)
                wrapsOf[k] += story.paragraphs[k].start < line.start && line.start < story.paragraphs[k].end;
        }
    }
    for (size_t k = 0; k < wrapsOf.size(); ++k)
        ASSERT_GE(wrapsOf[k], 1u) << "paragraph " << k << " wraps";
    int shared = 0, innerEnds = 0;
    for (uint32_t position = 0; position < StoryEnd(); ++position) {
        for (uint8_t atLineEnd : {uint8_t(0), uint8_t(1)}) {
            if (atLineEnd && !wrapStart[position])
                continue;
            selection.caretAtLineEnd = atLineEnd;
            cursor.caretRect = CanvasRect{-1, -1, 0, 0};
            ASSERT_EQ(kQelOk, block->PlaceCaretAt(position));
            const CanvasRect box = cursor.caretRect;
            ASSERT_GT(box.height, 0) << position << " has no caret box";
            const CanvasPoint middle{box.x + box.width / 2, box.y + box.height / 2};
            uint32_t found = 0, objectPosition = 0, kind = 0;
            uint8_t foundAtEnd = 9;
            ASSERT_EQ(kQelOk, block->HitTest(&middle, 0, &found, &objectPosition, &kind, &foundAtEnd));
            if (atLineEnd && found + 1 == position && foundAtEnd == 0) {
                // A line whose closing blank is squeezed to nothing (always on a justified or right-aligned
                // line, which hangs it past the edge): the caret before the blank and the one at the line's
                // end stand in one box, and the tap takes the first. Only then may the tap differ.
                selection.caretAtLineEnd = 0;
                ASSERT_EQ(kQelOk, block->PlaceCaretAt(found));
                const CanvasRect other = cursor.caretRect;
                if (other.x == box.x && other.y == box.y && other.width == box.width) {
                    ++shared;
                    continue;
                }
            }
            EXPECT_EQ(position, found)
                << "tap at " << middle.x << "," << middle.y << ", line end " << int(atLineEnd);
            EXPECT_EQ(atLineEnd, foundAtEnd) << position;
            innerEnds += atLineEnd;
        }
    }
    EXPECT_GE(innerEnds, 1) << "ragged lines end inside the block";
    EXPECT_LE(shared, 4) << "most line ends are told apart from the blank before them";
}

TEST_F(ScreenBlockWorld, AKeyTypedInPlaceLeavesTheScreenAFreshBlockDraws) {
    struct Case {
        const char* what;
        uint32_t at;
        const char16_t* typed;
    };
    const Case cases[] = {
        {"a narrow letter inside the first line", 6, u"i"},
        {"a wide letter that pushes a word down", 40, u"WW"},
        {"a blank in the justified paragraph", 100, u" "},
        {"a letter in the right-aligned paragraph", 200, u"m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(kScreenFixture)) << model.parseError;
        ASSERT_LT(c.at, StoryEnd());
        Erase();
        auto block = Shown(10, 300);
        DDataChangeEntry change{};
        ASSERT_TRUE(model.InsertText(0, c.at, c.typed, &change));
        ASSERT_EQ(kQelOk, block->OnTextChanged(&change));
        const CanvasRect area{0, 10, kScreenWidth, 300};
        const std::vector<COLORREF> edited = Snapshot(area);
        Erase();
        engine.InvalidateLine();
        auto fresh = Shown(10, 300);
        const std::vector<COLORREF> expected = Snapshot(area);
        int inked = 0;
        for (COLORREF p : expected)
            inked += p != RGB(255, 255, 255);
        ASSERT_GT(inked, 500) << "the fresh block drew text";
        EXPECT_TRUE(edited == expected) << "the edited screen differs from a fresh one";
    }
}

TEST_F(ScreenBlockWorld, ASelectionIsInvertedAndATappedCaretStandsWhereTapped) {
    ASSERT_TRUE(Load(kScreenFixture)) << model.parseError;
    // "quick" selected.
    model.SetSelection(0, {CpRange{4, 9}});
    Erase();
    auto block = Shown(0, kScreenHeight);
    LineInfo first{};
    ASSERT_EQ(kQelOk, block->lines->GetLine(0, &first));
    selection.caretAtLineEnd = 0;
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(4));
    const int32_t left = cursor.caretRect.x + cursor.caretRect.width / 2;
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(9));
    const int32_t right = cursor.caretRect.x + cursor.caretRect.width / 2;
    ASSERT_LT(left + 20, right);
    // The line's top row lies above the glyphs: black exactly over the selected word, white beside it.
    for (int32_t x = left; x < right; ++x)
        EXPECT_EQ(kScreenBlack, WinceScreenPixel(x, 0)) << x;
    EXPECT_EQ(kScreenWhite, WinceScreenPixel(left - 2, 0));
    EXPECT_EQ(kScreenWhite, WinceScreenPixel(right + 1, 0));
    // Small smoothed letters: light greys on the black band.
    int light = 0;
    for (int32_t y = 0; y < int32_t(first.value); ++y) {
        for (int32_t x = left; x < right; ++x) {
            BYTE r = 0, g = 0, b = 0;
            WinceExpand565(WinceScreenPixel(x, y), &r, &g, &b);
            light += r >= 160 && g >= 160 && b >= 160;
        }
    }
    EXPECT_GT(light, 20) << "the selected letters are light";

    // A tap on the second paragraph's line: a caret there, its bar black on the screen over the line.
    model.SetSelection(0, {CpRange{0, 0}});
    Erase();
    block = Shown(0, kScreenHeight);
    const uint32_t target = 120;
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(target));
    const CanvasRect box = cursor.caretRect;
    const CanvasPoint tap{box.x + box.width / 2, box.y + box.height / 2};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, block->OnPenDown(0, 1, 0, &tap, &handled));
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(kQelOk, model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(target, ranges[0].start);
    EXPECT_EQ(target, ranges[0].end);
    uint8_t up = 0;
    ASSERT_EQ(kQelOk, block->OnPenUp(0, 1, 0, &tap, &up));
    // The pane starts the caret once the tap is over.
    ASSERT_EQ(kQelOk, block->PlaceCaretAt(target));
    ASSERT_EQ(kQelOk, cursor.Start(false));
    ASSERT_TRUE(cursor.drawn);
    int bar = 0;
    for (int32_t y = box.y; y < box.y + box.height; ++y)
        bar += WinceScreenPixel(tap.x, y) == kScreenBlack;
    EXPECT_EQ(box.height, bar) << "the caret's bar stands at the tapped x";
}

TEST_F(ScreenBlockWorld, HiddenTextLeavesNoInkAndTakesNoRoom) {
    // A link field whose code is hidden and whose result shows, beside the same paragraph without the code.
    const std::string withCode = "para\n"
                                 "run font=0 size=20 : See the \n"
                                 "run font=0 size=20 hidden : HYPERLINK \"example.org\" \n"
                                 "run font=0 size=20 under=1 : example page\n"
                                 "run font=0 size=20 : for more.\n"
                                 "field 0 8 32 44 44 address example.org\n";
    const std::string withoutCode = "para\n"
                                    "run font=0 size=20 : See the \n"
                                    "run font=0 size=20 under=1 : example page\n"
                                    "run font=0 size=20 : for more.\n";
    const CanvasRect area{0, 0, kScreenWidth, 60};
    ASSERT_TRUE(Load(withoutCode)) << model.parseError;
    Erase();
    auto plain = Shown(0, 60);
    const std::vector<COLORREF> expected = Snapshot(area);
    ASSERT_TRUE(Load(withCode)) << model.parseError;
    ASSERT_EQ(u'H', model.Story(0).text[8]);
    ASSERT_EQ(u'e', model.Story(0).text[32]);
    Erase();
    engine.InvalidateLine();
    auto coded = Shown(0, 60);
    EXPECT_TRUE(expected == Snapshot(area)) << "the hidden code shows or moves the result";
    int inked = 0;
    for (COLORREF p : expected)
        inked += p != RGB(255, 255, 255);
    EXPECT_GT(inked, 100);
}

// Tables of 3 to 6 columns in Liberation faces (tests/data/lo_tables.twm) laid out in a pane wide and tall
// enough for all of them, against the lines LibreOffice broke in cells of the same text widths
// (tools/make_layout_fixtures.py tables). Each cell keeps its words in LibreOffice's order and its line
// count within one; lines are measured with fractional advances as LibreOffice's are, so nine cells in ten
// must have exactly its count.
TEST_F(ScreenBlockWorld, TableCellsBreakTheirLinesAsLibreOfficeDoes) {
    std::ifstream twm(SourceDir() + "/word/layout/tests/data/lo_tables.twm");
    std::ifstream tsv(SourceDir() + "/word/layout/tests/data/lo_table_lines.tsv");
    ASSERT_TRUE(twm && tsv);
    std::stringstream source;
    source << twm.rdbuf();
    // The text widths the fixture chose: each table's boundaries (twips) less 2 pixels of padding a side.
    constexpr int32_t kFixtureTwips = 15, kFixturePadding = 2;
    std::map<int, std::vector<int32_t>> widths;
    {
        std::istringstream lines(source.str());
        std::string line;
        int table = -1;
        while (std::getline(lines, line)) {
            if (line.rfind("run : t", 0) == 0)
                table = std::stoi(line.substr(7));
            if (line.rfind("row bounds=", 0) == 0 && table >= 0 && !widths.count(table)) {
                std::istringstream bounds(line.substr(11));
                std::vector<int32_t> b;
                for (std::string v; std::getline(bounds, v, ',');)
                    b.push_back(std::stoi(v));
                for (size_t k = 1; k < b.size(); ++k)
                    widths[table].push_back((b[k] - b[k - 1]) / kFixtureTwips - 2 * kFixturePadding);
            }
        }
    }
    ASSERT_EQ(8u, widths.size());
    std::map<std::string, std::vector<std::string>> expected; // "kTRC" -> LibreOffice's lines
    for (std::string row; std::getline(tsv, row);) {
        if (row.empty() || row[0] == '#')
            continue;
        std::istringstream fields(row);
        int t = 0, r = 0, c = 0, k = 0;
        fields >> t >> r >> c >> k;
        std::string words;
        std::getline(fields >> std::ws, words);
        expected["k" + std::to_string(t) + std::to_string(r) + std::to_string(c)].push_back(words);
    }
    ASSERT_EQ(108u, expected.size());

    ASSERT_TRUE(Load(source.str())) << model.parseError;
    platform.canvasManager->metrics.tableTwipsPerPixel = kFixtureTwips;
    constexpr int32_t kPaneWidth = 1000, kPaneHeight = 12000;
    DViewBlockManager manager;
    ASSERT_EQ(kQelOk, manager.Init(0, 0, StoryEnd(), 0, kPaneWidth, kBlockUnknown, 0, &environment, nullptr,
                                   &pane));
    const BlockPlacement placement{0, 0, kPaneWidth, kPaneHeight, 0, kBlockUnknown, 0, 0};
    ASSERT_EQ(kQelOk, manager.SetRects(&placement, &placement));
    ASSERT_EQ(kQelOk, manager.ResetLayout());

    const std::u16string& text = model.Story(0).text;
    const auto wordsOf = [&text](uint32_t from, uint32_t to) {
        std::vector<std::string> out;
        std::string word;
        for (uint32_t i = from; i < to && i < text.size(); ++i) {
            const char16_t ch = text[i];
            if (ch > u' ' && ch < 0x7f) {
                word += char(ch);
            } else if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        }
        if (!word.empty())
            out.push_back(word);
        return out;
    };
    const auto split = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    };
    int cells = 0, equalCounts = 0, farCounts = 0;
    for (uint32_t b = 0; b < manager.children.count; ++b) {
        auto* table = dynamic_cast<DTableBlock*>(manager.children.items[b]);
        if (!table)
            continue;
        for (uint32_t r = 0; r < table->children.count; ++r) {
            auto* row = dynamic_cast<DRowBlock*>(table->children.items[r]);
            ASSERT_NE(nullptr, row);
            ASSERT_EQ(uint32_t(row->cellCount), row->children.count) << "a row of the pane is cut";
            for (uint32_t c = 0; c < row->children.count; ++c) {
                auto* cell = dynamic_cast<DViewBlockManager*>(row->children.items[c]);
                ASSERT_NE(nullptr, cell);
                ASSERT_EQ(1u, cell->children.count);
                auto* paragraph = dynamic_cast<DTextBlock*>(cell->children.items[0]);
                ASSERT_NE(nullptr, paragraph);
                const std::vector<std::string> all = wordsOf(paragraph->start, paragraph->end);
                ASSERT_FALSE(all.empty());
                const std::string key = all[0];
                ASSERT_TRUE(expected.count(key)) << key;
                const int tableIndex = key[1] - '0', column = key[3] - '0';
                ASSERT_EQ(widths[tableIndex][size_t(column)], paragraph->context.width)
                    << key << ": the cell's text is not as wide as the fixture's column";
                // Our lines: their words, where their ink ends, and how wide their first word is.
                struct Ours {
                    std::vector<std::string> words;
                    int32_t end = 0, closing = 0, firstWord = 0, characters = 0, firstWordCharacters = 0;
                };
                std::vector<Ours> ours;
                LineInfo line{};
                QelError e = paragraph->FindLine(paragraph->start, false, nullptr, &line);
                while (e == kQelOk) {
                    Ours l;
                    l.words = wordsOf(line.start, line.end);
                    const LineRequest request{0, line.start, paragraph->end, paragraph->context.width, 0, 0};
                    uint32_t next = 0;
                    int32_t height = 0;
                    ASSERT_EQ(kQelOk, engine.LayoutLine(&request, &next, &height, nullptr));
                    l.end = engine.Char(engine.trimmedCount).x;
                    l.closing = engine.Char(engine.CharCount()).x;
                    l.characters = int32_t(engine.trimmedCount);
                    uint32_t k = 0;
                    while (k < engine.CharCount() && !(engine.Char(k).flags & kCharBlank))
                        ++k;
                    l.firstWord = engine.Char(k).x - engine.Char(0).x;
                    l.firstWordCharacters = int32_t(k);
                    if (!l.words.empty())
                        ours.push_back(l);
                    e = paragraph->NextLine(&line);
                }
                ASSERT_EQ(wordViewErrNoSuchLine, e) << key;
                const std::vector<std::string>& theirs = expected[key];
                std::vector<std::string> theirWords;
                for (const std::string& l : theirs)
                    for (const std::string& w : split(l))
                        theirWords.push_back(w);
                EXPECT_EQ(theirWords, all) << key << ": LibreOffice's words differ";
                // Where a line starts with another word than LibreOffice's, only a near tie may have moved
                // it: the line before ends within a few pixels of the width (LibreOffice found its last word
                // too wide), or this line's first word would have ended within them (it found it narrow
                // enough). The lines after follow from it.
                const int32_t w = paragraph->context.width;
                bool tie = false;
                for (size_t k = 1; k < std::min(ours.size(), theirs.size()) && !tie; ++k) {
                    if (ours[k].words[0] == split(theirs[k])[0])
                        continue;
                    const Ours& before = ours[k - 1];
                    const int32_t space = std::max(before.closing - before.end, 1);
                    const int32_t slack = 3;
                    tie = std::abs(w - before.end) <= slack ||
                          std::abs(before.end + space + ours[k].firstWord - w) <= slack;
                    EXPECT_TRUE(tie) << key << " line " << k << ": " << ours[k].words[0] << " against "
                                     << theirs[k] << " (line before ends at " << before.end << " of " << w << ")";
                }
                const int diff = int(ours.size()) - int(theirs.size());
                EXPECT_LE(std::abs(diff), 1) << key << ": " << ours.size() << " lines against " << theirs.size();
                ++cells;
                if (diff == 0)
                    ++equalCounts;
                if (std::abs(diff) > 1)
                    ++farCounts;
            }
        }
    }
    std::printf("%d of %d cells with LibreOffice's line count, %d more than one line off after near ties\n",
                equalCounts, cells, farCounts);
    EXPECT_EQ(108, cells);
    EXPECT_GE(equalCounts * 10, cells * 9) << equalCounts << " of " << cells;
    EXPECT_EQ(0, farCounts) << farCounts << " of " << cells;
}

// A table on the real library's screen: vertical rules at the edges the rows computed, each row's top rule,
// a gap in it over a cell covered by the merged cell above, the top rule of a narrower row running across
// the wider row above, and the bottom rule under the last row only.
TEST_F(ScreenBlockWorld, TableRulesStandAtTheComputedEdgesOnTheScreen) {
    const std::string cells3 = "para\nrun : a\ncell\npara\nrun : b\ncell\npara\nrun : c\ncell\nendrow\n";
    const std::string source = "para\nrun : before\n"
                               "row bounds=150,1050,2250,3000\n" + cells3 +
                               "row bounds=150,1050,2250,3000 tc=0,32,0\n" + cells3 +
                               "row bounds=150,1050,2250\npara\nrun : d\ncell\npara\nrun : e\ncell\nendrow\n"
                               "para\nrun : after\n";
    ASSERT_TRUE(Load(source)) << model.parseError;
    platform.canvasManager->metrics.tableTwipsPerPixel = 15;
    Erase();
    DViewBlockManager manager;
    ASSERT_EQ(kQelOk, manager.Init(0, 0, StoryEnd(), 0, kScreenWidth, kBlockUnknown, 0, &environment, nullptr,
                                   &pane));
    const BlockPlacement placement{0, 0, kScreenWidth, kScreenHeight, 0, kBlockUnknown, 0, 0};
    ASSERT_EQ(kQelOk, manager.SetRects(&placement, &placement));
    ASSERT_EQ(kQelOk, manager.ResetLayout());
    ASSERT_GE(manager.children.count, 2u);
    auto* table = dynamic_cast<DTableBlock*>(manager.children.items[1]);
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(3u, table->children.count);
    const std::vector<COLORREF> screen = Snapshot(CanvasRect{0, 0, kScreenWidth, kScreenHeight});
    const auto dark = [&](int32_t x, int32_t y) { return screen[size_t(y) * kScreenWidth + size_t(x)] == 0; };
    std::vector<int32_t> aboveEdges;
    for (uint32_t r = 0; r < 3; ++r) {
        auto* row = dynamic_cast<DRowBlock*>(table->children.items[r]);
        ASSERT_NE(nullptr, row);
        const int32_t top = row->screen.top, bottom = top + row->screen.height - 1, middle = top + row->screen.height / 2;
        std::vector<int32_t> edges;
        for (int32_t i = 0; i <= row->cellCount; ++i)
            edges.push_back(row->screen.left + row->edges[i] - row->screen.contentX);
        ASSERT_EQ(10 + platform.canvasManager->metrics.blockMargin, edges[0]) << r;
        for (int32_t i = 0; i <= row->cellCount; ++i) {
            const int32_t x = i < row->cellCount ? edges[size_t(i)] : edges[size_t(i)] - 1;
            EXPECT_TRUE(dark(x, middle)) << "row " << r << " rule " << i;
            EXPECT_FALSE(dark(x - 1, middle)) << "row " << r << " rule " << i;
            EXPECT_FALSE(dark(x + 1, middle)) << "row " << r << " rule " << i;
        }
        for (int32_t i = 0; i < row->cellCount; ++i) {
            const int32_t mid = (edges[size_t(i)] + edges[size_t(i) + 1]) / 2;
            const bool covered = r == 1 && i == 1;
            EXPECT_EQ(!covered, dark(mid, top)) << "row " << r << " top rule over cell " << i;
            EXPECT_EQ(r == 2, dark(mid, bottom)) << "row " << r << " bottom rule under cell " << i;
        }
        if (r == 2) {
            // Across the third cell of the wider row above.
            EXPECT_TRUE(dark((aboveEdges[2] + aboveEdges[3]) / 2, top));
            EXPECT_FALSE(dark((aboveEdges[2] + aboveEdges[3]) / 2, bottom));
        }
        aboveEdges = edges;
    }
}

// On the real library's screen: a run of rows whose end marks are hidden is one pixel line across the rows
// around it, and a table in a cell too narrow for it is a placeholder grid with lines 5 pixels apart down
// to its bottom edge.
TEST_F(ScreenBlockWorld, TheRowFillersRuleAndThePlaceholderGridOnTheScreen) {
    const std::string cells = "para\nrun : a\ncell\npara\nrun : b\ncell\nendrow\n";
    const std::string source = "para\nrun : before\n"
                               "row bounds=150,1050,2250\n" +
                               cells + "row bounds=150,1050,2250 hidden\n" + cells +
                               "row bounds=150,1050,2250 hidden\n" + cells + "row bounds=150,1050,2250\n" +
                               cells +
                               // The first cell is 18 pixels wide: 14 of content, too narrow for a table.
                               "row bounds=150,420,2250\n"
                               "row bounds=0,150\npara\nrun : n\ncell\nendrow\n"
                               "para\nrun : x\ncell\npara\nrun : y\ncell\nendrow\n"
                               "para\nrun : after\n";
    ASSERT_TRUE(Load(source)) << model.parseError;
    platform.canvasManager->metrics.tableTwipsPerPixel = 15;
    Erase();
    DViewBlockManager manager;
    ASSERT_EQ(kQelOk, manager.Init(0, 0, StoryEnd(), 0, kScreenWidth, kBlockUnknown, 0, &environment, nullptr,
                                   &pane));
    const BlockPlacement placement{0, 0, kScreenWidth, kScreenHeight, 0, kBlockUnknown, 0, 0};
    ASSERT_EQ(kQelOk, manager.SetRects(&placement, &placement));
    ASSERT_EQ(kQelOk, manager.ResetLayout());
    auto* table = dynamic_cast<DTableBlock*>(manager.children.items[1]);
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(4u, table->children.count);
    const std::vector<COLORREF> screen = Snapshot(CanvasRect{0, 0, kScreenWidth, kScreenHeight});
    const auto dark = [&](int32_t x, int32_t y) { return screen[size_t(y) * kScreenWidth + size_t(x)] == 0; };

    auto* filler = dynamic_cast<DRowFillerBlock*>(table->children.items[1]);
    ASSERT_NE(nullptr, filler);
    ASSERT_EQ(1, filler->screen.height);
    const int32_t line = filler->screen.top;
    for (int32_t x = filler->screen.left + filler->edges[0]; x < filler->screen.left + filler->edges[2];
         x += 7)
        EXPECT_TRUE(dark(x, line)) << "the filler's rule at x " << x;
    // Only its own pixel line: the row below draws its own top rule under it, with white between the rules
    // and the text of the row above.
    auto* below = dynamic_cast<DRowBlock*>(table->children.items[2]);
    ASSERT_NE(nullptr, below);
    EXPECT_EQ(line + 1, below->screen.top);
    const int32_t x = filler->screen.left + (filler->edges[0] + filler->edges[1]) / 2;
    EXPECT_FALSE(dark(x, line - 1));
    EXPECT_FALSE(dark(x, line + 2));

    // The placeholder in the last row's first cell.
    auto* row = dynamic_cast<DRowBlock*>(table->children.items[3]);
    ASSERT_NE(nullptr, row);
    ASSERT_GE(row->children.count, 1u);
    auto* cell = dynamic_cast<DViewBlockManager*>(row->children.items[0]);
    ASSERT_NE(nullptr, cell);
    DTableFillerBlock* grid = nullptr;
    for (uint32_t i = 0; i < cell->children.count && !grid; ++i)
        grid = dynamic_cast<DTableFillerBlock*>(cell->children.items[i]);
    ASSERT_NE(nullptr, grid) << "a placeholder in the narrow cell";
    ASSERT_EQ(16, grid->screen.height);
    const int32_t left = grid->screen.left, top = grid->screen.top;
    for (int32_t y = 0; y < 16; ++y) {
        const bool rule = y == 0 || y == 5 || y == 10 || y == 15;
        EXPECT_EQ(rule, dark(left + 3, top + y)) << "placeholder row " << y;
    }
    // Vertical lines at 0 and 10 pixels, and the last one on the right edge.
    const int32_t w = grid->width;
    for (int32_t dx = 0; dx < w; ++dx) {
        const bool rule = dx == 0 || dx == 10 || dx == w - 1;
        EXPECT_EQ(rule, dark(left + dx, top + 2)) << "placeholder column " << dx;
    }
}

}  // namespace scribon
