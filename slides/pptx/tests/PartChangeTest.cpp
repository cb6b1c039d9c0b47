// The model's change journal and the parts' change files byte for byte: flags and stamps of grouped
// changes, typed characters joined into one record, a long deletion in 1024-byte records, undo and
// redo of both, stale chunks cut on reload, and damaged change files refused before anything is applied.
#include "slides/pptx/DXmlDataObject.h"
#include "slides/pptx/DXmlGenericChange.h"
#include "slides/pptx/PackagePartCache.h"
#include "slides/pptx/PartStreams.h"
#include "slides/pptx/tests/PartXmlFixture.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <random>

namespace vistrel {

namespace {

// Tests of how edits to a part are recorded, replayed and written back. The fixture edits one
// 4000-letter part inside nested journal and part changes, then compares the change file with
// bytes assembled by Header, ChunkHeader and Record, and the part's stream with a plain string
// given the same edit. Undo and redo move the journal one record at a time and let the part replay
// its side, until a flag marks the edge of the action. The last tests drive the edit buffer alone,
// over a stream that counts tail moves and can fail writes.
class FakeSelection : public ISelectionProvider {
public:
    // Copies the struct, so the caller's may go away afterwards; s is dereferenced unchecked and
    // must not be null.
    QelError SetSelection(const PresSelection* s) override {
        current = *s;
        return kQelOk;
    }
    QelError GetSelection(PresSelection* out) override {
        *out = current;
        return kQelOk;
    }
    // Cases assign this directly to choose what the journal records as the selection at its next
    // call.
    PresSelection current{};
};

// The plainest part: its Flush writes the edit buffer back.
class PlainPart : public DXmlDataObject {
public:
    QelError Flush() override { return FlushBuffer(); }
};

// Makes binary files readable in a failure message. The loop variable is unsigned because 0x81 as
// a signed char would give a negative index; here it gives 8 and 1.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s)
        h += std::string{digits[c >> 4], digits[c & 15]};
    return h;
}

// Lowest byte first, whatever the host's byte order: 260 becomes 04 01 00 00. The brace list keeps
// zero bytes, which a C string would end at.
std::string U32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

class PartChangeTest : public ::testing::Test {
protected:
    // The order matters: the package must exist before the cache is initialised, and the request
    // needs both the opened stream and the open journal.
    void SetUp() override {
        ASSERT_TRUE(world.WritePackage("p.pptx", {{"ppt/slides/slide1.xml", Text()}}));
        ASSERT_EQ(cache.Init(&world.extender, &world.package, world.reader, &world.saved, PptxWorld::kPrefix), kQelOk);
        ASSERT_EQ(journal.Open(&world.saved, &world.extender, &selection, PptxWorld::kPrefix, true), kQelOk);
        ASSERT_EQ(cache.OpenPart(kName, 1, &stream), kQelOk);
        ASSERT_EQ(part.Load(Request()), kQelOk);
    }
    void TearDown() override {
        (void)journal.Close(true);
        (void)cache.CloseAll(false, false);
    }
    // Letters repeat every 26 bytes and 1024 is not a multiple of 26, so a deletion piece taken
    // from the wrong 1024-byte block would not match.
    static std::string Text() {
        std::string t;
        for (int i = 0; i < 4000; ++i)
            t += char('a' + i % 26);
        return t;
    }
    // Reads the journal's change count at the moment of the call, so a reload must build a new
    // request after the changes it should know of.
    PartLoadRequest Request() {
        PartLoadRequest r;
        r.stream = stream;
        r.changeNumber = journal.GetChangeCount();
        r.journal = &journal;
        r.cache = &cache;
        r.partName = kName;
        return r;
    }
    std::string Bytes() {
        EXPECT_EQ(part.Flush(), kQelOk);
        return ReadAll(stream);
    }
    // The part's journal is flushed first, so that the file on disk holds the records made so far.
    std::string ChangeFile() {
        EXPECT_EQ(part.FlushJournal(), kQelOk);
        return world.TempBytes("xmltmp200.chg");
    }
    // An ASSERT inside edit leaves only the lambda, so the part's and the journal's changes are
    // still closed after a failed edit.
    template <typename F> void Change(uint8_t kind, F edit) {
        ASSERT_EQ(journal.BeginChange(kind), kQelOk);
        ASSERT_EQ(part.StartChange(), kQelOk);
        edit();
        ASSERT_EQ(part.EndChange(), kQelOk);
        ASSERT_EQ(journal.EndChange(), kQelOk);
    }
    // Undoes one whole action, last record first: an action may span several journal records, and
    // the one flagged as opening it ends the loop.
    void UndoAction() {
        ASSERT_TRUE(journal.CanUndo());
        do {
            ASSERT_EQ(journal.StepBack(), kQelOk);
            uint8_t changed = 0;
            ASSERT_EQ(part.Undo(&changed), kQelOk);
            // Taken before ResetAfterReplay, while the journal is still on the record just
            // replayed.
            const bool first = journal.Flags() & kGenericChangeOpensAction;
            ASSERT_EQ(journal.ResetAfterReplay(), kQelOk);
            if (first)
                break;
        } while (journal.CanUndo());
    }
    // The mirror of UndoAction: it goes forward and stops at the record flagged as closing the
    // action.
    void RedoAction() {
        ASSERT_TRUE(journal.CanRedo());
        do {
            ASSERT_EQ(journal.StepForward(), kQelOk);
            uint8_t changed = 0;
            ASSERT_EQ(part.Redo(&changed), kQelOk);
            const bool last = journal.Flags() & kGenericChangeClosesAction;
            ASSERT_EQ(journal.ResetAfterReplay(), kQelOk);
            if (last)
                break;
        } while (journal.CanRedo());
    }

public:
    // Public because Header, a free function, reads it.
    static constexpr const char* kName = "ppt/slides/slide1.xml";

protected:
    PptxWorld world;
    PackagePartCache cache;
    DXmlGenericChange journal;
    FakeSelection selection;
    DXmlStream* stream = nullptr;
    // Declared last and so destroyed first, ahead of the journal and cache that its load request
    // points to.
    PlainPart part;
};

// The file's first 260 bytes: the offset of the current chunk, then the part name, padded with
// zeros. An offset of 0 means there is no current chunk.
std::string Header(uint32_t current) {
    std::string h = U32(current) + PartChangeTest::kName;
    h.resize(kChangeFileFirstChunk, '\0');
    return h;
}
// Twenty bytes: the marker, then number, stamp, next and previous at offsets 4, 8, 12 and 16. Next
// and previous are file offsets, 0 for none; "CDNE" closes the chunk after its records.
std::string ChunkHeader(uint32_t number, uint32_t stamp, uint32_t next, uint32_t previous) {
    return "CLEQ" + U32(number) + U32(stamp) + U32(next) + U32(previous);
}
// Nine bytes before the data: kind, position and length. Two inserted letters thus take 11 bytes.
std::string Record(char kind, uint32_t position, const std::string& data) {
    return std::string(1, kind) + U32(position) + U32(uint32_t(data.size())) + data;
}

TEST_F(PartChangeTest, ThreeTypedCharactersMakeOneRecordInOneChunk) {
    Change(1, [&] {
        ASSERT_EQ(part.Buffer()->Seek(0, 10), kQelOk);
        // There is no Seek between the keys: an insertion leaves the position behind itself, so
        // they land at 10, 11 and 12 and can join into one record.
        for (char c : std::string("xyz"))
            ASSERT_EQ(part.InsertWithRecord(&c, 1), kQelOk);
    });
    EXPECT_EQ(Hex(ChangeFile()), Hex(Header(260) + ChunkHeader(1, 0, 0, 0) + Record('I', 10, "xyz") + "CDNE"));
    EXPECT_EQ(Bytes(), Text().insert(10, "xyz"));
    // A change in which the part records nothing leaves its file as it was.
    const std::string before = ChangeFile();
    Change(2, [] {});
    EXPECT_EQ(ChangeFile(), before);
}

TEST_F(PartChangeTest, ALongDeletionIsRecordedInPiecesAndUndoneAndRedone) {
    Change(1, [&] {
        // The range 500 to 3500 is cut from its end: 3500 - 1024 = 2476, then 1452, then the
        // remaining 952 bytes at 500. Deleting from the back keeps the positions of the pieces
        // still to come valid.
        ASSERT_EQ(part.Buffer()->Seek(0, 500), kQelOk);
        ASSERT_EQ(part.DeleteWithRecord(3000), kQelOk);
    });
    const std::string t = Text();
    EXPECT_EQ(Hex(ChangeFile()),
              Hex(Header(260) + ChunkHeader(1, 0, 0, 0) + Record('D', 2476, t.substr(2476, 1024)) +
                  Record('D', 1452, t.substr(1452, 1024)) + Record('D', 500, t.substr(500, 952)) + "CDNE"));
    EXPECT_EQ(Bytes(), std::string(t).erase(500, 3000));
    UndoAction();
    EXPECT_EQ(Bytes(), t);
    EXPECT_EQ(ChangeFile().substr(0, 4), U32(0)) << "no current chunk after the undo";
    RedoAction();
    EXPECT_EQ(Bytes(), std::string(t).erase(500, 3000));
    // The undone chunk stayed in the file, so redo makes the same offset current again.
    EXPECT_EQ(ChangeFile().substr(0, 4), U32(260));
}

TEST_F(PartChangeTest, JournalFlagsStampsAndSelections) {
    selection.current = {3, 1, 5, 7, 1, 9};
    ASSERT_EQ(journal.BeginChange(1), kQelOk);
    // Begun without ending the first, so both belong to one action. The selection at this moment
    // also becomes the first record's selection after the change.
    ASSERT_EQ(journal.BeginChange(2), kQelOk);
    selection.current = {4, 2, 6, 8, 2, 10};
    ASSERT_EQ(journal.BeginChange(3), kQelOk);
    ASSERT_EQ(journal.EndChange(), kQelOk);
    ASSERT_EQ(journal.FlushJournal(), kQelOk);
    // Built with an explicit length, since the literal holds zero bytes. The values 7 and 8 of the
    // two selections do not appear in the expected records.
    const std::string s1 = std::string("\x03\x00\x01\x00", 4) + U32(5) + U32(9);
    const std::string s2 = std::string("\x04\x00\x02\x00", 4) + U32(6) + U32(10);
    // The first record has 0x80 added to its kind, the last has 0x40, and the middle one is the
    // bare kind 2.
    EXPECT_EQ(Hex(world.TempBytes("GenericChange.qel")),
              Hex("\x81" + U32(0) + s1 + s1 + std::string(1, '\x02') + U32(1) + s1 + s2 + "\x43" + U32(2) + s2 + s2));
    EXPECT_EQ(world.saved.recordCount, 3u);
    // A record is 1 + 4 + 12 + 12 = 29 bytes, and three make 87.
    EXPECT_EQ(world.saved.journalLength, 87u);
    // Records are counted from 1 while stamps start at 0; a number outside 1 to 3 has no stamp
    // here.
    EXPECT_EQ(journal.GetStamp(2), 1u);
    EXPECT_EQ(journal.GetStamp(4), kGenericChangeNoStamp);
    EXPECT_EQ(journal.GetStamp(0), kGenericChangeNoStamp);
    // One undo steps back over all three records; a new change then overwrites them with a new stamp.
    UndoAction();
    EXPECT_EQ(journal.GetChangeCount(), 0u);
    EXPECT_EQ(journal.SelectionBefore().anchorSlide, 3);
    EXPECT_EQ(journal.SelectionBefore().activeSlide, 3) << "the end takes the start's fields";
    RedoAction();
    EXPECT_EQ(journal.GetChangeCount(), 3u);
    UndoAction();
    Change(5, [] {});
    // Record 1 is written again but gets stamp 3, not 0. Stamps are not reused, which lets a part
    // tell an old change from a new one with the same number.
    EXPECT_EQ(journal.GetStamp(1), 3u);
    EXPECT_FALSE(journal.CanRedo());
}

TEST_F(PartChangeTest, ReloadCutsChunksTheJournalNoLongerHolds) {
    Change(1, [&] {
        ASSERT_EQ(part.Buffer()->Seek(0, 0), kQelOk);
        ASSERT_EQ(part.InsertWithRecord("AB", 2), kQelOk);
    });
    Change(1, [&] { ASSERT_EQ(part.InsertWithRecord("CD", 2), kQelOk); });
    UndoAction();
    // The journal forgets the undone change (a new one takes its place) while this part misses it.
    ASSERT_EQ(journal.BeginChange(1), kQelOk);
    // The part is not told of this change, so its file still holds a second chunk made for the
    // change that was undone.
    ASSERT_EQ(journal.EndChange(), kQelOk);
    // 260 for the header, 20 for the chunk header, 11 for the two-letter record and 4 for the end
    // marker: 295. The second chunk has the same make-up, so the file is 330 bytes before the
    // reload.
    const uint32_t secondChunk = 260 + 20 + 11 + 4;
    EXPECT_EQ(world.TempBytes("xmltmp200.chg").size(), secondChunk + 20 + 11 + 4);
    // The reloaded part reads the stream, which must hold the state after the undo.
    ASSERT_EQ(part.Flush(), kQelOk);
    PlainPart again;
    ASSERT_EQ(again.Load(Request()), kQelOk);
    ASSERT_EQ(again.FlushJournal(), kQelOk);
    EXPECT_EQ(world.TempBytes("xmltmp200.chg").size(), secondChunk);
    EXPECT_EQ(world.TempBytes("xmltmp200.chg").substr(260 + 12, 4), U32(0)) << "the kept chunk has no next";
}

TEST_F(PartChangeTest, ClearJournalKeepsThePartName) {
    Change(1, [&] { ASSERT_EQ(part.InsertWithRecord("Q", 1), kQelOk); });
    ASSERT_EQ(part.ClearJournal(), kQelOk);
    // Only the 260-byte header is left: the chunks are gone and the current offset is 0.
    EXPECT_EQ(Hex(ChangeFile()), Hex(Header(0)));
}

TEST_F(PartChangeTest, ReadingAtTheLogicalEndGivesAShortCount) {
    ASSERT_EQ(part.Buffer()->Seek(0, 3990), kQelOk);
    char out[64];
    uint32_t count = sizeof out;
    ASSERT_EQ(part.Buffer()->Read(out, &count), kQelOk);
    // Only 10 of the 4000 bytes lie behind 3990. Reaching the end is not an error, and neither is
    // the next read, which gives 0.
    EXPECT_EQ(count, 10u);
    count = sizeof out;
    ASSERT_EQ(part.Buffer()->Read(out, &count), kQelOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(part.Buffer()->Seek(0, 4001), wordErrSeekBeyondEnd);
}

// Damaged change files met when a part is loaded again (after a crash, say).
TEST_F(PartChangeTest, DamagedChangeFilesAreRefusedOrReplayNothing) {
    Change(1, [&] {
        ASSERT_EQ(part.Buffer()->Seek(0, 5), kQelOk);
        ASSERT_EQ(part.InsertWithRecord("12345", 5), kQelOk);
    });
    Change(1, [&] {
        ASSERT_EQ(part.Buffer()->Seek(0, 100), kQelOk);
        ASSERT_EQ(part.DeleteWithRecord(50), kQelOk);
    });
    const std::string good = ChangeFile();
    // Brings the stream up to date, so that bytes below is the state any replay would disturb.
    ASSERT_EQ(part.Flush(), kQelOk);
    const std::string bytes = ReadAll(stream);
    // The first chunk holds a five-letter record of 14 bytes, which puts the second at 298.
    const uint32_t second = 260 + 20 + 14 + 4;
    struct Case {
        const char* what;
        std::string file;
        bool refused; // else it may load, but replays nothing
    };
    // Overwrites in place and keeps the size. In the first chunk the record's kind is at 280 and
    // its length at 285; the second chunk's record has its position at second + 21.
    auto patched = [&](uint32_t at, const std::string& with) { return std::string(good).replace(at, with.size(), with); };
    std::vector<Case> cases = {
        {"under 260 bytes", good.substr(0, 259), true},
        {"a kind other than I or D", patched(280, "X"), true},
        {"a length over 1024", patched(285, U32(5000)), true},
        {"the first chunk's marker", patched(260, "XXXX"), true},
        {"a next link leaving the file", patched(260 + 12, U32(900000)), true},
        {"a next link looping back", patched(second + 12, U32(260)), true},
        {"the current chunk past the file", patched(0, U32(70000)), true},
        {"a position past the part", patched(second + 20 + 1, U32(90000)), false},
    };
    // The first cut, at 298, removes the second chunk entirely while the first one's next link
    // still leads there; the later cuts end inside it.
    for (uint32_t cut = second; cut < good.size(); cut += 7)
        cases.push_back({"the last chunk cut short", good.substr(0, cut), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" ") + std::to_string(c.file.size()));
        // The cache's change file object is closed around the damage, so that it reads the new bytes.
        VFile* file = nullptr;
        ASSERT_EQ(cache.GetChangeFile(stream, &file), kQelOk);
        ASSERT_EQ(file->Close(), kQelOk);
        ASSERT_TRUE(WriteHostFile(world.TempHostPath("xmltmp200.chg"), c.file));
        ASSERT_EQ(file->Open(kVFileReadWrite), kQelOk);
        PlainPart again;
        PartLoadRequest r = Request();
        const QelError e = again.Load(r);
        if (c.refused) {
            EXPECT_EQ(e, ssdmErrInvalidChangeData);
            continue;
        }
        if (e == ssdmErrInvalidChangeData)
            continue; // refused whole: nothing can have been applied
        ASSERT_EQ(e, kQelOk);
        // Preset to 1, so the check below passes only if Undo clears it or refuses.
        uint8_t changed = 1;
        const QelError u = again.Undo(&changed);
        EXPECT_TRUE(u == ssdmErrInvalidChangeData || (u == kQelOk && changed == 0)) << u;
        // A record applied by halves could still sit in the buffer; flushing brings it into the
        // comparison.
        ASSERT_EQ(again.Flush(), kQelOk);
        EXPECT_EQ(ReadAll(stream), bytes) << "nothing applied";
    }
}

} // namespace

