// The cell formatting dialog's property sheet and its four pages. Every page records its changes
// as the user makes them; OK hands the record to the controller, Cancel drops it.
#include "sheet/app/SheetAppFormatDialog.h"

#include <cstring>

#include "appshell/ColorPicker.h"
#include "sheet/app/CWM5Dialogs.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/base/WStr.h"
#include "wince/Controls.h"
#include "wince/Dialog.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Menu.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Resource.h"
#include "wince/Shell.h"
#include "wince/ShellServices.h"
#include "wince/Window.h"

namespace {

// Some of these values must stay consecutive. The font page reaches its four boxes as kBoldBox + i
// (1636 to 1639), and both the font and number pages test clicks with a range such as
// kThousandsBox to kRedBox (1625 to 1627).
enum : int {
    kFontList = 1686,
    kSizeList = 1688,
    kBoldBox = 1636,
    kItalicBox = 1637,
    kUnderlineBox = 1638,
    kLockedBox = 1639,
    kFillButton = 1642,
    kTextButton = 1643,
    kCategoryList = 1732,
    kSymbolList = 1734,
    kSymbolLabel = 1629,
    kSymbolLabel2 = 1735,
    kDecimalsList = 1678,
    kDecimalsLabel = 1628,
    kThousandsBox = 1625,
    kParenthesesBox = 1626,
    kRedBox = 1627,
    kPreview = 1634,
    kAlignmentList = 1730,
};

// Indexed by page in the order font, colour, number, alignment. Execute pairs entry i with
// procs[i], and the start page uses the same index.
constexpr UINT kPageTemplates[4] = {289, 1066, 220, 1067};
constexpr UINT kCategoryStrings = 212; // 212-219: General ... Text
constexpr UINT kCurrencyStrings = 221; // 221-288: the symbols after "$"
// The position in this table is the alignment value itself, so entry 2 (string 342) stands for
// alignment 2. The ids are not consecutive, hence a table rather than a base.
constexpr UINT kAlignmentStrings[4] = {176, 289, 342, 343};
constexpr DWORD kPageInitFlags = 69;

// Null until PageStart has stored the pointer. Windows sends a dialog some messages before
// WM_INITDIALOG, so each page procedure checks for null and returns FALSE.
CWM5PPCFormattingDialog* Of(HWND page) {
    return reinterpret_cast<CWM5PPCFormattingDialog*>(GetWindowLongPtrW(page, DWL_USER));
}

void AddString(HWND page, int id, const WCHAR* text) {
    SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// A string that fails to load is still added, as an empty entry. Skipping it would shift the later
// entries, and the pages use list positions as format values.
void AddLoaded(HWND page, int id, HMODULE module, UINT string) {
    WCHAR text[128] = {};
    if (LoadStringW(module, string, text, 128) <= 0)
        text[0] = 0;
    AddString(page, id, text);
}

// Returns -1 (CB_ERR) when nothing is selected, so callers must handle a negative index before
// converting it to an unsigned value.
int Selection(HWND page, int id) {
    return int(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0));
}
// An index of -1 clears the selection and leaves the box blank.
void Select(HWND page, int id, int index) {
    SendDlgItemMessageW(page, id, CB_SETCURSEL, WPARAM(index), 0);
}
// The result is 0 for off, 1 for on and 2 for the indeterminate state of a three-state box.
uint8_t Check(HWND page, int id) {
    return uint8_t(SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0));
}
void SetCheck(HWND page, int id, uint8_t value) {
    SendDlgItemMessageW(page, id, BM_SETCHECK, value, 0);
}
void Show(HWND page, int id, bool shown) {
    ShowWindow(GetDlgItem(page, id), shown ? SW_SHOW : SW_HIDE);
}

// The menu bar's Done and Cancel end the whole sheet.
bool ForwardMenuCommand(HWND page, UINT id) {
    // The command is posted, not sent, so the page procedure returns before the sheet starts to
    // close and destroy the page.
    if (id == kDialogDone || id == IDOK) {
        PostMessageW(GetParent(page), WM_COMMAND, IDOK, 0);
        return true;
    }
    if (id == kDialogCancel || id == IDCANCEL) {
        PostMessageW(GetParent(page), WM_COMMAND, IDCANCEL, 0);
        return true;
    }
    return false;
}

// For a property page, the lParam of WM_INITDIALOG points to its PROPSHEETPAGEW, whose own lParam
// holds the dialog object set in Execute. This must run before Of is called for the same message.
INT_PTR PageStart(HWND page, LPARAM lParam) {
    auto* sheetPage = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    SetWindowLongPtrW(page, DWL_USER, sheetPage ? sheetPage->lParam : 0);
    return TRUE;
}

} // namespace

