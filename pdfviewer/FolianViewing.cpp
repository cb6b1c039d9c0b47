// The document side of Folian's main view: opening a handed-over document, closing it, the page and
// zoom requests run one step per window message, the page-number fade, the recovery after a failed
// render, the password prompt and the error messages.
#include "pdfviewer/DFolianMainView.h"

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPasswordDialog.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/CodePages.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Input.h"
#include "wince/Kernel.h"
#include "wince/Memory.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Timer.h"
#include "wince/Window.h"
#include "foundation/messaging/DPasswordMessage.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The zoom values of the default list, by index.
constexpr uint16_t kFolianDefaultZooms[kFolianDefaultZoomCount] = {0, 1, 200, 150, 125, 100, 75, 50, 25};

// OnPasswordRequest passes both copies of a typed password through here, the narrow one on the
// stack and the wide one from the dialog, before it gives them up.
void FolianWipe(void* data, size_t size) { FoxitWipeBytes(data, size); }

}  // namespace

// Falls back in two steps: with a count of 9, index 12 and alternative 3 give 3, and if the
// alternative is also 9 or more the result is 0. An empty list gives 0 too, which is not a valid
// index there, so the page steps still test zoomIndex against zoomCount before reading zoomLevels.
uint32_t FolianCheckedZoomIndex(uint32_t index, uint32_t alternativeDefault, uint32_t count) {
    if (index < count) return index;
    if (alternativeDefault < count) return alternativeDefault;
    return 0;
}

// The search starts at 1 because 0 already serves as both the first entry's index and the answer
// for a value that is not listed. 125 gives 3, while 110 gives 0.
uint32_t FolianZoomIndexOfValue(uint16_t value) {
    for (uint32_t i = 1; i < kFolianDefaultZoomCount; ++i)
        if (kFolianDefaultZooms[i] == value) return i;
    return 0;
}

// Returns true when there is something to show. For kQelOk and a cancelled password it returns
// false and leaves both ids as the caller set them, so a caller must check the result before using
// them.
bool FolianErrorMessageIds(QelError code, UINT* captionId, UINT* textId, UINT* style) {
    *style = MB_ICONHAND;
    switch (code) {
    case kQelOk:
    case pdfDocErrPasswordCanceled:
        return false;
    case generalErrMemoryError:
    case vfileErrMemoryError:
    case vstringErrMemoryError:
    case graphicsErrMemoryError:
    case canvasErrMemoryError:
        *captionId = 43;
        *textId = 44;
        return true;
    case 112:  // the platform's disk-full error
    case vfileErrOutOfStorageSpace:
    case vfileErrCantCreateFile:
    case wpdmErrNoStorageForRestore:
    case docCtrlErrLowStorage:
        *captionId = 45;
        *textId = 46;
        return true;
    case vfileErrFileAccesDenied:
        *captionId = 364;
        *textId = 646;
        return true;
    case vfileErrFileNotFound:
        *captionId = 41;
        *textId = kFolianTextNotFound;
        *style = MB_OK;
        return true;
    case vfileErrEOF:
        *captionId = 41;
        *textId = kFolianTextEmpty;
        *style = MB_OK;
        return true;
    case pdfDocErrLoadFailed:
        *captionId = 39;
        *textId = 40;
        *style = MB_OK;
        return true;
    case pdfDocErrUnsupportedProtection:
        *captionId = 37;
        *textId = 38;
        *style = MB_OK;
        return true;
    case pdfDocErrNoPassword:
        *captionId = 35;
        *textId = 36;
        *style = MB_OK;
        return true;
    case pdfViewErrRenderFailed:
        *captionId = 43;
        *textId = 18;
        return true;
    default:
        break;
    }
    // The range test comes after the switch so that load errors with a case of their own keep
    // their more exact text, and the remaining ones in the range share this one.
    if (code >= pdfDocErrFirstLoadError && code <= pdfDocErrLastLoadError) {
        *captionId = 41;
        *textId = 42;
        return true;
    }
    // Every other code has the suite's words for its kind of failure, never a bare number.
    *captionId = 47;
    *textId = AppShellErrorWordsText(code);
    // A text id of 0 means there are no words for the code, and ShowErrorMessage then shows no box
    // at all.
    return *textId != 0;
}

