// Part objects and their change files: the recording rules, the file's bytes, undo and redo against a
// byte vector, crashes, and change files damaged or cut short.
#include "foundation/base/ByteOrder.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <vector>

namespace scribon {

namespace {

// One record as stored: a kind byte, two little-endian 32-bit numbers and then length bytes of
// data, so a record takes 9 + length bytes in the file. The tests meet two kinds, 'I' for inserted
// bytes and 'D' for deleted ones.
struct ChangeRecordSeen {
    char kind;
    uint32_t position;
    uint32_t length;
    std::string data;
};

// One chunk of the file, which holds the records of one change. The fields offset, next and
// previous are all byte positions from the start of the file. A link of 0 means there is no
// neighbour; it can't be mistaken for a chunk, since the header word occupies the first four
// bytes.
struct ChangeChunkSeen {
    uint32_t offset;
    uint32_t number;
    uint32_t next;
    uint32_t previous;
    std::vector<ChangeRecordSeen> records;
};

// An independent reading of a change file: the header word and every chunk from offset 4 in file order.
struct ChangeFileSeen {
    // Becomes true only when the reading ends exactly at the file's end. After a failed reading,
    // the chunks completed before the fault are still in the vector, so callers check this before
    // they index it.
    bool ok = false;
    uint32_t current = 0;
    std::vector<ChangeChunkSeen> chunks;
};

// Walks the bytes from front to back and ignores the links, so the tests can compare next,
// previous and the header word with the offsets found here. An empty file gives ok = false, while
// a file of just the four header bytes gives ok = true and no chunks.
ChangeFileSeen ReadChangeFile(const std::string& b)
{
    ChangeFileSeen seen;
    if (b.size() < 4) return seen;
    const auto* p = reinterpret_cast<const uint8_t*>(b.data());
    seen.current = ReadU32LE(p);
    size_t at = 4;
    while (at < b.size()) {
        // The size test comes first: it keeps the three header reads that follow inside the
        // buffer.
        if (at + 16 > b.size() || b.compare(at, 4, "CLEQ") != 0) return seen;
        ChangeChunkSeen chunk{uint32_t(at), ReadU32LE(p + at + 4), ReadU32LE(p + at + 8), ReadU32LE(p + at + 12), {}};
        at += 16;
        for (;;) {
            if (at + 4 > b.size()) return seen;
            // The end marker has to be looked for before the bytes are taken as a record, because
            // nothing in the chunk header tells how many records follow. A kind of 'I' or 'D'
            // can't be confused with the marker's leading 'C'.
            if (b.compare(at, 4, "CDNE") == 0) break;
            if (at + 9 > b.size()) return seen;
            ChangeRecordSeen r{char(p[at]), ReadU32LE(p + at + 1), ReadU32LE(p + at + 5), {}};
            // The length comes from the file itself. Without this check substr would quietly
            // return fewer bytes than the record claims, and a cut record would look whole.
            if (at + 9 + r.length > b.size()) return seen;
            r.data = b.substr(at + 9, r.length);
            chunk.records.push_back(r);
            at += 9 + r.length;
        }
        at += 4;
        seen.chunks.push_back(chunk);
    }
    seen.ok = true;
    return seen;
}

// Reads the change file from the host's side, past the part object. The result of the read is
// dropped, so a caller sees a missing file and an empty one alike, as an empty string. The tests
// call Checkpoint before they look here.
std::string ChangeFileBytes(const TestDevice& device, const char* name = "7xmlMainDocPart.qel")
{
    std::string b;
    (void)ReadHostFile(device.HostPath(std::string("/Temp/") + name), b);
    return b;
}

// Repeatable filler: the same n and seed give the same lowercase letters, by a linear congruential
// generator whose 32-bit arithmetic wraps. Varied letters matter, since a replay that is off by
// one byte would go unnoticed in a run of equal ones.
std::string Letters(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char('a' + (x >> 16) % 26);
    }
    return s;
}

TEST(DXmlChangeStoreTest, RecordingRulesAndTheFileBytes)
{
    // One change: typing, then a large deletion; its records as the file holds them.
    TestDevice device;
    const std::string original = Letters(5000, 1);
    DocxPartRig rig(device.Root());
    ASSERT_TRUE(rig.Open(original, true, 0));
    ASSERT_EQ(rig.Change([&] {
        // Each letter lands directly behind the one before, at 100, 101, 102 and so on, which lets
        // the store join the insertions. The 1500 calls end up as two records: 1023 bytes at 100,
        // and the other 477 at 100 + 1023 = 1123.
        for (int i = 0; i < 1500; ++i)
            if (QelError e = rig.InsertAt(100 + i, std::string(1, char('A' + i % 26)))) return e;
        return kQelOk;
    }), kQelOk);
    ASSERT_EQ(rig.Change([&] { return rig.DeleteAt(2000, 3000); }), kQelOk);
    ASSERT_EQ(rig.Checkpoint(), kQelOk);

    const std::string file = ChangeFileBytes(device);
    ChangeFileSeen seen = ReadChangeFile(file);
    ASSERT_TRUE(seen.ok);
    ASSERT_EQ(seen.chunks.size(), 2u);
    // The deletion covers 2000 up to 5000 and is cut from its end into pieces of at most 1024
    // bytes: 5000 - 1024 = 3976, then 3976 - 1024 = 2952, which leaves 2952 - 2000 = 952 bytes for
    // the last piece.
    struct Expected {
        uint32_t chunk;
        char kind;
        uint32_t position;
        uint32_t length;
    } expected[] = {
        {0, 'I', 100, 1023},  // a merge needs the total to stay below 1024
        {0, 'I', 1123, 477},
        {1, 'D', 3976, 1024}, // the end of the range first
        {1, 'D', 2952, 1024},
        {1, 'D', 2000, 952},
    };
    // Flattened to one list that keeps the chunk index with each record, so that a record filed
    // under the wrong change shows up as well.
    std::vector<std::pair<uint32_t, ChangeRecordSeen>> records;
    for (uint32_t c = 0; c < seen.chunks.size(); ++c)
        for (const auto& r : seen.chunks[c].records) records.emplace_back(c, r);
    // Fatal on a mismatch, because the loop below indexes expected by the record's number.
    ASSERT_EQ(records.size(), sizeof expected / sizeof expected[0]);
    std::string typed;
    for (int i = 0; i < 1500; ++i) typed.push_back(char('A' + i % 26));
    const std::string afterTyping = original.substr(0, 100) + typed + original.substr(100);
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].first, expected[i].chunk);
        EXPECT_EQ(records[i].second.kind, expected[i].kind);
        EXPECT_EQ(records[i].second.position, expected[i].position);
        EXPECT_EQ(records[i].second.length, expected[i].length);
        // A deletion's data must equal what stood there before it ran, so it is compared with the
        // text after typing and not with the original. An insertion's position is turned into an
        // index in typed by taking off the 100 where typing began: 1123 gives 1023.
        const std::string& source = expected[i].kind == 'I' ? typed : afterTyping;
        const uint32_t from = expected[i].kind == 'I' ? expected[i].position - 100 : expected[i].position;
        EXPECT_EQ(records[i].second.data, source.substr(from, expected[i].length)); // in document order
    }
    // Chunks: numbered by change, linked both ways, the header word naming the last one.
    EXPECT_EQ(seen.chunks[0].offset, 4u);
    EXPECT_EQ(seen.chunks[0].number, 1u);
    EXPECT_EQ(seen.chunks[0].previous, 0u);
    // Worked out, the first chunk starts at 4 and takes 16 header bytes, 9 + 1023 and 9 + 477 for
    // its records and 4 for the end marker, so the second one starts at 1542.
    EXPECT_EQ(seen.chunks[0].next, seen.chunks[1].offset);
    EXPECT_EQ(seen.chunks[1].number, 2u);
    EXPECT_EQ(seen.chunks[1].previous, 4u);
    EXPECT_EQ(seen.chunks[1].next, 0u);
    EXPECT_EQ(seen.current, seen.chunks[1].offset);
    // The markers' bytes on disk.
    EXPECT_EQ(file.substr(4, 4), std::string("\x43\x4C\x45\x51", 4));
    EXPECT_EQ(file.substr(seen.chunks[1].offset - 4, 4), std::string("\x43\x44\x4E\x45", 4));
    EXPECT_EQ(file.substr(file.size() - 4), std::string("\x43\x44\x4E\x45", 4));

    // Undo puts the 3000 bytes back in order, then removes the typing; redo does both again.
    const std::string end = rig.Bytes();
    bool applied = false;
    // The order of the pieces matters here. The part has 3500 bytes after the deletion, so the
    // piece for 3976 can't go in first. Taking the records from last to first fills 2000, then
    // 2952, then 3976, and each position exists by the time it is needed.
    ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk);
    EXPECT_TRUE(applied);
    EXPECT_EQ(rig.Bytes(), afterTyping);
    ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk);
    EXPECT_EQ(rig.Bytes(), original);
    ASSERT_EQ(rig.part->RedoChange(&applied), kQelOk);
    ASSERT_EQ(rig.part->RedoChange(&applied), kQelOk);
    EXPECT_TRUE(applied);
    EXPECT_EQ(rig.Bytes(), end);
}

