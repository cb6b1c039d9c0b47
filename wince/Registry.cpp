// The registry file. Its text form, made to survive hand editing:
//
//   Tessary registry 1
//   [HKEY_CURRENT_USER\Software\Tessary]
//   "Name"="text, with \\ \" \n and \u0001 escapes"
//   "Count"=dword:0000002a
//   @="the key's default value"
//   "Raw"=hex(3):01,02,ff
//   ; end
//
// A change takes an exclusive flock on "Registry.lock", reloads the file when it
// changed, applies the change, writes "Registry.txt.tmp", flushes it, renames
// it over the file and flushes the folder: a crash leaves the old or the new
// file, never a torn one, and two programs never undo each other's changes.
#include "wince/Registry.h"

#include "wince/Device.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One named value. An empty name is the key's default value, written as @ in the file. Strings are
// held as raw little-endian bytes with whatever terminator the caller passed, so "A" with its
// terminator is 41 00 00 00.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key's values stay in the order they were first set; that order is both the order of the lines
// in the file and the index RegEnumValueW counts by.
struct Key {
    std::u16string path; // as first written: "HKEY_CURRENT_USER\Software\Tessary"
    std::vector<Value> values;
};

// Keys by their path folded to lower case (names compare without regard to case).
typedef std::map<std::u16string, Key> KeyMap;

// Identifies one state of the file on disk. Save replaces the file by a rename, which brings a new
// inode, so a change shows even when size and time happen to match. The size of -1 marks a missing
// file and keeps it apart from an empty one.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {0, 0};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// What an HKEY points to, unless it is a root. It holds a path rather than a Key pointer because
// Refresh and Change swap the whole map, which would leave such a pointer dangling.
struct OpenKey {
    std::u16string fold; // folded path of the key
};

// Guards all the state below. It is recursive because the Reg functions hold it while they call
// Change, which takes it again.
std::recursive_mutex gLock;
KeyMap gKeys;
// The device root can differ from one call to the next, so the path the keys came from is kept and
// a different path forces a reload.
std::string gLoadedFrom;
Stamp gStamp;
bool gLoaded = false;
unsigned gBadLines = 0;
bool gExitBeforeRename = false;
// Owns the open handles. A handle is looked up here before it is dereferenced, so a closed or
// made-up one gives an error instead of a read of freed memory.
std::set<OpenKey*> gOpenKeys;

// Indexed by the root handle minus 0x80000000, so the order matters: 0x80000001 gives
// HKEY_CURRENT_USER.
const char16_t* const kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                      u"HKEY_USERS"};

std::u16string Fold(const std::u16string& s) {
    std::u16string out(s);
    for (WCHAR& c : out) c = TowLower(c);
    return out;
}

std::string RegistryPath() { return WinceDeviceRoot() + "/Windows/Registry.txt"; }
std::string LockPath() { return WinceDeviceRoot() + "/Windows/Registry.lock"; }

// A failed stat leaves the default stamp with size -1, which Refresh takes as no file.
Stamp StampOf(const std::string& path) {
    Stamp s;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

// ---- Text form -------------------------------------------------------------

void AppendEscaped(std::string& out, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        WCHAR c = s[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
        if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            // The control characters left over, 0x7F and lone surrogates take the four-digit
            // escape. No raw line break can reach the file, which matters because Parse splits the
            // text into lines before it looks at quotes.
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF && !pair)) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        } else if (pair) {
            out += WideToUtf8(s.substr(i, 2));
            // The low surrogate went out with its partner, so the loop must step over it.
            ++i;
        } else {
            out += WideToUtf8(std::u16string(1, c));
        }
    }
}

