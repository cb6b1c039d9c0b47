// The samples made at build time hold their content (python-docx reads sample.docx, antiword the
// sample.doc the controller typed), and the start script's headless run of Scribon shows the sample:
// its large heading at the top of the document and the toolbar above the menu bar.
#include "wince/testing/TestInk.h"
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace {

std::string SampleFolder() {
    return BinaryDir() + "/run";
}

std::string DocxFacts(const std::string& path) {
    return CommandOutput("/usr/bin/python3 '" + SourceDir() + "/word/app/samples/tests/docx_facts.py' '" +
                         path + "' 2>&1");
}

// Rows [first, last] of the screenshot's bands: runs of rows with at least minimum pixels that pass test
// across the whole width, between rows top and bottom.
template <typename Test>
std::vector<std::pair<int, int>> Bands(const ScribonShot& shot, int top, int bottom, int minimum, Test test) {
    std::vector<std::pair<int, int>> bands;
    for (int y = top; y < bottom && y < shot.height; ++y) {
        if (shot.Count(0, y, shot.width, y + 1, test) < minimum)
            continue;
        if (!bands.empty() && bands.back().second >= y - 1)
            bands.back().second = y;
        else
            bands.push_back({y, y});
    }
    return bands;
}

} // namespace

TEST(ScribonSamples, TheDocxSampleHoldsEachKindOfContent) {
    const std::string facts = DocxFacts(SampleFolder() + "/sample.docx");
    for (const char* fact : {
             "P 0 style=Heading1", "R 0 Tessary sample|",    // the heading
             "R 1 bold|b=1 i=0", "R 1 italic|b=0 i=1",       // bold and italic runs
             "P 2 style=ListBullet", "P 3 style=ListBullet", // a bulleted list
             "P 4 style=ListNumber", "P 5 style=ListNumber", // a numbered list
             "H https://example.com/tessary|Tessary site",   // the hyperlink
             "B Totals",                                     // the bookmark
             "T 2x3\nC 0 0 Item\nC 0 1 Count\nC 0 2 Price\nC 1 0 Tea\nC 1 1 2\nC 1 2 3.50\n", // the table
         })
        EXPECT_NE(facts.find(fact), std::string::npos) << fact << "\n" << facts;
    // Each list paragraph names its list itself (level 0), the bulleted one apart from the numbered one.
    auto list = [&](const std::string& paragraph) {
        const size_t at = facts.find("P " + paragraph + " ");
        const size_t num = at == std::string::npos ? at : facts.find(" num=", at);
        return num == std::string::npos ? std::string("?")
                                        : facts.substr(num + 5, facts.find('\n', num) - num - 5);
    };
    EXPECT_EQ(list("2").rfind("0/", 0), 0u) << facts;
    EXPECT_EQ(list("2"), list("3"));
    EXPECT_EQ(list("4").rfind("0/", 0), 0u) << facts;
    EXPECT_EQ(list("4"), list("5"));
    EXPECT_NE(list("2"), list("4"));
}

TEST(ScribonSamples, TheDocSampleTypedThroughTheControllerReadsBackInAntiword) {
    int status = -1;
    const std::string text = CommandOutput("antiword '" + SampleFolder() + "/sample.doc' 2>&1", &status);
    if (status == 127)
        GTEST_SKIP() << "no antiword";
    ASSERT_EQ(status, 0) << text;
    // Each paragraph in its order, the lists with their bullets and numbers.
    size_t at = 0;
    for (const char* line : {"Tessary sample\n", "This document shows bold and italic words.\n",
                             "Bulleted first\n", "Bulleted second\n", "1. Numbered first\n",
                             "2. Numbered second\n", "Read more on the Tessary site.\n", "Totals\n"}) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
    // The table's cells after the paragraphs, in rows (antiword draws a row's cells between bars).
    for (const char* cell : {"|Count", "|Price", "|2", "|3.50"})
        EXPECT_NE(text.find(cell, at), std::string::npos) << cell << "\n" << text;
}

