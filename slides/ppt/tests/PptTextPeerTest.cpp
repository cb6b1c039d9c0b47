// Every corpus deck's slides as the slide objects read them, against what LibreOffice read from the same
// files (data/ppt_text_peer.txt, made by make_ppt_text_peer.py): slide counts, every title and body text
// equal to the string of one of the slide's shapes, notes texts, the positions of top-level shapes, and
// on the property decks each paragraph's alignment, level and bullet (character or number text) and each
// character's bold, italic, size, font and colour. Known differences are listed with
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

namespace vistrel {

namespace {

// One stretch of text with uniform formatting, from a "portion" line. The font name holds no
// spaces, as the reader takes it as a single word, and size may carry a fraction.
struct PeerPortion {
    int bold = 0, italic = 0;
    double size = 0;
    std::string font, color, text;
};

// Alignment is kept in the peer's own numbering, so it can't be compared with ours without the
// table in CompareProperties. An empty bullet string means the line had no bullet field, and that
// bullet is then not compared.
struct PeerParagraph {
    int align = 0, level = 0;
    std::string bullet; // "none", "char:X", "number:TEXT", "picture", "unread", ... (escaped as the texts)
    bool empty = false;
    std::vector<PeerPortion> portions;
};

// Position and size as the peer file gives them, so the right edge is x + w, while our anchors
// hold edges. Depth 0 marks a top-level shape.
struct PeerShape {
    std::string kind;
    int depth = 0, x = 0, y = 0, w = 0, h = 0;
    std::string text;
    std::vector<PeerParagraph> paragraphs;
};

struct PeerSlide {
    std::vector<PeerShape> shapes;
    bool hasNotes = false;
    std::string notes;
};

// read stays false when a deck's section has no "slides " line; the corpus test passes over such a
// deck instead of counting it as one with no slides.
struct PeerDeck {
    bool read = false;
    std::vector<PeerSlide> slides;
};

// Takes everything from the first quote to the last, so quotes inside the text survive: for
// text="a"b" it gives a"b. With no quote, or a single one, the result is empty, so callers can't
// tell a missing text from an empty one.
std::string Quoted(const std::string& line) {
    const size_t a = line.find('"');
    const size_t b = line.rfind('"');
    return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
}

// Line ends (13 and 11 both as \\r) and trailing whitespace trimmed, as the two sides show breaks and
// text ends differently.
std::string Trim(std::string s) {
    // The second ++i steps over the character after a backslash, so escapes are read in pairs. In
    // an escaped backslash followed by a plain v, the v is therefore not taken for a break.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\\') {
            if (s[i + 1] == 'v')
                s[i + 1] = 'r';
            ++i;
        }
    }
    // Blanks and breaks may alternate at the end, so both are stripped until neither is left:
    // "Title", a blank, an escaped break and another blank come down to "Title" in three rounds.
    for (;;) {
        if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            // The character before the escape is looked at as well: two backslashes and an r are
            // an escaped backslash and a letter, which must stay.
            s.pop_back();
        } else if (s.size() >= 2 && s[s.size() - 2] == '\\' && (s.back() == 'r' || s.back() == 'v') &&
                   (s.size() < 3 || s[s.size() - 3] != '\\')) {
            s.resize(s.size() - 2);
        } else {
            return s;
        }
    }
}

