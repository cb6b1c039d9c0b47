// The slide order dialog.
#include "slides/app/PresSlideOrderDialog.h"

#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "foundation/text/VString.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Kernel.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Window.h"

#include <cstdlib>
#include <string>

namespace vistrel {

// Lets the user reorder slides in a list box and hands the new order to the controller on
// confirmation. In the working array, entry r holds the original index of the slide now shown in
// row r; a move swaps two entries and BuildRows refreshes the rows concerned. Menu commands move
// the selected row by one, while a pen drag, caught by subclassing the list, shows a marker line
// and replays one-row moves on release. Init comes before Run, and its result must start as
// kQelOk: moves and confirmation act only while it holds that, and Store keeps the first error.
PresSlideOrderDialog* PresSlideOrderDialog::instance = nullptr;

namespace {

// Passed as either bound of BuildRows, this stands for all rows.
constexpr uint32_t kWholeList = 0x7FFF7FFF;
constexpr UINT kMenuPopup = 32781;
constexpr UINT kEmptyTitleString = 30;
constexpr size_t kRowLimit = 259;
constexpr int kListLeft = 5;
constexpr int kMarkerInset = 5;
constexpr int kMarkerPen = 2;
constexpr uint32_t kScrollPeriod = 250;

// The row under a point of the list's client area, -1 when none; *outside when the point is not on a row.
int32_t RowAt(HWND list, int x, int y, bool* outside) {
    // The list box answers with the nearest row in the low word and a nonzero high word for a
    // point outside its client area. A pen below the list can therefore yield a valid row together
    // with *outside set, and callers look at both.
    const LRESULT answer = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y));
    RECT client{};
    GetClientRect(list, &client);
    const bool in = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
    *outside = HIWORD(answer) != 0 || !in;
    const int32_t row = int32_t(LOWORD(answer));
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    return count > 0 && row < count ? row : -1;
}

// Right and bottom edges are exclusive: in a list 100 pixels wide, x from 0 to 99 is inside.
bool InsideClient(HWND list, int x, int y) {
    RECT client{};
    GetClientRect(list, &client);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

} // namespace

PresSlideOrderDialog::PresSlideOrderDialog() {
    instance = this;
}

PresSlideOrderDialog::~PresSlideOrderDialog() {
    // The array is still held here when the dialog was cancelled or closed on an error; confirming
    // frees it earlier.
    std::free(order);
    order = nullptr;
    if (menuBar && IsWindow(menuBar))
        DestroyWindow(menuBar);
    menuBar = nullptr;
    if (instance == this)
        instance = nullptr;
}

void PresSlideOrderDialog::Init(DPresDocController* c, HMODULE m, QelError* r) {
    controller = c;
    module = m;
    result = r;
}

QelError PresSlideOrderDialog::Run(HWND owner, INT_PTR* answer) {
    return AppShellRunDialogTemplate(module, kPresSlideOrderTemplate, owner, DialogProc, answer);
}

void PresSlideOrderDialog::Store(QelError e) {
    // The first failure wins: later codes are dropped, so the caller sees what went wrong first.
    if (result && *result == kQelOk)
        *result = e;
}

QelError PresSlideOrderDialog::FillList(HWND d) {
    dialog = d;
    list = GetDlgItem(d, kPresSlideOrderList);
    if (!list) {
        const DWORD last = GetLastError();
        return last ? QelError(last) : generalErrUnknownError;
    }
    if (!controller)
        return presCtrlErrInvalidRequest;
    QelError e = controller->GetSlideCount(&slideCount);
    if (e != kQelOk)
        return e;
    std::free(order);
    // At least one element is requested, so a null pointer means lack of memory even for a
    // presentation with no slides.
    order = static_cast<uint32_t*>(std::calloc(slideCount ? slideCount : 1, sizeof(uint32_t)));
    if (!order)
        return generalErrMemoryError;
    // The starting order is the identity, which confirmation later compares against to find out
    // whether anything moved.
    for (uint32_t i = 0; i < slideCount; ++i)
        order[i] = i;
    e = BuildRows(kWholeList, kWholeList, false);
    SetFocus(list);
    return e;
}

