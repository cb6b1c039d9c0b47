// Opening, creating, saving and closing presentations, the hand-over of a document to the running program
// with the restore of interrupted work, and the recovery values that let the next start find that work.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellQuestionDialog.h"
#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFilePropertiesDialog.h"
#include "foundation/io/LeftTemporaries.h"
#include "foundation/io/VFile.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Menu.h"
#include "wince/Registry.h"
#include "wince/Resource.h"
#include "wince/WinError.h"
#include "wince/Window.h"

#include <cstdlib>
#include <new>
#include <string>

namespace vistrel {

void VistrelShowRestoreFailure(DVistrelMainView* view, QelError code);

namespace {

constexpr QelError kEndProgram = 0x07372C31;

// The recovery values under the program key; a missing key reads as zeros and an empty path.
void ReadRecovery(WCHAR* path, uint32_t* id, uint32_t* checksum) {
    AppShellGetRecoveryValues(kAppShellVistrelKey, path, id, checksum);
}

QelError WriteRecovery(uint32_t id, uint32_t checksum, const WCHAR* path) {
    const DWORD r = AppShellSetRecoveryValues(kAppShellVistrelKey, id, checksum, path);
    return r == ERROR_SUCCESS ? kQelOk : QelError(r);
}

bool FileExists(const WCHAR* path) {
    return path && path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// A string of the language module with one text put in for its %s; empty when either is missing.
std::u16string FormatString(HMODULE module, UINT id, const WCHAR* argument) {
    WCHAR* format = nullptr;
    if (AppShellLoadString(module, id, &format) != kQelOk || !format)
        return {};
    std::u16string text(format);
    std::free(format);
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, argument ? argument : u"");
    return text;
}

std::u16string LoadText(HMODULE module, UINT id) {
    WCHAR* text = nullptr;
    std::u16string out;
    if (AppShellLoadString(module, id, &text) == kQelOk && text)
        out = text;
    std::free(text);
    return out;
}

// The document's path and name.
std::u16string PathOf(const VFile* file) {
    WCHAR path[260] = {}, name[260] = {};
    if (!file || file->GetPathAndName(path, name) != kQelOk)
        return {};
    return path;
}

// The hand-over's view of the program.
class HandOverSteps final : public IVistrelHandOverHost {
public:
    explicit HandOverSteps(DVistrelMainView& v) : view(v) {}
    bool TakeErrorOccurred() override {
        DWORD value = 0;
        const bool read = AppShellGetErrorOccurred(kAppShellVistrelKey, &value) == 0;
        (void)AppShellSetErrorOccurred(kAppShellVistrelKey, 0);
        return read && value != 0;
    }
    QelError SetupViews() override { return view.SetupViews(); }
    bool IsDocumentOpen() override { return view.IsDocumentOpen(); }
    bool IsOpenDialogShown() override { return view.openDialogShown != 0; }
    bool IsRecoveryPending() override { return view.IsRecoveryPending(); }
    bool StartsWithNew() override { return view.startWithNew != 0; }
    void ClearStartWithNew() override { view.startWithNew = 0; }
    QelError CloseDocument(bool* cancelled) override {
        uint8_t c = 0;
        const QelError e = view.CloseDocument(&c, 0);
        *cancelled = c != 0;
        return e;
    }
    bool Ask(UINT caption, UINT text) override {
        int button = 0;
        return AppShellMessageBox(view.languageModule, view.mainWindow, caption, text, MB_OKCANCEL | MB_ICONQUESTION,
                                  &button) == kQelOk &&
               button == IDOK;
    }
    QelError RestoreFromRecovery(uint32_t* answer) override { return view.RestoreFromRecovery(answer); }
    void CloseOpenDialog() override {
        view.openDialogShown = 0;
        const std::u16string caption = LoadText(view.languageModule, 881);
        if (HWND dialog = FindWindowW(nullptr, caption.c_str()))
            SendMessageW(dialog, WM_CLOSE, 0, 0);
    }
    void CleanTempFolder() override {
        WCHAR* folder = nullptr;
        if (view.objects.platform && view.objects.platform->GetTempFolder(&folder) == kQelOk && folder)
            (void)AppShellCleanTempFolder(kAppShellVistrelKey, folder, view.IsDocumentOpen(), false);
        delete[] folder;
    }
    QelError NewPresentation() override { return view.NewPresentation(); }
    QelError OpenFileToOpen() override { return view.OpenFileToOpen(); }
    void DestroyMainWindow() override { view.CloseMainWindow(); }
    void Redraw() override { view.Redraw(false); }

private:
    DVistrelMainView& view;
};

// Opens the document objects over file with the canvas kept from drawing until the first view is laid out.
QelError OpenQuietly(DVistrelMainView& view, VFile* file, uint32_t firstView, uint32_t number[2], uint32_t kind) {
    if (view.objects.canvas)
        view.objects.canvas->directDrawing = 0;
    const QelError e = view.controller->OpenDocument(file, nullptr, firstView, number, kind, 0);
    if (view.objects.canvas)
        view.objects.canvas->directDrawing = 1;
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// The hand-over.

QelError DVistrelMainView::OnOpenFileMessage(uint8_t* consumed) {
    if (consumed)
        *consumed = 1;
    HandOverSteps steps(*this);
    return VistrelHandOver(&steps);
}

QelError DVistrelMainView::OpenFileToOpen() {
    bool dialogClosed = false;
    if (openDialogShown) {
        openDialogShown = 0;
        const std::u16string caption = LoadText(languageModule, 881);
        if (HWND dialog = FindWindowW(nullptr, caption.c_str()))
            SendMessageW(dialog, WM_CLOSE, 0, 0);
        dialogClosed = true;
    }
    Redraw(true);
    WCHAR path[260] = {};
    QelError e = kQelOk;
    if (AppShellGetFileToOpen(kAppShellVistrelKey, path, 260) == 0 && path[0] && !(path[0] == u' ' && !path[1])) {
        if (dialogClosed)
            AppShellSetInitialDir(kAppShellVistrelKey, path);
        e = OpenFile(path);
    }
    Redraw(true);
    return e;
}

QelError DVistrelMainView::OpenFile(const WCHAR* path) {
    if (!path)
        return generalErrInvalidParameter;
    (void)AppShellEnsureFreeMemory(6);
    QelError e = SetupViews();
    if (e != kQelOk || !controller)
        return e;
    // The hand-over closed any document already; one still open here goes without a question.
    if (IsDocumentOpen()) {
        uint8_t cancelled = 0;
        if ((e = CloseDocument(&cancelled, 1)) != kQelOk)
            return e;
    }
    VFile* file = new (std::nothrow) VFile();
    if (!file)
        return generalErrMemoryError;
    e = file->SetPath(path);
    if (e != kQelOk) {
        delete file;
        return e;
    }
    delete currentFile;
    currentFile = file;
    LoadViewSettings();
    (void)SwitchView(1, -1);
    uint32_t kind = kPresKindNone;
    if (controller->DetectFileType(currentFile, &kind) != kQelOk)
        kind = kPresKindNone;
    fileKind = kind;
    if (kind == kPresKindNone)
        e = ssdmErrFileNotRecognized;
    else if (kind == kPresKindEncrypted)
        e = ssdmErrPasswordProtected;
    if (e == kQelOk) {
        BeginWaitCursor();
        findText.Clear();
        replaceText.Clear();
        ShowMenuBar(0, false);
        const uint32_t firstView = newDocument ? kVistrelViewOutline : kVistrelViewSlide;
        if (objects.canvas) {
            int32_t dpi = 0;
            if (objects.canvas->RefreshScreenDpi(&dpi) == kQelOk && dpi > 0)
                screenDpi = uint32_t(dpi);
            objects.canvas->SetFontResolution(newDocument && screenDpi != kVistrelNone ? screenDpi : 72);
        }
        // The first view's zoom goes to the canvas before the view is laid out.
        e = LoadZoomList(firstView);
        if (e == kQelOk)
            e = ApplyZoom(kVistrelNone, firstView);
        uint32_t number[2] = {};
        if (e == kQelOk)
            e = OpenQuietly(*this, currentFile, firstView, number, kind);
        if (e == kQelOk && newDocument) {
            VString texts[4];
            const UINT ids[4] = {603, 604, 606, 607};
            for (int i = 0; i < 4 && e == kQelOk; ++i) {
                const std::u16string text = LoadText(languageModule, ids[i]);
                e = texts[i].SetWideString(text.c_str(), kVStringUtf16LE);
            }
            if (e == kQelOk)
                e = controller->FillNewPresentation(&texts[0], &texts[1], &texts[2], &texts[3], number);
            if (e == kQelOk)
                e = controller->Refresh();
        }
        if (e == kQelOk) {
            documentId = number[0];
            documentChecksum = number[1];
        }
        EndWaitCursor();
    }
    if (e == kQelOk) {
        (void)currentFile->Open(kVFileReadOnly);
        e = WriteRecoveryValues();
        (void)UpdateLayout();
        (void)SwitchView(1, -1);
        Redraw(false);
    } else {
        (void)ClearRecoveryValues();
        if (!IsDocumentOpen() && mainWindow)
            SetWindowTextW(mainWindow, kVistrelCaption);
    }
    if (e == kEndProgram) {
        reopenOnError = 0;
        CloseMainWindow();
        return kQelOk;
    }
    if (e == ssdmErrPasswordProtected && reopenOnError) {
        reopenOnError = 0;
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 957, 169, MB_ICONEXCLAMATION, &button);
        newDocument = 0;
        e = NewPresentation();
    }
    reopenOnError = 0;
    if (e != kQelOk) {
        ShowError(e, kind);
        return kQelOk;
    }
    return kQelOk;
}

QelError DVistrelMainView::OpenCommand() {
    openDialogShown = 1;
    WCHAR path[260] = {};
    const BOOL chosen =
        AppShellOpenFileDialog(languageModule, mainWindow, kAppShellVistrelKey, u"Powerpoint Files", path, 260);
    openDialogShown = 0;
    if (!chosen || !path[0]) {
        Redraw(true);
        return kQelOk;
    }
    uint8_t cancelled = 0;
    QelError e = CloseDocument(&cancelled, 0);
    if (e != kQelOk || cancelled)
        return e;
    (void)AppShellSetFileToOpen(kAppShellVistrelKey, path);
    PostMessageW(mainWindow, VistrelMsgOpenFile(), 0, 0);
    return kQelOk;
}

QelError DVistrelMainView::NewPresentation() {
    QelError e = SetupViews();
    if (e != kQelOk || !controller)
        return e;
    uint8_t cancelled = 0;
    e = CloseDocument(&cancelled, 0);
    if (e != kQelOk || cancelled)
        return e;
    // The suite's format of new documents: 1 .ppt, 2 .pptx; anything else becomes 1.
    DWORD format = 1;
    UINT nameId = 1028;
    if (AppShellGetNewFileFormat(&format) == 0) {
        if (format != 1 && format != 2) {
            format = 1;
            (void)AppShellSetNewFileFormat(1);
        }
        nameId = format == 2 ? 1181 : 1028;
    } else {
        // A first start: the suite's value is made, so every program starts new documents alike.
        format = 1;
        HKEY suite = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellSuiteKey, 0, nullptr, 0, 0, nullptr, &suite, nullptr) ==
            ERROR_SUCCESS) {
            RegCloseKey(suite);
            (void)AppShellSetNewFileFormat(1);
        }
    }
    WCHAR* folder = nullptr;
    (void)AppShellCreateAppDataFolder(u"Vistrel\\", &folder);
    if (!folder)
        return generalErrMemoryError;
    std::u16string path(folder);
    delete[] folder;
    path += LoadText(languageModule, nameId);
    VFile* file = new (std::nothrow) VFile();
    if (!file)
        return generalErrMemoryError;
    const uint32_t kind = format == 2 ? kPresKindPptx : kPresKindPpt;
    e = file->SetPath(path.c_str());
    if (e == kQelOk && FileExists(path.c_str()))
        (void)file->DeleteFromDisk();
    if (e == kQelOk)
        e = controller->CreateBlankDocument(file, kind);
    delete file;
    if (e != kQelOk)
        return e;
    newDocument = 1;
    e = OpenFile(path.c_str());
    Redraw(true);
    return e;
}

