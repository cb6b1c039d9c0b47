// The find engine over the model double and recording views: the order of slides and views a run visits,
// where it starts (a caret inside a word), going on after a hit (also in another case), the slide view's
// one hit per slide, replace all asking nothing, the closing messages, long notes, edits that keep the
// find state, and what a failure leaves behind.
#include "slides/views/manager/tests/ManagerTestWorld.h"

#include "foundation/text/VString.h"

#include <string>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace find_engine_test {

namespace {

constexpr uint32_t kSlid = kViewCodeSlide, kOutl = kViewCodeOutline, kNote = kViewCodeNotes;
constexpr uint32_t kOk = 1, kCancel = 2;

struct Text {
    explicit Text(const std::u16string& s) {
        EXPECT_EQ(value.SetWide(reinterpret_cast<const WCHAR*>(s.c_str()), uint32_t(s.size()), kVStringUtf16LE),
                  kQelOk);
    }
    VString value;
};

// Where a hit was shown: the view and the model's selection (slide, text, start, end).
struct Hit {
    uint32_t view;
    uint16_t slide, text;
    uint32_t start, end;
    bool operator==(const Hit&) const = default;
};

Hit Shown(ManagerWorld& world) {
    const PresSelection& s = world.model->selection;
    return Hit{world.manager->GetCurrentViewCode(), s.anchorSlide, s.anchorText, s.anchorPosition, s.activePosition};
}

std::ostream& operator<<(std::ostream& out, const Hit& h) {
    return out << h.view << " slide " << h.slide << " text " << h.text << " [" << h.start << "," << h.end << ")";
}

// Five slides whose bodies hold "key" where a run from slide 3's body at offset 6 must meet them in order.
const char* kKeyDeck =
    "slide 256\ntext 0\npara 0 Zero\ntext 1\npara 0 a key here\nnotes nothing\n"
    "slide 257\ntext 0\npara 0 One\ntext 1\npara 0 none\nnotes nothing\n"
    "slide 258\ntext 0\npara 0 Two\ntext 1\npara 0 key\nnotes nothing\n"
    "slide 259\ntext 0\npara 0 Three\ntext 1\npara 0 key 12 key\nnotes nothing\n"
    "slide 260\ntext 0\npara 0 Four key\ntext 1\npara 0 none\nnotes nothing\n";

TEST(FindEngine, ARunFromSlideThreeOfFiveWrapsAndEndsBeforeTheStart) {
    ManagerWorld world(kKeyDeck);
    world.Select(3, 1, 6, 6); // between the two keys of slide 3
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 3), kQelOk);
    world.resources.answers = {kCancel};
    Text key(u"key");
    const std::vector<Hit> expected = {
        {kOutl, 3, 1, 7, 10}, // after the start on slide 3
        {kOutl, 4, 0, 5, 8},  // slide 4's title
        {kOutl, 0, 1, 2, 5},  // round to slide 0
        {kOutl, 2, 1, 0, 3},  // slide 1 holds none
        {kOutl, 3, 1, 0, 3},  // slide 3 again, before the start
    };
    for (const Hit& want : expected) {
        bool done = true;
        ASSERT_EQ(world.manager->Find(&key.value, &done, kFindInteractive), kQelOk);
        EXPECT_FALSE(done);
        EXPECT_EQ(Shown(world), want);
        EXPECT_EQ(world.manager->NestingCount(), 0);
    }
    EXPECT_TRUE(world.resources.shown.empty());
    bool done = false;
    ASSERT_EQ(world.manager->Find(&key.value, &done, kFindInteractive), kQelOk);
    // Through the outline: asked whether to go on in the slide view; Cancel ends the run.
    EXPECT_TRUE(done);
    EXPECT_EQ(world.resources.shown, (std::vector<uint32_t>{kFindMessageGoOnAfterOutline}));
    EXPECT_EQ(world.manager->CurrentFindResult(), nullptr);
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

TEST(FindEngine, ACaretInsideAWordStartsAfterThatWord) {
    ManagerWorld world("slide 256\ntext 1\npara 0 alpha beta alphabet\n");
    world.Select(0, 0, 2, 2); // inside "alpha"
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    Text alpha(u"alpha");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&alpha.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world), (Hit{kOutl, 0, 0, 11, 16}));
    // The word the caret was in is met last, on the way round.
    ASSERT_EQ(world.manager->Find(&alpha.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world), (Hit{kOutl, 0, 0, 0, 5}));
}

