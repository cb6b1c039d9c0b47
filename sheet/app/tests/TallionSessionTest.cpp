// Tallion's work on a workbook, as a process: typing into cells with the sum recalculated, edits
// replayed from the journal after the program was killed, the crash guard after an open that never
// finished, the workbook of the last run gone missing, and password prompts.
#include "sheet/app/tests/TallionTestSupport.h"

namespace {

// The blank fixture at 240 x 320: column B and row 2 meet around this point.
constexpr const char* kTapB2 = "tap 132 89\n";

class TallionSessionTest : public TallionProcessTest {
protected:
};

// A cell is tapped, 1234 typed and entered, then more values and a sum below them: the name box
// follows the selection, the cell keeps the formula, and the sum's cell shows the same pixels as a
// cell holding the sum typed as a number.
TEST_F(TallionSessionTest, TypedEntriesAndARecalculatedSum) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("type",
             std::string("wait 1500\n") + kTapB2 +
                 "dump @/tapped.dump\ntext \"1234\"\nkey enter\ndump @/entered.dump\ntext \"1\"\nkey enter\n"
                 "text \"2\"\nkey enter\ntext \"=SUM(B2:B4)\"\nkey enter\nkey up\ndump @/sum.dump\nkey right\n"
                 "text \"1237\"\nkey enter\nkey down\nkey down\nkey down\nwait 300\nshot @/sum.png\ndump @/end.dump\n",
             {book}, "end.dump");
    EXPECT_EQ(NameBox("tapped.dump"), "\"B2\"");
    EXPECT_EQ(NameBox("entered.dump"), "\"B3\"");
    EXPECT_EQ(NameBox("sum.dump"), "\"B5\"");
    EXPECT_EQ(CellText("sum.dump"), "\"=SUM(B2:B4)\"");
    TallionShot shot;
    ASSERT_TRUE(shot.Read(Path("sum.png")));
    // Row 5 and columns B and C at 240 x 320 (the two columns have the same width).
    const int rowTop = 139, rowBottom = 154;
    const int bLeft = 101, cLeft = 166, width = 62;
    int differing = 0, inked = 0;
    for (int y = rowTop; y < rowBottom; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* b = shot.At(bLeft + x, y);
            const unsigned char* c = shot.At(cLeft + x, y);
            if (TallionDark(b)) ++inked;
            if (TallionDark(b) != TallionDark(c)) ++differing;
        }
    EXPECT_GT(inked, 20);
    EXPECT_EQ(differing, 0);
}

// Edits killed with SIGKILL after the k-th: the next start without arguments reopens the workbook
// and the journal replays exactly the completed edits; the file itself is never written.
TEST_F(TallionSessionTest, AKilledRunsEditsAreReplayedExactly) {
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const std::string book = CopyFixture("blank.xlsx");
        std::string original;
        ASSERT_TRUE(ReadHostFile(HostOf(book), original));
        std::string script = std::string("wait 1500\n") + kTapB2;
        for (int i = 1; i <= k; ++i) script += "text \"10" + std::to_string(i) + "\"\nkey enter\n";
        const std::string ready = "ready" + std::to_string(k) + ".dump";
        RunUntil("edit" + std::to_string(k), script + "wait 300\ndump @/" + ready + "\n", {book}, ready);
        EXPECT_EQ(TallionString(u"OpenFilePath"), std::u16string(book.begin(), book.end()));

        const std::string prefix = "replay" + std::to_string(k) + "_";
        std::string check = std::string("wait 1500\n") + kTapB2 + "dump @/" + prefix + "1.dump\n";
        for (int i = 2; i <= 4; ++i) check += "key down\ndump @/" + prefix + std::to_string(i) + ".dump\n";
        RunUntil("replay" + std::to_string(k), check, {}, prefix + "4.dump");
        for (int i = 1; i <= 4; ++i) {
            const std::string expected = i <= k ? "\"10" + std::to_string(i) + "\"" : "\"\"";
            EXPECT_EQ(CellText(prefix + std::to_string(i) + ".dump"), expected) << "row " << i + 1;
        }
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(book), now));
        EXPECT_EQ(now, original);
        // The next case starts from a closed workbook.
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
    }
}

// A program killed inside an open (at the password prompt) leaves the crash flag set; the next
// start ignores its command line and begins a new workbook.
TEST_F(TallionSessionTest, AnOpenThatNeverEndedMakesTheNextStartBeginANewWorkbook) {
    const std::string locked = CopyCorpus("encrypted/password.xls");
    const std::string book = CopyCorpus("ole2/xls/SampleSS.xls");
    if (locked.empty() || book.empty()) GTEST_SKIP() << "no corpus";
    RunUntil("killed", "wait 2000\ndump @/prompt.dump\n", {locked}, "prompt.dump");
    EXPECT_EQ(TallionDword(u"ErrorOrCrashOccurred"), 1);
    RunUntil("next", "wait 1500\ndump @/next.dump\n", {book}, "next.dump");
    EXPECT_EQ(NameBox("next.dump"), "\"A1\"");
    const std::u16string opened = TallionString(u"OpenFilePath");
    EXPECT_NE(opened.find(u"Book1.xls"), std::u16string::npos);
    EXPECT_EQ(TallionDword(u"ErrorOrCrashOccurred"), 0);
}

