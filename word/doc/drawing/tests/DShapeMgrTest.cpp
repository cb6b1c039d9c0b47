// The shape manager over a small document: anchor kinds, sizes and picture offsets, text-box stories,
// the messages of deleted text-box anchors, released text boxes and the marks of a save.
#include "foundation/messaging/ListenerMap.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/doc/drawing/tests/DrawingTestRecords.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/plex/DRangePlex.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

std::string ShapeMgrFspa(uint32_t spid, int32_t l, int32_t t, int32_t r, int32_t b) {
    return DrawingU32(spid) + DrawingU32(uint32_t(l)) + DrawingU32(uint32_t(t)) + DrawingU32(uint32_t(r)) +
           DrawingU32(uint32_t(b)) + DrawingU16(0) + DrawingU32(0);
}

std::string ShapeMgrFtxbxs(int32_t count, int16_t reusable, int32_t lid) {
    return DrawingU32(uint32_t(count)) + DrawingU32(0) + DrawingU16(uint16_t(reusable)) + DrawingU32(0) +
           DrawingU32(uint32_t(lid)) + DrawingU32(0);
}

// Group 2000 with picture 2001 (child anchor 300 x 200); text box 2002; picture 2003; plain shape 2004;
// group 2005 with text box 2006. Main anchors at 5, 10, 15, 20, 25; one header anchor at 3 (2003).
std::string ShapeMgrDrawing() {
    const std::string groupA = DrawingContainer(
        0xF003, {DrawingContainer(0xF004, {DrawingSp(2000)}),
                 DrawingContainer(0xF004, {DrawingSp(2001), DrawingOpt({{260, 1}}), DrawingChildAnchor(0, 0, 300, 200)})});
    const std::string groupB = DrawingContainer(
        0xF003, {DrawingContainer(0xF004, {DrawingSp(2005)}), DrawingContainer(0xF004, {DrawingSp(2006), DrawingTextBox()})});
    const std::string drawing = DrawingContainer(
        0xF002, {DrawingContainer(0xF003, {DrawingContainer(0xF004, {DrawingSp(1024)}), groupA,
                                           DrawingContainer(0xF004, {DrawingSp(2002), DrawingTextBox()}),
                                           DrawingContainer(0xF004, {DrawingSp(2003), DrawingOpt({{0x4104, 1}})}),
                                           DrawingContainer(0xF004, {DrawingSp(2004)}), groupB})});
    return DrawingContainer(0xF000, {DrawingContainer(0xF001, {DrawingBse(0x7700, false)})}) + drawing;
}

class ShapeMgrWorld {
public:
    ShapeMgrWorld() : world(device.Root()) {}
    // drawing: the drawing data (none when empty).
    bool Open(const std::string& drawing, int32_t linkedCount = 1) {
        const uint32_t stories[7] = {100, 0, 30, 0, 0, 27, 20};
        std::string t(40, 'x');
        std::vector<PlexLocation> where;
        auto plex = [&](uint32_t kind, std::initializer_list<uint32_t> cps, const std::string& elements) {
            const uint32_t at = uint32_t(t.size());
            for (uint32_t cp : cps) t += DrawingU32(cp);
            t += elements;
            where.push_back({kind, at, uint32_t(t.size()) - at});
        };
        plex(40, {5, 10, 15, 20, 25, 101},
             ShapeMgrFspa(2000, 0, 0, 1000, 900) + ShapeMgrFspa(2002, 0, 0, 50, 40) + ShapeMgrFspa(2003, 10, 10, 70, 30) +
                 ShapeMgrFspa(2004, 500, 400, 100, 100) + ShapeMgrFspa(2005, 0, 0, 10, 10));
        plex(41, {3, 32}, ShapeMgrFspa(2003, 0, 0, 5, 5));
        plex(56, {0, 10, 25, 27},
             ShapeMgrFtxbxs(1, 0, 2002) + ShapeMgrFtxbxs(linkedCount, 0, 2006) + ShapeMgrFtxbxs(0, 0, 0));
        plex(58, {0, 8, 20}, ShapeMgrFtxbxs(1, 0, 0) + ShapeMgrFtxbxs(0, 0, 0));
        plex(75, {0, 10, 25, 27}, std::string(18, '\0'));
        plex(76, {0, 8, 20}, std::string(12, '\0'));
        if (!drawing.empty()) {
            where.push_back({50, uint32_t(t.size()), uint32_t(drawing.size())});
            t += drawing;
        }
        if (!world.Open(MakeTestFib(stories, where), t, true, 0)) return false;
        if (ListenerMapAdd(&world.map, kDeleteChannel, &queue)) return false;
        mgr = new DShapeMgr();
        world.SetObjects({mgr});
        return mgr->Init(&world.context) == kQelOk;
    }
    QelError Edit(uint32_t story, bool insert, uint32_t a, uint32_t b) {
        world.mapper.SetStory(story, nullptr);
        return world.Step(2, [&] {
            uint32_t ga = 0, gb = 0;
            world.mapper.ToGlobalCp(a, &ga);
            world.mapper.ToGlobalCp(b, &gb);
            if (insert) world.journal.NoteInsertion(ga, b);
            else world.journal.NoteDeletion(ga, gb);
            QelError e = insert ? mgr->OnTextInserted(a, b) : mgr->OnTextDeleted(a, b);
            world.lengths.AddToStoryLength(insert ? int32_t(b) : -int32_t(b - a), story);
            return e;
        });
    }

