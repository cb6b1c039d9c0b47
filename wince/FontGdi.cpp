// Logical fonts over fontconfig and FreeType. fontconfig maps the face names
// documents use onto Debian's metric-compatible fonts (Arial to Liberation
// Sans, Calibri to Carlito ...), and Wine's Tahoma, Symbol and Wingdings stand
// in for the device's own fonts. Metrics follow the platform's TrueType rules:
// ascent and descent from the OS/2 table's Windows values, a negative height
// asks for the em size, a positive one for the cell height.
#include "wince/FontFace.h"
#include "wince/FontCache.h"
#include "wince/GdiInternal.h"

#include "wince/Kernel.h"
#include "wince/Paths.h"
#include "wince/Sanitizer.h"
#include "wince/WideString.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_MODULE_H

#if TESSARY_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace gdi {

int ScreenDpi(); // GdiDC.cpp

namespace {

// Wine's stand-ins for the device's fonts (Debian's fonts-wine). Tests that need a
// font world of their own name another folder, or none, in TESSARY_WINE_FONT_DIR.
const char* WineFontDir() {
    static const char* dir = [] {
        const char* env = std::getenv("TESSARY_WINE_FONT_DIR");
        return env ? env : "/usr/share/wine/fonts";
    }();
    return dir;
}

// FreeType's memory. While a face file is opened, FreeType's readers keep the file's bytes and tables of
// what the file lists, a few times the file's size at most; a length or a count that the file only
// claims (a Type 1 segment of 2 GB declared in 20 bytes) would otherwise be asked of the system before
// the reader finds the file cut short. So an open asks within bounds that follow its file's size, one
// for a single block and one for all it asks, and an ask beyond them is refused: the open fails, as for
// a damaged file. Outside an open (sizes, glyphs of any size) FreeType asks as it will. The bounds are
// the opening thread's: faces of other files open under their own.
constexpr size_t kFontOpenBlockBase = size_t(1) << 20, kFontOpenBlockPerByte = 16;
constexpr size_t kFontOpenTotalBase = size_t(16) << 20, kFontOpenTotalPerByte = 64;

// What an open under way may still ask: the bounds its file's size set, the sum given so far, and whether
// an ask beyond them was refused (which fails the open).
struct FontOpenAsks {
    size_t blockBound = 0, totalBound = 0;
    size_t asked = 0;
    bool refused = false;
};

thread_local FontOpenAsks* tFontOpenAsks = nullptr;

// Whether size may be given to the open under way, counted in its asks when it may.
bool FontOpenMayAsk(size_t size) {
    FontOpenAsks* asks = tFontOpenAsks;
    if (!asks) return true;
    if (size > asks->blockBound || size > asks->totalBound - std::min(asks->asked, asks->totalBound)) {
        asks->refused = true;
        return false;
    }
    asks->asked += size;
    return true;
}

void* FontMemoryAlloc(FT_Memory, long size) {
    return size > 0 && FontOpenMayAsk(size_t(size)) ? std::malloc(size_t(size)) : nullptr;
}

void* FontMemoryRealloc(FT_Memory, long current, long size, void* block) {
    if (size <= 0 || (size > current && !FontOpenMayAsk(size_t(size)))) return nullptr;
    return std::realloc(block, size_t(size));
}

void FontMemoryFree(FT_Memory, void* block) { std::free(block); }

// The bounds of one face file's open, kept for the opening thread while the open lasts.
class FontOpenBounds {
public:
    explicit FontOpenBounds(unsigned long fileSize) : outer(tFontOpenAsks) {
        asks.blockBound = kFontOpenBlockBase + kFontOpenBlockPerByte * size_t(fileSize);
        asks.totalBound = kFontOpenTotalBase + kFontOpenTotalPerByte * size_t(fileSize);
        tFontOpenAsks = &asks;
    }
    ~FontOpenBounds() { tFontOpenAsks = outer; }
    bool Refused() const { return asks.refused; }

private:
    FontOpenAsks asks;
    FontOpenAsks* outer;
};

FT_Library Library() {
    static FT_MemoryRec_ memory{nullptr, FontMemoryAlloc, FontMemoryFree, FontMemoryRealloc};
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_New_Library(&memory, &l) != 0) return static_cast<FT_Library>(nullptr);
        FT_Add_Default_Modules(l);
        FT_Set_Default_Properties(l);
        return l;
    }();
    return lib;
}

// A face file is read through the file's descriptor into FreeType's own buffers instead of being
// mapped: FreeType keeps the tables it needs (character map, metrics, glyph index) and reads each
// glyph's outline when it is drawn first, while a mapping of the file puts all of it in the
// program's resident memory once a few glyphs spread over it are touched (the page cache maps
// whole runs of pages at a time), once for every face opened on it.
// FreeType asks a face's file for a few bytes at a time (a table directory entry, a name, one
// glyph's metrics, its place and its outline), hundreds of asks for opening a face: small asks are
// answered from a few windows of the file, each read in one call. A glyph drawn first reads three
// places of the file (metrics, glyph index and outline), so four windows keep each of them.
constexpr unsigned long kFontReadWindow = 8192;
constexpr unsigned long kFontReadAlign = 4096;
constexpr int kFontReadWindows = 4;

struct FontReadWindow {
    std::unique_ptr<unsigned char[]> bytes; // made at its first use
    unsigned long at = 0;
    unsigned long length = 0;
    unsigned long used = 0; // when last asked, to refill the longest unused
};

struct FontFileStream {
    FT_StreamRec rec;
    int fd = -1;
    std::pair<dev_t, ino_t> file;
    FontReadWindow windows[kFontReadWindows];
    unsigned long asks = 0;
};

// One descriptor for each font file in use, whatever number of faces (sizes, styles) read it: reads
// name their offset, so the faces share it. Never destroyed: faces may close at the program's end.
struct OpenFontFile {
    int fd = -1;
    int users = 0;
};
std::map<std::pair<dev_t, ino_t>, OpenFontFile>& OpenFontFiles() {
    static auto* files = new std::map<std::pair<dev_t, ino_t>, OpenFontFile>;
    return *files;
}

