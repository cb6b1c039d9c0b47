// Scribon's input as a process: typing, Backspace and Enter, the arrows in both modes, the toolbar's
// underline and zoom, and the scroll bars change the screen where expected.
#include "word/app/tests/ScribonTestSupport.h"

namespace scribon {

namespace {

// The program's screen at 240x320: the first two text lines of the document area, and its toolbar.
constexpr int kLine1Top = 27, kLine1Bottom = 45, kLine2Top = 46, kLine2Bottom = 64;
constexpr char kToolbarZoom[] = "tap 112 282\nwait 300\n";
constexpr char kToolbarUnderline[] = "tap 172 282\nwait 300\n";

int DarkIn(const ScribonShot& shot, int top, int bottom) {
    return shot.Count(2, top, 226, bottom, ScribonDark);
}

// The rows of the band that hold dark pixels.
int InkedRows(const ScribonShot& shot, int top, int bottom) {
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        if (shot.Count(2, y, 226, y + 1, ScribonDark) > 0)
            ++rows;
    return rows;
}

std::string ThumbOf(const std::string& dump) {
    const size_t at = dump.find("ScrollBar id=0");
    if (at == std::string::npos)
        return "";
    const size_t s = dump.find("scroll=", at);
    return dump.substr(s, dump.find('\n', s) - s);
}

} // namespace

TEST_F(ScribonProcessTest, TypingBackspaceAndEnterChangeTheText) {
    ASSERT_EQ(Run("typing",
                  "wait 1000\ntext \"Hello world\"\nwait 200\nshot @/typed.png\n"
                  "key backspace\nkey backspace\nkey backspace\nkey backspace\nkey backspace\nwait 200\n"
                  "shot @/erased.png\ntext \"there\"\nkey enter\ntext \"Second\"\nwait 300\nshot "
                  "@/lines.png\nquit\n",
                  {}),
              0)
        << Errors("typing");
    ScribonShot typed, erased, lines;
    ASSERT_TRUE(typed.Read(Path("typed.png")) && erased.Read(Path("erased.png")) &&
                lines.Read(Path("lines.png")));
    EXPECT_GT(DarkIn(typed, kLine1Top, kLine1Bottom), 60);
    EXPECT_EQ(DarkIn(typed, kLine2Top, kLine2Bottom), 0);
    // Five characters went: "world" away, "Hello " kept.
    EXPECT_LT(DarkIn(erased, kLine1Top, kLine1Bottom), DarkIn(typed, kLine1Top, kLine1Bottom) * 3 / 4);
    EXPECT_GT(DarkIn(erased, kLine1Top, kLine1Bottom), 15);
    // Enter starts a second line.
    EXPECT_GT(DarkIn(lines, kLine2Top, kLine2Bottom), 30);
    // The new document was changed: it stays restorable.
    EXPECT_NE(ScribonDword(u"CurrentId"), 0);
}

TEST_F(ScribonProcessTest, ArrowsMoveTheCaretInEditModeAndScrollInScrollMode) {
    // The same text typed straight and with a left arrow between its letters.
    SetScribonDword(u"ScrollMode", 0);
    ASSERT_EQ(Run("straight", "wait 1000\ntext \"ABC\"\nwait 200\nshot @/straight.png\nquit\n", {}), 0);
    SetScribonDword(u"CurrentId", 0);
    ASSERT_EQ(
        Run("arrow", "wait 1000\ntext \"AC\"\nkey left\ntext \"B\"\nwait 200\nshot @/arrow.png\nquit\n", {}),
        0)
        << Errors("arrow");
    SetScribonDword(u"CurrentId", 0);
    // The view settings are read in their order: a stored zoom comes first.
    SetScribonDword(u"Zoom1v2", 100);
    SetScribonDword(u"ScrollMode", 1);
    ASSERT_EQ(Run("scrolled",
                  "wait 1000\ntext \"AC\"\nkey left\ntext \"B\"\nwait 200\nshot @/scrolled.png\nquit\n", {}),
              0)
        << Errors("scrolled");
    ScribonShot straight, arrow, scrolled;
    ASSERT_TRUE(straight.Read(Path("straight.png")) && arrow.Read(Path("arrow.png")) &&
                scrolled.Read(Path("scrolled.png")));
    auto band = [](const ScribonShot& s) {
        std::vector<unsigned char> v;
        for (int y = kLine1Top; y < kLine1Bottom; ++y)
            for (int x = 2; x < 100; ++x)
                v.push_back(ScribonDark(s.At(x, y)));
        return v;
    };
    EXPECT_GT(DarkIn(straight, kLine1Top, kLine1Bottom), 20);
    EXPECT_EQ(band(arrow), band(straight));
    // In scroll mode the arrow left the caret after "AC": "ACB".
    EXPECT_NE(band(scrolled), band(straight));
    // The same three letters, in another order.
    EXPECT_NEAR(DarkIn(scrolled, kLine1Top, kLine1Bottom), DarkIn(straight, kLine1Top, kLine1Bottom),
                DarkIn(straight, kLine1Top, kLine1Bottom) / 10);
}

TEST_F(ScribonProcessTest, ToolbarUnderlineAndZoomChangeTheText) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    // A double tap selects the first word; the underline button draws a line below it.
    ASSERT_EQ(Run("format",
                  std::string("wait 1000\nshot @/before.png\ntap 12 35\ntap 12 35\nwait 200\n") +
                      kToolbarUnderline + "tap 200 150\nwait 300\nshot @/underlined.png\n" + kToolbarZoom +
                      "shot @/list.png\ntap 115 178\nwait 500\nshot @/zoomed.png\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("format");
    ScribonShot before, underlined, list, zoomed;
    ASSERT_TRUE(before.Read(Path("before.png")) && underlined.Read(Path("underlined.png")) &&
                list.Read(Path("list.png")) && zoomed.Read(Path("zoomed.png")));
    // A dark row under "This" that was not there: a line at least 15 pixels long.
    int longest = 0;
    for (int y = kLine1Top + 8; y < kLine1Bottom + 3; ++y) {
        const int added =
            underlined.Count(2, y, 40, y + 1, ScribonDark) - before.Count(2, y, 40, y + 1, ScribonDark);
        longest = std::max(longest, added);
    }
    EXPECT_GE(longest, 15);
    // The zoom list shows the six entries over the document; 200% draws the text about twice as high.
    EXPECT_GT(list.Count(100, 170, 135, 265, ScribonDark), 100);
    EXPECT_GT(InkedRows(zoomed, kLine1Top, kLine1Top + 40),
              InkedRows(before, kLine1Top, kLine1Top + 40) * 3 / 2);
    EXPECT_EQ(ScribonDword(u"Zoom1v2"), 200);
}

TEST_F(ScribonProcessTest, ScrollBarTapsAndThumbDragsMoveTheView) {
    const std::string doc = CopyCorpus("ole2/doc/Bug50936_1.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("bars",
                  "wait 1000\ndump @/top.dump\nshot @/top.png\ntap 234 200\nwait 300\ndump @/paged.dump\n"
                  "shot @/paged.png\ndrag 234 60 234 180\nwait 300\ndump @/dragged.dump\nshot "
                  "@/dragged.png\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("bars");
    const std::string top = ThumbOf(Dump("top.dump")), paged = ThumbOf(Dump("paged.dump")),
                      dragged = ThumbOf(Dump("dragged.dump"));
    EXPECT_EQ(top, "scroll=0,999,11,0");
    EXPECT_NE(paged, top);
    EXPECT_NE(dragged, paged);
    ScribonShot a, b, c;
    ASSERT_TRUE(a.Read(Path("top.png")) && b.Read(Path("paged.png")) && c.Read(Path("dragged.png")));
    EXPECT_NE(a.rgb, b.rgb);
    EXPECT_NE(b.rgb, c.rgb);
}

namespace {

// The leftmost dark column of a band (the band's width when it has none).
int LeftmostDark(const ScribonShot& shot, int top, int bottom) {
    for (int x = 2; x < 226; ++x)
        if (shot.Count(x, top, x + 1, bottom, ScribonDark) > 0)
            return x;
    return 226;
}

// The toolbar's overflow list at 240x320: its entries, and the alignment list beside it.
constexpr char kOverflow[] = "tap 210 282\nwait 300\n";
constexpr char kBulletsEntry[] = "tap 180 135\nwait 300\n";
constexpr char kNumberingEntry[] = "tap 180 159\nwait 300\n";
constexpr char kAlignmentEntry[] = "tap 180 111\nwait 300\n";
constexpr char kCentreItem[] = "tap 128 135\nwait 300\n";

} // namespace

TEST_F(ScribonProcessTest, BulletsNumberingAndCentreFromTheToolbar) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("lists",
                  std::string("wait 1000\nshot @/plain.png\n") + kOverflow + kBulletsEntry +
                      "shot @/bullets.png\n" + kOverflow + kNumberingEntry + "shot @/numbers.png\n" +
                      kOverflow + kBulletsEntry + "shot @/rebulleted.png\n" + kOverflow + kAlignmentEntry +
                      kCentreItem + "tap 100 200\nwait 300\nshot @/centred.png\nquit\n",
                  {HostOf(doc)}),
              0)
        << Errors("lists");
    ScribonShot plain, bullets, numbers, centred;
    ASSERT_TRUE(plain.Read(Path("plain.png")) && bullets.Read(Path("bullets.png")) &&
                numbers.Read(Path("numbers.png")) && centred.Read(Path("centred.png")));
    auto band = [](const ScribonShot& s) {
        std::vector<unsigned char> v;
        for (int y = kLine1Top; y < kLine1Bottom; ++y)
            for (int x = 2; x < 226; ++x)
                v.push_back(ScribonDark(s.At(x, y)));
        return v;
    };
    // A bullet goes in front of the text, then numbering takes its place (the bullet goes first).
    EXPECT_NE(band(bullets), band(plain));
    EXPECT_NE(band(numbers), band(bullets));
    EXPECT_NE(band(numbers), band(plain));
    // Bullets in the numbered paragraph: the numbering goes first, the bullet comes back as it was.
    ScribonShot rebulleted;
    ASSERT_TRUE(rebulleted.Read(Path("rebulleted.png")));
    EXPECT_EQ(band(rebulleted), band(bullets));
    // Centred: the short second line moves well into the middle.
    const int before = LeftmostDark(numbers, kLine2Top, kLine2Bottom);
    const int after = LeftmostDark(centred, kLine2Top, kLine2Bottom);
    EXPECT_LT(before, 40);
    EXPECT_GT(after, before + 40);
}

TEST_F(ScribonProcessTest, AComposedWordEndsAsIfTyped) {
    // The input method's word shown while composed, then ended: the same text as typed straight.
    ASSERT_EQ(Run("composed",
                  "wait 1000\ntext \"Hi \"\ncompose \"n\"\ncompose \"ni\"\nwait 200\nshot @/mid.png\n"
                  "endcompose\ntext \"X\"\nwait 200\ndump @/composed.dump\nshot @/composed.png\nquit\n",
                  {}),
              0)
        << Errors("composed");
    SetScribonDword(u"CurrentId", 0);
    ASSERT_EQ(Run("typed", "wait 1000\ntext \"Hi niX\"\nwait 200\nshot @/typed.png\nquit\n", {}), 0)
        << Errors("typed");
    SetScribonDword(u"CurrentId", 0);
    ASSERT_EQ(Run("before", "wait 1000\ntext \"Hi \"\nwait 200\nshot @/before.png\nquit\n", {}), 0);
    ScribonShot mid, composed, typed, before;
    ASSERT_TRUE(mid.Read(Path("mid.png")) && composed.Read(Path("composed.png")) &&
                typed.Read(Path("typed.png")) && before.Read(Path("before.png")));
    auto band = [](const ScribonShot& s) {
        std::vector<unsigned char> v;
        for (int y = kLine1Top; y < kLine1Bottom; ++y)
            for (int x = 2; x < 120; ++x)
                v.push_back(ScribonDark(s.At(x, y)));
        return v;
    };
    EXPECT_GT(DarkIn(typed, kLine1Top, kLine1Bottom), 20);
    EXPECT_EQ(band(composed), band(typed));
    // While composed the word is in the document already.
    EXPECT_NE(band(mid), band(before));
    // The input edit holds the text before the caret for the input method.
    EXPECT_NE(Dump("composed.dump").find("\"Hi niX\""), std::string::npos) << Dump("composed.dump");
}

TEST_F(ScribonProcessTest, TheInputEditHoldsTheLast25CharactersBeforeTheCaret) {
    ASSERT_EQ(Run("context",
                  "wait 1000\ntext \"abcdefghij\"\ndump @/ten.dump\n"
                  "text \"klmnopqrstuvwxyz0123456789\"\ndump @/long.dump\nkey left\nkey left\n"
                  "text \"Q\"\ndump @/inside.dump\nkey enter\ndump @/paragraph.dump\nquit\n",
                  {}),
              0)
        << Errors("context");
    struct Case {
        const char* dump;
        const char* text;
    } cases[] = {
        {"ten.dump", "\"abcdefghij\""},
        {"long.dump", "\"lmnopqrstuvwxyz0123456789\""},
        {"inside.dump", "\"klmnopqrstuvwxyz01234567Q\""},
        {"paragraph.dump", "\"\""},
    };
    for (const Case& c : cases) {
        const std::string dump = Dump(c.dump);
        const size_t edit = dump.find("  Edit id=");
        ASSERT_NE(edit, std::string::npos) << dump;
        const std::string line = dump.substr(edit, dump.find('\n', edit) - edit);
        EXPECT_NE(line.find(c.text), std::string::npos) << c.dump << ": " << line;
    }
}

// With the GB input method, a typed key near the window's bottom first scrolls the view so that the
// caret's top stays 120 pixels above it, and still reaches the input method (the letter is typed);
// Enter does not scroll. Without it the view stays.
TEST_F(ScribonProcessTest, TheGbInputMethodKeepsTheCaretClearOfTheBottom) {
    std::string script = "wait 1000\ntext \"Top\"\n";
    for (int i = 0; i < 14; ++i)
        script += "key enter\n";
    script += "wait 300\nshot @/enters.png\ntext \"x\"\nwait 300\nshot @/before.png\nkey a\nwait 300\n"
              "shot @/after.png\nquit\n";
    const auto firstInk = [](const ScribonShot& shot) {
        for (int y = kLine1Top; y < 268; ++y)
            if (shot.Count(2, y, 226, y + 1, ScribonDark) > 0)
                return y;
        return -1;
    };
    const auto lastInk = [](const ScribonShot& shot) {
        for (int y = 267; y >= kLine1Top; --y)
            if (shot.Count(2, y, 226, y + 1, ScribonDark) > 0)
                return y;
        return -1;
    };
    int last[2] = {}, firstAfterEnters[2] = {};
    for (int gb = 0; gb < 2; ++gb) {
        SCOPED_TRACE(gb ? "GB input method" : "none");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  u"System\\CurrentControlSet\\Control\\Layouts\\e00b0409", 0, nullptr, 0, 0,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string file = gb ? u"\\windows\\gbime2.dll" : u"\\windows\\other.dll";
        RegSetValueExW(key, u"Ime File", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                       DWORD((file.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
        SetScribonDword(u"CurrentId", 0);
        const std::string name = gb ? "gb" : "plain";
        ASSERT_EQ(Run(name, script, {}), 0) << Errors(name);
        ScribonShot enters, before, after;
        ASSERT_TRUE(enters.Read(Path("enters.png")) && before.Read(Path("before.png")) &&
                    after.Read(Path("after.png")));
        // Every letter was typed: the caret's line holds more ink after each.
        EXPECT_GT(after.Count(2, lastInk(after) - 14, 226, lastInk(after) + 1, ScribonDark),
                  before.Count(2, lastInk(before) - 14, 226, lastInk(before) + 1, ScribonDark));
        firstAfterEnters[gb] = firstInk(enters);
        last[gb] = lastInk(after);
    }
    EXPECT_EQ(firstAfterEnters[1], firstAfterEnters[0]) << "Enter does not scroll";
    EXPECT_GT(last[0], 250) << "without the input method the caret's line stays at the bottom";
    // The caret's top (screen row - 26) + 120 is at most the window's bottom (320); the glyphs end some
    // 13 rows below it. The view scrolled no further than that.
    EXPECT_LE(last[1], 320 - 120 + 26 + 16);
    EXPECT_GE(last[1], 320 - 120 + 26);
}

// A selection made with Shift and the arrows, either way, then an unextended arrow, or Edit > Copy (which
// ends the selection at its start) and an arrow: the caret lands where the typed X shows. Each case takes
// a paragraph of its own; the input edit holds the paragraph's text before the caret.
TEST_F(ScribonProcessTest, ArrowsAndCopyFromASelectionLandAtItsEnds) {
    const std::string copy = "key softkey2\nkey down\nkey right\nkey down\nkey down\nkey down\nkey enter\n";
    // Go To > End of Document.
    std::string toEnd = "key softkey2\n";
    for (int i = 0; i < 7; ++i)
        toEnd += "key down\n";
    toEnd += "key right\nkey down\nkey enter\n";
    const std::string fiveLeft = "key left\nkey left\nkey left\nkey left\nkey left\n";
    const std::string fiveRight = "key right\nkey right\nkey right\nkey right\nkey right\n";
    // "gamma" selected from its end back, or from its start on.
    const std::string back = "keydown shift\n" + fiveLeft + "keyup shift\n";
    const std::string forward = fiveLeft + "keydown shift\n" + fiveRight + "keyup shift\n";
    struct Row {
        const char* what;
        std::string steps;
        const char* before;
    };
    const std::vector<Row> rows{
        {"back, right", back + "key right\n", "Alpha beta gammaX"},
        {"back, left", back + "key left\n", "Alpha beta X"},
        {"forward, right", forward + "key right\n", "Alpha beta gammaX"},
        {"forward, left", forward + "key left\n", "Alpha beta X"},
        {"back, copy", back + copy, "Alpha beta X"},
        {"forward, copy", forward + copy, "Alpha beta X"},
        {"back, copy, right", back + copy + "key right\n", "Alpha beta gX"},
        {"back, copy, shift right", back + copy + "keydown shift\nkey right\nkeyup shift\nkey right\n",
         "Alpha beta gX"},
        {"no selection, right at the end", "key right\n", "Alpha beta gammaX"},
    };
    std::string script = "wait 1000\n";
    for (size_t i = 0; i < rows.size(); ++i)
        script += "text \"Alpha beta gamma\"\n" + rows[i].steps + "text \"X\"\ndump @/caret" +
                  std::to_string(i) + ".dump\n" + toEnd + "key enter\n";
    ASSERT_EQ(Run("caret", script + "quit\n", {}), 0) << Errors("caret");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string dump = Dump("caret" + std::to_string(i) + ".dump");
        const size_t edit = dump.find("  Edit id=");
        ASSERT_NE(edit, std::string::npos) << rows[i].what << "\n" << dump;
        const std::string line = dump.substr(edit, dump.find('\n', edit) - edit);
        EXPECT_NE(line.find("text=\"" + std::string(rows[i].before) + "\""), std::string::npos)
            << rows[i].what << ": " << line;
    }
}

// The input edit's mode follows the screen's orientation: with the view settings stored, a document
// opened on an upright screen puts the edit in its first mode (0), a wide screen leaves the mode the
// window gave it (1); without stored settings nothing is set.
TEST_F(ScribonProcessTest, AnUprightScreenOpensTheDocumentInTheFirstInputMode) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    struct Row {
        const char* screen;
        bool stored;
        bool firstMode;
    } rows[] = {{"240x320", true, true}, {"320x240", true, false}, {"240x320", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.screen) + (row.stored ? " stored" : " none stored"));
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        for (const char16_t* name : {u"Zoom1v2", u"ScrollMode", u"DoNotDoPredictiveText", u"CompressTables"})
            RegDeleteValueW(key, name);
        RegCloseKey(key);
        if (row.stored) {
            SetScribonDword(u"Zoom1v2", 100);
            SetScribonDword(u"ScrollMode", 0);
            SetScribonDword(u"DoNotDoPredictiveText", 0);
            SetScribonDword(u"CompressTables", 0);
        }
        SetScribonDword(u"CurrentId", 0);
        ASSERT_EQ(Run("mode", "wait 1000\ndump @/mode.dump\nquit\n", {HostOf(doc)}, row.screen), 0)
            << Errors("mode");
        const std::string dump = Dump("mode.dump");
        const size_t edit = dump.find("Edit id=0");
        ASSERT_NE(edit, std::string::npos) << dump;
        const std::string line = dump.substr(edit, dump.find('\n', edit) - edit);
        // The dump names a mode other than 0.
        EXPECT_EQ(line.find(" mode=") == std::string::npos, row.firstMode) << line;
    }
}

// The input panel coming up shrinks the document area: the toolbar moves above the panel, and the
// caret's line, which the panel would cover, is scrolled up into what is left.
TEST_F(ScribonProcessTest, TheInputPanelLiftsTheToolbarAndTheCaretsLine) {
    std::string script = "wait 1000\ntext \"Top\"\n";
    for (int i = 0; i < 12; ++i)
        script += "key enter\n";
    script +=
        "text \"x\"\nwait 300\nshot @/down.png\nsip on\nwait 500\nshot @/up.png\ndump @/up.dump\nquit\n";
    ASSERT_EQ(Run("sip", script, {}), 0) << Errors("sip");
    const std::string dump = Dump("up.dump");
    const size_t panel = dump.find("SipWndClass");
    ASSERT_NE(panel, std::string::npos) << dump;
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(
        sscanf(dump.c_str() + dump.find("rect=", panel), "rect=%d,%d,%d,%d", &left, &top, &right, &bottom),
        4);
    ScribonShot down, up;
    ASSERT_TRUE(down.Read(Path("down.png")) && up.Read(Path("up.png")));
    const auto lastInk = [](const ScribonShot& shot, int limit) {
        for (int y = limit - 1; y >= kLine1Top; --y)
            if (shot.Count(2, y, 226, y + 1, ScribonDark) > 0)
                return y;
        return -1;
    };
    const int caretLine = lastInk(down, 268);
    ASSERT_GT(caretLine, top) << "the caret's line lies where the panel comes";
    // The toolbar's band ends at the panel's top.
    EXPECT_GT(up.Count(0, top - 12, 240, top, ScribonToolbarGrey), 240 * 12 / 3);
    // The typed x stands above the toolbar, with the rest of the text moved up by the same amount.
    const int toolbarTop = top - 26;
    const int shown = lastInk(up, toolbarTop);
    EXPECT_GT(shown, kLine1Top);
    EXPECT_LT(shown, toolbarTop);
    EXPECT_EQ(up.Count(2, kLine1Top, 226, kLine1Bottom, ScribonDark), 0) << "the first line scrolled away";
}

}  // namespace scribon
