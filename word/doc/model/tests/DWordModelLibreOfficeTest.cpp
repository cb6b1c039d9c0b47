// The model's paragraphs and runs against what LibreOffice reads from the same files (python-uno, made
// once by word/doc/model/tools/make_lo_paragraphs.py): per main-text paragraph outside tables its
// alignment, list label and style, per character bold, italic, font and size. Known differences are
// listed with their reason in data/lo_paragraphs_deliberate.tsv (file, kind, reason; kind "*" for all).
#include "word/doc/model/tests/DocModelWorld.h"
#include "wince/testing/TestAllowList.h"

#include "foundation/crypto/Md5.h"
#include "word/doc/DStsh.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace scribon {

namespace {

// Joins a surrogate pair into one code point before encoding it. The units D83D DE00 give 0x10000
// + (0x3D << 10) + 0x200 = 0x1F600, which becomes four UTF-8 bytes. A high surrogate that is the
// last unit has no partner and goes to the encoder as it stands.
std::string LoUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        // Four bytes hold the longest UTF-8 sequence. EncodeUtf8Char fills the array and returns
        // how many bytes it used, and append then takes just that many.
        char bytes[4];
        out.append(bytes, VString::EncodeUtf8Char(c, bytes));
    }
    return out;
}

// Works on a copy because ConvertTo changes the string in place and the argument is const. A
// failed copy, a failed conversion and an empty string all give an empty result, so a caller can't
// tell them apart.
std::u16string LoWide(const VString& s) {
    VString copy;
    if (copy.Assign(&s) || (copy.GetLength() && copy.ConvertTo(kVStringUtf16LE)) || !copy.GetLength())
        return u"";
    // The length is taken after the conversion, when it counts UTF-16 units. The explicit length
    // means that the text need not end in a null.
    return std::u16string(reinterpret_cast<const char16_t*>(copy.GetWideText()), copy.GetLength());
}

// Undoes the escaping of one table field, so it must run after the line has been split at its
// tabs; otherwise a restored tab would look like a field border. A backslash before t or n gives a
// tab or a line feed, before another character it gives that character, and a single backslash at
// the end is kept.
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

// One stretch of equal formatting. bold and italic are compared as the texts "0" and "1", and size
// is in half points, because it is compared with CharacterProperties::halfPoints.
struct LoRun {
    uint32_t length, bold, italic, size;
    std::string font;
};

// The run lengths leave out the paragraph mark: CompareWithLibreOffice sets their sum against our
// length less one.
struct LoParagraph {
    int32_t jc;
    std::string label, style;
    std::vector<LoRun> runs;
};

// A table is a flat list in which the "run" rows belong to the last "paragraph" row above them.
// Rows of another kind, rows with too few fields and runs before the first paragraph are passed
// over. A file that can't be opened gives an empty list, which the comparison then reports as a
// difference in the paragraph count. A field that should be a number but isn't makes std::stoi or
// std::stoul throw.
std::vector<LoParagraph> ReadLoParagraphs(const std::string& path) {
    std::vector<LoParagraph> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 4 && f[0] == "paragraph")
            out.push_back({std::stoi(f[1]), LoUnescape(f[2]), LoUnescape(f[3]), {}});
        else if (f.size() >= 6 && f[0] == "run" && !out.empty())
            out.back().runs.push_back({uint32_t(std::stoul(f[1])), uint32_t(std::stoul(f[2])),
                                       uint32_t(std::stoul(f[3])), uint32_t(std::stoul(f[5])),
                                       LoUnescape(f[4])});
    }
    return out;
}

// LibreOffice names Word's built-in styles by what they are, whatever their name in the file: the
// normal style (0) and the headings (1 to 9).
std::string LoStyleName(uint32_t istd, const std::string& ours) {
    if (istd == 0)
        return "Standard";
    // istd 3 gives "Heading 3". From 10 on, the name found in the document is used.
    if (istd <= 9)
        return "Heading " + std::to_string(istd);
    return ours;
}

// LibreOffice reports no label for a bullet.
bool LoIsBullet(const std::string& ours, const std::string& lo) {
    // Only a label that we have and LibreOffice lacks can be a bullet. If both have one, a
    // difference between them is a real one.
    if (!lo.empty() || ours.empty())
        return false;
    const unsigned char c = static_cast<unsigned char>(ours[0]);
    // The size counts UTF-8 bytes, and three bytes are enough for one character up to U+FFFF: the
    // bullet U+2022 is E2 80 A2. A label that starts with an ASCII letter or digit, such as "1.",
    // is a number, so its absence in LibreOffice is still reported.
    return !(c < 128 && std::isalnum(c)) && ours.size() <= 3;
}

