// The .doc model's answers about text and properties: story ranges and the ends of a story, the
// paragraph and character properties of a document LibreOffice made, the bold and italic words of every
// corpus file against LibreOffice's export, and the fast-saved files folded at load.
#include "word/doc/model/tests/DocModelWorld.h"
#include "wince/testing/TestAllowList.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DPieceTable.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/streams/DStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace scribon {

namespace {

// Converts by joining a high surrogate with the unit after it and skipping that unit, so D83D DE00
// becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and is encoded as one character. A high
// surrogate that ends the text has no partner and goes to the encoder alone.
std::string PropsUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        char bytes[4];
        // The encoder fills the buffer and returns the byte count. Both arguments are evaluated
        // before append copies, so the bytes are in place by then.
        out.append(bytes, VString::EncodeUtf8Char(c, bytes));
    }
    return out;
}

// Story ends and the text at and past a story's length.
TEST(DWordModelPropertiesTest, StoryRangesAndTheirEnds) {
    const std::string path = CorpusPath("ole2/doc/footnote.doc");
    if (path.empty()) GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(path, "f.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "f.doc"), 0u);
    const uint32_t ccpText = model->fib.GetCcpText(), ccpFtn = model->fib.GetCcpFtn();
    // The footnote end expected below is ccpFtn - 1: a count of 0 would wrap it to 0xFFFFFFFF, and
    // a count of 1 would leave no footnote text for the character loop to compare.
    ASSERT_GT(ccpFtn, 1u);
    // The main story ends at its full count from the FIB, while the footnote, comment and endnote
    // stories end one character before theirs. The header story of this file is expected to be
    // empty.
    struct Case {
        uint32_t story;
        uint32_t end;
    } cases[] = {{kStoryMain, ccpText},
                 {kStoryFootnotes, ccpFtn - 1},
                 {kStoryHeaders, 0},
                 {kStoryComments, model->fib.GetCcpAtn() - 1},
                 {kStoryEndnotes, model->fib.GetCcpEdn() - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        // Neither 99 is an expected start, so a call that succeeds without writing its outputs is
        // noticed.
        uint32_t start = 99, end = 99;
        ASSERT_EQ(model->GetStoryRange(c.story, &start, &end), 0u);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(end, c.end);
    }
    EXPECT_EQ(model->GetStoryRange(7, nullptr, nullptr), generalErrInvalidParameter);
    VString text;
    // At the story's length: nothing; one past it: refused.
    ASSERT_EQ(model->GetText(kStoryMain, ccpText, 5, &text), 0u);
    EXPECT_EQ(text.GetLength(), 0u);
    EXPECT_EQ(model->GetText(kStoryMain, ccpText + 1, 1, &text), wpdmErrPositionOutOfRange);
    // The refusal is measured from the FIB count, not from the end GetStoryRange gives, which is
    // one lower for footnotes.
    EXPECT_EQ(model->GetText(kStoryFootnotes, ccpFtn + 1, 1, &text), wpdmErrPositionOutOfRange);
    // A count past the end is cut there; the cached text answers again, also one character at a time.
    ASSERT_EQ(model->GetText(kStoryMain, ccpText - 3, 100, &text), 0u);
    EXPECT_EQ(text.GetLength(), 3u);
    std::u16string whole;
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &whole), 0u);
    // GetCharacter takes no story argument, so the positions in the loop mean footnote positions
    // only once this story is active.
    ASSERT_EQ(model->SetActiveStory(kStoryFootnotes), 0u);
    for (uint32_t i = 0; i < whole.size(); ++i) {
        uint16_t c = 0;
        ASSERT_EQ(model->GetCharacter(i, &c, 0), 0u);
        ASSERT_EQ(c, whole[i]) << i;
    }
    uint32_t total = 0;
    ASSERT_EQ(model->GetMainTextLength(&total), 0u);
    // Despite the method's name, the length expected is the FIB's total over the stories, not
    // ccpText.
    EXPECT_EQ(total, model->fib.GetCcpTotal());
}

