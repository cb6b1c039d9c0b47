// The password dialog driven as a user would: the typed password comes back
// in a buffer of its own while the screen shows stars, cancelling and a
// buffer that cannot be had both answer cancel, and long file names are
// shortened to the field's width.
#include "appshell/AppShellPasswordDialog.h"
#include "appshell/tests/ShellDialogDriver.h"

#include "wince/Memory.h"

namespace {

// Types into the real password dialog through scripted steps and checks what the caller gets back:
// the answer, the password in its own buffer, and the file name, which the dialog may shorten in
// place. Run copies these into an Outcome and frees the buffer, so the tests compare plain
// strings. The answer 40005 goes with a password, an empty one included, and 40007 with a null
// pointer. One test also makes an allocation fail, and that has to be switched off again
// afterwards.
class AppShellPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    void TearDown() override {
        // Comes first, so a failure still armed can hit neither this clean-up nor the next test.
        WinceInjectAllocFailure(0);
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    struct Outcome {
        UINT answer = 0;
        // Tells a null pointer from an empty password, which comes back as an empty string.
        std::string password = "<null>";
        size_t bufferBytes = 0;
        std::string fileName;
    };
    Outcome Run(std::vector<ShellDialogStep> steps, const std::u16string& fileName = u"Budget.xlsx") {
        WCHAR name[260] = {0};
        WcsCopy(name, 260, fileName.c_str());
        // Not null and not a real buffer either: the dialog has to overwrite it on every path,
        // with null on a cancel, or the branch below would treat it as a password.
        WCHAR* password = reinterpret_cast<WCHAR*>(1);
        UINT_PTR timer = ShellDriveDialog(owner_, std::move(steps));
        Outcome o;
        o.answer = AppShellRunPasswordDialog(mui_, owner_, u"Enter the password:", name, &password);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(gShellDialogRun.stalled);
        if (password) {
            o.password = ShellNarrow(password);
            // The size has to be asked before the buffer is freed.
            o.bufferBytes = LocalSize(password);
            AppShellFreePassword(password);
        }
        o.fileName = ShellNarrow(name);
        return o;
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellPasswordTest, TypedPasswordComesBackAndTheScreenShowsStars) {
    Outcome o = Run({ShellType(u"s3cret pw"), ShellDump(), ShellKey(VK_F1)});
    EXPECT_EQ(o.answer, 40005u);
    EXPECT_EQ(o.password, "s3cret pw");
    EXPECT_EQ(o.bufferBytes, kAppShellPasswordBufferBytes);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
    const std::string& dump = gShellDialogRun.dumps[0];
    std::string field = ShellDumpLine(dump, "Edit id=1002");
    // Nine stars for the nine characters typed, the blank included.
    EXPECT_NE(field.find("text=\"*********\""), std::string::npos) << field;
    EXPECT_NE(field.find(" focus"), std::string::npos) << field;
    EXPECT_NE(field.find("limit=255"), std::string::npos) << field;
    EXPECT_EQ(dump.find("s3cret"), std::string::npos) << "the password shows nowhere";
    EXPECT_NE(ShellDumpLine(dump, "Static id=1143 text=\"Enter the password:\""), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "Static id=1142 text=\"Budget.xlsx\""), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40005"), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "softkey 2 id=40007"), "") << dump;

    // The Back key is a backspace in the field; Enter accepts; an empty password is one.
    o = Run({ShellType(u"abcd"), ShellKey(VK_ESCAPE), ShellKey(VK_RETURN)});
    EXPECT_EQ(o.answer, 40005u);
    EXPECT_EQ(o.password, "abc");
    o = Run({ShellKey(VK_F1)});
    EXPECT_EQ(o.answer, 40005u);
    EXPECT_EQ(o.password, "");
    // At most 255 characters.
    o = Run({ShellType(std::u16string(300, u'p')), ShellKey(VK_F1)});
    // 300 characters are typed, and the field's limit drops the last 45.
    EXPECT_EQ(o.password, std::string(255, 'p'));
}

TEST_F(AppShellPasswordTest, CancelAndAMissingBufferAnswerCancel) {
    Outcome o = Run({ShellType(u"secret"), ShellKey(VK_F2)});
    EXPECT_EQ(o.answer, 40007u);
    EXPECT_EQ(o.password, "<null>");
    // Posted and not sent, so the step returns before the dialog starts to close.
    o = Run({ShellType(u"secret"), ShellDo([](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); })});
    EXPECT_EQ(o.answer, 40007u);
    EXPECT_EQ(o.password, "<null>");
    // The buffer cannot be had: that is no empty password.
    o = Run({ShellType(u"secret"), ShellDo([](HWND) { WinceInjectAllocFailure(1, true); }), ShellKey(VK_F1)});
    WinceInjectAllocFailure(0);
    EXPECT_EQ(o.answer, 40007u);
    EXPECT_EQ(o.password, "<null>");
    // No dialog: cancel.
    WCHAR* password = reinterpret_cast<WCHAR*>(1);
    // No steps are armed for this call or the one with a null result pointer, so both must return
    // without a dialog waiting for input.
    EXPECT_EQ(AppShellRunPasswordDialog(nullptr, owner_, u"x", nullptr, &password), 40007u);
    EXPECT_EQ(password, nullptr);
    EXPECT_EQ(AppShellRunPasswordDialog(mui_, owner_, u"x", nullptr, nullptr), 40007u);
}

// Run again at other screen sizes: the cut follows the width of the name's field.
TEST_F(AppShellPasswordTest, LongFileNamesAreShortenedToTheField) {
    int width = 0;
    // This run only measures the field; the width then decides which column of the cases applies.
    Run({ShellDo([&width](HWND d) {
             RECT r;
             GetWindowRect(GetDlgItem(d, 1142), &r);
             width = r.right - r.left;
         }),
         ShellKey(VK_F2)});
    ASSERT_GT(width, 0);
    std::u16string name50 = u"A quarterly report on sales of the northern region.pdf";
    name50.resize(50);
    // The lengths sit on both sides of the limits. In a narrow field 33 characters stay and 34
    // become 29 + 3 = 32; in a wide one 43 stay and 44 become 39 + 3 = 42.
    std::u16string name40(40, u'b'), name33(33, u'c'), name34(34, u'd'), name44(44, u'e'), name43(43, u'f');
    struct Case {
        std::u16string name;
        std::u16string shownNarrow; // field below 250 pixels
        std::u16string shownWide;   // above 250
    } cases[] = {
        {name50, name50.substr(0, 29) + u"...", name50.substr(0, 39) + u"..."},
        {name44, name44.substr(0, 29) + u"...", name44.substr(0, 39) + u"..."},
        {name43, name43.substr(0, 29) + u"...", name43},
        {name40, name40.substr(0, 29) + u"...", name40},
        {name34, name34.substr(0, 29) + u"...", name34},
        {name33, name33, name33},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        std::string shown;
        Outcome o = Run({ShellDo([&shown](HWND d) {
                             WCHAR text[100] = {0};
                             GetDlgItemTextW(d, 1142, text, 100);
                             shown = ShellNarrow(text);
                         }),
                         ShellKey(VK_F2)},
                        c.name);
        // At exactly 250 pixels neither cut applies, and the name is expected whole.
        std::u16string want = width < 250 ? c.shownNarrow : width > 250 ? c.shownWide : c.name;
        EXPECT_EQ(shown, ShellNarrow(want)) << "width " << width;
        EXPECT_EQ(o.fileName, ShellNarrow(want)) << "shortened in the caller's buffer";
    }
}

} // namespace
