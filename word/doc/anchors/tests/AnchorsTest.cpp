// Sections and headers, fields, note and comment references and the delete queue over small table
// streams: the rules of each plex, the messages an edit posts and how the queue merges them, each edit
// undone to the original table stream and redone.
#include "foundation/messaging/ListenerMap.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scribon {

namespace {

// A table stream of 40 filler bytes and the structures added after them.
struct AnchorTable {
    // Structures start at offset 40, after the filler, so Open can aim an extra pair at bytes 4 to
    // 7 without touching one of them.
    std::string t = std::string(40, 'x');
    std::vector<PlexLocation> where;

    void U16(uint32_t v) {
        char b[2];
        WriteU16LE(reinterpret_cast<uint8_t*>(b), uint16_t(v));
        t.append(b, 2);
    }
    void U32(uint32_t v) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
        t.append(b, 4);
    }
    // Writes the positions first and the elements straight after them, then records where the
    // block lies. A plex of n elements takes n + 1 positions: {0, 50, 100, 150} with 36 element
    // bytes is 16 + 36 = 52 bytes, or three elements of 12. The offset has to be taken before the
    // first append.
    void Plex(uint32_t kind, const std::vector<uint32_t>& cps, const std::string& elements) {
        const uint32_t at = uint32_t(t.size());
        for (uint32_t cp : cps) U32(cp);
        t += elements;
        where.push_back({kind, at, uint32_t(t.size()) - at});
    }
    // The location is recorded before the bytes are appended, because the stream's size at that
    // moment is their offset.
    void Bytes(uint32_t kind, const std::string& bytes) {
        where.push_back({kind, uint32_t(t.size()), uint32_t(bytes.size())});
        t += bytes;
    }
};

// One field mark is two bytes: the mark (19 begins a field, 20 separates, 21 ends it) and a value,
// which is the field type on a begin mark and flags on an end mark.
std::string AnchorFld(uint8_t mark, uint8_t value) { return std::string{char(mark), char(value)}; }

// Builds a 30-byte comment reference element that is zero except for the tag in its last four
// bytes. The tag is what ties a reference to its bookmark.
std::string AnchorAtrd(int32_t tag) {
    std::string a(26, '\0');
    char b[4];
    WriteU32LE(reinterpret_cast<uint8_t*>(b), uint32_t(tag));
    return a + std::string(b, 4);
}

// Records every delete message posted, besides the queue.
class AnchorPostLog : public IListener {
public:
    // The message is turned into text on receipt, so a later merge in the queue cannot alter what
    // the log shows. Type 5 carries shape ids instead of a range and must not be cast to
    // DDeleteMessage.
    QelError ReceiveMessage(uint32_t, IMessage* m) override {
        auto* d = static_cast<DDeleteMessageBase*>(m);
        std::string line = std::to_string(m->GetType()) + " story " + std::to_string(d->story);
        if (m->GetType() != 5) {
            auto* r = static_cast<DDeleteMessage*>(m);
            line += " " + std::to_string(r->startCp) + "-" + std::to_string(r->endCp);
        }
        lines.push_back(line);
        return kQelOk;
    }
    std::vector<std::string> lines;
};

