// Plexes: counts from lcb, stored forms made and grown, element layouts, searches and the edits of point
// and range plexes, as tables of cases.
#include "wince/DiskFull.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace scribon {

namespace {

// Builds stored bytes: every CP as four little-endian bytes, then elementBytes copies of fill. It
// also serves for single 32-bit values in expected journal bytes.
std::string Cps(std::initializer_list<uint32_t> cps, size_t elementBytes = 0, uint8_t fill = 0) {
    std::string s;
    for (uint32_t cp : cps) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), cp);
        s.append(b, 4);
    }
    s.append(elementBytes, char(fill));
    return s;
}

// The world is opened by Make, and a test that calls Make again closes it first. The member kind
// tells PlexBytes which plex to cut out. Make's parameter of the same name hides it and does not
// set it, so a test must set the member itself before it uses PlexBytes.
class PlexTest : public ::testing::Test {
protected:
    // A table stream with 100 bytes of padding, the plex's bytes at fc 100, then 50 trailing bytes.
    template <typename Plex> Plex* Make(int32_t kind, const std::string& plexBytes, const uint32_t* stories = nullptr,
                                        uint32_t lcbOverride = 0xFFFFFFFF) {
        const uint32_t none[7] = {100, 0, 0, 0, 0, 0, 0};
        // Zero is a real length here, a plex without stored form, so 0xFFFFFFFF stands for "use
        // the size of the bytes". An override may also claim more than the stream holds.
        const uint32_t lcb = lcbOverride != 0xFFFFFFFF ? lcbOverride : uint32_t(plexBytes.size());
        // The filler before and after the plex lets a test see whether a write went outside the
        // plex or moved its neighbours wrongly.
        tableBytes = std::string(100, 'p') + plexBytes + std::string(50, 'z');
        const std::string fibBytes = MakeTestFib(stories ? stories : none, {{uint32_t(kind), 100, lcb}});
        EXPECT_TRUE(world.Open(fibBytes, tableBytes, true, 0));
        auto* plex = new Plex();
        // The result is kept and not asserted, because some tests expect Init to fail.
        initResult = plex->Init(&world.context, kind);
        world.SetObjects({plex});
        return plex;
    }
    // Offset and length are read from the fib after the flush, since an edit can change both. A
    // length of zero gives an empty string, and a block past the end of the stream gives a text
    // that matches no expected bytes.
    std::string PlexBytes() {
        EXPECT_EQ(world.messenger.Flush(), 0u);
        std::string all = ReadWhole(world.table);
        const uint32_t fc = world.fib.GetFc(kind), lcb = world.fib.GetLcb(kind);
        return fc + lcb <= all.size() ? all.substr(fc, lcb) : "<outside>";
    }
    TestDevice device;
    // Declared after device, whose root it needs; members are destroyed in reverse order, so the
    // device also outlives the world.
    DocTestWorld world{device.Root()};
    std::string tableBytes;
    QelError initResult = 0;
    uint32_t kind = 0;
};

TEST_F(PlexTest, CountFromLcb) {
    // A plex of n entries takes 4 * (n + 1) CP bytes plus n elements, so the count is (lcb - 4) /
    // (4 + element size) and must come out even. Kind 22 has 4-byte elements: 20 gives 16 / 8 = 2,
    // while 14 leaves a remainder and is refused. Lengths 0 and 4 both mean no entries.
    struct Case { int32_t kind; uint32_t lcb; QelError result; uint32_t count; } cases[] = {
        {22, 12, 0, 1},   {22, 0, 0, 0},   {22, 4, 0, 0},   {22, 20, 0, 2},  {2, 16, 0, 2},
        {22, 1, wordErrNotWordDocument, 0}, {22, 3, wordErrNotWordDocument, 0},
        {22, 14, wordErrNotWordDocument, 0}, {2, 15, wordErrNotWordDocument, 0},
        {23, 8, 0, 1},    {6, 36, 0, 2},   {6, 37, wordErrNotWordDocument, 0},
        {22, 1000, wordErrNotWordDocument, 0}, // past the end of the table stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " lcb " << c.lcb);
        world.Close();
        // For a length of 1000 no plex bytes are written, so the stream has 150 bytes and the
        // claimed block runs past its end.
        auto* plex = Make<DPointPlex>(c.kind, std::string(c.lcb > 200 ? 0 : c.lcb, '\0'), nullptr, c.lcb);
        EXPECT_EQ(initResult, c.result);
        if (c.result == 0) {
            EXPECT_EQ(plex->count, c.count);
        }
    }
}

TEST_F(PlexTest, AppendEntriesGrowsStoredForm) {
    kind = 2;
    auto* plex = Make<DPointPlex>(2, "", nullptr, 0);
    ASSERT_EQ(initResult, 0u);
    // One CP more than there are elements: the last one, 50, is the final CP.
    const uint32_t cps[] = {5, 9, 50};
    const int16_t elements[] = {7, -2};
    ASSERT_EQ(plex->AppendEntries(2, cps, elements), 0u);
    EXPECT_EQ(plex->count, 2u);
    EXPECT_TRUE(PlexBytes() == Cps({5, 9, 50}) + std::string("\x07\x00\xFE\xFF", 4));
    EXPECT_EQ(world.fib.GetLcb(2), 16u);
    EXPECT_EQ(world.fib.GetFc(2), 150u) << "a plex without stored form gets a block of its own";
    // The first new CP takes the place of the old final CP, so 50 disappears from the stored form
    // and 70 closes it. The length becomes 4 * 4 + 3 * 2 = 22.
    const uint32_t more[] = {60, 70};
    const int16_t third[] = {3};
    ASSERT_EQ(plex->AppendEntries(1, more, third), 0u);
    EXPECT_TRUE(PlexBytes() == Cps({5, 9, 60, 70}) + std::string("\x07\x00\xFE\xFF\x03\x00", 6));
    EXPECT_EQ(world.fib.GetLcb(2), 22u);
    EXPECT_TRUE(ReadWhole(world.table).substr(0, 100) == std::string(100, 'p'));
}

