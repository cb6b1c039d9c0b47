// Vistrel's entry point.
#include "slides/app/DVistrelMainView.h"

#include "wince/WinMain.h"

using namespace vistrel;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return VistrelWinMain(instance, previous, commandLine, showCommand);
}
