// Scribon's start-up: the hand-over to a running copy, the window class, the main window and the
// message loop with its filter for key messages that piled up during a slow command.
#include "word/app/DScribonMainView.h"
#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStart.h"
#include "appshell/AppShellStrings.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Files.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Message.h"
#include "wince/Modules.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Time.h"
#include "wince/Window.h"

#include <new>

namespace scribon {

namespace {

HWND gScribonWindow = nullptr;
HICON gScribonIcon = nullptr;
ScribonKeyClassifier gKeyClassifier = nullptr;

bool ShellKeyClassifier(WPARAM wParam, LPARAM lParam) {
    return AppShellIsSystemKey(wParam, lParam);
}

} // namespace

UINT ScribonMsgOpenFile() {
    return AppShellMsgOpenFile();
}

void ScribonSetKeyClassifier(ScribonKeyClassifier classifier) {
    gKeyClassifier = classifier;
}

ATOM ScribonRegisterMainWindowClass(HINSTANCE instance, LPCWSTR className) {
    return AppShellRegisterMainClass(instance, className, ScribonMainWindowProc, kScribonIcon, &gScribonIcon);
}

namespace {

bool MakeScribonView() {
    return DScribonMainView::Instance() || new (std::nothrow) DScribonMainView;
}

void AttachScribonView(HINSTANCE instance, HMODULE language) {
    DScribonMainView::Instance()->Attach(instance, language);
}

HMODULE ReleaseScribonView() {
    return AppShellReleaseView(DScribonMainView::Instance());
}

const AppShellProgram kScribonProgram = {kAppShellScribonKey, kScribonClassName,  kScribonCaption,
                                         ScribonMainWindowProc, kScribonIcon,     &gScribonIcon,
                                         MakeScribonView,       AttachScribonView, ReleaseScribonView};

} // namespace

BOOL ScribonInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine) {
    gScribonWindow = AppShellStartProgram(instance, kScribonProgram, commandLine, showCommand);
    return gScribonWindow ? TRUE : FALSE;
}

LRESULT CALLBACK ScribonMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AppShellForwardToView<DScribonMainView>(window, message, wParam, lParam);
}

int ScribonWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    if (!ScribonInitInstance(instance, showCommand, commandLine)) {
        AppShellEndProgram(instance, kScribonProgram);
        return 0;
    }
    WCHAR path[260] = {};
    ScribonCommandLinePath(commandLine, path, 260);
    // A named file that is not there is said so in words; the run then goes on as one without a
    // file (the recorded document, or a new one). A folder or an empty file is refused on opening.
    if (path[0] && ScribonPathProblem(path) == 45440) {
        DScribonMainView::Instance()->ReportPathProblem(45440, path, false);
        path[0] = 0;
    }
    DWORD stored = ERROR_SUCCESS;
    if (path[0]) {
        stored = AppShellSetFileToOpen(kAppShellScribonKey, path);
    } else {
        // One blank: no file named; the view restores the recorded document or starts a new one.
        stored = AppShellSetFileToOpen(kAppShellScribonKey, u" ");
        DScribonMainView::Instance()->SetStartWithoutFile(1);
    }
    // The settings that hand the path over could not be written (the storage full): the open would
    // read an old or empty path, so the run says why instead.
    if (stored == ERROR_SUCCESS)
        PostMessageW(gScribonWindow, ScribonMsgOpenFile(), 0, 0);
    else
        DScribonMainView::Instance()->ReportError(QelError(stored), 0);

    const int code = AppShellRunMessageLoop(gKeyClassifier ? gKeyClassifier : ShellKeyClassifier);
    AppShellEndProgram(instance, kScribonProgram);
    return code;
}

}  // namespace scribon