// Returns the first of eight consecutive string ids, which FillNumberPage loads as base + 0 to
// base + 7. A "." gives 985, so strings 985 to 992 are listed. A null, empty, longer or other
// separator falls back to 977.
UINT FormatDateStringBase(const WCHAR* separator) {
    if (separator && separator[0] == u'-' && !separator[1])
        return 993;
    if (separator && separator[0] == u'.' && !separator[1])
        return 985;
    return 977;
}

// Works like FormatDateStringBase, with blocks of eight starting at 1001, 1009 and 1017. The ":"
// separator has no case of its own and takes the default 1001.
UINT FormatTimeStringBase(const WCHAR* separator) {
    if (separator && separator[0] == u',' && !separator[1])
        return 1017;
    if (separator && separator[0] == u'.' && !separator[1])
        return 1009;
    return 1001;
}

// The dialog owns these GDI objects; the controls and paint messages only borrow them. Each may be
// null if Init failed or Execute never got as far as creating the colour brushes.
CWM5PPCFormattingDialog::~CWM5PPCFormattingDialog() {
    for (HBRUSH b : {windowBrush, fillBrush, textBrush})
        if (b)
            DeleteObject(b);
    if (font)
        DeleteObject(font);
}

// Must succeed before Execute, which relies on the module, parent and start page stored here. If
// only one of the two GDI objects is created, the error is returned and the destructor frees the
// other.
QelError CWM5PPCFormattingDialog::Init(HWND parentWindow, HMODULE language, uint32_t startPage) {
    // There are four pages, so a larger index is clamped to the last one: 7 becomes 3.
    start = startPage > 3 ? 3 : startPage;
    parent = parentWindow;
    module = language;
    LOGFONTW f{};
    // If the system font can't be described, a zeroed LOGFONTW lets CreateFontIndirectW pick a
    // default face, still at bold weight.
    if (!GetObjectW(GetStockObject(SYSTEM_FONT), sizeof f, &f))
        f = LOGFONTW{};
    f.lfWeight = 700;
    font = CreateFontIndirectW(&f);
    windowBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    NumberFormatInfoInit(&number.info);
    return font && windowBrush ? kQelOk : generalErrMemoryError;
}

// The return value reports failures while reading the selection; *result tells how the sheet
// ended. It stays 1 on an early error, on Cancel and when the sheet can't be shown, and becomes 0
// only after OK, when the changes are left in data.
QelError CWM5PPCFormattingDialog::Execute(SheetController* c, uint32_t* result) {
    controller = c;
    *result = 1;
    Sheet* sheet = SheetControllerActiveSheet(c);
    CellRange selection{};
    QelError e = SheetControllerGetSelection(c, &selection);
    if (e != kQelOk)
        return e;
    // The colour page needs the gathered colours whichever page the sheet starts on.
    const EngineLocale* locale = SheetControllerGetLocale(c);
    if ((e = FormatGatherFonts(sheet, selection, locale, &gathered, nullptr)) != kQelOk)
        return e;
    if ((e = FormatGatherNumber(sheet, selection, locale, &number, nullptr)) != kQelOk)
        return e;
    // These are the working colours that the picker changes. The gathered values stay untouched,
    // because PickColor compares each choice with them.
    fill = gathered.fill, text = gathered.text;
    SetBrush(&fillBrush, fill);
    SetBrush(&textBrush, text);
    // Categories count from 1, so a gathered 0 is shown as category 1, the first list entry.
    category = number.info.read.category ? number.info.read.category : 1;
    // Drops whatever an earlier run recorded. With apply at 0, opening the sheet and pressing OK
    // without a change records nothing.
    std::memset(&data, 0, sizeof data);

    DLGPROC procs[4] = {FontPageProc, ColorPageProc, NumberPageProc, AlignmentPageProc};
    PROPSHEETPAGEW pages[4] = {};
    for (int i = 0; i < 4; ++i) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].hInstance = module;
        pages[i].pszTemplate = MAKEINTRESOURCEW(kPageTemplates[i]);
        pages[i].pfnDlgProc = procs[i];
        // Carries the object to PageStart. The raw pointer stays valid because PropertySheetW is
        // modal here and returns only after the sheet has closed.
        pages[i].lParam = reinterpret_cast<LPARAM>(this);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE makes the sheet read ppsp as an array of page structures; without it the
    // same field would be taken as page handles.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_MAXIMIZE;
    header.hwndParent = parent;
    header.hInstance = module;
    header.nPages = 4;
    header.nStartPage = start;
    header.ppsp = pages;
    const INT_PTR r = PropertySheetW(&header);
    if (r == 1) {
        *result = 0;
    } else {
        // Pages write to data while the user is still editing, so a cancelled or failed sheet has
        // to wipe it. This also clears the numberFormat pointer.
        std::memset(&data, 0, sizeof data);
    }
    return kQelOk;
}

