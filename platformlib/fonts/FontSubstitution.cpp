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
