// The start and the end every document program goes through: the hand-over to a running or installed
// copy, the main window class, the program's main view and language file, the main window, the message
// loop with its key throttles, and the release of all of it. A program names itself once, in an
// AppShellProgram, and keeps only what is its own (its view, what it does with the command line).
#pragma once

#include "appshell/AppShellPrograms.h"
#include "wince/WinTypes.h"
#include "wince/Window.h"

struct AppShellProgram {
    LPCWSTR programKey; // the program's settings key, where a second start leaves its document
    LPCWSTR className;  // the main window class, also the name of the program's table in the language file
    LPCWSTR caption;
    WNDPROC windowProc;
    int iconId;
    HICON* icon; // loaded once by the class registration, destroyed by AppShellEndProgram
    // Makes the program's main view, or finds the one already made; false when it cannot be made.
    bool (*makeView)();
    // Hands the view made the instance and the language file (null when there is none), which the view
    // keeps until the end.
    void (*attachView)(HINSTANCE instance, HMODULE language);
    // Frees the view, when there is one, and gives back the language file it kept (null when none).
    HMODULE (*releaseView)();
};

// The registered message that makes a program's view open "FileToOpen" under its key (or restore, or
// start a new document): the same number in every program, so a second start can send it.
UINT AppShellMsgOpenFile();

// The main window procedure of a program whose one main view (View::Instance(), null before it is made
// and after its window went) handles the window's messages.
template <class View>
LRESULT AppShellForwardToView(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (View* view = View::Instance())
        return view->WindowProc(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Frees a program's main view (null: none was made) and answers the language file it kept.
template <class View>
HMODULE AppShellReleaseView(View* view) {
    HMODULE language = view ? view->languageModule : nullptr;
    delete view;
    return language;
}

// Starts the program: the shell's start-up, the hand-over to another copy, the class, the view, the
// language file and the main window, shown. The window, or null when this start is to end: another copy
// took the document, or the class, the view or the window could not be made (a program without its view
// would show a window that answers nothing). The caller then ends with AppShellEndProgram.
HWND AppShellStartProgram(HINSTANCE instance, const AppShellProgram& program, LPWSTR commandLine,
                          int showCommand);

// Runs the message loop until WM_QUIT, dropping the keys AppShellLoopFilter drops (isThrottledKey tells
// the hardware keys); the quit message's code.
int AppShellRunMessageLoop(AppShellKeyClassifier isThrottledKey);

// Gives back what the start took, whether it got to the end or not: the view and its language file, the
// shell services, the window class and the icon.
void AppShellEndProgram(HINSTANCE instance, const AppShellProgram& program);