// Frees the old brush before replacing it, so the button using it must be repainted afterwards. If
// creation fails the slot becomes null, and the colour page then falls back to default painting.
void CWM5PPCFormattingDialog::SetBrush(HBRUSH* brush, COLORREF color) {
    if (*brush)
        DeleteObject(*brush);
    *brush = CreateSolidBrush(color);
}

// Each page calls this on WM_INITDIALOG and gets its own menu bar. The bar's parent is the page,
// so its commands arrive at the page procedure and go through ForwardMenuCommand. If either call
// fails, the page stops initialising and its controls stay unfilled.
bool CWM5PPCFormattingDialog::SetUpPage(HWND page) {
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = page;
    info.dwFlags = kPageInitFlags;
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = page;
    bar.nToolBarId = 121;
    bar.hInstRes = module;
    return SHInitDialog(&info) && SHCreateMenuBar(&bar) && bar.hwndMB;
}

// ---- Font page ----

INT_PTR CALLBACK CWM5PPCFormattingDialog::FontPageProc(HWND page, UINT message, WPARAM wParam,
                                                       LPARAM lParam) {
    if (message == WM_INITDIALOG)
        PageStart(page, lParam);
    CWM5PPCFormattingDialog* d = Of(page);
    if (!d)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        if (!d->SetUpPage(page))
            return TRUE;
        for (int id : {1644, 1645})
            SendDlgItemMessageW(page, id, WM_SETFONT, WPARAM(d->font), TRUE);
        for (const WCHAR* name : kFormatFontNames)
            AddString(page, kFontList, name);
        for (uint16_t size : kFormatSizes) {
            WCHAR digits[8] = {};
            int n = 0;
            char buffer[8];
            int v = size;
            // Digits come out lowest first: 12 fills buffer with '2', '1', and the loop below
            // reverses them to "12". The do-while also gives 0 one digit, and a uint16_t has at
            // most five, so both buffers are large enough.
            do
                buffer[n++] = char('0' + v % 10), v /= 10;
            while (v);
            for (int i = 0; i < n; ++i)
                digits[i] = WCHAR(buffer[n - 1 - i]);
            AddString(page, kSizeList, digits);
        }
        Select(page, kFontList, d->gathered.fontIndex);
        Select(page, kSizeList, d->gathered.sizeIndex);
        // The order must match the control ids from kBoldBox to kLockedBox and the checks array in
        // ReadFontPage.
        const uint8_t values[4] = {d->gathered.bold, d->gathered.italic, d->gathered.underline,
                                   d->gathered.locked};
        for (int i = 0; i < 4; ++i) {
            HWND box = GetDlgItem(page, kBoldBox + i);
            // Cells that disagree need a third, indeterminate state. The low four style bits hold
            // the button type, so they are replaced before the check value is set; a box without a
            // three-state style can't show it.
            if (values[i] == kFormatMixed)
                SetWindowLongW(box, GWL_STYLE, (GetWindowLongW(box, GWL_STYLE) & ~0xF) | BS_AUTO3STATE);
            SetCheck(page, kBoldBox + i, values[i]);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (ForwardMenuCommand(page, id))
            return TRUE;
        if (id == 1) {
            // The Action key cycles a focused box through on, differs and off.
            HWND focus = GetFocus();
            const int focused = focus ? GetDlgCtrlID(focus) : 0;
            if (focused >= kBoldBox && focused <= kLockedBox) {
                SetCheck(page, focused, uint8_t((Check(page, focused) + 1) % 3));
                d->ReadFontPage(page);
            }
            return TRUE;
        }
        // Setting a selection or check from code does not raise these notifications, so filling
        // the page records nothing; only the user's own changes get here.
        if ((id >= kBoldBox && id <= kLockedBox && code == BN_CLICKED) ||
            ((id == kFontList || id == kSizeList) && code == CBN_SELCHANGE))
            d->ReadFontPage(page);
        return TRUE;
    }
    }
    return FALSE;
}