// Returns the id of the message that refuses the path, or 0 when nothing speaks against it, and
// sets the matching error code alongside. A file that exists but cannot be opened or read here
// also gives 0 with kQelOk, which leaves it to OpenDocument's later steps to meet and report the
// failure.
UINT FolianPathProblem(const WCHAR* path, QelError* code) {
    *code = kQelOk;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *code = vfileErrFileNotFound;
        return kFolianTextNotFound;
    }
    // Folders are sorted out before CreateFileW, because a failed open returns 0 below and a
    // folder would then pass as no problem.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *code = pdfDocErrLoadFailed;
        return kFolianTextFolder;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    // The whole five-byte signature has to lie inside this buffer. With 1024 bytes read, the last
    // start compared is 1019; with 4 bytes read none is compared and the file counts as no PDF.
    char head[1024];
    DWORD got = 0;
    BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    if (!read) return 0;
    // Without this test an empty file would fall through the scan and get the message for a file
    // that is not a PDF.
    if (got == 0) {
        *code = vfileErrEOF;
        return kFolianTextEmpty;
    }
    // A PDF file's header may follow some bytes of another program's, but within its first kilobyte.
    for (DWORD i = 0; i + 5 <= got; ++i)
        if (std::memcmp(head + i, "%PDF-", 5) == 0) return 0;
    *code = pdfDocErrLoadFailed;
    return kFolianTextNotPdf;
}

// Takes the text between a leading quote and the next one, so "\Docs\a.pdf" followed by anything
// else yields \Docs\a.pdf. An unquoted or null command line yields an empty path, and so does text
// that does not start with a slash or backslash.
void FolianCommandLinePath(const WCHAR* commandLine, WCHAR* path, size_t capacity) {
    if (!capacity) return;
    path[0] = 0;
    if (!commandLine || commandLine[0] != u'"') return;
    size_t n = 0;
    // The n + 1 test keeps one place for the terminator, so a capacity of 260 takes at most 259
    // characters and cuts off the rest. A missing closing quote simply ends the path at the end of
    // the line.
    for (const WCHAR* p = commandLine + 1; *p && *p != u'"' && n + 1 < capacity; ++p) path[n++] = *p;
    path[n] = 0;
    // Only a path of the device is a document; a switch or a bare word is not.
    if (n < 3 || (path[0] != u'\\' && path[0] != u'/')) path[0] = 0;
}

// ---------------------------------------------------------------------------
// Requests.

void DFolianMainView::PostStep(UINT message, WPARAM value) {
    // The flag keeps one step in the queue at a time: the request methods and the timer post
    // nothing while it is set. The step methods below test it before posting their follow-up and
    // do not clear it themselves, so it must already be clear when they run, or the page would be
    // parsed but not rendered.
    PostMessageW(window, message, value, 0);
    pending = true;
}

void DFolianMainView::SetCaption() {
    if (!window) return;
    // The title bar names the open document, as the other programs do.
    WCHAR path[260] = {}, name[260] = {};
    // The result can be ignored because name starts out empty, and an empty name selects
    // kFolianCaption below.
    if (documentFile && HasDocument()) (void)documentFile->GetPathAndName(path, name);
    SHSetNavBarText(window, name[0] ? name : kFolianCaption);
}

QelError DFolianMainView::RequestPage(uint16_t page) {
    // A request made while a step is pending is dropped, not queued, and still reports success.
    if (pending) return kQelOk;
    requestKind = kFolianRequestPage;
    PostStep(FolianMsgGoToPage(), page);
    return kQelOk;
}

QelError DFolianMainView::RequestZoom(uint16_t zoom, bool invalidate, bool keepKind) {
    if (actionManager) {
        if (invalidate && HasDocument()) InvalidateRect(window, nullptr, FALSE);
        if (!pending) {
            // requestKind outlives this call: OnSetZoom passes it on to the renderer, and Recover
            // uses it to decide whether going back to the last good zoom makes sense. A caller
            // that re-renders for another reason sets keepKind to leave it alone.
            if (!keepKind) requestKind = kFolianRequestZoom;
            PostStep(FolianMsgSetZoom(), zoom);
        }
    }
    // The button is refilled even when the zoom request itself was dropped.
    return FillZoomListButton();
}

// ---------------------------------------------------------------------------
// Opening and closing.

