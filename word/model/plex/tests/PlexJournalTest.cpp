// The plex change journal: randomized text and entry edits on a point plex and a range plex against a
// reference model, undone to the original table stream byte for byte and redone to the final one, also
// after a crash in the middle of a change.
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>

namespace scribon {

namespace {

// On the usual ABI each int16_t is followed by two bytes of padding, so an element takes 16 bytes
// here but 12 in the table stream. That is why elements are compared and written field by field.
struct Section {
    int16_t a;
    uint32_t b;
    int16_t c;
    uint32_t d;
};
bool operator==(const Section& x, const Section& y) { return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d; }

struct Point {
    uint32_t cp;
    uint16_t element;
};

// What the two plexes should hold.
struct Reference {
    // Three rules tie the members together. The last bound is length + 1 (201 for 200), bounds has
    // one element more than sections, and points are sorted by CP with equal CPs in the order they
    // were added. Insert, Delete and the steps in RandomStep keep all three.
    uint32_t length = 200;
    std::vector<Point> points{{5, 1}, {30, 2}, {30, 3}, {150, 4}};
    std::vector<uint32_t> bounds{0, 50, 120, 201};
    std::vector<Section> sections{{1, 10, 2, 20}, {3, 30, 4, 40}, {5, 50, 6, 60}};