QelError PresSlideOrderDialog::BuildRows(uint32_t first, uint32_t last, bool keepSelection) {
    if (!list || !order)
        return generalErrUnknownError;
    if (first == kWholeList || last == kWholeList) {
        first = 0;
        // With 5 slides the range becomes 0 to 4. With none it would wrongly name row 0, hence the
        // early return below.
        last = slideCount ? slideCount - 1u : 0;
        if (!slideCount)
            return kQelOk;
    }
    if (last >= slideCount || first > last)
        return generalErrUnknownError;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    int32_t selection = -1;
    int32_t top = -1;
    // An empty list means the first fill. The current slide's index serves directly as the row to
    // select, because the order is still the identity.
    if (count == LB_ERR || count == 0) {
        uint32_t current = 0;
        if (controller && controller->GetCurrentSlideIndex(&current) == kQelOk && current < slideCount)
            selection = int32_t(current);
    } else {
        // Deleting and inserting rows disturbs the scroll position and the selection, so both are
        // noted first and put back at the end.
        top = int32_t(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
        selection = int32_t(SendMessageW(list, LB_GETCURSEL, 0, 0));
    }
    // Rows go from the highest down, so a deletion does not shift those still to be deleted. For
    // rows 3 to 4 it deletes 4, then 3; the test before the decrement also lets the unsigned
    // counter stop correctly when first is 0. On the first fill the deletions find nothing and
    // their answers are ignored.
    for (uint32_t r = last + 1; r-- > first;)
        SendMessageW(list, LB_DELETESTRING, r, 0);
    for (uint32_t r = first; r <= last; ++r) {
        VString title;
        QelError e = controller->GetSlideTitle(order[r], &title);
        if (e == kQelOk)
            e = title.ConvertTo(kVStringUtf16LE);
        if (e != kQelOk)
            return e;
        const WCHAR* units = title.GetWideText();
        std::u16string shown = VistrelCleanSlideTitle(units ? std::u16string(units) : std::u16string());
        // A title with nothing left after cleaning shows the placeholder string; if that cannot be
        // loaded either, the row has only its number.
        if (shown.empty()) {
            WCHAR* empty = nullptr;
            if (AppShellLoadString(module, kEmptyTitleString, &empty) == kQelOk && empty)
                shown = empty;
            std::free(empty);
        }
        std::u16string row;
        // The digits are ASCII, so each widens directly to a UTF-16 unit. Row 0 is shown as "1. ".
        for (char c : std::to_string(r + 1))
            row.push_back(char16_t(c));
        row += u". ";
        row += shown;
        // The number prefix counts towards the limit, so long titles lose their end and keep their
        // number.
        if (row.size() > kRowLimit)
            row.resize(kRowLimit);
        // LB_INSERTSTRING puts the text at exactly row r and does not sort, which keeps rows and
        // array entries aligned.
        const LRESULT at = SendMessageW(list, LB_INSERTSTRING, r, reinterpret_cast<LPARAM>(row.c_str()));
        if (at == LB_ERRSPACE)
            return generalErrMemoryError;
        if (at == LB_ERR)
            return generalErrUnknownError;
    }
    // With keepSelection set, nothing is restored here: a drag rebuilds rows several times and
    // Drop restores selection and scroll position once.
    if (!keepSelection) {
        if (selection >= 0)
            SendMessageW(list, LB_SETCURSEL, WPARAM(selection), 0);
        if (top >= 0)
            SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    }
    return kQelOk;
}

QelError PresSlideOrderDialog::MoveRow(uint32_t direction, bool fromDrag) {
    if (!list || !order)
        return generalErrUnknownError;
    // During a drag the row comes from currentRow, which each step updates; a menu command takes
    // the list's selection instead.
    int32_t row = currentRow;
    if (!fromDrag) {
        const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (selected == LB_ERR)
            return generalErrUnknownError;
        row = int32_t(selected);
    }
    if (row < 0 || row >= int32_t(slideCount))
        return generalErrUnknownError;
    const int32_t target = direction ? row + 1 : row - 1;
    // Moving the first row up or the last row down succeeds without changing anything.
    if (target < 0 || target >= int32_t(slideCount))
        return kQelOk;
    // Moving row 1 down in the order 0, 1, 2, 3 gives 0, 2, 1, 3, and only rows 1 and 2 are
    // rebuilt, since their numbers and titles are the ones that change.
    const uint32_t kept = order[row];
    order[row] = order[target];
    order[target] = kept;
    // Must come before BuildRows, which reads the selection and restores it after replacing the
    // rows; the selection thus follows the moved slide.
    if (!fromDrag)
        SendMessageW(list, LB_SETCURSEL, WPARAM(target), 0);
    currentRow = target;
    const uint32_t low = uint32_t(row < target ? row : target);
    const uint32_t high = uint32_t(row < target ? target : row);
    return BuildRows(low, high, fromDrag);
}

void PresSlideOrderDialog::OnCommand(HWND d, UINT id) {
    // Once confirm or cancel has begun, further commands are ignored.
    if (closing)
        return;
    switch (id) {
    case kPresSlideOrderUp:
    case kPresSlideOrderDown:
        if (result && *result == kQelOk)
            Store(MoveRow(id == kPresSlideOrderDown ? 1 : 0, false));
        return;
    case kPresSlideOrderConfirm: {
        closing = 1;
        if (result && *result == kQelOk && order) {
            // An order nobody changed is no change of the presentation: it stays unmodified.
            bool moved = false;
            for (uint32_t i = 0; i < slideCount && !moved; ++i)
                moved = order[i] != i;
            // Entry i of the array tells the controller which original slide goes to position i.
            const QelError e = moved ? controller->SetSlideOrder(order, slideCount) : kQelOk;
            std::free(order);
            // With the array gone, MoveRow and BuildRows refuse to run and the destructor has
            // nothing to free again.
            order = nullptr;
            Store(e);
        }
        // The answer is 1 even when setting the order failed; the caller learns of the failure
        // through result.
        EndDialog(d, 1);
        return;
    }
    // 2 is the standard IDCANCEL, which the dialog manager sends itself, for example for the
    // Escape key.
    case 2:
    case kPresSlideOrderCancel:
        closing = 1;
        EndDialog(d, 2);
        return;
    default:
        return;
    }
}

void PresSlideOrderDialog::OnInitMenuPopup(HMENU menu, LPARAM lParam) {
    if (LOWORD(lParam) != kMenuPopup || !menu)
        return;
    const LRESULT selected = list ? SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
    // The stored error also blocks later moves and keeps confirmation from applying the order.
    if (selected == LB_ERR)
        Store(generalErrUnknownError);
    const bool any = slideCount > 0 && selected != LB_ERR;
    const bool up = any && selected > 0;
    // With 4 slides and row 3 selected, 3 + 1 is not below 4, so Down is greyed; with row 0
    // selected, Up is.
    const bool down = any && selected + 1 < LRESULT(slideCount);
    EnableMenuItem(menu, kPresSlideOrderUp, MF_BYCOMMAND | (up ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, kPresSlideOrderDown, MF_BYCOMMAND | (down ? MF_ENABLED : MF_GRAYED));
}

// ---------------------------------------------------------------------------
// The pen drag.

void PresSlideOrderDialog::DrawMarkerLine(int32_t row, bool black) {
    RECT item{};
    if (row < 0 || SendMessageW(list, LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&item)) == LB_ERR)
        return;
    // A line goes only where its start lies inside the list.
    const int x = item.left + kMarkerInset;
    if (!InsideClient(list, x, item.top))
        return;
    HDC dc = GetDC(list);
    if (!dc)
        return;
    // The line runs along the row's top edge. Drawing it again in white with the same width and
    // end points erases the black one.
    HPEN pen = CreatePen(PS_SOLID, kMarkerPen, black ? RGB(0, 0, 0) : RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, item.top, nullptr);
    LineTo(dc, item.right, item.top);
    // The old pen goes back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(list, dc);
}

void PresSlideOrderDialog::MoveMarker(int32_t row) {
    // The old line has to be erased before dragTarget changes, as that is the only record of where
    // it was drawn. The starting row gets no line, since dropping there moves nothing.
    if (dragTarget != dragStart)
        DrawMarkerLine(dragTarget, false);
    dragTarget = row;
    if (dragTarget != dragStart)
        DrawMarkerLine(dragTarget, true);
}

void PresSlideOrderDialog::StopAutoScroll() {
    if (dialog) {
        // Both timers are killed because the running direction is not recorded; an interval of 0
        // then means that neither runs.
        KillTimer(dialog, kPresSlideOrderScrollDown);
        KillTimer(dialog, kPresSlideOrderScrollUp);
    }
    scrollInterval = 0;
}

void PresSlideOrderDialog::ScrollStep(bool down) {
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count <= 0)
        return;
    const int32_t top = int32_t(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    const int32_t next = down ? top + 1 : top - 1;
    if (next >= 0 && next < int32_t(count))
        SendMessageW(list, LB_SETTOPINDEX, WPARAM(next), 0);
    // The marker advances one row even when the list can scroll no further, and is then held
    // within the first and last rows.
    const int32_t base = dragTarget >= 0 ? dragTarget : dragStart;
    int32_t target = down ? base + 1 : base - 1;
    if (target < 0)
        target = 0;
    if (target >= int32_t(count))
        target = int32_t(count) - 1;
    // Pending painting is finished first; otherwise the repaint after scrolling would wipe out the
    // new marker line.
    UpdateWindow(list);
    MoveMarker(target);
}

void PresSlideOrderDialog::AdjustAutoScroll(int32_t penY) {
    RECT client{};
    GetClientRect(list, &client);
    const int32_t height = client.bottom - client.top;
    bool down = false;
    int32_t distance = 0;
    if (penY >= height) {
        down = true;
        distance = penY - height;
    } else if (penY < 0) {
        distance = -penY;
    } else {
        StopAutoScroll();
        return;
    }
    const LRESULT itemHeight = SendMessageW(list, LB_GETITEMHEIGHT, down ? 1 : 0, 0);
    const int32_t step = itemHeight > 0 ? int32_t(itemHeight) : 1;
    // The further the pen is outside, the faster the scrolling. With a list 200 high and rows of
    // 20, a pen at y 245 is 45 away: 45 / 20 + 1 is 3, so a step comes every 83 ms, against 250 ms
    // right at the edge.
    const uint32_t interval = kScrollPeriod / uint32_t(distance / step + 1);
    // An unchanged interval leaves the timer running; restarting it on each pen move would keep
    // putting off the next step.
    if (interval == scrollInterval)
        return;
    StopAutoScroll();
    // Far outside, the division can reach 0, so at least 1 ms is used.
    scrollInterval = interval ? interval : 1;
    SetTimer(dialog, down ? kPresSlideOrderScrollDown : kPresSlideOrderScrollUp, scrollInterval, nullptr);
    // The first step is taken at once instead of after a full period.
    ScrollStep(down);
}

void PresSlideOrderDialog::Drop() {
    const int32_t start = currentRow;
    const int32_t target = dragTarget;
    const int32_t top = int32_t(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    // Drawing is off while the rows are rebuilt step by step, so the intermediate orders do not
    // flicker by.
    SendMessageW(dialog, WM_SETREDRAW, FALSE, 0);
    if (start >= 0 && target >= 0 && target != start) {
        const uint32_t direction = target > start ? 1 : 0;
        const int32_t steps = target > start ? target - start : start - target;
        // One-row moves carry the slide past those in between and keep their relative order.
        // Dragging A from row 0 to row 2 in A, B, C, D gives B, A, C, D and then B, C, A, D.
        for (int32_t i = 0; i < steps; ++i) {
            const QelError e = MoveRow(direction, true);
            if (e != kQelOk) {
                Store(e);
                // Steps already made stay in the array; the stored error keeps confirmation from
                // applying them.
                break;
            }
        }
    }
    SendMessageW(list, LB_SETTOPINDEX, WPARAM(top), 0);
    SendMessageW(dialog, WM_SETREDRAW, TRUE, 0);
    if (currentRow >= 0)
        SendMessageW(list, LB_SETCURSEL, WPARAM(currentRow), 0);
    // The full repaint also removes what is left of the marker line.
    InvalidateRect(list, nullptr, TRUE);
}

LRESULT PresSlideOrderDialog::HandleListMessage(HWND l, UINT message, WPARAM wParam, LPARAM lParam) {
    // The macros keep the sign. While the list has the capture, a pen above it gives a negative y,
    // which AdjustAutoScroll relies on.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    // Pen messages are handled here without reaching the list box's own procedure, so its built-in
    // tracking does not compete with the drag.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        dragStart = dragTarget = -1;
        captured = 0;
        StopAutoScroll();
        bool outside = false;
        const int32_t row = RowAt(l, x, y, &outside);
        // A press on empty space below the last row leaves dragStart at -1, and later moves then
        // start no drag.
        if (row >= 0 && !outside) {
            dragStart = dragTarget = row;
            currentRow = row;
            SendMessageW(l, LB_SETCURSEL, WPARAM(row), 0);
        }
        if (GetFocus() != l)
            SetFocus(l);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!(wParam & MK_LBUTTON) || dragStart < 0 || closing)
            return 0;
        // The capture is taken at the first move, not at the press, so a plain tap only selects.
        // It keeps moves coming while the pen is outside the list.
        if (!captured) {
            SetCapture(l);
            captured = 1;
        }
        bool outside = false;
        const int32_t row = RowAt(l, x, y, &outside);
        if (!outside)
            StopAutoScroll();
        else
            AdjustAutoScroll(y);
        if (row >= 0 && row != dragTarget)
            MoveMarker(row);
        return 0;
    }
    case WM_LBUTTONUP: {
        if (captured) {
            StopAutoScroll();
            // Cleared before the capture is released, so the drag already counts as ended by then.
            captured = 0;
            ReleaseCapture();
            // Releasing outside the list abandons the drag: the order stays as it was and the
            // repaint removes the marker.
            if (InsideClient(l, x, y) && !closing)
                Drop();
            else
                InvalidateRect(l, nullptr, TRUE);
        }
        dragStart = dragTarget = -1;
        return 0;
    }
    default:
        return listProc ? CallWindowProcW(listProc, l, message, wParam, lParam)
                        : DefWindowProcW(l, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// The dialog.

INT_PTR PresSlideOrderDialog::HandleMessage(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = AppShellSetUpFullScreenDialog(d, module, kPresSlideOrderMenuBar, 0);
        const QelError e = FillList(d);
        // FillList has set the list handle even when it failed later on, so the list is placed and
        // subclassed before the error is looked at.
        if (list) {
            RECT client{};
            GetClientRect(d, &client);
            MoveWindow(list, kListLeft, 0, client.right - kListLeft, client.bottom, TRUE);
            listProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
        }
        if (e != kQelOk) {
            Store(e);
            EndDialog(d, 0);
        }
        // FillList has already given the list the focus; FALSE keeps the system from moving it.
        return FALSE;
    }
    case WM_COMMAND:
        OnCommand(d, LOWORD(wParam));
        return TRUE;
    case WM_INITMENUPOPUP:
        OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), lParam);
        return TRUE;
    case WM_TIMER:
        if (wParam == kPresSlideOrderScrollDown || wParam == kPresSlideOrderScrollUp) {
            ScrollStep(wParam == kPresSlideOrderScrollDown);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // The dialog's window still exists during WM_DESTROY, so its timers can be killed by
        // handle.
        StopAutoScroll();
        if (list && listProc) {
            // A dialog gets WM_DESTROY before its child windows do, so the list is still there to
            // take its own procedure back.
            SetWindowLongPtrW(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(listProc));
            listProc = nullptr;
        }
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK PresSlideOrderDialog::DialogProc(HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
    return instance ? instance->HandleMessage(d, message, wParam, lParam) : FALSE;
}

LRESULT CALLBACK PresSlideOrderDialog::ListProc(HWND l, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a dialog object the saved list procedure is out of reach, so the default window
    // procedure answers.
    if (!instance)
        return DefWindowProcW(l, message, wParam, lParam);
    return instance->HandleListMessage(l, message, wParam, lParam);
}

}  // namespace vistrel
