// The outline and notes reader of .pptx slides: which placeholders make blocks and in what order, running
// numbers, titles handed to the title store, notes pages, one object reused for many slides, bad parts,
// and the corpus against a plain python reader.
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/tests/PartXmlFixture.h"
#include "slides/pptx/tests/PptxWorld.h"

#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace text_flattener_test {

namespace {

// Builds slide and notes parts from small XML pieces, runs the flattener over them and compares
// the resulting blocks, written as short text, and the title given to the store. Paragraphs,
// Shape, Ph and Part nest into one another to make a document; Flatten then sets up the stream,
// calls Init and the reader, and turns the outcome into strings. The entries in the list belong to
// the caller, so each run ends with FreeBlocks. One flattener serves many parts in a row, and each
// part needs its own Init first. The last test compares real packages with the output of a python
// script.
constexpr const char* kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// The title store as the model keeps it, recording what it is given; refuses when told to.
class RecordingTitles : public IXmlTitleCache {
public:
    // A second title for the same slide replaces the first. When refusing, the store returns an
    // error and keeps nothing, so the slide looks as if no title had come.
    QelError SetTitle(uint32_t slideId, std::u16string title) override {
        if (refuse)
            return ssdmErrMemoryError;
        titles[slideId] = std::move(title);
        return kQelOk;
    }
    // Hands out a pointer into the map, which holds until that title is replaced or the map is
    // cleared. The last argument is left untouched.
    QelError FindTitle(uint32_t slideId, const std::u16string** title, uint32_t*) override {
        auto it = titles.find(slideId);
        if (it == titles.end())
            return ssdmErrSlideNotFound;
        *title = &it->second;
        return kQelOk;
    }
    std::map<uint32_t, std::u16string> titles;
    bool refuse = false;
};

// An empty text gives a paragraph without a run, which still counts 1 in a block's length for its
// paragraph mark. Texts go in without XML escaping, which lets a test put a broken UTF-8 byte into
// a title.
std::string Paragraphs(const std::vector<std::string>& texts) {
    std::string p;
    for (const auto& t : texts)
        p += t.empty() ? "<a:p><a:endParaRPr/></a:p>" : "<a:p><a:r><a:rPr lang=\"en\"/><a:t>" + t + "</a:t></a:r></a:p>";
    return p;
}
// An empty ph makes a shape that is no placeholder. With body set and no texts, the text body is
// there but has no paragraphs; with body false, the p:txBody element is missing altogether, which
// is a case of its own.
std::string Shape(uint32_t id, const std::string& ph, const std::vector<std::string>& texts, bool body = true) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph +
           "</p:nvPr></p:nvSpPr><p:spPr/>" +
           (body ? "<p:txBody><a:bodyPr/><a:lstStyle/>" + Paragraphs(texts) + "</p:txBody>" : std::string()) + "</p:sp>";
}
// An empty type and a negative idx leave their attribute out: Ph("", 1) gives a p:ph with idx="1"
// and no type, the form the tests use for an ordinary body.
std::string Ph(const std::string& type, int idx = -1) {
    return "<p:ph" + (type.empty() ? "" : " type=\"" + type + "\"") + (idx < 0 ? "" : " idx=\"" + std::to_string(idx) + "\"") +
           "/>";
}
// The same tree serves both kinds of part; the root name, p:sld or p:notes, is what sets them
// apart for the reader.
std::string Part(const std::string& root, const std::string& tree) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") + root + " " + kNs +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" + tree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></" + root + ">";
}

// Writes each block as textObject/columnNumber/length, with "-" for a block without a number.
// "0/-/5 1/1/8" is an unnumbered block of length 5 for object 0, then object 1 with number 1 and
// length 8. The list is read only, so the entries must still be freed afterwards.
std::string Blocks(LinkedList* list) {
    std::string s;
    for (uint32_t i = 0; i < list->count; ++i) {
        uintptr_t v = 0;
        EXPECT_EQ(list->GetAt(i, &v), kQelOk);
        const auto* item = reinterpret_cast<const OutlineBlockEntry*>(v);
        s += (s.empty() ? "" : " ") + std::to_string(item->textObject) + "/" +
             (item->columnNumber == kOutlineNotNumbered ? std::string("-") : std::to_string(item->columnNumber)) + "/" +
             std::to_string(item->length);
    }
    return s;
}
// The list stores its entries as plain integers, so they have to be cast back to their type and
// deleted one by one. This must happen before Clear, after which the pointers can no longer be
// reached.
void FreeBlocks(LinkedList* list) {
    for (uint32_t i = 0; i < list->count; ++i) {
        uintptr_t v = 0;
        if (list->GetAt(i, &v) == kQelOk)
            delete reinterpret_cast<OutlineBlockEntry*>(v);
    }
    list->Clear();
}

