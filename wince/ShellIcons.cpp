// File icons: what SHGetFileInfo hands out, the icon files of the resources
// (their directory and BMP or PNG images, every size and offset checked, as a
// language file on the device may be damaged), and icons as colour and mask
// bitmaps. The host's own folder and document icons are pixel art compiled
// into the host layer.
#include "wince/ShellServices.h"

#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/ImagingDecode.h"
#include "wince/Kernel.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ShellInternal.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// 16 x 16 pictures; '.' shows the screen through.
const char* const kFolderArt[16] = {
    "................", "................", "..KKKKK.........", ".KyyyyyK........", ".KyyyyyyKKKKKKK.",
    ".KYYYYYYYYYYYYYK", ".KYyyyyyyyyyyyYK", ".KYyyyyyyyyyyyYK", ".KYyyyyyyyyyyyYK", ".KYyyyyyyyyyyyYK",
    ".KYyyyyyyyyyyyYK", ".KYyyyyyyyyyyyYK", ".KYYYYYYYYYYYYYK", "..KKKKKKKKKKKKK.", "................",
    "................"};
// Like the folder above, sixteen strings of sixteen characters. IconFromArt indexes rows and
// columns 0 to 15 without a check, so a missing row would be read past the end of the table.
const char* const kDocumentArt[16] = {
    "..KKKKKKKK......", "..KwwwwwwKK.....", "..KwwwwwwKwK....", "..KwwwwwwKKKK...", "..KwwwwwwwwwK...",
    "..KwbbbbbbbwK...", "..KwwwwwwwwwK...", "..KwbbbbbbbwK...", "..KwwwwwwwwwK...", "..KwbbbbbbbwK...",
    "..KwwwwwwwwwK...", "..KwbbbbbwwwK...", "..KwwwwwwwwwK...", "..KwwwwwwwwwK...", "..KKKKKKKKKKK...",
    "................"};

// Colours are 0xAARRGGBB. A character without a case, '.' among them, gives 0, whose zero alpha
// GetIconInfo later turns into a mask bit; the named ones are fully opaque.
uint32_t ArtColour(char c) {
    switch (c) {
    case 'K': return 0xFF000000;
    case 'w': return 0xFFFFFFFF;
    case 'Y': return 0xFFC89600;
    case 'y': return 0xFFFFD24B;
    case 'b': return 0xFF4169C8;
    default: return 0;
    }
}

// Scales the 16 x 16 art by nearest neighbour: at size 32 each character covers 2 x 2 pixels, at
// size 24 the columns 0, 1, 2 read characters 0, 0, 1. The last row or column gives at most 15, so
// the index stays inside the art. The caller owns the new record.
WinceIconRecord* IconFromArt(const char* const* art, int size) {
    auto* r = new WinceIconRecord;
    r->width = r->height = size;
    r->argb.resize(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) r->argb[static_cast<size_t>(y) * size + x] = ArtColour(art[y * 16 / size][x * 16 / size]);
    return r;
}