class AnchorWorld {
public:
    AnchorWorld() : world(device.Root()) {}
    // Opens the world over the given story lengths and table, then puts the queue and the log on
    // the delete channel, so a test sees both the messages as posted and the merged result. An
    // extraPair of 0 adds no pair; another value gets a four-byte location inside the filler.
    bool Open(const uint32_t stories[7], const AnchorTable& table, uint32_t extraPair = 0) {
        std::vector<PlexLocation> where = table.where;
        if (extraPair) where.push_back({extraPair, 4, 4});
        if (!world.Open(MakeTestFib(stories, where), table.t, true, 0)) return false;
        return ListenerMapAdd(&world.map, kDeleteChannel, &queue) == kQelOk &&
               ListenerMapAdd(&world.map, kDeleteChannel, &log) == kQelOk;
    }
    // The flush has to come first, so that edits still held in memory are in the table stream when
    // it is read for a byte comparison.
    std::string TableNow() {
        if (world.messenger.Flush()) return "<flush failed>";
        return ReadWhole(world.table);
    }
    // Describes the queue's content in the log's format, with more detail: type 5 lists its shape
    // ids, and type 6 adds its first section and section count, as in "6 story 2 60-119 sections
    // 1+1".
    std::vector<std::string> Queued() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < queue.GetCount(); ++i) {
            DDeleteMessageBase* m = nullptr;
            if (queue.GetMessage(i, &m)) return {"<error>"};
            std::string line = std::to_string(m->GetType()) + " story " + std::to_string(m->story);
            if (m->GetType() == 5) {
                auto* x = static_cast<DDeleteTxbxMessage*>(m);
                for (LinkedListNode* n = x->values.head; n; n = n->next) line += " " + std::to_string(n->value);
            } else {
                // Type 6 comes through here too: a header message is also a range message, and its
                // section part is appended below.
                auto* r = static_cast<DDeleteMessage*>(m);
                line += " " + std::to_string(r->startCp) + "-" + std::to_string(r->endCp);
            }
            if (m->GetType() == 6) {
                auto* h = static_cast<DDeleteHeaderMessage*>(m);
                line += " sections " + std::to_string(h->sectionIndex) + "+" + std::to_string(h->sectionCount);
            }
            out.push_back(line);
        }
        return out;
    }
    // Deletes main text [a, b) as one undo step, so a single UndoStep takes back the journal note,
    // the plex changes and the new text length together. The length shrinks last, and a plex that
    // fails ends the step before that. DeleteMain(5, 25) on 400 characters leaves 380.
    QelError DeleteMain(uint32_t a, uint32_t b, const std::vector<DPlex*>& plexes) {
        return world.Step(2, [&]() -> QelError {
            world.journal.NoteDeletion(a, b);
            for (DPlex* p : plexes)
                if (QelError e = p->OnTextDeleted(a, b)) return e;
            world.fib.AddCcpText(-int32_t(b - a));
            return kQelOk;
        });
    }

    DDeleteQueue queue; // outlives the world's map
    AnchorPostLog log;
    TestDevice device;
    // Declared last and therefore destroyed first, while the device it was built on and both
    // listeners in its map still exist.
    DocTestWorld world;
};

using Lines = std::vector<std::string>;

TEST(DHddTest, RangesAreReportedWithoutTheirClosingMark) {
    AnchorTable table;
    // Five positions make four ranges: [0, 100), [100, 120), the empty [120, 120) and [120, 130).
    // The last position equals the header story's length of 130.
    table.Plex(11, {0, 100, 120, 120, 130}, "");
    const uint32_t stories[7] = {50, 0, 130, 0, 0, 0, 0};
    AnchorWorld w;
    ASSERT_TRUE(w.Open(stories, table));
    auto* hdd = new DHdd();
    w.world.SetObjects({hdd});
    ASSERT_EQ(hdd->Init(&w.world.context, 11), 0u);
    uint32_t s = 0, e = 0;
    ASSERT_EQ(hdd->GetRange(1, &s, &e, nullptr), 0u);
    EXPECT_EQ(s, 100u);
    EXPECT_EQ(e, 119u);
    ASSERT_EQ(hdd->GetRange(2, &s, &e, nullptr), 0u);
    EXPECT_EQ(s, 120u);
    EXPECT_EQ(e, 120u) << "an empty range stays empty";
    // ReadNextRange continues from the window's position, so the window is put back on the first
    // position before reading in sequence. The two reads then give 0-99 and 100-119, with the
    // closing mark left out just as GetRange does.
    ASSERT_EQ(hdd->window->Seek(0, 0), 0u);
    ASSERT_EQ(hdd->ReadNextRange(&s, &e), 0u);
    EXPECT_EQ(e, 99u);
    ASSERT_EQ(hdd->ReadNextRange(&s, &e), 0u);
    EXPECT_EQ(s, 100u);
    EXPECT_EQ(e, 119u);
    uint32_t index = 0;
    EXPECT_EQ(hdd->FindRange(119, &index), 0u) << "the closing mark still belongs to its range";
    EXPECT_EQ(index, 1u);
}

