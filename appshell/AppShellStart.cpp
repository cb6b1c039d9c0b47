// The start and the end the document programs share.
#include "appshell/AppShellStart.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellStrings.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"

UINT AppShellMsgOpenFile() {
    return RegisterWindowMessageW(u"kWinMsgOpenFile");
}

HWND AppShellStartProgram(HINSTANCE instance, const AppShellProgram& program, LPWSTR commandLine,
                          int showCommand) {
    WinceShellStartup();
    if (AppShellPassToOtherCopy(program.programKey, commandLine, AppShellMsgOpenFile()))
        return nullptr;
    if (!AppShellRegisterMainClass(instance, program.className, program.windowProc, program.iconId,
                                   program.icon))
        return nullptr;
    if (!program.makeView())
        return nullptr;
    // The suite's language file holds a table per program; this one reads the program's own.
    (void)WinceSetResourceProgram(program.className);
    HMODULE language = AppShellLoadMuiLibrary();
    AppShellLoadOssvcs();
    program.attachView(instance, language);

    HWND window = CreateWindowExW(0, program.className, program.caption, WS_VISIBLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                  nullptr);
    if (!window)
        return nullptr;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

int AppShellRunMessageLoop(AppShellKeyClassifier isThrottledKey) {
    AppShellLoopFilter filter;
    filter.isThrottledKey = isThrottledKey;
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (filter.Drop(msg, GetTickCount()))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        filter.Dispatched(msg, GetTickCount());
    }
    return int(msg.wParam);
}

void AppShellEndProgram(HINSTANCE instance, const AppShellProgram& program) {
    HMODULE language = program.releaseView();
    if (language)
        FreeLibrary(language);
    AppShellFreeOssvcs();
    UnregisterClassW(program.className, instance);
    if (program.icon && *program.icon)
        DestroyIcon(*program.icon);
    if (program.icon)
        *program.icon = nullptr;
}
