// The slide objects of an open .pptx: one DXmlPowerPointSlide per slide, layout or master that the views
// or the model touch. It owns the part object of its slide part with the relationships, VML drawing and
// notes that go with it, holds a reference to the layout or master it inherits from, and answers ISlide
// from them: text objects and their merged properties, the shapes and background for drawing (the
// master's and layout's first), and the charts of the slide. The model keeps two caches of these objects
// (slides; masters and layouts) and broadcasts its journal events to them under key 2200.
#pragma once

#include "foundation/messaging/DMessage.h"
#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"
#include "slides/pptx/IThemeColorMapable.h"
#include "slides/pptx/SlideTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ICanvas;
class IPlatformModelExtender;
class IQelFontManager;
class VString;
struct ListenerMap;

namespace vistrel {

class DXmlDrawingPart;
class DXmlRelationshipPart;
class DXmlSlidePart;
class DXmlStream;
class DXmlThemePart;
class IPowerPointModelDrawCallback;
class IXmlPowerPointParentFile;
struct FontTable;
struct SlideChart;
struct SlideShape;
struct StringList;

constexpr uint32_t kSlidePropertyCacheEntries = 10;
constexpr uint32_t kSlideCacheFree = 0xFFFFFFFF;
// Objects a cache keeps besides the ones in use.
constexpr uint32_t kSlideObjectCacheSize = 5;
// New shape ids start here (shared by the whole program).
constexpr uint32_t kFirstNewShapeId = 250;

struct SlideParagraphCacheEntry {
    uint32_t textObject = kSlideCacheFree;
    uint32_t paragraph = kSlideCacheFree;
    ParagraphProperties paragraphProperties{};
    CharacterProperties characterProperties{};
};

struct SlideRunCacheEntry {
    uint32_t textObject = kSlideCacheFree;
    uint32_t run = kSlideCacheFree;
    CharacterProperties characterProperties{};
};

// The notes page of a slide: its notes slide part (kind 4) and relationships.
class DXmlPowerPointNotes final : public IListener {
public:
    DXmlPowerPointNotes() = default;
    ~DXmlPowerPointNotes();
    DXmlPowerPointNotes(const DXmlPowerPointNotes&) = delete;
    DXmlPowerPointNotes& operator=(const DXmlPowerPointNotes&) = delete;

    // Opens the part's streams (relationships required, editable), loads and parses the part.
    [[nodiscard]] QelError Init(IXmlPowerPointParentFile* parent, const std::string& notesPartName);
    // Journal events go to the notes slide part only.
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // The first body placeholder of the notes page; ssdmErrXmlShapeNotFound without one.
    [[nodiscard]] QelError GetNotesBody(SlideShape** body);
    // The body's text without its closing paragraph mark (GetText's rules); length 0 without a body.
    [[nodiscard]] QelError GetNotesText(uint16_t** characters, uint32_t* length);
    // True when the body's text, counted with its closing mark, is not empty.
    [[nodiscard]] QelError HasText(bool* out);
    // Both parts write their edit buffers back.
    [[nodiscard]] QelError Flush();

