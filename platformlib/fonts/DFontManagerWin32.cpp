// The font manager: initialisation, enumeration, font resolution and the
// font object cache.
#include "platformlib/fonts/DFontManagerWin32.h"

#include "foundation/text/VString.h"
#include "platformlib/fonts/DFontWin32.h"
#include "platformlib/fonts/FontSubstitution.h"
#include "wince/CodePages.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Text.h"
#include "wince/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace {

// Turns a null pointer into an empty view, since building a string_view from a null pointer is
// undefined. Lookups by face can therefore take null and simply search for the empty name.
std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// True when either name contains the other, so "Arial" and "Arial Black" match whichever way round
// they come. The comparison is case-sensitive, and an empty name is related to every name.
bool Related(std::u16string_view a, std::u16string_view b) {
    return a.find(b) != std::u16string_view::npos || b.find(a) != std::u16string_view::npos;
}

// Charsets without a case here, such as Greek or Cyrillic, count as Latin. One face reported under
// several of them therefore yields the same face and script pair more than once, which
// AddEnumerated filters out.
int32_t ScriptOfCharset(BYTE charset) {
    switch (charset) {
    case SHIFTJIS_CHARSET: return kScriptJapanese;
    case GB2312_CHARSET: return kScriptSimplifiedChinese;
    case CHINESEBIG5_CHARSET: return kScriptTraditionalChinese;
    case HEBREW_CHARSET: return kScriptHebrew;
    case ARABIC_CHARSET: return kScriptArabic;
    case THAI_CHARSET: return kScriptThai;
    default: return kScriptLatin;
    }
}

// GDI keeps the family in the high four bits and the pitch in the low ones. A value of 0x22
// (swiss, variable pitch) shifts down to 2 and gives sans serif; script faces (4) and "don't care"
// (0) stay unclassified.
int32_t ClassOfPitchAndFamily(BYTE pitchAndFamily) {
    switch (pitchAndFamily >> 4) {
    case 1: return kFontClassSerif;
    case 2: return kFontClassSansSerif;
    case 3: return kFontClassMonospace;
    case 5: return kFontClassSymbol;
    default: return kFontClassUnclassified;
    }
}

} // namespace

// The list starts out marked as made, so a lookup before Init neither enumerates nor touches the
// null window: it sees an empty list, and the defaults stay kNoFont. Init clears the mark.
DFontManagerWin32::DFontManagerWin32()
    : refCount(1), resolution(72), window(nullptr), defaultMonospace(kNoFont), defaultSerif(kNoFont),
      defaultSansSerif(kNoFont), fontCache(nullptr), privateFontError(kQelOk), privateFontsInstalled(false),
      listed(true), listByName(false) {}

// The cached font objects go first, then the private faces they may have been made from. Removal
// uses the folder set at this moment, so the folder must stay the same from Init to destruction
// for the same files to be removed.
DFontManagerWin32::~DFontManagerWin32() {
    if (fontCache) fontCache->DeletingDestructor(1);
    fontCache = nullptr;
    if (privateFontsInstalled)
        (void)InstallPrivateFonts(PrivateFontDirection::Remove,
                                  privateFontFolder.empty() ? nullptr : privateFontFolder.c_str());
    fontList.Clear();
    fontsByFace.clear();
}

// Bit 0 chooses between freeing the memory and only running the destructor in place. The
// destructor is private, so owners come through here or through Release.
void DFontManagerWin32::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DFontManagerWin32();
}

// Returns 0 rather than the new count, so callers cannot read the number of references from it.
uint32_t DFontManagerWin32::AddRef() {
    ++refCount;
    return 0;
}

// Gives back the references still held, or 0 once the last one has gone and the object has deleted
// itself. The manager must not be touched after a 0.
uint32_t DFontManagerWin32::Release() {
    if (refCount > 1) return --refCount;
    refCount = 0;
    DeletingDestructor(1);
    return 0;
}

// Only code pages 932 and 950 are told apart. Any other page, a Western one included, yields
// Simplified Chinese, so the result is always a concrete script and never kScriptSystemCjk.
int32_t DFontManagerWin32::SystemCjkScript() {
    switch (GetACP()) {
    case 932: return kScriptJapanese;
    case 950: return kScriptTraditionalChinese;
    default: return kScriptSimplifiedChinese;
    }
}

