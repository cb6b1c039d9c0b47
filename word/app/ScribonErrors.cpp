// Scribon's error report: every error that reaches the user interface is shown once by its message
// and ends the program; the next start learns of it from "ErrorOccurred". A full storage is the one
// failure the program lives through: the work that needed room was refused and nothing else is lost.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFormatNoticeDialog.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Message.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "word/layout/DPlatformExtenderWin.h"

#include <cstdlib>

namespace scribon {

void DScribonMainView::ReportError(QelError code, uint32_t type) {
    if (fatal || code == kQelOk)
        return;
    const bool storageFull = platform ? platform->IsStorageFullError(code) : AppShellIsStorageFullError(code);
    const bool memory = platform ? platform->IsMemoryError(code) : AppShellIsMemoryError(code);
    HWND owner = mainWindow && IsWindow(mainWindow) ? mainWindow : nullptr;
    if (storageFull && owner && DocumentShown()) {
        // A full storage ends nothing: the edit or the save that wanted room was refused and the
        // document is what its work files hold, so the user can make room and save. One box at a
        // time: a refusal met while it is up adds nothing.
        if (storageBoxUp)
            return;
        storageBoxUp = 1;
        int button = 0;
        (void)AppShellMessageBox(languageModule, owner, 364, 590, MB_ICONHAND, &button);
        storageBoxUp = 0;
        if (DocumentShown())
            Refresh(false);
        return;
    }
    // Set first: whatever the message box lets through meanwhile reports nothing more.
    fatal = 1;
    const ScribonErrorMessage m = ScribonMessageFor(code, type, storageFull, memory);
    switch (m.kind) {
    case ScribonErrorMessage::kNothing:
        break;
    case ScribonErrorMessage::kString: {
        int button = 0;
        (void)AppShellMessageBox(languageModule, owner, 364, m.text, MB_ICONHAND, &button);
        break;
    }
    case ScribonErrorMessage::kOfficeNotice:
        (void)AppShellShowOfficeFormatNotice(languageModule, owner);
        break;
    case ScribonErrorMessage::kEncryptedNotice:
        (void)AppShellShowEncryptedPackageNotice(languageModule, owner);
        break;
    }
    (void)AppShellSetErrorOccurred(kAppShellScribonKey, 1);
    if (owner)
        DestroyWindow(owner);
}

void DScribonMainView::ReportPathProblem(UINT text, const WCHAR* path, bool endRun) {
    if (fatal)
        return;
    if (endRun)
        fatal = 1;
    HWND owner = mainWindow && IsWindow(mainWindow) ? mainWindow : nullptr;
    WCHAR* caption = nullptr;
    WCHAR* format = nullptr;
    if (AppShellLoadString(languageModule, 364, &caption) == kQelOk && caption &&
        AppShellLoadString(languageModule, text, &format) == kQelOk && format) {
        const WCHAR* name = path;
        for (const WCHAR* p = path; *p; ++p)
            if (*p == u'\\' || *p == u'/')
                name = p + 1;
        WCHAR message[512] = {};
        ScribonFormatBounded(message, 512, format, {name});
        MessageBoxW(owner, message, caption, MB_ICONHAND);
    }
    free(caption);
    free(format);
    if (!endRun)
        return;
    (void)AppShellSetErrorOccurred(kAppShellScribonKey, 1);
    if (owner)
        DestroyWindow(owner);
}

}  // namespace scribon