// Rereads the whole page after any change and passes the gathered state along with the current
// one. A list with nothing selected is passed as -1.
void CWM5PPCFormattingDialog::ReadFontPage(HWND page) {
    const uint8_t checks[4] = {Check(page, kBoldBox), Check(page, kItalicBox), Check(page, kUnderlineBox),
                               Check(page, kLockedBox)};
    FormatRecordFontPage(gathered, Selection(page, kFontList), Selection(page, kSizeList), checks,
                         &data.options);
    // Set on every user change here, whereas the colour and alignment pages set it only when their
    // record function returns true.
    data.apply = 1;
}

// ---- Colour page ----

INT_PTR CALLBACK CWM5PPCFormattingDialog::ColorPageProc(HWND page, UINT message, WPARAM wParam,
                                                        LPARAM lParam) {
    if (message == WM_INITDIALOG)
        PageStart(page, lParam);
    CWM5PPCFormattingDialog* d = Of(page);
    if (!d)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        if (!d->SetUpPage(page))
            return TRUE;
        for (int id : {1646, 1647})
            SendDlgItemMessageW(page, id, WM_SETFONT, WPARAM(d->font), TRUE);
        return TRUE;
    // lParam is the button's window and the returned brush paints its background, which is how the
    // two buttons show the current colours. Returning FALSE leaves other buttons to default
    // painting.
    case WM_CTLCOLORBTN: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == kFillButton && d->fillBrush)
            return INT_PTR(d->fillBrush);
        if (id == kTextButton && d->textBrush)
            return INT_PTR(d->textBrush);
        return FALSE;
    }
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        if (ForwardMenuCommand(page, id))
            return TRUE;
        if (id == kFillButton || id == kTextButton)
            d->PickColor(page, id == kFillButton);
        return TRUE;
    }
    }
    return FALSE;
}

// The picker starts from the working colour, and a false result leaves everything as it was. The
// new colour is always shown on the button, but apply is set only if FormatRecordColor returns
// true. A false result there never clears apply, since another page may have set it.
void CWM5PPCFormattingDialog::PickColor(HWND page, bool fillButton) {
    COLORREF color = fillButton ? fill : text;
    if (!ColorPickerRun(module, page, &color))
        return;
    if (fillButton) {
        fill = color;
        SetBrush(&fillBrush, color);
        if (FormatRecordColor(gathered.fill, gathered.fillMixed, color, &data.options.cellColorGiven,
                              &data.options.cellColor))
            data.apply = 1;
    } else {
        text = color;
        SetBrush(&textBrush, color);
        if (FormatRecordColor(gathered.text, gathered.textMixed, color, &data.options.textColorGiven,
                              &data.options.textColor))
            data.apply = 1;
    }
    // The repaint sends WM_CTLCOLORBTN again, which picks up the new brush in place of the deleted
    // one.
    InvalidateRect(GetDlgItem(page, fillButton ? kFillButton : kTextButton), nullptr, TRUE);
}

// ---- Number page ----

INT_PTR CALLBACK CWM5PPCFormattingDialog::NumberPageProc(HWND page, UINT message, WPARAM wParam,
                                                         LPARAM lParam) {
    if (message == WM_INITDIALOG)
        PageStart(page, lParam);
    CWM5PPCFormattingDialog* d = Of(page);
    if (!d)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        if (!d->SetUpPage(page))
            return TRUE;
        for (int i = 0; i < 8; ++i)
            AddLoaded(page, kCategoryList, d->module, kCategoryStrings + UINT(i));
        // Entries run from 0 to 30 in order, so the list index equals the number of decimals and
        // ReadNumberPage can use it directly.
        for (int i = 0; i <= 30; ++i) {
            WCHAR digits[4] = {};
            if (i >= 10)
                digits[0] = WCHAR(u'0' + i / 10), digits[1] = WCHAR(u'0' + i % 10);
            else
                digits[0] = WCHAR(u'0' + i);
            AddString(page, kDecimalsList, digits);
        }
        d->FillNumberPage(page, d->category);
        return TRUE;
    // Uses the colour ShowPreview stored. The text background and the returned brush are both the
    // window colour, so the area behind the characters matches the rest of the control.
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kPreview) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, d->previewColor);
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return INT_PTR(d->windowBrush);
        }
        return FALSE;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (ForwardMenuCommand(page, id))
            return TRUE;
        // Ignores notifications raised while FillNumberPage is changing the controls, which would
        // otherwise record half-filled values. Done and Cancel are handled above and still work.
        if (d->refreshing)
            return TRUE;
        if (id == kCategoryList && code == CBN_SELCHANGE) {
            const int chosen = Selection(page, kCategoryList);
            // The list index is one less than the category: index 4 is category 5. Filling comes
            // first because it sets category, which ReadNumberPage uses to decide which controls
            // count.
            d->FillNumberPage(page, chosen < 0 ? 1 : uint32_t(chosen) + 1);
            d->ReadNumberPage(page);
        } else if (((id == kSymbolList || id == kDecimalsList) && code == CBN_SELCHANGE) ||
                   (id >= kThousandsBox && id <= kRedBox && code == BN_CLICKED)) {
            d->ReadNumberPage(page);
        }
        return TRUE;
    }
    }
    return FALSE;
}

