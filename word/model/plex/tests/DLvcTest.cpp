// The paragraph plex: table and row walks over hand-made paragraphs, head-of-sequence upkeep through
// deletions, splits and list changes, the stored plex accepted only when it describes the document,
// the change notice's summary, and random edits undone to the original table stream byte for byte.
#include "word/model/plex/DLvc.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <gtest/gtest.h>

#include <random>

namespace scribon {

namespace {

// Builds small documents from paragraph lengths and elements and checks how the paragraph plex
// walks, edits, saves and undoes them. LvcImage turns the paragraphs into stored bytes, and
// LvcWorld puts these into a table stream, points the FIB at them and loads a DLvc. Edits that are
// to be undone run inside world.Step, so that UndoStep and RedoStep can replay them. Flags gives a
// short text of the flags for checks after an edit, while Table gives the whole stream for
// comparing bytes.
struct LvcPara {
    uint32_t length;
    LvcElement element;
};

// Takes the list id before the key; the stored element has them the other way round.
LvcElement Lvc(uint8_t level, uint8_t flags = 0, uint16_t listId = 0, uint32_t key = 0) {
    return LvcElement{level, flags, listId, key};
}

// The stored plex of paragraphs laid end to end from CP 0; the last CP is two past the text.
std::string LvcImage(const std::vector<LvcPara>& paras, uint32_t* lastCp) {
    // For n paragraphs the image holds n + 1 CPs of 4 bytes, then n elements of 8 bytes. Lengths 5
    // and 7 give the CPs 0, 5 and 14 and 4 * 3 + 8 * 2 = 28 bytes.
    std::string b;
    auto u32 = [&b](uint32_t v) {
        uint8_t x[4];
        WriteU32LE(x, v);
        b.append(reinterpret_cast<char*>(x), 4);
    };
    uint32_t cp = 0;
    for (const LvcPara& p : paras) {
        u32(cp);
        cp += p.length;
    }
    u32(cp + 2);
    for (const LvcPara& p : paras) {
        b += char(p.element.level);
        b += char(p.element.flags);
        u32(p.element.sequenceKey);
        b += char(p.element.listId & 0xFF);
        b += char(p.element.listId >> 8);
    }
    *lastCp = cp + 2;
    return b;
}

// One document with its change message and, after OpenParas, a loaded plex. The destructor closes
// the world before it releases changes, because the context still points to the message until
// then. It doesn't delete lvc, which was handed to the world.
class LvcWorld {
public:
    LvcWorld() : world(device.Root()) {}
    ~LvcWorld() {
        world.Close();
        if (changes)
            changes->Release();
    }
    // textLength: the main text's length in the FIB (normally the paragraphs' total).
    bool Open(const std::string& plex, uint32_t textLength) {
        // Filler on both sides puts the plex at offset 40 and makes a write outside its bytes show
        // up when whole streams are compared.
        std::string table = std::string(40, 'p') + plex + std::string(10, 'q');
        const uint32_t stories[7] = {textLength, 0, 0, 0, 0, 0, 0};
        if (!world.Open(MakeTestFib(stories, {}), table, true, 0))
            return false;
        world.fib.SetFc(kFibListPseudoPair, plex.empty() ? 0 : 40);
        world.fib.SetLcb(kFibListPseudoPair, uint32_t(plex.size()));
        changes = new DDataChangeMessage();
        world.context.changeMessage = changes;
        return true;
    }
    // The text length passed on is the last CP less 2, which is what Load expects. A plex that
    // Load turns down also gives false, although Load itself returns 0 for it.
    bool OpenParas(const std::vector<LvcPara>& paras) {
        uint32_t last = 0;
        const std::string image = LvcImage(paras, &last);
        if (!Open(image, last - 2))
            return false;
        world.mapper.SetStory(kStoryMain, nullptr);
        lvc = new DLvc();
        world.AddObject(lvc);
        return lvc->Load(&world.context) == 0 && !lvc->rebuildNeeded;
    }
    // The checkpoint comes first because edits may so far exist only in the loaded plex.
    std::string Table() {
        if (world.Checkpoint())
            return "<error>";
        return ReadWhole(world.table);
    }
    LvcElement At(uint32_t i) {
        LvcElement e{};
        EXPECT_EQ(lvc->GetRange(i, nullptr, nullptr, &e), 0u);
        return e;
    }
    // Keeps the low four bits of each range. The expected strings use 2 for the head, 4 for the
    // section mark and 8 for the kept flag, so 10 is a kept head.
    std::string Flags() {
        std::string s;
        for (uint32_t i = 0; i < lvc->count; ++i)
            s += std::to_string(At(i).flags & 0x0F) + (i + 1 < lvc->count ? " " : "");
        return s;
    }
    // Notes the deletion in CPs from before the edit and shortens the FIB's text length only after
    // the plex has reacted. An insertion lengthens it beforehand, so the plex sees the longer text
    // in both cases. The length is changed even if the plex returns an error.
    QelError Delete(uint32_t start, uint32_t end) {
        world.journal.NoteDeletion(start, end);
        QelError e = lvc->OnTextDeleted(start, end);
        world.fib.AddCcpText(-int32_t(end - start));
        return e;
    }

