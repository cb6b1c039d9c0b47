// Sending: the Bluetooth switch and the maker's library (a double of the tests,
// put into the program folder and taken away again), the MMS switch and
// set-up, and the messages the composer leaves in the outbox.
#include "appshell/AppShellSend.h"

#include "ShellTestSupport.h"
#include "appshell/AppShell.h"
#include "appshell/AppShellSettings.h"
#include "wince/ShellServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

typedef int (*SendTestLastSendProc)(void**, const char16_t**, int*);

// The Bluetooth double in the program folder for the length of a scope.
class SendTestBluetoothLibrary {
public:
    SendTestBluetoothLibrary() {
        fs::copy_file(BinaryDir() + "/tests/bluetooth/QelBluetoothDLL.so", Placed(),
                      fs::copy_options::overwrite_existing);
        WCHAR folder[kAppShellFolderChars];
        (void)AppShellGetProgramFolder(folder);
        // Held loaded, so that what it noted outlives the shell's own load.
        module_ = LoadLibraryW((std::u16string(folder) + u"QelBluetoothDLL.dll").c_str());
    }
    ~SendTestBluetoothLibrary() {
        if (module_) FreeLibrary(module_);
        Remove();
    }
    static std::string Placed() { return BinaryDir() + "/tests/QelBluetoothDLL.so"; }
    static void Remove() {
        std::error_code ignored;
        fs::remove(Placed(), ignored);
    }
    HMODULE Module() const { return module_; }
    // How many sends there were, and the last one's.
    int LastSend(HWND* window, std::u16string* path, int* mode) const {
        FARPROC found = GetProcAddress(module_, "ShellTestBluetoothLastSend");
        if (!found) return -1;
        SendTestLastSendProc proc;
        memcpy(&proc, &found, sizeof proc);
        void* w = nullptr;
        const char16_t* p = nullptr;
        int sends = proc(&w, &p, mode);
        *window = static_cast<HWND>(w);
        *path = p;
        return sends;
    }

private:
    HMODULE module_ = nullptr;
};

DWORD SendTestBta() {
    DWORD value = 0xdeadbeef;
    return AppShellGetBluetoothSetting(&value) == 0 ? value : 0xdeadbeef;
}

TEST(AppShellSend, BluetoothNeedsItsSettingAndTheMakersLibrary) {
    TestDevice device;
    SendTestBluetoothLibrary::Remove();
    // A device without "BTA": it is written as 1, and without the library
    // nothing is available, which is no failure.
    DWORD available = 7;
    EXPECT_EQ(AppShellSendByBluetooth(nullptr, nullptr, &available), 0u);
    EXPECT_EQ(available, 7u);
    EXPECT_EQ(SendTestBta(), 1u);
    {
        SendTestBluetoothLibrary library;
        ASSERT_NE(library.Module(), nullptr);
        HWND window = nullptr;
        std::u16string path;
        int mode = 0;
        // The menu's question: available, and nothing is sent.
        EXPECT_EQ(AppShellSendByBluetooth(nullptr, nullptr, &available), 0u);
        EXPECT_EQ(available, 1u);
        EXPECT_EQ(library.LastSend(&window, &path, &mode), 0);
        // A window and a path send the file; the flag is optional.
        HWND owner = reinterpret_cast<HWND>(0x1234);
        EXPECT_EQ(AppShellSendByBluetooth(owner, u"\\My Documents\\a.doc", nullptr), 0u);
        EXPECT_EQ(library.LastSend(&window, &path, &mode), 1);
        EXPECT_EQ(window, owner);
        EXPECT_EQ(path, u"\\My Documents\\a.doc");
        EXPECT_EQ(mode, 1);
        // Switched off: the library is not even asked.
        EXPECT_EQ(AppShellSetBluetoothSetting(0), 0u);
        available = 7;
        EXPECT_EQ(AppShellSendByBluetooth(owner, u"\\My Documents\\b.doc", &available), 0u);
        EXPECT_EQ(available, 7u);
        EXPECT_EQ(library.LastSend(&window, &path, &mode), 1);
        EXPECT_EQ(SendTestBta(), 0u);
    }
    EXPECT_FALSE(fs::exists(SendTestBluetoothLibrary::Placed()));
}

