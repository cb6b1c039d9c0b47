// Tallion's entry point.
#include "sheet/app/SheetAppProgram.h"
#include "wince/WinMain.h"

// Passes the system's start-up arguments unchanged to TallionWinMain and returns its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return TallionWinMain(instance, previous, commandLine, showCommand);
}