QelError DFolianMainView::OpenRequestedFile() {
    bool closedDialog = false;
    if (openDialogRunning) {
        openDialogRunning = false;
        WCHAR* title = nullptr;
        if (AppShellLoadString(languageModule, 881, &title) == kQelOk && title) {
            HWND dialog = FindWindowW(nullptr, title);
            if (dialog) {
                // SendMessageW returns after the dialog has handled WM_CLOSE, so the close has
                // been dealt with before the new file is opened.
                SendMessageW(dialog, WM_CLOSE, 0, 0);
                closedDialog = true;
            }
        }
        free(title);
        InvalidateView(true);
    }
    WCHAR path[260] = {};
    // A nonzero status means there is no file to open, which is not an error here.
    if (AppShellGetFileToOpen(kAppShellFolianKey, path, 260) != 0) return kQelOk;
    if (closedDialog) AppShellSetInitialDir(kAppShellFolianKey, path);
    QelError err = OpenDocument(path, 1);
    // Recover and CheckDocumentPresent work from this member, not from documentFile. The size
    // copied is that of documentPath, so the local path buffer must never be smaller than it.
    std::memcpy(documentPath, path, sizeof documentPath);
    return err;
}

QelError DFolianMainView::LoadZoomSettings() {
    // The caller hands in its wish through zoomIndex: a real index is kept, and kFolianNone asks
    // for the list's own default. It must therefore be set before this method is called.
    uint32_t before = zoomIndex;
    WCHAR list[260] = {};
    DWORD alternativeDefault = 0;
    DWORD status = AppShellGetZoomSettings(kAppShellFolianKey, list, 260, &alternativeDefault, true);
    // With no readable settings the default list is written back and used from index 0, whatever
    // index the caller had set.
    if (status != 0) {
        DWORD written = AppShellSetZoomSettings(kAppShellFolianKey, kFolianDefaultZoomList, 0, true);
        std::memcpy(list, kFolianDefaultZoomList, sizeof kFolianDefaultZoomList);
        alternativeDefault = 0;
        zoomIndex = 0;
        if (written != 0) return QelError(written);
    } else {
        zoomIndex = before != kFolianNone ? before : alternativeDefault;
    }
    (void)AppShellParseZoomList(list, &zoomLevels, &zoomCount);
    // An index from the registry or the recovery that lies outside the list would read past it.
    zoomIndex = FolianCheckedZoomIndex(zoomIndex, alternativeDefault, zoomCount);
    return kQelOk;
}

QelError DFolianMainView::OpenDocument(const WCHAR* path, uint16_t page) {
    // A path that is no document is refused with its own message before anything is closed or
    // built, so a document already shown stays.
    QelError problem = kQelOk;
    // This is the one failure that leaves the current document untouched; from BuildViewer on, the
    // old state is being replaced.
    if (UINT text = FolianPathProblem(path, &problem)) {
        (void)ShowMessage(41, text, MB_OK | MB_ICONHAND);
        return problem;
    }
    (void)AppShellEnsureFreeMemory(6);
    QelError err = BuildViewer();
    if (err) return err;
    if (!actionManager) return generalErrNotInitialized;

    delete documentFile;
    documentFile = new (std::nothrow) VFile;
    if (!documentFile) err = generalErrMemoryError;
    // From here each step runs only if err is still clear, so the first failure falls through to
    // the single ShowErrorMessage at the end.
    if (!err && actionManager->HasDocument()) err = actionManager->Close();
    if (!err) err = documentFile->SetPath(path);
    if (!err) {
        int32_t stored = 0;
        // CloseDocument stores zoomIndex under the same key, so this read is also how Recover
        // passes the zoom for its retry through a close and reopen. A failed read gives
        // kFolianNone, which LoadZoomSettings turns into the default.
        zoomIndex = AppShellGetViewSettings(kAppShellFolianKey, &stored, nullptr, nullptr, nullptr, nullptr,
                                            nullptr) == 0
                        ? uint32_t(stored)
                        : kFolianNone;
        err = LoadZoomSettings();
    }
    if (!err) {
        err = actionManager->ResetBitmap();
        // The RequestPage call below changes this to kFolianRequestPage unless a step is already
        // pending.
        requestKind = kFolianRequestOpen;
        if (!err) err = actionManager->Open(documentFile);
        if (!err) err = actionManager->GetPageCount(&pageCount);
        // Zero pages must be refused before the clamp below, which would otherwise ask for page 0.
        // With 12 pages, a request for 0 becomes 1 and one for 99 becomes 12.
        if (!err && pageCount == 0) err = pdfDocErrLoadFailed;
        if (!err) err = RequestPage(page < 1 ? 1 : page > pageCount ? pageCount : page);
        if (err) SetCaption();
    }
    if (!err) {
        SIPINFO sip{};
        sip.cbSize = sizeof sip;
        // The current panel state is read first so that only the flags change; clearing them takes
        // SIPF_ON away and lowers the on-screen keyboard.
        if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0)) {
            sip.fdwFlags = 0;
            SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0);
        }
        if (toolbar) {
            (void)CreateToolbarButtons();
            (void)LayoutToolbar();
            (void)UpdateNavigationButtons();
        }
        SetCaption();
        // Success means the document is open and its first page step is posted. Parsing and
        // rendering follow as later messages, and render failures arrive through Recover.
        return kQelOk;
    }
    (void)ShowErrorMessage(err);
    return err;
}