    // Gives the last range that starts at or before cp, so a CP on a boundary belongs to the later
    // range: with bounds 0, 50, 120, 201, CP 49 gives 0 and CP 50 gives 1. The CP must lie below
    // the last bound, or the result is no valid index into sections.
    uint32_t RangeOf(uint32_t cp) const {
        uint32_t i = 0;
        while (i + 1 < bounds.size() && bounds[i + 1] <= cp) ++i;
        return i;
    }
    // A mark at the insertion point moves with the text behind it, while a boundary there stays,
    // so the later range grows. Inserting 3 at CP 50 gives bounds 0, 50, 123, 204 and moves the
    // mark at 150 to 153.
    void Insert(uint32_t at, uint32_t n) {
        for (auto& p : points)
            if (p.cp >= at) p.cp += n;
        const uint32_t r = RangeOf(at);
        for (size_t j = r + 1; j < bounds.size(); ++j) bounds[j] += n;
        length += n;
    }
    // Removes [s, e). The merged range keeps the element of the range that holds e, not the one
    // that holds s: deleting [40, 60) drops boundary 50 and the first section, which leaves bounds
    // 0, 100, 181 with the second and third sections.
    void Delete(uint32_t s, uint32_t e) {
        std::vector<Point> kept;
        for (auto p : points) {
            if (p.cp >= s && p.cp < e) continue;
            if (p.cp >= e) p.cp -= e - s;
            kept.push_back(p);
        }
        points = kept;
        // Both indexes are taken before anything is erased, since RangeOf reads the old bounds. An
        // e equal to length still falls into a real range because the last bound is one higher.
        const uint32_t r0 = RangeOf(s), r1 = RangeOf(e);
        bounds.erase(bounds.begin() + r0 + 1, bounds.begin() + r1 + 1);
        sections.erase(sections.begin() + r0, sections.begin() + r1);
        for (size_t j = r0 + 1; j < bounds.size(); ++j) bounds[j] -= e - s;
        length -= e - s;
    }
    // Steps past equal CPs, so a new mark goes behind those already there: CP 30 in the initial
    // points gives index 3. The reference has to agree here with FindInsertIndex of the plex.
    size_t PointInsertIndex(uint32_t cp) const {
        size_t i = 0;
        while (i < points.size() && points[i].cp <= cp) ++i;
        return i;
    }
};

// The two plexes in a table stream: 100 bytes of other data, the section plex, the field plex last.
std::string OriginalTable() {
    // The sizes must match OriginalFib: four bounds and three 12-byte sections make 52 bytes at
    // offset 100, then five CPs and four 2-byte elements make 28 bytes at offset 152.
    Reference r;
    std::string t(100, 'p');
    auto u32 = [&](uint32_t v) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
        t.append(b, 4);
    };
    for (uint32_t b : r.bounds) u32(b);
    for (const Section& s : r.sections) {
        t.append(reinterpret_cast<const char*>(&s.a), 2);
        u32(s.b);
        t.append(reinterpret_cast<const char*>(&s.c), 2);
        u32(s.d);
    }
    for (const Point& p : r.points) u32(p.cp);
    u32(200);
    for (const Point& p : r.points) t.append(reinterpret_cast<const char*>(&p.element), 2);
    return t;
}

// Each entry is a plex kind, its offset and its byte length: kind 6 has 16 + 36 bytes at 100, kind
// 16 has 20 + 8 bytes at 152. The first story count equals the reference's length of 200.
std::string OriginalFib() {
    const uint32_t stories[7] = {200, 0, 0, 0, 0, 0, 0};
    return MakeTestFib(stories, {{6, 100, 16 + 36}, {16, 152, 20 + 8}});
}

struct Plexes {
    DRangePlex* sections;
    DPointPlex* fields;
};

bool OpenPlexes(DocTestWorld& world, Plexes* out) {
    auto* sections = new DRangePlex();
    auto* fields = new DPointPlex();
    // The world gets the plexes before Init, so both are registered even when an Init fails.
    // Nothing in this function deletes them.
    world.SetObjects({sections, fields});
    if (sections->Init(&world.context, 6) || fields->Init(&world.context, 16)) return false;
    *out = {sections, fields};
    return true;
}

// One random edit step on the model and the reference; false when a call failed.
bool RandomStep(DocTestWorld& world, Plexes plexes, Reference& ref, std::mt19937& rng) {
    const uint32_t op = rng() % 7;
    // The entry is added first and journalled second, at the same index. The reference changes
    // only when all three calls succeeded, and it finds its own index, so a wrong FindInsertIndex
    // shows up in Matches.
    auto addPoint = [&](uint32_t cp, uint16_t element) -> QelError {
        bool found = false;
        uint32_t index = 0;
        QelError e = plexes.fields->FindInsertIndex(cp, &index, &found);
        if (!e) e = plexes.fields->AddEntry(index, cp, &element);
        if (!e) e = plexes.fields->JournalEntryAdded(index, cp, &element);
        if (!e) ref.points.insert(ref.points.begin() + long(ref.PointInsertIndex(cp)), Point{cp, element});
        return e;
    };
    // One insertion has to reach the general journal, both plexes, the text count and the
    // reference, or they disagree about every later CP. The count and the reference move even if a
    // plex call failed; the error then fails the step, and the test stops there.
    auto insertText = [&](uint32_t at, uint32_t n) -> QelError {
        world.journal.NoteInsertion(at, n);
        QelError e = plexes.sections->OnTextInserted(at, n);
        if (!e) e = plexes.fields->OnTextInserted(at, n);
        world.fib.AddCcpText(int32_t(n));
        ref.Insert(at, n);
        return e;
    };
    // Steps that change the text (0, 1 and 6) are opened with 2, the others with 7. An early
    // return of 0 still counts as a step, since the tests undo exactly as many steps as they ran.
    QelError e = world.Step(op <= 1 || op == 6 ? 2 : 7, [&]() -> QelError {
        switch (op) {
        case 0: return insertText(uint32_t(rng() % (ref.length + 1)), 1 + uint32_t(rng() % 20));
        case 1: {
            if (ref.length < 2) return 0;
            const uint32_t s = uint32_t(rng() % ref.length);
            // The end is cut off at the text length, so the closing bound at length + 1 is never
            // inside a deletion. With length 200, s = 190 and a draw of 29, the end is 200 and not
            // 220.
            const uint32_t e2 = std::min(ref.length, s + 1 + uint32_t(rng() % 30));
            world.journal.NoteDeletion(s, e2);
            QelError r = plexes.sections->OnTextDeleted(s, e2);
            if (!r) r = plexes.fields->OnTextDeleted(s, e2);
            world.fib.AddCcpText(-int32_t(e2 - s));
            ref.Delete(s, e2);
            return r;
        }
        case 2: return addPoint(uint32_t(rng() % ref.length), uint16_t(rng()));
        case 3: {
            if (ref.points.empty()) return 0;
            const uint32_t i = uint32_t(rng() % ref.points.size());
            uint16_t old = 0, now = uint16_t(rng());
            // The old element must be read before SetEntryData overwrites it, because the journal
            // call takes both the old and the new value.
            QelError r = plexes.fields->GetEntry(i, nullptr, &old);
            if (!r) r = plexes.fields->SetEntryData(i, &now);
            if (!r) r = plexes.fields->JournalDataChanged(i, &old, &now, false);
            ref.points[i].element = now;
            return r;
        }
        case 4: {
            const uint32_t i = uint32_t(rng() % ref.sections.size());
            // A split needs a CP strictly inside the range, so a range of one CP is left alone.
            // For [50, 120) the next line draws 51 to 119.
            if (ref.bounds[i + 1] - ref.bounds[i] < 2) return 0;
            const uint32_t cp = ref.bounds[i] + 1 + uint32_t(rng() % (ref.bounds[i + 1] - ref.bounds[i] - 1));
            // The last range reaches one CP past the text, so the draw can give length itself; no
            // split is made there.
            if (cp >= ref.length) return 0;
            ref.bounds.insert(ref.bounds.begin() + i + 1, cp);
            // Both halves of a split carry the same element, so the copy goes in right behind the
            // original.
            ref.sections.insert(ref.sections.begin() + i + 1, ref.sections[i]);
            return plexes.sections->SplitRangeAt(cp);
        }
        case 5: {
            const uint32_t i = uint32_t(rng() % ref.sections.size());
            // A braced list is evaluated from left to right, so the four draws land in the members
            // in the same order with every compiler.
            Section s{int16_t(rng()), uint32_t(rng()), int16_t(rng()), uint32_t(rng())};
            Section padded;
            memset(&padded, 0xCD, sizeof padded); // padding differs from the stored element's
            // The members are set one at a time so that the 0xCD bytes between them survive. The
            // reference keeps s, and only the four values may count when the plex compares or
            // stores the element.
            padded.a = s.a, padded.b = s.b, padded.c = s.c, padded.d = s.d;
            ref.sections[i] = s;
            return plexes.sections->ChangeRangeData(i, kRangeAny, &padded, false);
        }
        default: { // a field: its characters and its mark
            const uint32_t at = uint32_t(rng() % (ref.length + 1));
            QelError r = insertText(at, 3);
            // The reference has already grown by 3 here, so the mark lands on the first of the new
            // characters, and marks that stood at this CP before are now 3 further on.
            if (!r && at < ref.length) r = addPoint(at, uint16_t(rng()));
            return r;
        }
        }
    });
    return e == 0;
}

::testing::AssertionResult Matches(Plexes plexes, const Reference& ref) {
    if (plexes.fields->count != ref.points.size())
        return ::testing::AssertionFailure() << "point count " << plexes.fields->count << " vs " << ref.points.size();
    for (uint32_t i = 0; i < ref.points.size(); ++i) {
        uint32_t cp = 0;
        uint16_t element = 0;
        if (plexes.fields->GetEntry(i, &cp, &element) || cp != ref.points[i].cp || element != ref.points[i].element)
            return ::testing::AssertionFailure() << "point " << i << ": " << cp << " vs " << ref.points[i].cp;
    }
    // Without entries there may be no stored form and so no final CP to read. Otherwise index
    // count, one past the last entry, gives the final CP, which has no element.
    if (!ref.points.empty()) {
        uint32_t finalCp = 0;
        if (plexes.fields->GetEntry(plexes.fields->count, &finalCp, nullptr) || finalCp != ref.length)
            return ::testing::AssertionFailure() << "final CP " << finalCp << " vs " << ref.length;
    }
    if (plexes.sections->count != ref.sections.size())
        return ::testing::AssertionFailure() << "range count " << plexes.sections->count;
    for (uint32_t i = 0; i < ref.sections.size(); ++i) {
        uint32_t s = 0, e = 0;
        Section element{};
        if (plexes.sections->GetRange(i, &s, &e, &element) || s != ref.bounds[i] || e != ref.bounds[i + 1] ||
            !(element == ref.sections[i]))
            return ::testing::AssertionFailure() << "range " << i << ": [" << s << ", " << e << ") vs [" << ref.bounds[i]
                                                 << ", " << ref.bounds[i + 1] << ")";
    }
    return ::testing::AssertionSuccess();
}

// The flush writes out whatever waits in the plexes, so a call changes their state as well as
// reading it. On failure the text returned equals no table stream, and the caller's comparison
// fails.
std::string TableNow(DocTestWorld& world) {
    if (world.messenger.Flush()) return "<flush failed>";
    return ReadWhole(world.table);
}

class PlexJournalTest : public ::testing::TestWithParam<uint32_t> {
protected:
    TestDevice device;
};

TEST_P(PlexJournalTest, UndoAllRestoresTableRedoAllRestoresFinal) {
    std::mt19937 rng(GetParam());
    DocTestWorld world(device.Root());
    ASSERT_TRUE(world.Open(OriginalFib(), OriginalTable(), true, 0));
    Plexes plexes{};
    ASSERT_TRUE(OpenPlexes(world, &plexes));
    const std::string original = TableNow(world);
    ASSERT_TRUE(original == OriginalTable());

    Reference ref;
    // states[i] and refs[i] describe the document after i steps, with the untouched original at 0.
    // Undoing step i must therefore lead to entry i - 1.
    std::vector<std::string> states{original};
    std::vector<Reference> refs{ref};
    for (int step = 0; step < 60; ++step) {
        ASSERT_TRUE(RandomStep(world, plexes, ref, rng)) << step;
        ASSERT_TRUE(Matches(plexes, ref)) << "after step " << step;
        states.push_back(TableNow(world));
        refs.push_back(ref);
    }
    // Undo half, then a new change drops the redo steps.
    for (int i = 0; i < 30; ++i) ASSERT_EQ(world.UndoStep(), 0u) << i;
    ASSERT_TRUE(TableNow(world) == states[30]);
    ASSERT_TRUE(Matches(plexes, refs[30]));
    // Entries 0 to 30 stay. The undone steps 31 to 60 are dropped here just as the next change
    // drops them from the journals, and 30 new steps bring the count back to 60.
    states.resize(31);
    refs.resize(31);
    ref = refs[30];
    for (int step = 0; step < 30; ++step) {
        ASSERT_TRUE(RandomStep(world, plexes, ref, rng)) << step;
        states.push_back(TableNow(world));
        refs.push_back(ref);
    }
    for (int i = 60; i > 0; --i) {
        ASSERT_EQ(world.UndoStep(), 0u) << i;
        ASSERT_TRUE(Matches(plexes, refs[size_t(i) - 1])) << "after undoing step " << i;
    }
    EXPECT_TRUE(TableNow(world) == original) << "undo of everything restores the table stream";
    EXPECT_EQ(world.fib.GetCcpText(), 200u);
    for (int i = 1; i <= 60; ++i) {
        ASSERT_EQ(world.RedoStep(), 0u) << i;
        ASSERT_TRUE(Matches(plexes, refs[size_t(i)])) << "after redoing step " << i;
    }
    EXPECT_TRUE(TableNow(world) == states[60]) << "redo restores the final state";
}

// The same random steps with nothing flushed between them: held entries and waiting shifts stay in the
// plexes from one change to the next. Every step reads right; undoing everything gives the table stream
// back byte for byte and redoing it the final one; and a restore (the original streams taken up with the
// journals the run left, every step redone) reads each step's entries and ends with the same bytes.
TEST_P(PlexJournalTest, UnflushedChangesUndoRedoAndReplayFromTheOriginalStreams) {
    // Kept outside the block because the run's world is gone when the restored one is compared
    // with these values.
    std::vector<Reference> refs;
    std::string final;
    const int steps = 60;
    {
        std::mt19937 rng(GetParam());
        DocTestWorld world(device.Root());
        ASSERT_TRUE(world.Open(OriginalFib(), OriginalTable(), true, 0));
        Plexes plexes{};
        ASSERT_TRUE(OpenPlexes(world, &plexes));
        Reference ref;
        refs.push_back(ref);
        bool waited = false;
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(RandomStep(world, plexes, ref, rng)) << step;
            ASSERT_TRUE(Matches(plexes, ref)) << "after step " << step;
            // Looked at after each step, since a later step may write out what this one left.
            // Without at least one such wait the test would not exercise what it is for.
            waited = waited || plexes.sections->heldCount ||
                     plexes.fields->pendingShiftIndex != kPlexNoShift ||
                     plexes.sections->pendingShiftIndex != kPlexNoShift;
            refs.push_back(ref);
        }
        EXPECT_TRUE(waited) << "some change ended with entries or a shift waiting";
        for (int i = steps; i > 0; --i) {
            ASSERT_EQ(world.UndoStep(), 0u) << i;
            ASSERT_TRUE(Matches(plexes, refs[size_t(i) - 1])) << "after undoing step " << i;
        }
        EXPECT_TRUE(TableNow(world) == OriginalTable()) << "undo of everything restores the table stream";
        for (int i = 1; i <= steps; ++i) {
            ASSERT_EQ(world.RedoStep(), 0u) << i;
            ASSERT_TRUE(Matches(plexes, refs[size_t(i)])) << "after redoing step " << i;
        }
        final = TableNow(world);
    }
    // Only the two streams are put back to their original bytes. The journals of the run stay on
    // the device, and the redo steps below are read from them.
    ASSERT_TRUE(
        WriteHostFile(device.HostPath(std::string("/Temp/") + kDocTestPrefix + "WdDoc.qel"), OriginalFib()));
    ASSERT_TRUE(WriteHostFile(device.HostPath(std::string("/Temp/") + kDocTestPrefix + "Table.qel"),
                              OriginalTable()));
    DocTestWorld restored(device.Root());
    // The last argument is the number of steps the streams already contain: 0 here, so that all 60
    // can be redone, and 12 in the crash test, where 12 can be undone.
    ASSERT_TRUE(restored.Open("", "", false, 0));
    Plexes plexes{};
    ASSERT_TRUE(OpenPlexes(restored, &plexes));
    ASSERT_TRUE(Matches(plexes, refs[0]));
    for (int i = 1; i <= steps; ++i) {
        ASSERT_EQ(restored.RedoStep(), 0u) << i;
        ASSERT_TRUE(Matches(plexes, refs[size_t(i)])) << "after replaying step " << i;
    }
    EXPECT_TRUE(TableNow(restored) == final) << "the replay ends with the run's table stream";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlexJournalTest, ::testing::Values(11u, 12u, 13u));

