// The .docx document information record and the editable-range plex kept in its table stream.
#include "foundation/base/ByteOrder.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace scribon {

namespace {

// The image is written by DXmlFib itself, so it has the layout that Load reads. streamSize must be
// at least the record's size, because WriteRecord gets only a pointer and no length.
std::string FibRecordBytes(const std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>& kinds,
                           uint32_t streamSize)
{
    // Without listed kinds, every kind one byte apart like a new record; with them, the others empty at
    // the stream's end.
    DXmlFib fib;
    // The order in which a new record lays out its kinds, which is not numeric: 108 comes third
    // and so gets 204 + 2 = 206.
    const uint32_t order[] = {96, 97, 108, 109, 111, 104, 105, 110, 98, 99, 100,
                              101, 102, 103, 106, 107, 112, 113, 114, 115, 116, 117};
    for (uint32_t i = 0; i < 22; ++i) fib.SetFc(order[i], kinds.empty() ? 204 + i : streamSize);
    for (const auto& [kind, place] : kinds) {
        fib.SetFc(kind, place.first);
        fib.SetLcb(kind, place.second);
    }
    std::string b(streamSize, '\0');
    fib.WriteRecord(reinterpret_cast<uint8_t*>(b.data()));
    return b;
}

TEST(DXmlFibTest, NewRecordAndNotices)
{
    TestDevice device;
    DocxWorld world(device.Root());
    ASSERT_TRUE(world.Open(true, 0));
    // The record in memory already has its places, yet the stream is still zeros: the values reach
    // it only with Save.
    EXPECT_EQ(DocxReadWhole(world.table), std::string(226, '\0'));
    struct {
        uint32_t kind, place;
    } places[] = {{96, 204}, {97, 205}, {108, 206}, {111, 208}, {112, 220}, {113, 221}, {116, 224}, {117, 225}};
    for (const auto& p : places) {
        EXPECT_EQ(world.fib.GetFc(p.kind), p.place) << p.kind;
        EXPECT_EQ(world.fib.GetLcb(p.kind), 0u) << p.kind;
    }
    // 95 and 118 lie just outside the kinds 96 to 117 and answer 0 instead of a neighbour's place.
    EXPECT_EQ(world.fib.GetFc(95), 0u);
    EXPECT_EQ(world.fib.GetFc(118), 0u);

    // Ten bytes written into kind 97's data through its window: the notices move the kinds behind it.
    DataStream window;
    ASSERT_EQ(window.Attach(world.table, &world.map, 97, 205, 0, 512, 75), kQelOk);
    ASSERT_EQ(window.Insert(10, "0123456789"), kQelOk);
    ASSERT_EQ(window.Flush(), kQelOk);
    // Kind 97 keeps its start and takes the ten bytes as its length, while the places behind it
    // grow by ten: 206 becomes 216 and 225 becomes 235. Kind 96 at 204 lies in front and stays.
    EXPECT_EQ(world.fib.GetFc(97), 205u);
    EXPECT_EQ(world.fib.GetLcb(97), 10u);
    EXPECT_EQ(world.fib.GetFc(108), 216u);
    EXPECT_EQ(world.fib.GetFc(117), 235u);
    EXPECT_EQ(world.fib.GetFc(96), 204u);

    // Notices of other streams and other messages change nothing.
    DShiftNotifyMessage other;
    other.streamId = kQelUnknown;
    other.delta = 100;
    ASSERT_EQ(world.fib.ReceiveMessage(kStreamNoticeKey, &other), kQelOk);
    other.streamId = 95;
    ASSERT_EQ(world.fib.ReceiveMessage(kStreamNoticeKey, &other), kQelOk);
    EXPECT_EQ(world.fib.GetFc(117), 235u);

    // Saved and loaded again: the same values, in record order on disk (kind 117 at offset 168).
    world.fib.AddCcpText(7);
    world.fib.AddCcpFtn(2);
    EXPECT_TRUE(world.fib.HasSubdocuments());
    ASSERT_EQ(world.fib.Save(), kQelOk);
    const std::string saved = DocxReadWhole(world.table);
    const auto* p = reinterpret_cast<const uint8_t*>(saved.data());
    // A kind takes eight bytes on disk, place then length: kind 117 is the 22nd, so its place is
    // at 21 * 8 = 168, and kind 97's length is at 8 + 4 = 12. The pairs end at 176, where the
    // counts begin.
    EXPECT_EQ(ReadU32LE(p + 168), 235u);
    EXPECT_EQ(ReadU32LE(p + 12), 10u);
    EXPECT_EQ(ReadU32LE(p + 176), 7u);
    EXPECT_EQ(ReadU32LE(p + 180), 2u);
    DXmlFib again;
    ASSERT_EQ(again.Load(world.table), kQelOk);
    EXPECT_EQ(again.GetFc(117), 235u);
    EXPECT_EQ(again.GetCcpTotal(), 9u);
    world.fib.AddCcpFtn(-2);
    EXPECT_FALSE(world.fib.HasSubdocuments());
}

// A plex's first window is placed at the stream's end, not at its kind's place in the record: its
// growth moves nothing that lies in front of it, and the record still loads after it is saved.
TEST(DXmlFibTest, AWindowAtTheEndMovesNothingInFront)
{
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t base;
        uint32_t bytes;
    } cases[] = {
        {"the first kind", 96, 226, 28},
        {"a kind in the middle", 107, 226, 30},
        {"the last kind", 117, 226, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        DocxWorld world(device.Root());
        ASSERT_TRUE(world.Open(true, 0));
        uint32_t places[kXmlFibKindCount];
        for (uint32_t k = kXmlFibFirstKind; k <= kXmlFibLastKind; ++k)
            places[k - kXmlFibFirstKind] = world.fib.GetFc(k);
        DataStream window;
        ASSERT_EQ(window.Attach(world.table, &world.map, c.kind, c.base, 0, 512, 75), kQelOk);
        ASSERT_EQ(window.Insert(c.bytes, std::string(c.bytes, 'x').data()), kQelOk);
        ASSERT_EQ(window.Flush(), kQelOk);
        // Kind 96 is the telling case: it stands first in the record, so a shift by record order
        // would move the other 21 kinds, although their places, 205 to 225, lie below the window's
        // 226.
        for (uint32_t k = kXmlFibFirstKind; k <= kXmlFibLastKind; ++k)
            if (k != c.kind) EXPECT_EQ(world.fib.GetFc(k), places[k - kXmlFibFirstKind]) << k;
        world.fib.SetFc(c.kind, c.base);
        world.fib.SetLcb(c.kind, c.bytes);
        // A kind placed behind the window moves with it.
        DataStream before;
        ASSERT_EQ(before.Attach(world.table, &world.map, 97, 205, 0, 512, 75), kQelOk);
        ASSERT_EQ(before.Insert(4, "abcd"), kQelOk);
        ASSERT_EQ(before.Flush(), kQelOk);
        EXPECT_EQ(world.fib.GetLcb(97), 4u);
        EXPECT_EQ(world.fib.GetFc(c.kind), c.base + 4);
        ASSERT_EQ(world.fib.Save(), kQelOk);
        DXmlFib again;
        EXPECT_EQ(again.Load(world.table), kQelOk);
    }
}

TEST(DXmlFibTest, PlacesThatDoNotCheckAreRefused)
{
    struct Case {
        const char* what;
        // The inner pair is place and length. Data may touch, as 204 + 10 meets the next kind at
        // 214, but a kind at 210 or an empty one at 208 falls inside [204,214) and is refused.
        std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> kinds;
        uint32_t size;
        // For the length that wraps, 205 + 0xfffffff0 comes to 189 in 32 bits, which would look
        // like an end within the 226 bytes, so the check has to hold without that overflow.
        QelError expected;
    } cases[] = {
        {"a new record's places", {}, 226, kQelOk},
        {"data side by side", {{96, {204, 10}}, {97, {214, 6}}, {108, {220, 0}}}, 240, kQelOk},
        {"an empty kind at another's start", {{96, {204, 10}}, {97, {204, 0}}}, 240, kQelOk},
        {"inside the record", {{96, {100, 4}}}, 226, wordErrCorruptJournal},
        {"position past the stream", {{117, {300, 0}}}, 226, wordErrCorruptJournal},
        {"length past the stream", {{97, {205, 30}}}, 226, wordErrCorruptJournal},
        {"length that wraps", {{97, {205, 0xfffffff0}}}, 226, wordErrCorruptJournal},
        {"overlapping data", {{96, {204, 10}}, {97, {210, 6}}}, 240, wordErrCorruptJournal},
        {"an empty kind inside another's data", {{96, {204, 10}}, {97, {208, 0}}}, 240, wordErrCorruptJournal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        std::filesystem::create_directories(device.Root() + "/Temp");
        DStream* table = DocxOpenWorkStream(u"\\Temp\\7Table.qel", FibRecordBytes(c.kinds, c.size), true);
        ASSERT_NE(table, nullptr);
        DXmlFib fib;
        EXPECT_EQ(fib.Load(table), c.expected);
        table->Release();
    }
}

// ---- The editable plex ----

struct EditableRange {
    // Half-open: end is the first position after the range and equals the start of the next one.
    uint32_t start, end;
    // 1 is editable, 0 is locked.
    uint16_t flag;
    bool operator==(const EditableRange& o) const { return start == o.start && end == o.end && flag == o.flag; }
};

std::ostream& operator<<(std::ostream& out, const EditableRange& r)
{
    return out << "[" << r.start << "," << r.end << ')' << (r.flag ? 'E' : 'L');
}

// Owns a world and one plex, and moves the undo position itself in Change, Undo and Redo. Open has
// to succeed before the other methods are used, since plex is null until then.
class EditableRig {
public:
    explicit EditableRig(const std::string& root) : world(root) {}
    ~EditableRig()
    {
        // The plex is closed and deleted while world, whose context it was given, is still alive.
        // It is null when the world did not open.
        if (plex) (void)plex->CloseFiles(true);
        delete plex;
    }
    bool Open()
    {
        if (!world.Open(true, 0)) return false;
        plex = new DXmlEditablePlex();
        return plex->Init(&world.context, kXmlEditablePlexKind) == kQelOk;
    }
    // Builds the ranges as the index build does: locked stretches, then the final paragraph mark.
    QelError Build(const std::vector<std::pair<uint32_t, uint32_t>>& locked, uint32_t length)
    {
        for (const auto& [start, end] : locked) {
            plex->BeginLockedRange(start);
            if (QelError e = plex->EndLockedRange(end)) return e;
        }
        // The plex holds one position more than it has ranges, so position count is the end of the
        // last range. Without locked stretches this stays 0.
        uint32_t last = 0;
        if (plex->count)
            if (QelError e = plex->GetCp(plex->count, &last)) return e;
        const uint16_t flags[2] = {kEditableRange, kEditableRange};
        const uint32_t cps[3] = {last, length, length + 1};
        // With a stretch [10,30) and length 40 this appends [30,40) and the mark [40,41). If the
        // last stretch ends at length, cps + 1 skips the empty gap and only the mark is added.
        return last < length ? plex->AppendEntries(2, cps, flags) : plex->AppendEntries(1, cps + 1, flags);
    }
    std::vector<EditableRange> Ranges()
    {
        std::vector<EditableRange> out;
        for (uint32_t i = 0; i < plex->count; ++i) {
            EditableRange r{};
            if (plex->GetRange(i, &r.start, &r.end, &r.flag)) return {};
            out.push_back(r);
        }
        return out;
    }
    template <typename Edits> QelError Change(Edits edits)
    {
        QelError e = plex->StartChange();
        if (!e) e = edits();
        // EndChange runs even if StartChange or the edit failed, so that no change is left open;
        // the earlier error is the one returned.
        const QelError ended = plex->EndChange();
        // Count and position become equal, so no undone change is left ahead for Redo.
        world.state.changeCount = ++world.state.undoPosition;
        return e ? e : ended;
    }
    QelError Undo()
    {
        // During the call the position still counts the change being undone. It goes down
        // afterwards, and changeCount stays, so that Redo has a step to return to.
        QelError e = plex->Undo();
        --world.state.undoPosition;
        return e;
    }
    QelError Redo()
    {
        QelError e = plex->Redo();
        ++world.state.undoPosition;
        return e;
    }
    std::string Table()
    {
        // The plex is written first, so the record saved after it holds the places as they are
        // after those writes.
        if (plex->Flush() || world.fib.Save()) return "<error>";
        return DocxReadWhole(world.table);
    }

    DocxWorld world;
    DXmlEditablePlex* plex = nullptr;
};

TEST(DXmlEditablePlexTest, LockedStretchesFromTheIndexBuild)
{
    struct Case {
        const char* what;
        std::vector<std::pair<char, uint32_t>> calls; // 'B'egin or 'E'nd with a position
        std::vector<EditableRange> expected;
    } cases[] = {
        {"a field nested in a content control", {{'B', 10}, {'B', 15}, {'E', 20}, {'E', 30}}, {{0, 10, 1}, {10, 30, 0}}},
        {"a field at the start", {{'B', 0}, {'E', 8}}, {{0, 8, 0}}},
        {"two fields side by side", {{'B', 2}, {'E', 5}, {'B', 5}, {'E', 9}}, {{0, 2, 1}, {2, 5, 0}, {5, 9, 0}}},
        {"an empty stretch makes nothing", {{'B', 4}, {'E', 4}}, {}},
        {"an end without a begin", {{'E', 4}}, {}},
    };
    // Nested pairs make one stretch: begins at 10 and 15 with ends at 20 and 30 lock [10,30), and
    // the editable gap [0,10) in front is filled in. The empty stretch at 4 adds not even that
    // gap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        EditableRig rig(device.Root());
        ASSERT_TRUE(rig.Open());
        for (const auto& [call, cp] : c.calls) {
            if (call == 'B') rig.plex->BeginLockedRange(cp);
            else ASSERT_EQ(rig.plex->EndLockedRange(cp), kQelOk);
        }
        EXPECT_EQ(rig.Ranges(), c.expected);
    }
}

TEST(DXmlEditablePlexTest, EditsAndTheirUndo)
{
    // Text of 40 characters: [0,10) editable, [10,30) a locked field, [30,40) editable, [40,41) the mark.
    const std::vector<EditableRange> start{{0, 10, 1}, {10, 30, 0}, {30, 40, 1}, {40, 41, 1}};
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> locked;
        // The plex is passed in because it exists only once the rig is open. OnTextDeleted takes a
        // start and an end, not a length: 5 to 12 removes seven characters, five from [0,10) and
        // two from the locked range, which becomes [5,23).
        std::function<QelError(DXmlEditablePlex*)> edit;
        // Text typed at 10 joins the editable range ending there, so [0,10) becomes [0,13). At 0
        // no range stands in front of the locked one, so a new editable range [0,2) is made.
        // LockRange splits at its ends and does not join locked neighbours: [10,12) and [12,35)
        // stay two ranges.
        std::vector<EditableRange> expected;
    } cases[] = {
        {"typing at a locked field's first position after editable text",
         {{10, 30}},
         [](DXmlEditablePlex* p) { return p->OnTextInserted(10, 3); },
         {{0, 13, 1}, {13, 33, 0}, {33, 43, 1}, {43, 44, 1}}},
        {"typing inside a field stays locked",
         {{10, 30}},
         [](DXmlEditablePlex* p) { return p->OnTextInserted(15, 4); },
         {{0, 10, 1}, {10, 34, 0}, {34, 44, 1}, {44, 45, 1}}},
        {"typing in front of a locked first range",
         {{0, 20}},
         [](DXmlEditablePlex* p) { return p->OnTextInserted(0, 2); },
         {{0, 2, 1}, {2, 22, 0}, {22, 42, 1}, {42, 43, 1}}},
        {"locking a hyperlink across a boundary",
         {{10, 30}},
         [](DXmlEditablePlex* p) { return p->LockRange(12, 35); },
         {{0, 10, 1}, {10, 12, 0}, {12, 35, 0}, {35, 40, 1}, {40, 41, 1}}},
        {"locking inside one editable range",
         {{10, 30}},
         [](DXmlEditablePlex* p) { return p->LockRange(2, 6); },
         {{0, 2, 1}, {2, 6, 0}, {6, 10, 1}, {10, 30, 0}, {30, 40, 1}, {40, 41, 1}}},
        {"deleting from inside a range through its end",
         {{10, 30}},
         [](DXmlEditablePlex* p) { return p->OnTextDeleted(5, 12); },
         {{0, 5, 1}, {5, 23, 0}, {23, 33, 1}, {33, 34, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        EditableRig rig(device.Root());
        ASSERT_TRUE(rig.Open());
        ASSERT_EQ(rig.Build(c.locked, 40), kQelOk);
        // An empty change comes after the build, so that the edit is a step of its own and Undo
        // goes back to the built ranges, not past them.
        ASSERT_EQ(rig.Change([] { return kQelOk; }), kQelOk);
        const std::string before = rig.Table();
        const std::vector<EditableRange> rangesBefore = rig.Ranges();
        ASSERT_EQ(rig.Change([&] { return c.edit(rig.plex); }), kQelOk);
        const std::vector<EditableRange> after = rig.Ranges();
        EXPECT_EQ(after, c.expected);
        const std::string tableAfter = rig.Table();
        // Undo restores the table stream byte for byte, shifts (type-5 records) included.
        ASSERT_EQ(rig.Undo(), kQelOk);
        EXPECT_EQ(rig.Ranges(), rangesBefore);
        EXPECT_TRUE(rig.Table() == before);
        ASSERT_EQ(rig.Redo(), kQelOk);
        EXPECT_EQ(rig.Ranges(), after);
        EXPECT_TRUE(rig.Table() == tableAfter);
    }
    (void)start;
}

TEST(DXmlEditablePlexTest, LockRangeRefusesWhatItCannotHold)
{
    TestDevice device;
    EditableRig rig(device.Root());
    ASSERT_TRUE(rig.Open());
    ASSERT_EQ(rig.Build({{10, 30}}, 40), kQelOk);
    const std::vector<EditableRange> before = rig.Ranges();
    // Length 40 puts the final mark at [40,41), so an end of 41 would lock the mark, 50 lies past
    // the last position, and [20,20) is empty.
    EXPECT_EQ(rig.plex->LockRange(35, 41), wpdmErrIndexOutOfRange);
    EXPECT_EQ(rig.plex->LockRange(35, 50), wpdmErrIndexOutOfRange);
    EXPECT_EQ(rig.plex->LockRange(20, 20), wpdmErrIndexOutOfRange);
    EXPECT_EQ(rig.Ranges(), before);
}

} // namespace

}  // namespace scribon
