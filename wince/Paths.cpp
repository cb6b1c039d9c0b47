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

bool HasParentName(const WCHAR* p) {
    for (const WCHAR* begin = p;; ++p) {
        if (!*p || IsSeparator(*p)) {
            if (p - begin == 2 && begin[0] == u'.' && begin[1] == u'.') return true;
            if (!*p) return false;
            begin = p + 1;
        }
    }
}

// Splits a device path into its names, resolving "." and "..".
bool SplitPath(LPCWSTR path, std::vector<std::u16string>& names, bool allowWildcards) {
    names.clear();
    const WCHAR* p = path;
    while (*p) {
        while (IsSeparator(*p)) ++p;
        if (!*p) break;
        const WCHAR* begin = p;
        while (*p && !IsSeparator(*p)) ++p;
        const size_t length = size_t(p - begin);
        if (length == 1 && begin[0] == u'.') continue;
        if (length == 2 && begin[0] == u'.' && begin[1] == u'.') {
            if (!names.empty()) names.pop_back();
            continue;
        }
        const WCHAR* rest = p;
        while (IsSeparator(*rest)) ++rest;
        const bool last = !*rest;
        for (const WCHAR* c = begin; c != p; ++c) {
            if (BadNameChar(*c, allowWildcards && last)) {
                SetLastError(ERROR_INVALID_NAME);
                return false;
            }
        }
        names.emplace_back(begin, length);
    }
    return true;
}

// Finding a name without regard to case reads its folder. Extracting or saving many new files into one
// folder looks up, for each, a name that is not there yet, so a folder's names are kept, folded, while
// the folder's change stamp says they are current, and this process's own creations, renames and
// deletions update them as they happen: a run of new files reads its folder once instead of once per
// file. (A change another process makes between one of ours and the stamp taken after it is seen only
// when the folder changes next; it can only hide a name that differs from the one asked for in case.)
// While an operation holds the names (WinceHoldFolderNames), the kept names are trusted without
// asking for the stamp, and each folder a path leads through is resolved once.
enum NameKind : uint8_t { kKindFile, kKindFolder, kKindUnknown };

struct KeptName {
    std::string onDisk;
    uint8_t kind = kKindUnknown;
    bool shared = false; // other names of the folder fold to the same text
};

struct CaseFolder {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec changed {};
    std::unordered_map<std::string, KeptName> names; // folded name -> the name on disk
};

std::mutex gCaseLock;
std::unordered_map<std::string, CaseFolder> gCaseFolders;
constexpr size_t kCaseFoldersKept = 32;
// While names are held: the number of holds, and each folder path as spelled -> the folder on disk.
int gHolds = 0;
std::unordered_map<std::string, std::string> gHeldFolders;

// Names are kept folded in UTF-8: most are short enough to need no memory of their own.
std::string FoldedKey(const std::string& utf8) {
    std::string key = utf8;
    bool ascii = true;
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (ascii) return key;
    std::u16string wide = Utf8ToWide(utf8);
    for (char16_t& c : wide) c = TowLower(c);
    return WideToUtf8(wide);
}

std::string FolderOf(const std::string& hostPath, std::string* name) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (name) *name = hostPath.substr(slash + 1);
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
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

void KeepName(CaseFolder* folder, const std::string& name, uint8_t kind) {
    auto [at, added] = folder->names.try_emplace(FoldedKey(name));
    if (added) {
        at->second.onDisk = name;
        at->second.kind = kind;
    } else if (at->second.onDisk != name) {
        // The first of names equal but for case wins, as the folder lists them.
        at->second.shared = true;
    }
}

bool ReadFolder(const std::string& folder, const struct stat& st, CaseFolder* out) {
    // The stamp is taken before the folder is read: a change while it is read makes it stale, never current.
    Stamp(out, st);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (struct dirent* entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        const uint8_t kind = entry->d_type == DT_REG   ? kKindFile
                             : entry->d_type == DT_DIR ? kKindFolder
                                                       : kKindUnknown;
        KeepName(out, entry->d_name, kind);
    }
    closedir(dir);
    return true;
}

// The kept names of a host folder, read when there are none or they are stale (while names are held,
// only when there are none). Null when the folder is not there (*there false) or cannot be read.
// Under gCaseLock.
CaseFolder* KeptFolder(const std::string& folder, bool* there) {
    auto it = gCaseFolders.find(folder);
    *there = true;
    if (gHolds && it != gCaseFolders.end()) return &it->second;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (it != gCaseFolders.end()) gCaseFolders.erase(it);
        *there = false;
        return nullptr;
    }
    if (it != gCaseFolders.end() && IsCurrent(it->second, st)) return &it->second;
    CaseFolder fresh;
    if (!ReadFolder(folder, st, &fresh)) {
        if (it != gCaseFolders.end()) gCaseFolders.erase(it);
        return nullptr;
    }
    // A held operation keeps every folder it reaches until it ends.
    if (it == gCaseFolders.end() && !gHolds && gCaseFolders.size() >= kCaseFoldersKept) gCaseFolders.clear();
    return &gCaseFolders.insert_or_assign(folder, std::move(fresh)).first->second;
}

