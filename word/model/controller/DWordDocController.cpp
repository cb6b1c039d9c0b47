/*
 * Runs one open word-processing document for its host: it detects the file's kind, builds a model
 * and a view through a factory, and forwards pen input, edits, scrolling and saving to them.
 * Attach supplies the platform services and must come before LoadFile or OpenFile. Text files are
 * turned into a work file that the model opens, and Save writes them back. Commands first finish
 * an unfinished pen stroke, then call the model or view. Most failures pass through HandleError,
 * which either repairs the view or releases view and model, so both pointers may be null after a
 * failed call.
 */
#include "word/model/controller/DWordDocController.h"

#include "foundation/base/CallbackList.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "word/layout/IPlatformExtender.h"
#include "word/model/controller/DImeCompositionHelper.h"
#include "word/model/model/DWordViewState.h"
#include "word/model/model/IPlatformModelExtender.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Shared by controllers that were constructed without a factory; it has static storage, so no
// controller may delete it.
DDefaultDocControllerFactory gDefaultFactory;

constexpr uint32_t kHeadSize = 128;

// A range test: a kind numbered between the two ends counts as text, so the order of the
// enumerators matters here.
bool IsTextKind(uint32_t kind) {
    return kind >= kFileKindText && kind <= kFileKindUtf16BeText;
}

// The bound is checked before the compare, so a mark that would run past the bytes read counts as
// absent and memcmp stays inside the head.
bool HeadHas(const uint8_t* head, uint32_t length, uint32_t at, const char* text) {
    const uint32_t n = uint32_t(std::strlen(text));
    return at + n <= length && std::memcmp(head + at, text, n) == 0;
}

// The content tests of a head that is not under a ".txt" name, in their order; 0 when none hits.
uint32_t KindOfHead(const uint8_t* head, uint32_t length) {
    if (length >= 5 && HeadHas(head, length, 0, "{\\rtf"))
        return kFileKindRtf;
    // "Word.Document" has 13 characters. The length test keeps length - 13 from wrapping below
    // zero, as the values are unsigned; with 18 bytes the last start tried is 5.
    if (length >= 18 && HeadHas(head, length, 0, "<?xml")) {
        for (uint32_t at = 1; at <= length - 13; ++at)
            if (HeadHas(head, length, at, "Word.Document"))
                return kFileKindWordXml;
    }
    // The longest marks have 7 characters, hence length - 7 as the last start. With 8 bytes the
    // starts are 0 and 1, and the guard of 8 keeps the subtraction from wrapping. The marks match
    // by exact letter case, so "Html" is no hit.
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

// The factory is borrowed: the destructor does not delete it, so one passed in must outlive the
// controller.
DWordDocController::DWordDocController(IDocControllerFactory* f) : factory(f ? f : &gDefaultFactory) {}

DWordDocController::~DWordDocController() {
    // Releasing the model first also detaches the input helper from it, which matters because a
    // caller of GetImeHelper may still hold a reference after the Release below.
    ReleaseModel();
    if (imeHelper)
        (void)imeHelper->Release();
}

// Creates the helper on first use and keeps it across documents; ReleaseModel detaches it and
// CreateModel attaches the next model. Without a model the call fails and the output stays null.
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
    // This reference belongs to the caller, who must release it. The controller's own is given up
    // in the destructor.
    imeHelper->AddRef();
    *out = imeHelper;
    return kQelOk;
}

// Starts a stroke. If the previous one got no pen-up, it is finished first, so the view sees downs
// and ups in pairs. In mode 4 the pen is ignored and success is returned.
QelError DWordDocController::OnPenDown(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                       uint8_t data) {
    if (!view)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk || InteractionMode() == 4)
        return e;
    // The flush runs view code, so the pointer is tested again instead of trusting the check
    // above.
    if (!view)
        return docCtrlErrNULLPointer;
    e = view->PenDown(a, b, c, point, data);
    if (e != kQelOk)
        return HandleError(e);
    // Recorded after the view accepted the pen-down; a failed one leaves no stroke for
    // FlushPendingPenUp to finish.
    pendingPen.x = point.x;
    pendingPen.y = point.y;
    pendingPen.pending = 1;
    return kQelOk;
}

