// An in-memory slideshow model for the views' tests, read from a small text format, so that every view
// can be tried before the real models land. Lines (a '#' starts a comment):
//   slide <id> [master <masterId>] [layout <code>]     a slide, in show order
//   master <id> [layout <code>]                         a master slide (reached by id, not counted)
//   text <type> [flags <bits>]                          a text object of the last slide or master
//   para <level> <text...>                              a paragraph of the last text object (UTF-8)
//   bullet <text...>                                    the last text object's numbered bullet text (else
//                                                       its bullets are character bullets)
//   notes <text...>                                     a paragraph of the last slide's notes
//   selection <aSlide> <aText> <aPos> <bSlide> <bText> <bPos>
//   fail <call> [code]                                  the call'th counted call (from 1) fails once
// Drawing (TestSlideDrawing.cpp; each applies to the last slide or master):
//   size <width> <height>             the slide size in master units (default 5760 4320)
//   follows                           the slide follows its master's background
//   nodrawing                         HasDrawing answers false
//   background <shape fields>         the background shape DrawBackground hands over
//   shape <type> <shape fields>       a shape of DrawShapes, in drawing order; a placeholder (ph) goes
//                                     through DrawPlaceholder
//   group <shape fields> ... end      a group; the shapes up to "end" are its children
//   prun <length> <fields>            a paragraph run of the last text object (bullet char font size
//                                     colour flags, align, spacing before after, margin, indent, tab)
//   crun <length> <fields>            a character run of the last text object (style size colour font caps)
//   bullettext <text...>              what GetBulletText answers for the last text object (UTF-8)
//   phtype <position> <type>          a layout placeholder type of the slide
//   font <family> <face...>           the next document font (family 1 roman, 2 swiss, 3 modern)
//   picture <kind> <file>             the next picture, read from the picture folder of ParseWithPictures
//   scheme <index> <rrggbb>           a colour-scheme entry (0-7) of the model
// Shape fields: id N, anchor T L R B, child T L R B, flags N, presence N (added to what the other fields
// set), ph ID [POS [SIZE]], text INDEX, texttype N, ref N, embedded N, and prop NAME VALUE [MASK] with a
// property's entry number or name (fillColor, lineWidth, ...). A record is cleared, then given placeholder
// position -1 and what the fields say, as the models fill them.
// Paragraphs of a text are joined by a carriage return (13), as the models give them. Operations the double
// does not serve answer ssdmErrNotImplemented; every call is counted by name in `calls`.
#pragma once

#include "slides/model/IModel.h"
#include "slides/model/PresTextProperties.h"

#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

struct ListenerMap;

namespace vistrel {

class TestSlide;

class TestSlideModel final : public IModel {
public:
    // modelOut := a new model with one reference; ssdmErrInvalidXml and a line number in errorLine for a
    // line the format does not allow.
    [[nodiscard]] static QelError Parse(const std::string& text, TestSlideModel** modelOut, int* errorLine = nullptr);
    // As Parse, with the folder that "picture" lines name their files in.
    [[nodiscard]] static QelError ParseWithPictures(const std::string& text, const std::string& pictureFolder,
                                                    TestSlideModel** modelOut, int* errorLine = nullptr);

