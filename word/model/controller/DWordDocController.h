// The word program's one road from its user interface to a document: detects a file's kind, makes the
// model for it, opens, loads, saves, closes and suspends documents, and turns every failure of model or
// view into one orderly teardown.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/text/VString.h"
#include "word/model/controller/IDocControllerParts.h"
#include "word/model/model/IModel.h"
#include "word/model/text/TextSniff.h"

#include <cstdint>

class VFile;
class IListener;
class DWordViewState;
class DImeCompositionHelper;
class IPlatformModelExtender;
struct CallbackList;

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
    [[nodiscard]] QelError Close();
    [[nodiscard]] QelError Suspend();
    void ReleaseModel();
    [[nodiscard]] QelError HandleError(QelError code);
    [[nodiscard]] QelError SetViewRect(const ViewRect& rect);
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

    // Typing; each acts only in the editing mode (3) and answers 0 elsewhere.
    [[nodiscard]] QelError InsertText(const VString* text);
    [[nodiscard]] QelError InsertInputText();
    [[nodiscard]] QelError InsertParagraphMark();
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
    // Queries.
    [[nodiscard]] QelError IsCommandEnabled(uint32_t command, uint8_t* enabledOut);
    [[nodiscard]] QelError GetBookmarkCount(uint32_t* countOut);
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

    IDocControllerFactory* factory;
};
