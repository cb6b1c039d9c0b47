// The main view's find, replace and slide order commands. The dialogs only collect what the user wants; the
// searching, replacing and reordering go through the document controller.
#include "slides/app/VistrelDialogCommands.h"

#include "slides/app/DVistrelMainView.h"
#include "slides/app/PresFindReplaceDialog.h"
#include "slides/app/PresSlideOrderDialog.h"
#include "slides/app/controller/DPresDocController.h"
#include "wince/ShellServices.h"

#include <new>

namespace vistrel {

namespace {

// The find bar's commands end in the bar that fits and the view key's label refreshed.
QelError RefreshViewKey(DVistrelMainView* view, QelError e) {
    if (e != kQelOk)
        return e;
    return view->SwitchView(1, -1);
}

QelError SearchOn(DVistrelMainView* view, bool* done) {
    view->BeginWaitCursor();
    const QelError e = view->controller->Find(&view->findText, done);
    view->EndWaitCursor();
    return e;
}

} // namespace

QelError VistrelReplaceAll(DVistrelMainView* view) {
    uint16_t count = 0;
    view->BeginWaitCursor();
    QelError e = view->controller->ReplaceAll(&view->findText, &view->replaceText, &count);
    view->EndWaitCursor();
    view->Redraw(true);
    if (e == kQelOk)
        e = view->ShowReplaceCount(count);
    return e;
}

QelError VistrelFindReplaceCommand(DVistrelMainView* view) {
    SipShowIM(SIPF_OFF);
    auto* dialog = new (std::nothrow) PresFindReplaceDialog;
    if (!dialog)
        return generalErrMemoryError;
    QelError e = kQelOk;
    bool selected = false;
    if ((e = view->controller->IsCommandEnabled(kPresCommandCut, &selected)) == kQelOk && selected) {
        // The selected text becomes the find text, by way of the clipboard.
        if ((e = view->CopyToClipboard(1)) == kQelOk) {
            view->findText.Clear();
            view->replaceText.Clear();
            e = view->ClipboardText(&view->findText);
        }
    }
    QelError result = kQelOk;
    INT_PTR answer = 0;
    if (e == kQelOk)
        e = dialog->Init(view->controller, view->languageModule, &result, &view->findText, &view->replaceText);
    if (e == kQelOk)
        e = dialog->Run(view->mainWindow, &answer);
    if (e == kQelOk)
        e = result;
    if (e == kQelOk && answer == kPresFindReplaceAll) {
        e = VistrelReplaceAll(view);
        view->ShowMenuBar(0, false);
    } else if (e == kQelOk && (answer == kPresFindFind || answer == kPresFindReplace)) {
        view->ShowMenuBar(1, false);
        bool done = false;
        e = SearchOn(view, &done);
        if (e == kQelOk && done)
            view->ShowMenuBar(0, false);
        view->Redraw(true);
    }
    if (e == kQelOk)
        e = view->SwitchView(1, -1);
    delete dialog;
    SipShowIM(SIPF_OFF);
    return e;
}

QelError VistrelFindNextCommand(DVistrelMainView* view, bool fromFindBar) {
    if (view->findText.GetLength() == 0) {
        if (fromFindBar)
            view->ShowMenuBar(0, false);
        return fromFindBar ? RefreshViewKey(view, kQelOk) : kQelOk;
    }
    bool done = false;
    QelError e = SearchOn(view, &done);
    view->Redraw(true);
    if (!fromFindBar)
        return e;
    if (e == kQelOk && done)
        view->ShowMenuBar(0, false);
    return RefreshViewKey(view, e);
}

QelError VistrelReplaceCommand(DVistrelMainView* view) {
    if (view->findText.GetLength() == 0)
        return VistrelFindNextCommand(view, true);
    bool done = false;
    view->BeginWaitCursor();
    QelError e = view->controller->Replace(&view->replaceText, &view->findText, &done);
    view->EndWaitCursor();
    view->Redraw(true);
    if (e == kQelOk && done)
        view->ShowMenuBar(0, false);
    return RefreshViewKey(view, e);
}

QelError VistrelReplaceAllCommand(DVistrelMainView* view) {
    QelError e = view->findText.GetLength() ? VistrelReplaceAll(view) : kQelOk;
    view->ShowMenuBar(0, false);
    return RefreshViewKey(view, e);
}

QelError VistrelEndFindCommand(DVistrelMainView* view) {
    QelError e = kQelOk;
    if (view->IsDocumentOpen())
        e = view->controller->EndFind();
    view->ShowMenuBar(0, false);
    return view->IsDocumentOpen() ? RefreshViewKey(view, e) : e;
}

QelError VistrelSlideOrderCommand(DVistrelMainView* view) {
    SipShowIM(SIPF_OFF);
    auto* dialog = new (std::nothrow) PresSlideOrderDialog;
    if (!dialog)
        return generalErrMemoryError;
    QelError result = kQelOk;
    dialog->Init(view->controller, view->languageModule, &result);
    INT_PTR answer = 0;
    QelError e = dialog->Run(view->mainWindow, &answer);
    view->Redraw(true);
    delete dialog;
    SipShowIM(SIPF_OFF);
    return e != kQelOk ? e : result;
}

}  // namespace vistrel