// A child process makes changes, saves its state after each, then dies in the middle of the next change
// (its journal group open, the general journal's step unfinished). The next run reopens everything.
TEST(PlexJournalCrashTest, ReopenAfterKillMidGroup) {
    TestDevice device;
    const std::string afterFile = device.HostPath("/after.bin");
    const int steps = 12;
    // Each exit code from 2 to 8 names the stage at which the child gave up, so the assertion
    // below shows which call failed.
    const int end = RunInChild([&] {
        DocTestWorld world(device.Root());
        Plexes plexes{};
        if (!world.Open(OriginalFib(), OriginalTable(), true, 0) || !OpenPlexes(world, &plexes))
            EndChild(2);
        std::mt19937 rng(77);
        Reference ref;
        for (int i = 0; i < steps; ++i)
            if (!RandomStep(world, plexes, ref, rng) || world.Checkpoint())
                EndChild(3);
        if (!WriteHostFile(afterFile, ReadWhole(world.table)))
            EndChild(4);
        // The next change: its first general record and a journalled entry reach the disk, then death.
        if (world.messenger.StartChange())
            EndChild(5);
        // The change is put together by hand, without Step, so that it can stop halfway. Neither
        // the plexes nor the text count hear of the insertion, and the entry is journalled without
        // being added, so the table stream keeps the state after step 12.
        world.journal.ResetIfIdle();
        world.journal.BeginChange();
        world.journal.NoteInsertion(10, 4);
        uint16_t element = 0x4242;
        if (world.journal.WriteRecord() || world.journal.Flush())
            EndChild(6);
        if (plexes.fields->JournalEntryAdded(0, 10, &element) || plexes.fields->FlushJournal())
            EndChild(7);
        // SIGKILL cannot be caught, so no destructor runs and no buffer is written on the way out;
        // the next run finds just what had reached the disk.
        raise(SIGKILL);
        EndChild(8);
    });
    ASSERT_EQ(end, 128 + SIGKILL) << "child ended with " << end;
    std::string after;
    ASSERT_TRUE(ReadHostFile(afterFile, after));

    DocTestWorld world(device.Root());
    ASSERT_TRUE(world.Open("", "", false, steps));
    Plexes plexes{};
    ASSERT_TRUE(OpenPlexes(world, &plexes));
    ASSERT_TRUE(TableNow(world) == after);
    for (int i = 0; i < steps; ++i) ASSERT_EQ(world.UndoStep(), 0u) << i;
    EXPECT_TRUE(TableNow(world) == OriginalTable());
    for (int i = 0; i < steps; ++i) ASSERT_EQ(world.RedoStep(), 0u) << i;
    EXPECT_TRUE(TableNow(world) == after);
    // And the reopened journals take new changes.
    std::mt19937 rng(5);
    Reference ref; // not compared: only the journal mechanics matter here
    ref.length = world.fib.GetCcpText();
    ASSERT_EQ(world.Step(2, [&] {
        world.journal.NoteInsertion(0, 2);
        world.fib.AddCcpText(2);
        QelError e = plexes.sections->OnTextInserted(0, 2);
        return e ? e : plexes.fields->OnTextInserted(0, 2);
    }), 0u);
    const std::string edited = TableNow(world);
    ASSERT_EQ(world.UndoStep(), 0u);
    EXPECT_TRUE(TableNow(world) == after);
    ASSERT_EQ(world.RedoStep(), 0u);
    EXPECT_TRUE(TableNow(world) == edited);
}

