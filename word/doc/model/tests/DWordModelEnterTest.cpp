// Enter typed through the model as the program types it: a paragraph ended at its end gives the new one
// the style that follows, one made at a table's start (the document's first table or a table nested at
// the start of its enclosing cell) leaves that table level, Enter in an empty list paragraph takes the
// paragraphs out of the list, and a split list paragraph keeps its mark's look for its number. Every
// Enter is one undo step back to the paragraphs before it.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/model/formats/DCharFormat.h"
#include "word/model/model/DWordState.h"

namespace scribon {

namespace {

QelError Caret(DWordModel& model, uint32_t start, uint32_t end) {
    QelError e = model.SetActiveStory(kStoryMain);
    const CpRange range{start, end};
    return e ? e : model.StoreSelection(1, &range, 1);
}

QelError Type(DWordModel& model, const char16_t* text, uint32_t flags = 0) {
    VString v;
    uint32_t n = 0;
    while (text[n])
        ++n;
    QelError e = v.SetWide(reinterpret_cast<const WCHAR*>(text), n, kVStringUtf16LE);
    return e ? e : model.InsertText(&v, flags);
}

bool MarkBold(DWordModel& model, uint32_t cp) {
    CharacterProperties chp;
    uint32_t a = 0, b = 0;
    EXPECT_EQ(model.GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
    return (chp.flags & kChpBold) != 0;
}

// One paragraph: its bounds, style, list and table depth ("-" for no table).
std::string Brief(const Paragraph& p) {
    return "[" + std::to_string(p.start) + "," + std::to_string(p.end) + ") s" + std::to_string(p.pap.istd) +
           " list" + std::to_string(p.pap.ilfo) + " t" +
           (p.pap.inTable ? std::to_string(p.pap.tableDepth ? p.pap.tableDepth : 1) : std::string("-"));
}

std::string BriefAround(DWordModel& model, uint32_t from, uint32_t to) {
    std::string out;
    for (const Paragraph& p : Paragraphs(model))
        if (p.end > from && p.start < to)
            out += Brief(p) + "; ";
    return out;
}

TEST(DWordModelEnterTest, EnterStepsGiveTheNewParagraphsTheirProperties) {
    struct Case {
        const char* what;
        const char* file;
        // Done before the Enter (its own undo step): 'T' a 2 x 1 table at 0, 'D' [prepareStart,
        // prepareEnd) deleted exactly, 'L' Enter at prepareStart, 'B' the mark at prepareStart made bold.
        char prepare;
        uint32_t prepareStart, prepareEnd;
        uint32_t caret;
        uint32_t caretAfter;
        uint32_t from, to; // the paragraphs compared
        const char* expected;
    } cases[] = {
        {"at a heading's end the next style", "Lists.doc", 0, 0, 0, 15, 16, 0, 18,
         "[0,16) s1 list0 t-; [16,17) s0 list0 t-; [17,69) s0 list0 t-; "},
        {"inside a heading both halves keep it", "Lists.doc", 0, 0, 0, 5, 6, 0, 18,
         "[0,6) s1 list0 t-; [6,17) s1 list0 t-; [17,69) s0 list0 t-; "},
        {"a list paragraph's end stays in the list", "Lists.doc", 0, 0, 0, 89, 90, 85, 96,
         "[85,90) s16 list1 t-; [90,91) s16 list1 t-; [91,96) s16 list1 t-; "},
        {"an empty list paragraph leaves the list", "Lists.doc", 'L', 89, 0, 90, 91, 85, 97,
         "[85,90) s16 list1 t-; [90,91) s16 list0 t-; [91,92) s16 list0 t-; [92,97) s16 list1 t-; "},
        {"the first table's start", "simple.doc", 'T', 0, 0, 0, 0, 0, 5,
         "[0,1) s0 list0 t-; [1,2) s0 list0 t1; [2,3) s0 list0 t1; [3,4) s0 list0 t1; [4,52) s0 list0 t-; "},
        {"a nested table at its cell's start", "innertable.doc", 'D', 9, 11, 9, 9, 7, 12,
         "[7,9) s21 list0 t1; [9,10) s0 list0 t1; [10,12) s21 list0 t2; "},
        {"a nested table after its cell's text", "innertable.doc", 0, 0, 0, 11, 12, 9, 14,
         "[9,11) s21 list0 t1; [11,12) s21 list0 t2; [12,14) s21 list0 t2; "},
        {"a table's start that is not the document's", "simple-table.doc", 0, 0, 0, 154, 155, 154, 164,
         "[154,155) s0 list0 t1; [155,164) s0 list0 t1; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model;
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        ASSERT_TRUE(world.Place(path, "n.doc"));
        ASSERT_EQ(world.Load(model, "n.doc"), 0u);
        switch (c.prepare) {
        case 'T':
            ASSERT_EQ(Caret(*model, c.prepareStart, c.prepareStart), 0u);
            ASSERT_EQ(model->InsertTable(2, 1), 0u);
            break;
        case 'D':
            ASSERT_EQ(Caret(*model, c.prepareStart, c.prepareEnd), 0u);
            ASSERT_EQ(model->InsertText(nullptr, 8), 0u);
            break;
        case 'L':
            ASSERT_EQ(Caret(*model, c.prepareStart, c.prepareStart), 0u);
            ASSERT_EQ(Type(*model, u"\r"), 0u);
            break;
        default:
            break;
        }
        ASSERT_EQ(model->EndPendingChange(), 0u);
        std::u16string before;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &before), 0u);
        const std::string paragraphsBefore = Describe(Paragraphs(*model));
        const uint32_t steps = model->state->undoPosition;

        ASSERT_EQ(Caret(*model, c.caret, c.caret), 0u);
        ASSERT_EQ(Type(*model, u"\r"), 0u);
        std::u16string after;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &after), 0u);
        EXPECT_EQ(after, before.substr(0, c.caret) + u"\r" + before.substr(c.caret));
        EXPECT_EQ(BriefAround(*model, c.from, c.to), c.expected);
        uint32_t count = 0;
        const CpRange* ranges = nullptr;
        ASSERT_EQ(model->GetSelection(kStoryMain, &count, &ranges), 0u);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(ranges[0].start, c.caretAfter);
        EXPECT_EQ(ranges[0].end, c.caretAfter);
        EXPECT_EQ(model->state->undoPosition, steps + 1);

        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &after), 0u);
        EXPECT_EQ(after, before);
        EXPECT_EQ(Describe(Paragraphs(*model)), paragraphsBefore);
    }
}

