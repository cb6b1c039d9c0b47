// Vistrel killed at moments of a real-clock run of typing and saving placed by its marker dumps (while
// typing, inside a save, after a save it has seen run), on a .ppt and a .pptx: each next start restores
// every word a save took in and every word typed more than a second before the kill (read back by
// pptdump from the file a save after the restore writes, the deck's own title behind them once), and once
// that run has ended no temporary sibling stays beside the deck and no work file in Vistrel's folders. The
// seed is fixed; scripts/kill-sweep.sh runs the same sweep with many kills.
#include "slides/app/tests/VistrelRunSupport.h"
#include "wince/testing/KillSweep.h"

#include <csignal>
#include <filesystem>
#include <random>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vistrel_kill_sweep_test {

namespace {

constexpr int kFileMenu = 0, kSave = 2;
constexpr int kWords = 40, kWordsASave = 10;

struct SweptDeck {
    const char* name;
    const char* corpus;
    const char* as;
};

std::string Word(int i) {
    char text[8];
    snprintf(text, sizeof text, "w%02d", i);
    return text;
}

class VistrelKillSweepTest : public VistrelProcessTest, public ::testing::WithParamInterface<SweptDeck> {
protected:
    // The first slide's title as pptdump reads it, or "" when pptdump cannot read the deck.
    std::string Title(const std::string& hostPath) {
        const std::string out =
            VistrelToolOutput({BinaryDir() + "/bin/pptdump", "--texts", hostPath}, "2>&1");
        const std::string key = "\nslide 0\ntitle ";
        const size_t at = out.find(key);
        if (at == std::string::npos)
            return "";
        const size_t from = at + key.size();
        return out.substr(from, out.find('\n', from) - from);
    }
    // With TESSARY_KILL_SWEEP_SAVED_DIR set, each restored and saved deck is kept there with the title
    // pptdump read, for LibreOffice to read by hand (slides/app/tests/peer_kill_sweep.py).
    void KeepForThePeer(const std::string& hostPath, int kill, const std::string& title) {
        const char* keep = getenv("TESSARY_KILL_SWEEP_SAVED_DIR");
        if (!keep || !*keep)
            return;
        const std::string name =
            std::string(GetParam().name) + "-" + std::to_string(kill) + hostPath.substr(hostPath.rfind('.'));
        std::error_code error;
        std::filesystem::create_directories(keep, error);
        std::filesystem::copy_file(hostPath, std::string(keep) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing, error);
        std::string lines;
        (void)ReadHostFile(std::string(keep) + "/titles.tsv", lines);
        WriteHostFile(std::string(keep) + "/titles.tsv", lines + name + "\t" + title + "\n");
    }
};

TEST_P(VistrelKillSweepTest, EveryWordTypedASecondBeforeAKillIsRestored) {
    const SweptDeck deck = GetParam();
    if (CorpusPath(deck.corpus).empty())
        GTEST_SKIP() << "no corpus";
    const std::string title = KillSweepSquash(Title(CorpusPath(deck.corpus)));
    ASSERT_FALSE(title.empty());

    // Into the outline (slide, notes, outline), where the caret stands before the first title; words with a
    // marker dump after each, a save from the menu every tenth, marked before its key and once it has run.
    const std::string save = VistrelMenuKeys({kFileMenu, kSave});
    std::string script = "wait 1500\nkey softkey1\nwait 300\nkey softkey1\nwait 300\ndump @/open.dump\n";
    std::string typed;
    for (int i = 1; i <= kWords; ++i) {
        script += "text \"" + Word(i) + " \"\ndump @/w" + std::to_string(i) + ".dump\nwait 120\n";
        if (i % kWordsASave == 0)
            script += KillSweepSaveKeys(save, i / kWordsASave) + "wait 600\n";
        typed += Word(i);
    }
    script += "stay\n";

    const int document = std::string(deck.name) == "Pptx" ? 1 : 0;
    std::mt19937 random(KillSweepSeed() + document);
    const int kills = KillSweepKills(2);
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string doc = CopyCorpus(deck.corpus, deck.as);
        SetVistrelDword(u"CurrentId", 0);
        const KillSweepMoment moment =
            KillSweepChooseMoment(kill, document, kWords, kWordsASave, "w", random);
        std::string failure;
        const KillSweepMarks marks = KillSweepRun("Vistrel", HostOf(doc), device_.Root(), dir_, script,
                                                  moment, random, "w", kWords, kWordsASave, &failure);
        ASSERT_EQ(failure, "") << Errors("sweep");

        // The next start restores without a question of its own; the model's notice is answered, then the
        // restored deck is saved from the menu and the program ends.
        ASSERT_EQ(Run("restore", "wait 1500\nkey enter\nwait 500\n" + save + "wait 1000\nquit\n"), 0)
            << Errors("restore");
        const std::string pptdumpTitle = Title(HostOf(doc));
        const std::string text = KillSweepSquash(pptdumpTitle);
        KeepForThePeer(HostOf(doc), kill, pptdumpTitle);
        size_t common = 0;
        while (common < text.size() && common < typed.size() && text[common] == typed[common])
            ++common;
        const int words = int(common / 3);
        printf("kill-sweep %s: kill %d %s %d (%d saves run%s): %d typed, %d required, %d restored\n", deck.as,
               kill, KillSweepPhaseName(moment.phase), moment.save, marks.saves,
               marks.savingWhenKilled ? ", one saving" : "", marks.started, marks.required, words);
        EXPECT_GE(words, marks.required) << text;
        EXPECT_LE(words, marks.allowed) << text;
        // Behind the typed words (and a part of the next one at most) the deck's own title, once.
        const size_t rest = text.find(title.substr(0, 8), common);
        EXPECT_LE(rest, size_t(words) * 3 + 3) << text;
        EXPECT_EQ(text.substr(rest == std::string::npos ? 0 : rest), title) << text;
        EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << Errors("restore");
        EXPECT_EQ(KillSweepTemporaries({device_.Root() + "/My Documents", device_.Root() + "/Temp",
                                        device_.Root() + "/Application Data/Vistrel/Temp"}),
                  std::vector<std::string>{});
        EXPECT_EQ(KillSweepFolderFiles(device_.Root() + "/Application Data/Vistrel/Temp"),
                  std::vector<std::string>{});
    }
}

