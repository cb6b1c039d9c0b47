// The part object of one slide, slide layout, slide master or notes slide of an open .pptx. The XML
// stays in the part stream and no tree is built: one load pass records, per shape, where its elements are
// and the few values the model needs at once (id, placeholder, frame); everything else is read again at
// the recorded position when asked for. Edits change the bytes in place and move every stored position
// behind them.
#pragma once

#include "slides/model/PresTextProperties.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/SlideAnimation.h"
#include "slides/pptx/SlideBackground.h"
#include "slides/pptx/SlideChart.h"
#include "slides/pptx/SlideShape.h"
#include "slides/pptx/SlideTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vistrel {

class DXmlDrawingPart;
class DXmlRelationshipPart;
class IXmlPowerPointParentFile;
class IXmlSlideShapeSource;
class IXmlTextMeasurer;
class PackagePartCache;
struct SlideEditParagraph;
struct SlideEditRun;

// Part kinds.
constexpr uint32_t kSlidePartSlide = 1;
constexpr uint32_t kSlidePartMaster = 2;
constexpr uint32_t kSlidePartLayout = 3;
constexpr uint32_t kSlidePartNotes = 4;

constexpr uint32_t kSlidePartUnset = 0x7FFE7FFE;
constexpr uint32_t kSlidePartNotFound = 0x7FFF7FFF;
constexpr uint32_t kSlideTextBufferUnits = 512;
constexpr uint32_t kFirstSyntheticLayoutId = 0xC0000001;
// Groups nested deeper than this in a part's file are refused (ssdmErrInvalidXml).
constexpr uint32_t kSlideMaxGroupDepth = 256;
constexpr uint32_t kSlideStyleLevels = 9;
constexpr uint32_t kLayoutTypeObj = 9;

// Slide-part text as XML element text: a tab stays a tab, "&", "<" and ">" become entities, other characters
// below 0x20 "_", a surrogate pair its one 4-byte UTF-8 sequence, a lone surrogate, U+FFFE and U+FFFF U+FFFD.
[[nodiscard]] QelError EscapeTextForXml(const uint16_t* characters, uint32_t count, std::string* out);
// The byte position in an a:t's raw text of the character at offset (UTF-16 units as the index counts them:
// an entity or a multi-byte sequence is one unit, a 4-byte sequence two). An offset between the two halves of
// a pair moves before the pair; *reached (may be null) gets the offset the position stands for.
// ssdmErrXmlOffsetBeyondText when the text is shorter than offset.
[[nodiscard]] QelError FindCharOffsetInText(const char* text, uint32_t length, uint32_t offset, uint32_t* position,
                                            uint32_t* reached);

struct LayoutIdEntry {
    uint32_t id = 0; // top bit always set
    std::string relationshipId;
};

struct StyleLevel {
    uint32_t loaded = 0;
    ParagraphProperties paragraph{};
    CharacterProperties characters{};
};

class DXmlSlidePart : public DXmlCommonPart {
public:
    DXmlSlidePart();
    ~DXmlSlidePart() override;

    // ---- Loading and the part's vocabularies ----
    using DXmlCommonPart::LoadPart;
    // Keeps the kind, the relationships and the package of the request, then loads the part stream.
    [[nodiscard]] QelError LoadPart(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                    FontTable* fonts, StringList* pictureNames, uint32_t kind);
    // The load pass.
    [[nodiscard]] QelError Parse();
    const char* GetRootName() const;
    // Whole-name comparison; the out value stays as it was for a name not in the table.
    static void ParseLayoutType(const char* name, uint32_t* type);