// The 25 paragraphs of a document LibreOffice wrote read back as LibreOffice reads them.
TEST(DWordModelPropertiesTest, LibreOfficeMadeDocumentReadsBack) {
    const std::string data = SourceDir() + "/word/doc/tests/data/";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(data + "lo-properties.doc", "p.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Load(model, "p.doc"), 0u);
    std::u16string text;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
    std::ifstream tsv(data + "lo-properties.tsv");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(tsv, line);) {
        if (line.empty() || line[0] == '#') continue;
        rows.push_back(SplitTabs(line));
    }
    // An unreadable table yields no rows and stops here instead of letting the loop below pass
    // without comparing anything.
    ASSERT_EQ(rows.size(), 25u);
    // Rows and paragraphs advance together: cp runs on through the whole text, and each row takes
    // the next paragraph.
    uint32_t cp = 0;
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0]);
        const uint32_t start = cp;
        while (cp < text.size() && text[cp] != 0x0D) ++cp;
        // Once a paragraph's text differs, rows and paragraphs may be out of step, so the test
        // stops before it compares properties of the wrong paragraph.
        ASSERT_EQ(PropsUtf8(text.substr(start, cp - start)), row[0]);
        // The paragraph mark belongs to its paragraph. For "abc" at 0 the mark is at 3, cp becomes
        // 4, and 4 is the exclusive limit expected from the model.
        ++cp;
        ParagraphProperties pap;
        CharacterProperties chp;
        uint32_t first = 0, limit = 0;
        ASSERT_EQ(model->GetParagraphProperties(kStoryMain, start, &first, &limit, &pap), 0u);
        EXPECT_EQ(first, start);
        EXPECT_EQ(limit, cp);
        ASSERT_EQ(model->GetCharacterProperties(kStoryMain, start, &first, &limit, &chp), 0u);
        // A character run need not coincide with the paragraph: it may begin earlier and end
        // before or after the mark, so it only has to contain the start position.
        EXPECT_LE(first, start);
        EXPECT_GT(limit, start);
        EXPECT_EQ(std::to_string(pap.jc), row[1]);
        // The order must follow columns 2 to 6 of the table, since the loop pairs lengths[i] with
        // row[2 + i].
        const int32_t lengths[5] = {pap.leftIndent, pap.rightIndent, pap.firstLineIndent, pap.spaceBefore,
                                    pap.spaceAfter};
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(lengths[i], std::stoi(row[2 + i]), 1) << "length " << i;
        EXPECT_EQ(std::to_string(chp.halfPoints), row[7]);
        FontDesc font;
        // The character properties hold only an index into the fonts; the name has to be looked up
        // through the model.
        ASSERT_EQ(model->GetFontName(uint32_t(chp.ftcAscii), &font), 0u);
        VString name;
        ASSERT_EQ(name.Assign(&font.name), 0u);
        // The name must be UTF-16 before its buffer is viewed as char16_t and its length used as a
        // count of units.
        ASSERT_EQ(name.ConvertTo(kVStringUtf16LE), 0u);
        const std::u16string wide(reinterpret_cast<const char16_t*>(name.GetWideText()), name.GetLength());
        // The table's cell may list several fonts separated by semicolons, and only the first is
        // compared. Without a semicolon, find returns npos and substr takes the whole cell.
        EXPECT_EQ(PropsUtf8(wide), row[8].substr(0, row[8].find(';')));
        EXPECT_EQ(std::to_string(chp.underline), row[10]);
        EXPECT_EQ((chp.flags & kChpBold) ? "1" : "0", row[11]);
        EXPECT_EQ((chp.flags & kChpItalic) ? "1" : "0", row[12]);
    }
}