// Reads by nesting: a portion goes to the last paragraph, a paragraph to the last shape, a shape
// to the last slide, so the order of lines carries the structure. A line whose container has not
// appeared yet is dropped.
std::map<std::string, PeerDeck> ReadPeer(const std::string& text) {
    std::map<std::string, PeerDeck> decks;
    std::istringstream in(text);
    std::string line;
    PeerDeck* deck = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            // The pointer stays good while further decks are added, because std::map does not move
            // its elements on insertion.
            deck = &decks[line.substr(3)];
        } else if (!deck) {
            continue;
        } else if (line.rfind("slides ", 0) == 0) {
            // The blank in the prefixes separates "slides 12", the deck's count line, from "slide
            // 3", which opens a slide. The count itself is not kept.
            deck->read = true;
        } else if (line.rfind("slide ", 0) == 0) {
            deck->slides.emplace_back();
        } else if (line.rfind("shape ", 0) == 0 && !deck->slides.empty()) {
            PeerShape s;
            // The width in the format is one less than the buffer, leaving room for the closing
            // zero. Fields that sscanf does not reach keep their zeros.
            char kind[128] = {};
            std::sscanf(line.c_str(), "shape %127s depth=%d at=%d,%d size=%d,%d", kind, &s.depth, &s.x, &s.y, &s.w,
                        &s.h);
            s.kind = kind;
            s.text = Quoted(line);
            deck->slides.back().shapes.push_back(s);
        } else if (line.rfind("notes ", 0) == 0 && !deck->slides.empty()) {
            deck->slides.back().hasNotes = true;
            deck->slides.back().notes = Quoted(line);
        } else if (line.rfind("para ", 0) == 0 && !deck->slides.empty() && !deck->slides.back().shapes.empty()) {
            PeerParagraph p;
            int index = 0;
            std::sscanf(line.c_str(), "para %d align=%d level=%d", &index, &p.align, &p.level);
            // The label ends at the next blank, which works because blanks within it are escaped.
            // With no further blank the huge count is cut by substr to the rest of the line.
            const size_t bullet = line.find(" bullet=");
            if (bullet != std::string::npos)
                p.bullet = line.substr(bullet + 8, line.find(' ', bullet + 8) - bullet - 8);
            // Relies on quotes in a bullet label being escaped; a bare one would make Quoted start
            // inside the label.
            p.empty = Quoted(line).empty();
            deck->slides.back().shapes.back().paragraphs.push_back(p);
        } else if (line.rfind("portion ", 0) == 0 && !deck->slides.empty() && !deck->slides.back().shapes.empty() &&
                   !deck->slides.back().shapes.back().paragraphs.empty()) {
            PeerPortion q;
            char font[128] = {}, color[16] = {};
            std::sscanf(line.c_str(), "portion bold=%d italic=%d size=%lf font=%127s color=%15s", &q.bold, &q.italic,
                        &q.size, font, color);
            q.font = font;
            q.color = color;
            q.text = Quoted(line);
            deck->slides.back().shapes.back().paragraphs.back().portions.push_back(q);
        }
    }
    return decks;
}

// Characters of an escaped line text (UTF-8, \\r \\v \\\\ \\xNN): one entry per character, 13 and 11 kept
// as such.
std::vector<uint32_t> Characters(const std::string& s) {
    // Used for counting and for finding breaks, so a multi-byte character is entered as its lead
    // byte, not its code point: C3 A9 gives the single entry 0xC3. Positions in the result are the
    // positions that run lengths and bullet starts refer to.
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\' && i + 1 < s.size()) {
            const char e = s[i + 1];
            if (e == 'r')
                out.push_back(13);
            else if (e == 'v')
                out.push_back(11);
            else if (e == 'x' && i + 3 < s.size()) {
                // Two hex digits are read here; the two steps of 2 together pass the four
                // characters of the escape. stoul throws if they are not hex.
                out.push_back(uint32_t(std::stoul(s.substr(i + 2, 2), nullptr, 16)));
                i += 2;
            } else
                out.push_back(uint32_t(e));
            i += 2;
            continue;
        }
        // The lead byte gives the sequence length. A sequence cut off by the end of the text moves
        // i past the size, which simply ends the loop.
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(c);
        i += n;
    }
    return out;
}

// One type serves both run lists; the fields of the other kind stay zero. Lengths count characters
// with the paragraph breaks included, since runAt is asked for positions in the whole text.
struct OurRun {
    uint32_t length = 0;
    uint32_t level = 0, align = 0;               // paragraph runs
    uint32_t style = 0, font = 0;                // character runs
    int size = 0;
    // Empty when the dump line gave no rgb value; the colour is then not compared.
    std::string rgb;
};

