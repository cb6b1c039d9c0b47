// The font property sheet.
#include "word/app/dialogs/DFontPropertySheet.h"

#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "appshell/ColorPicker.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/model/formats/DCharFormat.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace scribon {

// Lets the user edit one character format through three property pages that share a single
// descriptor. The font page has to be initialised first: it allocates the descriptor and has the
// controller fill it, and the colour and effects pages then show what it holds. Properties that
// are mixed over the selection stay unset in the controls. A change in a control goes through
// OnCommand into the descriptor, where the property is marked valid, and OK sets accepted so that
// the next PSN_KILLACTIVE sends the descriptor to the controller. The static page procedures find
// the object through current.
DFontPropertySheet* DFontPropertySheet::current = nullptr;

namespace {

// The three combo boxes carry the model's value as item data, so OnCommand reads a font index,
// size or underline kind straight from the chosen entry without parsing its text.
constexpr int kFontList = 1687, kSizeList = 1689, kUnderlineList = 1691;
constexpr int kBold = 1003, kItalic = 1004;
constexpr int kSuperscript = 1005, kSubscript = 1006, kStrike = 1007, kDoubleStrike = 1008, kSmallCaps = 1009,
              kAllCaps = 1010;
constexpr int kTextSwatch = 1015, kBackSwatch = 1016;
// White fills the swatch when the colour is mixed; it lives only in textColor or backColor and
// does not reach the descriptor unless the user picks a colour.
constexpr COLORREF kMixedColor = 0xFFFFFF;

// In half points: 21 is 10.5 points. The order must stay ascending, because FillSizeList places an
// unlisted size in front of the first larger entry.
constexpr uint32_t kSizes[] = {16, 18, 20, 21, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 72, 96, 144};
// Runs parallel to consecutive string resources: entry i is labelled by string 894 + i, so kind 6
// at index 5 uses string 899 and the last, 55, uses 911. A kind added in the middle shifts the
// strings of those after it. The element type is one byte, which lets sizeof serve as the count.
constexpr int8_t kUnderlineKinds[] = {0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 20, 23, 25, 26, 27, 39, 43, 55};
constexpr UINT kUnderlineFirstString = 894;

// 0xRRGGBB and COLORREF (0x00BBGGRR) are each other with red and blue swapped.
uint32_t SwapRedBlue(uint32_t color) {
    // 0xFF8000 becomes 0x0080FF, and a second call turns it back. Bits above the low 24 are
    // dropped.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

// An indeterminate box reads as off, since only BST_CHECKED counts.
bool Checked(HWND page, int id) {
    return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK sends the page no click notification, so filling a page or clearing the other box of
// a pair does not re-enter OnCommand.
void Check(HWND page, int id, bool on) {
    SendDlgItemMessageW(page, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// CB_ERR means that nothing is selected; callers test for it before narrowing the value to a
// descriptor field.
LRESULT SelectedData(HWND page, int id) {
    const LRESULT index = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? CB_ERR
                           : SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// The control uses the font without owning it, so the handle must stay alive while the heading is
// shown; this object deletes it.
void SetHeading(HWND page, int id, HFONT font) {
    SendDlgItemMessageW(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

} // namespace

// The page procedures are plain static callbacks, so the object registers itself here. A second
// sheet constructed later takes over the messages.
DFontPropertySheet::DFontPropertySheet() {
    current = this;
}

// current is cleared only if it still points here, so a sheet constructed later keeps its
// registration. The font page's WM_DESTROY may have released the GDI objects already, in which
// case their handles are null and are skipped.
DFontPropertySheet::~DFontPropertySheet() {
    if (current == this)
        current = nullptr;
    FreeDescriptor();
    if (headingFont)
        DeleteObject(headingFont);
    if (textBrush)
        DeleteObject(textBrush);
    if (backBrush)
        DeleteObject(backBrush);
}

// Stores what the page handlers need before the sheet creates any page. *result comes from
// accepted, which OnCommand sets on OK, and not from the sheet's own answer; the return value
// tells only how running the sheet went.
QelError DFontPropertySheet::Run(IWordDialogController* c, HWND owner, HMODULE m, QelError* e,
                                 INT_PTR* result) {
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    controller = c;
    module = m;
    error = e;
    // Needed before the size list is filled, because SizeText uses it both for the stock entries
    // and for the text that is looked up among them.
    decimal = WordDialogDecimalSeparator();
    const WordSheetPage pages[] = {{119, FontPageProc}, {45324, ColourPageProc}, {45325, EffectsPageProc}};
    INT_PTR answer = 0;
    const QelError run = WordRunPropertySheet(owner, module, pages, 3, &answer);
    if (result)
        *result = accepted ? 1 : 2;
    return run;
}

// The pointer is nulled so that a second call, such as the destructor's, deletes nothing and the
// handlers' null tests stay meaningful.
void DFontPropertySheet::FreeDescriptor() {
    delete descriptor;
    descriptor = nullptr;
}

// With ',' as separator 21 gives "10,5" and 24 gives "12". The number is formatted with '.' first
// and the dot replaced while widening. capacity must be at least 1, as the terminator is written
// in every case.
void DFontPropertySheet::SizeText(uint32_t halfPoints, WCHAR decimal, WCHAR* out, size_t capacity) {
    char narrow[24];
    if (halfPoints % 2)
        snprintf(narrow, sizeof narrow, "%u%c5", halfPoints / 2, '.');
    else
        snprintf(narrow, sizeof narrow, "%u", halfPoints / 2);
    size_t i = 0;
    // Stops one short of capacity to leave room for the terminator; a longer text is cut.
    for (; narrow[i] && i + 1 < capacity; ++i)
        out[i] = narrow[i] == '.' ? decimal : static_cast<WCHAR>(narrow[i]);
    out[i] = 0;
}

// Allocates the descriptor on the first call and keeps it for the other pages. A failure to read
// the format or the font count ends the filling early, leaving the later lists empty;
// HandleFontPage passes the answer on through *error.
QelError DFontPropertySheet::FillFontPage(HWND page) {
    if (!descriptor) {
        descriptor = new (std::nothrow) DCharFormat;
        if (!descriptor)
            return generalErrMemoryError;
    }
    if (!controller)
        return docCtrlErrNULLPointer;
    QelError e = controller->GetCharacterFormat(descriptor);
    if (e != kQelOk)
        return e;
    for (int id : {1173, 1174, 1175})
        SetHeading(page, id, headingFont);
    if ((e = FillFontList(page)) != kQelOk)
        return e;
    FillSizeList(page);
    FillUnderlineList(page);
    FillBoldItalic(page);
    return kQelOk;
}

// Lists the fonts whose names can be read and selects the one in the descriptor. Only a failing
// font count is reported as an error; an unreadable name merely leaves out its entry, and a mixed
// font leaves the box without a selection.
QelError DFontPropertySheet::FillFontList(HWND page) {
    uint32_t count = 0;
    QelError e = controller->GetFontCount(&count);
    if (e != kQelOk)
        return e;
    VString currentName;
    const bool mixed = descriptor->IsMixed(kCharPropFont);
    // An unreadable current name is emptied, which the test after the loop takes as nothing to
    // select.
    if (!mixed && controller->GetFontName(descriptor->fontIndex, &currentName) != kQelOk)
        currentName.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        // The combo box takes UTF-16 text, so a name that cannot be converted is skipped like one
        // that cannot be read.
        if (controller->GetFontName(i, &name) != kQelOk || name.ConvertTo(kVStringUtf16LE) != kQelOk)
            continue;
        const LRESULT at = SendDlgItemMessageW(page, kFontList, CB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(name.GetWideText()));
        // The font's index is stored because the position in the list may differ from it, for
        // instance after a skipped name.
        if (at >= 0)
            SendDlgItemMessageW(page, kFontList, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
    }
    if (mixed || currentName.GetByteLength() == 0 || currentName.ConvertTo(kVStringUtf16LE) != kQelOk)
        return kQelOk;
    // The font's own entry, not the first whose name merely begins with it ("Arial Black" for
    // "Arial"); a name only a longer one begins with still finds that one.
    const LPARAM wanted = reinterpret_cast<LPARAM>(currentName.GetWideText());
    // A start index of -1 searches the whole list from its first entry.
    LRESULT at = SendDlgItemMessageW(page, kFontList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), wanted);
    if (at == CB_ERR)
        at = SendDlgItemMessageW(page, kFontList, CB_FINDSTRING, static_cast<WPARAM>(-1), wanted);
    if (at != CB_ERR)
        SendDlgItemMessageW(page, kFontList, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    return kQelOk;
}

// Fills in the stock sizes, then selects the descriptor's size, adding an entry when it is not a
// stock one. Size 23 has the text "11.5", which is not found, so it goes in at position 5, before
// 24 half points.
void DFontPropertySheet::FillSizeList(HWND page) {
    WCHAR text[24];
    for (uint32_t size : kSizes) {
        SizeText(size, decimal, text, 24);
        const LRESULT at =
            SendDlgItemMessageW(page, kSizeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (at >= 0)
            SendDlgItemMessageW(page, kSizeList, CB_SETITEMDATA, static_cast<WPARAM>(at), size);
    }
    // A mixed size leaves the stock entries in place with none selected.
    if (descriptor->IsMixed(kCharPropSize))
        return;
    SizeText(descriptor->size, decimal, text, 24);
    LRESULT at = SendDlgItemMessageW(page, kSizeList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text));
    if (at == CB_ERR) {
        const LRESULT count = SendDlgItemMessageW(page, kSizeList, CB_GETCOUNT, 0, 0);
        // Starting at count marks that no larger entry was found; such a size, say 200 half
        // points, is appended through index -1.
        LRESULT before = count;
        for (LRESULT i = 0; i < count; ++i)
            if (static_cast<uint32_t>(SendDlgItemMessageW(page, kSizeList, CB_GETITEMDATA,
                                                          static_cast<WPARAM>(i), 0)) > descriptor->size) {
                before = i;
                break;
            }
        at = SendDlgItemMessageW(page, kSizeList, CB_INSERTSTRING,
                                 static_cast<WPARAM>(before == count ? -1 : before),
                                 reinterpret_cast<LPARAM>(text));
        // Without its item data the added entry could not be read back when the user returns to it
        // after choosing another size.
        if (at >= 0)
            SendDlgItemMessageW(page, kSizeList, CB_SETITEMDATA, static_cast<WPARAM>(at), descriptor->size);
    }
    // Covers the found and the added entry alike; a failed insertion is negative and leaves the
    // box unselected.
    if (at >= 0)
        SendDlgItemMessageW(page, kSizeList, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Selects by item data and not by position, since a string that fails to load leaves its kind out
// and moves the later ones up. A kind that is not in the list leaves the box unselected.
void DFontPropertySheet::FillUnderlineList(HWND page) {
    for (size_t i = 0; i < sizeof kUnderlineKinds; ++i) {
        WCHAR* text = nullptr;
        if (AppShellLoadString(module, kUnderlineFirstString + static_cast<UINT>(i), &text) != kQelOk)
            continue;
        const LRESULT at =
            SendDlgItemMessageW(page, kUnderlineList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The combo box keeps its own copy of the text, so the loaded buffer can go at once.
        free(text);
        if (at >= 0)
            SendDlgItemMessageW(page, kUnderlineList, CB_SETITEMDATA, static_cast<WPARAM>(at),
                                static_cast<LPARAM>(kUnderlineKinds[i]));
    }
    if (descriptor->IsMixed(kCharPropUnderline))
        return;
    const LRESULT count = SendDlgItemMessageW(page, kUnderlineList, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (SendDlgItemMessageW(page, kUnderlineList, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) ==
            descriptor->underline) {
            SendDlgItemMessageW(page, kUnderlineList, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            break;
        }
}

// A mixed property's box is not touched here; the property becomes valid only when the user clicks
// the box.
void DFontPropertySheet::FillBoldItalic(HWND page) {
    if (!descriptor->IsMixed(kCharPropBold))
        Check(page, kBold, descriptor->bold);
    if (!descriptor->IsMixed(kCharPropItalic))
        Check(page, kItalic, descriptor->italic);
}

// Sets the two COLORREFs that the swatch brushes are made from. The descriptor holds 0xRRGGBB,
// hence the swap. The brushes themselves are created later, when a swatch is first painted.
void DFontPropertySheet::FillColourPage(HWND page) {
    SetHeading(page, 1178, headingFont);
    SetHeading(page, 1179, headingFont);
    if (!descriptor)
        return;
    textColor = descriptor->IsMixed(kCharPropColor) ? kMixedColor
                                                    : SwapRedBlue(static_cast<uint32_t>(descriptor->color));
    backColor =
        descriptor->IsMixed(kCharPropBackground) ? kMixedColor : SwapRedBlue(descriptor->GetBackColor());
}

// Superscript and subscript share one field, verticalPosition: 1 checks the first box, 2 the
// second and 0 neither. The other four boxes each have a field and a property of their own.
void DFontPropertySheet::FillEffectsPage(HWND page) {
    SetHeading(page, 1177, headingFont);
    if (!descriptor)
        return;
    if (!descriptor->IsMixed(kCharPropSuperscript)) {
        Check(page, kSuperscript, descriptor->verticalPosition == 1);
        Check(page, kSubscript, descriptor->verticalPosition == 2);
    }
    const struct {
        int id;
        uint32_t property;
        uint8_t value;
    } boxes[] = {{kStrike, kCharPropStrike, descriptor->strike},
                 {kDoubleStrike, kCharPropDoubleStrike, descriptor->doubleStrike},
                 {kSmallCaps, kCharPropSmallCaps, descriptor->smallCaps},
                 {kAllCaps, kCharPropAllCaps, descriptor->allCaps}};
    for (const auto& b : boxes)
        if (!descriptor->IsMixed(b.property))
            Check(page, b.id, b.value);
}

// Creates a swatch's brush when it is first asked for and keeps it, so repaints reuse one handle.
// The object stays the owner: PickColour drops the brush when the colour changes. For any other
// button the null result leaves the default painting.
HBRUSH DFontPropertySheet::GetSwatchBrush(HWND control) {
    switch (GetDlgCtrlID(control)) {
    case kTextSwatch:
        if (!textBrush)
            textBrush = CreateSolidBrush(textColor);
        return textBrush;
    case kBackSwatch:
        if (!backBrush)
            backBrush = CreateSolidBrush(backColor);
        return backBrush;
    }
    return nullptr;
}

// Keeps two effects exclusive. With strike checked, clicking double strike clears the strike box,
// sets strike to 0 and doubleStrike to 1, and marks both valid so that both changes are applied.
// When the other box is clear, its property is left as it was. The descriptor must exist, which
// OnCommand checks.
void DFontPropertySheet::PairedCheck(HWND page, int id, int other, uint8_t DCharFormat::*value,
                                     uint8_t DCharFormat::*otherValue, uint32_t property,
                                     uint32_t otherProperty) {
    const bool on = Checked(page, id);
    if (on && Checked(page, other)) {
        Check(page, other, false);
        descriptor->*otherValue = 0;
        descriptor->SetValid(otherProperty, true);
    }
    descriptor->*value = on ? 1 : 0;
    descriptor->SetValid(property, true);
}

// Lets the user choose a colour, starting from the current one; any answer but 1 changes nothing.
// The choice is kept as a COLORREF for the swatch and, swapped back to 0xRRGGBB, in the
// descriptor, which must not be null.
void DFontPropertySheet::PickColour(HWND page, bool text) {
    COLORREF color = text ? textColor : backColor;
    if (ColorPickerRun(module, GetParent(page), &color) != 1)
        return;
    const int swatch = text ? kTextSwatch : kBackSwatch;
    // A reference, so that nulling it below resets the member itself.
    HBRUSH& brush = text ? textBrush : backBrush;
    if (text) {
        textColor = color;
        descriptor->color = static_cast<int32_t>(SwapRedBlue(color));
        descriptor->SetValid(kCharPropColor, true);
    } else {
        backColor = color;
        descriptor->SetShading(SwapRedBlue(color));
        descriptor->SetValid(kCharPropBackground, true);
    }
    // The old brush still has the old colour. With the handle null, the repaint asked for below
    // makes GetSwatchBrush build a new one.
    if (brush)
        DeleteObject(brush);
    brush = nullptr;
    InvalidateRect(GetDlgItem(page, swatch), nullptr, TRUE);
}

// Handles the commands of all three pages and returns true for those it has dealt with. Cancel and
// OK come before the descriptor test, so the sheet can be closed even if the filling failed.
bool DFontPropertySheet::OnCommand(HWND page, UINT id, UINT code) {
    // Once OK has been taken, commands arriving while the sheet closes no longer alter the
    // descriptor.
    if (accepted)
        return false;
    if (id == IDCANCEL || id == kWordCommandCancel) {
        WordSheetEnd(page, false);
        return true;
    }
    if (id == kWordCommandOk) {
        // Set before the sheet is told to end, because OnNotify applies the format only if it
        // finds the flag.
        accepted = 1;
        WordSheetEnd(page, true);
        return true;
    }
    if (!descriptor)
        return false;
    switch (id) {
    case kBold:
        descriptor->bold = Checked(page, kBold);
        descriptor->SetValid(kCharPropBold, true);
        return true;
    case kItalic:
        descriptor->italic = Checked(page, kItalic);
        descriptor->SetValid(kCharPropItalic, true);
        return true;
    case kSuperscript:
    case kSubscript: {
        const bool super = id == kSuperscript;
        const int other = super ? kSubscript : kSuperscript;
        // Checking subscript while superscript is on clears the superscript box, marks its
        // property valid and leaves verticalPosition at 2. Unchecking a box sets the position to
        // 0.
        if (Checked(page, static_cast<int>(id))) {
            if (Checked(page, other)) {
                Check(page, other, false);
                descriptor->verticalPosition = 0;
                descriptor->SetValid(super ? kCharPropSubscript : kCharPropSuperscript, true);
            }
            descriptor->verticalPosition = super ? 1 : 2;
        } else {
            descriptor->verticalPosition = 0;
        }
        descriptor->SetValid(super ? kCharPropSuperscript : kCharPropSubscript, true);
        return true;
    }
    case kStrike:
        PairedCheck(page, kStrike, kDoubleStrike, &DCharFormat::strike, &DCharFormat::doubleStrike,
                    kCharPropStrike, kCharPropDoubleStrike);
        return true;
    case kDoubleStrike:
        PairedCheck(page, kDoubleStrike, kStrike, &DCharFormat::doubleStrike, &DCharFormat::strike,
                    kCharPropDoubleStrike, kCharPropStrike);
        return true;
    case kSmallCaps:
        PairedCheck(page, kSmallCaps, kAllCaps, &DCharFormat::smallCaps, &DCharFormat::allCaps,
                    kCharPropSmallCaps, kCharPropAllCaps);
        return true;
    case kAllCaps:
        PairedCheck(page, kAllCaps, kSmallCaps, &DCharFormat::allCaps, &DCharFormat::smallCaps,
                    kCharPropAllCaps, kCharPropSmallCaps);
        return true;
    case kTextSwatch:
    case kBackSwatch:
        PickColour(page, id == kTextSwatch);
        return true;
    case kFontList:
    case kSizeList:
    case kUnderlineList: {
        // The boxes also report events such as dropping down or gaining focus; only a changed
        // selection matters here.
        if (code != CBN_SELCHANGE)
            return false;
        const LRESULT data = SelectedData(page, static_cast<int>(id));
        if (data == CB_ERR)
            return true;
        if (id == kFontList) {
            descriptor->fontIndex = static_cast<uint16_t>(data);
            descriptor->SetValid(kCharPropFont, true);
        } else if (id == kSizeList) {
            descriptor->size = static_cast<uint32_t>(data);
            descriptor->SetValid(kCharPropSize, true);
        } else {
            descriptor->underline = static_cast<int8_t>(data);
            descriptor->SetValid(kCharPropUnderline, true);
        }
        return true;
    }
    }
    return false;
}

// PSN_KILLACTIVE also arrives when the user merely changes pages, so accepted decides whether to
// apply. The result replaces the filling's answer in *error, and FALSE lets the page give up
// activation.
INT_PTR DFontPropertySheet::OnNotify(LPARAM lParam) {
    if (WordNotifyCode(lParam) == PSN_KILLACTIVE && accepted && descriptor) {
        const QelError e = controller ? controller->ApplyCharacterFormat(descriptor) : docCtrlErrNULLPointer;
        if (error)
            *error = e;
    }
    return FALSE;
}

INT_PTR DFontPropertySheet::HandleFontPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        menuBar = WordSheetSetUp(page, module);
        WordSheetInitPage(page);
        const QelError e = FillFontPage(page);
        if (error)
            *error = e;
        // TRUE leaves the initial focus to the system; FALSE, further down, tells it that the
        // focus has been set here.
        if (e != kQelOk)
            return TRUE;
        SetFocus(GetDlgItem(page, kFontList));
        return FALSE;
    }
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(lParam);
    case WM_DESTROY:
        // The font page cleans up the brushes, font and menu bar. Each handle is nulled so that
        // the destructor does not delete it again. The descriptor is kept, so Descriptor() still
        // answers after the sheet has closed.
        if (textBrush)
            DeleteObject(textBrush);
        if (backBrush)
            DeleteObject(backBrush);
        textBrush = backBrush = nullptr;
        if (headingFont)
            DeleteObject(headingFont);
        headingFont = nullptr;
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}

INT_PTR DFontPropertySheet::HandleColourPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        WordSheetInitPage(page);
        FillColourPage(page);
        return TRUE;
    case WM_CTLCOLORBTN:
        // lParam is the button's window. For this message the brush is the procedure's direct
        // return value.
        return reinterpret_cast<INT_PTR>(GetSwatchBrush(reinterpret_cast<HWND>(lParam)));
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(lParam);
    }
    return FALSE;
}

INT_PTR DFontPropertySheet::HandleEffectsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        WordSheetInitPage(page);
        FillEffectsPage(page);
        // The focus goes to the first box only when there is a format to edit; otherwise the
        // system chooses.
        if (descriptor) {
            SetFocus(GetDlgItem(page, kSuperscript));
            return FALSE;
        }
        return TRUE;
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(lParam);
    }
    return FALSE;
}

// Without a live object, FALSE leaves the message to the default handling; the same holds for the
// other two page procedures.
INT_PTR CALLBACK DFontPropertySheet::FontPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleFontPage(page, message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK DFontPropertySheet::ColourPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleColourPage(page, message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK DFontPropertySheet::EffectsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    return current ? current->HandleEffectsPage(page, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