unsigned long ReadFileAt(int fd, unsigned char* buffer, unsigned long count, unsigned long offset) {
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    auto* file = static_cast<FontFileStream*>(stream->descriptor.pointer);
    if (count == 0) return offset <= stream->size ? 0 : 1; // a seek: nonzero is the error
    // Half a window at most, so the window that starts at the ask's aligned offset holds all of it.
    if (count > kFontReadWindow - kFontReadAlign) return ReadFileAt(file->fd, buffer, count, offset);
    FontReadWindow* window = nullptr;
    for (FontReadWindow& w : file->windows)
        if (w.bytes && offset >= w.at && offset - w.at < w.length && count <= w.length - (offset - w.at)) {
            window = &w;
            break;
        }
    if (!window) {
        window = &file->windows[0];
        for (FontReadWindow& w : file->windows)
            if (!w.bytes || w.used < window->used) {
                window = &w;
                if (!w.bytes) break;
            }
        if (!window->bytes) window->bytes.reset(new unsigned char[kFontReadWindow]);
        window->at = offset - offset % kFontReadAlign;
        window->length = ReadFileAt(file->fd, window->bytes.get(), kFontReadWindow, window->at);
        if (offset - window->at >= window->length) {
            window->length = 0;
            return 0; // past the file's end
        }
    }
    window->used = ++file->asks;
    const unsigned long at = offset - window->at;
    const unsigned long n = std::min(count, window->length - at);
    std::memcpy(buffer, window->bytes.get() + at, n);
    return n;
}

void CloseFontFile(FT_Stream stream) {
    auto* file = static_cast<FontFileStream*>(stream->descriptor.pointer);
    auto& files = OpenFontFiles();
    auto it = files.find(file->file);
    if (it != files.end() && --it->second.users == 0) {
        close(it->second.fd);
        files.erase(it);
    }
    delete file;
}

// FT_New_Face over a read stream; FreeType closes the stream with the face, or at once when the
// open fails. An open that asked for more memory than its file can account for fails with
// FT_Err_Invalid_File_Format, and says so in *refused when asked.
FT_Error OpenFaceFile(FT_Library lib, const std::string& path, FT_Long index, FT_Face* face,
                      bool* refused = nullptr) {
    *face = nullptr;
    if (refused) *refused = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FT_Err_Cannot_Open_Resource;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) {
        close(fd);
        return FT_Err_Cannot_Open_Resource;
    }
    // The same file (not the same name: a name may have been given to a new file since) shares the
    // descriptor already open on it.
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    auto& files = OpenFontFiles();
    auto it = files.find(key);
    if (it != files.end()) {
        close(fd);
        fd = it->second.fd;
        ++it->second.users;
    } else {
        files[key] = OpenFontFile{fd, 1};
    }
    auto* file = new FontFileStream;
    std::memset(&file->rec, 0, sizeof file->rec);
    file->fd = fd;
    file->file = key;
    file->rec.size = static_cast<unsigned long>(st.st_size);
    file->rec.descriptor.pointer = file;
    file->rec.pathname.pointer = nullptr;
    file->rec.read = ReadFontFile;
    file->rec.close = CloseFontFile;
    FT_Open_Args args;
    std::memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    args.stream = &file->rec;
    FontOpenBounds bounds(file->rec.size);
    const FT_Error e = FT_Open_Face(lib, &args, index, face);
    if (e == 0 || !bounds.Refused()) return e;
    if (refused) *refused = true;
    return FT_Err_Invalid_File_Format;
}

// The fonts AddFontResourceW added. fontconfig learns of them only when it is first asked something (a
// program's private fonts are added at every start, and most starts never need fontconfig at all).
// The faces of a TrueType or OpenType file (a collection holds several), from its header and table
// directory, read within the file: 0 when such a file is cut short or names no table, -1 for a file of
// another kind. A program adds its private fonts at every start; this asks a few bytes of each.
int SfntFaceCount(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    unsigned char h[12] = {};
    const bool read =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, h, sizeof h, 0) == ssize_t(sizeof h);
    close(fd);
    if (!read) return 0;
    const uint64_t size = uint64_t(st.st_size);
    auto be32 = [&](int at) {
        return uint32_t(h[at]) << 24 | uint32_t(h[at + 1]) << 16 | uint32_t(h[at + 2]) << 8 | h[at + 3];
    };
    const uint32_t tag = be32(0);
    if (tag == 0x74746366) { // "ttcf": a count of faces and their offsets
        const uint64_t count = be32(8);
        return count >= 1 && count <= 0xFFFF && 12 + 4 * count <= size ? int(count) : 0;
    }
    if (tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565 || tag == 0x74797031) { // OTTO, true, typ1
        const uint64_t tables = uint64_t(h[4]) << 8 | h[5];
        return tables >= 1 && 12 + 16 * tables <= size ? 1 : 0;
    }
    return -1;
}

struct AddedFile {
    std::string path;
    int count = 0;
    bool inConfig = false;
};
std::vector<AddedFile>& AddedFiles() {
    static std::vector<AddedFile> v;
    return v;
}
// A font was taken away since fontconfig was told of the added ones: its set is made again.
bool gAppFontsRemoved = false;

// What every kept answer of fontconfig depends on besides the files it was taken from: the settings that
// change fontconfig's configuration or its matching, the Wine font folder and the added fonts.
std::string AnswerContext() {
    std::string context = WineFontDir();
    static const char* const kSettings[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                            "FC_LANG",         "LANGUAGE",        "LC_ALL",
                                            "LC_CTYPE",        "LANG",            "HOME",
                                            "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    for (const char* variable : kSettings) {
        const char* value = std::getenv(variable);
        context += '\x1f';
        context += value ? value : "";
    }
    std::vector<std::string> added;
    for (const auto& a : AddedFiles()) added.push_back(a.path);
    std::sort(added.begin(), added.end());
    for (const auto& a : added) context += '\x1e' + a;
    return context;
}

