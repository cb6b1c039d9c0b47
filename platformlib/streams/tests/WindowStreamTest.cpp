// The compound-file window stream over a real compound file: the conformance
// suite, the seek table, reads that stop at the window end, and attaching.
#include "foundation/io/tests/StreamConformance.h"
#include "platformlib/streams/DOleStreamStream.h"
#include "platformlib/streams/SlideOleStream.h"
#include "platformlib/streams/tests/StreamTestSupport.h"

namespace {

// The content sits at [7, 7 + size) of the compound-file stream.
std::unique_ptr<OleFixtureFile>& ConformanceFile() {
    // The stream that Make returns goes on reading through this file, so the file has to live
    // until the next Make or the end of the run.
    static std::unique_ptr<OleFixtureFile> file;
    return file;
}

// Closes the last conformance test's file while the host layer still runs.
class CloseConformanceFile : public ::testing::Environment {
public:
    void TearDown() override { ConformanceFile().reset(); }
};
// Registered during static initialisation, so it is in place before the tests run. The test
// framework owns the object and deletes it.
const auto* const kCloser = ::testing::AddGlobalTestEnvironment(new CloseConformanceFile);

struct WindowTrait {
    static IQelStream* Make(const std::string& content) {
        auto& file = ConformanceFile();
        // Both fixtures use the same path, so the old one must be closed before the new one
        // creates its file. Assigning alone would build the new one first.
        file.reset(); // the previous test's file
        file = std::make_unique<OleFixtureFile>("prefix!" + content + "suffix");
        EXPECT_EQ(file->status, kQelOk);
        auto* s = new DOleStreamStream();
        // The prefix is 7 bytes long, so window offset 0 is stream offset 7. The bytes on both
        // sides would show up in a comparison if a read left the window.
        EXPECT_EQ(s->Attach(file->stream, 7, 7 + uint32_t(content.size())), kQelOk);
        return s;
    }
    static constexpr bool kWritable = false;
    // Past the window end Tell reports the window length.
    static int64_t EndSeekTarget(uint32_t size, int32_t offset) {
        // With size 100, offset 30 gives 70 and offset -5 gives 105, which is cut to 100. An
        // offset above the size gives a negative target, meaning refused.
        return std::min<int64_t>(int64_t(size) - offset, size);
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Window, StreamConformance, ::testing::Types<WindowTrait>);

namespace {

// Gives each test a fresh compound file of 6000 known bytes. The file is closed in TearDown, while
// the device member still exists.
class WindowStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = NoisyText(6000, 9);
        file = std::make_unique<OleFixtureFile>(data);
        ASSERT_EQ(file->status, kQelOk);
    }
    void TearDown() override { file.reset(); }
    TestDevice device;
    std::string data;
    std::unique_ptr<OleFixtureFile> file;
};

// Origins 0 and 1 accept targets from 0 to 1999 only, so 500 + 1500 is refused, while origin 2
// with offset 0 may land on 2000. Origin 2 counts back: 2000 - 100 = 1900. An unknown origin, 9
// here, succeeds without moving.
TEST_F(WindowStreamTest, SeekTable) {
    // Window [1000, 3000) of 6000 bytes; every case starts at window offset 500.
    struct Case {
        int32_t offset;
        uint32_t origin;
        QelError expect;
        uint32_t tellAfter;
    } cases[] = {
        {0, 0, kQelOk, 0},         {1999, 0, kQelOk, 1999}, {2000, 0, oleErrSeekBounds, 500},
        {-1, 0, oleErrSeekBounds, 500},                     {1499, 1, kQelOk, 1999},
        {1500, 1, oleErrSeekBounds, 500},                   {-500, 1, kQelOk, 0},
        {-501, 1, oleErrSeekBounds, 500},                   {0, 2, kQelOk, 2000},
        {2000, 2, kQelOk, 0},      {2001, 2, oleErrSeekBounds, 500},
        {100, 2, kQelOk, 1900},    {7, 9, kQelOk, 500},
    };
    auto* s = new DOleStreamStream();
    ASSERT_EQ(s->Attach(file->stream, 1000, 3000), kQelOk);
    for (const Case& c : cases) {
        // One stream serves all cases, so the start is set again; a refused seek must then leave
        // it at 500.
        ASSERT_EQ(s->Seek(500, 0), kQelOk);
        EXPECT_EQ(s->Seek(c.offset, c.origin), c.expect) << c.offset << " from origin " << c.origin;
        uint32_t at = 0;
        EXPECT_EQ(s->Tell(&at), kQelOk);
        EXPECT_EQ(at, c.tellAfter) << c.offset << " from origin " << c.origin;
    }
    uint32_t size = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 2000u);
    s->Release();
}