// Switches the page to a category: shows the controls it uses, refills the shared list and selects
// values from number.info.read. It records nothing; the caller follows with ReadNumberPage when
// the user made the change. Values outside 1 to 8 become 1.
void CWM5PPCFormattingDialog::FillNumberPage(HWND page, uint32_t chosen) {
    refreshing = true;
    category = chosen < 1 || chosen > 8 ? 1 : chosen;
    Select(page, kCategoryList, int(category) - 1);
    const bool decimals = category == kFormatNumber || category == kFormatCurrency ||
                          category == kFormatPercent || category == kFormatScientific;
    const bool negatives = category == kFormatNumber || category == kFormatCurrency;
    const bool list = category == kFormatCurrency || category == kFormatDate || category == kFormatTime;
    for (int id : {kDecimalsLabel, kDecimalsList})
        Show(page, id, decimals);
    Show(page, kThousandsBox, category == kFormatNumber);
    for (int id : {kParenthesesBox, kRedBox})
        Show(page, id, negatives);
    for (int id : {kSymbolLabel, kSymbolList, kSymbolLabel2})
        Show(page, id, list);
    // Currency symbols, date layouts and time layouts share this one list, so the previous
    // category's entries must go first.
    SendDlgItemMessageW(page, kSymbolList, CB_RESETCONTENT, 0, 0);
    const NumberFormatKind& k = number.info.read;
    if (category == kFormatCurrency) {
        AddString(page, kSymbolList, u"$");
        // "$" already holds index 0, so string 221 + i lands at index i + 1: string 223 is index
        // 3. That index is the currency value ReadNumberPage stores.
        for (UINT i = 0; i < kNumberFormatCurrencyCount - 1; ++i)
            AddLoaded(page, kSymbolList, module, kCurrencyStrings + i);
        Select(page, kSymbolList, k.currency >= 0 ? k.currency : 0);
    } else if (category == kFormatDate || category == kFormatTime) {
        WCHAR separator[8] = {};
        const bool date = category == kFormatDate;
        // If the locale query fails, the separator is emptied and the default block of strings is
        // used.
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, date ? LOCALE_SDATE : LOCALE_STIME, separator, 8) <= 0)
            separator[0] = 0;
        const UINT base = date ? FormatDateStringBase(separator) : FormatTimeStringBase(separator);
        for (UINT i = 0; i < 8; ++i)
            AddLoaded(page, kSymbolList, module, base + i);
        // The list has eight entries, so larger kinds wrap round: kind 11 selects entry 3.
        Select(page, kSymbolList, int(date ? k.dateKind : k.timeKind) % 8);
    }
    // The list ends at 30; a larger stored count is shown as 2.
    Select(page, kDecimalsList, int(k.decimals <= 30 ? k.decimals : 2));
    SetCheck(page, kThousandsBox, k.thousands ? 1 : 0);
    SetCheck(page, kParenthesesBox, k.parentheses ? 1 : 0);
    SetCheck(page, kRedBox, k.red ? 1 : 0);
    refreshing = false;
    ShowPreview(page);
}