enum class Lookup {
    Unknown,       // the folder cannot be read, or its names cannot tell
    FolderMissing, // no such folder
    Missing,       // the folder holds no name equal to it in any case
    Found,         // *onDisk is the name in the folder (exactly the one asked for, or equal but for case)
};

// The name in folder that equals name without regard to case, the exact one first.
Lookup LookUp(const std::string& folder, const std::string& name, std::string* onDisk) {
    std::lock_guard<std::mutex> hold(gCaseLock);
    bool there = true;
    CaseFolder* kept = KeptFolder(folder, &there);
    if (!kept) return there ? Lookup::Unknown : Lookup::FolderMissing;
    auto found = kept->names.find(FoldedKey(name));
    if (found == kept->names.end()) return Lookup::Missing;
    // Of names equal but for case, only the disk can say whether the one asked for is among them.
    if (found->second.shared && found->second.onDisk != name) return Lookup::Unknown;
    *onDisk = found->second.onDisk;
    return Lookup::Found;
}

void SetFound(WincePathFacts* facts, bool present, const struct stat* st) {
    if (!facts) return;
    facts->known = present ? WincePathFacts::Known::Present : WincePathFacts::Known::Missing;
    facts->haveMode = st != nullptr;
    facts->mode = st ? uint32_t(st->st_mode) : 0;
}

// The device's file system ignores case: a name that is not there as spelled is looked up without
// regard to case, folder by folder from the fixed prefix. Names that match nothing stay as given (a
// file about to be created). Resolves names [first, end).
std::string ResolveCase(const std::string& prefix, const std::vector<std::u16string>& names, size_t first,
                        size_t end, WincePathFacts* facts) {
    std::string current = prefix;
    size_t i = first;
    for (; i < end; ++i) {
        const bool last = i + 1 == end;
        const std::string name = WideToUtf8(names[i]);
        const std::string exact = Join(current, name);
        struct stat st;
        if (lstat(exact.c_str(), &st) == 0) {
            current = exact;
            if (last) SetFound(facts, true, &st);
            continue;
        }
        std::string match;
        const Lookup found = LookUp(current, name, &match);
        if (found == Lookup::Found) {
            current = Join(current, match);
            if (last) SetFound(facts, true, nullptr);
            continue;
        }
        if (found == Lookup::Missing && last) SetFound(facts, false, nullptr);
        break;
    }
    for (; i < end; ++i) current = Join(current, WideToUtf8(names[i]));
    return current;
}

// A path's last name in a folder whose names are held: no question to the file system unless names
// equal but for case leave it open.
void ResolveHeld(const std::string& folder, const std::string& name, std::string* hostPath,
                 WincePathFacts* facts) {
    std::string match;
    *hostPath = Join(folder, name);
    switch (LookUp(folder, name, &match)) {
    case Lookup::Missing: SetFound(facts, false, nullptr); return;
    case Lookup::Found:
        *hostPath = Join(folder, match);
        SetFound(facts, true, nullptr);
        return;
    case Lookup::Unknown: {
        struct stat st;
        if (lstat(hostPath->c_str(), &st) == 0) SetFound(facts, true, &st);
        return;
    }
    case Lookup::FolderMissing: return;
    }
}

