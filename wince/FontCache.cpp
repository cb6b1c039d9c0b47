// fontconfig's answers kept between runs (FontCache.h). The file is a header, the state of every file and
// folder the answers were taken from, the answers, and a hash of all of it; it is read through one
// bounds-checked reader, and a file that is short, damaged or of another layout is ignored (and written
// anew at the program's end).
#include "wince/FontCache.h"

#include "wince/LazyLibrary.h"
#include "wince/Modules.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace gdi {

WINCE_LAZY_GETTER(FontconfigCalls, Fontconfig, "libfontconfig.so.1", WINCE_FONTCONFIG_CALLS)

namespace {

// 2: the hash is taken over 8-byte words (1 hashed a byte at a time); 3: the font files found sound
// follow the answers. A file of another layout fails its hash or its header and is written anew.
constexpr char kMagic[] = "Tessary font answers 3\n";

// How long ago a font file must have been changed last for its state to tell it from a later change.
constexpr int64_t kSettledNs = 2000000000;

// A file or folder as it was when the answers were taken: stat's change marks, or its absence.
struct Source {
    std::string path;
    bool present = false;
    int64_t modified = 0; // nanoseconds
    int64_t size = 0;
    uint64_t inode = 0;
};

Source Look(const std::string& path) {
    Source s;
    s.path = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        s.present = true;
        s.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.size = int64_t(st.st_size);
        s.inode = uint64_t(st.st_ino);
    }
    return s;
}

// An FNV-style hash over the file's bytes, 8 at a time in four lanes folded at the end: a file damaged
// anywhere is told from a whole one (each step is a bijection of the lane), and the file every program
// reads at its start is hashed in a fraction of the byte-at-a-time time.
uint64_t Hash(const char* data, size_t size) {
    constexpr uint64_t kPrime = 0x100000001b3ull;
    uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9ce484222325cbf2ull,
                        0x2325cbf29ce48422ull};
    size_t at = 0;
    for (; size - at >= 32; at += 32)
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, data + at + 8 * i, sizeof word);
            lane[i] = (lane[i] ^ word) * kPrime;
        }
    uint64_t h = uint64_t(size) * kPrime;
    for (uint64_t l : lane) h = (h ^ l) * kPrime;
    for (; at < size; ++at) h = (h ^ uint8_t(data[at])) * kPrime;
    return h;
}

bool Same(const Source& a, const Source& b) {
    return a.present == b.present && a.modified == b.modified && a.size == b.size && a.inode == b.inode;
}

struct Store {
    bool loaded = false;
    bool dirty = false;
    bool saveAtExit = false;
    bool configSources = false; // fontconfig's own files and folders are among the sources
    std::map<std::string, Source> sources;
    std::map<std::string, std::pair<std::string, int>> matches;
    std::map<std::string, std::vector<CachedFamily>> families;
    // Font files found sound, each with its state when it was looked at before the check; and the
    // state of each file asked about in this run, which a check that follows finds sound.
    std::map<std::string, Source> sound;
    std::map<std::string, Source> looked;
};

std::mutex gLock;

Store& TheStore() {
    static Store* store = new Store; // lives to the end: written by the exit handler
    return *store;
}

// ---- Reading ---------------------------------------------------------------------------------------

struct Reader {
    std::string_view data;
    size_t at = 0;
    bool failed = false;
    bool Take(void* out, size_t n) {
        if (failed || n > data.size() - at) {
            failed = true;
            return false;
        }
        std::memcpy(out, data.data() + at, n);
        at += n;
        return true;
    }
    uint64_t U64() {
        uint64_t v = 0;
        Take(&v, sizeof v);
        return v;
    }
    uint32_t U32() {
        uint32_t v = 0;
        Take(&v, sizeof v);
        return v;
    }
    std::string Text() {
        const uint32_t n = U32();
        if (failed || n > data.size() - at) {
            failed = true;
            return std::string();
        }
        std::string s(data.substr(at, n));
        at += n;
        return s;
    }
    // A count of records of at least `least` bytes each, checked against what is left.
    uint32_t Count(size_t least) {
        const uint32_t n = U32();
        if (!failed && least && n > (data.size() - at) / least) failed = true;
        return failed ? 0 : n;
    }
};