// Read byte by byte, so the value may lie at an odd address and the host's byte order does not
// matter. The top byte is made unsigned before the shift, as 0x80 << 24 does not fit an int. The
// caller must know that four bytes are there.
uint32_t IcoU32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t IcoU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One DIB image of an icon file: colours, then the AND mask (1 = transparent),
// both bottom-up with rows padded to four bytes.
bool DecodeIconDib(const unsigned char* data, size_t size, int* width, int* height, std::vector<uint32_t>* argb) {
    // The fixed fields read below end at byte 36, so this check covers them all.
    if (size < 40) return false;
    uint32_t header = IcoU32(data);
    int32_t w = static_cast<int32_t>(IcoU32(data + 4));
    // The height in the header counts the colour rows and the mask rows together: a 32-pixel icon
    // says 64. That is why an odd value is refused and the limit is 512 where the width has 256.
    int32_t h2 = static_cast<int32_t>(IcoU32(data + 8));
    uint16_t bits = IcoU16(data + 14);
    uint32_t compression = IcoU32(data + 16);
    uint32_t used = IcoU32(data + 32);
    // These bounds also keep the size sums below small. A negative height, which would mean rows
    // stored top first, is refused, since the loops below read bottom-up rows only.
    if (header < 40 || header > size || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2 || compression != 0)
        return false;
    int h = h2 / 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    // A count of zero stands for the full palette of the depth, 16 entries at 4 bits. Above 8 bits
    // no palette is expected, whatever the header says.
    uint64_t paletteCount = bits <= 8 ? (used ? used : (1u << bits)) : 0;
    if (paletteCount > 256) return false;
    // Rounds the row up to whole 32-bit words: 20 pixels at 4 bits are 80 bits, (80 + 31) / 32 = 3
    // words, 12 bytes.
    uint64_t colourStride = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
    uint64_t maskStride = ((static_cast<uint64_t>(w) + 31) / 32) * 4;
    // A 32 x 32 image at 4 bits needs 40 + 64 + 512 + 128 = 744 bytes. Once this sum fits, the row
    // pointers below cannot leave the data, so the loops need no further check on them.
    uint64_t need = header + paletteCount * 4 + colourStride * h + maskStride * h;
    if (need > size) return false;
    const unsigned char* palette = data + header;
    const unsigned char* colours = palette + paletteCount * 4;
    const unsigned char* mask = colours + colourStride * h;
    argb->assign(static_cast<size_t>(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        // Row 0 of the output is the last row stored, so argb ends up top first, the order
        // GetIconInfo copies it in.
        const unsigned char* row = colours + colourStride * (h - 1 - y);
        const unsigned char* maskRow = mask + maskStride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t c;
            if (bits == 32) {
                const unsigned char* p = row + x * 4;
                c = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                // Taken from the stored byte, before the mask can clear it, so that a masked pixel
                // still counts as proof that the image carries alpha.
                anyAlpha = anyAlpha || p[3];
            } else if (bits == 24) {
                const unsigned char* p = row + x * 3;
                c = 0xFF000000 | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            } else {
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 5 is the low half
                // of byte 2; at 1 bit, pixel 10 is bit 5 of byte 1.
                unsigned index = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
                // A palette may be shorter than the depth allows. An index past it would take
                // colour rows for palette entries, so the whole image is refused.
                if (index >= paletteCount) return false;
                const unsigned char* p = palette + index * 4;
                c = 0xFF000000 | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            }
            // Only the alpha goes; the colour bits stay, which the second pass below relies on.
            if ((maskRow[x / 8] >> (7 - x % 8)) & 1) c &= 0x00FFFFFF;
            (*argb)[static_cast<size_t>(y) * w + x] = c;
        }
    }
    // A 32-bit image without any alpha takes its transparency from the mask.
    if (bits == 32 && !anyAlpha)
        for (int y = 0; y < h; ++y) {
            // All alpha bytes are zero here, so without this pass the whole icon would be
            // invisible. Each pixel becomes fully opaque unless its mask bit is set.
            const unsigned char* maskRow = mask + maskStride * (h - 1 - y);
            for (int x = 0; x < w; ++x) {
                uint32_t& c = (*argb)[static_cast<size_t>(y) * w + x];
                c = ((maskRow[x / 8] >> (7 - x % 8)) & 1) ? (c & 0x00FFFFFF) : (c | 0xFF000000);
            }
        }
    *width = w;
    *height = h;
    return true;
}

// Picks the image of an icon file nearest to `size` (the same, else the
// smallest larger one, else the largest) and decodes it.
bool DecodeIconFile(WinceIconRecord* r, int size) {
    const std::vector<unsigned char>& b = r->bytes;
    if (b.size() < 6 || IcoU16(b.data()) != 0 || (IcoU16(b.data() + 2) != 1 && IcoU16(b.data() + 2) != 2)) return false;
    uint32_t count = IcoU16(b.data() + 4);
    // Dividing the space left avoids a product that has to be checked: 38 bytes leave room for (38
    // - 6) / 16 = 2 entries. An empty directory is refused, so the loop below always finds a best
    // entry.
    if (count == 0 || count > (b.size() - 6) / 16) return false;
    int best = -1, bestSide = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A width byte of 0 stands for 256, which a byte cannot hold. Only the width is compared;
        // height and colour depth play no part.
        int side = b[6 + i * 16] ? b[6 + i * 16] : 256;
        // For size 32 and the widths 16, 48, 64, 32: 16 is taken as the first, 48 replaces it
        // because it is larger than asked, 64 loses to 48, and 32 wins as exact. Among several
        // exact matches the last one wins, among other equal widths the first.
        bool better = best < 0 || (side == size) ||
                      (bestSide != size && ((side > size && (bestSide < size || side < bestSide)) ||
                                            (side < size && bestSide < size && side > bestSide)));
        if (better) {
            best = static_cast<int>(i);
            bestSide = side;
        }
    }
    const unsigned char* e = b.data() + 6 + best * 16;
    uint64_t length = IcoU32(e + 8), offset = IcoU32(e + 12);
    // The offset is tested first, so that the subtraction cannot wrap below zero.
    if (offset > b.size() || length > b.size() - offset) return false;
    const unsigned char* image = b.data() + offset;
    if (length >= 8 && memcmp(image, "\x89PNG", 4) == 0) {
        imaging::Decoded d;
        // PNG images keep to the same 256-pixel limit as the DIB ones.
        if (FAILED(imaging::DecodePng(image, static_cast<size_t>(length), d)) || d.width > 256 || d.height > 256)
            return false;
        r->width = static_cast<int>(d.width);
        r->height = static_cast<int>(d.height);
        r->argb = std::move(d.argb);
        return true;
    }
    return DecodeIconDib(image, static_cast<size_t>(length), &r->width, &r->height, &r->argb);
}

