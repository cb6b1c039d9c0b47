// Scribon's document flows: the open request at start and at every hand-over (restore the recorded
// document, open the named file or start a new one), opening, new documents, closing with the save
// question, suspending at exit, the password request, and the open-document record.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPasswordDialog.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellQuestionDialog.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFormatNoticeDialog.h"
#include "foundation/io/LeftTemporaries.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/WinError.h"
#include "wince/Window.h"
#include "word/doc/builder/DocBuilder.h"
#include "word/docx/CreateBlankDocx.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/app/controller/DWordDocController.h"
#include "foundation/messaging/DPasswordMessage.h"

#include <cstdlib>
#include <cwchar>
#include <new>

namespace scribon {

namespace {

// The part of a path after its last backslash or slash.
const WCHAR* FileNameOf(const WCHAR* path) {
    // Starting at the path itself makes a bare name come back whole: "\Docs\a.doc" gives "a.doc",
    // "a.doc" gives "a.doc", and "\Docs\" gives an empty string. The result points into the
    // caller's buffer, and path must not be null.
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/')
            name = p + 1;
    return name;
}

UINT AppShellMessageBoxAnswer(HMODULE language, HWND owner, UINT caption, UINT text, UINT style) {
    int button = 0;
    // A box that fails to appear reads as Cancel, so callers that compare with IDOK take the
    // branch the user did not have to agree to.
    if (AppShellMessageBox(language, owner, caption, text, style, &button) != kQelOk)
        return IDCANCEL;
    return UINT(button);
}

bool LoadText(HMODULE language, UINT id, WCHAR** out) {
    *out = nullptr;
    // The string belongs to the caller, who releases it with free. As out is set to null first,
    // callers may free it after a failure too.
    return AppShellLoadString(language, id, out) == kQelOk && *out;
}

} // namespace

// ---------------------------------------------------------------------------
// The open-document record.

QelError ScribonReadOpenRecord(WCHAR* path, uint32_t* id, uint32_t* checksum) {
    // Callers pass null for the values they do not need. The outcome of the read is not passed on:
    // an id of 0 is what the callers take as "no document recorded".
    AppShellGetRecoveryValues(kAppShellScribonKey, path, id, checksum);
    return kQelOk;
}

namespace {

QelError WriteRecord(uint32_t id, uint32_t checksum, const WCHAR* path) {
    const DWORD r = AppShellSetRecoveryValues(kAppShellScribonKey, id, checksum, path);
    return r == ERROR_SUCCESS ? kQelOk : QelError(r);
}

} // namespace

QelError DScribonMainView::WriteOpenRecord() {
    // Without a document file the path stays empty; the sweep is then skipped and the record gets
    // the ids with an empty path.
    WCHAR path[260] = {}, name[260] = {};
    if (documentFile)
        (void)documentFile->GetPathAndName(path, name);
    // Every open and every save comes here: the siblings a killed save left beside the document go (the
    // model's saves, the text and new-document writers and the file copy a .doc save starts from name
    // theirs so; one another program still writes is open and stays).
    if (path[0])
        for (const char16_t* prefix : {u"$QS", u"$QT", u"$QL"})
            (void)RemoveLeftTemporariesBeside(path, prefix);
    return WriteRecord(documentId, documentChecksum, path);
}

QelError DScribonMainView::ClearOpenRecord() {
    // Id 0 is the mark of an empty record, the one HasRestorableDocument and OnOpenFileMessage
    // test for.
    return WriteRecord(0, 0, u"");
}

bool DScribonMainView::HasRestorableDocument() {
    if (DocumentShown())
        return false;
    uint32_t id = 0;
    (void)ScribonReadOpenRecord(nullptr, &id, nullptr);
    return id != 0;
}

void DScribonMainView::CleanTempFolder(bool exiting) {
    if (!platform)
        return;
    // The folder string is an array the caller owns, hence delete[] and not the free used for
    // loaded strings.
    WCHAR* folder = nullptr;
    if (platform->GetTempFolder(&folder) != kQelOk || !folder)
        return;
    (void)AppShellCleanTempFolder(kAppShellScribonKey, folder, DocumentShown(), exiting);
    delete[] folder;
}

// ---------------------------------------------------------------------------
// The open request.

QelError DScribonMainView::TakeDocumentType() {
    // Needed after a restore, which opens the document without setting fileType. The file is
    // closed for the detection and opened again for reading whatever the detection says, so the
    // view goes on holding it.
    if (!documentFile)
        return kQelOk;
    (void)documentFile->Close();
    const QelError e = controller->DetectFileType(documentFile, &fileType, &fileDetail);
    (void)documentFile->Open(kVFileReadOnly);
    return e;
}

// Runs in stages: gather the facts, let ScribonPlanOpen choose a step, then restore, close or
// open. The variable next carries the decision between the stages, and an error in e stops the
// later ones. A successful close turns into an open, so one request can close the old document and
// open the new one.
QelError DScribonMainView::OnOpenFileMessage(uint8_t* handled) {
    fileType = 0;
    // The mark is read and then reset at once, so a failure of the last run influences this
    // request and not the ones after it.
    DWORD lastError = 0;
    (void)AppShellGetErrorOccurred(kAppShellScribonKey, &lastError);
    (void)AppShellSetErrorOccurred(kAppShellScribonKey, 0);
    uint32_t reply = 0;
    QelError e = FirstSetUp();
    bool noQuestions = false;
    enum { kClose, kOpen, kEnd } next = kOpen;
    if (!e) {
        uint32_t recorded = 0;
        (void)ScribonReadOpenRecord(nullptr, &recorded, nullptr);
        ScribonOpenCase situation;
        situation.documentShown = DocumentShown();
        situation.recordNamesDocument = recorded != 0;
        situation.startWithoutFile = startWithoutFile != 0;
        situation.lastRunFailed = lastError == 1;
        situation.openDialogShown = openDialogShown != 0;
        // The waiting file is compared with the record when there is a record and a file is
        // wanted; in other cases fileIsRecordedDocument keeps its default.
        if (recorded && !startWithoutFile) {
            WCHAR recordedPath[260] = {}, coming[260] = {};
            (void)ScribonReadOpenRecord(recordedPath, nullptr, nullptr);
            if (AppShellGetFileToOpen(kAppShellScribonKey, coming, 260) == 0)
                situation.fileIsRecordedDocument = ScribonSamePath(recordedPath, coming);
        }
        // The planner asks its questions through this callback, which is true for OK alone.
        const ScribonOpenStep step = ScribonPlanOpen(situation, [this](UINT caption, UINT text) {
            return AppShellMessageBoxAnswer(languageModule, mainWindow, caption, text,
                                            MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        });
        if (step == ScribonOpenStep::kClose) {
            next = kClose;
        } else if (step == ScribonOpenStep::kCloseQuietly) {
            next = kClose;
            noQuestions = true;
        } else if (step == ScribonOpenStep::kRestore) {
            // For a missing file, reply becomes 1 when the user pressed OK and 2 otherwise, while
            // the call itself returns kQelOk. ScribonAfterRestore therefore needs both the error
            // and the reply.
            const QelError restored = RestoreOpenDocument(&reply);
            const ScribonRestoreOutcome outcome = ScribonAfterRestore(restored != kQelOk, reply);
            if (outcome == ScribonRestoreOutcome::kDone)
                e = TakeDocumentType();
            next = outcome == ScribonRestoreOutcome::kOpenInstead ? kOpen : kEnd;
            if (e)
                next = kEnd;
        }
    }
    if (!e && next == kClose) {
        uint8_t cancelled = 0;
        // A cancelled question ends the request with the old document still open. An error also
        // sets next to kOpen, but the test of e below keeps that from opening anything.
        e = CloseDocument(&cancelled, noQuestions);
        if (!e && cancelled)
            next = kEnd;
        else
            next = kOpen;
    }
    if (!e && next == kOpen) {
        CleanTempFolder(false);
        // The flag is taken down before NewDocument runs, so the request for an empty start is
        // used up even if the creation fails.
        if (startWithoutFile) {
            startWithoutFile = 0;
            e = NewDocument();
        } else {
            e = OpenFileToOpen();
        }
    }
    *handled = 1;
    startWithoutFile = 0;
    // Reply 1 is the user's OK to the missing-file question, and it closes the program's main
    // window. This comes last because destroying the window must not precede work that still uses
    // it.
    if (!e && reply == 1 && mainWindow)
        DestroyWindow(mainWindow);
    return e;
}

// Reopens the document named by the record. With a reply pointer, a missing file leads to a
// question and its answer goes there; with null the existence is not acted on and the open itself
// decides. An empty record returns kQelOk with nothing opened.
QelError DScribonMainView::RestoreOpenDocument(uint32_t* reply) {
    if (reply)
        *reply = 0;
    WCHAR path[260] = {};
    (void)ScribonReadOpenRecord(path, &documentId, &documentChecksum);
    if (documentId == 0)
        return kQelOk;
    delete documentFile;
    documentFile = new (std::nothrow) VFile;
    if (!documentFile || documentFile->SetPath(path) != kQelOk)
        return generalErrMemoryError;
    bool exists = false;
    (void)documentFile->Exists(&exists);
    if (reply && !exists) {
        WCHAR* caption = nullptr;
        WCHAR* format = nullptr;
        // Cancel is the starting value, so missing strings or memory end in reply 2, the same as a
        // refusal.
        int answer = IDCANCEL;
        if (LoadText(languageModule, 1050, &caption) && LoadText(languageModule, 1049, &format)) {
            // Room for the whole format, a path of up to 259 characters and the terminator: a
            // format of 40 characters gives 301 units, and 40 + 259 + 1 = 300 fit.
            const size_t capacity = std::char_traits<char16_t>::length(format) + 261;
            WCHAR* text = static_cast<WCHAR*>(calloc(capacity, sizeof(WCHAR)));
            if (text) {
                ScribonFormatBounded(text, capacity, format, {path});
                answer = MessageBoxW(mainWindow, text, caption, MB_OKCANCEL | MB_ICONQUESTION);
                free(text);
            }
        }
        free(caption);
        free(format);
        *reply = answer == IDOK ? 1 : 2;
        return kQelOk;
    }
    ReadViewSettings();
    DocumentId id{documentId, documentChecksum};
    // The first layout goes into the view's buffer, which every paint copies from.
    if (canvasManager)
        canvasManager->immediateDrawing = 0;
    // Two of the errors are questions rather than failures: they ask for a decision and lead to a
    // second OpenFile on the same file and id. Any other error falls through to the failure branch
    // below.
    QelError e = controller->OpenFile(documentFile, &id, 1, 1);
    if (e == wpdmErrChangedFileDecisionNeeded) {
        e = RestoreWithCopy(&id);
    } else if (e == wpdmErrRecoveryDecisionNeeded) {
        const UINT answer =
            AppShellMessageBoxAnswer(languageModule, mainWindow, 145, 146, MB_OKCANCEL | MB_ICONQUESTION);
        // The last argument carries the user's decision, 1 for OK and 2 for anything else.
        e = controller->OpenFile(documentFile, &id, 1, answer == IDOK ? 1 : 2);
    }
    if (canvasManager)
        canvasManager->immediateDrawing = 1;
    // OpenFile receives the id by address, so the pair is copied back before WriteOpenRecord,
    // which writes the members and not this local.
    documentId = id.id;
    documentChecksum = id.checksum;
    if (!e)
        e = WriteOpenRecord();
    NoteReadOnlyFile();
    if (e) {
        SetWindowTextW(mainWindow, kScribonCaption);
        ShowDocumentName();
        return e;
    }
    Refresh(false);
    if (DocumentShown())
        (void)documentFile->Open(kVFileReadOnly);
    ShowDocumentName();
    return kQelOk;
}

// Asks what to do about a document file that has changed since it was recorded. OK copies the file
// as it is now to a free name and then repeats the first open with the same arguments; any other
// answer opens with the decision 2 and makes no copy.
QelError DScribonMainView::RestoreWithCopy(DocumentId* id) {
    const UINT answer =
        AppShellMessageBoxAnswer(languageModule, mainWindow, 140, 142, MB_OKCANCEL | MB_ICONQUESTION);
    if (answer != IDOK)
        return controller->OpenFile(documentFile, id, 1, 2);
    WCHAR path[260] = {}, name[260] = {};
    (void)documentFile->GetPathAndName(path, name);
    // The callback answers whether a name is taken, and the helper goes on trying names until one
    // is free.
    const std::u16string copy = ScribonMakeCopyName(path, [](const std::u16string& p) -> bool {
        return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    // No free name within the limits: the restore fails as any failed restore does.
    if (copy.empty())
        return wordErrNotWordDocument;
    VFile target;
    QelError e = target.SetPath(copy.c_str());
    if (!e)
        e = documentFile->CopyTo(&target);
    // The restore stops if the copy fails, so it does not go on without the copy the user asked
    // for.
    if (e)
        return e;
    e = controller->OpenFile(documentFile, id, 1, 1);
    // The message names the copy whenever it is on disk, even if the open failed, since the user
    // then needs to know where it is.
    if (GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES) {
        WCHAR* caption = nullptr;
        WCHAR* text = nullptr;
        if (LoadText(languageModule, 143, &caption) && LoadText(languageModule, 144, &text)) {
            WCHAR message[2048] = {};
            std::u16string joined = std::u16string(text) + FileNameOf(copy.c_str());
            // The buffer is zeroed and holds 2048 units, so cutting at 2047 leaves the last one as
            // the terminator.
            if (joined.size() > 2047)
                joined.resize(2047);
            for (size_t i = 0; i < joined.size(); ++i)
                message[i] = joined[i];
            MessageBoxW(mainWindow, message, caption, MB_OK | MB_ICONINFORMATION);
        }
        free(caption);
        free(text);
    }
    return e;
}

QelError DScribonMainView::OpenFileToOpen() {
    Refresh(true);
    WCHAR path[260] = {};
    const DWORD r = AppShellGetFileToOpen(kAppShellScribonKey, path, 260);
    if (r != 0)
        return QelError(r);
    // OpenDocumentFile returns nothing and reports its own errors, so kQelOk here means that a
    // file name was there to try, not that the document opened.
    OpenDocumentFile(path);
    Refresh(false);
    return kQelOk;
}

// Opens a file by path and tells the user about failures itself. The open-document record follows
// the outcome: it is written after a successful load and cleared where the path, the type or the
// load is refused, so a later start does not try to restore a document that never opened.
void DScribonMainView::OpenDocumentFile(const WCHAR* path) {
    fileType = 0;
    (void)AppShellEnsureFreeMemory(4);
    QelError e = FirstSetUp();
    if (e || !controller) {
        if (e)
            ReportError(e, 0);
        return;
    }
    // The old file object goes even if the new open fails later. The caller keeps ownership of
    // path; NewDocument deletes its buffer right after this call.
    delete documentFile;
    documentFile = new (std::nothrow) VFile;
    readOnlyUntold = 0;
    if (!documentFile || documentFile->SetPath(path) != kQelOk) {
        ReportError(generalErrMemoryError, 0);
        return;
    }
    ReadViewSettings();
    // A search does not go on into another document.
    SwitchToMainMenuBar();
    // Zero means the path is usable. A problem is reported by its own message, and openFromMenu is
    // reset here because this return skips the reset at the end.
    if (const UINT problem = ScribonPathProblem(path)) {
        (void)ClearOpenRecord();
        if (!DocumentShown())
            SetWindowTextW(mainWindow, kScribonCaption);
        ShowDocumentName();
        openFromMenu = 0;
        ReportPathProblem(problem, path);
        return;
    }
    e = controller->DetectFileType(documentFile, &fileType, &fileDetail);
    if (e)
        (void)ClearOpenRecord();
    // A package's name on what is no package: a damaged document, never text to show.
    if (!e && (fileType == 0 || (fileType >= 7 && fileType <= 10)) && ScribonNameNeedsPackage(path)) {
        // Setting the error here keeps the load below from running, although type 2 would pass its
        // test; the type is also what ReportError receives.
        fileType = 2;
        e = wordErrNotWordDocument;
        (void)ClearOpenRecord();
    }
    if (!e) {
        // The types that can be loaded; the rest, type 12 among them, end as "not a Word document"
        // in the else branch.
        if (fileType == 1 || fileType == 2 || (fileType >= 7 && fileType <= 10)) {
            ShowBusy();
            DocumentId id{};
            if (canvasManager)
                canvasManager->immediateDrawing = 0;
            e = controller->LoadFile(documentFile, nullptr, &id, 0);
            if (canvasManager)
                canvasManager->immediateDrawing = 1;
            // Stored before WriteOpenRecord, which takes the ids from the members.
            documentId = id.id;
            documentChecksum = id.checksum;
            EndBusy();
            // The file is opened for reading once the load has finished. A failure here counts as
            // a failed open and clears the record, even though the load went well.
            if (!e)
                e = documentFile->Open(kVFileReadOnly);
            if (e)
                (void)ClearOpenRecord();
            else
                e = WriteOpenRecord();
            // A read-only file is shown as it is; it says so at the first edit, not over the document.
            NoteReadOnlyFile();
        } else {
            e = wordErrNotWordDocument;
            (void)ClearOpenRecord();
        }
    }
    if (e && !DocumentShown())
        SetWindowTextW(mainWindow, kScribonCaption);
    ShowDocumentName();
    // When the user picked the file from the menu, giving up on the password or choosing an
    // encrypted package leads to a new document instead of an error. NewDocument comes back into
    // this method for the blank file, and its result replaces e, so the first error is not
    // reported again.
    if ((e == wpdmErrPasswordCancelled || (e == wordErrNotWordDocument && fileType == 12)) && openFromMenu) {
        if (fileType == 12)
            (void)AppShellShowEncryptedPackageNotice(languageModule, mainWindow);
        e = NewDocument();
    }
    openFromMenu = 0;
    if (e == 6)
        e = vfileErrFileAccesDenied;
    if (e)
        ReportError(e, fileType);
}

// ---------------------------------------------------------------------------
// New, close, suspend.

QelError DScribonMainView::CreateNewDocumentFile(WCHAR** pathOut) {
    *pathOut = nullptr;
    // Writes a blank document under the localized default name in the application's data folder
    // and returns its path. It can return kQelOk with a null path, when the folder, the name or
    // the length fails, so callers check both. The path is released with delete[].
    fileType = 0;
    WCHAR* folder = nullptr;
    AppShellCreateAppDataFolder(u"Scribon\\", &folder);
    if (!folder)
        return kQelOk;
    DWORD format = 0;
    bool docx = false;
    // Format 2 means .docx and 1 means .doc. Any other stored value is put back to 1, and the
    // document is then a .doc.
    if (AppShellGetNewFileFormat(&format) == 0) {
        if (format == 2)
            docx = true;
        else if (format != 1)
            (void)AppShellSetNewFileFormat(1);
    } else {
        // A missing value is written as 1; the suite key may have to be made first.
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tessary", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr) == ERROR_SUCCESS)
            RegCloseKey(key);
        (void)AppShellSetNewFileFormat(1);
    }
    // The same numbers DetectFileType uses: OpenDocumentFile loads both types.
    fileType = docx ? 1 : 2;
    WCHAR* name = nullptr;
    if (!LoadText(languageModule, docx ? 1182 : 969, &name)) {
        delete[] folder;
        return kQelOk;
    }
    std::u16string path(folder);
    delete[] folder;
    path += name;
    free(name);
    // The result buffer holds 260 units, so 259 characters and a terminator are the limit.
    if (path.size() > 259)
        return kQelOk;
    VFile file;
    QelError e = file.SetPath(path.c_str());
    bool exists = false;
    if (!e)
        (void)file.Exists(&exists);
    // An earlier blank file of the same name is deleted, so the new document starts from fresh
    // content.
    if (!e && exists)
        e = file.CloseAndDelete();
    if (!e)
        e = file.SetPath(path.c_str());
    if (!e) {
        // The blank document of each kind, written here until the controller writes it itself.
        if (docx) {
            BlankDocxWriter writer{};
            e = CreateBlankDocx(&writer, &file);
        } else {
            DocBuilder builder;
            e = builder.WriteDocFile(&file, nullptr, 0, 0);
        }
        (void)file.Close();
    }
    if (e)
        return e;
    // The parentheses zero the array, which gives the copied path its terminator.
    WCHAR* out = new (std::nothrow) WCHAR[260]();
    if (!out)
        return generalErrMemoryError;
    for (size_t i = 0; i < path.size(); ++i)
        out[i] = path[i];
    *pathOut = out;
    return kQelOk;
}

// The open document is closed first, with the save question. If the user cancels there, the method
// returns kQelOk and nothing new is created.
QelError DScribonMainView::NewDocument() {
    uint8_t cancelled = 0;
    QelError e = CloseDocument(&cancelled, false);
    if (e || cancelled)
        return e;
    WCHAR* path = nullptr;
    e = CreateNewDocumentFile(&path);
    if (!e && path) {
        OpenDocumentFile(path);
        // Set after the open, because CloseDocument above clears the mark for the document it
        // closes.
        untitled = 1;
    }
    Refresh(false);
    delete[] path;
    return e;
}

// Closes the shown document, asking about unsaved changes unless noQuestions is set. Cancelling is
// not an error: the method returns kQelOk and sets *cancelled, so a caller that goes on to open
// something must test both. With no document shown it does nothing. The cancelled pointer may be
// null.
QelError DScribonMainView::CloseDocument(uint8_t* cancelled, bool noQuestions) {
    if (cancelled)
        *cancelled = 0;
    if (!DocumentShown())
        return kQelOk;
    uint8_t modified = 0;
    QelError e = controller->IsModified(&modified);
    if (e)
        return e;
    if (modified && !noQuestions) {
        WCHAR full[260] = {}, name[260] = {};
        if (documentFile)
            (void)documentFile->GetPathAndName(full, name);
        WCHAR* format = nullptr;
        WCHAR question[260] = {};
        if (LoadText(languageModule, 952, &format)) {
            // The question names the file and its full path. If that string is missing, a plainer
            // one without arguments is used, and if both are missing the dialog opens with an
            // empty question. The text is bounded to 260 units.
            ScribonFormatBounded(question, 260, format, {FileNameOf(full), full});
            free(format);
        } else if (LoadText(languageModule, 953, &format)) {
            ScribonFormatBounded(question, 260, format, {});
            free(format);
        }
        const UINT answer = AppShellRunQuestionDialog(languageModule, mainWindow, question);
        // The save branch. A failed save returns before anything is released, so the document
        // stays open with its changes.
        if (answer == 40102) {
            uint8_t saveCancelled = 0;
            e = SaveBeforeClose(&saveCancelled);
            if (e)
                return e;
            if (saveCancelled) {
                if (cancelled)
                    *cancelled = 1;
                return kQelOk;
            }
        } else if (answer != 40105) {
            // Only the explicit "don't save" discards the changes; anything else keeps the document.
            if (cancelled)
                *cancelled = 1;
            return kQelOk;
        }
    }
    if (documentFile)
        (void)documentFile->Close();
    // The result is kept and returned at the end, but the view's state is cleared either way, so a
    // failed close does not leave a file object or ids behind.
    e = controller->Close();
    delete documentFile;
    documentFile = nullptr;
    readOnlyUntold = 0;
    untitled = 0;
    // The ids and the stored record go together: with both at 0 nothing is left to restore at the
    // next start.
    documentId = 0;
    documentChecksum = 0;
    ReleaseInputText();
    (void)ClearOpenRecord();
    SaveViewSettings();
    ShowDocumentName();
    return e;
}

// Falls back to the program's caption when no document is shown or its name is empty, so a file
// whose open failed does not appear in the title.
void DScribonMainView::ShowDocumentName() {
    if (!mainWindow)
        return;
    WCHAR path[260] = {}, name[260] = {};
    if (documentFile && DocumentShown())
        (void)documentFile->GetPathAndName(path, name);
    SHSetNavBarText(mainWindow, name[0] ? name : kScribonCaption);
}

// At exit a changed document is suspended without a question and its record is left in place, so
// the next start can restore it. An unchanged one is simply closed, which clears the record.
// *suspended becomes 1 only in the first case and only if the controller succeeded.
QelError DScribonMainView::SuspendDocument(uint8_t* suspended) {
    if (suspended)
        *suspended = 0;
    if (!DocumentShown())
        return kQelOk;
    if (documentFile)
        (void)documentFile->Close();
    uint8_t modified = 0;
    QelError e = controller->IsModified(&modified);
    if (!e && modified) {
        e = controller->Suspend();
        if (!e && suspended)
            *suspended = 1;
    } else if (!e) {
        e = CloseDocument(nullptr, true);
    }
    SaveViewSettings();
    return e;
}

// The message must be a DPasswordMessage, as the cast is not checked. The answer goes back through
// the pointers in the message, each of which may be null, and not through the return value. The
// busy display is ended for the dialog and started again afterwards, since the work that asked
// goes on.
QelError DScribonMainView::AskPassword(IMessage* message) {
    auto* request = static_cast<DPasswordMessage*>(message);
    EndBusy();
    if (request->retry)
        (void)AppShellMessageBoxAnswer(languageModule, mainWindow, 32, 31, MB_ICONHAND);
    WCHAR* prompt = nullptr;
    (void)LoadText(languageModule, 34, &prompt);
    WCHAR full[260] = {}, name[260] = {};
    if (documentFile)
        (void)documentFile->GetPathAndName(full, name);
    WCHAR* password = nullptr;
    openDialogShown = 0;
    const UINT answer =
        AppShellRunPasswordDialog(languageModule, mainWindow, prompt ? prompt : u"", name, &password);
    // 40005 is the accepting answer; everything else reports a cancel, which OpenDocumentFile
    // later sees as wpdmErrPasswordCancelled.
    if (answer != 40005) {
        if (request->answered)
            *request->answered = 1;
        if (request->cancelled)
            *request->cancelled = 1;
    } else {
        if (request->answered)
            *request->answered = 1;
        if (request->cancelled)
            *request->cancelled = 0;
        if (request->password) {
            // A retry can find the rejected password still in the string, so it is wiped before
            // the new one is stored.
            request->WipePassword();
            (void)request->password->SetWideString(password ? password : u"", kVStringUtf16LE);
        }
    }
    // The typed password is wiped before its buffer goes.
    AppShellFreePassword(password);
    free(prompt);
    ShowBusy();
    return kQelOk;
}

QelError DScribonMainView::CheckDocumentStillPresent() {
    // The check runs once per timer: the timer is stopped before any dialog can let it fire again.
    if (refreshTimer)
        KillTimer(mainWindow, refreshTimer);
    refreshTimer = 0;
    ShowBusy();
    // The path is copied now because SuspendDocument may close the document and delete
    // documentFile, and the loop below still needs it.
    WCHAR path[260] = {}, name[260] = {};
    if (documentFile)
        (void)documentFile->GetPathAndName(path, name);
    uint8_t suspended = 0;
    QelError e = kQelOk;
    const bool gone = GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    if (gone)
        e = SuspendDocument(&suspended);
    EndBusy();
    if (!gone || e)
        return e;
    if (!suspended) {
        // Nothing was changed: nothing is lost, the program ends.
        DestroyWindow(mainWindow);
        return kQelOk;
    }
    for (;;) {
        const UINT answer =
            AppShellMessageBoxAnswer(languageModule, mainWindow, 154, 153, MB_OKCANCEL | MB_ICONQUESTION);
        // Any answer but OK gives up the missing file and starts a new document. OK looks again,
        // and the question returns until the file is back.
        if (answer != IDOK)
            return NewDocument();
        // The record survived the suspend, so the restore can read it. Null is passed because the
        // file was just seen, and no second missing-file question is wanted.
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return RestoreOpenDocument(nullptr);
    }
}

}  // namespace scribon