// The workbook of an interrupted run is gone: the question names it; OK ends the program without
// writing the view settings, Cancel clears the value and goes on with a new workbook.
TEST_F(TallionSessionTest, TheLastRunsWorkbookGoneMissing) {
    SetTallionString(u"OpenFilePath", u"\\My Documents\\gone.xls");
    ASSERT_EQ(Run("ok", "wait 1500\ndump @/ask.dump\nkey enter\nwait 1000\n", {}), 0) << Errors("ok");
    std::string ask;
    ReadHostFile(Path("ask.dump"), ask);
    EXPECT_NE(ask.find("gone.xls"), std::string::npos) << ask;
    EXPECT_NE(ask.find("Workbook Not Found"), std::string::npos) << ask;
    EXPECT_EQ(TallionDword(u"ZoomPercentage"), -1);
    EXPECT_EQ(TallionDword(u"PageScroll"), -1);

    RunUntil("cancel", "wait 1500\nkey escape\nwait 1500\ndump @/after.dump\n", {}, "after.dump");
    EXPECT_EQ(NameBox("after.dump"), "\"A1\"");
    EXPECT_NE(TallionString(u"OpenFilePath").find(u"Book1.xls"), std::u16string::npos);
}

// An encrypted workbook: a wrong password says so and asks again, the right one opens it; Cancel
// ends the program quietly with the crash flag clear.
TEST_F(TallionSessionTest, PasswordPrompts) {
    const std::string locked = CopyCorpus("encrypted/password.xls");
    if (locked.empty()) GTEST_SKIP() << "no corpus";
    RunUntil("password",
             "wait 2000\ndump @/ask1.dump\ntext \"wrong\"\nkey enter\nwait 800\ndump @/wrong.dump\nkey enter\n"
             "wait 800\ndump @/ask2.dump\ntext \"password\"\nkey enter\nwait 2000\ndump @/open.dump\n",
             {locked}, "open.dump");
    std::string wrong, ask2;
    ReadHostFile(Path("wrong.dump"), wrong);
    ReadHostFile(Path("ask2.dump"), ask2);
    EXPECT_NE(wrong.find("The password is not correct"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("Wrong Password"), std::string::npos) << wrong;
    EXPECT_NE(ask2.find("Password"), std::string::npos) << ask2;
    EXPECT_NE(NameBox("open.dump"), "\"\"");
    EXPECT_EQ(TallionDword(u"ErrorOrCrashOccurred"), 0);

    SetTallionString(u"OpenFilePath", u"");
    ASSERT_EQ(Run("cancel", "wait 2000\nkey softkey2\nwait 1500\ndump @/cancelled.dump\n", {locked}), 0)
        << Errors("cancel");
    EXPECT_FALSE(TallionFileExists(Path("cancelled.dump")));
    EXPECT_EQ(TallionDword(u"ErrorOrCrashOccurred"), 0);
}

// A run that took a wrong and then the right password ends normally with exit code 0 (nothing for
// the sanitizers' leak check), and so does one cancelled at the second prompt.
TEST_F(TallionSessionTest, RunsThatAskedTwiceForThePasswordEndCleanly) {
    const std::string locked = CopyCorpus("encrypted/password.xls");
    if (locked.empty())
        GTEST_SKIP() << "no corpus";
    const std::string retry = "wait 2000\ntext \"wrong\"\nkey enter\nwait 800\nkey enter\nwait 800\n";
    EXPECT_EQ(
        Run("right", retry + "text \"password\"\nkey enter\nwait 2000\ndump @/open.dump\nquit\n", {locked}),
        0)
        << Errors("right");
    EXPECT_NE(NameBox("open.dump"), "\"\"") << Dump("open.dump");
    SetTallionString(u"OpenFilePath", u"");
    SetTallionDword(u"ErrorOrCrashOccurred", 0);
    EXPECT_EQ(Run("cancel", retry + "key softkey2\nwait 1500\n", {locked}), 0) << Errors("cancel");
}

// Tap and hold: on a cell the cell menu (paste grayed with nothing on the clipboard, freeze
// offered on a sheet without frozen panes), on a column heading the column menu (unhide grayed
// with no hidden column to its left), on the corner the visible sheets with "&" doubled.
TEST_F(TallionSessionTest, TapAndHoldMenus) {
    const std::string book = CopyFixture("sheets.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("hold",
             "wait 1500\nhold 132 90 1500\nwait 300\ndump @/cell.dump\nkey escape\nwait 200\n"
             "hold 132 53 1500\nwait 300\ndump @/column.dump\nkey escape\nwait 200\n"
             "hold 19 53 1500\nwait 300\ndump @/corner.dump\nkey escape\n",
             {book}, "corner.dump");
    auto menu = [&](const std::string& dump) {
        std::vector<std::string> items;
        bool in = false;
        for (const std::string& line : TallionLines(Path(dump))) {
            if (line.rfind("MenuPopup", 0) == 0) {
                in = true;
                continue;
            }
            if (in && line.rfind("  ", 0) == 0)
                items.push_back(line.substr(2));
            else
                in = false;
        }
        return items;
    };
    EXPECT_EQ(menu("cell.dump"),
              (std::vector<std::string>{"item 57635 \"Cut\"", "item 57634 \"Copy\"", "item 57637 \"Paste\" grayed",
                                        "item 57632 \"Clear\"", "separator", "item 45168 \"Freeze Panes\"",
                                        "item 45394 \"Unfreeze Panes\" grayed"}));
    EXPECT_EQ(menu("column.dump"),
              (std::vector<std::string>{"item 45187 \"Column Width\"", "item 45188 \"Hide Column\"",
                                        "item 45189 \"Unhide Columns\" grayed"}));
    EXPECT_EQ(menu("corner.dump"),
              (std::vector<std::string>{"item 50000 \"Sheet1\" checked", "item 50001 \"R&&D\"", "separator"}));

    const std::string hidden = CopyCorpus("ole2/xls/sheet_visibility.xls");
    if (hidden.empty()) return;
    // Its formulas cannot all be calculated here: the notice that lists them is closed first.
    RunUntil("hidden", "wait 1500\nkey softkey1\nwait 300\nhold 19 53 1500\nwait 300\ndump @/sheets.dump\nkey escape\n",
             {hidden}, "sheets.dump");
    EXPECT_EQ(menu("sheets.dump"), (std::vector<std::string>{"item 50000 \"Visible\" checked", "separator"}));
}

// Encrypted workbooks the prompt is not for: the default password opens one without a question, a
// CryptoAPI .xls gets text 581 under caption 168, an encrypted package the format notice.
TEST_F(TallionSessionTest, EncryptionsWithoutAPrompt) {
    const struct {
        const char* corpus;
        const char* shows; // the first window's text and a text it must hold
        const char* holds;
    } cases[] = {
        {"encrypted/50833.xls", "TALLION", "TALLIONNAMEBOX"},
        {"encrypted/password_2002_128_strong.xls", "Dialog text=\"Tallion\"",
         "This workbook is protected with a kind of encryption Tallion cannot open."},
        {"encrypted/60320-protected.xlsx", "Protected Document", "Protected Document"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corpus);
        const std::string book = CopyCorpus(c.corpus);
        if (book.empty()) GTEST_SKIP() << "no corpus";
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
        SetTallionString(u"OpenFilePath", u"");
        const std::string name = "encrypted" + std::to_string(n++);
        RunUntil(name, "wait 2500\ndump @/" + name + ".dump\n", {book}, name + ".dump");
        std::string dump;
        ReadHostFile(Path(name + ".dump"), dump);
        const std::vector<std::string> lines = TallionLines(Path(name + ".dump"));
        ASSERT_FALSE(lines.empty());
        std::string first;
        for (const std::string& line : lines)
            if (line.rfind("menu_worker", 0) != 0 && line.rfind("  ", 0) != 0) {
                first = line;
                break;
            }
        EXPECT_NE(first.find(c.shows), std::string::npos) << dump;
        EXPECT_NE(dump.find(c.holds), std::string::npos) << dump;
    }
    // The default password's workbook shows its active cell.
    EXPECT_NE(NameBox("encrypted0.dump"), "\"\"");
}

} // namespace

