/*
 * Runs one open Word document: it finds out a file's kind, creates the matching model, a view and,
 * for text files, a converter, and passes pen, editing, scrolling and query calls on to them.
 * Commands as a rule finish a pending pen stroke first, then call the model or view, and send
 * failures to HandleError. HandleError can delete both objects, so their pointers are checked
 * again after a flush. Edits take effect only in interaction mode 3. Attach has to come before
 * editing, since the mode and the platform services come from it.
 */
#include "word/app/controller/DWordDocController.h"

#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "word/doc/builder/DocBuilder.h"
#include "word/docx/CreateBlankDocx.h"
#include "word/layout/IPlatformExtender.h"
#include "word/app/controller/DImeCompositionHelper.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"
#include "word/model/model/DWordViewState.h"
#include "appshell/workfiles/IPlatformModelExtender.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace scribon {

namespace {

// Shared by controllers that are given no factory of their own. A controller does not own its
// factory, and the destructor leaves it alone.
DDefaultDocControllerFactory gDefaultFactory;

constexpr uint32_t kHeadSize = 128;

// The identifiers earlier Word versions put at the head of their WordDocument stream: Word 2, Word 6 and
// Word 95, and the Far East editions of Word 95. Such a file is of an older version, not of an unknown
// kind.
bool IsOlderWordIdent(uint32_t ident) {
    switch (ident) {
    case 0xA59B: case 0xA59C: case 0xA5DC: case 0xA697: case 0xA699: case 0x8098: case 0x8099:
        return true;
    default:
        return false;
    }
}

// Relies on the text kinds being numbered in one block from kFileKindText to kFileKindUtf16BeText;
// a kind placed between them is treated as text by the loading and saving code.
bool IsTextKind(uint32_t kind) {
    return kind >= kFileKindText && kind <= kFileKindUtf16BeText;
}

// The bounds test comes first, so the compare does not read past length bytes when a mark would
// run over the end of a short head.
bool HeadHas(const uint8_t* head, uint32_t length, uint32_t at, const char* text) {
    const uint32_t n = uint32_t(std::strlen(text));
    return at + n <= length && std::memcmp(head + at, text, n) == 0;
}

// The content tests of a head that is not under a ".txt" name, in their order; 0 when none hits.
uint32_t KindOfHead(const uint8_t* head, uint32_t length) {
    if (length >= 5 && HeadHas(head, length, 0, "{\\rtf"))
        return kFileKindRtf;
    // 18 is the 5 characters of the XML opening plus the 13 of "Word.Document", and it also keeps
    // length - 13 from wrapping. In a full head of 128 bytes the last start tried is 115.
    if (length >= 18 && HeadHas(head, length, 0, "<?xml")) {
        for (uint32_t at = 1; at <= length - 13; ++at)
            if (HeadHas(head, length, at, "Word.Document"))
                return kFileKindWordXml;
    }
    // Marks match by exact letter case, so "Html" is no hit. The last start tried leaves room for
    // 7 bytes, the length of "/CENTER", the longest mark; in a head of 128 bytes that is 121. XML
    // without "Word.Document" also reaches this test.
    if (length >= 8) {
        static const char* const kMarks[] = {"HTML",    "html",  "/TITLE", "/FONT",
                                             "/CENTER", "/HEAD", "DTD",    "dtd"};
        for (uint32_t at = 0; at <= length - 7; ++at)
            for (const char* mark : kMarks)
                if (HeadHas(head, length, at, mark))
                    return kFileKindHtml;
    }
    if (length >= 4 && HeadHas(head, length, 0, "%PDF"))
        return kFileKindPdf;
    return kFileKindUnknown;
}

} // namespace

DWordDocController::DWordDocController(IDocControllerFactory* f) : factory(f ? f : &gDefaultFactory) {}

DWordDocController::~DWordDocController() {
    ReleaseModel();
    // ReleaseModel has already taken the model away from the helper. A holder that keeps the
    // helper longer than the controller lives therefore gets an early return before the stored
    // controller pointer is used.
    if (imeHelper)
        (void)imeHelper->Release();
}

// Hands out one shared helper. A new one has a count of 1 for the controller, and the AddRef adds
// one for the caller, who has to Release it. Attaching on each call makes sure that the helper
// works on the current model.
QelError DWordDocController::GetImeHelper(DImeCompositionHelper** out) {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = nullptr;
    if (!model)
        return docCtrlErrNULLPointer;
    if (!imeHelper) {
        imeHelper = new (std::nothrow) DImeCompositionHelper();
        if (!imeHelper)
            return docCtrlErrMemoryError;
    }
    imeHelper->Attach(model, this);
    imeHelper->AddRef();
    *out = imeHelper;
    return kQelOk;
}

// Gives up only the controller's own reference. A helper still held elsewhere stays alive without
// a model, and the next GetImeHelper creates a new one.
void DWordDocController::ReleaseImeHelper() {
    if (!imeHelper)
        return;
    imeHelper->Attach(nullptr, this);
    (void)imeHelper->Release();
    imeHelper = nullptr;
}

QelError DWordDocController::OnPenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                       uint8_t data) {
    if (!view)
        return docCtrlErrNULLPointer;
    // A stroke whose pen-up never came is finished first, so the view does not get two pen-downs
    // in a row.
    QelError e = FlushPendingPenUp();
    if (e != kQelOk || InteractionMode() == 4)
        return e;
    if (!view)
        return docCtrlErrNULLPointer;
    e = view->PenDown(a, b, c, point, data);
    if (e != kQelOk)
        return HandleError(e);
    // Recorded only once the view has taken the pen-down. Later moves and the pen-up are passed on
    // only while pending is set, and a forced pen-up uses these coordinates.
    pendingPen.x = point.x;
    pendingPen.y = point.y;
    pendingPen.pending = 1;
    return kQelOk;
}

QelError DWordDocController::OnPenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                     uint8_t data) {
    if (!view || !pendingPen.pending || InteractionMode() == 4)
        return kQelOk;
    // Cleared before the view is called, so a command that flushes while the view handles the
    // pen-up does not send a second one.
    pendingPen.pending = 0;
    const QelError e = view->PenUp(a, b, c, point, data);
    if (e != kQelOk)
        return HandleError(e);
    pendingPen.x = point.x;
    pendingPen.y = point.y;
    return kQelOk;
}

QelError DWordDocController::OnPenMove(void* target, uint32_t a, uint32_t b, const PenPoint& point,
                                       uint8_t data) {
    if (!view)
        return docCtrlErrNULLPointer;
    // Moves without a pen-down before them are dropped quietly, as are moves in mode 4.
    if (!pendingPen.pending || InteractionMode() == 4)
        return kQelOk;
    const QelError e = view->PenMove(target, a, b, point, data);
    if (e != kQelOk)
        return HandleError(e);
    pendingPen.x = point.x;
    pendingPen.y = point.y;
    return kQelOk;
}

