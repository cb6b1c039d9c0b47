// The outline and notes flatteners over every corpus deck, .ppt through the file model and .pptx through the
// Open XML model, against LibreOffice's reading of the same files (the models' committed peer tables:
// slides/ppt/tests/data/ppt_text_peer.txt and slides/pptx/tests/data/libreoffice_texts.tsv). Each outline
// item's text (the title, then the body placeholders) must be one of LibreOffice's texts of that slide, the
// title one of its title texts, every title, subtitle and outline text of LibreOffice's must be an item, and
// each slide's notes text must equal LibreOffice's; whitespace is normalised (runs of spaces, tabs and breaks
// are one space, none at the ends). Each item's length must be its text's length plus one, as the blocks
// rely on it. Known differences are listed with their reason in data/outline_corpus_differences.tsv; an
// unlisted difference fails, and so does a listed one that no longer occurs.
#include "platformlib/streams/IQelZlibStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/views/text/DPowerPointFlattener.h"
#include "wince/testing/TestSupport.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

struct PeerText {
    std::string kind;
    std::string text; // normalised, UTF-8
};

struct PeerSlide {
    std::vector<PeerText> texts;
    std::string notes; // normalised
};

struct PeerDeck {
    bool read = false;
    std::vector<PeerSlide> slides;
};

void AppendUtf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t' || c == 10 || c == 11 || c == 13 || c == 0x2028 || c == 0x2029;
}

// UTF-16 code units to normalised text (UTF-8; a surrogate is written as its own unit, the same on both sides).
std::string Normalise(const std::vector<uint32_t>& units) {
    std::string out;
    bool gap = false;
    for (uint32_t c : units) {
        if (IsSpace(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        AppendUtf8(&out, c);
    }
    return out;
}

// UTF-8 text with \r \v \\ \xNN escapes (the .ppt peer) to UTF-16 code units.
std::vector<uint32_t> FromPptPeer(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 1 < s.size()) {
            const char e = s[i + 1];
            if (e == 'r') {
                out.push_back(13);
            } else if (e == 'v') {
                out.push_back(11);
            } else if (e == 'x' && i + 3 < s.size()) {
                out.push_back(uint32_t(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(uint32_t(static_cast<unsigned char>(e)));
            }
            i += 2;
            continue;
        }
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (code >= 0x10000) {
            out.push_back(0xD800 + ((code - 0x10000) >> 10));
            out.push_back(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out.push_back(code);
        }
        i += n;
    }
    return out;
}

// ASCII with | for a paragraph end, ^ for a line break and \uXXXX (the .pptx peer) to code units.
std::vector<uint32_t> FromPptxPeer(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '|') {
            out.push_back(13);
        } else if (s[i] == '^') {
            out.push_back(11);
        } else if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u') {
            out.push_back(uint32_t(std::strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16)));
            i += 5;
        } else {
            out.push_back(uint32_t(static_cast<unsigned char>(s[i])));
        }
    }
    return out;
}

std::string Quoted(const std::string& line) {
    const size_t a = line.find('"');
    const size_t b = line.rfind('"');
    return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
}

std::map<std::string, PeerDeck> ReadPptPeer() {
    std::map<std::string, PeerDeck> decks;
    std::ifstream in(SourceDir() + "/slides/ppt/tests/data/ppt_text_peer.txt");
    PeerDeck* deck = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            deck = &decks[line.substr(3)];
        } else if (!deck) {
            continue;
        } else if (line.rfind("slides ", 0) == 0) {
            deck->read = true;
        } else if (line.rfind("slide ", 0) == 0) {
            deck->slides.emplace_back();
        } else if (line.rfind("shape ", 0) == 0 && !deck->slides.empty()) {
            char kind[128] = {};
            std::sscanf(line.c_str(), "shape %127s", kind);
            deck->slides.back().texts.push_back({kind, Normalise(FromPptPeer(Quoted(line)))});
        } else if (line.rfind("notes ", 0) == 0 && !deck->slides.empty()) {
            deck->slides.back().notes = Normalise(FromPptPeer(Quoted(line)));
        }
    }
    return decks;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (!line.empty() && line.back() == '\t') f.push_back("");
    return f;
}

std::map<std::string, PeerDeck> ReadPptxPeer() {
    std::map<std::string, PeerDeck> decks;
    std::ifstream in(SourceDir() + "/slides/pptx/tests/data/libreoffice_texts.tsv");
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 3 || f[0].empty() || f[0][0] == '#' || (f[0] != "text" && f[0] != "notes")) continue;
        PeerDeck& deck = decks[f[1]];
        deck.read = true;
        const size_t slide = size_t(std::stoul(f[2]));
        if (deck.slides.size() <= slide) deck.slides.resize(slide + 1);
        if (f[0] == "text" && f.size() >= 4)
            deck.slides[slide].texts.push_back({f[3], Normalise(FromPptxPeer(f.size() > 4 ? f[4] : ""))});
        else if (f[0] == "notes")
            deck.slides[slide].notes = Normalise(FromPptxPeer(f.size() > 3 ? f[3] : ""));
    }
    return decks;
}

