// Scribon's command dispatcher: every command of the menus, the find bar, the context menu and the toolbar
// arrives here as a WM_COMMAND identifier and becomes an action on the document controller, a dialog or a
// document flow. A command whose condition does not hold does nothing and reports success.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonCommandParts.h"
#include "word/app/dialogs/DBookmarkDialogs.h"
#include "word/app/dialogs/DBulletsPropertySheet.h"
#include "word/app/dialogs/DFontPropertySheet.h"
#include "word/app/dialogs/DInsertTableDialog.h"
#include "word/app/dialogs/DParagraphPropertySheet.h"
#include "word/app/dialogs/DWordCountDialog.h"
#include "word/app/dialogs/IWordDialogController.h"

#include "appshell/AboutBox.h"
#include "appshell/AppShellOptionsDialog.h"
#include "appshell/AppShellPrograms.h"
#include "appshell/AppShellSend.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/DFilePropertiesDialog.h"
#include "foundation/io/VFile.h"
#include "wince/Dialog.h"
#include "wince/Menu.h"
#include "wince/Resource.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "word/app/controller/DWordDocController.h"

#include <new>

namespace scribon {

namespace {

// Caret moves of the Go To menu: to the start (4) or the end (5) of the document.
constexpr uint32_t kCaretLeft = 2;
constexpr uint32_t kCaretDocumentFlag = 2;

// Hyperlinks whose flags carry any of these bits cannot be edited.
constexpr uint32_t kHyperlinkLocked = 0x2b;

// The text of a file type for the properties dialog; other types leave the text as it is.
void FileTypeText(HMODULE module, uint32_t type, WCHAR* text) {
    // LoadStringW stores at most 127 characters and a terminator here. With the longer tail of 15
    // characters the result is at most 142, well inside the 260 of text; the 259 limit in append
    // keeps room for the terminator.
    WCHAR word[128] = {};
    auto append = [&](const WCHAR* tail) {
        size_t n = 0;
        for (; word[n]; ++n)
            text[n] = word[n];
        for (size_t i = 0; tail[i] && n < 259; ++i)
            text[n++] = tail[i];
        text[n] = 0;
    };
    switch (type) {
    case 1:
    case 12:
        LoadStringW(module, 482, word, 128);
        append(u" 2007");
        break;
    case 2:
        LoadStringW(module, 482, word, 128);
        append(u" 97-2004, X, XP");
        break;
    case 7:
        LoadStringW(module, 483, text, 260);
        break;
    case 8:
        LoadStringW(module, 45292, text, 260);
        break;
    case 9:
        LoadStringW(module, 45293, text, 260);
        break;
    case 10:
        LoadStringW(module, 45294, text, 260);
        break;
    default:
        break;
    }
}

} // namespace

// A missing controller, a failed query and a plain "no" all count as disabled. In the dispatcher,
// query 0 gates undo, 1 redo, 2 inserting a table, 3 the table and row edits, 4 the page break,
// and 5 and 6 the commands 40114 and 40115; 6 also guards the caret move that ends a selection.
bool DScribonMainView::Enabled(uint32_t query) {
    uint8_t enabled = 0;
    return controller && controller->IsCommandEnabled(query, &enabled) == kQelOk && enabled;
}

QelError DScribonMainView::OnCommand(HWND window, WPARAM wParam, LPARAM, uint8_t* handled) {
    // The identifier is the low word of wParam; the high word carries the notification code and
    // must not take part in the comparison.
    const UINT id = LOWORD(wParam);
    *handled = 1;
    // Taken once, before the command runs. Code that follows a dialog or an edit asks
    // DocumentShown() again before it lays out, because this value does not follow later changes.
    const bool doc = DocumentShown() && documentFile;
    QelError e = kQelOk;
    // Set by commands after which the toolbar should be brought up to date; it takes effect at the
    // end, and only when the command succeeded.
    bool state = false;
    // The font, paragraph and bullets sheets: full-screen mode is left first; an accepted sheet ends the
    // selection mode.
    auto runSheet = [&](auto* sheet) {
        // A sheet that could not be allocated leaves e at kQelOk and state false, so the command
        // ends quietly and nothing is redrawn.
        if (!sheet)
            return;
        if (fullScreen) {
            ToggleFullScreen();
            (void)controller->Reformat();
        }
        // The sheet works through this adapter by address, so the adapter has to live until Run
        // has returned.
        DWordDialogController dialogs(controller);
        QelError answer = kQelOk;
        INT_PTR result = 0;
        e = sheet->Run(&dialogs, mainWindow, languageModule, &answer, &result);
        // Errors come by two ways: the return value of Run, and answer, which is filled through
        // the pointer handed over. The return value wins; answer counts only when Run itself
        // succeeded. The other dialogs in this file follow the same pattern.
        if (!e)
            e = answer;
        if (result == 1)
            selectionMode = 0;
        // The changed paragraphs are laid out again before they are drawn.
        if (result == 1 && DocumentShown())
            (void)controller->Reformat();
        Refresh(false);
        state = true;
    };
    // Ends a selection by moving the caret left, but only while query 6 still holds. Without that
    // test the caret would also move when there is nothing to collapse.
    auto collapse = [&] {
        if (Enabled(6))
            (void)controller->MoveCaret(kCaretLeft, 0);
    };
    switch (id) {
    case 32771:
        e = OpenFromDialog();
        if (!e)
            openFromMenu = 1;
        break;
    case 32772: {
        uint8_t cancelled = 0;
        e = CloseDocument(&cancelled, false);
        // The window goes only after a close that neither failed nor was called off by the user,
        // so a document that is still open keeps its window.
        if (!e && !cancelled)
            DestroyWindow(window);
        break;
    }
    case 32774:
        if (doc) {
            scrollMode = scrollMode ? 0 : 1;
            SetModeLabel();
        }
        break;
    case 32776:
        if (doc) {
            uint8_t cancelled = 0;
            e = SaveDocument(&cancelled);
        }
        break;
    case 32780:
        if (doc) {
            // Entering the mode only sets the flag. Leaving it also collapses the selection and
            // redraws, so no highlight from the mode stays on the screen.
            if (!selectionMode) {
                selectionMode = 1;
            } else {
                selectionMode = 0;
                collapse();
                Refresh(false);
            }
        }
        break;
    case 32784:
        ToggleFullScreen();
        if (DocumentShown())
            e = controller->Reformat();
        Refresh(true);
        break;
    case 40003:
        if (doc) {
            auto* sheet = new (std::nothrow) DFontPropertySheet;
            runSheet(sheet);
            // The descriptor is released while the sheet still exists, hence before the delete. A
            // null sheet skips this call, and deleting null does nothing.
            if (sheet)
                sheet->FreeDescriptor();
            delete sheet;
        }
        break;
    case 40012:
        if (doc) {
            auto* sheet = new (std::nothrow) DParagraphPropertySheet;
            runSheet(sheet);
            if (sheet)
                sheet->FreeDescriptor();
            delete sheet;
        }
        break;
    case 40094:
        if (doc) {
            auto* sheet = new (std::nothrow) DBulletsPropertySheet;
            runSheet(sheet);
            delete sheet;
        }
        break;
    case 40041:
        AppShellShowAboutBox(languageModule, mainWindow, u"Scribon\u2122");
        break;
    case 40045:
        if (doc) {
            DWordDialogController dialogs(controller);
            DWordCountDialog dialog;
            QelError answer = kQelOk;
            INT_PTR result = 0;
            // The order of the declarations matters here: dialog is given the addresses of dialogs
            // and answer, and locals are destroyed in reverse order. The dialog is declared after
            // dialogs, so it goes first and never outlives the controller it points to.
            e = dialog.Init(&dialogs, languageModule, &answer);
            if (!e)
                e = dialog.Run(mainWindow, &result);
            if (!e)
                e = answer;
            Refresh(false);
        }
        break;
    case 40047:
        if (doc && Enabled(2)) {
            DWordDialogController dialogs(controller);
            DInsertTableDialog dialog;
            QelError answer = kQelOk;
            INT_PTR result = 0;
            e = dialog.Init(&dialogs, languageModule, nullptr, &answer);
            if (!e)
                e = dialog.Run(mainWindow, &result);
            if (!e)
                e = answer;
            EndBusy();
            if (result == 1 && DocumentShown())
                (void)controller->Reformat();
            Refresh(false);
            state = true;
        }
        break;
    case 40067:
    case 40068:
    case 40069:
    case 40070:
        if (doc && Enabled(3)) {
            ShowBusy();
            // 40067 deletes the table and 40070 a row; 40068 and 40069 both insert a row, with
            // argument 0 and 1. The chain relies on the case labels letting no other identifier
            // in.
            e = id == 40067   ? controller->DeleteTable()
                : id == 40070 ? controller->DeleteTableRow()
                              : controller->InsertTableRow(id == 40068 ? 0 : 1);
            // The result of the layout is dropped on purpose of the cast, so e keeps reporting the
            // edit itself. After a failed edit there is no new layout, but the busy state still
            // ends and the view is redrawn.
            if (!e && DocumentShown())
                (void)controller->Reformat();
            EndBusy();
            Refresh(false);
            state = true;
        }
        break;
    case 40071:
        e = NewDocument();
        break;
    case 40073:
        if (doc) {
            uint8_t cancelled = 0;
            e = SaveDocumentAs(untitled != 0, false, &cancelled);
            // Only a cancelled save skips the redraw; a save that failed with an error still
            // refreshes the view.
            if (!cancelled)
                Refresh(false);
        }
        break;
    case 40085:
    case 40086:
    case 40087:
        if (doc) {
            uint8_t has = 0;
            e = id == 40085   ? controller->HasComments(&has)
                : id == 40086 ? controller->HasFootnotes(&has)
                              : controller->HasEndnotes(&has);
            // A pane is opened only when the document has content of that kind. The panes already
            // open are closed first, and if that fails the new one is not shown and the error is
            // reported.
            if (!e && has) {
                e = ClosePane();
                if (!e)
                    e = id == 40085   ? controller->ShowComments()
                        : id == 40086 ? controller->ShowFootnotes()
                                      : controller->ShowEndnotes();
                Refresh(false);
                state = true;
            }
        }
        break;
    case 40090:
        if (doc && Enabled(4)) {
            e = controller->InsertPageBreak();
            if (!e && DocumentShown())
                (void)controller->Reformat();
            Refresh(false);
            state = true;
        }
        break;
    case 40091:
        if (doc) {
            DWordDialogController dialogs(controller);
            DBookmarkNameDialog dialog;
            QelError answer = kQelOk;
            INT_PTR result = 0;
            VString name;
            e = dialog.Init(&dialogs, languageModule, &answer, 1, &name);
            if (!e)
                e = dialog.Run(mainWindow, &result);
            if (!e)
                e = answer;
            Refresh(false);
        }
        break;
    case 40092:
        if (doc) {
            e = EditHyperlink();
            state = true;
        }
        break;
    case 40097:
        if (doc) {
            e = ClosePane();
            Refresh(false);
            state = true;
        }
        break;
    case 40098:
        if (doc) {
            uint8_t open = 0;
            // Asks the five pane queries in turn through member pointers. One that fails counts as
            // closed, and one open pane is enough to allow the switch.
            for (auto query :
                 {&DWordDocController::IsCommentPaneOpen, &DWordDocController::IsFootnotePaneOpen,
                  &DWordDocController::IsEndnotePaneOpen, &DWordDocController::IsTextBoxPaneOpen,
                  &DWordDocController::IsSubPaneOnTop}) {
                uint8_t one = 0;
                if ((controller->*query)(&one) == kQelOk && one)
                    open = 1;
            }
            if (open) {
                e = controller->SwitchPane();
                Refresh(false);
                state = true;
            }
        }
        break;
    case 40101:
        if (doc) {
            uint8_t onTop = 0;
            // Splitting is refused while a sub-pane is on top, and also when the query fails.
            // Otherwise the other panes are closed before the window is split.
            if (controller->IsSubPaneOnTop(&onTop) == kQelOk && !onTop) {
                e = ClosePane();
                if (!e)
                    e = controller->SplitWindow();
                Refresh(false);
                state = true;
            }
        }
        break;
    case 40112:
    case 40113:
        if (doc && Enabled(id == 40112 ? 0 : 1)) {
            ShowBusy();
            e = id == 40112 ? controller->Undo() : controller->Redo();
            if (!e && DocumentShown())
                (void)controller->Reformat();
            EndBusy();
            Refresh(false);
            state = true;
        }
        break;
    case 40114:
    case 40115:
        if (doc && Enabled(id == 40114 ? 5 : 6)) {
            // The argument is true for 40115 and false for 40114. On success either one leaves the
            // selection mode and collapses what is still selected; only 40114 is followed by a new
            // layout.
            e = CutOrCopy(id == 40115);
            if (!e) {
                selectionMode = 0;
                collapse();
                if (id == 40114 && DocumentShown())
                    (void)controller->Reformat();
            }
            Refresh(false);
            state = id == 40114;
        }
        break;
    case 40116:
        if (doc) {
            e = PasteFromClipboard();
            if (!e && DocumentShown())
                (void)controller->Reformat();
            Refresh(false);
            state = true;
        }
        break;
    case 40117:
        if (doc) {
            e = controller->SelectAll();
            Refresh(false);
            state = true;
        }
        break;
    case 40127:
    case 40128:
        if (doc) {
            e = id == 40127 ? controller->IncreaseIndent() : controller->DecreaseIndent();
            // Here a failed layout becomes the result of the command, unlike the edits above that
            // drop it. It also keeps the toolbar from being updated at the end.
            if (!e)
                e = controller->Reformat();
            Refresh(true);
            state = true;
        }
        break;
    case 45192:
    case 45229:
        if (doc) {
            ShowBusy();
            e = controller->MoveCaret(id == 45192 ? 4 : 5, kCaretDocumentFlag);
            EndBusy();
            Refresh(false);
            state = id == 45229;
        }
        break;
    case 45205:
    case 45216:
        if (doc) {
            e = FindNext();
            state = true;
        }
        break;
    case 45208:
        if (doc) {
            e = ReplaceNext();
            state = true;
        }
        break;
    case 45210:
        if (doc) {
            e = ReplaceAll();
            state = true;
        }
        break;
    case 45213:
        SwitchToMainMenuBar();
        break;
    case 45215:
        if (doc) {
            e = RunFindDialog();
            state = true;
        }
        break;
    case 45228:
        if (doc) {
            DWordDialogController dialogs(controller);
            DBookmarkListDialog dialog;
            QelError answer = kQelOk;
            INT_PTR result = 0;
            e = dialog.Init(&dialogs, languageModule, &answer, 0);
            if (!e)
                e = dialog.Run(mainWindow, &result);
            if (!e)
                e = answer;
            Refresh(false);
        }
        break;
    case 45234:
        if (doc) {
            compressTables = compressTables ? 0 : 1;
            // The canvas manager holds its own copy of the flag. It must be set before Reformat,
            // or the layout would still run with the old setting.
            if (canvasManager)
                canvasManager->compressTables = compressTables;
            e = controller->Reformat();
            Refresh(false);
            state = true;
        }
        break;
    case 45268:
        AppShellRunOptionsDialog(languageModule, mainWindow);
        break;
    case 45302:
    case 45303:
    case 45304:
    case 45305:
    case 45306:
    case 45307:
        if (doc)
            e = SendDocument(id);
        break;
    case 45364:
        if (doc)
            e = ShowProperties();
        break;
    case 65530:
        // Posted rather than sent, so this handler returns before the quit message is processed.
        PostMessageW(mainWindow, kScribonQuitMessage, 0, 0);
        break;
    default:
        *handled = 0;
        // Bookmark and zoom items are ranges, not single cases. 50003 is bookmark index 3; the
        // upper bound stops at 59999, so a zoom identifier cannot be taken for a bookmark.
        if (id >= kScribonBookmarkFirst && id < kScribonZoomFirst) {
            uint32_t count = 0;
            const uint32_t index = id - kScribonBookmarkFirst;
            // The count is read afresh, so an item whose index no longer exists is left unhandled
            // instead of reaching GoToBookmark.
            if (doc && controller->GetBookmarkCount(&count) == kQelOk && index < count) {
                *handled = 1;
                ShowBusy();
                e = controller->GoToBookmark(index);
                EndBusy();
                Refresh(false);
            }
        } else if (id >= kScribonZoomFirst && id < kScribonZoomFirst + zoomCount && zoomList && doc) {
            // The condition above keeps the index inside zoomList: with a zoomCount of 5, 60000 to
            // 60004 give indexes 0 to 4. The new zoom is set before Reformat so that the layout
            // uses it.
            zoomIndex = id - kScribonZoomFirst;
            SetZoom(zoomList[zoomIndex]);
            e = controller->Reformat();
            Refresh(true);
        }
        break;
    }
    // A failed command leaves the toolbar as it was; the error goes to the caller.
    if (state && !e)
        UpdateToolbarState();
    return e;
}

QelError DScribonMainView::EditHyperlink() {
    if (!DocumentShown())
        return kQelOk;
    VString address, text;
    uint32_t flags = 0;
    QelError e = controller->GetHyperlink(&address, &text, &flags);
    if (e)
        return e;
    // 0x2b covers bits 0, 1, 3 and 5. Flags of 4 pass, since 4 & 0x2b is 0, while flags of 12 are
    // refused because bit 3 is set. A refusal is a beep and not an error.
    if (flags & kHyperlinkLocked) {
        MessageBeep(MB_ICONEXCLAMATION);
        return kQelOk;
    }
    DWordDialogController dialogs(controller);
    DHyperlinkDialog dialog;
    QelError answer = kQelOk;
    INT_PTR result = 0;
    e = dialog.Init(&dialogs, languageModule, &answer, &address, &text, &flags);
    if (!e)
        e = dialog.Run(mainWindow, &result);
    if (!e)
        e = answer;
    // The dialog was given the addresses of both strings, so they are read back here once it is
    // accepted. Any result other than 1 or kHyperlinkRemove leaves the link alone and skips the
    // layout.
    if (!e && result == 1)
        e = controller->InsertHyperlink(&address, &text);
    else if (!e && result == kHyperlinkRemove)
        e = controller->RemoveHyperlink();
    if (!e && (result == 1 || result == kHyperlinkRemove) && DocumentShown())
        (void)controller->Reformat();
    Refresh(false);
    return e;
}

QelError DScribonMainView::ClosePane() {
    uint8_t open = 0;
    // A query that fails counts as closed. With nothing open the method succeeds without calling
    // the controller, so callers can use it unconditionally before opening a pane.
    for (auto query : {&DWordDocController::IsCommentPaneOpen, &DWordDocController::IsFootnotePaneOpen,
                       &DWordDocController::IsEndnotePaneOpen, &DWordDocController::IsTextBoxPaneOpen,
                       &DWordDocController::IsSubPaneOnTop}) {
        uint8_t one = 0;
        if ((controller->*query)(&one) == kQelOk && one)
            open = 1;
    }
    return open ? controller->CloseOtherPanes() : kQelOk;
}

QelError DScribonMainView::ShowProperties() {
    // Starts empty because FileTypeText writes nothing for a type it does not list; the dialog
    // then receives an empty string.
    WCHAR text[260] = {};
    FileTypeText(languageModule, fileType, text);
    DFilePropertiesDialog dialog;
    dialog.Run(mainWindow, languageModule, text, documentFile);
    Refresh(false);
    return kQelOk;
}

QelError DScribonMainView::OpenFromDialog() {
    WCHAR* path = new (std::nothrow) WCHAR[260]();
    if (!path) {
        Refresh(false);
        return kQelOk;
    }
    // The flag is up exactly while the file dialog runs and is cleared before the answer is
    // examined, so a cancelled dialog leaves it clear too.
    openDialogShown = 1;
    // The dialog's filter is a list of description and pattern pairs ending with an empty description.
    static const WCHAR filter[] = u"Word Files\0*.doc;*.txt;*.docx;*.docm\0";
    const BOOL chosen =
        AppShellOpenFileDialog(languageModule, mainWindow, kAppShellScribonKey, filter, path, 260);
    openDialogShown = 0;
    if (!chosen || !path[0]) {
        delete[] path;
        Refresh(false);
        return kQelOk;
    }
    uint8_t cancelled = 0;
    // The old document is closed only after a file has been chosen, so backing out of the file
    // dialog leaves it open. The close can itself be cancelled, and then the chosen path is
    // discarded.
    QelError e = CloseDocument(&cancelled, false);
    Refresh(true);
    if (!e && !cancelled) {
        // The path is handed over through the settings, not with the message, which is why the
        // buffer can be freed right after posting. The write has to come first; if it fails, its
        // code is returned and no message is posted.
        const DWORD written = AppShellSetFileToOpen(kAppShellScribonKey, path);
        if (written)
            e = QelError(written);
        else
            PostMessageW(mainWindow, ScribonMsgOpenFile(), 0, 0);
    }
    delete[] path;
    return e;
}

QelError DScribonMainView::SaveBeforeSending(uint8_t* cancelled) {
    *cancelled = 0;
    uint8_t changed = 0;
    if (controller->IsModified(&changed) != kQelOk)
        changed = 0;
    // An untitled document asks even when unchanged, while a named one asks only when it has
    // changes.
    if (!untitled && !changed)
        return kQelOk;
    int button = 0;
    QelError e =
        AppShellMessageBox(languageModule, mainWindow, 29, 608, MB_OKCANCEL | MB_ICONQUESTION, &button);
    if (e)
        return e;
    if (button != IDOK) {
        *cancelled = 1;
        return kQelOk;
    }
    // Cancelling inside the save is passed on through the same flag, so the caller sees it just
    // like a cancel in the question above.
    return SaveDocument(cancelled);
}

QelError DScribonMainView::SendDocument(UINT way) {
    uint8_t cancelled = 0;
    QelError e = SaveBeforeSending(&cancelled);
    // A cancel returns kQelOk, as e is zero there. documentFile is tested after the save, before
    // its path is read.
    if (e || cancelled || !documentFile)
        return e;
    WCHAR path[260] = {};
    if (documentFile->GetPathAndName(path, nullptr) != kQelOk || !path[0])
        return kQelOk;
    WCHAR archive[260] = {};
    const WCHAR* sent = path;
    // The identifiers form two groups of three: 45302 to 45304 send the file itself, 45305 to
    // 45307 send an archive of it. Sending stops if no archive path comes back, even without an
    // error.
    if (way >= 45305) {
        e = AppShellZipWithArchiveProgram(path, archive, 260);
        if (e || !archive[0])
            return e;
        sent = archive;
    }
    // Each way has a plain and an archived identifier, and sent already points to the right file.
    // 45304 and 45307 take the default branch.
    switch (way) {
    case 45302:
    case 45305:
        (void)AppShellSendByBluetooth(mainWindow, sent, nullptr);
        break;
    case 45303:
    case 45306:
        (void)AppShellComposeMail(nullptr, sent, 1);
        break;
    default:
        (void)AppShellComposeMms(nullptr, sent, 1);
        break;
    }
    return kQelOk;
}

void DScribonMainView::ToggleFullScreen() {
    // Flipped first, so the rest of the method reads the flag as the mode being entered. Callers
    // follow up with Reformat themselves where a document is shown.
    fullScreen = fullScreen ? 0 : 1;
    ShowBusy();
    if (fullScreen) {
        if (currentMenuBar)
            CommandBar_Show(currentMenuBar, FALSE);
        // SHFullScreen only shows or hides the shell's own parts; the window has to be sized
        // separately, here to the whole screen.
        if (SHFullScreen(mainWindow, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON))
            MoveWindow(mainWindow, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
    } else {
        if (currentMenuBar)
            CommandBar_Show(currentMenuBar, TRUE);
        if (SHFullScreen(mainWindow, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON)) {
            // The work area is read after the taskbar is back, so the restored window leaves room
            // for it. With a work area from top 26 to bottom 320 the height becomes 294.
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            MoveWindow(mainWindow, work.left, work.top, work.right - work.left, work.bottom - work.top, TRUE);
        }
    }
    // The window can be toggled before there is a controller; then there is no layout to adjust.
    if (controller)
        (void)UpdateLayout();
    EndBusy();
}

}  // namespace scribon
