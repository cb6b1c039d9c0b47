// Paragraph formats of a .doc through the model's commands: alignment, indents and spacing applied to
// selections cover exactly the paragraphs they touch (row ends of tables keep theirs), a style keeps
// the paragraph's table membership, a list replaces the paragraph's own indents and joins the
// paragraph plex's list, the indent commands keep to their limits, the format reads mark mixed values,
// every step is one Undo, and a saved document reads the formats back.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/runs/DChpx.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"
#include "word/model/model/DWordState.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace scribon {

namespace {

std::unique_ptr<DWordModel> Load(DocModelWorld& world, const std::string& path) {
    std::unique_ptr<DWordModel> model;
    if (path.empty() || !world.Place(path, "p.doc") || world.Load(model, "p.doc") != kQelOk)
        return nullptr;
    return model;
}

QelError Select(DWordModel& model, std::vector<CpRange> ranges) {
    QelError e = model.SetActiveStory(kStoryMain);
    return e ? e : model.StoreSelection(uint32_t(ranges.size()), ranges.data(), 1);
}

// Random alignments, left indents and spacings over one or two selected ranges: the paragraphs from the
// one holding a range's start to the one holding its last character change, the others and every table
// row end stay; the text does not move; one Undo a step goes back through every state in order.
TEST(DWordModelParagraphFormatTest, FormatsCoverTheSelectedParagraphsAndUndo) {
    for (const char* file : {"Lists.doc", "Bug33519.doc", "simple-table.doc", "table-merges.doc"}) {
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, CorpusPath(std::string("ole2/doc/") + file));
        if (!model)
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(file);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        std::vector<Paragraph> expected = Paragraphs(*model);
        ASSERT_GT(expected.size(), 2u);
        std::vector<std::string> history{Describe(expected)};
        std::mt19937 random(11);
        for (int step = 0; step < 10; ++step) {
            const uint32_t count = 1 + uint32_t(random() % 2);
            std::vector<CpRange> ranges;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t start = uint32_t(random() % (text.size() - 1));
                const uint32_t end = start + uint32_t(random() % 30);
                ranges.push_back({start, end < text.size() ? end : start});
            }
            if (count == 2 && ranges[1].start < ranges[0].end && ranges[0].start < ranges[1].end)
                ranges.pop_back();
            DParaFormat format;
            const uint32_t kind = step % 3;
            if (kind == 0) {
                format.alignment = 1 + uint32_t(random() % 3);
                format.SetValid(kParaPropAlignment, true);
            } else if (kind == 1) {
                format.leftIndent = int32_t(random() % 2000);
                format.SetValid(kParaPropLeftIndent, true);
            } else {
                format.spaceBefore = uint32_t(random() % 600);
                format.SetValid(kParaPropSpaceBefore, true);
            }
            ASSERT_EQ(Select(*model, ranges), 0u);
            ASSERT_EQ(model->ApplyParagraphFormat(&format), 0u) << step;
            for (const CpRange& r : ranges) {
                const uint32_t last = r.end > r.start ? r.end - 1 : r.start;
                for (Paragraph& p : expected) {
                    if (p.end <= r.start || p.start > last || p.pap.tableRowEnd || p.pap.innerTableRowEnd)
                        continue;
                    if (kind == 0)
                        p.pap.jc = uint8_t(format.alignment);
                    else if (kind == 1)
                        p.pap.leftIndent = format.leftIndent;
                    else
                        p.pap.spaceBefore = int32_t(format.spaceBefore);
                }
            }
            std::u16string now;
            ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &now), 0u);
            ASSERT_EQ(now, text);
            ASSERT_EQ(Describe(Paragraphs(*model)), Describe(expected)) << "after step " << step;
            history.push_back(Describe(expected));
        }
        EXPECT_EQ(model->state->undoPosition, 10u);
        for (size_t i = history.size() - 1; i > 0; --i) {
            ASSERT_EQ(model->Undo(), 0u);
            EXPECT_EQ(Describe(Paragraphs(*model)), history[i - 1]) << "undo to " << i - 1;
        }
    }
}

