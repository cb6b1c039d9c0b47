// The shell's platform routines over the host layer's modules and resources.
#include "appshell/AppShell.h"

#include "wince/Modules.h"
#include "wince/Resource.h"

QelError AppShellGetProgramFolder(WCHAR* buffer) {
    if (!buffer) return generalErrInvalidParameter;
    buffer[0] = 0;
    DWORD length = GetModuleFileNameW(nullptr, buffer, kAppShellFolderChars);
    // A path cut short by the buffer would name the wrong folder: give none.
    if (length == 0 || length >= kAppShellFolderChars) {
        buffer[0] = 0;
        return kQelOk;
    }
    buffer[length] = 0;
    DWORD cut = 0; // keeps the backslash; a name without one leaves nothing
    for (DWORD i = length; i > 0; --i) {
        if (buffer[i - 1] == u'\\') {
            cut = i;
            break;
        }
    }
    buffer[cut] = 0;
    return kQelOk;
}

HBITMAP AppShellLoadBitmap(HINSTANCE module, UINT bitmapId) {
    return LoadBitmapW(module, MAKEINTRESOURCEW(bitmapId));
}
