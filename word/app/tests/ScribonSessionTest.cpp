// Scribon across runs and processes: a document handed over by a second start, the save question and
// the save-as dialog for a new document, and the restore of a run that was killed in the middle of an
// edit.
#include "word/app/samples/tests/ScribonRunSupport.h"
#include "word/app/tests/ScribonTestSupport.h"

#include <filesystem>
#include <set>

namespace scribon {

namespace {

// The text antiword reads from a .doc ("" when it cannot run).
std::string AntiwordText(const std::string& path) {
    return CommandOutput("antiword '" + path + "' 2>/dev/null");
}

bool HaveAntiword() {
    return system("antiword -h >/dev/null 2>&1") != 127 * 256;
}

bool HavePythonDocx() {
    return system("/usr/bin/python3 -c 'import docx' >/dev/null 2>&1") == 0;
}

// The paragraphs python-docx reads from a .docx, one a line.
std::string DocxText(const std::string& path) {
    return CommandOutput("/usr/bin/python3 -c 'import sys, docx; "
                         "print(\"\\n\".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))' '" +
                         path + "' 2>/dev/null");
}

} // namespace

// A new document of each format ("NewFileFormat" 1 and 2) closed by a hand-over: the question names it,
// Yes leads to the save-as dialog with its own format first, and the saved file is read by antiword or
// python-docx; the application-data copy is gone and the handed file is shown.
TEST_F(ScribonProcessTest, AHandedOverFileClosesTheNewDocumentThroughTheSaveQuestionAndSaveAs) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    struct Row {
        DWORD format;
        const char* extension;
        const char* type; // the save-as dialog's first type
    } rows[] = {{1, ".doc", "Word 97-2004, X, XP"}, {2, ".docx", "Word 2007-2008"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.extension);
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(key, u"NewFileFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.format),
                       sizeof row.format);
        RegCloseKey(key);
        SetScribonDword(u"CurrentId", 0);
        std::remove(Path("typed.dump").c_str());
        // The first run types into a new document and waits for the hand-over on the real clock.
        const int first =
            Start("first",
                  "wait 500\ntext \"Hello\"\nwait 200\ndump @/typed.dump\nwait 2500\ndump @/asked.dump\n"
                  "key softkey1\nwait 1000\ndump @/saveas.dump\ntext \"Letter\"\nkey softkey1\nwait 1500\n"
                  "shot @/handed.png\ndump @/handed.dump\nquit\n",
                  {}, "240x320", true);
        ASSERT_TRUE(WaitForFile(Path("typed.dump"), 60000)) << Errors("first");
        const int second = Run("second", "wait 100\nquit\n", {HostOf(doc)});
        EXPECT_EQ(second, 0) << Errors("second");
        ASSERT_EQ(Wait(first, 60000), 0) << Errors("first");
        const std::string name = std::string("Document") + row.extension;
        EXPECT_NE(Dump("asked.dump").find("Save changes to " + name + "?"), std::string::npos)
            << Dump("asked.dump");
        EXPECT_NE(Dump("saveas.dump").find("Dialog text=\"Save As\""), std::string::npos);
        EXPECT_NE(Dump("saveas.dump").find(std::string("text=\"") + row.type + "\""), std::string::npos)
            << Dump("saveas.dump");
        // Saved where the dialog put it, the application-data copy gone, and the handed file shown.
        const std::string saved = device_.Root() + "/My Documents/Letter" + row.extension;
        struct stat st;
        ASSERT_EQ(stat(saved.c_str(), &st), 0) << Dump("handed.dump");
        EXPECT_NE(stat((device_.Root() + "/Application Data/Scribon/" + name).c_str(), &st), 0);
        if (row.format == 1 && HaveAntiword()) {
            EXPECT_NE(AntiwordText(saved).find("Hello"), std::string::npos) << AntiwordText(saved);
        }
        if (row.format == 2 && HavePythonDocx()) {
            EXPECT_EQ(DocxText(saved), "Hello\n") << DocxText(saved);
        }
        EXPECT_NE(Dump("handed.dump").find("taskbar text=\"simple.doc\""), std::string::npos)
            << Dump("handed.dump");
        ScribonShot shot;
        ASSERT_TRUE(shot.Read(Path("handed.png")));
        EXPECT_GT(shot.Count(2, 27, 220, 45, ScribonDark), 40);
        std::remove(saved.c_str());
    }
}

