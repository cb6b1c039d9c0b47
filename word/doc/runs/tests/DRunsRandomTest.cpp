// The run tables under random edits against a reference of every character's properties: property
// changes over ranges and paragraphs, appends at the end, page splits, then undo of everything back to
// the original tables and redo to the final ones; the same after a child process is killed in the middle
// of a change; huge paragraph properties in the Data stream grown and shrunk, undone and redone.
#include "wince/testing/TestSupport.h"
#include "word/doc/runs/tests/RunTestFixtures.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/doc/testing/DocPropertyWalk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>

namespace scribon {

namespace {

// The FC of the first character. Characters are two bytes wide, so index u in the reference stands
// for FC kRandomBase + 2 * u: index 5 is FC 1034.
constexpr uint32_t kRandomBase = 1024;

std::string RandomRepeat(const std::string& sprm, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += sprm;
    return s;
}

// Character grpprls: bold, italic, size, font, hidden text, and long lists that fill pages.
const std::vector<std::string>& RandomChpPool() {
    // Each literal carries its byte count because the lists contain zero bytes, where a plain C
    // string would end. The last two entries are 120 and 220 bytes long; RandomLayout does not use
    // them, so they reach the pages only through edits.
    static const std::vector<std::string> pool = {
        "",
        std::string("\x35\x08\x01", 3),
        std::string("\x36\x08\x01", 3),
        std::string("\x35\x08\x01\x36\x08\x01", 6),
        std::string("\x43\x4A\x18\x00", 4),
        std::string("\x4F\x4A\x02\x00\x43\x4A\x14\x00", 8),
        std::string("\x3C\x08\x01\x35\x08\x01", 6),
        RandomRepeat(std::string("\x43\x4A\x18\x00", 4), 30),
        RandomRepeat(std::string("\x43\x4A\x16\x00", 4), 55),
    };
    return pool;
}

// Paragraph properties (istd first): justification, indents, the inner-cell mark, long lists.
const std::vector<std::string>& RandomPapPool() {
    // The last two entries are 162 and 282 bytes long, two for the istd and the rest repeated
    // sprms. RandomLayout uses only the first five, so the long ones come in through
    // FormatParagraph.
    static const std::vector<std::string> pool = {
        std::string("\0\0", 2),
        std::string("\0\0\x03\x24\x01", 5),
        std::string("\x01\0\x0F\x84\x68\x01", 6),
        std::string("\x02\0\x03\x24\x02\x4B\x24\x01", 8),
        std::string("\0\0" "\x0F\x84\x10\x00" "\x03\x24\x01", 9),
        std::string("\0\0", 2) + RandomRepeat(std::string("\x0F\x84\x20\x00", 4), 40),
        std::string("\x01\0", 2) + RandomRepeat(std::string("\x11\x84\x30\x00", 4), 70),
    };
    return pool;
}

// What a typed run keeps of the properties before it.
std::string RandomStripChp(std::string s) {
    uint32_t n = uint32_t(s.size());
    bool stripped = false;
    // The strip works in place and lowers n, but the string keeps its old size, so the result is
    // cut to n afterwards. An error becomes a text that no run in the pools holds, which makes the
    // next comparison fail instead of passing unnoticed.
    if (ChpxStripForAppend(reinterpret_cast<uint8_t*>(s.data()), &n, &stripped)) return "<error>";
    return s.substr(0, n);
}

// The paragraph counterpart, written out here instead of calling the model, so that the expected
// value is independent of it. The istd is kept and the list is walked sprm by sprm, leaving out
// three opcodes. Pool entry 3 is the istd, 0x2403 with operand 2 and 0x244B with operand 1; the
// last three of its eight bytes go and five remain.
std::string RandomStripPap(const std::string& s) {
    // Under four bytes there is no room for an opcode after the istd, so nothing can be dropped.
    if (s.size() < 4) return s;
    std::string out = s.substr(0, 2);
    for (size_t at = 2; at < s.size();) {
        uint32_t size = 0;
        if (GetSprmLength(reinterpret_cast<const uint8_t*>(s.data()) + at, uint32_t(s.size() - at), &size)) return "<error>";
        const uint16_t op = ReadU16LE(reinterpret_cast<const uint8_t*>(s.data()) + at);
        if (op != 0x2443 && op != 0x244B && op != 0xC63F) out += s.substr(at, size);
        at += size;
    }
    return out;
}

// The expected state, kept per character and not per run, so it does not depend on how the tables
// divide or merge runs. Both property vectors must have the same length after every completed
// step, and papStarts must name the start of each paragraph in rising order.
struct RandomReference {
    std::vector<std::string> chp, pap; // per 2-byte character from kRandomBase on
    std::vector<uint32_t> papStarts;  // the paragraphs' first FCs, in order
};

// Builds the starting tables and fills ref with the same properties, so ref must come in empty.
// The 16 character runs are 8 to 24 bytes wide and take 248 bytes in all, so the text is 124
// characters and ends at FC 1272.
RunsLayout RandomLayout(RandomReference* ref) {
    RunsLayout l;
    const auto& cp = RandomChpPool();
    const auto& pp = RandomPapPool();
    std::vector<RunSpec> chpA, chpB, pap;
    uint32_t fc = kRandomBase;
    for (int i = 0; i < 16; ++i) {
        // Since 5 and 7 share no factor, the index visits 0, 5, 3, 1, 6, 4, 2 and starts over, so
        // neighbouring runs always differ.
        const std::string& props = cp[(i * 5) % 7];
        const uint32_t width = 8 + 4 * (i % 5);
        (i < 9 ? chpA : chpB).push_back({fc, fc + width, props, props.empty()});
        for (uint32_t u = 0; u < width / 2; ++u) ref->chp.push_back(props);
        fc += width;
    }
    const uint32_t end = fc;
    // Paragraph widths cycle through 24, 32 and 40 bytes, unrelated to the character runs, so the
    // two tables have different boundaries. Over 248 bytes this gives eight paragraphs, the last
    // ending exactly at the end of the text.
    for (uint32_t p = kRandomBase, i = 0; p < end; ++i) {
        const uint32_t limit = std::min(end, p + 24 + 8 * (i % 3));
        const std::string& props = pp[i % 5];
        pap.push_back({p, limit, props});
        ref->papStarts.push_back(p);
        for (uint32_t u = p; u < limit; u += 2) ref->pap.push_back(props);
        p = limit;
    }
    l.pages = {RunsMakePage(false, chpA), RunsMakePage(false, chpB), RunsMakePage(true, pap)};
    // The bins name the pages by number in the order of l.pages: 2 and 3 for characters, 4 for
    // paragraphs. The first nine character runs take 136 bytes, so the boundary between pages 2
    // and 3 is FC 1160.
    l.chpBin = RunsMakeBin({kRandomBase, chpB.front().first, end}, {2, 3});
    l.papBin = RunsMakeBin({kRandomBase, end}, {4});
    return l;
}

// Every run against the reference.
::testing::AssertionResult RandomMatches(RunsWorld& w, const RandomReference& ref) {
    for (int table = 0; table < 2; ++table) {
        std::vector<DocRun> runs;
        // The cast gives both branches of the conditional one pointer type, so the same walk
        // serves both tables.
        if (QelError e = DocCollectRuns(table ? static_cast<DPx*>(w.papx) : w.chpx, &runs))
            return ::testing::AssertionFailure() << "collect " << e;
        const std::vector<std::string>& expected = table ? ref.pap : ref.chp;
        uint32_t fc = kRandomBase;
        for (const DocRun& r : runs) {
            // Each run must begin where the one before it ended. Together with the check of the
            // last FC below, this proves that the runs cover the text once, without gaps or
            // overlaps; how many runs there are does not matter.
            if (r.firstFc != fc) return ::testing::AssertionFailure() << "gap at " << fc << " table " << table;
            for (uint32_t u = r.firstFc; u < r.limitFc; u += 2)
                if ((u - kRandomBase) / 2 >= expected.size() || expected[(u - kRandomBase) / 2] != r.bytes)
                    return ::testing::AssertionFailure() << "table " << table << " fc " << u;
            fc = r.limitFc;
        }
        if (fc != kRandomBase + 2 * expected.size()) return ::testing::AssertionFailure() << "end " << fc;
    }
    return ::testing::AssertionSuccess();
}

// Makes the same random change to the tables and to the reference. It holds references to both, so
// they must outlive it, and the reference is updated only after the table call has succeeded. A
// seed always gives the same sequence, so a failing step can be repeated.
class RandomEditor {
public:
    RandomEditor(RunsWorld& world, RandomReference& reference, uint32_t seed)
        : w(world), ref(reference), rng(seed) {}

