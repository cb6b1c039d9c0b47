// Character properties of the corpus resolved through the style chain and each run's CHPX (from the
// run tables): the bold and italic words of the main text against
// LibreOffice's HTML export, made once by word/doc/tools/make_lo_emphasis.py. Differences with a reason
// are listed in word/doc/tests/data/doc_emphasis_deliberate.tsv. And a document LibreOffice made with
// known formatting (word/doc/tools/make_lo_properties.py): each paragraph's style chain and PAPX, and its
// first run's CHPX, give what LibreOffice reads back from it.
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "wince/testing/TestAllowList.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DDop.h"
#include "word/doc/DStsh.h"
#include "word/doc/testing/DocPropertyWalk.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocStringTables.h"
#include "word/model/model/ModelHelpers.h"
#include "word/doc/testing/DocTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace scribon {

namespace {

// Decides where words break: a character refused here ends the word in OurEmphasis, so widening or
// narrowing a range changes which strings are compared. Below 128 only ASCII letters and digits
// pass; 0x80 to 0xBF all fail, as do the multiplication and division signs at 0xD7 and 0xF7 that
// sit among the Latin-1 letters.
bool EmphasisWordChar(uint32_t c) {
    if (c < 128) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xFE00)
        return false;
    return true;
}

// Sets, so a word is kept once however often it occurs, and a word that is bold in one place stays
// listed even if it is plain elsewhere.
struct EmphasisWords {
    std::set<std::string> bold, italic;
};

// The main text's words, each bold (italic) when all its characters are; field codes and hidden text are
// left out, as the export shows neither.
QelError OurEmphasis(const std::string& path, EmphasisWords* out) {
    TestDevice device;
    // Declared after the device whose root it uses, so it is destroyed first.
    DocTestWorld world(device.Root());
    QelError e = world.OpenDocFile(path);
    if (e != kQelOk) return e;
    // Handed to the world before Init, because the early returns below delete nothing themselves.
    auto* stsh = new DStsh();
    world.AddObject(stsh);
    if ((e = stsh->Init(&world.context)) != kQelOk) return e;
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    if ((e = DocOpenStoryText(&world, &pieces, &story)) != kQelOk) return e;
    const uint32_t ccp = world.fib.GetCcpText();
    std::u16string text;
    if ((e = DocReadText(pieces, story, 0, ccp, &text)) != kQelOk) return e;
    DocPropertyRuns runs;
    if ((e = DocCollectPropertyRuns(&world, pieces, ccp, &runs)) != kQelOk) return e;
    DocWorldSprmProvider provider(&world, stsh);
    DocStyleResolver resolver(stsh, &provider);
    // One flag per character position, starting at zero: a position that no span covers counts as
    // visible and neither bold nor italic.
    std::vector<uint8_t> bold(ccp), italic(ccp), hidden(ccp);
    for (const DocPropertySpan& s : runs.spans) {
        ParagraphProperties pap;
        CharacterProperties chp;
        // A negative index means the span has no PAPX. Two zero bytes take its place, a style
        // index of 0 with no properties after it.
        if ((e = resolver.ParagraphPap(s.papx >= 0 ? runs.papxs[s.papx] : std::string(2, '\0'), &pap)) != kQelOk)
            return e;
        // Needs the paragraph resolved first, since the run's properties build on the style in
        // pap.istd. A run without a CHPX passes an empty string and gets what the styles give.
        if ((e = resolver.RunChp(uint16_t(pap.istd), s.chpx >= 0 ? runs.chpxs[s.chpx] : std::string(), &chp)) != kQelOk)
            return e;
        // The second bound keeps a span that reaches past the main text from writing beyond the
        // three vectors.
        for (uint32_t cp = s.cpStart; cp < s.cpEnd && cp < ccp; ++cp) {
            bold[cp] = (chp.flags & kChpBold) != 0;
            italic[cp] = (chp.flags & kChpItalic) != 0;
            hidden[cp] = (chp.flags & kChpHidden) != 0;
        }
    }
    std::string word;
    // Both start true and are only ever cleared by a character, so finish must ignore an empty
    // word, which would otherwise count as bold and italic.
    bool allBold = true, allItalic = true;
    int fieldDepth = 0;
    // One entry for each open field, innermost last: true while its code is being read, false once
    // its separator has been passed.
    std::vector<bool> inCode;
    // Records the current word and starts the next. Calling it twice in a row is harmless, as an
    // empty word adds nothing.
    auto finish = [&]() {
        if (!word.empty()) {
            if (allBold) out->bold.insert(word);
            if (allItalic) out->italic.insert(word);
        }
        word.clear();
        allBold = allItalic = true;
    };
    for (uint32_t cp = 0; cp < text.size() && cp < ccp; ++cp) {
        const uint32_t c = text[cp];
        // Field marks are handled before the hidden test below, so a hidden mark still opens or
        // closes its field and the stack stays balanced.
        if (c == 0x13) {
            inCode.push_back(true);
            ++fieldDepth;
            finish();
            continue;
        }
        // The innermost field goes from code to result. With no field open, the mark falls through
        // and is treated like any other character that is not part of a word.
        if (c == 0x14 && !inCode.empty()) {
            inCode.back() = false;
            finish();
            continue;
        }
        if (c == 0x15 && !inCode.empty()) {
            inCode.pop_back();
            finish();
            continue;
        }
        // One enclosing field still in its code is enough to skip the character. In 13 A 13 B 14 C
        // 15 D 14 E 15 only E is read: C is a result, but it lies inside the outer code. Skipped
        // characters do not end the word, so "ab", a hidden "x" and "cd" give "abcd".
        if (std::find(inCode.begin(), inCode.end(), true) != inCode.end() || hidden[cp]) continue;
        if (!EmphasisWordChar(c)) {
            finish();
            continue;
        }
        // Not zero-terminated; the append relies on the length that EncodeUtf8Char returns.
        char bytes[4];
        word.append(bytes, VString::EncodeUtf8Char(c, bytes));
        allBold = allBold && bold[cp];
        allItalic = allItalic && italic[cp];
    }
    // Text that ends in a word character has no break after it to record the last word.
    finish();
    return kQelOk;
}

