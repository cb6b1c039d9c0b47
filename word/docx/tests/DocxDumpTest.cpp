// docxdump as a program: a .docx printed in docdump's sections, headers and footers and list labels
// among them, so both formats' documents are checked the same way.
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace scribon {

namespace {

std::string DumpOutput(const std::string& tool, const std::string& file)
{
    std::string out;
    FILE* pipe = popen(("'" + BinaryDir() + "/bin/" + tool + "' '" + file + "' 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The lines of a dump's section ("== name ==" up to the next section).
std::string Section(const std::string& dump, const std::string& name)
{
    const size_t at = dump.find("== " + name + " ==\n");
    if (at == std::string::npos) return "<none>";
    const size_t start = at + name.size() + 7;
    const size_t next = dump.find("\n== ", start);
    return dump.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start);
}

TEST(DocxDumpTest, HeadersFootersAndListLabelsAsDocdumpPrintsThem)
{
    ASSERT_TRUE(std::filesystem::exists(BinaryDir() + "/bin/docxdump")) << "docxdump was not built";
    const std::string docx = CorpusPath("ooxml/docx/ThreeColHeadFoot.docx");
    const std::string doc = CorpusPath("ole2/doc/ThreeColHeadFoot.doc");
    if (docx.empty() || doc.empty()) GTEST_SKIP() << "no corpus";
    const std::string dump = DumpOutput("docxdump", docx);
    // The same document saved in both formats: both dumps hold the header's and the footer's text.
    const std::string headers = Section(dump, "headers");
    for (const char* text : {"First header column!", "Mid header", "Right header!", "Footer Left", "Footer Right"})
        EXPECT_NE(headers.find(text), std::string::npos) << text << "\n" << dump;
    if (std::filesystem::exists(BinaryDir() + "/bin/docdump")) {
        const std::string docHeaders = Section(DumpOutput("docdump", doc), "headers");
        for (const char* text : {"First header column!", "Footer Left"})
            EXPECT_NE(docHeaders.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(Section(dump, "main").find("HEADING"), Section(dump, "main").find("HEADING TEXT"));
    EXPECT_NE(Section(dump, "paragraphs").find("paragraph 0-107 style=\"Normal\" jc=0 label=\"\""),
              std::string::npos) << dump;

    // List labels, in docdump's form: a bullet, then the second level's "o".
    const std::string numbering = DumpOutput("docxdump", CorpusPath("ooxml/docx/Numbering.docx"));
    const std::string paragraphs = Section(numbering, "paragraphs");
    EXPECT_NE(paragraphs.find("paragraph 0-8 style=\"ListParagraph\" jc=0 label=\"\xC2\xB7\""), std::string::npos)
        << numbering;
    EXPECT_NE(paragraphs.find("paragraph 8-16 style=\"ListParagraph\" jc=0 label=\"o\""), std::string::npos);

    // A package without headers has no such section; a file that is no package fails with the error's name.
    const std::string plain = DumpOutput("docxdump", SourceDir() + "/word/docx/tests/data/reading/ruby.docx");
    EXPECT_EQ(Section(plain, "headers"), "<none>");
    EXPECT_NE(Section(plain, "main").find("\xE6\x9D\xB1\xE4\xBA\xAC"), std::string::npos) << plain;
    EXPECT_NE(DumpOutput("docxdump", SourceDir() + "/word/docx/tests/data/reading/sources.tsv").find("docxdump: "),
              std::string::npos);
}

// Symbols as the screen draws them, in both dumps: a w:sym, a Symbol or Wingdings run's character, and the
// "(" a .doc stores for an inserted symbol each print the character the font's glyph shows.
TEST(DocxDumpTest, SymbolCharactersAsTheScreenDrawsThem)
{
    const std::string folder = SourceDir() + "/word/docx/tests/data/symbols/";
    const std::string expected = "Angle 30\xC2\xB0 alpha \xCE\xB1 mu \xCE\xBC tick \xE2\x9C\x93 done\n";
    struct Case {
        const char* tool;
        const char* file;
    } const cases[] = {
        {"docxdump", "symbols.docx"}, {"docdump", "symbols.doc"}, {"docdump", "symbols-inserted.doc"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(std::filesystem::exists(BinaryDir() + "/bin/" + c.tool)) << c.tool << " was not built";
        const std::string main = DumpOutput(c.tool, "--main' '" + folder + c.file);
        EXPECT_EQ(main.substr(0, main.find('\n') + 1), expected) << c.tool << " " << c.file << "\n" << main;
        // The full dump's main text says the same.
        if (std::string(c.tool) == "docdump")
            EXPECT_NE(Section(DumpOutput(c.tool, folder + c.file), "main").find(expected), std::string::npos) << c.file;
    }
}

} // namespace

}  // namespace scribon