// The icon's pixels, decoded on first use; the host's document icon for an
// icon whose bytes cannot be read (the system's own icons among them).
bool IconPixels(WinceIconRecord* r) {
    // Pixels once present are kept, so an icon keeps the size it was first decoded at. TypeIcon
    // decodes at the size its caller wants, and this test leaves that choice alone.
    if (!r->argb.empty()) return true;
    if (!r->bytes.empty() && DecodeIconFile(r, GetSystemMetrics(SM_CXICON))) return true;
    // The art is copied into the existing record, so the handle the program holds stays good, and
    // the temporary record is freed on return. Later calls then find the pixels in place.
    std::unique_ptr<WinceIconRecord> art(IconFromArt(kDocumentArt, GetSystemMetrics(SM_CXICON)));
    r->width = art->width;
    r->height = art->height;
    r->argb = art->argb;
    return true;
}

// A handle is the address of its record, and the magic value tells an icon from another object. On
// null or a wrong magic the error is already set, so callers just return their failure value.
WinceIconRecord* IconOf(HICON icon) {
    auto* r = static_cast<WinceIconRecord*>(icon);
    if (!r || r->magic != kWinceIconMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return r;
}

// The DefaultIcon of a type ("module,id"), decoded at `size`; null when the
// module or its icon cannot be had.
WinceIconRecord* TypeIcon(const std::u16string& extension, int size, std::u16string* typeName) {
    // Reads the default value of a key under HKEY_CLASSES_ROOT. A missing key, a value that is not
    // REG_SZ and an empty string all count as failure.
    auto value = [](const std::u16string& key, std::u16string* out) {
        HKEY k;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        WCHAR buffer[MAX_PATH];
        // One character of the buffer is held back, so that the terminator written below has room
        // even after a value of full length; registry strings may be stored without one.
        DWORD bytes = sizeof buffer - sizeof(WCHAR), type = 0;
        LONG r = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
        RegCloseKey(k);
        if (r != ERROR_SUCCESS || type != REG_SZ) return false;
        buffer[std::min<size_t>(bytes / sizeof(WCHAR), MAX_PATH - 1)] = 0;
        *out = buffer;
        return !out->empty();
    };
    std::u16string progId, icon;
    if (extension.empty() || !value(extension, &progId)) return nullptr;
    // The result is ignored on purpose: a type without a description still may have an icon. The
    // name is filled in before the icon is looked for, so SHGetFileInfo can use it even when this
    // returns null.
    value(progId, typeName);
    if (!value(progId + u"\\DefaultIcon", &icon)) return nullptr;
    // The last comma is the one before the id, as the path itself may hold commas.
    size_t comma = icon.find_last_of(u',');
    if (comma == std::u16string::npos) return nullptr;
    std::u16string module = icon.substr(0, comma);
    if (!module.empty() && module.front() == u'"' && module.back() == u'"' && module.size() >= 2)
        module = module.substr(1, module.size() - 2);
    std::string digits = WideToUtf8(icon.substr(comma + 1));
    // The sign is dropped, so "-101" and "101" both ask for resource 101. Text that is no number
    // gives 0 and is refused.
    long id = std::labs(std::strtol(digits.c_str(), nullptr, 10));
    if (id <= 0 || id > 0xFFFF) return nullptr;
    HMODULE m = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return nullptr;
    WinceIconRecord* r = static_cast<WinceIconRecord*>(LoadIconW(m, MAKEINTRESOURCEW(id)));
    // The module can go before the decoding, since the record holds the icon file in its own
    // bytes.
    FreeLibrary(m);
    if (!r) return nullptr;
    // Decoding now, at the size asked for, fills the pixels before IconPixels could choose the
    // standard size. On failure the record is destroyed and the caller draws the document art.
    if (r->stock || !DecodeIconFile(r, size)) {
        DestroyIcon(r);
        return nullptr;
    }
    return r;
}

} // namespace

DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize, UINT flags) {
    if (!path || !info || infoSize != sizeof(SHFILEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD attributes = fileAttributes;
    // With SHGFI_USEFILEATTRIBUTES the file is not looked up and need not exist; the caller's
    // attributes decide between folder and file.
    if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
        attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    }
    std::u16string p(path);
    size_t sep = p.find_last_of(u"\\/");
    std::u16string name = sep == std::u16string::npos ? p : p.substr(sep + 1);
    size_t dot = name.find_last_of(u'.');
    // The extension keeps its dot, as the registry keys do: "a.tar.gz" gives ".gz". A name without
    // a dot gives an empty one, for which TypeIcon returns null.
    std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::u16string typeName;
    int size = GetSystemMetrics((flags & SHGFI_SMALLICON) ? SM_CXSMICON : SM_CXICON);
    if (flags & SHGFI_ICON) {
        WinceIconRecord* icon = folder ? nullptr : TypeIcon(extension, size, &typeName);
        // 0 is the folder, 1 the plain document, 2 an icon of the type's own. This is chosen
        // before the art replaces a null icon, as afterwards the two cases could not be told
        // apart.
        info->iIcon = folder ? 0 : icon ? 2 : 1;
        if (!icon) icon = IconFromArt(folder ? kFolderArt : kDocumentArt, size);
        // The icon now belongs to the caller, who has to destroy it.
        info->hIcon = icon;
    } else {
        info->iIcon = folder ? 0 : 1;
        if (!folder && (flags & SHGFI_TYPENAME)) {
            // Called for the type name alone, so the icon that comes with it is destroyed at once.
            if (WinceIconRecord* icon = TypeIcon(extension, size, &typeName)) DestroyIcon(icon);
        }
    }
    if (flags & SHGFI_ATTRIBUTES) {
        DWORD a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
        if (folder) a |= SFGAO_FOLDER;
        if (attributes & FILE_ATTRIBUTE_READONLY) a |= SFGAO_READONLY;
        info->dwAttributes = a;
    }
    if (flags & SHGFI_DISPLAYNAME) WcsCopy(info->szDisplayName, MAX_PATH, name.c_str());
    if (flags & SHGFI_TYPENAME) {
        if (typeName.empty()) {
            // Without a registered name, "photo.jpg" becomes "JPG File", while "readme" and
            // "name." become "File".
            std::u16string upper = extension.size() > 1 ? extension.substr(1) : std::u16string();
            for (WCHAR& c : upper) c = TowUpper(c);
            typeName = folder ? u"Folder" : upper.empty() ? u"File" : upper + u" File";
        }
        WcsCopy(info->szTypeName, 80, typeName.c_str());
    }
    return 1;
}

// Builds two new bitmaps from the icon's pixels, which the caller must delete, as DrawIcon does.
// The structure is written only once both exist, so a failure leaves it as it was.
BOOL GetIconInfo(HICON icon, PICONINFO info) {
    WinceIconRecord* r = IconOf(icon);
    if (!r) return FALSE;
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    IconPixels(r);
    int w = r->width, h = r->height;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run top first, like argb, so both are indexed alike below.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Mask rows are padded to 16 bits, as CreateBitmap takes them.
    size_t maskStride = ((static_cast<size_t>(w) + 15) / 16) * 2;
    std::vector<BYTE> mask(maskStride * h, 0);
    auto* out = static_cast<uint32_t*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = r->argb[static_cast<size_t>(y) * w + x];
            // The mask has one bit a pixel, so partial alpha cannot be kept: 0x7F counts as clear,
            // 0x80 as solid.
            bool clear = (c >> 24) < 128;
            // Where the screen shows through, the colour is black, so that an
            // AND with the mask followed by an XOR with the colour draws the icon.
            out[static_cast<size_t>(y) * w + x] = clear ? 0 : (c & 0x00FFFFFF);
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (clear) mask[y * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    HBITMAP maskBitmap = CreateBitmap(w, h, 1, 1, mask.data());
    if (!maskBitmap) {
        DeleteObject(colour);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    info->fIcon = TRUE;
    info->xHotspot = static_cast<DWORD>(w / 2);
    info->yHotspot = static_cast<DWORD>(h / 2);
    info->hbmMask = maskBitmap;
    info->hbmColor = colour;
    return TRUE;
}

// Draws in two steps. The AND keeps the screen where the mask is 1 and blackens it where the mask
// is 0; the XOR then puts the colours on the black and leaves the rest, where the colour is 0.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    ICONINFO ii;
    if (!GetIconInfo(icon, &ii)) return FALSE;
    BITMAP bm{};
    // ICONINFO carries no size, so it is taken from the colour bitmap.
    GetObjectW(ii.hbmColor, sizeof bm, &bm);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, ii.hbmMask);
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCAND);
    SelectObject(memory, ii.hbmColor);
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCINVERT);
    // The bitmaps must be out of the memory DC before they are deleted, as GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
    return TRUE;
}