FcConfig* Config() {
    const FontconfigCalls* fc = Fontconfig();
    if (!fc) return nullptr;
    // fontconfig keeps parts of the configuration and of the fonts it adds (their character sets) only
    // through offsets from their blocks, which the leak checker cannot follow; the configuration lives as
    // long as the program, so nothing is lost.
    struct UnseenByLeakChecker {
#if TESSARY_ADDRESS_SANITIZER
        UnseenByLeakChecker() { __lsan_disable(); }
        ~UnseenByLeakChecker() { __lsan_enable(); }
#endif
    };
    [[maybe_unused]] UnseenByLeakChecker unseen;
    static FcConfig* cfg = [fc] {
        FcConfig* c = fc->FcInitLoadConfigAndFonts();
        if (c && *WineFontDir())
            fc->FcConfigAppFontAddDir(c, reinterpret_cast<const FcChar8*>(WineFontDir()));
        return c;
    }();
    if (!cfg) return cfg;
    if (gAppFontsRemoved) {
        // fontconfig cannot drop one file: the added set is made again without it.
        gAppFontsRemoved = false;
        fc->FcConfigAppFontClear(cfg);
        if (*WineFontDir())
            fc->FcConfigAppFontAddDir(cfg, reinterpret_cast<const FcChar8*>(WineFontDir()));
        for (auto& a : AddedFiles()) a.inConfig = false;
    }
    for (auto& a : AddedFiles())
        if (!a.inConfig) {
            fc->FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(a.path.c_str()));
            a.inConfig = true;
        }
    return cfg;
}

std::map<std::string, std::weak_ptr<FontFace>>& FaceCache() {
    static std::map<std::string, std::weak_ptr<FontFace>> m;
    return m;
}

// The faces used last stay open after their last font is deleted: programs create and delete the same
// few fonts over and over (a measuring cache that evicts, a font per text run), and opening a face
// (font matching, parsing the file) costs far more than measuring or drawing with it.
constexpr size_t kRecentFaces = 64;

std::deque<std::shared_ptr<FontFace>>& RecentFaces() {
    static std::deque<std::shared_ptr<FontFace>> d;
    return d;
}

void KeepRecent(const std::shared_ptr<FontFace>& face) {
    auto& recent = RecentFaces();
    auto it = std::find(recent.begin(), recent.end(), face);
    if (it == recent.begin() && it != recent.end()) return;
    if (it != recent.end()) recent.erase(it);
    recent.push_front(face);
    if (recent.size() > kRecentFaces) recent.pop_back();
}

long Round(double v) { return std::lround(v); }

BYTE PitchAndFamilyOf(const TT_OS2* os2, bool fixed, bool symbol) {
    BYTE family = FF_DONTCARE;
    if (os2) {
        const BYTE* p = os2->panose;
        switch (p[0]) {
        case 2: // Latin text
            if (p[3] == 9)
                family = FF_MODERN;
            else if (p[1] >= 11 && p[1] <= 15)
                family = FF_SWISS;
            else if (p[1] >= 2 && p[1] <= 10)
                family = FF_ROMAN;
            break;
        case 3: family = FF_SCRIPT; break;
        case 4:
        case 5: family = FF_DECORATIVE; break;
        default: break;
        }
        if (p[3] == 9) fixed = true;
    }
    if (family == FF_DONTCARE && symbol) family = FF_DECORATIVE;
    return (BYTE)(family | (fixed ? FIXED_PITCH : VARIABLE_PITCH));
}

// The character sets a font declares in its OS/2 code-page bits.
std::vector<BYTE> CharsetsOf(const TT_OS2* os2, bool symbolCmap) {
    static const struct {
        int bit;
        BYTE charset;
    } kBits[] = {{0, ANSI_CHARSET},         {1, EASTEUROPE_CHARSET}, {2, RUSSIAN_CHARSET},   {3, GREEK_CHARSET},
                 {4, TURKISH_CHARSET},      {5, HEBREW_CHARSET},     {6, ARABIC_CHARSET},    {7, BALTIC_CHARSET},
                 {8, VIETNAMESE_CHARSET},   {16, THAI_CHARSET},      {17, SHIFTJIS_CHARSET}, {18, GB2312_CHARSET},
                 {19, HANGUL_CHARSET},      {20, CHINESEBIG5_CHARSET}, {31, SYMBOL_CHARSET}};
    std::vector<BYTE> out;
    if (os2 && os2->version >= 1) {
        for (const auto& b : kBits)
            if (os2->ulCodePageRange1 & (1u << b.bit)) out.push_back(b.charset);
    }
    if (out.empty()) out.push_back(symbolCmap ? SYMBOL_CHARSET : ANSI_CHARSET);
    return out;
}

// A symbol font (code page bit 31) without a Windows symbol table, such as Wine's symbol.ttf, keeps its
// symbol codes in its Macintosh table; its Unicode table puts them on other glyphs (the bullet's 0xB7 on
// the left angle bracket). Such a font is read through the Macintosh table.
void SelectSymbolCodes(FT_Face ft) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (!os2 || !(os2->ulCodePageRange1 & 0x80000000u)) return;
    for (int i = 0; i < ft->num_charmaps; ++i)
        if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) return;
    for (int i = 0; i < ft->num_charmaps; ++i)
        if (ft->charmaps[i]->platform_id == 1 && ft->charmaps[i]->encoding_id == 0) {
            FT_Set_Charmap(ft, ft->charmaps[i]);
            return;
        }
}

bool HasSymbolCmap(FT_Face ft) {
    for (int i = 0; i < ft->num_charmaps; ++i)
        if (ft->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) return true;
    return false;
}

std::string Key(const LOGFONTW& lf, int dpi) {
    std::string k(reinterpret_cast<const char*>(&lf), sizeof lf);
    k.append(reinterpret_cast<const char*>(&dpi), sizeof dpi);
    return k;
}

std::string FaceNameUtf8(const LOGFONTW& lf) {
    std::u16string name;
    for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) name.push_back(lf.lfFaceName[i]);
    return WideToUtf8(name);
}

} // namespace

FontFace::~FontFace() {
    if (ft) FT_Done_Face(ft);
}

unsigned FontFace::GlyphIndex(uint32_t ch) const {
    // Symbol codes read through a Macintosh table are the plain codes (see SelectSymbolCodes).
    if (ft->charmap && ft->charmap->encoding == FT_ENCODING_APPLE_ROMAN && (ch & 0xFF00) == 0xF000) ch &= 0xFF;
    unsigned idx = FT_Get_Char_Index(ft, ch);
    if (!idx && symbol && ch < 0x100) idx = FT_Get_Char_Index(ft, ch | 0xF000);
    return idx;
}