namespace {

// A part stream that counts the operations moving its tail.
class ShiftCountingStream : public MemoryShiftStream {
public:
    using MemoryShiftStream::MemoryShiftStream;
    // Counted before the call is passed on, so a failing move counts too.
    QelError InsertBytes(uint32_t count, const void* source) override {
        ++shifts;
        return MemoryShiftStream::InsertBytes(count, source);
    }
    QelError DeleteBytes(uint32_t count) override {
        ++shifts;
        return MemoryShiftStream::DeleteBytes(count);
    }
    QelError Write(uint32_t count, const void* source, uint32_t* countOut) override {
        // While the counter is above zero a call fails without touching the data and lowers it by
        // one; a value of 1 fails just the next write.
        if (failWrites) {
            --failWrites;
            return vfileErrOutOfStorageSpace;
        }
        return MemoryShiftStream::Write(count, source, countOut);
    }
    uint32_t shifts = 0;
    uint32_t failWrites = 0;
};

// Moves the buffer's position, so an edit after it needs its own Seek. The result is shorter than
// count when the end comes first.
std::string ReadThrough(XmlEditBuffer& buffer, uint32_t from, uint32_t count) {
    std::string out(count, '\0');
    EXPECT_EQ(buffer.Seek(0, from), kQelOk);
    uint32_t got = count;
    EXPECT_EQ(buffer.Read(out.data(), &got), kQelOk);
    out.resize(got);
    return out;
}

} // namespace

