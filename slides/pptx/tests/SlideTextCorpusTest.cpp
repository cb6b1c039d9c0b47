// The slide texts of every corpus package as the model answers them, against a plain reader
// (pptx_text_values.py: zipfile and ElementTree): per slide in show order every text object's type and
// text, the notes text, the outline's and the notes view's blocks, and the slide title once the outline
// was read.
#include "foundation/text/VString.h"
#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/tests/PptxWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace vistrel {

namespace {

// An empty list means the corpus folder is not there or holds no matching package; the corpus test
// then skips instead of failing.
std::vector<std::string> TextCorpusPackages() {
    std::vector<std::string> paths;
    const std::string folder = CorpusPath("ooxml/pptx");
    if (folder.empty() || !std::filesystem::exists(folder))
        return paths;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        const std::string file = item.path().filename().string();
        const std::string extension = item.path().extension().string();
        // Hidden files are left out even when their extension matches. The comparison is
        // case-sensitive.
        if (file[0] != '.' && (extension == ".pptx" || extension == ".pptm" || extension == ".ppsx" ||
                               extension == ".ppsm"))
            paths.push_back(item.path().string());
    }
    // A directory iterator gives no fixed order, so sorting keeps runs comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Package name -> its lines.
std::map<std::string, std::vector<std::string>> PythonTexts(const std::vector<std::string>& paths, std::string* why) {
    std::map<std::string, std::vector<std::string>> values;
    std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/slides/pptx/tests/pptx_text_values.py'";
    for (const auto& p : paths)
        cmd += " '" + p + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        *why = "python3 not there";
        return values;
    }
    std::string text, package;
    char buffer[8192];
    // Reads to the end of the output before pclose, so the script can finish writing and its exit
    // status speaks for the whole run.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        *why = "pptx_text_values.py failed";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A "package " line, 8 characters before the name, opens a section, and the lines after it
        // belong to that package. A package without lines gets no entry, which the test then
        // reports as not found.
        if (line.rfind("package ", 0) == 0)
            package = line.substr(8);
        else
            values[package].push_back(line);
    }
    return values;
}

// As pptx_slide_values.py escapes: paragraph mark '|', line break '^', others outside printable ASCII \uXXXX.
std::string Escape(const uint16_t* text, uint32_t length) {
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

// The list covers the whole presentation; this picks one slide's blocks in list order. An entry
// that cannot be read gives no line and so shows up as a difference from the script.
std::vector<std::string> BlockLines(const char* key, LinkedList* list, uint16_t slideIndex) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < list->count; ++i) {
        uintptr_t v = 0;
        if (list->GetAt(i, &v) != kQelOk)
            continue;
        const auto* item = reinterpret_cast<const OutlineBlockEntry*>(v);
        if (item->slideIndex == slideIndex)
            lines.push_back(std::string(key) + " " + std::to_string(slideIndex) + " " +
                            std::to_string(item->textObject) + " " + std::to_string(item->columnNumber) + " " +
                            std::to_string(item->length));
    }
    return lines;
}

// The list holds the entries as plain integers and does not delete them. They have to go before
// Clear, which drops the only pointers to them.
void FreeItems(LinkedList* list) {
    for (uint32_t i = 0; i < list->count; ++i) {
        uintptr_t v = 0;
        if (list->GetAt(i, &v) == kQelOk)
            delete reinterpret_cast<OutlineBlockEntry*>(v);
    }
    list->Clear();
}

// Opens a copy of a package under one fixed name in the world's storage and closes the model on
// leaving the scope. Since each copy overwrites the one before, only one should be open at a time
// in a world, and the world must outlive it.
struct TextModel {
    TextModel(PptxWorld* world, const std::string& path) {
        std::filesystem::copy_file(path, world->PackageHostPath("t.pptx"),
                                   std::filesystem::copy_options::overwrite_existing);
        (void)document.SetPath(u"\\My Documents\\t.pptx");
        model = new DXmlPowerPointFile();
        // A constructor cannot return the error, so it is kept for the test to assert before it
        // uses the model.
        result = model->OpenWithServices(&document, &world->extender);
    }
    // The body runs before the members are destroyed, so document still exists while the model
    // closes.
    ~TextModel() {
        (void)model->Close();
        model->Release();
    }
    VFile document;
    DXmlPowerPointFile* model = nullptr;
    QelError result = kQelOk;
};