// Puts the words in the form of the expected files, such as "bold word", so both sides compare as
// plain sets of lines. A word in both sets gives two lines.
std::set<std::string> EmphasisLines(const EmphasisWords& w) {
    std::set<std::string> lines;
    for (const std::string& s : w.bold) lines.insert("bold " + s);
    for (const std::string& s : w.italic) lines.insert("italic " + s);
    return lines;
}

TEST(DocPropertyCorpusTest, BoldAndItalicWordsMatchLibreOffice) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/word/doc/tests/data/";
    // file, "ours" or "lo", the line, the reason.
    TestAllowList deliberate(data + "doc_emphasis_deliberate.tsv", 3);
    ASSERT_TRUE(deliberate.Read());
    int compared = 0;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root)) files.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the order of failures the same from run to
    // run.
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        // The expected files choose what is compared: a document without one is passed over and
        // not counted.
        std::ifstream expectedFile(data + "lo-emphasis/" + name + ".txt");
        if (!expectedFile) continue;
        SCOPED_TRACE(name);
        std::set<std::string> expected;
        for (std::string line; std::getline(expectedFile, line);)
            if (!line.empty()) expected.insert(line);
        EmphasisWords ours;
        const QelError e = OurEmphasis(path, &ours);
        // Files that are not Word documents or cannot be decrypted are skipped before the count,
        // so they do not help to reach the minimum below.
        if (e == wordErrNotWordDocument || e == wpdmErrPasswordCancelled || e == wpdmErrEncryptionVersion) continue;
        ASSERT_EQ(e, 0u);
        const std::set<std::string> got = EmphasisLines(ours);
        std::vector<std::string> unexpected;
        // The difference is taken in both directions, and the allow list is asked only about lines
        // that really differ.
        for (const std::string& l : got)
            if (!expected.count(l) && !deliberate.Seen(name + "\tours\t" + l)) unexpected.push_back(name + "\tours\t" + l);
        for (const std::string& l : expected)
            if (!got.count(l) && !deliberate.Seen(name + "\tlo\t" + l)) unexpected.push_back(name + "\tlo\t" + l);
        std::string report;
        for (const std::string& u : unexpected) report += u + "\n";
        EXPECT_TRUE(unexpected.empty()) << report;
        ++compared;
    }
    // Without a minimum, a missing folder of expected files would let the test pass with nothing
    // compared.
    EXPECT_GE(compared, 40);
    deliberate.Check();
}

