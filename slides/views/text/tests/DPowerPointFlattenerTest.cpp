// The outline and notes flatteners over the model double: the items each slide gives, ranges and lookups
// at the ends of the flattened text, lengths read again after an edit, and the model that fills the list
// itself.
#include "slides/views/text/DPowerPointFlattener.h"

#include "slides/views/testing/TestSlideModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

// Slide 1: a title and one body. Slide 2: a text box only (not a placeholder), no notes. Slide 3: nothing.
// Slide 4: a title and two half bodies, a third half body left out. Slide 5: four quarter bodies and a body.
const char* const kFlatDeck = R"(
slide 256
text 0
para 0 Title one
text 1
para 0 First point
para 1 Sub point
notes Notes of one
notes Second paragraph
slide 257
text 4 flags 1
para 0 A text box
slide 258
slide 259
text 6
para 0 Halves
text 7
para 0 Left
text 7
para 0 Right
text 7
para 0 Ignored
notes Half
slide 260
text 8
para 0 q1
text 8
para 0 q2
text 2
para 0 notes placeholder on the slide
text 8
para 0 q3
text 8
para 0 q4
text 1
para 0 body
)";

struct FlatModel {
    FlatModel() {
        EXPECT_EQ(kQelOk, TestSlideModel::Parse(kFlatDeck, &model));
    }
    ~FlatModel() {
        if (model) model->Release();
    }
    TestSlideModel* model = nullptr;
};

struct ExpectedItem {
    uint16_t slideIndex;
    uint16_t textObject;
    uint32_t column;
    uint32_t length;
};

void ExpectItems(DPowerPointFlattener& flattener, const std::vector<ExpectedItem>& expected) {
    ASSERT_EQ(expected.size(), flattener.ItemCount());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        const FlatTextItem* item = flattener.ItemAt(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(expected[i].slideIndex, item->slideIndex) << "item " << i;
        EXPECT_EQ(expected[i].textObject, item->textObject) << "item " << i;
        EXPECT_EQ(expected[i].column, item->columnNumber) << "item " << i;
        EXPECT_EQ(expected[i].length, item->length) << "item " << i;
    }
}

constexpr uint32_t kNone = 0x7fff7fff;

} // namespace

TEST(Flatteners, OutlineListsTitleThenBodiesAndNumbersSharedBodies) {
    FlatModel m;
    DOutlineViewFlattener outline;
    ASSERT_EQ(kQelOk, outline.Attach(m.model));
    EXPECT_EQ(1, m.model->calls["CollectOutlineText"]);
    ExpectItems(outline, {
                             {0, 0, kNone, 10},           // "Title one"
                             {0, 1, kNone, 22},           // "First point\rSub point"
                             {1, 0x4000, kNone, 1},       // no title; the text box is not listed
                             {2, 0x4000, kNone, 1},       // neither title nor text
                             {3, 0, kNone, 7},            // "Halves"
                             {3, 1, 1, 5},                // "Left"
                             {3, 2, 2, 6},                // "Right"; the third half body is left out
                             {4, 0x4000, kNone, 1},
                             {4, 0, 1, 3}, {4, 1, 2, 3}, {4, 3, 3, 3}, {4, 4, 4, 3},
                             {4, 5, 4, 5},                // a plain body once numbering is on
                         });
    EXPECT_EQ(0u, m.model->slides[0]->references) << "every slide is released";
    EXPECT_EQ(0u, m.model->slides[4]->references);
    uint32_t start = 0;
    EXPECT_EQ(ssViewErrSourceCannotTell, outline.GetParagraphStart(3, &start));

    // A single body leaves the column number unknown (slide 0's body above); a model that fills the list
    // itself is taken as it is.
    m.model->answerCollect = true;
    ASSERT_EQ(kQelOk, outline.Attach(m.model));
    EXPECT_EQ(2, m.model->calls["CollectOutlineText"]);
    EXPECT_EQ(0, m.model->calls["GetSlideCount"] - 1) << "no walk of its own";
    EXPECT_EQ(11u, outline.ItemCount()) << "the double's own list: no empty titles, the ignored body kept";
}

TEST(Flatteners, NotesGiveOneItemPerSlide) {
    FlatModel m;
    DNotesViewFlattener notes;
    ASSERT_EQ(kQelOk, notes.Attach(m.model));
    ExpectItems(notes, {{0, 0x8000, kNone, 30}, {1, 0x8000, kNone, 1}, {2, 0x8000, kNone, 1},
                        {3, 0x8000, kNone, 5}, {4, 0x8000, kNone, 1}});
    EXPECT_EQ(2u, notes.kind);

    // Paragraph starts inside the notes: "Notes of one\rSecond paragraph" (12 + 1 + 16), then slide 3's
    // "Half" from 32.
    const struct {
        uint32_t position, start;
    } starts[] = {{0, 0}, {5, 0}, {12, 0}, {13, 13}, {20, 13}, {29, 13}, {30, 30}, {32, 32}, {33, 32}};
    for (const auto& c : starts) {
        uint32_t start = 0;
        ASSERT_EQ(kQelOk, notes.GetParagraphStart(c.position, &start)) << c.position;
        EXPECT_EQ(c.start, start) << c.position;
    }
    uint32_t start = 0, total = 0;
    ASSERT_EQ(kQelOk, notes.GetTotalLength(&total));
    EXPECT_EQ(38u, total);
    EXPECT_EQ(ssViewErrInvalidParam, notes.GetParagraphStart(total, &start));
}