    // ---- Placeholders, styles and layouts ----
    // The shape a placeholder with that idx and type inherits from in this part (null: none found).
    [[nodiscard]] QelError FindPlaceholder(uint32_t idx, uint32_t type, SlideShape** shape);
    static bool PlaceholderTypeMatches(uint32_t wanted, uint32_t candidate);
    // One level (0 to 8) of the master's title or body text style; nothing when the part has none.
    [[nodiscard]] QelError GetTitleStyleLevel(uint32_t level, ParagraphProperties* paragraph,
                                              CharacterProperties* characters);
    [[nodiscard]] QelError GetBodyStyleLevel(uint32_t level, ParagraphProperties* paragraph,
                                             CharacterProperties* characters);
    static void DefaultLevelIndents(uint32_t level, ParagraphProperties* paragraph);
    // At the p:sldLayoutIdLst start tag.
    [[nodiscard]] QelError ReadLayoutIdList(const XmlToken& token);
    [[nodiscard]] QelError ChooseLayoutForNewSlide(std::string* layoutPartName);
    [[nodiscard]] QelError FindLayoutId(const char* layoutPartName, uint32_t* id);
    // The type attribute of a layout part's root, read straight from the package.
    [[nodiscard]] QelError ReadLayoutTypeOfPart(const char* layoutPartName, uint32_t* type);

    // ---- Colour map ----
    bool UsesMasterColorMapping() const { return usesMasterColorMapping != 0; }
    const uint32_t* GetColorMap() const { return colorMap; }
    // Slots 1 to 12 of another part's map.
    void CopyColorMap(const uint32_t* other);

    // ---- Stored positions, undo and redo ----
    // Every stored position greater than position moves by delta; shape (may be null) is the shape the
    // edit lies in. While edits go on in one shape, the other shapes' positions are moved lazily: one
    // pending shift that each record takes up when it is next handed out (Shape, FindPlaceholder, the
    // readers taking a shape), so a key typed costs nothing per other shape of the part.
    void ShiftPositions(SlideShape* shape, uint32_t position, int32_t delta);
    // Brings one record's positions up to date with the pending shift.
    void CatchUpShape(SlideShape* shape) {
        if (pendingShift.run && shape && shape != pendingShift.shape)
            ApplyPendingShift(shape);
    }
    // Brings every record up to date and ends the pending shift.
    void FinishPendingShift();
    [[nodiscard]] QelError OnShift(uint32_t position, int32_t delta, uint32_t count) override;
    [[nodiscard]] QelError Undo(uint8_t* changed) override;
    [[nodiscard]] QelError Redo(uint8_t* changed) override;
    void FreeShapes();

    // ---- Shapes: the load-time readers and shape properties ----
    [[nodiscard]] QelError ReadShape(const XmlToken& token, uint32_t kind, uint32_t parentGroup);
    // depth: groups enclosing this one (0 at the top level); past kSlideMaxGroupDepth: ssdmErrInvalidXml.
    [[nodiscard]] QelError ReadGroupShape(const XmlToken& token, uint32_t kind, uint32_t parentGroup,
                                          uint32_t depth = 0);
    // A top-level p:sp of the outline's reader (only what the text needs).
    [[nodiscard]] QelError ReadTextShape(const XmlToken& token, uint32_t kind, uint32_t parentGroup);
    [[nodiscard]] QelError NewShape(SlideShape** shape, uint32_t elementPosition, uint32_t kind,
                                    uint32_t parentGroup);
    // Takes the shape (placeholders behind the last placeholder, others at the end) and sets its order.
    [[nodiscard]] QelError AddShape(SlideShape* shape);
    // Sets flag 4 of an ordinary shape from its text, indexing it on demand (the load pass learns the flag
    // while reading the shape instead).
    [[nodiscard]] QelError MarkTextShape(SlideShape* shape);
    [[nodiscard]] QelError ReadShapeProperties(SlideShape* shape, ShapeProperties* properties);
    [[nodiscard]] QelError ReadBackground(const XmlToken& token);
    [[nodiscard]] QelError GetBackground(ShapeProperties* properties, bool* hasBackground);

