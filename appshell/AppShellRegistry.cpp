// The shell's one-key registry helpers.
#include "appshell/AppShellRegistry.h"

#include "wince/WideString.h"
#include "wince/WinError.h"

#include <string>

// Wraps one registry key for the lifetime of an object: the constructor opens or creates it, the
// destructor closes it. A failure is kept in status_ with key_ null, and the read and write
// methods then return that status without touching the registry. Callers can therefore chain calls
// and check just the last result, except that bad output arguments are reported first.
AppShellRegKey::AppShellRegKey(HKEY root, LPCWSTR subKey, AppShellKeyAccess access) {
    std::u16string path = subKey ? subKey : u"";
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    LONG status;
    if (access == AppShellKeyAccess::Create) {
        DWORD disposition = 0;
        status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &key_, &disposition);
    } else {
        status = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
    }
    status_ = static_cast<DWORD>(status);
    if (status_ != 0) key_ = nullptr;
}

AppShellRegKey::~AppShellRegKey() {
    if (key_) RegCloseKey(key_);
}

DWORD AppShellRegKey::ReadString(LPCWSTR value, LPWSTR buffer, DWORD capacity) const {
    if (!buffer || capacity == 0) return ERROR_INVALID_PARAMETER;
    if (!key_) return status_;
    // The size goes in as the buffer's bytes and comes back as the value's bytes: 260 characters
    // offer 520, and a returned 10 means 5 characters, so the terminator goes to index 5.
    DWORD bytes = capacity * sizeof(WCHAR);
    LONG status = RegQueryValueExW(key_, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (status != ERROR_SUCCESS) {
        buffer[0] = 0;
        return static_cast<DWORD>(status);
    }
    // The value's type is not looked at, so the bytes need not end in a
    // terminator: end the text within the buffer, or refuse a value that fills
    // it to the last character.
    DWORD units = bytes / sizeof(WCHAR);
    if (units < capacity) {
        buffer[units] = 0;
        return 0;
    }
    // A value that fills the buffer exactly is accepted only if its own last character is the
    // terminator.
    if (buffer[capacity - 1] == 0) return 0;
    buffer[0] = 0;
    return ERROR_MORE_DATA;
}

DWORD AppShellRegKey::ReadDword(LPCWSTR value, DWORD* out) const {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = 0;
    if (!key_) return status_;
    // Reading into a local keeps *out at 0 on failure, for instance when the stored value is
    // longer than 4 bytes.
    DWORD data = 0;
    DWORD bytes = sizeof data;
    LONG status = RegQueryValueExW(key_, value, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &bytes);
    if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
    *out = data;
    return 0;
}

DWORD AppShellRegKey::WriteString(LPCWSTR value, LPCWSTR text) const {
    if (!key_) return status_;
    if (!text) text = u"";
    // The size counts the terminator: "abc" is stored as 8 bytes, and a null text as an empty
    // string of 2.
    DWORD bytes = static_cast<DWORD>((WcsLen(text) + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(RegSetValueExW(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
}

DWORD AppShellRegKey::WriteDword(LPCWSTR value, DWORD data) const {
    if (!key_) return status_;
    return static_cast<DWORD>(
        RegSetValueExW(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data));
}