// The indent commands: a left indent moves by 720 twips within 22 inches either way; a list paragraph
// moves one level (its indent untouched) within levels 0 to 8.
TEST(DWordModelParagraphFormatTest, IndentCommandsKeepToTheirLimits) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    std::vector<Paragraph> paragraphs = Paragraphs(*model);
    const Paragraph* plain = nullptr;
    const Paragraph* listed = nullptr;
    for (const Paragraph& p : paragraphs) {
        if (!plain && p.pap.ilfo == 0 && !p.pap.inTable && p.end > p.start + 1)
            plain = &p;
        if (!listed && p.pap.ilfo != 0)
            listed = &p;
    }
    ASSERT_TRUE(plain && listed);
    const uint32_t plainAt = plain->start, listAt = listed->start;
    const int16_t ilfo = listed->pap.ilfo;
    auto at = [&](uint32_t cp) {
        ParagraphProperties pap;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model->GetParagraphProperties(kStoryMain, cp, &a, &b, &pap), 0u);
        return pap;
    };
    auto setLeft = [&](int32_t left) {
        DParaFormat f;
        f.leftIndent = left;
        f.SetValid(kParaPropLeftIndent, true);
        ASSERT_EQ(Select(*model, {{plainAt, plainAt}}), 0u);
        ASSERT_EQ(model->ApplyParagraphFormat(&f), 0u);
    };
    auto setLevel = [&](uint8_t level) {
        DParaFormat f;
        ASSERT_EQ(model->SetParagraphList(uint32_t(ilfo), 1, level, 1, &f), 0u);
        ASSERT_EQ(Select(*model, {{listAt, listAt}}), 0u);
        ASSERT_EQ(model->ApplyParagraphFormat(&f), 0u);
        ASSERT_EQ(at(listAt).ilvl, level);
    };
    struct Case {
        const char* what;
        bool list;
        int32_t before; // left indent, or list level
        bool increase;
        int32_t after;
    } cases[] = {
        {"increase at 31000 stays", false, 31000, true, 31000},
        {"increase at 0", false, 0, true, 720},
        {"decrease at 0 goes negative", false, 0, false, -720},
        {"decrease at -31000 stays", false, -31000, false, -31000},
        {"list level 2 goes to 3", true, 2, true, 3},
        {"list level 8 stays", true, 8, true, 8},
        {"list level 0 stays on decrease", true, 0, false, 0},
        {"list level 5 goes to 4", true, 5, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.list)
            setLevel(uint8_t(c.before));
        else
            setLeft(c.before);
        const int32_t listIndent = at(listAt).leftIndent;
        const uint32_t where = c.list ? listAt : plainAt;
        ASSERT_EQ(Select(*model, {{where, where}}), 0u);
        ASSERT_EQ(c.increase ? model->IncreaseIndent() : model->DecreaseIndent(), 0u);
        const ParagraphProperties pap = at(where);
        if (c.list) {
            EXPECT_EQ(pap.ilvl, uint32_t(c.after));
            EXPECT_EQ(pap.ilfo, ilfo);
            if (c.after == c.before)
                EXPECT_EQ(pap.leftIndent, listIndent);
        } else {
            EXPECT_EQ(pap.leftIndent, c.after);
        }
    }
}

// A list applied to a plain paragraph with an indent of its own: the list's indent applies, the paragraph
// plex holds the list (the selection's list levels show it), and Undo takes both back.
TEST(DWordModelParagraphFormatTest, AListReplacesTheParagraphsIndents) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    std::vector<Paragraph> paragraphs = Paragraphs(*model);
    const Paragraph* plain = nullptr;
    const Paragraph* listed = nullptr;
    for (const Paragraph& p : paragraphs) {
        if (!plain && p.pap.ilfo == 0 && !p.pap.inTable && p.end > p.start + 1)
            plain = &p;
        if (!listed && p.pap.ilfo != 0 && p.pap.ilvl == 0)
            listed = &p;
    }
    ASSERT_TRUE(plain && listed);
    const uint32_t at = plain->start + 1;
    DParaFormat indent;
    indent.leftIndent = 2880;
    indent.SetValid(kParaPropLeftIndent, true);
    ASSERT_EQ(Select(*model, {{at, at}}), 0u);
    ASSERT_EQ(model->ApplyParagraphFormat(&indent), 0u);
    const std::string indented = Describe(Paragraphs(*model));
    uint8_t levels[9] = {};
    ASSERT_EQ(model->GetSelectionListLevels(levels), 0u);
    EXPECT_EQ(levels[0], 0u);

    DParaFormat list;
    ASSERT_EQ(model->SetParagraphList(uint32_t(listed->pap.ilfo), 1, 0, 1, &list), 0u);
    ASSERT_EQ(model->ApplyParagraphFormat(&list), 0u);
    ParagraphProperties pap;
    uint32_t a = 0, b = 0;
    ASSERT_EQ(model->GetParagraphProperties(kStoryMain, at, &a, &b, &pap), 0u);
    EXPECT_EQ(pap.ilfo, listed->pap.ilfo);
    EXPECT_EQ(pap.leftIndent, listed->pap.leftIndent);
    EXPECT_EQ(pap.firstLineIndent, listed->pap.firstLineIndent);
    ASSERT_EQ(model->GetSelectionListLevels(levels), 0u);
    EXPECT_EQ(levels[0], 1u);
    DLvc* lvc = model->GetLvc();
    uint32_t index = 0;
    LvcElement element{};
    ASSERT_EQ(lvc->FindRange(at, &index), 0u);
    ASSERT_EQ(lvc->GetRange(index, nullptr, nullptr, &element), 0u);
    EXPECT_EQ(element.listId, uint16_t(listed->pap.ilfo));

    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), indented);
    ASSERT_EQ(lvc->FindRange(at, &index), 0u);
    ASSERT_EQ(lvc->GetRange(index, nullptr, nullptr, &element), 0u);
    EXPECT_EQ(element.listId, 0u);
}