// Reads a quoted string at line[pos] (at the opening quote); pos ends after the
// closing quote. False on a malformed string.
bool ParseQuoted(const std::string& line, size_t& pos, std::u16string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    // Plain bytes gather here and are converted together, because a UTF-8 character may span
    // several bytes and cannot be converted one byte at a time.
    std::string run;
    out.clear();
    auto flush = [&] {
        out += Utf8ToWide(run);
        run.clear();
    };
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') {
            flush();
            return true;
        }
        if (c != '\\') {
            run.push_back(c);
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
        case '\\': run.push_back('\\'); break;
        case '"': run.push_back('"'); break;
        case 'n': run.push_back('\n'); break;
        case 'r': run.push_back('\r'); break;
        case 't': run.push_back('\t'); break;
        case 'u': {
            // The four digits must all lie within the line; a shorter escape makes the whole
            // string malformed.
            if (pos + 4 > line.size()) return false;
            unsigned v = 0;
            for (int k = 0; k < 4; ++k) {
                char h = line[pos++];
                int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                if (d < 0) return false;
                v = v * 16 + unsigned(d);
            }
            // The bytes gathered so far come before this unit, so they are converted first. The
            // unit then goes straight into the output, which lets a lone surrogate through without
            // a trip through UTF-8.
            flush();
            out.push_back(WCHAR(v));
            break;
        }
        default: return false;
        }
    }
    return false;
}

// A REG_SZ written as a quoted string: whole units, one terminator at the end
// and none inside. Anything else is written as hex bytes.
bool IsPlainString(const Value& v) {
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return false;
    if (v.data.size() < 2 || v.data.size() % 2) return false;
    size_t units = v.data.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        WCHAR c = WCHAR(v.data[2 * i] | (v.data[2 * i + 1] << 8));
        // A zero must stand at the last unit and nowhere else. The bytes 41 00 00 00 pass; 41 00
        // has no terminator and 00 00 41 00 has its zero too early, so both are written as hex and
        // come back byte for byte.
        if ((c == 0) != (i + 1 == units)) return false;
    }
    return true;
}

// Gives the whole file as text, in the map's order. A parent's folded path is a prefix of its
// child's and sorts before it, so parents are written first, and the same keys give the same text
// each time.
std::string Serialize(const KeyMap& keys) {
    std::string out = "Tessary registry 1\n";
    for (const auto& [fold, key] : keys) {
        out += "[";
        out += WideToUtf8(key.path);
        out += "]\n";
        for (const Value& v : key.values) {
            // A default value is written without quotes as @, which ParseValueLine turns back into
            // an empty name.
            if (v.name.empty()) {
                out += "@";
            } else {
                out += "\"";
                AppendEscaped(out, v.name);
                out += "\"";
            }
            out += "=";
            if (IsPlainString(v)) {
                std::u16string text;
                // Stops before the last two bytes, the terminator, which ParseValueLine adds
                // again. For 41 00 00 00 only i = 0 runs, giving "A".
                for (size_t i = 0; i + 2 < v.data.size(); i += 2) text.push_back(WCHAR(v.data[i] | (v.data[i + 1] << 8)));
                out += v.type == REG_EXPAND_SZ ? "expand:\"" : "\"";
                AppendEscaped(out, text);
                // Only a REG_DWORD of exactly four bytes takes this form; one of another size goes
                // out as hex(4) so that its length survives.
                out += "\"";
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char buf[24];
                // The low byte comes first in the data: 2a 00 00 00 prints as dword:0000002a. The
                // top byte is made unsigned before the shift, since 0x80 or more shifted by 24
                // does not fit an int.
                snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (unsigned(v.data[3]) << 24)));
                out += buf;
            } else {
                // The type is written in hex, without padding, so types this code has no name for
                // are kept as well.
                char buf[24];
                snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
                out += buf;
                for (size_t i = 0; i < v.data.size(); ++i) {
                    snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", unsigned(v.data[i]));
                    out += buf;
                }
            }
            out += "\n";
        }
    }
    // The last line tells Parse that the file was not cut short.
    out += "; end\n";
    return out;
}