// ---------------------------------------------------------------------------
// Saving.

QelError DVistrelMainView::SaveCommand() {
    if (!IsDocumentOpen())
        return kQelOk;
    uint8_t cancelled = 0;
    QelError e = kQelOk;
    if (IsReadOnlyFile()) {
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
        e = SaveAs(newDocument, &cancelled);
    } else if (newDocument) {
        e = SaveAs(1, &cancelled);
    } else {
        bool modified = false;
        e = controller->IsModified(&modified);
        if (e == kQelOk && modified)
            return Save();
        return e;
    }
    if (e == kQelOk && !cancelled)
        Redraw(true);
    return e;
}

QelError DVistrelMainView::Save() {
    if (!controller || !currentFile)
        return kQelOk;
    BeginWaitCursor();
    (void)currentFile->Close();
    uint32_t number[2] = {documentId, documentChecksum};
    QelError e = controller->Save(number);
    if (e == kQelOk) {
        documentId = number[0];
        documentChecksum = number[1];
        e = WriteRecoveryValues();
    }
    if (IsDocumentOpen())
        (void)currentFile->Open(kVFileReadOnly);
    EndWaitCursor();
    return e;
}

QelError DVistrelMainView::SaveAs(uint8_t newDocumentFlag, uint8_t* cancelled) {
    *cancelled = 1;
    if (!IsDocumentOpen())
        return kQelOk;
    const std::u16string currentPath = PathOf(currentFile);
    WCHAR name[260] = {}, ignored[260] = {};
    (void)currentFile->GetPathAndName(ignored, name);
    (void)currentFile->Close();
    uint32_t kind = kPresKindNone;
    if (controller->DetectFileType(currentFile, &kind) != kQelOk)
        kind = kPresKindNone;
    (void)currentFile->Open(kVFileReadOnly);
    // One type after the kind.
    std::u16string typeText = LoadText(languageModule, 485);
    SaveAsFileType type{};
    if (kind == kPresKindPpt) {
        typeText += u" 97-2004, X, XP";
        std::char_traits<char16_t>::copy(type.extension, u".ppt", 5);
    } else if (kind == kPresKindPptx || kind == kPresKindEncrypted) {
        typeText += u" 2007-2008";
        // A show or a template, with or without macros, keeps its kind: the package's content type says
        // it, and the name must too.
        std::char_traits<char16_t>::copy(type.extension, VistrelPackageExtension(name), 6);
    }
    type.description = typeText.c_str();
    type.fileType = int32_t(kind);
    WCHAR chosen[kAppShellSavePathChars] = {};
    std::char_traits<char16_t>::copy(chosen, name, std::char_traits<char16_t>::length(name) + 1);
    int32_t selected = int32_t(kind);
    const bool typed = kind == kPresKindPpt || kind == kPresKindPptx || kind == kPresKindEncrypted;
    if (AppShellRunSaveAsDialog(languageModule, mainWindow, chosen, &selected, typed ? &type : nullptr,
                                typed ? 1 : 0, kSaveAsConfirmReplace, false))
        return kQelOk;
    *cancelled = 0;
    QelError e = kQelOk;
    // The device matches names without case: another spelling of this file is this file, saved in place.
    if (VistrelSamePath(chosen, currentPath.c_str())) {
        e = Save();
    } else {
        VFile* target = new (std::nothrow) VFile();
        if (!target)
            return generalErrMemoryError;
        e = target->SetPath(chosen);
        if (e != kQelOk) {
            delete target;
            return e;
        }
        (void)currentFile->Close();
        BeginWaitCursor();
        uint32_t number[2] = {documentId, documentChecksum};
        e = controller->SaveAs(target, number, newDocumentFlag != 0);
        EndWaitCursor();
        if (e == kQelOk) {
            // A new presentation's file in the program's data folder is no longer its place.
            if (newDocument && !currentPath.empty())
                (void)DeleteFileW(currentPath.c_str());
            delete currentFile;
            currentFile = target;
            documentId = number[0];
            documentChecksum = number[1];
            newDocument = 0;
            e = WriteRecoveryValues();
        } else {
            delete target;
        }
        if (IsDocumentOpen())
            (void)currentFile->Open(kVFileReadOnly);
    }
    return e;
}

