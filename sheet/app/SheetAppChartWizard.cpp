// The chart wizard's pages and its data-range dialog. Each page is its own modal template; the
// wizard runs them in turn until one finishes or cancels, then rebuilds the chart record from its
// working copy (finished or not: the controller does not apply a cancelled one).
#include "sheet/app/SheetAppChartWizard.h"

#include <cstring>

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellStrings.h"
#include "sheet/app/CWM5Controls.h"
#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/chart/ChartGallery.h"
#include "workbook/engine/CellReference.h"
#include "workbook/engine/CellText.h"
#include "workbook/document/Document.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/Window.h"

namespace {

// Takes the chart record in spec through three modal pages and leaves the edited record in the
// same place. Execute copies spec into work; the pages change work, gallery and series on the
// wizard, so a page can be destroyed and made again without losing input. A new type, orientation
// or range goes through MakeSeriesNames, which rebuilds the series names. The data-range dialog
// shares the page class, is told apart by template 350 and runs on top of the type page. Init and
// a filled spec have to come before Execute, which supplies the controller.
enum : UINT {
    kCmdBack = 45136,
    kCmdFinish = 45137,
    kCmdNext = 45243,
};

// One number can serve on several templates: 1749 is the type list, the series list or the sheet
// list. An id therefore means nothing until the template and page are known, which is why
// OnCommand tests those first.
enum : int {
    kTypeList = 1749,
    kPreviewLabel = 1658,
    kDescription = 1750,
    kRangeButton = 1656,
    kOrientationList = 1661,
    kSeriesList = 1749,
    kSeriesName = 1663,
    kSeriesValues = 1664,
    kChartTitle = 1653,
    kXTitle = 1654,
    kYTitle = 1655,
    kSheetList = 1749,
    kSecondCell = 1680,
    kFirstCell = 1681,
};

// The gallery entry is added to the first two of these: entry 3 has its name in string 295 and its
// description in string 314. The strings must stay in gallery order.
constexpr UINT kTypeNames = 292, kTypeDescriptions = 311, kRowsText = 330, kColumnsText = 331;
constexpr UINT kPreviewLowBase = 130, kPreviewHigh = 320;

WCHAR* Dup(const WCHAR* text) {
    return text ? WStrDup(text) : nullptr;
}

void SetText(HWND dialog, int id, const WCHAR* text) {
    SetDlgItemTextW(dialog, id, text ? text : u"");
}

// An edit's text as a new pool string; null for an empty edit.
WCHAR* EditText(HWND dialog, int id, QelError* e) {
    // Null also comes back when memory runs out, and only then is *e set. It is otherwise left
    // alone, so one error variable can serve several calls in a row. The caller owns the result.
    const int length = GetWindowTextLengthW(GetDlgItem(dialog, id));
    if (length <= 0)
        return nullptr;
    auto* text = static_cast<WCHAR*>(EngineAlloc(sizeof(WCHAR) * uint32_t(length + 1)));
    if (!text) {
        *e = generalErrMemoryError;
        return nullptr;
    }
    GetDlgItemTextW(dialog, id, text, length + 1);
    return text;
}

// Takes over text, which must be a pool string or null. It must not be the string already in the
// slot, since that one is freed first.
void Replace(WCHAR** slot, WCHAR* text) {
    if (*slot)
        EngineFree(*slot);
    *slot = text;
}

// Plain assignment would leave both records owning the same strings, so each pointer is then
// replaced by a copy. What the target held before is overwritten without being freed; Execute
// frees it beforehand.
void CopySpec(const ChartSpec& from, ChartSpec* to, QelError* e) {
    *to = from;
    to->title = Dup(from.title), to->xTitle = Dup(from.xTitle), to->yTitle = Dup(from.yTitle);
    // Cleared before the allocation, so that a failure does not leave the target pointing at the
    // source's array. The count is set only after the array is filled, which keeps the two in
    // step.
    to->seriesTitles = nullptr;
    to->seriesCount = 0;
    if (from.seriesCount && from.seriesTitles) {
        to->seriesTitles = static_cast<WCHAR**>(EngineAlloc(sizeof(WCHAR*) * from.seriesCount));
        if (!to->seriesTitles) {
            *e = generalErrMemoryError;
            return;
        }
        for (uint16_t i = 0; i < from.seriesCount; ++i)
            to->seriesTitles[i] = Dup(from.seriesTitles[i]);
        to->seriesCount = from.seriesCount;
    }
}

// One page of the wizard, or its data-range dialog.
class ChartWizardPage final : public CWM5TemplateDialog {
public:
    ChartWizardPage(CWM5ChartWizard* w, UINT templ, UINT bar, DWORD flags)
        : wizard(w), templ(templ), bar(bar), flags(flags) {
        parent = w->parent;
        module = w->module;
        controller = w->controller;
        (void)MakeFont();
    }
    ~ChartWizardPage() override {
        if (previewBrush)
            DeleteObject(previewBrush);
        if (preview)
            DeleteObject(preview);
    }
    void* GetData() override { return nullptr; }
    CWM5ChartWizard* wizard;
    UINT templ, bar;
    DWORD flags;
    // Both belong to the page: ShowType replaces them for each type shown, and the destructor
    // frees the last pair.
    HBITMAP preview = nullptr;
    HBRUSH previewBrush = nullptr;
    // The data-range dialog's working range.
    ChartSpec* range = nullptr;
    // Set by Validate once the input has passed; ChartDataRangeRun goes by this and not by the
    // result of RunTemplate.
    bool accepted = false;

private:
    UINT TemplateId() const override { return templ; }
    UINT MenuBarId() const override { return bar; }
    DWORD InitFlags() const override { return flags; }
    bool OnInit() override;
    void OnCommand(UINT id, UINT code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Fail(QelError e);
    void ShowType();
    void FillSeries();
    void ShowSeries();
    void StoreSeriesName();
    QelError ReadTitles();
    bool InitRange();
    void Validate();
};

// Ending with kDialogCancel makes Execute stop the wizard as if the user had cancelled.
void ChartWizardPage::Fail(QelError e) {
    if (wizard->errors && e != kQelOk)
        (void)wizard->errors->ShowError(e, nullptr);
    End(kDialogCancel);
}

bool ChartWizardPage::OnInit() {
    // The template is tested before the page because the range dialog opens over the type page,
    // while wizard->page still says kTypePage.
    if (templ == 350)
        return InitRange();
    switch (wizard->page) {
    case CWM5ChartWizard::kTypePage: {
        // The list position stands for the gallery entry, both in the selection set below and when
        // OnCommand passes the chosen position to SetGallery.
        for (int i = 0; i < kChartGalleryCount; ++i) {
            WCHAR name[64] = {};
            LoadStringW(module, kTypeNames + UINT(i), name, 64);
            SendDlgItemMessageW(dialog, kTypeList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        SendDlgItemMessageW(dialog, kTypeList, LB_SETCURSEL, WPARAM(wizard->gallery), 0);
        for (int id : {1659, 1660})
            SetLabelFont(id);
        AppShellStretchControl(dialog, kTypeList, 50, 0);
        AppShellStretchControl(dialog, kRangeButton, 10, 0);
        WCHAR* text = nullptr;
        if (wizard->RangeText(&text) == kQelOk) {
            SetText(dialog, kRangeButton, text);
            if (text)
                EngineFree(text);
        }
        ShowType();
        return true;
    }
    case CWM5ChartWizard::kSeriesPage:
        for (int id = 1712; id <= 1715; ++id)
            SetLabelFont(id);
        AppShellStretchControl(dialog, kOrientationList, 50, 0);
        AppShellStretchControl(dialog, kSeriesList, 50, 0);
        AppShellStretchControl(dialog, kSeriesName, 30, 0);
        AppShellStretchControl(dialog, kSeriesValues, 30, 0);
        for (UINT s : {kRowsText, kColumnsText}) {
            WCHAR text[64] = {};
            LoadStringW(module, s, text, 64);
            SendDlgItemMessageW(dialog, kOrientationList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        // The rows text was added first, so position 0 means rows and 1 means columns; OnCommand
        // reads the choice the same way.
        SendDlgItemMessageW(dialog, kOrientationList, CB_SETCURSEL, wizard->work.seriesInColumns ? 1 : 0, 0);
        wizard->series = 0;
        FillSeries();
        return true;
    default:
        for (int id = 1716; id <= 1718; ++id)
            SetLabelFont(id);
        for (int id : {kChartTitle, kXTitle, kYTitle})
            AppShellStretchControl(dialog, id, 5, 0);
        SetText(dialog, kChartTitle, wizard->work.title);
        SetText(dialog, kXTitle, wizard->work.xTitle);
        SetText(dialog, kYTitle, wizard->work.yTitle);
        SetFocus(GetDlgItem(dialog, kChartTitle));
        return true;
    }
}

// Shows the description and picture of the current gallery entry and lays the two controls out
// again, since pictures may differ in size. The picture goes to the right edge and the description
// takes what is left beside it.
void ChartWizardPage::ShowType() {
    const int32_t i = wizard->gallery;
    WCHAR text[256] = {};
    LoadStringW(module, kTypeDescriptions + UINT(i), text, 256);
    SetText(dialog, kDescription, text);
    if (previewBrush)
        DeleteObject(previewBrush);
    if (preview)
        DeleteObject(preview);
    previewBrush = nullptr;
    // Pictures come from the program module, texts from the language module. Entry 2 is bitmap 322
    // on a high resolution screen and 132 otherwise.
    preview = LoadBitmapW(
        wizard->program,
        MAKEINTRESOURCEW((AppShellIsHighResolution() ? kPreviewHigh : kPreviewLowBase) + UINT(i)));
    RECT client{};
    GetClientRect(dialog, &client);
    HWND label = GetDlgItem(dialog, kPreviewLabel);
    // Without a bitmap the size stays zero, so the label vanishes and the description gets nearly
    // the whole width.
    int width = 0, height = 0;
    if (preview) {
        BITMAP info{};
        GetObjectW(preview, sizeof info, &info);
        width = info.bmWidth, height = info.bmHeight;
        previewBrush = CreatePatternBrush(preview);
    }
    RECT at{};
    GetWindowRect(label, &at);
    // SetWindowPos places a child in client coordinates, while GetWindowRect reports screen
    // coordinates, so the corner has to be converted.
    POINT top{at.left, at.top};
    ScreenToClient(dialog, &top);
    SetWindowPos(label, nullptr, client.right - 5 - width, top.y, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    HWND description = GetDlgItem(dialog, kDescription);
    GetWindowRect(description, &at);
    POINT left{at.left, at.top};
    ScreenToClient(dialog, &left);
    // Five pixels are kept at the right edge and five between the controls: a client 240 wide, a
    // picture of 80 and a description starting at 5 leave 145 for the text. The picture then
    // starts at 155.
    const int descriptionWidth = client.right - 5 - width - 5 - left.x;
    SetWindowPos(description, nullptr, left.x, left.y, descriptionWidth > 10 ? descriptionWidth : 10,
                 height > at.bottom - at.top ? height : at.bottom - at.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The label has to repaint to ask for its brush again through WM_CTLCOLORSTATIC; its text does
    // not change.
    InvalidateRect(label, nullptr, TRUE);
}

// Rebuilds the list from the working copy. A null title is added as an empty string, so that list
// positions keep matching series indexes.
void ChartWizardPage::FillSeries() {
    SendDlgItemMessageW(dialog, kSeriesList, LB_RESETCONTENT, 0, 0);
    for (uint16_t i = 0; i < wizard->work.seriesCount; ++i)
        SendDlgItemMessageW(
            dialog, kSeriesList, LB_ADDSTRING, 0,
            reinterpret_cast<LPARAM>(wizard->work.seriesTitles[i] ? wizard->work.seriesTitles[i] : u""));
    // A new orientation or range can leave fewer series than before. With no series at all the
    // index is 0 as well, and ShowSeries then clears both fields.
    if (wizard->series >= wizard->work.seriesCount)
        wizard->series = 0;
    SendDlgItemMessageW(dialog, kSeriesList, LB_SETCURSEL, WPARAM(wizard->series), 0);
    ShowSeries();
}

void ChartWizardPage::ShowSeries() {
    const int32_t i = wizard->series;
    if (i < 0 || i >= wizard->work.seriesCount) {
        SetText(dialog, kSeriesName, nullptr);
        SetText(dialog, kSeriesValues, nullptr);
        return;
    }
    SetText(dialog, kSeriesName, wizard->work.seriesTitles[i]);
    WCHAR* text = nullptr;
    if (wizard->SeriesRangeText(uint32_t(i), &text) == kQelOk) {
        SetText(dialog, kSeriesValues, text);
        if (text)
            EngineFree(text);
    }
}

// Moves the name in the edit into the working copy for the series at wizard->series, so that index
// must still be the one the edit was filled for.
void ChartWizardPage::StoreSeriesName() {
    const int32_t i = wizard->series;
    if (i < 0 || i >= wizard->work.seriesCount)
        return;
    QelError e = kQelOk;
    WCHAR* text = EditText(dialog, kSeriesName, &e);
    if (!text) {
        // An empty name gets the series' name back.
        SetText(dialog, kSeriesName, wizard->work.seriesTitles[i]);
        return;
    }
    if (wizard->work.seriesTitles[i] && WStrCompare(text, wizard->work.seriesTitles[i]) == 0) {
        EngineFree(text);
        return;
    }
    // The working copy owns the text from here on, and it stays valid for the list update below.
    // The old title is gone, so nothing may use it after this.
    Replace(&wizard->work.seriesTitles[i], text);
    // A list box has no message to change an item's text, so the item is deleted and inserted
    // again at the same position. Deleting it also drops the selection, which is set again.
    SendDlgItemMessageW(dialog, kSeriesList, LB_DELETESTRING, WPARAM(i), 0);
    SendDlgItemMessageW(dialog, kSeriesList, LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageW(dialog, kSeriesList, LB_SETCURSEL, WPARAM(i), 0);
}

QelError ChartWizardPage::ReadTitles() {
    QelError e = kQelOk;
    // All three are read before one is stored, so a failed allocation leaves the titles in the
    // working copy as they were. An empty edit gives null, which clears that title.
    WCHAR* texts[3] = {EditText(dialog, kChartTitle, &e), EditText(dialog, kXTitle, &e),
                       EditText(dialog, kYTitle, &e)};
    if (e != kQelOk) {
        for (WCHAR* t : texts)
            if (t)
                EngineFree(t);
        return e;
    }
    Replace(&wizard->work.title, texts[0]);
    Replace(&wizard->work.xTitle, texts[1]);
    Replace(&wizard->work.yTitle, texts[2]);
    return kQelOk;
}

void ChartWizardPage::OnCommand(UINT id, UINT code) {
    if (templ == 350) {
        if (id == kDialogDone || id == IDOK)
            Validate();
        else if (id == kDialogCancel || id == IDCANCEL)
            End(kDialogCancel);
        return;
    }
    // The commands that may close a wizard page. IDOK is not among them, so it leaves the page
    // open.
    const bool ends =
        id == kDialogCancel || id == IDCANCEL || id == kCmdBack || id == kCmdFinish || id == kCmdNext;
    switch (wizard->page) {
    case CWM5ChartWizard::kTypePage:
        if (id == kTypeList && code == LBN_SELCHANGE) {
            const int chosen = int(SendDlgItemMessageW(dialog, kTypeList, LB_GETCURSEL, 0, 0));
            if (chosen >= 0) {
                const QelError e = wizard->SetGallery(chosen);
                // The picture and description follow the choice before an error is shown, because
                // SetGallery keeps a valid entry even when the series names cannot be made.
                ShowType();
                if (e != kQelOk && wizard->errors)
                    (void)wizard->errors->ShowError(e, nullptr);
            }
            return;
        }
        if (id == kRangeButton && code == BN_CLICKED) {
            if (ChartDataRangeRun(wizard, dialog)) {
                WCHAR* text = nullptr;
                if (wizard->RangeText(&text) == kQelOk) {
                    SetText(dialog, kRangeButton, text);
                    if (text)
                        EngineFree(text);
                }
                ShowType();
                // Another range can hold another number of series, so the names have to be made
                // anew before the series page lists them.
                const QelError e = wizard->MakeSeriesNames();
                if (e != kQelOk && wizard->errors)
                    (void)wizard->errors->ShowError(e, nullptr);
            }
            return;
        }
        // There is no page before this one. Returning here keeps the page open should the command
        // arrive although its menu item is greyed.
        if (id == kCmdBack)
            return;
        break;
    case CWM5ChartWizard::kSeriesPage:
        if (id == kOrientationList && code == CBN_SELCHANGE) {
            const int chosen = int(SendDlgItemMessageW(dialog, kOrientationList, CB_GETCURSEL, 0, 0));
            const QelError e = wizard->SetSeriesInRows(chosen == 0);
            if (e != kQelOk) {
                // Too many series that way: the page keeps the orientation it had.
                if (wizard->errors)
                    (void)wizard->errors->ShowError(e, nullptr);
                // SetSeriesInRows has already put the old orientation back in the working copy;
                // the combo box still shows the refused one and is set to match.
                SendDlgItemMessageW(dialog, kOrientationList, CB_SETCURSEL,
                                    wizard->work.seriesInColumns ? 1 : 0, 0);
                return;
            }
            wizard->series = 0;
            FillSeries();
            return;
        }
        if (id == kSeriesList && code == LBN_SELCHANGE) {
            StoreSeriesName();
            wizard->series = int32_t(SendDlgItemMessageW(dialog, kSeriesList, LB_GETCURSEL, 0, 0));
            ShowSeries();
            return;
        }
        if (id == kSeriesName && code == EN_KILLFOCUS) {
            StoreSeriesName();
            return;
        }
        // A menu command can come while the name edit still has the focus, so the last typed name
        // is stored before the window goes.
        if (ends)
            StoreSeriesName();
        break;
    default:
        if (id == kCmdNext)
            return;
        // Back, finish and cancel all store the titles: going back must not lose them, and Execute
        // rebuilds the record from the working copy in each case.
        if (ends) {
            const QelError e = ReadTitles();
            if (e != kQelOk) {
                Fail(e);
                return;
            }
        }
        break;
    }
    // Both forms of cancel leave as one value, so the wizard's loop sees the same result for
    // either.
    if (id == IDCANCEL)
        id = kDialogCancel;
    if (ends)
        End(id);
}

INT_PTR ChartWizardPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENUPOPUP && templ != 350) {
        auto menu = reinterpret_cast<HMENU>(wParam);
        // The item is set each time the menu opens, and enabled again explicitly for the later
        // pages.
        EnableMenuItem(menu, kCmdBack,
                       MF_BYCOMMAND | (wizard->page == CWM5ChartWizard::kTypePage ? MF_GRAYED : MF_ENABLED));
        return FALSE;
    }
    // The label shows the picture as its background: the returned pattern brush is made from the
    // bitmap. Without a brush the default painting applies.
    if (message == WM_CTLCOLORSTATIC && previewBrush &&
        GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kPreviewLabel)
        return INT_PTR(previewBrush);
    return FALSE;
}

// ---- The data-range dialog ----

bool ChartWizardPage::InitRange() {
    for (int id = 1719; id <= 1721; ++id)
        SetLabelFont(id);
    AppShellStretchControl(dialog, kSheetList, 50, 0);
    AppShellStretchControl(dialog, kFirstCell, 5, 0);
    AppShellStretchControl(dialog, kSecondCell, 5, 0);
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    const uint32_t count = DocumentGetSheetCount(document);
    for (uint32_t i = 0; i < count; ++i) {
        Sheet* sheet = DocumentGetSheet(document, i);
        // Only sheets of type 0 with visibility 0 are offered, so list positions can differ from
        // sheet indexes: if sheet 1 is hidden, sheet 2 may stand at position 1. The sheet pointer
        // is therefore stored with the item.
        if (!sheet || SheetGetType(sheet) != 0 || SheetGetVisibility(sheet) != 0)
            continue;
        const LRESULT at = SendDlgItemMessageW(dialog, kSheetList, LB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(SheetGetName(sheet)));
        SendDlgItemMessageW(dialog, kSheetList, LB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(sheet));
        if (sheet == range->first.sheet)
            SendDlgItemMessageW(dialog, kSheetList, LB_SETCURSEL, WPARAM(at), 0);
    }
    WCHAR text[16] = {};
    CellAddressToText(text, uint16_t(range->first.row), uint8_t(range->first.column));
    SetText(dialog, kFirstCell, text);
    CellAddressToText(text, uint16_t(range->last.row), uint8_t(range->last.column));
    SetText(dialog, kSecondCell, text);
    for (int id : {kFirstCell, kSecondCell})
        SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 8, 0);
    return true;
}

void ChartWizardPage::Validate() {
    // No selection gives a negative position, which is reported with the same message as an
    // unreadable cell, and the texts are not parsed then.
    const LRESULT at = SendDlgItemMessageW(dialog, kSheetList, LB_GETCURSEL, 0, 0);
    WCHAR first[8] = {}, second[8] = {};
    GetDlgItemTextW(dialog, kFirstCell, first, 8);
    GetDlgItemTextW(dialog, kSecondCell, second, 8);
    CellRange cells{};
    Document* document = controller ? SheetControllerGetDocument(controller) : nullptr;
    const uint32_t problem = at < 0 ? 623 : ChartDataRangeValidate(document, first, second, &cells);
    // The dialog stays open after the message, with the entries as typed, and range is not
    // touched.
    if (problem) {
        int button = 0;
        (void)AppShellMessageBox(module, dialog, 610, problem, MB_ICONSTOP, &button);
        return;
    }
    void* sheet =
        reinterpret_cast<void*>(SendDlgItemMessageW(dialog, kSheetList, LB_GETITEMDATA, WPARAM(at), 0));
    // Both corners get the chosen sheet, because the typed addresses carry none.
    range->first.sheet = range->last.sheet = sheet;
    range->first.row = cells.firstRow, range->first.column = cells.firstColumn;
    range->last.row = cells.lastRow, range->last.column = cells.lastColumn;
    accepted = true;
    End(kDialogDone);
}

// Accepts a text that is one cell address and nothing else: the parser must use it to the last
// character, and the reference may not name a sheet or be an error. The cell may be written even
// when the result is false, so callers must test the result first.
bool ParseOneCell(void* document, const WCHAR* text, ParsedRefCell* cell) {
    const uint32_t length = WStrLen(text);
    if (!length)
        return false;
    uint32_t consumed = 0;
    int cells = 0;
    ParsedRef ref{};
    const QelError e = CellReferenceParse(document, text, int32_t(length), &consumed, &cells, &ref);
    const bool ok = e == kQelOk && cells && consumed == length && ref.kind == kRefNoSheet &&
                    !(ref.rangeFlags & 1) && !(ref.firstCell.flags & kRefCellIsRefError);
    *cell = ref.firstCell;
    // Needed for refused references too; the cell has been copied out by then.
    ParsedRefFree(&ref);
    return ok;
}

} // namespace

// Returns 0 or the number of the message to show. "B2" and "D5" pass, as does one cell given
// twice; "D5" and "B2" give 622, since the second cell may not lie above or left of the first. The
// output is written on success alone.
uint32_t ChartDataRangeValidate(void* document, const WCHAR* firstText, const WCHAR* secondText,
                                CellRange* out) {
    ParsedRefCell first{}, second{};
    if (!ParseOneCell(document, firstText, &first) || !ParseOneCell(document, secondText, &second))
        return 623;
    if (second.row < first.row || second.column < first.column)
        return 622;
    *out = CellRange{first.row, first.column, second.row, second.column};
    return 0;
}

bool ChartDataRangeRun(CWM5ChartWizard* wizard, HWND owner) {
    ChartWizardPage dialog(wizard, 350, 121, 68);
    // The constructor set the wizard's own parent; the dialog has to belong to the page it opens
    // over.
    dialog.parent = owner;
    // A shallow copy that shares its string pointers with work, so it must not be freed. Only the
    // two corners are taken back, and a cancelled dialog leaves work unchanged.
    ChartSpec copy = wizard->work;
    dialog.range = &copy;
    (void)dialog.RunTemplate(350);
    if (!dialog.accepted)
        return false;
    wizard->work.first = copy.first;
    wizard->work.last = copy.last;
    return true;
}

// ---- The wizard ----

CWM5ChartWizard::~CWM5ChartWizard() {
    // Execute moves the strings from work to spec and then empties work, so the two records do not
    // free the same string.
    ChartSpecFree(&work);
    ChartSpecFree(&spec);
}

QelError CWM5ChartWizard::Init(HWND owner, HMODULE language, HINSTANCE instance, CWM5ErrorDisplay* display) {
    parent = owner;
    module = language;
    program = instance;
    errors = display;
    return kQelOk;
}

QelError CWM5ChartWizard::MakeSeriesNames() {
    // The count and names are made in a trial record, so a failure leaves the working copy intact.
    // Its owned pointers are cleared first, or freeing the trial would free strings that belong to
    // work.
    ChartSpec trial = work;
    trial.seriesTitles = nullptr;
    trial.seriesCount = 0;
    trial.title = trial.xTitle = trial.yTitle = nullptr;
    const QelError e = ChartSpecSetSeriesCount(&trial);
    if (e != kQelOk) {
        ChartSpecFree(&trial);
        return e;
    }
    // The old names are released only now that new ones exist. Names typed by the user go with
    // them.
    for (uint16_t i = 0; i < work.seriesCount; ++i)
        if (work.seriesTitles[i])
            EngineFree(work.seriesTitles[i]);
    if (work.seriesTitles)
        EngineFree(work.seriesTitles);
    work.seriesTitles = trial.seriesTitles;
    work.seriesCount = trial.seriesCount;
    return kQelOk;
}

QelError CWM5ChartWizard::SetGallery(int32_t entry) {
    if (entry < 0 || entry >= kChartGalleryCount)
        return generalErrInvalidParameter;
    gallery = entry;
    ChartGalleryFillSpec(entry, &work);
    return MakeSeriesNames();
}

QelError CWM5ChartWizard::SetSeriesInRows(bool rows) {
    // The new orientation has to be in work before the names are made, as the trial is copied from
    // it. A failure keeps the old names, so restoring this one field brings back the former state.
    const uint32_t was = work.seriesInColumns;
    work.seriesInColumns = rows ? 0 : 1;
    const QelError e = MakeSeriesNames();
    if (e != kQelOk)
        work.seriesInColumns = was;
    return e;
}

// On success the caller frees the text with EngineFree; the callers here also allow for a null
// text.
QelError CWM5ChartWizard::RangeText(WCHAR** text) const {
    RangeRef range{};
    range.first = work.first;
    range.last = work.last;
    return ChartRangeToText(&range, text);
}

QelError CWM5ChartWizard::SeriesRangeText(uint32_t i, WCHAR** text) const {
    RangeRef range{};
    ChartSourceGetSeriesRange(&work, &range, i, kChartValues);
    return ChartRangeToText(&range, text);
}

QelError CWM5ChartWizard::Execute(SheetController* c, uint32_t* result) {
    controller = c;
    *result = 1;
    cancelled = false;
    // Such a record gets a message in place of the pages. The call still succeeds, with cancelled
    // set and *result at 1, and spec is left as it was.
    if (spec.irregular & 1) {
        int button = 0;
        (void)AppShellMessageBox(module, parent, 172, 632, MB_ICONSTOP, &button);
        cancelled = true;
        return kQelOk;
    }
    QelError e = kQelOk;
    ChartSpecFree(&work);
    CopySpec(spec, &work, &e);
    if (e != kQelOk)
        return e;
    gallery = int32_t(ChartGalleryFromSpec(&spec));
    page = kTypePage;
    // The three tables are indexed by page and must stay in the same order as the page constants.
    static constexpr UINT kTemplates[3] = {293, 294, 292};
    static constexpr UINT kBars[3] = {296, 296, 344};
    static constexpr DWORD kFlags[3] = {68, 68, 4};
    for (;;) {
        // A fresh page object for each round; its window, picture and brush are gone before the
        // next page opens.
        ChartWizardPage p(this, kTemplates[page], kBars[page], kFlags[page]);
        const INT_PTR r = p.RunTemplate(kTemplates[page]);
        // Back on the first page or next on the last matches no branch, so the same page runs
        // again. A result that is none of the three commands, such as a failed template, counts as
        // a cancel.
        if (r == kCmdBack && page > 0) {
            --page;
        } else if (r == kCmdNext && page < kTitlesPage) {
            ++page;
        } else if (r == kCmdFinish) {
            break;
        } else if (r != kCmdBack && r != kCmdNext) {
            cancelled = true;
            break;
        }
    }
    // Finished or not, the record is rebuilt from the working copy.
    ChartSpecFree(&spec);
    // Applies the chosen gallery entry to the working copy once more, which also covers a user who
    // never touched the type list.
    ChartGalleryFillSpec(gallery, &work);
    // The strings change owner here: spec takes the pointers, and work is emptied so that they are
    // not freed twice.
    spec = work;
    work = ChartSpec{};
    *result = cancelled ? 1 : 0;
    return kQelOk;
}
