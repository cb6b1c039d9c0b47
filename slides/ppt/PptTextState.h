// The document-wide data of a .ppt that the file object serves rather than its slides: the master text
// styles (per text type and indent level, the paragraph, character and bullet properties a slide's own
// properties are laid over), the font list and the picture list of the blip store. The file object owns
// one PptTextState and answers IPowerPointParentFile::GetMaster*Style, IModel::GetFont and
// IModel::GetPicture through these functions.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/model/PresTextProperties.h"

#include <cstdint>
#include <vector>

class VFile;
class IQelStream;
struct OleStreamState;

namespace vistrel {

// One font of the document font list (112 bytes as the file model keeps it).
struct PptFontEntry {
    uint8_t name8[34];   // the low byte of each character
    uint16_t name16[34]; // UTF-16, zeros behind the name
    uint8_t zero[6];
    uint8_t charset;
    uint8_t flags;
    uint8_t fontType;
    uint8_t pitchAndFamily; // pitch in bits 0-1, family in bits 4-7
};
static_assert(sizeof(PptFontEntry) == 112);

// One picture of the blip store: where its record lies in "Pictures" and its header; type, instance
// and length 0 when the picture could not be located.
struct PptPictureEntry {
    uint32_t offset;
    uint32_t typeInstance; // record type in the low half, version and instance in the high half
    uint32_t length;
};

struct PptTextState {
    uint32_t styleOffsets[9] = {};  // text master style records by text type
    uint32_t style9Offsets[9] = {}; // extended (bullet) master style records
    // The caches hold one text type's styles, levels 0-4.
    ParagraphProperties paragraphs[5] = {};
    CharacterProperties characters[5] = {};
    BulletProperties bullets[5] = {};
    bool cacheValid = false;
    uint32_t cacheType = 0, cacheOffset = 0, cache9Offset = 0;
    std::vector<PptFontEntry> fonts;
    std::vector<PptPictureEntry> pictures;
};

// ssdmErrInvalidStyleIndex for a type above 8.
[[nodiscard]] QelError PptSetMasterStyleOffset(PptTextState* state, uint32_t textType, uint32_t offset);
[[nodiscard]] QelError PptGetMasterStyleOffset(const PptTextState* state, uint32_t textType, uint32_t* offset);
[[nodiscard]] QelError PptSetMasterStyle9Offset(PptTextState* state, uint32_t textType, uint32_t offset);

// Fills the caches for text type t (0-8): types 5, 7 and 8 over type 1, type 6 over type 0. After an
// error the caches hold nothing.
[[nodiscard]] QelError PptLoadMasterStyles(PptTextState* state, VFile* stream, uint32_t textType);
// A copy of level `level` of text type `textType`: ssdmErrInvalidStyleIndex above type 8 or level 4;
// on a load error out is not written.
[[nodiscard]] QelError PptGetMasterParagraphStyle(PptTextState* state, VFile* stream, uint32_t textType,
                                                  uint32_t level, ParagraphProperties* out);
[[nodiscard]] QelError PptGetMasterCharacterStyle(PptTextState* state, VFile* stream, uint32_t textType,
                                                  uint32_t level, CharacterProperties* out);
[[nodiscard]] QelError PptGetMasterBulletStyle(PptTextState* state, VFile* stream, uint32_t textType,
                                               uint32_t level, BulletProperties* out);

// Parsers of one master level's exceptions over a record; answer the bytes taken (0 when they run past
// size, and *stop set when a long tab list ends the record).
uint32_t PptParseMasterParagraphLevel(const uint8_t* data, uint32_t size, uint32_t level,
                                      ParagraphProperties* record, bool* stop);
uint32_t PptParseMasterCharacterLevel(const uint8_t* data, uint32_t size, uint32_t level,
                                      CharacterProperties* record);

// Appends the font entity atom at offset to the font list.
[[nodiscard]] QelError PptAddFontEntity(PptTextState* state, VFile* stream, uint32_t offset);
// IModel::GetFont: ssdmErrInvalidFontIndex; a buffer below 68 bytes gets what fits and
// ssdmErrBufferTooSmall (the other values filled).
[[nodiscard]] QelError PptGetFont(const PptTextState* state, uint32_t index, uint16_t* charset, uint16_t* pitch,
                                  uint16_t* family, uint16_t* nameBuffer, uint16_t bufferBytes);

// Walks a run of records of the document stream for the blip store; pictures (the "Pictures" stream)
// may be null, and then no picture entry is made.
[[nodiscard]] QelError PptWalkBlipStore(PptTextState* state, VFile* stream, OleStreamState* pictures, uint32_t offset,
                                        uint32_t length);
[[nodiscard]] QelError PptAddPictureEntry(PptTextState* state, OleStreamState* pictures, uint32_t offset,
                                          uint32_t size);

// Where picture `index`'s data lies in "Pictures": kind (2 DIB, 3 JPEG, 4 PNG, 5 WMF, 6 EMF, 7 PICT),
// the data's start and length, and whether it is deflated. ssdmErrInvalidPictureIndex;
// generalErrInvalidParameter for an entry of another kind, one not located, or a record too short for
// its own header.
[[nodiscard]] QelError PptPictureSpan(const PptTextState* state, OleStreamState* pictures, uint32_t index,
                                      uint16_t* kind, uint32_t* start, uint32_t* length, bool* deflated);
// A new stream (one reference) reading [start, start + length) of "Pictures" in place; the window's
// reads never leave it. *deflatedOut: whether the data is a compressed metafile (its header's
// compression byte is not 0xFE), for which the caller puts an inflating stream in front.
[[nodiscard]] QelError PptOpenPictureWindow(const PptTextState* state, OleStreamState* pictures, uint32_t index,
                                            uint16_t* kind, IQelStream** out, bool* deflatedOut);
// The picture's bytes as GetPicture's stream serves them (metafiles inflated).
[[nodiscard]] QelError PptReadPictureBytes(const PptTextState* state, OleStreamState* pictures, uint32_t index,
                                           uint16_t* kind, std::vector<uint8_t>* out);

}  // namespace vistrel
