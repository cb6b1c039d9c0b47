// Modules over dlopen. A module handle is a checked reference to a record of
// ours, so FreeLibrary of a stale handle fails cleanly.
#include "wince/Modules.h"

#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/WideString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Hands out module handles that are addresses of heap records held in one set, each record
// wrapping either a dlopen handle or a file's raw bytes. Loading turns a device name into host
// file candidates, opens the first that works and registers a record; the other calls look a
// handle up in the set before touching what it points to. The set, the records and the lazily
// built main module share one lock. The command line is separate state outside that lock, filled
// by WinceSetCommandLine before GetCommandLineW has anything to show.
struct Module {
    void* dl = nullptr;          // null for a data file
    std::u16string devicePath;   // as the program named it, in device form
    std::vector<BYTE> data;      // a data file's bytes
    bool dataFile = false;
    int refs = 1;
};

// Recursive because dlopen and dlclose run a library's initializers and finalizers on the calling
// thread with the lock held, and those may call back into these functions.
std::recursive_mutex gModulesLock;
std::set<Module*> gModules;
Module* gMain = nullptr;
std::u16string gCommandLine;

// The size test comes first, since the subtraction would wrap for a string shorter than the tail.
bool EndsWithNoCase(const std::u16string& s, const char16_t* tail) {
    size_t n = WcsLen(tail);
    return s.size() >= n && WcsICmp(s.c_str() + s.size() - n, tail) == 0;
}

// stat follows symbolic links, so a link to a library counts as a file while a folder of that name
// does not.
bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Pid 0 stands for this process. The result is empty when the link cannot be read.
std::string ExecutablePath(pid_t pid) {
    char buf[PATH_MAX];
    std::string link = pid ? "/proc/" + std::to_string(pid) + "/exe" : "/proc/self/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    // readlink writes no terminator, so the string is built from the returned length.
    return std::string(buf, size_t(n));
}

// Keeps the trailing slash, so a name can be appended directly: "/opt/app/prog" gives "/opt/app/".
// Without a slash, npos + 1 wraps to 0 and the result is empty.
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

// Host files to try for a module name, in order.
std::vector<std::string> Candidates(LPCWSTR fileName, bool& ok) {
    std::vector<std::string> out;
    std::u16string name(fileName);
    bool bare = name.find_first_of(u"\\/") == std::u16string::npos;
    std::string host;
    ok = true;
    if (bare) {
        host = Folder(ExecutablePath(0)) + WideToUtf8(name);
    } else if (!WinceHostPath(fileName, host)) {
        // WinceHostPath has already set the last error, so the caller returns without setting
        // another.
        ok = false;
        return out;
    }
    out.push_back(host);
    if (EndsWithNoCase(name, u".dll")) {
        // For "/opt/app/Foo.dll" the stem is "/opt/app/Foo", which adds "/opt/app/Foo.so" and then
        // "/opt/app/libFoo.so".
        std::string stem = host.substr(0, host.size() - 4);
        std::string folder = Folder(stem);
        out.push_back(stem + ".so");
        out.push_back(folder + "lib" + stem.substr(folder.size()) + ".so");
    }
    return out;
}

// Compares only the pointer value against the set, so a stale or made-up handle is not
// dereferenced. The caller holds gModulesLock.
Module* Lookup(HMODULE module) {
    Module* m = reinterpret_cast<Module*>(module);
    if (!gModules.count(m)) return nullptr;
    return m;
}

// Built on first use, under the caller's lock. dlopen of null gives a handle on the program
// itself, through which dlsym also sees the libraries loaded with it.
Module* MainModule() {
    if (!gMain) {
        gMain = new Module;
        gMain->dl = dlopen(nullptr, RTLD_NOW);
        std::u16string path = WinceDevicePath(ExecutablePath(0));
        if (!EndsWithNoCase(path, u".exe")) path += u".exe";
        gMain->devicePath = path;
        gModules.insert(gMain);
    }
    return gMain;
}

HMODULE Register(Module* m) {
    gModules.insert(m);
    return reinterpret_cast<HMODULE>(m);
}

} // namespace