TEST_F(PlexTest, CreateEmptyPerKind) {
    // Each row has the kind, the seven story lengths and the CPs expected. For kind 16 the CP is
    // 100 while only the first story has text, and 100 + 5 + 1 = 106 as soon as another one has 5
    // characters. The rows of kinds 3, 5 and 47 expect two CPs, the others one.
    struct Case { int32_t kind; uint32_t stories[7]; std::vector<uint32_t> cps; } cases[] = {
        {3, {100, 10, 0, 0, 0, 0, 0}, {0, 11}},
        {3, {100, 0, 0, 0, 0, 0, 0}, {0, 3}},
        {5, {100, 0, 0, 7, 0, 0, 0}, {0, 8}},
        {47, {100, 0, 0, 0, 1, 0, 0}, {0, 3}},
        {2, {100, 10, 0, 0, 0, 0, 0}, {111}},
        {16, {100, 0, 0, 0, 0, 0, 0}, {100}},
        {16, {100, 0, 5, 0, 0, 0, 0}, {106}},
        {17, {100, 0, 5, 0, 0, 0, 0}, {7}},
        {22, {100, 1, 2, 3, 4, 5, 6}, {123}},
        {40, {100, 0, 0, 0, 0, 0, 0}, {100}},
        {40, {100, 1, 0, 0, 0, 0, 0}, {102}},
        {42, {100, 1, 0, 0, 0, 0, 0}, {102}},
        {59, {100, 0, 0, 0, 0, 0, 9}, {11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        world.Close();
        kind = uint32_t(c.kind);
        auto* plex = Make<DPointPlex>(c.kind, "", c.stories, 0);
        ASSERT_EQ(initResult, 0u);
        // Without a stored form the new block goes to the end of the stream, so the size before
        // the call is the expected offset.
        const uint32_t sizeBefore = uint32_t(ReadWhole(world.table).size());
        ASSERT_EQ(plex->CreateEmpty(), 0u);
        std::string expect;
        for (uint32_t cp : c.cps) expect += Cps({cp});
        EXPECT_EQ(world.fib.GetFc(kind), sizeBefore);
        EXPECT_TRUE(PlexBytes() == expect);
        // The count is the one a load of the same bytes gives: the text plexes of notes and comments
        // start with their closing guard range, which a reopened document counts.
        const uint32_t lcb = world.fib.GetLcb(kind);
        // For kind 3, which has no element bytes, the CPs 0 and 11 take 8 bytes and give (8 - 4) /
        // (0 + 4) = 1. A lone final CP takes 4 bytes and gives 0.
        EXPECT_EQ(plex->count, lcb >= 4 ? (lcb - 4) / (plex->storedSize + 4) : 0u);
    }
    world.Close();
    auto* plex = Make<DPointPlex>(6, "", nullptr, 0);
    EXPECT_EQ(plex->CreateEmpty(), generalErrInvalidParameter) << "sections have no creation rule";
}

TEST_F(PlexTest, ElementLayoutsRoundTrip) {
    struct Case { int32_t kind; uint32_t stored, memory; } cases[] = {
        {2, 2, 2}, {4, 30, 32}, {6, 12, 16}, {16, 2, 2}, {22, 4, 4}, {40, 26, 28},
        {56, 22, 24}, {75, 6, 6}, {89, 4, 4}, {95, 8, 8}, {102, 30, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        DPointPlex plex;
        // No Init is needed: sizes and layout depend on the kind alone, so a bare plex will do.
        plex.kind = c.kind;
        plex.SetStoredElementSize();
        plex.SetMemoryElementSize();
        ASSERT_EQ(plex.storedSize, c.stored);
        ASSERT_EQ(plex.memorySize, c.memory);
        uint8_t stored[32], memory[32], again[32];
        // Multiples of 0x11 cut to a byte differ from each other over the whole element, so a
        // swapped or lost byte cannot go unnoticed. The memory copy starts out as 0xAA, and
        // garbage left in its padding must not reach the encoded bytes.
        for (uint32_t i = 0; i < c.stored; ++i) stored[i] = uint8_t(0x11 * (i + 1));
        memset(memory, 0xAA, sizeof memory);
        plex.DecodeElement(stored, memory);
        plex.EncodeElement(memory, again);
        EXPECT_EQ(memcmp(stored, again, c.stored), 0);
    }
    // List levels: stored byte, byte, 32-bit, 16-bit; in memory the two wide fields change places.
    DPointPlex plex;
    plex.kind = 95;
    plex.SetStoredElementSize();
    plex.SetMemoryElementSize();
    // The four bytes from offset 2 read 0x11223344 in little-endian order and the last two 0x5566.
    // In the struct below the 16-bit field comes first, so a plain copy of the 8 bytes would fail.
    const uint8_t stored[8] = {1, 2, 0x44, 0x33, 0x22, 0x11, 0x66, 0x55};
    struct { uint8_t a, b; uint16_t c; uint32_t d; } memory{};
    plex.DecodeElement(stored, &memory);
    EXPECT_EQ(memory.a, 1);
    EXPECT_EQ(memory.b, 2);
    EXPECT_EQ(memory.c, 0x5566);
    EXPECT_EQ(memory.d, 0x11223344u);
    // Sections: the padding of the memory layout never reaches the stored form.
    DPointPlex sections;
    sections.kind = 6;
    sections.SetStoredElementSize();
    sections.SetMemoryElementSize();
    uint8_t padded[16];
    // All 16 bytes are filled first and the fields then written at offsets 0, 4, 8 and 12, so
    // bytes 2, 3, 10 and 11 keep 0xEE. Any 0xEE in the output would mean that padding was copied.
    memset(padded, 0xEE, sizeof padded);
    const int16_t a = -3;
    const uint32_t b = 0x01020304;
    memcpy(padded, &a, 2);
    memcpy(padded + 4, &b, 4);
    memcpy(padded + 8, &a, 2);
    memcpy(padded + 12, &b, 4);
    uint8_t out[12];
    sections.EncodeElement(padded, out);
    const uint8_t expect[12] = {0xFD, 0xFF, 4, 3, 2, 1, 0xFD, 0xFF, 4, 3, 2, 1};
    EXPECT_EQ(memcmp(out, expect, 12), 0);
}

class PointPlexTest : public PlexTest {
protected:
    // CPs 10, 20, 20, 30, final 40; elements 1, 2, 3, 4 (kind 16: two bytes each).
    DPointPlex* MakeSample() {
        kind = 16;
        std::string bytes = Cps({10, 20, 20, 30, 40});
        // Entry i, counted from 1, gets the bytes i and 16 * i, so the third has 03 30. Each
        // element can be told apart, also in the journal bytes that
        // DeletionRemovesAndJournalsFromTheTop expects.
        for (uint8_t i = 1; i <= 4; ++i) bytes += std::string{char(i), char(i * 16)};
        auto* plex = Make<DPointPlex>(16, bytes);
        EXPECT_EQ(initResult, 0u);
        return plex;
    }
    std::vector<uint32_t> AllCps(DPointPlex* plex) {
        std::vector<uint32_t> out;
        // The loop includes index count, so the last value returned is the final CP.
        for (uint32_t i = 0; i <= plex->count; ++i) {
            uint32_t cp = 0;
            EXPECT_EQ(plex->GetEntry(i, &cp, nullptr), 0u);
            out.push_back(cp);
        }
        return out;
    }
};

TEST_F(PointPlexTest, Searches) {
    auto* plex = MakeSample();
    // The CPs are 10, 20, 20, 30 and the final 40. Index 4 for CP 31 shows that the final CP
    // counts for the first search. An insertion at 20 goes behind both entries, at 3, but "find"
    // gives the first of them, 1; between entries it gives the one before with exists false, and
    // past the final CP it fails.
    struct Case { const char* what; uint32_t cp; QelError result; bool exists; uint32_t index; } cases[] = {
        {"first at or after", 20, 0, true, 1},   {"first at or after", 21, 0, true, 3},
        {"first at or after", 31, 0, true, 4},   {"first at or after", 5, 0, true, 0},
        {"last before", 20, 0, true, 0},         {"last before", 10, 0, false, 0},
        {"last before", 35, 0, true, 3},         {"last before", 21, 0, true, 2},
        {"insert index", 20, 0, false, 3},       {"insert index", 5, 0, false, 0},
        {"insert index", 30, 0, false, 4},       {"find", 35, 0, false, 3},
        {"find", 45, wpdmErrIndexOutOfRange, false, 3}, {"find", 20, 0, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.cp);
        bool exists = false;
        // An index no search can return, so one that was never written is noticed.
        uint32_t index = 99;
        std::string what = c.what;
        QelError e = 0;
        // FindInsertIndex takes its two outputs the other way round from the others. Its flag is
        // then overwritten with false, so the table says nothing about it.
        if (what == "first at or after") e = plex->FindFirstEntryAtOrAfter(c.cp, &exists, &index);
        else if (what == "last before") e = plex->FindLastEntryBefore(c.cp, &exists, &index);
        else if (what == "insert index") e = plex->FindInsertIndex(c.cp, &index, &exists), exists = false;
        else e = plex->FindCp(c.cp, &exists, &index);
        EXPECT_EQ(e, c.result);
        // After an error the outputs are not compared, so the index in the failing row has no
        // meaning.
        if (e == 0) {
            EXPECT_EQ(exists, c.exists);
            EXPECT_EQ(index, c.index);
        }
    }
    world.Close();
    kind = 16;
    auto* empty = Make<DPointPlex>(16, "", nullptr, 0);
    // Both outputs start with wrong values, so an empty plex must write them: nothing found, index
    // 0, and no error.
    bool found = true;
    uint32_t index = 9;
    EXPECT_EQ(empty->FindCp(5, &found, &index), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(index, 0u);
}

// The shift waits past the end of its change (every read adds it) and goes into the stored form at Flush.
TEST_F(PointPlexTest, InsertionIsDeferredUntilFlush) {
    auto* plex = MakeSample();
    const std::string before = PlexBytes();
    // The stored form as the window holds it, without what waits in the plex.
    auto stored = [&] {
        // Only the window is flushed here. Flushing the plex or the messenger would apply the
        // waiting shift and hide what the test looks for.
        EXPECT_EQ(plex->window->Flush(), 0u);
        return ReadWhole(world.table).substr(world.fib.GetFc(kind), world.fib.GetLcb(kind));
    };
    // Entries at the insertion point move too: both at 20 go to 25, and the final CP goes from 40
    // to 45.
    ASSERT_EQ(plex->OnTextInserted(20, 5), 0u);
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 25, 25, 35, 45}));
    EXPECT_TRUE(stored() == before) << "stored CPs change only at Flush";
    ASSERT_EQ(plex->EndChange(), 0u);
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 25, 25, 35, 45}));
    EXPECT_TRUE(stored() == before) << "the end of a change leaves the shift waiting";
    ASSERT_EQ(plex->Flush(), 0u);
    EXPECT_EQ(plex->pendingShiftIndex, kPlexNoShift);
    // The first 20 bytes are the five CPs; the elements behind them are not compared.
    EXPECT_TRUE(PlexBytes().substr(0, 20) == Cps({10, 25, 25, 35, 45}));
}

