// DFontManagerWin32: the process's font manager. It installs the private
// fonts, lists the device's TrueType faces once per script, picks a default
// face per family and resolves font requests with substitution. The list is
// made when it is first asked for, not at Init: listing opens every face on
// the device, and a program that draws no text through the manager (a PDF
// page) never pays for it.
#pragma once

#include "platformlib/fonts/FontCaches.h"
#include "platformlib/fonts/IQelFont.h"
#include "platformlib/fonts/IndexedList.h"
#include "wince/Font.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct FontListEntry {
    WCHAR face[32];
    int32_t familyClass;
    int32_t script;
};

class DFontManagerWin32 final : public IQelFontManager {
public:
    DFontManagerWin32();

    [[nodiscard]] QelError Init(HWND window, uint32_t resolution) override;
    [[nodiscard]] QelError ClearFontCache() override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    [[nodiscard]] QelError GetFontCount(uint32_t* countOut) override;
    [[nodiscard]] QelError FindFont(const FontDescription* request, uint32_t* fontOut, uint8_t* exactOut) override;
    [[nodiscard]] QelError QueryNotImplemented(uint32_t value, uint32_t* resultOut) override;
    [[nodiscard]] QelError CreateFont(uint32_t font, IQelFont** fontOut) override;
    int32_t GetScriptForChar(uint32_t code) override;
    void DeletingDestructor(uint32_t flags) override;

    // Before Init: take the private fonts from this folder (ending in a backslash)
    // instead of the program's own.
    void SetPrivateFontFolder(const WCHAR* folder) { privateFontFolder = folder ? folder : u""; }
    // The script that stands for the system's CJK script: from the system code page.
    static int32_t SystemCjkScript();
    // The resolution later fonts are made at (the metafile drawing switches it for a while).
    uint32_t GetResolution() override { return resolution; }
    void SetResolution(uint32_t dpi) override { resolution = dpi; }
    // A copy of a font list entry; false for a number beyond the list.
    bool Entry(uint32_t font, FontListEntry* entryOut);
    uint32_t DefaultMonospace() {
        ListFonts();
        return defaultMonospace;
    }
    uint32_t DefaultSerif() {
        ListFonts();
        return defaultSerif;
    }
    uint32_t DefaultSansSerif() {
        ListFonts();
        return defaultSansSerif;
    }
    // What installing the private fonts answered (0, or the last file's system error).
    QelError PrivateFontError() const { return privateFontError; }
    // Font number lookups over the list; kNoFont when nothing matches.
    uint32_t FindExact(const WCHAR* face, int32_t script);
    uint32_t FindRelated(const WCHAR* face, int32_t script);
    uint32_t FindByClass(int32_t familyClass, int32_t script);
    uint32_t FindByScript(int32_t script);

private:
    ~DFontManagerWin32();
    static int CALLBACK EnumerateFamily(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                                        LPARAM param);
    void AddEnumerated(const LOGFONTW* font, DWORD fontType);
    // FindFont's resolution of a face (UTF-16, or null) for the script and family class.
    [[nodiscard]] QelError Resolve(const WCHAR* face, int32_t script, int32_t familyClass, uint32_t* fontOut,
                                   uint8_t* exactOut);
    // Lists the device's faces and picks the defaults, once after each Init.
    void ListFonts();
    // The face the host draws for a face name the device lacks, when the host has a stand-in of its own
    // for that name (a metric-compatible face: Carlito for Calibri) rather than only its last resort;
    // empty otherwise. Asked once per name.
    const std::u16string& HostStandIn(const WCHAR* face);
    // The device's font that draws a face the device lacks and the lists do not know: the host's stand-in
    // for the name, or for the family of a name made of a family and style words; kNoFont when none.
    uint32_t StandInFont(const WCHAR* face, int32_t script);

    uint32_t refCount;
    uint32_t resolution;
    HWND window;
    IndexedList<FontListEntry> fontList;
    uint32_t defaultMonospace;
    uint32_t defaultSerif;
    uint32_t defaultSansSerif;
    DQelFontCache* fontCache;
    QelError privateFontError;
    bool privateFontsInstalled;
    bool listed;        // the list and the defaults are made
    bool listByName;    // Init met no failure: list the device and take the defaults by name
    std::u16string privateFontFolder; // empty: the program's folder
    // Each face's entries (script, font number), so that finding a face by name is a lookup, not a walk
    // over the list. A face has an entry for each script it serves.
    struct FaceHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    std::unordered_map<std::u16string, std::vector<std::pair<int32_t, uint32_t>>, FaceHash, std::equal_to<>>
        fontsByFace;
    // FindFont's last requests and their answers, the oldest replaced first.
    struct KeptFind {
        bool valid = false;
        bool hasFace = false;
        std::u16string face;
        int32_t script = 0;
        int32_t familyClass = 0;
        uint32_t font = 0;
        uint8_t exact = 0;
    };
    std::unordered_map<std::u16string, std::u16string, FaceHash, std::equal_to<>> hostStandIns;
    std::u16string hostLastResort; // the face the host draws for a name no font carries
    bool hostLastResortKnown = false;
    static constexpr size_t kKeptFinds = 8;
    KeptFind keptFinds[kKeptFinds];
    size_t nextKeptFind = 0;
    size_t lastKeptFind = 0;
};
