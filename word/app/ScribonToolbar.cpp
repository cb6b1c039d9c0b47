// Scribon's toolbar at the bottom of the document area, its button images and commands, the zoom list
// and the view settings kept with each document.
#include "word/app/DScribonMainView.h"

#include "word/app/ScribonParts.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellSettings.h"
#include "appshell/AppShellStrings.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DTextButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "wince/Controls.h"
#include "wince/Message.h"
#include "wince/Registry.h"
#include "wince/WinError.h"
#include "wince/Window.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DPlatformExtenderWin.h"
#include "word/layout/DWinMobResourceManager.h"
#include "word/app/controller/DWordDocController.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/interface/IModel.h"

#include <cstdlib>
#include <new>
#include <string>

namespace scribon {

namespace {

constexpr uint32_t kNo = kScribonNone;
constexpr uint32_t kButtonStyle = 36;
constexpr uint32_t kOverflowStyle = 548;

struct ImageRow {
    uint32_t normal, selected, disabled;
};
constexpr ImageRow kLarge[28] = {
    {234, 233, kNo}, {216, 215, kNo}, {214, 213, kNo}, {212, 211, kNo}, {224, 223, kNo}, {238, 237, kNo},
    {kNo, kNo, kNo}, {204, 203, kNo}, {198, 197, kNo}, {206, 205, kNo}, {202, 201, kNo}, {200, 199, kNo},
    {kNo, kNo, kNo}, {kNo, kNo, kNo}, {kNo, kNo, kNo}, {kNo, kNo, kNo}, {208, 207, kNo}, {210, 209, kNo},
    {220, 219, kNo}, {229, 228, kNo}, {236, 235, kNo}, {218, 217, kNo}, {232, 230, 231}, {241, 239, 240},
    {196, 242, kNo}, {222, 221, kNo}, {227, 226, kNo}, {225, kNo, kNo},
};
constexpr ImageRow kSmall[28] = {
    {140, 141, kNo}, {143, 142, kNo}, {145, 144, kNo}, {151, 152, kNo}, {149, 150, kNo}, {153, 148, kNo},
    {kNo, kNo, kNo}, {172, 173, kNo}, {176, 169, kNo}, {170, 171, kNo}, {174, 175, kNo}, {192, 191, kNo},
    {kNo, kNo, kNo}, {kNo, kNo, kNo}, {kNo, kNo, kNo}, {kNo, kNo, kNo}, {168, 165, kNo}, {166, 167, kNo},
    {184, 185, kNo}, {186, 183, kNo}, {180, 179, kNo}, {181, 182, kNo}, {190, 187, 194}, {188, 189, 195},
    {147, 146, kNo}, {164, 163, kNo}, {162, 161, kNo}, {193, kNo, kNo},
};

// The buttons in the order they are added: identifier, kind (0 normal, 1 list), tool tip, images, the
// slot the view keeps it in (-1: none).
struct ButtonRow {
    int32_t id;
    uint8_t list;
    UINT tip;
    uint32_t images;
    int32_t kept;
};
constexpr ButtonRow kButtons[] = {
    {1, 0, 45372, 1, -1},   {0, 0, 45373, 0, -1},   {2, 0, 45374, 2, -1},  {20, 0, 45375, 20, -1},
    {21, 0, 45376, 21, -1}, {24, 1, 45386, 24, 0},  {3, 0, 45377, 3, 1},   {4, 0, 45378, 4, 2},
    {5, 0, 45379, 5, 3},    {6, 1, 45387, 7, 4},    {16, 0, 45380, 16, 5}, {17, 0, 45381, 17, 6},
    {18, 0, 45382, 18, -1}, {19, 0, 45383, 19, -1}, {22, 0, 45384, 22, 7}, {23, 0, 45385, 23, 8},
};
struct AlignmentItem {
    int32_t id;
    UINT tip;
};
constexpr AlignmentItem kAlignments[] = {{7, 45388}, {8, 45390}, {9, 45389}, {10, 45391}, {11, 45392}};

constexpr WCHAR kDefaultZoomList[] = u"200,150,100,75,50,25";
constexpr DWORD kDefaultZoomIndex = 2;

QelError Label(HMODULE language, UINT id, VString* out) {
    WCHAR* text = nullptr;
    // A language file without the text gives the button no tool tip, not a failure.
    if (AppShellLoadString(language, id, &text) != kQelOk || !text)
        return out->SetWideString(u"", kVStringUtf16LE);
    const QelError e = out->SetWideString(text, kVStringUtf16LE);
    free(text);
    return e;
}

uint32_t Image(uint32_t index, uint32_t state) {
    return ScribonButtonImageAt(index, state, GetSystemMetrics(SM_CXICON));
}

} // namespace

uint32_t ScribonButtonImageAt(uint32_t index, uint32_t state, int32_t iconWidth) {
    if (index > 27 || state > 2)
        return kNo;
    const ImageRow& row = iconWidth >= 56 ? kLarge[index] : kSmall[index];
    return state == 0 ? row.normal : state == 1 ? row.selected : row.disabled;
}

uint32_t ScribonZoomIndexOf(const WORD* list, WORD count, uint32_t percent, uint32_t current) {
    for (WORD i = 0; list && i < count; ++i)
        if (list[i] == percent)
            return i;
    return current;
}

uint32_t ScribonZoomBand(uint32_t percent) {
    return percent <= 75 ? 0 : percent < 125 ? 1 : 2;
}

void DScribonMainView::CreateToolbar() {
    if (!platform || !platform->classFactory)
        return;
    if (!toolbarCanvas) {
        ICanvas* canvas = nullptr;
        (void)platform->classFactory->CreateCanvasWithFonts(&canvas, kQelCanvasWindow, &canvasRect);
        if (!canvas)
            return;
        toolbarCanvas = canvas;
    }
    toolbarCanvasUtility = new (std::nothrow) DWinMobCanvasUtility;
    if (!toolbarCanvasUtility)
        return;
    toolbarCanvasUtility->factory = platform->classFactory;
    if (ListenerMapAdd(platform->listenerMap, kScribonToolbarKey, this) != kQelOk)
        return;
    toolbar = new (std::nothrow) DToolbar;
    if (!toolbar)
        return;
    const CanvasRect empty{0, 0, 0, 0};
    if (toolbar->Initialize(toolbarCanvas, &empty, platform->listenerMap, toolbarCanvasUtility, 1, 1, 1) !=
        kQelOk)
        return;
    toolbar->SetMirrorEnabled(true);
    const CanvasColor grey{0, 185, 185, 185};
    toolbar->SetColors(&grey, &grey, false);
    toolbar->SetBackgroundImage(Image(27, 0));
    toolbar->SetButtonSpacing(0);
    (void)BuildToolbarButtons();
}

void DScribonMainView::ReleaseToolbarButtons() {
    for (IButton*& button : toolbarButtons) {
        if (button)
            button->Release();
        button = nullptr;
    }
}

QelError DScribonMainView::BuildToolbarButtons() {
    if (!toolbar)
        return kQelOk;
    DButtonListMgr* set = nullptr;
    QelError e = toolbar->GetButtonSet(&set, 0);
    if (e)
        return e;
    set->Clear();
    ReleaseToolbarButtons();
    CanvasRect area{};
    GetDocumentRect(&area);
    const CanvasRect popup{area.x + 4, area.y + 4, area.width - 18, area.height - (fullScreen ? 21 : 30)};
    ListenerMap* map = platform->listenerMap;

    VString tip;
    if ((e = Label(languageModule, 45369, &tip)))
        return e;
    auto* collapse = new (std::nothrow) DNormalButton;
    if (!collapse)
        return generalErrMemoryError;
    e = collapse->Initialize(kToolbarCollapseButtonId, map, toolbarCanvasUtility, toolbarCanvas, Image(25, 0),
                             Image(25, 1), Image(25, 2), timerManager, &tip, &popup, kButtonStyle);
    if (!e)
        e = toolbar->SetControlButton(collapse);
    collapse->Release();
    if (e)
        return e;
    if ((e = Label(languageModule, 45371, &tip)))
        return e;
    auto* overflow = new (std::nothrow) DListButton;
    if (!overflow)
        return generalErrMemoryError;
    e = overflow->Initialize(kToolbarOverflowButtonId, map, toolbarCanvasUtility, toolbarCanvas, Image(26, 0),
                             Image(26, 1), Image(26, 2), timerManager, &tip, &popup, kOverflowStyle);
    if (!e)
        e = toolbar->SetControlListButton(overflow);
    overflow->Release();
    if (e)
        return e;
    toolbar->SetOverflowAtTop(true);

    for (const ButtonRow& row : kButtons) {
        if ((e = Label(languageModule, row.tip, &tip)))
            return e;
        IButton* made = nullptr;
        if (row.list) {
            auto* list = new (std::nothrow) DListButton;
            if (!list)
                return generalErrMemoryError;
            made = list;
            e = list->Initialize(row.id, map, toolbarCanvasUtility, toolbarCanvas, Image(row.images, 0),
                                 Image(row.images, 1), Image(row.images, 2), timerManager, &tip, &popup,
                                 kButtonStyle);
            DButtonListMgr* items = nullptr;
            if (!e)
                e = list->GetItemManager(&items);
            if (!e && row.id == 24) {
                for (WORD i = 0; !e && i < zoomCount; ++i) {
                    const std::u16string text = ScribonZoomLabel(languageModule, zoomList[i]);
                    VString label;
                    e = label.SetWideString(text.c_str(), kVStringUtf16LE);
                    auto* item = new (std::nothrow) DTextButton;
                    if (!item) {
                        e = generalErrMemoryError;
                        break;
                    }
                    if (!e)
                        e = item->Initialize(24 + int32_t(i), map, toolbarCanvasUtility, toolbarCanvas,
                                             &label, timerManager, nullptr, &label, &popup, kButtonStyle);
                    if (!e)
                        e = items->AddButton(item);
                    item->Release();
                }
                if (!e && zoomIndex < zoomCount)
                    e = list->SelectItem(24 + int32_t(zoomIndex), false);
            } else if (!e) {
                for (const AlignmentItem& a : kAlignments) {
                    VString itemTip;
                    if ((e = Label(languageModule, a.tip, &itemTip)))
                        break;
                    auto* item = new (std::nothrow) DNormalButton;
                    if (!item) {
                        e = generalErrMemoryError;
                        break;
                    }
                    e = item->Initialize(a.id, map, toolbarCanvasUtility, toolbarCanvas,
                                         Image(uint32_t(a.id), 0), Image(uint32_t(a.id), 1),
                                         Image(uint32_t(a.id), 2), timerManager, &itemTip, &popup,
                                         kButtonStyle);
                    if (!e)
                        e = items->AddButton(item);
                    item->Release();
                    if (e)
                        break;
                }
            }
        } else {
            auto* button = new (std::nothrow) DNormalButton;
            if (!button)
                return generalErrMemoryError;
            made = button;
            e = button->Initialize(row.id, map, toolbarCanvasUtility, toolbarCanvas, Image(row.images, 0),
                                   Image(row.images, 1), Image(row.images, 2), timerManager, &tip, &popup,
                                   kButtonStyle);
        }
        if (!e)
            e = set->AddButton(made);
        if (!e && row.kept >= 0)
            toolbarButtons[row.kept] = made;
        else
            made->Release();
        if (e)
            return e;
    }
    return kQelOk;
}

QelError DScribonMainView::RunButtonCommand(int32_t id) {
    uint8_t handled = 0;
    switch (id) {
    case 0:
        return OnCommand(mainWindow, 32776, 0, &handled);
    case 1:
        return OnCommand(mainWindow, 32771, 0, &handled);
    case 2:
        return OnCommand(mainWindow, 45364, 0, &handled);
    case 18:
        return OnCommand(mainWindow, 40003, 0, &handled);
    case 19:
        return OnCommand(mainWindow, 40012, 0, &handled);
    case 20:
        return OnCommand(mainWindow, 45303, 0, &handled);
    case 21:
        return OnCommand(mainWindow, 45215, 0, &handled);
    case 22:
        return OnCommand(mainWindow, 40112, 0, &handled);
    case 23:
        return OnCommand(mainWindow, 40113, 0, &handled);
    default:
        break;
    }
    if (id >= 3 && id <= 5) {
        const QelError e = ToggleCharacterFormat(id);
        UpdateToolbarState();
        return e;
    }
    if (id == 16 || id == 17) {
        const QelError e = ToggleList(id);
        UpdateToolbarState();
        return e;
    }
    if (id >= 7 && id <= 11) {
        const QelError e = SetParagraphAlignment(id);
        UpdateToolbarState();
        return e;
    }
    if (id >= 24 && id < 24 + int32_t(zoomCount) && DocumentShown()) {
        zoomIndex = uint32_t(id - 24);
        SetZoom(zoomList[zoomIndex]);
        QelError e = controller->Reformat();
        Refresh(true);
        return e;
    }
    return kQelOk;
}

void DScribonMainView::ReadZoomList() {
    WCHAR buffer[260] = {};
    DWORD index = kScribonNone;
    if (AppShellGetZoomSettings(kAppShellScribonKey, buffer, 260, &index, false) != 0 || !buffer[0]) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppShellScribonKey, 0, nullptr, 0, 0, nullptr, &key,
                            nullptr) == ERROR_SUCCESS)
            RegCloseKey(key);
        (void)AppShellSetZoomSettings(kAppShellScribonKey, kDefaultZoomList, kDefaultZoomIndex, false);
        for (size_t i = 0; i < sizeof kDefaultZoomList / sizeof(WCHAR); ++i)
            buffer[i] = kDefaultZoomList[i];
        index = kDefaultZoomIndex;
    }
    free(zoomList);
    zoomList = nullptr;
    zoomCount = 0;
    (void)AppShellParseZoomList(buffer, &zoomList, &zoomCount);
    if (zoomIndex == kScribonNone)
        zoomIndex = index < zoomCount ? index : 0;
}