// The differences of one file, each "kind\tparagraph\tours\tlo".
std::vector<std::string> CompareWithLibreOffice(DWordModel& model, const std::vector<LoParagraph>& lo) {
    std::vector<std::string> differences;
    std::u16string text;
    // A failed model call ends the comparison with a single "error" row in place of the
    // differences found so far. The later returns hold just "error" without a tab; the caller's
    // search for the tab then finds nothing, and the whole row counts as the kind.
    if (DocModelStoryText(model, kStoryMain, &text) != kQelOk)
        return {"error\t-\tstory text\t-"};
    // First pass: collects the borders of the paragraphs outside tables, to be paired by index
    // with LibreOffice's list. Both vectors grow together, so starts[i] and ends[i] belong to the
    // same paragraph.
    std::vector<uint32_t> starts, ends;
    for (uint32_t cp = 0; cp < text.size();) {
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        if (model.GetParagraphProperties(kStoryMain, cp, &start, &end, &pap) != kQelOk)
            return {"error\t-\tparagraph\t-"};
        // Moves on by at least one position, since an end at or before cp would keep the loop here
        // for good.
        if (end <= cp)
            end = cp + 1;
        if (!pap.inTable) {
            starts.push_back(start);
            ends.push_back(end);
        }
        // Table paragraphs are left out of the lists but still have to be stepped over, so this
        // stands outside the condition.
        cp = end;
    }
    // The pairing is by index. With one paragraph more on either side, the rows after it would be
    // compared with the wrong neighbour, so only the two counts are reported.
    if (starts.size() != lo.size()) {
        differences.push_back("count\t-\t" + std::to_string(starts.size()) + "\t" +
                              std::to_string(lo.size()));
        return differences;
    }
    for (size_t i = 0; i < lo.size(); ++i) {
        const std::string n = std::to_string(i);
        ParagraphProperties pap;
        if (model.GetParagraphProperties(kStoryMain, starts[i], nullptr, nullptr, &pap) != kQelOk)
            return {"error"};
        if (int32_t(pap.jc) != lo[i].jc)
            differences.push_back("jc\t" + n + "\t" + std::to_string(pap.jc) + "\t" +
                                  std::to_string(lo[i].jc));
        VString label;
        uint32_t alignment = 0, follower = 0;
        if (model.GetListNumberText(kStoryMain, starts[i], &label, &alignment, &follower) != kQelOk)
            return {"error"};
        const std::string ours = LoUtf8(LoWide(label));
        // Texts that differ are let through only when LoIsBullet explains the missing label on
        // LibreOffice's side.
        if (ours != lo[i].label && !LoIsBullet(ours, lo[i].label))
            differences.push_back("label\t" + n + "\t" + ours + "\t" + lo[i].label);
        VString styleName;
        // The name looked up here matters only from istd 10 on, because LoStyleName replaces it
        // for 0 to 9.
        if (model.styles)
            (void)model.styles->GetStyleName(uint16_t(pap.istd), &styleName);
        const std::string style = LoStyleName(uint16_t(pap.istd), LoUtf8(LoWide(styleName)));
        if (style != lo[i].style)
            differences.push_back("style\t" + n + "\t" + style + "\t" + lo[i].style);
        // Characters: only where both sides hold the same number (fields and objects show otherwise).
        uint32_t loLength = 0;
        for (const LoRun& r : lo[i].runs)
            loLength += r.length;
        // The end lies one past the paragraph mark, and the mark isn't in LibreOffice's runs. A
        // paragraph from 10 to 16 has 16 - 10 - 1 = 5 characters to compare.
        const uint32_t ourLength = ends[i] - starts[i] - 1;
        if (loLength != ourLength)
            continue;
        // Runs on through all the runs of the paragraph without being set again. With equal total
        // lengths it stops just before the paragraph mark.
        uint32_t cp = starts[i];
        // Holds the kinds already reported for this paragraph, so that a wrong font over 200
        // characters gives one row, for the first character that differs, and not 200.
        std::set<std::string> seen;
        for (const LoRun& r : lo[i].runs) {
            for (uint32_t k = 0; k < r.length; ++k, ++cp) {
                CharacterProperties chp;
                if (model.GetCharacterProperties(kStoryMain, cp, nullptr, nullptr, &chp) != kQelOk)
                    return {"error"};
                FontDesc font;
                // Stands in the report when the model can't give the font's name, so the failure
                // shows as a font difference and doesn't end the comparison.
                std::string fontName = "?";
                if (model.GetFontName(uint32_t(chp.ftcAscii), &font) == kQelOk)
                    fontName = LoUtf8(LoWide(font.name));
                // Both sides are turned into text, so that one loop can compare the four kinds and
                // write their rows: kind, our value, LibreOffice's value.
                const std::string what[4][3] = {
                    {"bold", (chp.flags & kChpBold) ? "1" : "0", std::to_string(r.bold)},
                    {"italic", (chp.flags & kChpItalic) ? "1" : "0", std::to_string(r.italic)},
                    {"font", fontName, r.font},
                    {"size", std::to_string(chp.halfPoints), std::to_string(r.size)},
                };
                // The order of the two conditions matters: a kind is put into the set only when
                // its values differ. The other way round, a first character that agrees would hide
                // later differences.
                for (const auto& w : what)
                    if (w[1] != w[2] && seen.insert(w[0]).second)
                        differences.push_back(w[0] + "\t" + n + "\t" + w[1] + "\t" + w[2]);
            }
        }
    }
    return differences;
}