// A style given to a cell's paragraph keeps it in its cell; given one level out, the paragraph of a
// table of depth 1 leaves the table.
TEST(DWordModelParagraphFormatTest, AStyleKeepsTableMembership) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/simple-table.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::vector<Paragraph> paragraphs = Paragraphs(*model);
    const Paragraph* cell = nullptr;
    for (const Paragraph& p : paragraphs)
        if (!cell && p.pap.inTable && !p.pap.tableRowEnd)
            cell = &p;
    ASSERT_TRUE(cell);
    const uint32_t at = cell->start;
    const int16_t style = cell->pap.istd == 0 ? 1 : 0;
    DParaFormat format;
    format.paragraphStyle = style;
    format.SetValid(kParaPropStyle, true);
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    ASSERT_EQ(model->ApplyParaFormatToRange(&format, at, at + 1, 0, 0), 0u);
    ParagraphProperties pap;
    uint32_t a = 0, b = 0;
    ASSERT_EQ(model->GetParagraphProperties(kStoryMain, at, &a, &b, &pap), 0u);
    EXPECT_EQ(pap.istd, style);
    EXPECT_EQ(pap.inTable, 1u);
    ASSERT_EQ(model->ApplyParaFormatToRange(&format, at, at + 1, 0, 1), 0u);
    ASSERT_EQ(model->GetParagraphProperties(kStoryMain, at, &a, &b, &pap), 0u);
    EXPECT_EQ(pap.istd, style);
    EXPECT_EQ(pap.inTable, 0u);
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), Describe(paragraphs));
}

// The reads: a selection over paragraphs of two alignments marks alignment mixed; one over plain and
// bold characters marks bold mixed; a single paragraph's alignment is read as it is.
TEST(DWordModelParagraphFormatTest, ReadsMarkMixedValues) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::vector<Paragraph> paragraphs = Paragraphs(*model);
    ASSERT_GT(paragraphs.size(), 3u);
    const Paragraph first = paragraphs[0], second = paragraphs[1];
    DParaFormat centre;
    centre.alignment = first.pap.jc == 1 ? 2 : 1;
    centre.SetValid(kParaPropAlignment, true);
    ASSERT_EQ(Select(*model, {{first.start, first.start}}), 0u);
    ASSERT_EQ(model->ApplyParagraphFormat(&centre), 0u);
    DParaFormat read;
    ASSERT_EQ(model->GetParagraphFormat(kStoryMain, &read), 0u);
    EXPECT_FALSE(read.IsMixed(kParaPropAlignment));
    EXPECT_EQ(read.alignment, centre.alignment);
    ASSERT_EQ(Select(*model, {{first.start + 1, second.start + 1}}), 0u);
    ASSERT_EQ(model->GetParagraphFormat(kStoryMain, &read), 0u);
    EXPECT_EQ(read.IsMixed(kParaPropAlignment), second.pap.jc != centre.alignment);

    const uint32_t word = first.start;
    DCharFormat bold;
    bold.Reset();
    bold.SetValid(kCharPropBold, true);
    ASSERT_EQ(Select(*model, {{word + 2, word + 4}}), 0u);
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), 0u);
    bold.bold = 1;
    ASSERT_EQ(Select(*model, {{word, word + 2}}), 0u);
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), 0u);
    DCharFormat chars;
    ASSERT_EQ(Select(*model, {{word, word + 2}}), 0u);
    ASSERT_EQ(model->GetCharacterFormat(kStoryMain, &chars), 0u);
    EXPECT_FALSE(chars.IsMixed(kCharPropBold));
    EXPECT_EQ(chars.bold, 1u);
    ASSERT_EQ(Select(*model, {{word, word + 4}}), 0u);
    ASSERT_EQ(model->GetCharacterFormat(kStoryMain, &chars), 0u);
    EXPECT_TRUE(chars.IsMixed(kCharPropBold));
}