TEST(FindEngine, TheSameTextInAnotherCaseGoesOnAfterTheHit) {
    ManagerWorld world("slide 256\ntext 1\npara 0 Beta beta BETA\n");
    world.Select(0, 0, 0, 0);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    Text lower(u"beta"), upper(u"BETA"), other(u"eta");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&lower.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world).start, 0u);
    ASSERT_EQ(world.manager->Find(&upper.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world).start, 5u);
    // Another text starts afresh from the selection (the last hit, "beta" at 5) instead.
    ASSERT_EQ(world.manager->Find(&other.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world).start, 6u);
}

TEST(FindEngine, TheSlideViewShowsEachSlideOnceAndSelectsNothing) {
    ManagerWorld world("slide 256\ntext 1\npara 0 none\n"
                       "slide 257\ntext 1\npara 0 two hits\ntext 4\npara 0 hits in a box\n"
                       "slide 258\ntext 1\npara 0 none\n"
                       "slide 259\ntext 4\npara 0 hits\n"
                       "selection 0 16384 0 0 16384 0\n");
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 0), kQelOk);
    world.resources.answers = {kCancel};
    Text hits(u"hits");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&hits.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(world.manager->GetCurrentViewCode(), kSlid);
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 1u);
    // A second find passes the slide's other hits and goes on to the next slide holding the text.
    ASSERT_EQ(world.manager->Find(&hits.value, &done, kFindInteractive), kQelOk);
    EXPECT_FALSE(done);
    EXPECT_EQ(world.manager->GetCurrentSlideIndex(), 3u);
    EXPECT_EQ(world.model->selection.anchorText, kPresWholeSlide);
    ASSERT_EQ(world.manager->Find(&hits.value, &done, kFindInteractive), kQelOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(world.resources.shown, (std::vector<uint32_t>{kFindMessageGoOnAfterSlides}));
}

