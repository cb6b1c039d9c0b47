// Taps on note marks, links, pictures and table-of-contents entries, and what they post.
#include "BlockTestWorld.h"

#include "word/layout/blocks/BlockMessages.h"
#include "word/model/formats/DFieldValue.h"
#include "word/model/messages/SelectionMessages.h"

#include <gtest/gtest.h>

#include <memory>

namespace scribon {

namespace {

// Both placements put the block's corner at x 4, y 7, which is why the tests write their pen
// points as 4 + x, 7 + y. The content starts at its first line, so y 5 lies in line one.
std::unique_ptr<DTextBlock> ObjectsShownBlock(BlockWorld& world, uint32_t story = 0, int32_t width = 240) {
    auto block = std::make_unique<DTextBlock>();
    EXPECT_EQ(kQelOk, world.Make(block.get(), 0, world.StoryEnd(story), width, story));
    const BlockPlacement p{4, 7, width, 100, 0, 0, kQelUnknown, kBlockUnknown};
    EXPECT_EQ(kQelOk, block->SetRects(&p, &p));
    return block;
}

// Pen down and pen up go to the same point, because an object reacts at pen up only if it was
// pressed there too. The helper has to return void, since a failed ASSERT leaves it with a plain
// return; the calling test then carries on.
void ObjectsTap(DTextBlock* block, int32_t x, int32_t y, uint32_t keys = 0) {
    const CanvasPoint point{x, y};
    uint8_t handled = 0;
    ASSERT_EQ(kQelOk, block->OnPenDown(0, 1, keys, &point, &handled));
    ASSERT_EQ(kQelOk, block->OnPenUp(0, 1, keys, &point, &handled));
}

// Copies one unit at a time up to the terminating zero, as WCHAR and char16_t are distinct types.
// A null address gives an empty string.
std::u16string ObjectsAddress(const DHyperlinkMessage* m) {
    std::u16string out;
    for (const WCHAR* p = m->address; p && *p; ++p) out += char16_t(*p);
    return out;
}

// In story 0 the mark is at position 2, behind "ab"; in story 1 it is the first character, at 0.
const char* kNotes = "para\nrun : ab{fn}cd\nstory 1\npara\nrun : {fn} one\n";

} // namespace

// The same kind of mark leads two ways, depending on the story it is tapped in: from the main text
// to the note's story, from the note back to the reference. At 6 pixels a character "ab" ends at
// 12, so x 14 is 2 pixels into the mark.
TEST(TextBlockObjects, FootnoteMarksOpenTheNoteOrGoBackToTheReference) {
    BlockWorld world;
    ASSERT_TRUE(world.Load(kNotes)) << world.model.parseError;
    auto main = ObjectsShownBlock(world);
    ObjectsTap(main.get(), 4 + 14, 7 + 5); // the mark at 2
    ASSERT_EQ((std::vector<uint32_t>{kMessageOpenSubWindow, kMessageShowSelection}), world.listener.Types());
    auto* open = world.listener.At<DOpenSubWindowMessage>(0);
    EXPECT_EQ(1u, open->story);
    EXPECT_EQ(0u, open->storyStart);
    EXPECT_EQ(world.StoryEnd(1), open->storyEnd);
    EXPECT_EQ(0u, open->target);
    EXPECT_EQ(4, open->x);
    EXPECT_EQ(7, open->y);
    EXPECT_EQ(3u, world.listener.At<DShowSelectionMessage>(1)->value);
    // The one reference left is the listener's, so the message stays readable here but would leak
    // if the block kept its own.
    EXPECT_EQ(1, open->refCount); // the block gave its reference up

    // Both records accumulate, so they are emptied before the second tap; otherwise the first
    // tap's messages would fail the exact list below.
    world.listener.Clear();
    world.changer.calls.clear();
    auto note = ObjectsShownBlock(world, 1);
    ObjectsTap(note.get(), 4 + 1, 7 + 5);
    ASSERT_EQ(std::vector<uint32_t>{kMessageShowSelection}, world.listener.Types());
    ASSERT_FALSE(world.changer.calls.empty());
    // Only the last selection change counts, as pen down may make one of its own first. It has to
    // cover the reference mark in the main text, 2 to 3.
    const auto& call = world.changer.calls.back();
    EXPECT_EQ(0u, call.story);
    EXPECT_EQ(0u, call.cause);
    ASSERT_EQ(1u, call.ranges.size());
    EXPECT_EQ(2u, call.ranges[0].start);
    EXPECT_EQ(3u, call.ranges[0].end);

    // A note mark activated in a story that is neither the main text nor the note's own.
    BlockWorld other;
    ASSERT_TRUE(other.Load("story 3\npara\nrun : ab{fn}cd\n")) << other.model.parseError;
    auto comment = ObjectsShownBlock(other, 3);
    EXPECT_EQ(wordViewErrIndexOutOfRange, comment->ActivateObject(kObjectFootnote, 2));
    EXPECT_TRUE(other.listener.messages.empty());
}

TEST(TextBlockObjects, LinkAddressesAreCompletedAndClassified) {
    struct Case {
        const char* address;
        const char16_t* posted;
        uint32_t kind;
    } cases[] = {
        {"me@x.org", u"mailto:me@x.org", kLinkMail},
        {"www.x.org", u"http://www.x.org", kLinkAddress},
        {"mailto:a@b.c", u"mailto:a@b.c", kLinkMail},
        {"ftp://f.org", u"ftp://f.org", kLinkAddress},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the message list at exactly one entry.
        BlockWorld world;
        ASSERT_TRUE(world.Load(std::string("para\nrun : go \nrun hidden tag=2 : LINK\nrun tag=2 : site\nrun : x\n"
                                           "field 0 3 7 11 11 address ") +
                               c.address + "\n"))
            << world.model.parseError;
        auto block = ObjectsShownBlock(world);
        // "go " takes 18 pixels and the hidden "LINK" none, so x 20 is 2 pixels into the "s" at
        // position 7.
        ObjectsTap(block.get(), 4 + 20, 7 + 5); // on "site"
        ASSERT_EQ(std::vector<uint32_t>{kMessageHyperlink}, world.listener.Types()) << c.address;
        auto* link = world.listener.At<DHyperlinkMessage>(0);
        EXPECT_EQ(std::u16string(c.posted), ObjectsAddress(link)) << c.address;
        EXPECT_EQ(c.kind, link->linkKind) << c.address;
        EXPECT_EQ(0u, link->reached); // a single tap: character unit
        EXPECT_EQ(0u, link->number);
        uint32_t result[2] = {9, 9};
        const CanvasPoint on{4 + 20, 7 + 5};
        ASSERT_EQ(kQelOk, block->HitTestObject(&on, result));
        EXPECT_EQ(kObjectClassLink, result[0]);
        // Activated without a pen gesture.
        world.listener.Clear();
        // Without a pen-down point there is no tap to take the unit from, and the message reports
        // 3 instead of 0.
        world.selection.penDownX = kBlockUnknown;
        ASSERT_EQ(kQelOk, block->ActivateObject(kObjectTaggedRun, 8));
        ASSERT_EQ(1u, world.listener.messages.size());
        EXPECT_EQ(3u, world.listener.At<DHyperlinkMessage>(0)->reached);
    }
}

// The field's hidden part covers 3 to 7 and its result "site" 7 to 11. Only the exact result
// counts, in either direction: one character more at the end (7 to 12) or at the front (6 to 11)
// makes it ordinary text, and so does including the hidden part.
TEST(TextBlockObjects, ExactlyALinksResultIsAnObject) {
    BlockWorld world;
    ASSERT_TRUE(world.Load("para\nrun : go \nrun hidden tag=2 : LINK\nrun tag=2 : site\nrun : x\n"
                           "field 0 3 7 11 11 bookmark 4\n"))
        << world.model.parseError;
    auto block = ObjectsShownBlock(world);
    struct Case {
        uint32_t from, to, kind;
    } cases[] = {{7, 11, kObjectTaggedRun}, {11, 7, kObjectTaggedRun}, {7, 12, kObjectNone},
                 {3, 11, kObjectNone}, {6, 11, kObjectNone},         {0, 2, kObjectNone}};
    for (const Case& c : cases) {
        // Kind starts at a value no case expects, so a call that leaves it unwritten fails even
        // where kObjectNone is due.
        uint32_t kind = 9, position = 0;
        ASSERT_EQ(kQelOk, block->IdentifyObject(c.from, c.to, &kind, &position)) << c.from << "-" << c.to;
        EXPECT_EQ(c.kind, kind) << c.from << "-" << c.to;
    }
    // The selection covering the result activates the link: a bookmark link posts its number.
    world.model.SetSelection(0, {{7, 11}});
    uint8_t activated = 0;
    ASSERT_EQ(kQelOk, block->ActivateSelection(&activated));
    EXPECT_EQ(1, activated);
    ASSERT_EQ(std::vector<uint32_t>{kMessageHyperlink}, world.listener.Types());
    EXPECT_EQ(kLinkBookmark, world.listener.At<DHyperlinkMessage>(0)->linkKind);
    EXPECT_EQ(4u, world.listener.At<DHyperlinkMessage>(0)->number);
    // A bookmark link carries its target in the number alone, so readers of the message must be
    // ready for a null address.
    EXPECT_EQ(nullptr, world.listener.At<DHyperlinkMessage>(0)->address);
}

// The contents field covers "Intro 5", 0 to 7, and the nested page field only the "5" at 6. A tap
// on "Intro" is outside the nested field, yet the posted number comes from it.
TEST(TextBlockObjects, ContentsEntriesFollowTheirPageReference) {
    BlockWorld world;
    ASSERT_TRUE(world.Load("para\nrun tag=2 : Intro 5\npara\nrun : after\nfield 0 0 0 7 7 toc\n"
                           "field 0 6 6 7 7 page 5 nested\n"))
        << world.model.parseError;
    auto block = ObjectsShownBlock(world);
    ObjectsTap(block.get(), 4 + 7, 7 + 5); // on "Intro"
    ASSERT_EQ(std::vector<uint32_t>{kMessageHyperlink}, world.listener.Types());
    auto* link = world.listener.At<DHyperlinkMessage>(0);
    EXPECT_EQ(kLinkThroughContents, link->linkKind);
    EXPECT_EQ(5u, link->number);
    // Pen down on an entry selects the entry's paragraph.
    uint32_t count = 0;
    const CpRange* ranges = nullptr;
    ASSERT_EQ(kQelOk, world.model.GetSelection(0, &count, &ranges));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(0u, ranges[0].start);
    // The end is 8 rather than 7 because the paragraph's own mark at 7 is selected too.
    EXPECT_EQ(8u, ranges[0].end);
    EXPECT_EQ(1, world.selection.penOnHyperlink);
    // On the page number itself: the page reference, reached through the contents.
    world.listener.Clear();
    ASSERT_EQ(kQelOk, block->ActivateObject(kObjectTaggedRun, 6));
    ASSERT_EQ(1u, world.listener.messages.size());
    EXPECT_EQ(kLinkThroughContents, world.listener.At<DHyperlinkMessage>(0)->linkKind);
}

// The characters are "a" at 0, the picture at 1, "b" at 2, the note mark at 3 and "c" at 4.
TEST(TextBlockObjects, PicturesMarksAndNotices) {
    BlockWorld world;
    ASSERT_TRUE(world.Load("para\nrun : a{pic:1:1440:1440}b{fn}c\n")) << world.model.parseError;
    auto block = ObjectsShownBlock(world);
    DRenderEngine& engine = world.engine;
    // The mark's x depends on how wide the picture is laid out, so the engine is asked for it
    // instead of counting 6 pixels a character.
    LineRequest request{0, 0, world.StoryEnd(), 240, 0, 0};
    uint32_t at = 3;
    int32_t markX = 0;
    ASSERT_EQ(kQelOk, engine.LocateInLine(&request, &at, &markX, false, nullptr, nullptr, nullptr, nullptr));
    // Selects just the picture, so the second result value can be seen both ways: 1 on the
    // picture, 0 on the mark.
    world.model.SetSelection(0, {{1, 2}});
    uint32_t result[2] = {9, 9};
    // "a" ends at 6, so x 10 is 4 pixels into the picture.
    const CanvasPoint picture{4 + 10, 7 + 5};
    ASSERT_EQ(kQelOk, block->HitTestObject(&picture, result));
    EXPECT_EQ(kObjectClassNotice, result[0]);
    EXPECT_EQ(1u, result[1]); // inside the selection
    const CanvasPoint mark{4 + markX + 1, 7 + 5};
    ASSERT_EQ(kQelOk, block->HitTestObject(&mark, result));
    EXPECT_EQ(kObjectClassNote, result[0]);
    EXPECT_EQ(0u, result[1]);
    const CanvasPoint plain{4 + 1, 7 + 5};
    ASSERT_EQ(kQelOk, block->HitTestObject(&plain, result));
    EXPECT_EQ(kObjectClassNone, result[0]);

    ASSERT_EQ(kQelOk, block->ActivateObject(kObjectUnknown, 0));
    ASSERT_EQ(kQelOk, block->ActivateObject(kObjectMissingPicture, 1));
    // The list of shown notices is never emptied in this test, so each later check includes these
    // two. Notices go to the resources and post no message to the listener.
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), world.canvasWorld.resources.shown);
    EXPECT_TRUE(world.listener.messages.empty());
    EXPECT_EQ(wordViewErrIndexOutOfRange, block->ActivateObject(9, 1));
    // Pen up on the picture (pressed there too) shows notice 2; key flag 4 keeps objects out.
    ObjectsTap(block.get(), 4 + 10, 7 + 5, kKeyNoObjects);
    // The count is still 2: with the key flag the tap reached the picture but showed nothing.
    EXPECT_EQ(2u, world.canvasWorld.resources.shown.size());
    ObjectsTap(block.get(), 4 + 10, 7 + 5);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 2}), world.canvasWorld.resources.shown);
}

}  // namespace scribon
