// Part names of an Open XML package: relationships part names and the resolution of relationship
// targets (reference resolution and dot-segment removal in the manner of RFC 3986, with the package
// root as the top that no target may climb above).
#include "foundation/zip/OpcPartName.h"

#include <utility>
#include <vector>

namespace {

bool OpcIsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int OpcHexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "scheme:" before any '/', '?' or '#' marks an absolute URI (a drive letter "C:" counts too: it is
// no part either).
bool OpcHasScheme(std::string_view target)
{
    if (target.empty() || !OpcIsAsciiLetter(target[0])) return false;
    for (size_t i = 1; i < target.size(); ++i) {
        const char c = target[i];
        if (c == ':') return true;
        if (!(OpcIsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

// Decodes the %XX escapes of one segment; false for a malformed escape or one that would smuggle a
// separator or a zero byte into the name.
bool OpcDecodeSegment(std::string_view segment, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        if (c != '%') {
            out->push_back(c);
            continue;
        }
        if (i + 2 >= segment.size()) return false;
        const int hi = OpcHexValue(segment[i + 1]);
        const int lo = OpcHexValue(segment[i + 2]);
        if (hi < 0 || lo < 0) return false;
        const char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '/' || decoded == '\\' || decoded == '\0') return false;
        out->push_back(decoded);
        i += 2;
    }
    return true;
}

// Applies one decoded segment to the stack; false when ".." climbs above the root.
bool OpcPushSegment(std::vector<std::string>* segments, std::string&& segment)
{
    if (segment.empty() || segment == ".") return true;
    if (segment == "..") {
        if (segments->empty()) return false;
        segments->pop_back();
        return true;
    }
    segments->push_back(std::move(segment));
    return true;
}

} // namespace

std::string OpcPartFolder(std::string_view partName)
{
    const size_t slash = partName.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    return std::string(partName.substr(0, slash + 1));
}

std::string OpcRelsPartName(std::string_view partName)
{
    const size_t slash = partName.rfind('/');
    const size_t fileStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string result(partName.substr(0, fileStart));
    result += "_rels/";
    result += partName.substr(fileStart);
    result += ".rels";
    return result;
}

std::string OpcRelsSourceFolder(std::string_view relsPartName)
{
    const size_t slash = relsPartName.rfind('/');
    if (slash == std::string_view::npos || slash < 5) return std::string();
    const std::string_view folder = relsPartName.substr(0, slash + 1);
    if (folder.substr(folder.size() - 6) != "_rels/") return std::string();
    if (folder.size() > 6 && folder[folder.size() - 7] != '/') return std::string();
    return std::string(folder.substr(0, folder.size() - 6));
}

bool OpcResolveRelationshipTarget(std::string_view sourceFolder, std::string_view target, bool external,
                                  std::string* partName)
{
    if (external || partName == nullptr) return false;
    if (OpcHasScheme(target) || target.substr(0, 2) == "//") return false;
    const size_t cut = target.find_first_of("?#");
    if (cut != std::string_view::npos) target = target.substr(0, cut);
    if (target.empty() || target.back() == '/') return false;

    std::vector<std::string> segments;
    if (target[0] != '/') {
        // The source folder is one of our own part names: already decoded, only its dots are folded.
        size_t pos = 0;
        while (pos <= sourceFolder.size()) {
            size_t end = sourceFolder.find('/', pos);
            if (end == std::string_view::npos) end = sourceFolder.size();
            if (!OpcPushSegment(&segments, std::string(sourceFolder.substr(pos, end - pos)))) return false;
            pos = end + 1;
        }
    }

    std::string decoded;
    bool endsInFolder = false;
    size_t pos = 0;
    while (pos <= target.size()) {
        size_t end = target.find('/', pos);
        if (end == std::string_view::npos) end = target.size();
        if (!OpcDecodeSegment(target.substr(pos, end - pos), &decoded)) return false;
        // "x/.." or "." name a folder, not a part.
        endsInFolder = decoded == "." || decoded == "..";
        if (!OpcPushSegment(&segments, std::move(decoded))) return false;
        pos = end + 1;
    }
    if (segments.empty() || endsInFolder) return false;
    std::string result;
    for (const std::string& s : segments) {
        if (!result.empty()) result.push_back('/');
        result += s;
    }
    *partName = std::move(result);
    return true;
}

std::string OpcMakeRelativeTarget(std::string_view sourceFolder, std::string_view partName)
{
    size_t differ = 0;
    while (differ < sourceFolder.size() && differ < partName.size() && sourceFolder[differ] == partName[differ])
        ++differ;
    // The last folder both share ends at the last '/' before the first difference.
    const size_t common = sourceFolder.substr(0, differ).rfind('/');
    const size_t keep = common == std::string_view::npos ? 0 : common + 1;
    std::string result;
    for (size_t i = keep; i < sourceFolder.size(); ++i)
        if (sourceFolder[i] == '/') result += "../";
    result += partName.substr(keep);
    return result;
}

bool OpcNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
