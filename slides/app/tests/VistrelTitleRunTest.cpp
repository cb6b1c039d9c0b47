// Typing in the outline on a slide without a title shape, each deck in a process of its own (decks made by
// make_title_decks.py and make_fault_decks.py). Where the design gives a title placeholder, the key goes
// into one made as a new slide's is: the saved title is drawn on the slide by Vistrel when the deck is
// opened again, inside the box in which LibreOffice draws it (LibreOffice's reading of the same saved bytes
// is committed by peer_title_decks.py). Where the design gives none, every key is refused with the notice
// in words, once, and the file stays as it was.
#include "slides/app/tests/VistrelRunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vistrel_title_run_test {

namespace {

constexpr int kFileMenu = 0;
const char kTitle[] = "Zebrafish";
const char kRefusal[] = "This text cannot be edited.";
// The view key goes slide -> notes -> outline; the caret stands at the start of the first slide's title item.
const char kToOutline[] = "key softkey1\nwait 300\nkey softkey1\nwait 300\n";
// The view area of the 240 x 320 screen: below the task bar, above the toolbar.
constexpr int kViewTop = 26;
constexpr int kViewBottom = 268;

struct TitleCase {
    const char* name;
    const char* deck; // in the test data's decks folder
    bool takesTitle;  // false: the design has no title placeholder and the key is refused
};

void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

// The digest the peer script names a saved slide by: FNV-1a of the bytes.
std::string Digest(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// LibreOffice's committed reading of a saved deck: digest, kind of the title's shape, its box in
// thousandths of the slide, and the dark pixels inside it in LibreOffice's rendering.
struct PeerRow {
    std::string digest, kind;
    int box[4] = {0, 0, 0, 0};
    int ink = 0;
    bool found = false;
};

PeerRow PeerReading(const std::string& deck) {
    std::ifstream in(SourceDir() + "/slides/app/tests/data/title_decks_peer.tsv");
    PeerRow row;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind(deck + "\t", 0) != 0)
            continue;
        std::istringstream fields(line.substr(deck.size() + 1));
        std::getline(fields, row.digest, '\t');
        std::getline(fields, row.kind, '\t');
        std::string box;
        std::getline(fields, box, '\t');
        std::istringstream numbers(box);
        numbers >> row.box[0] >> row.box[1] >> row.box[2] >> row.box[3];
        fields >> row.ink;
        row.found = true;
    }
    return row;
}

bool White(const unsigned char* p) {
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
}

class VistrelTitleRunTest : public VistrelProcessTest, public ::testing::WithParamInterface<TitleCase> {
protected:
    // The saved slide's bytes as the peer script digests them: the whole .ppt, or the .pptx's slide part.
    std::string SavedSlide(const std::string& hostPath) {
        if (hostPath.size() > 5 && hostPath.compare(hostPath.size() - 5, 5, ".pptx") == 0)
            return VistrelToolOutput({"unzip", "-p", hostPath, "ppt/slides/slide1.xml"}, "2>/dev/null");
        std::string bytes;
        ReadHostFile(hostPath, bytes);
        return bytes;
    }
};

