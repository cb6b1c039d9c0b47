// Scribon driven end to end by input scripts, as a user would: on copies of two corpus documents and on
// a new document of each format, one run types, formats through the Font, Paragraph and Bullets sheets,
// copies and pastes, inserts a bookmark, a hyperlink and (in .doc) a table, undoes and redoes, finds and
// replaces all, and saves from the menu. What was saved is then read by python-docx (.docx) and
// antiword (.doc). The scripts step whenever the program has nothing left to do, never on a timer.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

std::string Repeat(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += line;
    return s;
}

// The characters before the caret, selected with Shift and the left arrow.
std::string SelectBack(int characters) {
    return "keydown shift\n" + Repeat("key left\n", characters) + "keyup shift\n";
}

// The Font sheet over the selection: Arial (the first font of "A"), 14 points, bold, red.
std::string FontSheet() {
    return ScribonMenuKeys({5, 0}) + "text \"A\"\n" + "tap 50 106\nkey home\n" + Repeat("key down\n", 6) +
           "key enter\n"
           "tap 30 137\n"
           "tap 60 284\ntap 50 65\ntap 170 112\nkey softkey1\n"
           "key softkey1\n";
}
// The Font sheet's third page: superscript.
std::string SuperscriptSheet() {
    return ScribonMenuKeys({5, 0}) + "tap 100 284\ntap 30 62\nkey softkey1\n";
}
// The Paragraph sheet (in a metric locale): centred, 1.25 cm left, 12 pt after, exactly 12 pt. A value
// of the paragraph's own that a list lacks goes on top of that list, so entries are counted from its end.
std::string ParagraphSheet() {
    return ScribonMenuKeys({5, 1}) + "key down\n" + "tap 70 284\ntap 140 50\nkey end\n" +
           Repeat("key up\n", 11) +
           "tap 130 284\ntap 140 83\nkey end\nkey up\nkey up\n"
           "tap 140 106\nkey home\n" +
           Repeat("key down\n", 4) + "key softkey1\n";
}
// The Bullets sheet: page (0 bulleted, 1 numbered), the second cell of its first row.
std::string BulletsSheet(int page) {
    return ScribonMenuKeys({5, 2}) + "tap " + std::to_string(page == 0 ? 20 : 90) +
           " 284\ntap 118 84\nkey softkey1\n";
}

// A paragraph as docx_facts.py prints it: its "P" line, its text and its "R" lines.
struct FactParagraph {
    std::string header, text;
    std::vector<std::string> runs;
};

std::vector<FactParagraph> ReadFacts(const std::string& facts, std::vector<std::string>* others) {
    std::vector<FactParagraph> paragraphs;
    size_t at = 0;
    while (at < facts.size()) {
        size_t end = facts.find('\n', at);
        if (end == std::string::npos)
            end = facts.size();
        const std::string line = facts.substr(at, end - at);
        at = end + 1;
        if (line.rfind("P ", 0) == 0) {
            paragraphs.push_back({line, "", {}});
        } else if (line.rfind("R ", 0) == 0 && !paragraphs.empty()) {
            const size_t text = line.find(' ', 2) + 1, bar = line.rfind('|');
            paragraphs.back().runs.push_back(line.substr(text));
            paragraphs.back().text += line.substr(text, bar - text);
        } else {
            others->push_back(line);
        }
    }
    return paragraphs;
}

// The first paragraph whose text holds words (an empty one when none does).
FactParagraph ParagraphWith(const std::vector<FactParagraph>& paragraphs, const std::string& words) {
    for (const FactParagraph& p : paragraphs)
        if (p.text.find(words) != std::string::npos)
            return p;
    return {};
}

// The first run of a paragraph that starts with words, with its attributes ("" when none does).
std::string RunOf(const FactParagraph& p, const std::string& words) {
    for (const std::string& r : p.runs)
        if (r.rfind(words, 0) == 0)
            return r;
    return "";
}

// The list a paragraph header names ("-" outside lists).
std::string ListOf(const std::string& header) {
    const size_t at = header.find(" num=");
    return at == std::string::npos ? "-" : header.substr(at + 5);
}

