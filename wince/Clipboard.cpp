// The device's clipboard: a folder with one file per format ("13" for
// CF_UNICODETEXT, "49152" for the first registered format) and a lock file that
// the program holding the clipboard open keeps locked. Files are replaced
// whole (written beside, then renamed), so a reader never sees half a copy.
#include "wince/Clipboard.h"

#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int gClipboardLock = -1;         // the lock file's descriptor while the clipboard is open
HWND gOpenOwner = nullptr;
std::vector<HANDLE> gGiven; // memory handed to or out of the clipboard, freed on the next open

std::string Folder() {
    std::string f = WinceDeviceRoot() + "/Windows/Clipboard";
    mkdir(f.c_str(), 0755);
    return f;
}

std::string FormatPath(UINT format) { return Folder() + "/" + std::to_string(format); }

bool IsOpen() {
    if (gClipboardLock >= 0) return true;
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return false;
}

std::vector<UINT> Formats() {
    std::vector<UINT> out;
    DIR* d = opendir(Folder().c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long v = strtoul(n.c_str(), nullptr, 10);
        if (v > 0 && v <= 0xFFFF) out.push_back(static_cast<UINT>(v));
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

void FreeGiven() {
    std::sort(gGiven.begin(), gGiven.end());
    gGiven.erase(std::unique(gGiven.begin(), gGiven.end()), gGiven.end());
    for (HANDLE h : gGiven) LocalFree(h);
    gGiven.clear();
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    if (gClipboardLock >= 0) {
        SetLastError(ERROR_ACCESS_DENIED); // already open: close it first
        return FALSE;
    }
    int fd = open((Folder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Another program holds it open: the caller tries again later, as on the device.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    FreeGiven();
    static const bool kFreedAtExit = (atexit(FreeGiven), true);
    (void)kFreedAtExit;
    gClipboardLock = fd;
    gOpenOwner = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!IsOpen()) return FALSE;
    flock(gClipboardLock, LOCK_UN);
    close(gClipboardLock);
    gClipboardLock = -1;
    gOpenOwner = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!IsOpen()) return FALSE;
    for (UINT f : Formats()) unlink(FormatPath(f).c_str());
    // The owner is remembered beside the data, for GetClipboardOwner in any program.
    uint64_t owner = reinterpret_cast<uintptr_t>(gOpenOwner);
    WinceWriteHostFile(Folder() + "/.owner", &owner, sizeof owner);
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!IsOpen()) return nullptr;
    if (format == 0 || format > 0xFFFF || !data) {
        // Rendering on request (a null handle) needs the owner to be asked later; not offered.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t size = LocalSize(data);
    const void* bytes = LocalLock(data);
    if (!bytes && size) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool ok = WinceWriteHostFile(FormatPath(format), bytes, size);
    LocalUnlock(data);
    if (!ok) {
        SetLastError(ERROR_WRITE_FAULT);
        return nullptr;
    }
    gGiven.push_back(data);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!IsOpen()) return nullptr;
    FILE* f = fopen(FormatPath(format).c_str(), "rb");
    if (!f) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, std::max<size_t>(1, bytes.size()));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (void* p = LocalLock(h)) {
        if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
        LocalUnlock(h);
    }
    gGiven.push_back(h);
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    struct stat st;
    return format && stat(FormatPath(format).c_str(), &st) == 0 ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT format) {
    if (!IsOpen()) return 0;
    SetLastError(ERROR_SUCCESS);
    for (UINT f : Formats())
        if (f > format) return f;
    return 0;
}

int CountClipboardFormats() { return static_cast<int>(Formats().size()); }

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string s;
    for (; *name; ++name) s.push_back(*name);
    return WinceSharedAtom(s);
}

int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int maxCount) {
    std::u16string name;
    if (!buffer || maxCount <= 0 || !WinceSharedAtomName(format, &name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int n = std::min<int>(static_cast<int>(name.size()), maxCount - 1);
    std::copy(name.begin(), name.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

HWND GetClipboardOwner() {
    uint64_t owner = 0;
    FILE* f = fopen((Folder() + "/.owner").c_str(), "rb");
    if (!f) return nullptr;
    if (fread(&owner, sizeof owner, 1, f) != 1) owner = 0;
    fclose(f);
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
    return IsWindow(h) ? h : nullptr;
}