// The vectors texts, paragraphs, characters and bullets run in parallel: index t in each belongs
// to the same text, so they must grow together.
struct OurSlide {
    std::vector<std::pair<uint32_t, std::string>> texts; // type, text
    std::vector<std::vector<OurRun>> paragraphs, characters;
    std::vector<std::map<uint32_t, std::string>> bullets; // per text: paragraph start -> "char:X" / "number:TEXT"
    bool hasNotes = false;
    std::string notes;
    struct Anchor {
        int left, top, right, bottom;
        uint32_t parent, id;
    };
    std::vector<Anchor> anchors;
};

// Turns the dump back into slides. Run and bullet lines are attached to the latest text, not
// looked up by the text number they carry, so they must follow their own text line.
std::vector<OurSlide> ReadOurs(const std::string& text) {
    std::vector<OurSlide> slides;
    std::istringstream in(text);
    std::string line;
    bool inSlide = false;
    while (std::getline(in, line)) {
        // The " id=" condition tells a slide's heading from other lines that might begin with the
        // same word.
        if (line.rfind("slide ", 0) == 0 && line.find(" id=") != std::string::npos) {
            slides.emplace_back();
            inSlide = true;
        } else if (line.rfind("master ", 0) == 0) {
            // Lines after a master's heading look like those of a slide. Without this switch they
            // would be added to the slide read before it.
            inSlide = false;
        } else if (!inSlide || slides.empty()) {
            continue;
        } else if (line.rfind("text ", 0) == 0) {
            uint32_t index = 0, type = 0;
            std::sscanf(line.c_str(), "text %u type=%u", &index, &type);
            slides.back().texts.push_back({type, Quoted(line)});
            // An entry is added to all the parallel lists even if no run or bullet follows, so
            // that the indexes stay aligned.
            slides.back().paragraphs.emplace_back();
            slides.back().characters.emplace_back();
            slides.back().bullets.emplace_back();
        } else if (line.rfind("para ", 0) == 0 && line.find(" len=") != std::string::npos &&
                   !slides.back().paragraphs.empty()) {
            OurRun r;
            uint32_t t = 0, run = 0;
            std::sscanf(line.c_str(), "para %u run=%u len=%u level=%u", &t, &run, &r.length, &r.level);
            // Looked up by name, not by place in the format, so fields may stand between level and
            // align. stoul stops at the first character that is no digit.
            const size_t align = line.find(" align=");
            if (align != std::string::npos)
                r.align = uint32_t(std::stoul(line.substr(align + 7)));
            slides.back().paragraphs.back().push_back(r);
        } else if (line.rfind("char ", 0) == 0 && line.find(" len=") != std::string::npos &&
                   !slides.back().characters.empty()) {
            OurRun r;
            uint32_t t = 0, run = 0, flags = 0, colour = 0;
            std::sscanf(line.c_str(), "char %u run=%u len=%u flags=0x%X style=0x%X size=%d color=0x%X font=%u", &t, &run,
                        &r.length, &flags, &r.style, &r.size, &colour, &r.font);
            const size_t rgb = line.find(" rgb=");
            if (rgb != std::string::npos)
                r.rgb = line.substr(rgb + 5, 6);
            slides.back().characters.back().push_back(r);
        } else if (line.rfind("bullet ", 0) == 0 && !slides.back().bullets.empty()) {
            uint32_t t = 0, at = 0;
            char kind[16] = {};
            // Bullets of other kinds make no entry, so CompareProperties takes them for "none".
            if (std::sscanf(line.c_str(), "bullet %u at=%u %15s", &t, &at, kind) == 3 &&
                (std::string(kind) == "char" || std::string(kind) == "number")) {
                // Spelled as the peer file spells it: a space or quote escaped.
                std::string label = std::string(kind) + ":";
                for (const char c : Quoted(line))
                    label += c == ' ' ? std::string("\\x20") : c == '"' ? std::string("\\x22") : std::string(1, c);
                slides.back().bullets.back()[at] = label;
            }
        } else if (line.rfind("notes ", 0) == 0) {
            slides.back().hasNotes = true;
            slides.back().notes = Quoted(line);
        } else if (line.rfind("draw ", 0) == 0) {
            OurSlide::Anchor a{};
            const size_t id = line.find(" id=");
            const size_t parent = line.find(" parent=");
            const size_t anchor = line.find(" anchor=");
            // Checked before the conversions, which would otherwise read from a meaningless
            // offset. A draw line lacking one of the three fields adds no anchor.
            if (id == std::string::npos || parent == std::string::npos || anchor == std::string::npos)
                continue;
            a.id = uint32_t(std::stoul(line.substr(id + 4)));
            a.parent = uint32_t(std::stoul(line.substr(parent + 8)));
            // The dump writes top, left, right, bottom, in that order. The arguments follow the
            // text, not the order of the struct's members.
            std::sscanf(line.c_str() + anchor, " anchor=%d,%d,%d,%d", &a.top, &a.left, &a.right, &a.bottom);
            slides.back().anchors.push_back(a);
        }
    }
    return slides;
}

