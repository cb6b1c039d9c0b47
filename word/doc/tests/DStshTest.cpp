// The style sheet: the default sheet written for a document without one, UPXs by style kind with their
// padding, the cache, damaged sheets refused, and every style of the corpus against an olefile reader.
#include "word/doc/DStsh.h"

#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/tests/StshTestFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace scribon {

namespace {

// Checks DStsh by opening a prepared world, calling Init on its context and then querying styles
// by istd. The synthetic tests build sheet bytes with StshStd and StshSheet, hand them over
// through OpenStshWorld and read results back with StshName and ReadUpx. The corpus test instead
// opens real files, writes what DStsh reports as text lines and compares these with the lines a
// Python script prints for the same files. A TestDevice has to exist before its DocTestWorld,
// which is built on the device's root, and Init has to succeed before a style is queried.
std::string StshName(DStsh* stsh, uint32_t istd) {
    VString name;
    EXPECT_EQ(stsh->GetStyleName(istd, &name), 0u);
    std::string out;
    for (uint32_t i = 0; i < name.GetLength(); ++i) out.push_back(char(name.GetCharAt(i)));
    return out;
}

// Holds the outcome of one GetStyleUpx call. The UPX bytes are kept as strings so that embedded
// zeros survive and a plain == compares length and content together.
struct StshUpx {
    QelError error;
    std::string papx, chpx;
    uint32_t other;
};

// Makes one GetStyleUpx call with buffers of 512 bytes, so capacity must not exceed 512. The
// buffers start as 0xAA and the counts as 99, which makes an output the call never set stand out
// from a real empty UPX.
StshUpx ReadUpx(DStsh* stsh, uint32_t istd, uint32_t capacity = 512) {
    std::vector<uint8_t> papx(512, 0xAA), chpx(512, 0xAA);
    uint32_t cbPapx = 99, cbChpx = 99, other = 99;
    StshUpx r;
    r.error = stsh->GetStyleUpx(istd, &cbPapx, papx.data(), capacity, &cbChpx, chpx.data(), capacity, &other);
    // The count may report the size needed rather than the size copied, so it is clamped to the
    // capacity before the bytes are taken.
    r.papx.assign(reinterpret_cast<char*>(papx.data()), std::min(cbPapx, capacity));
    r.chpx.assign(reinterpret_cast<char*>(chpx.data()), std::min(cbChpx, capacity));
    r.other = other;
    return r;
}

TEST(DStshTest, DefaultSheetForADocumentWithoutOne) {
    TestDevice device;
    DocTestWorld world(device.Root());
    ASSERT_TRUE(OpenStshWorld(&world, std::string()));
    uint32_t before = 0;
    ASSERT_EQ(world.table->GetSize(&before), 0u);
    DStsh stsh;
    ASSERT_EQ(stsh.Init(&world.context), 0u);
    uint32_t after = 0;
    ASSERT_EQ(world.table->GetSize(&after), 0u);
    // Init has a side effect here: finding no sheet, it appends a default one of 146 bytes to the
    // table stream.
    EXPECT_EQ(after, before + 146);
    // Pairs 0 and 1 of the FIB must both describe the same new sheet, starting where the table
    // stream ended before Init.
    for (uint32_t pair : {0u, 1u}) {
        EXPECT_EQ(world.fib.GetFc(pair), before);
        EXPECT_EQ(world.fib.GetLcb(pair), 146u);
    }
    EXPECT_EQ(stsh.GetStyleCount(), 15u);
    // 4095 (0xFFF) is the answer for a style without a base.
    EXPECT_EQ(stsh.GetBaseStyle(0), 4095u);
    EXPECT_EQ(stsh.GetNextStyle(0), 0u);
    EXPECT_EQ(stsh.GetBaseStyle(10), 4095u);
    EXPECT_EQ(stsh.GetNextStyle(10), 10u);
    // Slot 5 is empty, and 15 and 200 lie past the last istd, 14. Such queries do not fail: the
    // base is 4095 and the next style is the istd itself.
    EXPECT_EQ(stsh.GetBaseStyle(5), 4095u);
    EXPECT_EQ(stsh.GetNextStyle(5), 5u);
    EXPECT_EQ(stsh.GetBaseStyle(15), 4095u);
    EXPECT_EQ(stsh.GetNextStyle(200), 200u);
    EXPECT_EQ(stsh.GetStyleKind(0), 1u);
    EXPECT_EQ(stsh.GetStyleKind(10), 2u);
    EXPECT_EQ(StshName(&stsh, 0), "Normal");
    EXPECT_EQ(StshName(&stsh, 10), "Default Paragraph Font");
    StshUpx normal = ReadUpx(&stsh, 0);
    EXPECT_EQ(normal.papx, std::string("\0\0", 2));
    EXPECT_EQ(normal.chpx, std::string("\x6D\x48\x09\x04", 4));
    StshUpx dpf = ReadUpx(&stsh, 10);
    EXPECT_EQ(dpf.papx, "");
    EXPECT_EQ(dpf.chpx, "");
    // The same bytes through the new-document writer's path, into a record.
    std::filesystem::create_directories(device.HostPath("/Temp"));
    // The three bytes "abc" put the sheet at a position other than 0, so the record's fc of 3
    // shows that the sheet was appended and its real start noted.
    DStream* file = OpenWorkStream(u"\\Temp\\sheet.qel", "abc", true);
    ASSERT_NE(file, nullptr);
    FibData record{};
    ASSERT_EQ(DStsh::WriteDefaultStyleSheet(file, nullptr, &record), 0u);
    EXPECT_EQ(record.pairs[0].fc, 3u);
    EXPECT_EQ(record.pairs[1].lcb, 146u);
    // Skipping the prefix on one side and the older table bytes on the other leaves the two
    // sheets, which must agree byte for byte.
    EXPECT_EQ(ReadWhole(file).substr(3), ReadWhole(world.table).substr(before));
    file->Release();
}

TEST(DStshTest, UpxsByStyleKind) {
    const std::string odd = "\x00\x00\x03", chpx = "\x35\x08\x01";
    // The position in this list is the istd: "Table" is 4, and the empty string makes istd 1 an
    // empty slot. The numbers passed to StshStd are kind, base and next style.
    const std::vector<std::string> stds = {
        StshStd(1, 0xFFF, 0, u"Normal", {std::string("\0\0", 2), std::string("\x43\x4A\x18\x00", 4)}),
        std::string(),
        StshStd(1, 0, 3, u"Odd", {std::string(odd.data(), 3), chpx}),
        StshStd(2, 0xFFF, 3, u"Char", {std::string("\x36\x08\x01", 3)}),
        StshStd(3, 0xFFF, 4, u"Table", {std::string("tabl", 4), std::string("\0\0", 2), chpx}),
        StshStd(4, 0xFFF, 5, u"List", {std::string("\x05\x00\x0B\x46\x01\x00", 6)}),
        StshStd(7, 0xFFF, 6, u"Odd kind", {std::string("zz", 2)}),
    };
    TestDevice device;
    DocTestWorld world(device.Root());
    ASSERT_TRUE(OpenStshWorld(&world, StshSheet(stds)));
    DStsh stsh;
    ASSERT_EQ(stsh.Init(&world.context), 0u);
    EXPECT_EQ(stsh.GetStyleCount(), 7u);
    EXPECT_EQ(stsh.defaultFonts[0], 4);
    EXPECT_EQ(stsh.defaultFonts[2], 6);
    struct Case {
        uint32_t istd;
        std::string papx, chpx;
        // Bytes of UPX data that are neither PAPX nor CHPX: 4 for the "tabl" of the table style, 2
        // for the "zz" of kind 7, whose UPX is counted but not handed out.
        uint32_t other;
    } cases[] = {
        {0, std::string("\0\0", 2), std::string("\x43\x4A\x18\x00", 4), 0},
        {1, "", "", 0},
        {2, std::string(odd.data(), 3), chpx, 0}, // the CHPX starts one byte after the odd PAPX
        {3, "", "\x36\x08\x01", 0},
        {4, std::string("\0\0", 2), chpx, 4},
        {5, std::string("\x05\x00\x0B\x46\x01\x00", 6), "", 0},
        {6, "", "", 2},
        {99, "", "", 0},
    };
    // The empty slot 1 and istd 99, past the end, are expected to succeed with zero counts, so
    // callers need not check an istd first.
    for (const Case& c : cases) {
        const StshUpx r = ReadUpx(&stsh, c.istd);
        EXPECT_EQ(r.error, 0u) << c.istd;
        EXPECT_EQ(r.papx, c.papx) << c.istd;
        EXPECT_EQ(r.chpx, c.chpx) << c.istd;
        EXPECT_EQ(r.other, c.other) << c.istd;
    }
    EXPECT_EQ(stsh.GetBaseStyle(2), 0u);
    EXPECT_EQ(stsh.GetNextStyle(2), 3u);
    EXPECT_EQ(StshName(&stsh, 4), "Table");
    EXPECT_EQ(StshName(&stsh, 1), "");
    // A buffer too small for its UPX is refused and told the size it needs.
    uint8_t small[2];
    uint32_t cbPapx = 0, cbChpx = 0;
    // The 2-byte PAPX of style 0 just fits; its 4-byte CHPX does not, and that alone fails the
    // call. Both outputs can share one buffer because its content is not looked at.
    EXPECT_EQ(stsh.GetStyleUpx(0, &cbPapx, small, 2, &cbChpx, small, 2, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(cbChpx, 4u);
    // The counts alone.
    EXPECT_EQ(stsh.GetStyleUpx(2, &cbPapx, nullptr, 0, &cbChpx, nullptr, 0, nullptr), 0u);
    // Null buffers with capacity 0 ask for sizes only, so the call succeeds although both counts
    // exceed that capacity. The last output may be null too.
    EXPECT_EQ(cbPapx, 3u);
    EXPECT_EQ(cbChpx, 3u);

    // The cache keeps copies per style.
    ParagraphProperties pap{};
    CharacterProperties chp{};
    EXPECT_FALSE(stsh.GetCachedPap(2, &pap));
    pap.jc = 2;
    pap.leftIndent = 720;
    chp.flags = kChpBold;
    ASSERT_EQ(stsh.SetCachedPap(2, &pap), 0u);
    ASSERT_EQ(stsh.SetCachedChp(3, &chp), 0u);
    // Changing the caller's struct after storing it must not reach the cache: jc is still expected
    // to read back as 2.
    pap.jc = 0;
    ParagraphProperties got{};
    CharacterProperties gotChp{};
    ASSERT_TRUE(stsh.GetCachedPap(2, &got));
    EXPECT_EQ(got.jc, 2);
    EXPECT_EQ(got.leftIndent, 720);
    // PAP and CHP are cached separately; style 2 had only its PAP stored, so asking for its CHP
    // misses.
    EXPECT_FALSE(stsh.GetCachedChp(2, &gotChp));
    ASSERT_TRUE(stsh.GetCachedChp(3, &gotChp));
    EXPECT_EQ(gotChp.flags, kChpBold);
    // With 7 styles the last istd is 6. Reading the cache at 7 is a plain miss, while storing
    // there is an error.
    EXPECT_FALSE(stsh.GetCachedPap(7, &got));
    EXPECT_EQ(stsh.SetCachedPap(7, &pap), generalErrInvalidParameter);
}

TEST(DStshTest, DamagedSheetsAreRefused) {
    // The CHPX "ab" comes last in the entry, so cutting one byte off the sheet visibly turns it
    // into "a".
    const std::string normal = StshStd(1, 0xFFF, 0, u"Normal", {std::string("\0\0", 2), "ab"});
    const std::string sheet = StshSheet({normal, std::string(), normal});
    struct Case {
        const char* name;
        std::string sheet;
        // Length of the sheet as given to the world, which can be shorter than the bytes written.
        uint32_t lcb;
    } cases[] = {
        {"lcb below cbStshi + 2", sheet, 12},
        {"lcb of one byte", sheet, 1},
        {"more entries than fit", StshSheet({normal}, 400), 0xFFFFFFFF},
        {"a slot starting outside the sheet", sheet, uint32_t(20 + 2 + normal.size() + 1)},
        {"an entry past the sheet before another", sheet, uint32_t(20 + 2 + normal.size() - 2)},
        {"cbStshi past the sheet", StshU16(0x7000) + sheet.substr(2), 0xFFFFFFFF},
    };
    // Damage to the header or to the slot layout has to stop Init itself. The fourth case leaves
    // one byte of the second slot's two-byte length; the fifth ends the sheet two bytes before the
    // first entry does, with more slots still due.
    for (const Case& c : cases) {
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_TRUE(OpenStshWorld(&world, c.sheet, std::string(), c.lcb)) << c.name;
        DStsh stsh;
        EXPECT_EQ(stsh.Init(&world.context), wordErrNotWordDocument) << c.name;
    }

    // A last entry longer than the sheet is cut at its end.
    {
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_TRUE(OpenStshWorld(&world, sheet, std::string(), uint32_t(sheet.size() - 1)));
        DStsh stsh;
        ASSERT_EQ(stsh.Init(&world.context), 0u);
        EXPECT_EQ(stsh.GetStyleKind(2), 1u);
        // Only the last entry may run over the end. Its CHPX claims 2 bytes, one is left, and the
        // count is reduced to match.
        EXPECT_EQ(ReadUpx(&stsh, 2).chpx, "a");
    }

    // Names that leave their entry, and UPXs longer than the entry (clipped to it).
    std::string longName = StshStd(1, 0xFFF, 0, u"Name", {});
    // 40 characters cannot fit the entry: the name is read as an 8-bit one of 40 bytes, which does not either.
    WriteU16LE(reinterpret_cast<uint8_t*>(longName.data()) + 10, 40);
    std::string clipped = StshStd(1, 0xFFF, 0, u"Clip", {std::string("\0\0\x35\x08\x01", 5), "abc"});
    // The last six bytes of the entry are the CHPX length (2), "abc" (3) and a padding byte (1),
    // so size - 6 is where the length stands.
    WriteU16LE(reinterpret_cast<uint8_t*>(clipped.data()) + clipped.size() - 6, 300);
    TestDevice device;
    DocTestWorld world(device.Root());
    ASSERT_TRUE(OpenStshWorld(&world, StshSheet({longName, clipped})));
    DStsh stsh;
    // Init accepts this sheet because the slots themselves fit. Damage inside an entry shows only
    // when its name or UPXs are read, and does not affect the other style.
    ASSERT_EQ(stsh.Init(&world.context), 0u);
    VString name;
    EXPECT_EQ(stsh.GetStyleName(0, &name), wordErrNotWordDocument);
    EXPECT_EQ(ReadUpx(&stsh, 0).error, wordErrNotWordDocument);
    const StshUpx r = ReadUpx(&stsh, 1);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(r.papx, std::string("\0\0\x35\x08\x01", 5));
    EXPECT_EQ(r.chpx, std::string("abc\0", 4)); // the length said 300: four bytes are left in the entry
}

// ---- The corpus against the olefile reader ----

std::vector<std::string> StshCorpusDocs() {
    std::vector<std::string> files;
    const std::string root = CorpusPath("ole2/doc");
    // An empty list makes the corpus test skip rather than fail.
    if (root.empty()) return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        // Lower-casing the extension lets files ending in ".DOC" through as well.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".doc") files.push_back(e.path().string());
    }
    // Directory iteration has no fixed order; sorting keeps runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Runs the Python reader once for the whole list and groups its output by file. Output lines start
// with the file's path and a space, which is stripped here; lines that start with no known path
// are dropped.
std::map<std::string, std::vector<std::string>> StshPeerLines(const std::vector<std::string>& files) {
    std::map<std::string, std::vector<std::string>> peer;
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/tests/doc_style_peer.py'";
    for (const std::string& f : files)
        command += " '" + f + "'";
    std::string all;
    // If the command cannot be run the map stays empty, no file is compared, and the minimum count
    // at the end of the corpus test fails.
    if (RunHostCommand(command, &all) == -1)
        return peer;
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line))
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f].push_back(line.substr(f.size() + 1));
    return peer;
}