// Makes titles readable in failure messages. Characters 13 and 11 become \r and \v, and each unit
// from 0x80 up becomes a question mark, so a character made of two units shows as two of them.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c == 13 ? std::string("\\r") : c == 11 ? std::string("\\v") : c < 0x80 ? std::string(1, char(c)) : "?";
    return out;
}

// What one run left behind, copied into strings, so that it can be compared after the list and the
// stream are gone.
struct Flattened {
    QelError result = kQelOk;
    std::string blocks;
    std::string title; // "-" when none was handed over
};

Flattened Flatten(DXmlTextFlattener* f, RecordingTitles* titles, const std::string& xml, uint32_t kind,
                  uint32_t slideId = 256) {
    MemoryShiftStream stream(xml);
    LinkedList list;
    // Emptied before each run, so that a title found afterwards was handed over in this run and
    // not in an earlier one.
    titles->titles.clear();
    // The stream, the store and the slide's numbers are given here and used by the Flatten call
    // below, so this has to come first for each part, and the stream must live until the reading
    // is done.
    f->Init(slideId, 3, &stream, titles, kind);
    Flattened out;
    out.result = f->Flatten(&list);
    out.blocks = Blocks(&list);
    auto it = titles->titles.find(slideId);
    out.title = it == titles->titles.end() ? "-" : Utf8(it->second);
    // Each block must carry the slide id and the index 3 that were given to Init. The list is
    // empty after a failed read in these tests, and then there is nothing to check.
    for (uint32_t i = 0; i < list.count; ++i) {
        uintptr_t v = 0;
        if (list.GetAt(i, &v) == kQelOk) {
            EXPECT_EQ(reinterpret_cast<OutlineBlockEntry*>(v)->slideId, slideId);
            EXPECT_EQ(reinterpret_cast<OutlineBlockEntry*>(v)->slideIndex, 3);
        }
    }
    // Whatever happened, the object is ready for the next slide.
    EXPECT_EQ(f->ShapeCount(), 0u);
    // Comes after the blocks have been written as text and checked, as the entries are gone from
    // here on.
    FreeBlocks(&list);
    return out;
}