// GDI calls this once per face and charset, with the manager passed through the LPARAM. Returning
// nonzero keeps the enumeration going, even when AddEnumerated skips the face.
int CALLBACK DFontManagerWin32::EnumerateFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType,
                                                LPARAM param) {
    reinterpret_cast<DFontManagerWin32*>(param)->AddEnumerated(font, fontType);
    return 1;
}

// Keeps TrueType faces only. A font's number is its position in the list, so entries must only
// ever be appended: the numbers are held in fontsByFace, in the kept finds and by callers.
void DFontManagerWin32::AddEnumerated(const LOGFONTW* font, DWORD fontType) {
    if (!font || !(fontType & TRUETYPE_FONTTYPE)) return;
    FontListEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.face, font->lfFaceName, sizeof entry.face);
    entry.face[31] = 0;
    // A class known for a private face (zero or above) overrides what the font itself reports; a
    // negative answer leaves the decision to GDI's family bits.
    int32_t cls = PrivateFaceClass(entry.face);
    entry.familyClass = cls >= 0 ? cls : ClassOfPitchAndFamily(font->lfPitchAndFamily);
    entry.script = ScriptOfCharset(font->lfCharSet);
    if (FindExact(entry.face, entry.script) != kNoFont) return; // the first report of a pair wins
    // The count before appending is the index the new entry will get. The name index is filled
    // only after Append succeeds, so it never refers to a number the list lacks.
    const uint32_t number = fontList.count;
    if (fontList.Append(entry) != kQelOk) return;
    fontsByFace[std::u16string(View(entry.face))].emplace_back(entry.script, number);
}

// Sets the resolution, installs the private fonts and checks that the window yields a device
// context, but leaves the listing to ListFonts. A null window is refused only when the resolution
// has to be measured from it. The font cache is created on success alone, so after a failed first
// Init CreateFont answers generalErrNotInitialized.
QelError DFontManagerWin32::Init(HWND wnd, uint32_t dpi) {
    window = wnd;
    QelError error = kQelOk;
    if (dpi == kMeasureResolution) {
        // The diagonal of the two resolutions: the programs set theirs explicitly.
        if (!wnd) {
            error = generalErrInvalidParameter;
        } else {
            HDC dc = GetDC(wnd);
            if (!dc) {
                error = QelLastPlatformError();
            } else {
                double x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
                // For a device of 96 by 96 dpi this is the square root of 18432, about 135.8, cut
                // to 135.
                resolution = uint32_t(std::sqrt(x * x + y * y));
                ReleaseDC(wnd, dc);
            }
        }
    } else {
        resolution = dpi;
    }
    if (error == kQelOk) {
        // A private font that cannot be installed leaves the others and the
        // device's own fonts serving: it is remembered, not fatal.
        PrivateFontResult installed = InstallPrivateFonts(
            PrivateFontDirection::Install, privateFontFolder.empty() ? nullptr : privateFontFolder.c_str());
        // Set even when a file failed to install, so that the destructor still removes the ones
        // that did go in.
        privateFontsInstalled = true;
        privateFontError = installed.lastError;

        // The device context is only asked for here, so that a window without one fails Init as
        // before; the faces are listed when first needed.
        HDC dc = GetDC(window);
        if (!dc)
            error = QelLastPlatformError();
        else
            ReleaseDC(window, dc);
    }
    // Makes the next lookup list again and choose the defaults again, also when Init is called a
    // second time.
    listed = false;
    listByName = error == kQelOk;
    if (error != kQelOk) {
        // After a failure the defaults are settled at once without asking the device. With nothing
        // listed yet, all three become font number 0.
        ListFonts();
        return error;
    }
    if (!fontCache) {
        fontCache = new (std::nothrow) DQelFontCache(5);
        if (!fontCache) return generalErrMemoryError;
    }
    return kQelOk;
}

