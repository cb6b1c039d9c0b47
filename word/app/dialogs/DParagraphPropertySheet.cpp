// The paragraph property sheet.
#include "word/app/dialogs/DParagraphPropertySheet.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellDialogFrame.h"
#include "appshell/AppShellStrings.h"
#include "wince/Controls.h"
#include "wince/Gdi.h"
#include "wince/Message.h"
#include "wince/PropertySheet.h"
#include "wince/Window.h"
#include "word/app/dialogs/IWordDialogController.h"
#include "word/app/dialogs/WordDialogFrame.h"
#include "word/model/formats/DParaFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace scribon {

// Lets the user edit one paragraph format through three pages: alignment, indents and spacing. The
// alignment page comes first, since it creates the descriptor and loads the selection's format
// into it; the other pages show and change that same descriptor. OnCommand writes a choice into it
// and marks the property valid, and after OK the next PSN_KILLACTIVE hands it to the controller.
// Line spacing has two alternating lists, multiples and points, and lineSpacingState and
// kindChanged record which of them counts and what the user touched last. The static page
// procedures reach the object through current.
DParagraphPropertySheet* DParagraphPropertySheet::current = nullptr;

namespace {

// A combo box, unlike the lists below, which are list boxes; hence the CB_ messages for this one
// and the LB_ messages elsewhere.
constexpr int kAlignment = 1693;
constexpr int kLeft = 1694, kRight = 1696, kSpecialKind = 1698, kSpecialAmount = 1700;
constexpr int kBefore = 1702, kAfter = 1704, kLineKind = 1706, kMultiple = 1708, kPoints = 1710;
constexpr int kAmountSpin = 1701, kMultipleSpin = 1709, kPointsSpin = 1711;

// AddStrings stores each string's index here as its item data, so the order of these arrays
// defines the stored values: string 923 stands for alignment 2.
constexpr UINT kAlignmentStrings[] = {921, 922, 923, 924, 925};
constexpr UINT kSpecialStrings[] = {889, 926, 927};
// Must keep the order of the enum that follows, because the index becomes the kind: 929 is
// kKindAtLeast and 930 is kKindExactly.
constexpr UINT kLineKindStrings[] = {895, 928, 897, 929, 930, 931};
enum : LPARAM {
    kKindSingle = 0,
    kKindOneAndHalf = 1,
    kKindDouble = 2,
    kKindAtLeast = 3,
    kKindExactly = 4,
    kKindMultiple = 5
};
// Indexed by the first three kinds. Proportional spacing counts 240 to a line, so 360 is one and a
// half lines.
constexpr uint32_t kPresets[] = {240, 360, 480};

// Entries: format (the separator's place as '.') and item data.
struct Entry {
    // The text is only shown; the value is what reaches the descriptor. Distances are in
    // twentieths of a point, 567 to the centimetre and 1440 to the inch, and multiples count 240
    // to a line.
    const char* text;
    int32_t value;
};
// Zero must stay at index 9, here and in the inch table, because OnNotify picks its neighbours by
// position. The entry 709 must stay as well: UpdateSpecialIndent uses it as the default amount.
constexpr Entry kMetricIndents[] = {
    {"10.0 cm", 5670},  {"8.0 cm", 4536},   {"5.0 cm", 2835},   {"4.0 cm", 2268},   {"3.0 cm", 1701},
    {"2.0 cm", 1134},   {"1.5 cm", 850},    {"1.25 cm", 709},   {"0.5 cm", 283},    {"0 cm", 0},
    {"-0.5 cm", -283},  {"-1.25 cm", -709}, {"-1.5 cm", -850},  {"-2.0 cm", -1134}, {"-3.0 cm", -1701},
    {"-4.0 cm", -2268}, {"-5.0 cm", -2835}, {"-8.0 cm", -4536}, {"-10.0 cm", -5670}};
// 720, half an inch, is the default special amount and has to remain in this table.
constexpr Entry kInchIndents[] = {{"5.0\"", 7200},    {"4.0\"", 5760},   {"3.0\"", 4320},   {"2.0\"", 2880},
                                  {"1.5\"", 2160},    {"1.0\"", 1440},   {"0.75\"", 1080},  {"0.5\"", 720},
                                  {"0.25\"", 360},    {"0\"", 0},        {"-0.25\"", -360}, {"-0.5\"", -720},
                                  {"-0.75\"", -1080}, {"-1.0\"", -1440}, {"-1.5\"", -2160}, {"-2.0\"", -2880},
                                  {"-3.0\"", -4320},  {"-4.0\"", -5760}, {"-5.0\"", -7200}};
constexpr Entry kSpacings[] = {{"24 Pt", 480}, {"18 Pt", 360}, {"12 Pt", 240}, {"6 Pt", 120}, {"0 Pt", 0}};
constexpr Entry kPointValues[] = {{"60 Pt", 1200}, {"48 Pt", 960}, {"36 Pt", 720}, {"30 Pt", 600},
                                  {"24 Pt", 480},  {"18 Pt", 360}, {"12 Pt", 240}, {"6 Pt", 120}};
// Line counts, not distances: no unit.
constexpr Entry kMultiples[] = {{"5.0", 1200}, {"4.0", 960}, {"3.0", 720}, {"2.5", 600},
                                {"2.0", 480},  {"1.5", 360}, {"1.0", 240}, {"0.5", 120}};

// "1.25 cm" becomes "1,25 cm" with a comma as separator. Each '.' is replaced, so an entry's text
// must hold no other dot. A text that does not fit is cut, and capacity must be at least 1 for the
// terminator.
void ParaWiden(const char* text, WCHAR decimal, WCHAR* out, size_t capacity) {
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i)
        out[i] = text[i] == '.' ? decimal : static_cast<WCHAR>(text[i]);
    out[i] = 0;
}

