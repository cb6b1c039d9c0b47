// Vistrel end to end, one program run per presentation: both samples made at build time, the corpus's
// SampleShow in both formats and a new presentation of each format go through one whole editing session by
// script (data/vistrel_end_to_end.script): typing in the outline (a line break in a title, a new paragraph
// in a body, demoted and promoted), notes in the notes view, find, replace and replace all, the clipboard,
// the slide order dialog, undo and redo, a save from the menu and one from the toolbar. pptdump reads what
// each save wrote; a .pptx is checked as python's zipfile reads it; the screens at chosen steps show the
// typed text where it belongs. Every step follows the program's idle state on the skipped clock.
#include "slides/app/tests/VistrelRunSupport.h"
#include "wince/testing/PythonPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vistrel_end_to_end_run_test {

namespace {

// One slide as pptdump --texts prints it: its "title ...", "body ..." and "notes ..." lines in order.
using SlideTexts = std::vector<std::string>;

// The slides of a file as pptdump reads them; empty when it cannot.
std::vector<SlideTexts> Texts(const std::string& hostPath) {
    std::istringstream in(VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--texts", hostPath}, "2>&1"));
    std::vector<SlideTexts> slides;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("slide ", 0) == 0)
            slides.emplace_back();
        else if (!slides.empty() && (line.rfind("title ", 0) == 0 || line.rfind("body ", 0) == 0 ||
                                     line.rfind("notes ", 0) == 0))
            slides.back().push_back(line);
        else if (line.rfind("error", 0) == 0)
            return {};
    }
    return slides;
}

std::string Show(const std::vector<SlideTexts>& slides) {
    std::string out;
    for (size_t i = 0; i < slides.size(); ++i) {
        out += "slide " + std::to_string(i) + "\n";
        for (const std::string& line : slides[i])
            out += "  " + line + "\n";
    }
    return out;
}

// Puts words in front of the slide's first line of a kind (pptdump joins breaks and runs of spaces into one
// space), or adds the line when the slide has none.
void Prefix(SlideTexts& slide, const std::string& kind, const std::string& words) {
    for (std::string& line : slide)
        if (line.rfind(kind + " ", 0) == 0) {
            line = kind + " " + words + " " + line.substr(kind.size() + 1);
            return;
        }
    slide.push_back(kind + " " + words);
}

// The screen at 240x320 with the device's fonts: outline lines 21 or 22 pixels apart, the first title's
// first line at y 40; the notes pane's first line at y 89 under the title pane.
constexpr int kLine = 22;
constexpr int kFirstLineY = 40;
constexpr int kNotesLineY = 89;

bool Ink(const unsigned char* p) {
    return p[0] < 90 && p[1] < 90 && p[2] < 90;
}

// The leftmost inked column of a text line (its middle at y) left of the scroll bar; 240 when it has none.
int FirstInk(const TestScreenshot& shot, int y) {
    for (int x = 22; x < 226; ++x)
        for (int dy = -6; dy <= 6; ++dy)
            if (Ink(shot.At(x, y + dy)))
                return x;
    return 240;
}

// Whether two pictures differ in the rectangle [x0, x1) x [y0, y1).
bool Differ(const TestScreenshot& a, const TestScreenshot& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                if (a.At(x, y)[c] != b.At(x, y)[c])
                    return true;
    return false;
}

struct EndToEndCase {
    const char* name;
    // The deck copied into "\My Documents": under the build folder ("run/...") or the corpus; none for a new
    // presentation of the suite's format newFormat.
    const char* deck;
    bool inBuild;
    DWORD newFormat;
    // The height of the second slide's first body line in the outline.
    int bodyY;
};

void PrintTo(const EndToEndCase& c, std::ostream* out) {
    *out << c.name;
}

const EndToEndCase kCases[] = {
    {"SamplePpt", "run/sample.ppt", true, 0, 130},
    {"SamplePptx", "run/sample.pptx", true, 0, 130},
    {"SampleShowPpt", "ole2/ppt/SampleShow.ppt", false, 0, 236},
    {"SampleShowPptx", "ooxml/pptx/SampleShow.pptx", false, 0, 236},
    {"NewPpt", nullptr, false, 1, 108},
    {"NewPptx", nullptr, false, 2, 108},
};

