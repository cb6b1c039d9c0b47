// Resource lookup over the compiled resource blocks (ResourceFormat.h): the
// program's own, registered before main, and those of language resource files
// loaded as data. Every offset and size is checked against the block, since a
// language file on the device may be damaged. A block may hold a table per
// program beside the shared one: the running program's is searched first.
#include "wince/Resource.h"

#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/ResourceFormat.h"
#include "wince/ResourceProgram.h"
#include "wince/ShellInternal.h"

#include <cstring>
#include <vector>

namespace {

const unsigned char* gProgramData = nullptr;
size_t gProgramSize = 0;
// The running program's name as the blocks store it (empty: shared tables only).
char gProgramName[kWinceResourceProgramNameSize] = {};

uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Block {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// The resources a module handle stands for: a data file's bytes, or the
// program's own for the program (and for no module at all).
bool BlockOf(HMODULE module, Block* b) {
    const BYTE* data;
    size_t size;
    if (module && WinceModuleData(module, &data, &size)) {
        *b = Block{data, size};
    } else if (!module || module == GetModuleHandleW(nullptr)) {
        *b = Block{gProgramData, gProgramSize};
    } else {
        return false;
    }
    return b->data && WinceResourcesValid(b->data, b->size);
}

// The running program's table in a block (1 for its first name), or 0 when
// the block has none for it.
uint16_t ProgramTableOf(const Block& b) {
    if (!gProgramName[0])
        return 0;
    uint32_t count = U32(b.data + 8), programs = U32(b.data + 12);
    const unsigned char* names =
        b.data + kWinceResourceHeaderSize + static_cast<size_t>(count) * kWinceResourceEntrySize;
    for (uint32_t i = 0; i < programs; ++i)
        if (memcmp(names + static_cast<size_t>(i) * kWinceResourceProgramNameSize, gProgramName,
                   kWinceResourceProgramNameSize) == 0)
            return static_cast<uint16_t>(i + 1);
    return 0;
}

// The entry (type, id) of one table of a block; null when absent.
const unsigned char* FindEntryIn(const Block& b, uint32_t type, uint32_t id, uint16_t table) {
    uint32_t count = U32(b.data + 8);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = b.data + kWinceResourceHeaderSize + static_cast<size_t>(i) * kWinceResourceEntrySize;
        if (U32(e) == type && U32(e + 4) == id && U16(e + 10) == table)
            return e;
    }
    return nullptr;
}

// The entry (type, id) the running program sees: its own table's, else the
// shared one's; another program's never. Null when absent.
const unsigned char* FindEntry(const Block& b, uint32_t type, uint32_t id) {
    if (uint16_t own = ProgramTableOf(b))
        if (const unsigned char* e = FindEntryIn(b, type, id, own))
            return e;
    return FindEntryIn(b, type, id, 0);
}

// The entry an HRSRC names, when it lies in the module's table.
const unsigned char* EntryOf(HMODULE module, HRSRC resource, Block* b) {
    if (!resource || !BlockOf(module, b)) return nullptr;
    auto e = static_cast<const unsigned char*>(resource);
    const unsigned char* first = b->data + kWinceResourceHeaderSize;
    const unsigned char* end = first + static_cast<size_t>(U32(b->data + 8)) * kWinceResourceEntrySize;
    if (e < first || e >= end || (e - first) % kWinceResourceEntrySize != 0) return nullptr;
    return e;
}

bool Lookup(HMODULE module, LPCWSTR name, LPCWSTR type, const unsigned char** data, size_t* size) {
    if (!name || !type || !IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    Block b;
    if (!BlockOf(module, &b)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    const unsigned char* e = FindEntry(b, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type)),
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
    if (!e) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    *data = b.data + U32(e + 12);
    *size = U32(e + 16);
    return true;
}

// Icons and cursors: the handle keeps the resource's bytes.
using IconRecord = WinceIconRecord;

IconRecord* StockRecord(uint32_t id) {
    static IconRecord records[160];
    uint32_t i = id - 32512;
    if (i >= 160) return nullptr;
    records[i].stock = true;
    return &records[i];
}

HANDLE LoadIconOrCursor(HINSTANCE instance, LPCWSTR name, LPCWSTR groupType, LPCWSTR singleType) {
    const unsigned char* data;
    size_t size;
    if (instance && (Lookup(instance, name, groupType, &data, &size) || Lookup(instance, name, singleType, &data, &size))) {
        auto* r = new IconRecord;
        r->bytes.assign(data, data + size);
        return r;
    }
    // The system's own: a program asking its module for a standard cursor gets it too.
    if (IS_INTRESOURCE(name)) {
        uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
        if (IconRecord* r = id >= 32512 ? StockRecord(id) : nullptr) {
            SetLastError(0);
            return r;
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL DestroyIconRecord(HANDLE h) {
    auto* r = static_cast<IconRecord*>(h);
    if (!r || r->magic != kWinceIconMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!r->stock) delete r;
    return TRUE;
}

} // namespace

bool WinceResourcesValid(const unsigned char* data, size_t size) {
    if (!data || size < kWinceResourceHeaderSize) return false;
    if (U32(data) != kWinceResourceMagic) return false;
    const uint32_t version = U32(data + 4);
    uint64_t count = U32(data + 8), programs = U32(data + 12);
    // Version 1 blocks have no program tables (their words for them are zero).
    if (version != kWinceResourceVersion && !(version == 1 && programs == 0)) return false;
    if (count > (size - kWinceResourceHeaderSize) / kWinceResourceEntrySize) return false;
    uint64_t namesAt = kWinceResourceHeaderSize + count * kWinceResourceEntrySize;
    if (programs > 0xFFFF || programs > (size - namesAt) / kWinceResourceProgramNameSize)
        return false;
    for (uint64_t i = 0; i < programs; ++i)
        if (data[namesAt + (i + 1) * kWinceResourceProgramNameSize - 1] != 0)
            return false; // names end in a zero
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* e = data + kWinceResourceHeaderSize + i * kWinceResourceEntrySize;
        uint64_t offset = U32(e + 12), length = U32(e + 16);
        // Data is 4-byte aligned so that strings and headers can be read in place.
        if (offset % 4 != 0 || offset + length > size) return false;
        if (U16(e + 10) > programs)
            return false;
    }
    return true;
}

BOOL WinceSetResourceProgram(LPCWSTR name) {
    char stored[kWinceResourceProgramNameSize] = {};
    for (size_t i = 0; name && name[i]; ++i) {
        WCHAR c = name[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<WCHAR>(c - u'a' + u'A');
        bool allowed = (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!allowed || i + 1 >= kWinceResourceProgramNameSize) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        stored[i] = static_cast<char>(c);
    }
    memcpy(gProgramName, stored, sizeof stored);
    return TRUE;
}

bool WinceResourceExtent(HMODULE module, const void* p, size_t* available) {
    auto at = static_cast<const unsigned char*>(p);
    auto search = [&](const Block& b) {
        uint32_t count = U32(b.data + 8);
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = b.data + kWinceResourceHeaderSize + static_cast<size_t>(i) * kWinceResourceEntrySize;
            const unsigned char* begin = b.data + U32(e + 12);
            const unsigned char* end = begin + U32(e + 16);
            // An empty resource still holds the pointer to where it would begin.
            if (at >= begin && (at < end || at == begin)) {
                *available = static_cast<size_t>(end - at);
                return true;
            }
        }
        return false;
    };
    if (!p || !available) return false;
    Block b;
    if (BlockOf(module, &b) && search(b)) return true;
    return BlockOf(nullptr, &b) && search(b);
}

void WinceRegisterProgramResources(const unsigned char* data, size_t size) {
    gProgramData = data;
    gProgramSize = size;
}

bool WinceResourceData(HMODULE module, LPCWSTR name, LPCWSTR type, const unsigned char** data, size_t* size) {
    return Lookup(module, name, type, data, size);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type || !IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Block b;
    if (!BlockOf(module, &b)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    uint32_t t = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(type));
    uint32_t n = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    const unsigned char* e = FindEntry(b, t, n);
    if (!e) {
        bool anyOfType = false;
        for (uint32_t i = 0; i < U32(b.data + 8) && !anyOfType; ++i)
            anyOfType = U32(b.data + kWinceResourceHeaderSize + static_cast<size_t>(i) * kWinceResourceEntrySize) == t;
        SetLastError(anyOfType ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<unsigned char*>(e));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    Block b;
    const unsigned char* e = EntryOf(module, resource, &b);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(const_cast<unsigned char*>(b.data + U32(e + 12)));
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    Block b;
    const unsigned char* e = EntryOf(module, resource, &b);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return U32(e + 16);
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount) {
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (maxCount > 0) buffer[0] = 0;
    if (maxCount < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto absent = [&](DWORD error) {
        SetLastError(error);
        if (maxCount == 0)
            *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
        return 0;
    };
    Block b;
    if (id > 0xFFFF)
        return absent(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (!BlockOf(instance, &b))
        return absent(ERROR_RESOURCE_DATA_NOT_FOUND);
    // The program's table first, string by string: a block of 16 there may
    // hold some of its numbers while the shared table holds the others.
    const uint16_t own = ProgramTableOf(b);
    const WCHAR* text = nullptr;
    int length = 0;
    const uint16_t tables[2] = {own, 0};
    for (size_t t = own ? 0 : 1; t < 2; ++t) {
        const unsigned char* e = FindEntryIn(b, 6, id / 16 + 1, tables[t]);
        if (!e)
            continue;
        const unsigned char* data = b.data + U32(e + 12);
        size_t size = U32(e + 16);
        // Walk the block to the string; each length is checked against the block.
        size_t at = 0;
        for (UINT i = 0; i < id % 16; ++i) {
            if (at + 2 > size)
                break;
            at += 2 + 2 * static_cast<size_t>(U16(data + at));
        }
        if (at + 2 > size || at + 2 + 2 * static_cast<size_t>(U16(data + at)) > size)
            return absent(ERROR_RESOURCE_DATA_NOT_FOUND);
        length = U16(data + at);
        text = reinterpret_cast<const WCHAR*>(data + at + 2);
        if (length)
            break; // absent strings are empty in their block
    }
    if (!text)
        return absent(ERROR_RESOURCE_NAME_NOT_FOUND);
    if (length == 0)
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    // The resource compiler keeps a string defined as empty as a lone
    // terminator: it reads as empty, but the pointer form still finds it.
    bool presentEmpty = length == 1 && text[0] == 0;
    if (presentEmpty) length = 0;
    if (maxCount == 0) {
        *reinterpret_cast<LPWSTR*>(buffer) = length || presentEmpty ? const_cast<LPWSTR>(text) : nullptr;
        return length;
    }
    int n = std::min(length, maxCount - 1);
    memcpy(buffer, text, static_cast<size_t>(n) * 2);
    buffer[n] = 0;
    return n;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) { return LoadIconOrCursor(instance, name, RT_GROUP_ICON, RT_ICON); }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return LoadIconOrCursor(instance, name, RT_GROUP_CURSOR, RT_CURSOR);
}

BOOL DestroyIcon(HICON icon) { return DestroyIconRecord(icon); }
BOOL DestroyCursor(HCURSOR cursor) { return DestroyIconRecord(cursor); }
