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
#include <unistd.h>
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
        DIR* dir = opendir(current.c_str());
        if (!dir) break;
        std::string match;
        while (struct dirent* entry = readdir(dir)) {
            if (WcsICmp(Utf8ToWide(entry->d_name).c_str(), names[i].c_str()) == 0) {
                match = entry->d_name;
                break;
            }
        }
        closedir(dir);
        if (match.empty()) break;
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
    if (names.size() > first && lstat(hostPath.c_str(), &st) != 0 && errno == ENOENT)
        hostPath = ResolveCase(prefix, names, first);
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
