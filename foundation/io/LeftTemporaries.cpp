// Removal of the temporary siblings a killed save left behind.
#include "foundation/io/LeftTemporaries.h"

#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/WideString.h"

#include <string>
#include <vector>

namespace {

// Finds leftovers in two passes: a wildcard search collects names that pass a strict pattern
// check, then each is opened exclusively and, if that works, deleted. A file that cannot be opened
// or deleted is passed over and not counted, and missing arguments give 0.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// "<prefix><1-4 hex digits>.tmp", the prefix compared without regard to letter case.
bool IsOwnTemporary(const std::u16string& name, const std::u16string& prefix) {
    // One to four digits plus the four characters of ".tmp": with a 3-character prefix, 8 to 11 in
    // all. This also keeps the indexing below in range.
    if (name.size() < prefix.size() + 5 || name.size() > prefix.size() + 8) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(name[i]) != Upper(prefix[i])) return false;
    // "$QL1A.tmp" has 9 - 3 - 4 = 2 digits.
    const size_t digits = name.size() - prefix.size() - 4;
    for (size_t i = 0; i < digits; ++i)
        if (!IsHexDigit(name[prefix.size() + i])) return false;
    const std::u16string extension = name.substr(name.size() - 4);
    return extension[0] == u'.' && Upper(extension[1]) == u'T' && Upper(extension[2]) == u'M' &&
           Upper(extension[3]) == u'P';
}

} // namespace

uint32_t RemoveLeftTemporaries(LPCWSTR folder, LPCWSTR prefix) {
    if (!folder || !*folder || !prefix || !*prefix) return 0;
    std::u16string base(folder);
    if (base.back() != u'\\') base += u'\\';
    // GetTempFileNameW uses at most three prefix characters, so a longer one is cut to match.
    const std::u16string ownPrefix(prefix, WcsNLen(prefix, 3));
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((base + ownPrefix + u"*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::u16string> names;
    do {
        // The wildcard alone would also take "$QLnotes.tmp".
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsOwnTemporary(found.cFileName, ownPrefix))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    uint32_t removed = 0;
    for (const std::u16string& name : names) {
        const std::u16string path = base + name;
        // A sibling a running save holds is open for writing: the exclusive open is refused and it stays.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        // Closed before deleting, because this handle shares nothing and would block the deletion.
        CloseHandle(h);
        if (DeleteFileW(path.c_str())) ++removed;
    }
    return removed;
}

uint32_t RemoveLeftTemporariesBeside(LPCWSTR filePath, LPCWSTR prefix) {
    if (!filePath) return 0;
    const std::u16string path(filePath);
    const size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos) return 0;
    // Keeps the backslash, so a file in the root gives "\" and not an empty folder, which would be
    // refused.
    return RemoveLeftTemporaries(path.substr(0, slash + 1).c_str(), prefix);
}