    // ---- Tables and charts ----
    [[nodiscard]] QelError ReadTable(const XmlToken& token, SlideShape* frame);
    [[nodiscard]] QelError PrepareTables(IXmlPowerPointParentFile* parent);
    [[nodiscard]] QelError FitTableRows(IXmlSlideShapeSource* slide, IXmlTextMeasurer* measurer);
    [[nodiscard]] QelError ReadChartFrame(const XmlToken& token, SlideShape* frame);
    [[nodiscard]] QelError GetChart(uint32_t index, SlideChart** chart);

    // ---- The text index ----
    // At the text body's start tag, read from this part's tokenizer.
    [[nodiscard]] QelError IndexTextBody(const XmlToken& token, SlideShape* shape);
    [[nodiscard]] QelError IndexTextBodyFromToken(const XmlToken& token, SlideShape* shape);
    [[nodiscard]] QelError ReindexText(SlideShape* shape);
    // At an a:t start tag: decodes its text and appends it to the shape.
    [[nodiscard]] QelError ReadText(const XmlToken& token, SlideShape* shape);
    [[nodiscard]] QelError GetShapeText(SlideShape* shape, std::vector<uint16_t>* copy, uint32_t* length);
    [[nodiscard]] QelError GetParagraphInfo(SlideShape* shape, uint32_t paragraph, uint32_t* level, uint32_t* start,
                                            uint32_t* end);
    [[nodiscard]] QelError FindParagraphAt(SlideShape* shape, uint32_t position, uint32_t* index);
    [[nodiscard]] QelError GetRunBounds(SlideShape* shape, uint32_t run, uint32_t* start, uint32_t* end);
    using DXmlCommonPart::ReadParagraphProperties;
    [[nodiscard]] QelError ReadParagraphProperties(SlideShape* shape, uint32_t paragraph,
                                                   ParagraphProperties* properties, CharacterProperties* characters);
    [[nodiscard]] QelError ReadRunProperties(SlideShape* shape, uint32_t run, CharacterProperties* characters);
    [[nodiscard]] QelError ReadShapeListStyleLevel(SlideShape* shape, uint32_t level, ParagraphProperties* paragraph,
                                                   CharacterProperties* characters);

    // ---- The animation paragraph index ----
    [[nodiscard]] QelError BuildAnimationIndex();
    void FreeAnimationIndex();
    [[nodiscard]] QelError OnParagraphInserted(SlideShape* shape, uint32_t paragraph);
    [[nodiscard]] QelError OnParagraphDeleted(SlideShape* shape, uint32_t paragraph);
    void ShiftAnimationPositions(uint32_t position, int32_t delta);
    static void ReadTimeNodeAttributes(const XmlToken& token, uint32_t* id, uint32_t* nodeType);
    [[nodiscard]] QelError RewriteParagraphRange(ParagraphTarget* target);
    [[nodiscard]] QelError DeleteElementAt(uint32_t position);