std::string WinceHostExecutable() { return ExecutablePath(0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags) {
    std::lock_guard<std::recursive_mutex> lock(gModulesLock);
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool ok = true;
    std::vector<std::string> candidates = Candidates(fileName, ok);
    if (!ok) return nullptr;
    std::u16string name(fileName);
    // This path is the record's identity for later loads and GetModuleHandleW. A bare name is
    // placed in the program's folder even if the library is then found as a ".so" or on the host's
    // search path.
    std::u16string devicePath = name.find_first_of(u"\\/") == std::u16string::npos
                                    ? WinceDevicePath(Folder(ExecutablePath(0))) + u"\\" + name
                                    : name;
    // Each data load makes its own record with its own copy of the bytes; data files are not
    // shared by name as libraries are.
    if (flags & LOAD_LIBRARY_AS_DATAFILE) {
        for (const std::string& path : candidates) {
            if (!IsFile(path)) continue;
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                WinceSetLastErrorFromErrno(errno);
                return nullptr;
            }
            Module* m = new Module;
            m->dataFile = true;
            m->devicePath = devicePath;
            BYTE buf[65536];
            for (;;) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                m->data.insert(m->data.end(), buf, buf + n);
            }
            close(fd);
            return Register(m);
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A module already loaded under that name gains a reference.
    for (Module* m : gModules) {
        // The main module and data files are passed over: neither can stand in for a library
        // loaded by this name.
        if (m != gMain && !m->dataFile && WcsICmp(m->devicePath.c_str(), devicePath.c_str()) == 0) {
            ++m->refs;
            return reinterpret_cast<HMODULE>(m);
        }
    }
    bool found = false;
    for (const std::string& path : candidates) {
        if (!IsFile(path)) continue;
        found = true;
        void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A file that is there but does not load, such as a real device DLL, does not end the
        // search; a ".so" beside it may still work.
        if (!dl) continue;
        Module* m = new Module;
        m->dl = dl;
        m->devicePath = devicePath;
        return Register(m);
    }
    // Skipped when a candidate file existed, so a broken library beside the program is reported
    // instead of being replaced by a host library of the same name.
    if (!found && name.find_first_of(u"\\/") == std::u16string::npos && EndsWithNoCase(name, u".dll")) {
        // A bare name may also be a library on the host's own search path.
        std::string stem = WideToUtf8(name.substr(0, name.size() - 4));
        for (const std::string& soname : {"lib" + stem + ".so", stem + ".so"}) {
            if (void* dl = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                Module* m = new Module;
                m->dl = dl;
                m->devicePath = devicePath;
                return Register(m);
            }
        }
    }
    SetLastError(found ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> lock(gModulesLock);
    Module* m = Lookup(module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The program's own module is not counted or unloaded; freeing it just succeeds.
    if (m == gMain) return TRUE;
    // A library loaded twice has refs 2, so the first call leaves 1 and the second unloads it. The
    // record leaves the set before it is deleted, so later lookups of the handle fail.
    if (--m->refs == 0) {
        gModules.erase(m);
        if (m->dl) dlclose(m->dl);
        delete m;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    std::lock_guard<std::recursive_mutex> lock(gModulesLock);
    Module* m = module ? Lookup(module) : MainModule();
    // A data file has a null dl, which must not reach dlsym: there null can mean the default
    // search scope, not an error.
    if (!m || m->dataFile) {
        SetLastError(m ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Exports by ordinal do not exist here.
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* sym = dlsym(m->dl, procName);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
    // Checked before the conversion, because an ordinal is a small number in a pointer's place and
    // reading it as text would crash.
    if (!procName || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return GetProcAddress(module, WideToUtf8(procName).c_str());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    std::lock_guard<std::recursive_mutex> lock(gModulesLock);
    if (!moduleName) return reinterpret_cast<HMODULE>(MainModule());
    std::u16string want(moduleName);
    bool bare = want.find_first_of(u"\\/") == std::u16string::npos;
    // Puts the program in the set first, so that its own name can be found below.
    MainModule();
    for (Module* m : gModules) {
        if (m->dataFile) continue;
        std::u16string have = m->devicePath;
        if (bare) have = have.substr(have.find_last_of(u'\\') + 1);
        // No reference is added, so the handle lasts only as long as the loads that made it.
        if (WcsICmp(have.c_str(), want.c_str()) == 0) return reinterpret_cast<HMODULE>(m);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::u16string path;
    {
        std::lock_guard<std::recursive_mutex> lock(gModulesLock);
        Module* m = module ? Lookup(module) : MainModule();
        if (m) {
            path = m->devicePath;
        } else {
            // The device also takes a process id in place of a module.
            ULONG_PTR id = reinterpret_cast<ULONG_PTR>(module);
            // The range check keeps real pointer values from being cut down to some unrelated
            // process id.
            std::string exe = id <= ULONG_PTR(INT_MAX) ? ExecutablePath(pid_t(id)) : std::string();
            if (exe.empty()) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            path = WinceDevicePath(exe);
            if (!EndsWithNoCase(path, u".exe")) path += u".exe";
        }
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a place too: a path of 10 characters with size 10 is truncated and
    // returns 10, while size 11 fits and also returns 10, without the error.
    if (path.size() >= size) {
        WcsCopy(fileName, size, path.c_str());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    WcsCopy(fileName, size, path.c_str());
    return DWORD(path.size());
}

bool WinceModuleData(HMODULE module, const BYTE** data, size_t* size) {
    std::lock_guard<std::recursive_mutex> lock(gModulesLock);
    // A null module is not taken as the program here; it fails like an unknown handle and leaves
    // the outputs untouched.
    Module* m = Lookup(module);
    if (!m || !m->dataFile) return false;
    *data = m->data.data();
    *size = m->data.size();
    return true;
}

// Points into gCommandLine itself, so a later WinceSetCommandLine can invalidate the pointer.
LPWSTR GetCommandLineW() { return gCommandLine.data(); }

std::u16string WinceSetCommandLine(int argc, char** argv) {
    // Started by another program of the device: the command line it gave, as it
    // gave it (CreateProcessW), and no further.
    if (const char* given = getenv("TESSARY_COMMAND_LINE")) {
        // Copied before unsetenv, since the text from getenv belongs to the environment.
        gCommandLine = Utf8ToWide(given);
        unsetenv("TESSARY_COMMAND_LINE");
        return gCommandLine;
    }
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty()) line += u' ';
        struct stat st;
        bool isSwitch = !arg.empty() && arg[0] == '-';
        // Switches are ruled out first, so "-o/tmp/x" stays as typed. A plain "notes.txt" is a
        // path only if it exists relative to the working folder.
        bool isPath = !isSwitch && !arg.empty() && (arg.find('/') != std::string::npos || stat(arg.c_str(), &st) == 0);
        if (isPath) {
            line += u"\"" + WinceDevicePath(arg) + u"\"";
        } else if (!isSwitch && (arg.empty() || arg.find_first_of(" \t") != std::string::npos)) {
            line += u"\"" + Utf8ToWide(arg) + u"\"";
        } else {
            line += Utf8ToWide(arg);
        }
    }
    gCommandLine = line;
    return line;
}
