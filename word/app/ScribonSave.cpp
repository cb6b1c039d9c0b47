// Scribon's saving: in place, or under another name and type through the save-as dialog.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSaveAsDialog.h"
#include "appshell/AppShellStrings.h"

#include "foundation/io/VFile.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "word/app/controller/DWordDocController.h"
#include <string>

namespace scribon {

namespace {

// The document's write protection and a file that turned read-only since it was opened both leave the
// edits to a save under another name.
bool CannotSaveInPlace(QelError e) { return e == wpdmErrReadOnly || e == docCtrlErrFileReadOnly; }

} // namespace

bool DScribonMainView::IsReadOnlyFile() {
    if (!documentFile)
        return false;
    WCHAR path[260] = {}, name[260] = {};
    (void)documentFile->GetPathAndName(path, name);
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return true;
    const std::u16string folder = AppShellFolderOf(path);
    if (folder.empty())
        return false;
    const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
    return folderAttributes != INVALID_FILE_ATTRIBUTES && (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (folderAttributes & FILE_ATTRIBUTE_READONLY);
}

void DScribonMainView::NoteReadOnlyFile() { readOnlyUntold = IsReadOnlyFile() ? 1 : 0; }

bool DScribonMainView::AllowEdit() {
    if (!readOnlyUntold)
        return true;
    readOnlyUntold = 0;
    int button = 0;
    (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
    return false;
}

QelError DScribonMainView::SaveBeforeClose(uint8_t* cancelled) {
    *cancelled = 0;
    if (untitled)
        return SaveDocumentAs(true, false, cancelled);
    if (IsReadOnlyFile()) {
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
        // Saved as a document with a name of its own: the read-only file stays, where a new document's
        // own file would go once it is saved elsewhere.
        return SaveDocumentAs(false, false, cancelled);
    }
    return SaveInPlace(cancelled);
}

QelError DScribonMainView::SaveDocument(uint8_t* cancelled) {
    *cancelled = 0;
    if (IsReadOnlyFile()) {
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
        return SaveDocumentAs(untitled, false, cancelled);
    }
    if (untitled)
        return SaveDocumentAs(untitled, false, cancelled);
    uint8_t modified = 0;
    QelError e = controller->IsModified(&modified);
    if (!e && modified)
        e = SaveInPlace(cancelled);
    return e;
}

QelError DScribonMainView::SaveInPlace(uint8_t* cancelled) {
    *cancelled = 0;
    if (documentFile) {
        (void)documentFile->Close();
        (void)controller->DetectFileType(documentFile, &fileType, &fileDetail);
        (void)documentFile->Open(kVFileReadOnly);
    }
    if (!ConfirmTextFormat(fileType)) {
        *cancelled = 1;
        return kQelOk;
    }
    ShowBusy();
    if (documentFile)
        (void)documentFile->Close();
    DocumentId id{documentId, documentChecksum};
    QelError e = controller->Save(&id);
    EndBusy();
    if (CannotSaveInPlace(e)) {
        if (documentFile)
            (void)documentFile->Open(kVFileReadOnly);
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 129, 130, MB_ICONEXCLAMATION, &button);
        e = SaveDocumentAs(false, true, cancelled);
        if (!e && !*cancelled)
            e = WriteOpenRecord();
        return e;
    }
    if (e) {
        // A save that failed (the storage full) leaves the document open as it was.
        if (DocumentShown() && documentFile)
            (void)documentFile->Open(kVFileReadOnly);
        return e;
    }
    documentId = id.id;
    documentChecksum = id.checksum;
    if (DocumentShown() && documentFile)
        (void)documentFile->Open(kVFileReadOnly);
    return WriteOpenRecord();
}

bool DScribonMainView::ConfirmTextFormat(uint32_t type) {
    if (type < 7 || type > 10)
        return true;
    int button = 0;
    if (AppShellMessageBox(languageModule, mainWindow, 122, 497, MB_OKCANCEL | MB_ICONEXCLAMATION, &button) !=
        kQelOk)
        return false;
    return button != IDCANCEL;
}

QelError DScribonMainView::SaveDocumentAs(bool untitledFlag, bool refuseExisting, uint8_t* cancelled) {
    *cancelled = 1;
    if (!DocumentShown())
        return kQelOk;
    auto* target = new (std::nothrow) VFile;
    if (!target)
        return generalErrMemoryError;
    if (documentFile) {
        (void)documentFile->Close();
        (void)controller->DetectFileType(documentFile, &fileType, &fileDetail);
        (void)documentFile->Open(kVFileReadOnly);
    }
    // The types a document of its kind may be saved as: its own format first, then the text kinds.
    const bool docx = fileType == 1 || fileType == 12;
    WCHAR* word = nullptr;
    (void)AppShellLoadString(languageModule, 482, &word);
    std::u16string first = std::u16string(word ? word : u"") + (docx ? u" 2007-2008" : u" 97-2004, X, XP");
    free(word);
    WCHAR* texts[4] = {};
    const UINT textIds[4] = {483, 45292, 45293, 45294};
    for (int i = 0; i < 4; ++i)
        (void)AppShellLoadString(languageModule, textIds[i], &texts[i]);
    SaveAsFileType types[5] = {};
    types[0].description = first.c_str();
    std::char_traits<char16_t>::copy(types[0].extension, docx ? u".docx" : u".doc", docx ? 6 : 5);
    types[0].fileType = docx ? int32_t(fileType) : 2;
    for (int i = 0; i < 4; ++i) {
        types[i + 1].description = texts[i] ? texts[i] : u"";
        std::char_traits<char16_t>::copy(types[i + 1].extension, u".txt", 5);
        types[i + 1].fileType = 7 + i;
    }
    QelError e = kQelOk;
    bool taken = false;
    for (;;) {
        WCHAR path[260] = {}, name[260] = {};
        if (documentFile)
            (void)documentFile->GetPathAndName(path, name);
        WCHAR chosen[kAppShellSavePathChars] = {};
        std::char_traits<char16_t>::copy(chosen, name, std::char_traits<char16_t>::length(name) + 1);
        int32_t type = fileType >= 7 && fileType <= 10 ? int32_t(fileType) : types[0].fileType;
        if (AppShellRunSaveAsDialog(languageModule, mainWindow, chosen, &type, types, 5,
                                    kSaveAsConfirmReplace, refuseExisting))
            break;
        if (!ConfirmTextFormat(uint32_t(type)))
            break;
        // The device matches names without case: another spelling of this file is this file.
        if (ScribonSamePath(chosen, path) && uint32_t(type) == fileType) {
            if (documentFile)
                (void)documentFile->Close();
            ShowBusy();
            DocumentId id{documentId, documentChecksum};
            e = controller->Save(&id);
            EndBusy();
            if (CannotSaveInPlace(e)) {
                int button = 0;
                (void)AppShellMessageBox(languageModule, mainWindow, 129, 130, MB_ICONEXCLAMATION, &button);
                if (documentFile)
                    (void)documentFile->Open(kVFileReadOnly);
                e = kQelOk;
                refuseExisting = true;
                continue;
            }
            if (!e) {
                documentId = id.id;
                documentChecksum = id.checksum;
                *cancelled = 0;
            }
            if (DocumentShown() && documentFile)
                (void)documentFile->Open(kVFileReadOnly);
            break;
        }
        if (documentFile)
            (void)documentFile->Close();
        e = target->SetPath(chosen);
        DocumentId id{documentId, documentChecksum};
        if (!e) {
            ShowBusy();
            e = controller->SaveAs(target, &id, untitledFlag ? 1 : 0, uint32_t(type));
            EndBusy();
        }
        if (e) {
            if (DocumentShown() && documentFile)
                (void)documentFile->Open(kVFileReadOnly);
            break;
        }
        // The new document's file in the application-data folder goes once it is saved elsewhere.
        if (untitledFlag && documentFile)
            (void)documentFile->CloseAndDelete();
        delete documentFile;
        documentFile = target;
        taken = true;
        documentId = id.id;
        documentChecksum = id.checksum;
        fileType = uint32_t(type);
        untitled = 0;
        NoteReadOnlyFile();
        e = WriteOpenRecord();
        (void)documentFile->Open(kVFileReadOnly);
        ShowDocumentName();
        *cancelled = 0;
        break;
    }
    for (WCHAR* text : texts)
        free(text);
    if (!taken)
        delete target;
    return e;
}

}  // namespace scribon
