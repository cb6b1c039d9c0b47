// The slideshow's document-model interfaces: IModel (the face the views and the document controller see)
// and ISlide (one slide). Both slideshow models implement them; the operations stand in slot order.
//
// Every operation answers an error code (0 success) unless it says otherwise; out-parameters are written
// on success only. Slide ids are the file's ids (masters 0x80000000 and above); indexes count slides in
// show order from 0. Offsets are byte offsets into the working document stream.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class VFile;
class VString;
class IQelStream;
struct LinkedList;

namespace vistrel {

class IPlatformExtender; // the slideshow program's platform object
class IFindEngine;       // the views' find engine that SearchText drives
class IPowerPointModelDrawCallback;
class ViewState; // the program's view state, written into and read back from the saved state
class ISlide;
struct ParagraphProperties;
struct CharacterProperties;
struct BulletProperties;

// ---- Selection ----

// The selection and caret of a model: anchor and active end, each a slide index, a text object and a
// character position. A field at its none value means there is no selection.
struct PresSelection {
    uint16_t anchorSlide;
    uint16_t anchorText;
    uint32_t anchorPosition;
    uint16_t activeSlide;
    uint16_t activeText;
    uint32_t activePosition;
};

constexpr uint16_t kPresNone16 = 0x7FFE;           // no slide / no text object
constexpr uint32_t kPresNonePosition = 0x7FFE7FFE; // no position; also an unset offset, count or value
constexpr uint32_t kPresNotFound = 0x7FFF7FFF;     // a search that found nothing
constexpr uint16_t kPresNotesText = 0x8000;        // the slide's notes text
constexpr uint16_t kPresWholeSlide = 0x4000;       // the slide itself, no text object
constexpr uint32_t kPresMasterIdBase = 0x80000000; // masters' ids start here

// Sets every field of both ends to its none value.
void PresSelectionReset(PresSelection* selection);
// True when no field of either end holds its none value.
bool PresSelectionIsValid(const PresSelection* selection);
// True when both ends are equal in slide, text object and position (a caret, or no selection at all).
bool PresSelectionIsCollapsed(const PresSelection* selection);

// Text types as the .ppt text header stores them.
enum PresTextType : uint32_t {
    kTextTypeTitle = 0,
    kTextTypeBody = 1,
    kTextTypeNotes = 2,
    kTextTypeOther = 4,
    kTextTypeCenterBody = 5,
    kTextTypeCenterTitle = 6,
    kTextTypeHalfBody = 7,
    kTextTypeQuarterBody = 8,
};

// Picture kinds of IModel::GetPicture.
enum PresPictureKind : uint16_t {
    kPictureDib = 2,
    kPictureJpeg = 3,
    kPicturePng = 4,
    kPictureWmf = 5,
    kPictureEmf = 6,
    kPicturePict = 7,
};

// Command-state bits of IModel::GetCommandState.
constexpr uint32_t kCommandCanUndo = 0x80000000;
constexpr uint32_t kCommandCanRedo = 0x40000000;
constexpr uint32_t kCommandCanDeleteSlide = 0x20000000; // more than one slide
constexpr uint32_t kCommandCanDemote = 0x10000000;
constexpr uint32_t kCommandCanPromote = 0x08000000;
constexpr uint32_t kCommandHasSelection = 0x04000000; // the two ends differ

// Bytes of a font face name in IModel::GetFont (34 UTF-16 characters, zero-padded).
constexpr uint16_t kPresFontNameBytes = 68;

// Listener-map keys the models post on.
constexpr uint32_t kPresKeyModelInternal = 2000; // data shifts and slide reloads inside the .ppt model
constexpr uint32_t kPresKeyDataChange = 2001;    // text changes and redraws for the views
constexpr uint32_t kPresKeySelection = 2002;     // selection and caret changes

// IModel::InsertText flags.
constexpr uint32_t kInsertTextCheckEditable = 0x10;
constexpr uint32_t kInsertTextReplacement = 0x20;

// ---- IModel ----

// The first two slots: what a selection owner offers.
class ISelectionProvider {
public:
    // Validates and stores the selection, ends the open journal group unless typing or batch mode is
    // on, and posts the caret and selection messages; ssdmErrSelectionOutOfRange past the counts.
    [[nodiscard]] virtual QelError SetSelection(const PresSelection* selection) = 0;
    [[nodiscard]] virtual QelError GetSelection(PresSelection* out) = 0;

protected:
    ~ISelectionProvider() = default;
};

class IDataProvider : public ISelectionProvider {
protected:
    ~IDataProvider() = default;
};

// Reference counted: Release at zero destroys the model through DeletingDestructor.
class IModel : public IDataProvider {
public:
    virtual IModel* AddRef() = 0;                                                     // 2
    virtual uint32_t Release() = 0;                                                   // 3
    [[nodiscard]] virtual QelError GetSlideCount(uint16_t* count, uint32_t flag) = 0; // 4
    // ssdmErrSlideNotFound when the index is not below the count.
    [[nodiscard]] virtual QelError GetSlideId(uint32_t index, uint32_t* id, uint32_t flag) = 0; // 5
    // Returns a new reference to the cached slide object (masters included).
    [[nodiscard]] virtual QelError GetSlide(uint32_t id, ISlide** out) = 0; // 6
    // The first title text (type 0 or 6), or the empty string.
    [[nodiscard]] virtual QelError GetSlideTitle(uint32_t id, VString* out) = 0; // 7
    // The automatic advance time; ssdmErrSlideNoAutoAdvance when the slide does not advance by itself.
    // (Also called GetSlideAdvanceTime.)
    [[nodiscard]] virtual QelError GetSlideTiming(uint32_t id, uint32_t* milliseconds) = 0; // 8
    [[nodiscard]] virtual QelError GetShowSlideRange(int16_t* first, int16_t* last) = 0;    // 9
    virtual bool UsesSlideTimings() = 0;                                                    // 10
    // charset, pitch and family may be null; a buffer below 68 bytes gets what fits and
    // ssdmErrBufferTooSmall.
    [[nodiscard]] virtual QelError GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch,
                                           uint16_t* family, uint16_t* nameBuffer,
                                           uint16_t bufferBytes) = 0; // 11
    // A new stream reference reading the picture's data (metafiles inflated).
    [[nodiscard]] virtual QelError GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) = 0; // 12
    [[nodiscard]] virtual QelError GetWordBoundaries(uint16_t slideIndex, uint16_t textObject,
                                                     uint32_t position, bool skipTrailingSpaces,
                                                     uint32_t* start,
                                                     uint32_t* end) = 0;    // 13
    [[nodiscard]] virtual QelError CollectOutlineText(LinkedList* out) = 0; // 14
    [[nodiscard]] virtual QelError CollectNotesText(LinkedList* out) = 0;   // 15
    // Opens the document into working copies; the third value is the .pptx model's.
    [[nodiscard]] virtual QelError Open(VFile* document, IPlatformExtender* extender,
                                        uint32_t third) = 0; // 16
    // Marks the saved state closed and discards the working copies.
    [[nodiscard]] virtual QelError Close() = 0; // 17
    // Keeps everything needed to resume in a later run and closes the working files.
    [[nodiscard]] virtual QelError SaveState(ViewState* viewState) = 0; // 18
    // ids: temp number and document stream size. *handled is set when the user declined and nothing
    // was opened.
    [[nodiscard]] virtual QelError OpenFromSavedState(VFile* document, IPlatformExtender* extender,
                                                      const uint32_t ids[2], ViewState* viewState,
                                                      bool* handled) = 0; // 19
    // May be called on a fresh model to remove an earlier run's working files.
    [[nodiscard]] virtual QelError DeleteTempFiles(IPlatformExtender* extender,
                                                   const int32_t* tempNumber) = 0; // 20
    [[nodiscard]] virtual QelError GetTempId(uint32_t out[2]) = 0;                 // 21
    [[nodiscard]] virtual QelError SetDocumentFile(VFile* document) = 0;           // 22
    [[nodiscard]] virtual QelError Save() = 0;                                     // 23
    [[nodiscard]] virtual QelError SaveAs(VFile* target, bool removeOld) = 0;      // 24
    [[nodiscard]] virtual QelError SaveCopy(VFile* target) = 0;                    // 25
    [[nodiscard]] virtual QelError IsModified(bool* out) = 0;                      // 26
    // Sets the bits of mask that hold; bits outside it are left alone.
    [[nodiscard]] virtual QelError GetCommandState(uint32_t mask, uint32_t* bits) = 0; // 27
    [[nodiscard]] virtual QelError InsertText(const uint16_t* characters, uint32_t count,
                                              uint32_t flags) = 0;              // 28
    [[nodiscard]] virtual QelError InsertNewSlide() = 0;                        // 29
    [[nodiscard]] virtual QelError DuplicateSlide() = 0;                        // 30
    [[nodiscard]] virtual QelError DeleteSlide() = 0;                           // 31
    [[nodiscard]] virtual QelError SetSlideOrder(const uint32_t* slideIds) = 0; // 32
    [[nodiscard]] virtual QelError DemoteParagraph() = 0;                       // 33
    [[nodiscard]] virtual QelError PromoteParagraph() = 0;                      // 34
    [[nodiscard]] virtual QelError CutToClipboard(VFile* clipboard) = 0;        // 35
    [[nodiscard]] virtual QelError CopyToClipboard(VFile* clipboard) = 0;       // 36
    [[nodiscard]] virtual QelError PasteFromClipboard(VFile* clipboard) = 0;    // 37
    [[nodiscard]] virtual QelError ReplaceSelectedText(VString* text) = 0;      // 38
    [[nodiscard]] virtual QelError SearchText(IFindEngine* finder, uint32_t value, VString* replacement,
                                              uint16_t* count) = 0;              // 39
    [[nodiscard]] virtual QelError Undo() = 0;                                   // 40
    [[nodiscard]] virtual QelError Redo() = 0;                                   // 41
    [[nodiscard]] virtual QelError CanEditSelection(bool* out, bool notify) = 0; // 42
    [[nodiscard]] virtual QelError SetTypingMode(bool on) = 0;                   // 43
    [[nodiscard]] virtual QelError SetBatchEditMode(bool on) = 0;                // 44
    virtual void DeletingDestructor(uint32_t flags) = 0;                         // 45
    // A slide without a title gets one to type into, made as a new slide's title placeholder is: a shape on
    // the slide's design and an empty title text; the caret goes to its start. *textObject: the title's text
    // object (an existing title's when the slide has one). A model that cannot make one answers
    // generalErrNotImplemented, and a slide whose design has no title shape ssdmErrNoLayoutForNewSlide.
    [[nodiscard]] virtual QelError AddTitlePlaceholder(uint16_t slideIndex, uint16_t* textObject) {
        (void)slideIndex;
        (void)textObject;
        return generalErrNotImplemented;
    }