TEST(FindEngine, ReplaceAllFromTheSlideViewSearchesNotesAndOutlineAndAsksNothing) {
    ManagerWorld world("slide 256\ntext 0\npara 0 cat\ntext 4\npara 0 cat in a box\nnotes a cat\n"
                       "slide 257\ntext 1\npara 0 no\nnotes cat cat\n"
                       "selection 0 16384 0 0 16384 0\n");
    ASSERT_EQ(world.manager->SwitchView(kSlid, true, 0), kQelOk);
    Text cat(u"cat");
    std::vector<Hit> seen;
    bool done = false;
    ASSERT_EQ(world.manager->Find(&cat.value, &done, kFindSilent), kQelOk);
    while (!done) {
        seen.push_back(Shown(world));
        ASSERT_LT(seen.size(), 10u);
        ASSERT_EQ(world.manager->Find(nullptr, &done, kFindSilent), kQelOk);
    }
    // Notes first, then the outline, never the box only the slide view searches.
    const std::vector<Hit> expected = {{kNote, 0, kPresNotesText, 2, 5},
                                       {kNote, 1, kPresNotesText, 0, 3},
                                       {kNote, 1, kPresNotesText, 4, 7},
                                       {kOutl, 0, 0, 0, 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(world.resources.shown.empty());
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

TEST(FindEngine, ARunEndsWithMessageTwelveOrTwoBackWhereItBegan) {
    struct Case {
        const char* name;
        const char16_t* text;
        std::vector<uint32_t> messages;
    };
    const Case cases[] = {
        // From the outline: then the slides, then the notes, then back in the outline.
        {"nothing anywhere", u"absent",
         {kFindMessageGoOnAfterOutline, kFindMessageGoOnAfterSlides, kFindMessageNothingFound}},
        {"hits found", u"Title four",
         {kFindMessageGoOnAfterOutline, kFindMessageGoOnAfterSlides, kFindMessageEndAfterHits}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerWorld world;
        world.Select(0, 1, 0, 0);
        ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
        Text text(c.text);
        bool done = false;
        int finds = 0;
        while (!done && finds++ < 10) ASSERT_EQ(world.manager->Find(&text.value, &done, kFindInteractive), kQelOk);
        EXPECT_TRUE(done);
        EXPECT_EQ(world.resources.shown, c.messages);
        // Notices: each pause (14) is followed by the go-on (15) but the last.
        const auto& k = world.notices.kinds;
        EXPECT_EQ(std::count(k.begin(), k.end(), 14u), 3);
        EXPECT_EQ(std::count(k.begin(), k.end(), 15u), 2);
        EXPECT_EQ(std::count(k.begin(), k.end(), 12u), std::count(k.begin(), k.end(), 13u));
        EXPECT_EQ(world.manager->NestingCount(), 0);
        EXPECT_EQ(world.manager->CurrentFindResult(), nullptr);
    }
}

TEST(FindEngine, AStartPastTheLastSlideStillEnds) {
    ManagerWorld world("slide 256\ntext 1\npara 0 an apple\nslide 257\ntext 1\npara 0 a pear\n");
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.Select(7, 0, 3, 3); // a slide the deck no longer has
    Text a(u"a");
    bool done = false;
    int hits = 0;
    ASSERT_EQ(world.manager->Find(&a.value, &done, kFindSilent), kQelOk);
    while (!done && hits < 20) {
        ++hits;
        ASSERT_EQ(world.manager->Find(nullptr, &done, kFindSilent), kQelOk);
    }
    EXPECT_EQ(hits, 4); // two in "an apple", two in "a pear", each once
}

TEST(FindEngine, AnEmptyTextIsDoneAtOnce) {
    ManagerWorld world;
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.notices.kinds.clear();
    Text empty(u"");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&empty.value, &done, kFindSilent), kQelOk);
    EXPECT_TRUE(done);
    done = false;
    // No text and none remembered: the replace-all loop's first question ends it too.
    ASSERT_EQ(world.manager->Find(nullptr, &done, kFindSilent), kQelOk);
    EXPECT_TRUE(done);
    EXPECT_TRUE(world.notices.kinds.empty());
    EXPECT_EQ(world.manager->NestingCount(), 0);
}

TEST(FindEngine, AHitPastSixtyFiveThousandCharactersOfNotesIsSelectedWhereItIs) {
    std::string deck = "slide 256\ntext 1\npara 0 body\nnotes " + std::string(70000, 'x') + " needle\n";
    ManagerWorld world(deck);
    world.Select(0, kPresNotesText, 0, 0);
    ASSERT_EQ(world.manager->SwitchView(kNote, true, 0), kQelOk);
    Text needle(u"needle");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&needle.value, &done, kFindInteractive), kQelOk);
    EXPECT_EQ(Shown(world), (Hit{kNote, 0, kPresNotesText, 70001, 70007}));
    ASSERT_NE(world.manager->CurrentFindResult(), nullptr);
    EXPECT_EQ(world.manager->CurrentFindResult()->start, 70001u);
}

