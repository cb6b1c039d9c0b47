// Slide texts and text properties as the model answers them against LibreOffice's reading of the same
// decks (data/libreoffice_texts.tsv, made once by make_libreoffice_texts.py): every placeholder text of a
// slide is one of LibreOffice's texts of that slide, the notes texts are equal, and on a few decks each
// paragraph's level, alignment and bullet and each run's bold, italic, size, font and colour equal
// LibreOffice's paragraph and portion. Where the two readers differ by design the difference is listed
// with its reason in data/libreoffice_text_differences.tsv; any other difference fails.
#include "foundation/text/VString.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace slide_text_peer_test {

namespace {

// A final tab leaves one more empty field, so "a<tab>" gives two fields, and an empty line gives
// none. The table readers tell rows apart by exact field counts, so a lost field would drop the
// row.
std::vector<std::string> PeerFields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        f.push_back(field);
    if (!line.empty() && line.back() == '\t')
        f.push_back("");
    return f;
}

std::string PeerEscape(const uint16_t* text, uint32_t length) {
    std::string out;
    char b[8];
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t c = text[i];
        if (c == 13)
            out += '|';
        else if (c == 11)
            out += '^';
        else if (c >= 0x20 && c < 0x7F && c != '\\' && c != '|' && c != '^')
            out += char(c);
        else {
            snprintf(b, sizeof b, "\\u%04X", c);
            out += b;
        }
    }
    return out;
}

// The values stay as the strings of the table and are compared as strings. The bullet is "-",
// "char:XXXX" or the "num:" form that NumberKind builds.
struct LoParagraph {
    std::string level, align, bullet;
};
struct LoRun {
    std::string bold, italic, size, font, colour;
};

// Slides are keyed by the zero-based index that the test loop passes on, and texts are in the form
// PeerEscape gives, so both sides must be escaped alike before a lookup.
struct LoDeck {
    std::map<uint32_t, std::multiset<std::string>> texts; // slide -> texts
    std::map<uint32_t, std::string> notes;
    std::map<std::pair<uint32_t, std::string>, LoParagraph> paragraphs;            // (slide, text)
    // The offset is where the portion begins inside its paragraph, not inside the whole text.
    std::map<std::tuple<uint32_t, std::string, uint32_t>, LoRun> runs;            // (slide, text, offset)
    // Remembers texts already found twice, so that a third occurrence is not entered as if it were
    // the first.
    std::set<std::pair<uint32_t, std::string>> ambiguous;
};

// Only a table that cannot be opened sets *why; rows with an unknown kind or an unexpected field
// count are passed over silently.
std::map<std::string, LoDeck> ReadLibreOffice(std::string* why) {
    std::map<std::string, LoDeck> decks;
    std::ifstream in(SourceDir() + "/slides/pptx/tests/data/libreoffice_texts.tsv");
    if (!in) {
        *why = "no libreoffice_texts.tsv";
        return decks;
    }
    std::string line;
    while (std::getline(in, line)) {
        const auto f = PeerFields(line);
        // The size test comes first because a blank line has no f[0] to look into.
        if (f.size() < 3 || f[0][0] == '#')
            continue;
        LoDeck& d = decks[f[1]];
        const uint32_t slide = uint32_t(std::stoul(f[2]));
        if (f[0] == "text" && f.size() == 5)
            d.texts[slide].insert(f[4]);
        else if (f[0] == "notes")
            d.notes[slide] = f.size() > 3 ? f[3] : "";
        else if (f[0] == "para" && f.size() == 7 && !d.ambiguous.count({slide, f[6]})) {
            // Paragraphs are matched by their text: one whose text occurs twice on a slide says nothing.
            if (!d.paragraphs.emplace(std::make_pair(slide, f[6]), LoParagraph{f[3], f[4], f[5]}).second) {
                // The failed emplace has left the first occurrence in the map, so it is taken out
                // too: neither of the two can be told from the other.
                d.paragraphs.erase({slide, f[6]});
                d.ambiguous.insert({slide, f[6]});
            }
        } else if (f[0] == "run" && f.size() == 10)
            d.runs[{slide, f[9], uint32_t(std::stoul(f[3]))}] = {f[4], f[5], f[6], f[7], f[8]};
    }
    return decks;
}

