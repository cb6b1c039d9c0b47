// The word program's one road from its user interface to a document: detects a file's kind, makes the
// model for it, opens, loads, saves, closes and suspends documents, and turns every failure of model or
// view into one orderly teardown.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "word/app/controller/IDocControllerParts.h"
#include "word/model/interface/IModel.h"
#include "word/doc/text/TextSniff.h"

#include <cstdint>
#include <functional>
#include <utility>

class VFile;
class IListener;
class IPlatformModelExtender;
struct CallbackList;

namespace scribon {

class DCharFormat;
class DParaFormat;
class IListFormat;
class IListManager;
class IFindProgressCallback;
class DWordViewState;
class DImeCompositionHelper;

// File kinds as DetectFileType reports them.
enum : uint32_t {
    kFileKindUnknown = 0,
    kFileKindDocx = 1,
    kFileKindDoc = 2,
    kFileKindOldDoc = 3,
    kFileKindWordXml = 4,
    kFileKindRtf = 5,
    kFileKindHtml = 6,
    kFileKindText = 7,
    kFileKindUtf8Text = 8,
    kFileKindUtf16LeText = 9,
    kFileKindUtf16BeText = 10,
    kFileKindPdf = 11,
    kFileKindEncryptedPackage = 12,
};

class DWordDocController {
public:
    // factory is borrowed; null takes the program's default factory.
    explicit DWordDocController(IDocControllerFactory* factory = nullptr);
    ~DWordDocController();
    DWordDocController(const DWordDocController&) = delete;
    DWordDocController& operator=(const DWordDocController&) = delete;

    // Document life.
    [[nodiscard]] QelError Attach(const ViewRect& rect, IPlatformModelExtender* platform);
    [[nodiscard]] QelError DetectFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut);
    [[nodiscard]] QelError CreateModel(uint32_t kind);
    [[nodiscard]] QelError CreateView();
    [[nodiscard]] QelError LoadFile(VFile* file, const CpRange* loadOption, DocumentId* idOut,
                                    uint32_t modelArgument);
    [[nodiscard]] QelError OpenFile(VFile* file, DocumentId* id, uint8_t createView, uint32_t openMode);
    [[nodiscard]] QelError Save(DocumentId* idOut);
    // Saves under file as kind: a document kind through the model (modelFlag: the old document file
    // goes), a text kind through the text converter, after which the text file is closed and loaded
    // again as the open document.
    [[nodiscard]] QelError SaveAs(VFile* file, DocumentId* idOut, uint8_t modelFlag, uint32_t kind);
    // Writes a new empty document into file: kind 2 a .doc, any other kind a .docx. No document opens.
    [[nodiscard]] QelError CreateBlankDocument(VFile* file, uint32_t kind);
    [[nodiscard]] QelError Close();
    [[nodiscard]] QelError Suspend();
    void ReleaseModel();
    [[nodiscard]] QelError HandleError(QelError code);
    [[nodiscard]] QelError SetViewRect(const ViewRect& rect);
    // Asked before every edit reaches the model (typing, deleting, pasting, formatting, undo): false
    // leaves the document as it is, for the program to say first why an edit cannot be kept in place.
    void SetEditGate(std::function<bool()> gate) { editGate = std::move(gate); }
    [[nodiscard]] QelError HasDocument(uint8_t* out) const;
    [[nodiscard]] QelError IsModified(uint8_t* out);
    [[nodiscard]] QelError GetViewRect(ViewRect* out) const;
    // The view's listener for the model's notices (borrowed); needs the view.
    [[nodiscard]] QelError GetViewListener(IListener** out);
    // Draws the part of the view inside area again: the program calls it from its window's paint.
    [[nodiscard]] QelError Paint(const ViewRect& area);

    // The input-composition helper, made on first request and bound to the model; the caller gets a
    // reference of its own (DImeCompositionHelper::Release).
    [[nodiscard]] QelError GetImeHelper(DImeCompositionHelper** out);
    // Drops the controller's own reference to the helper, detached from the model first; a holder of
    // another reference keeps a helper that no longer edits. The next GetImeHelper makes a new one.
    void ReleaseImeHelper();