TEST(DHddTest, SectionStoriesNeedTheirSixRangesAndTheFinalOne) {
    // Sections count from 1 here, and section s owns ranges 6s to 6s + 5, after the six separator
    // ranges. With the final range, that takes at least 6s + 7 ranges: 13 for section 1, 19 for
    // section 2. Twelve ranges fail section 1 because the final one is missing.
    struct Case {
        uint32_t count, section;
        bool has;
    } cases[] = {{0, 1, false}, {1, 1, false}, {1, 0, false}, {2, 5, false}, {13, 1, true},
                 {13, 2, false}, {19, 2, true}, {19, 3, false}, {12, 1, false}};
    for (const Case& c : cases) {
        DHdd hdd;
        // The object is not initialised and has no stream behind it, so the answer has to come
        // from count alone.
        hdd.count = c.count;
        EXPECT_EQ(hdd.HasSectionStories(c.section), c.has) << c.count << " ranges, section " << c.section;
    }
}

// Three sections with header stories: 6 separator ranges, 18 section ranges and the final one, each 10 long.
AnchorTable AnchorSectionTable() {
    AnchorTable table;
    // Four positions and 36 zero bytes: three sections of 50 characters, with 12 bytes of data for
    // each.
    table.Plex(6, {0, 50, 100, 150}, std::string(36, '\0'));
    std::vector<uint32_t> cps;
    // The loop runs to 25 inclusive because 25 ranges need 26 positions. The last one, 250, is the
    // length the tests give the header story.
    for (uint32_t i = 0; i <= 25; ++i) cps.push_back(10 * i);
    table.Plex(11, cps, "");
    return table;
}

TEST(DSedTest, RemovingABoundaryPostsItsHeaders) {
    const uint32_t stories[7] = {150, 0, 250, 0, 0, 0, 0};
    for (bool withHeaders : {true, false}) {
        SCOPED_TRACE(withHeaders ? "header plex" : "no header plex");
        AnchorWorld w;
        ASSERT_TRUE(w.Open(stories, AnchorSectionTable()));
        auto* sed = new DSed();
        auto* hdd = new DHdd();
        w.world.SetObjects({sed, hdd});
        ASSERT_EQ(sed->Init(&w.world.context, 6), 0u);
        ASSERT_EQ(hdd->Init(&w.world.context, 11), 0u);
        // This link alone decides whether headers are posted. In the second pass the header plex
        // is loaded as well, but the section plex does not know it and the queue stays empty.
        if (withHeaders) sed->headers = hdd;
        // Section 1 owns header ranges 6 to 11, which cover [60, 120). The message gives 60-119,
        // without the closing mark, and names one section starting at section 1.
        ASSERT_EQ(sed->RemoveBoundary(1), 0u);
        EXPECT_EQ(sed->count, 2u);
        EXPECT_EQ(w.Queued(), withHeaders ? Lines{"6 story 2 60-119 sections 1+1"} : Lines{});
    }
}

