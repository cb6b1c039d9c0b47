// Scribon's find and replace: the find dialog, the find bar that replaces the main menu bar while a search
// runs, and the questions and messages of the search (the rules in ScribonFindFlow).
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonCommandParts.h"
#include "word/app/dialogs/DFindDialog.h"
#include "word/app/dialogs/IWordDialogController.h"

#include "appshell/AppShellStrings.h"
#include "wince/Dialog.h"
#include "wince/Menu.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/WideString.h"
#include "wince/Window.h"
#include "word/app/controller/DWordDocController.h"

namespace scribon {

namespace {

// The flow's searches and answers over the main view.
class ViewFindHost final : public IScribonFindHost {
public:
    explicit ViewFindHost(DScribonMainView* view) : view(view) {}
    QelError Find(uint32_t options, uint32_t* outcome) override {
        // Each call hands over the address of the view's own findText, so a step searches for
        // whatever text the dialog left there last.
        return view->controller->Find(&view->findText, options, nullptr, outcome);
    }
    QelError Replace(uint32_t options, uint32_t* outcome) override {
        return view->controller->Replace(&view->findText, &view->replaceText, options, nullptr, outcome);
    }
    QelError ReplaceAll(uint32_t options, uint32_t* count, uint32_t* outcome) override {
        return view->controller->ReplaceAll(&view->findText, &view->replaceText, options, nullptr, count,
                                            outcome);
    }
    bool AskToContinue(uint32_t text) override {
        int button = 0;
        // A message box that could not be shown counts as "no", so the search stops rather than
        // going on without consent.
        return AppShellMessageBox(view->languageModule, view->mainWindow, 1030, text,
                                  MB_YESNO | MB_ICONQUESTION, &button) == kQelOk &&
               button == IDYES;
    }
    void Tell(uint32_t text) override {
        int button = 0;
        (void)AppShellMessageBox(view->languageModule, view->mainWindow, 1032, text, MB_ICONASTERISK,
                                 &button);
    }
    void TellCount(uint32_t count) override {
        // Both strings are loaded before anything is shown, and if either is missing the count
        // goes untold. The count is formatted into 160 units, 32 more than the format buffer
        // holds.
        WCHAR format[128] = {}, caption[128] = {}, text[160] = {};
        if (LoadStringW(view->languageModule, 1033, format, 128) <= 0 ||
            LoadStringW(view->languageModule, 1034, caption, 128) <= 0)
            return;
        SwPrintf(text, 160, format, unsigned(count));
        MessageBoxW(view->mainWindow, text, caption, MB_ICONASTERISK);
    }
    QelError EndFind() override { return view->controller->EndFind(); }
    void ShowMainMenuBar() override { view->SwitchToMainMenuBar(); }
    void Busy(bool on) override {
        if (on)
            view->ShowBusy();
        else
            view->EndBusy();
    }

private:
    DScribonMainView* view;
};

// Runs one step of the flow with the view's options and keeps what it learnt.
template <typename Step> QelError RunFlow(DScribonMainView* view, Step step) {
    // The flow object lives for one step. Everything that must outlast it is held in the view: the
    // two options go in, and foundOnce goes in and comes back out, so the next step knows whether
    // this search has already found something.
    ScribonFindFlow flow;
    flow.matchCase = view->findMatchCase;
    flow.wholeWords = view->findWholeWords;
    flow.foundOnce = view->findFoundOnce;
    ViewFindHost host(view);
    // The second argument tells the step that there is no text to look for. foundOnce and the
    // refresh follow even when the step fails, because part of its work may already show.
    const QelError e = (flow.*step)(&host, view->findText.GetLength() == 0);
    view->findFoundOnce = flow.foundOnce;
    view->Refresh(false);
    return e;
}

} // namespace

QelError DScribonMainView::RunFindDialog() {
    if (!controller)
        return kQelOk;
    DWordDialogController dialogs(controller);
    DFindDialog dialog;
    QelError answer = kQelOk;
    INT_PTR result = 0;
    // The dialog gets the addresses of the view's own fields, so texts and options outlive it, and
    // FindNext or ReplaceNext can run later from the find bar without asking again.
    QelError e = dialog.Init(&dialogs, languageModule, &answer, &findText, &replaceText, &findMatchCase,
                             &findWholeWords);
    if (!e)
        e = dialog.Run(mainWindow, &result);
    // Two results matter here: what Run returns, and the error the dialog leaves in answer. The
    // command in result counts when both are clear.
    if (!e)
        e = answer;
    if (!e) {
        if (result == kFindCommandReplaceAll) {
            e = ReplaceAll();
        } else if (result == kFindCommandFind || result == kFindCommandReplace) {
            // Find and Replace start alike: the bar changes and the first match is looked for,
            // with nothing replaced yet; replacing is left to ReplaceNext. The bar must change
            // before FindNext, because the flow can call ShowMainMenuBar during the search, and a
            // later switch would put the find bar back over a finished search.
            SwitchToFindMenuBar();
            e = FindNext();
        }
    }
    Refresh(false);
    return e;
}

QelError DScribonMainView::FindNext() {
    return RunFlow(this, &ScribonFindFlow::FindNext);
}

QelError DScribonMainView::ReplaceNext() {
    return RunFlow(this, &ScribonFindFlow::ReplaceNext);
}

QelError DScribonMainView::ReplaceAll() {
    return RunFlow(this, &ScribonFindFlow::ReplaceAll);
}

namespace {

HWND CreateBar(HWND parent, HMODULE module, UINT bar) {
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.nToolBarId = bar;
    info.hInstRes = module;
    return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

} // namespace

void DScribonMainView::SwitchToMainMenuBar() {
    // With no bar at all this goes on, so it also creates the first bar and recovers after a
    // failed creation.
    if (currentMenuBar && !findBarShown)
        return;
    if (currentMenuBar)
        DestroyWindow(currentMenuBar);
    currentMenuBar = CreateBar(mainWindow, languageModule, kScribonMenuBar);
    // Cleared before the check, so a failed creation leaves "no bar, not the find bar" and a later
    // call of either switch tries again.
    findBarShown = 0;
    if (!currentMenuBar)
        return;
    SetModeLabel();
    // The Escape override is sent to the bar window itself, so it has to be repeated for each bar
    // that is created.
    SendMessageW(currentMenuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
    (void)UpdateLayout();
}

void DScribonMainView::SwitchToFindMenuBar() {
    if (findBarShown)
        return;
    if (currentMenuBar)
        DestroyWindow(currentMenuBar);
    currentMenuBar = CreateBar(mainWindow, languageModule, kScribonFindMenuBar);
    if (!currentMenuBar)
        return;
    // Set once the bar exists. If creation fails the flag stays 0 with a null bar, and
    // SwitchToMainMenuBar can still build the main one.
    findBarShown = 1;
    SendMessageW(currentMenuBar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
    (void)UpdateLayout();
}

}  // namespace scribon
