// The change journal's groups as bytes: fixed layouts pinned byte for byte, round trips forwards and
// backwards, a step of more entries than one count byte holds, and a journal cut at every byte.
#include "slides/ppt/PptJournalFormat.h"

#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vistrel {

namespace {

// Writes change groups to a journal file on a test device and checks them as raw bytes and through
// the readers. A group starts with a state byte, whose low bits give its kind and whose 0x80 and
// 0x40 bits mark the first and last group of an undo step, and it ends with its size. That
// trailing size is what lets a reader step backwards from a group's end. Writing and reading share
// the file's position, so a test that starts the journal over must both empty it and seek to 0.
class PptJournalFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        ASSERT_EQ(journal.SetPath(u"\\Temp\\1RecordChanges.qel"), 0u);
        ASSERT_EQ(journal.Create(), 0u);
        ASSERT_EQ(journal.Open(kVFileReadWrite), 0u);
    }
    void TearDown() override { (void)journal.Close(); }
    // Reads the whole journal from the start and leaves the position at its end. An empty journal
    // gives an empty string without a read.
    std::string Bytes() {
        uint32_t size = 0;
        EXPECT_EQ(journal.GetSize(&size), 0u);
        std::string s(size, '\0');
        EXPECT_EQ(journal.SeekTo(0), 0u);
        if (size)
            EXPECT_EQ(journal.Read(size, s.data(), nullptr), 0u);
        return s;
    }
    static std::string Hex(const std::string& s) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s)
            h += std::string{digits[c >> 4], digits[c & 15]};
        return h;
    }
    TestDevice device;
    VFile journal;
};

// A one-entry text edit that turns "ab" into "xyz". The length fields are set by hand beside the
// byte vectors and must agree with them.
PptJournalGroup TextGroup() {
    PptJournalGroup g;
    g.state = 0x80 | 0x40 | 1;
    g.start = {1, 0, 5, 5};
    g.end = {1, 0, 6, 7};
    PptJournalEntry e;
    e.offset = 100;
    e.dataStart = 4;
    e.lengthBefore = 2;
    e.before = {'a', 'b'};
    e.lengthAfter = 3;
    e.after = {'x', 'y', 'z'};
    g.entries.push_back(e);
    return g;
}

TEST_F(PptJournalFormatTest, GroupLayoutsByteForByte) {
    ASSERT_EQ(PptJournalWriteGroup(&journal, TextGroup()), 0u);
    // The trailing size leaves out its own four bytes: state 1, two selections of 12, count 1,
    // offset, start and flags 9, before 4 + 2, after 4 + 3 make 48, or 0x30, while the file holds
    // 52 bytes.
    EXPECT_EQ(Hex(Bytes()), "c1" // state: text edit, first and last of its step
                            "0100"
                            "0000"
                            "05000000"
                            "05000000" // start selection
                            "0100"
                            "0000"
                            "06000000"
                            "07000000" // end selection
                            "01"       // one entry
                            "64000000"
                            "04000000"
                            "00" // offset 100, changed from byte 4, no flags
                            "02000000"
                            "6162" // before: "ab"
                            "03000000"
                            "78797a"     // after: "xyz"
                            "30000000"); // group size 48
    // Emptying the file does not replace the seek: the next group has to start at byte 0 for the
    // comparison to hold.
    ASSERT_EQ(journal.SetSize(0), 0u);
    ASSERT_EQ(journal.SeekTo(0), 0u);
    PptJournalGroup order;
    order.state = 0x80 | 0x40 | 5;
    order.orderFirst = 2;
    order.oldIds = {256, 257};
    order.newIds = {257, 256};
    ASSERT_EQ(PptJournalWriteGroup(&journal, order), 0u);
    // An order group has no entry count. After the 24 zero bytes of the two selections come the
    // first position, the number of ids, the old ids and the new ids: 1 + 24 + 4 + 4 + 8 + 8 = 49,
    // or 0x31.
    EXPECT_EQ(Hex(Bytes()), "c5" + std::string(48, '0') +
                                "02000000"
                                "02000000"
                                "00010000"
                                "01010000"
                                "01010000"
                                "00010000"
                                "31000000");
    ASSERT_EQ(journal.SetSize(0), 0u);
    ASSERT_EQ(journal.SeekTo(0), 0u);
    // A created slide container: header after and persist id kept, nothing before.
    PptJournalGroup insert;
    insert.state = 0x80 | 4;
    PptJournalEntry created;
    created.offset = 0x1234;
    created.flags = kJournalHeaderAfter | kJournalPersistId;
    // No record is a marker value, not a length, and no before bytes follow it. The lengthAfter of
    // 0 below is different: it stands for a record that exists and is empty.
    created.lengthBefore = kJournalNoRecord;
    created.typeAfter = 1006;
    created.versionInstanceAfter = 0x000F;
    created.persistId = 9;
    created.lengthAfter = 0;
    insert.entries.push_back(created);
    ASSERT_EQ(PptJournalWriteGroup(&journal, insert), 0u);
    // The flags byte 06 announces the optional fields. Type, version and persist id stand between
    // the before and after parts, and the size is 1 + 24 + 1 + 9 + 4 + 4 + 4 + 4 = 51, or 0x33.
    EXPECT_EQ(Hex(Bytes()), "84" + std::string(48, '0') +
                                "01"
                                "34120000"
                                "00000000"
                                "06"
                                "fe7ffe7f"
                                "ee03"
                                "0f00"
                                "09000000"
                                "00000000"
                                "33000000");
}