    // Typing; each acts only in the editing mode (3) and answers 0 elsewhere.
    [[nodiscard]] QelError InsertText(const VString* text);
    [[nodiscard]] QelError InsertInputText();
    [[nodiscard]] QelError InsertParagraphMark();
    // Backspace: the selection, or the character before the caret, goes (editing mode only).
    [[nodiscard]] QelError DeleteBackward();
    // Model commands; the editing ones act only in mode 3.
    [[nodiscard]] QelError Undo();
    [[nodiscard]] QelError Redo();
    [[nodiscard]] QelError InsertTable(uint32_t columns, uint32_t rows);
    [[nodiscard]] QelError DeleteTable();
    [[nodiscard]] QelError InsertBookmark(const VString* name);
    [[nodiscard]] QelError DeleteBookmark(uint32_t index);
    [[nodiscard]] QelError InsertHyperlink(const VString* address, const VString* displayText);
    [[nodiscard]] QelError RemoveHyperlink();
    [[nodiscard]] QelError CutSelection(ExchangeFileList* files);
    [[nodiscard]] QelError Paste(ExchangeFileEntry* file);
    // Copying needs no editing mode; a full storage (0x07370335) is handed back without teardown.
    [[nodiscard]] QelError CopySelection(ExchangeFileList* files);
    [[nodiscard]] QelError EndFind();
    // More editing commands (mode 3).
    [[nodiscard]] QelError InsertPageBreak();
    [[nodiscard]] QelError InsertTableRow(uint32_t placement);
    [[nodiscard]] QelError DeleteTableRow();
    [[nodiscard]] QelError IncreaseIndent();
    [[nodiscard]] QelError DecreaseIndent();
    [[nodiscard]] QelError RenameBookmark(uint32_t index, const VString* name);
    // A null format gives 0 and changes nothing.
    [[nodiscard]] QelError ApplyCharacterFormat(DCharFormat* format);
    [[nodiscard]] QelError ApplyParagraphFormat(DParaFormat* format);
    // format may be null (no list); a missing manager gives 0x07370A02.
    [[nodiscard]] QelError ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t flags);
    // Takes the selected paragraphs out of their list, or gives them the first bullet (listNumber 0) or
    // numbering (any other) preset when they have none. Acts only in mode 3.
    [[nodiscard]] QelError ToggleList(uint32_t listNumber);
    // 0 bullets, 1 numbering: the main view's name for the same command.
    [[nodiscard]] QelError ToggleListKind(uint32_t kind) { return ToggleList(kind); }
    // Find acts in any mode; the replacements only in mode 3.
    [[nodiscard]] QelError Find(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                uint32_t* resultOut);
    [[nodiscard]] QelError Replace(const VString* search, const VString* replacement, uint32_t options,
                                   IFindProgressCallback* callback, uint32_t* resultOut);
    [[nodiscard]] QelError ReplaceAll(const VString* search, const VString* replacement, uint32_t options,
                                      IFindProgressCallback* callback, uint32_t* countOut,
                                      uint32_t* resultOut);

    // Queries.
    [[nodiscard]] QelError IsCommandEnabled(uint32_t command, uint8_t* enabledOut);
    [[nodiscard]] QelError GetBookmarkCount(uint32_t* countOut);
    // The formats of the selection in its story; a null format gives 0.
    [[nodiscard]] QelError GetCharacterFormat(DCharFormat* formatOut);
    [[nodiscard]] QelError GetParagraphFormat(DParaFormat* formatOut);
    // A new list manager the caller deletes.
    [[nodiscard]] QelError CreateListManager(IListManager** managerOut);
    // 1 when the selection belongs to a list of that format.
    [[nodiscard]] QelError IsSelectionInList(IListFormat* format, IListManager* manager, uint8_t* inListOut);
    // Nine flags, one per list level.
    [[nodiscard]] QelError GetSelectionListLevels(uint8_t* levelFlagsOut);
    [[nodiscard]] QelError GetFontCount(uint32_t* countOut);
    [[nodiscard]] QelError GetFontName(uint32_t index, VString* nameOut);
    [[nodiscard]] QelError GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut);
    [[nodiscard]] QelError ValidateBookmarkName(const VString* name, uint8_t* validOut, uint8_t* existsOut);
    [[nodiscard]] QelError GetHyperlink(VString* addressOut, VString* displayTextOut, uint32_t* flagsOut);
    [[nodiscard]] QelError GetSelectionAsFindText(VString* textOut);
    // Four counters: words, characters without spaces, characters with spaces, paragraphs.
    [[nodiscard]] QelError GetWordCount(uint32_t* countsOut);
    // The selection's list format (a reference the caller releases, or null); flags in and out as the
    // model takes them (may be null); hasListOut (may be null) is 1 when a list format came back for
    // paragraphs that all share it.
    [[nodiscard]] QelError GetListFormat(IListFormat** formatOut, uint8_t* flags, uint8_t* hasListOut);
    // 1 when the document has notes or comments.
    [[nodiscard]] QelError HasFootnotes(uint8_t* out);
    [[nodiscard]] QelError HasEndnotes(uint8_t* out);
    [[nodiscard]] QelError HasComments(uint8_t* out);
    // Whether a pane shows that story; need the view.
    [[nodiscard]] QelError IsFootnotePaneOpen(uint8_t* out);
    [[nodiscard]] QelError IsEndnotePaneOpen(uint8_t* out);
    [[nodiscard]] QelError IsCommentPaneOpen(uint8_t* out);
    [[nodiscard]] QelError IsTextBoxPaneOpen(uint8_t* out);
    // 1 when two or more panes are open and the first shows a note, comment or text-box story.
    [[nodiscard]] QelError IsSubPaneOnTop(uint8_t* out);
    // The text InsertInputText inserts.
    [[nodiscard]] QelError SetInputText(const VString* text);

    // View commands the controller guards and forwards.
    [[nodiscard]] QelError Reformat();
    [[nodiscard]] QelError CloseOtherPanes();
    [[nodiscard]] QelError ScrollLine(uint32_t direction, uint32_t pane);
    [[nodiscard]] QelError ScrollPage(uint32_t direction, uint32_t pane);
    // Acts only in interaction modes 2 and 3.
    [[nodiscard]] QelError ScrollView(int32_t dx, int32_t dy);
    [[nodiscard]] QelError ShowFootnotes();
    [[nodiscard]] QelError ShowEndnotes();
    [[nodiscard]] QelError ShowComments();
    [[nodiscard]] QelError GoToBookmark(uint32_t index);
    // Scrolls the pane (or the active one for 0x7fff7fff) by pixels in a direction (0 up, 1 down, 2 left,
    // 3 right).
    [[nodiscard]] QelError ViewCommand1(uint32_t direction, uint32_t pixels, uint32_t pane);
    // Thumb positions: thousandths from 0 to 999.
    [[nodiscard]] QelError ScrollToHorizontalPosition(uint32_t pane, uint32_t position);
    [[nodiscard]] QelError ScrollToVerticalPosition(uint32_t position, uint32_t pane);
    // Select all of the active pane's story; move to the next pane; split the view in two or join it.
    [[nodiscard]] QelError ViewCommand4();
    [[nodiscard]] QelError ViewCommand7();
    [[nodiscard]] QelError ViewCommand9();
    // Closes the panes after the first when the first shows a sub-story (else 0x0737090A).
    [[nodiscard]] QelError CloseSubStoryPanes();
    // The caret's rectangle (a ViewRect) on the screen.
    [[nodiscard]] QelError ViewCommand8(void* caretRectOut);
    // Left (0) or right (2) arrow: the view moves the caret in mode 3; elsewhere scrollOut becomes 1 and
    // the caller scrolls a line instead. No pending pen-up is delivered first.
    [[nodiscard]] QelError HandleArrowKey(uint8_t* scrollOut, uint32_t key);
    // Moves the caret: two words, direction (0 up, 1 down, 2 left, 3 right) and flags (1 extends the
    // selection). No pending pen-up is delivered first.
    [[nodiscard]] QelError ViewCommand10(void* directionAndFlags);
    // Names the main view uses for the same commands.
    [[nodiscard]] QelError SelectAll() { return ViewCommand4(); }
    [[nodiscard]] QelError SwitchPane() { return ViewCommand7(); }
    [[nodiscard]] QelError SplitWindow() { return ViewCommand9(); }
    [[nodiscard]] QelError GetCaretRect(ViewRect* out) { return ViewCommand8(out); }
    [[nodiscard]] QelError MoveCaret(uint32_t direction, uint32_t flags) {
        uint32_t words[2] = {direction, flags};
        return ViewCommand10(words);
    }

    // Pen input. A pen-down's pen-up is delivered before any other command runs.
    [[nodiscard]] QelError OnPenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t data);
    [[nodiscard]] QelError OnPenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point, uint8_t data);
    [[nodiscard]] QelError OnPenMove(void* target, uint32_t a, uint32_t b, const PenPoint& point,
                                     uint8_t data);
    [[nodiscard]] QelError FlushPendingPenUp();
    uint8_t IsPenDownPending() const { return pendingPen.pending; }

    // The text tests of DetectFileType; each leaves the file's position where it found it.

    // What the tests and the main view read back.
    IModel* GetModel() const { return model; }
    uint32_t GetFileKind() const { return fileKind; }
    uint32_t GetLineEndKind() const { return lineEndKind; }
    uint32_t GetModelKind() const { return modelKind; }
    uint8_t IsImportedFromText() const { return importedFromText; }