TEST(PlexJournalOpenTest, DamagedJournalsAreRefused) {
    TestDevice device;
    // The lengths are given because the literals contain zero bytes, at which a plain conversion
    // would stop. keptSize is compared for accepted journals only: in the third case 30 + 11 bytes
    // shrink to the 30 of the finished group, and the fourth keeps nothing of its 15.
    struct Case { const char* what; std::string bytes; QelError result; uint32_t keptSize; } cases[] = {
        {"unknown record type", std::string("\0\0\0\0\1\0\0\0\x09\x09\1\0\0\0\0\0\0\0", 18), wordErrCorruptJournal, 0},
        {"trailer differs", std::string("\0\0\0\0\1\0\0\0\4\0\0\0\0\1\0\0\0\2\0\0\0\4\2\0\0\0\0\0\0\0", 30),
         wordErrCorruptJournal, 0},
        {"open group dropped",
         std::string("\0\0\0\0\1\0\0\0\4\0\0\0\0\1\0\0\0\2\0\0\0\4\1\0\0\0\0\0\0\0", 30) +
             std::string("\xFE\x7F\xFE\x7F\xFE\x7F\xFE\x7F\4\0\0", 11),
         0, 30},
        {"group cut short dropped", std::string("\0\0\0\0\1\0\0\0\4\0\0\0\0\1\0", 15), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocTestWorld world(device.Root());
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/7sed.qel"), c.bytes));
        ASSERT_TRUE(world.Open(OriginalFib(), OriginalTable(), true, 0));
        // Cleared after Open and before Init, so that Init takes up the file written above.
        world.context.createJournals = 0;
        auto* sections = new DRangePlex();
        world.SetObjects({sections});
        EXPECT_EQ(sections->Init(&world.context, 6), c.result);
        // The size is read after the world is closed, when the shortened journal is on the device.
        world.Close();
        if (c.result == 0) {
            std::string kept;
            ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/7sed.qel"), kept));
            EXPECT_EQ(kept.size(), c.keptSize);
        }
    }
}

} // namespace

}  // namespace scribon