// Ends an open stroke at its last known point. After a pen-down at (10, 20) and a move to (30,
// 40), an InsertText first sends a pen-up at (30, 40); the real pen-up that follows finds pending
// at 0 and is ignored.
QelError DWordDocController::FlushPendingPenUp() {
    if (!pendingPen.pending)
        return kQelOk;
    return OnPenUp(0, 1, 0, PenPoint{pendingPen.x, pendingPen.y}, 0);
}

// The common path for model commands given as plain function pointers: finish the pen stroke,
// check the model again, test the editing gate, run the command. The command runs before this
// returns, so callers can pass the address of a local array or of a parameter.
QelError DWordDocController::ModelCommand(bool editing, QelError (*command)(IModel*, const void*),
                                          const void* arg) {
    if (!model)
        return docCtrlErrNULLPointer;
    const QelError flushed = FlushPendingPenUp();
    if (flushed != kQelOk)
        return flushed;
    // The flush reaches the view and can end in HandleError, which deletes the model on some
    // paths.
    if (!model)
        return docCtrlErrNULLPointer;
    // A refused edit returns kQelOk and leaves the document unchanged, so success does not prove
    // that something was inserted. DImeCompositionHelper::SetCompositionText compares caret
    // positions for this reason. An unset editGate allows the edit.
    if (editing && (InteractionMode() != 3 || (editGate && !editGate())))
        return kQelOk;
    const QelError e = command(model, arg);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::InsertText(const VString* text) {
    return ModelCommand(
        true, [](IModel* m, const void* a) { return m->InsertText(static_cast<const VString*>(a), 0); },
        text);
}

// Inserts the text last stored by SetInputText. The stored text is not cleared, so a second call
// inserts it again.
QelError DWordDocController::InsertInputText() {
    return InsertText(&inputText);
}

QelError DWordDocController::InsertParagraphMark() {
    VString mark;
    const QelError e = mark.SetBytes("\r", 1, kVStringCp1252);
    return e != kQelOk ? e : InsertText(&mark);
}

QelError DWordDocController::Undo() {
    return ModelCommand(
        true, [](IModel* m, const void*) { return m->Undo(); }, nullptr);
}

QelError DWordDocController::Redo() {
    return ModelCommand(
        true, [](IModel* m, const void*) { return m->Redo(); }, nullptr);
}

QelError DWordDocController::InsertTable(uint32_t columns, uint32_t rows) {
    // The command gets a single pointer, so both numbers travel in one array, and the lambda has
    // to read them back in the same order.
    const uint32_t size[2] = {columns, rows};
    return ModelCommand(
        true,
        [](IModel* m, const void* a) {
            const auto* s = static_cast<const uint32_t*>(a);
            return m->InsertTable(s[0], s[1]);
        },
        size);
}

QelError DWordDocController::DeleteTable() {
    return ModelCommand(
        true, [](IModel* m, const void*) { return m->DeleteTable(); }, nullptr);
}

QelError DWordDocController::InsertBookmark(const VString* name) {
    return ModelCommand(
        true, [](IModel* m, const void* a) { return m->InsertBookmark(static_cast<const VString*>(a)); },
        name);
}

QelError DWordDocController::DeleteBookmark(uint32_t index) {
    return ModelCommand(
        true, [](IModel* m, const void* a) { return m->DeleteBookmark(*static_cast<const uint32_t*>(a)); },
        &index);
}

QelError DWordDocController::InsertHyperlink(const VString* address, const VString* displayText) {
    const VString* texts[2] = {address, displayText};
    return ModelCommand(
        true,
        [](IModel* m, const void* a) {
            const auto* t = static_cast<const VString* const*>(a);
            return m->InsertHyperlink(t[0], t[1]);
        },
        texts);
}

QelError DWordDocController::RemoveHyperlink() {
    return ModelCommand(
        true, [](IModel* m, const void*) { return m->RemoveHyperlink(); }, nullptr);
}

QelError DWordDocController::CutSelection(ExchangeFileList* files) {
    return ModelCommand(
        true,
        [](IModel* m, const void* a) {
            // ModelCommand takes a const pointer. The list came in as non-const, so casting const
            // away here is allowed; Paste does the same with its file.
            return m->CutSelection(const_cast<ExchangeFileList*>(static_cast<const ExchangeFileList*>(a)));
        },
        files);
}

QelError DWordDocController::Paste(ExchangeFileEntry* file) {
    return ModelCommand(
        true,
        [](IModel* m, const void* a) {
            return m->Paste(const_cast<ExchangeFileEntry*>(static_cast<const ExchangeFileEntry*>(a)));
        },
        file);
}

// Does not go through ModelCommand: copying needs no editing gate, so it works in modes other than
// 3, and one error code gets its own treatment.
QelError DWordDocController::CopySelection(ExchangeFileList* files) {
    if (!model)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk)
        return e;
    if (!model)
        return docCtrlErrNULLPointer;
    e = model->CopySelection(files);
    // A full clipboard is reported as it is. Sent through HandleError, it could cost the user the
    // open document over a copy that did not fit.
    if (e == kQelOk || e == wpdmErrClipboardFull)
        return e;
    return HandleError(e);
}

QelError DWordDocController::EndFind() {
    return ModelCommand(
        false, [](IModel* m, const void*) { return m->EndFind(); }, nullptr);
}