    TestDevice device;
    DocTestWorld world;
    DDataChangeMessage* changes = nullptr;
    DLvc* lvc = nullptr;
};

TEST(DLvcTest, TableAndRowWalks) {
    // Body, two rows of two one-paragraph cells and their row marks, body: 8 ranges of 5 CPs.
    std::vector<LvcPara> paras = {{5, Lvc(0)}, {5, Lvc(1)}, {5, Lvc(1)}, {5, Lvc(1, kLvcRowEnd)},
                                  {5, Lvc(1)}, {5, Lvc(1)}, {5, Lvc(1, kLvcRowEnd)}, {5, Lvc(0)}};
    LvcWorld w;
    ASSERT_TRUE(w.OpenParas(paras));
    // The row walk takes no bounds and the same-level walk takes no level; those columns hold 0.
    // Results are whole ranges: the bounds 12 and 27 lie in [10, 15) and [25, 30), which gives 10
    // to 30. A row ends after its row mark, so CP 21 gives 20 to 35, while level runs pass over
    // row marks. Asking for level 1 at CP 2, in a level 0 paragraph, returns success with start 5
    // above end 0, meaning no run.
    struct Case {
        const char* name;
        int walk; // 0 row, 1 level run, 2 same-level run
        uint32_t position, level, lower, upper;
        uint32_t start, end;
    } cases[] = {
        {"row of the fourth cell range", 0, 21, 1, 0, 0, 20, 35},
        {"row of the first cell", 0, 6, 1, 0, 0, 5, 20},
        {"table at level 1", 1, 21, 1, kLvcNoBound, kLvcNoBound, 5, 35},
        {"table at level 1 inside bounds", 1, 21, 1, 12, 27, 10, 30},
        {"same level of the first body paragraph", 2, 2, 0, kLvcNoBound, kLvcNoBound, 0, 5},
        {"same level of a cell", 2, 12, 0, kLvcNoBound, kLvcNoBound, 5, 35},
        {"level run from a body paragraph", 1, 2, 1, kLvcNoBound, kLvcNoBound, 5, 0},
        {"last body paragraph's reported end", 2, 37, 0, kLvcNoBound, kLvcNoBound, 35, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values that no case expects, so an output left unset is noticed.
        uint32_t s = 999, e = 999;
        const QelError r = c.walk == 0   ? w.lvc->GetListRun(c.position, c.level, &s, &e)
                           : c.walk == 1 ? w.lvc->FindLevelRunExtent(c.position, c.level, c.lower, c.upper, &s, &e)
                                         : w.lvc->FindSameLevelRunExtent(c.position, c.lower, c.upper, &s, &e);
        ASSERT_EQ(r, 0u);
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(e, c.end);
    }
    uint32_t end = 0;
    ASSERT_EQ(w.lvc->GetRange(7, nullptr, &end, nullptr), 0u);
    EXPECT_EQ(end, 40u) << "the stored last CP is 42";
    const LvcElement any = Lvc(0);
    // Index 8 is that of the closing CP, which has no element; the ranges are 0 to 7.
    EXPECT_EQ(w.lvc->SetRange(8, nullptr, nullptr, &any), wpdmErrIndexOutOfRange);

    // Levels 1, 0, 1 with no row marks.
    LvcWorld v;
    // The ranges are [0, 4), [4, 8) and [8, 12). The row walk isn't symmetric: the middle one
    // stops it going back from CP 9 but is passed going forward from CP 1.
    ASSERT_TRUE(v.OpenParas({{4, Lvc(1)}, {4, Lvc(0)}, {4, Lvc(1)}}));
    uint32_t s = 0, e = 0;
    ASSERT_EQ(v.lvc->GetListRun(9, 1, &s, &e), 0u);
    EXPECT_EQ(s, 8u) << "the level-0 range ends the backward walk";
    EXPECT_EQ(e, 12u);
    ASSERT_EQ(v.lvc->GetListRun(1, 1, &s, &e), 0u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(e, 12u) << "the forward walk runs on to the plex's end";
}

TEST(DLvcTest, StoredPlexIsUsedOnlyWhenItDescribesTheDocument) {
    uint32_t last = 0;
    const std::string good = LvcImage({{5, Lvc(0)}, {7, Lvc(1, 0, 2, 9)}}, &last);
    std::string descending = good;
    // Overwrites the second CP, giving 0, 20, 14. Size and last CP stay right, so only the order
    // of the CPs can rule this image out.
    WriteU32LE(reinterpret_cast<uint8_t*>(descending.data()) + 4, 20);
    struct Case {
        const char* name;
        std::string image;
        uint32_t textLength;
        bool used;
    } cases[] = {
        {"good", good, last - 2, true},
        {"lcb not 4 + 12n", good + "x", last - 2, false},
        {"descending CPs", descending, last - 2, false},
        {"last CP not the text length + 2", good, last - 1, false},
        {"nothing stored", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads by hand because OpenParas would supply a matching text length and report a
        // rejected plex as failure.
        LvcWorld w;
        ASSERT_TRUE(w.Open(c.image, c.textLength));
        auto* lvc = new DLvc();
        w.world.AddObject(lvc);
        // A plex that doesn't fit is no error: Load returns 0, sets rebuildNeeded, leaves the plex
        // empty and clears the lcb in the FIB.
        ASSERT_EQ(lvc->Load(&w.world.context), 0u);
        EXPECT_EQ(lvc->rebuildNeeded, !c.used);
        EXPECT_EQ(lvc->count, c.used ? 2u : 0u);
        if (!c.used) {
            EXPECT_EQ(w.world.fib.GetLcb(kFibListPseudoPair), 0u);
        }
    }
}

TEST(DLvcTest, DeletionsKeepTheListHeads) {
    const uint8_t h = kLvcHead;
    // Deleting 10 to 40 takes out three of the six paragraphs, among them the heads of lists 1 and
    // 2. The list 1 paragraph that stood at 40 then starts at 10 and must have become the head,
    // hence "0 2 0". Where 15 to 25 is deleted, the two list 1 paragraphs merge into one that
    // keeps the head flag.
    struct Case {
        const char* name;
        uint32_t start, end;
        uint32_t count;
        std::string flags;
        uint16_t survivorList; // list id of the range that now holds start
    } cases[] = {
        // Paragraphs of 10 CPs: body, list 1 head, list 1, list 2 head, list 1, body.
        {"across two list paragraphs", 15, 25, 5, "0 2 2 0 0", 1},
        {"the head of a list", 10, 20, 5, "0 2 2 0 0", 1},
        {"inside one paragraph", 12, 14, 6, "0 2 0 2 0 0", 1},
        {"a head and the next head of another list", 10, 40, 3, "0 2 0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LvcWorld w;
        ASSERT_TRUE(w.OpenParas({{10, Lvc(0)}, {10, Lvc(0, h, 1, 7)}, {10, Lvc(0, 0, 1, 7)},
                                 {10, Lvc(0, h, 2, 8)}, {10, Lvc(0, 0, 1, 7)}, {10, Lvc(0)}}));
        const std::string before = w.Table();
        ASSERT_EQ(w.world.Step(2, [&] { return w.Delete(c.start, c.end); }), 0u);
        EXPECT_EQ(w.lvc->count, c.count);
        EXPECT_EQ(w.Flags(), c.flags);
        uint32_t index = 0, s = 0;
        ASSERT_EQ(w.lvc->FindRange(c.start, &index), 0u);
        ASSERT_EQ(w.lvc->GetRange(index, &s, nullptr, nullptr), 0u);
        EXPECT_EQ(w.At(index).listId, c.survivorList);
        // Works because every paragraph is 10 CPs long and nothing before the deletion moves: 15
        // gives 10.
        EXPECT_EQ(s, c.start - c.start % 10) << "the surviving range starts where the first one started";
        // Only the deletion inside one paragraph keeps all six ranges, and it must leave the flag
        // clear.
        EXPECT_EQ((w.changes->entries[0].entryFlags & kLvcListDataChanged) != 0, c.count < 6)
            << "list paragraphs removed";
        const std::string after = w.Table();
        ASSERT_EQ(w.world.UndoStep(), 0u);
        EXPECT_EQ(w.Table(), before);
        ASSERT_EQ(w.world.RedoStep(), 0u);
        EXPECT_EQ(w.Table(), after);
    }
}

TEST(DLvcTest, SplitsAndListChangesKeepTheHeads) {
    LvcWorld w;
    ASSERT_TRUE(w.OpenParas({{10, Lvc(0, kLvcHead | kLvcKept, 1, 7)}, {10, Lvc(0, kLvcSectionMark, 1, 7)},
                             {10, Lvc(0, 0, 2, 8)}, {10, Lvc(0)}}));
    const std::string before = w.Table();
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->SplitRangeAt(4); }), 0u);
    EXPECT_EQ(w.Flags(), "2 8 4 0 0") << "head on the first part only, the kept flag on the second only";
    // Splits [10, 20), the range with the section mark: the first part keeps the 4 and the new
    // part [15, 20) gets 0.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->SplitRangeAt(15); }), 0u);
    EXPECT_EQ(w.Flags(), "2 8 4 0 0 0");
    // The head leaves its list: the next paragraph of the list becomes the head.
    LvcElement out = Lvc(0, 0, 0, 0);
    // With kRangeAny as the CP, the index alone picks the range. Range 1 has the same key 7 and
    // goes from 8 to 10, keeping its own flag.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->ChangeRangeData(0, kRangeAny, &out, false); }), 0u);
    EXPECT_EQ(w.Flags(), "0 10 4 0 0 0");
    // A new head before the old head of list 8 takes the flag from it.
    LvcElement newHead = Lvc(0, kLvcHead, 2, 8);
    LvcElement oldHead = Lvc(0, kLvcHead, 2, 8);
    // Range 4 is made the head of key 8 first, so that the next step has a flag to take away from
    // it.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->ChangeRangeData(4, kRangeAny, &oldHead, false); }), 0u);
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->ChangeRangeData(0, kRangeAny, &newHead, false); }), 0u);
    EXPECT_EQ(w.Flags(), "2 10 4 0 0 0");
    uint32_t index = 0;
    // Searches back from range 5 for key 8. With true it wants a head and passes range 4, which
    // has just lost the flag; with false it takes range 4 as the nearest. A key that isn't there
    // gives kLvcNone, not an error.
    ASSERT_EQ(w.lvc->FindPrevRangeOfList(8, 5, true, &index), 0u);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(w.lvc->FindPrevRangeOfList(8, 5, false, &index), 0u);
    EXPECT_EQ(index, 4u);
    ASSERT_EQ(w.lvc->FindPrevRangeOfList(9, 5, false, &index), 0u);
    EXPECT_EQ(index, kLvcNone);
    // Two splits and three element changes were made, each as a step of its own.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Table(), before);
}

