// Scribon as a process on documents made for what the view must follow: a wide table scrolled into view
// brings the horizontal bar whatever scrolled it there, text typed over a picture in a table cell scrolled
// sideways is drawn as a fresh start on the saved file draws it, and a key typed into a title bound to a
// document property is refused in words, once. The documents are made by tests/data/make_view_fixtures.py.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace scribon_view_test {

namespace {

constexpr int kFile = 0;

// The lines of a window dump that describe a visible horizontal scroll bar (its style's bit 0 clear).
std::vector<std::string> HorizontalBars(const std::string& dump) {
    std::vector<std::string> bars;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("ScrollBar ");
        const size_t style = line.find("style=0x");
        if (at == std::string::npos || style == std::string::npos ||
            line.find(" visible") == std::string::npos)
            continue;
        const unsigned long bits = std::stoul(line.substr(style + 8, 8), nullptr, 16);
        if ((bits & 1) == 0)
            bars.push_back(line);
    }
    return bars;
}

// The dialogs a window dump shows, by their top-level lines.
std::vector<std::string> Dialogs(const std::string& dump) {
    std::vector<std::string> dialogs;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Dialog ", 0) == 0)
            dialogs.push_back(line);
    return dialogs;
}

// Whether the document area shows a table's rule: a row of at least 150 dark pixels in one run (no line of
// text is that dark that long).
bool ShowsARule(const ScribonShot& shot) {
    for (int y = 27; y < 255; ++y) {
        int run = 0;
        for (int x = 0; x < 229; ++x) {
            run = ScribonDark(shot.At(x, y)) ? run + 1 : 0;
            if (run >= 150)
                return true;
        }
    }
    return false;
}

// The pixels that differ between two screens within [x0, x1) x [y0, y1).
std::set<std::pair<int, int>> Differing(const ScribonShot& a, const ScribonShot& b, int x0, int y0, int x1,
                                        int y1) {
    std::set<std::pair<int, int>> differing;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char *p = a.At(x, y), *q = b.At(x, y);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2])
                differing.insert({x, y});
        }
    return differing;
}

bool Red(const unsigned char* p) {
    return p[0] > 150 && p[1] < 90 && p[2] < 90;
}

} // namespace

class ScribonViewTest : public ScribonProcessTest {};

// The table lies below the first screen and is wider than it. Whatever scrolls it into view (taps in the
// vertical bar's trough, the page keys in scroll mode) brings the horizontal bar with it, at once: at each
// step the bar shows exactly when the table does. The bar used to come only after the caret moved.
TEST_F(ScribonViewTest, AWideTableScrolledIntoViewBringsTheHorizontalBar) {
    struct Case {
        const char* document;
        const char* how;
        std::string start; // before the steps
        std::string step;
    } cases[] = {
        {"wide-table.doc", "trough taps", "", "tap 234 250\nwait 300\n"},
        {"wide-table.docx", "trough taps", "", "tap 234 250\nwait 300\n"},
        {"wide-table.docx", "page keys", "key softkey1\nwait 200\n", "key down\nwait 300\n"},
    };
    constexpr int kSteps = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + ", " + c.how);
        const std::string doc = CopyFixture(c.document);
        ASSERT_FALSE(doc.empty());
        std::string script = "wait 1000\n" + c.start;
        for (int k = 0; k <= kSteps; ++k) {
            if (k > 0)
                script += c.step;
            script += "dump @/step" + std::to_string(k) + ".dump\nshot @/step" + std::to_string(k) + ".png\n";
        }
        script += "quit\n";
        ASSERT_EQ(Run("wide", script, {HostOf(doc)}), 0) << Errors("wide");
        int tableSteps = 0;
        for (int k = 0; k <= kSteps; ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            ScribonShot shot;
            ASSERT_TRUE(shot.Read(Path("step" + std::to_string(k) + ".png"))) << Errors("wide");
            const bool table = ShowsARule(shot);
            const std::vector<std::string> bars = HorizontalBars(Dump("step" + std::to_string(k) + ".dump"));
            EXPECT_EQ(bars.size(), table ? 1u : 0u) << (table ? "the table is in view" : "no table in view");
            tableSteps += table ? 1 : 0;
            if (k == 0)
                EXPECT_FALSE(table) << "the table lies below the first screen";
        }
        EXPECT_GT(tableSteps, 0) << "the steps never brought the table into view";
    }
}