TEST_F(PointPlexTest, DeletionRemovesAndJournalsFromTheTop) {
    auto* plex = MakeSample();
    // The change is opened and the deletion noted by hand, because the plex is called without
    // Step.
    world.journal.BeginChange();
    world.journal.NoteDeletion(15, 25);
    ASSERT_EQ(plex->OnTextDeleted(15, 25), 0u);
    // Both entries at 20 go; the entry at 30 and the final CP 40 each move down by 10. The entry
    // now at index 1 must bring its own element along, whose first byte is 4.
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 20, 30}));
    uint8_t element[2];
    ASSERT_EQ(plex->GetEntry(1, nullptr, element), 0u);
    EXPECT_EQ(element[0], 4);
    EXPECT_EQ(plex->groupRecordCount, 2u);
    ASSERT_EQ(plex->EndChange(), 0u);
    ASSERT_EQ(plex->FlushJournal(), 0u);
    // Group: header, two removal records (entry 2 first, then entry 1), trailer.
    std::string journal;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/7fldMom.qel"), journal));
    // Both records carry CP 20, as it was before the deletion, with the elements 03 30 and 02 20
    // of MakeSample. Taking the higher index first keeps the lower one valid. The trailer has the
    // header's two values in reverse order.
    const std::string expect = Cps({0, 2}) + std::string("\x01", 1) + Cps({20}) + std::string("\x03\x30\x01", 3) +
                               std::string("\x01", 1) + Cps({20}) + std::string("\x02\x20\x01", 3) + Cps({2, 0});
    EXPECT_TRUE(journal == expect) << testing::PrintToString(std::vector<uint8_t>(journal.begin(), journal.end()));
}