// Formats applied, saved and reopened: the reopened document reads every paragraph as the edited one.
TEST(DWordModelParagraphFormatTest, SavedFormatsReadBack) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::vector<Paragraph> paragraphs = Paragraphs(*model);
    ASSERT_GT(paragraphs.size(), 4u);
    DParaFormat format;
    format.alignment = 2;
    format.SetValid(kParaPropAlignment, true);
    format.spaceAfter = 360;
    format.SetValid(kParaPropSpaceAfter, true);
    ASSERT_EQ(Select(*model, {{paragraphs[1].start, paragraphs[3].start + 1}}), 0u);
    ASSERT_EQ(model->ApplyParagraphFormat(&format), 0u);
    ASSERT_EQ(model->DecreaseIndent(), 0u);
    const std::string edited = Describe(Paragraphs(*model));
    ASSERT_NE(edited, Describe(paragraphs));
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    std::unique_ptr<DWordModel> again;
    ASSERT_EQ(world.Load(again, "p.doc"), 0u);
    EXPECT_EQ(Describe(Paragraphs(*again)), edited);
}

} // namespace

namespace {

// Numbering and bullets through the list command: a new list for plain paragraphs, a format applied
// inside a list changing that list from the selected paragraph on (levels kept), numbering removed, and
// removing numbering where there is none doing nothing; each a single Undo; a new list saved and read
// back by a fresh open.
TEST(DWordModelParagraphFormatTest, ListCommandsAndTheirUndo) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::vector<Paragraph> loaded = Paragraphs(*model);
    const std::string original = Describe(loaded);
    IListManager* manager = nullptr;
    ASSERT_EQ(model->CreateListManager(&manager), 0u);
    std::unique_ptr<IListManager> owned(manager);
    auto make = [&](bool numbered) {
        IListFormat* format = nullptr;
        EXPECT_EQ(manager->CreateDefaultFormat(numbered, &format), 0u);
        return format;
    };
    // Two neighbouring plain paragraphs, and a list paragraph with a later one of the same list.
    size_t plain = loaded.size(), listed = loaded.size();
    for (size_t i = 0; i + 1 < loaded.size(); ++i) {
        const bool twoPlain = loaded[i].pap.ilfo == 0 && loaded[i + 1].pap.ilfo == 0 &&
                              !loaded[i].pap.inTable && !loaded[i + 1].pap.inTable &&
                              loaded[i].end > loaded[i].start + 1;
        if (plain == loaded.size() && twoPlain)
            plain = i;
        if (listed == loaded.size() && loaded[i].pap.ilfo != 0)
            for (size_t j = i + 1; j < loaded.size(); ++j)
                if (loaded[j].pap.ilfo == loaded[i].pap.ilfo && loaded[j].pap.ilvl != loaded[i].pap.ilvl)
                    listed = i;
    }
    ASSERT_LT(plain, loaded.size());
    ASSERT_LT(listed, loaded.size());