QelError DWordDocController::OnPenUp(uint32_t a, uint32_t b, uint32_t c, const PenPoint& point,
                                     uint8_t data) {
    // A pen-up without a stroke or a view is no error, which lets FlushPendingPenUp and stray
    // input events call this freely.
    if (!view || !pendingPen.pending || InteractionMode() == 4)
        return kQelOk;
    // Cleared before the view is called, so that a failing or re-entering PenUp cannot cause a
    // second pen-up for the same stroke.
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
    // Moves count while a stroke is open; one that arrives with the pen up is dropped as a
    // success.
    if (!pendingPen.pending || InteractionMode() == 4)
        return kQelOk;
    const QelError e = view->PenMove(target, a, b, point, data);
    if (e != kQelOk)
        return HandleError(e);
    // Keeps the latest point for a later flush. After a down at (10, 10) and a move to (40, 12),
    // FlushPendingPenUp ends the stroke at (40, 12).
    pendingPen.x = point.x;
    pendingPen.y = point.y;
    return kQelOk;
}

// Ends an open stroke at its last recorded point, by way of OnPenUp, so that commands don't run in
// the middle of it. In mode 4 OnPenUp returns success with the stroke still pending. An error from
// here has already been through HandleError, so callers return it as it is.
QelError DWordDocController::FlushPendingPenUp() {
    if (!pendingPen.pending)
        return kQelOk;
    return OnPenUp(0, 1, 0, PenPoint{pendingPen.x, pendingPen.y}, 0);
}

// Common path of the model commands: check, flush, check again, run, handle the error. The command
// is a plain function pointer, so the lambdas passed in can't capture and get their arguments
// through arg. It runs before this method returns, which is why arg may point to a caller's local
// variable.
QelError DWordDocController::ModelCommand(bool editing, QelError (*command)(IModel*, const void*),
                                          const void* arg) {
    if (!model)
        return docCtrlErrNULLPointer;
    const QelError flushed = FlushPendingPenUp();
    if (flushed != kQelOk)
        return flushed;
    if (!model)
        return docCtrlErrNULLPointer;
    // Edits need mode 3. In another mode they are skipped and still report success, so kQelOk does
    // not prove that the document changed. The pen stroke has been flushed by then in either case.
    if (editing && InteractionMode() != 3)
        return kQelOk;
    const QelError e = command(model, arg);
    return e == kQelOk ? kQelOk : HandleError(e);
}

QelError DWordDocController::InsertText(const VString* text) {
    return ModelCommand(
        true, [](IModel* m, const void* a) { return m->InsertText(static_cast<const VString*>(a), 0); },
        text);
}

// Inserts the text that SetInputText stored. The stored text is not cleared, so a second call
// inserts it again.
QelError DWordDocController::InsertInputText() {
    return InsertText(&inputText);
}

// A paragraph mark travels as a one-character text holding a carriage return, and so obeys the
// same mode and flush rules as InsertText.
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
    // ModelCommand carries a single pointer, so both numbers go in an array; the lambda must read
    // them back in this order.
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

