// The resource compiler: turns a resource script (plain text) and the files it
// names into a compiled resource block (ResourceFormat.h), written either as a
// language resource file or as C++ source that builds the block into a program.
//
//   rescomp SCRIPT --mui OUT.mui
//   rescomp SCRIPT --cpp OUT.cpp
//
// The script, one statement a line ('#' starts a comment line; texts are
// double-quoted UTF-8 with \" \\ \n \t \uXXXX; numbers are decimal or 0x hex):
//   STRING id "text" [FORMAT "conversions"]
//     An empty text is kept as a lone terminator, so that it differs from an
//     absent string. FORMAT marks a text the programs format: it lists the
//     conversions the callers pass ("%s%d"), and the text must use exactly
//     those kinds of arguments in that order (flags and widths may differ).
//   BITMAP id "file.bmp"      ICON id "file.ico"      CURSOR id "file.cur"
//   RCDATA id "file"          RCDATA id { word word ... }   (16-bit words; 0x12345678L is 32-bit)
//   DATA type id "file"
//   INCLUDE "other.rc"        (its statements take the place of the line)
//   INCLUDE "other.rc" PROGRAM NAME     the same, inside a program scope
//   PROGRAM NAME  ...  END PROGRAM      a program scope: what it defines goes to
//     that program's table (NAME is the program's window class, SCRIBON), which
//     the loader searches before the shared one. Two programs may use the same
//     identifier for texts of their own; an identifier used twice in one scope,
//     or in a program's scope and the shared one, is refused.
//   MENU id                   then POPUP "text" ... END, ITEM "text" id [GRAYED] [CHECKED], SEPARATOR; END
//   MENUBAR id                then one or two soft keys, then END:
//     BUTTON id "text" [GRAYED]          a command (BUTTON id STRING sid takes string sid's text)
//     POPUP id "text" [GRAYED]           a pop-up menu: its items as in MENU, then END
//   DIALOG id x y w h "caption" [STYLE styles] [EXSTYLE styles] [FONT size "face"]
//     CONTROL "text" id "class" styles x y w h [exstyles] [BUDDY id]
//   END
// Styles are names and numbers joined by '|' without blanks (WS_TABSTOP|ES_PASSWORD|0x10);
// a term with '~' in front takes its bits away. A control starts from
// WS_CHILD|WS_VISIBLE (so "~WS_VISIBLE" hides it). Classes are BUTTON, EDIT,
// STATIC, LISTBOX, SCROLLBAR, COMBOBOX, msctls_updown32 (UPDOWN) and
// SysTabControl32 (TABCONTROL); BUDDY names the up-down control's buddy, which
// must be a control of the same dialog. A dialog's control ids are its own
// (IDC_STATIC, -1, may repeat).
// Files are relative to the script's folder.
#include "wince/ResourceFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Resource {
    uint32_t type;
    uint32_t id;
    std::vector<unsigned char> data;
    uint32_t program = 0; // 0 shared, else 1 + the program's index
};

struct Fail {
    int line;
    std::string what;
};

struct Token {
    bool quoted;
    std::string text;
};

std::u16string Utf16(const std::string& s, int line) {
    std::u16string r;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0)) throw Fail{line, "text is not UTF-8"};
        uint32_t v = n == 0 ? c : (c & (0x3F >> n));
        for (int k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) throw Fail{line, "text is not UTF-8"};
            v = (v << 6) | (d & 0x3F);
        }
        i += n + 1;
        if (v >= 0x10000) {
            r.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            r.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            r.push_back(static_cast<char16_t>(v));
        }
    }
    return r;
}

std::vector<Token> Tokens(const std::string& line, int number) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string t;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\' || i >= line.size()) {
                    t.push_back(d);
                    continue;
                }
                char e = line[i++];
                if (e == 'n') t.push_back('\n');
                else if (e == 't') t.push_back('\t');
                else if (e == 'u' && i + 4 <= line.size()) {
                    uint32_t v = static_cast<uint32_t>(strtoul(line.substr(i, 4).c_str(), nullptr, 16));
                    i += 4;
                    if (v < 0x80) t.push_back(static_cast<char>(v));
                    else if (v < 0x800) {
                        t.push_back(static_cast<char>(0xC0 | (v >> 6)));
                        t.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                    } else {
                        t.push_back(static_cast<char>(0xE0 | (v >> 12)));
                        t.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
                        t.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                    }
                } else t.push_back(e);
            }
            if (!closed) throw Fail{number, "unterminated text"};
            out.push_back(Token{true, t});
            continue;
        }
        std::string t;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ',') t.push_back(line[i++]);
        out.push_back(Token{false, t});
    }
    return out;
}

