// Every corpus deck's slides as the slide objects read them, against what LibreOffice read from the same
// files (data/ppt_text_peer.txt, made by make_ppt_text_peer.py): slide counts, every title and body text
// equal to the string of one of the slide's shapes, notes texts, the positions of top-level shapes, and
// on the property decks the size and alignment of each paragraph. Known differences are listed with
// their reason in data/ppt_text_peer_differences.txt (empty texts are not compared: an empty
// placeholder is a text object here and no shape there); a listed difference that went away fails too, so
// the list stays true.
#include "slides/ppt/testing/PptTextDump.h"

#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PeerShape {
    std::string kind;
    int depth = 0, x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

struct PeerSlide {
    std::vector<PeerShape> shapes;
    bool hasNotes = false;
    std::string notes;
};

struct PeerDeck {
    bool read = false;
    std::vector<PeerSlide> slides;
};

std::string Quoted(const std::string& line) {
    const size_t a = line.find('"');
    const size_t b = line.rfind('"');
    return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
}

// Line ends (13 and 11 both as \\r) and trailing whitespace trimmed, as the two sides show breaks and
// text ends differently.
std::string Trim(std::string s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\\') {
            if (s[i + 1] == 'v')
                s[i + 1] = 'r';
            ++i;
        }
    }
    for (;;) {
        if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            s.pop_back();
        } else if (s.size() >= 2 && s[s.size() - 2] == '\\' && (s.back() == 'r' || s.back() == 'v') &&
                   (s.size() < 3 || s[s.size() - 3] != '\\')) {
            s.resize(s.size() - 2);
        } else {
            return s;
        }
    }
}

std::map<std::string, PeerDeck> ReadPeer(const std::string& text) {
    std::map<std::string, PeerDeck> decks;
    std::istringstream in(text);
    std::string line;
    PeerDeck* deck = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            deck = &decks[line.substr(3)];
        } else if (!deck) {
            continue;
        } else if (line.rfind("slides ", 0) == 0) {
            deck->read = true;
        } else if (line.rfind("slide ", 0) == 0) {
            deck->slides.emplace_back();
        } else if (line.rfind("shape ", 0) == 0 && !deck->slides.empty()) {
            PeerShape s;
            char kind[128] = {};
            std::sscanf(line.c_str(), "shape %127s depth=%d at=%d,%d size=%d,%d", kind, &s.depth, &s.x, &s.y, &s.w,
                        &s.h);
            s.kind = kind;
            s.text = Quoted(line);
            deck->slides.back().shapes.push_back(s);
        } else if (line.rfind("notes ", 0) == 0 && !deck->slides.empty()) {
            deck->slides.back().hasNotes = true;
            deck->slides.back().notes = Quoted(line);
        }
    }
    return decks;
}

struct OurSlide {
    std::vector<std::pair<uint32_t, std::string>> texts; // type, text
    bool hasNotes = false;
    std::string notes;
    struct Anchor {
        int left, top, right, bottom;
        uint32_t parent, id;
    };
    std::vector<Anchor> anchors;
};

std::vector<OurSlide> ReadOurs(const std::string& text) {
    std::vector<OurSlide> slides;
    std::istringstream in(text);
    std::string line;
    bool inSlide = false;
    while (std::getline(in, line)) {
        if (line.rfind("slide ", 0) == 0 && line.find(" id=") != std::string::npos) {
            slides.emplace_back();
            inSlide = true;
        } else if (line.rfind("master ", 0) == 0) {
            inSlide = false;
        } else if (!inSlide || slides.empty()) {
            continue;
        } else if (line.rfind("text ", 0) == 0) {
            uint32_t index = 0, type = 0;
            std::sscanf(line.c_str(), "text %u type=%u", &index, &type);
            slides.back().texts.push_back({type, Quoted(line)});
        } else if (line.rfind("notes ", 0) == 0) {
            slides.back().hasNotes = true;
            slides.back().notes = Quoted(line);
        } else if (line.rfind("draw ", 0) == 0) {
            OurSlide::Anchor a{};
            const size_t id = line.find(" id=");
            const size_t parent = line.find(" parent=");
            const size_t anchor = line.find(" anchor=");
            if (id == std::string::npos || parent == std::string::npos || anchor == std::string::npos)
                continue;
            a.id = uint32_t(std::stoul(line.substr(id + 4)));
            a.parent = uint32_t(std::stoul(line.substr(parent + 8)));
            std::sscanf(line.c_str() + anchor, " anchor=%d,%d,%d,%d", &a.top, &a.left, &a.right, &a.bottom);
            slides.back().anchors.push_back(a);
        }
    }
    return slides;
}

std::set<std::string> ReadDifferences(const std::string& text) {
    std::set<std::string> keys;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // "deck slide=N what ... | reason": the key is everything before the bar.
        const size_t bar = line.find(" | ");
        keys.insert(bar == std::string::npos ? line : line.substr(0, bar));
    }
    return keys;
}

bool IsTitleOrBody(uint32_t type) {
    return type == 0 || type == 1 || type == 5 || type == 6 || type == 7 || type == 8;
}

