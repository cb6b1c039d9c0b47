// The styles part ("word/styles.xml"). Styles are not copied into memory: loading notes where each
// "w:style" starts, which id names which style, the default paragraph style and the document
// defaults. A style's properties are read again from its XML, through its "w:basedOn" chain, when
// they are first asked for, and kept in a small cache. The part also answers the property readers'
// name look-ups: style ids here, font names through the font table.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "word/model/records/PropertyRecords.h"
#include "word/docx/DXmlDataObject.h"
#include "word/docx/XmlPropertyReaders.h"

namespace scribon {

class DXmlFontsPart;

// No style (the default paragraph style of a part without one, the style field of the defaults).
constexpr uint16_t kXmlNoStyle = 0x7fff;
constexpr uint32_t kXmlStyleCacheSlots = 10;

struct XmlStyleIdEntry {
    char* id;       // decoded, zero-terminated; C heap, owned
    uint32_t index; // position of the style in document order
};

// A style's properties with its chain applied, as read, and which of them the chain set.
struct XmlStyleCacheSlot {
    uint32_t key;
    ParagraphProperties pap;
    ParagraphProperties papValid;
    CharacterProperties chp;
    CharacterProperties chpValid;
};

class DXmlStylesPart : public DXmlDataObject, public IXmlPropertyNames {
public:
    DXmlStylesPart();
    ~DXmlStylesPart() override;

    // Nothing writes to the styles part.
    [[nodiscard]] QelError Flush() override { return kQelOk; }

    // Sets the defaults a document without "w:docDefaults" has, then reads the part when the package
    // has one. fonts (borrowed, may be null) answers the font look-ups.
    [[nodiscard]] QelError LoadPart(const PartLoadContext* load, DXmlFontsPart* fonts);
    // Fills the offsets, the ids, the default paragraph style and the document defaults. A part that
    // ends before "</w:styles>" gives wordErrCorruptData (what was read stays).
    [[nodiscard]] QelError Parse();

    // The style index of an id; 0 (the first style) when the id is unknown.
    uint32_t FindStyleIndex(const char* id) const;
    // true with the index when the id is in the table.
    bool LookUpStyleId(const char* id, uint32_t* indexOut) const;
    // *out points at the style's id in the table; untouched when no id has that index.
    QelError GetStyleId(uint32_t index, const char** out) const;
    // The style that follows a paragraph of this style ("w:next"); the style itself when it names
    // none or names an id the part does not have. generalErrInvalidParameter without an output.
    [[nodiscard]] QelError GetNextStyle(uint32_t index, uint32_t* out);
    // Lays the style's properties (its chain applied, document defaults not) over the given records;
    // only what the chain sets is copied. Nothing for an index at or past the style count.
    [[nodiscard]] QelError GetStyleProperties(uint32_t index, ParagraphProperties* pap, CharacterProperties* chp);
    // Copies the id into the table in id order, after equal ids.
    [[nodiscard]] QelError AddStyleId(const char* id, uint32_t index);
    // The borders a table style gives (top, left, bottom, right, between rows, between cells;
    // CellBorders.h), each from the style or else its nearest base that gives it; 0 where none does.
    [[nodiscard]] QelError GetTableStyleBorders(uint32_t index, uint32_t* borders);

    uint32_t GetStyleCount() const { return styleOffsets.count; }
    void ClearTables();
    void ClearCache() { cacheCount = 0; }

    // IXmlPropertyNames
    int16_t FontIndexOfName(const char* name, uint32_t length) override;
    int16_t FontIndexOfThemeName(const char* name, uint32_t length) override;
    uint16_t StyleIndexOfId(const char* id, uint32_t length) override;
    bool FontNameOfIndex(int32_t index, std::string* name) override;
    bool StyleIdOfIndex(int32_t index, std::string* id) override;

    DXmlFontsPart* fontsPart = nullptr;
    ParagraphProperties paraDefaults{};
    CharacterProperties runDefaults{};
    uint16_t defaultParagraphStyle = kXmlNoStyle;
    uint16_t defaultTableStyle = kXmlNoStyle;
    ValueArrayOf<uint32_t> styleOffsets;  // start of each "w:style" start tag, document order
    ValueArrayOf<XmlStyleIdEntry> idTable; // sorted by id, byte order
    XmlStyleCacheSlot cache[kXmlStyleCacheSlots]{};
    uint32_t cacheCount = 0;
    // Measures for the benchmark: style elements read from the XML, and requests the cache answered.
    // With cacheEnabled false every request reads its chain again.
    uint64_t styleReads = 0;
    uint64_t cacheHits = 0;
    bool cacheEnabled = true;

private:
    void SetLoadDefaults();
    [[nodiscard]] QelError ReadDocumentDefaults();
    // Reads one style's own properties (without its base) and the index of the style it is based
    // on (kQelUnknown for none or an unknown id).
    [[nodiscard]] QelError ReadOwnStyle(uint32_t index, XmlStyleCacheSlot* own, uint32_t* baseOut);
    [[nodiscard]] QelError ReadStyleChain(uint32_t index, XmlStyleCacheSlot* slot);
    // Moves the window to the style's start tag; *emptyOut when it is written "<w:style .../>".
    [[nodiscard]] QelError OpenStyle(uint32_t index, bool* emptyOut);
};

}  // namespace scribon
