// The cell formatting dialog in the running program: opened from the menu on a selection, its
// pages show what the cells have, OK applies the changes as one edit and Cancel changes nothing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sheet/app/tests/TallionTestSupport.h"

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace tallion_format_test {

namespace {

constexpr const char* kTapB2 = "tap 132 89\n";
constexpr int kFormat = 4, kCells = 0, kNumber = 1;
// The font page's check boxes at 240 x 320.
constexpr const char* kTapBold = "tap 40 117\n";
constexpr const char* kTapItalic = "tap 40 138\n";


// The property sheet's tabs along the bottom, the colour page's fill button and the picker's
// swatches at 240 x 320 (six swatches of 34 x 20 to a row, 4 apart, in the picker's client area).
constexpr const char* kTabColour = "tap 58 284\n";
constexpr const char* kTabNumber = "tap 110 284\n";
constexpr int kFillX = 51, kFillY = 68;
constexpr const char* kTapFill = "tap 51 68\nwait 300\n";
constexpr int kFile = 0, kSave = 2;

struct Swatch {
    int left, top; // on the screen
};
Swatch SwatchAt(int index) {
    constexpr int kClientLeft = 1, kClientTop = 26 + 1 + 26;
    return {kClientLeft + 4 + (index % 6) * 38, kClientTop + 4 + (index / 6) * 24};
}
std::string TapSwatch(int index) {
    const Swatch s = SwatchAt(index);
    return "tap " + std::to_string(s.left + 17) + " " + std::to_string(s.top + 10) + "\nwait 200\n";
}

bool Rgb(const unsigned char* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
}

class TallionFormatTest : public TallionProcessTest {
protected:
    bool UndoGreyed(const std::string& dump) {
        return Dump(dump).find("item 57643 \"Undo\" grayed") != std::string::npos;
    }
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
    const int pid =
        Start("dates",
              "wait 1500\n" + std::string(kTapB2) + MenuKeys({kFormat, kNumber}) +
                  "key down\nkey down\nkey down\nwait 100\ndump @/date.dump\nkey softkey1\nwait 300\n" +
                  MenuKeys({kFormat, kNumber}) + "dump @/again.dump\nstay\n",
              {book}, "240x320", {{"TESSARY_LOCALE", "de-DE"}});
    EXPECT_TRUE(WaitForTallionFile(Path("again.dump"), 150000)) << Errors("dates");
    EXPECT_EQ(KillChild(pid), 128 + SIGKILL) << Errors("dates");
    EXPECT_EQ(Field("date.dump", "ComboBox id=1732", "sel"), "3") << Dump("date.dump");
    EXPECT_EQ(Field("date.dump", "ComboBox id=1734", "count"), "8");
    EXPECT_EQ(Field("date.dump", "ComboBox id=1734", "text"), "\"M.D\"");
    // The cell now has the date format: the page opens on Date with that format chosen.
    EXPECT_EQ(Field("again.dump", "ComboBox id=1732", "sel"), "3") << Dump("again.dump");
    EXPECT_EQ(Field("again.dump", "ComboBox id=1734", "sel"), "0");
}

// formats.xlsx: B2 has a fill of #123456, which none of the 40 swatches has. The picker opened on
// it shows a 41st swatch in that colour, framed as the chosen one; accepted without moving and the
// sheet closed with OK, nothing is recorded (Undo stays greyed) and the fill is kept.
TEST_F(TallionFormatTest, AFillOutsideThePaletteIsTheFortyFirstSwatchAndKept) {
    const std::string book = CopyFixture("formats.xlsx", "swatch.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string open = MenuKeys({kFormat, kCells}) + kTabColour + "wait 200\n";
    RunUntil("swatch",
             "wait 1500\n" + std::string(kTapB2) + open + kTapFill + "shot @/picker.png\ndump @/picker.dump\n" +
                 "key softkey1\nwait 300\nkey softkey1\nwait 300\nkey softkey2\nwait 300\ndump @/menu.dump\n" +
                 "key escape\nwait 200\n" + open + "shot @/again.png\ndump @/again.dump\n",
             {book}, "again.dump");
    EXPECT_NE(Dump("picker.dump").find("Dialog text=\"Colour\""), std::string::npos) << Dump("picker.dump");
    TallionShot picker;
    ASSERT_TRUE(picker.Read(Path("picker.png")));
    const Swatch custom = SwatchAt(40), white = SwatchAt(39), black = SwatchAt(0);
    EXPECT_TRUE(Rgb(picker.At(custom.left + 17, custom.top + 10), 0x12, 0x34, 0x56));
    EXPECT_TRUE(Rgb(picker.At(white.left + 17, white.top + 10), 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(Rgb(picker.At(black.left + 17, black.top + 10), 0, 0, 0));
    // The chosen swatch's frame is black, the others' white; nothing follows the 41st.
    EXPECT_TRUE(TallionDark(picker.At(custom.left - 1, custom.top + 10)));
    EXPECT_FALSE(TallionDark(picker.At(white.left - 1, white.top + 10)));
    const Swatch after = SwatchAt(41);
    EXPECT_TRUE(Rgb(picker.At(after.left + 17, after.top + 10), 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(UndoGreyed("menu.dump")) << Dump("menu.dump");
    TallionShot again;
    ASSERT_TRUE(again.Read(Path("again.png")));
    EXPECT_TRUE(Rgb(again.At(kFillX, kFillY), 0x12, 0x34, 0x56)) << Dump("again.dump");
}

// Percentage with two decimals on B2 and Text on B3 through the number page, each with OK, then
// saved: the cells carry the formats "0.00%" and "@", and the page opens on them again.
TEST_F(TallionFormatTest, PercentageAndTextThroughTheNumberPage) {
    const std::string book = CopyFixture("formats.xlsx", "number.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string number = MenuKeys({kFormat, kNumber});
    const std::string down = "key down\n";
    // The decimals list: a tap opens it, the keys choose 2.
    const std::string twoDecimals = "tap 129 68\nwait 200\nkey down\nkey down\nkey enter\nwait 100\n";
    RunUntil("number",
             "wait 1500\n" + std::string(kTapB2) + number + down + down + down + down + down + "wait 100\n" +
                 twoDecimals + "dump @/percent.dump\nkey softkey1\nwait 300\n" + "key down\nwait 100\n" + number +
                 down + down + down + down + down + down + down + "wait 100\ndump @/text.dump\nkey softkey1\nwait 300\n" +
                 "key up\nwait 100\n" + number + "dump @/b2.dump\nkey softkey2\nwait 300\n" + MenuKeys({kFile, kSave}) +
                 "wait 500\ndump @/saved.dump\n",
             {book}, "saved.dump");
    EXPECT_EQ(Field("percent.dump", "ComboBox id=1732", "sel"), "5") << Dump("percent.dump");
    EXPECT_EQ(Field("percent.dump", "Static id=1634", "text"), "\"25.00%\"");
    EXPECT_EQ(Field("text.dump", "ComboBox id=1732", "sel"), "7") << Dump("text.dump");
    EXPECT_EQ(Field("b2.dump", "ComboBox id=1732", "sel"), "5") << Dump("b2.dump");
    EXPECT_EQ(Field("b2.dump", "ComboBox id=1678", "sel"), "2");
    const std::string cells = SheetDumpOf(HostOf(book));
    EXPECT_NE(cells.find("Formats\tB2\tnumber\t0.25\t\t0.00%\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("Formats\tB3\tnumber\t1234.5\t\t@\n"), std::string::npos) << cells;
}

// Currency with two decimals on B3 (1234.5) through the number page: the preview and, saved, the
// cell's format.
TEST_F(TallionFormatTest, CurrencyWithTwoDecimalsThroughTheNumberPage) {
    const std::string book = CopyFixture("formats.xlsx", "currency.xlsx");
    ASSERT_FALSE(book.empty());
    const std::string twoDecimals = "tap 129 68\nwait 200\nkey down\nkey down\nkey enter\nwait 100\n";
    RunUntil("currency",
             "wait 1500\n" + std::string(kTapB2) + "key down\nwait 100\n" + MenuKeys({kFormat, kNumber}) +
                 "key down\nkey down\nwait 100\n" + twoDecimals + "dump @/currency.dump\nkey softkey1\nwait 300\n" +
                 MenuKeys({kFile, kSave}) + "wait 500\ndump @/saved.dump\n",
             {book}, "saved.dump");
    EXPECT_EQ(Field("currency.dump", "ComboBox id=1732", "sel"), "2") << Dump("currency.dump");
    EXPECT_EQ(Field("currency.dump", "ComboBox id=1678", "sel"), "2");
    EXPECT_EQ(Field("currency.dump", "Static id=1634", "text"), "\"$1,234.50\"");
    const std::string cells = SheetDumpOf(HostOf(book));
    EXPECT_NE(cells.find("Formats\tB3\tnumber\t1234.5\t\t$#,##0.00\n"), std::string::npos) << cells;
}

// Changes on three pages (bold on the font page, an orange fill picked on the colour page, the
// Number category), then Cancel: the cell is as it was, nothing is journalled and Undo stays greyed.
TEST_F(TallionFormatTest, CancelAfterChangesOnThreePagesKeepsTheCell) {
    const std::string book = CopyFixture("formats.xlsx", "three.xlsx");
    ASSERT_FALSE(book.empty());
    constexpr int kOrange = 9;
    const std::string open = MenuKeys({kFormat, kCells});
    RunUntil("three",
             "wait 1500\n" + std::string(kTapB2) + "key down\nwait 100\n" + open + kTapBold + "wait 100\n" + kTabColour + "wait 200\n" +
                 kTapFill + TapSwatch(kOrange) + "key softkey1\nwait 300\nshot @/picked.png\n" + kTabNumber + "wait 200\nkey down\n" +
                 "wait 100\ndump @/changed.dump\nkey softkey2\nwait 300\n" +
                 "key softkey2\nwait 300\ndump @/menu.dump\nkey escape\nwait 200\n" + open +
                 "dump @/font.dump\n" + kTabColour + "wait 200\nshot @/colour.png\n" + kTabNumber +
                 "wait 200\ndump @/number.dump\n",
             {book}, "number.dump");
    EXPECT_EQ(Field("changed.dump", "TALLIONNAMEBOX", "text"), "\"B3\"") << Dump("changed.dump");
    EXPECT_EQ(Field("changed.dump", "Button id=1636", "check"), "1") << Dump("changed.dump");
    EXPECT_EQ(Field("changed.dump", "ComboBox id=1732", "sel"), "1");
    TallionShot picked;
    ASSERT_TRUE(picked.Read(Path("picked.png")));
    EXPECT_TRUE(Rgb(picked.At(kFillX, kFillY), 0xFF, 0x66, 0x00)) << "the orange swatch was not taken";
    EXPECT_TRUE(UndoGreyed("menu.dump")) << Dump("menu.dump");
    EXPECT_EQ(Field("font.dump", "Button id=1636", "check"), "0") << Dump("font.dump");
    EXPECT_EQ(Field("number.dump", "ComboBox id=1732", "sel"), "0") << Dump("number.dump");
    TallionShot colour;
    ASSERT_TRUE(colour.Read(Path("colour.png")));
    EXPECT_TRUE(Rgb(colour.At(kFillX, kFillY), 0xFF, 0xFF, 0xFF));
    std::string journal;
    ASSERT_TRUE(ReadHostFile(DataFile("Tallion_journal"), journal));
    EXPECT_EQ(journal.find("format_cells"), std::string::npos) << journal;
}

}  // namespace tallion_format_test