TEST(TextFlattenerTest, BlocksOfSlidesAndNotesPages) {
    struct Case {
        const char* what;
        uint32_t kind;
        std::string tree;
        // The first number is the placeholder's place among those taken, in tree order, while the
        // title's block is listed first. With the body before the title in the tree, the result is
        // "1/-/5 0/-/5": the title is object 1, the body object 0. 16384 stands in the title block
        // where no title was found, and 32768 in the block of a notes page.
        std::string blocks;
        // Expected with its paragraph mark, as "Plan\r"; a title block alone does not mean a title
        // was handed over, as the case of the empty paragraph shows.
        std::string title;
    };
    // Lengths count UTF-16 units plus one mark per paragraph: "Plan" gives 4 + 1 = 5, and "One"
    // with "Two" gives 4 + 4 = 8. In the case with the line break, the letter, the break, a
    // character of two units and the mark add up to 5.
    const std::string title = Shape(2, Ph("title"), {"Plan"});
    std::vector<std::string> many;
    // Each of the texts b0 to b9 has two characters, so each body block has length 3. Bodies are
    // numbered from 1 as soon as there are two or more.
    std::string tenBodies = title;
    for (int i = 0; i < 10; ++i)
        tenBodies += Shape(10 + i, Ph("", i + 1), {"b" + std::to_string(i)});
    const Case cases[] = {
        {"text only in a text box: an empty title block", kSlidePartSlide,
         "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"t\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody>"
         "<a:bodyPr/>" + Paragraphs({"loose"}) + "</p:txBody></p:sp>",
         "16384/-/1", "-"},
        {"a title and two bodies: the bodies numbered", kSlidePartSlide,
         title + Shape(3, Ph("", 1), {"One", "Two"}) + Shape(4, Ph("body", 2), {"Three"}), "0/-/5 1/1/8 2/2/6", "Plan\\r"},
        {"a title and one body: the body not numbered", kSlidePartSlide, title + Shape(3, Ph("", 1), {"One"}),
         "0/-/5 1/-/4", "Plan\\r"},
        {"a title of one empty paragraph is not handed over", kSlidePartSlide,
         Shape(2, Ph("ctrTitle"), {""}) + Shape(3, Ph("subTitle", 1), {"Sub"}), "0/-/1 1/-/4", "-"},
        {"placeholders come first whatever their place in the tree", kSlidePartSlide,
         Shape(7, "", {"box"}) + Shape(3, Ph("", 1), {"Body"}) + title, "1/-/5 0/-/5", "Plan\\r"},
        {"text in a group is not the outline's", kSlidePartSlide,
         "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + title +
             "</p:grpSp>",
         "16384/-/1", "-"},
        {"a second title counts as a body; date, footer, number and picture placeholders do not", kSlidePartSlide,
         title + Shape(3, Ph("ctrTitle"), {"Again"}) + Shape(4, Ph("dt", 10), {"1 May"}) + Shape(5, Ph("ftr", 11), {"f"}) +
             Shape(6, Ph("sldNum", 12), {"3"}) + Shape(8, Ph("pic", 13), {"p"}),
         "0/-/5 1/-/6", "Plan\\r"},
        {"a placeholder without a text body is passed over", kSlidePartSlide,
         Shape(2, Ph("title"), {}, false) + Shape(3, Ph("", 1), {"Body"}), "16384/-/1 0/-/5", "-"},
        {"ten bodies: all taken, numbered 1 to 10", kSlidePartSlide, tenBodies,
         "0/-/5 1/1/3 2/2/3 3/3/3 4/4/3 5/5/3 6/6/3 7/7/3 8/8/3 9/9/3 10/10/3", "Plan\\r"},
        {"a line break and a 4-byte character count as text", kSlidePartSlide,
         title + "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"b\"/><p:cNvSpPr/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr>"
                 "<p:spPr/><p:txBody><a:bodyPr/><a:p><a:r><a:t>a</a:t></a:r><a:br/><a:r><a:t>\xF0\x9F\x98\x80</a:t>"
                 "</a:r></a:p></p:txBody></p:sp>",
         "0/-/5 1/-/5", "Plan\\r"},
        {"notes: the body's text", kSlidePartNotes,
         Shape(2, Ph("sldImg"), {}) + Shape(3, Ph("body", 1), {"Say it", "twice"}), "32768/-/13", "-"},
        {"notes without a body: length 1", kSlidePartNotes, Shape(2, Ph("sldImg"), {}) + Shape(4, Ph("sldNum", 5), {"4"}),
         "32768/-/1", "-"},
        {"notes: the first body only, and no title", kSlidePartNotes,
         Shape(2, Ph("title"), {"T"}) + Shape(3, Ph("body", 1), {"A"}) + Shape(4, Ph("body", 2), {"Longer"}),
         "32768/-/2", "-"},
    };
    // Shared by all the cases, which alternate between good slides with and without titles and
    // notes pages, so something left over from one case would show up in the next.
    DXmlTextFlattener f;
    RecordingTitles titles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Flattened out = Flatten(&f, &titles, Part(c.kind == kSlidePartSlide ? "p:sld" : "p:notes", c.tree), c.kind);
        EXPECT_EQ(out.result, kQelOk);
        EXPECT_EQ(out.blocks, c.blocks);
        EXPECT_EQ(out.title, c.title);
    }
}

