// Commands and menus of the main view: every WM_COMMAND of the menus, the toolbar and the main view itself,
// the menu states before the "Menu" pop-up opens, the slide and zoom lists, and sending the presentation.
#include "slides/app/DVistrelMainView.h"

#include "appshell/AboutBox.h"
#include "appshell/AppShellDevice.h"
#include "appshell/AppShellOptionsDialog.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSend.h"
#include "appshell/AppShellStrings.h"
#include "foundation/io/VFile.h"
#include "slides/app/VistrelDialogCommands.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinResourceManager.h"
#include "wince/Dialog.h"
#include "wince/Menu.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

#include <cstdlib>
#include <string>

namespace vistrel {

namespace {

constexpr UINT kGreyed = MF_BYCOMMAND | MF_GRAYED;
constexpr UINT kEnabled = MF_BYCOMMAND | MF_ENABLED;

// Sub-menus of the "Menu" pop-up by position.
enum : int { kFileMenu, kEditMenu, kZoomMenu, kSlideMenu, kViewMenu, kOutlineMenu, kGoToMenu, kToolsMenu };

// Finds the item by its command id, which Win32 looks for in the sub-menus too, so callers can
// pass the top pop-up for an item nested below it. An id that has already been removed is passed
// over without effect.
void EnableItem(HMENU menu, UINT item, bool enabled) {
    EnableMenuItem(menu, item, enabled ? kEnabled : kGreyed);
}

// Sub-menus carry no command id of their own, so they are greyed by place. The positions come from
// the enum above, which has to keep the order of the menu resource.
void EnablePosition(HMENU menu, int position, bool enabled) {
    EnableMenuItem(menu, UINT(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Commands whose handling comes with the selection mode: known, so they never reach DefWindowProc, and for
// now without an effect.
bool IsDeclaredOnly(uint32_t command) {
    switch (command) {
    case 32780:
        return true;
    default:
        return false;
    }
}

// Commands after which the toolbar's button states are refreshed.
bool RefreshesToolbar(uint32_t command) {
    switch (command) {
    case 40081: case 40082: case 45205: case 45208: case 45210: case 45213: case 57635: case 57637:
    case 57643: case 57644:
        return true;
    default:
        return false;
    }
}

// Commands that need an open presentation.
bool NeedsDocument(uint32_t command) {
    // Zoom and slide ids are missing here because OnCommand tests them together with doc
    // beforehand. 57604 is missing because its case checks doc itself.
    switch (command) {
    case 40034: case 40035: case 40081: case 40082: case 40127: case 40128: case 45134: case 45135:
    case 45137: case 45138: case 45139: case 45205: case 45208: case 45210: case 45252: case 45302:
    case 45303: case 45304: case 45305: case 45306: case 45307: case 45364: case 57603: case 57634:
    case 57635: case 57637: case 57643: case 57644:
        return true;
    default:
        return false;
    }
}

} // namespace

// Works in stages: read the document's state, try the zoom and slide id ranges, drop commands that
// lack their document, then switch on the fixed ids. *consumed starts at 1 and only the default
// case clears it, so a command that is ignored or fails still counts as handled.
QelError DVistrelMainView::OnCommand(HWND, uint32_t command, uint8_t* consumed) {
    *consumed = 1;
    const bool doc = IsDocumentOpen();
    uint32_t slideCount = 0;
    uint32_t view = kVistrelViewSlide;
    if (doc) {
        uint16_t count = 0;
        QelError e = controller->GetSlideCount(&count);
        // An invalid-request answer counts as zero slides instead of ending the command, so
        // commands that don't depend on the count still run.
        if (e != kQelOk && e != presCtrlErrInvalidRequest)
            return e;
        slideCount = e == kQelOk ? count : 0;
        e = controller->GetCurrentViewCode(&view);
        if (e != kQelOk)
            return e;
    }
    uint32_t index = 0;
    // The helper both tests the id against the zoom range and writes the zoom's place to index, so
    // index is meaningful only when it returns true. The view goes along to ApplyZoom because text
    // and slide views keep separate zoom indexes.
    if (doc && VistrelZoomCommand(command, zoomCount, &index)) {
        BeginWaitCursor();
        QelError e = ApplyZoom(index, view);
        if (e == kQelOk)
            e = controller->Refresh();
        // Reached on failure too, so the wait cursor is taken down and the window redrawn whatever
        // ApplyZoom or Refresh answered.
        EndWaitCursor();
        Redraw(true);
        return e;
    }
    if (doc && VistrelSlideCommand(command, slideCount, &index)) {
        BeginWaitCursor();
        const QelError e = controller->GoToSlide(index);
        EndWaitCursor();
        Redraw(true);
        return e;
    }
    // Ends with *consumed still 1 and no error: without a presentation these commands silently do
    // nothing.
    if (NeedsDocument(command) && !doc)
        return kQelOk;
    // The selection mode's menu entry acts as the navigation pad's action key does.
    if (command == 32780)
        return ToggleSelectionMode(0);
    if (IsDeclaredOnly(command))
        return kQelOk;
    QelError e = kQelOk;
    switch (command) {
    case 32772: {
        SipShowIM(SIPF_OFF);
        uint8_t cancelled = 0;
        e = CloseDocument(&cancelled, 0);
        // The window goes only after a close that neither failed nor was cancelled. The case
        // returns directly, so the toolbar update after the switch doesn't run on a destroyed
        // window.
        if (e == kQelOk && !cancelled && mainWindow)
            DestroyWindow(mainWindow);
        return e;
    }
    case 32784:
        return ToggleFullScreen();
    case 32785:
        return StartTimedShow();
    case 40034:
        return GoToSlide(kVistrelNextSlide);
    case 40035:
        return GoToSlide(kVistrelPreviousSlide);
    case 40127:
    case 40128: {
        bool allowed = false;
        // Asked again here because OnInitMenuPopup sets the state of these two items only in the
        // outline view. A command that isn't allowed leaves e at kQelOk and merely redraws.
        e = controller->IsCommandEnabled(command == 40127 ? kPresCommandDemote : kPresCommandPromote, &allowed);
        if (e == kQelOk && allowed)
            e = command == 40127 ? controller->DemoteParagraph() : controller->PromoteParagraph();
        Redraw(true);
        return e;
    }
    case 40081:
        e = VistrelFindReplaceCommand(this);
        break;
    case 40082:
    case 45205:
        // Both ids share one handler; the flag is true for 45205 and false for 40082.
        e = VistrelFindNextCommand(this, command == 45205);
        break;
    case 45208:
        e = VistrelReplaceCommand(this);
        break;
    case 45210:
        e = VistrelReplaceAllCommand(this);
        break;
    case 45213:
        e = VistrelEndFindCommand(this);
        break;
    case 45134:
        return VistrelSlideOrderCommand(this);
    case 57634:
    case 57635: {
        // Copy and cut need a selection; either way the selection mode ends afterwards.
        bool selected = false;
        e = controller->IsCommandEnabled(command == 57634 ? kPresCommandCut : kPresCommandCopy, &selected);
        if (e == kQelOk && selected)
            e = CopyToClipboard(command == 57634 ? 1 : 0);
        if (e == kQelOk)
            e = ToggleSelectionMode(1);
        Redraw(true);
        break;
    }
    case 57637:
        e = PasteFromClipboard();
        Redraw(true);
        break;
    case 45135:
        // The last remaining slide can't be deleted: with a count of 1 or 0 no question is asked
        // and the case only redraws. With 2 or more, the slide goes only after OK.
        if (slideCount >= 2) {
            int button = 0;
            e = AppShellMessageBox(languageModule, mainWindow, 340, 7, MB_OKCANCEL | MB_ICONQUESTION, &button);
            if (e == kQelOk && button == IDOK)
                e = controller->DeleteSlide();
        }
        Redraw(true);
        return e;
    case 45137:
        e = controller->InsertNewSlide();
        // The view changes to the outline only once the slide exists; if the insertion fails, the
        // present view stays.
        if (e == kQelOk)
            e = SwitchView(0, int32_t(kVistrelViewOutline));
        Redraw(true);
        return e;
    case 45138:
        e = controller->DuplicateSlide();
        Redraw(true);
        return e;
    case 45139:
        e = controller->SplitAfterTitle();
        Redraw(true);
        return e;
    case 45252:
        return SwitchView(0, -1);
    case 45255:
        (void)AppShellShowAboutBox(languageModule, mainWindow, u"Vistrel\u00AE");
        return kQelOk;
    case 45268:
        (void)AppShellRunOptionsDialog(languageModule, mainWindow);
        return kQelOk;
    case 45302: case 45303: case 45304: case 45305: case 45306: case 45307:
        return SendPresentation(command);
    case 45364:
        return ShowProperties();
    case 57600:
        return NewPresentation();
    case 57601:
        e = OpenCommand();
        // Set after OpenCommand has returned and whatever its result, so the flag doesn't yet hold
        // this value while that call runs.
        reopenOnError = 1;
        return e;
    case 57603:
    case 57604: {
        if (command == 57603) {
            e = SaveCommand();
        } else if (doc) {
            // Save As reports a cancel through this flag and not as an error, so both have to be
            // checked before the redraw.
            uint8_t cancelled = 0;
            e = SaveAs(newDocument, &cancelled);
            if (e == kQelOk && !cancelled)
                Redraw(true);
        }
        // A refused save, from either command, is told to the user here and then turned into
        // kQelOk, so the caller doesn't treat it as a failure as well. Other errors pass through
        // unchanged.
        if (e == presModelSaveRefused) {
            int button = 0;
            (void)AppShellMessageBox(languageModule, mainWindow, 679, 661, MB_ICONEXCLAMATION, &button);
            e = kQelOk;
        }
        return e;
    }
    case 57643:
    case 57644:
        BeginWaitCursor();
        e = command == 57643 ? controller->Undo() : controller->Redo();
        EndWaitCursor();
        Redraw(true);
        break;
    default:
        *consumed = 0;
        return kQelOk;
    }
    // Only cases that leave the switch by break get here; those that return skip the refresh.
    // After a failed command the buttons stay as they were and the command's own error is
    // returned.
    if (e == kQelOk && RefreshesToolbar(command))
        e = UpdateToolbarStates();
    return e;
}

// Brings the whole pop-up up to date each time it opens: first the items that depend on the
// device, then those that depend on a document being open, then those that depend on the
// controller's state, and last the slide and zoom lists. An error on the way leaves the later
// parts as they were.
QelError DVistrelMainView::OnInitMenuPopup(HMENU menu, LPARAM lParam, uint8_t* consumed) {
    *consumed = 0;
    if (LOWORD(lParam) != kVistrelMenuPopup || !menu)
        return kQelOk;
    // Without a document view keeps its starting 0, which says nothing about a real view. Each
    // decision below that rests on view or slideView is therefore guarded by doc or comes after
    // the return for !doc.
    const bool doc = IsDocumentOpen();
    uint32_t view = 0;
    if (doc) {
        if (QelError e = controller->GetCurrentViewCode(&view))
            return e;
    }
    const bool slideView = view == kVistrelViewSlide || view == kVistrelViewShow;
    if (!normalBarShown) {
        // The find bar: no replacing in the slide view.
        if (doc) {
            EnableItem(menu, 45208, !slideView);
            *consumed = 1;
        }
        return kQelOk;
    }
    // A word the input method still composes would land in the document behind the menu.
    CancelComposition();
    DWORD bluetooth = 0;
    (void)AppShellSendByBluetooth(nullptr, nullptr, &bluetooth);
    // What the device can't send is taken out, not greyed. The ids are the Bluetooth pair of
    // SendPresentation, 45302 for the plain file and 45305 for the zipped one; the MMS pair below
    // is 45304 and 45307.
    if (!bluetooth) {
        RemoveMenu(menu, 45302, MF_BYCOMMAND);
        RemoveMenu(menu, 45305, MF_BYCOMMAND);
    }
    if (!AppShellIsMmsSendEnabled()) {
        RemoveMenu(menu, 45307, MF_BYCOMMAND);
        RemoveMenu(menu, 45304, MF_BYCOMMAND);
    }
    // The File menu is left out on purpose of this loop's condition: New and Open have to stay
    // reachable with no document. The outline menu follows separately because it also depends on
    // the view.
    for (int position : {kEditMenu, kZoomMenu, kSlideMenu, kViewMenu, kGoToMenu, kToolsMenu})
        EnablePosition(menu, position, doc);
    EnablePosition(menu, kOutlineMenu, doc && view == kVistrelViewOutline);
    EnableItem(menu, 57600, true);
    EnableItem(menu, 45364, true);
    for (UINT item : {57603u, 57604u, 45302u, 45303u, 45305u, 45306u})
        EnableItem(menu, item, doc);
    RemoveMenu(menu, 32780, MF_BYCOMMAND);
    *consumed = 1;
    if (!doc)
        return kQelOk;
    // The kPresCommand values serve both as the question to the controller and as indexes into
    // this array, so they must stay within 0 to 6. A further command needs the array and the loop
    // bound raised together.
    bool can[7] = {};
    for (int32_t c = 0; c < 7; ++c)
        if (QelError e = controller->IsCommandEnabled(c, &can[c]))
            return e;
    uint16_t slides = 0;
    if (QelError e = controller->GetSlideCount(&slides))
        return e;
    EnableItem(menu, 57643, can[kPresCommandUndo]);
    EnableItem(menu, 57644, can[kPresCommandRedo]);
    EnableItem(menu, 57635, can[kPresCommandCopy] && !slideView);
    EnableItem(menu, 57634, can[kPresCommandCut] && !slideView);
    // Paste depends on the device's clipboard and not on the controller, because
    // PasteFromClipboard fetches its text from there.
    EnableItem(menu, 57637, !slideView && !AppShellIsClipboardEmpty());
    EnableItem(menu, 45135, can[kPresCommandDeleteSlide]);
    EnableItem(menu, 40082, findText.GetLength() != 0);
    EnableItem(menu, 45139, view == kVistrelViewOutline);
    EnableItem(menu, 45134, slides >= 2);
    // In other views these two need no state, as their whole sub-menu was greyed above.
    if (view == kVistrelViewOutline) {
        EnableItem(menu, 40127, can[kPresCommandDemote]);
        EnableItem(menu, 40128, can[kPresCommandPromote]);
    }
    // The slide list: the first slides up to the id range's end, the current one checked.
    if (HMENU list = GetSubMenu(menu, kGoToMenu)) {
        // Deleting position 0 moves the remaining rows up, so repeating it until it fails empties
        // the list. Without this each opening would append the slides a second time.
        while (DeleteMenu(list, 0, MF_BYPOSITION)) {
        }
        // Starts as "no slide", so if the controller can't name the current one the list is still
        // built, just without a check mark.
        uint32_t current = kVistrelNone;
        (void)controller->GetCurrentSlideIndex(&current);
        const uint32_t listed = VistrelListedSlides(slides);
        // Row i gets the id kVistrelSlideFirst + i, which VistrelSlideCommand in OnCommand turns
        // back into the index for GoToSlide. The label may die at the end of each pass because the
        // menu keeps its own copy of the text.
        for (uint32_t i = 0; i < listed; ++i) {
            VString label;
            if (QelError e = SlideTitleForMenu(i, &label))
                return e;
            // Each slide keeps its own id, so a label that cannot be added leaves no later slide misnamed.
            AppendMenuW(list, MF_STRING | (i == current ? MF_CHECKED : MF_UNCHECKED), kVistrelSlideFirst + i,
                        label.GetWideText());
        }
    }
    if (HMENU zoom = GetSubMenu(menu, kZoomMenu)) {
        // Text views check the outline's zoom, the slide view and the show check the slide zoom,
        // and any other view falls back to the first entry.
        const uint32_t checked = VistrelUsesTextZoom(view) ? outlineZoomIndex : slideView ? slideZoomIndex : 0;
        (void)AppShellFillZoomList(languageModule, zoom, zoomList, WORD(zoomCount), kVistrelZoomFirst, checked);
    }
    return kQelOk;
}

// Takes either a slide index or one of the step values kVistrelNextSlide and
// kVistrelPreviousSlide. VistrelGoToTarget resolves both against the current slide and the count;
// when it finds no target, the call ends as a success without a redraw.
QelError DVistrelMainView::GoToSlide(uint32_t indexOrStep) {
    if (!IsDocumentOpen())
        return kQelOk;
    uint16_t count = 0;
    QelError e = controller->GetSlideCount(&count);
    uint32_t current = 0;
    if (e == kQelOk)
        e = controller->GetCurrentSlideIndex(&current);
    if (e != kQelOk)
        return e;
    uint32_t target = 0;
    if (!VistrelGoToTarget(indexOrStep, current, count, &target))
        return kQelOk;
    e = controller->GoToSlide(target);
    Redraw(true);
    return e;
}

// Loads caption 21 and text 22, puts the count into the text and shows it. Each step runs only if
// the one before succeeded, and without a resource manager the message is dropped without an
// error.
QelError DVistrelMainView::ShowReplaceCount(uint32_t count) {
    DWinResourceManager* resources = objects.resources;
    if (!resources)
        return kQelOk;
    VString caption, text;
    QelError e = resources->LoadString(21, &caption);
    if (e == kQelOk)
        e = resources->LoadString(22, &text);
    // A text without the "XX" placeholder is shown as it stands.
    if (e == kQelOk)
        e = VistrelFillReplaceCount(&text, count);
    if (e == kQelOk)
        e = resources->ShowMessage(kPresMessageInformation, &caption, &text, 0, nullptr);
    return e;
}

// Builds a row of the slide list: the title is converted to UTF-16, cleaned, replaced by string 30
// if nothing is left, and then joined with the index into the label.
QelError DVistrelMainView::SlideTitleForMenu(uint32_t index, VString* labelOut) {
    if (!labelOut || !languageModule)
        return generalErrInvalidParameter;
    if (!controller)
        return presCtrlErrInvalidRequest;
    VString title;
    QelError e = controller->GetSlideTitle(index, &title);
    if (e == kQelOk)
        e = title.ConvertTo(kVStringUtf16LE);
    if (e != kQelOk)
        return e;
    const WCHAR* units = title.GetWideText();
    // GetWideText may give null, and a string must not be constructed from a null pointer, hence
    // the empty one in its place.
    std::u16string clean = VistrelCleanSlideTitle(units ? std::u16string(units) : std::u16string());
    if (clean.empty()) {
        WCHAR* empty = nullptr;
        if (AppShellLoadString(languageModule, 30, &empty) == kQelOk && empty)
            clean = empty;
        // Runs whether or not the load succeeded, since freeing null does nothing. If string 30
        // can't be loaded, the label is built from an empty title and no error is raised.
        std::free(empty);
    }
    const std::u16string label = VistrelSlideMenuLabel(index, clean, deviceKind);
    return labelOut->SetWideString(label.c_str(), kVStringUtf16LE);
}

// Saves first, because it is the file on disk that is sent, then zips it if asked and hands the
// path to Bluetooth, mail or MMS.
QelError DVistrelMainView::SendPresentation(uint32_t command) {
    if (!IsDocumentOpen())
        return kQelOk;
    const bool bluetooth = command == 45302 || command == 45305;
    // The ids form two runs of three: 45302 to 45304 send the file itself, 45305 to 45307 an
    // archive of it. So 45306 is not Bluetooth, is zipped, and takes the mail branch below; 45304
    // sends the plain file by MMS.
    const bool zipped = command >= 45305;
    if (bluetooth)
        SipShowIM(SIPF_OFF);
    uint8_t cancelled = 0;
    QelError e = EnsureSaved(&cancelled);
    if (e == kQelOk && !cancelled && currentFile) {
        WCHAR path[260] = {}, name[260] = {};
        e = currentFile->GetPathAndName(path, name);
        WCHAR archive[260] = {};
        // Points into path or archive, so both arrays have to outlive the send calls below. Null
        // means there is nothing to send.
        const WCHAR* sent = path;
        if (e == kQelOk && zipped) {
            e = AppShellZipWithArchiveProgram(path, archive, 260);
            sent = archive;
            // The archive program made nothing (the user cancelled it): nothing to send.
            if (e == kQelOk && !archive[0])
                sent = nullptr;
        }
        if (e == kQelOk && sent) {
            // The answers of the three send calls are dropped, so the returned error covers only
            // saving, reading the path and zipping.
            if (bluetooth) {
                DWORD available = 0;
                (void)AppShellSendByBluetooth(mainWindow, sent, &available);
            } else if (command == 45303 || command == 45306) {
                (void)AppShellComposeMail(nullptr, sent, 1);
            } else {
                (void)AppShellComposeMms(nullptr, sent, 1);
            }
        }
    }
    // Repeated because the input panel may have come up again during the dialogs; it also runs
    // after a cancel or an error.
    if (bluetooth)
        SipShowIM(SIPF_OFF);
    return e;
}

}  // namespace vistrel