// The keys must be spelled exactly as the comparisons build them. For example "bullets.ppt slide=2
// text=1 para=0 align | reason" is listed as "bullets.ppt slide=2 text=1 para=0 align", with
// slides, texts and paragraphs counted from 0.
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

// A character run's font number is an index into this list, so names are kept in the order of the
// dump and repeated ones are not merged. Blanks become underscores because the peer's names are
// read as single words.
std::vector<std::string> ReadFonts(const std::string& text) {
    std::vector<std::string> fonts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("font ", 0) == 0) {
            std::string name = Quoted(line);
            std::replace(name.begin(), name.end(), ' ', '_');
            fonts.push_back(name);
        }
    return fonts;
}

const std::set<std::string> kPropertyDecks = {"bullets.ppt", "numbers.ppt", "master_text.ppt", "text-margins.ppt",
                                              "Single_Coloured_Page_With_Fonts_and_Alignments.ppt"};

// Paragraph alignment and level, then bold, italic, size, font name and colour character by character,
// against LibreOffice's paragraphs and portions; the first difference of each kind in a text is noted.
void CompareProperties(const std::string& at, const std::string& text, const std::vector<OurRun>& paragraphs,
                       const std::vector<OurRun>& characters, const std::map<uint32_t, std::string>& bullets,
                       const std::vector<std::string>& fonts, const PeerShape& peer, std::set<std::string>* found,
                       size_t* comparedBullets) {
    // Works on the text as dumped, not on the trimmed one: Trim turns code 11 into 13, which would
    // add paragraph starts here and shift the pairing with the peer.
    const std::vector<uint32_t> chars = Characters(text);
    // Paragraph starts of our text.
    std::vector<uint32_t> starts = {0};
    // "Ab", a break and "C" give the starts 0 and 3. A break at the very end adds a start just
    // behind the last character.
    for (uint32_t i = 0; i < chars.size(); ++i)
        if (chars[i] == 13)
            starts.push_back(i + 1);
    // Adds up run lengths until they pass the position. With runs of 3 and 4, position 2 is in the
    // first, position 3 in the second, and position 9, past both, gets the last. Null is returned
    // just for an empty list.
    auto runAt = [](const std::vector<OurRun>& runs, uint32_t position) -> const OurRun* {
        uint32_t start = 0;
        for (const OurRun& r : runs) {
            if (position < start + r.length)
                return &r;
            start += r.length;
        }
        return runs.empty() ? nullptr : &runs.back();
    };
    // Our alignment number is the index and the peer's is the value: our 1 must meet a 3 there,
    // our 2 a 1. The mask keeps the index within the four entries.
    static const uint32_t kToPeerAlign[4] = {0, 3, 1, 2};
    // Paragraphs are paired by order, up to the shorter of the two lists.
    for (size_t k = 0; k < starts.size() && k < peer.paragraphs.size(); ++k) {
        const OurRun* p = runAt(paragraphs, starts[k]);
        if (!p)
            break;
        if (kToPeerAlign[p->align & 3] != uint32_t(peer.paragraphs[k].align))
            found->insert(at + " para=" + std::to_string(k) + " align");
        if (p->level != uint32_t(peer.paragraphs[k].level))
            found->insert(at + " para=" + std::to_string(k) + " level");
        // The bullet character or number text; an empty paragraph shows none on either side.
        const PeerParagraph& pp = peer.paragraphs[k];
        // This leaves the rest of the loop body, which holds just the bullet check. A check that
        // should run for these paragraphs too has to go above it.
        if (pp.bullet.empty() || pp.bullet == "unread" || pp.empty)
            continue;
        const auto bullet = bullets.find(starts[k]);
        const std::string mine = bullet == bullets.end() ? "none" : bullet->second;
        // Counted before the comparison, so the test can demand that enough bullets were really
        // looked at, equal or not.
        ++*comparedBullets;
        if (mine != pp.bullet)
            found->insert(at + " para=" + std::to_string(k) + " bullet " + mine + " " + pp.bullet);
    }
    // Characters without paragraph breaks, as the portions hold them.
    std::vector<uint32_t> positions;
    // Keeps the original index of each character that is no paragraph break, since runs are found
    // by it: "Ab", a break and "C" give 0, 1, 3. Code 11 stays, as it lies within a paragraph.
    for (uint32_t i = 0; i < chars.size(); ++i)
        if (chars[i] != 13)
            positions.push_back(i);
    // Runs on through all paragraphs and portions without a reset, so one character more or less
    // on either side shifts everything after it.
    size_t index = 0;
    std::set<std::string> kinds;
    for (const PeerParagraph& para : peer.paragraphs)
        for (const PeerPortion& portion : para.portions)
            for (size_t c = 0; c < Characters(portion.text).size() && index < positions.size(); ++c, ++index) {
                const OurRun* r = runAt(characters, positions[index]);
                if (!r)
                    continue;
                // A font number beyond the list gives "?", which shows up as a font difference
                // instead of an access past the end.
                const std::string font = r->font < fonts.size() ? fonts[r->font] : "?";
                // Bold is bit 0 of our style and italic bit 1. The peer's size is rounded to a
                // whole number first, so 17.6 is equal to our 18.
                const struct {
                    const char* kind;
                    bool same;
                } checks[] = {{"bold", (r->style & 1) == uint32_t(portion.bold)},
                              {"italic", ((r->style >> 1) & 1) == uint32_t(portion.italic)},
                              {"size", r->size == int(portion.size + 0.5)},
                              {"font", font == portion.font},
                              {"color", r->rgb.empty() || r->rgb == portion.color}};
                // The insert runs just on a mismatch and succeeds once per kind, so twenty
                // characters in the wrong font leave one key, at the first of them.
                for (const auto& check : checks)
                    if (!check.same && kinds.insert(check.kind).second)
                        found->insert(at + " char=" + std::to_string(positions[index]) + " " + check.kind);
            }
}

