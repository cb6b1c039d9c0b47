// Scribon across runs and processes: a document handed over by a second start, the save question and
// the save-as dialog for a new document, and the restore of a run that was killed in the middle of an
// edit.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <filesystem>
#include <set>

namespace {

// The text antiword reads from a .doc ("" when it cannot run).
std::string AntiwordText(const std::string& path) {
    return CommandOutput("antiword '" + path + "' 2>/dev/null");
}

bool HaveAntiword() {
    return system("antiword -h >/dev/null 2>&1") != 127 * 256;
}

} // namespace

TEST_F(ScribonProcessTest, AHandedOverFileClosesTheNewDocumentThroughTheSaveQuestionAndSaveAs) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    // The first run types into a new document and waits for the hand-over on the real clock.
    const pid_t first =
        Start("first",
              "wait 500\ntext \"Hello\"\nwait 6000\ndump @/asked.dump\nkey softkey1\nwait 1500\n"
              "dump @/saveas.dump\ntext \"Letter\"\nkey softkey1\nwait 2500\nshot @/handed.png\n"
              "dump @/handed.dump\nquit\n",
              {}, "240x320", true);
    usleep(3000 * 1000);
    const int second = Run("second", "wait 100\nquit\n", {HostOf(doc)});
    EXPECT_EQ(second, 0) << Errors("second");
    ASSERT_EQ(Wait(first, 60000), 0) << Errors("first");
    // The question names the new document's file; the dialog offers the .doc type first.
    EXPECT_NE(Dump("asked.dump").find("Save changes to Document.doc?"), std::string::npos)
        << Dump("asked.dump");
    EXPECT_NE(Dump("saveas.dump").find("Dialog text=\"Save As\""), std::string::npos);
    EXPECT_NE(Dump("saveas.dump").find("text=\"Word 97-2004, X, XP\""), std::string::npos);
    // Saved where the dialog put it, the application-data copy gone, and the handed file shown.
    const std::string saved = device_.Root() + "/My Documents/Letter.doc";
    struct stat st;
    ASSERT_EQ(stat(saved.c_str(), &st), 0) << Dump("handed.dump");
    EXPECT_NE(stat((device_.Root() + "/Application Data/Scribon/Document.doc").c_str(), &st), 0);
    if (HaveAntiword())
        EXPECT_NE(AntiwordText(saved).find("Hello"), std::string::npos) << AntiwordText(saved);
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("handed.png")));
    EXPECT_GT(shot.Count(2, 27, 220, 45, ScribonDark), 40);
}

TEST_F(ScribonProcessTest, ARunKilledMidEditIsRestoredAtTheNextStart) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "k.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), original));
    // What the kept edits look like in a run that was not killed.
    const std::string reference = CopyCorpus("ole2/doc/simple.doc", "reference.doc");
    (void)Wait(Start("reference",
                     "wait 500\ntext \"Kept \"\nwait 200\ntap 172 282\nwait 500\nshot @/reference.png\nquit\n",
                     {HostOf(reference)}),
               60000);
    ASSERT_TRUE(WaitForFile(Path("reference.png"), 1000)) << Errors("reference");
    SetScribonDword(u"CurrentId", 0);
    // Typing, then the toolbar's underline (its own change, which ends the typing), a marker, more typing.
    const pid_t killed =
        Start("killed",
              "wait 500\ntext \"Kept \"\nwait 200\ntap 172 282\nwait 500\ndump @/marker.dump\n"
              "text \"lost\"\nwait 300\nstay\n",
              {HostOf(doc)}, "240x320", true);
    ASSERT_TRUE(WaitForFile(Path("marker.dump"), 60000)) << Errors("killed");
    usleep(500 * 1000);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    EXPECT_NE(ScribonDword(u"CurrentId"), 0);
    // The document file is untouched until it is saved.
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
    EXPECT_EQ(now, original);
    // A start without a file restores it with no question: the model's notice, then the text.
    ASSERT_EQ(Run("restored",
                  "wait 1500\ndump @/notice.dump\nkey enter\nwait 500\nshot @/restored.png\nquit\n", {}),
              0)
        << Errors("restored");
    EXPECT_EQ(Dump("notice.dump").find("Restore Document"), std::string::npos) << Dump("notice.dump");
    EXPECT_EQ(Dump("notice.dump").find("Unsaved Work"), std::string::npos) << Dump("notice.dump");
    EXPECT_NE(Dump("notice.dump").find("Work Restored"), std::string::npos) << Dump("notice.dump");
    ScribonShot shot, kept;
    ASSERT_TRUE(shot.Read(Path("restored.png")) && kept.Read(Path("reference.png")));
    EXPECT_GT(shot.Count(2, 27, 60, 45, ScribonDark), 20);
    // The kept text stands where it was typed, in the document's first line, not on a line of its own.
    // (The caret may blink in either: it is one column.)
    std::set<int> columns;
    for (int y = 27; y < 64; ++y)
        for (int x = 2; x < 226; ++x)
            if (ScribonDark(shot.At(x, y)) != ScribonDark(kept.At(x, y)))
                columns.insert(x);
    EXPECT_LE(columns.size(), 1u);
    // The restored document is still changed: it stays recorded for the next start.
    EXPECT_NE(ScribonDword(u"CurrentId"), 0);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

