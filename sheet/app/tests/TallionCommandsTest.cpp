// Tallion's menus and commands, as a process: the menu's states by workbook and input mode, the menu
// bars of the modes, undo and redo walked from the menu, saving in place and under a new name,
// closing with the question about changes, and the note viewer.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "foundation/crypto/Md5.h"
#include "sheet/app/SheetAppHost.h"
#include "sheet/app/tests/TallionOpenedWorkbook.h"
#include "sheet/app/tests/TallionTestSupport.h"
#include "wince/testing/TestAllowList.h"
#include "sheet/edit/EditSession.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/document/DocumentServices.h"
#include "third_party/minizip/unzip.h"
#include "wince/Clipboard.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Paths.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace tallion_commands_test {

namespace {

// The blank fixture at 240 x 320: column B and row 2 meet around this point.
constexpr const char* kTapB2 = "tap 132 89\n";


// Positions in the navigation menu.
constexpr int kFile = 0, kEdit = 1, kTools = 5, kExit = 11;
constexpr int kSave = 2, kSaveAs = 3;
constexpr int kUndo = 0, kRedo = 1;

class TallionCommandsTest : public TallionProcessTest {
protected:
    // Where a search left the active cell: NAME.dump shows the sheet active and the cell in the name box.
    struct FindStop {
        const char* dump;
        const char* sheet;
        const char* cell;
    };
    void ExpectFindStops(const std::vector<FindStop>& stops);
    // The menu bar's lines: its soft keys and the menu tree under soft key 2.
    std::vector<std::string> MenuBar(const std::string& dump) {
        std::vector<std::string> lines;
        bool in = false;
        for (const std::string& line : TallionLines(Path(dump))) {
            if (line.find("menubar parent=TALLION") != std::string::npos) {
                in = true;
                continue;
            }
            if (!in)
                continue;
            if (line.rfind("  ", 0) != 0)
                break;
            lines.push_back(line.substr(2));
        }
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::string Line(const std::vector<std::string>& lines, const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return line;
        return "";
    }
    // Files of "\My Documents" whose names begin with prefix.
    std::vector<std::string> Documents(const std::string& prefix) {
        std::vector<std::string> names;
        if (DIR* d = opendir((device_.Root() + "/My Documents").c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind(prefix, 0) == 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    void ForgetWorkbook() {
        SetTallionString(u"OpenFilePath", u"");
        SetTallionDword(u"OpenFileCompleted", 0);
        SetTallionDword(u"ErrorOrCrashOccurred", 0);
    }
};

} // namespace

// The menu as it opens on a workbook: undo and redo follow the journal, paste the clipboard, the
// sheets submenu checks the active sheet and doubles "&", the charts submenu holds one grayed
// "(none)", the zoom submenu checks the current entry; without the Bluetooth library and with MMS
// off their entries are gone.
TEST_F(TallionCommandsTest, TheMenuFollowsTheWorkbook) {
    ASSERT_EQ(AppShellSetMmsSetting(0), 0u);
    const std::string book = CopyFixture("sheets.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("menu",
             "wait 1500\nkey softkey2\nwait 300\ndump @/fresh.dump\nkey escape\nwait 200\n" +
                 std::string(kTapB2) +
                 "text \"5\"\nkey enter\nwait 200\nkey softkey2\nwait 300\ndump @/edited.dump\nkey "
                 "escape\nwait 200\n" +
                 MenuKeys({kEdit, kUndo}) + "key softkey2\nwait 300\ndump @/undone.dump\nkey escape\n",
             {book}, "undone.dump");
    const std::vector<std::string> fresh = MenuBar("fresh.dump");
    ASSERT_FALSE(fresh.empty()) << Dump("fresh.dump");
    EXPECT_TRUE(Has(fresh, "softkey 1 id=45253 \"Cell Mode\"")) << Dump("fresh.dump");
    EXPECT_TRUE(Has(fresh, "item 57643 \"Undo\" grayed"));
    EXPECT_TRUE(Has(fresh, "item 57644 \"Redo\" grayed"));
    EXPECT_TRUE(Has(fresh, "item 57637 \"Paste\" grayed"));
    EXPECT_TRUE(Has(fresh, "item 50000 \"Sheet1\" checked"));
    EXPECT_TRUE(Has(fresh, "item 50001 \"R&&D\""));
    EXPECT_TRUE(Has(fresh, "item 55000 \"(none)\" grayed"));
    EXPECT_TRUE(Has(fresh, "\"100%\" checked"));
    EXPECT_TRUE(Has(fresh, "item 45168 \"Freeze Panes\""));
    for (const char* gone : {"item 45302", "item 45305", "item 45304", "item 45307"})
        EXPECT_FALSE(Has(fresh, gone)) << gone;
    // A new chart from the selection is offered on a worksheet.
    EXPECT_TRUE(Has(fresh, "item 45176 \"Chart...\""));
    EXPECT_FALSE(Has(fresh, "item 45176 \"Chart...\" grayed"));

    const std::vector<std::string> edited = MenuBar("edited.dump");
    EXPECT_EQ(Line(edited, "item 57643"), "    item 57643 \"Undo\"");
    EXPECT_TRUE(Has(edited, "item 57644 \"Redo\" grayed"));
    const std::vector<std::string> undone = MenuBar("undone.dump");
    EXPECT_TRUE(Has(undone, "item 57643 \"Undo\" grayed"));
    EXPECT_EQ(Line(undone, "item 57644"), "    item 57644 \"Redo\"");
}

// The menu bar follows the input mode: navigation, typing (Enter on the left key), and back.
TEST_F(TallionCommandsTest, MenuBarsByInputMode) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("bars",
             "wait 1500\ndump @/navigate.dump\n" + std::string(kTapB2) +
                 "text \"7\"\nwait 200\ndump @/typing.dump\nkey enter\nwait 200\ndump @/back.dump\n",
             {book}, "back.dump");
    EXPECT_TRUE(Has(MenuBar("navigate.dump"), "softkey 1 id=45253")) << Dump("navigate.dump");
    EXPECT_TRUE(Has(MenuBar("typing.dump"), "softkey 1 id=40005 \"Enter\"")) << Dump("typing.dump");
    EXPECT_TRUE(Has(MenuBar("back.dump"), "softkey 1 id=45253"));
    EXPECT_EQ(NameBox("back.dump"), "\"B3\"");
}

// Three entries, undone twice and redone once from the menu; saved in place through the menu:
// no temporary file is left, and the next start on the file shows the entries that were kept.
TEST_F(TallionCommandsTest, UndoRedoAndSaveInPlace) {
    const std::string book = CopyFixture("blank.xlsx", "walk.xlsx");
    ASSERT_FALSE(book.empty());
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(book), original));
    RunUntil("walk",
             "wait 1500\n" + std::string(kTapB2) +
                 "text \"11\"\nkey enter\ntext \"22\"\nkey enter\ntext \"33\"\nkey enter\nwait 200\n" +
                 MenuKeys({kEdit, kUndo}) + MenuKeys({kEdit, kUndo}) + MenuKeys({kEdit, kRedo}) +
                 MenuKeys({kFile, kSave}) + "wait 500\ndump @/saved.dump\n",
             {book}, "saved.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_NE(now, original);
    EXPECT_TRUE(Documents("tly").empty());
    ForgetWorkbook();

    RunUntil("reopen",
             "wait 1500\n" + std::string(kTapB2) +
                 "dump @/b2.dump\nkey down\ndump @/b3.dump\nkey down\ndump @/b4.dump\n",
             {book}, "b4.dump");
    EXPECT_EQ(CellText("b2.dump"), "\"11\"");
    EXPECT_EQ(CellText("b3.dump"), "\"22\"");
    EXPECT_EQ(CellText("b4.dump"), "\"\"");
}

// Save as: the dialog proposes the workbook's name; a new name writes a new file holding the edit
// that the program then works on, and the old one is left as it was; .xlsx and .xls alike.
TEST_F(TallionCommandsTest, SaveAsWritesTheNewFile) {
    for (const char* fixture : {"blank.xlsx", "formats.xls"}) {
        SCOPED_TRACE(fixture);
        ForgetWorkbook();
        const std::string ext = strrchr(fixture, '.');
        const std::string book = CopyFixture(fixture, "first" + ext);
        ASSERT_FALSE(book.empty());
        std::string original;
        ASSERT_TRUE(ReadHostFile(HostOf(book), original));
        RunUntil("saveas" + ext,
                 "wait 1500\n" + std::string(kTapB2) + "text \"42\"\nkey enter\nwait 200\n" +
                     MenuKeys({kFile, kSaveAs}) + "wait 500\ndump @/dialog" + ext +
                     ".dump\ntext \"second\"\nkey softkey1\nwait 1000\ndump @/after" + ext + ".dump\n",
                 {book}, "after" + ext + ".dump");
        // The name is proposed selected, so typing replaces it.
        EXPECT_NE(Dump("dialog" + ext + ".dump").find("id=1144 text=\"first\""), std::string::npos)
            << Dump("dialog" + ext + ".dump");
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(book), now));
        EXPECT_EQ(now, original);
        const std::string second = "\\My Documents\\second" + ext;
        EXPECT_EQ(TallionString(u"OpenFilePath"), std::u16string(second.begin(), second.end()));
        const std::string saved = SheetDumpOf(HostOf(second));
        EXPECT_NE(saved.find("\tB2\tnumber\t42\t"), std::string::npos) << saved;
        EXPECT_EQ(SheetDumpOf(HostOf(book)).find("\t42\t"), std::string::npos);
    }
}

// An untitled workbook asks for a name on save; cancelling keeps it untitled.
TEST_F(TallionCommandsTest, AnUntitledWorkbookAsksForAName) {
    ForgetWorkbook();
    RunUntil("untitled",
             "wait 2000\n" + std::string(kTapB2) + "text \"1\"\nkey enter\nwait 200\n" +
                 MenuKeys({kFile, kSave}) +
                 "wait 500\ndump @/ask.dump\nkey softkey2\nwait 500\ndump @/after.dump\n",
             {}, "after.dump");
    EXPECT_NE(Dump("ask.dump").find("Dialog text=\"Save As\""), std::string::npos) << Dump("ask.dump");
    EXPECT_EQ(Dump("after.dump").find("Dialog text=\"Save As\""), std::string::npos);
    EXPECT_NE(TallionString(u"OpenFilePath").find(u"Book1.xls"), std::u16string::npos);
}

// Closing with changes asks: Cancel (40104) keeps the program and the workbook, No (40105) ends it
// with the file byte for byte as it was, Yes (40102) saves the change first.
TEST_F(TallionCommandsTest, ClosingWithChangesAsks) {
    const struct {
        const char* name;
        const char* answer; // keys in the question
        bool ends;
        bool changed;
    } cases[] = {
        {"cancel", "key softkey2\nkey down\nkey enter\n", false, false},
        {"no", "key softkey2\nkey enter\n", true, false},
        {"yes", "key softkey1\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetWorkbook();
        const std::string book = CopyFixture("blank.xlsx", std::string(c.name) + ".xlsx");
        std::string original;
        ASSERT_TRUE(ReadHostFile(HostOf(book), original));
        const std::string script = "wait 1500\n" + std::string(kTapB2) + "text \"9\"\nkey enter\nwait 200\n" +
                                   MenuKeys({kExit}) + "wait 500\ndump @/" + c.name + "_ask.dump\n" +
                                   c.answer + "wait 1500\ndump @/" + c.name + "_after.dump\nwait 1000\n";
        if (c.ends)
            EXPECT_EQ(Run(c.name, script, {book}), 0) << Errors(c.name);
        else
            RunUntil(c.name, script, {book}, std::string(c.name) + "_after.dump");
        EXPECT_NE(Dump(std::string(c.name) + "_ask.dump").find("Save changes to"), std::string::npos);
        EXPECT_EQ(TallionFileExists(Path(std::string(c.name) + "_after.dump")), !c.ends);
        std::string now;
        ASSERT_TRUE(ReadHostFile(HostOf(book), now));
        EXPECT_EQ(now != original, c.changed);
    }
}

namespace {
constexpr int kInsert = 3, kFormat = 4;
constexpr int kFind = 8, kGoTo = 10;
constexpr int kDeleteRows = 2, kShift = 5;
constexpr int kInsertSheet = 2, kFormatSheet = 8;
} // namespace

// Go to: a cell selects it, a range its first cell, the last cell of the sheet is reachable, and
// text that is no reference shows its message with the dialog left open.
TEST_F(TallionCommandsTest, GoToTargets) {
    const struct {
        const char* typed;
        const char* selected; // the name box after Done; null: the dialog stays
    } cases[] = {{"B12", "B12"}, {"A1:C3", "A1"}, {"IV65536", "IV65536"}, {"xyz", nullptr}};
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    std::string script = "wait 1500\n";
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "goto" + std::to_string(n++);
        script += MenuKeys({kEdit, kGoTo}) + "text \"" + c.typed + "\"\nkey softkey1\nwait 400\ndump @/" +
                  name + ".dump\n";
        if (!c.selected)
            script += "key enter\nwait 300\ndump @/" + name + "_stays.dump\nkey softkey2\nwait 300\n";
    }
    script += "dump @/end.dump\n";
    RunUntil("goto", script, {book}, "end.dump");
    n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string name = "goto" + std::to_string(n++);
        if (c.selected) {
            EXPECT_EQ(NameBox(name + ".dump"), std::string("\"") + c.selected + "\"");
        } else {
            EXPECT_NE(Dump(name + ".dump").find("Type a cell reference such as B12."), std::string::npos)
                << Dump(name + ".dump");
            EXPECT_NE(Dump(name + "_stays.dump").find("Go To"), std::string::npos)
                << Dump(name + "_stays.dump");
        }
    }
}