// Texts of types other than these are compared on the property decks alone.
bool IsTitleOrBody(uint32_t type) {
    return type == 0 || type == 1 || type == 5 || type == 6 || type == 7 || type == 8;
}

// Differences are first gathered as keys in found and judged at the end against the listed ones,
// so one run shows them all and not just the first.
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
    size_t comparedTexts = 0, comparedShapes = 0, comparedProperties = 0, comparedBullets = 0;
    for (const auto& [name, deck] : peer) {
        if (!deck.read)
            continue;
        std::string ours;
        const std::string path = std::filesystem::absolute(root + "/ole2/ppt/" + name).string();
        (void)PptDumpTextsFile(path.c_str(), name.c_str(), &ours);
        const std::vector<OurSlide> slides = ReadOurs(ours);
        const std::vector<std::string> fonts = ReadFonts(ours);
        // The dump's return code is not looked at, so a deck that gave fewer slides than expected
        // is noticed here. Slides are paired by index, which means nothing once the counts differ,
        // so the rest of the deck is left out.
        if (slides.size() != deck.slides.size()) {
            found.insert(name + " slides");
            continue;
        }
        for (size_t i = 0; i < slides.size(); ++i) {
            const std::string at = name + " slide=" + std::to_string(i);
            const PeerSlide& p = deck.slides[i];
            for (size_t t = 0; t < slides[i].texts.size(); ++t) {
                const auto& [type, text] = slides[i].texts[t];
                // Title and body texts everywhere; on the property decks the text boxes too.
                if (!IsTitleOrBody(type) && !kPropertyDecks.count(name))
                    continue;
                // Counts empty texts too, as it stands before the check for them.
                ++comparedTexts;
                const std::string mine = Trim(text);
                // An empty placeholder is a text object here and no shape string there.
                if (mine.empty())
                    continue;
                // The text alone decides the match, and the first equal shape is taken; its
                // position plays no part.
                const auto match = std::find_if(p.shapes.begin(), p.shapes.end(),
                                                [&](const PeerShape& s) { return Trim(s.text) == mine; });
                if (match == p.shapes.end()) {
                    found.insert(at + " text=" + std::to_string(t));
                } else if (kPropertyDecks.count(name)) {
                    ++comparedProperties;
                    // The properties need the untrimmed text, as run lengths and bullet positions
                    // count from it.
                    CompareProperties(at + " text=" + std::to_string(t), text, slides[i].paragraphs[t],
                                      slides[i].characters[t], slides[i].bullets[t], fonts, *match, &found,
                                      &comparedBullets);
                }
            }
            // A slide without notes holds an empty string on both sides, so it agrees with one
            // whose notes are blank.
            if (Trim(slides[i].notes) != Trim(p.notes))
                found.insert(at + " notes");
            // Top-level shapes with a position: each of LibreOffice's must be one of ours (+-1).
            for (const PeerShape& s : p.shapes) {
                if (s.depth != 0 || (s.kind != "title" && s.kind != "subtitle" && s.kind != "outline" &&
                                     s.kind != "text" && s.kind != "graphic"))
                    continue;
                ++comparedShapes;
                // Left, top, width and height may each be off by 1: an anchor from 100 to 301 has
                // width 201 and still fits a w of 200. The check goes one way; anchors of ours
                // with no counterpart are not reported.
                const bool match = std::any_of(slides[i].anchors.begin(), slides[i].anchors.end(), [&](const auto& a) {
                    return std::abs(a.left - s.x) <= 1 && std::abs(a.top - s.y) <= 1 &&
                           std::abs(a.right - a.left - s.w) <= 1 && std::abs(a.bottom - a.top - s.h) <= 1;
                });
                if (!match)
                    found.insert(at + " shape " + s.kind + " " + std::to_string(s.x) + "," + std::to_string(s.y));
            }
        }
    }
    // Floors against an empty success: if a line format changed and the readers above recognised
    // nothing, there would be few differences to find.
    EXPECT_GT(comparedTexts, 100u);
    EXPECT_GT(comparedShapes, 100u);
    EXPECT_GE(comparedProperties, 8u);
    EXPECT_GE(comparedBullets, 30u);
    // The message prints the key as the list spells it, ready to be entered there with a reason.
    for (const std::string& f : found)
        EXPECT_TRUE(listed.count(f)) << "differs from LibreOffice and is not listed: " << f;
    for (const std::string& l : listed)
        EXPECT_TRUE(found.count(l)) << "listed as different but now agrees: " << l;
}

} // namespace

