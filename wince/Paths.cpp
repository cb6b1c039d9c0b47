// Device path mapping: one place decides where every device path lies on the
// host, so that files, searches, the registry and modules agree.
#include "wince/Paths.h"

#include "wince/Device.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool BadNameChar(WCHAR c, bool wildcards) {
    if (c < 32) return true;
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|': return true;
    case u'*':
    case u'?': return !wildcards;
    }
    return false;
}

// Splits a device path into its names, resolving "." and "..".
bool SplitPath(LPCWSTR path, std::vector<std::u16string>& names, bool allowWildcards) {
    names.clear();
    std::vector<std::u16string> raw;
    std::u16string current;
    for (const WCHAR* p = path;; ++p) {
        if (!*p || IsSeparator(*p)) {
            if (!current.empty()) raw.push_back(current);
            current.clear();
            if (!*p) break;
        } else {
            current.push_back(*p);
        }
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::u16string& name = raw[i];
        if (name == u".") continue;
        if (name == u"..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        bool last = i + 1 == raw.size();
        for (WCHAR c : name) {
            if (BadNameChar(c, allowWildcards && last)) {
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
        names.push_back(name);
    }
    return true;
}

// Finding a name without regard to case reads its folder. Extracting or saving many new files into one
// folder looks up, for each, a name that is not there yet, so a folder's names are kept, folded, while
// the folder's change stamp says they are current, and this process's own creations, renames and
// deletions update them as they happen: a run of new files reads its folder once instead of once per
// file. (A change another process makes between one of ours and the stamp taken after it is seen only
// when the folder changes next; it can only hide a name that differs from the one asked for in case.)
struct CaseFolder {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec changed {};
    std::unordered_map<std::u16string, std::string> names; // folded name -> the name on disk
};

std::mutex gCaseLock;
std::unordered_map<std::string, CaseFolder> gCaseFolders;
constexpr size_t kCaseFoldersKept = 32;

std::u16string FoldName(std::u16string name) {
    for (char16_t& c : name) c = TowLower(c);
    return name;
}

void Stamp(CaseFolder* folder, const struct stat& st) {
    folder->dev = st.st_dev;
    folder->ino = st.st_ino;
    folder->changed = st.st_mtim;
}

bool IsCurrent(const CaseFolder& folder, const struct stat& st) {
    return folder.dev == st.st_dev && folder.ino == st.st_ino && folder.changed.tv_sec == st.st_mtim.tv_sec &&
           folder.changed.tv_nsec == st.st_mtim.tv_nsec;
}

// The name on disk in folder that equals name without regard to case.
bool FindCaseMatch(const std::string& folder, const std::u16string& name, std::string* match) {
    std::lock_guard<std::mutex> hold(gCaseLock);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    auto it = gCaseFolders.find(folder);
    if (it == gCaseFolders.end() || !IsCurrent(it->second, st)) {
        // The stamp is taken before the folder is read: a change while it is read makes it stale, never current.
        CaseFolder fresh;
        Stamp(&fresh, st);
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            if (it != gCaseFolders.end()) gCaseFolders.erase(it);
            return false;
        }
        while (struct dirent* entry = readdir(dir)) {
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
            // The first of names equal but for case wins, as the folder lists them.
            fresh.names.emplace(FoldName(Utf8ToWide(entry->d_name)), entry->d_name);
        }
        closedir(dir);
        if (it == gCaseFolders.end() && gCaseFolders.size() >= kCaseFoldersKept) gCaseFolders.clear();
        it = gCaseFolders.insert_or_assign(folder, std::move(fresh)).first;
    }
    auto found = it->second.names.find(FoldName(name));
    if (found == it->second.names.end()) return false;
    *match = found->second;
    return true;
}

void NoteName(const std::string& hostPath, bool added) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
    const std::string name = hostPath.substr(slash + 1);
    std::lock_guard<std::mutex> hold(gCaseLock);
    auto it = gCaseFolders.find(folder);
    if (it == gCaseFolders.end()) return;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || it->second.dev != st.st_dev || it->second.ino != st.st_ino) {
        gCaseFolders.erase(it);
        return;
    }
    const std::u16string folded = FoldName(Utf8ToWide(name));
    auto& names = it->second.names;
    if (added)
        names.emplace(folded, name);
    else if (auto at = names.find(folded); at != names.end() && at->second == name)
        names.erase(at);
    Stamp(&it->second, st);
}

// The device's file system ignores case: a name that is not there as spelled
// is looked up without regard to case, folder by folder from the fixed prefix.
// Names that match nothing stay as given (a file about to be created).
std::string ResolveCase(const std::string& prefix, const std::vector<std::u16string>& names, size_t first) {
    std::string current = prefix;
    size_t i = first;
    for (; i < names.size(); ++i) {
        std::string name = WideToUtf8(names[i]);
        std::string exact = (current == "/" ? "" : current) + "/" + name;
        struct stat st;
        if (lstat(exact.c_str(), &st) == 0) {
            current = exact;
            continue;
        }
        std::string match;
        if (!FindCaseMatch(current, names[i], &match)) break;
        current = (current == "/" ? "" : current) + "/" + match;
    }
    for (; i < names.size(); ++i) current += (current == "/" ? "" : "/") + WideToUtf8(names[i]);
    return current;
}

