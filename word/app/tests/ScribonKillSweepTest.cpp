// Scribon killed at moments of a real-clock run of typing, formatting and saving placed by its marker
// dumps (while typing, inside a save, after a save it has seen run), on a .doc and a .docx: each next
// start restores every word a save took in and every word typed more than a second before the kill
// (read back from the file a save after the restore writes), and no temporary file stays beside the
// document or in Scribon's folders. The seed is fixed; scripts/kill-sweep.sh runs the same sweep with many
// kills.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"
#include "wince/testing/KillSweep.h"

#include <random>

namespace scribon {

namespace {

// File > Save from the Menu soft key.
constexpr const char* kSaveKeys = "key softkey2\nwait 200\nkey right\nwait 100\nkey down\nkey down\nkey enter\n";
// The toolbar's bold button at 240 x 320: its own change, which ends the typing before it.
constexpr const char* kTapBold = "tap 132 282\n";
constexpr int kWords = 40, kWordsASave = 10;

std::string Word(int i) {
    char text[8];
    snprintf(text, sizeof text, "w%02d", i);
    return text;
}

// The document's paragraphs as antiword or python-docx read them; "" when the reader cannot run.
std::string DocumentText(const std::string& path, bool docx) {
    if (docx)
        return CommandOutput("/usr/bin/python3 -c 'import sys, docx; "
                             "print(\"\\n\".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))' '" +
                             path + "' 2>/dev/null");
    return CommandOutput("antiword '" + path + "' 2>/dev/null");
}

class ScribonKillSweepTest : public ScribonProcessTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScribonKillSweepTest, EveryWordTypedASecondBeforeAKillIsRestored) {
    const std::string corpus = GetParam();
    const bool docx = corpus.size() > 5 && corpus.substr(corpus.size() - 5) == ".docx";
    if (CorpusPath(corpus).empty())
        GTEST_SKIP() << "no corpus";
    if ((docx && system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") != 0) ||
        (!docx && system("antiword -h >/dev/null 2>&1") == 127 * 256))
        GTEST_SKIP() << "no reader for the saved document";
    const std::string as = docx ? "sweep.docx" : "sweep.doc";
    const std::string original = KillSweepSquash(DocumentText(CorpusPath(corpus), docx));
    ASSERT_FALSE(original.empty());

    // Words with a marker dump after each, the bold button now and then, a save every tenth word, marked
    // before its key and once it has run.
    std::string script = "wait 1000\ndump @/open.dump\n";
    std::string typed;
    for (int i = 1; i <= kWords; ++i) {
        script += "text \"" + Word(i) + " \"\ndump @/w" + std::to_string(i) + ".dump\nwait 120\n";
        if (i % 4 == 0)
            script += kTapBold;
        if (i % kWordsASave == 0)
            script += KillSweepSaveKeys(kSaveKeys, i / kWordsASave) + "wait 600\n";
        typed += Word(i);
    }
    script += "stay\n";

    std::mt19937 random(KillSweepSeed() + (docx ? 1 : 0));
    const int kills = KillSweepKills(2);
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const std::string doc = CopyCorpus(corpus, as);
        SetScribonDword(u"CurrentId", 0);
        const KillSweepMoment moment =
            KillSweepChooseMoment(kill, docx ? 1 : 0, kWords, kWordsASave, "w", random);
        std::string failure;
        const KillSweepMarks marks = KillSweepRun("Scribon", HostOf(doc), device_.Root(), dir_, script,
                                                  moment, random, "w", kWords, kWordsASave, &failure);
        ASSERT_EQ(failure, "") << Errors("sweep");
        const int required = marks.required, started = marks.started, allowed = marks.allowed;

        // The next start restores without a question; its notice is answered, then File > Save.
        ASSERT_EQ(Run("restore", "wait 1500\nkey enter\nwait 500\n" + std::string(kSaveKeys) + "wait 1000\nquit\n",
                      {}),
                  0)
            << Errors("restore");
        const std::string text = KillSweepSquash(DocumentText(HostOf(doc), docx));
        size_t common = 0;
        while (common < text.size() && common < typed.size() && text[common] == typed[common])
            ++common;
        const int words = int(common / 3);
        printf("kill-sweep %s: kill %d %s %d (%d saves run%s): %d typed, %d required, %d restored\n",
               as.c_str(), kill, KillSweepPhaseName(moment.phase), moment.save, marks.saves,
               marks.savingWhenKilled ? ", one saving" : "", started, required, words);
        EXPECT_GE(words, required) << text.substr(0, 200);
        EXPECT_LE(words, allowed) << text.substr(0, 200);
        // After the typed words (a part of the next one at most) comes the document's own text, once.
        const size_t rest = text.find(original.substr(0, 12), common);
        EXPECT_LE(rest, words * 3 + 3) << text.substr(0, 200);
        EXPECT_EQ(text.substr(rest == std::string::npos ? 0 : rest), original) << text.substr(0, 200);
        EXPECT_EQ(KillSweepTemporaries({device_.Root() + "/My Documents", device_.Root() + "/Temp",
                                        device_.Root() + "/Application Data/Scribon",
                                        device_.Root() + "/Application Data/Scribon/Temp"}),
                  std::vector<std::string>{});
        EXPECT_EQ(KillSweepFolderFiles(device_.Root() + "/Application Data/Scribon/Temp"),
                  std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ScribonKillSweepTest,
                         ::testing::Values("ole2/doc/simple.doc", "ooxml/docx/SampleDoc.docx"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "Doc" : "Docx");
                         });

} // namespace

}  // namespace scribon
