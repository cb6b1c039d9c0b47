// Scribon's saving: in place, or under another name and type through the save-as dialog.
#include "word/app/DScribonMainView.h"

#include "appshell/AppShellStrings.h"
#include "foundation/io/VFile.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "word/model/controller/DWordDocController.h"

bool DScribonMainView::IsReadOnlyFile() {
    if (!documentFile)
        return false;
    WCHAR path[260] = {}, name[260] = {};
    (void)documentFile->GetPathAndName(path, name);
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

QelError DScribonMainView::SaveBeforeClose(uint8_t* cancelled) {
    *cancelled = 0;
    if (untitled)
        return SaveDocumentAs(true, false, cancelled);
    if (IsReadOnlyFile()) {
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 351, 355, MB_ICONEXCLAMATION, &button);
        return SaveDocumentAs(true, false, cancelled);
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
    ShowBusy();
    if (documentFile)
        (void)documentFile->Close();
    DocumentId id{documentId, documentChecksum};
    QelError e = controller->Save(&id);
    EndBusy();
    if (e == wpdmErrReadOnly) {
        if (documentFile)
            (void)documentFile->Open(kVFileReadOnly);
        int button = 0;
        (void)AppShellMessageBox(languageModule, mainWindow, 129, 130, MB_ICONEXCLAMATION, &button);
        e = SaveDocumentAs(false, true, cancelled);
        if (!e && !*cancelled)
            e = WriteOpenRecord();
        return e;
    }
    if (e)
        return e;
    documentId = id.id;
    documentChecksum = id.checksum;
    if (DocumentShown() && documentFile)
        (void)documentFile->Open(kVFileReadOnly);
    return WriteOpenRecord();
}

QelError DScribonMainView::SaveDocumentAs(bool, bool, uint8_t* cancelled) {
    // Saving under another name waits for the controller's save-as; until then the dialog is not offered.
    *cancelled = 1;
    return kQelOk;
}