    QelError SetSelection(const PresSelection* selection) override;
    QelError GetSelection(PresSelection* out) override;
    IModel* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideCount(uint16_t* count, uint32_t flag) override;
    QelError GetSlideId(uint32_t index, uint32_t* id, uint32_t flag) override;
    QelError GetSlide(uint32_t id, ISlide** out) override;
    QelError GetSlideTitle(uint32_t id, VString* out) override;
    QelError GetSlideTiming(uint32_t, uint32_t*) override { return NotServed("GetSlideTiming"); }
    QelError GetShowSlideRange(int16_t* first, int16_t* last) override;
    bool UsesSlideTimings() override;
    QelError GetFont(uint32_t index, uint16_t* charset, uint16_t* pitch, uint16_t* family, uint16_t* name,
                     uint16_t bufferBytes) override;
    QelError GetPicture(uint32_t index, uint16_t* kind, IQelStream** out) override;
    // Edits and words (TestSlideEdit.cpp). A word is a run of letters and digits; any other character is a
    // word of its own; with skipTrailingSpaces the spaces after a word belong to it.
    QelError GetWordBoundaries(uint16_t slideIndex, uint16_t textObject, uint32_t position, bool skipTrailingSpaces,
                               uint32_t* start, uint32_t* end) override;
    // The text of a slide's text object or notes (kPresNotesText); null past the counts.
    std::u16string* EditableText(uint16_t slideIndex, uint16_t textObject, std::u16string* scratch);
    // With answerCollect the double fills the list itself (one item per listed text object, in index order;
    // one per slide for the notes), else it answers ssdmErrNotImplemented as the .ppt model does.
    QelError CollectOutlineText(LinkedList* out) override;
    QelError CollectNotesText(LinkedList* out) override;
    QelError Open(VFile*, IPlatformExtender*, uint32_t) override { return NotServed("Open"); }
    QelError Close() override { return NotServed("Close"); }
    QelError SaveState(ViewState*) override { return NotServed("SaveState"); }
    QelError OpenFromSavedState(VFile*, IPlatformExtender*, const uint32_t[2], ViewState*, bool*) override {
        return NotServed("OpenFromSavedState");
    }
    QelError DeleteTempFiles(IPlatformExtender*, const int32_t*) override { return NotServed("DeleteTempFiles"); }
    QelError GetTempId(uint32_t[2]) override { return NotServed("GetTempId"); }
    QelError SetDocumentFile(VFile*) override { return NotServed("SetDocumentFile"); }
    QelError Save() override { return NotServed("Save"); }
    QelError SaveAs(VFile*, bool) override { return NotServed("SaveAs"); }
    QelError SaveCopy(VFile*) override { return NotServed("SaveCopy"); }
    QelError IsModified(bool* out) override;
    QelError GetCommandState(uint32_t, uint32_t*) override { return NotServed("GetCommandState"); }
    // Replaces the selection (both ends in one text object) by the characters; character 13 splits a
    // paragraph, and deleting a paragraph end joins two. Without characters and with a caret, flag 2 deletes
    // the character before it (else the one after). Posts the data change (kind 5, key 2001) and the
    // selection and caret notices (kinds 16 and 18, key 2002) to `listeners` when set.
    QelError InsertText(const uint16_t* characters, uint32_t count, uint32_t flags) override;
    QelError InsertNewSlide() override { return NotServed("InsertNewSlide"); }
    QelError DuplicateSlide() override { return NotServed("DuplicateSlide"); }
    QelError DeleteSlide() override { return NotServed("DeleteSlide"); }
    QelError SetSlideOrder(const uint32_t*) override { return NotServed("SetSlideOrder"); }
    QelError DemoteParagraph() override { return NotServed("DemoteParagraph"); }
    QelError PromoteParagraph() override { return NotServed("PromoteParagraph"); }
    QelError CutToClipboard(VFile*) override { return NotServed("CutToClipboard"); }
    QelError CopyToClipboard(VFile*) override { return NotServed("CopyToClipboard"); }
    QelError PasteFromClipboard(VFile*) override { return NotServed("PasteFromClipboard"); }
    QelError ReplaceSelectedText(VString*) override { return NotServed("ReplaceSelectedText"); }
    QelError SearchText(IFindEngine*, uint32_t, VString*, uint16_t*) override { return NotServed("SearchText"); }
    QelError Undo() override { return NotServed("Undo"); }
    QelError Redo() override { return NotServed("Redo"); }
    QelError CanEditSelection(bool*, bool) override { return NotServed("CanEditSelection"); }
    QelError SetTypingMode(bool) override { return NotServed("SetTypingMode"); }
    QelError SetBatchEditMode(bool) override { return NotServed("SetBatchEditMode"); }
    void DeletingDestructor(uint32_t flags) override;

    // Counts a call by name and answers the injected failure when its turn has come (else 0).
    QelError Count(const char* name);

