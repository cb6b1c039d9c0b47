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
        if (path[0]) {
            const QelError e = app->OpenAndShowArchive(path);
            if (e != kQelOk)
                app->ShowOpenError(path, e);
        } else if (switchFlag) {
            (void)app->RunArchiveSwitch(pathList, record != FALSE);
        } else {
            // A named document that is not there still gets its message.
            const std::u16string named = BundrelNamedDocument(commandLine);
            if (!named.empty())
                app->ShowOpenError(named.c_str(), vfileErrFileNotFound);
        }
    }
    delete[] pathList;
    const int result = BundrelRunMessageLoop();
    BundrelShutdown();
    return result;
}