TEST(TextFlattenerTest, TitleHandOverEmptyNotesAndBadParts) {
    DXmlTextFlattener f;
    RecordingTitles titles;
    const std::string slide = Part("p:sld", Shape(2, Ph("title"), {"Kept"}) + Shape(3, Ph("", 1), {"x"}));
    // A store that refuses the title leaves the blocks as they are.
    titles.refuse = true;
    // The store's error must not become the result of the reading: the code stays kQelOk and the
    // title's block keeps its length of 5.
    Flattened out = Flatten(&f, &titles, slide, kSlidePartSlide);
    EXPECT_EQ(out.result, kQelOk);
    EXPECT_EQ(out.blocks, "0/-/5 1/-/2");
    EXPECT_EQ(out.title, "-");
    titles.refuse = false;
    // No store: blocks only.
    {
        MemoryShiftStream stream(slide);
        LinkedList list;
        // A null store is allowed and means that the title is not handed to anyone; the blocks are
        // the same as with a store.
        f.Init(9, 0, &stream, nullptr, kSlidePartSlide);
        ASSERT_EQ(f.Flatten(&list), kQelOk);
        EXPECT_EQ(Blocks(&list), "0/-/5 1/-/2");
        // Takes no slide of its own but follows the Init above. The new block goes behind those
        // already in the list, and it is the same as for a notes page without a body: 32768, no
        // number, length 1.
        ASSERT_EQ(f.FlattenEmptyNotes(&list), kQelOk);
        EXPECT_EQ(Blocks(&list), "0/-/5 1/-/2 32768/-/1");
        FreeBlocks(&list);
    }
    struct Bad {
        const char* what;
        std::string xml;
        uint32_t kind;
        QelError result;
    };
    // The cut part ends 6 characters after the start of the first a:t tag. The tag itself takes 5,
    // so one letter of "Kept" remains and the shape, its text and the root are all still open.
    const Bad bad[] = {
        {"a part that ends before its root", "<?xml version=\"1.0\"?><!-- nothing -->", kSlidePartSlide,
         ssdmErrFileNotRecognized},
        {"a notes root read as a slide", Part("p:notes", Shape(3, Ph("body"), {"n"})), kSlidePartSlide,
         ssdmErrFileNotRecognized},
        {"a document type declaration", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + slide, kSlidePartSlide, ssdmErrInvalidXml},
        {"a part cut inside a shape", slide.substr(0, slide.find("<a:t>") + 6), kSlidePartSlide, ssdmErrInvalidXml},
        {"broken UTF-8 in the title", Part("p:sld", Shape(2, Ph("title"), {"a\xC3"})), kSlidePartSlide, ssdmErrInvalidXml},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        out = Flatten(&f, &titles, b.xml, b.kind);
        EXPECT_EQ(out.result, b.result);
        // A failed read must leave neither blocks nor a title, so that a caller does not get half
        // a slide.
        EXPECT_EQ(out.blocks, "");
        EXPECT_EQ(out.title, "-");
    }
    // After all that the same object reads a good slide again.
    out = Flatten(&f, &titles, slide, kSlidePartSlide, 300);
    EXPECT_EQ(out.blocks, "0/-/5 1/-/2");
    EXPECT_EQ(out.title, "Kept\\r");
}

// ---- The corpus ----

std::map<std::string, std::map<std::string, std::vector<std::string>>> PythonValues(const std::vector<std::string>& paths,
                                                                                   std::string* why) {
    // Keyed by package file name, then by part name; the innermost lists keep the lines in the
    // order in which the script prints them.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> parts;
    // The command goes through the shell, and the quotes keep a path with spaces together as one
    // argument.
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_timing_values.py'";
    for (const auto& p : paths)
        cmd += " '" + p + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        *why = "python3 not there";
        return parts;
    }
    char buffer[8192];
    std::string text;
    // Reads until the script closes its end, so that a long output cannot block it and pclose
    // finds it finished.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    // A python3 that cannot be started shows up here too, as the shell then exits with a non-zero
    // status. The text is still parsed, so the caller has to look at why before it uses the
    // result.
    if (pclose(pipe) != 0)
        *why = "pptx_timing_values.py failed";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // The fields are package, part, kind and value. Lines of another kind or with another
        // number of fields are passed over, as the script's output may hold more than blocks and
        // titles. A value must not contain a bare tab or line break, or the line would fall apart.
        if (f.size() == 4 && (f[2] == "block" || f[2] == "title"))
            parts[f[0]][f[1]].push_back(f[2] + " " + f[3]);
    }
    return parts;
}