// Go to with frozen panes (make_frozen_panes.py: frozen rows with the panes scrolled to column BM,
// frozen columns, both, and both frozen below a scrolled-away row and column): each named cell is
// the one selected, wherever the panes stand, and the number typed next lands in it. Where only
// rows (or only columns) are frozen, the arrow keys then move left of (or above) the window's
// scroll position like anywhere else.
TEST_F(TallionCommandsTest, GoToSelectsTheNamedCellInEveryPaneLayout) {
    constexpr int kSheets = 6;
    const struct {
        int sheet; // position in the Sheets menu
        const char* name;
        std::vector<const char*> targets;
        const char* keys;  // pressed after the last target's number was entered, or null
        const char* moved; // the name box after the keys
    } layouts[] = {
        {0, "Rows", {"Z999", "A1", "BM2", "C40"}, "key left\n", "B41"},
        {1, "Columns", {"C10", "A1", "B900", "IV2"}, "key up\nkey up\n", "IV1"},
        {2, "Both", {"A1", "Z5", "A950", "C950"}, nullptr, nullptr},
        {3, "Offset", {"A1", "B1", "A950", "C3"}, nullptr, nullptr},
    };
    for (const char* fixture : {"frozen_panes.xlsx", "frozen_panes.xls"}) {
        SCOPED_TRACE(fixture);
        const std::string ext = strrchr(fixture, '.');
        const std::string book = CopyFixture(fixture);
        ASSERT_FALSE(book.empty());
        std::string script = "wait 1500\n";
        int value = 100;
        for (const auto& layout : layouts) {
            script += MenuKeys({kSheets, layout.sheet});
            for (const char* target : layout.targets)
                script += MenuKeys({kEdit, kGoTo}) + "text \"" + target + "\"\nkey softkey1\nwait 400\ndump @/" +
                          layout.name + target + ext + ".dump\ntext \"" + std::to_string(value++) +
                          "\"\nkey enter\nwait 200\n";
            if (layout.keys)
                script += std::string(layout.keys) + "wait 200\ndump @/" + layout.name + "Keys" + ext + ".dump\n";
        }
        script += MenuKeys({kFile, kSave}) + "wait 500\ndump @/saved" + ext + ".dump\n";
        ForgetWorkbook();
        RunUntil("frozen" + ext, script, {book}, "saved" + ext + ".dump");
        const std::string saved = SheetDumpOf(HostOf(book));
        value = 100;
        for (const auto& layout : layouts) {
            if (layout.keys)
                EXPECT_EQ(NameBox(std::string(layout.name) + "Keys" + ext + ".dump"),
                          std::string("\"") + layout.moved + "\"")
                    << layout.name;
            for (const char* target : layout.targets) {
                SCOPED_TRACE(std::string(layout.name) + " " + target);
                const std::string dump = std::string(layout.name) + target + ext + ".dump";
                EXPECT_EQ(NameBox(dump), std::string("\"") + target + "\"") << Dump(dump);
                const std::string line =
                    std::string(layout.name) + "\t" + target + "\tnumber\t" + std::to_string(value++) + "\t";
                EXPECT_NE(saved.find(line), std::string::npos) << saved;
            }
        }
    }
}

// A modifier held down when a dialog opens has its key-up go to the dialog: back in the sheet the
// arrows move the active cell instead of extending the selection.
TEST_F(TallionCommandsTest, AModifierHeldIntoADialogIsLetGo) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("shift",
             "wait 1500\n" + std::string(kTapB2) + "keydown shift\n" + MenuKeys({kEdit, kGoTo}) +
                 "text \"B2\"\nkey softkey1\nwait 300\nkey right\nwait 200\ndump @/end.dump\n",
             {book}, "end.dump");
    EXPECT_EQ(NameBox("end.dump"), "\"C2\"") << Dump("end.dump");
}

// Find: the text typed in the dialog is found from the active cell; a text that is not there says
// so, and the next search starts over.
TEST_F(TallionCommandsTest, FindSearchesFromTheActiveCell) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("find",
             "wait 1500\n" + std::string(kTapB2) +
                 "text \"apple\"\nkey enter\ntext \"pear\"\nkey enter\ntext \"plum\"\nkey enter\nwait 200\n" +
                 MenuKeys({kEdit, kGoTo}) + "text \"A1\"\nkey softkey1\nwait 300\n" +
                 MenuKeys({kEdit, kFind}) + "text \"pear\"\nkey softkey1\nwait 400\ndump @/found.dump\n" +
                 MenuKeys({kEdit, kFind}) +
                 "key backspace\nkey backspace\nkey backspace\nkey backspace\ntext \"kiwi\"\nkey "
                 "softkey1\nwait 400\n"
                 "dump @/missing.dump\nkey enter\nwait 300\ndump @/end.dump\n",
             {book}, "end.dump");
    EXPECT_EQ(NameBox("found.dump"), "\"B3\"");
    EXPECT_NE(Dump("missing.dump").find("Nothing was found."), std::string::npos) << Dump("missing.dump");
    EXPECT_EQ(NameBox("end.dump"), "\"B3\"");
}

// Deleting rows: three selected rows pre-fill "3"; 0 is refused with the dialog left open; the
// question answered No changes nothing.
TEST_F(TallionCommandsTest, DeleteRowsCounts) {
    const std::string book = CopyFixture("blank.xlsx", "rows.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil(
        "rows",
        "wait 1500\n" + std::string(kTapB2) +
            "text \"1\"\nkey enter\ntext \"2\"\nkey enter\ntext \"3\"\nkey enter\ntext \"4\"\nkey enter\n"
            "wait 200\n" +
            MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\n" + MenuKeys({kTools, kShift}) +
            "key down\nkey down\nwait 200\n" + MenuKeys({kTools, kDeleteRows}) +
            "wait 300\ndump @/question.dump\nkey enter\nwait 400\ndump @/count.dump\nkey end\nkey backspace\n"
            "text \"0\"\nkey softkey1\nwait 300\ndump @/zero.dump\nkey backspace\ntext \"3\"\nkey softkey1\n"
            "wait 500\n" +
            MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\ndump @/b2.dump\n",
        {book}, "b2.dump");
    EXPECT_NE(Dump("question.dump").find("This changes the rows, columns or sheets"), std::string::npos)
        << Dump("question.dump");
    const std::vector<std::string> count = TallionLines(Path("count.dump"));
    EXPECT_EQ(TallionField(count, "id=1669", "text"), "\"3\"") << Dump("count.dump");
    EXPECT_NE(Dump("zero.dump").find("id=1669"), std::string::npos);
    // A count of 0 beeps, once; nothing beeped before it.
    EXPECT_EQ(Dump("count.dump").find("beeps count="), std::string::npos);
    EXPECT_NE(Dump("zero.dump").find("beeps count=1\n"), std::string::npos);
    EXPECT_EQ(CellText("b2.dump"), "\"4\"");
}

// Sheets: a new sheet goes after the last one, before or after the active one; a name with ":"
// shows its message and keeps the dialog open.
TEST_F(TallionCommandsTest, InsertAndRenameSheets) {
    const struct {
        const char* name;
        const char* keys; // choosing the place in the dialog
        std::vector<std::string> order;
    } cases[] = {
        {"end", "", {"Sheet1", "R&&D", "Sheet2"}},
        {"before", "key tab\nkey space\n", {"Sheet2", "Sheet1", "R&&D"}},
        {"after", "key tab\nkey tab\nkey space\n", {"Sheet1", "Sheet2", "R&&D"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetWorkbook();
        const std::string book = CopyFixture("sheets.xlsx", std::string(c.name) + ".xlsx");
        const std::string dump = std::string(c.name) + ".dump";
        RunUntil(c.name,
                 "wait 1500\n" + MenuKeys({kInsert, kInsertSheet}) + "key enter\nwait 400\n" + c.keys +
                     "key softkey1\nwait 500\nkey softkey2\nwait 300\ndump @/" + dump + "\nkey escape\n",
                 {book}, dump);
        std::vector<std::string> names;
        for (const std::string& line : MenuBar(dump))
            if (line.find("item 5000") != std::string::npos) {
                const size_t q = line.find('"');
                names.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
            }
        EXPECT_EQ(names, c.order) << Dump(dump);
    }
    ForgetWorkbook();
    const std::string book = CopyFixture("sheets.xlsx", "rename.xlsx");
    RunUntil("rename",
             "wait 1500\n" + MenuKeys({kFormat, kFormatSheet}) +
                 "wait 300\nkey end\ntext \":x\"\nkey softkey1\n"
                 "wait 400\ndump @/bad.dump\nkey enter\nwait 300\ndump @/stays.dump\nkey softkey2\nwait 300\n"
                 "dump @/renamed.dump\n",
             {book}, "renamed.dump");
    EXPECT_NE(Dump("bad.dump").find("The sheet name is empty, too long"), std::string::npos)
        << Dump("bad.dump");
    EXPECT_NE(Dump("stays.dump").find("Format Sheet"), std::string::npos);
}

// Killed while saving: each run resumes the workbook the last one left (its file and journal),
// checks that the value pushed down by every completed row insertion sits exactly where those
// insertions put it (never replayed onto a saved file that already holds them), inserts one more
// row above it, saves, and is killed at a point spread over the save.
TEST_F(TallionCommandsTest, KilledDuringASaveLosesNothingAndReplaysNothingTwice) {
    const std::string book = CopyFixture("blank.xlsx", "killed.xlsx");
    ASSERT_FALSE(book.empty());
    ForgetWorkbook();
    RunUntil("seed", "wait 1500\n" + std::string(kTapB2) + "text \"7\"\nkey enter\nwait 200\n" +
                         MenuKeys({kFile, kSave}) + "wait 300\ndump @/seeded.dump\n",
             {book}, "seeded.dump");
    constexpr int kRuns = 3;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const int row = 2 + run; // where the value must be when this run starts
        const std::string tag = std::to_string(run);
        const std::string script =
            "wait 1500\n" + MenuKeys({kEdit, kGoTo}) + "text \"B" + std::to_string(row) +
            "\"\nkey softkey1\nwait 300\ndump @/at" + tag + ".dump\nkey down\ndump @/below" + tag + ".dump\n" +
            MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\n" + MenuKeys({kInsert, 0}) +
            "key enter\nwait 300\nkey softkey1\nwait 300\ndump @/saving" + tag + ".dump\n" +
            MenuKeys({kFile, kSave}) + "wait 3000\n";
        // On the real clock: the kill must find the program inside its save, not ended.
        const int pid = Start("kill" + tag, script,
                              run == 0 ? std::vector<std::string>{book} : std::vector<std::string>{},
                              "240x320", {{"TESSARY_INPUT_CLOCK", "real"}});
        ASSERT_TRUE(WaitForTallionFile(Path("saving" + tag + ".dump"), 120000)) << Errors("kill" + tag);
        // The save starts within the menu keys' waits after the dump: spread the kills over them.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + run * 300));
        EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("kill" + tag);
        if (run > 0) {
            EXPECT_EQ(CellText("at" + tag + ".dump"), "\"7\"") << Dump("at" + tag + ".dump");
            EXPECT_EQ(CellText("below" + tag + ".dump"), "\"\"");
        }
        // The workbook's file is never missing or emptied, whatever the moment of the kill.
        std::string bytes;
        EXPECT_TRUE(ReadHostFile(HostOf(book), bytes));
        EXPECT_GT(bytes.size(), 0u);
    }
}

namespace {
// The workbooks the kills run on: a row insertion above column D's value moves it down one row.
class TallionKilledSaveTest : public TallionCommandsTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The menu keys that make D<row> the active cell.
    static std::string GoToD(int row) {
        return MenuKeys({kEdit, kGoTo}) + "text \"D" + std::to_string(row) + "\"\nkey softkey1\nwait 300\n";
    }
    // A start's script up to its save: the dumps at<tag> and below<tag> of D<row> (where the 7 must be),
    // a row inserted above it, and the kill set at the save's write number at.
    static std::string InsertARowToBeKilledAt(int row, const std::string& tag, int at) {
        return "wait 1500\n" + GoToD(row) + "dump @/at" + tag + ".dump\nkey down\ndump @/below" + tag +
               ".dump\n" + GoToD(2) + MenuKeys({kInsert, 0}) +
               "key enter\nwait 300\nkey softkey1\nwait 300\nkillat " + std::to_string(at) + "\n";
    }
    // 7 typed into D2 of the workbook, which is saved.
    void SeedSeven(const std::string& book) {
        RunUntil("seed",
                 "wait 1500\n" + GoToD(2) + "text \"7\"\nkey enter\nwait 200\n" + MenuKeys({kFile, kSave}) +
                     "wait 300\ndump @/seeded.dump\n",
                 {book}, "seeded.dump");
    }
    // The dumps at<tag> and below<tag> of a start that went to the 7's row: the 7 there, nothing below.
    void ExpectSevenThenNothing(const std::string& tag) {
        EXPECT_EQ(CellText("at" + tag + ".dump"), "\"7\"") << Dump("at" + tag + ".dump");
        EXPECT_EQ(CellText("below" + tag + ".dump"), "\"\"");
    }
    // One more start of the last workbook finds the 7 at row, once.
    void ExpectSevenFoundAt(int row) {
        RunUntil("last", "wait 1500\n" + GoToD(row) + "dump @/at.dump\nkey down\ndump @/below.dump\n", {},
                 "below.dump");
        ExpectSevenThenNothing("");
    }
    // The row of column D holding 7 in the saved file, 0 when none does, -1 when it cannot be read.
    int SavedRowOfSeven(const std::string& book) {
        const std::string dump = SheetDumpOf(HostOf(book));
        if (dump.empty())
            return -1;
        int found = 0;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string field; std::getline(cells, field, '\t');)
                fields.push_back(field);
            if (fields.size() >= 4 && fields[1].size() > 1 && fields[1][0] == 'D' && fields[3] == "7")
                found = found ? -1 : atoi(fields[1].c_str() + 1); // twice is as wrong as unreadable
        }
        return found;
    }
    // Runs a script that ends in a save followed by the dump `saved` and a stay: the exit status of
    // a run its script's killat ended, or -1 for a save that got through (the program is then
    // killed here, after it, as the workbook's last run).
    int RunKilled(const std::string& name, const std::string& script, const std::string& saved) {
        const int pid = Start(name, script, {});
        for (int waited = 0; waited < 170000 && !TallionFileExists(Path(saved)); waited += 10) {
            int end = 0;
            if (ChildEnded(pid, &end))
                return end;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WaitForTallionFile(Path(saved), 10000)) << Errors(name);
        EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors(name);
        return -1;
    }
};
} // namespace