void DScribonMainView::SetZoom(uint32_t percent) {
    if (canvasManager)
        canvasManager->zoom = int16_t(percent);
    if (resourceManager)
        resourceManager->zoomClass = ScribonZoomBand(percent);
    if (toolbarButtons[0] && zoomIndex < zoomCount)
        (void)static_cast<DListButton*>(toolbarButtons[0])->SelectItem(24 + int32_t(zoomIndex), false);
}

void DScribonMainView::ReadViewSettings() {
    int32_t zoom = 0, mode = 0;
    BYTE predictive = 0, compress = 0;
    if (AppShellGetViewSettings(kAppShellScribonKey, &zoom, nullptr, &mode, nullptr, &predictive,
                                &compress) != 0) {
        // Nothing stored yet (or a value missing): the defaults, the zoom list's own entry kept.
        scrollMode = 0;
        SetModeLabel();
        portraitInputMode = -1;
        noPredictiveText = 0;
        compressTables = 0;
        if (zoomIndex < zoomCount)
            SetZoom(zoomList[zoomIndex]);
    } else {
        scrollMode = mode ? 1 : 0;
        SetModeLabel();
        if (zoom > 0) {
            zoomIndex = ScribonZoomIndexOf(zoomList, zoomCount, uint32_t(zoom), zoomIndex);
            SetZoom(uint32_t(zoom));
        }
        portraitInputMode = 0;
        noPredictiveText = predictive;
        compressTables = compress;
        // A document opens in the edit's first input mode when the device is held upright.
        if (inputEdit && AppShellGetScreenOrientation() == 2)
            SendMessageW(inputEdit, EM_SETINPUTMODE, 0, 0);
    }
    if (canvasManager)
        canvasManager->compressTables = compressTables;
}