protected:
    virtual ~IModel() = default;
};

// ---- ISlide ----

// Reference counted; IModel::GetSlide hands out one reference. Text objects are addressed by index,
// kPresNotesText where an operation allows it.
class ISlide {
public:
    virtual ISlide* AddRef() = 0;                                 // 0
    virtual uint32_t Release() = 0;                               // 1
    [[nodiscard]] virtual QelError GetSlideId(uint32_t* id) = 0;  // 2
    [[nodiscard]] virtual QelError GetMasterId(uint32_t* id) = 0; // 3
    // (Also called GetTitleTextIndex.) ssdmErrTextBlockNotFound without a title.
    [[nodiscard]] virtual QelError FindTitleText(uint32_t* index) = 0;              // 4
    [[nodiscard]] virtual QelError GetTextObjectCount(uint32_t* count) = 0;         // 5
    [[nodiscard]] virtual QelError GetTextType(uint32_t index, uint32_t* type) = 0; // 6
    // The slide allocates *characters with malloc (length units and a terminating 0) and the caller frees
    // it with free; a null characters asks only the length. generalErrNULLPointer without length.
    [[nodiscard]] virtual QelError GetText(uint32_t index, uint16_t** characters, uint32_t* length) = 0; // 7
    // textType -1 takes the object's own. (Also called GetParagraphStart.)
    [[nodiscard]] virtual QelError GetParagraphProperties(uint32_t textObject, int32_t textType,
                                                          uint32_t runIndex, uint32_t* runLength,
                                                          uint16_t* indentLevel,
                                                          ParagraphProperties* out) = 0; // 8
    [[nodiscard]] virtual QelError GetCharacterProperties(uint32_t textObject, int32_t textType,
                                                          uint32_t runIndex, uint32_t* runLength,
                                                          CharacterProperties* out) = 0; // 9
    [[nodiscard]] virtual QelError GetBulletText(uint32_t textObject, int32_t textType, uint32_t position,
                                                 VString* out, bool* isBulletCharacter) = 0; // 10
    // Bit 0: the text object may not be edited.
    [[nodiscard]] virtual QelError GetTextObjectFlags(uint32_t index, uint32_t* flags) = 0; // 11
    [[nodiscard]] virtual QelError GetNotesParagraphBounds(uint32_t textObject, uint32_t position,
                                                           uint32_t* start,
                                                           uint32_t* end) = 0; // 12
    // (Also called GetLayoutCode.)
    [[nodiscard]] virtual QelError GetLayoutType(uint32_t* layout) = 0; // 13
    // Positions above 7 leave type alone. (Also called GetLayoutPlaceholderType.)
    [[nodiscard]] virtual QelError GetPlaceholderType(uint32_t position, uint32_t* type) = 0; // 14
    // (Also called LoadText.)
    [[nodiscard]] virtual QelError LoadShapes() = 0; // 15
    // (Also called HasNotes.)
    [[nodiscard]] virtual QelError HasNotesText(bool* out) = 0;                               // 16
    // Handed out as GetText does (malloc'd by the slide, freed by the caller).
    [[nodiscard]] virtual QelError GetNotesText(uint16_t** characters, uint32_t* length) = 0; // 17
    [[nodiscard]] virtual QelError GetSlideSize(int32_t* width, int32_t* height) = 0;         // 18
    // (Also called FollowsMasterBackground.)
    [[nodiscard]] virtual QelError UsesMasterBackground(bool* out) = 0; // 19
    // (Also called RefreshDrawing.)
    [[nodiscard]] virtual QelError Reload() = 0;              // 20
    [[nodiscard]] virtual QelError HasDrawing(bool* out) = 0; // 21
    [[nodiscard]] virtual QelError ResolveColor(uint32_t colour, uint8_t* kind, uint8_t* red, uint8_t* green,
                                                uint8_t* blue) = 0;                            // 22
    [[nodiscard]] virtual QelError DrawBackground(IPowerPointModelDrawCallback* callback) = 0; // 23
    [[nodiscard]] virtual QelError DrawShapes(IPowerPointModelDrawCallback* callback,
                                              uint32_t flag) = 0; // 24
    virtual void DeletingDestructor(uint32_t flags) = 0;          // 25

protected:
    virtual ~ISlide() = default;
};

}  // namespace vistrel