// This query does not finish a pending pen stroke, so it can be asked in the middle of one. A
// failure still goes through HandleError and can close the document.
QelError DWordDocController::IsCommandEnabled(uint32_t command, uint8_t* enabledOut) {
    if (!model || !enabledOut)
        return docCtrlErrNULLPointer;
    const QelError e = model->IsCommandEnabled(command, enabledOut);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::GetBookmarkCount(uint32_t* countOut) {
    if (!model || !countOut)
        return docCtrlErrNULLPointer;
    const QelError e = model->GetBookmarkCount(countOut);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::SetInputText(const VString* text) {
    if (!text)
        return docCtrlErrNULLPointer;
    return inputText.Assign(text);
}

// Reads 0 until Attach has supplied the callback list. As 0 is not 3, edits before that do nothing
// and still return kQelOk.
uint32_t DWordDocController::InteractionMode() const {
    return callbackList ? callbackList->state : 0;
}

// Both services are stored only when both are present, so a platform without a callback list
// leaves the earlier pair in place. The rectangle is checked last: an empty one is refused
// although the new platform has already been taken over.
QelError DWordDocController::Attach(const ViewRect& rect, IPlatformModelExtender* p) {
    if (!p)
        return docCtrlErrNULLPointer;
    CallbackList* list = p->GetCallbackList();
    if (!list)
        return docCtrlErrNULLPointer;
    platform = p;
    callbackList = list;
    return SetViewRect(rect);
}

// A file that was closed on entry is opened read-only and closed again, whatever the detection
// returned. kindOut starts as unknown. lineEndOut is not reset here, so LoadFile and OpenFile pass
// a variable that already holds 0.
QelError DWordDocController::DetectFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) {
    if (!file || !kindOut)
        return docCtrlErrNULLPointer;
    *kindOut = kFileKindUnknown;
    bool wasOpen = false;
    QelError e = file->IsOpen(&wasOpen);
    if (e != kQelOk)
        return e;
    if (!wasOpen) {
        e = file->Open(kVFileReadOnly);
        if (e != kQelOk)
            return e;
    }
    e = DetectOpenFile(file, wasOpen, kindOut, lineEndOut);
    bool open = false;
    if (!wasOpen && file->IsOpen(&open) == kQelOk && open)
        (void)file->Close();
    return e;
}

// Tries container formats first and guesses at text last: an OLE compound file, else a docx
// package, then the marks in the first 128 bytes, then the UTF-16, UTF-8 and plain text sniffers.
// The first hit decides. A compound file that is neither a known Word document nor an encrypted
// package still goes on to the later tests.
QelError DWordDocController::DetectOpenFile(VFile* file, bool wasOpen, uint32_t* kindOut,
                                            uint32_t* lineEndOut) {
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e != kQelOk)
        return e;
    // The container tests close the file, so this opens it again before bytes are read from it
    // directly.
    auto ensureOpen = [file]() -> QelError {
        bool open = false;
        QelError r = file->IsOpen(&open);
        if (r == kQelOk && !open)
            r = file->Open(kVFileReadOnly);
        return r;
    };

    if (OleIsCompoundFile(file)) {
        (void)file->Close();
        OleStorageState* storage = nullptr;
        e = OleStorageOpen(file, 0, &storage);
        if (e != kQelOk)
            return e;
        OleStreamState* stream = nullptr;
        if (OleStorageOpenStreamForReadIgnoringCase(storage, "WordDocument", &stream) == kQelOk) {
            uint8_t id[2];
            uint32_t got = 0;
            if (OleStreamRead(stream, 2, id, &got) == kQelOk && got == 2) {
                // The identifier is stored low byte first: the bytes EC A5 give 0xEC + 0xA5 * 256
                // = 0xA5EC, the mark of the binary format since Word 97.
                const uint32_t ident = uint32_t(id[0]) | uint32_t(id[1]) << 8;
                if (ident == 0xA5EC)
                    *kindOut = kFileKindDoc;
                else if (IsOlderWordIdent(ident))
                    *kindOut = kFileKindOldDoc;
            }
            (void)OleStreamCloseAndClear(&stream);
        }
        (void)OleStorageClose(storage);
        // A password-protected docx is a compound file as well, but has no WordDocument stream to
        // identify it. The encryption test therefore runs only when the identifier has decided
        // nothing.
        if (*kindOut == kFileKindUnknown) {
            uint32_t encrypted = 0;
            e = OleIsEncryptedPackage(file, &encrypted);
            if (e != kQelOk)
                return e;
            if (encrypted)
                *kindOut = kFileKindEncryptedPackage;
        }
    } else {
        bool open = false;
        if (file->IsOpen(&open) == kQelOk && open)
            (void)file->Close();
        // "Not a Word document" is an answer and lets the search go on; any other error is a real
        // failure and ends the detection.
        e = factory->CheckPackage(file);
        if (e == kQelOk)
            *kindOut = kFileKindDocx;
        else if (e != wordErrNotWordDocument)
            return e;
        // The check was made on a closed file. A caller that came with an open file gets it open
        // again, after a docx hit too.
        if (wasOpen) {
            e = ensureOpen();
            if (e != kQelOk)
                return e;
        }
    }
    if (*kindOut != kFileKindUnknown)
        return kQelOk;

    // The name test: an exact ".txt" ending, letter case included.
    VString name;
    bool txtName = false;
    if (file->GetFileName(&name) == kQelOk && name.GetLength() >= 4) {
        const WCHAR* units = name.GetWideText();
        const uint32_t n = name.GetLength();
        // For "a.txt" n is 5, and units 1 to 4 are compared. "A.TXT" does not match, while a file
        // named just ".txt" does.
        txtName = units && units[n - 4] == u'.' && units[n - 3] == u't' && units[n - 2] == u'x' &&
                  units[n - 1] == u't';
    }
    e = ensureOpen();
    if (e != kQelOk)
        return e;
    uint8_t head[kHeadSize];
    // A file shorter than 128 bytes is read in full. An empty one is not read at all, which leaves
    // got at 0, and the content tests then find nothing.
    const uint32_t want = size < kHeadSize ? size : kHeadSize;
    uint32_t got = 0;
    e = file->SeekTo(0);
    if (e == kQelOk && want)
        e = file->Read(want, head, &got);
    // Running into the end of the file is no failure here, since got says how many bytes of head
    // are filled.
    if (e != kQelOk && e != vfileErrEOF)
        return e;

    // The name wins over the content marks: a ".txt" file that starts like RTF or holds HTML tags
    // goes straight to the text sniffers.
    if (!txtName) {
        *kindOut = KindOfHead(head, got);
        if (*kindOut != kFileKindUnknown)
            return kQelOk;
    }
    // Each sniffer runs only if the one before succeeded without finding a kind. SniffPlainText is
    // also told whether the name ended in ".txt".
    e = scribon::SniffUtf16Text(file, kindOut, lineEndOut);
    if (e == kQelOk && *kindOut == kFileKindUnknown)
        e = scribon::SniffUtf8Text(file, kindOut, lineEndOut);
    if (e == kQelOk && *kindOut == kFileKindUnknown)
        e = scribon::SniffPlainText(file, kindOut, lineEndOut, txtName);
    return e;
}

// Keeps a model that already exists, whatever the kind. Text kinds get the .doc model, because the
// converter turns text into a working .doc. Kinds that are recognised but have no model here, such
// as RTF, HTML, PDF or an older Word file, end in wordErrNotWordDocument.
QelError DWordDocController::CreateModel(uint32_t kind) {
    if (model)
        return kQelOk;
    uint32_t wanted;
    if (kind == kFileKindDocx)
        wanted = kModelKindDocx;
    else if (kind == kFileKindDoc || IsTextKind(kind))
        wanted = kModelKindDoc;
    else
        return wordErrNotWordDocument;
    model = factory->NewModel(wanted);
    if (!model)
        return docCtrlErrMemoryError;
    modelKind = wanted;
    // A helper handed out during an earlier document is moved on to the new model, so its holders
    // need not fetch it again.
    if (imeHelper)
        imeHelper->Attach(model, this);
    return kQelOk;
}