TEST(DocPropertyCorpusTest, LibreOfficeMadeDocumentResolvesToItsValues) {
    const std::string data = SourceDir() + "/word/doc/tests/data/";
    TestDevice device;
    DocTestWorld world(device.Root());
    ASSERT_EQ(world.OpenDocFile(data + "lo-properties.doc"), 0u);
    auto* stsh = new DStsh();
    world.AddObject(stsh);
    ASSERT_EQ(stsh->Init(&world.context), 0u);
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    ASSERT_EQ(DocOpenStoryText(&world, &pieces, &story), 0u);
    const uint32_t ccp = world.fib.GetCcpText();
    std::u16string text;
    ASSERT_EQ(DocReadText(pieces, story, 0, ccp, &text), 0u);
    DocPropertyRuns runs;
    ASSERT_EQ(DocCollectPropertyRuns(&world, pieces, ccp, &runs), 0u);
    std::vector<DocFontEntry> fonts;
    std::vector<std::u16string> bookmarks;
    ASSERT_EQ(DocReadStringTables(&world, &fonts, &bookmarks), 0u);
    DocWorldSprmProvider provider(&world, stsh);
    DocStyleResolver resolver(stsh, &provider);

    std::ifstream tsv(data + "lo-properties.tsv");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        // Text, alignment, five lengths, half-points, font, colour, underline, bold, italic. A
        // line that ends in a tab yields one field fewer, as getline gives no empty last field,
        // and is refused here.
        ASSERT_EQ(fields.size(), 13u) << line;
        rows.push_back(fields);
    }
    // Also catches a table that could not be opened, which would leave no rows to check.
    ASSERT_EQ(rows.size(), 25u);
    // Runs on across the rows: each row takes the next paragraph, so the table must list the
    // paragraphs in document order.
    uint32_t cp = 0;
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0]);
        const uint32_t start = cp;
        while (cp < text.size() && text[cp] != 0x0D) ++cp;
        // Stops the test at the first mismatch, because every later row would be held against the
        // wrong paragraph.
        ASSERT_EQ(DocUtf8(text.substr(start, cp - start)), row[0]);
        // Steps over the paragraph mark to the next paragraph's first character.
        ++cp;
        // The span that holds the paragraph's first character. In an empty paragraph that
        // character is the mark itself.
        const DocPropertySpan* span = nullptr;
        for (const DocPropertySpan& s : runs.spans)
            if (s.cpStart <= start && start < s.cpEnd) span = &s;
        ASSERT_NE(span, nullptr);
        ParagraphProperties pap;
        CharacterProperties chp;
        ASSERT_EQ(resolver.ParagraphPap(span->papx >= 0 ? runs.papxs[span->papx] : std::string(2, '\0'), &pap), 0u);
        ASSERT_EQ(resolver.RunChp(uint16_t(pap.istd), span->chpx >= 0 ? runs.chpxs[span->chpx] : std::string(), &chp),
                  0u);
        EXPECT_EQ(std::to_string(pap.jc), row[1]);
        // Lengths went through hundredths of millimetres on LibreOffice's side: a twip either way is rounding.
        const int32_t lengths[5] = {pap.leftIndent, pap.rightIndent, pap.firstLineIndent, pap.spaceBefore,
                                    pap.spaceAfter};
        // Columns 2 to 6, in the order of the array above.
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(lengths[i], std::stoi(row[2 + i]), 1) << "length " << i;
        EXPECT_EQ(std::to_string(chp.halfPoints), row[7]);
        // Checked for sign before the cast, and asserted because the value indexes the font table
        // next.
        ASSERT_GE(chp.ftcAscii, 0);
        ASSERT_LT(size_t(chp.ftcAscii), fonts.size());
        const std::string font = DocUtf8(fonts[chp.ftcAscii].name);
        // The expected font may be a list separated by semicolons, of which the first name counts.
        // Without a semicolon find returns npos and the whole field is taken.
        EXPECT_EQ(font, row[8].substr(0, row[8].find(';')));
        // Colour index 0 is "automatic", which text shows black.
        const uint32_t ico = (chp.positionWord >> 8) & 0x1F;
        // A nonzero explicit colour wins over the index.
        const uint32_t rgb = chp.textColor ? chp.textColor : ico ? ColorIndexToRgb(ico) : 0;
        char colour[8];
        snprintf(colour, sizeof colour, "%06X", rgb);
        EXPECT_EQ(std::string(colour), row[9]);
        EXPECT_EQ(std::to_string(chp.underline), row[10]);
        EXPECT_EQ((chp.flags & kChpBold) ? "1" : "0", row[11]);
        EXPECT_EQ((chp.flags & kChpItalic) ? "1" : "0", row[12]);
    }
}

