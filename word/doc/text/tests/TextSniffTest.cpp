// The text tests of file-type detection on small files: kinds, line ends, the unit read past a block's
// end, control characters before the first line end, and the position left as it was.
#include "word/doc/text/TextSniff.h"

#include "foundation/io/VFile.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace scribon {

namespace {

// Checks the three sniffers against small files whose bytes are spelled out in tables. For a table
// case, Open writes the bytes under the test device's folder and opens them through a VFile, then
// the sniffers run on that file and their kind and line-end codes are compared. Bytes and At build
// the contents, At placing a tail exactly on a block boundary. The last test skips Open and hands
// over a file that was never opened.
class TextSniffTest : public ::testing::Test {
protected:
    // Writes bytes to a device file and opens it read-only.
    void Open(VFile& file, const std::string& bytes, const std::string& name = "sample.dat") {
        // Runs again for each table case; create_directories accepts a folder that already exists.
        std::filesystem::create_directories(device.HostPath("/My Documents"));
        const std::string host = device.HostPath("/My Documents/" + name);
        // The ASSERT macros return from the function they stand in, so Open has to be void, and a
        // failure here ends Open but not the test that called it.
        ASSERT_TRUE(WriteHostFile(host, bytes));
        ASSERT_EQ(file.SetPath(WinceDevicePath(host).c_str()), kQelOk);
        ASSERT_EQ(file.Open(kVFileReadOnly), kQelOk);
    }
    TestDevice device;
};

// Builds the string byte by byte, so zero bytes stay in it; a plain literal converted to
// std::string would stop at the first one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// A block of filler, then tail: the first byte of tail sits at index `at`.
std::string At(size_t at, const std::string& tail, char filler = 'x') {
    // At(10239, "\r\n") fills indexes 0 to 10238, so the CR is at 10239, the last byte of a
    // 10240-byte block, and the LF opens the next.
    return std::string(at, filler) + tail;
}

TEST_F(TextSniffTest, PlainTextKindsAndLineEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        // Passed to the sniffer as a flag: with it set, 41 42 01 0A is still kind 7 despite the
        // control byte.
        bool txtName;
        // Kind 7 is plain text and 0 none; line end 0 is none, 1 LF, 2 CR, 3 CR LF.
        uint32_t kind, lineEnd;
    } cases[] = {
        {"LF", Bytes({0x41, 0x42, 0x0A}), false, 7, 1},
        {"CR LF", Bytes({0x41, 0x42, 0x0D, 0x0A}), false, 7, 3},
        {"CR alone at the end", Bytes({0x41, 0x42, 0x0D}), false, 7, 2},
        {"CR then text", Bytes({0x41, 0x0D, 0x42, 0x0A}), false, 7, 2},
        {"empty", "", false, 7, 0},
        {"no line end", "abc", false, 7, 0},
        {"control before the line end", Bytes({0x41, 0x42, 0x01}), false, 0, 0},
        {"control under a .txt name", Bytes({0x41, 0x42, 0x01, 0x0A}), true, 7, 1},
        {"control after the line end", Bytes({0x41, 0x0A, 0x01, 0x07}), false, 7, 1},
        {"tab and high bytes are text", Bytes({0x09, 0xE9, 0x85, 0xFF, 0x0D, 0x0A}), false, 7, 3},
        {"CR ending the first block, LF next", At(10239, "\r\n"), false, 7, 3},
        {"CR ending the first block, text next", At(10239, "\rA"), false, 7, 2},
        {"CR ending the file on a block's end", At(10239, "\r"), false, 7, 2},
        {"CR and LF in the second block", At(10240, "\r\n"), false, 7, 3},
        {"control in the second block", At(12000, "\x02\n"), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VFile file;
        Open(file, c.bytes, c.txtName ? "notes.txt" : "notes.dat");
        // 99 is no expected kind, so a sniffer that leaves kind unwritten fails the check.
        uint32_t kind = 99, lineEnd = 0;
        // Finding no text kind is a result, not an error: kQelOk is expected for kind 0 too.
        EXPECT_EQ(SniffPlainText(&file, &kind, &lineEnd, c.txtName), kQelOk);
        EXPECT_EQ(kind, c.kind);
        // Without a kind, the line end is left unchecked.
        if (c.kind)
            EXPECT_EQ(lineEnd, c.lineEnd);
    }
}

TEST_F(TextSniffTest, MarkedTextKindsAndLineEnds) {
    struct Case {
        const char* what;
        // The long cases count 10240 bytes from after the mark: 2 + 10238 puts the UTF-16 CR in
        // the block's last two bytes, and 3 + 10239 leaves only E2 of E2 82 AC inside it.
        std::string bytes;
        // 9 is little-endian, 10 big-endian and 8 UTF-8; no case expects both kinds.
        uint32_t utf16Kind, utf8Kind, lineEnd;
    } cases[] = {
        {"big-endian CR LF", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x0D, 0x00, 0x0A}), 10, 0, 3},
        {"little-endian LF", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x0A, 0x00}), 9, 0, 1},
        {"little-endian CR", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x0D, 0x00, 0x42, 0x00}), 9, 0, 2},
        // The unit 0x0D0A is neither a CR nor an LF: a byte scan would find a line end here.
        {"units read whole", Bytes({0xFF, 0xFE, 0x0A, 0x0D, 0x41, 0x00}), 9, 0, 0},
        {"odd last byte", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x0A}), 9, 0, 0},
        {"UTF-16 CR ending the first block",
         Bytes({0xFF, 0xFE}) + std::string(10238, 'x') + Bytes({0x0D, 0x00, 0x0A, 0x00}), 9, 0, 3},
        {"UTF-8 CR LF", Bytes({0xEF, 0xBB, 0xBF, 0x41, 0x0D, 0x0A}), 0, 8, 3},
        {"UTF-8 stray 0x85 goes on", Bytes({0xEF, 0xBB, 0xBF, 0x85, 0x41, 0x0A}), 0, 8, 1},
        {"UTF-8 0xFE and 0xFF are single bytes", Bytes({0xEF, 0xBB, 0xBF, 0xFE, 0xFF, 0x0D}), 0, 8, 2},
        {"UTF-8 sequence across the block",
         Bytes({0xEF, 0xBB, 0xBF}) + std::string(10239, 'x') + "\xE2\x82\xAC\r\n", 0, 8, 3},
        {"UTF-8 mark only", Bytes({0xEF, 0xBB, 0xBF}), 0, 8, 0},
        {"no mark", "AB\n", 0, 0, 0},
        {"too short for a mark", "A", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VFile file;
        Open(file, c.bytes);
        // Starting at 1 shows that the mark is found from the file's start, and that the position
        // is restored rather than rewound to 0.
        ASSERT_EQ(file.SeekTo(1), kQelOk);
        uint32_t kind = 99, lineEnd = 0;
        EXPECT_EQ(SniffUtf16Text(&file, &kind, &lineEnd), kQelOk);
        EXPECT_EQ(kind, c.utf16Kind);
        if (c.utf16Kind)
            EXPECT_EQ(lineEnd, c.lineEnd);
        // Reset so the UTF-16 answer cannot pass for the UTF-8 one.
        kind = 99, lineEnd = 0;
        EXPECT_EQ(SniffUtf8Text(&file, &kind, &lineEnd), kQelOk);
        EXPECT_EQ(kind, c.utf8Kind);
        if (c.utf8Kind)
            EXPECT_EQ(lineEnd, c.lineEnd);
        uint32_t position = 0;
        EXPECT_EQ(file.Tell(&position), kQelOk);
        EXPECT_EQ(position, 1u); // every test puts the position back
    }
}

TEST_F(TextSniffTest, UnreadableFilesHaveNoTextKind) {
    VFile closed; // never opened: the UTF tests find no kind, the plain test reports the failure
    ASSERT_EQ(closed.SetPath(u"\\My Documents\\missing.txt"), kQelOk);
    uint32_t kind = 99, lineEnd = 0;
    EXPECT_EQ(SniffUtf16Text(&closed, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(SniffUtf8Text(&closed, &kind, &lineEnd), kQelOk);
    EXPECT_EQ(kind, 0u);
    // Any error code will do, and the .txt flag does not hide the failure.
    EXPECT_NE(SniffPlainText(&closed, &kind, &lineEnd, true), kQelOk);
}

} // namespace

}  // namespace scribon