// Goes through the corpus files that have a table and gathers their differences into one report,
// so a run shows the differences of all the compared files and doesn't stop at the first.
TEST(DWordModelLibreOfficeTest, ParagraphsAndRunsMatchLibreOffice) {
    const std::string root = CorpusPath("ole2/doc");
    if (root.empty())
        GTEST_SKIP() << "no corpus";
    const std::string data = SourceDir() + "/word/doc/model/tests/data/";
    // file, kind ("*": all), reason.
    TestAllowList deliberate(data + "lo_paragraphs_deliberate.tsv", 2);
    ASSERT_TRUE(deliberate.Read());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root))
        files.push_back(e.path().string());
    // A directory is listed in no fixed order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    int compared = 0;
    std::string report;
    for (const std::string& path : files) {
        const std::string name = std::filesystem::path(path).filename().string();
        const std::string table = data + "lo-paragraphs/" + name + ".tsv";
        // The tables decide what is compared: a corpus file without one is passed over and doesn't
        // count.
        if (!std::filesystem::exists(table))
            continue;
        SCOPED_TRACE(name);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "c.doc"));
        std::unique_ptr<DWordModel> model;
        const QelError e = world.Load(model, "c.doc");
        // A file that the model rejects as no Word document is left out before it is counted.
        // Another load error fails the test.
        if (e == wordErrNotWordDocument)
            continue;
        ASSERT_EQ(e, 0u);
        for (const std::string& d : CompareWithLibreOffice(*model, ReadLoParagraphs(table))) {
            const std::string kind = d.substr(0, d.find('\t'));
            // An entry for the whole file is asked for first. If it matches, the entry for the
            // single kind is not looked up at all.
            if (deliberate.Seen(name + "\t*") || deliberate.Seen(name + "\t" + kind))
                continue;
            report += name + "\t" + d + "\n";
        }
        ++compared;
    }
    EXPECT_TRUE(report.empty()) << report;
    // An empty report also results when nothing was compared, for example with the tables missing;
    // this lower bound keeps such a run from passing.
    EXPECT_GE(compared, 30);
    deliberate.Check();
}

} // namespace

namespace {

// What a reader shows of a saved document, one line each: the paragraphs outside tables ("p", field
// codes hidden), the table rows ("row", cells joined by '|', a cell's paragraphs by '\n'), the number
// of footnote references, the bookmark names and the hyperlink addresses: the lines the LibreOffice
// script writes for the same saved file.
std::string ShownLines(DWordModel& model) {
    // Walks the main text one position at a time, as a small state machine. The field marks 19, 20
    // and 21 decide whether a character is shown, and the paragraph's table properties decide
    // whether it goes to a cell or to a plain paragraph. Footnotes, bookmarks and links follow
    // after the text, in that fixed order, because the result is compared as one string.
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    auto escape = [](const std::u16string& s) {
        std::string r;
        for (char c : LoUtf8(s))
            r += c == '\n' ? std::string("\\n") : std::string(1, c);
        return r;
    };
    std::string out;
    std::u16string shown, cell, row, code;
    // A stack, because fields nest: 19 pushes, 21 pops, and 20 marks the innermost field as being
    // in its result.
    std::vector<bool> inResult; // per open field: past its separator
    std::vector<std::u16string> links;
    int footnotes = 0;
    // Takes the address from the field code: what stands between the first quote after HYPERLINK
    // and the next quote that has no backslash before it. A backslash is dropped and the character
    // after it kept, so HYPERLINK "a\\b" gives a\b. A code without HYPERLINK, or without a quote
    // after it, adds no link.
    auto noteCode = [&]() {
        const size_t at = code.find(u"HYPERLINK");
        const size_t open = at == std::u16string::npos ? at : code.find(u'"', at);
        if (open == std::u16string::npos)
            return;
        std::u16string address;
        for (size_t i = open + 1; i < code.size() && code[i] != u'"'; ++i)
            address += code[i] == u'\\' && i + 1 < code.size() ? code[++i] : code[i];
        links.push_back(address);
    };
    for (uint32_t cp = 0; cp < text.size(); ++cp) {
        const char16_t c = text[cp];
        if (c == 19) {
            inResult.push_back(false);
            code.clear();
            continue;
        }
        if (c == 20 || c == 21) {
            // The code is complete at the separator, or at the end mark if the field has no
            // result. The test for false makes sure that it is read once per field, and it has to
            // come before the flag is set below.
            if (!inResult.empty() && !inResult.back())
                noteCode();
            if (c == 20 && !inResult.empty())
                inResult.back() = true;
            if (c == 21 && !inResult.empty())
                inResult.pop_back();
            continue;
        }
        // Looks at all the open fields, not just the innermost: the result of a field nested in
        // another field's code is itself part of that code and must not be shown.
        if (std::find(inResult.begin(), inResult.end(), false) != inResult.end()) {
            code += c;
            continue;
        }
        if (c == 2) {
            ++footnotes;
            continue;
        }
        ParagraphProperties pap;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, cp, &a, &b, &pap), 0u);
        if (pap.inTable) {
            // Character 7 ends both cells and rows; only tableRowEnd tells which. The row's end
            // mark adds no cell of its own.
            if (c == 7 && pap.tableRowEnd) {
                // Each cell was added with a '|' after it, so "a|b|" becomes "a|b". A row without
                // cells has nothing to remove.
                if (!row.empty())
                    row.pop_back(); // the last cell's '|'
                out += "row\t" + escape(row) + "\n";
                row.clear();
            } else if (c == 7) {
                row += cell + u"|";
                cell.clear();
            } else if (c == 13) {
                cell += u'\n';
            } else if (c >= 32 || c == 9) {
                // Below 32 only the tab is text to show; other control characters are dropped,
                // here and in the plain paragraphs.
                cell += c;
            }
            continue;
        }
        if (c == 13) {
            out += "p\t" + escape(shown) + "\n";
            shown.clear();
        } else if (c >= 32 || c == 9) {
            shown += c;
        }
    }
    // Note references are all character 2; the footnotes are the ones in the footnote reference table.
    (void)footnotes;
    // A document without a footnote reference table counts as having none.
    out += "footnotes\t" + std::to_string(model.footnoteRefs ? model.footnoteRefs->count : 0) + "\n";
    uint32_t count = 0;
    EXPECT_EQ(model.GetBookmarkCount(&count), 0u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t flags = 0;
        EXPECT_EQ(model.GetBookmarkName(i, &name, &flags), 0u);
        const char16_t* units = reinterpret_cast<const char16_t*>(name.GetWideText());
        names.push_back(LoUtf8(std::u16string(units, units + name.GetLength())));
    }
    // Sorted by their UTF-8 bytes, so the lines don't depend on the order in which the model
    // numbers the bookmarks.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
        out += "bookmark\t" + n + "\n";
    for (const std::u16string& l : links)
        out += "link\t" + LoUtf8(l) + "\n";
    return out;
}