TEST(Flatteners, RangesAndLookupsAtTheEnds) {
    FlatModel m;
    DOutlineViewFlattener outline;
    ASSERT_EQ(kQelOk, outline.Build(m.model));
    uint32_t total = 0;
    ASSERT_EQ(kQelOk, outline.GetTotalLength(&total));
    EXPECT_EQ(10u + 22 + 1 + 1 + 7 + 5 + 6 + 1 + 3 * 4 + 5, total);

    struct RangeCase {
        uint16_t slide;
        QelError error;
        uint32_t start, end;
    } slides[] = {{0, kQelOk, 0, 32}, {1, kQelOk, 32, 33}, {3, kQelOk, 34, 52}, {4, kQelOk, 52, total},
                  {5, ssViewErrInvalidParam, 0, 0}};
    for (const RangeCase& c : slides) {
        uint32_t start = 0, end = 0;
        ASSERT_EQ(c.error, outline.GetSlideRange(c.slide, &start, &end)) << c.slide;
        if (c.error) continue;
        EXPECT_EQ(c.start, start) << c.slide;
        EXPECT_EQ(c.end, end) << c.slide;
    }
    uint32_t start = 0, end = 0;
    ASSERT_EQ(kQelOk, outline.GetObjectRange(4, 5, &start, &end));
    EXPECT_EQ(total, end);
    EXPECT_EQ(ssViewErrInvalidParam, outline.GetObjectRange(0, 7, &start, &end));
    EXPECT_EQ(ssViewErrInvalidParam, outline.GetObjectRange(9, 0, &start, &end));

    struct AtCase {
        uint32_t position;
        QelError error;
        uint16_t slide, object;
        uint32_t column;
    } at[] = {{0, kQelOk, 0, 0, kNone},         {9, kQelOk, 0, 0, kNone}, {10, kQelOk, 0, 1, kNone},
              {32, kQelOk, 1, 0x4000, kNone},   {46, kQelOk, 3, 2, 2},    {total - 1, kQelOk, 4, 5, 4},
              {total, ssViewErrInvalidParam, 0x7fff, 0x7fff, kNone}};
    for (const AtCase& c : at) {
        uint16_t slide = 1, object = 1;
        uint32_t column = 1;
        ASSERT_EQ(c.error, outline.GetItemAt(c.position, &slide, &object, &column)) << c.position;
        EXPECT_EQ(c.slide, slide) << c.position;
        EXPECT_EQ(c.object, object) << c.position;
        EXPECT_EQ(c.column, column) << c.position;
    }

    DNotesViewFlattener empty;
    EXPECT_EQ(ssViewErrInvalidParam, empty.GetSlideRange(0, &start, &end));
    ASSERT_EQ(kQelOk, empty.GetTotalLength(&total));
    EXPECT_EQ(0u, total);
}

TEST(Flatteners, LengthsAreReadAgainAfterAnEdit) {
    FlatModel m;
    DOutlineViewFlattener outline;
    ASSERT_EQ(kQelOk, outline.Build(m.model));
    DNotesViewFlattener notes;
    ASSERT_EQ(kQelOk, notes.Build(m.model));

    m.model->slides[0]->texts[1].paragraphs[0].second = u"First";
    int32_t delta = 0;
    ASSERT_EQ(kQelOk, outline.UpdateItemLength(m.model, 0, 1, &delta));
    EXPECT_EQ(-6, delta);
    EXPECT_EQ(16u, outline.ItemAt(1)->length);

    m.model->slides[1]->hasNotes = true;
    m.model->slides[1]->notes = u"new";
    ASSERT_EQ(kQelOk, notes.UpdateItemLength(m.model, 1, 0x8000, &delta));
    EXPECT_EQ(3, delta);
    EXPECT_EQ(ssViewErrInvalidParam, notes.UpdateItemLength(nullptr, 1, 0x8000, &delta));
    EXPECT_EQ(ssViewErrInvalidParam, notes.UpdateItemLength(m.model, 9, 0x8000, &delta));
}

TEST(Flatteners, FailuresStopTheWalkAndKeepWhatWasAdded) {
    // Every counted model call of the outline's walk failing in turn: the error comes back, the items
    // added before stay, every slide is released.
    for (int failAt = 1;; ++failAt) {
        FlatModel m;
        m.model->failAt = failAt + 1; // the refused CollectOutlineText is call 1
        DOutlineViewFlattener outline;
        const QelError e = outline.Attach(m.model);
        for (const auto& slide : m.model->slides) EXPECT_EQ(0u, slide->references) << failAt;
        if (e == kQelOk) {
            EXPECT_EQ(13u, outline.ItemCount());
            EXPECT_GT(failAt, 20);
            break;
        }
        EXPECT_EQ(ssdmErrUnknownError, e) << failAt;
        EXPECT_LT(outline.ItemCount(), 13u) << failAt;
    }
    // An item that cannot be allocated.
    FlatModel m;
    DNotesViewFlattener notes;
    notes.failItemAllocationAt = 3;
    EXPECT_EQ(ssViewErrMemoryError, notes.Build(m.model));
    EXPECT_EQ(2u, notes.ItemCount());
    EXPECT_EQ(ssViewErrInvalidParam, notes.AddItem(1, 0, 0x8000, kNone, 0xFFFFFFFFu)) << "a length that wraps";

    // Reference counting: the last Release deletes.
    DOutlineViewFlattener* counted = new DOutlineViewFlattener;
    EXPECT_EQ(2u, counted->AddRef());
    EXPECT_EQ(1u, counted->Release());
    EXPECT_EQ(0u, counted->Release());
}

}  // namespace vistrel
