// The small pieces the Open XML part readers share: numbers, entities and UTF-8 of attribute values and
// text, colours on the 0 to 240 hue-luminance-saturation scale, the model's font table and string lists,
// the tokenizer's read callbacks, the VML drawing part (the picture of an embedded object) and the
// initial slide shape record.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlEscape.h"
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "slides/pptx/DXmlDataObject.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>
#include <string>
#include <vector>

class IQelStream;
class VFile;

namespace vistrel {

class DXmlRelationshipPart;

// Signed decimal: an optional sign and the leading digits, saturated to the 32-bit range; no text reads as 0.
int32_t ReadSigned(const char* text);

// The value of the leading digits of text in base 10 or 16 (letters of either case), modulo 2^32; the
// first byte that is no digit of the base ends it. A leading '-' or space, or no text, reads as 0.
uint32_t ReadUnsigned(const char* text, uint32_t base);
inline uint32_t ReadDecimal(const char* text) { return ReadUnsigned(text, 10); }
inline uint32_t ReadHex(const char* text) { return ReadUnsigned(text, 16); }

// The entity at text[0] ('&'): the shared rules of the suite's Open XML readers (XmlDecodeEntity): the
// five names, "&nbsp;" as a space, decimal and hexadecimal references, a character above U+FFFF as its
// surrogate pair (unitCount 2), U+FFFD for 0 and surrogates, '_' for the rest. Answers the bytes taken.
inline uint32_t DecodeEntity(const char* text, uint32_t available, uint16_t* out, uint32_t* unitCount) {
    return XmlDecodeEntity(text, available, out, unitCount);
}

constexpr uint32_t kDecodeTextMalformed = 4;
// UTF-8 text with entities as UTF-16: a character above U+FFFF becomes its surrogate pair, U+0000 and
// encoded surrogates U+FFFD, a five-byte sequence one '_'. kDecodeTextMalformed (with the units decoded
// so far) for a continuation byte or 0xFC-0xFF where a character should start, or a sequence cut off by
// the end of the text.
uint32_t DecodeXmlText(const char* text, uint32_t length, std::u16string* out);

// Colour 0x00BBGGRR <-> hue, luminance, saturation, each 0 to 240.
void RgbToHls(uint32_t rgb, int32_t* hue, int32_t* luminance, int32_t* saturation);
uint32_t HlsToRgb(int32_t hue, int32_t luminance, int32_t saturation);

struct FontTableEntry {
    std::u16string name;
    uint32_t charset = 0;
    uint32_t pitchAndFamily = 0; // pitch in bits 0 to 1, family in bits 4 to 8
};
struct FontTable {
    std::vector<FontTableEntry> entries;
};
// The index of the entry of that name (exactly, in UTF-16), else a new one at the end.
[[nodiscard]] QelError FontTableAdd(FontTable* table, const char* utf8Name, uint32_t charset, uint32_t pitchAndFamily,
                                    uint32_t* indexOut);
[[nodiscard]] QelError FontTableGet(const FontTable* table, uint32_t index, const FontTableEntry** entryOut);
void FontTableFree(FontTable* table);

struct StringList {
    std::vector<std::string> items;
};
[[nodiscard]] QelError StringListAdd(StringList* list, const std::string& text, uint32_t* indexOut);
[[nodiscard]] QelError StringListAt(const StringList* list, uint32_t index, const char** textOut);
void StringListFree(StringList* list);

// Tokenizer read callbacks: the current entry of a zip reader, and an IQelStream.
uint32_t ZipEntryDataCallback(void* reader, uint32_t count, uint8_t* buffer, uint32_t* countOut);
uint32_t StreamDataCallback(void* stream, uint32_t count, uint8_t* buffer, uint32_t* countOut);
// The zip file table for a VFile (context: the file, no error yet).
void ZipFileFuncsForFile(VFile* file, ZipVFileContext* context, ZipFileFuncs* funcs);

// A VML drawing part: it finds the picture shown for an embedded object's shape.
class DXmlDrawingPart : public DXmlDataObject {
public:
    [[nodiscard]] QelError Flush() override { return FlushBuffer(); }
    [[nodiscard]] QelError LoadPart(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                    FontTable* fonts, StringList* pictureNames);
    // The "v:imagedata" of the "v:shape" with that id (the last one when it has several): its picture's
    // part name goes into the picture-name list, whose index is the answer. A shape not found leaves
    // *indexOut as it was.
    [[nodiscard]] QelError FindShapeImage(const char* shapeId, uint32_t* indexOut);

private:
    DXmlRelationshipPart* relationships = nullptr; // borrowed
    FontTable* fonts = nullptr;
    StringList* pictureNames = nullptr;
};

}  // namespace vistrel