TEST_F(WindowStreamTest, ReadsStopAtTheWindowEnd) {
    auto* s = new DOleStreamStream();
    ASSERT_EQ(s->Attach(file->stream, 1000, 3000), kQelOk);
    ASSERT_EQ(s->Seek(1990, 0), kQelOk);
    // Filled with 'x' so that the zeros after the 10 bytes read are known to have been written by
    // Read, not left over.
    std::string buf(100, 'x');
    uint32_t got = 0;
    EXPECT_EQ(s->Read(100, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buf.substr(0, 10), data.substr(2990, 10));
    EXPECT_EQ(buf.substr(10), std::string(90, '\0'));
    EXPECT_EQ(s->Read(100, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 0u);
    // The program moved the shared compound-file stream elsewhere in between.
    ASSERT_EQ(SlideOleStreamSeek(file->stream, 0, 5000), kQelOk);
    uint32_t at = 0;
    // The position comes from the shared stream: 5000 - 1000 would be 4000, which is reported as
    // the window length 2000.
    EXPECT_EQ(s->Tell(&at), kQelOk);
    EXPECT_EQ(at, 2000u);
    ASSERT_EQ(SlideOleStreamSeek(file->stream, 0, 10), kQelOk);
    // Offset 10 lies before the window, so the read starts at the window's first byte, offset 1000
    // of the data.
    EXPECT_EQ(s->Read(4, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buf.substr(0, 4), data.substr(1000, 4));
    EXPECT_EQ(s->Write(1, "x", &got), generalErrNotImplemented);
    EXPECT_EQ(s->SetSize(1), generalErrNotImplemented);
    s->Release();
}

TEST_F(WindowStreamTest, Attaching) {
    auto* s = new DOleStreamStream();
    // An empty range and a reversed one are both refused, and the stream can still be attached
    // afterwards.
    EXPECT_EQ(s->Attach(file->stream, 100, 100), oleErrSeekBounds);
    EXPECT_EQ(s->Attach(file->stream, 200, 100), oleErrSeekBounds);
    // An end beyond the data is cut to the data's end, so the window is 6000 - 4000 = 2000 bytes.
    ASSERT_EQ(s->Attach(file->stream, 4000, 0xFFFFFFFF), kQelOk);
    uint32_t size = 0, got = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 2000u);
    std::string buf(3000, '\0');
    EXPECT_EQ(s->Read(3000, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 2000u);
    EXPECT_EQ(buf.substr(0, 2000), data.substr(4000));
    s->Release();
}

TEST_F(WindowStreamTest, SlideCallsPadShortReads) {
    std::string buf(20, 'x');
    uint32_t got = 0;
    // This call takes the origin before the offset, and origin 2 adds the offset: 6000 - 5 = 5995.
    // The window stream's Seek would subtract it.
    ASSERT_EQ(SlideOleStreamSeek(file->stream, 2, -5), kQelOk);
    EXPECT_EQ(SlideOleStreamTell(file->stream), 5995u);
    EXPECT_EQ(SlideOleStreamRead(file->stream, 20, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(buf.substr(0, 5), data.substr(5995));
    EXPECT_EQ(buf.substr(5), std::string(15, '\0'));
    // The short read left the position at 6000, so moving by -7000 would end before the start.
    // Unlike the window stream's Seek, origin 3 is refused too.
    EXPECT_EQ(SlideOleStreamSeek(file->stream, 1, -7000), oleErrSeekBounds);
    EXPECT_EQ(SlideOleStreamSeek(file->stream, 3, 0), oleErrSeekBounds);
}

} // namespace
