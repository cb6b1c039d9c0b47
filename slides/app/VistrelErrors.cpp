// The main view's error messages: every error that reaches the window is shown once, by a message chosen
// from its code, and ends the program; the next start learns of it from "ErrorOccurred". A full storage
// with the document open is the one failure the program lives through: the key that wanted room was
// taken back and nothing else is lost.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellErrorWords.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "slides/app/VistrelErrorNames.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinPlatformExtender.h"
#include "wince/CodePages.h"
#include "wince/Dialog.h"
#include "wince/Window.h"

#include <cstdlib>
#include <string>

namespace vistrel {

void DVistrelMainView::ShowError(QelError code, uint32_t context) {
    if (code == kQelOk || fatal)
        return;
    const bool storageFull = objects.platform && objects.platform->IsStorageFullError(code);
    // The extender knows the slideshow's own memory codes; every other module's is a memory failure too.
    const bool memory = (objects.platform && objects.platform->IsMemoryError(code)) || AppShellIsMemoryError(code);
    const VistrelErrorMessage m = VistrelMessageFor(code, storageFull, memory, context);
    HWND owner = mainWindow && IsWindow(mainWindow) ? mainWindow : nullptr;
    if (storageFull && owner && IsDocumentOpen() && !controller->TeardownPending()) {
        // The document stays open as its work files hold it, so that the user can make room and save.
        // One box at a time: a refusal met while it is up adds nothing.
        if (storageBoxUp)
            return;
        storageBoxUp = 1;
        int button = 0;
        if (m.text)
            (void)AppShellMessageBox(languageModule, owner, m.caption, m.text, m.style, &button);
        storageBoxUp = 0;
        Redraw(true);
        return;
    }
    // Set first: whatever the message box lets through meanwhile reports nothing more.
    fatal = 1;
    if (m.text) {
        int button = 0;
        (void)AppShellMessageBox(languageModule, owner, m.caption, m.text, m.style, &button);
    }
    (void)AppShellSetErrorOccurred(kAppShellVistrelKey, 1);
    if (owner)
        CloseMainWindow();
}

// The restore of an interrupted run failed: the message names the code (strings 958, the name, 961).
void VistrelShowRestoreFailure(DVistrelMainView* view, QelError code) {
    if (view->fatal)
        return;
    view->fatal = 1;
    HWND owner = view->mainWindow && IsWindow(view->mainWindow) ? view->mainWindow : nullptr;
    WCHAR* before = nullptr;
    WCHAR* after = nullptr;
    WCHAR* caption = nullptr;
    if (AppShellLoadString(view->languageModule, 958, &before) == kQelOk &&
        AppShellLoadString(view->languageModule, 961, &after) == kQelOk &&
        AppShellLoadString(view->languageModule, 962, &caption) == kQelOk) {
        char name[81] = {};
        VistrelErrorName(name, sizeof name, code);
        std::u16string text(before);
        for (const char* p = name; *p; ++p)
            text.push_back(char16_t(uint8_t(*p))); // the names are plain ASCII
        text += after;
        MessageBoxW(owner, text.c_str(), caption, MB_ICONEXCLAMATION);
    }
    std::free(before);
    std::free(after);
    std::free(caption);
    (void)AppShellSetErrorOccurred(kAppShellVistrelKey, 1);
    if (owner)
        view->CloseMainWindow();
}

}  // namespace vistrel
