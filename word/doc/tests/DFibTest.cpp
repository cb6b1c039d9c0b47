// File information block: pair bookkeeping, notices, save, damaged FIBs, and every Word 97-2003 file
// of the corpus against an independent reading with olefile.
#include "word/model/records/DFib.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/IQelStream.h"
#include "foundation/ole/tests/OleTestSupport.h"
#include "foundation/messaging/ListenerMap.h"
#include "wince/testing/TestSupport.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"
#include "word/model/streams/StreamNotices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dfib_test {

namespace {

// A plain in-memory stream; the tests own it on the stack and never release it.
class MemoryStream : public IQelStream {
public:
    explicit MemoryStream(std::string bytes) : data(std::move(bytes)) {}
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    QelError Read(uint32_t count, void* destination, uint32_t* countOut) override {
        const uint32_t n = position >= data.size() ? 0 : std::min<uint32_t>(count, uint32_t(data.size()) - position);
        memcpy(destination, data.data() + position, n);
        position += n;
        if (countOut) *countOut = n;
        return 0;
    }
    QelError Write(uint32_t count, const void* source, uint32_t* countOut) override {
        if (data.size() < position + count) data.resize(position + count);
        memcpy(data.data() + position, source, count);
        position += count;
        if (countOut) *countOut = count;
        return 0;
    }
    QelError Seek(int32_t offset, uint32_t origin) override {
        position = uint32_t(origin == kStreamSeekStart ? offset : int32_t(position) + offset);
        return 0;
    }
    QelError Tell(uint32_t* out) override {
        *out = position;
        return 0;
    }
    QelError GetSize(uint32_t* out) override {
        *out = uint32_t(data.size());
        return 0;
    }
    QelError SetSize(uint32_t size) override {
        data.resize(size);
        return 0;
    }
    std::string data;
    uint32_t position = 0;
};

// A work stream of the device's temporary folder holding the given bytes (the caller owns it).
DStream* OpenWorkStream(const char16_t* path, const std::string& content) {
    auto* s = new DStream();
    EXPECT_EQ(s->file.SetPath(path), 0u);
    EXPECT_EQ(s->file.CreateEmptyFile(), 0u);
    EXPECT_EQ(s->file.Open(kVFileReadWrite), 0u);
    EXPECT_EQ(s->file.Write(uint32_t(content.size()), content.data(), nullptr), 0u);
    return s;
}

std::string MakeFib(uint16_t cfclcb, uint32_t tail = 0) {
    std::string b(kFibSize + (cfclcb > 93 ? (cfclcb - 93) * 8 : 0) + tail, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    WriteU16LE(p, kFibIdent);
    WriteU16LE(p + 2, 193);
    WriteU16LE(p + 10, 0x0200);
    WriteU32LE(p + 76, 100); // ccpText
    WriteU32LE(p + 80, 10);  // ccpFtn
    WriteU16LE(p + 152, cfclcb);
    for (uint32_t i = 0; i < 93u + (cfclcb > 93 ? cfclcb - 93u : 0u); ++i) {
        WriteU32LE(p + 154 + 8 * i, 1000 + 100 * i);
        WriteU32LE(p + 154 + 8 * i + 4, 50);
    }
    return b;
}

TEST(DFibTest, ReadSaveRoundTrip) {
    for (uint16_t cfclcb : {93, 108}) {
        MemoryStream s(MakeFib(cfclcb));
        const std::string before = s.data;
        DFib fib;
        ASSERT_EQ(fib.Read(&s, 0), 0u);
        EXPECT_EQ(fib.data->extraCount, cfclcb == 108 ? 15u : 0u);
        EXPECT_EQ(fib.GetCcpText(), 100u);
        EXPECT_EQ(fib.GetCcpTotal(), 110u);
        EXPECT_TRUE(fib.HasSubdocuments());
        ASSERT_EQ(fib.Save(), 0u);
        ASSERT_EQ(s.data.size(), before.size());
        // Identical except what Save always sets.
        std::string expected = before;
        uint8_t* p = reinterpret_cast<uint8_t*>(expected.data());
        WriteU16LE(p + 10, 0x0204);
        WriteU16LE(p + 36, 0x4432);
        WriteU16LE(p + 40, 0x4432);
        for (uint32_t i : {8u, 14u, 30u, 63u, 64u, 88u}) WriteU32LE(p + 154 + 8 * i + 4, 0);
        for (uint32_t i = 0; i + 93 < cfclcb; ++i)
            if (i != 26) WriteU32LE(p + 898 + 8 * i + 4, 0);
        EXPECT_EQ(s.data, expected) << cfclcb;
    }
}

TEST(DFibTest, PairsNoticesAndPseudoEntry) {
    MemoryStream s(MakeFib(120));
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), 0u);
    fib.SetFc(95, 7000);
    fib.SetLcb(95, 40);
    EXPECT_EQ(fib.data->pairs[63].fc, 7000u);
    EXPECT_EQ(fib.data->pairs[64].fc, 40u);
    EXPECT_EQ(fib.GetFc(95), 7000u);
    EXPECT_EQ(fib.GetLcb(95), 40u);