    uint32_t End() const { return kRandomBase + 2 * uint32_t(ref.chp.size()); }
    uint32_t PapEnd() const { return kRandomBase + 2 * uint32_t(ref.pap.size()); }
    // Gives 0 to n - 1; n must not be zero. Taking the remainder directly, and not through a
    // library distribution, keeps the sequence the same on every standard library.
    uint32_t Pick(uint32_t n) { return uint32_t(rng() % n); }

    // Sets one pool entry on a range of 1 to 12 characters. The old properties handed to the table
    // belong to the run at fc alone, so a range over several runs is worked through piece by
    // piece, with a fresh lookup before each.
    QelError Format() {
        const auto& pool = RandomChpPool();
        const std::string& props = pool[Pick(uint32_t(pool.size()))];
        const uint32_t units = uint32_t(ref.chp.size());
        // The range is clipped to the text. With 124 characters and a = 120, four are left, so b
        // lies between 121 and 124.
        const uint32_t a = Pick(units), b = a + 1 + Pick(std::min(units - a, 12u));
        const uint32_t f = kRandomBase + 2 * a, l = kRandomBase + 2 * b;
        uint32_t fc = f;
        for (int guard = 0; fc < l; ++guard) {
            // A call may succeed without applying anything, and fc then stays where it is. The
            // guard turns endless repeats into an error.
            if (guard > 400) return generalErrInvalidParameter;
            uint32_t run = 0, length = 0, limit = 0;
            uint8_t old[kPxPropertyBuffer];
            QelError e = w.chpx->FindRunForFc(fc, &run);
            if (!e) e = w.chpx->GetRun(run, nullptr, nullptr, nullptr, &length, old);
            bool applied = false;
            if (!e)
                e = w.chpx->ApplyCharacterProperties(fc, l, reinterpret_cast<const uint8_t*>(props.data()),
                                                     uint32_t(props.size()), old, length, &applied);
            if (!e && applied) e = w.chpx->FindRunForFc(fc, &run);
            if (!e && applied) e = w.chpx->GetRun(run, nullptr, &limit, nullptr, nullptr, nullptr);
            if (e) return e;
            // Work goes on at the end of the run that now holds fc. When nothing was applied fc is
            // kept, and the next pass looks the run up again, because its index and properties may
            // have changed.
            if (applied) fc = limit;
        }
        for (uint32_t u = a; u < b; ++u) ref.chp[u] = props;
        return 0;
    }

