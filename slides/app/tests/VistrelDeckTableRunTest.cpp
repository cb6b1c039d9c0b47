// Decks that other programs open and that once stopped Vistrel, each in a process of its own: a slide
// without a title typed on (both formats), a title of the outline that no shape shows, an empty placeholder
// beside a table of boxes, a current user holding only a user name, a notes page the directory lost,
// templates, and decks without slides. Each deck opens without an error box, takes what is typed where other
// readers show it (pptdump reads the save back). Keys a design without a title refuses are
// VistrelTitleRunTest's. The decks are made by make_fault_decks.py; one comes from the corpus.
#include "slides/app/tests/VistrelRunSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vistrel_deck_table_run_test {

namespace {

constexpr int kFileMenu = 0;

// What a case does after the deck opened, and what it then checks.
enum class Step {
    Open,         // the first slide shows; nothing else
    OpenAndQuit,  // shows and quits: the file stays byte for byte
    TypeAndSave,  // types a title in the outline and saves: the title is in the file, on a placeholder
    SaveAsOwnKind // types, saves in place and saves as another name: both keep the package's kind
};

struct DeckCase {
    const char* name;
    const char* deck; // in the test data's decks folder, or "corpus:" and a corpus path
    Step step;
};

void PrintTo(const DeckCase& c, std::ostream* out) {
    *out << c.name;
}

const char kTitle[] = "Zebrafish";

class VistrelDeckTableRunTest : public VistrelProcessTest, public ::testing::WithParamInterface<DeckCase> {
protected:
    // The deck copied into "\My Documents"; its device path ("" when the corpus is not there).
    std::string Deck(const std::string& deck) {
        return deck.rfind("corpus:", 0) == 0 ? CopyCorpus(deck.substr(7)) : CopyTestDeck(deck);
    }
    std::string Tool(const std::string& option, const std::string& hostPath) {
        return VistrelToolOutput({BinaryDir() + "/bin/pptdump", option, hostPath}, "2>&1");
    }
    // The package's content types, read by unzip (whose name patterns take the brackets literally only
    // escaped).
    static std::string ContentTypes(const std::string& hostPath) {
        return VistrelToolOutput({"unzip", "-p", hostPath, "\\[Content_Types\\].xml"}, "2>/dev/null");
    }
};

// The view key goes slide -> notes -> outline; the caret stands at the start of the first slide's title item.
const char kToOutline[] = "key softkey1\nwait 300\nkey softkey1\nwait 300\n";

TEST_P(VistrelDeckTableRunTest, OpensAndTakesWhatIsTyped) {
    const DeckCase& c = GetParam();
    const std::string deck = Deck(c.deck);
    if (deck.empty() && std::string(c.deck).rfind("corpus:", 0) == 0)
        GTEST_SKIP() << "no corpus";
    ASSERT_FALSE(deck.empty()) << "no deck " << c.deck;
    const std::string host = HostOf(deck);
    std::string original;
    ASSERT_TRUE(ReadHostFile(host, original));
    SetVistrelDword(u"ErrorOccurred", 0);
    std::string script = "wait 1500\ndump @/open.dump\n";
    switch (c.step) {
    case Step::Open:
    case Step::OpenAndQuit:
        break;
    case Step::TypeAndSave:
        script += std::string(kToOutline) + "text \"" + kTitle + "\"\nwait 1000\ndump @/typed.dump\n" +
                  VistrelMenuKeys({kFileMenu, 2}) + "wait 500\n";
        break;
    case Step::SaveAsOwnKind:
        script += std::string(kToOutline) + "text \"" + kTitle + "\"\nwait 1000\n" + VistrelMenuKeys({kFileMenu, 2}) +
                  "wait 500\n" + VistrelMenuKeys({kFileMenu, 3}) + "text \"copy\"\nkey softkey1\nwait 1500\n";
        break;
    }
    script += "quit\n";
    ASSERT_EQ(Run("deck", script, {host}), 0) << Errors("deck");
    const std::string opened = Dump("open.dump");
    EXPECT_EQ(opened.find("Dialog text="), std::string::npos) << "a box at open:\n" << opened;
    EXPECT_NE(opened.find("softkey 1 id=45252"), std::string::npos) << "no deck shown:\n" << opened;
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << Errors("deck");

    std::string now;
    ASSERT_TRUE(ReadHostFile(host, now));
    switch (c.step) {
    case Step::Open:
        break;
    case Step::OpenAndQuit:
        EXPECT_TRUE(now == original) << "a deck opened and closed unedited is not written";
        break;
    case Step::TypeAndSave: {
        EXPECT_EQ(Dump("typed.dump").find("Dialog text="), std::string::npos) << Dump("typed.dump");
        // Typed at the start of the title there is, or as the whole of a title made for it.
        const std::string texts = Tool("--texts", host);
        EXPECT_NE(texts.find(std::string("\nslide 0\ntitle ") + kTitle), std::string::npos) << texts;
        if (host.size() > 4 && host.compare(host.size() - 4, 4, ".ppt") == 0) {
            // A placeholder shape shows the title on the slide: title (13) or centred title (15).
            const std::string slides = Tool("--slides", host);
            const size_t slide0 = slides.find("\nslide 0 "), slide1 = slides.find("\nmaster 0 ");
            const std::string first = slides.substr(slide0, slide1 - slide0);
            EXPECT_TRUE(first.find("/13/") != std::string::npos || first.find("/15/") != std::string::npos)
                << first;
        }
        break;
    }
    case Step::SaveAsOwnKind: {
        const std::string type = ContentTypes(host);
        EXPECT_NE(type.find("presentationml.template.main+xml"), std::string::npos) << type;
        const std::string copy = device_.Root() + "/My Documents/copy.potx";
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(copy, bytes)) << "no copy.potx:\n" << Errors("deck");
        EXPECT_NE(ContentTypes(copy).find("presentationml.template.main+xml"), std::string::npos);
        EXPECT_NE(Tool("--texts", copy).find(kTitle), std::string::npos) << Tool("--texts", copy);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Decks, VistrelDeckTableRunTest,
    ::testing::Values(DeckCase{"NoTitlePptTypesATitle", "notitle.ppt", Step::TypeAndSave},
                      DeckCase{"NoTitlePptxTypesATitle", "notitle.pptx", Step::TypeAndSave},
                      DeckCase{"ShapelessTitleTypedGetsAShape", "corpus:ole2/ppt/WithMacros.ppt", Step::TypeAndSave},
                      DeckCase{"EmptyPlaceholderBesideBoxes", "boxtable.ppt", Step::Open},
                      DeckCase{"CurrentUserOnlyAUserName", "username.ppt", Step::TypeAndSave},
                      DeckCase{"NotesPageLostFromTheDirectory", "lostnotes.ppt", Step::Open},
                      DeckCase{"TemplateSavesAsATemplate", "template.potx", Step::SaveAsOwnKind},
                      DeckCase{"MacroTemplate", "macro.potm", Step::Open},
                      DeckCase{"NoSlidesPptUnedited", "noslides.ppt", Step::OpenAndQuit},
                      DeckCase{"NoSlidesPptTyped", "noslides.ppt", Step::TypeAndSave},
                      DeckCase{"NoSlidesPptxUnedited", "noslides.pptx", Step::OpenAndQuit},
                      DeckCase{"NoSlidesPptxTyped", "noslides.pptx", Step::TypeAndSave}),
    [](const ::testing::TestParamInfo<DeckCase>& info) { return info.param.name; });

} // namespace

}  // namespace vistrel_deck_table_run_test

}  // namespace vistrel