    // Pair 1 starts at 1100: a shift at 1100 leaves it, one below moves it.
    DShiftNotifyMessage shift;
    shift.position = 1100;
    shift.delta = 16;
    ASSERT_EQ(fib.ReceiveMessage(kStreamNoticeKey, &shift), 0u);
    EXPECT_EQ(fib.GetFc(1), 1100u);
    EXPECT_EQ(fib.GetFc(2), 1216u);
    EXPECT_EQ(fib.data->pairs[77].fc, 1000u + 7700u); // fixed pair
    EXPECT_EQ(fib.data->extra[26].fc, 1000u + 100u * 119u); // extra pair 26 stays
    EXPECT_EQ(fib.data->extra[25].fc, 1000u + 100u * 118u + 16u);
    EXPECT_EQ(fib.GetFc(95), 7016u);

    DSizeNotifyMessage size;
    size.position = 1100; // the start of pair 1 grows it
    size.delta = 8;
    ASSERT_EQ(fib.ReceiveMessage(kStreamNoticeKey, &size), 0u);
    EXPECT_EQ(fib.GetLcb(1), 58u);
    size.position = 1100 + 58; // the end of pair 1 does not
    ASSERT_EQ(fib.ReceiveMessage(kStreamNoticeKey, &size), 0u);
    EXPECT_EQ(fib.GetLcb(1), 58u);
    size.position = 7020;
    ASSERT_EQ(fib.ReceiveMessage(kStreamNoticeKey, &size), 0u);
    EXPECT_EQ(fib.GetLcb(95), 48u);

    DMessage other(3);
    EXPECT_EQ(fib.ReceiveMessage(kStreamNoticeKey, &other), 0x07370317u);
    fib.AddCcpFtn(-10);
    EXPECT_EQ(fib.GetCcpFtn(), 0u);
    EXPECT_FALSE(fib.HasSubdocuments());
}

TEST(DFibTest, DamagedFibsAreRefused) {
    auto table = [](uint32_t size) { return size; };
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t docSize, tableSize;
        QelError read, check;
    } cases[] = {
        {"good", MakeFib(93), 2000, 20000, 0, 0},
        {"table too short", MakeFib(93), 2000, table(10000), 0, wordErrNotWordDocument},
        {"text longer than the stream", MakeFib(93), 100, 20000, 0, wordErrNotWordDocument},
        {"cfclcb 206", MakeFib(206), 5000, 40000, wordErrNotWordDocument, wordErrNotWordDocument},
        {"truncated", MakeFib(93).substr(0, 500), 500, 20000, vfileErrEOF, wordErrNotWordDocument},
        {"truncated extra pairs", MakeFib(120).substr(0, 1000), 1000, 20000, vfileErrEOF, wordErrNotWordDocument},
    };
    for (const Case& c : cases) {
        MemoryStream s(c.bytes);
        DFib fib;
        EXPECT_EQ(fib.Read(&s, 0), c.read) << c.what;
        EXPECT_EQ(fib.CheckAgainstStreams(c.docSize, c.tableSize), c.check) << c.what;
    }
    // A pair past the table's end, and one whose fc + lcb wraps around.
    for (uint32_t lcb : {20000u, 0xFFFFFFF0u}) {
        std::string bytes = MakeFib(93);
        WriteU32LE(reinterpret_cast<uint8_t*>(bytes.data()) + 154 + 8 * 33 + 4, lcb);
        MemoryStream s(bytes);
        DFib fib;
        ASSERT_EQ(fib.Read(&s, 0), 0u);
        EXPECT_EQ(fib.CheckAgainstStreams(2000, 20000), wordErrNotWordDocument) << lcb;
    }
    // Pairs 63, 64, 77 to 79 and those the model never reads may point anywhere.
    std::string bytes = MakeFib(93);
    for (uint32_t i : {0u, 63u, 64u, 77u, 78u, 79u, 87u})
        WriteU32LE(reinterpret_cast<uint8_t*>(bytes.data()) + 154 + 8 * i, 0xF0000000u);
    MemoryStream s(bytes);
    DFib fib;
    ASSERT_EQ(fib.Read(&s, 0), 0u);
    EXPECT_EQ(fib.CheckAgainstStreams(2000, 20000), 0u);
}