// Turns a title into UTF-8 on a single line, in the form the script's lines have. Tabs and line
// ends are written as escapes, and the backslash is doubled, so that a typed \r stays different
// from a paragraph mark.
std::string Escaped(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins two surrogates into one character and steps over the second: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes below. A high surrogate
        // at the very end has no partner and is written as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        // The control characters and the backslash are tested before the range below 0x80, which
        // would otherwise let them through unchanged.
        if (c == 13)
            out += "\\r";
        else if (c == 11)
            out += "\\v";
        else if (c == 9)
            out += "\\t";
        else if (c == 10)
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))};
    }
    return out;
}

TEST(TextFlattenerTest, CorpusBlocksAndTitlesEqualThePlainReaders) {
    std::vector<std::string> paths;
    const std::string folder = CorpusPath("ooxml/pptx");
    // Without a corpus folder no paths are added here, and the file from the test data is still
    // read.
    if (!folder.empty() && std::filesystem::exists(folder))
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            const std::string file = item.path().filename().string();
            // Hidden files are left out; comparing only the start of the extension takes .pptx as
            // well as .ppsx and .pptm.
            if (file[0] != '.' && item.path().extension().string().rfind(".pp", 0) == 0)
                paths.push_back(item.path().string());
        }
    // A directory is listed in no fixed order; sorting gives each part the same slide id on each
    // run.
    std::sort(paths.begin(), paths.end());
    paths.push_back(SourceDir() + "/slides/pptx/tests/data/by_paragraph_builds.pptx");
    std::string why;
    const auto python = PythonValues(paths, &why);
    ASSERT_TRUE(why.empty()) << why;
    DXmlTextFlattener f; // one object for the whole pass, as the model uses it
    RecordingTitles titles;
    // Raised before each use, so the first part gets 257 and no two parts, slides or notes, share
    // an id in the title store.
    uint32_t slides = 0, notes = 0, titled = 0, id = 256;
    for (const auto& path : paths) {
        const std::string package = std::filesystem::path(path).filename().string();
        // The script names packages by file name without the folder, so the path has to be cut
        // down before the lookup. A package for which it printed no block or title is skipped.
        auto found = python.find(package);
        if (found == python.end())
            continue;
        std::vector<std::pair<std::string, std::string>> entries;
        ASSERT_TRUE(PythonZipEntries(path, &entries));
        std::map<std::string, std::string> bytes(entries.begin(), entries.end());
        for (const auto& [partName, lines] : found->second) {
            SCOPED_TRACE(package + " " + partName);
            ASSERT_TRUE(bytes.count(partName));
            // A reference into the map, which outlives the stream that reads from it.
            const std::string& xml = bytes[partName];
            // The folder inside the package decides the kind: what does not lie under
            // ppt/notesSlides/ is read as a slide.
            const bool isNotes = partName.rfind("ppt/notesSlides/", 0) == 0;
            MemoryShiftStream stream(xml);
            LinkedList list;
            titles.titles.clear();
            f.Init(++id, 0, &stream, &titles, isNotes ? kSlidePartNotes : kSlidePartSlide);
            ASSERT_EQ(f.Flatten(&list), kQelOk);
            std::vector<std::string> got;
            for (uint32_t i = 0; i < list.count; ++i) {
                uintptr_t v = 0;
                ASSERT_EQ(list.GetAt(i, &v), kQelOk);
                const auto* item = reinterpret_cast<const OutlineBlockEntry*>(v);
                // The column number is written as it is stored, also for blocks without one, so
                // the script has to print the same number there.
                got.push_back("block " + std::to_string(item->textObject) + " " + std::to_string(item->columnNumber) +
                              " " + std::to_string(item->length));
            }
            FreeBlocks(&list);
            // The title goes behind the blocks, and the lists are compared in order, so the script
            // must print its title line last as well.
            if (titles.titles.count(id)) {
                got.push_back("title " + Escaped(titles.titles[id]));
                ++titled;
            }
            EXPECT_EQ(got, lines);
            ++(isNotes ? notes : slides);
        }
    }
    // Lower limits for what was really compared: if the script or the corpus gave next to nothing,
    // the loop above would pass without having checked much.
    EXPECT_GT(slides, 40u);
    EXPECT_GT(notes, 5u);
    EXPECT_GT(titled, 30u);
}

} // namespace

}  // namespace text_flattener_test

}  // namespace vistrel