TEST_F(PointPlexTest, WritesAndPendingShift) {
    auto* plex = MakeSample();
    ASSERT_EQ(plex->OnTextInserted(20, 5), 0u);
    // The CP given is the one to be read back: it must come out as 27, without the waiting 5 on
    // top.
    ASSERT_EQ(plex->SetEntryCp(2, 27), 0u); // behind the pending shift
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 25, 27, 35, 45}));
    uint8_t element[2] = {9, 9};
    // Index 4 equals the count: it has a CP, the final one, but no element, so writing data there
    // fails while writing the CP succeeds. Index 5 has neither.
    EXPECT_EQ(plex->SetEntryData(4, element), wpdmErrIndexOutOfRange) << "no element at the final CP";
    EXPECT_EQ(plex->SetEntryCp(4, 50), 0u) << "the final CP may be written";
    EXPECT_EQ(plex->GetEntry(5, nullptr, nullptr), wpdmErrIndexOutOfRange);

    // An entry inserted after the pending shift's first index does not get the shift a second time.
    ASSERT_EQ(plex->OnTextInserted(30, 1), 0u); // pending from index 3
    // The new entry lies behind the first shifted index, yet must read 40 and not 41. The
    // neighbours keep their shifted CPs: 35 reads 36, and the final 50 reads 51.
    ASSERT_EQ(plex->InsertEntry(4, 40, element), 0u);
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 25, 27, 36, 40, 51}));
    // One inserted before it moves the first index, so the shifted entries stay the same.
    ASSERT_EQ(plex->OnTextInserted(26, 1), 0u); // pending from index 2
    // The new entry pushes the first shifted entry from index 2 to 3. If the waiting index stayed
    // at 2, the entry at 25 would read 26.
    ASSERT_EQ(plex->InsertEntry(1, 12, element), 0u);
    EXPECT_EQ(AllCps(plex), (std::vector<uint32_t>{10, 12, 25, 28, 37, 41, 52}));
    ASSERT_EQ(plex->EndChange(), 0u);
    EXPECT_TRUE(PlexBytes().substr(0, 28) == Cps({10, 12, 25, 28, 37, 41, 52}));
}

TEST_F(PointPlexTest, LastEntryGoneRemovesStoredForm) {
    kind = 16;
    auto* plex = Make<DPointPlex>(16, Cps({10, 40}) + std::string("\x01\x02", 2));
    ASSERT_EQ(initResult, 0u);
    ASSERT_EQ(plex->DeleteEntry(0, 10, 0), 0u);
    EXPECT_EQ(plex->count, 0u);
    EXPECT_EQ(world.fib.GetLcb(16), 0u);
    // The stream is read without a flush first, so the removal must already have reached it. All
    // 10 bytes of the plex are gone, its final CP included, and the trailing bytes have closed up.
    EXPECT_TRUE(ReadWhole(world.table) == std::string(100, 'p') + std::string(50, 'z'));
}

class RangePlexTest : public PlexTest {
protected:
    // Ranges [0,10) [10,20) [20,30), elements 1, 2, 3 (kind 55: two bytes each).
    DRangePlex* MakeSample() {
        kind = 55;
        auto* plex = Make<DRangePlex>(55, Cps({0, 10, 20, 30}) + std::string("\x01\x00\x02\x00\x03\x00", 6));
        EXPECT_EQ(initResult, 0u);
        return plex;
    }
    // Flattens each range to start, end and element, so a whole plex compares as one list. The
    // 2-byte element variable fits kind 55 and would be too small for kinds with wider elements.
    std::vector<uint32_t> Ranges(DRangePlex* plex) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < plex->count; ++i) {
            uint32_t s = 0, e = 0;
            int16_t element = 0;
            EXPECT_EQ(plex->GetRange(i, &s, &e, &element), 0u);
            out.insert(out.end(), {s, e, uint32_t(element)});
        }
        return out;
    }
};

