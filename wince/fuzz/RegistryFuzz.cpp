// libFuzzer target of the registry file's reader: the input is the device's "Registry.txt", a file a
// user or another program can change. Every key under the four roots is walked, with its values read
// whole; then one value is set, which writes the file again, and the file is read back. What the
// program wrote must read back without an unreadable line, and must hold every key and value that was
// read before, unchanged. Seeded with files of each kind of line and escape (make_registry_seeds.py).
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Device.h"
#include "wince/Registry.h"
#include "wince/WinError.h"

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct ValueRecord {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const ValueRecord& o) const { return name == o.name && type == o.type && data == o.data; }
};

// Keys by their path as the walk named them, lower-cased (names compare without regard to case).
using Dump = std::map<std::u16string, std::vector<ValueRecord>>;

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

void Walk(HKEY key, const std::u16string& path, int depth, Dump* dump, size_t* budget) {
    if (*budget == 0)
        return;
    --*budget;
    DWORD subKeys = 0, values = 0, maxSub = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        abort(); // an open key answers
    std::vector<ValueRecord>& records = (*dump)[Lower(path)];
    for (DWORD i = 0; i < values; ++i) {
        std::vector<WCHAR> name(maxName + 1);
        std::vector<BYTE> data(maxData + 2);
        DWORD nameLength = DWORD(name.size()), dataSize = DWORD(data.size()), type = 0;
        if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS)
            abort(); // the sizes the key gave are enough
        if (nameLength > maxName || dataSize > data.size())
            abort();
        data.resize(dataSize);
        records.push_back({std::u16string(name.data(), nameLength), type, data});
    }
    if (depth >= 32)
        return;
    for (DWORD i = 0; i < subKeys; ++i) {
        std::vector<WCHAR> name(maxSub + 1);
        DWORD nameLength = DWORD(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            abort();
        const std::u16string sub(name.data(), nameLength);
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, sub.c_str(), 0, 0, &child) != ERROR_SUCCESS)
            abort(); // a key the walk names opens
        Walk(child, path + u"\\" + sub, depth + 1, dump, budget);
        RegCloseKey(child);
    }
}

Dump WalkAll() {
    Dump dump;
    size_t budget = 4096;
    const std::pair<HKEY, const char16_t*> roots[] = {{HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
                                                      {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
                                                      {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
                                                      {HKEY_USERS, u"HKEY_USERS"}};
    for (const auto& [key, name] : roots)
        Walk(key, name, 0, &dump, &budget);
    return dump;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("registry-fuzz-");
    const std::filesystem::path other = root / "other-device";
    static const bool made = std::filesystem::create_directories(other / "Windows");
    (void)made;
    // A device root of another name first, so that the next read loads the new file whatever its stamp.
    WinceSetDeviceRoot(other.string());
    (void)WalkAll();
    WinceSetDeviceRoot(root.string());
    if (!WriteDeviceFile(root / "Windows" / "Registry.txt", data, size))
        return 0;
    Dump before = WalkAll();

    HKEY mark = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"FuzzMark", 0, nullptr, 0, 0, nullptr, &mark, &disposition) !=
        ERROR_SUCCESS)
        abort();
    const DWORD value = 42;
    if (RegSetValueExW(mark, u"Set", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS)
        abort();
    RegCloseKey(mark);

    WinceSetDeviceRoot(other.string());
    (void)WalkAll();
    WinceSetDeviceRoot(root.string());
    Dump after = WalkAll();
    if (WinceRegistryBadLines() != 0)
        abort(); // the file the program wrote reads back whole
    // The mark's key is the change; everything else reads back as it was read before.
    for (Dump* d : {&before, &after})
        for (auto it = d->begin(); it != d->end();)
            it = it->first == u"hkey_current_user\\fuzzmark" ? d->erase(it) : std::next(it);
    if (before != after)
        abort();
    return 0;
}
