// The main view's error messages.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellSettings.h"
#include "wince/Window.h"

#include <cstdio>

void DVistrelMainView::ShowError(QelError code, uint32_t) {
    if (code == kQelOk || fatal)
        return;
    fatal = 1;
    std::fprintf(stderr, "Vistrel: error 0x%08x\n", unsigned(code));
    (void)AppShellSetErrorOccurred(kAppShellVistrelKey, 1);
    if (mainWindow)
        DestroyWindow(mainWindow);
}
