// The list tables over the corpus: every Word 97-2003 file's definitions, levels and overrides against
// an olefile reader (doc_lists_peer.py), simple lists read back as nine levels with the defaults for
// levels 1 to 8; and every hostile .doc loads its lists or answers an error code.
#include "foundation/ole/tests/OleTestSupport.h"
#include "word/doc/lists/tests/ListTestFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace scribon {

namespace {

// Compares loaded list tables with an independent reader by turning both into the same line-based
// text, and checks that bad input ends in an error code or in tables that can still be queried.
// The peer's text first goes through ListExpectedAfterLoad, which applies what loading does to
// simple lists, and is then compared as one string with ListDump, so line order and spelling
// matter as much as the values. The hostile and damaged runs use ListDump too, but only to touch
// every table entry. This helper returns an empty list when the folder is absent, which the tests
// take as a reason to skip.
std::vector<std::string> ListCorpusDocs(const std::string& folder) {
    std::vector<std::string> files;
    const std::string root = CorpusPath(folder);
    if (root.empty())
        return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".doc")
            files.push_back(e.path().string());
    }
    // Directory iteration has no defined order; sorting keeps the order of files, and so of
    // failures, the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

// The peer prints simple lists as stored; once loaded they are nine-level lists whose levels 1 to 8
// are the program's defaults (worked out here from the rule, not from the code under test).
std::string ListExpectedAfterLoad(const std::string& peer) {
    std::istringstream in(peer);
    std::string out;
    // Keyed by the list's index as printed. A list line must come before its level lines, because
    // a level of an index not yet marked counts as not simple.
    std::map<std::string, bool> simple;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string word, index;
        f >> word >> index;
        // The length test comes first because size() - 9 would wrap around on a shorter line.
        if (word == "list" && line.size() > 9 && line.substr(line.size() - 9) == " simple=1") {
            simple[index] = true;
            // Only the first style survives and is repeated nine times: "styles=5,7,7,7,7,7,7,7,7
            // simple=1" becomes "styles=5,5,5,5,5,5,5,5,5 simple=0".
            const size_t s = line.find("styles=") + 7;
            const std::string first = line.substr(s, line.find(',', s) - s);
            std::string styles = first;
            for (int i = 1; i < 9; ++i)
                styles += "," + first;
            line = line.substr(0, s) + styles + " simple=0";
        }
        out += line + "\n";
        // A simple list has one stored level, so its single level line is the point after which
        // the eight defaults belong. A second level line for the same list would add them again.
        if (word == "level" && simple[index]) {
            for (unsigned level = 1; level < 9; ++level) {
                // The formats repeat every three levels: 1, 4 and 7 give 4, levels 2, 5 and 8 give
                // 2, and 3 and 6 give 0. Alignment 2 goes with the levels of format 2. The text is
                // the level's own placeholder and a full stop, so level 3 ends in "text=3,2e".
                const unsigned nfc = level % 3 == 0 ? 0 : level % 3 == 1 ? 4 : 2;
                char b[160];
                snprintf(b, sizeof b, "level %s %u start=1 nfc=%u align=%u follow=0 chpx=0 papx=16 text=%x,2e\n",
                         index.c_str(), level, nfc, level % 3 == 2 ? 2u : 0u, level);
                out += b;
            }
        }
    }
    return out;
}