// Spells a name as the hex of its UTF-16 units, low byte first, to match the peer's lines: "N"
// (0x004E) becomes "4e00". Unlike StshName it keeps the high byte, which real names may need.
std::string StshHexName(DStsh* stsh, uint32_t istd) {
    VString name;
    EXPECT_EQ(stsh->GetStyleName(istd, &name), 0u) << istd;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < name.GetLength(); ++i) {
        const uint32_t c = name.GetCharAt(i);
        for (uint32_t b : {c & 0xFF, (c >> 8) & 0xFF}) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

TEST(DStshTest, CorpusStylesMatchOlefile) {
    const std::vector<std::string> files = StshCorpusDocs();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no olefile";
    auto peer = StshPeerLines(files);
    int compared = 0;
    for (const std::string& path : files) {
        const std::vector<std::string>& expected = peer[path];
        // Files the peer printed nothing for, or marked "skip", are left out; an "error" line
        // fails the test instead.
        if (expected.empty() || expected[0] == "skip") continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ASSERT_NE(expected[0].rfind("error", 0), 0u) << expected[0];
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        // Without a stored sheet Init would write the default one, and there would be nothing from
        // the file to compare. This has to be checked before Init, which fills in the pair.
        if (world.fib.GetLcb(1) == 0) continue;
        DStsh stsh;
        ASSERT_EQ(stsh.Init(&world.context), 0u);
        std::vector<std::string> ours{"cstd " + std::to_string(stsh.GetStyleCount())};
        for (uint32_t istd = 0; istd < stsh.GetStyleCount(); ++istd) {
            // Empty slots get no line, but asking for their UPX sizes must still succeed.
            if (!stsh.HasStyle(istd)) {
                uint32_t cbPapx = 0, cbChpx = 0;
                ASSERT_EQ(stsh.GetStyleUpx(istd, &cbPapx, nullptr, 0, &cbChpx, nullptr, 0, nullptr), 0u);
                continue; // an empty slot
            }
            // Field order and spacing have to stay in step with the peer script, since lines are
            // compared as text. A style "Normal" at istd 0 gives "style 0 4095 0 1 " and then its
            // hex name.
            ours.push_back("style " + std::to_string(istd) + " " + std::to_string(stsh.GetBaseStyle(istd)) + " " +
                           std::to_string(stsh.GetNextStyle(istd)) + " " + std::to_string(stsh.GetStyleKind(istd)) +
                           " " + StshHexName(&stsh, istd));
            // UPX lengths are 16-bit, so 65536 bytes hold the longest. Only the success of the
            // call is checked here, not the bytes.
            std::vector<uint8_t> papx(65536), chpx(65536);
            uint32_t cbPapx = 0, cbChpx = 0;
            EXPECT_EQ(stsh.GetStyleUpx(istd, &cbPapx, papx.data(), 65536, &cbChpx, chpx.data(), 65536, nullptr), 0u);
        }
        std::vector<std::string> peerStyles;
        // The script also prints lines starting with "dop", which say nothing about styles and
        // would break the comparison.
        for (const std::string& l : expected)
            if (l.rfind("dop", 0) != 0) peerStyles.push_back(l);
        EXPECT_EQ(ours, peerStyles);
        ++compared;
    }
    // A floor on the files compared keeps the test from passing when the peer yields little or
    // nothing.
    EXPECT_GE(compared, 48);
}

} // namespace

}  // namespace scribon