// The whole file, read into a buffer that is not first filled with zeros (it is some 300 KB, read at
// every program's start).
bool ReadWhole(const std::string& path, std::unique_ptr<char[]>* out, size_t* size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (64 << 20);
    if (ok) {
        *size = size_t(st.st_size);
        out->reset(new char[*size ? *size : 1]);
        size_t done = 0;
        while (ok && done < *size) {
            const ssize_t got = read(fd, out->get() + done, *size - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += size_t(got);
        }
    }
    close(fd);
    return ok;
}

// A file's or folder's state as the file keeps it (PutSource).
Source ReadSource(Reader& r) {
    Source src;
    src.path = r.Text();
    src.present = r.U32() != 0;
    src.modified = int64_t(r.U64());
    src.size = int64_t(r.U64());
    src.inode = r.U64();
    return src;
}

// Takes the file's answers when everything they were taken from is as it was. Under gLock.
void Load(Store& s) {
    if (s.loaded) return;
    s.loaded = true;
    const std::string path = FontCacheFile();
    std::unique_ptr<char[]> buffer;
    size_t size = 0;
    if (path.empty() || !ReadWhole(path, &buffer, &size) || size < sizeof(uint64_t)) return;
    uint64_t hash = 0;
    const std::string_view data(buffer.get(), size - sizeof hash);
    std::memcpy(&hash, data.data() + data.size(), sizeof hash);
    if (hash != Hash(data.data(), data.size())) return;
    Reader r{data};
    char magic[sizeof kMagic - 1];
    if (!r.Take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return;
    if (r.U32() != sizeof(CachedFamily)) return;
    Store read;
    for (uint32_t n = r.Count(33); n-- && !r.failed;) {
        const Source src = ReadSource(r);
        if (!Same(src, Look(src.path))) return; // changed since: none of the answers holds
        read.sources[src.path] = src;
    }
    for (uint32_t n = r.Count(12); n-- && !r.failed;) {
        std::string key = r.Text(), file = r.Text();
        const int index = int(r.U32());
        read.matches[key] = {file, index};
    }
    for (uint32_t n = r.Count(8); n-- && !r.failed;) {
        std::string key = r.Text();
        std::vector<CachedFamily> list(r.Count(sizeof(CachedFamily)));
        for (CachedFamily& f : list) {
            r.Take(&f, sizeof f);
            // The names are read as ended by a zero: a file that lacks one ends them at their last unit.
            f.font.elfLogFont.lfFaceName[LF_FACESIZE - 1] = 0;
            f.font.elfFullName[LF_FULLFACESIZE - 1] = 0;
            f.font.elfStyle[LF_FACESIZE - 1] = 0;
            f.font.elfScript[LF_FACESIZE - 1] = 0;
        }
        read.families[key] = std::move(list);
    }
    for (uint32_t n = r.Count(32); n-- && !r.failed;) {
        const Source src = ReadSource(r);
        read.sound[src.path] = src;
    }
    if (r.failed || r.at != data.size()) return;
    s.sound = std::move(read.sound);
    s.configSources = !read.matches.empty() || !read.families.empty();
    s.sources = std::move(read.sources);
    s.matches = std::move(read.matches);
    s.families = std::move(read.families);
}

// ---- Writing ---------------------------------------------------------------------------------------

void PutU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void PutText(std::string& out, const std::string& s) {
    PutU32(out, uint32_t(s.size()));
    out += s;
}

void PutSource(std::string& out, const Source& src) {
    PutText(out, src.path);
    PutU32(out, src.present ? 1 : 0);
    PutU64(out, uint64_t(src.modified));
    PutU64(out, uint64_t(src.size));
    PutU64(out, src.inode);
}

bool MakeFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

} // namespace

// Written whole beside the old file and renamed over it: a reader meets the old answers or the new ones.
void FontCacheSave() {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    const std::string path = FontCacheFile();
    if (!s.dirty || path.empty() || !MakeFolders(path)) return;
    std::string out(kMagic, sizeof kMagic - 1);
    PutU32(out, sizeof(CachedFamily));
    PutU32(out, uint32_t(s.sources.size()));
    for (const auto& [name, src] : s.sources) PutSource(out, src);
    PutU32(out, uint32_t(s.matches.size()));
    for (const auto& [key, match] : s.matches) {
        PutText(out, key);
        PutText(out, match.first);
        PutU32(out, uint32_t(match.second));
    }
    PutU32(out, uint32_t(s.families.size()));
    for (const auto& [key, list] : s.families) {
        PutText(out, key);
        PutU32(out, uint32_t(list.size()));
        out.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(CachedFamily));
    }
    PutU32(out, uint32_t(s.sound.size()));
    for (const auto& [name, src] : s.sound) PutSource(out, src);
    PutU64(out, Hash(out.data(), out.size()));
    const std::string temporary = path + "." + std::to_string(getpid()) + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t put = write(fd, out.data() + done, out.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
    const bool whole = done == out.size();
    if (close(fd) != 0 || !whole || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return;
    }
    s.dirty = false;
}

namespace {

void AddSource(Store& s, const std::string& path) {
    if (!path.empty() && !s.sources.count(path)) s.sources[path] = Look(path);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Home(const char* variable, const char* fallback) {
    const char* set = std::getenv(variable);
    if (set && *set == '/') return set;
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + fallback : std::string();
}

// What fontconfig's answers depend on: its configuration files and their folders, its font folders and
// the folder of every font it lists, and the places a user may yet put a configuration or fonts.
void AddConfigSources(Store& s, FcConfig* config) {
    if (s.configSources || !config) return;
    s.configSources = true;
    const FontconfigCalls* fc = Fontconfig();
    if (FcStrList* files = fc->FcConfigGetConfigFiles(config)) {
        while (FcChar8* f = fc->FcStrListNext(files)) {
            AddSource(s, reinterpret_cast<const char*>(f));
            AddSource(s, FolderOf(reinterpret_cast<const char*>(f)));
        }
        fc->FcStrListDone(files);
    }
    if (FcStrList* dirs = fc->FcConfigGetFontDirs(config)) {
        while (FcChar8* d = fc->FcStrListNext(dirs)) AddSource(s, reinterpret_cast<const char*>(d));
        fc->FcStrListDone(dirs);
    }
    std::set<std::string> fontFolders;
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
        FcFontSet* fonts = fc->FcConfigGetFonts(config, which);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (fc->FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                fontFolders.insert(FolderOf(reinterpret_cast<const char*>(file)));
        }
    }
    for (const std::string& folder : fontFolders) AddSource(s, folder);
    const std::string configHome = Home("XDG_CONFIG_HOME", "/.config");
    const std::string data = Home("XDG_DATA_HOME", "/.local/share");
    if (!configHome.empty()) AddSource(s, configHome + "/fontconfig");
    if (!data.empty()) AddSource(s, data + "/fonts");
    if (const char* home = std::getenv("HOME"); home && *home) {
        AddSource(s, std::string(home) + "/.fonts");
        AddSource(s, std::string(home) + "/.fonts.conf");
    }
    AddSource(s, "/etc/fonts");
}

void Kept(Store& s) {
    s.dirty = true;
    if (!s.saveAtExit && !FontCacheFile().empty()) {
        s.saveAtExit = true;
        std::atexit(FontCacheSave);
    }
}

} // namespace

std::string FontCacheFileFor(const std::string& folder, const std::string& program) {
    if (folder.empty()) return std::string();
    // The program's name as it may stand in a file name. By name alone: copies of one program in other
    // folders share its file, so their number does not grow the cache folder.
    const size_t slash = program.rfind('/');
    std::string name;
    for (char c : program.substr(slash == std::string::npos ? 0 : slash + 1))
        name.push_back((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                               c == '_' || c == '.'
                           ? c
                           : '_');
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) return folder + "/tessary/fonts.cache";
    return folder + "/tessary/fonts-" + name + ".cache";
}

std::string FontCacheFile() {
    const char* set = std::getenv("TESSARY_FONT_CACHE");
    if (set && *set) return std::strcmp(set, "off") == 0 ? std::string() : std::string(set);
    // Never destroyed: the answers are written by an exit handler, which may run after static objects go.
    static const std::string* program = new std::string(WinceHostExecutable());
    return FontCacheFileFor(Home("XDG_CACHE_HOME", "/.cache"), *program);
}

bool FontCacheFindMatch(const std::string& key, std::string* file, int* index) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    auto found = s.matches.find(key);
    if (found == s.matches.end()) return false;
    *file = found->second.first;
    *index = found->second.second;
    return true;
}