    // Numbering for two plain paragraphs: both join one new list at level 0.
    ASSERT_EQ(Select(*model, {{loaded[plain].start + 1, loaded[plain + 1].start + 1}}), 0u);
    IListFormat* numbering = make(true);
    ASSERT_EQ(model->ApplyListFormat(numbering, manager, 0), 0u);
    std::vector<Paragraph> now = Paragraphs(*model);
    EXPECT_NE(now[plain].pap.ilfo, 0);
    EXPECT_EQ(now[plain + 1].pap.ilfo, now[plain].pap.ilfo);
    EXPECT_EQ(now[plain].pap.ilvl, 0u);
    for (const Paragraph& p : loaded)
        EXPECT_NE(p.pap.ilfo, now[plain].pap.ilfo);
    const int16_t added = now[plain].pap.ilfo;
    EXPECT_EQ(model->state->undoPosition, 1u);
    uint8_t levels[9] = {};
    ASSERT_EQ(model->GetSelectionListLevels(levels), 0u);
    EXPECT_EQ(levels[0], 1u);
    IListFormat* read = nullptr;
    uint8_t mixed = 9, restart = 9;
    ASSERT_EQ(model->GetListFormat(&read, &mixed, &restart), 0u);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsSameFormat(numbering));
    EXPECT_EQ(mixed, 0u);
    EXPECT_EQ(restart, 1u);
    read->Release();
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), original);

    // Bullets inside the existing list: that list from the selected paragraph on, levels kept.
    ASSERT_EQ(Select(*model, {{loaded[listed].start, loaded[listed].start}}), 0u);
    IListFormat* bullets = make(false);
    ASSERT_EQ(model->ApplyListFormat(bullets, manager, 0), 0u);
    now = Paragraphs(*model);
    const int16_t old = loaded[listed].pap.ilfo, fresh = now[listed].pap.ilfo;
    EXPECT_NE(fresh, old);
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(i);
        const bool changes = i >= listed && loaded[i].pap.ilfo == old;
        EXPECT_EQ(now[i].pap.ilfo, changes ? fresh : loaded[i].pap.ilfo);
        EXPECT_EQ(now[i].pap.ilvl, loaded[i].pap.ilvl);
    }
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), original);

    // Numbering removed from the list paragraph only.
    ASSERT_EQ(Select(*model, {{loaded[listed].start, loaded[listed].start}}), 0u);
    ASSERT_EQ(model->ApplyListFormat(nullptr, manager, 0), 0u);
    now = Paragraphs(*model);
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_EQ(now[i].pap.ilfo, i == listed ? 0 : loaded[i].pap.ilfo) << i;
    ASSERT_EQ(model->Undo(), 0u);

    // Nothing to remove: no step.
    const uint32_t steps = model->state->undoPosition;
    ASSERT_EQ(Select(*model, {{loaded[plain].start + 1, loaded[plain].start + 1}}), 0u);
    ASSERT_EQ(model->ApplyListFormat(nullptr, manager, 0), 0u);
    EXPECT_EQ(model->state->undoPosition, steps);
    EXPECT_EQ(Describe(Paragraphs(*model)), original);

    // A new list saved and reopened.
    ASSERT_EQ(Select(*model, {{loaded[plain].start + 1, loaded[plain + 1].start + 1}}), 0u);
    ASSERT_EQ(model->ApplyListFormat(numbering, manager, 0), 0u);
    const std::string edited = Describe(Paragraphs(*model));
    EXPECT_EQ(Paragraphs(*model)[plain].pap.ilfo, added);
    numbering->Release();
    bullets->Release();
    owned.reset();
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    std::unique_ptr<DWordModel> again;
    ASSERT_EQ(world.Load(again, "p.doc"), 0u);
    EXPECT_EQ(Describe(Paragraphs(*again)), edited);
    ParagraphProperties pap;
    uint32_t a = 0, b = 0;
    ASSERT_EQ(again->GetParagraphProperties(kStoryMain, loaded[plain].start, &a, &b, &pap), 0u);
    EXPECT_EQ(pap.ilfo, added);
}

} // namespace

