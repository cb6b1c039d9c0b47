// Vistrel's one road from the main view to an open presentation: decides whether a file is a .ppt or a
// .pptx, makes the model behind IModel and the view manager that owns the slide, outline and notes views,
// and forwards every open, save, close, edit, pen, scroll and find request to one of them. Every failure of
// an edit, view, pen, scroll, find or save request goes through HandleFailure: a view error is repaired by
// a new layout, anything else closes the document objects. A typed key a full storage refused is the
// exception: the model took it back and the document stays open.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/Rect.h"
#include "slides/app/controller/IPresViews.h"
#include "slides/model/IModel.h"
#include "slides/views/ViewContext.h"

#include <cstdint>

class VFile;
class VString;

namespace vistrel {

class IPlatformExtender;
class IOpenFileParams;
class DImeCompositionHelper;

// Document kinds.
constexpr uint32_t kPresKindPpt = 0;
constexpr uint32_t kPresKindPptx = 1;
constexpr uint32_t kPresKindEncrypted = 2; // never stored: refused before a model is made
constexpr uint32_t kPresKindNone = 3;

// No value in a view code, slide index or position.
constexpr uint32_t kPresNoValue = 0x7FFF7FFF;

// Classes of IsCommandEnabled.
enum : int32_t {
    kPresCommandCopy = 0,
    kPresCommandCut = 1,
    kPresCommandUndo = 2,
    kPresCommandRedo = 3,
    kPresCommandDeleteSlide = 4,
    kPresCommandDemote = 5,
    kPresCommandPromote = 6,
};

// Makes the model of a kind (0 .ppt, 1 .pptx) with one reference.
using PresModelFactory = QelError (*)(void* context, uint32_t kind, IModel** out);
// The program's: DPowerPointFile for kind 0, DXmlPowerPointFile for kind 1, ssdmErrFileNotRecognized else.
[[nodiscard]] QelError PresMakeModel(void* context, uint32_t kind, IModel** out);

class DPresDocController {
public:
    DPresDocController();
    ~DPresDocController();
    DPresDocController(const DPresDocController&) = delete;
    DPresDocController& operator=(const DPresDocController&) = delete;

    // Where models and view managers come from (the program's unless a test hands its own).
    void SetFactories(PresModelFactory models, void* modelContext, PresViewsFactory views, void* viewsContext);

    // ---- Life cycle and documents ----
    // extender is borrowed (the main view keeps it); its callback list goes into the view context.
    [[nodiscard]] QelError Initialize(const QelRect* rect, IPlatformExtender* extender);
    // Always 0; the kind tells: 0 .ppt, 1 .pptx, 2 encrypted package, 3 not recognised.
    [[nodiscard]] QelError DetectFileType(VFile* file, uint32_t* kindOut);
    [[nodiscard]] QelError CreateModel(uint32_t kind);
    // Writes the built-in blank presentation into file (kind 1 the .pptx, any other the .ppt); a short
    // write or a full storage answers presCtrlErrLowStorage and the half-written file is deleted.
    [[nodiscard]] QelError CreateBlankDocument(VFile* file, uint32_t kind);
    // parameters (may be null): a DPresFindResult naming the view, slide and text to show. firstView
    // kPresNoValue keeps the manager's choice. numberOut (may be null): the model's document number and
    // checksum.
    [[nodiscard]] QelError OpenDocument(VFile* file, IOpenFileParams* parameters, uint32_t firstView,
                                        uint32_t numberOut[2], uint32_t kind, uint32_t flags);
    [[nodiscard]] QelError FillNewPresentation(const VString* title, const VString* subtitle,
                                               const VString* secondTitle, const VString* secondBody,
                                               uint32_t numberOut[2]);
    // number: the earlier run's document number and checksum; declinedOut: the user chose not to use the
    // work files that no longer fit.
    [[nodiscard]] QelError OpenFromSavedState(VFile* file, uint32_t number[2], bool* declinedOut);
    [[nodiscard]] QelError Save(uint32_t numberOut[2]);
    [[nodiscard]] QelError SaveAs(VFile* file, uint32_t numberOut[2], bool removeOld);
    [[nodiscard]] QelError SuspendDocument();
    [[nodiscard]] QelError CloseDocument();
    void Destroy();
    // While held, a failure that would close the document objects leaves them standing and is remembered:
    // the caller holds them while a request runs nested under another (a message box's loop inside the
    // outer request), whose model and views are still on the stack. Letting go closes them then.
    void HoldTeardown(bool hold);
    [[nodiscard]] QelError HasDocument(bool* out) const;
    [[nodiscard]] QelError IsModified(bool* out);

    // ---- Queries ----
    [[nodiscard]] QelError GetCurrentViewCode(uint32_t* out);
    [[nodiscard]] QelError GetCurrentSlideIndex(uint32_t* out);
    [[nodiscard]] QelError GetSlideCount(uint16_t* out);
    [[nodiscard]] QelError GetSlideTitle(uint32_t index, VString* out);
    [[nodiscard]] QelError GetSlideAdvanceTime(uint32_t index, uint32_t* milliseconds);
    [[nodiscard]] QelError GetShowSlideRange(int16_t* first, int16_t* last);
    [[nodiscard]] QelError GetViewRect(QelRect* out) const;
    [[nodiscard]] QelError GetCaret(DCursor** out) const;
    // The composition helper, made on first request; *out is a reference of the caller's own (Release it).
    [[nodiscard]] QelError GetImeHelper(DImeCompositionHelper** out);
    [[nodiscard]] QelError IsCommandEnabled(int32_t commandClass, bool* out);