TEST(ScribonRunScript, TheHeadlessStartShowsTheSampleHeadingAboveTheToolbar) {
    // A fresh start as a clean checkout has it: no device or run folder named, no display. The run folder
    // is the build's own, which no other test starts on at the same time (cmake/TestProperties.txt).
    const std::string command = "env -u DISPLAY -u TESSARY_DEVICE -u TESSARY_RUN_FOLDER -u TESSARY_INPUT "
                                "-u TESSARY_SCREENSHOT -u TESSARY_SCREEN -u TESSARY_INPUT_CLOCK TESSARY_DISPLAY=headless bash '" +
                                SourceDir() + "/scripts/start.sh' '" + BinaryDir() + "' 2>&1";
    std::string before, after;
    ASSERT_TRUE(ReadHostFile(SampleFolder() + "/sample.doc", before));
    int status = -1;
    const std::string output = CommandOutput(command, &status);
    ASSERT_EQ(status, 0) << output;
    const std::string shotPath = SampleFolder() + "/scribon.png";
    EXPECT_EQ(output, shotPath + "\n");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(shotPath)) << output;
    ASSERT_EQ(shot.width, 240);
    ASSERT_EQ(shot.height, 320);

    // The toolbar: rows of its grey across nearly the whole width, with dark button pictures on them,
    // in the lowest quarter of the screen.
    const auto toolbar =
        Bands(shot, shot.height * 3 / 4, shot.height, shot.width * 9 / 10, ScribonToolbarGrey);
    ASSERT_FALSE(toolbar.empty());
    const int toolbarTop = toolbar.front().first;
    EXPECT_GT(shot.Count(0, toolbarTop, shot.width, toolbar.back().second + 8, ScribonDark), 200);

    // The document's lines of dark text above the toolbar: the first is the heading, at the top of the
    // document area, and its letters are much taller than the body's in the line after it.
    const auto lines = Bands(shot, 0, toolbarTop, 3, ScribonDark);
    ASSERT_GE(lines.size(), 3u);
    const auto& heading = lines[0];
    const auto& body = lines[1];
    EXPECT_LT(heading.first, 45);
    const int headingHeight = heading.second - heading.first + 1, bodyHeight = body.second - body.first + 1;
    EXPECT_GE(headingHeight * 2, bodyHeight * 3) << headingHeight << " against " << bodyHeight;
    // The heading line spans most of its glyphs' width: "Tessary sample" at 18 points.
    EXPECT_GT(shot.Count(0, heading.first, shot.width, heading.second + 1, ScribonDark), 300);

    // The heading is bold, and so is the word "bold" of the line after it, whose "italic" leans: strokes
    // at least 1.3 times as wide as the regular words' (the heading's scaled by its size against the body's),
    // and the italic word's columns sheared right where the regular words stand upright.
    auto ink = [](const unsigned char* p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; };
    const std::vector<TestInkBox> words =
        TestInkWords(shot, 0, body.first, shot.width - 16, body.second + 1, 3, ink);
    ASSERT_EQ(words.size(), 6u) << "This document shows bold and italic";
    double regular = 0;
    for (size_t k : {0, 1, 2, 4})
        regular += TestInkStrokeWidth(shot, words[k], ink) / 4;
    const TestInkBox title{0, heading.first, shot.width - 16, heading.second + 1};
    EXPECT_GE(TestInkStrokeWidth(shot, title, ink), regular * 1.3 * 1.5) << "the 18-point title is bold";
    EXPECT_GE(TestInkStrokeWidth(shot, words[3], ink), regular * 1.3) << "\"bold\" is bold";
    for (size_t k : {0, 1, 2, 4})
        EXPECT_LE(std::abs(TestInkLean(shot, words[k], ink)), 0.05) << "word " << k;
    EXPECT_GE(TestInkLean(shot, words[5], ink), 0.1) << "\"italic\" leans";

    // The run answered the first start's questions in its own device folder, and the document shown is
    // the sample itself, left as it was made.
    EXPECT_TRUE(std::filesystem::exists(SampleFolder() + "/headless"));
    ASSERT_TRUE(ReadHostFile(SampleFolder() + "/sample.doc", after));
    EXPECT_TRUE(before == after);
}

// A picture deflated in a .docx package (python-docx stores every part deflated) is drawn as the picture,
// not as the grey crossed box of a missing one: a PNG whose left half is red and right half blue shows
// a red block with a blue block of the same height beside it, and no placeholder grey.
TEST(ScribonRunScript, ADeflatedPictureOfADocxIsDrawn) {
    const std::string folder = ScratchDir() + "/deflated";
    std::filesystem::create_directories(folder);
    int status = -1;
    const std::string made = CommandOutput(
        "/usr/bin/python3 -c \"import sys, docx; from PIL import Image; from docx.shared import Pt; "
        "im = Image.new('RGB', (60, 40), (255, 0, 0)); im.paste((0, 0, 255), (30, 0, 60, 40)); "
        "im.save(sys.argv[1] + '/half.png'); d = docx.Document(); d.add_paragraph('Picture:'); "
        "d.add_picture(sys.argv[1] + '/half.png', width=Pt(45)); d.save(sys.argv[1] + '/picture.docx')\" '" +
            folder + "' 2>&1",
        &status);
    if (status != 0) GTEST_SKIP() << "python-docx or PIL is not available: " << made;
    // The start script's headless run in a run folder of its own, which no other test shares.
    const std::string command = "env -u DISPLAY -u TESSARY_DEVICE -u TESSARY_INPUT -u TESSARY_SCREENSHOT "
                                "-u TESSARY_SCREEN -u TESSARY_INPUT_CLOCK TESSARY_DISPLAY=headless "
                                "TESSARY_RUN_FOLDER='" + folder + "/run' bash '" +
                                SourceDir() + "/scripts/start.sh' '" + BinaryDir() + "' scribon '" + folder +
                                "/picture.docx' 2>&1";
    const std::string output = CommandOutput(command, &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, folder + "/run/scribon.png\n");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(folder + "/run/scribon.png")) << output;
    auto exactly = [](int r, int g, int b) {
        return [=](const unsigned char* p) { return p[0] == r && p[1] == g && p[2] == b; };
    };
    const int red = shot.Count(0, 0, shot.width, shot.height / 2, exactly(255, 0, 0));
    const int blue = shot.Count(0, 0, shot.width, shot.height / 2, exactly(0, 0, 255));
    EXPECT_GT(red, 200) << "the picture's red half";
    EXPECT_NEAR(blue, red, red / 5 + 10) << "and its blue half, as large";
    EXPECT_EQ(shot.Count(0, 30, shot.width - 16, shot.height / 2, exactly(192, 192, 192)), 0)
        << "the missing picture's grey";
    // Red lies left of blue, row by row.
    for (int y = 0; y < shot.height / 2; ++y) {
        int lastRed = -1, firstBlue = shot.width;
        for (int x = 0; x < shot.width; ++x) {
            if (exactly(255, 0, 0)(shot.At(x, y))) lastRed = x;
            if (exactly(0, 0, 255)(shot.At(x, y))) firstBlue = std::min(firstBlue, x);
        }
        if (lastRed >= 0 && firstBlue < shot.width) EXPECT_LT(lastRed, firstBlue) << "row " << y;
    }
}

}  // namespace scribon
