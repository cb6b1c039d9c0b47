// The main view's error messages.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellSettings.h"
#include "wince/Window.h"

void DVistrelMainView::ShowError(QelError code, uint32_t) {
    if (code == kQelOk || fatal)
        return;
    fatal = 1;
    (void)AppShellSetErrorOccurred(kAppShellVistrelKey, 1);
    if (mainWindow)
        DestroyWindow(mainWindow);
}
