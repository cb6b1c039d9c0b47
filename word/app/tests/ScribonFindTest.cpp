// Scribon's find and replace as the user runs them: the find dialog from the menu, the find bar while a
// search runs, the questions at the end of the document and the messages when the search is done.
#include "word/app/tests/ScribonTestSupport.h"

namespace scribon {

namespace {

// The Edit menu's find item (position 1, item 6), then the find text typed into the dialog.
std::string OpenFind(const std::string& text) {
    return std::string("key softkey2\nwait 200\nkey down\nkey right\nwait 100\n") +
           "key down\nkey down\nkey down\nkey down\nkey down\nkey down\nkey enter\nwait 300\n" +
           (text.empty() ? "" : "text \"" + text + "\"\n");
}

} // namespace

// A search with hits: the find bar replaces the menu bar, "finished" when nothing more is found, the menu
// bar comes back; a search continued from the start that never finds anything says so.
TEST_F(ScribonProcessTest, TheFindBarAndTheMessagesOfASearch) {
    ASSERT_EQ(
        Run("find",
            "wait 1500\ntext \"one two one\"\nwait 200\n" + OpenFind("one") +
                "key softkey1\nwait 300\ndump @/bar.dump\nkey softkey1\nwait 300\ndump @/next.dump\n"
                "key softkey1\nwait 300\ndump @/finished.dump\nkey enter\nwait 300\ndump @/back.dump\n" +
                OpenFind("zzz") +
                "key softkey1\nwait 300\ndump @/asked.dump\nkey enter\nwait 300\ndump @/none.dump\n"
                "key enter\nwait 300\n"
                "dump @/after.dump\nquit\n",
            {}),
        0)
        << Errors("find");
    EXPECT_NE(Dump("bar.dump").find("softkey 1 id=45205 \"Find Next\""), std::string::npos)
        << Dump("bar.dump");
    for (const char* item : {"item 45208 \"Replace\"", "item 45210 \"Replace All\"", "item 45213 \"Cancel\""})
        EXPECT_NE(Dump("bar.dump").find(item), std::string::npos) << item;
    EXPECT_NE(Dump("next.dump").find("softkey 1 id=45205"), std::string::npos) << Dump("next.dump");
    EXPECT_EQ(Dump("next.dump").find("Dialog text="), std::string::npos) << Dump("next.dump");
    EXPECT_NE(Dump("finished.dump").find("Dialog text=\"Find\""), std::string::npos) << Dump("finished.dump");
    EXPECT_NE(Dump("finished.dump").find("text=\"The search is finished.\""), std::string::npos);
    EXPECT_NE(Dump("back.dump").find("softkey 1 id=32774"), std::string::npos) << Dump("back.dump");
    // The dialog starts from the found text, so this search begins there and asks at the end.
    EXPECT_NE(Dump("asked.dump").find("Continue from the beginning?"), std::string::npos)
        << Dump("asked.dump");
    EXPECT_NE(Dump("none.dump").find("text=\"The text was not found.\""), std::string::npos)
        << Dump("none.dump");
    EXPECT_NE(Dump("after.dump").find("softkey 1 id=32774"), std::string::npos) << Dump("after.dump");
    EXPECT_EQ(Dump("after.dump").find("Dialog text="), std::string::npos) << Dump("after.dump");
}

// Replace all from the first word reaches the end of the document and asks to go on from the start:
// declined, it reports the replacements made so far; accepted, the search goes on and finds no more.
TEST_F(ScribonProcessTest, ReplaceAllReportsItsCountAfterTheQuestion) {
    struct Row {
        const char* name;
        const char* answer;
    };
    for (const Row& row : {Row{"declined", "key right\nkey enter\n"}, Row{"accepted", "key enter\n"}}) {
        const std::string name = row.name;
        ASSERT_EQ(Run(name,
                      "wait 1500\ntext \"two one two one two\"\nwait 200\ntap 12 35\ntap 12 35\nwait 300\n" +
                          OpenFind("") + "dump @/" + name +
                          "_dialog.dump\nkey tab\ntext \"2\"\nkey softkey2\nwait 200\nkey down\nkey "
                          "enter\nwait 500\n"
                          "dump @/" +
                          name + "_asked.dump\n" + row.answer + "wait 300\ndump @/" + name +
                          "_count.dump\nkey enter\nwait 300\ndump @/" + name + "_after.dump\nquit\n",
                      {}),
                  0)
            << Errors(name);
        ASSERT_NE(Dump(name + "_dialog.dump").find("Edit id=1741 text=\"two\""), std::string::npos)
            << Dump(name + "_dialog.dump");
        EXPECT_NE(Dump(name + "_asked.dump")
                      .find("The end of the document was reached. Continue from the beginning?"),
                  std::string::npos)
            << Dump(name + "_asked.dump");
        EXPECT_NE(Dump(name + "_count.dump").find("Dialog text=\"Replace All\""), std::string::npos)
            << Dump(name + "_count.dump");
        EXPECT_NE(Dump(name + "_count.dump").find("text=\"3 replacements were made.\""), std::string::npos)
            << Dump(name + "_count.dump");
        EXPECT_NE(Dump(name + "_after.dump").find("softkey 1 id=32774"), std::string::npos);
    }
}

// A document handed over while the find bar is shown is opened with the main menu bar back.
TEST_F(ScribonProcessTest, AHandedOverDocumentEndsTheSearch) {
    const std::string first = CopyCorpus("ole2/doc/simple.doc", "a.doc");
    const std::string second = CopyCorpus("ole2/doc/simple.doc", "b.doc");
    if (first.empty())
        GTEST_SKIP() << "no corpus";
    const int searching =
        Start("searching",
              "wait 1000\n" + OpenFind("simple") +
                  "key softkey1\nwait 300\ndump @/bar.dump\nwait 5000\ndump @/handed.dump\nquit\n",
              {HostOf(first)}, "240x320", true);
    ASSERT_TRUE(WaitForFile(Path("bar.dump"), 30000)) << Errors("searching");
    EXPECT_EQ(Run("handing", "wait 100\nquit\n", {HostOf(second)}), 0) << Errors("handing");
    ASSERT_EQ(Wait(searching, 60000), 0) << Errors("searching");
    EXPECT_NE(Dump("bar.dump").find("softkey 1 id=45205"), std::string::npos) << Dump("bar.dump");
    EXPECT_NE(Dump("handed.dump").find("softkey 1 id=32774"), std::string::npos) << Dump("handed.dump");
}

}  // namespace scribon
