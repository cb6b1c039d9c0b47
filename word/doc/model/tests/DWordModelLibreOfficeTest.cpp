// The model's paragraphs and runs against what LibreOffice reads from the same files (python-uno, made
// once by word/doc/model/tools/make_lo_paragraphs.py): per main-text paragraph outside tables its
// alignment, list label and style, per character bold, italic, font and size. Known differences are
// listed with their reason in data/lo_paragraphs_deliberate.tsv (file, kind, reason; kind "*" for all).
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/DStsh.h"
#include "word/model/formats/FontDesc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

std::string LoUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        char bytes[4];
        out.append(bytes, VString::EncodeUtf8Char(c, bytes));
    }
    return out;
}

std::u16string LoWide(const VString& s) {
    VString copy;
    if (copy.Assign(&s) || (copy.GetLength() && copy.ConvertTo(kVStringUtf16LE)) || !copy.GetLength()) return u"";
    return std::u16string(reinterpret_cast<const char16_t*>(copy.GetWideText()), copy.GetLength());
}

std::string LoUnescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct LoRun {
    uint32_t length, bold, italic, size;
    std::string font;
};

struct LoParagraph {
    int32_t jc;
    std::string label, style;
    std::vector<LoRun> runs;
};

std::vector<LoParagraph> ReadLoParagraphs(const std::string& path) {
    std::vector<LoParagraph> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 4 && f[0] == "paragraph") out.push_back({std::stoi(f[1]), LoUnescape(f[2]), LoUnescape(f[3]), {}});
        else if (f.size() >= 6 && f[0] == "run" && !out.empty())
            out.back().runs.push_back({uint32_t(std::stoul(f[1])), uint32_t(std::stoul(f[2])), uint32_t(std::stoul(f[3])),
                                       uint32_t(std::stoul(f[5])), LoUnescape(f[4])});
    }
    return out;
}

// LibreOffice names Word's built-in styles by what they are, whatever their name in the file: the
// normal style (0) and the headings (1 to 9).
std::string LoStyleName(uint32_t istd, const std::string& ours) {
    if (istd == 0) return "Standard";
    if (istd <= 9) return "Heading " + std::to_string(istd);
    return ours;
}

// LibreOffice reports no label for a bullet.
bool LoIsBullet(const std::string& ours, const std::string& lo) {
    if (!lo.empty() || ours.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(ours[0]);
    return !(c < 128 && std::isalnum(c)) && ours.size() <= 3;
}

// The differences of one file, each "kind\tparagraph\tours\tlo".
std::vector<std::string> CompareWithLibreOffice(DWordModel& model, const std::vector<LoParagraph>& lo) {
    std::vector<std::string> differences;
    std::u16string text;
    if (DocModelStoryText(model, kStoryMain, &text) != kQelOk) return {"error\t-\tstory text\t-"};
    std::vector<uint32_t> starts, ends;
    for (uint32_t cp = 0; cp < text.size();) {
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        if (model.GetParagraphProperties(kStoryMain, cp, &start, &end, &pap) != kQelOk) return {"error\t-\tparagraph\t-"};
        if (end <= cp) end = cp + 1;
        if (!pap.inTable) {
            starts.push_back(start);
            ends.push_back(end);
        }
        cp = end;
    }
    if (starts.size() != lo.size()) {
        differences.push_back("count\t-\t" + std::to_string(starts.size()) + "\t" + std::to_string(lo.size()));
        return differences;
    }
    for (size_t i = 0; i < lo.size(); ++i) {
        const std::string n = std::to_string(i);
        ParagraphProperties pap;
        if (model.GetParagraphProperties(kStoryMain, starts[i], nullptr, nullptr, &pap) != kQelOk) return {"error"};
        if (int32_t(pap.jc) != lo[i].jc)
            differences.push_back("jc\t" + n + "\t" + std::to_string(pap.jc) + "\t" + std::to_string(lo[i].jc));
        VString label;
        uint32_t alignment = 0, follower = 0;
        if (model.GetListNumberText(kStoryMain, starts[i], &label, &alignment, &follower) != kQelOk) return {"error"};
        const std::string ours = LoUtf8(LoWide(label));
        if (ours != lo[i].label && !LoIsBullet(ours, lo[i].label)) differences.push_back("label\t" + n + "\t" + ours + "\t" + lo[i].label);
        VString styleName;
        if (model.styles) (void)model.styles->GetStyleName(uint16_t(pap.istd), &styleName);
        const std::string style = LoStyleName(uint16_t(pap.istd), LoUtf8(LoWide(styleName)));
        if (style != lo[i].style) differences.push_back("style\t" + n + "\t" + style + "\t" + lo[i].style);
        // Characters: only where both sides hold the same number (fields and objects show otherwise).
        uint32_t loLength = 0;
        for (const LoRun& r : lo[i].runs) loLength += r.length;
        const uint32_t ourLength = ends[i] - starts[i] - 1;
        if (loLength != ourLength) continue;
        uint32_t cp = starts[i];
        std::set<std::string> seen;
        for (const LoRun& r : lo[i].runs) {
            for (uint32_t k = 0; k < r.length; ++k, ++cp) {
                CharacterProperties chp;
                if (model.GetCharacterProperties(kStoryMain, cp, nullptr, nullptr, &chp) != kQelOk) return {"error"};
                FontDesc font;
                std::string fontName = "?";
                if (model.GetFontName(uint32_t(chp.ftcAscii), &font) == kQelOk) fontName = LoUtf8(LoWide(font.name));
                const std::string what[4][3] = {
                    {"bold", (chp.flags & kChpBold) ? "1" : "0", std::to_string(r.bold)},
                    {"italic", (chp.flags & kChpItalic) ? "1" : "0", std::to_string(r.italic)},
                    {"font", fontName, r.font},
                    {"size", std::to_string(chp.halfPoints), std::to_string(r.size)},
                };
                for (const auto& w : what)
                    if (w[1] != w[2] && seen.insert(w[0]).second)
                        differences.push_back(w[0] + "\t" + n + "\t" + w[1] + "\t" + w[2]);
            }
        }
    }
    return differences;
}

TEST(DWordModelLibreOfficeTest, ParagraphsAndRunsMatchLibreOffice) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/word/doc/model/tests/data/";
    std::map<std::string, std::set<std::string>> deliberate; // file -> kinds ("*": all)
    std::ifstream tsv(data + "lo_paragraphs_deliberate.tsv");
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 3) deliberate[f[0]].insert(f[1]);
    }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    int compared = 0;
    std::string report;
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string table = data + "lo-paragraphs/" + name + ".tsv";
        if (!std::filesystem::exists(table)) continue;
        SCOPED_TRACE(name);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "c.doc"));
        std::unique_ptr<DWordModel> model;
        const QelError e = world.Load(model, "c.doc");
        if (e == wordErrNotWordDocument) continue;
        ASSERT_EQ(e, 0u);
        const auto known = deliberate.find(name);
        for (const std::string& d : CompareWithLibreOffice(*model, ReadLoParagraphs(table))) {
            const std::string kind = d.substr(0, d.find('\t'));
            if (known != deliberate.end() && (known->second.count("*") || known->second.count(kind))) continue;
            report += name + "\t" + d + "\n";
        }
        ++compared;
    }
    EXPECT_TRUE(report.empty()) << report;
    EXPECT_GE(compared, 30);
}

} // namespace