// A child killed during its save, 30 times over: the first runs are killed at the save's first,
// second, third... write until one save gets through (so every write of a save is a kill point,
// however many a format takes), the rest at random ones among them. Each kill leaves the file as
// the last completed save left it or as this save made it, and each next start (without
// arguments, resuming the workbook) finds the value every run's row insertion pushed down exactly
// one row lower than the run before: the insertions the file lacks are replayed from the journal,
// and never one the file already holds.
TEST_P(TallionKilledSaveTest, KilledAtEveryAndRandomWritesOfASave) {
    const std::string book = CopyFixture(GetParam(), std::string("killed") + strrchr(GetParam(), '.'));
    ASSERT_FALSE(book.empty());
    ForgetWorkbook();
    SeedSeven(book);
    int lastSaved = SavedRowOfSeven(book);
    ASSERT_EQ(lastSaved, 2);
    constexpr int kRuns = 30;
    std::mt19937 random(77);
    int writesOfASave = 0; // known once a save outlives its kill point
    int oldKept = 0, newWhole = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int row = 2 + run; // where this run must find the value
        const int at = writesOfASave ? 1 + int(random() % writesOfASave) : run + 1;
        SCOPED_TRACE("run " + std::to_string(run) + ", killed at write " + std::to_string(at));
        const std::string tag = std::to_string(run);
        const std::string saved = "saved" + tag + ".dump";
        const std::string script = InsertARowToBeKilledAt(row, tag, at) + MenuKeys({kFile, kSave}) +
                                   "wait 300\ndump @/" + saved + "\nstay\n";
        const int status = RunKilled("kill" + tag, script, saved);
        if (status < 0 && !writesOfASave)
            writesOfASave = at - 1;
        if (status >= 0)
            EXPECT_EQ(status, 137) << Errors("kill" + tag);
        ExpectSevenThenNothing(tag);
        const int now = SavedRowOfSeven(book);
        if (status >= 0 && now == lastSaved) {
            ++oldKept;
        } else {
            EXPECT_EQ(now, row + 1) << "the file is neither the last saved one nor this save's";
            newWhole += status >= 0;
            lastSaved = now;
        }
        if (HasFailure())
            return;
    }
    // The last run's insertion is found once, too.
    ExpectSevenFoundAt(2 + kRuns);
    // Kills fell before the new file took the name and after it.
    EXPECT_GT(writesOfASave, 0);
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newWhole, 0);
    printf("writes of a save: %d; kills leaving the old file %d, the new one %d\n", writesOfASave, oldKept,
           newWhole);
}

// The same kills during saves under a new name (each run a name of its own): the file the run
// began with keeps its bytes, the new file is missing or whole with the run's insertion, the next
// start resumes whichever of the two the program last named, and finds the value one row lower than
// the run before, never two.
TEST_P(TallionKilledSaveTest, KilledAtEveryAndRandomWritesOfASaveAs) {
    const std::string ext = strrchr(GetParam(), '.');
    std::string current = CopyFixture(GetParam(), "as0" + ext);
    ASSERT_FALSE(current.empty());
    ForgetWorkbook();
    SeedSeven(current);
    ASSERT_EQ(SavedRowOfSeven(current), 2);
    constexpr int kRuns = 30;
    std::mt19937 random(78);
    int writesOfASave = 0;
    int oldResumed = 0, newResumed = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int row = 2 + run;
        const int at = writesOfASave ? 1 + int(random() % writesOfASave) : run + 1;
        SCOPED_TRACE("run " + std::to_string(run) + ", killed at write " + std::to_string(at));
        const std::string tag = std::to_string(run), name = "as" + std::to_string(run + 1);
        const std::string target = "\\My Documents\\" + name + ext;
        ASSERT_EQ(TallionString(u"OpenFilePath"), std::u16string(current.begin(), current.end()));
        std::string before;
        ASSERT_TRUE(ReadHostFile(HostOf(current), before));
        const std::string saved = "saved" + tag + ".dump";
        const std::string script = InsertARowToBeKilledAt(row, tag, at) + MenuKeys({kFile, kSaveAs}) +
                                   "wait 500\ntext \"" + name + "\"\nkey softkey1\nwait 1000\ndump @/" +
                                   saved + "\nstay\n";
        const int status = RunKilled("kill" + tag, script, saved);
        if (status < 0 && !writesOfASave)
            writesOfASave = at - 1;
        if (status >= 0)
            EXPECT_EQ(status, 137) << Errors("kill" + tag);
        ExpectSevenThenNothing(tag);
        std::string after;
        EXPECT_TRUE(ReadHostFile(HostOf(current), after));
        EXPECT_TRUE(after == before) << "the file the run began with changed";
        const int made = TallionFileExists(HostOf(target)) ? SavedRowOfSeven(target) : 0;
        EXPECT_TRUE(made == 0 || made == row + 1) << made;
        // Nothing else takes a name beside them but the temporary files a killed save leaves.
        for (const std::string& file : Documents(""))
            if (file != "." && file != ".." && file.rfind("tsy", 0) != 0)
                EXPECT_EQ(file.rfind("as", 0), 0u) << file;
        const std::u16string resumed = TallionString(u"OpenFilePath");
        if (resumed == std::u16string(target.begin(), target.end())) {
            EXPECT_EQ(made, row + 1);
            current = target;
            ++newResumed;
        } else {
            EXPECT_EQ(resumed, std::u16string(current.begin(), current.end()));
            ++oldResumed;
        }
        if (HasFailure())
            return;
    }
    ExpectSevenFoundAt(2 + kRuns);
    EXPECT_GT(writesOfASave, 0);
    EXPECT_GT(oldResumed, 0);
    EXPECT_GT(newResumed, 0);
    printf("writes of a save as: %d; next starts resuming the old file %d, the new one %d\n", writesOfASave,
           oldResumed, newResumed);
}

INSTANTIATE_TEST_SUITE_P(Formats, TallionKilledSaveTest, ::testing::Values("blank.xlsx", "formats.xls"),
                         TallionCorpusParamName);

namespace {
constexpr int kView = 2, kNote = 5, kCopy = 3, kPaste = 4;

// Puts text on the device's clipboard as another program would.
void PutOnClipboard(const std::u16string& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, bytes);
    memcpy(LocalLock(block), text.c_str(), bytes);
    LocalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

std::u16string ClipboardText() {
    std::u16string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const char16_t*>(LocalLock(data));
        LocalUnlock(data);
    }
    CloseClipboard();
    return text;
}
} // namespace

// Paste: another program's text goes into the cell being typed without its line feeds; a text
// longer than a cell holds is refused with its message and the cell keeps its text; the program's
// own copy pastes the cell itself.
TEST_F(TallionCommandsTest, PastesFromTheClipboard) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    PutOnClipboard(u"ab\r\ncd");
    RunUntil("paste1", "wait 1500\n" + std::string(kTapB2) + MenuKeys({kEdit, kPaste}) + "dump @/pasted.dump\n", {book},
             "pasted.dump");
    EXPECT_EQ(CellText("pasted.dump"), "\"ab\\rcd\"") << Dump("pasted.dump");

    ForgetWorkbook();
    PutOnClipboard(std::u16string(100000, u'x'));
    RunUntil("paste2",
             "wait 1500\n" + std::string(kTapB2) + MenuKeys({kEdit, kPaste}) + "dump @/long.dump\nkey enter\n"
             "wait 300\ndump @/after.dump\n",
             {book}, "after.dump");
    EXPECT_NE(Dump("long.dump").find("The text is too long for a cell."), std::string::npos) << Dump("long.dump");
    EXPECT_EQ(CellText("after.dump"), "\"\"");

    ForgetWorkbook();
    RunUntil("own",
             "wait 1500\n" + std::string(kTapB2) + "text \"5\"\nkey enter\nkey up\nwait 200\n" +
                 MenuKeys({kEdit, kCopy}) + "key down\nkey down\nwait 200\n" + MenuKeys({kEdit, kPaste}) +
                 "wait 300\nkey up\nkey down\ndump @/own.dump\n",
             {book}, "own.dump");
    EXPECT_EQ(ClipboardText(), u"5");
    EXPECT_EQ(NameBox("own.dump"), "\"B4\"");
    EXPECT_EQ(CellText("own.dump"), "\"5\"");

    // The own copy of a percentage pastes the cell with its value and format, never its shown
    // text read again as a fraction.
    ForgetWorkbook();
    RunUntil("ownpct",
             "wait 1500\n" + std::string(kTapB2) + "text \"12.5%\"\nkey enter\nkey up\nwait 200\n" +
                 MenuKeys({kEdit, kCopy}) + "key down\nkey down\nwait 200\n" + MenuKeys({kEdit, kPaste}) +
                 "wait 300\nkey up\nkey down\ndump @/ownpct.dump\n",
             {book}, "ownpct.dump");
    EXPECT_EQ(NameBox("ownpct.dump"), "\"B4\"");
    EXPECT_EQ(CellText("ownpct.dump"), "\"12.5%\"") << Dump("ownpct.dump");
}

// The note viewer shows the selected cell's note with its line breaks as CR LF.
TEST_F(TallionCommandsTest, TheNoteViewer) {
    const std::string book = CopyCorpus("ole2/xls/SimpleWithComments.xls");
    if (book.empty()) GTEST_SKIP() << "no corpus";
    RunUntil("note", "wait 1500\n" + MenuKeys({kEdit, kGoTo}) + "text \"B1\"\nkey softkey1\nwait 300\n" +
                         MenuKeys({kView, kNote}) + "wait 300\ndump @/note.dump\n",
             {book}, "note.dump");
    const std::string dump = Dump("note.dump");
    EXPECT_NE(dump.find("Note in B1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Yegor Kozlov:\\r\\nfirst cell"), std::string::npos) << dump;
}

// Exit in portrait keeps the cell edit's input mode.
TEST_F(TallionCommandsTest, ExitKeepsTheInputMode) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    ASSERT_EQ(Run("exit", "wait 1500\n" + MenuKeys({kExit}) + "wait 1000\n", {book}), 0) << Errors("exit");
    EXPECT_EQ(TallionDword(u"InputMode"), 1);
}

// 150 selected rows pre-fill "150" in the delete dialog and delete all 150: the value below them
// comes up to the first selected row.
TEST_F(TallionCommandsTest, DeletingMoreThanNinetyNineRows) {
    const std::string book = CopyFixture("blank.xlsx", "many.xlsx");
    ASSERT_FALSE(book.empty());
    std::string downs;
    for (int i = 0; i < 149; ++i) downs += "key down\n";
    RunUntil("many",
             "wait 1500\n" + MenuKeys({kEdit, kGoTo}) + "text \"B152\"\nkey softkey1\nwait 300\ntext \"x\"\n"
             "key enter\nwait 200\n" + MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\n" +
                 MenuKeys({kTools, kShift}) + downs + "wait 300\n" + MenuKeys({kTools, kDeleteRows}) +
                 "key enter\nwait 400\ndump @/count.dump\nkey softkey1\nwait 800\n" + MenuKeys({kEdit, kGoTo}) +
                 "text \"B2\"\nkey softkey1\nwait 300\ndump @/b2.dump\n",
             {book}, "b2.dump");
    EXPECT_EQ(TallionField(TallionLines(Path("count.dump")), "id=1669", "text"), "\"150\"") << Dump("count.dump");
    EXPECT_EQ(CellText("b2.dump"), "\"x\"");
}

// Sort: a one-row range is refused before the dialog opens; the header box turned on and off gives
// the range back as it was; cancelling changes no cell.
TEST_F(TallionCommandsTest, SortDialogRangeAndRefusal) {
    const std::string book = CopyFixture("blank.xlsx", "sort.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("sort",
             "wait 1500\n" + std::string(kTapB2) +
                 "text \"3\"\nkey enter\ntext \"1\"\nkey enter\ntext \"2\"\nkey enter\nkey up\nwait 200\n" +
                 MenuKeys({kTools, 0}) + "wait 300\ndump @/one.dump\nkey enter\nwait 300\n" +
                 MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\n" + MenuKeys({kTools, kShift}) +
                 "key down\nkey down\nwait 200\n" + MenuKeys({kTools, 0}) + "wait 400\ndump @/open.dump\n"
                 "key space\nwait 200\ndump @/header.dump\nkey space\nwait 200\ndump @/back.dump\nkey softkey2\n"
                 "wait 300\n" + MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\ndump @/b2.dump\n",
             {book}, "b2.dump");
    EXPECT_NE(Dump("one.dump").find("Select at least two rows to sort."), std::string::npos) << Dump("one.dump");
    auto range = [&](const std::string& dump) { return TallionField(TallionLines(Path(dump)), "id=1666", "text"); };
    EXPECT_EQ(range("open.dump"), "\"B2:B4\"") << Dump("open.dump");
    EXPECT_EQ(range("header.dump"), "\"B2:B4\"");
    EXPECT_NE(Dump("header.dump").find("check=1"), std::string::npos);
    EXPECT_EQ(range("back.dump"), "\"B2:B4\"");
    EXPECT_EQ(CellText("b2.dump"), "\"3\"");
}

// The sort dialog at 240 x 320 is taller than the screen: its last key list starts below it. Tabbing
// onto that list scrolls the dialog so that the list shows (its highlight is on the screen), tabbing
// back to the header box scrolls back, and Page Down from the box scrolls again.
TEST_F(TallionCommandsTest, SortKeyListsScrollIntoView) {
    const std::string book = CopyFixture("blank.xlsx", "sortscroll.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("sortscroll",
             "wait 1500\n" + std::string(kTapB2) +
                 "text \"3\"\nkey enter\ntext \"1\"\nkey enter\nwait 200\n" + MenuKeys({kEdit, kGoTo}) +
                 "text \"B2\"\nkey softkey1\nwait 300\n" + MenuKeys({kTools, kShift}) +
                 "key down\nkey right\nwait 200\n" + MenuKeys({kTools, 0}) +
                 "wait 400\ndump @/open.dump\nshot @/open.png\n"
                 "key tab\nkey tab\nkey tab\nkey tab\nkey tab\nwait 300\ndump @/low.dump\nshot @/low.png\n"
                 "key tab\nkey tab\nwait 300\ndump @/top.dump\nkey pagedown\nwait 300\ndump @/paged.dump\n"
                 "key softkey2\nwait 300\ndump @/closed.dump\n",
             {book}, "closed.dump");
    auto top = [&](const std::string& dump, const std::string& control) {
        const std::vector<int> r = TallionRect(Field(dump, control, "rect"));
        return r.size() == 4 ? r[1] : -9999;
    };
    auto focused = [&](const std::string& dump, const std::string& control) {
        for (const std::string& line : Lines(dump))
            if (line.find(control) != std::string::npos)
                return line.find(" focus") != std::string::npos;
        return false;
    };
    // Navy list highlight between the dialog's title and the menu bar (a focused list's field is
    // filled with it; a single navy line of a list's edge does not count).
    auto highlight = [&](const std::string& shot) {
        TallionShot s;
        if (!s.Read(Path(shot)))
            return -1;
        return s.Count(10, 60, 180, 290,
                       [](const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] > 90; });
    };
    const std::string sort = "Dialog text=\"Sort\"";
    ASSERT_NE(Dump("open.dump").find(sort), std::string::npos) << Dump("open.dump");
    // A scroll bar with a range, at the top; the last list lies below the second order list and
    // below the screen (the dialog starts at y 26 and the menu bar at 294).
    EXPECT_NE(Field("open.dump", sort, "vscroll"), "") << Dump("open.dump");
    EXPECT_EQ(TallionRect(Field("open.dump", sort, "vscroll")).back(), 0);
    const int box = top("open.dump", "Button id=1667"), low = top("open.dump", "ComboBox id=1645");
    EXPECT_GT(26 + low, 294) << Dump("open.dump");
    EXPECT_LT(highlight("open.png"), 300);
    // On the last list: scrolled by a whole page, the list on the screen, the box above it.
    EXPECT_TRUE(focused("low.dump", "ComboBox id=1645")) << Dump("low.dump");
    const int moved = box - top("low.dump", "Button id=1667");
    EXPECT_GT(moved, 0);
    EXPECT_EQ(top("low.dump", "ComboBox id=1645"), low - moved);
    EXPECT_LT(26 + low - moved, 294);
    EXPECT_LT(top("low.dump", "Button id=1667"), 0);
    EXPECT_GT(highlight("low.png"), 1000);
    // Back on the box: at the top again; Page Down from it scrolls the dialog.
    EXPECT_TRUE(focused("top.dump", "Button id=1667")) << Dump("top.dump");
    EXPECT_EQ(top("top.dump", "Button id=1667"), box);
    EXPECT_EQ(top("paged.dump", "Button id=1667"), box - moved) << Dump("paged.dump");
    EXPECT_EQ(Dump("closed.dump").find(sort), std::string::npos);
}

