// Bundrel's entry: start-up, the archive named on the command line or the
// archive switch, the message loop, and shut-down.
#include "archiver/BundrelApp.h"
#include "wince/WinMain.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    if (!BundrelInitInstance(instance, showCommand, commandLine)) {
        BundrelShutdown();
        return 0;
    }
    WCHAR path[260] = {0};
    BOOL switchFlag = FALSE, record = FALSE;
    WCHAR* pathList = nullptr;
    BundrelParseCommandLine(commandLine, path, &switchFlag, &pathList, &record);
    if (DBundrelApp* app = BundrelApp()) {
        if (path[0])
            (void)app->OpenAndShowArchive(path);
        else if (switchFlag)
            (void)app->RunArchiveSwitch(pathList, record != FALSE);
    }
    delete[] pathList;
    const int result = BundrelRunMessageLoop();
    BundrelShutdown();
    return result;
}
