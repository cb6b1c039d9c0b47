// Scribon's menus as the user opens them (the dump of the menu bar after the Menu soft key): items by
// the document's state and kind, the bookmark sub-menu, the pane item and the sending items.
#include "word/app/tests/ScribonTestSupport.h"

#include <sstream>

namespace scribon {

namespace {

// Positions of the Menu soft key's pop-up and of items within its sub-menus (separators not counted).
constexpr int kInsert = 4;
constexpr int kInsertBookmark = 1;

class ScribonMenusTest : public ScribonProcessTest {
protected:
    // The menu bar's lines: its soft keys and the menu tree under the Menu soft key.
    std::vector<std::string> MenuBar(const std::string& dump) {
        std::vector<std::string> lines;
        std::istringstream in(Dump(dump));
        bool inside = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("menubar parent=SCRIBON") != std::string::npos) {
                inside = true;
                continue;
            }
            if (!inside)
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
    static bool Grey(const std::vector<std::string>& lines, const std::string& item) {
        const std::string line = Line(lines, "item " + item + " ");
        return line.size() > 7 && line.compare(line.size() - 7, 7, " grayed") == 0;
    }
};

} // namespace

// A .doc as it opens: the File items on, undo and find next grey, no bookmark (one grey item), the pane
// item under its plain label and grey, the selection item gone, Bluetooth (no library) and multimedia
// messages (no account) gone, the zoom list filled with the current entry checked.
TEST_F(ScribonMenusTest, TheMenuFollowsTheDocument) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(
        Run("menu",
            "wait 1500\n" + ScribonMenuDump("menu.dump") + "key softkey1\nwait 200\ndump @/mode.dump\nquit\n",
            {HostOf(doc)}),
        0)
        << Errors("menu");
    const std::vector<std::string> menu = MenuBar("menu.dump");
    ASSERT_FALSE(menu.empty()) << Dump("menu.dump");
    // The mode soft key names the mode it switches to, and switches.
    EXPECT_TRUE(Has(menu, "softkey 1 id=32774 \"Scroll\"")) << Dump("menu.dump");
    EXPECT_TRUE(Has(MenuBar("mode.dump"), "softkey 1 id=32774 \"Edit\"")) << Dump("mode.dump");
    for (const char* on : {"40071", "32776", "40073", "45303", "45306", "45364", "40117", "45215", "40003",
                           "40012", "40094", "40091", "40045", "40047", "45192", "45229"})
        EXPECT_FALSE(Grey(menu, on)) << on << "\n" << Dump("menu.dump");
    for (const char* off : {"40112", "40113", "45216", "40097", "40098", "45228", "40067", "40070"})
        EXPECT_TRUE(Grey(menu, off)) << off << "\n" << Dump("menu.dump");
    EXPECT_TRUE(Has(menu, "item 40097 \"Close Pane\" grayed"));
    EXPECT_TRUE(Has(menu, "item 50000 \"(No Bookmarks)\" grayed"));
    for (const char* gone : {"item 32780", "item 45302", "item 45305", "item 45304", "item 45307"})
        EXPECT_FALSE(Has(menu, gone)) << gone;
    EXPECT_TRUE(Has(menu, "item 60003 \"75%\" checked") || Has(menu, "item 60002 \"100%\" checked"))
        << Dump("menu.dump");
    EXPECT_TRUE(Has(menu, "item 60001"));
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// A .docx never offers a new table or rows above and below; a .doc does.
TEST_F(ScribonMenusTest, ADocxNeverOffersTableInsertions) {
    const std::string docx = CopyCorpus("ooxml/docx/SampleDoc.docx");
    if (docx.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("docx", "wait 1500\n" + ScribonMenuDump("docx.dump") + "quit\n", {HostOf(docx)}), 0)
        << Errors("docx");
    const std::vector<std::string> menu = MenuBar("docx.dump");
    ASSERT_FALSE(menu.empty()) << Dump("docx.dump");
    for (const char* off : {"40047", "40068", "40069"})
        EXPECT_TRUE(Grey(menu, off)) << off << "\n" << Dump("docx.dump");
    EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0);
}

