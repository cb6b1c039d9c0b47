// The program's entry point, as on the device: every program defines WinMain
// and links the `wince_main` library, whose main() calls it.
#pragma once

#include "wince/WinTypes.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