private:
    [[nodiscard]] QelError DetectOpenFile(VFile* file, bool wasOpen, uint32_t* kindOut, uint32_t* lineEndOut);
    [[nodiscard]] QelError EnsureTextConverter();
    [[nodiscard]] QelError ViewCommand(QelError (*command)(IDocControllerView*, const void*),
                                       const void* arg);
    [[nodiscard]] QelError ModelCommand(bool editing, QelError (*command)(IModel*, const void*),
                                        const void* arg);
    [[nodiscard]] QelError ModelCall(bool editing, const std::function<QelError(IModel*)>& command);
    [[nodiscard]] QelError ViewCall(bool flushFirst,
                                    const std::function<QelError(IDocControllerView*)>& command);
    // A model failure goes through HandleError; success stays 0.
    [[nodiscard]] QelError Checked(QelError e) { return e == kQelOk ? kQelOk : HandleError(e); }
    [[nodiscard]] QelError StoryHasText(uint32_t story, uint8_t* out);
    [[nodiscard]] QelError PaneOpen(uint32_t story, uint8_t* out);
    uint32_t InteractionMode() const;

    // Fields, in the record's order.
    ViewRect viewRect{};
    IModel* model = nullptr;
    IDocControllerView* view = nullptr;
    IPlatformModelExtender* platform = nullptr;
    CallbackList* callbackList = nullptr;
    ViewStartupRecord* viewStartup = nullptr;
    VString inputText;
    DWordViewState* viewState = nullptr;
    struct {
        int32_t x = 0, y = 0;
        uint8_t pending = 0;
    } pendingPen;
    IDocTextConverter* textConverter = nullptr;
    uint8_t importedFromText = 0;
    const CpRange* loadOption = nullptr;
    DImeCompositionHelper* imeHelper = nullptr;
    uint32_t fileKind = 0;
    uint32_t lineEndKind = 0;
    uint32_t modelKind = 0;
    std::function<bool()> editGate;

    IDocControllerFactory* factory;
};

}  // namespace scribon
