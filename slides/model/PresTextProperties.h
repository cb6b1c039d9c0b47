// The property records both slideshow models fill and the renderer reads: paragraph, character and bullet
// properties of a text run (each with a flags word naming the fields that are set; zero means not set),
// and the shape record, which the .ppt model calls ShapeProperties and the views PresShapeRecord (one
// struct, two names). The layouts are fixed: the models clear a record, merge the master's values and then
// the run's own over it, and hand it across the interfaces as it stands.
#pragma once

#include "slides/model/records/PresShapeRecord.h"

#include <cstddef>
#include <cstdint>

namespace vistrel {

// ---- Paragraph properties ----

// Flags of ParagraphProperties.
constexpr uint32_t kParaBulletFlags = 0x0001;
constexpr uint32_t kParaBulletChar = 0x0002;
constexpr uint32_t kParaBulletFont = 0x0004;
constexpr uint32_t kParaBulletSize = 0x0008;
constexpr uint32_t kParaBulletColor = 0x0010;
constexpr uint32_t kParaAlignment = 0x0020;
constexpr uint32_t kParaLineSpacing = 0x0200;
constexpr uint32_t kParaSpaceBefore = 0x0400;
constexpr uint32_t kParaSpaceAfter = 0x0800;
constexpr uint32_t kParaLeftMargin = 0x1000;
constexpr uint32_t kParaIndent = 0x2000;
constexpr uint32_t kParaDefaultTab = 0x4000;
constexpr uint32_t kParaTabStops = 0x8000;

// Bits of the bullet flags field.
constexpr uint16_t kBulletHasBullet = 0x1;
constexpr uint16_t kBulletOwnFont = 0x2;
constexpr uint16_t kBulletOwnColor = 0x4;
constexpr uint16_t kBulletOwnSize = 0x8;

constexpr uint32_t kParaMaxTabStops = 35; // what a master level keeps; a ruler keeps at most 32
constexpr uint32_t kParaMaxRulerTabStops = 32;

struct ParagraphProperties {
    uint32_t flags;          // kPara* bits of the fields that are set
    uint16_t bulletFlags;    // kBullet* bits
    uint16_t bulletChar;     // UTF-16
    uint16_t bulletFont;     // index into the document font list
    int16_t bulletSize;      // percent of the text size; negative: absolute, -points x 8 (Open XML)
    uint32_t bulletColor;    // a colour value (ISlide::ResolveColor)
    uint16_t alignment;      // 0 left, 1 centre, 2 right, 3 justify
    uint16_t reserved18;
    int32_t lineSpacing;     // the file's signed 16-bit value: percent, or negative master units
    int32_t spaceBefore;
    int32_t spaceAfter;
    int16_t leftMargin;      // master units (576 per inch)
    int16_t indent;          // the first line's position, master units
    int16_t defaultTabSize;
    uint16_t tabStopCount;
    // Tab stops (from master styles; a ruler keeps 32). The Open XML model reads no tab stops and keeps
    // its own three values in the last three words instead (ParagraphXml* below).
    uint32_t tabStops[kParaMaxTabStops];
};

// The Open XML model's three words at the end of ParagraphProperties: the auto-number word (bit 0
// numbered, bit 1 start number given, bits 8-15 scheme, bits 16-31 start number), then marL and indent in
// EMU as read (an absent one as 0).
constexpr uint32_t kParaXmlAutoNumberWord = 32;
constexpr uint32_t kParaXmlMarginEmuWord = 33;
constexpr uint32_t kParaXmlIndentEmuWord = 34;
constexpr uint32_t kParaXmlNumbered = 0x1;
constexpr uint32_t kParaXmlStartGiven = 0x2;

inline uint32_t& ParagraphXmlAutoNumber(ParagraphProperties& p) {
    return p.tabStops[kParaXmlAutoNumberWord];
}
inline int32_t ParagraphXmlMarginEmu(const ParagraphProperties& p) {
    return int32_t(p.tabStops[kParaXmlMarginEmuWord]);
}
inline int32_t ParagraphXmlIndentEmu(const ParagraphProperties& p) {
    return int32_t(p.tabStops[kParaXmlIndentEmuWord]);
}
inline void ParagraphXmlSetMarginEmu(ParagraphProperties& p, int32_t emu) {
    p.tabStops[kParaXmlMarginEmuWord] = uint32_t(emu);
}
inline void ParagraphXmlSetIndentEmu(ParagraphProperties& p, int32_t emu) {
    p.tabStops[kParaXmlIndentEmuWord] = uint32_t(emu);
}

static_assert(offsetof(ParagraphProperties, bulletFlags) == 4);
static_assert(offsetof(ParagraphProperties, bulletColor) == 12);
static_assert(offsetof(ParagraphProperties, alignment) == 16);
static_assert(offsetof(ParagraphProperties, lineSpacing) == 20);
static_assert(offsetof(ParagraphProperties, leftMargin) == 32);
static_assert(offsetof(ParagraphProperties, tabStopCount) == 38);
static_assert(offsetof(ParagraphProperties, tabStops) == 40);
static_assert(sizeof(ParagraphProperties) == 180);

// ---- Character properties ----

// Flags of CharacterProperties. The style word's bits 10-12, when a run's mask names them, are also
// set in flags (kCharStyleHighMask) and copied into styleHighBits.
constexpr uint32_t kCharStyle = 0x0001;
constexpr uint32_t kCharSize = 0x0002;
constexpr uint32_t kCharColor = 0x0004;
constexpr uint32_t kCharFont = 0x0008;
constexpr uint32_t kCharEastAsianFont = 0x0010;
constexpr uint32_t kCharSymbolFont = 0x0020;
constexpr uint32_t kCharCaps = 0x0040;
constexpr uint32_t kCharStyleHighMask = 0x1C00;

// CharacterProperties::caps.
constexpr uint16_t kCapsNone = 0;
constexpr uint16_t kCapsAll = 1;

// Style bits.
constexpr uint32_t kStyleBold = 0x1;
constexpr uint32_t kStyleItalic = 0x2;
constexpr uint32_t kStyleUnderline = 0x4;
constexpr uint32_t kStyleShadow = 0x10;
constexpr uint32_t kStyleEmboss = 0x200;

struct CharacterProperties {
    uint32_t flags;          // kChar* bits of the fields that are set
    uint32_t styleBits;      // the low 10 bits of the style word: kStyle* and the others of the format
    int16_t fontSize;        // points
    uint16_t caps;           // kCapsAll: the run is drawn in capitals, its text keeping its case (Open XML)
    uint32_t color;          // a colour value (ISlide::ResolveColor)
    int16_t font;            // index into the document font list
    int16_t eastAsianFont;
    int16_t symbolFont;
    uint16_t styleHighBits;  // bits 10-12 of the style word
    uint32_t bulletGroup;    // the run's bullet group (mask bits 10-13), monotonic along the text
};

static_assert(offsetof(CharacterProperties, fontSize) == 8);
static_assert(offsetof(CharacterProperties, color) == 12);
static_assert(offsetof(CharacterProperties, font) == 16);
static_assert(offsetof(CharacterProperties, styleHighBits) == 22);
static_assert(offsetof(CharacterProperties, bulletGroup) == 24);
static_assert(sizeof(CharacterProperties) == 28);

// ---- Bullet properties ----

// One entry of a text's bullet extension, merged with the master's.
constexpr uint32_t kBulletPictureIndex = 0x10000;
constexpr uint32_t kBulletNumbering = 0x20000;
constexpr uint32_t kBulletStartNumber = 0x40000;

struct BulletProperties {
    uint32_t flags;         // kBullet* bits above
    int16_t pictureIndex;   // -1 with the flag set: the entry has other fields but no picture
    uint16_t reserved6;
    uint32_t numbering;     // bit 0 numbered; high 16 bits the numbering scheme
    uint16_t startNumber;   // flag set only for a value other than 0 (from a slide's runs)
    uint16_t reserved14;
};

static_assert(offsetof(BulletProperties, pictureIndex) == 4);
static_assert(offsetof(BulletProperties, numbering) == 8);
static_assert(offsetof(BulletProperties, startNumber) == 12);
static_assert(sizeof(BulletProperties) == 16);

// ---- Shape records ----

// The .ppt model's name for the views' shape record: one struct, the same 45 property entries.
using ShapeProperties = PresShapeRecord;
using ShapePropertyEntry = PresShapePropertyEntry;

// In memory the parent link is pointer-sized; on this build the record is 608 bytes as on the device.
static_assert(offsetof(PresShapeRecord, placeholderId) == 16);
static_assert(offsetof(PresShapeRecord, outlineTextRef) == 20);
static_assert(offsetof(PresShapeRecord, textIndex) == 32);
static_assert(sizeof(PresShapePropertyEntry) == 12);
static_assert(sizeof(void*) != 8 || sizeof(PresShapeRecord) == 608);

}  // namespace vistrel