// Keys typed at one place gather in the edit buffer: the stream's tail moves once, when the buffer is
// flushed, however many keys there were, and reads anywhere see the edited bytes meanwhile.
TEST(XmlEditBufferTest, TypingAtOnePlaceMovesTheTailOnceAtTheFlush) {
    std::string model;
    for (int i = 0; i < 8000; ++i)
        model += char('a' + i % 26);
    ShiftCountingStream stream(model);
    XmlEditBuffer buffer;
    ASSERT_EQ(buffer.Init(&stream, 0, uint32_t(model.size()), 4096, 90), kQelOk);
    for (uint32_t i = 0; i < 3000; ++i) {
        // The caret's paragraph is read before every key, as the slide part's edits do.
        ASSERT_EQ(ReadThrough(buffer, 1000 + i - 200, 300), model.substr(1000 + i - 200, 300));
        ASSERT_EQ(buffer.Seek(0, 1000 + i), kQelOk);
        // Capitals stand out from the lower-case text, so a key in the wrong place cannot match by
        // chance.
        const char key = char('A' + i % 26);
        ASSERT_EQ(buffer.Insert(1, &key), kQelOk);
        model.insert(1000 + i, 1, key);
    }
    EXPECT_EQ(stream.shifts, 0u);
    // Asks for 10 bytes too many, to show that reading stops at the edited end.
    EXPECT_EQ(ReadThrough(buffer, 0, uint32_t(model.size()) + 10), model);
    EXPECT_EQ(buffer.LogicalEnd(), model.size());
    ASSERT_EQ(buffer.Flush(), kQelOk);
    EXPECT_EQ(stream.shifts, 1u);
    EXPECT_EQ(stream.data, model);
}