// Reads pairs of hex digits with commas between them. Empty text gives an empty value, and a comma
// after the last pair is accepted.
bool ParseHex(const std::string& s, std::vector<BYTE>& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (i + 2 > s.size()) return false;
        unsigned v;
        // The isxdigit tests are needed beside sscanf, which skips leading blanks and takes a
        // single digit: it would read " 1" as 1.
        if (sscanf(s.substr(i, 2).c_str(), "%2x", &v) != 1 || !isxdigit((unsigned char)s[i]) ||
            !isxdigit((unsigned char)s[i + 1]))
            return false;
        out.push_back(BYTE(v));
        i += 2;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

// Parses one name=data line. The line must not be empty, since its first character is read at
// once; Parse skips empty lines before it calls. On false, v may be partly filled and is not to be
// used.
bool ParseValueLine(const std::string& line, Value& v) {
    size_t pos = 0;
    if (line[0] == '@') {
        v.name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, pos, v.name)) {
        return false;
    }
    // The position now stands just after the name, so a blank before the equals sign makes the
    // line unreadable.
    if (pos >= line.size() || line[pos] != '=') return false;
    // A value name with a zero (a "\u0000" escape) could be listed but never read or set.
    if (v.name.find(u'\0') != std::u16string::npos) return false;
    std::string data = line.substr(pos + 1);
    std::u16string text;
    size_t p = 0;
    bool expand = data.compare(0, 7, "expand:") == 0;
    if (expand) p = 7;
    if (p < data.size() && data[p] == '"') {
        // The closing quote must be the last character of the line; anything after it makes the
        // line unreadable.
        if (!ParseQuoted(data, p, text) || p != data.size()) return false;
        v.type = expand ? REG_EXPAND_SZ : REG_SZ;
        v.data.clear();
        for (WCHAR c : text) {
            v.data.push_back(BYTE(c & 0xFF));
            v.data.push_back(BYTE(c >> 8));
        }
        // The terminator is not in the text, so it is put back here. An empty string "" thus
        // becomes the two bytes 00 00, not an empty value.
        v.data.push_back(0);
        v.data.push_back(0);
        return true;
    }
    if (data.compare(0, 6, "dword:") == 0) {
        std::string digits = data.substr(6);
        // At most eight digits, so the number fits in 32 bits. Fewer are accepted: dword:2a gives
        // the bytes 2a 00 00 00.
        if (digits.empty() || digits.size() > 8) return false;
        for (char c : digits)
            if (!isxdigit((unsigned char)c)) return false;
        unsigned long n = strtoul(digits.c_str(), nullptr, 16);
        v.type = REG_DWORD;
        v.data = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
        return true;
    }
    if (data.compare(0, 4, "hex(") == 0) {
        size_t close = data.find("):");
        // The type starts at position 4 and has one to eight hex digits, so the closing bracket
        // lies between 5 and 12. In hex(3):01 it is at 5.
        if (close == std::string::npos || close == 4 || close > 12) return false;
        std::string t = data.substr(4, close - 4);
        for (char c : t)
            if (!isxdigit((unsigned char)c)) return false;
        v.type = DWORD(strtoul(t.c_str(), nullptr, 16));
        return ParseHex(data.substr(close + 2), v.data);
    }
    return false;
}

// Compares the part before the first backslash, or the whole path when there is none, with the
// four root names. Short forms such as HKCU are not accepted.
bool ValidRoot(const std::u16string& path) {
    std::u16string root = path.substr(0, path.find(u'\\'));
    for (const char16_t* r : kRootNames)
        if (WcsICmp(root.c_str(), r) == 0) return true;
    return false;
}

void AddKeyPath(KeyMap& keys, const std::u16string& path) {
    // Every key's parents exist too.
    for (size_t i = 0; i <= path.size(); ++i) {
        // Each backslash ends one ancestor and the end of the path ends the key itself.
        // HKEY_CURRENT_USER\Software\Tessary adds three keys: the root, Software and Tessary.
        if (i == path.size() || path[i] == u'\\') {
            std::u16string part = path.substr(0, i);
            std::u16string fold = Fold(part);
            // An existing key is left alone, with its spelling and its values.
            if (!keys.count(fold)) keys[fold].path = part;
        }
    }
}

