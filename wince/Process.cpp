// Processes over posix_spawn. The command line travels to the new program in
// TESSARY_COMMAND_LINE, which its entry point takes as it stands: rebuilding it
// from an argument vector would lose the quoting a program relies on, and no
// shell ever sees it. A process and its thread are two handles on one record;
// a program whose handles are all closed while it runs is reaped later.
#include "wince/Process.h"

#include "wince/Device.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Paths.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ChildRecord {
    pid_t pid = -1;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminated = false;
    UINT terminateCode = 0;
};

struct ProcessHandleObject : WinceObject {
    explicit ProcessHandleObject(std::shared_ptr<ChildRecord> r) : WinceObject(Kind::Process), record(std::move(r)) {}
    std::shared_ptr<ChildRecord> record;
    bool Close() override;
};

// Children whose handles were closed before they ended.
std::vector<pid_t>& OrphanChildren() {
    static std::vector<pid_t> orphans;
    return orphans;
}

void ReapOrphanChildren() {
    std::erase_if(OrphanChildren(), [](pid_t pid) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

// Looks whether the child has ended, without waiting; records its exit code.
bool ChildEnded(ChildRecord* r) {
    if (r->ended) return true;
    int status = 0;
    pid_t got = waitpid(r->pid, &status, WNOHANG);
    if (got == 0) return false;
    r->ended = true;
    if (got < 0) {
        r->exitCode = 0; // reaped elsewhere: its code is lost
    } else if (WIFEXITED(status)) {
        r->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        r->exitCode = r->terminated && WTERMSIG(status) == SIGKILL ? r->terminateCode : 128u + WTERMSIG(status);
    }
    return true;
}

bool ProcessHandleObject::Close() {
    // The last handle of a child that still runs leaves it to be reaped later.
    if (record.use_count() == 1 && !ChildEnded(record.get())) OrphanChildren().push_back(record->pid);
    return true;
}

ChildRecord* ChildOf(HANDLE handle) {
    auto* object = static_cast<ProcessHandleObject*>(WinceLookupHandle(handle, WinceObject::Kind::Process));
    return object ? object->record.get() : nullptr;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithExe(const std::u16string& s) { return s.size() >= 4 && WcsICmp(s.c_str() + s.size() - 4, u".exe") == 0; }

} // namespace

// The host file of a device program name: the name without ".exe" first.
bool WinceFindProgram(LPCWSTR name, std::string* host) {
    if (!name || !*name || !host) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string deviceName(name);
    std::vector<std::u16string> candidates;
    bool bare = deviceName.find_first_of(u"\\/") == std::u16string::npos;
    std::vector<std::u16string> folders;
    if (bare) {
        WCHAR self[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::u16string own(self, n);
        folders.push_back(own.substr(0, own.find_last_of(u'\\') + 1));
        folders.push_back(u"\\Windows\\");
    } else {
        folders.push_back(u"");
    }
    for (const std::u16string& folder : folders) {
        std::u16string full = folder + deviceName;
        if (EndsWithExe(full)) candidates.push_back(full.substr(0, full.size() - 4));
        candidates.push_back(full);
    }
    for (const std::u16string& c : candidates) {
        std::string path;
        if (!WinceHostPath(c.c_str(), path)) continue;
        if (IsExecutableFile(path)) {
            *host = path;
            return true;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

namespace {

// The first word of a command line (quoted or up to a blank) and what follows it.
void SplitFirstWord(const std::u16string& line, std::u16string* first, std::u16string* rest) {
    size_t i = 0;
    while (i < line.size() && line[i] == u' ') ++i;
    size_t end;
    if (i < line.size() && line[i] == u'"') {
        end = line.find(u'"', i + 1);
        *first = line.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
        end = end == std::u16string::npos ? line.size() : end + 1;
    } else {
        end = line.find(u' ', i);
        if (end == std::u16string::npos) end = line.size();
        *first = line.substr(i, end - i);
    }
    while (end < line.size() && line[end] == u' ') ++end;
    *rest = line.substr(end);
}

// The environment of a new program: ours, with the device folder and its
// command line, and without what belongs to this run alone. A test that
// scripts the program another one starts names its script in
// TESSARY_CHILD_INPUT: the started program runs it (and passes it no further).
std::vector<std::string> ChildEnvironment(const std::u16string& commandLine) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "TESSARY_INPUT" || name == "TESSARY_SCREENSHOT" || name == "TESSARY_COMMAND_LINE" ||
            name == "TESSARY_DEVICE")
            continue;
        if (name == "TESSARY_CHILD_INPUT") {
            env.push_back("TESSARY_INPUT=" + entry.substr(name.size() + 1));
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("TESSARY_DEVICE=" + WinceDeviceRoot());
    env.push_back("TESSARY_COMMAND_LINE=" + WideToUtf8(commandLine));
    return env;
}

} // namespace

BOOL CreateProcessW(LPCWSTR imageName, LPCWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION info) {
    ReapOrphanChildren();
    std::u16string program = imageName ? std::u16string(imageName) : std::u16string();
    std::u16string line = commandLine ? std::u16string(commandLine) : std::u16string();
    if (program.empty()) {
        std::u16string rest;
        SplitFirstWord(line, &program, &rest);
        line = rest;
    }
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!WinceFindProgram(program.c_str(), &host)) return FALSE;
    if (access(host.c_str(), X_OK) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    WinceSharedFlush(); // the new program may look for this one's windows before this one waits
    std::vector<std::string> env = ChildEnvironment(line);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = host;
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid;
    int error = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv, envp.data());
    if (error != 0) {
        SetLastError(error == ENOEXEC || error == EACCES ? ERROR_BAD_EXE_FORMAT : WinceErrorFromErrno(error));
        return FALSE;
    }
    auto record = std::make_shared<ChildRecord>();
    record->pid = pid;
    if (info) {
        info->hProcess = WinceNewHandle(new ProcessHandleObject(record));
        info->hThread = WinceNewHandle(new ProcessHandleObject(record));
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    } else {
        OrphanChildren().push_back(pid);
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    ChildRecord* r = ChildOf(handle);
    if (!r) return WAIT_FAILED;
    if (ChildEnded(r)) return WAIT_OBJECT_0;
    // A descriptor for the child lets poll() sleep until it ends; without one
    // (an old kernel) the child is looked at every few milliseconds.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, r->pid, 0));
    uint64_t start = 0;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    start = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (ChildEnded(r)) {
            result = WAIT_OBJECT_0;
            break;
        }
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t now = static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
        uint64_t waited = now - start;
        if (milliseconds != INFINITE && waited >= milliseconds) break;
        int slice = milliseconds == INFINITE ? 1000 : static_cast<int>(std::min<uint64_t>(milliseconds - waited, 1000));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, slice);
        } else {
            usleep(static_cast<useconds_t>(std::min(slice, 5)) * 1000);
        }
    }
    if (fd >= 0) close(fd);
    return result;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    ChildRecord* r = ChildOf(process);
    if (!r) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = ChildEnded(r) ? r->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    ChildRecord* r = ChildOf(process);
    if (!r) return FALSE;
    if (ChildEnded(r)) return TRUE;
    r->terminated = true;
    r->terminateCode = exitCode;
    if (kill(r->pid, SIGKILL) != 0 && errno != ESRCH) {
        WinceSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetProcessId(HANDLE process) {
    ChildRecord* r = ChildOf(process);
    return r ? static_cast<DWORD>(r->pid) : 0;
}
