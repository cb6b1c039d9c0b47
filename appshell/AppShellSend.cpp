// Sending a document, over the host layer's composer and modules.
#include "appshell/AppShellSend.h"

#include "appshell/AppShell.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellRegistry.h"
#include "appshell/AppShellSettings.h"
#include "wince/Modules.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"

#include <cstring>
#include <string>

namespace {

// The maker's Bluetooth sender: window, file, and the constant 1.
typedef int (*SendBluetoothProc)(HWND, LPCWSTR, int);

// Both compose calls end here. Asking for mms is only a wish: without a configured MMS service the
// fields stay those of an ordinary message.
HRESULT SendCompose(LPCWSTR recipient, LPCWSTR attachment, DWORD count, bool mms) {
    AppShellHideInputPanel();
    MAILCOMPOSEFIELDS fields{};
    fields.cbSize = sizeof fields;
    fields.pszTo = recipient;
    fields.pszAttachments = attachment;
    fields.cAttachments = count;
    if (mms && AppShellIsMmsConfigured()) {
        fields.dwFlags = 1;
        fields.pszAccount = u"SMS";
        fields.pszMsgClass = u"IPM.MMS";
    }
    HRESULT result = MailComposeMessage(&fields);
    AppShellHideInputPanel();
    return result;
}

} // namespace

// The answer is the registry status, not the outcome of sending: it is 0 as well when the setting
// is off or the library is not there. *available is written only when the sender is found, so the
// caller sets it to 0 beforehand.
DWORD AppShellSendByBluetooth(HWND owner, LPCWSTR path, DWORD* available) {
    DWORD setting = 1;
    DWORD status = AppShellGetBluetoothSetting(&setting);
    // A missing setting counts as on and is written back; if that write fails, its status is
    // returned and nothing is sent.
    if (status == kAppShellRegMissing) {
        setting = 1;
        status = AppShellSetBluetoothSetting(1);
    }
    if (status != 0 || setting == 0) return status;
    WCHAR folder[kAppShellFolderChars];
    (void)AppShellGetProgramFolder(folder);
    // The name is appended without a separator, so folder has to end in one.
    std::u16string library = std::u16string(folder) + u"QelBluetoothDLL.dll";
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module) return 0;
    FARPROC proc = GetProcAddress(module, "DoBluetoothSend");
    if (proc) {
        if (available) *available = 1;
        // Without an owner or a path the call only finds out whether the sender is available.
        if (owner && path) {
            SendBluetoothProc send;
            static_assert(sizeof send == sizeof proc);
            // Copies the pointer's bytes to change its function type; the assertion above makes
            // sure both have the same size.
            memcpy(&send, &proc, sizeof proc);
            (void)send(owner, path, 1);
        }
    }
    FreeLibrary(module);
    return status;
}

bool AppShellIsMmsSendEnabled() {
    DWORD setting = 0;
    DWORD status = AppShellGetMmsSetting(&setting);
    // Missing counts as enabled even if writing the default fails, while any other error counts as
    // disabled.
    if (status == kAppShellRegMissing) {
        (void)AppShellSetMmsSetting(1);
        return true;
    }
    return status == 0 && setting != 0;
}

bool AppShellIsMmsConfigured() {
    AppShellRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Inbox\\Svc\\SMS\\MsgClasses", AppShellKeyAccess::Open);
    if (key.Status() != 0 || !key.Handle()) return false;
    WCHAR value[8];
    // Only the exact text "1" counts. A value too long for the 8 characters makes the read fail
    // and so answers false.
    return key.ReadString(u"IPM.MMS", value, 8) == 0 && WcsCmp(value, u"1") == 0;
}

HRESULT AppShellComposeMail(LPCWSTR recipient, LPCWSTR attachment, DWORD attachmentCount) {
    return SendCompose(recipient, attachment, attachmentCount, false);
}

HRESULT AppShellComposeMms(LPCWSTR recipient, LPCWSTR attachment, DWORD attachmentCount) {
    return SendCompose(recipient, attachment, attachmentCount, true);
}
