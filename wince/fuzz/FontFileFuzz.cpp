// libFuzzer target of the device font loader: the input is a font file a user put on the device,
// added with AddFontResourceW (its faces counted by FreeType, the file given to fontconfig) and then
// removed again; an added font answers with at least one face. FreeType and fontconfig are the
// system's, without coverage: the target finds what the loader lets through to them. Seeded with
// small fonts of the system's font folders (make_font_seeds.py).
#include "wince/fuzz/WinceFuzzDevice.h"

#include "wince/Font.h"

#include <cstdlib>

// fontconfig keeps a few blocks of its own for the process when its added fonts are set again, which the
// leak check at the end would report; they are the library's, not the loader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = FuzzDevice("font-file-fuzz-");
    if (!WriteDeviceFile(root / "My Documents" / "f.ttf", data, size))
        return 0;
    const int faces = AddFontResourceW(u"\\My Documents\\f.ttf");
    if (faces < 0)
        abort();
    if (faces > 0 && !RemoveFontResourceW(u"\\My Documents\\f.ttf"))
        abort(); // an added font is removed again
    return 0;
}