// The model's lines for one package in the script's order.
std::vector<std::string> ModelLines(DXmlPowerPointFile* m) {
    std::vector<std::string> lines;
    uint16_t count = 0;
    EXPECT_EQ(m->GetSlideCount(&count, 0), kQelOk);
    LinkedList outline, notes;
    // Both lists are collected once, ahead of the loop, and BlockLines takes out each slide's
    // share. Moving the outline call after the titles would change what GetSlideTitle is being
    // tested for.
    EXPECT_EQ(m->CollectOutlineText(&outline), kQelOk);
    EXPECT_EQ(m->CollectNotesText(&notes), kQelOk);
    for (uint16_t k = 0; k < count; ++k) {
        uint32_t id = 0;
        EXPECT_EQ(m->GetSlideId(k, &id, 0), kQelOk);
        std::string target;
        PresentationListEntry entry;
        EXPECT_EQ(m->GetPresentationPart()->GetSlideEntry(k, &entry), kQelOk);
        EXPECT_EQ(m->GetPresentationPart()->GetSlideTarget(entry, &target), kQelOk);
        lines.push_back("slide " + std::to_string(k) + " " + std::to_string(id) + " " + target);
        ISlide* slide = nullptr;
        const QelError got = m->GetSlide(id, &slide);
        // A slide that cannot be opened loses its object and notes lines, but its blocks and title
        // are still asked for.
        if (got != kQelOk || !slide) {
            ADD_FAILURE() << "GetSlide " << id << " answers " << got;
        } else {
            uint32_t objects = 0;
            EXPECT_EQ(slide->GetTextObjectCount(&objects), kQelOk);
            for (uint32_t n = 0; n < objects; ++n) {
                // The start value 99 would show in the line if the call left the type unset.
                uint32_t type = 99, length = 0;
                uint16_t* text = nullptr;
                EXPECT_EQ(slide->GetTextType(n, &type), kQelOk);
                EXPECT_EQ(slide->GetText(n, &text, &length), kQelOk);
                lines.push_back("object " + std::to_string(k) + " " + std::to_string(n) + " " + std::to_string(type) +
                                " " + Escape(text, length));
                // The text buffer belongs to the caller and is released with free, which also
                // accepts null.
                std::free(text);
            }
            uint16_t* text = nullptr;
            uint32_t length = 0;
            EXPECT_EQ(slide->GetNotesText(&text, &length), kQelOk);
            lines.push_back("notes " + std::to_string(k) + " " + Escape(text, length));
            std::free(text);
            bool has = false;
            EXPECT_EQ(slide->HasNotesText(&has), kQelOk);
            lines.push_back("hasnotes " + std::to_string(k) + (has ? " 1" : " 0"));
            slide->Release();
        }
        for (auto& line : BlockLines("outline", &outline, k))
            lines.push_back(line);
        for (auto& line : BlockLines("notesblock", &notes, k))
            lines.push_back(line);
        VString title;
        EXPECT_EQ(m->GetSlideTitle(id, &title), kQelOk);
        // One place more for the terminator, which the copy below leaves out. The copy turns the
        // WCHARs into the 16-bit units that Escape takes.
        std::vector<WCHAR> wide(title.GetLength() + 1);
        EXPECT_EQ(title.GetWideChars(wide.data(), uint32_t(wide.size())), kQelOk);
        std::vector<uint16_t> u(wide.begin(), wide.begin() + title.GetLength());
        lines.push_back("title " + std::to_string(k) + " " + Escape(u.data(), uint32_t(u.size())));
    }
    FreeItems(&outline);
    FreeItems(&notes);
    return lines;
}