    // ---- Editing shape text in the part XML ----
    // Positions are those of the shape's text index before the edit; *delta (in-out) gathers the net change
    // of the text length, *rebuilt tells that the index was read again. Every byte goes through the change
    // record of the change the caller has started.
    [[nodiscard]] QelError ReplaceText(SlideShape* shape, uint32_t start, uint32_t end, const uint16_t* characters,
                                       uint32_t count, bool* rebuilt, int32_t* delta);
    // Characters with paragraph (13) and line (11) breaks at position; replacedEnd is the end of the range
    // a replacement removes afterwards (position itself when nothing is replaced).
    [[nodiscard]] QelError InsertText(SlideShape* shape, uint32_t position, uint32_t replacedEnd,
                                      const uint16_t* characters, uint32_t count, bool* rebuilt, int32_t* delta);
    // Characters without breaks into run `run` (counted within the paragraph) at character offset `offset`.
    [[nodiscard]] QelError InsertCharsInRun(SlideShape* shape, uint32_t position, uint32_t paragraph, uint32_t run,
                                            uint32_t offset, const uint16_t* characters, uint32_t count,
                                            int32_t* delta);
    // One paragraph break (true) or line break; *count grows by one.
    [[nodiscard]] QelError InsertBreak(SlideShape* shape, bool paragraphBreak, uint32_t position,
                                       uint32_t paragraph, uint32_t run, uint32_t offset, int32_t* count);
    [[nodiscard]] QelError DeleteTextRange(SlideShape* shape, uint32_t start, uint32_t end, bool* rebuilt,
                                           int32_t* delta);
    // Every paragraph the range touches moves by levelDelta (negative: promote) when it stays within 0 to 8.
    [[nodiscard]] QelError ChangeParagraphLevels(SlideShape* shape, uint32_t start, uint32_t end, int32_t levelDelta);
    [[nodiscard]] QelError InsertXml(SlideShape* shape, uint32_t position, const void* bytes, uint32_t length);
    [[nodiscard]] QelError DeleteXml(SlideShape* shape, uint32_t from, uint32_t to);
    // Puts a whole shape element first in the shape tree (behind the tree's group properties) through the
    // recorded operations, and reads the part again: the shape list, its order and the text objects change.
    // ssdmErrXmlShapeNotFound when the part has no shape tree to hold it.
    [[nodiscard]] QelError AddShapeFirst(const std::string& xml);
    // The largest shape id of the part (0 without shapes).
    uint32_t LargestShapeId() const;
    // Whether the part was read again since the last ask (a shape added, or a replay that added or took one
    // out): what its owner built on the old shape list is stale. Clears the mark.
    bool TakeShapesReread() {
        const bool reread = shapesReread;
        shapesReread = false;
        return reread;
    }

    // ---- Accessors ----
    uint32_t Kind() const { return kind; }
    uint32_t ShapeCount() const { return uint32_t(shapes.size()); }
    SlideShape* Shape(uint32_t index) {
        if (index >= shapes.size())
            return nullptr;
        SlideShape* shape = shapes[index].get();
        CatchUpShape(shape);
        return shape;
    }
    // The record without taking up a pending shift: for walks that look only at kinds, flags and
    // placeholders, never at a stored position (whether one is set stays true through shifts).
    const SlideShape* ShapeFlags(uint32_t index) const {
        return index < shapes.size() ? shapes[index].get() : nullptr;
    }
    uint32_t TableCount() const { return uint32_t(tables.size()); }
    uint32_t ChartCount() const { return uint32_t(charts.size()); }
    uint32_t ClickGroupCount() const { return uint32_t(clickGroups.size()); }
    void SetDrawingPart(DXmlDrawingPart* part) { drawingPart = part; }
    DXmlRelationshipPart* RelationshipPart() const { return relationshipPart; }