// Writes the loaded tables in the peer's order: all lists, then all levels, then the overrides,
// then their level overrides. A change of wording or order here has to be made in
// doc_lists_peer.py and ListExpectedAfterLoad as well.
std::string ListDump(ListWorld& w) {
    std::string out;
    char b[200];
    for (uint32_t i = 0; i < w.lst->GetCount(); ++i) {
        LstfRecord r{};
        EXPECT_EQ(w.lst->ReadListRecord(i, &r), 0u);
        std::string styles;
        for (uint32_t s = 0; s < kListLevelCount; ++s)
            styles += (s ? "," : "") + std::to_string(r.styles[s]);
        snprintf(b, sizeof b, "list %u lsid=%08x styles=%s simple=%u\n", i, r.lsid, styles.c_str(),
                 r.flags & 1u);
        out += b;
    }
    for (uint32_t i = 0; i < w.lst->GetCount(); ++i) {
        LstfRecord r{};
        EXPECT_EQ(w.lst->ReadListRecord(i, &r), 0u);
        for (uint32_t level = 0; level < kListLevelCount; ++level) {
            LvlRecord lvl{};
            std::u16string text;
            // Both lengths are stored in one byte, so 255 bytes hold whatever a record can carry.
            uint8_t papx[kLvlMaxGrpprl], chpx[kLvlMaxGrpprl];
            const QelError e = w.lvl->ReadListLevel(r.lsid, level, &lvl, papx, chpx, &text);
            if (e) {
                // A level that can't be read becomes a line of the dump. That breaks the
                // comparison for a corpus file, yet lets a hostile file go on to its next level.
                out += "level error " + std::to_string(e) + "\n";
                continue;
            }
            out += "level " + std::to_string(i) + " " + std::to_string(level) + " " + ListLevelFields(lvl, text) +
                   "\n";
        }
    }
    for (uint32_t ilfo = 1; ilfo <= w.lfo->GetCount(); ++ilfo) {
        uint32_t lsid = 0;
        EXPECT_EQ(w.lfo->GetListId(ilfo, &lsid), 0u);
        uintptr_t n = 0;
        // Overrides are numbered from 1, but levelCounts is indexed from 0.
        EXPECT_EQ(w.lfo->levelCounts.GetAt(ilfo - 1, &n), 0u);
        snprintf(b, sizeof b, "lfo %u lsid=%08x levels=%u\n", ilfo, lsid, unsigned(n));
        out += b;
    }
    for (uint32_t k = 0; k < w.lfo->LevelOverrideCount(); ++k) {
        LfoLevelOverride entry{};
        LvlRecord lvl{};
        std::u16string text;
        EXPECT_EQ(w.lfo->ReadLevelOverrideAt(k, &entry, &lvl, nullptr, nullptr, &text), 0u);
        // The low four bits of the flags are the level; the two bits above them are printed
        // unshifted, so they appear as 00, 10, 20 or 30.
        snprintf(b, sizeof b, "lfolvl %u level=%u flags=%02x start=%d", entry.ilfo, entry.flags & 15u,
                 entry.flags & 0x30u, entry.start);
        out += b;
        // Without the whole-level flag the override has no level record to show, and the line ends
        // after the start value.
        if (entry.flags & kLfoLevelWholeLevel)
            out += " " + ListLevelFields(lvl, text);
        out += "\n";
    }
    return out;
}

TEST(DListCorpusTest, EveryListTableMatchesOlefile) {
    std::vector<std::string> files = ListCorpusDocs("ole2/doc");
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    // Added after the check for an empty corpus, so this one file does not keep the test from
    // being skipped.
    files.push_back(SourceDir() + "/word/doc/lists/tests/data/lo-lists.doc");
    if (!PeerAvailable())
        GTEST_SKIP() << "no olefile";
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/lists/tests/doc_lists_peer.py'";
    // All files go to one run of the peer. The quotes keep paths with spaces in one piece; a path
    // that itself holds a single quote would end them early.
    for (const std::string& f : files)
        command += " '" + f + "'";
    std::map<std::string, std::string> peer;
    std::istringstream lines(RunCommand(command));
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        // "file " is five characters long, and the rest must be the path exactly as it was passed,
        // because the results are looked up by that path below.
        if (line.rfind("file ", 0) == 0)
            current = line.substr(5);
        else
            peer[current] += line + "\n";
    }
    int withLists = 0;
    for (const std::string& path : files) {
        const std::string& p = peer[path];
        // Files for which the peer has no answer are left out, not failed. The count at the end
        // keeps this from emptying the test unnoticed.
        if (p.empty() || p == "skip\n")
            continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ASSERT_EQ(p.find("error"), std::string::npos) << p;
        ListWorld w;
        ASSERT_TRUE(w.OpenFile(path));
        ASSERT_EQ(w.Load(), 0u);
        // A rebuild replaces the levels of every list with defaults, so the dump would no longer
        // show what the file stores.
        EXPECT_FALSE(w.lvl->rebuiltAtLoad);
        // The peer says "none" for a file without list tables, and the dump of such a file is an
        // empty string.
        const std::string expected = p == "none\n" ? "" : ListExpectedAfterLoad(p);
        EXPECT_EQ(ListDump(w), expected);
        withLists += w.lst->GetCount() != 0;
    }
    EXPECT_GE(withLists, 10) << "the corpus's list documents were compared";
}

