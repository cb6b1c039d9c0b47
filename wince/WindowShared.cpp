// What the programs on one device share about windows. Each program lists its
// top-level windows in a file of "\Windows\WindowList" (named by its process
// id), so that EnumWindows, FindWindowW and GetWindowTextW see the others'
// windows; each has a datagram socket named after the device folder and its
// process id, through which integer messages are posted and sent to it. The
// registered message names live in "\Windows\WindowMessages", one a line,
// so a name gives the same number in every program.
#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"
#include "wince/WindowInternal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr uint32_t kMagic = 0x534d5754; // "TWMS"
constexpr int kSendTimeoutMs = 5000;    // a sent message to a program that does not answer gives up
constexpr WPARAM kDestroyRequest = 0x74657373;
constexpr WPARAM kForegroundRequest = 0x666f7265;

enum Kind : uint32_t { kPost = 1, kSend = 2, kReply = 3 };

struct Packet {
    uint32_t magic;
    uint32_t kind;
    uint64_t hwnd;
    uint32_t message;
    uint32_t time;
    uint64_t wParam;
    int64_t lParam;
    int64_t result;
    uint32_t serial;
    int32_t fromPid;
};

int gSocket = -1;
std::string gSocketRoot;
uint32_t gSerial = 0;
bool gCleanupRegistered = false;
std::string gPublishedPath;
// The list as last written, and whether the windows changed since: a start-up that makes, shows and
// retitles a dozen windows writes the file once, when the program first waits, not once a change.
std::string gPublishedText;
bool gListChanged = false;

std::string ListDir() { return WinceDeviceRoot() + "/Windows/WindowList"; }

uint64_t Hash(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

sockaddr_un Address(pid_t pid, socklen_t* length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    char name[96];
    int n = snprintf(name, sizeof name, "tessary-%016llx-%d", static_cast<unsigned long long>(Hash(WinceDeviceRoot())),
                     static_cast<int>(pid));
    // An abstract name: nothing to clean up, no length limit from the folder's path.
    memcpy(a.sun_path + 1, name, n);
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return a;
}

bool EnsureSocket() {
    if (gSocket >= 0 && gSocketRoot == WinceDeviceRoot()) return true;
    if (gSocket >= 0) close(gSocket);
    gSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (gSocket < 0) return false;
    socklen_t length;
    sockaddr_un a = Address(getpid(), &length);
    if (bind(gSocket, reinterpret_cast<sockaddr*>(&a), length) != 0) {
        close(gSocket);
        gSocket = -1;
        return false;
    }
    gSocketRoot = WinceDeviceRoot();
    return true;
}

bool SendPacket(pid_t pid, const Packet& p) {
    if (!EnsureSocket()) return false;
    socklen_t length;
    sockaddr_un a = Address(pid, &length);
    return sendto(gSocket, &p, sizeof p, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), length) ==
           static_cast<ssize_t>(sizeof p);
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

pid_t PidOf(HWND hwnd) { return static_cast<pid_t>(reinterpret_cast<uintptr_t>(hwnd) >> 32); }

std::string Escape(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '\\') r += "\\\\";
        else if (c == '\t') r += "\\t";
        else if (c == '\n') r += "\\n";
        else if (c == '\r') r += "\\r";
        else r.push_back(c);
    }
    return r;
}

std::string Unescape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            r.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    fclose(f);
    return true;
}

void ParseList(const std::string& text, pid_t pid, std::vector<WinceRemoteWindow>* out) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        size_t a = 0;
        for (;;) {
            size_t b = line.find('\t', a);
            fields.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos) break;
            a = b + 1;
        }
        if (fields.size() != 4) continue;
        char* endp = nullptr;
        unsigned long long h = strtoull(fields[0].c_str(), &endp, 16);
        if (!h || *endp || static_cast<pid_t>(h >> 32) != pid) continue; // only the lister's own windows
        WinceRemoteWindow r;
        r.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(h));
        r.processId = static_cast<DWORD>(pid);
        r.visible = fields[1] == "1";
        r.className = Utf8ToWide(Unescape(fields[2]));
        r.text = Utf8ToWide(Unescape(fields[3]));
        out->push_back(r);
    }
}

void RemoveOwnList() {
    if (!gPublishedPath.empty()) unlink(gPublishedPath.c_str());
}