// Builds the view and the record of services it starts with. The record holds a raw pointer to the
// model, so ReleaseModel frees it along with the model. After a failed Initialise the view object
// stays in place, and the caller has to clean up, as LoadFile and OpenFile do.
QelError DWordDocController::CreateView() {
    if (view)
        return kQelOk;
    view = factory->NewView();
    if (!view)
        return docCtrlErrMemoryError;
    if (!viewStartup) {
        // Zeroed memory leaves canvasManager null for a platform that has none. As it comes from
        // calloc, ReleaseModel has to give it back with std::free and not with delete.
        viewStartup = static_cast<ViewStartupRecord*>(std::calloc(1, sizeof(ViewStartupRecord)));
        if (!viewStartup)
            return docCtrlErrMemoryError;
        viewStartup->dispatcher = platform ? platform->GetListenerMap() : nullptr;
        viewStartup->model = model;
        viewStartup->selectionChanger = model ? model->GetSelectionChanger() : nullptr;
        viewStartup->timerManager = platform ? platform->GetTimerManager() : nullptr;
        viewStartup->callbackList = callbackList;
        viewStartup->resourceManager = platform ? platform->GetResourceManager(0) : nullptr;
        viewStartup->platform = platform;
        // Only the word program's platform object has a canvas; the models' services have none.
        if (auto* views = dynamic_cast<IPlatformExtender*>(platform))
            viewStartup->canvasManager = views->GetCanvasManager();
    }
    // SetViewRect only stores the rectangle while there is no view, so it is handed over here,
    // before Initialise.
    view->SetLayoutRect(viewRect);
    return view->Initialise(viewStartup);
}

// An existing converter is kept, because WriteBack later needs the source file recorded in that
// same object.
QelError DWordDocController::EnsureTextConverter() {
    if (!textConverter) {
        textConverter = factory->NewTextConverter();
        if (textConverter)
            textConverter->Attach(platform);
    }
    // A program without a text converter cannot take text files at all.
    return textConverter ? kQelOk : wordErrNotWordDocument;
}

// Each step runs only while e is still kQelOk: detect the kind, create the model, convert text to
// a working .doc, load, rename the working file, create the view, lay it out. A failure in any of
// them ends in Close, which releases the model and the view.
QelError DWordDocController::LoadFile(VFile* file, const CpRange* option, DocumentId* idOut,
                                      uint32_t modelArgument) {
    importedFromText = 0;
    loadOption = option;
    if (!file)
        return docCtrlErrNULLPointer;
    VFile* work = nullptr;
    uint32_t kind = 0, lineEnd = 0;
    QelError e = DetectFileType(file, &kind, &lineEnd);
    fileKind = kind;
    lineEndKind = lineEnd;
    if (e == kQelOk)
        e = CreateModel(kind);
    if (e == kQelOk && IsTextKind(kind)) {
        e = EnsureTextConverter();
        if (e == kQelOk)
            e = textConverter->ImportText(file, kind, lineEnd, &work);
        if (e == kQelOk) {
            // From here on file means the working .doc, so the model loads that and not the text.
            // The caller's own file object is left to the caller.
            file = work;
            importedFromText = 1;
        }
    }
    if (e == kQelOk) {
        uint32_t flags = 0;
        e = model->LoadDocument(file, platform, 0, 0, loadOption, &flags, modelArgument);
    }
    if (e == kQelOk && importedFromText)
        e = textConverter->RenameWorkFile(model);
    if (e == kQelOk)
        e = CreateView();
    if (e == kQelOk)
        e = view->LayOutFirst();
    if (e == kQelOk)
        pendingPen.pending = 0;
    // Asked for before the failure branch, because Close deletes the model. The caller can thus
    // get an identifier even when loading fails.
    if (model && idOut)
        (void)model->GetDocumentId(idOut);
    if (e != kQelOk) {
        (void)Close();
        // A working .doc the model never took (or took under the name it had before the rename) is
        // ours to remove: nothing would ever find it again.
        if (work)
            (void)work->DeleteFromDisk();
    }
    // The file object belongs to this method after a success as well. For a file that is not text
    // it is null, and the delete does nothing.
    delete work;
    return e;
}

// Opens a document together with its view state, or adds a view to the one already open. With a
// model present it only compares identifiers, and a match goes straight to the view step. The same
// viewState goes to OpenDocument and then to RestoreLayout, so it is created before either.
QelError DWordDocController::OpenFile(VFile* file, DocumentId* id, uint8_t createView, uint32_t openMode) {
    importedFromText = 0;
    if (!file || !id)
        return docCtrlErrNULLPointer;
    if (!viewState) {
        viewState = new (std::nothrow) DWordViewState();
        if (!viewState)
            return docCtrlErrMemoryError;
    }
    QelError e = kQelOk;
    VFile* work = nullptr;
    if (model) {
        DocumentId current{};
        e = model->GetDocumentId(&current);
        if (e != kQelOk)
            return HandleError(e);
        // Another document is open: refuse, and leave that document as it is.
        if (current.id != id->id)
            return docCtrlErrOtherDocumentOpen;
    } else {
        uint32_t kind = 0, lineEnd = 0;
        e = DetectFileType(file, &kind, &lineEnd);
        if (e == kQelOk) {
            fileKind = kind;
            lineEndKind = lineEnd;
            e = CreateModel(kind);
        }
        if (e == kQelOk && IsTextKind(kind)) {
            e = EnsureTextConverter();
            if (e == kQelOk)
                e = textConverter->OpenTextWorkFile(file, id->id, &work);
            if (e == kQelOk) {
                importedFromText = 1;
                file = work;
            }
        }
        if (e == kQelOk) {
            e = model->OpenDocument(file, platform, id, viewState, openMode);
            if (e == wpdmErrWorkingFileIsTooNew)
                e = docCtrlErrWorkingFileIsTooNew;
        }
        if (e == kQelOk && importedFromText)
            e = textConverter->RenameWorkFile(model);
    }
    if (e == kQelOk) {
        // With a view already there, nothing is laid out again. If no view was asked for,
        // viewState is kept, so a later call with createView set can still restore the layout from
        // it.
        if (view) {
            pendingPen.pending = 0;
        } else if (createView) {
            e = CreateView();
            if (e == kQelOk)
                e = view->RestoreLayout(viewState);
            // Used once and then dropped, whether or not the restore worked. The null pointer
            // makes the next OpenFile or Suspend create a new state.
            delete viewState;
            viewState = nullptr;
            if (e == kQelOk)
                pendingPen.pending = 0;
        }
    }
    if (model)
        (void)model->GetDocumentId(id);
    if (e != kQelOk) {
        // The model goes without closing its document, so its work files stay for a later recovery.
        ReleaseModel();
        modelKind = kModelKindNone;
        importedFromText = 0;
    }
    delete work;
    return e;
}