namespace {

// The property blocks of paragraphs: a range that splits a list paragraph and ends in the next gives
// that paragraph's PAPX and mark CHPX; given to a plain paragraph they make it a member of the same list
// at the same level (its paragraph-plex entry too); given again nothing changes; a mark's CHPX set
// directly leaves the one it had as the typing format; a plain paragraph has no list mark properties.
TEST(DWordModelParagraphFormatTest, PropertyBlocksMoveBetweenParagraphs) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/Lists.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    const std::vector<Paragraph> loaded = Paragraphs(*model);
    size_t listed = loaded.size(), plain = loaded.size();
    for (size_t i = 0; i + 1 < loaded.size(); ++i) {
        if (listed == loaded.size() && loaded[i].pap.ilfo != 0 && loaded[i].end > loaded[i].start + 2 &&
            !loaded[i].pap.inTable && !loaded[i + 1].pap.inTable)
            listed = i;
        if (plain == loaded.size() && loaded[i].pap.ilfo == 0 && !loaded[i].pap.inTable &&
            loaded[i].end > loaded[i].start + 1)
            plain = i;
    }
    ASSERT_LT(listed, loaded.size());
    ASSERT_LT(plain, loaded.size());
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);

    const CpRange split{loaded[listed].start + 1, loaded[listed + 1].start + 1};
    uint8_t isSplit = 0;
    uint8_t *papx = nullptr, *chpx = nullptr;
    uint32_t papxLength = 0, chpxLength = 0;
    ASSERT_EQ(model->GetParagraphPropertyData(&split, &isSplit, &papx, &papxLength, &chpx, &chpxLength), 0u);
    ASSERT_EQ(isSplit, 1u);
    ASSERT_GE(papxLength, 2u);
    const CpRange atStart{loaded[listed].start, loaded[listed + 1].start + 1};
    uint8_t noSplit = 9;
    uint8_t *p2 = nullptr, *c2 = nullptr;
    uint32_t l2 = 0, m2 = 0;
    ASSERT_EQ(model->GetParagraphPropertyData(&atStart, &noSplit, &p2, &l2, &c2, &m2), 0u);
    EXPECT_EQ(noSplit, 0u);

    uint8_t isList = 9, *markBytes = nullptr;
    uint32_t markLength = 0;
    const CpRange plainAt{loaded[plain].start, loaded[plain].start};
    ASSERT_EQ(model->GetRunPropertyData(&plainAt, &isList, &markBytes, &markLength), 0u);
    EXPECT_EQ(isList, 0u);
    const CpRange listAt{loaded[listed].start, loaded[listed].start};
    ASSERT_EQ(model->GetRunPropertyData(&listAt, &isList, &markBytes, &markLength), 0u);
    EXPECT_EQ(isList, 1u);
    ASSERT_EQ(markLength, chpxLength);
    EXPECT_EQ(std::memcmp(markBytes, chpx, chpxLength), 0);
    std::free(markBytes);

    uint8_t changed = 9;
    const uint32_t target = loaded[plain].start;
    ASSERT_EQ(model->InsertCharactersWithProperties(target, papx, papxLength, chpx, chpxLength, &changed),
              0u);
    EXPECT_EQ(changed, 1u);
    ParagraphProperties pap;
    uint32_t a = 0, b = 0;
    ASSERT_EQ(model->GetParagraphProperties(kStoryMain, target, &a, &b, &pap), 0u);
    EXPECT_EQ(pap.istd, loaded[listed].pap.istd);
    EXPECT_EQ(pap.ilfo, loaded[listed].pap.ilfo);
    EXPECT_EQ(pap.ilvl, loaded[listed].pap.ilvl);
    EXPECT_EQ(pap.leftIndent, loaded[listed].pap.leftIndent);
    uint32_t index = 0;
    LvcElement element{};
    ASSERT_EQ(model->GetLvc()->FindRange(target, &index), 0u);
    ASSERT_EQ(model->GetLvc()->GetRange(index, nullptr, nullptr, &element), 0u);
    EXPECT_EQ(element.listId, uint16_t(loaded[listed].pap.ilfo));
    ASSERT_EQ(model->InsertCharactersWithProperties(target, papx, papxLength, chpx, chpxLength, &changed),
              0u);
    EXPECT_EQ(changed, 0u);
    std::free(papx);
    std::free(chpx);

    // A mark made bold directly; the typing format keeps the mark's old look.
    ASSERT_EQ(model->EndPendingChange(), 0u);
    const uint32_t mark = loaded[plain].end - 1;
    CharacterProperties before;
    ASSERT_EQ(model->GetCharacterProperties(kStoryMain, mark, &a, &b, &before), 0u);
    const uint8_t bold[] = {0x35, 0x08, 1};
    ASSERT_EQ(model->InsertCharacters(mark, bold, sizeof bold), 0u);
    CharacterProperties after;
    ASSERT_EQ(model->GetCharacterProperties(kStoryMain, mark, &a, &b, &after), 0u);
    EXPECT_NE(after.flags & kChpBold, 0u);
    EXPECT_EQ(model->characterRuns->pendingSet, 1u);
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->GetCharacterProperties(kStoryMain, mark, &a, &b, &after), 0u);
    EXPECT_EQ(after.flags & kChpBold, before.flags & kChpBold);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), Describe(loaded));
}

} // namespace

namespace {

// New tables at a caret inside a paragraph: the paragraph is split first, every row holds its cells and
// a row-end mark (character 7 at depth 1), every cell paragraph is in the table and the row ends are
// row ends (for the paragraph plex too); 0 columns make 1 and 100 make 63; one Undo takes the table
// away; a saved table reads back.
TEST(DWordModelParagraphFormatTest, InsertTableMakesRowsOfCells) {
    struct Case {
        uint32_t columns, rows, madeColumns, madeRows;
        bool save;
    } cases[] = {{3, 2, 3, 2, false}, {0, 1, 1, 1, false},    {2, 0, 2, 1, false},
                 {8, 3, 8, 3, false}, {100, 1, 63, 1, false}, {3, 2, 3, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/simple.doc"));
        if (!model)
            GTEST_SKIP() << "no corpus";
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        const std::string loaded = Describe(Paragraphs(*model));
        const uint32_t at = 6;
        ASSERT_EQ(Select(*model, {{at, at}}), 0u);
        ASSERT_EQ(model->InsertTable(c.columns, c.rows), 0u);
        std::u16string cells;
        for (uint32_t r = 0; r < c.madeRows; ++r)
            cells += std::u16string(c.madeColumns + 1, u'\x07');
        std::u16string now;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &now), 0u);
        ASSERT_EQ(now, text.substr(0, at) + u"\r" + cells + text.substr(at));
        const uint32_t first = at + 1;
        for (uint32_t k = 0; k < cells.size(); ++k) {
            ParagraphProperties pap;
            uint32_t s = 0, e = 0;
            ASSERT_EQ(model->GetParagraphProperties(kStoryMain, first + k, &s, &e, &pap), 0u);
            const bool rowEnd = (k + 1) % (c.madeColumns + 1) == 0;
            EXPECT_EQ(s, first + k);
            EXPECT_EQ(e, first + k + 1);
            EXPECT_EQ(pap.inTable, 1u) << k;
            EXPECT_EQ(pap.tableRowEnd, rowEnd ? 1u : 0u) << k;
            uint32_t index = 0;
            LvcElement element{};
            ASSERT_EQ(model->GetLvc()->FindRange(first + k, &index), 0u);
            ASSERT_EQ(model->GetLvc()->GetRange(index, nullptr, nullptr, &element), 0u);
            EXPECT_EQ(element.level, 1u);
            EXPECT_EQ((element.flags & kLvcRowEnd) != 0, rowEnd) << k;
        }
        ParagraphProperties before, after;
        uint32_t s = 0, e = 0;
        ASSERT_EQ(model->GetParagraphProperties(kStoryMain, at - 1, &s, &e, &before), 0u);
        EXPECT_EQ(before.inTable, 0u);
        ASSERT_EQ(model->GetParagraphProperties(kStoryMain, first + uint32_t(cells.size()), &s, &e, &after),
                  0u);
        EXPECT_EQ(after.inTable, 0u);
        const std::string edited = Describe(Paragraphs(*model));
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(model->GetSelection(kStoryMain, &count, &ranges), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(ranges[0].start, first);
        EXPECT_EQ(model->state->undoPosition, 1u);
        if (c.save) {
            ASSERT_EQ(model->Save(), 0u);
            ASSERT_EQ(model->CloseDocument(), 0u);
            model.reset();
            ASSERT_EQ(world.Load(model, "p.doc"), 0u);
            EXPECT_EQ(Describe(Paragraphs(*model)), edited);
            continue;
        }
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &now), 0u);
        EXPECT_EQ(now, text);
        EXPECT_EQ(Describe(Paragraphs(*model)), loaded);
    }
}