TEST(AppShellSend, MmsSwitchAndSetUp) {
    TestDevice device;
    // Missing: on, and written as 1.
    EXPECT_TRUE(AppShellIsMmsSendEnabled());
    DWORD value = 0;
    EXPECT_EQ(AppShellGetMmsSetting(&value), 0u);
    EXPECT_EQ(value, 1u);
    for (DWORD stored : {0u, 5u}) {
        EXPECT_EQ(AppShellSetMmsSetting(stored), 0u);
        EXPECT_EQ(AppShellIsMmsSendEnabled(), stored != 0) << stored;
    }
    const char16_t* classes = u"Software\\Microsoft\\Inbox\\Svc\\SMS\\MsgClasses";
    EXPECT_FALSE(AppShellIsMmsConfigured());
    struct Case {
        const char16_t* value;
        bool configured;
    } cases[] = {{u"1", true}, {u"0", false}, {u"", false}, {u"11", false}};
    for (const Case& c : cases) {
        ShellSetString(HKEY_LOCAL_MACHINE, classes, u"IPM.MMS", c.value);
        EXPECT_EQ(AppShellIsMmsConfigured(), c.configured) << ShellNarrow(c.value);
    }
}

// The messages in the outbox, oldest first.
std::vector<std::string> SendTestOutbox(const TestDevice& device) {
    std::vector<std::string> names, messages;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(device.HostPath("/Windows/Outbox"), ignored))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string text;
        EXPECT_TRUE(ReadHostFile(n, text));
        messages.push_back(text);
    }
    return messages;
}

TEST(AppShellSend, ComposedMessagesReachTheOutboxWithTheirFields) {
    TestDevice device;
    // The input panel is down after composing, as it was before.
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    sip.fdwFlags |= SIPF_ON;
    ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0));
    EXPECT_EQ(AppShellComposeMail(nullptr, u"\\My Documents\\a.doc", 1), S_OK);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u);
    // An address of a link in a document: no attachment.
    EXPECT_EQ(AppShellComposeMail(u"someone@example.com", nullptr, 0), S_OK);
    // MMS without the device's set-up goes as it is; with it, in its class.
    EXPECT_EQ(AppShellComposeMms(nullptr, u"\\My Documents\\b.zip", 1), S_OK);
    ShellSetString(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\MsgClasses", u"IPM.MMS", u"1");
    EXPECT_EQ(AppShellComposeMms(nullptr, u"\\My Documents\\b.zip", 1), S_OK);
    // The composer's failure comes back as it is.
    EXPECT_EQ(AppShellComposeMail(nullptr, nullptr, 1), E_INVALIDARG);

    const std::string head = "Kind: message\n";
    std::vector<std::string> expected = {
        head + "To: \nCc: \nBcc: \nSubject: \nAccount: \nClass: \nFlags: 0\nAttachments: 1\n"
               "Attachment: \\My Documents\\a.doc\n\n",
        head + "To: someone@example.com\nCc: \nBcc: \nSubject: \nAccount: \nClass: \nFlags: 0\nAttachments: 0\n\n",
        head + "To: \nCc: \nBcc: \nSubject: \nAccount: \nClass: \nFlags: 0\nAttachments: 1\n"
               "Attachment: \\My Documents\\b.zip\n\n",
        head + "To: \nCc: \nBcc: \nSubject: \nAccount: SMS\nClass: IPM.MMS\nFlags: 1\nAttachments: 1\n"
               "Attachment: \\My Documents\\b.zip\n\n",
    };
    EXPECT_EQ(SendTestOutbox(device), expected);
}

} // namespace