QelError DWordDocController::Save(DocumentId* idOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    QelError flushed = FlushPendingPenUp();
    if (flushed != kQelOk)
        return flushed;
    if (!model)
        return docCtrlErrNULLPointer;
    if (viewStartup && view)
        view->ResetRenderState();
    QelError e = model->Save();
    // Read before the error handling below, since HandleError may delete the model.
    if (idOut)
        (void)model->GetDocumentId(idOut);
    // The read-only and no-storage codes come back without HandleError, so a document that cannot
    // be written stays open and the user's changes stay with it.
    if (e == vfileErrInvalidOpenMode)
        return docCtrlErrFileReadOnly;
    if (e == wpdmErrReadOnly || e == wpdmErrNoStorageForCopy)
        return e;
    if (e != kQelOk)
        return HandleError(e);
    // The model has only saved the working .doc. This writes the document's text back to the
    // source text file, in the kind and with the line ending kept in fileKind and lineEndKind.
    if (importedFromText) {
        e = EnsureTextConverter();
        if (e == kQelOk)
            e = textConverter->WriteBack(model, fileKind, lineEndKind);
    }
    return e;
}

// Document kinds are saved by the model itself. For a text kind the converter writes the target,
// then the current document is closed and the new text file is loaded in its place, so model and
// view are different objects afterwards. Callers must not keep pointers to them across this call.
QelError DWordDocController::SaveAs(VFile* file, DocumentId* idOut, uint8_t modelFlag, uint32_t kind) {
    if (!model || !file)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk)
        return e;
    if (!model)
        return docCtrlErrNULLPointer;
    // A text document saved as a document leaves its working .doc behind for good: the model drops it.
    if (importedFromText && !IsTextKind(kind)) {
        importedFromText = 0;
        modelFlag = 1;
    }
    if (!IsTextKind(kind)) {
        e = model->SaveAs(file, modelFlag);
    } else {
        e = EnsureTextConverter();
        if (e == kQelOk)
            e = textConverter->SaveAsText(model, file, kind, lineEndKind);
        // The text file is the document from now on: close the old one and load the text.
        if (e == kQelOk)
            e = Close();
        if (e == kQelOk)
            e = LoadFile(file, loadOption, nullptr, 0);
    }
    if (idOut && model)
        (void)model->GetDocumentId(idOut);
    if (e == kQelOk) {
        fileKind = kind;
        return kQelOk;
    }
    // Returned without HandleError, so a target that cannot be created, or a lack of room for the
    // copy, does not by itself close the document.
    if (e == vfileErrCantCreateFile || e == wpdmErrNoStorageForCopy)
        return e;
    return HandleError(e);
}

// A kind other than kFileKindDoc produces a docx. The open document is not touched. The platform
// is optional: without it a failure caused by full storage keeps its original code and is not
// turned into docCtrlErrLowStorage.
QelError DWordDocController::CreateBlankDocument(VFile* file, uint32_t kind) {
    if (!file)
        return docCtrlErrNULLPointer;
    QelError e = kQelOk;
    if (kind == kFileKindDoc) {
        auto* builder = new (std::nothrow) DocBuilder();
        if (!builder)
            return docCtrlErrMemoryError;
        e = builder->WriteDocFile(file, nullptr, kFileKindDoc, platform ? platform->GetSystemEncoding() : 3);
        delete builder;
    } else {
        auto* writer = new (std::nothrow) BlankDocxWriter();
        if (!writer)
            return docCtrlErrMemoryError;
        e = CreateBlankDocx(writer, file);
        delete writer;
    }
    if (e != kQelOk && platform && platform->IsStorageFullError(e))
        e = docCtrlErrLowStorage;
    return e;
}

// For an imported text the path of the working .doc is copied before the model closes, because the
// file can be deleted only after that and the model is gone by then. If the copy fails,
// CloseDocument is skipped and no file is deleted. The model and view are released in every case,
// and the first error is returned.
QelError DWordDocController::Close() {
    QelError first = kQelOk;
    VFile workFile;
    bool haveWork = false;
    const uint8_t fromText = importedFromText;
    if (fromText && model) {
        VFile* doc = model->GetFile();
        first = doc ? workFile.CopyPathFrom(*doc) : docCtrlErrNULLPointer;
        haveWork = first == kQelOk;
    }
    if (view)
        view->DetachFromModel();
    if (model && first == kQelOk) {
        const QelError e = model->CloseDocument();
        if (first == kQelOk)
            first = e;
    }
    if (fromText && haveWork) {
        bool open = false;
        if (workFile.IsOpen(&open) == kQelOk && open)
            (void)workFile.Close();
        (void)workFile.DeleteFromDisk();
    }
    importedFromText = 0;
    ReleaseModel();
    modelKind = kModelKindNone;
    return first;
}

// Stores the layout in viewState before passing it to SaveRecoveryState, so that the recovery data
// can include the layout. Everything is released afterwards even if saving failed. CloseDocument
// is not called, as in the failure branch of OpenFile.
QelError DWordDocController::Suspend() {
    QelError e = kQelOk;
    if (!viewState) {
        viewState = new (std::nothrow) DWordViewState();
        if (!viewState)
            e = docCtrlErrMemoryError;
    }
    if (e == kQelOk && view)
        e = view->SaveLayout(viewState);
    if (e == kQelOk && model)
        e = model->SaveRecoveryState(viewState);
    ReleaseModel();
    modelKind = kModelKindNone;
    importedFromText = 0;
    return e;
}

// Can be called repeatedly, since each pointer is set to null after its object goes. modelKind and
// importedFromText are left alone here: Close, Suspend, HandleError and OpenFile reset them on
// their own.
void DWordDocController::ReleaseModel() {
    // The view goes first: its panes and pictures still refer to the model.
    delete view;
    view = nullptr;
    delete model;
    model = nullptr;
    delete viewState;
    viewState = nullptr;
    std::free(viewStartup);
    viewStartup = nullptr;
    // The converter's record of the source text goes with it, so the next text document starts
    // with a new converter.
    delete textConverter;
    textConverter = nullptr;
    // Detached, not released: the next CreateModel attaches the same helper again, and until then
    // its calls find a null model.
    if (imeHelper)
        imeHelper->Attach(nullptr, this);
}