TEST_P(VistrelTitleRunTest, TheTypedTitleIsDrawnOrRefusedInWords) {
    const TitleCase& c = GetParam();
    const std::string deck = CopyTestDeck(c.deck);
    ASSERT_FALSE(deck.empty()) << "no deck " << c.deck;
    const std::string host = HostOf(deck);
    std::string original;
    ASSERT_TRUE(ReadHostFile(host, original));
    SetVistrelDword(u"ErrorOccurred", 0);
    const std::string save = VistrelMenuKeys({kFileMenu, 2}) + "wait 500\n";

    if (!c.takesTitle) {
        // Two keys, each answered by the notice (closed by Enter, which an accepted key would have taken as
        // a new line), then a save. Once closed, no second notice for the same key follows.
        ASSERT_EQ(Run("refused",
                      "wait 1500\n" + std::string(kToOutline) + "text \"Z\"\nwait 500\ndump @/typed.dump\n" +
                          "key enter\nwait 300\ndump @/closed.dump\ntext \"e\"\nwait 500\ndump @/again.dump\n" +
                          "key enter\nwait 300\ndump @/closedagain.dump\n" + save + "quit\n",
                      {host}),
                  0)
            << Errors("refused");
        for (const char* dump : {"closed.dump", "closedagain.dump"}) {
            const std::string text = Dump(dump);
            EXPECT_EQ(text.find("Dialog text="), std::string::npos) << dump << ": the notice came again\n" << text;
            EXPECT_NE(text.find("softkey 1 id=45252 \"Outline\""), std::string::npos) << dump << "\n" << text;
        }
        for (const char* dump : {"typed.dump", "again.dump"}) {
            const std::string text = Dump(dump);
            EXPECT_NE(text.find(kRefusal), std::string::npos) << dump << "\n" << text;
            size_t boxes = 0;
            for (size_t at = text.find("Dialog text="); at != std::string::npos; at = text.find("Dialog text=", at + 1))
                ++boxes;
            EXPECT_EQ(boxes, 1u) << "one notice per key\n" << text;
        }
        std::string now;
        ASSERT_TRUE(ReadHostFile(host, now));
        EXPECT_TRUE(now == original) << "a refused key changes nothing, and nothing is saved";
        EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << Errors("refused");
        return;
    }

    // Typed and saved from the slide view, so that the next start shows the slide again.
    ASSERT_EQ(Run("typed",
                  "wait 1500\nshot @/before.png\n" + std::string(kToOutline) + "text \"" + kTitle +
                      "\"\nwait 1000\ndump @/typed.dump\nkey softkey1\nwait 300\n" + save + "quit\n",
                  {host}),
              0)
        << Errors("typed");
    EXPECT_EQ(Dump("typed.dump").find("Dialog text="), std::string::npos) << Dump("typed.dump");
    EXPECT_EQ(VistrelTitle(host), kTitle);

    // LibreOffice's reading of these very bytes draws the title in a title shape.
    const PeerRow peer = PeerReading(c.deck);
    ASSERT_TRUE(peer.found) << c.deck << " has no row in title_decks_peer.tsv";
    EXPECT_EQ(Digest(SavedSlide(host)), peer.digest)
        << "the saved slide is not the one LibreOffice read: run slides/app/tests/peer_title_decks.py";
    EXPECT_EQ(peer.kind, "TitleTextShape");
    EXPECT_GT(peer.ink, 300) << "LibreOffice draws no title";

    // Vistrel opens the saved deck on the slide: what differs from the deck as it was is the title's ink,
    // inside LibreOffice's box of the title.
    ASSERT_EQ(Run("reopened", "wait 1500\nshot @/after.png\nquit\n", {host}), 0) << Errors("reopened");
    TestScreenshot before, after;
    ASSERT_TRUE(before.Read(Path("before.png")) && after.Read(Path("after.png")));
    ASSERT_EQ(after.width, 240);
    int top = -1, bottom = -1;
    for (int y = kViewTop; y < kViewBottom; ++y)
        if (White(after.At(1, y)) && White(after.At(238, y))) {
            if (top < 0)
                top = y;
            bottom = y + 1;
        }
    ASSERT_GT(top, 0) << "no slide in the view";
    const int height = bottom - top;
    EXPECT_NEAR(height, 180, 2) << "a 4:3 slide the width of the screen";
    int changed = 0, left = 240, right = -1, high = bottom, low = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < 240; ++x) {
            const unsigned char* a = before.At(x, y);
            const unsigned char* b = after.At(x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 96) {
                ++changed;
                left = std::min(left, x);
                right = std::max(right, x);
                high = std::min(high, y);
                low = std::max(low, y);
            }
        }
    EXPECT_GT(changed, 25) << "the title's ink";
    const int slack = 4;
    EXPECT_GE(left, peer.box[0] * 240 / 1000 - slack);
    EXPECT_LE(right, peer.box[2] * 240 / 1000 + slack);
    EXPECT_GE(high, top + peer.box[1] * height / 1000 - slack);
    EXPECT_LE(low, top + peer.box[3] * height / 1000 + slack);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << Errors("reopened");
}

INSTANTIATE_TEST_SUITE_P(
    Decks, VistrelTitleRunTest,
    ::testing::Values(TitleCase{"PptTextBoxSlideTakesTheMastersTitle", "notitle.ppt", true},
                      TitleCase{"PptOutlineTitleTakesTheMastersBodyAsItsPlaceholder", "outlinetitle.ppt", true},
                      TitleCase{"PptOutlineTitleOnABareMasterIsRefused", "outlinetitle-bare.ppt", false},
                      TitleCase{"PptOutlineBodyOnABareMasterGetsNoTitle", "outlinebody-bare.ppt", false},
                      TitleCase{"PptxTextBoxSlideTakesTheLayoutsTitle", "notitle.pptx", true},
                      TitleCase{"PptxDesignWithoutATitleIsRefused", "notitle-bare.pptx", false}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return info.param.name; });

} // namespace

}  // namespace vistrel_title_run_test

}  // namespace vistrel