TEST(DHddTest, RemoveSectionStoriesUndoAndRedo) {
    const uint32_t stories[7] = {150, 0, 250, 0, 0, 0, 0};
    AnchorWorld w;
    ASSERT_TRUE(w.Open(stories, AnchorSectionTable()));
    auto* hdd = new DHdd();
    w.world.SetObjects({hdd});
    ASSERT_EQ(hdd->Init(&w.world.context, 11), 0u);
    w.world.mapper.SetStory(kStoryHeaders, nullptr);
    const std::string original = w.TableNow();
    ASSERT_EQ(w.world.Step(2, [&] {
        // The journal takes document positions, while the header plex counts from the start of its
        // own story. The main text is 150 long and there are no footnotes, so header positions 60
        // to 120 are 210 to 270 here.
        w.world.journal.NoteDeletion(150 + 60, 150 + 120);
        // Removes one section, starting with section 1, whose stories hold 60 characters. Its six
        // ranges go, leaving 25 - 6 = 19, and later positions move down by 60.
        return hdd->RemoveSectionStories(1, 1, 60);
    }), 0u);
    EXPECT_EQ(hdd->count, 19u);
    EXPECT_EQ(hdd->sectionCount, 2u);
    uint32_t s = 0, e = 0;
    // The qualified call goes past DHdd's own GetRange, which would leave out the closing mark and
    // report 69. Old range 12, at 120-130, is now range 6 at 60-70; the final range moves from
    // 240-250 to 180-190.
    ASSERT_EQ(hdd->DRangePlex::GetRange(6, &s, &e, nullptr), 0u);
    EXPECT_EQ(s, 60u);
    EXPECT_EQ(e, 70u);
    ASSERT_EQ(hdd->DRangePlex::GetRange(18, &s, &e, nullptr), 0u);
    EXPECT_EQ(e, 190u);
    const std::string removed = w.TableNow();
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(hdd->count, 25u);
    EXPECT_TRUE(w.TableNow() == original);
    ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == removed);
    EXPECT_EQ(hdd->RemoveSectionStories(3, 1, 10), wpdmErrIndexOutOfRange) << "19 ranges hold two sections";
}