// What every .doc of the hostile corpus answers when its style sheet, document properties and the
// properties of every main-text run are read and resolved: an error code or "read", never a crash.
QelError HostileResolveAll(const std::string& path) {
    TestDevice device;
    DocTestWorld world(device.Root());
    QelError e = world.OpenDocFile(path);
    if (e != kQelOk) return e;
    auto* stsh = new DStsh();
    world.AddObject(stsh);
    if ((e = stsh->Init(&world.context)) != kQelOk) return e;
    DDop dop;
    if ((e = dop.Init(&world.context)) != kQelOk) return e;
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    if ((e = DocOpenStoryText(&world, &pieces, &story)) != kQelOk) return e;
    DocPropertyRuns runs;
    if ((e = DocCollectPropertyRuns(&world, pieces, world.fib.GetCcpText(), &runs)) != kQelOk) return e;
    DocWorldSprmProvider provider(&world, stsh);
    DocStyleResolver resolver(stsh, &provider);
    // The resolved values are dropped; only the first error, or reaching the end, makes the
    // answer.
    for (const DocPropertySpan& s : runs.spans) {
        ParagraphProperties pap;
        CharacterProperties chp;
        // The order of the two calls matters: RunChp takes the style index that ParagraphPap has
        // just filled in, and is not reached if that failed.
        if ((e = resolver.ParagraphPap(s.papx >= 0 ? runs.papxs[s.papx] : std::string(2, '\0'), &pap)) != kQelOk ||
            (e = resolver.RunChp(uint16_t(pap.istd), s.chpx >= 0 ? runs.chpxs[s.chpx] : std::string(), &chp)) != kQelOk)
            return e;
    }
    return kQelOk;
}

TEST(DocPropertyCorpusTest, HostileFilesAnswerTheirPinnedOutcome) {
    const std::string root = CorpusPath("hostile");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    std::map<std::string, std::string> pinned;
    std::ifstream tsv(SourceDir() + "/word/doc/tests/data/hostile_property_outcomes.tsv");
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        pinned[line.substr(0, tab)] = line.substr(tab + 1);
    }
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".doc") continue;
        const QelError e = HostileResolveAll(entry.path().string());
        // An error without a name is pinned by its number.
        const std::string outcome = e == kQelOk ? "read" : QelErrorName(e) ? QelErrorName(e) : std::to_string(e);
        // A file missing from the table is compared with an empty string, so a new hostile
        // document fails until its outcome is pinned.
        EXPECT_EQ(outcome, pinned[name]) << name;
        ++checked;
    }
    // Keeps an empty or cut-down folder from passing.
    EXPECT_GE(checked, 7);
}

} // namespace

}  // namespace scribon