TEST(DLvcTest, ParagraphAddedAndRemovedInOneChangeLeavesNoJournal) {
    LvcWorld w;
    ASSERT_TRUE(w.OpenParas({{10, Lvc(0, kLvcHead, 1, 7)}, {10, Lvc(0, 0, 1, 7)}, {10, Lvc(0)}}));
    const std::string before = w.Table();
    // Enter typed in the head paragraph, then the new mark deleted again, in one change.
    ASSERT_EQ(w.world.Step(2, [&] {
        // The split gives [0, 5) and [5, 10). Deleting 4 to 6 spans the new boundary and merges
        // them again into [0, 8), with the head flag still on it.
        QelError e = w.lvc->SplitRangeAt(5);
        if (!e)
            e = w.Delete(4, 6);
        return e;
    }),
              0u);
    EXPECT_EQ(w.lvc->count, 3u);
    EXPECT_EQ(w.Flags(), "2 0 0");
    // Starts at 0 because there may be no journal file at all, which counts as an empty journal.
    uint32_t journalSize = 0;
    if (w.lvc->journalFile)
        ASSERT_EQ(w.lvc->journalFile->GetSize(&journalSize), 0u);
    EXPECT_EQ(journalSize, 0u) << "the split and its removal cancel in the journal";
    // The journal has no record of the boundary, yet undo must still give back the 2 deleted CPs.
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Table(), before);
}