TEST(DFldTest, FinalCpAtLoad) {
    // The last position in the file is a deliberate 999, which loading has to replace. Main text
    // gets the length of all stories, plus one if there are others: 100 alone, but 100 + 20 + 1 =
    // 121 with footnotes. The other stories get their own length plus two: 20 gives 22, and 7
    // gives 9.
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t stories[7];
        bool empty;
        uint32_t finalCp;
    } cases[] = {
        {"main text alone", 16, {100, 0, 0, 0, 0, 0, 0}, false, 100},
        {"main text with footnotes", 16, {100, 20, 0, 0, 0, 0, 0}, false, 121},
        {"footnotes", 18, {100, 20, 0, 0, 0, 0, 0}, false, 22},
        {"header text boxes", 59, {100, 0, 30, 0, 0, 0, 7}, false, 9},
        {"an empty plex drops its location", 16, {100, 0, 0, 0, 0, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnchorTable table;
        // A single position with no marks is a plex of zero elements. Loading it sets the pair's
        // length to 0, so there is no final position to check afterwards.
        if (c.empty) table.Plex(c.kind, {5}, "");
        else table.Plex(c.kind, {1, 3, 5, 999}, AnchorFld(19, 88) + AnchorFld(20, 0) + AnchorFld(21, 0x80));
        AnchorWorld w;
        ASSERT_TRUE(w.Open(c.stories, table));
        auto* fld = new DFld();
        w.world.SetObjects({fld});
        ASSERT_EQ(fld->Init(&w.world.context, int32_t(c.kind)), 0u);
        ASSERT_EQ(fld->CompleteLoad(), 0u);
        if (c.empty) {
            EXPECT_EQ(w.world.fib.GetLcb(c.kind), 0u);
            continue;
        }
        uint32_t finalCp = 0;
        // Index count is one past the last mark, which is where a plex keeps its final position.
        ASSERT_EQ(fld->GetCp(fld->count, &finalCp), 0u);
        EXPECT_EQ(finalCp, c.finalCp);
    }
}

TEST(DFldTest, AddedFieldsKnowWhetherTheyAreNested) {
    // End marks expect 0xC0 when the new field is nested and 0x80 when it is not. In the last case
    // the mark before position 40 is an end that is itself nested, so the field around it is still
    // open and the new one is nested too. The count grows by three marks, or by two without a
    // separator.
    struct Case {
        const char* what;
        std::vector<uint32_t> cps;
        std::string marks;
        uint32_t begin, separator, end;
        uint8_t endFlags;
        uint32_t count;
    } cases[] = {
        {"first field of the story", {}, "", 10, 12, 20, 0x80, 3},
        {"inside another field's result", {10, 15, 30}, AnchorFld(19, 37) + AnchorFld(20, 0) + AnchorFld(21, 0x80),
         20, kFldNoSeparator, 25, 0xC0, 5},
        {"after another field", {10, 15, 30}, AnchorFld(19, 37) + AnchorFld(20, 0) + AnchorFld(21, 0x80), 40, 42,
         45, 0x80, 6},
        {"after a nested field's end", {10, 15, 30}, AnchorFld(19, 37) + AnchorFld(20, 0) + AnchorFld(21, 0xC0), 40,
         42, 45, 0xC0, 6},
    };
    const uint32_t stories[7] = {100, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnchorTable table;
        // The first case leaves the plex out of the table altogether, so AddField has to begin one
        // from nothing.
        if (!c.cps.empty()) {
            std::vector<uint32_t> cps = c.cps;
            cps.push_back(100);
            table.Plex(16, cps, c.marks);
        }
        AnchorWorld w;
        // The pair is given a nonzero length beforehand, so that the 0 found after AddField is
        // proof that AddField cleared it.
        ASSERT_TRUE(w.Open(stories, table, kFldOcxPair));
        ASSERT_NE(w.world.fib.GetLcb(kFldOcxPair), 0u);
        auto* fld = new DFld();
        w.world.SetObjects({fld});
        ASSERT_EQ(fld->Init(&w.world.context, 16), 0u);
        const std::string original = w.TableNow();
        ASSERT_EQ(w.world.Step(7, [&] { return fld->AddField(88, c.begin, c.separator, c.end); }), 0u);
        ASSERT_EQ(fld->count, c.count);
        uint32_t index = 0;
        bool found = false;
        // The mark is looked up by position because its index depends on what surrounds it. In the
        // nested case the marks lie at 10, 15, 20, 25 and 30, so the new end is at index 3; in an
        // empty story it is at index 2.
        ASSERT_EQ(fld->FindCp(c.end, &found, &index), 0u);
        ASSERT_TRUE(found);
        Fld mark{};
        ASSERT_EQ(fld->GetEntry(index, nullptr, &mark), 0u);
        EXPECT_EQ(mark.mark, kFldEnd);
        EXPECT_EQ(mark.value, c.endFlags);
        ASSERT_EQ(fld->FindCp(c.begin, &found, &index), 0u);
        ASSERT_EQ(fld->GetEntry(index, nullptr, &mark), 0u);
        EXPECT_EQ(mark.mark, kFldBegin);
        EXPECT_EQ(mark.value, 88);
        EXPECT_EQ(w.world.fib.GetLcb(kFldOcxPair), 0u) << "the control list is stale";
        if (!c.cps.empty()) {
            ASSERT_EQ(w.world.UndoStep(), 0u);
            EXPECT_TRUE(w.TableNow() == original);
        }
    }
}

// Footnotes: references at 10 and 20 of the main text, their texts [0, 40) and [40, 80).
TEST(DFndRefTest, FinalCpAndTheMessagesOfDeletedReferences) {
    const uint32_t stories[7] = {400, 100, 0, 0, 0, 0, 0};
    AnchorTable table;
    // The third reference, at 60, lies outside both deletions below and shows how the remaining
    // positions move. The closing 999 is replaced on load by 400 + 100 + 1 = 501.
    table.Plex(2, {10, 20, 60, 999}, std::string("\1\0\2\0\3\0", 6));
    table.Plex(3, {0, 40, 80, 97, 100}, "");
    AnchorWorld w;
    ASSERT_TRUE(w.Open(stories, table));
    auto* refs = new DFndRef();
    auto* texts = new DRangePlex();
    w.world.SetObjects({refs, texts});
    ASSERT_EQ(refs->Init(&w.world.context, 2), 0u);
    ASSERT_EQ(texts->Init(&w.world.context, 3), 0u);
    // Through this link a deleted reference finds the range of its note's text: reference i goes
    // with range i. The text plex itself is not passed to DeleteMain, as the text's removal is
    // only asked for by message.
    refs->textPlex = texts;
    ASSERT_EQ(refs->CompleteLoad(), 0u);
    uint32_t finalCp = 0;
    ASSERT_EQ(refs->GetCp(refs->count, &finalCp), 0u);
    EXPECT_EQ(finalCp, 501u);
    // Taken after CompleteLoad, so the corrected final position is part of what undo must bring
    // back.
    const std::string original = w.TableNow();
    // Both references go, the later one first: the queue holds one range over both texts.
    ASSERT_EQ(w.DeleteMain(5, 25, {refs}), 0u);
    EXPECT_EQ(w.log.lines, (Lines{"4 story 1 40-80", "4 story 1 0-40"}));
    EXPECT_EQ(w.Queued(), (Lines{"4 story 1 0-80"}));
    ASSERT_EQ(refs->count, 1u);
    uint32_t cp = 0;
    ASSERT_EQ(refs->GetCp(0, &cp), 0u);
    // The surviving reference moves from 60 to 40, because the 20 characters of [5, 25) before it
    // are gone.
    EXPECT_EQ(cp, 40u);
    // The queue is emptied by hand so that messages from the first deletion do not linger into the
    // second one.
    w.queue.ReleaseAll();
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == original);
    // The one reference inside the range, with the text of its own note.
    w.log.lines.clear();
    ASSERT_EQ(w.DeleteMain(15, 30, {refs}), 0u);
    EXPECT_EQ(w.log.lines, (Lines{"4 story 1 40-80"}));
}