TEST_F(ScribonProcessTest, AHandOverDuringThePasswordDialogIsHandledAfterIt) {
    const std::string locked = CopyCorpus("encrypted/password_tika_binaryrc4.doc");
    const std::string plain = CopyCorpus("ole2/doc/simple.doc");
    if (locked.empty() || plain.empty())
        GTEST_SKIP() << "no corpus";
    // The first run sits in the password dialog while the second start hands a file over; the hand-over
    // brings the main window forward, so the script taps into the dialog's field before typing.
    const pid_t first = Start("locked",
                              "wait 5000\ndump @/during.dump\ntap 100 92\ntext \"tika\"\nkey enter\nwait 3000\n"
                              "dump @/after.dump\nshot @/after.png\nquit\n",
                              {HostOf(locked)}, "240x320", true);
    usleep(2500 * 1000);
    EXPECT_EQ(Run("handing", "wait 100\nquit\n", {HostOf(plain)}), 0) << Errors("handing");
    ASSERT_EQ(Wait(first, 60000), 0) << Errors("locked");
    EXPECT_NE(Dump("during.dump").find("Dialog text=\"Password\""), std::string::npos) << Dump("during.dump");
    // Once the dialog is done the handed file is opened: simple.doc's one line, and its record.
    EXPECT_EQ(Dump("after.dump").find("Dialog text="), std::string::npos) << Dump("after.dump");
    const std::u16string recorded = ScribonString(u"CurrentPath");
    EXPECT_EQ(std::string(recorded.begin(), recorded.end()), "");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("after.png")));
    EXPECT_GT(shot.Count(2, 27, 220, 45, ScribonDark), 40);
    EXPECT_EQ(shot.Count(2, 46, 220, 64, ScribonDark), 0);
}

TEST_F(ScribonProcessTest, ASecondStartWithoutAFileOnlyRaisesTheRunningOne) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    const pid_t first =
        Start("running", "wait 4000\ndump @/still.dump\nquit\n", {HostOf(doc)}, "240x320", true);
    usleep(2000 * 1000);
    EXPECT_EQ(Run("bare", "wait 100\nquit\n", {}), 0) << Errors("bare");
    // The handed-over value still names the running copy's document: nothing was handed.
    const std::u16string handed = ScribonString(u"FileToOpen");
    ASSERT_EQ(Wait(first, 60000), 0) << Errors("running");
    EXPECT_EQ(std::string(handed.begin(), handed.end()), doc);
    EXPECT_EQ(Dump("still.dump").find("Dialog text="), std::string::npos) << Dump("still.dump");
}

// The document lies on the storage card, which goes out while it is shown. Unchanged, nothing is lost
// and the program ends; changed, it is kept and the program asks until the card is back and OK is
// tapped, then shows it again with the edit. The program's own folder is no part of the card.
TEST_F(ScribonProcessTest, TakingOutTheCardOfTheShownDocument) {
    const std::string card = device_.Root() + "-card";
    std::string bytes;
    if (CorpusPath("ole2/doc/simple.doc").empty() || !ReadHostFile(CorpusPath("ole2/doc/simple.doc"), bytes))
        GTEST_SKIP() << "no corpus";
    std::filesystem::create_directories(card);
    const std::vector<std::pair<std::string, std::string>> env = {{"TESSARY_HOST_CARD", card}};

    // Unchanged: the program ends at once, its record cleared.
    ASSERT_TRUE(WriteHostFile(card + "/c.doc", bytes));
    EXPECT_EQ(Wait(Start("plain", "wait 1000\ncard out\nwait 1000\nshot @/late.png\ncard in\nquit\n",
                         {card + "/c.doc"}, "240x320", false, env),
                   60000),
              0)
        << Errors("plain");
    struct stat st;
    EXPECT_NE(stat(Path("late.png").c_str(), &st), 0) << "the program went on after the card went";
    EXPECT_EQ(ScribonDword(u"CurrentId"), 0);
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
    if (stat(card.c_str(), &st) != 0)
        std::filesystem::rename(card + ".card-out", card);

    // Changed: asked while the card is out, asked again after OK with the card still out, the
    // document back after the card is in and OK.
    const pid_t changed =
        Start("changed",
              "wait 1000\ntext \"Carded \"\nwait 300\ncard out\nwait 500\ndump @/out.dump\n"
              "key enter\nwait 500\ndump @/again.dump\ncard in\nwait 200\nkey enter\nwait 1000\n"
              "dump @/back.dump\nshot @/back.png\nquit\n",
              {card + "/c.doc"}, "240x320", false, env);
    EXPECT_EQ(Wait(changed, 60000), 0) << Errors("changed");
    const std::string question = "The storage card holding the document was removed.";
    EXPECT_NE(Dump("out.dump").find(question), std::string::npos) << Dump("out.dump");
    EXPECT_NE(Dump("again.dump").find(question), std::string::npos) << Dump("again.dump");
    EXPECT_EQ(Dump("back.dump").find(question), std::string::npos) << Dump("back.dump");
    EXPECT_NE(Dump("back.dump").find("taskbar text=\"c.doc\""), std::string::npos) << Dump("back.dump");
    ScribonShot shot;
    ASSERT_TRUE(shot.Read(Path("back.png"))) << Errors("changed");
    EXPECT_GT(shot.Count(2, 27, 220, 45, ScribonDark), 40);
    // Still changed at the end: kept for the next start, never written to the card.
    EXPECT_NE(ScribonDword(u"CurrentId"), 0);
    std::string now;
    ASSERT_TRUE(ReadHostFile(card + "/c.doc", now));
    EXPECT_EQ(now, bytes);
    std::filesystem::remove_all(card);
    std::filesystem::remove_all(card + ".card-out");
}
