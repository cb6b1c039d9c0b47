// The shell's own small registry helpers: each opens (or creates) one key,
// reads or writes one value and closes the key again, so no handle outlives a
// call. They answer the registry's status numbers (0, 2 for a missing key or
// value), which the shell's accessors pass on unchanged.
#pragma once

#include "wince/Registry.h"
#include "wince/WinTypes.h"

// How a helper reaches its key: an existing key only, or created when missing.
enum class AppShellKeyAccess { Open, Create };

// One key handle for the length of one accessor call.
class AppShellRegKey {
public:
    // subKey may end in a backslash ("qel.docfile\DefaultIcon\"): the key meant
    // is the one without it.
    AppShellRegKey(HKEY root, LPCWSTR subKey, AppShellKeyAccess access);
    ~AppShellRegKey();
    AppShellRegKey(const AppShellRegKey&) = delete;
    AppShellRegKey& operator=(const AppShellRegKey&) = delete;

    // The status of opening or creating the key.
    DWORD Status() const { return status_; }
    // Null when the key could not be had, or when the registry reported
    // success without a handle (the callers then do nothing and answer 0).
    HKEY Handle() const { return key_; }

    // A string value into buffer (capacity characters). The text always ends
    // within the buffer; a value that does not fit answers ERROR_MORE_DATA and
    // leaves the buffer empty, so a cut path is never taken for the real one.
    DWORD ReadString(LPCWSTR value, LPWSTR buffer, DWORD capacity) const;
    // Up to four bytes of a value, whatever its type, into *out (0 first).
    DWORD ReadDword(LPCWSTR value, DWORD* out) const;
    DWORD WriteString(LPCWSTR value, LPCWSTR text) const;
    DWORD WriteDword(LPCWSTR value, DWORD data) const;

private:
    HKEY key_ = nullptr;
    DWORD status_ = 0;
};