TEST_F(RangePlexTest, FindRange) {
    auto* plex = MakeSample();
    // A range includes its start and excludes its end: 9 is in the first range and 10 in the
    // second. CP 30 is the final CP and belongs to none. The rows after it check that a failed
    // search does not disturb the next.
    struct Case { uint32_t cp; QelError result; uint32_t index; } cases[] = {
        {0, 0, 0}, {9, 0, 0}, {10, 0, 1}, {29, 0, 2}, {30, wpdmErrIndexOutOfRange, 0}, {15, 0, 1}, {5, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t index = 99;
        EXPECT_EQ(plex->FindRange(c.cp, &index), c.result) << c.cp;
        if (c.result == 0) {
            EXPECT_EQ(index, c.index) << c.cp;
        }
    }
}

// The search starts where earlier ones ended: in any order, with an empty range and CPs before the first
// boundary, it finds what a search from scratch finds.
TEST_F(RangePlexTest, SearchesInAnyOrderFindTheSameRanges) {
    kind = 55;
    // The ranges are [5, 10), the empty [10, 10), [10, 20), [20, 400) and [400, 401). CP 10 must
    // give index 2, since the empty range holds no CP, and CPs 0 and 4 lie before the first range.
    auto* plex = Make<DRangePlex>(55, Cps({5, 10, 10, 20, 400, 401}) + std::string(10, '\x01'));
    ASSERT_EQ(initResult, 0u);
    struct Case { uint32_t cp; QelError result; uint32_t index; } cases[] = {
        {7, 0, 0},  {0, wpdmErrIndexOutOfRange, 0}, {400, 0, 4}, {10, 0, 2}, {4, wpdmErrIndexOutOfRange, 0},
        {19, 0, 2}, {399, 0, 3}, {5, 0, 0}, {401, wpdmErrIndexOutOfRange, 0}, {20, 0, 3}, {9, 0, 0}, {200, 0, 3},
    };
    // Later passes begin where the one before ended, so the first rows are also searched from a
    // different starting point.
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& c : cases) {
            uint32_t index = 99;
            EXPECT_EQ(plex->FindRange(c.cp, &index), c.result) << c.cp;
            if (c.result == 0) {
                EXPECT_EQ(index, c.index) << c.cp;
            }
            plex->InvalidateCachedRange(); // searched again, not answered from the last range
        }
    }
}

// Reading forwards takes the range after the last one found; walks with an empty range, a jump back, a
// jump ahead past several ranges and a pending shift must find what a fresh search finds.
TEST_F(RangePlexTest, ForwardWalksFindTheSameRanges) {
    kind = 55;
    auto* plex = Make<DRangePlex>(55, Cps({0, 10, 10, 20, 30, 40}) + std::string(10, '\x01'));
    ASSERT_EQ(initResult, 0u);
    // Going from 9 to 10 has to step over the empty range 1, where simply taking the next range
    // would be wrong. From 5 to 35 the walk passes over several ranges, and 12 after 35 goes back.
    struct Step { uint32_t cp; uint32_t index; } walk[] = {
        {0, 0}, {9, 0}, {10, 2}, {19, 2}, {20, 3}, {29, 3}, {30, 4}, {39, 4}, {5, 0}, {35, 4}, {12, 2}, {25, 3},
    };
    for (const auto& step : walk) {
        uint32_t index = 99;
        EXPECT_EQ(plex->FindRange(step.cp, &index), 0u) << step.cp;
        EXPECT_EQ(index, step.index) << step.cp;
    }
    uint32_t index = 99;
    EXPECT_EQ(plex->FindRange(40, &index), wpdmErrIndexOutOfRange);
    ASSERT_EQ(plex->OnTextInserted(15, 5), 0u); // ranges from index 2 on end 5 later
    // With the waiting 5 added, the last three ranges are [10, 25), [25, 35) and [35, 45). CP 24
    // is therefore still in range 2, though the stored boundary says 20.
    Step shifted[] = {{0, 0}, {10, 2}, {24, 2}, {25, 3}, {34, 3}, {35, 4}, {44, 4}, {3, 0}, {30, 3}};
    for (const auto& step : shifted) {
        EXPECT_EQ(plex->FindRange(step.cp, &index), 0u) << step.cp;
        EXPECT_EQ(index, step.index) << step.cp;
    }
    EXPECT_EQ(plex->FindRange(45, &index), wpdmErrIndexOutOfRange);
}

