// The suite's private font files, the family name lists that sort an unknown
// face into a family, and the faces that stand in for the common symbol fonts.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <string_view>

// The face of the private font that stands in for the Wingdings family.
constexpr const WCHAR* kPrivateDingbatFace = u"QuorDings";

// The private font files, in the order they are installed; null-terminated.
extern const WCHAR* const kPrivateFontFiles[];
// The second place looked at for the private dingbat font alone.
constexpr const WCHAR* kSharedFontFolder = u"\\Program Files\\TessaryFonts\\";

// Family lists, each ending at a null entry.
extern const WCHAR* const kSansSerifFaces[];
extern const WCHAR* const kSerifFaces[];
extern const WCHAR* const kMonospaceFaces[];
extern const WCHAR* const kDingbatFaces[];
extern const WCHAR* const kWingdingsFaces[];
extern const WCHAR* const kSymbolFaces[];

// True when name contains an entry of the list or an entry contains name (case-sensitive).
bool FaceMatchesList(const WCHAR* name, const WCHAR* const* list);
// The family class by the lists, sans serif first, then serif, monospace, symbol; 0 for none.
[[nodiscard]] QelError ClassifyFace(const WCHAR* name, int32_t* classOut);
// The face that stands in for a symbol face, or null.
const WCHAR* SymbolSubstitute(const WCHAR* name);
// The family part of a face name that ends in style words, the weight, width and slant words of font
// naming ("Calibri Light" and "Segoe UI Semi Bold" give "Calibri" and "Segoe UI"): documents name a
// style's face by its own name, where the host lists only the family. The whole name when no style word
// ends it or nothing but style words would remain.
std::u16string_view FaceFamilyOf(std::u16string_view name);
// The class the enumeration gives the suite's own faces, or -1 for another face.
int32_t PrivateFaceClass(const WCHAR* name);

enum class PrivateFontDirection { Install, Remove };

struct PrivateFontResult {
    QelError lastError = kQelOk; // the system error of the last failed install
    uint32_t installed = 0;      // files added
    uint32_t failed = 0;         // files present that could not be added
};

// Adds or removes the private font files found beside the program (the dingbat
// font also in the shared folder) and announces the change with WM_FONTCHANGE.
// A file that fails to install does not stop the others.
// folder: where to look first (ending in a backslash); null for the program's own folder.
PrivateFontResult InstallPrivateFonts(PrivateFontDirection direction, const WCHAR* folder = nullptr);