// Letters and digits, as LibreOffice's export separates words.
bool PropsWordChar(uint32_t c) {
    // Apostrophes, hyphens and underscores separate too, so "don't" counts as the two words "don"
    // and "t".
    if (c < 128) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Everything from 128 up to 0xBF separates words, as do the multiplication sign 0xD7 and the
    // division sign 0xF7, which sit among the Latin letters.
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    // These ranges hold general punctuation and symbols, CJK punctuation, the private use area,
    // and everything from the variation selectors upward.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xFE00)
        return false;
    return true;
}

// The main text's words, each bold (italic) when all its characters are; field codes and hidden text are
// left out, as LibreOffice's export shows neither.
QelError ModelEmphasis(DWordModel& model, std::set<std::string>* lines) {
    std::u16string text;
    QelError e = DocModelStoryText(model, kStoryMain, &text);
    if (e != kQelOk) return e;
    // The flags are spread out to one entry per character because a word may cross several runs,
    // each with its own properties.
    std::vector<uint8_t> bold(text.size()), italic(text.size()), hidden(text.size());
    for (uint32_t cp = 0; cp < text.size();) {
        CharacterProperties chp;
        uint32_t first = 0, limit = 0;
        if ((e = model.GetCharacterProperties(kStoryMain, cp, &first, &limit, &chp)) != kQelOk) {
            ADD_FAILURE() << "character properties at " << cp;
            return e;
        }
        // A run that does not reach past cp would keep the outer loop at the same place, so at
        // least one character is consumed.
        if (limit <= cp) limit = cp + 1;
        for (; cp < limit && cp < text.size(); ++cp) {
            bold[cp] = (chp.flags & kChpBold) != 0;
            italic[cp] = (chp.flags & kChpItalic) != 0;
            hidden[cp] = (chp.flags & kChpHidden) != 0;
        }
    }
    std::string word;
    bool allBold = true, allItalic = true;
    // One entry per open field, innermost last: true between 0x13 and 0x14 (the code), false from
    // 0x14 to 0x15 (the result). Thus 0x13 PAGE 0x14 5 0x15 contributes only the word "5".
    std::vector<bool> inCode;
    // Both flags start true and any plain character clears them, so an empty word would look bold
    // and italic; the check for emptiness keeps it out. A word in neither style adds no line.
    auto finish = [&]() {
        if (!word.empty()) {
            if (allBold) lines->insert("bold " + word);
            if (allItalic) lines->insert("italic " + word);
        }
        word.clear();
        allBold = allItalic = true;
    };
    for (uint32_t cp = 0; cp < text.size(); ++cp) {
        const uint32_t c = text[cp];
        if (c == 0x13) {
            inCode.push_back(true);
            finish();
            continue;
        }
        // A separator or end mark with no open field must not touch the empty stack. It falls
        // through to the tests below, where it counts as an ordinary non-word character.
        if ((c == 0x14 || c == 0x15) && !inCode.empty()) {
            if (c == 0x14) inCode.back() = false;
            else inCode.pop_back();
            finish();
            continue;
        }
        // One code level anywhere in the stack is enough, so the result of a field nested in
        // another's code is dropped as well. Hidden characters do not end a word: "ab", a hidden
        // "x" and "cd" give "abcd".
        if (std::find(inCode.begin(), inCode.end(), true) != inCode.end() || hidden[cp]) continue;
        if (!PropsWordChar(c)) {
            finish();
            continue;
        }
        char bytes[4];
        word.append(bytes, VString::EncodeUtf8Char(c, bytes));
        allBold = allBold && bold[cp];
        allItalic = allItalic && italic[cp];
    }
    // The last word has no separator after it when the text ends in a letter or digit.
    finish();
    return kQelOk;
}