// Fills keys from the file's text and returns how many problems were found. A bad line is dropped
// and reading goes on, so one slip in hand editing does not lose the rest. Empty text gives no
// keys and no problems.
unsigned Parse(const std::string& text, KeyMap& keys) {
    keys.clear();
    unsigned bad = 0;
    size_t pos = 0;
    bool sawHeader = false, sawEnd = false;
    Key* current = nullptr;
    bool skipping = false;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            ++bad; // a last line without its end: the file was cut short
            eol = text.size();
        }
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Accepts files saved with CR LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!sawHeader) {
            sawHeader = true;
            if (line == "Tessary registry 1") continue;
            // Without the header the line is counted but not dropped: it goes on to the tests
            // below, in case it is a key line already.
            ++bad;
        }
        if (line.empty()) continue;
        if (line[0] == ';') {
            if (line == "; end") sawEnd = true;
            continue;
        }
        // Only blank lines and comments may follow the end mark. Any other line clears the flag
        // again, so text added behind the mark is counted as a problem unless a new mark closes
        // it.
        sawEnd = false;
        if (line[0] == '[') {
            // The last bracket closes the path, since a key name may contain one itself:
            // [HKEY_CURRENT_USER\a]b] names the key a]b.
            size_t close = line.rfind(']');
            std::u16string path = close == std::string::npos ? u"" : Utf8ToWide(line.substr(1, close - 1));
            while (!path.empty() && path.back() == u'\\') path.pop_back();
            // A key the calls could list but never open (JoinPath's rules: no unit below 0x20, a zero
            // among them, and a path shorter than 1024 units) is an unreadable line.
            const bool openable = path.size() < 1024 && std::find_if(path.begin(), path.end(), [](char16_t c) {
                                                            return c < 0x20;
                                                        }) == path.end();
            if (path.empty() || !ValidRoot(path) || path.find(u"\\\\") != std::u16string::npos || !openable) {
                ++bad;
                current = nullptr;
                // The values under a refused key have nowhere to go. They are dropped without
                // being counted, so the whole section counts as one problem.
                skipping = true;
                continue;
            }
            AddKeyPath(keys, path);
            // A key that appears twice in the file is one key: the second section adds to the
            // values of the first.
            current = &keys[Fold(path)];
            skipping = false;
            continue;
        }
        Value v;
        if (!current || !ParseValueLine(line, v)) {
            if (!skipping) ++bad;
            continue;
        }
        std::u16string fold = Fold(v.name);
        bool replaced = false;
        // When a name is repeated, in any case, the last line wins but keeps the place of the
        // first. Names therefore stay unique within a key, as FindValue expects.
        for (Value& old : current->values) {
            if (Fold(old.name) == fold) {
                old = v;
                replaced = true;
            }
        }
        if (!replaced) current->values.push_back(v);
    }
    if (sawHeader && !sawEnd) ++bad;
    return bad;
}

// ---- Loading and saving ------------------------------------------------------

bool ReadWhole(const std::string& path, std::string& out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fd);
    return true;
}

// Keeps the damaged text before it can be lost: the next change writes only the keys that could be
// read. An earlier .bad copy is overwritten.
void KeepBadCopy(const std::string& path, const std::string& text, unsigned bad) {
    std::string copy = path + ".bad";
    FILE* f = fopen(copy.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    fprintf(stderr, "registry: %u unreadable line(s) in %s; the readable part is used, a copy is in %s\n", bad,
            path.c_str(), copy.c_str());
}

// Loads the file when it is not the one in memory. Called with gLock held.
void Refresh() {
    std::string path = RegistryPath();
    // The stamp is taken before the file is read. If another program replaces the file in between,
    // the kept stamp is the older one, and the next call sees a difference and reads again.
    Stamp now = StampOf(path);
    if (gLoaded && path == gLoadedFrom && now == gStamp) return;
    std::string text;
    KeyMap keys;
    unsigned bad = 0;
    // A missing file is not an error; it gives an empty registry.
    if (now.size >= 0 && ReadWhole(path, text)) {
        bad = Parse(text, keys);
        if (bad) KeepBadCopy(path, text, bad);
    }
    // Every pointer into gKeys taken before this line is invalid after it.
    gKeys.swap(keys);
    gLoadedFrom = path;
    gStamp = now;
    gLoaded = true;
    gBadLines = bad;
}

// Writes keys to the registry file, atomically. Returns a platform error.
DWORD Save(const KeyMap& keys) {
    std::string path = RegistryPath();
    std::string folder = path.substr(0, path.find_last_of('/'));
    mkdir(folder.c_str(), 0777);
    // The temporary file is in the same folder as the real one, because rename replaces a file in
    // one step only within one file system.
    std::string temp = path + ".tmp";
    std::string text = Serialize(keys);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return WinceErrorFromErrno(errno);
    size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        if (WinceWriteFailureInjected()) {
            error = errno;
            break;
        }
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(n);
    }
    // The data must be on disk before the rename. Otherwise a crash could leave the new name on a
    // file whose contents were never written.
    if (!error && (WinceWriteFailureInjected() || fsync(fd) != 0)) error = errno;
    close(fd);
    if (error) {
        unlink(temp.c_str());
        return WinceErrorFromErrno(error);
    }
    // Ends the process at the worst moment, with the new file complete but the old one still in
    // place, which is how a crash there would look.
    if (gExitBeforeRename) _exit(0);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        unlink(temp.c_str());
        return WinceErrorFromErrno(error);
    }
    // The rename itself is an entry in the folder, so the folder is flushed too. A failure here is
    // not reported, since the new file is already in place.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return ERROR_SUCCESS;
}