void DScribonMainView::SaveViewSettings() {
    portraitInputMode = int32_t(kScribonUnchanged);
    if (inputEdit && AppShellGetScreenOrientation() == 2)
        portraitInputMode = int32_t(SendMessageW(inputEdit, EM_GETINPUTMODE, 0, 1));
    AppShellViewSettings s{};
    s.Zoom1v2 = canvasManager ? int32_t(uint16_t(canvasManager->zoom)) : kAppShellLeaveAlone;
    s.Zoom2v2 = kAppShellLeaveAlone;
    s.ScrollMode = scrollMode;
    s.ViewMode = kAppShellLeaveAlone;
    s.DoNotDoPredictiveText = noPredictiveText;
    s.CompressTables = compressTables;
    (void)AppShellSetViewSettings(kAppShellScribonKey, s);
}

// ---------------------------------------------------------------------------
// Button states and the format buttons.

QelError DScribonMainView::SetButtonState(IButton* button, uint32_t state) {
    if (!button)
        return kQelOk;
    uint32_t current = 0;
    QelError e = button->GetState(&current);
    if (e || current == state)
        return e;
    e = button->SetState(state);
    return e == toolbarErrButtonNotPlaced ? kQelOk : e;
}

void DScribonMainView::UpdateToolbarState() {
    if (!toolbar || !DocumentShown())
        return;
    DCharFormat chars;
    if (controller->GetCharacterFormat(&chars) == kQelOk) {
        (void)SetButtonState(toolbarButtons[1], chars.bold ? 1 : 0);
        (void)SetButtonState(toolbarButtons[2], chars.italic ? 1 : 0);
        (void)SetButtonState(toolbarButtons[3], uint32_t(chars.underline == 1 ? 1 : 0));
    }
    DParaFormat paragraph;
    if (controller->GetParagraphFormat(&paragraph) == kQelOk && toolbarButtons[4]) {
        const int32_t item =
            paragraph.alignment <= 4 ? 7 + int32_t(paragraph.alignment) : int32_t(kScribonNone);
        (void)static_cast<DListButton*>(toolbarButtons[4])->SelectItem(item, true);
    }
    IListFormat* list = nullptr;
    uint8_t flags = 0, shared = 0;
    if (controller->GetListFormat(&list, &flags, &shared) == kQelOk) {
        const uint32_t kind = ListKindOf(list, shared);
        (void)SetButtonState(toolbarButtons[5], kind == 0 ? 1 : 0);
        (void)SetButtonState(toolbarButtons[6], kind == 1 ? 1 : 0);
    }
    if (list)
        list->Release();
    uint8_t enabled = 0;
    if (controller->IsCommandEnabled(0, &enabled) == kQelOk)
        (void)SetButtonState(toolbarButtons[7], enabled ? 0 : 2);
    enabled = 0;
    if (controller->IsCommandEnabled(1, &enabled) == kQelOk)
        (void)SetButtonState(toolbarButtons[8], enabled ? 0 : 2);
}

