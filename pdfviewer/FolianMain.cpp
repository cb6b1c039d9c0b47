// Folian's entry point.
#include "pdfviewer/DFolianMainView.h"

#include "wince/WinMain.h"

// Hands the process start straight to FolianWinMain and returns its exit code.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return FolianWinMain(instance, previous, commandLine, showCommand);
}