class ScribonEndToEnd : public ScribonProcessTest {
protected:
    // The editing run shared by every document; table: insert a 3 x 2 table (the .doc runs); untitled:
    // the save goes through the save-as dialog, as "Made" in My Documents.
    static std::string EditingScript(bool table, bool untitled) {
        // Everything happens at the end of the document, which Go To > End of Document finds again
        // whatever a command did with the selection.
        const std::string toEnd = ScribonMenuKeys({7, 1});
        std::string s = "wait 100\n" + toEnd + "key enter\n";
        // Typing; the Font sheet on one word, which is then copied; superscript on the next.
        s += "text \"Alpha beta gamma\"\n" + SelectBack(5) + FontSheet() + ScribonMenuKeys({1, 3}) + toEnd;
        s += "text \" delta\"\n" + SelectBack(5) + SuperscriptSheet() + toEnd + "key enter\n";
        // The Paragraph sheet on a line of its own; the Bullets sheet twice.
        s += "text \"Centred line\"\n" + ParagraphSheet() + "key enter\n";
        s += "text \"Bullet item\"\n" + BulletsSheet(0) + "key enter\n";
        s += "text \"Number item\"\n" + BulletsSheet(1) + "key enter\n";
        // The copied word pasted.
        s += "text \"Pasted \"\n" + ScribonMenuKeys({1, 4}) + toEnd + "key enter\n";
        // A bookmark and a hyperlink over typed words.
        s += "text \"Mark here\"\n" + SelectBack(4) + ScribonMenuKeys({4, 1}) +
             "text \"Spot\"\nkey softkey1\n" + toEnd;
        s += "text \" and a site\"\n" + SelectBack(4) + ScribonMenuKeys({4, 2}) +
             "key tab\nkey end\ntext \"example.org\"\nkey softkey1\n" + toEnd + "key enter\n";
        // Undo takes back a typed word and redo brings it back; a second word stays undone.
        s += "text \"Kept\"\n" + ScribonMenuKeys({1, 0}) + ScribonMenuKeys({1, 1}) + "text \" Dropped\"\n" +
             ScribonMenuKeys({1, 0});
        s += toEnd + "key enter\ntext \"The fox and the fox\"\nkey enter\n";
        if (table)
            s +=
                ScribonMenuKeys({6, 0}) + "key end\nkey backspace\ntext \"3\"\nkey softkey1\ntext \"Cell\"\n";
        // Find; the find bar stands in for the menu bar until its pop-up's Cancel.
        s += ScribonMenuKeys({1, 6}) +
             "text \"fox\"\nkey softkey1\nkey softkey2\nkey down\nkey down\nkey enter\n";
        // Replace all from the find dialog, which takes the found word: from there to the end, Yes to go
        // on from the beginning, then the count.
        s += ScribonMenuKeys({1, 6}) + "key tab\ntext \"cat\"\nkey softkey2\nkey down\nkey enter\n"
                                       "dump @/continue.dump\nkey enter\ndump @/count.dump\nkey enter\n";
        // Saved from the menu; a new document through the save-as dialog.
        s += ScribonMenuKeys({0, 2});
        if (untitled)
            s += "dump @/saveas.dump\ntext \"Made\"\nkey softkey1\n";
        // Sent by mail from the File menu's Send sub-menu (its first item, E-mail).
        s += "dump @/saved.dump\n" + ScribonMenuKeys({0, 5, 0});
        // Then zipped and sent: the File menu's Send as Zip sub-menu (its first item, E-mail).
        s += ScribonMenuKeys({0, 6, 0}) + "wait 3000\n";
        s += "shot @/saved.png\nquit\n";
        return s;
    }