QelError DFolianMainView::CloseDocument() {
    // Without an open document nothing is saved either, so the stored zoom index stays as it was.
    if (!HasDocument()) return kQelOk;
    QelError err = actionManager->Close();
    pageCount = 0;
    delete documentFile;
    documentFile = nullptr;
    SetCaption();
    // Only the zoom index is written; the other fields are marked to keep their stored values. A
    // failed Close does not stop this, and its error is returned afterwards.
    AppShellViewSettings settings{int32_t(zoomIndex), kAppShellLeaveAlone, kAppShellLeaveAlone,
                                  kAppShellLeaveAlone, kAppShellLeaveAlone, kAppShellLeaveAlone};
    AppShellSetViewSettings(kAppShellFolianKey, settings);
    return err;
}

// ---------------------------------------------------------------------------
// Page and render steps.

QelError DFolianMainView::OnGoToPage(uint16_t page) {
    (void)StopPageNumberFade();
    if (!actionManager) return kQelOk;
    QelError err = actionManager->GoToPage(page);
    // A page number outside the document is ignored and not reported, so stepping past either end
    // does nothing.
    if (err == pdfViewErrBadPage) return kQelOk;
    if (err) return err;
    // An unfinished parse goes on through status messages: ReceiveMessage arms the step timer, and
    // OnTimer posts the continue step.
    if (actionManager->parseRunning) return kQelOk;
    // Rendering is a step of its own, posted directly and not through RequestZoom so that
    // requestKind still says what started the work.
    if (!pending && zoomLevels && zoomIndex < zoomCount) PostStep(FolianMsgSetZoom(), zoomLevels[zoomIndex]);
    return FillZoomListButton();
}

QelError DFolianMainView::OnContinueGoToPage() {
    if (!actionManager) return kQelOk;
    if (actionManager->ContinueParse() != kQelOk) return kQelOk;
    // Once the parse is complete this ends the same way as OnGoToPage, by posting the zoom step
    // that renders the page.
    if (actionManager->parseRunning) return kQelOk;
    if (!pending && zoomLevels && zoomIndex < zoomCount) PostStep(FolianMsgSetZoom(), zoomLevels[zoomIndex]);
    return FillZoomListButton();
}

QelError DFolianMainView::OnSetZoom(uint16_t zoom) {
    (void)StopPageNumberFade();
    if (!actionManager) return kQelOk;
    // 96 is the starting value handed to AppShellGetScreenDpi, whose result is not checked.
    int vertical = 0, horizontal = 0, diagonal = 96;
    (void)AppShellGetScreenDpi(window, &vertical, &horizontal, &diagonal);
    // The second argument is false only when the user's zoom request started this step; for an
    // open or a page change it is true.
    QelError err = actionManager->SetZoom(zoom, requestKind != kFolianRequestZoom, uint32_t(diagonal));
    if (!err) err = FinishStep();
    if (!err) return kQelOk;
    return Recover(err);
}

QelError DFolianMainView::OnContinueSetZoom() {
    if (!actionManager) return kQelOk;
    QelError err = actionManager->ContinueRender();
    // FinishStep returns at once while the render is still running, so it can be called after
    // every slice.
    if (!err) err = FinishStep();
    if (!err) return kQelOk;
    return Recover(err);
}