// "KIND PACKAGE" -> reason.
std::map<std::string, std::string> KnownDifferences() {
    // The key must be built just as Tally::Differ builds it, or a listed reason matches nothing. A
    // missing file gives an empty map, and then each difference counts as unexplained.
    std::map<std::string, std::string> known;
    std::ifstream in(SourceDir() + "/slides/pptx/tests/data/libreoffice_text_differences.tsv");
    std::string line;
    while (std::getline(in, line)) {
        const auto f = PeerFields(line);
        if (f.size() >= 3 && f[0][0] != '#')
            known[f[0] + " " + f[1]] = f[2];
    }
    return known;
}

// LibreOffice's ParaAdjust (0 left, 1 right, 2 block, 3 centre) of our alignment (0 left, 1 centre, 2 right,
// 3 justify).
std::string LoAlign(uint16_t ours) {
    // The index is our value: our centre, 1, gives "3". A value past 3 gives "?", which equals no
    // ParaAdjust number and so shows up as a difference.
    static const char* map[] = {"0", "3", "1", "2"};
    return ours < 4 ? map[ours] : "?";
}

std::string FontName(DXmlPowerPointFile* m, int32_t index) {
    uint16_t charset = 0, pitch = 0, family = 0;
    // One unit longer than the size handed to GetFont and zeroed, so the name is terminated even
    // when it fills the whole space.
    uint16_t name[kPresFontNameBytes / 2 + 1] = {};
    if (index < 0 || m->GetFont(uint32_t(index), &charset, &pitch, &family, name, kPresFontNameBytes) != kQelOk)
        return "-";
    uint32_t n = 0;
    while (n < kPresFontNameBytes / 2 && name[n])
        ++n;
    return PeerEscape(name, n);
}