    // Runs the editing script over a corpus copy (corpus) or a new document of the format (1 .doc,
    // 2 .docx); the host path of the saved document, "" when the run failed.
    std::string EditAndSave(const char* corpus, DWORD newFileFormat, bool docx) {
        std::vector<std::string> args;
        std::string saved;
        if (corpus) {
            const std::string copy = CopyCorpus(corpus);
            if (copy.empty())
                return "";
            args.push_back(HostOf(copy));
            saved = HostOf(copy);
        } else {
            HKEY key = nullptr;
            EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(key, u"NewFileFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&newFileFormat),
                           sizeof newFileFormat);
            RegCloseKey(key);
            saved = device_.Root() + "/My Documents/Made" + (docx ? ".docx" : ".doc");
        }
        const int exit = Wait(Start("edit", EditingScript(!docx, corpus == nullptr), args, "240x320", false,
                                    {{"TESSARY_LOCALE", "en-GB"}}),
                              120000);
        EXPECT_EQ(exit, 0) << Errors("edit");
        if (exit != 0 || !std::filesystem::exists(saved)) {
            ADD_FAILURE() << "nothing saved at " << saved << "\n" << Dump("saved.dump");
            return "";
        }
        // The mail's outbox file names the saved document.
        std::string outbox;
        std::error_code missing;
        for (const auto& entry :
             std::filesystem::directory_iterator(device_.Root() + "/Windows/Outbox", missing)) {
            std::string text;
            if (ReadHostFile(entry.path().string(), text))
                outbox += text;
        }
        std::string devicePath = saved.substr(device_.Root().size());
        std::replace(devicePath.begin(), devicePath.end(), '/', '\\');
        EXPECT_NE(outbox.find("Attachment: " + devicePath + "\n"), std::string::npos) << outbox;
        const std::string zip = devicePath.substr(0, devicePath.rfind('.')) + ".zip";
        EXPECT_NE(outbox.find("Attachment: " + zip + "\n"), std::string::npos) << outbox;
        std::string zipHost = zip;
        std::replace(zipHost.begin(), zipHost.end(), '\\', '/');
        EXPECT_TRUE(std::filesystem::exists(device_.Root() + zipHost)) << zipHost;
        // The peer script keeps what was saved, for LibreOffice to read.
        if (const char* keep = std::getenv("TESSARY_END_TO_END_OUTPUT")) {
            std::filesystem::create_directories(keep);
            const std::string name =
                std::string(corpus ? "corpus-" : "new-") + (docx ? "document.docx" : "document.doc");
            std::filesystem::copy_file(saved, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return saved;
    }

    // What python-docx reads from a saved .docx: each step's mark.
    static void CheckDocx(const std::string& path) {
        const std::string facts = CommandOutput("/usr/bin/python3 '" + SourceDir() +
                                                "/word/app/samples/tests/docx_facts.py' '" + path + "' 2>&1");
        std::vector<std::string> others;
        const std::vector<FactParagraph> paragraphs = ReadFacts(facts, &others);
        auto has = [&](const std::string& line) {
            for (const std::string& o : others)
                if (o.rfind(line, 0) == 0)
                    return true;
            return false;
        };
        const FactParagraph first = ParagraphWith(paragraphs, "Alpha beta gamma");
        EXPECT_NE(RunOf(first, "gamma").find("b=1 i=0 sz=28 color=FF0000 va=- font=Arial"), std::string::npos)
            << facts;
        EXPECT_NE(RunOf(first, "delta").find("va=superscript"), std::string::npos) << facts;
        EXPECT_NE(ParagraphWith(paragraphs, "Centred line")
                      .header.find("jc=center left=709 after=240 line=240/exact"),
                  std::string::npos)
            << facts;
        const std::string bullets = ListOf(ParagraphWith(paragraphs, "Bullet item").header),
                          numbers = ListOf(ParagraphWith(paragraphs, "Number item").header);
        EXPECT_NE(bullets, "-") << facts;
        EXPECT_NE(numbers, "-") << facts;
        EXPECT_NE(bullets, numbers) << facts;
        // Pasted through the clipboard's formatted copy: bold and red kept.
        EXPECT_NE(RunOf(ParagraphWith(paragraphs, "Pasted gamma"), "gamma").find("b=1"), std::string::npos)
            << facts;
        EXPECT_NE(RunOf(ParagraphWith(paragraphs, "Pasted gamma"), "gamma").find("color=FF0000"),
                  std::string::npos)
            << facts;
        EXPECT_TRUE(has("B Spot")) << facts;
        EXPECT_TRUE(has("H http://example.org")) << facts;
        EXPECT_FALSE(ParagraphWith(paragraphs, "Kept").header.empty()) << facts;
        EXPECT_TRUE(ParagraphWith(paragraphs, "Dropped").header.empty()) << facts;
        EXPECT_FALSE(ParagraphWith(paragraphs, "The cat and the cat").header.empty()) << facts;
        EXPECT_EQ(facts.find("fox"), std::string::npos) << facts;
    }

    // What antiword reads from a saved .doc: the text of each step and the table's row of three cells.
    static void CheckDoc(const std::string& path) {
        int status = -1;
        const std::string text = CommandOutput("antiword '" + path + "' 2>&1", &status);
        if (status == 127)
            return;
        ASSERT_EQ(status, 0) << text;
        for (const char* words : {"Alpha beta gamma", "Centred line", "Bullet item", "Number item",
                                  "Pasted gamma", "Mark here and a site", "Kept", "The cat and the cat"})
            EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
        EXPECT_EQ(text.find("Dropped"), std::string::npos) << text;
        EXPECT_EQ(text.find("fox"), std::string::npos) << text;
        // Rows of three cells: four bars on a line.
        size_t rows = 0;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(at, end - at);
            if (std::count(line.begin(), line.end(), '|') == 4)
                ++rows;
            at = end + 1;
        }
        EXPECT_EQ(rows, 2u) << text;
        // Every character lies inside a paragraph for a reader that looks paragraphs up at each character,
        // the table's (two rows of three cells and a row end, and "Cell") inside the table.
        if (system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0)
            return;
        const std::string flags =
            CommandOutput("/usr/bin/python3 '" + SourceDir() +
                          "/word/doc/model/tests/doc_paragraph_flags.py' '" + path + "'");
        EXPECT_EQ(flags.find('?'), std::string::npos) << flags;
        EXPECT_NE(flags.find(std::string(2 * 4 + 4, 't')), std::string::npos) << flags;
    }
};

} // namespace