TEST_F(PptJournalFormatTest, GroupsReadBackForwardsAndBackwards) {
    std::vector<PptJournalGroup> groups;
    groups.push_back(TextGroup());
    PptJournalGroup removed;
    removed.state = 0x80 | 0x40 | 3;
    PptJournalEntry gone;
    gone.offset = 7;
    gone.flags = kJournalHeaderBefore;
    gone.typeBefore = 1006;
    gone.versionInstanceBefore = 0x000F;
    gone.lengthBefore = 4;
    gone.before = {1, 2, 3, 4};
    gone.lengthAfter = kJournalNoRecord;
    removed.entries = {gone, gone};
    // The two entries differ only in their offset, so a reader that swapped them or repeated one
    // would be noticed.
    removed.entries[1].offset = 9;
    groups.push_back(removed);
    PptJournalGroup order;
    order.state = 0x40 | 5;
    order.oldIds = {300};
    order.newIds = {301};
    groups.push_back(order);
    std::vector<uint32_t> ends;
    for (const PptJournalGroup& g : groups) {
        ASSERT_EQ(PptJournalWriteGroup(&journal, g), 0u);
        uint32_t at = 0;
        ASSERT_EQ(journal.Tell(&at), 0u);
        ends.push_back(at);
    }
    uint32_t at = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        PptJournalGroup g;
        // The same variable gives the start of this group and receives the start of the next, so
        // the loop walks the journal without knowing any sizes.
        ASSERT_EQ(PptJournalReadGroup(&journal, at, &g, &at), 0u) << i;
        EXPECT_EQ(at, ends[i]);
        EXPECT_EQ(g.state, groups[i].state);
        ASSERT_EQ(g.entries.size(), groups[i].entries.size());
        for (size_t k = 0; k < g.entries.size(); ++k) {
            EXPECT_EQ(g.entries[k].offset, groups[i].entries[k].offset);
            EXPECT_EQ(g.entries[k].before, groups[i].entries[k].before);
            EXPECT_EQ(g.entries[k].after, groups[i].entries[k].after);
            EXPECT_EQ(g.entries[k].lengthAfter, groups[i].entries[k].lengthAfter);
        }
        EXPECT_EQ(g.newIds, groups[i].newIds);
    }
    // Walks back from the end of the last group, where the forward loop left the position. Each
    // call answers the start of the group it read, which is the end of the one before it, and 0
    // for the first. The decrement inside the condition keeps the unsigned index from wrapping
    // below 0.
    for (size_t i = groups.size(); i-- > 0;) {
        PptJournalGroup g;
        ASSERT_EQ(PptJournalReadGroupBefore(&journal, at, &g, &at), 0u) << i;
        EXPECT_EQ(g.state, groups[i].state);
        EXPECT_EQ(at, i ? ends[i - 1] : 0u);
    }
    EXPECT_EQ(PptJournalCheck(&journal, ends.back()), 0u);
    EXPECT_EQ(PptJournalCheck(&journal, ends[0] + 1), ssdmErrInvalidChangeData); // inside a group
}