    DXmlSlidePart* SlidePart() const { return slidePart; }
    DXmlRelationshipPart* RelationshipPart() const { return relationshipPart; }
    const std::string& PartName() const { return partName; }

private:
    // ---- Data, in order ----
    std::string partName;
    DXmlStream* partStream = nullptr;
    DXmlStream* relationshipsStream = nullptr;
    const char* tempPrefix = nullptr;       // the model's
    IXmlPowerPointParentFile* parent = nullptr;
    DXmlSlidePart* slidePart = nullptr;     // owned, kind 4
    DXmlRelationshipPart* relationshipPart = nullptr; // owned
    IPlatformModelExtender* extender = nullptr;
};

class DXmlPowerPointSlide final : public ISlide,
                                  public IListener,
                                  public IThemeColorMapable,
                                  public IXmlSlideShapeSource,
                                  public IXmlTextMeasurer {
public:
    // A fresh object (reference count 1) of that id and kind (1 slide, 2 master, 3 layout).
    DXmlPowerPointSlide(uint32_t id, uint32_t kind);

    // Streams, slide part, notes, the parent chain, colour-map copy, theme and VML drawing. On failure the
    // object stays safe to release.
    [[nodiscard]] QelError Init(IXmlPowerPointParentFile* parent, const std::string& partName);

    // ---- ISlide ----
    ISlide* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideId(uint32_t* id) override;
    QelError GetMasterId(uint32_t* id) override;
    QelError FindTitleText(uint32_t* index) override;
    QelError GetTextObjectCount(uint32_t* count) override;
    QelError GetTextType(uint32_t index, uint32_t* type) override;
    QelError GetText(uint32_t index, uint16_t** characters, uint32_t* length) override;
    QelError GetParagraphProperties(uint32_t textObject, int32_t textType, uint32_t paragraph, uint32_t* length,
                                    uint16_t* level, ParagraphProperties* out) override;
    QelError GetCharacterProperties(uint32_t textObject, int32_t textType, uint32_t run, uint32_t* length,
                                    CharacterProperties* out) override;
    QelError GetBulletText(uint32_t textObject, int32_t textType, uint32_t position, VString* out,
                           bool* isBulletCharacter) override;
    QelError GetTextObjectFlags(uint32_t index, uint32_t* flags) override;
    QelError GetNotesParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start,
                                     uint32_t* end) override;
    QelError GetLayoutType(uint32_t* layout) override;
    QelError GetPlaceholderType(uint32_t position, uint32_t* type) override;
    QelError LoadShapes() override;
    QelError HasNotesText(bool* out) override;
    QelError GetNotesText(uint16_t** characters, uint32_t* length) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError UsesMasterBackground(bool* out) override;
    QelError Reload() override;
    QelError HasDrawing(bool* out) override;
    QelError ResolveColor(uint32_t colour, uint8_t* kind, uint8_t* red, uint8_t* green, uint8_t* blue) override;
    QelError DrawBackground(IPowerPointModelDrawCallback* callback) override;
    QelError DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t flag) override;
    void DeletingDestructor(uint32_t flags) override;

    // ---- IListener (key 2200, the model's journal events) ----
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // ---- IThemeColorMapable (the chart engine's scheme colours) ----
    QelError MapThemeColor(const char* name, uint8_t out[4]) override;

    // ---- IXmlSlideShapeSource, IXmlTextMeasurer (table row fitting) ----
    QelError GetShapeProperties(SlideShape* shape, ShapeProperties* out) override;
    QelError MeasureShapeText(IXmlSlideShapeSource* slide, SlideShape* shape, ShapeProperties* properties,
                              uint32_t* height) override;

    // ---- Text objects (the text shapes in shape-list order) ----
    // A placeholder of type body, centred title, subtitle or title with a text body; else shape flag 0x1 or 0x4.
    static bool IsTextShape(const SlideShape* shape);
    // ssdmErrXmlShapeNotFound past the text objects.
    [[nodiscard]] QelError GetTextShape(uint32_t index, SlideShape** shape);
    [[nodiscard]] QelError GetTextObjectIndexOfShape(const SlideShape* shape, uint32_t* index);

    // ---- Text, properties and bullets ----
    [[nodiscard]] QelError GetParagraphPropertiesAt(uint32_t index, uint32_t paragraph, ParagraphProperties* paragraphOut,
                                                    CharacterProperties* charactersOut);
    [[nodiscard]] QelError GetRunPropertiesAt(uint32_t index, uint32_t run, CharacterProperties* out);
    // Placeholder chain: the parent resolves first; the master reads its title or body style level; each
    // level's matching placeholder lays its list-style level over the records.
    [[nodiscard]] QelError ResolvePlaceholderLevel(uint32_t level, uint32_t placeholderIndex, uint32_t placeholderType,
                                                   ParagraphProperties* paragraph, CharacterProperties* characters);
    [[nodiscard]] QelError ResolveTextBoxLevel(uint32_t level, SlideShape* shape, ParagraphProperties* paragraph,
                                               CharacterProperties* characters);
    // placeholderType kSlidePartUnset: no placeholder (font, size, line spacing and tab size only).
    void ApplyBuiltInDefaults(uint32_t placeholderType, uint32_t level, ParagraphProperties* paragraph,
                              CharacterProperties* characters);
    bool FindParagraphCache(uint32_t index, uint32_t paragraph, ParagraphProperties* paragraphOut,
                            CharacterProperties* charactersOut) const;
    void StoreParagraphCache(uint32_t index, uint32_t paragraph, const ParagraphProperties& paragraphProperties,
                             const CharacterProperties& characterProperties);
    bool FindRunCache(uint32_t index, uint32_t run, CharacterProperties* out) const;
    void StoreRunCache(uint32_t index, uint32_t run, const CharacterProperties& characterProperties);
    // Frees the entries of that text object in both caches; kPresNotFound frees all.
    void InvalidateCaches(uint32_t index);

    // ---- Operations the model calls (not ISlide) ----
    // The characters typing may bring in: CJK ideographs U+4E00-U+9FAF, tab, paragraph mark, line break and
    // everything from U+0020 on (control characters are refused).
    static bool AcceptsCharacters(const uint16_t* characters, uint32_t count);
    // Replaces [start, end) of the selection's text object (the notes body for kPresNotesText, made on
    // first typing) by the characters; flag 0x01 deletes forward at a caret, 0x10 opens the journal
    // record. The selection gets the positions actually replaced.
    [[nodiscard]] QelError ReplaceTextInSlide(PresSelection* selection, const uint16_t* characters, uint32_t count,
                                              uint32_t flags, int32_t* lengthDelta, bool* titleChanged);
    [[nodiscard]] QelError ChangeParagraphLevel(const PresSelection* selection, int32_t delta);
    [[nodiscard]] QelError GetParagraphLevelAt(uint32_t index, uint32_t position, uint32_t* level);
    [[nodiscard]] QelError GetParagraphLengthAt(uint32_t index, uint32_t position, uint32_t* length);
    bool IsParagraphNumberedAt(uint32_t index, uint32_t position);

    // ---- Drawing steps ----
    // Tables laid out once per object, cell shapes numbered, rows fitted with the callback's measuring.
    [[nodiscard]] QelError PrepareShapes(IPowerPointModelDrawCallback* callback);
    // Fills a placeholder's record along the chain (the master first, each level overriding).
    [[nodiscard]] QelError FillPlaceholderRecord(uint32_t placeholderIndex, uint32_t placeholderType,
                                                 ShapeProperties* record);
    // ssdmErrXmlMissingShapeProperties without shape type and anchor; text shapes get the DrawingML insets.
    [[nodiscard]] static QelError ApplyDefaultInsets(ShapeProperties* record);
    // Converts, loads and draws every chart of the slide part; the answer of the last font-manager ask.
    [[nodiscard]] QelError DrawCharts(IPowerPointModelDrawCallback* callback);
    // The chart part's bytes, zero-terminated, read once into the record.
    [[nodiscard]] QelError LoadChartPart(SlideChart* chart);
    // Whether a title placeholder on this slide would have a frame to show in: the layout's or the master's
    // title placeholder lends one. *centred: the layout's title is a centred title.
    [[nodiscard]] QelError CanInheritTitle(bool* can, bool* centred);
    // Puts the new slide template's title placeholder on the slide (first in its shape tree, an id no shape
    // of the part has; a centred title where the layout's is one), within the model's open change; the
    // slide's shape list is read again.
    [[nodiscard]] QelError AddTitleShape(bool centred);
    // The next program-wide shape id that no shape of the slide part uses.
    [[nodiscard]] uint32_t NewShapeId();
    // For tests: where the program-wide counter stands.
    static uint32_t& ShapeIdCounter();

    // ---- Notes and flushing ----
    // Makes the notes object from the slide's notesSlide relationship (none: no notes, no error).
    [[nodiscard]] QelError LoadNotes();
    void DropNotes();
    // The slide part, relationship part and notes write their edit buffers back.
    [[nodiscard]] QelError Flush();

    // ---- Accessors ----
    uint32_t Id() const { return slideId; }
    uint32_t Kind() const { return kind; }
    uint32_t RefCount() const { return refCount; }
    const std::string& PartName() const { return partName; }
    DXmlSlidePart* SlidePart() const { return slidePart; }
    DXmlRelationshipPart* RelationshipPart() const { return relationshipPart; }
    DXmlThemePart* Theme() const { return theme; }
    DXmlPowerPointSlide* Parent() const { return parentSlide; }
    DXmlPowerPointNotes* Notes() const { return notes; }
    IXmlPowerPointParentFile* ParentFile() const { return parentFile; }
    const std::vector<ShapeProperties>& GroupRecords() const { return groupRecords; }
    bool ShapesPrepared() const { return shapesPrepared != 0; }
    // How often a text edit of this slide had to read a text index again (benchmarks watch it).
    uint32_t TextIndexRebuilds() const { return textIndexRebuilds; }
    void SetId(uint32_t id) { slideId = id; }

