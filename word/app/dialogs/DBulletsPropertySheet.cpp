// The bullets and numbering property sheet.
#include "word/app/dialogs/DBulletsPropertySheet.h"

#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "platformlib/fonts/FontSubstitution.h"
#include "wince/Font.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Text.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace scribon {

// Runs a four-page property sheet in which each cell of an owner-drawn list box stands for a list
// format. The static page procedures reach the live object through current and pass a kind, 0 to
// 3, to Handle, which keeps it in currentKind for the measuring, drawing and applying code. Page 1
// must be initialised first, because it creates the manager the other pages read from; its
// destruction frees it. A cell number is the gallery entry plus one, with 0 for no list. OK sets
// accepted, and the PSN_KILLACTIVE that follows applies the selected cell.
DBulletsPropertySheet* DBulletsPropertySheet::current = nullptr;

namespace {

constexpr int kRestart = 1159, kContinue = 1160;
constexpr int kTabs = 45339;
constexpr uint16_t kDocumentLists = 3;

// Control ids of one page, indexed by kind. The second row continues the first: cells 0 to 2 are
// in the first row, 3 to 5 in the second.
struct PageIds {
    int heading;
    int firstRow;
    int secondRow; // 0: none
};
constexpr PageIds kPages[4] = {
    {45335, 1149, 45340}, {45336, 45348, 45349}, {45337, 45350, 45351}, {45338, 45352, 0}};

// Compares case-sensitively and needs no length check: a text shorter than the prefix fails at its
// terminating zero, so "Win" against "Wing" stops at the fourth character.
bool BeginsWith(const WCHAR* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (*text != static_cast<WCHAR>(*prefix))
            return false;
    return true;
}

// Hiding leaves the check marks as they were, so a reader of the boxes must test visibility too,
// as Apply does. When they are shown, restart is checked for a continueList of 0 and continue for
// any other value.
void ShowChoice(HWND page, bool show, uint8_t continueList) {
    for (int id : {kRestart, kContinue})
        if (HWND box = GetDlgItem(page, id))
            ShowWindow(box, show ? SW_SHOW : SW_HIDE);
    if (!show)
        return;
    CheckDlgButton(page, kRestart, continueList ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(page, kContinue, continueList ? BST_CHECKED : BST_UNCHECKED);
}

void ReleaseFormat(IListFormat** format) {
    if (*format)
        (*format)->Release();
    *format = nullptr;
}

} // namespace

DBulletsPropertySheet::DBulletsPropertySheet() {
    current = this;
}

// After page 1's WM_DESTROY the manager and the font are already freed and cleared; this covers
// what is left. A newer instance stays registered, because current is cleared only if it is still
// this object.
DBulletsPropertySheet::~DBulletsPropertySheet() {
    if (current == this)
        current = nullptr;
    delete manager;
    if (headingFont)
        DeleteObject(headingFont);
}

QelError DBulletsPropertySheet::Run(IWordDialogController* c, HWND owner, HMODULE m, QelError* e,
                                    INT_PTR* result) {
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    controller = c;
    module = m;
    error = e;
    // The order fixes the kinds: a page's position here is the kind its procedure passes on, its
    // index into kPages and columns, and its number for PSM_SETCURSEL.
    const WordSheetPage pages[] = {{139, BulletedPageProc},
                                   {45345, NumberedPageProc},
                                   {45346, OutlinePageProc},
                                   {45347, DocumentListsPageProc}};
    INT_PTR answer = 0;
    const QelError run = WordRunPropertySheet(owner, module, pages, 4, &answer);
    // The answer comes from accepted, not from the sheet's own result, so a failed apply still
    // gives 1 and shows only in *error.
    if (result)
        *result = accepted ? 1 : 2;
    return run;
}

const WCHAR* DBulletsPropertySheet::PreviewFace(const WCHAR* fontName) {
    if (!fontName)
        return u"Thorndale AMT";
    if (BeginsWith(fontName, "Wing"))
        return kPrivateDingbatFace;
    if (BeginsWith(fontName, "Symbol"))
        return u"Symbol MT";
    if (BeginsWith(fontName, "Courier"))
        return u"Cumberland AMT";
    return u"Thorndale AMT";
}

// Rebuilds a row as column 0 plus one item for each entry found. DrawCell fetches the formats
// again by item number, so nothing is kept here. A gallery row asks for entries 0 and 1 even when
// it is the second row, whose three items DrawCell shows as entries 2, 3 and 4.
QelError DBulletsPropertySheet::FillRow(HWND page, HWND row, uint16_t kind, bool select) {
    SendMessageW(row, LB_RESETCONTENT, 0, 0);
    SendMessageW(row, LB_ADDSTRING, 0, 0);
    const uint32_t count = kind == kDocumentLists ? enumerationSteps : 2;
    for (uint32_t i = 0; i < count; ++i) {
        IListFormat* format = nullptr;
        const QelError e = manager ? manager->GetGalleryEntry(kind, i, &format) : generalErrNULLPointer;
        if (e != kQelOk)
            return e;
        if (format) {
            SendMessageW(row, LB_ADDSTRING, 0, static_cast<LPARAM>(i));
            format->Release();
        }
    }
    // Only the first row takes the stored column: one cell of the page shows selected, and the
    // second row's empty selection does not decide the restart choice.
    QelError e = kQelOk;
    if (select) {
        // LB_SETCURSEL sends no LBN_SELCHANGE, so the restart choice has to be updated explicitly.
        SendMessageW(row, LB_SETCURSEL, columns[kind], 0);
        e = UpdateRestartChoice(page, row, kind);
    }
    InvalidateRect(page, nullptr, TRUE);
    UpdateWindow(page);
    return e;
}

// Decides whether the restart and continue boxes suit the row's selection. Column 0 hides them. In
// a second row that column is a real format, but the gallery pages hide the boxes for their other
// columns as well, so the outcome is the same.
QelError DBulletsPropertySheet::UpdateRestartChoice(HWND page, HWND row, uint16_t kind) {
    const LRESULT selected = SendMessageW(row, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) {
        ShowChoice(page, true, continueList);
        return kQelOk;
    }
    if (selected == 0) {
        ShowChoice(page, false, continueList);
        return kQelOk;
    }
    // Once the document's lists have been walked no query is needed: the boxes show on that page
    // and are hidden on the galleries. Only document lists not yet walked go on to
    // CanContinueList.
    if (listsEnumerated || kind != kDocumentLists) {
        ShowChoice(page, listsEnumerated && kind == kDocumentLists, continueList);
        return kQelOk;
    }
    IListFormat* format = nullptr;
    QelError e = manager
                     ? manager->GetGalleryEntry(kDocumentLists, static_cast<uint32_t>(selected - 1), &format)
                     : generalErrNULLPointer;
    if (e != kQelOk)
        return e;
    uint8_t can = 0;
    if (format)
        e = controller->CanContinueList(format, manager, &can);
    ReleaseFormat(&format);
    if (e != kQelOk)
        return e;
    ShowChoice(page, can != 0, continueList);
    return kQelOk;
}

QelError DBulletsPropertySheet::FillBulletedPage(HWND page) {
    HWND first = GetDlgItem(page, kPages[0].firstRow), second = GetDlgItem(page, kPages[0].secondRow);
    if (!first || !second)
        return generalErrNULLPointer;
    SendDlgItemMessageW(page, kPages[0].heading, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    if (!controller)
        return docCtrlErrNULLPointer;
    QelError e = controller->CreateListManager(&manager);
    if (e != kQelOk)
        return e;
    if (!manager)
        return generalErrMemoryError;
    IListFormat* inForce = nullptr;
    if ((e = controller->GetListFormat(&inForce, &continueList)) != kQelOk)
        return e;
    // Entry 0 is fetched only to learn whether the document has a list. A null format with kQelOk
    // means it has none, while an error also stops the filling.
    IListFormat* firstList = nullptr;
    e = manager->GetGalleryEntry(kDocumentLists, 0, &firstList);
    const bool hasLists = e == kQelOk && firstList;
    ReleaseFormat(&firstList);
    if (e == kQelOk)
        e = FillRow(page, first, 0, true);
    if (e == kQelOk)
        e = FillRow(page, second, 0, false);
    ReleaseFormat(&inForce);
    // Posted rather than sent, so the switch to the fourth page happens after this page's
    // WM_INITDIALOG has returned.
    if (e == kQelOk && hasLists)
        PostMessageW(GetParent(page), PSM_SETCURSEL, 3, 0);
    return e;
}

QelError DBulletsPropertySheet::FillGalleryPage(HWND page, uint16_t kind) {
    HWND first = GetDlgItem(page, kPages[kind].firstRow), second = GetDlgItem(page, kPages[kind].secondRow);
    if (!first || !second)
        return generalErrNULLPointer;
    SendDlgItemMessageW(page, kPages[kind].heading, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    QelError e = FillRow(page, first, kind, true);
    if (e == kQelOk)
        e = FillRow(page, second, kind, false);
    SetFocus(first);
    return e;
}

QelError DBulletsPropertySheet::FillDocumentListsPage(HWND page) {
    HWND list = GetDlgItem(page, kPages[3].firstRow);
    if (!list)
        return generalErrNULLPointer;
    SendDlgItemMessageW(page, kPages[3].heading, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    IListFormat* inForce = nullptr;
    QelError e =
        controller && manager ? controller->GetListFormat(&inForce, &continueList) : generalErrNULLPointer;
    uint32_t n = 0;
    while (e == kQelOk) {
        IListFormat* format = nullptr;
        e = manager->GetGalleryEntry(kDocumentLists, n, &format);
        if (e != kQelOk || !format)
            break;
        // The added 1 skips the None cell: if the third list, n = 2, matches the format in force,
        // column 3 is selected. If several match, the last one wins; if none does, the stored
        // column stays.
        if (inForce && format->IsSameFormat(inForce))
            columns[kDocumentLists] = static_cast<uint16_t>(n + 1);
        format->Release();
        ++n;
    }
    ReleaseFormat(&inForce);
    // The step that met the null entry is counted too. With two lists n ends at 2 and three steps
    // are stored; FillRow then adds entries 0 and 1 and gets null at 2, which adds no item.
    enumerationSteps = n + 1;
    if (e == kQelOk) {
        // Set before FillRow, because its call of UpdateRestartChoice reads it.
        listsEnumerated = 1;
        e = FillRow(page, list, kDocumentLists, true);
    } else {
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        SendMessageW(list, LB_ADDSTRING, 0, 0);
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        ShowChoice(page, false, continueList);
    }
    SetFocus(list);
    return e;
}

// A cell takes a third of the first row's width and its full height, so three fit side by side: a
// row 228 pixels wide gives cells of 76. The second row uses the same size.
void DBulletsPropertySheet::Measure(HWND page, MEASUREITEMSTRUCT* item) {
    HWND row = GetDlgItem(page, kPages[currentKind].firstRow);
    if (!row)
        return;
    RECT client;
    GetClientRect(row, &client);
    item->itemWidth = static_cast<UINT>((client.right - client.left) / 3);
    item->itemHeight = static_cast<UINT>(client.bottom - client.top);
}

QelError DBulletsPropertySheet::DrawCell(const DRAWITEMSTRUCT* item) {
    // An empty list box reports an itemID of -1 when it gets the focus, and there is no cell to
    // draw then. A change of selection or focus redraws the whole cell.
    if (!(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS)) ||
        item->itemID == static_cast<UINT>(-1))
        return kQelOk;
    const int id = static_cast<int>(item->CtlID);
    const bool secondRow = id == 45340 || id == 45349 || id == 45351;
    // Second-row items continue the numbering: item 1 there is cell 4, which is gallery entry 3.
    const uint32_t cell = item->itemID + (secondRow ? 3 : 0);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF textColor = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    HBRUSH brush = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    HPEN pen = CreatePen(PS_SOLID, 1, textColor);
    HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    // Every object selected into the list's context goes back before the context is handed back.
    const int saved = SaveDC(dc);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldFont = nullptr;
    HFONT font = nullptr;
    QelError e = kQelOk;
    SetTextColor(dc, textColor);
    if (cell == 0) {
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        SetBkMode(dc, TRANSPARENT);
        WCHAR* none = nullptr;
        if (AppShellLoadString(module, 889, &none) == kQelOk) {
            HFONT listFont = reinterpret_cast<HFONT>(SendMessageW(item->hwndItem, WM_GETFONT, 0, 0));
            if (listFont)
                oldFont = SelectObject(dc, listFont);
            const int length = static_cast<int>(std::char_traits<char16_t>::length(none));
            SIZE size{};
            GetTextExtentPoint32W(dc, none, length, &size);
            // Half the text's extent is taken off the cell's centre: in a cell from 0 to 80, text
            // 30 wide starts at 40 - 15 = 25.
            ExtTextOutW(dc, (r.left + r.right) / 2 - size.cx / 2, (r.top + r.bottom) / 2 - size.cy / 2, 0,
                        nullptr, none, static_cast<UINT>(length), nullptr);
            free(none);
        }
    } else {
        IListFormat* format = nullptr;
        e = manager ? manager->GetGalleryEntry(currentKind, cell - 1, &format) : generalErrNULLPointer;
        if (e == kQelOk) {
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            SetBkMode(dc, TRANSPARENT);
        }
        // Outline formats and document lists preview levels 0, 1 and 2, each numbered 1 and
        // indented 10 pixels more than the last line drawn. The other galleries preview level 0
        // with the numbers 1, 2 and 3.
        const bool outline = currentKind >= 2;
        int x = r.left + 3, y = r.top + 3;
        for (uint32_t line = 0; e == kQelOk && format && line < 3; ++line, y += 16) {
            VString text;
            DCharFormat* levelFormat = nullptr;
            const uint32_t level = outline ? line : 0;
            // A line whose text cannot be built is skipped, but the loop still moves y down by 16,
            // so later lines keep their height in the cell.
            if (format->BuildNumberText(level, outline ? 1 : line + 1, &text) != kQelOk ||
                text.ConvertTo(kVStringUtf16LE) != kQelOk)
                continue;
            VString faceName;
            if (format->GetLevelCharacterFormat(level, &levelFormat) == kQelOk && levelFormat)
                (void)faceName.Assign(&levelFormat->fontName);
            if (faceName.ConvertTo(kVStringUtf16LE) != kQelOk)
                faceName.Clear();
            LOGFONTW look{};
            look.lfHeight = 16;
            look.lfWeight = FW_BOLD;
            look.lfCharSet = DEFAULT_CHARSET;
            look.lfQuality = ANTIALIASED_QUALITY;
            const WCHAR* face = PreviewFace(faceName.GetWideText());
            // Copying stops one short of LF_FACESIZE; look was zeroed, so the name stays
            // terminated.
            for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i)
                look.lfFaceName[i] = face[i];
            HFONT lineFont = CreateFontIndirectW(&look);
            if (!lineFont) {
                e = generalErrMemoryError;
                break;
            }
            // The new font is selected before the previous line's font is deleted, since GDI
            // objects must not be deleted while selected. oldFont keeps only the first font
            // displaced, the one the context came with.
            HGDIOBJ before = SelectObject(dc, lineFont);
            if (!oldFont)
                oldFont = before;
            if (font)
                DeleteObject(font);
            font = lineFont;
            const WCHAR* chars = text.GetWideText();
            const int length = chars ? static_cast<int>(std::char_traits<char16_t>::length(chars)) : 0;
            SIZE size{};
            if (length) {
                ExtTextOutW(dc, x, y, 0, nullptr, chars, static_cast<UINT>(length), nullptr);
                GetTextExtentPoint32W(dc, chars, length, &size);
            }
            // A ruled line stands in for the paragraph's text, from 5 pixels after the number to 3
            // short of the cell's edge. With no number size is zero, and the line starts at x + 5.
            MoveToEx(dc, x + size.cx + 5, y + 14, nullptr);
            LineTo(dc, r.right - 3, y + 14);
            if (outline)
                x += 10;
        }
        ReleaseFormat(&format);
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    RestoreDC(dc, saved);
    if (font)
        DeleteObject(font);
    DeleteObject(pen);
    DeleteObject(brush);
    return e;
}

void DBulletsPropertySheet::SetUpTabs(HWND page) {
    HWND tabs = GetDlgItem(page, kTabs);
    if (!tabs)
        return;
    SendMessageW(tabs, CCM_SETVERSION, 526, 0);
    RECT pageRect, tabRect, barRect{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(tabs, &tabRect);
    // Without a menu bar barRect stays zero and nothing is subtracted for it. With the page's
    // bottom at 320, tabs 24 high and a bar of 26, the tabs go to 320 - 24 - 26 = 270.
    if (menuBar)
        GetWindowRect(menuBar, &barRect);
    const int height = tabRect.bottom - tabRect.top;
    MoveWindow(tabs, 0, pageRect.bottom - height - (barRect.bottom - barRect.top), pageRect.right, height,
               TRUE);
    for (UINT i = 0; i < 4; ++i) {
        WCHAR* label = nullptr;
        if (AppShellLoadString(module, 45341 + i, &label) != kQelOk)
            continue;
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = label;
        SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&tab));
        // The tab control copies the text on insertion, so the label can be freed at once.
        free(label);
    }
}

// The first row is asked first; only if it has no selection is the second row read, with 3 added,
// so column 1 there becomes cell 4 and then entry 3. No selection in either row changes nothing
// and counts as success.
QelError DBulletsPropertySheet::Apply(HWND page) {
    HWND first = GetDlgItem(page, kPages[currentKind].firstRow);
    HWND second = kPages[currentKind].secondRow ? GetDlgItem(page, kPages[currentKind].secondRow) : nullptr;
    LRESULT cell = first ? SendMessageW(first, LB_GETCURSEL, 0, 0) : LB_ERR;
    if (cell == LB_ERR && second) {
        cell = SendMessageW(second, LB_GETCURSEL, 0, 0);
        if (cell != LB_ERR)
            cell += 3;
    }
    if (cell == LB_ERR)
        return kQelOk;
    if (!controller)
        return docCtrlErrNULLPointer;
    // A null format stands for no list. Only the first row can yield cell 0, as second-row cells
    // start at 3.
    if (cell == 0)
        return controller->ApplyListFormat(nullptr, manager, 0);
    IListFormat* format = nullptr;
    QelError e = manager ? manager->GetGalleryEntry(currentKind, static_cast<uint32_t>(cell - 1), &format)
                         : generalErrNULLPointer;
    if (e != kQelOk)
        return e;
    if (!format)
        return generalErrIndexOutOfRange;
    // A hidden box can still carry a check mark from an earlier selection, so continuing requires
    // it to be visible as well.
    HWND choice = GetDlgItem(page, kContinue);
    const uint8_t continuing =
        choice && IsWindowVisible(choice) && IsDlgButtonChecked(page, kContinue) == BST_CHECKED;
    e = controller->ApplyListFormat(format, manager, continuing);
    format->Release();
    return e;
}

bool DBulletsPropertySheet::OnCommand(HWND page, UINT id, UINT code) {
    if (id == IDOK || id == kWordCommandOk) {
        // Set before the sheet ends, because the PSN_KILLACTIVE branch of Handle applies nothing
        // without it.
        accepted = 1;
        WordSheetEnd(page, true);
        return true;
    }
    if (id == IDCANCEL || id == kWordCommandCancel) {
        WordSheetEnd(page, false);
        return true;
    }
    // Clicking one box clears the other. Apply reads only kContinue, so a page with neither box
    // checked counts as restart.
    if (id == kRestart && code == BN_CLICKED) {
        CheckDlgButton(page, kContinue, BST_UNCHECKED);
        return true;
    }
    if (id == kContinue && code == BN_CLICKED) {
        CheckDlgButton(page, kRestart, BST_UNCHECKED);
        return true;
    }
    const PageIds& ids = kPages[currentKind];
    const bool firstRow = static_cast<int>(id) == ids.firstRow;
    // The test for 0 keeps the fourth page, which has no second row, from taking a command with id
    // 0 for one.
    const bool secondRow = ids.secondRow && static_cast<int>(id) == ids.secondRow;
    if (!firstRow && !secondRow)
        return false;
    HWND row = GetDlgItem(page, static_cast<int>(id));
    HWND other = GetDlgItem(page, firstRow ? ids.secondRow : ids.firstRow);
    if (code == LBN_SELCHANGE) {
        const LRESULT selected = SendMessageW(row, LB_GETCURSEL, 0, 0);
        // LB_ERR is -1 and would turn into 65535 in the 16-bit column, so the last real column is
        // kept instead.
        if (selected != LB_ERR)
            columns[currentKind] = static_cast<uint16_t>(selected);
        (void)UpdateRestartChoice(page, row, currentKind);
        return true;
    }
    if (code == LBN_SETFOCUS) {
        // Moving between the rows keeps the column: the selection moves to the same cell of this row.
        if (other && other != row)
            SendMessageW(other, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SendMessageW(row, LB_SETCURSEL, columns[currentKind], 0);
        return true;
    }
    return false;
}

INT_PTR DBulletsPropertySheet::Handle(uint16_t kind, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stored again on every message, because one object serves four pages and the helpers called
    // below look up their rows and gallery by it.
    currentKind = kind;
    switch (message) {
    case WM_INITDIALOG: {
        QelError e;
        if (kind == 0) {
            menuBar = WordSheetSetUp(page, module);
            WordSheetInitPage(page);
            e = FillBulletedPage(page);
            if (error)
                *error = e;
            SetFocus(GetDlgItem(page, kPages[0].firstRow));
            SetUpTabs(page);
        } else {
            WordSheetInitPage(page);
            e = kind == kDocumentLists ? FillDocumentListsPage(page) : FillGalleryPage(page, kind);
        }
        (void)e;
        // FALSE keeps the focus set by the filling code; TRUE would let the dialog manager choose
        // the control.
        return FALSE;
    }
    case WM_MEASUREITEM:
        Measure(page, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DRAWITEM:
        (void)DrawCell(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        // PSN_KILLACTIVE also arrives when the user merely changes page; accepted is still 0 then
        // and nothing is applied. On OK the page being left is the one whose cell counts.
        if (WordNotifyCode(lParam) == PSN_KILLACTIVE && accepted) {
            const QelError e = Apply(page);
            if (error)
                *error = e;
        }
        return FALSE;
    case WM_DESTROY:
        // The manager and the heading font serve all four pages but are tied to the life of page
        // 1. Clearing the pointers keeps the destructor from freeing them a second time.
        if (kind == 0) {
            delete manager;
            manager = nullptr;
            if (headingFont)
                DeleteObject(headingFont);
            headingFont = nullptr;
            if (menuBar)
                DestroyWindow(menuBar);
            menuBar = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR DBulletsPropertySheet::HandleBulletedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return Handle(0, page, message, wParam, lParam);
}
INT_PTR DBulletsPropertySheet::HandleNumberedPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return Handle(1, page, message, wParam, lParam);
}
INT_PTR DBulletsPropertySheet::HandleOutlinePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return Handle(2, page, message, wParam, lParam);
}
INT_PTR DBulletsPropertySheet::HandleDocumentListsPage(HWND page, UINT message, WPARAM wParam,
                                                       LPARAM lParam) {
    return Handle(kDocumentLists, page, message, wParam, lParam);
}

INT_PTR CALLBACK DBulletsPropertySheet::BulletedPageProc(HWND page, UINT message, WPARAM wParam,
                                                         LPARAM lParam) {
    return current ? current->HandleBulletedPage(page, message, wParam, lParam) : FALSE;
}
INT_PTR CALLBACK DBulletsPropertySheet::NumberedPageProc(HWND page, UINT message, WPARAM wParam,
                                                         LPARAM lParam) {
    return current ? current->HandleNumberedPage(page, message, wParam, lParam) : FALSE;
}
INT_PTR CALLBACK DBulletsPropertySheet::OutlinePageProc(HWND page, UINT message, WPARAM wParam,
                                                        LPARAM lParam) {
    return current ? current->HandleOutlinePage(page, message, wParam, lParam) : FALSE;
}
INT_PTR CALLBACK DBulletsPropertySheet::DocumentListsPageProc(HWND page, UINT message, WPARAM wParam,
                                                              LPARAM lParam) {
    return current ? current->HandleDocumentListsPage(page, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