// The storage card holding the workbook is taken out: without changes the program ends at once;
// with changes it asks, Cancel goes on with a new workbook, and OK after the card is back reopens
// the workbook with the edits still in it.
TEST_F(TallionSessionTest, TheCardHoldingTheWorkbookTakenOut) {
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/sheet/app/tests/data/tallion/blank.xlsx", bytes));
    ASSERT_TRUE(InstallOnTheDevice());
    const std::string card = device_.Root() + "/card";
    mkdir(card.c_str(), 0755);
    ASSERT_TRUE(WriteHostFile(card + "/book.xlsx", bytes));
    const std::vector<std::pair<std::string, std::string>> env = {{"TESSARY_HOST_CARD", card}};
    const std::string book = "\\Host\\book.xlsx";

    // Unchanged: the program ends by itself, before the script's dump and without its "stay".
    const int quiet = Start("unchanged", "wait 1500\ncard out\nwait 3000\ndump @/still.dump\nstay\n", {book},
                            "240x320", env);
    EXPECT_EQ(WaitTallion(quiet, 120000), 0) << Errors("unchanged");
    EXPECT_FALSE(TallionFileExists(Path("still.dump")));
    ASSERT_EQ(system(("mv '" + card + ".card-out' '" + card + "'").c_str()), 0);

    // Changed, Cancel: a new workbook.
    SetTallionString(u"OpenFilePath", u"");
    SetTallionDword(u"ErrorOrCrashOccurred", 0);
    const std::string typed =
        std::string("wait 1500\n") + kTapB2 + "text \"42\"\nkey enter\nwait 300\ncard out\nwait 800\n";
    RunUntil("cancel", typed + "dump @/asked.dump\nkey escape\nwait 1500\ndump @/new.dump\n", {book},
             "new.dump", env);
    std::string asked;
    ReadHostFile(Path("asked.dump"), asked);
    EXPECT_NE(asked.find("Storage Card Removed"), std::string::npos) << asked;
    EXPECT_NE(asked.find("The storage card holding the workbook was removed"), std::string::npos) << asked;
    EXPECT_EQ(NameBox("new.dump"), "\"A1\"");
    EXPECT_NE(TallionString(u"OpenFilePath").find(u"Book1.xls"), std::u16string::npos);
    ASSERT_EQ(system(("mv '" + card + ".card-out' '" + card + "'").c_str()), 0);

    // Changed, the card back in, then OK: the same workbook with the typed value.
    SetTallionString(u"OpenFilePath", u"");
    SetTallionDword(u"ErrorOrCrashOccurred", 0);
    RunUntil("ok", typed + "card in\nwait 300\nkey enter\nwait 1500\n" + kTapB2 + "dump @/back.dump\n",
             {book}, "back.dump", env);
    EXPECT_EQ(CellText("back.dump"), "\"42\"") << Dump("back.dump");
    EXPECT_EQ(TallionString(u"OpenFilePath"), u"\\Host\\book.xlsx");
    EXPECT_TRUE(TallionFileExists(card + "/book.xlsx"));
}