std::string Describe(const DFib& fib) {
    std::ostringstream out;
    const FibData& f = *fib.data;
    out << f.nFib;
    for (uint32_t i = kFibCcpText; i <= kFibCcpHdrTxbx; ++i) out << ' ' << f.rglw[i];
    out << ' ' << f.cfclcb;
    for (uint32_t i = 0; i < kFibPairCount; ++i) out << ' ' << f.pairs[i].fc << ':' << f.pairs[i].lcb;
    for (uint32_t i = 0; i < f.extraCount; ++i) out << ' ' << f.extra[i].fc << ':' << f.extra[i].lcb;
    return out.str();
}

TEST(DFibTest, CorpusMatchesOlefile) {
    const std::string root = CorpusPath("ole2/doc/");
    if (root.empty() || !std::filesystem::exists(root)) GTEST_SKIP() << "no corpus";
    if (system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) GTEST_SKIP() << "no olefile";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string command = "/usr/bin/python3 " + SourceDir() + "/word/doc/tests/fib_peer.py";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::string> peer;
    std::string output;
    ASSERT_NE(RunHostCommand(command, &output), -1);
    for (const std::string& l : TextLines(output))
        for (const std::string& f : files)
            if (l.rfind(f + " ", 0) == 0)
                peer[f] = l.substr(f.size() + 1);
    int compared = 0;
    for (const std::string& f : files) {
        const std::string& expected = peer[f];
        if (expected.empty() || expected == "skip" || expected.rfind("error", 0) == 0) continue;
        OleDump dump = DumpCompoundFile(f);
        ASSERT_EQ(dump.status, 0u) << f;
        std::string document, tableStream;
        for (const auto& [name, bytes] : dump.streams)
            if (name == u"WordDocument") document = bytes;
        const bool one = (ReadU16LE(document.data() + 10) & 0x0200) != 0;
        for (const auto& [name, bytes] : dump.streams)
            if (name == (one ? u"1Table" : u"0Table")) tableStream = bytes;
        MemoryStream s(document);
        DFib fib;
        ASSERT_EQ(fib.Read(&s, 0), 0u) << f;
        EXPECT_EQ(Describe(fib), expected) << f;
        EXPECT_EQ(fib.CheckAgainstStreams(uint32_t(document.size()), uint32_t(tableStream.size())), 0u) << f;
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

} // namespace

// The model's set-up: the FIB read from the "WordDocument" work stream and listening to the windows that
// edit the table stream.
TEST(DFibTest, FollowsWindowsOnWorkStreams) {
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    DStream* document = OpenWorkStream(u"\\Temp\\1WdDoc.qel", MakeFib(93));
    DStream* table = OpenWorkStream(u"\\Temp\\1Table.qel", std::string(12000, 't'));
    DFib fib;
    ASSERT_EQ(fib.Read(document, 0), 0u);
    ListenerMap map;
    ListenerMapInit(&map);
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &fib), 0u);
    {
        // Pair 2 lies at [1200, 1250): grow it by 6 bytes at its start.
        DataStream window;
        ASSERT_EQ(window.Attach(table, &map, 2, fib.GetFc(2), fib.GetLcb(2), 512, 75), 0u);
        ASSERT_EQ(window.Seek(0, 0), 0u);
        ASSERT_EQ(window.ShiftAtCursor(6), 0u);
        ASSERT_EQ(window.WriteBytes("ABCDEF", 6), 0u);
        ASSERT_EQ(window.Flush(), 0u);
    }
    EXPECT_EQ(fib.GetFc(2), 1200u);
    EXPECT_EQ(fib.GetLcb(2), 56u);
    EXPECT_EQ(fib.GetFc(1), 1100u);
    EXPECT_EQ(fib.GetFc(3), 1306u);
    ASSERT_EQ(fib.Save(), 0u);
    DFib again;
    ASSERT_EQ(again.Read(document, 0), 0u);
    EXPECT_EQ(again.GetLcb(2), 56u);
    EXPECT_EQ(again.GetFc(3), 1306u);
    ListenerMapClear(&map);
    document->Release();
    table->Release();
}

