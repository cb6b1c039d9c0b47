// A program on the host layer's entry point: prints what WinMain received.
#include "wince/Modules.h"
#include "wince/WideString.h"
#include "wince/WinMain.h"

#include <cstdio>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    printf("%s\n%s\n%d %d\n", WideToUtf8(commandLine).c_str(), WideToUtf8(path).c_str(),
           instance == GetModuleHandleW(nullptr), previous == nullptr);
    return showCommand + 2;
}
