// The font table part ("word/fontTable.xml"): the fonts the document declares, sorted by name, each
// with its family, plus the three indices run properties fall back on: the default font and the
// theme's major (headings) and minor (body) fonts. Run properties name fonts by index into this
// table; the model's font list is this table.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "word/docx/DXmlDataObject.h"

namespace scribon {

class FontDesc;

struct XmlFontEntry {
    char* name;      // decoded UTF-8, whole; C heap, owned
    uint32_t family; // 0 other, 1 roman, 2 swiss, 3 modern, 4 script
};

// FindFont's answer for a name that is not in the table.
constexpr uint32_t kXmlFontNotFound = 0x7ffe7ffe;

class DXmlFontsPart : public DXmlDataObject {
public:
    DXmlFontsPart();
    ~DXmlFontsPart() override;

    [[nodiscard]] QelError Flush() override;

    // Reads the part, declares in it the six fonts the suite's own lists and presets name when they
    // are missing (before "</w:fonts>", not as a recorded change), and settles the indices. major and
    // minor: the theme's Latin typefaces, or null when the package has no theme.
    [[nodiscard]] QelError LoadPart(const PartLoadContext* load, const char* major, const char* minor);
    // Fills the table; *insertionOut gets where "</w:fonts>" starts (0 when there is none).
    [[nodiscard]] QelError Parse(uint32_t* insertionOut);
    // Copies the name and inserts it in byte order, after equal names.
    [[nodiscard]] QelError AddFont(const char* name, uint32_t family);
    // Index of an entry with exactly that name, kXmlFontNotFound when none (or no name).
    uint32_t FindFont(const char* name) const;
    // As FindFont, but the default font index for a name that is not there.
    uint32_t GetFontIndex(const char* name) const;
    // The minor index for a reference starting "minor", else the major index.
    uint32_t GetThemeFontIndex(const char* reference) const;
    uint32_t GetFontCount() const { return table.count; }
    const XmlFontEntry& GetEntry(uint32_t index) const { return table[index]; }
    // An index at or past the count gives the default font.
    [[nodiscard]] QelError GetFont(uint32_t index, FontDesc* out) const;
    void ClearTable();

    ValueArrayOf<XmlFontEntry> table;
    uint32_t majorFontIndex = 0;
    uint32_t minorFontIndex = 0;
    uint32_t defaultFontIndex = 0;
};

}  // namespace scribon