TEST(DLvcTest, SummaryOfLevelsAndListData) {
    LvcWorld w;
    ASSERT_TRUE(w.OpenParas({{10, Lvc(0)}, {10, Lvc(2)}, {10, Lvc(1, 0, 3, 5)}, {10, Lvc(0)}}));
    DDataChangeEntry& entry = w.changes->entries[0];
    const LvcElement three = Lvc(3), body = Lvc(0);
    // extraStart and extraEnd hold the lowest and highest level touched. They start unknown, so
    // the first level, 3, sets both.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->InsertBoundary(1, 5, &three); }), 0u);
    EXPECT_EQ(entry.extraStart, 3);
    EXPECT_EQ(entry.extraEnd, 3);
    EXPECT_FALSE(entry.entryFlags & kLvcListDataChanged);
    // Range 2 goes from level 2 to 0. The summary carries on from the step before and widens from
    // 3..3 to 0..3.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->SetRange(2, nullptr, nullptr, &body); }), 0u);
    EXPECT_EQ(entry.extraStart, 0);
    EXPECT_EQ(entry.extraEnd, 3);
    // Boundary 4 is at CP 30, the end of the paragraph with list id 3.
    ASSERT_EQ(w.world.Step(7, [&] { return w.lvc->RemoveBoundary(4); }), 0u);
    EXPECT_TRUE(entry.entryFlags & kLvcListDataChanged) << "the range before the boundary is in a list";
    w.changes->ResetEntries();
    EXPECT_EQ(w.lvc->RecordLevelAtRemembered(), 0u);
    EXPECT_EQ(entry.extraStart, kLvcLevelUnknown) << "nothing while both are unknown";
    // Known levels let the call do its work: it looks up position newEnd - 1 = 2, finds level 3
    // and widens 1..1 to 1..3.
    entry.extraStart = entry.extraEnd = 1;
    entry.newEnd = 3; // position 2: the range of level 3 (a new boundary's element goes before it)
    ASSERT_EQ(w.lvc->RecordLevelAtRemembered(), 0u);
    EXPECT_EQ(entry.extraStart, 1);
    EXPECT_EQ(entry.extraEnd, 3);
}