// An input method composing a word: Back belongs to the composition and leaves the cell's value
// (it cleared the cell before); once the word is done Back clears the cell again. With a Chinese
// input method the composition starts typing in the formula bar's edit.
TEST_F(TallionSessionTest, BackWhileAnInputMethodComposesKeepsTheCell) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    // Leaving a cell and coming back shows what the cell itself holds.
    const std::string reread = "key down\nkey up\nwait 200\n";
    RunUntil(
        "compose",
        std::string("wait 1500\n") + kTapB2 + "text \"5\"\nkey enter\nkey up\nwait 200\ndump @/typed.dump\n" +
            "compose \"n\"\nwait 100\ndump @/composing.dump\nkey back\nwait 200\nendcompose\nwait 200\n" +
            reread + "dump @/kept.dump\nkey back\nwait 300\n" + reread + "dump @/cleared.dump\n",
        {book}, "cleared.dump");
    EXPECT_EQ(NameBox("typed.dump"), "\"B2\"");
    EXPECT_EQ(CellText("typed.dump"), "\"5\"");
    // Typing in a cell brings the formula bar's edit onto the screen (it waits right of it).
    auto typing = [&](const std::string& dump) {
        for (const std::string& line : Lines(dump))
            if (line.find("style=0x50a01104") != std::string::npos)
                return std::atoi(Field(dump, "style=0x50a01104", "rect").c_str()) < 240;
        return false;
    };
    EXPECT_FALSE(typing("composing.dump")) << "no Chinese input method: the cell edit keeps the keys";
    EXPECT_EQ(CellText("kept.dump"), "\"5\"") << Dump("kept.dump");
    EXPECT_EQ(CellText("cleared.dump"), "\"\"") << Dump("cleared.dump");

    // The Simplified Chinese input method.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Control\\Layouts\\e0010804", 0,
                              nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string library = u"chsime03.dll";
    RegSetValueExW(key, u"Ime File", 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                   DWORD((library.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    SetTallionString(u"OpenFilePath", u"");
    SetTallionDword(u"ErrorOrCrashOccurred", 0);
    RunUntil("chinese",
             std::string("wait 1500\n") + kTapB2 + "compose \"n\"\nwait 200\ndump @/chinese.dump\n", {book},
             "chinese.dump");
    EXPECT_TRUE(typing("chinese.dump")) << Dump("chinese.dump");
}