TEST(SlideTextCorpusTest, TextsBlocksAndTitlesAgreeWithPython) {
    const auto paths = TextCorpusPackages();
    if (paths.empty())
        GTEST_SKIP() << "no corpus";
    std::string why;
    const auto python = PythonTexts(paths, &why);
    ASSERT_TRUE(why.empty()) << why;
    PptxWorld world;
    uint32_t packages = 0, slides = 0;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        // The script's sections go by file name, not by full path.
        auto found = python.find(name);
        ASSERT_NE(found, python.end());
        // Scoped to the loop body, so this model is closed before the next package overwrites the
        // copy.
        TextModel open(&world, path);
        ASSERT_EQ(open.result, kQelOk);
        const std::vector<std::string> got = ModelLines(open.model);
        // Counted from the script's lines, so the floor below does not depend on the model's own
        // slide count.
        for (const std::string& line : found->second)
            slides += line.rfind("slide ", 0) == 0;
        EXPECT_EQ(got, found->second);
        ++packages;
    }
    // Lower limits, so that a nearly empty corpus cannot pass as agreement.
    EXPECT_GT(packages, 30u);
    EXPECT_GT(slides, 100u);
}

// Through the model's slide object: the numbered fixture's bullets, the paragraph queries at a position,
// and the caches emptied for one text object.
TEST(SlideTextCorpusTest, NumberedParagraphsThroughTheSlideObject) {
    PptxWorld world;
    TextModel open(&world, SourceDir() + "/slides/pptx/tests/data/numbered_paragraphs.pptx");
    ASSERT_EQ(open.result, kQelOk);
    uint32_t id = 0;
    ASSERT_EQ(open.model->GetSlideId(0, &id, 0), kQelOk);
    ISlide* face = nullptr;
    ASSERT_EQ(open.model->GetSlide(id, &face), kQelOk);
    // The calls below use the concrete class; the cast relies on the model handing out
    // DXmlPowerPointSlide objects.
    auto* slide = static_cast<DXmlPowerPointSlide*>(face);
    // One entry per paragraph of text object 1. The index also drives the other checks: paragraphs
    // 0 to 7 are numbered, 8 has a character bullet, and 3 and 4 are on level 1.
    const char16_t* want[] = {u"1.", u"2.", u"3.", u"a)", u"b)", u"3.", u"IV.", u"V.", u"\u2013", u""};
    uint32_t position = 0;
    for (uint32_t p = 0; p < std::size(want); ++p) {
        SCOPED_TRACE(p);
        VString bullet;
        bool isCharacter = false;
        ASSERT_EQ(slide->GetBulletText(1, -1, position, &bullet, &isCharacter), kQelOk);
        std::u16string got;
        for (uint32_t i = 0; i < bullet.GetLength(); ++i)
            got += char16_t(bullet.GetCharAt(i));
        EXPECT_EQ(got, want[p]);
        EXPECT_EQ(isCharacter, p == 8);
        EXPECT_EQ(slide->IsParagraphNumberedAt(1, position), p < 8);
        uint32_t level = 9, length = 0;
        ASSERT_EQ(slide->GetParagraphLevelAt(1, position, &level), kQelOk);
        EXPECT_EQ(level, p == 3 || p == 4 ? 1u : 0u);
        ASSERT_EQ(slide->GetParagraphLengthAt(1, position, &length), kQelOk);
        // The length has to reach to the start of the next paragraph, mark included, or the
        // following queries would land in the wrong one.
        position += length;
    }
    // Every paragraph of the body was asked for: the cache holds the last ten of them; invalidating the
    // body's entries leaves the title's.
    ParagraphProperties title{};
    uint32_t length = 0;
    uint16_t level = 0;
    // Reads the title, text object 0, so that the cache holds an entry which invalidating object 1
    // must leave alone.
    ASSERT_EQ(slide->GetParagraphProperties(0, -1, 0, &length, &level, &title), kQelOk);
    ParagraphProperties cached{};
    CharacterProperties characters{};
    // Paragraph 9 is the newest of the body's entries, so the title's entry, added after it,
    // pushes out an older one first.
    EXPECT_TRUE(slide->FindParagraphCache(1, 9, &cached, &characters));
    EXPECT_TRUE(slide->FindParagraphCache(0, 0, &cached, &characters));
    slide->InvalidateCaches(1);
    EXPECT_FALSE(slide->FindParagraphCache(1, 9, &cached, &characters));
    EXPECT_TRUE(slide->FindParagraphCache(0, 0, &cached, &characters));
    // Gives back the reference from GetSlide before open closes the model at the end of the scope.
    slide->Release();
}

} // namespace

}  // namespace vistrel