namespace {

// Reads a document stream beside a current user naming its last user edit, then every slide whole.
QelError ReadDamaged(TestDevice& device, const std::string& user, const std::string& document) {
    // Both files are written anew on each call, so nothing of an earlier round remains. The paths
    // set below name the same files as the device sees them.
    WriteHostFile(device.HostPath("/Temp/hu.qel"), user);
    WriteHostFile(device.HostPath("/Temp/hd.qel"), document);
    VFile u, d;
    // Each step runs only if those before it succeeded, so e keeps the first error.
    QelError e = u.SetPath(u"\\Temp\\hu.qel");
    if (e == kQelOk)
        e = d.SetPath(u"\\Temp\\hd.qel");
    if (e == kQelOk)
        e = u.Open(kVFileReadOnly);
    if (e == kQelOk)
        e = d.Open(kVFileReadOnly);
    if (e == kQelOk) {
        // Declared inside this block so that it is destroyed before the two files it was given are
        // closed.
        PptReadParent parent;
        e = parent.Open(&u, &d, nullptr);
        // Nothing in the loop changes e: a slide that can't be had is passed over and the next one
        // tried. The result thus tells whether the deck opened, not whether its slides could be
        // read.
        for (uint32_t i = 0; e == kQelOk && i < parent.Structure().slides.entries.size(); ++i) {
            ISlide* slide = nullptr;
            if (parent.GetSlideAt(i, &slide) != kQelOk)
                continue;
            std::string out;
            (void)PptDumpSlide(slide, "slide", i, &out);
            // Gives back the reference obtained from GetSlideAt, whatever the dump returned.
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
    // ReadDamaged writes its files to this folder, and the stream copies made further down are
    // read from it.
    std::filesystem::create_directories(device.HostPath("/Temp"));
    // The corpus's hostile decks, whole.
    for (const auto& entry : std::filesystem::directory_iterator(root + "/hostile")) {
        if (entry.path().extension() != ".ppt")
            continue;
        std::string out;
        const std::string path = std::filesystem::absolute(entry.path()).string();
        (void)PptDumpTextsFile(path.c_str(), entry.path().filename().c_str(), &out);
        // Asks just for the deck's heading in the dump, so a refused deck passes as well as one
        // that was read.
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
        // The bytes are taken before the TempFileClose calls, so they do not depend on the copies
        // outliving them.
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/1UserStream.qel"), userBytes));
        ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/1PptStream.qel"), documentBytes));
        (void)TempFileClose(&extender, &user, true);
        (void)TempFileClose(&extender, &document, true);
        // The undamaged bytes have to open first; otherwise the rounds below could all be refused
        // for a reason unrelated to the damage.
        ASSERT_EQ(ReadDamaged(device, userBytes, documentBytes), kQelOk) << name;
        // A fixed seed, set again for each deck, makes the same damage on each run, so a failing
        // round can be repeated. The unsigned arithmetic wraps at 32 bits by definition.
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (int round = 0; round < 40; ++round) {
            std::string damaged = documentBytes;
            // Rounds 0, 4, 8 up to 36 cut the stream, to a length from 0 to one byte less than the
            // whole. The other thirty overwrite 1 to 8 bytes: with 0xFF when the round divides by
            // 3, such as 3, 6 and 9, else with generated values.
            if (round % 4 == 0) {
                damaged.resize(next() % damaged.size());
            } else {
                const size_t at = next() % damaged.size();
                const size_t n = 1 + next() % 8;
                // The second condition clips a run that begins near the end, so the stream keeps
                // its length.
                for (size_t i = at; i < at + n && i < damaged.size(); ++i)
                    damaged[i] = char(round % 3 == 0 ? 0xFF : next());
            }
            (void)ReadDamaged(device, userBytes, damaged); // any answer; no crash, hang or stray read
        }
    }
}

} // namespace

namespace {

// The font list and the served picture bytes (kind, size, SHA-256) of every deck the model reads,
// against an independent reading with olefile and zlib (ppt_pictures_fonts.py, output committed).
TEST(PptTextPeer, FontsAndPicturesMatchAnIndependentReading) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    std::string committed;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_pictures_fonts.txt", committed));
    std::map<std::string, std::string> expected;
    {
        // Collects the lines below each "== " heading into one string per deck. A deck with no
        // lines under its heading gets no entry and is not checked.
        std::istringstream in(committed);
        std::string line, name;
        while (std::getline(in, line)) {
            if (line.rfind("== ", 0) == 0)
                name = line.substr(3);
            else
                expected[name] += line + "\n";
        }
    }
    ASSERT_GT(expected.size(), 40u);
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    size_t pictures = 0;
    for (const auto& [name, lines] : expected) {
        std::string ours;
        const std::string path = std::filesystem::absolute(root + "/ole2/ppt/" + name).string();
        (void)PptDumpTextsFile(path.c_str(), name.c_str(), &ours);
        std::istringstream in(ours);
        std::string line, filtered;
        // Font and picture lines are kept in the order of the dump and compared as one string, so
        // a changed order fails as well as a changed value.
        while (std::getline(in, line))
            if (line.rfind("font ", 0) == 0 || line.rfind("picture ", 0) == 0) {
                filtered += line + "\n";
                // Adds the result of the comparison, 1 for a picture line and 0 for a font line.
                pictures += line.rfind("picture ", 0) == 0;
            }
        EXPECT_EQ(filtered, lines) << name;
    }
    EXPECT_GT(pictures, 20u);
}

} // namespace

namespace {

// The background each slide draws (DrawBackground's shape: fill type, colour and picture), against an
// independent walk of the slides' drawings with olefile (ppt_backgrounds.py, output committed). A slide
// that follows the master's background draws the master's. LibreOffice does not load backgrounds.ppt as
// a presentation, so it cannot be the peer here.
TEST(PptTextPeer, BackgroundKindsMatchAnIndependentReading) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    std::string committed;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_backgrounds.txt", committed));
    // "slide N" / "master N" -> "filltype=.. fillcolor=.. fillblip=.." (or "none"), per deck.
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::map<std::string, std::map<std::string, bool>> follows;
    {
        std::istringstream in(committed);
        std::string line, deck;
        while (std::getline(in, line)) {
            if (line.rfind("== ", 0) == 0) {
                deck = line.substr(3);
                continue;
            }
            std::istringstream words(line);
            std::string kind, index;
            words >> kind >> index;
            // Built from the first two words, just as the key for our dump is below, so that the
            // two maps can be joined on it.
            const std::string key = kind + " " + index;
            // 16 is the length of " follows-master=", so the character tested is the one right
            // after the equals sign.
            const size_t f = line.find(" follows-master=");
            follows[deck][key] = f != std::string::npos && line[f + 16] == '1';
            // Takes the rest of the line, so the three fill fields must come last and in this
            // order to equal the string put together from our dump.
            const size_t fill = line.find(" filltype=");
            expected[deck][key] = fill == std::string::npos ? "none" : line.substr(fill + 1);
        }
    }
    ASSERT_FALSE(expected.empty());
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    size_t compared = 0;
    for (const auto& [deck, backgrounds] : expected) {
        std::string ours;
        const std::string path = std::filesystem::absolute(root + "/ole2/ppt/" + deck).string();
        (void)PptDumpTextsFile(path.c_str(), deck.c_str(), &ours);
        std::map<std::string, std::string> drawn;
        std::istringstream in(ours);
        std::string line, block;
        while (std::getline(in, line)) {
            // Masters open a block of their own too; without that their background would be
            // credited to the slide before them.
            if ((line.rfind("slide ", 0) == 0 || line.rfind("master ", 0) == 0) && line.find(" id=") != std::string::npos) {
                std::istringstream words(line);
                std::string kind, index;
                words >> kind >> index;
                block = kind + " " + index;
            } else if (line.rfind("background ", 0) == 0 && !block.empty() && !drawn.count(block)) {
                const size_t type = line.find(" filltype=");
                const size_t colour = line.find(" fillcolor=");
                const size_t blip = line.find(" fillblip=");
                ASSERT_NE(type, std::string::npos);
                uint32_t t = 0, c = 0, b = 0;
                std::sscanf(line.c_str() + type, " filltype=%u", &t);
                std::sscanf(line.c_str() + colour, " fillcolor=0x%X", &c);
                std::sscanf(line.c_str() + blip, " fillblip=%u", &b);
                char text[96];
                // Rewrites the values in the spelling of the committed file, which leaves out
                // whatever else the dump line holds.
                std::snprintf(text, sizeof text, "filltype=%u fillcolor=0x%X fillblip=%u", t, c, b);
                drawn[block] = text;
            }
        }
        for (const auto& [key, want] : backgrounds) {
            if (key.rfind("slide ", 0) != 0)
                continue;
            // Used in the message alone, to show which entry the expected value came from.
            const std::string source = follows[deck][key] ? "master 0" : key;
            // A slide marked as following its master must draw what "master 0" has: with
            // follows-master=1 on slide 2, the fill listed for slide 2 itself is ignored. at()
            // throws if such a deck has no "master 0" entry.
            const std::string expect = follows[deck][key] ? backgrounds.at("master 0") : want;
            // A slide with no background line in the dump counts as "none", the same word used for
            // a committed line without a fill type.
            EXPECT_EQ(drawn.count(key) ? drawn[key] : "none", expect) << deck << " " << key << " (from " << source << ")";
            ++compared;
        }
    }
    EXPECT_GE(compared, 4u);
}

} // namespace

}  // namespace vistrel