    QelError FormatParagraph() {
        const auto& pool = RandomPapPool();
        const std::string& props = pool[Pick(uint32_t(pool.size()))];
        const size_t i = Pick(uint32_t(ref.papStarts.size()));
        const uint32_t first = ref.papStarts[i];
        const uint32_t limit = i + 1 < ref.papStarts.size() ? ref.papStarts[i + 1] : PapEnd();
        uint32_t length = 0;
        uint8_t old[kPxPropertyBuffer];
        // Any character of the paragraph will do for reading the old properties, as they are the
        // same throughout. Picking one at random also tests lookups away from the paragraph's
        // first FC.
        QelError e = w.papx->GetPropertiesAtFc(first + 2 * Pick((limit - first) / 2), nullptr, &length, old);
        if (!e)
            e = w.papx->ApplyParagraphProperties(first, reinterpret_cast<const uint8_t*>(props.data()),
                                                 uint32_t(props.size()), old, length, false, 0);
        if (e) return e;
        for (uint32_t u = first; u < limit; u += 2) ref.pap[(u - kRandomBase) / 2] = props;
        return 0;
    }

    // Adds 1 to 6 characters to both tables, each continuing from its last character at end - 2.
    // They form a new paragraph, and both tables must grow by the same amount or the reference
    // vectors drift apart.
    QelError Append() {
        const uint32_t units = 1 + Pick(6);
        const uint32_t end = End();
        QelError e = w.chpx->AppendRunFrom(end + 2 * units, end - 2);
        if (e) return e;
        const std::string kept = RandomStripChp(ref.chp.back());
        for (uint32_t u = 0; u < units; ++u) ref.chp.push_back(kept);
        // Still the old end: PapEnd counts ref.pap, which has not grown yet, while End already
        // includes the new characters.
        const uint32_t papEnd = PapEnd();
        if ((e = w.papx->AppendRunFrom(papEnd + 2 * units, papEnd - 2))) return e;
        const std::string pkept = RandomStripPap(ref.pap.back());
        ref.papStarts.push_back(papEnd);
        for (uint32_t u = 0; u < units; ++u) ref.pap.push_back(pkept);
        return 0;
    }