// Makes the list and the three defaults on first use; the lookups call it on entry, so they need
// no set-up of their own beyond Init. Sans serif is chosen first because the other two fall back
// on it.
void DFontManagerWin32::ListFonts() {
    if (listed) return;
    // Must be set before the work starts: AddEnumerated and the choice of defaults call FindExact
    // and FindByClass, which call back into this method and would otherwise recurse without end.
    listed = true;
    // Kept answers hold font numbers and depend on the defaults, both of which may differ after
    // this listing.
    for (KeptFind& kept : keptFinds) kept.valid = false;
    if (listByName) {
        HDC dc = GetDC(window);
        HWND owner = window;
        if (!dc) {
            // The window may be gone by the time the list is first asked for.
            owner = nullptr;
            dc = GetDC(nullptr);
        }
        if (dc) {
            LOGFONTW lf;
            std::memset(&lf, 0, sizeof lf);
            // With the default charset and an empty face name, GDI reports every face once for
            // each charset it supports, which is how one face gets an entry per script.
            lf.lfCharSet = DEFAULT_CHARSET;
            EnumFontFamiliesExW(dc, &lf, &DFontManagerWin32::EnumerateFamily, reinterpret_cast<LPARAM>(this), 0);
            ReleaseDC(owner, dc);
        }
    }
    const bool byName = listByName;
    // Each default is sought in the same order: the preferred face by name, then the first Latin
    // face of the class, then a fallback. The name step is skipped after a failed Init.
    defaultSansSerif = byName ? FindExact(u"Albany MT", kScriptLatin) : kNoFont;
    if (defaultSansSerif == kNoFont) defaultSansSerif = FindByClass(kFontClassSansSerif, kScriptLatin);
    // Without any Latin sans serif face the first font in the list serves. From here on
    // defaultSansSerif is a number and not kNoFont, so the two defaults below always receive one
    // as well.
    if (defaultSansSerif == kNoFont) defaultSansSerif = 0;
    defaultMonospace = byName ? FindExact(u"Cumberland MT", kScriptLatin) : kNoFont;
    if (defaultMonospace == kNoFont) defaultMonospace = FindByClass(kFontClassMonospace, kScriptLatin);
    if (defaultMonospace == kNoFont) defaultMonospace = defaultSansSerif;
    defaultSerif = byName ? FindExact(u"Thorndale MT", kScriptLatin) : kNoFont;
    if (defaultSerif == kNoFont) defaultSerif = FindByClass(kFontClassSerif, kScriptLatin);
    if (defaultSerif == kNoFont) defaultSerif = defaultSansSerif;
}

QelError DFontManagerWin32::ClearFontCache() {
    if (fontCache) fontCache->Clear();
    return kQelOk;
}

QelError DFontManagerWin32::GetFontCount(uint32_t* countOut) {
    ListFonts();
    if (!countOut) return generalErrInvalidParameter;
    *countOut = fontList.count;
    return kQelOk;
}

// Copies the entry out, so the caller holds no pointer into the list.
bool DFontManagerWin32::Entry(uint32_t font, FontListEntry* entryOut) {
    ListFonts();
    FontListEntry* e = nullptr;
    if (fontList.GetAt(font, &e) != kQelOk) return false;
    *entryOut = *e;
    return true;
}

// Finds the face by hash, then scans its few script entries. The name must match in full, case
// included; the same face listed only for another script does not count.
uint32_t DFontManagerWin32::FindExact(const WCHAR* face, int32_t script) {
    ListFonts();
    auto found = fontsByFace.find(View(face));
    if (found == fontsByFace.end()) return kNoFont;
    for (const auto& [entryScript, number] : found->second)
        if (entryScript == script) return number;
    return kNoFont;
}

// Walks the list in enumeration order, counting along to obtain the font number, so the earliest
// related face wins rather than the closest one.
uint32_t DFontManagerWin32::FindRelated(const WCHAR* face, int32_t script) {
    ListFonts();
    std::u16string_view name = View(face);
    uint32_t i = 0;
    for (auto* n = fontList.head; n; n = n->next, ++i)
        if (n->value.script == script && Related(View(n->value.face), name)) return i;
    return kNoFont;
}

