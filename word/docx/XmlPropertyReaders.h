// Reading w:rPr and w:pPr into the word model's character and paragraph property records, with a
// validity record of the same type that says which properties the element set, and laying one record
// over another where a validity record says so (the style chains are resolved that way).
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <string>

struct XmlTokenizer;

namespace scribon {

struct CharacterProperties;
struct ParagraphProperties;
class DCharFormat;
class DParaFormat;

// The names a property reader turns into indexes. The font table and the styles part answer them;
// the names come entity-decoded (a value used as data, not copied through).
class IXmlPropertyNames {
public:
    virtual ~IXmlPropertyNames() = default;
    // Font index of a font name (w:ascii, w:hAnsi, w:eastAsia).
    virtual int16_t FontIndexOfName(const char* name, uint32_t length) = 0;
    // Font index of a theme font name ("minorHAnsi", "majorEastAsia", ...).
    virtual int16_t FontIndexOfThemeName(const char* name, uint32_t length) = 0;
    // Style index of a style id (w:rStyle, w:pStyle).
    virtual uint16_t StyleIndexOfId(const char* id, uint32_t length) = 0;
    // The decoded name of a font index and the decoded id of a style index, for the writers; false
    // when the table has none.
    virtual bool FontNameOfIndex(int32_t index, std::string* name) = 0;
    virtual bool StyleIdOfIndex(int32_t index, std::string* id) = 0;
};

// Reads the children of a w:rPr whose start tag the tokenizer has just returned, up to its end tag.
// Only empty elements carry properties; elements with content are skipped whole. names may be null
// (no font or style is then set). valid (may be null) is read and updated: a toggle's bit is marked
// whatever its value, so an explicit "off" turns off what a style turned on. A damaged or truncated
// element gives wordErrCorruptData; the validity record holds what was read up to there.
[[nodiscard]] QelError XmlReadRunProperties(XmlTokenizer* tokenizer, IXmlPropertyNames* names,
                                            CharacterProperties* chp, CharacterProperties* valid);

// The same for a w:pPr. pap null: only the paragraph mark's w:rPr is read (into markChp and
// markValid, when markChp is given). Numbers are clamped to their fields.
[[nodiscard]] QelError XmlReadParagraphProperties(XmlTokenizer* tokenizer, IXmlPropertyNames* names,
                                                  ParagraphProperties* pap, ParagraphProperties* valid,
                                                  CharacterProperties* markChp,
                                                  CharacterProperties* markValid);

// Copies every property valid marks from source into destination; answers destination.
CharacterProperties* ChpMergeValid(CharacterProperties* destination, const CharacterProperties* source,
                                   const CharacterProperties* valid);
// The same for paragraphs. Marked tabs are set in position order (at most 64) or, for a clearing
// tab, removed.
void PapMergeValid(ParagraphProperties* destination, const ParagraphProperties* source,
                   const ParagraphProperties* valid);

// A complete "<w:rPr>...</w:rPr>" for the valid properties of format (nothing when none is valid),
// appended to the growing buffer (see XmlPropertyValues.h). Names are escaped as attribute values.
// names may be null (no font index is then written).
[[nodiscard]] QelError XmlBuildRunPropertiesXml(const DCharFormat* format, IXmlPropertyNames* names,
                                                uint8_t** buffer, uint32_t* length);
// The same for "<w:pPr>...</w:pPr>".
[[nodiscard]] QelError XmlBuildParagraphPropertiesXml(const DParaFormat* format, IXmlPropertyNames* names,
                                                      uint8_t** buffer, uint32_t* length);

}  // namespace scribon