FontFace* LinkedFace(FontFace& face, uint32_t ch);

// A character a face lacks may be drawn from another face (every character but controls, unpaired
// surrogates and non-characters).
bool LinkableCharacter(uint32_t ch) {
    return ch >= 0x20 && !(ch >= 0x7F && ch < 0xA0) && !(ch >= 0xD800 && ch <= 0xDFFF) && ch != 0xFFFE &&
           ch != 0xFFFF;
}

const Glyph& FontFace::GetGlyph(uint32_t ch) {
    auto it = glyphs.find(ch);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    unsigned idx = GlyphIndex(ch);
    if (idx == 0 && !symbol && LinkableCharacter(ch))
        if (FontFace* other = LinkedFace(*this, ch))
            return glyphs.emplace(ch, other->GetGlyph(ch)).first->second;
    FT_Int32 flags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(ft, idx, flags) == 0) {
        FT_GlyphSlot slot = ft->glyph;
        const FT_Pos fitted = slot->metrics.horiAdvance;
        if (synthBold) FT_GlyphSlot_Embolden(slot);
        g.advance = (int)((slot->metrics.horiAdvance + 32) >> 6);
        // 16.16 to 26.6, with what emboldening added to the fitted advance.
        g.linearAdvance = (int)((slot->linearHoriAdvance + 512) >> 10) + (int)(slot->metrics.horiAdvance - fitted);
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = (int)bm.width;
            g.height = (int)bm.rows;
            g.coverage.assign((size_t)g.width * g.height, 0);
            for (int y = 0; y < g.height; ++y) {
                const unsigned char* row = bm.buffer + (ptrdiff_t)y * bm.pitch;
                for (int x = 0; x < g.width; ++x) {
                    BYTE v = 0;
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                    else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                        v = row[x];
                    g.coverage[(size_t)y * g.width + x] = v;
                }
            }
        }
    }
    return glyphs.emplace(ch, std::move(g)).first->second;
}

// The weight class a face file declares (its OS/2 table, else its style flags).
int FaceWeightOf(FT_Face ft) {
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->usWeightClass)
        return os2->usWeightClass;
    return (ft->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
}