// A file handed over while a changed document is shown asks to save it by its name: Yes writes it in
// place and shows the handed file, No drops the change and shows it, Cancel keeps the document as it
// is (still changed, still recorded) and ignores the hand-over. The second start ends with 0 in each.
TEST_F(ScribonProcessTest, AHandOverAsksToSaveTheChangedDocumentByItsName) {
    const std::string handed = CopyCorpus("ole2/doc/Lists.doc");
    std::string original;
    if (handed.empty() || !ReadHostFile(CorpusPath("ole2/doc/simple.doc"), original))
        GTEST_SKIP() << "no corpus";
    struct Row {
        const char* name;
        const char* answer;
        bool saved;      // the typed words are in the file afterwards
        bool handedOpen; // the handed file is shown afterwards
    } rows[] = {
        {"yes", "key softkey1\n", true, true},
        {"no", "key softkey2\nwait 200\nkey enter\n", false, true},
        {"cancel", "key softkey2\nwait 200\nkey down\nkey enter\n", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string doc = "\\My Documents\\kept.doc";
        ASSERT_TRUE(WriteHostFile(HostOf(doc), original));
        SetScribonDword(u"CurrentId", 0);
        std::remove(Path("typed.dump").c_str());
        const int first = Start("held",
                                "wait 500\ntext \"Zq \"\nwait 200\ndump @/typed.dump\nwait 2500\n"
                                "dump @/asked.dump\n" +
                                    std::string(row.answer) + "wait 1000\ndump @/after.dump\nquit\n",
                                {HostOf(doc)}, "240x320", true);
        ASSERT_TRUE(WaitForFile(Path("typed.dump"), 60000)) << Errors("held");
        EXPECT_EQ(Run("handing", "wait 100\nquit\n", {HostOf(handed)}), 0) << Errors("handing");
        ASSERT_EQ(Wait(first, 60000), 0) << Errors("held");
        EXPECT_NE(Dump("asked.dump").find("Save changes to kept.doc?"), std::string::npos)
            << Dump("asked.dump");
        const std::string shown = row.handedOpen ? "Lists.doc" : "kept.doc";
        EXPECT_NE(Dump("after.dump").find("taskbar text=\"" + shown + "\""), std::string::npos)
            << Dump("after.dump");
        EXPECT_EQ(Dump("after.dump").find("Dialog text="), std::string::npos) << Dump("after.dump");
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
        if (!row.saved) {
            EXPECT_EQ(now, original);
        } else if (HaveAntiword()) {
            EXPECT_NE(AntiwordText(HostOf(doc)).find("Zq"), std::string::npos) << AntiwordText(HostOf(doc));
        }
        // Cancel left the changed document shown; the quit kept it for the next start.
        const std::u16string recorded = ScribonString(u"CurrentPath");
        if (!row.handedOpen) {
            EXPECT_EQ(std::string(recorded.begin(), recorded.end()), doc);
        }
    }
}

TEST_F(ScribonProcessTest, ARunKilledMidEditIsRestoredAtTheNextStart) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "k.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(doc), original));
    // What the kept edits look like in a run that was not killed.
    const std::string reference = CopyCorpus("ole2/doc/simple.doc", "reference.doc");
    EXPECT_EQ(
        Wait(Start("reference",
                   "wait 500\ntext \"Kept \"\nwait 200\ntap 172 282\nwait 500\nshot @/reference.png\nquit\n",
                   {HostOf(reference)}),
             60000),
        0)
        << Errors("reference");
    ASSERT_TRUE(WaitForFile(Path("reference.png"), 1000)) << Errors("reference");
    SetScribonDword(u"CurrentId", 0);
    // Typing, then the toolbar's underline (its own change, which ends the typing), a marker, and a key
    // killed at once, before its change closes (a fraction of a second after the key).
    const int killed = Start("killed",
                             "wait 500\ntext \"Kept \"\nwait 200\ntap 172 282\nwait 500\ndump @/marker.dump\n"
                             "text \"x\"\ndump @/lost.dump\nstay\n",
                             {HostOf(doc)}, "240x320", true);
    ASSERT_TRUE(WaitForFile(Path("marker.dump"), 60000)) << Errors("killed");
    ASSERT_TRUE(WaitForFile(Path("lost.dump"), 60000)) << Errors("killed");
    EXPECT_EQ(KillChild(killed), 128 + SIGKILL) << Errors("killed");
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

// A run killed mid-edit, restored at the next start and saved there: the file holds every edit up to
// the marker (the words typed before the toolbar's bold, which ended the typing), read by antiword or
// python-docx; until the save the file stays as it was.
TEST_F(ScribonProcessTest, ASaveAfterARestoredKillHoldsTheEditsUpToTheMarker) {
    struct Row {
        const char* corpus;
        const char* as;
    } rows[] = {{"ole2/doc/simple.doc", "k.doc"}, {"ooxml/docx/SampleDoc.docx", "k.docx"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.as);
        const std::string doc = CopyCorpus(row.corpus, row.as);
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        std::string original;
        ASSERT_TRUE(ReadHostFile(HostOf(doc), original));
        SetScribonDword(u"CurrentId", 0);
        std::remove(Path("marker.dump").c_str());
        std::remove(Path("lost.dump").c_str());
        const int killed = Start("killed",
                                 "wait 500\ntext \"Kept \"\nwait 200\ntap 132 282\nwait 500\n"
                                 "dump @/marker.dump\ntext \"x\"\ndump @/lost.dump\nstay\n",
                                 {HostOf(doc)}, "240x320", true);
        ASSERT_TRUE(WaitForFile(Path("marker.dump"), 60000)) << Errors("killed");
        ASSERT_TRUE(WaitForFile(Path("lost.dump"), 60000)) << Errors("killed");
        EXPECT_EQ(KillChild(killed), 128 + SIGKILL) << Errors("killed");
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(doc), now));
        EXPECT_EQ(now, original) << "untouched until saved";
        // The restore's notice is answered by its button; File > Save.
        ASSERT_EQ(
            Run("saved",
                "wait 1500\ndump @/notice.dump\nkey enter\nwait 500\nkey softkey2\nwait 200\nkey right\n"
                "wait 100\nkey down\nkey down\nkey enter\nwait 1000\ndump @/saved.dump\nquit\n",
                {}),
            0)
            << Errors("saved");
        EXPECT_NE(Dump("notice.dump").find("Work Restored"), std::string::npos) << Dump("notice.dump");
        EXPECT_EQ(Dump("saved.dump").find("Dialog text="), std::string::npos) << Dump("saved.dump");
        const std::string path = HostOf(doc);
        if (std::string(row.as) == "k.doc") {
            if (!HaveAntiword())
                continue;
            const std::string text = AntiwordText(path);
            EXPECT_NE(text.find("Kept "), std::string::npos) << text;
        } else {
            if (!HavePythonDocx())
                continue;
            const std::string text = DocxText(path);
            EXPECT_EQ(text.rfind("Kept ", 0), 0u) << text;
            // The rest of the first paragraph is the document's own.
            const std::string before = DocxText(CorpusPath(row.corpus));
            EXPECT_EQ(text.substr(5, 20), before.substr(0, 20)) << text;
        }
    }
}

