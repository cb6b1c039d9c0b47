// The saved-state file byte for byte: its header, the part-file numbers (200 first), the list, where the
// view state begins, and what a reopen accepts.
#include "slides/model/SavedStateFile.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vistrel {

namespace {

// Gives each test a new device and extender, with helpers that compare the saved-state file as raw
// bytes, apart from the code that wrote it.
class SavedStateFileTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    std::string OnDisk() {
        std::string s;
        ReadHostFile(device.HostPath("/Temp/1PptSavedState.qel"), s);
        return s;
    }
    static std::string Hex(const std::string& s) {
        static const char* digits = "0123456789abcdef";
        std::string h;
        // The bytes must be unsigned: where char is signed, 0xfe would shift to a negative index
        // into digits. Here it gives 'f' then 'e'.
        for (unsigned char c : s)
            h += std::string{digits[c >> 4], digits[c & 15]};
        return h;
    }
    // Declared before the extender, so it is built first and destroyed last.
    TestDevice device;
    TestModelExtender extender;
};

TEST_F(SavedStateFileTest, LayoutNumbersAndViewStatePlace) {
    SavedStateFile s;
    ASSERT_EQ(SavedStateFileOpen(&s, &extender, "1", true), 0u);
    ASSERT_EQ(SavedStateFileSetDocState(&s, kDocStateOpen), 0u);
    ASSERT_EQ(SavedStateFileSetJournalLength(&s, 51), 0u);
    // OnDisk reads the host file directly, so buffered writes must be flushed before the bytes are
    // compared.
    ASSERT_EQ(s.file.FlushBuffer(), 0u);
    // Little-endian fields, 18 bytes in all: version 2, the two-byte state, journal length 51
    // (0x33), a zero field, and the last value still at none, 0x7FFE7FFE.
    EXPECT_EQ(Hex(OnDisk()), "02000000"
                             "0100"
                             "33000000"
                             "00000000"
                             "fe7ffe7f");
    uint32_t n = 0;
    ASSERT_EQ(SavedStateFileNextNumber(&s, &n), 0u);
    EXPECT_EQ(n, 200u);
    ASSERT_EQ(SavedStateFileNextNumber(&s, &n), 0u);
    EXPECT_EQ(n, 201u);
    ASSERT_EQ(s.file.FlushBuffer(), 0u);
    // Taking a number stores it in four bytes after the 18-byte header, but does not add it to the
    // list.
    EXPECT_EQ(OnDisk().size(), 22u);
    uint32_t view = 0;
    ASSERT_EQ(SavedStateFileViewStateOffset(&s, &view), 0u);
    EXPECT_EQ(view, 26u); // a 22-byte file: no count yet, the view state follows the empty list
    ASSERT_EQ(SavedStateFileAddNumber(&s, 200), 0u);
    ASSERT_EQ(SavedStateFileAddNumber(&s, 201), 0u);
    std::vector<uint32_t> numbers;
    ASSERT_EQ(SavedStateFileGetNumbers(&s, &numbers), 0u);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{200, 201}));
    ASSERT_EQ(SavedStateFileViewStateOffset(&s, &view), 0u);
    // The list begins with a four-byte count at 22, so two entries end at 22 + 4 + 2 * 4 = 34. The
    // view state moves as the list grows.
    EXPECT_EQ(view, 34u);
    ASSERT_EQ(s.file.FlushBuffer(), 0u);
    // Hex offset 36 is byte 18: the last number taken (201), the count, then the two entries.
    EXPECT_EQ(Hex(OnDisk()).substr(36), "c9000000"
                                        "02000000"
                                        "c8000000"
                                        "c9000000");
    ASSERT_EQ(SavedStateFileClearNumbers(&s), 0u);
    ASSERT_EQ(SavedStateFileClose(&s, &extender, false), 0u);
    // Clearing leaves a zero count on disk: 22 + 4 bytes.
    EXPECT_EQ(OnDisk().size(), 26u);

    // Reopened, the fields are kept.
    SavedStateFile again;
    ASSERT_EQ(SavedStateFileOpen(&again, &extender, "1", false), 0u);
    EXPECT_EQ(again.state, kDocStateOpen);
    EXPECT_EQ(again.journalLength, 51u);
    EXPECT_EQ(again.lastValue, 0x7FFE7FFEu);
    ASSERT_EQ(SavedStateFileNextNumber(&again, &n), 0u);
    // Clearing the list does not reset the last number taken, so numbering goes on from 201 and no
    // part-file number is reused.
    EXPECT_EQ(n, 202u);
    ASSERT_EQ(SavedStateFileClose(&again, &extender, false), 0u);
}

TEST_F(SavedStateFileTest, ReopenRefusesWhatItCannotRead) {
    // The version 3 case has a full 18 bytes, so only its version can be refused. Explicit lengths
    // keep the embedded zero bytes.
    const struct {
        const char* what;
        std::string bytes;
        QelError expected;
    } cases[] = {
        {"version 3", std::string("\x03\0\0\0\x01\0", 6) + std::string(12, '\0'),
         ssdmErrSavedStateUnknownVersion},
        {"header cut short", std::string("\x02\0\0\0\x01\0", 6), ssdmErrInvalidChangeData},
        {"empty", std::string(), ssdmErrInvalidChangeData},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/1PptSavedState.qel"), c.bytes));
        SavedStateFile s;
        EXPECT_EQ(SavedStateFileOpen(&s, &extender, "1", false), c.expected) << c.what;
        EXPECT_EQ(OnDisk(), c.bytes) << c.what << ": a refused file is left as it was";
        (void)SavedStateFileClose(&s, &extender, false);
    }
    // The last case leaves an empty file behind, which would give the invalid-data error instead
    // of file not found.
    std::filesystem::remove(device.HostPath("/Temp/1PptSavedState.qel"));
    SavedStateFile missing;
    EXPECT_EQ(SavedStateFileOpen(&missing, &extender, "1", false), vfileErrFileNotFound);
}

} // namespace

}  // namespace vistrel
