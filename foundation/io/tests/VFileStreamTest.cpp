// VFileStream: the shared stream conformance suite over whole files, and the
// range rules (never outside the range, read-only, released on re-attach).
#include "foundation/io/VFileStream.h"

#include "foundation/io/VFile.h"
#include "foundation/io/tests/StreamConformance.h"

#include <filesystem>

namespace {

// Checks a stream over real files on a test device, through both whole-file and range attachments.
// WriteDeviceFile makes each file and closes it again, so the stream has to open it itself unless
// a test opens it first; it answers an empty path on failure. Two traits feed the shared
// conformance suite, and the fixture's tests then follow positions, refusals and open states on
// the VFile behind the stream.
std::u16string WriteDeviceFile(const std::string& name, const std::string& content) {
    VFile f;
    std::u16string path = u"\\Temp\\";
    for (char c : name) path += char16_t(c);
    if (f.SetPath(path.c_str()) != kQelOk || f.Create() != kQelOk || f.Open(kVFileReadWrite) != kQelOk) return u"";
    if (!content.empty() && f.Write(uint32_t(content.size()), content.data(), nullptr) != kQelOk) return u"";
    if (f.Close() != kQelOk) return u"";
    return path;
}

// The stream gets its own copy of the VFile (ownCopy 1) because the local one dies when Make
// returns.
struct WholeFileStream {
    static IQelStream* Make(const std::string& content) {
        std::u16string path = WriteDeviceFile("whole.bin", content);
        VFile f;
        if (f.SetPath(path.c_str()) != kQelOk) return nullptr;
        auto* s = new VFileStream;
        if (s->AttachFile(&f, 1) != kQelOk) {
            s->Release();
            return nullptr;
        }
        return s;
    }
    static constexpr bool kWritable = true;
    // The end of the file plus the offset.
    static int64_t EndSeekTarget(uint32_t size, int32_t offset) { return int64_t(size) + offset; }
};

// The seven bytes of \"prefix!\" and the suffix surround the content, so a read that strays past
// either bound shows up as wrong bytes.
struct RangeStream {
    // The content sits at [7, 7 + size) of a larger file.
    static IQelStream* Make(const std::string& content) {
        std::u16string path = WriteDeviceFile("range.bin", "prefix!" + content + "suffix");
        VFile f;
        if (f.SetPath(path.c_str()) != kQelOk) return nullptr;
        auto* s = new VFileStream;
        if (s->AttachFileRange(&f, 7, 7 + uint32_t(content.size()), 1) != kQelOk) {
            s->Release();
            return nullptr;
        }
        return s;
    }
    // Makes the suite skip its writing test, since a range refuses Write and SetSize.
    static constexpr bool kWritable = false;
    // The range's end plus the offset.
    static int64_t EndSeekTarget(uint32_t size, int32_t offset) { return int64_t(size) + offset; }
};

using Streams = ::testing::Types<WholeFileStream, RangeStream>;
INSTANTIATE_TYPED_TEST_SUITE_P(VFileStream, StreamConformance, Streams);

class VFileStreamTest : public ::testing::Test {
protected:
    TestDevice device;
};

TEST_F(VFileStreamTest, RangeStaysInsideItsBytes) {
    std::string content(400, '\0');
    // The values repeat after 256 bytes, so offset 299 holds 43.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i);
    VFile file;
    ASSERT_EQ(file.SetPath(WriteDeviceFile("r.bin", content).c_str()), kQelOk);
    auto* s = new VFileStream;
    // With ownCopy 0 the stream works on this very object, which lets the test watch its position
    // and open state.
    ASSERT_EQ(s->AttachFileRange(&file, 100, 300, 0), kQelOk);
    uint32_t v = 0;
    EXPECT_EQ(s->GetSize(&v), kQelOk);
    EXPECT_EQ(v, 200u);
    EXPECT_EQ(file.Tell(&v), kQelOk);
    // The file stands at 100 while the stream's own position is 0.
    EXPECT_EQ(v, 100u);
    char buf[300];
    uint32_t got = 0;
    EXPECT_EQ(s->Read(10, buf, &got), kQelOk);
    EXPECT_EQ(s->Tell(&v), kQelOk);
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(s->Seek(-20, kStreamSeekEnd), kQelOk);
    EXPECT_EQ(s->Tell(&v), kQelOk);
    // 300 - 20 puts the file at 280, which is 180 from the range's start.
    EXPECT_EQ(v, 180u);
    // Reads stop at the range's end, seeks outside it are refused.
    EXPECT_EQ(s->Read(300, buf, &got), kQelOk);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(uint8_t(buf[19]), 299 & 0xFF);
    EXPECT_EQ(s->Seek(-1, kStreamSeekStart), vfileErrEOF);
    EXPECT_EQ(s->Seek(1, kStreamSeekEnd), vfileErrEOF);
    // The target would be 100 + 201 = 301, one past the end at 300.
    EXPECT_EQ(s->Seek(201, kStreamSeekStart), vfileErrEOF);
    // Read-only.
    EXPECT_EQ(s->Write(1, "x", nullptr), fileStreamErrReadOnlyRange);
    EXPECT_EQ(s->SetSize(1), fileStreamErrReadOnlyRange);
    EXPECT_EQ(s->InsertBytes(1, "x"), fileStreamErrReadOnlyRange);
    EXPECT_EQ(s->SetRange(50, 40), generalErrInvalidParameter);
    // The limit is the file's 400 bytes, not the former range's end.
    EXPECT_EQ(s->SetRange(50, 401), generalErrInvalidParameter);
    EXPECT_EQ(s->SetRange(0, 10), kQelOk);
    EXPECT_EQ(s->Release(), 0u);
    bool open = true;
    EXPECT_EQ(file.IsOpen(&open), kQelOk);
    EXPECT_FALSE(open); // opened by the stream, closed by it

    auto* t = new VFileStream;
    EXPECT_EQ(t->AttachFileRange(&file, 300, 100, 0), generalErrInvalidParameter);
    // The refused attach left no file, so there is no range to change.
    EXPECT_EQ(t->SetRange(0, 1), fileStreamErrNotRange);
    t->Release();
    std::string after;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/r.bin"), after));
    // The refused writes must not have reached the file on disk.
    EXPECT_EQ(after, content);
}

// Attaches one stream to two files in turn, one open beforehand and one not, and checks that each
// ends in the state it had before.
TEST_F(VFileStreamTest, AttachAndReleaseLeaveFilesAsTheyWere) {
    VFile a, b;
    ASSERT_EQ(a.SetPath(WriteDeviceFile("a.bin", "aaaa").c_str()), kQelOk);
    ASSERT_EQ(b.SetPath(WriteDeviceFile("b.bin", "bbbbbbbb").c_str()), kQelOk);
    ASSERT_EQ(a.Open(kVFileReadWrite), kQelOk);
    auto* s = new VFileStream;
    // The file's open state is noted at this moment, and it decides whether the stream closes it
    // later.
    ASSERT_EQ(s->AttachFile(&a, 0), kQelOk); // a was open: stays open
    // A second attach releases a exactly as destruction would.
    ASSERT_EQ(s->AttachFile(&b, 0), kQelOk);
    bool open = false;
    EXPECT_EQ(a.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    EXPECT_EQ(b.IsOpen(&open), kQelOk);
    EXPECT_TRUE(open);
    ASSERT_EQ(s->Seek(0, kStreamSeekEnd), kQelOk);
    // The seek put the position at 8, so the bytes are appended: 8 + 5 = 13.
    ASSERT_EQ(s->InsertBytes(5, "12345"), kQelOk);
    uint32_t size = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 13u);
    ASSERT_EQ(s->Seek(2, kStreamSeekStart), kQelOk);
    // Removes offsets 2 to 4, all of them b, which leaves five b and the five digits.
    ASSERT_EQ(s->DeleteBytes(3), kQelOk);
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 10u);
    VFile pathOnly;
    EXPECT_EQ(s->CopyFilePathTo(&pathOnly), kQelOk);
    EXPECT_EQ(std::u16string(pathOnly.Path()), std::u16string(b.Path()));
    EXPECT_EQ(s->AddRef(), 2u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
    EXPECT_EQ(b.IsOpen(&open), kQelOk);
    EXPECT_FALSE(open); // the stream opened b, so it closed it
    // Succeeds as the test's own close, since the stream left this file open.
    EXPECT_EQ(a.Close(), kQelOk);
    std::string got;
    ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/b.bin"), got));
    EXPECT_EQ(got, "bbbbb12345");
}

} // namespace