TEST_F(ScribonEndToEnd, ACopyOfSimpleDocTakesTheEditingRun) {
    if (CorpusPath("ole2/doc/simple.doc").empty())
        GTEST_SKIP() << "no corpus";
    const std::string saved = EditAndSave("ole2/doc/simple.doc", 0, false);
    if (!saved.empty())
        CheckDoc(saved);
}

TEST_F(ScribonEndToEnd, ACopyOfSampleDocDocxTakesTheEditingRun) {
    if (CorpusPath("ooxml/docx/SampleDoc.docx").empty())
        GTEST_SKIP() << "no corpus";
    const std::string saved = EditAndSave("ooxml/docx/SampleDoc.docx", 0, true);
    if (!saved.empty())
        CheckDocx(saved);
}

TEST_F(ScribonEndToEnd, ANewDocTakesTheEditingRun) {
    const std::string saved = EditAndSave(nullptr, 1, false);
    if (!saved.empty())
        CheckDoc(saved);
}

TEST_F(ScribonEndToEnd, ANewDocxTakesTheEditingRun) {
    const std::string saved = EditAndSave(nullptr, 2, true);
    if (!saved.empty())
        CheckDocx(saved);
}

// LibreOffice's reading of the four saved documents (data/make_end_to_end_peers.py, run once, its report
// committed): every step of the run shows, the table in the .doc files.
TEST(ScribonEndToEndPeers, LibreOfficeSeesEveryStepInEachSavedDocument) {
    std::string report;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/app/samples/tests/data/end_to_end_peers.txt", report));
    int files = 0, checks = 0;
    std::string file;
    for (size_t at = 0; at < report.size();) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.rfind("# ", 0) == 0) {
            file = line;
            ++files;
            continue;
        }
        const bool docx = file.find(".docx,") != std::string::npos;
        const bool tableLine = line.find("table") != std::string::npos;
        ++checks;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), docx && tableLine ? "no" : "yes") << file << ": " << line;
    }
    EXPECT_EQ(files, 4);
    EXPECT_GE(checks, 4 * 18);
}

}  // namespace scribon