// Works down a ladder across several failed renders. After a failed zoom request it reopens the
// document at the last good zoom; if that fails, or the failure did not come from a zoom request,
// it reopens at index 0; if that fails as well, it closes the document and destroys the window.
// The two retry flags remember the rung between calls, and FinishStep clears them after a page
// reaches the screen.
QelError DFolianMainView::Recover(QelError failure) {
    QelError result = failure;
    if (retriedAtFit) {
        (void)ShowErrorMessage(pdfViewErrRenderFailed);
        result = pdfViewErrRenderFailed;
    } else if (!retriedWithPrevious) {
        (void)ShowErrorMessage(failure);
    }
    // Read before the document is closed, so that the reopened one starts at the same page.
    uint16_t page = actionManager ? actionManager->GetCurrentPage() : 1;
    if (retriedWithPrevious || requestKind != kFolianRequestZoom) {
        if (!retriedAtFit) {
            retriedAtFit = true;
            // Set before CloseDocument, which stores it for OpenDocument to read back; set
            // afterwards, it would be overwritten by the old stored value.
            zoomIndex = 0;
            result = CloseDocument();
            if (!result) result = OpenDocument(documentPath, page);
            retriedWithPrevious = false;
            return result;
        }
        (void)CloseDocument();
        if (window) DestroyWindow(window);
        return kQelOk;
    }
    // A last good zoom of 125 gives index 3, and a value outside the default list gives 0.
    zoomIndex = FolianZoomIndexOfValue(lastGoodZoom);
    retriedWithPrevious = true;
    result = CloseDocument();
    if (result) return result;
    return OpenDocument(documentPath, page);
}

QelError DFolianMainView::FinishStep() {
    if (!actionManager || actionManager->renderRunning) return kQelOk;
    QelError err = actionManager->CopyPageToScreen();
    if (err) {
        (void)ShowErrorMessage(err);
    } else {
        // A page on the screen ends any recovery, so the next failure starts again from the first
        // retry.
        retriedWithPrevious = false;
        retriedAtFit = false;
        lastGoodZoom = actionManager->GetZoom();
        (void)UpdateNavigationButtons();
        if (requestKind == kFolianRequestPage) {
            overlayAlpha = 255;
            actionManager->overlayAlpha = 255;
        }
    }
    // The overlay alpha is set before this repaint, so the page number appears together with the
    // new page.
    InvalidateView(false);
    if (!err && requestKind == kFolianRequestPage) {
        overlayAlpha = 255;
        fadeTicks = 0;
        // At 100 ms a tick, OnTimer holds the number at full strength for ten ticks, then takes
        // off 30 a tick from the eleventh: 255 falls to 15 at tick 18, and tick 19 ends the fade,
        // after about 1.9 seconds.
        SetTimer(window, kFolianFadeTimer, 100, nullptr);
    }
    return err;
}

// Runs at the start of each page or zoom step, so an old number does not go on fading over the new
// page. The alpha is kept both here and in the action manager, and the two must change together.
QelError DFolianMainView::StopPageNumberFade() {
    if (window) KillTimer(window, kFolianFadeTimer);
    fadeTicks = 0;
    overlayAlpha = 0;
    if (actionManager) actionManager->overlayAlpha = 0;
    return kQelOk;
}

void DFolianMainView::OnTimer(UINT_PTR id) {
    if (id == kFolianStepTimer) {
        // A window timer repeats until it is killed, and this one should fire once per status
        // message.
        KillTimer(window, kFolianStepTimer);
        if (!actionManager || pending) return;
        if (actionManager->parseRunning) PostStep(FolianMsgContinueGoToPage(), 0);
        else if (actionManager->renderRunning) PostStep(FolianMsgContinueSetZoom(), 0);
        return;
    }
    if (id == kFolianKeyRepeatTimer) {
        KillTimer(window, kFolianKeyRepeatTimer);
        // The high bit tells that the key is down at this moment, so a key released in the
        // meantime sends nothing more. Bit 30 of the parameter marks the key as already down
        // before, which makes the posted message look like an ordinary auto-repeat.
        if (heldKey && (GetAsyncKeyState(int(heldKey)) & 0x8000))
            PostMessageW(window, WM_KEYDOWN, heldKey, heldKeyParam | (LPARAM(1) << 30));
        return;
    }
    if (id == kFolianFadeTimer) {
        ++fadeTicks;
        if (fadeTicks <= 10) return;
        if (overlayAlpha >= 30) {
            overlayAlpha = uint16_t(overlayAlpha - 30);
        } else {
            (void)StopPageNumberFade();
        }
        if (actionManager) actionManager->overlayAlpha = overlayAlpha;
        InvalidateView(false);
    }
}