// Cell contents from the Tools menu: the dialog edits the active cell; Done stores the entry and
// stays open, Cancel drops what was typed since and closes.
TEST_F(TallionCommandsTest, CellContentsCommitsAndStays) {
    const std::string book = CopyFixture("blank.xlsx", "contents.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kCellContents = 1, kCancel = 7;
    RunUntil("contents",
             "wait 1500\n" + std::string(kTapB2) + MenuKeys({kTools, kCellContents}) +
                 "dump @/open.dump\ntext \"42\"\nkey softkey1\nwait 300\ndump @/done.dump\ntext \"x\"\n" +
                 MenuKeys({kCancel}) + "dump @/closed.dump\n",
             {book}, "closed.dump");
    auto dialogEdit = [&](const std::string& dump) {
        return TallionField(TallionLines(Path(dump)), "Edit id=1681", "text");
    };
    EXPECT_EQ(dialogEdit("open.dump"), "\"\"") << Dump("open.dump");
    EXPECT_NE(Dump("open.dump").find("Dialog text=\"Cell Contents\""), std::string::npos);
    // Done: still open, on the stored entry.
    EXPECT_NE(Dump("done.dump").find("Dialog text=\"Cell Contents\""), std::string::npos) << Dump("done.dump");
    EXPECT_EQ(dialogEdit("done.dump"), "\"42\"");
    // Cancel: closed; the cell keeps the entry Done stored, not the one typed after it.
    EXPECT_EQ(Dump("closed.dump").find("Dialog text=\"Cell Contents\""), std::string::npos) << Dump("closed.dump");
    EXPECT_EQ(NameBox("closed.dump"), "\"B2\"");
    EXPECT_EQ(CellText("closed.dump"), "\"42\"");
}

namespace {

// The notice's lines as sheet name -> cells.
std::map<std::string, std::set<std::string>> NoticeCells(const std::vector<std::string>& dump) {
    std::map<std::string, std::set<std::string>> bySheet;
    bool in = false;
    std::string sheet;
    for (const std::string& line : dump) {
        if (line.find("ListBox id=1749") != std::string::npos) {
            in = true;
            continue;
        }
        if (!in) continue;
        if (line.rfind("    item ", 0) != 0) break;
        const size_t open = line.find('"'), close = line.find('"', open + 1);
        const std::string text = line.substr(open + 1, close - open - 1);
        if (text.rfind("Sheet: ", 0) == 0)
            sheet = text.substr(7);
        else
            bySheet[sheet].insert(text);
    }
    return bySheet;
}

} // namespace

// After an open, a notice lists the cells whose formulas refer to their own results, each sheet's
// name before its cells; OK closes it. Formulas the engine does not read (formulae_test_simple.xls
// holds shared and array formula records) keep their stored results and refuse no edit: that
// workbook opens without the notice, takes an entry and saves it.
TEST_F(TallionCommandsTest, TheNoticeOfCellsThatCannotBeCalculated) {
    const std::string book = CopyFixture("circular.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("notice", "wait 1500\ndump @/notice.dump\nkey softkey1\nwait 300\ndump @/after.dump\n", {book},
             "after.dump");
    using Cells = std::map<std::string, std::set<std::string>>;
    EXPECT_EQ(NoticeCells(TallionLines(Path("notice.dump"))), (Cells{{"First", {"C3", "D3"}}, {"Second", {"B2"}}}))
        << Dump("notice.dump");
    EXPECT_EQ(Dump("after.dump").find("Dialog text=\"Formulas\""), std::string::npos);
    ForgetWorkbook();

    const std::string shared = CopyCorpus("formulas/formulae_test_simple.xls");
    if (shared.empty()) GTEST_SKIP() << "no corpus";
    RunUntil("shared",
             "wait 2000\ndump @/shared.dump\nkey down\ntext \"42\"\nkey enter\nwait 200\n" + MenuKeys({kFile, kSave}) +
                 "wait 500\ndump @/saved.dump\n",
             {shared}, "saved.dump");
    EXPECT_EQ(Dump("shared.dump").find("Dialog text=\"Formulas\""), std::string::npos) << Dump("shared.dump");
    const std::string saved = SheetDumpOf(HostOf(shared));
    // The entry went below the cell the file left active (D6), and the formulas stayed.
    EXPECT_NE(saved.find("Sheet1\tD7\tnumber\t42\t\t"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Sheet1\tB6\tnumber\t55\t{=SUM(A1:A5*B1:B5)}\t"), std::string::npos) << saved;
}

// A read-only workbook is saved under another name as it was read, after the view moved: a real
// cycle keeps the .xls and the .xlsx read-only (the formula notice names its cells), and cells, a
// merged range and a comment beyond column IV or row 65,536 keep the third (Save As asks first, as
// the copy cannot hold them; an .xls cannot reach beyond the grid). Every constant, formula and
// stored result the grid holds reads back as the original's in python's readers (xlrd or openpyxl,
// and olefile for the .xls formulas' tokens), and LibreOffice read the copies the same (its
// committed reading, data/tallion/readonly_saves_libreoffice.tsv, made by make_readonly_save_peers.py,
// holds the digest of the cell dump of each copy it read: a copy that dumps otherwise fails).
TEST_F(TallionCommandsTest, AReadOnlyWorkbookIsSavedUnderAnotherNameUnchanged) {
    const std::vector<std::string> libreOffice =
        TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/readonly_saves_libreoffice.tsv");
    const struct {
        const char* fixture;  // under the source tree
        const char* notice;   // in the dump after the open
        const char* dismiss;  // the key that closes the notice
        const char* confirm;  // the keys that answer Save As's question, if it asks one
        const char* kept;     // a cell of the copy, as the sheet dump writes it
    } cases[] = {
        {"sheet/edit/tests/data/true_cycle.xls", "Dialog text=\"Formulas\"", "softkey1", "", "Loop\tB1\t"},
        {"sheet/edit/tests/data/true_cycle.xlsx", "Dialog text=\"Formulas\"", "softkey1", "", "Loop\tB1\t"},
        {"workbook/fileio/tests/data/xlsx/off_grid.xlsx", "beyond column IV", "enter", "key enter\nwait 1000\n",
         "Wide\tIV1\tnumber\t5\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string at = std::to_string(&c - cases);
        const std::string name = std::string(c.fixture).substr(std::string(c.fixture).rfind('/') + 1);
        const std::string ext = name.substr(name.rfind('.'));
        ForgetWorkbook();
        std::string original;
        ASSERT_TRUE(ReadHostFile(SourceDir() + "/" + c.fixture, original));
        ASSERT_TRUE(WriteHostFile(device_.Root() + "/My Documents/" + name, original));
        const std::string book = "\\My Documents\\" + name;
        RunUntil("readonly" + name,
                 "wait 1500\ndump @/notice" + at + ".dump\nkey " + c.dismiss + "\nwait 300\nkey down\nkey right\nwait 200\n" +
                     MenuKeys({kFile, kSaveAs}) + "wait 500\ntext \"copy" + at + "\"\nkey softkey1\nwait 1000\n" + c.confirm +
                     "dump @/saved" + at + ".dump\n",
                 {book}, "saved" + at + ".dump");
        EXPECT_NE(Dump("notice" + at + ".dump").find(c.notice), std::string::npos) << Dump("notice" + at + ".dump");
        EXPECT_EQ(Dump("saved" + at + ".dump").find("read-only"), std::string::npos) << Dump("saved" + at + ".dump");
        const std::string copy = HostOf("\\My Documents\\copy" + at + ext);
        std::string bytes, now;
        ASSERT_TRUE(ReadHostFile(copy, bytes)) << "Save As wrote nothing\n" << Dump("saved" + at + ".dump");
        ASSERT_TRUE(ReadHostFile(HostOf(book), now));
        EXPECT_TRUE(now == original) << "the original changed";
        std::string peer;
        EXPECT_EQ(RunHostCommand("/usr/bin/python3 '" + SourceDir() + "/workbook/fileio/tools/peer_roundtrip.py' '" +
                                     HostOf(book) + "' '" + copy + "'",
                                 &peer),
                  0)
            << peer;
        EXPECT_EQ(peer, "") << "what python's readers read differently in the copy";
        EXPECT_NE(SheetDumpOf(copy).find(c.kept), std::string::npos) << SheetDumpOf(copy);
        // LibreOffice read a copy whose cells dump as this one's.
        const std::string dump = SheetDumpOf(copy);
        Md5Context md5{};
        Md5Init(&md5);
        Md5Update(&md5, reinterpret_cast<const uint8_t*>(dump.data()), dump.size());
        Md5Finish(&md5);
        char digest[33] = {};
        for (int i = 0; i < 16; ++i) snprintf(digest + 2 * i, 3, "%02x", md5.digest[i]);
        EXPECT_NE(std::find(libreOffice.begin(), libreOffice.end(), name + "\tequal\t" + digest), libreOffice.end())
            << "LibreOffice's reading of the copy is not the original's, or it read another copy than this one";
        // The peer script keeps the copies (make_readonly_save_peers.py).
        if (const char* keep = std::getenv("TESSARY_KEEP_SAVED"))
            ASSERT_TRUE(WriteHostFile(std::string(keep) + "/" + name, bytes));
    }
}

// A workbook whose only parts beyond the grid are looks (filled cells without a value, in both
// spellings of an empty cell, rows that set a height, the sheet's last row) opens without the notice
// of parts beyond the grid and takes an entry; the save names how many formats it drops (after
// Cancel the next save asks again: nothing was taken over), and OK writes the entry while the looks go
// (workbook/fileio/tools/make_xlsx_off_grid_formats_fixture.py).
TEST_F(TallionCommandsTest, LooksBeyondTheGridGoWithAWordAndKeepNoWorkbookReadOnly) {
    ForgetWorkbook();
    std::string original;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx/off_grid_formats.xlsx", original));
    ASSERT_TRUE(WriteHostFile(device_.Root() + "/My Documents/looks.xlsx", original));
    const std::string book = "\\My Documents\\looks.xlsx";
    RunUntil("looks",
             "wait 1500\ndump @/open.dump\n" + std::string(kTapB2) + "text \"42\"\nkey enter\nwait 200\ndump @/typed.dump\n" +
                 MenuKeys({kFile, kSave}) + "wait 500\ndump @/ask.dump\nkey escape\nwait 500\ndump @/kept.dump\n" +
                 MenuKeys({kFile, kSave}) + "wait 500\ndump @/again.dump\nkey enter\nwait 1000\ndump @/saved.dump\n",
             {book}, "saved.dump");
    EXPECT_EQ(Dump("open.dump").find("beyond column IV"), std::string::npos) << Dump("open.dump");
    EXPECT_EQ(Dump("typed.dump").find("read-only"), std::string::npos) << Dump("typed.dump");
    EXPECT_NE(Dump("ask.dump").find("will not hold the formats of 57 empty cells and rows beyond column IV"),
              std::string::npos)
        << Dump("ask.dump");
    EXPECT_EQ(Dump("kept.dump").find("will not hold"), std::string::npos) << Dump("kept.dump");
    EXPECT_NE(Dump("again.dump").find("will not hold the formats of 57"), std::string::npos) << Dump("again.dump");
    EXPECT_EQ(Dump("saved.dump").find("will not hold"), std::string::npos) << Dump("saved.dump");
    const std::string saved = SheetDumpOf(HostOf(book));
    EXPECT_NE(saved.find("Styled\tB2\tnumber\t42\t"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Styled\tC1\tnumber\t10\t=A1*4\t"), std::string::npos) << saved;
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_TRUE(now != original) << "OK wrote nothing";
}

namespace {

// The attachments the outbox's messages name, message by message in the order they were written.
std::vector<std::string> OutboxAttachments(const std::string& folder) {
    std::vector<std::string> names, attachments;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        for (const std::string& line : TallionLines(folder + "/" + name))
            if (line.rfind("Attachment: ", 0) == 0) attachments.push_back(line.substr(12));
    return attachments;
}

// The archive holds exactly one entry, of that name and those bytes, read with the suite's own unzip.
void ExpectOneEntry(const std::string& archive, const std::string& entryName, const std::string& bytes) {
    unzFile zip = unzOpen64(archive.c_str());
    ASSERT_NE(zip, nullptr) << archive;
    ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    char name[260] = {};
    unz_file_info64 info{};
    ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(std::string(name), entryName);
    std::string entry(size_t(info.uncompressed_size), '\0');
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    EXPECT_EQ(unzReadCurrentFile(zip, entry.data(), unsigned(entry.size())), int(entry.size()));
    unzCloseCurrentFile(zip);
    EXPECT_EQ(unzGoToNextFile(zip), UNZ_END_OF_LIST_OF_FILE);
    unzClose(zip);
    EXPECT_TRUE(entry == bytes) << "the archived workbook differs from the file";
}

// The archive program the zipped sending runs is the build's, and messages go to the outbox.
void SetUpSending() {
    const std::u16string bundrel = WinceDevicePath(BinaryDir() + "/bin/Bundrel") + u".exe";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellBundrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(bundrel.c_str()),
                   DWORD((bundrel.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    ASSERT_EQ(AppShellSetMmsSetting(0), 0u);
}
} // namespace

// Sending by e-mail leaves an outbox message with the workbook attached; sending it zipped has the
// archive program pack it first: the message names an archive that unzip passes and whose one
// entry is the workbook byte for byte. Without the Bluetooth library its entries are not offered.
TEST_F(TallionCommandsTest, SendingPlainAndZipped) {
    ASSERT_NO_FATAL_FAILURE(SetUpSending());
    const std::string book = CopyFixture("blank.xlsx", "send.xlsx");
    ASSERT_FALSE(book.empty());
    std::string workbook;
    ASSERT_TRUE(ReadHostFile(HostOf(book), workbook));
    // A read-only file is sent as it is, without the save before packing.
    ASSERT_EQ(chmod(HostOf(book).c_str(), 0444), 0);
    constexpr int kSend = 5, kSendZipped = 6, kMail = 0;
    RunUntil("send",
             "wait 1500\nkey softkey2\nwait 300\ndump @/menu.dump\nkey escape\nwait 200\n" +
                 MenuKeys({kFile, kSend, kMail}) + "wait 1000\n" + MenuKeys({kFile, kSendZipped, kMail}) +
                 "wait 6000\ndump @/sent.dump\n",
             {book}, "sent.dump");
    const std::vector<std::string> menu = MenuBar("menu.dump");
    EXPECT_TRUE(Has(menu, "item 45303")) << Dump("menu.dump");
    EXPECT_TRUE(Has(menu, "item 45306"));
    for (const char* gone : {"item 45302", "item 45305"}) EXPECT_FALSE(Has(menu, gone)) << gone;

    const std::vector<std::string> attached = OutboxAttachments(device_.Root() + "/Windows/Outbox");
    ASSERT_EQ(attached.size(), 2u) << Errors("send");
    EXPECT_EQ(attached[0], book);
    const std::string archive = attached[1];
    ASSERT_GT(archive.size(), 4u);
    EXPECT_EQ(archive.substr(archive.size() - 4), ".zip") << archive;
    const std::string host = HostOf(archive);
    if (system("command -v unzip >/dev/null 2>&1") == 0)
        EXPECT_EQ(system(("unzip -tq '" + host + "' >/dev/null").c_str()), 0) << host;
    // The entry, read with the suite's own unzip.
    ExpectOneEntry(host, "send.xlsx", workbook);
}

// A writable workbook is saved before it is packed, and the archive program can still read it:
// the archive's one entry is the saved file byte for byte.
TEST_F(TallionCommandsTest, SendingAWritableWorkbookZipped) {
    ASSERT_NO_FATAL_FAILURE(SetUpSending());
    const std::string book = CopyFixture("blank.xlsx", "send.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kSendZipped = 6, kMail = 0;
    RunUntil("sendzip", "wait 1500\n" + MenuKeys({kFile, kSendZipped, kMail}) + "wait 6000\ndump @/sent.dump\n",
             {book}, "sent.dump");
    const std::vector<std::string> attached = OutboxAttachments(device_.Root() + "/Windows/Outbox");
    ASSERT_EQ(attached.size(), 1u) << Errors("sendzip");
    const std::string archive = attached[0];
    ASSERT_GT(archive.size(), 4u);
    EXPECT_EQ(archive.substr(archive.size() - 4), ".zip") << archive;
    std::string workbook;
    ASSERT_TRUE(ReadHostFile(HostOf(book), workbook));
    ExpectOneEntry(HostOf(archive), "send.xlsx", workbook);
}

// Sending zipped a workbook whose only parts beyond the grid are looks asks, as Save does, before the
// save that packing needs drops them: Cancel sends nothing, OK saves and sends the saved file
// (workbook/fileio/tools/make_xlsx_off_grid_formats_fixture.py).
TEST_F(TallionCommandsTest, SendingZippedAsksBeforeTheLooksBeyondTheGridGo) {
    ASSERT_NO_FATAL_FAILURE(SetUpSending());
    ForgetWorkbook();
    std::string original;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx/off_grid_formats.xlsx", original));
    ASSERT_TRUE(WriteHostFile(device_.Root() + "/My Documents/looks.xlsx", original));
    const std::string book = "\\My Documents\\looks.xlsx";
    constexpr int kSendZipped = 6, kMail = 0;
    RunUntil("sendlooks",
             "wait 1500\n" + MenuKeys({kFile, kSendZipped, kMail}) + "wait 1000\ndump @/ask.dump\nkey escape\nwait 1000\n" +
                 "dump @/declined.dump\n" + MenuKeys({kFile, kSendZipped, kMail}) +
                 "wait 1000\ndump @/again.dump\nkey enter\nwait 6000\ndump @/sent.dump\n",
             {book}, "sent.dump");
    EXPECT_NE(Dump("ask.dump").find("will not hold the formats of 57 empty cells and rows beyond column IV"),
              std::string::npos)
        << Dump("ask.dump");
    EXPECT_EQ(Dump("declined.dump").find("will not hold"), std::string::npos) << Dump("declined.dump");
    EXPECT_NE(Dump("again.dump").find("will not hold the formats of 57"), std::string::npos) << Dump("again.dump");
    const std::vector<std::string> attached = OutboxAttachments(device_.Root() + "/Windows/Outbox");
    ASSERT_EQ(attached.size(), 1u) << "Cancel sent the workbook, or OK did not\n" << Errors("sendlooks");
    std::string workbook;
    ASSERT_TRUE(ReadHostFile(HostOf(book), workbook));
    EXPECT_TRUE(workbook != original) << "OK sent the workbook unsaved";
    ExpectOneEntry(HostOf(attached[0]), "looks.xlsx", workbook);
}

// Sending zipped a workbook with values beyond the grid sends its file as it stands: the save before
// packing would drop those values from the only file that holds them, so the file stays byte for
// byte and the archive's one entry is that file (workbook/fileio/tools/make_xlsx_off_grid_fixture.py).
TEST_F(TallionCommandsTest, SendingZippedAWorkbookWithValuesBeyondTheGridKeepsItsFile) {
    ASSERT_NO_FATAL_FAILURE(SetUpSending());
    ForgetWorkbook();
    std::string original;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xlsx/off_grid.xlsx", original));
    ASSERT_TRUE(WriteHostFile(device_.Root() + "/My Documents/wide.xlsx", original));
    const std::string book = "\\My Documents\\wide.xlsx";
    constexpr int kSendZipped = 6, kMail = 0;
    RunUntil("sendwide",
             "wait 1500\ndump @/notice.dump\nkey enter\nwait 300\n" + MenuKeys({kFile, kSendZipped, kMail}) +
                 "wait 6000\ndump @/sent.dump\n",
             {book}, "sent.dump");
    EXPECT_NE(Dump("notice.dump").find("beyond column IV"), std::string::npos) << Dump("notice.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_TRUE(now == original) << "sending saved over the values beyond the grid";
    const std::vector<std::string> attached = OutboxAttachments(device_.Root() + "/Windows/Outbox");
    ASSERT_EQ(attached.size(), 1u) << Errors("sendwide") << Dump("sent.dump");
    ExpectOneEntry(HostOf(attached[0]), "wide.xlsx", original);
}

// Showing an embedded chart of an .xls workbook from the Charts menu, then exiting: the chart's
// model, read from the file, is freed (the sanitizer's leak check at exit finds nothing).
TEST_F(TallionCommandsTest, ShowingAnXlsChartAndExiting) {
    const std::string book = CopyCorpus("ole2/xls/SimpleChart.xls");
    if (book.empty()) GTEST_SKIP() << "no corpus";
    constexpr int kCharts = 7;
    ASSERT_EQ(Run("xlschart",
                  "wait 1500\n" + MenuKeys({kCharts, 0}) + "wait 800\ndump @/xlschart.dump\n" + MenuKeys({kExit}) +
                      "wait 1000\n",
                  {book}),
              0)
        << Errors("xlschart");
    EXPECT_FALSE(Dump("xlschart.dump").empty());
}

// Without a workbook (a new one could not be made: its file's name is taken by a folder) the menu
// grays its submenus, New, Save, Save As and the sending items, and offers no Bluetooth entries.
TEST_F(TallionCommandsTest, TheMenuWithoutAWorkbook) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directories(DataFile("Book1.xls"), error)) << error.message();
    constexpr int kNew = 0;
    RunUntil("nodoc",
             "wait 1500\n" + MenuKeys({kFile, kNew}) +
                 "wait 800\ndump @/failed.dump\nkey enter\nwait 300\n"
                 "key softkey2\nwait 300\ndump @/menu.dump\nkey escape\n",
             {book}, "menu.dump");
    // The failure is reported; the program goes on without a workbook.
    EXPECT_NE(Dump("failed.dump").find("Dialog text="), std::string::npos) << Dump("failed.dump");
    EXPECT_EQ(NameBox("menu.dump"), "\"\"");
    const std::vector<std::string> menu = MenuBar("menu.dump");
    ASSERT_FALSE(menu.empty()) << Dump("menu.dump");
    for (const char* popup : {"Edit", "View", "Insert", "Format", "Tools", "Sheets", "Charts", "Chart"})
        EXPECT_TRUE(Has(menu, std::string("  popup \"") + popup + "\" grayed")) << popup;
    EXPECT_FALSE(Has(menu, "popup \"File\" grayed"));
    for (const char* item :
         {"item 57600 \"New\" grayed", "item 57603 \"Save\" grayed", "item 40073 \"Save As...\" grayed",
          "item 45303 \"E-mail\" grayed", "item 45306 \"E-mail\" grayed"})
        EXPECT_TRUE(Has(menu, item)) << item;
    EXPECT_EQ(Line(menu, "item 57601"), "    item 57601 \"Open...\"");
    for (const char* gone : {"item 45302", "item 45305"})
        EXPECT_FALSE(Has(menu, gone)) << gone;
}

// Open from the menu shows the open dialog over the folder's workbooks: the dialog reads the program's
// whole filter list (a description alone made it read past the text).
TEST_F(TallionCommandsTest, OpenFromTheMenuListsTheWorkbooks) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    ASSERT_FALSE(CopyFixture("blank.xlsx", "other.xls").empty());
    constexpr int kOpen = 1;
    RunUntil("open", "wait 1500\n" + MenuKeys({kFile, kOpen}) + "wait 500\ndump @/open.dump\nkey escape\n", {book},
             "open.dump");
    const std::string dump = Dump("open.dump");
    EXPECT_NE(dump.find("Dialog text=\"Open\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"blank.xlsx\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"other.xls\""), std::string::npos) << dump;
}

namespace {
constexpr int kSheets = 6, kCharts = 7;

// Whether the dump's line for a window holding `has` says it is shown.
bool Shown(const std::vector<std::string>& dump, const std::string& has) {
    for (const std::string& line : dump)
        if (line.find(has) != std::string::npos)
            return line.find(" visible") != std::string::npos;
    return false;
}
} // namespace

// A chart in view, a chart sheet or an embedded chart chosen from the Charts menu, hides the
// formula bar, the name box and the scroll bars and puts up the chart's menu bar: Done on the
// left, Change Chart enabled, Delete Chart enabled on a chart sheet and grayed for an embedded
// chart. Done leaves the chart for the sheet's own view again.
TEST_F(TallionCommandsTest, ChartsHaveTheirOwnMenuAndLayout) {
    const struct {
        const char* name;
        const char* corpus;
        std::string keys; // from the open workbook to the chart
        bool deletable;
    } cases[] = {
        {"chartsheet", "ole2/xls/BlankSheetTypes.xls", MenuKeys({kSheets, 1}), true},
        {"embedded", "ole2/xls/WithThreeCharts.xls", MenuKeys({kSheets, 1}) + MenuKeys({kCharts, 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetWorkbook();
        const std::string book = CopyCorpus(c.corpus);
        if (book.empty())
            GTEST_SKIP() << "no corpus";
        const std::string n = c.name;
        RunUntil(n,
                 "wait 1500\ndump @/" + n + "_sheet.dump\n" + c.keys + "wait 500\ndump @/" + n +
                     "_chart.dump\nkey softkey2\nwait 300\ndump @/" + n +
                     "_menu.dump\nkey escape\nwait 200\n"
                     "key softkey1\nwait 500\ndump @/" +
                     n + "_left.dump\n",
                 {book}, n + "_left.dump");
        const std::vector<std::string> sheet = TallionLines(Path(n + "_sheet.dump"));
        const std::vector<std::string> chart = TallionLines(Path(n + "_chart.dump"));
        const std::vector<std::string> left = TallionLines(Path(n + "_left.dump"));
        for (const char* control :
             {"TALLIONNAMEBOX", "ScrollBar id=0 text=\"\" style=0x5000000", "style=0x50801004"})
            EXPECT_TRUE(Shown(sheet, control)) << control;
        EXPECT_FALSE(Shown(chart, "TALLIONNAMEBOX")) << Dump(n + "_chart.dump");
        EXPECT_FALSE(Shown(chart, "ScrollBar"));
        EXPECT_FALSE(Shown(chart, "Button id=40005"));
        EXPECT_FALSE(Shown(chart, "Edit id=0"));
        const std::vector<std::string> menu = MenuBar(n + "_menu.dump");
        EXPECT_TRUE(Has(menu, "softkey 1 id=40005 \"Done\"")) << Dump(n + "_menu.dump");
        EXPECT_EQ(Line(menu, "item 45201"), "  item 45201 \"Change Chart...\"");
        EXPECT_EQ(Has(menu, "item 45235 \"Delete Chart\" grayed"), !c.deletable);
        EXPECT_TRUE(Has(menu, "item 45235"));
        // Done: back on a worksheet with its controls and the navigation bar.
        EXPECT_TRUE(Shown(left, "TALLIONNAMEBOX")) << Dump(n + "_left.dump");
        EXPECT_TRUE(Shown(left, "style=0x50801004"));
        EXPECT_TRUE(Has(MenuBar(n + "_left.dump"), "softkey 1 id=45253"));
    }
}

// Saving a read-only file says so (351/355) and goes on to save-as; the file itself is kept.
TEST_F(TallionCommandsTest, AReadOnlyFileIsSavedUnderANewName) {
    const std::string book = CopyFixture("blank.xlsx", "locked.xlsx");
    ASSERT_FALSE(book.empty());
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(book), original));
    ASSERT_EQ(chmod(HostOf(book).c_str(), 0444), 0);
    RunUntil("readonly",
             "wait 1500\n" + std::string(kTapB2) + "text \"8\"\nkey enter\nwait 200\n" +
                 MenuKeys({kFile, kSave}) +
                 "wait 300\ndump @/told.dump\nkey enter\nwait 500\ndump @/saveas.dump\ntext \"unlocked\"\n"
                 "key softkey1\nwait 1000\ndump @/saved.dump\n",
             {book}, "saved.dump");
    const std::string told = Dump("told.dump");
    EXPECT_NE(told.find("Dialog text=\"Read-Only File\""), std::string::npos) << told;
    EXPECT_NE(told.find("This file is read-only. Save your changes under another name."), std::string::npos);
    EXPECT_NE(Dump("saveas.dump").find("Dialog text=\"Save As\""), std::string::npos) << Dump("saveas.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_EQ(now, original);
    EXPECT_TRUE(TallionFileExists(HostOf("\\My Documents\\unlocked.xlsx")));
    EXPECT_EQ(TallionString(u"OpenFilePath"), u"\\My Documents\\unlocked.xlsx");
}

// A write-protected workbook asks 129/130 before the first save and goes to save-as; later saves
// of the copy go in place without asking again. The original file is never written.
TEST_F(TallionCommandsTest, AWriteProtectedWorkbookAsksOnce) {
    const std::string book = CopyFixture("reserved.xlsx");
    ASSERT_FALSE(book.empty());
    std::string original;
    ASSERT_TRUE(ReadHostFile(HostOf(book), original));
    RunUntil("protected",
             "wait 1500\ndump @/opened.dump\nkey enter\nwait 300\n" + std::string(kTapB2) +
                 "text \"5\"\nkey enter\nwait 200\n" + MenuKeys({kFile, kSave}) +
                 "wait 300\ndump @/ask.dump\nkey enter\nwait 500\ndump @/saveas.dump\ntext \"kept\"\n"
                 "key softkey1\nwait 1000\ndump @/saved.dump\n" +
                 "text \"6\"\nkey enter\nwait 200\n" + MenuKeys({kFile, kSave}) +
                 "wait 800\ndump @/again.dump\n",
             {book}, "again.dump");
    const std::string ask = Dump("ask.dump");
    EXPECT_NE(ask.find("Dialog text=\"Protected Workbook\""), std::string::npos) << ask;
    EXPECT_NE(ask.find("Button id=2 text=\"Cancel\""), std::string::npos);
    EXPECT_NE(Dump("saveas.dump").find("id=1144 text=\"reserved\""), std::string::npos)
        << Dump("saveas.dump");
    EXPECT_EQ(Dump("again.dump").find("Dialog text="), std::string::npos) << Dump("again.dump");
    std::string now;
    ASSERT_TRUE(ReadHostFile(HostOf(book), now));
    EXPECT_EQ(now, original);
    EXPECT_EQ(TallionString(u"OpenFilePath"), u"\\My Documents\\kept.xlsx");
    ForgetWorkbook();
    // The second save reached the copy: both entries read back from it.
    RunUntil("reopen",
             "wait 1500\nkey enter\nwait 300\n" + std::string(kTapB2) +
                 "dump @/b2.dump\nkey down\ndump @/b3.dump\n",
             {"\\My Documents\\kept.xlsx"}, "b3.dump");
    EXPECT_EQ(CellText("b2.dump"), "\"5\"");
    EXPECT_EQ(CellText("b3.dump"), "\"6\"");
}

// Full screen from the View menu: the window takes the whole screen, the sheet is drawn down to
// its new bottom at once, with no band left blank where the scroll bar and the toolbar were; the
// soft key gives the window its place below the task bar back.
TEST_F(TallionCommandsTest, FullScreenFromTheMenu) {
    const std::string book = CopyFixture("blank.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kFullScreen = 0;
    RunUntil("full",
             "wait 1500\n" + MenuKeys({kView, kFullScreen}) +
                 "wait 300\nshot @/on.png\ndump @/on.dump\n"
                 "key softkey1\nwait 500\ndump @/off.dump\n",
             {book}, "off.dump");
    EXPECT_EQ(TallionField(TallionLines(Path("on.dump")), "TALLION text=", "rect"), "0,0,240,320")
        << Dump("on.dump");
    EXPECT_NE(Dump("on.dump").find("hidden menubar parent=TALLION"), std::string::npos);
    EXPECT_EQ(TallionField(TallionLines(Path("off.dump")), "TALLION text=", "rect"), "0,26,240,320");
    TallionShot shot;
    ASSERT_TRUE(shot.Read(Path("on.png")));
    // The row labels run down the left edge in grey from row 1 to the scroll bar.
    int blank = 0;
    std::string where;
    for (int y = 40; y < shot.height - 20; ++y)
        if (shot.Count(2, y, 18, y + 1,
                       [](const unsigned char* p) { return p[0] > 245 && p[1] > 245 && p[2] > 245; }) == 16) {
            ++blank;
            where += std::to_string(y) + " ";
        }
    EXPECT_EQ(blank, 0) << where;
}

// The cell-contents dialog's menu as it opens: typing checked; Reference only for a formula
// longer than "="; Cut and Copy only with a selection; Paste only with text on the clipboard;
// while a reference is being picked, Reference is checked and the editing items are grayed.
TEST_F(TallionCommandsTest, TheCellContentsMenuFollowsTheEntry) {
    const std::string book = CopyFixture("blank.xlsx", "entry.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kCellContents = 1, kReference = 1;
    auto MenuDowns = [](int n) {
        std::string keys;
        for (int i = 0; i < n; ++i)
            keys += "key down\n";
        return keys;
    };
    auto dialogMenu = [&](const std::string& dump) {
        std::vector<std::string> lines;
        bool in = false;
        for (const std::string& line : TallionLines(Path(dump))) {
            if (line.find("menubar parent=Dialog\"Cell Contents\"") != std::string::npos) {
                in = true;
                continue;
            }
            if (in && line.rfind("  ", 0) != 0)
                break;
            if (in)
                lines.push_back(line.substr(2));
        }
        return lines;
    };
    const std::string open = "wait 1500\n" + std::string(kTapB2) + MenuKeys({kTools, kCellContents});
    const std::string look = "key softkey2\nwait 300\ndump @/%.dump\nkey escape\nwait 200\n";
    auto at = [&](const std::string& name) {
        std::string s = look;
        s.replace(s.find('%'), 1, name);
        return s;
    };
    RunUntil("entry_empty", open + at("empty"), {book}, "empty.dump");
    ForgetWorkbook();
    PutOnClipboard(u"7");
    RunUntil("entry_typed",
             open + "text \"=\"\n" + at("equals") + "text \"1+2\"\n" + at("formula") +
                 "key softkey2\nwait 200\n" + MenuDowns(kReference) + "key enter\nwait 300\n" + at("pick"),
             {book}, "pick.dump");
    const struct {
        const char* dump;
        std::vector<std::string> items; // as the menu shows them
    } cases[] = {
        {"empty",
         {"item 45199 \"Type\" checked", "item 45198 \"Reference\" grayed",
          "item 45227 \"Insert Function...\"", "item 45314 \"Cut\" grayed", "item 45315 \"Copy\" grayed",
          "item 45316 \"Paste\" grayed", "item 45317 \"Show Cursor\""}},
        {"equals",
         {"item 45199 \"Type\" checked", "item 45198 \"Reference\" grayed", "item 45316 \"Paste\"",
          "item 45317 \"Show Cursor\""}},
        {"formula",
         {"item 45199 \"Type\" checked", "item 45198 \"Reference\"", "item 45227 \"Insert Function...\"",
          "item 45314 \"Cut\" grayed", "item 45316 \"Paste\""}},
        {"pick",
         {"item 45199 \"Type\"", "item 45198 \"Reference\" checked",
          "item 45227 \"Insert Function...\" grayed", "item 45314 \"Cut\" grayed",
          "item 45315 \"Copy\" grayed", "item 45316 \"Paste\" grayed", "item 45317 \"Show Cursor\" grayed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump);
        const std::vector<std::string> menu = dialogMenu(std::string(c.dump) + ".dump");
        ASSERT_FALSE(menu.empty()) << Dump(std::string(c.dump) + ".dump");
        for (const std::string& item : c.items) {
            const std::string id = item.substr(0, 10);
            EXPECT_EQ(Line(menu, id), "  " + item) << Dump(std::string(c.dump) + ".dump");
        }
    }
}

// Sorting 200 rows through the dialog, by the name ascending and then the score descending, with
// the first row as a header and without: the saved rows come in the order LibreOffice gives the
// same sort (its order of the id column, committed by the script beside the fixture).
class TallionSortTest : public TallionCommandsTest {
protected:
    void SortAndCompare(const std::string& name);
};

void TallionSortTest::SortAndCompare(const std::string& name) {
    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/sort_expected.tsv")) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        expected[line.substr(0, tab)].push_back(line.substr(second + 1));
    }
    ASSERT_EQ(expected["header"].size(), 201u);
    ASSERT_EQ(expected["noheader"].size(), 201u);
    TestAllowList marked(SourceDir() + "/sheet/app/tests/data/tallion/sort_collation_differences.tsv", 1);
    ASSERT_GT(marked.Size(), 0u);
    constexpr int kSort = 0;
    std::string downs;
    for (int i = 0; i < 200; ++i)
        downs += "key down\n";
    {
        const std::string book = CopyFixture("sort200.xlsx", name + ".xlsx");
        ASSERT_FALSE(book.empty());
        // Key 1: the first column ascending; key 2: the second column ("(none)" first), descending.
        const std::string keys =
            std::string(name == "header" ? "key space\n" : "") +
            "key tab\nkey tab\nkey tab\nkey down\nkey down\nkey tab\nkey down\nwait 200\n";
        RunUntil(name,
                 "wait 1500\n" + MenuKeys({kEdit, kGoTo}) + "text \"A1\"\nkey softkey1\nwait 300\n" +
                     MenuKeys({kTools, kShift}) + downs + "key right\nkey right\nwait 300\n" +
                     MenuKeys({kTools, kSort}) + "wait 300\n" + keys + "dump @/" + name + "_dialog.dump\n" +
                     "key softkey1\nwait 1000\n" + MenuKeys({kFile, kSave}) + "wait 1000\ndump @/" + name +
                     "_saved.dump\n",
                 {book}, name + "_saved.dump");
        const std::vector<std::string> dialog = TallionLines(Path(name + "_dialog.dump"));
        EXPECT_EQ(TallionField(dialog, "id=1666", "text"), "\"A1:C201\"") << Dump(name + "_dialog.dump");
        EXPECT_EQ(TallionField(dialog, "Button id=1667", "check"), name == "header" ? "1" : "0");
        EXPECT_EQ(TallionField(dialog, "ComboBox id=1642", "text"), "\"Descending\"");
        const std::vector<std::string> ids =
            TallionSavedColumn(u"\\My Documents\\" + std::u16string(name.begin(), name.end()) + u".xlsx", 2, 201);
        ASSERT_EQ(ids.size(), 201u) << Errors(name);
        const std::vector<std::string> names =
            TallionSavedColumn(u"\\My Documents\\" + std::u16string(name.begin(), name.end()) + u".xlsx", 0, 201);
        ASSERT_EQ(names.size(), 201u);
        // Rows whose name the two collations place apart leave both orders.
        std::set<std::string> leftOut;
        for (size_t row = 0; row < ids.size(); ++row)
            if (marked.Lists(names[row]))
                leftOut.insert(ids[row]);
        auto kept = [&](const std::vector<std::string>& order) {
            std::vector<std::string> rest;
            for (const std::string& id : order)
                if (!leftOut.count(id))
                    rest.push_back(id);
            return rest;
        };
        const std::vector<std::string> ours = kept(ids), theirs = kept(expected[name]);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_LT(ours.size(), ids.size()); // the marked name is in the fixture
        std::string differences;
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != theirs[i])
                differences += " place " + std::to_string(i + 1) + ": " + ours[i] + " for " + theirs[i];
        EXPECT_TRUE(differences.empty()) << differences;
        // The listed names still place apart: with their rows the two orders differ.
        if (ids != expected[name])
            for (const std::string& key : marked.Keys())
                marked.Seen(key);
        marked.Check();
    }
}

TEST_F(TallionSortTest, WithAHeaderAsLibreOfficeSorts) {
    SortAndCompare("header");
}

TEST_F(TallionSortTest, WithoutAHeaderAsLibreOfficeSorts) {
    SortAndCompare("noheader");
}

// The clipboard shared with another program running beside Tallion (this test's process): a cell
// text with a line break arrives there with CR LF line ends; that program's text, put on the
// clipboard while Tallion runs, is pasted into the entry without its line feeds; Tallion's own
// copy of a cell with a line break is known again and pastes the cell.
TEST_F(TallionCommandsTest, TheClipboardBetweenTwoPrograms) {
    const std::string book = CopyFixture("clipboard.xlsx");
    ASSERT_FALSE(book.empty());
    PutOnClipboard(u"");
    auto goTo = [&](const char* cell) {
        return MenuKeys({kEdit, kGoTo}) + "text \"" + cell + "\"\nkey softkey1\nwait 300\n";
    };
    const int pid = Start(
        "clip",
        "wait 1500\n" + goTo("A1") + MenuKeys({kEdit, kCopy}) + "dump @/copied.dump\nwait 4000\n" +
            goTo("C2") + MenuKeys({kEdit, kPaste}) + "dump @/pasted.dump\nkey softkey1\nwait 300\n" +
            goTo("B1") + MenuKeys({kEdit, kCopy}) + goTo("B4") + MenuKeys({kEdit, kPaste}) + "wait 300\n" +
            goTo("B4") + "dump @/own.dump\n" + goTo("A1") + MenuKeys({kEdit, kCopy}) + goTo("C4") +
            MenuKeys({kEdit, kPaste}) + "wait 300\n" + goTo("C4") + "dump @/ownlines.dump\nstay\n",
        // On the real clock: the other program writes the clipboard during the wait.
        {book}, "240x320", {{"TESSARY_INPUT_CLOCK", "real"}});
    ASSERT_TRUE(WaitForTallionFile(Path("copied.dump"), 120000)) << Errors("clip");
    const std::u16string copied = ClipboardText();
    PutOnClipboard(u"x\r\ny");
    const bool finished = WaitForTallionFile(Path("ownlines.dump"), 120000);
    EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("clip");
    ASSERT_TRUE(finished) << Errors("clip");
    EXPECT_EQ(copied, u"first\r\nsecond") << std::string(copied.begin(), copied.end());
    EXPECT_EQ(CellText("pasted.dump"), "\"x\\ry\"") << Dump("pasted.dump");
    // The own copy of the cell with a line break is known again: the cell comes, not its text.
    EXPECT_EQ(CellText("ownlines.dump"), CellText("copied.dump")) << Dump("ownlines.dump");
    EXPECT_NE(CellText("copied.dump").find("first"), std::string::npos);
}

// The menu after the view and the selection changed: frozen panes rename 45168 to Unfreeze Panes;
// a hidden row or column of the selection swaps its Hide and Unhide items; adjusting a row's height
// has the OK and Cancel bar, picking a reference the Done bar.
TEST_F(TallionCommandsTest, TheMenuFollowsTheSheetAndTheMode) {
    const std::string book = CopyFixture("blank.xlsx", "states.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kFreeze = 4, kRowHeight = 2, kHideRow = 3, kHideColumn = 6, kReferencePick = 5;
    const std::string look = "key softkey2\nwait 300\ndump @/%.dump\nkey escape\nwait 200\n";
    auto at = [&](const std::string& name) {
        std::string s = look;
        s.replace(s.find('%'), 1, name);
        return s;
    };
    std::string downs;
    for (int i = 0; i < kReferencePick; ++i)
        downs += "key down\n";
    RunUntil("states",
             "wait 1500\n" + std::string(kTapB2) + at("plain") + MenuKeys({kView, kFreeze}) + at("frozen") +
                 MenuKeys({kFormat, kHideRow}) + at("rowhidden") + MenuKeys({kFormat, kHideColumn}) +
                 at("columnhidden") + MenuKeys({kFormat, kRowHeight}) + "wait 200\ndump @/adjust.dump\n" +
                 "key softkey2\nwait 300\ntext \"=\"\nwait 200\nkey softkey2\nwait 200\n" + downs +
                 "key enter\nwait 300\ndump @/pick.dump\n",
             {book}, "pick.dump");
    const struct {
        const char* dump;
        std::vector<std::string> items;
    } cases[] = {
        {"plain",
         {"item 45168 \"Freeze Panes\"", "item 45184 \"Hide Row\"", "item 45185 \"Unhide Rows\" grayed",
          "item 45188 \"Hide Column\"", "item 45189 \"Unhide Columns\" grayed"}},
        {"frozen", {"item 45168 \"Unfreeze Panes\"", "item 45184 \"Hide Row\""}},
        {"rowhidden",
         {"item 45184 \"Hide Row\" grayed", "item 45185 \"Unhide Rows\"", "item 45188 \"Hide Column\"",
          "item 45189 \"Unhide Columns\" grayed"}},
        {"columnhidden",
         {"item 45184 \"Hide Row\" grayed", "item 45188 \"Hide Column\" grayed",
          "item 45189 \"Unhide Columns\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dump);
        const std::vector<std::string> menu = MenuBar(std::string(c.dump) + ".dump");
        ASSERT_FALSE(menu.empty()) << Dump(std::string(c.dump) + ".dump");
        for (const std::string& item : c.items)
            EXPECT_EQ(Line(menu, item.substr(0, 10)), "    " + item);
    }
    const std::vector<std::string> adjust = MenuBar("adjust.dump");
    EXPECT_TRUE(Has(adjust, "softkey 1 id=40005 \"OK\"")) << Dump("adjust.dump");
    EXPECT_TRUE(Has(adjust, "softkey 2 id=40007 \"Cancel\""));
    const std::vector<std::string> pick = MenuBar("pick.dump");
    EXPECT_TRUE(Has(pick, "softkey 1 id=40005 \"Done\"")) << Dump("pick.dump");
    EXPECT_TRUE(Has(pick, "item 45310 \"Cut\""));
}

// An untitled workbook closed with No to the question about its changes leaves no file behind.
TEST_F(TallionCommandsTest, AnUntitledWorkbookClosedWithNoIsDeleted) {
    ForgetWorkbook();
    // On the real clock: the test reads the untitled file's name and looks for the file while the
    // program waits after the dump; on the skipping clock it would already have closed the workbook.
    const int pid = Start("untitledno",
                          "wait 2000\n" + std::string(kTapB2) + "text \"1\"\nkey enter\nwait 200\n" +
                              "dump @/typed.dump\nwait 4000\n" + MenuKeys({kExit}) +
                              "wait 500\ndump @/ask.dump\nkey softkey2\nkey enter\nwait 1500\n",
                          {}, "240x320", {{"TESSARY_INPUT_CLOCK", "real"}});
    ASSERT_TRUE(WaitForTallionFile(Path("typed.dump"), 120000)) << Errors("untitledno");
    const std::u16string untitled = TallionString(u"OpenFilePath");
    ASSERT_NE(untitled.find(u"Book1.xls"), std::u16string::npos);
    const std::string host = HostOf(std::string(untitled.begin(), untitled.end()));
    EXPECT_TRUE(TallionFileExists(host));
    EXPECT_EQ(WaitTallion(pid, 120000), 0) << Errors("untitledno");
    EXPECT_NE(Dump("ask.dump").find("Save changes to"), std::string::npos) << Dump("ask.dump");
    EXPECT_FALSE(TallionFileExists(host));
}

namespace {
constexpr int kFindNext = 9, kFunction = 3;

// The checked entry of the sheets submenu: the active sheet's name.
std::string ActiveSheet(const std::vector<std::string>& menu) {
    for (const std::string& line : menu)
        if (line.find("item 5000") != std::string::npos && line.find("checked") != std::string::npos) {
            const size_t q = line.find('"');
            return line.substr(q + 1, line.find('"', q + 1) - q - 1);
        }
    return "";
}
void TallionCommandsTest::ExpectFindStops(const std::vector<FindStop>& stops) {
    for (const FindStop& c : stops) {
        SCOPED_TRACE(c.dump);
        const std::string dump = std::string(c.dump) + ".dump";
        EXPECT_EQ(ActiveSheet(MenuBar(dump)), c.sheet) << Dump(dump);
        EXPECT_EQ(NameBox(dump), std::string("\"") + c.cell + "\"");
    }
}
} // namespace

// Find over all sheets goes on into the next sheet and around to the first; a text found nowhere
// shows its message, and the next search starts over at the first cell instead of going on from
// the active one.
TEST_F(TallionCommandsTest, FindOverAllSheetsAndStartingOver) {
    const std::string book = CopyFixture("sheets.xlsx", "findall.xlsx");
    ASSERT_FALSE(book.empty());
    auto goTo = [&](const char* cell) {
        return MenuKeys({kEdit, kGoTo}) + "text \"" + cell + "\"\nkey softkey1\nwait 300\n";
    };
    auto type = [&](const char* cell, const char* text) {
        return goTo(cell) + "text \"" + text + "\"\nkey enter\nwait 200\n";
    };
    const std::string look = "key softkey2\nwait 300\ndump @/%.dump\nkey escape\nwait 200\n";
    auto at = [&](const std::string& name) {
        std::string s = look;
        s.replace(s.find('%'), 1, name);
        return s;
    };
    RunUntil(
        "findall",
        "wait 1500\n" + MenuKeys({kSheets, 1}) + type("B2", "pear") + MenuKeys({kSheets, 0}) +
            type("B2", "pear") + type("B4", "pear") + goTo("B3") + MenuKeys({kEdit, kFind}) +
            "text \"pear\"\nkey tab\nkey tab\nkey space\nkey softkey1\nwait 400\n" + at("first") +
            goTo("B3") + MenuKeys({kEdit, kFind}) + "wait 300\ndump @/again.dump\nkey softkey1\nwait 400\n" +
            at("fromactive") + MenuKeys({kEdit, kFindNext}) + at("next") + MenuKeys({kEdit, kFindNext}) +
            at("around") + MenuKeys({kEdit, kFind}) +
            "text \"kiwi\"\nkey softkey1\nwait 400\ndump @/missing.dump\n"
            "key enter\nwait 300\n" +
            type("B2", "kiwi") + type("B5", "kiwi") + goTo("B3") + MenuKeys({kEdit, kFindNext}) + at("over"),
        {book}, "over.dump");
    // The dialog keeps the last search: its text and all sheets.
    const std::vector<std::string> again = TallionLines(Path("again.dump"));
    EXPECT_EQ(TallionField(again, "id=1679", "text"), "\"pear\"") << Dump("again.dump");
    EXPECT_NE(Line(again, "id=1668").find("check=1"), std::string::npos);
    const std::vector<FindStop> cases = {
        {"first", "Sheet1", "B2"}, // the first search of a run starts at the first cell
        {"fromactive", "Sheet1", "B4"},
        {"next", "R&&D", "B2"},
        {"around", "Sheet1", "B2"},
        {"over", "Sheet1", "B2"}}; // after the miss: from the first cell, not from B3
    ExpectFindStops(cases);
    EXPECT_NE(Dump("missing.dump").find("Nothing was found."), std::string::npos) << Dump("missing.dump");
}

// Find on a workbook read from its .xls file: the texts are the file's own shared strings. Find
// and find next move the active cell, all sheets goes on into the next sheet, and a text that is
// not there shows its message.
TEST_F(TallionCommandsTest, FindInAnXlsWorkbook) {
    const std::string book = CopyCorpus("ole2/xls/SampleSS.xls", "findxls.xls");
    if (book.empty())
        GTEST_SKIP() << "no corpus";
    const std::string look = "key softkey2\nwait 300\ndump @/%.dump\nkey escape\nwait 200\n";
    auto at = [&](const std::string& name) {
        std::string s = look;
        s.replace(s.find('%'), 1, name);
        return s;
    };
    RunUntil("findxls",
             "wait 1500\n" + MenuKeys({kEdit, kFind}) + "text \"CB=1\"\nkey softkey1\nwait 400\n" +
                 at("first") + MenuKeys({kEdit, kFindNext}) + at("next") + MenuKeys({kEdit, kFindNext}) +
                 at("around") + MenuKeys({kEdit, kFind}) + "text \"2nd row\"\nkey softkey1\nwait 400\n" +
                 "dump @/missing.dump\nkey enter\nwait 300\n" + at("stays") + MenuKeys({kEdit, kFind}) +
                 "text \"2nd row\"\nkey tab\nkey tab\nkey space\nkey softkey1\nwait 400\n" + at("othersheet"),
             {book}, "othersheet.dump");
    const std::vector<FindStop> cases = {
        {"first", "Sheet Number 2", "A6"}, // the file opens on its second sheet
        {"next", "Sheet Number 2", "B6"},
        {"around", "Sheet Number 2", "A6"},
        {"stays", "Sheet Number 2", "A6"},
        {"othersheet", "First Sheet", "A2"}};
    ExpectFindStops(cases);
    EXPECT_NE(Dump("missing.dump").find("Nothing was found."), std::string::npos) << Dump("missing.dump");
}

// Every dialog cancelled, and the ones whose Done only moves or looks (go to, find, the sheet's
// own name kept), leave the workbook and the journal byte for byte as they were; the questions
// answered No as well.
TEST_F(TallionCommandsTest, CancelledDialogsChangeNothing) {
    const std::string book = CopyFixture("sheets.xlsx", "cancel.xlsx");
    ASSERT_FALSE(book.empty());
    ForgetWorkbook();
    RunUntil("seed",
             "wait 1500\n" + std::string(kTapB2) +
                 "text \"3\"\nkey enter\ntext \"1\"\nkey enter\ntext \"2\"\nkey enter\nwait 200\ndump "
                 "@/seeded.dump\n",
             {book}, "seeded.dump");
    std::string workbook, journal;
    ASSERT_TRUE(ReadHostFile(HostOf(book), workbook));
    ASSERT_TRUE(ReadHostFile(DataFile("Tallion_journal"), journal));
    ASSERT_FALSE(journal.empty());
    constexpr int kCellContents = 1, kDeleteSheet = 4, kContentsCancel = 7;
    const std::string cancel = "key softkey2\nwait 300\n", done = "key softkey1\nwait 300\n";
    const std::string no = "key tab\nkey space\nwait 300\n", yes = "key enter\nwait 400\n";
    const std::string goB2 = MenuKeys({kEdit, kGoTo}) + "text \"B2\"\nkey softkey1\nwait 300\n";
    const struct {
        const char* name;
        std::string open;  // up to the dialog (or question) shown
        const char* title; // in the dump taken there
        std::string close;
    } cases[] = {
        {"goto", MenuKeys({kEdit, kGoTo}), "Dialog text=\"Go To\"", cancel},
        {"gotodone", MenuKeys({kEdit, kGoTo}) + "text \"C5\"\n", "Dialog text=\"Go To\"", done},
        {"find", MenuKeys({kEdit, kFind}), "Dialog text=\"Find\"", cancel},
        {"finddone", goB2 + MenuKeys({kEdit, kFind}) + "text \"1\"\n", "Dialog text=\"Find\"", done},
        {"rowsno", MenuKeys({kInsert, 0}), "This changes the rows", no},
        {"rows", MenuKeys({kInsert, 0}) + yes, "id=1669", cancel},
        {"columns", MenuKeys({kInsert, 1}) + yes, "id=1669", cancel},
        {"deleterowsno", MenuKeys({kTools, kDeleteRows}), "This changes the rows", no},
        {"deleterows", MenuKeys({kTools, kDeleteRows}) + yes, "id=1669", cancel},
        {"sheet", MenuKeys({kInsert, kInsertSheet}) + yes, "Dialog text=\"Insert Sheet\"", cancel},
        {"deletesheetno", MenuKeys({kTools, kDeleteSheet}), "sheet", no},
        {"format", MenuKeys({kFormat, kFormatSheet}), "Dialog text=\"Format Sheet\"", cancel},
        {"ownname", MenuKeys({kFormat, kFormatSheet}), "Dialog text=\"Format Sheet\"", done},
        {"function", goB2 + MenuKeys({kInsert, kFunction}), "Dialog text=\"Insert Function\"", cancel},
        {"contents", goB2 + MenuKeys({kTools, kCellContents}) + "text \"9\"\n",
         "Dialog text=\"Cell Contents\"", MenuKeys({kContentsCancel}) + "dump @/contentsclosed.dump\n"},
        {"sort",
         goB2 + MenuKeys({kTools, kShift}) + "key down\nkey down\nwait 200\n" + MenuKeys({kTools, kShift}) +
             MenuKeys({kTools, 0}) + "wait 300\n",
         "Dialog text=\"Sort\"", cancel},
    };
    std::string script = "wait 1500\n";
    for (const auto& c : cases)
        script += c.open + "wait 300\ndump @/" + c.name + ".dump\n" + c.close;
    script += "key softkey2\nwait 300\ndump @/end.dump\n";
    RunUntil("dialogs", script, {}, "end.dump");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Dump(std::string(c.name) + ".dump").find(c.title), std::string::npos)
            << Dump(std::string(c.name) + ".dump");
    }
    EXPECT_TRUE(Has(MenuBar("end.dump"), "item 57643 \"Undo\"")) << Dump("end.dump");
    // Cancelled, the cell contents leave the window navigating, with its own bar.
    EXPECT_TRUE(Has(MenuBar("contentsclosed.dump"), "softkey 1 id=45253")) << Dump("contentsclosed.dump");
    std::string workbookNow, journalNow;
    ASSERT_TRUE(ReadHostFile(HostOf(book), workbookNow));
    ASSERT_TRUE(ReadHostFile(DataFile("Tallion_journal"), journalNow));
    EXPECT_EQ(workbookNow, workbook);
    EXPECT_EQ(journalNow, journal);
}

// The sheet's dialog with only the protection turned on protects the sheet and keeps its name.
TEST_F(TallionCommandsTest, ProtectionAloneKeepsTheName) {
    const std::string book = CopyFixture("sheets.xlsx", "protect.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("protect",
             "wait 1500\n" + MenuKeys({kFormat, kFormatSheet}) +
                 "key tab\nkey space\nwait 200\n"
                 "key softkey1\nwait 400\nkey softkey2\nwait 300\ndump @/menu.dump\nkey escape\nwait 200\n" +
                 MenuKeys({kFormat, kFormatSheet}) + "wait 300\ndump @/again.dump\nkey softkey2\nwait 300\n",
             {book}, "again.dump");
    const std::vector<std::string> menu = MenuBar("menu.dump");
    EXPECT_EQ(ActiveSheet(menu), "Sheet1") << Dump("menu.dump");
    EXPECT_TRUE(Has(menu, "item 50001 \"R&&D\""));
    EXPECT_EQ(Line(menu, "item 57643"), "    item 57643 \"Undo\"");
    const std::vector<std::string> again = TallionLines(Path("again.dump"));
    EXPECT_EQ(TallionField(again, "id=1671", "text"), "\"Sheet1\"") << Dump("again.dump");
    EXPECT_NE(Line(again, "id=1672").find("check=1"), std::string::npos);
}

// Insert function puts the chosen function into the cell input with its first argument selected,
// so typing replaces it.
TEST_F(TallionCommandsTest, InsertFunctionSelectsTheFirstArgument) {
    const std::string book = CopyFixture("blank.xlsx", "function.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("function",
             "wait 1500\n" + std::string(kTapB2) + MenuKeys({kInsert, kFunction}) +
                 "wait 300\ndump @/dialog.dump\nkey softkey1\nwait 300\ndump @/abs.dump\n"
                 "text \"-4\"\nwait 200\ndump @/typed.dump\n",
             {book}, "typed.dump");
    // The entry being typed: the cell input's edit, which has the focus.
    const auto entry = [&](const std::string& dump) {
        for (const std::string& line : TallionLines(Path(dump)))
            if (line.find("Edit id=0") != std::string::npos && line.find(" focus") != std::string::npos)
                return TallionField({line}, "Edit", "text") + " sel=" + TallionField({line}, "Edit", "sel");
        return std::string("?");
    };
    EXPECT_EQ(entry("abs.dump"), "\"=ABS(number)\" sel=5,11") << Dump("abs.dump");
    EXPECT_EQ(entry("typed.dump"), "\"=ABS(-4)\" sel=7,7") << Dump("typed.dump");
}

// Real workbooks of other programs, copied: two entries on an empty spot of the first sheet, undone
// twice and redone once from the menu, saved in place. No temporary is left, the saved file reads back with
// the kept entry and without the undone one, and the file's own first column is as it was.
class TallionOtherProgramsTest : public TallionCommandsTest,
                                 public ::testing::WithParamInterface<const char*> {};

TEST_P(TallionOtherProgramsTest, UndoRedoAndSaveInPlace) {
    const std::string corpus = GetParam();
    ForgetWorkbook();
    const std::string book = CopyCorpus(corpus);
    if (book.empty())
        GTEST_SKIP() << "no corpus";
    const std::u16string devicePath(book.begin(), book.end());
    const std::vector<std::string> before = TallionSavedColumn(devicePath, 0, 30);
    const std::string name = corpus.substr(corpus.rfind('/') + 1);
    RunUntil(name,
             "wait 1500\n" + MenuKeys({kSheets, 0}) + MenuKeys({kEdit, kGoTo}) +
                 "text \"H40\"\nkey softkey1\nwait 300\ntext \"77\"\nkey enter\ntext \"88\"\nkey enter\nwait "
                 "200\n" +
                 MenuKeys({kEdit, kUndo}) + MenuKeys({kEdit, kUndo}) + MenuKeys({kEdit, kRedo}) +
                 MenuKeys({kFile, kSave}) + "wait 500\ndump @/" + name + ".dump\n",
             {book}, name + ".dump");
    EXPECT_TRUE(Documents("tly").empty());
    const std::vector<std::string> saved = TallionSavedColumn(devicePath, 7, 41);
    ASSERT_EQ(saved.size(), 41u) << Dump(name + ".dump");
    EXPECT_EQ(saved[39], "77") << Dump(name + ".dump");
    EXPECT_EQ(saved[40], "");
    EXPECT_EQ(TallionSavedColumn(devicePath, 0, 30), before);
    EXPECT_FALSE(before[0].empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, TallionOtherProgramsTest,
                         ::testing::Values("ole2/xls/SampleSS.xls", "ooxml/xlsx/SampleSS.xlsx",
                                           "ole2/xls/merge_cells.xls"),
                         TallionCorpusParamName);

// Under a decimal comma and day-first dates, the program's own copy of a number and of a date
// pastes the same value: the pasted cell shows what its source shows.
TEST_F(TallionCommandsTest, OwnCopyUnderADecimalCommaLocale) {
    const std::string book = CopyFixture("blank.xlsx", "comma.xlsx");
    ASSERT_FALSE(book.empty());
    auto goTo = [&](const char* cell) {
        return MenuKeys({kEdit, kGoTo}) + "text \"" + cell + "\"\nkey softkey1\nwait 300\n";
    };
    const struct {
        const char* source;
        const char* typed;
        const char* target;
    } cases[] = {{"B2", "0,125", "B4"}, {"C2", "3.4.2024", "C4"}, {"D2", "1.234,5", "D4"}};
    std::string script = "wait 1500\n";
    for (const auto& c : cases)
        script += goTo(c.source) + "text \"" + c.typed + "\"\nkey enter\nwait 200\n" + goTo(c.source) +
                  MenuKeys({kEdit, kCopy}) + goTo(c.target) + MenuKeys({kEdit, kPaste}) + "wait 300\n";
    for (const auto& c : cases)
        script += goTo(c.source) + "dump @/" + c.source + ".dump\n" + goTo(c.target) + "dump @/" + c.target +
                  ".dump\n";
    RunUntil("comma", script + "dump @/end.dump\n", {book}, "end.dump", {{"TESSARY_LOCALE", "de-DE"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string source = CellText(std::string(c.source) + ".dump");
        EXPECT_NE(source, "\"\"");
        EXPECT_NE(source.find(c.typed[0]), std::string::npos) << source;
        EXPECT_EQ(CellText(std::string(c.target) + ".dump"), source) << Dump(std::string(c.target) + ".dump");
    }
}

namespace {

std::vector<std::vector<std::string>> DumpRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        rows.push_back(f);
    }
    return rows;
}

// "Sheet<TAB>ok N fail M" for each sheet with check cells (a check cell shows "ok", "FAIL" or an
// error).
std::vector<std::string> CheckCounts(const std::string& dump) {
    std::vector<std::pair<std::string, std::pair<int, int>>> counts;
    for (const std::vector<std::string>& f : DumpRows(dump)) {
        if (f.size() < 5 || f[4].rfind("=IF(", 0) != 0)
            continue;
        if (counts.empty() || counts.back().first != f[0])
            counts.push_back({f[0], {0, 0}});
        ++(f[3] == "ok" ? counts.back().second.first : counts.back().second.second);
    }
    std::vector<std::string> out;
    for (const auto& [sheet, c] : counts)
        out.push_back(sheet + "\tok " + std::to_string(c.first) + " fail " + std::to_string(c.second));
    return out;
}

// The shown value of one cell in the dump ("" when the cell is empty).
std::string DumpValue(const std::string& dump, const std::string& sheet, const std::string& cell) {
    for (const std::vector<std::string>& f : DumpRows(dump))
        if (f.size() >= 4 && f[0] == sheet && f[1] == cell)
            return f[3];
    return "";
}

// One row or column edit of the self-checking workbook through the dialogs, by the structure
// tests' table id.
struct SelfCheckEdit {
    const char* id;
    const char* from;   // the first cell selected on Sheet2
    const char* extend; // keys that widen the selection with the sticky shift
    int menu, item;
    const char* count;
    const char* moved; // a Sheet2 cell the edit moved a value into, and that value
    const char* value;
};

constexpr int kInsertColumns = 1;

} // namespace

// The self-checking workbook (check cells across sheets over the rows and columns edited) with rows
// and columns inserted and deleted through the dialogs and saved: the cells moved, and every check
// cell still reads "ok", as LibreOffice read the same edits recalculated (the structure tests'
// committed table).
class TallionSelfCheckTest : public TallionCommandsTest {
protected:
    void Edit(const SelfCheckEdit& c);
};

void TallionSelfCheckTest::Edit(const SelfCheckEdit& c) {
    SCOPED_TRACE(c.id);
    const std::string data = SourceDir() + "/workbook/fileio/tests/data/structure/";
    std::string table, bytes;
    ASSERT_TRUE(ReadHostFile(data + "selfcheck.libreoffice.tsv", table));
    ASSERT_TRUE(ReadHostFile(data + "selfcheck.xls", bytes));
    ForgetWorkbook();
    const std::string name = std::string(c.id) + ".xls";
    WriteHostFile(device_.Root() + "/My Documents/" + name, bytes);
    const std::string book = "\\My Documents\\" + name;
    // The count field's text is selected: typing replaces it.
    RunUntil(c.id,
             "wait 1500\n" + MenuKeys({kSheets, 1}) + MenuKeys({kEdit, kGoTo}) + "text \"" + c.from +
                 "\"\nkey softkey1\nwait 300\n" + MenuKeys({kTools, kShift}) + c.extend + "wait 200\n" +
                 MenuKeys({c.menu, c.item}) + "key enter\nwait 400\ntext \"" + c.count + "\"\ndump @/" +
                 c.id + "_count.dump\nkey softkey1\nwait 500\n" + MenuKeys({kFile, kSave}) +
                 "wait 500\ndump @/" + c.id + ".dump\n",
             {book}, std::string(c.id) + ".dump");
    std::vector<std::string> wanted;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(std::string(c.id) + "\tcheck\t", 0) == 0)
            wanted.push_back(line.substr(std::string(c.id).size() + 7));
    ASSERT_FALSE(wanted.empty());
    const std::string dump = SheetDumpOf(HostOf(book));
    EXPECT_EQ(DumpValue(dump, "Sheet2", c.moved), c.value) << Dump(std::string(c.id) + "_count.dump");
    EXPECT_EQ(CheckCounts(dump), wanted);
    // The peer script keeps the saved workbooks (make_selfcheck_peers.py).
    if (const char* keep = std::getenv("TESSARY_KEEP_SAVED")) {
        std::string saved;
        ASSERT_TRUE(ReadHostFile(HostOf(book), saved));
        ASSERT_TRUE(WriteHostFile(std::string(keep) + "/" + name, saved));
    }
}

namespace {

// The rows of the peers' report for one edit and peer: "Sheet<TAB>ok N fail M".
std::vector<std::string> PeerCounts(const std::string& edit, const std::string& peer) {
    std::vector<std::string> rows;
    const std::string prefix = edit + "\t" + peer + "\t";
    for (const std::string& line :
         TallionLines(SourceDir() + "/sheet/app/tests/data/tallion/selfcheck_saved_peers.tsv"))
        if (line.rfind(prefix, 0) == 0)
            rows.push_back(line.substr(prefix.size()));
    return rows;
}

} // namespace

// The workbooks the dialogs' edits saved (committed by the peer script): LibreOffice, recalculating
// them, reads "ok" in every check cell, as many as it read for the same edits made through the
// document interface; the values the files hold (read by xlrd) and the suite's own reading agree.
TEST_F(TallionSelfCheckTest, LibreOfficeRecalculatesTheSavedFilesOk) {
    std::string table;
    ASSERT_TRUE(
        ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/structure/selfcheck.libreoffice.tsv", table));
    for (const char* edit : {"rows-top", "rows-del-between", "cols-inside", "cols-left"}) {
        SCOPED_TRACE(edit);
        std::vector<std::string> structure;
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(std::string(edit) + "\tcheck\t", 0) == 0)
                structure.push_back(line.substr(std::string(edit).size() + 7));
        const std::vector<std::string> office = PeerCounts(edit, "libreoffice");
        ASSERT_FALSE(office.empty());
        EXPECT_EQ(office, structure);
        for (const std::string& row : office)
            EXPECT_NE(row.find(" fail 0"), std::string::npos) << row;
        EXPECT_EQ(PeerCounts(edit, "xlrd"), office);
        const std::string saved =
            SourceDir() + "/sheet/app/tests/data/tallion/selfcheck_saved/" + edit + ".xls";
        ASSERT_TRUE(TallionFileExists(saved));
        EXPECT_EQ(CheckCounts(SheetDumpOf(saved)), office);
    }
}

TEST_F(TallionSelfCheckTest, RowsThroughTheDialogs) {
    Edit({"rows-top", "A1", "key down\n", kInsert, 0, "2", "C3", "ok"});
    Edit({"rows-del-between", "A13", "key down\nkey down\nkey down\n", kTools, kDeleteRows, "4", "A65526",
          "7"});
}

TEST_F(TallionSelfCheckTest, ColumnsThroughTheDialogs) {
    Edit({"cols-inside", "B1", "key right\n", kInsert, kInsertColumns, "2", "E1", "ok"});
    Edit({"cols-left", "A1", "", kInsert, kInsertColumns, "1", "D1", "ok"});
}

}  // namespace tallion_commands_test