TEST(DXmlChangeStoreTest, ChangeLifecycleCases)
{
    // A named scenario. The body is a function returning void, as the ASSERT macros require; a
    // fatal failure leaves only that body, and the loop at the end goes on with the next case.
    struct Case {
        const char* what;
        std::function<void(DocxPartRig&, const TestDevice&)> run;
    };
    const std::string text = "<w:p><w:r><w:t>Hello</w:t></w:r></w:p>";
    const Case cases[] = {
        {"a change that touches nothing writes nothing; undoing it only lowers the number",
         [&](DocxPartRig& rig, const TestDevice& device) {
             ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, "A"); }), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             const std::string before = ChangeFileBytes(device);
             ASSERT_EQ(rig.Change([] { return kQelOk; }), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             EXPECT_EQ(ChangeFileBytes(device), before);
             // Starts as the opposite of the expected value, so the check below proves that the
             // call wrote the flag. The same trick is used wherever applied starts out true.
             bool applied = true;
             ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk);
             EXPECT_FALSE(applied);
             // The empty change did take number 2 although it left no chunk. The first undo steps
             // back over it to 1, and only the second one reaches the chunk that holds "A".
             EXPECT_EQ(rig.part->changeStore->changeNumber, 1u);
             ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk);
             EXPECT_TRUE(applied);
             EXPECT_EQ(rig.Bytes(), text);
         }},
        {"undo of insert-then-delete replays the deletion first",
         [&](DocxPartRig& rig, const TestDevice&) {
             ASSERT_EQ(rig.Change([&] {
                 // The text becomes "<w:p>XYZ<w:r>..." and the deletion at 4 then crosses the edge
                 // of the inserted bytes. Undo must put ">XY" back at 4 before it removes three
                 // bytes at 5; the other way round it would remove "<w:" from the original text.
                 QelError e = rig.InsertAt(5, "XYZ");
                 return e ? e : rig.DeleteAt(4, 3); // takes ">XY"
             }), kQelOk);
             EXPECT_EQ(rig.Bytes(), "<w:pZ<w:r><w:t>Hello</w:t></w:r></w:p>");
             ASSERT_EQ(rig.part->Undo(), kQelOk);
             EXPECT_EQ(rig.Bytes(), text);
         }},
        {"a new change after two undos cuts the undone chunks off",
         [&](DocxPartRig& rig, const TestDevice& device) {
             for (const char* s : {"1", "2", "3"})
                 ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, s); }), kQelOk);
             ASSERT_EQ(rig.part->Undo(), kQelOk);
             ASSERT_EQ(rig.part->Undo(), kQelOk);
             // Called between the undos and the new change. At this point the part reads "1" plus
             // the text, and the chunks for "2" and "3" are still there to be redone.
             ASSERT_EQ(rig.part->DiscardRedo(), kQelOk);
             ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, "N"); }), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             ChangeFileSeen seen = ReadChangeFile(ChangeFileBytes(device));
             ASSERT_TRUE(seen.ok);
             ASSERT_EQ(seen.chunks.size(), 2u);
             EXPECT_EQ(seen.chunks[1].records[0].data, "N");
             EXPECT_EQ(rig.Bytes(), "N1" + text);
             // Nothing lies ahead of the newest change, and a redo there is a success that applies
             // nothing, not an error.
             bool applied = true;
             ASSERT_EQ(rig.part->RedoChange(&applied), kQelOk);
             EXPECT_FALSE(applied);
         }},
        {"DiscardRedo cuts the file right after the current chunk",
         [&](DocxPartRig& rig, const TestDevice& device) {
             for (const char* s : {"1", "2"})
                 ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, s); }), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             // Taken from the file while both chunks are present. With one-byte insertions it
             // comes to 4 + 16 + 10 + 4 = 34, and the file must shrink to exactly that size.
             const uint32_t firstChunkEnd = ReadChangeFile(ChangeFileBytes(device)).chunks[1].offset;
             ASSERT_EQ(rig.part->Undo(), kQelOk);
             ASSERT_EQ(rig.part->DiscardRedo(), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             const std::string file = ChangeFileBytes(device);
             EXPECT_EQ(file.size(), firstChunkEnd);
             ChangeFileSeen seen = ReadChangeFile(file);
             ASSERT_TRUE(seen.ok);
             ASSERT_EQ(seen.chunks.size(), 1u);
             // The remaining chunk used to link to the one cut off. The link has to be cleared
             // too, or it would point past the end of the file.
             EXPECT_EQ(seen.chunks[0].next, 0u);
         }},
        {"bytes recorded outside a change do not join the next change's record",
         [&](DocxPartRig& rig, const TestDevice& device) {
             ASSERT_EQ(rig.InsertAt(0, "out"), kQelOk); // not undoable: no change is open
             // Position 3 is directly behind "out", so by position alone the two insertions could
             // be joined. If they were, undo would take "out" away as well.
             ASSERT_EQ(rig.Change([&] { return rig.InsertAt(3, "in"); }), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             ChangeFileSeen seen = ReadChangeFile(ChangeFileBytes(device));
             ASSERT_TRUE(seen.ok);
             ASSERT_EQ(seen.chunks.size(), 1u);
             ASSERT_EQ(seen.chunks[0].records.size(), 1u);
             EXPECT_EQ(seen.chunks[0].records[0].data, "in");
             ASSERT_EQ(rig.part->Undo(), kQelOk);
             EXPECT_EQ(rig.Bytes(), "out" + text);
         }},
        {"a deletion past the part's end is refused before anything is recorded",
         [&](DocxPartRig& rig, const TestDevice& device) {
             // The text has 38 bytes, so this asks for 36 up to 41. The error must come back
             // through Change, and the file stays empty, without even its header word.
             ASSERT_EQ(rig.Change([&] { return rig.DeleteAt(uint32_t(text.size()) - 2, 5); }), wordErrSeekBeyondEnd);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             EXPECT_TRUE(ChangeFileBytes(device).empty());
             EXPECT_EQ(rig.Bytes(), text);
         }},
        {"ClearJournal leaves the header word alone",
         [&](DocxPartRig& rig, const TestDevice& device) {
             ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, "A"); }), kQelOk);
             ASSERT_EQ(rig.part->ClearJournal(), kQelOk);
             ASSERT_EQ(rig.Checkpoint(), kQelOk);
             // Four zero bytes remain: a header word that names no chunk. That differs from the
             // refused deletion above, which leaves no bytes at all.
             EXPECT_EQ(ChangeFileBytes(device), std::string(4, '\0'));
             bool applied = true;
             ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk);
             EXPECT_FALSE(applied);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh device and rig, so change numbers start over and no change file
        // is carried from one case to the next.
        TestDevice device;
        DocxPartRig rig(device.Root());
        ASSERT_TRUE(rig.Open(text, true, 0));
        c.run(rig, device);
    }
}