    // One change: formatting alone (a range change), or appends with formatting around them.
    QelError Step() {
        const uint32_t what = Pick(4);
        if (what == 0) return w.world.Step(1, [&] { return Format(); });
        if (what == 1) return w.world.Step(1, [&] { return FormatParagraph(); });
        // For 3, all four changes belong to one step, so a single undo has to take back the
        // appends and the formatting together. Format and FormatParagraph read the sizes from the
        // reference again and can therefore hit the characters just appended.
        return w.world.Step(0, [&]() -> QelError {
            QelError e = Append();
            if (!e && what == 3) e = Format();
            if (!e && what == 3) e = Append();
            if (!e && what == 3) e = FormatParagraph();
            return e;
        });
    }

    RunsWorld& w;
    RandomReference& ref;
    std::mt19937 rng;
};

TEST(DRunsRandomTest, EditsUndoneAndRedone) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        RandomReference ref;
        RunsWorld w;
        ASSERT_EQ(w.Open(RandomLayout(&ref)), 0u);
        ASSERT_TRUE(RandomMatches(w, ref));
        RandomEditor editor(w, ref, seed);
        // The entry at index n is the state after n steps, so 50 steps leave 51 entries and
        // undoing step n must give entry n - 1.
        std::vector<std::string> states = {w.State()};
        std::vector<RandomReference> refs = {ref};
        for (int step = 0; step < 50; ++step) {
            ASSERT_EQ(editor.Step(), 0u) << step;
            ASSERT_TRUE(RandomMatches(w, ref)) << step;
            states.push_back(w.State());
            refs.push_back(ref);
        }
        EXPECT_GT(w.chpx->binCount, 2u) << "pages were split or appended";
        for (int step = 50; step > 0; --step) {
            ASSERT_EQ(w.world.UndoStep(), 0u) << step;
            ASSERT_EQ(w.State(), states[step - 1]) << step;
        }
        ASSERT_TRUE(RandomMatches(w, refs[0]));
        for (int step = 1; step <= 50; ++step) {
            ASSERT_EQ(w.world.RedoStep(), 0u) << step;
            ASSERT_EQ(w.State(), states[step]) << step;
        }
        // The undo loop does not touch ref, so it still describes the final text that redo has to
        // reach.
        ASSERT_TRUE(RandomMatches(w, ref));
    }
}