void Handle(const Packet& p, uint32_t waitingSerial, bool* replied, int64_t* result) {
    HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(p.hwnd));
    switch (p.kind) {
    case kPost:
        if (p.message == WM_NULL && p.wParam == kDestroyRequest) {
            if (WinceLocalWindow(hwnd)) DestroyWindow(hwnd);
        } else if (p.message == WM_NULL && p.wParam == kForegroundRequest) {
            if (WinceLocalWindow(hwnd)) SetForegroundWindow(hwnd);
        } else if (WinceLocalWindow(hwnd)) {
            WincePostInternal(MSG{hwnd, p.message, static_cast<WPARAM>(p.wParam), static_cast<LPARAM>(p.lParam),
                                  p.time, POINT{0, 0}});
        }
        break;
    case kSend: {
        int64_t r = 0;
        if (WinceWindow* w = WinceLocalWindow(hwnd)) {
            WinceInSentMessage(1);
            r = WinceCallWindow(w, p.message, static_cast<WPARAM>(p.wParam), static_cast<LPARAM>(p.lParam));
            WinceInSentMessage(-1);
        }
        Packet reply = p;
        reply.kind = kReply;
        reply.result = r;
        reply.fromPid = getpid();
        SendPacket(p.fromPid, reply);
        break;
    }
    case kReply:
        if (replied && p.serial == waitingSerial && !*replied) {
            *replied = true;
            *result = p.result;
        }
        break;
    default:
        break;
    }
}

void Drain(uint32_t waitingSerial, bool* replied, int64_t* result) {
    if (gSocket < 0) return;
    for (;;) {
        Packet p;
        ssize_t n = recv(gSocket, &p, sizeof p, MSG_DONTWAIT);
        if (n < 0) return;
        if (n != static_cast<ssize_t>(sizeof p) || p.magic != kMagic) continue;
        Handle(p, waitingSerial, replied, result);
    }
}

} // namespace

void WinceSharedPublish() { gListChanged = true; }

void WinceSharedFlush() {
    if (!gListChanged) return;
    gListChanged = false;
    std::string dir = ListDir();
    std::string path = dir + "/" + std::to_string(getpid());
    if (!gPublishedPath.empty() && gPublishedPath != path) {
        unlink(gPublishedPath.c_str());
        gPublishedText.clear();
    }
    gPublishedPath = path;
    if (!gCleanupRegistered) {
        gCleanupRegistered = true;
        atexit(RemoveOwnList);
    }
    const std::vector<WinceWindow*>& tops = WinceTopLevelWindows();
    if (tops.empty()) {
        if (!gPublishedText.empty()) unlink(path.c_str());
        gPublishedText.clear();
        return;
    }
    EnsureSocket();
    std::string text;
    for (WinceWindow* t : tops) {
        char handle[32];
        snprintf(handle, sizeof handle, "%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t->handle)));
        text += std::string(handle) + "\t" + ((t->style & WS_VISIBLE) ? "1" : "0") + "\t" +
                Escape(WideToUtf8(t->cls->name)) + "\t" + Escape(WideToUtf8(t->text)) + "\n";
    }
    if (text == gPublishedText) return;
    mkdir(dir.c_str(), 0755);
    if (WinceWriteHostFile(path, text.data(), text.size()))
        gPublishedText = text;
    else
        gListChanged = true; // tried again at the next chance
}

bool WinceWriteHostFile(const std::string& path, const std::function<bool(FILE*)>& fill, std::string* error) {
    const std::string temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = std::string("cannot create the file: ") + strerror(errno);
        return false;
    }
    bool ok = fill(f);
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    if (error && error->empty()) *error = "cannot write the file";
    return false;
}

bool WinceWriteHostFile(const std::string& path, const void* data, size_t size, std::string* error) {
    return WinceWriteHostFile(path, [&](FILE* f) { return fwrite(data, 1, size, f) == size; }, error);
}

std::vector<WinceRemoteWindow> WinceSharedRemoteWindows() {
    std::vector<WinceRemoteWindow> out;
    std::string dir = ListDir();
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        pid_t pid = static_cast<pid_t>(atol(name.c_str()));
        if (pid == getpid()) continue;
        std::string path = dir + "/" + name;
        if (!Alive(pid)) {
            unlink(path.c_str()); // a program that ended without tidying up
            continue;
        }
        std::string text;
        if (ReadWholeFile(path, &text)) ParseList(text, pid, &out);
    }
    closedir(d);
    return out;
}