LRESULT ParaSelection(HWND page, int id) {
    return SendDlgItemMessageW(page, id, LB_GETCURSEL, 0, 0);
}

// LB_ERR means that nothing is selected; callers test for it before using the value.
LRESULT ParaSelectedData(HWND page, int id) {
    const LRESULT at = ParaSelection(page, id);
    return at == LB_ERR ? LB_ERR : SendDlgItemMessageW(page, id, LB_GETITEMDATA, static_cast<WPARAM>(at), 0);
}

// Selects the entry carrying data; false when there is none.
bool ParaSelectData(HWND page, int id, LPARAM data) {
    const LRESULT count = SendDlgItemMessageW(page, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (SendDlgItemMessageW(page, id, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
            // LB_SETCURSEL sends no LBN_SELCHANGE, so selecting from code does not run OnCommand
            // again.
            SendDlgItemMessageW(page, id, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return true;
        }
    return false;
}

void ParaShow(HWND page, int id, bool on) {
    if (HWND w = GetDlgItem(page, id))
        ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

// The model's value goes in as item data, which spares the handlers from parsing the localised
// text. An entry that could not be added is skipped.
void ParaFillList(HWND page, int id, const Entry* entries, size_t count, WCHAR decimal) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR text[32];
        ParaWiden(entries[i].text, decimal, text, 32);
        const LRESULT at = SendDlgItemMessageW(page, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (at >= 0)
            SendDlgItemMessageW(page, id, LB_SETITEMDATA, static_cast<WPARAM>(at),
                                static_cast<LPARAM>(entries[i].value));
    }
}

} // namespace

// Registers the object for the static page procedures; a sheet constructed later replaces it.
DParagraphPropertySheet::DParagraphPropertySheet() {
    current = this;
}

// current is cleared only when it still points here. FreeDescriptor also deletes the heading font,
// so that needs no step of its own.
DParagraphPropertySheet::~DParagraphPropertySheet() {
    if (current == this)
        current = nullptr;
    FreeDescriptor();
}

// Settles the unit and the decimal separator before any page is created, since the lists are built
// from them. *result follows accepted, which is set on OK, and not the sheet's own answer; the
// return value reports how running the sheet went.
QelError DParagraphPropertySheet::Run(IWordDialogController* c, HWND owner, HMODULE m, QelError* e,
                                      INT_PTR* result) {
    if (!headingFont)
        headingFont = AppShellCreateHeadingFont(nullptr);
    controller = c;
    module = m;
    error = e;
    metric = WordDialogIsMetric() ? 1 : 0;
    decimal = WordDialogDecimalSeparator();
    const WordSheetPage pages[] = {
        {124, AlignmentPageProc}, {45330, IndentPageProc}, {45331, SpacingPageProc}};
    INT_PTR answer = 0;
    const QelError run = WordRunPropertySheet(owner, module, pages, 3, &answer);
    if (result)
        *result = accepted ? 1 : 2;
    return run;
}

// Releases the heading font as well as the descriptor, so it must not be called while the pages
// are still showing headings. Both pointers are nulled, which makes a repeated call harmless.
void DParagraphPropertySheet::FreeDescriptor() {
    if (headingFont)
        DeleteObject(headingFont);
    headingFont = nullptr;
    delete descriptor;
    descriptor = nullptr;
}

void DParagraphPropertySheet::ValueText(WordValueList kind, int32_t value, bool isMetric, WCHAR decimal,
                                        WCHAR* out, size_t capacity) {
    char text[40];
    switch (kind) {
    case WordValueList::Indent:
        snprintf(text, sizeof text, isMetric ? "%.2f cm" : "%.2f\"", value / (isMetric ? 567.0 : 1440.0));
        break;
    case WordValueList::Spacing:
    case WordValueList::Points:
        snprintf(text, sizeof text, "%u Pt", static_cast<uint32_t>(value) / 20);
        break;
    case WordValueList::Multiple:
        snprintf(text, sizeof text, "%.1f", static_cast<uint32_t>(value) / 240.0);
        break;
    }
    // A separator other than the comma is shown as a dot here.
    ParaWiden(text, decimal == u',' ? u',' : u'.', out, capacity);
}

// Selects the entry with exactly this value, or adds one for it. The added entry's text may be
// rounded, but its item data keeps the exact value: a spacing of 130 reads "6 Pt" and is still
// read back as 130.
void DParagraphPropertySheet::Select(HWND page, int id, WordValueList kind, int32_t value) {
    if (ParaSelectData(page, id, value))
        return;
    WCHAR text[40];
    ValueText(kind, value, metric, decimal, text, 40);
    const LRESULT count = SendDlgItemMessageW(page, id, LB_GETCOUNT, 0, 0);
    LRESULT before = -1;
    for (LRESULT i = 0; i < count && before < 0; ++i) {
        const LRESULT data = SendDlgItemMessageW(page, id, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        // Indents may be negative; the other lists hold unsigned values.
        const bool greater = kind == WordValueList::Indent
                                 ? static_cast<int32_t>(data) > value
                                 : static_cast<uint32_t>(data) > static_cast<uint32_t>(value);
        if (greater)
            before = i;
    }
    const LRESULT at = SendDlgItemMessageW(page, id, LB_INSERTSTRING, static_cast<WPARAM>(before),
                                           reinterpret_cast<LPARAM>(text));
    // With no entry added there is nothing to attach the value to, and the list stays unselected.
    if (at < 0)
        return;
    SendDlgItemMessageW(page, id, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(value));
    SendDlgItemMessageW(page, id, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// This and the next three wrappers fix the kind, which decides the text's format and whether
// values compare as signed. The unsigned ones pass through int32_t and are cast back where it
// matters.
void DParagraphPropertySheet::SelectDistance(HWND page, int id, int32_t value) {
    Select(page, id, WordValueList::Indent, value);
}
void DParagraphPropertySheet::SelectSpacing(HWND page, int id, uint32_t value) {
    Select(page, id, WordValueList::Spacing, static_cast<int32_t>(value));
}
void DParagraphPropertySheet::SelectMultiple(HWND page, uint32_t value) {
    Select(page, kMultiple, WordValueList::Multiple, static_cast<int32_t>(value));
}
void DParagraphPropertySheet::SelectPoints(HWND page, uint32_t value) {
    Select(page, kPoints, WordValueList::Points, static_cast<int32_t>(value));
}

// Uses the same metric flag as ValueText, so stock and added entries show the same unit.
void DParagraphPropertySheet::FillDistanceList(HWND page, int id) {
    if (metric)
        ParaFillList(page, id, kMetricIndents, sizeof kMetricIndents / sizeof *kMetricIndents, decimal);
    else
        ParaFillList(page, id, kInchIndents, sizeof kInchIndents / sizeof *kInchIndents, decimal);
}
void DParagraphPropertySheet::FillSpacingList(HWND page, int id) {
    ParaFillList(page, id, kSpacings, sizeof kSpacings / sizeof *kSpacings, decimal);
}
void DParagraphPropertySheet::FillMultipleList(HWND page) {
    ParaFillList(page, kMultiple, kMultiples, sizeof kMultiples / sizeof *kMultiples, decimal);
}
void DParagraphPropertySheet::FillPointsList(HWND page) {
    ParaFillList(page, kPoints, kPointValues, sizeof kPointValues / sizeof *kPointValues, decimal);
}

// The item data is the index in strings and not the position in the control. If string 926 fails
// to load, 927 moves up to position 1 but still carries 2, the value the handlers expect.
void DParagraphPropertySheet::AddStrings(HWND page, int id, const UINT* strings, size_t count, bool combo) {
    for (size_t i = 0; i < count; ++i) {
        WCHAR* text = nullptr;
        if (AppShellLoadString(module, strings[i], &text) != kQelOk)
            continue;
        const LRESULT at = SendDlgItemMessageW(page, id, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(text));
        // The control has its own copy of the text by now.
        free(text);
        if (at >= 0)
            SendDlgItemMessageW(page, id, combo ? CB_SETITEMDATA : LB_SETITEMDATA, static_cast<WPARAM>(at),
                                static_cast<LPARAM>(i));
    }
}

// Loads the same resource that AddStrings put into the list and looks for its exact text. If the
// string cannot be loaded or found, the selection stays as it is.
void DParagraphPropertySheet::SelectKindByText(HWND page, UINT stringId) {
    WCHAR* text = nullptr;
    if (AppShellLoadString(module, stringId, &text) != kQelOk)
        return;
    const LRESULT at = SendDlgItemMessageW(page, kLineKind, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(text));
    free(text);
    if (at != LB_ERR)
        SendDlgItemMessageW(page, kLineKind, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void DParagraphPropertySheet::SelectKindByData(HWND page, LPARAM data) {
    ParaSelectData(page, kLineKind, data);
}

// Shows either the multiples or the points together with the matching spin control, and hides the
// other pair; both lists stay filled, so switching needs no refill.
void DParagraphPropertySheet::ShowPointsList(HWND page, bool points) {
    ParaShow(page, kMultiple, !points);
    ParaShow(page, kMultipleSpin, !points);
    ParaShow(page, kPoints, points);
    ParaShow(page, kPointsSpin, points);
}

// Creates the descriptor that the other two pages rely on; if the allocation fails, they show
// their lists without selections. A failed read also resets the descriptor, which throws away
// anything the controller may have written before failing.
void DParagraphPropertySheet::FillAlignmentPage(HWND page) {
    if (!descriptor)
        descriptor = new (std::nothrow) DParaFormat;
    if (!descriptor)
        return;
    // Without the selection's format the descriptor keeps nothing valid: only what the user
    // changes is applied.
    if (controller && controller->GetParagraphFormat(descriptor) == kQelOk)
        SendDlgItemMessageW(page, 1169, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    else
        *descriptor = DParaFormat();
    AddStrings(page, kAlignment, kAlignmentStrings, 5, true);
    // A mixed alignment leaves the box unselected, so nothing is applied for it unless the user
    // chooses.
    if (!descriptor->IsMixed(kParaPropAlignment))
        SendDlgItemMessageW(page, kAlignment, CB_SETCURSEL, descriptor->alignment, 0);
    SetFocus(GetDlgItem(page, kAlignment));
}

// The lists get their stock entries before any selection is made, because Select searches them and
// adds an entry for a value it does not find.
void DParagraphPropertySheet::FillIndentPage(HWND page) {
    SendDlgItemMessageW(page, 1170, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    for (int id : {kLeft, kRight, kSpecialAmount})
        FillDistanceList(page, id);
    if (!descriptor)
        return;
    if (!descriptor->IsMixed(kParaPropLeftIndent)) {
        SelectDistance(page, kLeft, descriptor->leftIndent);
        SetFocus(GetDlgItem(page, kLeft));
    }
    if (!descriptor->IsMixed(kParaPropRightIndent))
        SelectDistance(page, kRight, descriptor->rightIndent);
    AddStrings(page, kSpecialKind, kSpecialStrings, 3, false);
    const int32_t first = descriptor->IsMixed(kParaPropFirstLineIndent) ? 0 : descriptor->firstLineIndent;
    const bool noHanging = descriptor->IsMixed(kParaPropHangingIndent) || descriptor->hangingIndent == 0;
    LPARAM kind = 0;
    int32_t amount = 0;
    if (first != 0) {
        kind = 1;
        amount = first;
    } else if (!noHanging) {
        kind = 2;
        amount = descriptor->hangingIndent;
    }
    ParaSelectData(page, kSpecialKind, kind);
    if (kind != 0)
        SelectDistance(page, kSpecialAmount, amount);
    // Each row names a control and the id of the one that belongs beside it; both go to the
    // stretching, and the second also to the spin set-up.
    const int stretched[][2] = {
        {kLeft, 1695}, {kRight, 1697}, {kSpecialAmount, kAmountSpin}, {kSpecialKind, 1699}};
    for (const auto& s : stretched) {
        AppShellStretchControl(page, s[0], 50, s[1]);
        WordSheetSpinVersion(page, s[1]);
    }
}

// Fills the lists first and then turns the descriptor's line spacing into a kind plus an entry in
// one of two lists. It also sets the starting lineSpacingState: 0 for a preset, 1 for a multiple
// and 2 for points. UpdateLineSpacing reads that to tell whether a list's selection is current.
void DParagraphPropertySheet::FillSpacingPage(HWND page) {
    SendDlgItemMessageW(page, 1171, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont), TRUE);
    FillSpacingList(page, kBefore);
    FillSpacingList(page, kAfter);
    AddStrings(page, kLineKind, kLineKindStrings, 6, false);
    FillMultipleList(page);
    FillPointsList(page);
    if (descriptor) {
        if (!descriptor->IsMixed(kParaPropSpaceBefore)) {
            SelectSpacing(page, kBefore, descriptor->spaceBefore);
            SetFocus(GetDlgItem(page, kBefore));
        }
        if (!descriptor->IsMixed(kParaPropSpaceAfter))
            SelectSpacing(page, kAfter, descriptor->spaceAfter);
        if (!descriptor->IsMixed(kParaPropLineSpacing)) {
            uint32_t value = 0;
            uint8_t exact = 0, atLeast = 0;
            descriptor->GetLineSpacing(&value, &exact, &atLeast);
            // One flag alone means a distance, so 240 is 12 points; with neither flag the value is
            // proportional and 240 is one line.
            if (exact != atLeast) {
                ShowPointsList(page, true);
                SelectPoints(page, value);
                SelectKindByText(page, exact ? 930 : 929);
                lineSpacingState = 2;
            } else if (!exact) {
                ShowPointsList(page, false);
                // 360 finds string 928 and needs no entry in the multiples. 720 matches no preset,
                // so "3.0" is selected there and the kind becomes string 931.
                const UINT preset = value == 240 ? 895 : value == 360 ? 928 : value == 480 ? 897 : 0;
                if (preset) {
                    SelectKindByText(page, preset);
                    lineSpacingState = 0;
                } else {
                    SelectMultiple(page, value);
                    SelectKindByText(page, 931);
                    lineSpacingState = 1;
                }
            }
        }
    }
    const int stretched[][2] = {{kBefore, 1703},
                                {kAfter, 1705},
                                {kLineKind, 1707},
                                {kPoints, kPointsSpin},
                                {kMultiple, kMultipleSpin}};
    for (const auto& s : stretched) {
        AppShellStretchControl(page, s[0], 50, s[1]);
        WordSheetSpinVersion(page, s[1]);
    }
}

// Writes the chosen kind and amount into two fields, of which at most one is non-zero. Both are
// marked valid every time; otherwise changing from hanging to first line would leave the old
// hanging indent in the document. The descriptor must exist, which OnCommand checks.
void DParagraphPropertySheet::UpdateSpecialIndent(HWND page) {
    const LRESULT kind = ParaSelectedData(page, kSpecialKind);
    if (kind == 0) {
        // Index -1 removes the selection, since without a special indent no amount applies.
        SendDlgItemMessageW(page, kSpecialAmount, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        descriptor->firstLineIndent = 0;
        descriptor->hangingIndent = 0;
        descriptor->SetValid(kParaPropFirstLineIndent, true);
        descriptor->SetValid(kParaPropHangingIndent, true);
        return;
    }
    LRESULT amount = ParaSelectedData(page, kSpecialAmount);
    // A kind chosen before any amount starts from 1.25 cm or half an inch. Both are stock entries,
    // so the list can show them.
    if (amount == LB_ERR) {
        amount = metric ? 709 : 720;
        ParaSelectData(page, kSpecialAmount, amount);
    }
    if (kind == 1) {
        descriptor->hangingIndent = 0;
        descriptor->firstLineIndent = static_cast<int32_t>(amount);
    } else {
        descriptor->firstLineIndent = 0;
        descriptor->hangingIndent = static_cast<int32_t>(amount);
    }
    descriptor->SetValid(kParaPropFirstLineIndent, true);
    descriptor->SetValid(kParaPropHangingIndent, true);
}

// An amount chosen while the kind is 0 implies a first-line indent. The kind has to change first,
// or UpdateSpecialIndent would clear the amount just chosen.
void DParagraphPropertySheet::OnSpecialAmount(HWND page) {
    if (ParaSelectedData(page, kSpecialKind) == 0)
        ParaSelectData(page, kSpecialKind, 1);
    UpdateSpecialIndent(page);
}

// Brings the kind, the two lists and the descriptor into line after any of them changed. Callers
// set kindChanged and lineSpacingState first, because the same controls mean different things
// depending on which one the user touched. The descriptor must not be null.
void DParagraphPropertySheet::UpdateLineSpacing(HWND page) {
    const LRESULT kind = ParaSelectedData(page, kLineKind);
    if (kind >= kKindSingle && kind <= kKindDouble) {
        // Choosing a preset kind clears the multiples. If the user chose a multiple instead, the
        // kind gives way: with single spacing shown, picking "3.0" moves the kind to multiple and
        // stores 720.
        if (ParaSelection(page, kMultiple) == LB_ERR || kindChanged) {
            descriptor->SetLineSpacing(kPresets[kind], false, false);
            SendDlgItemMessageW(page, kMultiple, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            lineSpacingState = 0;
        } else {
            SelectKindByData(page, kKindMultiple);
            lineSpacingState = 1;
            descriptor->SetLineSpacing(static_cast<uint32_t>(ParaSelectedData(page, kMultiple)), false,
                                       false);
        }
    } else if (kind == kKindAtLeast || kind == kKindExactly) {
        const bool exact = kind == kKindExactly;
        // The points list counts only if it was already in use. Coming from a preset or a
        // multiple, the value starts at 240, which is 12 points here, and an older selection in
        // the hidden list is ignored.
        LRESULT value = lineSpacingState == 2 ? ParaSelectedData(page, kPoints) : LB_ERR;
        if (value == LB_ERR) {
            value = 240;
            ParaSelectData(page, kPoints, value);
        }
        // The two flags are opposites, which is what FillSpacingPage recognises as a distance.
        descriptor->SetLineSpacing(static_cast<uint32_t>(value), exact, !exact);
        lineSpacingState = 2;
    } else {
        // The same rule for multiples: coming from another state, the value starts at 720, three
        // lines.
        LRESULT value = lineSpacingState == 1 ? ParaSelectedData(page, kMultiple) : LB_ERR;
        if (value == LB_ERR) {
            value = 720;
            ParaSelectData(page, kMultiple, value);
        }
        descriptor->SetLineSpacing(static_cast<uint32_t>(value), false, false);
        lineSpacingState = 1;
    }
    // Runs after the branches, since each of them settles lineSpacingState.
    ShowPointsList(page, lineSpacingState == 2);
    descriptor->SetValid(kParaPropLineSpacing, true);
}

// The state is set first so that UpdateLineSpacing accepts the list's selection. If the list has
// none, the kind becomes multiple and the default of 720 applies.
void DParagraphPropertySheet::OnMultiple(HWND page) {
    lineSpacingState = 1;
    if (ParaSelection(page, kMultiple) == LB_ERR)
        SelectKindByData(page, kKindMultiple);
    UpdateLineSpacing(page);
}

// Serves all three pages and returns true for a command it has dealt with. OK and cancel are
// handled before the descriptor is tested, so the sheet can be closed without one.
bool DParagraphPropertySheet::OnCommand(HWND page, UINT id, UINT code) {
    if (id == IDCANCEL || id == kWordCommandCancel) {
        WordSheetEnd(page, false);
        return true;
    }
    if (id == kWordCommandOk) {
        // Set before the sheet is told to end, because OnNotify applies the format only when it
        // finds the flag.
        accepted = 1;
        WordSheetEnd(page, true);
        return true;
    }
    // CBN_SELCHANGE and LBN_SELCHANGE are the same number, so this one test serves the alignment
    // combo box and the list boxes.
    if (!descriptor || code != LBN_SELCHANGE)
        return false;
    switch (id) {
    case kAlignment: {
        const LRESULT at = SendDlgItemMessageW(page, kAlignment, CB_GETCURSEL, 0, 0);
        if (at == CB_ERR)
            return true;
        descriptor->alignment = static_cast<uint32_t>(
            SendDlgItemMessageW(page, kAlignment, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        descriptor->SetValid(kParaPropAlignment, true);
        return true;
    }
    case kLeft:
    case kRight:
    case kBefore:
    case kAfter: {
        const LRESULT value = ParaSelectedData(page, static_cast<int>(id));
        // With nothing selected the descriptor is left alone, but the command still counts as
        // handled.
        if (value == LB_ERR)
            return true;
        switch (id) {
        case kLeft:
            descriptor->leftIndent = static_cast<int32_t>(value);
            descriptor->SetValid(kParaPropLeftIndent, true);
            break;
        case kRight:
            descriptor->rightIndent = static_cast<int32_t>(value);
            descriptor->SetValid(kParaPropRightIndent, true);
            break;
        case kBefore:
            descriptor->spaceBefore = static_cast<uint32_t>(value);
            descriptor->SetValid(kParaPropSpaceBefore, true);
            break;
        default:
            descriptor->spaceAfter = static_cast<uint32_t>(value);
            descriptor->SetValid(kParaPropSpaceAfter, true);
        }
        return true;
    }
    case kSpecialKind:
        UpdateSpecialIndent(page);
        return true;
    case kSpecialAmount:
        OnSpecialAmount(page);
        return true;
    case kLineKind:
        // Tells UpdateLineSpacing that a multiple still selected is left over and must not
        // override the new kind.
        kindChanged = 1;
        UpdateLineSpacing(page);
        return true;
    case kMultiple:
        kindChanged = 0;
        OnMultiple(page);
        return true;
    case kPoints:
        kindChanged = 0;
        // Marks the points list as current, so that UpdateLineSpacing takes the entry just chosen
        // and not its default of 240.
        lineSpacingState = 2;
        UpdateLineSpacing(page);
        return true;
    }
    return false;
}

// Applies the format once OK has been taken; PSN_KILLACTIVE also comes with a plain change of
// page, so accepted is tested. The other branch gives a spin control a starting entry when its
// list has no selection. FALSE lets both the page change and the spin step go ahead.
INT_PTR DParagraphPropertySheet::OnNotify(HWND page, LPARAM lParam) {
    const UINT code = WordNotifyCode(lParam);
    if (code == PSN_KILLACTIVE && accepted && descriptor) {
        const QelError e = controller ? controller->ApplyParagraphFormat(descriptor) : docCtrlErrNULLPointer;
        if (error)
            *error = e;
    } else if (code == UDN_DELTAPOS) {
        // Only for UDN_DELTAPOS does lParam point to an NMUPDOWN, so the cast waits until the code
        // is known.
        const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
        // In the stock indent lists 8 and 10 lie on either side of zero: 0.5 and -0.5 cm, or a
        // quarter inch each way. The selections are posted, so they take effect after this
        // notification has been answered.
        const int from = static_cast<int>(change->hdr.idFrom);
        // A spin from an empty list lands next to 0 (or on the smallest multiple) first.
        if (from == kAmountSpin && ParaSelection(page, kSpecialAmount) == LB_ERR)
            PostMessageW(GetDlgItem(page, kSpecialAmount), LB_SETCURSEL, change->iDelta < 1 ? 8 : 10, 0);
        else if (from == kMultipleSpin && ParaSelection(page, kMultiple) == LB_ERR)
            PostMessageW(GetDlgItem(page, kMultiple), LB_SETCURSEL,
                         static_cast<WPARAM>(SendDlgItemMessageW(page, kMultiple, LB_GETCOUNT, 0, 0) - 1), 0);
    }
    return FALSE;
}

// The first page also sets up the menu bar for the sheet. Its filling sets the focus itself, hence
// FALSE for WM_INITDIALOG.
INT_PTR DParagraphPropertySheet::HandleAlignmentPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        menuBar = WordSheetSetUp(page, module);
        WordSheetInitPage(page);
        FillAlignmentPage(page);
        return FALSE;
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(page, lParam);
    case WM_DESTROY:
        // Only the menu bar goes with the page; the heading font and the descriptor stay until
        // FreeDescriptor.
        if (menuBar)
            DestroyWindow(menuBar);
        menuBar = nullptr;
        return FALSE;
    }
    return FALSE;
}

// Relies on the alignment page having created the descriptor; without it the page still shows its
// distance lists, but changes are ignored.
INT_PTR DParagraphPropertySheet::HandleIndentPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        WordSheetInitPage(page);
        FillIndentPage(page);
        return FALSE;
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(page, lParam);
    }
    return FALSE;
}

INT_PTR DParagraphPropertySheet::HandleSpacingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        WordSheetInitPage(page);
        FillSpacingPage(page);
        return FALSE;
    case WM_COMMAND:
        return OnCommand(page, LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_NOTIFY:
        return OnNotify(page, lParam);
    }
    return FALSE;
}

// When no object is registered, FALSE leaves the message to the default handling; the two
// procedures below do the same.
INT_PTR CALLBACK DParagraphPropertySheet::AlignmentPageProc(HWND page, UINT message, WPARAM wParam,
                                                            LPARAM lParam) {
    return current ? current->HandleAlignmentPage(page, message, wParam, lParam) : FALSE;
}
INT_PTR CALLBACK DParagraphPropertySheet::IndentPageProc(HWND page, UINT message, WPARAM wParam,
                                                         LPARAM lParam) {
    return current ? current->HandleIndentPage(page, message, wParam, lParam) : FALSE;
}
INT_PTR CALLBACK DParagraphPropertySheet::SpacingPageProc(HWND page, UINT message, WPARAM wParam,
                                                          LPARAM lParam) {
    return current ? current->HandleSpacingPage(page, message, wParam, lParam) : FALSE;
}

}  // namespace scribon