TEST(DLvcTest, StoredDataRemovedBeforeASave) {
    LvcWorld w;
    ASSERT_TRUE(w.OpenParas({{10, Lvc(0)}, {10, Lvc(1)}}));
    const uint32_t size = uint32_t(w.Table().size());
    ASSERT_EQ(DLvc::DeleteStoredData(&w.world.context, kFibListPseudoPair), 0u);
    EXPECT_EQ(w.world.fib.GetLcb(kFibListPseudoPair), 0u);
    // Reads the stream directly, since Table would run another checkpoint first. Three CPs and two
    // elements, 28 bytes, must be gone.
    EXPECT_EQ(ReadWhole(w.world.table).size(), size - (4 * 3 + 8 * 2));
}

TEST(DLvcTest, RandomEditsUndoToTheOriginalBytes) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed repeats the same numbers, so a failing run can be repeated from the traced
        // seed.
        std::mt19937 rng(seed);
        std::vector<LvcPara> paras;
        for (int i = 0; i < 12; ++i) {
            const uint16_t list = uint16_t(rng() % 3);
            // Flags are drawn freely, so a list may start with no head or with several; undo has
            // to bring back even such a state. List 0 gets key 0, the others 101 and 102.
            paras.push_back({3 + uint32_t(rng() % 8), Lvc(uint8_t(rng() % 3), uint8_t(rng() % 16),
                                                            list, list ? 100 + list : 0)});
        }
        LvcWorld w;
        ASSERT_TRUE(w.OpenParas(paras));
        const std::string original = w.Table();
        // Follows the text length through the edits, since the positions below are drawn from it.
        uint32_t length = 0;
        for (const LvcPara& p : paras)
            length += p.length;
        for (int step = 0; step < 40; ++step) {
            const uint32_t op = rng() % 4;
            QelError e = 0;
            if (op == 0 && length > 4) {
                const uint32_t s = uint32_t(rng() % (length - 2));
                // Deletes 1 to 12 CPs but stops before the last one, so the text can't become
                // empty and op 3 has a range to pick from.
                const uint32_t t = std::min(length - 1, s + 1 + uint32_t(rng() % 12));
                e = w.world.Step(2, [&] { return w.Delete(s, t); });
                length -= t - s;
            } else if (op == 1) {
                const uint32_t at = uint32_t(rng() % length), n = 1 + uint32_t(rng() % 6);
                // The FIB must have the new length before the plex is told of the insertion.
                e = w.world.Step(2, [&] {
                    w.world.journal.NoteInsertion(at, n);
                    w.world.fib.AddCcpText(int32_t(n));
                    return w.lvc->OnTextInserted(at, n);
                });
                length += n;
            } else if (op == 2 && length > 2) {
                const uint32_t at = 1 + uint32_t(rng() % (length - 1));
                uint32_t index = 0, s = 0;
                // Skips a CP where a range already starts, as a split there would leave an empty
                // part.
                if (w.lvc->FindRange(at, &index) == 0 && w.lvc->GetRange(index, &s, nullptr, nullptr) == 0 && s != at)
                    e = w.world.Step(7, [&] { return w.lvc->SplitRangeAt(at); });
            } else if (op == 3) {
                const uint32_t i = uint32_t(rng() % w.lvc->count);
                const uint16_t list = uint16_t(rng() % 3);
                const LvcElement el = Lvc(uint8_t(rng() % 3), uint8_t(rng() % 16), list, list ? 100 + list : 0);
                e = w.world.Step(7, [&] { return w.lvc->ChangeRangeData(i, kRangeAny, &el, false); });
            }
            ASSERT_EQ(e, 0u) << "step " << step << " op " << op;
        }
        const std::string final = w.Table();
        // Loops on the position instead of counting to 40, because an op whose condition fails
        // makes no step.
        while (w.world.state.undoPosition > 0)
            ASSERT_EQ(w.world.UndoStep(), 0u);
        EXPECT_EQ(w.Table(), original);
        while (w.world.state.undoPosition < w.world.state.changeCount)
            ASSERT_EQ(w.world.RedoStep(), 0u);
        EXPECT_EQ(w.Table(), final);
    }
}

} // namespace

}  // namespace scribon