TEST(DListCorpusTest, HostileFilesLoadOrAnswerAnError) {
    const std::vector<std::string> files = ListCorpusDocs("hostile");
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    int loaded = 0, refused = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ListWorld w;
        if (!w.OpenFile(path)) {
            ++refused;
            continue;
        }
        const QelError e = w.Load();
        if (e) {
            ++refused;
            continue;
        }
        ++loaded;
        // Every level of every override can be asked for without leaving the tables.
        for (uint32_t ilfo = 1; ilfo <= w.lfo->GetCount(); ++ilfo)
            for (uint32_t level = 0; level < kListLevelCount; ++level) {
                // The answer is ignored, since an error code is as acceptable as a level here; the
                // test is that the call returns.
                ListLevelInfo info{};
                (void)w.lvl->GetLevelInfo(ilfo, level, &info);
            }
        (void)ListDump(w);
    }
    EXPECT_EQ(loaded + refused, int(files.size()));
}

// Seeded damage to the list tables of a corpus file: bytes of the definitions, levels and overrides
// changed, and their FIB pairs moved or resized. Every variant loads or answers an error code, and a
// loaded one answers every level question without leaving its tables.
TEST(DListCorpusTest, DamagedListTablesLoadOrAnswerAnError) {
    const std::string path = CorpusPath("ole2/doc/Lists.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    int loaded = 0, refused = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        // Each variant depends on its seed alone, and the trace prints the seed, so a failing one
        // can be repeated by itself.
        std::mt19937 rng(seed);
        ListWorld w;
        ASSERT_TRUE(w.OpenFile(path));
        // Taken before any damage, so later hits still land in the original tables even if a FIB
        // pair has been moved. The range runs from the definitions through the levels behind them
        // to the end of the overrides.
        const uint32_t fc = w.world.fib.GetFc(kListKindListDefinitions);
        const uint32_t end = w.world.fib.GetFc(kListKindListOverrides) + w.world.fib.GetLcb(kListKindListOverrides);
        const uint32_t hits = 1 + rng() % 6;
        for (uint32_t k = 0; k < hits; ++k) {
            // Seven of ten hits change a byte, one shifts a length, one shifts an offset and one
            // replaces a length with a random number.
            const uint32_t what = rng() % 10;
            if (what < 7) {
                // A byte of the tables, often a count or a length.
                const uint32_t at = fc + rng() % (end - fc);
                // One byte in three is forced to 0xFF, the largest value a count or length byte
                // can have.
                const uint8_t value = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
                ASSERT_EQ(w.world.table->Seek(int32_t(at), 0), 0u);
                ASSERT_EQ(w.world.table->Write(1, &value, nullptr), 0u);
            } else {
                const uint32_t kind = rng() % 2 ? kListKindListDefinitions : kListKindListOverrides;
                // With the 32 taken off below, the shift is -32 to 31. The sum is unsigned, so a
                // length of 10 shifted by -32 becomes 4294967274, which tests the bounds checks
                // with a huge value too.
                const uint32_t delta = rng() % 64;
                if (what == 7)
                    w.world.fib.SetLcb(kind, w.world.fib.GetLcb(kind) + delta - 32);
                else if (what == 8)
                    w.world.fib.SetFc(kind, w.world.fib.GetFc(kind) + delta - 32);
                else
                    w.world.fib.SetLcb(kind, rng());
            }
        }
        if (w.Load()) {
            ++refused;
            continue;
        }
        ++loaded;
        // Starts at 0 and ends one past the count, so the numbers just outside the valid range 1
        // to GetCount() are asked for as well.
        for (uint32_t ilfo = 0; ilfo <= w.lfo->GetCount() + 1u; ++ilfo)
            for (uint32_t level = 0; level < kListLevelCount; ++level) {
                ListLevelInfo info{};
                uint8_t papx[kLvlMaxGrpprl];
                uint32_t n = 0;
                (void)w.lvl->GetLevelInfo(ilfo, level, &info);
                (void)w.lvl->GetLevelPapx(ilfo, level, papx, &n);
            }
        (void)ListDump(w);
    }
    // Both outcomes must occur. If nothing loaded, the queries above never ran; if nothing was
    // refused, the damage was too mild to reach the checks.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

} // namespace

}  // namespace scribon