// Follows a name this process added to or removed from a folder; answers the kind of a removed name.
uint8_t NoteName(const std::string& hostPath, bool added, uint8_t kind) {
    std::string name;
    const std::string folder = FolderOf(hostPath, &name);
    if (folder.empty()) return kKindUnknown;
    std::lock_guard<std::mutex> hold(gCaseLock);
    auto it = gCaseFolders.find(folder);
    uint8_t removedKind = kKindUnknown;
    if (it != gCaseFolders.end()) {
        struct stat st;
        if (!gHolds &&
            (stat(folder.c_str(), &st) != 0 || it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
            gCaseFolders.erase(it);
            it = gCaseFolders.end();
        } else {
            auto& names = it->second.names;
            if (added) {
                KeepName(&it->second, name, kind);
            } else if (auto at = names.find(FoldedKey(name)); at != names.end()) {
                removedKind = at->second.kind;
                if (at->second.shared) {
                    // Which of the names equal but for case is left, only the folder can say.
                    gCaseFolders.erase(it);
                    it = gCaseFolders.end();
                } else if (at->second.onDisk == name) {
                    names.erase(at);
                }
            }
            if (it != gCaseFolders.end() && !gHolds) Stamp(&it->second, st);
        }
    }
    if (added || removedKind == kKindFile) return removedKind;
    // A folder gone (or a name that may have been one): what was kept of it and below it goes too.
    const std::string below = hostPath + "/";
    auto within = [&](const std::string& path) {
        return path == hostPath || path.compare(0, below.size(), below) == 0;
    };
    for (auto at = gCaseFolders.begin(); at != gCaseFolders.end();)
        at = within(at->first) ? gCaseFolders.erase(at) : std::next(at);
    for (auto at = gHeldFolders.begin(); at != gHeldFolders.end();)
        at = within(at->second) ? gHeldFolders.erase(at) : std::next(at);
    return removedKind;
}

std::string HostCardSetting() {
    const char* card = getenv("TESSARY_HOST_CARD");
    if (!card || !*card) return std::string();
    std::string folder = card;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool FolderNamesHeld() {
    std::lock_guard<std::mutex> hold(gCaseLock);
    return gHolds > 0;
}

} // namespace

void WinceNoteNameAdded(const std::string& hostPath, bool folder) {
    NoteName(hostPath, true, folder ? kKindFolder : kKindFile);
}

void WinceNoteNameRemoved(const std::string& hostPath) { (void)NoteName(hostPath, false, kKindUnknown); }

void WinceNoteNameMoved(const std::string& from, const std::string& to) {
    NoteName(to, true, NoteName(from, false, kKindUnknown));
}

void WinceNoteFolderMade(const std::string& hostPath) {
    NoteName(hostPath, true, kKindFolder);
    std::lock_guard<std::mutex> hold(gCaseLock);
    if (!gHolds) return;
    // Nothing is in a folder just made: its names need no reading.
    struct stat st {};
    CaseFolder empty;
    Stamp(&empty, st);
    gCaseFolders.insert_or_assign(hostPath, std::move(empty));
}

void WinceHoldFolderNames() {
    std::lock_guard<std::mutex> hold(gCaseLock);
    ++gHolds;
}

void WinceReleaseFolderNames() {
    std::lock_guard<std::mutex> hold(gCaseLock);
    if (gHolds == 0 || --gHolds > 0) return;
    // Their stamps were not followed while held: what was kept is read again when next asked.
    gCaseFolders.clear();
    gHeldFolders.clear();
}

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
    // Most paths are plainly not the card's: their first name is not "Host" and no ".." leads back.
    if (!devicePath) return false;
    const WCHAR* p = devicePath;
    while (IsSeparator(*p)) ++p;
    if (WcsNICmp(p, WINCE_HOST_CARD, 4) != 0 && !HasParentName(p)) return false;
    std::vector<std::u16string> names;
    if (!devicePath || !SplitPath(devicePath, names, true)) return false;
    return names.size() == 1 && WcsICmp(names[0].c_str(), WINCE_HOST_CARD) == 0;
}

bool WinceHostPath(LPCWSTR devicePath, std::string& hostPath, bool allowWildcards) {
    return WinceHostPath(devicePath, hostPath, allowWildcards, nullptr);
}

bool WinceHostPath(LPCWSTR devicePath, std::string& hostPath, bool allowWildcards, WincePathFacts* facts) {
    if (facts) *facts = WincePathFacts{};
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
    if (names.size() <= first) return true;
    std::string name;
    const std::string folder = FolderOf(hostPath, &name);
    if (FolderNamesHeld()) {
        // The folder is resolved once for the whole operation, and the last name found in its kept names.
        std::string onDisk;
        {
            std::lock_guard<std::mutex> hold(gCaseLock);
            auto it = gHeldFolders.find(folder);
            if (it != gHeldFolders.end()) onDisk = it->second;
        }
        if (onDisk.empty()) {
            onDisk = names.size() - first >= 2 ? ResolveCase(prefix, names, first, names.size() - 1, nullptr)
                                               : prefix;
            struct stat st;
            // Only a folder that is there is remembered: one made later may take another case.
            if (stat(onDisk.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                std::lock_guard<std::mutex> hold(gCaseLock);
                if (gHolds) gHeldFolders[folder] = onDisk;
            }
        }
        ResolveHeld(onDisk, name, &hostPath, facts);
        return true;
    }
    struct stat st;
    if (lstat(hostPath.c_str(), &st) == 0) {
        SetFound(facts, true, &st);
        return true;
    }
    if (errno != ENOENT) return true;
    // Most misses are a file about to be made in a folder spelled as it is on disk: when the folder is
    // there as spelled, only the last name is looked up without regard to case, instead of every folder
    // from the device's root once more.
    std::string match;
    switch (LookUp(folder, name, &match)) {
    case Lookup::Found:
        // Not there as spelled a moment ago, yet kept as spelled: another writer's change; the disk decides.
        if (match != name) {
            hostPath = Join(folder, match);
            SetFound(facts, true, nullptr);
        }
        break;
    case Lookup::Missing: SetFound(facts, false, nullptr); break;
    case Lookup::FolderMissing:
        if (names.size() - first >= 2) hostPath = ResolveCase(prefix, names, first, names.size(), facts);
        break;
    case Lookup::Unknown: break;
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