TEST_F(ScribonProcessTest, AHandOverDuringThePasswordDialogIsHandledAfterIt) {
    const std::string locked = CopyCorpus("encrypted/password_tika_binaryrc4.doc");
    const std::string plain = CopyCorpus("ole2/doc/simple.doc");
    if (locked.empty() || plain.empty())
        GTEST_SKIP() << "no corpus";
    // The first run sits in the password dialog while the second start hands a file over; the hand-over
    // brings the main window forward, so the script taps into the dialog's field before typing.
    const int first = Start("locked",
                            "wait 5000\ndump @/during.dump\ntap 100 92\ntext \"tika\"\nkey enter\nwait 3000\n"
                            "dump @/after.dump\nshot @/after.png\nquit\n",
                            {HostOf(locked)}, "240x320", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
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
    const int first =
        Start("running", "wait 4000\ndump @/still.dump\nquit\n", {HostOf(doc)}, "240x320", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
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
    const int changed =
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

// A run killed mid-edit leaves its document recorded; a start naming that same document asks about
// "this document", one naming another asks before opening the new one.
TEST_F(ScribonProcessTest, TheRestoreQuestionSaysWhetherTheFileIsTheRecordedDocument) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/model/tests/data/lo-queries.doc", bytes));
    const std::string doc = "\\My Documents\\kept.doc", other = "\\My Documents\\other.doc";
    ASSERT_TRUE(WriteHostFile(HostOf(doc), bytes));
    ASSERT_TRUE(WriteHostFile(HostOf(other), bytes));
    const struct {
        const char* name;
        std::string given;
        const char* question;
    } rows[] = {
        {"same", doc, "Unsaved work of this document was kept from last time. Restore it?"},
        {"other", other, "Restore it before opening the new document?"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetScribonDword(u"CurrentId", 0);
        SetScribonDword(u"ErrorOccurred", 0);
        const std::string typed = std::string(row.name) + "-typed.dump";
        const int killed = Start(std::string(row.name) + "-killed",
                                 "wait 500\ntext \"Kept \"\nwait 1500\ndump @/" + typed + "\nstay\n", {HostOf(doc)},
                                 "240x320", true);
        ASSERT_TRUE(WaitForFile(Path(typed), 60000)) << Errors(std::string(row.name) + "-killed");
        EXPECT_EQ(KillChild(killed), 128 + SIGKILL);
        ASSERT_NE(ScribonDword(u"CurrentId"), 0);
        const std::string asked = std::string(row.name) + "-asked.dump";
        ASSERT_EQ(Run(std::string(row.name) + "-again", "wait 1500\ndump @/" + asked + "\nkey enter\nwait 500\nquit\n",
                      {HostOf(row.given)}),
                  0)
            << Errors(std::string(row.name) + "-again");
        EXPECT_NE(Dump(asked).find(row.question), std::string::npos) << Dump(asked);
        EXPECT_NE(Dump(asked).find("Dialog text=\"Unsaved Work\""), std::string::npos) << Dump(asked);
    }
}

}  // namespace scribon
