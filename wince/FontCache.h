// Inside the font layer: fontconfig's answers kept between runs. Reading fontconfig's configuration and
// its font lists costs a program's start more than the rest of its fonts together, and the answers a
// program asks for (which file serves "Arial" bold; the families and scripts of the device's fonts) are
// the same from run to run. They are kept in a file of the user's cache folder, one for each program, with
// the state of what they were taken from (fontconfig's configuration files, its font folders, the user's
// font folders): when any of that changed, the file is read no further and the answers are asked of
// fontconfig again.
#pragma once

#include "wince/Font.h"
#include "wince/LazyLibrary.h"

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

namespace gdi {

// fontconfig's calls, its library loaded when first needed (null when it cannot be): most starts of a
// program find every answer kept.
#define WINCE_FONTCONFIG_CALLS(X) \
    X(FcCharSetHasChar) X(FcConfigAppFontAddDir) X(FcConfigAppFontAddFile) X(FcConfigAppFontClear) \
    X(FcConfigGetConfigFiles) X(FcConfigGetFontDirs) X(FcConfigGetFonts) X(FcConfigSubstitute) \
    X(FcDefaultSubstitute) X(FcFontList) X(FcFontMatch) X(FcFontSetDestroy) X(FcFontSort) \
    X(FcInitLoadConfigAndFonts) X(FcObjectSetBuild) X(FcObjectSetDestroy) X(FcPatternAddBool) \
    X(FcPatternAddInteger) X(FcPatternAddString) X(FcPatternCreate) X(FcPatternDestroy) \
    X(FcPatternGetCharSet) X(FcPatternGetInteger) X(FcPatternGetString) X(FcStrListDone) \
    X(FcStrListNext) X(FcWeightFromOpenType)
WINCE_LAZY_STRUCT(FontconfigCalls, WINCE_FONTCONFIG_CALLS)
const FontconfigCalls* Fontconfig();

// One report of the enumeration of every family (EnumFontFamiliesExW), as the callback gets it.
struct CachedFamily {
    ENUMLOGFONTEXW font;
    NEWTEXTMETRICEXW metrics;
};

// The file and face index kept for key; false when none is kept (or what they were taken from changed).
bool FontCacheFindMatch(const std::string& key, std::string* file, int* index);
// Keeps what config answered for key, to be written at the program's end.
void FontCacheKeepMatch(FcConfig* config, const std::string& key, const std::string& file, int index);
// Drops the answer kept for key (its file no longer opens), to be written without it.
void FontCacheForgetMatch(const std::string& key);
bool FontCacheFindFamilies(const std::string& key, std::vector<CachedFamily>* families);
void FontCacheKeepFamilies(FcConfig* config, const std::string& key,
                           const std::vector<CachedFamily>& families);

// Folders and files whose state an answer also depends on (the Wine font folder, the fonts a program
// added): their state is kept beside the answers.
void FontCacheDependOn(const std::string& path);

// A font file a program adds is checked before fontconfig reads it, at every start for the program's own
// fonts. FontCacheFindSound says whether the file, as it is now, was found sound in a run before;
// FontCacheKeepSound, after a check that passed, keeps the file's state as FontCacheFindSound saw it
// (before the check read it): a file changed since then is checked again.
bool FontCacheFindSound(const std::string& path);
void FontCacheKeepSound(const std::string& path);

// The cache file: TESSARY_FONT_CACHE names it ("off" keeps none), else a file of the running program's own
// in tessary/ of the user's cache folder (FontCacheFileFor). Empty when there is none.
std::string FontCacheFile();
// Each program keeps its answers apart, in a file named by the program's name, so a start reads only its
// own answers, and fonts another program added, or took away, leave them standing. Without the program's
// name, tessary/fonts.cache; without a folder, empty.
std::string FontCacheFileFor(const std::string& cacheFolder, const std::string& programPath);

// Writes what this process kept (at its end; tests call it earlier).
void FontCacheSave();

// Forgets what was read or kept in this process, as a new run would start (tests).
void FontCacheReset();

} // namespace gdi