private:
    ~DXmlPowerPointSlide() override;

    [[nodiscard]] QelError LoadSlidePart();
    [[nodiscard]] QelError LinkParent();
    [[nodiscard]] QelError LoadTheme();
    [[nodiscard]] QelError LoadDrawing();
    // own: the slide's shape itself at the top level (null: found by idx and type at each level).
    [[nodiscard]] QelError FillPlaceholderLevel(uint32_t placeholderIndex, uint32_t placeholderType, SlideShape* own,
                                                ShapeProperties* record);
    // EMU to slide units once; a grouped chart through its groups' offsets and scales.
    void ConvertChartFrame(SlideChart* chart);
    [[nodiscard]] QelError DrawOneShape(IPowerPointModelDrawCallback* callback, SlideShape* shape);
    [[nodiscard]] QelError ForwardToParts(uint32_t type, bool* relationshipsChanged);
    const ShapeProperties* FindGroupRecord(uint32_t groupId) const;
    // When the slide part read its shape list again (a shape added, or a replay that brought one back or
    // took one out), the tables and group records built on the old list go.
    void ForgetStaleShapeTables();

    // ---- Data, in order ----
    uint32_t refCount = 1;
    uint32_t slideId = 0;
    uint32_t kind = 1;
    const char* tempPrefix = nullptr;            // borrowed from the parent file
    IPlatformModelExtender* extender = nullptr;  // borrowed
    ListenerMap* listeners = nullptr;            // the model's own (key 2200), borrowed
    bool listening = false;
    FontTable* fonts = nullptr;                  // borrowed
    StringList* pictures = nullptr;              // borrowed
    std::string partName;
    DXmlStream* partStream = nullptr;
    DXmlStream* relationshipsStream = nullptr;
    DXmlStream* drawingStream = nullptr;
    DXmlStream* drawingRelationshipsStream = nullptr;
    IXmlPowerPointParentFile* parentFile = nullptr;
    DXmlSlidePart* slidePart = nullptr;                    // owned
    DXmlRelationshipPart* relationshipPart = nullptr;      // owned
    DXmlDrawingPart* drawingPart = nullptr;                // owned, may be absent
    DXmlRelationshipPart* drawingRelationshipPart = nullptr; // owned
    DXmlThemePart* theme = nullptr;                        // the model's theme cache's
    DXmlPowerPointSlide* parentSlide = nullptr;            // one reference held
    DXmlPowerPointNotes* notes = nullptr;                  // owned, slides only
    SlideParagraphCacheEntry paragraphCache[kSlidePropertyCacheEntries];
    SlideRunCacheEntry runCache[kSlidePropertyCacheEntries];
    std::vector<ShapeProperties> groupRecords;
    uint8_t shapesPrepared = 0;
    uint32_t textIndexRebuilds = 0;
    IPowerPointModelDrawCallback* measuringCallback = nullptr; // during PrepareShapes only
};

// Draws a chart frame (slide units) at numerator/denominator into canvas, with mapper resolving its
// scheme colours; fontManager is handed to the chart layer. Always 0: a broken chart leaves its frame empty.
QelError DrawSlideChart(SlideChart* chart, IThemeColorMapable* mapper, ICanvas* canvas, IQelFontManager* fontManager,
                        int32_t numerator, int32_t denominator);

}  // namespace vistrel