// ---------------------------------------------------------------------------
// Closing.

QelError DVistrelMainView::CloseDocument(uint8_t* cancelled, uint8_t withoutQuestion) {
    *cancelled = 0;
    if (!IsDocumentOpen())
        return kQelOk;
    bool modified = false;
    QelError e = controller->IsModified(&modified);
    if (e != kQelOk)
        return e;
    if (modified && !withoutQuestion) {
        WCHAR path[260] = {}, name[260] = {};
        (void)currentFile->GetPathAndName(path, name);
        std::u16string text = FormatString(languageModule, 952, name);
        if (text.empty())
            text = LoadText(languageModule, 953);
        const UINT answer = AppShellRunQuestionDialog(languageModule, mainWindow, text.c_str());
        if (answer == kAppShellAnswerCancel) {
            *cancelled = 1;
            return kQelOk;
        }
        if (answer == kAppShellAnswerYes) {
            uint8_t saveCancelled = 0;
            if (newDocument) {
                e = SaveAs(1, &saveCancelled);
            } else if (IsReadOnlyFile()) {
                int button = 0;
                (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
                e = SaveAs(0, &saveCancelled);
            } else {
                e = Save();
            }
            if (e != kQelOk)
                return e;
            // Changes the user asked to keep are not dropped behind a cancelled Save As.
            if (saveCancelled) {
                *cancelled = 1;
                return kQelOk;
            }
        }
    }
    if (currentFile)
        (void)currentFile->Close();
    e = controller->CloseDocument();
    delete currentFile;
    currentFile = nullptr;
    newDocument = 0;
    slideZoomIndex = 0;
    documentId = 0;
    documentChecksum = 0;
    if (mainWindow)
        SetWindowTextW(mainWindow, kVistrelCaption);
    ClearTextEntry();
    (void)ClearRecoveryValues();
    SaveViewSettings();
    if (menuBar) {
        WCHAR empty[1] = {0};
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_TEXT;
        info.pszText = empty;
        SendMessageW(menuBar, TB_SETBUTTONINFOW, kVistrelViewSoftKey, reinterpret_cast<LPARAM>(&info));
    }
    return e;
}

QelError DVistrelMainView::CloseKeepingState(uint8_t* kept) {
    *kept = 0;
    QelError e = kQelOk;
    if (IsDocumentOpen()) {
        (void)currentFile->Close();
        bool modified = false;
        e = controller->IsModified(&modified);
        // A model that cannot answer (its work files met a full storage, say) may hold edits the work
        // files took: it is suspended like a changed one, never closed, which would discard them.
        if (e != kQelOk || modified) {
            // The recovery values stay: the next start offers this work back.
            e = controller->SuspendDocument();
            *kept = 1;
        } else {
            uint8_t cancelled = 0;
            e = CloseDocument(&cancelled, 1);
        }
    }
    SaveViewSettings();
    return e;
}

// ---------------------------------------------------------------------------
// Restoring interrupted work.

QelError DVistrelMainView::RestoreFromRecovery(uint32_t* answer) {
    if (answer)
        *answer = 0;
    WCHAR path[260] = {};
    uint32_t id = 0, checksum = 0;
    ReadRecovery(path, &id, &checksum);
    if (id == 0)
        return kQelOk;
    QelError e = SetupViews();
    if (e == kQelOk) {
        VFile* file = new (std::nothrow) VFile();
        e = file ? file->SetPath(path) : generalErrMemoryError;
        if (e == kQelOk) {
            delete currentFile;
            currentFile = file;
        } else {
            delete file;
        }
    }
    if (e == kQelOk && answer) {
        if (FileExists(path)) {
            uint32_t kind = kPresKindNone;
            if (controller->DetectFileType(currentFile, &kind) == kQelOk && kind == kPresKindEncrypted) {
                int button = 0;
                (void)AppShellMessageBox(languageModule, mainWindow, 957, 678, MB_ICONEXCLAMATION, &button);
                startWithNew = 1;
                *answer = 2;
                return kQelOk;
            }
        } else {
            const std::u16string text = FormatString(languageModule, 1049, path);
            const std::u16string caption = LoadText(languageModule, 1050);
            const int button = MessageBoxW(mainWindow, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION);
            *answer = button == IDOK ? 1 : 2;
            return kQelOk;
        }
    }
    if (e == kQelOk) {
        LoadViewSettings();
        uint32_t number[2] = {id, checksum};
        bool declined = false;
        if (objects.canvas) {
            objects.canvas->SetFontResolution(72);
            objects.canvas->directDrawing = 0;
        }
        e = controller->OpenFromSavedState(currentFile, number, &declined);
        if (objects.canvas)
            objects.canvas->directDrawing = 1;
        if (e == kQelOk && !declined) {
            documentId = number[0];
            documentChecksum = number[1];
            newDocument = 0;
            e = WriteRecoveryValues();
            uint32_t view = 0;
            if (e == kQelOk && controller->GetCurrentViewCode(&view) == kQelOk) {
                if (view == kVistrelViewOutline || view == kVistrelViewNotes)
                    objects.canvas->SetFontResolution(screenDpi != kVistrelNone ? screenDpi : 96);
                if (LoadZoomList(view) == kQelOk && ApplyZoom(kVistrelNone, view) == kQelOk)
                    (void)controller->Refresh();
            }
            (void)UpdateLayout();
            (void)SwitchView(1, -1);
            Redraw(true);
            if (IsDocumentOpen())
                (void)currentFile->Open(kVFileReadOnly);
        } else {
            (void)ClearRecoveryValues();
            if (mainWindow)
                SetWindowTextW(mainWindow, kVistrelCaption);
            if (e == kQelOk) {
                // Declined: the work is dropped and the hand-over opens what it was asked to.
                delete currentFile;
                currentFile = nullptr;
            }
        }
    }
    if (e != kQelOk) {
        VistrelShowRestoreFailure(this, e);
        return e;
    }
    return kQelOk;
}

QelError DVistrelMainView::EnsureSaved(uint8_t* cancelled) {
    *cancelled = 0;
    if (!IsDocumentOpen())
        return kQelOk;
    bool modified = false;
    QelError e = controller->IsModified(&modified);
    if (e != kQelOk)
        return e;
    if (!newDocument && !modified)
        return kQelOk;
    int button = 0;
    e = AppShellMessageBox(languageModule, mainWindow, 29, 608, MB_OKCANCEL | MB_ICONQUESTION, &button);
    if (e != kQelOk || button != IDOK) {
        *cancelled = 1;
        return e;
    }
    e = SaveCommand();
    // A save the user cancelled leaves nothing to send.
    if (e == kQelOk && newDocument)
        *cancelled = 1;
    return e;
}

QelError DVistrelMainView::ShowProperties() {
    if (!IsDocumentOpen())
        return kQelOk;
    std::u16string typeText = LoadText(languageModule, 485);
    typeText += fileKind == kPresKindPpt ? u" 97-2004, X, XP" : u" 2007";
    DFilePropertiesDialog dialog;
    (void)dialog.Run(mainWindow, languageModule, typeText.c_str(), currentFile);
    Redraw(true);
    return kQelOk;
}

QelError DVistrelMainView::CheckStorage() {
    if (!IsDocumentOpen())
        return kQelOk;
    const std::u16string path = PathOf(currentFile);
    BeginWaitCursor();
    const bool there = FileExists(path.c_str());
    EndWaitCursor();
    if (there)
        return kQelOk;
    uint8_t kept = 0;
    QelError e = CloseKeepingState(&kept);
    if (e != kQelOk)
        return e;
    if (!kept) {
        CloseMainWindow();
        return kQelOk;
    }
    for (;;) {
        int button = 0;
        e = AppShellMessageBox(languageModule, mainWindow, 154, 153, MB_OKCANCEL | MB_ICONEXCLAMATION, &button);
        if (e != kQelOk || button != IDOK)
            break;
        if (FileExists(path.c_str()))
            return RestoreFromRecovery(nullptr);
    }
    return NewPresentation();
}

// ---------------------------------------------------------------------------
// Recovery values.

QelError DVistrelMainView::ReadRecoveryValues() {
    ReadRecovery(nullptr, &documentId, &documentChecksum);
    return kQelOk;
}

QelError DVistrelMainView::WriteRecoveryValues() {
    const std::u16string path = PathOf(currentFile);
    // Every open, restore and save comes here: the siblings a killed save left beside the document go
    // (the models' saves name theirs so, and so does the whole-file copy a save starts from; one another
    // program still writes is open and stays).
    if (!path.empty())
        for (const char16_t* prefix : {u"$QT", u"$QL"})
            (void)RemoveLeftTemporariesBeside(path.c_str(), prefix);
    return WriteRecovery(documentId, documentChecksum, path.c_str());
}

QelError DVistrelMainView::ClearRecoveryValues() {
    return WriteRecovery(0, 0, u"");
}

bool DVistrelMainView::IsRecoveryPending() {
    if (IsDocumentOpen())
        return false;
    uint32_t id = 0;
    ReadRecovery(nullptr, &id, nullptr);
    return id != 0;
}

bool DVistrelMainView::IsReadOnlyFile() {
    const std::u16string path = PathOf(currentFile);
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace vistrel