// A table inserted in a cell nests in it: depth 2, cells and rows ending in paragraph marks with the
// inner-cell flag, the row as wide as the enclosing cell allows, the enclosing row unchanged; one step,
// saved and read back; and once more inside the nested table (depth 3). A selection across two cells
// offers no table.
TEST(DWordModelParagraphFormatTest, ATableInsertedInACellNestsInIt) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = Load(world, CorpusPath("ole2/doc/simple-table.doc"));
    if (!model)
        GTEST_SKIP() << "no corpus";
    std::u16string text;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
    const std::string loaded = Describe(Paragraphs(*model));
    // The second cell of the first row, which holds text.
    const uint32_t firstMark = uint32_t(text.find(u'\x07'));
    ASSERT_NE(firstMark, uint32_t(std::u16string::npos));
    uint32_t cellStart = 0, cellEnd = 0;
    ASSERT_EQ(model->GetTableCellRange(kStoryMain, firstMark + 1, 1, &cellStart, &cellEnd), 0u);
    ASSERT_GT(cellEnd, cellStart + 2) << "the cell holds no text";
    uint32_t rowStart = 0, rowEnd = 0;
    TableRowProperties outer{};
    ASSERT_EQ(model->GetTableRowRange(kStoryMain, cellStart, 1, &rowStart, &rowEnd, &outer), 0u);
    ASSERT_GE(outer.itcMac, 2);
    uint8_t enabled = 9;
    ASSERT_EQ(Select(*model, {{cellStart, cellEnd + 2}}), 0u);
    ASSERT_EQ(model->IsCommandEnabled(2, &enabled), 0u);
    EXPECT_EQ(enabled, 0u) << "offered across two cells";
    const uint32_t at = cellStart + 1;
    ASSERT_EQ(Select(*model, {{at, at}}), 0u);
    ASSERT_EQ(model->IsCommandEnabled(2, &enabled), 0u);
    EXPECT_EQ(enabled, 1u);

    std::u16string expected = text;
    uint32_t caret = at;
    int16_t left = outer.cellBoundaries[1], right = outer.cellBoundaries[2];
    for (const uint32_t depth : {2u, 3u}) {
        SCOPED_TRACE(depth);
        ASSERT_EQ(model->InsertTable(3, 2), 0u);
        // In text, a paragraph mark splits the paragraph first (in the empty cell of the second round
        // none is needed); then two rows of three cells and their ends.
        const bool split = depth == 2;
        const uint32_t first = caret + (split ? 1 : 0);
        expected.insert(caret, std::u16string(split ? 9 : 8, u'\r'));
        std::u16string now;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &now), 0u);
        ASSERT_EQ(now, expected);
        for (uint32_t k = 0; k < 8; ++k) {
            ParagraphProperties pap;
            uint32_t s = 0, e = 0;
            ASSERT_EQ(model->GetParagraphProperties(kStoryMain, first + k, &s, &e, &pap), 0u);
            EXPECT_EQ(pap.inTable, 1u) << k;
            EXPECT_EQ(pap.tableDepth, depth) << k;
            EXPECT_EQ(pap.innerTableCell, 1u) << k;
            uint32_t index = 0;
            LvcElement element{};
            ASSERT_EQ(model->GetLvc()->FindRange(first + k, &index), 0u);
            ASSERT_EQ(model->GetLvc()->GetRange(index, nullptr, nullptr, &element), 0u);
            EXPECT_EQ(element.level, int32_t(depth)) << k;
            EXPECT_EQ((element.flags & kLvcRowEnd) != 0, k % 4 == 3) << k;
        }
        TableRowProperties row{};
        uint32_t s = 0, e = 0;
        ASSERT_EQ(model->GetTableRowRange(kStoryMain, first, depth, &s, &e, &row), 0u);
        EXPECT_EQ(s, first);
        EXPECT_EQ(e, first + 4);
        ASSERT_EQ(row.itcMac, 3);
        // Edges count from the enclosing cell's own left edge; the row fits in that cell.
        EXPECT_GE(row.cellBoundaries[0], 0);
        EXPECT_LE(row.cellBoundaries[3] - row.cellBoundaries[0], right - left);
        EXPECT_GT(row.cellBoundaries[3] - row.cellBoundaries[0], (right - left) / 2);
        EXPECT_LT(row.cellBoundaries[0], row.cellBoundaries[1]);
        // The cell around the new table is still one cell of its row.
        TableRowProperties enclosing{};
        ASSERT_EQ(model->GetTableRowRange(kStoryMain, first, depth - 1, &s, &e, &enclosing), 0u);
        EXPECT_EQ(enclosing.itcMac, depth == 2 ? outer.itcMac : 3);
        uint32_t cs = 0, ce = 0;
        ASSERT_EQ(model->GetTableCellRange(kStoryMain, first, depth - 1, &cs, &ce), 0u);
        EXPECT_LE(cs, caret);
        EXPECT_GT(ce, first + 8);
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(model->GetSelection(kStoryMain, &count, &ranges), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(ranges[0].start, first);
        // The next round goes into the first cell of the table just made.
        caret = first;
        left = row.cellBoundaries[0];
        right = row.cellBoundaries[1];
        ASSERT_EQ(Select(*model, {{caret, caret}}), 0u);
    }
    const std::string edited = Describe(Paragraphs(*model));
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    std::u16string now;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &now), 0u);
    EXPECT_EQ(now, text);
    EXPECT_EQ(Describe(Paragraphs(*model)), loaded);
    ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(model->Redo(), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), edited);
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
    model.reset();
    ASSERT_EQ(world.Load(model, "p.doc"), 0u);
    EXPECT_EQ(Describe(Paragraphs(*model)), edited);
}

} // namespace