// Types the keys one by one from a caret at the given position. The caret is set only once, so the
// loop relies on InsertText moving the selection along. The first error ends the typing and is
// returned.
QelError Keys(DWordModel& model, uint32_t at, const char16_t* keys) {
    QelError e = model.SetActiveStory(kStoryMain);
    const CpRange caret{at, at};
    if (e == kQelOk)
        e = model.StoreSelection(1, &caret, 1);
    for (const char16_t* k = keys; e == kQelOk && *k; ++k) {
        VString v;
        e = v.SetWide(reinterpret_cast<const WCHAR*>(k), 1, kVStringUtf16LE);
        // No text with an empty selection is the backspace key. The tab has its own flag, 0x20,
        // which the other keys don't pass.
        if (e == kQelOk)
            e = *k == u'\b'   ? model.InsertText(nullptr, 0)
                : *k == u'\t' ? model.InsertText(&v, 0x20)
                              : model.InsertText(&v, 0);
    }
    return e;
}

// Makes the main story active before storing the range, and returns the first error. The end is
// exclusive; equal ends give a caret.
QelError SelectRange(DWordModel& model, uint32_t start, uint32_t end) {
    QelError e = model.SetActiveStory(kStoryMain);
    const CpRange range{start, end};
    return e ? e : model.StoreSelection(1, &range, 1);
}

// The length is counted without the null at the end, so the null doesn't become part of the
// string.
QelError SetText(VString* v, const char16_t* text) {
    return v->SetWide(reinterpret_cast<const WCHAR*>(text), uint32_t(std::u16string(text).size()),
                      kVStringUtf16LE);
}

// Places a corpus document as s.doc, makes the edit through the model and saves it; the model is
// closed again.
void SaveCorpusEdit(DocModelWorld& world, const std::string& path,
                    const std::function<void(DWordModel&)>& edit) {
    // A failed ASSERT leaves only the function it stands in. After one inside the edit, the saving
    // here still goes on, so callers wrap this call in ASSERT_NO_FATAL_FAILURE to stop the test.
    std::unique_ptr<DWordModel> model;
    ASSERT_TRUE(world.Place(path, "s.doc"));
    ASSERT_EQ(world.Load(model, "s.doc"), 0u);
    edit(*model);
    ASSERT_EQ(model->Save(), 0u);
    ASSERT_EQ(model->CloseDocument(), 0u);
}

// Copies the saved s.doc into the peer script's folder as NAME.doc.
void KeepSavedEdit(DocModelWorld& world, const char* folder, const char* name) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(world.HostPath("s.doc"), bytes));
    ASSERT_TRUE(WriteHostFile(std::string(folder) + "/" + name + ".doc", bytes));
}

} // namespace

