// Scribon's entry point.
#include "word/app/DScribonMainView.h"

#include "wince/WinMain.h"

using namespace scribon;

// Hands the platform's start-up arguments unchanged to ScribonWinMain and returns its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return ScribonWinMain(instance, previous, commandLine, showCommand);
}
