// Vistrel's commands, menus, views, documents and error messages as the user reaches them: the program
// started under the headless display with its own device folder, driven by an input script, its window
// dumps and registry values read back.
#include "slides/app/tests/VistrelRunSupport.h"

#include "wince/Files.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstdio>

namespace vistrel {

namespace {

// Positions in the Menu pop-up and its sub-menus (separators not counted).
constexpr int kFile = 0, kEdit = 1, kSlide = 3, kView = 4;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

// A first start without a file: a new .ppt from the blank deck, filled in the outline, the suite's format
// and both zoom lists written; the menus follow the view, the view key cycles outline -> slide -> notes ->
// outline with its text.
TEST_F(VistrelProcessTest, AFirstStartMakesANewPresentationAndTheMenusFollowTheView) {
    std::string script = "wait 1500\n" + VistrelMenuDump("outline.dump");
    for (const char* view : {"slide", "notes", "back"})
        script += std::string("key softkey1\nwait 500\n") + VistrelMenuDump(std::string(view) + ".dump");
    script += "quit\n";
    ASSERT_EQ(Run("first", script), 0) << Errors("first");
    EXPECT_EQ(VistrelDword(u"NewFileFormat", kAppShellSuiteKey), 1);
    EXPECT_EQ(VistrelString(u"ZoomLevels"), "0,200,150,125,100,75,50,25");
    EXPECT_EQ(VistrelDword(u"DefaultZoom"), 0);
    EXPECT_EQ(VistrelString(u"AlternativeZoomLevels"), "150,100,50");
    EXPECT_EQ(VistrelDword(u"AlternativeDefaultZoom"), 1);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    // The unchanged presentation was closed at the end: nothing is left to restore.
    EXPECT_EQ(VistrelDword(u"CurrentId"), 0);

    const std::vector<std::string> outline = MenuBar("outline.dump");
    ASSERT_FALSE(outline.empty()) << Dump("outline.dump");
    EXPECT_TRUE(Has(outline, "softkey 1 id=45252 \"Outline\"")) << Dump("outline.dump");
    EXPECT_EQ(SlideList("outline.dump"),
              (std::vector<std::string>{"\"1. Click to add title\" checked", "\"2. Click to add title\""}))
        << Dump("outline.dump");
    EXPECT_TRUE(Has(outline, "item 50001 \"100%\" checked")) << Dump("outline.dump");
    // No Bluetooth library on this device; the selection item is never offered.
    for (const char* gone : {"item 32780", "item 45302", "item 45305"})
        EXPECT_FALSE(Has(outline, gone)) << gone << "\n" << Dump("outline.dump");
    for (const char* on : {"57600", "57603", "57604", "45364", "45303", "45306", "45137", "45135", "45139"})
        EXPECT_FALSE(Grey(outline, on)) << on << "\n" << Dump("outline.dump");
    // Nothing to undo, copy or find yet; the title slide's level cannot change.
    for (const char* off : {"57643", "57644", "57635", "57634", "40082", "40127", "40128"})
        EXPECT_TRUE(Grey(outline, off)) << off << "\n" << Dump("outline.dump");

    const std::vector<std::string> slide = MenuBar("slide.dump");
    EXPECT_TRUE(Has(slide, "softkey 1 id=45252 \"Slide\"")) << Dump("slide.dump");
    EXPECT_TRUE(Has(slide, "item 50000 \"Fit Page\" checked")) << Dump("slide.dump");
    EXPECT_TRUE(Grey(slide, "45139")) << Dump("slide.dump");
    EXPECT_TRUE(Grey(slide, "57637")) << "no pasting in the slide view";
    EXPECT_TRUE(Has(MenuBar("notes.dump"), "softkey 1 id=45252 \"Notes\"")) << Dump("notes.dump");
    EXPECT_TRUE(Has(MenuBar("back.dump"), "softkey 1 id=45252 \"Outline\"")) << Dump("back.dump");
}

// With the suite's format 2 the new presentation is a .pptx, filled the same way.
TEST_F(VistrelProcessTest, TheSuiteFormatTwoMakesANewPptx) {
    SetVistrelDword(u"NewFileFormat", 2, kAppShellSuiteKey);
    ASSERT_EQ(Run("pptx", "wait 1500\n" + VistrelMenuDump("pptx.dump") + "text \"A\"\nwait 1500\nquit\n"), 0)
        << Errors("pptx");
    // 07372CF8: an operation the model does not serve.
    EXPECT_EQ(Dump("pptx.dump").find("07372CF8"), std::string::npos) << Dump("pptx.dump");
    EXPECT_EQ(SlideList("pptx.dump").size(), 2u) << Dump("pptx.dump");
    const std::string path = VistrelString(u"CurrentPath");
    ASSERT_GE(path.size(), 5u) << Dump("pptx.dump");
    EXPECT_EQ(path.substr(path.size() - 5), ".pptx") << path;
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// Slide commands from the menu on a .ppt: duplicate and new slide (each then shown in the outline), delete
// after its question, undo and redo; the Go To list shows each step.
TEST_F(VistrelProcessTest, SlideCommandsFromTheMenu) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    // Both new slides show in the outline; the view key brings the slide view back before the next command.
    const std::string back = "key softkey1\nwait 300\n";
    const std::string script = "wait 1500\n" + VistrelMenuDump("start.dump") +                    //
                               VistrelMenuKeys({kSlide, 1}) + VistrelMenuDump("dup.dump") + back +  //
                               VistrelMenuKeys({kSlide, 0}) + VistrelMenuDump("new.dump") + back +  //
                               VistrelMenuKeys({kSlide, 2}) + "dump @/question.dump\nkey enter\nwait 500\n" +
                               VistrelMenuDump("deleted.dump") +                             //
                               VistrelMenuKeys({kEdit, 0}) + VistrelMenuDump("undone.dump") + //
                               VistrelMenuKeys({kEdit, 1}) + VistrelMenuDump("redone.dump") + "quit\n";
    ASSERT_EQ(Run("slides", script, {HostOf(deck)}), 0) << Errors("slides");
    const size_t start = SlideList("start.dump").size();
    ASSERT_GE(start, 1u) << Dump("start.dump");
    EXPECT_EQ(SlideList("dup.dump").size(), start + 1) << Dump("dup.dump");
    EXPECT_EQ(SlideList("new.dump").size(), start + 2) << Dump("new.dump");
    EXPECT_TRUE(Has(MenuBar("new.dump"), "softkey 1 id=45252 \"Outline\"")) << "a new slide shows in the outline";
    EXPECT_NE(Dump("question.dump").find("Delete the current slide?"), std::string::npos) << Dump("question.dump");
    EXPECT_EQ(SlideList("deleted.dump").size(), start + 1) << Dump("deleted.dump");
    EXPECT_EQ(SlideList("undone.dump").size(), start + 2) << Dump("undone.dump");
    EXPECT_EQ(SlideList("redone.dump").size(), start + 1) << Dump("redone.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// Slide commands one after another while the caret stays in the outline, in the slide each one just made:
// every command works on the new slide as it would from the slide view.
TEST_F(VistrelProcessTest, SlideCommandsRepeatedInTheOutline) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    const std::string script = "wait 1500\n" + VistrelMenuDump("start.dump") +                    //
                               VistrelMenuKeys({kSlide, 1}) + VistrelMenuDump("dup.dump") +         //
                               VistrelMenuKeys({kSlide, 0}) + VistrelMenuDump("new.dump") +         //
                               VistrelMenuKeys({kSlide, 1}) + VistrelMenuDump("dup2.dump") +        //
                               VistrelMenuKeys({kSlide, 0}) + VistrelMenuDump("new2.dump") + "quit\n";
    ASSERT_EQ(Run("outline", script, {HostOf(deck)}), 0) << Errors("outline");
    const size_t start = SlideList("start.dump").size();
    ASSERT_GE(start, 1u) << Dump("start.dump");
    size_t expected = start;
    for (const char* step : {"dup.dump", "new.dump", "dup2.dump", "new2.dump"}) {
        ++expected;
        EXPECT_EQ(SlideList(step).size(), expected) << step << "\n" << Dump(step);
        EXPECT_TRUE(Has(MenuBar(step), "softkey 1 id=45252 \"Outline\"")) << step;
    }
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// A one-slide presentation: delete asks nothing and deletes nothing.
TEST_F(VistrelProcessTest, DeletingTheOnlySlideDoesNothing) {
    const std::string deck = CopyCorpus("ole2/ppt/Single_Coloured_Page.ppt", "one.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("one",
                  "wait 1500\n" + VistrelMenuDump("before.dump") + VistrelMenuKeys({kSlide, 2}) +
                      "dump @/after.dump\n" + VistrelMenuDump("list.dump") + "quit\n",
                  {HostOf(deck)}),
              0)
        << Errors("one");
    ASSERT_EQ(SlideList("before.dump").size(), 1u) << Dump("before.dump");
    EXPECT_EQ(Dump("after.dump").find("Delete the current slide?"), std::string::npos) << Dump("after.dump");
    EXPECT_EQ(SlideList("list.dump").size(), 1u);
}

// Save As of a .ppt under another name, then a start on the saved file shows the edit; a read-only file
// says so (351/355) and goes to Save As; another spelling of the file's own name saves in place.
TEST_F(VistrelProcessTest, SaveAsAndReadOnlyFiles) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "ro.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    ASSERT_TRUE(SetFileAttributesW(u"\\My Documents\\ro.ppt", FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(Run("ro",
                  "wait 1500\n" + VistrelMenuDump("start.dump") + VistrelMenuKeys({kSlide, 0}) +
                      VistrelMenuKeys({kFile, 2}) + "dump @/message.dump\nkey enter\nwait 500\n" +
                      "dump @/saveas.dump\ntext \"Copy\"\nkey softkey1\nwait 1500\nquit\n",
                  {HostOf(deck)}),
              0)
        << Errors("ro");
    EXPECT_NE(Dump("message.dump").find("This presentation is read-only. Save it under another name."),
              std::string::npos)
        << Dump("message.dump");
    EXPECT_NE(Dump("saveas.dump").find("Save As"), std::string::npos) << Dump("saveas.dump");
    const std::string copy = device_.Root() + "/My Documents/Copy.ppt";
    ASSERT_TRUE(Exists(copy)) << Dump("saveas.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_EQ(now, original) << "the read-only file stays as it was";
    const size_t start = SlideList("start.dump").size();
    ASSERT_EQ(Run("copy", "wait 1500\n" + VistrelMenuDump("copy.dump") + "quit\n", {copy}),
              0)
        << Errors("copy");
    EXPECT_EQ(SlideList("copy.dump").size(), start + 1) << Dump("copy.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// Files that are no presentation Vistrel can open: each shows its message once, the program ends and the
// next start learns of it from "ErrorOccurred". A presentation of a PowerPoint before 97 (PowerPoint 4.0's
// stream, or PowerPoint 95's form of the current user) says so rather than calling the file damaged; a 97
// file whose current user is as short but no such form is damaged (decks made by make_older_decks.py).
TEST_F(VistrelProcessTest, FilesItCannotOpenShowTheirMessageAndEndTheProgram) {
    const char kOlder[] =
        "This presentation was made by an older version of PowerPoint that Vistrel cannot open.";
    struct Row {
        const char* file; // a corpus path, or "decks/" and a deck of the test data
        const char* text;
    } rows[] = {
        {"encrypted/Password_Protected-hello.ppt", "protected by a password"},
        {"ole2/doc/simple.doc", "is not a presentation Vistrel can open"},
        {"ole2/ppt/pp40only.ppt", kOlder},
        {"decks/older.ppt", kOlder},
        {"decks/damageduser.ppt", "The file is damaged or is not a presentation Vistrel can open."},
    };
    for (const Row& row : rows) {
        std::string file;
        const std::string path = row.file;
        if (path.rfind("decks/", 0) == 0) {
            file = CopyTestDeck(path.substr(6));
            ASSERT_FALSE(file.empty()) << path;
        } else {
            file = CopyCorpus(path);
        }
        if (file.empty())
            continue;
        SetVistrelDword(u"ErrorOccurred", 0);
        const std::string name = file.substr(file.rfind('\\') + 1);
        // The message shows and the script answers it; no quit is needed: the program ends by itself.
        ASSERT_EQ(Run(name, "wait 1500\ndump @/" + name + ".dump\nkey enter\nwait 500\nquit\n", {HostOf(file)}), 0)
            << Errors(name);
        EXPECT_NE(Dump(name + ".dump").find(row.text), std::string::npos) << name << "\n" << Dump(name + ".dump");
        EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 1) << name;
        EXPECT_EQ(VistrelDword(u"CurrentId"), 0) << name;
    }
}

// A run killed right after an edit: the next start without a file restores the presentation without the
// main view's question (the model's own notice is answered), and the new slide is there; the file itself
// is untouched until it is saved.
TEST_F(VistrelProcessTest, ARunKilledAfterAnEditIsRestoredAtTheNextStart) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "k.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    const int killed = Start("killed",
                             "wait 1500\n" + VistrelMenuDump("start.dump") + VistrelMenuKeys({kSlide, 0}) +
                                 "wait 500\ndump @/marker.dump\nstay\n",
                             {HostOf(deck)}, true);
    ASSERT_TRUE(WaitForFile(Path("marker.dump"), 60000)) << Errors("killed");
    EXPECT_EQ(KillChild(killed), 128 + SIGKILL) << Errors("killed");
    EXPECT_NE(VistrelDword(u"CurrentId"), 0);
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_EQ(now, original);
    ASSERT_EQ(Run("restored", "wait 1500\ndump @/notice.dump\nkey enter\nwait 500\n" + VistrelMenuDump("after.dump") +
                                  "quit\n"),
              0)
        << Errors("restored");
    // No question of the main view (147/148 or 635/634) came first.
    EXPECT_EQ(Dump("notice.dump").find("Restore the presentation"), std::string::npos) << Dump("notice.dump");
    EXPECT_EQ(SlideList("after.dump").size(), SlideList("start.dump").size() + 1) << Dump("after.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    // Still changed: it stays recorded for the next start.
    EXPECT_NE(VistrelDword(u"CurrentId"), 0);

    // After a run that ended on an error, a start without a file asks first (635/634); OK restores.
    SetVistrelDword(u"ErrorOccurred", 1);
    ASSERT_EQ(Run("asked", "wait 1500\ndump @/asked.dump\nkey enter\nwait 1500\ndump @/notice2.dump\nkey enter\n"
                           "wait 500\n" + VistrelMenuDump("asked-menu.dump") + "quit\n"),
              0)
        << Errors("asked");
    EXPECT_NE(Dump("asked.dump").find("Vistrel closed on an error last time."), std::string::npos)
        << Dump("asked.dump");
    EXPECT_EQ(SlideList("asked-menu.dump").size(), SlideList("start.dump").size() + 1) << Dump("asked-menu.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);

    // A start with another file asks 147/148; Cancel opens that file instead.
    const std::string other = CopyCorpus("ole2/ppt/Single_Coloured_Page.ppt", "other.ppt");
    ASSERT_EQ(Run("other", "wait 1500\ndump @/other-ask.dump\nkey escape\nwait 1500\n" +
                               VistrelMenuDump("other-menu.dump") + "quit\n",
                  {HostOf(other)}),
              0)
        << Errors("other");
    EXPECT_NE(Dump("other-ask.dump").find("Vistrel ended before your changes were saved."), std::string::npos)
        << Dump("other-ask.dump");
    EXPECT_EQ(SlideList("other-menu.dump").size(), 1u) << Dump("other-menu.dump");
    EXPECT_EQ(VistrelString(u"CurrentPath"), "") << "the unchanged file was closed at the end";
}

// Every presentation of the hostile and encrypted corpus, a zip without a presentation and a text file:
// either it opens, or its one mapped message shows, the program ends on its own and "ErrorOccurred" is 1;
// never a crash (the sanitizers end the run otherwise).
TEST_F(VistrelProcessTest, HostileAndEncryptedDecksEndWithTheirMessage) {
    std::vector<std::string> files;
    for (const char* folder : {"hostile", "encrypted"}) {
        const std::string dir = CorpusPath(folder);
        if (dir.empty())
            continue;
        for (const std::string& name : {std::string("57272_corrupted_usereditatom.ppt"), std::string("badzip.ppt"),
                                        std::string("OverlappingRelations.pptx"),
                                        std::string("clusterfuzz-testcase-minimized-POIHSLFFuzzer-4630915954114560.ppt"),
                                        std::string("clusterfuzz-testcase-minimized-POIHSLFFuzzer-5018229722382336.ppt"),
                                        std::string("clusterfuzz-testcase-minimized-POIHSLFFuzzer-6416153805979648.ppt"),
                                        std::string("clusterfuzz-testcase-minimized-POIHSLFFuzzer-6710128412590080.ppt"),
                                        std::string("clusterfuzz-testcase-minimized-POIFuzzer-5205835528404992.pptx"),
                                        std::string("clusterfuzz-testcase-minimized-POIXSLFFuzzer-6254434927378432.pptx"),
                                        std::string("Password_Protected-56-hello.ppt"),
                                        std::string("cryptoapi-proc2356.ppt"), std::string("ppt_with_png_encrypted.ppt")})
            if (Exists(dir + "/" + name))
                files.push_back(CopyCorpus(std::string(folder) + "/" + name));
    }
    WriteHostFile(device_.Root() + "/My Documents/nodeck.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    files.push_back("\\My Documents\\nodeck.zip");
    WriteHostFile(device_.Root() + "/My Documents/notes.txt", "plain text, no presentation\n");
    files.push_back("\\My Documents\\notes.txt");
    ASSERT_GE(files.size(), 10u) << "the corpus decks were not found";
    int failures = 0;
    // Vistrel's own messages, then the suite's words for the kinds its table does not name.
    const char* mapped[] = {"is not a presentation Vistrel can open", "protected by a password",
                            "not enough memory", "storage is full", "damaged or incomplete",
                            "kind or version of file cannot be opened", "could not be completed",
                            "password is not correct", "cannot be used now", "could not be found",
                            "read-only or protected", "is damaged and cannot be read", "cannot be found",
                            "cannot be written", "kept by a newer version"};
    for (const std::string& file : files) {
        SetVistrelDword(u"ErrorOccurred", 0);
        const std::string name = file.substr(file.rfind('\\') + 1);
        ASSERT_EQ(Run(name, "wait 1500\ndump @/" + name + ".dump\nkey enter\nwait 500\nquit\n", {HostOf(file)}), 0)
            << name << "\n" << Errors(name);
        const std::string dump = Dump(name + ".dump");
        const bool failed = dump.find("Dialog text=") != std::string::npos;
        if (!failed) {
            EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << name;
            continue;
        }
        int shown = 0;
        for (const char* text : mapped)
            shown += dump.find(text) != std::string::npos ? 1 : 0;
        EXPECT_EQ(shown, 1) << name << "\n" << dump;
        EXPECT_EQ(dump.find("no message for"), std::string::npos) << name << "\n" << dump;
        EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 1) << name;
        ++failures;
    }
    // The three encrypted decks, the empty zip and the text file at least.
    EXPECT_GE(failures, 5);
}

// Save As under another spelling of the presentation's own name: the device matches names without case, so
// it is the same file, saved in place after the replace question, and no second file appears.
TEST_F(VistrelProcessTest, SaveAsUnderAnotherSpellingSavesInPlace) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("spelling",
                  "wait 1500\n" + VistrelMenuDump("start.dump") + VistrelMenuKeys({kSlide, 0}) +
                      "key softkey1\nwait 300\n" + VistrelMenuKeys({kFile, 3}) +
                      "text \"DECK\"\nkey softkey1\nwait 1500\ndump @/replace.dump\nkey enter\nwait 1500\nquit\n",
                  {HostOf(deck)}),
              0)
        << Errors("spelling");
    EXPECT_NE(Dump("replace.dump").find("already exists. Replace it?"), std::string::npos) << Dump("replace.dump");
    int files = 0;
    for (const char* name : {"deck.ppt", "DECK.ppt"})
        files += Exists(device_.Root() + "/My Documents/" + name) ? 1 : 0;
    EXPECT_EQ(files, 1);
    ASSERT_EQ(Run("reopened", "wait 1500\n" + VistrelMenuDump("reopened.dump") + "quit\n", {HostOf(deck)}), 0)
        << Errors("reopened");
    EXPECT_EQ(SlideList("reopened.dump").size(), SlideList("start.dump").size() + 1) << Dump("reopened.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// A zoom entry from the menu is checked next time; full screen takes the whole screen and hides the menu
// bar (leaving it is a key's or the toolbar's, with the bar hidden).
TEST_F(VistrelProcessTest, ZoomEntriesAndFullScreen) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    if (deck.empty())
        GTEST_SKIP() << "no corpus";
    // The slide view's list: Fit Page, 200, 150, 125, 100, 75, 50, 25: entry 6 is 50 %.
    ASSERT_EQ(Run("zoom",
                  "wait 1500\ndump @/fit.dump\n" + VistrelMenuKeys({2, 6}) + "wait 500\n" +
                      VistrelMenuDump("half.dump") + VistrelMenuKeys({kView, 1}) + "wait 500\ndump @/full.dump\nquit\n",
                  {HostOf(deck)}),
              0)
        << Errors("zoom");
    EXPECT_TRUE(Has(MenuBar("half.dump"), "item 50006 \"50%\" checked")) << Dump("half.dump");
    auto windowLine = [&](const std::string& dump) {
        const std::string text = Dump(dump);
        const size_t at = text.find("\nVISTREL ");
        return at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
    EXPECT_EQ(windowLine("fit.dump").find("rect=0,0,240,320"), std::string::npos) << Dump("fit.dump");
    EXPECT_NE(windowLine("full.dump").find("rect=0,0,240,320"), std::string::npos) << Dump("full.dump");
    EXPECT_NE(Dump("full.dump").find("hidden menubar parent=VISTREL"), std::string::npos) << Dump("full.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// A second start with a file hands it to the running program: a changed presentation asks to be saved by its
// name (952); "No" drops the change and the handed file opens; the second process ends with 0.
TEST_F(VistrelProcessTest, AHandOverAsksToSaveAChangedPresentation) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    const std::string other = CopyCorpus("ole2/ppt/Single_Coloured_Page.ppt", "other.ppt");
    if (deck.empty() || other.empty())
        GTEST_SKIP() << "no corpus";
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), original));
    const int first = Start("first",
                            "wait 1500\n" + VistrelMenuKeys({kSlide, 0}) +
                                "key softkey1\nwait 300\ndump @/marker.dump\nwait 4000\ndump @/ask.dump\n"
                                "key softkey2\nwait 200\nkey enter\nwait 1500\n" +
                                VistrelMenuDump("after.dump") + "quit\n",
                            {HostOf(deck)}, true);
    ASSERT_TRUE(WaitForFile(Path("marker.dump"), 60000)) << Errors("first");
    EXPECT_EQ(Run("second", "wait 100\nquit\n", {HostOf(other)}), 0) << Errors("second");
    EXPECT_EQ(WaitChild(first, 120000), 0) << Errors("first");
    EXPECT_NE(Dump("ask.dump").find("Save changes to deck.ppt?"), std::string::npos) << Dump("ask.dump");
    EXPECT_EQ(SlideList("after.dump").size(), 1u) << Dump("after.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(deck), now));
    EXPECT_EQ(now, original);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// Work recorded for a presentation that is gone: the start asks with its path (1049/1050); OK ends the
// program, Cancel goes on with a new presentation.
TEST_F(VistrelProcessTest, ARestoreWhosePresentationIsGoneAsks) {
    struct Row {
        const char* name;
        const char* answer;
        bool opened;
    } rows[] = {{"ok", "key enter\n", false}, {"cancel", "key escape\n", true}};
    for (const Row& row : rows) {
        SetVistrelDword(u"CurrentId", 77);
        SetVistrelDword(u"CurrentChecksum", 5);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellVistrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char16_t gone[] = u"\\My Documents\\gone.ppt";
        RegSetValueExW(key, u"CurrentPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(gone), sizeof gone);
        RegCloseKey(key);
        const std::string name = row.name;
        ASSERT_EQ(Run(name, "wait 1500\ndump @/" + name + ".dump\n" + row.answer + "wait 1500\n" +
                                VistrelMenuDump(name + "-menu.dump") + "quit\n"),
                  0)
            << Errors(name);
        EXPECT_NE(Dump(name + ".dump").find("gone.ppt that was open when Vistrel last closed cannot be found"),
                  std::string::npos)
            << Dump(name + ".dump");
        EXPECT_EQ(SlideList(name + "-menu.dump").size(), row.opened ? 2u : 0u) << name << Dump(name + "-menu.dump");
        EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0) << name;
    }
}

namespace {

// The storage card is a host folder of its own for the length of a test.
class CardFolder {
public:
    explicit CardFolder(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        setenv("TESSARY_HOST_CARD", folder_.c_str(), 1);
    }
    ~CardFolder() {
        unsetenv("TESSARY_HOST_CARD");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::remove_all(folder_ + ".card-out", ec);
    }
    // Puts a card the program left out back in its place.
    void PutBack() const {
        std::error_code ec;
        if (!std::filesystem::exists(folder_, ec))
            std::filesystem::rename(folder_ + ".card-out", folder_, ec);
    }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

} // namespace

// The presentation lies on the storage card, which goes out while it is shown. Unchanged, nothing is lost
// and the program ends; changed, the program asks (154/153) until the card is back and OK is chosen, then
// shows the presentation with its edit again; the file on the card is never written.
TEST_F(VistrelProcessTest, TakingOutTheCardOfTheShownPresentation) {
    std::string bytes;
    if (CorpusPath("ole2/ppt/basic_test_ppt_file.ppt").empty() ||
        !ReadHostFile(CorpusPath("ole2/ppt/basic_test_ppt_file.ppt"), bytes))
        GTEST_SKIP() << "no corpus";
    const CardFolder card(device_.Root() + "-card");
    const std::string deck = card.Folder() + "/c.ppt";
    ASSERT_TRUE(WriteHostFile(deck, bytes));

    EXPECT_EQ(Run("plain", "wait 1500\ncard out\nwait 1000\nshot @/late.png\ncard in\nquit\n", {deck}), 0)
        << Errors("plain");
    struct stat st;
    EXPECT_NE(stat(Path("late.png").c_str(), &st), 0) << "the program went on after the card went";
    EXPECT_EQ(VistrelDword(u"CurrentId"), 0);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
    card.PutBack();

    const std::string question = "The presentation is no longer available.";
    ASSERT_EQ(Run("changed",
                  "wait 1500\n" + VistrelMenuDump("start.dump") + VistrelMenuKeys({kSlide, 0}) +
                      "card out\nwait 500\ndump @/out.dump\nkey enter\nwait 500\ndump @/again.dump\n"
                      "card in\nwait 200\nkey enter\nwait 1500\n" +
                      VistrelMenuDump("back.dump") + "quit\n",
                  {deck}),
              0)
        << Errors("changed");
    EXPECT_NE(Dump("out.dump").find(question), std::string::npos) << Dump("out.dump");
    EXPECT_NE(Dump("again.dump").find(question), std::string::npos) << "asked again while the card is out";
    EXPECT_EQ(Dump("back.dump").find(question), std::string::npos) << Dump("back.dump");
    const size_t start = SlideList("start.dump").size();
    ASSERT_GE(start, 1u) << Dump("start.dump");
    EXPECT_EQ(SlideList("back.dump").size(), start + 1) << "the new slide is back\n" << Dump("back.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(deck, now));
    EXPECT_EQ(now, bytes);
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

// A second start hands a presentation over while the running copy shows the properties dialog: the
// second process ends with 0 at once, the dialog stays until it is closed, and the handed presentation
// is opened after it.
TEST_F(VistrelProcessTest, AHandOverDuringThePropertiesDialogIsHandledAfterIt) {
    const std::string deck = CopyCorpus("ole2/ppt/basic_test_ppt_file.ppt", "deck.ppt");
    const std::string other = CopyCorpus("ole2/ppt/Single_Coloured_Page.ppt", "other.ppt");
    if (deck.empty() || other.empty())
        GTEST_SKIP() << "no corpus";
    const int first = Start("first",
                            "wait 1500\n" + VistrelMenuDump("start.dump") + VistrelMenuKeys({kFile, 4}) +
                                "wait 300\ndump @/dialog.dump\nwaitfor @/handed\nwait 500\ndump @/during.dump\n"
                                "key enter\nwait 1500\n" +
                                VistrelMenuDump("after.dump") + "quit\n",
                            {HostOf(deck)});
    ASSERT_TRUE(WaitForFile(Path("dialog.dump"), 60000)) << Errors("first");
    EXPECT_EQ(Run("second", "wait 100\nquit\n", {HostOf(other)}), 0) << Errors("second");
    WriteHostFile(Path("handed"), "");
    EXPECT_EQ(WaitChild(first, 120000), 0) << Errors("first");
    ASSERT_GE(SlideList("start.dump").size(), 2u) << Dump("start.dump");
    EXPECT_NE(Dump("dialog.dump").find("Dialog text=\"Properties\""), std::string::npos) << Dump("dialog.dump");
    EXPECT_NE(Dump("during.dump").find("Dialog text=\"Properties\""), std::string::npos) << "the dialog is still up\n"
                                                                     << Dump("during.dump");
    EXPECT_EQ(SlideList("after.dump").size(), 1u) << "the handed presentation is open\n" << Dump("after.dump");
    EXPECT_EQ(VistrelDword(u"ErrorOccurred"), 0);
}

}  // namespace vistrel