std::string HostCardSetting() {
    const char* card = getenv("TESSARY_HOST_CARD");
    if (!card || !*card) return std::string();
    std::string folder = card;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

void WinceNoteNameAdded(const std::string& hostPath) { NoteName(hostPath, true); }

void WinceNoteNameRemoved(const std::string& hostPath) { NoteName(hostPath, false); }

std::string WinceHostCardFolder() {
    std::string folder = HostCardSetting();
    return folder.empty() ? std::string("/") : folder;
}

bool WinceHostCardPresent() {
    struct stat st;
    return stat(WinceHostCardFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WinceSetHostCardPresent(bool present, std::string* error) {
    std::string folder = HostCardSetting();
    if (folder.empty() || folder == "/") {
        if (error) *error = "the card can only be taken out when TESSARY_HOST_CARD names a folder";
        return false;
    }
    // Out of the device, the card's folder waits under another name beside it.
    std::string away = folder + ".card-out";
    if (present == WinceHostCardPresent()) return true;
    const std::string& from = present ? away : folder;
    const std::string& to = present ? folder : away;
    if (rename(from.c_str(), to.c_str()) != 0) {
        if (error) *error = "cannot move " + from + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool WinceIsHostCardRoot(LPCWSTR devicePath) {
    std::vector<std::u16string> names;
    if (!devicePath || !SplitPath(devicePath, names, true)) return false;
    return names.size() == 1 && WcsICmp(names[0].c_str(), WINCE_HOST_CARD) == 0;
}

bool WinceHostPath(LPCWSTR devicePath, std::string& hostPath, bool allowWildcards) {
    if (!devicePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (WcsNLen(devicePath, MAX_PATH) >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::vector<std::u16string> names;
    if (!SplitPath(devicePath, names, allowWildcards)) return false;
    size_t first = 0;
    std::string prefix;
    if (!names.empty() && WcsICmp(names[0].c_str(), WINCE_HOST_CARD) == 0) {
        prefix = WinceHostCardFolder();
        first = 1;
    } else if (!names.empty() && WcsICmp(names[0].c_str(), WINCE_HOST_ROOT) == 0) {
        prefix = "/";
        first = 1;
    } else {
        prefix = WinceDeviceRoot();
    }
    hostPath = prefix;
    for (size_t i = first; i < names.size(); ++i) {
        if (hostPath != "/") hostPath += '/';
        hostPath += WideToUtf8(names[i]);
    }
    struct stat st;
    if (names.size() > first && lstat(hostPath.c_str(), &st) != 0 && errno == ENOENT) {
        // Most misses are a file about to be made in a folder spelled as it is on disk: when the
        // folder is there as spelled, only the last name is looked up without regard to case,
        // instead of every folder from the device's root once more.
        const size_t slash = hostPath.find_last_of('/');
        const std::string parent = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
        std::string match;
        if (names.size() - first >= 2 && slash != std::string::npos && lstat(parent.c_str(), &st) == 0)
            hostPath = FindCaseMatch(parent, names.back(), &match) ? (parent == "/" ? "" : parent) + "/" + match
                                                                   : hostPath;
        else
            hostPath = ResolveCase(prefix, names, first);
    }
    return true;
}

std::u16string WinceDevicePath(const std::string& hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        path = base + (base.size() > 1 ? "/" : "") + path;
    }
    // Resolve "." and ".." by name, as the device side will.
    std::vector<std::string> names;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string name = path.substr(i, j - i);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        i = j + 1;
    }
    std::string normal;
    for (const std::string& n : names) normal += "/" + n;
    if (normal.empty()) normal = "/";
    // The device folder as configured and as the host resolves it (a path given
    // through a symbolic link is still inside).
    std::string roots[2] = {WinceDeviceRoot(), std::string()};
    if (char* real = realpath(roots[0].c_str(), nullptr)) {
        roots[1] = real;
        free(real);
    }
    std::string rel = "/" + WideToUtf8(WINCE_HOST_CARD) + (normal == "/" ? "" : normal);
    std::string card = HostCardSetting();
    if (!card.empty() && card != "/") {
        // Only the card's own folder goes through the card.
        rel = "/" + WideToUtf8(WINCE_HOST_ROOT) + (normal == "/" ? "" : normal);
        if (normal == card)
            rel = "/" + WideToUtf8(WINCE_HOST_CARD);
        else if (normal.size() > card.size() && normal.compare(0, card.size(), card) == 0 && normal[card.size()] == '/')
            rel = "/" + WideToUtf8(WINCE_HOST_CARD) + normal.substr(card.size());
    }
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        if (normal == root) {
            rel = "/";
            break;
        }
        if (normal.size() > root.size() && normal.compare(0, root.size(), root) == 0 && normal[root.size()] == '/') {
            rel = normal.substr(root.size());
            break;
        }
    }
    std::u16string out = Utf8ToWide(rel);
    for (WCHAR& c : out)
        if (c == u'/') c = u'\\';
    return out;
}