// What a save killed half way leaves beside the deck (its sibling, and the whole-file copy it starts
// from) goes when the deck is next opened; files of other names stay, also ones that only look alike.
TEST_F(VistrelProcessTest, TheSiblingsOfAKilledSaveGoWhenTheDeckIsOpenedAgain) {
    const std::string doc = CopyCorpus("ole2/ppt/SampleShow.ppt", "deck.ppt");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    const std::string folder = device_.Root() + "/My Documents/";
    const std::vector<std::string> left = {"$QT1F.tmp", "$QLA0C3.tmp", "$qt7.TMP"};
    const std::vector<std::string> kept = {"$QTreport.tmp", "$QT12345.tmp", "$QS12.tmp", "notes.tmp",
                                           "$QT1F.txt"};
    for (const std::string& name : left)
        WriteHostFile(folder + name, name == "$QT1F.tmp" ? "" : "a copy of the deck");
    for (const std::string& name : kept)
        WriteHostFile(folder + name, "the user's");
    ASSERT_EQ(Run("open", "wait 1500\nquit\n", {HostOf(doc)}), 0) << Errors("open");
    for (const std::string& name : left)
        EXPECT_FALSE(std::filesystem::exists(folder + name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder + name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Decks, VistrelKillSweepTest,
                         ::testing::Values(SweptDeck{"Ppt", "ole2/ppt/SampleShow.ppt", "sweep.ppt"},
                                           SweptDeck{"Pptx", "ooxml/pptx/SampleShow.pptx", "sweep.pptx"}),
                         [](const ::testing::TestParamInfo<SweptDeck>& info) { return info.param.name; });

} // namespace

}  // namespace vistrel_kill_sweep_test

}  // namespace vistrel