class VistrelEndToEndRunTest : public VistrelProcessTest, public ::testing::WithParamInterface<EndToEndCase> {
protected:
    // The script with its marks filled in for this case.
    std::string Script(const EndToEndCase& c) const {
        std::string script;
        EXPECT_TRUE(ReadHostFile(SourceDir() + "/slides/app/tests/data/vistrel_end_to_end.script", script));
        auto fill = [&](const std::string& mark, const std::string& with) {
            for (size_t at; (at = script.find(mark)) != std::string::npos;)
                script.replace(at, mark.size(), with);
        };
        // A deck opens in the slide view (the view key goes slide, notes, outline); a new presentation in
        // the outline. Its first save asks for a name.
        fill("{TO_OUTLINE}", c.deck ? "key softkey1\nwait 300\nkey softkey1\nwait 300" : "");
        fill("{SAVE_AS}", c.deck ? "" : "text \"E2e\"\nkey softkey1\nwait 1500");
        fill("{AFTER_SAVE}", "waitfor @/resume");
        fill("{BODY_Y}", std::to_string(c.bodyY));
        return script;
    }
    // A .pptx as python reads it: "ok" or its problems.
    static std::string PackageProblems(const std::string& hostPath) {
        std::string out;
        (void)RunPython({SourceDir() + "/slides/app/tests/pptx_package_check.py", hostPath}, &out);
        return out;
    }
    TestScreenshot Shot(const std::string& name) const {
        TestScreenshot shot;
        EXPECT_TRUE(shot.Read(Path(name))) << name;
        if (shot.width != 240 || shot.height != 320)
            ADD_FAILURE() << name << " is " << shot.width << "x" << shot.height;
        return shot;
    }
};

} // namespace

