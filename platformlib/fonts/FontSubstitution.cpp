// Private fonts, family lists and symbol substitution.
#include "platformlib/fonts/FontSubstitution.h"

#include "wince/Files.h"
#include "wince/Font.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/WideString.h"
#include "wince/Window.h"

#include <cstring>
#include <string>
#include <string_view>

const WCHAR* const kPrivateFontFiles[] = {u"cumbr.ttf",    u"MTSORTS_.TTF", u"SymbolMT.TTF",
                                          u"thor____.ttf", u"QuorDing.ttf", u"albany__.ttf", nullptr};

const WCHAR* const kSansSerifFaces[] = {u"Arial",     u"Albany",     u"Tahoma",
                                        u"Verdana",   u"Impact",     u"Comic",
                                        u"Swiss",     u"Bitstream Vera Sans", u"Lucida Sans",
                                        u"Trebuchet", u"Helvetica",  nullptr};
const WCHAR* const kSerifFaces[] = {u"Times", u"Thorndale", u"Garamond", u"Georgia", nullptr};
const WCHAR* const kMonospaceFaces[] = {u"Courier", u"Cumberland", u"Lucida Console", u"Mono", nullptr};
const WCHAR* const kDingbatFaces[] = {u"ZapfDingbats", u"Dingbats", u"Zapf Dingbats", nullptr};
const WCHAR* const kWingdingsFaces[] = {u"Wingding", u"WingDing", u"Webdings", nullptr};
const WCHAR* const kSymbolFaces[] = {u"Symbol", nullptr};

namespace {

bool Contains(const std::u16string_view hay, const std::u16string_view needle) {
    return hay.find(needle) != std::u16string_view::npos;
}

// ASCII letters compared without case: "SemiBold" and "Semibold" are both written.
bool SameWord(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != char16_t(b[i]))
            return false;
    }
    return true;
}

// The style words that end a face name, as font naming writes weights, widths and slants.
constexpr std::string_view kStyleWords[] = {
    "thin",           "hairline",   "extralight", "ultralight",   "semilight",     "demilight",
    "light",          "book",       "regular",    "normal",       "medium",        "semibold",
    "demibold",       "demi",       "bold",       "extrabold",    "ultrabold",     "heavy",
    "black",          "extrablack", "ultrablack", "condensed",    "semicondensed", "extracondensed",
    "ultracondensed", "narrow",     "expanded",   "semiexpanded", "extraexpanded", "ultraexpanded",
    "italic",         "oblique",
};
// Words that make a compound with the style word after them ("Semi Bold", "Extra Light").
constexpr std::string_view kStylePrefixes[] = {"semi", "extra", "ultra"};

template <size_t N> bool OneOf(std::u16string_view word, const std::string_view (&words)[N]) {
    for (std::string_view w : words)
        if (SameWord(word, w))
            return true;
    return false;
}

// The name without its last word and the space before it; the word in *lastOut.
std::u16string_view DropLastWord(std::u16string_view name, std::u16string_view* lastOut) {
    const size_t space = name.find_last_of(u' ');
    if (space == std::u16string_view::npos) {
        *lastOut = name;
        return {};
    }
    *lastOut = name.substr(space + 1);
    std::u16string_view rest = name.substr(0, space);
    while (!rest.empty() && rest.back() == u' ')
        rest.remove_suffix(1);
    return rest;
}

} // namespace

bool FaceMatchesList(const WCHAR* name, const WCHAR* const* list) {
    if (!name || !list) return false;
    std::u16string_view n(name);
    for (; *list; ++list) {
        std::u16string_view entry(*list);
        if (Contains(n, entry) || Contains(entry, n)) return true;
    }
    return false;
}

QelError ClassifyFace(const WCHAR* name, int32_t* classOut) {
    if (!name || !classOut) return generalErrInvalidParameter;
    if (FaceMatchesList(name, kSansSerifFaces))
        *classOut = 3;
    else if (FaceMatchesList(name, kSerifFaces))
        *classOut = 2;
    else if (FaceMatchesList(name, kMonospaceFaces))
        *classOut = 1;
    else if (FaceMatchesList(name, kDingbatFaces) || FaceMatchesList(name, kWingdingsFaces) ||
             FaceMatchesList(name, kSymbolFaces))
        *classOut = 4;
    else
        *classOut = 0;
    return kQelOk;
}

const WCHAR* SymbolSubstitute(const WCHAR* name) {
    if (FaceMatchesList(name, kDingbatFaces)) return u"Monotype Sorts";
    if (FaceMatchesList(name, kWingdingsFaces)) return kPrivateDingbatFace;
    if (FaceMatchesList(name, kSymbolFaces)) return u"Symbol MT";
    return nullptr;
}

std::u16string_view FaceFamilyOf(std::u16string_view name) {
    std::u16string_view trimmed = name;
    while (!trimmed.empty() && trimmed.back() == u' ')
        trimmed.remove_suffix(1);
    std::u16string_view family = trimmed;
    for (;;) {
        std::u16string_view word;
        std::u16string_view rest = DropLastWord(family, &word);
        if (rest.empty() || !OneOf(word, kStyleWords))
            break;
        family = rest;
        rest = DropLastWord(family, &word);
        if (!rest.empty() && OneOf(word, kStylePrefixes))
            family = rest;
    }
    return family.size() == trimmed.size() ? name : family;
}

int32_t PrivateFaceClass(const WCHAR* name) {
    std::u16string_view n(name ? name : u"");
    if (n == u"Thorndale MT") return 2;
    if (n == u"Albany MT") return 3;
    if (n == u"Cumberland MT") return 1;
    if (n == u"Symbol MT" || n == u"Monotype Sorts" || n == std::u16string_view(kPrivateDingbatFace)) return 4;
    return -1;
}

PrivateFontResult InstallPrivateFonts(PrivateFontDirection direction, const WCHAR* fontFolder) {
    PrivateFontResult result;
    std::u16string folder;
    if (fontFolder) {
        folder = fontFolder;
    } else {
        WCHAR module[MAX_PATH + 1] = {};
        DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
        folder.assign(module, n < MAX_PATH ? n : MAX_PATH);
        size_t slash = folder.find_last_of(u'\\');
        folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
    }
    for (const WCHAR* const* name = kPrivateFontFiles; *name; ++name) {
        std::u16string path = folder + *name;
        bool present = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!present && std::u16string_view(*name) == u"QuorDing.ttf") {
            path = std::u16string(kSharedFontFolder) + *name;
            present = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        }
        if (!present) continue;
        if (direction == PrivateFontDirection::Install) {
            if (AddFontResourceW(path.c_str()) == 0) {
                result.lastError = QelLastPlatformError();
                ++result.failed;
            } else {
                ++result.installed;
            }
        } else {
            (void)RemoveFontResourceW(path.c_str());
        }
    }
    PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    return result;
}