    std::map<std::string, int> calls; // calls by operation name, the slides' included
    int totalCalls = 0;
    int failAt = 0; // the counted call that fails (0: none)
    bool answerCollect = false;
    QelError failCode = ssdmErrUnknownError;
    uint32_t referenceCount = 1;
    PresSelection selection{0, 0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<TestSlide>> slides;  // show order
    std::vector<std::unique_ptr<TestSlide>> masters;
    struct Font {
        uint16_t family;
        std::u16string face;
    };
    std::vector<Font> fonts;
    struct Picture {
        uint16_t kind;
        std::vector<uint8_t> bytes;
    };
    std::vector<Picture> pictures;
    // The Open XML model numbers its pictures from 0 and takes the renderer's number - 1 back up by one.
    bool picturesNumberedFromZero = false;
    uint32_t scheme[8] = {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0xE3E0BB, 0x339933, 0x996633, 0xB2B2B2};
    std::string pictureFolder;
    ListenerMap* listeners = nullptr; // borrowed; where edits post their notices

    // The drawing lines of the format; false for a line it does not know or cannot read.
    bool ParseDrawingLine(const std::string& word, std::istringstream& in, TestSlide* last);

private:
    TestSlideModel() = default;
    ~TestSlideModel() override;
    QelError NotServed(const char* name);
    TestSlide* FindSlide(uint32_t id) const;
};

struct TestTextObject {
    uint32_t type = 0;
    uint32_t flags = 0;
    std::vector<std::pair<uint16_t, std::u16string>> paragraphs; // level, text
    std::u16string bullet; // a numbered bullet's text; empty for a character bullet
    std::u16string Text() const;
    // Property runs (run length, record); without any, one default run covers the text.
    std::vector<std::pair<uint32_t, ParagraphProperties>> paragraphRuns;
    std::vector<std::pair<uint32_t, CharacterProperties>> characterRuns;
    std::u16string bulletText;
    bool hasBulletText = false;
};

// A shape of the double: its record as the model fills it and the index of its group (-1 none).
struct TestShape {
    PresShapeRecord record;
    int parent = -1;
};

class TestSlide final : public ISlide {
public:
    explicit TestSlide(TestSlideModel* owner) : model(owner) {}
    ~TestSlide() override = default;

    ISlide* AddRef() override;
    uint32_t Release() override;
    QelError GetSlideId(uint32_t* out) override;
    QelError GetMasterId(uint32_t* out) override;
    QelError FindTitleText(uint32_t* index) override;
    QelError GetTextObjectCount(uint32_t* count) override;
    QelError GetTextType(uint32_t index, uint32_t* type) override;
    QelError GetText(uint32_t index, uint16_t** characters, uint32_t* length) override;
    // A text object's paragraph runs: its own runs (run length, record) where the double lists them, else
    // paragraph number runIndex of the text object or of the notes, its length with its paragraph end and
    // its level, the record cleared. ssdmErrTextBlockNotFound past the last paragraph.
    QelError GetParagraphProperties(uint32_t textObject, int32_t textType, uint32_t runIndex, uint32_t* runLength,
                                    uint16_t* level, ParagraphProperties* out) override;
    QelError GetCharacterProperties(uint32_t textObject, int32_t textType, uint32_t runIndex, uint32_t* runLength,
                                    CharacterProperties* out) override;
    // A listed bullet text; else a numbered bullet's text; else a character bullet, unless the text object
    // lists its own paragraph runs (then no bullet).
    QelError GetBulletText(uint32_t textObject, int32_t textType, uint32_t position, VString* out,
                           bool* isBulletCharacter) override;
    QelError GetTextObjectFlags(uint32_t index, uint32_t* flags) override;
    // Only the notes text (kPresNotesText): the paragraph holding position; ssdmErrTextBlockNotFound past
    // the notes' length.
    QelError GetNotesParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start,
                                     uint32_t* end) override;
    QelError GetLayoutType(uint32_t* layout) override;
    QelError GetPlaceholderType(uint32_t position, uint32_t* type) override;
    QelError LoadShapes() override { return model->Count("LoadShapes"); }
    QelError HasNotesText(bool* out) override;
    QelError GetNotesText(uint16_t** characters, uint32_t* length) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError UsesMasterBackground(bool* out) override;
    QelError Reload() override { return model->Count("Reload"); }
    QelError HasDrawing(bool* out) override;
    QelError ResolveColor(uint32_t colour, uint8_t* kind, uint8_t* red, uint8_t* green, uint8_t* blue) override;
    QelError DrawBackground(IPowerPointModelDrawCallback* callback) override;
    QelError DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t flag) override;
    void DeletingDestructor(uint32_t) override {}

    TestSlideModel* model;
    uint32_t id = 0;
    uint32_t masterId = 0;
    uint32_t layout = 0;
    uint32_t references = 0; // handed out and not yet released
    std::vector<TestTextObject> texts;
    std::u16string notes;
    bool hasNotes = false;
    int32_t width = 5760; // master units
    int32_t height = 4320;
    bool followsMaster = false;
    bool hasDrawing = true;
    bool hasBackground = false;
    PresShapeRecord background{};
    std::vector<TestShape> shapes;
    std::vector<int> openGroups; // while parsing: the groups not yet ended
    std::map<uint32_t, uint32_t> placeholderTypes;

private:
    QelError NotServed(const char* name);
};

}  // namespace vistrel
