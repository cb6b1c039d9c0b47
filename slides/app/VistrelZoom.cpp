// Zoom, switching views, full screen and the timed show.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinResourceManager.h"
#include "wince/Menu.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <cstdlib>

namespace vistrel {

namespace {

// The index a view kind keeps, by its code.
uint32_t& KindIndex(DVistrelMainView& view, uint32_t code) {
    // Returned by reference, so callers can correct or replace the stored index through it. Each
    // code that does not use the text zoom shares the slide index.
    return VistrelUsesTextZoom(code) ? view.outlineZoomIndex : view.slideZoomIndex;
}

// The timed show's step over the main view and its controller.
class ShowSteps final : public IVistrelShowHost {
public:
    // Keeps only a reference to the view; OnTimer makes one on the stack for a single step, so it
    // cannot outlive the view's call.
    explicit ShowSteps(DVistrelMainView& v) : view(v) {}
    QelError StopShowTimer() override {
        view.StopShowTimer();
        return kQelOk;
    }
    QelError GetCurrentSlide(uint32_t* index) override { return view.controller->GetCurrentSlideIndex(index); }
    QelError GetSlideCount(uint32_t* count) override {
        // The controller counts in 16 bits and the host interface in 32, so the value goes through
        // a local that starts at 0.
        uint16_t n = 0;
        QelError e = view.controller->GetSlideCount(&n);
        *count = n;
        return e;
    }
    QelError GetShowRange(int32_t* first, int32_t* last) override {
        int16_t f = 0, l = 0;
        QelError e = view.controller->GetShowSlideRange(&f, &l);
        *first = f;
        *last = l;
        return e;
    }
    QelError GoToSlide(uint32_t index) override {
        uint32_t current = 0;
        // Already being on the slide counts as success without a call to GoToSlide. If the current
        // slide cannot be read, the move is tried anyway.
        if (view.controller->GetCurrentSlideIndex(&current) == kQelOk && current == index)
            return kQelOk;
        return view.controller->GoToSlide(index);
    }
    void Redraw() override { view.Redraw(false); }
    QelError StartShowTimer() override { return view.StartShowTimer(); }
    void ShowEndMessage() override {
        DWinResourceManager* resources = view.objects.resources;
        VString text;
        // The end message is a courtesy: a missing text or a failed message box does not stop the
        // show from ending.
        if (resources && resources->LoadString(23, &text) == kQelOk)
            (void)resources->ShowMessage(kPresMessageInformation, nullptr, &text, 0, nullptr);
    }
    bool IsFullScreen() override { return view.fullScreen != 0; }
    QelError ToggleFullScreen() override { return view.ToggleFullScreen(); }
    // Only clears the flag; a running timer is ended separately through StopShowTimer.
    void EndShow() override { view.timedShow = 0; }

private:
    DVistrelMainView& view;
};

} // namespace

// Reads the list for this kind of view from the settings, writes and uses the defaults if there is
// none, then parses it and fits the kept index to it. SwitchView and StartTimedShow call it before
// ApplyZoom, which works on the list loaded here.
QelError DVistrelMainView::LoadZoomList(uint32_t viewCode) {
    if (!VistrelIsKnownView(viewCode))
        return kQelOk;
    const bool text = VistrelUsesTextZoom(viewCode);
    WCHAR buffer[260] = {};
    DWORD defaultEntry = 0;
    if (AppShellGetZoomSettings(kAppShellVistrelKey, buffer, 260, &defaultEntry, text) != 0 || !buffer[0]) {
        // Creates the settings key if it is not there yet. The handle is not needed, and the
        // outcome is not tested; only the status of the write below is returned.
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellVistrelKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(key);
        const WCHAR* list = text ? kVistrelTextZoomDefaults : kVistrelSlideZoomDefaults;
        defaultEntry = text ? kVistrelTextZoomDefaultEntry : kVistrelSlideZoomDefaultEntry;
        // Returning here leaves the previous list untouched, as it is not freed until further
        // down.
        if (DWORD status = AppShellSetZoomSettings(kAppShellVistrelKey, list, defaultEntry, text))
            return QelError(status);
        size_t i = 0;
        // Copies at most 259 characters, so the closing zero always fits into the buffer of 260.
        for (; list[i] && i + 1 < 260; ++i)
            buffer[i] = list[i];
        buffer[i] = 0;
    }
    // The view owns the list and frees it with std::free. Pointer and count are cleared together
    // before parsing, so a list that cannot be parsed leaves an empty one and not a dangling
    // pointer.
    std::free(zoomList);
    zoomList = nullptr;
    zoomCount = 0;
    WORD* values = nullptr;
    WORD count = 0;
    if (AppShellParseZoomList(buffer, &values, &count) == 0 && values) {
        // Ownership of the parsed array passes to the view; the next call frees it.
        zoomList = values;
        // The ids after the zoom entries are the slide list's.
        zoomCount = VistrelListedZoomEntries(count);
    } else {
        std::free(values);
    }
    // An index from the settings or a default outside this list takes the default entry, else the first.
    uint32_t& index = KindIndex(*this, viewCode);
    index = VistrelZoomEntry(index, zoomCount, defaultEntry);
    return kQelOk;
}

// kVistrelNone has a meaning in each argument: as index it keeps the stored entry, as view code it
// asks the controller for the current view.
QelError DVistrelMainView::ApplyZoom(uint32_t index, uint32_t viewCode) {
    if (viewCode == kVistrelNone) {
        if (!controller)
            return kQelOk;
        if (QelError e = controller->GetCurrentViewCode(&viewCode))
            return e;
    }
    if (!VistrelIsKnownView(viewCode))
        return kQelOk;
    uint32_t& kept = KindIndex(*this, viewCode);
    // Stored before the list is tested, so the choice is remembered even when no list is loaded to
    // apply it.
    if (index != kVistrelNone)
        kept = index;
    if (!zoomList || zoomCount == 0)
        return kQelOk;
    // Brings an index outside the list back into it before it is used to read zoomList.
    kept = VistrelZoomEntry(kept, zoomCount, 0);
    // The list holds percentages and the canvas is given ten times that: 75 becomes 750. Entry 0,
    // a fit mode, stays 0, and the call below passes 1 as its second argument for that value only.
    const uint32_t zoom = uint32_t(uint16_t(zoomList[kept] * 10));
    if (!objects.canvas)
        return kQelOk;
    QelError e = objects.canvas->SetZoom(zoom, zoom == 0 ? 1 : 0);
    // Done even if SetZoom failed; its error is still the one returned.
    if (VistrelUsesTextZoom(viewCode) && objects.resources)
        objects.resources->sizeClass = VistrelImageSizeClass(zoom);
    return e;
}

QelError DVistrelMainView::SwitchView(uint32_t keep, int32_t targetCode) {
    ClearTextEntry();
    uint32_t current = kVistrelViewOutline;
    // A missing controller is treated like one without a presentation. Both force keep to 1, so
    // the part that touches the document is skipped while focus, toolbar and menu bar are still
    // brought up to date.
    QelError e = controller ? controller->GetCurrentViewCode(&current) : presCtrlErrInvalidRequest;
    if (e == presCtrlErrInvalidRequest) {
        keep = 1;
        current = kVistrelViewOutline;
        e = kQelOk;
    }
    if (e != kQelOk)
        return e;
    uint32_t chosen = current;
    if (!VistrelChooseView(keep != 0, current, uint32_t(targetCode), &chosen))
        return kQelOk;
    const UINT keyText = VistrelViewKeyText(chosen);
    const bool slideView = chosen == kVistrelViewSlide || chosen == kVistrelViewShow;
    if (textEntry) {
        // The text field is enabled before it gets the focus, because a disabled window cannot
        // take keyboard input. In the slide and show views the main window takes the keys instead.
        EnableWindow(textEntry, slideView ? FALSE : TRUE);
        SetFocus(slideView ? mainWindow : textEntry);
    } else if (mainWindow) {
        SetFocus(mainWindow);
    }
    if (!keep) {
        BeginWaitCursor();
        if (objects.canvas) {
            int32_t dpi = 0;
            // A failed or zero answer leaves the last known resolution in place. Text views use
            // it, or 96 while none is known; slide views always use 72.
            if (objects.canvas->RefreshScreenDpi(&dpi) == kQelOk && dpi > 0)
                screenDpi = uint32_t(dpi);
            objects.canvas->SetFontResolution(slideView ? 72 : (screenDpi != kVistrelNone ? screenDpi : 96));
        }
        bool switched = false;
        // The order matters: the view must exist before its zoom is set, LoadZoomList corrects the
        // index that ApplyZoom reads, and the refresh comes last so that it works with the new
        // zoom.
        e = controller->EnsureView(chosen, &switched);
        if (e == kQelOk)
            e = LoadZoomList(chosen);
        if (e == kQelOk)
            e = ApplyZoom(KindIndex(*this, chosen), chosen);
        if (e == kQelOk)
            e = controller->Refresh();
        EndWaitCursor();
    }
    if (e == kQelOk && toolbar) {
        e = BuildToolbarButtons();
        if (e == kQelOk)
            e = LayoutToolbar();
        toolbarRedraw = 1;
    }
    ShowMenuBar(normalBarShown ? 0 : 1, true);
    if (menuBar) {
        WCHAR label[64] = {};
        // If the text cannot be loaded the soft key keeps its present label.
        if (languageModule && LoadStringW(languageModule, keyText, label, 64) > 0) {
            TBBUTTONINFOW info{};
            info.cbSize = sizeof info;
            info.dwMask = TBIF_TEXT;
            info.pszText = label;
            SendMessageW(menuBar, TB_SETBUTTONINFOW, kVistrelViewSoftKey, reinterpret_cast<LPARAM>(&info));
        }
    }
    Redraw(true);
    return e;
}

void DVistrelMainView::LoadViewSettings() {
    int32_t zoom1 = 0;
    // Only the outline's index is restored here. A stored value outside the list is put right
    // later by LoadZoomList.
    if (AppShellGetViewSettings(kAppShellVistrelKey, &zoom1, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
        outlineZoomIndex = uint32_t(zoom1);
    BYTE noPredictive = 0;
    if (AppShellGetViewSettings(kAppShellVistrelKey, nullptr, nullptr, nullptr, nullptr, &noPredictive, nullptr) != 0)
        noPredictive = 0;
    // The setting is taken over as it is, without inversion, and SaveViewSettings writes it back
    // the same way; both ends must change together.
    predictiveText = noPredictive;
    portraitInputMode = -1;
}

void DVistrelMainView::SaveViewSettings() {
    AppShellViewSettings settings{kAppShellLeaveAlone, kAppShellLeaveAlone, kAppShellLeaveAlone,
                                  kAppShellLeaveAlone, kAppShellLeaveAlone, kAppShellLeaveAlone};
    // Without an index the field keeps kAppShellLeaveAlone, the mark the untouched fields carry
    // too.
    if (outlineZoomIndex != kVistrelNone)
        settings.Zoom1v2 = int32_t(outlineZoomIndex);
    settings.DoNotDoPredictiveText = predictiveText;
    (void)AppShellSetViewSettings(kAppShellVistrelKey, settings);
}

QelError DVistrelMainView::ToggleFullScreen() {
    // Flipped first, because BuildToolbarButtons and LayoutToolbar read it to decide what to show.
    // A later error does not flip it back.
    fullScreen = fullScreen ? 0 : 1;
    BeginWaitCursor();
    if (fullScreen) {
        if (menuBar)
            ShowWindow(menuBar, SW_HIDE);
        // The window covers the whole screen only if the shell agreed to hide its bars.
        if (SHFullScreen(mainWindow, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON))
            MoveWindow(mainWindow, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    } else {
        if (menuBar)
            ShowWindow(menuBar, SW_SHOW);
        if (SHFullScreen(mainWindow, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON)) {
            // Back to the area the shell leaves free: a work area of 0,26 to 240,294 makes the
            // window 240 by 268.
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            MoveWindow(mainWindow, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
        }
    }
    // The toolbar shows its own button alone in full screen and all of them again after it, also when the
    // window kept its size.
    QelError e = kQelOk;
    if (toolbar) {
        e = BuildToolbarButtons();
        toolbarRedraw = 1;
    }
    if (e == kQelOk && controller)
        e = UpdateLayout();
    EndWaitCursor();
    // The buttons made here are placed by the next paint (the window's own may have come before them).
    if (toolbar)
        Redraw(false);
    return e;
}

// Moves to the first slide of the range, switches to the slide view, fits the zoom, enters full
// screen and only then starts the timer. Each step runs only if the ones before it succeeded, but
// the wait cursor and the redraw are dealt with in every case.
QelError DVistrelMainView::StartTimedShow() {
    if (!IsDocumentOpen())
        return kQelOk;
    BeginWaitCursor();
    int16_t first = 0, last = 0;
    QelError e = controller->GetShowSlideRange(&first, &last);
    // A first slide below zero is taken as slide 0.
    if (e == kQelOk)
        e = controller->GoToSlide(first > 0 ? uint32_t(first) : 0);
    bool switched = false;
    if (e == kQelOk)
        e = controller->EnsureView(kVistrelViewSlide, &switched);
    if (e == kQelOk)
        e = LoadZoomList(kVistrelViewSlide);
    if (e == kQelOk) {
        // Looks for the fit entry, value 0, wherever it stands in the list. ApplyZoom also stores
        // its index, so the slide view keeps this zoom after the show; a list without the entry
        // leaves the zoom alone.
        for (uint32_t i = 0; i < zoomCount; ++i)
            if (zoomList[i] == 0) {
                e = ApplyZoom(i, kVistrelViewSlide);
                break;
            }
    }
    if (e == kQelOk)
        e = controller->Refresh();
    // A show started in full screen stays there.
    if (e == kQelOk && !fullScreen)
        e = ToggleFullScreen();
    EndWaitCursor();
    // Started after the switch to full screen, so that the time this takes is not counted against
    // the first slide.
    if (e == kQelOk)
        e = StartShowTimer();
    Redraw(true);
    return e;
}

QelError DVistrelMainView::StartShowTimer() {
    if (!controller)
        return kQelOk;
    uint32_t current = 0;
    QelError e = controller->GetCurrentSlideIndex(&current);
    uint32_t milliseconds = 0;
    if (e == kQelOk)
        e = controller->GetSlideAdvanceTime(current, &milliseconds);
    // Not an error: no timer runs for this slide, yet the show counts as active.
    if (e == ssdmErrSlideNoAutoAdvance) {
        // The show goes on by keys only.
        timedShow = 1;
        return kQelOk;
    }
    if (e != kQelOk)
        return e;
    if (!objects.timers)
        return kQelOk;
    uint32_t id = 0;
    e = objects.timers->StartTimer(milliseconds, this, 0, &id);
    if (e == kQelOk) {
        // The identifier is kept so that OnTimer can tell this timer from others and StopShowTimer
        // can end it; neither member changes if the start failed.
        showTimer = id;
        timedShow = 1;
    }
    return e;
}

void DVistrelMainView::StopShowTimer() {
    if (showTimer && objects.timers)
        (void)objects.timers->StopTimer(showTimer);
    // Zero means that no timer is running, so a second call stops nothing.
    showTimer = 0;
}

void DVistrelMainView::OnTimer(uint32_t timerId, uintptr_t) {
    // Ticks are dropped if they belong to another timer or to a show timer already replaced, since
    // the identifier no longer matches.
    if (timerId != showTimer || !controller || fatal)
        return;
    HandlerScope scope(this);
    ShowSteps steps(*this);
    const QelError e = VistrelShowTimerStep(&steps);
    if (e != kQelOk)
        ShowError(e, 3);
}

}  // namespace vistrel