// "deck<TAB>what" -> reason.
std::map<std::string, std::string> ReadDifferences() {
    std::map<std::string, std::string> listed;
    std::ifstream in(SourceDir() + "/slides/views/text/tests/data/outline_corpus_differences.tsv");
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 3 || f[0].empty() || f[0][0] == '#') continue;
        listed[f[0] + "\t" + f[1]] = f[2];
    }
    return listed;
}

std::vector<uint32_t> Units(const uint16_t* text, uint32_t length) {
    return text ? std::vector<uint32_t>(text, text + length) : std::vector<uint32_t>{};
}

struct Comparison {
    std::map<std::string, std::string> found; // "deck<TAB>what" -> detail
    size_t items = 0, notes = 0, decks = 0, texts = 0, notesTexts = 0; // non-empty ones compared
    void Differ(const std::string& deck, const std::string& what, const std::string& detail) {
        found.emplace(deck + "\t" + what, detail);
    }
};

bool IsPeerOutlineKind(const std::string& kind) {
    return kind == "title" || kind == "subtitle" || kind == "outline";
}

// The flatteners' items of one opened model against the peer's deck; without a peer (a deck LibreOffice
// cannot load) only the items' lengths are checked.
void CompareDeck(IModel* model, const std::string& name, const PeerDeck* peerDeck, Comparison* c) {
    uint16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count, 0), kQelOk);
    const PeerDeck none{false, std::vector<PeerSlide>(count)};
    const PeerDeck& peer = peerDeck ? *peerDeck : none;
    if (count != peer.slides.size()) {
        c->Differ(name, "slides", std::to_string(count) + " against " + std::to_string(peer.slides.size()));
        return;
    }
    c->decks += peerDeck ? 1 : 0;
    DOutlineViewFlattener outline;
    DNotesViewFlattener notes;
    ASSERT_EQ(outline.Attach(model), kQelOk);
    ASSERT_EQ(notes.Attach(model), kQelOk);

    std::vector<std::vector<const FlatTextItem*>> outlineItems(count), notesItems(count);
    for (uint32_t i = 0; i < outline.ItemCount(); ++i) {
        const FlatTextItem* item = outline.ItemAt(i);
        ASSERT_NE(item, nullptr);
        ASSERT_LT(item->slideIndex, count);
        outlineItems[item->slideIndex].push_back(item);
    }
    for (uint32_t i = 0; i < notes.ItemCount(); ++i) {
        const FlatTextItem* item = notes.ItemAt(i);
        ASSERT_NE(item, nullptr);
        ASSERT_LT(item->slideIndex, count);
        notesItems[item->slideIndex].push_back(item);
    }

    for (uint16_t s = 0; s < count; ++s) {
        SCOPED_TRACE("slide " + std::to_string(s));
        const std::string at = "slide=" + std::to_string(s);
        const PeerSlide& p = peer.slides[s];
        uint32_t id = 0;
        ISlide* slide = nullptr;
        ASSERT_EQ(model->GetSlideId(s, &id, 0), kQelOk);
        ASSERT_EQ(model->GetSlide(id, &slide), kQelOk);
        ASSERT_NE(slide, nullptr);

        // The title first (an empty title item when the slide has none), then the bodies.
        EXPECT_FALSE(outlineItems[s].empty());
        std::multiset<std::string> ours;
        for (size_t k = 0; k < outlineItems[s].size(); ++k) {
            const FlatTextItem* item = outlineItems[s][k];
            const bool title = k == 0;
            if (item->textObject == kFlatTextEmptyTitle) {
                EXPECT_TRUE(title) << "an empty title item after the title";
                EXPECT_EQ(item->length, 1u);
                continue;
            }
            uint16_t* text = nullptr;
            uint32_t length = 0;
            EXPECT_EQ(slide->GetText(item->textObject, &text, &length), kQelOk);
            const std::string mine = Normalise(Units(text, length));
            std::free(text);
            EXPECT_EQ(item->length, length + 1) << "item " << k << " of " << name;
            ++c->items;
            ours.insert(mine);
            // An empty placeholder is an item here and no shape string in LibreOffice.
            if (mine.empty() || !peerDeck) continue;
            ++c->texts;
            const bool match = std::any_of(p.texts.begin(), p.texts.end(), [&](const PeerText& t) {
                return t.text == mine && (!title || t.kind == "title");
            });
            if (!match) c->Differ(name, at + (title ? " title" : " body=" + std::to_string(k)), mine);
        }
        for (const PeerText& t : p.texts)
            if (IsPeerOutlineKind(t.kind) && !t.text.empty() && !ours.count(t.text))
                c->Differ(name, at + " missing " + t.kind, t.text);

        EXPECT_EQ(notesItems[s].size(), 1u);
        std::string mine;
        bool has = false;
        EXPECT_EQ(slide->HasNotesText(&has), kQelOk);
        uint32_t length = 0;
        if (has) {
            uint16_t* text = nullptr;
            EXPECT_EQ(slide->GetNotesText(&text, &length), kQelOk);
            mine = Normalise(Units(text, length));
            std::free(text);
        }
        if (!notesItems[s].empty()) {
            EXPECT_EQ(notesItems[s][0]->length, length + 1) << "notes of " << name;
        }
        if (!peerDeck) {
            slide->Release();
            continue;
        }
        ++c->notes;
        c->notesTexts += mine.empty() ? 0 : 1;
        if (mine != p.notes) c->Differ(name, at + " notes", mine + " | " + p.notes);
        slide->Release();
    }
}

