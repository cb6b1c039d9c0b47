// The inflating stream: the stream conformance suite, random seeks and reads
// of data compressed by python's zlib in both wrappings, and the failure cases
// (empty, cut-off and corrupt sources, the replaced source's reference).
#include "foundation/io/tests/StreamConformance.h"
#include "platformlib/factory/DPlatformLibFactory.h"
#include "platformlib/streams/DPointerStream.h"
#include "platformlib/streams/tests/StreamTestSupport.h"
#include "platformlib/streams/VZlibStream.h"

#include <cstdio>
#include <deque>
#include <random>

namespace {

// Sources must outlive their streams; the tests keep their bytes here.
std::deque<std::string>& Keep() {
    // Growing a deque at the end leaves the kept strings where they are, so the pointers that the
    // memory streams hold stay valid.
    static std::deque<std::string> kept;
    return kept;
}

// The returned stream carries one reference, which the caller has to release.
IQelStream* SourceOver(const std::string& bytes) {
    Keep().push_back(bytes);
    return new DPointerStream(Keep().back().data(), uint32_t(Keep().back().size()));
}

// Returns an inflating stream with one reference, held by the caller, that is now the only owner
// of its source.
VZlibStream* InflaterOver(const std::string& compressed, bool raw) {
    auto* z = new VZlibStream();
    IQelStream* src = SourceOver(compressed);
    // Raw data has no zlib header, so the format has to be chosen together with the source, before
    // anything is read.
    QelError e = raw ? VZlibStream::SetRawDeflateSource(z, src) : z->SetSourceStream(src);
    EXPECT_EQ(e, kQelOk);
    src->Release(); // the zlib stream holds its own reference
    return z;
}

struct ZlibTrait {
    static IQelStream* Make(const std::string& content) { return InflaterOver(Deflate(content, 15), false); }
    static constexpr bool kWritable = false;
    static int64_t EndSeekTarget(uint32_t, int32_t) { return -1; } // the end is not known up front
};
// The same suite over headerless data, which goes through the static attach function instead of
// SetSourceStream.
struct RawDeflateTrait {
    static IQelStream* Make(const std::string& content) { return InflaterOver(Deflate(content, -15), true); }
    static constexpr bool kWritable = false;
    static int64_t EndSeekTarget(uint32_t, int32_t) { return -1; }
};

} // namespace

using ZlibStreams = ::testing::Types<ZlibTrait, RawDeflateTrait>;
INSTANTIATE_TYPED_TEST_SUITE_P(Zlib, StreamConformance, ZlibStreams);

namespace {

// python's zlib compresses the file; empty when python is missing.
std::string PythonCompress(const std::string& data, bool raw) {
    std::string dir = ScratchDir();
    std::string in = dir + "/zin.bin", out = dir + "/zout.bin";
    // Each failure in here gives an empty string, which the callers take as a reason to skip the
    // test, not to fail it.
    if (!WriteHostFile(in, data)) return {};
    std::string script = raw ? "c=zlib.compressobj(9,zlib.DEFLATED,-15);d=c.compress(s)+c.flush()"
                             : "d=zlib.compress(s,9)";
    // The script stands in double quotes for the shell, so the Python code uses single quotes
    // only. The paths go in as arguments, not as part of the script.
    std::string cmd = "/usr/bin/python3 -c \"import zlib,sys;s=open(sys.argv[1],'rb').read();" + script +
                      ";open(sys.argv[2],'wb').write(d)\" '" + in + "' '" + out + "' 2>/dev/null";
    // A missing interpreter or a failing import ends with a non-zero status.
    if (std::system(cmd.c_str()) != 0) return {};
    std::string result;
    if (!ReadHostFile(out, result)) return {};
    return result;
}

class ZlibStreamTest : public ::testing::Test {
protected:
    TestDevice device;
};

// Compares reads at random places with the plain text, for data that another program compressed.
// The text is far larger than the 1024-byte output block, so backward jumps force inflating to
// start over, and forward ones have to skip data.
TEST_F(ZlibStreamTest, RandomSeeksAndReadsMatchPythonZlib) {
    const std::string data = NoisyText(300000, 5);
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw deflate" : "zlib-wrapped");
        std::string compressed = PythonCompress(data, raw);
        if (compressed.empty()) GTEST_SKIP() << "python3 with zlib is not available";
        VZlibStream* z = InflaterOver(compressed, raw);
        // Fixed seeds repeat the same sequence on each run, so a failure can be reproduced.
        std::mt19937 rng(raw ? 11 : 12);
        std::string buf;
        for (int i = 0; i < 120; ++i) {
            // Up to 199 bytes past the end is possible: such a seek has to succeed and the read
            // after it has to give 0 bytes.
            uint32_t at = rng() % (data.size() + 200);
            uint32_t count = rng() % 5000;
            if (i % 3 == 0) {
                uint32_t now = 0;
                ASSERT_EQ(z->Tell(&now), kQelOk);
                // Both values are far below the signed limit, so the difference is exact and is
                // negative for a backward move, for example 1000 - 5000 = -4000.
                ASSERT_EQ(z->Seek(int32_t(at) - int32_t(now), kStreamSeekCurrent), kQelOk);
            } else {
                ASSERT_EQ(z->Seek(int32_t(at), kStreamSeekStart), kQelOk);
            }
            buf.assign(count, '\0');
            // No count reaches 0xFFFF, so a Read that stores nothing is noticed.
            uint32_t got = 0xFFFF;
            ASSERT_EQ(z->Read(count, buf.data(), &got), kQelOk) << "at " << at << " count " << count;
            // Taking a substring that starts beyond the end would throw, so that case is answered
            // with an empty string.
            std::string expect = at < data.size() ? data.substr(at, count) : std::string();
            ASSERT_EQ(got, expect.size()) << "at " << at;
            ASSERT_EQ(buf.substr(0, got), expect) << "at " << at;
        }
        ASSERT_EQ(z->Seek(int32_t(data.size()) - 10, kStreamSeekStart), kQelOk);
        uint32_t got = 0;
        buf.assign(100, '\0');
        // Only 10 bytes are left and 100 are asked for, so this read has to meet the end of the
        // data; after that the size is known.
        ASSERT_EQ(z->Read(100, buf.data(), &got), kQelOk);
        EXPECT_EQ(buf.substr(0, got), data.substr(data.size() - 10));
        uint32_t size = 0;
        EXPECT_EQ(z->GetSize(&size), kQelOk);
        EXPECT_EQ(size, data.size());
        z->Release();
    }
}