// Random insertions, deletions, reads and flushes, near the last edit and far from it, small and past the
// edit window's cap, against a plain string.
TEST(XmlEditBufferTest, RandomEditsReadAndFlushAsAPlainStringWould) {
    // A fixed seed, with values taken straight from the generator, gives the same run on every
    // platform; a failing step can be repeated.
    std::mt19937 random(118);
    std::string model;
    for (int i = 0; i < 100000; ++i)
        model += char('a' + i % 26);
    ShiftCountingStream stream(model);
    XmlEditBuffer buffer;
    ASSERT_EQ(buffer.Init(&stream, 0, uint32_t(model.size()), 4096, 90), kQelOk);
    uint32_t last = 50000;
    // The bound itself can come up, so pick(99) has 100 outcomes and pick(size) includes the end
    // of the text.
    auto pick = [&](uint32_t bound) { return uint32_t(random() % (bound + 1)); };
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t kind = pick(99);
        const uint32_t size = uint32_t(model.size());
        // One kind in five goes anywhere; the others stay within 40 bytes of the last edit. The
        // sum is signed 64-bit because it can fall below zero: last 10 with a pick of 0 gives -30,
        // clamped to 0.
        uint32_t at = kind % 5 == 0 ? pick(size) : uint32_t(std::clamp<int64_t>(int64_t(last) + int64_t(pick(80)) - 40,
                                                                                 0, size));
        // The kinds split into 45 percent insertions, 30 deletions, 23 reads and 2 flushes.
        if (kind < 45) {
            // Kind 0 on every third step goes past the window's cap, other kinds under 5 give up
            // to 3001 bytes, and the rest 1 to 9.
            const uint32_t length = kind == 0 && step % 3 == 0 ? XmlEditBuffer::kEditWindowCap + pick(1000) : 1 + pick(kind < 5 ? 3000 : 8);
            std::string bytes(length, char('A' + step % 26));
            ASSERT_EQ(buffer.Seek(0, at), kQelOk);
            ASSERT_EQ(buffer.Insert(length, bytes.data()), kQelOk);
            EXPECT_EQ(buffer.Position(), at + length);
            model.insert(at, bytes);
            last = at + length;
        } else if (kind < 75) {
            // Limited to what lies behind the place, since deleting past the end is an error.
            const uint32_t length = std::min(size - at, kind < 50 ? pick(20000) : pick(10));
            ASSERT_EQ(buffer.Seek(0, at), kQelOk);
            ASSERT_EQ(buffer.Delete(length), kQelOk);
            model.erase(at, length);
            last = at;
        } else if (kind < 98) {
            const uint32_t length = pick(5000);
            ASSERT_EQ(ReadThrough(buffer, at, length), model.substr(at, length));
        } else {
            ASSERT_EQ(buffer.Flush(), kQelOk);
            ASSERT_EQ(stream.data, model);
        }
        ASSERT_EQ(buffer.LogicalEnd(), model.size());
    }
    EXPECT_EQ(buffer.Seek(0, int64_t(model.size()) + 1), wordErrSeekBeyondEnd);
    ASSERT_EQ(buffer.Seek(0, int64_t(model.size()) - 5), kQelOk);
    // Five bytes are left, so deleting six is refused; the read below shows that not even the five
    // were removed.
    EXPECT_EQ(buffer.Delete(6), wordErrSeekBeyondEnd);
    EXPECT_EQ(ReadThrough(buffer, 0, uint32_t(model.size())), model);
    ASSERT_EQ(buffer.Flush(), kQelOk);
    EXPECT_EQ(stream.data, model);
}

