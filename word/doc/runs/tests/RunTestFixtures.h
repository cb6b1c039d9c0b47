// Small run tables made by the tests: pages of character or paragraph runs laid out as the format lays
// them, bin tables naming them, and a test world holding them, with helpers that read the tables back
// as "first limit bytes" lines.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DLvcx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/testing/DocRunTables.h"
#include "word/doc/testing/DocTestWorld.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

struct RunSpec {
    uint32_t first;
    uint32_t limit;
    std::string props; // empty with none set: no properties
    bool none = false;
};

// A page image of runs; equal property bytes are shared, as files share them.
inline std::string RunsMakePage(bool papx, const std::vector<RunSpec>& runs) {
    std::string page(512, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(page.data());
    const uint32_t entry = papx ? 13 : 1, count = uint32_t(runs.size());
    uint32_t lowest = papx ? 510 : 511;
    std::map<std::string, uint32_t> placed;
    for (uint32_t i = 0; i < count; ++i) {
        WriteU32LE(p + 4 * i, runs[i].first);
        WriteU32LE(p + 4 * (i + 1), runs[i].limit);
        if (runs[i].none) continue;
        const std::string& b = runs[i].props;
        const uint32_t n = uint32_t(b.size());
        auto it = placed.find(b);
        uint32_t at = 0;
        if (it != placed.end()) {
            at = it->second;
        } else if (papx) {
            at = lowest - ((n & 1) ? n + 1 : n + 2);
            if (n & 1) p[at] = uint8_t((n + 1) / 2), memcpy(p + at + 1, b.data(), n);
            else p[at] = 0, p[at + 1] = uint8_t(n / 2), memcpy(p + at + 2, b.data(), n);
            lowest = at;
            placed[b] = at;
        } else {
            at = (lowest - n - 1) & ~1u;
            p[at] = uint8_t(n);
            memcpy(p + at + 1, b.data(), n);
            lowest = at;
            placed[b] = at;
        }
        p[4 * (count + 1) + entry * i] = uint8_t(at / 2);
    }
    p[511] = uint8_t(count);
    return page;
}

inline std::string RunsMakeBin(const std::vector<uint32_t>& fcs, const std::vector<uint32_t>& pages) {
    std::string b(4 * (fcs.size() + pages.size()), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
    for (size_t i = 0; i < fcs.size(); ++i) WriteU32LE(p + 4 * i, fcs[i]);
    for (size_t i = 0; i < pages.size(); ++i) WriteU32LE(p + 4 * (fcs.size() + i), pages[i]);
    return b;
}

// The document stream: the FIB in pages 0 and 1, then the given pages from page 2 on; the table
// stream holds the bin tables at 0 (character runs), 1000 (paragraph runs) and 2000 (list-level runs).
struct RunsLayout {
    std::vector<std::string> pages;
    std::string chpBin, papBin, lvcBin;
    uint32_t fcMin = 1024, fcMac = 4096;
};

inline bool RunsOpenWorld(DocTestWorld* world, const RunsLayout& l) {
    const uint32_t stories[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<PlexLocation> plexes = {{12, 0, uint32_t(l.chpBin.size())}, {13, 1000, uint32_t(l.papBin.size())}};
    if (!l.lvcBin.empty()) plexes.push_back({86, 2000, uint32_t(l.lvcBin.size())});
    std::string document = MakeTestFib(stories, plexes);
    WriteU32LE(reinterpret_cast<uint8_t*>(document.data()) + 24, l.fcMin);
    WriteU32LE(reinterpret_cast<uint8_t*>(document.data()) + 28, l.fcMac);
    document.resize(1024, '\0');
    for (const std::string& p : l.pages) document += p;
    std::string table(3000, '\0');
    table.replace(0, l.chpBin.size(), l.chpBin);
    table.replace(1000, l.papBin.size(), l.papBin);
    table.replace(2000, l.lvcBin.size(), l.lvcBin);
    return world->Open(document, table, true, 0);
}

// A test world with the character and paragraph tables of a layout.
class RunsWorld {
public:
    RunsWorld() : own(new TestDevice()), root(own->Root()), world(root) {}
    explicit RunsWorld(const std::string& deviceRoot) : root(deviceRoot), world(root) {}

    QelError Open(const RunsLayout& l, bool withData = false) {
        if (!RunsOpenWorld(&world, l)) return wordErrNotWordDocument;
        if (withData) {
            world.data = OpenWorkStream(u"\\Temp\\7Data.qel", std::string(64, 'D'), true);
            if (!world.data) return vfileErrCantCreateFile;
        }
        return DocOpenRunTables(&world, &chpx, &papx, nullptr);
    }
    QelError Reopen(uint32_t saved) {
        QelError e = world.Reopen(saved);
        return e ? e : DocOpenRunTables(&world, &chpx, &papx, nullptr);
    }
    std::string Lines(DPx* table) {
        std::vector<DocRun> runs;
        if (DocCollectRuns(table, &runs)) return "<error>";
        return DocRunLines("", runs);
    }
    // The character and paragraph run structures and both bin tables' bytes.
    std::string State() {
        std::string s = Lines(chpx) + "|" + Lines(papx) + "|";
        if (world.Checkpoint()) return "<error>";
        const std::string table = ReadWhole(world.table);
        for (uint32_t pair : {12u, 13u}) s += table.substr(world.fib.GetFc(pair), world.fib.GetLcb(pair)) + "|";
        return s;
    }
    std::string PageBytes(uint32_t page) {
        if (world.Checkpoint()) return "<error>";
        return ReadWhole(world.document).substr(page * 512, 512);
    }

    std::unique_ptr<TestDevice> own;
    std::string root;
    DocTestWorld world;
    DChpx* chpx = nullptr;
    DPapx* papx = nullptr;
};

// Runs of 2-byte characters from first on, each with its properties.
inline std::vector<RunSpec> RunsEvenRuns(uint32_t first, const std::vector<std::string>& props, uint32_t width = 20) {
    std::vector<RunSpec> runs;
    for (size_t i = 0; i < props.size(); ++i)
        runs.push_back({first + uint32_t(i) * width, first + uint32_t(i + 1) * width, props[i], props[i].empty()});
    return runs;
}

// One character page and one paragraph page of two paragraphs, the first with the given PAPX.
inline RunsLayout OnePageEachForHuge(const std::string& firstPapx) {
    RunsLayout l;
    l.pages = {RunsMakePage(false, RunsEvenRuns(1024, {"", ""})),
               RunsMakePage(true, {{1024, 1044, firstPapx}, {1044, 1064, std::string("\0\0", 2)}})};
    l.chpBin = RunsMakeBin({1024, 1064}, {2});
    l.papBin = RunsMakeBin({1024, 1064}, {3});
    return l;
}

}  // namespace scribon
