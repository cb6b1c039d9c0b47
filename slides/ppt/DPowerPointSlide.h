// DPowerPointSlide: one slide, master or notes-bearing slide of the .ppt model. It copies no records into
// memory: it keeps an index of where its records lie in the working document stream (one text entry per
// text object, the notes text entry, its drawing, the outline-text references of its shapes and the
// animation records pointing at them) and answers the views' questions from the records on demand: text,
// paragraph, character and bullet properties merged over the master's styles, the shapes of its drawing
// and the colours of its scheme.
//
// Every walk clamps a child record to its parent, requires progress and stops at a nesting depth of 64;
// every run of a property record is read only inside its record.
#pragma once

#include "foundation/messaging/DMessage.h"
#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"
#include "slides/ppt/IPowerPointParentFile.h"

#include <cstdint>
#include <utility>
#include <vector>

struct ListenerMap;

namespace vistrel {

// Kinds of text entries.
constexpr uint32_t kPptTextKindList = 1000;   // from the slide list, or a drawing text box found later
constexpr uint32_t kPptTextKindSlide = 1006;  // from the slide's own drawing
constexpr uint32_t kPptTextKindNotes = 1008;
constexpr uint32_t kPptTextKindMaster = 1016;

constexpr uint32_t kPptTextNotEditable = 0x1;
constexpr uint32_t kPptMaxRecordDepth = 64;

// Where the records of one text object lie (offsets in the working document stream, 0 = absent).
struct PptTextEntry {
    uint32_t kind = 0;
    uint32_t owner = 0; // shape id of the drawing text box holding the text, or 0
    uint32_t headerOffset = 0;
    uint32_t textType = 0;
    uint32_t textOffset = 0;
    uint32_t textRecordType = 0; // 4000 UTF-16, 4008 8-bit
    uint32_t textByteLength = 0;
    uint32_t textLength = 0; // characters
    uint32_t styleOffset = 0, styleLength = 0;
    uint32_t rulerOffset = 0, rulerLength = 0;
    uint32_t specialOffset = 0, specialLength = 0;
    uint32_t style9Offset = 0; // the text's bullet extension record
    // A bullet extension kept in the tags of the shape showing the text, used when the document's list
    // names none. Read only: text edits rebuild only style9Offset's record.
    uint32_t shapeStyle9Offset = 0;
    uint32_t flags = 0;        // kPptTextNotEditable
    uint32_t instance = 0;     // of the text header, matched against the text-property pairs
    std::vector<uint32_t> fieldOffsets;                    // field marker records
    std::vector<std::pair<uint32_t, uint32_t>> links;      // (interactive info 4082, its range atom 4063)
};

// An animation record that points at a shape with an outline text.
struct PptAnimationLink {
    uint32_t atomOffset;
    uint32_t shapeId;
    uint32_t depth2Offset;
    uint32_t depth4Offset;
};

class DPowerPointSlide final : public ISlide, public IListener {
public:
    // Builds the index of the slide whose persist atom lies at atomOffset (PptSlideInit). pairs: the
    // (offset, instance) text-property pairs the document walk recorded for the slide. listeners may be
    // null (no upkeep messages then). On failure *out stays null.
    [[nodiscard]] static QelError Create(IPowerPointParentFile* parent, ListenerMap* listeners,
                                         uint32_t atomOffset,
                                         const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                                         DPowerPointSlide** out);

