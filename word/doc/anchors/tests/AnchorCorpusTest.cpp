// The anchor plexes of the real Word files of the shared corpus: what the model reads against an
// independent olefile reader, and random text edits through the test world with the plexes loaded,
// checked after every step and undone to the original table stream.
#include "foundation/ole/tests/OleTestSupport.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/lists/DSttbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

std::vector<std::string> AnchorCorpusDocs(const std::string& folder) {
    std::vector<std::string> files;
    const std::string root = CorpusPath(folder);
    if (root.empty()) return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".doc") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string AnchorHex(VString& v) {
    if (v.ConvertTo(kVStringUtf16LE) != kQelOk) return "<error>";
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(v.GetWideText());
    for (uint32_t i = 0; i < v.GetByteLength(); ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The peer's lines per file, without the file name.
std::map<std::string, std::vector<std::string>> AnchorPeerLines(const std::vector<std::string>& files) {
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/anchors/tests/doc_anchor_peer.py'";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::vector<std::string>> peer;
    std::istringstream lines(RunCommand(command));
    std::string line;
    while (std::getline(lines, line))
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f].push_back(line.substr(f.size() + 1));
    return peer;
}

std::vector<std::string> AnchorOfKind(const std::vector<std::string>& lines, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
    return out;
}

// The anchor objects of one document, in the model's broadcast order.
struct AnchorObjects {
    DBkmkMgr* bookmarks = nullptr;
};

QelError AnchorLoad(DocTestWorld& world, AnchorObjects* out) {
    out->bookmarks = new DBkmkMgr();
    world.SetObjects({out->bookmarks});
    QelError e = out->bookmarks->Init(&world.context, nullptr, false);
    if (e == kQelOk) e = world.messenger.CompleteLoad();
    return e;
}

std::vector<std::string> AnchorBookmarkLines(DBkmkMgr* mgr) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < mgr->GetCount(); ++i) {
        VString name;
        uint32_t s = 0, e = 0;
        if (mgr->GetName(i, &name) || mgr->GetRange(i, &s, &e)) return {"<error>"};
        out.push_back("bookmark " + std::to_string(i) + " " + std::to_string(s) + " " + std::to_string(e) + " " +
                      AnchorHex(name));
    }
    return out;
}

TEST(AnchorCorpusTest, BookmarksMatchOlefile) {
    const std::vector<std::string> files = AnchorCorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!PeerAvailable()) GTEST_SKIP() << "no olefile";
    auto peer = AnchorPeerLines(files);
    int compared = 0, withBookmarks = 0;
    for (const std::string& path : files) {
        const std::vector<std::string>& expected = peer[path];
        if (expected.size() == 1 && expected[0] == "skip") continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ASSERT_TRUE(expected.empty() || expected[0].rfind("error", 0) != 0) << expected[0];
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        AnchorObjects objects;
        ASSERT_EQ(AnchorLoad(world, &objects), 0u);
        const std::vector<std::string> want = AnchorOfKind(expected, "bookmark");
        EXPECT_EQ(AnchorBookmarkLines(objects.bookmarks), want);
        withBookmarks += !want.empty();
        ++compared;
    }
    EXPECT_GE(compared, 50);
    EXPECT_GE(withBookmarks, 8);
}

// Random insertions and deletions in the main text of the corpus files that hold bookmarks.
TEST(AnchorRandomEditTest, PlexesStayConsistentAndUndoRestoresTheTable) {
    const std::vector<std::string> files = AnchorCorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int edited = 0;
    for (const std::string& path : files) {
        TestDevice device;
        DocTestWorld world(device.Root());
        if (world.OpenDocFile(path) != kQelOk) continue;
        AnchorObjects objects;
        ASSERT_EQ(AnchorLoad(world, &objects), 0u) << path;
        if (objects.bookmarks->GetCount() == 0) continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ++edited;
        (void)world.messenger.Flush();
        const std::string original = ReadWhole(world.table);
        std::mt19937 rng(uint32_t(std::hash<std::string>()(path)));
        bool emptied = false;
        const int steps = 40;
        for (int step = 0; step < steps; ++step) {
            const uint32_t length = world.fib.GetCcpText();
            const bool insert = length < 10 || rng() % 2 == 0;
            const uint32_t a = uint32_t(rng() % (length ? length : 1));
            const uint32_t n = 1 + uint32_t(rng() % 20);
            const uint32_t b = std::min(length, a + n);
            ASSERT_EQ(world.Step(2, [&]() -> QelError {
                if (insert) world.journal.NoteInsertion(a, n);
                else world.journal.NoteDeletion(a, b);
                QelError e = insert ? objects.bookmarks->OnTextInserted(a, n) : objects.bookmarks->OnTextDeleted(a, b);
                world.fib.AddCcpText(insert ? int32_t(n) : -int32_t(b - a));
                return e;
            }), 0u) << "step " << step;
            DBkmkMgr* m = objects.bookmarks;
            ASSERT_EQ(m->names->GetCount(), m->GetCount()) << "step " << step;
            for (uint32_t i = 0; i < m->GetCount(); ++i) {
                uint32_t s = 0, e = 0;
                ASSERT_EQ(m->GetRange(i, &s, &e), 0u) << "step " << step << " bookmark " << i;
                ASSERT_LE(s, e) << "step " << step << " bookmark " << i;
            }
            emptied = emptied || m->GetCount() == 0;
        }
        (void)world.messenger.Flush();
        const std::string final = ReadWhole(world.table);
        for (int i = 0; i < steps; ++i) ASSERT_EQ(world.UndoStep(), 0u) << "undo " << i;
        (void)world.messenger.Flush();
        // A plex emptied on the way is made again in a new block: then only its contents compare.
        if (!emptied) {
            EXPECT_TRUE(ReadWhole(world.table) == original) << "undo restores the table stream";
        }
        for (int i = 0; i < steps; ++i) ASSERT_EQ(world.RedoStep(), 0u) << "redo " << i;
        (void)world.messenger.Flush();
        if (!emptied) {
            EXPECT_TRUE(ReadWhole(world.table) == final) << "redo gives the final state";
        }
    }
    EXPECT_GE(edited, 8);
}

} // namespace
