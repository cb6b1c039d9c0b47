// The format notices: the newer-format notice with its web page key, whose
// address lands in the browser's outbox, and the encrypted-package notice
// without a link; both with the warning picture at the bottom right corner,
// its magenta background left out.
#include "appshell/AppShellWeb.h"
#include "appshell/DFormatNoticeDialog.h"
#include "appshell/tests/ShellDialogDriver.h"

#include <filesystem>

namespace {

// Shows each format notice modally while a timer dumps its text, samples screen pixels and presses
// keys, then checks the results once the call has returned. Whether a web page was asked for is
// read from the files in the device's outbox folder, because the notices return 0 whichever key
// closes them. Pixels have to be read in a step, while the dialog is still on the screen.
class AppShellFormatNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        mui_ = ShellLoadLanguageFile();
        ASSERT_NE(mui_, nullptr);
        owner_ = ShellCreateOwner();
    }
    void TearDown() override {
        if (IsWindow(owner_)) DestroyWindow(owner_);
        ShellPumpMessages();
        FreeLibrary(mui_);
    }
    // Joins the contents of the files in the folder, or gives an empty string when there is no
    // folder. The directory order is unspecified, so callers may search the result but not rely on
    // its order.
    std::string Outbox() {
        std::string all;
        std::string folder = device_.HostPath("/Windows/Outbox");
        if (!std::filesystem::is_directory(folder)) return all;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string text;
            ReadHostFile(entry.path().string(), text);
            all += text;
        }
        return all;
    }
    TestDevice device_;
    HMODULE mui_ = nullptr;
    HWND owner_ = nullptr;
};

TEST_F(AppShellFormatNoticeTest, NewerFormatNoticeOpensTheWebPage) {
    ShellRgb corner{}, sign{}, mark{};
    // Runs while AppShellShowOfficeFormatNotice is still on the stack, so capturing the locals by
    // reference is valid.
    auto pixels = ShellDo([&](HWND d) {
        // (31, 31) is the picture's own bottom right pixel, which falls on the background; the
        // other two points fall on the yellow sign and its black mark.
        corner = ShellCornerPicturePixel(d, 31, 31);
        sign = ShellCornerPicturePixel(d, 10, 25);
        mark = ShellCornerPicturePixel(d, 16, 20);
    });
    // The right soft key has to come last, because it closes this notice as well as opening the
    // page.
    UINT_PTR timer = ShellDriveDialog(owner_, {ShellDump(), pixels, ShellKey(VK_F2)});
    EXPECT_EQ(AppShellShowOfficeFormatNotice(mui_, owner_), 0);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(gShellDialogRun.stalled);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 1u);
    const std::string& dump = gShellDialogRun.dumps[0];
    EXPECT_NE(ShellDumpLine(dump, "Dialog text=\"Cannot Open\""), "") << dump;
    // The address follows string 655 within the same control, so the two are matched as one text.
    EXPECT_NE(ShellDumpLine(dump, "Static id=1749 text=\"" + ShellString(mui_, 655) + "www.example.com/office2007\""),
              "")
        << dump;
    EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40005"), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "softkey 2 id=45244"), "") << dump;
    EXPECT_NE(Outbox().find("http://www.example.com/office2007"), std::string::npos) << Outbox();
    EXPECT_FALSE(ShellNear(corner, {255, 0, 255})) << "magenta is left out: " << ShellRgbText(corner);
    EXPECT_TRUE(ShellNear(sign, {255, 204, 0})) << ShellRgbText(sign);
    EXPECT_TRUE(ShellNear(mark, {0, 0, 0})) << ShellRgbText(mark);

    // OK closes without the page.
    std::filesystem::remove_all(device_.HostPath("/Windows/Outbox"));
    // The outbox was emptied first, so the page asked for by the run above cannot be mistaken for
    // one from this run.
    timer = ShellDriveDialog(owner_, {ShellKey(VK_F1)});
    EXPECT_EQ(AppShellShowOfficeFormatNotice(mui_, owner_), 0);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(gShellDialogRun.stalled);
    EXPECT_EQ(Outbox(), "");
}

TEST_F(AppShellFormatNoticeTest, EncryptedPackageNoticeHasNoLink) {
    ShellRgb corner{}, sign{};
    auto pixels = ShellDo([&](HWND d) {
        corner = ShellCornerPicturePixel(d, 0, 0);
        sign = ShellCornerPicturePixel(d, 16, 28);
    });
    // The second dump can only be taken if the dialog is still open after the right soft key,
    // which is how the test shows that the key does nothing here; Return then closes it.
    UINT_PTR timer =
        ShellDriveDialog(owner_, {ShellDump(), pixels, ShellKey(VK_F2), ShellDump(), ShellKey(VK_RETURN)});
    EXPECT_EQ(AppShellShowEncryptedPackageNotice(mui_, owner_), 0);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(gShellDialogRun.stalled);
    ASSERT_EQ(gShellDialogRun.dumps.size(), 2u);
    const std::string& dump = gShellDialogRun.dumps[0];
    EXPECT_NE(ShellDumpLine(dump, "Dialog text=\"" + ShellString(mui_, 661) + "\""), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "Static id=1749 text=\"" + ShellString(mui_, 660) + "\""), "") << dump;
    EXPECT_NE(ShellDumpLine(dump, "softkey 1 id=40005"), "") << dump;
    // Neither the id of the link key nor any part of the address may appear anywhere in the dump.
    EXPECT_EQ(dump.find("45244"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("example.com"), std::string::npos) << dump;
    EXPECT_NE(ShellDumpLine(gShellDialogRun.dumps[1], "Dialog text=\"" + ShellString(mui_, 661) + "\""), "")
        << "the right soft key does nothing";
    EXPECT_EQ(Outbox(), "");
    EXPECT_FALSE(ShellNear(corner, {255, 0, 255})) << ShellRgbText(corner);
    EXPECT_TRUE(ShellNear(sign, {255, 204, 0})) << ShellRgbText(sign);
}

} // namespace