    DDeleteQueue queue;
    TestDevice device;
    DocTestWorld world;
    DShapeMgr* mgr = nullptr;
};

TEST(DShapeMgrTest, AnchorKindsSizesAndPictures) {
    ShapeMgrWorld w;
    ASSERT_TRUE(w.Open(ShapeMgrDrawing()));
    ASSERT_NE(w.mgr->layer, nullptr);
    struct Case {
        uint32_t cp, kind, spid, width, height;
    } cases[] = {{5, 2, 2000, 300, 200}, {10, 1, 2002, 50, 40}, {15, 2, 2003, 60, 20}, {20, 3, 2004, 400, 300},
                 {25, 0, 2005, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        uint32_t kind = 9, spid = 0, width = 0, height = 0;
        ASSERT_EQ(w.mgr->GetAnchorKind(kStoryMain, c.cp, &kind, &spid), 0u);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(spid, c.spid);
        ASSERT_EQ(w.mgr->GetAnchorSize(kStoryMain, c.cp, &width, &height), 0u);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    uint32_t offset = 0, start = 0, end = 0;
    ASSERT_EQ(w.mgr->GetAnchorPictureOffset(kStoryMain, 15, &offset), 0u);
    EXPECT_EQ(offset, 0x7700u);
    ASSERT_EQ(w.mgr->GetTextBoxRange(kStoryTextBoxes, 12, &start, &end), 0u);
    EXPECT_EQ(start, 10u);
    EXPECT_EQ(end, 24u);
    int32_t lid = 0;
    ASSERT_EQ(w.mgr->GetTextBoxId(kStoryTextBoxes, 12, &lid), 0u);
    EXPECT_EQ(lid, 2006);
    bool found = false;
    uint32_t index = 9;
    ASSERT_EQ(w.mgr->FindTextBoxOfShape(kStoryMain, 2005, &found, &index), 0u);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 1u) << "a group's text box is its shape with the marker";
    ASSERT_EQ(w.mgr->FindTextBoxOfShape(kStoryMain, 4242, &found, &index), 0u);
    EXPECT_FALSE(found);
    ASSERT_EQ(w.mgr->GetShapeTextRange(kStoryMain, 2002, &start, &end), 0u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 9u);
    ASSERT_EQ(w.mgr->GetAnchorTextRange(kStoryMain, 15, &start, &end), 0u);
    EXPECT_EQ(end, 0u) << "a picture has no text";
    uint32_t kind = 0, spid = 0;
    ASSERT_EQ(w.mgr->GetAnchorKind(kStoryHeaders, 3, &kind, &spid), 0u);
    EXPECT_EQ(kind, 2u);
    for (uint32_t story : {kStoryFootnotes, kStoryComments, kStoryEndnotes, kStoryNone}) {
        EXPECT_EQ(w.mgr->FindAnchor(story, 5, &found, &index), generalErrInvalidParameter) << story;
        EXPECT_EQ(w.mgr->GetAnchorKind(story, 5, &kind, &spid), generalErrInvalidParameter) << story;
        EXPECT_EQ(w.mgr->GetTextBoxRange(story, 5, &start, &end), generalErrInvalidParameter) << story;
    }
    bool linked = true;
    ASSERT_EQ(w.mgr->HasLinkedTextBoxes(&linked), 0u);
    EXPECT_FALSE(linked);
    ShapeMgrWorld v;
    ASSERT_TRUE(v.Open(ShapeMgrDrawing(), 2));
    ASSERT_EQ(v.mgr->HasLinkedTextBoxes(&linked), 0u);
    EXPECT_TRUE(linked);
}

TEST(DShapeMgrTest, WithoutDrawingDataEveryAnchorIsOther) {
    std::string damaged = ShapeMgrDrawing();
    damaged[7] = char(0x7F); // the drawing group's length runs past the data
    for (const std::string& drawing : {std::string(), damaged}) {
        ShapeMgrWorld w;
        ASSERT_TRUE(w.Open(drawing));
        EXPECT_EQ(w.mgr->layer, nullptr);
        for (uint32_t cp : {5u, 10u, 15u, 20u, 25u}) {
            uint32_t kind = 9, spid = 0;
            ASSERT_EQ(w.mgr->GetAnchorKind(kStoryMain, cp, &kind, &spid), 0u);
            EXPECT_EQ(kind, 3u) << cp;
        }
    }
}

TEST(DShapeMgrTest, DeletedTextBoxAnchorsPostTheirShapes) {
    ShapeMgrWorld w;
    ASSERT_TRUE(w.Open(ShapeMgrDrawing()));
    ASSERT_EQ(w.Edit(kStoryMain, false, 14, 16), 0u); // the picture's anchor
    EXPECT_EQ(w.queue.GetCount(), 0u);
    ASSERT_EQ(w.Edit(kStoryMain, false, 8, 26), 0u); // the text box, the plain shape, the group with a text box
    ASSERT_EQ(w.queue.GetCount(), 1u);
    DDeleteMessageBase* m = nullptr;
    ASSERT_EQ(w.queue.GetMessage(0, &m), 0u);
    ASSERT_EQ(m->GetType(), 5u);
    auto* boxes = static_cast<DDeleteTxbxMessage*>(m);
    EXPECT_EQ(boxes->story, uint32_t(kStoryTextBoxes));
    ASSERT_EQ(boxes->values.count, 2u);
    uintptr_t first = 0, second = 0;
    ASSERT_EQ(boxes->values.GetAt(0, &first), 0u);
    ASSERT_EQ(boxes->values.GetAt(1, &second), 0u);
    EXPECT_EQ(first, 2005u) << "the plex removes from the last anchor back";
    EXPECT_EQ(second, 2002u);
    EXPECT_EQ(w.mgr->mainAnchors->count, 1u);
    w.queue.ReleaseAll();
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.mgr->mainAnchors->count, 4u);
}