// Comments: references at 10 and 20 (tags 1 and 2), their bookmarks [5, 12) and [18, 25), a third
// comment at 60 (tag 3, bookmark [55, 70)) that stays.
TEST(DAndRefTest, DeletingTwoCommentReferencesRemovesTheirBookmarks) {
    const uint32_t stories[7] = {100, 0, 0, 90, 0, 0, 0};
    AnchorTable table;
    table.Plex(4, {10, 20, 60, 999}, AnchorAtrd(1) + AnchorAtrd(2) + AnchorAtrd(3));
    table.Plex(5, {0, 30, 60, 87, 90}, "");
    // Each four-byte element begins with the index of the bookmark's end in the plex of kind 43,
    // here 0, 1 and 2. Removing bookmarks therefore means renumbering these indexes too.
    table.Plex(42, {5, 18, 55, 102}, std::string("\0\0\0\0\1\0\0\0\2\0\0\0", 12));
    table.Plex(43, {12, 25, 70, 102}, "");
    std::string names;
    auto u16 = [&](uint32_t v) { names += char(v & 0xFF); names += char(v >> 8); };
    // Header of the string table: the 0xFFFF marker, three entries, and 10 extra bytes per entry.
    // Each entry is an empty string, written as length 0, followed by five 16-bit values that make
    // up those 10 bytes, the second holding the tag.
    u16(0xFFFF), u16(3), u16(10);
    for (uint32_t tag : {1u, 2u, 3u}) u16(0), u16(1), u16(tag), u16(0), u16(0xFF), u16(0);
    table.Bytes(37, names);
    AnchorWorld w;
    ASSERT_TRUE(w.Open(stories, table));
    auto* refs = new DAndRef();
    auto* texts = new DRangePlex();
    w.world.SetObjects({refs, texts});
    ASSERT_EQ(refs->Init(&w.world.context, false), 0u);
    ASSERT_EQ(texts->Init(&w.world.context, 5), 0u);
    refs->textPlex = texts;
    ASSERT_TRUE(refs->HasBookmarks(false));
    const std::string original = w.TableNow();
    // The range [8, 22) holds both references but only parts of their bookmarks [5, 12) and [18,
    // 25). The bookmarks still go entirely, because they follow their references by tag and not by
    // position.
    ASSERT_EQ(w.DeleteMain(8, 22, {refs}), 0u);
    EXPECT_EQ(w.log.lines, (Lines{"4 story 3 30-60", "4 story 3 0-30"}));
    EXPECT_EQ(refs->count, 1u);
    EXPECT_EQ(refs->startPlex->count, 1u);
    EXPECT_EQ(refs->endPlex->count, 1u);
    EXPECT_EQ(refs->names->GetCount(), 1u);
    uint32_t s = 0, x = 0;
    BkmkStartData data{};
    ASSERT_EQ(refs->startPlex->GetEntry(0, &s, &data), 0u);
    // The end is reached through the start's stored index. That index was 2 and has to be 0 now,
    // since a single end is left. Both positions fall by the 14 deleted characters: 55 to 41 and
    // 70 to 56.
    ASSERT_EQ(refs->endPlex->GetEntry(uint32_t(data.endIndex), &x, nullptr), 0u);
    EXPECT_EQ(s, 41u);
    EXPECT_EQ(x, 56u);
    CommentBookmarkData tag{};
    ASSERT_EQ(refs->names->ReadCommentBookmarkData(0, &tag), 0u);
    EXPECT_EQ(tag.tag, 3u);
    const std::string after = w.TableNow();
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == original);
    ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == after);
}