// The colour holds red in its lowest byte, while the table has red first: 0x112233 gives "332211".
// The top byte is dropped.
std::string Rgb(uint32_t c) {
    char b[8];
    snprintf(b, sizeof b, "%06X", ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    return b;
}

// Our number text in LibreOffice's terms "num:TYPE:START:PREFIX:SUFFIX" (TYPE 0 A, 1 a, 2 I, 3 i, 4 1; START
// from the text itself, which is what LibreOffice's first paragraph of the list shows).
std::string NumberKind(const std::string& text) {
    // Splits the text around its first stretch of letters and digits: "(3)" gives prefix "(", core
    // "3" and suffix ")", hence "num:4:3:(:)".
    size_t first = 0;
    while (first < text.size() && !isalnum(uint8_t(text[first])))
        ++first;
    size_t last = first;
    while (last < text.size() && isalnum(uint8_t(text[last])))
        ++last;
    const std::string core = text.substr(first, last - first);
    if (core.empty())
        return "num:?:" + text;
    int kind = 4;
    uint32_t value = 0;
    if (isdigit(uint8_t(core[0]))) {
        value = uint32_t(std::stoul(core));
    } else if (core.find_first_not_of("IVXLCDM") == std::string::npos || core.find_first_not_of("ivxlcdm") == std::string::npos) {
        kind = isupper(uint8_t(core[0])) ? 2 : 3;
        const std::string roman = "ivxlcdm";
        const int values[] = {1, 5, 10, 50, 100, 500, 1000};
        for (size_t i = 0; i < core.size(); ++i) {
            // A numeral smaller than its right neighbour is subtracted: "xiv" goes 10, 9, 14. For
            // "iv" the unsigned value wraps below zero first and comes back to 4 with the next
            // addition.
            const int v = values[roman.find(char(tolower(core[i])))];
            const int next = i + 1 < core.size() ? values[roman.find(char(tolower(core[i + 1])))] : 0;
            value = v < next ? value - uint32_t(v) : value + uint32_t(v);
        }
    } else {
        kind = isupper(uint8_t(core[0])) ? 0 : 1;
        // Letters count from a as 1, so "b)" gives kind 1 and value 2.
        value = uint32_t(tolower(core[0]) - 'a' + 1);
    }
    return "num:" + std::to_string(kind) + ":" + std::to_string(value) + ":" + text.substr(0, first) + ":" +
           text.substr(last);
}

// Holds one deck open for the length of a scope. The world must outlive it, and two of them on one
// world would share the same host file.
struct PeerModel {
    PeerModel(PptxWorld* world, const std::string& path) {
        // Each deck is copied to the same name, so without overwriting the copy would throw at the
        // second deck.
        std::filesystem::copy_file(path, world->PackageHostPath("p.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        (void)document.SetPath(u"\\My Documents\\p.pptx");
        model = new DXmlPowerPointFile();
        // A constructor has no return value, so the outcome is kept for the caller to check before
        // using the model.
        result = model->OpenWithServices(&document, &world->extender);
    }
    ~PeerModel() {
        (void)model->Close();
        // The model was opened on the document member, which is destroyed only after this body has
        // run, so it is still there during Close and Release.
        model->Release();
    }
    VFile document;
    DXmlPowerPointFile* model = nullptr;
    QelError result = kQelOk;
};

// Gathers over all decks, so that one run reports every kind of difference instead of stopping at
// the first.
struct Tally {
    uint32_t texts = 0, notes = 0, paragraphs = 0, runs = 0, numbers = 0;
    std::map<std::string, uint32_t> differences; // "KIND PACKAGE" -> count
    std::vector<std::string> examples;
    void Differ(const std::string& kind, const std::string& package, const std::string& detail) {
        // The count is tested before it is raised: the first three differences of a key leave an
        // example, later ones are only counted.
        if (differences[kind + " " + package]++ < 3)
            examples.push_back(kind + " " + package + " " + detail);
    }
};

// Differences go into the tally, while a failing model call fails the test at once. An ASSERT here
// returns from this function only, and the caller goes on to release the slide.
void CompareSlide(DXmlPowerPointFile* m, const std::string& package, const LoDeck& deck, uint32_t k, ISlide* slide,
                  bool properties, Tally* tally) {
    uint32_t count = 0;
    ASSERT_EQ(slide->GetTextObjectCount(&count), kQelOk);
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t type = 99, length = 0;
        uint16_t* text = nullptr;
        ASSERT_EQ(slide->GetTextType(n, &type), kQelOk);
        ASSERT_EQ(slide->GetText(n, &text, &length), kQelOk);
        const std::string escaped = PeerEscape(text, length);
        std::free(text);
        const bool placeholder = type != kTextTypeOther;
        if (placeholder && length > 0) {
            ++tally->texts;
            auto found = deck.texts.find(k);
            if (found == deck.texts.end() || !found->second.count(escaped))
                tally->Differ("text", package, std::to_string(k) + " " + escaped);
        }
        if (!properties)
            continue;
        // Paragraphs with text, matched to LibreOffice's by slide and text.
        uint32_t start = 0;
        // Run numbers go on through the whole text object, so this index is not reset at a new
        // paragraph.
        uint32_t run = 0;
        std::vector<uint32_t> runStarts;
        // The number of runs is not asked for; the first call that fails marks the end.
        for (uint32_t r = 0;; ++r) {
            CharacterProperties c{};
            uint32_t runLength = 0;
            if (slide->GetCharacterProperties(n, -1, r, &runLength, &c) != kQelOk)
                break;
            runStarts.push_back(runLength);
        }
        uint16_t* all = nullptr;
        uint32_t allLength = 0;
        ASSERT_EQ(slide->GetText(n, &all, &allLength), kQelOk);
        for (uint32_t p = 0;; ++p) {
            ParagraphProperties pp{};
            uint32_t paragraphLength = 0;
            uint16_t level = 0;
            if (slide->GetParagraphProperties(n, -1, p, &paragraphLength, &level, &pp) != kQelOk)
                break;
            uint32_t textLength = paragraphLength;
            // A paragraph's length may include its closing mark, which the table's text lacks. For
            // "ab\rc" the first paragraph has length 3 and is looked up as "ab"; the last one has
            // no mark to take off.
            if (textLength && start + textLength <= allLength && all[start + textLength - 1] == 13)
                --textLength;
            const std::string paragraphText = all ? PeerEscape(all + start, textLength) : "";
            auto lo = deck.paragraphs.find({k, paragraphText});
            if (textLength && lo != deck.paragraphs.end()) {
                ++tally->paragraphs;
                const std::string where = std::to_string(k) + " '" + paragraphText + "'";
                if (lo->second.level != std::to_string(level))
                    tally->Differ("level", package, where + " " + std::to_string(level) + " vs " + lo->second.level);
                if (lo->second.align != LoAlign(pp.alignment))
                    tally->Differ("align", package, where + " " + LoAlign(pp.alignment) + " vs " + lo->second.align);
                VString bullet;
                bool isCharacter = false;
                EXPECT_EQ(slide->GetBulletText(n, -1, start, &bullet, &isCharacter), kQelOk);
                std::string ours = "-";
                if (bullet.GetLength() && isCharacter) {
                    char b[16];
                    snprintf(b, sizeof b, "char:%04X", unsigned(bullet.GetCharAt(0)));
                    ours = b;
                } else if (bullet.GetLength()) {
                    std::vector<uint16_t> units;
                    for (uint32_t i = 0; i < bullet.GetLength(); ++i)
                        units.push_back(uint16_t(bullet.GetCharAt(i)));
                    ours = NumberKind(PeerEscape(units.data(), uint32_t(units.size())));
                }
                // LibreOffice tells the list's start number, not the paragraph's number: ours may only be
                // at or past it; kind, prefix and suffix must be the same.
                auto parts = [](const std::string& b) {
                    std::vector<std::string> f;
                    std::istringstream in(b);
                    std::string x;
                    while (std::getline(in, x, ':'))
                        f.push_back(x);
                    // getline yields no empty last field: "num:4:1::" splits into four, so the
                    // missing suffix is filled in before a[4] is read.
                    while (f.size() < 5)
                        f.push_back("");
                    return f;
                };
                bool same = ours == lo->second.bullet;
                if (!same && ours.rfind("num:", 0) == 0 && lo->second.bullet.rfind("num:", 0) == 0) {
                    const auto a = parts(ours), b = parts(lo->second.bullet);
                    // Ours "num:4:3::." agrees with "num:4:1::.", being the third item of a list
                    // that starts at 1, but not the other way round.
                    same = a[1] == b[1] && a[3] == b[3] && a[4] == b[4] && std::stoul(a[2]) >= std::stoul(b[2]);
                }
                if (!same)
                    tally->Differ("bullet", package, where + " " + ours + " vs " + lo->second.bullet);
                tally->numbers += ours.rfind("num:", 0) == 0 ? 1 : 0;
            }
            // The runs of this paragraph: each one's first character's portion.
            uint32_t at = start;
            // Continues with the first run the previous paragraph left over. This relies on the
            // run lengths, marks included, adding up to the paragraph lengths.
            while (run < runStarts.size() && at < start + paragraphLength) {
                const uint32_t runLength = runStarts[run];
                CharacterProperties c{};
                uint32_t ignored = 0;
                ASSERT_EQ(slide->GetCharacterProperties(n, -1, run, &ignored, &c), kQelOk);
                auto portion = deck.runs.find({k, paragraphText, at - start});
                // Run rows of a repeated text stay in the table's map, so the paragraph must have
                // been found as well; otherwise a run could be compared with that of another
                // paragraph.
                if (textLength && runLength && portion != deck.runs.end() && lo != deck.paragraphs.end()) {
                    ++tally->runs;
                    const LoRun& r = portion->second;
                    const std::string where = std::to_string(k) + " '" + paragraphText + "'@" + std::to_string(at - start);
                    if (r.bold != ((c.styleBits & kStyleBold) ? "1" : "0"))
                        tally->Differ("bold", package, where);
                    if (r.italic != ((c.styleBits & kStyleItalic) ? "1" : "0"))
                        tally->Differ("italic", package, where);
                    if (r.size != std::to_string(c.fontSize))
                        tally->Differ("size", package, where + " " + std::to_string(c.fontSize) + " vs " + r.size);
                    if (r.font != FontName(m, c.font))
                        tally->Differ("font", package, where + " " + FontName(m, c.font) + " vs " + r.font);
                    // A colour that no level of the text sets counts as black.
                    const std::string colour = (c.flags & kCharColor) ? Rgb(c.color) : "000000";
                    if (r.colour != colour)
                        tally->Differ("colour", package, where + " " + colour + " vs " + r.colour);
                }
                // Advances for skipped runs as well, or the offsets of the later ones would be
                // wrong.
                at += runLength;
                ++run;
            }
            // Uses the full length with the mark, not the shortened textLength, to land on the
            // next paragraph's first character.
            start += paragraphLength;
        }
        std::free(all);
    }
    uint16_t* notes = nullptr;
    uint32_t notesLength = 0;
    ASSERT_EQ(slide->GetNotesText(&notes, &notesLength), kQelOk);
    const std::string escaped = PeerEscape(notes, notesLength);
    std::free(notes);
    auto found = deck.notes.find(k);
    ++tally->notes;
    // A slide without a notes row differs even if its notes are empty; empty notes need a row of
    // their own.
    if (found == deck.notes.end() || found->second != escaped)
        tally->Differ("notes", package, std::to_string(k) + " " + escaped);
}

TEST(SlideTextPeerTest, TextsAndPropertiesAgreeWithLibreOffice) {
    std::string why;
    const auto decks = ReadLibreOffice(&why);
    ASSERT_TRUE(why.empty()) << why;
    // Only these decks have paragraphs and runs compared; the others are checked for placeholder
    // texts and notes.
    const std::set<std::string> propertyDecks = {"highlight-test-case.pptx", "sample.pptx", "themes.pptx",
                                                 "with_japanese.pptx", "layouts.pptx", "numbered_paragraphs.pptx"};
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus";
    PptxWorld world;
    Tally tally;
    for (const auto& [package, deck] : decks) {
        SCOPED_TRACE(package);
        // Decks of our own (the corpus has no numbered slide) lie beside the table.
        std::string path = folder + "/" + package;
        if (!std::filesystem::exists(path))
            path = SourceDir() + "/slides/pptx/tests/data/" + package;
        PeerModel open(&world, path);
        ASSERT_EQ(open.result, kQelOk);
        uint16_t count = 0;
        ASSERT_EQ(open.model->GetSlideCount(&count, 0), kQelOk);
        for (uint16_t k = 0; k < count; ++k) {
            uint32_t id = 0;
            ASSERT_EQ(open.model->GetSlideId(k, &id, 0), kQelOk);
            ISlide* slide = nullptr;
            ASSERT_EQ(open.model->GetSlide(id, &slide), kQelOk);
            CompareSlide(open.model, package, deck, k, slide, propertyDecks.count(package) != 0, &tally);
            slide->Release();
        }
    }
    const auto known = KnownDifferences();
    std::string unexplained;
    // A listed key covers all differences of that kind in that package, however many there are.
    for (const auto& [key, n] : tally.differences)
        if (!known.count(key))
            unexplained += key + " (" + std::to_string(n) + ")\n";
    std::string examples;
    for (const auto& e : tally.examples)
        examples += e + "\n";
    EXPECT_EQ(unexplained, "") << examples;
    // The list only shrinks: a listed difference that went away goes from the list.
    std::string gone;
    for (const auto& [key, reason] : known)
        if (!tally.differences.count(key))
            gone += key + "\n";
    EXPECT_EQ(gone, "") << "listed as different but now agrees";
    // Enough was compared for the table to mean something.
    EXPECT_GT(tally.texts, 100u);
    EXPECT_GT(tally.notes, 100u);
    // Paragraphs and runs without a match are skipped silently, so without these lower bounds the
    // test could pass having compared nothing.
    EXPECT_GT(tally.paragraphs, 40u);
    EXPECT_GT(tally.runs, 40u);
    EXPECT_GE(tally.numbers, 7u);
    std::cout << "compared " << tally.texts << " texts, " << tally.notes << " notes, " << tally.paragraphs
              << " paragraphs, " << tally.runs << " runs; differences:\n"
              << examples;
}

} // namespace

}  // namespace slide_text_peer_test

}  // namespace vistrel