TEST_F(ZlibStreamTest, SizeIsKnownOnlyAfterTheEnd) {
    const std::string data = NoisyText(10000, 1);
    VZlibStream* z = InflaterOver(Deflate(data, 15), false);
    uint32_t size = 1234;
    EXPECT_EQ(z->GetSize(&size), fileStreamErrSizeUnknown);
    // A failing GetSize leaves the caller's variable as it was.
    EXPECT_EQ(size, 1234u);
    std::string buf(data.size(), '\0');
    uint32_t got = 0;
    ASSERT_EQ(z->Read(uint32_t(data.size()), buf.data(), &got), kQelOk);
    EXPECT_EQ(got, data.size());
    EXPECT_EQ(buf, data);
    // The first read asked for exactly the bytes there are, which need not take the inflater past
    // the end mark. This one gives 0 bytes and settles that the end was met before the size is
    // asked.
    EXPECT_EQ(z->Read(10, buf.data(), &got), kQelOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(z->GetSize(&size), kQelOk);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(z->Seek(0, kStreamSeekEnd), zlibErrNotImplemented);
    EXPECT_EQ(z->Write(1, "x", &got), zlibErrNotImplemented);
    EXPECT_EQ(z->SetSize(1), zlibErrNotImplemented);
    z->Release();
}

TEST_F(ZlibStreamTest, BadSourcesAreErrors) {
    const std::string data = NoisyText(50000, 3);
    const std::string full = Deflate(data, 15);
    // Both fixed cuts, at 1024 and 1300 bytes, must really shorten the data.
    ASSERT_GT(full.size(), 2000u);
    // Input is taken in blocks of 512 bytes, so 1024 ends exactly on a block and 1300 ends 276
    // bytes into the third. An expected kQelOk means here that any error will do.
    struct Case {
        const char* name;
        std::string source;
        QelError expect;
    } cases[] = {
        {"empty source", std::string(), zlibErrUnknownError},
        {"cut at a block boundary", full.substr(0, 1024), kQelOk}, // some error: which depends on the cut
        {"cut inside the last block", full.substr(0, 1300), zlibErrInflateError},
        {"cut before the checksum", full.substr(0, full.size() - 2), zlibErrInflateError},
        {"not zlib data", std::string(600, 'Q'), zlibErrInflateError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VZlibStream* z = InflaterOver(c.source, false);
        // Room for more than the whole text, so a read can't be satisfied before it meets the
        // fault.
        std::string buf(data.size() + 10, '\0');
        uint32_t got = 0xFFFF;
        QelError e = z->Read(uint32_t(buf.size()), buf.data(), &got);
        EXPECT_NE(e, kQelOk);
        if (c.expect != kQelOk) {
            EXPECT_EQ(e, c.expect);
        }
        // Checked first, since the comparison below takes got as a length.
        ASSERT_LE(got, data.size());
        EXPECT_EQ(buf.substr(0, got), data.substr(0, got)); // what came before the fault is delivered
        uint32_t size = 0;
        EXPECT_NE(z->GetSize(&size), kQelOk); // a cut-off stream never claims a size
        z->Release();
    }
}

TEST_F(ZlibStreamTest, ReplacingTheSourceReleasesTheOldOne) {
    const std::string a = "first source text", b = "second, different source";
    auto* z = new VZlibStream();
    IQelStream* first = SourceOver(Deflate(a, 15));
    IQelStream* second = SourceOver(Deflate(b, 15));
    ASSERT_EQ(z->SetSourceStream(first), kQelOk);
    ASSERT_EQ(z->SetSourceStream(second), kQelOk);
    // Two references, the test's and the one just added, prove that the inflating stream let go of
    // the first source when the second came.
    EXPECT_EQ(first->AddRef(), 2u); // only the test's own reference and this one remain
    EXPECT_EQ(first->Release(), 1u);
    // The refused null leaves the second source attached, as the read below shows.
    EXPECT_EQ(z->SetSourceStream(nullptr), generalErrInvalidParameter);
    char buf[64] = {};
    uint32_t got = 0;
    ASSERT_EQ(z->Read(sizeof buf, buf, &got), kQelOk);
    EXPECT_EQ(std::string(buf, got), b);
    // Three: the test's reference, the inflating stream's and the one just added.
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(second->Release(), 2u);
    z->Release();
    // After the inflating stream is gone, the test's references are the last ones, so both counts
    // reach 0.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(ZlibStreamTest, ReadWithoutSourceAndNullArguments) {
    auto* z = new VZlibStream();
    char c;
    uint32_t got = 5;
    EXPECT_EQ(z->Read(1, &c, &got), generalErrNotInitialized);
    // The count is cleared even when the read fails, so 5 becomes 0.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(z->Read(1, nullptr, &got), generalErrInvalidParameter);
    EXPECT_EQ(z->Tell(nullptr), generalErrInvalidParameter);
    // The null stream is reported, with a different code from a null source.
    EXPECT_EQ(VZlibStream::SetRawDeflateSource(nullptr, nullptr), generalErrNULLPointer);
    z->Release();
}

} // namespace

namespace {

// A zip entry's inflated size comes from its directory and may lie: the size is answered before any read,
// and reads end at the real end of the data (or at a stated size below it), never past it.
TEST_F(ZlibStreamTest, RawDeflateWithAStatedSizeFromTheFactory) {
    const std::string data = NoisyText(40000, 3);
    const std::string compressed = PythonCompress(data, true);
    if (compressed.empty()) GTEST_SKIP() << "python3 with zlib is not available";
    const uint32_t real = uint32_t(data.size());
    // With 40000 real bytes, stating 39000 ends reads at 39000, stating 45000 still ends them at
    // 40000, and stating 0 gives nothing at all.
    struct Case {
        uint32_t stated;
        uint32_t readable; // bytes that reads give
    } cases[] = {{real, real}, {real - 1000, real - 1000}, {real + 5000, real}, {0, 0}};
    DPlatformLibFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        void* object = nullptr;
        ASSERT_EQ(factory.CreateInstance(kQelClassZlibStream, &object), kQelOk);
        // The factory hands back an untyped pointer, so this cast relies on the class id yielding
        // an IQelZlibStream.
        auto* z = static_cast<IQelZlibStream*>(object);
        IQelStream* src = SourceOver(compressed);
        ASSERT_EQ(z->SetRawDeflateSourceWithSize(src, c.stated), kQelOk);
        src->Release();
        uint32_t size = 0;
        ASSERT_EQ(z->GetSize(&size), kQelOk);
        // Nothing has been inflated yet, so the stated size is what comes back, even where it is
        // too large.
        EXPECT_EQ(size, c.stated);
        // 46000 bytes, more than the largest stated size of 45000, so the buffer is not what ends
        // the read.
        std::string buf(real + 6000, '\0');
        uint32_t got = 0;
        ASSERT_EQ(z->Read(uint32_t(buf.size()), buf.data(), &got), kQelOk);
        ASSERT_EQ(got, c.readable);
        EXPECT_EQ(buf.substr(0, got), data.substr(0, got));
        ASSERT_EQ(z->Read(10, buf.data(), &got), kQelOk);
        EXPECT_EQ(got, 0u);
        // Once the real end is known, the size is the truth.
        ASSERT_EQ(z->GetSize(&size), kQelOk);
        EXPECT_EQ(size, c.readable);
        // A backward seek after the end was met inflates again up to the same end.
        ASSERT_EQ(z->Seek(int32_t(c.readable / 2), kStreamSeekStart), kQelOk);
        ASSERT_EQ(z->Read(uint32_t(buf.size()), buf.data(), &got), kQelOk);
        // For 39000 readable bytes the seek goes to 19500 and 19500 remain; for 0 both are 0.
        EXPECT_EQ(got, c.readable - c.readable / 2);
        EXPECT_EQ(buf.substr(0, got), data.substr(c.readable / 2, got));
        z->Release();
    }
    // A failed attach stores no size.
    void* object = nullptr;
    ASSERT_EQ(factory.CreateInstance(kQelClassZlibStream, &object), kQelOk);
    auto* z = static_cast<IQelZlibStream*>(object);
    EXPECT_EQ(z->SetRawDeflateSourceWithSize(nullptr, 10), generalErrInvalidParameter);
    uint32_t size = 0;
    EXPECT_EQ(z->GetSize(&size), fileStreamErrSizeUnknown);
    z->Release();
}

} // namespace