TEST(DAndRefTest, DocxCommentBookmarksKeepOnlyTheEndedStarts) {
    const uint32_t stories[7] = {100, 0, 0, 0, 0, 0, 0};
    AnchorWorld w;
    ASSERT_TRUE(w.Open(stories, AnchorTable()));
    auto* refs = new DAndRef();
    w.world.SetObjects({refs});
    ASSERT_EQ(refs->Init(&w.world.context, true), 0u);
    EXPECT_EQ(refs->startPlex->kind, 104);
    // The starts get indexes 0 and 1 in the order they are added, and AddBookmarkEnd names its
    // start by that index. A second end for start 1 is refused, and index 2 does not exist.
    ASSERT_EQ(refs->AddBookmarkStart(3), 0u);
    ASSERT_EQ(refs->AddBookmarkStart(7), 0u);
    ASSERT_EQ(refs->AddBookmarkEnd(9, 1), 0u);
    EXPECT_EQ(refs->AddBookmarkEnd(9, 1), generalErrInvalidParameter);
    EXPECT_EQ(refs->AddBookmarkEnd(9, 2), wpdmErrIndexOutOfRange);
    // Drops start 0, which got no end. The start at 7 moves to index 0 but keeps tag 1, so its
    // link to the comment survives the renumbering.
    ASSERT_EQ(refs->CompleteBookmarks(102), 0u);
    ASSERT_EQ(refs->startPlex->count, 1u);
    ASSERT_EQ(refs->names->GetCount(), 1u);
    CommentBookmarkData tag{};
    ASSERT_EQ(refs->names->ReadCommentBookmarkData(0, &tag), 0u);
    EXPECT_EQ(tag.kind, 1u);
    EXPECT_EQ(tag.tag, 1u) << "the tag is the start's index when it was added";
    uint32_t s = 0;
    ASSERT_EQ(refs->startPlex->GetEntry(0, &s, nullptr), 0u);
    EXPECT_EQ(s, 7u);
}