// What a change answers when it found nothing to do (nothing is written).
constexpr LONG kNoChange = -1;

// Runs a change as a locked read-modify-write. change(keys) edits the keys and
// returns ERROR_SUCCESS, kNoChange, or an error to leave everything as it was.
template <typename F> LONG Change(F change) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::string lockPath = LockPath();
    mkdir(lockPath.substr(0, lockPath.find_last_of('/')).c_str(), 0777);
    // The lock is on a file of its own because the registry file is replaced at each save: a lock
    // on that one would stay with the old inode while others locked the new one.
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd >= 0) {
        while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Reads again under the lock, so the change is applied to what other programs last wrote and
    // not to an older copy.
    Refresh();
    // The edit works on a copy. If it fails or cannot be saved, gKeys still matches the file.
    KeyMap keys = gKeys;
    LONG result = change(keys);
    if (result == ERROR_SUCCESS) {
        DWORD saved = Save(keys);
        if (saved == ERROR_SUCCESS) {
            gKeys.swap(keys);
            // Takes the stamp of the file just written, while the lock still keeps other programs
            // out, so the next Refresh does not read our own change back.
            gStamp = StampOf(RegistryPath());
            // The file now holds only text from Serialize, so no unreadable lines are left in it.
            gBadLines = 0;
        } else {
            result = LONG(saved);
        }
    }
    if (lockFd >= 0) close(lockFd); // releases the lock
    return result == kNoChange ? LONG(ERROR_SUCCESS) : result;
}

// ---- Keys --------------------------------------------------------------------

bool IsPredefined(HKEY key) {
    ULONG_PTR v = (ULONG_PTR)key;
    // The range has four handles, one for each entry of kRootNames.
    return v >= 0x80000000 && v <= 0x80000003;
}

// The folded path of an open key; false with the error in *error.
bool KeyPath(HKEY key, std::u16string& fold, LONG* error) {
    if (IsPredefined(key)) {
        fold = Fold(kRootNames[(ULONG_PTR)key - 0x80000000]);
        return true;
    }
    OpenKey* k = reinterpret_cast<OpenKey*>(key);
    // Compares only the pointer's value; k is not dereferenced until it is known to be open.
    if (!gOpenKeys.count(k)) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    fold = k->fold;
    return true;
}

// Joins a subkey to a key's path; false on an invalid name.
bool JoinPath(const std::u16string& base, LPCWSTR subKey, std::u16string& out) {
    out = base;
    if (!subKey) return true;
    std::u16string part;
    for (const WCHAR* p = subKey;; ++p) {
        if (!*p || *p == u'\\') {
            if (!part.empty()) out += u"\\" + part;
            part.clear();
            if (!*p) break;
        } else {
            if (*p < 0x20) return false;
            part.push_back(*p);
        }
    }
    // The limit is on the whole path, root name included, and not on the single name.
    return out.size() < 1024;
}

// Each call makes a new handle, even for a key that is already open, and each one must go to
// RegCloseKey.
HKEY NewKeyHandle(const std::u16string& fold) {
    OpenKey* k = new OpenKey{fold};
    gOpenKeys.insert(k);
    return reinterpret_cast<HKEY>(k);
}

// The open key's record, reloading first; null with *error set.
Key* FindKey(HKEY key, LONG* error) {
    std::u16string fold;
    if (!KeyPath(key, fold, error)) return nullptr;
    Refresh();
    auto it = gKeys.find(fold);
    if (it == gKeys.end()) {
        if (IsPredefined(key)) {
            // A root key exists even before anything was written under it.
            static Key empty;
            empty.values.clear();
            return &empty;
        }
        *error = ERROR_KEY_DELETED;
        return nullptr;
    }
    return &it->second;
}