// A list paragraph split by Enter: the number of its first half takes its look from the new mark, so
// that mark gets the look the paragraph's mark had, not the look of the text before it.
TEST(DWordModelEnterTest, ASplitListParagraphKeepsItsMarksLook) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model;
    const std::string path = CorpusPath("ole2/doc/Lists.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_TRUE(world.Place(path, "n.doc"));
    ASSERT_EQ(world.Load(model, "n.doc"), 0u);
    // "Unordered list 1" [68, 85): its mark at 84 made bold, the text stays plain.
    ASSERT_EQ(Caret(*model, 84, 84), 0u);
    DCharFormat bold;
    bold.Reset();
    bold.SetValid(kCharPropBold, true);
    bold.bold = 1;
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), 0u);
    ASSERT_TRUE(MarkBold(*model, 84));
    ASSERT_FALSE(MarkBold(*model, 71));
    ASSERT_EQ(Caret(*model, 72, 72), 0u);
    ASSERT_EQ(Type(*model, u"\r"), 0u);
    EXPECT_TRUE(MarkBold(*model, 72));
    EXPECT_FALSE(MarkBold(*model, 71));
    EXPECT_FALSE(MarkBold(*model, 73));
    EXPECT_TRUE(MarkBold(*model, 85));
    EXPECT_EQ(BriefAround(*model, 68, 86), "[68,73) s16 list1 t-; [73,86) s16 list1 t-; ");
    // Typing on after the Enter is plain, as the text it continues.
    ASSERT_EQ(Type(*model, u"x"), 0u);
    EXPECT_FALSE(MarkBold(*model, 73));
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(BriefAround(*model, 68, 86), "[68,85) s16 list1 t-; [85,90) s16 list1 t-; ");
    EXPECT_TRUE(MarkBold(*model, 84));
}

} // namespace

}  // namespace scribon
