// The piece-wise zip stream: the stream conformance suite, piece sizes, the
// index checks at opening, a randomized run against a byte array with flushes
// and reopening, and interruptions that must lose nothing flushed.
#include "foundation/zip/DPZFile.h"

#include "foundation/io/tests/StreamConformance.h"
#include "foundation/zip/tests/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dpzfile_test {

namespace {

// Tests DPZFile, a stream kept as pieces in a zip archive, with an entry named ZipParts as the
// index of piece ids and sizes. OpenStream and FlushContent work on this one path, so a test can
// flush, release and reopen to see what really reached the archive. Checks compare the stream's
// content with a plain string, its piece list with expected sizes, and the archive with what
// python3 or unzip reports when those tools exist. The size argument is twice the piece limit: 200
// gives pieces of 100 bytes.
const char16_t kArchive[] = u"\\Temp\\s.zip";

// A new stream over the archive (the archive's own content when it exists), or null with the error.
DPZFile* OpenStream(uint32_t sizeArg, QelError* error = nullptr) {
    VFile archive;
    if (archive.SetPath(kArchive) != kQelOk) return nullptr;
    auto* s = new DPZFile;
    QelError e = s->Open(&archive, sizeArg, nullptr, nullptr);
    if (error) *error = e;
    if (e != kQelOk) {
        s->Release();
        return nullptr;
    }
    return s;
}

// Moves the stream position: it seeks to the start and reads to the end, so callers that need
// their old position must seek again.
std::string ReadAllOf(DPZFile* s) {
    uint32_t size = 0;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    std::string out(size, '\0');
    uint32_t got = 0;
    EXPECT_EQ(s->Seek(0, kStreamSeekStart), kQelOk);
    EXPECT_EQ(s->Read(size, out.data(), &got), kQelOk);
    EXPECT_EQ(got, size);
    return out;
}

std::vector<uint32_t> PieceSizes(DPZFile* s) {
    std::vector<uint32_t> v;
    // In a piece's pair, first is the id used in the entry name and second is its size in bytes.
    for (uint32_t i = 0; i < s->pieces.count; ++i) v.push_back(s->pieces[i].second);
    return v;
}

// Writes content into a new stream over a fresh archive, flushes it; true on success.
bool FlushContent(uint32_t sizeArg, const std::string& content) {
    DPZFile* s = OpenStream(sizeArg);
    if (!s) return false;
    bool ok = content.empty() || s->Write(uint32_t(content.size()), content.data(), nullptr) == kQelOk;
    // Flush comes before the test of ok so that it also runs after a failed write. Empty content
    // skips Write and still flushes an index.
    ok = s->Flush() == kQelOk && ok;
    s->Release();
    return ok;
}

// Adapter that lets the shared stream suite run on DPZFile. Make hands over a stream holding the
// content, positioned at the start and not yet flushed. The small piece limit makes content over
// 500 bytes cross piece borders.
struct PieceStream {
    static IQelStream* Make(const std::string& content) {
        DPZFile* s = OpenStream(1000); // 500-byte pieces
        if (!s) return nullptr;
        if ((!content.empty() && s->Write(uint32_t(content.size()), content.data(), nullptr) != kQelOk) ||
            s->Seek(0, kStreamSeekStart) != kQelOk) {
            s->Release();
            return nullptr;
        }
        return s;
    }
    static constexpr bool kWritable = true;
    // A seek past the end grows this stream, so the target isn't clamped to the size. The 64-bit
    // sum keeps negative offsets right: size 10 and offset -3 give 7.
    static int64_t EndSeekTarget(uint32_t size, int32_t offset) { return int64_t(size) + offset; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(DPZFile, StreamConformance, ::testing::Types<PieceStream>);

namespace {

class DPZFileTest : public ::testing::Test {
protected:
    // Must name the same file as kArchive, seen from the host, because the external tools can't
    // open device paths.
    std::string Host() const { return device.HostPath("/Temp/s.zip"); }
    TestDevice device;
};

TEST_F(DPZFileTest, ANewStreamFlushesToAnIndexOfOneEmptyPiece) {
    DPZFile* s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    // Starts at a wrong value, as got does below, so that the checks fail if the call leaves its
    // output unwritten.
    uint32_t size = 7;
    EXPECT_EQ(s->GetSize(&size), kQelOk);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(s->pieces.count, 1u);
    char c;
    uint32_t got = 9;
    EXPECT_EQ(s->Read(1, &c, &got), kQelOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Flush(), kQelOk);
    s->Release();
    if (HaveZipTools()) {
        char crc[16];
        // An index record is 8 bytes, a little-endian id and then a size. The one empty piece has
        // id 0, meaning no entry of its own, and size 0, hence eight zero bytes and no ID_ entry
        // in the listing.
        const Bytef zeros[8] = {};
        snprintf(crc, sizeof crc, "%08x", unsigned(crc32(0, zeros, 8)));
        EXPECT_EQ(PythonListing(Host()), std::string("ZipParts|0006|") + crc + "|8|1980-0-0-0-0-0\nOK\n");
        EXPECT_EQ(PythonRead(Host(), "ZipParts"), std::string(8, '\0'));
    }
}

TEST_F(DPZFileTest, AppendedDataFillsPiecesOfTheLimitAndInsertionsSplit) {
    DPZFile* s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    std::string data = Pattern(250);
    ASSERT_EQ(s->Write(250, data.data(), nullptr), kQelOk);
    EXPECT_EQ(PieceSizes(s), (std::vector<uint32_t>{100, 100, 50}));
    // Grow the last piece to 60 and insert 250 in its middle.
    ASSERT_EQ(s->Write(10, "0123456789", nullptr), kQelOk);
    ASSERT_EQ(s->Seek(230, kStreamSeekStart), kQelOk);
    std::string more = Pattern(250, 2);
    ASSERT_EQ(s->InsertBytes(250, more.data()), kQelOk);
    // Offset 230 lies 30 bytes into the 60-byte piece, so 30 + 250 + 30 = 310 bytes replace it, as
    // 100, 100 and 110. The last piece holds 80 new bytes and the 30 old ones behind them, so an
    // insertion can leave a piece above the limit of 100.
    EXPECT_EQ(PieceSizes(s), (std::vector<uint32_t>{100, 100, 100, 100, 110}));
    uint32_t at = 0;
    EXPECT_EQ(s->Tell(&at), kQelOk);
    // Unlike Write, InsertBytes leaves the position in front of the new bytes.
    EXPECT_EQ(at, 230u);
    std::string expected = data + "0123456789";
    expected.insert(230, more);
    EXPECT_EQ(ReadAllOf(s), expected);
    EXPECT_EQ(s->InsertBytes(0, "x"), generalErrInvalidParameter);
    EXPECT_EQ(s->InsertBytes(1, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(s->Seek(0, 7), generalErrInvalidParameter);
    // Seeking past the end grows the stream with zeros.
    ASSERT_EQ(s->Seek(10, kStreamSeekEnd), kQelOk);
    expected += std::string(10, '\0');
    EXPECT_EQ(ReadAllOf(s), expected);
    s->Release();
}

TEST_F(DPZFileTest, DeletingAWholePieceDropsItAndItsEntry) {
    ASSERT_TRUE(FlushContent(200, Pattern(250)));
    DPZFile* s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(PieceSizes(s), (std::vector<uint32_t>{100, 100, 50}));
    // Saved before the deletion, since the pair disappears with the piece and the id is needed to
    // look for its entry later.
    const uint32_t firstId = s->pieces[0].first;
    char buf[300];
    ASSERT_EQ(s->Seek(150, kStreamSeekStart), kQelOk);
    ASSERT_EQ(s->Read(100, buf, nullptr), kQelOk); // pieces 1 and 2 in the caches
    ASSERT_EQ(s->Seek(0, kStreamSeekStart), kQelOk);
    // Exactly the span of piece 0, so the piece goes as a whole and the later ones move down one
    // index.
    ASSERT_EQ(s->DeleteBytes(100), kQelOk);
    EXPECT_EQ(PieceSizes(s), (std::vector<uint32_t>{100, 50}));
    // The cache that held piece 1 holds it as piece 0 now; the one that held the dropped piece is empty.
    EXPECT_TRUE(s->cacheAPiece == 0 || s->cacheBPiece == 0);
    EXPECT_TRUE(s->cacheAPiece == kDPZNoPiece || s->cacheBPiece == kDPZNoPiece);
    EXPECT_EQ(ReadAllOf(s), Pattern(250).substr(100));
    ASSERT_EQ(s->Flush(), kQelOk);
    s->Release();
    if (HaveZipTools()) {
        std::string listing = PythonListing(Host());
        // The bar ends the name in the listing, so looking for ID_1 can't match ID_10.
        EXPECT_EQ(listing.find("ID_" + std::to_string(firstId) + "|"), std::string::npos) << listing;
        EXPECT_NE(listing.find("\nOK\n"), std::string::npos) << listing;
    }
    // Deleting everything leaves one empty piece.
    s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    // Only 150 bytes are left, so the count is cut at the end of the stream instead of being
    // refused.
    ASSERT_EQ(s->DeleteBytes(1000), kQelOk);
    EXPECT_EQ(PieceSizes(s), (std::vector<uint32_t>{0}));
    ASSERT_EQ(s->Flush(), kQelOk);
    s->Release();
    s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAllOf(s), "");
    s->Release();
}

// Archives whose index is missing, malformed or disagrees with the entries are refused.
TEST_F(DPZFileTest, ArchivesWithoutATrustworthyIndexAreRefused) {
    if (!HaveZipTools()) GTEST_SKIP() << "python3 missing";
    // ID_1 holds three bytes in each case, and the index breaks one rule at a time. Its length
    // must be a multiple of 8, each id other than 0 needs an entry of the recorded size, no id may
    // appear twice, and id 0 must have size 0. The doubled backslashes pass the escapes on for
    // python to decode.
    struct Case {
        const char* what;
        const char* entries; // python: a list of (name, bytes)
    } cases[] = {
        {"index of 12 bytes", "[('ID_1', b'abc'), ('ZipParts', b'\\x01\\0\\0\\0\\x03\\0\\0\\0\\0\\0\\0\\0')]"},
        {"no index", "[('ID_1', b'abc')]"},
        {"missing piece", "[('ID_1', b'abc'), ('ZipParts', b'\\x02\\0\\0\\0\\x03\\0\\0\\0')]"},
        {"wrong size", "[('ID_1', b'abc'), ('ZipParts', b'\\x01\\0\\0\\0\\x04\\0\\0\\0')]"},
        {"piece twice", "[('ID_1', b'abc'), ('ZipParts', b'\\x01\\0\\0\\0\\x03\\0\\0\\0\\x01\\0\\0\\0\\x03\\0\\0\\0')]"},
        {"unstored piece with bytes", "[('ID_1', b'abc'), ('ZipParts', b'\\0\\0\\0\\0\\x03\\0\\0\\0')]"},
    };
    for (const Case& c : cases) {
        std::string script = std::string("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', "
                                         "zipfile.ZIP_DEFLATED) as z:\n    for n, b in ") +
                             c.entries + ":\n        z.writestr(n, b)\n";
        // Script and archive are both overwritten for each case, so nothing carries over from the
        // one before.
        ASSERT_TRUE(WriteHostFile(ScratchDir() + "/mkdpz.py", script));
        auto r = RunToolCommand("/usr/bin/python3 '" + ScratchDir() + "/mkdpz.py' '" + Host() + "'");
        ASSERT_EQ(r.first, 0) << r.second;
        QelError e = kQelOk;
        DPZFile* s = OpenStream(200, &e);
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(e, vfileErrUnknown) << c.what;
        if (s) s->Release();
    }
    // The good form opens.
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    z.writestr('ID_7', b'abc')\n    z.writestr('ZipParts', b'\\x07\\0\\0\\0\\x03\\0\\0\\0')\n";
    // Differs from the refused cases by a matching record. The entries are stored, not deflated,
    // and the single piece has id 7, so opening depends neither on the method nor on ids starting
    // at 1.
    ASSERT_TRUE(WriteHostFile(ScratchDir() + "/mkdpz.py", script));
    ASSERT_EQ(RunToolCommand("/usr/bin/python3 '" + ScratchDir() + "/mkdpz.py' '" + Host() + "'").first, 0);
    DPZFile* s = OpenStream(200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAllOf(s), "abc");
    s->Release();
    WriteHostFile(Host(), "garbage that is not a zip archive at all.....");
    QelError e = kQelOk;
    EXPECT_EQ(OpenStream(200, &e), nullptr);
    // Only failure is required here; the code may differ from the one for a bad index.
    EXPECT_NE(e, kQelOk);
}

// Applies the same random operation to the stream and to a string, then compares sizes after each
// step and contents on reads and reopenings. The fixed seed makes a failing op number repeatable.
// Piece sizes of 64 against edits of up to 150 bytes make operations span several pieces.
TEST_F(DPZFileTest, RandomEditsMatchAByteArrayAcrossFlushesAndReopening) {
    std::mt19937 rng(12345);
    std::string model;
    const uint32_t sizeArg = 128; // 64-byte pieces
    DPZFile* s = OpenStream(sizeArg);
    ASSERT_NE(s, nullptr);
    for (int op = 0; op < 250; ++op) {
        uint32_t size = uint32_t(model.size());
        // The range includes size itself, so edits also happen at the very end. Seeking anew in
        // each round makes the position left by the last operation irrelevant.
        uint32_t at = size ? rng() % (size + 1) : 0;
        ASSERT_EQ(s->Seek(int32_t(at), kStreamSeekStart), kQelOk);
        switch (rng() % 6) {
        case 0:
        case 1: {
            std::string d = Pattern(rng() % 90 + 1, op);
            ASSERT_EQ(s->Write(uint32_t(d.size()), d.data(), nullptr), kQelOk);
            // Write overwrites and extends: at 80 in 100 bytes, 50 new ones replace the last 20
            // and bring the size to 130.
            model.resize(std::max<size_t>(model.size(), at + d.size()));
            model.replace(at, d.size(), d);
            break;
        }
        case 2: {
            // At least one byte, because InsertBytes refuses a count of 0.
            std::string d = Pattern(rng() % 150 + 1, op + 7);
            ASSERT_EQ(s->InsertBytes(uint32_t(d.size()), d.data()), kQelOk);
            model.insert(at, d);
            break;
        }
        case 3: {
            // May be 0 or reach past the end; DeleteBytes must accept both and, like erase, stop
            // at the end.
            uint32_t n = rng() % 120;
            ASSERT_EQ(s->DeleteBytes(n), kQelOk);
            model.erase(at, n);
            break;
        }
        case 4: {
            uint32_t n = rng() % 70;
            std::string got(n, '\0');
            uint32_t count = 0;
            ASSERT_EQ(s->Read(n, got.data(), &count), kQelOk);
            // A read near the end returns fewer bytes than asked, and substr shortens its result
            // in the same way.
            got.resize(count);
            ASSERT_EQ(got, model.substr(at, n)) << "op " << op;
            break;
        }
        case 5: {
            // Up to 39 bytes above the current size, so the stream both shrinks and grows; growth
            // must read back as zeros.
            uint32_t n = size ? rng() % (size + 40) : rng() % 40;
            ASSERT_EQ(s->SetSize(n), kQelOk);
            model.resize(n, '\0');
            break;
        }
        }
        uint32_t now = 0;
        ASSERT_EQ(s->GetSize(&now), kQelOk);
        ASSERT_EQ(now, model.size()) << "op " << op;
        // True at ops 60, 121, 182 and 243. Reopening drops what was held in memory, so the
        // comparison shows what the flush stored.
        if (op % 61 == 60) {
            ASSERT_EQ(s->Flush(), kQelOk);
            s->Release();
            s = OpenStream(sizeArg);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(ReadAllOf(s), model) << "after reopening at op " << op;
        }
    }
    ASSERT_EQ(ReadAllOf(s), model);
    ASSERT_EQ(s->Flush(), kQelOk);
    s->Release();
    if (HaveZipTools()) {
        auto t = RunToolCommand("unzip -t '" + Host() + "'");
        EXPECT_EQ(t.first, 0) << t.second;
    }
}

// The program stopping between any two changes of the archive loses nothing flushed.
TEST_F(DPZFileTest, AnInterruptionBetweenStepsLosesNothingFlushed) {
    const std::string before = Pattern(300, 3);
    std::string after = before;
    // Sizes go from 300 to 400, 330 and 420. The stream calls in the loop must repeat these edits
    // with the same offsets and patterns, or the final comparison fails.
    after.insert(40, Pattern(100, 4));
    after.erase(200, 70);
    after += Pattern(90, 5);
    for (uint32_t steps = 1;; ++steps) {
        // Ends the test if no round ever completes, which would otherwise loop forever.
        ASSERT_LT(steps, 200u);
        // Each round needs the same starting archive, without leftovers from the round before.
        std::remove(Host().c_str());
        ASSERT_TRUE(FlushContent(64, before));
        // Set after the starting content is flushed, so that its steps aren't counted, and before
        // opening, so that the whole session is covered.
        DPZFile::InjectCrashAfterSteps(steps);
        DPZFile* s = OpenStream(64);
        ASSERT_NE(s, nullptr);
        bool ok = s->Seek(40, kStreamSeekStart) == kQelOk && s->InsertBytes(100, Pattern(100, 4).data()) == kQelOk &&
                  s->Seek(200, kStreamSeekStart) == kQelOk && s->DeleteBytes(70) == kQelOk &&
                  s->Seek(0, kStreamSeekEnd) == kQelOk && s->Write(90, Pattern(90, 5).data(), nullptr) == kQelOk;
        ok = ok && s->Flush() == kQelOk;
        s->Release(); // abandoned: nothing more reaches the archive
        // Zero turns the interruption off; otherwise the reopening and the flush below could be
        // stopped too.
        DPZFile::InjectCrashAfterSteps(0);
        s = OpenStream(64);
        ASSERT_NE(s, nullptr) << "unreadable after " << steps << " steps";
        std::string got = ReadAllOf(s);
        if (ok) {
            EXPECT_EQ(got, after);
        } else {
            // An interrupted flush may report failure after the new content has already taken
            // effect, so both states are accepted.
            EXPECT_TRUE(got == before || got == after) << "after " << steps << " steps";
        }
        // What an interruption left behind goes with the next flush.
        ASSERT_EQ(s->Flush(), kQelOk);
        s->Release();
        // Success means the step limit was no longer reached, so more steps would add nothing.
        // Leaving after the flush hands the completed archive to unzip below.
        if (ok) break;
    }
    if (HaveZipTools()) {
        auto t = RunToolCommand("unzip -t '" + Host() + "'");
        EXPECT_EQ(t.first, 0) << t.second;
    }
}

} // namespace

}  // namespace dpzfile_test