    // ---- View requests ----
    [[nodiscard]] QelError EnsureView(uint32_t code, bool* switchedOut);
    [[nodiscard]] QelError SetViewRect(const QelRect* rect);
    [[nodiscard]] QelError Paint(const QelRect* rect);
    [[nodiscard]] QelError Refresh();
    [[nodiscard]] QelError GoToSlide(uint32_t index);
    [[nodiscard]] QelError ScrollBy(uint32_t direction, int32_t amount, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollByLine(uint32_t direction, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollByPage(uint32_t direction, uint32_t scrollbar);
    [[nodiscard]] QelError ScrollToThumb(uint32_t thumb, uint32_t scrollbar);
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t keyFlags);
    [[nodiscard]] QelError OnPenDown(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    [[nodiscard]] QelError OnPenMove(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    [[nodiscard]] QelError OnPenUp(int32_t x, int32_t y, uint32_t flags, const PresPoint* point, bool* handledOut);
    // A pen-up at the last pen point when a pen is down, so no view stays in a drag.
    [[nodiscard]] QelError FinishPenTracking();

    // ---- Editing ----
    [[nodiscard]] QelError InsertText(const VString* text, bool* insertedOut);
    [[nodiscard]] QelError DeleteBackward();
    // Enter: a paragraph break, or a line break (11) inside a title.
    [[nodiscard]] QelError InsertBreak();
    [[nodiscard]] QelError CanSplitAfterTitle(bool* out);
    [[nodiscard]] QelError SplitAfterTitle();
    // Only a non-empty selection inside one text object goes to the clipboard file; any other does nothing.
    [[nodiscard]] QelError Copy(VFile* clipboard);
    [[nodiscard]] QelError Cut(VFile* clipboard);
    [[nodiscard]] QelError Paste(VFile* clipboard);
    [[nodiscard]] QelError Undo();
    [[nodiscard]] QelError Redo();
    [[nodiscard]] QelError DemoteParagraph();
    [[nodiscard]] QelError PromoteParagraph();
    [[nodiscard]] QelError InsertNewSlide();
    [[nodiscard]] QelError DuplicateSlide();
    [[nodiscard]] QelError DeleteSlide();
    // order: one slide index per slide, count of them.
    [[nodiscard]] QelError SetSlideOrder(const uint32_t* order, uint32_t count);

    // ---- Find and replace ----
    [[nodiscard]] QelError Find(const VString* text, bool* doneOut);
    [[nodiscard]] QelError Replace(const VString* replacement, const VString* findText, bool* doneOut);
    // Every occurrence replaced as one undo group; the view and slide shown before come back.
    [[nodiscard]] QelError ReplaceAll(const VString* findText, const VString* replacement, uint16_t* countOut);
    [[nodiscard]] QelError EndFind();

    // ---- Failure policy ----
    [[nodiscard]] QelError HandleFailure(QelError code);
    // A typed key's failure: a full storage keeps the document open (the model took the key back); any
    // other failure goes to HandleFailure.
    [[nodiscard]] QelError KeyFailure(QelError code);
    // A failure's teardown waits for the hold to be let go.
    bool TeardownPending() const { return teardownPending != 0; }

    // What the tests and the main view read back.
    IModel* GetModel() const { return model; }
    IPresViews* GetViews() const { return views; }
    uint32_t GetKind() const { return kind; }
    bool IsPenTracking() const { return penTracking != 0; }
    ViewContext* GetViewContext() { return &context; }

private:
    void CloseDocumentObjects();
    // A code that says the storage had no room (a save refused so leaves the document as it was).
    bool StorageFull(QelError code) const;
    [[nodiscard]] QelError Checked(QelError e) { return e == kQelOk ? kQelOk : HandleFailure(e); }
    [[nodiscard]] QelError SelectionInOneTextObject(PresSelection* out, bool* usable);
    // With notify, a text that cannot be edited says so in a message.
    [[nodiscard]] QelError CanEdit(bool* out, bool notify = true);
    // With the caret on a slide without a title, the model makes one and the caret goes into it; *made
    // false (and no error) where the model or the slide's design cannot.
    [[nodiscard]] QelError AddTitleForSlideCaret(bool* made);
    [[nodiscard]] QelError InsertCharacter(uint16_t character);
    [[nodiscard]] QelError SetCaretAt(uint16_t slide, uint16_t textObject, uint32_t position);
    [[nodiscard]] QelError TitleSplitTest(PresSelection* selection, bool* applies, bool* titleCase, bool notify);
    [[nodiscard]] QelError ReportNumber(uint32_t numberOut[2]);
    [[nodiscard]] QelError SetUpViews(bool restore, ViewState* state);

    // Fields, in the record's order.
    IPresViews* views = nullptr;
    IModel* model = nullptr;
    DImeCompositionHelper* imeHelper = nullptr;
    ViewContext context{};
    QelRect viewRect{0, 0, 0, 0};
    QelRect marginRect{0, 0, 0, 0};
    PresPoint lastPen{0, 0};
    uint8_t penTracking = 0;
    uint8_t teardownHeld = 0;
    uint8_t teardownPending = 0;
    uint32_t kind = kPresKindNone;

    PresModelFactory modelFactory;
    void* modelFactoryContext = nullptr;
    PresViewsFactory viewsFactory;
    void* viewsFactoryContext = nullptr;
};

}  // namespace vistrel