// The list passes through a const pointer because of ModelCommand's signature. The lambda may cast
// that away, as the caller handed it in as non-const.
QelError DWordDocController::CutSelection(ExchangeFileList* files) {
    return ModelCommand(
        true,
        [](IModel* m, const void* a) {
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

// Written out instead of using ModelCommand because a full clipboard needs its own exit below. No
// mode is tested, so copying also works where edits are skipped.
QelError DWordDocController::CopySelection(ExchangeFileList* files) {
    if (!model)
        return docCtrlErrNULLPointer;
    QelError e = FlushPendingPenUp();
    if (e != kQelOk)
        return e;
    if (!model)
        return docCtrlErrNULLPointer;
    e = model->CopySelection(files);
    // A full clipboard goes straight to the caller. Through HandleError it could release the
    // document over a copy that merely didn't fit.
    if (e == kQelOk || e == wpdmErrClipboardFull)
        return e;
    return HandleError(e);
}

// Passes false for editing, so a search can be ended in any interaction mode.
QelError DWordDocController::EndFind() {
    return ModelCommand(
        false, [](IModel* m, const void*) { return m->EndFind(); }, nullptr);
}

// A query that leaves an open pen stroke alone. An error from the model still goes through
// HandleError and can release the document.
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

// Read afresh from the callback list at each call, so a change by the platform takes effect at
// once. It is 0 until Attach has succeeded in finding a list. In this class 3 permits edits, 2 and
// 3 permit ScrollView, and 4 suspends pen input.
uint32_t DWordDocController::InteractionMode() const {
    return callbackList ? callbackList->state : 0;
}

QelError DWordDocController::Attach(const ViewRect& rect, IPlatformModelExtender* p) {
    if (!p)
        return docCtrlErrNULLPointer;
    CallbackList* list = p->GetCallbackList();
    if (!list)
        return docCtrlErrNULLPointer;
    // Stored after both checks, so a refused platform leaves the previous one in place. An empty
    // rectangle is rejected later, by SetViewRect, when the new platform is already set.
    platform = p;
    callbackList = list;
    return SetViewRect(rect);
}

// Finds the kind by content, with the file name as a hint for text. The line-end output is handed
// to the text tests alone, so callers set it beforehand, as LoadFile and OpenFile do with zero.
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
    // The detection may have closed and reopened the file on its way, so its state is asked again
    // before closing what was opened here.
    bool open = false;
    if (!wasOpen && file->IsOpen(&open) == kQelOk && open)
        (void)file->Close();
    return e;
}

QelError DWordDocController::DetectOpenFile(VFile* file, bool wasOpen, uint32_t* kindOut,
                                            uint32_t* lineEndOut) {
    // Read now, while the file is open; the branches below may close it, and the size later limits
    // how much of the head is read.
    uint32_t size = 0;
    QelError e = file->GetSize(&size);
    if (e != kQelOk)
        return e;
    // Both branches below can leave the file closed, and the later tests read from it directly.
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
        if (OleStorageOpenStreamForRead(storage, "WordDocument", &stream) == kQelOk) {
            uint8_t id[2];
            uint32_t got = 0;
            if (OleStreamRead(stream, 2, id, &got) == kQelOk && got == 2) {
                // The first two bytes are a little-endian number: EC A5 gives 0xEC + 0xA500 =
                // 0xA5EC. A missing stream or a short read leaves the kind unknown and is not an
                // error.
                const uint32_t ident = uint32_t(id[0]) | uint32_t(id[1]) << 8;
                if (ident == 0xA5EC)
                    *kindOut = kFileKindDoc;
                else if (ident == 0xA5DC)
                    *kindOut = kFileKindOldDoc;
            }
            (void)OleStreamCloseAndClear(&stream);
        }
        (void)OleStorageClose(storage);
        // A compound file without a recognised Word stream may still be an encrypted package. If
        // it isn't, it goes on to the name and content tests below like any other file.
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
        // Three outcomes: success means a docx, wordErrNotWordDocument means keep testing, and
        // another error ends the detection.
        e = factory->CheckPackage(file);
        if (e == kQelOk)
            *kindOut = kFileKindDocx;
        else if (e != wordErrNotWordDocument)
            return e;
        // A file the caller passed in open is opened again here, even when the kind is already
        // settled as docx.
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
    // A ".txt" name skips the content tests, so "a.txt" starting with "%PDF" is still treated as
    // text. "A.TXT" does not match and is judged by its head.
    bool txtName = false;
    if (file->GetFileName(&name) == kQelOk && name.GetLength() >= 4) {
        const WCHAR* units = name.GetWideText();
        const uint32_t n = name.GetLength();
        txtName = units && units[n - 4] == u'.' && units[n - 3] == u't' && units[n - 2] == u'x' &&
                  units[n - 1] == u't';
    }
    e = ensureOpen();
    if (e != kQelOk)
        return e;
    uint8_t head[kHeadSize];
    // The smaller of the file size and 128: a 40-byte file asks for 40. An empty file skips the
    // read, leaves got at 0, and so matches no mark.
    const uint32_t want = size < kHeadSize ? size : kHeadSize;
    uint32_t got = 0;
    e = file->SeekTo(0);
    if (e == kQelOk && want)
        e = file->Read(want, head, &got);
    // Reaching the end of the file is tolerated; the tests use got, the number of bytes that
    // really arrived.
    if (e != kQelOk && e != vfileErrEOF)
        return e;

    if (!txtName) {
        *kindOut = KindOfHead(head, got);
        if (*kindOut != kFileKindUnknown)
            return kQelOk;
    }
    // The text tests run from UTF-16 through UTF-8 to plain text, and stop at the first that sets
    // a kind or fails. The last one is also told whether the name ended in ".txt".
    e = ::SniffUtf16Text(file, kindOut, lineEndOut);
    if (e == kQelOk && *kindOut == kFileKindUnknown)
        e = ::SniffUtf8Text(file, kindOut, lineEndOut);
    if (e == kQelOk && *kindOut == kFileKindUnknown)
        e = ::SniffPlainText(file, kindOut, lineEndOut, txtName);
    return e;
}

QelError DWordDocController::CreateModel(uint32_t kind) {
    // An existing model is kept whatever kind is asked for.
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
    // A helper that outlived the previous document was detached by ReleaseModel and is bound to
    // the new model here.
    if (imeHelper)
        imeHelper->Attach(model, this);
    return kQelOk;
}

// Needs the model and platform in place, since their pointers are put in the startup record. On
// failure the view may already exist half set up; LoadFile and OpenFile then clean up through
// ReleaseModel.
QelError DWordDocController::CreateView() {
    if (view)
        return kQelOk;
    view = factory->NewView();
    if (!view)
        return docCtrlErrMemoryError;
    if (!viewStartup) {
        // Zeroed memory, so canvasManager stays null when the platform has no canvas. It comes
        // from calloc and must go back through free, as ReleaseModel does.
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
    view->SetLayoutRect(viewRect);
    return view->Initialise(viewStartup);
}

QelError DWordDocController::EnsureTextConverter() {
    if (!textConverter)
        textConverter = factory->NewTextConverter();
    // A program without a text converter cannot take text files at all.
    return textConverter ? kQelOk : wordErrNotWordDocument;
}

// A chain in which each step runs if the previous ones succeeded: detect, create the model,
// convert text, load, create the view, lay out. On failure it calls Close, which also removes a
// text work file.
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
            // From here the work file stands in for the text file. The flag is set after the
            // conversion succeeded, because Close deletes the model's file when it is set.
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
    // Must precede Close, which deletes the model. The caller can therefore get an identifier even
    // when loading failed.
    if (model && idOut)
        (void)model->GetDocumentId(idOut);
    if (e != kQelOk)
        (void)Close();
    delete work;
    return e;
}

// Opens a document by its identifier, in one or two steps. With createView zero the model opens
// and viewState is kept; a later call with the same identifier and createView set finds the model,
// skips opening, and restores the layout from that state.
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
            // Gives the model's error the controller's own code, so the host can tell this case
            // apart.
            if (e == wpdmErrWorkingFileIsTooNew)
                e = docCtrlErrWorkingFileIsTooNew;
        }
        if (e == kQelOk && importedFromText)
            e = textConverter->RenameWorkFile(model);
    }
    if (e == kQelOk) {
        if (view) {
            pendingPen.pending = 0;
        } else if (createView) {
            e = CreateView();
            if (e == kQelOk)
                e = view->RestoreLayout(viewState);
            // The restored state has served its purpose once the view exists, and is dropped
            // whether or not the restore worked.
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

// Saves through the model, then for imported text converts the result back. The identifier is
// refreshed even when the save failed.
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
    if (idOut)
        (void)model->GetDocumentId(idOut);
    // These errors skip HandleError, so a document that could not be written for such a reason
    // stays open with its changes.
    if (e == vfileErrInvalidOpenMode)
        return docCtrlErrFileReadOnly;
    if (e == wpdmErrReadOnly || e == wpdmErrNoStorageForCopy)
        return e;
    if (e != kQelOk)
        return HandleError(e);
    // The model saved its work file; WriteBack gets the kind and line ending found when the file
    // was detected. Its error is returned directly, so the document remains open.
    if (importedFromText) {
        e = EnsureTextConverter();
        if (e == kQelOk)
            e = textConverter->WriteBack(model, fileKind, lineEndKind);
    }
    return e;
}

// Closes the document and releases everything, returning the first error. Calling it with nothing
// open succeeds.
QelError DWordDocController::Close() {
    QelError first = kQelOk;
    VFile workFile;
    bool haveWork = false;
    const uint8_t fromText = importedFromText;
    // The work file's path is copied now because the file object is reached through the model,
    // which is gone by the end. If copying fails, CloseDocument is skipped, but the model is still
    // released.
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
    // Deleted after the model has closed its document, and also when that closing failed.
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

// Stores layout and recovery data, then drops the objects without CloseDocument; OpenFile is the
// way back. The release happens even if storing failed.
QelError DWordDocController::Suspend() {
    QelError e = kQelOk;
    if (!viewState) {
        viewState = new (std::nothrow) DWordViewState();
        if (!viewState)
            e = docCtrlErrMemoryError;
    }
    if (e == kQelOk && view)
        e = view->SaveLayout(viewState);
    // Runs after SaveLayout, so the state it receives already holds the layout, and before
    // ReleaseModel, which deletes that state.
    if (e == kQelOk && model)
        e = model->SaveRecoveryState(viewState);
    ReleaseModel();
    modelKind = kModelKindNone;
    importedFromText = 0;
    return e;
}

// Safe to repeat, since each pointer is nulled after its release. The document is not closed, and
// modelKind and importedFromText are left for the callers to reset.
void DWordDocController::ReleaseModel() {
    // The view goes first: its panes and pictures still refer to the model.
    delete view;
    view = nullptr;
    delete model;
    model = nullptr;
    delete viewState;
    viewState = nullptr;
    // Freed after the view, which was given this record in Initialise. It also holds the old
    // model's pointer, so CreateView must build a new one for the next document.
    std::free(viewStartup);
    viewStartup = nullptr;
    delete textConverter;
    textConverter = nullptr;
    if (imeHelper)
        imeHelper->Attach(nullptr, this);
}

// For a view error it tries a reformat; if that works, the document survives and kQelOk replaces
// the error, although the failed operation was not repeated. Any other error, or a failed
// reformat, releases view and model without closing the document. Callers must not use either
// pointer after a nonzero result.
QelError DWordDocController::HandleError(QelError code) {
    if (IsWordViewError(code) && view) {
        view->DiscardPendingMessages();
        code = view->Reformat();
    }
    if (code != kQelOk) {
        if (view) {
            view->DiscardPendingMessages();
            view->DetachFromModel();
        }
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
    // Kept even without a view, because CreateView applies it as the layout rectangle.
    viewRect = rect;
    if (!view)
        return kQelOk;
    const QelError e = view->SetViewRect(rect, 0x7fff7fff, 0x7fff7fff);
    return e == kQelOk ? kQelOk : HandleError(e);
}

// Needs both objects: a document opened with createView zero reports 0 until its view is made.
QelError DWordDocController::HasDocument(uint8_t* out) const {
    if (!out)
        return docCtrlErrNULLPointer;
    *out = model && view ? 1 : 0;
    return kQelOk;
}

QelError DWordDocController::IsModified(uint8_t* out) {
    if (!model || !out)
        return docCtrlErrNULLPointer;
    // The model's error is returned as it is, so this query cannot cost the user the document.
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

// Does not flush the pen, so repainting during a stroke leaves the stroke open.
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
    if (e != kQelOk || !view)
        return e != kQelOk ? e : docCtrlErrNULLPointer;
    // If this fails with a view error, HandleError reformats once more before giving the document
    // up.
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
    // Having no other pane is the wanted end state, so it counts as success and stays out of
    // HandleError.
    if (e == wordViewErrNothingToClose)
        e = kQelOk;
    return e == kQelOk ? kQelOk : HandleError(e);
}

// The view's counterpart of ModelCommand, with the same flush, second check and lifetime rule for
// arg, but no mode test; a command that depends on the mode must test it itself, as ScrollView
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
    // Other modes ignore the scroll and report success. The view is checked before this, so a
    // missing view is an error in any mode.
    const uint32_t mode = InteractionMode();
    if (mode != 2 && mode != 3)
        return kQelOk;
    // Signed here and in the lambda's cast, so that negative distances such as -20 arrive
    // unchanged.
    const int32_t args[2] = {dx, dy};
    return ViewCommand(
        [](IDocControllerView* v, const void* a) {
            const auto* w = static_cast<const int32_t*>(a);
            return v->ScrollView(w[0], w[1]);
        },
        args);
}

QelError DWordDocController::ShowFootnotes() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(1); }, nullptr);
}

QelError DWordDocController::ShowEndnotes() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(4); }, nullptr);
}

QelError DWordDocController::ShowComments() {
    return ViewCommand([](IDocControllerView* v, const void*) { return v->OpenStoryWindow(3); }, nullptr);
}

// Passing the address of the parameter works because ViewCommand runs the lambda before returning.
QelError DWordDocController::GoToBookmark(uint32_t index) {
    return ViewCommand([](IDocControllerView* v,
                          const void* a) { return v->GoToBookmark(*static_cast<const uint32_t*>(a)); },
                       &index);
}