// A small picture in the middle cell of a table wider than the screen: scrolled sideways to it, a double
// tap selects it and typing replaces it. The screen then equals a fresh start on the saved file scrolled
// the same way: the typed word drawn where the picture was, the picture gone. The cells a sideways scroll
// made kept a buffer cut to the old width, so the typed word was never drawn and the picture stayed.
TEST_F(ScribonViewTest, TextTypedOverAPictureInACellScrolledSidewaysIsDrawnAsAFreshStartDrawsIt) {
    const std::string doc = CopyFixture("picture-cell.doc");
    ASSERT_FALSE(doc.empty());
    const std::string sideways = "tap 200 262\nwait 300\ntap 10 262\nwait 300\n";
    ASSERT_EQ(Run("typed",
                  "wait 1000\n" + sideways + "shot @/before.png\ntap 38 70\ntap 38 70\nwait 300\n" +
                      "text \"Zd\"\nwait 300\n" + ScribonMenuKeys({kFile, 2}) +
                      "wait 500\nshot @/typed.png\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("typed");
    ASSERT_EQ(Run("fresh", "wait 1000\n" + sideways + "shot @/fresh.png\nquit\n", {HostOf(doc)}), 0)
        << Errors("fresh");
    ScribonShot before, typed, fresh;
    ASSERT_TRUE(before.Read(Path("before.png")));
    ASSERT_TRUE(typed.Read(Path("typed.png")));
    ASSERT_TRUE(fresh.Read(Path("fresh.png")));
    ASSERT_GT(before.Count(2, 27, 228, 120, Red), 100) << "the picture is in view before the edit";
    // The saved document holds the typed word in place of the picture.
    const std::string dump = CommandOutput(BinaryDir() + "/bin/docdump --main '" + HostOf(doc) + "' 2>&1");
    EXPECT_NE(dump.find("a1\nZd\nc1"), std::string::npos) << dump;
    EXPECT_EQ(fresh.Count(2, 27, 228, 120, Red), 0) << "the saved file has no picture";
    // The document area, every pixel: a caret standing in the edited screen is all that may differ.
    const std::set<std::pair<int, int>> differing = Differing(typed, fresh, 0, 26, 240, 269);
    EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing))
        << "pixels differ from a fresh start on the saved file:" << TestPixelList(differing);
}

// The title stands in a content control bound to the document's title property, which the model does not
// change. Typing into it is refused in words, once: the letters of the burst and those typed after the
// notice at the same place bring no second notice, and the title stays. A tap that sets the caret anew
// makes the next refusal told again.
TEST_F(ScribonViewTest, TypingInATitleBoundToADocumentPropertyIsRefusedInWordsOnce) {
    const std::string doc = CopyFixture("bound-title.docx");
    ASSERT_FALSE(doc.empty());
    ASSERT_EQ(Run("bound",
                  "wait 1000\nshot @/shown.png\ntap 60 36\nwait 300\ntext \"Zebra\"\nwait 300\n"
                  "dump @/told.dump\nkey enter\nwait 300\ntext \"Zeb\"\nwait 300\ndump @/again.dump\n"
                  "shot @/kept.png\ntap 40 36\nwait 300\ntext \"Q\"\nwait 300\ndump @/anew.dump\nkey enter\n"
                  "wait 300\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("bound");
    const std::vector<std::string> told = Dialogs(Dump("told.dump"));
    ASSERT_EQ(told.size(), 1u) << Dump("told.dump");
    EXPECT_NE(Dump("told.dump")
                  .find("text=\"This text shows a property of the document, such as its title, so it "
                        "cannot be changed here.\""),
              std::string::npos)
        << Dump("told.dump");
    EXPECT_TRUE(Dialogs(Dump("again.dump")).empty())
        << "told again for the same place: " << Dump("again.dump");
    EXPECT_EQ(Dialogs(Dump("anew.dump")).size(), 1u) << "a tap sets the caret anew: " << Dump("anew.dump");
    // The title as it was: the screen after the refused keys is the one before them (the tap's selection
    // goes with the first key; a caret may stand at the title's start).
    ScribonShot shown, kept;
    ASSERT_TRUE(shown.Read(Path("shown.png")));
    ASSERT_TRUE(kept.Read(Path("kept.png")));
    const std::set<std::pair<int, int>> differing = Differing(shown, kept, 0, 26, 228, 120);
    EXPECT_TRUE(differing.empty() || TestCaretColumnOnly(differing)) << "the title's lines changed:"
                                                                     << TestPixelList(differing);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

} // namespace scribon_view_test

} // namespace scribon