// A flush whose write fails after the tail moved (a full disk) answers the error; tried again, it writes the
// window without moving the tail a second time.
TEST(XmlEditBufferTest, AFlushTriedAgainAfterAFailedWriteGivesTheEditedBytes) {
    // Both directions are needed: with the later Q the text ends 4 bytes longer or 3 shorter, so
    // the tail moves right or left.
    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows ? "grown" : "shrunk");
        std::string model = "0123456789abcdefghij";
        ShiftCountingStream stream(model);
        XmlEditBuffer buffer;
        ASSERT_EQ(buffer.Init(&stream, 0, uint32_t(model.size()), 4096, 90), kQelOk);
        ASSERT_EQ(buffer.Seek(0, 5), kQelOk);
        if (grows) {
            ASSERT_EQ(buffer.Insert(3, "XYZ"), kQelOk);
            model.insert(5, "XYZ");
        } else {
            ASSERT_EQ(buffer.Delete(4), kQelOk);
            model.erase(5, 4);
        }
        ASSERT_EQ(buffer.Seek(0, 1), kQelOk);
        ASSERT_EQ(buffer.Insert(1, "Q"), kQelOk); // the window takes in the bytes before the first edit
        model.insert(1, "Q");
        stream.failWrites = 1;
        EXPECT_EQ(buffer.Flush(), vfileErrOutOfStorageSpace);
        // The failed flush must not lose the window: reads still show the edited text.
        EXPECT_EQ(ReadThrough(buffer, 0, 100), model);
        ASSERT_EQ(buffer.Flush(), kQelOk);
        EXPECT_EQ(stream.data, model);
        // One move over both flushes; a second would shift a tail already in its place.
        EXPECT_EQ(stream.shifts, 1u);
    }
}

}  // namespace vistrel