uint32_t DScribonMainView::ListKindOf(IListFormat* list, uint8_t shared) {
    if (!list || !shared)
        return kScribonNone;
    // The first level the selection uses decides: number formats 0 to 5 are numbering, 23 bullets.
    uint8_t levels[9] = {};
    uint32_t level = 0;
    if (controller->GetSelectionListLevels(levels) == kQelOk)
        for (uint32_t i = 0; i < 9; ++i)
            if (levels[i]) {
                level = i;
                break;
            }
    uint8_t format = 0;
    if (list->GetLevelNumberFormat(level, &format) != kQelOk)
        return kScribonNone;
    return format <= 5 ? 1 : format == 23 ? 0 : kScribonNone;
}

QelError DScribonMainView::ToggleCharacterFormat(int32_t id) {
    if (!DocumentShown())
        return kQelOk;
    DCharFormat current;
    QelError e = controller->GetCharacterFormat(&current);
    if (e)
        return e;
    // Only the toggled property goes back: mixed fonts and sizes of the selection stay as they are.
    DCharFormat change;
    change.Reset();
    if (id == 3) {
        change.bold = current.bold ? 0 : 1;
        change.SetValid(kCharPropBold, true);
    } else if (id == 4) {
        change.italic = current.italic ? 0 : 1;
        change.SetValid(kCharPropItalic, true);
    } else {
        change.underline = current.underline == 1 ? 0 : 1;
        change.SetValid(kCharPropUnderline, true);
    }
    e = controller->ApplyCharacterFormat(&change);
    Refresh(false);
    return e;
}