    // ---- Data, in the part's order (the vectors' sizes are the counts) ----
    uint32_t kind = kSlidePartSlide;
    std::vector<std::unique_ptr<SlideShape>> shapes; // placeholders first
    uint32_t showMasterShapes = 1;
    std::vector<SlideTable> tables;
    std::vector<SlideChart> charts;
    DXmlRelationshipPart* relationshipPart = nullptr; // borrowed
    DXmlDrawingPart* drawingPart = nullptr;           // borrowed
    PackagePartCache* package = nullptr;              // borrowed
    uint32_t textBufferSize = kSlideTextBufferUnits;
    std::vector<uint16_t> textBuffer; // allocated on first use
    uint8_t usesMasterColorMapping = 0;
    uint32_t layoutType = kSlidePartUnset;
    std::vector<LayoutIdEntry> layoutIds; // masters only
    uint32_t titleStylePosition = kSlidePartUnset;
    uint32_t bodyStylePosition = kSlidePartUnset;
    uint32_t otherStylePosition = kSlidePartUnset;
    StyleLevel titleStyleLevels[kSlideStyleLevels];
    StyleLevel bodyStyleLevels[kSlideStyleLevels];
    uint32_t advanceTime = kSlidePartUnset;
    uint32_t timingPosition = kSlidePartUnset;
    uint8_t timingDirty = 0;
    std::vector<ClickGroup> clickGroups;
    uint32_t nextSyntheticLayoutId = kFirstSyntheticLayoutId;
    std::unique_ptr<SlideBackground> background;
    // Set before Parse by a reader that goes through every shape's text at once: the load pass then
    // indexes each text body as it reads it and keeps the indexes (one reading instead of two). Off, the
    // load pass keeps no index.
    bool indexTextsWhileLoading = false;

protected:
    // Edits that went on in one shape since the last full walk: every position of the other records above
    // `low` (all of them at least `high` when the run began) has still to move by `delta`, less what the
    // record took up already. A run holds only while each edit lies strictly between those two, so that it
    // moves exactly the positions a full walk would move.
    struct PendingShift {
        SlideShape* shape = nullptr;
        int64_t low = -1;
        int64_t high = 0;
        int32_t delta = 0;
        uint32_t run = 0; // 0: none
    };
    void ApplyPendingShift(SlideShape* shape);
    PendingShift pendingShift;
    uint32_t shiftRuns = 0;

    // ---- Steps of reading shape properties ----
    [[nodiscard]] QelError ReadShapeElementProperties(SlideShape* shape, ShapeProperties* properties);
    [[nodiscard]] QelError ReadTransform(const XmlToken& token, SlideShape* shape, int32_t* rotation,
                                         ShapeProperties* properties);
    bool CheckGroupScale(SlideShape* shape, uint32_t cx, uint32_t childCx);
    [[nodiscard]] QelError ReadGroupProperties(SlideShape* shape, ShapeProperties* properties);
    [[nodiscard]] QelError ReadGraphicFrameProperties(SlideShape* shape, ShapeProperties* properties);
    [[nodiscard]] QelError ReadPresetGeometry(const XmlToken& token, ShapeProperties* properties);
    [[nodiscard]] QelError ReadCustomGeometry(const XmlToken& token, ShapeProperties* properties);
    [[nodiscard]] QelError ReadBodyProperties(const XmlToken& token, ShapeProperties* properties);
    // A table cell's a:tcPr: its text margins and anchoring.
    [[nodiscard]] QelError ReadCellTextProperties(const XmlToken& token, ShapeProperties* properties);
    [[nodiscard]] QelError ReadLineReference(const XmlToken& token, ShapeProperties* properties);
    [[nodiscard]] QelError ReadLineAt(uint32_t position, ShapeProperties* properties);
    // picture: the shape's own picture (p:blipFill of p:pic); else a picture fill.
    [[nodiscard]] QelError ReadBlipFill(const XmlToken& token, bool picture, const char* elementName,
                                        ShapeProperties* properties);
    [[nodiscard]] QelError ReadPatternFill(const XmlToken& token, ShapeProperties* properties, ColorSpec* colour);
    void ApplyLineRotation(int32_t degrees, ShapeProperties* properties);
    static void RotateLine(int32_t degrees, ShapeProperties* properties);
    static void RotatePoint(int32_t centreX, int32_t centreY, double angle, int32_t* x, int32_t* y);