// Whether a face that declares a bold weight draws heavy enough to pass for bold: the stem of its "l" at
// half height is at least a tenth of the em. A stand-in may declare bold and draw its strokes as thin as
// its regular face (Wine's Tahoma Bold); such a face is emboldened as a regular one is. The face's size is
// set again by the caller.
bool FaceDrawsHeavy(FT_Face ft) {
    constexpr int kEm = 200;
    const FT_UInt glyph = FT_Get_Char_Index(ft, 'l');
    if (!glyph || FT_Set_Pixel_Sizes(ft, 0, kEm) != 0 ||
        FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
        return true;
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    if (bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_MONO || !bitmap.buffer)
        return true;
    const unsigned char* row = bitmap.buffer + long(bitmap.rows / 2) * bitmap.pitch;
    if (bitmap.pitch < 0)
        row = bitmap.buffer + long(bitmap.rows - 1 - bitmap.rows / 2) * -bitmap.pitch;
    int ink = 0;
    for (unsigned x = 0; x < bitmap.width; ++x)
        ink += (row[x >> 3] >> (7 - (x & 7))) & 1;
    return ink * 10 >= kEm;
}

// Whether a face file is drawn slanted: italic by its style flags, or oblique by its OS/2 selection bits.
bool FaceIsSlanted(FT_Face ft) {
    if (ft->style_flags & FT_STYLE_FLAG_ITALIC)
        return true;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    return os2 && os2->version != 0xFFFF && (os2->fsSelection & ((1u << 0) | (1u << 9)));
}

// Opens a face file at the logical font's size and works out the platform's metrics. A bold or slanted
// font asked of a face that is neither is made so: emboldened outlines and a sheared transform.
std::shared_ptr<FontFace> OpenFace(const std::string& file, int index, const LOGFONTW& lf, int dpi,
                                   bool wantBold, bool wantItalic) {
    FT_Library lib = Library();
    if (!lib) return nullptr;
    FT_Face ft = nullptr;
    if (OpenFaceFile(lib, file, index, &ft) != 0 || !ft) return nullptr;
    const bool synthBold = wantBold && (FaceWeightOf(ft) < FW_SEMIBOLD || !FaceDrawsHeavy(ft));
    const bool synthItalic = wantItalic && !FaceIsSlanted(ft);
    auto f = std::make_shared<FontFace>();
    f->ft = ft;
    f->file = file;
    f->logfont = lf;
    f->dpi = dpi;
    f->wantBold = wantBold;
    f->wantItalic = wantItalic;
    f->family = ft->family_name ? ft->family_name : "";
    if (FT_Select_Charmap(ft, FT_ENCODING_UNICODE) != 0 && HasSymbolCmap(ft)) FT_Select_Charmap(ft, FT_ENCODING_MS_SYMBOL);
    SelectSymbolCodes(ft);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    double upem = ft->units_per_EM ? ft->units_per_EM : 2048;
    double winAsc = os2 ? os2->usWinAscent : ft->ascender;
    double winDesc = os2 ? os2->usWinDescent : -ft->descender;
    if (winAsc + winDesc <= 0) {
        winAsc = ft->ascender;
        winDesc = -ft->descender;
    }
    if (winAsc + winDesc <= 0) {
        winAsc = upem * 0.8;
        winDesc = upem * 0.2;
    }
    long height = lf.lfHeight;
    if (height == 0) height = 16 * dpi / 96; // the platform's default cell height
    height = std::clamp<long>(height, -4096, 4096);
    double ppem;
    if (height < 0) {
        ppem = -height;
        f->ascent = (int)Round(winAsc * ppem / upem);
        f->descent = (int)Round(winDesc * ppem / upem);
    } else {
        double scale = height / (winAsc + winDesc);
        ppem = upem * scale;
        f->ascent = (int)Round(winAsc * scale);
        f->descent = (int)height - f->ascent;
    }
    f->ppemY = std::max(1, (int)Round(ppem));
    double avgUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;
    f->ppemX = f->ppemY;
    if (lf.lfWidth > 0) {
        double natural = avgUnits * f->ppemY / upem;
        if (natural > 0) f->ppemX = std::clamp((int)Round(f->ppemY * lf.lfWidth / natural), 1, 8 * f->ppemY + 8);
    }
    FT_Set_Pixel_Sizes(ft, (FT_UInt)f->ppemX, (FT_UInt)f->ppemY);
    f->internalLeading = f->Height() - f->ppemY;
    if (hhea) {
        double gap = hhea->Line_Gap - ((winAsc + winDesc) - (hhea->Ascender - hhea->Descender));
        f->externalLeading = std::max(0, (int)Round(gap * f->ppemY / upem));
    }
    f->aveWidth = (int)Round(avgUnits * f->ppemX / upem);
    f->maxWidth = (int)Round((ft->bbox.xMax - ft->bbox.xMin) * f->ppemX / upem);
    f->weight = os2 && os2->usWeightClass ? os2->usWeightClass : FW_NORMAL;
    f->synthBold = synthBold;
    if (synthBold) f->weight = FW_BOLD;
    f->synthItalic = synthItalic;
    f->italic = lf.lfItalic || (ft->style_flags & FT_STYLE_FLAG_ITALIC);
    f->underline = lf.lfUnderline != 0;
    f->strikeOut = lf.lfStrikeOut != 0;
    f->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    bool symbolCmap = HasSymbolCmap(ft);
    std::vector<BYTE> sets = CharsetsOf(os2, symbolCmap);
    f->symbol = symbolCmap || std::find(sets.begin(), sets.end(), (BYTE)SYMBOL_CHARSET) != sets.end();
    f->pitchAndFamily = PitchAndFamilyOf(os2, FT_IS_FIXED_WIDTH(ft), f->symbol);
    if (f->symbol)
        f->charSet = SYMBOL_CHARSET;
    else if (std::find(sets.begin(), sets.end(), lf.lfCharSet) != sets.end())
        f->charSet = lf.lfCharSet;
    else
        f->charSet = sets.front();
    if (os2) {
        f->firstChar = os2->usFirstCharIndex;
        f->lastChar = os2->usLastCharIndex;
        f->strikePos = (int)Round(os2->yStrikeoutPosition * f->ppemY / upem);
        f->strikeThick = std::max(1, (int)Round(os2->yStrikeoutSize * f->ppemY / upem));
    } else {
        f->strikePos = f->ascent / 3;
    }
    f->defaultChar = f->symbol ? (WCHAR)(f->firstChar ? f->firstChar - 1 : 0x1F) : (WCHAR)0x1F;
    f->breakChar = f->symbol ? (WCHAR)(f->firstChar ? f->firstChar : 0x20) : (WCHAR)0x20;
    f->underlinePos = (int)Round(ft->underline_position * f->ppemY / upem);
    f->underlineThick = std::max(1, (int)Round(ft->underline_thickness * f->ppemY / upem));
    // Slant and rotation go into every glyph's outline.
    f->escapement = lf.lfEscapement * M_PI / 1800.0;
    double shear = synthItalic ? 0.2 : 0.0;
    double c = std::cos(f->escapement), s = std::sin(f->escapement);
    if (shear != 0 || lf.lfEscapement % 3600 != 0) {
        FT_Matrix m;
        // rotation x shear: [c -s; s c] * [1 shear; 0 1]
        m.xx = (FT_Fixed)Round(c * 65536);
        m.xy = (FT_Fixed)Round((c * shear - s) * 65536);
        m.yx = (FT_Fixed)Round(s * 65536);
        m.yy = (FT_Fixed)Round((s * shear + c) * 65536);
        FT_Set_Transform(ft, &m, nullptr);
    }
    return f;
}

// The platform links fonts: a character the selected face lacks is drawn from a face that has it, at the
// same size and style, rather than as the missing-glyph box. The faces tried are fontconfig's fallbacks for
// the face's family, nearest first; those that lent a glyph stay with the face.
FontFace* LinkedFace(FontFace& face, uint32_t ch) {
    for (const auto& other : face.linked)
        if (other->GlyphIndex(ch))
            return other.get();
    constexpr size_t kMostLinked = 8;
    FcConfig* cfg = Config();
    if (!cfg || face.linked.size() >= kMostLinked)
        return nullptr;
    const FontconfigCalls* fc = Fontconfig();
    FcPattern* pat = fc->FcPatternCreate();
    fc->FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
    fc->FcPatternAddInteger(pat, FC_WEIGHT, face.wantBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc->FcPatternAddInteger(pat, FC_SLANT, face.wantItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    fc->FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    fc->FcConfigSubstitute(cfg, pat, FcMatchPattern);
    fc->FcDefaultSubstitute(pat);
    FcResult res;
    FcFontSet* sorted = fc->FcFontSort(cfg, pat, FcFalse, nullptr, &res);
    fc->FcPatternDestroy(pat);
    FontFace* found = nullptr;
    for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
        FcPattern* p = sorted->fonts[i];
        FcCharSet* chars = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (fc->FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) != FcResultMatch ||
            !fc->FcCharSetHasChar(chars, ch) ||
            fc->FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        fc->FcPatternGetInteger(p, FC_INDEX, 0, &index);
        const std::string path = reinterpret_cast<const char*>(file);
        if (path == face.file)
            continue;
        auto other = OpenFace(path, index, face.logfont, face.dpi, face.wantBold, face.wantItalic);
        if (!other || other->symbol || !other->GlyphIndex(ch))
            continue;
        face.linked.push_back(other);
        found = other.get();
    }
    if (sorted)
        fc->FcFontSetDestroy(sorted);
    return found;
}

std::shared_ptr<FontFace> FaceForLogFont(const LOGFONTW& lf) {
    int dpi = ScreenDpi();
    std::string key = Key(lf, dpi);
    auto& cache = FaceCache();
    auto it = cache.find(key);
    if (it != cache.end())
        if (auto f = it->second.lock()) {
            KeepRecent(f);
            return f;
        }
    std::string name = FaceNameUtf8(lf);
    if (name.empty()) {
        switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN: name = "serif"; break;
        case FF_MODERN: name = "monospace"; break;
        case FF_SWISS: name = "sans-serif"; break;
        default: name = (lf.lfPitchAndFamily & 3) == FIXED_PITCH ? "monospace" : "Tahoma"; break;
        }
        if (lf.lfCharSet == SYMBOL_CHARSET) name = "Symbol";
    }
    int weight = lf.lfWeight ? (int)lf.lfWeight : FW_NORMAL;
    std::string file;
    int index = 0;
    // fontconfig is asked (and its answer kept for later runs) only when no earlier run kept one.
    const std::string answer = "match\x1f" + name + '\x1f' + std::to_string(std::clamp(weight, 1, 1000)) +
                               '\x1f' + (lf.lfItalic ? "i" : "r") + '\x1f' + AnswerContext();
    const bool kept = FontCacheFindMatch(answer, &file, &index);
    FcConfig* cfg = kept ? nullptr : Config();
    if (cfg) {
        const FontconfigCalls* fc = Fontconfig();
        FcPattern* pat = fc->FcPatternCreate();
        fc->FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        fc->FcPatternAddInteger(pat, FC_WEIGHT, fc->FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
        fc->FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        fc->FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        fc->FcConfigSubstitute(cfg, pat, FcMatchPattern);
        fc->FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* m = fc->FcFontMatch(cfg, pat, &res);
        if (m) {
            FcChar8* f = nullptr;
            if (fc->FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f)
                file = reinterpret_cast<char*>(f);
            fc->FcPatternGetInteger(m, FC_INDEX, 0, &index);
            fc->FcPatternDestroy(m);
        }
        fc->FcPatternDestroy(pat);
        if (!file.empty()) FontCacheKeepMatch(cfg, answer, file, index);
    }
    if (file.empty()) return nullptr;
    // Whether the weight and slant must be made up is read from the face file that was found, not from the
    // match's weight and slant: fontconfig's own rules may have set those to what was asked (promising to
    // embolden or slant when it renders, which it never does for us), and a face that lacks them was drawn
    // regular.
    auto face = OpenFace(file, index, lf, dpi, weight >= FW_SEMIBOLD, lf.lfItalic != 0);
    if (!face && kept) {
        // The kept file no longer opens: the answer is dropped and fontconfig asked after all.
        FontCacheForgetMatch(answer);
        return FaceForLogFont(lf);
    }
    if (face) {
        cache[key] = face;
        KeepRecent(face);
    }
    return face;
}

void FillTextMetrics(const FontFace& f, TEXTMETRICW* tm, int dpi) {
    std::memset(tm, 0, sizeof *tm);
    tm->tmHeight = f.Height();
    tm->tmAscent = f.ascent;
    tm->tmDescent = f.descent;
    tm->tmInternalLeading = f.internalLeading;
    tm->tmExternalLeading = f.externalLeading;
    tm->tmAveCharWidth = f.aveWidth;
    tm->tmMaxCharWidth = f.maxWidth;
    tm->tmWeight = f.weight;
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = dpi;
    tm->tmDigitizedAspectY = dpi;
    tm->tmFirstChar = f.firstChar;
    tm->tmLastChar = f.lastChar;
    tm->tmDefaultChar = f.defaultChar;
    tm->tmBreakChar = f.breakChar;
    tm->tmItalic = f.italic ? 1 : 0;
    tm->tmUnderlined = f.underline ? 1 : 0;
    tm->tmStruckOut = f.strikeOut ? 1 : 0;
    // The pitch bit means variable pitch here, as on the platform.
    BYTE pitch = (f.pitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH;
    tm->tmPitchAndFamily = (BYTE)((f.pitchAndFamily & 0xF0) | pitch | TMPF_VECTOR | TMPF_TRUETYPE);
    tm->tmCharSet = f.charSet;
}

std::shared_ptr<FontFace> FaceOfDC(HDC h) {
    DC* dc = ToDC(h);
    if (!dc) return nullptr;
    Font* f = ToObjectOf<Font>(dc->state.font, Kind::Font);
    if (!f) f = ToObjectOf<Font>(GetStockObject(SYSTEM_FONT), Kind::Font);
    if (!f) return nullptr;
    if (!f->face) {
        LOGFONTW lf;
        std::memcpy(&lf, f->logfont.data(), sizeof lf);
        f->face = FaceForLogFont(lf);
    }
    return f->face;
}

HFONT StockSystemFont() {
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = -12 * ScreenDpi() / 96;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t name[] = u"Tahoma";
    std::memcpy(lf.lfFaceName, name, sizeof name);
    Font* f = new Font;
    f->stock = true;
    f->logfont.assign(reinterpret_cast<BYTE*>(&lf), reinterpret_cast<BYTE*>(&lf) + sizeof lf);
    return Register(f);
}

} // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW copy = *lf;
    copy.lfFaceName[LF_FACESIZE - 1] = 0; // a name that fills the buffer is cut, never read past
    Font* f = new Font;
    f->logfont.assign(reinterpret_cast<BYTE*>(&copy), reinterpret_cast<BYTE*>(&copy) + sizeof copy);
    return Register(f);
}

namespace {

struct FamilyEntry {
    std::string family;
    std::string file;
    int index = 0;
    int score = 1 << 30; // distance from the regular style
};

const char16_t* ScriptName(BYTE cs) {
    switch (cs) {
    case ANSI_CHARSET: return u"Western";
    case SYMBOL_CHARSET: return u"Symbol";
    case SHIFTJIS_CHARSET: return u"Japanese";
    case HANGUL_CHARSET: return u"Hangul";
    case GB2312_CHARSET: return u"CHINESE_GB2312";
    case CHINESEBIG5_CHARSET: return u"CHINESE_BIG5";
    case GREEK_CHARSET: return u"Greek";
    case TURKISH_CHARSET: return u"Turkish";
    case VIETNAMESE_CHARSET: return u"Vietnamese";
    case HEBREW_CHARSET: return u"Hebrew";
    case ARABIC_CHARSET: return u"Arabic";
    case BALTIC_CHARSET: return u"Baltic";
    case RUSSIAN_CHARSET: return u"Cyrillic";
    case THAI_CHARSET: return u"Thai";
    case EASTEUROPE_CHARSET: return u"Central European";
    default: return u"";
    }
}

void CopyName(WCHAR* dst, int cap, const std::u16string& s) {
    int n = std::min<int>(cap - 1, (int)s.size());
    for (int i = 0; i < n; ++i) dst[i] = s[(size_t)i];
    dst[n] = 0;
}

} // namespace

namespace {

// Every family's reports (one for each script it serves), with fontconfig's listing of the families named
// (every family when the name is empty).
std::vector<CachedFamily> ListFamilies(FcConfig* cfg, const std::string& name) {
    const FontconfigCalls* fc = Fontconfig();
    std::vector<CachedFamily> reports;
    FcPattern* pat = fc->FcPatternCreate();
    if (!name.empty()) fc->FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* os =
        fc->FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fs = fc->FcFontList(cfg, pat, os);
    std::map<std::string, FamilyEntry> families;
    for (int i = 0; fs && i < fs->nfont; ++i) {
        FcPattern* p = fs->fonts[i];
        FcChar8 *fam = nullptr, *file = nullptr, *format = nullptr;
        if (fc->FcPatternGetString(p, FC_FAMILY, 0, &fam) != FcResultMatch ||
            fc->FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // Only outline fonts of the TrueType kind (OpenType included), as the device reports them.
        if (fc->FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
        std::string fmt = reinterpret_cast<char*>(format);
        if (fmt != "TrueType" && fmt != "CFF") continue;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        fc->FcPatternGetInteger(p, FC_INDEX, 0, &index);
        fc->FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
        fc->FcPatternGetInteger(p, FC_SLANT, 0, &slant);
        int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
        FamilyEntry& e = families[reinterpret_cast<char*>(fam)];
        if (score < e.score || (score == e.score && std::string(reinterpret_cast<char*>(file)) < e.file)) {
            e.family = reinterpret_cast<char*>(fam);
            e.file = reinterpret_cast<char*>(file);
            e.index = index;
            e.score = score;
        }
    }
    if (fs) fc->FcFontSetDestroy(fs);
    fc->FcObjectSetDestroy(os);
    fc->FcPatternDestroy(pat);

    int dpi = ScreenDpi();
    for (const auto& [fam, e] : families) {
        LOGFONTW lf;
        std::memset(&lf, 0, sizeof lf);
        lf.lfHeight = -16 * dpi / 96;
        lf.lfWeight = FW_NORMAL;
        auto face = OpenFace(e.file, e.index, lf, dpi, false, false);
        if (!face) continue;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2));
        std::vector<BYTE> sets = CharsetsOf(os2, HasSymbolCmap(face->ft));
        std::u16string wfam = Utf8ToWide(fam);
        for (BYTE cs : sets) {
            CachedFamily report;
            std::memset(&report, 0, sizeof report);
            ENUMLOGFONTEXW& elf = report.font;
            elf.elfLogFont.lfHeight = face->Height();
            elf.elfLogFont.lfWidth = face->aveWidth;
            elf.elfLogFont.lfWeight = face->weight;
            elf.elfLogFont.lfCharSet = cs;
            elf.elfLogFont.lfOutPrecision = 3;  // stroke precision
            elf.elfLogFont.lfClipPrecision = 2; // stroke precision
            elf.elfLogFont.lfQuality = 1;       // draft quality
            elf.elfLogFont.lfPitchAndFamily = face->pitchAndFamily;
            CopyName(elf.elfLogFont.lfFaceName, LF_FACESIZE, wfam);
            CopyName(elf.elfFullName, LF_FULLFACESIZE, wfam);
            CopyName(elf.elfStyle, LF_FACESIZE, u"Regular");
            CopyName(elf.elfScript, LF_FACESIZE, ScriptName(cs));
            NEWTEXTMETRICEXW& ntm = report.metrics;
            TEXTMETRICW tm;
            FillTextMetrics(*face, &tm, dpi);
            tm.tmCharSet = cs;
            static_cast<TEXTMETRICW&>(ntm.ntmTm) = tm;
            ntm.ntmTm.ntmFlags = NTM_REGULAR;
            ntm.ntmTm.ntmSizeEM = face->ft->units_per_EM;
            ntm.ntmTm.ntmCellHeight = (UINT)face->Height();
            ntm.ntmTm.ntmAvgWidth = (UINT)face->aveWidth;
            if (os2) {
                ntm.ntmFontSig.fsUsb[0] = (DWORD)os2->ulUnicodeRange1;
                ntm.ntmFontSig.fsUsb[1] = (DWORD)os2->ulUnicodeRange2;
                ntm.ntmFontSig.fsUsb[2] = (DWORD)os2->ulUnicodeRange3;
                ntm.ntmFontSig.fsUsb[3] = (DWORD)os2->ulUnicodeRange4;
                ntm.ntmFontSig.fsCsb[0] = (DWORD)os2->ulCodePageRange1;
                ntm.ntmFontSig.fsCsb[1] = (DWORD)os2->ulCodePageRange2;
            }
            reports.push_back(report);
        }
    }
    return reports;
}

} // namespace

int EnumFontFamiliesExW(HDC dc, LPLOGFONTW want, FONTENUMPROCW proc, LPARAM param, DWORD flags) {
    (void)flags;
    if (!proc || !want || (dc && !ToDC(dc))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = FaceNameUtf8(*want);
    // The listing of every family (what the font manager asks at a program's start) is kept between runs:
    // it opens every font file of the device.
    std::vector<CachedFamily> reports;
    const std::string answer = "families\x1f" + std::to_string(ScreenDpi()) + '\x1f' + AnswerContext();
    if (!name.empty() || !FontCacheFindFamilies(answer, &reports)) {
        FcConfig* cfg = Config();
        if (!cfg) return 0;
        reports = ListFamilies(cfg, name);
        if (name.empty()) FontCacheKeepFamilies(cfg, answer, reports);
    }
    int result = 1;
    for (const CachedFamily& report : reports) {
        const BYTE script = report.font.elfLogFont.lfCharSet;
        if (want->lfCharSet != DEFAULT_CHARSET && want->lfCharSet != script) continue;
        result = proc(reinterpret_cast<const LOGFONTW*>(&report.font),
                      reinterpret_cast<const TEXTMETRICW*>(&report.metrics), TRUETYPE_FONTTYPE, param);
        if (!result) return 0;
    }
    return result;
}

namespace {

// True when a name string holds a control character (a C0 code or DEL): no family, style or face name
// has one. Strings of the Unicode and Microsoft platforms are UTF-16BE, the others single or double
// bytes that keep ASCII's control codes.
bool NameHasControlCharacter(const FT_SfntName& name) {
    const bool wide = name.platform_id == TT_PLATFORM_APPLE_UNICODE || name.platform_id == TT_PLATFORM_MICROSOFT;
    if (wide) {
        for (FT_UInt i = 0; i + 1 < name.string_len; i += 2) {
            const unsigned unit = unsigned(name.string[i]) << 8 | name.string[i + 1];
            if (unit < 0x20 || unit == 0x7F) return true;
        }
        return false;
    }
    for (FT_UInt i = 0; i < name.string_len; ++i)
        if (name.string[i] < 0x20 || name.string[i] == 0x7F) return true;
    return false;
}

// A font file checked by FreeType before fontconfig reads it, whose own readers trust a file more (a style
// name beginning with a control character made it copy a string over itself): every face opens; each
// table of a face's directory lies inside the file; no family, style or face name holds a control
// character; a scalable face takes a size with a plausible em, and each bitmap size can be chosen. The
// number of faces, or 0 when the file is refused.
constexpr FT_Long kMaxFontFileFaces = 256;
int CheckedFontFileFaces(FT_Library lib, const std::string& host) {
    FT_Face probe = nullptr;
    if (OpenFaceFile(lib, host, -1, &probe) != 0 || !probe) return 0;
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    if (faces < 1 || faces > kMaxFontFileFaces) return 0;
    for (FT_Long index = 0; index < faces; ++index) {
        FT_Face face = nullptr;
        if (OpenFaceFile(lib, host, index, &face) != 0 || !face) return 0;
        bool sound = true;
        if (FT_IS_SFNT(face)) {
            FT_ULong tables = 0;
            sound = FT_Sfnt_Table_Info(face, 0, nullptr, &tables) == 0;
            for (FT_UInt t = 0; sound && t < tables; ++t) {
                FT_ULong tag = 0, length = 0, loaded = 0;
                sound = FT_Sfnt_Table_Info(face, t, &tag, &length) == 0 &&
                        FT_Load_Sfnt_Table(face, tag, 0, nullptr, &loaded) == 0 && loaded == length;
            }
            const FT_UInt names = sound ? FT_Get_Sfnt_Name_Count(face) : 0;
            for (FT_UInt n = 0; sound && n < names; ++n) {
                FT_SfntName name{};
                if (FT_Get_Sfnt_Name(face, n, &name) != 0) {
                    sound = false;
                    break;
                }
                switch (name.name_id) {
                case TT_NAME_ID_FONT_FAMILY:
                case TT_NAME_ID_FONT_SUBFAMILY:
                case TT_NAME_ID_UNIQUE_ID:
                case TT_NAME_ID_FULL_NAME:
                case TT_NAME_ID_PS_NAME:
                case TT_NAME_ID_TYPOGRAPHIC_FAMILY:
                case TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY:
                case TT_NAME_ID_MAC_FULL_NAME:
                case TT_NAME_ID_WWS_FAMILY:
                case TT_NAME_ID_WWS_SUBFAMILY:
                    sound = !NameHasControlCharacter(name);
                    break;
                default:
                    break;
                }
            }
        }
        if (sound && FT_IS_SCALABLE(face))
            sound = face->units_per_EM >= 16 && face->units_per_EM <= 16384 &&
                    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96) == 0;
        for (FT_Int size = 0; sound && FT_HAS_FIXED_SIZES(face) && size < face->num_fixed_sizes; ++size)
            sound = FT_Select_Size(face, size) == 0;
        FT_Done_Face(face);
        if (!sound) return 0;
    }
    return int(faces);
}

} // namespace

int AddFontResourceW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string host;
    if (!WinceHostPath(path, host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    int faces = SfntFaceCount(host);
    if (faces < 0) {
        // Not a TrueType or OpenType file: FreeType says whether it is a font at all.
        FT_Library lib = Library();
        FT_Face probe = nullptr;
        bool refused = false;
        faces = lib && OpenFaceFile(lib, host, -1, &probe, &refused) == 0 && probe ? int(probe->num_faces) : 0;
        if (probe) FT_Done_Face(probe);
        // A reader that asked for more than the file can hold found a damaged font, not a file of another kind.
        if (faces <= 0 && refused) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
    }
    if (faces <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // fontconfig reads the file only later (Config), and trusts it more than FreeType does. A file found
    // sound in a run before and unchanged since is not read through again.
    if (!FontCacheFindSound(host)) {
        FT_Library lib = Library();
        if (!lib || CheckedFontFileFaces(lib, host) == 0) {
            SetLastError(ERROR_INVALID_DATA);
            return 0;
        }
        FontCacheKeepSound(host);
    }
    for (auto& a : AddedFiles())
        if (a.path == host) {
            ++a.count;
            return faces;
        }
    // fontconfig is told when it is next asked something (Config).
    AddedFiles().push_back(AddedFile{host, 1, false});
    FontCacheDependOn(host);
    FaceCache().clear(); // a new face may now answer names that fell back before
    return faces;
}

BOOL RemoveFontResourceW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host;
    if (!WinceHostPath(path, host)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    auto& files = AddedFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].path != host) continue;
        if (--files[i].count == 0) {
            // Nothing is asked of fontconfig here: a program that takes its private fonts away at its end
            // leaves fontconfig alone; the set is made again only when it is next asked something.
            if (files[i].inConfig) gAppFontsRemoved = true;
            files.erase(files.begin() + (ptrdiff_t)i);
            FaceCache().clear();
            RecentFaces().clear();
        }
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