// The kinds of argument a printf-style text takes, in order, one letter each:
// 'i' a 32-bit integer or character, 'q' a 64-bit one, 'f' a double, 's' a
// wide string, 'a' a narrow string, 'p' a pointer. Refuses what no caller may
// pass through a translated text (%n, numbered arguments, unknown conversions).
std::string FormatKinds(const std::u16string& text, int line) {
    std::string kinds;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (++i >= text.size()) throw Fail{line, "format ends in '%'"};
        if (text[i] == u'%') continue;
        while (i < text.size() && (text[i] == u'-' || text[i] == u'+' || text[i] == u' ' || text[i] == u'#' ||
                                   text[i] == u'0'))
            ++i;
        auto width = [&] {
            if (i < text.size() && text[i] == u'*') {
                kinds += 'i';
                ++i;
                return;
            }
            size_t start = i;
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
            if (i < text.size() && text[i] == u'$' && i > start) throw Fail{line, "numbered format arguments are not allowed"};
        };
        width();
        if (i < text.size() && text[i] == u'.') {
            ++i;
            width();
        }
        int size = 0; // -1 h, 1 l, 2 ll/I64
        if (i < text.size() && text[i] == u'h') {
            size = -1;
            ++i;
        } else if (i + 1 < text.size() && text[i] == u'l' && text[i + 1] == u'l') {
            size = 2;
            i += 2;
        } else if (i < text.size() && text[i] == u'l') {
            size = 1;
            ++i;
        } else if (i + 2 < text.size() && text[i] == u'I' && text[i + 1] == u'6' && text[i + 2] == u'4') {
            size = 2;
            i += 3;
        }
        if (i >= text.size()) throw Fail{line, "format ends in a conversion"};
        switch (text[i]) {
        case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
            kinds += size == 2 ? 'q' : 'i';
            break;
        case u'c': case u'C':
            kinds += 'i';
            break;
        case u'e': case u'E': case u'f': case u'g': case u'G':
            kinds += 'f';
            break;
        case u's':
            kinds += size == -1 ? 'a' : 's';
            break;
        case u'S':
            kinds += size == 1 ? 's' : 'a';
            break;
        case u'p':
            kinds += 'p';
            break;
        case u'n':
            throw Fail{line, "the format conversion %n is not allowed"};
        default:
            throw Fail{line, "unknown format conversion '%" + std::string(1, static_cast<char>(text[i])) + "'"};
        }
    }
    return kinds;
}

uint64_t Number(const Token& t, int line, uint64_t max) {
    if (t.quoted || t.text.empty()) throw Fail{line, "a number was expected"};
    std::string s = t.text;
    bool negative = s[0] == '-';
    if (negative) s = s.substr(1);
    if (!s.empty() && (s.back() == 'L' || s.back() == 'l')) s.pop_back();
    char* end = nullptr;
    uint64_t v = strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end) throw Fail{line, "'" + t.text + "' is not a number"};
    if (negative) v = static_cast<uint64_t>(-static_cast<int64_t>(v)) & max;
    if (v > max) throw Fail{line, "'" + t.text + "' is too large"};
    return v;
}

