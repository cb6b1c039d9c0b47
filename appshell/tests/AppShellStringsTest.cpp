// The language resource file: finding it, strings by number and message boxes
// made of two of them.
#include "appshell/AppShellStrings.h"

#include "ShellTestSupport.h"
#include "wince/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Checks how language resource files are found, how strings are loaded from them by number, and
// how message boxes are built from two such strings. The helpers open a test file by its device
// path and turn a string number into text, with a marker in place of a failed load. The message
// box tests share a fixture that holds the file and an owner window. They arm the key presses
// before opening a box, since the call returns only once the box is answered.
std::string StringsTestFile(const char* name) { return BinaryDir() + "/tests/appshell/" + name; }

// The file is loaded as data only: its resources can be read, but none of its code runs. The
// caller frees the module.
HMODULE StringsLoadTestFile(const char* name) {
    std::u16string device = WinceDevicePath(StringsTestFile(name));
    return LoadLibraryExW(device.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

// AppShellLoadString hands over a buffer that the caller must release with free, so the text is
// copied out first.
std::u16string StringsText(HMODULE module, UINT id) {
    WCHAR* text = nullptr;
    if (AppShellLoadString(module, id, &text) != kQelOk) return u"<failed>";
    std::u16string s = text;
    free(text);
    return s;
}

TEST(AppShellStrings, TheLanguageFileHoldsEveryTextTheShellShows) {
    HMODULE mui = ShellLoadLanguageFile();
    ASSERT_NE(mui, nullptr) << ShellLanguageFileHostPath();
    const UINT ids[] = {
        31,  32,  39,  47,  364, // passwords, the suite's captions, the error caption
        656, 881,                // no file manager, the open dialog's title
        637, 638, 639, 645, 1052, 1053, 1054, // the repair questions
        45287, 45288,                         // the fit modes of a zoom list
    };
    for (UINT id : ids) {
        WCHAR* text = reinterpret_cast<WCHAR*>(1);
        ASSERT_EQ(AppShellLoadString(mui, id, &text), kQelOk) << id;
        ASSERT_NE(text, nullptr);
        // An empty string resource also loads with kQelOk, so success alone would not show that
        // there is a text to display.
        EXPECT_GT(WcsLen(text), 0u) << id;
        free(text);
    }
    FreeLibrary(mui);
}

TEST(AppShellStrings, LoadStringCopiesPresentStringsAndRefusesAbsentOnes) {
    HMODULE mui = StringsLoadTestFile("strings0409.mui");
    ASSERT_NE(mui, nullptr);
    EXPECT_EQ(StringsText(mui, 1), u"English");
    // An empty string is a buffer holding only the terminator.
    WCHAR* text = nullptr;
    ASSERT_EQ(AppShellLoadString(mui, 5, &text), kQelOk);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    // Even the empty string is an allocated buffer and has to be freed.
    free(text);
    // Absent: in a block that exists, in a block that does not, past the table.
    for (UINT id : {2u, 17u, 4000u, 70000u, kAppShellNoString}) {
        text = reinterpret_cast<WCHAR*>(1);
        // String tables are stored in blocks of 16, so 2 shares a block with the present 1 and 5,
        // while 17 falls in the next. 70000 does not fit a 16-bit number; cut down it would become
        // 4464.
        EXPECT_EQ(AppShellLoadString(mui, id, &text), generalErrItemNotFound) << id;
        EXPECT_EQ(text, nullptr) << id;
    }
    EXPECT_EQ(AppShellLoadString(mui, 1, nullptr), generalErrInvalidParameter);
    FreeLibrary(mui);
}

TEST(AppShellStrings, TheUsersLanguageFileIsTakenFirstThenUsEnglish) {
    TestDevice device;
    // The same folder is named twice: as a host path for the file copies and as a device path for
    // the shell.
    std::filesystem::path folder = device.HostPath("/Program Files/Tessary");
    std::filesystem::create_directories(folder);
    const std::u16string deviceFolder = u"\\Program Files\\Tessary\\";
    // Neither file: nothing; an empty folder is no folder.
    EXPECT_EQ(AppShellLoadMuiLibraryFromFolder(deviceFolder.c_str(), 0x0407), nullptr);
    EXPECT_EQ(AppShellLoadMuiLibraryFromFolder(u"", 0x0409), nullptr);
    std::filesystem::copy_file(StringsTestFile("strings0409.mui"), folder / "Tessary.exe.0409.mui");
    std::filesystem::copy_file(StringsTestFile("strings0407.mui"), folder / "Tessary.exe.0407.mui");
    struct Case {
        // The language appears in the file name as four hex digits, so 0x0407 finds
        // Tessary.exe.0407.mui. 0x040c has no file here and falls back to 0409.
        LANGID language;
        const char16_t* expected;
    } cases[] = {{0x0407, u"Deutsch"}, {0x0409, u"English"}, {0x040c, u"English"}};
    for (const Case& c : cases) {
        HMODULE mui = AppShellLoadMuiLibraryFromFolder(deviceFolder.c_str(), c.language);
        ASSERT_NE(mui, nullptr) << c.language;
        EXPECT_EQ(StringsText(mui, 1), c.expected) << c.language;
        FreeLibrary(mui);
    }
    // The user's file gone: US English.
    std::filesystem::remove(folder / "Tessary.exe.0407.mui");
    HMODULE mui = AppShellLoadMuiLibraryFromFolder(deviceFolder.c_str(), 0x0407);
    ASSERT_NE(mui, nullptr);
    EXPECT_EQ(StringsText(mui, 1), u"English");
    FreeLibrary(mui);
}

TEST(AppShellStrings, TheProgramsLanguageFileFollowsTheUsersLanguage) {
    // The test program's folder holds only the US English file, which every
    // language falls back to.
    HMODULE english = LoadLibraryExW(WinceDevicePath(BinaryDir() + "/tests/Tessary.exe.0409.mui").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(english, nullptr);
    const UINT id = 1; // a string of that file
    const std::u16string expected = StringsText(english, id);
    // If the string were absent, the marker would match itself in the loop below and the test
    // would prove nothing.
    ASSERT_NE(expected, u"<failed>");
    FreeLibrary(english);
    for (const char* locale : {"en-US", "de-DE", "ja-JP"}) {
        setenv("TESSARY_LOCALE", locale, 1);
        HMODULE mui = AppShellLoadMuiLibrary();
        ASSERT_NE(mui, nullptr) << locale;
        EXPECT_EQ(StringsText(mui, id), expected) << locale;
        FreeLibrary(mui);
    }
    // The variable belongs to the whole process, so leaving it set would carry ja-JP into later
    // tests.
    unsetenv("TESSARY_LOCALE");
}

class AppShellMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = StringsLoadTestFile("strings0409.mui");
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the window may never have been made.
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it outlives the window
    // and the module.
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellMessageBoxTest, ShowsItsTwoStringsAndAnswersThePressedButton) {
    struct Case {
        // kAppShellNoString leaves its part of the box empty here, although AppShellLoadString
        // refuses the same number.
        UINT caption;
        UINT text;
        UINT style;
        UINT key;
        const char* shownCaption;
        const char* shownText;
        int button;
    } cases[] = {
        {6, 7, kAppShellStopStyle, VK_RETURN, "Caption", "Text of the box", IDOK},
        {6, 7, kAppShellQuestionStyle, VK_RETURN, "Caption", "Text of the box", IDOK},
        {6, 7, kAppShellQuestionStyle, VK_ESCAPE, "Caption", "Text of the box", IDCANCEL},
        {kAppShellNoString, 7, kAppShellInfoStyle, VK_RETURN, "", "Text of the box", IDOK},
        {kAppShellNoString, kAppShellNoString, kAppShellStopStyle, VK_RETURN, "", "", IDOK},
        {6, 5, kAppShellStopStyle, VK_RETURN, "Caption", "", IDOK}, // an empty string resource
    };
    for (const Case& c : cases) {
        ShellAnswerBoxes(owner_, {c.key});
        int button = -7;
        EXPECT_EQ(AppShellMessageBox(mui_, owner_, c.caption, c.text, c.style, &button), kQelOk);
        // An assertion that stops the test, because the first entry is read next.
        ASSERT_EQ(gShellBoxesSeen.size(), 1u);
        EXPECT_EQ(gShellBoxesSeen[0].caption, c.shownCaption) << c.caption << "/" << c.text;
        EXPECT_EQ(gShellBoxesSeen[0].text, c.shownText) << c.caption << "/" << c.text;
        EXPECT_EQ(button, c.button) << c.caption << "/" << c.text;
    }
}

TEST_F(AppShellMessageBoxTest, AMissingStringShowsNothing) {
    // String 2 is absent from the file while 6 and 7 are present, so one missing string is enough
    // to stop the box, whichever part it was for.
    for (auto ids : {std::pair<UINT, UINT>{2, 7}, {6, 2}, {kAppShellNoString, 2}}) {
        // The answer is armed although no box is expected: one shown by mistake would be noted and
        // closed.
        ShellAnswerBoxes(owner_, {VK_RETURN});
        int button = 0;
        EXPECT_EQ(AppShellMessageBox(mui_, owner_, ids.first, ids.second, kAppShellStopStyle, &button),
                  generalErrItemNotFound);
        // On failure the button is set to -1, which is no button's number.
        EXPECT_EQ(button, -1);
        ShellPumpMessages();
        EXPECT_TRUE(gShellBoxesSeen.empty());
    }
    // The answers armed in the loop were never used up, so they are withdrawn here.
    ShellStopAnswering();
    // The button is optional.
    EXPECT_EQ(AppShellMessageBox(mui_, owner_, 2, 2, kAppShellStopStyle, nullptr), generalErrItemNotFound);
}

} // namespace
