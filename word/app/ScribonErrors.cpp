// Scribon's error report: every error that reaches the user interface is shown once by its message
// and ends the program; the next start learns of it from "ErrorOccurred".
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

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

#include <cstdio>
#include <cstdlib>

void DScribonMainView::ReportError(QelError code, uint32_t type) {
    if (fatal)
        return;
    // Set first: whatever the message box lets through meanwhile reports nothing more.
    fatal = 1;
    const bool storageFull = platform ? platform->IsStorageFullError(code) : false;
    const bool memory = platform ? platform->IsMemoryError(code) : false;
    const ScribonErrorMessage m = ScribonMessageFor(code, type, storageFull, memory);
    HWND owner = mainWindow && IsWindow(mainWindow) ? mainWindow : nullptr;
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
    case ScribonErrorMessage::kFormatted: {
        WCHAR* caption = nullptr;
        WCHAR* format = nullptr;
        if (AppShellLoadString(languageModule, 364, &caption) == kQelOk && caption &&
            AppShellLoadString(languageModule, m.text, &format) == kQelOk && format) {
            // The code goes in as eight hex digits; the text is cut to the 128-character buffer.
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08X", unsigned(code));
            WCHAR wide[16] = {};
            for (int i = 0; digits[i]; ++i)
                wide[i] = WCHAR(digits[i]);
            WCHAR text[128] = {};
            ScribonFormatBounded(text, 128, format, {wide});
            MessageBoxW(owner, text, caption, MB_ICONHAND);
        }
        free(caption);
        free(format);
        break;
    }
    }
    (void)AppShellSetErrorOccurred(kAppShellScribonKey, 1);
    if (owner)
        DestroyWindow(owner);
}

void DScribonMainView::ReportPathProblem(UINT text, const WCHAR* path) {
    if (fatal)
        return;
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
    (void)AppShellSetErrorOccurred(kAppShellScribonKey, 1);
    if (owner)
        DestroyWindow(owner);
}