TEST(DXmlChangeStoreTest, ChangeFileNamesAndPartsWithoutStream)
{
    // Part kinds and the change file each one writes to. Kinds 10 and 12 share one name, so two
    // such parts on the same device would meet in the same file; the loop uses a new device for
    // each entry.
    struct {
        uint32_t kind;
        const char* file;
    } names[] = {{0, "7xmlMainDocPart.qel"}, {4, "7xmlMainRelPart.qel"}, {9, "7xmlStylesPart.qel"},
                 {10, "7unkChange.qel"},     {11, "7xmlNumsPart.qel"},    {12, "7unkChange.qel"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.file);
        TestDevice device;
        DocxPartRig rig(device.Root(), n.kind);
        ASSERT_TRUE(rig.Open("abc", true, 0));
        ASSERT_EQ(rig.Change([&] { return rig.InsertAt(1, "x"); }), kQelOk);
        ASSERT_EQ(rig.Checkpoint(), kQelOk);
        // A wrong name shows up here as well: no bytes would be found, and an empty reading is not
        // ok.
        EXPECT_TRUE(ReadChangeFile(ChangeFileBytes(device, n.file)).ok);
    }

    TestDevice device;
    DocxPartRig rig(device.Root());
    // Opened with the last argument false, the part has neither a change store nor a data stream.
    // The journal calls below must then do nothing and still report success, so that callers need
    // no check of their own.
    ASSERT_TRUE(rig.Open("", true, 0, false));
    EXPECT_EQ(rig.part->changeStore, nullptr);
    EXPECT_EQ(rig.part->dataStream, nullptr);
    bool applied = true;
    EXPECT_EQ(rig.part->StartChange(), kQelOk);
    EXPECT_EQ(rig.part->RecordInsertion("x", 1), kQelOk);
    EXPECT_EQ(rig.part->DeleteWithRecord(1), kQelOk);
    EXPECT_EQ(rig.part->EndChange(), kQelOk);
    EXPECT_EQ(rig.part->UndoChange(&applied), kQelOk);
    EXPECT_FALSE(applied);
    EXPECT_EQ(rig.part->Redo(), kQelOk);
    EXPECT_EQ(rig.part->ClearJournal(), kQelOk);
    EXPECT_EQ(rig.part->DiscardRedo(), kQelOk);
    EXPECT_EQ(rig.part->CloseFiles(true), kQelOk);
}