// Decides whether a failure costs the document. A view error counts as cured if Reformat succeeds,
// and the caller then gets kQelOk. A full storage keeps the document if a new layout succeeds, but
// the caller still gets the code. Any other failure drops the view and the model. After an error
// from here a caller must check both pointers before using them.
QelError DWordDocController::HandleError(QelError code) {
    if (IsWordViewError(code) && view) {
        view->DiscardPendingMessages();
        // The result replaces the original code, so a full storage met during this layout is still
        // caught by the next test.
        code = view->Reformat();
    }
    if (code != kQelOk && model && view && platform && platform->IsStorageFullError(code)) {
        // A full storage refused the change and the model took it back: the document stays as its work
        // files hold it, and the view is laid out from it again, so the screen shows just that.
        view->DiscardPendingMessages();
        if (view->Reformat() == kQelOk)
            return code;
    }
    if (code != kQelOk) {
        if (view) {
            view->DiscardPendingMessages();
            view->DetachFromModel();
        }
        // CloseDocument is not called on this path, unlike in Close; the model is simply deleted.
        ReleaseModel();
        modelKind = kModelKindNone;
        importedFromText = 0;
    }
    return code;
}

QelError DWordDocController::SetViewRect(const ViewRect& rect) {
    // An empty rectangle is a caller's slip, not a reason to lose the open document.
    if (rect.width < 1 || rect.height < 1)
        return docCtrlErrNULLPointer;
    // Stored even without a view; CreateView passes it on to the view it makes later.
    viewRect = rect;
    if (!view)
        return kQelOk;
    const QelError e = view->SetViewRect(rect, 0x7fff7fff, 0x7fff7fff);
    return e == kQelOk ? kQelOk : HandleError(e);
}

// Answers 1 only when both parts are present. A document opened by OpenFile with createView at 0
// therefore does not count until a view has been added.
QelError DWordDocController::HasDocument(uint8_t* out) const {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = model && view ? 1 : 0;
    return kQelOk;
}

QelError DWordDocController::IsModified(uint8_t* out) {
    if (!model || !out)
        return docCtrlErrNULLPointer;
    return model->IsModified(out);
}

QelError DWordDocController::GetViewRect(ViewRect* out) const {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = viewRect;
    return kQelOk;
}

QelError DWordDocController::GetViewListener(IListener** out) {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = view ? view->GetListener() : nullptr;
    return *out ? kQelOk : docCtrlErrNULLPointer;
}

// Does not finish a pending pen stroke, so a repaint in the middle of a drag leaves the drag
// running.
QelError DWordDocController::Paint(const ViewRect& area) {
    if (!view)
        return docCtrlErrNULLPointer;
    const QelError e = view->Paint(area);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::Reformat() {
    if (!view)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    // An error from the flush takes precedence; a view that has gone without one is reported as
    // docCtrlErrNULLPointer.
    if (e != kQelOk || !view)
        return e != kQelOk ? e : docCtrlErrNULLPointer;
    e = view->Reformat();
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::CloseOtherPanes() {
    if (!view)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk || !view)
        return e != kQelOk ? e : docCtrlErrNULLPointer;
    e = view->CloseOtherPanes();
    // With no other pane open the wanted state is already there. Treated as an error, this code
    // would reach HandleError and could close the document.
    if (e == wordViewErrNothingToClose)
        e = kQelOk;
    return e == kQelOk ? kQelOk : HandleError(e);
}

// The view's counterpart to ModelCommand, with the same flush and second pointer check. It has no
// editing gate, so callers that depend on the interaction mode test it themselves, as ScrollView
// does.
QelError DWordDocController::ViewCommand(QelError (*command)(IDocControllerView*, const void*),
                                         const void* arg) {
    if (!view)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk)
        return e;
    if (!view)
        return docCtrlErrNULLPointer;
    e = command(view, arg);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::ScrollLine(uint32_t direction, uint32_t pane) {
    const uint32_t args[2] = {direction, pane};
    return ViewCommand(
        [](IDocControllerView* v, const void* a) {
            const auto* w = static_cast<const uint32_t*>(a);
            return v->ScrollLine(w[0], w[1]);
        },
        args);
}

QelError DWordDocController::ScrollPage(uint32_t direction, uint32_t pane) {
    const uint32_t args[2] = {direction, pane};
    return ViewCommand(
        [](IDocControllerView* v, const void* a) {
            const auto* w = static_cast<const uint32_t*>(a);
            return v->ScrollPage(w[0], w[1]);
        },
        args);
}

QelError DWordDocController::ScrollView(int32_t dx, int32_t dy) {
    if (!view)
        return docCtrlErrNULLPointer;
    // This kind of scrolling works only in modes 2 and 3. The mode is tested before ViewCommand,
    // so a refused scroll does not end a pending pen stroke.
    const uint32_t mode = InteractionMode();
    if (mode != 2 && mode != 3)
        return kQelOk;
    const int32_t args[2] = {dx, dy};
    return ViewCommand(
        [](IDocControllerView* v, const void* a) {
            const auto* w = static_cast<const int32_t*>(a);
            return v->ScrollView(w[0], w[1]);
        },
        args);
}

// Stories go by number: 1 for footnotes, 3 for comments, 4 for endnotes. HasFootnotes,
// IsFootnotePaneOpen and their siblings pass the same numbers, so a change here has to be made
// there too.
QelError DWordDocController::ShowFootnotes() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(1); }, nullptr);
}

QelError DWordDocController::ShowEndnotes() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(4); }, nullptr);
}

QelError DWordDocController::ShowComments() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(3); }, nullptr);
}

QelError DWordDocController::GoToBookmark(uint32_t index) {
    return ViewCommand([](IDocControllerView* v,
                          const void* a) { return v->GoToBookmark(*static_cast<const uint32_t*>(a)); },
                       &index);
}

// ---- Further editing commands and queries -----------------------------------------------------------

QelError DWordDocController::ModelCall(bool editing, const std::function<QelError(IModel*)>& command) {
    if (!model)
        return docCtrlErrNULLPointer;
    const QelError flushed = FlushPendingPenUp();
    if (flushed != kQelOk)
        return flushed;
    if (!model)
        return docCtrlErrNULLPointer;
    // Repeats the gate of ModelCommand. The two have to stay alike, or an edit refused on one path
    // would be let through on the other.
    if (editing && (InteractionMode() != 3 || (editGate && !editGate())))
        return kQelOk;
    return Checked(command(model));
}

// flushFirst is false for the two callers that move the caret, which leave a pending pen stroke as
// it is. The other callers pass true and need the second check of view.
QelError DWordDocController::ViewCall(bool flushFirst,
                                      const std::function<QelError(IDocControllerView*)>& command) {
    if (!view)
        return docCtrlErrNULLPointer;
    if (flushFirst) {
        const QelError flushed = FlushPendingPenUp();
        if (flushed != kQelOk)
            return flushed;
        if (!view)
            return docCtrlErrNULLPointer;
    }
    return Checked(command(view));
}

QelError DWordDocController::DeleteBackward() {
    // Empty text at a caret is the model's backspace.
    return ModelCall(true, [](IModel* m) { return m->InsertText(nullptr, 0); });
}

// The page break is a form feed character and takes the same path as typed text, editing gate
// included. InsertParagraphMark does likewise with a carriage return.
QelError DWordDocController::InsertPageBreak() {
    VString mark;
    const QelError e = mark.SetBytes("\f", 1, kVStringCp1252);
    return e != kQelOk ? e : InsertText(&mark);
}