// A page formatted until it splits, then undone, is the page it was before that change, byte for byte;
// undoing every change gives the original runs.
TEST(DRunsRandomTest, PageFormattedUntilItSplitsIsRestoredByUndo) {
    RandomReference ref;
    RunsWorld w;
    ASSERT_EQ(w.Open(RandomLayout(&ref)), 0u);
    const std::string original = w.State();
    const std::string longProps = RandomChpPool()[7];
    std::string before;
    int changes = 0;
    while (w.chpx->binCount == 2 && changes < 60) {
        // Distinct long properties for one character after another.
        std::string props = longProps;
        // Byte 2 is the operand of the first sprm. A different value each time keeps every
        // 120-byte list distinct, so none repeats one used by an earlier change.
        props[2] = char(changes);
        // Every second character is formatted, leaving an untouched one between. Even the sixtieth
        // change, at FC 1260, stays inside the text, which ends at 1272.
        const uint32_t fc = kRandomBase + 4 * uint32_t(changes);
        // Taken again before each change, so when the loop ends it holds page 2 as it was just
        // before the change that split it.
        before = w.PageBytes(2);
        ASSERT_EQ(w.world.Step(1, [&]() -> QelError {
            for (int guard = 0; guard < 8; ++guard) {
                uint32_t run = 0, length = 0;
                uint8_t old[kPxPropertyBuffer];
                bool applied = false;
                QelError e = w.chpx->FindRunForFc(fc, &run);
                if (!e) e = w.chpx->GetRun(run, nullptr, nullptr, nullptr, &length, old);
                if (!e)
                    e = w.chpx->ApplyCharacterProperties(fc, fc + 2, reinterpret_cast<const uint8_t*>(props.data()),
                                                         uint32_t(props.size()), old, length, &applied);
                if (e || applied) return e;
            }
            return generalErrInvalidParameter;
        }), 0u);
        ++changes;
    }
    ASSERT_GT(w.chpx->binCount, 2u);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.PageBytes(2), before);
    EXPECT_EQ(w.chpx->binCount, 2u);
    // Starts at 1 because the splitting change has been undone already.
    for (int i = 1; i < changes; ++i) ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.State(), original);
}

TEST(DRunsRandomTest, ReopenAfterKillMidChange) {
    TestDevice device;
    const std::string savedFile = device.HostPath("/saved.bin");
    RandomReference original;
    const RunsLayout layout = RandomLayout(&original);
    // The child works on the same device root, so its files are there for the parent afterwards.
    // Each failure in it ends with its own code, and only death by the signal gives the value
    // asserted below.
    const int end = RunInChild([&] {
        RandomReference ref;
        RunsWorld w(device.Root());
        if (w.Open(RandomLayout(&ref)))
            EndChild(2);
        RandomEditor editor(w, ref, 7);
        for (int i = 0; i < 30; ++i)
            if (editor.Step())
                EndChild(3);
        if (w.world.Checkpoint())
            EndChild(4);
        // The step count goes first, on a line of its own. The parent splits at the first newline
        // only, so later newline bytes in the state do no harm.
        const std::string saved = std::to_string(w.world.state.undoPosition) + "\n" + w.State();
        if (!WriteHostFile(savedFile, saved))
            EndChild(5);
        // The next change reaches the disk only in its journal, then the process dies.
        if (w.world.BeginStep(1))
            EndChild(6);
        uint32_t run = 0, length = 0;
        uint8_t old[kPxPropertyBuffer];
        bool applied = false;
        if (w.chpx->FindRunForFc(kRandomBase, &run) || w.chpx->GetRun(run, nullptr, nullptr, nullptr, &length, old))
            EndChild(7);
        const std::string props = RandomChpPool()[4];
        uint32_t limit = 0;
        if (w.chpx->GetRun(run, nullptr, &limit, nullptr, nullptr, nullptr))
            EndChild(8);
        if (w.chpx->ApplyCharacterProperties(kRandomBase, limit, reinterpret_cast<const uint8_t*>(props.data()), 4, old,
                                             length, &applied))
            EndChild(9);
        if (w.chpx->FlushJournal())
            EndChild(10);
        // SIGKILL cannot be caught, so no destructor or checkpoint runs and the open step is never
        // ended. The line after it is reached only if the signal could not be raised.
        raise(SIGKILL);
        EndChild(11);
    });
    ASSERT_EQ(end, 128 + SIGKILL) << "child ended with " << end;
    std::string saved;
    ASSERT_TRUE(ReadHostFile(savedFile, saved));
    const uint32_t steps = uint32_t(std::stoul(saved.substr(0, saved.find('\n'))));
    const std::string after = saved.substr(saved.find('\n') + 1);

    RunsWorld w(device.Root());
    ASSERT_EQ(w.Reopen(steps), 0u);
    // The state saved before the interrupted change is expected, so reopening must drop what that
    // change left in the journal.
    EXPECT_EQ(w.State(), after);
    for (uint32_t i = 0; i < steps; ++i) ASSERT_EQ(w.world.UndoStep(), 0u) << i;
    EXPECT_TRUE(RandomMatches(w, original));
    for (uint32_t i = 0; i < steps; ++i) ASSERT_EQ(w.world.RedoStep(), 0u) << i;
    EXPECT_EQ(w.State(), after);
    // The reopened journals take new changes.
    RandomReference ref = original;
    RandomEditor editor(w, ref, 1234);
    const std::string before = w.State();
    ASSERT_EQ(w.world.Step(1, [&] { return editor.FormatParagraph(); }), 0u);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.State(), before);
}