// The models' replace-all loop: replace the selected hit, post the change with the keep-find flag, ask again.
TEST(FindEngine, ReplacingAByAaEndsAndCountsTheOccurrencesThereWere) {
    ManagerWorld world("slide 256\ntext 1\npara 0 a banana\nnotes aha\nslide 257\ntext 0\npara 0 Aa\n"
                       "selection 0 0 0 0 0 0\n");
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    Text a(u"a");
    int replaced = 0;
    bool done = false;
    ASSERT_EQ(world.manager->Find(&a.value, &done, kFindSilent), kQelOk);
    while (!done && replaced < 50) {
        const PresSelection s = world.model->selection;
        TestSlide& slide = world.Slide(s.anchorSlide);
        std::u16string* text = s.anchorText == kPresNotesText ? &slide.notes
                                                              : &slide.texts[s.anchorText].paragraphs[0].second;
        text->replace(s.anchorPosition, s.activePosition - s.anchorPosition, u"aa");
        auto* change = new DPowerPointDataChangeMessage();
        change->slideIndex = s.anchorSlide;
        change->textObject = s.anchorText;
        change->oldStart = s.anchorPosition;
        change->oldEnd = s.activePosition;
        change->newStart = s.anchorPosition;
        change->newEnd = s.anchorPosition + 2;
        change->lengthDifference = 1;
        change->flag = 1; // a replacement: the find state stays
        ASSERT_EQ(world.Post(kPresKeyDataChange, change), kQelOk);
        ++replaced;
        ASSERT_EQ(world.manager->Find(nullptr, &done, kFindSilent), kQelOk);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(replaced, 8); // 4 in "a banana", 2 in "aha", 2 in "Aa", and none twice
    EXPECT_EQ(world.Slide(0).texts[0].paragraphs[0].second, u"aa baanaanaa");
    EXPECT_EQ(world.Slide(0).notes, u"aahaa");
}

TEST(FindEngine, EditsMoveTheHitAndTheFindStart) {
    ManagerWorld world("slide 256\ntext 1\npara 0 one two one two\ntext 1\npara 0 other\n");
    world.Select(0, 0, 4, 4);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    Text two(u"two");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&two.value, &done, kFindInteractive), kQelOk);
    DPresFindResult* r = world.manager->CurrentFindResult();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->start, 4u);
    struct Case {
        uint32_t slide, text, at;
        int32_t delta;
        uint32_t length, findStart;
    };
    const Case cases[] = {
        {0, 0, 4, 2, 5, 4},  // at the hit: it grows
        {0, 0, 1, -1, 5, 3}, // before the start: the start moves
        {0, 0, 9, 3, 5, 3},  // after both: nothing
        {1, 0, 0, 3, 5, 3},  // another slide: nothing
        {0, 1, 0, 3, 5, 3},  // another text object: nothing
    };
    for (const Case& c : cases) {
        DPowerPointDataChangeMessage change;
        change.slideIndex = c.slide;
        change.textObject = c.text;
        change.oldStart = c.at;
        change.lengthDifference = c.delta;
        world.manager->ShiftFindPositions(&change);
        EXPECT_EQ(r->length, c.length) << c.at;
        EXPECT_EQ(world.manager->findStartOffset, c.findStart) << c.at;
    }
}

TEST(FindEngine, UserActionsForgetTheFindStateButItsOwnSelectionDoesNot) {
    ManagerWorld world;
    world.Select(0, 1, 0, 0);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    Text body(u"Body");
    bool done = false;
    ASSERT_EQ(world.manager->Find(&body.value, &done, kFindInteractive), kQelOk);
    ASSERT_NE(world.manager->CurrentFindResult(), nullptr);
    // The hit's own selection notices came in during the find and were handled there.
    world.model->listeners = &world.listeners;
    EXPECT_EQ(world.Post(kPresKeySelection, new DCursorChangeMessage(1, 0, 1, 3)), kQelOk);
    EXPECT_EQ(world.manager->CurrentFindResult(), nullptr);
    ASSERT_EQ(world.manager->Find(&body.value, &done, kFindInteractive), kQelOk);
    ASSERT_NE(world.manager->CurrentFindResult(), nullptr);
    ASSERT_EQ(world.manager->ScrollByLine(1, 0x7FFF7FFF), kQelOk);
    EXPECT_NE(world.manager->CurrentFindResult(), nullptr); // scrolling by line keeps it
    ASSERT_EQ(world.manager->GoToSlide(2), kQelOk);
    EXPECT_EQ(world.manager->CurrentFindResult(), nullptr);
}

TEST(FindEngine, AModelErrorEndsTheRunAndIsReturned) {
    ManagerWorld world;
    world.Select(0, 1, 0, 0);
    ASSERT_EQ(world.manager->SwitchView(kOutl, true, 0), kQelOk);
    world.model->failAt = world.model->totalCalls + 3;
    world.model->failCode = ssdmErrUnknownError;
    Text absent(u"absent");
    bool done = false;
    EXPECT_EQ(world.manager->Find(&absent.value, &done, kFindInteractive), ssdmErrUnknownError);
    EXPECT_EQ(world.manager->NestingCount(), 1);
    world.manager->DropQueue();
    EXPECT_EQ(world.manager->NestingCount(), 0);
    // The busy flag is down again: a user action forgets the state.
    world.manager->ForgetFind();
    EXPECT_EQ(world.manager->CurrentFindResult(), nullptr);
}

} // namespace

}  // namespace find_engine_test

}  // namespace vistrel