QelError DWordDocController::InsertTableRow(uint32_t placement) {
    return ModelCall(true, [placement](IModel* m) { return m->InsertTableRow(placement); });
}

QelError DWordDocController::DeleteTableRow() {
    return ModelCall(true, [](IModel* m) { return m->DeleteTableRow(); });
}

QelError DWordDocController::IncreaseIndent() {
    return ModelCall(true, [](IModel* m) { return m->IncreaseIndent(); });
}

QelError DWordDocController::DecreaseIndent() {
    return ModelCall(true, [](IModel* m) { return m->DecreaseIndent(); });
}

QelError DWordDocController::RenameBookmark(uint32_t index, const VString* name) {
    return ModelCall(true, [index, name](IModel* m) { return m->RenameBookmark(index, name); });
}

QelError DWordDocController::ApplyCharacterFormat(DCharFormat* format) {
    // With a document open, a null format means that there is nothing to apply. Without one the
    // call goes on, so that ModelCall reports the missing model.
    if (model && !format)
        return kQelOk;
    return ModelCall(true, [format](IModel* m) { return m->ApplyCharacterFormat(format); });
}

QelError DWordDocController::ApplyParagraphFormat(DParaFormat* format) {
    if (model && !format)
        return kQelOk;
    return ModelCall(true, [format](IModel* m) { return m->ApplyParagraphFormat(format); });
}

QelError DWordDocController::ApplyListFormat(IListFormat* format, IListManager* manager, uint8_t flags) {
    if (!manager)
        return docCtrlErrNULLPointer;
    return ModelCall(true, [=](IModel* m) { return m->ApplyListFormat(format, manager, flags); });
}

QelError DWordDocController::ToggleList(uint32_t listNumber) {
    // Taking paragraphs into or out of a list is an edit like any other: outside the editing mode the
    // document stays as it is.
    return ModelCall(true, [listNumber](IModel* m) {
        IListManager* manager = nullptr;
        IListFormat *wanted = nullptr, *current = nullptr;
        QelError e = m->CreateListManager(&manager);
        if (e == kQelOk && !manager)
            e = docCtrlErrMemoryError;
        // listNumber counts only as zero or not zero: 1 and 5 lead to the same default format.
        if (e == kQelOk)
            e = manager->CreateDefaultFormat(listNumber != 0, &wanted);
        uint8_t mixed = 0, restart = 0;
        if (e == kQelOk)
            e = m->GetListFormat(&current, &mixed, &restart);
        // This is the toggle: a selection that already reports a list format gets null, which
        // takes it out of the list, and otherwise the default format is applied.
        if (e == kQelOk)
            e = m->ApplyListFormat(current ? nullptr : wanted, manager, 0);
        // An error in the steps above skips the rest instead of returning, so the formats and the
        // manager are given back after a failure as well. Those never obtained are still null.
        if (current)
            current->Release();
        if (wanted)
            wanted->Release();
        delete manager;
        return e;
    });
}

QelError DWordDocController::Find(const VString* text, uint32_t options, IFindProgressCallback* callback,
                                  uint32_t* resultOut) {
    // Searching is no edit, so it is allowed outside mode 3, while Replace and ReplaceAll pass
    // true and are held back there.
    return ModelCall(false, [=](IModel* m) { return m->Find(text, options, callback, resultOut); });
}

QelError DWordDocController::Replace(const VString* search, const VString* replacement, uint32_t options,
                                     IFindProgressCallback* callback, uint32_t* resultOut) {
    return ModelCall(
        true, [=](IModel* m) { return m->Replace(search, replacement, options, callback, resultOut); });
}

QelError DWordDocController::ReplaceAll(const VString* search, const VString* replacement, uint32_t options,
                                        IFindProgressCallback* callback, uint32_t* countOut,
                                        uint32_t* resultOut) {
    return ModelCall(true, [=](IModel* m) {
        return m->ReplaceAll(search, replacement, options, callback, countOut, resultOut);
    });
}

// Asks about the story that holds the selection, which need not be the main text. A null formatOut
// is accepted and does nothing, but only after the model has been checked. GetParagraphFormat
// follows the same pattern.
QelError DWordDocController::GetCharacterFormat(DCharFormat* formatOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    if (!formatOut)
        return kQelOk;
    uint32_t story = 0;
    QelError e = model->GetSelectionStory(&story);
    if (e == kQelOk)
        e = model->GetCharacterFormat(story, formatOut);
    return Checked(e);
}

QelError DWordDocController::GetParagraphFormat(DParaFormat* formatOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    if (!formatOut)
        return kQelOk;
    uint32_t story = 0;
    QelError e = model->GetSelectionStory(&story);
    if (e == kQelOk)
        e = model->GetParagraphFormat(story, formatOut);
    return Checked(e);
}

QelError DWordDocController::CreateListManager(IListManager** managerOut) {
    if (!model || !managerOut)
        return docCtrlErrNULLPointer;
    return Checked(model->CreateListManager(managerOut));
}

// A list id of 0 means that the selection is in no list. After a failure inListOut keeps its old
// value, so callers have to look at the returned code.
QelError DWordDocController::IsSelectionInList(IListFormat* format, IListManager* manager,
                                               uint8_t* inListOut) {
    if (!model || !inListOut)
        return docCtrlErrNULLPointer;
    uint32_t listId = 0;
    const QelError e = model->GetSelectionListId(format, manager, &listId);
    if (e == kQelOk)
        *inListOut = listId != 0 ? 1 : 0;
    return Checked(e);
}

QelError DWordDocController::GetSelectionListLevels(uint8_t* levelFlagsOut) {
    if (!model || !levelFlagsOut)
        return docCtrlErrNULLPointer;
    return Checked(model->GetSelectionListLevels(levelFlagsOut));
}

QelError DWordDocController::GetFontCount(uint32_t* countOut) {
    if (!model || !countOut)
        return docCtrlErrNULLPointer;
    return Checked(model->GetFontCount(countOut));
}

QelError DWordDocController::GetFontName(uint32_t index, VString* nameOut) {
    if (!model || !nameOut)
        return docCtrlErrNULLPointer;
    FontDesc font;
    QelError e = model->GetFontName(index, &font);
    if (e == kQelOk)
        e = nameOut->Assign(&font.name);
    return Checked(e);
}

QelError DWordDocController::GetBookmarkName(uint32_t index, VString* nameOut, uint32_t* flagsOut) {
    if (!model || !nameOut || !flagsOut)
        return docCtrlErrNULLPointer;
    return Checked(model->GetBookmarkName(index, nameOut, flagsOut));
}