// Random insertions and deletions of up to 5,000 bytes against a byte vector; the part's bytes after
// each change are the snapshots undo and redo must meet.
struct RandomEditRun {
    std::vector<std::string> snapshots; // [0] original
};

// Makes one change of one to four edits, on the part and on the reference string alike. The
// reference is altered only after the part has accepted an edit, so on an error it lacks the edit
// that failed. Edits can exceed 1024 bytes, which makes the store split them into several records.
QelError RandomChange(DocxPartRig& rig, std::string& reference, std::mt19937& rng)
{
    const int edits = 1 + int(rng() % 4);
    return rig.Change([&] {
        for (int i = 0; i < edits; ++i) {
            // Below 100 bytes only insertions are made. This keeps the reference from running
            // empty, where the remainder by its size in the other branch would divide by zero.
            const bool insert = reference.size() < 100 || rng() % 2 == 0;
            if (insert) {
                // The + 1 allows an insertion at the very end, which is an append.
                const uint32_t at = uint32_t(rng() % (reference.size() + 1));
                const std::string bytes = Letters(1 + rng() % 5000, rng());
                if (QelError e = rig.InsertAt(at, bytes)) return e;
                reference.insert(at, bytes);
            } else {
                const uint32_t at = uint32_t(rng() % reference.size());
                // Keeps the range inside the part. With 300 bytes and at = 290, n falls between 1
                // and 10. Since at is at most size - 1, the divisor is at least 1.
                const uint32_t n = 1 + uint32_t(rng() % std::min<size_t>(5000, reference.size() - at));
                if (QelError e = rig.DeleteAt(at, n)) return e;
                reference.erase(at, n);
            }
        }
        return kQelOk;
    });
}