bool WinceSharedFind(HWND hwnd, WinceRemoteWindow* out) {
    pid_t pid = PidOf(hwnd);
    if (!hwnd || pid <= 0 || pid == getpid()) return false;
    std::string text;
    if (!Alive(pid) || !ReadWholeFile(ListDir() + "/" + std::to_string(pid), &text)) return false;
    std::vector<WinceRemoteWindow> list;
    ParseList(text, pid, &list);
    for (const WinceRemoteWindow& r : list)
        if (r.handle == hwnd) {
            if (out) *out = r;
            return true;
        }
    return false;
}

BOOL WinceSharedPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinceSharedFlush(); // the other program may look for ours in answer
    if (!WinceSharedFind(hwnd, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Packet p{kMagic, kPost, reinterpret_cast<uintptr_t>(hwnd), message, WinceTicks(), wParam, lParam, 0, 0, getpid()};
    if (!SendPacket(PidOf(hwnd), p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT WinceSharedSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WinceSharedFlush(); // the other program may look for ours in answer
    pid_t pid = PidOf(hwnd);
    if (!WinceSharedFind(hwnd, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    uint32_t serial = ++gSerial;
    Packet p{kMagic, kSend, reinterpret_cast<uintptr_t>(hwnd), message, WinceTicks(), wParam, lParam, 0, serial,
             getpid()};
    if (!SendPacket(pid, p)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // While waiting, messages sent to us are answered, so two programs sending
    // to each other do not lock up.
    uint64_t end = WinceNowMs() + kSendTimeoutMs;
    bool replied = false;
    int64_t result = 0;
    for (;;) {
        Drain(serial, &replied, &result);
        if (replied) return static_cast<LRESULT>(result);
        uint64_t now = WinceNowMs();
        if (now >= end || !Alive(pid)) break;
        pollfd f{gSocket, POLLIN, 0};
        poll(&f, 1, static_cast<int>(std::min<uint64_t>(end - now, 100)));
    }
    SetLastError(ERROR_TIMEOUT);
    return 0;
}

int WinceSharedSocket() { return gSocket; }

void WinceSharedPoll() {
    if (gSocket >= 0 && gSocketRoot != WinceDeviceRoot()) {
        // The device folder changed (tests): listen under the new name.
        close(gSocket);
        gSocket = -1;
        if (!WinceTopLevelWindows().empty()) WinceSharedPublish();
    }
    WinceSharedFlush();
    Drain(0, nullptr, nullptr);
}

UINT WinceSharedAtom(const std::u16string& name) {
    static std::map<std::string, UINT> cache; // device folder + name, folded
    std::string utf8 = WideToUtf8(name);
    std::string folded;
    for (char c : utf8) folded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    const std::string prefix = WinceDeviceRoot() + "\n";
    if (auto it = cache.find(prefix + folded); it != cache.end()) return it->second;

    std::string path = WinceDeviceRoot() + "/Windows/WindowMessages";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    flock(fd, LOCK_EX);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    UINT atom = 0;
    UINT index = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Unescape(text.substr(start, end - start));
        std::string lineFolded;
        for (char c : line) lineFolded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        // Names are only ever added at the end, so each keeps its number: every name read is kept, and
        // the program's next names are found without reading the file again.
        cache.emplace(prefix + lineFolded, 0xC000 + index);
        if (!atom && lineFolded == folded) atom = 0xC000 + index;
        ++index;
        start = end + 1;
    }
    if (!atom && index < 0x3FFF) {
        // A line that lost its end in a crash must not swallow the new name.
        std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + Escape(utf8) + "\n";
        if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) atom = 0xC000 + index;
    }
    flock(fd, LOCK_UN);
    close(fd);
    if (atom) cache[prefix + folded] = atom;
    return atom;
}

bool WinceSharedAtomName(UINT atom, std::u16string* name) {
    if (atom < 0xC000 || atom > 0xFFFF) return false;
    std::string text;
    if (!ReadWholeFile(WinceDeviceRoot() + "/Windows/WindowMessages", &text)) return false;
    UINT index = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (0xC000 + index == atom) {
            *name = Utf8ToWide(Unescape(text.substr(start, end - start)));
            return true;
        }
        ++index;
        start = end + 1;
    }
    return false;
}