TEST(DShapeMgrTest, TextBoxesReleasedAndMarkedForTheSave) {
    ShapeMgrWorld w;
    ASSERT_TRUE(w.Open(ShapeMgrDrawing()));
    // Everything of the second text box but its closing mark.
    ASSERT_EQ(w.Edit(kStoryTextBoxes, false, 10, 24), 0u);
    EXPECT_TRUE(w.mgr->textBoxChanged);
    Ftxbxs box{};
    uint32_t s = 0, e = 0;
    ASSERT_EQ(w.mgr->textBoxes->GetRange(1, &s, &e, &box), 0u);
    EXPECT_EQ(e - s, 1u);
    EXPECT_EQ(box.cTxbxOrNextReuse, -1);
    EXPECT_EQ(box.fReusable, 1);
    EXPECT_EQ(box.lid, 0);
    EXPECT_EQ(box.reserved, -1);
    ASSERT_EQ(w.mgr->textBoxes->GetRange(0, nullptr, nullptr, &box), 0u);
    EXPECT_EQ(box.lid, 2002) << "the other box keeps its story";

    ASSERT_EQ(w.Edit(kStoryHeaderTextBoxes, true, 2, 3), 0u);
    EXPECT_TRUE(w.mgr->headerTextBoxChanged);
    ASSERT_EQ(w.mgr->FinishTextBoxes(150), 0u);
    for (uint32_t i = 0; i < w.mgr->headerTextBoxBreaks->count; ++i) {
        uint16_t bkd[3] = {};
        ASSERT_EQ(w.mgr->headerTextBoxBreaks->GetRange(i, nullptr, nullptr, bkd), 0u);
        EXPECT_EQ(bkd[2], kBkdTextBoxChanged) << i;
    }
    ASSERT_EQ(w.mgr->headerTextBoxes->GetRange(w.mgr->headerTextBoxes->count - 1, &s, &e, nullptr), 0u);
    EXPECT_EQ(e, 151u);
    ASSERT_EQ(w.mgr->textBoxes->GetRange(w.mgr->textBoxes->count - 1, &s, &e, nullptr), 0u);
    EXPECT_EQ(e, 151u);
}

} // namespace

}  // namespace scribon