TEST(DXmlChangeStoreTest, RandomEditsUndoneAndRedone)
{
    TestDevice device;
    std::mt19937 rng(20240611);
    std::string reference = Letters(20000, 9);
    // Entry i holds the bytes after i changes, so undoing step i must lead to entry i - 1 and
    // redoing it to entry i.
    std::vector<std::string> snapshots{reference};
    DocxPartRig rig(device.Root());
    ASSERT_TRUE(rig.Open(reference, true, 0));
    for (int step = 0; step < 40; ++step) {
        ASSERT_EQ(RandomChange(rig, reference, rng), kQelOk) << step;
        snapshots.push_back(reference);
        ASSERT_EQ(rig.Bytes(), reference) << step;
    }
    for (int step = 40; step > 0; --step) {
        ASSERT_EQ(rig.part->Undo(), kQelOk) << step;
        ASSERT_EQ(rig.Bytes(), snapshots[step - 1]) << step;
    }
    for (int step = 1; step <= 40; ++step) {
        ASSERT_EQ(rig.part->Redo(), kQelOk) << step;
        ASSERT_EQ(rig.Bytes(), snapshots[step]) << step;
    }
}

// A run killed in the middle of a change: its change file is taken up again at the undo position, with
// the part stream as the last completed change left it, and also by rebuilding from the original
// bytes at change 0 and redoing.
TEST(DXmlChangeStoreTest, KilledMidChangeAndTakenUpAgain)
{
    TestDevice device;
    const std::string original = Letters(8000, 4);
    // The child's memory is lost when it is killed, so the expected bytes travel to the parent
    // through this file, outside the part's own files.
    const std::string snapshotsFile = device.HostPath("/snapshots.bin");
    const int steps = 15;
    // The child reports through its exit code: 2 to 8 name the step that failed, and the wanted
    // end is 128 + SIGKILL.
    const int end = RunInChild([&] {
        DocxPartRig rig(device.Root());
        if (!rig.Open(original, true, 0))
            EndChild(2);
        std::mt19937 rng(99);
        std::string reference = original, all;
        for (int i = 0; i < steps; ++i) {
            // The checkpoint after each change puts the part and its change file on disk, so that
            // the last completed change can be taken up after the kill.
            if (RandomChange(rig, reference, rng) || rig.Checkpoint())
                EndChild(3);
            // The size goes in front of the bytes, and the parent uses it to cut the run of
            // snapshots apart again.
            all += std::to_string(reference.size()) + "\n" + reference;
        }
        if (!WriteHostFile(snapshotsFile, all))
            EndChild(4);
        // The next change: its chunk header and records reach the disk, its end never does.
        if (rig.part->StartChange())
            EndChild(5);
        const std::string more = Letters(3000, 5);
        // Goes straight to the store and past the part, so records are written while the part's
        // bytes stay as change 15 left them. Two records of 1000 bytes would exceed the limit for
        // joining, so they stay separate.
        for (uint32_t at = 0; at < 3000; at += 1000)
            if (rig.part->changeStore->RecordInsertion(at, 1000, reinterpret_cast<const uint8_t*>(more.data() + at)))
                EndChild(6);
        // The order counts: the record still being gathered is passed on first, and then the
        // journal is flushed.
        if (rig.part->changeStore->FlushRecord() || rig.part->FlushJournal())
            EndChild(7);
        // SIGKILL can't be caught, so no destructor runs and no EndChange closes the chunk. The
        // line after it is reached only if the signal failed to end the process.
        raise(SIGKILL);
        EndChild(8);
    });
    ASSERT_EQ(end, 128 + SIGKILL) << "child ended with " << end;
    std::string all;
    ASSERT_TRUE(ReadHostFile(snapshotsFile, all));
    std::vector<std::string> snapshots{original};
    for (size_t at = 0; at < all.size();) {
        const size_t newline = all.find('\n', at);
        const size_t n = std::stoul(all.substr(at, newline - at));
        snapshots.push_back(all.substr(newline + 1, n));
        at = newline + 1 + n;
    }
    ASSERT_EQ(snapshots.size(), size_t(steps + 1));
    // Kept in memory because the first block below works on the file itself; the second block
    // needs it as the kill left it.
    const std::string changeFile = ChangeFileBytes(device);

    {
        // At the undo position, over the part as the last completed change left it.
        DocxPartRig rig(device.Root());
        // The empty string is not the part's content here: the rig takes up the files already on
        // the device, at undo position 15, and the next check finds the bytes of the last
        // snapshot.
        ASSERT_TRUE(rig.Open("", false, steps));
        ASSERT_EQ(rig.Bytes(), snapshots[steps]);
        bool applied = true;
        EXPECT_NE(rig.part->RedoChange(&applied), kQelOk); // the torn chunk is refused, not replayed
        EXPECT_FALSE(applied);
        EXPECT_EQ(rig.Bytes(), snapshots[steps]);
        // The refused redo still moved the position on by one, so sixteen undos are made for
        // fifteen changes. This one only steps back over the torn change; the loop's first undo
        // then leads from snapshot 15 to 14.
        ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk); // back at the position the redo left
        for (int i = steps; i > 0; --i) {
            ASSERT_EQ(rig.part->UndoChange(&applied), kQelOk) << i;
            ASSERT_TRUE(applied);
            ASSERT_EQ(rig.Bytes(), snapshots[i - 1]) << i;
        }
        rig.Close();
    }
    ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/7xmlMainDocPart.qel"), changeFile));
    {
        // Rebuilt from the package's bytes: change 0, then redo.
        DocxPartRig rig(device.Root());
        ASSERT_TRUE(rig.Open(original, true, 0));
        // The rig has put the original bytes in place. Now a second part object is set up over the
        // same load with createJournals at 0, which has to be set before Init, so that it takes up
        // the saved change file from change 0.
        rig.part->changeStore->context.createJournals = 0;
        delete rig.part;
        rig.part = new DocxTestPart();
        rig.world.context.createJournals = 0;
        ASSERT_EQ(rig.part->Init(&rig.load, kXmlPartMainDoc), kQelOk);
        for (int i = 1; i <= steps; ++i) {
            ASSERT_EQ(rig.part->Redo(), kQelOk) << i;
            ASSERT_EQ(rig.Bytes(), snapshots[i]) << i;
        }
        // And the taken-up file takes new changes after the torn one is cut off.
        ASSERT_EQ(rig.Change([&] { return rig.InsertAt(0, "new"); }), kQelOk);
        ASSERT_EQ(rig.part->Undo(), kQelOk);
        EXPECT_EQ(rig.Bytes(), snapshots[steps]);
    }
}