uint32_t DFontManagerWin32::FindByClass(int32_t familyClass, int32_t script) {
    ListFonts();
    uint32_t i = 0;
    for (auto* n = fontList.head; n; n = n->next, ++i)
        if (n->value.script == script && n->value.familyClass == familyClass) return i;
    return kNoFont;
}

uint32_t DFontManagerWin32::FindByScript(int32_t script) {
    ListFonts();
    uint32_t i = 0;
    for (auto* n = fontList.head; n; n = n->next, ++i)
        if (n->value.script == script) return i;
    return kNoFont;
}

// Brings the face to UTF-16, tries the kept answers and only then calls Resolve. The exact flag is
// cleared up front, so Resolve has to set it only for the hits that count as exact.
QelError DFontManagerWin32::FindFont(const FontDescription* request, uint32_t* fontOut, uint8_t* exactOut) {
    ListFonts();
    if (!request || !fontOut || !exactOut) return generalErrInvalidParameter;
    *exactOut = 0;
    // Declared outside the branch because face points into its text and is read until the end of
    // the method.
    std::optional<VString> converted; // a face in another encoding, as UTF-16
    const WCHAR* face = nullptr;
    if (request->face && request->face->encoding == kVStringUtf16LE) {
        face = request->face->GetWideText();
    } else if (request->face) {
        converted.emplace();
        QelError e = converted->Assign(request->face);
        if (e == kQelOk) e = converted->ConvertTo(kVStringUtf16LE);
        if (e != kQelOk) return e;
        face = converted->GetWideText();
    }
    // Text is measured and drawn a character at a time, each asking for the font it is in (a few canvases
    // in turn, each with its font): the answers to the last few requests are kept, as the list and the
    // defaults do not change once made.
    auto answers = [&](const KeptFind& kept) {
        // The script is compared as requested, before the system's CJK script is put in its place.
        // The separate hasFace check keeps a request without a face apart from one with an empty
        // name, since both are kept as an empty string.
        if (!kept.valid || kept.script != request->script || kept.familyClass != request->familyClass ||
            kept.hasFace != (face != nullptr))
            return false;
        if (!face) return true;
        // The face's text against the kept one, unit by unit, ending where the kept one ends.
        const size_t n = kept.face.size();
        // A shorter face ends in a zero that matches no kept character, so the loop stops there
        // and never reads past its end.
        for (size_t i = 0; i < n; ++i)
            if (face[i] != kept.face[i]) return false;
        return face[n] == 0;
    };
    for (size_t i = 0; i < kKeptFinds; ++i) {
        const size_t at = (lastKeptFind + i) % kKeptFinds; // the one that answered last, first
        if (answers(keptFinds[at])) {
            lastKeptFind = at;
            *fontOut = keptFinds[at].font;
            *exactOut = keptFinds[at].exact;
            return kQelOk;
        }
    }
    QelError e = Resolve(face, request->script, request->familyClass, fontOut, exactOut);
    // Only successes are kept; a failed request is resolved afresh next time. Slots are refilled
    // in turn, 7 being followed by 0, and a hit does not protect its slot from being replaced.
    if (e == kQelOk) {
        keptFinds[nextKeptFind] = KeptFind{true,         face != nullptr, std::u16string(View(face)), request->script,
                                           request->familyClass, *fontOut,       *exactOut};
        lastKeptFind = nextKeptFind;
        nextKeptFind = (nextKeptFind + 1) % kKeptFinds;
    }
    return e;
}

