// pptdump --texts against two peers written apart from us, Apache POI and LibreOffice Impress, on every
// corpus presentation, both samples and files Vistrel saved: the slide count, and per slide the title
// texts, the other placeholders' texts and the notes. The peers' readings are committed tables
// (data/peer_poi_texts.txt, data/peer_libreoffice_texts.txt, made by peer_pptdump_tables.py); no peer
// runs here. Known differences are listed with their reason in data/pptdump_peer_differences.tsv; an
// unlisted difference fails, and so does a listed one that no longer occurs.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

struct TextSlide {
    std::multiset<std::string> titles, bodies;
    std::string notes;
};

struct TextDeck {
    std::string error; // the reader refused the file
    int slides = -1;
    std::vector<TextSlide> pages;
};

// The blocks of pptdump --texts or of a peer table: "== NAME", "error WHY", "slides N", "slide I",
// "title T", "body T", "notes T".
std::map<std::string, TextDeck> ReadBlocks(std::istream& in) {
    std::map<std::string, TextDeck> decks;
    TextDeck* deck = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            deck = &decks[line.substr(3)];
            continue;
        }
        if (!deck || line.empty() || line[0] == '#')
            continue;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "error") {
            deck->error = value.empty() ? "?" : value;
        } else if (key == "slides") {
            deck->slides = std::stoi(value);
        } else if (key == "slide") {
            deck->pages.emplace_back();
        } else if (!deck->pages.empty()) {
            if (key == "title")
                deck->pages.back().titles.insert(value);
            else if (key == "body")
                deck->pages.back().bodies.insert(value);
            else if (key == "notes")
                deck->pages.back().notes = value;
        }
    }
    return decks;
}

std::map<std::string, TextDeck> ReadTable(const std::string& file) {
    std::ifstream in(SourceDir() + "/slides/tools/tests/data/" + file);
    return ReadBlocks(in);
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        f.push_back(field);
    return f;
}

// A table name's file: "corpus:REL", "sample:NAME" (made at build time), "saved:NAME" (committed); "" when it
// is not there.
std::string PathOf(const std::string& name) {
    std::string path;
    if (name.rfind("corpus:", 0) == 0)
        path = CorpusPath(name.substr(7));
    else if (name.rfind("sample:", 0) == 0)
        path = BinaryDir() + "/run/" + name.substr(7);
    else if (name.rfind("saved:", 0) == 0)
        path = SourceDir() + "/slides/tools/tests/data/saved/" + name.substr(6);
    return !path.empty() && std::filesystem::exists(path) ? path : "";
}

std::string Joined(const std::multiset<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "" : " | ") + t;
    return out;
}

// "peer<TAB>name<TAB>what" -> what differs, for one peer's table against ours.
void Compare(const std::string& peer, const std::map<std::string, TextDeck>& theirs,
             const std::map<std::string, TextDeck>& ours, std::map<std::string, std::string>* found) {
    for (const auto& [name, p] : theirs) {
        const auto mine = ours.find(name);
        if (mine == ours.end())
            continue; // the file is not here (no corpus)
        const TextDeck& o = mine->second;
        const std::string key = peer + "\t" + name + "\t";
        if (!p.error.empty() || !o.error.empty()) {
            if (p.error.empty())
                (*found)[key + "error"] = "pptdump: " + o.error;
            else if (o.error.empty())
                (*found)[key + "peer error"] = peer + ": " + p.error;
            continue;
        }
        if (p.slides != o.slides || p.pages.size() != o.pages.size()) {
            (*found)[key + "slides"] = std::to_string(o.slides) + " against " + std::to_string(p.slides);
            continue;
        }
        for (size_t i = 0; i < p.pages.size(); ++i) {
            const std::string at = "slide=" + std::to_string(i);
            if (p.pages[i].titles != o.pages[i].titles)
                (*found)[key + at + " title"] = Joined(o.pages[i].titles) + " against " + Joined(p.pages[i].titles);
            if (p.pages[i].bodies != o.pages[i].bodies)
                (*found)[key + at + " body"] = Joined(o.pages[i].bodies) + " against " + Joined(p.pages[i].bodies);
            if (p.pages[i].notes != o.pages[i].notes)
                (*found)[key + at + " notes"] = o.pages[i].notes + " against " + p.pages[i].notes;
        }
    }
}