TEST_F(RangePlexTest, TextEdits) {
    // records is the number of boundaries the edit removes. Deleting [5, 15) removes the one at 10
    // and leaves [0, 10) with element 2, that of the range holding the end of the deletion. Edits
    // that merely move boundaries add no record to the plex's group.
    struct Case {
        const char* what;
        bool insert;
        uint32_t a, b;
        std::vector<uint32_t> ranges;
        uint32_t records;
    } cases[] = {
        {"insert 5 at 12", true, 12, 5, {0, 10, 1, 10, 25, 2, 25, 35, 3}, 0},
        {"insert at a boundary lengthens the later range", true, 10, 5, {0, 10, 1, 10, 25, 2, 25, 35, 3}, 0},
        {"delete [5,15) merges", false, 5, 15, {0, 10, 2, 10, 20, 3}, 1},
        {"delete [12,14) shortens", false, 12, 14, {0, 10, 1, 10, 18, 2, 18, 28, 3}, 0},
        {"delete [5,25) merges three", false, 5, 25, {0, 10, 3}, 2},
        {"delete [10,20) leaves the boundary at 10", false, 10, 20, {0, 10, 1, 10, 20, 3}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.Close();
        auto* plex = MakeSample();
        if (c.insert) ASSERT_EQ(plex->OnTextInserted(c.a, c.b), 0u);
        else ASSERT_EQ(plex->OnTextDeleted(c.a, c.b), 0u);
        EXPECT_EQ(Ranges(plex), c.ranges);
        EXPECT_EQ(plex->groupRecordCount, c.records);
    }
}

TEST_F(RangePlexTest, WritesChangesAndLoad) {
    auto* plex = MakeSample();
    int16_t same = 2;
    ASSERT_EQ(plex->ChangeRangeData(1, kRangeAny, &same, false), 0u);
    EXPECT_EQ(plex->groupRecordCount, 0u) << "an equal element writes and journals nothing";
    int16_t other = 7;
    // The first argument is an index and the second a CP, with kRangeAny in the place of the one
    // not used. CP 25 selects range 2.
    ASSERT_EQ(plex->ChangeRangeData(kRangeAny, 25, &other, false), 0u);
    EXPECT_EQ(plex->groupRecordCount, 1u);
    EXPECT_EQ(Ranges(plex), (std::vector<uint32_t>{0, 10, 1, 10, 20, 2, 20, 30, 7}));

    ASSERT_EQ(plex->OnTextInserted(12, 5), 0u);
    const uint32_t start = 11;
    // Moving the start of range 2 also moves the end of range 1, since they share one boundary. It
    // must read 11, not 16, although the shift of 5 from the insertion at 12 still waits.
    ASSERT_EQ(plex->SetRange(2, &start, nullptr, nullptr), 0u); // behind the pending shift
    EXPECT_EQ(Ranges(plex), (std::vector<uint32_t>{0, 10, 1, 10, 11, 2, 11, 35, 7}));
    EXPECT_EQ(plex->GetRange(3, nullptr, nullptr, nullptr), wpdmErrIndexOutOfRange);

    ASSERT_EQ(plex->SplitRangeAt(5), 0u);
    EXPECT_EQ(Ranges(plex), (std::vector<uint32_t>{0, 5, 1, 5, 10, 1, 10, 11, 2, 11, 35, 7}));

    world.Close();
    kind = 3;
    // Kind 3 has no elements, so three CPs are the whole stored form. CompleteLoad leaves the
    // boundary at 40 alone, but the range behind it then ends at 43 where the stored final CP was
    // 41.
    auto* notes = Make<DRangePlex>(3, Cps({0, 40, 41}));
    ASSERT_EQ(initResult, 0u);
    ASSERT_EQ(notes->CompleteLoad(), 0u);
    uint32_t s = 0, e = 0;
    ASSERT_EQ(notes->GetRange(1, &s, &e, nullptr), 0u);
    EXPECT_EQ(s, 40u);
    EXPECT_EQ(e, 43u);
}

// A range split while a text shift waits (a new paragraph after typing) reads right at once, keeps the
// shift waiting, and the stored form is right once the shift is applied.
TEST_F(RangePlexTest, SplitsWhileAShiftWaits) {
    // Inserting 1 at 12 first gives [0, 10), [10, 21) and [21, 31), with the shift waiting. The
    // splits are given in these shifted CPs: 25 cuts the last range into [21, 25) and [25, 31).
    struct Case {
        const char* what;
        std::vector<uint32_t> splits;
        std::vector<uint32_t> ranges;
    } cases[] = {
        {"behind the shift's first boundary", {25}, {0, 10, 1, 10, 21, 2, 21, 25, 3, 25, 31, 3}},
        {"in the range the text went into", {13}, {0, 10, 1, 10, 13, 2, 13, 21, 2, 21, 31, 3}},
        {"before the shifted ranges", {5}, {0, 5, 1, 5, 10, 1, 10, 21, 2, 21, 31, 3}},
        {"several, back to front",
         {28, 24, 22},
         {0, 10, 1, 10, 21, 2, 21, 22, 3, 22, 24, 3, 24, 28, 3, 28, 31, 3}},
        {"several, front to back",
         {14, 23, 27},
         {0, 10, 1, 10, 14, 2, 14, 21, 2, 21, 23, 3, 23, 27, 3, 27, 31, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.Close();
        auto* plex = MakeSample();
        ASSERT_EQ(plex->OnTextInserted(12, 1), 0u);
        for (uint32_t cp : c.splits)
            ASSERT_EQ(plex->SplitRangeAt(cp), 0u);
        EXPECT_EQ(Ranges(plex), c.ranges);
        EXPECT_NE(plex->pendingShiftIndex, kPlexNoShift);
        // Typing on after the last split moves what follows it.
        const uint32_t last = c.splits.back();
        ASSERT_EQ(plex->OnTextInserted(last, 2), 0u);
        std::vector<uint32_t> moved = c.ranges;
        for (size_t i = 0; i < moved.size(); i += 3) {
            // Only values above the insertion point move; a boundary exactly there stays, so the
            // later range takes the text. After the split at 13, [10, 13) is unchanged and [13,
            // 21) becomes [13, 23).
            if (moved[i] > last)
                moved[i] += 2;
            if (moved[i + 1] > last)
                moved[i + 1] += 2;
        }
        EXPECT_EQ(Ranges(plex), moved);
        ASSERT_EQ(plex->ApplyPendingShift(), 0u);
        EXPECT_EQ(Ranges(plex), moved);
        std::string expected;
        for (size_t i = 0; i < moved.size(); i += 3)
            expected += Cps({moved[i]});
        // The ranges hold three values each, so the second from the end is the end of the last
        // range, which closes the CPs as the final one. The elements follow as two bytes each.
        expected += Cps({moved[moved.size() - 2]});
        for (size_t i = 0; i < moved.size(); i += 3)
            expected += std::string{char(moved[i + 2]), '\0'};
        EXPECT_EQ(PlexBytes(), expected);
    }
}

// New boundaries put in side by side (Enter after Enter) are held and go into the stored form together;
// reads, searches and the stored form after a flush must be what one insertion at a time gives, also
// when the run is broken by a split elsewhere or grows past what is held at most.
TEST_F(RangePlexTest, SplitsSideBySideReadAsIfStoredOneByOne) {
    struct Case {
        const char* what;
        uint32_t ranges;              // of 10 CPs each, elements 1, 2, ...
        std::vector<uint32_t> splits; // ranges of 5,000 CPs and a run of 1,300 splits when empty
    } cases[] = {
        {"one after another", 40, {205, 206, 207, 208, 209, 210, 211}},
        {"back to front", 40, {215, 214, 213, 212, 211, 210}},
        {"far apart", 40, {15, 305, 16, 306, 17}},
        {"the first and the last range", 40, {1, 395, 2, 396}},
        {"more than are held at most", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.Close();
        kind = 55;
        // An empty split list selects the long run: two ranges of 5,000 CPs, with the splits at 1
        // to 1300 all falling into the first.
        const bool longRun = c.splits.empty();
        std::vector<uint32_t> bounds;
        std::vector<uint16_t> elements;
        for (uint32_t i = 0; i <= c.ranges; ++i)
            bounds.push_back(longRun ? i * 5000 : i * 10);
        std::string bytes;
        for (uint32_t b : bounds)
            bytes += Cps({b});
        for (uint32_t i = 0; i < c.ranges; ++i) {
            elements.push_back(uint16_t(i + 1));
            bytes += std::string{char(i + 1), '\0'};
        }
        std::vector<uint32_t> splits = c.splits;
        if (longRun)
            for (uint32_t cp = 1; cp <= 1300; ++cp)
                splits.push_back(cp);
        auto* plex = Make<DRangePlex>(55, bytes);
        ASSERT_EQ(initResult, 0u);
        for (uint32_t cp : splits) {
            ASSERT_EQ(plex->SplitRangeAt(cp), 0u) << cp;
            // The reference finds the range by a plain walk over its own bounds and copies that
            // range's element, so it does not rely on the search being tested.
            size_t i = 0;
            while (i + 1 < bounds.size() && bounds[i + 1] <= cp)
                ++i;
            bounds.insert(bounds.begin() + long(i) + 1, cp);
            elements.insert(elements.begin() + long(i) + 1, elements[i]);
        }
        std::vector<uint32_t> expected;
        for (size_t i = 0; i + 1 < bounds.size(); ++i)
            expected.insert(expected.end(), {bounds[i], bounds[i + 1], elements[i]});
        EXPECT_EQ(Ranges(plex), expected);
        EXPECT_NE(plex->heldCount, 0u); // the last run is still held
        // Every CP, in an order that jumps about, finds its range.
        const uint32_t last = bounds.back();
        for (uint32_t k = 0; k < last; k += longRun ? 7 : 1) {
            // 7919 shares no factor with 400, so in the short cases each CP is visited exactly
            // once, in a scattered order. The long run takes every seventh k, a sample of its
            // 10,000 CPs.
            const uint32_t cp = (k * 7919u) % last;
            uint32_t index = 0;
            ASSERT_EQ(plex->FindRange(cp, &index), 0u) << cp;
            EXPECT_TRUE(bounds[index] <= cp && cp < bounds[index + 1]) << cp << " in " << index;
        }
        uint32_t index = 0;
        EXPECT_EQ(plex->FindRange(last, &index), wpdmErrIndexOutOfRange);
        std::string stored;
        for (uint32_t b : bounds)
            stored += Cps({b});
        for (uint16_t e : elements)
            stored += std::string{char(e & 0xff), char(e >> 8)};
        // PlexBytes flushes, which is what empties the held boundaries checked next. Reads and
        // searches therefore had to be compared before this line.
        EXPECT_EQ(PlexBytes(), stored);
        EXPECT_EQ(plex->heldCount, 0u);
        // What lies around the plex in the table stream is where it was, untouched.
        const std::string all = ReadWhole(world.table);
        EXPECT_EQ(all.substr(0, 100), std::string(100, 'p'));
        EXPECT_EQ(all.substr(all.size() - 50), std::string(50, 'z'));
        // Seven splits of 40 ranges leave 48 CPs and 47 elements, which makes 192 + 94 = 286
        // bytes.
        EXPECT_EQ(world.fib.GetLcb(55), uint32_t(stored.size()));
    }
}

// Reads are served from pages of the stored form kept between searches: after every kind of write the
// ranges read must be the ones stored, never what a page held before.
TEST_F(RangePlexTest, ReadsAfterEveryKindOfWriteSeeTheStoredForm) {
    kind = 55;
    std::vector<uint32_t> bounds;
    std::string elements;
    for (uint32_t i = 0; i <= 300; ++i)
        bounds.push_back(i * 10);
    for (uint32_t i = 0; i < 300; ++i)
        elements += std::string{char(i % 100 + 1), '\0'};
    std::string bytes;
    for (uint32_t b : bounds)
        bytes += Cps({b});
    auto* plex = Make<DRangePlex>(55, bytes + elements);
    ASSERT_EQ(initResult, 0u);
    // Decodes the ranges straight from the stream's bytes, without the plex's own reads. Each
    // range takes 6 bytes besides the final CP: 1804 bytes give (1804 - 4) / 6 = 300, and the
    // elements start behind the 301 CPs.
    auto stored = [&]() {
        const std::string form = PlexBytes();
        std::vector<uint32_t> out;
        const uint32_t n = uint32_t((form.size() - 4) / 6);
        for (uint32_t i = 0; i < n; ++i) {
            const auto* at = reinterpret_cast<const uint8_t*>(form.data());
            out.insert(out.end(), {ReadU32LE(at + 4 * i), ReadU32LE(at + 4 * i + 4),
                                   uint32_t(int16_t(ReadU16LE(at + 4 * (n + 1) + 2 * i)))});
        }
        return out;
    };
    const int16_t seventySeven = 77;
    // Each step works on what the earlier ones left, so order and numbers belong together. 1502
    // stays between the neighbours 1490 and 1510, the shift of 3 puts a boundary at 2003 and so
    // 2005 inside a range, and 3100 lies above the 2963 left after the deletion.
    const uint32_t newStart = 1502, finalCp = 3100;
    struct Step {
        const char* what;
        std::function<QelError()> run;
    } steps[] = {
        {"a start", [&] { return plex->SetRange(150, &newStart, nullptr, nullptr); }},
        {"an element", [&] { return plex->SetRange(200, nullptr, nullptr, &seventySeven); }},
        {"a shift applied",
         [&] {
             QelError e = plex->OnTextInserted(55, 3);
             return e ? e : plex->ApplyPendingShift();
         }},
        {"a boundary removed", [&] { return plex->RemoveBoundary(100); }},
        {"boundaries held", [&] {
             QelError e = plex->SplitRangeAt(2005);
             return e ? e : plex->SplitRangeAt(2006);
         }},
        {"a deletion",
         [&] {
             QelError e = plex->OnTextDeleted(500, 540);
             return e ? e : plex->ApplyPendingShift();
         }},
        {"the final CP", [&] { return plex->SetFinalCp(finalCp); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        plex->InvalidateCachedRange();
        (void)Ranges(plex); // every page read before the write
        ASSERT_EQ(step.run(), 0u);
        plex->InvalidateCachedRange();
        // Read before stored() is called, because that flushes the plex. The other way round, a
        // stale page or a forgotten held boundary could be hidden by the flush.
        const std::vector<uint32_t> read = Ranges(plex);
        EXPECT_EQ(read, stored());
        plex->InvalidateCachedRange();
        EXPECT_EQ(Ranges(plex), read); // and once more after the flush
    }
}

// Held boundaries that cannot be written (a full disk) stay held and read right, the stored form stays as
// it was, and they go in once there is room.
TEST_F(RangePlexTest, HeldBoundariesThatCannotBeWrittenStayHeld) {
    kind = 55;
    // 8,001 CPs and 8,000 elements of two bytes make 48,004 bytes.
    std::string bytes;
    // Larger than the window's buffer: the room is opened in the stream itself.
    for (uint32_t i = 0; i <= 8000; ++i)
        bytes += Cps({i * 10});
    for (uint32_t i = 0; i < 8000; ++i)
        bytes += std::string{char(i % 100 + 1), '\0'};
    auto* plex = Make<DRangePlex>(55, bytes);
    ASSERT_EQ(initResult, 0u);
    ASSERT_EQ(plex->window->Flush(), 0u);
    // Both buffers are emptied before the copy is taken, so the disk is short only for what the
    // splits below need.
    ASSERT_EQ(world.table->file.FlushBuffer(), 0u);
    const std::string before = ReadWhole(world.table);
    for (uint32_t cp : {40005u, 40006u, 40007u})
        ASSERT_EQ(plex->SplitRangeAt(cp), 0u);
    const std::vector<uint32_t> ranges = Ranges(plex);
    // No room at all from here on. The result is stored and the limit lifted before anything is
    // checked, so that a failed check cannot leave later tests with a full disk.
    WinceInjectDiskFull(0);
    const QelError failed = plex->Flush();
    WinceInjectDiskFull(kWinceDiskUnlimited);
    EXPECT_NE(failed, 0u);
    EXPECT_EQ(plex->heldCount, 3u);
    EXPECT_EQ(Ranges(plex), ranges);
    // Writes out whatever the window still has, so a half-done insertion would show in the
    // comparison that follows.
    ASSERT_EQ(plex->window->Flush(), 0u);
    EXPECT_TRUE(ReadWhole(world.table) == before);
    ASSERT_EQ(plex->Flush(), 0u);
    EXPECT_EQ(plex->heldCount, 0u);
    EXPECT_EQ(Ranges(plex), ranges);
    // Each of the three splits adds one CP of four bytes and one element of two.
    EXPECT_EQ(PlexBytes().size(), bytes.size() + 3 * 6);
}

// Held boundaries outlive the end of their change (the next change's splits join the run) and go into
// the stored form at Flush.
TEST_F(RangePlexTest, HeldBoundariesGoIntoTheStoredFormAtFlush) {
    auto* plex = MakeSample();
    ASSERT_EQ(plex->SplitRangeAt(12), 0u);
    ASSERT_EQ(plex->EndChange(), 0u);
    // The first split is still held after its EndChange, so this one joins it and the count
    // reaches 2 without a write in between.
    ASSERT_EQ(plex->SplitRangeAt(14), 0u);
    EXPECT_EQ(plex->heldCount, 2u);
    ASSERT_EQ(plex->EndChange(), 0u);
    EXPECT_EQ(plex->heldCount, 2u);
    EXPECT_EQ(Ranges(plex), (std::vector<uint32_t>{0, 10, 1, 10, 12, 2, 12, 14, 2, 14, 20, 2, 20, 30, 3}));
    ASSERT_EQ(plex->Flush(), 0u);
    EXPECT_EQ(plex->heldCount, 0u);
    ASSERT_EQ(plex->window->Flush(), 0u);
    const std::string all = ReadWhole(world.table);
    // Five ranges take 6 * 4 + 5 * 2 = 34 bytes, still at offset 100.
    EXPECT_EQ(all.substr(100, 34),
              Cps({0, 10, 12, 14, 20, 30}) + std::string("\x01\x00\x02\x00\x02\x00\x02\x00\x03\x00", 10));
}

TEST_F(RangePlexTest, SequentialScans) {
    auto* plex = MakeSample();
    ASSERT_EQ(plex->window->Seek(0, 0), 0u);
    // Says that no range has been read yet, so the first call cannot take its start from the end
    // of the one before. It has to be set again whenever the window is moved by hand.
    plex->forwardScanEnd = kRangeNotRead;
    std::vector<uint32_t> seen;
    for (int i = 0; i < 3; ++i) {
        uint32_t s = 0, e = 0;
        ASSERT_EQ(plex->ReadNextRange(&s, &e), 0u);
        seen.insert(seen.end(), {s, e});
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 10, 10, 20, 20, 30}));
    // Byte 8 is the third CP, 20, the start of the last range. The backward scan begins there, so
    // its first result is [20, 30).
    ASSERT_EQ(plex->window->Seek(0, 8), 0u);
    plex->backwardScanStart = kRangeNotRead;
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        uint32_t s = 0, e = 0;
        ASSERT_EQ(plex->ReadPrevRange(&s, &e), 0u);
        seen.insert(seen.end(), {s, e});
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{20, 30, 10, 20, 0, 10}));
}

} // namespace

}  // namespace scribon