QelError DFontManagerWin32::Resolve(const WCHAR* face, int32_t requestedScript, int32_t familyClass,
                                    uint32_t* fontOut, uint8_t* exactOut) {
    int32_t script = requestedScript == kScriptSystemCjk ? SystemCjkScript() : requestedScript;

    if (face) {
        uint32_t hit = FindExact(face, script);
        if (hit != kNoFont) {
            *exactOut = 1;
            *fontOut = hit;
            return kQelOk;
        }
    }
    int32_t cls = familyClass;
    // A definite class in the request is trusted. Only an unclassified or symbol request is
    // reconsidered by name, and a result of 0 leaves the class as it was.
    if (face && (cls == kFontClassUnclassified || cls == kFontClassSymbol)) {
        int32_t byName = 0;
        (void)ClassifyFace(face, &byName);
        if (byName != 0) cls = byName;
    }
    if (face && cls == kFontClassUnclassified) {
        // A face neither the device nor our lists know (a theme's Calibri or Cambria): the host's own
        // stand-in for it keeps the document's look and line breaks, where the serif default would not.
        const uint32_t hit = StandInFont(face, script);
        if (hit != kNoFont) {
            *fontOut = hit;
            return kQelOk;
        }
    }
    if (cls == kFontClassUnclassified) cls = kFontClassSerif;

    // The name searched from here on. For the three text classes it becomes the default's face, so
    // a Japanese serif request for an absent face first looks for the default serif face listed as
    // Japanese. A symbol request keeps its own name.
    std::u16string working(face ? face : u"");
    uint32_t classDefault = cls == kFontClassMonospace   ? defaultMonospace
                            : cls == kFontClassSerif     ? defaultSerif
                            : cls == kFontClassSansSerif ? defaultSansSerif
                                                         : kNoFont;
    if (classDefault != kNoFont) {
        FontListEntry* e = nullptr;
        QelError err = fontList.GetAt(classDefault, &e);
        if (err != kQelOk) return err;
        working = e->face;
    }
    uint32_t hit = FindExact(working.c_str(), script);
    if (hit != kNoFont) {
        *fontOut = hit;
        return kQelOk;
    }
    // A symbol substitute is reported as exact, unlike the other replacements in this method.
    if (const WCHAR* substitute = SymbolSubstitute(working.c_str())) {
        hit = FindExact(substitute, script);
        if (hit != kNoFont) {
            *exactOut = 1;
            *fontOut = hit;
            return kQelOk;
        }
    }
    // With an empty working name, as in a symbol request without a face, every name is related, so
    // this takes the first font of the script.
    hit = FindRelated(working.c_str(), script);
    if (hit != kNoFont) {
        *fontOut = hit;
        return kQelOk;
    }
    if (script != kScriptNone) {
        hit = FindByScript(script);
        if (hit != kNoFont) {
            *fontOut = hit;
            return kQelOk;
        }
    }
    // No listed font serves the script, so the class default is given although it belongs to
    // another one. The call still succeeds, with the exact flag left at 0.
    uint32_t fallback = cls == kFontClassMonospace   ? defaultMonospace
                        : cls == kFontClassSansSerif ? defaultSansSerif
                                                     : defaultSerif;
    if (fallback == kNoFont) fallback = defaultSerif;
    *fontOut = fallback;
    return kQelOk;
}

uint32_t DFontManagerWin32::StandInFont(const WCHAR* face, int32_t script) {
    const std::u16string& whole = HostStandIn(face);
    if (!whole.empty()) {
        const uint32_t hit = FindExact(whole.c_str(), script);
        if (hit != kNoFont)
            return hit;
    }
    // A style's own face name ("Calibri Light", "Segoe UI Semibold"), which the host knows only by its
    // family: the family itself when the device has it, else the host's stand-in for the family; in the
    // style's face of that family when the device lists one by that name, else in its regular face.
    const std::u16string_view name = View(face);
    // The rest of the name after this part is taken as the style words. If the family is the whole
    // name there are none, and the lookup above was the only chance.
    const std::u16string_view familyPart = FaceFamilyOf(name);
    if (familyPart.size() == name.size())
        return kNoFont;
    const std::u16string family(familyPart);
    std::u16string host = family;
    if (FindExact(family.c_str(), script) == kNoFont)
        host = HostStandIn(family.c_str());
    if (host.empty())
        return kNoFont;
    std::u16string_view styles = name.substr(familyPart.size());
    while (!styles.empty() && styles.front() == u' ')
        styles.remove_prefix(1);
    while (!styles.empty() && styles.back() == u' ')
        styles.remove_suffix(1);
    // If "Calibri Light" splits into "Calibri" and "Light" and the host answers "Carlito" for the
    // family, "Carlito Light" is tried first and then "Carlito".
    const std::u16string styled = host + u' ' + std::u16string(styles);
    const uint32_t hit = FindExact(styled.c_str(), script);
    return hit != kNoFont ? hit : FindExact(host.c_str(), script);
}

