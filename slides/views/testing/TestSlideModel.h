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
// Paragraphs of a text are joined by a carriage return (13), as the models give them. Operations the double
// does not serve answer ssdmErrNotImplemented; every call is counted by name in `calls`.
#pragma once

#include "slides/ppt/IModel.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TestSlide;

class TestSlideModel final : public IModel {
public:
    // modelOut := a new model with one reference; ssdmErrInvalidXml and a line number in errorLine for a
    // line the format does not allow.
    [[nodiscard]] static QelError Parse(const std::string& text, TestSlideModel** modelOut, int* errorLine = nullptr);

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
    QelError GetFont(uint32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t) override {
        return NotServed("GetFont");
    }
    QelError GetPicture(uint32_t, uint16_t*, IQelStream**) override { return NotServed("GetPicture"); }
    QelError GetWordBoundaries(uint16_t, uint16_t, uint32_t, bool, uint32_t*, uint32_t*) override {
        return NotServed("GetWordBoundaries");
    }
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
    QelError InsertText(const uint16_t*, uint32_t, uint32_t) override { return NotServed("InsertText"); }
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
    // Paragraph number runIndex of a text object or of the notes: its length with its paragraph end and its
    // level; the record is not filled (the double keeps no paragraph formatting). ssdmErrTextBlockNotFound
    // past the last paragraph.
    QelError GetParagraphProperties(uint32_t textObject, int32_t textType, uint32_t runIndex, uint32_t* runLength,
                                    uint16_t* indentLevel, ParagraphProperties* out) override;
    QelError GetCharacterProperties(uint32_t, int32_t, uint32_t, uint32_t*, CharacterProperties*) override {
        return NotServed("GetCharacterProperties");
    }
    // A character bullet, unless the text object has a numbered bullet text.
    QelError GetBulletText(uint32_t textObject, int32_t textType, uint32_t position, VString* out,
                           bool* isBulletCharacter) override;
    QelError GetTextObjectFlags(uint32_t index, uint32_t* flags) override;
    // Only the notes text (kPresNotesText): the paragraph holding position; ssdmErrTextBlockNotFound past
    // the notes' length.
    QelError GetNotesParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start,
                                     uint32_t* end) override;
    QelError GetLayoutType(uint32_t* layout) override;
    QelError GetPlaceholderType(uint32_t, uint32_t*) override { return NotServed("GetPlaceholderType"); }
    QelError LoadShapes() override { return model->Count("LoadShapes"); }
    QelError HasNotesText(bool* out) override;
    QelError GetNotesText(uint16_t** characters, uint32_t* length) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError UsesMasterBackground(bool*) override { return NotServed("UsesMasterBackground"); }
    QelError Reload() override { return model->Count("Reload"); }
    QelError HasDrawing(bool*) override { return NotServed("HasDrawing"); }
    QelError ResolveColor(uint32_t, uint8_t*, uint8_t*, uint8_t*, uint8_t*) override { return NotServed("ResolveColor"); }
    QelError DrawBackground(IPowerPointModelDrawCallback*) override { return NotServed("DrawBackground"); }
    QelError DrawShapes(IPowerPointModelDrawCallback*, uint32_t) override { return NotServed("DrawShapes"); }
    void DeletingDestructor(uint32_t) override {}

    TestSlideModel* model;
    uint32_t id = 0;
    uint32_t masterId = 0;
    uint32_t layout = 0;
    uint32_t references = 0; // handed out and not yet released
    std::vector<TestTextObject> texts;
    std::u16string notes;
    bool hasNotes = false;

private:
    QelError NotServed(const char* name);
};