// Edited documents saved and read back: what our reader shows of each saved file equals what LibreOffice
// showed of the same saved file (the committed lines of word/doc/model/tools/make_lo_saved_edits.py).
TEST(DWordModelLibreOfficeTest, SavedEditsReadBackAsLibreOfficeReadsThem) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(DWordModel&)> edit;
        // Why LibreOffice's lines are not ours, when they are not: the rows are then checked in antiword.
        const char* libreOfficeDiffers = nullptr;
    } cases[] = {
        {"typed", "simple.doc",
         [](DWordModel& m) {
             // The edits run in this order on a text that changes under them, so each position
             // counts what the edits before it added or took away.
             ASSERT_EQ(Keys(m, 10, u"new words "), 0u);
             ASSERT_EQ(Keys(m, 30, u"\rSecond paragraph"), 0u);
             ASSERT_EQ(Keys(m, 5, u"\b\b"), 0u);
             ASSERT_EQ(SelectRange(m, 0, 4), 0u);
             VString name, address, shown;
             ASSERT_EQ(SetText(&name, u"Edited"), 0u);
             ASSERT_EQ(m.InsertBookmark(&name), 0u);
             // "new words " typed at 10 put "words" at 14 to 19. The two backspaces at 5 moved it
             // back by two, so it now stands at 12 to 17, and the link is laid over it.
             ASSERT_EQ(SelectRange(m, 12, 17), 0u);
             ASSERT_EQ(SetText(&address, u"http://example.com/page"), 0u);
             ASSERT_EQ(SetText(&shown, u"words"), 0u);
             ASSERT_EQ(m.InsertHyperlink(&address, &shown), 0u);
         }},
        {"table-rows", "simple-table.doc",
         [](DWordModel& m) {
             // These edits go from the back of the text to the front (203, 158, 130), so none of
             // them moves the position of the next one.
             ASSERT_EQ(Keys(m, 203, u"\tnew cell"), 0u);
             ASSERT_EQ(SelectRange(m, 158, 158), 0u);
             ASSERT_EQ(m.DeleteTableRow(), 0u);
             ASSERT_EQ(SelectRange(m, 130, 130), 0u);
             ASSERT_EQ(m.InsertTable(2, 2), 0u);
             ASSERT_EQ(Keys(m, 131, u"in"), 0u);
         }},
        {"footnote-gone", "footnote.doc",
         [](DWordModel& m) {
             // The reference goes with the two characters before it, and the note's text with it.
             std::u16string text;
             ASSERT_EQ(DocModelStoryText(m, kStoryMain, &text), 0u);
             const size_t reference = text.find(u'\x02');
             ASSERT_NE(reference, std::u16string::npos);
             // Two characters must stand before the reference, or the unsigned subtraction below
             // would wrap round.
             ASSERT_GE(reference, 2u);
             // The end is exclusive, so reference + 1 takes in the reference itself: three
             // characters in all.
             ASSERT_EQ(SelectRange(m, uint32_t(reference - 2), uint32_t(reference + 1)), 0u);
             ASSERT_EQ(m.InsertText(nullptr, 0), 0u);
         }},
        {"embedded", "word_with_embeded.doc",
         [](DWordModel& m) { ASSERT_EQ(Keys(m, 0, u"Edited first. "), 0u); }},
        {"nested-inner", "innertable.doc",
         [](DWordModel& m) {
             // A 2 x 2 table at the start of the first row's third cell of a document that nests tables
             // itself, one word typed into its first cell.
             std::u16string text;
             ASSERT_EQ(DocModelStoryText(m, kStoryMain, &text), 0u);
             // Each cell ends in a character 7, so the third cell starts just after the second
             // one. In a text with marks at 1 and 3, at is 4.
             const uint32_t at = uint32_t(text.find(u'\x07', text.find(u'\x07') + 1)) + 1;
             ASSERT_EQ(SelectRange(m, at, at), 0u);
             ASSERT_EQ(m.InsertTable(2, 2), 0u);
             ASSERT_EQ(Keys(m, at, u"inner"), 0u);
         }},
        {"nested-table", "simple-table.doc",
         [](DWordModel& m) {
             // A 2 x 2 table in the text of the first row's second cell, one word typed into it.
             std::u16string text;
             ASSERT_EQ(DocModelStoryText(m, kStoryMain, &text), 0u);
             // One past the mark is the start of the second cell, and two past it is after that
             // cell's first character. With the mark at 5 the cell starts at 6 and the table goes
             // in at 7, in the middle of the text.
             const uint32_t at = uint32_t(text.find(u'\x07')) + 2;
             ASSERT_EQ(SelectRange(m, at, at), 0u);
             ASSERT_EQ(m.InsertTable(2, 2), 0u);
             ASSERT_EQ(Keys(m, at + 1, u"inner"), 0u);
         },
         "LibreOffice (7.4) ends the enclosing table at a nested table in a Word 97 document (its table "
         "paragraphs carry no depth; in innertable.doc, whose do, it reads ours as we do); antiword shows "
         "the enclosing rows whole, the nested text in its cell"},
    };
    const std::string data = SourceDir() + "/word/doc/model/tests/data/lo-saved-edits/";
    // When this is set, the run produces the input for the peer script: the saved files are copied
    // to that folder and the comparisons are left out.
    const char* keep = std::getenv("TESSARY_SAVED_EDITS_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        DocModelWorld world;
        ASSERT_NO_FATAL_FAILURE(SaveCorpusEdit(world, path, c.edit));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "s.doc"), 0u);
        // Read back from the file through a newly loaded model, so that only what was really saved
        // can show up. This happens in the copying run too, which therefore also fails on a file
        // that can't be read again.
        const std::string ours = ShownLines(*model);
        ASSERT_EQ(model->CloseDocument(), 0u);
        if (keep) {
            ASSERT_NO_FATAL_FAILURE(KeepSavedEdit(world, keep, c.name));
            continue;
        }
        std::ifstream in(data + c.name + ".txt");
        ASSERT_TRUE(in.good()) << "no LibreOffice lines for " << c.name;
        std::stringstream theirs;
        theirs << in.rdbuf();
        std::string antiword;
        ASSERT_TRUE(ReadHostFile(data + c.name + ".antiword.txt", antiword))
            << "no antiword text for " << c.name;
        // Chooses one of three checks: the grid of antiword where LibreOffice is known to differ,
        // the footnote line alone where the committed file has nothing else, and otherwise the
        // whole text.
        if (c.libreOfficeDiffers) {
            // Each row's first and last cells stand on one line of antiword's grid, and every cell's
            // paragraphs are somewhere in it.
            std::istringstream lines(ours);
            int rows = 0;
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("row\t", 0) != 0)
                    continue;
                ++rows;
                std::vector<std::string> parts;
                for (size_t from = 0;;) {
                    const size_t bar = line.find('|', from);
                    // For the last part bar is npos, and the huge count that results is cut by
                    // substr to the rest of the line.
                    parts.push_back(line.substr(from, bar - from));
                    if (bar == std::string::npos)
                        break;
                    from = bar + 1;
                }
                // Takes off the four characters "row\t", which the splitting left on the first
                // cell.
                parts.front() = parts.front().substr(4);
                auto firstParagraph = [](const std::string& cell) {
                    return cell.substr(0, cell.find("\\n"));
                };
                const std::string first = firstParagraph(parts.front()), last = firstParagraph(parts.back());
                bool together = false;
                std::istringstream grid(antiword);
                // Both texts have to stand on the same line of the grid. An empty one is found on
                // the first line tried, so it sets no condition.
                for (std::string g; std::getline(grid, g) && !together;)
                    together = g.find(first) != std::string::npos && g.find(last) != std::string::npos;
                EXPECT_TRUE(together)
                    << "antiword does not show \"" << first << "\" and \"" << last << "\" in one row";
                for (const std::string& part : parts)
                    for (size_t from = 0; from <= part.size();) {
                        // Without a further \n, the end is the end of the cell. For ab\ncd, six
                        // characters long, the parts are 0 to 2 and 4 to 6; from then becomes 8
                        // and the loop ends.
                        const size_t end = std::min(part.find("\\n", from), part.size());
                        const std::string paragraph = part.substr(from, end - from);
                        if (!paragraph.empty())
                            EXPECT_NE(antiword.find(paragraph), std::string::npos) << paragraph;
                        from = end + 2;
                    }
            }
            // Without rows the loop above checks nothing, so at least two are required.
            EXPECT_GT(rows, 1);
        } else if (theirs.str().rfind("footnotes\t", 0) == 0) {
            // Only the footnote count came from LibreOffice (through its HTML conversion).
            const size_t at = ours.find("footnotes\t");
            ASSERT_NE(at, std::string::npos);
            // Cuts our one footnote line with its line feed out of the full text, so that it can
            // equal the whole committed file.
            EXPECT_EQ(ours.substr(at, ours.find('\n', at) + 1 - at), theirs.str());
        } else {
            EXPECT_EQ(ours, theirs.str());
        }

        // antiword shows every paragraph outside the tables, in order.
        std::istringstream lines(ours);
        // Moves past each paragraph found, so the next one must stand behind it and a repeated
        // paragraph must appear as often as we show it. After a miss it stays where it is, and one
        // missing paragraph doesn't make the later ones fail as well.
        size_t from = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("p\t", 0) != 0)
                continue;
            const std::string paragraph = line.substr(2);
            if (paragraph.empty() || paragraph.find("\\n") != std::string::npos)
                continue;
            const size_t at = antiword.find(paragraph, from);
            EXPECT_NE(at, std::string::npos) << "antiword does not show \"" << paragraph << "\"";
            if (at != std::string::npos)
                from = at + paragraph.size();
        }

        // Every stream but the three the model writes is the corpus file's (olefile's reading of both,
        // committed), and the saved file holds it with those bytes (our compound reader).
        std::ifstream oleIn(data + c.name + ".ole.txt");
        ASSERT_TRUE(oleIn.good()) << "no olefile lines for " << c.name;
        VFile saved;
        ASSERT_EQ(saved.SetPath(DocModelWorld::DevicePath("s.doc").c_str()), 0u);
        OleStorageState* storage = nullptr;
        ASSERT_EQ(OleStorageOpen(&saved, 0, &storage), 0u);
        int streams = 0;
        for (std::string line; std::getline(oleIn, line);) {
            std::vector<std::string> fields;
            for (size_t start = 0;;) {
                const size_t tab = line.find('\t', start);
                fields.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            // From the uses below, the second field is the stream's name, the third its MD5 in hex
            // and the fourth the committed result of comparing the two files.
            ASSERT_EQ(fields.size(), 4u) << line;
            SCOPED_TRACE(fields[1]);
            ++streams;
            EXPECT_EQ(fields[3], "same");
            // A name with a slash lies in a storage below the root. It is not opened here, so for
            // it only the committed result counts.
            if (fields[1].find('/') != std::string::npos)
                continue;
            OleStreamState* stream = nullptr;
            ASSERT_EQ(OleStorageOpenStreamForRead(storage, fields[1].c_str(), &stream), 0u);
            Md5Context md5;
            Md5Init(&md5);
            uint8_t buffer[4096];
            for (;;) {
                uint32_t got = 0;
                const QelError e = OleStreamRead(stream, sizeof buffer, buffer, &got);
                // Hashes what was read before looking at the error, so bytes that come with a last
                // failing read still count. A read of no bytes ends the loop.
                if (got)
                    Md5Update(&md5, buffer, got);
                if (e != kQelOk || got == 0)
                    break;
            }
            Md5Finish(&md5);
            (void)OleStreamClose(stream);
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            // High half first and in lower case, the form of the committed hash: 0xA7 gives "a7".
            for (uint8_t b : md5.digest) {
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            EXPECT_EQ(hex, fields[2]);
        }
        (void)OleStorageClose(storage);
        // An empty list would pass without a single stream having been compared.
        EXPECT_GT(streams, 0);
    }
}