const std::u16string& DFontManagerWin32::HostStandIn(const WCHAR* face) {
    const auto kept = hostStandIns.find(View(face));
    if (kept != hostStandIns.end()) return kept->second;
    auto hostFace = [](std::u16string_view name) {
        LOGFONTW lf;
        std::memset(&lf, 0, sizeof lf);
        lf.lfHeight = -12;
        lf.lfCharSet = DEFAULT_CHARSET;
        // Cut to 31 characters; the cleared structure supplies the terminating zero.
        const size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
        std::memcpy(lf.lfFaceName, name.data(), n * sizeof(WCHAR));
        std::u16string answer;
        HFONT font = CreateFontIndirectW(&lf);
        if (!font) return answer;
        if (HDC dc = CreateCompatibleDC(nullptr)) {
            HGDIOBJ old = SelectObject(dc, font);
            WCHAR text[LF_FULLFACESIZE] = {};
            const int length = GetTextFaceW(dc, LF_FULLFACESIZE, text);
            if (length > 0) answer.assign(text, size_t(length));
            // The old font goes back in first, because a GDI object must not be deleted while it
            // is selected in a device context.
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        DeleteObject(font);
        return answer;
    };
    if (!hostLastResortKnown) {
        hostLastResort = hostFace(u"Tessary No Such Face");
        hostLastResortKnown = true;
    }
    std::u16string standIn = hostFace(View(face));
    if (standIn == hostLastResort || standIn == View(face)) standIn.clear();
    return hostStandIns.emplace(std::u16string(View(face)), std::move(standIn)).first->second;
}

QelError DFontManagerWin32::QueryNotImplemented(uint32_t value, uint32_t* resultOut) {
    if (!value || !resultOut) return generalErrInvalidParameter;
    *resultOut = 0;
    return generalErrNotImplemented;
}

// Hands out one shared object per font number for as long as it is cached. Size, bold and italic
// set by one holder are seen by the others, so callers should set what they need before measuring
// or drawing.
QelError DFontManagerWin32::CreateFont(uint32_t font, IQelFont** fontOut) {
    ListFonts();
    if (!fontOut) return generalErrInvalidParameter;
    *fontOut = nullptr;
    if (!fontCache) return generalErrNotInitialized;
    IQelFont* cached = nullptr;
    if (fontCache->Find(font, &cached) == kQelOk) {
        // The manager's resolution may have been switched since this object was made, so it is
        // brought up to date on each hit.
        static_cast<DFontWin32*>(cached)->SetResolution(resolution);
        cached->AddRef();
        *fontOut = cached;
        return kQelOk;
    }
    FontListEntry* entry = nullptr;
    QelError e = fontList.GetAt(font, &entry);
    if (e != kQelOk) return e;
    DFontWin32* object = new (std::nothrow) DFontWin32();
    if (!object) return generalErrMemoryError;
    e = object->InitFace(entry->face, entry->familyClass, window, resolution);
    if (e == kQelOk) e = fontCache->Add(font, object);
    if (e != kQelOk) {
        // The object did not get into the cache, so the reference it was created with is dropped
        // here and *fontOut stays null.
        object->Release();
        return e;
    }
    *fontOut = object;
    return kQelOk;
}

// The first group also holds punctuation, letterlike signs and geometric shapes, so 0x2019, a
// curly apostrophe, gets the system's CJK script while 0x0041 gets Latin. Codes outside all the
// ranges count as Latin.
int32_t DFontManagerWin32::GetScriptForChar(uint32_t code) {
    if ((code >= 0x4E00 && code <= 0x9FBF) || (code >= 0x3000 && code <= 0x303F) ||
        (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0xFE30 && code <= 0xFE4F) ||
        (code >= 0x2000 && code <= 0x206F) || (code >= 0x25A0 && code <= 0x25FF) ||
        (code >= 0x2100 && code <= 0x214F))
        return SystemCjkScript();
    if (code >= 0x0590 && code <= 0x05FF) return kScriptHebrew;
    if (code >= 0x0600 && code <= 0x06FF) return kScriptArabic;
    if (code >= 0x0E00 && code <= 0x0E7F) return kScriptThai;
    return kScriptLatin;
}
