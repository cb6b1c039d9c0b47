// The text side of an Open XML slide object, as free functions over the slide parts it inherits from: the
// text objects and their types, the text handed out without its closing paragraph mark, the paragraph and
// character properties merged along the placeholder chain (master, layout, slide) or the text-box chain
// (the presentation's default text style), the two small property caches, and bullets with their
// automatic numbers. The slide object owns the parts and the caches; these functions only borrow them.
#pragma once

#include "foundation/ErrorCodes.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlPowerPointSlide.h"

#include <cstdint>

class VString;

namespace vistrel {

class DXmlPresentationPart;
class DXmlSlidePart;
class DXmlThemePart;
struct SlideShape;

constexpr uint32_t kSlideTextCacheEntries = kSlidePropertyCacheEntries;
constexpr uint32_t kSlideTextCacheFree = kSlideCacheFree;
// Invalidating this text object empties both caches.
constexpr uint32_t kSlideTextAllObjects = 0x7FFF7FFF;
constexpr uint32_t kSlideTextDefaultSize = 18;     // points
constexpr uint32_t kSlideTextDefaultTab = 576;     // one inch, master units
constexpr uint32_t kSlideTextLevelStep = 216;      // master units per body level
constexpr uint32_t kSlideTextMaxLevel = 8;         // levels above read as this one
constexpr uint16_t kSlideTextDefaultBullet = 0x2022;

// The parts a text object's properties come from: parts[0] holds the text shape, each next one is the
// parent of the one before (a slide's layout, then its master). The theme is the slide object's.
struct SlideTextChain {
    DXmlSlidePart* parts[3] = {};
    uint32_t count = 0;
    DXmlPresentationPart* presentation = nullptr; // may be null: no default text style
    DXmlThemePart* theme = nullptr;               // may be null: font index 0 by default
};

// The paragraph and run caches of one slide object (kSlideTextCacheEntries entries each, kept by the
// object). Keys of kSlideTextCacheFree mark free entries.
struct SlideTextCaches {
    SlideParagraphCacheEntry* paragraphs = nullptr;
    SlideRunCacheEntry* runs = nullptr;
};
using SlideTextParagraphEntry = SlideParagraphCacheEntry;
using SlideTextRunEntry = SlideRunCacheEntry;

// Every entry free.
void SlideTextCachesReset(SlideTextCaches* caches);
// Frees the entries of one text object in both caches (kSlideTextAllObjects: all entries).
void SlideTextCachesInvalidate(SlideTextCaches* caches, uint32_t textObject);
const SlideTextParagraphEntry* SlideTextCachesFindParagraph(const SlideTextCaches* caches, uint32_t textObject,
                                                            uint32_t paragraph);
const SlideTextRunEntry* SlideTextCachesFindRun(const SlideTextCaches* caches, uint32_t textObject, uint32_t run);
// The first free entry; with none free the oldest is dropped and the rest move down.
void SlideTextCachesStoreParagraph(SlideTextCaches* caches, uint32_t textObject, uint32_t paragraph,
                                   const ParagraphProperties& paragraphProperties,
                                   const CharacterProperties& characterProperties);
void SlideTextCachesStoreRun(SlideTextCaches* caches, uint32_t textObject, uint32_t run,
                             const CharacterProperties& characterProperties);

// ---- Text objects ----

// A body, centred-title, subtitle or title placeholder with a text body, a text box or table cell, or an
// ordinary shape with text.
bool SlideShapeIsTextObject(const SlideShape* shape);
// The index-th text object of the part in shape-list order (null and ssdmErrXmlShapeNotFound past them).
[[nodiscard]] QelError SlideTextObjectAt(DXmlSlidePart* part, uint32_t index, SlideShape** shape);
uint32_t SlideTextObjectCount(DXmlSlidePart* part);
// The text object index of a shape of the part, kSlideTextCacheFree when it is none.
uint32_t SlideTextObjectIndexOf(DXmlSlidePart* part, const SlideShape* shape);
// The text type (PresTextType) of a shape; ssdmErrInvalidXml for a shape that carries no text.
[[nodiscard]] QelError SlideTextTypeOf(const SlideShape* shape, uint32_t* type);

// The shape's text for a caller that frees it with free(). *length leaves out the last paragraph's mark;
// a text of that mark alone gives length 0 and a null copy. A null length hands out the text whole, mark
// included. A null characters asks only for the length.
[[nodiscard]] QelError SlideTextCopyOut(DXmlSlidePart* part, SlideShape* shape, uint16_t** characters,
                                        uint32_t* length);

// ---- Properties ----

// The built-in values for every field nothing set. placeholderType kSlideShapeUnset: a text box.
void SlideTextApplyDefaults(ParagraphProperties* paragraph, CharacterProperties* characters, bool placeholder,
                            uint32_t placeholderType, uint32_t level, const DXmlThemePart* theme);

// The records of level `level` before the paragraph's own properties. Placeholder chain: the top part's
// title style (title types) or body style and the built-in values, then from the top down each part's
// placeholder of that idx and type lays its list-style level over them (own: the slide's own shape, null
// to look it up too). Text-box chain: the default text style, the built-in values, the shape's list
// style, and a table cell's text colour, bold and italic.
[[nodiscard]] QelError SlideTextResolvePlaceholder(const SlideTextChain& chain, SlideShape* own,
                                                   uint32_t placeholderIndex, uint32_t placeholderType,
                                                   uint32_t level, ParagraphProperties* paragraph,
                                                   CharacterProperties* characters);
[[nodiscard]] QelError SlideTextResolveTextBox(const SlideTextChain& chain, SlideShape* shape, uint32_t level,
                                               ParagraphProperties* paragraph, CharacterProperties* characters);

// The resolved records of paragraph p of text object textObject (shape in chain.parts[0]), through the
// cache (null: no cache). Errors come back with the records as far as they were filled.
[[nodiscard]] QelError SlideTextParagraphProperties(const SlideTextChain& chain, SlideTextCaches* caches,
                                                    uint32_t textObject, SlideShape* shape, uint32_t paragraph,
                                                    ParagraphProperties* paragraphOut,
                                                    CharacterProperties* charactersOut);
[[nodiscard]] QelError SlideTextRunProperties(const SlideTextChain& chain, SlideTextCaches* caches,
                                              uint32_t textObject, SlideShape* shape, uint32_t run,
                                              CharacterProperties* charactersOut);
// ISlide::GetParagraphProperties / GetCharacterProperties: the records, the level and the length (end -
// start, the closing mark of the text's last paragraph not counted).
[[nodiscard]] QelError SlideTextGetParagraph(const SlideTextChain& chain, SlideTextCaches* caches,
                                             uint32_t textObject, uint32_t paragraph, uint32_t* length,
                                             uint16_t* level, ParagraphProperties* out);
[[nodiscard]] QelError SlideTextGetRun(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                                       uint32_t run, uint32_t* length, CharacterProperties* out);

// The bullet of the paragraph at a position: out cleared; a bullet character (one unit, *isCharacter
// true) or the automatic number ("3.", "(c)", ...); nothing when the paragraph shows no bullet.
[[nodiscard]] QelError SlideTextBulletText(const SlideTextChain& chain, SlideTextCaches* caches,
                                           uint32_t textObject, uint32_t position, VString* out,
                                           bool* isCharacter);

// The paragraph that holds a position: its level, its length (closing mark included), whether its
// resolved auto-number word says numbered.
[[nodiscard]] QelError SlideTextParagraphLevelAt(DXmlSlidePart* part, SlideShape* shape, uint32_t position,
                                                 uint32_t* level);
[[nodiscard]] QelError SlideTextParagraphLengthAt(DXmlSlidePart* part, SlideShape* shape, uint32_t position,
                                                  uint32_t* length);
bool SlideTextIsParagraphNumberedAt(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                                    uint32_t position);

}  // namespace vistrel