// "peer<TAB>name<TAB>what" -> reason; a name ending in '*' stands for every name it begins.
std::map<std::string, std::string> ReadDifferences() {
    std::map<std::string, std::string> listed;
    std::ifstream in(SourceDir() + "/slides/tools/tests/data/pptdump_peer_differences.tsv");
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 4 || f[0].empty() || f[0][0] == '#')
            continue;
        listed[f[0] + "\t" + f[1] + "\t" + f[2]] = f[3];
    }
    return listed;
}

bool Covers(const std::string& listed, const std::string& found) {
    if (listed == found)
        return true;
    const std::vector<std::string> l = Fields(listed), f = Fields(found);
    if (l.size() != 3 || f.size() != 3 || l[0] != f[0] || l[2] != f[2] || l[1].empty() || l[1].back() != '*')
        return false;
    return f[1].rfind(l[1].substr(0, l[1].size() - 1), 0) == 0;
}

TEST(PptdumpPeerTest, SlideTextsAgreeWithApachePoiAndLibreOffice) {
    const std::string tool = BinaryDir() + "/bin/pptdump";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    const std::map<std::string, TextDeck> poi = ReadTable("peer_poi_texts.txt");
    const std::map<std::string, TextDeck> office = ReadTable("peer_libreoffice_texts.txt");
    ASSERT_GE(poi.size(), 80u) << "the POI table";
    ASSERT_GE(office.size(), 80u) << "the LibreOffice table";

    // pptdump reads every file of the tables that is here in one run; its blocks are named by path.
    std::map<std::string, std::string> nameOf; // path -> table name
    std::string command = "'" + tool + "' --texts";
    size_t corpus = 0, samples = 0, saved = 0;
    for (const auto& [name, deck] : office) {
        const std::string path = PathOf(name);
        if (path.empty())
            continue;
        corpus += name.rfind("corpus:", 0) == 0;
        samples += name.rfind("sample:", 0) == 0;
        saved += name.rfind("saved:", 0) == 0;
        nameOf[path] = name;
        command += " '" + path + "'";
    }
    std::string out;
    const int status = RunHostCommand(command + " 2>/dev/null", &out);
    // 1: some file was refused, as the tables expect of a few.
    EXPECT_TRUE(status == 0 || status == 1) << "pptdump ended with " << status;
    std::istringstream in(out);
    std::map<std::string, TextDeck> ours;
    for (auto& [path, deck] : ReadBlocks(in))
        if (nameOf.count(path))
            ours[nameOf.at(path)] = deck;
    EXPECT_EQ(ours.size(), nameOf.size()) << "every file has its block";
    if (corpus == 0)
        GTEST_SKIP() << "no corpus";
    EXPECT_EQ(samples, 2u) << "both samples are made at build time";
    EXPECT_GE(saved, 3u) << "the files Vistrel saved";

    std::map<std::string, std::string> found;
    Compare("poi", poi, ours, &found);
    Compare("libreoffice", office, ours, &found);
    const std::map<std::string, std::string> listed = ReadDifferences();
    std::set<std::string> used;
    std::string unlisted;
    for (const auto& [key, detail] : found) {
        bool covered = false;
        for (const auto& [entry, reason] : listed)
            if (Covers(entry, key)) {
                covered = true;
                used.insert(entry);
            }
        if (!covered)
            unlisted += key + "\t" + detail + "\n";
    }
    EXPECT_EQ(unlisted, "") << "differences not in data/pptdump_peer_differences.tsv";
    std::string stale;
    for (const auto& [entry, reason] : listed)
        if (!used.count(entry) && PathOf(Fields(entry)[1]) != "")
            stale += entry + "\n";
    EXPECT_EQ(stale, "") << "listed differences that no longer occur";

    // Most texts agree: the comparison is not emptied by a peer reading nothing.
    size_t agreeing = 0;
    for (const auto& [name, o] : office)
        if (ours.count(name) && o.error.empty() && ours.at(name).slides == o.slides && o.slides > 0)
            ++agreeing;
    EXPECT_GE(agreeing, 60u);
}

} // namespace

}  // namespace vistrel
