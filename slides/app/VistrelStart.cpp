// Vistrel's start-up: the hand-over to a running copy, the window class, the main window and the message
// loop with its two throttles for key messages that piled up during a slow command.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStart.h"
#include "appshell/AppShellStrings.h"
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
#include <utility>

namespace vistrel {

namespace {

HWND gVistrelWindow = nullptr;
DVistrelMainView* gVistrelObject = nullptr;
HICON gVistrelIcon = nullptr;
VistrelKeyClassifier gVistrelClassifier = nullptr;

} // namespace

UINT VistrelMsgOpenFile() {
    return AppShellMsgOpenFile();
}

bool VistrelIsThrottledKey(WPARAM, LPARAM lParam) {
    const uint32_t high = uint32_t(lParam) >> 16;
    return high == 10 || high == 11;
}

void VistrelSetKeyClassifier(VistrelKeyClassifier classifier) {
    gVistrelClassifier = classifier;
}

ATOM VistrelRegisterClass(HINSTANCE instance, LPCWSTR className) {
    return AppShellRegisterMainClass(instance, className, VistrelMainWindowProc, kVistrelIcon, &gVistrelIcon);
}

namespace {

// The main view made here: its window forgets it on WM_DESTROY, the process frees it after the loop.
bool MakeVistrelView() {
    DVistrelMainView* view = DVistrelMainView::Instance();
    if (!view)
        view = new (std::nothrow) DVistrelMainView;
    gVistrelObject = view;
    return view != nullptr;
}

void AttachVistrelView(HINSTANCE instance, HMODULE language) {
    gVistrelObject->InitAppState(instance, language);
}

HMODULE ReleaseVistrelView() {
    return AppShellReleaseView(std::exchange(gVistrelObject, nullptr));
}

const AppShellProgram kVistrelProgram = {kAppShellVistrelKey, kVistrelClassName,  kVistrelCaption,
                                         VistrelMainWindowProc, kVistrelIcon,     &gVistrelIcon,
                                         MakeVistrelView,       AttachVistrelView, ReleaseVistrelView};

} // namespace

BOOL VistrelInitInstance(HINSTANCE instance, int showCommand, LPWSTR commandLine) {
    gVistrelWindow = AppShellStartProgram(instance, kVistrelProgram, commandLine, showCommand);
    return gVistrelWindow ? TRUE : FALSE;
}

LRESULT CALLBACK VistrelMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AppShellForwardToView<DVistrelMainView>(window, message, wParam, lParam);
}

int VistrelWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand) {
    if (!VistrelInitInstance(instance, showCommand, commandLine)) {
        AppShellEndProgram(instance, kVistrelProgram);
        return 0;
    }
    WCHAR path[260] = {};
    // A named presentation that is not there is said so in words; the run then goes on as one
    // without a file.
    AppShellCommandLinePath(commandLine, path);
    (void)AppShellReportMissingPath(path);
    path[0] = 0;
    AppShellGetCommandLineFile(commandLine, path);
    if (path[0]) {
        AppShellSetFileToOpen(kAppShellVistrelKey, path);
    } else {
        // One blank: no document named; the view restores pending work or makes a new presentation.
        AppShellSetFileToOpen(kAppShellVistrelKey, u" ");
        if (DVistrelMainView* view = DVistrelMainView::Instance())
            view->SetStartWithNew(1);
    }
    PostMessageW(gVistrelWindow, VistrelMsgOpenFile(), 0, 0);

    const int code = AppShellRunMessageLoop(gVistrelClassifier ? gVistrelClassifier : VistrelIsThrottledKey);
    AppShellEndProgram(instance, kVistrelProgram);
    return code;
}

}  // namespace vistrel