// Places that name nothing in the table stream (past its end, as files leave unused pairs) keep their
// bytes whatever moves the table stream makes, a place at its very end moves with it, and windows on
// other streams move nothing. (Each move once added its delta to such values, and taking the move back
// did not always take the same delta off: undoing every edit left other bytes in the FIB.)
TEST(DFibTest, OnlyPlacesInsideTheTableStreamFollowItsMoves) {
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    DStream* document = OpenWorkStream(u"\\Temp\\1WdDoc.qel", MakeFib(93) + std::string(4000, 'd'));
    DStream* table = OpenWorkStream(u"\\Temp\\1Table.qel", std::string(12000, 't'));
    DFib fib;
    ASSERT_EQ(fib.Read(document, 0), 0u);
    fib.tableStream = table;
    fib.SetFc(86, 0x7fffff00u); // past the end, with a length
    fib.SetLcb(86, 29550618);
    fib.SetFc(87, 0xffffffffu); // past the end, empty
    fib.SetLcb(87, 0);
    fib.SetFc(89, 12000); // at the end, empty
    fib.SetLcb(89, 0);
    ListenerMap map;
    ListenerMapInit(&map);
    ASSERT_EQ(ListenerMapAdd(&map, kStreamNoticeKey, &fib), 0u);
    auto move = [&](DStream* stream, uint32_t at, int32_t delta) {
        DataStream window;
        ASSERT_EQ(window.Attach(stream, &map, 2, at, 50, 512, 75), 0u);
        ASSERT_EQ(window.Seek(0, delta > 0 ? 0 : -delta), 0u);
        ASSERT_EQ(window.ShiftAtCursor(delta), 0u);
        if (delta > 0)
            ASSERT_EQ(window.WriteBytes(std::string(size_t(delta), 'n').data(), uint32_t(delta)), 0u);
        ASSERT_EQ(window.Flush(), 0u);
    };
    move(table, fib.GetFc(2), 24);
    EXPECT_EQ(fib.GetFc(3), 1324u);
    EXPECT_EQ(fib.GetFc(89), 12024u);
    EXPECT_EQ(fib.GetFc(86), 0x7fffff00u);
    EXPECT_EQ(fib.GetFc(87), 0xffffffffu);
    move(table, fib.GetFc(2), -24);
    EXPECT_EQ(fib.GetFc(3), 1300u);
    EXPECT_EQ(fib.GetFc(89), 12000u);
    EXPECT_EQ(fib.GetFc(86), 0x7fffff00u);
    EXPECT_EQ(fib.GetFc(87), 0xffffffffu);
    // A window on the main stream grows its region: no pair moves.
    move(document, 1200, 16);
    EXPECT_EQ(fib.GetFc(3), 1300u);
    EXPECT_EQ(fib.GetLcb(2), 50u);
    ListenerMapClear(&map);
    document->Release();
    table->Release();
}

}  // namespace dfib_test

}  // namespace scribon