QelError DWordDocController::ValidateBookmarkName(const VString* name, uint8_t* validOut,
                                                  uint8_t* existsOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    return Checked(model->ValidateBookmarkName(name, validOut, existsOut));
}

QelError DWordDocController::GetHyperlink(VString* addressOut, VString* displayTextOut, uint32_t* flagsOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    return Checked(model->GetHyperlink(addressOut, displayTextOut, flagsOut));
}

QelError DWordDocController::GetSelectionAsFindText(VString* textOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    return Checked(model->GetSelectionAsFindText(textOut));
}

QelError DWordDocController::GetWordCount(uint32_t* countsOut) {
    if (!model)
        return docCtrlErrNULLPointer;
    return Checked(model->GetWordCount(countsOut));
}

// formatOut receives a format that the caller has to Release, as ToggleList does with the one it
// gets from the model. A pending pen stroke is finished first, unlike in GetCharacterFormat. flags
// and hasListOut may be null.
QelError DWordDocController::GetListFormat(IListFormat** formatOut, uint8_t* flags, uint8_t* hasListOut) {
    if (!model || !formatOut)
        return docCtrlErrNULLPointer;
    *formatOut = nullptr;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk)
        return e;
    if (!model)
        return docCtrlErrNULLPointer;
    uint8_t noList = 0, restart = 0;
    e = model->GetListFormat(formatOut, &noList, flags ? flags : &restart);
    // A format alone is not enough: if noList comes back as something other than 0, the answer is
    // 0 although formatOut is set.
    if (e == kQelOk && hasListOut)
        *hasListOut = *formatOut && noList == 0 ? 1 : 0;
    return Checked(e);
}

// Compares the two ends of the story's range, so a story with an empty range, such as 40..40,
// counts as having no text.
QelError DWordDocController::StoryHasText(uint32_t story, uint8_t* out) {
    if (!model || !out)
        return docCtrlErrNULLPointer;
    uint32_t start = 0, end = 0;
    const QelError e = model->GetStoryRange(story, &start, &end);
    if (e == kQelOk)
        *out = start != end ? 1 : 0;
    return Checked(e);
}

QelError DWordDocController::HasFootnotes(uint8_t* out) {
    return StoryHasText(1, out);
}

QelError DWordDocController::HasEndnotes(uint8_t* out) {
    return StoryHasText(4, out);
}

QelError DWordDocController::HasComments(uint8_t* out) {
    return StoryHasText(3, out);
}

QelError DWordDocController::PaneOpen(uint32_t story, uint8_t* out) {
    if (!view || !out)
        return docCtrlErrNULLPointer;
    return Checked(view->IsStoryPaneOpen(story, out));
}

QelError DWordDocController::IsFootnotePaneOpen(uint8_t* out) {
    return PaneOpen(1, out);
}

QelError DWordDocController::IsEndnotePaneOpen(uint8_t* out) {
    return PaneOpen(4, out);
}

QelError DWordDocController::IsCommentPaneOpen(uint8_t* out) {
    return PaneOpen(3, out);
}

// Text boxes are story 5. They can be asked about as a pane, but have no matching Show or Has
// method beside the other stories here.
QelError DWordDocController::IsTextBoxPaneOpen(uint8_t* out) {
    return PaneOpen(5, out);
}

QelError DWordDocController::IsSubPaneOnTop(uint8_t* out) {
    if (!view || !out)
        return docCtrlErrNULLPointer;
    return Checked(view->IsSubPaneOnTop(out));
}

// ---- Further view commands ----------------------------------------------------------------------------

QelError DWordDocController::ViewCommand1(uint32_t direction, uint32_t pixels, uint32_t pane) {
    return ViewCall(true, [=](IDocControllerView* v) { return v->ScrollBy(direction, pixels, pane); });
}

QelError DWordDocController::ScrollToHorizontalPosition(uint32_t pane, uint32_t position) {
    return ViewCall(true,
                    [=](IDocControllerView* v) { return v->ScrollToHorizontalPosition(pane, position); });
}

// Parameters arrive as position, pane, but the view takes pane, position;
// ScrollToHorizontalPosition already has the view's order. All of them are uint32_t, so a swap
// would compile without a warning.
QelError DWordDocController::ScrollToVerticalPosition(uint32_t position, uint32_t pane) {
    return ViewCall(true, [=](IDocControllerView* v) { return v->ScrollToVerticalPosition(pane, position); });
}

QelError DWordDocController::ViewCommand4() {
    return ViewCall(true, [](IDocControllerView* v) { return v->SelectAll(); });
}

QelError DWordDocController::ViewCommand7() {
    return ViewCall(true, [](IDocControllerView* v) { return v->FocusNextPane(); });
}

QelError DWordDocController::ViewCommand9() {
    return ViewCall(true, [](IDocControllerView* v) { return v->ToggleSplit(); });
}

QelError DWordDocController::CloseSubStoryPanes() {
    return ViewCall(true, [](IDocControllerView* v) { return v->CloseSubStoryPanes(); });
}

// caretRectOut must point to a ViewRect, as the cast cannot check it. A pending pen stroke is
// finished first, so the rectangle is the caret's after the stroke.
QelError DWordDocController::ViewCommand8(void* caretRectOut) {
    if (!caretRectOut)
        return docCtrlErrNULLPointer;
    return ViewCall(
        true, [=](IDocControllerView* v) { return v->GetCaretRect(static_cast<ViewRect*>(caretRectOut)); });
}

// Only keys 0 and 2 are handled: 0 becomes direction 2, and 2 becomes direction 3. Other keys
// return kQelOk with scrollOut at 0. When scrollOut is 1 the caret was not moved, and the
// scrolling is left to the caller.
QelError DWordDocController::HandleArrowKey(uint8_t* scrollOut, uint32_t key) {
    if (!view || !scrollOut)
        return docCtrlErrNULLPointer;
    *scrollOut = 0;
    if (key != 0 && key != 2)
        return kQelOk;
    // Without editing there is no caret to move: the main view scrolls the text sideways instead.
    if (InteractionMode() != 3) {
        *scrollOut = 1;
        return kQelOk;
    }
    const uint32_t direction = key == 0 ? 2 : 3;
    return ViewCall(false, [direction](IDocControllerView* v) { return v->MoveCaret(direction, 0); });
}

// directionAndFlags must point to two 32-bit words, the direction first. Both are read before the
// call, so the lambda holds copies and not the caller's pointer. Nothing is written back.
QelError DWordDocController::ViewCommand10(void* directionAndFlags) {
    if (!directionAndFlags)
        return docCtrlErrNULLPointer;
    const auto* words = static_cast<const uint32_t*>(directionAndFlags);
    const uint32_t direction = words[0], flags = words[1];
    return ViewCall(false, [=](IDocControllerView* v) { return v->MoveCaret(direction, flags); });
}

}  // namespace scribon