// The paragraph's grpprl as the sprm engine sees it: from the page, or from the Data stream when the
// page holds only the 0x6646 reference.
std::string RandomEffectivePapx(RunsWorld& w, uint32_t fc, uint32_t* dataOffset) {
    // Returns the istd followed by the grpprl in both cases, so results compare directly wherever
    // the bytes are stored. dataOffset must not be null; it becomes 0 when the properties are in
    // the page.
    uint32_t length = 0;
    uint8_t bytes[kPxPropertyBuffer];
    if (w.papx->GetPropertiesAtFc(fc, nullptr, &length, bytes)) return "<error>";
    *dataOffset = 0;
    // A reference is exactly eight bytes: the istd, the opcode and a four-byte offset into the
    // Data stream. The block there starts with a 16-bit length, followed by that many bytes
    // without an istd.
    if (length == 8 && ReadU16LE(bytes + 2) == 0x6646) {
        *dataOffset = ReadU32LE(bytes + 4);
        // Brings the stream up to date before it is read whole; without it, changes not yet
        // written could be missed.
        if (w.world.Checkpoint()) return "<error>";
        const std::string data = ReadWhole(w.world.data);
        const uint32_t n = ReadU16LE(reinterpret_cast<const uint8_t*>(data.data()) + *dataOffset);
        return std::string(reinterpret_cast<char*>(bytes), 2) + data.substr(*dataOffset + 2, n);
    }
    return std::string(reinterpret_cast<char*>(bytes), length);
}