// The bold and italic words of every corpus file, through the model's character properties, against
// LibreOffice's export; known differences are listed with their reason.
TEST(DWordModelPropertiesTest, BoldAndItalicWordsMatchLibreOffice) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty()) GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/word/doc/tests/data/";
    // file, "ours" or "lo", the line, the reason.
    TestAllowList deliberate(SourceDir() + "/word/doc/model/tests/data/emphasis_deliberate.tsv", 3);
    ASSERT_TRUE(deliberate.Read());
    int compared = 0;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root)) files.push_back(e.path().string());
    // Directory iteration has no specified order; sorting keeps the sequence of reports the same
    // between runs.
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        std::ifstream expectedFile(data + "lo-emphasis/" + name + ".txt");
        // Files without an export are passed over silently, which is why the number compared is
        // checked after the loop.
        if (!expectedFile) continue;
        SCOPED_TRACE(name);
        // As a set, this records that a word occurs in bold or italic somewhere in the file, not
        // where or how often.
        std::set<std::string> expected;
        for (std::string line; std::getline(expectedFile, line);)
            if (!line.empty()) expected.insert(line);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "m.doc"));
        std::unique_ptr<DWordModel> model;
        const QelError e = world.Load(model, "m.doc");
        if (e == wordErrNotWordDocument) continue;
        ASSERT_EQ(e, 0u);
        std::set<std::string> got;
        ASSERT_EQ(ModelEmphasis(*model, &got), 0u);
        std::string report;
        // The allow list is asked only about lines the other side lacks. Report lines carry the
        // same three leading fields as its entries: file, side and emphasis line.
        for (const std::string& l : got)
            if (!expected.count(l) && !deliberate.Seen(name + "\tours\t" + l)) report += name + "\tours\t" + l + "\n";
        for (const std::string& l : expected)
            if (!got.count(l) && !deliberate.Seen(name + "\tlo\t" + l)) report += name + "\tlo\t" + l + "\n";
        EXPECT_TRUE(report.empty()) << report;
        ++compared;
    }
    EXPECT_GE(compared, 40);
    // This has to come after the loop, when the Seen calls for all compared files have been made.
    deliberate.Check();
}

// Fast-saved files: after the load the CLX keeps only its piece table and no piece has a modifier; the
// text is the one the pieces gave before.
TEST(DWordModelPropertiesTest, FastSavedFilesAreFoldedAtLoad) {
    for (const char* file : {"ole2/doc/Bug33519.doc", "ole2/doc/o_kurs.doc", "ole2/doc/rasp.doc"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusPath(file);
        if (path.empty()) continue;
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "c.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "c.doc"), 0u);
        const uint32_t fcClx = model->fib.GetFc(33), lcbClx = model->fib.GetLcb(33);
        uint8_t first = 0;
        uint32_t got = 0;
        // The reads below continue from this position in order: the entry's type byte, then the
        // four-byte length of the piece table.
        ASSERT_EQ(model->tableStream->Seek(int32_t(fcClx), kStreamSeekStart), 0u);
        ASSERT_EQ(model->tableStream->Read(1, &first, &got), 0u);
        // In a CLX, entries of type 1 hold grpprls and come before the piece table, whose type is
        // 2. A first byte of 2 therefore means none precede it.
        EXPECT_EQ(first, 2u) << "a grpprl entry is left in the CLX";
        uint32_t pieceLength = 0;
        ASSERT_EQ(model->tableStream->Read(4, &pieceLength, &got), 0u);
        // The 5 is the type byte plus the length field, so equality also shows that nothing
        // follows the table. With three pieces it holds four 4-byte positions and three 8-byte
        // descriptors, 40 bytes, and the CLX is 45 long.
        EXPECT_EQ(lcbClx, pieceLength + 5);
        for (uint32_t i = 0; i < model->pieces->Count(); ++i) {
            PieceDescriptor pcd{};
            ASSERT_EQ(model->pieces->GetPiece(i, nullptr, nullptr, nullptr, nullptr, &pcd), 0u);
            ASSERT_EQ(pcd.prm, 0u) << "piece " << i;
        }
    }
}

} // namespace

}  // namespace scribon