std::vector<std::u16string> SubKeyNames(const std::u16string& fold) {
    std::vector<std::u16string> names;
    std::u16string prefix = fold + u"\\";
    // Keys with the same prefix lie together in the sorted map, so the walk starts at the first
    // and stops at the first that differs.
    for (auto it = gKeys.lower_bound(prefix); it != gKeys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // A further backslash means a grandchild, which is left out. Under a, the key a\b is
        // listed and a\b\c is not.
        if (it->first.find(u'\\', prefix.size()) == std::u16string::npos)
            names.push_back(it->second.path.substr(it->second.path.find_last_of(u'\\') + 1));
    }
    return names;
}

Value* FindValue(Key& key, LPCWSTR name) {
    // A null name means the default value, the same as an empty one.
    std::u16string fold = Fold(name ? name : u"");
    for (Value& v : key.values)
        if (Fold(v.name) == fold) return &v;
    return nullptr;
}

// Whether a value already holds this type and these bytes: setting it again changes nothing.
bool HoldsSame(const Value& v, DWORD type, const BYTE* data, DWORD dataSize) {
    // The size test for zero keeps memcmp away from the null pointers that empty data may have.
    return v.type == type && v.data.size() == dataSize &&
           (dataSize == 0 || std::memcmp(v.data.data(), data, dataSize) == 0);
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Copies value data out with the platform's rules; strings are terminated.
LONG CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (type) *type = v.type;
    std::vector<BYTE> bytes = v.data;
    if (IsStringType(v.type)) {
        // Half a unit at the end of a string is dropped before the terminator is looked for.
        if (bytes.size() % 2) bytes.pop_back();
        // Stored strings may lack a terminator, because RegSetValueExW keeps the bytes as given.
        // One is added here to the copy, so the size reported can be two more than the size
        // stored.
        if (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0) {
            bytes.push_back(0);
            bytes.push_back(0);
        }
    }
    // With neither a buffer nor a size the call only asks for the type, or whether the value
    // exists.
    if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD room = *dataSize;
    *dataSize = DWORD(bytes.size());
    // A null buffer asks for the size, which has just been set; this is a success.
    if (!data) return ERROR_SUCCESS;
    if (room < bytes.size()) {
        if (IsStringType(v.type) && room >= 2) {
            // Fills the buffer with as many units as fit and a terminator. For "Hello", 12 bytes,
            // and room for 6, units is 2: "He" and a zero are written, and the size tells the
            // caller that 12 are needed.
            DWORD units = room / 2 - 1;
            memcpy(data, bytes.data(), units * 2);
            data[units * 2] = 0;
            data[units * 2 + 1] = 0;
        }
        return ERROR_MORE_DATA;
    }
    // An empty value (a hex value with no bytes) has no bytes to copy, and no pointer to copy from.
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// Copies a name into a buffer of *length units; ERROR_MORE_DATA when it does
// not fit with its terminator.
LONG CopyName(const std::u16string& name, LPWSTR out, LPDWORD length) {
    if (!out || !length) return ERROR_INVALID_PARAMETER;
    // The length given counts the terminator, the one returned does not. A name of 5 units needs
    // 6: with 5 the answer is ERROR_MORE_DATA and the length is left as it was; with 6 it becomes
    // 5.
    if (*length <= name.size()) {
        if (*length > 0) WcsCopy(out, *length, name.c_str());
        return ERROR_MORE_DATA;
    }
    WcsCopy(out, *length, name.c_str());
    *length = DWORD(name.size());
    return ERROR_SUCCESS;
}

} // namespace

unsigned WinceRegistryBadLines() {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Reloads first, so the count belongs to the file as it is now. After a change is saved it is
    // 0.
    Refresh();
    return gBadLines;
}