// A change file cut short anywhere in its last chunk, or damaged in the ways a crash or a disk can, is
// refused before anything is applied: the part keeps its bytes.
TEST(DXmlChangeStoreTest, DamagedAndTruncatedChangeFiles)
{
    TestDevice device;
    const std::string original = Letters(3000, 8);
    std::string afterOne, afterTwo, file;
    {
        DocxPartRig rig(device.Root());
        ASSERT_TRUE(rig.Open(original, true, 0));
        ASSERT_EQ(rig.Change([&] { return rig.InsertAt(10, "first"); }), kQelOk);
        afterOne = rig.Bytes();
        ASSERT_EQ(rig.Change([&] {
            QelError e = rig.DeleteAt(100, 50);
            return e ? e : rig.InsertAt(20, "second");
        }), kQelOk);
        ASSERT_EQ(rig.Checkpoint(), kQelOk);
        afterTwo = rig.Bytes();
        rig.Close();
        file = ChangeFileBytes(device);
    }
    ChangeFileSeen seen = ReadChangeFile(file);
    ASSERT_TRUE(seen.ok);
    // The first chunk takes 16 + 14 + 4 bytes from offset 4, so this is 38, and the whole file has
    // 132 bytes.
    const uint32_t last = seen.chunks[1].offset;

    // Undo or redo over a given change file, taken up at an undo position with the part's bytes as they
    // stand there: the result, whether anything was applied, and the bytes.
    const std::string* at[3] = {&original, &afterOne, &afterTwo};
    // Writes the change file anew for each run, so no run sees what an earlier one did to it. The
    // checks inside are EXPECTs because the function returns a string, and an ASSERT can be used
    // only where nothing is returned.
    auto tryReplay = [&](const std::string& changeFile, uint32_t position, bool undo, QelError* result,
                         bool* applied) -> std::string {
        EXPECT_TRUE(WriteHostFile(device.HostPath("/Temp/7xmlMainDocPart.qel"), changeFile));
        DocxPartRig rig(device.Root());
        EXPECT_TRUE(rig.Open(*at[position], true, 0));
        delete rig.part;
        rig.part = new DocxTestPart();
        rig.world.context.createJournals = 0;
        // Sets the position at which the new part takes up the file; it must be in place before
        // Init.
        rig.world.context.reopenGroups = position;
        QelError e = rig.part->Init(&rig.load, kXmlPartMainDoc);
        EXPECT_EQ(e, kQelOk);
        *applied = false;
        *result = undo ? rig.part->UndoChange(applied) : rig.part->RedoChange(applied);
        return rig.Bytes();
    };

    // Starts with the second chunk missing altogether, where the header word names an offset equal
    // to the file's size, and ends one byte short of the whole file.
    for (uint32_t cut = last; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        QelError result = 0;
        bool applied = true;
        const std::string bytes = tryReplay(file.substr(0, cut), 2, true, &result, &applied);
        EXPECT_EQ(result, wordErrCorruptJournal);
        EXPECT_FALSE(applied);
        EXPECT_EQ(bytes, afterTwo);
    }

    // Overwrites one little-endian 32-bit field in a copy of the file. The size stays the same, so
    // the damage is in the value alone.
    auto patched = [&](uint32_t offset, uint32_t value) {
        std::string b = file;
        uint8_t v[4];
        WriteU32LE(v, value);
        b.replace(offset, 4, reinterpret_cast<const char*>(v), 4);
        return b;
    };
    // The deletion of 50 bytes, whose kind byte is at this offset, its position at + 1 and its
    // length at + 5. Undo would reach it last, after removing "second", so unchanged bytes show
    // that all records are checked before the first is applied.
    const uint32_t firstRecord = last + 16;
    // Offsets in the table follow the chunk layout: number at + 4, next at + 8, previous at + 12.
    // A length of 1000 passes the limit of 1024 but runs past the 132 bytes of the file. The last
    // two entries are no errors: a chunk with another number, or no marker where redo looks,
    // counts as nothing to replay.
    struct Damage {
        const char* what;
        std::string bytes;
        uint32_t position; // the undo position the file is taken up at
        bool undo;
        QelError expected; // 0: nothing replayed, quietly
    } damages[] = {
        {"end marker missing", file.substr(0, file.size() - 4) + "XXXX", 2, true, wordErrCorruptJournal},
        {"unknown record kind", std::string(file).replace(firstRecord, 1, "X"), 2, true, wordErrCorruptJournal},
        {"record longer than 1024", patched(firstRecord + 5, 2000), 2, true, wordErrCorruptJournal},
        {"record longer than the file", patched(firstRecord + 5, 1000), 2, true, wordErrCorruptJournal},
        {"position past the part", patched(firstRecord + 1, 10000000), 2, true, wordErrCorruptJournal},
        {"previous link forward", patched(last + 12, last + 8), 2, true, wordErrCorruptJournal},
        {"header word past the file", patched(0, uint32_t(file.size()) + 100), 2, true, wordErrCorruptJournal},
        {"header word at no chunk", patched(0, 9), 2, true, wordErrCorruptJournal},
        {"next link backwards", patched(4 + 8, 4), 1, false, wordErrCorruptJournal},
        {"next link past the file", patched(4 + 8, uint32_t(file.size()) + 4), 1, false, wordErrCorruptJournal},
        {"first chunk's position past the part", patched(4 + 16 + 1, 5000000), 0, false, wordErrCorruptJournal},
        {"another change number", patched(last + 4, 7), 2, true, kQelOk},
        {"marker gone on redo", std::string(file).replace(4, 4, "JUNK"), 0, false, kQelOk},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        QelError result = 0;
        bool applied = true;
        const std::string bytes = tryReplay(d.bytes, d.position, d.undo, &result, &applied);
        EXPECT_EQ(result, d.expected);
        EXPECT_FALSE(applied);
        EXPECT_EQ(bytes, *at[d.position]);
    }
}

} // namespace

}  // namespace scribon