namespace {

// The callback has to mark a property with SetValid as well as give it a value. It runs even when
// the selection failed, but then the format is not applied and the selection's error is returned.
QelError Format(DWordModel& model, uint32_t start, uint32_t end,
                const std::function<void(DCharFormat&)>& set) {
    QelError e = SelectRange(model, start, end);
    DCharFormat format;
    format.Reset();
    set(format);
    return e ? e : model.ApplyCharacterFormat(&format);
}

// A caret is enough, since alignment belongs to the whole paragraph that holds it.
QelError Align(DWordModel& model, uint32_t at, uint32_t alignment) {
    QelError e = SelectRange(model, at, at);
    DParaFormat format;
    format.SetValid(kParaPropAlignment, true);
    format.alignment = alignment;
    return e ? e : model.ApplyParagraphFormat(&format);
}

// numbered 1: numbering, 0: bullets, -1: the list taken away.
QelError List(DWordModel& model, uint32_t start, uint32_t end, int numbered) {
    IListManager* manager = nullptr;
    QelError e = SelectRange(model, start, end);
    if (e == kQelOk)
        e = model.CreateListManager(&manager);
    // Takes ownership as soon as the manager may exist, so it is freed on success and on failure
    // alike. If none was created, the pointer is null and nothing happens.
    std::unique_ptr<IListManager> owned(manager);
    IListFormat* format = nullptr;
    // With -1 no format is made, and the null pointer passed to ApplyListFormat is what takes the
    // list away.
    if (e == kQelOk && numbered >= 0)
        e = manager->CreateDefaultFormat(numbered == 1, &format);
    if (e == kQelOk)
        e = model.ApplyListFormat(format, manager, 0);
    // Released by hand here, before owned frees the manager at the end of the function.
    if (format)
        format->Release();
    return e;
}

} // namespace

