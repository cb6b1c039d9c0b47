// The numbering part ("word/numbering.xml"). Paragraphs name their list by a numbering id ("w:numId",
// the model's list id) and a level. Only a small table of the "w:num" elements is kept in memory: a
// level is resolved from the XML (its "w:abstractNum", a style link, the level overrides of its
// "w:num") when first asked for and kept in a small cache. New list definitions the user applies are
// written into the part as recorded changes, so undo takes them out again.
#pragma once

#include "foundation/containers/ValueArray.h"
#include "word/model/records/PropertyRecords.h"
#include "word/docx/DXmlDataObject.h"

namespace scribon {

class DXmlFontsPart;
class DXmlStylesPart;
class DCharFormat;
class DParaFormat;

// The content a package without a numbering part is given, so that lists can be added to it.
extern const char kXmlBlankNumberingPart[];

struct XmlNumEntry {
    uint32_t numId;
    uint32_t abstractId;     // the w:abstractNumId of the w:num
    uint32_t numOffset;      // start of the w:num start tag
    uint32_t abstractOffset; // start of the w:abstractNum start tag with that id; 0 when there is none
};

// A level as handed out (28 bytes).
struct XmlLevelAttributes {
    int32_t start;
    uint8_t format;        // 0 decimal, 1 upper Roman, 2 lower Roman, 3 upper letter, 4 lower letter,
                           // 5 ordinal, 23 bullet, 255 none
    uint8_t justification; // 0 left, 1 centre, 2 right
    uint8_t reserved1[9];
    uint8_t follower;      // 0 tab, 1 space, 2 nothing
    uint8_t reserved2[10];
    uint16_t restart;      // level after which the numbering starts again
};
static_assert(sizeof(XmlLevelAttributes) == 28);

struct XmlLevelSlot {
    uint32_t numId;
    uint32_t level;
    uint16_t* text; // C heap, owned; units 0 to 8 stand for the numbers of levels 0 to 8
    uint16_t textLength;
    uint16_t textCapacity;
    XmlLevelAttributes attributes;
    ParagraphProperties pap;
    ParagraphProperties papValid;
    CharacterProperties chp;
    CharacterProperties chpValid;
    bool startOverridden;
};

constexpr uint32_t kXmlLevelCacheSlots = 10;

// One level of a list the user applies, as the list format holds it.
struct XmlListLevelDefinition {
    int32_t start;
    uint8_t format;
    uint8_t justification;
    const uint16_t* text; // placeholders 0 to 8 as in XmlLevelSlot
    uint16_t textLength;
    const DParaFormat* paraFormat; // may be null
    const DCharFormat* charFormat; // may be null
};

// What AddList needs of a list format: the .docx list format answers it.
class IXmlListDefinition {
public:
    virtual ~IXmlListDefinition() = default;
    // 0 bullets, 1 numbered, 2 multilevel, 3 a list of the document.
    virtual uint32_t GetListKind() const = 0;
    // The numbering id the format was read from; 0 for presets and new formats.
    virtual uint32_t GetSourceListId() const = 0;
    // Levels 0 to 8.
    [[nodiscard]] virtual QelError GetLevelDefinition(uint32_t level, XmlListLevelDefinition* out) const = 0;
};

class DXmlNumbersPart : public DXmlDataObject {
public:
    DXmlNumbersPart();
    ~DXmlNumbersPart() override;

    [[nodiscard]] QelError Flush() override;
    // The part's undo or redo; when it changed the part, the table is read again and the cache emptied.
    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;

    // styles and fonts are borrowed (may be null): the level's property readers name styles and fonts
    // through the styles part.
    [[nodiscard]] QelError LoadPart(const PartLoadContext* load, DXmlStylesPart* styles, DXmlFontsPart* fonts);
    // Rebuilds the table and the insertion points. A root written "<w:numbering .../>" is rewritten as
    // a start and an end tag. A part that ends before "</w:numbering>" gives wordErrCorruptData.
    [[nodiscard]] QelError Parse();

    // Index of the entry in the table; wordErrNumberingNotFound when absent.
    [[nodiscard]] QelError FindNum(uint32_t numId, uint32_t* indexOut) const;
    [[nodiscard]] QelError GetAbstractNumId(uint32_t numId, uint32_t* out) const;
    // Resolves the level through the cache; every output may be null. The text stays valid until the
    // next call that may load a level.
    [[nodiscard]] QelError GetLevel(uint32_t numId, uint32_t level, const uint16_t** textOut, uint16_t* lengthOut,
                                    XmlLevelAttributes* attributesOut, bool* startOverriddenOut);
    // Lays the properties the level sets over the record.
    [[nodiscard]] QelError GetLevelParaProps(uint32_t numId, uint32_t level, ParagraphProperties* pap);
    [[nodiscard]] QelError GetLevelRunProps(uint32_t numId, uint32_t level, CharacterProperties* chp);
    // Writes a new abstract definition and a new "w:num" (recorded changes of the open change) and
    // gives out the new numbering id. A format read from the document copies its definition;
    // wordErrNumberingNotFound, with nothing written, when its entry does not lead to a
    // "w:abstractNum". generalErrInvalidParameter without a format or output.
    [[nodiscard]] QelError AddList(const IXmlListDefinition* format, uint32_t* numIdOut);

    uint32_t GetNumCount() const { return table.count; }
    const XmlNumEntry& GetEntry(uint32_t index) const { return table[index]; }
    void ClearCache();

    DXmlStylesPart* stylesPart = nullptr;
    DXmlFontsPart* fontsPart = nullptr;
    ValueArrayOf<XmlNumEntry> table; // by numbering id; equal ids keep their order
    uint32_t abstractInsertion = 0;  // after the last w:abstractNum, else the start of "</w:numbering>"
    uint32_t numInsertion = 0;       // after the last w:num, else the start of "</w:numbering>"
    uint32_t largestAbstractId = 0;
    uint32_t largestNumId = 0;
    XmlLevelSlot cache[kXmlLevelCacheSlots]{};
    uint32_t cacheCount = 0;
    // Measures for the benchmark: level loads from the XML, and requests the cache answered.
    uint64_t levelLoads = 0;
    uint64_t cacheHits = 0;
    bool cacheEnabled = true;

private:
    [[nodiscard]] QelError ParseAfterReplay(bool applied);
    [[nodiscard]] QelError InsertEntry(const XmlNumEntry& entry);
    [[nodiscard]] QelError RewriteEmptyRoot(const XmlToken& token);
    // Loads (numId, level) into slot; *linkedOut gets the numbering id a style link names (0 none).
    [[nodiscard]] QelError LoadLevel(uint32_t numId, uint32_t level, XmlLevelSlot* slot, uint32_t* linkedOut,
                                     bool followLinks);
    [[nodiscard]] QelError ReadLevelElement(XmlLevelSlot* slot, uint32_t level, bool keepStart);
    [[nodiscard]] QelError ReadOverrides(const XmlNumEntry& entry, uint32_t level, XmlLevelSlot* slot);
    [[nodiscard]] QelError FindSlot(uint32_t numId, uint32_t level, XmlLevelSlot** slotOut);
    [[nodiscard]] QelError CopyAbstractContent(uint32_t sourceNumId, uint8_t** buffer, uint32_t* length);
    // Moves the window to offset and reads the first token; wordErrNumberingNotFound unless it is a
    // start tag (or, with emptyAllowed, an empty element) of that name.
    [[nodiscard]] QelError OpenElementAt(uint32_t offset, const char* name, bool emptyAllowed, XmlToken* token);
};

}  // namespace scribon