void CWM5PPCFormattingDialog::ReadNumberPage(HWND page) {
    // Starts from an empty kind, so settings of other categories, still held by hidden controls,
    // don't leak into the format. Currency starts at -1 because 0 already means "$".
    NumberFormatKind kind{};
    kind.category = category;
    kind.currency = -1;
    const int decimals = Selection(page, kDecimalsList);
    const int listed = Selection(page, kSymbolList);
    switch (category) {
    case kFormatNumber:
        kind.thousands = Check(page, kThousandsBox) == 1;
        // Currency shares the negative and decimals settings with Number, but thousands is read
        // for Number only.
        [[fallthrough]];
    case kFormatCurrency:
        kind.parentheses = Check(page, kParenthesesBox) == 1;
        kind.red = Check(page, kRedBox) == 1;
        kind.decimals = decimals < 0 ? 0 : uint32_t(decimals);
        if (category == kFormatCurrency)
            kind.currency = listed < 0 ? 0 : listed;
        break;
    case kFormatDate:
        kind.dateKind = listed < 0 ? 0 : uint32_t(listed);
        break;
    case kFormatTime:
        kind.timeKind = listed < 0 ? 0 : uint32_t(listed);
        break;
    case kFormatPercent:
    case kFormatScientific:
        kind.decimals = decimals < 0 ? 0 : uint32_t(decimals);
        break;
    default:
        break;
    }
    // The kind must be set before the code is fetched, as the code is taken from the same info
    // object.
    NumberFormatInfoSetKind(&number.info, &kind);
    const WCHAR* code = NumberFormatInfoGetCode(&number.info);
    uint32_t n = 0;
    // Copies at most one character less than the buffer holds, leaving room for the terminator. A
    // null code gives an empty string.
    for (; code && code[n] && n + 1 < sizeof numberCode / sizeof numberCode[0]; ++n)
        numberCode[n] = code[n];
    numberCode[n] = 0;
    // Points into this dialog object, so the recorded options are usable only while the dialog
    // lives, and the next change on this page overwrites the text.
    data.options.numberFormat = numberCode;
    data.apply = 1;
    ShowPreview(page);
}

// Formats the gathered sample with the current code. A text sample goes through the text
// formatter, a number also needs the controller's locale, and with no sample the preview is blank.
void CWM5PPCFormattingDialog::ShowPreview(HWND page) {
    WCHAR out[kNumberFormatOutChars + 1] = {};
    uint8_t color[4] = {};
    // A code recorded by ReadNumberPage wins over the one held in number.info, which is why that
    // method stores its result before asking for a preview. If neither exists, a number is shown
    // as General.
    const WCHAR* code =
        data.options.numberFormat ? data.options.numberFormat : NumberFormatInfoGetCode(&number.info);
    const EngineLocale* locale = controller ? SheetControllerGetLocale(controller) : nullptr;
    uint32_t n = 0;
    if (number.hasSample && number.sampleIsText)
        n = NumberFormatFormatText(number.sampleText, WStrLen(number.sampleText), out, kNumberFormatOutChars,
                                   color);
    else if (number.hasSample && locale)
        n = NumberFormatFormatForWidth(number.number, 0, 0, nullptr, locale, code ? code : u"General", out,
                                       color);
    // The buffer has one element more than kNumberFormatOutChars, so the terminator fits even when
    // the returned length reaches or passes the limit.
    out[n < kNumberFormatOutChars ? n : kNumberFormatOutChars] = 0;
    // color[0] tells whether the format chose a colour, and the next three bytes are red, green
    // and blue. This is stored before the text is set, since the repaint that follows reads
    // previewColor.
    previewColor = color[0] ? RGB(color[1], color[2], color[3]) : RGB(0, 0, 0);
    SetDlgItemTextW(page, kPreview, out);
}

// ---- Alignment page ----

INT_PTR CALLBACK CWM5PPCFormattingDialog::AlignmentPageProc(HWND page, UINT message, WPARAM wParam,
                                                            LPARAM lParam) {
    if (message == WM_INITDIALOG)
        PageStart(page, lParam);
    CWM5PPCFormattingDialog* d = Of(page);
    if (!d)
        return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        if (!d->SetUpPage(page))
            return TRUE;
        for (UINT s : kAlignmentStrings)
            AddLoaded(page, kAlignmentList, d->module, s);
        // Only 0 to 3 have a list entry; any other gathered value leaves the box blank until the
        // user picks one.
        Select(page, kAlignmentList, d->gathered.alignment <= 3 ? d->gathered.alignment : -1);
        return TRUE;
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (ForwardMenuCommand(page, id))
            return TRUE;
        if (id == kAlignmentList && code == CBN_SELCHANGE) {
            const int chosen = Selection(page, kAlignmentList);
            // Skips an empty selection, which would turn into a huge value when cast to uint32_t.
            // The chosen index is compared as an alignment value, so apply is set only if
            // FormatRecordAlignment returns true.
            if (chosen >= 0 &&
                FormatRecordAlignment(d->gathered.alignment, uint32_t(chosen), &d->data.options))
                d->data.apply = 1;
        }
        return TRUE;
    }
    }
    return FALSE;
}