class FailingTxbxMessage : public DDeleteTxbxMessage {
public:
    FailingTxbxMessage() : DDeleteTxbxMessage(5) {}
    // Refuses to take another id, which makes a merge into this message fail on demand.
    QelError AppendValue(uint32_t) override { return generalErrMemoryError; }
};

TEST(DDeleteQueueTest, MessagesOfOneStoryMerge) {
    DDeleteQueue queue;
    auto post = [&](DDeleteMessageBase* m) {
        QelError e = queue.ReceiveMessage(kDeleteChannel, m);
        // Gives up the caller's reference right after posting. The messages are still read from
        // the queue later, so the queue has to hold a reference of its own.
        m->Release();
        return e;
    };
    // Three messages with one shape id each become a single queued message that keeps the ids in
    // posting order, so 9 is at index 2.
    for (uint32_t id : {7u, 8u, 9u}) {
        auto* m = new DDeleteTxbxMessage(5);
        ASSERT_EQ(m->AppendValue(id), 0u);
        ASSERT_EQ(post(m), 0u);
    }
    ASSERT_EQ(post(new DDeleteMessage(1, 40, 80)), 0u);
    ASSERT_EQ(post(new DDeleteMessage(1, 0, 40)), 0u);    // before the queued range: joins at its start
    // A different story, so it does not join the range of story 1 and takes an entry of its own.
    ASSERT_EQ(post(new DDeleteMessage(3, 10, 20)), 0u);
    // Header ranges leave out their closing mark, so neighbours are one apart: 0-59, 60-119 and
    // 120-179. They merge into 0-179, starting at section 1 and covering three sections.
    ASSERT_EQ(post(new DDeleteHeaderMessage(60, 119, 2)), 0u);
    ASSERT_EQ(post(new DDeleteHeaderMessage(0, 59, 1)), 0u);   // the section before: index falls
    ASSERT_EQ(post(new DDeleteHeaderMessage(120, 179, 3)), 0u); // the section after: the range grows
    ASSERT_EQ(queue.GetCount(), 4u);
    DDeleteMessageBase* m = nullptr;
    ASSERT_EQ(queue.GetMessage(0, &m), 0u);
    auto* boxes = static_cast<DDeleteTxbxMessage*>(m);
    ASSERT_EQ(boxes->values.count, 3u);
    uintptr_t third = 0;
    ASSERT_EQ(boxes->values.GetAt(2, &third), 0u);
    EXPECT_EQ(third, 9u);
    ASSERT_EQ(queue.GetMessage(1, &m), 0u);
    EXPECT_EQ(static_cast<DDeleteMessage*>(m)->startCp, 0u);
    EXPECT_EQ(static_cast<DDeleteMessage*>(m)->endCp, 80u);
    ASSERT_EQ(queue.GetMessage(3, &m), 0u);
    auto* headers = static_cast<DDeleteHeaderMessage*>(m);
    EXPECT_EQ(headers->startCp, 0u);
    EXPECT_EQ(headers->endCp, 179u);
    EXPECT_EQ(headers->sectionIndex, 1u);
    EXPECT_EQ(headers->sectionCount, 3u);
    EXPECT_EQ(queue.GetMessage(4, &m), generalErrIndexOutOfRange);

    // A shape id that cannot be kept is an error, not a silent loss.
    DDeleteQueue other;
    auto* failing = new FailingTxbxMessage();
    // The first message is queued without an append, so this succeeds. The failure comes with the
    // next one, whose id has to be appended to the object already in the queue; the queue reports
    // it under its own error code.
    ASSERT_EQ(other.ReceiveMessage(kDeleteChannel, failing), 0u);
    failing->Release();
    auto* next = new DDeleteTxbxMessage(5);
    ASSERT_EQ(next->AppendValue(4), 0u);
    EXPECT_EQ(other.ReceiveMessage(kDeleteChannel, next), wpdmErrMemoryError);
    next->Release();
}

} // namespace

}  // namespace scribon