// The style names a script may use, with the platform's values.
const std::map<std::string, uint32_t>& StyleNames() {
    static const std::map<std::string, uint32_t> names = {
        {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
        {"WS_NONAVDONEBUTTON", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TOOLWINDOW", 0x80},
        {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTROLPARENT", 0x10000},
        {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_NOACTIVATE", 0x08000000}, {"WS_EX_CAPTIONOKBTN", 0x80000000},
        {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
        {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_LEFT", 0x100},
        {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00},
        {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_BITMAP", 0xE}, {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
        {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
        {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000},
        {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
        {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800}, {"CBS_UPPERCASE", 0x2000},
        {"CBS_LOWERCASE", 0x4000},
        {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
        {"UDS_WRAP", 0x1}, {"UDS_SETBUDDYINT", 0x2}, {"UDS_ALIGNRIGHT", 0x4}, {"UDS_ALIGNLEFT", 0x8},
        {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20}, {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80},
        {"TCS_BOTTOM", 0x2}, {"TCS_FIXEDWIDTH", 0x400}, {"TCS_FOCUSNEVER", 0x8000},
    };
    return names;
}

// "A|B|0x10|~C" over a starting value.
uint32_t Styles(const Token& t, int line, uint32_t start) {
    if (t.quoted || t.text.empty()) throw Fail{line, "styles were expected"};
    uint32_t v = start;
    size_t at = 0;
    while (at <= t.text.size()) {
        size_t bar = t.text.find('|', at);
        std::string term = t.text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        bool remove = !term.empty() && term[0] == '~';
        if (remove) term = term.substr(1);
        if (term.empty()) throw Fail{line, "an empty style in '" + t.text + "'"};
        uint32_t bits;
        if ((term[0] >= '0' && term[0] <= '9') || term[0] == '-') {
            bits = static_cast<uint32_t>(Number(Token{false, term}, line, 0xFFFFFFFF));
        } else {
            auto it = StyleNames().find(term);
            if (it == StyleNames().end()) throw Fail{line, "unknown style name '" + term + "'"};
            bits = it->second;
        }
        v = remove ? v & ~bits : v | bits;
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    return v;
}

void Put16(std::vector<unsigned char>& d, uint32_t v) {
    d.push_back(static_cast<unsigned char>(v));
    d.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& d, uint32_t v) {
    Put16(d, v & 0xFFFF);
    Put16(d, v >> 16);
}
void PutText(std::vector<unsigned char>& d, const std::u16string& s) {
    for (char16_t c : s) Put16(d, c);
    Put16(d, 0);
}
void Align4(std::vector<unsigned char>& d) {
    while (d.size() % 4) d.push_back(0);
}

// A program scope's name: the window class the loader is told at start-up.
bool ProgramNameValid(const std::string& name) {
    if (name.empty() || name.size() >= kWinceResourceProgramNameSize)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool IsScopeEnd(const std::vector<Token>& t) {
    return t.size() == 2 && !t[0].quoted && t[0].text == "END" && !t[1].quoted && t[1].text == "PROGRAM";
}

// Where a line of the combined script came from, for messages.
struct ScriptOrigin {
    std::string file;
    int line;
};

std::vector<unsigned char> ReadFile(const std::string& path, int line) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw Fail{line, "cannot read '" + path + "'"};
    std::stringstream s;
    s << f.rdbuf();
    std::string bytes = s.str();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

class Compiler {
public:
    Compiler(std::string folder, const std::vector<ScriptOrigin>* origins)
        : folder_(std::move(folder)), origins_(origins) {}

    void Run(std::vector<std::string> lines) {
        lines_ = std::move(lines);
        int scopeLine = 0;
        while (next_ < lines_.size()) {
            int number = static_cast<int>(next_) + 1;
            std::vector<Token> t = Tokens(lines_[next_++], number);
            if (t.empty() || (!t[0].quoted && t[0].text[0] == '#')) continue;
            if (!t[0].quoted && t[0].text == "PROGRAM") {
                if (t.size() != 2 || t[1].quoted || !ProgramNameValid(t[1].text))
                    throw Fail{number, "PROGRAM takes a name of capitals, digits and '_' (at most " +
                                           std::to_string(kWinceResourceProgramNameSize - 1) + ")"};
                if (program_)
                    throw Fail{number, "program scopes do not nest"};
                size_t i = 0;
                while (i < programs_.size() && programs_[i] != t[1].text)
                    ++i;
                if (i == programs_.size())
                    programs_.push_back(t[1].text);
                program_ = static_cast<uint32_t>(i) + 1;
                scopeLine = number;
                continue;
            }
            if (IsScopeEnd(t)) {
                if (!program_)
                    throw Fail{number, "END PROGRAM without PROGRAM"};
                program_ = 0;
                continue;
            }
            Statement(t, number);
        }
        if (program_)
            throw Fail{scopeLine, "PROGRAM has no END PROGRAM"};
    }

    std::vector<unsigned char> Block() {
        // Strings: one block of 16 per (id / 16 + 1) in each scope.
        std::map<std::pair<uint32_t, uint32_t>, std::vector<std::u16string>> blocks;
        for (auto& [key, text] : strings_) {
            auto& b = blocks[{key.first, key.second / 16 + 1}];
            b.resize(16);
            b[key.second % 16] = text;
        }
        for (auto& [key, texts] : blocks) {
            Resource r{6, key.second, {}, key.first};
            for (const std::u16string& s : texts) {
                Put16(r.data, static_cast<uint32_t>(s.size()));
                for (char16_t c : s) Put16(r.data, c);
            }
            resources_.push_back(r);
        }
        std::vector<unsigned char> out;
        Put32(out, kWinceResourceMagic);
        Put32(out, kWinceResourceVersion);
        Put32(out, static_cast<uint32_t>(resources_.size()));
        Put32(out, static_cast<uint32_t>(programs_.size()));
        uint32_t offset = kWinceResourceHeaderSize +
                          static_cast<uint32_t>(resources_.size()) * kWinceResourceEntrySize +
                          static_cast<uint32_t>(programs_.size()) * kWinceResourceProgramNameSize;
        for (const Resource& r : resources_) {
            Put32(out, r.type);
            Put32(out, r.id);
            Put16(out, 0x0409);
            Put16(out, r.program);
            Put32(out, offset);
            Put32(out, static_cast<uint32_t>(r.data.size()));
            Put32(out, 0);
            offset += (static_cast<uint32_t>(r.data.size()) + 3) & ~3u;
        }
        for (const std::string& name : programs_) {
            out.insert(out.end(), name.begin(), name.end());
            out.resize(out.size() + kWinceResourceProgramNameSize - name.size(), 0);
        }
        for (const Resource& r : resources_) {
            out.insert(out.end(), r.data.begin(), r.data.end());
            Align4(out);
        }
        return out;
    }

private:
    // "file:line" of a line of the combined script.
    std::string Where(int line) const {
        if (origins_ && line >= 1 && static_cast<size_t>(line) <= origins_->size()) {
            const ScriptOrigin& o = (*origins_)[static_cast<size_t>(line) - 1];
            size_t slash = o.file.rfind('/');
            return o.file.substr(slash == std::string::npos ? 0 : slash + 1) + ":" + std::to_string(o.line);
        }
        return "line " + std::to_string(line);
    }

    // Refuses what (type, id) in the current scope would silently hide or
    // replace: the same identifier earlier in this scope, or, between a
    // program's scope and the shared one, in the other of the two (the loader
    // would show one of them in that program and never the other).
    void CheckFree(const char* what, uint32_t id, const std::map<std::pair<uint32_t, uint32_t>, int>& defined,
                   int line) const {
        auto named = [&](uint32_t program) {
            return program ? "program " + programs_[program - 1] : std::string("shared");
        };
        auto at = defined.find({program_, id});
        if (at != defined.end())
            throw Fail{line, std::string(what) + " " + std::to_string(id) + " is defined twice (first at " +
                                 Where(at->second) + ")"};
        if (program_) {
            at = defined.find({0, id});
            if (at != defined.end())
                throw Fail{line, std::string(what) + " " + std::to_string(id) + " of " + named(program_) +
                                     " repeats the shared one at " + Where(at->second)};
            return;
        }
        for (const auto& [key, where] : defined)
            if (key.first != 0 && key.second == id)
                throw Fail{line, std::string("shared ") + what + " " + std::to_string(id) +
                                     " repeats the one of " + named(key.first) + " at " + Where(where)};
    }

    void Add(uint32_t type, uint32_t id, std::vector<unsigned char> data, int line) {
        auto& defined = defined_[type];
        CheckFree("resource", id, defined, line);
        defined[{program_, id}] = line;
        resources_.push_back(Resource{type, id, std::move(data), program_});
    }

    std::string Path(const Token& t, int line) {
        if (!t.quoted) throw Fail{line, "a quoted file name was expected"};
        return t.text.size() && t.text[0] == '/' ? t.text : folder_ + "/" + t.text;
    }

    void Statement(const std::vector<Token>& t, int line) {
        const std::string& verb = t[0].text;
        auto need = [&](size_t n) {
            if (t.size() != n) throw Fail{line, verb + " takes " + std::to_string(n - 1) + " values"};
        };
        if (verb == "STRING") {
            if (t.size() != 3 && (t.size() != 5 || t[3].quoted || t[3].text != "FORMAT" || !t[4].quoted))
                throw Fail{line, "STRING takes an id, a quoted text and optionally FORMAT \"conversions\""};
            uint32_t id = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
            if (!t[2].quoted) throw Fail{line, "STRING takes a quoted text"};
            auto& defined = defined_[6];
            CheckFree("string", id, defined, line);
            std::u16string s = Utf16(t[2].text, line);
            if (s.size() > 0xFFFE) throw Fail{line, "string too long"};
            if (t.size() == 5) {
                std::string declared = FormatKinds(Utf16(t[4].text, line), line);
                std::string used = FormatKinds(s, line);
                if (declared != used)
                    throw Fail{line, "string " + std::to_string(id) + " does not take the arguments FORMAT \"" +
                                         t[4].text + "\" names"};
            }
            // A present but empty string is a lone terminator; length 0 means absent.
            if (s.empty()) s.push_back(0);
            defined[{program_, id}] = line;
            strings_[{program_, id}] = s;
        } else if (verb == "BITMAP") {
            need(3);
            std::vector<unsigned char> bmp = ReadFile(Path(t[2], line), line);
            if (bmp.size() < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') throw Fail{line, "not a BMP file"};
            Add(2, static_cast<uint32_t>(Number(t[1], line, 0xFFFF)), std::vector<unsigned char>(bmp.begin() + 14, bmp.end()), line);
        } else if (verb == "ICON" || verb == "CURSOR") {
            need(3);
            Add(verb == "ICON" ? 14 : 12, static_cast<uint32_t>(Number(t[1], line, 0xFFFF)), ReadFile(Path(t[2], line), line), line);
        } else if (verb == "DATA") {
            need(4);
            uint32_t type = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
            Add(type, static_cast<uint32_t>(Number(t[2], line, 0xFFFF)), ReadFile(Path(t[3], line), line), line);
        } else if (verb == "RCDATA") {
            if (t.size() < 3) throw Fail{line, "RCDATA takes an id and a file or { words }"};
            uint32_t id = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
            if (t[2].quoted) {
                need(3);
                Add(10, id, ReadFile(Path(t[2], line), line), line);
                return;
            }
            if (t[2].text != "{" || t.back().text != "}") throw Fail{line, "RCDATA words go between { and }"};
            std::vector<unsigned char> d;
            for (size_t i = 3; i + 1 < t.size(); ++i) {
                bool wide = !t[i].quoted && !t[i].text.empty() && (t[i].text.back() == 'L' || t[i].text.back() == 'l');
                uint64_t v = Number(t[i], line, wide ? 0xFFFFFFFFu : 0xFFFFu);
                if (wide) Put32(d, static_cast<uint32_t>(v));
                else Put16(d, static_cast<uint32_t>(v));
            }
            Add(10, id, d, line);
        } else if (verb == "MENU") {
            need(2);
            uint32_t id = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
            std::vector<unsigned char> d;
            Put16(d, 0); // version
            Put16(d, 0); // header size
            Menu(d, line, 0);
            Add(4, id, d, line);
        } else if (verb == "MENUBAR") {
            need(2);
            MenuBar(static_cast<uint32_t>(Number(t[1], line, 0xFFFF)), line);
        } else if (verb == "DIALOG") {
            Dialog(t, line);
        } else {
            throw Fail{line, "unknown statement '" + verb + "'"};
        }
    }

    // Items up to the matching END; the last of each level carries MF_END.
    void Menu(std::vector<unsigned char>& d, int openLine, int depth) {
        if (depth > 8) throw Fail{openLine, "menus nest too deep"};
        size_t lastFlags = SIZE_MAX;
        for (;;) {
            if (next_ >= lines_.size()) throw Fail{openLine, "MENU has no END"};
            int line = static_cast<int>(next_) + 1;
            std::vector<Token> t = Tokens(lines_[next_++], line);
            if (t.empty() || (!t[0].quoted && t[0].text[0] == '#')) continue;
            if (IsScopeEnd(t))
                throw Fail{openLine, "MENU has no END"};
            const std::string& verb = t[0].text;
            if (verb == "END") break;
            size_t flagsAt = d.size();
            if (verb == "POPUP") {
                if (t.size() != 2 || !t[1].quoted) throw Fail{line, "POPUP takes a quoted text"};
                Put16(d, 0x10);
                PutText(d, Utf16(t[1].text, line));
                Menu(d, line, depth + 1);
            } else if (verb == "ITEM") {
                if (t.size() < 3 || !t[1].quoted) throw Fail{line, "ITEM takes a quoted text and a command"};
                uint32_t flags = 0;
                for (size_t i = 3; i < t.size(); ++i) {
                    if (t[i].text == "GRAYED") flags |= 0x1;
                    else if (t[i].text == "CHECKED") flags |= 0x8;
                    else throw Fail{line, "unknown item option '" + t[i].text + "'"};
                }
                Put16(d, flags);
                Put16(d, static_cast<uint32_t>(Number(t[2], line, 0xFFFF)));
                PutText(d, Utf16(t[1].text, line));
            } else if (verb == "SEPARATOR") {
                Put16(d, 0);
                Put16(d, 0);
                Put16(d, 0);
            } else {
                throw Fail{line, "unknown menu statement '" + verb + "'"};
            }
            lastFlags = flagsAt;
        }
        if (lastFlags == SIZE_MAX) throw Fail{openLine, "an empty menu"};
        d[lastFlags] |= 0x80;
    }

    // The soft keys of a menu bar (Menu.h, RT_MENUBAR 240): version 1, the count,
    // then per key its id, flags (1 pop-up, 2 string id, 4 greyed), string id,
    // a reserved word, its text, and a pop-up's items.
    void MenuBar(uint32_t id, int openLine) {
        std::vector<unsigned char> keys;
        int count = 0;
        for (;;) {
            if (next_ >= lines_.size()) throw Fail{openLine, "MENUBAR has no END"};
            int line = static_cast<int>(next_) + 1;
            std::vector<Token> t = Tokens(lines_[next_++], line);
            if (t.empty() || (!t[0].quoted && t[0].text[0] == '#')) continue;
            if (IsScopeEnd(t))
                throw Fail{openLine, "MENUBAR has no END"};
            const std::string& verb = t[0].text;
            if (verb == "END") break;
            if (verb != "BUTTON" && verb != "POPUP") throw Fail{line, "unknown menu bar statement '" + verb + "'"};
            if (++count > 2) throw Fail{line, "a menu bar has two soft keys at most"};
            if (t.size() < 3) throw Fail{line, verb + " takes an id and a quoted text or STRING id"};
            uint32_t keyId = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
            uint32_t flags = verb == "POPUP" ? 1 : 0;
            uint32_t stringId = 0;
            std::u16string text;
            size_t i = 2;
            if (t[2].quoted) {
                text = Utf16(t[2].text, line);
                i = 3;
            } else if (t[2].text == "STRING" && t.size() >= 4) {
                flags |= 2;
                stringId = static_cast<uint32_t>(Number(t[3], line, 0xFFFF));
                i = 4;
            } else {
                throw Fail{line, verb + " takes an id and a quoted text or STRING id"};
            }
            for (; i < t.size(); ++i) {
                if (t[i].text == "GRAYED") flags |= 4;
                else throw Fail{line, "unknown soft key option '" + t[i].text + "'"};
            }
            Put16(keys, keyId);
            Put16(keys, flags);
            Put16(keys, stringId);
            Put16(keys, 0);
            PutText(keys, text);
            if (flags & 1) Menu(keys, line, 0);
        }
        if (count == 0) throw Fail{openLine, "a menu bar without soft keys"};
        std::vector<unsigned char> d;
        Put16(d, 1);
        Put16(d, static_cast<uint32_t>(count));
        d.insert(d.end(), keys.begin(), keys.end());
        Add(240, id, d, openLine);
    }

    void Dialog(const std::vector<Token>& t, int line) {
        if (t.size() < 7 || !t[6].quoted) throw Fail{line, "DIALOG takes id x y w h \"caption\""};
        uint32_t id = static_cast<uint32_t>(Number(t[1], line, 0xFFFF));
        int16_t box[4];
        for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(Number(t[2 + i], line, 0xFFFF));
        uint32_t style = 0x80C80000; // WS_POPUP | WS_CAPTION | WS_SYSMENU
        uint32_t exStyle = 0;
        int fontSize = -1;
        std::string face;
        for (size_t i = 7; i < t.size(); ++i) {
            if (t[i].text == "STYLE" && i + 1 < t.size()) style = Styles(t[++i], line, 0);
            else if (t[i].text == "EXSTYLE" && i + 1 < t.size()) exStyle = Styles(t[++i], line, 0);
            else if (t[i].text == "FONT" && i + 2 < t.size() && t[i + 2].quoted) {
                fontSize = static_cast<int>(Number(t[++i], line, 0xFFFF));
                face = t[++i].text;
            } else throw Fail{line, "unknown dialog option '" + t[i].text + "'"};
        }
        if (fontSize >= 0) style |= 0x40; // DS_SETFONT
        std::vector<std::vector<unsigned char>> items;
        std::map<uint32_t, int> ids;                 // id and its line
        std::vector<std::pair<uint32_t, int>> buddies; // buddy id and the line naming it
        for (;;) {
            if (next_ >= lines_.size()) throw Fail{line, "DIALOG has no END"};
            int l = static_cast<int>(next_) + 1;
            std::vector<Token> c = Tokens(lines_[next_++], l);
            if (c.empty() || (!c[0].quoted && c[0].text[0] == '#')) continue;
            if (IsScopeEnd(c))
                throw Fail{line, "DIALOG has no END"};
            if (c[0].text == "END") break;
            if (c[0].text != "CONTROL" || c.size() < 9 || !c[1].quoted || !c[3].quoted)
                throw Fail{l, "CONTROL takes \"text\" id \"class\" styles x y w h [exstyles] [BUDDY id]"};
            static const std::map<std::string, uint32_t> atoms = {{"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82},
                                                                   {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
            static const std::map<std::string, std::string> named = {{"MSCTLS_UPDOWN32", "msctls_updown32"},
                                                                     {"UPDOWN", "msctls_updown32"},
                                                                     {"SYSTABCONTROL32", "SysTabControl32"},
                                                                     {"TABCONTROL", "SysTabControl32"}};
            std::string cls;
            for (char ch : c[3].text) cls.push_back(static_cast<char>(toupper(static_cast<unsigned char>(ch))));
            auto atom = atoms.find(cls);
            auto name = named.find(cls);
            if (atom == atoms.end() && name == named.end()) throw Fail{l, "unknown control class '" + c[3].text + "'"};
            uint32_t id = static_cast<uint32_t>(Number(c[2], l, 0xFFFF));
            if (id != 0xFFFF) {
                if (ids.count(id))
                    throw Fail{l, "control id " + std::to_string(id) + " is already used on line " + std::to_string(ids[id])};
                ids[id] = l;
            }
            uint32_t exStyle = 0;
            int buddy = -1;
            for (size_t i = 9; i < c.size(); ++i) {
                if (!c[i].quoted && c[i].text == "BUDDY") {
                    if (i + 1 >= c.size()) throw Fail{l, "BUDDY takes a control id"};
                    if (name == named.end() || name->second != "msctls_updown32")
                        throw Fail{l, "only an up-down control has a BUDDY"};
                    buddy = static_cast<int>(Number(c[++i], l, 0xFFFF));
                    buddies.push_back({static_cast<uint32_t>(buddy), l});
                } else {
                    exStyle = Styles(c[i], l, 0);
                }
            }
            std::vector<unsigned char> d;
            Put32(d, Styles(c[4], l, 0x50000000)); // WS_CHILD | WS_VISIBLE unless taken away
            Put32(d, exStyle);
            for (int i = 0; i < 4; ++i) Put16(d, static_cast<uint32_t>(Number(c[5 + i], l, 0xFFFF)));
            Put16(d, id);
            if (atom != atoms.end()) {
                Put16(d, 0xFFFF);
                Put16(d, atom->second);
            } else {
                PutText(d, Utf16(name->second, l));
            }
            PutText(d, Utf16(c[1].text, l));
            if (buddy >= 0) {
                // Creation data: its own size in bytes (with this word), then the buddy's id.
                Put16(d, 4);
                Put16(d, static_cast<uint32_t>(buddy));
            } else {
                Put16(d, 0); // no creation data
            }
            items.push_back(d);
        }
        for (const auto& [buddy, l] : buddies)
            if (!ids.count(buddy)) throw Fail{l, "buddy " + std::to_string(buddy) + " is not a control of the dialog"};
        std::vector<unsigned char> d;
        Put32(d, style);
        Put32(d, exStyle);
        Put16(d, static_cast<uint32_t>(items.size()));
        for (int16_t v : box) Put16(d, static_cast<uint16_t>(v));
        Put16(d, 0); // no menu
        Put16(d, 0); // the standard dialog class
        PutText(d, Utf16(t[6].text, line));
        if (fontSize >= 0) {
            Put16(d, static_cast<uint32_t>(fontSize));
            PutText(d, Utf16(face, line));
        }
        for (const auto& item : items) {
            Align4(d);
            d.insert(d.end(), item.begin(), item.end());
        }
        Add(5, id, d, line);
    }

    std::string folder_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    const std::vector<ScriptOrigin>* origins_;
    std::vector<Resource> resources_;
    std::map<std::pair<uint32_t, uint32_t>, std::u16string> strings_; // (program, id)
    // Where each (program, id) of a type was defined, for the duplicate checks.
    std::map<uint32_t, std::map<std::pair<uint32_t, uint32_t>, int>> defined_;
    std::vector<std::string> programs_;
    uint32_t program_ = 0; // the scope being read: 0 shared
};

bool WriteAll(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

// Reads a script with the scripts it includes in their place. False with a
// message on a file that cannot be read, a malformed INCLUDE or includes nested
// too deep (a script that includes itself).
bool ReadScript(const std::string& path, int depth, std::vector<std::string>& lines,
                std::vector<ScriptOrigin>& origins, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = path + ": cannot read";
        return false;
    }
    std::string folder = path.rfind('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    int number = 0;
    for (std::string line; std::getline(f, line);) {
        ++number;
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 7, "INCLUDE") == 0 &&
            (line.size() == first + 7 || line[first + 7] == ' ' || line[first + 7] == '\t')) {
            std::vector<Token> t;
            try {
                t = Tokens(line, number);
            } catch (const Fail& e) {
                *error = path + ":" + std::to_string(number) + ": " + e.what;
                return false;
            }
            bool scoped = t.size() == 4 && !t[2].quoted && t[2].text == "PROGRAM" && !t[3].quoted;
            if ((t.size() != 2 && !scoped) || !t[1].quoted) {
                *error = path + ":" + std::to_string(number) +
                         ": INCLUDE takes a quoted file name, then optionally PROGRAM and a name";
                return false;
            }
            if (depth >= 8) {
                *error = path + ":" + std::to_string(number) + ": includes are nested too deep";
                return false;
            }
            std::string included = t[1].text.size() && t[1].text[0] == '/' ? t[1].text : folder + "/" + t[1].text;
            // The scope's own lines name the INCLUDE line, so a bad name or a
            // nested scope is reported where it was written.
            if (scoped) {
                lines.push_back("PROGRAM " + t[3].text);
                origins.push_back(ScriptOrigin{path, number});
            }
            if (!ReadScript(included, depth + 1, lines, origins, error)) return false;
            if (scoped) {
                lines.push_back("END PROGRAM");
                origins.push_back(ScriptOrigin{path, number});
            }
            continue;
        }
        lines.push_back(line);
        origins.push_back(ScriptOrigin{path, number});
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[2]) != "--mui" && std::string(argv[2]) != "--cpp")) {
        fprintf(stderr, "usage: rescomp SCRIPT --mui OUT.mui | --cpp OUT.cpp\n");
        return 2;
    }
    std::string script = argv[1];
    std::vector<std::string> lines;
    std::vector<ScriptOrigin> origins;
    std::string error;
    if (!ReadScript(script, 0, lines, origins, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    size_t slash = script.rfind('/');
    Compiler c(slash == std::string::npos ? "." : script.substr(0, slash), &origins);
    std::vector<unsigned char> block;
    try {
        c.Run(std::move(lines));
        block = c.Block();
    } catch (const Fail& e) {
        if (e.line >= 1 && static_cast<size_t>(e.line) <= origins.size()) {
            const ScriptOrigin& o = origins[static_cast<size_t>(e.line) - 1];
            fprintf(stderr, "%s:%d: %s\n", o.file.c_str(), o.line, e.what.c_str());
        } else {
            fprintf(stderr, "%s:%d: %s\n", script.c_str(), e.line, e.what.c_str());
        }
        return 1;
    }
    std::string out;
    if (std::string(argv[2]) == "--mui") {
        out.assign(block.begin(), block.end());
    } else {
        out = "// Written by rescomp from " + script.substr(slash == std::string::npos ? 0 : slash + 1) +
              "; do not edit.\n#include \"wince/Resource.h\"\n\nnamespace {\nalignas(16) const unsigned char kData[] = {";
        for (size_t i = 0; i < block.size(); ++i) {
            if (i % 16 == 0) out += "\n   ";
            out += " " + std::to_string(block[i]) + ",";
        }
        out += "\n};\n[[maybe_unused]] const bool kRegistered = (WinceRegisterProgramResources(kData, sizeof kData), true);\n}\n";
    }
    if (!WriteAll(argv[3], out)) {
        fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
