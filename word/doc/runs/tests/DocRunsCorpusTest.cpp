// The run tables over the corpus: every character and paragraph run of every Word 97-2003 file against
// an olefile reader of the bin tables and pages (doc_runs_peer.py), the list-level table collapsed to
// one run on every file, and every hostile .doc answering the outcome pinned in
// data/hostile_run_outcomes.tsv.
#include "foundation/ole/tests/OleTestSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/testing/DocRunTables.h"
#include "word/doc/testing/DocTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace scribon {

namespace {

std::vector<std::string> RunsCorpusDocs(const std::string& folder) {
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

TEST(DocRunsCorpusTest, EveryRunMatchesOlefile) {
    const std::vector<std::string> files = RunsCorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!PeerAvailable()) GTEST_SKIP() << "no olefile";
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/runs/tests/doc_runs_peer.py'";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::string> peer;
    std::istringstream lines(RunCommand(command));
    for (std::string line; std::getline(lines, line);)
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f] += line.substr(f.size() + 1) + "\n";
    int compared = 0;
    for (const std::string& path : files) {
        if (peer[path].empty() || peer[path] == "skip\n") continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        DChpx* chpx = nullptr;
        DPapx* papx = nullptr;
        DLvcx* lvcx = nullptr;
        ASSERT_EQ(DocOpenRunTables(&world, &chpx, &papx, &lvcx), 0u);
        std::vector<DocRun> chp, pap, lvc;
        ASSERT_EQ(DocCollectRuns(chpx, &chp), 0u);
        ASSERT_EQ(DocCollectRuns(papx, &pap), 0u);
        EXPECT_EQ(DocRunLines("chp", chp) + DocRunLines("pap", pap), peer[path]);
        // Every run is found again by its FCs, through the caches, in order.
        for (const DocRun& r : chp) {
            uint32_t length = 0;
            uint8_t bytes[kPxPropertyBuffer];
            if (r.limitFc <= r.firstFc) continue;
            ASSERT_EQ(chpx->GetPropertiesAtFc(r.firstFc, nullptr, &length, bytes), 0u) << r.firstFc;
            if (r.limitFc > r.firstFc) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), r.bytes) << r.firstFc;
            }
        }
        // The list-level table is one page with one run over the text.
        ASSERT_EQ(DocCollectRuns(lvcx, &lvc), 0u);
        ASSERT_EQ(lvc.size(), 1u);
        EXPECT_EQ(lvcx->binCount, 1u);
        EXPECT_EQ(world.fib.GetLcb(kPxLvcxPair), 12u);
        EXPECT_EQ(lvc[0].bytes, std::string("\x01\x01", 2));
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

// Everything the run tables read of a hostile file: all three tables loaded and completed, every run of
// the character and paragraph tables read.
QelError HostileReadRuns(const std::string& path) {
    TestDevice device;
    DocTestWorld world(device.Root());
    QelError e = world.OpenDocFile(path);
    if (e != kQelOk) return e;
    DChpx* chpx = nullptr;
    DPapx* papx = nullptr;
    DLvcx* lvcx = nullptr;
    if ((e = DocOpenRunTables(&world, &chpx, &papx, &lvcx)) != kQelOk) return e;
    if ((e = chpx->CompleteLoad()) != kQelOk || (e = papx->CompleteLoad()) != kQelOk) return e;
    std::vector<DocRun> runs;
    if ((e = DocCollectRuns(chpx, &runs)) != kQelOk) return e;
    return DocCollectRuns(papx, &runs);
}

TEST(DocRunsCorpusTest, HostileFilesAnswerTheirPinnedOutcome) {
    const std::vector<std::string> files = RunsCorpusDocs("hostile");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::string> pinned;
    std::ifstream tsv(SourceDir() + "/word/doc/runs/tests/data/hostile_run_outcomes.tsv");
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        pinned[line.substr(0, tab)] = line.substr(tab + 1);
    }
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        const QelError e = HostileReadRuns(path);
        const std::string outcome = e == kQelOk ? "read" : QelErrorName(e) ? QelErrorName(e) : std::to_string(e);
        EXPECT_EQ(outcome, pinned[name]) << name;
    }
    EXPECT_GE(files.size(), 7u);
}

} // namespace

}  // namespace scribon