// A document Word made: the spacing its styles give each paragraph (the heading's space before, the body's
// space after, the list paragraphs' contextual spacing) and the list level's indents reach the layout.
TEST(DWordModelParagraphFormatTest, StylesGiveSpacingAndContextualSpacing) {
    DocModelWorld world;
    const std::string path = CorpusPath("ole2/doc/Lists.doc");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    auto model = Load(world, path);
    ASSERT_TRUE(model);
    // position: Heading 1, Normal, three bulleted List Paragraphs, Normal, a second-level item.
    const struct {
        uint32_t position;
        int32_t before, after, left, first;
        uint8_t contextual;
    } cases[] = {{0, 480, 0, 0, 0, 0},         {16, 0, 200, 0, 0, 0},       {68, 0, 200, 720, -360, 1},
                 {85, 0, 200, 720, -360, 1},   {90, 0, 200, 720, -360, 1},  {95, 0, 200, 0, 0, 0},
                 {263, 0, 200, 720, -360, 1}};
    int16_t listStyle = -1;
    for (const auto& c : cases) {
        ParagraphProperties pap{};
        uint32_t start = 0, end = 0;
        ASSERT_EQ(kQelOk, model->GetParagraphProperties(kStoryMain, c.position, &start, &end, &pap));
        EXPECT_EQ(c.before, pap.spaceBefore) << c.position;
        EXPECT_EQ(c.after, pap.spaceAfter) << c.position;
        EXPECT_EQ(c.left, pap.leftIndent) << c.position;
        EXPECT_EQ(c.first, pap.firstLineIndent) << c.position;
        EXPECT_EQ(c.contextual, pap.contextualSpacing) << c.position;
        if (c.contextual && listStyle < 0) listStyle = pap.istd;
        if (c.contextual) EXPECT_EQ(listStyle, pap.istd) << c.position;
    }
}

}  // namespace scribon