QelError DScribonMainView::SetParagraphAlignment(int32_t id) {
    if (!DocumentShown())
        return kQelOk;
    DParaFormat change;
    change.alignment = uint32_t(id - 7);
    change.SetValid(kParaPropAlignment, true);
    QelError e = controller->ApplyParagraphFormat(&change);
    Refresh(false);
    return e;
}

QelError DScribonMainView::ToggleList(int32_t id) {
    if (!DocumentShown())
        return kQelOk;
    IListFormat* list = nullptr;
    uint8_t flags = 0, shared = 0;
    QelError e = controller->GetListFormat(&list, &flags, &shared);
    const uint32_t kind = e ? kScribonNone : ListKindOf(list, shared);
    if (list)
        list->Release();
    if (e)
        return e;
    // Bullets in a numbered paragraph (and numbers in a bulleted one): the other kind goes first.
    const uint32_t wanted = id == 16 ? 0 : 1;
    if (kind != kScribonNone && kind != wanted)
        e = controller->ToggleListKind(kind);
    if (!e)
        e = controller->ToggleListKind(wanted);
    Refresh(false);
    return e;
}

std::u16string ScribonZoomLabel(HMODULE language, WORD value) {
    // Entries 0 and 1 stand for fitting the page and its width: they show the zoom menu's texts.
    if (value == kAppShellZoomFitFirst || value == kAppShellZoomFitSecond) {
        WCHAR* loaded = nullptr;
        std::u16string text;
        if (AppShellLoadString(language, value == kAppShellZoomFitFirst ? 45288 : 45287, &loaded) == kQelOk &&
            loaded)
            text = loaded;
        free(loaded);
        return text;
    }
    std::u16string text;
    for (uint32_t v = value; v; v /= 10)
        text.insert(text.begin(), char16_t(u'0' + v % 10));
    return text + u"%";
}

}  // namespace scribon