void WinceRegistryExitBeforeRename(bool enable) { gExitBeforeRename = enable; }

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*, HKEY* result,
                     LPDWORD disposition) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!result) return ERROR_INVALID_PARAMETER;
    std::u16string base, path;
    LONG error = ERROR_SUCCESS;
    if (!KeyPath(key, base, &error)) return error;
    // The copy in memory may be older than the file, so it is reloaded before the base key is
    // declared deleted.
    if (!IsPredefined(key) && !gKeys.count(base)) {
        Refresh();
        if (!gKeys.count(base)) return ERROR_KEY_DELETED;
    }
    // The path keeps the caller's spelling for new names.
    std::u16string display = IsPredefined(key) ? kRootNames[(ULONG_PTR)key - 0x80000000] : gKeys[base].path;
    if (!JoinPath(display, subKey, path)) return ERROR_INVALID_PARAMETER;
    std::u16string fold = Fold(path);
    // A key the file already holds is opened without the lock: the file is only ever replaced whole,
    // so what was read is a state the registry was in, and programs create their keys at every start.
    Refresh();
    if (gKeys.count(fold)) {
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        *result = NewKeyHandle(fold);
        return ERROR_SUCCESS;
    }
    bool existed = false;
    LONG r = Change([&](KeyMap& keys) {
        // Asked again under the lock, because another program may have created the key since the
        // check above.
        existed = keys.count(fold) != 0;
        if (!existed) {
            // Parents keep the spelling they already have.
            AddKeyPath(keys, path);
        }
        return existed ? kNoChange : LONG(ERROR_SUCCESS);
    });
    // On failure no handle is made and the caller's result is left untouched.
    if (r != ERROR_SUCCESS) return r;
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewKeyHandle(fold);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, HKEY* result) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    if (!result) return ERROR_INVALID_PARAMETER;
    std::u16string base, path;
    LONG error = ERROR_SUCCESS;
    if (!KeyPath(key, base, &error)) return error;
    // The folded base is enough here, since opening stores no new spelling.
    if (!JoinPath(base, subKey, path)) return ERROR_INVALID_PARAMETER;
    Refresh();
    std::u16string fold = Fold(path);
    // A root opens even when the file has nothing under it, but only as itself: a missing subkey
    // of a root is still not found.
    if (!gKeys.count(fold) && !(IsPredefined(key) && fold == base)) return ERROR_FILE_NOT_FOUND;
    *result = NewKeyHandle(fold);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    // Roots are not in gOpenKeys and are never freed, so closing one does nothing.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    OpenKey* k = reinterpret_cast<OpenKey*>(key);
    // The handle leaves the set before it is deleted, so closing it a second time gives
    // ERROR_INVALID_HANDLE.
    if (!gOpenKeys.erase(k)) return ERROR_INVALID_HANDLE;
    delete k;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    LONG error = ERROR_SUCCESS;
    Key* k = FindKey(key, &error);
    if (!k) return error;
    Value* v = FindValue(*k, valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    return CopyData(*v, type, data, dataSize);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string fold;
    LONG error = ERROR_SUCCESS;
    if (!KeyPath(key, fold, &error)) return error;
    if (!data && dataSize) return ERROR_INVALID_PARAMETER;
    // A REG_DWORD is held to four bytes, the size Serialize needs for its dword form.
    if (type == REG_DWORD && dataSize != 4) return ERROR_INVALID_PARAMETER;
    std::u16string name = valueName ? valueName : u"";
    // The same value again is seen without the lock, as a key is opened: every start of a program
    // sets its settings, mostly to what they were.
    Refresh();
    // Only a shortcut: if the key or the value is not there, the code below decides under the
    // lock.
    if (auto it = gKeys.find(fold); it != gKeys.end())
        if (const Value* old = FindValue(it->second, name.c_str()); old && HoldsSame(*old, type, data, dataSize))
            return ERROR_SUCCESS;
    // The lambda's return type is deduced, so every return in it must be a LONG; that is why the
    // error codes are cast.
    return Change([&](KeyMap& keys) {
        auto it = keys.find(fold);
        if (it == keys.end()) {
            // A missing root is created on its first value, while any other missing key was
            // deleted after the handle was opened.
            if (!IsPredefined(key)) return LONG(ERROR_KEY_DELETED);
            AddKeyPath(keys, kRootNames[(ULONG_PTR)key - 0x80000000]);
            it = keys.find(fold);
        }
        Value v;
        v.name = name;
        v.type = type;
        v.data.assign(data, data + dataSize);
        if (Value* old = FindValue(it->second, name.c_str())) {
            // The same value again changes nothing: the file is not rewritten (every start of a
            // program sets its settings, and each rewrite waits for the disk twice).
            if (HoldsSame(*old, type, data, dataSize)) return kNoChange;
            v.name = old->name; // a value keeps the spelling it was created with
            *old = v;
        } else
            it->second.values.push_back(v);
        return LONG(ERROR_SUCCESS);
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string fold;
    LONG error = ERROR_SUCCESS;
    if (!KeyPath(key, fold, &error)) return error;
    std::u16string name = Fold(valueName ? valueName : u"");
    return Change([&](KeyMap& keys) {
        auto it = keys.find(fold);
        // A root that was never written has no values, so the value is missing rather than the
        // key.
        if (it == keys.end()) return LONG(IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
        std::vector<Value>& values = it->second.values;
        for (size_t i = 0; i < values.size(); ++i) {
            if (Fold(values[i].name) == name) {
                // The values behind it move down by one index, so a caller that deletes while it
                // counts up with RegEnumValueW skips one.
                values.erase(values.begin() + long(i));
                return LONG(ERROR_SUCCESS);
            }
        }
        // Any answer but ERROR_SUCCESS makes Change drop its copy, so the file is not rewritten.
        return LONG(ERROR_FILE_NOT_FOUND);
    });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string base, path;
    LONG error = ERROR_SUCCESS;
    if (!KeyPath(key, base, &error)) return error;
    // A subkey must be named: a null or empty name would join to the open key itself.
    if (!subKey || !*subKey || !JoinPath(base, subKey, path)) return ERROR_INVALID_PARAMETER;
    std::u16string fold = Fold(path);
    return Change([&](KeyMap& keys) {
        if (!keys.count(fold)) return LONG(ERROR_FILE_NOT_FOUND);
        // Removes the whole branch under the key. With the backslash in the prefix, deleting App
        // takes App\Settings but leaves App2. Open handles to these keys stay valid to close, but
        // then answer ERROR_KEY_DELETED.
        std::u16string prefix = fold + u"\\";
        keys.erase(fold);
        auto it = keys.lower_bound(prefix);
        while (it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = keys.erase(it);
        return LONG(ERROR_SUCCESS);
    });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                   LPDWORD classLength, LPFILETIME lastWriteTime) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string fold;
    LONG error = ERROR_SUCCESS;
    if (!FindKey(key, &error)) return error;
    // Cannot fail here, since FindKey has just accepted the same handle under the same lock.
    KeyPath(key, fold, &error);
    // The list is built anew on each call, in the order of the folded names. Keys added or deleted
    // between calls therefore shift the index.
    std::vector<std::u16string> names = SubKeyNames(fold);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    // Classes and write times are not stored, so they come back as empty and zero.
    if (className && classLength && *classLength) className[0] = 0;
    if (classLength) *classLength = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return CopyName(names[index], name, nameLength);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataSize) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    LONG error = ERROR_SUCCESS;
    Key* k = FindKey(key, &error);
    if (!k) return error;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name goes first: when it does not fit, the type, the data and its size are left
    // untouched.
    LONG r = CopyName(v.name, valueName, valueNameLength);
    if (r != ERROR_SUCCESS) return r;
    return CopyData(v, type, data, dataSize);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, LPFILETIME lastWriteTime) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string fold;
    LONG error = ERROR_SUCCESS;
    Key* k = FindKey(key, &error);
    if (!k) return error;
    KeyPath(key, fold, &error);
    std::vector<std::u16string> names = SubKeyNames(fold);
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    // Longest names are counted in units without the terminator, so a caller adds one for its
    // buffer.
    for (const std::u16string& n : names) maxSub = std::max(maxSub, DWORD(n.size()));
    for (const Value& v : k->values) {
        maxName = std::max(maxName, DWORD(v.name.size()));
        // Strings are given two bytes more because CopyData may add a terminator. The result can
        // be larger than needed but not too small: "A" stored with its terminator counts as 6
        // bytes, though 4 are copied.
        maxData = std::max(maxData, DWORD(v.data.size() + (IsStringType(v.type) ? 2 : 0)));
    }
    if (className && classLength && *classLength) className[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = DWORD(names.size());
    if (maxSubKeyLength) *maxSubKeyLength = maxSub;
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = DWORD(k->values.size());
    if (maxValueNameLength) *maxValueNameLength = maxName;
    if (maxValueLength) *maxValueLength = maxData;
    if (securityDescriptor) *securityDescriptor = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    std::lock_guard<std::recursive_mutex> lock(gLock);
    std::u16string fold;
    LONG error = ERROR_SUCCESS;
    // Only the handle is checked; a bad one is still an error.
    return KeyPath(key, fold, &error) ? ERROR_SUCCESS : error; // every change is on disk already
}
