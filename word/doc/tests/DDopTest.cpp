// The document properties: the five values, a DOP too short for some of them, revision marking switched
// in place and never written outside the DOP, and the corpus against the olefile reader.
#include "word/doc/DDop.h"

#include "wince/testing/TestSupport.h"
#include "word/doc/tests/StshTestFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace scribon {

namespace {

std::string DopBytes(uint32_t size) {
    std::string dop(size, '\0');
    auto put = [&](uint32_t offset, uint16_t v) {
        if (offset + 2 <= size) WriteU16LE(reinterpret_cast<uint8_t*>(dop.data()) + offset, v);
    };
    put(2, 0x0005);       // nFtn 1, restart rule 1
    put(4, 0x8123);       // revision marking on, other bits set
    put(6, 0x0004);       // hidden text shown
    put(52, 7 << 2 | 2);  // nEdn 7
    put(492, 2);
    put(494, 4);
    return dop;
}

TEST(DDopTest, ValuesAndRevisionMarking) {
    struct Case {
        uint32_t size;
        uint16_t nfcFtnRef, nFtn, nfcEdnRef, nEdn;
        bool hidden;
        bool revisionWritten;
    } cases[] = {
        {500, 2, 1, 4, 7, true, true},
        {54, 0xFFFF, 1, 0xFFFF, 7, true, true},
        {8, 0xFFFF, 1, 0xFFFF, 0xFFFF, true, true},
        {6, 0xFFFF, 1, 0xFFFF, 0xFFFF, false, true},
        {5, 0xFFFF, 1, 0xFFFF, 0xFFFF, false, false},
        {4, 0xFFFF, 1, 0xFFFF, 0xFFFF, false, false},
    };
    const std::string sheet = StshSheet({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_TRUE(OpenStshWorld(&world, sheet, DopBytes(c.size)));
        DDop dop;
        ASSERT_EQ(dop.Init(&world.context), 0u);
        EXPECT_EQ(dop.GetFootnoteFormat(), c.nfcFtnRef);
        EXPECT_EQ(dop.GetFootnoteStart(), c.nFtn);
        EXPECT_EQ(dop.GetEndnoteFormat(), c.nfcEdnRef);
        EXPECT_EQ(dop.GetEndnoteStart(), c.nEdn);
        EXPECT_EQ(dop.ShowsHiddenText(), c.hidden);
        const std::string before = ReadWhole(world.table);
        const uint32_t at = world.fib.GetFc(31) + 4;
        ASSERT_EQ(dop.SetRevisionMarking(false), 0u);
        std::string after = ReadWhole(world.table);
        std::string expected = before;
        if (c.revisionWritten) expected[at + 1] = 0x01; // 0x8123 becomes 0x0123, nothing else moves
        EXPECT_EQ(after, expected);
        ASSERT_EQ(dop.SetRevisionMarking(true), 0u);
        after = ReadWhole(world.table);
        EXPECT_EQ(after, before);
    }
    // A DOP that leaves the table stream is refused.
    TestDevice device;
    DocTestWorld world(device.Root());
    ASSERT_TRUE(OpenStshWorld(&world, sheet, DopBytes(500)));
    world.fib.SetLcb(31, 5000);
    DDop dop;
    EXPECT_EQ(dop.Init(&world.context), wordErrNotWordDocument);
    DDop unread;
    EXPECT_EQ(unread.SetRevisionMarking(false), generalErrInvalidParameter);
    EXPECT_EQ(unread.GetFootnoteStart(), 0xFFFF);
    EXPECT_FALSE(unread.ShowsHiddenText());
}

TEST(DDopTest, CorpusMatchesOlefile) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    if (std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no olefile";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".doc") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/tests/doc_style_peer.py'";
    for (const std::string& f : files)
        command += " '" + f + "'";
    std::string all;
    ASSERT_NE(RunHostCommand(command, &all), -1);
    int compared = 0;
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" dop ");
        if (at == std::string::npos) continue;
        const std::string path = line.substr(0, at);
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        DDop dop;
        ASSERT_EQ(dop.Init(&world.context), 0u);
        std::ostringstream ours;
        ours << dop.GetFootnoteFormat() << " " << dop.GetFootnoteStart() << " " << dop.GetEndnoteFormat() << " "
             << dop.GetEndnoteStart() << " " << (dop.ShowsHiddenText() ? 1 : 0);
        EXPECT_EQ(ours.str(), line.substr(at + 5));
        // Loading switches revision marking off: only bit 0x8000 of the word at fcDop + 4 changes.
        const std::string before = ReadWhole(world.table);
        ASSERT_EQ(dop.SetRevisionMarking(false), 0u);
        std::string expected = before;
        const uint32_t word = world.fib.GetFc(31) + 4;
        if (world.fib.GetLcb(31) >= 6) expected[word + 1] = char(expected[word + 1] & 0x7F);
        EXPECT_EQ(ReadWhole(world.table), expected);
        ++compared;
    }
    EXPECT_GE(compared, 48);
}

} // namespace

}  // namespace scribon