// Hidden bookmarks (a name starting with "_") never become items; visible ones do, in their order.
TEST_F(ScribonMenusTest, OnlyVisibleBookmarksAreListed) {
    struct Row {
        const char* corpus;
        std::vector<std::string> shown, absent;
    };
    const Row rows[] = {
        {"ooxml/docx/FldSimple.docx", {"item 50000 \"(No Bookmarks)\" grayed"}, {"_GoBack"}},
        {"ooxml/docx/bookmarks.docx", {"item 50000 \"poi\"", "item 50001 \"xwpf\""}, {"(No Bookmarks)"}},
    };
    for (const Row& row : rows) {
        const std::string doc = CopyCorpus(row.corpus);
        if (doc.empty())
            GTEST_SKIP() << "no corpus";
        const std::string name = doc.substr(doc.rfind('\\') + 1);
        ASSERT_EQ(Run(name, "wait 1500\n" + ScribonMenuDump(name + ".dump") + "quit\n", {HostOf(doc)}), 0)
            << Errors(name);
        const std::vector<std::string> menu = MenuBar(name + ".dump");
        for (const std::string& item : row.shown)
            EXPECT_TRUE(Has(menu, item)) << item << "\n" << Dump(name + ".dump");
        for (const std::string& item : row.absent)
            EXPECT_FALSE(Has(menu, item)) << item;
        EXPECT_EQ(ScribonDword(u"ErrorOccurred"), 0) << name;
    }
}

// A bookmark inserted from the menu becomes an item of the Go To menu's bookmark sub-menu.
TEST_F(ScribonMenusTest, AnInsertedBookmarkIsListed) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc", "b.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    ASSERT_EQ(Run("bookmark",
                  "wait 1500\n" + ScribonMenuKeys({kInsert, kInsertBookmark}) +
                      "wait 300\ndump @/dialog.dump\ntext \"Chapter1\"\nkey softkey1\nwait 500\n" +
                      ScribonMenuDump("listed.dump") + "quit\n",
                  {HostOf(doc)}),
              0)
        << Errors("bookmark");
    EXPECT_NE(Dump("dialog.dump").find("Dialog"), std::string::npos) << Dump("dialog.dump");
    const std::vector<std::string> menu = MenuBar("listed.dump");
    EXPECT_TRUE(Has(menu, "item 50000 \"Chapter1\"")) << Dump("listed.dump");
    EXPECT_FALSE(Has(menu, "(No Bookmarks)"));
    EXPECT_FALSE(Grey(menu, "45228"));
}

// The multimedia-message items of both send sub-menus are offered only on a device set up for such
// messages and while the suite's setting allows them.
TEST_F(ScribonMenusTest, MultimediaMessagesFollowTheDeviceAndTheSetting) {
    const std::string doc = CopyCorpus("ole2/doc/simple.doc");
    if (doc.empty())
        GTEST_SKIP() << "no corpus";
    struct Row {
        bool configured;
        DWORD setting;
        bool offered;
    };
    for (const Row& row : {Row{true, 1, true}, Row{true, 0, false}, Row{false, 1, false}}) {
        SCOPED_TRACE(std::to_string(row.configured) + " " + std::to_string(row.setting));
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\MsgClasses", 0,
                                  nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char16_t* value = row.configured ? u"1" : u"0";
        RegSetValueExW(key, u"IPM.MMS", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), 4);
        RegCloseKey(key);
        ASSERT_EQ(AppShellSetMmsSetting(row.setting), 0u);
        ASSERT_EQ(Run("mms", "wait 1500\n" + ScribonMenuDump("mms.dump") + "quit\n", {HostOf(doc)}), 0)
            << Errors("mms");
        const std::vector<std::string> menu = MenuBar("mms.dump");
        ASSERT_FALSE(menu.empty()) << Dump("mms.dump");
        EXPECT_EQ(Has(menu, "item 45304 \"MMS\""), row.offered) << Dump("mms.dump");
        EXPECT_EQ(Has(menu, "item 45307 \"MMS\""), row.offered);
        EXPECT_TRUE(Has(menu, "item 45303 \"E-mail\""));
    }
}

}  // namespace scribon