TEST_F(PptJournalFormatTest, ManyEntriesMakeSeveralGroupsOfOneStep) {
    // Deleting a slide with many text records: 600 entries used to wrap the one count byte.
    PptJournalGroup g;
    g.state = 0x80 | 0x40 | 3;
    for (uint32_t i = 0; i < 600; ++i) {
        PptJournalEntry e;
        e.offset = i * 16;
        e.lengthBefore = 1;
        e.before = {uint8_t(i)};
        e.lengthAfter = kJournalNoRecord;
        g.entries.push_back(e);
    }
    ASSERT_EQ(PptJournalWriteGroup(&journal, g), 0u);
    uint32_t end = 0;
    ASSERT_EQ(journal.Tell(&end), 0u);
    // The state 0xC3 is spread over the parts: the first keeps only 0x80, the middle one has
    // neither mark, and the last keeps only 0x40. The 600 entries split into 255 + 255 + 90.
    const uint8_t states[] = {0x83, 0x03, 0x43};
    const size_t counts[] = {255, 255, 90};
    // The seen counter runs on across the parts, so the second one must begin with entry 255, at
    // offset 255 * 16 = 4080.
    uint32_t at = 0, seen = 0;
    for (int i = 0; i < 3; ++i) {
        PptJournalGroup part;
        ASSERT_EQ(PptJournalReadGroup(&journal, at, &part, &at), 0u);
        EXPECT_EQ(part.state, states[i]);
        ASSERT_EQ(part.entries.size(), counts[i]);
        for (const PptJournalEntry& e : part.entries)
            EXPECT_EQ(e.offset, 16 * seen++);
    }
    // The third part must end where writing stopped, which shows that no further group follows.
    EXPECT_EQ(at, end);
}

TEST_F(PptJournalFormatTest, JournalCutAtEveryByteIsRefusedOrWhole) {
    ASSERT_EQ(PptJournalWriteGroup(&journal, TextGroup()), 0u);
    uint32_t first = 0;
    ASSERT_EQ(journal.Tell(&first), 0u);
    PptJournalGroup order;
    order.state = 0xC5;
    order.oldIds = {1, 2, 3};
    order.newIds = {3, 2, 1};
    ASSERT_EQ(PptJournalWriteGroup(&journal, order), 0u);
    const std::string whole = Bytes();
    for (uint32_t cut = 0; cut <= whole.size(); ++cut) {
        ASSERT_EQ(journal.SetSize(cut), 0u);
        ASSERT_EQ(journal.SeekTo(0), 0u);
        // Each round makes the file one byte longer, and changing the size alone does not supply
        // that byte's content, so the first cut bytes are written anew.
        ASSERT_EQ(journal.Write(cut, whole.data(), nullptr), 0u);
        // The groups take 52 and 61 bytes, so the sound cuts are 0, 52 and 113. An empty journal
        // passes the check but has no group to step back to, which is why the backward read below
        // succeeds at 52 and 113 only.
        const bool boundary = cut == 0 || cut == first || cut == whole.size();
        // The undo point claims the whole journal; only a cut on a group's end leaves a sound one.
        EXPECT_EQ(PptJournalCheck(&journal, cut), boundary ? kQelOk : ssdmErrInvalidChangeData) << cut;
        EXPECT_EQ(PptJournalCheck(&journal, uint32_t(whole.size())) == kQelOk, cut == whole.size()) << cut;
        PptJournalGroup g;
        uint32_t start = 0;
        const QelError back = PptJournalReadGroupBefore(&journal, cut, &g, &start);
        EXPECT_EQ(back == kQelOk, cut == first || cut == whole.size()) << cut;
    }
    // A size field naming more than lies before it, or a wrong kind, is refused.
    std::string spoiled = whole;
    // This is the low byte of the first group's size field. It turns 48 into 255, though only 48
    // bytes lie before the field.
    spoiled[first - 4] = char(0xFF);
    ASSERT_EQ(journal.SetSize(0), 0u);
    ASSERT_EQ(journal.SeekTo(0), 0u);
    ASSERT_EQ(journal.Write(uint32_t(spoiled.size()), spoiled.data(), nullptr), 0u);
    EXPECT_EQ(PptJournalCheck(&journal, uint32_t(spoiled.size())), ssdmErrInvalidChangeData);
    spoiled = whole;
    // The low bits now give kind 7, while the size fields are whole again, so the refusal can come
    // only from the state byte.
    spoiled[0] = char(0x87);
    ASSERT_EQ(journal.SeekTo(0), 0u);
    ASSERT_EQ(journal.Write(uint32_t(spoiled.size()), spoiled.data(), nullptr), 0u);
    EXPECT_EQ(PptJournalCheck(&journal, uint32_t(spoiled.size())), ssdmErrInvalidChangeData);
}

} // namespace

}  // namespace vistrel