// Formats set by the editing commands and saved: our reader's paragraphs and runs of the saved file (bold,
// italic, font, size, alignment, list labels, styles) equal LibreOffice's reading of the same saved file
// (committed by word/doc/model/tools/make_lo_saved_formats.py).
TEST(DWordModelLibreOfficeTest, SavedFormatsReadBackAsLibreOfficeReadsThem) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(DWordModel&)> edit;
        std::function<void(DWordModel&)> check; // on the reopened file: the edits are there
    } cases[] = {
        {"formats", "simple.doc",
         [](DWordModel& m) {
             // The first return goes to 47, "Second line" to 48 to 58, the next return to 59 and
             // "Third line" to 60 to 69. The list and alignment positions below count on this.
             ASSERT_EQ(Keys(m, 47, u"\rSecond line\rThird line"), 0u);
             ASSERT_EQ(Format(m, 0, 4,
                              [](DCharFormat& f) {
                                  f.SetValid(kCharPropBold, true);
                                  f.bold = 1;
                              }),
                       0u);
             ASSERT_EQ(Format(m, 5, 9,
                              [](DCharFormat& f) {
                                  f.SetValid(kCharPropItalic, true);
                                  f.italic = 1;
                              }),
                       0u);
             ASSERT_EQ(Format(m, 10, 14,
                              [](DCharFormat& f) {
                                  f.SetValid(kCharPropSize, true);
                                  // The size is in half points, as the check reads it back through
                                  // halfPoints: 28 is 14 points.
                                  f.size = 28;
                              }),
                       0u);
             ASSERT_EQ(Format(m, 15, 20,
                              [](DCharFormat& f) {
                                  f.SetValid(kCharPropFontName, true);
                                  ASSERT_EQ(SetText(&f.fontName, u"Courier"), 0u);
                              }),
                       0u);
             ASSERT_EQ(Align(m, 3, 1), 0u);
             // The range starts in the second line and ends in the third, so both paragraphs join
             // one numbered list.
             ASSERT_EQ(List(m, 49, 62, 1), 0u);
             ASSERT_EQ(Align(m, 50, 2), 0u);
             // Typed after a bold word: the typing takes its look.
             ASSERT_EQ(Keys(m, 4, u"ed"), 0u);
         },
         [](DWordModel& m) {
             CharacterProperties chp;
             // Position 5 is the second of the two typed letters, so its bold can only come from
             // the word before it.
             ASSERT_EQ(m.GetCharacterProperties(kStoryMain, 5, nullptr, nullptr, &chp), 0u);
             EXPECT_TRUE(chp.flags & kChpBold);
             ASSERT_EQ(m.GetCharacterProperties(kStoryMain, 12, nullptr, nullptr, &chp), 0u);
             EXPECT_EQ(chp.halfPoints, 28u);
             ASSERT_EQ(m.GetCharacterProperties(kStoryMain, 18, nullptr, nullptr, &chp), 0u);
             FontDesc font;
             ASSERT_EQ(m.GetFontName(uint32_t(chp.ftcAscii), &font), 0u);
             EXPECT_EQ(LoUtf8(LoWide(font.name)), "Courier");
             ParagraphProperties pap;
             ASSERT_EQ(m.GetParagraphProperties(kStoryMain, 0, nullptr, nullptr, &pap), 0u);
             EXPECT_EQ(pap.jc, 1u);
             VString label;
             uint32_t alignment = 0, follower = 0;
             // "Third line" now starts at 62, so 63 lies in the second item of the list.
             ASSERT_EQ(m.GetListNumberText(kStoryMain, 63, &label, &alignment, &follower), 0u);
             EXPECT_EQ(LoUtf8(LoWide(label)), "2.");
         }},
        {"list-levels", "simple-list.doc",
         [](DWordModel& m) {
             std::u16string text;
             ASSERT_EQ(DocModelStoryText(m, kStoryMain, &text), 0u);
             std::vector<uint32_t> starts{0};
             for (uint32_t i = 0; i < text.size(); ++i)
                 if (text[i] == u'\r')
                     starts.push_back(i + 1);
             // The edits use the starts up to index 4, so the count is checked before they are
             // read.
             ASSERT_GE(starts.size(), 6u);
             // None of the edits in this case adds or removes characters, so the starts collected
             // above hold for all of them. The one added puts the caret inside the paragraph.
             ASSERT_EQ(SelectRange(m, starts[2] + 1, starts[2] + 1), 0u);
             ASSERT_EQ(m.IncreaseIndent(), 0u);
             ASSERT_EQ(List(m, starts[3] + 1, starts[3] + 1, -1), 0u);
             ASSERT_EQ(List(m, starts[4] + 1, starts[4] + 1, 0), 0u);
             ASSERT_EQ(Format(m, starts[1], starts[1] + 6,
                              [](DCharFormat& f) {
                                  f.SetValid(kCharPropBold, true);
                                  f.SetValid(kCharPropItalic, true);
                                  f.bold = f.italic = 1;
                              }),
                       0u);
         },
         [](DWordModel& m) {
             std::u16string text;
             ASSERT_EQ(DocModelStoryText(m, kStoryMain, &text), 0u);
             // One past the second return is the start of the third paragraph, the one called
             // starts[2] in the edit. Its level, counted from 0, must have gone up to 1.
             const uint32_t second = uint32_t(text.find(u'\r', text.find(u'\r') + 1) + 1);
             ParagraphProperties pap;
             ASSERT_EQ(m.GetParagraphProperties(kStoryMain, second, nullptr, nullptr, &pap), 0u);
             EXPECT_EQ(pap.ilvl, 1u);
         }},
    };
    const std::string data = SourceDir() + "/word/doc/model/tests/data/lo-saved-formats/";
    const char* keep = std::getenv("TESSARY_SAVED_FORMATS_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        DocModelWorld world;
        ASSERT_NO_FATAL_FAILURE(SaveCorpusEdit(world, path, c.edit));
        if (keep) {
            ASSERT_NO_FATAL_FAILURE(KeepSavedEdit(world, keep, c.name));
            continue;
        }
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "s.doc"), 0u);
        c.check(*model);
        const std::string table = data + c.name + ".doc.tsv";
        // ReadLoParagraphs gives an empty list for a missing file, so the file is asked for first
        // to get a clear message.
        ASSERT_TRUE(std::filesystem::exists(table)) << "no LibreOffice table for " << c.name;
        const std::vector<LoParagraph> lo = ReadLoParagraphs(table);
        EXPECT_GE(lo.size(), 3u);
        std::string report;
        // No list of known differences is used here: a single one fails the case.
        for (const std::string& d : CompareWithLibreOffice(*model, lo))
            report += d + "\n";
        EXPECT_EQ(report, "");
        ASSERT_EQ(model->CloseDocument(), 0u);
    }
}

}  // namespace scribon