void FontCacheKeepMatch(FcConfig* config, const std::string& key, const std::string& file, int index) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    AddConfigSources(s, config);
    s.matches[key] = {file, index};
    Kept(s);
}

void FontCacheForgetMatch(const std::string& key) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    if (s.matches.erase(key)) Kept(s);
}

bool FontCacheFindFamilies(const std::string& key, std::vector<CachedFamily>* families) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    auto found = s.families.find(key);
    if (found == s.families.end()) return false;
    *families = found->second;
    return true;
}

void FontCacheKeepFamilies(FcConfig* config, const std::string& key,
                           const std::vector<CachedFamily>& families) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    AddConfigSources(s, config);
    s.families[key] = families;
    Kept(s);
}

void FontCacheDependOn(const std::string& path) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    if (s.sources.count(path)) return;
    AddSource(s, path);
    Kept(s);
}

bool FontCacheFindSound(const std::string& path) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    const Source now = Look(path);
    s.looked[path] = now;
    auto found = s.sound.find(path);
    return now.present && found != s.sound.end() && Same(found->second, now);
}

void FontCacheKeepSound(const std::string& path) {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    Load(s);
    auto looked = s.looked.find(path);
    if (looked == s.looked.end() || !looked->second.present) return;
    // A file changed in the last seconds may change again within the file system's clock tick and keep
    // its state: only a file older than that is taken at its state (a copy just written is checked at
    // every add until it has aged).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (looked->second.modified > nowNs - kSettledNs) return;
    auto kept = s.sound.find(path);
    if (kept != s.sound.end() && Same(kept->second, looked->second)) return;
    s.sound[path] = looked->second;
    Kept(s);
}

void FontCacheReset() {
    std::lock_guard<std::mutex> hold(gLock);
    Store& s = TheStore();
    const bool saveAtExit = s.saveAtExit;
    s = Store();
    s.saveAtExit = saveAtExit;
}

} // namespace gdi
