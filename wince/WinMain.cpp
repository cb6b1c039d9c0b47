// The host's main(): turns the arguments into the device's command line and
// hands over to the program's WinMain.
#include "wince/WinMain.h"

#include "wince/Modules.h"

int main(int argc, char** argv) {
    WinceSetCommandLine(argc, argv);
    const int kShowCommand = 5; // SW_SHOW: the device starts programs shown
    return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), kShowCommand);
}