QelError DFolianMainView::ReceiveMessage(uint32_t key, IMessage* message) {
    if (!message) return kQelOk;
    if (key == kFoxitStatusKey) {
        uint32_t kind = message->GetType();
        if (kind == kPasswordMessageKind) return OnPasswordRequest(message);
        // The next slice goes through a timer and is not run from inside the notification. Setting
        // a timer with the same id again replaces it, so several status messages in a row lead to
        // one step.
        if (kind == kParseStatusMessageKind || kind == kRenderStatusMessageKind) SetTimer(window, kFolianStepTimer, 1, nullptr);
        return kQelOk;
    }
    if (key == kFolianPageRequestKey) {
        if (message->GetType() == 7 && !pending) {
            // For this message type the progress field carries the page number to go to.
            auto* status = static_cast<DFoxitStatusMessage*>(message);
            requestKind = kFolianRequestPage;
            PostStep(FolianMsgGoToPage(), status->progress);
        }
        return kQelOk;
    }
    if (key == kFolianToolbarKey) return OnToolbarMessage(message);
    return kQelOk;
}

// ---------------------------------------------------------------------------
// Password, messages, the card.

QelError DFolianMainView::OnPasswordRequest(IMessage* message) {
    auto* request = static_cast<DPasswordMessage*>(message);
    // The answer travels back through these three pointers into the sender's data, so none of them
    // may be null.
    if (!request->password || !request->answered || !request->cancelled) return generalErrNULLPointer;
    if (request->retry) (void)ShowMessage(32, 31, MB_OK);
    WCHAR* title = nullptr;
    if (AppShellLoadString(languageModule, 34, &title) != kQelOk) title = nullptr;
    WCHAR full[260] = {}, name[260] = {};
    QelError err = documentFile ? documentFile->GetPathAndName(full, name) : generalErrNULLPointer;
    if (err) {
        free(title);
        return err;
    }
    // Only an empty entry goes round again; a cancel, a password or a failed conversion leaves the
    // loop.
    for (;;) {
        WCHAR* password = nullptr;
        UINT answer = AppShellRunPasswordDialog(languageModule, window, title ? title : u"", name, &password);
        if (answer != 40005 || !password) {
            *request->cancelled = 1;
            *request->answered = 1;
            break;
        }
        size_t length = 0;
        while (password[length]) ++length;
        if (length > 0) {
            // Straight into code page 1252, so no copy in another encoding is left behind unwiped.
            char narrow[kAppShellPasswordBufferBytes];
            // The length is passed explicitly, so narrow gets no terminator and SetBytes must be
            // given the byte count. A result of 0 means the conversion failed.
            int bytes = WideCharToMultiByte(1252, 0, password, int(length), narrow, int(sizeof narrow) - 1,
                                            nullptr, nullptr);
            err = bytes > 0 ? request->password->SetBytes(narrow, uint32_t(bytes), kVStringCp1252)
                            : generalErrInvalidParameter;
            FolianWipe(narrow, sizeof narrow);
            // The wipe covers the whole fixed buffer, not just the typed length, and has to come
            // before LocalFree, after which the memory is no longer ours.
            FolianWipe(password, kAppShellPasswordBufferBytes);
            LocalFree(password);
            *request->cancelled = 0;
            *request->answered = 1;
            break;
        }
        FolianWipe(password, kAppShellPasswordBufferBytes);
        LocalFree(password);
        (void)ShowMessage(32, 31, MB_OK);
    }
    free(title);
    return err;
}

QelError DFolianMainView::ShowMessage(UINT captionId, UINT textId, UINT flags) {
    WCHAR* caption = nullptr;
    WCHAR* text = nullptr;
    // kFolianNone leaves a caption or text out. A string that fails to load stays null and is
    // shown as empty, so the box still appears.
    if (captionId != kFolianNone) (void)AppShellLoadString(languageModule, captionId, &caption);
    if (textId != kFolianNone) (void)AppShellLoadString(languageModule, textId, &text);
    MessageBoxW(window, text ? text : u"", caption ? caption : u"", flags);
    free(caption);
    free(text);
    return kQelOk;
}

QelError DFolianMainView::ShowErrorMessage(QelError code) {
    UINT caption = 0, text = 0, style = 0;
    if (!FolianErrorMessageIds(code, &caption, &text, &style)) return kQelOk;
    return ShowMessage(caption, text, style);
}

QelError DFolianMainView::CheckDocumentPresent() {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    DWORD attributes = GetFileAttributesW(documentPath);
    SetCursor(previous);
    InvalidateView(false);
    // When the file can no longer be found, the view closes the document and then its own window;
    // otherwise the repaint above is all that happens.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        (void)CloseDocument();
        if (window) DestroyWindow(window);
    }
    return kQelOk;
}
