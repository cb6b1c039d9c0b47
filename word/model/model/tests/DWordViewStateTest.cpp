// View-state record: index checks, the stored form's size, a round trip, and damaged records refused.
#include "word/model/model/DWordViewState.h"

#include "foundation/io/VFile.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace scribon {

namespace {

// Checks the view-state record through its own setters and through files on a test device. Fill
// builds a known record of two rows, Save writes it at a given offset, and Load must either
// rebuild it or refuse the bytes. The damage cases patch single fields of a good stored record, so
// they depend on the exact byte layout that the round trip measures.
class DWordViewStateTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    // Returns void because the ASSERT macros need it. A failure here ends only this helper, and
    // the calling test runs on.
    void OpenFile(VFile& f, const std::string& content) {
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/state.bin"), content));
        ASSERT_EQ(f.SetPath(u"\\Temp\\state.bin"), 0u);
        ASSERT_EQ(f.Open(kVFileReadWrite), 0u);
    }
    std::string Contents() {
        std::string s;
        EXPECT_TRUE(ReadHostFile(device.HostPath("/Temp/state.bin"), s));
        return s;
    }
    // Two rows of 3 and 0 entries.
    static void Fill(DWordViewState& v) {
        ASSERT_EQ(v.SetRowCount(2), 0u); // clears the whole record, header too
        DWordViewStateHeader h{{1, -2, 3, 4, 5, 6, 7}, 1, 1};
        v.SetHeader(&h);
        ASSERT_EQ(v.SetEntryCount(0, 3), 0u);
        for (uint32_t c = 0; c < 3; ++c) {
            int32_t words[7];
            // Values run from -5 to 21, so negative words are stored as well.
            for (int i = 0; i < 7; ++i) words[i] = int32_t(c * 10 + i) - 5;
            ASSERT_EQ(v.SetEntry(0, c, words), 0u);
        }
        // Must follow SetEntryCount, as a current entry is checked against the row's count.
        ASSERT_EQ(v.SetCurrentEntry(0, 2), 0u);
        ASSERT_EQ(v.SetActivePaneRow(1), 0u);
        ASSERT_EQ(v.SetOtherPaneRow(0), 0u);
    }
    TestDevice device;
};

TEST_F(DWordViewStateTest, IndexChecks) {
    DWordViewState v;
    ASSERT_EQ(v.SetRowCount(1), 0u);
    ASSERT_EQ(v.SetEntryCount(0, 3), 0u);
    // Three entries allow the indexes 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(v.SetCurrentEntry(0, 3), wordViewErrIndexOutOfRange);
    EXPECT_EQ(v.SetCurrentEntry(0, 2), 0u);
    EXPECT_EQ(v.SetActivePaneRow(1), wordViewErrIndexOutOfRange);
    EXPECT_EQ(v.SetEntryCount(1, 1), wordViewErrIndexOutOfRange);
    int32_t words[7] = {};
    EXPECT_EQ(v.SetEntry(0, 3, words), wordViewErrIndexOutOfRange);
    EXPECT_EQ(v.GetEntry(1, 0, words), wordViewErrIndexOutOfRange);
    EXPECT_EQ(v.Save(nullptr, 0), wordViewErrIndexOutOfRange);
    EXPECT_EQ(v.Load(nullptr, 0), wordViewErrIndexOutOfRange);
}

TEST_F(DWordViewStateTest, SaveLoadRoundTrip) {
    DWordViewState v;
    Fill(v);
    VFile f;
    OpenFile(f, "xyz");
    ASSERT_EQ(v.Save(&f, 3), 0u);
    ASSERT_EQ(f.Close(), 0u);
    // The three bytes before the offset stay. The record takes 44 bytes of header, 8 + 3 * 28 = 92
    // for the first row and 8 for the empty one, 144 in all.
    EXPECT_EQ(Contents().size(), 3u + 144u);

    VFile g;
    ASSERT_EQ(g.SetPath(u"\\Temp\\state.bin"), 0u);
    ASSERT_EQ(g.Open(kVFileReadOnly), 0u);
    DWordViewState w;
    ASSERT_EQ(w.Load(&g, 3), 0u);
    DWordViewStateHeader a{}, b{};
    v.GetHeader(&a);
    w.GetHeader(&b);
    EXPECT_EQ(0, memcmp(a.viewWords, b.viewWords, sizeof a.viewWords));
    EXPECT_EQ(b.viewFlag, 1);
    EXPECT_EQ(w.rowCount, 2u);
    EXPECT_EQ(w.activePaneRow, 1u);
    EXPECT_EQ(w.otherPaneRow, 0u);
    // Starts at 9 so that the 0 read for the empty row must have been written by the call.
    uint32_t n = 9;
    ASSERT_EQ(w.GetEntryCount(1, &n), 0u);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(w.GetCurrentEntry(0, &n), 0u);
    EXPECT_EQ(n, 2u);
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t x[7], y[7];
        ASSERT_EQ(v.GetEntry(0, c, x), 0u);
        ASSERT_EQ(w.GetEntry(0, c, y), 0u);
        EXPECT_EQ(0, memcmp(x, y, sizeof x));
    }
}

// Every count and index of a damaged record is refused without a crash or a huge allocation.
TEST_F(DWordViewStateTest, DamagedRecordsAreRefused) {
    DWordViewState v;
    Fill(v);
    VFile f;
    OpenFile(f, "");
    ASSERT_EQ(v.Save(&f, 0), 0u);
    ASSERT_EQ(f.Close(), 0u);
    const std::string good = Contents();
    // Returns a patched copy with four little-endian bytes replaced, so the good record serves
    // each case unchanged.
    auto put = [](std::string s, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) s[at + i] = char(value >> (8 * i));
        return s;
    };
    // Offsets 32, 36 and 40 hold the row count and the two pane rows. The first row's count and
    // current entry are at 44 and 48, and the second row's current entry is at 44 + 8 + 84 + 4 =
    // 140. Four entries would need 112 bytes where 92 are left.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"huge row count", put(good, 32, 0xFFFFFFF0)},
        {"row count past the end", put(good, 32, 20)},
        {"active row out of range", put(good, 36, 2)},
        {"other row out of range", put(good, 40, 0x80000000)},
        {"huge entry count", put(good, 44, 0x7FFFFFFF)},
        {"entry count past the end", put(good, 44, 4)},
        {"current entry out of range", put(good, 48, 3)},
        {"current entry of an empty row", put(good, 44 + 8 + 84 + 4, 1)},
        {"truncated header", good.substr(0, 40)},
        {"truncated entries", good.substr(0, 100)},
    };
    for (const Case& c : cases) {
        VFile g;
        OpenFile(g, c.bytes);
        DWordViewState w;
        EXPECT_NE(w.Load(&g, 0), 0u) << c.what;
        // A refused Load may leave a partly filled record, which must still be clearable.
        w.Clear();
        ASSERT_EQ(g.Close(), 0u);
    }
    VFile g;
    OpenFile(g, good);
    DWordViewState w;
    EXPECT_EQ(w.Load(&g, 0), 0u);
    // Offset 200 lies beyond the 144 bytes of the file.
    EXPECT_NE(w.Load(&g, 200), 0u);
}

} // namespace

}  // namespace scribon