TEST_P(VistrelEndToEndRunTest, AWholeEditingSessionIsSavedAndShown) {
    const EndToEndCase& c = GetParam();
    const bool pptx = c.deck ? std::string(c.deck).ends_with(".pptx") : c.newFormat == 2;
    const std::string extension = pptx ? ".pptx" : ".ppt";
    std::vector<SlideTexts> original;
    std::string saved;
    if (c.deck) {
        std::string bytes;
        const std::string source = c.inBuild ? BinaryDir() + "/" + c.deck : CorpusPath(c.deck);
        if (!c.inBuild && source.empty())
            GTEST_SKIP() << "no corpus";
        ASSERT_TRUE(ReadHostFile(source, bytes)) << source;
        saved = device_.Root() + "/My Documents/deck" + extension;
        WriteHostFile(saved, bytes);
        original = Texts(saved);
    } else {
        SetVistrelDword(u"NewFileFormat", c.newFormat, kAppShellSuiteKey);
        saved = device_.Root() + "/My Documents/E2e" + extension;
        // A new presentation is filled with the placeholders' prompts, in the outline as in the file.
        original = {{"title Click to add title", "body Click to add subtitle"},
                    {"title Click to add title", "body Click to add text"}};
    }
    ASSERT_GE(original.size(), 2u) << Show(original);

    // After the menu's save: the first title with its line break and the pasted word, the typed word
    // replaced everywhere, the second slide's new paragraph, the first slide's notes.
    std::vector<SlideTexts> expected = original;
    Prefix(expected[0], "title", "Bilby Wombat Wombat");
    Prefix(expected[0], "notes", "Bilby and Bilby");
    Prefix(expected[1], "body", "Numbat Dingo");

    const int child = Start("session", Script(c), c.deck ? std::vector<std::string>{saved} : std::vector<std::string>{});
    const bool menuSaved = WaitForFile(Path("saved.dump"), 30000);
    std::vector<SlideTexts> first;
    std::string firstPackage = "ok\n";
    if (menuSaved) {
        first = Texts(saved);
        if (pptx)
            firstPackage = PackageProblems(saved);
    }
    WriteHostFile(Path("resume"), "");
    ASSERT_EQ(WaitChild(child, 60000), 0) << Errors("session");
    ASSERT_TRUE(menuSaved) << Errors("session");
    EXPECT_EQ(Show(first), Show(expected)) << "saved from the menu";
    EXPECT_EQ(firstPackage, "ok\n");

    // The questions of the search and its count.
    EXPECT_NE(Dump("outlineend.dump").find("The end of the outline has been reached."), std::string::npos)
        << Dump("outlineend.dump");
    EXPECT_NE(Dump("slidesend.dump").find("The end of the slides has been reached."), std::string::npos)
        << Dump("slidesend.dump");
    EXPECT_NE(Dump("replaced.dump").find("\"Vistrel replaced 2 matches.\""), std::string::npos)
        << Dump("replaced.dump");
    // The first slide moved down in the dialog, confirmed, undone and done again; saved from the toolbar.
    std::swap(expected[0], expected[1]);
    EXPECT_EQ(Show(Texts(saved)), Show(expected)) << "saved from the toolbar";
    if (pptx) {
        EXPECT_EQ(PackageProblems(saved), "ok\n");
    }
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    EXPECT_EQ(VistrelDword(u"CurrentId"), 0) << "all saved: nothing to restore";

    // The screens. The second slide's new paragraph: demoted it starts right of the paragraph before it,
    // promoted again level with it.
    const TestScreenshot start = Shot("start.png"), demoted = Shot("demoted.png"), promoted = Shot("promoted.png");
    const TestScreenshot title = Shot("title.png"), notesBefore = Shot("notesbefore.png"), notes = Shot("notes.png");
    const TestScreenshot ordered = Shot("ordered.png"), undone = Shot("undone.png"), redone = Shot("redone.png");
    if (HasFailure())
        return;
    const int numbat = FirstInk(demoted, c.bodyY), dingo = FirstInk(demoted, c.bodyY + kLine);
    EXPECT_LT(numbat, 120);
    EXPECT_GT(dingo, numbat + 4) << "demoted";
    // Bullets and first letters differ by a pixel or two.
    EXPECT_NEAR(FirstInk(promoted, c.bodyY + kLine), FirstInk(promoted, c.bodyY), 2) << "promoted";
    EXPECT_TRUE(Differ(start, promoted, 22, c.bodyY - 8, 226, c.bodyY + kLine + 8));
    // The first title's two lines: "Quokka" where the title began, "Wombat Wombat" on the line under it.
    EXPECT_TRUE(Differ(start, title, 22, kFirstLineY - 8, 120, kFirstLineY + 8));
    EXPECT_GT(title.Count(26, kFirstLineY - 8, 90, kFirstLineY + 8, Ink), 40);
    EXPECT_GT(title.Count(26, kFirstLineY + kLine - 8, 170, kFirstLineY + kLine + 8, Ink), 80);
    // The notes typed at the start of the notes pane.
    EXPECT_TRUE(Differ(notesBefore, notes, 0, kNotesLineY - 8, 160, kNotesLineY + 8));
    EXPECT_GT(notes.Count(0, kNotesLineY - 8, 160, kNotesLineY + 8, Ink), 80);
    // The title pane over the notes follows the order: the new first slide, the old one after the undo,
    // the new one again after the redo.
    EXPECT_TRUE(Differ(ordered, undone, 22, kFirstLineY - 8, 226, kFirstLineY + 8));
    EXPECT_FALSE(Differ(ordered, redone, 22, kFirstLineY - 8, 226, kFirstLineY + 8));
}

INSTANTIATE_TEST_SUITE_P(Decks, VistrelEndToEndRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

// A quit while the toolbar's save button has a dialog up (a read-only deck: its message, then Save As) ends
// the program cleanly: the close waits until the toolbar has delivered its click, and the deck is untouched.
TEST_F(VistrelProcessTest, AQuitDuringTheToolbarsSaveDialogEndsCleanly) {
    const std::string deck = CopyCorpus("ole2/ppt/SampleShow.ppt", "ro.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    ASSERT_EQ(chmod(HostOf(deck).c_str(), 0444), 0);
    // A new slide first, so that there is something to save.
    const std::string script = "wait 1500\nkey softkey2\nwait 200\nkey down\nkey down\nkey down\nkey right\n"
                               "wait 100\nkey enter\nwait 500\ntap 28 281\nwait 500\ndump @/message.dump\nquit\n";
    ASSERT_EQ(Run("ro", script, {HostOf(deck)}), 0) << Errors("ro");
    EXPECT_NE(Dump("message.dump").find("This presentation is read-only."), std::string::npos) << Dump("message.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_TRUE(now == original);
}

}  // namespace vistrel_end_to_end_run_test

}  // namespace vistrel