    // ---- ISlide ----
    ISlide* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideId(uint32_t* id) override;
    QelError GetMasterId(uint32_t* id) override;
    QelError FindTitleText(uint32_t* index) override;
    QelError GetTextObjectCount(uint32_t* count) override;
    QelError GetTextType(uint32_t index, uint32_t* type) override;
    QelError GetText(uint32_t index, uint16_t** characters, uint32_t* length) override;
    QelError GetParagraphProperties(uint32_t textObject, int32_t textType, uint32_t runIndex, uint32_t* runLength,
                                    uint16_t* indentLevel, ParagraphProperties* out) override;
    QelError GetCharacterProperties(uint32_t textObject, int32_t textType, uint32_t runIndex, uint32_t* runLength,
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

    // ---- IListener (key 2000: data shifts, slide and container reloads) ----
    QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // ---- The index, for the model's editing side, the dump tool and the tests ----
    [[nodiscard]] QelError PptSlideInit(uint32_t atomOffset, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
    // Modes of the record walker: a length, or the first record's own length (-1), a slide-list run (-2)
    // or a notes container (-3).
    static constexpr int64_t kWalkOwnLength = -1;
    static constexpr int64_t kWalkSlideList = -2;
    static constexpr int64_t kWalkNotes = -3;
    [[nodiscard]] QelError PptWalkSlideRecords(uint32_t start, int64_t lengthOrMode, uint32_t kind, uint32_t owner);
    [[nodiscard]] QelError PptWalkDrawingTexts(uint32_t start, uint32_t length);
    [[nodiscard]] QelError PptIndexSlideLinks(uint32_t start, uint32_t length);
    // *characters: a new malloc'd copy (count + 1 units, terminated) the caller frees; nothing for a
    // length of 0.
    [[nodiscard]] QelError PptReadTextChars(uint32_t recordType, uint32_t offset, uint32_t length,
                                            uint16_t** characters, uint32_t* count);
    [[nodiscard]] QelError PptGetParagraphLevel(uint32_t textObject, uint32_t position, uint16_t* level);
    [[nodiscard]] QelError PptSlideEnsureLoaded();
    void PptResetTextEntries();
    // Deletes the slide's outline text records through the parent (nothing when its texts come from its
    // drawing).
    [[nodiscard]] QelError PptDeleteSlideTexts();
    [[nodiscard]] QelError PptPrepareDrawingTextsForEdit(bool* copied);

    // The slide-show information atom (16 bytes) as read; *has false when the slide has none.
    [[nodiscard]] QelError GetShowInfo(uint8_t out[16], bool* has);
    const std::vector<PptTextEntry>& TextEntries() const { return texts; }
    const PptTextEntry* NotesEntry() const { return hasNotesEntry ? &notesEntry : nullptr; }
    const std::vector<std::pair<uint32_t, uint32_t>>& OutlineTextReferences() const { return outlineRefs; }
    const std::vector<PptAnimationLink>& AnimationLinks() const { return animationLinks; }
    bool TextsFromDrawing() const { return textsFromDrawing; }
    uint32_t DrawingOffset() const { return drawingOffset; }
    // The shape records read so far (keyed by shape id); generalErrItemNotFound when absent.
    [[nodiscard]] QelError PptShapeListFind(uint32_t shapeId, ShapeProperties* out) const;
    // The colour scheme in force: the slide's own, or its master's when the slide follows it.
    [[nodiscard]] QelError PptSlideGetMasterColorScheme(uint32_t colours[8]);

    // ---- For the editing side: the entries it rewrites in step with their records ----
    // The entry of a text object (kPresNotesText: the notes text); null when there is none.
    PptTextEntry* EditableEntry(uint32_t index);
    std::vector<PptAnimationLink>& MutableAnimationLinks() { return animationLinks; }
    // The characters read last are stale once a record changed in place.
    void DropTextCache() { notesCacheValid = false; }
    const uint8_t* PersistAtomBytes() const { return persistAtom; }
    bool HasNotesPage() const { return hasNotes; }
    // Where the slide's persist atom lies in the slides list.
    uint32_t ListKey() const { return key; }
    const uint8_t* NotesPersistAtomBytes() const { return notesAtom; }
    // Takes the slide's notes page again (after one was made or copied) and walks it for the notes text.
    [[nodiscard]] QelError RewalkNotes();

    // Upkeep without a listener map (the model's message handler forwards here too).
    void ApplyDataShift(uint32_t offset, int32_t delta);

private:
    explicit DPowerPointSlide(IPowerPointParentFile* parent, ListenerMap* listeners);
    ~DPowerPointSlide() override;

    struct Walk;
    struct ParagraphRun;
    struct CharacterRun;

    QelError ReadHeader(uint32_t offset, PptRecordHeader* header);
    QelError WalkRecords(uint32_t start, int64_t lengthOrMode, uint32_t kind, uint32_t owner, uint32_t depth);
    QelError WalkDrawingTexts(uint32_t start, uint64_t end, uint32_t depth, PptTextEntry* entry, bool* inProgress);
    struct ShapeTagScan {
        uint32_t shapeId = kPresNotFound;
        uint32_t outlineIndex = kPresNotFound;
        uint32_t style9 = 0;
    };
    QelError FindShapeBulletExtensions(uint32_t start, uint64_t end, uint32_t nesting, ShapeTagScan* scan);
    void AttachShapeBulletExtension(const ShapeTagScan& scan);
    QelError IndexLinks(uint32_t start, uint64_t end, uint32_t shapeId, uint32_t depth, uint32_t depth2,
                        uint32_t depth4, uint32_t nesting);
    QelError AddTextEntry(const PptTextEntry& entry);
    void RetypeDrawingTexts();
    QelError ReadAtom(uint32_t offset, uint32_t length, uint8_t* into, uint32_t size, bool* has);
    QelError EntryAt(uint32_t index, const PptTextEntry** out);
    QelError TextOf(const PptTextEntry& entry, std::vector<uint16_t>* text);
    QelError ReadBody(uint32_t offset, uint32_t length, std::vector<uint8_t>* body);
    QelError ParseParagraphRuns(const PptTextEntry& entry, std::vector<uint8_t>* body,
                                std::vector<ParagraphRun>* runs, uint32_t* characterStart);
    QelError ParseCharacterRuns(const PptTextEntry& entry, std::vector<CharacterRun>* runs,
                                std::vector<ParagraphRun>* paragraphs);
    QelError ResolveType(const PptTextEntry& entry, int32_t requested, uint32_t* type);
    QelError FindParagraphRun(uint32_t textObject, uint32_t type, uint32_t position, uint32_t* runIndex,
                              uint32_t* runStart, uint32_t* runLength, uint16_t* level, ParagraphProperties* props);
    QelError FindCharacterRun(uint32_t textObject, uint32_t type, uint32_t position, CharacterProperties* props,
                              bool* hasGroup);
    QelError GetBulletProperties(uint32_t textObject, uint32_t type, uint16_t level, uint32_t position,
                                 BulletProperties* out);
    QelError ParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start, uint32_t* end);
    QelError WalkShapes(IPowerPointModelDrawCallback* callback, bool collectOnly, bool backgroundOnly,
                        bool loadTexts);
    QelError ReadShape(IPowerPointModelDrawCallback* callback, bool collectOnly, uint32_t offset, uint32_t end,
                       ShapeProperties* parentRecord, ShapeProperties* out, bool loadTexts, uint32_t depth);
    QelError ReadPropertyTable(uint32_t offset, uint32_t length, uint16_t instance, ShapeProperties* shape);
    QelError AddDrawingTextBox(uint32_t offset, uint32_t length, uint32_t shapeId, uint32_t* index);
    void PutShape(const ShapeProperties& shape);
    [[nodiscard]] QelError PptLoadMasterAnchors();
    void PptLendMasterAnchor(ShapeProperties* shape) const;

    int32_t refCount = 1;
    IPowerPointParentFile* parent;
    ListenerMap* listeners;
    bool listening = false;
    VFile* stream = nullptr;
    uint32_t key = 0;
    std::vector<std::pair<uint32_t, uint32_t>> textPropertyPairs;
    uint8_t persistAtom[kSlidePersistAtomSize] = {};
    bool hasNotes = false;
    uint32_t notesAtomOffset = 0;
    uint8_t notesAtom[kSlidePersistAtomSize] = {};
    uint8_t showInfo[16] = {};
    bool hasShowInfo = false;
    uint8_t slideAtom[24] = {};
    bool hasSlideAtom = false;
    uint32_t scheme[8];
    bool hasOwnScheme = false;
    uint32_t masterScheme[8] = {};
    bool masterSchemeLoaded = false;
    std::vector<PptTextEntry> texts;
    uint32_t drawingTextBoxCount = 0;
    bool shapesLoaded = false;
    PptTextEntry notesEntry;
    bool hasNotesEntry = false;
    std::vector<std::pair<uint32_t, uint32_t>> outlineRefs; // (outline text index, shape id)
    std::vector<PptAnimationLink> animationLinks;
    bool textsFromDrawing = false;
    bool drawingTextsPrepared = false;
    uint32_t lastShapeId = kPresNotFound;
    uint32_t containerOffset = 0;
    uint32_t containerType = 0;
    uint32_t drawingOffset = 0, drawingLength = 0;
    bool loaded = false;
    bool reloadMarked = false;
    std::vector<uint16_t> notesCache;
    uint32_t notesCacheType = 0, notesCacheOffset = 0, notesCacheLength = 0;
    bool notesCacheValid = false;
    std::vector<ShapeProperties> shapes; // the shape list, keyed by shape id
    // The text anchors of the master's title, body, centred title and subtitle placeholders (ids 1 to 4),
    // which a placeholder of this slide that sets none of its own takes, as it takes their place.
    ShapePropertyEntry masterAnchors[5] = {};
    bool masterAnchorsLoaded = false;
};

// The canvas's pitch code for the pitch of IModel::GetFont: 1 -> 2, 2 -> 3, 3 -> 1, else 0.
uint32_t PptMapFontPitch(uint32_t pitch);

// Fills a cleared shape record's default property table (fill and line booleans, shape booleans, fill
// colour).
void PptShapeSetDefaults(ShapeProperties* shape);

}  // namespace vistrel