    // ---- Steps of the load pass and the text index ----
    [[nodiscard]] QelError ReadCommonSlideData(const XmlToken& token);
    [[nodiscard]] QelError ReadSpTree(const XmlToken& token);
    [[nodiscard]] QelError ReadTextStylePositions(const XmlToken& token);
    [[nodiscard]] QelError ReadColorMapOverride(const XmlToken& token);
    void ReadColorMapAttributes(const XmlToken& token);
    // After the base's undo or redo: indexes cleared, the animation index rebuilt when touched.
    [[nodiscard]] QelError AfterReplay(QelError replayed, uint8_t changed);
    [[nodiscard]] QelError ReadStyleLevel(StyleLevel* cache, uint32_t position, const char* name, uint32_t level,
                                          ParagraphProperties* paragraph, CharacterProperties* characters);
    // Moves the tokenizer to a stored position and reads the token there.
    [[nodiscard]] QelError StartAt(uint32_t position, XmlToken* token);
    [[nodiscard]] QelError IndexParagraph(const XmlToken& token, SlideShape* shape, bool indexed);
    // At a shape's p:txBody during the load pass: records it and indexes it when the shape's flag 4 or
    // indexTextsWhileLoading wants the index; text that does not decode leaves no index, and the reading
    // goes on behind the body.
    [[nodiscard]] QelError ReadShapeTextBody(const XmlToken& token, SlideShape* shape);
    [[nodiscard]] QelError EnsureIndexed(SlideShape* shape);
    // Set by ReadText when its error comes from text that is no UTF-8 rather than from the XML around it.
    bool textUndecodable = false;
    // A replayed record put a whole shape in or took one out; AfterReplay reads the part again.
    bool shapeTreeTouched = false;
    bool shapesReread = false;
    // Whether a replayed insertion or deletion at position covers the start of a shape, or lands in a tree
    // without shapes: text edits stay inside a shape's text body, so only a shape's own bytes do that.
    bool ReplayTouchesShapeTree(uint32_t position, int32_t delta);
    // During the load pass AddShape appends in reading order and the placeholders are moved to the front
    // once at its end (FinishLoadPass), instead of an insertion in the middle of the list per placeholder.
    bool placeholdersMovedLater = false;
    // Also frees the pass's scratch index and decoding buffer.
    void FinishLoadPass();
    // The index of an ordinary shape's text during the load pass when only its flag 4 is wanted.
    SlideShape loadScratch;
    // The pieces ReadText decodes, one buffer reused across a reading.
    std::u16string textPiece;

    // ---- Steps of the text edits ----
    // Where the elements of a paragraph of the shape's text body are.
    [[nodiscard]] QelError ReadEditParagraph(SlideShape* shape, uint32_t paragraph, SlideEditParagraph* out);
    [[nodiscard]] QelError ElementEndAt(const XmlToken& token, uint32_t* end);
    [[nodiscard]] QelError ReadPartBytes(uint32_t from, uint32_t to, std::string* out);
    // A paragraph written as one empty element gets a start and an end tag, so that content can go in.
    [[nodiscard]] QelError OpenEmptyParagraph(SlideShape* shape, uint32_t paragraph, SlideEditParagraph* layout);
    // The run or paragraph properties element at [from, to) under another name; "" for no element.
    [[nodiscard]] QelError CopyRunProperties(uint32_t from, uint32_t to, const char* name, std::string* out);
    [[nodiscard]] QelError CopyParagraphProperties(uint32_t from, uint32_t to, std::string* out);
    // The byte range of the characters [first, last) of a run's a:t.
    [[nodiscard]] QelError FindCharRangeInRun(const SlideEditRun& run, uint32_t first, uint32_t last, uint32_t* from,
                                              uint32_t* to);
    [[nodiscard]] QelError JoinParagraphs(SlideShape* shape, uint32_t paragraph);
    [[nodiscard]] QelError GetLevelParagraphProperties(SlideShape* shape, uint32_t paragraph, uint32_t first,
                                                       uint32_t last, uint32_t level, ParagraphProperties* record,
                                                       bool* made);
    [[nodiscard]] QelError SetParagraphLevel(SlideShape* shape, uint32_t paragraph, uint32_t level,
                                             const ParagraphProperties* record);
    [[nodiscard]] QelError RewriteAutoNumber(SlideShape* shape, uint32_t paragraph, const ParagraphProperties& record);
};

}  // namespace vistrel