TEST(DRunsRandomTest, HugeParagraphPropertiesGrowAndShrink) {
    RunsWorld w;
    const std::string small("\x01\0\x03\x24\x01", 5);
    RunsLayout l = OnePageEachForHuge(small);
    ASSERT_EQ(w.Open(l, true), 0u);
    const std::string dataBefore = ReadWhole(w.world.data);
    DocWorldSprmProvider provider(&w.world, nullptr);
    const std::string grow1 = RandomRepeat(std::string("\x0F\x84\x20\x00", 4), 150);  // 600 bytes
    const std::string grow2 = RandomRepeat(std::string("\x0F\x84\x30\x00", 4), 150);  // same size
    const std::string grow3 = RandomRepeat(std::string("\x11\x84\x40\x00", 4), 180);  // longer
    const std::string back = std::string("\x03\x24\x02", 3);
    std::vector<std::string> states = {w.State() + ReadWhole(w.world.data)};
    std::vector<std::string> effective = {small};
    uint32_t d = 0;
    // Past 488 bytes: the model stores the PAPX in the Data stream and the page points at it.
    ASSERT_EQ(w.world.Step(1, [&]() -> QelError {
        const std::string papx = std::string("\x01\0", 2) + grow1;
        uint8_t stored[kPxPropertyBuffer];
        uint32_t storedLength = 0;
        QelError e = StorePapx(&provider, true, reinterpret_cast<const uint8_t*>(papx.data()), uint32_t(papx.size()),
                               stored, &storedLength, sizeof stored);
        // Here the lists are as the page holds them, istd included, so the last arguments are
        // false and 0. Once the properties are in the Data stream, the later calls pass bare
        // grpprls with true and the block's offset.
        return e ? e : w.papx->ApplyParagraphProperties(1030, stored, storedLength,
                                                        reinterpret_cast<const uint8_t*>(small.data()), 5, false, 0);
    }), 0u);
    effective.push_back(std::string("\x01\0", 2) + grow1);
    // Besides checking the result, this sets d, which the next change needs as the block's offset.
    // The call must stay between the two steps.
    ASSERT_EQ(RandomEffectivePapx(w, 1030, &d), effective.back());
    const uint32_t firstBlock = d;
    states.push_back(w.State() + ReadWhole(w.world.data));
    // The same size: rewritten in place.
    ASSERT_EQ(w.world.Step(1, [&] {
        return w.papx->ApplyParagraphProperties(1030, reinterpret_cast<const uint8_t*>(grow2.data()), 600,
                                                reinterpret_cast<const uint8_t*>(grow1.data()), 600, true, d);
    }), 0u);
    effective.push_back(std::string("\x01\0", 2) + grow2);
    ASSERT_EQ(RandomEffectivePapx(w, 1030, &d), effective.back());
    EXPECT_EQ(d, firstBlock);
    states.push_back(w.State() + ReadWhole(w.world.data));
    // Longer: a new block; the old one and every other Data byte stay as they were.
    ASSERT_EQ(w.world.Step(1, [&] {
        return w.papx->ApplyParagraphProperties(1030, reinterpret_cast<const uint8_t*>(grow3.data()), 720,
                                                reinterpret_cast<const uint8_t*>(grow2.data()), 600, true, d);
    }), 0u);
    effective.push_back(std::string("\x01\0", 2) + grow3);
    ASSERT_EQ(RandomEffectivePapx(w, 1030, &d), effective.back());
    EXPECT_NE(d, firstBlock);
    const std::string data = ReadWhole(w.world.data);
    // The part before the first block equals the whole earlier stream, so that block was put
    // exactly at its end. The next check skips the two length bytes and finds the replaced grow2
    // list still in place.
    EXPECT_EQ(data.substr(0, firstBlock), dataBefore);
    EXPECT_EQ(data.substr(firstBlock + 2, 600), grow2);
    states.push_back(w.State() + data);
    // Short again: back into the page.
    ASSERT_EQ(w.world.Step(1, [&] {
        return w.papx->ApplyParagraphProperties(1030, reinterpret_cast<const uint8_t*>(back.data()), 3,
                                                reinterpret_cast<const uint8_t*>(grow3.data()), 720, true, d);
    }), 0u);
    effective.push_back(std::string("\x01\0", 2) + back);
    ASSERT_EQ(RandomEffectivePapx(w, 1030, &d), effective.back());
    EXPECT_EQ(d, 0u);
    states.push_back(w.State() + ReadWhole(w.world.data));
    // Undoing step 2 is the hard case: grow2 was written over grow1 in the same block, so the
    // earlier 600 bytes must be put back there. Only the original part of the stream is compared,
    // as it may stay longer after undo.
    for (int i = 4; i > 0; --i) {
        ASSERT_EQ(w.world.UndoStep(), 0u) << i;
        EXPECT_EQ(RandomEffectivePapx(w, 1030, &d), effective[i - 1]) << i;
        const std::string now = ReadWhole(w.world.data);
        EXPECT_EQ(now.substr(0, dataBefore.size()), dataBefore) << i;
    }
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(w.world.RedoStep(), 0u) << i;
        EXPECT_EQ(RandomEffectivePapx(w, 1030, &d), effective[i]) << i;
    }
    EXPECT_EQ(w.State() + ReadWhole(w.world.data), states.back());
}

} // namespace

}  // namespace scribon