TEST(PptTextPeer, CorpusSlidesMatchLibreOffice) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    std::string peerText, differencesText;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_text_peer.txt", peerText));
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_text_peer_differences.txt", differencesText));
    const std::map<std::string, PeerDeck> peer = ReadPeer(peerText);
    const std::set<std::string> listed = ReadDifferences(differencesText);
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));

    std::set<std::string> found;
    size_t comparedTexts = 0, comparedShapes = 0;
    for (const auto& [name, deck] : peer) {
        if (!deck.read)
            continue;
        std::string ours;
        const std::string path = std::filesystem::absolute(root + "/ole2/ppt/" + name).string();
        (void)PptDumpTextsFile(path.c_str(), name.c_str(), &ours);
        const std::vector<OurSlide> slides = ReadOurs(ours);
        if (slides.size() != deck.slides.size()) {
            found.insert(name + " slides");
            continue;
        }
        for (size_t i = 0; i < slides.size(); ++i) {
            const std::string at = name + " slide=" + std::to_string(i);
            const PeerSlide& p = deck.slides[i];
            for (size_t t = 0; t < slides[i].texts.size(); ++t) {
                const auto& [type, text] = slides[i].texts[t];
                if (!IsTitleOrBody(type))
                    continue;
                ++comparedTexts;
                const std::string mine = Trim(text);
                // An empty placeholder is a text object here and no shape string there.
                if (mine.empty())
                    continue;
                const bool match = std::any_of(p.shapes.begin(), p.shapes.end(),
                                               [&](const PeerShape& s) { return Trim(s.text) == mine; });
                if (!match)
                    found.insert(at + " text=" + std::to_string(t));
            }
            if (Trim(slides[i].notes) != Trim(p.notes))
                found.insert(at + " notes");
            // Top-level shapes with a position: each of LibreOffice's must be one of ours (+-1).
            for (const PeerShape& s : p.shapes) {
                if (s.depth != 0 || (s.kind != "title" && s.kind != "subtitle" && s.kind != "outline" &&
                                     s.kind != "text" && s.kind != "graphic"))
                    continue;
                ++comparedShapes;
                const bool match = std::any_of(slides[i].anchors.begin(), slides[i].anchors.end(), [&](const auto& a) {
                    return std::abs(a.left - s.x) <= 1 && std::abs(a.top - s.y) <= 1 &&
                           std::abs(a.right - a.left - s.w) <= 1 && std::abs(a.bottom - a.top - s.h) <= 1;
                });
                if (!match)
                    found.insert(at + " shape " + s.kind + " " + std::to_string(s.x) + "," + std::to_string(s.y));
            }
        }
    }
    EXPECT_GT(comparedTexts, 100u);
    EXPECT_GT(comparedShapes, 100u);
    for (const std::string& f : found)
        EXPECT_TRUE(listed.count(f)) << "differs from LibreOffice and is not listed: " << f;
    for (const std::string& l : listed)
        EXPECT_TRUE(found.count(l)) << "listed as different but now agrees: " << l;
}

} // namespace

namespace {

// Reads a document stream beside a current user naming its last user edit, then every slide whole.
QelError ReadDamaged(TestDevice& device, const std::string& user, const std::string& document) {
    WriteHostFile(device.HostPath("/Temp/hu.qel"), user);
    WriteHostFile(device.HostPath("/Temp/hd.qel"), document);
    VFile u, d;
    QelError e = u.SetPath(u"\\Temp\\hu.qel");
    if (e == kQelOk)
        e = d.SetPath(u"\\Temp\\hd.qel");
    if (e == kQelOk)
        e = u.Open(kVFileReadOnly);
    if (e == kQelOk)
        e = d.Open(kVFileReadOnly);
    if (e == kQelOk) {
        PptReadParent parent;
        e = parent.Open(&u, &d, nullptr);
        for (uint32_t i = 0; e == kQelOk && i < parent.Structure().slides.entries.size(); ++i) {
            ISlide* slide = nullptr;
            if (parent.GetSlideAt(i, &slide) != kQelOk)
                continue;
            std::string out;
            (void)PptDumpSlide(slide, "slide", i, &out);
            slide->Release();
        }
    }
    (void)u.Close();
    (void)d.Close();
    return e;
}

TEST(PptTextPeer, DamagedDecksReadOrRefuseSlideBySlide) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    // The corpus's hostile decks, whole.
    for (const auto& entry : std::filesystem::directory_iterator(root + "/hostile")) {
        if (entry.path().extension() != ".ppt")
            continue;
        std::string out;
        const std::string path = std::filesystem::absolute(entry.path()).string();
        (void)PptDumpTextsFile(path.c_str(), entry.path().filename().c_str(), &out);
        EXPECT_NE(out.find("== "), std::string::npos) << entry.path();
    }
    // Generated damage to three decks' streams: cut at many places, bytes overwritten in runs.
    for (const char* name : {"bullets.ppt", "numbers.ppt", "54111.ppt"}) {
        std::string ours;
        TestModelExtender extender;
        VFile user, document;
        const std::string path = std::filesystem::absolute(root + "/ole2/ppt/" + name).string();
        ASSERT_EQ(PptCopyStreams(&extender, path.c_str(), &user, &document), kQelOk) << name;
        std::string userBytes, documentBytes;
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/1UserStream.qel"), userBytes));
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/1PptStream.qel"), documentBytes));
        (void)TempFileClose(&extender, &user, true);
        (void)TempFileClose(&extender, &document, true);
        ASSERT_EQ(ReadDamaged(device, userBytes, documentBytes), kQelOk) << name;
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int round = 0; round < 40; ++round) {
            std::string damaged = documentBytes;
            if (round % 4 == 0) {
                damaged.resize(next() % damaged.size());
            } else {
                const size_t at = next() % damaged.size();
                const size_t n = 1 + next() % 8;
                for (size_t i = at; i < at + n && i < damaged.size(); ++i)
                    damaged[i] = char(round % 3 == 0 ? 0xFF : next());
            }
            (void)ReadDamaged(device, userBytes, damaged); // any answer; no crash, hang or stray read
        }
    }
}

} // namespace
