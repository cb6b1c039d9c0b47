// The cell formatting dialog in the running program: opened from the menu on a selection, its
// pages show what the cells have, OK applies the changes as one edit and Cancel changes nothing.
#include <csignal>
#include <string>
#include <vector>

#include "sheet/app/tests/TallionTestSupport.h"

namespace {

constexpr const char* kTapB2 = "tap 132 89\n";
constexpr int kFormat = 4, kCells = 0, kNumber = 1;
// The font page's check boxes at 240 x 320.
constexpr const char* kTapBold = "tap 40 117\n";
constexpr const char* kTapItalic = "tap 40 138\n";


class TallionFormatTest : public TallionProcessTest {
protected:
};

} // namespace

// Format > Cells opens the font page, Format > Number the number page; both on the selection's
// own state (the blank fixture's default font is none of the dialog's three, 11 points).
TEST_F(TallionFormatTest, OpensOnTheSelectionAtTheAskedPage) {
    const std::string book = CopyFixture("blank.xlsx", "format.xlsx");
    ASSERT_FALSE(book.empty());
    RunUntil("open",
             "wait 1500\n" + std::string(kTapB2) + MenuKeys({kFormat, kCells}) +
                 "dump @/font.dump\nkey softkey2\nwait 300\n" + MenuKeys({kFormat, kNumber}) +
                 "dump @/number.dump\nkey softkey2\nwait 300\ndump @/closed.dump\n",
             {book}, "closed.dump");
    EXPECT_NE(Dump("font.dump").find("propertysheet page=0"), std::string::npos) << Dump("font.dump");
    EXPECT_EQ(Field("font.dump", "ComboBox id=1688", "sel"), "2");
    EXPECT_EQ(Field("font.dump", "ComboBox id=1686", "sel"), "-1");
    EXPECT_EQ(Field("font.dump", "Button id=1636", "check"), "0");
    EXPECT_NE(Dump("number.dump").find("propertysheet page=2"), std::string::npos) << Dump("number.dump");
    EXPECT_EQ(Dump("closed.dump").find("propertysheet"), std::string::npos);
}

// Italic chosen and Cancel: nothing changes and the journal holds nothing to undo. Bold chosen and
// OK: the cell is bold when the dialog opens again, as one edit that undo can take back.
TEST_F(TallionFormatTest, CancelDropsAndOkAppliesTheChanges) {
    const std::string book = CopyFixture("blank.xlsx", "bold.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string open = MenuKeys({kFormat, kCells});
    RunUntil("bold",
             "wait 1500\n" + std::string(kTapB2) + open + kTapItalic + "wait 100\ndump @/italic.dump\n" +
                 "key softkey2\nwait 300\n" + open + "dump @/cancelled.dump\n" + kTapBold +
                 "wait 100\ndump @/chosen.dump\nkey softkey1\nwait 300\n" + open +
                 "dump @/again.dump\nkey softkey2\nwait 300\ndump @/closed.dump\n",
             {book}, "closed.dump");
    auto undo = [&](const std::string& dump) {
        for (const std::string& line : Lines(dump))
            if (line.find("item 57643") != std::string::npos)
                return line.find("grayed") == std::string::npos;
        return false;
    };
    EXPECT_EQ(Field("italic.dump", "Button id=1637", "check"), "1") << Dump("italic.dump");
    EXPECT_EQ(Field("cancelled.dump", "Button id=1637", "check"), "0");
    EXPECT_FALSE(undo("cancelled.dump"));
    EXPECT_EQ(Field("chosen.dump", "Button id=1636", "check"), "1");
    EXPECT_EQ(Field("again.dump", "Button id=1636", "check"), "1") << Dump("again.dump");
    EXPECT_EQ(Field("again.dump", "Button id=1637", "check"), "0");
    EXPECT_TRUE(undo("again.dump"));
}

// The date formats follow the device's date separator: "." under de-DE gives the list of "."
// texts; choosing Date records its first format, which the cell then shows on the number page.
TEST_F(TallionFormatTest, DateFormatsFollowTheDeviceSeparator) {
    const std::string book = CopyFixture("blank.xlsx", "dates.xlsx");
    ASSERT_FALSE(book.empty());
    const pid_t pid =
        Start("dates",
              "wait 1500\n" + std::string(kTapB2) + MenuKeys({kFormat, kNumber}) +
                  "key down\nkey down\nkey down\nwait 100\ndump @/date.dump\nkey softkey1\nwait 300\n" +
                  MenuKeys({kFormat, kNumber}) + "dump @/again.dump\nstay\n",
              {book}, "240x320", {{"TESSARY_LOCALE", "de-DE"}});
    EXPECT_TRUE(WaitForTallionFile(Path("again.dump"), 150000)) << Errors("dates");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(Field("date.dump", "ComboBox id=1732", "sel"), "3") << Dump("date.dump");
    EXPECT_EQ(Field("date.dump", "ComboBox id=1734", "count"), "8");
    EXPECT_EQ(Field("date.dump", "ComboBox id=1734", "text"), "\"M.D\"");
    // The cell now has the date format: the page opens on Date with that format chosen.
    EXPECT_EQ(Field("again.dump", "ComboBox id=1732", "sel"), "3") << Dump("again.dump");
    EXPECT_EQ(Field("again.dump", "ComboBox id=1734", "sel"), "0");
}