class OutlineCorpusPeer : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Docs"));
        services.makeZlibStream = []() -> IQelStream* { return new (std::nothrow) VZlibStream(); };
        services.setZlibSource = [](IQelStream* zlibStream, IQelStream* source) -> QelError {
            return static_cast<IQelZlibStream*>(zlibStream)->SetSourceStream(source);
        };
    }

    // Opens a corpus file under a fixed device name; null when the model refuses it.
    template <typename Model>
    Model* Open(const std::string& path, const char16_t* devicePath, const std::string& hostName) {
        std::string bytes;
        if (!ReadHostFile(path, bytes) || !WriteHostFile(device.HostPath(hostName), bytes)) return nullptr;
        if (document.SetPath(devicePath) != kQelOk) return nullptr;
        auto* model = new Model();
        if (model->OpenWithServices(&document, &services) != kQelOk) {
            model->Release();
            return nullptr;
        }
        return model;
    }

    TestDevice device;
    TestModelExtender services;
    VFile document;
};

TEST_F(OutlineCorpusPeer, OutlineItemsAndNotesEqualLibreOfficesTexts) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt") || !std::filesystem::exists(root + "/ooxml/pptx"))
        GTEST_SKIP() << "no corpus";
    const std::map<std::string, PeerDeck> ppt = ReadPptPeer(), pptx = ReadPptxPeer();
    ASSERT_FALSE(ppt.empty());
    ASSERT_FALSE(pptx.empty());
    const std::map<std::string, std::string> listed = ReadDifferences();
    Comparison c;

    std::vector<std::filesystem::path> decks;
    for (const char* folder : {"/ole2/ppt", "/ooxml/pptx"})
        for (const auto& entry : std::filesystem::directory_iterator(root + folder)) decks.push_back(entry.path());
    std::sort(decks.begin(), decks.end());
    for (const std::filesystem::path& path : decks) {
        const std::string name = path.filename().string();
        const std::string ext = path.extension().string();
        const bool binary = ext == ".ppt";
        if ((!binary && ext != ".pptx" && ext != ".pptm" && ext != ".ppsx") || name[0] == '.') continue;
        SCOPED_TRACE(name);
        const std::map<std::string, PeerDeck>& peers = binary ? ppt : pptx;
        const auto peer = peers.find(name);
        const bool read = peer != peers.end() && peer->second.read;
        if (!read) c.Differ(name, "peer", "LibreOffice has no reading of it");
        IModel* model = binary ? static_cast<IModel*>(Open<DPowerPointFile>(path.string(), u"\\Docs\\d.ppt", "/Docs/d.ppt"))
                               : Open<DXmlPowerPointFile>(path.string(), u"\\Docs\\d.pptx", "/Docs/d.pptx");
        if (!model) {
            if (read) c.Differ(name, "slides", "the model refuses the deck");
            continue;
        }
        CompareDeck(model, name, read ? &peer->second : nullptr, &c);
        (void)model->Close();
        model->Release();
    }

    std::printf("%zu decks compared: %zu outline items (%zu with text), %zu notes (%zu with text); %zu differences\n",
                c.decks, c.items, c.texts, c.notes, c.notesTexts, c.found.size());
    EXPECT_GT(c.decks, 70u);
    EXPECT_GT(c.items, 250u);
    EXPECT_GT(c.notes, 200u);
    EXPECT_GT(c.texts, 200u);
    EXPECT_GT(c.notesTexts, 10u);
    for (const auto& [key, detail] : c.found)
        EXPECT_TRUE(listed.count(key)) << "differs from LibreOffice and is not listed: " << key << "\t" << detail;
    for (const auto& [key, reason] : listed)
        EXPECT_TRUE(c.found.count(key)) << "listed as different but now agrees: " << key;
}

} // namespace

}  // namespace vistrel
