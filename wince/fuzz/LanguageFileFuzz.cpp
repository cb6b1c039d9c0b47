// libFuzzer target of the language resource file's loader: the input is the file a program loads as
// data ("Tessary.exe.0409.mui" beside the programs, which a user can replace). It is loaded as a data
// module and, when its block reads as valid, every entry it lists is looked up by its type and number,
// string tables are read string by string (copied and by pointer), and bitmaps, icons and cursors are
// loaded. A resource, a string's text and an extent always lie inside the file's bytes. Seeded with
// small blocks of each kind of entry and a built language file (make_language_seeds.py).
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Gdi.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ResourceFormat.h"
#include "wince/ResourceProgram.h"

#include <cstdlib>

namespace {

uint32_t U32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool Inside(const BYTE* data, size_t size, const void* p, size_t length) {
    const auto* at = static_cast<const BYTE*>(p);
    return at >= data && at <= data + size && length <= size_t(data + size - at);
}

void ReadEntries(HMODULE module, const BYTE* data, size_t size) {
    const uint32_t count = U32(data + 8);
    for (uint32_t i = 0; i < count && i < 512; ++i) {
        const BYTE* e = data + kWinceResourceHeaderSize + size_t(i) * kWinceResourceEntrySize;
        const uint32_t type = U32(e), id = U32(e + 4);
        if (type > 0xFFFF || id > 0xFFFF)
            continue; // named by numbers only: no lookup finds these
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
        if (found) {
            HGLOBAL loaded = LoadResource(module, found);
            const DWORD length = SizeofResource(module, found);
            const void* bytes = LockResource(loaded);
            if (!bytes || !Inside(data, size, bytes, length))
                abort();
            size_t available = 0;
            if (!WinceResourceExtent(module, bytes, &available) || !Inside(data, size, bytes, available))
                abort();
        }
        switch (type) {
        case 6: // a string table: the 16 strings of its block
            for (UINT n = (id - 1) * 16; id >= 1 && n < id * 16; ++n) {
                WCHAR copy[64];
                const int copied = LoadStringW(module, n, copy, 64);
                if (copied < 0 || copied > 63 || copy[copied] != 0)
                    abort();
                LPWSTR text = nullptr;
                const int length = LoadStringW(module, n, reinterpret_cast<LPWSTR>(&text), 0);
                if (length < 0 || (text && !Inside(data, size, text, size_t(length) * 2)))
                    abort();
            }
            break;
        case 2:
            if (HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id)))
                DeleteObject(bitmap);
            break;
        case 3:
        case 14:
            if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(id)))
                DestroyIcon(icon);
            break;
        case 1:
        case 12:
            if (HCURSOR cursor = LoadCursorW(module, MAKEINTRESOURCEW(id)))
                DestroyCursor(cursor);
            break;
        default:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("language-file-fuzz-");
    // The programs' tables are searched before the shared one: one named program is running.
    static const BOOL named = WinceSetResourceProgram(u"SCRIBON");
    if (!named)
        abort();
    if (!WriteDeviceFile(root / "Windows" / "lang.mui", data, size))
        return 0;
    HMODULE module = LoadLibraryExW(u"\\Windows\\lang.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        abort(); // a file that is there loads as data, whatever it holds
    const BYTE* bytes = nullptr;
    size_t length = 0;
    if (!WinceModuleData(module, &bytes, &length) || length != size)
        abort();
    if (WinceResourcesValid(bytes, length))
        ReadEntries(module, bytes, length);
    else if (FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(6)))
        abort(); // a block that is not valid finds nothing
    // Strings of numbers nobody defined, and a string past the tables.
    WCHAR text[8];
    (void)LoadStringW(module, 0xFFFF, text, 8);
    (void)LoadStringW(module, 7, text, 8);
    if (!FreeLibrary(module))
        abort();
    return 0;
}
